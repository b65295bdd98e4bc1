#include "lk-vfs/lesen.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace lk_vfs {

std::expected<std::string, int> lesen_bis(int fd, std::size_t hoechstens, std::size_t erwartet) {
    std::string daten;
    daten.resize(std::min(hoechstens, erwartet));
    std::size_t gelesen = 0;
    while (gelesen < hoechstens) {
        if (gelesen == daten.size())
            daten.resize(std::min(hoechstens, std::max<std::size_t>(daten.size() * 2, 65'536)));
        const ssize_t n = ::read(fd, daten.data() + gelesen, daten.size() - gelesen);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(errno);
        if (n == 0) break;
        gelesen += static_cast<std::size_t>(n);
    }
    daten.resize(gelesen);
    return daten;
}

std::expected<std::string, int> alles_lesen(int fd, std::size_t grenze) {
    // A regular file's size is known: its bytes go into one buffer of that size (plus the byte that finds
    // the end), not into one doubled again and again.
    struct stat st{};
    const std::size_t erwartet =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 0;
    // One byte past the limit tells a text of exactly `grenze` bytes from a longer one.
    auto text = lesen_bis(fd, grenze == std::numeric_limits<std::size_t>::max() ? grenze : grenze + 1,
                          std::min(erwartet, grenze));
    if (text && text->size() > grenze) return std::unexpected(EFBIG);
    return text;
}

}  // namespace lk_vfs
