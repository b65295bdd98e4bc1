// Writing onto a server: the hidden temporary name, free names, times, the conflict question, the final
// rename with its one backup into this computer's trash, and removing server entries.
#include "lk-ops/server/server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/server/server_intern.h"
#include "lk-ops/dateisystem/sys.h"
#include "lk-ops/dateisystem/sys_intern.h"
#include "lk-vfs/sftp.h"
#include "lk-vfs/reste.h"
#include "lk-vfs/sftp_datei.h"

namespace lk_ops {

using lk_vfs::IoArt;
using lk_vfs::IoFehler;
using lk_vfs::sftp::Attribute;
using lk_vfs::sftp::Sitzung;

namespace server {

namespace {
// Shared by every backup in this process, from the free functions and from the job steps alike. It
// is atomic because the free functions may run on several threads, and two backups at once must
// not get the same folder.
std::atomic<std::uint64_t> sichern_nr{0};

// A fresh staging subfolder "{pid}-s{n}" for one backup.
std::string sicherungsordner(const std::string& ablage) {
    // The process id separates programs that share one staging folder, and the counter separates
    // backups within one. In process 4711 the first two backups get "4711-s0" and "4711-s1".
    return pfad_verbinden(ablage, fmt::format("{}-s{}", ::getpid(), sichern_nr.fetch_add(1)));
}
}  // namespace

// Tries the candidates one after another with a stat each. Nothing is reserved on the server, so
// the name can be taken again before it is used; a rename with `Altziel::Frei` then reports that
// instead of replacing.
Ergebnis<std::string> freier_name_server(Sitzung& sitzung, std::string_view pfad) {
    // The folder stays as it is (it is the same place); only the new name is made of text.
    const std::string ordner = elternordner(pfad).value_or("/");
    const std::string name = lk_vfs::utf8_reparieren(letzter_name(pfad).value_or(""));
    for (unsigned n = 2; n <= 999; ++n) {
        const std::string kandidat = pfad_verbinden(ordner, freier_kandidat(name, n));
        // Links are not followed, so a link whose target is gone still counts as a taken name.
        auto st = sitzung.stat(kandidat, false);
        if (st) continue;
        // Only a clear "not found" makes a name free. Any other error ends the search, since a
        // dead connection would otherwise cost up to 998 failing requests or pass for a free name.
        if (st.error().art == IoArt::NotFound) return kandidat;
        return std::unexpected(st.error().als_io());
    }
    return std::unexpected(IoFehler::eigen(IoArt::Other, "kein freier Name gefunden"));
}

// Gives {access, modification}, in that order. A modification time before 1970 or above 0xFFFFFFFF
// gives none, so no time is sent at all instead of a wrapped one.
std::optional<std::pair<std::uint32_t, std::uint32_t>> zeiten(const struct ::stat& st) {
    auto passt = [](std::int64_t s) { return s >= 0 && s <= 0xFFFF'FFFFll; };
    if (!passt(st.st_mtim.tv_sec)) return std::nullopt;
    const auto m = static_cast<std::uint32_t>(st.st_mtim.tv_sec);
    // An access time that does not fit does not spoil the pair: the modification time stands in
    // for it.
    const auto a = passt(st.st_atim.tv_sec) ? static_cast<std::uint32_t>(st.st_atim.tv_sec) : m;
    return std::pair{a, m};
}

// Turns "not found" from an error into a success with an empty value. Callers must therefore check
// twice: the outer result for a failed request, the inner one for a missing file.
Ergebnis<std::optional<Attribute>> server_stat(Sitzung& sitzung, std::string_view pfad) {
    auto st = sitzung.stat(pfad, false);
    if (st) return std::optional<Attribute>(*st);
    if (st.error().art == IoArt::NotFound) return std::optional<Attribute>();
    return std::unexpected(st.error().als_io());
}

Ergebnis<void> in_papierkorb_laden(Sitzung& sitzung, std::string_view server_pfad, const std::string& lokal,
                                   const std::atomic<bool>* abbruch, std::string_view herkunft) {
    // A fresh name in a fresh staging folder: never a file or link that was there before.
    const int fd = ::open(lokal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // `errno` is read before any other call can change it; the same holds for the other system
    // calls here.
    if (fd < 0) return std::unexpected(IoFehler::aus_errno(errno));
    intern::PufferSenke senke(fd);
    auto r = sitzung.herunterladen(server_pfad, senke, abbruch, {});
    if (!r) {
        ::close(fd);
        return std::unexpected(r.error().als_io());
    }
    // The time is set after the download because writing to the file would move it again, and
    // before the close because it goes through the descriptor. A server that gives no time, or a
    // failing stat, leaves the local time in place and does not fail the backup.
    if (auto a = sitzung.stat(server_pfad, false); a && a->mtime) {
        const struct ::timespec t[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*a->mtime), 0}};
        (void)::futimens(fd, t);
    }
    ::close(fd);
    // The file moves into the trash only after its descriptor is closed. From here on `lokal` no
    // longer names it if the move succeeded.
    return sys::papierkorb_von(lokal, herkunft);
}

// Each call works in its own staging subfolder, so files of the same name from different server
// folders never meet. The null abort flag means that the download cannot be cancelled from here.
Ergebnis<void> datei_sichern(Sitzung& sitzung, std::string_view server_pfad, const std::string& ablage,
                             std::string_view herkunft) {
    const auto name = letzter_name(server_pfad);
    if (!name) return std::unexpected(IoFehler::eigen(IoArt::Other, "kein Dateiname"));
    const std::string unter = sicherungsordner(ablage);
    // The subfolder must exist before the download, which creates its file directly inside it.
    if (auto m = sys::intern::ordner_mit_eltern(unter); !m) return m;
    auto r = in_papierkorb_laden(sitzung, server_pfad, pfad_verbinden(unter, *name), nullptr, herkunft);
    (void)sys::ordner_entfernen(unter);
    // The staging folder is removed on success and on failure, and a failure to remove it does not
    // change the result.
    return r;
}

// The content goes up under a hidden name, is checked, gets its rights and times, and only then
// takes the target's name by a rename. Until that rename the old server file keeps its content, so
// a failure at an earlier step leaves it as it was. No backup is made here; a caller that wants
// one calls `datei_sichern` first.
Ergebnis<Attribute> datei_ersetzen(Sitzung& sitzung, const std::string& lokal, std::string_view server_pfad,
                                   std::string* zwischen) {
    struct ::stat st {};
    if (::stat(lokal.c_str(), &st) != 0) return std::unexpected(IoFehler::aus_errno(errno));
    auto alt = server_stat(sitzung, server_pfad);
    if (!alt) return std::unexpected(alt.error());
    // A new server file gets the local permission bits, without set-id or sticky bits. If the
    // target exists, its own bits win: a local 0644 file replacing a server file with 0640 ends up
    // as 0640.
    std::uint32_t rechte = st.st_mode & 0777;
    if (*alt && (*alt)->ist_ordner())
        return std::unexpected(IoFehler::eigen(IoArt::Other, "auf dem Server ist dort ein Ordner"));
    if (*alt && (*alt)->rechte) rechte = *(*alt)->rechte & 07777;
    const std::string temp = lk_vfs::sftp::zwischenname(server_pfad);
    // Handed out before the first byte is sent, so the caller knows the name even when the
    // connection drops in the middle and the deletion below cannot reach the server.
    if (zwischen) *zwischen = temp;
    const int fd = ::open(lokal.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(IoFehler::aus_errno(errno));
    intern::PufferQuelle quelle(fd, static_cast<std::uint64_t>(st.st_size));
    auto r = [&]() -> Ergebnis<void> {
        // The temporary is readable by its owner only while it fills. The final rights follow once
        // the content is complete, so a private file is never briefly open to others.
        auto n = sitzung.hochladen(quelle, temp, 0600, nullptr, {});
        if (!n) return std::unexpected(n.error().als_io());
        // Compares with the size taken before the upload. If the file was 1000 bytes then and 900
        // were sent, the target is not replaced by a shortened copy.
        if (*n != static_cast<std::uint64_t>(st.st_size))
            return std::unexpected(IoFehler::eigen(
                IoArt::Other,
                fmt::format("{} statt {} Byte hochgeladen (Datei während des Hochladens geändert?)", *n, st.st_size)));
        // Done on the temporary and not on the target, so the file appears under its real name
        // with rights and times already set. A failure here also stops the replacement.
        if (auto a = sitzung.attribute_setzen(temp, rechte, zeiten(st)); !a) return std::unexpected(a.error().als_io());
        return intern::io(sitzung.umbenennen(temp, server_pfad, true));
    }();
    ::close(fd);
    if (!r) {
        (void)sitzung.datei_loeschen(temp);
        // Reports the error of the step that failed; the outcome of the clean-up is dropped.
        return std::unexpected(r.error());
    }
    // What a killed upload of this file left beside it goes now that the file is up.
    (void)zwischenreste_weg(sitzung, server_pfad);
    // Asks the server again instead of reusing local values, so the caller gets the attributes as
    // the server now reports them. An error from this request arrives after the new file has
    // already taken its place.
    return intern::io(sitzung.stat(server_pfad, false));
}

namespace {

// ".{fuer}.lk-{pid}-{n}.tmp": the target part and the process id, when the name has this form.
std::optional<std::pair<std::string, pid_t>> zwischen_zerlegen(std::string_view name) {
    // Traced for ".a.txt.lk-123-4.tmp": without the leading dot and the ending, "a.txt.lk-123-4"
    // remains; the last ".lk-" is at 5, the numbers are "123-4", and the result is {"a.txt", 123}.
    constexpr std::string_view ENDE = ".tmp", MITTE = ".lk-";
    if (!name.starts_with('.') || !name.ends_with(ENDE)) return std::nullopt;
    // The name ".tmp" passes the test above although dot and ending overlap. The length then wraps
    // to a huge value, which `substr` cuts back to the end; "tmp" holds no ".lk-" and is refused
    // below.
    std::string_view rest = name.substr(1, name.size() - 1 - ENDE.size());
    // Searched from the end, because the target's own name may contain ".lk-" too. Position 0
    // would mean an empty target part and is refused, so a result never has an empty name.
    const auto m = rest.rfind(MITTE);
    if (m == std::string_view::npos || m == 0) return std::nullopt;
    const std::string_view zahlen = rest.substr(m + MITTE.size());
    const auto strich = zahlen.find('-');
    if (strich == std::string_view::npos) return std::nullopt;
    auto ziffern = [](std::string_view z) {
        return !z.empty() && z.size() <= 20 && std::all_of(z.begin(), z.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const std::string_view pid_text = zahlen.substr(0, strich), n_text = zahlen.substr(strich + 1);
    // At most nine digits keep the process id at 999999999 or below, so the sum below cannot
    // overflow a 32-bit `pid_t`. The counter is only checked for digits and never converted.
    if (!ziffern(pid_text) || !ziffern(n_text) || pid_text.size() > 9) return std::nullopt;
    pid_t pid = 0;
    for (char c : pid_text) pid = pid * 10 + (c - '0');
    // Zero and below are not ids of single processes, so such a name is not treated as a
    // temporary.
    if (pid <= 0) return std::nullopt;
    return std::pair{std::string(rest.substr(0, m)), pid};
}

// A write in flight from another computer (whose process ids mean nothing here) changes its file all the time:
// only a file left alone this long counts as left over.
constexpr std::int64_t RUHE_SEKUNDEN = 60;

}  // namespace

// Builds a temporary's name for the target and takes it apart again, so the result is cut in the
// same way as the names found on the server. A plain comparison with the full target name would
// miss temporaries of long names. Gives an empty string if the built name does not parse, and that
// matches no leftover.
std::string zwischen_fuer(std::string_view name) {
    return zwischen_zerlegen(lk_vfs::zwischen_dateiname(name, 0)).value_or(std::pair{std::string(), 0}).first;
}

Ergebnis<std::vector<Zwischenrest>> zwischenreste(Sitzung& sitzung, std::string_view ordner) {
    auto liste = sitzung.auflisten(ordner);
    if (!liste) return std::unexpected(liste.error().als_io());
    const std::int64_t jetzt = std::time(nullptr);
    std::vector<Zwischenrest> reste;
    for (const auto& e : *liste) {
        auto z = zwischen_zerlegen(e.name);
        // Folders and links are passed over even when their names fit. A process id that is
        // running on this computer keeps its file, since that upload may still be writing.
        if (!z || e.art != lk_vfs::EintragArt::Datei || e.ist_link || lk_vfs::prozess_laeuft(z->second)) continue;
        // A file changed 59 seconds ago is kept, one changed 60 seconds ago is listed. A time
        // ahead of this computer's clock gives a negative difference and also keeps the file;
        // without a time from the server only the process check decides.
        if (e.geaendert && jetzt - e.geaendert->sekunden < RUHE_SEKUNDEN) continue;
        reste.push_back({e.name, std::move(z->first)});
    }
    return reste;
}

std::vector<std::string> zwischenreste_weg(Sitzung& sitzung, std::string_view ziel) {
    const auto [ordner, name] = lk_vfs::ordner_und_name(ziel);
    std::vector<std::string> weg;
    // A target without a folder part is looked up in ".", the session's current folder; the
    // deletion below then uses the bare file name.
    auto reste = zwischenreste(sitzung, ordner.empty() ? std::string_view(".") : ordner);
    if (!reste) return weg;
    const std::string fuer = zwischen_fuer(name);
    for (const auto& r : *reste) {
        if (r.fuer != fuer) continue;
        const std::string pfad = std::string(ordner) + r.datei;
        // Only paths whose deletion succeeded are returned, so the caller can tell what is really
        // gone.
        if (sitzung.datei_loeschen(pfad)) weg.push_back(pfad);
    }
    return weg;
}

// ---------------------------------------------------------------------------------------------------------------

namespace intern {

// Collects small pieces and writes once at least `PUFFER` bytes are waiting. A success therefore
// does not mean that the data is in the file: the tail stays in memory until `leeren` is called.
std::expected<void, IoFehler> PufferSenke::schreiben(std::string_view daten) {
    puffer_.append(daten);
    if (puffer_.size() >= PUFFER) return leeren();
    return {};
}

// Writes until nothing is left, since one `write` may take only part of the data. `rest` is a view
// into `puffer_`, which must not change while the loop runs.
std::expected<void, IoFehler> PufferSenke::leeren() {
    std::string_view rest = puffer_;
    while (!rest.empty()) {
        const ssize_t w = ::write(fd_, rest.data(), rest.size());
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // A `write` that returns 0 sets no `errno`, so EIO stands in for it; otherwise the
            // loop could spin or report an old error.
            const int e = w < 0 ? errno : EIO;
            // Drops what has already reached the file, so a later call does not write it twice.
            // With 10 bytes buffered and 4 written, `rest` has 6 left and the first 4 are erased.
            puffer_.erase(0, puffer_.size() - rest.size());
            return std::unexpected(IoFehler::aus_errno(e));
        }
        rest.remove_prefix(static_cast<std::size_t>(w));
    }
    puffer_.clear();
    return {};
}

// Small files do not need the full buffer: 100 bytes get 4096, 10000 bytes get 10001, and large
// files stop at `PUFFER`. The extra byte leaves room to notice a file that has grown since its
// size was taken.
PufferQuelle::PufferQuelle(int fd, std::uint64_t groesse)
    : fd_(fd), puffer_(static_cast<std::size_t>(std::clamp<std::uint64_t>(groesse + 1, 4096, PUFFER))) {}

// Unread data lies between `ab_` and `da_`, and the file is read again only when the two meet. A
// call may deliver less than `ziel` can hold, so a short result is not the end; 0 for a non-empty
// `ziel` is.
std::expected<std::size_t, IoFehler> PufferQuelle::lesen(std::span<char> ziel) {
    if (ab_ == da_) {
        ab_ = da_ = 0;
        for (;;) {
            const ssize_t r = ::read(fd_, puffer_.data(), puffer_.size());
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return std::unexpected(IoFehler::aus_errno(errno));
            da_ = static_cast<std::size_t>(r);
            break;
        }
        if (da_ == 0) return 0;
    }
    const std::size_t n = std::min(ziel.size(), da_ - ab_);
    std::memcpy(ziel.data(), puffer_.data() + ab_, n);
    ab_ += n;
    return n;
}

IoFehler schritt(std::string_view name, const lk_vfs::sftp::SftpFehler& f) { return sys::umhuellen(name, f.als_io()); }

double sekunden(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string fertig_zeile(std::string_view posten, double s, std::uint64_t groesse) {
    return fmt::format("fertig: {} in {:.1f} s ({:.1f} MB/s)", posten, s,
                       s > 0 ? static_cast<double>(groesse) / s / 1e6 : 0.0);
}

// Compares whole path parts, not characters: "/a/b/c" lies under "/a/b", "/a/bc" does not, and a
// folder does not lie under itself. The length test also keeps `std::equal` from reading past the
// end of `b`.
bool liegt_unter(std::string_view ordner, std::string_view pfad) {
    const auto a = lk_vfs::pfad_teile(ordner);
    const auto b = lk_vfs::pfad_teile(pfad);
    if (b.size() <= a.size()) return false;
    for (const auto t : b)
        if (t == "..") return false;
    return std::equal(a.begin(), a.end(), b.begin());
}

bool unter_einem(const std::vector<std::string>& ordner, const std::string& pfad) {
    return std::any_of(ordner.begin(), ordner.end(), [&](const std::string& o) { return liegt_unter(o, pfad); });
}

}  // namespace intern
}  // namespace server

// ---------------------------------------------------------------------------------------------------------------
// Steps of a job

bool Lauf::sitzung_tot() {
    // One dead connection is enough, whichever of them carried the failed request. `uebertragen`
    // uses this to tell a lost connection, which it mends, from an error that it asks about.
    for (std::size_t i = 0; i < verbindungen().anzahl(); ++i)
        if (!verbindungen().lebt(i)) return true;
    return false;
}

void Lauf::teildatei_wegraeumen(Sitzung& sitzung, std::string_view pfad, std::string_view posten) {
    auto r = sitzung.datei_loeschen(pfad);
    // A file that is already gone counts as cleaned up. Other failures only leave a notice and do
    // not change the job's outcome.
    if (!r && r.error().art != IoArt::NotFound)
        begleiter.hinweis(posten, fmt::format("Teildatei {} bleibt auf dem Server (keine Verbindung)",
                                              lk_vfs::utf8_reparieren(pfad)));
}

// Settles what happens to a target that already exists and returns the name to use together with
// how to treat what is there. No file is changed here; the backup and the rename follow in
// `server_unter_namen`. The error side carries the outcome for this item: skipped or aborted.
Wert<std::pair<std::string, server::Altziel>> Lauf::server_konflikt(Sitzung& sitzung, std::string_view praefix,
                                                                    std::string_view posten, const std::string& ziel,
                                                                    const Attribute& vorhanden) {
    const std::string anz = server::anzeige(praefix, ziel);
    // Checked before the question, because none of its answers may replace a whole folder by a
    // file.
    if (vorhanden.ist_ordner()) {
        const Ausgang a = unmoeglich(anz, "Auf dem Server gibt es einen Ordner mit diesem Namen; nicht ersetzt");
        return std::unexpected(a);
    }
    switch (begleiter.konflikt_server(posten, anz, vorhanden)) {
    case Konflikt::Ersetzen: return std::pair{ziel, server::Altziel::Sichern};
    case Konflikt::Ueberschreiben: return std::pair{ziel, server::Altziel::Ueberschreiben};
    case Konflikt::Ueberspringen: ++probleme; return std::unexpected(Ausgang::Uebersprungen);
    case Konflikt::Umbenennen: {
        auto frei = versuchen<std::string>("", anz, true, [&] { return server::freier_name_server(sitzung, ziel); });
        if (!frei) return std::unexpected(frei.error());
        // `Frei` makes the later rename refuse to replace, so if someone takes the new name in the
        // meantime the question comes up again.
        return std::pair{std::move(*frei), server::Altziel::Frei};
    }
    case Konflikt::Abbrechen: break;
    }
    return std::unexpected(Ausgang::Abgebrochen);
}

// Runs one transfer until it succeeds, is skipped or is aborted. A lost connection resumes at the
// offset from `weiter_ab`; any other error discards the partial file and starts again from 0 if
// the user wants a repeat. Returns what the successful `durchgang` returned.
Wert<std::uint64_t> Lauf::uebertragen(const server::intern::Uebertragung& u) {
    const std::uint64_t basis = fortschritt.bytes;
    std::uint64_t ab = 0;
    for (;;) {
        if (abgebrochen()) {
            u.verwerfen();
            return std::unexpected(Ausgang::Abgebrochen);
        }
        fortschritt.datei_groesse = u.groesse;
        fortschritt.datei_bytes = ab;
        auto r = u.durchgang(ab);
        // Saved before the counters are reset, because the lost-connection branch still needs it.
        const std::uint64_t erreicht = fortschritt.datei_bytes;
        // Every pass ends at the starting total, even a successful one, so a repeat does not count
        // the same bytes twice. The total for the finished file is not kept here.
        fortschritt.bytes = basis;
        fortschritt.datei_bytes = 0;
        fortschritt.datei_groesse = 0;
        if (r) return *r;
        if (abgebrochen()) {
            u.verwerfen();
            return std::unexpected(Ausgang::Abgebrochen);
        }
        if (sitzung_tot()) {
            // The countdown shows how far the file had come.
            fortschritt.datei_bytes = erreicht;
            // With 1000 bytes from earlier files and 300 of this one, the display stays at 1300
            // while reconnecting instead of falling back to 1000.
            fortschritt.bytes = basis + erreicht;
            begleiter.protokoll(fmt::format("Verbindung weg bei {}: {}", u.posten, r.error().text));
            if (neu_verbinden()) {
                // Without a connection the job ends through `aufgeben`, not through `verwerfen` as
                // in the other aborts.
                u.aufgeben();
                return std::unexpected(Ausgang::Abgebrochen);
            }
            ab = u.weiter_ab();
            begleiter.protokoll(fmt::format("{}: weiter ab {} Byte", u.posten, ab));
            continue;
        }
        ab = 0;
        u.verwerfen();
        begleiter.protokoll(fmt::format("Fehler bei {}: {} nach {:.1f} s", u.posten, r.error().text,
                                        server::intern::sekunden(uhr() - u.start)));
        switch (begleiter.fehler(u.frage, r.error())) {
        case BeiFehler::Wiederholen: continue;
        case BeiFehler::Ueberspringen: ++probleme; return std::unexpected(Ausgang::Uebersprungen);
        case BeiFehler::Abbrechen: return std::unexpected(Ausgang::Abgebrochen);
        }
    }
}

// Gives the finished file `von` its final name and repeats until that works or an outcome ends it.
// Both `ziel` and `modus` can change between rounds: after a conflict answer they are replaced, so
// a newly chosen backup is made for the file that is there now.
Ausgang Lauf::server_unter_namen(Sitzung& sitzung, std::string_view praefix, const std::string& ablage,
                                 std::string_view posten, const std::string& von, const std::string& ziel_,
                                 server::Altziel modus) {
    std::string ziel = ziel_;
    for (;;) {
        if (abgebrochen()) return Ausgang::Abgebrochen;
        const std::string anz = server::anzeige(praefix, ziel);
        if (modus == server::Altziel::Sichern) {
            const Ausgang a = server_sichern(sitzung, praefix, ablage, ziel);
            // No rename without a successful backup; the existing file stays if the backup was
            // skipped or aborted.
            if (a != Ausgang::Erledigt) return a;
        }
        // Replacing is allowed only when the user has agreed to it or a backup exists. In `Frei`
        // mode an occupied name comes back as `AlreadyExists` and leads to the question below.
        auto r = sitzung.umbenennen(von, ziel, modus != server::Altziel::Frei);
        if (r) return Ausgang::Erledigt;
        if (r.error().art == IoArt::AlreadyExists) {
            // The name was taken while the file was written.
            const Attribute da = sitzung.stat(ziel, false).value_or(Attribute{});
            auto k = server_konflikt(sitzung, praefix, posten, ziel, da);
            if (!k) return k.error();
            ziel = k->first;
            modus = k->second;
            continue;
        }
        // A lost connection is mended first (the finished file waits on the server under its hidden name).
        if (auto a = nach_fehler(anz, server::intern::schritt("Unter den Namen bringen", r.error()), true)) return *a;
        // The backup is made only once.
        if (modus == server::Altziel::Sichern) modus = server::Altziel::Ueberschreiben;
    }
}

Ausgang Lauf::server_sichern(Sitzung& sitzung, std::string_view praefix, const std::string& ablage,
                             const std::string& ziel) {
    const std::string anz = server::anzeige(praefix, ziel);
    const auto name = letzter_name(ziel);
    if (!name) return Ausgang::Uebersprungen;
    // The name is chosen once, outside the repeated step, so all attempts share one folder. Each
    // attempt creates it anew because the one before removed it.
    const std::string unter = server::sicherungsordner(ablage);
    const std::string kopie = pfad_verbinden(unter, *name);
    auto r = versuchen<void>("", anz, true, [&]() -> std::expected<void, IoFehler> {
        if (auto m = sys::intern::ordner_mit_eltern(unter); !m)
            return std::unexpected(sys::umhuellen("Zwischenordner anlegen", m.error()));
        // Unlike `datei_sichern`, this passes the job's abort flag, so a long backup can be
        // cancelled.
        auto l = server::in_papierkorb_laden(sitzung, ziel, kopie, abbruch.flagge(), anz);
        (void)sys::ordner_entfernen(unter);
        if (!l) return std::unexpected(sys::umhuellen("Vorhandene Datei in den Papierkorb des Rechners sichern", l.error()));
        return {};
    });
    if (!r) return r.error();
    begleiter.protokoll(fmt::format("gesichert: {} in den Papierkorb des Rechners", anz));
    return Ausgang::Erledigt;
}

// Deletes depth first: the contents go before their folder, as a folder must be empty to be
// removed. Each request goes through `versuchen`, so a failure is handled per entry and the
// siblings can still be processed.
Ausgang Lauf::server_entfernen(Sitzung& sitzung, std::string_view praefix, const std::string& pfad,
                               const lk_vfs::Eintrag& eintrag, unsigned tiefe) {
    if (abgebrochen()) return Ausgang::Abgebrochen;
    const std::string anz = server::anzeige(praefix, pfad);
    // A link is removed as a link, even if it points to a folder; descending into it would delete
    // files outside the tree.
    if (!eintrag.ist_ordner() || eintrag.ist_link) {
        auto r = versuchen<void>("Löschen", anz, true, [&] { return server::intern::io(sitzung.datei_loeschen(pfad)); });
        return r ? Ausgang::Erledigt : r.error();
    }
    // Bounds the recursion. A folder at depth 32 is refused and therefore stays, along with all
    // folders above it.
    if (tiefe >= 32) return unmoeglich(anz, "Zu tief verschachtelt, nicht gelöscht");
    auto liste = versuchen<std::vector<lk_vfs::Eintrag>>(
        "Ordner lesen", anz, true, [&] { return server::intern::io(sitzung.auflisten(pfad, nullptr, abbruch.flagge())); });
    if (!liste) return liste.error();
    bool alle = true;
    for (const auto& e : *liste) {
        const Ausgang a = server_entfernen(sitzung, praefix, pfad_verbinden(pfad, e.name), e, tiefe + 1);
        // An abort leaves at once. A skipped entry does not: the rest is still deleted, and only
        // the folder itself is kept.
        if (a == Ausgang::Abgebrochen) return a;
        alle = alle && a == Ausgang::Erledigt;
    }
    // The folder still has contents, so removing it is not even tried. The caller sees
    // `Uebersprungen` and keeps its own folder in turn, up to the top.
    if (!alle) return Ausgang::Uebersprungen;
    auto r = versuchen<void>("Ordner entfernen", anz, true, [&] { return server::intern::io(sitzung.ordner_loeschen(pfad)); });
    return r ? Ausgang::Erledigt : r.error();
}

}  // namespace lk_ops
