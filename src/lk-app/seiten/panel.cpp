/*
 * Computes what a page shows without touching widgets: path pieces, the difference between two
 * listings, footer and cell texts, and the mapping from table rows to entries. A ".." row shifts
 * rows against entries by one, and hoch_zeile is the single place that decides whether it exists.
 * Marks and looked-up values are keyed by entry name rather than by index, so they still fit after
 * the entries are sorted anew.
 */
#include "lk-app/seiten/panel.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "lk-app/seiten/anzeige.h"
#include "lk-app/plattform/texte.h"

namespace seite {

// Rebuilds the path from all parts but the last: "/a/b/c" gives "/a/b". For "/a" the loop adds
// nothing and the empty result becomes "/".
std::optional<std::string> eltern(const std::string& pfad) {
    auto t = lk_vfs::pfad_teile(pfad);
    if (t.empty()) return std::nullopt;
    std::string e;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        e += '/';
        e += t[i];
    }
    return e.empty() ? std::string("/") : e;
}

std::string verbinden(const std::string& ordner, const std::string& name) {
    // An empty folder yields the bare name; adding a slash here would turn a relative name into an
    // absolute path.
    if (ordner.empty()) return name;
    if (ordner.back() == '/') return ordner + name;
    return ordner + "/" + name;
}

std::string letzter_teil(const std::string& pfad) {
    auto t = lk_vfs::pfad_teile(pfad);
    return t.empty() ? std::string() : std::string(t.back());
}

namespace {

// Leaves out the name, because abgleichen has already paired the two entries by it.
bool gleich(const lk_vfs::Eintrag& a, const lk_vfs::Eintrag& b) {
    return a.art == b.art && a.ist_link == b.ist_link && a.versteckt == b.versteckt && a.einhaengepunkt == b.einhaengepunkt &&
           a.groesse == b.groesse && a.geaendert == b.geaendert && a.erstellt == b.erstellt && a.geoeffnet == b.geoeffnet &&
           a.status_geaendert == b.status_geaendert && a.modus == b.modus && a.besitzer == b.besitzer &&
           a.gruppe == b.gruppe && a.flags == b.flags && a.hardlinks == b.hardlinks && a.inode == b.inode &&
           a.belegt == b.belegt && a.gepackt == b.gepackt && a.linkziel == b.linkziel;
}

}  // namespace

// Example: [a, b, c, d] becoming [a, d, e]. From the back, d stays, c opens the run [2, 3), b
// widens it to [1, 3), a stays. The second loop then finds e as the run [2, 3) of the new list.
std::optional<Abgleich> abgleichen(const std::vector<lk_vfs::Eintrag>& alt, const std::vector<lk_vfs::Eintrag>& neu) {
    // The keys are views into the names in `neu`, so nothing is copied. For a duplicate name
    // emplace keeps the first index, and the later ones count as newly come.
    std::unordered_map<std::string_view, std::size_t> im_neuen;
    im_neuen.reserve(neu.size());
    for (std::size_t i = 0; i < neu.size(); ++i) im_neuen.emplace(neu[i].name, i);
    Abgleich a;
    std::vector<bool> geblieben(neu.size(), false);
    std::optional<std::size_t> danach;
    // From the back, so that the runs that leave come last one first.
    for (std::size_t i = alt.size(); i-- > 0;) {
        const auto it = im_neuen.find(alt[i].name);
        if (it == im_neuen.end()) {
            if (!a.weg.empty() && a.weg.back().first == i + 1) a.weg.back().first = i;
            else a.weg.emplace_back(i, i + 1);
            continue;
        }
        // The entries that stay keep their order, or the rows cannot simply be taken out and put in.
        if (danach && it->second >= *danach) return std::nullopt;
        danach = it->second;
        geblieben[it->second] = true;
        if (!gleich(alt[i], neu[it->second])) a.geaendert.push_back(it->second);
    }
    // Collected from the back, so turned round to ascending order.
    std::reverse(a.geaendert.begin(), a.geaendert.end());
    for (std::size_t i = 0; i < neu.size(); ++i) {
        if (geblieben[i]) continue;
        if (!a.dazu.empty() && a.dazu.back().second == i) a.dazu.back().second = i + 1;
        else a.dazu.emplace_back(i, i + 1);
    }
    return a;
}

std::string fuss_text(const Panel& p, std::uint8_t art) {
    std::uint64_t dateien = 0, ordner = 0, summe = 0, m_dateien = 0, m_ordner = 0, m_summe = 0;
    // The marked form depends on the set being non-empty, even if none of its names is in the
    // listing; the marked counts are then 0.
    const bool marken = !p.markiert.empty();
    for (const auto& e : p.eintraege) {
        const bool mark = marken && p.markiert.contains(e.name);
        if (e.ist_ordner()) {
            ++ordner;
            if (mark) ++m_ordner;
        } else {
            ++dateien;
            // Only files add to the sum; folders are just counted.
            summe += e.groesse;
            if (mark) {
                ++m_dateien;
                m_summe += e.groesse;
            }
        }
    }
    // The word follows the total, not the marked count, as it stands behind the total in both
    // forms.
    const std::string_view datei_wort = texte::zaehlwort(dateien, "Datei", "Dateien");
    if (!marken) return fmt::format("{} {} ({}), {} Ordner", dateien, datei_wort, anzeige::menge_als(summe, art), ordner);
    return fmt::format("Markiert: {} von {} {} ({} von {}), {} von {} {}", m_dateien, dateien, datei_wort,
                       anzeige::menge_als(m_summe, art), anzeige::menge_als(summe, art), m_ordner, ordner,
                       texte::zaehlwort(ordner, "Ordner", "Ordnern"));
}

std::expected<std::vector<lk_vfs::Eintrag>, lk_vfs::VfsFehler>
lokal_lesen(const std::string& pfad, bool versteckte, Spalte s, bool absteigend, std::atomic<std::uint64_t>* zaehler,
            const std::atomic<bool>* abbruch) {
    auto liste = lk_vfs::Lokal::auflisten(pfad, zaehler, abbruch);
    // Only a successful listing is sorted; an error passes through unchanged.
    if (liste) spalten::sortieren(*liste, s, absteigend, versteckte);
    return liste;
}

std::optional<std::size_t> cursor_zeile(const Panel& p, const std::optional<std::string>& name, std::size_t zeile) {
    const std::size_t zeilen = p.zeilen();
    // Also keeps `zeilen - 1` below from wrapping around on an empty table.
    if (zeilen == 0) return std::nullopt;
    if (name) {
        for (std::size_t i = 0; i < p.eintraege.size(); ++i)
            if (p.eintraege[i].name == *name) return i + (p.hoch_zeile() ? 1 : 0);
    }
    // Reached without a name or when the name is gone: asked row 9 in a table of 6 rows becomes
    // row 5.
    return std::min(zeile, zeilen - 1);
}

std::string zellen_text(const Panel& p, Spalte s, const lk_vfs::Eintrag* e, bool endung_gezeigt) {
    if (!e) {
        if (s == Spalte::name) return "..";
        if (s == Spalte::groesse) return "<UP>";
        return {};
    }
    // Must come before the general value, or a link would show a size.
    if (s == Spalte::groesse && e->ist_link) return "<LNK>";
    if (auto w = spalten::wert(s, *e, endung_gezeigt)) return *w;
    // Per-file values: looked up once per listing, off the main thread.
    auto it = p.werte.find({e->name, s});
    // A missing key and a key without text both show as empty; the second means that the lookup is
    // still running.
    return it != p.werte.end() && it->second ? *it->second : std::string();
}

bool wert_fehlt(const Panel& p, Spalte s, const lk_vfs::Eintrag* e) {
    // Tests for the key, not for a text: a running lookup has its key already, so it is not
    // reported as missing again.
    return e && spalten::je_datei(s) && !p.werte.contains({e->name, s});
}

}  // namespace seite

bool Panel::hoch_zeile() const { return seite::eltern(pfad).has_value() && !server_wurzel; }

// With a ".." row, row 0 is nothing and row 1 is entry 0. The pointer leads into `eintraege` and
// is valid only until that vector changes.
const lk_vfs::Eintrag* Panel::eintrag(std::size_t zeile) const {
    if (hoch_zeile()) {
        if (zeile == 0) return nullptr;
        --zeile;
    }
    return zeile < eintraege.size() ? &eintraege[zeile] : nullptr;
}

const SuchReiter* Panel::suche() const {
    if (reiter_index >= reiter.size()) return nullptr;
    const auto& s = reiter[reiter_index].suche;
    // A tab can still hold hits after the page has gone to another folder, so they count only
    // while the folders match.
    if (!s || !lk_vfs::gleicher_pfad(s->ordner, pfad)) return nullptr;
    return s.get();
}

// Repairs the state instead of failing: an empty list gets a tab for the current path, an index
// past the end moves to the last tab. Adding or removing tabs can invalidate the reference.
Reiter& Panel::aktueller_reiter() {
    if (reiter.empty()) reiter.push_back(Reiter{pfad});
    if (reiter_index >= reiter.size()) reiter_index = reiter.size() - 1;
    return reiter[reiter_index];
}

std::vector<const lk_vfs::Eintrag*> Panel::auswahl() const {
    std::vector<const lk_vfs::Eintrag*> aus;
    if (!markiert.empty()) {
        for (const auto& e : eintraege)
            if (markiert.contains(e.name)) aus.push_back(&e);
        // Marks that match no entry fall through to the cursor. Matches come in listing order, not
        // in the order of marking.
        if (!aus.empty()) return aus;
    }
    if (ansicht) {
        if (auto c = ansicht->cursor())
            if (const auto* e = eintrag(*c)) aus.push_back(e);
    }
    return aus;
}
