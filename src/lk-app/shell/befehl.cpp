/*
 * Answers what a command is called, where it sits in the menu and whether the places in the two
 * pages rule it out. The texts and menu positions come from one constant table whose row index is
 * the command's enum value, so the table and the enum must keep the same order. Lookups by command
 * share one bounds check, which turns `keiner` into empty text or -1. The menu order is derived by
 * inverting the table's tag column, and the lookup by tag reads that derived array. The place
 * check yields just a reason, which a separate function joins with the title into a message.
 */
#include "lk-app/shell/befehl.h"

#include <fmt/format.h>

namespace befehle {

namespace {

// `tag` is the menu position. The column must hold 0 to 25 once each, because the menu order is
// built by using it as an index.
struct Zeile {
    std::string_view schluessel, titel, kurz;
    int tag;
};

// Indexed by the command's number.
constexpr std::array<Zeile, ANZAHL> TABELLE{{
    {"hilfe", "Hilfe", "Hilfe", 23},
    {"neu_lesen", "Neu lesen", "Neu lesen", 14},
    {"ansicht", "Ansicht", "Ansicht", 0},
    {"bearbeiten", "Bearbeiten", "Bearbeiten", 1},
    {"kopieren", "Kopieren …", "Kopieren", 2},
    {"verschieben", "Verschieben …", "Verschieben", 3},
    {"umbenennen", "Umbenennen …", "Umbenennen", 4},
    {"mehrfach_umbenennen", "Mehrfach umbenennen …", "Mehrfach", 5},
    {"umbenennen_rueckgaengig", "Mehrfach umbenennen rückgängig …", "Rückgängig", 6},
    {"suchen", "Dateien suchen …", "Suchen", 15},
    {"duplizieren", "Duplizieren …", "Duplizieren", 7},
    {"neuer_ordner", "Neuer Ordner …", "Neuer Ordner", 8},
    {"neue_datei", "Neue Datei …", "Neue Datei", 9},
    {"papierkorb", "In den Papierkorb", "Papierkorb", 10},
    {"loeschen", "Endgültig löschen …", "Löschen", 11},
    {"packen", "Packen …", "Packen", 12},
    {"entpacken", "Entpacken …", "Entpacken", 13},
    {"laufwerk_links", "Laufwerk links …", "Laufwerk links", 16},
    {"laufwerk_rechts", "Laufwerk rechts …", "Laufwerk rechts", 17},
    {"favoriten", "Favoriten …", "Favoriten", 18},
    {"pfad_eingeben", "Pfad eingeben …", "Pfad", 19},
    {"versteckte", "Versteckte Dateien ein/aus", "Versteckte", 20},
    {"reiter_neu", "Neuer Reiter", "Neuer Reiter", 21},
    {"reiter_zu", "Reiter schließen", "Reiter zu", 22},
    {"terminal", "Terminal hier öffnen", "Terminal", 24},
    {"beenden", "Beenden", "Beenden", 25},
}};

// `keiner` has the number 26, equal to ANZAHL, so it gets a null pointer and the callers fall back
// to their empty value.
const Zeile* zeile(Befehl b) {
    auto i = static_cast<std::size_t>(b);
    return i < ANZAHL ? &TABELLE[i] : nullptr;
}

// The reasons are sentence fragments without a full stop, since `sperr_meldung` adds the title in
// front and the stop behind.
constexpr std::string_view ARCHIV = "im Archiv gesperrt (nur lesen)";
constexpr std::string_view ANDERES_ARCHIV = "die andere Seite zeigt ein Archiv (nur lesen)";
constexpr std::string_view ANDERE_SUCHE = "die andere Seite zeigt ein Suchergebnis";
constexpr std::string_view SUCHE = "im Suchergebnis nicht möglich; ⌫ führt zurück zum Ordner";
constexpr std::string_view SERVER = "auf dem Server nicht möglich";
constexpr std::string_view NUR_LOKAL = "geht nur in Ordnern auf dem Rechner";
constexpr std::string_view ARCHIV_ENTPACKEN = "im Archiv gesperrt; das ganze Archiv von außen entpacken";

}  // namespace

// Inverts the tag column: `ansicht` is row 2 with tag 0, so slot 0 holds `ansicht`; `hilfe` is row
// 0 with tag 23 and lands in slot 23. A repeated tag would leave another slot at its zero value,
// which reads as `hilfe`.
const std::array<Befehl, ANZAHL> MENUE_REIHENFOLGE = [] {
    std::array<Befehl, ANZAHL> r{};
    for (std::size_t i = 0; i < ANZAHL; ++i) r[static_cast<std::size_t>(TABELLE[i].tag)] = static_cast<Befehl>(i);
    return r;
}();

std::string_view schluessel(Befehl b) { auto* z = zeile(b); return z ? z->schluessel : std::string_view{}; }
std::string_view titel(Befehl b) { auto* z = zeile(b); return z ? z->titel : std::string_view{}; }
std::string_view kurz(Befehl b) { auto* z = zeile(b); return z ? z->kurz : std::string_view{}; }
int tag(Befehl b) { auto* z = zeile(b); return z ? z->tag : -1; }

std::optional<Befehl> aus_tag(int t) {
    // Tested while still signed, since a negative tag cast to an index would become huge.
    if (t < 0 || t >= static_cast<int>(ANZAHL)) return std::nullopt;
    return MENUE_REIHENFOLGE[static_cast<std::size_t>(t)];
}

std::optional<Befehl> aus_schluessel(std::string_view s) {
    for (std::size_t i = 0; i < ANZAHL; ++i)
        if (TABELLE[i].schluessel == s) return static_cast<Befehl>(i);
    return std::nullopt;
}

std::optional<Befehl> aus_nummer(unsigned n) {
    // The limit itself passes, because 26 is `keiner`; callers that want a real command must
    // filter it out.
    if (n > ANZAHL) return std::nullopt;
    return static_cast<Befehl>(n);
}

std::optional<std::string_view> sperre(Befehl b, const Orte& o) {
    // The short names match the letters given in `Orte`.
    const bool A = o.archiv, O = o.anderes_archiv, S = o.server, R = o.suche, Q = o.andere_suche;
    using enum Befehl;
    // Within a case the order of the tests picks the reason shown when several apply. Commands
    // without a case are allowed in every place.
    switch (b) {
    case bearbeiten:
    case papierkorb:
    case loeschen:
        if (A) return ARCHIV;
        break;
    case kopieren:
        if (Q) return ANDERE_SUCHE;
        if (O && !A) return ANDERES_ARCHIV;
        break;
    case verschieben:
        if (Q) return ANDERE_SUCHE;
        if (O && !A) return ANDERES_ARCHIV;
        // Reached with both pages in archives too, because the test above leaves that case to the
        // active page's own reason.
        if (A) return ARCHIV;
        break;
    case umbenennen:
    case mehrfach_umbenennen:
    case umbenennen_rueckgaengig:
    case neuer_ordner:
        if (R) return SUCHE;
        if (A) return ARCHIV;
        break;
    case suchen:
        if (A || S) return NUR_LOKAL;
        break;
    case duplizieren:
    case neue_datei:
        if (R) return SUCHE;
        if (S) return SERVER;
        if (A) return ARCHIV;
        break;
    case packen:
        if (R) return SUCHE;
        if (Q) return ANDERE_SUCHE;
        if (O && !A) return ANDERES_ARCHIV;
        if (A) return ARCHIV;
        break;
    case entpacken:
        if (R) return SUCHE;
        if (Q) return ANDERE_SUCHE;
        if (O && !A) return ANDERES_ARCHIV;
        if (A) return ARCHIV_ENTPACKEN;
        break;
    case terminal:
        if (S) return SERVER;
        if (A) return ARCHIV;
        break;
    default:
        break;
    }
    return std::nullopt;
}

std::string sperr_meldung(Befehl b, std::string_view grund) {
    std::string_view t = titel(b);
    // The ellipsis takes several bytes in UTF-8, so the suffix is cut by its byte length:
    // "Kopieren …" becomes "Kopieren".
    constexpr std::string_view PUNKTE = " …";
    while (t.ends_with(PUNKTE)) t.remove_suffix(PUNKTE.size());
    return fmt::format("{}: {}.", t, grund);
}

}  // namespace befehle
