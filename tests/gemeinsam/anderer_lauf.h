#pragma once
// Another file manager of this user, as the lock files see it: a child process that holds the lock on its
// "lauf-{pid}.sperre" in a folder until it is ended.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace lktest {

class AndererLauf {
public:
    explicit AndererLauf(const std::filesystem::path& ordner) {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return;
        // Room for the name, made before the fork: the child only makes system calls (the test has threads).
        std::string pfad = ordner.string() + "/lauf-";
        const std::size_t laenge = pfad.size();
        pfad.resize(laenge + 32, '\0');
        const pid_t kind = ::fork();
        if (kind == 0) {
            char ziffern[16];
            int n = 0;
            for (pid_t rest = ::getpid(); rest > 0; rest /= 10) ziffern[n++] = static_cast<char>('0' + rest % 10);
            char* z = pfad.data() + laenge;
            while (n > 0) *z++ = ziffern[--n];
            for (const char* e = ".sperre"; *e;) *z++ = *e++;
            *z = '\0';
            const int fd = ::open(pfad.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            const char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? '1' : '0';
            (void)::write(p[1], &ok, 1);
            // Without its lock the child ends at once: waiting, it would hold the test's output open for ever.
            if (ok != '1') ::_exit(1);
            for (;;) ::pause();
        }
        ::close(p[1]);
        char ok = '0';
        if (kind > 0 && ::read(p[0], &ok, 1) == 1 && ok == '1') pid_ = kind;
        else if (kind > 0) {
            ::kill(kind, SIGKILL);
            ::waitpid(kind, nullptr, 0);
        }
        ::close(p[0]);
    }
    ~AndererLauf() { beenden(); }
    AndererLauf(const AndererLauf&) = delete;
    AndererLauf& operator=(const AndererLauf&) = delete;

    // 0 when the child could not take its lock.
    pid_t pid() const { return pid_; }
    // Ends the child the hard way, as a killed program ends (its lock file stays behind).
    void beenden() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
};

}  // namespace lktest
