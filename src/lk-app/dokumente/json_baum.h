#pragma once
// JSON text in the document tree: our own reader, which records the character range of every node
// (comments allowed wherever blanks may stand; otherwise RFC 8259), and the rendering of new values.
// The edits themselves are methods of yaml_baum::Dokument (json_baum.cpp).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lk-app/dokumente/yaml_baum.h"

namespace json_baum {

// A reading error: "Zeile {}: {}" and that line.
struct Lesefehler {
    std::size_t zeile = 1;
    std::string meldung;
};

// The root value of the text, nothing for a text of only blanks and comments, or the first error
// (text after the value included). With an anchor of the text, keys and values that stand in it as
// they read refer to it. Unless `alles_bauen`, objects below the root are left to be built whole on
// first use (Reihe::teilbaum_aufschieben), checked as building them checks them.
std::expected<std::optional<yaml_baum::Knoten>, Lesefehler> lesen(std::string_view text,
                                                                   yaml_baum::Textanker* anker = nullptr,
                                                                   bool alles_bauen = true);

// The entries of an object left for later, built from its bytes ("{" to "}"), whose first character has
// the index `basis`, at nesting depth `tiefe`. The bytes read without error before.
void teilbaum_bauen(std::string_view roh, std::uint32_t basis, std::uint32_t tiefe,
                    yaml_baum::Reihe<yaml_baum::Eintrag>& ziel, yaml_baum::Textanker* anker = nullptr);

// The decoded text of one string literal (from its opening to its closing quote) by RFC 8259, or the
// reason in German why it is refused.
std::expected<std::string, std::string> zeichenkette(std::string_view literal);

// A value as indented JSON: nested members one unit deeper per level; every line feed is followed by
// `basis` so that the block lines up under the line it is placed in. "null" should the writer fail.
std::string darstellen(const nlohmann::ordered_json& wert, std::string_view basis, std::string_view einheit);

// The JSON branches of the document edits (value texts are read as YAML). Each gives nothing when the
// edit does not apply; the document's edit methods, which call them, re-read every result.
std::optional<std::string> setzen(const yaml_baum::Dokument& d, const yaml_baum::Pfad& pfad, std::string_view wert);
std::optional<std::string> block_setzen(const yaml_baum::Dokument& d, const yaml_baum::Pfad& pfad,
                                        const std::vector<std::string>& zeilen, std::string_view einzeilig);
std::optional<std::string> anhaengen(const yaml_baum::Dokument& d, const yaml_baum::Pfad& pfad,
                                     const std::vector<std::string>& zeilen);
std::optional<std::string> entfernen(const yaml_baum::Dokument& d, const yaml_baum::Pfad& pfad);
std::optional<std::vector<yaml_baum::Glied>> glieder(const yaml_baum::Dokument& d, const yaml_baum::Pfad& pfad);
std::optional<std::string> ordnen(const yaml_baum::Dokument& d, const yaml_baum::Pfad& pfad,
                                  const std::vector<std::size_t>& ordnung);

// What a node of a JSON text stands for (literals by their token); nothing for a number no double holds.
std::optional<nlohmann::ordered_json> als_wert(const yaml_baum::Knoten& k);
// A value text read as YAML: a blank text is null; nothing when it does not read.
std::optional<nlohmann::ordered_json> yaml_wert(std::string_view text);
// The lines joined by LF (`einzeilig` when there are none), read as YAML.
std::optional<nlohmann::ordered_json> zeilen_wert(const std::vector<std::string>& zeilen, std::string_view einzeilig);
// The leading spaces and tabs of a line.
std::string basis_einzug(const yaml_baum::Dokument& d, std::size_t zeile);

}  // namespace json_baum
