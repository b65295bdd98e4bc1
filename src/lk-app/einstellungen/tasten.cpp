/*
 * Maps the function keys F1 to F12, alone or with Shift or Alt, to commands, and turns keys into
 * ids and display text. A settings section goes through Belegung::aus(), which parses each key and
 * command id and collects a message for each unknown one. The built-in table feeds erstbelegung()
 * and, through it, erste(); geltend() picks one of the two results by whether the settings file
 * exists. Lookups then go through karte, from key to command or from command to its keys.
 */
#include "lk-app/einstellungen/tasten.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include <fmt/format.h>

#include "lk-app/einstellungen/konfig.h"
#include "lk-vfs/lib.h"

namespace tasten {

// taste_aus() reads this form back, so both must change together; otherwise sections that use
// these ids yield only messages about unknown keys.
std::string Taste::id() const {
    switch (zusatz) {
        case Zusatz::Umschalt: return fmt::format("shift_f{}", nummer);
        case Zusatz::Alt: return fmt::format("alt_f{}", nummer);
        case Zusatz::Keiner: break;
    }
    return fmt::format("f{}", nummer);
}

std::string Taste::anzeige() const {
    switch (zusatz) {
        case Zusatz::Umschalt: return fmt::format("⇧F{}", nummer);
        case Zusatz::Alt: return fmt::format("Alt+F{}", nummer);
        case Zusatz::Keiner: break;
    }
    return fmt::format("F{}", nummer);
}

// Gives 36 keys, 12 numbers times 3 modifiers, with the number as the outer order.
std::vector<Taste> alle() {
    std::vector<Taste> v;
    for (std::uint32_t n = 1; n <= 12; ++n)
        for (Zusatz z : {Zusatz::Keiner, Zusatz::Umschalt, Zusatz::Alt}) v.push_back({n, z});
    return v;
}

namespace {

// Marks a table cell without a command; erste() leaves such keys out of karte.
constexpr auto K = static_cast<std::uint8_t>(Befehl::keiner);
constexpr std::uint8_t b(Befehl x) { return static_cast<std::uint8_t>(x); }

// Rows F1..F12, columns none, Shift, Alt.
constexpr std::uint8_t ERST[12][3] = {
    {b(Befehl::hilfe), K, b(Befehl::laufwerk_links)},
    {b(Befehl::packen), b(Befehl::entpacken), b(Befehl::laufwerk_rechts)},
    {b(Befehl::ansicht), K, K},
    {b(Befehl::bearbeiten), b(Befehl::neue_datei), K},
    {b(Befehl::kopieren), b(Befehl::duplizieren), K},
    {b(Befehl::verschieben), b(Befehl::umbenennen), b(Befehl::mehrfach_umbenennen)},
    {b(Befehl::neuer_ordner), K, b(Befehl::suchen)},
    {b(Befehl::papierkorb), b(Befehl::loeschen), K},
    {b(Befehl::terminal), K, K},
    {b(Befehl::beenden), K, K},
    {K, K, K},
    {K, K, K},
};

// A decimal number as an unsigned 32-bit value: optional "+", digits only, no overflow.
std::optional<std::uint32_t> zahl(std::string_view s) {
    // Removed by hand because std::from_chars accepts no plus sign; a second one fails the digit
    // check.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t n = 0;
    auto [ende, fehler] = std::from_chars(s.data(), s.data() + s.size(), n);
    // Catches overflow: 4294967296 is all digits but one too large for 32 bits.
    if (fehler != std::errc() || ende != s.data() + s.size()) return std::nullopt;
    return n;
}

// "shift_f5" loses six characters, then the "f", and leaves 5. Only one prefix is taken off, so
// "shift_alt_f3" is refused, as are "f0" and "f13".
std::optional<Taste> taste_aus(std::string_view id) {
    Taste t;
    if (id.starts_with("shift_")) {
        t.zusatz = Zusatz::Umschalt;
        id.remove_prefix(6);
    } else if (id.starts_with("alt_")) {
        t.zusatz = Zusatz::Alt;
        id.remove_prefix(4);
    }
    if (!id.starts_with("f")) return std::nullopt;
    id.remove_prefix(1);
    auto n = zahl(id);
    if (!n || *n < 1 || *n > 12) return std::nullopt;
    t.nummer = *n;
    return t;
}

std::string_view getrimmt(std::string_view s) {
    return lk_vfs::ohne_ascii_leerraum(s);
}

}  // namespace

std::uint8_t erstbelegung(std::uint32_t nummer, Zusatz zusatz) {
    if (nummer < 1 || nummer > 12) return K;
    // The modifier's numeric value is the column, so its enumerators must keep the order none,
    // Shift, Alt.
    return ERST[nummer - 1][static_cast<std::size_t>(zusatz)];
}

// Differs from erstbelegung() in three places: Shift+F2 gives neu_lesen instead of entpacken, and
// Alt+F6 and Alt+F7 give no command.
std::uint8_t alte_vorgabe(std::uint32_t nummer, Zusatz zusatz) {
    if (nummer == 2 && zusatz == Zusatz::Umschalt) return b(Befehl::neu_lesen);
    if ((nummer == 6 || nummer == 7) && zusatz == Zusatz::Alt) return K;
    return erstbelegung(nummer, zusatz);
}

Belegung Belegung::aus(const std::map<std::string, std::string>& abschnitt) {
    Belegung b;
    // std::map keeps its keys in byte order already.
    for (const auto& [schluessel, wert] : abschnitt) {
        const auto taste = taste_aus(schluessel);
        if (!taste) {
            b.meldungen.push_back(fmt::format("unbekannte Taste {}", schluessel));
            continue;
        }
        const std::string_view w = getrimmt(wert);
        // A key left free on purpose gets no entry and no message.
        if (w.empty() || w == "keiner") continue;
        const auto befehl = befehl_aus_id(w);
        if (!befehl) {
            b.meldungen.push_back(fmt::format("{}: unbekannter Befehl {}", schluessel, w));
            continue;
        }
        // "f05" and "f5" name the same key; "f5" comes later in byte order and wins.
        b.karte.insert_or_assign(*taste, *befehl);
    }
    return b;
}

Belegung Belegung::erste() {
    Belegung b;
    for (const Taste& t : alle()) {
        const std::uint8_t n = erstbelegung(t.nummer, t.zusatz);
        if (n != K) b.karte.emplace(t, static_cast<Befehl>(n));
    }
    return b;
}

Belegung Belegung::geltend(const std::map<std::string, std::string>& abschnitt) {
    std::error_code fehler;
    // The file's existence decides, not the section's content: with the file there, an empty
    // section means no bindings at all. A failed query counts as no file.
    return std::filesystem::exists(konfig::ordner() / "einstellungen.yaml", fehler) ? aus(abschnitt) : erste();
}

std::vector<Taste> Belegung::tasten(Befehl befehl) const {
    std::vector<Taste> v;
    for (const auto& [t, x] : karte)
        if (x == befehl) v.push_back(t);
    return v;  // the map is in key order
}

std::optional<Befehl> Belegung::befehl(Taste t) const {
    auto it = karte.find(t);
    if (it == karte.end()) return std::nullopt;
    return it->second;
}

}  // namespace tasten
