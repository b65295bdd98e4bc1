// One file search from the command line, timed by bench/suche.sh beside grep, rg and find:
//   bench_suche inhalt ORDNER TEXT    content search for a literal (every line counted, as the window does)
//   bench_suche inhalt_i ORDNER TEXT  the same without letter case
//   bench_suche namen ORDNER MUSTER   name search, no content; the hits' size and time are left for the list to
//                                     read when it shows them, as in the window (LK_BENCH_META=1: read them all)
// Prints the number of hits, their matching lines and the entries examined. It never looks into archives and
// runs the walk without the archive readers: its start does not load their libraries, which the program loads
// once at its own start, not per search.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lk-app/suche/suche.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "bench_suche inhalt|inhalt_i|namen ORDNER TEXT\n");
        return 2;
    }
    const std::string art = argv[1];
    suche::Kriterien k;
    k.ordner = {argv[2]};
    k.versteckte = true;  // grep -r and find look at dot files too
    if (art == "inhalt" || art == "inhalt_i") k.inhalt = suche::Inhalt{argv[3], art == "inhalt", false, false};
    else k.muster = argv[3];
    auto v = suche::vorbereiten(k);
    if (!v) {
        std::fprintf(stderr, "%s\n", v.error().c_str());
        return 1;
    }
    suche::Grenzen grenzen;
    // As the window: the hits' size and time are read when the list shows them. LK_BENCH_META=1 has the search
    // read them itself, as it does for any other caller.
    const char* meta = std::getenv("LK_BENCH_META");
    grenzen.meta_beim_zeigen = !(meta && std::string(meta) == "1");
    // LK_BENCH_METAFAEDEN sets how many threads read the hits' metadata (0: the walk reads it itself),
    // LK_BENCH_METASTAPEL how many hits go to one of them at once.
    if (const char* f = std::getenv("LK_BENCH_METAFAEDEN")) grenzen.metafaeden = static_cast<unsigned>(std::atoi(f));
    if (const char* s = std::getenv("LK_BENCH_METASTAPEL")) grenzen.metastapel = static_cast<std::size_t>(std::atol(s));
    std::atomic<bool> abbruch{false};
    suche::Zaehler z;
    std::uint64_t treffer = 0, zeilen = 0;
    suche::durchsuchen(k, *v, abbruch, z, [&](suche::Fund f) {
        ++treffer;
        zeilen += f.treffer;
    }, grenzen, nullptr);
    std::printf("%llu Treffer (%llu Zeilen), %llu Einträge\n", static_cast<unsigned long long>(treffer),
                static_cast<unsigned long long>(zeilen), static_cast<unsigned long long>(z.eintraege.load()));
    return 0;
}
