// Folder watching of a page, timed with the real inotify watcher and the real main loop.
//
//   bench_beobachten            both measurements below, figures on standard output
//
// 1. Latency: a file created in a watched folder of 1,000 entries until the page's re-read is called
//    (median of 20, each after a quiet period longer than the watcher's latency).
// 2. A burst: 10,000 files written into a watched folder of 100,000 entries while the page re-lists on every
//    report. Side by side: the page's watch (one report at once, then one per latency period) against a
//    watch that re-lists after every read of inotify events. Re-listings, wall time, peak memory.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "lk-app/orte/beobachten.h"
#include "lk-vfs/lib.h"

namespace fs = std::filesystem;

namespace {

using Uhr = std::chrono::steady_clock;

std::atomic<int> berichte{0};
Uhr::time_point letzter_bericht;
std::string BEOBACHTET;
std::size_t LISTUNGEN = 0;
double LISTZEIT = 0;

void neu_listen() {
    const auto t0 = Uhr::now();
    auto r = lk_vfs::Lokal::auflisten(BEOBACHTET);
    LISTZEIT += std::chrono::duration<double>(Uhr::now() - t0).count();
    ++LISTUNGEN;
    (void)r;
}

void geaendert(int) {
    letzter_bericht = Uhr::now();
    ++berichte;
}

void geaendert_und_listen(int) {
    ++berichte;
    neu_listen();
}

void anlegen(const fs::path& ordner, std::size_t von, std::size_t bis) {
    for (std::size_t i = von; i < bis; ++i) {
        const std::string p = (ordner / fmt::format("datei-{:07}.txt", i)).string();
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
}

// Runs the main loop until `fertig` or the time is up.
template <class F>
void warten(F fertig, std::chrono::milliseconds hoechstens) {
    const auto ende = Uhr::now() + hoechstens;
    while (!fertig() && Uhr::now() < ende) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

long spitze_kib() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss;
}

void latenz(const fs::path& basis) {
    const fs::path ordner = basis / "tausend";
    fs::create_directories(ordner);
    anlegen(ordner, 0, 1000);
    auto wache = beobachten::beobachten(0, ordner.string(), geaendert);
    if (!wache) return (void)std::puts("Ordner nicht beobachtbar");
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
        warten([] { return false; }, std::chrono::milliseconds(400));  // a quiet period
        const int vorher = berichte.load();
        const auto t0 = Uhr::now();
        anlegen(ordner, 1000 + static_cast<std::size_t>(i), 1001 + static_cast<std::size_t>(i));
        warten([&] { return berichte.load() > vorher; }, std::chrono::seconds(3));
        ms.push_back(std::chrono::duration<double, std::milli>(letzter_bericht - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    fmt::print("Änderung in einem Ordner mit 1000 Einträgen bis zum Neulesen: Median {:.1f} ms (min {:.1f}, max {:.1f}, n=20)\n",
               ms[ms.size() / 2], ms.front(), ms.back());
}

struct Ergebnis {
    std::size_t listungen;
    double listzeit;
    double wand;
    long spitze;
};

Ergebnis buendel(const fs::path& ordner, bool seitenwache, std::size_t start) {
    BEOBACHTET = ordner.string();
    LISTUNGEN = 0;
    LISTZEIT = 0;
    std::optional<beobachten::Wache> wache;
    if (seitenwache) {
        wache = beobachten::beobachten(0, ordner.string(), geaendert_und_listen);
    } else {
        wache = beobachten::ordner_beobachten(ordner.string(), [](const beobachten::Aenderung&) { neu_listen(); });
    }
    const auto t0 = Uhr::now();
    std::atomic<bool> fertig{false};
    std::thread schreiber([&] {
        anlegen(ordner, start, start + 10000);
        fertig = true;
    });
    warten([&] { return fertig.load(); }, std::chrono::minutes(10));
    schreiber.join();
    // The last report of the burst comes at the end of the latency at the latest.
    warten([] { return false; }, std::chrono::milliseconds(700));
    const double wand = std::chrono::duration<double>(Uhr::now() - t0).count();
    return Ergebnis{LISTUNGEN, LISTZEIT, wand, spitze_kib()};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    char vorlage[] = "/tmp/lk-bench-beobachten-XXXXXX";
    const char* b = ::mkdtemp(vorlage);
    if (!b) return 1;
    const fs::path basis = b;
    latenz(basis);

    const fs::path gross = basis / "hunderttausend";
    fs::create_directories(gross);
    anlegen(gross, 0, 100000);
    fmt::print("10.000 neue Dateien in einem beobachteten Ordner mit 100.000 Einträgen:\n");
    for (bool seitenwache : {true, false}) {
        const auto e = buendel(gross, seitenwache, seitenwache ? 100000 : 200000);
        fmt::print("  {:<44} {:>5} Neulistungen, Listen {:7.2f} s, Dauer {:6.2f} s (höchstens {:.0f} erlaubt), Spitze {} MiB\n",
                   seitenwache ? "Seitenwache (0,3 s Latenz, vorne auslösend):" : "Neulisten nach jedem inotify-Lesen:",
                   e.listungen, e.listzeit, e.wand, e.wand / 0.3 + 1, e.spitze / 1024);
    }
    std::error_code ec;
    fs::remove_all(basis, ec);
    return 0;
}
