#pragma once
// The user's private folder for sockets, copies of server files and archive entries and other temporary
// files: $XDG_RUNTIME_DIR/larkspan, else a 0700 folder in the temporary folder. Never a fixed name in /tmp.
#include <expected>
#include <filesystem>

#include "lk-vfs/lib.h"

namespace privatordner {

// The folder (created with mode 0700 and checked to be ours on first use).
std::expected<std::filesystem::path, lk_vfs::IoFehler> pfad();

}  // namespace privatordner
