#pragma once
// The multi-rename engine: search-and-replace steps with placeholders turn the names of the entries of one
// folder into new names; the check judges every planned name; the safe run renames in two phases through
// temporary names and renames everything back on the first failure. Touches no file itself: the renames go
// through an `Umbenenner`. No Qt; callable from any thread (one computation per prepared step at a time).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/umbenennen/namensmuster.h"

namespace umbenennen {

// The options of a run are the settings' rename options (defaults: start 1, 3 digits, "YYYY-MM-DD",
// "hh-mm-ss", the file's time, letter case unchanged).
using Optionen = einstellungen::UmbenennenOptionen;
using Schreibweise = Optionen::Schreibweise;
using DatumAus = Optionen::DatumAus;

// One step as the user wrote it.
struct Schritt {
    std::string suche;    // empty: the whole name
    std::string ersetze;  // the replacement template
    bool gross_klein = false;
    bool endung = false;  // the step sees the name with its extension
    bool operator==(const Schritt&) const = default;
};

// One entry to rename.
struct Ziel {
    std::string name;
    std::optional<std::int64_t> geaendert;  // modification time, seconds since the epoch
    bool ordner = false;
    bool operator==(const Ziel&) const = default;
};

// One part of a compiled template.
namespace teil {
struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
};
struct Name {  // the stem, whole or as a range of characters counted from 1
    std::optional<std::uint64_t> von;
    std::optional<std::uint64_t> bis;
    bool operator==(const Name&) const = default;
};
struct Endung {
    bool operator==(const Endung&) const = default;
};
struct Zaehler {
    bool operator==(const Zaehler&) const = default;
};
struct Datum {
    bool operator==(const Datum&) const = default;
};
struct Uhrzeit {
    bool operator==(const Uhrzeit&) const = default;
};
struct Ordner {
    bool operator==(const Ordner&) const = default;
};
struct Gruppe {
    std::size_t nummer = 0;
    bool operator==(const Gruppe&) const = default;
};
}  // namespace teil
using Teil = std::variant<teil::Text, teil::Name, teil::Endung, teil::Zaehler, teil::Datum, teil::Uhrzeit,
                          teil::Ordner, teil::Gruppe>;

class Ausdruck;  // a compiled search (the engine's pattern and its match space)

// One compiled step.
struct Vorbereitet {
    std::shared_ptr<Ausdruck> ausdruck;  // none for an empty search
    std::vector<Teil> teile;
    bool endung = false;
};

// What a step sees of its entry besides the name.
struct Umgebung {
    std::string_view ordner;  // [P]
    const Optionen* optionen = nullptr;
    std::int64_t zaehler = 0;  // this step's counter value for this entry, from 0
    namensmuster::Zeit zeit;   // [D] and [T]
};

// Errors are German texts: "Suche: …", "Ersetze mit: …", or a name pattern's own.
std::expected<Vorbereitet, std::string> vorbereiten(const Schritt& schritt);
std::expected<bool, std::string> trifft(const Vorbereitet& schritt, std::string_view name, bool ordner);
std::expected<std::string, std::string> schritt_anwenden(const Vorbereitet& schritt, std::string_view name,
                                                         bool ordner, const Umgebung& umgebung);
// The groups of the current match: a text, or none for a group that took no part.
std::expected<std::string, std::string> einsetzen(const std::vector<Teil>& teile, std::string_view stamm,
                                                  std::string_view endung,
                                                  const std::vector<std::optional<std::string_view>>& gruppen,
                                                  const Umgebung& umgebung);
namensmuster::Zeit zeit_aus(std::optional<std::int64_t> geaendert, DatumAus datum_aus);
// The text in the letter case; "ß" in upper case becomes "SS".
std::string anwenden(Schreibweise schreibweise, std::string_view text);
// One new name per entry, or the first error.
std::expected<std::vector<std::string>, std::string> neue_namen(const std::vector<Schritt>& schritte,
                                                                const std::vector<Ziel>& ziele,
                                                                std::string_view ordner, const Optionen& optionen);

// ---- the check ----

// Why a name is no valid file name, or none.
std::optional<std::string> ungueltig(std::string_view name);

struct Pruefung {
    enum class Art : std::uint8_t { Bleibt, Neu, Doppelt, GibtEsSchon, Ungueltig };
    Art art = Art::Bleibt;
    std::string text;  // only for Ungueltig
    bool konflikt() const { return art == Art::Doppelt || art == Art::GibtEsSchon || art == Art::Ungueltig; }
    bool operator==(const Pruefung&) const = default;
};

// Keeps the lower-cased old names and the lower-cased names that stay, so that a preview judges each new
// list of names without mapping the unchanging ones again.
class Pruefer {
public:
    Pruefer(const std::vector<std::string>& alte, const std::vector<std::string>& vorhandene);
    std::vector<Pruefung> pruefen(const std::vector<std::string>& neue) const;

private:
    struct Mengen;
    std::shared_ptr<const Mengen> mengen_;
};
std::vector<Pruefung> pruefen(const std::vector<std::string>& alte, const std::vector<std::string>& neue,
                              const std::vector<std::string>& vorhandene);

// ---- the safe run ----

using Paar = std::pair<std::string, std::string>;  // old name, new name

// Where renames happen. Must never replace an existing entry.
class Umbenenner {
public:
    virtual ~Umbenenner() = default;
    virtual std::expected<void, std::string> umbenennen(const std::string& alt, const std::string& neu) = 0;
};

// "{pid}-{milliseconds since the epoch}": part of the run's temporary names.
std::string kennung();
std::string zwischenname(std::string_view kennung, std::size_t index);
// The number of entries renamed, or the error with what became of the roll-back.
std::expected<std::size_t, std::string> ausfuehren(const std::vector<Paar>& paare, Umbenenner& umbenenner,
                                                   std::string_view kennung);

}  // namespace umbenennen
