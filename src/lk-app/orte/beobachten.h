#pragma once
// Watching folders with inotify: a page re-reads its folder when an entry of that folder is created, renamed,
// deleted or written, by this program or any other. One inotify instance serves the process; a folder has one
// kernel watch however many watchers ask for it, so two pages on one folder (or a new watch made before the
// old one is dropped) never end each other's watch. Events are read on the main thread.
//
// Also home of the network poll interval, which covers what inotify cannot see (network shares, servers).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace beobachten {

// Seconds between two re-reads of the pages that show network or server folders; 0 switches them off.
// Written by the settings application (main thread), read by the poll thread.
extern std::atomic<std::uint64_t> NETZ_ABSTAND;

// What one read of the events brought for one watched folder.
struct Aenderung {
    std::vector<std::string> namen;  // entries of the folder that changed, in event order (may repeat)
    bool selbst = false;              // the folder itself changed (its mode, or it was moved or removed)
    bool verloren = false;            // events were lost (queue overflow) or the watch ended
};

// The guard of one watch; dropping it ends the watch (the kernel watch only when no other guard holds it).
class Wache {
public:
    Wache(Wache&& w) noexcept : id_(w.id_) { w.id_ = 0; }
    Wache& operator=(Wache&& w) noexcept;
    Wache(const Wache&) = delete;
    Wache& operator=(const Wache&) = delete;
    ~Wache();

    // The folder as watched: absolute, symbolic links resolved.
    const std::string& ordner() const;
    // Whether the system still watches it: an unmount of its volume, or its removal, ends the watch (the
    // guard then stands for nothing, and a new watch of the same path sees what lies there now).
    bool gilt() const;

private:
    friend std::optional<Wache> ordner_beobachten(const std::string&, std::function<void(const Aenderung&)>);
    explicit Wache(std::uint64_t id) : id_(id) {}
    std::uint64_t id_ = 0;
};

// The change callback of the pages: takes the page number. One slot for the whole process.
using Rueckruf = void (*)(int seite);

// Latency of a page's watch: the first change of a quiet period is reported at once, further changes within
// this time are gathered into one report at its end.
inline constexpr std::chrono::milliseconds LATENZ{300};

// Watches a page's folder. Stores the callback in the one slot (replacing the previous one); on a change of
// the folder's entries, of the folder itself, or lost events, posts one call of it with the page number to
// the main thread. Changes inside subfolders are not reported. Nothing when the folder cannot be watched
// (not a folder, NUL byte, the system's watch limit): the page then has no watch. Main thread only.
std::optional<Wache> beobachten(int seite, const std::string& ordner, Rueckruf geaendert);

// The general form for other watchers (the settings file's folder): the callback runs on the main thread for
// every read of events that concerns the folder, without latency. Main thread only.
std::optional<Wache> ordner_beobachten(const std::string& ordner, std::function<void(const Aenderung&)> melden);

// Reads and hands out the events that are waiting now, without waiting. The main loop does this by itself;
// tests call it to take events in at a known moment.
void abholen();

// How delayed work is scheduled (default: a single-shot timer on the main thread); tests drive it by hand.
using Spaeter = std::function<void(std::chrono::milliseconds nach, std::function<void()> arbeit)>;
void spaeter_setzen(Spaeter spaeter);

// Number of kernel watches held now (for tests and the debug log).
std::size_t anzahl();

}  // namespace beobachten
