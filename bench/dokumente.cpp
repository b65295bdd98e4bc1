// Reading large JSON and XML texts into the document tree, side by side with the libraries that only
// parse: nlohmann::json::parse for JSON, expat with empty handlers for XML, over the same buffers.
//
//   bench_dokumente                 Google Benchmark runs on generated 50 MB texts: repeated reads in one process
//   bench_dokumente --erste WAS [FORM]
//                                   one read in a fresh process, WAS = json, nlohmann, xml, expat, yaml or
//                                   libyaml (its events alone, what our YAML reader is built on), or xmlganz
//                                   (XML with nothing left for later, as a reader of the whole tree asks), or tabelle
//                                   (the character and line table every document builds, alone): prints its
//                                   CPU and wall milliseconds and page faults, then the megabytes the result
//                                   holds beyond the text it took over (json and xml take the text as the
//                                   editor hands it over) and the CPU milliseconds of freeing it, which come
//                                   after the read
//                                   (bench/dokumente.sh runs these side by side); a file is opened once, and its
//                                   first read pays for every page of the tree, where repeated reads may find
//                                   memory freed by the last.
//                                   FORM (XML only) picks the text: gemischt (the default), attribute,
//                                   kommentare, text, tief, the root elements of this system's XML files
//                                   one after the other to 50 MB (system), or a real file's root element
//                                   repeated to 50 MB (datei:PFAD), or a file read as it is (text:PFAD); for
//                                   json and yaml FORM may name a file (datei:PFAD), read as it is
#include <benchmark/benchmark.h>

#include <expat.h>
#include <yaml.h>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/dokumente/yaml_baum.h"
#include "lk-app/editor/editorrolle.h"

namespace {

// Documents this large are read in editor processes, which keep freed memory instead of handing it back between
// reads; measure under the same malloc settings.
[[maybe_unused]] const bool speicher = (editorrolle::speicher_behalten(), true);

constexpr std::size_t GROESSE = 50'000'000;

// Records as a typical data file has them: objects with strings, numbers, booleans, nested arrays,
// indented two spaces, some non-ASCII text.
std::string json_erzeugen() {
    {
        std::mt19937 z(50);
        std::string s = "{\n  \"eintraege\": [\n";
        for (std::size_t i = 0; s.size() < GROESSE; ++i) {
            if (i) s += ",\n";
            s += fmt::format(
                "    {{\n      \"id\": {},\n      \"name\": \"Eintrag {} – Größe\",\n      \"wert\": {}.{},\n"
                "      \"aktiv\": {},\n      \"marken\": [\"a\", \"b\\n\", {}],\n      \"leer\": null\n    }}",
                i, i, z() % 100000, z() % 1000, (z() & 1) ? "true" : "false", z() % 10);
        }
        return s + "\n  ]\n}\n";
    }
}

const std::string& json_text() {
    static const std::string t = json_erzeugen();
    return t;
}

std::string xml_erzeugen() {
    {
        std::mt19937 z(50);
        std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<eintraege>\n";
        for (std::size_t i = 0; s.size() < GROESSE; ++i) {
            s += fmt::format(
                "  <eintrag id=\"{}\" aktiv=\"{}\">\n    <name>Eintrag {} – Größe &amp; mehr</name>\n    <wert>{}.{}</wert>\n"
                "    <!-- Bemerkung -->\n    <marke>a</marke>\n    <marke>b</marke>\n  </eintrag>\n",
                i, (z() & 1) ? "true" : "false", i, z() % 100000, z() % 1000);
        }
        return s + "</eintraege>\n";
    }
}

const std::string& xml_text() {
    static const std::string t = xml_erzeugen();
    return t;
}

// Generated XML of one shape, about 50 MB.
std::string xml_form(std::string_view form) {
    std::mt19937 z(50);
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<daten>\n";
    if (form == "attribute") {
        // Many attributes per element, as configuration and registry files have them.
        for (std::size_t i = 0; s.size() < GROESSE; ++i)
            s += fmt::format(
                "  <eintrag id=\"{}\" name=\"Eintrag {}\" typ=\"t{}\" wert=\"{}.{}\" aktiv=\"{}\" "
                "pfad=\"/usr/share/a/b{}\" sprache=\"de\" gruppe='g{}' text=\"x &amp; y\"/>\n",
                i, i, z() % 10, z() % 100000, z() % 1000, (z() & 1) ? "true" : "false", z() % 1000, z() % 50);
    } else if (form == "kommentare") {
        for (std::size_t i = 0; s.size() < GROESSE; ++i)
            s += fmt::format("  <!-- Eintrag {}: eine Bemerkung über den Wert, der folgt -->\n  <e a=\"{}\">{}</e>\n"
                             "  <!-- noch eine, kürzer -->\n",
                             i, z() % 100, z() % 100000);
    } else if (form == "text") {
        // Paragraphs of prose with an entity now and then.
        for (std::size_t i = 0; s.size() < GROESSE; ++i) {
            s += "  <absatz>";
            for (int w = 0; w < 60; ++w) s += (z() % 23 == 0) ? "&amp; " : (z() % 7 == 0 ? "Größe " : "lorem ipsum ");
            s += "</absatz>\n";
        }
    } else {  // tief
        // Elements nested 150 deep, again and again.
        while (s.size() < GROESSE) {
            for (int t = 0; t < 150; ++t) s += fmt::format("<k{} n=\"{}\">", t % 10, t);
            s += "Blatt";
            for (int t = 149; t >= 0; --t) s += fmt::format("</k{}>", t % 10);
            s += "\n";
        }
    }
    return s + "</daten>\n";
}

// A file's text from its root element's start tag on (after the declaration, comments and a DOCTYPE), or
// nothing.
std::string wurzel_aus(const std::string& pfad) {
    std::ifstream ein(pfad, std::ios::binary);
    std::string t((std::istreambuf_iterator<char>(ein)), {});
    std::size_t a = 0;
    while ((a = t.find('<', a)) != std::string::npos && a + 1 < t.size() && (t[a + 1] == '?' || t[a + 1] == '!')) {
        if (t.compare(a, 4, "<!--") == 0) a = t.find("-->", a) + 3;
        else if (t.compare(a, 9, "<!DOCTYPE") == 0 && t.find('[', a) < t.find('>', a)) a = t.find("]>", a) + 2;
        else a = t.find('>', a) + 1;
    }
    if (a == std::string::npos || t.empty()) return {};
    return t.substr(a);
}

// A real file's root element, repeated inside one root to about 50 MB.
std::string xml_datei(const std::string& pfad) {
    const std::string wurzel = wurzel_aus(pfad);
    if (wurzel.empty()) return {};
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sammlung>\n";
    while (s.size() < GROESSE) {
        s += wurzel;
        s += '\n';
    }
    return s + "</sammlung>\n";
}

const char* expat_lesen(const std::string& t);

// The root elements of the XML files of this system (MIME types, XML catalogues, font and bus
// configuration; those that expat reads whole, in name order), one after the other inside one root and
// again, to about 50 MB.
std::string xml_system() {
    std::vector<std::filesystem::path> pfade;
    for (const char* ordner : {"/usr/share/mime/packages", "/usr/share/xml", "/etc/fonts", "/usr/share/fontconfig",
                               "/usr/share/dbus-1", "/usr/share/polkit-1", "/usr/share/glib-2.0"}) {
        std::error_code f;
        for (auto it = std::filesystem::recursive_directory_iterator(ordner, f);
             !f && it != std::filesystem::recursive_directory_iterator(); it.increment(f)) {
            const auto endung = it->path().extension();
            if (it->is_regular_file(f) && (endung == ".xml" || endung == ".conf" || endung == ".policy")) pfade.push_back(it->path());
        }
    }
    std::sort(pfade.begin(), pfade.end());
    std::string alle;
    for (const auto& p : pfade) {
        std::string w = wurzel_aus(p.string());
        if (!w.empty() && expat_lesen(w) == nullptr) (alle += w) += '\n';
    }
    if (alle.empty()) return {};
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sammlung>\n";
    while (s.size() < GROESSE) s += alle;
    return s + "</sammlung>\n";
}

void json_lesen_als(benchmark::State& s) {
    const std::string& t = json_text();
    for (auto _ : s) {
        auto d = yaml_baum::Dokument::lesen_als(t, yaml_baum::Format::Json);
        if (!d) s.SkipWithError(d.error().meldung.c_str());
        benchmark::DoNotOptimize(d);
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * t.size()));
}

void json_nlohmann(benchmark::State& s) {
    const std::string& t = json_text();
    for (auto _ : s) {
        auto j = nlohmann::json::parse(t);
        benchmark::DoNotOptimize(j);
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * t.size()));
}

void xml_lesen_als(benchmark::State& s) {
    const std::string& t = xml_text();
    for (auto _ : s) {
        auto d = yaml_baum::Dokument::lesen_als(t, yaml_baum::Format::Xml);
        if (!d) s.SkipWithError(d.error().meldung.c_str());
        benchmark::DoNotOptimize(d);
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * t.size()));
}

void XMLCALL anfang(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL ende(void*, const XML_Char*) {}
void XMLCALL text(void*, const XML_Char*, int) {}
void XMLCALL kommentar(void*, const XML_Char*) {}

// Nothing when the text parses, else expat's message.
const char* expat_lesen(const std::string& t) {
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetElementHandler(p, anfang, ende);
    XML_SetCharacterDataHandler(p, text);
    XML_SetCommentHandler(p, kommentar);
    const auto r = XML_Parse(p, t.data(), static_cast<int>(t.size()), 1);
    const char* fehler = r == XML_STATUS_OK ? nullptr : XML_ErrorString(XML_GetErrorCode(p));
    XML_ParserFree(p);
    return fehler;
}

void xml_expat(benchmark::State& s) {
    const std::string& t = xml_text();
    for (auto _ : s) {
        if (const char* fehler = expat_lesen(t)) s.SkipWithError(fehler);
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * t.size()));
}

// Nothing when libyaml reads every event of the text, else its problem.
const char* libyaml_lesen(const std::string& t) {
    yaml_parser_t p;
    if (!yaml_parser_initialize(&p)) return "kein Speicher";
    yaml_parser_set_input_string(&p, reinterpret_cast<const unsigned char*>(t.data()), t.size());
    const char* fehler = nullptr;
    for (;;) {
        yaml_event_t e;
        if (!yaml_parser_parse(&p, &e)) {
            fehler = p.problem ? p.problem : "Fehler";
            break;
        }
        const bool ende = e.type == YAML_STREAM_END_EVENT;
        yaml_event_delete(&e);
        if (ende) break;
    }
    yaml_parser_delete(&p);
    return fehler;
}

std::string datei_lesen(const std::string& pfad) {
    std::ifstream ein(pfad, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(ein)), {});
}

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

long seitenfehler() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_minflt + r.ru_majflt;
}

// Bytes handed out by malloc (from the heap and as mappings of their own).
double belegt_mb() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / 1e6;
}

int erste(std::string_view was, std::string_view form) {
    const bool ganz = was == "xmlganz";
    if (ganz) was = "xml";
    const bool json = was == "json" || was == "nlohmann";
    const bool yaml = was == "yaml" || was == "libyaml";
    // Each reader gets the text made afresh, as a file just read is.
    std::string eigen;
    if ((json || yaml) && form.starts_with("datei:")) eigen = datei_lesen(std::string(form.substr(6)));
    else if (yaml) eigen = {};
    else if (json) eigen = json_erzeugen();
    else if (form.starts_with("text:")) eigen = datei_lesen(std::string(form.substr(5)));
    else if (form.starts_with("datei:")) eigen = xml_datei(std::string(form.substr(6)));
    else if (form == "system") eigen = xml_system();
    else if (form != "gemischt") eigen = xml_form(form);
    else eigen = xml_erzeugen();
    if ((yaml || (!json && form != "gemischt")) && eigen.empty()) {
        std::fprintf(stderr, "leer: %.*s\n", static_cast<int>(form.size()), form.data());
        return 2;
    }
    const bool baum = was == "json" || was == "xml" || was == "yaml";
    // The tree takes the text over, as the editor hands over the text it read.
    const std::string& t = eigen;
    const double m0 = belegt_mb();
    const double c0 = cpu_ms();
    const long f0 = seitenfehler();
    const auto w0 = std::chrono::steady_clock::now();
    bool gut = true;
    // The read ends when the result is there; dropping it is timed on its own.
    std::optional<std::expected<yaml_baum::Dokument, yaml::Fehler>> d;
    std::optional<nlohmann::json> j;
    if (baum) {
        d.emplace(yaml_baum::Dokument::lesen_als(std::move(eigen), json   ? yaml_baum::Format::Json
                                                                   : yaml ? yaml_baum::Format::Yaml
                                                                          : yaml_baum::Format::Xml,
                                                        ganz));
        gut = d->has_value();
        benchmark::DoNotOptimize(d);
    } else if (was == "nlohmann") {
        j.emplace(nlohmann::json::parse(t));
        benchmark::DoNotOptimize(j);
    } else if (was == "tabelle") {
        auto r = yaml_baum::raster(t);
        benchmark::DoNotOptimize(r);
    } else if (was == "expat") {
        gut = expat_lesen(t) == nullptr;
    } else if (was == "libyaml") {
        gut = libyaml_lesen(t) == nullptr;
    } else {
        std::fprintf(stderr, "unbekannt: %.*s\n", static_cast<int>(was.size()), was.data());
        return 2;
    }
    const double wand = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();
    const double cpu = cpu_ms() - c0;
    const long fehler = seitenfehler() - f0;
    const double mb = belegt_mb() - m0;
    const double c1 = cpu_ms();
    d.reset();
    j.reset();
    std::printf("%.1f %.1f %ld %.1f %.1f\n", cpu, wand, fehler, mb, cpu_ms() - c1);
    return gut ? 0 : 1;
}

BENCHMARK(json_lesen_als)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(json_nlohmann)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(xml_lesen_als)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(xml_expat)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--erste") == 0)
        return erste(argv[2], argc == 4 ? argv[3] : "gemischt");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
