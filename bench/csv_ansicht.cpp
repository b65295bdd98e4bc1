// The CSV table mode of the editor window on large files.
//
//   bench_csv_ansicht --anlegen FORM DATEI N   writes N records of one shape: gemischt (quotes, commas, line
//                                              breaks), gequotet (every field quoted), breit (40 fields),
//                                              kurz (three short fields), or echt:DATEI (the records of a
//                                              real CSV file repeated, its header once)
//   bench_csv_ansicht --oeffnen DATEI          opens the file in an editor window as a user gets it (the table
//                                              up to the colouring limit, the text above it; a file above
//                                              the editor's large-file size read behind the reading card and
//                                              put into the window's store, as the editor process does) and draws
//                                              the window once: one whole run, to be timed as a process
//                                              beside python3's csv module reading the same file
//   bench_csv_ansicht --gezeigt DATEI          the same until the text is first shown: for a file above the
//                                              large-file size, until the card is gone and the light view has
//                                              drawn its first lines
//   bench_csv_ansicht --tabelle DATEI          the same with the table switched on whatever the text's length
//   bench_csv_ansicht --frei DATEI             opens a large file as --oeffnen and tells the longest pause of
//                                              the event loop from the window's first showing to "open", and
//                                              how long a key typed then takes until it is drawn
//   bench_csv_ansicht --ansicht DATEI [RUNDEN] opens the file as a table and times, in milliseconds, one filter
//                                              keystroke (a letter typed, then taken back), a sort by a header
//                                              not sorted by before (A–Z by the next column each time) and the
//                                              other direction of it (a second click on the same header), each
//                                              the median of RUNDEN (default 7) runs
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lk-app/editor/csv_modus.h"
#include "lk-app/editor/editor.h"
#include "lk-app/editor/editorrolle.h"
#include "lk-app/editor/grossansicht.h"
#include "lk-app/formular/yaml_formular.h"
#include "benchhilfe.h"

namespace {

std::string erzeugen(const std::string& form, std::size_t n) {
    std::mt19937 z(108);
    std::string s;
    if (form == "gemischt") {
        s = "id,name,ort,betrag,notiz\n";
        for (std::size_t i = 0; i < n; ++i) {
            const auto r = z() % 20;
            s += fmt::format("{},Name {},{},{}.{:02},", i, z() % 5000, r == 0 ? "\"Köln, Rhein\"" : "Berlin", z() % 100000,
                             z() % 100);
            if (r == 1) s += "\"zwei\nZeilen\"";
            else if (r == 2) s += "\"sagte \"\"ja\"\"\"";
            else s += "frei";
            s += '\n';
        }
    } else if (form == "gequotet") {
        s = "\"id\",\"name\",\"ort\",\"betrag\"\r\n";
        for (std::size_t i = 0; i < n; ++i)
            s += fmt::format("\"{}\",\"Name {}\",\"Ort {}\",\"{}.{:02}\"\r\n", i, z() % 5000, z() % 300, z() % 100000, z() % 100);
    } else if (form == "breit") {
        for (int c = 0; c < 40; ++c) s += fmt::format("{}s{}", c ? "," : "", c);
        s += '\n';
        for (std::size_t i = 0; i < n; ++i) {
            for (int c = 0; c < 40; ++c) s += fmt::format("{}{}", c ? "," : "", z() % 1000);
            s += '\n';
        }
    } else if (form == "kurz") {
        s = "a,b,c\n";
        for (std::size_t i = 0; i < n; ++i) s += fmt::format("{},{},{}\n", z() % 10, static_cast<char>('a' + z() % 26), z() % 100);
    } else if (form.starts_with("echt:")) {
        std::ifstream ein(form.substr(5), std::ios::binary);
        std::string kopf, zeile;
        std::vector<std::string> zeilen;
        std::getline(ein, kopf);
        while (std::getline(ein, zeile)) zeilen.push_back(zeile);
        s = kopf + "\n";
        for (std::size_t i = 0; i < n && !zeilen.empty(); ++i) s += zeilen[i % zeilen.size()] + "\n";
    }
    return s;
}

// Runs once the window of a large file is shown, before its text is read.
std::function<void()> bei_gezeigt;
// Opening stops once the text is first drawn (a large file: in the light view, before it is editable).
bool nur_bis_gezeigt = false;

editor::Editor* oeffnen(const char* pfad, bool tabelle) {
    yaml_formular::zustand_setzen("formular", "ja");
    yaml_formular::zustand_setzen("csv_zeilenformular", "nein");
    auto* e = new editor::Editor;
    e->resize(1200, 800);
    struct stat st{};
    if (::stat(pfad, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > editorrolle::GROSS) {
        // As the editor process opens a large file: shown at once, read by a thread behind the reading card,
        // then put into the window's store; open once the window is ready to work with.
        e->show();
        if (bei_gezeigt) bei_gezeigt();
        editorrolle::Aufruf a;
        a.pfad = pfad;
        std::optional<std::optional<std::string>> fertig;
        editorrolle::gross_oeffnen(
            *e, a, static_cast<std::uint64_t>(st.st_size), [&fertig](std::optional<std::string> f) { fertig = std::move(f); },
            [] { std::exit(1); });
        while (!fertig) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (auto* g = nur_bis_gezeigt ? e->findChild<editor::Grossansicht*>() : nullptr) {
                g->viewport()->grab();
                return e;
            }
        }
        if (*fertig) {
            std::fprintf(stderr, "%s\n", (*fertig)->c_str());
            std::exit(1);
        }
    } else if (auto r = e->oeffnen(pfad, false); !r) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        std::exit(1);
    }
    // Above the colouring limit the window keeps the text view; the table mode is switched on here on demand.
    if (tabelle && !e->csv().an()) e->csv().ansicht(true);
    e->show();
    if (e->csv().an()) e->csv().teile().tabelle->viewport()->grab();
    else e->textfeld()->viewport()->grab();
    return e;
}

double ms_seit(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--anlegen") == 0) {
        std::ofstream(argv[3], std::ios::binary) << erzeugen(argv[2], std::stoull(argv[4]));
        return 0;
    }
    editorrolle::speicher_behalten();  // as in an editor process
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--gezeigt") == 0) {
        nur_bis_gezeigt = true;
        editor::Editor* e = oeffnen(argv[2], false);
        auto* g = e->findChild<editor::Grossansicht*>();
        std::printf("%s %zu\n", g ? "Gezeigt" : "Text", g ? g->gezeichnet().second - g->gezeichnet().first
                                                           : static_cast<std::size_t>(e->textfeld()->blockCount()));
        std::fflush(stdout);
        std::_Exit(0);
    }
    if (argc == 3 && (std::strcmp(argv[1], "--oeffnen") == 0 || std::strcmp(argv[1], "--tabelle") == 0)) {
        editor::Editor* e = oeffnen(argv[2], std::strcmp(argv[1], "--tabelle") == 0);
        std::printf("%s %zu\n", e->csv().an() ? "Tabelle" : "Text", e->csv().an() ? e->csv().sichtbar().size()
                                                                                   : static_cast<std::size_t>(e->textfeld()->blockCount()));
        std::fflush(stdout);
        std::_Exit(0);  // the window's teardown is no part of opening
    }
    if (argc == 3 && std::strcmp(argv[1], "--frei") == 0) {
        // From the window's first showing to "open", the longest the event loop waited between two turns (a
        // timer of 0 ms notes each turn); then a key typed at the text's start until it is drawn.
        benchhilfe::Pausenmesser messer(0);
        bei_gezeigt = [&] {
            QCoreApplication::processEvents();  // the first screen
            messer.starten();
        };
        editor::Editor* e = oeffnen(argv[2], false);
        messer.anhalten();
        const double laengste = messer.laengste_ms();
        const auto t0 = std::chrono::steady_clock::now();
        QKeyEvent druck(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
        QKeyEvent los(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, "x");
        QApplication::sendEvent(e->textfeld(), &druck);
        QApplication::sendEvent(e->textfeld(), &los);
        e->textfeld()->viewport()->grab();
        const double taste = ms_seit(t0);
        std::printf("längste Pause beim Öffnen %.0f ms · Taste bis gezeichnet %.1f ms · %s\n", laengste, taste,
                    e->geaendert() ? "geändert" : "unverändert");
        std::fflush(stdout);
        std::_Exit(0);
    }
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--ansicht") == 0) {
        const int runden = argc == 4 ? std::atoi(argv[3]) : 7;
        editor::Editor* e = oeffnen(argv[2], true);
        auto& m = e->csv();
        QLineEdit* filter = m.teile().filterfeld;
        QTableView* tabelle = m.teile().tabelle;
        const int spalten = static_cast<int>(std::max<std::size_t>(m.breite(), 1));
        std::vector<double> tippen, sortieren, umkehren;
        for (int i = 0; i < runden; ++i) {
            // A keystroke to the drawn table, and the one that takes it back.
            auto t0 = std::chrono::steady_clock::now();
            filter->insert("e");  // as a typed letter
            tabelle->viewport()->grab();
            tippen.push_back(ms_seit(t0));
            t0 = std::chrono::steady_clock::now();
            filter->backspace();
            tabelle->viewport()->grab();
            tippen.push_back(ms_seit(t0));
            const int s = 1 + (i + 1) % spalten;  // from the second column on, in turn
            t0 = std::chrono::steady_clock::now();
            m.kopf_geklickt(s);  // A–Z
            tabelle->viewport()->grab();
            sortieren.push_back(ms_seit(t0));
            t0 = std::chrono::steady_clock::now();
            m.kopf_geklickt(s);  // Z–A
            tabelle->viewport()->grab();
            umkehren.push_back(ms_seit(t0));
        }
        std::printf("%zu Zeilen · Filtertaste %.1f ms · Sortieren %.1f ms · Umkehren %.1f ms\n", m.sichtbar().size(),
                    median(tippen), median(sortieren), median(umkehren));
        std::fflush(stdout);
        std::_Exit(0);
    }
    std::fprintf(stderr, "Aufruf: siehe Kopf der Quelle\n");
    return 2;
}
