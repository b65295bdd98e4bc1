#pragma once
// The commands of the main window, their names and texts, the menu order, and the rule that refuses a command
// where the places shown in the two pages forbid it. Pure data and functions; no Qt.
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

namespace befehle {

inline constexpr std::size_t ANZAHL = 26;  // without `keiner`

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
