/*
 * Draws a clickable header line of path and status as rich text, with an optional symbol in a
 * child label. The setters store their values and then rebuild the HTML, and a resize rebuilds it
 * too, because the cutting depends on the current width. The cutting itself is a free function of
 * texts, font metrics and width, and its result is kept so that callers can ask what is really
 * drawn.
 */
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
    // Without this the symbol would take the clicks meant for the header.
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
    // Must follow the show or hide above, since the room for the text depends on whether the
    // symbol is hidden.
    zeigen();
}

QString LKKopf::symbol_beschreibung() const { return bild_->isHidden() ? QString() : bild_->accessibleName(); }

void LKKopf::setzen(const QString& text, const QString& status, bool aktiv) {
    text_ = text;
    status_ = status;
    aktiv_ = aktiv;
    zeigen();
}

KopfTeile kopf_teile(const QString& text, const QString& status, const QFontMetrics& gross, const QFontMetrics& klein,
                     int breite) {
    // Three no-break spaces in the status font, the same gap that zeigen() puts between the two
    // parts.
    const int abstand = klein.horizontalAdvance(QString(3, QChar(0xA0)));
    const int pfad = gross.horizontalAdvance(text);
    if (status.isEmpty() || pfad + abstand + klein.horizontalAdvance(status) <= breite)
        return {status.isEmpty() ? gross.elidedText(text, Qt::ElideLeft, std::max(breite, 20)) : text, status};
    // The location is the header's main text: the status gives way first, cut in its middle (a mount point's
    // share stays readable), and goes when not even a few characters of it would be left.
    const int rest = breite - pfad - abstand;
    // With 300 pixels, a path of 200 and a gap of 12, the status gets 88; at an average character
    // width of 7 it needs at least 42 to be shown at all.
    if (rest >= 6 * klein.averageCharWidth()) return {text, klein.elidedText(status, Qt::ElideMiddle, rest)};
    return {gross.elidedText(text, Qt::ElideLeft, std::max(breite, 20)), QString()};
}

void LKKopf::zeigen() {
    const QFont f = aussehen::reiter_schrift(aktiv_, 2);
    const int platz = width() - (bild_->isHidden() ? 0 : SYMBOL + 4) - 4;
    gezeigt_ = kopf_teile(text_, status_, QFontMetrics(f), QFontMetrics(font()), platz);
    QString familie = f.family();
    // The family name stands in single quotes inside a double-quoted attribute, so a quote of
    // either kind in it would end the style early.
    familie.remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
    QString html = QStringLiteral("<span style=\"font-family:'%1';font-size:%2pt;%3\">%4</span>")
                       .arg(familie.toHtmlEscaped(), QString::number(f.pointSizeF()),
                            aktiv_ ? QStringLiteral("font-weight:bold;") : QString(), gezeigt_.text.toHtmlEscaped());
    if (!gezeigt_.status.isEmpty())
        html += QStringLiteral("&nbsp;&nbsp;&nbsp;<span style=\"color:palette(placeholder-text);\">%1</span>")
                    .arg(gezeigt_.status.toHtmlEscaped());
    setText(html);
}

void LKKopf::mousePressEvent(QMouseEvent*) {
    setAutoFillBackground(false);
    update();
    emit geklickt(seite_);
}

void LKKopf::enterEvent(QEnterEvent*) {
    QPalette p = palette();
    // The tint is derived from the text colour, which stays unchanged here, so repeated entering
    // does not make it stronger.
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
