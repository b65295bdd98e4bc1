#pragma once
// What the benchmark programs share: reading a file whole, the clock and the memory peak, the bench's own
// temporary folder, the main() of a bench under Google Benchmark, and the longest pause of the event loop.
// For benches that link the app (Qt Widgets).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace benchhilfe {

namespace fs = std::filesystem;
using uhr = std::chrono::steady_clock;

// The whole file as it lies on disk; empty when it cannot be read.
inline std::string lesen(const fs::path& pfad) {
    std::ifstream f(pfad, std::ios::binary | std::ios::ate);
    std::string s(static_cast<std::size_t>(std::max<std::streamoff>(f.tellg(), 0)), '\0');
    f.seekg(0);
    f.read(s.data(), static_cast<std::streamsize>(s.size()));
    s.resize(static_cast<std::size_t>(std::max<std::streamsize>(f.gcount(), 0)));
    return s;
}

inline double sekunden(uhr::time_point a, uhr::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The peak resident memory of the process so far, in MB.
inline double spitze_mb() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return static_cast<double>(r.ru_maxrss) / 1024.0;
}

// Processor time of the calling thread alone, in ms (a worker thread's is not in a key's way).
inline double faden_cpu_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The bench's own temporary folder, lk-bench-NAME-PID, made on first use; a program has one name.
inline const fs::path& ordner(std::string_view name) {
    static const fs::path o = [name] {
        fs::path p = fs::temp_directory_path() / ("lk-bench-" + std::string(name) + "-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return o;
}

struct Start {
    // On the screen there is (the web engine needs one: the scripts run such a bench under Xvfb) instead of
    // the offscreen platform.
    bool bildschirm = false;
    // Runs once the application is up; a status it gives ends the program at once (a mode of the bench's
    // own, with no benchmarks and no folder).
    std::function<std::optional<int>(int argc, char** argv)> vorab;
};

// The main() of a bench under Google Benchmark: the application, the benchmarks registered (or picked on the
// command line), then the bench's folder removed.
inline int benchmarks(int argc, char** argv, std::string_view name, const Start& start = {}) {
    if (!start.bildschirm) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (start.vorab)
        if (const auto status = start.vorab(argc, argv)) return *status;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(ordner(name), ec);
    return 0;
}

// A pause of the event loop over 50 ms, as LK_PAUSEN reports it.
struct Pause {
    double ms;
    double bei;           // when it ended, seconds since the measuring began
    double gerechnet_ms;  // the main thread's processor time in it: far less than the pause when the machine
                          // gave the time to others
    bool zum_schluss;     // the time from the timer's last turn to the end of the run
};

// The longest pause of the event loop: a timer stamps the time at each of its turns; the longest time between
// two stamps is how long a key would have waited at most. Beside it the most processor time the main thread
// spent between two stamps: the window's own work, which a busy machine stretches into a longer pause. With
// LK_PAUSEN set, every pause over 50 ms goes to `melden`.
class Pausenmesser {
public:
    explicit Pausenmesser(int takt_ms = 10, std::function<void(const Pause&)> melden = {}) {
        if (std::getenv("LK_PAUSEN")) melden_ = std::move(melden);
        takt_.setInterval(takt_ms);
        QObject::connect(&takt_, &QTimer::timeout, [this] { stempeln(false); });
    }

    void starten() {
        beginn_ = zuletzt_ = uhr::now();
        rechnete_ = faden_cpu_ms();
        takt_.start();
    }
    // Stops; the time since the last turn does not count.
    void anhalten() { takt_.stop(); }
    // Stops; the time since the last turn counts as a pause as well.
    void schliessen() {
        takt_.stop();
        stempeln(true);
    }

    double laengste_ms() const { return laengste_; }
    double meiste_gerechnet_ms() const { return meiste_gerechnet_; }
    // When the longest pause ended, seconds since the measuring began.
    double laengste_bei() const { return bei_; }

private:
    void stempeln(bool schluss) {
        const auto jetzt = uhr::now();
        const double pause = std::chrono::duration<double, std::milli>(jetzt - zuletzt_).count();
        if (pause > laengste_) laengste_ = pause, bei_ = sekunden(beginn_, jetzt);
        const double cpu = faden_cpu_ms();
        meiste_gerechnet_ = std::max(meiste_gerechnet_, cpu - rechnete_);
        if (melden_ && pause > 50) melden_({pause, sekunden(beginn_, jetzt), cpu - rechnete_, schluss});
        rechnete_ = cpu;
        zuletzt_ = jetzt;
    }

    QTimer takt_;
    std::function<void(const Pause&)> melden_;
    uhr::time_point beginn_, zuletzt_;
    double laengste_ = 0, bei_ = 0, rechnete_ = 0, meiste_gerechnet_ = 0;
};

struct Lauf {
    // Runs from the event loop once it runs; what it does at once counts.
    std::function<void()> los;
    // The loop runs on this long after `fertig` first held, so that what follows (a check, a late outline)
    // falls into the measuring as well.
    uhr::duration nachlauf{};
    // Gives up after this long in all.
    std::optional<uhr::duration> grenze;
    // With LK_PAUSEN set: every pause over 50 ms.
    std::function<void(const Pause&)> melden;
};

struct Ergebnis {
    double laengste_ms;
    double laengste_bei;  // seconds since the start of the run
    uhr::time_point fertig_um;  // when `fertig` first held (or the run gave up)
    double meiste_gerechnet_ms = 0;  // the most processor time of the main thread between two turns of the timer
};

// Runs the event loop until `fertig` holds, under a 10 ms Pausenmesser. The loop waits for the next event
// (the timer brings one at least every 10 ms): with a time limit processEvents would not wait but poll, and
// the polling main thread took a processor from the program's own threads.
inline Ergebnis laufen_bis(const std::function<bool()>& fertig, const Lauf& lauf = {}) {
    if (lauf.los) QTimer::singleShot(0, lauf.los);
    Pausenmesser messer(10, lauf.melden);
    messer.starten();
    const auto beginn = uhr::now();
    std::optional<uhr::time_point> da;
    for (;;) {
        if (!da && fertig()) da = uhr::now();
        if (da && uhr::now() - *da >= lauf.nachlauf) break;
        if (lauf.grenze && uhr::now() - beginn > *lauf.grenze) break;
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    messer.schliessen();
    return {messer.laengste_ms(), messer.laengste_bei(), da.value_or(uhr::now()), messer.meiste_gerechnet_ms()};
}

}  // namespace benchhilfe
