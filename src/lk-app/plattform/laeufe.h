#pragma once
// Which file managers of this user run now. Each running one holds an exclusive lock (flock) on its own file
// "lauf-{pid}.sperre" in the private folder; the kernel releases it however the process ends, so a file whose
// lock can be taken belongs to a run that is over (and goes). Shared folders of the private folder (the copies
// of server files, say) are cleared only while no other run uses them.
#include <sys/types.h>

#include <expected>
#include <filesystem>

#include "lk-vfs/lib.h"

namespace laeufe {

// Marks this process as a running file manager until it ends. Once; later calls do nothing.
std::expected<void, lk_vfs::IoFehler> anmelden();

// Whether the file manager with this process id runs now (this process: whether it signed in). The file of
// a run that is over is removed on the way.
bool laeuft(pid_t pid);

// Whether a file manager other than this process runs now.
bool andere_laufen();

namespace naht {
// The folder of the lock files (empty: the private folder). Tests only.
void ordner_setzen(std::filesystem::path ordner);
}  // namespace naht

}  // namespace laeufe
