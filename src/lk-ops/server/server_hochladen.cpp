// Upload, delete and move on a server. An uploaded file is written under a hidden temporary name, checked for
// its size, given the local permission bits and times, and only then takes its name; after a lost connection it
// goes on 1 MiB before the end of what the server holds when the local file is unchanged. A move deletes a
// local source only when all of it arrived. Small files are uploaded a few at a time ahead of the worker (up to
// their hidden names), so that their round trips overlap; questions and renames stay in order on the worker.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include <fmt/format.h>

#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/auftraege/lauf_intern.h"
#include "lk-ops/server/server.h"
#include "lk-ops/server/server_intern.h"
#include "lk-ops/dateisystem/sys.h"
#include "lk-ops/dateisystem/sys_intern.h"
#include "lk-ops/auftraege/vorlauf.h"
#include "lk-vfs/sftp.h"
#include "lk-vfs/sftp_datei.h"

namespace lk_ops {

using lk_vfs::IoArt;
using lk_vfs::IoFehler;
using lk_vfs::utf8_reparieren;
using lk_vfs::sftp::Attribute;
using server::intern::io;

namespace {

// Follows symbolic links, so a link counts as what it points to, and a dangling link comes back as
// an error made from errno.
std::expected<struct ::stat, IoFehler> stat_gefolgt(const std::string& p) {
    struct ::stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::unexpected(IoFehler::aus_errno(errno));
    return st;
}

// Decides whether a partial copy on the server can still be continued: size and modification time,
// down to the nanosecond, must both match what was recorded when the item was collected.
bool gleich_geblieben(const struct ::stat& a, const struct ::stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A small file up to its hidden name, on a helper thread; none when anything failed (the worker then does it,
// with its questions and reconnects), and the hidden file on `verwaist` when the lost connection kept it from
// being removed. A target that exists is left to the worker's question.
std::optional<server::Vorab> vorab_hochladen(lk_vfs::sftp::Sitzung& s, const server::Posten& p,
                                             const std::atomic<bool>* abbruch, std::mutex& m,
                                             std::vector<std::string>& verwaist) {
    // There are three results: an error leaves the whole file to the worker, attributes mean the
    // target exists, and an empty value means the name is free and the upload may start.
    auto da = server::server_stat(s, p.ziel);
    if (!da) return std::nullopt;
    if (*da) return server::Vorab{};
    server::Vorab v{lk_vfs::sftp::zwischenname(p.ziel), std::nullopt};
    // The size from collecting time is the measure for both checks below, so a file that shrank in
    // between is not accepted.
    const auto groesse = static_cast<std::uint64_t>(p.st.st_size);
    const int fd = ::open(p.lokal.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // The source does not own the descriptor, which is why it is closed by hand right after the
    // upload and before the result is judged.
    server::intern::PufferQuelle quelle(fd, groesse);
    auto n = s.hochladen(quelle, v.temp, 0600, abbruch, {});
    ::close(fd);
    bool gut = n && *n == groesse;
    if (gut) {
        // The server's own answer is the second check. It may leave the size out, and then the
        // count of bytes sent has to be enough.
        auto ts = s.stat(v.temp, false);
        gut = ts && (!ts->groesse || *ts->groesse == groesse);
    }
    if (!gut) {
        // A failed delete is noted only when the session is dead, since that is when a hidden file
        // may really have stayed behind. The list is shared by the helper threads, hence the lock;
        // hochladen works it off after the loop.
        if (!s.datei_loeschen(v.temp) && !s.lebt()) {
            std::lock_guard l(m);
            verwaist.push_back(v.temp);
        }
        return std::nullopt;
    }
    // Missing permission bits or times do not fail the upload. The message travels along in the
    // Vorab, and datei_hochladen shows it as a note.
    if (auto a = s.attribute_setzen(v.temp, p.st.st_mode & 0777, server::zeiten(p.st)); !a)
        v.rechte_fehler = a.error().meldung;
    return v;
}
}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Upload

bool Lauf::hochladen(const server::Hochladen& h) {
    // One per source. The posten stand with folders before their content, and sauber turns false
    // when collecting raised the problem counter, which later keeps the source from being deleted
    // in a move.
    struct Je {
        std::string quelle;
        std::vector<server::Posten> posten;
        bool sauber = true;
    };
    std::vector<Je> alle;
    for (const auto& q : h.quellen) {
        const auto name = letzter_name(q);
        if (!name) continue;
        Je j{q, {}, true};
        // The return value of hoch_sammeln tells only of a cancel, because collecting goes on past
        // entries it cannot take. Such gaps show only in the counter: 3 before and 5 after means
        // the list is incomplete.
        const std::uint64_t vorher = probleme;
        if (hoch_sammeln(q, pfad_verbinden(h.ziel, *name), 0, j.posten)) return true;
        j.sauber = probleme == vorher;
        alle.push_back(std::move(j));
    }
    // All sources are collected before the first byte is sent, so the totals are complete from the
    // start. Folders are left out of the count.
    for (const auto& j : alle)
        for (const auto& p : j.posten)
            if (!S_ISDIR(p.st.st_mode)) {
                ++fortschritt.dateien_gesamt;
                fortschritt.bytes_gesamt += static_cast<std::uint64_t>(p.st.st_size);
            }
    for (const auto& j : alle) {
        // Target paths of folders that are not in place on the server; everything below them is
        // passed over.
        std::vector<std::string> ueberspringen;
        std::vector<const server::Posten*> ordner;
        bool voll = true;
        // A cancel only leaves the loop. Clearing up hidden files and setting the folder times
        // still happen before the method returns true.
        bool ende = false;
        // The mutex and the list stand outside the block so that they outlive the Vorlauf object,
        // whose callbacks hold references to them. After the block the list is read without the
        // lock, which relies on the helpers having ended by then.
        std::mutex m;
        std::vector<std::string> verwaist;
        {
            // Files are uploaded ahead only into folders the worker has made already.
            std::vector<vorlauf::Posten> klein;
            // One element per item and in the same order, because the index i below stands for the
            // same item in both lists. Leaving out an entry here would hand the worker another
            // file's hidden name.
            for (const auto& p : j.posten)
                klein.push_back({S_ISREG(p.st.st_mode) && static_cast<std::uint64_t>(p.st.st_size) <= vorlauf::KLEIN,
                                 static_cast<std::uint64_t>(p.st.st_size), S_ISDIR(p.st.st_mode)});
            auto& s = *h.sitzung;
            // The first callback does the upload for an index. The second clears away the hidden
            // file of a result handed to it; an empty temp means nothing was sent for it.
            vorlauf::Vorlauf<server::Vorab> vorab(
                std::move(klein),
                [&](std::size_t i) { return vorab_hochladen(s, j.posten[i], abbruch.flagge(), m, verwaist); },
                [&](server::Vorab& v) {
                    if (!v.temp.empty()) teildatei_wegraeumen(s, v.temp, server::anzeige(h.praefix, v.temp));
                });
            // Runs in the order of hoch_sammeln, so a folder is made on the server before anything
            // is put into it.
            for (std::size_t i = 0; i < j.posten.size(); ++i) {
                const auto& p = j.posten[i];
                if (abgebrochen()) {
                    ende = true;
                    break;
                }
                // voll need not change here: the folder above was itself counted as skipped and
                // has already set it to false.
                if (server::intern::unter_einem(ueberspringen, p.ziel)) continue;
                Ausgang a = Ausgang::Erledigt;
                if (S_ISDIR(p.st.st_mode)) {
                    auto t = server_ordner_bereitstellen(h, p.lokal, p.ziel);
                    if (!t && t.error() == Ausgang::Abgebrochen) {
                        a = Ausgang::Abgebrochen;
                    } else if (t && *t == p.ziel) {
                        ordner.push_back(&p);
                    } else {
                        // The targets of the content were composed under this path during
                        // collecting. Without a folder at exactly this path they lead nowhere, so
                        // the whole branch is passed over.
                        ueberspringen.push_back(p.ziel);
                        ++probleme;
                        a = Ausgang::Uebersprungen;
                    }
                    (void)vorab.nehmen(i);
                } else {
                    a = datei_hochladen(h, p, vorab.nehmen(i));
                }
                if (a == Ausgang::Abgebrochen) {
                    ende = true;
                    break;
                }
                // One skipped or failed item is enough to keep the whole source in a move.
                if (a != Ausgang::Erledigt) voll = false;
            }
        }
        // These were left by helpers that lost the connection before they could delete them. They
        // are cleared here on the worker, also after a cancel.
        for (const auto& temp : verwaist) teildatei_wegraeumen(*h.sitzung, temp, server::anzeige(h.praefix, temp));
        // Folder times after their content, deepest first.
        for (auto i = ordner.rbegin(); i != ordner.rend(); ++i)
            (void)h.sitzung->attribute_setzen((*i)->ziel, (*i)->st.st_mode & 0777, server::zeiten((*i)->st));
        if (ende) return true;
        // voll covers the transfer and sauber the collecting. An unreadable file never got into
        // the list, so voll alone would not notice it and the move would delete a file that was
        // never sent.
        if (!h.verschieben || !voll || !j.sauber) continue;
        fortschritt.aktuell = utf8_reparieren(j.quelle);
        melden();
        auto r = versuchen<void>("", j.quelle, true, [&]() -> std::expected<void, IoFehler> {
            // Asks without following links, unlike collecting: when the source is itself a link to
            // a folder, the link is removed and the folder it points to stays. The question is put
            // inside the retried step, so a retry sees the current state.
            auto st = sys::intern::lstat_von(j.quelle);
            if (!st) return std::unexpected(st.error());
            auto weg = S_ISDIR(st->st_mode) ? sys::ordner_entfernen(j.quelle) : sys::intern::datei_weg(j.quelle);
            if (!weg) return std::unexpected(sys::umhuellen("Quelle auf dem Rechner löschen", weg.error()));
            return {};
        });
        // A failure other than a cancel leaves the source where it is, and the next one is taken
        // up.
        if (!r && r.error() == Ausgang::Abgebrochen) return true;
    }
    return false;
}

// Appends the entry and all below it to the list, depth first. True means cancelled and ends the
// whole recursion; an entry that cannot be taken gives false, so its siblings still get their
// turn.
bool Lauf::hoch_sammeln(const std::string& lokal, const std::string& ziel, unsigned tiefe,
                        std::vector<server::Posten>& liste) {
    if (abgebrochen()) return true;
    auto st = versuchen<struct ::stat>("Lesen", lokal, true, [&] { return stat_gefolgt(lokal); });
    if (!st) return st.error() == Ausgang::Abgebrochen;
    if (S_ISREG(st->st_mode)) {
        liste.push_back({lokal, ziel, *st});
        return false;
    }
    if (!S_ISDIR(st->st_mode))
        return unmoeglich(lokal, "Kein normaler Eintrag (Gerät, Socket oder Pipe), nicht hochgeladen") ==
               Ausgang::Abgebrochen;
    // Links are followed, so a link to a parent folder would be entered again and again. The
    // source has depth 0: a folder at depth 31 is still listed along with its files, and a folder
    // at depth 32 is refused.
    if (tiefe >= 32)
        return unmoeglich(lokal, "Zu tief verschachtelt (Verweis-Schleife?), nicht hochgeladen") == Ausgang::Abgebrochen;
    fortschritt.aktuell = utf8_reparieren(lokal);
    melden();
    auto namen = inhalt(lokal);
    // The listing comes before the folder is put on the list, so a folder that cannot be read is
    // not made empty on the server.
    if (!namen) return namen.error() == Ausgang::Abgebrochen;
    // A folder goes in ahead of its content. The upload loop needs this to make parents first, and
    // the reverse walk over the folder times needs it to reach the deepest ones first.
    liste.push_back({lokal, ziel, *st});
    for (const auto& n : *namen)
        if (hoch_sammeln(pfad_verbinden(lokal, n), pfad_verbinden(ziel, n), tiefe + 1, liste)) return true;
    return false;
}

// Sees to it that a folder stands at the path and gives back the path it really has. Callers
// compare that with the path they asked for, since an answer can lead to another name.
Wert<std::string> Lauf::server_ordner_bereitstellen(const server::Hochladen& h, std::string_view posten,
                                                    const std::string& ordner) {
    auto& s = *h.sitzung;
    const std::string anz = server::anzeige(h.praefix, ordner);
    if (abgebrochen()) return std::unexpected(Ausgang::Abgebrochen);
    auto da = versuchen<std::optional<Attribute>>("", anz, true, [&] { return server::server_stat(s, ordner); });
    if (!da) return std::unexpected(da.error());
    std::string machen = ordner;
    if (*da) {
        // An existing folder is merged into without a question. It is not noted as new, so
        // leftovers in it are still looked for.
        if ((*da)->ist_ordner()) return ordner;
        switch (begleiter.konflikt_server(posten, anz, **da)) {
        case Konflikt::Ersetzen:
            // The old entry is backed up first. If that is not Erledigt, the method ends here and
            // the entry has not been deleted.
            if (const Ausgang a = server_sichern(s, h.praefix, h.ablage, ordner); a != Ausgang::Erledigt)
                return std::unexpected(a);
            [[fallthrough]];
        case Konflikt::Ueberschreiben: {
            // Folders have returned above, so what stands here is not a folder and a file delete
            // fits. It must go first because the new folder needs its name.
            auto r = versuchen<void>("Vorhandene Datei löschen", anz, true, [&] { return io(s.datei_loeschen(ordner)); });
            if (!r) return std::unexpected(r.error());
            break;
        }
        case Konflikt::Ueberspringen: return std::unexpected(Ausgang::Uebersprungen);
        case Konflikt::Umbenennen: {
            auto f = versuchen<std::string>("", anz, true, [&] { return server::freier_name_server(s, ordner); });
            if (!f) return std::unexpected(f.error());
            machen = std::move(*f);
            break;
        }
        case Konflikt::Abbrechen: return std::unexpected(Ausgang::Abgebrochen);
        }
    }
    auto r = versuchen<void>("Ordner anlegen", server::anzeige(h.praefix, machen), true,
                             [&] { return io(s.ordner_anlegen(machen)); });
    if (!r) return std::unexpected(r.error());
    // Nothing can be left over in it: no need to look.
    server_neue_ordner_.push_back(machen + "/");
    return machen;
}

// Brings one file to its final name. With a hidden file from a helper, the existence check, the
// transfer and the attributes are already done and only the naming is left; otherwise all steps
// run here, with questions and reconnects.
Ausgang Lauf::datei_hochladen(const server::Hochladen& h, const server::Posten& p,
                               std::optional<server::Vorab> vorab) {
    auto& s = *h.sitzung;
    fortschritt.aktuell = utf8_reparieren(p.lokal);
    melden();
    // Uploaded ahead: it only waits for its name.
    const bool hochgeladen = vorab && !vorab->temp.empty();
    if (abgebrochen()) {
        // The result was taken out of the Vorlauf with nehmen, so removing its hidden file is now
        // up to this method.
        if (hochgeladen) (void)s.datei_loeschen(vorab->temp);
        return Ausgang::Abgebrochen;
    }
    std::string ziel = p.ziel;
    server::Altziel modus = server::Altziel::Frei;
    // A helper sends only when it found the target free, so for its file modus stays Frei and the
    // question is skipped.
    if (!hochgeladen) {
        auto da = versuchen<std::optional<Attribute>>("", server::anzeige(h.praefix, p.ziel), true,
                                                      [&] { return server::server_stat(s, p.ziel); });
        if (!da) return da.error();
        if (*da) {
            auto k = server_konflikt(s, h.praefix, p.lokal, p.ziel, **da);
            if (!k) return k.error();
            // The answer may give another name as well as a mode, so everything below works with
            // ziel and no longer with p.ziel.
            ziel = std::move(k->first);
            modus = k->second;
        }
    }
    const std::string anz = server::anzeige(h.praefix, ziel);
    const std::string temp = hochgeladen ? vorab->temp : lk_vfs::sftp::zwischenname(ziel);
    const auto start = uhr();
    // The reporter sets the counter from this base instead of adding to it, so the part that is
    // sent again after a reconnect is not counted twice.
    const std::uint64_t basis = fortschritt.bytes;
    const auto groesse = static_cast<std::uint64_t>(p.st.st_size);
    const std::string posten = utf8_reparieren(p.lokal);
    begleiter.protokoll(fmt::format("Hochladen {} → {} · {} Byte", posten, anz, groesse));
    std::optional<std::string> rechte_fehler;
    if (hochgeladen) rechte_fehler = vorab->rechte_fehler;
    bool versucht = false;
    // One pass from offset ab to the end of the file. It gives the full size when both checks
    // agree, and uebertragen decides whether a failure leads to another pass. The file is opened
    // anew, so a pass does not depend on where an earlier one stopped reading.
    auto durchgang = [&](std::uint64_t ab) -> std::expected<std::uint64_t, IoFehler> {
        const int fd = ::open(p.lokal.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::unexpected(sys::umhuellen("Datei öffnen", IoFehler::aus_errno(errno)));
        struct Zu {
            int fd;
            ~Zu() { ::close(fd); }
        } zu{fd};
        if (ab > 0 && ::lseek(fd, static_cast<off_t>(ab), SEEK_SET) < 0)
            return std::unexpected(sys::umhuellen("Datei öffnen", IoFehler::aus_errno(errno)));
        // The hidden name is new to this run: only an earlier pass can have left something under it.
        if (ab == 0 && std::exchange(versucht, true)) (void)s.datei_loeschen(temp);
        // Only the rest is announced to the source: a file of 10 MiB continued at 6 MiB leaves 4
        // MiB. The inner min keeps the unsigned subtraction from wrapping.
        server::intern::PufferQuelle quelle(fd, groesse - std::min(ab, groesse));
        auto melder = [&](std::uint64_t n) {
            fortschritt.datei_bytes = std::min(n, groesse);
            fortschritt.bytes = basis + fortschritt.datei_bytes;
            melden();
        };
        // The hidden file is made with 0600, so other users cannot read a half-sent copy; the real
        // bits follow before the rename.
        auto r = ab == 0 ? s.hochladen(quelle, temp, 0600, abbruch.flagge(), melder)
                         : s.weiter_hochladen(quelle, temp, ab, abbruch.flagge(), melder);
        if (!r) return std::unexpected(server::intern::schritt("Hochladen", r.error()));
        // Compared with the whole size even after a continued pass, so the count must include the
        // part that was on the server before.
        if (*r != groesse)
            return std::unexpected(IoFehler::eigen(
                IoArt::Other,
                fmt::format("{} statt {} Byte hochgeladen (Datei während des Hochladens geändert?)", *r, groesse)));
        auto ts = s.stat(temp, false);
        if (!ts) return std::unexpected(server::intern::schritt("Kopie prüfen", ts.error()));
        if (ts->groesse && *ts->groesse != groesse)
            return std::unexpected(IoFehler::eigen(
                IoArt::Other, fmt::format("Kopie auf dem Server hat {} statt {} Byte", *ts->groesse, groesse)));
        return groesse;
    };
    // Writes still in flight when the connection dropped may be missing: 1 MiB is sent again.
    auto weiter_ab = [&]() -> std::uint64_t {
        // Offset 0 means starting over. It is the answer when the local file changed, since new
        // content behind an old beginning could match in size and still be a mix.
        auto jetzt = stat_gefolgt(p.lokal);
        if (!jetzt || !gleich_geblieben(*jetzt, p.st)) return 0;
        auto ts = s.stat(temp, false);
        if (!ts || !ts->groesse) return 0;
        // With 5 MiB on the server the next pass starts at 4 MiB. With 600,000 bytes the inner min
        // subtracts all of them and the pass starts at 0. The outer min never lets the offset go
        // past the file's end.
        return std::min(*ts->groesse - std::min(*ts->groesse, server::intern::MIB), groesse);
    };
    if (!hochgeladen) {
        // Two kinds of clearing up are handed over: a plain delete after a failed or cancelled
        // pass, and teildatei_wegraeumen for when the reconnect was given up.
        auto r = uebertragen({posten, p.lokal, groesse, start, durchgang, weiter_ab,
                              [&] { (void)s.datei_loeschen(temp); }, [&] { teildatei_wegraeumen(s, temp, anz); }});
        if (!r) return r.error();
    }
    // Set on the hidden name, so the file already has its bits and times when it appears under its
    // real one. A failure becomes a note and does not stop the rename.
    if (!hochgeladen)
        if (auto a = s.attribute_setzen(temp, p.st.st_mode & 0777, server::zeiten(p.st)); !a)
            rechte_fehler = a.error().meldung;
    if (rechte_fehler) begleiter.hinweis(anz, fmt::format("Rechte oder Datum nicht übernommen: {}", *rechte_fehler));
    const Ausgang a = server_unter_namen(s, h.praefix, h.ablage, p.lokal, temp, ziel, modus);
    // The user kept what was there, so the finished copy has no use any more and must not stay
    // behind under its hidden name.
    if (a == Ausgang::Uebersprungen) (void)s.datei_loeschen(temp);
    // A cancel while the finished file waits for its name leaves nothing hidden behind where it can.
    if (a == Ausgang::Abgebrochen) teildatei_wegraeumen(s, temp, anz);
    if (a != Ausgang::Erledigt) return a;
    begleiter.protokoll(server::intern::fertig_zeile(posten, server::intern::sekunden(uhr() - start), groesse));
    server_reste_weg(s, h.praefix, p.ziel);
    ++fortschritt.dateien;
    fortschritt.bytes += groesse;
    melden();
    return Ausgang::Erledigt;
}

// Removes what earlier, broken-off uploads of the same file left in its folder. The listing of a
// folder is kept in server_reste_, so a thousand files in one folder cost one listing and not a
// thousand.
void Lauf::server_reste_weg(lk_vfs::sftp::Sitzung& s, std::string_view praefix, const std::string& ziel) {
    const auto [ordner_teil, name] = lk_vfs::ordner_und_name(ziel);
    const std::string ordner(ordner_teil);
    // Both sides end in a slash: the folder part as split off the path, and the entries as
    // server_ordner_bereitstellen stores them. Without it the comparison would never match.
    if (std::ranges::find(server_neue_ordner_, ordner) != server_neue_ordner_.end()) return;
    auto it = std::ranges::find_if(server_reste_, [&](const auto& e) { return e.first == ordner; });
    if (it == server_reste_.end()) {
        std::vector<std::pair<std::string, std::string>> liste;
        // A failed listing is stored as an empty list, so it is not asked for again with the next
        // file. A path without a folder part is listed as the current folder.
        if (auto r = server::zwischenreste(s, ordner.empty() ? std::string(".") : ordner))
            for (auto& z : *r) liste.emplace_back(std::move(z.datei), std::move(z.fuer));
        server_reste_.emplace_back(ordner, std::move(liste));
        it = std::prev(server_reste_.end());
    }
    const std::string fuer = server::zwischen_fuer(name);
    // The entry leaves the stored list even when the delete fails, so there is one attempt per
    // leftover; only a successful one is logged.
    std::erase_if(it->second, [&](const auto& z) {
        if (z.second != fuer) return false;
        const std::string pfad = ordner + z.first;
        if (s.datei_loeschen(pfad))
            begleiter.protokoll(fmt::format("Rest eines abgebrochenen Hochladens entfernt: {}", server::anzeige(praefix, pfad)));
        return true;
    });
}

// ---------------------------------------------------------------------------------------------------------------
// Delete on a server

namespace {
// Shared by all runs in the process and atomic, so that two runs deleting at the same time draw
// different numbers for their staging folders.
std::atomic<std::uint64_t> loeschen_nr{0};
}

// Without a trash folder the entries are deleted directly. With one, all are collected first, the
// sum is held against the limit, and then each is fetched, put into the trash and deleted in turn.
// True means cancelled.
bool Lauf::server_loeschen(const Auftrag::ServerLoeschen& a) {
    auto& s = *a.sitzung;
    if (!a.ablage) {
        // Counts the chosen entries, not the files inside them: a folder with 500 files is one
        // step here.
        fortschritt.dateien_gesamt = a.eintraege.size();
        for (const auto& [pfad, e] : a.eintraege) {
            if (abgebrochen()) return true;
            fortschritt.aktuell = server::anzeige(a.praefix, pfad);
            melden();
            const Ausgang r = server_entfernen(s, a.praefix, pfad, e, 0);
            if (r == Ausgang::Abgebrochen) return true;
            if (r == Ausgang::Erledigt) {
                ++fortschritt.dateien;
                melden();
            }
        }
        return false;
    }
    // Through this computer's trash: each entry is fetched into a staging folder of its own, which goes into the
    // trash whole; only then is the entry deleted on the server.
    struct Je {
        // Holds exactly one entry and a staging folder of its own as the target; kopie is the path
        // of the copy inside that folder.
        herunterladen::Herunterladen h;
        std::string kopie;
        std::vector<herunterladen::Posten> posten;
        bool sauber = true;
    };
    std::vector<Je> alle;
    for (const auto& eintrag : a.eintraege) {
        const auto name = letzter_name(eintrag.first);
        if (!name) continue;
        Je j;
        // Process number and counter together keep the folders apart, also between programs
        // running side by side: 4711-0, then 4711-1.
        j.h = {{eintrag}, pfad_verbinden(*a.ablage, fmt::format("{}-{}", ::getpid(), loeschen_nr.fetch_add(1))),
               a.praefix, a.sitzung, false};
        j.kopie = pfad_verbinden(j.h.ziel, *name);
        const std::uint64_t vorher = probleme;
        if (entfernt_sammeln(j.h, eintrag.first, j.kopie, eintrag.second, 0, j.posten)) return true;
        j.sauber = probleme == vorher;
        alle.push_back(std::move(j));
    }
    std::uint64_t dateien = 0, bytes = 0;
    for (const auto& j : alle)
        for (const auto& p : j.posten)
            if (!p.eintrag.ist_ordner()) {
                ++dateien;
                bytes += p.eintrag.groesse;
            }
    // A limit of 0 means none, and the sum over all entries counts, so nothing has been fetched
    // when this refuses. The test is in bytes while the message rounds down: 1,000,400 bytes
    // against 1,000,000 both read as 1 MB.
    if (a.grenze != 0 && bytes > a.grenze) {
        const Ausgang u = unmoeglich(
            alle.empty() ? a.praefix : server::anzeige(a.praefix, alle.front().h.eintraege.front().first),
            fmt::format("Zu groß für den Papierkorb dieses Rechners ({} MB, Grenze {} MB). Nichts gelöscht; ⇧F8 löscht "
                        "endgültig.",
                        bytes / 1'000'000, a.grenze / 1'000'000));
        return u == Ausgang::Abgebrochen;
    }
    fortschritt.dateien_gesamt = dateien;
    fortschritt.bytes_gesamt = bytes;
    for (const auto& j : alle) {
        if (abgebrochen()) return true;
        const auto& [pfad, e] = j.h.eintraege.front();
        const std::string anz = server::anzeige(a.praefix, pfad);
        // Removes the staging folder on every way out of this round, including continue and
        // return. It is set up before the folder is made, so a half-made one goes too. The
        // reference stays valid because alle is not changed any more.
        struct Aufraeumen {
            const std::string& ordner;
            ~Aufraeumen() { (void)sys::ordner_entfernen(ordner); }
        } aufraeumen{j.h.ziel};
        auto angelegt = versuchen<void>("Zwischenordner anlegen", j.h.ziel, true,
                                        [&] { return sys::intern::ordner_mit_eltern(j.h.ziel); });
        if (!angelegt) {
            if (angelegt.error() == Ausgang::Abgebrochen) return true;
            continue;
        }
        const Ausgang l = posten_laden(j.h, j.posten);
        if (l == Ausgang::Abgebrochen) return true;
        // A complete transfer is not enough: entries that collecting could not take are missing
        // from the copy, and deleting on the server would lose them.
        if (l != Ausgang::Erledigt || !j.sauber) {
            begleiter.hinweis(anz, "Kopie unvollständig, auf dem Server nicht gelöscht");
            continue;
        }
        auto korb = versuchen<void>("Kopie in den Papierkorb legen", j.kopie, true, [&] { return sys::papierkorb_von(j.kopie, anz); });
        if (!korb) {
            if (korb.error() == Ausgang::Abgebrochen) return true;
            continue;
        }
        fortschritt.aktuell = anz;
        melden();
        if (server_entfernen(s, a.praefix, pfad, e, 0) == Ausgang::Abgebrochen) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Move on a server

bool Lauf::server_verschieben(const Auftrag::ServerVerschieben& a) {
    auto& s = *a.sitzung;
    fortschritt.dateien_gesamt = a.paare.size();
    // A move passes the source path itself where an upload passes its hidden file, so no content
    // travels through this computer and the same conflict questions apply.
    for (const auto& p : a.paare) {
        if (abgebrochen()) return true;
        const std::string anz = server::anzeige(a.praefix, p.quelle);
        fortschritt.aktuell = anz;
        melden();
        // A folder cannot go below itself, such as a/b to a/b/c.
        if (server::intern::liegt_unter(p.quelle, p.ziel)) {
            if (unmoeglich(anz, "Das Ziel liegt im Ordner selbst") == Ausgang::Abgebrochen) return true;
            continue;
        }
        // Without this, the check below would find the source itself as an existing target and ask
        // whether to replace it.
        if (lk_vfs::gleicher_pfad(p.quelle, p.ziel)) continue;
        if (abgebrochen()) return true;
        auto da = versuchen<std::optional<Attribute>>("", server::anzeige(a.praefix, p.ziel), true,
                                                      [&] { return server::server_stat(s, p.ziel); });
        if (!da) {
            if (da.error() == Ausgang::Abgebrochen) return true;
            continue;
        }
        std::string ziel = p.ziel;
        server::Altziel modus = server::Altziel::Frei;
        if (*da) {
            auto k = server_konflikt(s, a.praefix, anz, p.ziel, **da);
            if (!k) {
                if (k.error() == Ausgang::Abgebrochen) return true;
                continue;
            }
            ziel = std::move(k->first);
            modus = k->second;
        }
        // When this is skipped or fails, nothing is cleared up afterwards: the path handed over is
        // the user's own entry and not a temporary copy.
        const Ausgang r = server_unter_namen(s, a.praefix, a.ablage, anz, p.quelle, ziel, modus);
        if (r == Ausgang::Abgebrochen) return true;
        if (r == Ausgang::Erledigt) {
            ++fortschritt.dateien;
            melden();
        }
    }
    return false;
}

}  // namespace lk_ops
