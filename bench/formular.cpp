// The form view: one value change (the text replaced through the document tree, the form rebuilt from the
// text and painted) in the default settings file and in a 10,000-line YAML file, 95th percentile and median
// over 100 changes; and opening 10,000-line files of three shapes (sections under comments, a flat mapping,
// a JSON list of objects) in the form beside opening them in the text view. Typing into a 40,000-line
// JSON file: one key with the text view shown after the file opened in the form, and one text change
// while the form shows.
// Further files (YAML, JSON or XML of other shapes) are timed the same way when named in
// LK_BENCH_FORMULAR_DATEIEN (paths separated by ":"): a change of a value in the middle section of the tree
// that has a text field, and opening in both views.
// LK_BENCH_FORMULAR_RUNDEN sets the number of changes per file (for a profiler; default 100, files 50).
// LK_BENCH_FORMULAR_TIPPEN names the JSON file typed into (default: a generated list of 40,000 lines).
//   LK_BENCH_FORMULAR_DATEIEN=/a.yaml:/b.json bench_formular
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/editor/editor.h"
#include "lk-app/editor/editorrolle.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/formular/aktionen.h"
#include "lk-app/formular/formular.h"
#include "lk-app/formular/yaml_formular.h"
#include "benchhilfe.h"

namespace {

namespace fs = std::filesystem;
using uhr = std::chrono::steady_clock;

fs::path schreiben(const std::string& name, const std::string& text) {
    const fs::path p = benchhilfe::ordner("formular") / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

// 10,000 lines: 500 sections of 19 keys each (names, numbers, flags, quoted texts) under a comment.
std::string grosser_text() {
    std::string t;
    for (int i = 0; i < 500; ++i) {
        t += "# Abschnitt " + std::to_string(i) + "\n";
        t += "abschnitt_" + std::to_string(i) + ":\n";
        for (int k = 0; k < 18; ++k) {
            switch (k % 3) {
            case 0: t += "  zahl_" + std::to_string(k) + ": " + std::to_string(i * k) + "\n"; break;
            case 1: t += "  text_" + std::to_string(k) + ": 'wert " + std::to_string(k) + "'\n"; break;
            default: t += "  an_" + std::to_string(k) + ": true\n"; break;
            }
        }
    }
    return t;
}

// 10,000 keys at the root, each with a plain value.
std::string flacher_text() {
    std::string t;
    for (int i = 0; i < 10'000; ++i) t += "schluessel_" + std::to_string(i) + ": wert " + std::to_string(i) + "\n";
    return t;
}

// A JSON list of objects (a table in the form), 8 lines per object, `zeilen` lines in all.
std::string json_liste(int zeilen) {
    std::string t = "[\n";
    const int n = zeilen / 8;
    for (int i = 0; i < n; ++i) {
        t += "  {\n    \"nummer\": " + std::to_string(i) + ",\n    \"name\": \"Eintrag " + std::to_string(i) +
             "\",\n    \"art\": \"" + (i % 3 ? "datei" : "ordner") + "\",\n    \"an\": " + (i % 2 ? "true" : "false") +
             ",\n    \"wert\": " + std::to_string(i) + ".5,\n    \"notiz\": \"frei\"\n  }" + (i + 1 < n ? "," : "") + "\n";
    }
    return t + "]\n";
}

int runden(int vorgabe) {
    const char* r = std::getenv("LK_BENCH_FORMULAR_RUNDEN");
    return r && std::atoi(r) > 0 ? std::atoi(r) : vorgabe;
}

double ms(uhr::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void zaehlen(benchmark::State& state, std::vector<double> zeiten) {
    std::sort(zeiten.begin(), zeiten.end());
    if (zeiten.empty()) return;
    state.counters["median_ms"] = zeiten[zeiten.size() / 2];
    state.counters["p95_ms"] = zeiten[std::min(zeiten.size() - 1, zeiten.size() * 95 / 100)];
}

// Opens a file in an editor window of the benchmarks' size and shows it; false (the run skipped) when it does
// not open.
bool zeigen(benchmark::State& state, editor::Editor& e, const fs::path& d) {
    e.resize(1000, 760);
    if (!e.oeffnen(d.string(), false)) {
        state.SkipWithError("nicht geöffnet");
        return false;
    }
    e.show();
    return true;
}
void warten_bis_gebaut(editor::Editor& e, const QWidget* alt) {
    for (int i = 0; i < 100 && e.formular().ansicht() == alt; ++i) QApplication::processEvents();
}

// Changes the value of `pfad` `n` times (alternating two values); each time: the handler writes the
// text, the form is rebuilt from it and painted.
// Without a section (an empty `pfad`): the first value with a text field in the middle row of the tree
// (searching down, then up), changed between its own text and that text with "x" appended.
void aendern(benchmark::State& state, const fs::path& datei, yaml_baum::Pfad abschnitt, yaml_baum::Pfad pfad,
             std::string a, std::string b) {
    editor::Editor e;
    if (!zeigen(state, e, datei)) return;
    QApplication::processEvents();
    if (pfad.empty()) {
        const auto zeilen = e.formular().zeilen();
        const std::size_t n = zeilen.size();
        for (std::size_t k = 0; k < 2 * n && pfad.empty(); ++k) {
            const std::size_t i = k < n ? (n / 2 + k) % n : (n / 2 + n - (k - n)) % n;
            e.formular().auswahl_setzen(zeilen[i].pfad);
            e.formular().bauen();
            for (auto* le : e.formular().ansicht()->findChildren<QLineEdit*>()) {
                const auto f = e.formular().feld_von(le);
                if (!f || f->zweck != yaml_formular::Zweck::Wert || f->fehlt || le->isReadOnly() || f->minimum || f->maximum) continue;
                abschnitt = zeilen[i].pfad;
                pfad = f->pfad;
                a = f->text;
                b = f->text + "x";
                break;
            }
        }
        if (pfad.empty()) {
            state.SkipWithError("kein Textfeld");
            return;
        }
        state.SetLabel(datei.filename().string());
    }
    e.formular().auswahl_setzen(abschnitt);
    e.formular().bauen();
    std::vector<double> zeiten;
    bool umschalten = false;
    for (auto _ : state) {
        const auto t0 = uhr::now();
        std::optional<yaml_formular::Feld> feld;
        for (const auto& f : e.formular().felder())
            if (f.pfad == pfad && f.zweck == yaml_formular::Zweck::Wert) feld = f;
        if (!feld) {
            state.SkipWithError("Feld fehlt");
            return;
        }
        const QWidget* alt = e.formular().ansicht();
        yaml_formular::feld_wert_mit(e.formular(), *feld, umschalten ? a : b);
        umschalten = !umschalten;
        warten_bis_gebaut(e, alt);
        e.formular().ansicht()->grab();
        zeiten.push_back(ms(uhr::now() - t0));
    }
    zaehlen(state, std::move(zeiten));
}

void Einstellungen(benchmark::State& state) {
    const fs::path d = schreiben("einstellungen.yaml", einstellungen::als_yaml(einstellungen::Einstellungen{}));
    using yaml_baum::Teil;
    aendern(state, d, {Teil::schluessel("darstellung")}, {Teil::schluessel("darstellung"), Teil::schluessel("versteckte")},
            "true", "false");
}

void Gross(benchmark::State& state) {
    const fs::path d = schreiben("gross.yaml", grosser_text());
    using yaml_baum::Teil;
    aendern(state, d, {Teil::schluessel("abschnitt_250")}, {Teil::schluessel("abschnitt_250"), Teil::schluessel("zahl_3")},
            "1", "2");
}

// Opening a file in the text view (0) or in the form (1): the window shown and painted.
void oeffnen(benchmark::State& state, const fs::path& d) {
    yaml_formular::zustand_setzen("formular", state.range(0) ? "ja" : "nein");
    std::vector<double> zeiten;
    for (auto _ : state) {
        const auto t0 = uhr::now();
        editor::Editor e;
        if (!zeigen(state, e, d)) return;
        e.grab();
        zeiten.push_back(ms(uhr::now() - t0));
        if (state.range(0) && !e.formular_an()) {
            state.SkipWithError("kein Formular");
            return;
        }
    }
    zaehlen(state, std::move(zeiten));
    state.SetLabel((state.range(0) ? "Formular " : "Text ") + d.filename().string());
}

// Opening the large files: in the text view, and in the form (the tree and the root rows).
void Oeffnen(benchmark::State& state) { oeffnen(state, schreiben("gross_oeffnen.yaml", grosser_text())); }
void OeffnenFlach(benchmark::State& state) { oeffnen(state, schreiben("flach.yaml", flacher_text())); }
void OeffnenListe(benchmark::State& state) { oeffnen(state, schreiben("liste.json", json_liste(10'000))); }

// One key typed into a string value of the 40,000-line JSON file opened in the form, with the text view
// shown (0) or the form (1): the key inserted (then taken out again the next time) and the events it
// causes run; the check of the text runs on its thread and is not waited for.
void Tippen(benchmark::State& state) {
    fs::path d;
    if (const char* t = std::getenv("LK_BENCH_FORMULAR_TIPPEN")) {
        d = schreiben("tippen-" + fs::path(t).filename().string(), benchhilfe::lesen(t));
    } else {
        d = schreiben("tippen.json", json_liste(40'000));
    }
    yaml_formular::zustand_setzen("formular", "ja");
    editor::Editor e;
    if (!zeigen(state, e, d)) return;
    QApplication::processEvents();
    if (!e.formular_an()) {
        state.SkipWithError("kein Formular");
        return;
    }
    if (!state.range(0)) e.ansicht_setzen(false);
    QApplication::processEvents();
    // Into the first string value in the middle of the text.
    QTextDocument* doc = e.textfeld()->document();
    const int mitte = doc->find(QStringLiteral(": \""), doc->characterCount() / 2).position();
    if (mitte < 0) {
        state.SkipWithError("kein Text-Wert");
        return;
    }
    std::vector<double> zeiten;
    bool drin = false;
    for (auto _ : state) {
        const auto t0 = uhr::now();
        QTextCursor c(doc);
        c.setPosition(mitte);
        if (drin) {
            c.setPosition(mitte + 1, QTextCursor::KeepAnchor);
            c.removeSelectedText();
        } else {
            c.insertText(QStringLiteral("x"));
        }
        drin = !drin;
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        zeiten.push_back(ms(uhr::now() - t0));
    }
    zaehlen(state, std::move(zeiten));
    state.SetLabel((state.range(0) ? "Formular " : "Text ") + d.filename().string());
}

// The files named in the environment, copied into the bench's folder.
std::vector<fs::path> weitere_dateien() {
    std::vector<fs::path> aus;
    const char* liste = std::getenv("LK_BENCH_FORMULAR_DATEIEN");
    if (!liste) return aus;
    std::string_view rest(liste);
    while (!rest.empty()) {
        const auto p = rest.find(':');
        const fs::path quelle(std::string(rest.substr(0, p)));
        rest = p == std::string_view::npos ? std::string_view() : rest.substr(p + 1);
        std::ifstream ein(quelle, std::ios::binary);
        if (quelle.empty() || !ein) continue;
        const std::string inhalt((std::istreambuf_iterator<char>(ein)), std::istreambuf_iterator<char>());
        aus.push_back(schreiben(std::to_string(aus.size()) + "-" + quelle.filename().string(), inhalt));
    }
    return aus;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("XDG_CONFIG_HOME", (benchhilfe::ordner("formular") / "konfig").c_str(), 1);
    editorrolle::speicher_behalten();  // as in an editor process
    benchmark::RegisterBenchmark("Einstellungen", Einstellungen)->Iterations(runden(100))->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Gross", Gross)->Iterations(runden(100))->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Oeffnen", Oeffnen)->Arg(0)->Arg(1)->Iterations(7)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("OeffnenFlach", OeffnenFlach)->Arg(0)->Arg(1)->Iterations(7)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("OeffnenListe", OeffnenListe)->Arg(0)->Arg(1)->Iterations(7)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Tippen", Tippen)->Arg(0)->Arg(1)->Iterations(runden(20))->Unit(benchmark::kMillisecond);
    for (const fs::path& d : weitere_dateien()) {
        const std::string name = d.filename().string();
        benchmark::RegisterBenchmark(("Datei/" + name).c_str(), [d](benchmark::State& s) { aendern(s, d, {}, {}, {}, {}); })
            ->Iterations(runden(50))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("DateiOeffnen/" + name).c_str(), [d](benchmark::State& s) { oeffnen(s, d); })
            ->Arg(0)
            ->Arg(1)
            ->Iterations(7)
            ->Unit(benchmark::kMillisecond);
    }
    return benchhilfe::benchmarks(argc, argv, "formular");
}
