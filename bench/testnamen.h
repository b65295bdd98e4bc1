#pragma once
// Mixed, realistic file names for the folders the benchmarks make: photos, scans, documents, umlauts, numbers
// in every position. The same seed gives the same names in every benchmark.
#include <cstddef>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace testnamen {

inline std::vector<std::string> erzeugen(std::size_t anzahl) {
    static const char* const vorlagen[] = {
        "IMG_{:04}.JPG",        "Bild {} (Kopie).png", "Dokument-{}.pdf",    "\xC3\x9C" "bersicht {}.txt",
        "rechnung_2023_{}.PDF", "datei{}",             "Notiz {}.md",        "Zeichnung {}.svg",
        "Teil{:03}.rar",        "scan{:07}.tif",       "\xC3\xA4nderung {}", "Mix{}Ab{}.dat",
    };
    std::mt19937 zufall(4711);
    std::uniform_int_distribution<int> vorlage(0, static_cast<int>(std::size(vorlagen)) - 1);
    std::vector<std::string> namen;
    namen.reserve(anzahl);
    // The running number keeps every name unique.
    for (std::size_t i = 0; i < anzahl; ++i) namen.push_back(fmt::format(fmt::runtime(vorlagen[vorlage(zufall)]), i, i % 97));
    return namen;
}

}  // namespace testnamen
