/*
 * Steps a number with two arrow buttons and paints a colour well. Both arrows end in schritt(),
 * which changes `wert` and then calls `bei_schritt`. The bounds start at 0, so until they are set
 * every step yields 0.
 */
#include "lk-app/formular/steuer.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace yaml_formular {

Stepper::Stepper(QWidget* eltern) : QWidget(eltern), auf_(new QToolButton(this)), ab_(new QToolButton(this)) {
    auf_->setArrowType(Qt::UpArrow);
    ab_->setArrowType(Qt::DownArrow);
    for (auto* k : {auf_, ab_}) {
        k->setAutoRaise(true);
        // A click on an arrow leaves the keyboard focus where it was, for instance in the number
        // field.
        k->setFocusPolicy(Qt::NoFocus);
    }
    auf_->setGeometry(0, 0, 19, 11);
    ab_->setGeometry(0, 11, 19, 11);
    connect(auf_, &QToolButton::clicked, this, [this] { schritt(1); });
    connect(ab_, &QToolButton::clicked, this, [this] { schritt(-1); });
}

void Stepper::schritt(int richtung) {
    if (!isEnabled()) return;
    // A step at a bound keeps the value (10 with `oben` 10 stays 10), yet `bei_schritt` still
    // runs. The clamp needs `unten` ≤ `oben`.
    wert = std::clamp(wert + richtung, unten, oben);
    if (bei_schritt) bei_schritt();
}

void Stepper::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange)
        for (auto* k : {auf_, ab_}) k->setEnabled(isEnabled());
}

Farbfeld::Farbfeld(QWidget* eltern) : QToolButton(eltern) { setFocusPolicy(Qt::NoFocus); }

void Farbfeld::farbe_setzen(const QColor& c) {
    farbe_ = c;
    update();
}

void Farbfeld::paintEvent(QPaintEvent* e) {
    QToolButton::paintEvent(e);
    QPainter p(this);
    const QRect r = rect().adjusted(4, 4, -4, -4);
    p.fillRect(r, farbe_.isValid() ? farbe_ : QColor(Qt::transparent));
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

}  // namespace yaml_formular
