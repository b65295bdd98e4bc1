#include "lk-app/plattform/privatordner.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "lk-app/plattform/zufall.h"

namespace fs = std::filesystem;

namespace privatordner {

namespace {

bool geeignet(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

// Creates the folder when missing; an existing one is used only when it passes the check.
bool anlegen_und_pruefen(const fs::path& p) {
    if (::mkdir(p.c_str(), 0700) == 0) {
        // A strict umask may have taken our own bits; the folder is new and ours.
        ::chmod(p.c_str(), 0700);
    } else if (errno != EEXIST) {
        return false;
    }
    return geeignet(p);
}

fs::path temp_basis(const fs::path& temp) { return temp.is_absolute() ? temp : fs::path("/tmp"); }

}  // namespace

std::expected<fs::path, lk_vfs::IoFehler> finden(const std::optional<fs::path>& laufzeit, const fs::path& temp) {
    if (laufzeit && laufzeit->is_absolute()) {
        fs::path p = *laufzeit / "larkspan";
        if (anlegen_und_pruefen(p)) return p;
    }
    fs::path basis = temp_basis(temp);
    fs::path p = basis / fmt::format("larkspan-{}", ::geteuid());
    if (anlegen_und_pruefen(p)) return p;
    // The usual name is taken by something that is not ours: a fresh folder no one can have prepared.
    std::string vorlage = (basis / fmt::format("larkspan-{}-XXXXXX", ::geteuid())).string();
    if (!::mkdtemp(vorlage.data())) return std::unexpected(lk_vfs::IoFehler::aus_errno(errno));
    return fs::path(vorlage);
}

std::expected<fs::path, lk_vfs::IoFehler> pfad() {
    static std::mutex sperre;
    static std::optional<fs::path> bekannt;
    std::lock_guard lock(sperre);
    // Checked on every use: a cleaner of the temporary folder may have removed it meanwhile.
    if (bekannt && geeignet(*bekannt)) return *bekannt;
    std::optional<fs::path> laufzeit;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) laufzeit = fs::path(r);
    fs::path temp = "/tmp";
    if (const char* t = std::getenv("TMPDIR"); t && *t == '/') temp = t;
    auto p = finden(laufzeit, temp);
    if (!p) return p;
    bekannt = *p;
    return p;
}

std::expected<TempDatei, lk_vfs::IoFehler> temp_datei(std::string_view praefix, std::string_view endung) {
    auto ordner = pfad();
    if (!ordner) return std::unexpected(ordner.error());
    int err = EEXIST;
    for (int versuch = 0; versuch < 16; ++versuch) {
        fs::path p = *ordner / fmt::format("{}{}{}", praefix, zufall::kennung(12), endung);
        int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return TempDatei{fd, p};
        err = errno;
        if (err != EEXIST && err != EINTR) break;
    }
    return std::unexpected(lk_vfs::IoFehler::aus_errno(err));
}

}  // namespace privatordner
