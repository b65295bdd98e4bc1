// One server job as a whole process, for side-by-side timings with OpenSSH's sftp over the same sshd
// (bench/serverauftraege.sh sets it up with bench_sftp_uebertragung --aufsetzen):
//   bench_serverauftraege holen DIR SERVERPFAD LOKALER_ORDNER
//   bench_serverauftraege bringen DIR LOKALER_PFAD SERVERORDNER
//   bench_serverauftraege durchreichen DIR SERVERPFAD SERVERORDNER   (two connections to the sshd)
// DIR holds the ssh_config of the throw-away sshd. Conflicts and errors are answered "skip" and counted; the
// exit code is the number of problems (at most 100).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "lk-ops/auftraege/lib.h"
#include "lk-vfs/sftp.h"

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
};

std::shared_ptr<lk_vfs::sftp::Sitzung> verbinden(const std::string& dir) {
    const std::string config = dir + "/ssh_config";
    ::setenv("LK_SSH_CONFIG", config.c_str(), 1);
    std::ifstream cfg(config);
    std::string wort;
    std::uint16_t port = 22;
    while (cfg >> wort)
        if (wort == "Port") cfg >> port;
    auto s = lk_vfs::sftp::Sitzung::oeffnen({"bench", "", std::nullopt, port, lk_vfs::sftp::Anmeldung::Agent});
    if (!s) {
        std::fprintf(stderr, "%s\n", s.error().meldung.c_str());
        std::exit(102);
    }
    return *s;
}

// The server entry of a path as a listing of its folder gives it.
lk_ops::ServerEintrag eintrag(lk_vfs::sftp::Sitzung& s, const std::string& pfad) {
    const auto ordner = lk_ops::elternordner(pfad).value_or("/");
    const auto name = lk_ops::letzter_name(pfad).value_or("");
    if (auto liste = s.auflisten(ordner))
        for (auto& e : *liste)
            if (e.name == name) return {pfad, e};
    std::fprintf(stderr, "%s: nicht gefunden\n", pfad.c_str());
    std::exit(103);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("bench_serverauftraege holen|bringen|durchreichen DIR QUELLE ZIEL\n", stderr);
        return 2;
    }
    const std::string art = argv[1], dir = argv[2], quelle = argv[3], ziel = argv[4];
    lk_ops::Auftrag a;
    if (art == "holen") {
        auto s = verbinden(dir);
        a.art = lk_ops::herunterladen::Herunterladen{{eintrag(*s, quelle)}, ziel, "/sftp:bench", s, false};
    } else if (art == "bringen") {
        a.art = lk_ops::server::Hochladen{{quelle}, ziel, "/sftp:bench", dir + "/ablage", verbinden(dir), false};
    } else if (art == "durchreichen") {
        auto q = verbinden(dir);
        auto z = verbinden(dir);
        lk_ops::Auftrag::ServerZuServer s2s;
        s2s.quell_praefix = "/sftp:bench";
        s2s.eintraege = {eintrag(*q, quelle)};
        s2s.ziel_praefix = "/sftp:bench2";
        s2s.ziel = ziel;
        s2s.ablage = dir + "/ablage";
        s2s.quell_sitzung = q;
        s2s.ziel_sitzung = z;
        a.art = std::move(s2s);
    } else {
        return 2;
    }
    Still s;
    const auto e = lk_ops::ausfuehren(a, s, lk_ops::Abbruch::neu());
    return static_cast<int>(std::min<std::uint64_t>(e.probleme, 100)) + (e.abgebrochen ? 101 : 0);
}
