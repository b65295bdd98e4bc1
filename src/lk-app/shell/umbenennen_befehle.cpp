/*
 * Carries out renaming, duplicating, bulk renaming and its undo for the active page. Single
 * entries go through one question and become a queued job. A bulk rename gathers names, shows its
 * window and passes the chosen pairs to umbenennen_laufen, which works on another thread and posts
 * the result back to the main thread, where umbenennen_fertig reloads, logs and marks. An undo
 * takes the remembered pairs, swaps them and follows the same path. LAEUFT spans a run from its
 * start to the posted result and keeps a second one from being started by command.
 */
#include "lk-app/shell/umbenennen_befehle.h"

#include <QApplication>

#include <dirent.h>

#include <algorithm>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/plattform/hauptfaden.h"
#include "lk-app/plattform/qtext.h"
#include "lk-app/server/entfernt.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/umbenennen/umbenennen_fenster.h"
#include "lk-app/umbenennen/umbenennen_lauf.h"
#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/auftraege/lib.h"

namespace umbenennen_befehle {

namespace {

// Set before the worker starts and cleared in the function it posts back, so neither needs a lock.
bool LAEUFT = false;  // written on the main thread only

// Asks for the new name of one entry (the question's title is also its confirming button) and queues a
// move (rename) or a copy (duplicate). The name counts relative to the entry's folder, as a typed target of a
// copy does, so "../x" or an existing folder's name also work. An empty or unchanged name ends silently.
void fragen_und_einreihen(LKController& c, const std::string& pfad, const std::string& name, const std::string& titel,
                          std::string nachricht, std::string vorgabe, bool verschieben) {
    dialoge::Dialogfrage f;
    f.titel = titel;
    f.nachricht = std::move(nachricht);
    f.vorgabe = std::move(vorgabe);
    f.knoepfe = {titel, "Abbrechen"};
    const auto a = dialoge::fragen(f);
    // Button 0 is the confirming one, as the first in f.knoepfe; its place there must not change.
    if (a.knopf != 0 || !a.text) return;
    const std::string neu = qtext::getrimmt(*a.text);
    if (neu.empty() || neu == name) return;
    auto paare = lk_ops::ziele({pfad}, neu);
    // When no target can be made from the typed name, the reason is shown and nothing is queued.
    if (!paare) return c.melden(paare.error());
    if (verschieben) c.einreihen(lk_ops::Auftrag{lk_ops::Auftrag::Verschieben{std::move(*paare)}});
    else c.einreihen(lk_ops::Auftrag{lk_ops::Auftrag::Kopieren{std::move(*paare)}});
}

// Every name in a local folder (hidden ones too), or none when it cannot be read.
std::optional<std::vector<std::string>> namen_auf_platte(const std::string& ordner) {
    // Names come back repaired to valid UTF-8, so they serve for display and comparison but need
    // not match the bytes on disk.
    DIR* d = ::opendir(ordner.c_str());
    if (!d) return std::nullopt;
    std::vector<std::string> namen;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") namen.push_back(lk_vfs::utf8_reparieren(n));
    }
    ::closedir(d);
    return namen;
}

// The page's folder as a short label: its last path part, or at a root the server's name or "/",
// since a root has no last part.
std::string kurzname(const Panel& p) {
    if (const auto o = entfernt::zerlegen(p.pfad)) {
        if (o->pfad == "/" || o->pfad.empty()) return o->name;
        return lk_vfs::utf8_reparieren(::seite::letzter_teil(o->pfad));
    }
    if (p.pfad == "/") return "/";
    return lk_vfs::utf8_reparieren(::seite::letzter_teil(p.pfad));
}

}  // namespace

bool laeuft() { return LAEUFT; }

std::string kopie_name(const std::string& name, bool ordner) {
    // Near the 255-byte limit the stem gives way, as it does for the free names of conflicts.
    return lk_ops::mit_zusatz(name, " Kopie", !ordner);
}

// Pairs are (old, new), so printing second before first shows the direction of the undo. At most 8
// are listed: 10 pairs give 8 lines and "… und 2 weitere".
std::string rueckgaengig_zeilen(const std::vector<umbenennen::Paar>& paare) {
    std::vector<std::string> zeilen;
    for (std::size_t i = 0; i < paare.size() && i < 8; ++i)
        zeilen.push_back(fmt::format("„{}“ → „{}“", paare[i].second, paare[i].first));
    if (paare.size() > 8) zeilen.push_back(fmt::format("… und {} weitere", paare.size() - 8));
    return fmt::format("{}", fmt::join(zeilen, "\n"));
}

// More than one marked entry leads to the bulk rename; otherwise the first entry of the active
// selection is renamed. An entry on a server takes its own route, because the local question below
// queues a job for a local path.
void cmd_umbenennen(LKController& c) {
    if (c.seite(c.aktive_seite()).markiert.size() > 1) return cmd_mehrfach_umbenennen(c);
    const auto auswahl = c.aktive_auswahl();
    if (auswahl.empty()) {
        QApplication::beep();
        return;
    }
    const std::string& pfad = auswahl.front();
    const std::string name = ::seite::letzter_teil(pfad);
    if (entfernt::zerlegen(pfad)) {
        // The server's move job asks the same question and renames there.
        (void)c.auf_server_verschieben(name);
        return;
    }
    fragen_und_einreihen(c, pfad, name, "Umbenennen", fmt::format("Neuer Name für „{}“:", lk_vfs::utf8_reparieren(name)),
                         name, true);
}

// Works on the row under the cursor and ignores the marks, unlike renaming.
void cmd_duplizieren(LKController& c) {
    const Panel& p = c.seite(c.aktive_seite());
    const auto zeile = p.ansicht ? p.ansicht->cursor() : std::nullopt;
    const lk_vfs::Eintrag* e = zeile ? p.eintrag(*zeile) : nullptr;
    if (!e) {  // no row, the ".." row, or beyond the entries
        QApplication::beep();
        return;
    }
    const std::string quelle = ::seite::verbinden(p.pfad, e->name);
    const std::string name = ::seite::letzter_teil(quelle);
    fragen_und_einreihen(c, quelle, name, "Duplizieren",
                         fmt::format("Name der Kopie von „{}“:", lk_vfs::utf8_reparieren(name)),
                         kopie_name(name, e->art == lk_vfs::EintragArt::Ordner), false);
}

// Prepares everything the window needs, shows it and starts the run with the pairs it returns.
// Refused while a run is going on, and answered with a beep in an archive.
void cmd_mehrfach_umbenennen(LKController& c) {
    if (LAEUFT) return c.melden("Mehrfach umbenennen läuft noch");
    const Panel& p = c.seite(c.aktive_seite());
    if (p.art == OrtArt::Archiv) {
        QApplication::beep();
        return;
    }
    umbenennen_fenster::Aufruf aufruf;
    std::size_t ausgelassen = 0;
    for (const lk_vfs::Eintrag* e : p.auswahl()) {
        // An entry whose name is not valid UTF-8 is counted and left out. If that leaves no target
        // at all, the command ends with a beep and the count is not shown.
        if (!lk_vfs::utf8_gueltig(e->name)) {
            ++ausgelassen;
            continue;
        }
        aufruf.ziele.push_back(umbenennen::Ziel{
            e->name, e->geaendert ? std::optional<std::int64_t>(e->geaendert->sekunden) : std::nullopt,
            e->art == lk_vfs::EintragArt::Ordner});
    }
    if (aufruf.ziele.empty()) {
        QApplication::beep();
        return;
    }
    if (ausgelassen > 0)
        c.status(1, fmt::format("{} Einträge mit ungültigen Zeichen im Namen bleiben außen vor", ausgelassen));
    std::optional<std::vector<std::string>> namen;
    // The folder itself is read where possible, as the page may not list hidden entries that a new
    // name could collide with. On other places, or when the folder cannot be read, the page's
    // entries have to do.
    if (p.art == OrtArt::Lokal) namen = namen_auf_platte(p.pfad);
    if (!namen) {
        namen.emplace();
        for (const auto& e : p.eintraege) namen->push_back(lk_vfs::utf8_reparieren(e.name));
    }
    aufruf.namen = std::move(*namen);
    aufruf.ordner = kurzname(p);
    aufruf.pfad = lk_vfs::utf8_reparieren(p.pfad);
    if (auto e = einstellungen::laden()) {
        aufruf.umbenennen = e->umbenennen;
    } else {
        // The window still opens, with the default values and this flag telling it that the
        // settings could not be read.
        aufruf.einstellungen_lesbar = false;
    }
    // p refers to the live page, so the path is copied before the window shows: the run stays in
    // the folder the names came from even if the page moves on meanwhile.
    const std::string ordner = p.pfad;
    auto paare = umbenennen_fenster::zeigen(std::move(aufruf));
    if (!paare || paare->empty()) return;
    umbenennen_laufen(c, ordner, std::move(*paare), false);
}

// Starts the worker for a new run or an undo. It does not check LAEUFT itself; the commands that
// lead here do so first.
void umbenennen_laufen(LKController& c, const std::string& ordner, std::vector<umbenennen::Paar> paare,
                       bool rueckgaengig) {
    // Resolved before the flag is set, so a failure here leaves no run marked as going on.
    auto ort = umbenennen_lauf::ort(ordner);
    if (!ort) return c.melden(ort.error());
    LAEUFT = true;
    c.status(1, fmt::format("Benenne {} Einträge um …", paare.size()));
    // The worker and the final report both need the pairs. Moving one list into both arguments
    // would leave one of them empty, hence the copy.
    auto kopie = paare;
    umbenennen_lauf::starten(std::move(*ort), std::move(paare),
                             [ordner, paare = std::move(kopie), rueckgaengig](std::expected<std::size_t, std::string> r) {
                                 // The lambda carries values only and no reference to c, since the
                                 // detached thread may outlast this call; the controller is looked
                                 // up again on the main thread.
                                 hauptfaden::posten([ordner, paare, rueckgaengig, r = std::move(r)] {
                                     // Cleared outside mit_controller, so it does not depend on
                                     // the inner function being run.
                                     LAEUFT = false;
                                     mit_controller([&](LKController& k) {
                                         umbenennen_fertig(k, ordner, paare, r, rueckgaengig);
                                     });
                                 });
                             })
        .detach();
}

void umbenennen_fertig(LKController& c, const std::string& ordner, const std::vector<umbenennen::Paar>& paare,
                       const std::expected<std::size_t, std::string>& ergebnis, bool rueckgaengig) {
    // Comes before the check of the result, so the pages show the folder's real state after a
    // failure too, and the marks below are compared with fresh entries.
    c.alle_neu_laden();
    if (!ergebnis) {
        protokoll::schreiben(fmt::format("Mehrfach umbenennen in {}: {}", lk_vfs::utf8_reparieren(ordner), ergebnis.error()));
        c.melden(fmt::format("Mehrfach umbenennen: {}", ergebnis.error()));
        return;
    }
    protokoll::schreiben(fmt::format("Mehrfach umbenannt{}: {} in {}", rueckgaengig ? " (rückgängig)" : "", *ergebnis,
                                     lk_vfs::utf8_reparieren(ordner)));
    if (rueckgaengig) {
        // Only a successful undo drops the record, which keeps it from being applied twice; after
        // a failed one the early return above leaves it in place.
        umbenennen_lauf::vergessen();
        c.status(2, fmt::format("{} Einträge zurückbenannt", *ergebnis));
    } else {
        // A folder whose path is not UTF-8 gets no record: an undo would look for another folder.
        if (auto r = umbenennen_lauf::merken({ordner, paare}); !r)
            protokoll::schreiben(fmt::format("Mehrfach umbenennen: Rückgängig nicht gemerkt: {}", r.error()));
        c.status(2, fmt::format("{} Einträge umbenannt; rückgängig über Befehle", *ergebnis));
    }
    // Both pages may show the folder, so each one that does gets the new names as its marks in
    // place of the old.
    for (int s = 0; s < 2; ++s) {
        Panel& p = c.seite(s);
        if (p.pfad != ordner) continue;
        const bool liest = c.lesen[static_cast<std::size_t>(s)].has_value();
        std::unordered_set<std::string> da;
        for (const auto& e : p.eintraege) da.insert(e.name);
        std::unordered_set<std::string> marken;
        // A server page still reading keeps the new names; its listing drops those that are not there.
        for (const auto& [alt, neu] : paare)
            if (liest || da.contains(neu)) marken.insert(neu);
        p.markiert = std::move(marken);
        if (p.ansicht) {
            // The cursor is remembered as a row and handed back with the new rows, so setting them
            // does not lose it.
            const auto zeile = p.ansicht->cursor();
            p.ansicht->zeilen_neu(p.zeilen(), zeile);
        }
        c.fuss_setzen(s);
    }
    c.vorschau_aktualisieren();
}

// Takes back the last remembered bulk rename after a confirmation that previews the names. With no
// record it only says so.
void cmd_umbenennen_rueckgaengig(LKController& c) {
    if (LAEUFT) return c.melden("Mehrfach umbenennen läuft noch");
    const auto l = umbenennen_lauf::letztes();
    if (!l) {
        dialoge::hinweis("Nichts rückgängig zu machen", "Es gibt kein Mehrfach umbenennen, das sich zurücknehmen ließe.");
        return;
    }
    if (!dialoge::bestaetigen("Mehrfach umbenennen rückgängig",
                              fmt::format("{} Einträge in {} zurückbenennen?\n\n{}", l->paare.size(), l->ordner,
                                          rueckgaengig_zeilen(l->paare)),
                              "Zurückbenennen", false))
        return;
    std::vector<umbenennen::Paar> zurueck;
    // A pair ("a", "b") becomes ("b", "a"), so the undo is an ordinary run whose old names are the
    // present ones.
    for (const auto& [alt, neu] : l->paare) zurueck.emplace_back(neu, alt);
    umbenennen_laufen(c, l->ordner, std::move(zurueck), true);
}

}  // namespace umbenennen_befehle
