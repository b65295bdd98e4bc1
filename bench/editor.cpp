// The editor window: the time from a key press to the repaint in a 100,000-line JSON text that is still
// coloured and checked on every key (95th percentile and median over 300 keys, and the main thread's CPU
// time per key), with the memory set-up of an editor process.
//   bench_editor                      the typing bench (keys right after one another, and 50 ms apart),
//                                     beside a bare QPlainTextEdit with the same text
//   bench_editor --nackt DATEI BILD   a bare QPlainTextEdit program: loads the file, draws it once into BILD
//                                     and ends (the yardstick of bench/editor.sh)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "lk-app/editor/editor.h"
#include "lk-app/editor/editorrolle.h"
#include "benchhilfe.h"

namespace {

namespace fs = std::filesystem;

const fs::path& json_datei() {
    static const fs::path d = [] {
        const fs::path p = benchhilfe::ordner("editor") / "zeilen.json";
        std::ofstream f(p, std::ios::binary);
        f << "[\n";
        for (int i = 0; i < 99'998; ++i) f << "  " << (i % 1000) << ",\n";
        f << "  0\n]\n";
        return p;
    }();
    return d;
}

// Types 300 keys into line 50,000 of a text field. Keys arrive `abstand` ms apart (0: one right after the
// other); between them the event loop runs, as in the editor process, so work a key leaves for later is
// done there. A key's time runs from when it is due to the end of its repaint: work of the key before that
// is still running when it is due counts.
void tippen_messen(benchmark::State& state, QPlainTextEdit* feld) {
    QTextCursor c = feld->textCursor();
    c.setPosition(feld->document()->findBlockByNumber(50'000).position() + 2);
    feld->setTextCursor(c);
    feld->centerCursor();
    QApplication::processEvents();
    using uhr = std::chrono::steady_clock;
    const auto abstand = std::chrono::milliseconds(state.range(0));
    std::vector<double> zeiten;
    // CPU time of the main thread alone (a check thread's is not in the key's way).
    double cpu = 0;
    auto faellig = uhr::now();
    for (auto _ : state) {
        faellig = std::max(faellig + abstand, abstand.count() ? faellig : uhr::now());
        do {
            QApplication::processEvents(QEventLoop::AllEvents);
            if (uhr::now() < faellig) ::usleep(200);
        } while (uhr::now() < faellig);
        const double cpu_a = benchhilfe::faden_cpu_ms();
        QKeyEvent druck(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        QApplication::sendEvent(feld, &druck);
        QKeyEvent los(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        QApplication::sendEvent(feld, &los);
        feld->viewport()->repaint();
        cpu += benchhilfe::faden_cpu_ms() - cpu_a;
        zeiten.push_back(std::chrono::duration<double, std::milli>(uhr::now() - faellig).count());
    }
    std::sort(zeiten.begin(), zeiten.end());
    state.counters["p95_ms"] = zeiten[zeiten.size() * 95 / 100];
    state.counters["median_ms"] = zeiten[zeiten.size() / 2];
    state.counters["cpu_ms"] = cpu / static_cast<double>(zeiten.size());
    state.counters["zeilen"] = feld->document()->blockCount();
}

void BM_TippenJson(benchmark::State& state) {
    editorrolle::speicher_behalten();  // as in an editor process
    editor::Editor e;
    if (!e.oeffnen(json_datei().string(), false)) return state.SkipWithError("nicht geöffnet");
    if (e.gross()) return state.SkipWithError("über der Färbegrenze");
    e.show();
    QApplication::processEvents();
    tippen_messen(state, e.textfeld());
    // The status line must end up with the check of the last text.
    using uhr = std::chrono::steady_clock;
    const std::string soll = e.pruefen_text(e.text_jetzt()).text;
    for (auto bis = uhr::now() + std::chrono::seconds(20); uhr::now() < bis && e.status().find(soll) == std::string::npos;)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (e.status().find(soll) == std::string::npos || !e.status().starts_with("✓"))
        state.SkipWithError("die Statuszeile zeigt nicht die Prüfung des letzten Texts");
}
BENCHMARK(BM_TippenJson)->Unit(benchmark::kMillisecond)->Iterations(300)->Arg(0)->Arg(50)->UseRealTime();

// The yardstick: a bare QPlainTextEdit of the same size with the same text, no colours, no check.
void BM_TippenNackt(benchmark::State& state) {
    const std::string text = benchhilfe::lesen(json_datei());
    QPlainTextEdit t;
    t.resize(860, 680);
    t.setLineWrapMode(QPlainTextEdit::NoWrap);
    t.setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    t.show();
    QApplication::processEvents();
    tippen_messen(state, &t);
}
BENCHMARK(BM_TippenNackt)->Unit(benchmark::kMillisecond)->Iterations(300)->Arg(0)->Arg(50)->UseRealTime();

int nackt(const char* datei, const char* bild) {
    const std::string text = benchhilfe::lesen(datei);
    QPlainTextEdit t;
    t.resize(860, 680);
    t.setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    t.show();
    return t.grab().save(QString::fromLocal8Bit(bild)) ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    auto nackt_lauf = [](int n, char** a) -> std::optional<int> {
        if (n == 4 && std::strcmp(a[1], "--nackt") == 0) return nackt(a[2], a[3]);
        return std::nullopt;
    };
    return benchhilfe::benchmarks(argc, argv, "editor", {.vorab = nackt_lauf});
}
