// Remote editing over the throw-away sshd of bench_sftp_uebertragung (LK_SSH_CONFIG=DIR/ssh_config):
//   bench_fernbearbeiten oeffnen DIR SERVERDATEI      F4 on a server file until its copy is handed to the editor
//                                                    (whole process, beside `sftp get` of the same file)
//   bench_fernbearbeiten sichern DIR SERVERDATEI N    N saves of the copy with the real 1.5 s poll; prints for each
//                                                    the seconds until the server file holds the saved bytes
// Run by bench/fernbearbeiten.sh.
#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "lk-app/editor/fernbearbeiten.h"
#include "lk-app/server/entfernt.h"
#include "lk-vfs/sftp.h"
#include "benchhilfe.h"

namespace fs = std::filesystem;

namespace {

using benchhilfe::lesen;

std::uint16_t port_aus(const fs::path& config) {
    std::smatch m;
    const std::string text = lesen(config);
    if (std::regex_search(text, m, std::regex("Port (\\d+)"))) return static_cast<std::uint16_t>(std::stoi(m[1]));
    return 22;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("bench_fernbearbeiten oeffnen|sichern DIR SERVERDATEI [N]\n", stderr);
        return 2;
    }
    const std::string art = argv[1];
    const fs::path d = argv[2];
    const std::string datei = argv[3];
    const int n = argc > 4 ? std::stoi(argv[4]) : 5;
    ::setenv("LK_SSH_CONFIG", (d / "ssh_config").c_str(), 1);
    QCoreApplication app(argc, argv);
    const std::uint16_t port = port_aus(d / "ssh_config");
    entfernt::quelle_setzen([] {
        entfernt::Verbindung v;
        v.name = "bench";
        v.host = "bench";
        return std::vector<entfernt::Verbindung>{v};
    });
    entfernt::oeffner_setzen([port](const lk_vfs::sftp::Ziel&, std::optional<lk_vfs::sftp::Fragen>) {
        return lk_vfs::sftp::Sitzung::oeffnen(
            lk_vfs::sftp::Ziel{"bench", "", std::nullopt, port, lk_vfs::sftp::Anmeldung::Agent});
    });
    const fs::path privat = d / "fern-privat";
    fs::create_directories(privat);
    fs::permissions(privat, fs::perms::owner_all);

    std::string kopie;
    int fehler = 0;
    fernbearbeiten::Umgebung u;
    u.bearbeiten = [&](const std::string& k) {
        kopie = k;
        QCoreApplication::exit(0);
    };
    u.melden = [&](std::string_view t) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(t.size()), t.data());
        fehler = 1;
        QCoreApplication::exit(1);
    };
    u.basis = [privat]() -> std::expected<fs::path, std::string> { return privat; };
    u.ablage = [d] { return (d / "ablage").string(); };
    u.takt_faden = art == "sichern";
    fernbearbeiten::umgebung_setzen(u);
    fernbearbeiten::oeffnen({"bench", datei});
    if (QCoreApplication::exec() != 0 || fehler) return 1;
    if (art == "oeffnen") {
        fernbearbeiten::aufraeumen();
        return 0;
    }

    // Saves: each one new bytes of the same size (as an editor writes them), timed until the server holds them.
    const std::string alt = lesen(kopie);
    for (int i = 0; i < n; ++i) {
        std::string neu = alt;
        for (std::size_t j = 0; j < neu.size(); j += 4096) neu[j] = static_cast<char>('A' + i);
        const fs::path temp = kopie + ".tmp";
        std::ofstream(temp, std::ios::binary | std::ios::trunc) << neu;
        const auto t0 = std::chrono::steady_clock::now();
        fs::rename(temp, kopie);
        double sekunden = -1;
        QTimer uhr;
        QObject::connect(&uhr, &QTimer::timeout, [&] {
            if (lesen(datei) == neu) {
                sekunden = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                QCoreApplication::exit(0);
            } else if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(30)) {
                QCoreApplication::exit(1);
            }
        });
        uhr.start(5);
        if (QCoreApplication::exec() != 0) return 1;
        std::printf("%.3f\n", sekunden);
        std::fflush(stdout);
    }
    fernbearbeiten::aufraeumen();
    return 0;
}
