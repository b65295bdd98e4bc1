#pragma once
// Running a system tool by absolute path with an argument list (never a shell), collecting its output, with a
// time limit, a cancel flag and, for tools that ask questions on their console, answers written to their
// standard input. The child runs in a process group of its own and is killed as a whole when it is given up.
// Callable from any thread; blocks the caller.
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace prozess {

struct Auftrag {
    std::string programm;                 // absolute path
    std::vector<std::string> argumente;   // without the program itself
    std::vector<std::string> umgebung;    // "NAME=wert" set on top of this process's environment
    // Time the tool may take, not counting the time spent in `antworten`; zero waits for ever.
    std::chrono::milliseconds frist{0};
    const std::atomic<bool>* abbruch = nullptr;
    // Called with the output read so far (standard output and error interleaved as they came) whenever new
    // output arrived; a text that comes back is written to the tool's standard input. Without it the tool's
    // standard input is the null device. Returning `AUFGEBEN` ends the tool.
    std::function<std::optional<std::string>(std::string_view bisher)> antworten;
};

// What `antworten` returns to give the tool up.
inline const std::string AUFGEBEN = std::string("\0aufgeben", 9);

struct Ergebnis {
    int status = -1;          // exit status, or -1 when killed by a signal or given up
    std::string aus;          // standard output
    std::string fehler;       // standard error
    std::string verlauf;      // both, in the order read
    bool zeit_um = false;
    bool abgebrochen = false;  // the cancel flag was set, or `antworten` gave up
};

// Nothing but the start can fail as a value: the text is the system's error text.
std::expected<Ergebnis, std::string> ausfuehren(const Auftrag& a);

// The path of this program's file, to start it again in another role (editor, ssh's question helper). Once
// the file was replaced while the program runs (an installed update, a package upgrade), the kernel names the
// old one "… (deleted)"; the file now at its path is the one to start. Empty when the path cannot be read.
std::string eigenes_programm();
// The same for the text of that link as read.
std::string programm_aus_verweis(std::string verweis);

}  // namespace prozess
