// The multi-rename's two costs: one preview keystroke over a large folder (new names, the check and the
// table reload), and a run of many renames against a plain loop of exclusive renames over the same plan.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lk-app/umbenennen/umbenennen.h"
#include "lk-app/umbenennen/umbenennen_fenster_dialog.h"
#include "lk-app/umbenennen/umbenennen_lauf.h"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t ANZAHL = 10'000;

std::vector<umbenennen::Ziel> ziele() {
    std::vector<umbenennen::Ziel> z;
    for (std::size_t i = 0; i < ANZAHL; ++i)
        z.push_back({fmt::format("IMG_{:05} Urlaub am Meer.jpg", i), 1'700'000'000 + static_cast<std::int64_t>(i), false});
    return z;
}

const std::vector<umbenennen::Schritt> SCHRITTE = {
    {"{IMG}_{\\d+}", "$2_$1", false, false},
    {"{\\s+}", "_", false, false},
    {"", "[C]_[D]_[N]", false, false},
};

void BM_NeueNamen(benchmark::State& state) {
    const auto z = ziele();
    for (auto _ : state) benchmark::DoNotOptimize(umbenennen::neue_namen(SCHRITTE, z, "Fotos", {}));
}
BENCHMARK(BM_NeueNamen)->Unit(benchmark::kMillisecond);

void BM_Pruefen(benchmark::State& state) {
    const auto z = ziele();
    std::vector<std::string> alte;
    for (const auto& x : z) alte.push_back(x.name);
    const umbenennen::Pruefer pruefer(alte, alte);
    const auto neue = *umbenennen::neue_namen(SCHRITTE, z, "Fotos", {});
    for (auto _ : state) benchmark::DoNotOptimize(pruefer.pruefen(neue));
}
BENCHMARK(BM_Pruefen)->Unit(benchmark::kMillisecond);

// One keystroke in the panel: the steps table, new names, the check, the table reload and the status line.
void BM_Tastendruck(benchmark::State& state) {
    umbenennen_fenster::Aufruf a;
    a.ordner = "Fotos";
    a.pfad = "/tmp/Fotos";
    a.ziele = ziele();
    for (const auto& z : a.ziele) a.namen.push_back(z.name);
    LKUmbenennenFenster f(std::move(a));
    f.show();
    f.oben_setzen(SCHRITTE[0]);
    f.als_schritt();
    f.oben_setzen(SCHRITTE[1]);
    f.als_schritt();
    f.oben_setzen(SCHRITTE[2]);
    for (auto _ : state) {
        f.neu_rechnen();
        QApplication::processEvents();
    }
    f.abschliessen(0);
}
BENCHMARK(BM_Tastendruck)->Unit(benchmark::kMillisecond);

// The plans: 10,000 names to new ones, or 5,000 swaps.
std::vector<umbenennen::Paar> plan(bool tausch) {
    std::vector<umbenennen::Paar> p;
    for (std::size_t i = 0; i < ANZAHL; ++i) {
        if (tausch) p.emplace_back(fmt::format("d{}", i), fmt::format("d{}", i ^ 1));
        else p.emplace_back(fmt::format("d{}", i), fmt::format("n{}", i));
    }
    return p;
}

struct Ordner {
    fs::path pfad;
    Ordner() {
        pfad = fs::temp_directory_path() / fmt::format("lk-bench-umbenennen-{}", ::getpid());
        fs::remove_all(pfad);
        fs::create_directories(pfad);
        for (std::size_t i = 0; i < ANZAHL; ++i) ::close(::open((pfad / fmt::format("d{}", i)).c_str(), O_CREAT | O_WRONLY, 0644));
    }
    ~Ordner() { fs::remove_all(pfad); }
};

// The reference: the same plan through two phases of renameat2(RENAME_NOREPLACE) on an open folder, the way
// a hand-written C loop would do it (swaps through a temporary name).
void c_schleife(int fd, const std::vector<umbenennen::Paar>& paare, bool tausch) {
    if (!tausch) {
        for (const auto& [a, n] : paare) ::renameat2(fd, a.c_str(), fd, n.c_str(), RENAME_NOREPLACE);
        return;
    }
    for (std::size_t k = 0; k < paare.size(); ++k)
        ::renameat2(fd, paare[k].first.c_str(), fd, fmt::format(".t{}", k).c_str(), RENAME_NOREPLACE);
    for (std::size_t k = 0; k < paare.size(); ++k)
        ::renameat2(fd, fmt::format(".t{}", k).c_str(), fd, paare[k].second.c_str(), RENAME_NOREPLACE);
}

void BM_LaufC(benchmark::State& state) {
    const bool tausch = state.range(0) != 0;
    const auto p = plan(tausch);
    for (auto _ : state) {
        state.PauseTiming();
        Ordner o;
        const int fd = ::open(o.pfad.c_str(), O_PATH | O_DIRECTORY);
        state.ResumeTiming();
        c_schleife(fd, p, tausch);
        state.PauseTiming();
        ::close(fd);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LaufC)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Lauf(benchmark::State& state) {
    const bool tausch = state.range(0) != 0;
    const auto p = plan(tausch);
    for (auto _ : state) {
        state.PauseTiming();
        Ordner o;
        state.ResumeTiming();
        auto r = umbenennen_lauf::ausfuehren(umbenennen_lauf::Ort{o.pfad.string()}, p);
        if (!r || *r != ANZAHL) state.SkipWithError("Lauf gescheitert");
    }
}
BENCHMARK(BM_Lauf)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

// The undo of a run: the reversed pairs through the same safe run.
void BM_Rueckgaengig(benchmark::State& state) {
    const bool tausch = state.range(0) != 0;
    const auto p = plan(tausch);
    std::vector<umbenennen::Paar> zurueck;
    for (const auto& [a, n] : p) zurueck.emplace_back(n, a);
    for (auto _ : state) {
        state.PauseTiming();
        Ordner o;
        (void)umbenennen_lauf::ausfuehren(umbenennen_lauf::Ort{o.pfad.string()}, p);
        state.ResumeTiming();
        auto r = umbenennen_lauf::ausfuehren(umbenennen_lauf::Ort{o.pfad.string()}, zurueck);
        if (!r || *r != ANZAHL) state.SkipWithError("Rückgängig gescheitert");
    }
}
BENCHMARK(BM_Rueckgaengig)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The panel remembers its fields; keep that away from the user's configuration.
    const fs::path konfig = fs::temp_directory_path() / fmt::format("lk-bench-konfig-{}", ::getpid());
    ::setenv("XDG_CONFIG_HOME", konfig.c_str(), 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(konfig);
    return 0;
}
