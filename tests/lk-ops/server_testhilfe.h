#pragma once
// Set-up for server jobs: OpenSSH's sftp-server over pipes is the server (its folders are folders of the test,
// a killed child stands for a dropped network), the run gets a clock driven by hand so that reconnect waits pass
// at once, and a few helpers look at what is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gemeinsam/testordner.h"
#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/skript.h"
#include "lk-vfs/sftp.h"
#include "lk-vfs/sftp_testhilfe.h"

namespace servertest {

namespace fs = std::filesystem;
using lk_ops::SitzungPtr;

// A session on a fresh sftp-server child (with extra server options, e.g. "-P setstat" to refuse requests).
inline SitzungPtr sitzung(std::vector<std::string> optionen = {}, std::string name = "srv") {
    lk_vfs::sftp::Befehl b = sftptest::sftp_server();
    b.argumente = std::move(optionen);
    auto s = lk_vfs::sftp::Sitzung::oeffnen(lk_vfs::sftp::Ziel{"lokal"}, std::nullopt, b);
    EXPECT_TRUE(s) << (s ? "" : s.error().meldung);
    if (!s) return nullptr;
    (*s)->benennen(std::move(name));
    return *s;
}

// The server's entry for a path, as a page would list it.
inline lk_vfs::Eintrag eintrag(lk_vfs::sftp::Sitzung& s, const fs::path& pfad) {
    auto liste = s.auflisten(pfad.parent_path().string());
    EXPECT_TRUE(liste) << (liste ? "" : liste.error().meldung);
    if (liste)
        for (auto& e : *liste)
            if (e.name == pfad.filename().string()) return e;
    ADD_FAILURE() << "kein Eintrag " << pfad;
    return {};
}

inline std::pair<std::string, lk_vfs::Eintrag> gewaehlt(lk_vfs::sftp::Sitzung& s, const fs::path& pfad) {
    return {pfad.string(), eintrag(s, pfad)};
}

// Every hidden temporary name left in a tree.
inline std::vector<std::string> reste(const fs::path& p) {
    std::vector<std::string> r;
    if (!fs::exists(p)) return r;
    for (auto& e : fs::recursive_directory_iterator(p, fs::directory_options::skip_permission_denied))
        if (e.path().filename().string().find(".lk-") != std::string::npos) r.push_back(e.path().string());
    return r;
}

// The size of the one hidden temporary file in a tree (0 when there is none).
inline std::uint64_t teilgroesse(const fs::path& p) {
    const auto r = reste(p);
    return r.size() == 1 ? fs::file_size(r.front()) : 0;
}

inline fs::path korb() { return fs::path(std::getenv("XDG_DATA_HOME")) / "Trash" / "files"; }
inline std::size_t im_korb() {
    return fs::exists(korb()) ? static_cast<std::size_t>(std::distance(fs::directory_iterator(korb()), {})) : 0;
}

// Bytes that differ from one file to the next (a counter pattern, so a misplaced block shows).
inline std::string muster(std::size_t n, char salz = 0) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 4096 + salz) & 0xFF);
    return s;
}

inline void mtime_setzen(const fs::path& p, time_t t) {
    struct ::utimbuf u {t, t};
    ::utime(p.c_str(), &u);
}

inline void toeten(const SitzungPtr& s) { ::kill(s->kind_pid(), SIGKILL); }

// A run whose reconnect waits pass at once; the clock's total shows what was waited.
struct HandLauf {
    HandLauf(lk_ops::Begleiter& b, const lk_ops::Abbruch& a, std::vector<SitzungPtr> s) : lauf(b, a, std::move(s)) {
        lauf.uhr = [this] { return jetzt; };
        lauf.schlafen = [this](std::chrono::milliseconds d) { jetzt += d; };
    }
    std::chrono::steady_clock::time_point jetzt{};
    lk_ops::Lauf lauf;
};

// sftp-server behind a relay in the test that can drop the connection at an exact point of a transfer: once
// armed, the first connection ends where the file data passed in one direction (DATA replies of a download,
// WRITE requests of an upload) would exceed the given count; whole packets pass, the one that crosses does not.
// Later connections pass untouched, or are refused while the server "stays away".
class Abbruchstelle {
public:
    enum class Richtung { Lesen, Schreiben };

    Abbruchstelle() {
        anfragen_ = (ordner_ / "anfragen").string();
        antworten_ = (ordner_ / "antworten").string();
        ::mkfifo(anfragen_.c_str(), 0600);
        ::mkfifo(antworten_.c_str(), 0600);
        faden_ = std::thread([this] { laufen(); });
    }
    ~Abbruchstelle() {
        ende_ = true;
        // Wakes a relay that waits for the next connection to open the pipes, and lets every later open of them
        // return at once: opened for reading and writing, a pipe has both ends. (A non-blocking open for writing
        // fails while the relay has not yet begun its own open, which then waited for ever.) The relay only
        // makes new pipes after its opens, and looks at `ende_` before the next ones.
        const int a = ::open(anfragen_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        const int b = ::open(antworten_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        faden_.join();
        if (a >= 0) ::close(a);
        if (b >= 0) ::close(b);
    }
    lk_vfs::sftp::Befehl befehl() const {
        return {"/bin/sh", {"-c", "cat '" + antworten_ + "' & exec cat > '" + anfragen_ + "'"}};
    }
    SitzungPtr sitzung(std::string name = "srv") {
        auto s = lk_vfs::sftp::Sitzung::oeffnen(lk_vfs::sftp::Ziel{"lokal"}, std::nullopt, befehl());
        EXPECT_TRUE(s) << (s ? "" : s.error().meldung);
        if (!s) return nullptr;
        (*s)->benennen(std::move(name));
        return *s;
    }
    void scharf(Richtung r, std::uint64_t bytes) {
        richtung_ = r;
        grenze_ = bytes;
        gezaehlt_ = 0;
        scharf_ = true;
    }
    void wegbleiben(bool an) { weg_ = an; }
    bool geschnitten() const { return geschnitten_; }
    int verbindungen() const { return verbindungen_; }

private:
    void laufen() {
        while (!ende_) {
            const int ein = ::open(anfragen_.c_str(), O_RDONLY | O_CLOEXEC);
            const int aus = ::open(antworten_.c_str(), O_WRONLY | O_CLOEXEC);
            if (ende_ || ein < 0 || aus < 0 || weg_) {
                if (ein >= 0) ::close(ein);
                if (aus >= 0) ::close(aus);
                continue;
            }
            ++verbindungen_;
            int zum[2], vom[2];
            if (::pipe2(zum, O_CLOEXEC) != 0 || ::pipe2(vom, O_CLOEXEC) != 0) break;
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::dup2(zum[0], 0);
                ::dup2(vom[1], 1);
                ::execl("/usr/lib/openssh/sftp-server", "sftp-server", nullptr);
                ::_exit(127);
            }
            ::close(zum[0]);
            ::close(vom[1]);
            int e = ein, a = aus;
            pumpen(e, a, zum[1], vom[0]);
            if (e >= 0) erneuern();
            if (e >= 0) ::close(e);
            if (a >= 0) ::close(a);
            ::close(zum[1]);
            ::close(vom[0]);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    void erneuern() {
        for (const auto& p : {anfragen_, antworten_}) {
            ::unlink(p.c_str());
            ::mkfifo(p.c_str(), 0600);
        }
    }
    // Whole packets in both directions; false once the cut is reached or a side has ended.
    struct Strom {
        int von, nach;
        std::uint8_t typ;  // the packets whose file data are counted, when armed for this direction
        std::string puffer;
        std::uint64_t pakete = 0;
    };
    bool weiter(Strom& s) {
        char b[65536];
        const ssize_t n = ::read(s.von, b, sizeof b);
        // Nothing to read after all: the closing test opened the request pipe for writing between the poll
        // that saw its end and this read (the reads never block, see `pumpen`).
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) return false;
        s.puffer.append(b, static_cast<std::size_t>(n));
        for (;;) {
            if (s.puffer.size() < 4) return true;
            const auto* u = reinterpret_cast<const unsigned char*>(s.puffer.data());
            const std::size_t laenge =
                (std::size_t(u[0]) << 24) | (std::size_t(u[1]) << 16) | (std::size_t(u[2]) << 8) | u[3];
            if (s.puffer.size() < 4 + laenge) return true;
            // The direction is read at each packet: the relay runs before the test arms it.
            const bool zaehlt = (richtung_ == Richtung::Schreiben) == (s.typ == lk_vfs::sftp::WRITE);
            if (zaehlt && scharf_ && laenge >= 5 && u[4] == s.typ) {
                gezaehlt_ += daten_laenge(s.puffer.substr(0, 4 + laenge), s.typ);
                if (gezaehlt_ > grenze_) {
                    scharf_ = false;
                    geschnitten_ = true;
                    return false;
                }
            }
            std::string_view rest(s.puffer.data(), 4 + laenge);
            while (!rest.empty()) {
                const ssize_t w = ::write(s.nach, rest.data(), rest.size());
                if (w <= 0) return false;
                rest.remove_prefix(static_cast<std::size_t>(w));
            }
            s.puffer.erase(0, 4 + laenge);
            ++s.pakete;
        }
    }
    // The data length of a DATA reply (after the id) or a WRITE request (after id, handle and offset).
    static std::uint64_t daten_laenge(const std::string& paket, std::uint8_t typ) {
        lk_vfs::sftp::Leser l(std::string_view(paket).substr(9));
        if (typ == lk_vfs::sftp::WRITE) {
            (void)l.string_ansicht();
            (void)l.u64();
        }
        auto d = l.string_ansicht();
        return d ? d->size() : 0;
    }
    void pumpen(int& ein, int& aus, int zum, int vom) {
        // Reads never block: the poll's answer can be out of date by the read (see `weiter`), and a blocked read
        // would keep the closing test waiting for ever.
        for (const int fd : {ein, vom}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        Strom hin{ein, zum, lk_vfs::sftp::WRITE, {}};
        Strom her{vom, aus, lk_vfs::sftp::DATA, {}};
        for (;;) {
            struct pollfd p[2] = {{ein, POLLIN, 0}, {vom, POLLIN, 0}};
            if (::poll(p, 2, 200) < 0 || ende_) return;
            if ((p[0].revents & (POLLIN | POLLHUP)) && !weiter(hin)) break;
            if ((p[1].revents & (POLLIN | POLLHUP)) && !weiter(her)) break;
        }
        if (!geschnitten_) return;
        // The client sees the connection end now; the server still carries out every request it was given, so
        // what it holds afterwards does not depend on timing. The next connection gets fresh pipes first: a
        // helper of the old one that has not yet seen the end must not read what belongs to the new one.
        erneuern();
        ::close(ein);
        ::close(aus);
        ein = aus = -1;
        her.nach = -1;
        char b[65536];
        const auto frist = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string rest = her.puffer;
        std::uint64_t antworten = her.pakete;
        while (antworten < hin.pakete && std::chrono::steady_clock::now() < frist) {
            for (;;) {
                if (rest.size() < 4) break;
                const auto* u = reinterpret_cast<const unsigned char*>(rest.data());
                const std::size_t laenge =
                    (std::size_t(u[0]) << 24) | (std::size_t(u[1]) << 16) | (std::size_t(u[2]) << 8) | u[3];
                if (rest.size() < 4 + laenge) break;
                rest.erase(0, 4 + laenge);
                ++antworten;
            }
            if (antworten >= hin.pakete) break;
            struct pollfd p {vom, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            const ssize_t n = ::read(vom, b, sizeof b);
            if (n < 0 && errno == EAGAIN) continue;
            if (n <= 0) break;
            rest.append(b, static_cast<std::size_t>(n));
        }
    }

    lktest::TestOrdner ordner_;
    std::string anfragen_, antworten_;
    std::thread faden_;
    std::atomic<bool> ende_{false}, scharf_{false}, geschnitten_{false}, weg_{false};
    std::atomic<Richtung> richtung_{Richtung::Lesen};
    std::atomic<std::uint64_t> grenze_{0}, gezaehlt_{0};
    std::atomic<int> verbindungen_{0};
};

// The log lines that begin with a text.
inline std::vector<std::string> zeilen_mit(const lktest::Skript& s, std::string_view anfang) {
    std::vector<std::string> r;
    for (const auto& z : s.zeilen)
        if (z.starts_with(anfang) || z.find(anfang) != std::string::npos) r.push_back(z);
    return r;
}

}  // namespace servertest
