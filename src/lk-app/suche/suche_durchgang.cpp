// The folder walk of a search run and the content test of the files it meets.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <unordered_map>

#include "lk-app/suche/suche.h"
#include "lk-app/suche/suche_inhalt.h"
#include "lk-ops/archive/archiv.h"

namespace suche {

bool pseudo_dateisystem(std::int64_t t) {
    switch (static_cast<std::uint64_t>(t) & 0xFFFFFFFFu) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case EFIVARFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case BINFMTFS_MAGIC:
    case 0x62656570:  // configfs
    case 0x65735543:  // fusectl
    case 0x19800202:  // mqueue
    case 0x6e736673:  // nsfs
    case 0x50495045:  // pipefs
    case 0x534f434b:  // sockfs
        return true;
    default:
        return false;
    }
}

namespace {

Zeit zeit_aus(const struct timespec& t) { return Zeit{t.tv_sec, static_cast<std::uint32_t>(t.tv_nsec)}; }

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

class Durchgang {
public:
    Durchgang(const Kriterien& k, const Vorbereitet& v, const std::atomic<bool>& abbruch, Zaehler& z,
              const std::function<void(Fund)>& treffer, const Grenzen& g, const Archivleser* archive)
        : k_(k), v_(v), abbruch_(abbruch), z_(z), treffer_(treffer), archive_(archive),
          leser_(v, pruefer_, abbruch, g) {
        // Without size or date bounds the kind from the folder listing decides; metadata only for hits.
        ohne_meta_ = !k.groesse_ab && !k.groesse_bis && !k.geaendert_ab && !k.geaendert_bis;
        // Then, for every kind and without content, whether a name passes does not depend on the kind either.
        art_egal_ = ohne_meta_ && k.art == 0 && !v.inhalt;
    }

    void los() {
        for (const auto& ordner : k_.ordner) {
            // Each start folder is walked whole, also where it lies inside another one.
            besucht_.clear();
            std::vector<std::string> stapel{ordner};
            while (!stapel.empty()) {
                if (abbruch_.load(std::memory_order_relaxed)) return;
                std::string o = std::move(stapel.back());
                stapel.pop_back();
                std::vector<std::string> unter;
                if (!ordner_lesen(o, o == ordner, unter)) return;
                for (auto it = unter.begin(); it != unter.end(); ++it) stapel.push_back(std::move(*it));
            }
        }
    }

private:
    // An entry that may be a hit, be looked into or be walked into: its name and sort key lie in `namen_`.
    struct Roh {
        std::uint32_t name_ab, name_laenge, schluessel_ab, schluessel_laenge;
        unsigned char typ;
        std::int8_t passt;  // the name test already made: 0 or 1; -1 when it needs the entry's metadata
    };

    bool abgebrochen() const { return abbruch_.load(std::memory_order_relaxed); }

    // Whether the file system of a device is a pseudo one (asked once per device).
    template <class Frage>
    bool pseudo(dev_t geraet, Frage frage) {
        const auto it = pseudo_.find(geraet);
        if (it != pseudo_.end()) return it->second;
        struct statfs sf {};
        const bool p = frage(sf) == 0 && pseudo_dateisystem(static_cast<std::int64_t>(sf.f_type));
        pseudo_.emplace(geraet, p);
        return p;
    }

    // False when the walk was cancelled.
    bool ordner_lesen(const std::string& pfad, bool start, std::vector<std::string>& unter) {
        // The start folder may be a link to a folder; below it links are never entered.
        const int fd = ::open(pfad.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (start ? 0 : O_NOFOLLOW));
        if (fd < 0) return true;
        DIR* d = ::fdopendir(fd);
        if (!d) {
            ::close(fd);
            return true;
        }
        struct stat ost {};
        if (::fstat(fd, &ost) != 0 || !besucht_.insert({ost.st_dev, ost.st_ino}).second) {
            ::closedir(d);
            return true;
        }
        // Every entry is counted and looked at as it is read; only those that can matter are kept and sorted,
        // and they are handled in natural order, so the hits come as if every entry were.
        eintraege_.clear();
        namen_.clear();
        while (dirent* e = ::readdir(d)) {
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
            if (abgebrochen()) {
                ::closedir(d);
                return false;
            }
            z_.eintraege.fetch_add(1, std::memory_order_relaxed);
            if (!k_.versteckte && n[0] == '.') continue;  // no hidden flag on this system: dot names only
            const std::string_view name(n);
            const std::int8_t ja = vorab(name, e->d_type);
            if (ja == 0 && !(e->d_type == DT_DIR && k_.unterordner) && !archiv_moeglich(name, e->d_type)) continue;
            Roh r{static_cast<std::uint32_t>(namen_.size()), static_cast<std::uint32_t>(name.size()), 0, 0,
                  e->d_type, ja};
            namen_.append(name);
            r.schluessel_ab = static_cast<std::uint32_t>(namen_.size());
            lk_vfs::natuerlich_sortierschluessel(namen_, name);
            r.schluessel_laenge = static_cast<std::uint32_t>(namen_.size() - r.schluessel_ab);
            eintraege_.push_back(r);
        }
        const auto schluessel = [this](const Roh& r) {
            return std::string_view(namen_).substr(r.schluessel_ab, r.schluessel_laenge);
        };
        std::stable_sort(eintraege_.begin(), eintraege_.end(),
                         [&](const Roh& a, const Roh& b) { return schluessel(a) < schluessel(b); });
        const std::string basis = pfad.ends_with('/') ? pfad : pfad + "/";
        std::string name;
        for (const Roh& r : eintraege_) {
            if (abgebrochen()) {
                ::closedir(d);
                return false;
            }
            name.assign(namen_, r.name_ab, r.name_laenge);
            eintrag(dirfd(d), basis, name, r, unter);
        }
        ::closedir(d);
        return !abgebrochen();
    }

    // The name test of an entry when its listing tells enough (its kind, or that the kind does not matter): 1 or
    // 0; -1 when it needs the metadata.
    std::int8_t vorab(std::string_view name, unsigned char typ) {
        if (!ohne_meta_) return -1;
        if (typ != DT_DIR && typ != DT_REG && !(typ == DT_LNK && art_egal_)) return -1;
        const bool gueltig = nur_ascii(name) || lk_vfs::utf8_gueltig(name);
        const bool ja = gueltig ? passt(k_, v_, pruefer_, name, typ == DT_DIR, 0, std::nullopt)
                                : passt(k_, v_, pruefer_, als_text(name), typ == DT_DIR, 0, std::nullopt);
        return ja ? 1 : 0;
    }

    // Whether the entry may be an archive to look into (a link may lead to one).
    bool archiv_moeglich(std::string_view name, unsigned char typ) const {
        return k_.archive && archive_ && !v_.inhalt && typ != DT_DIR && archive_->ist_archiv(name);
    }

    // One entry of the folder (its raw name), in natural order.
    void eintrag(int dfd, const std::string& basis, const std::string& name, const Roh& r,
                 std::vector<std::string>& unter) {
        struct stat st {};
        bool hat_meta = false, ist_link = false, ordner = false, datei = false;
        const auto meta_lesen = [&]() -> bool {
            if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
            hat_meta = true;
            ist_link = S_ISLNK(st.st_mode);
            if (ist_link) {
                struct stat ziel {};
                if (::fstatat(dfd, name.c_str(), &ziel, 0) == 0) st = ziel;
            }
            ordner = S_ISDIR(st.st_mode);
            datei = S_ISREG(st.st_mode);
            return true;
        };
        if (ohne_meta_ && (r.typ == DT_DIR || r.typ == DT_REG)) {
            ordner = r.typ == DT_DIR;
            datei = r.typ == DT_REG;
        } else if (!meta_lesen()) {
            return;
        }
        const auto groesse = [&] { return datei && hat_meta ? static_cast<std::uint64_t>(st.st_size) : 0; };
        const auto zeit = [&] { return hat_meta ? std::optional<Zeit>(zeit_aus(st.st_mtim)) : std::nullopt; };

        const bool ja = r.passt >= 0 ? r.passt == 1
                                     : passt(k_, v_, pruefer_, als_text(name), ordner, groesse(), zeit());
        if (ja) {
            if (!v_.inhalt) {
                if (!hat_meta && !meta_lesen()) return;
                treffer_(Fund{basis + name, std::nullopt, std::nullopt, zeit(), groesse(), 0, ordner});
            } else if (datei) {
                // The open file's own metadata serves the hit (a link's are its target's, as the rules want).
                Fund f{basis + name, std::nullopt, std::nullopt, std::nullopt, 0, 0, false};
                if (inhalt(dfd, name, f) && f.treffer > 0) treffer_(std::move(f));
            }
        }
        if (datei && archiv_moeglich(name, r.typ)) {
            if (!hat_meta && !meta_lesen()) return;
            archiv(basis + name, st);
        }
        if (ordner && k_.unterordner) {
            if (!hat_meta && r.typ != DT_DIR && !meta_lesen()) return;
            if (hat_meta && (ist_link || !S_ISDIR(st.st_mode))) return;
            if (!k_.pakete && ist_paket(name)) return;
            unter.push_back(basis + name);
        }
    }

    void archiv(const std::string& pfad, const struct stat& st) {
        if (pseudo(st.st_dev, [&](struct statfs& sf) { return ::statfs(pfad.c_str(), &sf); })) return;
        auto liste = archive_->verzeichnis(pfad, abbruch_);
        if (!liste || !*liste) return;
        for (const auto& [innen, e] : (*liste)->eintraege) {
            if (abgebrochen()) return;
            z_.eintraege.fetch_add(1, std::memory_order_relaxed);
            const auto schnitt = innen.rfind('/');
            const std::string name = als_text(schnitt == std::string::npos ? innen : innen.substr(schnitt + 1));
            if (!k_.unterordner && schnitt != std::string::npos) continue;
            if (!k_.versteckte) {
                bool versteckt = false;
                for (std::size_t a = 0; a <= innen.size() && !versteckt;) {
                    versteckt = a < innen.size() && innen[a] == '.';
                    const auto b = innen.find('/', a);
                    if (b == std::string::npos) break;
                    a = b + 1;
                }
                if (versteckt) continue;
            }
            if (passt(k_, v_, pruefer_, name, e.ordner, e.groesse, e.geaendert))
                treffer_(Fund{pfad, innen, std::nullopt, e.geaendert, e.groesse, 0, e.ordner});
        }
    }

    // The content test of one regular file; false when it could not be opened or read as the rules say.
    bool inhalt(int dfd, const std::string& name, Fund& f) {
        // Never block on something that only looks like a file: no FIFO, device or socket is opened for
        // reading (O_NONBLOCK), and the type is checked on the open descriptor.
        const int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return false;
        const Fd schluss(fd);
        struct stat jetzt {};
        if (::fstat(fd, &jetzt) != 0 || !S_ISREG(jetzt.st_mode)) return false;
        if (pseudo(jetzt.st_dev, [&](struct statfs& sf) { return ::fstatfs(fd, &sf); })) return false;
        f.geaendert = zeit_aus(jetzt.st_mtim);
        f.groesse = static_cast<std::uint64_t>(jetzt.st_size);
        // A line the expression ran out of its backtracking budget on counts as no match; the file is read on.
        const std::uint64_t vorher = pruefer_.aufgegeben;
        const bool ok = leser_.lesen(fd, f);
        if (pruefer_.aufgegeben > vorher)
            z_.aufgegeben.fetch_add(pruefer_.aufgegeben - vorher, std::memory_order_relaxed);
        return ok;
    }

    const Kriterien& k_;
    const Vorbereitet& v_;
    const std::atomic<bool>& abbruch_;
    Zaehler& z_;
    const std::function<void(Fund)>& treffer_;
    const Archivleser* archive_;
    Pruefer pruefer_;
    bool ohne_meta_ = false, art_egal_ = false;
    std::vector<Roh> eintraege_;
    std::string namen_;
    std::set<std::pair<dev_t, ino_t>> besucht_;
    std::unordered_map<dev_t, bool> pseudo_;
    Inhaltsleser leser_;
};

}  // namespace

void durchsuchen(const Kriterien& k, const Vorbereitet& v, const std::atomic<bool>& abbruch, Zaehler& zaehler,
                 const std::function<void(Fund)>& treffer, const Grenzen& grenzen, const Archivleser* archive) {
    Durchgang(k, v, abbruch, zaehler, treffer, grenzen, archive).los();
}

}  // namespace suche
