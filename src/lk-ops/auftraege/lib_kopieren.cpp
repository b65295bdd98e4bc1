// Local copy: every file is written under a hidden temporary name, measured, synced and only then given its
// name with a rename that never replaces; a conflict is asked before anything is written, and a replaced
// target goes to the trash only after the new copy is on disk. Syncs come in batches: one sync of the file
// system for many finished copies, then their renames, so "on disk before named" costs little per file. A
// folder's metadata waits in the batch behind its files, so a batch spans folders.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/auftraege/lauf_intern.h"
#include "lk-ops/dateisystem/sys_intern.h"
#include "lk-vfs/reste.h"

namespace lk_ops {

using lk_vfs::IoFehler;
using lk_vfs::utf8_reparieren;

std::string_view art_name(lk_vfs::IoArt art) {
    switch (art) {
    case lk_vfs::IoArt::NotFound: return "NotFound";
    case lk_vfs::IoArt::PermissionDenied: return "PermissionDenied";
    case lk_vfs::IoArt::ConnectionRefused: return "ConnectionRefused";
    case lk_vfs::IoArt::ConnectionAborted: return "ConnectionAborted";
    case lk_vfs::IoArt::AlreadyExists: return "AlreadyExists";
    case lk_vfs::IoArt::InvalidInput: return "InvalidInput";
    case lk_vfs::IoArt::InvalidData: return "InvalidData";
    case lk_vfs::IoArt::TimedOut: return "TimedOut";
    case lk_vfs::IoArt::Interrupted: return "Interrupted";
    case lk_vfs::IoArt::Unsupported: return "Unsupported";
    case lk_vfs::IoArt::UnexpectedEof: return "UnexpectedEof";
    case lk_vfs::IoArt::Other: return "Other";
    }
    return "Other";
}

namespace {
using sys::intern::lstat_von;

double sekunden(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Free functions shared with download, pack and unpack

std::string mit_zusatz(std::string_view name, std::string_view zusatz, bool endung_abtrennen) {
    constexpr std::size_t HOECHSTENS = 255;  // bytes of one name
    std::string_view stamm = name, endung;
    if (const auto punkt = name.rfind('.'); endung_abtrennen && punkt != std::string_view::npos && punkt > 0) {
        stamm = name.substr(0, punkt);
        endung = name.substr(punkt);
    }
    if (stamm.size() + zusatz.size() + endung.size() > HOECHSTENS) {
        // An extension too long to keep a stem beside it counts as part of the stem.
        if (zusatz.size() + endung.size() >= HOECHSTENS) {
            stamm = name;
            endung = {};
        }
        std::size_t laenge = HOECHSTENS > zusatz.size() + endung.size() ? HOECHSTENS - zusatz.size() - endung.size() : 0;
        laenge = std::min(laenge, stamm.size());
        // Not inside a character: continuation bytes go with the character they belong to.
        while (laenge > 0 && laenge < stamm.size() && (static_cast<unsigned char>(stamm[laenge]) & 0xC0) == 0x80) --laenge;
        stamm = stamm.substr(0, laenge);
    }
    return fmt::format("{}{}{}", stamm, zusatz, endung);
}

std::string freier_kandidat(std::string_view name, std::uint64_t n) { return mit_zusatz(name, fmt::format(" ({})", n), true); }

std::string freier_name(const std::string& pfad) {
    const std::string name = utf8_reparieren(letzter_name(pfad).value_or(""));
    const auto ordner = elternordner(pfad);
    for (std::uint64_t n = 2;; ++n) {
        const std::string k = freier_kandidat(name, n);
        const std::string p = ordner ? pfad_verbinden(*ordner, k) : k;
        struct ::stat st {};
        if (sys::lang::lstat(p, &st) != 0) return p;
    }
}

std::expected<void, IoFehler> altes_ziel_weg(const std::string& ziel, bool ueberschreiben,
                                             const std::optional<std::string>& ablage) {
    if (ueberschreiben) return endgueltig_weg(ziel, "Vorhandenes Ziel löschen");
    auto r = sys::papierkorb(ziel);
    if (r) return {};
    if (!ablage) return std::unexpected(sys::umhuellen("Vorhandenes Ziel in den Papierkorb legen", r.error()));
    if (auto s = sys::ueber_mac_sichern(ziel, *ablage); !s)
        return std::unexpected(sys::umhuellen("Vorhandenes Ziel in den Papierkorb des Rechners sichern", s.error()));
    return endgueltig_weg(ziel, "Vorhandenes Ziel löschen");
}

// ---------------------------------------------------------------------------------------------------------------

Ausgang Lauf::kopieren(const std::string& quelle, const std::string& ziel) {
    return kopieren_unter(quelle, ziel, true, DT_UNKNOWN);
}

Ausgang Lauf::kopieren_unter(const std::string& quelle, const std::string& ziel, bool oben, unsigned char art) {
    if (abgebrochen()) return Ausgang::Abgebrochen;
    fortschritt.aktuell = utf8_reparieren(quelle);
    melden();
    if (abgebrochen()) return Ausgang::Abgebrochen;
    // A file its folder's listing calls regular is opened at once, and its attributes are read from the open
    // file: one look at the path less per file. Where that does not give a regular file, or the seam has a
    // word on the look, the path is looked at as for every other entry.
    if (art == DT_REG && sys::intern::eingespeist("lstat", quelle) == 0)
        if (const auto offen = sys::regulaere_quelle(quelle))
            return datei_kopieren_mit(quelle, ziel, offen->st, false, &*offen);
    auto st = versuchen<struct ::stat>("", quelle, true, [&] { return lstat_von(quelle); });
    if (!st) return st.error();
    if (!S_ISDIR(st->st_mode)) return datei_kopieren(quelle, ziel, *st);

    // Below the top, each folder's copy lies beside it as their parents lie: only the top can hold its target
    // (resolving both paths for every folder cost a tenth of copying a tree of small files).
    if (oben && liegt_in(quelle, ziel)) return unmoeglich(quelle, "Das Ziel liegt im Ordner selbst");
    bool angelegt = false;
    auto t = ordner_bereitstellen(quelle, ziel, angelegt);
    if (!t) return t.error();
    // The folder's own metadata waits behind its files: its times and a read-only mode must not meet later
    // writes inside.
    return ordner_durchgehen(quelle, *t, false, angelegt,
                             [&](const std::string& q, const std::string& z, unsigned char a) {
                                 return kopieren_unter(q, z, false, a);
                             });
}

Ausgang Lauf::datei_kopieren(const std::string& quelle, const std::string& ziel_, const struct ::stat& st_) {
    return datei_kopieren_mit(quelle, ziel_, st_, false);
}

Ausgang Lauf::datei_kopieren_mit(const std::string& quelle, const std::string& ziel_, const struct ::stat& st_,
                                 bool quelle_danach_loeschen, const sys::OffeneQuelle* offen) {
    if (!S_ISREG(st_.st_mode) && !S_ISLNK(st_.st_mode))
        return unmoeglich(quelle, "Kein normaler Eintrag (Gerät, Socket oder Pipe), nicht kopiert");
    std::string ziel = ziel_;
    std::optional<Konflikt> antwort;
    if (struct ::stat zs {}; !in_neuem_ordner(ziel) && sys::lang::lstat(ziel, &zs) == 0) {
        if (zs.st_dev == st_.st_dev && zs.st_ino == st_.st_ino)
            return unmoeglich(quelle, "Quelle und Ziel sind dieselbe Datei");
        auto k = konflikt_vorab(quelle, ziel);
        if (!k) return k.error();
        antwort = *k;
    }
    reste_weg(ziel);
    sys::Temp temp = sys::Temp::neben(ziel);
    const auto start = uhr();
    begleiter.protokoll(fmt::format("Datei {} → {} · {} Byte · {}", utf8_reparieren(quelle), utf8_reparieren(ziel),
                                    st_.st_size,
                                    selbes_laufwerk_wie(st_.st_dev, ziel) ? "selbes Laufwerk, Klon wenn möglich"
                                                                          : "anderes Laufwerk, echte Kopie"));
    struct ::stat st = st_;
    const std::uint64_t basis = fortschritt.bytes;
    std::optional<std::string> notiz;
    // A fresh temporary name is free (it holds this process's id and a counter of its own); only an earlier
    // process of the same id can have left a file under it, which is then cleared and the attempt made again.
    bool erster = true;
    for (;;) {
        if (abgebrochen()) return Ausgang::Abgebrochen;
        const bool link = S_ISLNK(st.st_mode);
        const std::uint64_t menge = link ? 0 : static_cast<std::uint64_t>(st.st_size);
        fortschritt.datei_groesse = menge;
        fortschritt.datei_bytes = 0;
        if (!erster) temp.entfernen();
        std::optional<sys::Gemessen> gemessen;
        auto r = sys::copyfile_alles(
            quelle, temp.pfad(),
            [&](std::uint64_t n) {
                if (abgebrochen()) return false;
                fortschritt.datei_bytes = std::min(n, fortschritt.datei_groesse);
                fortschritt.bytes = basis + fortschritt.datei_bytes;
                melden();
                return true;
            },
            &gemessen, offen);
        // An open source serves the first attempt only: another reads the file afresh.
        offen = nullptr;
        if (!r && erster && r.error().code == EEXIST) {
            erster = false;
            continue;
        }
        erster = false;
        std::expected<void, IoFehler> geprueft;
        std::optional<dev_t> laufwerk;
        if (!r)
            geprueft = std::unexpected(sys::umhuellen("Kopieren", r.error()));
        else if (!link) {
            // Measured on the copy's own descriptor once its data was complete; by name only where that failed.
            if (!gemessen) {
                if (auto ts = lstat_von(temp.pfad()))
                    gemessen = sys::Gemessen{static_cast<std::uint64_t>(ts->st_size), static_cast<std::uint64_t>(ts->st_dev)};
                else
                    geprueft = std::unexpected(sys::umhuellen("Kopie prüfen", ts.error()));
            }
            if (gemessen) {
                laufwerk = static_cast<dev_t>(gemessen->laufwerk);
                if (gemessen->groesse != static_cast<std::uint64_t>(st.st_size))
                    geprueft = std::unexpected(sys::umhuellen(
                        "Kopie prüfen", IoFehler::eigen(lk_vfs::IoArt::InvalidData,
                                                        fmt::format("Kopie hat {} statt {} Byte", gemessen->groesse,
                                                                    st.st_size))));
            }
        }
        fortschritt.bytes = basis;
        fortschritt.datei_groesse = 0;
        fortschritt.datei_bytes = 0;
        if (geprueft) {
            notiz = std::move(*r);
            const double s = sekunden(uhr() - start);
            begleiter.protokoll(fmt::format("fertig: {} in {:.1f} s ({:.1f} MB/s)",
                                            utf8_reparieren(letzter_name(quelle).value_or(quelle)), s,
                                            s > 0 ? static_cast<double>(menge) / s / 1e6 : 0.0));
            fortschritt.bytes = basis + menge;
            return stapel_anfuegen({Wartend::Datei{std::move(temp), quelle, ziel, antwort, std::move(notiz), menge, st,
                                                   quelle_danach_loeschen, link, laufwerk}});
        }
        if (abgebrochen()) return Ausgang::Abgebrochen;
        const auto& f = geprueft.error();
        begleiter.protokoll(fmt::format("Fehler bei {}: {} (Code {}, Art {}) nach {:.1f} s", utf8_reparieren(quelle),
                                        f.text, f.code, art_name(f.art), sekunden(uhr() - start)));
        switch (begleiter.fehler(quelle, f)) {
        case BeiFehler::Wiederholen: break;
        case BeiFehler::Ueberspringen: ++probleme; return Ausgang::Uebersprungen;
        case BeiFehler::Abbrechen: return Ausgang::Abgebrochen;
        }
        // The source may have changed meanwhile (that may be why the copy failed): measure it afresh.
        if (auto neu = lstat_von(quelle); neu && (S_ISREG(neu->st_mode) || S_ISLNK(neu->st_mode))) st = *neu;
    }
}

Ausgang Lauf::stapel_anfuegen(Wartend w) {
    ++stapel_dateien_;
    stapel_bytes_ += std::get<Wartend::Datei>(w.was).bytes;
    w.stand = offen_.empty() ? nullptr : offen_.back();
    // Room for a batch that grows beside the sync before it (moving waiting copies costs time as well).
    if (stapel_.empty()) stapel_.reserve(4 * KOPIE_STAPEL_DATEIEN + 16);
    stapel_.push_back(std::move(w));
    return stapel_voll();
}

bool Lauf::selbes_laufwerk_wie(dev_t quelle, const std::string& ziel) {
    std::string ordner = elternordner(ziel).value_or("/");
    if (ordner != laufwerk_ordner_ || !laufwerk_dev_) {
        struct ::stat st {};
        laufwerk_dev_ = sys::lang::stat(ordner, &st) == 0 ? std::optional<dev_t>(st.st_dev) : std::nullopt;
        laufwerk_ordner_ = std::move(ordner);
    }
    return laufwerk_dev_ == quelle;
}

Ausgang Lauf::stapel_voll() {
    const auto sync_laeuft = [&] {
        return unterwegs_ && sys::intern::sync_laeuft(unterwegs_->fertig,
                                                      unterwegs_->ordner.empty() ? "" : unterwegs_->ordner.front());
    };
    if (stapel_.size() < STAPEL_POSTEN && !stapel_reif(stapel_dateien_, stapel_bytes_, sync_laeuft, KOPIE_STAPEL_DATEIEN))
        return Ausgang::Erledigt;
    const Ausgang a = stapel_weiter();
    stapel_ausgang_ = schlechter(stapel_ausgang_, a);
    return a == Ausgang::Abgebrochen ? a : Ausgang::Erledigt;
}

Ausgang Lauf::stapel_abschliessen() {
    Ausgang a = stapel_weiter();
    if (a != Ausgang::Abgebrochen) a = schlechter(a, unterwegs_einsetzen());
    a = schlechter(stapel_ausgang_, a);
    stapel_ausgang_ = Ausgang::Erledigt;
    return a;
}

Ausgang Lauf::stapel_weiter() {
    const Ausgang a = unterwegs_einsetzen();
    if (a != Ausgang::Abgebrochen) stapel_los();
    return a;
}

void Lauf::stapel_los() {
    if (stapel_.empty()) return;
    auto u = std::make_unique<Unterwegs>();
    u->liste.swap(stapel_);
    stapel_dateien_ = 0;
    stapel_bytes_ = 0;
    std::size_t dateien = 0;
    for (auto& w : u->liste) {
        auto* d = std::get_if<Wartend::Datei>(&w.was);
        if (!d || d->link) continue;
        ++dateien;
        if (!d->laufwerk) {
            struct ::stat ts {};
            if (sys::lang::lstat(d->temp.pfad(), &ts) != 0) continue;
            d->laufwerk = ts.st_dev;
        }
        if (std::ranges::find(u->laufwerke, *d->laufwerk) != u->laufwerke.end()) continue;
        u->laufwerke.push_back(*d->laufwerk);
        u->ordner.push_back(elternordner(d->temp.pfad()).value_or("/"));
    }
    // A few files are synced each by itself: a sync of the whole file system would also wait for everything
    // else being written there (a large file closes its batch early, so this is the large files' way).
    if (dateien <= EINZELN_SYNCEN)
        for (const auto& w : u->liste)
            if (const auto* d = std::get_if<Wartend::Datei>(&w.was); d && !d->link && d->laufwerk)
                u->dateien.emplace_back(d->temp.pfad(), static_cast<std::size_t>(
                                                            std::ranges::find(u->laufwerke, *d->laufwerk) -
                                                            u->laufwerke.begin()));
    u->fehler.assign(u->ordner.size(), 0);
    if (!u->laufwerke.empty()) {
        Unterwegs& roh = *u;
        u->faden = std::thread([&roh, abbruch = abbruch] {
            if (!roh.dateien.empty()) {
                for (const auto& [pfad, i] : roh.dateien)
                    if (const int e = sys::intern::datei_sync(pfad); e != 0 && roh.fehler[i] == 0) roh.fehler[i] = e;
            } else {
                for (std::size_t i = 0; i < roh.ordner.size(); ++i) roh.fehler[i] = sys::intern::laufwerk_sync(roh.ordner[i]);
            }
            // The seam hears of each file system's sync ("syncfs", also where a small batch was synced file by
            // file) once it is through, and may claim that it failed.
            for (std::size_t i = 0; i < roh.ordner.size(); ++i)
                if (const int e = sys::intern::eingespeist("syncfs", roh.ordner[i])) roh.fehler[i] = e;
            // The renames cost the worker as much as a tenth of a tree of small files; here they run beside the
            // next copies. Where a sync failed, every copy is synced again by itself on the worker first.
            if (std::ranges::all_of(roh.fehler, [](int e) { return e == 0 || sys::intern::sync_entfaellt(e); }))
                benennen(roh.liste, abbruch);
            roh.fertig.store(true, std::memory_order_release);
        });
        ::pthread_setname_np(u->faden.native_handle(), "auftrag-sync");
    } else {
        u->fertig = true;
    }
    unterwegs_ = std::move(u);
}

Ausgang Lauf::unterwegs_einsetzen() {
    if (!unterwegs_) return Ausgang::Erledigt;
    // Whatever is left of it when this returns early (a cancel) goes with it: temporary files included.
    const std::unique_ptr<Unterwegs> u = std::move(unterwegs_);
    if (u->faden.joinable()) u->faden.join();
    auto einzeln = [&](dev_t dev) {
        const auto i = std::ranges::find(u->laufwerke, dev) - u->laufwerke.begin();
        return static_cast<std::size_t>(i) < u->fehler.size() && u->fehler[static_cast<std::size_t>(i)] != 0 &&
               !sys::intern::sync_entfaellt(u->fehler[static_cast<std::size_t>(i)]);
    };

    // In order: a folder's end comes after everything inside it, so its metadata meets its files in place.
    // Where the file system could not be synced as a whole, each copy is synced by itself.
    Ausgang aus = Ausgang::Erledigt;
    for (auto& w : u->liste) {
        // A copy that has its name already is counted even after a cancel: it stays.
        const auto* datei = std::get_if<Wartend::Datei>(&w.was);
        if (abgebrochen() && !(datei && datei->benannt)) return Ausgang::Abgebrochen;
        Ausgang a = Ausgang::Erledigt;
        if (std::holds_alternative<Wartend::OrdnerEnde>(w.was)) {
            a = ordner_abschliessen(w);
        } else {
            auto& d = std::get<Wartend::Datei>(w.was);
            if (!d.link && d.laufwerk && einzeln(*d.laufwerk)) {
                auto s = versuchen<void>("Kopie prüfen", d.quelle, false, [&]() -> std::expected<void, IoFehler> {
                    const int fd = sys::lang::open(d.temp.pfad(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
                    if (fd < 0) return std::unexpected(IoFehler::aus_errno(errno));
                    auto r = sys::auf_platte(fd);
                    ::close(fd);
                    return r;
                });
                if (!s) fortschritt.bytes -= std::min(fortschritt.bytes, d.bytes);
                a = s ? einsetzen(w) : s.error();
            } else {
                a = einsetzen(w);
            }
            if (w.stand) w.stand->aus = schlechter(w.stand->aus, a);
        }
        if (a == Ausgang::Abgebrochen) return a;
        aus = schlechter(aus, a);
    }
    return aus;
}

// A folder whose items are all in place: its metadata, then (a move) its source when everything left it.
Ausgang Lauf::ordner_abschliessen(Wartend& w) {
    const auto& o = std::get<Wartend::OrdnerEnde>(w.was);
    Ausgang aus = ordner_metadaten(o.quelle, o.ziel, o.zeiten);
    if (aus == Ausgang::Abgebrochen) return aus;
    aus = schlechter(aus, w.stand->aus);
    if (o.quelle_entfernen && aus == Ausgang::Erledigt) {
        auto r = versuchen<void>("Quellordner entfernen", o.quelle, true, [&]() -> std::expected<void, IoFehler> {
            int e = sys::intern::eingespeist("rmdir", o.quelle);
            if (e == 0 && sys::lang::rmdir(o.quelle) != 0) e = errno;
            if (e != 0) return std::unexpected(IoFehler::aus_errno(e));
            return {};
        });
        if (!r) aus = r.error();
    }
    // A folder left standing keeps the one around it standing too.
    if (w.stand->oben) w.stand->oben->aus = schlechter(w.stand->oben->aus, aus);
    return aus;
}

// A finished, synced copy takes its name.
Ausgang Lauf::einsetzen(Wartend& wartend) {
    auto& w = std::get<Wartend::Datei>(wartend.was);
    auto zurueck = [&](Ausgang a) {
        fortschritt.bytes -= std::min(fortschritt.bytes, w.bytes);
        return a;
    };
    std::string ziel = w.ziel;
    if (w.benannt) return benannt(wartend, ziel);
    if (w.antwort) {
        const Ausgang a = altes_ziel_weg(ziel, *w.antwort == Konflikt::Ueberschreiben);
        if (a != Ausgang::Erledigt) return zurueck(a);
    }
    for (;;) {
        auto r = sys::umbenennen_ohne_ueberschreiben(w.temp.pfad(), ziel);
        if (r) break;
        if (r.error().art == lk_vfs::IoArt::AlreadyExists) {
            // Something took the name while the copy was made.
            auto neu = konflikt_klaeren(w.quelle, ziel);
            if (!neu) return zurueck(neu.error());
            ziel = *neu;
            if (abgebrochen()) return zurueck(Ausgang::Abgebrochen);
            continue;
        }
        switch (begleiter.fehler(ziel, sys::umhuellen("Kopie unter ihren Namen bringen", r.error()))) {
        case BeiFehler::Wiederholen:
            if (abgebrochen()) return zurueck(Ausgang::Abgebrochen);
            continue;
        case BeiFehler::Ueberspringen: ++probleme; return zurueck(Ausgang::Uebersprungen);
        case BeiFehler::Abbrechen: return zurueck(Ausgang::Abgebrochen);
        }
    }
    w.temp.freigeben();
    return benannt(wartend, ziel);
}

// After the rename: the copy is in place.
Ausgang Lauf::benannt(Wartend& wartend, const std::string& ziel) {
    const auto& w = std::get<Wartend::Datei>(wartend.was);
    sys::nicht_mehr_versteckt(ziel);
    if (w.notiz) begleiter.hinweis(ziel, *w.notiz);
    ++fortschritt.dateien;
    melden();
    return w.quelle_loeschen ? quelle_loeschen(wartend) : Ausgang::Erledigt;
}

void Lauf::benennen(std::vector<Wartend>& liste, const Abbruch& abbruch) {
    for (auto& w : liste) {
        auto* d = std::get_if<Wartend::Datei>(&w.was);
        if (!d) continue;  // a folder's metadata waits for the worker, behind every rename of this batch
        // A copy not covered by the sync (its file system was not seen), or one that replaces an old target
        // (the old one goes first, with the retry rule), stops the run of renames here.
        if (abbruch.abgebrochen() || d->antwort || (!d->link && !d->laufwerk)) return;
        if (!sys::umbenennen_ohne_ueberschreiben(d->temp.pfad(), d->ziel)) return;
        d->temp.freigeben();
        d->benannt = true;
    }
}

Wert<std::string> Lauf::ordner_bereitstellen(const std::string& quelle, const std::string& ziel) {
    bool angelegt = false;
    return ordner_bereitstellen(quelle, ziel, angelegt);
}

void Lauf::reste_weg(std::string_view ziel, int ordner_fd) {
    if (in_neuem_ordner(ziel)) return;
    const std::string ordner = elternordner(ziel).value_or(".");
    if (std::ranges::find(reste_geprueft_, ordner) != reste_geprueft_.end()) return;
    std::size_t weg = 0;
    if (ordner_fd >= 0) {
        weg = lk_vfs::reste_wegraeumen_in(ordner_fd);
    } else if (const int fd = sys::lang::open(ordner, O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        weg = lk_vfs::reste_wegraeumen_in(fd);
        ::close(fd);
    }
    if (weg > 0)
        begleiter.protokoll(fmt::format("{}: {} Teildatei(en) abgebrochener Aufträge entfernt", utf8_reparieren(ordner), weg));
    reste_geprueft_.push_back(ordner);
}

bool Lauf::in_neuem_ordner(std::string_view ziel) const {
    if (neue_ordner_.empty()) return false;
    const auto schnitt = ziel.rfind('/');
    if (schnitt == std::string_view::npos) return false;
    const std::string_view ordner = ziel.substr(0, schnitt);
    return std::ranges::find(neue_ordner_, ordner) != neue_ordner_.end();
}

Wert<std::string> Lauf::ordner_bereitstellen(const std::string& quelle, const std::string& ziel, bool& angelegt) {
    angelegt = false;
    std::string machen = ziel;
    if (struct ::stat st {}; sys::lang::lstat(ziel, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return ziel;
        auto k = konflikt_klaeren(quelle, ziel);
        if (!k) return k;
        machen = *k;
    }
    auto r = versuchen<void>("Ordner anlegen", machen, true, [&]() -> std::expected<void, IoFehler> {
        int e = sys::intern::eingespeist("mkdir", machen);
        // Only the owner may enter it until its content is in and it has the source's mode (set at its end,
        // behind its files): a copy is never more open than its source.
        if (e == 0 && sys::lang::mkdir(machen, 0700) != 0) e = errno;
        if (e != 0) return std::unexpected(IoFehler::aus_errno(e));
        return {};
    });
    if (!r) return std::unexpected(r.error());
    angelegt = true;
    return machen;
}

Ausgang Lauf::ordner_metadaten(const std::string& quelle, const std::string& ziel,
                                const std::optional<sys::Zeiten>& zeiten) {
    if (abgebrochen()) return Ausgang::Abgebrochen;
    auto r = versuchen<std::optional<std::string>>("Metadaten des Ordners setzen", ziel, true,
                                                   [&] { return sys::metadaten_kopieren(quelle, ziel, zeiten); });
    if (!r) return r.error();
    if (*r) begleiter.hinweis(ziel, **r);
    return Ausgang::Erledigt;
}

Wert<std::string> Lauf::konflikt_klaeren(const std::string& neu, const std::string& ziel) {
    const Konflikt k = begleiter.konflikt(neu, ziel);
    switch (k) {
    case Konflikt::Ersetzen:
    case Konflikt::Ueberschreiben: {
        const Ausgang a = altes_ziel_weg(ziel, k == Konflikt::Ueberschreiben);
        if (a != Ausgang::Erledigt) return std::unexpected(a);
        return ziel;
    }
    case Konflikt::Ueberspringen: ++probleme; return std::unexpected(Ausgang::Uebersprungen);
    case Konflikt::Umbenennen: return freier_name(ziel);
    case Konflikt::Abbrechen: return std::unexpected(Ausgang::Abgebrochen);
    }
    return std::unexpected(Ausgang::Abgebrochen);
}

Wert<std::optional<Konflikt>> Lauf::konflikt_vorab(std::string_view neu, std::string& ziel) {
    switch (begleiter.konflikt(neu, ziel)) {
    case Konflikt::Ersetzen: return Konflikt::Ersetzen;
    case Konflikt::Ueberschreiben: return Konflikt::Ueberschreiben;
    case Konflikt::Ueberspringen: ++probleme; return std::unexpected(Ausgang::Uebersprungen);
    case Konflikt::Umbenennen: ziel = freier_name(ziel); return std::nullopt;
    case Konflikt::Abbrechen: break;
    }
    return std::unexpected(Ausgang::Abgebrochen);
}

Ausgang Lauf::altes_ziel_weg(const std::string& ziel, bool ueberschreiben) {
    const std::string ablage = begleiter.zwischen();
    if (abgebrochen()) return Ausgang::Abgebrochen;
    auto r = versuchen<void>("", ziel, true, [&] { return lk_ops::altes_ziel_weg(ziel, ueberschreiben, ablage); });
    return r ? Ausgang::Erledigt : r.error();
}

}  // namespace lk_ops
