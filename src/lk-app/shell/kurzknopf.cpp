#include "lk-app/shell/kurzknopf.h"

#include <QStyleOptionButton>
#include <QStylePainter>

KurzKnopf::KurzKnopf(Qt::TextElideMode art, QWidget* eltern) : QPushButton(eltern), art_(art) {}

QString KurzKnopf::gezeigter_text() const {
    QStyleOptionButton o;
    initStyleOption(&o);
    // the label's room as the style lays it out (padding of a style sheet included), less the icon
    QRect innen = style()->subElementRect(QStyle::SE_PushButtonContents, &o, this);
    int breite = innen.width();
    if (!o.icon.isNull()) breite -= o.iconSize.width() + 4;
    return o.fontMetrics.elidedText(text(), art_, std::max(breite, 0));
}

void KurzKnopf::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton o;
    initStyleOption(&o);
    o.text = gezeigter_text();
    p.drawControl(QStyle::CE_PushButton, o);
}
