#pragma once
// The growth of the peak memory while a piece of work runs, measured in a child process: the peak of the test
// process itself has been raised by whatever ran before.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>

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

// MB by which the peak of a child forked here rises while it runs `f`, and MB of pages it faulted in meanwhile
// (a page given back to the system and touched again counts twice there, once in the peak); nothing when `f`
// fails (returns false) or the child does not end normally. `f` must not need other threads.
inline std::optional<std::pair<double, double>> spitze_und_seiten_mb(const std::function<bool()>& f) {
    int rohr[2];
    if (::pipe(rohr) != 0) return std::nullopt;
    const pid_t kind = ::fork();
    if (kind < 0) {
        ::close(rohr[0]);
        ::close(rohr[1]);
        return std::nullopt;
    }
    if (kind == 0) {
        ::close(rohr[0]);
        auto mb = [](const char* feld) {
            std::ifstream s("/proc/self/status");
            std::string z;
            while (std::getline(s, z))
                if (z.rfind(feld, 0) == 0) return std::stod(z.substr(z.find(':') + 1)) / 1024;
            return -1.0;
        };
        auto fehler = [] {
            rusage r{};
            ::getrusage(RUSAGE_SELF, &r);
            return static_cast<double>(r.ru_minflt + r.ru_majflt);
        };
        const double vorher = mb("VmRSS:");
        const double f0 = fehler();
        const bool gut = f();
        const double werte[2] = {mb("VmHWM:") - vorher, (fehler() - f0) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20)};
        const bool geschrieben = ::write(rohr[1], werte, sizeof werte) == static_cast<ssize_t>(sizeof werte);
        ::_exit(gut && geschrieben ? 0 : 1);
    }
    ::close(rohr[1]);
    double werte[2] = {0, 0};
    const bool gelesen = ::read(rohr[0], werte, sizeof werte) == static_cast<ssize_t>(sizeof werte);
    ::close(rohr[0]);
    int status = 0;
    if (::waitpid(kind, &status, 0) != kind || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !gelesen)
        return std::nullopt;
    return std::pair{werte[0], werte[1]};
}

}  // namespace lktest
