/*
 * Repaints itself when the flag flips and leaves the widget empty while it is off.
 */
#include "lk-app/seiten/rahmen.h"

#include <QPainter>
#include <QPainterPath>

#include "lk-app/aussehen/aussehen_stand.h"

LKRahmen::LKRahmen(QWidget* eltern) : QWidget(eltern) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void LKRahmen::aktiv_setzen(bool aktiv) {
    if (aktiv_ == aktiv) return;
    aktiv_ = aktiv;
    update();
}

void LKRahmen::paintEvent(QPaintEvent*) {
    if (!aktiv_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen stift(aussehen::rahmen_farbe(palette()), 2);
    p.setPen(stift);
    p.setBrush(Qt::NoBrush);
    // A pen 2 wide straddles its path, so the inset of 1 keeps the whole stroke inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
}
