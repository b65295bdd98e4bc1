#pragma once
// The editor window's Markdown mode: the view switch "Text" / "Beides" / "Vorschau", the outline column with
// its section buttons, and the preview, a web page of the rendered text that is loaded once and then gets
// its body replaced shortly after each pause in typing, following the text's scroll position. The widgets
// live on the main thread; after a pause the outline and the body are read from a copy of the text on a
// thread of the window's own, so that keys typed meanwhile are drawn at once. A long text's outline is read
// there from its store's pieces as they lie (and its preview, once edits bring it below the colouring limit),
// and a section of it moves as a swap of byte ranges in the store.
// The web engine is loaded with the first preview.
#include <QObject>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/editor/gliederung.h"

class QAbstractButton;
class QButtonGroup;
class QPlainTextEdit;
class QTableView;
class QTimer;
class QToolButton;
class QWidget;

namespace webseite {
class Seite;
}

namespace editor {

class Editor;

namespace markdown {

// The views of the Markdown mode, all hidden after building. The preview's page is made on first use.
struct MdTeile {
    QTableView* gliederungstabelle = nullptr;  // the outline column (a scroll view of its own)
    QToolButton* knopf_hoch = nullptr;         // on the outline's rows
    QToolButton* knopf_runter = nullptr;
};
MdTeile teile_bauen(QWidget* eltern);

// --- pure helpers ----------------------------------------------------------------------------------------

inline constexpr int GLIEDERUNG_BREITE = 190;
inline constexpr int SPAETER_MS = 350;

// Widths and the preview's x in a content of width W: text t, preview at p with width v.
struct Masse {
    int text = 0, vorschau_x = 0, vorschau = 0;
};
Masse masse(int breite, int ansicht);

// Where the preview scrolls for the text's first visible line L of N lines: the last rendered heading at
// or above L (-1: none) and the fraction of the way from it to the next heading (or the page's end).
struct Rollziel {
    long index = -1;
    double anteil = 0;
    bool operator==(const Rollziel&) const = default;
};
Rollziel rollziel(std::size_t zeile, std::size_t zeilen, const std::vector<gliederung::Ueberschrift>& vorschau);
// The script that scrolls the page to that point, 10 pixels below its top.
std::string roll_skript(long index, double anteil);
// The script that replaces the preview's body by `html`.
std::string inhalt_skript(std::string_view html);
// The preview's body as the page holds it: the rendered HTML and where each of its top-level nodes starts
// (an element, a comment, or the text between them), one child node of the page's #md each.
struct Koerper {
    std::string html;
    std::vector<std::size_t> anfaenge;
    std::size_t zahl() const { return anfaenge.size(); }
    std::string_view knoten(std::size_t i) const;
};
// Splits a body our renderer made: it leaves raw HTML out and escapes "<" and ">" in text and attributes, so
// every tag is a real one and the elements nest.
Koerper koerper(std::string html);
// What an update changes: the old body's nodes [ab, ab + weg) give way to `html`, the new body's nodes
// from `ab` on that differ. The old body had `zahl` nodes; a page that holds another number answers "neu".
struct Aenderung {
    std::size_t ab = 0, weg = 0, zahl = 0;
    std::string html;
    bool operator==(const Aenderung&) const = default;
};
// Nothing when the bodies are the same.
std::optional<Aenderung> aenderung(const Koerper& alt, const Koerper& neu);
// The script that makes the change in the page and answers "ok", or "neu" when the page's body is not the
// one the change was made for (it is left as it is then).
std::string aenderung_skript(const Aenderung& a);
// The outline with the renderer's titles for headings on the same line (inline formatting resolved).
void titel_uebernehmen(std::vector<gliederung::Ueberschrift>& gliederung,
                       const std::vector<gliederung::Ueberschrift>& vorschau);
// The last entry whose line is at or above `zeile`.
std::optional<std::size_t> eintrag_fuer(const std::vector<gliederung::Ueberschrift>& liste, std::size_t zeile);
// The outline of a text with the renderer's titles, the renderer's headings, and with `mit_vorschau` the
// text's body and the script that brings it into the preview: what an update after a pause shows. With
// the body the page holds (`basis`) the script changes only the nodes that differ, and there is none when
// nothing does; without it, the script replaces the whole body. Any thread.
struct Gelesen {
    std::uint64_t nummer = 0;  // the state of the text it was read from
    std::vector<gliederung::Ueberschrift> gliederung;
    std::vector<gliederung::Ueberschrift> vorschau;
    std::optional<std::string> skript;
    std::shared_ptr<const Koerper> koerper, basis;
    // A long text's outline, read from its pieces (`gliederung` stays empty).
    std::optional<gliederung::Liste> lang;
};
Gelesen lesen(std::string_view text, bool mit_vorschau, std::shared_ptr<const Koerper> basis = nullptr);
// The outline of a long text from its pieces, with the renderer's titles for headings with inline formatting
// (each heading read alone: link references elsewhere in the text are not known then); with `mit_vorschau`
// (a text short enough for the preview) also the renderer's headings, the body and its script as `lesen`
// gives them. Any thread.
Gelesen lesen_lang(std::shared_ptr<const gliederung::Stuecke> text, bool mit_vorschau = false,
                   std::shared_ptr<const Koerper> basis = nullptr);
// The word stored under "markdown" for a view, and the view a stored word stands for.
std::string_view ansicht_wort(int ansicht);
int ansicht_aus(const std::optional<std::string>& wort);

// --- the mode of one window --------------------------------------------------------------------------------

class Modus : public QObject {
public:
    // `mitte` holds the text view; the outline and the preview join it there. The view switch goes into
    // `reihe` (the first toolbar row), where the window places it.
    Modus(Editor& e, QWidget* mitte, QWidget* reihe, QPlainTextEdit* text);
    ~Modus() override;

    // Set up for the window's current language (after opening, a language change, saving under a name).
    void einrichten();
    void anordnen();
    void vorschau_laden();
    void vorschau_neu();
    void rollen_folgen();
    // A change of the text from line `ab` on (the lines above it are as they were): the outline and the preview
    // follow after a pause.
    void geaendert(std::size_t ab);
    // The pause is over: the text goes to the reading thread, whose result is shown when it comes back
    // and still belongs to the newest text handed over.
    void spaeter();
    // Whether outline and preview show the text as it was at the last pause (no pause pending, nothing
    // being read); waiting for it runs the event loop (tests, benchmarks).
    bool aktuell() const;
    void abwarten();
    void gliederung_neu();
    void auswahl_folgen();
    void knoepfe();
    // The title of the section holding the caret, in the text as it is now: the outline's, or while the outline
    // still belongs to the text before a change, the heading read from the text above the caret.
    std::optional<std::string> abschnitt() const;
    void zur_zeile(std::size_t zeile);
    // Moves the current section; false when the window shows no Markdown (the key is not used then).
    bool verschieben(bool hoch);
    // The view switch's action.
    void wechsel(int segment);
    // The text crossed the colouring limit: the preview is offered exactly below it; beyond it the text alone
    // is shown, below it the view last chosen (`grenze_ansicht`, once the change is handled).
    void grenze_gekreuzt(bool gross);
    void grenze_ansicht(bool gross);

    bool ist_markdown() const { return ist_; }
    int ansicht() const { return ansicht_; }
    QWidget* umschalter() const { return umschalter_; }
    const MdTeile& teile() const { return t_; }
    std::vector<gliederung::Ueberschrift> gliederung() const { return gliederung_.alle(); }
    const gliederung::Liste& liste() const { return gliederung_; }
    const std::vector<gliederung::Ueberschrift>& vorschau_gliederung() const { return vorschau_gliederung_; }
    webseite::Seite* seite() const { return seite_.get(); }
    QWidget* vorschau() const;
    QTimer* uhr() const { return uhr_; }

protected:
    // Outside Markdown the text's holder shows exactly while the text does: the views that take the text's
    // place (form, table) hide the text alone.
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    class Modell;
    class Leser;
    void gliederung_neu(std::string_view text);
    void uebernehmen(Gelesen g);
    void uebernehmen(gliederung::Liste neu);
    // A long text's move: a swap of byte ranges in its store, once the outline is the text's.
    bool lang_verschieben(bool hoch);
    void angekommen(Gelesen g);
    void vorschau_laden(std::string_view text);
    void vorschau_neu(std::string_view text);
    // Sends what brings the page from the body it holds to `neu`: a change of some nodes (`teil`) or the
    // whole body.
    void koerper_zeigen(std::shared_ptr<const Koerper> neu, std::optional<std::string> skript, bool teil);
    // A body read on the thread into the preview, when it is shown (from `basis`, the body it was read against).
    void vorschau_zeigen(std::shared_ptr<const Koerper> neu, std::optional<std::string> skript,
                         const std::shared_ptr<const Koerper>& basis);
    void gewaehlt();
    std::size_t caret_zeile() const;
    // The section of line `zeile` read from the text from the last heading the change left as it was (nothing
    // when that is more than a little above it).
    std::optional<std::string> abschnitt_gelesen(std::size_t zeile) const;
    // The table shows a new outline (its rows in steps).
    void neu_zeigen();

    Editor& e_;
    QWidget* mitte_;
    QPlainTextEdit* text_;
    MdTeile t_;
    QWidget* umschalter_ = nullptr;
    QButtonGroup* segmente_ = nullptr;
    Modell* modell_ = nullptr;
    std::unique_ptr<webseite::Seite> seite_;
    std::shared_ptr<const Koerper> koerper_;  // the body the page holds once the scripts sent have run
    QTimer* uhr_ = nullptr;
    QTimer* nachlegen_ = nullptr;  // brings the rest of a long outline's rows
    gliederung::Liste gliederung_;
    std::vector<gliederung::Ueberschrift> vorschau_gliederung_;
    bool ist_ = false;
    int ansicht_ = 1;
    bool springt_ = false;
    // The state last handed to the reader (or read here), and the one shown.
    std::uint64_t nummer_ = 0, gezeigt_ = 0;
    // The first line whose headings may differ between the text the outline was read from and the text now
    // (none: the outline is the text's), and the first line changed since the text last handed to the reader.
    std::optional<std::size_t> anders_ab_, anders_seit_auftrag_;
    // A long text's move asked for before its outline had caught up with the text (up or down).
    std::optional<bool> wartet_;
    std::unique_ptr<Leser> leser_;  // declared last: its thread ends before the members it reports to go
};

}  // namespace markdown
}  // namespace editor
