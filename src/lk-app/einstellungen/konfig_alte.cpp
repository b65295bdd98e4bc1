// The takeover of the older TOML files: each is converted once into its YAML successor and left as it is.
#include <sys/stat.h>

#include <fmt/format.h>

#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/zustand.h"
#include "lk-app/orte/favoriten.h"

namespace konfig {

namespace {

struct Wandler {
    std::string_view name;  // without extension
    std::expected<std::string, std::string> (*umwandeln)(std::string_view);
};

constexpr Wandler WANDLER[] = {
    {"einstellungen", einstellungen::aus_toml},
    {"favoriten", favoriten::aus_toml},
    {"zustand", zustand::aus_toml},
};

}  // namespace

std::vector<std::string> alte_uebernehmen() {
    std::vector<std::string> meldungen;
    const std::filesystem::path o = ordner();
    for (const Wandler& w : WANDLER) {
        const auto yaml = o / (std::string(w.name) + ".yaml");
        const auto toml = o / (std::string(w.name) + ".toml");
        // Anything under the YAML name, a dangling link included, is the newer file; a failed query
        // counts as nothing there.
        struct stat st{};
        if (::lstat(yaml.c_str(), &st) == 0) continue;
        auto text = lesen(toml);
        if (!text) {
            if (text.error().art != lk_vfs::IoArt::NotFound)
                meldungen.push_back(fmt::format("{}: {}", toml.string(), text.error().anzeige()));
            continue;
        }
        if (!lk_vfs::utf8_gueltig(*text)) {
            meldungen.push_back(fmt::format("{}: stream did not contain valid UTF-8", toml.string()));
            continue;
        }
        auto neu = w.umwandeln(*text);
        if (!neu) {
            meldungen.push_back(fmt::format("{}: {}", toml.string(), neu.error()));
            continue;
        }
        // Linked in exclusively: a file that appeared under the name meanwhile is never replaced.
        if (auto r = anlegen(yaml, *neu); !r)
            meldungen.push_back(fmt::format("{}: {}", yaml.string(), r.error().anzeige()));
    }
    return meldungen;
}

}  // namespace konfig
