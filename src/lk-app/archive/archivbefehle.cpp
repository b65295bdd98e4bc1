// The archive commands: sources and targets gathered, the dialog asked, the choices remembered in the settings,
// one job queued. Unpacking reads what each archive holds first, on a thread of its own with the reading card.
#include "lk-app/archive/archivbefehle.h"

#include <QApplication>
#include <QTimer>

#include <sys/stat.h>

#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "lk-app/archive/archivseite.h"
#include "lk-app/archive/archivsicht.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/plattform/hauptfaden.h"
#include "lk-app/seiten/anzeige.h"
#include "lk-app/seiten/pfadanzeige.h"
#include "lk-app/server/entfernt.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dateibefehle.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/umbenennen/namensmuster.h"
#include "lk-ops/archive/archiv.h"
#include "lk-vfs/sftp.h"

namespace archivbefehle {

namespace {

using lk_ops::packen::Format;
using lk_ops::packen::Staerke;
using Stelle = std::optional<dateibefehle::ServerStelle>;

// stat follows links, so a link to a folder counts as one; a failed stat gives false.
bool lokaler_ordner(const std::string& p) {
    struct ::stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Regular files only, reached through links too; pipes, devices and dangling links give false.
bool lokale_datei(const std::string& p) {
    struct ::stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A folder, links followed; on a server a failed stat counts as none.
bool ist_ordner(const Stelle& ort, const std::string& pfad) {
    // An empty place means this computer; otherwise the path must already be the one on the
    // server, as ort_pfad gives it.
    if (!ort) return lokaler_ordner(pfad);
    auto st = ort->ort.sitzung->stat(pfad, true);
    return st && st->ist_ordner();
}

std::optional<std::string> verbindungsname(const std::string& seitenpfad) {
    if (auto o = entfernt::zerlegen(seitenpfad)) return o->name;
    return std::nullopt;
}

// The typed target: trimmed, "~" expanded, a relative one joined to `basis`. Nothing when empty.
std::optional<std::string> ziel_aus(std::string_view text, const std::string& basis) {
    const std::string t = pfadanzeige::tilde(dateibefehle::trimmen(text));
    if (t.empty()) return std::nullopt;
    // The tilde is expanded before this test, so "~/a" counts as absolute. A plain "a" with the
    // basis /x becomes /x/a.
    return t.starts_with('/') ? t : lk_ops::pfad_verbinden(basis, t);
}

// A server target is named by its panel path; the place on the server is the parsed path.
std::string ort_pfad(const Stelle& ort, const std::string& pfad) { return ort ? ort->pfad.pfad : pfad; }

// A choice that cannot be saved is only logged; the command that called goes on with it.
void merken(std::string_view abschnitt, std::string_view schluessel, std::string_view wert) {
    if (auto r = einstellungen::einstellung_setzen(abschnitt, schluessel, wert); !r)
        protokoll::schreiben(fmt::format("{}: {} nicht gemerkt: {}", abschnitt, schluessel, r.error()));
}

}  // namespace

std::string stamm_von(const std::string& name, bool ordner) {
    if (ordner) return name;
    // "a.tar.gz" gives "a" here, where stem() alone would leave "a.tar"; ".zip" is the whole name
    // and stays. The match is case-sensitive, so "A.ZIP" falls through to stem() and still gives
    // "A".
    for (const char* e : {"zip", "tar.gz", "tar.xz", "7z"}) {
        const std::string mit = std::string(".") + e;
        if (name.ends_with(mit)) return name.size() == mit.size() ? name : name.substr(0, name.size() - mit.size());
    }
    const std::string s = std::filesystem::path(name).stem().string();
    return s.empty() ? name : lk_vfs::utf8_reparieren(s);
}

// ---------------------------------------------------------------------------------------------------------------
// Packing

void cmd_packen(LKController& c) {
    const std::vector<std::string> gewaehlt = c.aktive_auswahl();
    if (gewaehlt.empty()) return QApplication::beep();
    const Panel& aktiv = c.seite(c.aktive_seite());
    // The folders as the listing knows them. Server sources are looked up here by name, which
    // saves a stat over the connection for each.
    std::set<std::string> ordner_namen;
    for (const auto* e : aktiv.auswahl())
        if (e->ist_ordner()) ordner_namen.insert(e->name);
    const std::string quellordner = aktiv.pfad;
    // The pages are numbered 0 and 1, so ^ 1 gives the other one.
    const std::string vorschlagsordner = c.seite(c.aktive_seite() ^ 1).pfad;

    // Two levels: an error ends the command with its message, while a value may still be empty and
    // then means this computer. Below, *quell_ort is the question "on a server?" and **quell_ort
    // the place itself.
    auto quell_ort = dateibefehle::server_ort_fuer(quellordner);
    if (!quell_ort) return c.melden(quell_ort.error());
    struct Quelle {
        std::string pfad;  // on this computer or on the server
        std::string name;  // shown
        bool ordner = false;
    };
    std::vector<Quelle> quellen;
    for (const auto& p : gewaehlt) {
        Quelle q{p, pfadanzeige::name_von(p)};
        if (*quell_ort) {
            auto o = entfernt::zerlegen(p);
            // A path that does not split into connection and server path is left out; if none
            // remain, the command ends with a beep.
            if (!o) continue;
            q.pfad = o->pfad;
            // The lookup takes the last part of the panel path p, since the set holds the names as
            // listed.
            q.ordner = ordner_namen.contains(::seite::letzter_teil(p));
        } else {
            q.ordner = lokaler_ordner(p);
        }
        quellen.push_back(std::move(q));
    }
    if (quellen.empty()) return QApplication::beep();

    // Stays empty when the settings cannot be loaded; each use below then takes its default.
    einstellungen::Packen satz;
    if (auto e = einstellungen::laden()) satz = e->packen;
    // A saved format or strength that is not recognised counts as not saved, so Zip and Normal
    // step in.
    const auto gemerkt_format = satz.format ? lk_ops::packen::aus_endung(*satz.format) : std::nullopt;
    const auto gemerkt_staerke = satz.staerke ? lk_ops::packen::aus_id(*satz.staerke) : std::nullopt;
    const Format format = gemerkt_format.value_or(Format::Zip);
    const Staerke staerke = gemerkt_staerke.value_or(Staerke::Normal);
    // Taken once, so that all names made in this command carry the same time, even when the dialog
    // stays open for long or several archives are named.
    const auto zeit = namensmuster::Zeit::jetzt();
    // Builds prefix, stem, suffix and ending into a file name. If the pattern is faulty it falls
    // back to stem and ending, "fotos.zip" for the stem "fotos". Only the first call, for the
    // proposal, reports the fault; the later ones would repeat the same message for each source.
    auto name_fuer = [&](const std::string& stamm, Format f, bool fehler_melden) {
        auto n = namensmuster::archivname(satz.praefix.value_or(""), stamm, satz.suffix.value_or(""),
                                          lk_ops::packen::id(f), zeit);
        if (n) return *n;
        if (fehler_melden) c.melden(fmt::format("Einstellungen: packen: {}", n.error()));
        return fmt::format("{}.{}", stamm, lk_ops::packen::id(f));
    };

    std::string stamm;
    if (quellen.size() == 1) {
        stamm = stamm_von(quellen.front().name, quellen.front().ordner);
    } else {
        // Several sources are named after the folder they lie in; where that has no last name,
        // "Archiv" is used.
        const auto n = lk_ops::letzter_name(*quell_ort ? (*quell_ort)->pfad.pfad : quellordner);
        stamm = n ? lk_vfs::utf8_reparieren(*n) : std::string("Archiv");
    }
    const std::string vorschlag = name_fuer(stamm, format, true);

    std::string beschreibung;
    if (quellen.size() == 1) {
        beschreibung = fmt::format("„{}“ ({})", quellen.front().name, quellen.front().ordner ? "Ordner" : "Datei");
    } else {
        std::size_t ordner = 0;
        // Adds 0 or 1 for each source. Five sources with two folders read "5 Einträge (3 Dateien,
        // 2 Ordner)".
        for (const auto& q : quellen) ordner += q.ordner;
        const std::size_t dateien = quellen.size() - ordner;
        beschreibung = fmt::format("{} Einträge ({} {}, {} Ordner)", quellen.size(), dateien,
                                   dateien == 1 ? "Datei" : "Dateien", ordner);
    }

    dialoge::Packfrage frage;
    frage.nachricht = fmt::format("{} aus {}", beschreibung, pfadanzeige::tilde(quellordner));
    frage.hinweis = dateibefehle::server_hinweis(true, verbindungsname(quellordner), verbindungsname(vorschlagsordner));
    frage.ziel = lk_ops::pfad_verbinden(lk_vfs::utf8_reparieren(vorschlagsordner), vorschlag);
    frage.format = format;
    frage.staerke = staerke;
    frage.metadaten = satz.metadaten.value_or(true);
    // One archive per source differs from a single archive only from two sources on.
    frage.einzeln_erlaubt = quellen.size() >= 2;
    // The trash is offered only for sources on this computer.
    frage.papierkorb_erlaubt = !*quell_ort;
    // Up to here nothing has been saved or queued, so a cancelled dialog leaves no trace.
    auto wahl = dialoge::packen(frage);
    if (!wahl) return;

    // Compared with the value the dialog was given, default included: confirming an unsaved Zip
    // writes nothing.
    if (wahl->format != format) merken("packen", "format", lk_ops::packen::id(wahl->format));
    if (wahl->staerke != staerke) merken("packen", "staerke", lk_ops::packen::id(wahl->staerke));
    // Compared with the saved optional, not with the default: if nothing was saved, the two differ
    // and even a confirmed default is written. With 7z the saved choice is left alone.
    if (wahl->format != Format::SiebenZ && satz.metadaten != wahl->metadaten)
        merken("packen", "metadaten", wahl->metadaten ? "true" : "false");

    // A relative target counts from the sources' folder, not from the other page that supplied the
    // proposal.
    const auto ziel = ziel_aus(wahl->ziel, quellordner);
    if (!ziel) return c.melden("Kein Ziel angegeben");
    // The typed target may lie somewhere other than the proposal, so its place is worked out anew.
    auto ziel_ort = dateibefehle::server_ort_fuer(*ziel);
    if (!ziel_ort) return c.melden(ziel_ort.error());
    const std::string ziel_pfad = ort_pfad(*ziel_ort, *ziel);
    // Decides how the typed path is read: an existing folder receives the archive, anything else
    // is taken as the archive's own path.
    const bool ziel_ordner = ist_ordner(*ziel_ort, ziel_pfad);
    const std::string endung(lk_ops::packen::id(wahl->format));

    // One job entry from its sources and its archive file. The places stay unset for this
    // computer; format, strength and metadata are the same for each archive of the command.
    auto archiv_fuer = [&](std::vector<std::string> q, std::string datei) {
        lk_ops::packen::Archiv a;
        a.quellen = std::move(q);
        a.ziel = std::move(datei);
        if (*quell_ort) a.quell_ort = (*quell_ort)->ort;
        if (*ziel_ort) a.ziel_ort = (*ziel_ort)->ort;
        a.metadaten = wahl->metadaten;
        a.format = wahl->format;
        a.staerke = wahl->staerke;
        return a;
    };
    std::vector<lk_ops::packen::Archiv> archive;
    // Separate archives need a folder. An existing one is used as it is; from a file path such as
    // /b/x.zip only the parent /b is taken and the typed name is dropped.
    if (wahl->einzeln) {
        // A proposal folder on a server means nothing on the target's side: fall back to it only as typed.
        const std::string ordner =
            ziel_ordner ? ziel_pfad : lk_ops::elternordner(ziel_pfad).value_or(ort_pfad(*ziel_ort, vorschlagsordner));
        // Each archive is named after its own source, not after the common stem shown in the
        // dialog.
        for (const auto& q : quellen)
            archive.push_back(archiv_fuer({q.pfad}, lk_ops::pfad_verbinden(ordner, name_fuer(stamm_von(q.name, q.ordner),
                                                                                          wahl->format, false))));
    } else {
        // With the stem "fotos" and Zip, an existing folder /b gives /b/fotos.zip, with prefix and
        // suffix if set; a path that is no folder stays as typed.
        std::string datei = ziel_ordner ? lk_ops::pfad_verbinden(ziel_pfad, name_fuer(stamm, wahl->format, false)) : ziel_pfad;
        // Compared in lower case: /b/X.ZIP stays as it is, /b/x becomes /b/x.zip.
        if (!lk_vfs::klein(datei).ends_with("." + endung)) datei += "." + endung;
        std::vector<std::string> pfade;
        for (const auto& q : quellen) pfade.push_back(q.pfad);
        archive.push_back(archiv_fuer(std::move(pfade), std::move(datei)));
    }
    // A missing folder is reported before anything is queued. Separate archives are all joined to
    // one folder, so the first one's parent stands for the rest.
    if (auto e = lk_ops::elternordner(archive.front().ziel); e && !ist_ordner(*ziel_ort, *e))
        return c.melden(fmt::format("Den Ordner {} gibt es nicht", *ziel_ort ? (*ziel_ort)->ort.zeige(*e) : *e));
    c.einreihen(lk_ops::Auftrag{lk_ops::Auftrag::Packen{std::move(archive), wahl->papierkorb}});
}

// ---------------------------------------------------------------------------------------------------------------
// Unpacking

void cmd_entpacken(LKController& c) {
    const int s = c.aktive_seite();
    const std::vector<std::string> gewaehlt = c.aktive_auswahl();
    const Panel& aktiv = c.seite(s);
    EntpackenVorbereitung v;
    // Only entries listed as plain files are recorded. The map serves twice: as the sizes for the
    // progress and, on a server, as the test whether a chosen name is a file.
    for (const auto* e : aktiv.auswahl())
        if (e->art == lk_vfs::EintragArt::Datei) v.groessen[e->name] = e->groesse;
    v.ordner = aktiv.pfad;
    v.ziel = c.seite(s ^ 1).pfad;
    auto ort = dateibefehle::server_ort_fuer(v.ordner);
    if (!ort) return c.melden(ort.error());
    if (*ort) v.server = (*ort)->ort;
    for (const auto& p : gewaehlt) {
        if (*ort) {
            auto o = entfernt::zerlegen(p);
            // The listing stands in for a stat on the server: a name missing from groessen is no
            // plain file. The list then holds server paths, no longer panel paths.
            if (o && v.groessen.contains(::seite::letzter_teil(p)) && lk_ops::entpacken::art_von(o->pfad))
                v.archive.push_back(o->pfad);
        } else if (lokale_datei(p) && lk_ops::entpacken::art_von(p)) {
            v.archive.push_back(p);
        }
    }
    // A count is enough, as each chosen path adds at most one archive.
    v.uebergangen = v.archive.size() < gewaehlt.size();
    if (v.archive.empty()) return c.melden("Kein Archiv ausgewählt (ZIP, TAR, TAR.GZ, TAR.XZ, 7Z)");

    // Runs parallel to v.archive. An unknown size counts as 0 here and in the total, so the
    // worker's running sum ends exactly at gesamt.
    std::vector<std::uint64_t> groessen;
    std::uint64_t gesamt = 0;
    for (const auto& a : v.archive) {
        std::uint64_t g = 0;
        if (v.server) {
            auto it = v.groessen.find(::seite::letzter_teil(a));
            g = it == v.groessen.end() ? 0 : it->second;
        } else if (struct ::stat st {}; ::stat(a.c_str(), &st) == 0) {
            g = static_cast<std::uint64_t>(st.st_size);
        }
        groessen.push_back(g);
        gesamt += g;
    }
    const std::string titel =
        v.archive.size() == 1 ? pfadanzeige::name_von(v.archive.front()) : fmt::format("{} Archive", v.archive.size());
    // The number marks this read; entpacken_gelesen uses it to tell its own result from one that a
    // newer read has replaced.
    const std::uint64_t nummer = c.lesen_beginnen(s, titel, "", "Archiv · wird gelesen …");
    // Used on the main thread only. The thread below gets its own copies of the pointers to the
    // cancel flag and the counters, never this reference.
    auto& l = *c.lesen[static_cast<std::size_t>(s & 1)];
    l.gesamt = gesamt;
    // The archive now being read, counted from 1; the thread writes it and the card's purpose line
    // is given the same counter.
    auto laufend = std::make_shared<std::atomic<std::uint64_t>>(1);
    archivseite::zweck_setzen(nummer, "für Entpacken", laufend, v.archive.size());
    c.status(0, fmt::format("„{}“ wird für Entpacken gelesen … (Esc bricht ab)", titel));
    // The thread owns v and the sizes and does not capture the controller, which is reached again
    // only through the posted completion. The lambda is mutable so that v can be moved on into
    // that.
    archivsicht::faden("entpacken-lesen", [v = std::move(v), groessen, abbruch = l.abbruch, laufend, stand = l.fortschritt, nummer,
                              s]() mutable {
        EntpackenErgebnisse ergebnisse;
        std::uint64_t bisher = 0;
        // The flag is asked between archives and also handed to each reader. After a cancel,
        // ergebnisse can be shorter than v.archive.
        for (std::size_t i = 0; i < v.archive.size() && !abbruch->load(); ++i) {
            laufend->store(i + 1);
            if (v.server) {
                ergebnisse.push_back(lk_ops::entpacken::inhalt_server_mit(v.server->sitzung, v.archive[i], *abbruch, *stand));
            } else if (auto r = lk_ops::entpacken::inhalt_mit(v.archive[i], *abbruch, *stand)) {
                ergebnisse.emplace_back(std::optional(std::move(*r)));
            } else {
                // An unreadable archive leaves its error text in its place and the loop goes on,
                // so results and archives keep the same index.
                ergebnisse.emplace_back(std::unexpected(std::move(r.error())));
            }
            // Sets the byte counter to the full sizes of the archives done so far, whatever the
            // reader left in it. With sizes 100 and 50 it stands at 100, then at 150; a failed
            // archive counts too.
            bisher += groessen[i];
            (*stand)[lk_ops::LESE_BYTES].store(bisher);
        }
        const bool abgebrochen = abbruch->load();
        // Back to the main thread, where the slot and the dialog may be touched.
        hauptfaden::posten([v = std::move(v), ergebnisse = std::move(ergebnisse), nummer, s, abgebrochen]() mutable {
            mit_controller([&](Controller& k) { entpacken_gelesen(k, nummer, s, std::move(v), std::move(ergebnisse), abgebrochen); });
        });
    });
}

void entpacken_gelesen(LKController& c, std::uint64_t nummer, int s, EntpackenVorbereitung v, EntpackenErgebnisse r,
                       bool abgebrochen) {
    auto& slot = c.lesen[static_cast<std::size_t>(s & 1)];
    // The slot is empty or belongs to a newer read: this result is dropped without a message and
    // the newer card is left alone.
    if (!slot || slot->nummer != nummer) return;
    // Esc may come after the reader finished but before its result arrived here: it still counts.
    abgebrochen = abgebrochen || slot->abbruch->load();
    // Start time and cancel flag are taken from the slot before archiv_lesen_beenden ends the
    // read; after that call the slot is not used again.
    const double sekunden = std::chrono::duration<double>(std::chrono::steady_clock::now() - slot->start).count();
    c.archiv_lesen_beenden(s, false);
    c.status(0, "");
    if (abgebrochen) return c.status(1, "Lesen abgebrochen; nichts entpackt.");
    if (sekunden >= 0.3)
        protokoll::schreiben(fmt::format("Für Entpacken gelesen: {} Archiv(e) in {:.1f} s", v.archive.size(), sekunden));
    // The modal dialog runs from a timer of its own, never inside the posted completion.
    auto teilen = std::make_shared<std::pair<EntpackenVorbereitung, EntpackenErgebnisse>>(std::move(v), std::move(r));
    // The lambda is not mutable, yet it can move both halves out because the shared pointer's
    // target is not const. It fires once, so the emptied halves are not read again.
    QTimer::singleShot(0, qApp, [teilen] {
        mit_controller([&](Controller& k) { entpacken_dialog(k, std::move(teilen->first), std::move(teilen->second)); });
    });
}

void entpacken_dialog(LKController& c, EntpackenVorbereitung v, EntpackenErgebnisse r) {
    std::string nachricht;
    const std::string ordner = pfadanzeige::tilde(lk_vfs::utf8_reparieren(v.ordner));
    // A single archive is described in detail, and an error or encryption ends the command here.
    // With several, neither stops the dialog; each archive is still queued.
    if (v.archive.size() == 1) {
        const std::string n = pfadanzeige::name_von(v.archive.front());
        const auto art = lk_ops::entpacken::art_von(v.archive.front());
        const std::string_view k = art ? lk_ops::entpacken::art_name(*art) : "";
        // Must come before the summary is taken: reading the value of a result that holds an error
        // is undefined.
        if (!r.empty() && !r.front()) return c.melden(fmt::format("„{}“ lässt sich nicht lesen: {}", n, r.front().error()));
        std::optional<lk_ops::entpacken::Inhalt> inhalt;
        if (!r.empty()) inhalt = *r.front();
        if (inhalt && inhalt->verschluesselt)
            return c.melden(fmt::format("„{}“ ist verschlüsselt (Passwort nötig); das kann Larkspan noch nicht", n));
        // Without a summary only the kind and the listed size can be shown, and 0 when the name
        // was not recorded as a file.
        if (!inhalt) {
            auto it = v.groessen.find(::seite::letzter_teil(v.archive.front()));
            nachricht = fmt::format("„{}“ ({}, {}) aus {}", n, k, anzeige::bytes_kurz(it == v.groessen.end() ? 0 : it->second),
                                    ordner);
        } else {
            nachricht = fmt::format("„{}“ ({}, {} {} in {} Ordnern, {}) aus {}", n, k, inhalt->dateien,
                                    inhalt->dateien == 1 ? "Datei" : "Dateien", inhalt->ordner,
                                    anzeige::bytes_kurz(inhalt->bytes), ordner);
        }
    } else {
        nachricht = fmt::format("{} Archive aus {}{}", v.archive.size(), ordner, v.uebergangen ? " (anderes wird übergangen)" : "");
    }
    einstellungen::Entpacken satz;
    if (auto e = einstellungen::laden()) satz = e->entpacken;
    dialoge::Entpackfrage frage;
    frage.nachricht = nachricht;
    frage.hinweis = dateibefehle::server_hinweis(false, verbindungsname(v.ordner), verbindungsname(v.ziel));
    frage.ziel = lk_vfs::utf8_reparieren(v.ziel);
    frage.ordnerstruktur = satz.ordnerstruktur.value_or(true);
    frage.unterordner = satz.unterordner.value_or(true);
    // The name shown beside the subfolder choice; with several archives it differs for each, so a
    // placeholder stands there.
    frage.ordnername = v.archive.size() == 1 ? lk_ops::entpacken::stamm(v.archive.front()) : "<Name des Archivs>";
    auto wahl = dialoge::entpacken(frage);
    if (!wahl) return;
    // As with the metadata in packing, the saved optional is compared: an unset value is written
    // even when the default is confirmed.
    if (satz.ordnerstruktur != wahl->ordnerstruktur)
        merken("entpacken", "ordnerstruktur", wahl->ordnerstruktur ? "true" : "false");
    if (satz.unterordner != wahl->unterordner) merken("entpacken", "unterordner", wahl->unterordner ? "true" : "false");

    // A relative target counts from the folder the archives lie in.
    const auto ziel = ziel_aus(wahl->ziel, v.ordner);
    if (!ziel) return c.melden("Kein Ziel angegeben");
    auto zo = dateibefehle::server_ort_fuer(*ziel);
    if (!zo) return c.melden(zo.error());
    const std::string t = ort_pfad(*zo, *ziel);
    std::vector<lk_ops::entpacken::Entpackauftrag> auftraege;
    for (std::size_t i = 0; i < v.archive.size(); ++i) {
        const std::string stamm = lk_ops::entpacken::stamm(v.archive[i]);
        lk_ops::entpacken::Entpackauftrag a;
        a.archiv = v.archive[i];
        a.ziel = t;
        // fotos.zip unpacked to /b goes into /b/fotos. If all it holds is a top folder "fotos",
        // the target stays /b and the result is the same /b/fotos, not /b/fotos/fotos. Flattened,
        // that folder is not kept, so the subfolder is needed after all.
        if (wahl->unterordner) {
            // An archive whose one top folder already carries the archive's name gets no second one around it.
            const bool bringt_ordner =
                wahl->ordnerstruktur && i < r.size() && r[i] && *r[i] && (*r[i])->einziger_ordner == stamm;
            // An archive without a usable summary also lands here and gets its subfolder, since
            // nothing shows that it brings its own.
            if (!bringt_ordner) a.ziel = lk_ops::pfad_verbinden(t, stamm);
        }
        a.archiv_ort = v.server;
        if (*zo) a.ziel_ort = (*zo)->ort;
        a.flach = !wahl->ordnerstruktur;
        auftraege.push_back(std::move(a));
    }
    c.einreihen(lk_ops::Auftrag{lk_ops::Auftrag::Entpacken{std::move(auftraege)}});
}

// ---------------------------------------------------------------------------------------------------------------
// Copying out of an archive page

void aus_archiv_kopieren(LKController& c) {
    const Panel& aktiv = c.seite(c.aktive_seite());
    const auto ort = archivsicht::zerlegen(aktiv.pfad);
    std::vector<std::string> namen;
    for (const auto* e : aktiv.auswahl()) namen.push_back(e->name);
    // Checked before *ort is taken apart below; a page that shows no archive, or an empty
    // selection, only beeps.
    if (!ort || namen.empty()) return QApplication::beep();
    const auto& [archiv, innen] = *ort;
    const std::string was =
        namen.size() == 1 ? fmt::format("„{}“", lk_vfs::utf8_reparieren(namen.front())) : fmt::format("{} Einträge", namen.size());
    dialoge::Dialogfrage f;
    f.titel = "Kopieren";
    f.nachricht = fmt::format("{} aus „{}“ kopieren nach:", was, pfadanzeige::name_von(archiv));
    f.vorgabe = lk_vfs::utf8_reparieren(c.seite(c.aktive_seite() ^ 1).pfad);
    f.knoepfe = {"Kopieren", "Abbrechen"};
    const auto antwort = dialoge::fragen(f);
    // Button 0 is "Kopieren", by its place in f.knoepfe; any other answer ends the command.
    if (antwort.knopf != 0) return;

    const std::string ziel = pfadanzeige::tilde(dateibefehle::trimmen(antwort.text.value_or("")));
    // Unlike ziel_aus, a relative target is refused: the page's own folder lies inside the archive
    // and cannot serve as a base. Empty text ends here too.
    if (!ziel.starts_with('/')) return c.melden("Bitte einen vollständigen Zielpfad angeben");
    if (archivsicht::zerlegen(ziel)) return c.melden("Das Ziel liegt in einem Archiv (nur lesen)");
    auto archiv_ort = dateibefehle::server_ort_fuer(archiv);
    if (!archiv_ort) return c.melden(archiv_ort.error());
    auto ziel_ort = dateibefehle::server_ort_fuer(ziel);
    if (!ziel_ort) return c.melden(ziel_ort.error());

    lk_ops::entpacken::Entpackauftrag a;
    a.archiv = ort_pfad(*archiv_ort, archiv);
    a.ziel = ort_pfad(*ziel_ort, ziel);
    // Paths inside the archive have no leading slash: "c.txt" in the folder "a/b" becomes
    // "a/b/c.txt", at the top it stays "c.txt".
    for (const auto& n : namen) a.auswahl.push_back(innen.empty() ? n : innen + "/" + n);
    // The folder the page shows, empty at the top of the archive; each selected path begins with
    // it.
    a.basis = innen;
    if (*archiv_ort) a.archiv_ort = (*archiv_ort)->ort;
    if (*ziel_ort) a.ziel_ort = (*ziel_ort)->ort;
    c.einreihen(lk_ops::Auftrag{lk_ops::Auftrag::Entpacken{{std::move(a)}}});
}

}  // namespace archivbefehle
