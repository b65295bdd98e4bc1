#include "lk-app/shell/auftragsleiste.h"

#include <QPainter>
#include <QPushButton>

#include "lk-app/shell/kurzknopf.h"

#include <algorithm>

Auftragsleiste::Auftragsleiste(QWidget* eltern) : QWidget(eltern) {
    // A text that does not fit is cut in the middle, so that its start and its end stay readable.
    status_ = new KurzKnopf(Qt::ElideMiddle, this);
    status_->setFocusPolicy(Qt::NoFocus);
    status_->setFlat(true);
    status_->setStyleSheet("text-align: left; padding-left: 6px;");
    connect(status_, &QPushButton::clicked, this, &Auftragsleiste::status_geklickt);
    spur_ = new QWidget(this);
    setAutoFillBackground(true);
}

void Auftragsleiste::status_setzen(int stufe, const QString& text) {
    stufe_ = stufe;
    static const char* ZEICHEN[] = {"", "ⓘ  ", "✓  ", "⚠︎  "};
    status_->setText(QString::fromUtf8(ZEICHEN[std::clamp(stufe, 0, 3)]) + text);
    status_->setToolTip(text);
    if (stufe == 3) {
        status_->setStyleSheet("text-align: left; padding-left: 6px; color: white; background: #c62828; border-radius: 4px;");
    } else if (stufe == 0) {
        status_->setStyleSheet("text-align: left; padding-left: 6px; color: palette(placeholder-text);");
    } else {
        status_->setStyleSheet("text-align: left; padding-left: 6px;");
    }
}

QString Auftragsleiste::status_text() const { return status_->toolTip(); }

void Auftragsleiste::fehler_blinken(bool an) {
    blink_ = an;
    update();
}

void Auftragsleiste::anordnen() {
    const int w = width();
    const int status_breite = std::clamp(static_cast<int>(0.32 * w), 160, 340);
    status_->setGeometry(4, 3, status_breite, height() - 6);
    spur_->setGeometry(status_breite + 10, 0, std::max(0, w - status_breite - 14), height());
}

void Auftragsleiste::resizeEvent(QResizeEvent*) { anordnen(); }

void Auftragsleiste::paintEvent(QPaintEvent*) {
    if (!blink_) return;
    QPainter p(this);
    QColor rot(198, 40, 40, 90);
    p.fillRect(rect(), rot);
}
