// One file job as a whole process, for side-by-side timings with cp, mv and rm (bench/dateiauftraege.sh):
//   bench_dateiauftraege kopieren QUELLE ZIEL | verschieben QUELLE ZIEL | loeschen PFAD | zaehlen PFAD
// Conflicts and errors are answered "skip" and counted; the exit code is the number of problems (at most 100).
// A folder moved with one rename is counted after the job, as the program's queue counts it; "zaehlen" times
// that count by itself.
// The job runs through the file manager's own dispatcher, only without the archive kinds' steps, so that the
// process does not load the archive libraries a file job never uses (its start is timed with the job).
#include <cstdio>
#include <cstring>
#include <string>

#include "lk-ops/auftraege/lib.h"
#include "lk-vfs/sftp_paket.h"

namespace {
struct Still : lk_ops::Begleiter {
    lk_ops::Konflikt konflikt(std::string_view, std::string_view) override { return lk_ops::Konflikt::Ueberspringen; }
    lk_ops::Konflikt konflikt_server(std::string_view, std::string_view, const lk_vfs::sftp::Attribute&) override {
        return lk_ops::Konflikt::Ueberspringen;
    }
    lk_ops::BeiFehler fehler(std::string_view p, const lk_vfs::IoFehler& f) override {
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(p.size()), p.data(), f.text.c_str());
        return lk_ops::BeiFehler::Ueberspringen;
    }
    void fortschritt(const lk_ops::Fortschritt&) override {}
    void hinweis(std::string_view, std::string_view) override {}
    void protokoll(std::string_view) override {}
    std::string zwischen() override { return "/tmp"; }
    bool verbindung_verloren(std::string_view, std::string_view) override { return false; }
    bool nachzaehlen(const std::string&) override { return true; }
};
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("bench_dateiauftraege kopieren|verschieben QUELLE ZIEL | loeschen|zaehlen PFAD\n", stderr);
        return 2;
    }
    const std::string art = argv[1];
    lk_ops::Auftrag a;
    if (art == "kopieren" && argc == 4)
        a.art = lk_ops::Auftrag::Kopieren{{{argv[2], argv[3]}}};
    else if (art == "verschieben" && argc == 4)
        a.art = lk_ops::Auftrag::Verschieben{{{argv[2], argv[3]}}};
    else if (art == "loeschen")
        a.art = lk_ops::Auftrag::Loeschen{{argv[2]}};
    else if (art == "zaehlen") {
        const auto [n, b] = lk_ops::umfang(argv[2]);
        std::printf("%llu Dateien, %llu Byte\n", static_cast<unsigned long long>(n), static_cast<unsigned long long>(b));
        return 0;
    } else
        return 2;
    Still s;
    const auto e = lk_ops::ausfuehren(a, s, lk_ops::Abbruch::neu(), lk_ops::Archivschritte{});
    return static_cast<int>(std::min<std::uint64_t>(e.probleme, 100)) + (e.abgebrochen ? 101 : 0);
}
