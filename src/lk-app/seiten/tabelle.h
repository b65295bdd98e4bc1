#pragma once
// A page's file table: the model that serves rows and cells from the page, the row painter that frames the
// cursor of the inactive page, and the table view that hands keys, modifiers and focus to the controller.
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <optional>

class LKController;

class TabellenModell : public QAbstractTableModel {
    Q_OBJECT
public:
    TabellenModell(LKController& c, int seite, QObject* eltern);
    int rowCount(const QModelIndex& eltern = {}) const override;
    int columnCount(const QModelIndex& eltern = {}) const override;
    QVariant data(const QModelIndex& i, int rolle) const override;
    QVariant headerData(int abschnitt, Qt::Orientation o, int rolle) const override;
    Qt::ItemFlags flags(const QModelIndex& i) const override;
    Qt::DropActions supportedDragActions() const override;
    void neu() { beginResetModel(); endResetModel(); }
    // Rows [von, bis) leave or come; `aendern` changes the page's entries to match in between.
    void zeilen_weg(int von, int bis, const std::function<void()>& aendern) {
        beginRemoveRows({}, von, bis - 1);
        aendern();
        endRemoveRows();
    }
    void zeilen_dazu(int von, int bis, const std::function<void()>& aendern) {
        beginInsertRows({}, von, bis - 1);
        aendern();
        endInsertRows();
    }
    void zeilen_erneuert(int von, int bis) { emit dataChanged(index(von, 0), index(bis - 1, columnCount() - 1)); }
    void gefaerbt() { emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::BackgroundRole}); }

private:
    LKController& c_;
    int seite_;
};

// Draws the cursor row of the page without focus as a framed, lightly filled row.
class LKZeile : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& i) const override;
};

class LKTabelle : public QTableView {
    Q_OBJECT
public:
    LKTabelle(LKController& c, int seite, QWidget* eltern);
    int seite() const { return seite_; }
    TabellenModell* modell() const { return modell_; }

    // Type-ahead goes to the page's own search over the display names (never onto "..").
    void keyboardSearch(const QString& suche) override;
    // Select all marks every entry of the page.
    void selectAll() override;
    // The function-key bar's layer after a Shift or Alt key went down or up, from the modifiers its event
    // carries: Shift alone 1, Alt alone 2, both or neither 0.
    static int ebene_nach(int taste, bool gedrueckt, Qt::KeyboardModifiers vorher);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void startDrag(Qt::DropActions aktionen) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    std::optional<std::size_t> zeile_bei(QPoint p) const;
    bool ablage_pruefen(QDropEvent* e);
    LKController& c_;
    int seite_;
    TabellenModell* modell_;
};
