#pragma once
// The document tree over structured text. A Dokument holds the source text and a tree of nodes that
// know their character ranges; every edit returns the complete new text (or nothing when it does not
// apply) made by splicing the old text, so that comments, order, quoting and indentation elsewhere
// stay byte for byte. Positions are character indexes (Unicode scalar values); lines split at LF only.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lk-app/dokumente/yaml.h"

namespace xml_baum {
struct Element;
}

namespace yaml_baum {

enum class Format : std::uint8_t { Yaml = 0, Json = 1, Xml = 2 };

enum class Stil : std::uint8_t { Schlicht = 0, Einfach = 1, Doppelt = 2, Block = 3 };

enum class Art : std::uint8_t { Skalar, Abbildung, Liste, Null };

struct Eintrag;

// The small members last: a node is 104 bytes instead of 120, which large documents feel.
struct Knoten {
    std::string text;                // Skalar: decoded value
    std::vector<Eintrag> eintraege;  // Abbildung, in text order (duplicates kept)
    std::vector<Knoten> elemente;    // Liste
    std::size_t start = 0;
    std::size_t ende = 0;
    Art art = Art::Null;
    Stil stil = Stil::Schlicht;  // Skalar
    bool fluss = false;

    // First entry with that key (mappings only).
    const Eintrag* eintrag(std::string_view schluessel) const;
    // Plain scalar that is empty or "null", "Null", "NULL", "~".
    bool ist_null() const;
};

struct Eintrag {
    std::string schluessel;  // "?" for a key that is not a scalar
    Knoten wert;
    std::size_t schluessel_start = 0;
    std::size_t schluessel_ende = 0;  // just past the key node
};

// One step of a path: a key or a list position.
struct Teil {
    std::variant<std::string, std::size_t> wert;

    static Teil schluessel(std::string s) { return Teil{std::move(s)}; }
    static Teil index(std::size_t i) { return Teil{i}; }
    const std::string* als_schluessel() const { return std::get_if<std::string>(&wert); }
    const std::size_t* als_index() const { return std::get_if<std::size_t>(&wert); }
    bool operator==(const Teil&) const = default;
};
using Pfad = std::vector<Teil>;

// Members' indentation, first line and end line (exclusive) of a node.
struct Bereich {
    std::size_t einzug = 0;
    std::size_t erste = 0;
    std::size_t ende = 0;
};

// Indentation of new members and the line after which they go.
struct Einfuegestelle {
    std::size_t einzug = 0;
    std::size_t zeile = 0;
};

enum class GliedArt : std::uint8_t { Schluessel, Index, Kommentar };

// One member of a mapping or list: an entry, an item or a block of free comment lines.
struct Glied {
    GliedArt art = GliedArt::Schluessel;
    std::string text;       // the key, or the comment text
    std::size_t index = 0;  // the item's position
    std::size_t von = 0;
    std::size_t bis = 0;  // inclusive
    bool operator==(const Glied&) const = default;
};

// A commented-out entry ("# key: value") of a mapping.
struct Auskommentiert {
    std::string schluessel;
    std::string wert;
    std::optional<std::string> kommentar;
    std::size_t zeile = 0;
};

// The byte offset of each character index of a text, without an entry per character: a block of 64
// characters that are all ASCII costs one offset, other blocks one byte per character. The table keeps
// no copy of the text; whoever holds the text reads characters through it. Immutable; shared by the
// copies of a document.
class Zeichentabelle {
public:
    // With `zeilen`, also fills in the character index where each line begins.
    explicit Zeichentabelle(std::string_view text, std::vector<std::size_t>* zeilen = nullptr);
    std::size_t anzahl() const { return anzahl_; }
    std::size_t byte(std::size_t i) const;  // i <= anzahl(): the byte length for i == anzahl()
    // i < anzahl(), in the text the table was made for; an invalid byte reads as U+FFFD.
    char32_t zeichen(std::string_view text, std::size_t i) const;

private:
    struct Block {
        std::size_t byte;   // of the block's first character
        std::size_t innen;  // start of its per-character offsets in innen_, or KEINE for an ASCII block
    };
    static constexpr std::size_t KEINE = static_cast<std::size_t>(-1);
    std::size_t bytes_ = 0;
    std::size_t anzahl_ = 0;
    std::vector<Block> bloecke_;
    std::vector<std::uint8_t> innen_;
};

// The byte offset of every character index, plus the text's byte length (N + 1 entries).
class Versatz {
public:
    Versatz();
    explicit Versatz(std::shared_ptr<const Zeichentabelle> t) : t_(std::move(t)) {}
    std::size_t operator[](std::size_t i) const { return t_->byte(i); }
    std::size_t size() const { return t_->anzahl() + 1; }
    std::vector<std::size_t> als_liste() const;
    bool operator==(const std::vector<std::size_t>& v) const { return als_liste() == v; }
    const std::shared_ptr<const Zeichentabelle>& tabelle() const { return t_; }

private:
    std::shared_ptr<const Zeichentabelle> t_;
};

// The characters of a text, by index: a view of the text and its table, valid while both live.
class Zeichen {
public:
    Zeichen(const Zeichentabelle& t, std::string_view text) : t_(&t), text_(text) {}
    char32_t operator[](std::size_t i) const { return t_->zeichen(text_, i); }
    std::size_t size() const { return t_->anzahl(); }
    bool empty() const { return t_->anzahl() == 0; }

private:
    const Zeichentabelle* t_;
    std::string_view text_;
};

struct Raster {
    Versatz versatz;                  // byte offset of each character, plus the byte length
    std::vector<std::size_t> zeilen;  // character index where each line begins
};

Raster raster(std::string_view text);
// Leading U+0020 of one line.
std::size_t einzug(std::string_view zeile);
// (key, value) when the line is a commented-out entry.
std::optional<std::pair<std::string, std::string>> auskommentierter_eintrag(std::string_view zeile);
// A comment line that is neither a commented-out entry nor a marker line.
bool freier_kommentar(std::string_view zeile);
// Comment lines for a text at an indentation ("{}# {}", blank lines "{}#"), joined by LF.
std::string kommentar_zeilen(std::string_view text, std::size_t einzug);
// The scalar text to write for a value typed into a field of schema type `typ`, keeping the quoting
// of the scalar it replaces.
std::string skalar_fuer(std::string_view typ, std::string_view wert, Stil alt);

// Same content: kinds, keys, scalar texts and styles, in order; positions do not count.
bool gleich(const Knoten& a, const Knoten& b);

// Nesting of collections that reading accepts.
inline constexpr std::size_t TIEFE_GRENZE = 200;

class Dokument {
public:
    std::string text;
    Versatz versatz;
    std::vector<std::size_t> zeilen{0};
    std::optional<Knoten> wurzel;
    bool mehrere = false;
    bool anker = false;
    Format format = Format::Yaml;

    static std::expected<Dokument, yaml::Fehler> lesen(std::string_view text);
    static std::expected<Dokument, yaml::Fehler> lesen_als(std::string_view text, Format format);

    // Lookups.
    const Knoten* knoten(const Pfad& pfad) const;
    std::size_t spalte(std::size_t pos) const;
    std::size_t zeile_von(std::size_t pos) const;
    std::string zeilen_text(std::size_t zeile) const;
    std::size_t letzte_zeile(const Knoten& k) const;
    std::optional<std::size_t> strich_vor(const Knoten& k) const;
    std::optional<Bereich> bereich(const Pfad& pfad) const;
    std::size_t zeichen_zahl() const { return versatz.size() - 1; }

    // Value edits. Value texts and body lines are written as if they began at column 0 (a literal
    // block's body two spaces in); the tree moves their continuation lines to the column of the key
    // or dash that receives them.
    std::string ersetzen(std::size_t von, std::size_t bis, std::string_view neu) const;
    std::optional<Einfuegestelle> einfuegestelle(const Pfad& pfad) const;
    std::optional<std::string> setzen(const Pfad& pfad, std::string_view wert) const;
    std::optional<std::string> block_setzen(const Pfad& pfad, const std::vector<std::string>& zeilen,
                                            std::string_view einzeilig) const;

    // Order of members.
    std::optional<std::vector<Glied>> glieder(const Pfad& pfad) const;
    std::optional<std::string> liste_ordnen(const Pfad& pfad, const std::vector<std::size_t>& ordnung) const;
    std::optional<std::string> glieder_ordnen(const Pfad& pfad, const std::vector<std::size_t>& ordnung) const;

    // Reading comments.
    std::optional<std::string> kommentar_ueber(std::size_t zeile) const;
    std::vector<Auskommentiert> auskommentierte(const Pfad& pfad) const;
    std::optional<std::string> kommentar_dahinter(const Knoten& k) const;
    bool mit_kommentaren(const Pfad& pfad) const;

    // Appending and removing.
    std::optional<std::string> anhaengen(const Pfad& pfad, const std::vector<std::string>& zeilen) const;
    std::optional<std::string> entfernen(const Pfad& pfad) const;

    // Comment edits.
    std::optional<std::string> kommentar_setzen(const Pfad& pfad, std::size_t position, std::string_view text) const;
    std::optional<std::string> kommentar_anhaengen(const Pfad& pfad, std::string_view text) const;
    std::optional<std::string> kommentar_einfuegen(const Pfad& pfad, const std::vector<std::string>& zeilen) const;

    // JSON edits (json_baum_bearbeiten.cpp).
    std::optional<std::string> wert_setzen(const Pfad& pfad, const nlohmann::ordered_json& wert) const;
    // Inserts a member into an array or object; `glied` renders it for a base indentation.
    std::optional<std::string> glied_einfuegen(const Knoten& behaelter,
                                               const std::function<std::string(std::string_view)>& glied) const;
    std::optional<std::string> json_anhaengen(const Pfad& pfad, const std::vector<std::string>& zeilen) const;
    std::optional<std::string> json_ordnen(const Pfad& pfad, const std::vector<std::size_t>& ordnung) const;

    // XML edits (xml_baum_bearbeiten.cpp). Ranges are character ranges [von, bis).
    using Strecke = std::pair<std::size_t, std::size_t>;
    std::optional<std::string> xml_setzen(const Pfad& pfad, std::string_view wert) const;
    std::string xml_text_setzen(const xml_baum::Element& e, std::string_view text) const;
    // `kind` renders the new child for the indentation it will begin at.
    std::optional<std::string> xml_kind_einfuegen(const xml_baum::Element& eltern,
                                                  const std::function<std::optional<std::string>(std::string_view)>& kind) const;
    std::string xml_weg(std::vector<Strecke> strecken) const;
    Strecke xml_zeile_um(Strecke s) const;
    std::optional<std::string> xml_umstellen(const std::vector<Strecke>& strecken, const std::vector<std::size_t>& ordnung) const;
    std::optional<std::vector<std::pair<Glied, Strecke>>> xml_glieder_mit(const Pfad& pfad) const;
    static std::string xml_kommentar(std::string_view text, std::string_view einzug);
    std::optional<std::string> xml_ordnen(const Pfad& pfad, const std::vector<std::size_t>& ordnung) const;
    std::optional<std::string> xml_anhaengen(const Pfad& pfad, const std::vector<std::string>& zeilen) const;

private:
    Zeichen zeichen() const { return Zeichen(*versatz.tabelle(), text); }
    std::size_t bom_ = 0;
    // The text holds what the line-based edits cannot place safely: line breaks other than LF and CR LF
    // (the reader breaks lines at CR, NEL, LS and PS too) or keys written with the explicit "?".
    bool gesperrt_ = false;
    // The line after the first document's last line: only the first document is in the tree.
    std::size_t dok_ende_ = 1;

    using Pruefung = std::function<bool(const Knoten* alt, const Knoten* neu)>;
    // What a value text (written for column 0) reads as; nothing when it does not read as one value.
    static std::optional<std::function<bool(const Knoten&)>> wert_pruefung(std::string_view wert);
    // The check for keys pfad[laenge..] added below the node at the path's first `laenge` steps, the last
    // of them holding a value that `ende` accepts.
    static Pruefung neue_schluessel(const Pfad& pfad, std::size_t laenge, std::function<bool(const Knoten&)> ende);
    // `mit` holds the members of `ohne` and one more at position `stelle`: a collection of the same kind.
    static bool ein_glied_mehr(const Knoten& mit, const Knoten& ohne, std::size_t stelle);
    // `b` holds the members of `a` in the order `reihe` gives (b's i-th member is a's reihe[i]-th).
    static bool umgeordnet(const Knoten* a, const Knoten* b, const std::vector<std::size_t>& reihe);
    bool bearbeitbar() const { return !anker && !gesperrt_; }
    // The new text when it reads as this document with nothing changed but the node at `ort`, which
    // `pruefe` judges (old and new node, either may be absent); else nothing. No edit hands back a text
    // that does not say what the edit meant.
    std::optional<std::string> bestaetigt(std::optional<std::string> neu, const Pfad& ort, const Pruefung& pruefe) const;
    // JSON: the node at the path (created with its missing keys, if need be) now holds `wert`.
    std::optional<std::string> json_bestaetigt(std::optional<std::string> neu, const Pfad& pfad,
                                               const nlohmann::ordered_json& wert) const;
    // XML: the tree outside `ort` (or the longest part of it that exists) is as it was. An element's
    // shape in the tree follows its whole content (a leaf until it holds more than text), so the
    // element the edit works in may change in more than the one member.
    std::optional<std::string> xml_bestaetigt(std::optional<std::string> neu, const Pfad& ort) const;
    // The longest proper prefix of the path that leads to a node (the root's empty path when none does).
    std::size_t vorhandene_laenge(const Pfad& pfad) const;
    // Like `ersetzen`; a piece that may hold a block scalar and reaches the end of a text without a final
    // line break gets one, so that the block keeps its last line break.
    std::string spleissen(std::size_t von, std::size_t bis, std::string neu) const;
    // A value for a node whose parent is indented `eltern`, placed before line `folgt`: when it is a block
    // scalar, its body goes deeper than every comment line it would otherwise swallow. Nothing when that
    // is not possible.
    std::optional<std::string> block_vor(std::string wert, std::size_t eltern, std::size_t folgt) const;

    std::size_t zeilen_start(std::size_t zeile) const;
    std::size_t zeilen_ende(std::size_t zeile) const;
    bool leer_zeile(std::size_t zeile) const;
    std::optional<std::string> setzen_yaml(const Pfad& pfad, std::string_view wert) const;
    std::optional<std::string> anhaengen_yaml(const Pfad& pfad, const std::vector<std::string>& zeilen) const;
    std::optional<std::string> nullwort_weg(const Knoten& k) const;
    bool im_fluss(const Pfad& pfad) const;
    static Dokument roh(std::string_view text, Format format);
};

}  // namespace yaml_baum
