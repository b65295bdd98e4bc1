// SFTP throughput and listing through a throw-away sshd on 127.0.0.1, side by side with OpenSSH's own sftp
// client over the same sshd, keys and cipher. Each of our runs opens its own session, as each sftp run does.
//
//   bench_sftp_uebertragung [benchmark flags]     needs root for sshd (or an sshd that may run as the user)
//   bench_sftp_uebertragung --aufsetzen           sets up keys, data and a background sshd; prints the folder
//   bench_sftp_uebertragung --holen DIR           one download of DIR/gross.bin (LK_SSH_CONFIG=DIR/ssh_config)
//   bench_sftp_uebertragung --bringen DIR         one upload to DIR/hoch.bin
//   bench_sftp_uebertragung --liste DIR           one listing of DIR/viele
//   bench_sftp_uebertragung --vergleich DIR [N]   N rounds (default 5) of get and put, ours and OpenSSH's
//                                                 sftp in turn; prints the CPU seconds per GiB of the client
//                                                 process alone (without its ssh child) and the medians
// The single runs are for whole-process timing beside `sftp -F DIR/ssh_config -b BATCH bench`.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lk-vfs/sftp_datei.h"

namespace fs = std::filesystem;
using namespace lk_vfs::sftp;

namespace {

// Times whole transfers and listings, ours and the sftp program's, against one local sshd whose
// folder, port and client configuration are kept in the global u. aufsetzen() fills u by making
// keys, configuration, daemon and test data; uebernehmen() fills it from a folder made earlier and
// starts nothing. One of the two has to run before ziel() is used, since that reads the port from
// u. main picks the mode: the registered benchmarks, a single run, or vergleich(), which counts
// CPU time. In that last mode sftp starts this program again in place of ssh, and main then goes
// to ssh_messen().
constexpr std::uint64_t GROSS = 256ull << 20;
// aufsetzen() creates this many files and the listing checks compare with it, so a folder made
// with another value fails them.
constexpr int EINTRAEGE = 10'000;

struct Umgebung {
    fs::path ordner;
    std::uint16_t port = 0;
    // Stays -1 unless aufsetzen() forked the daemon; abbauen() relies on that to know whether
    // there is a process to stop.
    pid_t sshd = -1;
    std::string config;
} u;

// The command goes through the shell, which is why callers put paths in quotes. Only exit code 0
// counts as success.
bool laeuft(const std::string& befehl) { return std::system(befehl.c_str()) == 0; }

// Lets the kernel choose: the zeroed address asks for port 0, bind assigns a free one and
// getsockname reads it back. The socket is closed again so that sshd can bind the number itself.
std::uint16_t freier_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t l = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
    ::close(s);
    return ntohs(a.sin_port);
}

// Tells whether something accepts connections on the port by making one and closing it at once,
// without any SSH exchange.
bool port_offen(std::uint16_t port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// Each step needs the ones before it: the port goes into both configurations and known_hosts, the
// keys must exist before they are copied, and the daemon must answer before the data is written.
// On false, u may be partly filled; abbauen() clears up what is there.
bool aufsetzen() {
    std::string vorlage = (fs::temp_directory_path() / "lk-bench-XXXXXX").string();
    // mkdtemp replaces the six X in the string's own buffer, so vorlage holds the real folder name
    // afterwards.
    if (!::mkdtemp(vorlage.data())) return false;
    u.ordner = vorlage;
    auto d = u.ordner.string();
    if (!laeuft("ssh-keygen -q -t ed25519 -N '' -f '" + d + "/host' >/dev/null") ||
        !laeuft("ssh-keygen -q -t ed25519 -N '' -f '" + d + "/client' >/dev/null"))
        return false;
    // The client's public key is the whole list of accepted keys, so the matching private key
    // named in ssh_config can log in.
    fs::copy_file(d + "/client.pub", d + "/authorized_keys");
    u.port = freier_port();
    const char* nutzer = std::getenv("USER");
    // StrictModes is off because sshd otherwise rejects an authorized_keys file below a folder
    // that others may write to, as the temp folder usually is. The stream is a temporary, so the
    // file is closed and complete at the end of the statement.
    std::ofstream(d + "/sshd_config") << "Port " << u.port << "\nListenAddress 127.0.0.1\nHostKey " << d
                                      << "/host\nPidFile " << d << "/sshd.pid\nAuthorizedKeysFile " << d
                                      << "/authorized_keys\nStrictModes no\nUsePAM no\nPermitRootLogin yes\n"
                                         "Subsystem sftp /usr/lib/openssh/sftp-server\n";
    std::ifstream pub(d + "/host.pub");
    std::string schluessel((std::istreambuf_iterator<char>(pub)), {});
    // The bracketed form with the port is how known_hosts names a host on a port other than 22.
    // With the key entered beforehand, StrictHostKeyChecking can stay on and no run stops to ask.
    std::ofstream(d + "/known_hosts") << "[127.0.0.1]:" << u.port << " " << schluessel;
    u.config = d + "/ssh_config";
    // The alias bench is the name that both ziel() and the sftp command lines use. IdentityAgent
    // none keeps the keys of a running agent out of it, so both clients log in with the same key
    // file.
    std::ofstream(u.config) << "Host bench\n  HostName 127.0.0.1\n  Port " << u.port << "\n  User "
                            << (nutzer && *nutzer ? nutzer : "root") << "\n  IdentityFile " << d
                            << "/client\n  UserKnownHostsFile " << d
                            << "/known_hosts\n  StrictHostKeyChecking yes\n  IdentityAgent none\n";
    ::setenv("LK_SSH_CONFIG", u.config.c_str(), 1);
    std::error_code ec;
    // Some sshd builds refuse to start without this folder. The error is ignored: an ordinary user
    // may not create it, and whether sshd came up is checked by its port.
    fs::create_directories("/run/sshd", ec);
    // With -D the daemon stays in the foreground, so this pid remains the sshd's own and can be
    // signalled later.
    u.sshd = ::fork();
    if (u.sshd == 0) {
        // Detached from our output: the timed runs must not wait on it.
        int leer = ::open("/dev/null", O_RDWR);
        ::dup2(leer, 0), ::dup2(leer, 1), ::dup2(leer, 2);
        ::setsid();
        ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-f", (d + "/sshd_config").c_str(), "-E",
                (d + "/sshd.log").c_str(), nullptr);
        ::_exit(127);
    }
    // Waits at most about 20 s, 2000 tries 10 ms apart, and ends as soon as the port answers.
    for (int i = 0; i < 2000 && !port_offen(u.port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!port_offen(u.port)) return false;

    // The test data: one large file and a folder of many small ones.
    {
        std::ofstream gross(d + "/gross.bin", std::ios::binary);
        std::string block(1 << 20, '\0');
        // Fills the block with a varied but repeatable pattern; as unsigned bytes it begins 0,
        // 187, 119.
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
        // The same 1 MiB block is written 256 times, which gives exactly GROSS bytes, the count
        // each transfer is checked against.
        for (std::uint64_t n = 0; n < GROSS; n += block.size()) gross.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    fs::create_directories(d + "/viele");
    // Names run from datei-00000.txt to datei-09999.txt, and each file holds its own number.
    for (int i = 0; i < EINTRAEGE; ++i) std::ofstream(fmt::format("{}/viele/datei-{:05}.txt", d, i)) << i;
    return true;
}

void abbauen() {
    // The test matters: kill with pid -1 would signal every process the user may reach. Waiting
    // for the daemon afterwards means it has ended before its folder is removed.
    if (u.sshd > 0) {
        ::kill(u.sshd, SIGTERM);
        ::waitpid(u.sshd, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(u.ordner, ec);
}

// Reads u.port at each call, so it follows whichever of aufsetzen() and uebernehmen() filled u.
Ziel ziel() { return {"bench", "", std::nullopt, u.port, Anmeldung::Agent}; }

// In batch mode sftp stops at the first failing get, put or ls and exits with an error, so the
// exit code is enough to notice a failed command. The batch file is overwritten by each call.
void sftp_batch(benchmark::State& state, const std::string& befehle) {
    auto batch = (u.ordner / "batch").string();
    std::ofstream(batch) << befehle;
    std::string cmd = fmt::format("sftp -q -F '{}' -b '{}' bench >/dev/null 2>&1", u.config, batch);
    if (!laeuft(cmd)) state.SkipWithError("sftp scheiterte");
}

void BM_eigen_herunterladen(benchmark::State& state) {
    auto ziel_pfad = (u.ordner / "runter.bin").string();
    for (auto _ : state) {
        // Opened inside the timed loop, because an sftp run also pays for its connection and login
        // each time.
        auto s = Sitzung::oeffnen(ziel());
        if (!s) {
            state.SkipWithError(s.error().meldung.c_str());
            break;
        }
        // O_TRUNC makes each pass write the file from the start instead of over the last pass's
        // content.
        int fd = ::open(ziel_pfad.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        FdSenke senke(fd);
        auto r = (*s)->herunterladen((u.ordner / "gross.bin").string(), senke, nullptr, {});
        ::close(fd);
        // A transfer counts only if the reported number of bytes is the full 268,435,456.
        if (!r || *r != GROSS) state.SkipWithError("Download unvollständig");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * GROSS));
}

void BM_openssh_get(benchmark::State& state) {
    for (auto _ : state)
        sftp_batch(state, fmt::format("get {}/gross.bin {}/runter2.bin\n", u.ordner.string(), u.ordner.string()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * GROSS));
}

void BM_eigen_hochladen(benchmark::State& state) {
    auto ziel_pfad = (u.ordner / "hoch.bin").string();
    for (auto _ : state) {
        // Removed first so that each upload creates the file anew. The server's path is also a
        // local one, since the sshd runs on this machine; a missing file is no error here.
        fs::remove(ziel_pfad);
        auto s = Sitzung::oeffnen(ziel());
        if (!s) {
            state.SkipWithError(s.error().meldung.c_str());
            break;
        }
        int fd = ::open((u.ordner / "gross.bin").c_str(), O_RDONLY | O_CLOEXEC);
        FdQuelle quelle(fd);
        auto r = (*s)->hochladen(quelle, ziel_pfad, 0644, nullptr, {});
        ::close(fd);
        if (!r || *r != GROSS) state.SkipWithError("Upload unvollständig");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * GROSS));
}

void BM_openssh_put(benchmark::State& state) {
    for (auto _ : state) {
        fs::remove(u.ordner / "hoch2.bin");
        sftp_batch(state, fmt::format("put {}/gross.bin {}/hoch2.bin\n", u.ordner.string(), u.ordner.string()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * GROSS));
}

void BM_eigen_auflisten(benchmark::State& state) {
    for (auto _ : state) {
        auto s = Sitzung::oeffnen(ziel());
        if (!s) {
            state.SkipWithError(s.error().meldung.c_str());
            break;
        }
        auto l = (*s)->auflisten((u.ordner / "viele").string());
        // The count fits only if the listing leaves out the . and .. entries; with them it would
        // be 10,002.
        if (!l || l->size() != EINTRAEGE) state.SkipWithError("Liste unvollständig");
    }
}

// The output is thrown away, so only the exit code is checked here, not the number of entries.
void BM_openssh_ls(benchmark::State& state) {
    for (auto _ : state) sftp_batch(state, fmt::format("ls -l {}/viele\n", u.ordner.string()));
}

}  // namespace

// Wall time is what counts: the sftp runs work in child processes, whose CPU time would not show
// up in this process's own. The iteration count is fixed because each pass moves the whole 256
// MiB.
BENCHMARK(BM_eigen_herunterladen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_openssh_get)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_eigen_hochladen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_openssh_put)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_eigen_auflisten)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_openssh_ls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Takes over a folder that --aufsetzen made: its client configuration and the sshd's port.
void uebernehmen(const fs::path& d) {
    u.ordner = d;
    u.config = (d / "ssh_config").string();
    ::setenv("LK_SSH_CONFIG", u.config.c_str(), 1);
    std::ifstream cfg(u.config);
    std::string wort;
    // Reads word by word: after the word Port the next one is taken as the number, so the
    // indentation in the file does not matter.
    while (cfg >> wort)
        if (wort == "Port") cfg >> u.port;
}

// Returns 0 only for a complete result, so that a script timing the whole process can tell a
// failed run from a fast one. An option other than --holen and --bringen ends in the listing.
int einmal(const std::string& art, const fs::path& d) {
    uebernehmen(d);
    auto s = Sitzung::oeffnen(ziel());
    if (!s) {
        std::fprintf(stderr, "%s\n", s.error().meldung.c_str());
        return 1;
    }
    if (art == "--holen") {
        int fd = ::open((d / "runter.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        FdSenke senke(fd);
        auto r = (*s)->herunterladen((d / "gross.bin").string(), senke, nullptr, {});
        ::close(fd);
        return r && *r == GROSS ? 0 : 1;
    }
    if (art == "--bringen") {
        fs::remove(d / "hoch.bin");
        int fd = ::open((d / "gross.bin").c_str(), O_RDONLY | O_CLOEXEC);
        FdQuelle quelle(fd);
        auto r = (*s)->hochladen(quelle, (d / "hoch.bin").string(), 0644, nullptr, {});
        ::close(fd);
        return r && *r == GROSS ? 0 : 1;
    }
    auto l = (*s)->auflisten((d / "viele").string());
    return l && l->size() == EINTRAEGE ? 0 : 1;
}

// CPU seconds (user + system) of a rusage.
double cpu(const rusage& r) {
    // Joins whole seconds and microseconds: 1 s and 250,000 µs give 1.25.
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(r.ru_utime) + s(r.ru_stime);
}

// RUSAGE_SELF covers all threads of this process but none of its children, so an ssh child's work
// stays out of the figure.
double eigene_cpu() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return cpu(r);
}

// Stands in for ssh under `sftp -S`: runs the real ssh and notes the CPU seconds of itself and ssh in the
// file LK_BENCH_SSH_ZEIT, so that sftp's own share can be told from its ssh's.
int ssh_messen(int argc, char** argv) {
    // Forks instead of just becoming ssh, because a process has to remain that can collect ssh's
    // usage with wait4.
    pid_t kind = ::fork();
    if (kind == 0) {
        // Only the program name is replaced; the arguments sftp chose and the inherited stdin and
        // stdout, which carry the protocol, go to ssh unchanged.
        argv[0] = const_cast<char*>("/usr/bin/ssh");
        ::execv("/usr/bin/ssh", argv);
        ::_exit(127);
    }
    int status = 0;
    rusage r{};
    ::wait4(kind, &status, 0, &r);
    const char* datei = std::getenv("LK_BENCH_SSH_ZEIT");
    // Written after ssh has ended. The wrapper's own time is added because sftp's total contains
    // it as well.
    if (datei) std::ofstream(datei) << cpu(r) + eigene_cpu();
    (void)argc;
    // Passes ssh's exit code on to sftp; an end by a signal becomes 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// One sftp run; its CPU seconds without those of its ssh.
std::optional<double> sftp_cpu(const fs::path& d, const std::string& befehl, const std::string& selbst) {
    auto batch = (d / "batch").string();
    auto zeit = (d / "ssh.zeit").string();
    std::ofstream(batch) << befehl;
    // Without this, a run whose ssh wrote no time would be credited with the figure of the round
    // before.
    fs::remove(zeit);
    pid_t kind = ::fork();
    // The variable is set in the child only. sftp hands it on to the program it starts, where it
    // selects ssh_messen(); this process's own environment stays as it was.
    if (kind == 0) {
        ::setenv("LK_BENCH_SSH_ZEIT", zeit.c_str(), 1);
        int leer = ::open("/dev/null", O_WRONLY);
        ::dup2(leer, 1);
        ::execl("/usr/bin/sftp", "sftp", "-q", "-S", selbst.c_str(), "-F", (d / "ssh_config").c_str(), "-b",
                batch.c_str(), "bench", nullptr);
        ::_exit(127);
    }
    int status = 0;
    rusage r{};
    ::wait4(kind, &status, 0, &r);
    std::ifstream ein(zeit);
    double ssh = 0;
    // No value if sftp was killed, reported an error or left no readable time, so a failed run
    // never enters the medians.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !(ein >> ssh)) return std::nullopt;
    // wait4 reports sftp together with the children it waited for, so the total contains the
    // wrapper and ssh. If it is 1.9 s and the file says 1.2, sftp itself used 0.7.
    return cpu(r) - ssh;
}

// Sorts its own copy, so the caller's order of rounds is kept. An even count gives the mean of the
// two middle values: 1, 3, 4, 8 gives 3.5. Needs at least one value.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Takes ours and sftp in turn within each round, so that a slow change in the machine's load
// touches both. The first failure ends the whole comparison with 1, without medians.
int vergleich(const fs::path& d, int runden, const std::string& selbst) {
    uebernehmen(d);
    // 256 MiB are 0.25 GiB, so 0.2 CPU seconds for one transfer are shown as 0.8 per GiB.
    const double gib = static_cast<double>(GROSS) / static_cast<double>(1ull << 30);
    std::vector<double> eigen_get, sftp_get, eigen_put, sftp_put;
    for (int i = 0; i < runden; ++i) {
        // Ours: everything the process does for one transfer, connecting included, as sftp's count does.
        double vorher = eigene_cpu();
        {
            auto s = Sitzung::oeffnen(ziel());
            if (!s) return std::fprintf(stderr, "%s\n", s.error().meldung.c_str()), 1;
            int fd = ::open((d / "runter.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            FdSenke senke(fd);
            auto r = (*s)->herunterladen((d / "gross.bin").string(), senke, nullptr, {});
            ::close(fd);
            if (!r || *r != GROSS) return std::fprintf(stderr, "Download unvollständig\n"), 1;
        }
        // Read after the block above has closed, so that giving up the session is counted too.
        eigen_get.push_back((eigene_cpu() - vorher) / gib);
        auto g = sftp_cpu(d, fmt::format("get {}/gross.bin {}/runter2.bin\n", d.string(), d.string()), selbst);
        if (!g) return std::fprintf(stderr, "sftp get scheiterte\n"), 1;
        sftp_get.push_back(*g / gib);

        fs::remove(d / "hoch.bin");
        // Taken only after the old file is gone, so that deleting it is not charged to the upload.
        vorher = eigene_cpu();
        {
            auto s = Sitzung::oeffnen(ziel());
            if (!s) return std::fprintf(stderr, "%s\n", s.error().meldung.c_str()), 1;
            int fd = ::open((d / "gross.bin").c_str(), O_RDONLY | O_CLOEXEC);
            FdQuelle quelle(fd);
            auto r = (*s)->hochladen(quelle, (d / "hoch.bin").string(), 0644, nullptr, {});
            ::close(fd);
            if (!r || *r != GROSS) return std::fprintf(stderr, "Upload unvollständig\n"), 1;
        }
        eigen_put.push_back((eigene_cpu() - vorher) / gib);
        fs::remove(d / "hoch2.bin");
        auto p = sftp_cpu(d, fmt::format("put {}/gross.bin {}/hoch2.bin\n", d.string(), d.string()), selbst);
        if (!p) return std::fprintf(stderr, "sftp put scheiterte\n"), 1;
        sftp_put.push_back(*p / gib);
        std::printf("Runde %d: get %.2f / %.2f, put %.2f / %.2f CPU-s/GiB (eigen / sftp)\n", i + 1, eigen_get.back(),
                    sftp_get.back(), eigen_put.back(), sftp_put.back());
        std::fflush(stdout);
    }
    double eg = median(eigen_get), sg = median(sftp_get), ep = median(eigen_put), sp = median(sftp_put);
    // A ratio below 1 means that our client needs less CPU time than sftp.
    std::printf("Median get: eigen %.2f, sftp %.2f CPU-s/GiB, Verhältnis %.2f\n", eg, sg, eg / sg);
    std::printf("Median put: eigen %.2f, sftp %.2f CPU-s/GiB, Verhältnis %.2f\n", ep, sp, ep / sp);
    return 0;
}

int main(int argc, char** argv) {
    // Has to come first: when sftp starts this program as its ssh, the arguments are ssh's and
    // must not be read as modes of the bench.
    if (std::getenv("LK_BENCH_SSH_ZEIT")) return ssh_messen(argc, argv);
    if (argc >= 3 && std::string(argv[1]) == "--vergleich")
        return vergleich(argv[2], argc >= 4 ? std::atoi(argv[3]) : 5, fs::canonical("/proc/self/exe").string());
    // Comes after --vergleich, which with only a folder also has three arguments and would
    // otherwise be taken for a single run.
    if (argc == 3 && std::string(argv[1]).starts_with("--")) return einmal(argv[1], argv[2]);
    if (argc == 2 && std::string(argv[1]) == "--aufsetzen") {
        if (!aufsetzen()) return 1;
        // The sshd stays for the timed runs; stop it with: kill $(cat DIR/sshd.pid)
        std::ofstream(u.ordner / "sshd.pid") << u.sshd;
        std::printf("%s\n", u.ordner.c_str());
        std::fflush(stdout);
        // Ends without destructors or exit handlers and without abbauen(), so folder and daemon
        // remain. Buffered output might be lost this way, hence the flush before it.
        std::_Exit(0);
    }
    benchmark::Initialize(&argc, argv);
    if (!aufsetzen()) {
        std::fprintf(stderr, "sshd für die Messung ließ sich nicht aufsetzen\n");
        // Needed after a failure too, since the folder and even the daemon may exist by then.
        abbauen();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    abbauen();
    return 0;
}
