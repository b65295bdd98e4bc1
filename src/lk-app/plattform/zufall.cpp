#include "lk-app/plattform/zufall.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <sys/random.h>
#include <unistd.h>

namespace zufall {

std::string kennung(std::size_t laenge) {
    static constexpr char ZEICHEN[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string bytes(laenge, '\0');
    std::size_t gelesen = 0;
    while (gelesen < laenge) {
        ssize_t n = ::getrandom(bytes.data() + gelesen, laenge - gelesen, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        gelesen += static_cast<std::size_t>(n);
    }
    if (gelesen < laenge) {
        // No kernel randomness (very old kernel or seccomp): a counter mixed with time and pid still keeps
        // names distinct within this machine; callers open with O_EXCL anyway.
        static std::atomic<std::uint64_t> zaehler{0};
        std::uint64_t x = zaehler.fetch_add(1) * 0x9E3779B97F4A7C15ull ^
                          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                          (static_cast<std::uint64_t>(::getpid()) << 32);
        for (std::size_t i = gelesen; i < laenge; ++i) {
            x ^= x >> 33;
            x *= 0xff51afd7ed558ccdull;
            x ^= x >> 29;
            bytes[i] = static_cast<char>(x);
        }
    }
    std::string aus(laenge, '0');
    for (std::size_t i = 0; i < laenge; ++i) aus[i] = ZEICHEN[static_cast<unsigned char>(bytes[i]) % 36];
    return aus;
}

}  // namespace zufall
