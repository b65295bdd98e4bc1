// The freedesktop trash: the home trash for paths on its mount, else the volume's ".Trash/UID" or
// ".Trash-UID". The info file is created exclusively before the entry moves, so two trashings never share a
// name and nothing in the trash is ever replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include <fmt/format.h>

#include "lk-ops/auftraege/lib.h"
#include "lk-ops/dateisystem/sys.h"
#include "lk-ops/dateisystem/sys_intern.h"

namespace lk_ops::sys {

namespace {
using intern::eingespeist;
using intern::kanonisch;
using intern::nullbyte;

IoFehler korb_fehler(std::string_view text) {
    return IoFehler::eigen(lk_vfs::IoArt::Other, fmt::format("Papierkorb: {}", text));
}
IoFehler korb_fehler(int e) {
    auto f = IoFehler::aus_errno(e);
    return IoFehler{f.art, e, fmt::format("Papierkorb: {}", f.text)};
}


// Mount points are written with octal escapes for blanks, tabs, newlines and backslashes.
std::string entschluesseln(std::string_view s) {
    std::string aus;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            const auto a = s.substr(i + 1, 3);
            if (a.size() == 3 && a[0] >= '0' && a[0] <= '3' && a[1] >= '0' && a[1] <= '7' && a[2] >= '0' &&
                a[2] <= '7') {
                aus += static_cast<char>((a[0] - '0') * 64 + (a[1] - '0') * 8 + (a[2] - '0'));
                i += 3;
                continue;
            }
        }
        aus += s[i];
    }
    return aus;
}

bool liegt_unter(std::string_view punkt, std::string_view pfad) {
    if (punkt == "/") return true;
    return pfad == punkt || (pfad.starts_with(punkt) && pfad.size() > punkt.size() && pfad[punkt.size()] == '/');
}

// "%" escapes as URIs write them; "/" stays.
std::string prozent(std::string_view pfad) {
    std::string aus;
    for (unsigned char c : pfad) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/')
            aus += static_cast<char>(c);
        else
            aus += fmt::format("%{:02X}", c);
    }
    return aus;
}

std::string heim_papierkorb() {
    if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d == '/') return pfad_verbinden(d, "Trash");
    const char* h = std::getenv("HOME");
    return pfad_verbinden(h && *h ? h : "/", ".local/share/Trash");
}

// A trash folder (or its "files"/"info") that we may use: a real folder, not a link, ours.
Ergebnis<void> eigener_ordner(const std::string& p, bool anlegen) {
    if (anlegen) {
        int e = eingespeist("mkdir", p);
        if (e == 0 && lang::mkdir(p, 0700) != 0) e = errno;
        if (e != 0 && e != EEXIST) return std::unexpected(korb_fehler(e));
    }
    struct ::stat st {};
    if (lang::lstat(p, &st) != 0) return std::unexpected(korb_fehler(errno));
    if (S_ISLNK(st.st_mode))
        return std::unexpected(korb_fehler(fmt::format("{} ist ein Verweis, kein Ordner", lk_vfs::utf8_reparieren(p))));
    if (!S_ISDIR(st.st_mode))
        return std::unexpected(korb_fehler(fmt::format("{} ist kein Ordner", lk_vfs::utf8_reparieren(p))));
    if (st.st_uid != ::geteuid())
        return std::unexpected(korb_fehler(fmt::format("{} gehört jemand anderem", lk_vfs::utf8_reparieren(p))));
    return {};
}

// The name in the trash: the entry's name, then "name.2", "name.3" …, cut so that ".trashinfo" still fits.
std::string kandidat(const std::string& name, unsigned n) {
    const std::string endung = n < 2 ? std::string() : fmt::format(".{}", n);
    const std::size_t platz = NAME_MAX - 10 - endung.size();
    std::string kurz = name;
    if (kurz.size() > platz) {
        kurz.resize(platz);
        // Do not leave half a character behind when the name was valid text.
        while (!kurz.empty() && lk_vfs::utf8_gueltig(name) && !lk_vfs::utf8_gueltig(kurz)) kurz.pop_back();
    }
    return kurz + endung;
}
}  // namespace

std::optional<Einhaengung> einhaengung(const std::string& pfad) {
    auto p = kanonisch(pfad);
    if (!p) return std::nullopt;
    std::ifstream f("/proc/self/mountinfo");
    if (!f) return std::nullopt;
    std::optional<Einhaengung> beste;
    std::string zeile;
    while (std::getline(f, zeile)) {
        // id parent major:minor root mountpoint options [optional…] - type source superoptions
        std::vector<std::string_view> teile;
        std::string_view z(zeile);
        std::size_t i = 0;
        while (i < z.size()) {
            const auto j = z.find(' ', i);
            teile.push_back(z.substr(i, j == std::string_view::npos ? z.size() - i : j - i));
            if (j == std::string_view::npos) break;
            i = j + 1;
        }
        if (teile.size() < 7) continue;
        std::size_t trenner = 6;
        while (trenner < teile.size() && teile[trenner] != "-") ++trenner;
        if (trenner + 1 >= teile.size()) continue;
        std::string punkt = entschluesseln(teile[4]);
        if (!liegt_unter(punkt, *p)) continue;
        // The deepest mount point wins; of equal ones the later (it lies on top).
        if (!beste || punkt.size() >= beste->punkt.size())
            beste = Einhaengung{std::move(punkt), std::string(teile[trenner + 1])};
    }
    return beste;
}

bool ist_netzlaufwerk(const std::string& pfad) {
    auto e = einhaengung(pfad);
    if (!e) return false;
    static constexpr std::string_view NETZ[] = {"cifs", "smb3", "smbfs", "nfs", "nfs4", "fuse.sshfs",
                                                "davfs", "fuse.davfs", "fuse.davfs2", "afs", "ncpfs"};
    for (auto n : NETZ)
        if (e->typ == n) return true;
    return false;
}

namespace {

// `zurueck`: where a restore puts the entry (none: where it lies now); `herkunft`: an extra line when not empty.
Ergebnis<void> in_den_korb(const std::string& pfad, const std::optional<std::string>& zurueck,
                           std::string_view herkunft) {
    if (auto f = nullbyte(pfad)) return std::unexpected(*f);
    auto name = letzter_name(pfad);
    if (!name) return std::unexpected(korb_fehler("kein Name"));
    // The folder is resolved, the entry itself not (a link goes, not what it points to), at any depth.
    auto eltern = kanonisch(elternordner(pfad).value_or("."));
    if (!eltern) return std::unexpected(korb_fehler(errno));
    const std::string voll = pfad_verbinden(*eltern, *name);
    struct ::stat st {};
    if (lang::lstat(voll, &st) != 0) return std::unexpected(korb_fehler(errno));

    auto ort = einhaengung(*eltern);
    if (!ort) return std::unexpected(korb_fehler("Einhängepunkt nicht gefunden"));

    // The home trash, when the entry lies on its mount.
    const std::string heim = heim_papierkorb();
    std::string korb;
    std::string info_pfad;  // what the info file records: absolute in the home trash, relative on a volume
    if (auto daten = elternordner(heim); daten && intern::ordner_mit_eltern(*daten)) {
        (void)eigener_ordner(heim, true);
        auto heim_ort = einhaengung(heim);
        struct ::stat hs {};
        if (heim_ort && heim_ort->punkt == ort->punkt && lang::stat(heim, &hs) == 0 && hs.st_dev == st.st_dev) {
            korb = heim;
            info_pfad = zurueck.value_or(voll);
        }
    }
    if (korb.empty()) {
        if (ist_netzlaufwerk(*eltern))
            return std::unexpected(korb_fehler("Netzlaufwerke haben keinen Papierkorb"));
        const std::string uid = std::to_string(::geteuid());
        const std::string gemeinsam = pfad_verbinden(ort->punkt, ".Trash");
        struct ::stat gs {};
        // A shared ".Trash" counts only as a real sticky folder; anything else is passed over.
        if (lang::lstat(gemeinsam, &gs) == 0 && S_ISDIR(gs.st_mode) && (gs.st_mode & S_ISVTX) &&
            eigener_ordner(pfad_verbinden(gemeinsam, uid), true))
            korb = pfad_verbinden(gemeinsam, uid);
        else {
            korb = pfad_verbinden(ort->punkt, ".Trash-" + uid);
            if (auto r = eigener_ordner(korb, true); !r) return r;
        }
        // Relative to the volume, unless the place lies elsewhere.
        const std::string& ziel = zurueck.value_or(voll);
        std::string_view rel(ziel);
        if (liegt_unter(ort->punkt, ziel)) {
            if (ort->punkt != "/") rel.remove_prefix(ort->punkt.size());
            while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
        }
        info_pfad = std::string(rel);
    }
    if (auto r = eigener_ordner(korb, false); !r) return r;
    const std::string dateien = pfad_verbinden(korb, "files");
    const std::string infos = pfad_verbinden(korb, "info");
    if (auto r = eigener_ordner(dateien, true); !r) return r;
    if (auto r = eigener_ordner(infos, true); !r) return r;

    char datum[32];
    const std::time_t jetzt = std::time(nullptr);
    struct ::tm t {};
    ::localtime_r(&jetzt, &t);
    std::strftime(datum, sizeof datum, "%Y-%m-%dT%H:%M:%S", &t);
    std::string inhalt = fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", prozent(info_pfad), datum);
    if (!herkunft.empty()) inhalt += fmt::format("X-Larkspan-Herkunft={}\n", prozent(herkunft));

    for (unsigned n = 1; n < 100000; ++n) {
        const std::string k = kandidat(*name, n);
        const std::string info = pfad_verbinden(infos, k + ".trashinfo");
        int e = eingespeist("open", info);
        const int fd = e == 0 ? lang::open(info, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) : -1;
        if (fd < 0) {
            if (e == 0) e = errno;
            if (e == EEXIST) continue;
            return std::unexpected(korb_fehler(e));
        }
        std::size_t geschrieben = 0;
        int we = 0;
        while (geschrieben < inhalt.size()) {
            const ssize_t w = ::write(fd, inhalt.data() + geschrieben, inhalt.size() - geschrieben);
            if (w < 0) {
                if (errno == EINTR) continue;
                we = errno;
                break;
            }
            geschrieben += static_cast<std::size_t>(w);
        }
        ::close(fd);
        if (we != 0) {
            lang::unlink(info);
            return std::unexpected(korb_fehler(we));
        }
        auto r = umbenennen_ohne_ueberschreiben(voll, pfad_verbinden(dateien, k));
        if (r) return {};
        lang::unlink(info);
        if (r.error().art == lk_vfs::IoArt::AlreadyExists) continue;
        return std::unexpected(korb_fehler(r.error().code ? r.error().code : EIO));
    }
    return std::unexpected(korb_fehler("kein freier Name"));
}

}  // namespace

Ergebnis<void> papierkorb(const std::string& pfad) { return in_den_korb(pfad, std::nullopt, {}); }

Ergebnis<void> papierkorb_von(const std::string& pfad, std::string_view herkunft) {
    auto name = letzter_name(pfad);
    if (!name) return std::unexpected(korb_fehler("kein Name"));
    const char* h = std::getenv("HOME");
    return in_den_korb(pfad, pfad_verbinden(h && *h ? h : "/", *name), herkunft);
}

}  // namespace lk_ops::sys
