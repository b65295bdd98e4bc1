// The path helpers of the chooser that need no window: the short and long forms of a path.
#include "lk-app/orte/pfadwahl.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "lk-app/orte/pfadwahl_intern.h"
#include "lk-vfs/lib.h"

namespace fs = std::filesystem;

namespace pfadwahl {

std::optional<std::string> intern::heim() {
    const char* h = std::getenv("HOME");
    // An empty HOME fails the test for '/' too and counts as missing.
    if (!h || h[0] != '/') return std::nullopt;
    return std::string(h);
}

namespace {

using intern::heim;

// Component-wise: "/home/anna2" does not lie in "/home/anna".
std::optional<std::string> rest_in(std::string_view pfad, std::string_view wurzel) {
    // The result tells three cases apart: "/home/anna/a/b" in "/home/anna/" gives "a/b", the root
    // itself gives an empty string, and a path outside gives nothing.
    std::string w(wurzel);
    while (w.size() > 1 && w.ends_with('/')) w.pop_back();
    if (pfad == w) return std::string();
    // The root "/" already ends in its slash; a second one would match no ordinary path.
    const std::string mit = w == "/" ? w : w + "/";
    if (!pfad.starts_with(mit)) return std::nullopt;
    return std::string(pfad.substr(mit.size()));
}

// Programs are the desktop entries of the XDG applications folders.
std::vector<std::string> programm_wurzeln() {
    std::vector<std::string> w{"/usr/share/applications", "/usr/local/share/applications"};
    if (auto h = heim()) w.push_back(*h + "/.local/share/applications");
    return w;
}

}  // namespace

std::string lang(std::string_view text) {
    const auto h = heim();
    if (!h) return std::string(text);
    if (text == "~") return *h;
    if (text.starts_with("~/")) {
        std::string basis = *h;
        while (basis.ends_with('/')) basis.pop_back();
        // The slash after "~" is kept, so those at the end of HOME must go first. With HOME "/"
        // the base becomes empty and "~/x" gives "/x".
        return basis + std::string(text.substr(1));
    }
    return std::string(text);
}

std::string eintrag(int art, std::string_view pfad) {
    const auto h = heim();
    if (art == Programm) {
        for (const auto& wurzel : programm_wurzeln()) {
            if (!rest_in(pfad, wurzel)) continue;
            const std::string stamm = fs::path(std::string(pfad)).stem().string();
            // "/usr/share/applications/editor.desktop" becomes "editor". A name that repairing
            // would alter could not be found again, so it falls through to the path forms below.
            if (!stamm.empty() && lk_vfs::utf8_reparieren(stamm) == stamm) return stamm;
            break;
        }
    }
    if (h)
        if (auto rest = rest_in(pfad, *h)) return rest->empty() ? "~" : "~/" + *rest;
    return lk_vfs::utf8_reparieren(pfad);
}

}  // namespace pfadwahl
