// A stand-in for the program in the update tests, run from an install folder as bin/larkspan. Every start
// appends "gestartet <version>" (from the folder's VERSION) to the report file $LK_PROBE_BERICHT. With the
// arguments KEY VERSION ZIP-ADDRESS CHECKSUM-ADDRESS [kopie-scheitert] it then installs that release from its
// own folder, as the program does, and on success prepares the restart and ends; the report gets
// "installiert <folder>" or "nicht installiert: <text>". "kopie-scheitert" makes the copy into place fail
// halfway (a full disk), so that the roll-back runs.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/update.h"

namespace fs = std::filesystem;

namespace {

void berichten(const std::string& zeile) {
    const char* pfad = std::getenv("LK_PROBE_BERICHT");
    if (!pfad) return;
    std::ofstream(pfad, std::ios::app) << zeile << '\n';
}

std::string eigene_version() {
    auto ordner = update::eigenes_paket();
    if (!ordner) return "? (" + ordner.error() + ")";
    auto text = konfig::lesen(*ordner / "VERSION");
    if (!text) return "?";
    const auto p = text->find("version:");
    if (p == std::string::npos) return "?";
    std::string v = text->substr(p + 8);
    while (!v.empty() && (v.front() == ' ')) v.erase(0, 1);
    if (const auto e = v.find('\n'); e != std::string::npos) v.resize(e);
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    berichten("gestartet " + eigene_version());
    if (argc < 5) return 0;
    update::naht::endpunkte_setzen(update::Endpunkte{"", "", "", argv[1]});
    if (argc > 5 && std::string(argv[5]) == "kopie-scheitert")
        update::naht::kopieren_setzen([](const fs::path& von, const fs::path& nach) -> std::expected<void, std::string> {
            fs::create_directories(nach / "bin");
            fs::copy_file(von / "VERSION", nach / "VERSION");
            return std::unexpected(std::string("No space left on device (os error 28)"));
        });
    std::optional<update::UpdateMeldung> ergebnis;
    update::UPDATE_LAEUFT.store(true);
    update::installieren_faden(update::Version{argv[2], "", argv[3], argv[4]},
                               [&](update::UpdateMeldung m) { ergebnis = std::move(m); });
    if (!ergebnis) return 2;
    if (const auto* n = std::get_if<update::UpdateMeldung::NichtInstalliert>(&ergebnis->art)) {
        berichten("nicht installiert: " + n->text);
        return 1;
    }
    const auto* i = std::get_if<update::UpdateMeldung::Installiert>(&ergebnis->art);
    if (!i) return 2;
    if (auto r = update::neu_starten_nach_ende(i->programm); !r) {
        berichten("kein Neustart: " + r.error());
        return 3;
    }
    berichten("installiert " + i->programm.string());
    return 0;
}
