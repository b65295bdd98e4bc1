// How long the main thread stalls while a copy of many small files runs with the jobs bar and the details
// window open: a 1 ms timer on the main thread notes every gap between its ticks, from the moment the job is
// queued until it has ended and the pages have been read again. The first gap (the first paint of the details
// window, opened at once) is given apart. Runs offscreen, in a home folder of its own.
//
//   bench_auftrag_hauptfaden [ARBEITSORDNER] [ORDNER] [DATEIEN_JE_ORDNER]
//       copies ORDNER × DATEIEN_JE_ORDNER files of 4 KiB (default 100 × 100) inside ARBEITSORDNER
//       (default /var/tmp) and prints the longest gaps; the exit code is 1 when one was over 50 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lk-app/auftraege/auftraege.h"
#include "lk-app/shell/controller.h"

namespace fs = std::filesystem;

namespace {
// The main thread's own CPU time and its time waiting for a CPU while ready to run, in ms: what a gap holds
// beyond both, the thread spent blocked.
std::pair<double, double> rechenzeit() {
    unsigned long long lauf = 0, warte = 0;
    if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        if (std::fscanf(f, "%llu %llu", &lauf, &warte) != 2) lauf = warte = 0;
        std::fclose(f);
    }
    return {static_cast<double>(lauf) / 1e6, static_cast<double>(warte) / 1e6};
}
}  // namespace

int main(int argc, char** argv) {
    const fs::path ort = argc > 1 ? argv[1] : "/var/tmp";
    const int ordner = argc > 2 ? std::atoi(argv[2]) : 100;
    const int je = argc > 3 ? std::atoi(argv[3]) : 100;
    std::string vorlage = (ort / "lk-stocken-XXXXXX").string();
    if (!::mkdtemp(vorlage.data())) return 2;
    const fs::path w = vorlage;
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        ::setenv(v, (w / "daheim").c_str(), 1);
    fs::create_directories(w / "daheim");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string block(4096, 'x');
    for (int o = 0; o < ordner; ++o) {
        fs::create_directories(w / "q" / std::to_string(o));
        for (int d = 0; d < je; ++d) std::ofstream(w / "q" / std::to_string(o) / std::to_string(d)) << block;
    }
    fs::create_directories(w / "z");

    QApplication app(argc, argv);
    LKController c;
    c.fenster_bauen();
    c.warteschlange_setzen(auftraege::Warteschlange::starten([&c](auftraege::Auftragsmeldung m) { c.meldung(std::move(m)); }));
    c.laden(0, w.string(), std::nullopt, 0);
    c.laden(1, (w / "z").string(), std::nullopt, 0);
    c.fenster()->show();

    struct Luecke {
        double dauer, ende, rechnen, warten;  // ms: the gap, when it ended, the main thread's CPU and run-queue time in it
        auto operator<=>(const Luecke&) const = default;
    };
    std::vector<Luecke> luecken;
    std::pair<double, double> cpu;
    QElapsedTimer uhr, gesamt;
    qint64 fertig_ms = -1;
    QTimer takt;
    takt.setTimerType(Qt::PreciseTimer);
    takt.setInterval(1);
    QObject::connect(&takt, &QTimer::timeout, [&] {
        const auto jetzt = rechenzeit();
        luecken.push_back({static_cast<double>(uhr.nsecsElapsed()) / 1e6, static_cast<double>(gesamt.nsecsElapsed()) / 1e6,
                           jetzt.first - cpu.first, jetzt.second - cpu.second});
        cpu = jetzt;
        uhr.restart();
        if (fertig_ms < 0 && c.warteschlange()->anzahl() == 0) fertig_ms = gesamt.elapsed();
        // After the end: the pages are read again and the button goes; half a second of that is watched too.
        if (fertig_ms >= 0 && gesamt.elapsed() > fertig_ms + 500) app.quit();
    });
    // The window's first paint is over before the job is queued.
    QTimer::singleShot(500, [&] {
        c.einreihen(lk_ops::Auftrag{lk_ops::Auftrag::Kopieren{{{(w / "q").string(), (w / "z/q").string()}}}});
        c.auftrag_klick(c.auftrag_liste().at(0).id);
        gesamt.start();
        uhr.start();
        cpu = rechenzeit();
        takt.start();
    });
    app.exec();

    std::size_t kopiert = 0;
    for (auto& e : fs::recursive_directory_iterator(w / "z")) kopiert += e.is_regular_file();
    fs::remove_all(w);
    // The first gap holds the first paint of the details window (opened by the click), the rest is the copy.
    const double oeffnen = luecken.empty() ? 0 : luecken.front().dauer;
    if (!luecken.empty()) luecken.erase(luecken.begin());
    std::printf("Einzelheitenfenster geöffnet: %.1f ms\n", oeffnen);
    std::sort(luecken.begin(), luecken.end(), std::greater<>());
    const auto ueber = std::count_if(luecken.begin(), luecken.end(), [](const auto& l) { return l.dauer > 50; });
    std::printf("%zu Dateien kopiert in %.2f s; %zu Takte; längste Lücken in ms (gerechnet/auf CPU gewartet, bei):",
                kopiert, fertig_ms / 1000.0, luecken.size());
    for (std::size_t i = 0; i < std::min<std::size_t>(5, luecken.size()); ++i)
        std::printf(" %.1f (%.1f/%.1f @%.0f)", luecken[i].dauer, luecken[i].rechnen, luecken[i].warten, luecken[i].ende);
    std::printf("; über 50 ms: %td\n", ueber);
    return kopiert == static_cast<std::size_t>(ordner * je) && ueber == 0 ? 0 : 1;
}
