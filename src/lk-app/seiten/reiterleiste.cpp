/*
 * Computes the geometry of the tab strip as pure functions and wraps them in a widget that paints
 * it and turns mouse input into handler calls. Nothing of the layout is stored: painting, hit
 * tests and scrolling each build a fresh Lage from the titles, the size and `versatz_`, so they
 * agree with one another. A press only records what it hit; the release acts on it, and a drag
 * reports each change of place while it is under way. The handlers are expected to send changed
 * tabs back through setzen.
 */
#include "lk-app/seiten/reiterleiste.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>

#include <cmath>

#include "lk-app/aussehen/aussehen_stand.h"

namespace reiterleiste {

// A tab is its text plus 16 of padding, plus 14 for the close box when there are two or more,
// rounded up and at least 56 wide. With two tabs a text of 40.2 gives 70.2, so 71, and the next
// tab starts at 6 + 71 + 3 = 80.
std::vector<Reiterfeld> felder(const std::vector<double>& textbreiten, double hoehe) {
    std::vector<Reiterfeld> r;
    r.reserve(textbreiten.size());
    const bool schliessbar = textbreiten.size() >= 2;
    double x = 6;
    for (double wt : textbreiten) {
        const double w = std::ceil(std::max(wt + 16 + (schliessbar ? 14 : 0), 56.0));
        Reiterfeld f{{x, 2, w, hoehe - 2}, std::nullopt};
        // The box ends 4 px before the tab's right edge; anordnen repeats the same 18 when it
        // narrows tabs.
        if (schliessbar) f.schliessen = Rechteck{x + w - 18, (hoehe - 14) / 2, 14, 14};
        r.push_back(f);
        x += w + 3;
    }
    return r;
}

Rechteck plus_feld(const std::vector<Reiterfeld>& f, double hoehe) {
    const double x = f.empty() ? 2 : f.back().rahmen.rechts() + 3;
    return {x, 4, 24, hoehe - 5};
}

std::optional<Treffer> treffer(const std::vector<Reiterfeld>& f, double x, double y) {
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (!f[i].rahmen.enthaelt(x, y)) continue;
        return Treffer{i, f[i].schliessen && f[i].schliessen->enthaelt(x, y)};
    }
    return std::nullopt;
}

namespace {

// The same least width that felder() applies.
constexpr double MINDESTBREITE = 56;
constexpr double PFEIL = 16;

}  // namespace

Lage anordnen(const std::vector<double>& textbreiten, double hoehe, double breite, std::size_t aktueller, double versatz,
              bool aktuellen_zeigen, double enge) {
    Lage l;
    l.felder = felder(textbreiten, hoehe);
    l.plus = plus_feld(l.felder, hoehe);
    l.sicht_ende = breite;
    // Everything fits: no arrows and an offset of 0, so a caller that stores the returned offset
    // also drops an old scroll position.
    if (l.felder.empty() || l.plus.rechts() <= breite) return l;

    // Narrower tabs first: the widest give way until all fit, none below `enge` (where its title stays
    // readable) unless it was narrower to begin with.
    const std::size_t n = l.felder.size();
    enge = std::max(enge, MINDESTBREITE);
    // What is left for the tabs themselves after the left margin of 6, the gap, "+" and right
    // margin (29), and 3 between neighbours. A bar of 400 with 5 tabs leaves 400 - 6 - 29 - 12 =
    // 353.
    const double platz = breite - 6 - (3 + 24 + 2) - 3.0 * static_cast<double>(n - 1);
    std::vector<double> w;
    double schmal = 0;
    for (const auto& f : l.felder) {
        w.push_back(f.rahmen.w);
        // The total if each tab gave way as far as it may; if even that exceeds the room, the
        // strip has to scroll.
        schmal += std::min(f.rahmen.w, enge);
    }
    const bool passt = schmal <= platz;
    double deckel = enge;
    if (passt) {
        // Finds the common cap, going from the narrowest tab up: one below the equal share keeps
        // its width and leaves its surplus to the wider ones. Widths 60, 100 and 200 in a room of
        // 300: 60 is under 100, leaving 240; 100 is under 120, leaving 140; 200 is not under 140,
        // so the cap is 140.
        std::sort(w.begin(), w.end());
        double rest = platz;
        deckel = w.back();
        for (std::size_t i = 0; i < n; ++i) {
            const double teil = rest / static_cast<double>(n - i);
            if (w[i] >= teil) {
                // Rounding down keeps the sum within the room, and the maximum keeps that rounding
                // from going below `enge`.
                deckel = std::max(std::floor(teil), enge);
                break;
            }
            rest -= w[i];
        }
    }
    double x = 6;
    for (auto& f : l.felder) {
        const double w = std::min(f.rahmen.w, deckel);
        if (w < f.rahmen.w) l.gekuerzt = true;
        f.rahmen.x = x;
        f.rahmen.w = w;
        if (f.schliessen) f.schliessen->x = x + w - 18;
        x += w + 3;
    }
    const double ende = x - 3;
    if (passt) {
        l.plus = Rechteck{ende + 3, 4, 24, hoehe - 5};
        return l;
    }

    // Still too many: the strip scrolls, "+" and the two arrows stay at the right end.
    l.plus = Rechteck{breite - 26, 4, 24, hoehe - 5};
    // Placed from the right edge inwards: in a bar of 300, "+" starts at 274, the right arrow at
    // 256, the left one at 240, and the tabs show up to 238.
    l.rechts = Rechteck{l.plus.x - 2 - PFEIL, 4, PFEIL, hoehe - 5};
    l.links = Rechteck{l.rechts->x - PFEIL, 4, PFEIL, hoehe - 5};
    l.sicht_ende = l.links->x - 2;
    // At this offset the last tab ends 3 px before the visible end. With tabs reaching to 400 and
    // a visible end of 238 that is 400 - 235 = 165.
    l.hoechstens = std::max(0.0, ende - (l.sicht_ende - 3));
    if (aktuellen_zeigen && aktueller < n) {
        const auto& a = l.felder[aktueller].rahmen;
        // Both tests leave the offset alone when the tab is already whole in view. The second
        // works on the result of the first, so a tab wider than the view ends up with its right
        // edge showing.
        if (a.x - versatz < 6) versatz = a.x - 6;
        if (a.rechts() - versatz > l.sicht_ende - 3) versatz = a.rechts() - (l.sicht_ende - 3);
    }
    // Clamped before the tabs are shifted, so the reported offset is the one the rectangles were
    // moved by.
    l.versatz = std::clamp(versatz, 0.0, l.hoechstens);
    for (auto& f : l.felder) {
        f.rahmen.x -= l.versatz;
        if (f.schliessen) f.schliessen->x -= l.versatz;
    }
    return l;
}

std::optional<Treffer> treffer(const Lage& lage, double x, double y) {
    // Tabs scrolled out on the right still have rectangles lying under the arrows and "+"; the cut
    // keeps clicks there from hitting them.
    if (x < 0 || x >= lage.sicht_ende) return std::nullopt;
    return treffer(lage.felder, x, y);
}

// Leaving out the dragged tab makes the count an index in the list after removal, as
// reiter::verschieben expects. With middles at 40, 120 and 200, dragging tab 0 to x 130 passes one
// other tab and gives 1.
std::size_t ziel_position(const std::vector<Reiterfeld>& f, std::size_t gezogen, double x) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < f.size(); ++i)
        if (i != gezogen && f[i].rahmen.x + f[i].rahmen.w / 2 < x) ++n;
    return n;
}

}  // namespace reiterleiste

using namespace reiterleiste;

LKReiterleiste::LKReiterleiste(int seite, QWidget* eltern) : QWidget(eltern), seite_(seite) {
    // Without tracking, Qt sends move events only while a button is held, and the hover feedback
    // would not work.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
    setFixedHeight(HOEHE);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

void LKReiterleiste::setzen(std::vector<std::string> titel, std::size_t aktueller, bool seite_aktiv) {
    titel_ = std::move(titel);
    aktueller_ = aktueller;
    seite_aktiv_ = seite_aktiv;
    // Has to follow the assignments, since it lays the bar out from the new titles and the new
    // current index.
    aktuellen_zeigen();
    update();
}

std::vector<double> LKReiterleiste::textbreiten() const {
    // Measured in the font that paintEvent draws with; a different one would cut titles short or
    // leave gaps.
    const QFontMetricsF fm(aussehen::reiter_schrift(false, 0));
    std::vector<double> breiten;
    breiten.reserve(titel_.size());
    for (const auto& t : titel_) breiten.push_back(fm.horizontalAdvance(QString::fromStdString(t)));
    return breiten;
}

double LKReiterleiste::enge() const {
    // Room for about eight characters of a title beside the close box.
    return std::ceil(16 + 14 + 8 * QFontMetricsF(aussehen::reiter_schrift(false, 0)).averageCharWidth());
}

Lage LKReiterleiste::lage() const { return anordnen(textbreiten(), height(), width(), aktueller_, versatz_, false, enge()); }

std::vector<Reiterfeld> LKReiterleiste::felder() const { return lage().felder; }

std::optional<Treffer> LKReiterleiste::treffer(QPointF p) const { return reiterleiste::treffer(lage(), p.x(), p.y()); }

void LKReiterleiste::aktuellen_zeigen() {
    // Keeps only the corrected offset from the layout, which is 0 as soon as all tabs fit.
    versatz_ = anordnen(textbreiten(), height(), width(), aktueller_, versatz_, true, enge()).versatz;
}

void LKReiterleiste::blaettern(double um) {
    // An offset beyond either end is clamped by the layout before it is stored, so scrolling on at
    // the end does not build up.
    versatz_ = anordnen(textbreiten(), height(), width(), aktueller_, versatz_ + um, false, enge()).versatz;
    update();
}

void LKReiterleiste::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    aktuellen_zeigen();
}

void LKReiterleiste::wheelEvent(QWheelEvent* e) {
    const QPoint d = e->angleDelta();
    const int schritt = std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y();
    // Without arrows there is nothing to scroll; the base class ignores the event, so it can go on
    // to the parent.
    if (schritt == 0 || !lage().links) return QWidget::wheelEvent(e);
    // One wheel notch is 120 units and moves as far as an arrow click, 59 px; a finer step of 30
    // moves 14.75. The sign is turned because a positive delta scrolls back to the left.
    blaettern(-schritt / 120.0 * 59);
    e->accept();
}

QSize LKReiterleiste::sizeHint() const { return {200, HOEHE}; }

void LKReiterleiste::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The appearance's tab font, asked afresh each time, so a change of the settings shows at the next paint.
    const QFont schrift = aussehen::reiter_schrift(false, 0);
    p.setFont(schrift);
    const auto pal = palette();
    const double W = width(), H = height();
    QColor text = pal.color(QPalette::WindowText);
    QColor zweit = text;
    zweit.setAlphaF(0.55);
    QColor viertel = text;
    viertel.setAlphaF(0.10);
    const QColor trenner = pal.color(QPalette::Mid);
    const QColor unterseite = pal.color(QPalette::Window).darker(108);

    p.fillRect(QRectF(0, 0, W, H), unterseite);
    p.fillRect(QRectF(0, H - 1, W, 1), trenner);

    const Lage l = lage();
    const auto& f = l.felder;
    const QFontMetricsF fm(schrift);
    p.save();
    // Cuts half-scrolled tabs off before the arrows. The restore after the loop lifts the clip
    // again, as "+" and the arrows are drawn beyond it when the strip scrolls.
    p.setClipRect(QRectF(0, 0, l.sicht_ende, H));
    for (std::size_t i = 0; i < titel_.size() && i < f.size(); ++i) {
        // These are copies: the shift below changes only the drawing, while the clickable
        // rectangle keeps its full height.
        auto [x, y, w, h] = f[i].rahmen;
        const bool aktuell = i == aktueller_;
        QColor fuellung = aktuell ? pal.color(QPalette::Window) : viertel;
        // In the bar of 24 an unselected tab spans y 5 to 23 and leaves the divider in the last
        // row visible; the current one spans 2 to 24 and covers it, so it seems joined to the
        // page.
        if (!aktuell) {
            y += 3;
            h -= 4;
        }
        QPainterPath rund;
        rund.addRoundedRect(QRectF(x, y, w, h), 7, 7);
        p.fillPath(rund, fuellung);
        // Squares off the two lower corners that the rounded path left.
        p.fillRect(QRectF(x, y + h / 2, w, h / 2), fuellung);
        if (aktuell) {
            QPainterPath linie;
            // Runs up the left side, along the top and down the right, leaving the bottom open.
            // The half pixels centre the 1 px pen on pixel rows.
            linie.moveTo(x + 0.5, y + h);
            linie.lineTo(x + 0.5, y + 7);
            linie.arcTo(QRectF(x + 0.5, y + 0.5, 14, 14), 180, -90);
            linie.lineTo(x + w - 7, y + 0.5);
            linie.arcTo(QRectF(x + w - 14.5, y + 0.5, 14, 14), 90, -90);
            linie.lineTo(x + w - 0.5, y + h);
            p.setPen(QPen(trenner, 1));
            p.drawPath(linie);
            if (seite_aktiv_) {
                QPainterPath akzent;
                akzent.addRoundedRect(QRectF(x + 4, y, w - 8, 2.5), 1.2, 1.2);
                p.fillPath(akzent, aussehen::rahmen_farbe(pal));
            }
        }
        // A narrowed tab shows as much of its title as its room holds.
        const double raum = w - 16 - (f[i].schliessen ? 14 : 0);
        const auto t = fm.elidedText(QString::fromStdString(titel_[i]), Qt::ElideRight, std::max(raum, 0.0));
        p.setPen(aktuell ? text : zweit);
        const double ty = std::floor(y + (h - fm.height()) / 2);
        p.drawText(QPointF(x + 8, ty + fm.ascent()), t);
        // The cross shows only on the current or hovered tab, but the close boxes of the others
        // take part in the hit test all the same.
        if (f[i].schliessen && (aktuell || schwebend_ == i)) {
            const auto& s = *f[i].schliessen;
            const QString kreuz = QStringLiteral("×");
            const double cy = aktuell ? s.y : s.y + 1.5;
            p.setPen(zweit);
            p.drawText(QPointF(s.x + (14 - fm.horizontalAdvance(kreuz)) / 2, cy + (14 - fm.height()) / 2 + fm.ascent()),
                       kreuz);
        }
    }
    p.restore();
    const auto plus = l.plus;
    const QString zeichen = QStringLiteral("+");
    auto pfeil = [&](const std::optional<Rechteck>& r, const QString& z, bool geht) {
        if (!r) return;
        QColor c = zweit;
        // Fainter when the strip is already at that end.
        if (!geht) c.setAlphaF(0.2);
        p.setPen(c);
        p.drawText(QPointF(r->x + (r->w - fm.horizontalAdvance(z)) / 2, 4 + ((H - 5) - fm.height()) / 2 + fm.ascent()), z);
    };
    pfeil(l.links, QStringLiteral("‹"), l.versatz > 0);
    pfeil(l.rechts, QStringLiteral("›"), l.versatz < l.hoechstens);
    p.setPen(zweit);
    p.drawText(QPointF(plus.x + (24 - fm.horizontalAdvance(zeichen)) / 2, 4 + ((H - 5) - fm.height()) / 2 + fm.ascent()),
               zeichen);
}

void LKReiterleiste::schweben(QPointF p) {
    const auto t = treffer(p);
    if (!t) {
        if (schwebend_) {
            schwebend_.reset();
            update();
        }
        return;
    }
    // Moves arrive in quick succession; a repaint is asked for only when another tab comes under
    // the mouse.
    if (schwebend_ == t->index) return;
    schwebend_ = t->index;
    update();
}

void LKReiterleiste::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    const auto p = e->position();
    // One layout serves all tests of this press.
    const Lage l = lage();
    const bool links = l.links && l.links->enthaelt(p.x(), p.y());
    if (links || (l.rechts && l.rechts->enthaelt(p.x(), p.y()))) {
        // Clears the press state so that the release after an arrow click does nothing more.
        gedrueckt_.reset();
        plus_gedrueckt_ = false;
        return blaettern(links ? -59 : 59);
    }
    const auto t = reiterleiste::treffer(l, p.x(), p.y());
    if (!t) {
        const auto plus = l.plus;
        plus_gedrueckt_ = p.x() >= plus.x && p.x() < plus.x + 24 && p.y() >= 4 && p.y() < height() - 1;
        gedrueckt_.reset();
        auf_schliessen_ = false;
    } else {
        plus_gedrueckt_ = false;
        gedrueckt_ = t->index;
        auf_schliessen_ = t->auf_schliessen;
    }
    x_unten_ = p.x();
    zieht_ = false;
}

void LKReiterleiste::mouseMoveEvent(QMouseEvent* e) {
    const auto p = e->position();
    if (!(e->buttons() & Qt::LeftButton)) return schweben(p);
    if (!gedrueckt_) return;
    const auto gezogen = *gedrueckt_;
    if (!zieht_) {
        // Less than 4 px of travel still counts as a click, and a press on the close box never
        // turns into a drag.
        if (auf_schliessen_ || std::abs(p.x() - x_unten_) < 4) return;
        zieht_ = true;
    }
    const auto n = ziel_position(felder(), gezogen, p.x());
    if (n != gezogen) {
        // Set before the handler runs, so the press stays with the moved tab and the next move is
        // compared with its new place.
        gedrueckt_ = n;
        if (handler_.verschieben) handler_.verschieben(seite_, gezogen, n);
    }
}

void LKReiterleiste::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    const auto p = e->position();
    // Cleared before any handler is called. "+" acts only when press and release both fall on it.
    const bool plus_war = std::exchange(plus_gedrueckt_, false);
    if (plus_war) {
        const auto plus = lage().plus;
        if (p.x() >= plus.x && p.x() < plus.x + 24 && p.y() >= 4 && p.y() < height() - 1) {
            if (handler_.neu) handler_.neu(seite_);
            if (handler_.fokus) handler_.fokus(seite_);
            return;
        }
    }
    const auto gedrueckt = std::exchange(gedrueckt_, std::nullopt);
    if (!gedrueckt) return;
    // The moves were already reported during the drag, so only the focus is left to hand on.
    if (zieht_) {
        zieht_ = false;
        if (handler_.fokus) handler_.fokus(seite_);
        return;
    }
    const auto t = treffer(p);
    // Letting go over another tab or beside the tabs cancels the click.
    if (!t || t->index != *gedrueckt) return;
    if (auf_schliessen_) {
        // A press on the close box has to end on it too; released elsewhere on the tab it neither
        // closes nor switches.
        if (t->auf_schliessen && handler_.schliessen) handler_.schliessen(seite_, *gedrueckt);
        return;
    }
    if (handler_.wechseln) handler_.wechseln(seite_, *gedrueckt);
    if (handler_.fokus) handler_.fokus(seite_);
}

void LKReiterleiste::leaveEvent(QEvent* e) {
    if (schwebend_) {
        schwebend_.reset();
        update();
    }
    QWidget::leaveEvent(e);
}
