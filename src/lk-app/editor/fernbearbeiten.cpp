// Remote editing: the table of edits, the fetch and upload threads, the poll, and the end of an edit.
#include "lk-app/editor/fernbearbeiten.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <map>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/plattform/hauptfaden.h"
#include "lk-app/plattform/laeufe.h"
#include "lk-app/plattform/privatordner.h"
#include "lk-app/seiten/anzeige.h"
#include "lk-app/shell/beenden.h"
#include "lk-app/shell/dialoge.h"
#include "lk-ops/auftraege/lib.h"
#include "lk-ops/server/server.h"
#include "lk-ops/dateisystem/sys.h"
#include "lk-vfs/sftp.h"
#include "lk-vfs/sftp_datei.h"

namespace fernbearbeiten {

namespace {

namespace fs = std::filesystem;

// State shared by the functions of this file. Transfer threads get copies of what they need from
// an entry and hand their results back as posted work that looks the entry up again by id.
struct Tabelle {
    // Adding or erasing an entry can move the others, so a pointer from `suchen` must not be kept
    // across either; an id can.
    std::vector<Bearbeitung> alle;
    // Raised before use, so the first edit gets 1. The same number goes into the edit's id and its
    // folder name, and it is not given back when an edit ends.
    std::uint64_t nr = 0;
    // The callbacks in here may be empty; call sites test them first and fall back to doing
    // nothing or to a default.
    Umgebung u;
    bool gesetzt = false;
    // Uploads a waiting quit still counts on.
    std::optional<std::uint64_t> beenden;
    // Work posted by threads of an earlier table (before `zuruecksetzen`) is dropped.
    std::uint64_t generation = 0;
};

Tabelle& t() {
    static Tabelle tabelle;
    return tabelle;
}

// A copy of the table's size that the poll thread can read without touching the vector, which the
// main thread may be changing.
std::atomic<std::size_t> ANZAHL{0};
// Stays true once set: the poll thread runs until the process ends, also across `zuruecksetzen`.
std::atomic<bool> TAKT_LAEUFT{false};

// Has to follow every change in the number of entries, or the poll thread would stay idle with
// edits open or wake the main thread for nothing.
void anzahl_setzen() { ANZAHL.store(t().alle.size()); }

Bearbeitung* suchen(std::uint64_t id) {
    for (auto& b : t().alle)
        if (b.id == id) return &b;
    return nullptr;
}

// One transfer per edit at a time: `pruefen` and `hochladen` both leave a busy edit alone, so a
// copy is not uploaded while it is being fetched.
bool beschaeftigt(const Bearbeitung& b) { return b.zustand == Zustand::WirdGeholt || b.zustand == Zustand::WirdHochgeladen; }

std::string ort_text(const entfernt::Ort& o) { return fmt::format("{}: {}", o.name, lk_vfs::utf8_reparieren(o.pfad)); }

void melden(std::string_view text) {
    if (t().u.melden) t().u.melden(text);
}

// Derives the button anew from the edit's state, so it is called after the state has been set,
// never before.
void knopf(std::uint64_t id) {
    const Bearbeitung* b = suchen(id);
    if (!b || !t().u.knopf) return;
    const Knopf k = knopf_fuer(*b);
    t().u.knopf(id, k.text, k.tipp, k.art);
}

// Posts work to the main thread that runs only while the same table is set.
void posten(std::function<void()> arbeit) {
    hauptfaden::posten([arbeit = std::move(arbeit), g = t().generation] {
        if (t().gesetzt && t().generation == g) arbeit();
    });
}

void takt_starten() {
    // `exchange` returns the former value, so only the first caller starts a thread, however many
    // edits are opened.
    if (TAKT_LAEUFT.exchange(true)) return;
    std::thread([] {
        pthread_setname_np(pthread_self(), "Fernbearbeiten");
        for (;;) {
            std::this_thread::sleep_for(TAKT);
            // With no edits open the main thread is not woken at all.
            if (ANZAHL.load() > 0) posten([] { takt(); });
        }
    }).detach();
}

// Removes an edit's own folder: only a folder below the copies' folder, never that folder itself.
void ordner_weg(const std::string& ordner) {
    if (ordner.empty()) return;
    // Qualified because the parameter `ordner` hides the function of that name. If the base folder
    // cannot be determined, nothing is deleted.
    auto basis = fernbearbeiten::ordner();
    if (!basis || !lk_vfs::pfad_in(ordner, basis->string()) || lk_vfs::gleicher_pfad(ordner, basis->string())) return;
    (void)lk_ops::sys::ordner_entfernen(ordner);
}

// "%" escapes for the note (server paths may hold line breaks).
std::string kodieren(std::string_view s) {
    std::string aus;
    // The bytes must be unsigned: a negative char would fail the range test and then be formatted
    // with a minus sign. "ä" in UTF-8 becomes "%C3%A4".
    for (unsigned char c : s) {
        // Blank and line feed fall below the range and become "%20" and "%0A", so a value stays on
        // its one line of the note. "=" may stay as it is because the reader splits at the first
        // one only.
        if (c > 0x20 && c < 0x7F && c != '%') aus += static_cast<char>(c);
        else aus += fmt::format("%{:02X}", c);
    }
    return aus;
}

// Reverses `kodieren` and is strict about it: a cut escape or a digit other than 0-9 and A-F gives
// nothing rather than a wrong path.
std::optional<std::string> dekodieren(std::string_view s) {
    std::string aus;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            aus += s[i];
            continue;
        }
        // Both digits must be there: "%41" has size 3 and passes at i = 0 (2 < 3), "%4" has size 2
        // and is refused.
        if (i + 2 >= s.size()) return std::nullopt;
        // Each digit moves the value up four bits: for "%C3" it is 12 after the first digit, then
        // 12 * 16 + 3 = 195.
        unsigned wert = 0;
        for (char c : s.substr(i + 1, 2)) {
            wert <<= 4;
            if (c >= '0' && c <= '9') wert |= static_cast<unsigned>(c - '0');
            else if (c >= 'A' && c <= 'F') wert |= static_cast<unsigned>(c - 'A' + 10);
            else return std::nullopt;
        }
        aus += static_cast<char>(wert);
        // Skips the two digits; the loop's own step moves past the last of them.
        i += 2;
    }
    return aus;
}

// An absent value becomes an empty text, which `herkunft_lesen` turns back into an absent one.
// That keeps "unknown" apart from 0.
std::string zahl_oder_leer(const auto& wert) { return wert ? std::to_string(*wert) : std::string(); }

// After a transfer: where the copy's file belongs, how the copy stands now and how the server's file stood, for
// a later run (which compares the server's file with that before it uploads the copy).
void herkunft_schreiben(const Bearbeitung& b) {
    // Without a completed transfer there is no state to compare with later, so no note is written.
    if (b.ordner.empty() || !b.stand_uebertragen) return;
    std::string text = fmt::format("Verbindung={}\nPfad={}\nGroesse={}\nZeit={}\n", kodieren(b.ort.name),
                                   kodieren(b.ort.pfad), b.stand_uebertragen->groesse, zahl_oder_leer(b.stand_uebertragen->zeit));
    if (b.server_stand)
        text += fmt::format("ServerGroesse={}\nServerZeit={}\n", zahl_oder_leer(b.server_stand->groesse),
                            zahl_oder_leer(b.server_stand->zeit));
    // The note is written beside its final name and renamed over it, so a later run finds the old
    // note or the complete new one, not a half-written one.
    const std::string pfad = lk_ops::pfad_verbinden(b.ordner, std::string(HERKUNFT));
    const std::string neu = pfad + ".neu";
    // O_NOFOLLOW makes the open fail if a symbolic link sits at the temporary name, so the write
    // cannot land in another file.
    const int fd = ::open(neu.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // A short write counts as a failure, since a cut note must not take the real name.
    const bool gut = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    // The rename is tried only after a full write; if either step fails, the temporary file is
    // removed.
    if (!gut || ::rename(neu.c_str(), pfad.c_str()) != 0) ::unlink(neu.c_str());
}

struct Herkunft {
    // Where the copy belongs on the server; `stand` is how the local copy stood right after its
    // last transfer, so a difference from it means unsent changes.
    entfernt::Ort ort;
    Dateistand stand;
    std::optional<Serverstand> server;  // none in a note of an older version
};

// A decimal number that fills the whole text.
template <class T>
bool zahl_lesen(const std::string& text, T& wert) {
    // `from_chars` takes no leading blank or plus sign, and the end must be reached: "12x" is
    // refused although 12 was parsed, and `wert` may have been changed by then.
    const auto [p, e] = std::from_chars(text.data(), text.data() + text.size(), wert);
    return e == std::errc() && p == text.data() + text.size() && !text.empty();
}

// Gives nothing unless the connection name, an absolute path and the copy's size can all be read;
// the caller then treats the folder as one without a note.
std::optional<Herkunft> herkunft_lesen(const fs::path& ordner) {
    const int fd = ::open((ordner / HERKUNFT).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // One read into a fixed buffer. If a longer note is cut inside a line, that last piece has no
    // line feed and the whole note is refused below.
    char puffer[16384];
    const ssize_t n = ::read(fd, puffer, sizeof puffer);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    std::map<std::string, std::string> werte;
    std::string_view rest(puffer, static_cast<std::size_t>(n));
    while (!rest.empty()) {
        const auto ende = rest.find('\n');
        if (ende == std::string_view::npos) return std::nullopt;  // cut short
        const std::string_view zeile = rest.substr(0, ende);
        rest.remove_prefix(ende + 1);
        const auto gleich = zeile.find('=');
        // Splits at the first "=", so the value may hold more of them. Lines without one are
        // skipped, and a repeated key keeps its last value.
        if (gleich != std::string_view::npos) werte[std::string(zeile.substr(0, gleich))] = zeile.substr(gleich + 1);
    }
    Herkunft h;
    // `[]` gives an empty text for a missing key, so a missing name or path fails the checks after
    // it just like an empty one.
    auto name = dekodieren(werte["Verbindung"]);
    auto pfad = dekodieren(werte["Pfad"]);
    if (!name || !pfad || name->empty() || !pfad->starts_with('/')) return std::nullopt;
    h.ort = {*name, *pfad};
    const std::string& g = werte["Groesse"];
    const std::string& z = werte["Zeit"];
    const auto [p1, e1] = std::from_chars(g.data(), g.data() + g.size(), h.stand.groesse);
    if (e1 != std::errc() || p1 != g.data() + g.size() || g.empty()) return std::nullopt;
    if (!z.empty()) {
        std::int64_t zeit = 0;
        const auto [p2, e2] = std::from_chars(z.data(), z.data() + z.size(), zeit);
        if (e2 != std::errc() || p2 != z.data() + z.size()) return std::nullopt;
        h.stand.zeit = zeit;
    }
    // Has to be asked before the `[]` accesses below, which would create the keys. Without this
    // key `server` stays empty, and a later upload then asks before it replaces an existing server
    // file.
    if (werte.contains("ServerGroesse")) {
        Serverstand server;
        const std::string& sg = werte["ServerGroesse"];
        const std::string& sz = werte["ServerZeit"];
        // `emplace()` puts a 0 in place for `zahl_lesen` to fill; with an empty text it is not
        // reached and the value stays absent.
        if (!sg.empty() && !zahl_lesen(sg, server.groesse.emplace())) return std::nullopt;
        if (!sz.empty() && !zahl_lesen(sz, server.zeit.emplace())) return std::nullopt;
        h.server = server;
    }
    return h;
}

// "{connection}-{pid}-{n}": the process id of the run that made the folder.
std::optional<pid_t> ordner_pid(std::string_view name) {
    // Read from the end because the connection name may hold hyphens itself: "web-01-4711-3" gives
    // the number 3 and the process id 4711. A hyphen at position 0 is refused first, as `letzter -
    // 1` would wrap around.
    const auto letzter = name.rfind('-');
    if (letzter == std::string_view::npos || letzter == 0) return std::nullopt;
    const auto davor = name.rfind('-', letzter - 1);
    if (davor == std::string_view::npos) return std::nullopt;
    const std::string_view text = name.substr(davor + 1, letzter - davor - 1);
    const std::string_view nummer = name.substr(letzter + 1);
    pid_t pid = 0;
    std::uint64_t n = 0;
    const auto [p1, e1] = std::from_chars(text.data(), text.data() + text.size(), pid);
    const auto [p2, e2] = std::from_chars(nummer.data(), nummer.data() + nummer.size(), n);
    if (e1 != std::errc() || p1 != text.data() + text.size() || pid <= 0) return std::nullopt;
    if (e2 != std::errc() || p2 != nummer.data() + nummer.size()) return std::nullopt;
    return pid;
}

// "/" cannot be part of a folder name. "nas/web" in process 4711 with n = 2 gives
// "nas_web-4711-2"; names that become alike here still differ by `n`.
std::string ordner_name(std::string verbindung, std::uint64_t n) {
    std::replace(verbindung.begin(), verbindung.end(), '/', '_');
    std::replace(verbindung.begin(), verbindung.end(), ':', '_');
    return fmt::format("{}-{}-{}", verbindung, ::getpid(), n);
}

// The download thread's work.
std::expected<Serverstand, std::string> herunterladen(const entfernt::Ort& ort, const std::string& kopie,
                                                      const std::string& ordner,
                                                      const std::optional<Serverstand>& bekannt) {
    // Runs off the main thread and works on its arguments alone. Any failure comes back as a text
    // for the user.
    auto s = entfernt::sitzung(ort.name);
    if (!s) return std::unexpected(s.error());
    auto pfad = echt(**s, ort.pfad);
    if (!pfad) return std::unexpected(pfad.error());
    auto a = (*s)->stat(*pfad, false);
    if (!a) return std::unexpected(a.error().meldung);
    if (a->ist_ordner()) return std::unexpected(std::string("ist ein Ordner"));
    // Taken before the bytes are fetched: if the server's file changes during the download, the
    // recorded state is the older one, and the next upload notices the difference and asks.
    const Serverstand jetzt = server_stand(*a);
    // `bekannt` is given only when the local copy is untouched, so equal server states mean the
    // copy is current and nothing is transferred.
    if (bekannt && *bekannt == jetzt) return jetzt;
    if (ordner.empty()) return std::unexpected(std::string("kein Ordner"));
    // Private: the copy's folder is ours alone.
    if (::mkdir(ordner.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(lk_vfs::IoFehler::aus_errno(errno).text);
    auto r = lk_vfs::sftp::herunterladen_nach(**s, *pfad, kopie, true, nullptr, {});
    if (!r) return std::unexpected(r.error().meldung);
    (void)::chmod(kopie.c_str(), 0600);
    // The copy gets the server's modification time and its access time is left alone. This has to
    // happen before `geholt` reads the copy's state, or the new time would look like a change by
    // the user.
    if (a->mtime) {
        const struct ::timespec zeiten[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*a->mtime), 0}};
        (void)::utimensat(AT_FDCWD, kopie.c_str(), zeiten, AT_SYMLINK_NOFOLLOW);
    }
    return jetzt;
}

std::string beschreiben(std::uint64_t groesse, const std::optional<lk_vfs::Zeitpunkt>& zeit) {
    return fmt::format("{} Byte, {}", anzeige::tausender(groesse), anzeige::datum(zeit));
}

using Frage = std::function<dialoge::Serverantwort(std::string_view, std::string_view, std::string_view, std::string_view,
                                                   std::string_view)>;

// What the upload thread takes along.
struct Auftrag {
    // Copies taken on the main thread, since the entry may move or vanish while the upload runs.
    // `bekannt` is the server's state after the last transfer, and `zwischen` a temporary name an
    // earlier upload left on the server.
    std::uint64_t id = 0;
    entfernt::Ort ort;
    std::string kopie;
    std::optional<Serverstand> bekannt;
    std::string ablage;
    Frage frage;
    std::string zwischen;
};

// What one try of an upload leaves for the next: the choice already made (asked once), whether the server's
// version is in the trash already, and the temporary name a dropped connection may have left behind.
struct Versuch {
    std::optional<dialoge::Serverantwort> antwort;
    bool gesichert = false;
    std::string zwischen;
};

std::optional<lk_vfs::Zeitpunkt> zeitpunkt(const std::optional<std::int64_t>& ns) {
    if (!ns) return std::nullopt;
    // Splits nanoseconds into whole seconds and the rest: 1,500,000,000 becomes 1 s and
    // 500,000,000 ns.
    return lk_vfs::Zeitpunkt{*ns / 1'000'000'000, static_cast<std::uint32_t>(*ns % 1'000'000'000)};
}

decltype(Hoch::ergebnis) versuchen(const Auftrag& a, const std::optional<Dateistand>& stand, Versuch& v,
                                   std::shared_ptr<lk_vfs::sftp::Sitzung>& sitzung) {
    using F = Hoch::Fehlgeschlagen;
    using A = dialoge::Serverantwort;
    // One try: connect, remove leftovers, compare the server's file with the known state, ask if
    // it changed, then replace it. `sitzung` is handed out early so that the caller can tell a
    // lost connection from other failures.
    auto s = entfernt::sitzung(a.ort.name);
    if (!s) return F{s.error()};
    sitzung = *s;
    // The name is cleared before the deletion runs, and the deletion's result is ignored: a
    // leftover that cannot be removed does not stop the upload.
    if (!v.zwischen.empty()) (void)(*s)->datei_loeschen(std::exchange(v.zwischen, {}));
    auto pfad = echt(**s, a.ort.pfad);
    if (!pfad) return F{pfad.error()};
    auto st = lk_ops::server::server_stat(**s, *pfad);
    if (!st) return F{st.error().anzeige()};
    std::string ziel = *pfad;
    // A file that no longer exists on the server does not count as changed, so the copy goes up
    // without a question. An existing file with no known state does count as changed.
    const bool geaendert = *st && (!a.bekannt || !(*a.bekannt == server_stand(**st)));
    // An answer from the first try holds in the second as well, even if the states happen to agree
    // by then.
    if (geaendert || v.antwort) {
        std::optional<std::string> frei;
        // The free name is needed for the question, which shows it, and for keeping both. It is
        // looked up again on a retry because it may have been taken since.
        if (!v.antwort || *v.antwort == A::BeideBehalten) {
            auto f = lk_ops::server::freier_name_auf_server(**s, *pfad);
            if (!f) return F{f.error().anzeige()};
            frei = *f;
        }
        if (!v.antwort) {
            const std::string lokal = stand ? beschreiben(stand->groesse, zeitpunkt(stand->zeit)) : std::string();
            const std::string server = beschreiben(*st ? (*st)->groesse.value_or(0) : 0,
                                                   *st ? (*st)->geaendert_zeit() : std::nullopt);
            const std::string datei = lk_vfs::utf8_reparieren(lk_ops::letzter_name(*pfad).value_or(""));
            const std::string neu = lk_vfs::utf8_reparieren(lk_ops::letzter_name(*frei).value_or(""));
            // Without a question callback the answer stays "cancel", so a changed server file is
            // not overwritten unasked. The thread waits for the main thread's answer, which is why
            // the lambda may capture locals by reference.
            A antwort = A::Abbrechen;
            if (a.frage)
                hauptfaden::ausfuehren_und_warten([&] { antwort = a.frage(datei, a.ort.name, neu, lokal, server); });
            v.antwort = antwort;
        }
        switch (*v.antwort) {
            case A::Abbrechen: return Hoch::Abgelehnt{};
            case A::BeideBehalten: ziel = *frei; break;
            case A::MeineHochladen:
                // The server's version goes to the trash before anything replaces it, and a
                // failure there ends the try with the server's file still in place. `gesichert`
                // keeps a retry from storing it twice.
                if (!v.gesichert && *st) {
                    if (auto g = lk_ops::server::datei_sichern(**s, *pfad, a.ablage, entfernt::pfad(a.ort.name, *pfad)); !g)
                        return F{fmt::format("Fassung vom Server nicht gesichert: {}", g.error().anzeige())};
                    v.gesichert = true;
                }
                break;
        }
    }
    auto r = lk_ops::server::datei_ersetzen(**s, a.kopie, ziel, &v.zwischen);
    if (!r) return F{r.error().anzeige()};
    // After a success no temporary file is left to delete, so the name must not reach the next
    // upload.
    v.zwischen.clear();
    // Kept beside the server's version, the user's version takes that file's permissions: the local copy's
    // are private to this computer and would shut everyone else on the server out.
    if (ziel != *pfad && *st && (*st)->rechte && r->rechte && ((*r->rechte ^ *(*st)->rechte) & 07777)) {
        // Only the permission bits are compared and set: 0600 against 0644 differ in 0044. The
        // file type bits in `r->rechte` are kept, and if the server refuses the change, the upload
        // still counts.
        const std::uint32_t rechte = *(*st)->rechte & 07777;
        if ((*s)->attribute_setzen(ziel, rechte, std::nullopt)) r->rechte = (*r->rechte & ~07777u) | rechte;
    }
    Hoch::Hochgeladen h{server_stand(*r), std::nullopt};
    // Compared with the path as the edit knows it, not with the resolved one. So the edit also
    // moves to a new path when `echt` resolved a link, not just when both versions were kept.
    if (lk_vfs::pfad_teile(ziel) != lk_vfs::pfad_teile(a.ort.pfad)) h.neuer_pfad = ziel;
    return h;
}

Hoch hochladen_lauf(const Auftrag& a) {
    // The copy's state is read before the upload starts. If the user saves meanwhile, the copy
    // differs from this state afterwards and the poll uploads it again.
    Hoch h{a.id, stand_lesen(a.kopie), Hoch::Fehlgeschlagen{}, {}};
    Versuch v;
    v.zwischen = a.zwischen;
    // A connection that dropped during the upload is made again once and the upload starts over; the file on
    // the server never had its name taken before the new bytes were complete.
    for (int versuch = 0;; ++versuch) {
        std::shared_ptr<lk_vfs::sftp::Sitzung> sitzung;
        h.ergebnis = versuchen(a, h.stand, v, sitzung);
        // Only a failure on a session that was made and has since died is worth a retry; a failed
        // connection attempt or a refusal by the server is reported at once.
        const bool verloren = std::holds_alternative<Hoch::Fehlgeschlagen>(h.ergebnis) && sitzung && !sitzung->lebt();
        if (!verloren || versuch > 0) break;
        protokoll::schreiben(fmt::format("F4: Verbindung verloren beim Hochladen von {}; neuer Versuch", ort_text(a.ort)));
    }
    // Handed back so that the next upload of this edit can delete what this one left behind.
    h.zwischen = v.zwischen;
    return h;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------

std::optional<Dateistand> stand_lesen(const std::string& pfad) {
    // Follows links and gives nothing on any failure, so a missing file and an unreadable one look
    // the same to callers.
    struct ::stat st {};
    if (::stat(pfad.c_str(), &st) != 0) return std::nullopt;
    Dateistand d;
    d.groesse = static_cast<std::uint64_t>(st.st_size);
    // Seconds and nanoseconds in one number: 2 s and 5 ns give 2,000,000,005. Two saves within one
    // second can thus still differ.
    d.zeit = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return d;
}

// Unlike `==` on two optionals, two absent states are not equal: an unknown state never passes for
// an unchanged file.
bool gleich(const std::optional<Dateistand>& a, const std::optional<Dateistand>& b) { return a && b && *a == *b; }

Serverstand server_stand(const lk_vfs::sftp::Attribute& a) { return {a.groesse, a.mtime}; }

// Tells whether the copy may hold something the server lacks. It reads the disk on each call, so
// the answer can change between two calls.
bool Bearbeitung::offen() const {
    if (zustand == Zustand::WirdHochgeladen || zustand == Zustand::NichtHochgeladen) return true;
    if (!stand_uebertragen) return false;
    const auto jetzt = stand_lesen(kopie);
    // A copy that cannot be read counts as open too, so an edit is not ended or fetched again
    // without the user hearing of it.
    return !jetzt || !(*jetzt == *stand_uebertragen);
}

std::string Bearbeitung::name() const { return lk_vfs::utf8_reparieren(lk_ops::letzter_name(ort.pfad).value_or("")); }

void umgebung_setzen(Umgebung u) {
    t().u = std::move(u);
    t().gesetzt = true;
}

void zuruecksetzen() {
    t().alle.clear();
    // Ids start over here, so a download from before could match a new edit by number; the raised
    // generation makes its result be dropped instead.
    t().nr = 0;
    t().u = {};
    t().gesetzt = false;
    t().beenden.reset();
    ++t().generation;
    anzahl_setzen();
}

std::expected<fs::path, std::string> ordner() {
    std::expected<fs::path, std::string> basis;
    if (t().u.basis) {
        basis = t().u.basis();
    } else if (auto p = privatordner::pfad()) {
        basis = *p;
    } else {
        basis = std::unexpected(p.error().anzeige());
    }
    if (!basis) return basis;
    const fs::path o = *basis / ORDNER_NAME;
    // An existing entry is accepted at first, then `lstat` checks it without following links: a
    // link, a file or another user's folder under this name is refused.
    if (::mkdir(o.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(lk_vfs::IoFehler::aus_errno(errno).text);
    struct ::stat st {};
    if (::lstat(o.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return std::unexpected(fmt::format("{}: kein eigener Ordner", o.string()));
    return o;
}

std::expected<std::string, std::string> echt(lk_vfs::sftp::Sitzung& sitzung, std::string_view pfad) {
    auto r = sitzung.realpath(pfad);
    if (r) return *r;
    // A file missing on the server keeps its path as given, so an upload can create it again.
    if (r.error().art == lk_vfs::IoArt::NotFound) return std::string(pfad);
    return std::unexpected(r.error().meldung);
}

void oeffnen(const entfernt::Ort& ort) {
    const auto name = lk_ops::letzter_name(ort.pfad);
    // Without a file name the copy would be the edit's folder itself.
    if (!name || name->empty() || *name == "." || *name == "..") {
        melden(fmt::format("{}: kein Dateiname", ort_text(ort)));
        return;
    }
    // An edit of the same file is reused, so one server file does not get two copies. Paths are
    // compared by their parts, not by their spelling.
    for (auto& b : t().alle) {
        if (b.ort.name != ort.name || lk_vfs::pfad_teile(b.ort.pfad) != lk_vfs::pfad_teile(ort.pfad)) continue;
        // Nothing to do: the editor opens by itself when the running fetch ends.
        if (b.zustand == Zustand::WirdGeholt) return;
        // Unsent changes exist only in the copy, and a new fetch would overwrite them, so the
        // editor opens the copy as it is.
        if (b.offen()) {
            if (t().u.bearbeiten) t().u.bearbeiten(b.kopie);
            return;
        }
        holen(b.id);
        return;
    }
    auto basis = ordner();
    if (!basis) {
        melden(fmt::format("{}: {}", ort_text(ort), basis.error()));
        return;
    }
    const std::uint64_t n = ++t().nr;
    Bearbeitung b;
    b.ort = ort;
    b.ordner = (*basis / ordner_name(ort.name, n)).string();
    b.kopie = lk_ops::pfad_verbinden(b.ordner, *name);
    b.id = ID_BASIS + n;
    // `b` is moved from here on, hence the id is computed again below. The entry must be in the
    // table before `holen`, which finds it by id.
    t().alle.push_back(std::move(b));
    anzahl_setzen();
    if (t().u.takt_faden) takt_starten();
    holen(ID_BASIS + n);
}

void holen(std::uint64_t id) {
    Bearbeitung* b = suchen(id);
    if (!b) return;
    // The server's state is passed along only if the copy still stands as it was transferred;
    // otherwise the thread has to fetch the file even when the server's version is the same.
    std::optional<Serverstand> bekannt;
    if (b->server_stand && b->stand_uebertragen && gleich(stand_lesen(b->kopie), b->stand_uebertragen))
        bekannt = b->server_stand;
    b->zustand = Zustand::WirdGeholt;
    knopf(id);
    // `g` is taken when the fetch begins, so a result that arrives after `zuruecksetzen` is
    // recognised and dropped.
    std::thread([id, ort = b->ort, kopie = b->kopie, ordner = b->ordner, bekannt, g = t().generation] {
        auto r = herunterladen(ort, kopie, ordner, bekannt);
        hauptfaden::posten([id, r = std::move(r), ordner, g] {
            if (!t().gesetzt || t().generation != g) return;
            // The edit ended while its file came: what arrived goes with its folder.
            if (!suchen(id)) return ordner_weg(ordner);
            geholt(id, r);
        });
    }).detach();
}

void geholt(std::uint64_t id, const std::expected<Serverstand, std::string>& ergebnis) {
    Bearbeitung* b = suchen(id);
    if (!b) return;
    if (!ergebnis) {
        // Built before `entfernen`, which erases the entry `b` points to.
        const std::string text = fmt::format("{}: {}", ort_text(b->ort), ergebnis.error());
        // If the first fetch fails there is no usable copy and the edit goes. If a later one
        // fails, the earlier copy stays, marked as not uploaded when it differs from its last
        // transfer.
        if (!b->stand_uebertragen) {
            entfernen(id);
        } else {
            b->zustand = Zustand::Geholt;
            if (b->offen()) b->zustand = Zustand::NichtHochgeladen;
            knopf(id);
        }
        melden(text);
        return;
    }
    b->server_stand = *ergebnis;
    // Both states are set to the fresh copy, so the poll sees no change until the user saves.
    b->stand_uebertragen = b->stand_zuletzt = stand_lesen(b->kopie);
    b->stand_abgelehnt.reset();
    b->zustand = Zustand::Geholt;
    herkunft_schreiben(*b);
    knopf(id);
    if (t().u.bearbeiten) t().u.bearbeiten(b->kopie);
}

// A change is reported only once it looks the same in two polls in a row. With A transferred and B
// saved, the first poll notes B in `stand_zuletzt` and the second returns the id; if the file has
// become C by then, it waits another round.
std::vector<std::uint64_t> pruefen() {
    std::vector<std::uint64_t> ids;
    for (auto& b : t().alle) {
        if (beschaeftigt(b) || !b.stand_uebertragen) continue;
        const auto jetzt = stand_lesen(b.kopie);
        // A copy that is gone for the moment, as can happen while a program saves, is left for the
        // next poll.
        if (!jetzt) continue;
        // `stand_abgelehnt` holds back a state whose upload failed or was cancelled; otherwise the
        // poll would try, or ask, again on each round.
        if (!gleich(jetzt, b.stand_uebertragen) && !gleich(jetzt, b.stand_abgelehnt) && gleich(jetzt, b.stand_zuletzt)) {
            ids.push_back(b.id);
        } else {
            b.stand_zuletzt = jetzt;
        }
    }
    return ids;
}

void takt() {
    for (std::uint64_t id : pruefen()) hochladen(id);
}

void hochladen(std::uint64_t id) {
    Bearbeitung* b = suchen(id);
    if (!b || beschaeftigt(*b)) return;
    // Set before the thread starts, so neither the poll nor a second call can begin another upload
    // of this edit.
    b->zustand = Zustand::WirdHochgeladen;
    Auftrag a{id,      b->ort, b->kopie, b->server_stand, t().u.ablage ? t().u.ablage() : std::string(),
              t().u.server_geaendert, b->zwischen};
    knopf(id);
    std::thread([a = std::move(a)] {
        Hoch h = hochladen_lauf(a);
        posten([h = std::move(h)] { hochgeladen(h); });
    }).detach();
}

void jetzt_hochladen(std::uint64_t id) {
    if (Bearbeitung* b = suchen(id)) b->stand_abgelehnt.reset();
    hochladen(id);
}

void hochgeladen(const Hoch& h) {
    Bearbeitung* b = suchen(h.id);
    if (!b) return;
    b->zwischen = h.zwischen;
    std::optional<std::string> meldung;
    const bool ok = std::holds_alternative<Hoch::Hochgeladen>(h.ergebnis);
    if (const auto* hoch = std::get_if<Hoch::Hochgeladen>(&h.ergebnis)) {
        // After keeping both, the edit belongs to the new file: later uploads go there and leave
        // the other version alone.
        if (hoch->neuer_pfad) b->ort.pfad = *hoch->neuer_pfad;
        b->server_stand = hoch->server;
        // The state from the start of the upload, not the present one, so a save made meanwhile
        // still counts as unsent.
        b->stand_uebertragen = h.stand;
        b->stand_abgelehnt.reset();
        b->hochgeladen_um = t().u.jetzt ? t().u.jetzt() : std::chrono::system_clock::now();
        b->zustand = Zustand::Gespeichert;
        herkunft_schreiben(*b);
        protokoll::schreiben(fmt::format("F4: {} hochgeladen", ort_text(b->ort)));
    } else {
        // The poll leaves this state alone from now on; a further save or an upload asked for by
        // the user tries again.
        b->stand_abgelehnt = h.stand;
        b->zustand = Zustand::NichtHochgeladen;
        // A cancelled question gives no message, since the user made that choice.
        if (const auto* f = std::get_if<Hoch::Fehlgeschlagen>(&h.ergebnis))
            meldung = fmt::format("„{}“ nicht hochgeladen ({}): {}", b->name(), ort_text(b->ort), f->text);
    }
    knopf(h.id);
    if (ok && t().u.neu_laden) t().u.neu_laden();
    if (meldung) melden(*meldung);
    // While a quit waits, each finished upload counts one down and is reported with its success.
    // The counter is cleared before the callback, which may start something new.
    if (t().beenden && *t().beenden > 0) {
        if (--*t().beenden == 0) t().beenden.reset();
        if (t().u.fuer_beenden) t().u.fuer_beenden(ok);
    }
}

std::vector<beenden::Offen> offene() {
    std::vector<beenden::Offen> liste;
    for (const auto& b : t().alle)
        if (b.zustand != Zustand::WirdGeholt && b.offen())
            liste.push_back({lk_vfs::utf8_reparieren(fs::path(b.kopie).filename().string()), b.ort.name});
    return liste;
}

// Returns how many results a waiting quit has to expect; 0 means it need not wait.
std::uint64_t alle_hochladen() {
    std::vector<std::uint64_t> ids;
    for (const auto& b : t().alle)
        if (b.zustand != Zustand::WirdGeholt && b.offen()) ids.push_back(b.id);
    if (ids.empty()) return 0;
    // Set before the uploads start. One that is already running is counted but not started again,
    // as its result counts down like the others.
    t().beenden = ids.size();
    for (std::uint64_t id : ids) {
        Bearbeitung* b = suchen(id);
        if (!b || b->zustand == Zustand::WirdHochgeladen) continue;
        b->stand_abgelehnt.reset();
        hochladen(id);
    }
    return ids.size();
}

void beenden(std::uint64_t id) {
    const Bearbeitung* b = suchen(id);
    if (!b) return;
    // An upload cannot be called off, so the edit stays until its result is in.
    if (b->zustand == Zustand::WirdHochgeladen) {
        if (t().u.piepen) t().u.piepen();
        return;
    }
    if (b->offen()) {
        const std::string text = fmt::format("„{}“ hat Änderungen, die noch nicht auf dem Server sind. Beim Beenden der "
                                             "Bearbeitung wird die Kopie auf dem Rechner gelöscht.",
                                             b->name());
        // Without a way to ask, the changes are kept and the edit goes on.
        if (!t().u.bestaetigen || !t().u.bestaetigen("Änderungen verwerfen?", text, "Verwerfen")) return;
    }
    entfernen(id);
}

void entfernen(std::uint64_t id) {
    auto& alle = t().alle;
    const auto it = std::find_if(alle.begin(), alle.end(), [id](const Bearbeitung& b) { return b.id == id; });
    if (it != alle.end()) {
        // Copied first, because erasing the entry destroys its folder name.
        const std::string weg = it->ordner;
        alle.erase(it);
        anzahl_setzen();
        ordner_weg(weg);
    }
    // Also runs when there is no such entry, so a button left over for this id goes too.
    if (t().u.knopf_weg) t().u.knopf_weg(id);
}

void aufraeumen() {
    // A copy with changes that are not on the server stays where the quit's question said it would.
    for (const auto& b : t().alle)
        if (!b.offen()) ordner_weg(b.ordner);
}

std::size_t verwaiste_anbieten() {
    auto basis = ordner();
    if (!basis) return 0;
    // The folders are collected before the work starts, because the loop below renames and deletes
    // in the directory being listed. Sorting makes the order the same on each run.
    std::vector<fs::path> ordner_liste;
    std::error_code ec;
    for (fs::directory_iterator i(*basis, ec), ende; !ec && i != ende; i.increment(ec))
        if (i->is_directory(ec) && !i->is_symlink(ec)) ordner_liste.push_back(i->path());
    std::sort(ordner_liste.begin(), ordner_liste.end());
    std::size_t aufgenommen = 0;
    for (const auto& o : ordner_liste) {
        const auto pid = ordner_pid(o.filename().string());
        // Folders with another kind of name stay untouched, as do those of this process and of
        // processes still running, whose edits are in use.
        if (!pid || *pid == ::getpid() || laeufe::laeuft(*pid)) continue;
        const auto h = herkunft_lesen(o);
        // Without the note nothing tells what the copy is: it stays for the user.
        if (!h) {
            // Without a note the folder goes only if it is empty or holds nothing but unfinished
            // downloads, and only if it could be listed to the end.
            bool nur_reste = true;
            for (fs::directory_iterator i(o, ec), ende; !ec && i != ende; i.increment(ec))
                if (!i->path().filename().string().ends_with(".lk-holen")) nur_reste = false;
            if (nur_reste && !ec) ordner_weg(o.string());
            continue;
        }
        const auto name = lk_ops::letzter_name(h->ort.pfad);
        if (!name) continue;
        const auto jetzt = stand_lesen((o / *name).string());
        // The copy is gone or stands as after its last transfer: nothing unsent would be lost with
        // the folder.
        if (!jetzt || *jetzt == h->stand) {
            ordner_weg(o.string());
            continue;
        }
        // Changes that never reached the server: an edit of this run again, under a folder of this run.
        const std::uint64_t n = ++t().nr;
        // The new name carries this run's process id, so another instance starting later sees the
        // folder as in use. If the rename fails, the folder stays for a later run.
        const fs::path neu = *basis / ordner_name(h->ort.name, n);
        if (::rename(o.c_str(), neu.c_str()) != 0) continue;
        Bearbeitung b;
        b.ort = h->ort;
        b.ordner = neu.string();
        b.kopie = lk_ops::pfad_verbinden(b.ordner, *name);
        b.id = ID_BASIS + n;
        // The old transfer state differs from the copy, which makes `offen` true: the edit appears
        // in the quit's question, and opening the file shows this copy instead of fetching over
        // it.
        b.stand_uebertragen = h->stand;
        b.server_stand = h->server;
        b.stand_zuletzt = jetzt;
        // Nothing goes up by itself at start (nor asks over the window): "Jetzt hochladen" or the copy's
        // next change does it, as after a failed upload.
        b.stand_abgelehnt = jetzt;
        b.zustand = Zustand::NichtHochgeladen;
        t().alle.push_back(std::move(b));
        anzahl_setzen();
        knopf(ID_BASIS + n);
        protokoll::schreiben(fmt::format("F4: {} aus einem früheren Lauf, noch nicht hochgeladen ({})", ort_text(h->ort),
                                         neu.string()));
        ++aufgenommen;
    }
    if (aufgenommen > 0 && t().u.takt_faden) takt_starten();
    return aufgenommen;
}

const std::vector<Bearbeitung>& alle() { return t().alle; }

const Bearbeitung* finden(std::uint64_t id) { return suchen(id); }

// Reads the atomic, not the table, so it can be called from any thread.
std::size_t anzahl() { return ANZAHL.load(); }

std::string uhrzeit(std::chrono::system_clock::time_point zeit) {
    const std::time_t s = std::chrono::system_clock::to_time_t(zeit);
    struct ::tm ortszeit {};
    ::localtime_r(&s, &ortszeit);
    char puffer[16];
    const std::size_t n = std::strftime(puffer, sizeof puffer, "%H:%M", &ortszeit);
    return std::string(puffer, n);
}

// Depends only on the edit passed in. `art` is 1 for a saved edit and 2 for one not uploaded; the
// other states keep the default.
Knopf knopf_fuer(const Bearbeitung& b) {
    Knopf k;
    const std::string name = b.name();
    k.tipp = fmt::format("{} auf „{}“ – Klick zeigt das Menü", lk_vfs::utf8_reparieren(b.ort.pfad), b.ort.name);
    switch (b.zustand) {
        case Zustand::WirdGeholt: k.text = fmt::format("✎ {} · {} · wird geholt …", name, b.ort.name); break;
        case Zustand::Geholt: k.text = fmt::format("✎ {} · {}", name, b.ort.name); break;
        case Zustand::WirdHochgeladen: k.text = fmt::format("✎ {} · wird hochgeladen …", name); break;
        case Zustand::Gespeichert:
            k.text = fmt::format("✓ {} auf „{}“ gespeichert · {}", name, b.ort.name,
                                 b.hochgeladen_um ? uhrzeit(*b.hochgeladen_um) : std::string());
            k.art = 1;
            break;
        case Zustand::NichtHochgeladen:
            // U+FE0E asks for the warning sign in text style instead of as a coloured emoji.
            k.text = fmt::format("\u26A0\uFE0E {} · nicht hochgeladen", name);
            k.art = 2;
            break;
    }
    return k;
}

std::optional<MenueInhalt> menue(std::uint64_t id) {
    const Bearbeitung* b = suchen(id);
    // The edit may have ended between showing the button and the click on it; then there is no
    // menu.
    if (!b) return std::nullopt;
    MenueInhalt m;
    m.zeilen = {b->name(), fmt::format("Verbindung: {}", b->ort.name),
                fmt::format("Pfad: {}", lk_vfs::utf8_reparieren(b->ort.pfad)),
                b->hochgeladen_um ? fmt::format("zuletzt hochgeladen: {}", uhrzeit(*b->hochgeladen_um))
                                  : std::string("noch nicht hochgeladen")};
    m.beschaeftigt = beschaeftigt(*b);
    return m;
}

}  // namespace fernbearbeiten
