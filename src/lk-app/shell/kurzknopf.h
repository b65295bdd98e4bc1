#pragma once
// A push button whose title, when it does not fit, is cut with "…" (at the end or in the middle) instead of
// being clipped. text() keeps the whole title.
#include <QPushButton>

class KurzKnopf : public QPushButton {
    Q_OBJECT
public:
    explicit KurzKnopf(Qt::TextElideMode art, QWidget* eltern = nullptr);
    // A title too wide for the button may first be drawn in a smaller font, down to this share of the button's
    // font size (0: never); only what still does not fit is cut.
    void schrumpfen_bis(double anteil);
    // A title too wide for one line may break at its first blank onto a second line, where the button is high
    // enough for two (then before it is drawn smaller).
    void umbrechen_erlauben(bool an);
    // The title as it is drawn at the current size (the two lines joined by "\n"), and the font it is drawn in.
    QString gezeigter_text() const;
    QFont gezeigte_schrift() const;
    // The label's room in a button of this width, as the style lays it out.
    int raum_bei(int breite) const;
    // Whether a title fits on one line in that room, drawn in that font or down to `anteil` of its size.
    static bool passt_einzeilig(const QString& text, const QFont& schrift, double anteil, int raum);
    // The height a button needs for this many lines of that font.
    static int hoehe_fuer(int zeilen, const QFont& schrift);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int raum() const;
    bool zweizeilig() const;
    QStringList zeilen() const;
    Qt::TextElideMode art_;
    double anteil_ = 0;
    bool umbrechen_ = false;
};
