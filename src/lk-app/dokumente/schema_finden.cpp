// Which schema a file has, loading it, the catalog, the cache and the download through curl.
//
// Lookup and loading never touch the network: downloads happen only on the user's request, on a thread
// of their own, and land in the cache by a rename so that a reader sees the old copy or the new one.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "lk-app/dokumente/schema.h"
#include "lk-app/dokumente/yaml_intern.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/plattform/hauptfaden.h"
#include "lk-vfs/kindprozess.h"
#include "lk-vfs/lesen.h"
#include "lk-vfs/lib.h"

// Resolves the schema that applies to a document and fetches schemas into a disk cache. finden
// turns a path and its text into a Fundort, which is a local file, an address or a built-in text,
// and laden turns that into a parsed Schema. Both halves meet in zwischenspeicher: herunterladen
// stores an address under the path derived there, and laden and katalog_laden read from that same
// path. An address without a readable cache file therefore ends in NichtGeladen, and after a
// download the lookup has to run again to see the new file. The counter behind the temporary names
// is the one mutable variable that threads share here.
extern char** environ;

namespace schema {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view CURL = "/usr/bin/curl";
constexpr std::string_view STANDARD_KATALOG = "https://www.schemastore.org/api/json/catalog.json";

std::string systemtext(int err) { return lk_vfs::IoFehler::aus_errno(err).anzeige(); }

// Reads a regular file of at most `grenze` bytes; FIFOs, devices and folders are refused unread.
std::expected<std::string, std::string> datei_lesen(const fs::path& p, std::uintmax_t grenze) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, and O_NOCTTY keeps a
    // terminal device from becoming the controlling terminal. The type is checked afterwards on
    // the open descriptor, so the file that was checked is also the file that is read.
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::unexpected(systemtext(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // errno is saved first because close may overwrite it.
        const int e = errno;
        ::close(fd);
        return std::unexpected(systemtext(e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(std::string(S_ISDIR(st.st_mode) ? "ist ein Ordner" : "keine gewöhnliche Datei"));
    }
    if (static_cast<std::uintmax_t>(st.st_size) > grenze) {
        ::close(fd);
        return std::unexpected(fmt::format("größer als {} Bytes", grenze));
    }
    // The limit is passed on again because the file can grow after fstat. EFBIG from this read
    // gets the same message as the size check above.
    auto aus = lk_vfs::alles_lesen(fd, static_cast<std::size_t>(grenze));
    ::close(fd);
    if (!aus && aus.error() == EFBIG) return std::unexpected(fmt::format("größer als {} Bytes", grenze));
    if (!aus) return std::unexpected(systemtext(aus.error()));
    return std::move(*aus);
}

// For messages only: the repaired text can differ from the bytes on disk, so files are opened
// through the original path.
std::string anzeige(const fs::path& p) { return lk_vfs::utf8_reparieren(p.native()); }

// The first white-space separated word of a text.
std::string_view erstes_wort(std::string_view s) {
    // The result is a view into the caller's text and is empty for a blank one. " a.json  rest"
    // gives "a.json". Invalid bytes do not end the word, they stay part of it.
    s = yaml::zeichen::trimmen(s);
    std::size_t i = 0;
    while (i < s.size()) {
        const auto z = lk_vfs::utf8_zeichen_bei(s, i);
        if (z.gueltig && lk_vfs::leerraum(z.wert)) break;
        i += z.laenge;
    }
    return s.substr(0, i);
}

// Sorts a schema reference by its prefix. Relative paths count from the folder of the document,
// not from the working directory: "schema/a.json" named in /home/x/b.yaml becomes
// /home/x/schema/a.json. Without HOME a "~/" path stays as written. An http address is accepted as
// an Adresse here, but herunterladen refuses to fetch it.
Fundort einordnen(std::string_view wert, const fs::path& datei) {
    if (wert.starts_with("http://") || wert.starts_with("https://")) return Adresse{std::string(wert)};
    if (wert.starts_with("~/")) {
        const char* h = std::getenv("HOME");
        if (!h || !*h) return Datei{fs::path(std::string(wert))};
        return Datei{fs::path(h) / std::string(wert.substr(2))};
    }
    const fs::path w{std::string(wert)};
    if (w.is_absolute()) return Datei{w};
    const fs::path ordner = datei.has_parent_path() ? datei.parent_path() : fs::path("/");
    return Datei{ordner / w};
}

// Rule 1: "# yaml-language-server: $schema=…" or "# $schema: …" among the first 20 lines.
std::optional<std::string> aus_kommentar(std::string_view text) {
    std::size_t a = 0;
    // Blank lines and "---" use up the 20 lines too. For text without a final newline the last
    // pass sets a to size + 1; with one, a single empty line follows at a == size.
    for (int n = 0; n < 20 && a <= text.size(); ++n) {
        std::size_t b = text.find('\n', a);
        const bool letzte = b == std::string_view::npos;
        if (letzte) b = text.size();
        std::string_view z = text.substr(a, b - a);
        if (z.ends_with('\r')) z.remove_suffix(1);
        a = b + 1;
        z = yaml::zeichen::trimmen(z);
        if (z.empty() || z == "---") {
            if (letzte) break;
            continue;
        }
        // The first line with real content ends the search, so a "$schema=" further down in the
        // data is not taken for a directive.
        if (!z.starts_with('#')) return std::nullopt;
        if (const auto p = z.find("$schema="); p != std::string_view::npos) {
            const auto w = erstes_wort(z.substr(p + 8));
            // A directive without a value ends this rule only; finden then goes on with the
            // "$schema" key.
            if (w.empty()) return std::nullopt;
            return std::string(w);
        }
        std::string_view r = z;
        while (r.starts_with('#')) r.remove_prefix(1);
        r = yaml::zeichen::trimmen(r);
        if (r.starts_with("$schema:")) {
            const auto w = erstes_wort(r.substr(8));
            if (w.empty()) return std::nullopt;
            return std::string(w);
        }
        if (letzte) break;
    }
    return std::nullopt;
}

// Rule 2: a "$schema" key in the first 4096 bytes.
std::optional<std::string> aus_schluessel(std::string_view text) {
    std::size_t grenze = std::min<std::size_t>(text.size(), 4096);
    // If the cut falls inside a multi-byte character, it moves back to that character's lead byte,
    // so the window ends on a whole character. Bytes of the form 10xxxxxx are continuation bytes.
    if (grenze < text.size())
        while (grenze > 0 && (static_cast<unsigned char>(text[grenze]) & 0xC0) == 0x80) --grenze;
    const std::string_view f = text.substr(0, grenze);
    auto raum = [&](std::size_t i) {
        while (i < f.size()) {
            const auto z = lk_vfs::utf8_zeichen_bei(f, i);
            if (!z.gueltig || !lk_vfs::leerraum(z.wert)) break;
            i += z.laenge;
        }
        return i;
    };
    // This is a text search, not a parse, so it also works on unfinished documents and on a window
    // cut in mid-structure. The 9 is the length of "$schema" with its quotes. A hit counts only if
    // a colon and an opening quote follow; otherwise the search goes on, for instance when
    // "$schema" is itself a value. Nesting depth plays no part.
    for (std::size_t p = f.find("\"$schema\""); p != std::string_view::npos; p = f.find("\"$schema\"", p + 9)) {
        std::size_t i = raum(p + 9);
        if (i >= f.size() || f[i] != ':') continue;
        i = raum(i + 1);
        if (i >= f.size() || f[i] != '"') continue;
        const std::size_t e = f.find('"', i + 1);
        // Without a closing quote the value runs to the end of the window.
        const std::string_view w = f.substr(i + 1, e == std::string_view::npos ? std::string_view::npos : e - i - 1);
        if (w.empty()) return std::nullopt;
        return std::string(w);
    }
    return std::nullopt;
}

// 64-bit FNV-1a: xor the byte in, then multiply, with overflow wrapping. The result is part of the
// cache file names, so any change here makes existing cache files unfindable.
std::uint64_t fnv1a(std::string_view s) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (char c : s) {
        // The cast matters where char is signed: a byte from 0x80 up would otherwise be
        // sign-extended and flip the upper bits of the hash as well.
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

// A new temporary file beside the target, unique to this call, never through a link.
std::expected<std::pair<int, fs::path>, std::string> temp_anlegen(const fs::path& ziel) {
    static std::atomic<unsigned> zaehler{0};
    // The file lies in the target's folder so that the later rename stays on one file system. A
    // target "x.json" gives a name like "x.4711.0.tmp": the process id separates processes, and
    // the atomic counter separates threads.
    const std::string stamm = ziel.extension() == ".json" ? ziel.stem().native() : ziel.filename().native();
    for (int versuch = 0; versuch < 100; ++versuch) {
        const fs::path t = ziel.parent_path() / fmt::format("{}.{}.{}.tmp", stamm, ::getpid(), zaehler++);
        // O_EXCL makes the open fail if the name exists, for example as a leftover of an earlier
        // process with the same id; the loop then takes the next number. Other errors end it at
        // once. The caller owns the returned descriptor and the file.
        const int fd = ::open(t.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return std::pair{fd, t};
        if (errno != EEXIST) return std::unexpected(systemtext(errno));
    }
    return std::unexpected(systemtext(EEXIST));
}

// write may accept fewer bytes than offered, so pointer and remainder advance until nothing is
// left: of 100 bytes with 60 taken, the next call offers 40. A call interrupted by a signal is
// repeated. `fehler` is set only when the result is false.
bool alles_schreiben(int fd, const char* p, std::size_t n, int& fehler) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
            fehler = errno;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// startfehler means something only while gestartet is false. A failed write into the target is
// kept apart in schreibfehler, because erfolg is then false too while fehlertext may be empty.
struct CurlErgebnis {
    bool gestartet = false;
    int startfehler = 0;
    bool erfolg = false;
    std::string fehlertext;  // curl's error output, or why we stopped it
    int schreibfehler = 0;
};

// Runs curl with its output into `fd`, cutting it off beyond the size limit or past the time limit
// (curl's own limits do not hold for every server answer).
CurlErgebnis curl_laufen(const std::vector<std::string>& argumente, int fd, int sekunden) {
    CurlErgebnis r;
    int aus[2], fehler[2];
    // O_CLOEXEC keeps the original pipe ends out of the started program; only the copies made by
    // dup2 as 1 and 2 survive there. The parent closes its own write ends after the start, since
    // otherwise read would never report the end of the output.
    if (::pipe2(aus, O_CLOEXEC) != 0) {
        r.startfehler = errno;
        return r;
    }
    if (::pipe2(fehler, O_CLOEXEC) != 0) {
        r.startfehler = errno;
        ::close(aus[0]), ::close(aus[1]);
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, aus[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fehler[1], 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    // The pointers refer into `argumente`, which has to stay unchanged until the start is done.
    // The list must end with a null pointer.
    for (const auto& a : argumente) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    kindprozess::Attribute attr;
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno, and it does not search
    // PATH, so argv[0] has to be a full path.
    const int s = ::posix_spawn(&pid, argv[0], &fa, attr.zeiger(), argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(aus[1]), ::close(fehler[1]);
    if (s != 0) {
        r.startfehler = s;
        ::close(aus[0]), ::close(fehler[0]);
        return r;
    }
    r.gestartet = true;
    // Five seconds more than curl gets through --max-time, so that curl normally gives up first
    // and reports its own error. With 30 seconds this loop cuts off after 35. The steady clock is
    // not affected by changes of the system time.
    const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(sekunden) + std::chrono::seconds(5);
    std::size_t menge = 0;
    bool abgebrochen = false;
    bool offen_aus = true, offen_fehler = true;
    char puffer[65536];
    while (offen_aus || offen_fehler) {
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(ende - std::chrono::steady_clock::now()).count();
        if (rest <= 0) {
            r.fehlertext = fmt::format("keine Antwort innerhalb von {} s", sekunden);
            abgebrochen = true;
            break;
        }
        // poll ignores a negative descriptor. Without this, a stream that has already ended would
        // report its hang-up on every pass and keep the loop spinning.
        pollfd p[2] = {{offen_aus ? aus[0] : -1, POLLIN, 0}, {offen_fehler ? fehler[0] : -1, POLLIN, 0}};
        const int n = ::poll(p, 2, static_cast<int>(std::min<long long>(rest, 1000)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        // A hang-up leads to a read as well, since data may still be in the pipe; only a result of
        // 0 or an error closes the stream.
        if (offen_aus && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t k = ::read(aus[0], puffer, sizeof puffer);
            if (k <= 0) {
                offen_aus = false;
            } else {
                menge += static_cast<std::size_t>(k);
                // Checked before writing, so the target never grows beyond the limit.
                if (menge > GROESSTE_DATEI) {
                    r.fehlertext = fmt::format("Antwort größer als {} Bytes", GROESSTE_DATEI);
                    abgebrochen = true;
                    break;
                }
                if (!alles_schreiben(fd, puffer, static_cast<std::size_t>(k), r.schreibfehler)) {
                    abgebrochen = true;
                    break;
                }
            }
        }
        if (offen_fehler && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t k = ::read(fehler[0], puffer, sizeof puffer);
            // Both streams are drained in the same loop, because curl would block on a full pipe.
            // Once 4096 bytes of error text are collected, further output is still read but
            // dropped.
            if (k <= 0) offen_fehler = false;
            else if (r.fehlertext.size() < 4096) r.fehlertext.append(puffer, static_cast<std::size_t>(k));
        }
    }
    // Has to come before waitpid, which would otherwise wait for a curl that is still running.
    if (abgebrochen) ::kill(pid, SIGKILL);
    ::close(aus[0]), ::close(fehler[0]);
    int status = 0;
    // Collects the exit status so that no zombie remains, repeating the call when a signal
    // interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.erfolg = !abgebrochen && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

}  // namespace

// An empty variable counts as unset. The cache name follows from the address, so another catalog
// gets its own cache file and does not overwrite the standard one.
std::string katalog_adresse() {
    const char* k = std::getenv("LK_SCHEMA_KATALOG");
    return (k && *k) ? std::string(k) : std::string(STANDARD_KATALOG);
}

fs::path cache_ordner() { return konfig::cache_ordner() / "schemata"; }

// Maps an address to its cache file: 16 hex digits of the hash, a dash, then up to 60 harmless
// characters of the last path segment for human readers. "schema.json?v=2" ends as
// "schema.jsonv2", and an address ending in a slash leaves that part empty. The hash covers the
// whole address, so equal last segments do not collide, and with slashes dropped the name stays
// inside the cache folder.
fs::path zwischenspeicher(std::string_view adresse) {
    const auto schnitt = adresse.rfind('/');
    const std::string_view letzter = schnitt == std::string_view::npos ? adresse : adresse.substr(schnitt + 1);
    std::string name;
    for (char c : letzter) {
        if (name.size() >= 60) break;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')
            name += c;
    }
    return cache_ordner() / fmt::format("{:016x}-{}", fnv1a(adresse), name);
}

// The first rule that names something wins, even if its target does not exist; laden reports that
// later. After the two rules on the text come a neighbour file (kunden.json looks for
// kunden.schema.json), the program's own two configuration files and last the cached catalog,
// which is read and parsed anew each time the lookup gets that far. Eingebaut holds just a
// pointer, so the built-in text must outlive the Fundort.
std::optional<Fundort> finden(const fs::path& datei, std::string_view text) {
    if (auto w = aus_kommentar(text)) return einordnen(*w, datei);
    if (auto w = aus_schluessel(text)) return einordnen(*w, datei);
    if (datei.has_parent_path() && !datei.stem().empty()) {
        const fs::path neben = datei.parent_path() / (lk_vfs::utf8_reparieren(datei.stem().native()) + ".schema.json");
        std::error_code f;
        if (fs::is_regular_file(neben, f)) return Datei{neben};
    }
    const auto ordner = konfig::ordner();
    if (lk_vfs::gleiche_datei(datei.native(), (ordner / "einstellungen.yaml").native()))
        return Eingebaut{&einstellungen_schema::text()};
    if (lk_vfs::gleiche_datei(datei.native(), (ordner / "favoriten.yaml").native())) return Eingebaut{&favoriten_text()};
    if (datei.has_filename()) {
        if (const auto katalog = katalog_laden()) {
            const std::string name = lk_vfs::utf8_reparieren(datei.filename().native());
            if (auto t = katalog_treffer(*katalog, lk_vfs::utf8_reparieren(datei.native()), name)) return Adresse{t->url};
        }
    }
    return std::nullopt;
}

std::expected<Schema, Ladefehler> laden(const Fundort& fundort) {
    auto schema_aus = [](std::string_view text, std::string_view quelle) -> std::expected<Schema, Ladefehler> {
        auto s = Schema::aus_text(text, quelle);
        if (!s) return std::unexpected(Ladefehler{Ladefehler::Art::Meldung, s.error()});
        return std::move(*s);
    };
    if (const auto* d = std::get_if<Datei>(&fundort)) {
        auto text = datei_lesen(d->pfad, GROESSTE_DATEI);
        if (!text) return std::unexpected(Ladefehler{Ladefehler::Art::Meldung, fmt::format("{}: {}", anzeige(d->pfad), text.error())});
        if (!lk_vfs::utf8_gueltig(*text))
            return std::unexpected(Ladefehler{Ladefehler::Art::Meldung, fmt::format("{}: kein gültiges UTF-8", anzeige(d->pfad))});
        return schema_aus(*text, anzeige(d->pfad));
    }
    if (const auto* a = std::get_if<Adresse>(&fundort)) {
        auto text = datei_lesen(zwischenspeicher(a->url), GROESSTE_DATEI);
        // Any failure to read the cache file counts as not loaded, and the error carries the
        // address instead of a message, so that the caller can offer it for download.
        if (!text) return std::unexpected(Ladefehler{Ladefehler::Art::NichtGeladen, a->url});
        return schema_aus(*text, a->url);
    }
    return schema_aus(*std::get<Eingebaut>(fundort).text, "eingebaut");
}

std::optional<Json> katalog_laden() {
    auto text = datei_lesen(zwischenspeicher(katalog_adresse()), GROESSTE_DATEI);
    if (!text) return std::nullopt;
    // The false turns exceptions off: a damaged catalog yields a discarded value and so counts as
    // no catalog.
    Json j = Json::parse(*text, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

// Returns the first entry in catalog order with a matching pattern. Entries or patterns of an
// unexpected type are passed over one by one, so one malformed entry does not disable the rest.
std::optional<Katalogtreffer> katalog_treffer(const Json& katalog, std::string_view voller_pfad, std::string_view name) {
    if (!katalog.is_object()) return std::nullopt;
    const auto it = katalog.find("schemas");
    if (it == katalog.end() || !it->is_array()) return std::nullopt;
    for (const auto& eintrag : *it) {
        if (!eintrag.is_object()) continue;
        const auto url = eintrag.find("url");
        if (url == eintrag.end() || !url->is_string()) continue;
        const auto muster = eintrag.find("fileMatch");
        if (muster == eintrag.end() || !muster->is_array()) continue;
        for (const auto& m : *muster) {
            if (!m.is_string()) continue;
            std::string_view p = m.get_ref<const std::string&>();
            std::string_view rest = p;
            while (rest.starts_with("**/")) rest.remove_prefix(3);
            while (rest.starts_with('*')) rest.remove_prefix(1);
            if (rest.empty() || rest == ".yml" || rest == ".yaml" || rest == ".json") continue;
            if (p.starts_with('!')) continue;
            bool passt = false;
            if (p.find('/') != std::string_view::npos) {
                while (p.starts_with("**/")) p.remove_prefix(3);
                passt = muster_passt("**/" + std::string(p), voller_pfad);
            } else {
                passt = muster_passt(p, name);
            }
            if (!passt) continue;
            const auto n = eintrag.find("name");
            return Katalogtreffer{n != eintrag.end() && n->is_string() ? n->get<std::string>() : url->get<std::string>(),
                                  url->get<std::string>()};
        }
    }
    return std::nullopt;
}

// Matches the whole text, not a part of it, by code points and ignoring case for A to Z only. "*"
// and "?" stop at a slash, "**" crosses it.
bool muster_passt(std::string_view muster_roh, std::string_view text_roh) {
    const std::u32string m = lk_vfs::utf8_zeichen(muster_roh);
    const std::u32string t = lk_vfs::utf8_zeichen(text_roh);
    const std::size_t breite = t.size() + 1;
    // 0 unknown, 1 no, 2 yes, for every (pattern, text) position: patterns from a catalog must not make
    // the match exponential.
    std::vector<std::uint8_t> merk((m.size() + 1) * breite, 0);
    auto gleich = [](char32_t a, char32_t b) {
        auto klein = [](char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; };
        return klein(a) == klein(b);
    };
    std::function<bool(std::size_t, std::size_t)> passt = [&](std::size_t pi, std::size_t ti) -> bool {
        // The reference stays valid through the recursion because merk is never resized. Each call
        // moves forward in the pattern, so a cell that is still being computed is not entered
        // again.
        std::uint8_t& z = merk[pi * breite + ti];
        if (z) return z == 2;
        bool ja = false;
        if (pi == m.size()) {
            ja = ti == t.size();
        } else if (m[pi] == U'*' && pi + 1 < m.size() && m[pi + 1] == U'*') {
            std::size_t p = pi + 2;
            if (p < m.size() && m[p] == U'/') ++p;
            for (std::size_t k = ti; k <= t.size() && !ja; ++k) ja = passt(p, k);
        } else if (m[pi] == U'*') {
            // Tries the rest of the pattern after zero, one or more characters. The position of a
            // slash is still tried, but not stepped over: "*.json" against "a.json" fails at k = 0
            // and succeeds at k = 1.
            for (std::size_t k = ti; k <= t.size(); ++k) {
                if (passt(pi + 1, k)) {
                    ja = true;
                    break;
                }
                if (k == t.size() || t[k] == U'/') break;
            }
        } else if (ti < t.size()) {
            if (m[pi] == U'?') ja = t[ti] != U'/' && passt(pi + 1, ti + 1);
            else ja = gleich(m[pi], t[ti]) && passt(pi + 1, ti + 1);
        }
        z = ja ? 2 : 1;
        return ja;
    };
    return passt(0, 0);
}

// Fetches into a temporary file, checks the content and only then renames it over the cache file;
// a failure before that leaves the old copy untouched. The https check also means that the
// address, passed as the last argument, cannot be read by curl as an option.
std::expected<fs::path, std::string> herunterladen(std::string_view adresse, int sekunden) {
    if (!adresse.starts_with("https://")) return std::unexpected(fmt::format("Nur https wird geladen: {}", adresse));
    const fs::path ziel = zwischenspeicher(adresse);
    std::error_code f;
    fs::create_directories(ziel.parent_path(), f);
    if (f) return std::unexpected(systemtext(f.value()));
    auto temp = temp_anlegen(ziel);
    if (!temp) return std::unexpected(temp.error());
    const auto [fd, tmp] = *temp;
    auto weg = [&] {
        std::error_code egal;
        fs::remove(tmp, egal);
    };
    // -q first: no .curlrc changes what is fetched or where it goes. Redirects stay on https.
    const std::vector<std::string> argumente{std::string(CURL), "-q", "-sSfL", "--proto", "=https", "--proto-redir", "=https",
                                             "--max-time", std::to_string(sekunden), "--max-filesize",
                                             std::to_string(GROESSTE_DATEI), "-o", "-", std::string(adresse)};
    const CurlErgebnis r = curl_laufen(argumente, fd, sekunden);
    // The data is flushed before the rename, so that a crash does not leave the final name on
    // incomplete content. errno is kept because the close that follows may change it.
    const int sync = r.erfolg ? ::fsync(fd) : 0;
    const int sync_fehler = sync != 0 ? errno : 0;
    ::close(fd);
    if (!r.gestartet) {
        weg();
        return std::unexpected(systemtext(r.startfehler));
    }
    // Asked before erfolg: a failed write, for example on a full disk, also stops curl, and the
    // general message would hide the cause.
    if (r.schreibfehler) {
        weg();
        return std::unexpected(systemtext(r.schreibfehler));
    }
    if (!r.erfolg) {
        weg();
        return std::unexpected(fmt::format("{}: {}", adresse, yaml::zeichen::trimmen(lk_vfs::utf8_reparieren(r.fehlertext))));
    }
    if (sync_fehler) {
        weg();
        return std::unexpected(systemtext(sync_fehler));
    }
    auto text = datei_lesen(tmp, GROESSTE_DATEI);
    if (!text) {
        weg();
        return std::unexpected(text.error());
    }
    // A server can answer with success and still send an HTML page. Such content must not replace
    // a usable cache file, and laden does not repeat the UTF-8 check for cached addresses.
    if (!lk_vfs::utf8_gueltig(*text) || !Json::accept(*text)) {
        weg();
        return std::unexpected(fmt::format("{}: kein gültiges JSON", adresse));
    }
    if (::rename(tmp.c_str(), ziel.c_str()) != 0) {
        const int e = errno;
        weg();
        return std::unexpected(systemtext(e));
    }
    return ziel;
}

// Returns nothing on success and the message on failure. Without an address the catalog is fetched
// anew even if a copy is cached, then searched with the same path and name as in finden, so the
// next lookup arrives at the address loaded here.
std::optional<std::string> herunterladen_fuer(const fs::path& datei, const std::optional<std::string>& adresse) {
    if (adresse) {
        auto r = herunterladen(*adresse);
        if (!r) return r.error();
        return std::nullopt;
    }
    if (auto r = herunterladen(katalog_adresse()); !r) return r.error();
    const auto katalog = katalog_laden();
    if (!katalog) return std::string("Katalog von SchemaStore nicht lesbar");
    const std::string name = datei.has_filename() ? lk_vfs::utf8_reparieren(datei.filename().native()) : std::string();
    const auto treffer = katalog_treffer(*katalog, lk_vfs::utf8_reparieren(datei.native()), name);
    if (!treffer) return fmt::format("SchemaStore kennt kein Schema für „{}“.", name);
    if (auto r = herunterladen(treffer->url); !r) return r.error();
    return std::nullopt;
}

void herunterladen_starten(fs::path datei, std::optional<std::string> adresse,
                           std::function<void(const fs::path&, const std::optional<std::string>&)> fertig) {
    // The thread is detached and works on its own copies, so the caller need not keep anything
    // alive or wait. Nothing cancels it: whatever `fertig` captures must still be valid when the
    // posted call runs. The thread's own copy of `fertig` is destroyed on this thread, so its
    // captures must allow that too.
    std::thread([datei = std::move(datei), adresse = std::move(adresse), fertig = std::move(fertig)] {
        ::pthread_setname_np(::pthread_self(), "lk-schema");
        auto fehler = herunterladen_fuer(datei, adresse);
        // The result goes through hauptfaden::posten instead of calling `fertig` from this thread.
        hauptfaden::posten([datei, fehler = std::move(fehler), fertig] { fertig(datei, fehler); });
    }).detach();
}

}  // namespace schema
