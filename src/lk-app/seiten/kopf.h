#pragma once
// The path header above a page's list: the path (cut at the front when too long), bold on the active page,
// with a small status text behind it; a faint background while hovered.
#include <QIcon>
#include <QLabel>

class QFontMetrics;

// What the header shows of its path and status in `breite` pixels: the whole path with as much of the status as
// fits (cut in its middle), or, when the path alone takes the room, the path cut at its front without status.
struct KopfTeile {
    QString text, status;
};
KopfTeile kopf_teile(const QString& text, const QString& status, const QFontMetrics& gross, const QFontMetrics& klein,
                     int breite);

class LKKopf : public QLabel {
    Q_OBJECT
public:
    LKKopf(int seite, QWidget* eltern);
    void setzen(const QString& text, const QString& status, bool aktiv);
    // The symbol before the path (none: a null icon), its spoken description and the tooltip (none: the hint
    // that a click chooses a folder above).
    void symbol_setzen(const QIcon& symbol, const QString& beschreibung, const QString& tipp);
    QString symbol_beschreibung() const;
    QString text_allein() const { return text_; }
    QString status_allein() const { return status_; }
    // The path and status as they are drawn at the current width.
    const KopfTeile& gezeigt() const { return gezeigt_; }

signals:
    void geklickt(int seite);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void zeigen();
    int seite_;
    QLabel* bild_;
    QString text_, status_;
    KopfTeile gezeigt_;
    bool aktiv_ = false;
};
