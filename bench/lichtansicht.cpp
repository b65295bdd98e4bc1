// The light view (a long text in its store) beside the text view holding the same text.
//   typing: a key to its repaint in a text just below its colouring limit, coloured in both views (median, 95th
//     percentile and the main thread's CPU time per key over 300 keys in line 5,000): JSON (950,000 units, a
//     language that colours line by line), CSV (950,000 units, coloured as a whole on every change), and a
//     real C++ header text (390,000 units, a grammar);
//   assistive technology: what a screen reader asks after each caret move in a 4.6 MB text (the caret's
//     offset, its line, the character's rectangle), once the move is drawn; median per move over moves to 200
//     lines spread over the text: generated lines, and real files put together to that size (C headers,
//     Python sources).
//   bench_lichtansicht [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lk-app/editor/csv_modus.h"
#include "lk-app/editor/editor.h"
#include "lk-app/editor/editorrolle.h"
#include "lk-app/editor/grossansicht.h"
#include "lk-vfs/lib.h"
#include "benchhilfe.h"

namespace {

namespace fs = std::filesystem;

// Real files of a folder (sorted, so that every run reads the same), put together up to `bytes`.
std::string echte_dateien(const fs::path& wurzel, std::string_view endung, std::size_t bytes) {
    std::vector<fs::path> dateien;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(wurzel, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file(ec) && (endung.empty() || it->path().extension() == endung)) dateien.push_back(it->path());
    }
    std::sort(dateien.begin(), dateien.end());
    std::string s;
    for (const auto& d : dateien) {
        const std::string t = benchhilfe::lesen(d);
        if (lk_vfs::utf8_gueltig(t)) s += t;
        if (s.size() >= bytes) break;
    }
    // Cut at a line's end, within the size.
    if (s.size() > bytes) s.resize(s.rfind('\n', bytes) + 1);
    return s;
}

// A text of `einheiten` UTF-16 units (ASCII here: bytes) or just below, ending with a line.
std::string json_text(std::size_t bytes) {
    std::string s = "[\n";
    for (int i = 0; s.size() + 64 < bytes; ++i) s += fmt::format("  {{\"name\": \"n{}\", \"wert\": {}}},\n", i, i % 977);
    return s + "  {}\n]\n";
}
std::string csv_text(std::size_t bytes) {
    std::string s = "name,wert,text\n";
    for (int i = 0; s.size() + 64 < bytes; ++i) s += fmt::format("n{},{},\"text {}\"\n", i, i % 977, i % 13);
    return s;
}

fs::path datei(const std::string& name, const std::string& inhalt) {
    const fs::path p = benchhilfe::ordner("lichtansicht") / name;
    std::ofstream(p, std::ios::binary) << inhalt;
    return p;
}

using benchhilfe::faden_cpu_ms;

// 300 keys one right after another into `feld` (the event loop runs between them, so work a key leaves for
// later is done there and counts for the next): from when a key is due to the end of its repaint.
void tippen_messen(benchmark::State& state, QWidget* feld, QWidget* malt) {
    using uhr = std::chrono::steady_clock;
    std::vector<double> zeiten;
    double cpu = 0;
    for (auto _ : state) {
        QApplication::processEvents(QEventLoop::AllEvents);
        const auto faellig = uhr::now();
        const double cpu_a = faden_cpu_ms();
        QKeyEvent druck(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        QApplication::sendEvent(feld, &druck);
        QKeyEvent los(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        QApplication::sendEvent(feld, &los);
        malt->repaint();
        cpu += faden_cpu_ms() - cpu_a;
        zeiten.push_back(std::chrono::duration<double, std::milli>(uhr::now() - faellig).count());
    }
    std::sort(zeiten.begin(), zeiten.end());
    state.counters["p95_ms"] = zeiten[zeiten.size() * 95 / 100];
    state.counters["median_ms"] = zeiten[zeiten.size() / 2];
    state.counters["cpu_ms"] = cpu / static_cast<double>(zeiten.size());
}

struct Form {
    const char* name;
    std::string (*text)();
};
const Form TIPPEN[] = {
    {"zeilen.json", [] { return json_text(950'000); }},
    {"zeilen.csv", [] { return csv_text(950'000); }},
    {"kopf.cpp", [] { return echte_dateien("/usr/include/c++", ".h", 390'000); }},
};

const std::string& tipptext(std::size_t i) {
    static std::string t[std::size(TIPPEN)];
    if (t[i].empty()) t[i] = TIPPEN[i].text();
    return t[i];
}

// The light view: the text opened as a long file is (its store), then the view coloured like the text view's.
void BM_TippenLicht(benchmark::State& state) {
    editorrolle::speicher_behalten();
    const auto i = static_cast<std::size_t>(state.range(0));
    const std::string& text = tipptext(i);
    editor::Editor e;
    e.resize(860, 680);
    e.show();
    bool fertig = false;
    e.oeffnen_lang(datei(TIPPEN[i].name, text).string(), false, std::make_shared<const std::string>(text), std::nullopt,
                   [&] { fertig = true; }, editor::zeilen_index(text));
    while (!fertig) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    if (e.gross()) return state.SkipWithError("über der Färbegrenze");
    e.zur_zeile(5'000);
    e.lagerfeld()->cursor_setzen(e.lagerfeld()->cursor() + 2);
    state.SetLabel(fmt::format("{} {} B", TIPPEN[i].name, text.size()));
    tippen_messen(state, e.lagerfeld(), e.lagerfeld()->viewport());
}
BENCHMARK(BM_TippenLicht)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

// The peer: the same text opened in the text view.
void BM_TippenText(benchmark::State& state) {
    editorrolle::speicher_behalten();
    const auto i = static_cast<std::size_t>(state.range(0));
    const std::string& text = tipptext(i);
    editor::Editor e;
    e.resize(860, 680);
    if (!e.oeffnen(datei(TIPPEN[i].name, text).string(), false)) return state.SkipWithError("nicht geöffnet");
    e.ansicht_setzen(false);
    if (e.csv().an()) e.csv().ansicht(false);
    e.show();
    if (e.gross()) return state.SkipWithError("über der Färbegrenze");
    e.zur_zeile(5'000);
    QTextCursor c = e.textfeld()->textCursor();
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2);
    e.textfeld()->setTextCursor(c);
    QApplication::processEvents();
    state.SetLabel(fmt::format("{} {} B", TIPPEN[i].name, text.size()));
    tippen_messen(state, e.textfeld(), e.textfeld()->viewport());
}
BENCHMARK(BM_TippenText)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

const Form ZUGANG[] = {
    {"zeilen.txt",
     [] {
         std::string s;
         for (int i = 0; s.size() < 4'600'000; ++i) s += fmt::format("Zeile {} mit ä, 😀 und etwas Text\n", i);
         return s;
     }},
    {"include.h", [] { return echte_dateien("/usr/include", ".h", 4'600'000); }},
    {"python.py", [] { return echte_dateien("/usr/lib/python3.11", ".py", 4'600'000); }},
};

const std::string& zugangstext(std::size_t i) {
    static std::string t[std::size(ZUGANG)];
    if (t[i].empty()) t[i] = ZUGANG[i].text();
    return t[i];
}

// A screen reader's questions after a caret move: its offset, its line, where it is.
void fragen_messen(benchmark::State& state, QWidget* feld, const std::function<void(std::size_t zeile)>& zur_zeile,
                   std::size_t zeilen) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(feld);
    QAccessibleTextInterface* t = a ? a->textInterface() : nullptr;
    if (!t) return state.SkipWithError("keine Textschnittstelle");
    std::vector<double> zeiten;
    std::size_t k = 0;
    for (auto _ : state) {
        zur_zeile((k++ * 7919) % zeilen);
        QApplication::processEvents();  // drawn, as a screen reader's questions come after the move is shown
        const auto a0 = std::chrono::steady_clock::now();
        const int c = t->cursorPosition();
        int von = 0, bis = 0;
        const QString z = t->textAtOffset(c, QAccessible::LineBoundary, &von, &bis);
        const QRect r = t->characterRect(c);
        benchmark::DoNotOptimize(z);
        benchmark::DoNotOptimize(r);
        zeiten.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a0).count());
    }
    std::sort(zeiten.begin(), zeiten.end());
    state.counters["median_us"] = zeiten[zeiten.size() / 2];
    state.counters["p95_us"] = zeiten[zeiten.size() * 95 / 100];
}

void BM_ZugangLicht(benchmark::State& state) {
    const auto i = static_cast<std::size_t>(state.range(0));
    const std::string& text = zugangstext(i);
    editor::Editor e;
    e.resize(860, 680);
    e.show();
    bool fertig = false;
    e.oeffnen_lang(datei(ZUGANG[i].name, text).string(), false, std::make_shared<const std::string>(text), std::nullopt,
                   [&] { fertig = true; }, editor::zeilen_index(text));
    while (!fertig) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    state.SetLabel(fmt::format("{} {} B", ZUGANG[i].name, text.size()));
    const std::size_t zeilen = e.lagerfeld()->bloecke();
    fragen_messen(state, e.lagerfeld(), [&](std::size_t z) { e.zur_zeile(z); }, zeilen);
}
BENCHMARK(BM_ZugangLicht)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->Iterations(200)->UseRealTime();

// The peer: Qt's own interface of a plain text view with the same text.
void BM_ZugangText(benchmark::State& state) {
    const auto i = static_cast<std::size_t>(state.range(0));
    const std::string& text = zugangstext(i);
    QPlainTextEdit t;
    t.resize(860, 680);
    t.setLineWrapMode(QPlainTextEdit::NoWrap);
    t.setPlainText(QString::fromStdString(text));
    t.show();
    QApplication::processEvents();
    state.SetLabel(fmt::format("{} {} B", ZUGANG[i].name, text.size()));
    const auto zeilen = static_cast<std::size_t>(t.document()->blockCount());
    fragen_messen(state, &t, [&](std::size_t z) {
        QTextCursor c(t.document()->findBlockByNumber(static_cast<int>(z)));
        t.setTextCursor(c);
        t.centerCursor();
    }, zeilen);
}
BENCHMARK(BM_ZugangText)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->Iterations(200)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return benchhilfe::benchmarks(argc, argv, "lichtansicht"); }
