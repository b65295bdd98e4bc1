#include "lk-app/seiten/kopf.h"

#include <QFontMetrics>

#include "lk-app/aussehen/aussehen_stand.h"

namespace {

constexpr int SYMBOL = 16;
const QString KLICK_TIPP = QStringLiteral("Klick: Ordner darüber wählen");

}  // namespace

LKKopf::LKKopf(int seite, QWidget* eltern) : QLabel(eltern), seite_(seite), bild_(new QLabel(this)) {
    setTextFormat(Qt::RichText);
    setToolTip(KLICK_TIPP);
    setAutoFillBackground(false);
    bild_->setFixedSize(SYMBOL, SYMBOL);
    bild_->setAttribute(Qt::WA_TransparentForMouseEvents);
    bild_->hide();
}

void LKKopf::symbol_setzen(const QIcon& symbol, const QString& beschreibung, const QString& tipp) {
    setToolTip(tipp.isEmpty() ? KLICK_TIPP : tipp);
    bild_->setAccessibleName(beschreibung);
    if (symbol.isNull()) {
        bild_->hide();
        setIndent(-1);
    } else {
        bild_->setPixmap(symbol.pixmap(SYMBOL, SYMBOL));
        bild_->show();
        setIndent(SYMBOL + 4);
    }
    zeigen();
}

QString LKKopf::symbol_beschreibung() const { return bild_->isHidden() ? QString() : bild_->accessibleName(); }

void LKKopf::setzen(const QString& text, const QString& status, bool aktiv) {
    text_ = text;
    status_ = status;
    aktiv_ = aktiv;
    zeigen();
}

void LKKopf::zeigen() {
    const QFont f = aussehen::reiter_schrift(aktiv_, 2);
    QFontMetrics m(f);
    QFontMetrics klein(font());
    int platz = width() - (status_.isEmpty() ? 0 : klein.horizontalAdvance(status_) + 12) - (bild_->isHidden() ? 0 : SYMBOL + 4);
    QString gekuerzt = m.elidedText(text_, Qt::ElideLeft, std::max(platz, 20));
    QString familie = f.family();
    familie.remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
    QString html = QStringLiteral("<span style=\"font-family:'%1';font-size:%2pt;%3\">%4</span>")
                       .arg(familie.toHtmlEscaped(), QString::number(f.pointSizeF()),
                            aktiv_ ? QStringLiteral("font-weight:bold;") : QString(), gekuerzt.toHtmlEscaped());
    if (!status_.isEmpty())
        html += QStringLiteral("&nbsp;&nbsp;&nbsp;<span style=\"color:palette(placeholder-text);\">%1</span>")
                    .arg(status_.toHtmlEscaped());
    setText(html);
}

void LKKopf::mousePressEvent(QMouseEvent*) {
    setAutoFillBackground(false);
    update();
    emit geklickt(seite_);
}

void LKKopf::enterEvent(QEnterEvent*) {
    QPalette p = palette();
    QColor c = p.color(QPalette::WindowText);
    c.setAlpha(25);
    p.setColor(QPalette::Window, c);
    setPalette(p);
    setAutoFillBackground(true);
}

void LKKopf::leaveEvent(QEvent*) { setAutoFillBackground(false); }

void LKKopf::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    bild_->move(0, std::max(0, (height() - SYMBOL) / 2));
    zeigen();
}
