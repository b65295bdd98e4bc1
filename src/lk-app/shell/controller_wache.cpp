// Live applying: a change of einstellungen.yaml, saved by any editor in any way (written in place, renamed
// over it, through a symbolic link), applies the settings once, 0.3 s after the last event.
#include <filesystem>

#include "lk-app/einstellungen/konfig.h"
#include "lk-app/shell/controller.h"

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds RUHE{300};
constexpr std::string_view DATEI = "einstellungen.yaml";

}  // namespace

void LKController::einstellungen_beobachten(OrdnerWache wache) {
    wache_ = std::move(wache);
    wachen_.clear();
    beobachtet_.clear();
    if (!wache_) return;
    const fs::path pfad = konfig::ordner() / DATEI;
    // The folder of the name, and the folder of the file it leads to when it is a link elsewhere.
    std::vector<std::pair<std::string, std::string>> ziele{{konfig::ordner().string(), std::string(DATEI)}};
    std::error_code ec;
    const fs::path echt = fs::canonical(pfad, ec);
    if (!ec && echt != pfad) ziele.emplace_back(echt.parent_path().string(), echt.filename().string());
    for (const auto& [ordner, name] : ziele) {
        beobachtet_.push_back(ordner + "/" + name);
        auto w = wache_(ordner, [this, name](const std::vector<std::string>& namen) {
            bool betroffen = namen.empty();  // the folder itself changed or events were lost
            for (const auto& n : namen) betroffen = betroffen || n == name;
            if (betroffen) einstellungen_geaendert();
        });
        if (w) wachen_.push_back(std::move(w));
    }
}

void LKController::einstellungen_geaendert() {
    const std::uint64_t nummer = ++wache_nummer_;
    zeitgeber_->einmal(RUHE, [this, nummer] {
        if (nummer != wache_nummer_) return;
        einstellungen_anwenden();
        // A link may point elsewhere now: the watches follow it.
        std::vector<std::string> vorher = beobachtet_;
        std::error_code ec;
        const fs::path pfad = konfig::ordner() / DATEI;
        const fs::path echt = fs::canonical(pfad, ec);
        const bool anders = !ec && echt != pfad ? (vorher.size() < 2 || vorher[1] != echt.string())
                                                : vorher.size() > 1;
        if (anders && wache_) einstellungen_beobachten(wache_);
    });
}
