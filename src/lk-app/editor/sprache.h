#pragma once
// The language of an editor window or viewer page: what colours its text, checks it, and how Tab and
// Return indent. One object per window, replaced when the user picks another language; used on the main
// thread, except that an editor window checks a long text (`pruefen`) on a thread of its own, on a copy,
// while the main thread goes on colouring: `pruefen` touches no state of the object. Texts are UTF-8;
// every offset handed back (colour spans) counts UTF-16 code units of the whole text, as the text views
// count.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor::sprachen::syntax {
class Grammatik;
}

namespace editor::sprache {

// One coloured run: start and length in UTF-16 code units of the whole text, and the colour kind:
// 0 comment, 1 name (key, tag, function, type, heading), 2 string, 3 number/constant/attribute name,
// 4 special (escape, regex, macro, link, processing instruction), 5 punctuation, 6 keyword.
// A list of spans is in text order and never overlaps.
struct Farbspanne {
    std::size_t start = 0;
    std::size_t laenge = 0;
    std::uint8_t art = 0;
    bool operator==(const Farbspanne&) const = default;
};
using Farbspannen = std::vector<Farbspanne>;

// The result of a check: an error (with the 1-based line to mark, when there is one) or the status text of
// a text that passed.
struct Pruefung {
    bool in_ordnung = false;
    std::optional<std::size_t> zeile;  // errors only
    std::string text;

    static Pruefung fehler(std::optional<std::size_t> zeile, std::string meldung) {
        return {false, zeile, std::move(meldung)};
    }
    static Pruefung gut(std::string status) { return {true, std::nullopt, std::move(status)}; }
    bool operator==(const Pruefung&) const = default;
};

inline constexpr std::size_t UNBEGRENZT = std::numeric_limits<std::size_t>::max();

// Line-wise colouring. The lines after the one being coloured, by distance (0 is the next line), without
// their line feeds; nothing past the last line.
using Folgezeilen = std::function<std::optional<std::u16string_view>(std::size_t)>;
// Set in the state at a line's end while a colour of that line (or of lines before it) depends on the text
// after it, as the kind of a string depends on a colon that follows: when a later line changes, the lines
// whose state carries it are coloured again.
inline constexpr std::uint32_t WARTET = 1u << 30;

class Sprache {
public:
    virtual ~Sprache() = default;

    virtual std::string name() const = 0;
    // Colour spans of the whole text. Only the grammar language keeps a cache between calls.
    virtual std::vector<Farbspanne> faerben(std::string_view text) const = 0;
    // `pfad` may be empty; the YAML language tells the program's own files by it.
    virtual Pruefung pruefen(std::string_view text, std::string_view pfad) const = 0;
    // The check of a language that reads nothing of the text but its line count (`text::zeilen`), from that
    // count: a long text's pieces are then counted as they lie and never put together, a copy as large as the
    // text. Nothing for a language that reads the text.
    virtual std::optional<Pruefung> pruefen_zeilen(std::size_t zeilen) const {
        (void)zeilen;
        return std::nullopt;
    }
    // The check of a text given as pieces in their order, a long text's as they lie in its store: put together,
    // they would be a second text as large as the first. Nothing when the language checks a whole text only (then
    // `pruefen` takes it put together).
    virtual std::optional<Pruefung> pruefen_stuecke(std::span<const std::string_view> teile, std::string_view pfad) const {
        (void)teile;
        (void)pfad;
        return std::nullopt;
    }
    // What the Tab key inserts.
    virtual std::string tab() const = 0;
    // The indentation after a line break, from the current line up to the cursor.
    virtual std::string neuer_einzug(std::string_view zeile) const = 0;
    // The editor puts "✓ " before the status of a passed check only for a language that checks.
    virtual bool prueft() const { return true; }
    // Whether the language colours line by line (`zeile_faerben`); the editor then colours only from an
    // edited line on, until the state at a line's end is the one it had before.
    virtual bool zeilenweise() const { return false; }
    // Colours one line (UTF-16, without its line feed) from the state at its start (0 at the text's start)
    // and returns the state at its end (below 2^31). Spans are in units of the line and appended to `aus`;
    // one may reach a unit past the line, over its line feed. `faerben` of the whole text equals the
    // lines' spans put end to end.
    virtual std::uint32_t zeile_faerben(std::u16string_view zeile, std::uint32_t zustand, const Folgezeilen& danach,
                                        std::vector<Farbspanne>& aus) const {
        (void)zeile, (void)danach, (void)aus;
        return zustand;
    }
    // The longest text (UTF-16 code units) this language colours.
    virtual std::size_t faerben_bis() const { return UNBEGRENZT; }
    virtual bool hat_formular() const { return true; }
    // Format of the document tree: 0 YAML, 1 JSON, 2 XML.
    virtual std::uint8_t baum() const { return 0; }
    virtual bool hat_schema() const { return true; }
    // The text as the schema check reads it; nothing when that is the given text itself.
    virtual std::optional<std::string> fuer_schema(std::string_view text) const {
        (void)text;
        return std::nullopt;
    }
};

// A language kind. `grammatik` is set only for Syntax and points into the process-wide grammar set,
// which lives to the end of the process.
struct Art {
    enum Typ : std::uint8_t { Yaml, Json, Xml, Csv, Text, Syntax };
    Typ typ = Text;
    const sprachen::syntax::Grammatik* grammatik = nullptr;

    // "YAML", "JSON", "XML", "CSV", "Text" or the grammar's name.
    std::string name() const;
    // What `editor.sprachen` stores for the kind: "yaml", "json", "xml", "csv", "text", or the grammar's
    // first file extension as it lists it (its name when it lists none).
    std::string kuerzel() const;
    bool operator==(const Art&) const = default;
};

// The kind of a file from the settings map `editor.sprachen` (file name or extension → language), the
// path and the text. Always finds one; unknown language names in the map are passed over.
Art art(std::string_view pfad, std::string_view text, const std::map<std::string, std::string>& sprachen);

// The language object for a file: the settings are read afresh (unreadable settings count as no
// entries), then `art` and `aus_art`.
std::unique_ptr<Sprache> fuer(std::string_view pfad, std::string_view text);

// The language object of a kind, fitted to the text (indentation unit, CSV separator).
std::unique_ptr<Sprache> aus_art(const Art& art, std::string_view text);

// The kind a language name stands for ("json", "Klartext", "py", "Python" …), or nothing.
std::optional<Art> nach_name(std::string_view name);

// The key of a file in `editor.sprachen`: its extension lower-cased, else its file name, else "".
std::string schluessel(std::string_view pfad);

// The indentation unit of a text (a tab, or 2 to 8 spaces) from its first 2000 lines, or nothing.
std::optional<std::string> einzug_gefunden(std::string_view text);
// The same, two spaces when none is found.
std::string einzug_erkennen(std::string_view text);

// Parts of a path as detection reads them: the file name (empty for a path without one) and its
// extension (empty for none; ".bashrc" has none).
std::string_view dateiname(std::string_view pfad);
std::string_view endung(std::string_view pfad);

}  // namespace editor::sprache
