#pragma once
// The function-key bar's arithmetic and labels, without widgets.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/shell/befehl.h"

namespace fleiste {

// A label too wide for its button is drawn smaller, down to this share of the bar's font, before it breaks
// onto a second line or is cut.
inline constexpr double KLEINSTE_SCHRIFT = 0.75;
// The buttons' height at the standard size of the bar font (the bar is 6 higher).
inline constexpr int KNOPF_HOEHE = 28;

// The keys shown for a bar count: 6 → F3…F8, 8 → F3…F10, 10 → F1…F10, 12 → F1…F12, else none.
std::vector<unsigned> sichtbare_tasten(int anzahl);

struct Rechteck {
    int x, y, breite, hoehe;
    bool operator==(const Rechteck&) const = default;
};
// Frame of the j-th visible button (counted from 0) in a bar of this width; the buttons are 28 high unless
// their font asks for more.
Rechteck knopf_rahmen(std::size_t j, int leisten_breite, std::size_t sichtbar, int hoehe = KNOPF_HOEHE);

struct Beschriftung {
    std::string titel;
    std::string tipp;
    bool an = false;
    bool operator==(const Beschriftung&) const = default;
};
// One button: its key text "⇧F5", the bound command (or none), the desktop shortcut that takes the key (or
// none) and the place check's reason (or none).
Beschriftung beschriften(unsigned nummer, int ebene, std::optional<Befehl> befehl,
                         const std::optional<std::string>& belegt_von, std::optional<std::string_view> sperre);

// "F5", "⇧F5", "⌥F5" as the bar shows them (Alt reads "Alt+F5" here).
std::string tasten_text(unsigned nummer, int ebene);

}  // namespace fleiste
