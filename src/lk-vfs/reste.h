#pragma once
// Hidden temporary files that killed writers left behind. Data are written under a hidden name beside their
// target and take the target's name only when complete: a job's files as ".{name}.lk-{pid}-{n}.tmp", a saved
// file as ".{name}.{pid}.{random}.lk-tmp" (older: ".{name}.{pid}.lk-tmp"). A writer that is killed leaves such a
// file; whoever writes into that folder next removes it once its writer is gone.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace lk_vfs {

// The process id in the name of one of our hidden temporary files; none for every other name.
std::optional<pid_t> temp_prozess(std::string_view name);
// Whether a process of that id runs on this machine (this process counts, one of another user too).
bool prozess_laeuft(pid_t pid);
// Removes from a folder our hidden temporary files whose writer no longer runs. A process id only means
// something on this machine and in this process namespace, while the folder may be shared (a network home, a
// sandboxed copy of the program): a file counts as left over only when its writer does not run here, it is a
// regular file of this user and it has not been written to for a while, so a write in flight elsewhere is
// never taken away. Errors are ignored; the number of files removed.
std::size_t reste_wegraeumen(const std::string& ordner);
// The same in the folder open at `ordner_fd` (which stays open).
std::size_t reste_wegraeumen_in(int ordner_fd);

}  // namespace lk_vfs
