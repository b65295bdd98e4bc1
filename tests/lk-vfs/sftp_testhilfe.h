/*
 * Each helper gives a test something to connect to: a command that the client starts as its child,
 * or a target for a login through ssh. The fake server's thread blocks until the child has opened
 * both FIFOs, so a test must open a session with befehl(), or the destructor's join never returns.
 * The server should be declared before the session, so that the session goes first. The sshd
 * helper puts its config path into the process environment, so only one may exist at a time.
 */
#pragma once
// Test helpers for the SFTP client: OpenSSH's sftp-server over pipes, a scripted fake server behind two
// FIFOs, and a throw-away sshd on loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "gemeinsam/freier_port.h"
#include "gemeinsam/testordner.h"
#include "lk-vfs/sftp.h"

namespace sftptest {

inline lk_vfs::sftp::Befehl sftp_server() { return {"/usr/lib/openssh/sftp-server", {}}; }

// On failure the test is already marked as failed and the result is nullptr, so callers still need
// an ASSERT_TRUE before they use it.
inline std::shared_ptr<lk_vfs::sftp::Sitzung> direkt() {
    auto s = lk_vfs::sftp::Sitzung::oeffnen(lk_vfs::sftp::Ziel{"lokal"}, std::nullopt, sftp_server());
    EXPECT_TRUE(s) << (s ? "" : s.error().meldung);
    return s ? *s : nullptr;
}

// Four bytes, highest first, as SFTP sends numbers: 5 becomes 00 00 00 05.
inline std::string be32(std::uint32_t v) { return lk_vfs::sftp::Schreiber().u32(v).nehmen(); }

// n bytes of a pattern that repeats only after a long stretch, so a shifted or lost chunk shows.
inline std::string muster(std::size_t n) {
    std::string s(n, '\0');
    // Without i / 7 the pattern would repeat after 256 bytes, and all chunks of 32,768 would look
    // alike. With it the period is 7 * 256 = 1,792, which doesn't divide the chunk size, so
    // swapped neighbours differ.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return s;
}

// An upload source over a string, from a position on.
class StringQuelle : public lk_vfs::sftp::Quelle {
public:
    explicit StringQuelle(std::string d, std::size_t ab = 0) : daten(std::move(d)), pos(ab) {}
    std::string daten;
    std::size_t pos = 0;
    std::expected<std::size_t, lk_vfs::IoFehler> lesen(std::span<char> ziel) override {
        // pos must not exceed the length, or the subtraction wraps around. At the end n is 0,
        // which tells the reader that nothing is left.
        std::size_t n = std::min(ziel.size(), daten.size() - pos);
        std::memcpy(ziel.data(), daten.data() + pos, n);
        pos += n;
        return n;
    }
};

// A server whose every reply the test writes itself. The child is a shell that relays its pipes to two FIFOs.
class FakeServer {
public:
    using Skript = std::function<void(FakeServer&)>;

    // With version set to false the INIT is read but not answered, and the script has to send the
    // first reply itself.
    explicit FakeServer(Skript skript, bool version = true) {
        anfragen_ = (ordner_ / "anfragen").string();
        antworten_ = (ordner_ / "antworten").string();
        ::mkfifo(anfragen_.c_str(), 0600);
        ::mkfifo(antworten_.c_str(), 0600);
        faden_ = std::thread([this, skript = std::move(skript), version] {
            // Opening a FIFO blocks until the other end is opened too. The child opens both at the
            // same time, so this order can't lock up.
            aus_ = ::open(antworten_.c_str(), O_WRONLY);
            ein_ = ::open(anfragen_.c_str(), O_RDONLY);
            // INIT is the one request without an id: 4 bytes length, 1 type, 4 version. That is
            // why it isn't read with anfrage().
            std::string init = roh(9);
            // Length 5 covers the type byte 2 and the version 3; no extensions are announced.
            if (version) schreiben(be32(5) + "\x02" + be32(3));
            skript(*this);
        });
    }
    ~FakeServer() {
        // The thread uses both descriptors, so they may be closed only after it has ended. A
        // script that waits for a request nobody sends ends once the client's side is closed.
        if (faden_.joinable()) faden_.join();
        if (ein_ >= 0) ::close(ein_);
        if (aus_ >= 0) ::close(aus_);
    }

    lk_vfs::sftp::Befehl befehl() const {
        // The replies are copied in the background while exec turns the shell itself into the
        // copier of the requests. Both directions have to run at once.
        return {"/bin/sh", {"-c", "cat '" + antworten_ + "' & exec cat > '" + anfragen_ + "'"}};
    }

    std::string roh(std::size_t n) {
        std::string s(n, '\0');
        std::size_t da = 0;
        while (da < n) {
            auto r = ::read(ein_, s.data() + da, n - da);
            // At the end of input or on an error the bytes read so far are dropped, so callers get
            // either n bytes or none.
            if (r <= 0) return {};
            da += static_cast<std::size_t>(r);
        }
        return s;
    }
    // One request: (type, id, body after the id).
    struct Anfrage {
        std::uint8_t typ = 0;
        std::uint32_t id = 0;
        std::string body;
    };
    Anfrage anfrage() {
        auto kopf = roh(4);
        // A cut-off request comes back with type 0 and id 0, which scripts can use to stop.
        if (kopf.size() < 4) return {};
        lk_vfs::sftp::Leser l(kopf);
        auto n = *l.u32();
        auto rest = roh(n);
        if (rest.size() < 5) return {};
        lk_vfs::sftp::Leser r(std::string_view(rest).substr(1));
        // The body starts after 1 type byte and 4 id bytes.
        return {static_cast<std::uint8_t>(rest[0]), *r.u32(), rest.substr(5)};
    }
    void schreiben(const std::string& bytes) {
        std::string_view rest = bytes;
        while (!rest.empty()) {
            // A pipe may take only part of the data, so the loop goes on with the rest.
            auto w = ::write(aus_, rest.data(), rest.size());
            if (w <= 0) return;
            rest.remove_prefix(static_cast<std::size_t>(w));
        }
    }
    // A framed reply of a type, an id and a body.
    void antwort(std::uint8_t typ, std::uint32_t id, const std::string& body) {
        // The length counts type, id and body but not itself: a status with its 12 body bytes gets
        // 17.
        schreiben(be32(static_cast<std::uint32_t>(5 + body.size())) + static_cast<char>(typ) + be32(id) + body);
    }
    // The two zeros are the lengths of an empty message and an empty language tag.
    void status(std::uint32_t id, std::uint32_t code) { antwort(101, id, be32(code) + be32(0) + be32(0)); }
    // Answers the REALPATH of "." with which every session starts: the login folder is "/".
    void heim_beantworten() {
        auto rp = anfrage();
        antwort(104, rp.id, be32(1) + lk_vfs::sftp::Schreiber().string("/").string("").nehmen() + be32(0));
    }

private:
    lktest::TestOrdner ordner_;
    std::string anfragen_, antworten_;
    int ein_ = -1, aus_ = -1;
    std::thread faden_;
};

inline bool laeuft(const std::string& befehl) { return std::system(befehl.c_str()) == 0; }

// A throw-away sshd on 127.0.0.1 with its own host key and a client key; the client config is in LK_SSH_CONFIG.
class Sshd {
public:
    Sshd() {
        auto d = ordner_.pfad().string();
        EXPECT_TRUE(laeuft("ssh-keygen -q -t ed25519 -N '' -f '" + d + "/host' >/dev/null"));
        EXPECT_TRUE(laeuft("ssh-keygen -q -t ed25519 -N '' -f '" + d + "/client' >/dev/null"));
        std::filesystem::copy_file(d + "/client.pub", d + "/authorized_keys");
        ::chmod((d + "/authorized_keys").c_str(), 0600);
        port_ = lktest::freier_port();
        // StrictModes is off because sshd would otherwise check owner and rights of the folders
        // above the key file, which a temporary folder may not satisfy.
        std::ofstream(d + "/sshd_config") << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << d
                                          << "/host\nPidFile " << d << "/sshd.pid\nAuthorizedKeysFile " << d
                                          << "/authorized_keys\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                                             "KbdInteractiveAuthentication no\nPermitRootLogin yes\n"
                                             "Subsystem sftp /usr/lib/openssh/sftp-server\n";
        std::string pub = lktest::lesen(d + "/host.pub");
        std::ofstream(d + "/known_hosts") << "[127.0.0.1]:" << port_ << " " << pub;
        // IdentityAgent none keeps keys from a running agent out, so a login succeeds with the
        // client key made here or not at all.
        std::ofstream(d + "/ssh_config") << "Host testserver\n  HostName 127.0.0.1\n  User " << benutzer()
                                         << "\n  IdentityFile " << d << "/client\n  UserKnownHostsFile " << d
                                         << "/known_hosts\n  StrictHostKeyChecking yes\n  IdentityAgent none\n";
        ::setenv("LK_SSH_CONFIG", (d + "/ssh_config").c_str(), 1);
        // sshd refuses to start without its privilege separation folder.
        std::error_code ec;
        // An error is ignored here; if sshd can't start because of it, the wait below notices.
        std::filesystem::create_directories("/run/sshd", ec);
        pid_ = ::fork();
        // With -D sshd stays in the foreground, so pid_ is the server itself and can be stopped
        // later.
        if (pid_ == 0) {
            ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", (d + "/sshd_config").c_str(), "-E",
                    (d + "/sshd.log").c_str(), nullptr);
            ::_exit(127);
        }
        bereit_ = auf_port_warten();
        EXPECT_TRUE(bereit_) << lktest::lesen(d + "/sshd.log");
    }
    ~Sshd() {
        // pid_ is -1 once the server has been reaped, and kill with -1 would signal every process
        // the user may reach.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        ::unsetenv("LK_SSH_CONFIG");
    }
    std::uint16_t port() const { return port_; }
    bool bereit() const { return bereit_; }
    const std::filesystem::path& ordner() const { return ordner_.pfad(); }
    // The name matches the Host block in the written config, which supplies address, user and key.
    lk_vfs::sftp::Ziel ziel() const { return {"testserver", "", std::nullopt, port_, lk_vfs::sftp::Anmeldung::Agent}; }
    static std::string benutzer() {
        const char* u = std::getenv("USER");
        return u && *u ? u : "root";
    }

private:
    // Polls until the port accepts connections (or sshd has exited).
    bool auf_port_warten() {
        auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < ende) {
            // This call also reaps an sshd that has exited, so pid_ is reset to keep the
            // destructor away from it.
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port_);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(s);
            if (ok) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    lktest::TestOrdner ordner_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    bool bereit_ = false;
};

}  // namespace sftptest
