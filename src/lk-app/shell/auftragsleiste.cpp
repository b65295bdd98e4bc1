/*
 * Lays out a status button and a row of job buttons in one bar, with arrows and counters when the
 * jobs do not fit. The free functions do the arithmetic on plain numbers; the widget measures its
 * texts, passes the widths in and applies the result. Changes to a job, the status, the size or
 * the font all end in anordnen(), which also stores the corrected first index in erster_.
 * Scrolling moves the inner widget behind the clipping lane by whole buttons.
 */
#include "lk-app/shell/auftragsleiste.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QWheelEvent>

#include "lk-app/shell/kurzknopf.h"

#include <algorithm>
#include <cmath>

namespace auftragsleiste {

// Caps each button at the lane's width, so that even a very long title fits whole when its button
// comes first. For W = 1000 the status takes 320, A is 333 and the lane 1000 - 52 - 379 = 569, so
// a button of 700 becomes 569. In a very narrow bar the lane would turn negative and is held at
// 20.
std::vector<double> gedeckelt(double W, std::vector<double> knoepfe) {
    // The lane of an overflowing bar with the usual status width is the narrowest there is.
    const double A = std::clamp(0.32 * W, 160.0, 340.0) + 13;
    const double bahn = std::max(W - 52 - (A + 46), 20.0);
    for (double& b : knoepfe) b = std::min(b, std::floor(bahn));
    return knoepfe;
}

// Works out the whole layout without touching a widget. `erster` is a wish: the result's erster is
// the index really used, and the caller should keep that one.
Anordnung anordnung(double W, const std::vector<double>& wunsch, std::size_t erster, double status_wunsch) {
    Anordnung a;
    const std::vector<double> knoepfe = gedeckelt(W, wunsch);
    a.breite = knoepfe;
    a.status_breite = std::clamp(0.32 * W, 160.0, 340.0);
    double T = 0;
    for (double b : knoepfe) T += b + 5;
    // The status grows only into space the jobs leave. For W = 800 and three buttons of 100, T is
    // 315 and frei 466: a wish of 400 is granted, one of 600 stops at 466 and leaves the lane
    // exactly 315. With many jobs frei drops below the usual width, and the outer max keeps that
    // width.
    if (status_wunsch > a.status_breite) {
        // what the job buttons (and a lane of at least 20) leave over
        const double frei = W - 13 - 6 - std::max(T, 20.0);
        a.status_breite = std::max(a.status_breite, std::min(status_wunsch, frei));
    }
    const double A = a.status_breite + 13;
    const double R = W - A - 6;
    if (T <= R) {
        a.bahn_x = A;
        a.bahn_breite = R;
        // Everything fits, so an earlier scroll position is dropped.
        erster = 0;
    } else {
        a.ueberlauf = true;
        a.bahn_x = A + 46;
        a.bahn_breite = W - 52 - (A + 46);
    }
    a.bahn_breite = std::max(a.bahn_breite, 20.0);
    // The largest useful first index: from the end backwards until the lane is full.
    std::size_t E = 0;
    double summe = 0;
    // Ten buttons of 100 in a lane of 433 (W = 800): 9, 8, 7 and 6 add up to 420, button 5 would
    // make 525, so E is 6. If the loop never breaks, all fit and E stays 0.
    for (std::size_t i = knoepfe.size(); i-- > 0;) {
        summe += knoepfe[i] + 5;
        if (summe > a.bahn_breite) {
            E = i + 1;
            break;
        }
    }
    // Keeps the row from scrolling past its end: in that example a wish of 8 becomes 6. This also
    // corrects the index after jobs vanish or the bar widens.
    a.erster = std::min(erster, E);
    double x = 0;
    for (std::size_t i = 0; i < knoepfe.size(); ++i) {
        // Positions are relative to the inner widget; versatz is how far that must move left to
        // bring the first button to the lane's edge.
        if (i == a.erster) a.versatz = x;
        a.x.push_back(x);
        x += knoepfe[i] + 5;
    }
    for (std::size_t i = 0; i < knoepfe.size(); ++i) {
        const double rel = a.x[i] - a.versatz;
        // A button that fits only in part is hidden, not cut; the half pixel absorbs rounding.
        // With first index 2 in the same example, buttons 2 to 5 show (the last ends at 415), and
        // 6 to 9 count as hidden on the right.
        const bool drin = !(rel < -0.5 || rel + knoepfe[i] > a.bahn_breite + 0.5);
        a.sichtbar.push_back(drin);
        if (!drin && i >= a.erster) ++a.rechts_versteckt;
    }
    a.links_versteckt = a.erster;
    return a;
}

// Finds the same last useful index as anordnung, so `knoepfe` must already be capped and
// bahn_breite must come from that layout.
std::size_t geblaettert(double bahn_breite, const std::vector<double>& knoepfe, std::size_t erster, int schritt) {
    std::size_t grenze = 0;
    double summe = 0;
    for (std::size_t i = knoepfe.size(); i-- > 0;) {
        summe += knoepfe[i] + 5;
        if (summe > bahn_breite) {
            grenze = i + 1;
            break;
        }
    }
    // Signed on purpose: a step of -1 from index 0 gives -1 and is clamped to 0, where std::size_t
    // would wrap around.
    const long neu = static_cast<long>(erster) + schritt;
    return static_cast<std::size_t>(std::clamp<long>(neu, 0, static_cast<long>(grenze)));
}

QString titel(Zustand z, const QString& text) {
    switch (z) {
    case Zustand::Wartet: return QString("%1 · wartet").arg(text);
    // No suffix while running: the progress bar inside the button shows that state.
    case Zustand::Laeuft: return text;
    case Zustand::Verbindet: return QString("%1 · neu verbinden …").arg(text);
    case Zustand::Fertig: return QString("✓ %1").arg(text);
    case Zustand::Probleme: return QString("⚠︎ %1").arg(text);
    case Zustand::Abgebrochen: return QString("%1 · abgebrochen").arg(text);
    }
    return text;
}

QString tipp(Zustand z) {
    switch (z) {
    case Zustand::Wartet: return "Wartet; × nimmt ihn aus der Schlange";
    case Zustand::Laeuft: return "Läuft; × bricht ab, Klick zeigt Einzelheiten";
    case Zustand::Verbindet:
        return "Verbindung unterbrochen, wird neu aufgebaut; Klick zeigt Einzelheiten, × bricht ab";
    case Zustand::Fertig: return "Fertig";
    case Zustand::Probleme: return "Mit Problemen fertig; Klick zeigt Einzelheiten, × entfernt";
    case Zustand::Abgebrochen: return "Abgebrochen";
    }
    return {};
}

}  // namespace auftragsleiste

namespace {
using auftragsleiste::Zustand;

// The lane: clips its buttons and turns the wheel into whole-button steps.
class Bahn : public QWidget {
public:
    Bahn(QWidget* eltern, std::function<void(int)> blaettern) : QWidget(eltern), blaettern_(std::move(blaettern)) {}

protected:
    void wheelEvent(QWheelEvent* e) override {
        const bool fein = !e->pixelDelta().isNull();
        // Touchpads report pixels, ordinary wheels eighths of a degree, 120 to the notch. The
        // stronger axis counts, so a vertical wheel scrolls the row as well.
        const QPointF d = fein ? QPointF(e->pixelDelta()) : QPointF(e->angleDelta()) / 120.0;
        const double wert = std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y();
        // Qt reports scrolling down as negative, so the sign is turned and down means a step to
        // the right. Small movements add up until 30 pixels or one notch: two events of -0.5 notch
        // give one step. One event gives at most one step, and the remainder is dropped.
        summe_ -= wert;
        if (std::abs(summe_) < (fein ? 30.0 : 1.0)) {
            e->accept();
            return;
        }
        const int schritt = summe_ > 0 ? 1 : -1;
        summe_ = 0;
        blaettern_(schritt);
        e->accept();
    }

private:
    std::function<void(int)> blaettern_;
    double summe_ = 0;
};

QString farbe(Zustand z) {
    switch (z) {
    case Zustand::Verbindet: return "color: white; background: #e67e00;";
    case Zustand::Fertig: return "color: white; background: #2e7d32;";
    case Zustand::Probleme: return "color: white; background: #c62828;";
    case Zustand::Wartet: return "color: palette(placeholder-text);";
    // Running and cancelled jobs get no colours of their own.
    default: return {};
    }
}
}  // namespace

Auftragsleiste::Auftragsleiste(QWidget* eltern) : QWidget(eltern) {
    // A text that does not fit is cut in the middle, so that its start and its end stay readable.
    status_ = new KurzKnopf(Qt::ElideMiddle, this);
    // None of the bar's buttons takes the focus, so a click leaves the keyboard where it was.
    status_->setFocusPolicy(Qt::NoFocus);
    status_->setFlat(true);
    connect(status_, &QPushButton::clicked, this, &Auftragsleiste::status_geklickt);
    auto pfeil = [this](const char* text, const char* tipp, int schritt) {
        auto* b = new QToolButton(this);
        b->setText(QString::fromUtf8(text));
        b->setToolTip(QString::fromUtf8(tipp));
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(true);
        // Hidden until anordnen finds an overflow; the counters below start the same way.
        b->hide();
        connect(b, &QToolButton::clicked, this, [this, schritt] { blaettern(schritt); });
        return b;
    };
    links_ = pfeil("‹", "Aufträge nach links", -1);
    rechts_ = pfeil("›", "Aufträge nach rechts", 1);
    auto zaehler = [this] {
        auto* l = new QLabel(this);
        QFont f = l->font();
        f.setPointSizeF(10.5);
        l->setFont(f);
        l->setAlignment(Qt::AlignCenter);
        l->setStyleSheet("color: palette(placeholder-text);");
        l->hide();
        return l;
    };
    links_zahl_ = zaehler();
    rechts_zahl_ = zaehler();
    bahn_ = new Bahn(this, [this](int s) { blaettern(s); });
    // Job buttons are children of this widget, not of the lane itself, so one move scrolls them
    // all.
    innen_ = new QWidget(bahn_);
    setAutoFillBackground(true);
    // Has to be last: status_setzen runs anordnen, which uses every child made above.
    status_setzen(0, "Bereit");
}

void Auftragsleiste::status_setzen(int stufe, const QString& text) {
    stufe_ = stufe;
    static const char* ZEICHEN[] = {"", "ⓘ  ", "✓  ", "⚠︎  "};
    status_->setText(QString::fromUtf8(ZEICHEN[std::clamp(stufe, 0, 3)]) + text);
    // Keeps the full text without the sign in front; status_text reads it back from here.
    status_->setToolTip(text);
    if (stufe == 3)
        fehlertext_ = text;
    else
        fehlertext_.reset();
    if (stufe == 3)
        status_->setStyleSheet("text-align: left; padding-left: 6px; color: white; background: #c62828; border-radius: 4px;");
    else if (stufe == 0)
        status_->setStyleSheet("text-align: left; padding-left: 6px; color: palette(placeholder-text);");
    else
        status_->setStyleSheet("text-align: left; padding-left: 6px;");
    // After the style sheet, which can change the font, and before anordnen, which takes the
    // wanted width from the button's size hint.
    schrift_geben(status_);
    anordnen();
}

QString Auftragsleiste::status_text() const { return status_->toolTip(); }

void Auftragsleiste::fehler_blinken(bool an) {
    blink_ = an;
    // Swaps two styles of equal text and padding, so no new layout is needed.
    if (fehlertext_) {
        status_->setText(QString::fromUtf8("⚠︎  ") + *fehlertext_);
        status_->setStyleSheet(an ? "text-align: left; padding-left: 6px; color: #c62828; background: rgba(198,40,40,46); border-radius: 4px;"
                                  : "text-align: left; padding-left: 6px; color: white; background: #c62828; border-radius: 4px;");
        schrift_geben(status_);
    }
    update();
}

std::vector<double> Auftragsleiste::breiten() const {
    std::vector<double> b;
    for (const auto& k : knoepfe_) b.push_back(k.breite);
    // anordnung caps again, which changes nothing at the same bar width; here it is done so that
    // zeigen and geblaettert count with the widths really shown.
    return auftragsleiste::gedeckelt(width(), std::move(b));
}

void Auftragsleiste::einpassen(Knopf& k, double breite) {
    const int w = static_cast<int>(breite), h = 22;
    QString t = k.titel;
    // Only a capped button needs a shorter text. zusatz is the part of the width not meant for
    // text: at 120 wide with a zusatz of 78, 42 remain for the title.
    if (breite < k.breite)
        t = QFontMetricsF(k.knopf->font()).elidedText(k.titel, Qt::ElideMiddle, std::max(0.0, breite - k.zusatz));
    // Skips the call when nothing changed, as every layout passes through here.
    if (k.knopf->text() != t) k.knopf->setText(t);
    k.weg->setGeometry(w - 20, (h - 16) / 2, 16, 16);
    // The bar moves 16 left to make room for the ×: in a button 200 wide the × covers 180 to 196
    // and the bar 136 to 176, without the × 152 to 192.
    k.balken->setGeometry(w - 8 - 40 - (k.mit_weg ? 16 : 0), (h - 8) / 2, 40, 8);
}

void Auftragsleiste::anordnen() {
    const double W = width();
    const auto a = auftragsleiste::anordnung(W, breiten(), erster_, status_->sizeHint().width());
    // The corrected index is stored, so the next scroll step starts from what is on screen.
    erster_ = a.erster;
    // Before the bar has a height, 30 stands in for it.
    const int h = height() > 0 ? height() : 30;
    const int knopf_y = std::max(0, (h - 22) / 2);
    status_->setGeometry(6, knopf_y, static_cast<int>(a.status_breite), 22);
    bahn_->setGeometry(static_cast<int>(a.bahn_x), 0, static_cast<int>(a.bahn_breite), h - 1);
    double gesamt = 0;
    for (std::size_t i = 0; i < knoepfe_.size(); ++i) {
        auto& k = knoepfe_[i];
        einpassen(k, a.breite[i]);
        k.knopf->setGeometry(static_cast<int>(a.x[i]), knopf_y, static_cast<int>(a.breite[i]), 22);
        k.knopf->setVisible(a.sichtbar[i]);
        gesamt = a.x[i] + a.breite[i] + 5;
    }
    // At least 1 wide, even with no jobs.
    innen_->setGeometry(static_cast<int>(-a.versatz), 0, std::max(1, static_cast<int>(gesamt)), h - 1);
    const double A = a.status_breite + 13;
    links_->setVisible(a.ueberlauf);
    rechts_->setVisible(a.ueberlauf);
    if (a.ueberlauf) {
        links_->setGeometry(static_cast<int>(A), knopf_y, 22, 22);
        // An arrow with nothing hidden on its side stays in place but is disabled; its counter
        // disappears.
        links_->setEnabled(a.erster > 0);
        rechts_->setGeometry(static_cast<int>(W - 28), knopf_y, 22, 22);
        rechts_->setEnabled(a.rechts_versteckt > 0);
    }
    links_zahl_->setVisible(a.ueberlauf && a.erster > 0);
    links_zahl_->setText(QString("%1+").arg(a.erster));
    links_zahl_->setGeometry(static_cast<int>(A + 24), knopf_y + 3, 20, 14);
    rechts_zahl_->setVisible(a.ueberlauf && a.rechts_versteckt > 0);
    rechts_zahl_->setText(QString("+%1").arg(a.rechts_versteckt));
    rechts_zahl_->setGeometry(static_cast<int>(a.bahn_x + a.bahn_breite + 1), knopf_y + 3, 20, 14);
}

// The pointer leads into knoepfe_ and is good only until a job is added or removed.
Auftragsleiste::Knopf* Auftragsleiste::suchen(std::uint64_t id) {
    for (auto& k : knoepfe_)
        if (k.id == id) return &k;
    return nullptr;
}
const Auftragsleiste::Knopf* Auftragsleiste::suchen(std::uint64_t id) const {
    for (const auto& k : knoepfe_)
        if (k.id == id) return &k;
    return nullptr;
}

Auftragsleiste::Knopf& Auftragsleiste::anlegen(std::uint64_t id, bool bearbeitung) {
    // The kind is fixed at creation: for a known id `bearbeitung` is not looked at and the old
    // signal connections stay. Jobs and edits therefore must not share an id.
    if (Knopf* k = suchen(id)) return *k;
    Knopf k;
    k.id = id;
    k.knopf = new QPushButton(innen_);
    k.knopf->setFocusPolicy(Qt::NoFocus);
    k.knopf->setProperty("auftrag", QVariant::fromValue<qulonglong>(id));
    // Bar and × are children of the button, so deleting the button deletes them too.
    k.balken = new QProgressBar(k.knopf);
    k.balken->setRange(0, 1000);
    k.balken->setTextVisible(false);
    k.balken->setFixedSize(40, 8);
    k.weg = new QToolButton(k.knopf);
    k.weg->setText(QString::fromUtf8("×"));
    k.weg->setAutoRaise(true);
    k.weg->setFocusPolicy(Qt::NoFocus);
    k.weg->setStyleSheet("border: none; font-size: 13pt;");
    if (bearbeitung) {
        k.balken->hide();
        k.weg->hide();
        // The handlers capture the id and not the Knopf, whose place in knoepfe_ can change.
        connect(k.knopf, &QPushButton::clicked, this, [this, id] { emit bearbeitung_geklickt(id); });
    } else {
        connect(k.knopf, &QPushButton::clicked, this, [this, id] { emit auftrag_geklickt(id); });
        connect(k.weg, &QToolButton::clicked, this, [this, id] { emit auftrag_weg(id); });
    }
    // Qt does not show a child added to an already visible parent by itself.
    k.knopf->show();
    knoepfe_.push_back(k);
    return knoepfe_.back();
}

// Creates or updates a job; the order matters, since style and font must be set before the title
// is measured.
void Auftragsleiste::auftrag(std::uint64_t id, const QString& text, Zustand zustand, double anteil) {
    Knopf& k = anlegen(id, false);
    k.titel = "  " + auftragsleiste::titel(zustand, text);
    k.knopf->setStyleSheet("text-align: left; " + farbe(zustand));
    schrift_geben(k.knopf);
    k.knopf->setToolTip(auftragsleiste::tipp(zustand));
    // Other states leave the value alone, as the bar is hidden then. A share of 0.425 becomes 425
    // of 1000.
    if (zustand == Zustand::Laeuft) k.balken->setValue(static_cast<int>(std::clamp(anteil, 0.0, 1.0) * 1000));
    k.balken->setVisible(zustand == Zustand::Laeuft);
    k.mit_weg = zustand != Zustand::Fertig;
    k.weg->setVisible(k.mit_weg);
    const double tb = QFontMetricsF(k.knopf->font()).horizontalAdvance(k.titel);
    // 16 of margin, 46 for the bar, 16 for the ×: a running job has 78, a finished one 16. A
    // running title 120.4 wide thus gives 198.4, rounded up to 199 so that the text is not cut.
    k.zusatz = 16 + (zustand == Zustand::Laeuft ? 46 : 0) + (k.mit_weg ? 16 : 0);
    k.breite = std::ceil(tb + k.zusatz);
    anordnen();
}

void Auftragsleiste::bearbeitung(std::uint64_t id, const QString& text, const QString& tipp, int art) {
    Knopf& k = anlegen(id, true);
    k.titel = "  " + text + "  ";
    static const char* FARBE[] = {"#1565c0", "#2e7d32", "#c62828"};
    // An `art` outside 0 to 2 takes the nearest colour instead of reading past the table.
    k.knopf->setStyleSheet(QString("text-align: left; color: white; background: %1;").arg(FARBE[std::clamp(art, 0, 2)]));
    schrift_geben(k.knopf);
    k.knopf->setToolTip(tipp);
    k.zusatz = 16;
    k.breite = std::ceil(QFontMetricsF(k.knopf->font()).horizontalAdvance(k.titel) + k.zusatz);
    anordnen();
}

void Auftragsleiste::zeigen(std::uint64_t id) {
    std::size_t k = knoepfe_.size();
    for (std::size_t i = 0; i < knoepfe_.size(); ++i)
        if (knoepfe_[i].id == id) k = i;
    // An unknown id leaves the scroll position alone.
    if (k == knoepfe_.size()) return;
    if (k < erster_) {
        erster_ = k;
    } else {
        const auto b = breiten();
        const auto a = auftragsleiste::anordnung(width(), b, erster_, status_->sizeHint().width());
        std::size_t neu = erster_;
        // Moves the first index right only as far as needed to get button k in. With a lane of
        // 433, buttons of 100, first index 0 and k = 5, the sums are 630, 525 and 420, so the
        // first becomes 2. A button already in view passes at once and nothing moves.
        for (; neu <= k; ++neu) {
            double summe = 0;
            for (std::size_t i = neu; i <= k; ++i) summe += b[i] + 5;
            if (summe <= a.bahn_breite) break;
        }
        // If not even k with its gap fits, the loop ends at k + 1; the row then starts at k.
        erster_ = std::min(neu, k);
    }
    anordnen();
}

void Auftragsleiste::entfernen(std::uint64_t id) {
    for (std::size_t i = 0; i < knoepfe_.size(); ++i) {
        if (knoepfe_[i].id != id) continue;
        knoepfe_[i].knopf->hide();
        // Deleted later, not at once: the call may come from the click on this button's own ×,
        // whose handler is still running.
        knoepfe_[i].knopf->deleteLater();
        knoepfe_.erase(knoepfe_.begin() + static_cast<long>(i));
        // One fewer on the left: shifting the index keeps the same buttons in view.
        if (i < erster_) --erster_;
        break;
    }
    anordnen();
}

void Auftragsleiste::blaettern(int schritt) {
    const auto a = auftragsleiste::anordnung(width(), breiten(), erster_, status_->sizeHint().width());
    // Steps from the index of the fresh layout, which may already be lower than the stored one.
    erster_ = auftragsleiste::geblaettert(a.bahn_breite, breiten(), a.erster, schritt);
    anordnen();
}

void Auftragsleiste::schrift_setzen() {
    for (QWidget* w : {static_cast<QWidget*>(status_), static_cast<QWidget*>(links_), static_cast<QWidget*>(rechts_)})
        schrift_geben(w);
    for (auto& k : knoepfe_) {
        schrift_geben(k.knopf);
        // The stored title and zusatz are enough to measure again without knowing the job's state.
        k.breite = std::ceil(QFontMetricsF(k.knopf->font()).horizontalAdvance(k.titel) + k.zusatz);
    }
    anordnen();
}

// A button with a style sheet of its own no longer takes its parent's font when that changes (Qt gives it the
// application's font instead): the bar's font is given to it in so many words.
void Auftragsleiste::schrift_geben(QWidget* w) {
    // Equal fonts can still differ in which attributes were set explicitly, and the mask tells
    // that. Setting the font only on a difference spares needless change events.
    if (w->font() != font() || w->font().resolveMask() != font().resolveMask()) w->setFont(font());
}

void Auftragsleiste::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange) schrift_setzen();
}

std::vector<std::uint64_t> Auftragsleiste::ids() const {
    std::vector<std::uint64_t> v;
    for (const auto& k : knoepfe_) v.push_back(k.id);
    return v;
}
// Null for an unknown id, as with the two lookups below.
QPushButton* Auftragsleiste::knopf(std::uint64_t id) const {
    auto* k = suchen(id);
    return k ? k->knopf : nullptr;
}
QToolButton* Auftragsleiste::weg_knopf(std::uint64_t id) const {
    auto* k = suchen(id);
    return k ? k->weg : nullptr;
}
QProgressBar* Auftragsleiste::balken(std::uint64_t id) const {
    auto* k = suchen(id);
    return k ? k->balken : nullptr;
}

// The caps depend on the width, so a resize can also shorten titles or restore them.
void Auftragsleiste::resizeEvent(QResizeEvent*) { anordnen(); }

void Auftragsleiste::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(0, 0, width(), 0);
}
