/*
 * Turns a queued job into the texts the user sees: one std::visit over the job's variant fills a
 * Beschreibung, with one lambda for each group of job kinds. The branches gather source paths for
 * titel_fuer, count the entries and take the folders from the first entry alone, so a job spread
 * over several folders shows just one. Local paths go through ordner_von, server paths through
 * server or server_ordner, which put the connection's prefix in front. Packing, unpacking and
 * server-to-server jobs may afterwards replace the counted title with one that names both ends.
 */
#include "lk-app/auftraege/beschreibung.h"
#include "lk-ops/auftraege/faelle.h"

#include <fmt/format.h>

namespace auftraege {

namespace {
using lk_ops::Faelle;

using lk_ops::Auftrag;
using lk_vfs::utf8_reparieren;

// When the path has no last name the whole path is shown instead, so the title is not left blank;
// either text has broken UTF-8 repaired first.
std::string name_oder_pfad(std::string_view p) {
    auto n = lk_ops::letzter_name(p);
    return utf8_reparieren(n ? std::string_view(*n) : p);
}

// A path without a parent gives an empty string, which the branches of beschreiben put into their
// texts as it is.
std::string ordner_von(std::string_view p) {
    auto e = lk_ops::elternordner(p);
    return e ? utf8_reparieren(*e) : std::string();
}

// A server path in the panel form of its connection.
std::string server(std::string_view praefix, std::string_view pfad) {
    while (!pfad.empty() && pfad.front() == '/') pfad.remove_prefix(1);
    // The loop above has removed all leading slashes, so the path reaches pfad_verbinden as a
    // relative one: "//a/b" arrives as "a/b".
    return utf8_reparieren(lk_ops::pfad_verbinden(praefix, pfad));
}

// The parent is taken from the bare server path before the prefix is added, so the connection's
// own prefix does not count as a folder of the path.
std::string server_ordner(std::string_view praefix, std::string_view pfad) {
    auto e = lk_ops::elternordner(pfad);
    return e ? server(praefix, *e) : std::string();
}

// The connection name in a panel prefix "/sftp:NAME"; empty when it does not parse.
std::string verbindung(std::string_view praefix) {
    // The 6 removed below is the length of "/sftp:". "/sftp:web/var" gives "web"; without a
    // further slash find returns npos and substr takes the whole rest.
    if (!praefix.starts_with("/sftp:")) return {};
    praefix.remove_prefix(6);
    return std::string(praefix.substr(0, praefix.find('/')));
}

// "{art} {quelle} → {ziel}" where each side is "Rechner" or the connection's name.
std::string wohin_titel(std::string_view art, const std::optional<lk_ops::packen::ServerOrt>& quelle,
                        const std::optional<lk_ops::packen::ServerOrt>& ziel) {
    // An absent ServerOrt stands for the local side.
    auto seite = [](const std::optional<lk_ops::packen::ServerOrt>& o) {
        return o ? verbindung(o->praefix) : std::string("Rechner");
    };
    return fmt::format("{} {} → {}", art, seite(quelle), seite(ziel));
}
}  // namespace

std::string titel_fuer(std::string_view art, const std::vector<std::string>& quellen) {
    if (quellen.size() == 1) return fmt::format("{} · {}", art, name_oder_pfad(quellen.front()));
    return fmt::format("{} {}", art, quellen.size());
}

// Fields a branch does not set keep their defaults. Jobs that only remove entries therefore leave
// nach empty.
Beschreibung beschreiben(const Auftrag& a) {
    const std::string_view art = a.titel();
    Beschreibung b;
    // The requires clauses keep the two generic lambdas apart; without them both would match the
    // same job kinds equally well and the call would be ambiguous.
    std::visit(
        Faelle{
            [&](const auto& k) requires(std::is_same_v<std::decay_t<decltype(k)>, Auftrag::Kopieren> ||
                                        std::is_same_v<std::decay_t<decltype(k)>, Auftrag::Verschieben>) {
                std::vector<std::string> q;
                for (const auto& p : k.paare) q.push_back(p.quelle);
                b.titel = titel_fuer(art, q);
                b.anzahl = k.paare.size();
                // With no pairs there is no front() to read, so von, nach and zusatz stay empty.
                if (!k.paare.empty()) {
                    b.von = ordner_von(k.paare.front().quelle);
                    b.nach = ordner_von(k.paare.front().ziel);
                    b.zusatz = fmt::format(" → {}", b.nach);
                }
            },
            [&](const auto& k) requires(std::is_same_v<std::decay_t<decltype(k)>, Auftrag::Papierkorb> ||
                                        std::is_same_v<std::decay_t<decltype(k)>, Auftrag::Loeschen> ||
                                        std::is_same_v<std::decay_t<decltype(k)>, Auftrag::NetzPapierkorb>) {
                b.titel = titel_fuer(art, k.pfade);
                b.anzahl = k.pfade.size();
                if (!k.pfade.empty()) {
                    b.von = ordner_von(k.pfade.front());
                    b.zusatz = fmt::format(" in {}", b.von);
                }
            },
            [&](const Auftrag::Packen& k) {
                std::vector<std::string> q;
                for (const auto& ar : k.archive) {
                    q.push_back(ar.ziel);
                    // The title goes by the archives, anzahl by what goes into them: two archives
                    // with 3 and 4 sources give a title ending in 2 and an anzahl of 7.
                    b.anzahl += ar.quellen.size();
                }
                b.titel = titel_fuer(art, q);
                if (!k.archive.empty()) {
                    const auto& ar = k.archive.front();
                    if (!ar.quellen.empty())
                        b.von = ar.quell_ort ? server_ordner(ar.quell_ort->praefix, ar.quellen.front())
                                             : ordner_von(ar.quellen.front());
                    b.nach = utf8_reparieren(ar.ziel_zeige());
                    // The ellipsis tells that there are more target archives than the first one
                    // shown here.
                    b.zusatz = fmt::format(" → {}{}", b.nach, k.archive.size() > 1 ? " …" : "");
                    // Once one end lies on a server, the names of both ends matter more than the
                    // archive name or count, so the title set above is overwritten. The first
                    // archive decides this for the job.
                    if (ar.quell_ort || ar.ziel_ort) b.titel = wohin_titel(art, ar.quell_ort, ar.ziel_ort);
                }
            },
            [&](const Auftrag::Entpacken& k) {
                // Whether there is a selection must be known before the second loop, because it
                // decides if the title names archives or selected entries.
                bool auswahl = false;
                std::vector<std::string> q;
                for (const auto& o : k.archive) {
                    auswahl = auswahl || !o.auswahl.empty();
                    // An archive without a selection counts as one, otherwise its selected entries
                    // count: a selection of 3 adds 3.
                    b.anzahl += o.auswahl.empty() ? 1 : o.auswahl.size();
                }
                for (const auto& o : k.archive) {
                    if (!auswahl)
                        q.push_back(o.archiv);
                    else
                        for (const auto& s : o.auswahl) q.push_back(s);
                }
                b.titel = titel_fuer(art, q);
                if (!k.archive.empty()) {
                    const auto& o = k.archive.front();
                    if (auswahl) {
                        // With a selection the source is the archive itself, followed by the
                        // folder inside it when basis is set; without one, the else branch shows
                        // the folder the archive lies in.
                        b.von = utf8_reparieren(o.archiv_zeige()) + (o.basis.empty() ? "" : " ▸ " + utf8_reparieren(o.basis));
                        b.nach = utf8_reparieren(o.ziel);
                    } else {
                        b.von = o.archiv_ort ? server_ordner(o.archiv_ort->praefix, o.archiv) : ordner_von(o.archiv);
                        b.nach = utf8_reparieren(o.ziel_zeige(o.ziel));
                        if (o.archiv_ort || o.ziel_ort) b.titel = wohin_titel(art, o.archiv_ort, o.ziel_ort);
                    }
                    b.zusatz = fmt::format(" → {}", b.nach);
                }
            },
            [&](const lk_ops::herunterladen::Herunterladen& k) {
                std::vector<std::string> q;
                for (const auto& e : k.eintraege) q.push_back(e.first);
                b.titel = titel_fuer(art, q);
                b.anzahl = k.eintraege.size();
                if (!k.eintraege.empty()) b.von = server_ordner(k.praefix, k.eintraege.front().first);
                // The target does not depend on the entries, so it is filled in even for an empty
                // list.
                b.nach = utf8_reparieren(k.ziel);
                b.zusatz = fmt::format(" → {}", b.nach);
            },
            [&](const lk_ops::server::Hochladen& k) {
                b.titel = titel_fuer(art, k.quellen);
                b.anzahl = k.quellen.size();
                if (!k.quellen.empty()) b.von = ordner_von(k.quellen.front());
                // Here only the target takes the prefix, since the sources of an upload are local
                // paths.
                b.nach = server(k.praefix, k.ziel);
                b.zusatz = fmt::format(" → {}", b.nach);
            },
            [&](const Auftrag::ServerLoeschen& k) {
                std::vector<std::string> q;
                for (const auto& e : k.eintraege) q.push_back(e.first);
                b.titel = titel_fuer(art, q);
                b.anzahl = k.eintraege.size();
                if (!k.eintraege.empty()) {
                    b.von = server_ordner(k.praefix, k.eintraege.front().first);
                    b.zusatz = fmt::format(" in {}", b.von);
                }
            },
            [&](const Auftrag::ServerVerschieben& k) {
                std::vector<std::string> q;
                for (const auto& p : k.paare) q.push_back(p.quelle);
                b.titel = titel_fuer(art, q);
                b.anzahl = k.paare.size();
                if (!k.paare.empty()) {
                    b.von = server_ordner(k.praefix, k.paare.front().quelle);
                    b.nach = server_ordner(k.praefix, k.paare.front().ziel);
                    // The tail shows the full target of the first pair while nach holds only its
                    // folder: for the target "/a/b.txt" nach ends in "a" and zusatz in "a/b.txt",
                    // so a changed name stays visible.
                    b.zusatz = fmt::format(" → {}", server(k.praefix, k.paare.front().ziel));
                }
            },
            [&](const Auftrag::ServerZuServer& k) {
                std::vector<std::string> q;
                for (const auto& e : k.eintraege) q.push_back(e.first);
                b.titel = titel_fuer(art, q);
                b.anzahl = k.eintraege.size();
                if (!k.eintraege.empty()) b.von = server_ordner(k.quell_praefix, k.eintraege.front().first);
                b.nach = server(k.ziel_praefix, k.ziel);
                b.zusatz = fmt::format(" → {}", b.nach);
                // Within one connection both names would be the same, so the counted title stays;
                // between two it becomes, for example, "web → archiv".
                if (!lk_vfs::gleicher_pfad(k.quell_praefix, k.ziel_praefix))
                    b.titel = fmt::format("{} → {}", verbindung(k.quell_praefix), verbindung(k.ziel_praefix));
            },
        },
        a.art);
    return b;
}

}  // namespace auftraege
