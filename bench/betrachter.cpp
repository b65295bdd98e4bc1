// The viewer as a process, from F3 to the page in the engine, and its Markdown rendering alone:
//   bench_betrachter --seite DATEI   choose, read, colour, build the page, load it into the real web engine;
//                                    reports when the first screenful is loaded and when the whole text is
//                                    in and laid out (needs a display: xvfb-run)
//   bench_betrachter --md DATEI      render the Markdown file to HTML and write it to standard output
//   bench_betrachter --md-innen DATEI  the median time of the rendering alone, in seconds
//   bench_betrachter --bauen DATEI   only the page building (no engine), written to standard output
// LK_BENCH_LAUT=1 prints the engine's answers while it waits, with the milliseconds since the start.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lk-app/aussehen/aussehen_stand.h"
#include "lk-app/betrachter/betrachter.h"
#include "lk-app/editor/sprache.h"
#include "lk-app/plattform/webseite.h"
#include "lk-vfs/lib.h"
#include "benchhilfe.h"

namespace {

using benchhilfe::lesen;

std::string bauen(const char* pfad) {
    const bool md = betrachter::anzeige_fuer(pfad) == betrachter::Anzeigeart::Markdown;
    const std::string text = lk_vfs::utf8_reparieren(lesen(pfad));
    const auto art = editor::sprache::art(pfad, text, {});
    const auto f = betrachter::faerbung(text, art);
    betrachter::SeitenDaten d;
    d.text = text;
    d.ist_markdown = md;
    d.spannen = &f.spannen;
    d.schrift = "12.5px monospace";
    return betrachter::seite(d);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("bench_betrachter --seite|--md|--bauen DATEI\n", stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "--md-innen") == 0) {
        // The rendering alone, without the start of the process: median of seven runs, in seconds.
        const std::string text = lesen(argv[2]);
        std::vector<double> zeiten;
        for (int i = 0; i < 7; ++i) {
            const auto a = std::chrono::steady_clock::now();
            const std::string h = betrachter::md_html(text);
            zeiten.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
        }
        std::sort(zeiten.begin(), zeiten.end());
        std::printf("%.3f\n", zeiten[3]);
        return 0;
    }
    if (std::strcmp(argv[1], "--md") == 0) {
        const std::string h = betrachter::md_html(lesen(argv[2]));
        std::fwrite(h.data(), 1, h.size(), stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--bauen") == 0) {
        const std::string h = bauen(argv[2]);
        std::fwrite(h.data(), 1, h.size(), stdout);
        return 0;
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWidget fenster;
    fenster.resize(900, 720);
    auto seite = webseite::neu(&fenster);
    seite->widget()->setGeometry(0, 36, 900, 684);
    fenster.show();
    const QElapsedTimer start = [] {
        QElapsedTimer u;
        u.start();
        return u;
    }();
    // The first screenful: the engine reports the page (its first lines) loaded; the rest follows in pieces.
    // The engine is a module of the program, so its view is reached by the signal's name.
    QAction geladen;
    QObject::connect(&geladen, &QAction::triggered, [&start] {
        std::fprintf(stderr, "erster Bildschirm: %.3f s\n", start.elapsed() / 1000.0);
    });
    QObject::connect(seite->widget(), SIGNAL(loadFinished(bool)), &geladen, SLOT(trigger()));
    {
        auto teile = betrachter::in_teilen(bauen(argv[2]));
        seite->laden(teile.seite, "/", std::move(teile.nachladen));
    }
    // Painted: the page has laid out its last line and the engine has answered a frame request.
    bool fertig = false;
    QElapsedTimer uhr;
    uhr.start();
    std::function<void()> fragen = [&] {
        seite->ausfuehren(
            "(function(){var t=document.getElementById('text');if(document.readyState!=='complete'||!t)return 'nein '+document.readyState+' '+document.querySelectorAll('.z').length;"
            "t.lastElementChild&&t.lastElementChild.getBoundingClientRect();return 'ja';})()",
            [&](std::optional<std::string> r) {
                if (std::getenv("LK_BENCH_LAUT")) std::fprintf(stderr, "%lld %s\n", (long long)uhr.elapsed(), r.value_or("-").c_str());
                if (r == "ja") fertig = true;
                else fragen();
            });
    };
    fragen();
    while (!fertig && uhr.elapsed() < 120'000) app.processEvents(QEventLoop::AllEvents, 5);
    std::fprintf(stderr, "ganze Seite: %.3f s\n", start.elapsed() / 1000.0);
    return fertig ? 0 : 1;
}
