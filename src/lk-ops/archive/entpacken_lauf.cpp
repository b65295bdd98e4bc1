// The unpack job: every order's archive walked entry by entry and written beneath its target folder.
//
// Every path an entry writes is resolved beneath the target folder's descriptor (openat2 with RESOLVE_BENEATH),
// so neither a link from the archive nor one already in the target leads out of it. Files are written under
// hidden temporary names, synced in batches and only then given their names with a rename that never
// replaces; a replaced old file goes away just before that. A batch's sync (one syncfs for many files, each
// file by itself for a few) runs on a thread of its own while the next batch is written, as the copy's does:
// the worker waits for it only when that next batch is full, and for the last one before the job ends.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "lk-ops/archive/archiv.h"
#include "lk-ops/archive/archiv_intern.h"
#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/dateisystem/sys_intern.h"
#include "lk-ops/server/server.h"
#include "lk-vfs/sftp.h"
#include "lk-vfs/sftp_datei.h"

namespace lk_ops::entpacken {

using lk_vfs::IoFehler;
using lk_vfs::Zeitpunkt;

namespace {
const char* const HINAUS = "führt aus dem Ziel hinaus, übersprungen";

// Walk result: done (Erledigt), cancelled (Abgebrochen), or the error text that stops the walk.
using Schritt = std::expected<Ausgang, std::string>;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Opens the folder `rel` beneath `basis` (creating its missing parts with `anlegen`). EXDEV: it would lead out.
std::expected<Fd, int> ordner_unter(int basis, std::string_view rel, bool anlegen) {
    static std::atomic<bool> ohne_openat2{false};
    std::function<int(int, const std::string&)> oeffnen_in;
    auto oeffnen = [&](const std::string& p) { return oeffnen_in(basis, p); };
    oeffnen_in = [&](int von, const std::string& p) -> int {
        if (p.empty()) return ::fcntl(von, F_DUPFD_CLOEXEC, 0);
        // A path beyond the system's limit goes a piece at a time, each piece beneath the folder before it.
        if (p.size() >= PATH_MAX) {
            const auto schnitt = p.rfind('/', PATH_MAX - 1);
            if (schnitt == std::string::npos || schnitt == 0) {
                errno = ENAMETOOLONG;
                return -1;
            }
            const int vorn = oeffnen_in(von, p.substr(0, schnitt));
            if (vorn < 0) return -1;
            const int fd = oeffnen_in(vorn, p.substr(schnitt + 1));
            const int e = errno;
            ::close(vorn);
            errno = e;
            return fd;
        }
        if (!ohne_openat2.load()) {
            struct open_how how {};
            how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
            how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
            const long r = ::syscall(SYS_openat2, von, p.c_str(), &how, sizeof how);
            if (r >= 0 || errno != ENOSYS) return static_cast<int>(r);
            ohne_openat2 = true;
        }
        // Without openat2: step by step, following no link at all.
        int fd = ::fcntl(von, F_DUPFD_CLOEXEC, 0);
        for (auto t : lk_vfs::pfad_teile(p)) {
            const std::string teil(t);
            const int n = ::openat(fd, teil.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int e = errno;
            ::close(fd);
            if (n < 0) {
                errno = e == ELOOP ? EXDEV : e;
                return -1;
            }
            fd = n;
        }
        return fd;
    };
    std::string bisher;
    const auto teile = lk_vfs::pfad_teile(rel);
    if (!anlegen) {
        const int fd = oeffnen(std::string(rel));
        if (fd < 0) return std::unexpected(errno);
        return Fd(fd);
    }
    Fd aktuell(oeffnen(""));
    for (auto t : teile) {
        const std::string teil(t);
        if (::mkdirat(aktuell.get(), teil.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(errno);
        bisher += bisher.empty() ? teil : "/" + teil;
        const int fd = oeffnen(bisher);
        if (fd < 0) return std::unexpected(errno);
        aktuell = Fd(fd);
    }
    return aktuell;
}

// A written file opened again to sync it (for writing where its mode forbids reading).
Fd wieder_oeffnen(const Fd& ordner, const std::string& name) {
    Fd fd(::openat(ordner.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) fd = Fd(::openat(ordner.get(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    return fd;
}

std::string_view eltern(std::string_view rel) {
    const auto s = rel.rfind('/');
    return s == std::string_view::npos ? std::string_view() : rel.substr(0, s);
}
std::string_view blatt(std::string_view rel) {
    const auto s = rel.rfind('/');
    return s == std::string_view::npos ? rel : rel.substr(s + 1);
}
bool unter(std::string_view p, std::string_view a) {
    return p == a || (p.size() > a.size() && p.starts_with(a) && p[a.size()] == '/');
}

enum class Art_ : std::uint8_t { Ordner, Datei, Verweis };
using Leser = std::function<std::expected<std::size_t, IoFehler>(std::span<char>)>;

struct Wartend {
    std::shared_ptr<const Fd> ordner;
    std::string temp;
    std::string blatt;
    std::string pfad;  // full path of the name it takes
    std::string schluessel;
    std::optional<Konflikt> ersetzen;
    std::uint64_t bytes = 0;
};

class Entpacker {
public:
    Entpacker(Lauf& lauf, const Entpackauftrag& a, int zielfd, std::map<std::string, std::string>& metadaten,
              std::set<std::string>& server_ordner)
        : lauf_(lauf), a_(a), zielfd_(zielfd), metadaten_(metadaten), server_ordner_(server_ordner),
          maske_(archiv_intern::umask_lesen()) {
        for (const auto& s : a.auswahl)
            if (auto p = sicherer_pfad(s)) auswahl_.push_back(*p);
        basis_ = sicherer_pfad(a.basis).value_or("");
    }
    Entpacker(const Entpacker&) = delete;
    Entpacker& operator=(const Entpacker&) = delete;
    // Files never put in place (the walk ended without emptying the batch) leave no temporary file behind.
    ~Entpacker() {
        if (unterwegs_) {
            if (unterwegs_->faden.joinable()) unterwegs_->faden.join();
            for (const auto& w : unterwegs_->liste) ::unlinkat(w.ordner->get(), w.temp.c_str(), 0);
        }
        for (const auto& w : stapel_) ::unlinkat(w.ordner->get(), w.temp.c_str(), 0);
    }

    Schritt eintrag(std::string_view name, Art_ art, const std::string& verweis, std::optional<std::uint32_t> modus,
                    std::optional<Zeitpunkt> zeit, const Leser& daten);
    // Puts the finished files waiting for their sync in place; Abgebrochen only when the user cancels.
    Ausgang stapel_leeren();
    // Called after every MiB of a file's data, so that large files show their progress.
    std::function<void()> takt;
    // Which file this order wrote for an inner path (relative to the target, before `flach`).
    const std::map<std::string, std::string>& geschrieben() const { return geschrieben_; }

private:
    Ausgang problem(std::string_view pfad, std::string_view text) { return lauf_.unmoeglich(pfad, text); }
    Schritt ordner(const std::string& rel, const std::string& ziel);
    Schritt datei(std::string_view name, const std::string& rel, const std::string& schluessel, const std::string& ziel,
                  std::optional<std::uint32_t> modus, std::optional<Zeitpunkt> zeit, const Leser& daten);
    Schritt verweis(std::string_view name, const std::string& rel, const std::string& ziel, const std::string& text);
    // One entry written onto the order's server: under a hidden name, then renamed into place.
    Schritt eintrag_server(std::string_view name, Art_ art, const std::string& ziel, const std::string& verweis_text,
                           std::optional<std::uint32_t> modus, std::optional<Zeitpunkt> zeit, const Leser& daten);
    // The conflict question: the name to write with the answer that replaces the old entry (if any), nothing
    // (skip), or cancelled.
    struct Frei {
        std::string name;
        std::optional<Konflikt> ersetzen;
    };
    std::expected<std::optional<Frei>, Ausgang> freies_ziel(std::string_view name, int ordner, const std::string& blatt,
                                                            const std::string& ziel);
    // The entry's folder opened beneath the target and a free name in it; unexpected: how the entry ends here
    // (led out of the target, a problem, passed over, cancelled).
    struct Platz {
        std::shared_ptr<const Fd> ordner;
        Frei frei;
        std::string pfad;
    };
    // The folder of an entry beneath the target, made where missing. The last one is kept open: an archive
    // lists a folder's files one after the other.
    std::expected<std::shared_ptr<const Fd>, int> ordner_fuer(std::string_view rel);
    std::expected<Platz, Schritt> platz(std::string_view name, const std::string& rel, const std::string& ziel,
                                        std::string_view schritt);
    Ausgang hinaus(std::string_view name) {
        lauf_.begleiter.hinweis(name, HINAUS);
        ++lauf_.probleme;
        return Ausgang::Erledigt;
    }

    Lauf& lauf_;
    const Entpackauftrag& a_;
    int zielfd_;
    std::map<std::string, std::string>& metadaten_;
    // The server folders known to stand (on a server target).
    std::set<std::string>& server_ordner_;
    mode_t maske_;
    std::vector<std::string> auswahl_;
    std::string basis_;
    // The batch whose sync runs beside the writing of the next one.
    struct Unterwegs {
        std::vector<Wartend> liste;
        std::thread faden;
        int fehler = 0;
        int eingespeist = 0;  // what the test seam claims for the sync
        std::atomic<bool> fertig{false};  // set by the thread at its end
    };
    // Hands the batch to a sync of its own.
    void stapel_los();
    // Waits for the sync of the batch under way and puts its files in place.
    Ausgang unterwegs_einsetzen();
    Ausgang einsetzen(std::vector<Wartend>& liste, bool einzeln);

    std::vector<Wartend> stapel_;
    std::size_t stapel_ordner_ = 0;  // folders open for the batch
    // The names of files in this batch and the one under way.
    std::set<std::string> wartend_;
    std::uint64_t stapel_bytes_ = 0;
    std::map<std::string, std::string> geschrieben_;
    std::string letzter_ordner_;
    std::shared_ptr<const Fd> letzter_ordner_fd_;
    // One buffer for every entry's data (made and cleared per entry, it cost more than writing a small file).
    // Files are written 64 KiB at a time, as bsdtar writes them: with 256 KiB per write, a 200 MiB tree took
    // 2–3 times as long to unpack, nearly all of it in the kernel's copy into newly made page-cache folios.
    std::unique_ptr<char[]> puffer_;
    std::span<char> puffer() {
        constexpr std::size_t GROESSE = 64 * 1024;
        if (!puffer_) puffer_.reset(new char[GROESSE]);
        return {puffer_.get(), GROESSE};
    }
    std::unique_ptr<Unterwegs> unterwegs_;
};

std::expected<std::shared_ptr<const Fd>, int> Entpacker::ordner_fuer(std::string_view rel) {
    if (letzter_ordner_fd_ && letzter_ordner_ == rel) return letzter_ordner_fd_;
    auto o = ordner_unter(zielfd_, rel, true);
    if (!o) return std::unexpected(o.error());
    letzter_ordner_fd_ = std::make_shared<const Fd>(std::move(*o));
    letzter_ordner_ = rel;
    return letzter_ordner_fd_;
}

Schritt Entpacker::eintrag(std::string_view name, Art_ art, const std::string& verweis_text,
                          std::optional<std::uint32_t> modus, std::optional<Zeitpunkt> zeit, const Leser& daten) {
    if (lauf_.abgebrochen()) return Ausgang::Abgebrochen;
    std::string arbeit(name);
    for (auto& c : arbeit)
        if (c == '\\') c = '/';
    auto sicher = sicherer_pfad(arbeit);
    if (!sicher) return art == Art_::Ordner && ist_wurzel(arbeit) ? Ausgang::Erledigt : hinaus(name);

    if (ist_metadaten(arbeit)) {
        // A server gets no macOS metadata.
        if (art != Art_::Datei || a_.ziel_ort) return Ausgang::Erledigt;
        std::string bytes;
        const std::span<char> puf = puffer();
        for (;;) {
            auto r = daten(puf);
            if (!r) return std::unexpected(r.error().text);
            if (*r == 0) break;
            bytes.append(puf.data(), *r);
        }
        std::string besitzer = *sicher;
        if (besitzer.starts_with("__MACOSX/")) besitzer.erase(0, 9);
        const auto s = besitzer.rfind('/');
        std::string letzte = s == std::string::npos ? besitzer : besitzer.substr(s + 1);
        while (letzte.starts_with("._")) letzte.erase(0, 2);
        besitzer = (s == std::string::npos ? std::string() : besitzer.substr(0, s + 1)) + letzte;
        if (!auswahl_.empty()) {
            bool drin = false;
            for (const auto& w : auswahl_) drin = drin || unter(besitzer, w);
            if (!drin) return Ausgang::Erledigt;
            if (!basis_.empty() && unter(besitzer, basis_))
                besitzer = besitzer.size() > basis_.size() ? besitzer.substr(basis_.size() + 1) : std::string();
        }
        metadaten_[besitzer] = std::move(bytes);
        return Ausgang::Erledigt;
    }

    std::string rel = *sicher;
    if (!auswahl_.empty()) {
        bool drin = false;
        for (const auto& w : auswahl_) drin = drin || unter(rel, w);
        if (!drin) return Ausgang::Erledigt;
        if (!basis_.empty() && unter(rel, basis_)) rel = rel.size() > basis_.size() ? rel.substr(basis_.size() + 1) : "";
    }
    if (rel.empty()) return Ausgang::Erledigt;
    const std::string schluessel = rel;
    if (a_.flach) {
        if (art == Art_::Ordner) return Ausgang::Erledigt;
        rel = std::string(blatt(rel));
    }
    if (art == Art_::Verweis) {
        bool raus = verweis_text.starts_with('/');
        for (auto t : lk_vfs::pfad_teile(verweis_text)) raus = raus || t == "..";
        if (raus) return hinaus(name);
    }
    const std::string ziel = pfad_verbinden(a_.ziel, rel);
    lauf_.fortschritt.aktuell = a_.ziel_zeige(ziel);
    if (a_.ziel_ort) return eintrag_server(name, art, ziel, verweis_text, modus, zeit, daten);
    // A name still waiting for its sync must be in place before anything looks at it.
    if (wartend_.contains(ziel))
        if (stapel_leeren() == Ausgang::Abgebrochen) return Ausgang::Abgebrochen;
    switch (art) {
    case Art_::Ordner: return ordner(rel, ziel);
    case Art_::Datei: return datei(name, rel, schluessel, ziel, modus, zeit, daten);
    case Art_::Verweis: return verweis(name, rel, ziel, verweis_text);
    }
    return Ausgang::Erledigt;
}

Schritt Entpacker::ordner(const std::string& rel, const std::string& ziel) {
    auto o = ordner_unter(zielfd_, rel, true);
    if (o) return Ausgang::Erledigt;
    if (o.error() == EXDEV) return hinaus(rel);
    return problem(ziel, fmt::format("Ordner anlegen: {}", IoFehler::aus_errno(o.error()).text)) == Ausgang::Abgebrochen
               ? Ausgang::Abgebrochen
               : Ausgang::Erledigt;
}

std::expected<std::optional<Entpacker::Frei>, Ausgang> Entpacker::freies_ziel(std::string_view name, int ordner,
                                                                            const std::string& b,
                                                                            const std::string& ziel) {
    struct ::stat st {};
    if (::fstatat(ordner, b.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Frei{b, std::nullopt};
    if (S_ISDIR(st.st_mode)) {
        if (problem(ziel, "Am Ziel steht ein Ordner gleichen Namens") == Ausgang::Abgebrochen)
            return std::unexpected(Ausgang::Abgebrochen);
        return std::optional<Frei>();
    }
    const Konflikt k = lauf_.begleiter.konflikt(name, ziel);
    switch (k) {
    case Konflikt::Ersetzen:
    case Konflikt::Ueberschreiben: lauf_.ersetzen_art = k; return Frei{b, k};
    case Konflikt::Ueberspringen: ++lauf_.probleme; return std::optional<Frei>();
    case Konflikt::Umbenennen: return Frei{*letzter_name(freier_name(ziel)), std::nullopt};
    case Konflikt::Abbrechen: break;
    }
    return std::unexpected(Ausgang::Abgebrochen);
}

std::expected<Entpacker::Platz, Schritt> Entpacker::platz(std::string_view name, const std::string& rel,
                                                          const std::string& ziel, std::string_view schritt) {
    auto ordner = ordner_fuer(eltern(rel));
    if (!ordner) {
        if (ordner.error() == EXDEV) return std::unexpected(Schritt(hinaus(name)));
        return std::unexpected(Schritt(
            problem(ziel, fmt::format("{}: {}", schritt, IoFehler::aus_errno(ordner.error()).text)) == Ausgang::Abgebrochen
                ? Ausgang::Abgebrochen
                : Ausgang::Erledigt));
    }
    auto frei = freies_ziel(name, (*ordner)->get(), std::string(blatt(rel)), ziel);
    if (!frei) return std::unexpected(Schritt(Ausgang::Abgebrochen));
    if (!*frei) return std::unexpected(Schritt(Ausgang::Erledigt));
    std::string pfad = pfad_verbinden(elternordner(ziel).value_or(a_.ziel), (*frei)->name);
    return Platz{std::move(*ordner), std::move(**frei), std::move(pfad)};
}

Schritt Entpacker::datei(std::string_view name, const std::string& rel, const std::string& schluessel,
                         const std::string& ziel, std::optional<std::uint32_t> modus, std::optional<Zeitpunkt> zeit,
                         const Leser& daten) {
    auto p = platz(name, rel, ziel, "Ordner anlegen");
    if (!p) return p.error();
    const std::string& pfad = p->pfad;
    if (wartend_.contains(pfad))
        if (stapel_leeren() == Ausgang::Abgebrochen) return Ausgang::Abgebrochen;

    const int ofd = p->ordner->get();
    lauf_.reste_weg(pfad, ofd);
    auto temp = sys::Temp::neben(pfad);
    temp.freigeben();
    const std::string tname = *letzter_name(temp.pfad());
    auto weg = [&] { ::unlinkat(ofd, tname.c_str(), 0); };
    auto schreiben = [&]() -> std::expected<std::uint64_t, IoFehler> {
        if (const int e = sys::intern::eingespeist("open", temp.pfad())) return std::unexpected(IoFehler::aus_errno(e));
        constexpr int NEU = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::openat(ofd, tname.c_str(), NEU, 0666);
        // The name holds this process's id and a counter of its own: only an earlier process of the same id
        // can have left a file under it.
        if (fd < 0 && errno == EEXIST && ::unlinkat(ofd, tname.c_str(), 0) == 0) fd = ::openat(ofd, tname.c_str(), NEU, 0666);
        if (fd < 0) return std::unexpected(IoFehler::aus_errno(errno));
        auto fehler = [&](IoFehler f) -> std::expected<std::uint64_t, IoFehler> {
            ::close(fd);
            return std::unexpected(std::move(f));
        };
        const std::span<char> puf = puffer();
        std::uint64_t gesamt = 0, seit = 0, angestossen = 0;
        for (;;) {
            if (lauf_.abgebrochen()) return fehler(IoFehler::eigen(lk_vfs::IoArt::Other, "abgebrochen"));
            auto r = daten(puf);
            if (!r) return fehler(r.error());
            if (*r == 0) break;
            const char* p = puf.data();
            std::size_t n = *r;
            while (n > 0) {
                const ssize_t w = ::write(fd, p, n);
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) return fehler(IoFehler::aus_errno(errno));
                if (w == 0) return fehler(IoFehler::eigen(lk_vfs::IoArt::Other, "failed to write whole buffer"));
                p += w;
                n -= static_cast<std::size_t>(w);
            }
            gesamt += *r;
            seit += *r;
            if (gesamt - angestossen >= sys::intern::FRUEH_SCHREIBEN) {
                sys::intern::schreiben_anstossen(fd, angestossen, gesamt);
                angestossen = gesamt;
            }
            if (seit >= (1u << 20) && takt) {
                seit = 0;
                takt();
            }
        }
        // Set-id and sticky bits never come from an archive, and the mask applies.
        if (modus && (*modus & 07777) != 0) ::fchmod(fd, *modus & 0777 & ~maske_);
        if (zeit && zeit->sekunden >= 0) {
            const struct timespec z[2] = {{static_cast<time_t>(zeit->sekunden), static_cast<long>(zeit->nanos)},
                                          {static_cast<time_t>(zeit->sekunden), static_cast<long>(zeit->nanos)}};
            ::futimens(fd, z);
        }
        if (::close(fd) != 0) return std::unexpected(IoFehler::aus_errno(errno));
        return gesamt;
    };
    auto r = schreiben();
    if (!r) {
        weg();
        if (lauf_.abgebrochen()) return Ausgang::Abgebrochen;
        return problem(ziel, r.error().text) == Ausgang::Abgebrochen ? Ausgang::Abgebrochen : Ausgang::Erledigt;
    }
    if (stapel_.empty() || stapel_.back().ordner != p->ordner) ++stapel_ordner_;
    stapel_.push_back(Wartend{std::move(p->ordner), tname, p->frei.name, pfad, schluessel, p->frei.ersetzen, *r});
    wartend_.insert(pfad);
    stapel_bytes_ += *r;
    // Each folder of a batch stays open until its files have their names: a batch that grows beside a sync
    // still holds no more folders than a full one.
    const bool reif = Lauf::stapel_reif(stapel_.size(), stapel_bytes_, [&] {
        return stapel_ordner_ < Lauf::STAPEL_DATEIEN && unterwegs_ && sys::intern::sync_laeuft(unterwegs_->fertig, a_.ziel);
    });
    if (reif) {
        // The batch before this one has had the writing of this one to get onto the disk.
        if (unterwegs_einsetzen() == Ausgang::Abgebrochen) return Ausgang::Abgebrochen;
        stapel_los();
    }
    return Ausgang::Erledigt;
}

void Entpacker::stapel_los() {
    if (stapel_.empty()) return;
    auto u = std::make_unique<Unterwegs>();
    u->liste = std::move(stapel_);
    stapel_.clear();
    stapel_bytes_ = 0;
    stapel_ordner_ = 0;
    Unterwegs& roh = *u;
    const int ziel = zielfd_;
    // The seam hears of the sync as it begins, and may claim that it failed.
    roh.eingespeist = sys::intern::eingespeist("syncfs", a_.ziel);
    // A few files are synced each by itself: a sync of the whole file system would also wait for everything
    // else being written there.
    roh.faden = std::thread([&roh, ziel] {
        auto einzeln = [&] {
            for (const auto& w : roh.liste) {
                const Fd fd = wieder_oeffnen(*w.ordner, w.temp);
                // A file this job cannot open again is covered by a sync of its file system.
                if (!fd) return false;
                if (::fdatasync(fd.get()) != 0 && !sys::intern::sync_entfaellt(errno)) roh.fehler = errno;
            }
            return true;
        };
        if (roh.liste.size() > Lauf::EINZELN_SYNCEN || !einzeln())
            if (::syncfs(ziel) != 0 && !sys::intern::sync_entfaellt(errno)) roh.fehler = errno;
        roh.fertig.store(true, std::memory_order_release);
    });
    ::pthread_setname_np(roh.faden.native_handle(), "entpacken-sync");
    unterwegs_ = std::move(u);
}

Ausgang Entpacker::unterwegs_einsetzen() {
    if (!unterwegs_) return Ausgang::Erledigt;
    const std::unique_ptr<Unterwegs> u = std::move(unterwegs_);
    u->faden.join();
    if (u->eingespeist) u->fehler = u->eingespeist;
    for (const auto& w : u->liste) wartend_.erase(w.pfad);
    return einsetzen(u->liste, u->fehler != 0);
}

Ausgang Entpacker::stapel_leeren() {
    Ausgang aus = unterwegs_einsetzen();
    if (aus == Ausgang::Abgebrochen) {
        for (const auto& w : stapel_) ::unlinkat(w.ordner->get(), w.temp.c_str(), 0);
        stapel_.clear();
        wartend_.clear();
        stapel_bytes_ = 0;
        stapel_ordner_ = 0;
        return aus;
    }
    stapel_los();
    return schlechter(aus, unterwegs_einsetzen());
}

// Files whose sync is through take their names; where the file system could not be synced as a whole, each
// is synced by itself first.
Ausgang Entpacker::einsetzen(std::vector<Wartend>& liste, bool einzeln) {
    Ausgang aus = Ausgang::Erledigt;
    for (auto& w : liste) {
        const int ofd = w.ordner->get();
        auto weg = [&] { ::unlinkat(ofd, w.temp.c_str(), 0); };
        if (aus == Ausgang::Abgebrochen) {
            weg();
            continue;
        }
        if (einzeln) {
            const Fd fd = wieder_oeffnen(*w.ordner, w.temp);
            auto s = fd ? sys::auf_platte(fd.get()) : std::unexpected(IoFehler::aus_errno(errno));
            if (!s) {
                weg();
                if (problem(w.pfad, s.error().text) == Ausgang::Abgebrochen) aus = Ausgang::Abgebrochen;
                continue;
            }
        }
        if (w.ersetzen) {
            auto r = altes_ziel_weg(w.pfad, *w.ersetzen == Konflikt::Ueberschreiben, lauf_.begleiter.zwischen());
            if (!r) {
                weg();
                if (problem(w.pfad, r.error().text) == Ausgang::Abgebrochen) aus = Ausgang::Abgebrochen;
                continue;
            }
        }
        int e = sys::intern::eingespeist("renameat2", w.pfad);
        if (e == 0 && ::renameat2(ofd, w.temp.c_str(), ofd, w.blatt.c_str(), RENAME_NOREPLACE) != 0) {
            e = errno;
            if (e == EINVAL || e == ENOSYS) {
                e = 0;
                if (::linkat(ofd, w.temp.c_str(), ofd, w.blatt.c_str(), 0) != 0) e = errno;
                else ::unlinkat(ofd, w.temp.c_str(), 0);
            }
        }
        if (e != 0) {
            weg();
            if (problem(w.pfad, fmt::format("Umbenennen: {}", IoFehler::aus_errno(e).text)) == Ausgang::Abgebrochen)
                aus = Ausgang::Abgebrochen;
            continue;
        }
        sys::nicht_mehr_versteckt(w.pfad);
        geschrieben_[w.schluessel] = w.pfad;
        ++lauf_.fortschritt.dateien;
    }
    lauf_.melden();
    return aus;
}

Schritt Entpacker::verweis(std::string_view name, const std::string& rel, const std::string& ziel,
                           const std::string& text) {
    auto p = platz(name, rel, ziel, "Verweis anlegen");
    if (!p) return p.error();
    const std::string& pfad = p->pfad;
    if (p->frei.ersetzen) {
        auto r = altes_ziel_weg(pfad, *p->frei.ersetzen == Konflikt::Ueberschreiben, lauf_.begleiter.zwischen());
        if (!r) return problem(ziel, r.error().text) == Ausgang::Abgebrochen ? Ausgang::Abgebrochen : Ausgang::Erledigt;
    }
    if (::symlinkat(text.c_str(), p->ordner->get(), p->frei.name.c_str()) != 0)
        return problem(pfad, fmt::format("Verweis anlegen: {}", IoFehler::aus_errno(errno).text)) == Ausgang::Abgebrochen
                   ? Ausgang::Abgebrochen
                   : Ausgang::Erledigt;
    return Ausgang::Erledigt;
}

Schritt Entpacker::eintrag_server(std::string_view name, Art_ art, const std::string& ziel,
                                  const std::string& verweis_text, std::optional<std::uint32_t> modus,
                                  std::optional<Zeitpunkt> zeit, const Leser& daten) {
    const packen::ServerOrt& o = *a_.ziel_ort;
    auto& sitzung = *o.sitzung;
    const std::string anz = o.zeige(ziel);
    auto ende = [](Ausgang a) -> Schritt { return a == Ausgang::Abgebrochen ? Ausgang::Abgebrochen : Ausgang::Erledigt; };
    const std::string ordner = art == Art_::Ordner ? ziel : elternordner(ziel).value_or(a_.ziel);
    if (auto r = server_ordner_anlegen(sitzung, ordner, &server_ordner_); !r)
        return ende(problem(anz, fmt::format("Ordner anlegen: {}", r.error().text)));
    if (art == Art_::Ordner) return Ausgang::Erledigt;

    std::string pfad = ziel;
    server::Altziel alt = server::Altziel::Frei;
    if (auto st = sitzung.stat(ziel, false)) {
        auto k = lauf_.server_konflikt(sitzung, o.praefix, name, ziel, *st);
        if (!k) return ende(k.error());
        pfad = std::move(k->first);
        alt = k->second;
    } else if (st.error().art != lk_vfs::IoArt::NotFound) {
        return ende(problem(anz, st.error().als_io().text));
    }

    const std::string temp = lk_vfs::sftp::zwischenname(pfad);
    auto fehler = [&](const IoFehler& f) -> Schritt {
        (void)sitzung.datei_loeschen(temp);
        if (lauf_.abgebrochen()) return Ausgang::Abgebrochen;
        return ende(problem(anz, f.text));
    };
    if (art == Art_::Verweis) {
        if (auto r = sitzung.verweis_anlegen(temp, verweis_text); !r) return fehler(r.error().als_io());
    } else {
        // Set-id and sticky bits never come from an archive.
        const std::uint32_t rechte = modus && (*modus & 07777) != 0 ? *modus & 0777 : 0644;
        auto d = lk_vfs::sftp::ServerDatei::anlegen(o.sitzung, temp, rechte);
        if (!d) return fehler(d.error().als_io());
        const std::span<char> puf = puffer();
        std::uint64_t seit = 0;
        for (;;) {
            if (lauf_.abgebrochen()) return fehler(IoFehler::eigen(lk_vfs::IoArt::Other, "abgebrochen"));
            auto r = daten(puf);
            if (!r) return fehler(r.error());
            if (*r == 0) break;
            if (auto w = d->alles_schreiben(std::string_view(puf.data(), *r)); !w) return fehler(w.error());
            seit += *r;
            if (seit >= (1u << 20) && takt) {
                seit = 0;
                takt();
            }
        }
        if (auto z = d->schliessen(); !z) return fehler(z.error().als_io());
        if (zeit && zeit->sekunden >= 0) {
            // The server's time fields hold 32 bits.
            const auto t = static_cast<std::uint32_t>(static_cast<std::uint64_t>(zeit->sekunden) & 0xFFFF'FFFFu);
            if (auto z = sitzung.attribute_setzen(temp, std::nullopt, std::pair{t, t}); !z) return fehler(z.error().als_io());
        }
    }
    const Ausgang r = lauf_.server_unter_namen(sitzung, o.praefix, o.ablage, name, temp, pfad, alt);
    if (r == Ausgang::Erledigt) {
        ++lauf_.fortschritt.dateien;
        return Ausgang::Erledigt;
    }
    (void)sitzung.datei_loeschen(temp);
    return ende(r);
}

// ---------------------------------------------------------------------------------------------------------------
// The walks

struct Order {
    Lauf& lauf;
    const Entpackauftrag& a;
    std::uint64_t basis;
    std::atomic<std::uint64_t>& zaehler;
    void fortschritt() {
        lauf.fortschritt.bytes = basis + zaehler.load();
        lauf.melden();
    }
};

Schritt zip_walk(Order& o, LesenSpringen& messer, Entpacker& e) {
    archiv_intern::Gepuffert puffer(messer, 256 * 1024);
    auto z = archiv_intern::zip_oeffnen(puffer);
    if (!z) return std::unexpected(z.error());
    zip_t* zz = (*z)->z;
    const zip_int64_t n = zip_get_num_entries(zz, 0);
    if (o.a.auswahl.empty()) o.lauf.fortschritt.dateien_gesamt += static_cast<std::uint64_t>(n);
    for (zip_int64_t i = 0; i < n; ++i) {
        if (o.lauf.abgebrochen()) return Ausgang::Abgebrochen;
        zip_stat_t st;
        const auto gelesen = archiv_intern::zip_name(zz, static_cast<zip_uint64_t>(i));
        if (!gelesen || zip_stat_index(zz, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0)
            return std::unexpected((*z)->text(zip_get_error(zz)));
        const std::string& name = *gelesen;
        const auto modus = archiv_intern::zip_modus(zz, static_cast<zip_uint64_t>(i));
        std::optional<Zeitpunkt> zeit;
        if ((st.valid & ZIP_STAT_MTIME) && st.mtime >= 0) zeit = Zeitpunkt{st.mtime, 0};
        Art_ art = Art_::Datei;
        if (name.ends_with('/') || name.ends_with('\\')) art = Art_::Ordner;
        else if (modus && (*modus & S_IFMT) == S_IFLNK) art = Art_::Verweis;
        zip_file_t* f = nullptr;
        if (art != Art_::Ordner) {
            f = zip_fopen_index(zz, static_cast<zip_uint64_t>(i), 0);
            if (!f) return std::unexpected(verschluesselt_text((*z)->text(zip_get_error(zz))));
        }
        archiv_intern::ZipDaten quelle(**z, f, st);
        auto lesen = [&](std::span<char> b) { return quelle.lesen(b); };
        std::string ziel_text;
        if (art == Art_::Verweis) {
            std::vector<char> puf(4096);
            for (;;) {
                auto r = lesen(puf);
                if (!r) {
                    zip_fclose(f);
                    return std::unexpected(r.error().text);
                }
                if (*r == 0) break;
                ziel_text.append(puf.data(), *r);
            }
        }
        auto r = e.eintrag(name, art, ziel_text, modus, zeit, lesen);
        if (f) zip_fclose(f);
        if (!r || *r != Ausgang::Erledigt) return r;
        o.fortschritt();
    }
    return Ausgang::Erledigt;
}

Schritt strom_walk(Order& o, Art art, LesenSpringen& messer, Entpacker& e) {
    archiv_intern::Gepuffert puffer(messer, art == Art::SiebenZ ? 256 * 1024 : 8 * 1024);
    if (art == Art::SiebenZ && o.a.auswahl.empty()) {
        // The count of files comes from the header, read once on its own.
        auto l = archiv_intern::leser_oeffnen(art, puffer);
        if (!l) return std::unexpected(verschluesselt_text(l.error()));
        archive_entry* k = nullptr;
        while (archive_read_next_header((*l)->a, &k) >= ARCHIVE_WARN)
            if (archive_entry_filetype(k) != AE_IFDIR) ++o.lauf.fortschritt.dateien_gesamt;
        l->reset();
        if (auto s = puffer.springen(Ursprung::Anfang, 0); !s) return std::unexpected(s.error().text);
    }
    auto l = archiv_intern::leser_mit_namen(art, puffer);
    auto text = [&](std::string t) { return art == Art::SiebenZ ? verschluesselt_text(t) : t; };
    if (!l) return std::unexpected(text(l.error()));
    archive* a = (*l)->a;
    for (;;) {
        if (o.lauf.abgebrochen()) return Ausgang::Abgebrochen;
        archive_entry* k = nullptr;
        const int r = archive_read_next_header(a, &k);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) {
            if (o.lauf.abgebrochen()) return Ausgang::Abgebrochen;
            return std::unexpected(text((*l)->fehlertext()));
        }
        const auto typ = archive_entry_filetype(k);
        const std::string name = (*l)->namen.naechster(k);
        Art_ eart = Art_::Datei;
        std::string ziel_text;
        std::optional<std::uint32_t> modus;
        if (art == Art::SiebenZ) {
            eart = typ == AE_IFDIR ? Art_::Ordner : Art_::Datei;
        } else {
            if (archive_entry_hardlink(k)) continue;
            if (typ == AE_IFDIR) eart = Art_::Ordner;
            else if (typ == AE_IFLNK) {
                const char* z = archive_entry_symlink(k);
                if (!z) continue;
                eart = Art_::Verweis;
                ziel_text = z;
            } else if (typ != AE_IFREG) continue;
            modus = archive_entry_mode(k);
        }
        std::optional<Zeitpunkt> zeit;
        if (archive_entry_mtime_is_set(k) && archive_entry_mtime(k) >= 0)
            zeit = Zeitpunkt{archive_entry_mtime(k), static_cast<std::uint32_t>(archive_entry_mtime_nsec(k))};
        std::optional<std::string> kaputt;
        auto lesen = [&](std::span<char> b) -> std::expected<std::size_t, IoFehler> {
            const la_ssize_t n = archive_read_data(a, b.data(), b.size());
            if (n == ARCHIVE_FATAL) kaputt = text((*l)->fehlertext());
            if (n < 0) return std::unexpected(IoFehler::eigen(lk_vfs::IoArt::InvalidData, text((*l)->fehlertext())));
            return static_cast<std::size_t>(n);
        };
        auto s = e.eintrag(name, eart, ziel_text, modus, zeit, lesen);
        if (!s || *s != Ausgang::Erledigt) return s;
        // The entry failed alone; a stream that cannot go on stops the walk.
        if (kaputt) return std::unexpected(*kaputt);
        o.fortschritt();
    }
    return Ausgang::Erledigt;
}

// Retry rule for making the target folder and opening the archive: false = left out or cancelled (see `aus`).
template <class T, class Op>
std::optional<T> mit_wiederholung(Lauf& lauf, std::string_view frage, Op&& op, Ausgang& aus) {
    auto r = lauf.versuchen<T>("", frage, true, std::forward<Op>(op));
    if (r) return std::move(*r);
    aus = r.error();
    return std::nullopt;
}
}  // namespace

bool ausfuehren(Lauf& lauf, const std::vector<Entpackauftrag>& auftraege) {
    if (auftraege.empty()) return false;
    for (const auto& a : auftraege) lauf.fortschritt.bytes_gesamt += a.lesemenge();
    archiv_intern::Utf8Gebiet utf8;
    for (const auto& a : auftraege) {
        const std::uint64_t basis = lauf.fortschritt.bytes;
        std::atomic<std::uint64_t> zaehler{0};
        if (auto u = a.umfang()) lauf.fortschritt.dateien_gesamt += u->first;
        if (lauf.abgebrochen()) return true;
        lauf.fortschritt.aktuell = a.archiv_zeige();
        lauf.melden();
        auto weiter = [&] {
            lauf.fortschritt.bytes = basis + a.lesemenge();
            lauf.melden();
        };
        const auto art = art_von(a.archiv);
        if (!art) {
            if (lauf.unmoeglich(a.archiv_zeige(), "Kein bekanntes Archiv (ZIP, TAR, TAR.GZ, TAR.XZ, 7Z)") ==
                Ausgang::Abgebrochen)
                return true;
            weiter();
            continue;
        }
        Ausgang aus = Ausgang::Erledigt;
        std::set<std::string> server_ordner;
        auto zielfd = mit_wiederholung<int>(lauf, a.ziel_zeige(a.ziel), [&]() -> std::expected<int, IoFehler> {
            if (a.ziel_ort) {
                // Entries go onto the server one by one; there is no local folder to hold.
                if (auto r = server_ordner_anlegen(*a.ziel_ort->sitzung, a.ziel, &server_ordner); !r)
                    return std::unexpected(r.error());
                return -1;
            }
            if (int e = archiv_intern::ordner_mit_eltern(a.ziel)) return std::unexpected(IoFehler::aus_errno(e));
            const int fd = sys::lang::open(a.ziel, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) return std::unexpected(IoFehler::aus_errno(errno));
            return fd;
        }, aus);
        if (!zielfd) {
            if (aus == Ausgang::Abgebrochen) return true;
            weiter();
            continue;
        }
        Fd ziel_fd(*zielfd);
        auto quelle = mit_wiederholung<Quelle>(lauf, a.archiv_zeige(), [&] { return a.archiv_oeffnen(); }, aus);
        if (!quelle) {
            if (aus == Ausgang::Abgebrochen) return true;
            weiter();
            continue;
        }
        Messer messer(**quelle, &zaehler);
        std::map<std::string, std::string> metadaten, eigene;
        Entpacker e(lauf, a, ziel_fd.get(), *art == Art::SiebenZ ? eigene : metadaten, server_ordner);
        Order o{lauf, a, basis, zaehler};
        e.takt = [&] { o.fortschritt(); };
        Schritt r = *art == Art::Zip ? zip_walk(o, messer, e) : strom_walk(o, *art, messer, e);
        // Finished files take their names also after a cancel or an error: they are complete.
        const Ausgang stapel = e.stapel_leeren();
        if ((r && *r == Ausgang::Abgebrochen) || stapel == Ausgang::Abgebrochen) return true;
        if (!r && lauf.unmoeglich(a.archiv_zeige(), fmt::format("Entpacken: {}", r.error())) == Ausgang::Abgebrochen)
            return true;
        // Metadata only onto files this order wrote itself (never onto an older file the user kept).
        for (const auto& [innen, bytes] : metadaten) {
            auto it = e.geschrieben().find(innen);
            if (it == e.geschrieben().end()) continue;
            if (auto m = sys::appledouble_anhaengen(bytes, it->second); !m)
                lauf.begleiter.hinweis(it->second, fmt::format("macOS-Metadaten nicht übernommen: {}", m.error().text));
        }
        weiter();
    }
    return false;
}

}  // namespace lk_ops::entpacken
