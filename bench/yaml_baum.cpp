// Reading a settings-sized YAML text into the tree, and one value edit on it.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "lk-app/dokumente/yaml_baum.h"

namespace {

// Every fifth key (0, 5, 10, 15) is written only as a commented-out line; the other sixteen carry
// a quoted value and a trailing comment, and a list closes the section.
std::string einstellungen_text(int abschnitte) {
    std::string t;
    for (int a = 0; a < abschnitte; ++a) {
        t += fmt::format("# Abschnitt {}: eine Beschreibung, wie sie über jedem Abschnitt steht\nabschnitt_{}:\n", a, a);
        for (int k = 0; k < 20; ++k) {
            t += fmt::format("  # Was schluessel_{} bewirkt.\n", k);
            if (k % 5 == 0) t += fmt::format("  # schluessel_{}: 10\n", k);
            else t += fmt::format("  schluessel_{}: 'wert {}'  # Vorgabe\n", k, k);
        }
        t += "  liste:\n    - eins\n    - zwei\n\n";
    }
    return t;
}

void lesen(benchmark::State& s) {
    const std::string t = einstellungen_text(static_cast<int>(s.range(0)));
    for (auto _ : s) benchmark::DoNotOptimize(yaml_baum::Dokument::lesen(t));
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * t.size()));
}
BENCHMARK(lesen)->Arg(18)->Arg(200);

void setzen(benchmark::State& s) {
    const std::string t = einstellungen_text(static_cast<int>(s.range(0)));
    using yaml_baum::Teil;
    // schluessel_5 is one of the commented-out keys, so the edit addresses a key without a live
    // entry. abschnitt_3 exists for both arguments, 18 and 200.
    const yaml_baum::Pfad pfad{Teil::schluessel("abschnitt_3"), Teil::schluessel("schluessel_5")};
    // Each round parses anew so that the edit meets an unedited tree; the time is therefore parse
    // plus edit.
    for (auto _ : s) {
        auto d = yaml_baum::Dokument::lesen(t);
        benchmark::DoNotOptimize(d->setzen(pfad, "42"));
    }
}
BENCHMARK(setzen)->Arg(18)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
