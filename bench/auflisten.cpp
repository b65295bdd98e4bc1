// Listing and natural sorting of large folders.
//
//   bench_auflisten                       Google Benchmark runs (makes its own folders in the temp folder)
//   bench_auflisten --anlegen DIR N       fills DIR with N empty files of mixed, realistic names
//   bench_auflisten --einmal DIR          lists DIR, sorts it naturally and prints the names: one whole run,
//                                         to be timed as a process against `ls -lU DIR`
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "lk-vfs/lib.h"
#include "testnamen.h"

namespace {

// Creates the files one by one and stops at the first real error, leaving those already made.
// O_EXCL never opens an existing file, and EEXIST is accepted, so filling the same folder again
// succeeds and leaves its files untouched.
bool ordner_fuellen(const std::string& ordner, std::size_t anzahl) {
    std::filesystem::create_directories(ordner);
    for (const auto& n : testnamen::erzeugen(anzahl)) {
        std::string pfad = ordner + "/" + n;
        int fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) {
            std::perror(pfad.c_str());
            return false;
        }
        // A name that already existed gave no descriptor, so there is nothing to close.
        if (fd >= 0) ::close(fd);
    }
    return true;
}

// List, sort by prepared keys, print: what a page does with a folder, as one process.
int einmal(const std::string& ordner) {
    auto liste = lk_vfs::Lokal::auflisten(ordner);
    if (!liste) {
        std::fprintf(stderr, "%s\n", liste.error().anzeige().c_str());
        return 1;
    }
    // The sort moves only a key and an index; the listing itself stays in its order and is read
    // through the index afterwards.
    struct Platz {
        lk_vfs::NatuerlichSchluessel schluessel;
        std::size_t index;
    };
    std::vector<Platz> plaetze;
    plaetze.reserve(liste->size());
    // Each key is built once per entry, while a sort compares each name many times.
    for (std::size_t i = 0; i < liste->size(); ++i) plaetze.push_back({lk_vfs::NatuerlichSchluessel((*liste)[i].name), i});
    std::sort(plaetze.begin(), plaetze.end(),
              [](const Platz& a, const Platz& b) { return lk_vfs::natuerlich(a.schluessel, b.schluessel) < 0; });
    std::string aus;
    // An estimate of 24 bytes per line saves regrowing; longer names still fit, as the string
    // grows when needed.
    aus.reserve(plaetze.size() * 24);
    for (const auto& p : plaetze) {
        const auto& e = (*liste)[p.index];
        aus += e.name;
        aus += e.ist_ordner() ? "/\n" : "\n";
    }
    // write() may take only part of the data: after 100 of 250 bytes, the next turn offers the
    // remaining 150 from offset 100. An empty folder skips the loop and counts as success.
    for (std::size_t geschrieben = 0; geschrieben < aus.size();) {
        ssize_t n = ::write(1, aus.data() + geschrieben, aus.size() - geschrieben);
        if (n <= 0) return 1;
        geschrieben += static_cast<std::size_t>(n);
    }
    return 0;
}

// One folder per size, made once per process in the temp folder and removed at exit.
const std::string& testordner(std::size_t anzahl) {
    // The returned references stay valid when folders of other sizes are added, because a std::map
    // does not move its elements.
    static std::map<std::size_t, std::string> ordner;
    auto it = ordner.find(anzahl);
    if (it != ordner.end()) return it->second;
    // mkdtemp replaces the six X in place, so afterwards this string holds the real path.
    std::string vorlage = (std::filesystem::temp_directory_path() / "lk-bench-XXXXXX").string();
    if (!::mkdtemp(vorlage.data())) std::abort();
    if (!ordner_fuellen(vorlage, anzahl)) std::abort();
    // Built after the map and therefore destroyed before it at exit, so the destructor can still
    // walk the paths. The error code keeps remove_all from throwing there.
    static struct Aufraeumen {
        ~Aufraeumen() {
            std::error_code ec;
            for (auto& [n, pfad] : ordner) std::filesystem::remove_all(pfad, ec);
        }
    } aufraeumen;
    return ordner.emplace(anzahl, vorlage).first->second;
}

void BM_Auflisten(benchmark::State& state) {
    // The folder is filled before the loop, so creating it is not timed.
    const std::string& ordner = testordner(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto liste = lk_vfs::Lokal::auflisten(ordner);
        benchmark::DoNotOptimize(liste);
    }
    // Counts entries rather than passes, so the rate reads as entries per second and the two
    // folder sizes can be compared.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Auflisten)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Times the listing, the key building and the sort together, as einmal() does them but without the
// output.
void BM_AuflistenUndSortieren(benchmark::State& state) {
    const std::string& ordner = testordner(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto liste = lk_vfs::Lokal::auflisten(ordner);
        std::vector<std::pair<lk_vfs::NatuerlichSchluessel, std::size_t>> reihe;
        reihe.reserve(liste->size());
        for (std::size_t i = 0; i < liste->size(); ++i)
            reihe.emplace_back(lk_vfs::NatuerlichSchluessel((*liste)[i].name), i);
        std::sort(reihe.begin(), reihe.end(),
                  [](const auto& a, const auto& b) { return lk_vfs::natuerlich(a.first, b.first) < 0; });
        benchmark::DoNotOptimize(reihe);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AuflistenUndSortieren)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SchluesselBauen(benchmark::State& state) {
    const auto namen = testnamen::erzeugen(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The vector is new in each pass, so allocating and freeing the keys belongs to the
        // figure; the names are made once beforehand.
        std::vector<lk_vfs::NatuerlichSchluessel> schluessel;
        schluessel.reserve(namen.size());
        for (const auto& n : namen) schluessel.emplace_back(n);
        benchmark::DoNotOptimize(schluessel);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SchluesselBauen)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SortierenMitSchluesseln(benchmark::State& state) {
    auto namen = testnamen::erzeugen(static_cast<std::size_t>(state.range(0)));
    // The fixed seed gives this benchmark and the rule-by-rule one the same starting order, so
    // their times can be set side by side.
    std::shuffle(namen.begin(), namen.end(), std::mt19937(1));
    for (auto _ : state) {
        std::vector<lk_vfs::NatuerlichSchluessel> schluessel;
        schluessel.reserve(namen.size());
        // The keys are rebuilt from the shuffled names in every pass, since the sort below leaves
        // them in order. The figure thus includes the building, which BM_SchluesselBauen shows
        // alone.
        for (const auto& n : namen) schluessel.emplace_back(n);
        std::sort(schluessel.begin(), schluessel.end(),
                  [](const auto& a, const auto& b) { return lk_vfs::natuerlich(a, b) < 0; });
        benchmark::DoNotOptimize(schluessel);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortierenMitSchluesseln)->Arg(100000)->Unit(benchmark::kMillisecond);

// The rule-by-rule comparison in a sort, for contrast: it lower-cases both names on every comparison.
void BM_SortierenNachRegeln(benchmark::State& state) {
    auto namen = testnamen::erzeugen(static_cast<std::size_t>(state.range(0)));
    std::shuffle(namen.begin(), namen.end(), std::mt19937(1));
    for (auto _ : state) {
        // Sorting works in place, so each pass needs a fresh copy; otherwise every pass after the
        // first would sort names already in order. The copying is timed as well.
        auto kopie = namen;
        std::sort(kopie.begin(), kopie.end(), [](const auto& a, const auto& b) { return lk_vfs::natuerlich(a, b) < 0; });
        benchmark::DoNotOptimize(kopie);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortierenNachRegeln)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The bench's own modes are handled before the library reads the arguments, as it would report
    // these options as unknown.
    if (argc == 4 && std::strcmp(argv[1], "--anlegen") == 0)
        return ordner_fuellen(argv[2], std::strtoull(argv[3], nullptr, 10)) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "--einmal") == 0) return einmal(argv[2]);
    benchmark::Initialize(&argc, argv);
    // Initialize takes out the options it knows; whatever is left, such as a mistyped one, ends
    // the program with status 1 before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
