#pragma once
// The one window of an editor process: the text with line numbers, the lock, colouring and check by the
// file's language, search and replace, and safe saving. Main thread only.
#include <QMainWindow>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <expected>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lk-app/dokumente/yaml_baum.h"
#include "lk-app/editor/sprache.h"
#include "lk-app/editor/textlager.h"
#include "lk-vfs/lib.h"

class QFont;
class QTextDocument;

class QPlainTextEdit;

namespace schema {
class Schema;
}
namespace yaml_formular {
class Formular;
}
namespace editor::suche {
class Muster;
}

namespace editor {

struct Aenderungen;
class Ersetzungsschritt;
struct Ersetzungslauf;
struct Ersetzungsvorbereitung;
struct Pruefergebnis;
namespace markdown {
class Modus;
}
class CsvModus;
class Grossansicht;
class Textlager;

// Width of the line-number ruler for a count of line starts: ceil(max(digits, 2) × 6.5 + 16), or wider when
// the numbers' font needs it (its widest digit that many times, with the ruler's margins).
int lineal_breite(std::size_t zeilen);
int lineal_breite(std::size_t zeilen, const QFont& schrift);
// The folder "Sichern unter …" starts in for a file (ending in "/"), or empty for the panel's own choice:
// never the cache or the private folder, where local copies of server files and archive entries live and go.
std::string sichern_unter_ordner(const std::string& pfad);
// "Zeile {} von {}, Spalte {}" (1-based line of all lines, 1-based column in UTF-16 units), with
// "{} markiert · " before it for a selection of that many units.
std::string stelle_text(std::size_t zeile, std::size_t zeilen, std::size_t spalte, std::size_t markiert);
// The number of lines the position display and the ruler count in a document: its line starts, the text's start
// and the place after every line feed (a text ending with a line feed has an empty last line of its own).
std::size_t zeilen_von(const QTextDocument& d);
// The 1-based line and column of a place in a document, counted that way.
std::pair<std::size_t, std::size_t> zeile_spalte(const QTextDocument& d, int ort);
// Where the node at a path lies, for the position display: the path's parts joined with " › " (a list index
// n as n + 1), with " · Zeile {}" when the document holds the node; the file name for the empty path.
// `zeile` gives the 0-based line of a place of the document in the text now, when its offsets are not the
// text's (`zeile_von` else).
std::string eintrag_text(const yaml_baum::Pfad& pfad, std::string_view name, const yaml_baum::Dokument* d,
                         const std::function<std::size_t(std::size_t)>& zeile = {});
// The status line for a passed check: "✓ " (checking languages), the text, " · {} Zeilen" for JSON and
// XML, " · groß: ohne Färbung" for large texts.
std::string status_text(const sprache::Sprache& s, const sprache::Pruefung& p, std::string_view text, bool gross);
// The same with the text's line count (`sprachen::text::zeilen`) given.
std::string status_text(const sprache::Sprache& s, const sprache::Pruefung& p, std::size_t zeilen, bool gross);
// The common prefix and suffix of two UTF-16 texts, never splitting a surrogate pair: the middle that
// differs is old[p, old.size()-s) against new[p, new.size()-s).
std::pair<std::size_t, std::size_t> gleiche_enden(std::u16string_view alt, std::u16string_view neu);
// The colouring limit in UTF-16 units.
std::size_t faerbe_grenze(const sprache::Sprache& s);
// Whether a UTF-8 text is within the colouring limit of the language (counted in UTF-16 units).
bool in_faerbe_grenze(std::string_view text, const sprache::Sprache& s);
// A file's time of last change, as the editor compares it before saving; nothing when it cannot be read.
std::optional<lk_vfs::Zeitpunkt> datei_zeit(const std::string& pfad);
// A text with a line longer than this many bytes, or with LANGE_STRECKE_ZEILEN lines in a row longer together than
// LANGE_STRECKE bytes, is edited in the light view, as a long one is: the text view lays out every line whole and
// draws the lines in view whole, which for such lines takes more than a key may (see bench/langzeilen.sh).
inline constexpr std::size_t LANGE_ZEILE = 8 * 1024;
inline constexpr std::size_t LANGE_STRECKE_ZEILEN = 64;
inline constexpr std::size_t LANGE_STRECKE = 64 * 1024;
// Whether a text of this size with these line starts (`zeilen_index`) has such lines (and is no longer than
// `LAENGSTER_TEXT`, which the store holds).
bool lange_zeile(const std::vector<std::uint32_t>& zeilen, std::size_t groesse);
// A text the text view would colour goes to the light view as well when a line holds more than DICHTE_ZEILE
// colour spans, or LANGE_STRECKE_ZEILEN lines in a row more than DICHTE_STRECKE together: every span is a format
// range of its line's layout, and a key lays out its line and draws the lines in view with all of theirs. In the
// text view a key took about 0.05 ms per span of its line (bench/langzeilen.sh, at a load of 9): lines of up to
// 1000 spans answered within 65 ms, of 1150 to 1500 in 66 to 91 ms, of 1460 to 2400 (real JSON and XML minified
// into lines of 8 KB) in 108 to 144 ms and of 4000 (generated) in over 200 ms; real text keeps far below (JSON
// of prose strings in lines of 8 KB: 380 spans, pretty-printed files: under 35). Screens of 18,600 spans (real
// JSON minified into lines of 1 KB) kept the window's longest pause while typing at 85 ms, of 32,000 (generated)
// not (130 to 146 ms), and the latter held the window 1.4 s at opening. The opening pause grows with all the spans
// of a text (4 to 6 µs each, for pretty-printed files as well: 0.5 to 0.9 s for real JSON, XML and YAML of 500
// to 900 KB); a limit on that sum would take every coloured text of more than about 100 KB out of the text view,
// so only texts denser than real ones go.
inline constexpr std::size_t DICHTE_ZEILE = 1000;
inline constexpr std::size_t DICHTE_STRECKE = 20000;
// The test colours no more than this many bytes of such lines (and the line it is in): a text dense enough to
// slow the text view down is so throughout (generated data), and a grammar's colouring can take seconds for
// the whole of a text below its limit (3 s for 390 KB of JavaScript in lines of 1 KB). The sample takes at most
// 1 ms for JSON, XML and YAML, and 0.54 s for that JavaScript, which the text view takes 5 s to open.
inline constexpr std::size_t DICHTE_PROBE = 64 * 1024;
// The most colour spans the language gives one line, and LANGE_STRECKE_ZEILEN lines in a row, of a text with
// these line starts (`zeilen_index`). A line has no more spans than bytes: only lines longer than `zeile_ab`
// bytes and stretches longer than `strecke_ab` are coloured (the others count 0), each run of them from the
// state a text starts in, and of them only the first lines up to about `probe` bytes.
struct Farbdichte {
    std::size_t zeile = 0, strecke = 0;
};
Farbdichte farbdichte(std::string_view text, const std::vector<std::uint32_t>& zeilen, const sprache::Sprache& s,
                      std::size_t zeile_ab, std::size_t strecke_ab, std::size_t probe = SIZE_MAX);
// Whether a text the language colours (no longer than `faerbe_grenze`) has lines that dense.
bool dichte_farben(std::string_view text, const std::vector<std::uint32_t>& zeilen, const sprache::Sprache& s);
// How long a text must be for either test to find anything: shorter ones need no line starts.
inline constexpr std::size_t ZEILEN_AB = std::min({LANGE_ZEILE, LANGE_STRECKE, DICHTE_ZEILE, DICHTE_STRECKE});

// The unsaved text as the recovery snapshot takes it on the window's thread, to be written on another: the change
// count, and the text without a copy of a long one (a long text's pieces in its store, shared and never changed, or
// the text as shared UTF-8), else the document's characters (a text of the text view), turned into UTF-8 there.
struct Sicherungsbild {
    std::uint64_t aenderungen = 0;
    Textlager::Abzug teile;
    std::optional<QString> dokument;
    char16_t cr = 0, ps = 0;
    // The text's bytes in order, on any thread: views into the pieces, or the document's text made UTF-8 into
    // `halter`.
    std::vector<std::string_view> bytes(std::string& halter) const;
};

class Editor : public QMainWindow {
public:
    // The view the window shows: commands that act differently per view (search, replace, undo, line
    // numbers, position display) ask this one place.
    enum class Ansicht { text, formular, tabelle };

    Editor();
    ~Editor() override;

    // Opening. Errors read "{path}: {cause}". A text with a very long line (`lange_zeile`) or lines very dense
    // with colours (`dichte_farben`) goes into the store of a long text, as `oeffnen_lang` puts it there.
    std::expected<void, std::string> oeffnen(const std::string& pfad, bool nur_lesen);
    void oeffnen_text(const std::string& pfad, bool nur_lesen, std::string_view text,
                      std::optional<lk_vfs::Zeitpunkt> zeit);
    // A long text (a file read on a thread): it goes into a store of its own (`Textlager`), edited in the light
    // view, which takes the text view's place for good: Qt's document would take many seconds for millions of
    // lines, and each edit of a replace all microseconds. `fertig` runs in the next turn, once the window is
    // drawn, the window being as `oeffnen_text` leaves it. The text is shorter than 4 GiB (the reading refuses
    // longer files); a longer one would go into the text view as `oeffnen_text` puts it there.
    // `zeilen` may bring the text's line starts (`zeilen_index`), made on the reading thread.
    void oeffnen_lang(const std::string& pfad, bool nur_lesen, std::shared_ptr<const std::string> text,
                      std::optional<lk_vfs::Zeitpunkt> zeit, std::function<void()> fertig,
                      std::vector<std::uint32_t> zeilen = {});
    // Large files: the window waits locked with an empty text; gives the widget the reading card covers.
    QWidget* lesen_beginnt(const std::string& pfad);
    // While a large file is read, saving, unlocking and restoring beep.
    void lesen_laeuft(bool an) { liest_ = an; }
    bool liest() const { return liest_; }

    // While the form changes the text on its thread, saving, save-as, closing and the file manager's question wait
    // for the change to be in (the status line says so): the text lacks it until then. Such a save gives false.
    bool sichern();
    // Save-as to a chosen path (the panel's part is sichern_unter_aktion).
    bool sichern_unter(const std::string& ziel);
    void sichern_unter_aktion();
    bool aenderungen_klaeren();
    // The same, its answer given once a change the form is making is in (at once when none is).
    void aenderungen_klaeren(std::function<void(bool)> antwort);
    std::optional<std::pair<std::uint64_t, std::string>> ungesichert() const;
    // The same for the recovery snapshot: what it takes costs the window no copy of a long text.
    std::optional<Sicherungsbild> ungesichert_bild() const;
    void wiederherstellen(std::string_view text);

    // Lock and view.
    void modus(bool nur_lesen);
    void bearbeiten_an();
    void ansicht_aktion();
    void zeigen();
    void nummern_setzen(bool an);

    // Text, colours, check.
    std::string text_jetzt() const;
    // The first `n` UTF-16 units of the text (fewer at its end), as UTF-8; reads only the lines it needs.
    std::string text_anfang(std::size_t n) const;
    // Colours what is not coloured yet and checks the text. A short text is checked at once; a long one on
    // the check thread, whose result is shown only when it still belongs to the text then.
    void faerben_und_pruefen();
    sprache::Pruefung pruefen_text(std::string_view text) const;
    // Whether the status line and the error line show the check of the current text; waiting for it runs
    // the event loop (tests, benchmarks).
    bool pruefung_gezeigt() const;
    void pruefung_abwarten();
    void stelle_zeigen();
    // Puts a text and the symbol of its kind ("character.cursor.ibeam", "tablecells", "list.bullet.rectangle")
    // into the position display; the symbol stands just left of the text and hides with an empty text.
    void stelle_setzen(std::string_view text, std::string_view symbol);
    // A notice in the status line, which shows as much of it as its row has room for; the tooltip says `tipp`,
    // or else the whole notice.
    void melden_status(std::string_view text, std::string_view tipp = {});
    // Shows `eintrag_text` of a path of the current text in the position display.
    void eintrag_zeigen(const yaml_baum::Pfad& pfad);
    // Replaces the text by `neu` as one undo step that touches only the middle that differs. False when
    // the window is locked (with the notice) or the text is the same. With `zeile_danach`, the text view's undo
    // of the step puts the caret back where it was, and its redo at the start of that line of `neu`.
    bool ersetzen(std::string_view neu, std::optional<std::size_t> zeile_danach = std::nullopt);
    // The form's way to change the text: nothing gives a beep and "Diese Änderung geht nur in der
    // Textansicht."; the same text changes nothing (true); any other replaces the text as one undo step
    // (false when the window is locked).
    bool anwenden(std::optional<std::string> neu);
    // The current text read as a document in the language's format; nothing when it does not read.
    std::shared_ptr<const yaml_baum::Dokument> dokument() const;
    // The form's edit of a long text in its store: the bytes [von, bis) become `neu`, one undo step of the text
    // and of the form's history. False (with the notice) while the window is locked.
    bool lager_ersetzen(std::size_t von, std::size_t bis, std::string_view neu);
    // The same for a change of the whole text (made on a thread, with its line starts): the store swaps it in,
    // copying nothing.
    bool lager_ganz(std::shared_ptr<const std::string> text, std::shared_ptr<const std::vector<std::uint32_t>> zeilen);
    // The schema of the file, when one is loaded.
    std::shared_ptr<const schema::Schema> schema() const;
    // Shows the form (when the text reads as a document) or the text.
    void ansicht_setzen(bool formular);
    bool formular_an() const { return formular_an_; }
    // The table while the CSV table is shown, the form while the form is, else the text.
    Ansicht ansicht_jetzt() const;
    // The form view's history of whole texts: undo with `zurueck`, redo without. Beeps and changes nothing
    // when that stack is empty; gives whether a step was made.
    bool verlauf(bool zurueck);
    bool verlauf_moeglich(bool zurueck) const;
    // The window's undo (`zurueck`) and redo, by what holds the focus: a field of the form or of the table's
    // row form its own typing not applied yet, else the form its history and the table the text's undo; in
    // the text view a search field itself, else the text. Beeps when there is nothing to undo or redo.
    void rueckgaengig(bool zurueck);
    bool rueckgaengig_moeglich(bool zurueck) const;
    yaml_formular::Formular& formular() const;
    void formular_bauen();
    bool gross() const;
    // Opens the form view at a section of the document, the caret on its line in the text view. A section the
    // text lacks opens as far as the form can show it, the caret on its nearest ancestor's line. False when the
    // text does not read (the view stays).
    bool abschnitt_zeigen(const yaml_baum::Pfad& pfad);
    void sprache_waehlen(const sprache::Art& art);

    // Schema line: looks the file's schema up and shows it; the button downloads it (or the catalog).
    void schema_finden();
    void schema_laden_aktion();
    // The end of a download for the file `fuer`: dropped when the window shows another file by now.
    void schema_angekommen(const std::string& fuer, const std::optional<std::string>& fehler);
    void schema_geladen(const std::optional<std::string>& fehler);

    // Search and replace.
    void suchen(int richtung);
    void suche_setzen(std::string_view text);
    void optionen_setzen(bool gross_klein, bool ganze_woerter, bool regulaer);
    void ersatz_setzen(std::string_view text);
    bool ersetzen_einen();
    // Replaces every match as one undo step. A short text is done at once (the count); a long one is done
    // in slices while the window answers, locked (0 at first; `ersetzt_gerade` tells when it is done, the
    // label then reads "{} ersetzt"). Its undo and redo run in slices as well.
    std::size_t alle_ersetzen();
    bool ersetzt_gerade() const;
    // Edits made and to make while a replace all (or its undo or redo) goes into the document.
    std::optional<std::pair<std::size_t, std::size_t>> ersetzung_stand() const;
    // Esc or "Abbrechen" while it runs: the text goes back to how it was before.
    void ersetzen_abbrechen();
    void suchleiste(bool ersetzen);
    // Focus into the search field (and show the replace row).
    void suchfeld_zeigen(bool ersetzen);
    void nummern_umschalten();
    // Alt+Strg+↑/↓: moves the current Markdown section; false when the key is not used.
    bool zeile_verschieben(bool hoch);
    // The Markdown mode (outline, preview, view switch).
    markdown::Modus& md() const;

    // Whether the text is a long one held in its own store and edited in the light view (`lagerfeld`); the
    // text view is empty then, and every command of the window works on the store.
    bool im_lager() const;
    Grossansicht* lagerfeld() const;
    // The caret's line (0-based) and a move of the caret to a line's start, shown at the top: in the text view
    // or in the light view, whichever edits the text.
    std::size_t caret_zeile() const;
    void zur_zeile(std::size_t zeile);
    // Hands the text's lines from line `von` on to `f`, each as UTF-8 without its line feed (a CR before it
    // kept), until `f` answers false or the text ends.
    void zeilen_lesen(std::size_t von, const std::function<bool(std::string_view)>& f) const;
    // A long text's rearrangement (a section moved) as one undo step of its store, which takes the ranges as
    // they lie; a redo puts the caret at `ort`. False when the window is locked (with the notice) or the text
    // would grow too long.
    bool lager_umstellen(std::size_t von, std::size_t bis, const std::vector<Textlager::Teil>& teile, std::size_t ort);

    // Read-only views for tests and the role.
    const std::string& pfad() const { return pfad_; }
    bool geaendert() const { return geaendert_; }
    bool nur_lesen() const { return nur_lesen_; }
    std::uint64_t aenderungen() const { return aenderungen_; }
    const sprache::Sprache& sprache() const { return *sprache_; }
    std::string status() const;
    std::string stelle() const;
    std::string stelle_symbol() const;
    std::string treffer_text() const;
    std::optional<std::size_t> fehlerzeile() const { return fehlerzeile_; }
    QPlainTextEdit* textfeld() const;
    // Colour spans now applied to a block (line) of the view, in units of that line.
    std::vector<sprache::Farbspanne> zeilenfarben(int zeile) const;
    // The window's frame is kept under this name: every editor opens where the last one was left.
    static constexpr const char* RAHMEN_NAME = "YAML-Editor";
    void rahmen_sichern() const;
    // Called once the window has closed (the role ends the process there).
    std::function<void()> bei_ende;
    // Called after each successful write with the written path.
    std::function<void(const std::string&)> bei_gesichert;
    // Called when "Nicht sichern" discards the changes.
    std::function<void()> bei_verworfen;

    // The table mode of CSV text.
    CsvModus& csv() const;

    struct Teile;

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // Runs a change of the store's text, given the light view for the caret it keeps. A locked window, or a change
    // that would make the text too long, leaves it as it was, with a beep and the reason. False then.
    bool lager_schreiben(const std::function<void(const Grossansicht&)>& tat);
    // The text changed from line `ab` on (the lines above it are as they were).
    void text_geaendert(std::size_t ab);
    // The text view's undo or redo, the caret then where the step puts it.
    void text_schritt(bool zurueck);
    // Runs `tun` once the change the form is making on its thread is in, with `meldung` in the status line meanwhile;
    // false when none is under way (nothing waits then).
    bool nach_formaenderung(std::function<void()> tun, std::string_view meldung);
    // The document's contents changed (edits, and colours applied outside a colouring pass).
    void inhalt_geaendert(int wo, int weg, int neu);
    void faerber_anhaengen(bool an);
    // Fills the document with a whole new text (no edit of the user's); colours and check follow later.
    void text_laden(std::string_view text);
    void fuellen_beginnen(std::string_view text);
    void fuellen_enden();
    void grossansicht_zeigen(std::shared_ptr<const std::string> text,
                             std::shared_ptr<const std::vector<std::uint32_t>> zeilen);
    void grossansicht_abloesen(bool dorthin);
    void oeffnen_vorher(const std::string& pfad, std::string_view text, std::optional<lk_vfs::Zeitpunkt> zeit);
    // Whether a text goes into the store (`lange_zeile`, `dichte_farben` in the window's language).
    bool fuers_lager(std::string_view text, const std::vector<std::uint32_t>& zeilen) const;
    // After `oeffnen_vorher`.
    void oeffnen_im_lager(bool nur_lesen, std::shared_ptr<const std::string> text, std::vector<std::uint32_t> zeilen);
    void lager_nach_sprache(const std::string& text);
    void oeffnen_nachher(bool nur_lesen);
    void modus_titel();
    void gesichert(const std::string& pfad);
    void faerben_anwenden(std::string_view text, std::size_t laenge);
    void zeilenweise_faerben(std::size_t laenge);
    void pruefung_anstossen();
    void pruefung_zeigen(const Pruefergebnis& r);
    void treffer_zeigen(std::size_t aktuell);
    void formular_suchen(const std::string& t, bool anders, int richtung);
    void formular_treffer_gehen(int richtung);
    void tabelle_suchen(const std::string& t, int richtung);
    void suche_vergessen();
    void suchfeld_geaendert();
    void ersetzen_zustand();
    bool ist_archivkopie() const;
    void auswahlen();
    std::pair<int, int> treffer_blick() const;  // the first and last block in view
    void schema_zeile_anordnen();
    void zeile1_anordnen();
    void sprachmenue_zeigen();
    void teilen_zeigen();
    void suchfehler(const std::string& text);
    void md_einrichten();
    friend class TextFeld;
    friend class Ersetzungsschritt;
    std::size_t alle_ersetzen_mit(suche::Muster m, const std::string& ersetzung);
    void ersetzen_vorbereiten();
    void ersetzung_beginnen(std::shared_ptr<const Aenderungen> a);
    void ersetzung_gerufen(Ersetzungsschritt* s, bool vor);
    bool ersetzung_scheibe(bool ohne_grenze);
    bool auf_einmal(const Aenderungen& a) const;
    void ersetzung_weiter();
    void ersetzung_ende();
    void ersetzung_melden();
    void lauf_zeigen();
    bool lauf_blick_weg(const Ersetzungslauf& l);
    // The store of a long text: made for a text that was read, left for a text put into the text view.
    void lager_oeffnen(std::shared_ptr<const std::string> text, std::shared_ptr<const std::vector<std::uint32_t>> zeilen);
    void lager_schliessen();
    void lager_geaendert(std::size_t wo, std::size_t weg, std::size_t neu);
    // The light view's colours after a change or a new language: a line-wise language's states stay up to the
    // change, a whole-text language colours the text again; beyond the limit there are none.
    void lager_faerben(bool jetzt_gross);
    // The text crossed the colouring limit (either way): the Markdown preview, the CSV table and the form are
    // offered exactly below it.
    void grenze_gekreuzt(bool jetzt_gross);
    // The text as shared UTF-8: the store's own, or a copy out of the document.
    std::shared_ptr<const std::string> text_geteilt() const;
    // The text to write out: a long text's pieces as its store holds them (none put together), else as shared UTF-8.
    Textlager::Abzug text_abzug() const;
    // The end of a replace all's search in the store: the whole text is swapped at once.
    void lager_ersetzt(Ersetzungsvorbereitung& v);
    void sperren(bool an);
    friend class CsvModus;

    std::unique_ptr<Teile> t_;
    // Shared with a running check.
    std::shared_ptr<sprache::Sprache> sprache_;
    std::string pfad_;
    std::optional<lk_vfs::Zeitpunkt> datei_zeit_;
    bool geaendert_ = false;
    std::uint64_t aenderungen_ = 0;
    bool nur_lesen_ = true;
    bool liest_ = false;
    bool ersetzen_laeuft_ = false;
    bool schliesst_ = false;
    // A save or a close waits for the form's change.
    bool sichern_wartet_ = false, schliessen_wartet_ = false;
    std::string formwarten_;  // the status line's note meanwhile
    bool formular_an_ = false;
    std::optional<std::size_t> fehlerzeile_;
    // The form's history: the whole text before each change the form made, and the texts undone since. A long
    // text's are steps of its store, counted here (the store's undo and redo make them).
    std::vector<std::string> verlauf_zurueck_, verlauf_vor_;
    std::size_t lager_zurueck_ = 0, lager_vor_ = 0;
    bool verlauf_laeuft_ = false;
    // A long text's form was asked for and waits for its reading (`laut`: by the view switch, which tells when
    // the text does not read).
    bool formular_kommt_ = false, formular_laut_ = false;
    void formular_gelesen();
};

}  // namespace editor
