#pragma once
// Where the per-user configuration and cache files live, and the atomic replace through which every
// configuration and state file is written.
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lk-vfs/lib.h"

namespace konfig {

// $XDG_CONFIG_HOME/larkspan (default ~/.config/larkspan). Neither creates the folder.
std::filesystem::path ordner();
// $XDG_CACHE_HOME/larkspan (default ~/.cache/larkspan).
std::filesystem::path cache_ordner();
// $XDG_STATE_HOME/larkspan (default ~/.local/state/larkspan): the log and crash files.
std::filesystem::path zustands_ordner();

// The whole content of a file; a failure carries the system's error text ("… (os error N)").
std::expected<std::string, lk_vfs::IoFehler> lesen(const std::filesystem::path& pfad);

// Replaces the target atomically: a unique hidden temporary file beside the target's canonical path,
// synced, given the old file's mode, renamed into place; the folder is synced after the rename.
// On any failure nothing but this call's own temporary file is touched, and that is removed. After a
// successful replace, temporary files that killed writers left in the folder (their process no longer runs
// and they are older than ten minutes) are removed.
std::expected<void, lk_vfs::IoFehler> ersetzen(const std::filesystem::path& ziel, std::string_view daten);
// The same for content given as pieces in their order (a long text's as its store holds them), written one after
// the other, never put together.
std::expected<void, lk_vfs::IoFehler> ersetzen_stueckweise(const std::filesystem::path& ziel,
                                                           std::span<const std::string_view> teile);

// Creates a new file with the whole text, or fails with AlreadyExists and leaves whatever stands under that
// name alone: the text is written to a temporary file first and linked in exclusively, so no one ever sees
// a partial file under the name. `modus`: the permission bits (else those of a new file, 0666 less umask).
std::expected<void, lk_vfs::IoFehler> anlegen(const std::filesystem::path& ziel, std::string_view daten,
                                              std::optional<unsigned> modus = std::nullopt);

// Takes over each older TOML file (einstellungen, favoriten, zustand) whose YAML successor does not exist:
// read, converted and written as the YAML file, the TOML file left untouched. Gives one message per
// failure, in that order; a missing TOML file is no failure.
std::vector<std::string> alte_uebernehmen();

}  // namespace konfig
