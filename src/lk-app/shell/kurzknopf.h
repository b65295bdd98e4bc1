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
    // The title as it is drawn at the current width, and the font it is drawn in.
    QString gezeigter_text() const;
    QFont gezeigte_schrift() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int raum() const;
    Qt::TextElideMode art_;
    double anteil_ = 0;
};
