// Reading a large CSV file into the table model, to be timed as a process beside python3's csv module.
//
//   bench_csv_tabelle --anlegen DATEI N   writes N records of mixed fields (quotes, commas, line breaks)
//   bench_csv_tabelle --einmal DATEI      reads the file, detects the delimiter, reads the table and prints
//                                         the number of records: one whole run, to be timed against
//                                         python3 -c 'import csv,sys; print(sum(1 for _ in csv.reader(open(sys.argv[1], newline=""))))'
//   bench_csv_tabelle                     Google Benchmark runs in memory (100,000 records)
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "lk-app/dokumente/csv_tabelle.h"

namespace {

std::string erzeugen(std::size_t n) {
    std::mt19937 z(108);
    std::string s = "id,name,ort,betrag,notiz\n";
    for (std::size_t i = 0; i < n; ++i) {
        const auto r = z() % 20;
        s += fmt::format("{},Name {},{},{}.{:02},", i, z() % 5000, r == 0 ? "\"Köln, Rhein\"" : "Berlin", z() % 100000, z() % 100);
        if (r == 1) s += "\"zwei\nZeilen\"";
        else if (r == 2) s += "\"sagte \"\"ja\"\"\"";
        else s += "frei";
        s += '\n';
    }
    return s;
}

void lesen(benchmark::State& s) {
    const std::string t = erzeugen(100'000);
    for (auto _ : s) benchmark::DoNotOptimize(csv_tabelle::lesen(t, csv_tabelle::trenner_erkennen(t)));
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * t.size()));
}
BENCHMARK(lesen)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--anlegen") == 0) {
        std::ofstream(argv[2], std::ios::binary) << erzeugen(std::stoull(argv[3]));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--einmal") == 0) {
        // Read whole at its size, as the program reads a file, not through a growing stream buffer.
        std::ifstream ein(argv[2], std::ios::binary | std::ios::ate);
        std::string t(static_cast<std::size_t>(ein.tellg()), '\0');
        ein.seekg(0);
        ein.read(t.data(), static_cast<std::streamsize>(t.size()));
        const auto tabelle = csv_tabelle::lesen(t, csv_tabelle::trenner_erkennen(t));
        std::printf("%zu\n", tabelle.zeilen.size());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
