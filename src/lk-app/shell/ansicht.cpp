/*
 * Picks how an entry is shown and gets hold of its bytes first. A local path goes straight to
 * ansicht_fuer, which chooses editor, preview window or viewer. For server and archive pages
 * holen_fuer makes a Plan, datei_holen runs it on a detached thread, and the result is posted back
 * to datei_geholt, which opens the copy or refills the preview. Viewers, running fetches and
 * origins live in one Zustand that the fetch thread never touches.
 */
#include "lk-app/shell/ansicht.h"

#include <QCoreApplication>
#include <QApplication>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "lk-app/archive/archivsicht.h"
#include "lk-app/betrachter/betrachter.h"
#include "lk-app/betrachter/betrachter_fenster.h"
#include "lk-app/editor/editorprozess.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/plattform/hauptfaden.h"
#include "lk-app/plattform/vorschau.h"
#include "lk-app/seiten/panel.h"
#include "lk-app/shell/controller.h"
#include "lk-ops/archive/archiv.h"
#include "lk-vfs/sftp_datei.h"

namespace ansicht {

namespace {

struct Zustand {
    // Hidden viewers stay in the list so that betrachter_fuer_pfad can use them again; new ones
    // are appended, so the order is that of creation.
    std::vector<std::shared_ptr<betrachter::Betrachter>> betrachter;
    // Keyed by display path: datei_holen inserts, datei_geholt erases.
    std::set<std::string> holen;
    // From the path of a local copy to the origin text the viewer shows.
    std::map<std::string, std::string> herkunft;
};

Zustand& z() {
    static Zustand zustand;
    // The viewer windows go when the event loop ends, while the application is whole: a web view destroyed
    // later (among the statics, or even in the application's destructor) crashes at exit.
    [[maybe_unused]] static const bool aufraeumen = [] {
        // Names the static without capturing it, which is what lets the lambda become the plain
        // function pointer qAddPostRoutine takes.
        auto leeren = [] { zustand.betrachter.clear(); };
        // aboutToQuit needs an application object at the first call of z() and an event loop that
        // ends; the post routine covers a program without that. Clearing twice does no harm.
        if (auto* app = QCoreApplication::instance()) QObject::connect(app, &QCoreApplication::aboutToQuit, app, leeren);
        qAddPostRoutine(leeren);
        return true;
    }();
    return zustand;
}

// All three tests must hold: a page inside an archive, or one whose path parses as a remote place,
// needs a fetch even when its kind is not Server.
bool lokal(const Panel& p) { return p.art != OrtArt::Server && !p.archiv && !entfernt::zerlegen(p.pfad); }

std::string name_von(const std::string& pfad) {
    return lk_vfs::utf8_reparieren(std::filesystem::path(pfad).filename().string());
}

// A minimised window counts as in use, so it is not taken over for another path.
bool gezeigt(const betrachter::Betrachter& b) { return b.fenster()->isVisible() || b.fenster()->isMinimized(); }

// A kept archive copy stands for the entry the cached listing shows.
bool archivkopie_passt(const ArchivHolen& a, const std::string& kopie) {
    // Every gap on the way (place not resolved, no known listing, no such entry) answers false,
    // and the callers then fetch the entry.
    auto o = archivsicht::ort(a.archiv);
    if (!o) return false;
    auto v = lk_ops::archiv::bekannt_bei(*o);
    if (!v) return false;
    const auto* e = v->finden(a.innen);
    return e && lk_ops::archiv::kopie_passt(kopie, *e);
}

// Whether the plan's local copy can be shown as it is (a server copy that no longer fits its entry was
// removed when the plan was made).
bool kopie_da(const Plan& plan) {
    if (const auto* a = std::get_if<ArchivHolen>(&plan.holen)) return archivkopie_passt(*a, plan.kopie);
    struct ::stat st {};
    return ::stat(plan.kopie.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The preview window, its keys going to the active page (whichever controller there is then).
vorschau::Fenster& vorschau_fenster() {
    static const bool verbunden = [] {
        // Installed once, on the first use of the window. genommen stays false unless a controller
        // takes the key, so an unhandled key goes back to the preview as not taken.
        vorschau::tasten_ziel_setzen([](QKeyEvent* e) {
            bool genommen = false;
            mit_controller([&](LKController& c) { genommen = c.ql_taste(e); });
            return genommen;
        });
        return true;
    }();
    (void)verbunden;
    return vorschau::fenster();
}

// The preview's items from the active page's selection, whether it is shown or not (just before it is); the
// copies of server and archive entries that are not here yet are fetched.
void vorschau_fuellen(LKController& c, vorschau::Fenster& f);

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// F3

void cmd_ansicht(LKController& c) {
    // F3 is a toggle: an active viewer, or else a visible preview, is put away before the cursor
    // is even looked at.
    for (const auto& b : z().betrachter)
        if (b->fenster()->isVisible() && b->fenster()->isActiveWindow()) {
            b->verbergen();
            return;
        }
    if (vorschau::sichtbar()) {
        vorschau::vorhanden()->hide();
        return;
    }
    const Panel& p = c.seite(c.aktive_seite());
    const lk_vfs::Eintrag* e = nullptr;
    // e stays null without a view, without a cursor or on a row without an entry; a local page
    // then shows its selection in the preview.
    if (p.ansicht)
        if (auto zeile = p.ansicht->cursor()) e = p.eintrag(*zeile);
    if (lokal(p)) {
        ansicht_fuer(c, e ? std::optional(::seite::verbinden(p.pfad, e->name)) : std::nullopt);
        return;
    }
    if (!e || e->ist_ordner()) {
        QApplication::beep();
        return;
    }
    // A second F3 while the entry is being fetched changes nothing.
    if (holt(::seite::verbinden(p.pfad, e->name))) return;
    auto plan = holen_fuer(p, *e);
    if (!plan) {
        QApplication::beep();
        return;
    }
    // Recorded before showing or fetching, because ansicht_fuer looks the origin up by the copy's
    // path, at once for a kept copy and later from datei_geholt for a new one.
    if (const auto* a = std::get_if<ArchivHolen>(&plan->holen)) archiv_herkunft_merken(plan->kopie, a->archiv, a->innen);
    else z().herkunft[plan->kopie] = plan->anzeige;
    if (kopie_da(*plan)) return ansicht_fuer(c, plan->kopie);
    datei_holen(c, std::move(*plan), true);
}

void ansicht_fuer(LKController& c, const std::optional<std::string>& pfad) {
    if (!pfad) {
        auto& f = vorschau_fenster();
        vorschau_fuellen(c, f);
        f.zeigen();
        return;
    }
    struct ::stat st {};
    // YAML is decided before the viewer kind is asked; a path that is missing or no regular file
    // falls through to the viewers.
    if (einstellungen::ist_yaml(*pfad) && ::stat(pfad->c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        editorprozess::oeffnen(*pfad, true);
        return;
    }
    const auto art = betrachter::anzeige_fuer(*pfad);
    if (art == betrachter::Anzeigeart::QuickLook) {
        auto& f = vorschau_fenster();
        vorschau_fuellen(c, f);
        // A fetched copy is not among the page's own paths until the selection's copies are there.
        if (f.eintraege().empty() || std::find(f.eintraege().begin(), f.eintraege().end(), *pfad) == f.eintraege().end())
            f.eintraege_setzen({*pfad});
        f.zeigen();
        return;
    }
    auto b = betrachter_fuer_pfad(*pfad);
    // herkunft is empty for a path with no recorded origin, such as an ordinary local file.
    if (auto r = b->zeigen(*pfad, art == betrachter::Anzeigeart::Markdown, herkunft(*pfad)); !r) c.melden(r.error());
}

// ---------------------------------------------------------------------------------------------------------
// Fetching

bool kopie_aktuell(const std::string& kopie, const lk_vfs::Eintrag& e) {
    return lk_ops::archiv::kopie_passt(kopie, e.groesse, e.geaendert);
}

std::optional<Plan> holen_fuer(const Panel& p, const lk_vfs::Eintrag& e) {
    const std::string anzeige = ::seite::verbinden(p.pfad, e.name);
    // Decided before the server case: an archive may itself lie on a server, and its entry must
    // still be taken out of the archive instead of being fetched as a remote file.
    if (p.archiv) {
        const auto& [archiv, ordner] = *p.archiv;
        // At the archive's root ordner is empty and "a.txt" stays "a.txt"; joining is only for
        // entries in a folder.
        const std::string innen = ordner.empty() ? e.name : ::seite::verbinden(ordner, e.name);
        const std::string kopie = archivsicht::kopie_pfad(archiv, innen);
        if (kopie.empty()) return std::nullopt;
        return Plan{ArchivHolen{archiv, innen}, anzeige, kopie};
    }
    auto ort = entfernt::zerlegen(anzeige);
    if (!ort) return std::nullopt;
    auto kopie = entfernt::kopie_pfad(*ort);
    if (!kopie) return std::nullopt;
    const std::string k = kopie->string();
    std::error_code f;
    // While a fetch for this path runs the copy is left alone, since the thread may just be
    // putting it there. symlink_status does not follow links, so a dangling link also counts as
    // existing and is cleared away.
    if (!holt(anzeige) && std::filesystem::exists(std::filesystem::symlink_status(k, f)) && !kopie_aktuell(k, e))
        std::filesystem::remove(k, f);
    return Plan{ServerHolen{e, *ort}, anzeige, k};
}

void datei_holen(LKController& c, Plan plan, bool zeigen) {
    // The insertion is both test and mark: when the path is already in the set, the call ends
    // without a second thread or message.
    if (!z().holen.insert(plan.anzeige).second) return;
    if (zeigen) {
        std::string quelle;
        if (const auto* s = std::get_if<ServerHolen>(&plan.holen)) quelle = fmt::format("von {}", s->ort.name);
        else if (auto o = entfernt::zerlegen(std::get<ArchivHolen>(plan.holen).archiv))
            quelle = fmt::format("aus dem Archiv auf {}", o->name);
        else quelle = "aus dem Archiv";
        c.status(0, fmt::format("„{}“ wird {} geholt …", name_von(plan.anzeige), quelle));
    }
    // The thread owns the plan and is not given the controller, which may be gone by the time a
    // slow download ends; mit_controller looks for one when the result arrives.
    std::thread([plan = std::move(plan), zeigen] {
        std::optional<std::string> fehler;
        if (const auto* a = std::get_if<ArchivHolen>(&plan.holen)) {
            auto r = archivsicht::holen(a->archiv, a->innen);
            if (!r) fehler = r.error();
        } else {
            const auto& s = std::get<ServerHolen>(plan.holen);
            fehler = server_datei_holen(s.ort, s.eintrag, plan.kopie);
        }
        // Back to the main thread with copies of all values, since the plan dies with the thread.
        // An empty fehler means success.
        hauptfaden::posten([anzeige = plan.anzeige, kopie = plan.kopie, fehler = std::move(fehler), zeigen] {
            mit_controller([&](LKController& k) { datei_geholt(k, anzeige, kopie, fehler, zeigen); });
        });
    }).detach();
}

void datei_geholt(LKController& c, const std::string& anzeige, const std::string& kopie,
                  const std::optional<std::string>& fehler, bool zeigen) {
    // Must come first: while the path counts as running, holen_fuer skips its stale check and
    // datei_holen refuses a new attempt.
    z().holen.erase(anzeige);
    // A failure returns before the preview is refilled; refilling would find the copy still
    // missing and start the same fetch again, over and over.
    if (fehler) {
        const auto o = entfernt::zerlegen(anzeige);
        const std::string subjekt = o ? fmt::format("{}: {}", o->name, o->pfad) : anzeige;
        c.melden(fmt::format("{}: {}", subjekt, *fehler));
        return;
    }
    if (!zeigen) {
        vorschau_aktualisieren(c);
        return;
    }
    c.status(0, "");
    // Only when the user has not moved on: the entry is still the first of the selection.
    const auto auswahl = c.aktive_auswahl();
    // If the user has moved on, the copy simply stays on disk and the next F3 on the entry finds
    // it through kopie_da.
    if (!auswahl.empty() && lk_vfs::gleicher_pfad(auswahl.front(), anzeige)) ansicht_fuer(c, kopie);
}

std::optional<std::string> server_datei_holen(const entfernt::Ort& ort, const lk_vfs::Eintrag& e, const std::string& ziel) {
    // Uses a session that is already open and does not connect by itself. The path variable z
    // below hides the function z() here.
    auto sitzung = entfernt::offene(ort.name);
    if (!sitzung) return std::string("nicht mehr verbunden; Strg+R verbindet neu");
    const std::filesystem::path z(ziel);
    if (!z.has_parent_path()) return std::string("kein Ordner");
    std::error_code f;
    std::filesystem::create_directories(z.parent_path(), f);
    if (f) return lk_vfs::IoFehler::aus_errno(f.value()).text;
    // The data go to a hidden file beside the copy and take its name only when complete.
    auto r = lk_vfs::sftp::herunterladen_nach(*sitzung, ort.pfad, ziel, true, nullptr, {});
    if (!r) return r.error().anzeige();
    // kopie_aktuell compares modification times, so the copy must carry the server's; with the
    // download time it would be deleted as stale on the next look. UTIME_OMIT leaves the access
    // time alone. The result is ignored because a failure costs no more than another download.
    if (e.geaendert) {
        const struct ::timespec zeiten[2] = {{0, UTIME_OMIT},
                                             {static_cast<time_t>(e.geaendert->sekunden), static_cast<long>(e.geaendert->nanos)}};
        (void)::utimensat(AT_FDCWD, ziel.c_str(), zeiten, AT_SYMLINK_NOFOLLOW);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------
// Preview items

void vorschau_aktualisieren(LKController& c) {
    // A hidden preview is left as it is: it is filled when it is shown.
    if (vorschau::sichtbar()) vorschau_fuellen(c, *vorschau::vorhanden());
}

namespace {
// Local paths go in as they are; elsewhere only copies already here are listed, and folders are
// passed over.
void vorschau_fuellen(LKController& c, vorschau::Fenster& f) {
    const Panel& p = c.seite(c.aktive_seite());
    std::vector<std::string> eintraege;
    std::vector<Plan> fehlend;
    if (lokal(p)) {
        eintraege = c.aktive_auswahl();
    } else {
        for (const lk_vfs::Eintrag* e : p.auswahl()) {
            if (!e || e->ist_ordner()) continue;
            auto plan = holen_fuer(p, *e);
            if (!plan) continue;
            if (kopie_da(*plan)) {
                eintraege.push_back(plan->kopie);
            } else {
                fehlend.push_back(std::move(*plan));
            }
        }
    }
    // What is here is shown before the fetches start. With three files selected and one copy
    // present, the list has one item and two fetches begin; each success refills it, to two and
    // then three items in selection order, while datei_holen ignores the one still running.
    f.eintraege_setzen(std::move(eintraege));
    for (auto& plan : fehlend) datei_holen(c, std::move(plan), false);
}
}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Viewer windows

std::shared_ptr<betrachter::Betrachter> betrachter_fuer_pfad(const std::string& pfad) {
    static const bool eingerichtet = [] {
        // Set once for all viewers; each call looks up the controller afresh instead of holding a
        // reference to one.
        betrachter::Betrachter::bearbeiten_setzen([](betrachter::Betrachter& b) {
            mit_controller([&](LKController& c) { betrachter_bearbeiten(c, b); });
        });
        betrachter::Betrachter::ftaste_setzen([](int n, bool shift, bool alt) {
            mit_controller([&](LKController& c) { c.f_knopf(static_cast<unsigned>(n), shift, alt); });
        });
        return true;
    }();
    (void)eingerichtet;
    auto& liste = z().betrachter;
    for (const auto& b : liste)
        if (gezeigt(*b) && lk_vfs::gleicher_pfad(b->pfad(), pfad)) return b;
    // The reference for placing the window: the active viewer, else the shown one created last.
    std::shared_ptr<betrachter::Betrachter> bezug;
    for (const auto& b : liste)
        if (b->fenster()->isVisible() && b->fenster()->isActiveWindow()) {
            bezug = b;
            break;
        }
    if (!bezug)
        for (auto it = liste.rbegin(); it != liste.rend(); ++it)
            if (gezeigt(**it)) {
                bezug = *it;
                break;
            }
    // The first hidden window is used again before a new one is made.
    std::shared_ptr<betrachter::Betrachter> wahl;
    for (const auto& b : liste)
        if (!gezeigt(*b)) {
            wahl = b;
            break;
        }
    if (!wahl) {
        wahl = betrachter::Betrachter::neu();
        liste.push_back(wahl);
    }
    if (bezug && bezug != wahl) {
        // One cascade step below and to the right of the reference, at its size.
        const QRect r = bezug->fenster()->geometry();
        // Qt's resize counts without the window frame and move with it, hence the size from
        // geometry() but the place from pos(): a reference at (100, 80) puts this one at (124,
        // 104).
        wahl->fenster()->resize(r.size());
        wahl->fenster()->move(bezug->fenster()->pos() + QPoint(24, 24));
    }
    return wahl;
}

// The live list, hidden viewers included; it changes with later calls.
const std::vector<std::shared_ptr<betrachter::Betrachter>>& betrachter_liste() { return z().betrachter; }

void betrachter_bearbeiten(LKController& c, betrachter::Betrachter& b) {
    const std::string& pfad = b.pfad();
    struct ::stat st {};
    // A fetched copy is refused: editing it would change the private file and not the entry it
    // came from.
    const bool kopie = archivsicht::ist_kopie(pfad) || entfernt::ist_kopie(pfad);
    if (pfad.empty() || ::stat(pfad.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || kopie) {
        QApplication::beep();
        return;
    }
    c.datei_bearbeiten(pfad);
}

// Compares exact strings, so callers must build the path as holen_fuer does, with
// seite::verbinden.
bool holt(const std::string& anzeige) { return z().holen.contains(anzeige); }

bool holt_irgendwas() { return !z().holen.empty(); }

std::string herkunft(const std::string& kopie) {
    auto it = z().herkunft.find(kopie);
    return it == z().herkunft.end() ? std::string() : it->second;
}

void archiv_herkunft_merken(const std::string& kopie, std::string_view archiv, std::string_view innen) {
    z().herkunft[kopie] = archivsicht::kopf(archiv, innen);
}

void zuruecksetzen() {
    z().betrachter.clear();
    // Forgets the fetches without stopping their threads; a result arriving later erases a key
    // that is no longer there, which does nothing.
    z().holen.clear();
    z().herkunft.clear();
    vorschau::weg();
}

}  // namespace ansicht
