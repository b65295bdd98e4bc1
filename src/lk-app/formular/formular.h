#pragma once
// The form view of an editor window: a section tree on the left, a splitter, and on the right a scrolling
// page of rows laid out by hand, rebuilt from the editor's text after every change. What other parts of
// the form build on is in formular/feld.h (fields, tags, actions), formular/bau.h (the row builder) and
// here: `handler_setzen` for actions, `feld_von`, `anwenden` with an `Absicht`, `bauen`.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "lk-app/formular/feld.h"
#include "lk-app/dokumente/yaml.h"
#include "lk-app/formular/yaml_formular_baum.h"

class QWidget;
class QListView;
class QScrollArea;
class QObject;
class QColor;

namespace editor {
class Editor;
namespace suche {
class Muster;
}
}

namespace yaml_formular {

struct Absicht;

// The tree's width in this process: from the state store once (missing, unparsable or not finite: 190;
// at least 140), then as the splitter leaves it.
double baum_breite();
void baum_breite_setzen(double w);
// The sort mode of the tree and the mapping rows: 0 file order, 1 A–Z, 2 Z–A.
std::uint8_t anzeige_sortierung();
void anzeige_sortierung_setzen(std::uint8_t modus);

// The text a refused form action shows in the status line.
inline constexpr std::string_view NUR_TEXTANSICHT = "Diese Änderung geht nur in der Textansicht.";

class Formular {
public:
    using Handler = std::function<void(Formular&, QWidget* sender)>;

    Formular(editor::Editor& e, QWidget* eltern);
    ~Formular();
    Formular(const Formular&) = delete;
    Formular& operator=(const Formular&) = delete;

    // The split area (hidden until the form view is shown) and its parts.
    QWidget* behaelter() const;
    QListView* baum() const;
    QScrollArea* rollbereich() const;
    // The page of rows; replaced by every build.
    QWidget* ansicht() const;
    editor::Editor& editor() const;

    // Rebuilds tree, rows, controls and the field list from the current text. A value being typed into a
    // field survives: it is carried into the same field of the new build.
    void bauen();
    // A rebuild after a change of the text (coalesced, on the next turn of the event loop).
    void spaeter_bauen();
    bool bau_steht_aus() const;  // such a rebuild is due
    // A long section body is built as far as the page is shown (and one screen below); scrolling builds
    // its next rows. This builds the rest of it now.
    void ganz_bauen();
    bool ganz_gebaut() const;

    // The segment of the tree's sort control that is selected (0 file order, 1 A–Z, 2 Z–A).
    std::uint8_t segment() const;

    const std::vector<Feld>& felder() const;
    // A copy of the control's record; nothing for a control without a valid tag.
    std::optional<Feld> feld_von(const QObject* steuer) const;
    const yaml_baum::Pfad& auswahl() const;
    void auswahl_setzen(yaml_baum::Pfad pfad);
    // The tree rows of the last build: path and label (made when asked for: a long document has many).
    std::vector<Baumzeile> zeilen() const;
    std::size_t zeilen_zahl() const;
    // The sections that hold a search match: their tree rows show a yellow background.
    const std::vector<yaml_baum::Pfad>& treffer() const;
    void treffer_setzen(std::vector<yaml_baum::Pfad> pfade);
    // The document of the text, read once per text: the last one read by the form when it is of this text,
    // else nothing.
    std::shared_ptr<const yaml_baum::Dokument> gelesen(std::string_view text, yaml_baum::Format format) const;
    // The document of the text, read now unless it was read last; kept for the next build. Nothing when
    // the text does not read.
    std::shared_ptr<const yaml_baum::Dokument> lesen(std::string text, yaml_baum::Format format);
    // The document of the text now, its own text the text's: read now unless the last one read is of it.
    std::shared_ptr<const yaml_baum::Dokument> dokument();

    // A long text, held in the editor's store, is read on a thread of its own. Its document: the one of the
    // text now when it was read (kept up with the value edits of the form), else nothing, and its reading
    // starts; `bei_gelesen` tells of every reading's end.
    std::shared_ptr<const yaml_baum::Dokument> lager_dokument(bool lesen_lassen = true);
    // The 0-based line of the text now where character `stelle` of a document lies; for that document, whose
    // moves and value edits made in place keep its own offsets as they were read, through its pieces.
    std::size_t lager_zeile(const yaml_baum::Dokument& d, std::size_t stelle) const;
    // The line of a document below which stand the lines that stand now above its character `stelle` (the
    // start of a member), for the comments and marks above it: for that document after a move the lines above
    // a member may be another's.
    std::size_t zeile_unter(const yaml_baum::Dokument& d, std::size_t stelle) const;
    const yaml::Fehler* lager_fehler() const;  // why the text now did not read
    bool lager_liest() const;
    void lager_vergessen();  // the text went out of the store
    std::function<void()> bei_gelesen;
    // A long text's value written where it stands (`Dokument::wert_spleiss`): one edit of the store, no copy of
    // the text, no reading it again. True when written, false when refused (the window is locked); nothing
    // when it is no such edit, which then goes the way of a whole new text.
    std::optional<bool> wert_schreiben(const yaml_baum::Pfad& pfad, const std::string& skalar);
    // A long text's entry or item `stelle` of the node at the path moved past the next one where they stand
    // (`Dokument::glieder_tausch`): their lines trade places in the store, the tree's members in the document,
    // with nothing copied or read again but the two. As `wert_schreiben` answers; nothing sends the move the way
    // of a whole new text.
    std::optional<bool> glieder_tauschen(const yaml_baum::Pfad& pfad, std::size_t stelle);
    // How many value edits and moves went in where they stand (`wert_schreiben`, `glieder_tauschen`), for a
    // test to tell which way a change went.
    std::uint64_t am_ort() const;

    // Set while the old controls are taken down: text fields that end their editing then write nothing.
    bool abbau() const;

    // The action of a control; runs the registered handler.
    void aktion(Aktion a, QWidget* sender);
    // Replaces the handler of an action (for every form of the process).
    static void handler_setzen(Aktion a, Handler h);
    static bool hat_handler(Aktion a);

    // Tab (forward) or Shift-Tab from a control of the page: the next control of the focus ring is taken
    // once the control has written its value and the form has been rebuilt from it.
    void tab(QWidget* steuer, bool vor);
    // Focuses the control of the field `ziel` (else the one at `stelle` in the ring, at most the last) and
    // scrolls it into view.
    void fokus_setzen(const std::optional<Feld>& ziel, std::size_t stelle);

    // Ends an open text field's editing, so that its value is written first (it may rebuild the form).
    void eingabe_beenden();

    // Hands a new text to the editor as one undoable edit, after checking that it reads back as the old
    // document changed as `absicht` says. Nothing, or a text that does not read back so: a beep and
    // NUR_TEXTANSICHT in the status line. False when nothing was applied.
    bool anwenden(std::optional<std::string> neu, const Absicht& absicht);
    // A change of the document as a form action makes it: the new whole text, or nothing when it cannot. It may
    // run on another thread and then reads nothing but the document it is given.
    // It may settle the intent the new text is checked against (a schema's branches brought in line, say).
    using Aenderung = std::function<std::optional<std::string>(const yaml_baum::Dokument&, Absicht&)>;
    // Makes the change on the document of the text now and applies it as `anwenden` does. A text beyond the
    // colouring limit is changed on a thread ("Formular-Aendern"): the new text, read back and checked, and its
    // tree rows are made there, and the window keeps answering; the form is busy meanwhile and refuses further
    // actions and undo. `danach` hears whether the change went in (for a short text before this returns).
    // False when it was refused at once.
    bool aendern(Aenderung aenderung, const Absicht& absicht, std::function<void(bool)> danach = {});
    // A change or a search of a long text is under way on a thread.
    bool beschaeftigt() const;
    // A change of a long text is under way on its thread: the text does not hold it yet.
    bool aendert() const;
    // Runs `f` once the change under way is in (or refused), after its `danach`; at once when none is.
    void nach_aenderung(std::function<void()> f);
    // The document to look at before a change (its tree and values as the form shows them): a long text's as
    // read and kept up with the value edits made in place, without reading it again.
    std::shared_ptr<const yaml_baum::Dokument> baumdokument();
    // The sections whose search text (`suchtext`) holds a non-empty match of `m`, handed to `fertig`: at once
    // for a short text, for a long one from a thread (an earlier search still under way is dropped).
    void treffer_suchen(std::shared_ptr<const editor::suche::Muster> m, std::function<void(std::vector<yaml_baum::Pfad>)> fertig);

    // The colour dialog for a colour well; it stays with the well's row across rebuilds.
    void farbe_oeffnen(QWidget* well);
    bool farbe_offen(const yaml_baum::Pfad& pfad) const;
    // Writes a colour into the value of field `index` (through the value handlers).
    void farbe_setzen(std::size_t index, const QColor& farbe);

    // Slots of the main thread (read and cleared by the rows they belong to).
    // A corrected number's message for its row.
    std::optional<std::pair<yaml_baum::Pfad, std::string>>& begrenzt();
    // The list or mapping whose member moved last, and its new index.
    std::optional<std::pair<yaml_baum::Pfad, std::size_t>>& verschoben();

    struct Innen;

private:
    std::unique_ptr<Innen> d_;
};

namespace naht {
// Tests: runs on the thread of each change of a long text before the change is made, and may hold it there.
void beim_aendern(std::function<void()> f);
}  // namespace naht

}  // namespace yaml_formular
