#include "lk-app/seiten/reiterleiste.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "lk-app/aussehen/aussehen_stand.h"

namespace reiterleiste {

std::vector<Reiterfeld> felder(const std::vector<double>& textbreiten, double hoehe) {
    std::vector<Reiterfeld> r;
    r.reserve(textbreiten.size());
    const bool schliessbar = textbreiten.size() >= 2;
    double x = 6;
    for (double wt : textbreiten) {
        const double w = std::ceil(std::max(wt + 16 + (schliessbar ? 14 : 0), 56.0));
        Reiterfeld f{{x, 2, w, hoehe - 2}, std::nullopt};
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

std::size_t ziel_position(const std::vector<Reiterfeld>& f, std::size_t gezogen, double x) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < f.size(); ++i)
        if (i != gezogen && f[i].rahmen.x + f[i].rahmen.w / 2 < x) ++n;
    return n;
}

}  // namespace reiterleiste

using namespace reiterleiste;

LKReiterleiste::LKReiterleiste(int seite, QWidget* eltern) : QWidget(eltern), seite_(seite) {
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
    update();
}

std::vector<Reiterfeld> LKReiterleiste::felder() const {
    const QFontMetricsF fm(aussehen::reiter_schrift(false, 0));
    std::vector<double> breiten;
    breiten.reserve(titel_.size());
    for (const auto& t : titel_) breiten.push_back(fm.horizontalAdvance(QString::fromStdString(t)));
    return reiterleiste::felder(breiten, height());
}

std::optional<Treffer> LKReiterleiste::treffer(QPointF p) const { return reiterleiste::treffer(felder(), p.x(), p.y()); }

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

    const auto f = felder();
    const QFontMetricsF fm(schrift);
    for (std::size_t i = 0; i < titel_.size() && i < f.size(); ++i) {
        auto [x, y, w, h] = f[i].rahmen;
        const bool aktuell = i == aktueller_;
        QColor fuellung = aktuell ? pal.color(QPalette::Window) : viertel;
        if (!aktuell) {
            y += 3;
            h -= 4;
        }
        QPainterPath rund;
        rund.addRoundedRect(QRectF(x, y, w, h), 7, 7);
        p.fillPath(rund, fuellung);
        p.fillRect(QRectF(x, y + h / 2, w, h / 2), fuellung);
        if (aktuell) {
            QPainterPath linie;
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
        const auto t = QString::fromStdString(titel_[i]);
        p.setPen(aktuell ? text : zweit);
        const double ty = std::floor(y + (h - fm.height()) / 2);
        p.drawText(QPointF(x + 8, ty + fm.ascent()), t);
        if (f[i].schliessen && (aktuell || schwebend_ == i)) {
            const auto& s = *f[i].schliessen;
            const QString kreuz = QStringLiteral("×");
            const double cy = aktuell ? s.y : s.y + 1.5;
            p.setPen(zweit);
            p.drawText(QPointF(s.x + (14 - fm.horizontalAdvance(kreuz)) / 2, cy + (14 - fm.height()) / 2 + fm.ascent()),
                       kreuz);
        }
    }
    const auto plus = plus_feld(f, H);
    const QString zeichen = QStringLiteral("+");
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
    if (schwebend_ == t->index) return;
    schwebend_ = t->index;
    update();
}

void LKReiterleiste::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    const auto p = e->position();
    const auto t = treffer(p);
    if (!t) {
        const auto plus = plus_feld(felder(), height());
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
        if (auf_schliessen_ || std::abs(p.x() - x_unten_) < 4) return;
        zieht_ = true;
    }
    const auto n = ziel_position(felder(), gezogen, p.x());
    if (n != gezogen) {
        gedrueckt_ = n;
        if (handler_.verschieben) handler_.verschieben(seite_, gezogen, n);
    }
}

void LKReiterleiste::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    const auto p = e->position();
    const bool plus_war = std::exchange(plus_gedrueckt_, false);
    if (plus_war) {
        const auto plus = plus_feld(felder(), height());
        if (p.x() >= plus.x && p.x() < plus.x + 24 && p.y() >= 4 && p.y() < height() - 1) {
            if (handler_.neu) handler_.neu(seite_);
            if (handler_.fokus) handler_.fokus(seite_);
            return;
        }
    }
    const auto gedrueckt = std::exchange(gedrueckt_, std::nullopt);
    if (!gedrueckt) return;
    if (zieht_) {
        zieht_ = false;
        if (handler_.fokus) handler_.fokus(seite_);
        return;
    }
    const auto t = treffer(p);
    if (!t || t->index != *gedrueckt) return;
    if (auf_schliessen_) {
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
