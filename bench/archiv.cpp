// Packing, unpacking, listing and one-entry extraction beside bsdtar and unzip, side by side, medians of
// several runs. Not a test: it prints the figures.
//
//   bench_archiv [MiB of the tree, default 100] [runs, default 3] [parts, default "alles"]
//   bench_archiv baum FOLDER MiB | entpacken ARCHIVE FOLDER | zip-packen FOLDER ARCHIVE
//     (one step as a whole process, for bench/archiv.sh, which runs them by turns with bsdtar and an older build)
//
// The tree mixes text and random data from 1 KiB up to a fifth of the whole; listing uses 100,000 entries.
// Parts: "alles" (every format: pack, unpack, list, one entry), or "entpacken" (unpacking TAR.GZ and ZIP of the
// generated tree and of copies of /usr/share/doc and /usr/include beside `bsdtar -xf` alone and followed by
// `sync -f`, as unpacking puts its files on the disk before they take their names) and "zip" (packing ZIP),
// each run by turns with the peer, with the load average beside each figure.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lk-ops/archive/archiv.h"
#include "lk-ops/auftraege/lib.h"

namespace fs = std::filesystem;

namespace {

// Answers each question a job asks without a user: conflicts are settled by overwriting, and an
// error is printed and ends the job, so a run neither waits for input nor carries on past a
// failure. The progress, hint and log callbacks are empty, which keeps output out of the measured
// time.
struct Still : lk_ops::Begleiter {
    lk_ops::Konflikt konflikt(std::string_view, std::string_view) override { return lk_ops::Konflikt::Ueberschreiben; }
    lk_ops::Konflikt konflikt_server(std::string_view, std::string_view, const lk_vfs::sftp::Attribute&) override {
        return lk_ops::Konflikt::Ueberschreiben;
    }
    lk_ops::BeiFehler fehler(std::string_view p, const lk_vfs::IoFehler& f) override {
        // A string_view need not end in a zero byte, so its length is passed along through %.*s.
        std::fprintf(stderr, "Fehler: %.*s: %s\n", static_cast<int>(p.size()), p.data(), f.text.c_str());
        return lk_ops::BeiFehler::Abbrechen;
    }
    void fortschritt(const lk_ops::Fortschritt&) override {}
    void hinweis(std::string_view, std::string_view) override {}
    void protokoll(std::string_view) override {}
    std::string zwischen() override { return "/tmp"; }
    bool verbindung_verloren(std::string_view, std::string_view) override { return false; }
};

// Wall time of one call, taken from the steady clock so that a change of the system time cannot
// distort it. Where the callable uses shell(), starting the shell and the peer process is part of
// the figure.
double sekunden(const std::function<void()>& f) {
    const auto a = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// Takes the vector by value because sorting must not reorder the caller's figures. The vector must
// hold at least one value. Three runs give index 1, the middle one; four runs give index 2, the
// upper of the two middle values, without averaging.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A command that fails is only reported on stderr; the caller goes on and gets no status. The
// string is read by the shell, which is why the callers put paths in single quotes.
void shell(const std::string& befehl) {
    if (std::system(befehl.c_str()) != 0) std::fprintf(stderr, "fehlgeschlagen: %s\n", befehl.c_str());
}

// Builds the whole content in memory, then writes it in one go. Text is made of repeated words and
// compresses well, random bytes hardly at all.
void datei(const fs::path& p, std::size_t groesse, bool text, std::mt19937& g) {
    static const char* woerter[] = {"Larkspan ", "Archiv ", "Ordner ", "Datei ", "packen ", "entpacken ", "schnell\n"};
    std::string d;
    d.reserve(groesse);
    while (d.size() < groesse) {
        if (text) d += woerter[g() % 7];
        else d.push_back(static_cast<char>(g()));
    }
    // Whole words overshoot the wanted size, so the rest is cut off: for 10 bytes, "Larkspan " (9)
    // and "Archiv " (7) make 16, of which 10 stay.
    d.resize(groesse);
    std::ofstream(p, std::ios::binary) << d;
}

// The generator starts from a fixed seed, so the same size gives the same names, sizes and
// contents in every run, and figures from different runs can be compared.
void baum(const fs::path& wurzel, std::uint64_t gesamt) {
    std::mt19937 g(42);
    fs::create_directories(wurzel);
    std::uint64_t bisher = 0;
    int n = 0;
    // Two large ones, then ever smaller files in a few folders.
    for (bool text : {true, false}) {
        // The two large files take two fifths together: of 100 MiB, 20 MiB each, which leaves 60
        // MiB for the small ones. The text file comes first and so is named gross-0.txt, the entry
        // that main() later fetches from the ZIP.
        const std::size_t s = gesamt / 5;
        datei(wurzel / fmt::format("gross-{}.{}", n++, text ? "txt" : "bin"), s, text, g);
        bisher += s;
    }
    while (bisher < gesamt) {
        // The running number spreads the files over 16 folders in turn. It stands at 2 after the
        // large files, so the first small one is ordner-2/d2.
        const fs::path ordner = wurzel / fmt::format("ordner-{}", n % 16);
        fs::create_directories(ordner);
        // The shift gives 1 KiB to 2 MiB. The cap is the remainder plus 1024, so each file has at
        // least 1 KiB and the tree ends at most 1 KiB over its size: with 100 bytes left, the last
        // file has 1024 or 1124 bytes.
        const std::size_t s = std::min<std::uint64_t>(1024u << (g() % 12), gesamt - bisher + 1024);
        const bool text = g() % 3 != 0;
        datei(ordner / fmt::format("d{}.{}", n++, text ? "txt" : "bin"), s, text, g);
        bisher += s;
    }
}

// Reads only up to the first blank, which is the load average over one minute. The result is empty
// when the file cannot be read.
std::string last() {
    std::ifstream f("/proc/loadavg");
    std::string l;
    f >> l;
    return l;
}

// Runs one unpacking job in this process, with a fresh cancel object each time. Problems come back
// in the result, which einzeln() turns into an exit status.
lk_ops::Ergebnis entpacken(const fs::path& archiv, const fs::path& ziel, Still& still) {
    lk_ops::entpacken::Entpackauftrag e;
    e.archiv = archiv.string();
    e.ziel = ziel.string();
    return lk_ops::ausfuehren(lk_ops::Auftrag{lk_ops::Auftrag::Entpacken{{e}}}, still, lk_ops::Abbruch::neu());
}

// Unpacking by turns with bsdtar, alone and followed by a sync of the target's file system.
void entpacken_reihe(const fs::path& w, const fs::path& quelle, const std::string& name, int laeufe, Still& still) {
    // Both archives are written by bsdtar, so all three ways of unpacking read the very same file.
    const std::pair<const char*, const char*> formate[] = {
        {"tar.gz", "--format gnutar -z --options gzip:compression-level=6"},
        {"zip", "--format zip --options zip:compression-level=6"}};
    for (const auto& [endung, optionen] : formate) {
        // The shape's name may be a path ("/usr/share/doc"): the archive lies in the work folder all the same.
        std::string datei = name;
        // Without this, the leading slash would make the name an absolute path, and joining it to
        // the work folder would drop the work folder: /usr/share/doc.tar.gz instead of
        // _usr_share_doc.tar.gz inside it.
        std::ranges::replace(datei, '/', '_');
        const fs::path a = w / fmt::format("{}.{}", datei, endung);
        fs::remove(a);
        // Changing to the parent and naming only the last folder keeps the entry names relative.
        // Packing is not timed here.
        shell(fmt::format("/usr/bin/bsdtar -c {} -f '{}' -C '{}' '{}'", optionen, a.string(),
                          quelle.parent_path().string(), quelle.filename().string()));
        std::vector<double> wir, sync, bloss;
        const std::string last_vorher = last();
        for (int i = 0; i < laeufe; ++i) {
            // Every round starts with three empty targets; deleting the old files happens before
            // any clock starts.
            for (const auto* d : {"aus-wir", "aus-sync", "aus-bloss"}) {
                fs::remove_all(w / d);
                fs::create_directories(w / d);
            }
            // Writes out what the deleting and the previous step left in memory, so that this work
            // does not fall into the next figure. The same holds for the other two calls before a
            // measurement.
            shell("sync");
            wir.push_back(sekunden([&] { entpacken(a, w / "aus-wir", still); }));
            shell("sync");
            // The flush lies inside the timing, and && lets it run only after bsdtar has
            // succeeded.
            sync.push_back(sekunden([&] {
                shell(fmt::format("/usr/bin/bsdtar -x -f '{}' -C '{}' && sync -f '{}'", a.string(),
                                  (w / "aus-sync").string(), (w / "aus-sync").string()));
            }));
            shell("sync");
            bloss.push_back(sekunden(
                [&] { shell(fmt::format("/usr/bin/bsdtar -x -f '{}' -C '{}'", a.string(), (w / "aus-bloss").string())); }));
        }
        // The two ratios are our time divided by the peer's, so a value above 1 means that
        // Larkspan took longer: 1.2 s against 0.8 s prints 1.50.
        std::printf("%-22s %-7s %9.3f %9.3f %9.3f %6.2f× %6.2f×   Last %s → %s\n", name.c_str(), endung, median(wir),
                    median(sync), median(bloss), median(wir) / median(sync), median(wir) / median(bloss),
                    last_vorher.c_str(), last().c_str());
        // Shows each row as soon as it is done, even when the output goes to a pipe or file and is
        // buffered in blocks.
        std::fflush(stdout);
    }
}

// Ties the library's format value to the bsdtar options that make the same kind of archive; endung
// serves both as file ending and as row label.
struct Format {
    lk_ops::packen::Format f;
    const char* endung;
    const char* bsdtar;
};

// One step as a whole process; nullopt: the arguments ask for the series instead.
std::optional<int> einzeln(int argc, char** argv) {
    // The series with all three arguments has the same count: `bench_archiv 100 3 zip` gets past
    // this check, matches none of the words below and ends at the last nullopt.
    if (argc != 4) return std::nullopt;
    const std::string was = argv[1];
    Still still;
    if (was == "baum") {
        baum(argv[2], std::strtoull(argv[3], nullptr, 10) << 20);
        return 0;
    }
    // An exit status keeps only 8 bits, so 256 problems would look like success; the cap at 100
    // prevents that.
    if (was == "entpacken") return static_cast<int>(std::min<std::uint64_t>(entpacken(argv[2], argv[3], still).probleme, 100));
    if (was == "zip-packen") {
        lk_ops::packen::Archiv a;
        a.quellen = {argv[2]};
        a.ziel = argv[3];
        a.format = lk_ops::packen::Format::Zip;
        a.metadaten = false;
        const auto e = lk_ops::ausfuehren(lk_ops::Auftrag{lk_ops::Auftrag::Packen{{a}, false}}, still, lk_ops::Abbruch::neu());
        return static_cast<int>(std::min<std::uint64_t>(e.probleme, 100));
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // A single step returns before the work folder and the tree are made, so a process timed from
    // outside does not carry their cost.
    if (auto r = einzeln(argc, argv)) return *r;
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
    const int laeufe = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string teile = argc > 3 ? argv[3] : "alles";
    // The process number keeps benches that run at the same time out of each other's folders.
    const fs::path w = fs::temp_directory_path() / fmt::format("lk-bench-archiv-{}", ::getpid());
    fs::create_directories(w);
    // The tree lies one level below quelle, so the packers can change into quelle and store names
    // that begin with baum/.
    baum(w / "quelle" / "baum", mib << 20);
    Still still;
    if (teile != "alles") {
        // Searches for the word within the argument, so "entpacken,zip" runs both parts.
        if (teile.find("entpacken") != std::string::npos) {
            std::printf("Entpacken, Median von %d Läufen in Sekunden, im Wechsel (Ordner %s)\n", laeufe, w.c_str());
            std::printf("%-22s %-7s %9s %9s %9s %7s %7s\n", "Baum", "Format", "Larkspan", "bsdtar+sy", "bsdtar",
                        "L/b+s", "L/b");
            entpacken_reihe(w, w / "quelle" / "baum", fmt::format("erzeugt {} MiB", mib), laeufe, still);
            for (const char* echt : {"/usr/share/doc", "/usr/include"}) {
                if (!fs::exists(echt)) continue;
                const fs::path kopie = w / "quelle" / fs::path(echt).filename();
                // The copy lies beside the generated tree, on the same file system as the archives
                // and targets; -a keeps links, modes and times.
                shell(fmt::format("cp -a '{}' '{}'", echt, kopie.string()));
                entpacken_reihe(w, kopie, echt, laeufe, still);
            }
        }
        if (teile.find("zip") != std::string::npos) {
            std::vector<double> wir, sie;
            const std::string last_vorher = last();
            for (int i = 0; i < laeufe; ++i) {
                // Both archives are removed before the clocks start, so every round creates them
                // anew.
                fs::remove(w / "unser.zip");
                fs::remove(w / "ihr.zip");
                lk_ops::packen::Archiv a;
                a.quellen = {(w / "quelle" / "baum").string()};
                a.ziel = (w / "unser.zip").string();
                a.format = lk_ops::packen::Format::Zip;
                a.metadaten = false;
                wir.push_back(sekunden([&] {
                    lk_ops::ausfuehren(lk_ops::Auftrag{lk_ops::Auftrag::Packen{{a}, false}}, still, lk_ops::Abbruch::neu());
                }));
                sie.push_back(sekunden([&] {
                    shell(fmt::format("/usr/bin/bsdtar -c --format zip --options zip:compression-level=6 -f '{}' -C '{}' baum",
                                      (w / "ihr.zip").string(), (w / "quelle").string()));
                }));
            }
            std::printf("ZIP packen %llu MiB: Larkspan %.3f s, bsdtar %.3f s, %.2f×   Last %s → %s\n",
                        static_cast<unsigned long long>(mib), median(wir), median(sie), median(wir) / median(sie),
                        last_vorher.c_str(), last().c_str());
        }
        fs::remove_all(w);
        return 0;
    }
    std::printf("Baum: %llu MiB, %d Läufe, Median in Sekunden\n\n", static_cast<unsigned long long>(mib), laeufe);
    std::printf("%-8s %-10s %10s %10s %8s\n", "Format", "Schritt", "Larkspan", "bsdtar", "L/b");

    const Format formate[] = {
        {lk_ops::packen::Format::TarGz, "tar.gz", "--format gnutar -z --options gzip:compression-level=6"},
        {lk_ops::packen::Format::TarXz, "tar.xz", "--format gnutar -J --options xz:compression-level=6"},
        {lk_ops::packen::Format::Zip, "zip", "--format zip --options zip:compression-level=6"},
        {lk_ops::packen::Format::SiebenZ, "7z", "--format 7zip --options 7zip:compression-level=6"},
    };
    for (const auto& f : formate) {
        std::vector<double> wir, sie, wir_aus, sie_aus;
        const fs::path unser = w / fmt::format("unser.{}", f.endung), ihr = w / fmt::format("ihr.{}", f.endung);
        for (int i = 0; i < laeufe; ++i) {
            fs::remove(unser);
            fs::remove(ihr);
            lk_ops::packen::Archiv a;
            a.quellen = {(w / "quelle" / "baum").string()};
            a.ziel = unser.string();
            a.format = f.f;
            a.metadaten = false;
            wir.push_back(sekunden([&] {
                lk_ops::ausfuehren(lk_ops::Auftrag{lk_ops::Auftrag::Packen{{a}, false}}, still, lk_ops::Abbruch::neu());
            }));
            sie.push_back(sekunden([&] {
                shell(fmt::format("/usr/bin/bsdtar -c {} -f '{}' -C '{}' baum", f.bsdtar, ihr.string(), (w / "quelle").string()));
            }));
            // Old targets go before the timing, otherwise the second round would unpack over the
            // files of the first.
            fs::remove_all(w / "aus-wir");
            fs::remove_all(w / "aus-sie");
            lk_ops::entpacken::Entpackauftrag e;
            e.archiv = unser.string();
            e.ziel = (w / "aus-wir").string();
            wir_aus.push_back(sekunden([&] {
                lk_ops::ausfuehren(lk_ops::Auftrag{lk_ops::Auftrag::Entpacken{{e}}}, still, lk_ops::Abbruch::neu());
            }));
            // bsdtar's -C needs a folder that exists, so it is made outside the timing.
            fs::create_directories(w / "aus-sie");
            sie_aus.push_back(sekunden([&] {
                // bsdtar unpacks our archive, not its own, so the two unpacking figures differ by
                // the program and not by the input.
                shell(fmt::format("/usr/bin/bsdtar -x -f '{}' -C '{}'", unser.string(), (w / "aus-sie").string()));
            }));
        }
        // The archives of the last round are still there, since each round deletes only those
        // before it; the sizes show whether a faster packer merely compressed less.
        std::printf("%-8s %-10s %10.2f %10.2f %8.2f   (Größe %llu / %llu Byte)\n", f.endung, "packen", median(wir),
                    median(sie), median(wir) / median(sie), static_cast<unsigned long long>(fs::file_size(unser)),
                    static_cast<unsigned long long>(fs::file_size(ihr)));
        std::printf("%-8s %-10s %10.2f %10.2f %8.2f\n", f.endung, "entpacken", median(wir_aus), median(sie_aus),
                    median(wir_aus) / median(sie_aus));
    }

    // Listing 100,000 entries.
    const fs::path viele = w / "viele";
    for (int i = 0; i < 100000; ++i) {
        const fs::path o = viele / fmt::format("o{}", i / 1000);
        // Each folder takes 1000 files and must exist before its first one: i = 42000 creates o42,
        // and i = 42999 is the last to go into it.
        if (i % 1000 == 0) fs::create_directories(o);
        std::ofstream(o / fmt::format("e{}.txt", i)) << i;
    }
    std::printf("\n%-8s %-10s %10s %10s %8s\n", "Format", "Liste", "Larkspan", "bsdtar -tvf", "L/b");
    for (const auto& f : formate) {
        const fs::path a = w / fmt::format("viele.{}", f.endung);
        shell(fmt::format("/usr/bin/bsdtar -c {} -f '{}' -C '{}' .", f.bsdtar, a.string(), viele.string()));
        std::vector<double> wir, sie;
        for (int i = 0; i < laeufe; ++i) {
            // This process lives through all rounds while bsdtar starts anew each time, so the
            // call is repeated per round, ahead of the clock.
            lk_ops::archiv::speicher_leeren();
            std::atomic<bool> nie{false};
            wir.push_back(sekunden([&] {
                auto v = lk_ops::archiv::verzeichnis(a.string(), nie);
                if (!v) std::fprintf(stderr, "%s\n", v.error().c_str());
            }));
            // The listing is formatted in full but discarded, so the speed of a terminal does not
            // count.
            sie.push_back(sekunden([&] { shell(fmt::format("/usr/bin/bsdtar -tvf '{}' >/dev/null", a.string())); }));
        }
        std::printf("%-8s %-10s %10.2f %10.2f %8.2f\n", f.endung, "100.000", median(wir), median(sie), median(wir) / median(sie));
    }

    // One entry out of a large stored ZIP.
    {
        const fs::path z = w / "gross.zip";
        // zip stores paths relative to the current folder, hence the cd. With -0 the data is
        // stored uncompressed, so the figures show finding and copying an entry rather than
        // inflating it.
        shell(fmt::format("cd '{}' && /usr/bin/zip -q -0 -r '{}' baum", (w / "quelle").string(), z.string()));
        std::vector<double> wir, sie;
        for (int i = 0; i < laeufe; ++i) {
            lk_ops::archiv::speicher_leeren();
            std::atomic<bool> nie{false};
            wir.push_back(sekunden([&] {
                // The name must match what baum() creates and what the cd above makes of it. The
                // entry is a fifth of the tree, 20 MiB of 100.
                auto r = lk_ops::archiv::datei_holen_bei(lk_ops::archiv::ArchivOrt{lk_ops::archiv::Lokal{z.string()}},
                                                         "baum/gross-0.txt", (w / "eins.txt").string(), nie);
                if (!r) std::fprintf(stderr, "%s\n", r.error().c_str());
            }));
            // The redirect makes unzip's side end in a file on disk too, like ours.
            sie.push_back(sekunden([&] { shell(fmt::format("/usr/bin/unzip -p '{}' baum/gross-0.txt > '{}'", z.string(), (w / "zwei.txt").string())); }));
        }
        std::printf("\n%-19s %10s %10s %8s\n", "Ein Eintrag (ZIP)", "Larkspan", "unzip -p", "L/b");
        std::printf("%-19s %10.3f %10.3f %8.2f\n", "gross-0.txt", median(wir), median(sie), median(wir) / median(sie));
    }
    fs::remove_all(w);
    return 0;
}
