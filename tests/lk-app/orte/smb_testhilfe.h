/*
 * Runs real server programs as children of the test process. Both classes do their work in the
 * constructor: they check for the needed programs, start a child through starten and poll for up
 * to a minute, Smbd for an open port, Gvfs for a file with the bus address. A failure doesn't
 * throw but leaves a text in grund(), which a test has to look at before it uses the port or the
 * bus. starten gives the child a process group of its own, and stopping signals that whole group
 * through the negated process id.
 */
#pragma once
// A throw-away Samba server on 127.0.0.1 (free port, its own configuration and state folders, a guest share
// "gast" and a share "privat" for the user root with the password "geheim"), and gvfs in a private session
// bus for the mount tests.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gemeinsam/freier_port.h"
#include "gemeinsam/testordner.h"

namespace lktest {

// A completed TCP connection is the only sign used: true means that something listens there, not
// that SMB already works. Without a socket, connect fails on -1 and the answer is false.
inline bool port_offen(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// Returns the child's process id, or -1 when fork fails, which the callers' pid_ > 0 tests treat
// as nothing to stop. execv searches no PATH, so argv[0] has to be a full path; a program that
// can't be run shows up only as exit status 127.
inline pid_t starten(const std::vector<std::string>& argv, const std::string& ausgabe, const char* tmpdir = nullptr) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        if (tmpdir) ::setenv("TMPDIR", tmpdir, 1);
        std::FILE* f = std::fopen(ausgabe.c_str(), "w");
        if (f) {
            ::dup2(::fileno(f), 1);
            ::dup2(::fileno(f), 2);
        }
        std::vector<char*> a;
        for (auto& x : argv) a.push_back(const_cast<char*>(x.c_str()));
        a.push_back(nullptr);
        ::execv(a[0], a.data());
        ::_exit(127);
    }
    return pid;
}

class Smbd {
public:
    Smbd() {
        if (::access("/usr/sbin/smbd", X_OK) != 0) {
            grund_ = "smbd fehlt (Paket samba)";
            return;
        }
        if (::geteuid() != 0) {
            grund_ = "smbd braucht hier root";
            return;
        }
        // Samba's RPC helpers talk over sockets in these folders: a short path keeps them below the socket limit.
        char vorlage[] = "/tmp/lk-smb-XXXXXX";
        if (!::mkdtemp(vorlage)) {
            grund_ = "kein Ordner für smbd";
            return;
        }
        // Set only once the folder exists: an empty kurz_ tells the destructor to delete nothing.
        kurz_ = vorlage;
        const std::filesystem::path d = kurz_;
        for (auto u : {"run", "lock", "state", "cache", "private", "ncalrpc", "gast", "privat", "tmp"})
            std::filesystem::create_directories(d / u);
        // The guest works as nobody: it must reach the shares and the IPC share's folder (the temporary folder).
        ::chmod(d.c_str(), 0755);
        for (auto u : {"gast", "privat", "tmp"}) ::chmod((d / u).c_str(), 01777);
        port_ = freier_port();
        konf_ = (d / "smb.conf").string();
        std::ofstream k(konf_);
        k << "[global]\n  workgroup = TEST\n  server role = standalone server\n  map to guest = Bad User\n"
          << "  smb ports = " << port_ << "\n  interfaces = 127.0.0.1\n  bind interfaces only = yes\n"
          << "  disable netbios = yes\n  server min protocol = SMB2\n  load printers = no\n"
          << "  printcap name = /dev/null\n  disable spoolss = yes\n";
        // The first entry fixes the pair type that the bare braces after it take on. Without these
        // settings Samba would fall back on its built-in system folders.
        for (auto [schluessel, u] : {std::pair{"pid directory", "run"}, {"lock directory", "lock"}, {"state directory", "state"},
                                     {"cache directory", "cache"}, {"private dir", "private"}, {"ncalrpc dir", "ncalrpc"}})
            k << "  " << schluessel << " = " << (d / u).string() << "\n";
        k << "  passdb backend = tdbsam:" << (d / "private/passdb.tdb").string() << "\n"
          << "  log file = " << (d / "log.%m").string() << "\n"
          << "[gast]\n  path = " << (d / "gast").string() << "\n  guest ok = yes\n  read only = no\n  comment = Gäste\n"
          << "[privat]\n  path = " << (d / "privat").string() << "\n  valid users = root\n  read only = no\n";
        // smbpasswd and smbd read this file next; unclosed, the end of the text could still sit in
        // the stream's buffer.
        k.close();
        // With -s, smbpasswd takes the new password twice from standard input, hence the two
        // lines. The pipeline's status is that of its last command, smbpasswd.
        const std::string befehl = "printf 'geheim\\ngeheim\\n' | /usr/bin/smbpasswd -c '" + konf_ + "' -a -s root >/dev/null 2>&1";
        if (std::system(befehl.c_str()) != 0) {
            grund_ = "smbpasswd ging nicht";
            return;
        }
        starten_();
    }
    ~Smbd() {
        // The processes go first, since a running server could put new files into the folder
        // during the deletion.
        anhalten();
        std::error_code f;
        if (!kurz_.empty()) std::filesystem::remove_all(kurz_, f);
    }

    // Why there is no server, or nothing.
    const std::optional<std::string>& grund() const { return grund_; }
    int port() const { return port_; }
    const std::filesystem::path& ordner() const { return kurz_; }
    // A test may call this early to take the server away; the destructor's second call then finds
    // pid_ at 0 and does nothing. The folder stays until destruction.
    void anhalten() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
            // smbd starts its RPC helpers on demand in a session of their own; they carry our configuration.
            std::error_code f;
            for (const auto& e : std::filesystem::directory_iterator("/proc", f)) {
                std::ifstream c(e.path() / "cmdline", std::ios::binary);
                std::string zeile;
                try {
                    zeile.assign(std::istreambuf_iterator<char>(c), {});
                } catch (const std::ios_base::failure&) {
                    continue;  // the process ended between open and read (ESRCH)
                }
                // cmdline separates the arguments by zero bytes and konf_ is one whole argument,
                // so a plain search finds it. The random folder name in it keeps other Samba
                // servers out of the match.
                if (zeile.find(konf_) != std::string::npos) ::kill(std::atoi(e.path().filename().c_str()), SIGKILL);
            }
        }
    }

private:
    void starten_() {
        // With -F smbd stays in the foreground, so pid_ remains the server itself and not a parent
        // that exits at once. --no-process-group leaves it in the group that anhalten kills.
        pid_ = starten({"/usr/sbin/smbd", "-F", "--no-process-group", "-s", konf_, "--debug-stdout"},
                       (kurz_ / "smbd.out").string(), (kurz_ / "tmp").c_str());
        // 1200 rounds of 50 ms make about 60 seconds. An smbd that has died isn't noticed earlier;
        // the wait runs out and its output goes into grund_.
        for (int i = 0; i < 1200 && !port_offen(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!port_offen(port_)) grund_ = "smbd antwortet nicht: " + lesen(kurz_ / "smbd.out");
    }
    std::filesystem::path kurz_;
    std::optional<std::string> grund_;
    std::string konf_;
    int port_ = 0;
    pid_t pid_ = 0;
};

// A private session bus with gvfs; the mount tests need it, gvfsd-fuse and /dev/fuse.
class Gvfs {
public:
    Gvfs() {
        if (::access("/usr/bin/dbus-run-session", X_OK) != 0) {
            grund_ = "kein dbus-run-session (Paket dbus)";
            return;
        }
        if (::access("/usr/libexec/gvfsd-fuse", X_OK) != 0) {
            grund_ = "kein gvfsd-fuse (Paket gvfs-fuse)";
            return;
        }
        if (::access("/usr/libexec/gvfsd-smb", X_OK) != 0) {
            grund_ = "kein SMB-Teil von gvfs (Paket gvfs-backends)";
            return;
        }
        struct stat st {};
        if (::stat("/dev/fuse", &st) != 0) {
            grund_ = "kein /dev/fuse";
            return;
        }
        const std::string adresse = (ordner_.pfad() / "bus").string();
        // The rename makes the address appear complete in one step, so the loop below can't read a
        // half-written file. dbus-run-session ends with its command: the sleep keeps the bus
        // alive, for 600 seconds at most.
        pid_ = starten({"/usr/bin/dbus-run-session", "--", "/bin/sh", "-c",
                        "echo \"$DBUS_SESSION_BUS_ADDRESS\" > '" + adresse + ".neu'; mv '" + adresse + ".neu' '" + adresse +
                            "'; exec sleep 600"},
                       (ordner_.pfad() / "bus.out").string());
        for (int i = 0; i < 2400 && !std::filesystem::exists(adresse); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::string a = lesen(adresse);
        while (!a.empty() && (a.back() == '\n' || a.back() == ' ')) a.pop_back();
        if (a.empty()) {
            grund_ = "Sitzungsbus startet nicht: " + lesen(ordner_.pfad() / "bus.out");
            return;
        }
        const char* alt = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (alt) alt_ = alt;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", a.c_str(), 1);
    }
    ~Gvfs() {
        if (const char* lauf = std::getenv("XDG_RUNTIME_DIR")) {
            const std::string g = std::string(lauf) + "/gvfs";
            std::system(("/usr/bin/fusermount -u -z '" + g + "' >/dev/null 2>&1").c_str());
        }
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (alt_) ::setenv("DBUS_SESSION_BUS_ADDRESS", alt_->c_str(), 1);
        else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    const std::optional<std::string>& grund() const { return grund_; }

private:
    TestOrdner ordner_;
    std::optional<std::string> grund_;
    std::optional<std::string> alt_;
    pid_t pid_ = 0;
};

}  // namespace lktest
