// The folder walk of a search run and the content test of the files it meets.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "lk-app/suche/suche.h"
#include "lk-app/suche/suche_inhalt.h"
#include "lk-ops/archive/archiv.h"
#include "lk-ops/dateisystem/sys.h"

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

// An open folder of the walk. Hits whose metadata is read later hold it, so that it is read relative to the
// open folder; it closes when the walk and the last of them are done with it.
struct Ordner {
    int fd;
    std::string basis;  // its path with a "/" at the end
    std::atomic<int>& offen;
    Ordner(int f, std::string b, std::atomic<int>& o) : fd(f), basis(std::move(b)), offen(o) {
        offen.fetch_add(1, std::memory_order_relaxed);
    }
    ~Ordner() {
        ::close(fd);
        offen.fetch_sub(1, std::memory_order_release);
    }
    Ordner(const Ordner&) = delete;
    Ordner& operator=(const Ordner&) = delete;
};

// Sorts entries by their natural key (`schluessel_ab`, `schluessel_laenge` in `puffer`), their places in the
// listing (`nummer`) deciding between equal keys: the order of a stable sort of the listing. The keys of one
// folder mostly share a long start ("datei-0…"); the eight bytes after it (`vorn`) decide most comparisons.
template <class T>
void natuerlich_ordnen(std::vector<T>& v, std::string_view puffer) {
    if (v.size() < 2) return;
    const auto schluessel = [&](const T& x) { return puffer.substr(x.schluessel_ab, x.schluessel_laenge); };
    const std::string_view erster = schluessel(v[0]);
    std::size_t gemeinsam = erster.size();
    for (const T& x : v) {
        const std::string_view k = schluessel(x);
        std::size_t i = 0;
        const std::size_t n = std::min(gemeinsam, k.size());
        while (i < n && k[i] == erster[i]) ++i;
        gemeinsam = i;
    }
    for (T& x : v) {
        // Padded with zeros: where it differs, it differs as the keys do; where not, the keys decide.
        const std::string_view k = schluessel(x).substr(gemeinsam);
        std::uint64_t z = 0;
        for (std::size_t i = 0; i < 8; ++i) z = z << 8 | (i < k.size() ? static_cast<unsigned char>(k[i]) : 0u);
        x.vorn = z;
    }
    std::sort(v.begin(), v.end(), [&](const T& a, const T& b) {
        if (a.vorn != b.vorn) return a.vorn < b.vorn;
        const int c = schluessel(a).compare(schluessel(b));
        return c != 0 ? c < 0 : a.nummer < b.nummer;
    });
}

// Hits whose size and time are yet to be read, with those before and between them whose are known, in the order
// the walk found them. A part (`Abschnitt`) holds the hits of one folder in the order the folder listed them;
// they are put in natural order here, beside the walk.
struct Stapel {
    struct Posten {
        std::uint32_t name_ab, name_laenge;  // in `namen`, each name followed by a NUL
        std::uint32_t ordner;                // in `ordner`
        std::uint32_t nummer;                // its place in the folder's listing (orders names of equal key)
        std::int32_t bekannt;                // its hit in `bekannte`; -1: its metadata is to be read
    };
    struct Abschnitt {
        std::uint32_t ab, bis;  // in `posten`
    };
    // What a thread needs to put a part in order, kept between batches.
    struct Ordnung {
        struct Stelle {
            std::uint64_t vorn;
            std::uint32_t schluessel_ab, schluessel_laenge, nummer, posten;
        };
        std::string schluessel;
        std::vector<Stelle> stellen;
    };
    std::vector<std::shared_ptr<Ordner>> ordner;
    std::vector<Posten> posten;
    std::vector<Abschnitt> abschnitte;
    std::string namen;
    std::vector<Fund> bekannte;
    std::vector<Fund> aus;  // the finished hits, in order
    std::chrono::steady_clock::time_point seit;
    std::atomic<bool> erledigt{false};

    void leeren() {
        ordner.clear();
        posten.clear();
        abschnitte.clear();
        namen.clear();
        bekannte.clear();
        aus.clear();
        erledigt.store(false, std::memory_order_relaxed);
    }

    std::string_view name(const Posten& p) const { return {namen.data() + p.name_ab, p.name_laenge}; }

    // Puts the hits of every part in natural order (by the same key as the walk's) and reads the metadata of each
    // hit in its open folder, not following a link, then its target, as the walk does; an entry gone in between
    // is left out, as one the walk could not read.
    void lesen(const std::atomic<bool>& abbruch, Ordnung& o) {
        aus.reserve(posten.size());
        std::size_t a = 0;
        for (std::uint32_t i = 0; i < posten.size();) {
            if (abbruch.load(std::memory_order_relaxed)) break;
            if (a < abschnitte.size() && abschnitte[a].ab == i) {
                const Abschnitt teil = abschnitte[a++];
                ordnen(teil, o);
                for (const auto& st : o.stellen) {
                    if (abbruch.load(std::memory_order_relaxed)) break;
                    ausgeben(posten[st.posten]);
                }
                i = teil.bis;
            } else {
                ausgeben(posten[i++]);
            }
        }
        ordner.clear();  // the folders no later hit needs close here
        erledigt.store(true, std::memory_order_release);
    }

private:
    void ordnen(const Abschnitt& teil, Ordnung& o) const {
        o.schluessel.clear();
        o.stellen.clear();
        for (std::uint32_t i = teil.ab; i < teil.bis; ++i) {
            const auto ab = static_cast<std::uint32_t>(o.schluessel.size());
            lk_vfs::natuerlich_sortierschluessel(o.schluessel, name(posten[i]));
            o.stellen.push_back({0, ab, static_cast<std::uint32_t>(o.schluessel.size() - ab), posten[i].nummer, i});
        }
        natuerlich_ordnen(o.stellen, o.schluessel);
    }

    void ausgeben(const Posten& p) {
        if (p.bekannt >= 0) {
            aus.push_back(std::move(bekannte[static_cast<std::size_t>(p.bekannt)]));
            return;
        }
        const Ordner& o = *ordner[p.ordner];
        const int fd = o.fd;
        const char* n = namen.data() + p.name_ab;
        struct stat st {};
        if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        if (S_ISLNK(st.st_mode)) {
            struct stat ziel {};
            if (::fstatat(fd, n, &ziel, 0) == 0) st = ziel;
        }
        Fund& f = aus.emplace_back();
        f.pfad.reserve(o.basis.size() + p.name_laenge);
        f.pfad.append(o.basis).append(n, p.name_laenge);
        f.geaendert = zeit_aus(st.st_mtim);
        f.groesse = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
        f.ist_ordner = S_ISDIR(st.st_mode);
    }
};

// The processors this process may run on.
unsigned prozessoren() {
    cpu_set_t menge;
    CPU_ZERO(&menge);
    if (::sched_getaffinity(0, sizeof menge, &menge) == 0) return static_cast<unsigned>(CPU_COUNT(&menge));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Reads the size and time of the hits of a name search on threads of its own, so that the walk goes on at the
// pace of reading folders; the hits come back to the walking thread, which hands them over in the order found.
// The threads start with the first full batch (a search with few hits needs none) and end with the object.
class Nachleser {
public:
    Nachleser(const std::atomic<bool>& abbruch, const std::function<void(Fund)>& treffer, unsigned faeden,
              std::size_t stapel)
        : abbruch_(abbruch), treffer_(treffer), faeden_(faeden), stapelgroesse_(std::max<std::size_t>(stapel, 1)) {
        for (auto& s : ring_) s = std::make_unique<Stapel>();
    }

    ~Nachleser() {
        {
            const std::lock_guard sperre(m_);
            halt_ = true;
        }
        arbeit_.notify_all();
        for (auto& t : arbeiter_) t.join();
    }

    Nachleser(const Nachleser&) = delete;
    Nachleser& operator=(const Nachleser&) = delete;

    // A hit whose metadata the walk has read: handed over at once when nothing waits before it.
    void bekannt(Fund f) {
        if (!gefuellt_ && abgegeben_ == angefangen_) return treffer_(std::move(f));
        Stapel& s = aktuell();
        s.posten.push_back({0, 0, 0, 0, static_cast<std::int32_t>(s.bekannte.size())});
        s.bekannte.push_back(std::move(f));
        if (s.posten.size() >= stapelgroesse_) abschicken(true);
    }

    // A hit in the open folder whose metadata is read later, in the order the walk found it.
    void spaeter(const std::shared_ptr<Ordner>& o, std::string_view name) {
        Stapel& s = aktuell();
        aufnehmen(s, o, name, 0);
        if (s.posten.size() >= stapelgroesse_) abschicken(true);
    }

    // The hits of one folder in the order it listed them: put in natural order beside the walk. Between the
    // beginning and the end of a part nothing else is handed to this object.
    void abschnitt_beginnen(const std::shared_ptr<Ordner>& o) {
        Stapel& s = aktuell();
        abschnitt_ = static_cast<std::uint32_t>(s.posten.size());
        ordner_ = &o;
    }
    void abschnitt_spaeter(std::string_view name, std::uint32_t nummer) {
        aufnehmen(aktuell(), *ordner_, name, nummer);
    }
    // A hit of the part whose metadata the walk has read (its name puts it in order).
    void abschnitt_bekannt(Fund f, std::string_view name, std::uint32_t nummer) {
        Stapel& s = aktuell();
        aufnehmen(s, *ordner_, name, nummer);
        s.posten.back().bekannt = static_cast<std::int32_t>(s.bekannte.size());
        s.bekannte.push_back(std::move(f));
    }
    void abschnitt_ende() {
        Stapel& s = aktuell();
        if (s.posten.size() > abschnitt_) s.abschnitte.push_back({abschnitt_, static_cast<std::uint32_t>(s.posten.size())});
        ordner_ = nullptr;
        if (s.posten.size() >= stapelgroesse_) abschicken(true);
    }

    // Called by the walk now and then: hands over what is read, and sends off hits that have waited a while, so
    // that they reach the window while the walk goes on.
    void pruefen() {
        abholen();
        if (gefuellt_ && !ordner_ && std::chrono::steady_clock::now() - ring_[angefangen_ % RING]->seit > WARTEZEIT)
            abschicken(false);
    }

    // Before the walk opens another folder: at most `grenze` folders stay open for hits in waiting.
    void entlasten(const std::atomic<int>& offen, int grenze) {
        if (offen.load(std::memory_order_acquire) < grenze) return;
        abschicken(false);
        while (offen.load(std::memory_order_acquire) >= grenze && abgegeben_ < angefangen_ && !abgebrochen())
            warten();
    }

    // At the walk's end: the hits still in waiting are read and handed over.
    void ende() {
        abschicken(false);
        while (abgegeben_ < angefangen_ && !abgebrochen()) warten();
    }

private:
    static constexpr std::size_t RING = 32;
    static constexpr auto WARTEZEIT = std::chrono::milliseconds(10);

    bool abgebrochen() const { return abbruch_.load(std::memory_order_relaxed); }

    void aufnehmen(Stapel& s, const std::shared_ptr<Ordner>& o, std::string_view name, std::uint32_t nummer) {
        if (s.ordner.empty() || s.ordner.back() != o) s.ordner.push_back(o);
        s.posten.push_back({static_cast<std::uint32_t>(s.namen.size()), static_cast<std::uint32_t>(name.size()),
                            static_cast<std::uint32_t>(s.ordner.size() - 1), nummer, -1});
        s.namen.append(name);
        s.namen.push_back('\0');
    }

    Stapel& aktuell() {
        if (!gefuellt_) {
            while (angefangen_ - abgegeben_ >= RING) warten();
            Stapel& s = *ring_[angefangen_ % RING];
            s.leeren();
            s.seit = std::chrono::steady_clock::now();
            gefuellt_ = true;
        }
        return *ring_[angefangen_ % RING];
    }

    // Sends the batch being filled to the threads; a full one starts them when none run yet. Without them (none
    // could start, or the batch is the last of a small search) the walk reads it itself.
    void abschicken(bool voll) {
        if (!gefuellt_) return;
        if (voll && arbeiter_.empty() && !gestartet_) starten();
        Stapel& s = *ring_[angefangen_ % RING];
        gefuellt_ = false;
        if (arbeiter_.empty()) {
            s.lesen(abbruch_, ordnung_);
            ++angefangen_;
            abholen();
            return;
        }
        {
            const std::lock_guard sperre(m_);
            ++angefangen_;
            eingereicht_ = angefangen_;
        }
        arbeit_.notify_one();
    }

    void starten() {
        gestartet_ = true;
        for (unsigned i = 0; i < faeden_; ++i) {
            try {
                arbeiter_.emplace_back([this] { arbeiten(); });
            } catch (const std::system_error&) {
                break;  // with the threads there are, or none: then the walk reads the metadata itself
            }
        }
    }

    void arbeiten() {
        pthread_setname_np(pthread_self(), "lk-suche-meta");
        Stapel::Ordnung ordnung;
        std::unique_lock sperre(m_);
        for (;;) {
            arbeit_.wait(sperre, [&] { return halt_ || genommen_ < eingereicht_; });
            if (halt_) return;
            Stapel& s = *ring_[genommen_++ % RING];
            sperre.unlock();
            s.lesen(abbruch_, ordnung);
            sperre.lock();
            if (wartet_) fertig_.notify_one();
        }
    }

    // Hands over the finished batches at the head, in order.
    void abholen() {
        while (abgegeben_ < angefangen_) {
            Stapel& s = *ring_[abgegeben_ % RING];
            if (!s.erledigt.load(std::memory_order_acquire)) return;
            for (Fund& f : s.aus) {
                if (abgebrochen()) break;
                treffer_(std::move(f));
            }
            s.aus.clear();
            ++abgegeben_;
        }
    }

    // Waits until the batch at the head is read, then hands over what is ready.
    void warten() {
        Stapel& kopf = *ring_[abgegeben_ % RING];
        if (!kopf.erledigt.load(std::memory_order_acquire)) {
            std::unique_lock sperre(m_);
            wartet_ = true;
            fertig_.wait(sperre, [&] { return kopf.erledigt.load(std::memory_order_acquire); });
            wartet_ = false;
        }
        abholen();
    }

    const std::atomic<bool>& abbruch_;
    const std::function<void(Fund)>& treffer_;
    const unsigned faeden_;
    const std::size_t stapelgroesse_;
    std::array<std::unique_ptr<Stapel>, RING> ring_;
    // The walk's own: batches begun (the one being filled, when `gefuellt_`, has the number `angefangen_`) and
    // handed over.
    std::uint64_t angefangen_ = 0, abgegeben_ = 0;
    bool gefuellt_ = false, gestartet_ = false;
    // The part being filled: where it begins and its folder (none outside a part).
    std::uint32_t abschnitt_ = 0;
    const std::shared_ptr<Ordner>* ordner_ = nullptr;
    Stapel::Ordnung ordnung_;  // for batches the walk reads itself
    std::vector<std::thread> arbeiter_;
    // Shared with the threads, under `m_`.
    std::mutex m_;
    std::condition_variable arbeit_, fertig_;
    std::uint64_t eingereicht_ = 0, genommen_ = 0;
    bool halt_ = false, wartet_ = false;
};

class Durchgang {
public:
    Durchgang(const Kriterien& k, const Vorbereitet& v, const std::atomic<bool>& abbruch, Zaehler& z,
              const std::function<void(Fund)>& treffer, const Grenzen& g, const Archivleser* archive)
        : k_(k), v_(v), abbruch_(abbruch), z_(z), treffer_(treffer), name_offen_(g.name_offen), archive_(archive),
          leser_(v, pruefer_, abbruch, g) {
        // Without size or date bounds the kind from the folder listing decides; metadata only for hits.
        ohne_meta_ = !k.groesse_ab && !k.groesse_bis && !k.geaendert_ab && !k.geaendert_bis;
        // Then, for every kind and without content, whether a name passes does not depend on the kind either.
        art_egal_ = ohne_meta_ && k.art == 0 && !v.inhalt;
        // A hit's size and time can then be read apart from the walk (only they are still needed of it): when
        // it is shown, or on threads beside the walk.
        beim_zeigen_ = ohne_meta_ && !v.inhalt && g.meta_beim_zeigen;
        if (ohne_meta_ && !v.inhalt && !beim_zeigen_) {
            const unsigned faeden = g.metafaeden ? *g.metafaeden : std::min(prozessoren() - 1, 6u);
            if (faeden > 0) nach_.emplace(abbruch, treffer, faeden, g.metastapel);
        }
    }

    void los() {
        for (const auto& ordner : k_.ordner) {
            // Each start folder is walked whole, also where it lies inside another one.
            besucht_.clear();
            std::vector<Unter> stapel{{nullptr, ordner, 0}};
            bool start = true;
            while (!stapel.empty()) {
                if (abbruch_.load(std::memory_order_relaxed)) return;
                Unter o = std::move(stapel.back());
                stapel.pop_back();
                std::vector<Unter> unter;
                if (!ordner_lesen(o, start, unter)) return;
                start = false;
                for (auto it = unter.begin(); it != unter.end(); ++it) stapel.push_back(std::move(*it));
            }
        }
        if (nach_) nach_->ende();
    }

private:
    // A folder to walk into: its path, and while few folders are open, the open folder it lies in, which it is
    // opened in (no path to resolve from the root again).
    struct Unter {
        std::shared_ptr<Ordner> eltern;
        std::string pfad;
        std::size_t name_ab;  // where its name begins in `pfad`
    };

    // An entry that may be a hit, be looked into or be walked into: its name and sort key lie in `namen_`.
    struct Roh {
        std::uint64_t vorn;  // for the sort
        std::uint32_t name_ab, name_laenge, schluessel_ab, schluessel_laenge;
        std::uint32_t nummer;  // its place in the listing
        unsigned char typ;
        std::int8_t passt;  // the name test already made: 0 or 1; -1 when it needs the entry's metadata
        bool gemeldet;      // a hit already handed over (in a part), kept only to be walked into
    };

    bool abgebrochen() const { return abbruch_.load(std::memory_order_relaxed); }

    void melden(Fund f) {
        if (nach_) nach_->bekannt(std::move(f));
        else treffer_(std::move(f));
    }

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
    bool ordner_lesen(const Unter& u, bool start, std::vector<Unter>& unter) {
        if (nach_) nach_->entlasten(offen_, OFFEN_HOECHSTENS);
        // The start folder may be a link to a folder; below it links are never entered.
        const std::string& pfad = u.pfad;
        const int art = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (start ? 0 : O_NOFOLLOW);
        const int fd = u.eltern ? ::openat(u.eltern->fd, pfad.c_str() + u.name_ab, art) : ::open(pfad.c_str(), art);
        if (fd < 0) return true;
        const auto ordner = std::make_shared<Ordner>(fd, pfad.ends_with('/') ? pfad : pfad + "/", offen_);
        struct stat ost {};
        if (::fstat(fd, &ost) != 0 || !besucht_.insert({ost.st_dev, ost.st_ino}).second) return true;
        // Every entry is counted and looked at as it is read; only those that can matter are kept and sorted,
        // and they are handled in natural order, so the hits come as if every entry were.
        eintraege_.clear();
        namen_.clear();
        // A large folder's listing is about as large as the folder (on most file systems its size in bytes is
        // about that of its names): room for it at once, not grown by copying (untouched room costs nothing).
        if (ost.st_size > static_cast<off_t>(namen_.capacity()) && ost.st_size < (off_t{1} << 30)) {
            const auto n = static_cast<std::size_t>(ost.st_size);
            namen_.reserve(n);
            eintraege_.reserve(n / 16);
        }
        if (!puffer_) puffer_ = std::make_unique<std::uint64_t[]>(PUFFER / sizeof(std::uint64_t));
        char* const puffer = reinterpret_cast<char*>(puffer_.get());
        std::uint32_t gelesen = 0, nummer = 0;
        std::size_t spaeter = 0;
        bool archiv = false;
        for (;;) {
            const ssize_t n = ::getdents64(fd, puffer, PUFFER);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // the end, or an entry that cannot be read: the folder's rest is not seen
            for (ssize_t ab = 0; ab < n;) {
                const auto* e = reinterpret_cast<const dirent64*>(puffer + ab);
                ab += e->d_reclen;
                const char* nm = e->d_name;
                if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
                if (abgebrochen()) return false;
                z_.eintraege.fetch_add(1, std::memory_order_relaxed);
                if (nach_ && ++gelesen % 1024 == 0) nach_->pruefen();
                if (!k_.versteckte && nm[0] == '.') continue;  // no hidden flag on this system: dot names only
                const std::string_view name(nm);
                const std::int8_t ja = vorab(name, e->d_type);
                const bool a = archiv_moeglich(name, e->d_type);
                if (ja == 0 && !(e->d_type == DT_DIR && k_.unterordner) && !a) continue;
                archiv = archiv || a;
                if (ja == 1 && (e->d_type == DT_DIR || e->d_type == DT_REG)) ++spaeter;
                eintraege_.push_back({0, static_cast<std::uint32_t>(namen_.size()),
                                      static_cast<std::uint32_t>(name.size()), 0, 0, nummer++, e->d_type, ja, false});
                namen_.append(name);
                namen_.push_back('\0');  // handed to the system's calls where it lies
            }
        }
        // The hits whose metadata is still to be read go to another thread as the folder listed them, and are put
        // in order there; only the rest is sorted here. Not so where an archive may be looked into (its hits come
        // between the folder's), and not for a very large folder: sorted here, its hits go out in parts, which
        // several threads read at once.
        const bool beiseite = nach_ && !archiv && spaeter > 0 && spaeter <= ABSCHNITT_HOECHSTENS;
        if (beiseite) {
            nach_->abschnitt_beginnen(ordner);
            auto rest = eintraege_.begin();
            for (Roh r : eintraege_) {
                if (r.passt == 1 && (r.typ == DT_DIR || r.typ == DT_REG)) {
                    nach_->abschnitt_spaeter(std::string_view(namen_).substr(r.name_ab, r.name_laenge), r.nummer);
                    if (r.typ != DT_DIR || !k_.unterordner) continue;
                    r.gemeldet = true;
                }
                *rest++ = r;
            }
            eintraege_.erase(rest, eintraege_.end());
        }
        schluessel_.clear();
        for (Roh& r : eintraege_) {
            r.schluessel_ab = static_cast<std::uint32_t>(schluessel_.size());
            lk_vfs::natuerlich_sortierschluessel(schluessel_, std::string_view(namen_).substr(r.name_ab, r.name_laenge));
            r.schluessel_laenge = static_cast<std::uint32_t>(schluessel_.size() - r.schluessel_ab);
        }
        natuerlich_ordnen(eintraege_, schluessel_);
        // In sorted order the names lie scattered over the listing's: the next ones are fetched ahead.
        constexpr std::size_t VORAUS = 16;
        for (std::size_t i = 0; i < std::min(VORAUS, eintraege_.size()); ++i)
            __builtin_prefetch(namen_.data() + eintraege_[i].name_ab);
        for (std::size_t i = 0; i < eintraege_.size(); ++i) {
            if (abgebrochen()) return false;
            if (nach_ && (i + 1) % 256 == 0) nach_->pruefen();
            if (i + VORAUS < eintraege_.size()) __builtin_prefetch(namen_.data() + eintraege_[i + VORAUS].name_ab);
            const Roh& r = eintraege_[i];
            eintrag(ordner, {namen_.data() + r.name_ab, r.name_laenge}, r, unter, beiseite);
        }
        if (beiseite) nach_->abschnitt_ende();
        if (nach_) nach_->pruefen();
        return !abgebrochen();
    }

    // The name test of an entry when its listing tells enough (its kind, or that the kind does not matter): 1 or
    // 0; -1 when it needs the metadata.
    std::int8_t vorab(std::string_view name, unsigned char typ) {
        if (!ohne_meta_) return -1;
        if (typ != DT_DIR && typ != DT_REG && !(typ == DT_LNK && art_egal_)) return -1;
        const bool gueltig = lk_vfs::nur_ascii(name) || lk_vfs::utf8_gueltig(name);
        const bool ja = gueltig ? passt(k_, v_, pruefer_, name, typ == DT_DIR, 0, std::nullopt)
                                : passt(k_, v_, pruefer_, als_text(name), typ == DT_DIR, 0, std::nullopt);
        return ja ? 1 : 0;
    }

    // Whether the entry may be an archive to look into (a link may lead to one).
    bool archiv_moeglich(std::string_view name, unsigned char typ) const {
        return k_.archive && archive_ && !v_.inhalt && typ != DT_DIR && archive_->ist_archiv(name);
    }

    // One entry of the folder (its raw name, followed by a NUL), in natural order.
    void eintrag(const std::shared_ptr<Ordner>& o, std::string_view name, const Roh& r,
                 std::vector<Unter>& unter, bool beiseite) {
        const int dfd = o->fd;
        const std::string& basis = o->basis;
        const auto pfad = [&] {
            std::string p;
            p.reserve(basis.size() + name.size());
            return p.append(basis).append(name);
        };
        struct stat st {};
        bool hat_meta = false, ist_link = false, ordner = false, datei = false;
        const auto meta_lesen = [&]() -> bool {
            if (::fstatat(dfd, name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
            hat_meta = true;
            ist_link = S_ISLNK(st.st_mode);
            if (ist_link) {
                struct stat ziel {};
                if (::fstatat(dfd, name.data(), &ziel, 0) == 0) st = ziel;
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
        if (ja && !r.gemeldet) {
            if (!v_.inhalt) {
                if (!hat_meta && beim_zeigen_) {
                    if (name_offen_) {
                        name_offen_(basis, name, ordner);
                    } else {
                        Fund f{pfad(), std::nullopt, std::nullopt, std::nullopt, 0, 0, ordner, Fund::Meta::Offen};
                        melden(std::move(f));
                    }
                } else if (!hat_meta && nach_) {
                    nach_->spaeter(o, name);  // its size and time are read beside the walk
                } else {
                    if (!hat_meta && !meta_lesen()) return;
                    Fund f{pfad(), std::nullopt, std::nullopt, zeit(), groesse(), 0, ordner};
                    if (beiseite) nach_->abschnitt_bekannt(std::move(f), name, r.nummer);
                    else melden(std::move(f));
                }
            } else if (datei) {
                // The open file's own metadata serves the hit (a link's are its target's, as the rules want).
                Fund f{pfad(), std::nullopt, std::nullopt, std::nullopt, 0, 0, false};
                if (inhalt(dfd, name, f) && f.treffer > 0) melden(std::move(f));
            }
        }
        if (datei && archiv_moeglich(name, r.typ)) {
            if (!hat_meta && !meta_lesen()) return;
            archiv(pfad(), st);
        }
        if (ordner && k_.unterordner) {
            if (!hat_meta && r.typ != DT_DIR && !meta_lesen()) return;
            if (hat_meta && (ist_link || !S_ISDIR(st.st_mode))) return;
            if (!k_.pakete && ist_paket(name)) return;
            // Open folders above the walk's stay few: a deep tree's are opened by their paths.
            const bool halten = offen_.load(std::memory_order_relaxed) < OFFEN_HOECHSTENS / 2;
            unter.push_back({halten ? o : nullptr, pfad(), basis.size()});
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
                melden(Fund{pfad, innen, std::nullopt, e.geaendert, e.groesse, 0, e.ordner});
        }
    }

    // The content test of one regular file; false when it could not be opened or read as the rules say.
    bool inhalt(int dfd, std::string_view name, Fund& f) {
        // Never block on something that only looks like a file: no FIFO, device or socket is opened for
        // reading (O_NONBLOCK), and the type is checked on the open descriptor.
        const int fd = ::openat(dfd, name.data(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
    const std::function<void(const std::string&, std::string_view, bool)>& name_offen_;
    const Archivleser* archive_;
    Pruefer pruefer_;
    bool ohne_meta_ = false, art_egal_ = false, beim_zeigen_ = false;
    std::vector<Roh> eintraege_;
    std::string namen_, schluessel_;
    std::set<std::pair<dev_t, ino_t>> besucht_;
    std::unordered_map<dev_t, bool> pseudo_;
    Inhaltsleser leser_;
    static constexpr std::size_t PUFFER = 64 * 1024;
    std::unique_ptr<std::uint64_t[]> puffer_;
    // Folders open for the walk or for hits in waiting; at most so many stay open for the latter.
    static constexpr int OFFEN_HOECHSTENS = 128;
    // The most hits of one folder put in order beside the walk.
    static constexpr std::size_t ABSCHNITT_HOECHSTENS = 8192;
    std::atomic<int> offen_{0};
    // Declared last: ends (its threads joined) before the folders and the rest it refers to.
    std::optional<Nachleser> nach_;
};

}  // namespace

bool meta_nachlesen(Fund& f) {
    if (f.meta != Fund::Meta::Offen) return f.meta == Fund::Meta::Gelesen;
    // A hit deep in a tree may lie beyond the system's path limit: the walk reached it, so does this.
    struct stat st {};
    if (lk_ops::sys::lang::lstat(f.pfad, &st) != 0) {
        f.meta = Fund::Meta::Verschwunden;
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        struct stat ziel {};
        if (lk_ops::sys::lang::stat(f.pfad, &ziel) == 0) st = ziel;
    }
    f.geaendert = zeit_aus(st.st_mtim);
    f.groesse = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    f.meta = Fund::Meta::Gelesen;
    return true;
}

void durchsuchen(const Kriterien& k, const Vorbereitet& v, const std::atomic<bool>& abbruch, Zaehler& zaehler,
                 const std::function<void(Fund)>& treffer, const Grenzen& grenzen, const Archivleser* archive) {
    Durchgang(k, v, abbruch, zaehler, treffer, grenzen, archive).los();
}

}  // namespace suche
