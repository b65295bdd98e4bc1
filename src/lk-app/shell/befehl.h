#pragma once
// The 26 commands of the file manager and the free key, in their fixed order; the id is the word that
// names the command in the settings section `tastenbelegung`. Below: their texts, the menu order and the rule
// that refuses a command where the places shown in the two pages forbid it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class Befehl : std::uint8_t {
    hilfe,
    neu_lesen,
    ansicht,
    bearbeiten,
    kopieren,
    verschieben,
    umbenennen,
    mehrfach_umbenennen,
    umbenennen_rueckgaengig,
    suchen,
    duplizieren,
    neuer_ordner,
    neue_datei,
    papierkorb,
    loeschen,
    packen,
    entpacken,
    laufwerk_links,
    laufwerk_rechts,
    favoriten,
    pfad_eingeben,
    versteckte,
    reiter_neu,
    reiter_zu,
    terminal,
    beenden,
    keiner,
};

inline constexpr std::size_t BEFEHL_ANZAHL = 26;  // without `keiner`

inline constexpr std::array<std::string_view, BEFEHL_ANZAHL + 1> BEFEHL_IDS = {
    "hilfe",       "neu_lesen",      "ansicht",      "bearbeiten",     "kopieren",
    "verschieben", "umbenennen",     "mehrfach_umbenennen", "umbenennen_rueckgaengig", "suchen",
    "duplizieren", "neuer_ordner",   "neue_datei",   "papierkorb",     "loeschen",
    "packen",      "entpacken",      "laufwerk_links", "laufwerk_rechts", "favoriten",
    "pfad_eingeben", "versteckte",   "reiter_neu",   "reiter_zu",      "terminal",
    "beenden",     "keiner"};

constexpr std::string_view befehl_id(Befehl b) { return BEFEHL_IDS[static_cast<std::size_t>(b)]; }

// The command of an id (exact, case-sensitive); "keiner" and unknown words give none.
constexpr std::optional<Befehl> befehl_aus_id(std::string_view id) {
    for (std::size_t i = 0; i < BEFEHL_ANZAHL; ++i)
        if (BEFEHL_IDS[i] == id) return static_cast<Befehl>(i);
    return std::nullopt;
}

namespace befehle {

inline constexpr std::size_t ANZAHL = BEFEHL_ANZAHL;

// The commands in the order of the menu "Befehle"; the position is the item's tag.
extern const std::array<Befehl, ANZAHL> MENUE_REIHENFOLGE;

// The name in the settings section `tastenbelegung` ("kopieren"); empty for `keiner`.
std::string_view schluessel(Befehl b);
// "Kopieren …": menu, tooltips, refusal messages.
std::string_view titel(Befehl b);
// "Kopieren": the function-key buttons.
std::string_view kurz(Befehl b);
// Position in the menu "Befehle" (0 … 25); -1 for `keiner`.
int tag(Befehl b);
// The command of a menu tag; nothing above 25 or below 0.
std::optional<Befehl> aus_tag(int tag);
std::optional<Befehl> aus_schluessel(std::string_view schluessel);
// The command of its number 0 … 26 (26 is `keiner`); nothing otherwise.
std::optional<Befehl> aus_nummer(unsigned nummer);

// What the two pages show, as far as the place check needs it.
struct Orte {
    bool archiv = false;         // A: the active page shows the inside of an archive
    bool anderes_archiv = false; // O: the other page does
    bool server = false;         // S: the active page is on a server
    bool suche = false;          // R: the active page's tab shows search hits
    bool andere_suche = false;   // Q: the other page's tab does
};

// The reason why the command may not run at these places, or nothing.
std::optional<std::string_view> sperre(Befehl b, const Orte& orte);

// "Kopieren: die andere Seite zeigt ein Archiv (nur lesen)." — the title without trailing " …".
std::string sperr_meldung(Befehl b, std::string_view grund);

// Layer of the function-key bar from the held modifiers: Shift alone 1, Alt alone 2, else 0.
inline constexpr int ebene(bool shift, bool alt) { return shift == alt ? 0 : (shift ? 1 : 2); }

}  // namespace befehle
