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
#include "lk-ops/archive/archiv.h"
#include "lk-ops/archive/entpacken.h"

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

constexpr std::size_t PUFFER = 64 * 1024;
constexpr std::size_t BINAER_PRUEFUNG = 8192;
constexpr std::size_t UTF16_HOECHSTENS = 256u * 1024 * 1024;
// A "line" without line feed is kept whole in memory; beyond this the file is read no further.
constexpr std::size_t ZEILE_HOECHSTENS = 256u * 1024 * 1024;
constexpr std::uint64_t PRUEF_ABSTAND = 4096;

bool gueltig_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int k;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) k = 1;
        else if (c >= 0xE0 && c <= 0xEF) k = 2, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        else if (c >= 0xF0 && c <= 0xF4) k = 3, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        else return false;
        if (i + static_cast<std::size_t>(k) >= n) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (int j = 2; j <= k; ++j)
            if ((p[i + j] & 0xC0) != 0x80) return false;
        i += static_cast<std::size_t>(k) + 1;
    }
    return true;
}

// The number of line feeds, eight bytes at a time.
std::uint64_t zeilenenden(std::string_view s) {
    std::uint64_t n = 0;
    std::size_t i = 0;
    constexpr std::uint64_t LF = 0x0A0A0A0A0A0A0A0Aull, M = 0x7F7F7F7F7F7F7F7Full;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        const std::uint64_t x = w ^ LF;                   // zero bytes where a line feed was
        const std::uint64_t y = ~(((x & M) + M) | x | M);  // exactly their high bits
        n += static_cast<std::uint64_t>(__builtin_popcountll(y));
    }
    for (; i < s.size(); ++i) n += s[i] == '\n';
    return n;
}

std::string latin1(std::string_view s) {
    std::string r;
    r.reserve(s.size() * 2);
    for (char c : s) lk_vfs::utf8_anhaengen(r, static_cast<unsigned char>(c));
    return r;
}

Zeit zeit_aus(const struct timespec& t) { return Zeit{t.tv_sec, static_cast<std::uint32_t>(t.tv_nsec)}; }

// Reads until the buffer is full or the file ends; EINTR repeated. -1 on an error.
ssize_t fuellen(int fd, char* ziel, std::size_t n) {
    std::size_t gelesen = 0;
    while (gelesen < n) {
        const ssize_t r = ::read(fd, ziel + gelesen, n - gelesen);
        if (r < 0) {
            if (errno == EINTR) continue;
            return gelesen > 0 ? static_cast<ssize_t>(gelesen) : -1;
        }
        if (r == 0) break;
        gelesen += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(gelesen);
}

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
              const std::function<void(Fund)>& treffer)
        : k_(k), v_(v), abbruch_(abbruch), z_(z), treffer_(treffer) {
        // Without size or date bounds the kind from the folder listing decides; metadata only for hits.
        ohne_meta_ = !k.groesse_ab && !k.groesse_bis && !k.geaendert_ab && !k.geaendert_bis;
    }

    void los() {
        for (const auto& ordner : k_.ordner) {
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
    struct Roh {
        std::string name;
        std::string schluessel;
        unsigned char typ;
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
        std::vector<Roh> eintraege;
        while (dirent* e = ::readdir(d)) {
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
            Roh r{n, {}, e->d_type};
            lk_vfs::natuerlich_sortierschluessel(r.schluessel, r.name);
            eintraege.push_back(std::move(r));
        }
        std::stable_sort(eintraege.begin(), eintraege.end(),
                         [](const Roh& a, const Roh& b) { return a.schluessel < b.schluessel; });
        const std::string basis = pfad.ends_with('/') ? pfad : pfad + "/";
        for (const Roh& r : eintraege) {
            if (abgebrochen()) {
                ::closedir(d);
                return false;
            }
            z_.eintraege.fetch_add(1, std::memory_order_relaxed);
            eintrag(dirfd(d), basis, r, unter);
        }
        ::closedir(d);
        return !abgebrochen();
    }

    void eintrag(int dfd, const std::string& basis, const Roh& r, std::vector<std::string>& unter) {
        if (!k_.versteckte && r.name.front() == '.') return;  // no hidden flag on this system: dot names only
        const std::string name = als_text(r.name);

        struct stat st {};
        bool hat_meta = false, ist_link = false, ordner = false, datei = false;
        const auto meta_lesen = [&]() -> bool {
            if (::fstatat(dfd, r.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
            hat_meta = true;
            ist_link = S_ISLNK(st.st_mode);
            if (ist_link) {
                struct stat ziel {};
                if (::fstatat(dfd, r.name.c_str(), &ziel, 0) == 0) st = ziel;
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

        if (passt(k_, v_, pruefer_, name, ordner, groesse(), zeit())) {
            if (!hat_meta && !meta_lesen()) return;
            if (!v_.inhalt) {
                treffer_(Fund{basis + r.name, std::nullopt, std::nullopt, zeit(), groesse(), 0, ordner});
            } else if (datei) {
                Fund f{basis + r.name, std::nullopt, std::nullopt, zeit(), groesse(), 0, false};
                if (inhalt(dfd, r.name, st, f) && f.treffer > 0) treffer_(std::move(f));
            }
        }
        if (datei && k_.archive && !v_.inhalt && lk_ops::entpacken::art_von(r.name)) {
            if (!hat_meta && !meta_lesen()) return;
            archiv(basis + r.name, st);
        }
        if (ordner && k_.unterordner) {
            if (!hat_meta && r.typ != DT_DIR && !meta_lesen()) return;
            if (hat_meta && (ist_link || !S_ISDIR(st.st_mode))) return;
            if (!k_.pakete && ist_paket(r.name)) return;
            unter.push_back(basis + r.name);
        }
    }

    void archiv(const std::string& pfad, const struct stat& st) {
        if (pseudo(st.st_dev, [&](struct statfs& sf) { return ::statfs(pfad.c_str(), &sf); })) return;
        auto liste = lk_ops::archiv::verzeichnis(pfad, abbruch_);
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
    bool inhalt(int dfd, const std::string& name, const struct stat& st, Fund& f) {
        // Never block on something that only looks like a file: no FIFO, device or socket is opened for
        // reading, and the type is checked again on the open descriptor.
        if (!S_ISREG(st.st_mode)) return false;
        const int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return false;
        const Fd schluss(fd);
        struct stat jetzt {};
        if (::fstat(fd, &jetzt) != 0 || !S_ISREG(jetzt.st_mode)) return false;
        if (pseudo(jetzt.st_dev, [&](struct statfs& sf) { return ::fstatfs(fd, &sf); })) return false;
        pruefer_.aufgegeben = false;
        const bool ok = lesen(fd, f);
        if (pruefer_.aufgegeben) {
            // The expression ran out of its backtracking budget: the file counts as no match.
            z_.aufgegeben.fetch_add(1, std::memory_order_relaxed);
            f.treffer = 0;
            f.zeile.reset();
            return false;
        }
        return ok;
    }

    bool lesen(int fd, Fund& f) {
        const Ausdruck& a = *v_.inhalt;
        puffer_.resize(PUFFER);
        const ssize_t n = fuellen(fd, puffer_.data(), PUFFER);
        if (n < 0) return false;
        const auto erst = static_cast<std::size_t>(n);
        if (erst >= 2) {
            const auto b0 = static_cast<unsigned char>(puffer_[0]), b1 = static_cast<unsigned char>(puffer_[1]);
            if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) return utf16(fd, erst, b0 == 0xFF, f);
        }
        if (std::memchr(puffer_.data(), 0, std::min(erst, BINAER_PRUEFUNG))) return true;

        // Lines: complete lines of the buffer are tested; the unfinished rest moves to the front.
        const bool block = !k_.inhalt->ausdruck;  // a literal cannot span lines: search the block at once
        std::uint64_t nummer = 0;                 // lines done
        std::uint64_t naechste_pruefung = PRUEF_ABSTAND;
        // Before line `bis` (1-based) is examined, the cancel flag is read at every multiple of 4096 passed.
        const auto darf = [&](std::uint64_t bis) {
            if (bis < naechste_pruefung) return true;
            if (abbruch_.load(std::memory_order_relaxed)) return false;
            naechste_pruefung = (bis / PRUEF_ABSTAND + 1) * PRUEF_ABSTAND;
            return true;
        };
        const auto eine_zeile = [&](std::string_view z) {
            ++nummer;
            if (!z.empty() && z.back() == '\r') z.remove_suffix(1);
            if (gueltig_utf8(z)) im_inhalt(a, pruefer_, z, nummer, f);
            else im_inhalt(a, pruefer_, latin1(z), nummer, f);
        };
        // Tests every complete line of `daten` (ending with '\n'); returns false when cancelled.
        const auto zeilen = [&](std::string_view daten) -> bool {
            if (block && gueltig_utf8(daten)) {
                std::size_t pos = 0;
                while (pos < daten.size()) {
                    const auto m = pruefer_.erster(a, daten, pos);
                    if (pruefer_.aufgegeben) return false;
                    if (!m) {
                        const auto rest = zeilenenden(daten.substr(pos));
                        if (!darf(nummer + rest)) return false;
                        nummer += rest;
                        return true;
                    }
                    const auto nl = *m > pos ? daten.rfind('\n', *m - 1) : std::string_view::npos;
                    const std::size_t anfang = (nl == std::string_view::npos || nl < pos) ? pos : nl + 1;
                    const auto davor = zeilenenden(daten.substr(pos, anfang - pos));
                    if (!darf(nummer + davor + 1)) return false;
                    nummer += davor;
                    const std::size_t ende = daten.find('\n', *m);
                    if (f.zeile) {
                        // A literal found in the block is found in its line alone: count it without a second test.
                        ++nummer;
                        ++f.treffer;
                    } else {
                        eine_zeile(daten.substr(anfang, ende - anfang));
                    }
                    pos = ende + 1;
                }
                return true;
            }
            std::size_t pos = 0;
            while (pos < daten.size()) {
                if (!darf(nummer + 1)) return false;
                const std::size_t ende = daten.find('\n', pos);
                eine_zeile(daten.substr(pos, ende - pos));
                if (pruefer_.aufgegeben) return false;
                pos = ende + 1;
            }
            return true;
        };

        std::size_t gefuellt = erst;
        bool ende = erst < PUFFER;
        for (;;) {
            const std::string_view daten(puffer_.data(), gefuellt);
            const auto letzte = daten.rfind('\n');
            const std::size_t fertig = letzte == std::string_view::npos ? 0 : letzte + 1;
            if (fertig > 0 && !zeilen(daten.substr(0, fertig))) break;
            const std::size_t rest = gefuellt - fertig;
            if (ende) {
                if (rest > 0 && darf(nummer + 1)) eine_zeile(daten.substr(fertig));
                break;
            }
            if (fertig > 0) std::memmove(puffer_.data(), puffer_.data() + fertig, rest);
            if (rest + PUFFER > puffer_.size()) {
                if (rest >= ZEILE_HOECHSTENS) break;
                puffer_.resize(rest + PUFFER);
            }
            const ssize_t r = fuellen(fd, puffer_.data() + rest, PUFFER);
            if (r < 0) {
                // A read error ends the file; the lines so far count (the unfinished one is not tested).
                break;
            }
            gefuellt = rest + static_cast<std::size_t>(r);
            ende = static_cast<std::size_t>(r) < PUFFER;
        }
        if (puffer_.size() > 4 * PUFFER) {
            puffer_.resize(PUFFER);
            puffer_.shrink_to_fit();
        }
        return true;
    }

    bool utf16(int fd, std::size_t erst, bool le, Fund& f) {
        std::string roh(puffer_.data(), erst);
        if (erst == PUFFER) {
            for (;;) {
                if (roh.size() >= UTF16_HOECHSTENS) break;
                const std::size_t alt = roh.size();
                const std::size_t stueck = std::min(PUFFER * 16, UTF16_HOECHSTENS - alt);
                roh.resize(alt + stueck);
                const ssize_t r = fuellen(fd, roh.data() + alt, stueck);
                if (r < 0) return false;
                roh.resize(alt + static_cast<std::size_t>(r));
                if (static_cast<std::size_t>(r) < stueck) break;
            }
        }
        std::string text;
        text.reserve(roh.size());
        const std::size_t einheiten = (roh.size() - 2) / 2;
        const auto einheit = [&](std::size_t i) -> char16_t {
            const auto a = static_cast<unsigned char>(roh[2 + 2 * i]), b = static_cast<unsigned char>(roh[3 + 2 * i]);
            return static_cast<char16_t>(le ? (a | (b << 8)) : ((a << 8) | b));
        };
        for (std::size_t i = 0; i < einheiten; ++i) {
            const char16_t u = einheit(i);
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < einheiten) {
                const char16_t w = einheit(i + 1);
                if (w >= 0xDC00 && w <= 0xDFFF) {
                    lk_vfs::utf8_anhaengen(text, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (w - 0xDC00));
                    ++i;
                    continue;
                }
            }
            lk_vfs::utf8_anhaengen(text, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
        }
        const Ausdruck& a = *v_.inhalt;
        std::uint64_t nummer = 0;
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t ende = text.find('\n', pos);
            std::string_view z(text.data() + pos, (ende == std::string::npos ? text.size() : ende) - pos);
            if (ende != std::string::npos && !z.empty() && z.back() == '\r') z.remove_suffix(1);
            im_inhalt(a, pruefer_, z, ++nummer, f);
            if (pruefer_.aufgegeben || ende == std::string::npos) break;
            pos = ende + 1;
        }
        return true;
    }

    const Kriterien& k_;
    const Vorbereitet& v_;
    const std::atomic<bool>& abbruch_;
    Zaehler& z_;
    const std::function<void(Fund)>& treffer_;
    Pruefer pruefer_;
    bool ohne_meta_ = false;
    std::set<std::pair<dev_t, ino_t>> besucht_;
    std::unordered_map<dev_t, bool> pseudo_;
    std::string puffer_;
};

}  // namespace

void suchen(const Kriterien& k, const Vorbereitet& v, const std::atomic<bool>& abbruch, Zaehler& zaehler,
            const std::function<void(Fund)>& treffer) {
    Durchgang(k, v, abbruch, zaehler, treffer).los();
}

}  // namespace suche
