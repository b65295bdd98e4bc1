/*
 * Expands a date pattern by walking it from left to right. At each position an apostrophe is tried
 * first, then the longest token, and what is left is taken as one literal character. The values
 * come from a Zeit that the caller passes in, so one Zeit used for several patterns gives them all
 * the same moment. Every failure is returned as a finished message, and archivname passes such
 * messages on unchanged.
 */
#include "lk-app/umbenennen/namensmuster.h"

#include <ctime>

#include <fmt/format.h>

#include "lk-vfs/lib.h"

namespace namensmuster {

namespace {

constexpr std::array<std::string_view, 12> MONATE = {"Januar", "Februar", "März",     "April",
                                                    "Mai",    "Juni",     "Juli",     "August",
                                                    "September", "Oktober", "November", "Dezember"};
// Monday comes first to match the weekday numbering that aus_tm produces; the two must change
// together.
constexpr std::array<std::string_view, 7> WOCHENTAGE = {"Montag",  "Dienstag", "Mittwoch", "Donnerstag",
                                                        "Freitag", "Samstag",  "Sonntag"};

Zeit aus_tm(const std::tm& t) {
    Zeit z;
    z.jahr = t.tm_year + 1900;
    z.monat = static_cast<std::uint32_t>(t.tm_mon + 1);
    z.tag = static_cast<std::uint32_t>(t.tm_mday);
    // tm_wday counts from Sunday as 0. Adding 6 modulo 7 turns Sunday (0) into 6 and Monday (1)
    // into 0.
    z.wochentag = static_cast<std::uint32_t>((t.tm_wday + 6) % 7);
    z.stunde = static_cast<std::uint32_t>(t.tm_hour);
    z.minute = static_cast<std::uint32_t>(t.tm_min);
    // A leap second shows as :59 rather than as a value the patterns do not promise.
    z.sekunde = static_cast<std::uint32_t>(t.tm_sec > 59 ? 59 : t.tm_sec);
    return z;
}

// A name from a list by a field that a hand-made Zeit may carry out of range.
std::string_view name_aus(auto const& liste, std::size_t i) { return i < liste.size() ? liste[i] : "?"; }

// A token without a branch here adds nothing, so a new entry in TOKENS needs one too. A month of 0
// wraps to a huge index in the subtraction, and name_aus then gives "?".
void wert_anhaengen(std::string& aus, std::string_view token, const Zeit& z) {
    if (token == "YYYY") aus += fmt::format("{:04}", z.jahr);
    else if (token == "MM") aus += fmt::format("{:02}", z.monat);
    else if (token == "month") aus += name_aus(MONATE, z.monat - 1);
    else if (token == "DD") aus += fmt::format("{:02}", z.tag);
    else if (token == "day") aus += name_aus(WOCHENTAGE, z.wochentag);
    else if (token == "hh") aus += fmt::format("{:02}", z.stunde);
    else if (token == "h") {
        // Hour 0 gives "12am", 12 gives "12pm" and 13 gives "1pm".
        const std::uint32_t zwoelf = z.stunde % 12 == 0 ? 12 : z.stunde % 12;
        aus += fmt::format("{}{}", zwoelf, z.stunde % 24 < 12 ? "am" : "pm");
    } else if (token == "mm") aus += fmt::format("{:02}", z.minute);
    else if (token == "m") aus += fmt::format("{}", z.minute);
    else if (token == "ss") aus += fmt::format("{:02}", z.sekunde);
    else if (token == "s") aus += fmt::format("{}", z.sekunde);
}

// The longest token at the start of `rest`, or an empty view.
std::string_view token_bei(std::string_view rest) {
    std::string_view bestes;
    // Order in TOKENS does not matter, since only a longer match replaces the best one: "month"
    // wins over "m". Plain words can hold tokens as well: "days" expands to the weekday followed
    // by the seconds unless it is quoted.
    for (const Token& t : TOKENS)
        if (t.token.size() > bestes.size() && rest.starts_with(t.token)) bestes = t.token;
    return bestes;
}

bool verboten(char32_t c) { return c == U'/' || c == U':' || c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string maskiert(char32_t c) {
    switch (c) {
        case U'\t': return "\\t";
        case U'\n': return "\\n";
        case U'\r': return "\\r";
        case U'/': return "/";
        case U':': return ":";
        default: return fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    }
}

}  // namespace

Zeit Zeit::jetzt() {
    std::timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return aus_unix(ts.tv_sec);
}

Zeit Zeit::aus_unix(std::int64_t sekunden) {
    const std::time_t t = static_cast<std::time_t>(sekunden);
    std::tm teile{};
    // A time that cannot be broken down, for instance because its year overflows, gives the
    // default Zeit: Thursday, 1 January 1970, 00:00.
    if (!::localtime_r(&t, &teile)) return Zeit{};
    return aus_tm(teile);
}

std::expected<std::string, std::string> anwenden(std::string_view muster, const Zeit& zeit) {
    std::string aus;
    std::size_t i = 0;
    while (i < muster.size()) {
        if (muster[i] == '\'') {
            // There is no escape for the apostrophe itself: each one outside a quoted piece opens
            // a new one, and an empty pair adds nothing.
            const auto zu = muster.find('\'', i + 1);
            if (zu == std::string_view::npos)
                return std::unexpected(fmt::format("„{}“: Anführungszeichen ' nicht geschlossen", muster));
            aus.append(muster.substr(i + 1, zu - i - 1));
            i = zu + 1;
            continue;
        }
        if (const std::string_view token = token_bei(muster.substr(i)); !token.empty()) {
            wert_anhaengen(aus, token, zeit);
            i += token.size();
            continue;
        }
        // Bytes that are not valid UTF-8 are copied as they stand. The loop relies on `laenge`
        // being at least 1 to move on.
        const lk_vfs::Utf8Zeichen z = lk_vfs::utf8_zeichen_bei(muster, i);
        if (z.gueltig && verboten(z.wert))
            return std::unexpected(
                fmt::format("„{}“: Zeichen „{}“ geht in Dateinamen nicht", muster, maskiert(z.wert)));
        aus.append(muster.substr(i, z.laenge));
        i += z.laenge;
    }
    // Quoted text did not pass through verboten, so a slash or colon between apostrophes is caught
    // here, on the result.
    if (aus.find_first_of("/:") != std::string::npos)
        return std::unexpected(fmt::format("„{}“: / und : gehen in Dateinamen nicht", muster));
    return aus;
}

std::expected<std::string, std::string> archivname(std::string_view praefix, std::string_view name,
                                                   std::string_view suffix, std::string_view endung,
                                                   const Zeit& zeit) {
    auto vorn = anwenden(praefix, zeit);
    if (!vorn) return std::unexpected(vorn.error());
    auto hinten = anwenden(suffix, zeit);
    if (!hinten) return std::unexpected(hinten.error());
    // Only the two patterns are expanded; `name` and `endung` go in as given, so a "YYYY" in
    // `name` stays. The point is written even when `endung` is empty.
    return fmt::format("{}{}{}.{}", *vorn, name, *hinten, endung);
}

}  // namespace namensmuster
