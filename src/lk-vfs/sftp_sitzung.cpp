// The ssh child, its two reader threads and the request/reply machinery of a session.
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <utility>

#include "lk-vfs/kindprozess.h"
#include "lk-vfs/sftp.h"
#include "lk-vfs/sftp_naht.h"

extern char** environ;

namespace lk_vfs::sftp {

namespace {

using Uhrzeit = std::chrono::steady_clock::time_point;
constexpr auto SCHEIBE = std::chrono::milliseconds(200);  // how often a wait looks at cancel and answer time
constexpr auto FRIST_VORGABE = std::chrono::milliseconds(60'000);

std::atomic<std::int64_t> frist_ms{FRIST_VORGABE.count()};
std::atomic<bool> uhr_gesetzt{false};
std::mutex uhr_m;
naht::Uhr uhr;

Uhrzeit jetzt() {
    if (uhr_gesetzt.load(std::memory_order_relaxed)) {
        // The flag may be out of date by the time the lock is held, hence the second look at uhr.
        // The clock runs under uhr_m, so it must not call uhr_setzen itself.
        std::lock_guard l(uhr_m);
        if (uhr) return uhr();
    }
    return std::chrono::steady_clock::now();
}

std::chrono::milliseconds frist() { return std::chrono::milliseconds(frist_ms.load(std::memory_order_relaxed)); }

SftpFehler stumm_fehler() { return {"Server antwortet nicht", IoArt::TimedOut}; }
SftpFehler abgebrochen_fehler() { return {"abgebrochen", IoArt::Interrupted}; }

// Payload buffers of large replies, kept for the next reply rather than returned to the allocator.
constexpr std::size_t PUFFER_MIN = 16 * 1024;
// A full READ reply falls in this range: 32768 bytes of data and their 4-byte length make 32772,
// between 16384 and 65536. With 64 buffers of at most 64 KiB the store holds no more than 4 MiB.
constexpr std::size_t PUFFER_MAX = 2 * STUECK;
constexpr std::size_t VORRAT_MAX = 64;

struct Vorrat {
    std::mutex m;
    std::vector<std::string> frei;
};

Vorrat& vorrat() {
    static auto* v = new Vorrat;  // never destroyed: replies may be dropped on detached threads at exit
    return *v;
}

// The result may still hold the characters of an earlier reply, so callers must overwrite it and
// not append. Its capacity may also be below n; growing is left to the next resize.
std::string puffer_nehmen(std::size_t n) {
    if (n >= PUFFER_MIN && n <= PUFFER_MAX) {
        auto& v = vorrat();
        std::lock_guard l(v.m);
        if (!v.frei.empty()) {
            std::string s = std::move(v.frei.back());
            v.frei.pop_back();
            return s;
        }
    }
    std::string s;
    s.reserve(n);
    return s;
}

}  // namespace

namespace naht {

void uhr_setzen(Uhr u) {
    std::lock_guard l(uhr_m);
    uhr = std::move(u);
    uhr_gesetzt = static_cast<bool>(uhr);
}

void antwortfrist_setzen(std::chrono::milliseconds f) { frist_ms = f.count() > 0 ? f.count() : FRIST_VORGABE.count(); }

}  // namespace naht

Antwort::~Antwort() {
    if (daten.capacity() < PUFFER_MIN || daten.capacity() > PUFFER_MAX) return;
    auto& v = vorrat();
    std::lock_guard l(v.m);
    if (v.frei.size() < VORRAT_MAX) v.frei.push_back(std::move(daten));
}

// The meeting point of one request: the dispatcher finds it through Innen::wartende, the waiter
// holds it through an Empfang. It ends with a stored reply, with zu for a dropped request, or with
// verwaist for a waiter that left. One mutex guards all three, so a delivery and a giving up
// cannot miss each other.
struct Postfach {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Antwort> antwort;
    bool zu = false;
    // Weak, since Innen owns the map that holds this slot: a strong pointer would form a cycle and
    // keep the connection alive.
    std::weak_ptr<Innen> verbindung;
    Uhrzeit gesendet;

    bool verwaist = false;  // its waiter has given up

    // Delivers the reply; one that nobody waits for any more comes back.
    std::optional<Antwort> zustellen(Antwort a) {
        {
            std::lock_guard l(m);
            if (verwaist) return a;
            antwort = std::move(a);
        }
        cv.notify_one();
        return std::nullopt;
    }
    void verwerfen() {
        {
            std::lock_guard l(m);
            zu = true;
        }
        cv.notify_one();
    }
};

// State of one ssh process, shared by the session, its two threads and the handles opened on it.
// The destructor runs once the last of them lets go, so the input descriptor is not closed under a
// writer. The threads hold on until their pipes end, which is why beenden() has to kill the child
// first.
struct Innen {
    std::mutex wartende_m;
    std::unordered_map<std::uint32_t, std::shared_ptr<Postfach>> wartende;
    // Held for a whole packet or batch, so that packets of different threads do not mix in the
    // pipe; timed so that a waiting thread can still notice a cancel.
    std::timed_mutex eingabe_m;
    int eingabe = -1;  // non-blocking, so a server that stops reading cannot hold a writer for ever
    mutable std::mutex fehler_m;
    std::condition_variable fehler_cv;
    std::string fehlerausgabe;
    bool fehler_zu = false;  // the error stream has ended
    std::mutex kind_m;
    pid_t pid = -1;
    std::atomic<std::uint32_t> naechste_id{1};
    std::atomic<bool> tot{false};
    std::atomic<bool> stumm{false};  // ended because the server stopped answering
    std::atomic<Uhrzeit::rep> letztes_paket{0};  // when the server last sent anything (the answer clock)
    std::mutex verwaist_m;
    std::vector<std::string> verwaiste_griffe;  // opened after their waiter gave up; closed with the next request

    ~Innen() {
        if (eingabe >= 0) ::close(eingabe);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }

    void alle_verwerfen() {
        std::unordered_map<std::uint32_t, std::shared_ptr<Postfach>> weg;
        {
            std::lock_guard l(wartende_m);
            weg.swap(wartende);
        }
        for (auto& [id, p] : weg) p->verwerfen();
    }
    Uhrzeit zuletzt_gehoert() const { return Uhrzeit(Uhrzeit::duration(letztes_paket.load(std::memory_order_relaxed))); }
    SftpFehler ende_fehler() const { return stumm ? stumm_fehler() : SftpFehler::getrennt(); }
};

namespace {

// May be called more than once and from several threads: kind_m lets one caller kill and reap, and
// pid = -1 turns the others away. tot is set first, so new requests are refused before the child
// dies. Its death ends the output stream, and the dispatcher then wakes the waiters.
void beenden(Innen& i) {
    i.tot = true;
    std::lock_guard l(i.kind_m);
    if (i.pid > 0) {
        ::kill(-i.pid, SIGKILL);  // the child leads its own session: take helpers it started along
        ::kill(i.pid, SIGKILL);
        while (::waitpid(i.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        i.pid = -1;
    }
}

// The server has sent nothing for the answer time: the connection is of no use any more. Ending it wakes
// every other waiter, and the pool starts a new one at the next use.
void verstummt(Innen& i) {
    // stumm must be set before beenden() sets tot: whoever sees tot asks ende_fehler(), which
    // would otherwise report a plain disconnect. The exchange keeps the message to one per
    // connection.
    if (!i.stumm.exchange(true)) melden("SFTP: Server antwortet nicht, Verbindung beendet");
    beenden(i);
}

void faden_benennen(const char* name) { pthread_setname_np(pthread_self(), name); }

// Writes framed packets, given as pieces, with as few system calls as the pipe allows. Packets are written
// whole or the connection ends: a cancel counts only before the first byte, and a server that takes nothing
// for the answer time ends the connection.
Ergebnis<void> senden_v(Innen& i, std::span<iovec> teile, const std::atomic<bool>* abbruch) {
    std::unique_lock l(i.eingabe_m, std::defer_lock);
    // Waiting for the lock has no time limit of its own. The thread that holds it measures the
    // answer time, and when it ends the connection the others see tot within about one slice of
    // 200 ms.
    while (!l.try_lock_for(SCHEIBE)) {
        if (i.tot) return std::unexpected(i.ende_fehler());
        if (abbruch && abbruch->load()) return std::unexpected(abgebrochen_fehler());
    }
    bool begonnen = false;
    // Counts from the last progress, so a slow server that keeps accepting data is not called
    // silent, however long the whole list takes.
    Uhrzeit bewegt = jetzt();
    while (!teile.empty()) {
        const int zahl = static_cast<int>(std::min<std::size_t>(teile.size(), IOV_MAX));
        ssize_t w = ::writev(i.eingabe, teile.data(), zahl);
        if (w > 0) {
            begonnen = true;
            bewegt = jetzt();
            teile_weiter(teile, static_cast<std::size_t>(w));
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (i.tot) return std::unexpected(i.ende_fehler());
            // After the first byte a cancel would leave half a packet in the pipe, and the next
            // writer's header would be read as its missing part.
            if (!begonnen && abbruch && abbruch->load()) return std::unexpected(abgebrochen_fehler());
            if (jetzt() - bewegt >= frist()) {
                verstummt(i);
                return std::unexpected(stumm_fehler());
            }
            pollfd pf{i.eingabe, POLLOUT, 0};
            ::poll(&pf, 1, static_cast<int>(SCHEIBE.count()));
            continue;
        }
        // Any other result, such as EPIPE from an ssh that has exited, is final. The child is left
        // for beenden() or the destructor to reap.
        i.tot = true;
        return std::unexpected(i.ende_fehler());
    }
    return {};
}

// One framed packet (the 4-byte length is filled in here).
Ergebnis<void> senden(Innen& i, std::string& paket, const std::atomic<bool>* abbruch) {
    // The length does not count its own 4 bytes, which the packet must already contain: INIT with
    // its 4-byte version is 9 bytes long and gets 00 00 00 05.
    auto n = static_cast<std::uint32_t>(paket.size() - 4);
    paket[0] = char(n >> 24), paket[1] = char(n >> 16), paket[2] = char(n >> 8), paket[3] = char(n);
    iovec teil{paket.data(), paket.size()};
    return senden_v(i, std::span(&teil, 1), abbruch);
}

std::string paket_mit(std::uint8_t typ, std::optional<std::uint32_t> id, std::string_view body) {
    std::string p;
    p.reserve(9 + body.size());
    p.append(4, '\0');
    p.push_back(static_cast<char>(typ));
    if (id) {
        char b[4] = {char(*id >> 24), char(*id >> 16), char(*id >> 8), char(*id)};
        p.append(b, 4);
    }
    p.append(body);
    return p;
}

// The reply dispatcher: reads each packet's length, type and id first and its payload straight into the
// buffer that the waiter receives.
void verteilen(std::shared_ptr<Innen> innen, std::unique_ptr<FdLeser> leser) {
    faden_benennen("sftp-antwort");
    std::string verworfen;
    for (;;) {
        // Bytes 0 to 3 are the length, 4 the type, 5 to 8 the id. They are read in steps because a
        // short packet may have no id.
        unsigned char kopf[9];
        if (!leser->genau(reinterpret_cast<char*>(kopf), 4)) break;
        auto n = laenge_pruefen(kopf);
        // A refused length ends the loop as well: without it the start of the next packet is
        // unknown.
        if (!n || !leser->genau(reinterpret_cast<char*>(kopf + 4), 1)) break;
        innen->letztes_paket.store(jetzt().time_since_epoch().count(), std::memory_order_relaxed);
        if (*n < 5) {
            // Too short to carry an id: dropped.
            if (!leser->genau(verworfen, *n - 1)) break;
            continue;
        }
        if (!leser->genau(reinterpret_cast<char*>(kopf + 5), 4)) break;
        const std::uint32_t id = (std::uint32_t(kopf[5]) << 24) | (std::uint32_t(kopf[6]) << 16) |
                                 (std::uint32_t(kopf[7]) << 8) | kopf[8];
        std::string daten = puffer_nehmen(*n - 5);
        if (!leser->genau(daten, *n - 5)) break;
        std::shared_ptr<Postfach> p;
        {
            std::lock_guard g(innen->wartende_m);
            auto it = innen->wartende.find(id);
            if (it != innen->wartende.end()) {
                p = std::move(it->second);
                innen->wartende.erase(it);
            }
        }
        if (!p) continue;
        auto uebrig = p->zustellen(Antwort{kopf[4], std::move(daten)});
        // The waiter gave up in the meantime. A handle in its reply is open on the server, so it
        // is stored for anfragen_bei() to close with the next request. This thread does not send
        // the CLOSE itself, so a full pipe cannot keep it from reading.
        if (uebrig && uebrig->typ == HANDLE) {
            Leser h(uebrig->daten);
            if (auto griff = h.string()) {
                std::lock_guard g(innen->verwaist_m);
                innen->verwaiste_griffe.push_back(std::move(*griff));
            }
        }
    }
    // tot comes before the emptying: a request entered after the map was swapped out then finds
    // tot set in its second check and takes itself back. In the other order it could wait for a
    // reply that nobody will deliver.
    innen->tot = true;
    innen->alle_verwerfen();
    leser.reset();
}

// Keeps the last 8192 bytes of ssh's error output, cut at a character boundary.
void fehler_sammeln(std::shared_ptr<Innen> innen, int fd) {
    faden_benennen("sftp-stderr");
    char puffer[4096];
    for (;;) {
        ssize_t r = ::read(fd, puffer, sizeof puffer);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        std::string stueck = text_aus(std::string_view(puffer, static_cast<std::size_t>(r)));
        std::lock_guard l(innen->fehler_m);
        auto& t = innen->fehlerausgabe;
        t += stueck;
        // With 9000 bytes collected the cut begins at 808 and moves on over continuation bytes
        // (10xxxxxx), so up to 3 bytes fewer than 8192 may stay.
        if (t.size() > 8192) {
            std::size_t ab = t.size() - 8192;
            while (ab < t.size() && (static_cast<unsigned char>(t[ab]) & 0xC0) == 0x80) ++ab;
            t.erase(0, ab);
        }
    }
    ::close(fd);
    {
        std::lock_guard l(innen->fehler_m);
        innen->fehler_zu = true;
    }
    innen->fehler_cv.notify_all();
}

std::string ohne_rand(std::string_view s) {
    return std::string(ohne_ascii_leerraum(s));
}

void sigpipe_aus() {
    // Writes to an ssh that has gone must fail with EPIPE rather than end the program.
    static std::once_flag einmal;
    std::call_once(einmal, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// Builds the child's environment from this process's own, with the entries in neu replacing
// inherited ones of the same name. Without Fragen, ssh is told never to start an askpass program.
std::vector<std::string> umgebung_fuer(const std::optional<Fragen>& fragen) {
    std::vector<std::string> raus;
    std::vector<std::string> neu;
    if (fragen) {
        neu.push_back("SSH_ASKPASS=" + fragen->programm);
        neu.push_back("SSH_ASKPASS_REQUIRE=force");
        for (auto& [k, v] : fragen->umgebung) neu.push_back(k + "=" + v);
    } else {
        neu.push_back("SSH_ASKPASS_REQUIRE=never");
    }
    auto name_von = [](std::string_view e) { return e.substr(0, e.find('=')); };
    for (char** e = environ; e && *e; ++e) {
        std::string_view s(*e);
        auto n = name_von(s);
        if (n == "DISPLAY") continue;
        bool ersetzt = false;
        for (auto& x : neu) ersetzt |= name_von(x) == n;
        if (!ersetzt) raus.emplace_back(s);
    }
    for (auto& x : neu) raus.push_back(std::move(x));
    return raus;
}

}  // namespace

// The order of the checks is the rule here: a stored reply wins over a lost connection, that over
// a cancel, and a cancel over the answer time. Spurious wake-ups do no harm, as each round checks
// everything again.
Ergebnis<Antwort> Empfang::abwarten(const std::atomic<bool>* abbruch) {
    if (!p_) return std::unexpected(SftpFehler::getrennt());
    std::unique_lock l(p_->m);
    // A reply that comes within the first slice is taken even when the flag was set before: an answering
    // server finishes what was asked (a handle gets closed again), only a silent one is left waiting.
    for (bool gewartet = false;; gewartet = true) {
        if (p_->antwort) return std::move(*p_->antwort);
        if (p_->zu) {
            auto v = p_->verbindung.lock();
            return std::unexpected(v ? v->ende_fehler() : SftpFehler::getrennt());
        }
        if (gewartet && abbruch && abbruch->load()) return std::unexpected(abgebrochen_fehler());
        // With a limit of 60 s, a request sent at 0 s fails at about 110 s if the server's last
        // packet came at 50 s.
        if (auto v = p_->verbindung.lock()) {
            // Any packet of the server shows it is alive: a long queue of replies ahead of this one is no
            // silence, however slow the line.
            if (jetzt() - std::max(p_->gesendet, v->zuletzt_gehoert()) >= frist()) {
                // Unlocked first, as beenden() blocks until the child is reaped and the dispatcher
                // needs this mutex to close the slot.
                l.unlock();
                verstummt(*v);
                return std::unexpected(stumm_fehler());
            }
        }
        p_->cv.wait_for(l, SCHEIBE);
    }
}

bool Empfang::bereit() const {
    if (!p_) return true;
    std::lock_guard l(p_->m);
    return p_->antwort.has_value() || p_->zu;
}

// Takes the same mutex as zustellen(): either the reply is already here and goes to the caller, or
// verwaist is set and the dispatcher gets it back. A handle in the returned reply is the caller's
// to close.
std::optional<Antwort> Empfang::aufgeben() {
    if (!p_) return std::nullopt;
    std::lock_guard l(p_->m);
    if (p_->antwort) return std::move(*p_->antwort);
    p_->verwaist = true;
    return std::nullopt;
}

std::vector<std::string> ssh_argumente(const Ziel& z) {
    std::vector<std::string> a;
    if (const char* f = std::getenv("LK_SSH_CONFIG"); f && *f) a.insert(a.end(), {"-F", f});
    for (const char* o : {"BatchMode=no", "ConnectTimeout=15", "ServerAliveInterval=15", "ServerAliveCountMax=3",
                          "ClearAllForwardings=yes", "ForwardAgent=no", "ForwardX11=no", "LogLevel=ERROR"})
        a.insert(a.end(), {"-o", o});
    switch (z.anmeldung) {
        case Anmeldung::Schluessel:
            // IdentitiesOnly keeps ssh from offering other keys of the agent, which could use up
            // the server's permitted attempts before the chosen key comes.
            a.insert(a.end(), {"-o", "IdentitiesOnly=yes", "-o", "PreferredAuthentications=publickey"});
            if (z.schluessel) a.insert(a.end(), {"-i", *z.schluessel});
            break;
        case Anmeldung::Agent: a.insert(a.end(), {"-o", "PreferredAuthentications=publickey"}); break;
        case Anmeldung::Passwort:
            a.insert(a.end(), {"-o", "PubkeyAuthentication=no", "-o",
                               "PreferredAuthentications=keyboard-interactive,password", "-o",
                               "NumberOfPasswordPrompts=1"});
            break;
    }
    a.insert(a.end(), {"-p", std::to_string(z.port)});
    if (!z.benutzer.empty()) a.insert(a.end(), {"-l", z.benutzer});
    // -s asks for the subsystem named last, -T asks for no terminal, which could alter the binary
    // stream, and -- keeps a host name that starts with a dash from being read as an option.
    a.insert(a.end(), {"-T", "-s", "--", z.host, "sftp"});
    return a;
}

// Looks for fixed English phrases of OpenSSH in the collected output. The order matters: a changed
// host key also satisfies the general host key test, so it has to be checked first. Without a
// known phrase the last non-empty line is shown, and with no output at all a general text.
SftpFehler ssh_fehler(std::string_view text) {
    std::vector<std::string> zeilen;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        auto ende = text.find('\n', pos);
        if (ende == std::string_view::npos) ende = text.size();
        auto z = ohne_rand(text.substr(pos, ende - pos));
        if (!z.empty()) zeilen.push_back(std::move(z));
        pos = ende + 1;
    }
    std::string alles;
    for (auto& z : zeilen) {
        if (!alles.empty()) alles += '\n';
        alles += z;
    }
    auto hat = [&](std::string_view s) { return alles.find(s) != std::string::npos; };
    bool kennung = hat("REMOTE HOST IDENTIFICATION HAS CHANGED") || hat("Host key verification failed");
    if (kennung && hat("HAS CHANGED")) {
        std::string notiz;
        for (auto& z : zeilen) {
            auto o = z.find("Offending ");
            if (o == std::string::npos) continue;
            auto k = z.find(" key in ", o);
            // The 8 characters of " key in " are skipped: "Offending ECDSA key in known_hosts:7"
            // leaves "known_hosts:7".
            if (k != std::string::npos) notiz = fmt::format(" Alter Eintrag: {}", z.substr(k + 8));
            break;
        }
        return {fmt::format("Server-Kennung hat sich geändert, Verbindung verweigert.{}", notiz),
                IoArt::PermissionDenied};
    }
    if (kennung) return {"Server-Kennung nicht bestätigt", IoArt::PermissionDenied};
    if (hat("Permission denied")) return {"Anmeldung abgelehnt", IoArt::PermissionDenied};
    if (hat("Could not resolve hostname")) return {"Rechnername unbekannt", IoArt::NotFound};
    if (hat("Connection refused"))
        return {"Verbindung abgelehnt (läuft dort ein SSH-Dienst?)", IoArt::ConnectionRefused};
    if (hat("timed out")) return {"Zeitüberschreitung beim Verbinden", IoArt::TimedOut};
    if (hat("subsystem request failed")) return {"Server bietet kein SFTP an", IoArt::Unsupported};
    if (!zeilen.empty()) return {fmt::format("ssh: {}", zeilen.back()), IoArt::Other};
    return {"ssh hat die Verbindung beendet", IoArt::ConnectionAborted};
}

Ergebnis<Sitzung::Start> Sitzung::starten(const Ziel& ziel, const std::optional<Fragen>& fragen,
                                          const std::optional<Befehl>& befehl) {
    sigpipe_aus();
    std::string programm = befehl ? befehl->programm : "/usr/bin/ssh";
    std::vector<std::string> argumente = befehl ? befehl->argumente : ssh_argumente(ziel);
    // argv and envp hold pointers into programm, argumente and umgebung, so these must stay
    // unchanged until posix_spawn has returned. posix_spawn does not search PATH, so programm has
    // to be a path.
    std::vector<char*> argv;
    argv.push_back(programm.data());
    for (auto& a : argumente) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto umgebung = umgebung_fuer(fragen);
    std::vector<char*> envp;
    for (auto& e : umgebung) envp.push_back(e.data());
    envp.push_back(nullptr);

    int ein[2], aus[2], fehl[2];
    // Close-on-exec keeps the pipe ends out of other children started meanwhile; a stray copy of a
    // write end would hide the end of the stream. The dup2 actions below give the child its three
    // without the flag.
    if (::pipe2(ein, O_CLOEXEC) != 0) return std::unexpected(SftpFehler::getrennt());
    if (::pipe2(aus, O_CLOEXEC) != 0) {
        ::close(ein[0]), ::close(ein[1]);
        return std::unexpected(SftpFehler::getrennt());
    }
    if (::pipe2(fehl, O_CLOEXEC) != 0) {
        ::close(ein[0]), ::close(ein[1]), ::close(aus[0]), ::close(aus[1]);
        return std::unexpected(SftpFehler::getrennt());
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, ein[0], 0);
    posix_spawn_file_actions_adddup2(&fa, aus[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fehl[1], 2);
    // A session of its own makes the child a group leader, which the kill of -pid in beenden()
    // depends on.
    kindprozess::Attribute attr(POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, programm.c_str(), &fa, attr.zeiger(), argv.data(), envp.data());
    // The child's ends are closed in this process too: while it held the write ends itself, its
    // reads would never see the end of the stream.
    posix_spawn_file_actions_destroy(&fa);
    ::close(ein[0]), ::close(aus[1]), ::close(fehl[1]);
    if (rc != 0) {
        ::close(ein[1]), ::close(aus[0]), ::close(fehl[0]);
        auto io = os_fehler(rc);
        return std::unexpected(SftpFehler{fmt::format("ssh lässt sich nicht starten: {}", io.text), io.art});
    }

    ::fcntl(ein[1], F_SETFL, ::fcntl(ein[1], F_GETFL) | O_NONBLOCK);
    // Room for a whole transfer window (32 requests of 32 KiB) in each direction: writers rarely find the
    // pipe full, and each wake-up moves more data. Where the system refuses, the default size serves.
    ::fcntl(ein[1], F_SETPIPE_SZ, 1 << 20);
    ::fcntl(aus[0], F_SETPIPE_SZ, 1 << 20);
    auto innen = std::make_shared<Innen>();
    innen->eingabe = ein[1];
    innen->pid = pid;
    innen->letztes_paket = jetzt().time_since_epoch().count();
    std::thread(fehler_sammeln, innen, fehl[0]).detach();
    auto leser = std::make_unique<FdLeser>(aus[0], 262'144);

    std::string init = paket_mit(INIT, std::nullopt, Schreiber().u32(3).nehmen());
    if (auto s = senden(*innen, init, nullptr); !s) {
        // ssh may have ended before reading anything: explain from its error output below.
    }
    // Read on this thread before the dispatcher starts, because VERSION has no id: the dispatcher
    // would take the first 4 bytes of its payload for one.
    auto erstes = paket_lesen(*leser);
    if (!erstes) {
        {
            std::lock_guard l(innen->kind_m);
            // Gives ssh up to 50 times 20 ms, one second, to exit by itself and write its reason;
            // beenden() then kills a child that is still there.
            for (int i = 0; i < 50 && innen->pid > 0; ++i) {
                int status;
                if (::waitpid(innen->pid, &status, WNOHANG) == innen->pid) {
                    innen->pid = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        // Once the child is gone its error output ends; wait for the reader to have all of it rather than
        // guessing a delay (a loaded machine needs longer than an idle one).
        beenden(*innen);
        std::string tail;
        {
            std::unique_lock l(innen->fehler_m);
            // Bounded, because a helper of ssh that inherited the error stream could keep it open.
            innen->fehler_cv.wait_for(l, std::chrono::seconds(5), [&] { return innen->fehler_zu; });
            tail = innen->fehlerausgabe;
        }
        return std::unexpected(ssh_fehler(tail));
    }
    if (erstes->typ != VERSION) {
        beenden(*innen);
        return std::unexpected(SftpFehler{"Server spricht kein SFTP", IoArt::InvalidData});
    }
    std::thread(verteilen, innen, std::move(leser)).detach();
    bool posix = false;
    // The payload is the version number, then pairs of extension name and data; running out of
    // bytes is the normal end of the loop.
    if (erstes->daten.size() >= 4) {
        Leser l(erstes->daten);
        (void)l.u32();
        for (;;) {
            auto n = l.string();
            if (!n) break;
            auto d = l.string_ansicht();
            if (!d) break;
            if (text_aus(*n) == POSIX_RENAME) posix = true;
        }
    }
    return Start{std::move(innen), posix};
}

Ergebnis<std::shared_ptr<Sitzung>> Sitzung::oeffnen(const Ziel& ziel, std::optional<Fragen> fragen,
                                                    std::optional<Befehl> befehl) {
    auto start = starten(ziel, fragen, befehl);
    if (!start) return std::unexpected(start.error());
    std::shared_ptr<Sitzung> s(new Sitzung());
    s->ziel_ = ziel;
    s->name_ = ziel.host;
    s->fragen_ = std::move(fragen);
    s->befehl_ = std::move(befehl);
    s->verbindung_ = std::move(start->innen);
    s->posix_rename_ = start->posix_rename;
    auto heim = s->realpath(".");
    if (!heim) return std::unexpected(heim.error());  // the session's end kills ssh
    s->heim_ = std::move(*heim);
    return s;
}

Sitzung::~Sitzung() {
    std::shared_ptr<Innen> v;
    {
        std::lock_guard l(verbindung_m_);
        v = verbindung_;
    }
    // The reader threads hold Innen as well, so just letting go of the pointer would leave ssh
    // running.
    if (v) beenden(*v);
}

std::shared_ptr<Innen> Sitzung::verbindung() const {
    std::lock_guard l(verbindung_m_);
    return verbindung_;
}

bool Sitzung::lebt() const { return !verbindung()->tot; }

int Sitzung::kind_pid() const {
    auto v = verbindung();
    std::lock_guard l(v->kind_m);
    return v->pid;
}

std::string Sitzung::ssh_ausgabe() const {
    auto v = verbindung();
    std::lock_guard l(v->fehler_m);
    return v->fehlerausgabe;
}

Ergebnis<void> Sitzung::neu_verbinden() {
    // One thread at a time rebuilds the connection; those that waited find it alive and return.
    // The new ssh is started without holding verbindung_m_, so verbindung() does not block for the
    // length of a login.
    std::lock_guard sperre(neu_sperre_);
    if (lebt()) return {};
    auto start = starten(ziel_, fragen_, befehl_);
    if (!start) return std::unexpected(start.error());
    std::shared_ptr<Innen> alt;
    {
        std::lock_guard l(verbindung_m_);
        alt = std::exchange(verbindung_, std::move(start->innen));
    }
    beenden(*alt);
    return {};
}

Ergebnis<Empfang> Sitzung::anfrage_bei(const std::shared_ptr<Innen>& v, std::uint8_t typ, std::string_view body,
                                       const std::atomic<bool>* abbruch) {
    Teil t{typ, body, {}};
    std::vector<Empfang> e;
    if (auto r = anfragen_bei(v, std::span(&t, 1), e, abbruch); !r) return std::unexpected(r.error());
    return std::move(e.front());
}

// Enters a slot for each part before its first byte goes out, because the reply can arrive before
// senden_v() returns. The new entries are appended to empfang in the order of teile; on failure it
// is cut back to its former size, so the caller gets all of them or none.
Ergebnis<void> Sitzung::anfragen_bei(const std::shared_ptr<Innen>& v, std::span<const Teil> teile,
                                     std::vector<Empfang>& empfang, const std::atomic<bool>* abbruch) {
    if (v->tot) return std::unexpected(v->ende_fehler());
    const std::size_t anfang = empfang.size();
    std::vector<std::uint32_t> ids;
    ids.reserve(teile.size());
    {
        std::lock_guard l(v->wartende_m);
        for (std::size_t k = 0; k < teile.size(); ++k) {
            std::uint32_t id = v->naechste_id.fetch_add(1);
            auto p = std::make_shared<Postfach>();
            p->verbindung = v;
            p->gesendet = jetzt();
            auto [it, neu] = v->wartende.try_emplace(id, p);
            // The 32-bit ids wrap round after 4294967296 requests. A request still waiting under
            // the same number is dropped, as its reply could no longer be told apart.
            if (!neu) {
                it->second->verwerfen();
                it->second = p;
            }
            ids.push_back(id);
            empfang.emplace_back(std::move(p));
        }
    }
    auto zuruecknehmen = [&] {
        std::lock_guard l(v->wartende_m);
        for (auto id : ids) v->wartende.erase(id);
        empfang.resize(anfang);
    };
    // The dispatcher may have emptied the map between the dead check and the insert.
    if (v->tot) {
        zuruecknehmen();
        return std::unexpected(v->ende_fehler());
    }
    std::vector<std::string> verwaist;
    {
        std::lock_guard l(v->verwaist_m);
        verwaist.swap(v->verwaiste_griffe);
    }
    for (const auto& h : verwaist) {
        std::string zu = paket_mit(CLOSE, v->naechste_id.fetch_add(1), Schreiber().string(h).nehmen());
        (void)senden(*v, zu, nullptr);  // nobody waits for its answer
    }
    // Each packet: length, type and id in a small header, the body where the caller keeps it.
    std::vector<std::array<char, 9>> koepfe(teile.size());
    // iov points into koepfe and the caller's bodies without copying. koepfe therefore has its
    // full size from the start, and none of these buffers may change until senden_v() returns.
    std::vector<iovec> iov;
    iov.reserve(2 * teile.size());
    for (std::size_t k = 0; k < teile.size(); ++k) {
        const auto& t = teile[k];
        auto n = static_cast<std::uint32_t>(5 + t.kopf.size() + t.daten.size());
        auto id = ids[k];
        koepfe[k] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n), static_cast<char>(t.typ),
                     char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
        iov.push_back({koepfe[k].data(), koepfe[k].size()});
        if (!t.kopf.empty()) iov.push_back({const_cast<char*>(t.kopf.data()), t.kopf.size()});
        if (!t.daten.empty()) iov.push_back({const_cast<char*>(t.daten.data()), t.daten.size()});
    }
    if (auto s = senden_v(*v, iov, abbruch); !s) {
        // Taking the slots back fits each way of failing: a cancel is accepted only before the
        // first byte, and otherwise the connection is dead, so no reply to these ids is expected.
        zuruecknehmen();
        return std::unexpected(s.error());
    }
    return {};
}

Ergebnis<Empfang> Sitzung::anfrage(std::uint8_t typ, std::string_view body, const std::atomic<bool>* abbruch) {
    return anfrage_bei(verbindung(), typ, body, abbruch);
}

// Turns a STATUS with a non-zero code into an error but passes code 0 on as a reply, so callers
// that need another type must check typ, as handle() does.
Ergebnis<Antwort> Sitzung::warten(Empfang e, std::string_view pfad, const std::atomic<bool>* abbruch) {
    auto a = e.abwarten(abbruch);
    if (!a) return std::unexpected(a.error());
    if (a->typ == STATUS) {
        Leser l(a->daten);
        auto code = l.u32();
        if (!code) return std::unexpected(SftpFehler::zu_kurz());
        if (*code == 0) return std::move(*a);
        auto text = l.string_ansicht();
        return std::unexpected(status_fehler(*code, text ? text_aus(*text) : std::string(), pfad));
    }
    return std::move(*a);
}

Ergebnis<Griff> Sitzung::handle(std::uint8_t typ, std::string_view body, std::string_view pfad,
                                const std::atomic<bool>* abbruch) {
    auto v = verbindung();
    auto e = anfrage_bei(v, typ, body, abbruch);
    if (!e) return std::unexpected(e.error());
    Empfang bleibt = *e;
    auto a = warten(std::move(*e), pfad, abbruch);
    if (!a) {
        // A handle the server opens after the wait was given up must not stay open there.
        if (a.error().art == IoArt::Interrupted) {
            // A handle that has already arrived is closed now; one that comes later goes back from
            // zustellen() to the dispatcher, which stores it for closing.
            if (auto spaet = bleibt.aufgeben(); spaet && spaet->typ == HANDLE) {
                Leser l(spaet->daten);
                if (auto h = l.string()) schliessen(Griff{std::move(*h), v}, abbruch);
            }
        }
        return std::unexpected(a.error());
    }
    if (a->typ != HANDLE) return std::unexpected(unerwartet());
    Leser l(a->daten);
    auto h = l.string();
    if (!h) return std::unexpected(h.error());
    // The handle travels with the connection it was opened on: after a reconnect its bytes could
    // mean nothing, or another file, to the new server process.
    return Griff{std::move(*h), std::move(v)};
}

void Sitzung::schliessen(Griff griff, const std::atomic<bool>* abbruch) {
    // abbruch is not passed on to the sending, so a cancelled operation still tries to close its
    // handle; it just does not wait for the answer. Errors are ignored.
    auto e = anfrage_bei(griff.verbindung, CLOSE, Schreiber().string(griff.handle).nehmen());
    if (e && !(abbruch && abbruch->load())) (void)warten(std::move(*e), "", abbruch);
}

}  // namespace lk_vfs::sftp
