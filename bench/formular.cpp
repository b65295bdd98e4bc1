// The form view: one value change (the text replaced through the document tree, the form rebuilt from the
// text and painted) in the default settings file and in a 10,000-line YAML file, 95th percentile and median
// over 100 changes; and opening the 10,000-line file in the form beside opening it in the text view.
//   bench_formular
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lk-app/editor/editor.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/formular/aktionen.h"
#include "lk-app/formular/formular.h"
#include "lk-app/formular/yaml_formular.h"

namespace {

namespace fs = std::filesystem;
using uhr = std::chrono::steady_clock;

const fs::path& ordner() {
    static const fs::path o = [] {
        fs::path p = fs::temp_directory_path() / ("lk-bench-formular-" + std::to_string(::getpid()));
        fs::create_directories(p);
        ::setenv("XDG_CONFIG_HOME", (p / "konfig").c_str(), 1);
        return p;
    }();
    return o;
}

fs::path schreiben(const std::string& name, const std::string& text) {
    const fs::path p = ordner() / name;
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

double ms(uhr::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void warten_bis_gebaut(editor::Editor& e, const QWidget* alt) {
    for (int i = 0; i < 100 && e.formular().ansicht() == alt; ++i) QApplication::processEvents();
}

// Changes the value of `pfad` `n` times (alternating two values); each time: the handler writes the
// text, the form is rebuilt from it and painted.
void aendern(benchmark::State& state, const fs::path& datei, const yaml_baum::Pfad& abschnitt, const yaml_baum::Pfad& pfad,
             const std::string& a, const std::string& b) {
    editor::Editor e;
    e.resize(1000, 760);
    if (!e.oeffnen(datei.string(), false)) {
        state.SkipWithError("nicht geöffnet");
        return;
    }
    e.show();
    QApplication::processEvents();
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
    std::sort(zeiten.begin(), zeiten.end());
    if (zeiten.empty()) return;
    state.counters["median_ms"] = zeiten[zeiten.size() / 2];
    state.counters["p95_ms"] = zeiten[std::min(zeiten.size() - 1, zeiten.size() * 95 / 100)];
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

// Opening the large file: in the text view, and in the form (tree of 500 sections and its root rows).
void Oeffnen(benchmark::State& state) {
    const fs::path d = schreiben("gross_oeffnen.yaml", grosser_text());
    yaml_formular::zustand_setzen("formular", state.range(0) ? "ja" : "nein");
    std::vector<double> zeiten;
    for (auto _ : state) {
        const auto t0 = uhr::now();
        editor::Editor e;
        e.resize(1000, 760);
        if (!e.oeffnen(d.string(), false)) {
            state.SkipWithError("nicht geöffnet");
            return;
        }
        e.show();
        e.grab();
        zeiten.push_back(ms(uhr::now() - t0));
    }
    std::sort(zeiten.begin(), zeiten.end());
    state.counters["median_ms"] = zeiten[zeiten.size() / 2];
    state.SetLabel(state.range(0) ? "Formular" : "Text");
}

}  // namespace

BENCHMARK(Einstellungen)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(Gross)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(Oeffnen)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    ordner();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(ordner(), ec);
    return 0;
}
