// The dispatcher: one job from start to end on the worker thread.
#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "lk-ops/auftraege/faelle.h"
#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/dateisystem/sys_intern.h"
#include "lk-vfs/sftp.h"

namespace lk_ops {

namespace {
using lk_ops::Faelle;

// Every session the job touches, each once (by identity), in the order first met.
std::vector<SitzungPtr> sitzungen_von(const Auftrag& a) {
    std::vector<SitzungPtr> alle;
    auto dazu = [&](const SitzungPtr& s) {
        if (s) alle.push_back(s);
    };
    std::visit(Faelle{
                   [&](const Auftrag::Packen& p) {
                       for (const auto& ar : p.archive) {
                           if (ar.quell_ort) dazu(ar.quell_ort->sitzung);
                           if (ar.ziel_ort) dazu(ar.ziel_ort->sitzung);
                       }
                   },
                   [&](const Auftrag::Entpacken& e) {
                       for (const auto& o : e.archive) {
                           if (o.archiv_ort) dazu(o.archiv_ort->sitzung);
                           if (o.ziel_ort) dazu(o.ziel_ort->sitzung);
                       }
                   },
                   [&](const herunterladen::Herunterladen& h) { dazu(h.sitzung); },
                   [&](const server::Hochladen& h) { dazu(h.sitzung); },
                   [&](const Auftrag::ServerLoeschen& s) { dazu(s.sitzung); },
                   [&](const Auftrag::ServerVerschieben& s) { dazu(s.sitzung); },
                   [&](const Auftrag::ServerZuServer& s) {
                       dazu(s.quell_sitzung);
                       dazu(s.ziel_sitzung);
                   },
                   [](const auto&) {},
               },
               a.art);
    std::vector<SitzungPtr> eins;
    for (auto& s : alle)
        if (std::find(eins.begin(), eins.end(), s) == eins.end()) eins.push_back(std::move(s));
    return eins;
}

bool ende(Lauf& lauf, Ausgang a) { return a == Ausgang::Abgebrochen || lauf.stapel_abschliessen() == Ausgang::Abgebrochen; }

// A kind whose step this program was built without: nothing is touched, one problem is counted.
bool ohne_schritt(Lauf& lauf, std::string_view art) {
    lauf.begleiter.protokoll(fmt::format("{}: dieses Programm kann es nicht ausführen", art));
    ++lauf.probleme;
    return false;
}

using Umfang = std::pair<std::uint64_t, std::uint64_t>;

// Totals first (`zaehlen` gives each pair's), then each pair in turn.
template <class Zaehlen, class Schritt>
bool paare(Lauf& lauf, const std::vector<Paar>& liste, Zaehlen&& zaehlen, Schritt&& schritt) {
    std::vector<Umfang> je;
    for (const auto& p : liste) {
        je.push_back(zaehlen(p));
        lauf.fortschritt.dateien_gesamt += je.back().first;
        lauf.fortschritt.bytes_gesamt += je.back().second;
    }
    for (std::size_t i = 0; i < liste.size(); ++i)
        if (schritt(liste[i], je[i]) == Ausgang::Abgebrochen) return ende(lauf, Ausgang::Abgebrochen);
    return ende(lauf, Ausgang::Erledigt);
}

// A folder whose target lies on its own file system moves with one rename, whatever it holds: walking a tree of
// a million entries for the totals would hold up the move. It counts as one item until it has moved, and its
// files are counted at their new place then; a move that turns out to need a copy or a merge counts the tree
// before it goes through it (`Lauf::verschieben`).
bool bleibt_auf_dem_laufwerk(const Paar& p) {
    struct ::stat q {}, z {};
    return sys::lang::lstat(p.quelle, &q) == 0 && S_ISDIR(q.st_mode) &&
           sys::lang::stat(elternordner(p.ziel).value_or("."), &z) == 0 && q.st_dev == z.st_dev;
}
}  // namespace

Ergebnis ausfuehren(const Auftrag& auftrag, Begleiter& begleiter, const Abbruch& abbruch,
                    const Archivschritte& archivschritte) {
    Lauf lauf(begleiter, abbruch, sitzungen_von(auftrag));
    const bool abgebrochen = std::visit(
        Faelle{
            [&](const Auftrag::Kopieren& k) {
                return paare(
                    lauf, k.paare, [](const Paar& p) { return umfang(p.quelle); },
                    [&](const Paar& p, auto) { return lauf.kopieren(p.quelle, p.ziel); });
            },
            [&](const Auftrag::Verschieben& v) {
                std::vector<bool> vorlaeufig;
                return paare(
                    lauf, v.paare,
                    [&](const Paar& p) {
                        vorlaeufig.push_back(bleibt_auf_dem_laufwerk(p));
                        return vorlaeufig.back() ? Umfang{1, 0} : umfang(p.quelle);
                    },
                    [&, i = std::size_t{0}](const Paar& p, Umfang u) mutable {
                        return lauf.verschieben(p.quelle, p.ziel, u, vorlaeufig[i++]);
                    });
            },
            [&](const Auftrag::Papierkorb& p) {
                lauf.fortschritt.dateien_gesamt = p.pfade.size();
                for (const auto& pfad : p.pfade)
                    if (lauf.wegwerfen(pfad, false)) return true;
                return false;
            },
            [&](const Auftrag::Loeschen& l) {
                lauf.fortschritt.dateien_gesamt = l.pfade.size();
                for (const auto& pfad : l.pfade)
                    if (lauf.wegwerfen(pfad, true)) return true;
                return false;
            },
            [&](const Auftrag::NetzPapierkorb& n) {
                if (n.pfade.empty()) return false;
                for (const auto& pfad : n.pfade) {
                    auto [d, b] = umfang(pfad);
                    lauf.fortschritt.dateien_gesamt += d;
                    lauf.fortschritt.bytes_gesamt += b;
                }
                for (const auto& pfad : n.pfade)
                    if (lauf.ueber_mac_wegwerfen(pfad, n.ablage) == Ausgang::Abgebrochen) return true;
                return false;
            },
            [&](const herunterladen::Herunterladen& h) { return lauf.herunterladen(h); },
            [&](const server::Hochladen& h) { return lauf.hochladen(h); },
            [&](const Auftrag::ServerLoeschen& l) { return lauf.server_loeschen(l); },
            [&](const Auftrag::ServerVerschieben& v) { return lauf.server_verschieben(v); },
            [&](const Auftrag::ServerZuServer& z) { return lauf.server_zu_server(z); },
            [&](const Auftrag::Packen& p) {
                if (!archivschritte.packen) return ohne_schritt(lauf, "Packen");
                return ende(lauf, archivschritte.packen(lauf, p.archive, p.verschieben) ? Ausgang::Abgebrochen
                                                                                      : Ausgang::Erledigt);
            },
            [&](const Auftrag::Entpacken& e) {
                if (!archivschritte.entpacken) return ohne_schritt(lauf, "Entpacken");
                return ende(lauf, archivschritte.entpacken(lauf, e.archive) ? Ausgang::Abgebrochen
                                                                            : Ausgang::Erledigt);
            },
        },
        auftrag.art);
    return Ergebnis{abgebrochen, lauf.probleme, std::move(lauf.nicht_geschrieben)};
}

}  // namespace lk_ops
