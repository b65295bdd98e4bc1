// The file commands that become jobs (copy, move, trash, delete), the two that act at once (new folder,
// new file), opening an entry with its program, and dropping files onto a page.
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "lk-app/archive/archivbefehle.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/plattform/hauptfaden.h"
#include "lk-app/seiten/anzeige.h"
#include "lk-app/seiten/pfadanzeige.h"
#include "lk-app/server/entfernt.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dateibefehle.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/shell/extern_start.h"
#include "lk-app/shell/hauptfenster.h"
#include "lk-app/plattform/texte.h"
#include "lk-ops/dateisystem/sys.h"
#include "lk-vfs/sftp.h"

using dateibefehle::namen_liste;
using dateibefehle::trimmen;
using dateibefehle::zahl;

namespace {
// The folder path of a page target after "~" and relative to the page.
std::string ziel_auf_seite(const std::string& seitenpfad, const std::string& name) {
    const std::string t = pfadanzeige::tilde(name);
    return lk_ops::pfad_verbinden(seitenpfad, t);
}

// The first component of `ziel` below `ordner`, when it lies there.
std::optional<std::string> erster_teil_unter(const std::string& ordner, const std::string& ziel) {
    // Compared by components, not by characters, so "/home/ab" does not count as lying below
    // "/home/a". For the folder "/home/a" and the target "/home/a/x/y" the result is "x".
    const auto a = lk_vfs::pfad_teile(ordner);
    const auto b = lk_vfs::pfad_teile(ziel);
    // A target that is the folder itself or lies higher has no part below it. The test also keeps
    // the index a.size() valid in the loop and in the return.
    if (b.size() <= a.size()) return std::nullopt;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return std::nullopt;
    return std::string(b[a.size()]);
}
}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Copy and move

void LKController::cmd_kopieren(bool verschieben) {
    const Panel& aktiv = seite(aktive_seite_);
    const Panel& andere = seite(1 - aktive_seite_);
    // The inside of an archive wins over every other place: its entries are unpacked to the target. A move
    // never starts there (the dispatcher refuses it: archives are read-only).
    if (aktiv.archiv) return archivbefehle::aus_archiv_kopieren(*this);
    // An archive page counts as this computer; a server page is where its path says.
    const auto hier = entfernt::zerlegen(aktiv.pfad);
    const auto dort = andere.archiv ? std::nullopt : entfernt::zerlegen(andere.pfad);
    if (hier && dort) {
        // Only a move within the same server name goes to auf_server_verschieben(). A copy goes
        // the other way even when both pages show the same server, as does a move between two
        // servers.
        if (!verschieben || hier->name != dort->name) return server_zu_server_fragen(*hier, *dort, verschieben);
        (void)auf_server_verschieben(std::nullopt);
        return;
    }
    // At most one side is a server from here on: the active page means a download, the other page
    // an upload. When neither is, both places are local and the question below follows.
    if (hier) return herunterladen_fragen(*hier, verschieben);
    if (dort) return hochladen_fragen(*dort, verschieben);
    const auto quellen = aktive_auswahl();
    if (quellen.empty()) {
        QApplication::beep();
        return;
    }
    const std::string was = quellen.size() == 1 ? fmt::format("„{}“", pfadanzeige::name_von(quellen.front()))
                                                : fmt::format("{} Einträge", quellen.size());
    dialoge::Dialogfrage f;
    f.titel = verschieben ? "Verschieben" : "Kopieren";
    f.nachricht = fmt::format("{} {} nach:", was, verschieben ? "verschieben" : "kopieren");
    f.vorgabe = lk_vfs::utf8_reparieren(andere.pfad);
    f.knoepfe = {f.titel, "Abbrechen"};
    const auto a = dialoge::fragen(f);
    // The answer is the index into f.knoepfe, so 0 is the action and 1 is "Abbrechen". Changing
    // the order of the buttons would change what this test accepts.
    if (a.knopf != 0) return;
    auf_dem_mac(quellen, a.text.value_or(""), verschieben);
}

// Takes the target as typed: it is trimmed first and then "~" is expanded, as a leading blank
// would hide the tilde. The pairs of source and target are worked out for the whole selection
// before a job exists, so an error there is reported and nothing is queued.
void LKController::auf_dem_mac(const std::vector<std::string>& quellen, std::string_view text, bool verschieben) {
    const std::string ziel = pfadanzeige::tilde(trimmen(text));
    auto paare = lk_ops::ziele(quellen, ziel);
    if (!paare) return melden(paare.error());
    if (verschieben)
        einreihen(lk_ops::Auftrag{lk_ops::Auftrag::Verschieben{std::move(*paare)}});
    else
        einreihen(lk_ops::Auftrag{lk_ops::Auftrag::Kopieren{std::move(*paare)}});
}

// ---------------------------------------------------------------------------------------------------------------
// Trash and delete

void LKController::cmd_wegwerfen(bool endgueltig) {
    // A server page leaves here, before the code below measures sizes and asks about network
    // drives with local paths.
    if (auto ort = entfernt::zerlegen(seite(aktive_seite_).pfad)) return server_wegwerfen(*ort, endgueltig);
    const auto pfade = aktive_auswahl();
    if (pfade.empty()) {
        QApplication::beep();
        return;
    }
    std::uint64_t dateien = 0, bytes = 0;
    for (const auto& p : pfade) {
        // The sums over the whole selection serve twice: as text in the question and, for network
        // drives, as the size checked against the limit and the free space.
        auto [d, b] = lk_ops::umfang(p);
        dateien += d;
        bytes += b;
    }
    const std::string beschreibung = fmt::format("{} mit {} ({})", zahl(pfade.size(), "Eintrag", "Einträge"),
                                                 zahl(dateien, "Datei", "Dateien"), anzeige::bytes_kurz(bytes));
    const std::string liste = namen_liste(pfade);
    // The explicit command for permanent deletion goes straight to its own question and does not
    // look at the trash settings read below.
    if (endgueltig) return endgueltig_fragen(pfade, beschreibung, liste, std::nullopt);

    const auto e = einstellungen::laden_oder_vorgabe();
    const bool fragen = e.rueckfragen.papierkorb.value_or(true);
    const std::uint64_t mb = e.netz_papierkorb.grenze_mb.value_or(1024);
    // The limit is set in units of 1048576 bytes, so the default 1024 becomes 1073741824. A value
    // too large for the multiplication is capped at UINT64_MAX instead of wrapping round to a
    // small limit.
    const std::uint64_t grenze = mb > UINT64_MAX / 1048576 ? UINT64_MAX : mb * 1048576;
    bool netz = false;
    // One entry on a network drive is enough to send the whole selection the network way, since a
    // single job is queued for all of it.
    for (const auto& p : pfade)
        if (netzlaufwerk_(p)) {
            netz = true;
            break;
        }
    std::string nachricht = fmt::format("{}:\n{}\n\n", beschreibung, liste);
    if (netz) {
        // Zero switches the copying off and has to be tested on its own: a selection of empty
        // files has 0 bytes and would pass the comparison with a limit of 0 further down.
        if (grenze == 0)
            return endgueltig_fragen(pfade, beschreibung, liste,
                                     "Netzlaufwerke haben keinen Papierkorb, und das Kopieren in den Papierkorb dieses "
                                     "Rechners ist abgeschaltet (netz_papierkorb: grenze_mb 0).");
        // Stays empty when HOME is not set or the query fails. The free space then does not count,
        // and the limit alone decides.
        std::optional<std::uint64_t> frei;
        if (const char* h = std::getenv("HOME"); h && *h) {
            struct ::statvfs sv {};
            if (::statvfs(h, &sv) == 0) {
                const unsigned __int128 f = static_cast<unsigned __int128>(sv.f_bsize) * sv.f_bavail;
                frei = f > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(f);
            }
        }
        // 536870912 bytes, 512 MiB, have to remain free beyond the selection itself. 600 MiB
        // therefore need 1112 MiB of room. The sum is capped at UINT64_MAX so that a huge
        // selection cannot wrap round and seem to fit.
        const std::uint64_t mit_rand = bytes > UINT64_MAX - 536870912ull ? UINT64_MAX : bytes + 536870912ull;
        // The limit is inclusive: a selection of exactly that size still goes to the trash. If the
        // size or the room does not fit, the user is asked about permanent deletion, with the
        // numbers given as the reason.
        if (bytes <= grenze && (!frei || mit_rand <= *frei)) {
            nachricht += "Die Freigabe hat keinen Papierkorb. Larkspan kopiert die Einträge in den Papierkorb dieses "
                         "Rechners und löscht sie danach auf der Freigabe. Zurücklegen im Dateimanager geht dafür nicht.";
        } else {
            return endgueltig_fragen(
                pfade, beschreibung, liste,
                fmt::format("Netzlaufwerke haben keinen Papierkorb. Die Grenze für den Papierkorb dieses Rechners ist {}{}.",
                            anzeige::bytes_kurz(grenze),
                            frei ? fmt::format(", frei sind hier {}", anzeige::bytes_kurz(*frei)) : std::string()));
        }
    } else {
        nachricht += "Im Dateimanager lassen sie sich zurücklegen.";
    }
    // With the question switched off the job is queued at once. That setting cannot silence a
    // permanent deletion, because those branches have already returned through
    // endgueltig_fragen().
    if (fragen) {
        dialoge::Dialogfrage f;
        f.titel = "In den Papierkorb legen?";
        f.nachricht = nachricht;
        f.knoepfe = {"In den Papierkorb", "Abbrechen"};
        f.haken = std::pair{std::string("Nicht mehr fragen"), U'n'};
        const auto a = dialoge::fragen(f);
        if (a.knopf != 0) return;
        // The tick counts only together with the confirming button, as a cancel has returned
        // above. If saving the setting fails, this is reported and the entries still go to the
        // trash.
        if (a.haken) {
            if (auto r = einstellung_setzen_("rueckfragen", "papierkorb", "false"))
                protokoll::schreiben("Rückfrage vor dem Papierkorb abgeschaltet");
            else
                melden(fmt::format("Einstellung nicht gesichert: {}", r.error()));
        }
    }
    // The network job also carries the folder from dateibefehle::ablage(), which the plain trash
    // job does not need.
    if (netz)
        einreihen(lk_ops::Auftrag{lk_ops::Auftrag::NetzPapierkorb{pfade, dateibefehle::ablage()}});
    else
        einreihen(lk_ops::Auftrag{lk_ops::Auftrag::Papierkorb{pfade}});
}

// Meeting point of the explicit delete command and the network cases that cannot use the trash.
// The reason, when there is one, changes the title and is put before the warning. The job is
// queued only after a yes.
void LKController::endgueltig_fragen(const std::vector<std::string>& pfade, const std::string& beschreibung,
                                     const std::string& liste, const std::optional<std::string>& grund) {
    std::string nachricht = fmt::format("{}:\n{}\n\n", beschreibung, liste);
    if (grund) nachricht += *grund + "\n\n";
    nachricht += "Endgültig löschen lässt sich nicht rückgängig machen.";
    if (!dialoge::bestaetigen(grund ? "Zu groß für den Papierkorb" : "Endgültig löschen?", nachricht,
                              "Endgültig löschen", true))
        return;
    einreihen(lk_ops::Auftrag{lk_ops::Auftrag::Loeschen{pfade}});
}

// ---------------------------------------------------------------------------------------------------------------
// New folder, new file

namespace {
// Returns nothing both for a cancel and for a name that is blank after trimming, so the callers
// give up without a message in either case.
std::optional<std::string> name_fragen(std::string_view titel, std::string_view nachricht) {
    dialoge::Dialogfrage f;
    f.vorgabe = std::string();
    f.titel = titel;
    f.nachricht = nachricht;
    f.knoepfe = {"Anlegen", "Abbrechen"};
    const auto a = dialoge::fragen(f);
    if (a.knopf != 0) return std::nullopt;
    std::string name = trimmen(a.text.value_or(""));
    if (name.empty()) return std::nullopt;
    return name;
}
}  // namespace

void LKController::cmd_neuer_ordner() {
    const std::string ordner = seite(aktive_seite_).pfad;
    // The page number is fixed before the question opens, so the later steps concern the page the
    // command started from, whichever page is active by then.
    const int s = aktive_seite_;
    auto name = name_fragen("Neuer Ordner", "Name des neuen Ordners:");
    if (!name) return;
    if (auto ort = entfernt::zerlegen(ordner)) {
        auto sitzung = entfernt::offene(ort->name);
        if (!sitzung) return melden(texte::linux_form(fmt::format("{}: nicht mehr verbunden; ⌘R verbindet neu", ort->name)));
        const std::string ziel = lk_ops::pfad_verbinden(ort->pfad, *name);
        if (sitzung->stat(ziel, false))
            return melden(fmt::format("{} gibt es schon", entfernt::pfad(ort->name, ziel)));
        // Folders are made one level at a time from here down. The name "a/b" on the page "/srv"
        // gives "/srv/a" and then "/srv/a/b"; a name with a leading slash starts at the root
        // instead.
        std::string weg = name->starts_with('/') ? std::string("/") : ort->pfad;
        for (auto teil : lk_vfs::pfad_teile(*name)) {
            weg = lk_ops::pfad_verbinden(weg, teil);
            // A level that is already a folder is passed over. Whatever else the query yields,
            // including a failure, leads to the attempt to create it, and that call supplies the
            // error text. Levels made before a failure stay.
            if (auto st = sitzung->stat(weg, true); st && st->ist_ordner()) continue;
            if (auto r = sitzung->ordner_anlegen(weg); !r) return melden(fmt::format("Ordner anlegen: {}", r.error().meldung));
        }
        protokoll::schreiben(fmt::format("Ordner auf „{}“ angelegt: {}", ort->name, ziel));
        alle_neu_laden();
        const auto teile = lk_vfs::pfad_teile(*name);
        // For the name "a/b" this passes on "a", the part that the page's own list can show. The
        // path is read again from the page rather than taken from the copy made at the start.
        if (!teile.empty()) laden_oder_melden(s, seite(s).pfad, std::string(teile.front()));
        return;
    }
    const std::string ziel = ziel_auf_seite(ordner, *name);
    // lstat does not follow links, so a symbolic link with this name counts as existing even when
    // its target is gone.
    if (struct ::stat st {}; ::lstat(ziel.c_str(), &st) == 0)
        return melden(fmt::format("{} gibt es schon", lk_vfs::utf8_reparieren(ziel)));
    if (auto r = lk_ops_ordner_anlegen(ziel); !r)
        return melden(fmt::format("{}: {}", lk_vfs::utf8_reparieren(ziel), r.error()));
    alle_neu_laden();
    // A target outside the page's folder, for instance after typing "~/x" elsewhere, yields no
    // first part. The pages are then reloaded and no entry is picked out.
    if (auto erster = erster_teil_unter(ordner, ziel)) laden_oder_melden(s, ordner, *erster);
}

void LKController::cmd_neue_datei() {
    const std::string ordner = seite(aktive_seite_).pfad;
    const int s = aktive_seite_;
    auto name = name_fragen("Neue Datei", "Name der neuen Datei:");
    if (!name) return;
    const std::string ziel = ziel_auf_seite(ordner, *name);
    // Missing folders on the way are made first, so "a/b.txt" works without an existing "a". They
    // stay in place if creating the file then fails.
    if (auto eltern = lk_ops::elternordner(ziel))
        if (auto r = lk_ops_ordner_anlegen(*eltern); !r)
            return melden(fmt::format("{}: {}", lk_vfs::utf8_reparieren(*eltern), r.error()));
    // O_EXCL makes the existence check and the creation one step: an existing file is never opened
    // or emptied, and the error is reported as "exists". The mode 0666 is still reduced by the
    // process's umask, and O_CLOEXEC keeps the descriptor out of started programs.
    const int fd = ::open(ziel.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return melden(fmt::format("{}: {}", lk_vfs::utf8_reparieren(ziel), lk_vfs::IoFehler::aus_errno(errno).text));
    ::close(fd);
    alle_neu_laden();
    if (auto erster = erster_teil_unter(ordner, ziel)) laden_oder_melden(s, ordner, *erster);
    // The edit command takes no path, so it is run only when the file lies directly in the folder
    // the page shows. For "a/b.txt" the page lists "a" and not the file, and no editor is opened.
    if (auto eltern = lk_ops::elternordner(ziel); eltern && lk_vfs::gleicher_pfad(*eltern, seite(s).pfad))
        befehl_ausfuehren(Befehl::bearbeiten);
}

// Creates the folder with all missing parents. The calls climb until they meet an existing folder,
// then mkdir runs from the top down as they return: with "/a" present, "/a/b/c" makes "/a/b" first
// and "/a/b/c" second. The first error ends it and is handed to the caller.
std::expected<void, std::string> LKController::lk_ops_ordner_anlegen(const std::string& ordner) {
    struct ::stat st {};
    // stat follows links, so a link to a folder is accepted as a folder and nothing is created.
    if (::stat(ordner.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    // The comparison with the folder itself stops the recursion should a path be reported as its
    // own parent.
    if (auto e = lk_ops::elternordner(ordner); e && *e != ordner)
        if (auto r = lk_ops_ordner_anlegen(*e); !r) return r;
    // EEXIST is let through, because another process may create the folder between the stat above
    // and this call.
    if (::mkdir(ordner.c_str(), 0777) != 0 && errno != EEXIST)
        return std::unexpected(lk_vfs::IoFehler::aus_errno(errno).text);
    return {};
}

// ---------------------------------------------------------------------------------------------------------------
// Opening with the system's program

void oeffnen_mit_programm(const std::string& pfad) {
    // xdg-open by absolute path; a thread waits for it and reports a refusal.
    extern_start::starten("/usr/bin/xdg-open", {pfad}, "", [pfad](std::string) {
        // The message has to be shown from the main thread, hence the posting. The path is
        // captured by value, since the reference given to this function may be gone by the time
        // the callback runs.
        hauptfaden::posten([pfad] {
            mit_controller([&](Controller& c) {
                c.melden(fmt::format("{}: lässt sich nicht öffnen", lk_vfs::utf8_reparieren(pfad)));
            });
        });
    });
}

// ---------------------------------------------------------------------------------------------------------------
// Drag and drop

std::optional<std::pair<std::string, bool>> LKController::ablegen_ziel(int s, std::optional<std::size_t> zeile) const {
    // Only a row holding a folder becomes the target itself, marked by true. The row leading up, a
    // file or the empty area fall back to the page's own folder with false. The result is set on
    // both ways out, and the callers rely on that when they dereference it unchecked.
    const Panel& p = seite(s);
    if (zeile && !(p.hoch_zeile() && *zeile == 0))
        if (const lk_vfs::Eintrag* e = p.eintrag(*zeile); e && e->ist_ordner())
            return std::pair{lk_ops::pfad_verbinden(p.pfad, e->name), true};
    return std::pair{p.pfad, false};
}

bool LKController::ablegen_art(const std::vector<std::string>& pfade, const std::string& ziel,
                               Qt::KeyboardModifiers tasten) const {
    // True means move. Alt is tested first, so with both keys held the drop copies.
    if (tasten & Qt::AltModifier) return false;
    if (tasten & Qt::ControlModifier) return true;
    if (pfade.empty()) return false;
    // Without a key the drive decides: the same device number for source and target means move,
    // otherwise copy. The folder of the first path stands for the whole selection. If either stat
    // fails the answer is copy, which leaves the sources in place.
    const std::string ordner = lk_ops::elternordner(pfade.front()).value_or(pfade.front());
    struct ::stat a {}, b {};
    return ::stat(ordner.c_str(), &a) == 0 && ::stat(ziel.c_str(), &b) == 0 && a.st_dev == b.st_dev;
}

// Gives the hint to show during a drag, or nothing when the drop is to be refused. It changes
// nothing itself; ablegen() works out target and kind again with the same helpers.
std::optional<std::string> LKController::ablegen_pruefen(int s, const std::vector<std::string>& pfade,
                                                         std::optional<std::size_t> zeile,
                                                         Qt::KeyboardModifiers tasten) const {
    const Panel& p = seite(s);
    if (p.archiv || p.art == OrtArt::Server || p.art == OrtArt::Archiv || pfade.empty()) return std::nullopt;
    const auto [ziel, auf_zeile] = *ablegen_ziel(s, zeile);
    (void)auf_zeile;
    // Stays true only if all dragged entries already lie directly in the target folder, where a
    // drop would do nothing. A single entry from elsewhere makes the drop worthwhile.
    bool alle_schon_da = true;
    for (const auto& q : pfade) {
        auto e = lk_ops::elternordner(q);
        if (!e || !lk_vfs::gleicher_pfad(*e, ziel)) alle_schon_da = false;
        // One dragged folder that contains the target, or is it, refuses the drop for the whole
        // selection, since a folder cannot go into itself.
        if (lk_ops::liegt_in(q, ziel)) return std::nullopt;
    }
    if (alle_schon_da) return std::nullopt;
    // The root has no last name, so its path is shown instead.
    const std::string name = lk_ops::letzter_name(ziel) ? lk_vfs::utf8_reparieren(*lk_ops::letzter_name(ziel))
                                                        : lk_vfs::utf8_reparieren(ziel);
    if (ablegen_art(pfade, ziel, tasten)) return texte::linux_form(fmt::format("Verschieben nach „{}“ · ⌥ kopiert", name));
    const std::string ordner = lk_ops::elternordner(pfade.front()).value_or(pfade.front());
    struct ::stat a {}, b {};
    // The devices are compared again because ablegen_art() also says copy when Alt is held. The
    // note about another drive should then appear only if the drives really differ.
    const bool selbes = ::stat(ordner.c_str(), &a) == 0 && ::stat(ziel.c_str(), &b) == 0 && a.st_dev == b.st_dev;
    return texte::linux_form(fmt::format("Kopieren nach „{}“{} · ⌘ verschiebt", name, selbes ? "" : " (anderes Laufwerk)"));
}

// True means that a job was queued, not that it has finished. False covers pages that take no
// drops, an empty list and targets that could not be worked out; only the last of these is
// reported.
bool LKController::ablegen(int s, const std::vector<std::string>& pfade, std::optional<std::size_t> zeile,
                           Qt::KeyboardModifiers tasten) {
    const Panel& p = seite(s);
    if (p.archiv || p.art == OrtArt::Server || p.art == OrtArt::Archiv) return false;
    if (pfade.empty()) return false;
    const std::string ziel = ablegen_ziel(s, zeile)->first;
    const bool verschieben = ablegen_art(pfade, ziel, tasten);
    auto paare = lk_ops::ziele(pfade, ziel);
    if (!paare) {
        melden(paare.error());
        return false;
    }
    if (verschieben)
        einreihen(lk_ops::Auftrag{lk_ops::Auftrag::Verschieben{std::move(*paare)}});
    else
        einreihen(lk_ops::Auftrag{lk_ops::Auftrag::Kopieren{std::move(*paare)}});
    return true;
}

// An empty result means there is nothing to drag: archive and server pages, the row leading up, or
// a row without an entry.
std::vector<std::string> LKController::ziehen_pfade(int s, std::size_t zeile) const {
    const Panel& p = seite(s);
    if (p.archiv || p.art == OrtArt::Server || p.art == OrtArt::Archiv) return {};
    if (p.hoch_zeile() && zeile == 0) return {};
    const lk_vfs::Eintrag* e = p.eintrag(zeile);
    if (!e) return {};
    // A marked row among several marked ones takes all of them along, in list order.
    if (p.markiert.count(e->name) && p.markiert.size() >= 2) {
        std::vector<std::string> alle;
        for (const auto* m : p.auswahl()) alle.push_back(lk_ops::pfad_verbinden(p.pfad, m->name));
        return alle;
    }
    // Reached for an unmarked row, which is dragged alone even if others are marked, and for a row
    // that is the only marked one.
    return {lk_ops::pfad_verbinden(p.pfad, e->name)};
}

// Without a text the label is hidden but kept for the next drag. It is created on first use as a
// child of the window's content, so Qt deletes it along with its parent.
void LKController::ziehen_hinweis(const std::optional<std::string>& text, QPoint ort) {
    if (!ui_ || !ui_->inhalt) return;
    if (!text) {
        if (hinweis_) hinweis_->hide();
        return;
    }
    if (!hinweis_) {
        hinweis_ = new QLabel(ui_->inhalt);
        QFont f = hinweis_->font();
        f.setPointSizeF(f.pointSizeF() * 0.9);
        hinweis_->setFont(f);
        hinweis_->setAutoFillBackground(true);
        hinweis_->setBackgroundRole(QPalette::Window);
    }
    hinweis_->setText(QString::fromStdString("  " + *text + "  "));
    const QSize g = hinweis_->sizeHint();
    const int W = ui_->inhalt->width();
    // The label sits 18 pixels right of the pointer but ends 6 pixels before the right edge. With
    // a width of 800 and a label of 200, a pointer at 700 gives min(718, 594) = 594. In a window
    // too narrow for the text, the left margin of 6 wins.
    const int x = std::max(std::min(ort.x() + 18, W - g.width() - 6), 6);
    // Placed above the pointer and stopped 4 pixels from the top: a pointer at 30 with a label 20
    // high would give -8 and so becomes 4.
    const int y = std::max(ort.y() - g.height() - 18, 4);
    hinweis_->setGeometry(x, y, g.width(), g.height() + 2);
    hinweis_->show();
    hinweis_->raise();
}
