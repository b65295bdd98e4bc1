#pragma once
// The 26 commands of the file manager and the free key, in their fixed order; the id is the word that
// names the command in the settings section `tastenbelegung`.
#include <array>
#include <cstdint>
#include <optional>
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
