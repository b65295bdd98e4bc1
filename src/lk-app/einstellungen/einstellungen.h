#pragma once
// The settings record: the in-memory form of einstellungen.yaml. Nothing keeps it in memory: every user
// calls `laden` when it needs a value, so an edit of the file takes effect at the next use.
//
// Leaf values are held as not set (std::nullopt) when absent; the default is applied by the code that
// uses the value. Lists and maps are empty when absent; `favoriten` keeps absent apart from empty.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lk-app/aussehen/aussehen.h"
#include "lk-app/orte/favoriten.h"
#include "lk-app/shell/fenster.h"
#include "lk-app/shell/systemkuerzel.h"
#include "lk-vfs/lib.h"
#include "lk-app/dokumente/satzfehler.h"

namespace lk_vfs::sftp {
struct Ziel;
}
namespace protokoll {
struct Begrenzung;
}

namespace einstellungen {

enum class Symbole : std::uint8_t { Finder, Einfach };

// The column ids in the order of the column enumeration.
inline constexpr std::array<std::string_view, 30> SPALTEN = {
    "name",    "endung",  "groesse",   "geaendert", "erstellt", "geoeffnet", "hinzugefuegt", "status",
    "rechte",  "oktal",   "besitzer",  "gruppe",    "flags",    "acl",       "xattr",        "art",
    "uti",     "belegt",  "gepackt",   "anzahl",    "linkziel", "hardlinks", "programm",     "version",
    "tags",    "kommentar", "herkunft", "quarantaene", "icloud", "inode"};
inline constexpr std::array<std::string_view, 5> STANDARD_SPALTEN = {"name", "endung", "groesse", "geaendert",
                                                                     "rechte"};

struct Darstellung {
    Symbole symbole = Symbole::Finder;
    std::optional<std::vector<std::string>> spalten;
    std::map<std::string, double> breiten;
    std::optional<std::uint8_t> f_leiste;       // 10; 0, 6, 8, 10, 12
    std::optional<std::string> groesse;         // "einheiten", "binaer", "bytes"
    std::optional<bool> versteckte;
    bool operator==(const Darstellung&) const = default;
};

struct Editor {
    std::optional<std::string> standard;        // "intern" or blank: the own editor
    std::map<std::string, std::string> endungen;
    std::map<std::string, std::string> sprachen;

    // The program for F4, or none for the own editor.
    std::optional<std::string> standard_programm() const;

    struct JeEndung {
        enum class Art : std::uint8_t { KeinEintrag, Intern, Programm };
        Art art = Art::KeinEintrag;
        std::string programm;
        bool operator==(const JeEndung&) const = default;
    };
    JeEndung je_endung(std::string_view pfad) const;
    bool operator==(const Editor&) const = default;
};

struct Sprungleiste {
    std::optional<bool> anzeigen;  // absent: shown as soon as it has entries
    std::vector<favoriten::Favorit> eintraege;
    bool operator==(const Sprungleiste&) const = default;
};

struct Updates {
    std::optional<std::uint32_t> abstand_stunden;  // 24; 1 to 168
    bool operator==(const Updates&) const = default;
};

struct Aktualisieren {
    std::optional<std::uint64_t> netz_sekunden;  // 5; 0 to 600, 0 is off
    bool operator==(const Aktualisieren&) const = default;
};

struct Packen {
    std::optional<std::string> praefix;
    std::optional<std::string> suffix;
    std::optional<std::string> format;   // "zip", "tar.gz", "tar.xz", "7z"
    std::optional<std::string> staerke;  // "schnell", "normal", "stark", "ohne"
    std::optional<bool> metadaten;

    // Messages about bad values, in the order praefix, suffix, format, staerke; the name patterns are
    // expanded once at the current time.
    std::vector<std::string> pruefen() const;
    bool operator==(const Packen&) const = default;
};
bool format_bekannt(std::string_view format);
bool staerke_bekannt(std::string_view staerke);

// The line that shows under the packing section of the settings form: the name an archive of a sample
// entry would get now, or why the patterns cannot give one.
struct PackenVorschau {
    enum class Farbe : std::uint8_t { Gruen, Rot };
    std::string zeile;
    Farbe farbe = Farbe::Gruen;
    bool operator==(const PackenVorschau&) const = default;
};
// From the settings text; a text that does not read as settings counts as an empty packing section.
PackenVorschau packen_vorschau(std::string_view text);

struct Entpacken {
    std::optional<bool> ordnerstruktur;  // true
    std::optional<bool> unterordner;     // true
    bool operator==(const Entpacken&) const = default;
};

struct UmbenennenSchritt {
    std::string suche;
    std::string ersetze;
    bool gross_klein = false;
    bool endung = false;
    bool operator==(const UmbenennenSchritt&) const = default;
};

struct UmbenennenVorlage {
    std::string name;
    std::vector<UmbenennenSchritt> schritte;
    bool operator==(const UmbenennenVorlage&) const = default;
};

// The rename options with every default applied.
struct UmbenennenOptionen {
    enum class DatumAus : std::uint8_t { Datei, Jetzt };
    enum class Schreibweise : std::uint8_t { Bleibt, Klein, Gross, Woerter };
    std::int64_t zaehler_start = 1;
    std::uint32_t zaehler_stellen = 3;
    std::string datum = "YYYY-MM-DD";
    std::string uhrzeit = "hh-mm-ss";
    DatumAus datum_aus = DatumAus::Datei;
    Schreibweise schreibweise = Schreibweise::Bleibt;
    bool operator==(const UmbenennenOptionen&) const = default;
};

struct Umbenennen {
    std::optional<std::int64_t> zaehler_start;
    std::optional<std::uint32_t> zaehler_stellen;
    std::optional<std::string> datum;
    std::optional<std::string> uhrzeit;
    std::optional<std::string> datum_aus;
    std::optional<std::string> schreibweise;
    std::vector<UmbenennenVorlage> vorlagen;

    std::pair<UmbenennenOptionen, std::vector<std::string>> optionen() const;
    bool operator==(const Umbenennen&) const = default;
};

struct Protokoll {
    std::optional<std::string> begrenzen;        // "groesse", "tage"
    std::optional<std::uint64_t> groesse_mb;     // 2; 1 to 100
    std::optional<std::uint32_t> tage;           // 30; 1 to 3650
    std::optional<std::string> stufe;            // "normal", "ausfuehrlich", "fehlersuche"
    std::optional<std::string> fehlersuche_bis;  // "24h", "neustart", "immer"
    std::optional<bool> absturzberichte;

    // The log limit and the messages about bad values (needs lk-app/einstellungen/protokoll.h at the call).
    std::pair<protokoll::Begrenzung, std::vector<std::string>> begrenzung() const;
    bool operator==(const Protokoll&) const = default;
};

struct Rueckfragen {
    std::optional<bool> papierkorb;  // true
    bool operator==(const Rueckfragen&) const = default;
};

struct NetzPapierkorb {
    std::optional<std::uint64_t> grenze_mb;  // 1024; 0 is off
    bool operator==(const NetzPapierkorb&) const = default;
};

struct Fehler {
    std::optional<std::uint32_t> blinken;  // 3; 0 to 10, more counts as 10
    std::optional<std::string> ton;        // "Basso"; "system", "aus"
    bool operator==(const Fehler&) const = default;
};

// The one test of a kind word (`art` of connections and favourites): trimmed, ASCII letters in any case.
bool art_ist(const std::optional<std::string>& art, std::string_view wort);

struct Verbindung {
    std::string name;
    std::optional<std::string> art;  // "sftp" (also absent), "smb", "trenner"
    std::optional<std::string> beschriftung;
    std::optional<std::string> freigabe;
    std::string host;
    std::optional<std::uint16_t> port;
    std::optional<std::string> benutzer;
    std::optional<std::string> anmeldung;  // "agent", "schluessel", "passwort"
    std::optional<std::string> schluessel;
    std::optional<std::string> verzeichnis;

    bool ist_trenner() const;
    bool ist_smb() const;
    // The SFTP target of the entry (needs lk-vfs/sftp.h at the call).
    lk_vfs::sftp::Ziel ziel() const;
    bool operator==(const Verbindung&) const = default;
};

struct Laufwerksmenue {
    std::vector<std::string> orte;
    std::vector<std::string> cloud;
    bool operator==(const Laufwerksmenue&) const = default;
};

struct Einstellungen {
    Darstellung darstellung;
    aussehen::Aussehen aussehen;
    Editor editor;
    std::map<std::string, std::string> tastenbelegung;
    std::optional<std::vector<favoriten::Favorit>> favoriten;
    Sprungleiste sprungleiste;
    Updates updates;
    Aktualisieren aktualisieren;
    Packen packen;
    Entpacken entpacken;
    Umbenennen umbenennen;
    Protokoll protokoll;
    Rueckfragen rueckfragen;
    NetzPapierkorb netz_papierkorb;
    Fehler fehler;
    std::vector<Verbindung> verbindungen;
    Laufwerksmenue laufwerksmenue;
    std::vector<fenster::Lage> fenster;
    bool operator==(const Einstellungen&) const = default;
};

// The section keys in their declared order.
inline constexpr std::array<std::string_view, 18> ABSCHNITTE = {
    "darstellung", "aussehen",    "editor",    "tastenbelegung", "favoriten",  "sprungleiste",
    "updates",     "aktualisieren", "packen",  "entpacken",      "umbenennen", "protokoll",
    "rueckfragen", "netz_papierkorb", "fehler", "verbindungen",  "laufwerksmenue", "fenster"};

// Reads einstellungen.yaml from the configuration folder, afresh on every call. A missing or empty file
// gives the defaults; any other failure gives "{path}: {cause}". Callable from any thread.
std::expected<Einstellungen, std::string> laden();
// For callers that only need a value: the loaded record, or the defaults when the file cannot be read.
Einstellungen laden_oder_vorgabe();
// The same for a file given by path.
std::expected<Einstellungen, std::string> laden_aus(const std::string& pfad);
// The same mapping for a text; the reader's error comes back with its line.
std::expected<Einstellungen, satzleser::Fehler> aus_text(std::string_view text);
// The record from a text that must hold one: a null document is an error, not the defaults.
std::expected<Einstellungen, satzleser::Fehler> satz_aus_text(std::string_view text);

// Sets the language of one extension or file name in `editor.sprachen` and gives the whole new text
// (the caller writes it). An entry whose key differs only in case or leading dots is replaced.
std::expected<std::string, std::string> sprache_eintragen(std::string_view text, std::string_view schluessel,
                                                          std::string_view sprache);

// The text of an older favoriten.yaml (a mapping with the one key `favoriten`) read; absent or null: none.
std::expected<std::vector<favoriten::Favorit>, satzleser::Fehler> favoriten_datei_aus(std::string_view text);

// ---- the older TOML settings ----

// The record from the text of an older einstellungen.toml; an error is the five-line TOML error text.
std::expected<Einstellungen, std::string> satz_aus_toml(std::string_view text);
// The complete settings text that an older einstellungen.toml becomes (the converter of the takeover).
std::expected<std::string, std::string> aus_toml(std::string_view text);
// The favourites of an older favoriten.toml (its one key `favorit`), in file order.
std::expected<std::vector<favoriten::Favorit>, std::string> favoriten_aus_toml(std::string_view text);

// ---- the settings text ----

// The whole text of a file; a failure as "{path}: {cause}".
std::expected<std::string, std::string> text_lesen(const std::filesystem::path& pfad);

// The complete commented settings text of a record. The keys that the desktop's own shortcuts take are
// marked in the function-key list (the first form asks the desktop).
std::string als_yaml(const Einstellungen& e);
std::string als_yaml(const Einstellungen& e, const systemkuerzel::Liste& gesperrt);
// Words joined by single blanks wrapped to lines of at most 76 bytes, each line behind `praefix`, joined by
// line feeds (none after the last line).
std::string umbrechen(std::string_view text, std::string_view praefix);
// The lines of the rename templates as they stand below "  vorlagen:" (without those four blanks).
std::vector<std::string> vorlagen_zeilen(const std::vector<UmbenennenVorlage>& vorlagen);
// Makes sure einstellungen.yaml exists: a missing file is created with the default text, an existing one
// (whatever it holds) is never touched. Gives the file's path.
std::expected<std::filesystem::path, lk_vfs::IoFehler> anlegen();

// One value of the settings text set in place, every other line left as it was: `wert` is the scalar text
// as it is to stand (free text quoted by the caller through yaml::skalar). An entry that the completion
// left commented out under a marker is revived rather than added twice. Gives the new text or the error.
std::expected<std::string, std::string> einstellung_im_text(std::string_view text, std::string_view abschnitt,
                                                            std::string_view schluessel, std::string_view wert);
// The same on einstellungen.yaml (created first when missing), written through the atomic replace. The
// error text has no prefix; callers add their own.
std::expected<void, std::string> einstellung_setzen(std::string_view abschnitt, std::string_view schluessel,
                                                    std::string_view wert);

// True for a path whose extension, lowercased, is "yml" or "yaml".
bool ist_yaml(std::string_view pfad);

}  // namespace einstellungen
