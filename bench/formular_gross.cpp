// The form of a long text (bench/formular_gross.sh runs this for each file, in turns, in fresh processes):
//   bench_formular_gross --lesen DATEI   the document reader alone: the file's text (in memory) read into the
//                                        tree, as the form's thread reads it; prints its milliseconds
//   bench_formular_gross --form DATEI    an editor window opens the text the way the editor process opens it
//                                        (a long file into the store, from memory; one up to 4 MiB into the text
//                                        view) with the form asked for: the milliseconds until the form shows
//                                        (built and drawn); then the section tree navigated with keys, a field of
//                                        a section in the middle clicked, a character typed with Return, Strg+Z
//                                        and Umschalt+Strg+Z in that field, then the member of the first
//                                        field that can move moved with Alt+Strg+↓ (or ↑) and that undone
//                                        with Strg+Z, each step waited for
//                                        until the form's work on its thread is through, while a 1 ms timer of
//                                        the window notes every pause of the event loop: the longest one after
//                                        the form showed and the step it fell in;
//                                        the peak memory of the process above what it held before the text was
//                                        read, and the file's size (MB); and that peak as the first field edit left
//                                        it (the character typed with Return, once its change is in and the text's
//                                        check shown: what the user meets, before the undo, the redo and the move)
//   bench_formular_gross --text-form DATEI  the same, the window opening the text in the text view (the form was
//                                        not chosen last) and, once the text's check is shown, switched to the
//                                        form with a click on "Formular": the milliseconds from that click on
// Each prints one line of numbers separated by blanks (--form, --text-form: ms, pause ms, step, peak MB, file MB,
// peak MB after the first field edit).
// LK_BENCH_SCHRITTE=1 adds, on standard error, the memory when the text is open and when the form shows, the
// start of every step (CLOCK_MONOTONIC seconds, for `perf record -k CLOCK_MONOTONIC`) and each step's longest
// pause; LK_BENCH_BAUM=1 adds to --lesen the time and peak memory of going through the tree for its rows;
// LK_BENCH_SPAETER=1 lets --lesen leave for later what the reader may (else it builds everything).
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "formhilfe.h"
#include "lk-app/dokumente/yaml_baum.h"
#include "lk-app/editor/editor.h"
#include "lk-app/editor/editorrolle.h"
#include "lk-app/editor/grossansicht.h"
#include "lk-app/editor/textlager.h"
#include "lk-app/einstellungen/tasten.h"
#include "lk-app/formular/formular.h"
#include "lk-app/formular/yaml_formular.h"
#include "lk-app/formular/yaml_formular_baum.h"

namespace {

using uhr = std::chrono::steady_clock;

double ms(uhr::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Read as the editor process reads a file: into a string of the file's size (a string grown while reading would
// leave the memory of its smaller buffers with the process, which the peak would count).
std::string lesen(const char* pfad) {
    std::ifstream ein(pfad, std::ios::binary);
    std::string t;
    struct stat st{};
    if (::stat(pfad, &st) == 0) t.resize(static_cast<std::size_t>(st.st_size));
    ein.read(t.data(), static_cast<std::streamsize>(t.size()));
    t.resize(static_cast<std::size_t>(ein.gcount()));
    return t;
}

yaml_baum::Format format_von(std::string_view pfad) {
    if (pfad.ends_with(".json")) return yaml_baum::Format::Json;
    if (pfad.ends_with(".xml")) return yaml_baum::Format::Xml;
    return yaml_baum::Format::Yaml;
}

// A value of /proc/self/status in MB.
double status_mb(const char* name) {
    std::ifstream ein("/proc/self/status");
    std::string zeile;
    const std::size_t n = std::strlen(name);
    while (std::getline(ein, zeile))
        if (zeile.compare(0, n, name) == 0) return std::stod(zeile.substr(n + 1)) / 1024.0;
    return 0;
}

int nur_lesen(const char* pfad) {
    editorrolle::speicher_behalten();  // as in an editor process
    const double vorher = status_mb("VmRSS:");
    std::string text = lesen(pfad);
    const auto t0 = uhr::now();
    auto d = yaml_baum::Dokument::lesen_als(std::move(text), format_von(pfad), !std::getenv("LK_BENCH_SPAETER"));
    const double zeit = ms(uhr::now() - t0);
    if (!d) {
        std::fprintf(stderr, "%s\n", d.error().meldung.c_str());
        return 1;
    }
    std::printf("%.1f %.1f", zeit, status_mb("VmHWM:"));
    if (std::getenv("LK_BENCH_BAUM")) std::printf(" (vorher %.1f, RSS %.1f MB)", vorher, status_mb("VmRSS:"));
    if (std::getenv("LK_BENCH_BAUM") && d->wurzel) {
        const auto t1 = uhr::now();
        const auto l = yaml_formular::Baumliste::sammeln(*d->wurzel, 0);
        std::printf(" baum %.1f ms %zu Zeilen %.1f MB", ms(uhr::now() - t1), l.size(), status_mb("VmHWM:"));
    }
    std::printf("\n");
    return 0;
}

// Runs the event loop until `f` holds (at most a minute and a half); false when it does not.
bool bis(const std::function<bool()>& f, int sekunden = 90) {
    const auto ende = uhr::now() + std::chrono::seconds(sekunden);
    while (!f() && uhr::now() < ende) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return f();
}

using formhilfe::textfelder;

QLineEdit* textfeld(yaml_formular::Formular& f) {
    const auto alle = textfelder(f);
    return alle.empty() ? nullptr : alle.front();
}

int form(const char* pfad, bool ueber_text) {
    editorrolle::speicher_behalten();  // as in an editor process
    yaml_formular::zustand_setzen("formular", ueber_text ? "nein" : "ja");
    yaml_formular::zustand_setzen("sortierung", "datei");
    editor::Editor e;
    editorrolle::menue_bauen(e, tasten::Belegung{});
    e.resize(1000, 760);
    e.show();
    QApplication::setActiveWindow(&e);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    const double vorher = status_mb("VmRSS:");

    // The editor process's reading thread hands over the text and its line starts.
    auto text = std::make_shared<const std::string>(lesen(pfad));
    const double datei = static_cast<double>(text->size()) / (1024.0 * 1024.0);
    auto zeilen = editor::zeilen_index(*text);
    if (std::getenv("LK_BENCH_SCHRITTE")) std::fprintf(stderr, "  gelesen: RSS %.1f HWM %.1f\n", status_mb("VmRSS:") - vorher, status_mb("VmHWM:") - vorher);
    struct stat st{};
    ::stat(pfad, &st);
    const lk_vfs::Zeitpunkt zeit{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
    auto t0 = uhr::now();
    // As the editor process: a file up to 4 MiB goes into the text view.
    const bool lang = text->size() > 4'194'304;
    const std::string original = lang ? std::string() : *text;
    if (lang) {
        e.oeffnen_lang(pfad, false, std::move(text), zeit, {}, std::move(zeilen));
    } else if (auto r = e.oeffnen(pfad, false); !r) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        return 1;
    }
    if (std::getenv("LK_BENCH_SCHRITTE")) std::fprintf(stderr, "  offen: RSS %.1f HWM %.1f\n", status_mb("VmRSS:") - vorher, status_mb("VmHWM:") - vorher);
    auto& f = e.formular();
    if (ueber_text) {
        // The text shown and checked, then the form asked for as a click on its segment asks.
        if (!bis([&] { return e.pruefung_gezeigt(); }) || e.formular_an()) {
            std::fprintf(stderr, "keine Textansicht: %s\n", e.status().c_str());
            return 1;
        }
        bis([] { return false; }, 1);
        if (std::getenv("LK_BENCH_SCHRITTE")) std::fprintf(stderr, "  Text: RSS %.1f HWM %.1f\n", status_mb("VmRSS:") - vorher, status_mb("VmHWM:") - vorher);
        QToolButton* formular = nullptr;
        for (QToolButton* k : e.findChildren<QToolButton*>())
            if (k->text() == "Formular" && k->isVisible()) formular = k;
        if (!formular) {
            std::fprintf(stderr, "kein Knopf „Formular“\n");
            return 1;
        }
        t0 = uhr::now();
        QTest::mouseClick(formular, Qt::LeftButton);
    }
    if (!bis([&] { return e.formular_an() && f.zeilen_zahl() > 0; })) {
        std::fprintf(stderr, "kein Formular: %s\n", e.status().c_str());
        return 1;
    }
    e.grab();
    const double zeige_ms = ms(uhr::now() - t0);
    if (std::getenv("LK_BENCH_SCHRITTE")) std::fprintf(stderr, "  Formular: RSS %.1f HWM %.1f\n", status_mb("VmRSS:") - vorher, status_mb("VmHWM:") - vorher);

    // A section with text fields, from the middle of the tree on (unmeasured: finding it is the bench's): one with
    // two of them, so that a member has a place to move to, else one with a single one.
    const std::size_t n = f.zeilen_zahl();
    QListView* baum = f.baum();
    int ziel = -1, einzeln = -1;
    for (std::size_t k = 0; k < n && k < 400 && ziel < 0; ++k) {
        const int r = static_cast<int>((n / 2 + k) % n);
        baum->setCurrentIndex(baum->model()->index(r, 0));
        const std::size_t felder = textfelder(f).size();
        if (felder >= 2) ziel = r;
        else if (felder == 1 && einzeln < 0) einzeln = r;
    }
    if (ziel < 0) ziel = einzeln;
    if (ziel < 0) {
        std::fprintf(stderr, "kein Textfeld\n");
        return 1;
    }
    baum->setCurrentIndex(baum->model()->index(0, 0));
    baum->setFocus();
    bis([] { return false; }, 1);

    // The steps, one after the other in the event loop, 40 ms apart; the timer notes the gaps between its ticks.
    const char* schritt = "";
    double laengste = 0;
    const char* wo = "";
    auto letzte = uhr::now();
    QTimer takt;
    takt.setTimerType(Qt::PreciseTimer);
    takt.setInterval(1);
    std::map<std::string, double> je_schritt;
    QObject::connect(&takt, &QTimer::timeout, [&] {
        const auto jetzt = uhr::now();
        const double luecke = ms(jetzt - letzte) - 1;
        if (luecke > laengste) {
            laengste = luecke;
            wo = schritt;
        }
        je_schritt[schritt] = std::max(je_schritt[schritt], luecke);
        letzte = jetzt;
    });
    QLineEdit* feld = nullptr;
    std::uint64_t vorher_kennung = 0;
    double erste_spitze = 0;
    std::string fehler;
    bool verschoben = false;
    const std::vector<std::pair<const char*, std::function<void()>>> schritte = {
        {"Baum-Ende", [&] { QTest::keyClick(baum, Qt::Key_End); }},
        {"Baum-Anfang", [&] { QTest::keyClick(baum, Qt::Key_Home); }},
        {"Baum-Seite", [&] { QTest::keyClick(baum, Qt::Key_PageDown); }},
        {"Baum-Runter", [&] { QTest::keyClick(baum, Qt::Key_Down); }},
        {"Baum-Runter", [&] { QTest::keyClick(baum, Qt::Key_Down); }},
        {"Baum-Mitte", [&] { baum->setCurrentIndex(baum->model()->index(ziel, 0)); }},
        {"Feld", [&] {
             feld = textfeld(f);
             if (feld) QTest::mouseClick(feld, Qt::LeftButton);
         }},
        {"Aenderung", [&] {
             if (lang) vorher_kennung = e.lagerfeld()->lager().kennung();  // no copy of the text: it would count
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
             QTest::keyClicks(QApplication::focusWidget(), "x");
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
             // The check of the changed text takes the status line (a long text's after the colouring's delay).
             e.melden_status("");
             if (!bis([&] { return !f.beschaeftigt() && !e.status().empty() && e.pruefung_gezeigt(); }))
                 fehler = "Aenderung nicht fertig";
             erste_spitze = status_mb("VmHWM:") - vorher;
         }},
        {"Widerrufen", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier); }},
        {"Wiederholen", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }},
        {"Widerrufen", [&] {
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
             if (e.im_lager() && e.lagerfeld()->lager().kann_wiederholen() && e.lagerfeld()->lager().kann_rueckgaengig())
                 fehler = "mehr als ein Schritt";
         }},
        {"Verschieben", [&] {
             // The first field whose member has a place to go (an XML element's lone attribute has none).
             // A move made where the members stand (a long YAML text's) is in once the key has gone.
             const std::uint64_t stand = e.aenderungen();
             auto bewegt = [&] { return f.beschaeftigt() || e.aenderungen() != stand; };
             for (QLineEdit* l : textfelder(f)) {
                 l->setFocus();
                 QTest::keyClick(l, Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
                 if (!bewegt()) QTest::keyClick(l, Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
                 if ((verschoben = bewegt())) break;
             }
         }},
        {"Verschieben-Zurueck", [&] {
             if (verschoben) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
         }},
    };
    takt.start();
    for (const auto& [name, tun] : schritte) {
        schritt = name;
        if (std::getenv("LK_BENCH_SCHRITTE"))
            std::fprintf(stderr, "  %s ab %.6f (RSS %.1f HWM %.1f)\n", name, std::chrono::duration<double>(uhr::now().time_since_epoch()).count(),
                         status_mb("VmRSS:") - vorher, status_mb("VmHWM:") - vorher);
        tun();
        const auto bis_dann = uhr::now() + std::chrono::milliseconds(40);
        // A change undone on the thread has the store's document read again: the section shows its fields after it.
        while (uhr::now() < bis_dann || f.beschaeftigt() || f.lager_liest()) {
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            if (uhr::now() > bis_dann + std::chrono::seconds(120)) break;
        }
    }
    takt.stop();
    if (!feld) fehler = "kein Feld";
    else if (!verschoben) fehler = "nichts verschoben";
    else if (lang ? e.lagerfeld()->lager().kennung() != vorher_kennung : e.text_jetzt() != original) fehler = "nicht zurück";
    if (!fehler.empty()) {
        std::fprintf(stderr, "%s: %s\n", fehler.c_str(), e.status().c_str());
        return 1;
    }
    if (std::getenv("LK_BENCH_SCHRITTE")) {
        bis([] { return false; }, 1);  // the threads that free what went
        std::fprintf(stderr, "  Ende: RSS %.1f HWM %.1f\n", status_mb("VmRSS:") - vorher, status_mb("VmHWM:") - vorher);
    }
    if (std::getenv("LK_BENCH_SCHRITTE"))
        for (const auto& [name, l] : je_schritt) std::fprintf(stderr, "  %s %.1f\n", name.c_str(), l);
    const double spitze = status_mb("VmHWM:") - vorher;
    std::printf("%.1f %.1f %s %.1f %.1f %.1f\n", zeige_ms, laengste, wo, spitze, datei, erste_spitze);
    std::fflush(stdout);
    std::_Exit(0);  // the window's teardown is not part of it
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--lesen") == 0) return nur_lesen(argv[2]);
    const bool ueber_text = argc == 3 && std::strcmp(argv[1], "--text-form") == 0;
    if (argc != 3 || (std::strcmp(argv[1], "--form") != 0 && !ueber_text)) {
        std::fprintf(stderr, "bench_formular_gross --lesen DATEI | --form DATEI | --text-form DATEI\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return form(argv[2], ueber_text);
}
