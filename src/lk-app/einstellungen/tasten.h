#pragma once
// The function keys F1 to F12, alone, with Shift and with Alt, and the bindings read from the settings
// section `tastenbelegung`.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lk-app/shell/befehl.h"

namespace tasten {

enum class Zusatz : std::uint8_t { Keiner, Umschalt, Alt };  // in this order

struct Taste {
    std::uint32_t nummer = 1;  // 1 to 12
    Zusatz zusatz = Zusatz::Keiner;

    // "f5", "shift_f5", "alt_f5"
    std::string id() const;
    // "F5", "⇧F5", "Alt+F5"
    std::string anzeige() const;
    auto operator<=>(const Taste&) const = default;
};

// All 36 keys in key order.
std::vector<Taste> alle();

// The command index (0 to 25, 26 for a free key) of the first assignment and of the older default.
std::uint8_t erstbelegung(std::uint32_t nummer, Zusatz zusatz);
std::uint8_t alte_vorgabe(std::uint32_t nummer, Zusatz zusatz);

struct Belegung {
    std::map<Taste, Befehl> karte;       // a key not in the map is free
    std::vector<std::string> meldungen;  // entries that were not used, in key order

    // Never fails: bad entries are skipped and described in `meldungen`.
    static Belegung aus(const std::map<std::string, std::string>& abschnitt);
    // The first assignment as bindings (what the controller starts with before the settings apply).
    static Belegung erste();
    // The bindings in force with the settings' section: the first assignment as long as there is no settings
    // file yet (the file manager writes it with that assignment), else the section's. The file manager and a
    // standalone editor both take their keys from here.
    static Belegung geltend(const std::map<std::string, std::string>& abschnitt);
    // All keys bound to the command, in key order.
    std::vector<Taste> tasten(Befehl befehl) const;
    std::optional<Befehl> befehl(Taste t) const;
};

}  // namespace tasten

template <>
struct std::hash<tasten::Taste> {
    std::size_t operator()(const tasten::Taste& t) const noexcept {
        return std::hash<std::uint32_t>{}(t.nummer * 3 + static_cast<std::uint32_t>(t.zusatz));
    }
};
