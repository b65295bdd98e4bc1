#pragma once
// A long text as the light view edits it: a list of pieces of unchanging buffers (the text as opened, each text
// a replace all made, and one growing buffer of everything typed or pasted), each piece with its count of line
// feeds. Replacing the whole text, and undoing that, swaps the list and costs nothing that grows with the text;
// a typed character splits one piece. Places are byte offsets into the UTF-8 text; blocks are counted as the
// text view counts them: one more than there are line feeds. Main thread only (a text handed out by `ganz` may
// go to any thread).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace editor {

// The line starts of a text (`zeilen_index`) when the text is valid UTF-8, else nothing: both in one pass over
// it, for a file being opened (none for a text longer than `LAENGSTER_TEXT`).
std::optional<std::vector<std::uint32_t>> zeilen_wenn_utf8(std::string_view text);
// The bytes of the longest line of a text with these line starts (its line feed not counted).
std::size_t laengste_zeile(const std::vector<std::uint32_t>& zeilen, std::size_t groesse);
// The longest text the editor holds, in bytes: its places and line starts are 32 bits wide, and one place more
// than the text's length must fit as well. Files and edits beyond it are refused with this wording.
inline constexpr std::size_t LAENGSTER_TEXT = 4'294'967'294;
inline constexpr const char* LAENGSTER_TEXT_WORTE = "4.294.967.294 Byte";

class Textlager {
public:
    // The text with its line starts (`zeilen_index`; made here when not given). At most `LAENGSTER_TEXT` bytes.
    explicit Textlager(std::shared_ptr<const std::string> text,
                       std::shared_ptr<const std::vector<std::uint32_t>> zeilen = {});
    ~Textlager();
    Textlager(const Textlager&) = delete;
    Textlager& operator=(const Textlager&) = delete;

    std::size_t groesse() const;  // bytes
    // Blocks: line feeds + 1, the lines the ruler numbers (a final line feed starts an empty last one).
    std::size_t bloecke() const;
    // Where block `nr` starts, and where it ends (at its line feed, or at the end of the text).
    std::size_t anfang(std::size_t nr) const;
    std::size_t ende(std::size_t nr) const;
    // The block a place lies in (the place of a line feed belongs to the block it ends).
    std::size_t block_bei(std::size_t ort) const;
    // The bytes [von, bis), clamped to the text.
    std::string lesen(std::size_t von, std::size_t bis) const;
    // The byte at `ort` ('\0' behind the end).
    char byte(std::size_t ort) const;
    // The whole text: the same object again as long as nothing changed (made once after a change).
    std::shared_ptr<const std::string> ganz() const;
    // Its line starts, likewise.
    std::shared_ptr<const std::vector<std::uint32_t>> ganz_zeilen() const;
    // The text as it stands now, to be put together on any thread: it shares the buffers that never change and
    // copies only what the growing one holds of it (what was typed or pasted). A copy of a long text made on the
    // main thread would hold the window: its fresh pages alone take a second and more on a busy machine.
    struct Abzug {
        std::shared_ptr<const std::string> ganz;  // the whole text, when it was at hand already
        std::vector<std::pair<std::shared_ptr<const void>, std::string_view>> teile;
        std::size_t groesse = 0;
        std::shared_ptr<const std::string> zusammensetzen() const;
        // The text's bytes in order, as views into what this holds (valid while it lives).
        std::vector<std::string_view> sichten() const;
    };
    Abzug abzug() const;
    // Counts the changes (edits, undo, redo, swaps).
    std::uint64_t stand() const { return stand_; }
    // Names the text as it stands: the same number while the text is the same, and again when an undo or a
    // redo brings it back; every edit, join and swap makes a new one, never used by any other store.
    std::uint64_t kennung() const;

    // UTF-16 units, as Qt and the colouring count: of the whole text, of the bytes before `ort`, and the byte
    // place of a unit offset (the start of a character; one inside a surrogate pair gives its character's
    // start; behind the end the end). Each buffer's units are counted once, when first asked for, at every
    // 4 KiB; from then on a question costs a search and at most 4 KiB counted.
    std::size_t einheiten() const;
    std::size_t einheiten_bis(std::size_t ort) const;
    std::size_t ort_bei_einheit(std::size_t einheit) const;
    // The units of the bytes [von, bis), and the place from which `einheiten` units lie after `von` (at most
    // `bis`): a short range (a line) is counted as it lies, so that a place far down a long text opened costs
    // no count of all before it.
    std::size_t einheiten(std::size_t von, std::size_t bis) const;
    std::size_t ort_nach_einheiten(std::size_t von, std::size_t einheiten, std::size_t bis) const;
    // The bytes whose units are counted and kept so far (from the start of each buffer).
    std::size_t gezaehlt() const;

    // An edit: [von, bis) becomes `neu`, one step of the undo history. `zusammen`: the step joins the one before
    // when that was made the same way right before it (typing on behind it, or deleting on backwards or
    // forwards) and was not closed, so that a typed word undoes at once. The redo history is dropped.
    // `cursor_vorher` (caret, anchor) is where the caret was before the step; undo gives it back.
    // Typing and deleting never join each other; a typed line feed joins the word before it and ends it (the
    // next key starts a step of its own). Places are clamped to the text and must lie between characters. An
    // edit that would make the text longer than `LAENGSTER_TEXT` throws std::length_error and changes nothing.
    void ersetzen(std::size_t von, std::size_t bis, std::string_view neu, bool zusammen = false,
                  std::pair<std::size_t, std::size_t> cursor_vorher = {0, 0});
    // The whole text becomes `text` as one step (replace all): no copy, and its line starts are taken as given
    // (made here when not given). A longer text throws std::length_error, as the constructor does.
    // `cursor_nachher` is where the caret goes in the new text when the step is redone (else behind its end).
    void ersetzen_ganz(std::shared_ptr<const std::string> text,
                       std::shared_ptr<const std::vector<std::uint32_t>> zeilen = {},
                       std::pair<std::size_t, std::size_t> cursor_vorher = {0, 0},
                       std::optional<std::pair<std::size_t, std::size_t>> cursor_nachher = std::nullopt);
    // A rearrangement as one step (a section moved): [von, bis) becomes the parts in order, each a range of the
    // text as it is now, whose pieces are taken as they are (no byte is copied), or new bytes. Ranges lie
    // between characters. `cursor_nachher` as for `ersetzen_ganz`. Throws std::length_error as `ersetzen` does.
    struct Teil {
        std::size_t von = 0, bis = 0;
        std::string_view neu;  // when not empty, these bytes instead of a range
    };
    void umstellen(std::size_t von, std::size_t bis, const std::vector<Teil>& teile,
                   std::pair<std::size_t, std::size_t> cursor_vorher = {0, 0},
                   std::optional<std::pair<std::size_t, std::size_t>> cursor_nachher = std::nullopt);
    // The next edit starts a step of its own.
    void schritt_schliessen();

    // What an undo or redo changed: the range of the text now that holds the changed part ([von, bis)), and
    // the caret: after an undo where it was before the step (`cursor_vorher`), after a redo behind the new text.
    struct Wechsel {
        std::size_t von = 0, bis = 0;
        std::size_t cursor = 0, anker = 0;
        bool ganz = false;  // a swap of the whole text
    };
    bool kann_rueckgaengig() const;
    bool kann_wiederholen() const;
    std::optional<Wechsel> rueckgaengig();
    std::optional<Wechsel> wiederholen();
    // The saved state: `geaendert` is false while the text is the one `gesichert` marked (reached again
    // through undo or redo as well).
    void gesichert();
    bool geaendert() const;
    // Drops the undo history (a new text was loaded).
    void verlauf_leeren();

    // Hears every change once it is made: where, how many bytes went, how many came (a swap: 0, old size,
    // new size).
    std::function<void(std::size_t wo, std::size_t weg, std::size_t neu)> bei_aenderung;

    struct Innen;

private:
    std::unique_ptr<Innen> d_;
    std::uint64_t stand_ = 0;
};

}  // namespace editor
