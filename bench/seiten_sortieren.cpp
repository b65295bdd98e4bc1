// Re-sorting a page of 100,000 entries by another column, against a plain stable sort over the same
// entries whose keys were computed beforehand (the floor any page sort can reach).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "lk-app/seiten/spalten.h"

namespace {

using lk_vfs::Eintrag;

// Builds one page of 100,000 entries and times how long spalten::sortieren takes to bring it into
// another order. seite() holds the page in date order and nach_name() the same entries in name
// order; both are built once, on first use, and only copied afterwards. Each timed pass sorts a
// fresh copy made while the clock is paused. The reference benchmarks start from the same orders
// but sort prepared pairs of key and entry, so their comparators have to rank entries as the page
// sort does for the times to be comparable.
constexpr std::size_t N = 100'000;

const std::vector<Eintrag>& seite() {
    static const std::vector<Eintrag> v = [] {
        // The fixed seed gives each run of a build the same page, so that times from different
        // runs can be compared.
        std::mt19937 zufall(42);
        const std::vector<std::string> staemme = {"Bericht", "bild", "IMG_", "Übersicht", "notes", "Ärger",
                                                  "projekt-", "Zeta", "a", "datei "};
        const std::vector<std::string> endungen = {".txt", ".JPG", ".pdf", ".tar.gz", "", ".md"};
        std::vector<Eintrag> r;
        r.reserve(N);
        for (std::size_t i = 0; i < N; ++i) {
            Eintrag e;
            // The index i keeps each name unique whatever the random parts are, so no two entries
            // tie on the whole name.
            e.name = staemme[zufall() % staemme.size()] + std::to_string(zufall() % 1'000'000) + "_" +
                     std::to_string(i) + endungen[zufall() % endungen.size()];
            e.art = zufall() % 10 == 0 ? lk_vfs::EintragArt::Ordner : lk_vfs::EintragArt::Datei;
            e.groesse = zufall() % 10'000'000;
            e.geaendert = lk_vfs::Zeitpunkt{1'600'000'000 + static_cast<std::int64_t>(zufall() % 100'000'000),
                                            static_cast<std::uint32_t>(zufall() % 1'000'000'000)};
            e.modus = 0100644;
            r.push_back(std::move(e));
        }
        // as a page sorted by modification date shows it
        spalten::sortieren(r, Spalte::geaendert, false);
        return r;
    }();
    return v;
}

// The starting point for the date benchmarks: seite() is in date order already, and sorting it by
// date again would only time sorted input.
const std::vector<Eintrag>& nach_name() {
    static const std::vector<Eintrag> v = [] {
        auto r = seite();
        spalten::sortieren(r, Spalte::name, false);
        return r;
    }();
    return v;
}

void sortieren(benchmark::State& state, const std::vector<Eintrag>& basis, Spalte s) {
    for (auto _ : state) {
        state.PauseTiming();
        // The sort works in place; without a new copy the second pass would get input that is
        // already sorted.
        auto v = basis;
        state.ResumeTiming();
        spalten::sortieren(v, s, false);
        benchmark::DoNotOptimize(v.data());
    }
}

void BM_Seite_nach_Name(benchmark::State& state) { sortieren(state, seite(), Spalte::name); }
void BM_Seite_nach_Datum(benchmark::State& state) { sortieren(state, nach_name(), Spalte::geaendert); }
void BM_Seite_nach_Name_absteigend(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto v = seite();
        state.ResumeTiming();
        spalten::sortieren(v, Spalte::name, true);
        benchmark::DoNotOptimize(v.data());
    }
}

// The reference: the same entries, each already paired with its key.
struct MitName {
    bool ordner;
    lk_vfs::NatuerlichSchluessel k;
    Eintrag e;
};
struct MitDatum {
    bool ordner;
    lk_vfs::Zeitpunkt t;
    lk_vfs::NatuerlichSchluessel k;
    Eintrag e;
};

void BM_Vergleich_stable_sort_Name(benchmark::State& state) {
    std::vector<MitName> vorbereitet;
    for (const auto& e : seite()) vorbereitet.push_back({e.ist_ordner(), lk_vfs::NatuerlichSchluessel(e.name), e});
    for (auto _ : state) {
        state.PauseTiming();
        auto v = vorbereitet;
        state.ResumeTiming();
        std::stable_sort(v.begin(), v.end(), [](const MitName& a, const MitName& b) {
            // A folder against a file gives true, a file against a folder false; the names decide
            // only within one kind.
            if (a.ordner != b.ordner) return a.ordner;
            return lk_vfs::natuerlich(a.k, b.k) < 0;
        });
        benchmark::DoNotOptimize(v.data());
    }
}

void BM_Vergleich_stable_sort_Datum(benchmark::State& state) {
    std::vector<MitDatum> vorbereitet;
    // seite() gave each entry a modification time, so geaendert can be dereferenced here without a
    // test.
    for (const auto& e : nach_name())
        vorbereitet.push_back({e.ist_ordner(), *e.geaendert, lk_vfs::NatuerlichSchluessel(e.name), e});
    for (auto _ : state) {
        state.PauseTiming();
        auto v = vorbereitet;
        state.ResumeTiming();
        std::stable_sort(v.begin(), v.end(), [](const MitDatum& a, const MitDatum& b) {
            if (a.ordner != b.ordner) return a.ordner;
            // Equal times fall through to the name key, which gives ties a fixed order.
            if (a.t != b.t) return a.t < b.t;
            return lk_vfs::natuerlich(a.k, b.k) < 0;
        });
        benchmark::DoNotOptimize(v.data());
    }
}

}  // namespace

BENCHMARK(BM_Seite_nach_Name)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seite_nach_Name_absteigend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vergleich_stable_sort_Name)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seite_nach_Datum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vergleich_stable_sort_Datum)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
