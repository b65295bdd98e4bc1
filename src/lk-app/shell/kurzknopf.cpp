#include "lk-app/shell/kurzknopf.h"

#include <QFontMetricsF>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>
#include <cmath>

namespace {

// The widest of the lines in that font.
qreal breitest(const QStringList& zeilen, const QFont& f) {
    const QFontMetricsF m(f);
    qreal b = 0;
    for (const auto& z : zeilen) b = std::max(b, m.horizontalAdvance(z));
    return b;
}

// The font, made smaller in quarter points down to `anteil` of its size until the lines fit.
QFont eingepasst(QFont f, const QStringList& zeilen, double anteil, int breite) {
    if (anteil <= 0 || anteil >= 1 || f.pointSizeF() <= 0) return f;
    const double kleinste = f.pointSizeF() * anteil;
    for (double g = f.pointSizeF(); breitest(zeilen, f) > breite && g > kleinste;) {
        g = std::max(kleinste, g - 0.25);
        f.setPointSizeF(g);
    }
    return f;
}

// Two lines hold the label with the room the style leaves above and below it.
constexpr int RAND_SENKRECHT = 8;

}  // namespace

KurzKnopf::KurzKnopf(Qt::TextElideMode art, QWidget* eltern) : QPushButton(eltern), art_(art) {}

void KurzKnopf::schrumpfen_bis(double anteil) {
    anteil_ = std::clamp(anteil, 0.0, 1.0);
    update();
}

void KurzKnopf::umbrechen_erlauben(bool an) {
    umbrechen_ = an;
    update();
}

int KurzKnopf::raum_bei(int breite) const {
    QStyleOptionButton o;
    initStyleOption(&o);
    o.rect.setWidth(breite);
    // the label's room as the style lays it out (padding of a style sheet included), less the icon
    QRect innen = style()->subElementRect(QStyle::SE_PushButtonContents, &o, this);
    int b = innen.width();
    if (!o.icon.isNull()) b -= o.iconSize.width() + 4;
    return std::max(b, 0);
}

int KurzKnopf::raum() const { return raum_bei(width()); }

bool KurzKnopf::passt_einzeilig(const QString& text, const QFont& schrift, double anteil, int raum) {
    const QStringList z{text};
    return breitest(z, eingepasst(schrift, z, anteil, raum)) <= raum;
}

int KurzKnopf::hoehe_fuer(int zeilen, const QFont& schrift) {
    const int zeile = static_cast<int>(std::ceil(QFontMetricsF(schrift).lineSpacing()));
    return std::max(28, zeilen * zeile + RAND_SENKRECHT);
}

bool KurzKnopf::zweizeilig() const {
    if (!umbrechen_ || !text().contains(QLatin1Char(' '))) return false;
    // Where the button is high enough for two lines, a title too wide for one line at its full size breaks
    // rather than being drawn smaller.
    if (passt_einzeilig(text(), font(), 1, raum())) return false;
    return height() >= hoehe_fuer(2, eingepasst(font(), zeilen(), anteil_, raum()));
}

QStringList KurzKnopf::zeilen() const {
    const QString t = text();
    const auto i = t.indexOf(QLatin1Char(' '));
    if (!umbrechen_ || i < 0) return {t};
    return {t.left(i), t.mid(i + 1)};
}

QFont KurzKnopf::gezeigte_schrift() const {
    return eingepasst(font(), zweizeilig() ? zeilen() : QStringList{text()}, anteil_, raum());
}

QString KurzKnopf::gezeigter_text() const {
    const QFontMetrics m(gezeigte_schrift());
    if (!zweizeilig()) return m.elidedText(text(), art_, raum());
    QStringList z = zeilen();
    for (auto& zeile : z) zeile = m.elidedText(zeile, art_, raum());
    return z.join(QLatin1Char('\n'));
}

void KurzKnopf::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton o;
    initStyleOption(&o);
    const QFont f = gezeigte_schrift();
    o.text = gezeigter_text();
    o.fontMetrics = QFontMetrics(f);
    p.setFont(f);
    p.drawControl(QStyle::CE_PushButton, o);
}
