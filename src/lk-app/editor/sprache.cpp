#include "lk-app/editor/sprache.h"

#include <algorithm>

#include "lk-vfs/lib.h"

namespace editor::sprache {

std::optional<std::string> einzug_gefunden(std::string_view text) {
    std::size_t kleinste = 0;
    std::size_t a = 0;
    for (std::size_t n = 0; n < 2000 && a <= text.size(); ++n) {
        std::size_t b = text.find('\n', a);
        const bool letzte = b == std::string_view::npos;
        if (letzte) b = text.size();
        std::string_view z = text.substr(a, b - a);
        if (z.ends_with('\r')) z.remove_suffix(1);
        a = b + 1;
        if (!lk_vfs::ohne_leerraum(z).empty()) {
            if (z.front() == '\t') return std::string("\t");
            std::size_t k = 0;
            while (k < z.size() && z[k] == ' ') ++k;
            if (k >= 2 && (kleinste == 0 || k < kleinste)) kleinste = k;
            if (kleinste == 2) return std::string(2, ' ');
        }
        if (letzte) break;
    }
    if (kleinste == 0) return std::nullopt;
    return std::string(std::min<std::size_t>(kleinste, 8), ' ');
}

std::string einzug_erkennen(std::string_view text) { return einzug_gefunden(text).value_or(std::string(2, ' ')); }

}  // namespace editor::sprache
