/*
 * Builds a menu row as a widget that paints itself and turns clicks and Return into actions.
 * hinzufuegen wraps the row in a QWidgetAction; mouse and key handlers meet in ausloesen, which
 * finds that action again through the row's parents, closes the menu and triggers it or the action
 * behind it. The Alt swap relies on the same neighbourhood, so an alternate has to be added to the
 * menu directly after its row.
 */
#include "lk-app/seiten/menuezeile.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidgetAction>

#include <cmath>

#include <fmt/format.h>

#include "lk-app/plattform/qtext.h"
#include "lk-app/seiten/symbole.h"

namespace menuezeile {

namespace {

constexpr int HOEHE = 24;
constexpr const char* ALTERNATIVE = "lk_alternative";

QFont menueschrift() { return QApplication::font("QMenu"); }

using qtext::qs;

// The rows and their alternates swap places while Alt is held; the menu keeps its size per state.
class AltWache : public QObject {
public:
    // The menu is the parent, so the filter dies with it and the plain pointer m_ stays valid for
    // the filter's whole life.
    explicit AltWache(QMenu* m) : QObject(m), m_(m) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        // Auto-repeat is skipped so that holding Alt swaps the rows once. The event is never
        // consumed, so the menu still handles the key itself.
        if (k->key() != Qt::Key_Alt || k->isAutoRepeat()) return false;
        umschalten(e->type() == QEvent::KeyPress);
        return false;
    }
    void umschalten(bool alt) {
        const auto liste = m_->actions();
        // Starts at 1 because an alternate needs a predecessor. With [row A, alternate of A, row
        // B], pressing Alt hides A and shows its alternate, while B stays visible in both states.
        for (qsizetype i = 1; i < liste.size(); ++i)
            if (liste[i]->property(ALTERNATIVE).toBool()) {
                liste[i - 1]->setVisible(!alt);
                liste[i]->setVisible(alt);
            }
    }

private:
    QMenu* m_;
};

}  // namespace

MenueZeile::MenueZeile(std::string titel, std::string detail, std::string_view symbol, bool verbunden, bool gewaehlt,
                       const std::string& tipp)
    : titel_(std::move(titel)), detail_(std::move(detail)), symbol_(symbol), verbunden_(verbunden),
      gewaehlt_(gewaehlt), trennbar_(verbunden) {
    const QFontMetricsF fm(menueschrift());
    // 50 and 8 are the offsets paintEvent uses for title and detail, 30 is the strip knopf()
    // occupies. A title 100 wide and a detail 60 wide need 100+50+8+60+16+30 = 264 when connected,
    // 246 otherwise. The dash drawn before the detail is not measured and has to fit into the 16.
    const double breite = fm.horizontalAdvance(qs(titel_)) + 50 + 8 + fm.horizontalAdvance(qs(detail_)) + 16 +
                          (verbunden_ ? 30 : 12);
    setFixedHeight(HOEHE);
    setMinimumWidth(static_cast<int>(std::ceil(breite)));
    resize(minimumWidth(), HOEHE);
    if (!tipp.empty()) setToolTip(qs(tipp));
    // Without tracking, move events arrive only while a button is pressed and the × would not
    // react to hovering.
    setMouseTracking(true);
    // Arrow keys of the menu can land on the row; Return then chooses it.
    setFocusPolicy(Qt::StrongFocus);
}

// Measured from the current right edge, so the control moves along when the menu widens the row.
// Painting, hovering and clicking all use this one rectangle.
QRect MenueZeile::knopf() const { return QRect(width() - 30, 3, 18, 18); }

// Matches by widget identity, not by text, so rows with equal titles stay distinct. Returns null
// while the row is in no menu.
QAction* MenueZeile::eigene() const {
    for (QObject* o = parent(); o; o = o->parent())
        if (auto* m = qobject_cast<QMenu*>(o))
            for (QAction* a : m->actions())
                if (auto* w = qobject_cast<QWidgetAction*>(a); w && w->defaultWidget() == this) return a;
    return nullptr;
}

bool MenueZeile::hervorgehoben() const { return underMouse() || hasFocus(); }

void MenueZeile::ausloesen(bool naechstes) {
    QAction* a = eigene();
    if (!a) return;
    QPointer<QMenu> m = qobject_cast<QMenu*>(a->parent());
    if (!m) return;
    const auto liste = m->actions();
    const qsizetype i = liste.indexOf(a) + (naechstes ? 1 : 0);
    if (i < 0 || i >= liste.size()) return;
    // Looked up before closing and held weakly, because handlers that run on closing may delete
    // the menu's actions; a deleted target is then skipped.
    QPointer<QAction> ziel = liste[i];
    m->close();
    if (ziel) ziel->trigger();
}

void MenueZeile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(menueschrift());
    const QPalette& pal = palette();
    const bool hell = hervorgehoben();
    const QColor titelfarbe = hell ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::WindowText);
    const QColor detailfarbe = hell ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::PlaceholderText);
    const int w = width();
    if (hell) {
        p.setPen(Qt::NoPen);
        p.setBrush(pal.color(QPalette::Highlight));
        p.drawRoundedRect(QRectF(5, 0, w - 10, HOEHE), 5, 5);
    }
    const QFontMetricsF fm(p.font());
    auto text = [&](double x, const QString& t, const QColor& farbe) {
        p.setPen(farbe);
        // drawText expects the baseline. With a font height of 16 and an ascent of 13 that is
        // floor((24-16)/2)+13 = 17.
        p.drawText(QPointF(x, std::floor((HOEHE - fm.height()) / 2) + fm.ascent()), t);
    };
    if (gewaehlt_) text(10, QStringLiteral("✓"), titelfarbe);
    const QColor tinte = hell ? pal.color(QPalette::HighlightedText)
                              : (verbunden_ ? pal.color(QPalette::WindowText) : pal.color(QPalette::PlaceholderText));
    const QIcon bild = symbole::getoent(symbol_, tinte);
    if (!bild.isNull()) {
        p.drawPixmap(26, (HOEHE - 16) / 2, bild.pixmap(16, 16));
        // The status dot over the symbol's lower right corner.
        const QColor grund = hell ? pal.color(QPalette::Highlight) : pal.color(QPalette::Window);
        // Connected: green with a ring in the background colour that sets it off from the symbol.
        // Otherwise the dot is hollow, with an outline in the detail's colour.
        p.setBrush(verbunden_ ? QColor(0x34, 0xc7, 0x59) : grund);
        p.setPen(QPen(verbunden_ ? grund : detailfarbe, 1));
        p.drawEllipse(QRectF(37, 14, 7, 7));
    }
    const double wt = fm.horizontalAdvance(qs(titel_));
    text(50, qs(titel_), titelfarbe);
    if (!detail_.empty()) text(wt + 50 + 8, qs(fmt::format("–  {}", detail_)), detailfarbe);
    if (trennbar_) {
        const QRectF k = knopf();
        if (ueber_knopf_) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xff, 0x3b, 0x30));
            p.drawEllipse(k);
        }
        p.setPen(QPen(ueber_knopf_ || hell ? QColor(Qt::white) : pal.color(QPalette::PlaceholderText), 1.5));
        // 8 wide inside the 18 wide control: 5 pixels of margin on each side, and the same centre,
        // y = 12.
        const QRectF x(k.x() + 5, 8, 8, 8);
        p.drawLine(x.topLeft(), x.bottomRight());
        p.drawLine(x.topRight(), x.bottomLeft());
    }
}

void MenueZeile::mouseMoveEvent(QMouseEvent* e) {
    const bool drin = trennbar_ && knopf().contains(e->position().toPoint());
    // Repaints only when the pointer crosses the control's edge, not on each move.
    if (drin != ueber_knopf_) {
        ueber_knopf_ = drin;
        update();
    }
    QWidget::mouseMoveEvent(e);
}

void MenueZeile::leaveEvent(QEvent* e) {
    // No further move event comes once the pointer is outside, so the red disc would otherwise
    // stay.
    ueber_knopf_ = false;
    update();
    QWidget::leaveEvent(e);
}

void MenueZeile::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    ausloesen(trennbar_ && knopf().contains(e->position().toPoint()));
}

void MenueZeile::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return ausloesen(false);
    // The base class ignores the key, which lets it travel on to the menu for arrows and Escape.
    QWidget::keyPressEvent(e);
}

QAction* hinzufuegen(QMenu* m, const std::string& titel, const std::string& detail, std::string_view symbol,
                     bool verbunden, bool gewaehlt, const std::string& tipp) {
    // The menu must be the parent: ausloesen casts the action's parent to QMenu and does nothing
    // if that fails.
    auto* a = new QWidgetAction(m);
    a->setText(qs(detail.empty() ? titel : fmt::format("{}  –  {}", titel, detail)));
    if (!tipp.empty()) a->setToolTip(qs(tipp));
    auto* zeile = new MenueZeile(titel, detail, symbol, verbunden, gewaehlt, tipp);
    // Hands the row's ownership to the action. It has to happen before addAction, since the menu
    // asks for the widget when the action is added.
    a->setDefaultWidget(zeile);
    m->addAction(a);
    return a;
}

void als_alternative(QAction* a) {
    a->setProperty(ALTERNATIVE, true);
    a->setVisible(false);
}

// The filter reads the menu's actions at each Alt press, so rows may be added before or after this
// call.
void alternativen_einrichten(QMenu* m) { m->installEventFilter(new AltWache(m)); }

}  // namespace menuezeile
