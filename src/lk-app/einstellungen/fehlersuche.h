#pragma once
// The period of debug logging: the level `fehlersuche` ends by itself after 24 hours, at the next start or
// never; the small file fehlersuche.seit in the configuration folder remembers when the period began.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace fehlersuche {

struct Fehlersuchestand {
    enum class Art : std::uint8_t { Rest, Offen, Abgelaufen, Aus };
    Art art = Art::Aus;
    std::uint64_t rest_sekunden = 0;  // Rest only
    bool operator==(const Fehlersuchestand&) const = default;
};

std::filesystem::path seit_pfad();

// Keeps fehlersuche.seit and decides whether the period is over. `an`: the level is `fehlersuche`;
// `bis`: the setting `fehlersuche_bis`; `beim_start`: the check at start (else the repeating timer).
Fehlersuchestand ablauf(bool an, std::string_view bis, bool beim_start);

// The status text while debug logging is on (Rest or Offen).
std::string hinweis(const Fehlersuchestand& stand);

namespace naht {
// The clock of `ablauf`; an empty function restores the system clock.
void uhr_setzen(std::function<std::chrono::system_clock::time_point()> uhr);
}

}  // namespace fehlersuche
