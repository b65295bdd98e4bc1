// The data copy of one file or link (clone, copy_file_range, read/write) and its metadata stages.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "lk-ops/auftraege/lib.h"
#include "lk-ops/dateisystem/sys.h"
#include "lk-ops/dateisystem/sys_intern.h"

namespace lk_ops::sys {

namespace {
using intern::eingespeist;
using intern::nullbyte;

constexpr std::size_t STUECK = 16u << 20;  // one copy_file_range call: progress and cancel stay responsive
constexpr std::size_t PUFFER = 1u << 20;
using intern::FRUEH_SCHREIBEN;
using intern::schreiben_anstossen;

bool metadaten_unmoeglich(int e) { return e == EPERM || e == ENOTSUP || e == EOPNOTSUPP; }

IoFehler abgebrochen() { return IoFehler{lk_vfs::IoArt::Interrupted, ECANCELED, "abgebrochen"}; }

// The buffer where no range can be copied (across file systems), made at its first use. It begins on a page:
// reading into one that began 16 bytes later (as a vector's does) took 1.6 times as long (1 GiB, ext4 to tmpfs).
class Puffer {
public:
    Puffer() = default;
    Puffer(const Puffer&) = delete;
    Puffer& operator=(const Puffer&) = delete;
    ~Puffer() { std::free(p_); }
    char* daten() {
        if (!p_) p_ = static_cast<char*>(std::aligned_alloc(4096, PUFFER));
        if (!p_) throw std::bad_alloc();
        return p_;
    }
    static constexpr std::size_t groesse() { return PUFFER; }

private:
    char* p_ = nullptr;
};

// The source file system and target folder between which a clone last failed for want of support: the next
// copies between them are not tried as clones (a folder stays on its file system; should it not, a missed
// clone only costs time).
struct OhneKlon {
    dev_t quelle = 0;
    std::string ordner;
};
thread_local OhneKlon ohne_klon;

bool klon_unmoeglich(int e) { return e == EOPNOTSUPP || e == ENOTSUP || e == EXDEV || e == ENOTTY; }

bool bereich_unmoeglich(int e) {
    return e == EXDEV || e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == ENOTSUP || e == EBADF;
}

// Whether a file may have holes: fewer blocks than its size needs.
bool mit_loechern(const struct ::stat& st) {
    return st.st_size > 0 && static_cast<std::uint64_t>(st.st_blocks) * 512 < static_cast<std::uint64_t>(st.st_size);
}

// One copy of data from one open file into another at the same offsets, in pieces: a range where the file
// systems allow it, else read and write through a buffer. The early writing and the progress count every byte
// it has copied, in every part.
struct Datenlauf {
    int ein;
    int aus;
    const std::string& ziel;
    const Kopierfortschritt& fortschritt;
    bool bereich = eingespeist("copy_file_range", ziel) == 0;
    Puffer puffer;
    std::uint64_t geschrieben = 0, angestossen = 0;

    // Copies [anfang, ende) or up to the source's end, whichever comes first; the offset where it stopped.
    Ergebnis<off_t> teil(off_t anfang, off_t ende) {
        off_t in = anfang, out = anfang;
        while (in < ende) {
            if (int e = eingespeist("write", ziel)) return std::unexpected(IoFehler::aus_errno(e));
            const auto stueck = static_cast<std::size_t>(std::min<off_t>(ende - in, STUECK));
            ssize_t n = 0;
            if (bereich) {
                n = ::copy_file_range(ein, &in, aus, &out, stueck, 0);
                if (n < 0) {
                    const int e = errno;
                    if (e == EINTR) continue;
                    if (!bereich_unmoeglich(e)) return std::unexpected(IoFehler::aus_errno(e));
                    bereich = false;
                    continue;
                }
            } else {
                n = ::pread(ein, puffer.daten(), std::min(stueck, Puffer::groesse()), in);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return std::unexpected(IoFehler::aus_errno(errno));
                }
                for (ssize_t w = 0; w < n;) {
                    const ssize_t r = ::pwrite(aus, puffer.daten() + w, static_cast<std::size_t>(n - w), out + w);
                    if (r < 0) {
                        if (errno == EINTR) continue;
                        return std::unexpected(IoFehler::aus_errno(errno));
                    }
                    w += r;
                }
                in += n;
                out += n;
            }
            if (n == 0) break;  // the end of the source (or it got shorter meanwhile: the size check sees it)
            geschrieben += static_cast<std::uint64_t>(n);
            if (geschrieben - angestossen >= FRUEH_SCHREIBEN) {
                schreiben_anstossen(aus, static_cast<std::uint64_t>(out) - (geschrieben - angestossen),
                                    static_cast<std::uint64_t>(out));
                angestossen = geschrieben;
            }
            if (!fortschritt(static_cast<std::uint64_t>(in))) return std::unexpected(abgebrochen());
        }
        return in;
    }
};

// The data of a file with holes: only its data is copied, each part at its own offset, and the copy gets the
// source's length at the end, so the holes stay holes (a file of 10 GiB with nothing in it takes no room in its
// copy either). None where the file system cannot tell data from holes.
std::optional<Ergebnis<void>> mit_loechern_kopieren(int ein, int aus, const std::string& ziel,
                                                     const Kopierfortschritt& fortschritt) {
    Datenlauf lauf{ein, aus, ziel, fortschritt};
    off_t pos = 0;
    for (;;) {
        const off_t anfang = ::lseek(ein, pos, SEEK_DATA);
        if (anfang < 0) {
            if (errno == ENXIO) break;  // nothing but a hole up to the end
            if (pos == 0 && (errno == EINVAL || errno == EOPNOTSUPP || errno == ENOTSUP)) return std::nullopt;
            return std::unexpected(IoFehler::aus_errno(errno));
        }
        const off_t ende = ::lseek(ein, anfang, SEEK_HOLE);
        if (ende < 0) return std::unexpected(IoFehler::aus_errno(errno));
        const auto bis = lauf.teil(anfang, ende);
        if (!bis) return std::unexpected(bis.error());
        if (*bis < ende) break;
        pos = ende;
    }
    // The length as the source has it now: a trailing hole, and a source that changed shows in the size check.
    struct ::stat st {};
    if (::fstat(ein, &st) != 0) return std::unexpected(IoFehler::aus_errno(errno));
    if (::ftruncate(aus, st.st_size) != 0) return std::unexpected(IoFehler::aus_errno(errno));
    if (!fortschritt(static_cast<std::uint64_t>(st.st_size))) return std::unexpected(abgebrochen());
    return Ergebnis<void>{};
}

// The data of an open regular file into another, both not yet read or written. `loecher`: the source may have
// holes, which the copy keeps.
Ergebnis<void> daten(int ein, dev_t quelle, int aus, std::uint64_t groesse, bool loecher, const std::string& ziel,
                     const Kopierfortschritt& fortschritt) {
    const std::string_view ordner = std::string_view(ziel).substr(0, ziel.rfind('/') + 1);
    if ((quelle != ohne_klon.quelle || ordner != ohne_klon.ordner) && eingespeist("ficlone", ziel) == 0) {
        if (::ioctl(aus, FICLONE, ein) == 0) {
            if (!fortschritt(groesse)) return std::unexpected(abgebrochen());
            return {};
        }
        if (klon_unmoeglich(errno)) ohne_klon = OhneKlon{quelle, std::string(ordner)};
    }
    // Copying a range does not keep holes on every file system (the kernel may read them as zeros and write
    // those): a file with holes is copied by its data.
    if (loecher)
        if (auto r = mit_loechern_kopieren(ein, aus, ziel, fortschritt)) return *r;
    // Otherwise the whole file is one part, up to wherever its end is by then.
    Datenlauf lauf{ein, aus, ziel, fortschritt};
    const auto bis = lauf.teil(0, std::numeric_limits<off_t>::max());
    if (!bis) return std::unexpected(bis.error());
    return {};
}

// What could not be carried over, and the first reason.
struct Metadaten {
    bool xattr = true;
    bool rechte = true;  // mode, owner, ACL
    std::optional<IoFehler> erster;
    void fehlt(bool& teil, int e) {
        teil = false;
        if (!erster) erster = IoFehler::aus_errno(e);
    }
};

bool ist_acl(std::string_view name) { return name.starts_with("system.posix_acl_"); }

std::vector<std::string> attributnamen(const std::string& liste) {
    std::vector<std::string> n;
    std::size_t i = 0;
    while (i < liste.size()) {
        const auto ende = liste.find('\0', i);
        const auto j = ende == std::string::npos ? liste.size() : ende;
        if (j > i) n.push_back(liste.substr(i, j - i));
        i = j + 1;
    }
    return n;
}

// Where the extended attributes of one side are read or written: its open descriptor, or a path (a link
// itself, not followed; or an entry opened only to be named, through /proc, followed).
struct Seite {
    int fd = -1;
    std::string pfad;
    bool folgen = false;
    ssize_t liste(char* p, std::size_t n) const {
        if (fd >= 0) return ::flistxattr(fd, p, n);
        return folgen ? ::listxattr(pfad.c_str(), p, n) : ::llistxattr(pfad.c_str(), p, n);
    }
    ssize_t lesen(const char* name, void* p, std::size_t n) const {
        if (fd >= 0) return ::fgetxattr(fd, name, p, n);
        return folgen ? ::getxattr(pfad.c_str(), name, p, n) : ::lgetxattr(pfad.c_str(), name, p, n);
    }
    int setzen(const char* name, const void* p, std::size_t n) const {
        if (fd >= 0) return ::fsetxattr(fd, name, p, n, 0);
        return folgen ? ::setxattr(pfad.c_str(), name, p, n, 0) : ::lsetxattr(pfad.c_str(), name, p, n, 0);
    }
};

// Extended attributes (and the ACLs among them) from one entry to another. Only refusals of the target count as
// missing metadata; other errors are errors. `ziel`: the target's whole path, for the seam.
Ergebnis<void> attribute(const Seite& ein, const Seite& aus, const std::string& ziel, Metadaten& m) {
    std::string liste;
    for (;;) {
        const ssize_t l = ein.liste(nullptr, 0);
        if (l < 0) {
            if (metadaten_unmoeglich(errno)) return {};
            return std::unexpected(IoFehler::aus_errno(errno));
        }
        if (l == 0) return {};
        liste.resize(static_cast<std::size_t>(l));
        const ssize_t r = ein.liste(liste.data(), liste.size());
        if (r >= 0) {
            liste.resize(static_cast<std::size_t>(r));
            break;
        }
        if (errno != ERANGE) return std::unexpected(IoFehler::aus_errno(errno));
    }
    for (const auto& name : attributnamen(liste)) {
        std::string wert;
        ssize_t l = ein.lesen(name.c_str(), nullptr, 0);
        if (l < 0) {
            if (errno == ENODATA) continue;
            return std::unexpected(IoFehler::aus_errno(errno));
        }
        wert.resize(static_cast<std::size_t>(l));
        l = ein.lesen(name.c_str(), wert.data(), wert.size());
        if (l < 0) {
            if (errno == ENODATA) continue;
            return std::unexpected(IoFehler::aus_errno(errno));
        }
        wert.resize(static_cast<std::size_t>(l));
        int e = eingespeist("fsetxattr", ziel);
        if (e == 0 && aus.setzen(name.c_str(), wert.data(), wert.size()) != 0) e = errno;
        if (e == 0) continue;
        if (!metadaten_unmoeglich(e)) return std::unexpected(IoFehler::aus_errno(e));
        m.fehlt(ist_acl(name) ? m.rechte : m.xattr, e);
    }
    return {};
}

// Owner, mode and times; a refused change of owner is no loss when we are not root (the copy is ours).
// `neu` receives the new entry's attributes as read before the changes (its data is complete by then);
// `gelesen` says whether they could be read. Every part is tried, also after another has failed: the mode
// above all, as the new entry was made for its owner alone. The first error is the result.
Ergebnis<void> status(int aus, const std::string& ziel, const struct ::stat& st, bool link, Metadaten& m,
                      struct ::stat& neu, bool& gelesen) {
    std::optional<IoFehler> erster;
    auto pruefen = [&](int e, bool& teil) {
        if (e == 0) return;
        if (!metadaten_unmoeglich(e)) {
            if (!erster) erster = IoFehler::aus_errno(e);
            return;
        }
        m.fehlt(teil, e);
    };
    // Only an owner that differs is changed (a change to the same owner still costs a write of the inode);
    // the new entry is asked, as a set-group-id folder gives it the folder's group.
    gelesen = (link ? lang::lstat(ziel, &neu) : ::fstat(aus, &neu)) == 0;
    bool eigner = false;
    if (!gelesen || neu.st_uid != st.st_uid || neu.st_gid != st.st_gid) {
        eigner = true;
        int e = eingespeist("fchown", ziel);
        if (e == 0) {
            const int r = link ? lang::fchownat(ziel, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW)
                               : ::fchown(aus, st.st_uid, st.st_gid);
            if (r != 0) e = errno;
        }
        if (e != 0 && (!metadaten_unmoeglich(e) || ::geteuid() == 0)) pruefen(e, m.rechte);
    }
    // The mode is set where it is not yet the source's: after an owner change (which drops set-id bits), or
    // where the creation did not give it (made for the owner alone, set-id bits, an inherited ACL).
    if (!link && (eigner || (neu.st_mode & 07777) != (st.st_mode & 07777))) {
        int e = eingespeist("fchmod", ziel);
        if (e == 0 && ::fchmod(aus, st.st_mode & 07777) != 0) e = errno;
        pruefen(e, m.rechte);
    }
    const struct ::timespec t[2] = {st.st_atim, st.st_mtim};
    int e = eingespeist("futimens", ziel);
    if (e == 0) {
        const int r = link ? lang::utimensat(ziel, t, AT_SYMLINK_NOFOLLOW) : ::futimens(aus, t);
        if (r != 0) e = errno;
    }
    pruefen(e, m.rechte);
    if (erster) return std::unexpected(*erster);
    return {};
}

// The note for what is missing, as the four stages of the copy name it.
std::optional<std::string> notiz(const Metadaten& m, const std::string& quelle, const std::string& ziel,
                                 const std::optional<Zeiten>& zeiten = std::nullopt) {
    if (m.xattr && m.rechte) return std::nullopt;
    std::string_view was = !m.rechte && !m.xattr ? "Rechte, Eigentümer, ACL und erweiterte Attribute"
                           : !m.xattr            ? "Erweiterte Attribute"
                                                 : "Rechte, Eigentümer und ACL";
    zeiten_und_rechte(quelle, ziel, zeiten);
    return nur_wenn_etwas_fehlt(fmt::format("{} nicht übernommen ({})", was, m.erster ? m.erster->text : ""), quelle);
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

Ergebnis<std::optional<std::string>> link_kopieren(const std::string& quelle, const std::string& ziel,
                                                   const struct ::stat& st) {
    std::string ziel_text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
        const ssize_t l = lang::readlink(quelle, ziel_text.data(), ziel_text.size());
        if (l < 0) return std::unexpected(IoFehler::aus_errno(errno));
        if (static_cast<std::size_t>(l) < ziel_text.size()) {
            ziel_text.resize(static_cast<std::size_t>(l));
            break;
        }
        ziel_text.resize(ziel_text.size() * 2);
    }
    int e = eingespeist("symlink", ziel);
    if (e == 0 && lang::symlink(ziel_text, ziel) != 0) e = errno;
    if (e != 0) return std::unexpected(IoFehler::aus_errno(e));
    Metadaten m;
    struct ::stat neu {};
    bool gelesen = false;
    Ergebnis<void> r;
    {
        // Links have attributes only by their paths.
        const intern::Ort q(quelle), z(ziel);
        r = attribute(Seite{-1, q.kurz(), false}, Seite{-1, z.kurz(), false}, ziel, m);
    }
    if (r) r = status(-1, ziel, st, true, m, neu, gelesen);
    if (!r) {
        lang::unlink(ziel);
        return std::unexpected(r.error());
    }
    return notiz(m, quelle, ziel);
}
}  // namespace

OffeneQuelle::~OffeneQuelle() {
    if (fd >= 0) ::close(fd);
}

namespace {
// Opened before it is looked at (a link refuses the open), non-blocking, so that a pipe cannot hang the job.
int quelle_oeffnen(const std::string& quelle) {
    return lang::open(quelle, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}
}  // namespace

std::optional<OffeneQuelle> regulaere_quelle(const std::string& quelle) {
    if (nullbyte(quelle)) return std::nullopt;
    const int fd = quelle_oeffnen(quelle);
    if (fd < 0) return std::nullopt;
    OffeneQuelle q(fd, {});
    if (::fstat(fd, &q.st) != 0 || !S_ISREG(q.st.st_mode)) return std::nullopt;
    // Nothing else was asked for at the open.
    ::fcntl(fd, F_SETFL, 0);
    return q;
}

Ergebnis<std::optional<std::string>> copyfile_alles(const std::string& quelle, const std::string& ziel,
                                                    const Kopierfortschritt& fortschritt,
                                                    std::optional<Gemessen>* gemessen, const OffeneQuelle* offen) {
    if (gemessen) gemessen->reset();
    if (auto f = nullbyte(quelle)) return std::unexpected(*f);
    if (auto f = nullbyte(ziel)) return std::unexpected(*f);
    struct ::stat st {};
    Fd eigen;
    if (offen) {
        st = offen->st;
    } else {
        eigen.fd = quelle_oeffnen(quelle);
        if (eigen.fd < 0) {
            const int e = errno;
            if (e == ELOOP && lang::lstat(quelle, &st) == 0 && S_ISLNK(st.st_mode)) return link_kopieren(quelle, ziel, st);
            return std::unexpected(IoFehler::aus_errno(e));
        }
        if (::fstat(eigen.fd, &st) != 0) return std::unexpected(IoFehler::aus_errno(errno));
        if (!S_ISREG(st.st_mode))
            return std::unexpected(IoFehler::eigen(lk_vfs::IoArt::InvalidInput, "Kein normaler Eintrag"));
        // Nothing else was asked for at the open.
        ::fcntl(eigen.fd, F_SETFL, 0);
    }
    const int ein_fd = offen ? offen->fd : eigen.fd;

    int e = eingespeist("open", ziel);
    // Made for its owner alone: a copy is never more open than its source, not even while it is written (a
    // folder that gives new files its group would otherwise let that group read a file its source kept from
    // it). The source's mode comes last.
    Fd aus{e == 0 ? lang::open(ziel, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0700) : -1};
    if (aus.fd < 0) return std::unexpected(IoFehler::aus_errno(e != 0 ? e : errno));

    Metadaten m;
    // A clone is simply tried: across file systems, or where cloning is not known, it fails at once.
    struct ::stat neu {};
    auto r = daten(ein_fd, st.st_dev, aus.fd, static_cast<std::uint64_t>(st.st_size), mit_loechern(st), ziel,
                   fortschritt);
    if (r) r = attribute(Seite{ein_fd, {}, false}, Seite{aus.fd, {}, false}, ziel, m);
    bool gelesen = false;
    if (r) r = status(aus.fd, ziel, st, false, m, neu, gelesen);
    if (r && gelesen && gemessen)
        *gemessen = Gemessen{static_cast<std::uint64_t>(neu.st_size), static_cast<std::uint64_t>(neu.st_dev)};
    if (!r) {
        lang::unlink(ziel);
        return std::unexpected(r.error());
    }
    return notiz(m, quelle, ziel);
}

Ergebnis<std::optional<std::string>> metadaten_kopieren(const std::string& quelle, const std::string& ziel,
                                                        const std::optional<Zeiten>& zeiten) {
    if (auto f = nullbyte(quelle)) return std::unexpected(*f);
    if (auto f = nullbyte(ziel)) return std::unexpected(*f);
    // A folder that its owner may not read (mode 0311) still has metadata to carry over: it is opened only to
    // be named then, and its attributes are read through that name.
    Fd ein{lang::open(quelle, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_DIRECTORY)};
    Seite lesen{ein.fd, {}, false};
    if (ein.fd < 0) {
        if (errno != EACCES) return std::unexpected(IoFehler::aus_errno(errno));
        ein.fd = lang::open(quelle, O_PATH | O_NOFOLLOW | O_CLOEXEC | O_DIRECTORY);
        if (ein.fd < 0) return std::unexpected(IoFehler::aus_errno(errno));
        lesen = Seite{-1, fmt::format("/proc/self/fd/{}", ein.fd), true};
    }
    Fd aus{lang::open(ziel, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_DIRECTORY)};
    if (aus.fd < 0) return std::unexpected(IoFehler::aus_errno(errno));
    struct ::stat st {};
    if (::fstat(ein.fd, &st) != 0) return std::unexpected(IoFehler::aus_errno(errno));
    if (zeiten) {
        st.st_atim = zeiten->zugriff;
        st.st_mtim = zeiten->geaendert;
    }
    Metadaten m;
    struct ::stat neu {};
    bool gelesen = false;
    // Mode and times also when the attributes fail: the folder was made for its owner alone and gets the
    // source's mode in any case; the first error is the result.
    auto r = attribute(lesen, Seite{aus.fd, {}, false}, ziel, m);
    auto s = status(aus.fd, ziel, st, false, m, neu, gelesen);
    if (!r) return std::unexpected(r.error());
    if (!s) return std::unexpected(s.error());
    return notiz(m, quelle, ziel, zeiten);
}

bool hat_attribute(const std::string& pfad) {
    if (nullbyte(pfad)) return true;
    const intern::Ort o(pfad);
    const std::string kurz = o.kurz();
    const ssize_t l = ::llistxattr(kurz.c_str(), nullptr, 0);
    if (l == 0) return false;
    if (l < 0) return true;
    std::string liste(static_cast<std::size_t>(l), '\0');
    const ssize_t r = ::llistxattr(kurz.c_str(), liste.data(), liste.size());
    if (r < 0) return true;
    liste.resize(static_cast<std::size_t>(r));
    for (const auto& n : attributnamen(liste))
        if (n != "com.apple.lastuseddate#PS" && n != "com.apple.provenance" && !ist_acl(n)) return true;
    return false;
}

std::optional<std::string> nur_wenn_etwas_fehlt(std::optional<std::string> notiz, const std::string& quelle) {
    if (notiz && notiz->starts_with("Erweiterte Attribute") && !hat_attribute(quelle)) return std::nullopt;
    return notiz;
}

}  // namespace lk_ops::sys
