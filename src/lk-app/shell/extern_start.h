#pragma once
// Starting an outside program (the terminal and the like) on a thread of its own.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace extern_start {

// Runs the program (an absolute path) with the arguments in the folder `ordner` to its end, standard input
// and output on the null device. Gives nothing on success; the system's error text when it cannot be
// started; its error output (invalid UTF-8 replaced, white space trimmed, possibly empty) when it ends
// with a status other than 0. Blocks: never on the main thread.
std::optional<std::string> ausfuehren(const std::string& programm, const std::vector<std::string>& argumente,
                                      const std::string& ordner);

// The absolute path of a program: a path with "/" as it is (when it is absolute and executable), a bare name
// looked up in PATH; nothing when there is none.
std::optional<std::string> suchen(std::string_view programm);

// `ausfuehren` on a new thread; `fertig` gets its message there (and is not called on success).
void starten(std::string programm, std::vector<std::string> argumente, std::string ordner,
             std::function<void(std::string)> fertig);

}  // namespace extern_start
