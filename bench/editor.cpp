// The editor window: the time from a key press to the repaint in a 100,000-line JSON text that is still
// coloured and checked on every key (95th percentile and median over 300 keys).
//   bench_editor                      the typing bench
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
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lk-app/editor/editor.h"

namespace {

namespace fs = std::filesystem;

const fs::path& ordner() {
    static const fs::path o = [] {
        fs::path p = fs::temp_directory_path() / ("lk-bench-editor-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return o;
}

void BM_TippenJson(benchmark::State& state) {
    const fs::path d = ordner() / "zeilen.json";
    {
        std::ofstream f(d, std::ios::binary);
        f << "[\n";
        for (int i = 0; i < 99'998; ++i) f << "  {\"n\": " << (i % 1000) << "},\n";
        f << "  0\n]\n";
    }
    editor::Editor e;
    if (!e.oeffnen(d.string(), false)) return state.SkipWithError("nicht geöffnet");
    if (e.gross()) return state.SkipWithError("über der Färbegrenze");
    e.show();
    QApplication::processEvents();
    QTextCursor c = e.textfeld()->textCursor();
    c.setPosition(e.textfeld()->document()->findBlockByNumber(50'000).position() + 9);
    e.textfeld()->setTextCursor(c);
    e.textfeld()->centerCursor();
    QApplication::processEvents();
    std::vector<double> zeiten;
    for (auto _ : state) {
        const auto a = std::chrono::steady_clock::now();
        QKeyEvent druck(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        QApplication::sendEvent(e.textfeld(), &druck);
        QKeyEvent los(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        QApplication::sendEvent(e.textfeld(), &los);
        e.textfeld()->viewport()->repaint();
        zeiten.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(zeiten.begin(), zeiten.end());
    state.counters["p95_ms"] = zeiten[zeiten.size() * 95 / 100];
    state.counters["median_ms"] = zeiten[zeiten.size() / 2];
    state.counters["zeilen"] = e.textfeld()->document()->blockCount();
    if (e.status().starts_with("✗")) state.SkipWithError("die Prüfung fand einen Fehler");
}
BENCHMARK(BM_TippenJson)->Unit(benchmark::kMillisecond)->Iterations(300);

int nackt(const char* datei, const char* bild) {
    std::ifstream f(datei, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    QPlainTextEdit t;
    t.resize(860, 680);
    t.setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    t.show();
    return t.grab().save(QString::fromLocal8Bit(bild)) ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--nackt") == 0) return nackt(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(ordner(), ec);
    return 0;
}
