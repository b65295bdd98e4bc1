#pragma once
// The signal state a started program gets. This program ignores SIGPIPE and SIGXFSZ and some of its threads
// block signals; a child would inherit both through exec. Every program it starts gets every signal at its
// default action and none blocked, as from a shell: `sh -c '… | head'` ends quietly when head is done, a
// desktop program dies at a size limit like anywhere else, ssh hears its signals.
#include <spawn.h>

namespace kindprozess {

// Attributes for posix_spawn that give the child that state; `flags` adds others (POSIX_SPAWN_SETSID,
// POSIX_SPAWN_SETPGROUP, …), further settings go through `zeiger()`.
class Attribute {
public:
    explicit Attribute(short flags = 0);
    ~Attribute();
    Attribute(const Attribute&) = delete;
    Attribute& operator=(const Attribute&) = delete;
    posix_spawnattr_t* zeiger() { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

// The same in a forked child before exec, and as a QProcess's child process modifier. Async-signal-safe.
void im_kind_zuruecksetzen() noexcept;

}  // namespace kindprozess
