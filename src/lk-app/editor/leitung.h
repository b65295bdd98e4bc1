#pragma once
// The line protocol between the file manager and its editor processes: one UTF-8 line per message, closed
// by a line feed, over a Unix-domain stream socket. Both sides read and write through this module.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/dokumente/yaml_baum.h"

namespace leitung {

// Longest line a reader accepts; a longer one ends the connection (a peer that never sends a line feed
// must not grow our memory without bound).
inline constexpr std::size_t LAENGSTE_ZEILE = 64 * 1024;

// Writes the text and one line feed completely (partial writes continued, EINTR repeated). The text must
// hold no line feed. False on any other error or when the socket accepts no bytes.
bool schreiben(int fd, std::string_view zeile);

// Reads lines from a descriptor through an 8,192-byte buffer. `naechste` gives the next line without its
// line feed, or nothing at the end of input, on a read error, on a line that is not valid UTF-8 and on a
// line longer than LAENGSTE_ZEILE; after that it keeps giving nothing.
class Leser {
public:
    explicit Leser(int fd) : fd_(fd) {}
    std::optional<std::string> naechste();

private:
    int fd_;
    std::string puffer_;
    std::size_t anfang_ = 0;
    bool zu_ = false;
};

// The replacement of line feeds by blanks that every message of an editor gets before it is sent.
std::string ohne_zeilenumbruch(std::string_view text);

// "geklaert {nummer} {ja|nein}": the number (0 when missing or unreadable) and whether the answer is
// exactly "ja". Words are split at every single blank.
struct Geklaert {
    std::uint64_t nummer = 0;
    bool ja = false;
};
Geklaert geklaert_lesen(std::string_view zeile);

// "hallo {id} {pid}": the id (empty when missing) and the process id (0 when missing or unreadable).
struct Hallo {
    std::string id;
    std::uint32_t pid = 0;
};
Hallo hallo_lesen(std::string_view zeile);

// A line split at its first blank into word and rest (rest empty without a blank).
std::pair<std::string_view, std::string_view> wort_und_rest(std::string_view zeile);

// The section path text: keys with "/" written as U+001F, list indexes as "#n", joined with "/".
std::string abschnitt_text(const yaml_baum::Pfad& pfad);
// Read back: empty pieces skipped; "#", an optional "+" and decimal digits that fit 64 bits are an index;
// every other piece is a key with U+001F turned back into "/".
yaml_baum::Pfad abschnitt_aus_text(std::string_view text);

// Splits at every single blank (empty words kept).
std::vector<std::string_view> woerter(std::string_view zeile);

}  // namespace leitung
