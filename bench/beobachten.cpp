// Folder watching of a page, timed with the real inotify watcher and the real main loop.
//
//   bench_beobachten                               the latency below
//   bench_beobachten --anlegen ORDNER N            fills ORDNER with N empty files
//   bench_beobachten --tasten ORDNER SEKUNDEN      keys on the real page while its folder fills (below)
//   bench_beobachten --buendel seite|jedes ORDNER SEKUNDEN
//       one burst: 10,000 files written into ORDNER evenly over SEKUNDEN by a writer thread while the main loop
//       re-lists the folder on every report, then the new files are removed again. "seite": the page's watch
//       (one report at once, then at most one per latency period); "jedes": a re-listing after every read of
//       inotify events. Prints: re-listings, reads of events, seconds spent listing, wall seconds, peak KiB.
//       bench/beobachten.sh runs both side by side, each in a process of its own.
//
// Latency: a file created in a watched folder of 1,000 entries until the page's re-read is called (median of
// 20, each after a quiet period longer than the watcher's latency).
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMainWindow>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "lk-app/orte/beobachten.h"
#include "lk-app/seiten/seitenansicht.h"
#include "lk-app/seiten/tabelle.h"
#include "lk-app/shell/controller.h"
#include "lk-vfs/lib.h"

namespace fs = std::filesystem;

namespace {

using Uhr = std::chrono::steady_clock;

std::atomic<int> berichte{0};
Uhr::time_point letzter_bericht;
std::string BEOBACHTET;
std::size_t LISTUNGEN = 0;
std::size_t LESUNGEN = 0;
double LISTZEIT = 0;
constexpr std::size_t NEUE = 10000;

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

std::string name(std::string_view vor, std::size_t i) { return fmt::format("{}-{:07}.txt", vor, i); }

void anlegen(const fs::path& ordner, std::size_t von, std::size_t bis, std::string_view vor = "datei",
             std::chrono::duration<double> ueber = {}) {
    const auto t0 = Uhr::now();
    for (std::size_t i = von; i < bis; ++i) {
        const std::string p = (ordner / name(vor, i)).string();
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
        // A steady writer: file i is due at its share of the whole time.
        if (ueber.count() > 0)
            std::this_thread::sleep_until(t0 + std::chrono::duration_cast<Uhr::duration>(ueber * (double(i - von + 1) / double(bis - von))));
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

int buendel(const fs::path& ordner, bool seitenwache, double sekunden) {
    BEOBACHTET = ordner.string();
    std::optional<beobachten::Wache> wache;
    if (seitenwache) {
        wache = beobachten::beobachten(0, ordner.string(), geaendert_und_listen);
    } else {
        wache = beobachten::ordner_beobachten(ordner.string(), [](const beobachten::Aenderung&) {
            ++LESUNGEN;
            neu_listen();
        });
    }
    if (!wache) return std::puts("Ordner nicht beobachtbar"), 1;
    const auto t0 = Uhr::now();
    std::atomic<bool> fertig{false};
    std::thread schreiber([&] {
        anlegen(ordner, 0, NEUE, "neu", std::chrono::duration<double>(sekunden));
        fertig = true;
    });
    warten([&] { return fertig.load(); }, std::chrono::minutes(10));
    schreiber.join();
    // The last report of the burst comes at the end of the latency at the latest.
    warten([] { return false; }, std::chrono::milliseconds(700));
    const double wand = std::chrono::duration<double>(Uhr::now() - t0).count();
    wache.reset();
    fmt::print("{} {} {:.3f} {:.3f} {}\n", LISTUNGEN, LESUNGEN, LISTZEIT, wand, spitze_kib());
    for (std::size_t i = 0; i < NEUE; ++i) ::unlink((ordner / name("neu", i)).c_str());
    return 0;
}

// ---- keys during a flood ------------------------------------------------------------------------------------
// The real page (controller, window, table) shows a folder of 1,000 files; a writer thread adds 10,000 files
// evenly over SEKUNDEN and removes every tenth of them again right after; a key thread posts Down and Up
// (five each, in turn) every 0.15 s to the page's table, as the window system would queue them. For each
// key: the wait from posting until the table takes it, and whether the cursor moved by one row.
struct Taste {
    Uhr::time_point gepostet;
    Uhr::time_point genommen;
    bool bewegt = false;
};

class Tastenfilter : public QObject {
public:
    std::vector<Taste>* tasten;
    std::atomic<std::size_t>* gepostet;
    std::size_t genommen = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        auto* t = static_cast<QTableView*>(o);
        const auto jetzt = Uhr::now();
        const int vorher = t->currentIndex().row();
        // The table's own handling, so that the row after it can be read here.
        static_cast<QObject*>(t)->event(e);
        const int nachher = t->currentIndex().row();
        if (genommen < tasten->size()) {
            Taste& k = (*tasten)[genommen++];
            k.genommen = jetzt;
            const int soll = static_cast<QKeyEvent*>(e)->key() == Qt::Key_Down ? 1 : -1;
            k.bewegt = nachher - vorher == soll;
        }
        return true;
    }
};

int tasten_lauf(int argc, char** argv, const fs::path& ordner, double sekunden) {
    const fs::path daheim = ordner / "daheim", seite = ordner / "seite";
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        ::setenv(v, daheim.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    fs::create_directories(daheim);
    fs::create_directories(seite);
    anlegen(seite, 0, 1000);
    QApplication app(argc, argv);
    LKController c;
    c.fenster_bauen();
    c.laden(0, seite.string(), std::nullopt, 0);
    c.laden(1, daheim.string(), std::nullopt, 0);
    c.fenster()->show();
    c.aktivieren(0);
    auto* w = dynamic_cast<SeitenWidget*>(c.seite(0).ansicht);
    if (!w) return std::puts("keine Seite"), 1;
    QTableView* tabelle = w->tabelle();
    tabelle->setCurrentIndex(tabelle->model()->index(20, 0));
    warten([] { return false; }, std::chrono::milliseconds(500));

    constexpr auto ABSTAND = std::chrono::milliseconds(150);
    const std::size_t anzahl = static_cast<std::size_t>(sekunden / 0.15) + 8;
    std::vector<Taste> liste(anzahl);
    std::atomic<std::size_t> gepostet{0};
    Tastenfilter filter;
    filter.tasten = &liste;
    filter.gepostet = &gepostet;
    tabelle->installEventFilter(&filter);

    std::atomic<bool> fertig{false};
    const auto t0 = Uhr::now();
    std::thread schreiber([&] {
        const auto anfang = Uhr::now();
        for (std::size_t i = 0; i < NEUE; ++i) {
            const std::string p = (seite / name("neu", i)).string();
            const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
            if (i % 10 == 0) ::unlink(p.c_str());
            std::this_thread::sleep_until(anfang + std::chrono::duration_cast<Uhr::duration>(
                                                      std::chrono::duration<double>(sekunden) * (double(i + 1) / double(NEUE))));
        }
    });
    std::thread taster([&] {
        for (std::size_t i = 0; i < anzahl; ++i) {
            std::this_thread::sleep_until(t0 + ABSTAND * static_cast<int>(i + 1));
            const bool runter = (i / 5) % 2 == 0;
            liste[i].gepostet = Uhr::now();
            QCoreApplication::postEvent(tabelle, new QKeyEvent(QEvent::KeyPress, runter ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier));
            ++gepostet;
        }
        fertig = true;
    });
    warten([&] { return fertig.load() && filter.genommen >= anzahl; }, std::chrono::seconds(120));
    schreiber.join();
    taster.join();
    warten([] { return false; }, std::chrono::milliseconds(500));
    tabelle->removeEventFilter(&filter);

    std::vector<double> ms;
    std::size_t verloren = 0, ohne_bewegung = 0;
    for (std::size_t i = 0; i < anzahl; ++i) {
        if (i >= filter.genommen) {
            ++verloren;
            continue;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(liste[i].genommen - liste[i].gepostet).count());
        if (!liste[i].bewegt) ++ohne_bewegung;
    }
    std::sort(ms.begin(), ms.end());
    const auto ueber = std::count_if(ms.begin(), ms.end(), [](double m) { return m > 100; });
    // median, 90 %, max in ms; keys over 100 ms; keys lost; keys that did not move the cursor by one row
    fmt::print("{:.1f} {:.1f} {:.1f} {} {} {} {}\n", ms.empty() ? 0 : ms[ms.size() / 2],
               ms.empty() ? 0 : ms[ms.size() * 9 / 10], ms.empty() ? 0 : ms.back(), ueber, verloren, ohne_bewegung, anzahl);
    std::error_code f;
    fs::remove_all(ordner, f);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--tasten") == 0) {
        int eins = 1;
        return tasten_lauf(eins, argv, argv[2], std::stod(argv[3]));
    }
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--anlegen") == 0) {
        fs::create_directories(argv[2]);
        anlegen(argv[2], 0, std::stoul(argv[3]));
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "--buendel") == 0)
        return buendel(argv[3], std::strcmp(argv[2], "seite") == 0, std::stod(argv[4]));
    char vorlage[] = "/tmp/lk-bench-beobachten-XXXXXX";
    const char* b = ::mkdtemp(vorlage);
    if (!b) return 1;
    const fs::path basis = b;
    latenz(basis);
    std::error_code ec;
    fs::remove_all(basis, ec);
    return 0;
}
