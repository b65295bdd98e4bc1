#pragma once
// The program's log: one file of time-stamped lines that any thread may append to.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace protokoll {

// 0 normal, 1 ausfuehrlich, 2 fehlersuche; read without a lock.
extern std::atomic<std::uint8_t> STUFE;

// Whether the log takes the details of each step (level "ausfuehrlich" or above).
inline bool ausfuehrlich() { return STUFE.load() >= 1; }

struct Begrenzung {
    enum class Art : std::uint8_t { Groesse, Tage };
    Art art = Art::Groesse;
    std::uint64_t wert = 2'097'152;  // bytes, or days
    bool operator==(const Begrenzung&) const = default;
};

void schreiben(std::string_view nachricht);
void ausfuehrlich(std::string_view nachricht);
void einstellen(Begrenzung begrenzung);
// The limit in force.
Begrenzung begrenzung();
std::filesystem::path pfad();
void start(std::string_view version);

}  // namespace protokoll
