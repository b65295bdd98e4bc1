/*
 * Reads server folders and polls network folders on threads of their own, and brings the results
 * back to the main thread. For a read, fern_im_hintergrund starts server_lesen, and fern_gelesen
 * then puts the listing into the hand-over of entfernt and loads the page. For polling, takt
 * triggers netz_abfragen, which compares a snapshot of each side through abfrage and reports to
 * netz_abgefragt. The current pages and the running polls carry no lock, so they belong to the
 * main thread.
 */
#include "lk-app/server/fernlesen.h"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "lk-app/orte/beobachten.h"
#include "lk-app/server/entfernt.h"
#include "lk-app/plattform/hauptfaden.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-vfs/sftp.h"
#include "lk-vfs/lib.h"

namespace fernlesen {

namespace fs = std::filesystem;


namespace {

// Posted results ask for this again when they arrive; if it is null by then, they are dropped.
Seiten* aktuelle_seiten = nullptr;

// The running poll of each side, with its cancel flag. It ends like a page's own read does: when the side
// starts another read, when the page has moved elsewhere by the next round, and when the pages go away.
struct Abfrage {
    std::string pfad;
    // Shared with the polling thread, so the flag stays valid there after the entry is gone.
    std::shared_ptr<std::atomic<bool>> abbruch;
};
std::optional<Abfrage> abfragen[2];

// Only raises the flag and does not wait. The thread still posts its result, and netz_abgefragt
// then clears the side's running mark.
void abfrage_beenden(int seite) {
    auto& a = abfragen[seite & 1];
    if (a) a->abbruch->store(true);
    a.reset();
}

std::string getrimmt(std::string_view s) {
    return std::string(lk_vfs::ohne_ascii_leerraum(s));
}

// The thread is detached, so `arbeit` must own what it uses. `name` is kept as a bare pointer and
// has to be a literal; Linux takes at most 15 characters.
void faden(const char* name, std::function<void()> arbeit) {
    std::thread([name, arbeit = std::move(arbeit)] {
        pthread_setname_np(pthread_self(), name);
        arbeit();
    }).detach();
}

// Parent and last component of a server path; none for "/".
std::optional<std::pair<std::string, std::string>> eltern_und_name(const std::string& pfad) {
    fs::path p = fs::path(pfad).lexically_normal();
    // Normalising keeps a trailing slash, which leaves the file name empty: "/srv/a/" first
    // becomes "/srv/a" and then gives "/srv" and "a".
    if (p.has_filename() == false && p.has_parent_path()) p = p.parent_path();
    if (!p.has_filename() || p == p.root_path()) return std::nullopt;
    return std::pair{p.parent_path().string(), p.filename().string()};
}

}  // namespace

// Setting the same pages again leaves running polls alone.
void seiten_setzen(Seiten* s) {
    if (s != aktuelle_seiten) {
        abfrage_beenden(0);
        abfrage_beenden(1);
    }
    aktuelle_seiten = s;
}
Seiten* seiten() { return aktuelle_seiten; }

// Compares the text only: "/a/b/" and "/a/./b" are the same place, but links are not followed.
bool gleicher_ort(const std::string& a, const std::string& b) {
    auto norm = [](const std::string& p) {
        auto n = fs::path(p).lexically_normal();
        if (!n.has_filename() && n.has_parent_path() && n != n.root_path()) n = n.parent_path();
        return n;
    };
    return norm(a) == norm(b);
}

void fern_im_hintergrund(Seiten& s, int seite, const std::string& name, const std::optional<std::string>& server_pfad,
                         const std::optional<std::string>& cursor, std::size_t zeile) {
    abfrage_beenden(seite);
    // Decides only the wording of the messages; server_lesen connects by itself when needed.
    bool offen = entfernt::verbunden(name);
    std::string kopf = server_pfad ? fmt::format("{}: {}", name, *server_pfad) : fmt::format("{}:", name);
    auto start = s.lesen_beginnen(seite, name, kopf, offen ? "SFTP · wird gelesen …" : "SFTP · verbinde …");
    s.kopf_setzen(seite);
    s.lesestatus(seite, fmt::format("{}: {} … (Esc bricht ab)", name, offen ? "wird gelesen" : "Verbindung wird aufgebaut"));
    // The copy of `start` keeps the counter and the flags alive for the thread, even if the page
    // begins another read meanwhile.
    faden("fern-lesen", [start, seite, name, server_pfad, cursor, zeile] {
        auto ergebnis = server_lesen(name, server_pfad, start.zaehler.get(), start.abbruch.get());
        if (start.takt_stop) start.takt_stop->store(true);
        bool abgebrochen = start.abbruch && start.abbruch->load();
        hauptfaden::posten([=, ergebnis = std::move(ergebnis)]() mutable {
            if (auto* s = seiten())
                fern_gelesen(*s, start.nummer, seite, name, cursor, zeile, std::move(ergebnis), abgebrochen);
        });
    });
}

// Runs on the reading thread, since getting the session may connect and wait. The folder is the
// given path, else the directory from the settings, else the home folder of the session.
Ergebnis server_lesen(const std::string& name, const std::optional<std::string>& server_pfad,
                      std::atomic<std::uint64_t>* zaehler, const std::atomic<bool>* abbruch) {
    auto sitzung = entfernt::sitzung(name);
    if (!sitzung) return std::unexpected(sitzung.error());
    auto& s = **sitzung;
    std::string ordner;
    if (server_pfad) {
        ordner = *server_pfad;
    } else {
        auto v = entfernt::verbindung(name);
        std::string verzeichnis = v && v->verzeichnis ? getrimmt(*v->verzeichnis) : std::string();
        if (!verzeichnis.empty()) {
            // The settings may name a directory relative to the login folder; the server makes it
            // absolute, as page paths need it.
            auto echt = s.realpath(verzeichnis);
            if (!echt) return std::unexpected(fmt::format("Verzeichnis {}: {}", verzeichnis, echt.error().meldung));
            ordner = *echt;
        } else {
            ordner = s.heim();
        }
    }
    auto liste = s.auflisten(ordner, zaehler, abbruch);
    if (liste) return Gelesen{ordner, std::move(*liste), std::nullopt};
    // After a cancel no further request goes to the server.
    if (liste.error().art == lk_vfs::IoArt::Interrupted) return std::unexpected(liste.error().meldung);
    // A path that names a file opens its folder with the cursor on it.
    auto attr = s.stat(ordner, true);
    auto teile = eltern_und_name(ordner);
    // For "/srv/a.txt" this lists "/srv" and returns "a.txt" as the cursor.
    if (attr && !attr->ist_ordner() && teile) {
        auto eltern = s.auflisten(teile->first, zaehler, abbruch);
        if (!eltern) return std::unexpected(eltern.error().meldung);
        return Gelesen{teile->first, std::move(*eltern), teile->second};
    }
    // Reports why the listing failed, even if the stat failed too.
    return std::unexpected(liste.error().meldung);
}

void fern_gelesen(Seiten& s, std::uint64_t nummer, int seite, const std::string& name,
                  const std::optional<std::string>& cursor, std::size_t zeile, Ergebnis ergebnis, bool abgebrochen) {
    // A newer read has taken over the side. lesen_beenden must not be called here, as it would end
    // that one.
    if (!s.lesen_aktuell(seite, nummer)) {
        s.kopf_setzen(seite);
        return;
    }
    double sekunden = s.lesen_beenden(seite);
    if (abgebrochen) {
        s.status(1, fmt::format("{}: Lesen abgebrochen.", name));
        s.kopf_setzen(seite);
        return;
    }
    if (ergebnis) {
        protokoll::schreiben(fmt::format("SFTP gelesen: {}:{} ({} Einträge, {:.1f} s)", name, ergebnis->ordner,
                                         ergebnis->eintraege.size(), sekunden));
        s.lesestatus_weg(seite);
        auto pfad = entfernt::pfad(name, ergebnis->ordner);
        entfernt::merken(pfad, std::move(ergebnis->eintraege));
        // A file named by the path outranks the cursor that was asked for.
        auto r = s.laden(seite, pfad, ergebnis->cursor ? ergebnis->cursor : cursor, zeile);
        if (!r) {
            // The listing was not taken: it must not wait in the hand-over for a later load.
            entfernt::nehmen(pfad);
            s.kopf_setzen(seite);
            s.melden(r.error());
        }
        return;
    }
    // Removes a dead session from the pool, so the next try reads the settings afresh instead of
    // reviving the old one.
    if (!entfernt::verbunden(name)) entfernt::trennen(name);
    auto hier = s.seitenpfad(seite);
    // True for an empty path, for "/" and for the top of a connection: places without a parent to
    // go to.
    bool ohne_eltern = !fs::path(hier).has_relative_path() || entfernt::ist_wurzel(hier);
    // A page with no rows and no parent would leave the user stuck, so the home folder is loaded,
    // or "/" when HOME is unset or empty.
    if (s.seite_leer(seite) && ohne_eltern) {
        const char* h = std::getenv("HOME");
        (void)s.laden(seite, h && *h ? h : "/", std::nullopt, 0);
    }
    s.kopf_setzen(seite);
    s.melden(fmt::format("{}: {}", name, ergebnis.error()));
}

// Name, size and time of change are what counts as a difference. Sorting makes the comparison
// independent of the order in which a server lists.
Schnappschuss schnappschuss(const std::vector<lk_vfs::Eintrag>& eintraege, bool versteckte) {
    Schnappschuss s;
    s.zeilen.reserve(eintraege.size());
    for (auto& e : eintraege) {
        if (!versteckte && e.versteckt) continue;
        s.zeilen.push_back({e.name, e.groesse, e.geaendert});
    }
    std::sort(s.zeilen.begin(), s.zeilen.end());
    return s;
}

// False also when the folder could not be read, the poll was cancelled or no session is open, so a
// failure never triggers a reload.
bool abfrage(const std::string& pfad, const Schnappschuss& alt, bool versteckte, const std::atomic<bool>* abbruch) {
    std::optional<std::vector<lk_vfs::Eintrag>> liste;
    auto ort = entfernt::zerlegen(pfad);
    if (ort) {
        // Never connects: only an open, live session is asked.
        if (auto s = entfernt::offene(ort->name)) {
            if (auto l = s->auflisten(ort->pfad, nullptr, abbruch)) liste = std::move(*l);
        }
    } else if (auto l = lk_vfs::Lokal::auflisten(pfad)) {
        liste = std::move(*l);
    }
    if (!liste) return false;
    bool geaendert = schnappschuss(*liste, versteckte) != alt;
    // Only server listings are handed over, which spares the reload a second request; a local path
    // is read again.
    if (geaendert && ort) entfernt::merken(pfad, std::move(*liste));
    return geaendert;
}

void netz_abfragen(Seiten& s, bool anwendung_aktiv) {
    if (!anwendung_aktiv) return;
    for (int seite = 0; seite < 2; ++seite) {
        // A poll still running for a place the page has left is of no use any more.
        if (auto& a = abfragen[seite]; a && !gleicher_ort(s.seitenpfad(seite), a->pfad)) abfrage_beenden(seite);
        // One poll per side at a time, so a slow server does not pile up threads.
        if (!s.netzordner(seite) || s.abfrage_laeuft(seite)) continue;
        s.abfrage_setzen(seite, true);
        std::string pfad = s.seitenpfad(seite);
        // The page shows what its filter lets through; compare like with like.
        bool versteckte = s.versteckte();
        // Taken on the calling thread, so the polling thread works on its own copy and never
        // touches the page's entries.
        auto alt = schnappschuss(s.eintraege(seite), versteckte);
        auto abbruch = std::make_shared<std::atomic<bool>>(false);
        abfragen[seite] = Abfrage{pfad, abbruch};
        faden("netz-abfrage", [seite, pfad, alt = std::move(alt), versteckte, abbruch] {
            bool geaendert = abfrage(pfad, alt, versteckte, abbruch.get());
            hauptfaden::posten([seite, pfad, geaendert] {
                if (auto* s = seiten()) netz_abgefragt(*s, seite, pfad, geaendert);
            });
        });
    }
}

void netz_abgefragt(Seiten& s, int seite, const std::string& pfad, bool geaendert) {
    // Must happen without a change too, otherwise netz_abfragen would skip this side from now on.
    s.abfrage_setzen(seite, false);
    // The path is compared so that a late result does not remove the entry of a poll for another
    // place.
    if (auto& a = abfragen[seite & 1]; a && a->pfad == pfad) a.reset();
    if (!geaendert) return;
    if (gleicher_ort(s.seitenpfad(seite), pfad)) {
        s.neu_einlesen(seite);
    } else {
        // The page has moved on: a listing left for it would later be shown as current without asking again.
        entfernt::nehmen(pfad);
    }
}

// Runs until `schlafen` returns false. The interval is read anew each round, so a changed setting
// counts once the current sleep is over.
void takt(const std::function<bool(std::uint32_t)>& schlafen, const std::function<void()>& ausloesen) {
    for (;;) {
        const auto abstand = static_cast<std::uint32_t>(beobachten::NETZ_ABSTAND.load());
        // An interval of 0 switches polling off; the loop then only looks every 5 seconds whether
        // that has changed.
        if (!schlafen(abstand == 0 ? 5 : abstand)) return;
        if (abstand != 0) ausloesen();
    }
}

void netz_abfrage_starten(std::function<bool()> anwendung_aktiv) {
    faden("netz-takt", [aktiv = std::move(anwendung_aktiv)] {
        takt(
            [](std::uint32_t sekunden) {
                std::this_thread::sleep_for(std::chrono::seconds(sekunden));
                return true;
            },
            [aktiv] {
                // Both the question whether the application is active and the start of the polls
                // run on the main thread. Without a callback it counts as active.
                hauptfaden::posten([aktiv] {
                    if (auto* s = seiten()) netz_abfragen(*s, aktiv ? aktiv() : true);
                });
            });
    });
}

}  // namespace fernlesen
