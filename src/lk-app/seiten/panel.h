#pragma once
// One page of the main window: its place, its sorted entries, marks, tabs and the thin view interface through
// which the controller shows it. No Qt here, so the page logic can be tested without widgets.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lk-app/orte/beobachten.h"
#include "lk-app/seiten/reiter.h"
#include "lk-app/seiten/spalten.h"
#include "lk-vfs/lib.h"

// The hits of a search shown as a tab: paths relative to `ordner`, in the search's order.
struct SuchReiter {
    std::string ordner;
    std::vector<std::string> treffer;
    std::string titel;
};

// One tab: its folder, the entry that had the cursor when it was left, and its search hits.
using Reiter = reiter::Reiter;

// Where a page's listing came from.
enum class OrtArt : std::uint8_t { Lokal, Archiv, Server, Suche };

// What the controller needs of a page's widgets. The Qt page implements it; tests use a small fake.
class SeitenAnsicht {
public:
    virtual ~SeitenAnsicht() = default;
    // The rows changed (count, cursor row or none): reload the table.
    virtual void zeilen_neu(std::size_t anzahl, std::optional<std::size_t> cursor) = 0;
    virtual std::optional<std::size_t> cursor() const = 0;
    virtual void kopf_setzen(const std::string& text, const std::string& status, bool aktiv) = 0;
    // The header's symbol (a symbol name, none: empty), its spoken description and the header's tooltip.
    virtual void kopf_symbol(const std::string& symbol, const std::string& beschreibung, const std::string& tipp) {
        (void)symbol, (void)beschreibung, (void)tipp;
    }
    virtual void fuss_setzen(const std::string& text) = 0;
    virtual void laufwerk_setzen(const std::string& titel) = 0;
    // The favourites star: filled and yellow when the page's folder is a favourite.
    virtual void stern_setzen(bool favorit) { (void)favorit; }
    // Tab titles, the current tab and whether this page is the active one.
    virtual void reiter_setzen(const std::vector<std::string>& titel, std::size_t aktiv, bool seite_aktiv) = 0;
    virtual void rahmen_setzen(bool aktiv) = 0;
    virtual void neu_faerben() = 0;
    virtual void fokus() = 0;
    // Marks changed: redraw the rows, the cursor stays.
    virtual void zeilen_geaendert() { neu_faerben(); }
    // Rows [von, bis) leave or come while the table stays (cursor, marks and scroll position keep to their
    // entries); `aendern` changes the page's entries to match, in between. Rows [von, bis) show new values.
    virtual void zeilen_weg(std::size_t von, std::size_t bis, const std::function<void()>& aendern) {
        (void)von, (void)bis;
        aendern();
    }
    virtual void zeilen_dazu(std::size_t von, std::size_t bis, const std::function<void()>& aendern) {
        (void)von, (void)bis;
        aendern();
    }
    virtual void zeilen_erneuert(std::size_t von, std::size_t bis) { (void)von, (void)bis; }
    // Moves the cursor to a row and scrolls it into view.
    virtual void cursor_setzen(std::size_t zeile) { zeilen_neu(0, zeile); }
    // Rows a page key moves: one page less one row, at least one.
    virtual int seiten_schritt() const { return 1; }
    // The scroll position, kept across a re-read of the same folder.
    virtual int rollstand() const { return 0; }
    virtual void rollstand_setzen(int stand) { (void)stand; }
};

class Panel {
public:
    explicit Panel(int seite) : seite(seite) {}

    int seite;
    std::string pfad = "/";
    std::vector<lk_vfs::Eintrag> eintraege;
    OrtArt art = OrtArt::Lokal;
    // Archive file and the folder shown inside it, while the page shows an archive.
    std::optional<std::pair<std::string, std::string>> archiv;
    // Set by the source that listed a server path: its root has no ".." row.
    bool server_wurzel = false;
    std::unordered_set<std::string> markiert;
    std::unordered_set<std::string> neue;
    std::uint64_t hervorhebung = 0;
    // Per-file column values of this listing: the text once looked up, none while the lookup runs.
    std::map<std::pair<std::string, Spalte>, std::optional<std::string>> werte;
    // Counts the page's listings; a value looked up for an earlier one is dropped.
    std::uint64_t liste_nummer = 0;
    bool netz = false;
    // The watch of a local page's folder; none for servers, archives, search hits and unwatchable folders.
    std::optional<beobachten::Wache> wache;
    std::vector<Reiter> reiter{Reiter{"/"}};
    std::size_t reiter_index = 0;
    Spalte sortierung = Spalte::name;
    bool absteigend = false;
    SeitenAnsicht* ansicht = nullptr;

    // A ".." row is shown when the path has a parent and is not a server root.
    bool hoch_zeile() const;
    std::size_t zeilen() const { return eintraege.size() + (hoch_zeile() ? 1 : 0); }
    // The entry of a table row; nothing for the ".." row or beyond the list.
    const lk_vfs::Eintrag* eintrag(std::size_t zeile) const;
    // The search payload of the current tab when it shows hits for exactly this path.
    const SuchReiter* suche() const;
    Reiter& aktueller_reiter();
    // The marked entries, else the one under the cursor; empty when neither.
    std::vector<const lk_vfs::Eintrag*> auswahl() const;
};

namespace seite {

// The parent folder, or nothing at "/".
std::optional<std::string> eltern(const std::string& pfad);
std::string verbinden(const std::string& ordner, const std::string& name);
std::string letzter_teil(const std::string& pfad);

// How a page's rows go from one listing of its folder to the next without a reset: the runs of entries that
// left (indices of the old list, the last run first), the runs that came (indices of the new list, the first
// run first) and the entries that stayed but changed (indices of the new list, ascending). Nothing when the
// entries that stayed are in another order now. Removing the `weg` runs and then inserting the `dazu` runs
// turns the old list into the new one.
struct Abgleich {
    std::vector<std::pair<std::size_t, std::size_t>> weg;
    std::vector<std::pair<std::size_t, std::size_t>> dazu;
    std::vector<std::size_t> geaendert;
    bool operator==(const Abgleich&) const = default;
};
std::optional<Abgleich> abgleichen(const std::vector<lk_vfs::Eintrag>& alt, const std::vector<lk_vfs::Eintrag>& neu);

// Footer texts: "{} Dateien ({}), {} Ordner" or the marked form.
std::string fuss_text(const Panel& p, std::uint8_t groesse_art);

// The text of one cell; no entry stands for the ".." row. Per-file values come from the page's cache (empty
// until they were looked up).
std::string zellen_text(const Panel& p, Spalte s, const lk_vfs::Eintrag* e, bool endung_gezeigt);
// Whether the cell shows a per-file value that is neither known nor being looked up.
bool wert_fehlt(const Panel& p, Spalte s, const lk_vfs::Eintrag* e);

// A local folder as a page shows it: listed, hidden entries dropped unless they are shown, sorted by the
// page's column and direction. Any thread. `zaehler` counts the entries read so far; `abbruch` ends the
// listing early (the result is then an error).
std::expected<std::vector<lk_vfs::Eintrag>, lk_vfs::VfsFehler>
lokal_lesen(const std::string& pfad, bool versteckte, Spalte s, bool absteigend,
            std::atomic<std::uint64_t>* zaehler = nullptr, const std::atomic<bool>* abbruch = nullptr);

// The cursor row after a load: by name when it matches (first match), else the asked row clamped.
std::optional<std::size_t> cursor_zeile(const Panel& p, const std::optional<std::string>& name, std::size_t zeile);

}  // namespace seite
