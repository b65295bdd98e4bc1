#pragma once
// JSON Schema support for YAML and JSON documents: a fixed subset of keywords, read exactly as
// described here (it is not a general validator): local $ref, the field facts the form shows, active
// if/then/else branches, validation with German findings, lookup of a file's schema, the catalog, the
// download through curl and the cache.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lk-app/dokumente/yaml_baum.h"

namespace schema {

enum class Typ : std::uint8_t { Objekt = 0, Array = 1, Zeichenkette = 2, Ganzzahl = 3, Zahl = 4, Wahrheitswert = 5, Unbestimmt = 6 };

Typ typ_aus(std::string_view name);
// The text of a value: null "null", a string itself, anything else its compact JSON.
std::string als_text(const nlohmann::ordered_json& wert);

// The merged facts about one schema node.
struct Info {
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::vector<std::string> werte;
    std::vector<std::string> wert_beschreibungen;
    std::vector<std::string> pflicht;
    std::vector<std::string> felder;
    std::optional<std::string> titel;
    std::optional<std::string> beschreibung;
    std::optional<std::string> vorgabe;
    std::optional<std::string> format;
    bool weitere = true;
    Typ typ = Typ::Unbestimmt;
};

// One validation finding.
struct Befund {
    yaml_baum::Pfad pfad;
    std::string meldung;
    std::size_t zeile = 1;
    bool operator==(const Befund&) const = default;
};

using Json = nlohmann::ordered_json;

class Schema {
public:
    std::string quelle;

    static std::expected<Schema, std::string> aus_text(std::string_view text, std::string_view quelle);

    const Json& wurzel() const { return *wurzel_; }

    // Schema nodes are references into wurzel(); child and item schemas come back unresolved.
    const Json& aufloesen(const Json& knoten) const;
    const Json* kind(const Json& knoten, std::string_view schluessel) const;
    const Json* kind_in(const Json& knoten, std::string_view schluessel, std::size_t tiefe) const;
    const Json* element(const Json& knoten) const;
    Info info(const Json& knoten) const;
    void info_in(const Json& knoten, Info& info, std::size_t tiefe, bool mit_pflicht) const;
    Info info_fuer(const Json& knoten, const yaml_baum::Knoten* dok) const;
    bool passt(const Json& knoten, const yaml_baum::Knoten* dok) const;
    void bedingt(const Json& knoten, const yaml_baum::Knoten* dok, Info& info, std::vector<std::string>* inaktiv,
                 std::size_t tiefe) const;
    void alle_zweige(const Json& knoten, Info& info, std::size_t tiefe) const;
    std::vector<std::string> inaktive(const Json& knoten, const yaml_baum::Knoten* dok) const;
    std::vector<std::string> spalten(const Json& knoten) const;
    // Brings the object at `pfad` in line with its now active branches: removes keys of inactive
    // branches and adds keys that they newly require, one per pass, re-reading in between.
    std::string angleichen(std::string_view text, std::span<const yaml_baum::Teil> pfad, yaml_baum::Format format) const;
    // The same in the text itself (no copy of it beside it); true when that changed it.
    bool angleichen_in(std::string& text, std::span<const yaml_baum::Teil> pfad, yaml_baum::Format format) const;
    // Whether `angleichen` may change anything at `pfad`: the schema gives the object there a condition (its own or
    // an allOf member's). Without one, a value written below it is all that changes.
    bool mit_bedingung(std::span<const yaml_baum::Teil> pfad) const;

    std::vector<Befund> pruefen(const yaml_baum::Dokument& d) const;
    void pruefen_knoten(const Json& knoten, const yaml_baum::Knoten& dok, yaml_baum::Pfad& pfad,
                        const yaml_baum::Dokument& d, std::vector<Befund>& befunde, std::size_t tiefe) const;
    static Befund befund(const std::vector<yaml_baum::Zeilenstart>& zeilen, const yaml_baum::Pfad& pfad, std::size_t pos,
                         std::string meldung);

    // Whether the object's condition keys (those an `if` tests) hold values that are not exactly
    // among their choices; then no branch is judged for it and nothing is removed or added.
    bool bedingung_unklar(const Json& knoten, const yaml_baum::Knoten* dok) const;

private:
    std::shared_ptr<const Json> wurzel_;
    struct Besuche;
    void info_in(const Json& knoten, Info& info, std::size_t tiefe, bool mit_pflicht, Besuche& b) const;
    void bedingt(const Json& knoten, const yaml_baum::Knoten* dok, Info& info, std::vector<std::string>* inaktiv,
                 std::size_t tiefe, Besuche& b) const;
    void alle_zweige(const Json& knoten, Info& info, std::size_t tiefe, Besuche& b) const;
    const Json* kind_in(const Json& knoten, std::string_view schluessel, std::size_t tiefe, Besuche& b) const;
    // The schema node at `pfad` when the object there has a condition, else none.
    const Json* bedingtes_objekt(std::span<const yaml_baum::Teil> pfad) const;
    bool passt(const Json& knoten, const yaml_baum::Knoten* dok, std::size_t tiefe) const;
    bool entscheidbar(const Json& wenn, std::size_t tiefe) const;
};

// ---- lookup, catalog, download, cache ----

struct Datei {
    std::filesystem::path pfad;
};
struct Adresse {
    std::string url;
};
struct Eingebaut {
    const std::string* text;
};
using Fundort = std::variant<Datei, Adresse, Eingebaut>;

struct Ladefehler {
    enum class Art : std::uint8_t { NichtGeladen, Meldung };
    Art art = Art::Meldung;
    std::string text;  // the address (NichtGeladen) or the message
};

struct Katalogtreffer {
    std::string name;
    std::string url;
};

std::optional<Fundort> finden(const std::filesystem::path& datei, std::string_view text);
std::expected<Schema, Ladefehler> laden(const Fundort& fundort);
// Largest schema file `laden` reads.
inline constexpr std::uintmax_t GROESSTE_DATEI = 20'000'000;

std::optional<Json> katalog_laden();
std::optional<Katalogtreffer> katalog_treffer(const Json& katalog, std::string_view voller_pfad, std::string_view name);
bool muster_passt(std::string_view muster, std::string_view text);
// The catalog's address: LK_SCHEMA_KATALOG when it is an https address, else the public service.
std::string katalog_adresse();

std::filesystem::path cache_ordner();
std::filesystem::path zwischenspeicher(std::string_view adresse);

// Fetches an https address into the cache through /usr/bin/curl. Blocking: only on a thread of its own.
// `sekunden` is the time limit (30 unless a caller needs another).
std::expected<std::filesystem::path, std::string> herunterladen(std::string_view adresse, int sekunden = 30);

// The body of the download thread: with an address that schema, without one the catalog and then the
// schema it names for the file. Gives the error text, if any.
std::optional<std::string> herunterladen_fuer(const std::filesystem::path& datei, const std::optional<std::string>& adresse);
// Runs it on a short-lived thread and hands the file and the outcome to `fertig` on the main thread.
void herunterladen_starten(std::filesystem::path datei, std::optional<std::string> adresse,
                           std::function<void(const std::filesystem::path&, const std::optional<std::string>&)> fertig);

// ---- built-in schemas ----
namespace einstellungen_schema {
// The settings schema, built once on first use.
const std::string& text();
}  // namespace einstellungen_schema
const std::string& favoriten_text();

}  // namespace schema
