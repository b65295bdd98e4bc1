// Typing in a 200 KB Markdown file, with the text alone ("Text") and with the preview beside it ("Beides",
// the real web page): the time from a key press to the repaint of the text (95th percentile, median and the
// worst of 300 keys; the repaint is the one the event loop would do next, of what the key made dirty) and
// the main thread's CPU time per key (all of it, and the key's events without the repaint). The preview follows 0.35 s after the last key, off the key's way; the runs with pauses wait
// 0.4 s after every tenth key so that the preview's updates fall between the keys, as they do when someone
// types. One update on its own is timed too: the main
// thread's part of it, and the time and main-thread CPU until its outline is in place. Three files: a
// generated one, the Markdown files of /usr/share/doc joined, and the largest single one of them.
// Needs a display for the web engine (bench/markdown.sh runs it under Xvfb).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lk-app/editor/editor.h"
#include "lk-app/editor/editorrolle.h"
#include "lk-app/editor/markdown.h"
#include "lk-app/formular/yaml_formular.h"
#include "lk-app/plattform/webseite.h"
#include "benchhilfe.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t GROESSE = 200 * 1024;

const fs::path& ordner() { return benchhilfe::ordner("markdown"); }

// Headings of three levels, paragraphs with inline formatting and links, lists, code fences and tables.
fs::path erzeugt() {
    const fs::path p = ordner() / "erzeugt.md";
    std::ofstream f(p, std::ios::binary);
    std::size_t n = 0;
    for (int k = 0; n < GROESSE; ++k) {
        std::string s = "# Kapitel " + std::to_string(k) + "\n\nEin Absatz mit **fettem**, *schrägem* und `Code`-Text und einem "
                        "[Verweis](https://example.org/" + std::to_string(k) + ").\nEine zweite Zeile im selben Absatz.\n\n";
        for (int a = 0; a < 3; ++a) {
            s += "## Abschnitt " + std::to_string(k) + "." + std::to_string(a) + "\n\n- Punkt eins\n- Punkt zwei mit `x = " +
                 std::to_string(a) + "`\n  - eingerückt\n\n```cpp\nint f(int x) { return x * " + std::to_string(a) +
                 "; }\n```\n\n| Spalte | Wert |\n|---|---:|\n| a | 1 |\n| b | 2 |\n\n### Unterabschnitt\n\n> Zitat mit "
                 "~~durchgestrichen~~ und einer Zahl 12345.\n\n";
        }
        f << s;
        n += s.size();
    }
    return p;
}

// The Markdown files of the system's documentation, in name order, joined up to the size.
std::optional<fs::path> vom_system() {
    std::vector<fs::path> dateien;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator("/usr/share/doc", fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == ".md") dateien.push_back(it->path());
    std::sort(dateien.begin(), dateien.end());
    std::string alles;
    for (const auto& d : dateien) {
        alles += benchhilfe::lesen(d);
        if (!alles.ends_with('\n')) alles += '\n';
        if (alles.size() >= GROESSE) break;
    }
    if (alles.size() < GROESSE) return std::nullopt;
    alles.resize(alles.rfind('\n', GROESSE) + 1);
    const fs::path p = ordner() / "system.md";
    std::ofstream(p, std::ios::binary) << alles;
    return p;
}

// The largest Markdown file of the system's documentation, cut at a line end to the size.
std::optional<fs::path> einzeln() {
    std::optional<fs::path> beste;
    std::uintmax_t groesste = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator("/usr/share/doc", fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->path().extension() != ".md") continue;
        const auto n = it->file_size(ec);
        if (!ec && n > groesste) groesste = n, beste = it->path();
    }
    if (!beste || groesste < GROESSE * 3 / 4) return std::nullopt;
    std::string alles = benchhilfe::lesen(*beste);
    if (alles.size() > GROESSE) alles.resize(alles.rfind('\n', GROESSE) + 1);
    const fs::path p = ordner() / "einzeln.md";
    std::ofstream(p, std::ios::binary) << alles;
    return p;
}

bool warten_auf(const std::function<bool()>& fertig, int ms) {
    QElapsedTimer uhr;
    uhr.start();
    // The loop sleeps until an event comes (a timer wakes it to look again): the main thread's CPU while
    // waiting is the work the events bring, not the waiting.
    QTimer wecker;
    wecker.start(2);
    while (!fertig()) {
        if (uhr.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Whether the preview page has its body; the answer lives apart from this frame.
bool seite_da(webseite::Seite& s) {
    auto ja = std::make_shared<int>(0);
    s.ausfuehren("document.readyState === 'complete' && !!document.getElementById('md') ? 'ja' : 'nein'",
                 [ja](std::optional<std::string> a) { *ja = a == "ja" ? 1 : 2; });
    return warten_auf([&] { return *ja != 0; }, 20'000) && *ja == 1;
}

using benchhilfe::faden_cpu_ms;

// Arguments: file (0 generated, 1 system documentation joined, 2 the largest single file), the view (0 Text,
// 1 Beides), ms between keys, pause after every tenth key (0 or 1).
void BM_Tippen(benchmark::State& state) {
    std::optional<fs::path> datei;
    switch (state.range(0)) {
    case 0: datei = erzeugt(); break;
    case 1: datei = vom_system(); break;
    default: datei = einzeln(); break;
    }
    if (!datei) return state.SkipWithError("zu wenig Markdown unter /usr/share/doc");
    const bool beides = state.range(1) != 0;
    editorrolle::speicher_behalten();  // as in an editor process
    yaml_formular::zustand_setzen("markdown", beides ? "beides" : "text");
    editor::Editor e;
    e.resize(1100, 700);
    if (!e.oeffnen(datei->string(), false)) return state.SkipWithError("nicht geöffnet");
    if (!e.md().ist_markdown() || e.md().ansicht() != (beides ? 1 : 0)) return state.SkipWithError("falsche Ansicht");
    if (beides && !e.md().seite()) return state.SkipWithError("keine Vorschau");
    e.show();
    if (beides && !seite_da(*e.md().seite())) return state.SkipWithError("Vorschau nicht geladen");
    int updates = 0;
    QObject::connect(e.md().uhr(), &QTimer::timeout, [&] { ++updates; });

    QPlainTextEdit* feld = e.textfeld();
    QTextCursor c = feld->textCursor();
    c.setPosition(feld->document()->findBlockByNumber(feld->document()->blockCount() / 2).position());
    feld->setTextCursor(c);
    feld->centerCursor();
    QApplication::processEvents();
    // One update on its own after a new heading: the main thread's part of the call, and the time and the
    // main thread's CPU until the outline shows the heading (the body goes to the page with it).
    QTextCursor(feld->document()).insertText(QStringLiteral("# Messpunkt\n"));
    QApplication::processEvents();
    QElapsedTimer eins;
    const double cpu_eins = faden_cpu_ms();
    eins.start();
    e.md().spaeter();
    const double update_ms = static_cast<double>(eins.nsecsElapsed()) / 1e6;
    const auto hat_messpunkt = [&] {
        const auto& g = e.md().gliederung();
        return std::any_of(g.begin(), g.end(), [](const auto& u) { return u.titel == "Messpunkt"; });
    };
    if (!warten_auf(hat_messpunkt, 10'000)) return state.SkipWithError("Gliederung kam nicht");
    const double bis_ms = static_cast<double>(eins.nsecsElapsed()) / 1e6;
    const double bis_cpu = faden_cpu_ms() - cpu_eins;
    QApplication::processEvents();
    using uhr = std::chrono::steady_clock;
    const auto abstand = std::chrono::milliseconds(state.range(2));
    const bool pausen = state.range(3) != 0;
    std::vector<double> zeiten;
    double cpu = 0, cpu_taste = 0;
    auto faellig = uhr::now();
    int n = 0;
    for (auto _ : state) {
        const auto schritt = (pausen && n > 0 && n % 10 == 0) ? std::chrono::milliseconds(400) : abstand;
        faellig = std::max(faellig + schritt, schritt.count() ? faellig : uhr::now());
        do {
            QApplication::processEvents(QEventLoop::AllEvents);
            if (uhr::now() < faellig) ::usleep(200);
        } while (uhr::now() < faellig);
        const double cpu_a = faden_cpu_ms();
        const QString z = (n % 7 == 6) ? QStringLiteral(" ") : QString(QChar('a' + n % 26));
        QKeyEvent druck(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, z);
        QApplication::sendEvent(feld, &druck);
        QKeyEvent los(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, z);
        QApplication::sendEvent(feld, &los);
        cpu_taste += faden_cpu_ms() - cpu_a;
        // What the event loop does next: lay out and paint what the key made dirty, and show it.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::sendPostedEvents(e.window(), QEvent::UpdateRequest);
        cpu += faden_cpu_ms() - cpu_a;
        zeiten.push_back(std::chrono::duration<double, std::milli>(uhr::now() - faellig).count());
        ++n;
    }
    // The preview catches up with the last text.
    warten_auf([&] { return !e.md().uhr()->isActive(); }, 5000);
    std::sort(zeiten.begin(), zeiten.end());
    state.counters["p95_ms"] = zeiten[zeiten.size() * 95 / 100];
    state.counters["median_ms"] = zeiten[zeiten.size() / 2];
    state.counters["max_ms"] = zeiten.back();
    state.counters["cpu_ms"] = cpu / static_cast<double>(zeiten.size());
    state.counters["taste_cpu_ms"] = cpu_taste / static_cast<double>(zeiten.size());
    state.counters["update_ms"] = update_ms;
    state.counters["bis_ms"] = bis_ms;
    state.counters["bis_cpu_ms"] = bis_cpu;
    state.counters["updates"] = updates;
    state.counters["kb"] = static_cast<double>(fs::file_size(*datei)) / 1024.0;
}
BENCHMARK(BM_Tippen)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300)
    ->ArgNames({"datei", "beides", "abstand", "pausen"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {50}, {1}})
    ->ArgsProduct({{0, 1, 2}, {1}, {0, 50}, {0}})
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The window's choices go to a configuration folder of the bench's own.
    fs::create_directories(ordner() / "konfig");
    ::setenv("XDG_CONFIG_HOME", (ordner() / "konfig").c_str(), 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // the web engine needs it first
    return benchhilfe::benchmarks(argc, argv, "markdown", {.bildschirm = true});
}
