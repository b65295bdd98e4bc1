// A long Markdown text in the real editor window on the offscreen platform: opening it as the editor process
// does with a large file (the text read and its line starts counted before, as the reading thread does), until
// its outline is in place and its check shown; then a character typed in the middle of the text and taken back
// with Strg+Z, each until outline and check follow; then a section in the middle moved up as Alt+Strg+↑ does, and
// back as Alt+Strg+↓ does.
// Meanwhile a 10 ms timer stamps the time at each of its turns; the longest time between two stamps is how long
// a key would have waited at most. Each phase runs on for two seconds after it is done, so that what follows it
// (the check, a late outline) falls into it as well. The same file under another name (.txt) is the peer for
// memory and for the pause of opening.
//   bench_gliederung DATEI
// prints one line: seconds until the window was open, seconds until the outline was in place, the longest pause
// meanwhile and in the two seconds after (ms), the peak resident memory then (MB), the file's size (MB), the
// count of headings, then for the move: seconds until the text was moved and its longest pause (ms), the same
// for the move back, and "gleich" or "ANDERS" for the text after the move back against the file (every byte,
// CR LF included), and the peak resident memory at the end (MB); then the longest pause of the typed character
// and of its undo (ms) and the peak resident memory after both (MB). A text without headings gives "-" for the
// move.
#include <QApplication>
#include <QTest>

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
#include "lk-app/editor/markdown.h"
#include "benchhilfe.h"

namespace {

using benchhilfe::lesen;
using benchhilfe::sekunden;
using benchhilfe::spitze_mb;
using benchhilfe::uhr;

// Runs `los` from the event loop, then the loop until `fertig` holds and two seconds more; gives the longest
// pause meanwhile (ms), counting what `los` does at once as well, and when `fertig` first held. With LK_PAUSEN
// set, every pause over 50 ms goes to standard error.
std::pair<double, uhr::time_point> laufen(std::function<bool()> fertig, std::function<void()> los) {
    auto melden = [](const benchhilfe::Pause& p) {
        if (!p.zum_schluss) std::fprintf(stderr, "Pause %.0f ms bei %.3f s\n", p.ms, p.bei);
    };
    const auto e = benchhilfe::laufen_bis(fertig, {.los = std::move(los),
                                                   .nachlauf = std::chrono::seconds(2),
                                                   .grenze = std::chrono::seconds(600),
                                                   .melden = melden});
    return {e.laengste_ms, e.fertig_um};
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A short text shows its preview, whose web engine shares its GL contexts with the widgets: as in the
    // editor process, this comes before the application (without it the engine's start ends the process).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "bench_gliederung DATEI\n");
        return 2;
    }
    editorrolle::speicher_behalten();
    auto text = std::make_shared<const std::string>(lesen(argv[1]));
    auto zeilen = editor::zeilen_index(*text);
    editor::Editor e;
    e.resize(1000, 700);
    e.show();
    QApplication::setActiveWindow(&e);
    QApplication::processEvents();
    bool offen = false;
    std::optional<uhr::time_point> offen_um;
    const auto t0 = uhr::now();
    const auto [pause_oeffnen, gegliedert_um] = laufen(
        [&] {
            if (offen && !offen_um) offen_um = uhr::now();
            return offen && (!e.md().ist_markdown() || e.md().aktuell()) && e.pruefung_gezeigt();
        },
        [&] {
            e.oeffnen_lang(argv[1], false, text, std::nullopt, [&] { offen = true; }, std::move(zeilen));
        });
    const double rss_offen = spitze_mb();
    const auto& liste = e.md().liste();
    std::printf("%.3f %.3f %.0f %.0f %.0f %zu", sekunden(t0, offen_um.value_or(gegliedert_um)), sekunden(t0, gegliedert_um),
                pause_oeffnen, rss_offen, static_cast<double>(text->size()) / 1e6, liste.size());

    // A character typed at the start of the middle line, and taken back: each until the outline and the check
    // have followed (the check waits half a second after the last key, the outline a third of one).
    editor::Grossansicht* g = e.lagerfeld();
    double pause_tippen = -1, pause_zurueck = -1;
    if (g) {
        g->setFocus();
        g->cursor_setzen(g->lager().anfang(g->lager().bloecke() / 2));
        const auto gefolgt = [&](uhr::time_point ab) {
            return uhr::now() - ab > std::chrono::milliseconds(700) && (!e.md().ist_markdown() || e.md().aktuell()) &&
                   e.pruefung_gezeigt();
        };
        const auto t_tippen = uhr::now();
        pause_tippen = laufen([&] { return gefolgt(t_tippen); }, [&] { QTest::keyClicks(g, "x"); }).first;
        const auto t_zurueck = uhr::now();
        pause_zurueck = laufen([&] { return gefolgt(t_zurueck); }, [&] { QTest::keyClick(g, Qt::Key_Z, Qt::ControlModifier); }).first;
    }
    const double rss_tippen = spitze_mb();

    // A section in the middle that has a neighbour of its level above.
    std::optional<std::size_t> k;
    for (std::size_t i = liste.size() / 2; i < liste.size() && !k; ++i)
        if (liste.nachbar(i, true)) k = i;
    if (!k || !g) {
        std::printf(" - - - - - %.0f %.0f %.0f %.0f\n", spitze_mb(), pause_tippen, pause_zurueck, rss_tippen);
        return 0;
    }
    g->setFocus();
    g->cursor_setzen(g->lager().anfang(liste.zeile(*k)));
    auto& lager = g->lager();
    const std::uint64_t stand0 = lager.stand();
    const auto t1 = uhr::now();
    const auto [pause_hoch, hoch_um] = laufen([&] { return lager.stand() != stand0; }, [&] { e.zeile_verschieben(true); });
    const std::uint64_t stand1 = lager.stand();
    const auto t2 = uhr::now();
    const auto [pause_runter, runter_um] = laufen([&] { return lager.stand() != stand1; }, [&] { e.zeile_verschieben(false); });
    const double rss_ende = spitze_mb();  // before the comparison puts the whole text together
    const bool gleich = lager.stand() != stand1 && stand1 != stand0 && *lager.ganz() == *text;
    std::printf(" %.3f %.0f %.3f %.0f %s %.0f %.0f %.0f %.0f\n", sekunden(t1, hoch_um), pause_hoch, sekunden(t2, runter_um),
                pause_runter, gleich ? "gleich" : "ANDERS", rss_ende, pause_tippen, pause_zurueck, rss_tippen);
    return 0;
}
