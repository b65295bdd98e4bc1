#pragma once
// Date and time patterns for pieces of file names ("YYYY-MM-DD_", "day, DD. month"): the rename placeholders
// [D] and [T], the prefix and suffix of archive names, and the check of the packing settings all expand them
// here. No state; callable from any thread.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace namensmuster {

// A broken-down local date and time. Weekday 0 is Monday, 6 Sunday.
struct Zeit {
    std::int32_t jahr = 1970;
    std::uint32_t monat = 1;
    std::uint32_t tag = 1;
    std::uint32_t wochentag = 3;
    std::uint32_t stunde = 0;
    std::uint32_t minute = 0;
    std::uint32_t sekunde = 0;

    // The system clock in the local time zone.
    static Zeit jetzt();
    // Seconds since the Unix epoch in the local time zone.
    static Zeit aus_unix(std::int64_t sekunden);
    bool operator==(const Zeit&) const = default;
};

struct Token {
    std::string_view token;
    std::string_view beschreibung;
};

// The tokens of the pattern language, in the order the help shows them. Matched byte for byte, the longest
// wins.
inline constexpr std::array<Token, 11> TOKENS = {{
    {"YYYY", "Jahr, 4-stellig"},
    {"MM", "Monat, 2-stellig"},
    {"month", "Monat in Worten"},
    {"DD", "Tag, 2-stellig"},
    {"day", "Wochentag in Worten"},
    {"hh", "Stunde, 2-stellig, 24 h"},
    {"h", "Stunde, 12 h mit am/pm"},
    {"mm", "Minute, 2-stellig"},
    {"m", "Minute ohne führende Null"},
    {"ss", "Sekunde, 2-stellig"},
    {"s", "Sekunde ohne führende Null"},
}};

// The pattern expanded at `zeit`, or the German error naming the whole pattern. Text between apostrophes
// stands as written; "/", ":" and control characters are refused, since the result is part of a file name.
std::expected<std::string, std::string> anwenden(std::string_view muster, const Zeit& zeit);

// "{prefix}{name}{suffix}.{endung}" with both patterns expanded; the prefix's error wins over the suffix's.
std::expected<std::string, std::string> archivname(std::string_view praefix, std::string_view name,
                                                   std::string_view suffix, std::string_view endung,
                                                   const Zeit& zeit);

}  // namespace namensmuster
