// Colouring a whole file as a process, the way `batcat --color=always` does it (the file is read, its
// language detected, every line coloured and written with ANSI colours), and the re-colouring after a
// one-character edit in the middle with a warm cache.
//   bench_faerben DATEI               writes the coloured file to standard output
//   bench_faerben --nachfaerben[-am-ende] DATEI   prints the median time of re-colouring after typing a
//                                                 character in (or at the end of) the middle line (ms)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lk-app/editor/sprache.h"
#include "lk-app/editor/sprachen/syntax.h"

namespace sprache = editor::sprache;

namespace {

constexpr const char* FARBEN[] = {"\x1b[90m", "\x1b[34m", "\x1b[33m", "\x1b[35m", "\x1b[38;5;208m", "\x1b[2m",
                                  "\x1b[95m"};

// UTF-16 offsets back to bytes, walking forward.
std::size_t byte_von(std::string_view t, std::size_t einheit, std::size_t& b, std::size_t& e) {
    while (b < t.size() && e < einheit) {
        const auto c = static_cast<unsigned char>(t[b]);
        const std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        e += n == 4 ? 2 : 1;
        b += n;
    }
    return b;
}

int ausgeben(const std::string& pfad, const std::string& text) {
    auto s = sprache::fuer(pfad, text);
    const auto spannen = s->faerben(text);
    std::string aus;
    aus.reserve(text.size() * 2);
    std::size_t b = 0, e = 0, vorher = 0;
    for (const auto& sp : spannen) {
        const std::size_t von = byte_von(text, sp.start, b, e);
        const std::size_t bis = byte_von(text, sp.start + sp.laenge, b, e);
        aus.append(text, vorher, von - vorher);
        aus += FARBEN[sp.art];
        aus.append(text, von, bis - von);
        aus += "\x1b[0m";
        vorher = bis;
    }
    aus.append(text, vorher);
    std::fwrite(aus.data(), 1, aus.size(), stdout);
    return 0;
}

// Re-colouring after typing one character in the middle line, and after taking it out again, with a
// warm cache: both edits timed, medians over 41 rounds, and how many lines each edit re-parsed.
int nachfaerben(const std::string& pfad, std::string text, bool zeilenende) {
    auto s = sprache::fuer(pfad, text);
    const auto* syntax = dynamic_cast<const editor::sprachen::syntax::Syntax*>(s.get());
    s->faerben(text);
    // The middle line: either at its end or in the middle of its text.
    const std::size_t ende = text.find('\n', text.size() / 2);
    const std::size_t anfang = text.rfind('\n', ende - 1) + 1;
    const std::size_t stelle = zeilenende ? ende : anfang + (ende - anfang) / 2;
    std::vector<double> ms;
    std::size_t zeilen = 0;
    for (int i = 0; i < 41; ++i) {
        for (int runde = 0; runde < 2; ++runde) {
            if (runde == 0) text.insert(stelle, 1, 'x');
            else text.erase(stelle, 1);
            const std::size_t vorher = syntax ? syntax->geparst() : 0;
            const auto t0 = std::chrono::steady_clock::now();
            s->faerben(text);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            if (syntax) zeilen = std::max(zeilen, syntax->geparst() - vorher);
        }
    }
    std::ranges::sort(ms);
    std::printf("%s: %s, Zeichen %s der mittleren Zeile: Median %.3f ms, Höchstwert %.3f ms, bis %zu Zeilen neu geparst\n",
                pfad.c_str(), s->name().c_str(), zeilenende ? "am Ende" : "in der Mitte", ms[ms.size() / 2], ms.back(),
                zeilen);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string art = argc == 3 ? argv[1] : "";
    const bool nach = art == "--nachfaerben" || art == "--nachfaerben-am-ende";
    if (argc != 2 && !nach) {
        std::fprintf(stderr, "bench_faerben [--nachfaerben | --nachfaerben-am-ende] DATEI\n");
        return 2;
    }
    const std::string pfad = argv[argc - 1];
    std::ifstream ein(pfad, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(ein)), {});
    return nach ? nachfaerben(pfad, std::move(text), art == "--nachfaerben-am-ende") : ausgeben(pfad, text);
}
