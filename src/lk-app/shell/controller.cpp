// The controller's core: the main-thread slot, the status line and error reports, the command dispatcher and
// the function-key bar.
#include "lk-app/shell/controller.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "lk-app/archive/archivbefehle.h"
#include "lk-app/aussehen/aussehen_stand.h"
#include "lk-app/shell/kurzknopf.h"
#include "lk-app/shell/auftragsleiste.h"
#include "lk-app/auftraege/auftraege.h"
#include "lk-app/auftraege/auftragsfenster.h"
#include "lk-ops/dateisystem/sys.h"
#include "lk-app/seiten/anzeige.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/editor/editorprozess.h"
#include "lk-app/shell/extern_start.h"
#include "lk-app/plattform/hauptfaden.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/shell/fehlerton.h"
#include "lk-app/server/fernlesen.h"
#include "lk-app/orte/beobachten.h"
#include "lk-app/shell/fleiste.h"
#include "lk-app/shell/hauptfenster.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/seiten/seitenansicht.h"
#include "lk-app/shell/ansicht.h"
#include "lk-app/shell/systemkuerzel.h"
#include "lk-app/shell/umbenennen_befehle.h"
#include "lk-app/seiten/wertabfrage.h"
#include "lk-app/einstellungen/tasten.h"
#include "lk-app/suche/suche_fenster.h"
#include "lk-vfs/kindprozess.h"

namespace {

// Not owned: the first controller registered stays here until its destructor clears the slot.
Controller* SLOT = nullptr;

// Ends the program on a call from a foreign thread, as the controller's state has no locks. While
// no application object exists there is no main thread to compare with, and the check is skipped.
void nur_hauptfaden() {
    if (qApp && QThread::currentThread() != qApp->thread()) {
        std::fputs("Larkspan: Controller außerhalb des Hauptthreads benutzt\n", stderr);
        std::abort();
    }
}

// The timer used when the constructor is given none. Passing `ziel_` as the context object makes
// Qt drop a pending call once that object is destroyed, so callbacks that captured the controller
// do not run after its end.
class QtZeitgeber : public Zeitgeber {
public:
    explicit QtZeitgeber(QObject* ziel) : ziel_(ziel) {}
    void einmal(std::chrono::milliseconds nach, std::function<void()> arbeit) override {
        QTimer::singleShot(nach, ziel_, std::move(arbeit));
    }

private:
    QObject* ziel_;
};

// GNOME's animation switch, or KDE's animation speed 0: the desktop asks for less motion.
bool desktop_will_weniger_bewegung() {
    // The first matching line decides and GNOME is then not asked. The 24 skipped characters are
    // the key with its equals sign; "0" gives true and "0.5" false, while text that is no number
    // also reads as 0.
    if (const char* h = std::getenv("HOME")) {
        std::string konfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : std::string(h) + "/.config";
        std::ifstream kde(konfig + "/kdeglobals");
        std::string zeile;
        while (std::getline(kde, zeile))
            if (zeile.starts_with("AnimationDurationFactor=")) return std::atof(zeile.c_str() + 24) == 0.0;
    }
    // The variable can list several names, such as "ubuntu:GNOME", so the name is searched for
    // inside it.
    const char* d = std::getenv("XDG_CURRENT_DESKTOP");
    if (!d || std::string_view(d).find("GNOME") == std::string_view::npos) return false;
    QProcess p;
    p.setChildProcessModifier(kindprozess::im_kind_zuruecksetzen);
    p.start("/usr/bin/gsettings", {"get", "org.gnome.desktop.interface", "enable-animations"});
    // Blocks for at most one second; if the tool cannot start or takes longer, animations count as
    // wanted.
    if (!p.waitForFinished(1000)) return false;
    return p.readAllStandardOutput().trimmed() == "false";
}

}  // namespace

void controller_setzen(Controller* c) {
    nur_hauptfaden();
    // A second controller does not displace the first one.
    if (!SLOT) SLOT = c;
}

Controller* controller() {
    nur_hauptfaden();
    return SLOT;
}

// Builds the initial key map. Keys whose first binding is `keiner` get no entry, so a missing
// entry means a free key.
Tastenkarte erste_tastenkarte() {
    Tastenkarte k;
    for (const tasten::Taste& t : tasten::alle())
        if (auto b = befehle::aus_nummer(tasten::erstbelegung(t.nummer, t.zusatz)); b && *b != Befehl::keiner)
            k[FTaste{t.nummer, static_cast<int>(t.zusatz)}] = *b;
    return k;
}

// Fills the replaceable function members with their real implementations; the methods below call
// the members and not the functions behind them.
LKController::LKController(std::unique_ptr<Zeitgeber> zeitgeber, QObject* eltern)
    : QObject(eltern), zeitgeber_(std::move(zeitgeber)), tasten_(erste_tastenkarte()) {
    seiten_[0] = std::make_unique<Panel>(0);
    seiten_[1] = std::make_unique<Panel>(1);
    // The fallback timer is created here because it needs this object as its context.
    if (!zeitgeber_) zeitgeber_ = std::make_unique<QtZeitgeber>(this);
    // The settings are read afresh for every report; unreadable settings give the defaults.
    fehler_anzeige_ = [] {
        FehlerAnzeige f;
        // The two settings override their defaults independently, so a file that sets just the
        // sound keeps the default number of blinks.
        if (auto e = einstellungen::laden()) {
            if (e->fehler.ton) f.ton = *e->fehler.ton;
            if (e->fehler.blinken) f.blinken = *e->fehler.blinken;
        }
        return f;
    };
    ton_spieler_ = [](std::string_view t) { fehlerton::spielen(t); };
    piepen_ = [] { QApplication::beep(); };
    netzlaufwerk_ = [](const std::string& p) { return lk_ops::sys::ist_netzlaufwerk(p); };
    einstellung_setzen_ = [](std::string_view a, std::string_view s, std::string_view w) {
        return einstellungen::einstellung_setzen(a, s, w);
    };
    oeffnen_mit_ = oeffnen_mit_programm;
    editor_oeffnen_ = [](const std::string& pfad) { editorprozess::oeffnen(pfad, false); };
    starter_ = extern_start::starten;
    weniger_bewegung_ = desktop_will_weniger_bewegung;
    // Favourites and jump marks come with every application of the settings.
    orte_anwenden_ = [this](const einstellungen::Einstellungen& e) {
        favoriten_aus(e.favoriten);
        sprung_anwenden(e.sprungleiste);
    };
    kuerzel_ = [] {
        std::vector<std::pair<FTaste, std::string>> l;
        for (auto& [t, name] : systemkuerzel::gesperrt()) l.emplace_back(FTaste{t.nummer, static_cast<int>(t.zusatz)}, name);
        return l;
    };
    beenden_einrichten();
}

LKController::~LKController() {
    // A controller that did not get the slot must not clear it for the one that did.
    if (SLOT == this) SLOT = nullptr;
    // The search window hands its hits to this controller: it goes first (its run is told to stop).
    delete suche_fenster_;
    suche_fenster_ = nullptr;
    if (server_seiten_) fernlesen::seiten_setzen(nullptr);
    // The window goes with its controller: its tables and bars ask the controller for everything they show.
    // The handles go first, so that what the window does while it closes finds no views to update.
    if (ui_) {
        // The window's pointer is taken out before `ui_` is released, since it is read through it.
        // From then on methods that test `ui_` return early, and the pages' view pointers are
        // cleared before the views they point to are gone.
        std::unique_ptr<QMainWindow> fenster(ui_->fenster);
        ui_.reset();
        for (auto& p : seiten_) p->ansicht = nullptr;
        fenster.reset();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Status line and error reports

void LKController::status(int stufe, std::string_view text) {
    // Sets text and level together and stops any blinking. Without a window nothing is stored and
    // no timer starts.
    nur_hauptfaden();
    if (!ui_) return;
    std::string t(text);
    // Empty text means the idle line, whatever level was passed; a debugging hint, if set, is
    // appended to it.
    if (t.empty()) {
        t = fehlersuche_hinweis_ ? fmt::format("Bereit · ⚙ {}", *fehlersuche_hinweis_) : std::string("Bereit");
        stufe = 0;
    }
    ui_->auftragsleiste->status_setzen(stufe, QString::fromStdString(t));
    ui_->auftragsleiste->fehler_blinken(false);
    statustext_ = t;
    statusart_ = stufe;
    // The number tells a late timer whether its text is still the current one. If notice 5 appears
    // at 0 s and notice 6 at 4 s, the timer at 10 s finds 6 and does nothing, and the one at 14 s
    // clears the line. Levels other than 1 and 2 stay until replaced.
    const std::uint64_t g = ++status_nummer_;
    if (stufe == 1 || stufe == 2) {
        zeitgeber_->einmal(std::chrono::seconds(10), [this, g] {
            if (status_nummer_ == g) status(0, "");
        });
    }
}

void LKController::melden(std::string_view text) {
    // Comes first because it raises the status number that the blinking below captures. With empty
    // text this call just resets the line, without log entry or sound.
    status(3, text);
    if (text.empty() || !ui_) return;
    protokoll::schreiben(fmt::format("Fehler: {}", text));
    const FehlerAnzeige f = fehler_anzeige_();
    ton_spieler_(f.ton);
    // Capped at 10 blinks, which is 20 steps or five seconds, however large the setting is.
    const unsigned n = std::min(f.blinken, 10u);
    if (n == 0 || weniger_bewegung_()) return;
    const std::uint64_t g = status_nummer_;
    // 2n steps of 0.25 s: on, off, …; a newer status ends the blinking.
    auto schritt = std::make_shared<std::function<void(unsigned)>>();
    *schritt = [this, g, n, schritt_schwach = std::weak_ptr(schritt)](unsigned i) {
        // A newer status has already switched the blinking off, so an outdated step must leave the
        // button alone.
        if (!ui_ || status_nummer_ != g) return;
        // Even steps light the button and odd ones clear it. With n = 3 the steps run from 0 to 5,
        // and the last one, being odd, leaves it unlit.
        ui_->auftragsleiste->fehler_blinken(i % 2 == 0);
        // The function refers to itself weakly, because a shared pointer to itself would keep it
        // alive for good. The waiting timer call holds the strong reference, so the function is
        // freed after the last step.
        if (i + 1 < 2 * n)
            if (auto s = schritt_schwach.lock()) zeitgeber_->einmal(std::chrono::milliseconds(250), [s, i] { (*s)(i + 1); });
    };
    zeitgeber_->einmal(std::chrono::milliseconds(250), [schritt] { (*schritt)(0); });
}

void LKController::status_klick() {
    // The idle line and level 4 do not react to a click; the other levels open the stored text in
    // a dialog.
    if (statustext_.empty() || statusart_ == 0 || statusart_ == 4) return;
    dialoge::Dialogfrage f;
    f.titel = "Statuszeile";
    f.nachricht = statustext_;
    f.knoepfe = {"OK"};
    dialoge::fragen(f);
}

// ---------------------------------------------------------------------------------------------------------
// Commands

befehle::Orte LKController::orte() const {
    // Worked out afresh for each call, so the place check matches what the pages show now. The
    // pages are numbered 0 and 1, so 1 minus the active number is the other page.
    const Panel& a = seite(aktive_seite_);
    const Panel& o = seite(1 - aktive_seite_);
    befehle::Orte f;
    f.archiv = a.archiv.has_value();
    f.anderes_archiv = o.archiv.has_value();
    f.server = a.art == OrtArt::Server;
    f.suche = a.suche() != nullptr;
    f.andere_suche = o.suche() != nullptr;
    return f;
}

// Despite its name it also returns the reasons for servers and search results.
std::optional<std::string_view> LKController::archiv_sperre(Befehl b) const { return befehle::sperre(b, orte()); }

// A handler set here replaces the built-in action, but runs after the checks in
// `befehl_ausfuehren`. An empty function brings the built-in action back.
void LKController::handler_setzen(Befehl b, std::function<void(int)> h) { handler_[b] = std::move(h); }

// Menu items and function keys both end here, so the checks hold for both. The order matters: the
// search window takes its key first, then a page still being read refuses, then the place check,
// and last a set handler goes before the built-in action.
void LKController::befehl_ausfuehren(Befehl b) {
    nur_hauptfaden();
    if (b == Befehl::keiner) return;
    // With the search window in front, the view command views the selected hit there.
    if (b == Befehl::ansicht && suche_fenster_ && suche_fenster_->isActiveWindow()) {
        suche_fenster_->f3();
        return;
    }
    // Help and quit stay available while the active page is being read, so a slow folder cannot
    // hold the user in the program.
    if (b != Befehl::hilfe && b != Befehl::beenden && lesend(aktive_seite_)) {
        QApplication::beep();
        status(1, "Die Seite wird noch gelesen (Esc bricht ab).");
        return;
    }
    if (auto grund = archiv_sperre(b)) {
        QApplication::beep();
        status(1, befehle::sperr_meldung(b, *grund));
        return;
    }
    const int s = aktive_seite_;
    // The page number was taken before the call, so the handler gets the page that was active when
    // the command started.
    if (auto it = handler_.find(b); it != handler_.end() && it->second) return it->second(s);
    // There is no default branch, so a compiler that checks enum switches can name a command left
    // without a case.
    switch (b) {
    case Befehl::kopieren: return cmd_kopieren(false);
    case Befehl::verschieben: return cmd_kopieren(true);
    case Befehl::papierkorb: return cmd_wegwerfen(false);
    case Befehl::loeschen: return cmd_wegwerfen(true);
    case Befehl::neuer_ordner: return cmd_neuer_ordner();
    case Befehl::neue_datei: return cmd_neue_datei();
    case Befehl::suchen: return cmd_suchen();
    case Befehl::neu_lesen:
        alle_neu_laden();
        // Empty text resets the status line to idle, which also removes an old error message.
        melden("");
        return;
    case Befehl::versteckte:
        versteckte_umschalten();
        return;
    case Befehl::reiter_neu:
        reiter_neu(s);
        return;
    case Befehl::reiter_zu:
        reiter_schliessen(s);
        return;
    case Befehl::beenden:
        schliessen();
        return;
    case Befehl::terminal:
        // The place check above has already turned away archive and server pages, so the path
        // passed on belongs to neither.
        extern_starten("/usr/bin/x-terminal-emulator", {}, seite(s).pfad);
        return;
    case Befehl::bearbeiten:
        cmd_bearbeiten();
        return;
    case Befehl::laufwerk_links:
        // The two drive commands name a fixed page, left 0 and right 1, regardless of which one is
        // active.
        laufwerke_zeigen(0);
        return;
    case Befehl::laufwerk_rechts:
        laufwerke_zeigen(1);
        return;
    case Befehl::favoriten:
        favoriten_zeigen(s);
        return;
    case Befehl::pfad_eingeben:
        pfad_eingeben(s);
        return;
    case Befehl::umbenennen:
        umbenennen_befehle::cmd_umbenennen(*this);
        return;
    case Befehl::duplizieren:
        umbenennen_befehle::cmd_duplizieren(*this);
        return;
    case Befehl::mehrfach_umbenennen:
        umbenennen_befehle::cmd_mehrfach_umbenennen(*this);
        return;
    case Befehl::umbenennen_rueckgaengig:
        umbenennen_befehle::cmd_umbenennen_rueckgaengig(*this);
        return;
    case Befehl::hilfe:
        cmd_hilfe();
        return;
    case Befehl::ansicht:
        ansicht::cmd_ansicht(*this);
        return;
    case Befehl::packen:
        archivbefehle::cmd_packen(*this);
        return;
    case Befehl::entpacken:
        archivbefehle::cmd_entpacken(*this);
        return;
    case Befehl::keiner:
        return;
    }
}

void LKController::befehl_aktion(int tag) {
    // A tag outside the menu's range is ignored without a beep.
    if (auto b = befehle::aus_tag(tag)) befehl_ausfuehren(*b);
}

void LKController::f_knopf(unsigned nummer, bool shift, bool alt) {
    // Shift and Alt held together select layer 0, the same as no modifier. A key without an entry
    // and one bound to `keiner` both count as free and just beep.
    auto it = tasten_.find(FTaste{nummer, befehle::ebene(shift, alt)});
    if (it == tasten_.end() || it->second == Befehl::keiner) {
        QApplication::beep();
        return;
    }
    befehl_ausfuehren(it->second);
}

// ---------------------------------------------------------------------------------------------------------
// Function keys

void LKController::tasten_setzen(Tastenkarte karte) {
    // Compared before the new map is moved in, as afterwards there would be nothing left to
    // compare.
    const bool anders = karte != tasten_;
    tasten_ = std::move(karte);
    // An empty menu is built even when the map is unchanged, which covers a first call that passes
    // the bindings the constructor already set.
    if (anders || (befehle_menue_ && befehle_menue_->isEmpty())) befehle_menue_bauen();
    leiste_setzen(leiste_taste_);
}

void LKController::tasten_setzen(const tasten::Belegung& belegung) {
    Tastenkarte k;
    for (const auto& [t, b] : belegung.karte) k[FTaste{t.nummer, static_cast<int>(t.zusatz)}] = b;
    tasten_setzen(std::move(k));
}

std::vector<FTaste> LKController::tasten_fuer(Befehl b) const {
    // A command can sit on several keys or on none, so the result may be empty.
    std::vector<FTaste> t;
    for (const auto& [taste, befehl] : tasten_)
        if (befehl == b) t.push_back(taste);
    return t;  // the map keeps number-then-layer order
}

// Without a source for the system's shortcuts no key counts as taken.
std::vector<std::pair<FTaste, std::string>> LKController::besetzte_tasten() const { return kuerzel_ ? kuerzel_() : decltype(kuerzel_())(); }

void LKController::leiste_anzahl_setzen(int anzahl) {
    if (anzahl == leiste_anzahl_) return;
    leiste_anzahl_ = anzahl;
    leiste_anordnen();
}

// Hides or places the twelve buttons and then refreshes their labels. It and `leiste_setzen` call
// each other: the height is stored here first, so the comparison there finds no difference and
// ends the exchange as long as the available width stays the same.
void LKController::leiste_anordnen() {
    if (!ui_) return;
    const auto sichtbar = fleiste::sichtbare_tasten(leiste_anzahl_);
    ui_->fleiste->setVisible(!sichtbar.empty());
    knopf_hoehe_ = leiste_knopf_hoehe();
    const int hoehe = knopf_hoehe_;
    anordnen();
    // Read after `anordnen`, so that the buttons are divided over the bar's new width.
    const int breite = ui_->fleiste->width();
    for (unsigned n = 1; n <= 12; ++n) {
        QPushButton* k = ui_->knoepfe[n - 1];
        auto it = std::find(sichtbar.begin(), sichtbar.end(), n);
        if (it == sichtbar.end()) {
            k->hide();
            continue;
        }
        // The slot is the key's place among the visible keys, not its number: with keys 3, 4 and 5
        // visible, key 4 gets slot 1.
        auto r = fleiste::knopf_rahmen(static_cast<std::size_t>(it - sichtbar.begin()), breite, sichtbar.size(), hoehe);
        k->setGeometry(r.x, r.y, r.breite, r.hoehe);
        k->show();
    }
    leiste_setzen(leiste_taste_);
}

// Returns 1 or 2, stopping at the first label that does not fit on one line. It reads `ui_`
// unchecked, so callers test for the window first.
int LKController::leiste_zeilen_noetig() const {
    const auto sichtbar = fleiste::sichtbare_tasten(leiste_anzahl_);
    if (sichtbar.empty()) return 1;
    const auto besetzt = besetzte_tasten();
    const QFont schrift = aussehen::leisten_schrift();
    // At its standard size the bar keeps its single line of 34 points and cuts what does not fit; only a font
    // the user made larger lets it grow to two lines.
    if (schrift.pointSizeF() <= aussehen::GroessenWerte{}.leisten) return 1;
    // The buttons share the bar's width equally; every layer counts, so that holding Shift or Alt does not
    // make the bar jump.
    const int breite = fleiste::knopf_rahmen(0, ui_->inhalt->width(), sichtbar.size()).breite;
    for (unsigned n : sichtbar) {
        // The cast is not checked at run time: the entries of `knoepfe` must be KurzKnopf objects.
        const auto* k = static_cast<const KurzKnopf*>(ui_->knoepfe[n - 1]);
        const int raum = k->raum_bei(breite);
        for (int ebene = 0; ebene < 3; ++ebene) {
            const auto titel = QString::fromStdString(leiste_bild(n, ebene, besetzt).titel);
            if (!KurzKnopf::passt_einzeilig(titel, schrift, fleiste::KLEINSTE_SCHRIFT, raum)) return 2;
        }
    }
    return 1;
}

int LKController::leiste_knopf_hoehe() const {
    const QFont schrift = aussehen::leisten_schrift();
    const int zeilen = leiste_zeilen_noetig();
    // At its standard size the bar is 34 high with buttons of 28 whatever family the system gives its font: a
    // line of that size fits the label's room in a 28 high button (one of a desktop's taller fonts too), and
    // only a line taller than that room makes the buttons grow.
    if (zeilen == 1 && schrift.pointSizeF() <= aussehen::GroessenWerte{}.leisten) {
        const QPushButton* k = ui_->knoepfe[0];
        QStyleOptionButton o;
        o.initFrom(k);
        // Just the height of the contents is used here, so the width of 200 is arbitrary.
        o.rect = QRect(0, 0, 200, fleiste::KNOPF_HOEHE);
        const int raum = k->style()->subElementRect(QStyle::SE_PushButtonContents, &o, k).height();
        // Rounded up, because a line of 19.4 needs 20 whole pixels of room.
        if (std::ceil(QFontMetricsF(schrift).height()) <= raum) return fleiste::KNOPF_HOEHE;
    }
    return KurzKnopf::hoehe_fuer(zeilen, schrift);
}

// The bar width at which the widest label of any layer fits. The buttons are equally wide, so the
// widest one sets the size of all; without a window or visible keys the result is 0.
int LKController::leiste_noetig() const {
    if (!ui_) return 0;
    const auto sichtbar = fleiste::sichtbare_tasten(leiste_anzahl_);
    const auto besetzt = besetzte_tasten();
    const QFontMetrics masse(aussehen::leisten_schrift());
    int breitester = 0;
    for (unsigned n : sichtbar) {
        const QPushButton* k = ui_->knoepfe[n - 1];
        // The label's room is the button less the style's margins, measured on a button of known width.
        QStyleOptionButton o;
        o.initFrom(k);
        o.rect = QRect(0, 0, 200, 28);
        // If the style leaves 188 of the 200 for the contents, the margins take 12.
        const int rand = 200 - k->style()->subElementRect(QStyle::SE_PushButtonContents, &o, k).width();
        // Every layer counts, not only the one shown: Shift and Alt show their labels in the same buttons.
        for (int ebene = 0; ebene < 3; ++ebene) {
            const auto titel = QString::fromStdString(leiste_bild(n, ebene, besetzt).titel);
            // The extra 1 is slack for rounding. A label of 70 with margins of 12 gives 83, and
            // twelve such buttons with their gaps need 12 × 87 = 1044.
            breitester = std::max(breitester, masse.horizontalAdvance(titel) + rand + 1);
        }
    }
    // knopf_rahmen leaves 4 between buttons.
    return static_cast<int>(sichtbar.size()) * (breitester + 4);
}

// Gathers what the label of one key in one layer depends on: its command, a system shortcut that
// occupies it, and the reason the places refuse it. The list of taken keys is passed in so that
// loops over keys and layers fetch it once.
fleiste::Beschriftung LKController::leiste_bild(unsigned n, int ebene,
                                               const std::vector<std::pair<FTaste, std::string>>& besetzt) const {
    std::optional<Befehl> b;
    if (auto it = tasten_.find(FTaste{n, ebene}); it != tasten_.end()) b = it->second;
    std::optional<std::string> von;
    for (const auto& [t, name] : besetzt)
        if (t == FTaste{n, ebene}) von = name;
    std::optional<std::string_view> sperre;
    // A free key has no command to refuse, so the place check is skipped.
    if (b && *b != Befehl::keiner) sperre = archiv_sperre(*b);
    return fleiste::beschriften(n, ebene, b, von, sperre);
}

void LKController::leiste_setzen(int ebene) {
    // Remembered even without a window, so that a later layout shows the right layer.
    leiste_taste_ = ebene;
    if (!ui_) return;
    const auto besetzt = besetzte_tasten();
    const QFont schrift = aussehen::leisten_schrift();
    // Hidden buttons are labelled too and are therefore up to date when a larger key count shows
    // them.
    for (unsigned n = 1; n <= 12; ++n) {
        const auto bild = leiste_bild(n, ebene, besetzt);
        QPushButton* k = ui_->knoepfe[n - 1];
        k->setText(QString::fromStdString(bild.titel));
        k->setToolTip(QString::fromStdString(bild.tipp));
        k->setEnabled(bild.an);
        // Set just on a difference, because a new font makes Qt measure and lay out the button
        // again.
        if (k->font() != schrift) k->setFont(schrift);
    }
    // New bindings or a new bar font may need a line more or less.
    if (leiste_knopf_hoehe() != knopf_hoehe_) leiste_anordnen();
}
