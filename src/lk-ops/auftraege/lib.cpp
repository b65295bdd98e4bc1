// The job model: titles, the cancel handle, and the helpers for targets, sizes and containment.
#include "lk-ops/auftraege/lib.h"
#include "lk-ops/auftraege/faelle.h"
#include "lk-ops/dateisystem/sys_intern.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include <fmt/format.h>

namespace lk_ops {



// The chosen alternative alone decides the title, and in some cases a flag inside it does. The
// overload set must cover the whole variant: a new job kind without its own lambda does not
// compile. The returned views point at string literals, so they outlive the job.
std::string_view Auftrag::titel() const {
    return std::visit(
        Faelle{
            [](const Kopieren&) -> std::string_view { return "Kopieren"; },
            [](const Verschieben&) -> std::string_view { return "Verschieben"; },
            [](const Papierkorb&) -> std::string_view { return "In den Papierkorb"; },
            [](const Loeschen&) -> std::string_view { return "Löschen"; },
            [](const NetzPapierkorb&) -> std::string_view { return "In den Papierkorb"; },
            [](const Packen&) -> std::string_view { return "Packen"; },
            [](const Entpacken& e) -> std::string_view {
                // One archive with a selection is enough to rename the whole job; with no
                // selection at all, or no archives, it stays "Entpacken".
                for (const auto& a : e.archive)
                    if (!a.auswahl.empty()) return "Aus Archiv kopieren";
                return "Entpacken";
            },
            [](const herunterladen::Herunterladen& h) -> std::string_view {
                return h.verschieben ? "Verschieben" : "Herunterladen";
            },
            [](const server::Hochladen& h) -> std::string_view { return h.verschieben ? "Verschieben" : "Hochladen"; },
            [](const ServerLoeschen& s) -> std::string_view { return s.ablage ? "In den Papierkorb" : "Löschen"; },
            [](const ServerVerschieben&) -> std::string_view { return "Verschieben"; },
            [](const ServerZuServer& s) -> std::string_view { return s.verschieben ? "Verschieben" : "Kopieren"; },
        },
        art);
}

// Both flags live behind shared pointers, so whoever holds the same pointers sees a cancel at
// once. They start false.
Abbruch Abbruch::neu() {
    Abbruch a;
    a.abbruch_ = std::make_shared<std::atomic<bool>>(false);
    a.jetzt_ = std::make_shared<std::atomic<bool>>(false);
    return a;
}

std::string_view name(Konflikt k) {
    switch (k) {
    case Konflikt::Ersetzen: return "Ersetzen";
    case Konflikt::Ueberschreiben: return "Ueberschreiben";
    case Konflikt::Ueberspringen: return "Ueberspringen";
    case Konflikt::Umbenennen: return "Umbenennen";
    case Konflikt::Abbrechen: return "Abbrechen";
    }
    // Reached only by a value outside the enumerators, such as one cast from a number; it reads as
    // a cancel.
    return "Abbrechen";
}

std::string_view name(BeiFehler b) {
    switch (b) {
    case BeiFehler::Wiederholen: return "Wiederholen";
    case BeiFehler::Ueberspringen: return "Ueberspringen";
    case BeiFehler::Abbrechen: return "Abbrechen";
    }
    return "Abbrechen";
}

// Leading slashes have to go first, because `pfad_verbinden` returns an absolute name as it is and
// would drop the prefix. "srv" with "/etc/x" gives "srv/etc/x", and "srv" with "/" gives just
// "srv".
std::string server::anzeige(std::string_view praefix, std::string_view pfad) {
    while (!pfad.empty() && pfad.front() == '/') pfad.remove_prefix(1);
    return pfad_verbinden(praefix, pfad);
}

std::string packen::ServerOrt::zeige(std::string_view pfad) const { return server::anzeige(praefix, pfad); }

std::string herunterladen::Herunterladen::anzeige(std::string_view pfad) const { return server::anzeige(praefix, pfad); }

// ---------------------------------------------------------------------------------------------------------------
// Paths

std::string pfad_verbinden(std::string_view ordner, std::string_view name) {
    if (name.empty()) return std::string(ordner);
    if (name.front() == '/') return std::string(name);
    std::string p(ordner);
    // An empty folder counts as the root here: "" and "a" give "/a", not the relative "a".
    if (p.empty() || p.back() != '/') p += '/';
    p += name;
    return p;
}

namespace {
// Stops at one character, so "/" survives and "//" becomes "/".
std::string_view ohne_schraegstriche(std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return p;
}
}  // namespace

// Works on the text alone, without asking the file system: "/a/b/" gives "/a", "/a" gives "/", and
// neither "/" nor a bare "a" has a parent.
std::optional<std::string> elternordner(std::string_view pfad) {
    pfad = ohne_schraegstriche(pfad);
    if (pfad.empty() || pfad == "/") return std::nullopt;
    const auto pos = pfad.rfind('/');
    if (pos == std::string_view::npos) return std::nullopt;
    if (pos == 0) return std::string("/");
    // Doubled slashes leave a trailing one behind: "/a//b" is cut to "/a/", then trimmed to "/a".
    return std::string(ohne_schraegstriche(pfad.substr(0, pos)));
}

std::optional<std::string> letzter_name(std::string_view pfad) {
    pfad = ohne_schraegstriche(pfad);
    if (pfad.empty() || pfad == "/") return std::nullopt;
    const auto pos = pfad.rfind('/');
    std::string_view n = pos == std::string_view::npos ? pfad : pfad.substr(pos + 1);
    // "." and ".." are refused because, joined to a target folder, they would mean that folder or
    // its parent instead of an entry in it.
    if (n.empty() || n == "." || n == "..") return std::nullopt;
    return std::string(n);
}

namespace {
// A link to a folder counts as a folder. A failed stat, for whatever reason, reads as "no folder".
bool ist_ordner_gefolgt(const std::string& p) {
    struct ::stat st {};
    return sys::lang::stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Pairs each source with its full target path. An existing folder as target takes all sources
// under their own names; otherwise a single source may take the target as its new name. Sources
// that share a name get the same target, as pairs are not compared with each other.
std::expected<std::vector<Paar>, std::string> ziele(const std::vector<std::string>& quellen, std::string_view ziel) {
    if (quellen.empty()) return std::unexpected(std::string("Nichts ausgewählt"));
    if (ziel.empty()) return std::unexpected(std::string("Kein Ziel angegeben"));
    std::string aufgeloest;
    // A relative target is taken from the parent of the first source, even when the others lie
    // elsewhere: "/a/x" with target "b" resolves to "/a/b".
    if (ziel.front() == '/')
        aufgeloest = std::string(ziel);
    else
        aufgeloest = pfad_verbinden(elternordner(quellen.front()).value_or("/"), ziel);
    std::vector<Paar> paare;
    if (ist_ordner_gefolgt(aufgeloest)) {
        for (const auto& q : quellen) {
            auto n = letzter_name(q);
            if (!n) return std::unexpected(fmt::format("{} hat keinen Namen", lk_vfs::utf8_reparieren(q)));
            paare.push_back({q, pfad_verbinden(aufgeloest, *n)});
        }
        return paare;
    }
    // The target may be missing or an existing file; either way it is the new full path. A
    // trailing slash asks for a folder, so "/b/neu/" is refused when that folder does not exist.
    if (quellen.size() == 1 && ziel.back() != '/') {
        paare.push_back({quellen.front(), aufgeloest});
        return paare;
    }
    if (quellen.size() == 1)
        return std::unexpected(fmt::format("Den Ordner {} gibt es nicht", lk_vfs::utf8_reparieren(aufgeloest)));
    return std::unexpected(fmt::format("{} ist kein Ordner", lk_vfs::utf8_reparieren(aufgeloest)));
}

namespace {
// Running totals shared by the whole recursion. The callback is held by reference and must outlive
// the count; once `halt` is set, no further folder is entered.
struct Zaehlung {
    std::uint64_t n = 0, b = 0;
    const std::function<bool(std::uint64_t, std::uint64_t)>& zwischenstand;
    bool halt = false;
};

// Counts what lies beneath an open folder (the descriptor is taken over): each folder is opened beneath the one
// around it, so the depth of a tree costs no long paths, and only regular files are looked at (for their bytes).
void zaehlen(int fd, Zaehlung& z) {
    // `closedir` also closes `fd`, so a duplicate keeps the folder reachable for opening its
    // subfolders afterwards. If duplicating fails, the folder's direct entries are still counted,
    // but nothing deeper.
    const int unten = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        if (unten >= 0) ::close(unten);
        return;
    }
    std::vector<std::string> ordner;
    while (auto* e = ::readdir(d)) {
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        if (e->d_type == DT_DIR) {
            // Subfolders are only noted here and entered after the listing is closed, so no
            // directory stream stays open during the recursion. Folders themselves do not add to
            // `n`.
            ordner.emplace_back(name);
            continue;
        }
        // Only a regular file has bytes to count; for links, devices, FIFOs and sockets the type suffices.
        if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) {
            ++z.n;
            continue;
        }
        struct ::stat es {};
        // File systems may report no type, so the stat decides then. An entry that cannot be read,
        // for example because it has just vanished, is left out of the totals.
        if (::fstatat(::dirfd(d), name, &es, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(es.st_mode)) {
            ordner.emplace_back(name);
            continue;
        }
        ++z.n;
        if (S_ISREG(es.st_mode)) z.b += static_cast<std::uint64_t>(es.st_size);
    }
    ::closedir(d);
    // Asked once per folder, after its direct entries, with the totals so far; false ends the
    // count.
    if (z.zwischenstand && !z.zwischenstand(z.n, z.b)) z.halt = true;
    if (unten < 0) return;
    for (const auto& o : ordner) {
        if (z.halt) break;
        // `O_NOFOLLOW` keeps the count inside the tree if a folder was exchanged for a link since
        // the listing. A folder that cannot be opened is skipped, so the totals may come out too
        // low.
        const int u = ::openat(unten, o.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (u >= 0) zaehlen(u, z);
    }
    ::close(unten);
}
}  // namespace

// Gives items and bytes. A folder with a 10-byte file, a link and a subfolder holding a 5-byte
// file gives {3, 15}; an empty folder gives {0, 0}, as does a path that cannot be read. A count
// stopped by the callback returns its partial totals without marking them.
std::pair<std::uint64_t, std::uint64_t> umfang(const std::string& pfad,
                                               const std::function<bool(std::uint64_t, std::uint64_t)>& zwischenstand) {
    struct ::stat st {};
    if (sys::lang::lstat(pfad, &st) != 0) return {0, 0};
    if (!S_ISDIR(st.st_mode)) return {1, S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0};
    const int fd = sys::lang::open(pfad, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {0, 0};
    Zaehlung z{0, 0, zwischenstand};
    zaehlen(fd, z);
    return {z.n, z.b};
}

// Compares device and inode numbers, so different spellings and links lead to the same answer. The
// folder counts as lying in itself. False also covers failures: an `ordner` that cannot be read,
// or a parent that cannot be opened.
bool liegt_in(const std::string& ordner, const std::string& pfad) {
    struct ::stat o {};
    if (sys::lang::stat(ordner, &o) != 0) return false;
    // The deepest part of `pfad` that exists (links resolved); what does not exist yet would be made in it.
    std::string stueck = pfad;
    int fd = -1;
    struct ::stat st {};  // of `fd`, carried up the folders below
    for (;;) {
        fd = sys::lang::open(stueck, O_PATH | O_CLOEXEC);
        if (fd >= 0 && ::fstat(fd, &st) == 0) {
            if (st.st_dev == o.st_dev && st.st_ino == o.st_ino) {
                ::close(fd);
                return true;
            }
            // Leaves the loop with `fd` open on a real folder, which the climb below starts from
            // and closes.
            if (S_ISDIR(st.st_mode)) break;
        }
        if (fd >= 0) ::close(fd);
        // Each round drops the last name, so the search ends: for "/a/b/neu/x" with only "/a/b"
        // existing, it tries the full path, "/a/b/neu", then "/a/b".
        auto eltern = elternordner(stueck);
        if (!eltern) return false;
        stueck = std::move(*eltern);
    }
    // Up from there folder by folder, as the file system links them: no path is resolved as text, so neither
    // links nor the length of the path can hide that the place lies in the folder.
    for (;;) {
        const int oben = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct ::stat os {};
        const bool gelesen = oben >= 0 && ::fstat(oben, &os) == 0;
        ::close(fd);
        // The root's ".." is the root itself, so an unchanged device and inode mean there is
        // nothing above.
        if (!gelesen || (os.st_dev == st.st_dev && os.st_ino == st.st_ino)) {  // the root
            if (oben >= 0) ::close(oben);
            return false;
        }
        if (os.st_dev == o.st_dev && os.st_ino == o.st_ino) {
            ::close(oben);
            return true;
        }
        // `st` must move up together with `fd`; otherwise the root test would compare against the
        // starting folder and the climb would not end at the root.
        st = os;
        fd = oben;
    }
}

}  // namespace lk_ops
