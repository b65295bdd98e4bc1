#pragma once
// The table of the windows that put a list in order (favourites, drive-menu order): single rows moved by
// dragging inside the table or by one step, a "Sortieren" menu, and the row that is selected.
#include <QAbstractTableModel>

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QTableView;
class QPushButton;

namespace ordnungstabelle {

// Where a dragged row `quelle` ends up when dropped above row `zeile`: nothing when either lies outside.
std::optional<std::size_t> ablageziel(std::size_t anzahl, std::size_t quelle, std::size_t zeile);

// Rows come from the window; a dropped row is handed to `ablegen` (source, row above which it fell).
class Modell : public QAbstractTableModel {
public:
    struct Quelle {
        int spalten = 1;
        QString art;  // the drag type, known only inside this table
        std::function<std::size_t()> anzahl;
        std::function<QVariant(std::size_t zeile, int spalte, int rolle)> daten;
        std::function<QString(int spalte)> titel;
        std::function<void(std::size_t quelle, std::size_t zeile)> ablegen;
    };
    Modell(Quelle q, QObject* eltern);

    int rowCount(const QModelIndex& p) const override;
    int columnCount(const QModelIndex& p) const override;
    QVariant headerData(int s, Qt::Orientation o, int rolle) const override;
    QVariant data(const QModelIndex& i, int rolle) const override;
    Qt::ItemFlags flags(const QModelIndex& i) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return {q_.art}; }
    QMimeData* mimeData(const QModelIndexList& l) const override;
    bool dropMimeData(const QMimeData* d, Qt::DropAction a, int zeile, int spalte, const QModelIndex& eltern) override;
    // Everything shown anew.
    void neu();

private:
    Quelle q_;
};

// A single-selection table of whole rows, alternating colours, rows dragged inside it.
QTableView* tabelle(QWidget* eltern, Modell* modell);
std::optional<std::size_t> gewaehlt(const QTableView* t);
void waehlen(QTableView* t, std::size_t zeile);
// The "Sortieren" pull-down: pairs of tag and title, a tag of 0 a separator line. A push button with its
// menu, which leaves its arrow room beside the label.
QPushButton* sortiermenue(QWidget* eltern, const QString& tipp, const std::vector<std::pair<int, const char*>>& ordnungen,
                          std::function<void(int tag)> sortieren);

}  // namespace ordnungstabelle
