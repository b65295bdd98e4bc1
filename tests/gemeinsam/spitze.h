#pragma once
// The growth of the peak memory while a piece of work runs, measured in a child process (the peak of the test
// process itself has been raised by whatever ran before), or in the test process from a peak set back.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace lktest {

// MB by which the peak (VmHWM) of a child forked here rises above its size while it runs `f`, at most 250;
// nothing when `f` fails (returns false) or the child does not end normally. `f` must not need other threads.
inline std::optional<int> spitze_mb(const std::function<bool()>& f) {
    auto mb = [](const char* feld) {
        std::ifstream s("/proc/self/status");
        std::string z;
        while (std::getline(s, z))
            if (z.rfind(feld, 0) == 0) return std::stod(z.substr(z.find(':') + 1)) / 1024;
        return -1.0;
    };
    const pid_t kind = ::fork();
    if (kind < 0) return std::nullopt;
    if (kind == 0) {
        const double vorher = mb("VmRSS:");
        const bool gut = f();
        const double mehr = std::ceil(mb("VmHWM:") - vorher);
        ::_exit(!gut ? 255 : mehr < 0 ? 0 : mehr > 250 ? 250 : static_cast<int>(mehr));
    }
    int status = 0;
    if (::waitpid(kind, &status, 0) != kind || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return std::nullopt;
    return WEXITSTATUS(status);
}

// The growth of this process's peak memory from the moment it is made: the kernel lets the peak (VmHWM) be set
// back to what the process holds now, so that what ran before does not count. For work that needs the process's
// threads and its window (a child forked by `spitze_mb` has neither).
class Spitze {
public:
    Spitze() : da_(zuruecksetzen()) { vorher_ = mb("VmHWM:"); }
    // Whether the peak could be set back (else `mehr_mb` says nothing).
    bool da() const { return da_; }
    // MB by which the peak rose above what the process held when this was made.
    std::optional<double> mehr_mb() const {
        if (!da_) return std::nullopt;
        return mb("VmHWM:") - vorher_;
    }

private:
    static bool zuruecksetzen() {
        std::ofstream f("/proc/self/clear_refs");
        f << "5";
        f.flush();
        return static_cast<bool>(f);
    }
    static double mb(const char* feld) {
        std::ifstream s("/proc/self/status");
        std::string z;
        while (std::getline(s, z))
            if (z.rfind(feld, 0) == 0) return std::stod(z.substr(z.find(':') + 1)) / 1024;
        return -1.0;
    }
    bool da_;
    double vorher_ = 0;
};

}  // namespace lktest
