/*
 * Turns byte counts, plain counts and times into short display text. The size formatters divide
 * step by step until the number fits a unit, then swap the decimal point for a comma. They take
 * the display mode as an argument and do not read the shared mode variable themselves.
 */
#include "lk-app/seiten/anzeige.h"

#include <array>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

namespace anzeige {

std::atomic<std::uint8_t> GROESSE_ART{0};

std::uint8_t groesse_art_aus(std::string_view text) {
    if (text == "bytes") return 2;
    if (text == "binaer") return 1;
    return 0;
}

namespace {

constexpr std::array<const char*, 5> EINHEITEN_1000{"Byte", "KB", "MB", "GB", "TB"};
constexpr std::array<const char*, 5> EINHEITEN_1024{"Byte", "KiB", "MiB", "GiB", "TiB"};

std::string komma(std::string s) {
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

}  // namespace

std::string menge_als(std::uint64_t n, std::uint8_t art) {
    if (art == 2) return tausender(n);
    const bool binaer = art == 1;
    const double basis = binaer ? 1024.0 : 1000.0;
    const auto& einheiten = binaer ? EINHEITEN_1024 : EINHEITEN_1000;
    if (static_cast<double>(n) < basis) return fmt::format("{} Byte", n);
    double e = static_cast<double>(n) / basis;
    std::size_t stufe = 1;
    // The bound of 4 keeps the index inside the five units, so larger values stay in TB or TiB
    // with a growing number.
    while (stufe < 4 && e >= basis) {
        e /= basis;
        ++stufe;
    }
    if (e < 10.0) return komma(fmt::format("{:.1f} {}", e, einheiten[stufe]));
    // std::round takes halves away from zero, where the format alone would round them to even:
    // 12500 bytes in mode 0 give 12.5 and so 13 KB, not 12.
    return fmt::format("{:.0f} {}", std::round(e), einheiten[stufe]);
}

std::string bytes_kurz(std::uint64_t n) {
    if (n < 1000) return fmt::format("{} Byte", n);
    double x = static_cast<double>(n) / 1000.0;
    std::size_t stufe = 1;
    while (stufe < 4 && x >= 1000.0) {
        x /= 1000.0;
        ++stufe;
    }
    return komma(fmt::format("{:.1f} {}", x, EINHEITEN_1000[stufe]));
}

std::string tausender(std::uint64_t n) {
    const std::string ziffern = std::to_string(n);
    std::string aus;
    aus.reserve(ziffern.size() + ziffern.size() / 3);
    for (std::size_t i = 0; i < ziffern.size(); ++i) {
        // A dot goes in where the count of digits left is a multiple of three: 1234567 gets one
        // before index 1 and index 4, giving 1.234.567.
        if (i > 0 && (ziffern.size() - i) % 3 == 0) aus += '.';
        aus += ziffern[i];
    }
    return aus;
}

std::string datum(const std::optional<lk_vfs::Zeitpunkt>& t) {
    if (!t) return {};
    std::time_t s = static_cast<std::time_t>(t->sekunden);
    std::tm ort{};
    if (!::localtime_r(&s, &ort)) return {};
    char puffer[32];
    std::size_t n = std::strftime(puffer, sizeof puffer, "%d.%m.%Y %H:%M", &ort);
    return std::string(puffer, n);
}

}  // namespace anzeige
