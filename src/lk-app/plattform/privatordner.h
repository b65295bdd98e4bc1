#pragma once
// The user's private folder for sockets, copies of server files and archive entries and other temporary
// files: $XDG_RUNTIME_DIR/larkspan, else a 0700 folder in the temporary folder. Never a fixed name in /tmp.
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "lk-vfs/lib.h"

namespace privatordner {

// The folder (created with mode 0700 and checked to be ours on first use).
std::expected<std::filesystem::path, lk_vfs::IoFehler> pfad();

// The rule behind pfad(), for given base folders: `laufzeit`/larkspan when the runtime folder is given
// and absolute, else `temp`/larkspan-<uid>; a candidate is used only when it is a real folder (no link),
// owned by us, with mode 0700. When neither qualifies, a fresh folder is made with mkdtemp in `temp`.
std::expected<std::filesystem::path, lk_vfs::IoFehler> finden(const std::optional<std::filesystem::path>& laufzeit,
                                                              const std::filesystem::path& temp);

// A new file in the private folder, named `praefix`, a random part and `endung`; opened for reading and
// writing with O_EXCL | O_NOFOLLOW and mode 0600. The caller owns the descriptor.
struct TempDatei {
    int fd = -1;
    std::filesystem::path pfad;
};
std::expected<TempDatei, lk_vfs::IoFehler> temp_datei(std::string_view praefix, std::string_view endung = {});

}  // namespace privatordner
