// Very long lines in the editor window, on the offscreen platform.
//   bench_langzeilen DATEI
//       opens the file as the editor process does (editable), then, at the start of its longest line, presses End, Shift+End, types ten characters at the line's end, ten
//       times Left and ten times Right, and Home, a key every 50 ms, as a person would. Each key's time runs
//       from the press to the end of the repaint of the view that has the focus. Meanwhile a 10 ms timer stamps
//       its turns; the longest time between two stamps is how long the window did not answer at most (work a
//       key leaves for later counts there, until a second after the last key). Prints one line: the view
//       ("licht" or "text"), seconds from the start of opening to the first drawing of the text, the longest
//       pause meanwhile (ms), then ms of End, Shift+End, the median and the largest of the typed keys, the
//       median of Left, of Right, Home, and the longest pause while the keys were pressed.
//       With LK_PAUSEN set, every pause over 50 ms goes to standard error.
//   bench_langzeilen --textansicht BYTES
//       the same keys in a bare QPlainTextEdit (no colours, no check) holding one line of BYTES bytes of JSON,
//       in the editor's font: where the text view's layout makes a key too slow.
//   bench_langzeilen --dichte DATEI...
//       per file, with the language it opens in: the most colour spans of one line and of
//       LANGE_STRECKE_ZEILEN lines in a row (every line counted), all spans of the text, the ms the test at
//       opening takes (`lange_zeile`, then `dichte_farben`; median of five) and the answer of `dichte_farben`:
//       what the thresholds are chosen from.
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lk-app/aussehen/aussehen_stand.h"
#include "lk-app/editor/editor.h"
#include "lk-app/editor/editorrolle.h"
#include "lk-app/editor/grossansicht.h"
#include "lk-app/editor/sprache.h"
#include "benchhilfe.h"

namespace {

using benchhilfe::uhr;

double ms(uhr::time_point a, uhr::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// The longest time between two turns of a 10 ms timer while it runs (with LK_PAUSEN set, every pause over
// 50 ms goes to standard error).
struct Pausen {
    benchhilfe::Pausenmesser messer{10, [](const benchhilfe::Pause& p) { std::fprintf(stderr, "Pause %.0f ms\n", p.ms); }};
    Pausen() { messer.starten(); }
    double ende() {
        messer.schliessen();
        return messer.laengste_ms();
    }
};

// The event loop until `bis` (waiting for events: the timer brings one every 10 ms).
void laufen_bis(uhr::time_point bis) {
    while (uhr::now() < bis) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

struct Zeiten {
    double ende = 0, umschalt_ende = 0, pos1 = 0;
    std::vector<double> tippen, links, rechts;
    double pause = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The keys, each 50 ms after the one before, into `feld` (whose viewport is repainted after each).
Zeiten tasten(const std::function<QWidget*()>& feld) {
    auto faellig = uhr::now() + std::chrono::milliseconds(200);
    Pausen p;
    auto taste = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& text = {}) {
        // The work the key before left is done first, also when the next key is due already.
        QApplication::processEvents();
        laufen_bis(faellig);
        faellig = std::max(faellig + std::chrono::milliseconds(50), uhr::now());
        QWidget* w = feld();
        const auto a = uhr::now();
        QKeyEvent druck(QEvent::KeyPress, k, m, text);
        QApplication::sendEvent(w, &druck);
        QKeyEvent los(QEvent::KeyRelease, k, m, text);
        QApplication::sendEvent(w, &los);
        if (auto* s = qobject_cast<QAbstractScrollArea*>(feld())) s->viewport()->repaint();
        return ms(a, uhr::now());
    };
    Zeiten z;
    z.ende = taste(Qt::Key_End);
    taste(Qt::Key_Home);
    z.umschalt_ende = taste(Qt::Key_End, Qt::ShiftModifier);
    taste(Qt::Key_End);
    for (int i = 0; i < 10; ++i) z.tippen.push_back(taste(Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
    for (int i = 0; i < 10; ++i) z.links.push_back(taste(Qt::Key_Left));
    for (int i = 0; i < 10; ++i) z.rechts.push_back(taste(Qt::Key_Right));
    z.pos1 = taste(Qt::Key_Home);
    laufen_bis(uhr::now() + std::chrono::seconds(1));
    z.pause = p.ende();
    return z;
}

void ausgeben(const char* ansicht, double oeffnen_s, double oeffnen_pause, const Zeiten& z) {
    std::printf("%s %.3f %.0f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.0f\n", ansicht, oeffnen_s, oeffnen_pause, z.ende,
                z.umschalt_ende, median(z.tippen), *std::max_element(z.tippen.begin(), z.tippen.end()), median(z.links),
                median(z.rechts), z.pos1, z.pause);
}

int fenster(const char* pfad) {
    editorrolle::speicher_behalten();  // as in an editor process
    editor::Editor e;
    e.resize(1000, 700);
    e.show();
    QApplication::processEvents();
    editorrolle::Aufruf a;
    a.pfad = pfad;
    std::optional<std::optional<std::string>> fertig;
    const auto beginn = uhr::now();
    double oeffnen_pause = 0;
    {
        Pausen p;
        editorrolle::datei_oeffnen(e, a, [&](std::optional<std::string> f) { fertig = std::move(f); }, [] {});
        while (!fertig) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        if (*fertig) {
            std::fprintf(stderr, "%s\n", (*fertig)->c_str());
            return 1;
        }
        QWidget* w = e.lagerfeld() ? static_cast<QWidget*>(e.lagerfeld()) : static_cast<QWidget*>(e.textfeld());
        static_cast<QAbstractScrollArea*>(w)->viewport()->repaint();
        oeffnen_pause = p.ende();
    }
    const double oeffnen_s = std::chrono::duration<double>(uhr::now() - beginn).count();
    // The text, where a JSON text below the colouring limit opens in the form; the caret to the start of the
    // longest line.
    if (e.formular_an()) e.ansicht_setzen(false);
    const std::string text = e.text_jetzt();
    const auto zeilen = editor::zeilen_index(text);
    std::size_t nr = 0;
    for (std::size_t i = 0; i < zeilen.size(); ++i) {
        const auto laenge = [&](std::size_t k) { return (k + 1 < zeilen.size() ? zeilen[k + 1] : text.size()) - zeilen[k]; };
        if (laenge(i) > laenge(nr)) nr = i;
    }
    e.zur_zeile(nr);
    const auto z = tasten([&]() -> QWidget* {
        if (e.lagerfeld()) return e.lagerfeld();
        return e.textfeld();
    });
    ausgeben(e.im_lager() ? "licht" : "text", oeffnen_s, oeffnen_pause, z);
    return 0;
}

int textansicht(std::size_t bytes) {
    std::string json = "[";
    for (int i = 0; json.size() < bytes; ++i) json += "{\"name\":\"Eintrag " + std::to_string(i) + "\",\"wert\":" + std::to_string(i * 7) + "},";
    json.resize(bytes - 1);
    json += "]";
    QPlainTextEdit t;
    t.resize(1000, 620);
    t.setLineWrapMode(QPlainTextEdit::NoWrap);
    t.setFont(aussehen::ansicht_schrift());
    const auto beginn = uhr::now();
    double pause = 0;
    {
        Pausen p;
        t.setPlainText(QString::fromStdString(json));
        t.show();
        t.viewport()->repaint();
        pause = p.ende();
    }
    const double s = std::chrono::duration<double>(uhr::now() - beginn).count();
    t.setFocus();
    ausgeben("nackt", s, pause, tasten([&]() -> QWidget* { return &t; }));
    return 0;
}

int dichte(int argc, char** argv) {
    std::printf("%-28s %9s %8s %8s %9s %8s %s\n", "Datei", "Bytes", "Zeile", "Strecke", "alle", "Test ms", "dicht");
    for (int i = 2; i < argc; ++i) {
        const std::string text = benchhilfe::lesen(argv[i]);
        const auto sprache = editor::sprache::fuer(argv[i], text);
        const auto zeilen = editor::zeilen_index(text);
        const auto d = editor::farbdichte(text, zeilen, *sprache, 0, 0);
        const std::size_t alle = text.size() <= editor::faerbe_grenze(*sprache) ? sprache->faerben(text).size() : 0;
        // As the window decides: a text with a long line goes without its colours being counted.
        std::vector<double> zeiten;
        for (int k = 0; k < 5; ++k) {
            const auto a = uhr::now();
            const bool lager = editor::lange_zeile(zeilen, text.size()) || editor::dichte_farben(text, zeilen, *sprache);
            zeiten.push_back(ms(a, uhr::now()));
            benchmark::DoNotOptimize(lager);
        }
        const bool dicht = editor::dichte_farben(text, zeilen, *sprache);
        const char* name = std::strrchr(argv[i], '/');
        std::printf("%-28s %9zu %8zu %8zu %9zu %8.2f %s\n", name ? name + 1 : argv[i], text.size(), d.zeile, d.strecke, alle,
                    median(zeiten), dicht ? "ja" : "nein");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--textansicht") == 0) return textansicht(std::strtoull(argv[2], nullptr, 10));
    if (argc >= 3 && std::strcmp(argv[1], "--dichte") == 0) return dichte(argc, argv);
    if (argc == 2) return fenster(argv[1]);
    std::fprintf(stderr, "bench_langzeilen DATEI | bench_langzeilen --textansicht BYTES\n");
    return 2;
}
