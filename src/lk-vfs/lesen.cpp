#include "lk-vfs/lesen.h"

#include <cerrno>
#include <unistd.h>

namespace lk_vfs {

std::expected<std::string, int> alles_lesen(int fd, std::size_t grenze) {
    std::string text;
    char puffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, puffer, sizeof puffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(errno);
        if (n == 0) return text;
        text.append(puffer, static_cast<std::size_t>(n));
        if (text.size() > grenze) return std::unexpected(EFBIG);
    }
}

}  // namespace lk_vfs
