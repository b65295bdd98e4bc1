// Editing a long text while the editor process keeps its recovery snapshot (bench/sicherungskopie.sh runs this for
// each file, in turns with an older build, in fresh processes):
//   bench_sicherungskopie DATEI [SEKUNDEN]
// An editor window opens the file as the editor process opens a large one (into the store, from memory), with the
// role's 5 s snapshot timer running as in the editor process. A JSON, YAML or XML file is edited in the form: a
// field in a section from the middle of the tree gets a character typed and Return, twice, then Strg+Z, and again;
// any other file in the light view: a character typed, twice, then Strg+Z. One step every 400 ms for SEKUNDEN
// seconds (30 unless given). Prints one line: the longest pause of the event loop (a 10 ms timer; ms), the longest
// time from a step's key to the window's next repaint (ms), how many snapshots were written meanwhile (the
// snapshot file seen with a new modification time), and the most processor time the window's thread spent
// between two turns of the timer (ms: its own work, whatever the machine's load made of it). LK_PAUSEN=1 lists
// every pause over 50 ms on standard error.
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "benchhilfe.h"
#include "formhilfe.h"
#include "lk-app/editor/editor.h"
#include "lk-app/editor/editorrolle.h"
#include "lk-app/editor/grossansicht.h"
#include "lk-app/einstellungen/tasten.h"
#include "lk-app/formular/formular.h"
#include "lk-app/formular/yaml_formular.h"

namespace {

using benchhilfe::uhr;

double ms(uhr::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool ist_dokument(std::string_view pfad) {
    return pfad.ends_with(".json") || pfad.ends_with(".yaml") || pfad.ends_with(".yml") || pfad.ends_with(".xml");
}

using formhilfe::textfelder;

// Notes the first repaint of any widget of the window after a key.
struct Malwaechter : QObject {
    QWidget* fenster;
    std::optional<uhr::time_point> taste;
    double laengste = 0;
    explicit Malwaechter(QWidget* f) : fenster(f) {}
    bool eventFilter(QObject* o, QEvent* ev) override {
        if (ev->type() == QEvent::Paint && taste) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w && w->window() == fenster) {
                laengste = std::max(laengste, ms(uhr::now() - *taste));
                taste.reset();
            }
        }
        return false;
    }
};

int laufen(const char* pfad, double sekunden) {
    editorrolle::speicher_behalten();  // as in an editor process
    const bool dokument = ist_dokument(pfad);
    yaml_formular::zustand_setzen("formular", dokument ? "ja" : "nein");
    yaml_formular::zustand_setzen("sortierung", "datei");
    editor::Editor e;
    editorrolle::menue_bauen(e, tasten::Belegung{});
    e.resize(1000, 760);
    e.show();
    QApplication::setActiveWindow(&e);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();

    // The editor process's reading thread hands over the text and its line starts.
    auto text = std::make_shared<const std::string>(benchhilfe::lesen(pfad));
    auto zeilen = editor::zeilen_index(*text);
    struct stat st{};
    ::stat(pfad, &st);
    const lk_vfs::Zeitpunkt zeit{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
    bool offen = false;
    e.oeffnen_lang(pfad, false, std::move(text), zeit, [&] { offen = true; }, std::move(zeilen));
    auto& f = e.formular();
    const auto da = [&] { return offen && (!dokument || (e.formular_an() && f.zeilen_zahl() > 0 && !f.beschaeftigt())); };
    benchhilfe::laufen_bis(da, {.grenze = std::chrono::minutes(3)});
    if (!da() || !e.lagerfeld()) {
        std::fprintf(stderr, "nicht offen: %s\n", e.status().c_str());
        return 1;
    }

    // The role as the editor process has it, with its 5 s snapshot timer.
    const std::string id = "bench-" + std::to_string(::getpid());
    editorrolle::naht::setzen(&e, id, -1);
    QTimer kopie_takt;
    QObject::connect(&kopie_takt, &QTimer::timeout, [] { editorrolle::wiederherstellung_takt(); });
    kopie_takt.start(5000);

    // Where the keys go: a field of a section from the middle of the tree, or the light view in its middle.
    QPointer<QLineEdit> feld;
    if (dokument) {
        const std::size_t n = f.zeilen_zahl();
        QListView* baum = f.baum();
        for (std::size_t k = 0; k < n && k < 400; ++k) {
            baum->setCurrentIndex(baum->model()->index(static_cast<int>((n / 2 + k) % n), 0));
            if (const auto l = textfelder(f); !l.empty()) {
                feld = l.front();
                break;
            }
        }
        if (!feld) {
            std::fprintf(stderr, "kein Textfeld\n");
            return 1;
        }
    } else {
        e.zur_zeile(e.lagerfeld()->lager().bloecke() / 2);
        e.lagerfeld()->setFocus();
    }
    benchhilfe::laufen_bis([] { return false; }, {.grenze = std::chrono::seconds(1)});

    Malwaechter maler(&e);
    qApp->installEventFilter(&maler);
    // Snapshots seen: the file's modification time, looked at every 100 ms.
    int kopien = 0;
    timespec zuletzt{};
    QTimer schauen;
    QObject::connect(&schauen, &QTimer::timeout, [&] {
        struct stat s{};
        if (::stat(editorrolle::text_datei(id).c_str(), &s) != 0) return;
        if (s.st_mtim.tv_sec != zuletzt.tv_sec || s.st_mtim.tv_nsec != zuletzt.tv_nsec) ++kopien;
        zuletzt = s.st_mtim;
    });
    schauen.start(100);

    int schritt = 0;
    std::string fehler;
    QTimer tasten;
    QObject::connect(&tasten, &QTimer::timeout, [&] {
        const bool zurueck = schritt++ % 3 == 2;
        // The form may build its section anew after a change: the field is then found again in the same place.
        if (dokument && !feld && !f.beschaeftigt())
            if (const auto l = textfelder(f); !l.empty()) feld = l.front();
        QWidget* ziel = dokument ? static_cast<QWidget*>(feld.data()) : static_cast<QWidget*>(e.lagerfeld());
        if (!ziel) {
            if (dokument && f.beschaeftigt()) return;
            fehler = "das Feld ist weg";
            return;
        }
        if (dokument && f.beschaeftigt()) return;  // the form's last change is still on its way
        if (dokument && QApplication::focusWidget() != ziel) QTest::mouseClick(ziel, Qt::LeftButton);
        maler.taste = uhr::now();
        if (zurueck) {
            QTest::keyClick(ziel, Qt::Key_Z, Qt::ControlModifier);
        } else if (dokument) {
            QTest::keyClick(ziel, Qt::Key_End);
            QTest::keyClicks(ziel, "x");
            QTest::keyClick(ziel, Qt::Key_Return);
        } else {
            QTest::keyClicks(ziel, "x");
        }
    });
    const auto beginn = uhr::now();
    const auto lauf = benchhilfe::laufen_bis(
        [&] { return !fehler.empty() || ms(uhr::now() - beginn) >= sekunden * 1000; },
        {.los = [&] { tasten.start(400); },
         .melden = [](const benchhilfe::Pause& p) {
             std::fprintf(stderr, "  Pause %.0f ms bei %.1f s (gerechnet %.0f ms)\n", p.ms, p.bei, p.gerechnet_ms);
         }});
    tasten.stop();
    if (!fehler.empty()) {
        std::fprintf(stderr, "%s\n", fehler.c_str());
        return 1;
    }
    if (!e.geaendert()) {
        std::fprintf(stderr, "nichts geändert\n");
        return 1;
    }
    std::printf("%.1f %.1f %d %.1f\n", lauf.laengste_ms, maler.laengste, kopien, lauf.meiste_gerechnet_ms);
    std::fflush(stdout);
    ::unlink(editorrolle::text_datei(id).c_str());
    ::unlink(editorrolle::info_datei(id).c_str());
    std::_Exit(0);  // the window's teardown is not part of it
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "bench_sicherungskopie DATEI [SEKUNDEN]\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return laufen(argv[1], argc == 3 ? std::atof(argv[2]) : 30.0);
}
