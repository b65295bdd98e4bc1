#pragma once

#include <cstddef>
#include <expected>
#include <limits>
#include <string>

namespace lk_vfs {

// Reads an open descriptor to its end or to `hoechstens` bytes, whichever comes first, retrying interrupted
// reads; the bytes go straight into the result, whose first size is `erwartet` (a file's size plus one, where
// it is known) and which grows as needed. Fails with the errno of the read. The descriptor stays open.
std::expected<std::string, int> lesen_bis(int fd, std::size_t hoechstens, std::size_t erwartet = 0);

// Reads an open descriptor to its end, retrying interrupted reads. Fails with the errno of the read,
// or with EFBIG as soon as more than `grenze` bytes arrived. The descriptor stays open.
std::expected<std::string, int> alles_lesen(int fd, std::size_t grenze = std::numeric_limits<std::size_t>::max());

}  // namespace lk_vfs
