#pragma once
// The program as ssh's askpass helper. In the file manager a prompt service listens on a socket in the
// private folder and answers each question of ssh with a dialog on the main thread; the same executable,
// started by ssh with LK_ASKPASS_SOCKET set, forwards the question there and prints the answer.
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lk-vfs/sftp.h"

namespace sshfragen {

// The askpass arrangement for one connection; none when the service cannot run.
std::optional<lk_vfs::sftp::Fragen> fuer(std::string_view name);

// The helper role: none when LK_ASKPASS_SOCKET is unset, else the exit status for the process.
std::optional<int> hilfsrolle(int argc, char** argv);
// Its core with explicit inputs (the role reads them from the environment and arguments).
int hilfsrolle_mit(std::string_view socket, std::string_view wort, std::string_view name, std::string_view art,
                   std::string_view prompt, std::ostream& ausgabe);

// Serves one accepted connection and closes it.
void bedienen(int fd, const std::string& wort);
std::string zufall();
void aufraeumen();
// The socket path of this process's service (empty while it is not set up).
std::string socket_pfad();

// What ssh asks, as the dialog shows it.
struct Frage {
    enum class Art { Serverkennung, Bestaetigen, Hinweis, Geheim };
    Art art = Art::Geheim;
    std::string titel;
    std::string text;
    std::vector<std::string> knoepfe;  // in display order
    int standard = 0;                  // index of the button that Return presses
    int abbrechen = 0;                 // index of the button that Escape presses
    bool textfeld = false;
};

Frage einordnen(std::string_view name, std::string_view art, std::string_view prompt);
// The answer to a question given the pressed button and the entered text; none means "cancelled".
std::optional<std::string> antwort(const Frage& frage, int knopf, const std::string& eingabe);

// Shows a question and returns (pressed button, entered text). The default runs a modal dialog on the
// main thread and waits; tests put their own in.
using Dialog = std::function<std::pair<int, std::string>(const Frage&)>;
void dialog_setzen(Dialog dialog);

}  // namespace sshfragen
