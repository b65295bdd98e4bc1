/*
 * Brings a question of ssh from a helper process to the user and the reply back over a Unix
 * socket. `fuer` sets the service up on first use and gives ssh the socket path and a random word
 * in the environment. The helper sends word, name, kind and prompt, then ends its writing side,
 * which is how `bedienen` knows that the question is complete. `bedienen` checks user and word,
 * `einordnen` picks the dialog, `antwort` turns the pressed button into text, and the reply is "J"
 * plus that text, or "N". Each connection has a thread of its own, while the built-in dialogs run
 * on the main thread.
 */
#include "lk-app/server/sshfragen.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cerrno>
#include <iostream>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "lk-app/plattform/hauptfaden.h"
#include "lk-app/plattform/privatordner.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-vfs/lib.h"

namespace sshfragen {

namespace {

constexpr std::size_t HOECHSTENS = 65'536;  // a question is a line or two; more is not ssh

struct Dienst {
    std::string pfad;
    std::string wort;
};

std::once_flag dienst_einmal;
// Filled once, at the end of a successful setup. After a failed one it stays empty for the life of
// the process, because `call_once` does not run the setup again, and `fuer` then returns none.
std::optional<Dienst> dienst;

// Guards `dialog_fn`, which the threads of the single questions read while another thread may set
// it.
std::mutex dialog_m;
Dialog dialog_fn;

std::string ohne_rand(std::string_view s) {
    return std::string(lk_vfs::ohne_ascii_leerraum(s));
}

// For searching only; what the user sees comes from the untouched prompt. The cast to unsigned
// char is needed because `tolower` is undefined for negative values, which bytes of UTF-8 text can
// be.
std::string klein(std::string_view s) {
    std::string k(s);
    for (auto& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k;
}

// `send` may take only part of the data, so the loop drops what was sent and goes on. MSG_NOSIGNAL
// turns a vanished peer into an error return; without it SIGPIPE could end the whole process.
bool alles_schreiben(int fd, std::string_view d) {
    while (!d.empty()) {
        auto w = ::send(fd, d.data(), d.size(), MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        d.remove_prefix(static_cast<std::size_t>(w));
    }
    return true;
}

// Reads until the peer ends its writing side, so it blocks as long as that stays open. A peer that
// sends nothing gives an empty string; none means a read error or too much data.
std::optional<std::string> alles_lesen(int fd) {
    std::string d;
    char puffer[4096];
    for (;;) {
        auto r = ::read(fd, puffer, sizeof puffer);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return std::nullopt;
        if (r == 0) return d;
        d.append(puffer, static_cast<std::size_t>(r));
        // Checked after appending, so the string can reach 65,536 + 4,096 = 69,632 bytes before it
        // is given up. Exactly 65,536 bytes still pass.
        if (d.size() > HOECHSTENS) return std::nullopt;
    }
}

// Looks at all bytes even after a difference, so the time taken does not tell how much of the word
// matched. The early return on length gives nothing away: the service's word has 32 digits each
// time.
bool gleich_zeitfest(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char x = 0;
    for (std::size_t i = 0; i < a.size(); ++i) x |= static_cast<unsigned char>(a[i] ^ b[i]);
    return x == 0;
}

// The modal dialog of one question (main thread).
std::pair<int, std::string> zeigen(const Frage& f) {
    // The two labels must be in the order accept, cancel. Closing the window counts as button 1,
    // like the cancel button, and the text typed so far is dropped.
    if (f.textfeld) {
        QInputDialog d;
        d.setWindowTitle(QString::fromStdString(f.titel));
        d.setLabelText(QString::fromStdString(f.text));
        d.setTextEchoMode(QLineEdit::Password);
        d.setOkButtonText(QString::fromStdString(f.knoepfe.at(0)));
        d.setCancelButtonText(QString::fromStdString(f.knoepfe.at(1)));
        if (d.exec() == QDialog::Accepted) return {0, d.textValue().toStdString()};
        return {1, {}};
    }
    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(f.titel));
    box.setText(QString::fromStdString(f.text));
    box.setIcon(f.art == Frage::Art::Serverkennung ? QMessageBox::Warning : QMessageBox::Question);
    // Keeps the buttons in the order of `f.knoepfe`, so that the clicked pointer can be turned
    // back into the index that `antwort` expects.
    std::vector<QPushButton*> knoepfe;
    for (auto& k : f.knoepfe) knoepfe.push_back(box.addButton(QString::fromStdString(k), QMessageBox::ActionRole));
    box.setDefaultButton(knoepfe.at(static_cast<std::size_t>(f.standard)));
    box.setEscapeButton(knoepfe.at(static_cast<std::size_t>(f.abbrechen)));
    box.exec();
    for (std::size_t i = 0; i < knoepfe.size(); ++i)
        if (box.clickedButton() == knoepfe[i]) return {static_cast<int>(i), {}};
    return {f.abbrechen, {}};
}

std::pair<int, std::string> fragen(const Frage& f) {
    Dialog d;
    {
        // The function is copied under the lock and called outside it; otherwise an open question
        // would block `dialog_setzen` and the other questions until it was answered.
        std::lock_guard l(dialog_m);
        d = dialog_fn;
    }
    if (d) return d(f);
    // Preset to the cancel button, so a dialog that did not run counts as cancelled. The closure
    // writes to this local by reference, which is why the call has to wait for it.
    std::pair<int, std::string> ergebnis{f.abbrechen, {}};
    hauptfaden::ausfuehren_und_warten([&] { ergebnis = zeigen(f); });
    return ergebnis;
}

// Each early return leaves `dienst` empty and logs the reason, so callers see either a service
// that listens or none.
void dienst_aufsetzen() {
    auto ordner = privatordner::pfad();
    // The process number keeps several running instances apart. A file left behind under the same
    // number is unlinked first, since `bind` refuses a name that exists.
    std::string pfad = ordner ? (*ordner / fmt::format("larkspan-ssh-{}.sock", ::getpid())).string() : std::string();
    auto aufgeben = [&](std::string_view grund) {
        protokoll::schreiben(fmt::format("ssh-Rückfragen: Socket {} geht nicht: {}", pfad, grund));
    };
    if (!ordner) return aufgeben(ordner.error().text);
    ::unlink(pfad.c_str());
    sockaddr_un adr{};
    adr.sun_family = AF_UNIX;
    // The terminating null must fit as well, hence `>=`: with a `sun_path` of 108 bytes the
    // longest usable path has 107.
    if (pfad.size() >= sizeof adr.sun_path) return aufgeben("Pfad zu lang");
    std::memcpy(adr.sun_path, pfad.c_str(), pfad.size() + 1);
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return aufgeben(lk_vfs::IoFehler::aus_errno(errno).anzeige());
    if (::bind(s, reinterpret_cast<sockaddr*>(&adr), sizeof adr) != 0 || ::listen(s, 8) != 0) {
        // Saved before `close`, which may overwrite errno.
        int e = errno;
        ::close(s);
        return aufgeben(lk_vfs::IoFehler::aus_errno(e).anzeige());
    }
    ::chmod(pfad.c_str(), 0600);
    std::string wort = zufall();
    if (wort.empty()) {
        ::close(s);
        ::unlink(pfad.c_str());
        return aufgeben("keine Zufallszahlen");
    }
    dienst = Dienst{pfad, wort};
    // The thread works on its own copies of socket and word and runs until the process ends;
    // nothing joins it.
    std::thread([s, wort] {
        pthread_setname_np(pthread_self(), "ssh-fragen");
        for (;;) {
            int c = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            try {
                // A question can stay open as long as the user likes, so it must not hold up
                // accepting the next one.
                std::thread([c, wort] {
                    pthread_setname_np(pthread_self(), "ssh-frage");
                    bedienen(c, wort);
                }).detach();
            } catch (const std::system_error&) {
                ::close(c);  // no thread: ssh sees the question cancelled
            }
        }
    }).detach();
}

// The helper ssh starts is this process's own image, through its link: it speaks this file manager's lines,
// and it still starts after an update replaced or removed the program file (its name then ends in
// " (deleted)", and ssh, unable to ask, failed as if the server's key had been refused).
std::string ausfuehrbar() { return fmt::format("/proc/{}/exe", ::getpid()); }

}  // namespace

// Returns 16 random bytes as 32 hex digits, or an empty string on failure; a shorter word is not
// returned. Padding to two digits keeps the length fixed: byte 10 becomes "0a", not "a".
std::string zufall() {
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    unsigned char b[16];
    std::size_t da = 0;
    while (da < sizeof b) {
        auto r = ::read(fd, b + da, sizeof b - da);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        da += static_cast<std::size_t>(r);
    }
    ::close(fd);
    if (da < sizeof b) return {};
    std::string aus;
    for (auto x : b) aus += fmt::format("{:02x}", x);
    return aus;
}

// Callers arriving during the first setup wait in `call_once` until it is finished. The variables
// set here are the ones `hilfsrolle` reads in the process that ssh starts.
std::optional<lk_vfs::sftp::Fragen> fuer(std::string_view name) {
    std::call_once(dienst_einmal, dienst_aufsetzen);
    if (!dienst) return std::nullopt;
    auto programm = ausfuehrbar();
    if (programm.empty()) return std::nullopt;
    lk_vfs::sftp::Fragen f;
    f.programm = programm;
    f.umgebung = {{"LK_ASKPASS_SOCKET", lk_vfs::sftp::text_aus(dienst->pfad)},
                  {"LK_ASKPASS_WORT", dienst->wort},
                  {"LK_ASKPASS_NAME", std::string(name)}};
    return f;
}

std::string socket_pfad() { return dienst ? dienst->pfad : std::string(); }

void aufraeumen() {
    // A service that never started left no socket; starting one only to remove it would be waste.
    if (dienst) ::unlink(dienst->pfad.c_str());
}

// Setting an empty function brings the built-in dialog back, because `fragen` tests it before
// calling.
void dialog_setzen(Dialog d) {
    std::lock_guard l(dialog_m);
    dialog_fn = std::move(d);
}

// The wording of a server key question is tested before `art`, so such a question gets the trust
// dialog whatever kind was sent. The order of `knoepfe` in each branch must match the indexes in
// `antwort`.
Frage einordnen(std::string_view name, std::string_view art, std::string_view prompt) {
    Frage f;
    auto k = klein(prompt);
    if (k.find("authenticity of host") != std::string::npos || k.find("(yes/no") != std::string::npos) {
        std::string host;
        constexpr std::string_view marke = "authenticity of host '";
        // Takes the text between the quotes: "authenticity of host 'alpha' can't" gives "alpha".
        // Without the opening or the closing quote `host` stays empty.
        if (auto a = prompt.find(marke); a != std::string_view::npos) {
            auto b = prompt.find('\'', a + marke.size());
            if (b != std::string_view::npos) host = std::string(prompt.substr(a + marke.size(), b - a - marke.size()));
        }
        std::string fingerabdruck;
        std::size_t pos = 0;
        // Goes through the prompt line by line. For the last line `ende` is the prompt's size, so
        // `pos` ends up one beyond it and the loop stops.
        while (pos <= prompt.size()) {
            auto ende = prompt.find('\n', pos);
            if (ende == std::string_view::npos) ende = prompt.size();
            auto zeile = prompt.substr(pos, ende - pos);
            pos = ende + 1;
            auto fp = zeile.find("fingerprint is");
            if (fp == std::string_view::npos) continue;
            auto typ = zeile.substr(0, zeile.find_first_of(" \t"));
            // 14 is the length of "fingerprint is". The line "ED25519 key fingerprint is
            // SHA256:abc." gives the type "ED25519" and the value "SHA256:abc"; a colon directly
            // after "is" and the final dots are dropped.
            auto rest = zeile.substr(fp + 14);
            while (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
            std::string wert = ohne_rand(rest);
            while (!wert.empty() && wert.back() == '.') wert.pop_back();
            fingerabdruck = fmt::format("{} {}", typ, wert);
            break;
        }
        f.art = Frage::Art::Serverkennung;
        f.titel = "Unbekannter Server";
        f.text = fmt::format(
            "{} ist noch nicht in ~/.ssh/known_hosts. Stimmt der Fingerabdruck mit dem des Servers überein?\n\n{}\n\n"
            "Nur bestätigen, wenn er vom Server selbst stammt (z. B. ssh-keygen -lf auf dem Server).",
            host, fingerabdruck);
        f.knoepfe = {"Abbrechen", "Vertrauen und verbinden"};
        // Trust needs a deliberate click: Return and Escape both answer "no".
        f.standard = 0;
        f.abbrechen = 0;
        return f;
    }
    if (art == "confirm") {
        f.art = Frage::Art::Bestaetigen;
        f.titel = fmt::format("ssh ({})", name);
        f.text = ohne_rand(prompt);
        f.knoepfe = {"OK", "Abbrechen"};
        f.standard = 0;
        f.abbrechen = 1;
        return f;
    }
    // One button only: `standard` and `abbrechen` keep their default 0, so Return and Escape both
    // press it.
    if (art == "none") {
        f.art = Frage::Art::Hinweis;
        f.titel = fmt::format("ssh ({})", name);
        f.text = ohne_rand(prompt);
        f.knoepfe = {"OK"};
        return f;
    }
    // Everything not recognised above is treated as a secret, an empty or unknown `art` included,
    // so the input is hidden.
    f.art = Frage::Art::Geheim;
    f.titel = k.find("passphrase") != std::string::npos ? std::string("Passphrase des Schlüssels")
                                                          : fmt::format("Passwort für {}", name);
    f.text = fmt::format("{}\nLarkspan speichert es nicht.", ohne_rand(prompt));
    f.knoepfe = {"Verbinden", "Abbrechen"};
    f.standard = 0;
    f.abbrechen = 1;
    f.textfeld = true;
    return f;
}

// An empty text and none differ: the first is a yes without words, the second makes the helper
// fail. Refusing a server key is a real answer, "no", and not a cancel.
std::optional<std::string> antwort(const Frage& f, int knopf, const std::string& eingabe) {
    switch (f.art) {
        case Frage::Art::Serverkennung: return std::string(knopf == 1 ? "yes" : "no");
        case Frage::Art::Bestaetigen: return knopf == 0 ? std::optional<std::string>("") : std::nullopt;
        case Frage::Art::Hinweis: return std::string();
        case Frage::Art::Geheim: return knopf == 0 ? std::optional<std::string>(eingabe) : std::nullopt;
    }
    return std::nullopt;
}

void bedienen(int fd, const std::string& wort) {
    // Only our own user may ask.
    ucred cred{};
    socklen_t l = sizeof cred;
    // The kernel supplies the peer's user id, so it does not depend on anything the peer sends.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &l) != 0 || cred.uid != ::geteuid()) {
        protokoll::schreiben("ssh-Rückfrage eines fremden Benutzers abgewiesen");
        ::close(fd);
        return;
    }
    auto text = alles_lesen(fd);
    // Closing without a reply is enough: the helper then reads an empty answer and exits with 1,
    // as after a cancel.
    if (!text || lk_vfs::sftp::text_aus(*text) != *text) {
        ::close(fd);
        return;
    }
    std::string_view rest = *text;
    // Only the first three newlines separate fields; the remainder is the prompt, which may have
    // several lines itself. The views point into `text`, which therefore has to outlive them.
    std::string_view teile[3];
    for (auto& t : teile) {
        auto n = rest.find('\n');
        if (n == std::string_view::npos) {
            ::close(fd);
            return;
        }
        t = rest.substr(0, n);
        rest.remove_prefix(n + 1);
    }
    if (!gleich_zeitfest(teile[0], wort)) {
        protokoll::schreiben("ssh-Rückfrage mit falschem Kennwort abgewiesen");
        ::close(fd);
        return;
    }
    std::string name(teile[1]), art(teile[2]), prompt(rest);
    // Only the prompt's first line is logged, and the user's answer is not.
    protokoll::schreiben(fmt::format("ssh fragt für {}: {}", name, prompt.substr(0, prompt.find('\n'))));
    auto frage = einordnen(name, art, prompt);
    auto [knopf, eingabe] = fragen(frage);
    auto a = antwort(frage, knopf, eingabe);
    // The leading letter keeps an empty confirmation ("J") apart from a cancel ("N").
    std::string zurueck = a ? "J" + *a : std::string("N");
    alles_schreiben(fd, zurueck);
    // Wipe the secret from our copies before they are freed.
    std::fill(eingabe.begin(), eingabe.end(), '\0');
    std::fill(zurueck.begin(), zurueck.end(), '\0');
    if (a) std::fill(a->begin(), a->end(), '\0');
    ::close(fd);
}

// Returns 0 only after printing an answer; a cancel and each failure print nothing and return 1.
int hilfsrolle_mit(std::string_view socket_pfad, std::string_view wort, std::string_view name, std::string_view art,
                   std::string_view prompt, std::ostream& ausgabe) {
    sockaddr_un adr{};
    adr.sun_family = AF_UNIX;
    if (socket_pfad.size() >= sizeof adr.sun_path) return 1;
    // The view need not end in a null; the zeroed structure supplies it, and the check above
    // leaves room for it.
    std::memcpy(adr.sun_path, socket_pfad.data(), socket_pfad.size());
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 1;
    if (::connect(s, reinterpret_cast<sockaddr*>(&adr), sizeof adr) != 0 ||
        !alles_schreiben(s, fmt::format("{}\n{}\n{}\n{}", wort, name, art, prompt))) {
        ::close(s);
        return 1;
    }
    ::shutdown(s, SHUT_WR);
    // Reading may start only after the writing side is shut down: the service reads to the end
    // first, and otherwise both would wait for each other.
    auto antwort = alles_lesen(s);
    ::close(s);
    if (!antwort || antwort->empty() || (*antwort)[0] != 'J' || lk_vfs::sftp::text_aus(*antwort) != *antwort) return 1;
    ausgabe << std::string_view(*antwort).substr(1) << '\n';
    ausgabe.flush();
    return 0;
}

std::optional<int> hilfsrolle(int argc, char** argv) {
    const char* socket = std::getenv("LK_ASKPASS_SOCKET");
    if (!socket) return std::nullopt;
    // A variable that is missing or that `text_aus` would change becomes empty. For the word this
    // means that the service turns the question away.
    auto env = [](const char* n) {
        const char* v = std::getenv(n);
        std::string s = v ? v : "";
        return lk_vfs::sftp::text_aus(s) == s ? s : std::string();
    };
    std::string prompt = argc > 1 ? argv[1] : "";
    return hilfsrolle_mit(socket, env("LK_ASKPASS_WORT"), env("LK_ASKPASS_NAME"), env("SSH_ASKPASS_PROMPT"), prompt,
                          std::cout);
}

}  // namespace sshfragen
