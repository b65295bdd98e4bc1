/*
 * Moves messages over a descriptor and takes them apart. `schreiben` sends a line and
 * `Leser::naechste` collects bytes until one is complete; the parsing functions then split it by
 * `woerter` and read numbers by `zahl`, putting defaults in place of bad fields instead of
 * failing. The section path functions turn a path into one word-like text and back.
 */
#include "lk-app/editor/leitung.h"

#include <cerrno>
#include <charconv>

#include <unistd.h>

#include "lk-vfs/lib.h"

namespace leitung {

bool schreiben(int fd, std::string_view zeile) {
    if (fd < 0) return false;
    // Text and line feed go out from one buffer, so a partial write can resume at any byte, the
    // feed included.
    std::string daten(zeile);
    daten.push_back('\n');
    std::size_t fertig = 0;
    while (fertig < daten.size()) {
        const ssize_t n = ::write(fd, daten.data() + fertig, daten.size() - fertig);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        fertig += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> Leser::naechste() {
    while (!zu_) {
        const auto lf = puffer_.find('\n', anfang_);
        if (lf != std::string::npos) {
            std::string zeile = puffer_.substr(anfang_, lf - anfang_);
            anfang_ = lf + 1;
            // Lines already given are cut off only once they pass 8,192 bytes, so that not every
            // short line moves the rest of the buffer.
            if (anfang_ > 8192) {
                puffer_.erase(0, anfang_);
                anfang_ = 0;
            }
            // Leaving the loop closes the reader for good, even if good lines are still buffered.
            if (zeile.size() > LAENGSTE_ZEILE || !lk_vfs::utf8_gueltig(zeile)) break;
            return zeile;
        }
        // Checked before each read, so at most 65,536 + 8,192 = 73,728 unread bytes are ever held.
        if (puffer_.size() - anfang_ > LAENGSTE_ZEILE) break;
        char stueck[8192];
        const ssize_t n = ::read(fd_, stueck, sizeof stueck);
        if (n < 0 && errno == EINTR) continue;
        // An unfinished line left at the end of input is dropped.
        if (n <= 0) break;
        puffer_.append(stueck, static_cast<std::size_t>(n));
    }
    zu_ = true;
    return std::nullopt;
}

std::string ohne_zeilenumbruch(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c == '\n') c = ' ';
    return s;
}

// The words are views into `zeile` and must not outlive it. An empty line gives one empty word, so
// the result is never empty.
std::vector<std::string_view> woerter(std::string_view zeile) {
    std::vector<std::string_view> w;
    std::size_t a = 0;
    while (true) {
        const auto b = zeile.find(' ', a);
        if (b == std::string_view::npos) {
            w.push_back(zeile.substr(a));
            return w;
        }
        w.push_back(zeile.substr(a, b - a));
        a = b + 1;
    }
}

namespace {
template <class T>
std::optional<T> zahl(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    // `from_chars` takes no plus sign, so one is removed above; a digit must follow, which turns
    // away "+-5".
    if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
    T wert{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), wert);
    // The whole word must be the number: "12x" and a value too large for `T` give nothing.
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return wert;
}
}  // namespace

Geklaert geklaert_lesen(std::string_view zeile) {
    const auto w = woerter(zeile);
    Geklaert g;
    if (w.size() > 1) g.nummer = zahl<std::uint64_t>(w[1]).value_or(0);
    g.ja = w.size() > 2 && w[2] == "ja";
    return g;
}

Hallo hallo_lesen(std::string_view zeile) {
    const auto w = woerter(zeile);
    Hallo h;
    if (w.size() > 1) h.id = std::string(w[1]);
    if (w.size() > 2) h.pid = zahl<std::uint32_t>(w[2]).value_or(0);
    return h;
}

std::pair<std::string_view, std::string_view> wort_und_rest(std::string_view zeile) {
    const auto b = zeile.find(' ');
    if (b == std::string_view::npos) return {zeile, {}};
    return {zeile.substr(0, b), zeile.substr(b + 1)};
}

// The keys "a/b" and "c" with index 2 between them become "a", U+001F, "b/#2/c".
std::string abschnitt_text(const yaml_baum::Pfad& pfad) {
    std::string t;
    for (std::size_t i = 0; i < pfad.size(); ++i) {
        if (i) t.push_back('/');
        if (const auto* n = pfad[i].als_index()) {
            t += '#' + std::to_string(*n);
        } else if (const auto* k = pfad[i].als_schluessel()) {
            for (char c : *k) t.push_back(c == '/' ? '\x1f' : c);
        }
    }
    return t;
}

yaml_baum::Pfad abschnitt_aus_text(std::string_view text) {
    yaml_baum::Pfad p;
    std::size_t a = 0;
    // `a` ends one past the size after the last piece, which ends the loop; an empty text gives an
    // empty path.
    while (a <= text.size()) {
        auto b = text.find('/', a);
        if (b == std::string_view::npos) b = text.size();
        const std::string_view stueck = text.substr(a, b - a);
        a = b + 1;
        if (stueck.empty()) continue;
        if (stueck.starts_with('#')) {
            // Without a readable number, as in "#12x", the piece goes on below as a key, its "#"
            // kept.
            if (auto n = zahl<std::uint64_t>(stueck.substr(1))) {
                p.push_back(yaml_baum::Teil::index(static_cast<std::size_t>(*n)));
                continue;
            }
        }
        std::string k(stueck);
        for (char& c : k)
            if (c == '\x1f') c = '/';
        p.push_back(yaml_baum::Teil::schluessel(std::move(k)));
    }
    return p;
}

}  // namespace leitung
