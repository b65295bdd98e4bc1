#include "lk-app/orte/beobachten.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <map>
#include <memory>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fmt/format.h>

#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/plattform/hauptfaden.h"
#include "lk-vfs/lib.h"

namespace beobachten {

std::atomic<std::uint64_t> NETZ_ABSTAND{5};

namespace {

// Entries created, removed, renamed or written, and the folder itself changed or gone. No subfolder is
// watched: its inner changes do not concern the page.
constexpr std::uint32_t MASKE = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

struct Abo {
    std::uint64_t id = 0;
    std::function<void(const Aenderung&)> melden;
};

// One kernel watch and the guards that hold it.
struct Beobachtung {
    int wd = -1;
    bool beendet = false;  // the kernel ended the watch (IN_IGNORED): nothing to remove any more
    std::string ordner;
    std::vector<Abo> abos;
};

struct Zentrale {
    int fd = -1;
    QSocketNotifier* melder = nullptr;
    std::map<int, std::shared_ptr<Beobachtung>> nach_wd;
    std::map<std::uint64_t, std::shared_ptr<Beobachtung>> nach_id;
    std::uint64_t naechste = 0;
    Spaeter spaeter;
};

Zentrale& zentrale() {
    static Zentrale z;
    return z;
}

bool bereit() {
    Zentrale& z = zentrale();
    if (z.fd >= 0) return true;
    z.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (z.fd < 0) {
        protokoll::schreiben(fmt::format("Ordnerbeobachtung nicht verfügbar: {}", lk_vfs::IoFehler::aus_errno(errno).text));
        return false;
    }
    if (QCoreApplication::instance()) {
        z.melder = new QSocketNotifier(z.fd, QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(z.melder, &QSocketNotifier::activated, [] { abholen(); });
    }
    return true;
}

void spaeter(std::chrono::milliseconds nach, std::function<void()> arbeit) {
    Zentrale& z = zentrale();
    if (z.spaeter) return z.spaeter(nach, std::move(arbeit));
    QTimer::singleShot(nach, QCoreApplication::instance(), std::move(arbeit));
}

void entfernen(std::uint64_t id) {
    Zentrale& z = zentrale();
    auto it = z.nach_id.find(id);
    if (it == z.nach_id.end()) return;
    std::shared_ptr<Beobachtung> b = it->second;
    z.nach_id.erase(it);
    std::erase_if(b->abos, [id](const Abo& a) { return a.id == id; });
    if (!b->abos.empty() || b->beendet) return;
    ::inotify_rm_watch(z.fd, b->wd);
    if (auto w = z.nach_wd.find(b->wd); w != z.nach_wd.end() && w->second == b) z.nach_wd.erase(w);
}

// The leading edge of a quiet period goes out at once; what follows within the latency goes out once at its
// end, and that report starts the next period.
struct Drossel {
    int seite = 0;
    bool laeuft = false;
    bool wartet = false;
};

Rueckruf GEAENDERT = nullptr;

void seite_melden(int seite) {
    hauptfaden::posten([seite] {
        if (GEAENDERT) GEAENDERT(seite);
    });
}

void takt(const std::weak_ptr<Drossel>& schwach) {
    spaeter(LATENZ, [schwach] {
        auto d = schwach.lock();
        if (!d) return;
        if (!d->wartet) {
            d->laeuft = false;
            return;
        }
        d->wartet = false;
        seite_melden(d->seite);
        takt(schwach);
    });
}

}  // namespace

Wache& Wache::operator=(Wache&& w) noexcept {
    if (this != &w) {
        // The new watch is taken before the old one goes, so a shared kernel watch is never dropped in between.
        const std::uint64_t alt = id_;
        id_ = w.id_;
        w.id_ = 0;
        if (alt) entfernen(alt);
    }
    return *this;
}

Wache::~Wache() {
    if (id_) entfernen(id_);
}

const std::string& Wache::ordner() const {
    static const std::string leer;
    auto& z = zentrale();
    auto it = z.nach_id.find(id_);
    return it == z.nach_id.end() ? leer : it->second->ordner;
}

bool Wache::gilt() const {
    auto& z = zentrale();
    auto it = z.nach_id.find(id_);
    return it != z.nach_id.end() && !it->second->beendet;
}

std::optional<Wache> ordner_beobachten(const std::string& ordner, std::function<void(const Aenderung&)> melden) {
    if (ordner.find('\0') != std::string::npos || ordner.empty()) return std::nullopt;
    if (!bereit()) return std::nullopt;
    std::error_code f;
    std::string kanon = std::filesystem::canonical(ordner, f).string();
    if (f) kanon = ordner;
    Zentrale& z = zentrale();
    const int wd = ::inotify_add_watch(z.fd, kanon.c_str(), MASKE);
    if (wd < 0) {
        const int fehler = errno;
        // The watch limit is worth a line in the log; a folder that is gone or not a folder is not.
        if (fehler == ENOSPC || fehler == ENOMEM)
            protokoll::schreiben(fmt::format("Ordner nicht beobachtet ({}): {}", kanon, lk_vfs::IoFehler::aus_errno(fehler).text));
        return std::nullopt;
    }
    std::shared_ptr<Beobachtung> b;
    if (auto it = z.nach_wd.find(wd); it != z.nach_wd.end()) {
        b = it->second;
    } else {
        b = std::make_shared<Beobachtung>();
        b->wd = wd;
        b->ordner = kanon;
        z.nach_wd[wd] = b;
    }
    const std::uint64_t id = ++z.naechste;
    b->abos.push_back(Abo{id, std::move(melden)});
    z.nach_id[id] = b;
    return Wache(id);
}

std::optional<Wache> beobachten(int seite, const std::string& ordner, Rueckruf geaendert) {
    GEAENDERT = geaendert;
    auto d = std::make_shared<Drossel>();
    d->seite = seite;
    return ordner_beobachten(ordner, [d](const Aenderung&) {
        if (d->laeuft) {
            d->wartet = true;
            return;
        }
        d->laeuft = true;
        seite_melden(d->seite);
        takt(d);
    });
}

void abholen() {
    Zentrale& z = zentrale();
    if (z.fd < 0) return;
    std::map<int, std::pair<std::shared_ptr<Beobachtung>, Aenderung>> gesammelt;
    std::vector<int> reihenfolge;
    bool ueberlauf = false;
    std::vector<int> beendet;
    alignas(inotify_event) char puffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(z.fd, puffer, sizeof puffer);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(puffer + i);
            i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                ueberlauf = true;
                continue;
            }
            auto b = z.nach_wd.find(e->wd);
            if (b == z.nach_wd.end()) continue;
            auto [it, neu] = gesammelt.try_emplace(e->wd);
            if (neu) {
                reihenfolge.push_back(e->wd);
                it->second.first = b->second;
            }
            Aenderung& a = it->second.second;
            if (e->mask & (IN_IGNORED | IN_UNMOUNT | IN_DELETE_SELF | IN_MOVE_SELF)) {
                a.selbst = true;
                if (e->mask & (IN_IGNORED | IN_UNMOUNT)) a.verloren = true;
                if (e->mask & IN_IGNORED) beendet.push_back(e->wd);
            } else if (e->len > 0) {
                a.namen.emplace_back(e->name);
            } else {
                a.selbst = true;
            }
        }
    }
    // A watch the kernel ended is gone: its number may be handed out again for another folder.
    for (int wd : beendet) {
        if (auto it = z.nach_wd.find(wd); it != z.nach_wd.end()) {
            it->second->beendet = true;
            z.nach_wd.erase(it);
        }
    }
    std::vector<std::pair<std::shared_ptr<Beobachtung>, Aenderung>> ausgabe;
    if (ueberlauf) {
        for (auto& [id, b] : z.nach_id) {
            bool schon = false;
            for (auto& [bb, a] : ausgabe) schon = schon || bb == b;
            if (!schon) ausgabe.push_back({b, Aenderung{{}, false, true}});
        }
    } else {
        for (int wd : reihenfolge) ausgabe.push_back(std::move(gesammelt[wd]));
    }
    for (auto& [b, a] : ausgabe) {
        // A callback may drop watches (a page moving on): call copies of the callbacks, each only while its
        // guard still holds the watch.
        std::vector<Abo> abos = b->abos;
        for (const Abo& abo : abos) {
            if (z.nach_id.contains(abo.id) && abo.melden) abo.melden(a);
        }
    }
}

void spaeter_setzen(Spaeter s) { zentrale().spaeter = std::move(s); }

std::size_t anzahl() { return zentrale().nach_wd.size(); }

}  // namespace beobachten
