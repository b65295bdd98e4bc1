#pragma once
// Keeping the settings file up to date at start: one-time key migrations, entries that the file lacks
// inserted with their defaults under a marker comment and accepted at once, the complete function-key list,
// and the marker comments themselves, which the form view and single-value edits also read.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/einstellungen/tasten.h"
#include "lk-app/shell/systemkuerzel.h"

namespace ergaenzen {

// ---- marker comments of inserted entries ----

inline constexpr std::string_view MARKE_NEU = "# Neu in ";
inline constexpr std::string_view MARKE_FEHLTE = "# Fehlte, Vorgabe gilt: ";

std::size_t markierungen(std::string_view text);
// "neu" or "fehlte" when the line directly above line `zeile` (from 0) is a marker of that kind.
std::optional<std::string> markierung_ueber(std::string_view text, std::size_t zeile);
// "neu" or "fehlte" when the line is a marker of that kind.
std::optional<std::string> markierung(std::string_view zeile);
// The comment line that keeps only the marker's description, at `einzug` blanks.
std::string ohne_markierung(std::string_view zeile, std::size_t einzug);
// The text with the marked entry `schluessel` at `einzug` made active; nothing when there is none.
std::optional<std::string> uebernehmen(std::string_view text, std::string_view schluessel, std::size_t einzug);
// Every marked entry that is no example made active, every marker reduced to its description.
std::string alle_uebernehmen(std::string_view text);
// Every marker reduced to its description; the entries stay as they are.
std::string ausblenden(std::string_view text);

// ---- default lines ----

// The default function of missing keys: a command index per key (tasten::erstbelegung, tasten::alte_vorgabe).
using Vorgabe = std::uint8_t (*)(std::uint32_t nummer, tasten::Zusatz zusatz);

// The 36 key lines of `tastenbelegung` (no indentation), each key the desktop takes preceded by a comment.
std::vector<std::string> tasten_zeilen(const std::map<std::string, std::string>& abschnitt, Vorgabe vorgabe,
                                       const systemkuerzel::Liste& gesperrt);
// The default lines of one part of the appearance section (key path below `aussehen`; empty: all of it).
std::vector<std::string> aussehen_teil(const std::vector<std::string>& pfad);
std::vector<std::string> aussehen();
std::vector<std::string> darstellung();
std::vector<std::string> spalten();
std::vector<std::string> packen();
std::vector<std::string> tasten();

// One expected entry: key path, the version that brought it, its description (lines joined by "\n") and
// its default lines (the key's own line first, the value's lines indented relative to it).
struct Erwartet {
    std::vector<std::string> pfad;
    std::string seit;
    std::string beschreibung;
    std::function<std::vector<std::string>()> zeilen;
};
// The 76 expected entries in the order in which they are checked.
const std::vector<Erwartet>& erwartete();

// The command stored under "shift_f2", when there is one.
std::optional<std::string> shift_f2_befehl(const std::map<std::string, std::string>& abschnitt);
// The one-time moves of F2 to `packen` and of ⇧F2 to `entpacken`; nothing when they do not apply.
std::optional<std::string> f2_umstellen(std::string_view text);
std::optional<std::string> shift_f2_umstellen(std::string_view text);

struct Bericht {
    std::optional<std::string> text;  // the new settings text; none when the file stayed as it was
    unsigned neu = 0;
    unsigned fehlten = 0;
    bool f2_umgestellt = false;
    bool tasten_geaendert = false;
    bool shift_f2_umgestellt = false;
};

// Where `beim_start` looks, and what it asks the desktop; tests give their own.
struct Umgebung {
    std::function<systemkuerzel::Liste()> gesperrt = systemkuerzel::gesperrt;
};

// Brings einstellungen.yaml up to date for the program's version `version`: backup, then the new text.
std::expected<Bericht, std::string> beim_start(std::string_view version, const Umgebung& umgebung = {});
// The same on a text alone (no files): what `beim_start` makes of `text` with the previous version.
Bericht ergaenzen(std::string_view text, const std::optional<std::string>& vorige_version,
                  const systemkuerzel::Liste& gesperrt);

// The notice for the status line after a completion that changed the file; empty when there is none.
std::string hinweis(const Bericht& b);

}  // namespace ergaenzen
