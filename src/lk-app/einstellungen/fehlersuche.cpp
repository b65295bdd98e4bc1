#include "lk-app/einstellungen/fehlersuche.h"

#include <charconv>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "lk-app/einstellungen/konfig.h"

namespace fehlersuche {

namespace {

std::mutex UHR_SPERRE;
std::function<std::chrono::system_clock::time_point()> UHR;

std::uint64_t jetzt() {
    std::chrono::system_clock::time_point t;
    {
        std::lock_guard l(UHR_SPERRE);
        t = UHR ? UHR() : std::chrono::system_clock::now();
    }
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::optional<std::uint64_t> gelesen(const std::filesystem::path& p) {
    std::ifstream ein(p, std::ios::binary);
    if (!ein) return std::nullopt;
    std::stringstream s;
    s << ein.rdbuf();
    std::string text = s.str();
    std::string_view t = text;
    auto leer = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!t.empty() && leer(t.front())) t.remove_prefix(1);
    while (!t.empty() && leer(t.back())) t.remove_suffix(1);
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    for (char c : t)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t n = 0;
    auto [ende, fehler] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (fehler != std::errc() || ende != t.data() + t.size()) return std::nullopt;
    return n;
}

void entfernen(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
}

}  // namespace

std::filesystem::path seit_pfad() { return konfig::ordner() / "fehlersuche.seit"; }

Fehlersuchestand ablauf(bool an, std::string_view bis, bool beim_start) {
    using A = Fehlersuchestand::Art;
    const auto pfad = seit_pfad();
    if (!an) {
        entfernen(pfad);
        return {A::Aus};
    }
    constexpr std::uint64_t TAG = 86'400;
    if (auto seit = gelesen(pfad)) {
        if (bis == "24h") {
            const std::uint64_t n = jetzt();
            const std::uint64_t vorbei = n > *seit ? n - *seit : 0;
            if (vorbei < TAG) return {A::Rest, TAG - vorbei};
            entfernen(pfad);
            return {A::Abgelaufen};
        }
        if (bis == "neustart" && beim_start) {
            entfernen(pfad);
            return {A::Abgelaufen};
        }
        return {A::Offen};
    }
    // A small state file written directly; a failure only means that the period starts again next time.
    {
        std::error_code ec;
        std::filesystem::create_directories(pfad.parent_path(), ec);
        std::ofstream aus(pfad, std::ios::binary | std::ios::trunc);
        aus << jetzt() << '\n';
    }
    if (bis == "24h") return {A::Rest, TAG};
    return {A::Offen};
}

std::string hinweis(const Fehlersuchestand& s) {
    if (s.art != Fehlersuchestand::Art::Rest) return "Fehlersuche an";
    if (s.rest_sekunden < 3600) return fmt::format("Fehlersuche an · noch {} min", std::max<std::uint64_t>((s.rest_sekunden + 59) / 60, 1));
    return fmt::format("Fehlersuche an · noch {} h", (s.rest_sekunden + 3599) / 3600);
}

namespace naht {
void uhr_setzen(std::function<std::chrono::system_clock::time_point()> uhr) {
    std::lock_guard l(UHR_SPERRE);
    UHR = std::move(uhr);
}
}  // namespace naht

}  // namespace fehlersuche
