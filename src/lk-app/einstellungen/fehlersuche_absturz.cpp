// The crash handler. A fatal signal may arrive with the heap or any lock in a broken state, so everything the
// signal handler needs is prepared at installation (the state folder's descriptor, the file name, the head
// line, an alternate stack) and the handler itself uses only async-signal-safe calls: openat, write, fsync,
// close, prctl, clock_gettime, backtrace_symbols_fd and raise. No allocation, no lock.
#include "lk-app/einstellungen/fehlersuche.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include <fmt/format.h>

#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/protokoll.h"

namespace fehlersuche {

namespace {

int ORDNER_FD = -1;
char DATEINAME[96];
char KOPF[256];
// The message of an uncaught exception, filled by the terminate handler before it aborts.
char GRUND[2048];
std::atomic<bool> GRUND_DA{false};
std::terminate_handler VORHER = nullptr;
constexpr int SIGNALE[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

std::size_t laenge(const char* s) {
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
}

void schreiben(int fd, const char* s, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}

void schreiben(int fd, const char* s) { schreiben(fd, s, laenge(s)); }

void zahl(int fd, unsigned long long n, unsigned basis = 10) {
    char puffer[32];
    std::size_t i = sizeof puffer;
    do {
        const unsigned ziffer = static_cast<unsigned>(n % basis);
        puffer[--i] = static_cast<char>(ziffer < 10 ? '0' + ziffer : 'a' + ziffer - 10);
        n /= basis;
    } while (n > 0 && i > 0);
    schreiben(fd, puffer + i, sizeof puffer - i);
}

const char* signalname(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "?";
    }
}

extern "C" void bei_signal(int sig, siginfo_t* info, void*) {
    const int gerettet = errno;
    // SA_RESETHAND has put the default action back already; a fault in here ends the process at once.
    const int fd = ::openat(ORDNER_FD, DATEINAME, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        schreiben(fd, KOPF);
        schreiben(fd, "Signal ");
        zahl(fd, static_cast<unsigned>(sig));
        schreiben(fd, " (");
        schreiben(fd, signalname(sig));
        schreiben(fd, ")");
        if (info && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL)) {
            schreiben(fd, " an Adresse 0x");
            zahl(fd, reinterpret_cast<unsigned long long>(info->si_addr), 16);
        }
        char faden[17] = {};
        if (::prctl(PR_GET_NAME, faden) != 0 || faden[0] == 0) std::strcpy(faden, "ohne Namen");
        schreiben(fd, "\nFaden: ");
        schreiben(fd, faden);
        timespec t{};
        ::clock_gettime(CLOCK_REALTIME, &t);
        schreiben(fd, "\nZeit: ");
        zahl(fd, static_cast<unsigned long long>(t.tv_sec));
        schreiben(fd, " (Sekunden seit 1970, UTC)\n");
        if (GRUND_DA.load()) {
            schreiben(fd, GRUND);
            schreiben(fd, "\n");
        }
        schreiben(fd, "Aufrufstapel:\n");
        void* stapel[64];
        const int n = ::backtrace(stapel, 64);
        ::backtrace_symbols_fd(stapel, n, fd);
        ::fsync(fd);
        ::close(fd);
    }
    errno = gerettet;
    // SA_NODEFER lets the signal through at once: the default action ends the process (with a core dump
    // where the system keeps them).
    ::raise(sig);
}

std::string faden_name() {
    char name[64] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0 || name[0] == 0) return "ohne Namen";
    return name;
}

std::string aufrufstapel() {
    void* stapel[64];
    const int n = ::backtrace(stapel, 64);
    std::unique_ptr<char*, decltype(&std::free)> namen(::backtrace_symbols(stapel, n), &std::free);
    std::string text;
    for (int i = 0; i < n && namen; ++i) {
        if (i) text += '\n';
        text += namen.get()[i];
    }
    return text;
}

// An uncaught exception: its text goes to the log now (there is no signal context yet) and into the crash
// file that the following abort writes.
void bei_terminate() {
    std::string text = "ohne Text";
    std::string art = "unbekannte Stelle";
    if (std::type_info* t = abi::__cxa_current_exception_type()) {
        int status = 0;
        std::unique_ptr<char, decltype(&std::free)> lesbar(abi::__cxa_demangle(t->name(), nullptr, nullptr, &status),
                                                           &std::free);
        art = fmt::format("Ausnahme {}", status == 0 && lesbar ? lesbar.get() : t->name());
    }
    if (auto e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            text = x.what();
        } catch (...) {
        }
    }
    const std::string faden = faden_name();
    const std::string grund = fmt::format("ABSTURZ (Panic) im Faden „{}“ bei {}: {}", faden, art, text);
    const std::size_t n = std::min(grund.size(), sizeof GRUND - 1);
    std::memcpy(GRUND, grund.data(), n);
    GRUND[n] = 0;
    GRUND_DA.store(true);
    protokoll::schreiben(fmt::format("{}\nAufrufstapel:\n{}", grund, aufrufstapel()));
    if (VORHER) VORHER();
    std::abort();
}

}  // namespace

void panik_haken() {
    static bool eingerichtet = false;
    if (eingerichtet) return;
    eingerichtet = true;

    std::error_code ec;
    const auto ordner = konfig::zustands_ordner();
    std::filesystem::create_directories(ordner, ec);
    ORDNER_FD = ::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    const std::time_t jetzt = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&jetzt, &tm);
    char zeit[32];
    std::strftime(zeit, sizeof zeit, "%Y-%m-%d-%H%M%S", &tm);
    const auto name = fmt::format("larkspan-{}-{}.crash", zeit, ::getpid());
    std::snprintf(DATEINAME, sizeof DATEINAME, "%s", name.c_str());
    char start[32];
    std::strftime(start, sizeof start, "%Y-%m-%d %H:%M:%S", &tm);
    const auto kopf = fmt::format("Larkspan {}, Start {}, Prozess {}\n", version(), start, ::getpid());
    std::snprintf(KOPF, sizeof KOPF, "%s", kopf.c_str());

    // backtrace loads its unwinder on first use; that must not happen inside the signal handler.
    void* probe[1];
    ::backtrace(probe, 1);

    // A stack overflow leaves no stack for the handler: the main thread gets an alternate one.
    static std::unique_ptr<char[]> stapel(new char[1 << 16]);
    stack_t ss{};
    ss.ss_sp = stapel.get();
    ss.ss_size = 1 << 16;
    ::sigaltstack(&ss, nullptr);

    struct sigaction sa{};
    sa.sa_sigaction = bei_signal;
    sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : SIGNALE) ::sigaction(sig, &sa, nullptr);

    VORHER = std::set_terminate(bei_terminate);
}

}  // namespace fehlersuche
