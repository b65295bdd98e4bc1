#pragma once
// The widgets and text bookkeeping of an editor window, shared by its source files only.
#include <QFont>
#include <QPointer>
#include <QString>
#include <QTextDocument>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "lk-app/editor/editor.h"
#include "lk-app/editor/grossansicht.h"
#include "lk-app/editor/markdown.h"
#include "lk-app/editor/suche.h"
#include "lk-app/editor/textlager.h"
#include "lk-app/editor/textstuecke.h"
#include "lk-app/formular/formular.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QShortcut;
class QTimer;
class QToolButton;

namespace schema {
class Schema;
}

namespace editor {

class TextFeld;
class Faerber;
class Grossansicht;
class CsvModus;

// Strg+Z and Umschalt+Strg+Z in the fields of the form and of the row form reach the window's undo and redo.
void feldtasten_einrichten(Editor* e, Editor::Teile* t);

// What assistive technology sees of the view that holds the window's text: while a light view lies over the
// text view, the light view alone is the text. Registered once per process, before the tree is first asked for.
void mitte_zugang_einrichten();

// A change that would make a long text longer than the window holds (`LAENGSTER_TEXT`).
inline constexpr const char* ZU_LANG = "Nicht möglich: Der Text würde länger als 4.294.967.294 Byte.";

// The colour of a colour kind of the languages (light or dark, as the appearance is).
QColor farbart_farbe(std::uint8_t art);

// The colours of a text in the light view while it is short enough to be coloured. A language that colours line
// by line colours a line from the state the line before ended in: the states at the lines' starts are kept as
// far as they were needed, and an edit drops them from its line on (from further up while lines there wait for
// what follows). Any other language colours the whole text at each change, as in the text view. The colours of
// the lines asked for are kept until the next change.
struct Lagerfarben {
    bool an = false;
    const sprache::Sprache* sprache = nullptr;  // what the states were made with
    std::vector<std::uint32_t> zustand{0};      // the state at the start of each block, as far as known
    std::vector<sprache::Farbspanne> ganz;      // a whole-text language's spans (UTF-16 units of the text)
    std::unordered_map<std::size_t, std::vector<Grossansicht::Farbe>> zeilen;
};

// What the check of one state of the text needs: a copy of the document (taken on the main thread, where
// it costs one copy) and everything else it reads, shared so that the window may change meanwhile.
struct Pruefauftrag {
    std::uint64_t stand = 0;
    QString roh;  // the document as it gives itself: paragraph separators between lines, stand-ins
    char16_t cr = 0, ps = 0;
    std::shared_ptr<const sprache::Sprache> sprache;
    std::shared_ptr<const schema::Schema> schema;
    std::string pfad;
    bool gross = false;
    std::shared_ptr<const std::string> utf8;  // or the text itself, when the window holds it (then `roh` is empty)
    std::shared_ptr<const Textlager::Abzug> abzug;  // or a long text's pieces, put together on the thread
};

struct Pruefergebnis {
    std::uint64_t stand = 0;
    sprache::Pruefung pruefung;
    std::string status;
};

// The check of a state of the text, on the calling thread.
Pruefergebnis pruefen_auftrag(const Pruefauftrag& a);
// The same for the text given as UTF-8 (the order's `roh` is not looked at).
Pruefergebnis pruefen_auftrag(const Pruefauftrag& a, std::string_view text);
// The language's check plus the schema's.
sprache::Pruefung pruefen_mit(const sprache::Sprache& s, const schema::Schema* schema, std::string_view pfad,
                              std::string_view text);

// Checks long texts on a thread of its own ("Editor-Pruefen"), one state at a time, so that a key press is
// drawn before the check of the whole text is done. The result goes to the main thread through `fertig`.
class Pruefer {
public:
    explicit Pruefer(std::function<void(Pruefergebnis)> fertig);
    ~Pruefer();
    void auftrag(Pruefauftrag a);

private:
    void laufen();
    std::function<void(Pruefergebnis)> fertig_;
    std::mutex m_;
    std::condition_variable cv_;
    std::optional<Pruefauftrag> naechster_;
    bool ende_ = false;
    std::thread faden_;
};

// What replacing all matches changes, edit by edit in text order: a range of the old text (UTF-16 units, as
// the document holds it) and the text that takes its place. Matches close together on one line make one edit.
struct Aenderungen {
    std::vector<std::uint32_t> start, alt_laenge, neu_laenge;
    // The line each edit begins on, with every edit before it holding its old text, or its new one.
    std::vector<std::uint32_t> zeile_alt, zeile_neu;
    QString alt, neu;  // the old and the new pieces, one after the other
    std::size_t ersetzt = 0;
    std::size_t anzahl() const { return start.size(); }
    // Where a place of the other text lies in the new one (`neu`) or the old one (inside an edit: as far into
    // its other text, at most to its end).
    std::size_t ort_in(std::size_t ort, bool neu) const;
    // How many lines lie between the first and the last edit once they hold their new (or old) text.
    std::size_t zeilen(bool neu_text) const {
        const auto& z = neu_text ? zeile_neu : zeile_alt;
        return z.empty() ? 0 : z.back() - z.front();
    }
};

// Works out the edits of replacing every match of `m` in the text (UTF-8) by `ersetzung`, the pieces in the
// document's form (stand-ins `cr`, `ps`); stops early, giving what it has, once `halt` is set. Any thread.
// With `nachher`, the new text (UTF-8) is made as well; `bis` hears how far (bytes) the search has come.
std::expected<Aenderungen, std::string> aenderungen_finden(const suche::Muster& m, std::string_view text,
                                                          std::string_view ersetzung, char16_t cr, char16_t ps,
                                                          const std::atomic<bool>* halt = nullptr,
                                                          std::string* nachher = nullptr,
                                                          std::atomic<std::size_t>* bis = nullptr);

// A whole text at hand as UTF-8, with its line starts (`zeilen_index`) when it is long enough to be shown in the
// light view while the document is brought to it.
struct Fassung {
    std::shared_ptr<const std::string> text;
    std::shared_ptr<const std::vector<std::uint32_t>> zeilen;
};

// The one undo step of a replace all in the document's history. The document calls it to undo and redo; the
// window does the work (in slices for a long text).
class Ersetzungsschritt : public QAbstractUndoItem {
public:
    Ersetzungsschritt(Editor* e, std::shared_ptr<const Aenderungen> a) : e_(e), a_(std::move(a)) {}
    void undo() override;
    void redo() override;
    const Aenderungen& aenderungen() const { return *a_; }
    // The whole text before and after, when the window had them at hand (a long text): kept, neither has to be
    // copied out of the document for the check once a run has brought it back, and the text a run heads for is
    // shown at once.
    Fassung vorher, nachher;

private:
    QPointer<Editor> e_;
    std::shared_ptr<const Aenderungen> a_;
};

// One run through the edits of a replacement on the main thread: the document goes to the new text
// (replace all, redo) or back to the old one (undo); a cancel turns the run around, last edit first.
struct Ersetzungslauf {
    Ersetzungsschritt* schritt = nullptr;
    bool zum_neuen = true;
    bool umgekehrt = false;
    bool erstmals = false;       // the run of a fresh replace all: turned around, the step goes again
    bool nur_stellen = false;    // the next call of the step only moves it in the undo history
    bool getan = true;           // where the undo history has the step now: done (new text) or undone
    std::size_t i = 0;           // the next edit (turned around: one past it)
    std::int64_t versatz = 0;    // what the edits before i that hold their new text moved the rest by
    std::size_t alt_pos = 0, neu_pos = 0;  // where the pieces of edit i begin
    std::size_t gemacht = 0;     // edits this run has turned
    bool treiber = false;        // the window's own call of the undo history is under way
    bool ohne_grenze = false;    // few edits: all in one slice
    bool war_geaendert = false;  // the unsaved mark before a fresh replace all
    std::chrono::steady_clock::time_point gezeigt{};
    // Where the light view showing the run's end began (first line, sideways offset): moved from there, the
    // text view takes over its place once the run is through; else the view stays where it was.
    std::optional<std::pair<std::size_t, int>> blick;
    bool fertig() const { return umgekehrt ? i == 0 : i == schritt->aenderungen().anzahl(); }
    // Whether the document holds the new text once the run is through.
    bool neu_am_ende() const { return zum_neuen != umgekehrt; }
};

// A replacement being prepared: the text copied out of the document in slices, then the edits worked out on
// the thread "Editor-Ersetzen".
struct Ersetzungsvorbereitung {
    ~Ersetzungsvorbereitung();
    std::optional<suche::Muster> muster;
    std::string ersetzung;
    std::optional<Textlager::Abzug> abzug;  // a long text's pieces: the thread puts `text` together first
    int bis = 0;           // how many blocks are copied
    std::string kopie;
    std::shared_ptr<const std::string> text;  // what the thread reads: the copy, or the text as opened
    std::string nachher;
    std::vector<std::uint32_t> zeilen_vorher, zeilen_nachher;  // line starts of `text` and `nachher`
    std::atomic<bool> halt{false}, fertig{false};
    std::atomic<std::size_t> gesucht{0};  // bytes of `text` the thread has searched
    std::optional<std::expected<Aenderungen, std::string>> ergebnis;  // written by the thread before `fertig`
    std::thread faden;
    int anfang = 0, rollen = 0;  // the caret and the scroll position to come back to
    // In a long text's store: no edits are worked out, only the new text, its line starts, the count, and
    // where the caret, the selection's other end and the first line in view go (byte places, moved by the
    // thread along with the text).
    bool lager = false;
    std::array<std::size_t, 3> orte{};
    std::size_t ersetzt = 0;
};

struct Editor::Teile {
    TextFeld* text = nullptr;
    // Holds the text view, and in Markdown files the outline and the preview beside it.
    QWidget* mitte = nullptr;
    std::unique_ptr<markdown::Modus> md;
    Faerber* faerber = nullptr;
    QWidget* zeile1 = nullptr;  // the first row, whose views zeile1_anordnen places
    // What the language button's texts and width were made for (its title and font), and that width.
    std::optional<std::pair<QString, QFont>> sprache_fuer;
    int sprache_breite = 0;
    QWidget *trenner = nullptr, *umschalter = nullptr;
    QLabel* status = nullptr;
    // Schema line between the status line and the position: the label's full text (shown cut to fit), the
    // button, and the address of a schema that the lookup found but the cache does not hold yet.
    QLabel* schema_zeile = nullptr;
    QPushButton* schema_knopf = nullptr;
    QString schema_text;
    std::optional<std::string> schema_adresse;
    QLabel* stelle = nullptr;
    // The symbol beside the position (hidden with an empty position) and the name of the symbol it shows.
    QLabel* stelle_bild = nullptr;
    std::string stelle_symbol;
    QToolButton *bearbeiten = nullptr, *sichern = nullptr, *sichern_unter = nullptr, *sprache = nullptr,
                *nummern = nullptr, *teilen = nullptr, *formular = nullptr, *textknopf = nullptr;
    QLineEdit* suchfeld = nullptr;
    QLabel* treffer = nullptr;
    QToolButton *zurueck = nullptr, *vor = nullptr, *ersetzen_zeile = nullptr;
    std::array<QToolButton*, 3> optionen{};
    QWidget* ersetzen_reihe = nullptr;
    QLineEdit* ersetzen_feld = nullptr;
    QPushButton *ersetzen_knopf = nullptr, *alle_knopf = nullptr;
    QTimer* faerben_spaeter = nullptr;
    // Starts the check of a long text once the event that changed it has been handled and drawn.
    QTimer* pruefen_bald = nullptr;
    std::unique_ptr<Pruefer> pruefer;
    // States of the text: the newest (one more per change, language or schema), the one checked now on
    // the thread (0: none) and the one whose check is shown.
    std::uint64_t stand = 0, unterwegs = 0, gezeigt = 0;
    // The highlighter colours line by line from the language (and the lines' colours are complete).
    bool zeilenweise = false;
    std::unique_ptr<QMenu> sprachmenue;
    std::vector<sprache::Art> arten;
    // The JSON Schema the file names or the catalogue finds for it, when one could be loaded.
    std::shared_ptr<const schema::Schema> schema;
    // The form view (hidden while the text shows).
    std::unique_ptr<yaml_formular::Formular> form;
    // The table mode of CSV text (hidden while the text shows).
    std::unique_ptr<CsvModus> csv;

    // Set while the document is filled from a file (no change) and while colours are applied (the
    // highlighter's notifications are no edits).
    bool laedt = false;
    bool faerbt = false;
    // The window's listener to the document's changes; it runs after the highlighter's.
    QMetaObject::Connection inhalt_verbindung;
    // A whole text being put into the document, in pieces a thread decodes meanwhile.
    struct Fuellung;
    std::unique_ptr<Fuellung> fuellung;
    // Shows the text a replace all heads for at once, over the text view, until its edits are in.
    QPointer<Grossansicht> gross_ansicht;
    // A long text's store and the light view that edits it in the text view's place.
    std::shared_ptr<Textlager> lager;
    QPointer<Grossansicht> lagerfeld;
    Lagerfarben lagerfarben;
    // Whether the text was beyond the colouring limit at its last change: crossing it takes the preview, the table
    // and the form away or gives them back.
    bool gross_war = false;

    // Replace all: its preparation, and the run through its edits.
    std::unique_ptr<Ersetzungsvorbereitung> vorbereitung;
    std::optional<Ersetzungslauf> lauf;
    QTimer* vorbereitung_takt = nullptr;
    QShortcut* abbruch_taste = nullptr;
    // Where the caret and the view were when a long run began (in the new text or in the old one): they go back
    // there once it is through (the document's undo puts the caret behind the last edit of its first slice).
    int nach_lauf_anfang = -1, nach_lauf_rollen = 0;
    bool nach_lauf_im_neuen = false;

    // The text as UTF-8 as long as the document holds it unchanged (after a long file is opened or replaced
    // in): copying it out of the document takes seconds. `inhalt_stand` counts the document's changes.
    std::shared_ptr<const std::string> utf8;
    std::uint64_t utf8_stand = 0, inhalt_stand = 0;
    // The text before and after a replace all under way.
    Fassung utf8_vorher, utf8_nachher;

    // Where the text view's undo or redo under way leaves the caret, when its step says so (`Caretschritt`): the
    // caret and the selection's other end.
    using Caretziel = std::optional<std::pair<int, int>>;
    std::shared_ptr<Caretziel> schritt_caret = std::make_shared<Caretziel>();

    // Search state.
    std::string suchtext;
    std::vector<suche::Treffer> treffer_liste;
    std::optional<std::size_t> treffer_pos;
    std::pair<int, int> treffer_blick{-1, -1};  // the first and last block whose matches are marked

    // Stand-ins for CR and U+2029 inside the document, chosen per file among characters it does not hold
    // (`stellvertreter`).
    char16_t cr = 0xFFF0, ps = 0xFDE0;
    void stellvertreter_waehlen(std::string_view utf8);  // for a whole new text
    QString hinein_gleich(std::string_view utf8) const;  // with the stand-ins chosen already
    QString roh() const;                                 // the document, line feeds between lines
    std::string heraus(QString s) const;
    static std::string heraus(QString s, char16_t cr, char16_t ps);
    static QString echt(QString s, char16_t cr, char16_t ps);  // the stand-ins back to CR and U+2029
};

}  // namespace editor
