#pragma once
// The table mode of an editor window for CSV text. The text stays the only data: the table is read from
// it, every edit made in the table becomes a new text from the table model and reaches the text view as
// one undo step (`Editor::ersetzen`), and the table is then read again. Separator, header row, sort order
// and filter change only how the text is read and shown. Main thread only.
#include <QString>
#include <QWidget>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lk-app/dokumente/csv_tabelle.h"
#include "lk-app/editor/csv_ordnung.h"
#include "lk-app/editor/editor.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPoint;
class QScrollArea;
class QTableView;
class QToolButton;

namespace editor {

class CsvModell;

namespace csv {

// A row of exclusive, checkable segments of one width each; segment 0 is selected.
class Segmente : public QWidget {
public:
    Segmente(QWidget* eltern, const std::vector<QString>& titel, int breite);
    int gewaehlt() const;
    // Selects a segment without sending anything.
    void waehlen(int i);
    QAbstractButton* knopf(int i) const;
    QButtonGroup* gruppe() const { return gruppe_; }

private:
    QButtonGroup* gruppe_;
};

Segmente* segmente(QWidget* eltern, const std::vector<QString>& titel, int breite);

// The views of the table mode, all hidden until the mode is switched on.
struct Teile {
    QWidget* behaelter = nullptr;  // the bar above, the table and the row form beside it
    QWidget* leiste = nullptr;
    QLabel* trenner_titel = nullptr;
    Segmente* trenner_wahl = nullptr;
    QCheckBox* kopf_haken = nullptr;
    QLabel* sortier_titel = nullptr;
    Segmente* sortier_wahl = nullptr;
    QLineEdit* filterfeld = nullptr;
    QToolButton* form_knopf = nullptr;
    QTableView* tabelle = nullptr;
    QScrollArea* formbereich = nullptr;
    QMenu* menue = nullptr;
};

Teile teile_bauen(QWidget* eltern);

}  // namespace csv

class CsvModus {
public:
    CsvModus(Editor& e, Editor::Teile& t, QWidget* eltern);
    ~CsvModus();

    QWidget* behaelter() const { return v_.behaelter; }
    const csv::Teile& teile() const { return v_; }
    bool ist_csv() const { return ist_csv_; }
    bool an() const { return an_; }

    // The language setup: turns the mode on for a CSV language (separator and header row found in the
    // text, file order, empty filter, the table shown when the text is not too large and the table was the
    // last view chosen), and off for any other.
    void einrichten();
    // Shows the table (true) or the text.
    void ansicht(bool an);
    // Reads the table again when the text changed and rebuilds the view.
    void neu();
    // The text changed (an edit, undo, redo): the table follows once the current event is handled.
    void text_geaendert();
    // The lock changed: editability of cells follows.
    void modus_geaendert();
    std::string stelle_text() const;
    // One search step in the table (richtung 0 from the current cell, +1 past it, −1 back): the hit's row is
    // selected and its cell scrolled into view, and its column becomes the current one. Gives the hit's
    // index and the number of hits (0: none, nothing moves).
    std::pair<std::size_t, std::size_t> suchen(std::string_view text, int richtung);

    // Edits.
    void setzen(std::size_t zeile, std::size_t spalte, std::string_view wert);
    // Applies a new text made by the table model; with `waehlen` the record is selected afterwards.
    bool anwenden(std::string neu, bool waehlen, std::size_t zeile);

    // The bar and the table header.
    void trenner_aktion(int segment);
    void kopf_aktion(bool an);
    void sortierung_aktion(int segment);
    void filter_aktion();
    void kopf_geklickt(int spalte);
    void klick(int spalte);
    void trenner_setzen(char c);

    // State, for the window and for tests.
    const csv_tabelle::Tabelle& tabelle() const { return tabelle_; }
    const std::vector<std::size_t>& sichtbar() const { return sichtbar_; }
    bool kopf() const { return kopf_; }
    char trennzeichen() const { return trenner_; }
    csv::Reihenfolge reihenfolge() const { return reihenfolge_; }
    std::size_t sortierspalte() const { return sortierspalte_; }
    std::size_t spalte() const { return spalte_; }
    std::size_t breite() const { return breite_; }
    std::string name(std::size_t i) const { return csv::name(tabelle_, kopf_, i); }
    // The record of the selected row, when a row of the view is selected.
    std::optional<std::size_t> gewaehlt() const;
    // Selects the row that shows the record, or nothing when no row shows it.
    void waehlen(std::optional<std::size_t> zeile);
    bool nur_lesen() const;

    // The row form beside the table and the row and column commands. `zeile` and `spalte` stand for the
    // row and column the context menu was opened over (a table row, a table column: 0 is "#"); without
    // them the selected row and the current column count.
    void zeilenform_aktion(bool an);
    // Lays out the bar and shows or hides the row form.
    void anordnen();
    void form_bauen();
    // A value field of the form ended editing.
    void feld_aktion(std::size_t spalte);
    void zeile_neu(std::optional<std::size_t> vor);
    void zeile_darueber();
    void zeile_darunter();
    void zeile_weg();
    // Ctrl+Alt+Up/Down: true when the key was used.
    bool verschieben(bool hoch);
    void spalte_neu(std::optional<std::size_t> vor);
    void spalte_links();
    void spalte_rechts();
    void spalte_umbenennen();
    void spalte_schieben(bool links);
    void spalte_weg();
    // The menu over a table row and column (-1: none), as the context menu sets them while it is open.
    void geklickt_setzen(int reihe, int spalte) {
        geklickt_reihe_ = reihe;
        geklickt_spalte_ = spalte;
    }
    const std::vector<QWidget*>& formfelder() const { return formfelder_; }
    static bool zeilenform();

private:
    // What the form was built for: rebuilt when this changes, else only its values are refreshed.
    struct Formstand {
        int zeile = -2;  // -2 never built, -1 no record, else the record
        std::size_t spalten = 0;
        bool kopf = false;
        bool fest = false;
        std::string namen;
        bool operator==(const Formstand&) const = default;
    };
    bool gesperrt();
    bool beweglich() const;
    std::optional<std::size_t> reihe_jetzt() const;
    std::size_t spalte_jetzt() const;
    void auswahl_behalten(std::string neu);
    void menue_zeigen(QWidget* von, const QPoint& wo);
    void form_einrichten();
    friend class CsvModell;
    void zelle_gesetzt(int reihe, int spalte, const QString& wert);
    void neu_mit(std::optional<std::size_t> ziel, std::optional<csv_tabelle::Tabelle> gelesen = std::nullopt);
    void laden(std::optional<csv_tabelle::Tabelle> t, std::size_t breite, std::vector<std::size_t> sichtbar);
    void spalten_bauen();
    void auswahl_geaendert();
    void filterbreite();

    Editor& e_;
    Editor::Teile& t_;
    csv::Teile v_;
    std::unique_ptr<CsvModell> modell_;

    bool ist_csv_ = false;
    bool an_ = false;
    bool kopf_ = true;
    char trenner_ = ',';
    csv_tabelle::Tabelle tabelle_;
    std::size_t breite_ = 0;
    std::size_t sortierspalte_ = 0;
    csv::Reihenfolge reihenfolge_ = csv::Reihenfolge::Datei;
    std::size_t kopfspalte_ = 0;
    std::vector<std::size_t> sichtbar_;
    csv::Ordner ordner_;
    std::size_t spalte_ = 0;
    bool waehlt_ = false;
    // The table no longer belongs to the text (it changed, or the separator did); a refresh is posted.
    bool veraltet_ = true;
    // The header row is guessed when the table is next read (the setup of a long text reads none).
    bool kopf_offen_ = false;
    bool neu_geplant_ = false;
    // Table columns the widths were computed for (0: build anew).
    int gebaut_ = 0;
    std::vector<QWidget*> formfelder_;
    std::vector<QString> formwerte_;  // the value each field was given last
    Formstand formstand_;
    int geklickt_reihe_ = -1, geklickt_spalte_ = -1;
    QObject* tasten_ = nullptr;
    bool baut_ = false;
};

}  // namespace editor
