#pragma once
// The search window "Dateien suchen": criteria, the run on its own thread with a 0.2 s display tick, the hit
// list and its actions. One window per process; closing only hides it.
#include <QWidget>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lk-app/suche/suche.h"

class QDate;

namespace suche_fenster {

// What the window hands to the main window; an empty function: the hand-over does nothing.
struct Uebergaben {
    std::function<void(const suche::Fund&)> hingehen;
    std::function<void(const suche::Fund&)> ansehen;
    std::function<void(const std::string& wurzel, const std::vector<std::string>& namen, const std::string& titel,
                       std::size_t in_archiven)>
        als_reiter;
};

// Room for a block of hits. A large block lies in memory of its own in huge pages where the system gives them:
// a million hits are written into fresh memory, and each small page would cost its own fault.
void* blockraum_holen(std::size_t bytes);
void blockraum_freigeben(void* p, std::size_t bytes) noexcept;
template <class T>
struct Blockraum {
    using value_type = T;
    Blockraum() = default;
    template <class U>
    Blockraum(const Blockraum<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(blockraum_holen(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { blockraum_freigeben(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const Blockraum<U>&) const { return true; }
};
// A block of hits as the search thread filled it. A hit of which the walk knows only its folder and name (a name
// search) is a row of three numbers: its folder, kept once in `ordner`, and its name, whose bytes lie in `namen`;
// a million of them take a few dozen bytes each instead of a path and a record of their own. Any other hit is
// kept whole in `ganz`.
struct Block {
    struct Zeile {
        std::uint32_t wo;             // its folder in `ordner`, or the hit in `ganz`
        std::uint32_t name_ab;        // its name in `namen`
        std::uint32_t name_laenge : 30;
        std::uint32_t ganz : 1;
        std::uint32_t ist_ordner : 1;
    };
    std::vector<Zeile, Blockraum<Zeile>> zeilen;
    std::vector<char, Blockraum<char>> namen;
    std::vector<std::string> ordner;  // each ending in '/'
    std::vector<suche::Fund> ganz;

    std::size_t size() const { return zeilen.size(); }
    bool empty() const { return zeilen.empty(); }
    void anhaengen(suche::Fund&& f);
    void anhaengen(const std::string& ordner, std::string_view name, bool ist_ordner);
    // The raw name of a row that is not kept whole.
    std::string_view name(std::size_t i) const { return {namen.data() + zeilen[i].name_ab, zeilen[i].name_laenge}; }
    suche::Fund fund(std::size_t i) const;
    // The hit of row `i`, kept whole from now on (its size and time may be read into it); the reference holds
    // until the next call.
    suche::Fund& ganz_machen(std::size_t i);
};

// The rows of the hit list in the order the walk found them, kept in the blocks the search thread filled: a
// block, once handed over, never moves, so taking in a million hits moves none of them again.
class Zeilen {
public:
    std::size_t size() const { return anzahl_; }
    bool empty() const { return anzahl_ == 0; }
    suche::Fund operator[](std::size_t i) const {
        const auto [b, k] = platz(i);
        return bloecke_[b].fund(k);
    }
    // The hit of row `i` to read its size and time into; the reference holds until the next call.
    suche::Fund& feld(std::size_t i) {
        const auto [b, k] = platz(i);
        return bloecke_[b].ganz_machen(k);
    }
    // Where the row lies in memory (it stays there while the list holds it).
    const void* ort(std::size_t i) const {
        const auto [b, k] = platz(i);
        return &bloecke_[b].zeilen[k];
    }
    suche::Fund front() const { return (*this)[0]; }
    suche::Fund back() const { return (*this)[anzahl_ - 1]; }
    void anhaengen(Block&& block);
    // Gives the blocks away (to be freed elsewhere) and is empty then.
    std::vector<Block> abgeben();

    // Hands out copies of the hits.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = suche::Fund;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = suche::Fund;
        const_iterator() = default;
        const_iterator(const Zeilen* z, std::size_t block, std::size_t i) : z_(z), block_(block), i_(i) {}
        reference operator*() const { return z_->bloecke_[block_].fund(i_); }
        const_iterator& operator++() {
            if (++i_ == z_->bloecke_[block_].size()) ++block_, i_ = 0;
            return *this;
        }
        const_iterator operator++(int) {
            auto a = *this;
            ++*this;
            return a;
        }
        bool operator==(const const_iterator& o) const { return block_ == o.block_ && i_ == o.i_; }
        // The rows between two places.
        difference_type operator-(const const_iterator& o) const {
            return static_cast<difference_type>(z_->erste(block_) + i_) - static_cast<difference_type>(z_->erste(o.block_) + o.i_);
        }

    private:
        const Zeilen* z_ = nullptr;
        std::size_t block_ = 0, i_ = 0;
    };
    const_iterator begin() const { return {this, 0, 0}; }
    const_iterator end() const { return {this, bloecke_.size(), 0}; }

private:
    std::size_t erste(std::size_t block) const { return block < anfang_.size() ? anfang_[block] : anzahl_; }
    // The block of row `i` and its place there.
    std::pair<std::size_t, std::size_t> platz(std::size_t i) const;
    std::vector<Block> bloecke_;  // none empty
    std::vector<std::size_t> anfang_;               // the first row of each block
    std::size_t anzahl_ = 0;
    mutable std::size_t zuletzt_ = 0;  // the block of the row asked for last: the list asks for rows near each other
};

class LKSucheFenster : public QWidget {
public:
    explicit LKSucheFenster(Uebergaben u);
    ~LKSucheFenster() override;

    // Fills "Suchen in" with the folders and brings the window to the front, focus in the pattern field.
    void zeigen(const std::vector<std::string>& ordner);
    void anordnen();
    // Shares the list's visible width among the shown columns.
    void spalten_einpassen();
    void wachsen(int delta);
    void merken();
    void knoepfe_setzen();

    // The run.
    void suchen_knopf();
    std::expected<suche::Kriterien, std::string> kriterien() const;
    void starten(suche::Kriterien k, suche::Vorbereitet v);
    // One beat: the run's new hits (its end once the walk has returned), and a step of the rows not shown yet.
    void takt();
    void anhalten();
    void abbrechen();
    void status(const std::string& text, bool fehler);
    void waehlen();

    // The hits.
    std::optional<suche::Fund> gewaehlt() const;
    void zeile_zeigen();
    void ansehen();
    void f3() { ansehen(); }
    void hingehen();
    void als_reiter();

    // The calendar of the date fields (0 "ab", 1 "bis").
    void kalender(int index);
    void datum_gewaehlt(const QDate& datum);
    void kalender_zu();

    // For the controller and tests.
    QWidget* ansicht(std::string_view name) const;   // a named view, or null
    QWidget* teil(std::string_view name) const;      // unnamed controls: "groesse0/1", "einheit0/1", "datum0/1",
                                                     // "kalender0/1", "einb0…3", "tabelle", "datumwahl"
    bool laeuft() const;
    // Whether the current run's thread has returned (tests wait for it, then tick by hand).
    bool lauf_fertig() const;
    // The rows the list shows; the hits taken from the run that it does not show yet.
    const Zeilen& zeilen() const;
    std::size_t zeilen_wartend() const;
    // How many rows the list shows at one step and how long one beat goes on showing steps (tests take small
    // steps to see the list between the walk's end and its last row).
    void takt_begrenzen(std::size_t zeilen_je_schritt, std::chrono::milliseconds je_takt);
    const std::string& statustext() const;
    bool status_fehler() const;
    const std::optional<suche::Kriterien>& letzte_kriterien() const;
    void uebergaben_setzen(Uebergaben u);

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void bauen();
    void wiederherstellen();
    void info(int welches);
    void inhalt_umschalten();
    void schliesst();
    // Ends the run as its beat would when its walk has returned; whether it did.
    bool zu_ende_nehmen();

    struct Teile;
    std::unique_ptr<Teile> t_;
};

LKSucheFenster* neu(Uebergaben u);

namespace naht {
// Tests hold a run's walk: the function runs on the search thread of each run started from now on, before its
// walk begins. Main thread only; an empty function holds nothing.
void vor_dem_durchgang(std::function<void()> f);
}  // namespace naht

// --- texts and rules the window shows (pure) -----------------------------------------------------------------

// "~/…" inside HOME (whole components), "~" for HOME itself, else the path as text.
std::string kurz_pfad(std::string_view pfad);
// The "Ordner" column of a hit.
std::string ordner_text(const suche::Fund& f);
// "05.03. 14:07" in the current year, else "05.03.2023" (local time).
std::string zeit_text(const suche::Zeit& z, std::int32_t jahr_jetzt);
// The status line of a tick.
std::string status_text(bool fertig, bool abgebrochen, std::uint64_t treffer, std::uint64_t eintraege,
                        double sekunden);
// The deepest folder that holds all searched folders ("/" when none).
std::string wurzel(const std::vector<std::string>& ordner);
// The width of the name column when the name and folder columns share `frei` pixels, the widest name and
// folder text being `name` and `ordner` wide (0 before the first hit): names whole where both fit (the usual
// share at least), else the room split by need, neither column below 120. `zusatz` is the name cell's room
// beside its text (symbol and margins).
inline constexpr int NAME_ZUSATZ = 32;
inline constexpr int ORDNER_ZUSATZ = 12;
int name_spalte(int frei, double name, double ordner, int zusatz = NAME_ZUSATZ);
// The tab title's part after "Suche: ".
std::string reiter_titel(const suche::Kriterien& k);
// The path of `pfad` relative to `wurzel`, none when it lies outside.
std::optional<std::string> relativ(std::string_view pfad, std::string_view wurzel);

}  // namespace suche_fenster
