// Loading the pages: the listing from its source, filtered, sorted, marks kept, cursor placed, furniture
// refreshed.
#include <QApplication>
#include <QKeyEvent>

#include <pthread.h>

#include <thread>

#include <fmt/format.h>

#include "lk-app/archive/archivseite.h"
#include "lk-app/orte/beobachten.h"
#include "lk-app/orte/laufwerke.h"
#include "lk-app/orte/smb.h"
#include "lk-app/seiten/seitenansicht.h"
#include "lk-app/seiten/symbole.h"
#include "lk-app/seiten/tabelle.h"
#include "lk-app/seiten/anzeige.h"
#include "lk-app/shell/ansicht.h"
#include "lk-app/shell/controller.h"
#include "lk-app/server/entfernt.h"
#include "lk-app/shell/hauptfenster.h"
#include "lk-app/plattform/hauptfaden.h"
#include "lk-app/plattform/qtext.h"

namespace {

// False for a path that can't be looked up as well as for one that is not a folder.
bool ist_ordner_im_vfs(const std::string& pfad) {
    auto e = lk_vfs::eintrag_fuer(pfad, ::seite::letzter_teil(pfad));
    return e && e->ist_ordner();
}

}  // namespace

// The callback given to the watches. It carries a page number instead of a controller pointer and
// finds the controller through `mit_controller` when a change arrives.
void ordner_geaendert(int seite) {
    mit_controller([seite](Controller& c) { c.im_hintergrund_neu_einlesen(seite); });
}

void LKController::quelle_anmelden(std::unique_ptr<Ortsquelle> q) { quellen_.push_back(std::move(q)); }

// The kind outranks the order in which sources were registered. Null means no source claims the
// path, and `laden_aus` then reads it as a local folder. The pointer stays owned by `quellen_`.
Ortsquelle* LKController::quelle_fuer(const std::string& pfad) const {
    // Archives first: an archive may lie on a server.
    for (OrtArt art : {OrtArt::Archiv, OrtArt::Server})
        for (const auto& q : quellen_)
            if (q->art() == art && q->zustaendig(pfad)) return q.get();
    return nullptr;
}

std::expected<void, lk_vfs::VfsFehler> LKController::laden(int s, std::string pfad, std::optional<std::string> cursor,
                                                          std::size_t zeile) {
    return laden_aus(s, std::move(pfad), std::move(cursor), zeile, std::nullopt);
}

// Until the list is at hand this method changes nothing in the page, so an error leaves the old
// folder showing. Success does not prove that the new folder is shown: a source that reads in the
// background returns early, and the page changes with a later load.
std::expected<void, lk_vfs::VfsFehler> LKController::laden_aus(int s, std::string pfad, std::optional<std::string> cursor,
                                                              std::size_t zeile, std::optional<Vorgelesen> v) {
    Panel& p = seite(s);
    std::vector<lk_vfs::Eintrag> liste;
    OrtArt art = OrtArt::Lokal;
    std::optional<std::pair<std::string, std::string>> archiv;
    bool wurzel = false;
    bool vorbereitet = false;

    const SuchReiter* suche = nullptr;
    if (p.reiter_index < p.reiter.size()) {
        const auto& sr = p.reiter[p.reiter_index].suche;
        // A tab counts as a search only while the path asked for is the search's own folder. Any
        // other path is listed normally, and the search is dropped further down.
        if (sr && lk_vfs::gleicher_pfad(sr->ordner, pfad)) suche = sr.get();
    }
    if (suche) {
        art = OrtArt::Suche;
        for (const auto& t : suche->treffer) {
            // The hit is looked up under the search folder but keeps its relative form as name:
            // "a/b.txt" found in "/x" is read from "/x/a/b.txt" and listed as "a/b.txt". Hits that
            // no longer exist drop out here.
            if (auto e = lk_vfs::eintrag_fuer(::seite::verbinden(suche->ordner, t), t)) liste.push_back(std::move(*e));
        }
    } else if (Ortsquelle* q = quelle_fuer(pfad)) {
        auto r = q->auflisten(s, pfad, cursor, zeile);
        if (!r) return std::unexpected(r.error());
        if (!*r) return {};  // read in the background; its end loads again
        liste = std::move(**r);
        art = q->art();
        wurzel = q->ist_wurzel(pfad);
        if (art == OrtArt::Archiv) archiv = q->archiv_ort(pfad);
    } else if (v && v->pfad == pfad && (v->versteckte || !versteckte_)) {
        // Read in the background for exactly this: filtered and sorted already, unless that changed since
        // (hidden entries it left out and that are wanted now can only come from a listing of its own).
        liste = std::move(v->liste);
        // A list read with hidden entries while they are now unwanted is still usable, but this
        // comes out false, so it is filtered and sorted again below.
        vorbereitet = v->versteckte == versteckte_ && v->sortierung == p.sortierung && v->absteigend == p.absteigend;
    } else {
        auto r = lk_vfs::Lokal::auflisten(pfad);
        if (!r) return std::unexpected(r.error());
        liste = std::move(*r);
    }

    // Search hits show hidden entries too.
    if (!vorbereitet) spalten::sortieren(liste, p.sortierung, p.absteigend, versteckte_ || art == OrtArt::Suche);

    // Compared before `p.pfad` is overwritten. It can be true on a first load too, because
    // `im_hintergrund_laden` sets the path in advance; the test for a missing watch below covers
    // that case.
    const bool gleich = lk_vfs::gleicher_pfad(p.pfad, pfad);
    if (gleich) {
        std::unordered_set<std::string> namen;
        for (const auto& e : liste) namen.insert(e.name);
        // On a reload, marks survive by name, and those whose entry is gone are removed so that no
        // later action meets them.
        std::erase_if(p.markiert, [&](const std::string& n) { return !namen.contains(n); });
    } else {
        p.markiert.clear();
    }
    // Watch, highlight and network flag: a local folder already watched keeps all three; a new local folder
    // gets its watch before the old one goes, and asks its volume whether it lies on the network.
    if (art == OrtArt::Lokal) {
        // A watch that ended (the volume was unmounted) is made anew on what the path shows now.
        if (!gleich || !p.wache || !p.wache->gilt()) {
            p.neue.clear();
            // The new watch is made before the assignment destroys the old one.
            p.wache = beobachten::beobachten(s, pfad, ordner_geaendert);
            const auto info = laufwerke::info(pfad);
            p.netz = info && laufwerke::ist_netz(info->art);
        }
    } else if (art == OrtArt::Server) {
        // A reload of the same server folder keeps the highlight of new entries; there is no watch
        // on a server folder.
        if (!gleich) p.neue.clear();
        p.wache.reset();
        p.netz = true;
    } else {
        p.neue.clear();
        p.wache.reset();
        p.netz = false;
    }

    p.archiv = archiv;
    p.art = art;
    p.server_wurzel = wurzel;
    p.pfad = pfad;
    // Path, kind and entries are all in place before the calls below, which work from the page:
    // the cursor row, for one, is looked up in the new entries.
    p.eintraege = std::move(liste);
    liste_gewechselt(s);
    Reiter& r = p.aktueller_reiter();
    // Compared before the tab takes the new path, so reloading the same folder does not cause a
    // write of the state file.
    if (r.pfad != pfad) zustand_bald_speichern();
    r.pfad = pfad;
    if (art != OrtArt::Suche) r.suche.reset();

    // Name and row are both passed on, so a row is at hand when the name is missing from the new
    // list.
    const auto c = ::seite::cursor_zeile(p, cursor, zeile);
    if (p.ansicht) {
        p.ansicht->zeilen_neu(p.zeilen(), c);
        fuss_setzen(s);
        reiterleiste_setzen(s);
        kopf_setzen(s);
        stern_setzen(s);
        laufwerk_titel(s);
    }
    if (s == aktive_seite_) leiste_setzen(leiste_taste_);
    return {};
}

// Loads with row 0 as the place to fall back to. After success a status of kind 3 is cleared,
// while other kinds stay.
void LKController::laden_oder_melden(int s, std::string pfad, std::optional<std::string> cursor) {
    auto r = laden(s, std::move(pfad), std::move(cursor), 0);
    if (!r) return melden(r.error().anzeige());
    if (statusart_ == 3) status(0, "");
}

void LKController::lesestatus(int s, std::string_view text) {
    status(0, text);
    // Remembers which status this notice was, per page, so that `lesestatus_weg` can tell whether
    // it is still the one on show.
    lese_status_[static_cast<std::size_t>(s & 1)] = status_nummer_;
}

void LKController::lesestatus_weg(int s) {
    // If another text was shown since, the numbers differ and that text stays.
    if (status_nummer_ == lese_status_[static_cast<std::size_t>(s & 1)]) status(0, "");
}

// Starts a read on its own thread and returns at once; the result comes back through
// `lokal_gelesen` on the main thread. `nummer` ties the result to this read, so one that was
// overtaken can be recognised.
void LKController::im_hintergrund_laden(int s, std::string pfad, std::optional<std::string> cursor) {
    Panel& p = seite(s);
    const std::string name = lk_vfs::utf8_reparieren(::seite::letzter_teil(pfad));
    const std::uint64_t nummer = lesen_beginnen(s, name, lk_vfs::utf8_reparieren(pfad), "wird gelesen …");
    // A page that shows nothing yet stands at the folder it reads, so that its tab keeps that folder.
    if (p.liste_nummer == 0) {
        p.pfad = pfad;
        p.aktueller_reiter().pfad = pfad;
        kopf_setzen(s);
    }
    lesestatus(s, fmt::format("{}: wird gelesen … (Esc bricht ab)", name.empty() ? pfad : name));
    const auto& l = *lesen[static_cast<std::size_t>(s & 1)];
    std::weak_ptr<int> lebt = lebt_;
    // The settings travel with the list, so `laden_aus` can check whether it still fits what the
    // page wants by then. `pfad` is moved away here and must not be used below.
    Vorgelesen v{std::move(pfad), versteckte_, p.sortierung, p.absteigend, {}};
    // The thread holds its own shares of the stop flag and the progress counters, which therefore
    // outlive the page's slot when the read is cancelled or replaced.
    std::thread([this, lebt, s, nummer, v = std::move(v), cursor = std::move(cursor), abbruch = l.abbruch,
                 fortschritt = l.fortschritt]() mutable {
        pthread_setname_np(pthread_self(), "lk-ordner-lesen");
        auto liste = ::seite::lokal_lesen(v.pfad, v.versteckte, v.sortierung, v.absteigend, &(*fortschritt)[1],
                                          abbruch.get());
        hauptfaden::posten([this, lebt, s, nummer, v = std::move(v), cursor = std::move(cursor),
                            liste = std::move(liste)]() mutable {
            // Checked before any member is touched, since the controller may be gone by the time
            // the thread ends.
            if (!lebt.lock()) return;
            if (!liste) return lokal_gelesen(s, nummer, std::move(v), std::move(cursor), liste.error());
            v.liste = std::move(*liste);
            lokal_gelesen(s, nummer, std::move(v), std::move(cursor), std::nullopt);
        });
    }).detach();
}

void LKController::lokal_gelesen(int s, std::uint64_t nummer, Vorgelesen v, std::optional<std::string> cursor,
                                 std::optional<lk_vfs::VfsFehler> fehler) {
    const auto& l = lesen[static_cast<std::size_t>(s & 1)];
    // A newer read or a load of its own took the page over meanwhile.
    if (!l || l->nummer != nummer) return kopf_setzen(s);
    // Flag and name are taken out now, because `archiv_lesen_beenden` empties the slot that `l`
    // refers to.
    const bool abgebrochen = l->abbruch->load();
    const std::string name = l->name.empty() ? v.pfad : l->name;
    archiv_lesen_beenden(s, false);
    // Tested before the error: a read stopped by the user is reported as cancelled, whatever the
    // listing returned.
    if (abgebrochen) return status(1, fmt::format("{}: Lesen abgebrochen.", name));
    if (fehler) return melden(fehler->anzeige());
    // Only the reading notice goes: a notice shown meanwhile (the end of the last run, say) stays.
    lesestatus_weg(s);
    // A copy of its own, because `v` is moved in the same call that needs the path.
    std::string pfad = v.pfad;
    if (auto r = laden_aus(s, std::move(pfad), std::move(cursor), 0, std::move(v)); !r) melden(r.error().anzeige());
}

namespace {

// Where the cursor stands: the entry's name, and the row for when that name has vanished. Without
// a view or cursor it is no name and row 0.
struct Stelle {
    std::optional<std::string> name;
    std::size_t zeile = 0;
};

Stelle stelle_von(const Panel& p) {
    Stelle st;
    if (!p.ansicht) return st;
    auto c = p.ansicht->cursor();
    if (!c) return st;
    st.zeile = *c;
    if (const auto* e = p.eintrag(*c)) st.name = e->name;
    return st;
}

}  // namespace

// Three ways: a local folder that no longer exists sends both pages through `alle_neu_laden`; an
// existing local one is read here and matched row by row; servers, archives and searches are
// loaded in full and compared by name afterwards. The local read happens on the calling thread,
// without progress or a way to stop it.
void LKController::neu_einlesen(int s) {
    Panel& p = seite(s);
    if (p.art == OrtArt::Lokal && !ist_ordner_im_vfs(p.pfad)) return alle_neu_laden();
    if (p.art == OrtArt::Lokal && !p.suche()) {
        auto liste = ::seite::lokal_lesen(p.pfad, versteckte_, p.sortierung, p.absteigend, nullptr, nullptr);
        if (!liste) return melden(liste.error().anzeige());
        return liste_abgleichen(s, std::move(*liste));
    }
    // The names are collected first because the load replaces the entries. If the source reads in
    // the background, the entries are still the old ones afterwards and nothing counts as new.
    std::unordered_set<std::string> vorher;
    for (const auto& e : p.eintraege) vorher.insert(e.name);
    const Stelle st = stelle_von(p);
    const int stand = p.ansicht ? p.ansicht->rollstand() : 0;
    auto r = laden(s, p.pfad, st.name, st.zeile);
    if (!r) return melden(r.error().anzeige());
    // A full load rebuilds the rows, so the scroll position is put back by hand.
    if (p.ansicht) p.ansicht->rollstand_setzen(stand);
    std::vector<std::string> neu;
    for (const auto& e : p.eintraege)
        if (!vorher.contains(e.name)) neu.push_back(e.name);
    neue_zeigen(s, neu);
}

// The watch's way in: like `neu_einlesen`, but a plain local folder is listed on a thread. However
// many changes arrive while one listing runs, they set a single flag and lead to one further
// listing, not one each.
void LKController::im_hintergrund_neu_einlesen(int s) {
    Panel& p = seite(s);
    auto& h = nachlesen_[static_cast<std::size_t>(s & 1)];
    // Searches, other sources and pages with a read in progress take the direct way.
    if (p.art != OrtArt::Lokal || p.suche() || lesend(s)) return neu_einlesen(s);
    // One listing at a time; changes meanwhile ask for one more when it is back.
    if (h.laeuft) {
        h.nochmal = true;
        return;
    }
    h.laeuft = true;
    h.nochmal = false;
    std::weak_ptr<int> lebt = lebt_;
    Vorgelesen v{p.pfad, versteckte_, p.sortierung, p.absteigend, {}};
    // `liste_nummer` is noted at the start; if the page gets another list meanwhile, the numbers
    // differ and this listing is thrown away.
    std::thread([this, lebt, s, nummer = p.liste_nummer, v = std::move(v)]() mutable {
        pthread_setname_np(pthread_self(), "lk-nachlesen");
        auto liste = ::seite::lokal_lesen(v.pfad, v.versteckte, v.sortierung, v.absteigend, nullptr, nullptr);
        hauptfaden::posten([this, lebt, s, nummer, v = std::move(v), liste = std::move(liste)]() mutable {
            if (!lebt.lock()) return;
            auto& h = nachlesen_[static_cast<std::size_t>(s & 1)];
            // Cleared before anything else, since the repeat call below would otherwise find a
            // listing running and merely set the flag again.
            h.laeuft = false;
            Panel& p = seite(s);
            // The page moved on, was loaded anew or sorts otherwise now: this listing is stale.
            const bool gilt = p.liste_nummer == nummer && p.pfad == v.pfad && p.art == OrtArt::Lokal && !p.suche() &&
                              !lesend(s) && v.versteckte == versteckte_ && v.sortierung == p.sortierung &&
                              v.absteigend == p.absteigend;
            if (gilt) {
                if (liste) liste_abgleichen(s, std::move(*liste));
                else neu_einlesen(s);  // gone or unreadable: the page's own handling
            }
            // A stale listing is repeated even if no change was reported meanwhile, because the
            // change that started it has not been shown yet. The page is tested again, as the
            // calls above may have altered it.
            if (h.nochmal || !gilt) {
                h.nochmal = false;
                if (p.art == OrtArt::Lokal && !p.suche()) im_hintergrund_neu_einlesen(s);
            }
        });
    }).detach();
}

// Expects a list filtered and sorted by the page's present settings; `neu_einlesen` reads it that
// way and the background path checks it. The list is consumed. Cursor, marks and scroll position
// survive either way: untouched in the row-by-row part, restored around a full load in the other.
void LKController::liste_abgleichen(int s, std::vector<lk_vfs::Eintrag> liste) {
    Panel& p = seite(s);
    auto abgleich = ::seite::abgleichen(p.eintraege, liste);
    std::vector<std::string> neu;
    if (!abgleich || !p.ansicht) {
        // Another order: the table is built anew around the cursor's entry.
        std::unordered_set<std::string> vorher;
        for (const auto& e : p.eintraege) vorher.insert(e.name);
        for (const auto& e : liste)
            if (!vorher.contains(e.name)) neu.push_back(e.name);
        const Stelle st = stelle_von(p);
        const int stand = p.ansicht ? p.ansicht->rollstand() : 0;
        // The list is labelled with the present settings, which lets `laden_aus` take it without
        // sorting again or reading the disk. Names have to be gathered before this move.
        Vorgelesen v{p.pfad, versteckte_, p.sortierung, p.absteigend, std::move(liste)};
        std::string pfad = p.pfad;
        if (auto r = laden_aus(s, std::move(pfad), st.name, st.zeile, std::move(v)); !r) return melden(r.error().anzeige());
        if (p.ansicht) p.ansicht->rollstand_setzen(stand);
        return neue_zeigen(s, neu);
    }
    // Row by row: the table keeps its cursor, marks and scroll position, and only the rows that changed are
    // told to the view (and to the accessibility bridge behind it).
    const std::size_t versatz = p.hoch_zeile() ? 1 : 0;
    // Each range applies to the entries as the ranges before it left them, so their order matters.
    // If old entries 1 and 4 go, 4 has to go first; after removing 1, index 4 would mean the old
    // entry 5.
    for (const auto& [von, bis] : abgleich->weg) {
        for (std::size_t i = von; i < bis; ++i) {
            // Marks and highlight are kept by name, so they are cleaned while the entry can still
            // be read.
            p.markiert.erase(p.eintraege[i].name);
            p.neue.erase(p.eintraege[i].name);
        }
        // The erasing is handed to the view as a function, so that the row notice and the change
        // of the data stay in step. View rows are shifted by `versatz`: entries 2 to 4 are rows 3
        // to 5 when there is a row for going up.
        p.ansicht->zeilen_weg(versatz + von, versatz + bis, [&p, von, bis] {
            p.eintraege.erase(p.eintraege.begin() + static_cast<std::ptrdiff_t>(von), p.eintraege.begin() + static_cast<std::ptrdiff_t>(bis));
        });
    }
    // These ranges count in the new list and fit once the removals are done, taken from front to
    // back. From A C E to A B C D E: B goes in at 1, giving A B C E, then D at 3.
    for (const auto& [von, bis] : abgleich->dazu) {
        // The name is copied before the entry is moved out of `liste` below.
        for (std::size_t i = von; i < bis; ++i) neu.push_back(liste[i].name);
        p.ansicht->zeilen_dazu(versatz + von, versatz + bis, [&p, &liste, von, bis] {
            p.eintraege.insert(p.eintraege.begin() + static_cast<std::ptrdiff_t>(von),
                               std::make_move_iterator(liste.begin() + static_cast<std::ptrdiff_t>(von)),
                               std::make_move_iterator(liste.begin() + static_cast<std::ptrdiff_t>(bis)));
        });
    }
    // With removals and insertions done, index i means the same entry in both lists. Values held
    // for its name are dropped, or the old ones would go on being shown; this needs the name, so
    // it comes before the move.
    for (std::size_t i : abgleich->geaendert) {
        std::erase_if(p.werte, [&](const auto& w) { return w.first.first == liste[i].name; });
        p.eintraege[i] = std::move(liste[i]);
    }
    // One span from the first to the last changed row is announced, including unchanged rows
    // between. Changes at 2 and 7 with an offset of 1 give rows 3 up to, but not including, 9.
    if (!abgleich->geaendert.empty())
        p.ansicht->zeilen_erneuert(versatz + abgleich->geaendert.front(), versatz + abgleich->geaendert.back() + 1);
    // A watch that ended (its volume was unmounted) is made anew on what the folder shows now.
    if (!p.wache || !p.wache->gilt()) p.wache = beobachten::beobachten(s, p.pfad, ordner_geaendert);
    fuss_setzen(s);
    neue_zeigen(s, neu);
}

// Adds to the names already highlighted and starts a timer that ends the highlight after two
// seconds. With no new names it just has the rows redrawn, and a highlight still running keeps its
// own timer.
void LKController::neue_zeigen(int s, const std::vector<std::string>& neu) {
    Panel& p = seite(s);
    if (!neu.empty()) {
        for (const auto& n : neu) p.neue.insert(n);
        // The new number makes earlier timers ineffective, so a second batch after one second
        // keeps both batches lit until its own two seconds are over.
        ++p.hervorhebung;
    }
    if (p.ansicht) p.ansicht->zeilen_geaendert();
    if (neu.empty()) return;
    std::string liste;
    // At most three names are spelled out; the count in the message covers them all, so five new
    // entries give "5 neu (a, b, c, …)".
    for (std::size_t i = 0; i < std::min<std::size_t>(3, neu.size()); ++i)
        liste += (i ? ", " : "") + lk_vfs::utf8_reparieren(neu[i]);
    if (neu.size() > 3) liste += ", …";
    status(1, fmt::format("{}: {} neu ({})", s == 0 ? "Links" : "Rechts", neu.size(), liste));
    const std::uint64_t nummer = p.hervorhebung;
    zeitgeber_->einmal(std::chrono::seconds(2), [this, s, nummer] { hervorhebung_beenden(s, nummer); });
}

void LKController::hervorhebung_beenden(int s, std::uint64_t nummer) {
    Panel& p = seite(s);
    // A newer batch has its own timer, which will clear the names of this one as well.
    if (p.hervorhebung != nummer) return;
    p.neue.clear();
    if (p.ansicht) p.ansicht->zeilen_geaendert();
}

void LKController::alle_neu_laden() {
    for (int s = 0; s < 2; ++s) {
        Panel& p = seite(s);
        const Stelle st = stelle_von(p);
        std::string pfad = p.pfad;
        if (p.art == OrtArt::Lokal || p.art == OrtArt::Suche) {
            // Climbs to the nearest folder that still exists: if the volume at "/Volumes/X" is
            // gone, "/Volumes/X/a" ends at "/Volumes". Without a parent the climb stops and the
            // load reports the error. A search whose folder is gone ends, as the path no longer
            // matches it.
            while (!ist_ordner_im_vfs(pfad)) {
                auto e = ::seite::eltern(pfad);
                if (!e) break;
                pfad = *e;
            }
        }
        if (auto r = laden(s, pfad, st.name, st.zeile); !r) melden(r.error().anzeige());
    }
}

// From a search, up means back to its folder; elsewhere it means the parent, with the cursor on
// the folder just left.
void LKController::hoch(int s) {
    Panel& p = seite(s);
    if (const SuchReiter* sr = p.suche()) {
        // Copied first, since the reset may destroy the object `sr` points to. Without the reset,
        // loading this folder would show the hits again.
        std::string ordner = sr->ordner;
        p.aktueller_reiter().suche.reset();
        return laden_oder_melden(s, ordner, std::nullopt);
    }
    auto e = ::seite::eltern(p.pfad);
    // A server's root can have a parent in the path text, yet there is nothing to show above it,
    // so it beeps as well.
    if (!e || p.server_wurzel) return piepen_();
    laden_oder_melden(s, *e, ::seite::letzter_teil(p.pfad));
}

void LKController::oeffnen(int s, std::size_t zeile) {
    Panel& p = seite(s);
    const lk_vfs::Eintrag* e = p.eintrag(zeile);
    // The ".." row, and a first row without an entry, go up (which beeps where there is no way up); any other
    // row without an entry beeps.
    if (!e && zeile == 0) return hoch(s);
    if (!e) return piepen_();
    if (e->ist_ordner()) return laden_oder_melden(s, ::seite::verbinden(p.pfad, e->name), std::nullopt);
    // Neither folder nor file (a pipe, a socket, a device): nothing opens it, whatever its name says.
    if (e->art != lk_vfs::EintragArt::Datei) return piepen_();
    // True means the entry was dealt with as an archive. This comes before the local branch, which
    // would otherwise give the archive to the system's program.
    if (archivseite::betreten(*this, s, *e)) return;
    // A file on this computer opens with the system's program for its kind, unless that would start it (as
    // F4 decides); files on servers and inside archives go to the viewer.
    if (p.art == OrtArt::Lokal && !p.archiv) {
        const std::string pfad = ::seite::verbinden(p.pfad, e->name);
        if (programm_datei(pfad)) {
            piepen_();
            return melden(fmt::format("„{}“ ist ein Programm; Return startet es nicht.", lk_vfs::utf8_reparieren(e->name)));
        }
        return oeffnen_mit_(pfad);
    }
    befehl_ausfuehren(Befehl::ansicht);
}

void LKController::vorschau_aktualisieren() { ansicht::vorschau_aktualisieren(*this); }

// Passes a key to the active page's table. True says that it was delivered, not that the table
// made use of it; other events, and a missing table, give false.
bool LKController::ql_taste(QKeyEvent* e) {
    if (!e || (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)) return false;
    SeitenWidget* w = ui_ ? ui_->seiten[static_cast<std::size_t>(aktive_seite_)] : nullptr;
    if (!w || !w->tabelle()) return false;
    // A fresh event with the same contents, so the table's accepting or ignoring it leaves the
    // original alone. It may live on the stack because `sendEvent` returns after delivery.
    QKeyEvent taste(e->type(), e->key(), e->modifiers(), e->nativeScanCode(), e->nativeVirtualKey(), e->nativeModifiers(),
                    e->text(), e->isAutoRepeat(), static_cast<quint16>(e->count()));
    QApplication::sendEvent(w->tabelle(), &taste);
    return true;
}

void LKController::aktivieren(int s) {
    // Compared before the assignment, so activating the page that is already active causes no
    // write.
    if (aktive_seite_ != (s & 1)) zustand_bald_speichern();
    aktive_seite_ = s & 1;
    Panel& p = seite(aktive_seite_);
    // A page with rows but no cursor gets one on its first row, so that keys have something to act
    // on.
    if (p.ansicht && p.zeilen() > 0 && !p.ansicht->cursor()) p.ansicht->zeilen_neu(p.zeilen(), 0);
    // Both pages are redrawn, as the one losing the focus changes its look too.
    for (int i = 0; i < 2; ++i) {
        kopf_setzen(i);
        reiterleiste_setzen(i);
        if (seite(i).ansicht) seite(i).ansicht->rahmen_setzen(i == aktive_seite_);
    }
    leiste_setzen(leiste_taste_);
}

// Ends folder reads too, despite its name. The flag tells the worker to stop and is set before the
// slot is emptied; the empty slot makes `lokal_gelesen` discard a result that still arrives. With
// `abbrechen` false the read is already over and just the slot is freed.
void LKController::archiv_lesen_beenden(int s, bool abbrechen) {
    auto& slot = lesen[static_cast<std::size_t>(s & 1)];
    if (slot && abbrechen) slot->abbruch->store(true);
    slot.reset();
    kopf_setzen(s);
}

void LKController::kopf_setzen(int s) {
    if (s < 0 || s > 1) return;
    Panel& p = seite(s);
    if (!p.ansicht) return;
    const bool aktiv = s == aktive_seite_;
    // A running read comes before everything else, so the heading tells what is being fetched
    // while the old list still shows.
    if (const auto& l = lesen[static_cast<std::size_t>(s)]; l && !l->kopf.empty())
        return p.ansicht->kopf_setzen(l->kopf, l->art, aktiv);
    // If the server path can't be split, the page falls through to the general heading below.
    if (p.art == OrtArt::Server && !p.archiv) {
        if (auto ort = entfernt::zerlegen(p.pfad)) {
            p.ansicht->kopf_symbol("network", "Server", entfernt::beschreibung(ort->name));
            return p.ansicht->kopf_setzen(fmt::format("{}: {}", ort->name, ort->pfad),
                                          entfernt::verbunden(ort->name) ? "SFTP" : "SFTP · getrennt", aktiv);
        }
    }
    // Inside a configured, mounted SMB share: its location form, not the mount's folder.
    if (p.art != OrtArt::Server && !p.archiv) {
        if (auto a = smb::anzeige(p.pfad)) {
            std::string tipp;
            if (auto v = smb::verbindung(a->name))
                tipp = fmt::format("SMB · {}/{}", qtext::getrimmt(v->host), qtext::getrimmt(v->freigabe.value_or("")));
            p.ansicht->kopf_symbol("server.rack", "SMB", tipp);
            return p.ansicht->kopf_setzen(lk_vfs::utf8_reparieren(smb::pfad(a->name, a->innen)),
                                          fmt::format("SMB, eingebunden unter {}", lk_vfs::utf8_reparieren(a->einhaengepunkt)), aktiv);
        }
    }
    std::vector<std::string> marken;
    // The volume described is the archive's for an archive page, else the page's.
    const std::string ort = p.archiv ? p.archiv->first : p.pfad;
    const auto fern = entfernt::zerlegen(ort);
    if (fern) {
        p.ansicht->kopf_symbol("network", "Server", entfernt::beschreibung(fern->name));
    } else {
        const auto info = laufwerke::info(ort);
        // A volume without information gives an empty symbol and description and adds no tags.
        p.ansicht->kopf_symbol(info ? std::string(symbole::laufwerk_symbol(info)) : std::string(), "",
                               info ? laufwerke::beschreibung(*info) : std::string());
        if (info && laufwerke::ist_netz(info->art)) marken.push_back(laufwerke::kurzname(info->dateisystem));
        if (info && info->nur_lesen) marken.push_back("schreibgeschützt");
    }
    // Search and archive notes are put in front of the volume's tags: an archive on a local
    // read-only volume shows "Archiv · nur lesen, schreibgeschützt".
    if (const SuchReiter* sr = p.suche()) marken.insert(marken.begin(), fmt::format("{} · {} Treffer · ⌫ zurück zum Ordner", sr->titel, p.eintraege.size()));
    if (p.archiv) marken.insert(marken.begin(), fern ? "SFTP · Archiv · nur lesen" : "Archiv · nur lesen");
    std::string status;
    for (const auto& m : marken) status += (status.empty() ? "" : ", ") + m;
    p.ansicht->kopf_setzen(lk_vfs::utf8_reparieren(p.pfad), status, aktiv);
}

void LKController::fuss_setzen(int s) {
    Panel& p = seite(s);
    // The size format is read anew on each call, so a changed setting shows the next time the
    // footer is set.
    if (p.ansicht) p.ansicht->fuss_setzen(::seite::fuss_text(p, anzeige::GROESSE_ART.load()));
}
