/*
 * Computes what the key bar shows: which keys, where each button lies, and its label, tip and
 * enabled state. The results depend on the arguments alone.
 */
#include "lk-app/shell/fleiste.h"

#include <fmt/format.h>

namespace fleiste {

std::vector<unsigned> sichtbare_tasten(int anzahl) {
    unsigned von = 0, bis = 0;
    switch (anzahl) {
    case 6: von = 3, bis = 8; break;
    case 8: von = 3, bis = 10; break;
    case 10: von = 1, bis = 10; break;
    case 12: von = 1, bis = 12; break;
    default: return {};
    }
    std::vector<unsigned> t;
    for (unsigned n = von; n <= bis; ++n) t.push_back(n);
    return t;
}

Rechteck knopf_rahmen(std::size_t j, int leisten_breite, std::size_t sichtbar, int hoehe) {
    if (sichtbar == 0) return {0, 0, 0, 0};
    const double w = static_cast<double>(leisten_breite) / static_cast<double>(sichtbar);
    // The position comes from the unrounded share, so cut-off fractions do not add up along the
    // bar. A bar 1200 wide with 12 buttons gives 100 each: button 3 starts at 302 and is 96 wide,
    // leaving 4 between neighbours.
    return {static_cast<int>(static_cast<double>(j) * w + 2), 3, static_cast<int>(w - 4), hoehe};
}

std::string tasten_text(unsigned nummer, int ebene) {
    const char* vor = ebene == 1 ? "⇧" : ebene == 2 ? "Alt+" : "";
    return fmt::format("{}F{}", vor, nummer);
}

Beschriftung beschriften(unsigned nummer, int ebene, std::optional<Befehl> befehl,
                         const std::optional<std::string>& belegt_von, std::optional<std::string_view> sperre) {
    Beschriftung b;
    const std::string taste = tasten_text(nummer, ebene);
    const bool gebunden = befehl && *befehl != Befehl::keiner;
    // A key taken by the desktop outranks the command in both title and tip.
    if (belegt_von) {
        b.titel = fmt::format("{} System", taste);
        b.tipp = fmt::format("Vom System belegt: {}. Abschalten in den Tastenkürzeln der Arbeitsumgebung.", *belegt_von);
    } else if (gebunden) {
        b.titel = fmt::format("{} {}", taste, befehle::kurz(*befehl));
        b.tipp = std::string(befehle::titel(*befehl));
    } else {
        b.titel = taste;
    }
    // The reason is added to the tip chosen above, so a bound key that is both taken and barred
    // shows both texts.
    if (gebunden && sperre) b.tipp = fmt::format("{} – {}", b.tipp, *sperre);
    b.an = gebunden && !belegt_von && !sperre;
    return b;
}

}  // namespace fleiste
