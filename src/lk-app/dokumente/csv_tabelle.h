#pragma once
// CSV text as a table whose records and fields know their byte ranges. Edits never write a table out
// whole: they take the text and the table read from exactly that text and give the complete new text
// in which only the records they concern are rebuilt; other records, quoting, line endings, a byte
// order mark and a missing final line ending stay byte for byte.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace csv_tabelle {

struct Zelle {
    std::string text;  // the value (quotes of a quoted field removed, doubled quotes made single)
    std::size_t start = 0;
    std::size_t ende = 0;
    bool gequotet = false;
};

struct Zeile {
    std::vector<Zelle> zellen;  // never empty
    std::size_t start = 0;
    std::size_t ende = 0;   // before the record's line ending
    std::size_t zeile = 0;  // line feeds before `start`
};

struct Tabelle {
    std::vector<Zeile> zeilen;
    char trenner = ',';
    std::string zeilenende = "\n";
    std::optional<std::size_t> offen;  // record whose quoted field has no closing quote
};

// One part of a rebuilt record: keep field j of the record, or a new raw field text.
using Teil = std::variant<std::size_t, std::string>;

// Never fails: every byte sequence gives a table.
Tabelle lesen(std::string_view text, char trenner);
// Looks at the first TRENNER_PROBE bytes of the text only.
inline constexpr std::size_t TRENNER_PROBE = 65536;
char trenner_erkennen(std::string_view text);
bool kopf_vermuten(const Tabelle& t);
bool ist_zahl(std::string_view zelle);
std::string feld_text(std::string_view wert, char trenner, bool quoten);
std::string zeile_bauen(std::string_view text, const Zeile& zeile, char trenner, const std::vector<Teil>& teile);
// Replaces the listed records (ascending record index) by their new texts; everything else is copied.
std::string zeilen_tauschen(std::string_view text, const std::vector<Zeile>& zeilen,
                            const std::vector<std::pair<std::size_t, std::string>>& neu);

std::optional<std::string> zelle_setzen(std::string_view text, const Tabelle& t, std::size_t zeile, std::size_t feld,
                                        std::string_view wert);
std::optional<std::string> zeile_tauschen(std::string_view text, const Tabelle& t, std::size_t zeile, bool hoch);
std::optional<std::string> spalte_tauschen(std::string_view text, const Tabelle& t, std::size_t feld, bool links);
std::string zeile_einfuegen(std::string_view text, const Tabelle& t, std::optional<std::size_t> zeile,
                            const std::vector<std::string>& werte);
std::optional<std::string> zeile_entfernen(std::string_view text, const Tabelle& t, std::size_t zeile);
std::string spalte_einfuegen(std::string_view text, const Tabelle& t, std::optional<std::size_t> feld,
                             std::optional<std::string_view> kopf);
std::string spalte_entfernen(std::string_view text, const Tabelle& t, std::size_t feld);

}  // namespace csv_tabelle
