// Download: server entries into a folder on this computer. The tree is collected first (pre-order, children
// in byte order), then each file is written under a hidden temporary name, resumed after a lost connection
// when the server file is unchanged, and given its name only once it is on the disk (in batches, like local
// copies). Folder times come last, deepest folders first. A move deletes an entry on the server only when all
// of it arrived. Small files are fetched into memory a few at a time ahead of the worker, so that their round
// trips overlap; the worker still names and counts them in order.
#include "lk-ops/server/herunterladen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/auftraege/lauf_intern.h"
#include "lk-ops/server/server_intern.h"
#include "lk-ops/dateisystem/sys.h"
#include "lk-ops/auftraege/vorlauf.h"
#include "lk-vfs/sftp.h"
#include "lk-vfs/sftp_datei.h"

namespace lk_ops {

using lk_vfs::IoArt;
using lk_vfs::IoFehler;
using lk_vfs::utf8_reparieren;
using server::intern::io;

void herunterladen::zeiten_setzen(const std::string& lokal, const Posten& p) {
    const auto& e = p.eintrag;
    if (e.geaendert) {
        const struct ::timespec t[2] = {{0, UTIME_OMIT},
                                        {static_cast<time_t>(e.geaendert->sekunden), static_cast<long>(e.geaendert->nanos)}};
        (void)::utimensat(AT_FDCWD, lokal.c_str(), t, AT_SYMLINK_NOFOLLOW);
    }
    const std::uint32_t bits = e.modus & 0777;
    if (bits != 0) (void)::chmod(lokal.c_str(), bits | 0600 | (e.ist_ordner() ? 0100 : 0));
}

bool Lauf::herunterladen(const herunterladen::Herunterladen& h) {
    struct Je {
        std::vector<herunterladen::Posten> posten;
        bool sauber = true;
    };
    std::vector<Je> alle;
    for (const auto& [pfad, e] : h.eintraege) {
        const auto name = letzter_name(pfad);
        Je j;
        if (name) {
            const std::uint64_t vorher = probleme;
            if (entfernt_sammeln(h, pfad, pfad_verbinden(h.ziel, *name), e, 0, j.posten)) return true;
            j.sauber = probleme == vorher;
        }
        alle.push_back(std::move(j));
    }
    for (const auto& j : alle) entfernt_gesamt(j.posten);
    for (std::size_t i = 0; i < alle.size(); ++i) {
        if (alle[i].posten.empty()) continue;
        const Ausgang a = posten_laden(h, alle[i].posten);
        if (a == Ausgang::Abgebrochen) return true;
        if (h.verschieben && a == Ausgang::Erledigt && alle[i].sauber) {
            const auto& [pfad, e] = h.eintraege[i];
            if (server_entfernen(*h.sitzung, h.praefix, pfad, e, 0) == Ausgang::Abgebrochen) return true;
        }
    }
    return false;
}

void Lauf::entfernt_gesamt(const std::vector<herunterladen::Posten>& posten) {
    for (const auto& p : posten)
        if (!p.eintrag.ist_ordner()) {
            ++fortschritt.dateien_gesamt;
            fortschritt.bytes_gesamt += p.eintrag.groesse;
        }
}

bool Lauf::entfernt_sammeln(const herunterladen::Herunterladen& h, const std::string& pfad, const std::string& ziel,
                            const lk_vfs::Eintrag& eintrag, unsigned tiefe, std::vector<herunterladen::Posten>& liste) {
    if (abgebrochen()) return true;
    if (!eintrag.ist_ordner()) {
        liste.push_back({eintrag, pfad, ziel});
        return false;
    }
    const std::string anz = h.anzeige(pfad);
    if (tiefe >= 32) return unmoeglich(anz, "Zu tief verschachtelt (Verweis-Schleife?), nicht geladen") == Ausgang::Abgebrochen;
    fortschritt.aktuell = anz;
    melden();
    auto kinder = versuchen<std::vector<lk_vfs::Eintrag>>(
        "Ordner lesen", anz, true, [&] { return io(h.sitzung->auflisten(pfad, nullptr, abbruch.flagge())); });
    if (!kinder) return kinder.error() == Ausgang::Abgebrochen;
    std::sort(kinder->begin(), kinder->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    liste.push_back({eintrag, pfad, ziel});
    for (const auto& k : *kinder)
        if (entfernt_sammeln(h, pfad_verbinden(pfad, k.name), pfad_verbinden(ziel, k.name), k, tiefe + 1, liste))
            return true;
    return false;
}

Ausgang Lauf::posten_laden(const herunterladen::Herunterladen& h, const std::vector<herunterladen::Posten>& posten) {
    std::vector<std::string> ueberspringen;
    std::vector<std::pair<std::string, const herunterladen::Posten*>> ordner;
    bool alle = true;
    std::vector<vorlauf::Posten> klein;
    for (const auto& p : posten)
        klein.push_back({p.eintrag.art == lk_vfs::EintragArt::Datei && p.eintrag.groesse <= vorlauf::KLEIN,
                         p.eintrag.groesse});
    vorlauf::Vorlauf<std::string> vorab(std::move(klein), [&](std::size_t i) -> std::optional<std::string> {
        server::intern::TextSenke senke(2 * vorlauf::KLEIN);
        const auto& p = posten[i];
        auto r = lk_vfs::sftp::herunterladen_ab(*h.sitzung, p.pfad, 0, senke, abbruch.flagge(), {}, p.eintrag.groesse);
        if (!r) return std::nullopt;
        return std::move(senke.text);
    });
    for (std::size_t i = 0; i < posten.size(); ++i) {
        const auto& p = posten[i];
        if (abgebrochen()) return Ausgang::Abgebrochen;
        if (server::intern::unter_einem(ueberspringen, p.ziel)) continue;
        const std::string anz = h.anzeige(p.pfad);
        // Names come from the server: whatever they are, nothing is written outside the chosen folder. The
        // folder an item is written into must lie there (links resolved); the item itself is only ever created
        // or renamed there, never written through a link of its name.
        if (!liegt_in(h.ziel, elternordner(p.ziel).value_or(p.ziel))) {
            if (unmoeglich(anz, "Das Ziel läge außerhalb des Zielordners, nicht geladen") == Ausgang::Abgebrochen)
                return Ausgang::Abgebrochen;
            if (p.eintrag.ist_ordner()) ueberspringen.push_back(p.ziel);
            alle = false;
            continue;
        }
        if (p.eintrag.ist_ordner()) {
            auto t = ordner_bereitstellen(anz, p.ziel);
            if (!t && t.error() == Ausgang::Abgebrochen) return Ausgang::Abgebrochen;
            if (t && *t == p.ziel) {
                ordner.emplace_back(p.ziel, &p);
            } else {
                ueberspringen.push_back(p.ziel);
                ++probleme;
                alle = false;
            }
            continue;
        }
        if (p.eintrag.art != lk_vfs::EintragArt::Datei) {
            if (unmoeglich(anz, "Kein normaler Eintrag (Gerät, Socket, defekter Verweis), nicht geladen") ==
                Ausgang::Abgebrochen)
                return Ausgang::Abgebrochen;
            alle = false;
            continue;
        }
        bool abweichend = false;
        const Ausgang a = datei_laden(h, p, abweichend, vorab.nehmen(i));
        if (a == Ausgang::Abgebrochen) return a;
        if (a != Ausgang::Erledigt) alle = false;
        if (abweichend && h.verschieben) {
            // Its received size is not the listed one: the server file changed while it was read, and what
            // was written after our read would be lost with it.
            begleiter.hinweis(anz, "Auf dem Server während des Ladens geändert; bleibt dort stehen");
            ++probleme;
            alle = false;
        }
    }
    // The files take their names first; renaming inside a folder would change its time again.
    const Ausgang wartende = stapel_abschliessen();
    if (wartende == Ausgang::Abgebrochen) return wartende;
    if (wartende != Ausgang::Erledigt) alle = false;
    for (auto i = ordner.rbegin(); i != ordner.rend(); ++i) herunterladen::zeiten_setzen(i->first, *i->second);
    return alle ? Ausgang::Erledigt : Ausgang::Uebersprungen;
}

Ausgang Lauf::datei_laden(const herunterladen::Herunterladen& h, const herunterladen::Posten& p, bool& abweichend,
                          std::optional<std::string> vorab) {
    const std::string anz = h.anzeige(p.pfad);
    fortschritt.aktuell = anz;
    melden();
    std::string ziel = p.ziel;
    std::optional<Konflikt> antwort;
    if (struct ::stat zs {}; ::lstat(ziel.c_str(), &zs) == 0) {
        auto k = konflikt_vorab(anz, ziel);
        if (!k) return k.error();
        antwort = *k;
    }
    reste_weg(ziel);
    sys::Temp temp = sys::Temp::neben(ziel);
    const auto start = uhr();
    const std::uint64_t basis = fortschritt.bytes;
    const std::uint64_t groesse = p.eintrag.groesse;
    begleiter.protokoll(fmt::format("Herunterladen {} → {} · {} Byte", anz, utf8_reparieren(ziel), groesse));
    auto durchgang = [&](std::uint64_t ab) -> std::expected<std::uint64_t, IoFehler> {
        int fd = -1;
        if (ab > 0) {
            fd = ::open(temp.pfad().c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(ab)) != 0 ||
                ::lseek(fd, static_cast<off_t>(ab), SEEK_SET) < 0) {
                const int e = errno;
                if (fd >= 0) ::close(fd);
                return std::unexpected(sys::umhuellen("Teildatei öffnen", IoFehler::aus_errno(e)));
            }
        } else {
            temp.entfernen();
            fd = ::open(temp.pfad().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0) return std::unexpected(sys::umhuellen("Datei anlegen", IoFehler::aus_errno(errno)));
        }
        struct Zu {
            int fd;
            ~Zu() { ::close(fd); }
        } zu{fd};
        server::intern::PufferSenke senke(fd);
        if (vorab) {
            // Fetched ahead: only the writing is left (a failed write is fetched again from the server).
            const std::string daten = std::move(*vorab);
            vorab.reset();
            auto w = senke.schreiben(daten);
            if (w) w = senke.leeren();
            if (!w) return std::unexpected(sys::umhuellen("Herunterladen", w.error()));
            return daten.size();
        }
        auto r = lk_vfs::sftp::herunterladen_ab(
            *h.sitzung, p.pfad, ab, senke, abbruch.flagge(),
            [&](std::uint64_t n) {
                fortschritt.datei_bytes = std::min(n, groesse);
                fortschritt.bytes = basis + fortschritt.datei_bytes;
                melden();
            },
            groesse);
        if (!r) {
            // What arrived is kept for a resume.
            (void)senke.leeren();
            return std::unexpected(server::intern::schritt("Herunterladen", r.error()));
        }
        return *r;
    };
    // Only an unchanged server file goes on where it stopped.
    auto weiter_ab = [&]() -> std::uint64_t {
        auto st = h.sitzung->stat(p.pfad, true);
        if (!st || st->groesse != groesse || st->geaendert_zeit() != p.eintrag.geaendert) return 0;
        struct ::stat ts {};
        if (::lstat(temp.pfad().c_str(), &ts) != 0) return 0;
        return std::min<std::uint64_t>(static_cast<std::uint64_t>(ts.st_size), groesse);
    };
    const auto erhalten = uebertragen({anz, anz, groesse, start, durchgang, weiter_ab});
    if (!erhalten) return erhalten.error();
    if (*erhalten != groesse) {
        begleiter.protokoll(
            fmt::format("{}: {} statt {} Byte geladen (auf dem Server geändert?)", anz, *erhalten, groesse));
        abweichend = true;
    }
    herunterladen::zeiten_setzen(temp.pfad(), p);
    begleiter.protokoll(server::intern::fertig_zeile(anz, server::intern::sekunden(uhr() - start), groesse));
    fortschritt.bytes = basis + groesse;
    // On the disk before it is named: it waits for the batch's sync, then the old target goes and it takes
    // its name (asking again should the name have been taken meanwhile).
    return stapel_anfuegen({Wartend::Datei{std::move(temp), anz, ziel, antwort, std::nullopt, groesse, {}, false, false}});
}

}  // namespace lk_ops
