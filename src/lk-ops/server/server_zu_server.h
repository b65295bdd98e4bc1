#pragma once
// Server-to-server transfer: each file streams from the source session to the target session through this
// computer, without a copy on its disk: a thread reads the source into a bounded channel while the job's worker
// writes the target.
#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "lk-vfs/lib.h"
#include "lk-vfs/sftp.h"

namespace lk_ops::server_zu_server {

// How many chunks (each what the SFTP layer delivered in one piece, at most 32 KiB) wait between the sides.
inline constexpr std::size_t KANAL = 32;

// The source entry's (access, modification) time in whole seconds for the target server.
std::optional<std::pair<std::uint32_t, std::uint32_t>> zeiten(const lk_vfs::Eintrag& eintrag);

// One pass of one file: the source from `ab` on to the temporary path on the target (created new at 0, else
// continued at `ab`). The bytes passed through, or the error of the side that failed.
std::expected<std::uint64_t, lk_vfs::IoFehler> durchreichen(lk_vfs::sftp::Sitzung& quelle, std::string_view quell_pfad,
                                                            std::uint64_t ab, lk_vfs::sftp::Sitzung& ziel,
                                                            std::string_view temp, const std::atomic<bool>* abbruch,
                                                            const lk_vfs::sftp::Fortschritt& fortschritt);

}  // namespace lk_ops::server_zu_server
