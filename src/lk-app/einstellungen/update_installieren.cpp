// Installing a release. The order is the safety: the checksum file's signature (built-in Ed25519 key) and
// the archive's SHA-256 are checked before anything is unpacked; unpacking admits only plain folders and
// files inside the work folder; the unpacked folder's identity, version and every file's digest are checked
// before the running install is touched, and again after the copy before the old one goes.
#include "lk-app/einstellungen/update.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/plattform/prozess.h"
#include "lk-vfs/kindprozess.h"
#include "lk-vfs/lib.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn below, so the restart
// script, and the new version it starts, get this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace update {

namespace {

// Compared with the "kennung" line of a package's VERSION; a package naming something else is
// refused even when its signature and digests are right.
constexpr std::string_view KENNUNG = "de.harwelt.larkspan";
// The single top folder expected in the archive: laden looks for the new install at
// entpackt/Larkspan.
constexpr std::string_view ORDNERNAME = "Larkspan";

// Guards the three replaceable hooks below and NEUSTART_FD. It isn't recursive, so no function may
// call another one that takes it while holding it.
std::mutex NAHT_SPERRE;
// An empty value in these three means the real behaviour: the running executable, fs::copy and
// ::rename.
fs::path PROGRAMM;
std::function<std::expected<void, std::string>(const fs::path&, const fs::path&)> KOPIEREN;
std::function<int(const fs::path&, const fs::path&)> UMBENENNEN;
// The write end of the restart pipe: held until this process ends.
int NEUSTART_FD = -1;

std::string systemfehler(int e) { return fmt::format("{} (os error {})", std::strerror(e), e); }
std::string fehlertext(const std::error_code& ec) { return systemfehler(ec.value()); }

// Wiped as a whole at the start of laden and after a successful installieren, so nothing that must
// survive an update may be kept in it.
fs::path arbeitsordner() { return konfig::ordner() / "update"; }

std::string getrimmt(std::string_view t) {
    return std::string(lk_vfs::ohne_ascii_leerraum(t));
}

// Takes the digest from a line such as "AB12…  name.zip" and lowers its letters, because hex()
// writes lower case and the digests are compared as plain strings.
std::string erstes_wort(std::string_view t) {
    std::string w = getrimmt(t);
    if (auto p = w.find_first_of(" \t\r\n"); p != std::string::npos) w.resize(p);
    // std::tolower is undefined for negative values, which a plain char can have for bytes above
    // 0x7F, hence the cast.
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return w;
}

// Two lower-case digits per byte with a leading zero, so 0x0a becomes "0a" and a SHA-256 is
// exactly 64 characters long.
std::string hex(const unsigned char* d, std::size_t n) {
    std::string h;
    for (std::size_t i = 0; i < n; ++i) h += fmt::format("{:02x}", d[i]);
    return h;
}

// None for an odd length or any character that isn't a hexadecimal digit. Empty input gives an
// empty string, so callers must check the size they need.
std::optional<std::string> aus_hex(std::string_view h) {
    if (h.size() % 2) return std::nullopt;
    std::string b(h.size() / 2, '\0');
    std::size_t n = 0;
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(b.data()), b.size(), h.data(), h.size(), nullptr, &n, nullptr) != 0 ||
        n != b.size())
        return std::nullopt;
    return b;
}

// SHA-256 of a file, read in large blocks.
std::expected<std::string, std::string> sha256(const fs::path& p) {
    // O_NOFOLLOW makes a symbolic link at the end of the path an error instead of hashing what it
    // points to.
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::unexpected(systemfehler(errno));
    crypto_hash_sha256_state s;
    crypto_hash_sha256_init(&s);
    std::vector<unsigned char> puffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd, puffer.data(), puffer.size());
        // A signal may interrupt the read before any byte arrives; that is no failure, so the same
        // block is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may overwrite errno, so the reason for the failed read is kept first.
            const int e = errno;
            ::close(fd);
            return std::unexpected(systemfehler(e));
        }
        if (n == 0) break;
        crypto_hash_sha256_update(&s, puffer.data(), static_cast<unsigned long long>(n));
    }
    ::close(fd);
    unsigned char d[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&s, d);
    return hex(d, sizeof d);
}

// Starts from options that make curl fail on HTTP errors and stay on HTTPS even through redirects,
// with 15 seconds to connect and 300 in total. The arguments stay separate strings, so an address
// or path with blanks remains one argument.
Befehl curl(std::vector<std::string> rest) {
    Befehl b{"/usr/bin/curl",
             {"-fsSL", "--proto", "=https", "--proto-redir", "=https", "--connect-timeout", "15", "--max-time", "300"}};
    b.argumente.insert(b.argumente.end(), rest.begin(), rest.end());
    return b;
}

// A relative path of plain components, none of them "", "." or "..".
bool sicherer_pfad(std::string_view p) {
    // A NUL byte is refused because the C calls that later take the path would stop at it and use
    // a shorter name than the one checked.
    if (p.empty() || p.starts_with('/') || p.find('\0') != std::string_view::npos) return false;
    for (;;) {
        const auto e = p.find('/');
        const std::string_view teil = p.substr(0, e);
        // "a/../b" fails at its second component. "a//b" and "a/" fail on the empty one, which is
        // why entpacken strips trailing slashes from folder names before asking.
        if (teil.empty() || teil == "." || teil == "..") return false;
        if (e == std::string_view::npos) return true;
        p.remove_prefix(e + 1);
    }
}

// Unpacks only folders and regular files, each inside `ziel`; links, devices and escaping names refuse the
// whole archive.
std::expected<void, std::string> entpacken(const fs::path& archiv, const fs::path& ziel) {
    // The deleter frees the reader on every return below, along with the entry that
    // archive_read_next_header points into it.
    std::unique_ptr<::archive, decltype(&archive_read_free)> a(archive_read_new(), &archive_read_free);
    archive_read_support_format_zip(a.get());
    if (archive_read_open_filename(a.get(), archiv.c_str(), 1 << 16) != ARCHIVE_OK)
        return std::unexpected(fmt::format("Paket nicht lesbar: {}", archive_error_string(a.get())));
    std::error_code ec;
    fs::create_directories(ziel, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", ziel.string(), fehlertext(ec)));
    archive_entry* e = nullptr;
    std::vector<char> puffer(1 << 20);
    for (;;) {
        const int r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF) break;
        // Anything but ARCHIVE_OK ends the unpacking, a mere warning included, so a partly
        // understood header never produces a file.
        if (r != ARCHIVE_OK) return std::unexpected(fmt::format("Paket nicht lesbar: {}", archive_error_string(a.get())));
        const char* roh = archive_entry_pathname(e);
        // An entry without a name becomes "", which sicherer_pfad refuses.
        std::string name = roh ? roh : "";
        while (name.ends_with('/')) name.pop_back();
        const auto typ = archive_entry_filetype(e);
        // A hard link can carry the type of a regular file, so the type alone doesn't rule it out
        // and the link target is asked for separately.
        if (!sicherer_pfad(name) || (typ != AE_IFDIR && typ != AE_IFREG) || archive_entry_hardlink(e))
            return std::unexpected(fmt::format("Paket enthält einen unzulässigen Eintrag „{}“", lk_vfs::utf8_reparieren(name)));
        const fs::path p = ziel / name;
        if (typ == AE_IFDIR) {
            fs::create_directories(p, ec);
            if (ec) return std::unexpected(fmt::format("{}: {}", p.string(), fehlertext(ec)));
            continue;
        }
        // An archive may list a file without an entry for its folder, or before it, so the parents
        // are created here as well.
        fs::create_directories(p.parent_path(), ec);
        if (ec) return std::unexpected(fmt::format("{}: {}", p.string(), fehlertext(ec)));
        // Only the question "executable by anyone?" is taken from the archive: 0700 becomes 0755,
        // 0640 becomes 0644, and set-user-id or world-writable bits are dropped. The chmod after
        // closing is needed because open applies the umask to this mode.
        const mode_t modus = (archive_entry_perm(e) & 0111) ? 0755 : 0644;
        // O_EXCL means that no existing file is overwritten: a second entry of the same name, or a
        // leftover in the target, fails with EEXIST.
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modus);
        if (fd < 0) return std::unexpected(fmt::format("{}: {}", p.string(), systemfehler(errno)));
        for (;;) {
            const la_ssize_t n = archive_read_data(a.get(), puffer.data(), puffer.size());
            if (n < 0) {
                ::close(fd);
                return std::unexpected(fmt::format("Paket nicht lesbar: {}", archive_error_string(a.get())));
            }
            if (n == 0) break;
            // write may take fewer bytes than offered; g counts those already written, so the next
            // round continues behind them.
            for (la_ssize_t g = 0; g < n;) {
                const ssize_t w = ::write(fd, puffer.data() + g, static_cast<std::size_t>(n - g));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    const int err = errno;
                    ::close(fd);
                    return std::unexpected(fmt::format("{}: {}", p.string(), systemfehler(err)));
                }
                g += w;
            }
        }
        // Some file systems report a failed write only on close, so its result counts like that of
        // a write.
        if (::close(fd) != 0) return std::unexpected(fmt::format("{}: {}", p.string(), systemfehler(errno)));
        ::chmod(p.c_str(), modus);
    }
    return {};
}

// Without an overwrite option, fs::copy fails on a file that already exists in the target.
// installieren therefore moves the old folder away first and removes a partial copy afterwards.
std::expected<void, std::string> kopieren_echt(const fs::path& von, const fs::path& nach) {
    std::error_code ec;
    fs::copy(von, nach, fs::copy_options::recursive, ec);
    if (ec) return std::unexpected(fehlertext(ec));
    return {};
}

// The hook is copied under the lock but called outside it, so a long copy doesn't block the
// setters and a hook may itself call them without a deadlock. umbenennen does the same.
std::expected<void, std::string> kopieren(const fs::path& von, const fs::path& nach) {
    decltype(KOPIEREN) f;
    {
        std::lock_guard l(NAHT_SPERRE);
        f = KOPIEREN;
    }
    return f ? f(von, nach) : kopieren_echt(von, nach);
}

// Returns 0 or an errno value, never -1; a replacement set through umbenennen_setzen must do
// likewise, since callers turn the number into the error text.
int umbenennen(const fs::path& von, const fs::path& nach) {
    decltype(UMBENENNEN) f;
    {
        std::lock_guard l(NAHT_SPERRE);
        f = UMBENENNEN;
    }
    if (f) return f(von, nach);
    return ::rename(von.c_str(), nach.c_str()) == 0 ? 0 : errno;
}

fs::path programm() {
    {
        std::lock_guard l(NAHT_SPERRE);
        if (!PROGRAMM.empty()) return PROGRAMM;
    }
    return prozess::eigenes_programm();
}

// The key-value lines of VERSION ("kennung: …", "version: …").
std::map<std::string, std::string> version_datei(std::string_view text) {
    std::map<std::string, std::string> w;
    while (!text.empty()) {
        const auto e = text.find('\n');
        const std::string_view z = text.substr(0, e);
        // Splits at the first colon only, so a value may contain more of them. Lines without a
        // colon are skipped, and emplace keeps the first of two equal keys.
        if (const auto d = z.find(':'); d != std::string_view::npos) w.emplace(getrimmt(z.substr(0, d)), getrimmt(z.substr(d + 1)));
        if (e == std::string_view::npos) break;
        text.remove_prefix(e + 1);
    }
    return w;
}

// MANIFEST: per line the SHA-256 in hexadecimal, blanks, and a relative path ("*" before it allowed).
std::expected<std::map<std::string, std::string>, std::string> manifest(std::string_view t) {
    std::map<std::string, std::string> soll;
    while (!t.empty()) {
        const auto e = t.find('\n');
        const std::string z = getrimmt(t.substr(0, e));
        if (!z.empty()) {
            const auto p = z.find_first_of(" \t");
            std::string name = p == std::string::npos ? std::string() : getrimmt(std::string_view(z).substr(p));
            if (name.starts_with('*')) name.erase(0, 1);
            // The first blank must be at index 64, so the digest has exactly 64 characters. This
            // also refuses a line without any name, where p is npos.
            if (p != 64 || !sicherer_pfad(name)) return std::unexpected(fmt::format("Paket beschädigt: MANIFEST-Zeile „{}“", lk_vfs::utf8_reparieren(z)));
            // Lowered by erstes_wort to match sha256(). If a path is listed twice, the later line
            // wins.
            soll[name] = erstes_wort(z);
        }
        if (e == std::string_view::npos) break;
        t.remove_prefix(e + 1);
    }
    return soll;
}

}  // namespace

// Finds the install folder from the executable: /opt/Larkspan/bin/larkspan gives /opt/Larkspan. It
// runs before the download, so an install that can't be replaced is refused without any network
// traffic.
std::expected<fs::path, std::string> eigenes_paket() {
    const fs::path exe = programm();
    if (exe.empty()) return std::unexpected("Das laufende Programm ist nicht auffindbar.");
    const fs::path ordner = exe.parent_path().parent_path();
    struct stat st{};
    // lstat doesn't follow links, so a VERSION that is a symbolic link doesn't count as a regular
    // file here.
    if (exe.parent_path().filename() != "bin" || ::lstat((ordner / "VERSION").c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::unexpected("Larkspan läuft nicht als App, ein Update ist nur für die App möglich.");
    // The update replaces the folder as a whole: it must be Larkspan's own, holding nothing beyond what its
    // MANIFEST names (installed into a shared folder such as /usr/local, everything else there would go).
    const auto liste = konfig::lesen(ordner / "MANIFEST");
    // Starts out as an error, so a MANIFEST that can't be read and one that can't be parsed leave
    // through the same check.
    std::expected<std::map<std::string, std::string>, std::string> namen = std::unexpected(std::string());
    if (liste) namen = manifest(*liste);
    if (!namen) return std::unexpected("Larkspan läuft nicht als App, ein Update ist nur für die App möglich.");
    // MANIFEST can't hold its own digest and so isn't in its own list; without this entry it would
    // count as foreign.
    std::set<std::string> oben{"MANIFEST"};
    // Only the first component is kept: "bin/larkspan" gives "bin", while "VERSION" has no slash
    // and stays whole. The loop below compares just the folder's direct entries with these names.
    for (const auto& [name, _] : *namen) oben.insert(name.substr(0, name.find('/')));
    std::error_code ec;
    for (fs::directory_iterator it(ordner, ec), ende; !ec && it != ende; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!oben.contains(name))
            return std::unexpected(fmt::format("{} enthält auch Fremdes ({}), ein Update ist nur für einen eigenen "
                                               "Programmordner von Larkspan möglich.",
                                               lk_vfs::utf8_reparieren(ordner.string()), lk_vfs::utf8_reparieren(name)));
    }
    if (ec) return std::unexpected(fmt::format("{}: {}", ordner.string(), fehlertext(ec)));
    const fs::path eltern = ordner.parent_path();
    // The root folder is its own parent; there would be no place beside it to move the old install
    // to.
    if (eltern.empty() || eltern == ordner) return std::unexpected("kein Ordner");
    // Renaming the install folder needs write permission in its parent, not in the folder itself,
    // so that is where the probe file is created and removed again.
    const fs::path probe = eltern / ".Larkspan-schreibprobe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(fmt::format("Keine Schreibrechte in {}. Bitte als Administrator anmelden.", eltern.string()));
    ::close(fd);
    ::unlink(probe.c_str());
    return ordner;
}

std::expected<void, std::string> auspacken(const fs::path& archiv, std::string_view pruefsummen, std::string_view signatur,
                                           std::string_view schluessel_hex, const fs::path& ziel) {
    const auto schluessel = aus_hex(getrimmt(schluessel_hex));
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure. The length check matters because the verify call below reads a fixed number of key
    // bytes without knowing the string's size.
    if (sodium_init() < 0 || !schluessel || schluessel->size() != crypto_sign_PUBLICKEYBYTES)
        return std::unexpected("Kein Schlüssel zum Prüfen von Updates eingebaut");
    // The signature: 64 bytes as they are, or written as 128 hexadecimal digits.
    std::string sig(signatur);
    if (sig.size() != crypto_sign_BYTES)
        if (auto h = aus_hex(getrimmt(sig))) sig = *h;
    if (sig.size() != crypto_sign_BYTES ||
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data()),
                                    reinterpret_cast<const unsigned char*>(pruefsummen.data()), pruefsummen.size(),
                                    reinterpret_cast<const unsigned char*>(schluessel->data())) != 0)
        return std::unexpected(fmt::format("Signatur ungültig oder fremd ({}.sha256)", DATEI));
    // The signature was checked over the bytes exactly as received; only now is the text repaired
    // and its first word taken. A file name behind the digest is ignored.
    const std::string erwartet = erstes_wort(lk_vfs::utf8_reparieren(pruefsummen));
    auto tatsaechlich = sha256(archiv);
    if (!tatsaechlich) return std::unexpected(fmt::format("{}: {}", archiv.string(), tatsaechlich.error()));
    // The link between signature and archive: the signed text names this digest, so a matching
    // archive is covered by the signature too.
    if (erwartet.size() != 64 || erwartet != *tatsaechlich) return std::unexpected("Prüfsumme stimmt nicht, Download beschädigt");
    // entpacken stops at the first bad entry and leaves what it has written, so the half-filled
    // folder is removed here.
    if (auto r = entpacken(archiv, ziel); !r) {
        std::error_code ec;
        fs::remove_all(ziel, ec);
        return r;
    }
    return {};
}

// Fetches the archive to disk, and its checksum and signature into memory, then has auspacken and
// pruefen check them in turn. The returned folder lies inside the work folder and lasts only until
// that is next wiped.
std::expected<fs::path, std::string> laden(const Version& v) {
    const Endpunkte ep = endpunkte();
    const fs::path w = arbeitsordner();
    std::error_code ec;
    // Leftovers of an interrupted run would collide with the O_EXCL in entpacken. A failed removal
    // isn't checked here.
    fs::remove_all(w, ec);
    fs::create_directories(w, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", w.string(), fehlertext(ec)));
    const fs::path archiv = w / DATEI;
    if (auto r = ausfuehren(curl({"-o", archiv.string(), v.zip_adresse})); !r)
        return std::unexpected(fmt::format("Download fehlgeschlagen ({})", r.error()));
    auto pruefsummen = ausfuehren(curl({v.sha_adresse}));
    if (!pruefsummen) return std::unexpected(pruefsummen.error());
    auto signatur = ausfuehren(curl({v.sha_adresse + ".sig"}));
    if (!signatur) return std::unexpected(fmt::format("Download fehlgeschlagen ({})", signatur.error()));
    const fs::path entpackt = w / "entpackt";
    if (auto r = auspacken(archiv, *pruefsummen, *signatur, ep.schluessel, entpackt); !r) return std::unexpected(r.error());
    const fs::path neu = entpackt / ORDNERNAME;
    if (auto r = pruefen(neu, v.version); !r) {
        fs::remove_all(entpackt, ec);
        return std::unexpected(r.error());
    }
    return neu;
}

// Called twice per update, on the unpacked folder and on the installed copy. It changes nothing,
// so it can be repeated on any folder.
std::expected<void, std::string> pruefen(const fs::path& b, std::string_view version) {
    struct stat st{};
    if (::lstat((b / "bin/larkspan").c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::unexpected(fmt::format("Paket enthält keine {}", "Larkspan/bin/larkspan"));
    auto vtext = konfig::lesen(b / "VERSION");
    if (!vtext) return std::unexpected(fmt::format("Paket enthält keine {}", "Larkspan/VERSION"));
    const auto werte = version_datei(lk_vfs::utf8_reparieren(*vtext));
    const auto kennung = werte.contains("kennung") ? werte.at("kennung") : std::string();
    if (kennung != KENNUNG) return std::unexpected(fmt::format("falsche App im Paket ({})", kennung));
    const auto vers = werte.contains("version") ? werte.at("version") : std::string();
    // Compared as exact text with the version that was offered, so a properly signed package of
    // another release is refused as well.
    if (vers != version) return std::unexpected(fmt::format("Paket enthält Version {} statt {}", vers, version));

    // Every file is listed in MANIFEST with its digest, and nothing else lies in the folder.
    auto liste = konfig::lesen(b / "MANIFEST");
    if (!liste) return std::unexpected(fmt::format("Paket enthält keine {}", "Larkspan/MANIFEST"));
    auto gelesen = manifest(*liste);
    if (!gelesen) return std::unexpected(gelesen.error());
    const std::map<std::string, std::string>& soll = *gelesen;
    std::set<std::string> gesehen;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(b, fs::directory_options::none, ec), ende; !ec && it != ende; it.increment(ec)) {
        const auto rel = fs::relative(it->path(), b).generic_string();
        // The status of the entry itself, not of a link's target: a symbolic link is neither
        // folder nor regular file and is refused two lines on.
        const auto s = it->symlink_status(ec);
        // Folders have no digest and aren't listed; the iterator still descends into them.
        if (fs::is_directory(s)) continue;
        if (!fs::is_regular_file(s)) return std::unexpected(fmt::format("Paket beschädigt: {} ist keine Datei", rel));
        // Skipped because it can't contain its own digest. A MANIFEST that lists itself is
        // therefore reported as missing below, since it never enters gesehen.
        if (rel == "MANIFEST") continue;
        auto it_soll = soll.find(rel);
        if (it_soll == soll.end()) return std::unexpected(fmt::format("Paket beschädigt: {} steht nicht im MANIFEST", rel));
        auto ist = sha256(it->path());
        if (!ist || *ist != it_soll->second) return std::unexpected(fmt::format("Paket beschädigt: Prüfsumme von {} stimmt nicht", rel));
        gesehen.insert(rel);
    }
    if (ec) return std::unexpected(fmt::format("{}: {}", b.string(), fehlertext(ec)));
    // The walk above finds files that are extra or changed; this reverse pass finds listed files
    // that don't exist.
    for (const auto& [name, _] : soll)
        if (!gesehen.contains(name)) return std::unexpected(fmt::format("Paket beschädigt: {} fehlt", name));
    return {};
}

// Moves the old folder aside, copies the new one into its place and checks the copy. The old
// folder is deleted only after that check, so each earlier failure can still go back to it.
std::expected<void, std::string> installieren(const fs::path& neu, const fs::path& ziel, std::string_view version) {
    const fs::path eltern = ziel.parent_path();
    if (eltern.empty() || eltern == ziel) return std::unexpected("kein Ordner");
    // A sibling of the install folder, so moving there and back is normally a rename within one
    // file system, with no copying.
    const fs::path alt = eltern / ".Larkspan-alt";
    std::error_code ec;
    // rename can't replace a folder that isn't empty, so a remainder of an earlier update must go
    // first.
    fs::remove_all(alt, ec);
    if (const int e = umbenennen(ziel, alt); e != 0) return std::unexpected(fmt::format("alte App nicht verschiebbar: {}", systemfehler(e)));
    auto zurueck = [&](std::string meldung) -> std::unexpected<std::string> {
        std::error_code weg;
        // A partial copy would likewise block renaming the old folder back to its place.
        fs::remove_all(ziel, weg);
        if (const int e = umbenennen(alt, ziel); e != 0) {
            // The old install could not be put back: say so and where it lies.
            return std::unexpected(fmt::format("{}; die alte Version ließ sich nicht zurücklegen ({}) und liegt in {}", meldung,
                                               systemfehler(e), alt.string()));
        }
        return std::unexpected(fmt::format("{}, alte Version bleibt", meldung));
    };
    if (auto r = kopieren(neu, ziel); !r) return zurueck(fmt::format("neue App nicht kopierbar ({})", r.error()));
    if (auto r = pruefen(ziel, version); !r) return zurueck(fmt::format("installierte App fehlerhaft ({})", r.error()));
    // From here the new version is in place and checked, so failed clean-up is ignored; what stays
    // behind is removed by the next update.
    fs::remove_all(alt, ec);
    fs::remove_all(arbeitsordner(), ec);
    return {};
}

// Runs the whole update and reports exactly once through melden. The lambda called on the spot
// gathers each early exit into one result, so the flag is reset and the outcome reported on every
// path.
void installieren_faden(const Version& v, const Melder& melden) {
    auto ergebnis = [&]() -> std::expected<fs::path, std::string> {
        auto ziel = eigenes_paket();
        if (!ziel) return ziel;
        auto neu = laden(v);
        if (!neu) return std::unexpected(neu.error());
        protokoll::schreiben(fmt::format("Update {} geprüft: Signatur und Prüfsummen in Ordnung", v.version));
        if (auto r = installieren(*neu, *ziel, v.version); !r) return std::unexpected(r.error());
        // The install folder, not *neu: the latter was deleted together with the work folder.
        return ziel;
    }();
    // Cleared before melden, so a receiver that reacts by starting another update doesn't find the
    // flag still set by this one.
    UPDATE_LAEUFT.store(false);
    if (ergebnis) {
        melden({UpdateMeldung::Installiert{*ergebnis, v.version}});
        return;
    }
    protokoll::schreiben(fmt::format("Update {} nicht installiert: {}", v.version, ergebnis.error()));
    melden({UpdateMeldung::NichtInstalliert{ergebnis.error()}});
}

// Success means only that the waiting script has been started. Once this process has ended, the
// script looks up to three times for an executable program, pausing two seconds after each miss,
// and logs what came of it.
std::expected<void, std::string> neu_starten_nach_ende(const fs::path& ordner) {
    // The script learns of this process's end from a pipe whose write end only this process holds: end of
    // file when the process is gone (however it ended), a line when the restart is called off. No process
    // id is ever waited on or signalled, so a reused id cannot matter. Paths are arguments, not script text.
    static constexpr const char* SKRIPT = R"sh(protokoll=$1
programm=$2
# A log that cannot be written must not keep the new version from starting.
if ! : 2>>"$protokoll"; then protokoll=/dev/null; fi
zeile() { printf '%s %s\n' "$(/usr/bin/date '+%Y-%m-%d %H:%M:%S')" "$1" >>"$protokoll"; }
if IFS= read -r absage <&3; then zeile "Neustart abgesagt"; exit 0; fi
exec 3<&-
i=0
while [ "$i" -lt 3 ]; do
  if [ -x "$programm" ]; then
    "$programm" </dev/null >/dev/null 2>>"$protokoll" &
    zeile "Neustart: neue Version geöffnet"
    exit 0
  fi
  i=$((i + 1))
  /usr/bin/sleep 2
done
zeile "Neustart: Öffnen fehlgeschlagen, bitte Larkspan von Hand starten"
)sh";
    // Setting O_CLOEXEC at creation leaves no moment in which a child started by another thread
    // could inherit the write end; such a copy would hold back the end of file after this process
    // is gone.
    int rohr[2];
    if (::pipe2(rohr, O_CLOEXEC) != 0) return std::unexpected(fmt::format("Neustart nicht vorbereitet: {}", systemfehler(errno)));
    // The read end becomes the script's descriptor 3; were it 3 already, dup2 onto itself would keep its
    // close-on-exec flag, so it moves up first.
    if (rohr[0] == 3) {
        const int hoch = ::fcntl(rohr[0], F_DUPFD_CLOEXEC, 10);
        ::close(rohr[0]);
        rohr[0] = hoch;
        if (hoch < 0) {
            ::close(rohr[1]);
            return std::unexpected(fmt::format("Neustart nicht vorbereitet: {}", systemfehler(errno)));
        }
    }
    std::error_code ordner_fehler;
    // The script appends to the log but doesn't create its folder. A failure is tolerable, since
    // the script then falls back to /dev/null.
    fs::create_directories(protokoll::pfad().parent_path(), ordner_fehler);
    posix_spawn_file_actions_t aktionen;
    posix_spawn_file_actions_init(&aktionen);
    posix_spawn_file_actions_addopen(&aktionen, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&aktionen, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&aktionen, 2, "/dev/null", O_WRONLY, 0);
    // Descriptors made by dup2 don't inherit close-on-exec, so 3 survives into the shell while
    // both original pipe ends are closed there.
    posix_spawn_file_actions_adddup2(&aktionen, rohr[0], 3);
    // A session of its own keeps the script from receiving the terminal's hang-up when this
    // process ends.
    kindprozess::Attribute attr(POSIX_SPAWN_SETSID);
    const std::string log = protokoll::pfad().string();
    const std::string prog = (ordner / "bin/larkspan").string();
    // After -c and the script text, "larkspan-update" becomes $0, the log $1 and the program $2.
    std::vector<std::string> args{"/bin/sh", "-c", SKRIPT, "larkspan-update", log, prog};
    std::vector<char*> argv;
    // argv points into the strings in args, so args must not change or go away before the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so r goes into the message and not errno.
    const int r = ::posix_spawn(&pid, "/bin/sh", &aktionen, attr.zeiger(), argv.data(), environ);
    posix_spawn_file_actions_destroy(&aktionen);
    ::close(rohr[0]);
    if (r != 0) {
        ::close(rohr[1]);
        return std::unexpected(fmt::format("Neustart nicht vorbereitet: {}", systemfehler(r)));
    }
    // Called only after the new script is running, so a failed preparation leaves an earlier one
    // armed. It takes NAHT_SPERRE itself and must therefore come before the lock below.
    neustart_absagen();  // an earlier prepared restart must not fire as well
    std::lock_guard l(NAHT_SPERRE);
    NEUSTART_FD = rohr[1];
    return {};
}

// Does nothing when no restart is prepared, so it may be called at any time and repeatedly.
void neustart_absagen() {
    std::lock_guard l(NAHT_SPERRE);
    if (NEUSTART_FD < 0) return;
    // A line, not the end of the pipe: the end would mean "this process is gone".
    const char zeile[] = "absagen\n";
    (void)!::write(NEUSTART_FD, zeile, sizeof zeile - 1);
    ::close(NEUSTART_FD);
    // Marks the descriptor as gone; otherwise a second call would write to and close a number that
    // may by then belong to another file.
    NEUSTART_FD = -1;
}

namespace naht {
// An empty path brings back the real executable; likewise an empty function in the two setters
// below restores the real operation.
void programm_setzen(fs::path p) {
    std::lock_guard l(NAHT_SPERRE);
    PROGRAMM = std::move(p);
}
void kopieren_setzen(std::function<std::expected<void, std::string>(const fs::path&, const fs::path&)> f) {
    std::lock_guard l(NAHT_SPERRE);
    KOPIEREN = std::move(f);
}
void umbenennen_setzen(std::function<int(const fs::path&, const fs::path&)> f) {
    std::lock_guard l(NAHT_SPERRE);
    UMBENENNEN = std::move(f);
}
}  // namespace naht

}  // namespace update
