#pragma once
// The search window "Dateien suchen": criteria, the run on its own thread with a 0.2 s display tick, the hit
// list and its actions. One window per process; closing only hides it.
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    const std::vector<suche::Fund>& zeilen() const;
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

    struct Teile;
    std::unique_ptr<Teile> t_;
};

LKSucheFenster* neu(Uebergaben u);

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
