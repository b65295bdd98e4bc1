/*
 * Appends time-stamped entries to app.log and keeps that file within a limit set by size or by age
 * in days. An entry passes from schreiben() through the lock to schreiben_gesperrt(), which drops
 * outdated lines, moves an oversized file to app.log.1, and only then opens the log and adds the
 * cleaned-up message. Clock, folder, limit and the day of the last cut sit in one shared state
 * behind a mutex, while the level is an atomic read outside it. The log is opened and closed for
 * each entry, so no descriptor is held between calls.
 */
#include "lk-app/einstellungen/protokoll.h"
#include "lk-vfs/lib.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fmt/format.h>

#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/protokoll_naht.h"

namespace fs = std::filesystem;
namespace chr = std::chrono;

namespace protokoll {

// schreiben() treats a value above 2 as 0, and the ausfuehrlich() that takes a message drops the
// message then.
std::atomic<std::uint8_t> STUFE{0};

namespace {

constexpr std::uint64_t MIB = 1'048'576;
constexpr std::uint64_t TAGE_GROESSE = 50 * MIB;
constexpr std::uint64_t FEHLERSUCHE_MIN = 20 * MIB;
constexpr std::uint64_t FEHLERSUCHE_MAX = 200 * MIB;
// Width of the stamp and the space behind it: "2024-03-05 14:07:09" has 19 characters, plus one.
constexpr std::size_t EINRUECKUNG = 20;

// Shared by all threads. The helpers that take it by reference expect the caller to hold sperre,
// which must not be locked twice by one thread.
struct Zustand {
    std::mutex sperre;
    Begrenzung begrenzung{};
    // Local day of the last cut; empty means that the next write under a limit in days cuts first.
    std::optional<chr::sys_days> letzter_schnitt;
    naht::Uhr uhr;
    fs::path ordner;
};

Zustand& zustand() {
    // Built on first use, so logging also works while other static objects are being initialised.
    static Zustand z;
    return z;
}

fs::path log_ordner(const Zustand& z) { return z.ordner.empty() ? konfig::zustands_ordner() : z.ordner; }

// A clock set by a test runs while sperre is held, so it must not call anything here that locks.
chr::system_clock::time_point jetzt(const Zustand& z) { return z.uhr ? z.uhr() : chr::system_clock::now(); }

std::tm lokal(chr::system_clock::time_point t) {
    std::time_t s = chr::system_clock::to_time_t(t);
    std::tm tm{};
    ::localtime_r(&s, &tm);
    return tm;
}

chr::sys_days datum(const std::tm& tm) {
    // tm counts years from 1900 and months from 0: tm_year 124, tm_mon 2 and tm_mday 5 give
    // 2024-03-05.
    return chr::sys_days{chr::year{tm.tm_year + 1900} / chr::month{static_cast<unsigned>(tm.tm_mon + 1)} /
                         chr::day{static_cast<unsigned>(tm.tm_mday)}};
}

// Length of a valid UTF-8 sequence starting at s[i], or 0 when it is invalid.
std::size_t utf8_laenge(std::string_view s, std::size_t i) {
    const auto z = lk_vfs::utf8_zeichen_bei(s, i);
    return z.gueltig ? z.laenge : 0;
}


bool ist_leerraum(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Removes white space (in the Unicode sense) from the end; invalid bytes are no white space.
std::string_view ohne_leerraum_am_ende(std::string_view s) {
    while (!s.empty()) {
        // Steps back over at most three continuation bytes to the lead byte, as a UTF-8 sequence
        // has four bytes at most.
        std::size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t n = utf8_laenge(s, start);
        // The sequence must reach exactly to the end of the text; a broken tail does not, and ends
        // the trimming.
        if (n != s.size() - start) return s;
        char32_t cp;
        auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[start + k])); };
        // Joins the payload bits: the three bytes E2 80 83 give 0x2000 | 0 | 0x03 = U+2003, a
        // white space that is then removed.
        switch (n) {
            case 1: cp = b(0); break;
            case 2: cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F); break;
            case 3: cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F); break;
            default: cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        }
        if (!ist_leerraum(cp)) return s;
        s.remove_suffix(n);
    }
    return s;
}

// The message as it goes into the file: continuation lines start under the message text. Messages carry
// outside text (server names, ssh's output), so control characters are written as escapes: a NUL, a lone
// carriage return or a terminal escape sequence must not garble the file or the terminal that shows it.
// Tabs and the carriage return of a CRLF line end stay.
std::string aufbereiten(std::string_view nachricht) {
    // Trimmed before the loop, so a final line feed leaves no line of bare indentation behind.
    nachricht = ohne_leerraum_am_ende(nachricht);
    std::string aus;
    aus.reserve(nachricht.size() + 16);
    for (std::size_t i = 0; i < nachricht.size(); ++i) {
        const auto c = static_cast<unsigned char>(nachricht[i]);
        const bool crlf = c == '\r' && i + 1 < nachricht.size() && nachricht[i + 1] == '\n';
        if ((c < 0x20 && c != '\n' && c != '\t' && !crlf) || c == 0x7F) {
            // The byte 0x1B, for example, becomes the four visible characters \x1b.
            aus += fmt::format("\\x{:02x}", c);
        } else if (c == 0xC2 && i + 1 < nachricht.size() && static_cast<unsigned char>(nachricht[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(nachricht[i + 1]) <= 0x9F) {
            aus += fmt::format("\\u{:04x}", static_cast<unsigned char>(nachricht[++i]));  // a C1 control
        } else {
            aus.push_back(static_cast<char>(c));
            // The indentation also keeps a date inside a message from passing for the start of an
            // entry when the log is cut by days.
            if (c == '\n') aus.append(EINRUECKUNG, ' ');
        }
    }
    return aus;
}

// Reads YYYY-MM-DD from the first ten bytes, whatever follows. A shorter line, a wrong character
// or a day the calendar lacks, such as 2023-02-29, gives nothing.
std::optional<chr::sys_days> datum_am_anfang(std::string_view zeile) {
    if (zeile.size() < 10) return std::nullopt;
    auto ziffern = [&](std::size_t von, std::size_t n, int& wert) {
        wert = 0;
        for (std::size_t i = von; i < von + n; ++i) {
            if (zeile[i] < '0' || zeile[i] > '9') return false;
            wert = wert * 10 + (zeile[i] - '0');
        }
        return true;
    };
    int j, m, t;
    if (!ziffern(0, 4, j) || zeile[4] != '-' || !ziffern(5, 2, m) || zeile[7] != '-' || !ziffern(8, 2, t))
        return std::nullopt;
    chr::year_month_day ymd{chr::year{j}, chr::month{static_cast<unsigned>(m)}, chr::day{static_cast<unsigned>(t)}};
    if (!ymd.ok()) return std::nullopt;
    return chr::sys_days{ymd};
}

bool ganz_lesen(const fs::path& p, std::string& aus) {
    std::ifstream ein(p, std::ios::binary);
    if (!ein) return false;
    std::ostringstream s;
    s << ein.rdbuf();
    if (ein.bad()) return false;
    // Assigned only after a full read, so a failure leaves the caller's string alone.
    aus = std::move(s).str();
    return true;
}

bool alles_schreiben(int fd, std::string_view daten) {
    while (!daten.empty()) {
        ssize_t n = ::write(fd, daten.data(), daten.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        daten.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Keeps the file from its first line dated on or after `grenze`; a file with no such line goes.
void schneiden(const fs::path& datei, const fs::path& temp, chr::sys_days grenze) {
    std::string text;
    // A file that cannot be read or is not valid UTF-8 stays as it is.
    if (!ganz_lesen(datei, text) || !lk_vfs::utf8_gueltig(text)) return;
    std::optional<std::size_t> anfang;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t ende = text.find('\n', pos);
        std::size_t naechste = ende == std::string::npos ? text.size() : ende + 1;
        auto d = datum_am_anfang(std::string_view(text).substr(pos, naechste - pos));
        // The first match decides: everything behind it stays, undated or older lines included.
        if (d && *d >= grenze) {
            anfang = pos;
            break;
        }
        pos = naechste;
    }
    if (!anfang) {
        if (!text.empty()) ::unlink(datei.c_str());
        return;
    }
    // Nothing stands before the first line to keep, so a rewrite would change nothing.
    if (*anfang == 0) return;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    bool gut = alles_schreiben(fd, std::string_view(text).substr(*anfang));
    ::close(fd);
    // The rename swaps the shortened file in as one step; after an incomplete write the temporary
    // file goes and the log keeps its lines.
    if (gut) ::rename(temp.c_str(), datei.c_str());
    else ::unlink(temp.c_str());
}

// The caller holds sperre. Cut and rotation must come before the open, since a descriptor opened
// earlier would still refer to the file that was moved away or replaced.
void schreiben_gesperrt(Zustand& z, std::string_view nachricht, std::uint8_t stufe) {
    fs::path ordner = log_ordner(z);
    std::error_code ec;
    // An error is not looked at: without the folder the open below fails and the entry is dropped.
    fs::create_directories(ordner, ec);
    fs::path log = ordner / "app.log";

    // Read once, so that the stamp and the day of the cut cannot fall on different sides of
    // midnight.
    auto zeit = jetzt(z);
    std::tm tm = lokal(zeit);

    std::uint64_t rotation;
    if (z.begrenzung.art == Begrenzung::Art::Tage) {
        chr::sys_days heute = datum(tm);
        // An empty optional differs from any day, so the first write and the one after a changed
        // limit cut as well.
        if (z.letzter_schnitt != heute) {
            z.letzter_schnitt = heute;
            // Limits beyond any real log's age simply keep everything dated.
            std::uint64_t tage = std::min<std::uint64_t>(z.begrenzung.wert, 3'000'000);
            // With a limit of 7 on 2024-03-10 the boundary is 2024-03-03, and that day itself is
            // kept.
            chr::sys_days grenze = heute - chr::days{static_cast<int>(tage)};
            schneiden(log, ordner / "app.log.tmp", grenze);
            schneiden(ordner / "app.log.1", ordner / "app.log.log.tmp", grenze);
        }
        rotation = TAGE_GROESSE;
    } else {
        rotation = z.begrenzung.wert;
    }
    // Level 2 holds the size between 20 and 200 MiB: the default of 2 MiB is raised to 20, the 50
    // MiB used with a limit in days stay.
    if (stufe == 2) rotation = std::min(std::max(rotation, FEHLERSUCHE_MIN), FEHLERSUCHE_MAX);

    struct stat st {};
    // Tested before appending, so the entry that crosses the limit still lands in the old file.
    // The rename replaces an earlier app.log.1.
    if (::stat(log.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > rotation)
        ::rename(log.c_str(), (ordner / "app.log.1").c_str());

    int fd = ::open(log.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    // A log that may be written but not read: the pread below then fails, and the last line counts
    // as complete.
    if (fd < 0 && errno == EACCES) fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    char stempel[32];
    std::strftime(stempel, sizeof stempel, "%Y-%m-%d %H:%M:%S", &tm);
    // A line cut short (a full disk, a file-size limit) left no line feed: start this entry on a line of its
    // own rather than behind the broken one.
    struct stat offen {};
    char letztes = '\n';
    if (::fstat(fd, &offen) == 0 && offen.st_size > 0 && ::pread(fd, &letztes, 1, offen.st_size - 1) != 1)
        letztes = '\n';
    std::string zeile = fmt::format("{}{} {}\n", letztes == '\n' ? "" : "\n", stempel, aufbereiten(nachricht));
    alles_schreiben(fd, zeile);
    // Waits for the disk at level 2, so that the entry is not lost if the system goes down right
    // after it.
    if (stufe == 2) ::fsync(fd);
    ::close(fd);
}

std::string betriebssystem() {
    for (const char* datei : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream ein(datei);
        std::string zeile;
        while (std::getline(ein, zeile)) {
            if (!zeile.starts_with("PRETTY_NAME=")) continue;
            std::string_view w = std::string_view(zeile).substr(12);
            std::string aus;
            if (!w.empty() && (w.front() == '"' || w.front() == '\'')) {
                char q = w.front();
                w.remove_prefix(1);
                if (!w.empty() && w.back() == q) w.remove_suffix(1);
                for (std::size_t i = 0; i < w.size(); ++i) {
                    // Within double quotes a backslash is dropped and the character after it taken
                    // as it stands; single quotes keep both.
                    if (q == '"' && w[i] == '\\' && i + 1 < w.size()) ++i;
                    aus.push_back(w[i]);
                }
            } else {
                aus = w;
            }
            // An empty value lets the search go on, to the second file and at last to uname.
            if (!aus.empty()) return aus;
        }
    }
    struct utsname u {};
    if (::uname(&u) == 0) return fmt::format("{} {}", u.sysname, u.release);
    return "Linux";
}

// Fixed at build time: an i686 build reports i686 on a 64-bit kernel too.
constexpr const char* architektur() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return "ppc64le";
#elif defined(__s390x__)
    return "s390x";
#else
    return "unbekannt";
#endif
}

}  // namespace

void schreiben(std::string_view nachricht) {
    std::uint8_t stufe = STUFE.load(std::memory_order_relaxed);
    if (stufe > 2) stufe = 0;
    Zustand& z = zustand();
    // Held for the whole entry, so one thread cannot rotate or cut the log while another is
    // appending.
    std::lock_guard lock(z.sperre);
    try {
        schreiben_gesperrt(z, nachricht, stufe);
    } catch (...) {
        // The log never makes anything fail.
    }
}

void ausfuehrlich(std::string_view nachricht) {
    std::uint8_t stufe = STUFE.load(std::memory_order_relaxed);
    // Checked before formatting, so a dropped message costs only the atomic load.
    if (stufe != 1 && stufe != 2) return;
    try {
        schreiben(fmt::format("  {}", nachricht));
    } catch (...) {
    }
}

void einstellen(Begrenzung begrenzung) {
    Zustand& z = zustand();
    std::lock_guard lock(z.sperre);
    // Setting the same limit again keeps the day of the last cut; otherwise each such call would
    // make the next write cut again.
    if (z.begrenzung == begrenzung) return;
    z.begrenzung = begrenzung;
    z.letzter_schnitt.reset();
}

Begrenzung begrenzung() {
    Zustand& z = zustand();
    std::lock_guard lock(z.sperre);
    return z.begrenzung;
}

fs::path pfad() {
    Zustand& z = zustand();
    std::lock_guard lock(z.sperre);
    return log_ordner(z) / "app.log";
}

void start(std::string_view version) {
    try {
        schreiben(fmt::format("Start Larkspan {} ({}, {})", version, betriebssystem(), architektur()));
    } catch (...) {
    }
}

namespace naht {

void uhr_setzen(Uhr uhr) {
    Zustand& z = zustand();
    std::lock_guard lock(z.sperre);
    z.uhr = std::move(uhr);
}

void ordner_setzen(fs::path ordner) {
    Zustand& z = zustand();
    std::lock_guard lock(z.sperre);
    z.ordner = std::move(ordner);
}

// Clock and folder stay as set; their own setters restore them when given empty values.
void zuruecksetzen() {
    Zustand& z = zustand();
    std::lock_guard lock(z.sperre);
    z.begrenzung = Begrenzung{};
    z.letzter_schnitt.reset();
    STUFE.store(0);
}

}  // namespace naht

}  // namespace protokoll
