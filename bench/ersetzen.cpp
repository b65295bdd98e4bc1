// "Alle ersetzen" in a long text and its undo, in the real editor window on the offscreen platform: opens the
// file as the editor process does (editable), replaces every WORT by ERSATZ (case sensitive, no whole words,
// no expression: what sed's s/WORT/ERSATZ/g does), then takes it back with one Strg+Z. Meanwhile a 10 ms timer
// stamps the time at each of its turns; the longest time between two stamps is how long a key would have
// waited at most. The texts are compared afterwards (outside the times) with ERWARTET, sed's result on the
// same file, and with the file itself.
//   bench_ersetzen DATEI WORT ERSATZ [ERWARTET]     (with LK_NUR_OEFFNEN set: only the opening)
// prints one line: seconds of the replace all, the longest pause meanwhile (ms), seconds of the undo, the
// longest pause meanwhile (ms), the count of replacements, "gleich" or "ANDERS" for each comparison, and the
// seconds the file took to read and open (as the editor process opens a large file) with its longest pause, and
// how long the replace all and the undo took until their result could be read in the window (the light view
// showing the text the run heads for, or the run's end), and the longest pause while 20 keys are typed then.
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lk-app/editor/editor.h"
#include "lk-app/editor/editorrolle.h"
#include "lk-app/editor/grossansicht.h"
#include "benchhilfe.h"

namespace {

using benchhilfe::lesen;
using benchhilfe::sekunden;
using benchhilfe::uhr;

// Runs `los` from the event loop, then the loop until `fertig` holds; gives the longest pause meanwhile (ms),
// counting what `los` does at once as well.
// With LK_PAUSEN set, every pause over 50 ms goes to standard error with its time, the processor time the
// main thread had in it (far less than the pause: the machine gave the time to others) and the status line.
double laufen_bis(const std::function<bool()>& fertig, const editor::Editor& e, std::function<void()> los = {}) {
    auto melden = [&e](const benchhilfe::Pause& p) {
        if (p.zum_schluss)
            std::fprintf(stderr, "Pause %.0f ms zum Schluss (gerechnet %.0f ms): %s\n", p.ms, p.gerechnet_ms,
                         e.status().c_str());
        else
            std::fprintf(stderr, "Pause %.0f ms (gerechnet %.0f ms) bei %.3f s: %s\n", p.ms, p.gerechnet_ms, p.bei,
                         e.status().c_str());
    };
    return benchhilfe::laufen_bis(fertig, {.los = std::move(los), .melden = melden}).laengste_ms;
}

// Whether the window shows the result of the run under way: its light view is up (or the run is over).
bool zeigt_ergebnis(const editor::Editor& e) {
    if (!e.ersetzt_gerade()) return true;
    const auto* g = e.findChild<const editor::Grossansicht*>();
    return g && g->isVisible() && e.ersetzung_stand();
}

// What the document itself holds (the window's copy of the text would not show a fault of the edits); the
// texts of this bench hold no CR and no U+2029, which the document keeps as stand-ins.
std::string dokument(const editor::Editor& e) {
    if (e.im_lager()) return e.text_jetzt();  // a long text's store is its only copy
    QString s = e.textfeld()->document()->toRawText();
    s.replace(QChar(0x2029), QChar('\n'));
    const QByteArray b = s.toUtf8();
    return {b.constData(), static_cast<std::size_t>(b.size())};
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "bench_ersetzen DATEI WORT ERSATZ [ERWARTET]\n");
        return 2;
    }
    editorrolle::speicher_behalten();
    const auto t_lesen = uhr::now();
    auto text = std::make_shared<const std::string>(lesen(argv[1]));
    editor::Editor e;
    e.resize(1000, 700);
    e.show();
    bool offen = false;
    e.oeffnen_lang(argv[1], false, text, std::nullopt, [&] { offen = true; }, editor::zeilen_index(*text));
    const double pause_laden = laufen_bis([&] { return offen; }, e);
    const auto t_offen = uhr::now();
    if (std::getenv("LK_NUR_OEFFNEN")) {  // opening alone: its seconds and longest pause
        std::printf("%.3f %.0f\n", sekunden(t_lesen, t_offen), pause_laden);
        return 0;
    }
    e.optionen_setzen(true, false, false);
    e.suche_setzen(argv[2]);
    e.ersatz_setzen(argv[3]);
    QApplication::processEvents();

    bool begonnen = false;
    std::optional<uhr::time_point> gezeigt;
    auto bis_fertig = [&] {
        if (begonnen && !gezeigt && zeigt_ergebnis(e)) gezeigt = uhr::now();
        return begonnen && !e.ersetzt_gerade();
    };
    const auto t0 = uhr::now();
    const double pause_ersetzen = laufen_bis(bis_fertig, e, [&] {
        e.alle_ersetzen();
        begonnen = true;
    });
    const auto t1 = uhr::now();
    const double gezeigt_ersetzen = sekunden(t0, gezeigt.value_or(t1));
    const std::string anzahl = e.treffer_text();
    const bool nachher_gleich = argc < 5 || (e.text_jetzt() == lesen(argv[4]) && dokument(e) == lesen(argv[4]));

    QApplication::processEvents();
    begonnen = false;
    gezeigt.reset();
    const auto t2 = uhr::now();
    const double pause_zurueck = laufen_bis(bis_fertig, e, [&] {
        if (editor::Grossansicht* g = e.lagerfeld()) g->rueckgaengig();
        else e.textfeld()->undo();
        begonnen = true;
    });
    const auto t3 = uhr::now();
    const double gezeigt_zurueck = sekunden(t2, gezeigt.value_or(t3));
    const bool vorher_gleich = e.text_jetzt() == *text && dokument(e) == *text;

    // Typing into the text then: 20 keys 25 ms apart, and two seconds in all, so that the check that follows a
    // pause in typing (it takes the whole text) falls into them; the longest pause of the event loop meanwhile.
    QApplication::processEvents();
    int getippt = 0;
    const auto t4 = uhr::now();
    QTimer tipper;
    QObject::connect(&tipper, &QTimer::timeout, [&] {
        if (getippt >= 20) return;
        QWidget* ziel = e.lagerfeld() ? static_cast<QWidget*>(e.lagerfeld()) : e.textfeld();
        QKeyEvent runter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(ziel, &runter);
        QKeyEvent hoch(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(ziel, &hoch);
        ++getippt;
    });
    tipper.start(25);
    const double pause_tippen =
        laufen_bis([&] { return getippt >= 20 && uhr::now() - t4 > std::chrono::seconds(2); }, e);

    std::printf("%.3f %.0f %.3f %.0f %s %s %s %.3f %.0f %.3f %.3f %.0f\n", sekunden(t0, t1), pause_ersetzen,
                sekunden(t2, t3), pause_zurueck, anzahl.substr(0, anzahl.find(' ')).c_str(),
                nachher_gleich ? "gleich" : "ANDERS", vorher_gleich ? "gleich" : "ANDERS", sekunden(t_lesen, t_offen),
                pause_laden, gezeigt_ersetzen, gezeigt_zurueck, pause_tippen);
    return 0;
}
