// Local move (a rename that never replaces; across volumes a copy, then the source goes), trash, delete, and
// the way of network paths through this computer's trash.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <fmt/format.h>

#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/auftraege/lauf_intern.h"
#include "lk-ops/dateisystem/sys_intern.h"

namespace lk_ops {

using lk_vfs::IoFehler;
using lk_vfs::utf8_reparieren;

namespace {
std::atomic<std::uint64_t> ablage_zaehler{0};

using sys::intern::datei_weg;
using sys::intern::lstat_von;

bool gleiche_datei(const struct ::stat& a, const struct ::stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}
}  // namespace

std::expected<void, IoFehler> endgueltig_weg(const std::string& p, std::string_view schritt, std::string* wo) {
    if (wo) *wo = p;
    auto st = lstat_von(p);
    if (!st) return std::unexpected(st.error());
    auto r = S_ISDIR(st->st_mode) ? sys::ordner_entfernen(p, wo) : datei_weg(p);
    if (!r && !schritt.empty()) return std::unexpected(sys::umhuellen(schritt, r.error()));
    return r;
}

Ausgang Lauf::verschieben(const std::string& quelle, const std::string& ziel,
                          std::optional<std::pair<std::uint64_t, std::uint64_t>> umfang_vorab, bool vorlaeufig) {
    if (abgebrochen()) return Ausgang::Abgebrochen;
    fortschritt.aktuell = utf8_reparieren(quelle);
    melden();
    if (abgebrochen()) return Ausgang::Abgebrochen;
    auto st = versuchen<struct ::stat>("", quelle, true, [&] { return lstat_von(quelle); });
    if (!st) return st.error();
    const bool ordner = S_ISDIR(st->st_mode);
    if (ordner && liegt_in(quelle, ziel)) return unmoeglich(quelle, "Das Ziel liegt im Ordner selbst");
    if (abgebrochen()) return Ausgang::Abgebrochen;
    // The totals hold the tree in place of the one item held for it.
    auto gesamt_ersetzen = [&](std::uint64_t n, std::uint64_t b) {
        fortschritt.dateien_gesamt = fortschritt.dateien_gesamt - std::min(fortschritt.dateien_gesamt, umfang_vorab->first) + n;
        fortschritt.bytes_gesamt = fortschritt.bytes_gesamt - std::min(fortschritt.bytes_gesamt, umfang_vorab->second) + b;
    };
    // The tree is counted into the totals once it must be gone through.
    auto nachzaehlen = [&] {
        if (!vorlaeufig || !umfang_vorab) return;
        vorlaeufig = false;
        const auto [n, b] = umfang(quelle);
        gesamt_ersetzen(n, b);
        umfang_vorab = {n, b};
        melden();
    };
    std::string t = ziel;
    for (;;) {
        auto r = sys::umbenennen_ohne_ueberschreiben(quelle, t);
        if (r && vorlaeufig && umfang_vorab && begleiter.nachzaehlen(t)) {
            // The companion counts it after the job.
            fortschritt.dateien += umfang_vorab->first;
            fortschritt.bytes += umfang_vorab->second;
            melden();
            return Ausgang::Erledigt;
        }
        if (r && vorlaeufig && umfang_vorab) {
            // Moved with one rename: its files and bytes are counted at the new place, after the move, which
            // waits for no count. The counts grow as the folders are gone through, totals and done alike; a
            // cancel stops the count, not the move, which is complete.
            const std::uint64_t dateien = fortschritt.dateien, bytes = fortschritt.bytes;
            const std::uint64_t dateien_gesamt = fortschritt.dateien_gesamt, bytes_gesamt = fortschritt.bytes_gesamt;
            auto stand = [&](std::uint64_t n, std::uint64_t b) {
                fortschritt.dateien_gesamt = dateien_gesamt;
                fortschritt.bytes_gesamt = bytes_gesamt;
                gesamt_ersetzen(n, b);
                fortschritt.dateien = dateien + n;
                fortschritt.bytes = bytes + b;
            };
            const auto [n, b] = umfang(t, [&](std::uint64_t n, std::uint64_t b) {
                stand(n, b);
                melden();
                return !abgebrochen();
            });
            stand(n, b);
            melden();
            return Ausgang::Erledigt;
        }
        if (r) {
            // A file is counted from its own attributes; only a folder needs a walk, and not when the caller
            // counted it for the totals already.
            const auto [n, b] = umfang_vorab ? *umfang_vorab
                                : ordner     ? umfang(t)
                                             : std::pair<std::uint64_t, std::uint64_t>{
                                               1, S_ISREG(st->st_mode) ? static_cast<std::uint64_t>(st->st_size) : 0};
            fortschritt.dateien += n;
            fortschritt.bytes += b;
            melden();
            return Ausgang::Erledigt;
        }
        if (r.error().code == EXDEV) {
            nachzaehlen();
            return ordner ? zusammenfuehren(quelle, t) : datei_ueber_laufwerke(quelle, t, *st);
        }
        if (r.error().art == lk_vfs::IoArt::AlreadyExists) {
            struct ::stat ts {};
            const bool da = sys::lang::lstat(t, &ts) == 0;
            if (da && ts.st_dev == st->st_dev && ts.st_ino == st->st_ino)
                return unmoeglich(quelle, "Quelle und Ziel sind dieselbe Datei");
            if (da && ordner && S_ISDIR(ts.st_mode)) {
                nachzaehlen();
                return zusammenfuehren(quelle, t);
            }
            auto neu = konflikt_klaeren(quelle, t);
            if (!neu) return neu.error();
            t = *neu;
            if (abgebrochen()) return Ausgang::Abgebrochen;
            continue;
        }
        switch (begleiter.fehler(quelle, sys::umhuellen("Umbenennen", r.error()))) {
        case BeiFehler::Wiederholen:
            if (abgebrochen()) return Ausgang::Abgebrochen;
            continue;
        case BeiFehler::Ueberspringen: ++probleme; return Ausgang::Uebersprungen;
        case BeiFehler::Abbrechen: return Ausgang::Abgebrochen;
        }
    }
}

Ausgang Lauf::zusammenfuehren(const std::string& quelle, const std::string& ziel) {
    bool angelegt = false;
    auto t = ordner_bereitstellen(quelle, ziel, angelegt);
    if (!t) return t.error();
    // The emptied source folder goes at the folder's end in the batch, once its copies have their names and
    // their sources are gone; anything left behind keeps it (and the folders around it) standing.
    return ordner_durchgehen(quelle, *t, true, angelegt,
                             [&](const std::string& q, const std::string& z, unsigned char) {
                                 return verschieben(q, z);
                             });
}

Ausgang Lauf::datei_ueber_laufwerke(const std::string& quelle, const std::string& ziel, const struct ::stat& st) {
    // The copy waits in the batch; once it has its name, `quelle_loeschen` takes the source away.
    return datei_kopieren_mit(quelle, ziel, st, true);
}

Ausgang Lauf::quelle_loeschen(const Wartend& wartend) {
    const auto& w = std::get<Wartend::Datei>(wartend.was);
    if (abgebrochen()) return Ausgang::Abgebrochen;
    // Only the file that was copied goes: a source changed or replaced meanwhile stays where it is.
    auto jetzt = lstat_von(w.quelle);
    if (jetzt && !gleiche_datei(*jetzt, w.quelle_st))
        return unmoeglich(w.quelle, "Die Quelle hat sich beim Verschieben geändert; sie bleibt stehen, die Kopie "
                                    "liegt am Ziel");
    auto r = versuchen<void>("Quelle löschen", w.quelle, true, [&] { return datei_weg(w.quelle); });
    return r ? Ausgang::Erledigt : r.error();
}

bool Lauf::wegwerfen(const std::string& pfad, bool endgueltig) {
    if (abgebrochen()) return true;
    fortschritt.aktuell = utf8_reparieren(pfad);
    melden();
    if (abgebrochen()) return true;
    // A folder is removed with everything in it: the question names the entry that could not be removed.
    std::string wo;
    for (;;) {
        if (abgebrochen()) return true;
        auto r = endgueltig ? endgueltig_weg(pfad, "", &wo) : sys::papierkorb(pfad);
        if (r) break;
        if (auto aus = nach_fehler(endgueltig && !wo.empty() ? wo : pfad, r.error(), true))
            return *aus == Ausgang::Abgebrochen;
    }
    ++fortschritt.dateien;
    melden();
    return false;
}

Ausgang Lauf::ueber_mac_wegwerfen(const std::string& pfad, const std::string& ablage) {
    auto name = letzter_name(pfad);
    if (!name) return unmoeglich(pfad, "Kein Name");
    const std::string unter = pfad_verbinden(ablage, fmt::format("{}-{}", ::getpid(), ablage_zaehler.fetch_add(1)));
    if (abgebrochen()) return Ausgang::Abgebrochen;
    auto angelegt = versuchen<void>("Zwischenordner anlegen", unter, true, [&] { return sys::intern::ordner_mit_eltern(unter); });
    Ausgang aus = Ausgang::Abgebrochen;
    if (!angelegt) {
        aus = angelegt.error();
    } else {
        const std::string kopie = pfad_verbinden(unter, *name);
        aus = kopieren(pfad, kopie);
        aus = aus == Ausgang::Abgebrochen ? aus : schlechter(aus, stapel_abschliessen());
        if (aus == Ausgang::Erledigt) {
            auto k = versuchen<void>("Kopie in den Papierkorb legen", kopie, true, [&] { return sys::papierkorb(kopie); });
            if (!k)
                aus = k.error();
            else {
                auto d = versuchen<void>("", pfad, true, [&] { return endgueltig_weg(pfad, "Auf dem Netzlaufwerk löschen"); });
                aus = d ? Ausgang::Erledigt : d.error();
            }
        }
    }
    (void)sys::ordner_entfernen(unter);
    return aus;
}

}  // namespace lk_ops
