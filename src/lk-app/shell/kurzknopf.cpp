#include "lk-app/shell/kurzknopf.h"

#include <QFontMetricsF>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

KurzKnopf::KurzKnopf(Qt::TextElideMode art, QWidget* eltern) : QPushButton(eltern), art_(art) {}

void KurzKnopf::schrumpfen_bis(double anteil) {
    anteil_ = std::clamp(anteil, 0.0, 1.0);
    update();
}

int KurzKnopf::raum() const {
    QStyleOptionButton o;
    initStyleOption(&o);
    // the label's room as the style lays it out (padding of a style sheet included), less the icon
    QRect innen = style()->subElementRect(QStyle::SE_PushButtonContents, &o, this);
    int breite = innen.width();
    if (!o.icon.isNull()) breite -= o.iconSize.width() + 4;
    return std::max(breite, 0);
}

QFont KurzKnopf::gezeigte_schrift() const {
    QFont f = font();
    if (anteil_ <= 0 || anteil_ >= 1 || f.pointSizeF() <= 0) return f;
    const double voll = f.pointSizeF(), kleinste = voll * anteil_;
    const int breite = raum();
    for (double g = voll; QFontMetricsF(f).horizontalAdvance(text()) > breite && g > kleinste;) {
        g = std::max(kleinste, g - 0.25);
        f.setPointSizeF(g);
    }
    return f;
}

QString KurzKnopf::gezeigter_text() const {
    return QFontMetrics(gezeigte_schrift()).elidedText(text(), art_, raum());
}

void KurzKnopf::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton o;
    initStyleOption(&o);
    const QFont f = gezeigte_schrift();
    o.text = QFontMetrics(f).elidedText(text(), art_, raum());
    o.fontMetrics = QFontMetrics(f);
    p.setFont(f);
    p.drawControl(QStyle::CE_PushButton, o);
}
