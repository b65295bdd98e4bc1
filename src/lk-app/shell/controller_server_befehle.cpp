// The file commands whose sources or targets lie on servers: copy and move between two servers (or within
// one), download, upload, moving and renaming on one server, and trash and delete on a server page. They only
// ask and build the job; connections are never opened here (a dropped one is reported with the hint to
// reconnect), and what happens to each entry is the engine's.
#include <QApplication>

#include <sys/stat.h>

#include <fmt/format.h>

#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/plattform/texte.h"
#include "lk-app/seiten/anzeige.h"
#include "lk-app/seiten/pfadanzeige.h"
#include "lk-app/server/entfernt.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dateibefehle.h"
#include "lk-app/shell/dialoge.h"
#include "lk-ops/archive/archiv.h"
#include "lk-vfs/sftp.h"

using dateibefehle::namen_liste;
using dateibefehle::trimmen;
using dateibefehle::zahl;

namespace {

// The chosen entries of a server page as the page lists them, each with its full server path. Copied, so that
// nothing of the page is held across a dialog.
std::vector<lk_ops::ServerEintrag> gewaehlte(const Panel& p, const entfernt::Ort& ort) {
    std::vector<lk_ops::ServerEintrag> r;
    for (const auto* e : p.auswahl()) r.emplace_back(lk_ops::pfad_verbinden(ort.pfad, e->name), *e);
    return r;
}

// The names stay as the server page holds them, because they are joined into paths again later;
// repairing UTF-8 is left to the places that display them.
std::vector<std::string> namen_von(const std::vector<lk_ops::ServerEintrag>& eintraege) {
    std::vector<std::string> r;
    for (const auto& [pfad, e] : eintraege) r.push_back(e.name);
    return r;
}

// "„name“" for one entry, else "{n} Einträge".
std::string was(const std::vector<std::string>& namen) {
    // front() is reached with exactly one name. An empty list would give "0 Einträge", but the
    // callers beep and return before that.
    return namen.size() == 1 ? fmt::format("„{}“", lk_vfs::utf8_reparieren(namen.front()))
                             : fmt::format("{} Einträge", namen.size());
}

std::string nicht_verbunden(std::string_view name) {
    return texte::linux_form(fmt::format("{}: nicht mehr verbunden; ⌘R verbindet neu", name));
}

// A typed text that names neither an absolute path nor one below the home folder.
bool nur_name(std::string_view text) { return !text.empty() && text.front() != '~' && text.front() != '/'; }

// The confirming button carries the title and has index 0; every other answer counts as cancelled
// and gives nullopt. A confirmed but empty field gives an empty string instead, so callers have to
// handle both cases.
std::optional<std::string> frage(std::string_view titel, std::string nachricht, std::string vorgabe) {
    dialoge::Dialogfrage f;
    f.titel = titel;
    f.nachricht = std::move(nachricht);
    f.vorgabe = std::move(vorgabe);
    f.knoepfe = {std::string(titel), "Abbrechen"};
    const auto a = dialoge::fragen(f);
    if (a.knopf != 0) return std::nullopt;
    return trimmen(a.text.value_or(""));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Between two servers, or within one

void LKController::server_zu_server_fragen(const entfernt::Ort& quelle, const entfernt::Ort& ziel, bool verschieben) {
    // Order of the steps: copy the selection, ask for the target, check it, fetch both sessions,
    // check the folder, and queue the job last. Each failed check returns before anything is
    // queued.
    const auto eintraege = gewaehlte(seite(aktive_seite_), quelle);
    if (eintraege.empty()) {
        QApplication::beep();
        return;
    }
    const auto namen = namen_von(eintraege);
    // The other page's folder is the suggestion; with two pages, 1 - aktive_seite_ is its index.
    const std::string vorschlag = lk_vfs::utf8_reparieren(seite(1 - aktive_seite_).pfad);
    const std::string_view titel = verschieben ? "Verschieben" : "Kopieren";
    const std::string nachricht =
        quelle.name != ziel.name
            ? fmt::format("{} von „{}“ auf „{}“ {} nach:", was(namen), quelle.name, ziel.name,
                          verschieben ? "verschieben" : "kopieren")
            : fmt::format("{} auf „{}“ kopieren nach:", was(namen), quelle.name);
    const auto text = frage(titel, nachricht, vorschlag);
    if (!text) return;
    // A bare name refers to the source server, not to the target, so it leaves this path before
    // the text is parsed as a server path.
    if (nur_name(*text)) return nur_name_auf_server(quelle, namen, *text, verschieben);
    const auto ort = entfernt::zerlegen(*text);
    // The target server was fixed when the command began. With „web“ as target, a typed path on
    // „db“ is refused rather than redirecting the job.
    if (!ort || ort->name != ziel.name)
        return melden(fmt::format("Bitte einen Ordner auf „{}“ angeben ({})", ziel.name, vorschlag));
    // The sessions are fetched after the dialog, since a connection can drop while it is open. The
    // job then takes ownership of these handles.
    auto quell_sitzung = entfernt::offene(quelle.name);
    if (!quell_sitzung) return melden(nicht_verbunden(quelle.name));
    auto ziel_sitzung = entfernt::offene(ziel.name);
    if (!ziel_sitzung) return melden(nicht_verbunden(ziel.name));
    // A failed stat and a target that is no folder end in the same message, so the job starts with
    // a folder that existed a moment ago.
    if (auto st = ziel_sitzung->stat(ort->pfad, true); !st || !st->ist_ordner())
        return melden(fmt::format("{}: Ordner nicht gefunden", entfernt::pfad(ziel.name, ort->pfad)));
    lk_ops::Auftrag::ServerZuServer a;
    // The entries and the target hold paths as the server itself knows them; the two prefixes
    // carry which server each side belongs to.
    a.quell_praefix = entfernt::pfad(quelle.name, "/");
    a.eintraege = eintraege;
    a.ziel_praefix = entfernt::pfad(ziel.name, "/");
    a.ziel = ort->pfad;
    a.ablage = dateibefehle::ablage();
    a.quell_sitzung = std::move(quell_sitzung);
    a.ziel_sitzung = std::move(ziel_sitzung);
    a.verschieben = verschieben;
    einreihen(lk_ops::Auftrag{std::move(a)});
}

// ---------------------------------------------------------------------------------------------------------------
// Server to this computer

void LKController::herunterladen_fragen(const entfernt::Ort& quelle, bool verschieben) {
    const auto eintraege = gewaehlte(seite(aktive_seite_), quelle);
    if (eintraege.empty()) {
        QApplication::beep();
        return;
    }
    const auto namen = namen_von(eintraege);
    const auto text = frage(verschieben ? "Verschieben" : "Herunterladen",
                            fmt::format("{} von „{}“ {} nach:", was(namen), quelle.name,
                                        verschieben ? "auf den Rechner verschieben" : "herunterladen"),
                            lk_vfs::utf8_reparieren(seite(1 - aktive_seite_).pfad));
    if (!text) return;
    // The sources lie on the server, so a bare name means a new name there and not a folder on
    // this computer.
    if (nur_name(*text)) return nur_name_auf_server(quelle, namen, *text, verschieben);
    // The tilde has to be resolved before the check for a leading slash: "~/Downloads" is not a
    // bare name, but it would fail that check as typed.
    const std::string ziel = pfadanzeige::tilde(*text);
    // An archive is read only: a path into one is no folder to download into.
    if (!ziel.starts_with('/') || entfernt::ist_entfernt(ziel) || lk_ops::archiv::zerlegen(ziel))
        return melden("Bitte einen Ordner auf dem Rechner als Ziel angeben");
    // ::stat follows symbolic links, so a link to a folder is accepted as a target. A missing or
    // unreachable path gives a non-zero result and the same message as a plain file.
    if (struct ::stat st {}; ::stat(ziel.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return melden(fmt::format("{}: Ordner nicht gefunden", lk_vfs::utf8_reparieren(ziel)));
    auto sitzung = entfernt::offene(quelle.name);
    if (!sitzung) return melden(nicht_verbunden(quelle.name));
    lk_ops::herunterladen::Herunterladen h;
    h.eintraege = eintraege;
    h.ziel = ziel;
    h.praefix = entfernt::pfad(quelle.name, "/");
    h.sitzung = std::move(sitzung);
    h.verschieben = verschieben;
    einreihen(lk_ops::Auftrag{std::move(h)});
}

// ---------------------------------------------------------------------------------------------------------------
// This computer to a server

void LKController::hochladen_fragen(const entfernt::Ort& ziel, bool verschieben) {
    // The sources are local here, so a single session is needed, that of the target server. It is
    // looked up after the dialog and the path check.
    const auto quellen = aktive_auswahl();
    if (quellen.empty()) {
        QApplication::beep();
        return;
    }
    const std::string was_text = quellen.size() == 1 ? fmt::format("„{}“", pfadanzeige::name_von(quellen.front()))
                                                     : fmt::format("{} Einträge", quellen.size());
    const std::string vorschlag = lk_vfs::utf8_reparieren(seite(1 - aktive_seite_).pfad);
    const std::string_view knopf = verschieben ? "Verschieben" : "Hochladen";
    const auto eingabe = dialoge::eingabe(
        knopf, fmt::format("{} auf „{}“ {} nach:", was_text, ziel.name, verschieben ? "verschieben" : "hochladen"),
        vorschlag, knopf);
    if (!eingabe) return;
    // dialoge::eingabe is used directly instead of frage, so the trimming that frage does has to
    // happen here, before the text is tested as a bare name.
    const std::string text = trimmen(*eingabe);
    // A bare name copies or moves within the source folder on this computer.
    if (nur_name(text)) return auf_dem_mac(quellen, text, verschieben);
    const auto ort = entfernt::zerlegen(text);
    // As with copying between servers, the text may change the folder but not the server.
    if (!ort || ort->name != ziel.name)
        return melden(fmt::format("Bitte einen Ordner auf „{}“ angeben ({})", ziel.name, vorschlag));
    auto sitzung = entfernt::offene(ziel.name);
    if (!sitzung) return melden(nicht_verbunden(ziel.name));
    lk_ops::server::Hochladen h;
    h.quellen = quellen;
    h.ziel = ort->pfad;
    h.praefix = entfernt::pfad(ziel.name, "/");
    h.ablage = dateibefehle::ablage();
    h.sitzung = std::move(sitzung);
    h.verschieben = verschieben;
    einreihen(lk_ops::Auftrag{std::move(h)});
}

// ---------------------------------------------------------------------------------------------------------------
// Moving and renaming on one server

void LKController::nur_name_auf_server(const entfernt::Ort& ort, const std::vector<std::string>& namen,
                                       std::string_view text, bool verschieben) {
    // No old name is passed, so this counts as a move and not as a rename: if the bare name
    // belongs to an existing folder, the entries go into it; otherwise a single entry takes it as
    // its new name.
    if (verschieben) return server_verschieben_nach(ort, namen, text, std::nullopt);
    melden(fmt::format("Kopieren unter neuem Namen geht auf „{}“ noch nicht; als Ziel einen Ordner angeben oder F6 "
                       "zum Umbenennen",
                       ort.name));
}

// The result says whether the command was dealt with here. It is false for archive pages and pages
// that are not on a server, so the caller can go on; an empty selection or a cancelled dialog
// still gives true. With alter_name it renames, without it it moves.
bool LKController::auf_server_verschieben(std::optional<std::string> alter_name) {
    const Panel& p = seite(aktive_seite_);
    if (p.archiv) return false;
    const auto ort = entfernt::zerlegen(p.pfad);
    if (!ort) return false;
    std::vector<std::string> namen;
    // Names are copied because the entries belong to the page, which may be reloaded while the
    // dialog is open.
    for (const auto* e : p.auswahl()) namen.push_back(e->name);
    // This check must stay ahead of resize(1) below, which would turn an empty list into one
    // holding an empty name.
    if (namen.empty()) {
        QApplication::beep();
        return true;
    }
    std::optional<std::string> text;
    if (alter_name) {
        // Only the first chosen entry is renamed.
        namen.resize(1);
        text = frage("Umbenennen", fmt::format("Neuer Name für „{}“:", lk_vfs::utf8_reparieren(*alter_name)),
                     lk_vfs::utf8_reparieren(*alter_name));
    } else {
        const Panel& andere = seite(1 - aktive_seite_);
        const auto dort = andere.archiv ? std::nullopt : entfernt::zerlegen(andere.pfad);
        // The other page's folder is suggested if it lies on the same server. If that page shows a
        // local folder, an archive or another server, the suggestion is this page's own folder.
        const std::string vorschlag = dort && dort->name == ort->name ? lk_vfs::utf8_reparieren(andere.pfad)
                                                                      : entfernt::pfad(ort->name, ort->pfad);
        text = frage("Verschieben", fmt::format("{} auf „{}“ verschieben nach:", was(namen), ort->name), vorschlag);
    }
    if (text) server_verschieben_nach(*ort, namen, *text, alter_name);
    return true;
}

// Common end of renaming and moving on one server. The text becomes a target path, then it is
// decided whether that is a folder to move into or a new name, and the resulting source and target
// pairs are queued as one job.
void LKController::server_verschieben_nach(const entfernt::Ort& ort, const std::vector<std::string>& namen,
                                           std::string_view eingabe, const std::optional<std::string>& alter_name) {
    const std::string text = trimmen(eingabe);
    // Nothing entered, or a rename to the same name, ends silently without a job.
    if (text.empty() || (alter_name && text == *alter_name)) return;
    std::string ziel;
    if (text.starts_with('/')) {
        const auto dort = entfernt::zerlegen(text);
        // Text with a leading slash must be a full path naming this server, because the job works
        // with a single session and cannot reach another one.
        if (!dort || dort->name != ort.name)
            return melden(fmt::format("Verschieben geht nur auf „{}“ (Pfade wie {})", ort.name,
                                      entfernt::pfad(ort.name, "/")));
        ziel = dort->pfad;
    } else {
        // Other text is relative to the folder of the entries: in /srv, "neu.txt" becomes
        // /srv/neu.txt.
        ziel = lk_ops::pfad_verbinden(ort.pfad, text);
    }
    auto sitzung = entfernt::offene(ort.name);
    if (!sitzung) return melden(nicht_verbunden(ort.name));
    std::vector<lk_ops::Paar> paare;
    // A rename is not treated as a move into a folder, even if one of that name exists. Otherwise
    // a trailing slash settles it without asking the server, and stat decides the rest; a failed
    // stat counts as no folder. Moving a.txt to "alt" gives alt/a.txt if alt is a folder, else
    // a.txt is renamed to alt.
    const bool in_ordner = !alter_name && (text.ends_with('/') || [&] {
                               auto st = sitzung->stat(ziel, true);
                               return st && st->ist_ordner();
                           }());
    if (in_ordner) {
        for (const auto& n : namen)
            paare.push_back({lk_ops::pfad_verbinden(ort.pfad, n), lk_ops::pfad_verbinden(ziel, n)});
    } else {
        // Several entries cannot share one target name, so three entries with a target that is no
        // folder are refused as a whole.
        if (namen.size() != 1) return melden(fmt::format("{} ist kein Ordner auf „{}“", text, ort.name));
        paare.push_back({lk_ops::pfad_verbinden(ort.pfad, namen.front()), ziel});
    }
    lk_ops::Auftrag::ServerVerschieben v;
    v.paare = std::move(paare);
    v.praefix = entfernt::pfad(ort.name, "/");
    v.ablage = dateibefehle::ablage();
    v.sitzung = std::move(sitzung);
    einreihen(lk_ops::Auftrag{std::move(v)});
}

// ---------------------------------------------------------------------------------------------------------------
// Trash and delete on a server

void LKController::server_wegwerfen(const entfernt::Ort& ort, bool endgueltig) {
    // Counts the selection for the question, picks between trash and final deletion, asks, and
    // queues the job only after a yes.
    const auto eintraege = gewaehlte(seite(aktive_seite_), ort);
    if (eintraege.empty()) {
        QApplication::beep();
        return;
    }
    const std::uint64_t n = eintraege.size();
    // bytes leaves folders out, since the size of their contents is not known here. The total is
    // therefore shown only when no folder is among the entries.
    std::uint64_t ordner = 0, bytes = 0;
    std::vector<std::string> pfade;
    for (const auto& [pfad, e] : eintraege) {
        pfade.push_back(pfad);
        // A link to a folder is removed as a link: it counts as a file.
        if (e.ist_ordner() && !e.ist_link)
            ++ordner;
        else
            bytes += e.groesse;
    }
    const std::string anzahl = zahl(n, "Eintrag", "Einträge");
    // Three wordings: files only with their size, folders only, or mixed. Three entries with one
    // folder give n - ordner = 2 files and 1 folder.
    const std::string beschreibung =
        ordner == 0   ? fmt::format("{} ({})", anzahl, anzeige::bytes_kurz(bytes))
        : ordner == n ? fmt::format("{} ({} Ordner mit Inhalt)", anzahl, n)
                      : fmt::format("{} ({}, {} Ordner mit Inhalt)", anzahl, zahl(n - ordner, "Datei", "Dateien"), ordner);
    const std::string text = fmt::format("{} auf „{}“:\n{}\n\n", beschreibung, ort.name, namen_liste(pfade));

    const auto e = einstellungen::laden_oder_vorgabe();
    // Without a setting the limit is 1024 MB, which is 1073741824 bytes. An explicit 0 is kept and
    // turns the trash route off.
    const std::uint64_t mb = e.netz_papierkorb.grenze_mb.value_or(1024);
    // The division tests for overflow before multiplying: above 17592186044415 MB the product
    // would no longer fit in 64 bits, so the limit becomes UINT64_MAX instead of wrapping to a
    // small number.
    const std::uint64_t grenze = mb > UINT64_MAX / 1048576 ? UINT64_MAX : mb * 1048576;
    // This one value selects both the question asked and the kind of job, so what is confirmed
    // matches what is queued.
    const bool ueber_korb = !endgueltig && grenze > 0;
    if (ueber_korb) {
        if (!dialoge::bestaetigen("Vom Server löschen?",
                                  text + fmt::format("Der Server hat keinen Papierkorb. Larkspan lädt die Einträge zuerst in "
                                                     "den Papierkorb dieses Rechners und löscht sie danach auf dem "
                                                     "Server. Sind sie zusammen größer als {}, wird nichts gelöscht.",
                                                     anzeige::bytes_kurz(grenze)),
                                  "In den Papierkorb", false))
            return;
    } else {
        // Anyone who asked for the trash but has it switched off is told why the deletion is
        // final; for an explicitly final deletion the sentence is left out.
        const std::string_view abgeschaltet =
            endgueltig ? ""
                       : "Das Kopieren in den Papierkorb dieses Rechners ist abgeschaltet (netz_papierkorb: grenze_mb "
                         "0).\n\n";
        if (!dialoge::bestaetigen("Endgültig vom Server löschen?",
                                  fmt::format("{}{}Das lässt sich nicht rückgängig machen.", abgeschaltet, text), "Löschen",
                                  true))
            return;
    }
    auto sitzung = entfernt::offene(ort.name);
    if (!sitzung) return melden(nicht_verbunden(ort.name));
    lk_ops::Auftrag::ServerLoeschen l;
    l.eintraege = eintraege;
    l.praefix = entfernt::pfad(ort.name, "/");
    // The ablage is the one field that differs between the two routes. The limit is filled in for
    // both, so it does not show which one was chosen.
    if (ueber_korb) l.ablage = dateibefehle::ablage();
    l.grenze = grenze;
    l.sitzung = std::move(sitzung);
    einreihen(lk_ops::Auftrag{std::move(l)});
}
