#pragma once
// XML text in the document tree: our own non-validating reader, which keeps the character position of
// every element, attribute, value, text run and comment so that edits can splice exactly there; the
// mapping of elements into the shared tree; paths back to what they name; escaping and new element
// text. The edits themselves are methods of yaml_baum::Dokument (xml_baum_bearbeiten.cpp).
//
// Only the five predefined entities and character references are decoded: declared entities are never
// expanded, so a document cannot grow itself.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lk-app/dokumente/yaml_baum.h"

namespace xml_baum {

struct Attribut {
    std::string name;
    std::string wert;  // entities decoded
    std::size_t start = 0;
    std::size_t wert_start = 0;  // just after the opening quote
    std::size_t wert_ende = 0;   // the closing quote
    std::size_t ende = 0;        // just after the closing quote
    char anfuehrung = '"';
};

struct Text {
    std::string text;  // decoded; a CDATA section's raw content
    std::size_t start = 0;
    std::size_t ende = 0;
    bool cdata = false;
};

struct Kommentar {
    std::string text;  // raw content between "<!--" and "-->"
    std::size_t start = 0;
    std::size_t ende = 0;
};

struct Anweisung {
    std::size_t start = 0;
    std::size_t ende = 0;
};

struct Element;
// A child element is held apart, so that a content item costs what a text run costs rather than what
// an element does.
using Kindelement = std::unique_ptr<Element>;
using Inhalt = std::variant<Kindelement, Text, Kommentar, Anweisung>;
// The child element of a content item, or nothing.
inline const Element* als_element(const Inhalt& i) {
    const auto* k = std::get_if<Kindelement>(&i);
    return k ? k->get() : nullptr;
}

struct Element {
    std::string name;
    std::vector<Attribut> attribute;
    std::vector<Inhalt> inhalt;
    std::size_t start = 0;           // the "<" of the start tag
    std::size_t name_ende = 0;       // just after the name in the start tag
    std::size_t attribute_ende = 0;  // after the last attribute's closing quote, else name_ende
    std::size_t inhalt_start = 0;    // after ">" (after "/>" when self-closing)
    std::size_t inhalt_ende = 0;     // the "<" of the end tag (after "/>" when self-closing)
    std::size_t ende = 0;            // after the end tag's ">"
    bool selbstschliessend = false;

    // All text items joined (CDATA included), trimmed; whether any is non-blank.
    static std::string text(const std::vector<Inhalt>& inhalt);
    static bool hat_text(const std::vector<Inhalt>& inhalt);
};

// A reading error: "Zeile {}: {}" and that line.
struct Lesefehler {
    std::size_t zeile = 1;
    std::string meldung;
};

// The root element, nothing for a text without any element, or the first error.
std::expected<std::optional<Element>, Lesefehler> einlesen(std::string_view text);

// Whether a text is a name as the reader reads names (no white space and none of " ' / < = >).
bool name_gueltig(std::string_view name);

// The text as the shared tree, built straight from the text: a mapping of the root element's name to
// its node over the whole text; nothing for a text without any element, or the first error. An
// element's node is a scalar when it is a leaf (no attributes, only text), otherwise a mapping of
// "@attribute", "#text" and child names (several children of one name as a list). With `alles_bauen`, no
// element's attributes are left for later: for a reader that goes through the whole tree at once, which
// would build them all and keep the bytes they came from as well. With an anchor of the text, values that
// stand in it as they read, and the bytes of what is left for later, refer to it.
std::expected<std::optional<yaml_baum::Knoten>, Lesefehler> lesen(std::string_view text, bool alles_bauen = false,
                                                                   yaml_baum::Textanker* anker = nullptr);
yaml_baum::Knoten skalar(std::string text, std::size_t start, std::size_t ende);
// The entries of an element left for later whole, from its bytes (see yaml_baum::teilbaum_bauen).
void teilbaum_bauen(std::string_view roh, std::uint32_t basis, std::uint32_t tiefe,
                    yaml_baum::Reihe<yaml_baum::Eintrag>& ziel, yaml_baum::Textanker* anker);

// What a node path names.
struct Ziel {
    enum class Art : std::uint8_t { Element, Mehrere, Attribut, NeuesAttribut, Text, NeuesKind };
    Art art = Art::Element;
    const Element* element = nullptr;        // the element (Element, Text) or the owner (the others)
    std::vector<const Element*> mehrere;     // Mehrere
    const Attribut* attribut = nullptr;      // Attribut
    std::string name;                        // NeuesAttribut (without "@"), NeuesKind
};
std::optional<Ziel> finden(const Element& wurzel, const yaml_baum::Pfad& pfad);

// The element that holds what a path names, read alone from its bytes with positions in the whole text, and
// the path from it on (its name first): `finden` on them finds what it finds on the whole text's root element.
// An edit of a large document reads that element again, not the whole text. It is the deepest element the
// document's tree leads to along the path (the root element at least). Nothing when the text has no root
// element or the path does not start with its name.
struct Ausschnitt {
    Element wurzel;
    yaml_baum::Pfad pfad;
};
std::optional<Ausschnitt> ausschnitt_einlesen(const yaml_baum::Dokument& d, const yaml_baum::Pfad& pfad);

std::string entschluesseln(std::string_view text);
std::string text_maskieren(std::string_view text);
std::string attribut_maskieren(std::string_view text, char anfuehrung);

// A value as element text: null empty, booleans and numbers in their JSON form, strings as they are,
// arrays and objects as compact JSON.
std::string als_text(const nlohmann::ordered_json& wert);
// A new element for a value ("@key" members become attributes, "#text" the text, other members
// children). Nothing when a name breaks the reader's name rule.
std::optional<std::string> element_text(std::string_view name, const nlohmann::ordered_json& wert,
                                         std::string_view einzug, std::string_view einheit);

// The XML branches of the document edits (value texts are read as YAML). Each reads the document's
// text again and gives nothing when the edit does not apply; the document's edit methods, which call
// them, re-read every result.
std::optional<std::string> setzen(const yaml_baum::Dokument& d, const yaml_baum::Pfad& pfad, std::string_view wert);
std::optional<std::string> anhaengen(const yaml_baum::Dokument& d, const yaml_baum::Pfad& pfad,
                                     const std::vector<std::string>& zeilen);
std::optional<std::string> entfernen(const yaml_baum::Dokument& d, const yaml_baum::Pfad& pfad);
std::optional<std::vector<yaml_baum::Glied>> glieder(const yaml_baum::Dokument& d, const yaml_baum::Pfad& pfad);
std::optional<std::string> ordnen(const yaml_baum::Dokument& d, const yaml_baum::Pfad& pfad,
                                  const std::vector<std::size_t>& ordnung);
std::optional<std::string> kommentar_setzen(const yaml_baum::Dokument& d, const yaml_baum::Pfad& pfad,
                                            std::size_t position, std::string_view text);
std::optional<std::string> kommentar_anhaengen(const yaml_baum::Dokument& d, const yaml_baum::Pfad& pfad,
                                               std::string_view text);

}  // namespace xml_baum
