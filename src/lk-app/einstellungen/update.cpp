#include "lk-app/einstellungen/update.h"

#include <charconv>

namespace update {

std::optional<std::vector<std::uint64_t>> zerlegen(std::string_view t) {
    auto leer = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!t.empty() && leer(t.front())) t.remove_prefix(1);
    while (!t.empty() && leer(t.back())) t.remove_suffix(1);
    while (t.starts_with('v')) t.remove_prefix(1);
    if (auto p = t.find_first_of("-+"); p != std::string_view::npos) t = t.substr(0, p);
    if (t.empty()) return std::nullopt;
    std::vector<std::uint64_t> zahlen;
    for (;;) {
        const auto p = t.find('.');
        const std::string_view stueck = t.substr(0, p);
        if (stueck.empty()) return std::nullopt;
        for (char c : stueck)
            if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t n = 0;
        auto [ende, fehler] = std::from_chars(stueck.data(), stueck.data() + stueck.size(), n);
        if (fehler != std::errc() || ende != stueck.data() + stueck.size()) return std::nullopt;
        zahlen.push_back(n);
        if (p == std::string_view::npos) break;
        t.remove_prefix(p + 1);
    }
    return zahlen;
}

bool neuer(std::string_view a, std::string_view b) {
    const auto x = zerlegen(a), y = zerlegen(b);
    if (!x || !y) return false;
    return *x > *y;  // lexicographic: the first difference decides, a longer list with the same start is newer
}

}  // namespace update
