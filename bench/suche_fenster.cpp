// One name search in the search window, as the user runs it (bench/suche_fenster.sh times it beside find):
//   bench_suche_fenster ORDNER MUSTER
// The window opens on ORDNER (hidden entries included, as find sees them), the pattern goes into its field and
// Return starts the search; while the hits arrive, the list is scrolled to its end every 50 ms, as a user
// watching it would (the rows in view are drawn and read). Measured from the key until the list holds every hit
// and the status line shows the end: prints one line "SEKUNDEN PAUSE_MS HAUPT_CPU_MS TREFFER", the longest
// pause of the event loop during the run (a 10 ms timer's longest gap) and the main thread's processor time.
// LK_PAUSEN=1 lists every pause over 50 ms on standard error.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <string>

#include "benchhilfe.h"
#include "lk-app/suche/suche_fenster.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "bench_suche_fenster ORDNER MUSTER\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    auto* w = suche_fenster::neu({});
    w->zeigen({argv[1]});
    auto* muster = qobject_cast<QLineEdit*>(w->ansicht("muster"));
    auto* versteckte = qobject_cast<QCheckBox*>(w->teil("einb1"));
    auto* tabelle = qobject_cast<QTableView*>(w->teil("tabelle"));
    if (!muster || !versteckte || !tabelle) return 1;
    muster->setText(QString::fromLocal8Bit(argv[2]));
    versteckte->setChecked(true);
    QApplication::processEvents();

    QTimer bildlauf;
    bildlauf.setInterval(50);
    QObject::connect(&bildlauf, &QTimer::timeout, [&] {
        tabelle->verticalScrollBar()->setValue(tabelle->verticalScrollBar()->maximum());
    });
    const auto fertig = [&] { return !w->laeuft() && !w->statustext().starts_with("Suche"); };
    benchhilfe::uhr::time_point beginn;
    double cpu0 = 0;
    benchhilfe::Lauf lauf;
    lauf.los = [&] {
        beginn = benchhilfe::uhr::now();
        cpu0 = benchhilfe::faden_cpu_ms();
        QTest::keyClick(muster, Qt::Key_Return);
        bildlauf.start();
    };
    lauf.grenze = std::chrono::minutes(5);
    lauf.melden = [](const benchhilfe::Pause& p) {
        std::fprintf(stderr, "Pause %.0f ms bei %.2f s (Hauptfaden rechnete %.0f ms)\n", p.ms, p.bei, p.gerechnet_ms);
    };
    const auto e = benchhilfe::laufen_bis(fertig, lauf);
    const double cpu = benchhilfe::faden_cpu_ms() - cpu0;
    bildlauf.stop();
    if (!fertig()) {
        std::fprintf(stderr, "nicht fertig: %s\n", w->statustext().c_str());
        return 1;
    }
    std::printf("%.3f %.0f %.0f %zu\n", benchhilfe::sekunden(beginn, e.fertig_um), e.laengste_ms, cpu, w->zeilen().size());
    std::fflush(stdout);
    // The process ends here: freeing a million rows is not the search's time.
    std::_Exit(0);
}
