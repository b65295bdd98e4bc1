// The row arrows of the form: placed beside the rows of a list or mapping body, they move a row one place
// up or down in the file through the structure handlers; the row moved last flashes once.
#include "lk-app/formular/pfeile.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "lk-app/editor/editor.h"
#include "lk-app/formular/abschnitt.h"
#include "lk-app/formular/aktionen.h"
#include "lk-app/formular/formular.h"
#include "lk-app/plattform/texte.h"

namespace yaml_formular {

using yaml_baum::GliedArt;
using yaml_baum::Pfad;

namespace {

QColor akzent() { return QApplication::palette().color(QPalette::Highlight); }

// The body at the path as the document holds it now; nothing when the text does not read.
std::optional<Gestalt> gestalt_jetzt(Formular& f, const Pfad& pfad, bool glieder) {
    const auto d = f.baumdokument();
    if (!d) return std::nullopt;
    if (glieder) {
        const auto g = d->glieder(pfad);
        if (!g) return std::nullopt;
        return Gestalt::von(*g);
    }
    const auto* k = d->knoten(pfad);
    if (!k || k->art != yaml_baum::Art::Liste) return std::nullopt;
    Gestalt g;
    g.anzahl = k->elemente.size();
    return g;
}

}  // namespace

Gestalt Gestalt::von(const std::vector<yaml_baum::Glied>& g) {
    Gestalt aus;
    aus.glieder.emplace();
    aus.glieder->reserve(g.size());
    for (const auto& x : g) aus.glieder->emplace_back(x.art, x.text, x.index);
    aus.anzahl = g.size();
    return aus;
}

Pfeile::Pfeile(QWidget* eltern, Formular* form, Zustand z) : QWidget(eltern), form_(form), z_(std::move(z)) {
    // Only the arrow area takes the pointer's clicks.
    setMask(QRegion(0, 0, 15, 22));
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QString::fromStdString(texte::linux_form("Nach oben / nach unten verschieben (⌥⌘↑ / ⌥⌘↓)")));
}

std::uint8_t Pfeile::zone_bei(QPointF p) {
    if (p.x() < 0 || p.y() < 0 || p.x() > 14 || p.y() > 21) return 0;
    return p.y() < 10 ? 1 : 2;
}

void Pfeile::bewegt(QPointF p) {
    const std::uint8_t z = zone_bei(p);
    if (z_.schwebt && z_.zone == z) return;
    z_.schwebt = true;
    z_.zone = z;
    ++neu_;
    update();
}

void Pfeile::hinaus() {
    if (!z_.schwebt) return;
    z_.schwebt = false;
    ++neu_;
    update();
}

QColor Pfeile::farbe(std::uint8_t pfeil) const {
    if (!z_.schwebt) return ton(Ton::Tertiaer);
    return z_.zone == pfeil ? akzent() : ton(Ton::Sekundaer);
}

void Pfeile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    auto dreieck = [&](QPointF a, QPointF b, QPointF c, std::uint8_t pfeil) {
        QPainterPath weg;
        weg.moveTo(a);
        weg.lineTo(b);
        weg.lineTo(c);
        weg.closeSubpath();
        p.fillPath(weg, farbe(pfeil));
    };
    if (z_.auf) dreieck({2.5, 8.5}, {9.5, 8.5}, {6, 4.5}, 1);
    if (z_.ab) dreieck({2.5, 11.5}, {9.5, 11.5}, {6, 15.5}, 2);
}

void Pfeile::mousePressEvent(QMouseEvent* e) {
    const QPointF p = e->position();
    const std::uint8_t zone = zone_bei(p);
    if (zone == 0) {
        e->ignore();
        return;
    }
    e->accept();
    schieben(zone == 1);
}

std::optional<std::size_t> Pfeile::ziel(bool auf) const {
    const std::size_t i = z_.stelle;
    if (auf) {
        if (!z_.auf || i == 0) return std::nullopt;
        return i - 1;
    }
    if (!z_.ab) return std::nullopt;
    return i + 1;
}

bool Pfeile::schieben(bool auf) {
    const std::size_t i = z_.stelle;
    const auto wohin = ziel(auf);
    if (!wohin) return false;
    const std::size_t nach = *wohin;
    Formular* f = form_;
    if (!f || f->abbau()) return false;
    // The view goes with the next build: work on copies.
    const Pfad pfad = z_.pfad;
    const bool glieder = z_.glieder;
    // An open field writes its value first (the press gave the focus to the page already, which ends it
    // too). When that changed the members (an emptied comment, a schema branch), this row is stale and
    // moves nothing.
    f->eingabe_beenden();
    const auto gestalt = z_.gestalt;
    if (!gestalt || gestalt_jetzt(*f, pfad, glieder) != *gestalt) return false;
    return glieder ? glieder_verschieben(*f, pfad, i, nach) : liste_verschieben(*f, pfad, i, nach);
}

namespace {

// Watches the pointer over the page of one build: the arrows of the row under it are hovered. Moves over
// the controls of a row reach those controls, not the arrows view (it takes the pointer only over the
// arrows), so the window's own pointer events are read.
class Aufsicht : public QObject {
public:
    explicit Aufsicht(QWidget* ansicht) : QObject(ansicht), ansicht_(ansicht) {
        setObjectName(QStringLiteral("pfeilaufsicht"));
        qApp->installEventFilter(this);
    }
    void dazu(Pfeile* p) { pfeile_.emplace_back(p); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        // Every object's pointer events pass here (the web engine's items too): only the page's own window is
        // read, found by its address.
        if ((e->type() != QEvent::MouseMove && e->type() != QEvent::Leave) || !ansicht_->isVisible()) return false;
        if (!o || ansicht_->window()->windowHandle() != o) return false;
        Pfeile* unter = nullptr;
        QPointF lokal;
        // Only in the active window.
        if (e->type() == QEvent::MouseMove && QApplication::activeWindow() == ansicht_->window()) {
            const QPointF g = static_cast<QMouseEvent*>(e)->globalPosition();
            const QWidget* sicht = ansicht_->parentWidget();
            const QPointF s = sicht ? sicht->mapFromGlobal(g) : QPointF();
            if (!sicht || QRectF(sicht->rect()).contains(s))
                for (const auto& p : pfeile_) {
                    if (!p || !p->isVisible()) continue;
                    const QPointF q = p->mapFromGlobal(g);
                    if (q.x() >= 0 && q.y() >= 0 && q.x() < p->width() && q.y() < p->height()) {
                        unter = p;
                        lokal = q;
                        break;
                    }
                }
        }
        if (aktiv_ && aktiv_ != unter) aktiv_->hinaus();
        aktiv_ = unter;
        if (unter) unter->bewegt(lokal);
        return false;
    }

private:
    QWidget* ansicht_;
    std::vector<QPointer<Pfeile>> pfeile_;
    QPointer<Pfeile> aktiv_;
};

Aufsicht* aufsicht(QWidget* ansicht) {
    if (auto* a = ansicht->findChild<Aufsicht*>(QStringLiteral("pfeilaufsicht"), Qt::FindDirectChildrenOnly)) return a;
    return new Aufsicht(ansicht);
}

// The row moved last: a box in the accent colour behind it, fading out once.
void aufblitzen(Bau& b, double x, double t, double h) {
    auto* box = new QFrame(b.ansicht);
    box->setObjectName(QLatin1String(VERSCHOBEN_NAME));
    QColor c = akzent();
    c.setAlphaF(0.22f);
    box->setStyleSheet(QStringLiteral("QFrame { background-color: rgba(%1,%2,%3,%4); border: none; border-radius: 5px; }")
                           .arg(c.red())
                           .arg(c.green())
                           .arg(c.blue())
                           .arg(c.alpha()));
    box->setGeometry(static_cast<int>(std::lround(x - 2)), static_cast<int>(std::lround(t - 2)),
                     static_cast<int>(std::lround(b.breite - x)), static_cast<int>(std::lround(h - 4)));
    box->show();
    box->lower();
    auto* wirkung = new QGraphicsOpacityEffect(box);
    wirkung->setOpacity(1);
    box->setGraphicsEffect(wirkung);
    auto* blende = new QPropertyAnimation(wirkung, "opacity", box);
    blende->setDuration(900);
    blende->setStartValue(1.0);
    blende->setEndValue(0.0);
    QObject::connect(blende, &QPropertyAnimation::finished, box, &QWidget::hide);
    blende->start(QAbstractAnimation::DeleteWhenStopped);
}

void pfeile_setzen(Bau& b, const Pfad& pfad, const std::vector<double>& oben,
                   const std::optional<std::vector<yaml_baum::Glied>>& glieder, double unten, double x, std::size_t von,
                   std::size_t bis, std::size_t n) {
    bis = std::min(bis, oben.size());
    if (n < 2 || !b.bearbeitbar || von >= bis) return;
    // A list item written as a dash with its first key: a comment as second member cannot trade places
    // with that key.
    const bool gebunden = !pfad.empty() && pfad.back().als_index() && glieder && glieder->size() >= 2 &&
                          (*glieder)[1].art == GliedArt::Kommentar;
    std::optional<std::size_t> bewegt;
    if (b.ziel)
        if (auto& v = b.ziel->verschoben(); v && v->first == pfad && v->second >= von && (v->second < bis || bis >= n)) {
            bewegt = v->second;
            v.reset();
        }
    Aufsicht* a = aufsicht(b.ansicht);
    std::shared_ptr<const Gestalt> gestalt;
    if (glieder) {
        gestalt = std::make_shared<const Gestalt>(Gestalt::von(*glieder));
    } else {
        auto g = std::make_shared<Gestalt>();
        g->anzahl = n;
        gestalt = std::move(g);
    }
    for (std::size_t i = von; i < bis; ++i) {
        const double t = oben[i];
        const double h = std::max((i + 1 < oben.size() ? oben[i + 1] : unten) - t, 22.0);
        Pfeile::Zustand z;
        z.pfad = pfad;
        z.stelle = i;
        z.auf = i != 0 && !(i == 1 && gebunden) && i != b.attribute;
        z.ab = i + 1 != n && !(i == 0 && gebunden) && i + 1 != b.attribute;
        z.glieder = glieder.has_value();
        z.gestalt = gestalt;
        if (bewegt == i) aufblitzen(b, x, t, h);
        auto* v = new Pfeile(b.ansicht, b.ziel, std::move(z));
        v->setGeometry(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(t + 1)),
                       std::max(15, static_cast<int>(std::lround(b.breite - x - 4))), static_cast<int>(std::lround(h - 2)));
        v->show();
        a->dazu(v);
    }
}

}  // namespace

void pfeile_einrichten() { zusaetze().pfeile = pfeile_setzen; }

}  // namespace yaml_formular
