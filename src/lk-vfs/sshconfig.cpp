/*
 * Lists the concrete host aliases of an ssh client configuration and resolves a single alias by
 * running ssh as a child process. For the listing, lesen_in and zeilen_lesen call each other as
 * Include lines lead from file to file, sharing one Lesung with the result list, the remaining
 * file budget and the depths already read. For the resolving, aufloesen drains both pipes of `ssh
 * -G` and hands the output to auswerten. Configuration files that cannot be read are skipped
 * silently, while a failed ssh run comes back as an error text.
 */
#include "lk-vfs/sshconfig.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "lk-vfs/kindprozess.h"
#include "lk-vfs/sftp_paket.h"

extern char** environ;

namespace lk_vfs::sshconfig {

namespace fs = std::filesystem;

namespace {

// Decodes valid UTF-8 into code points.
std::u32string zeichen(std::string_view s) {
    std::u32string aus;
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        // The lead byte alone decides the length, so a stray continuation byte would be taken for
        // a lead; callers must pass valid UTF-8. Example: "ü" is C3 BC, giving n = 2, then 0xC3 &
        // 0x1F = 3 and (3 << 6) | 0x3C = 0xFC.
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        aus.push_back(cp);
        i += static_cast<std::size_t>(n);
    }
    return aus;
}

std::string utf8(std::u32string_view s) {
    std::string aus;
    for (char32_t c : s) utf8_anhaengen(aus, c);
    return aus;
}

bool leerzeichen(char32_t c) {
    return (c >= 9 && c <= 13) || c == ' ' || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The result points into the caller's characters, so the decoded string must stay in a named
// variable for as long as the view is used.
std::u32string_view trimmen(std::u32string_view s) {
    while (!s.empty() && leerzeichen(s.front())) s.remove_prefix(1);
    while (!s.empty() && leerzeichen(s.back())) s.remove_suffix(1);
    return s;
}

std::string heim() {
    const char* h = std::getenv("HOME");
    return h ? h : "";
}

// Valid means that text_aus leaves the bytes unchanged.
bool ist_utf8(std::string_view s) { return sftp::text_aus(s) == s; }

// "*" and "?" over characters, the whole name covered. Only the last star is ever returned to: a later
// star's run can take everything an earlier one would, so at most pattern × name steps are made, however
// many stars the pattern holds.
bool passt_ab(std::u32string_view m, std::u32string_view n) {
    std::size_t i = 0, k = 0;
    std::size_t stern = std::u32string_view::npos, stern_k = 0;
    while (k < n.size()) {
        // The star is tested before the literal comparison, so a "*" in the name cannot use up the
        // pattern's star as an ordinary character.
        if (i < m.size() && m[i] == U'*') {
            stern = i++;
            stern_k = k;
        } else if (i < m.size() && (m[i] == U'?' || m[i] == n[k])) {
            ++i, ++k;
        } else if (stern != std::u32string_view::npos) {
            // Lets the last star swallow one more character and retries behind it. Example: "a*bc"
            // against "abbc" first fails at "c" against the second "b"; k returns to 2, and "bc"
            // then matches to the end.
            i = stern + 1;
            k = ++stern_k;
        } else {
            return false;
        }
    }
    while (i < m.size() && m[i] == U'*') ++i;
    return i == m.size();
}

// Component-wise prefix test of two paths; returns the rest after the prefix.
std::optional<fs::path> nach_praefix(const fs::path& pfad, const fs::path& praefix) {
    // Comparing components rather than characters keeps "/home/u2/x" from counting as lying under
    // "/home/u". Equal paths give an empty rest, which differs from nullopt for no match.
    auto a = pfad.begin(), b = praefix.begin();
    for (; b != praefix.end(); ++a, ++b) {
        if (b->empty()) continue;  // a trailing "/" adds an empty component
        if (a == pfad.end() || *a != *b) return std::nullopt;
    }
    fs::path rest;
    for (; a != pfad.end(); ++a) rest /= *a;
    return rest;
}

bool gleich_komponentenweise(const fs::path& a, const fs::path& b) {
    auto r = nach_praefix(a, b);
    return r && r->empty() && nach_praefix(b, a).has_value();
}

// `ssh -G` prints identityfile lines for its default keys even when the configuration names none;
// auswerten uses this test to pass over them. Name and folder must both fit: "/home/u/keys/id_rsa"
// is not a default key.
bool standard_schluessel(std::string_view wert) {
    static const char* namen[] = {"id_rsa", "id_dsa", "id_xmss", "id_ecdsa", "id_ed25519", "id_ecdsa_sk", "id_ed25519_sk"};
    fs::path p(wert);
    auto name = p.filename().string();
    if (std::find(std::begin(namen), std::end(namen), name) == std::end(namen)) return false;
    auto eltern = p.parent_path();
    auto h = heim();
    return gleich_komponentenweise(eltern, fs::path("~/.ssh")) ||
           (!h.empty() && gleich_komponentenweise(eltern, fs::path(h) / ".ssh")) ||
           (h.empty() && gleich_komponentenweise(eltern, fs::path(".ssh")));
}

// With HOME=/home/u, "/home/u/.ssh/work" becomes "~/.ssh/work"; a path outside the home folder, or
// an unset HOME, leaves the value as it is.
std::string heimform(const std::string& wert) {
    auto h = heim();
    if (h.empty()) return wert;
    auto rest = nach_praefix(fs::path(wert), fs::path(h));
    if (!rest) return wert;
    return "~/" + rest->string();
}

bool ascii_gleich(std::string_view a, std::string_view b) {
    // The sizes must be compared first, since std::equal reads as many characters from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

std::string config_datei() {
    // An empty LK_SSH_CONFIG counts as unset, here as in aufloesen. Without HOME the fallback is
    // relative to the working directory.
    if (const char* f = std::getenv("LK_SSH_CONFIG"); f && *f) return f;
    const char* h = std::getenv("HOME");
    return h ? (fs::path(h) / ".ssh" / "config").string() : std::string(".ssh/config");
}

namespace {

// How many files one reading of a configuration may open in all. Includes nest at most 8 deep, but a file
// that includes several files at every level fans out to thousands of reads without this.
std::size_t LESE_GRENZE = 4096;
thread_local std::size_t gelesen_zaehler = 0;

// The state of one reading. The list belongs to the caller and is appended to; rest is one budget
// for the whole include tree, not one per branch.
struct Lesung {
    std::vector<std::string>& liste;
    std::size_t rest;
    // Every file read so far with the smallest depth it was read at. Reading it again no deeper adds no
    // alias: the first reading reached all that the second could.
    std::unordered_map<std::string, int> tiefen;
};

void lesen_in(const std::string& pfad, int tiefe, Lesung& l);

void zeilen_lesen(std::string_view text, int tiefe, Lesung& l) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto ende = text.find('\n', pos);
        if (ende == std::string::npos) ende = text.size();
        std::string_view zeile = text.substr(pos, ende - pos);
        pos = ende + 1;
        if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);
        auto z = zeichen(zeile);
        auto t = trimmen(z);
        if (t.empty() || t[0] == U'#') continue;
        std::size_t k = 0;
        while (k < t.size() && !leerzeichen(t[k]) && t[k] != U'=') ++k;
        std::string wort = utf8(t.substr(0, k));
        std::transform(wort.begin(), wort.end(), wort.begin(), [](unsigned char c) { return std::tolower(c); });
        // Strips blanks, then equals signs, then blanks again, so "Host a", "Host=a" and "Host =
        // a" all yield "a".
        auto wert = t.substr(k);
        while (!wert.empty() && leerzeichen(wert.front())) wert.remove_prefix(1);
        while (!wert.empty() && wert.front() == U'=') wert.remove_prefix(1);
        std::string w = utf8(trimmen(wert));
        if (wort == "host") {
            for (auto& name : werte(w)) {
                // Patterns and negations name no single host: "Host web *.lan !test" adds just
                // "web". Duplicates keep the place of their first appearance.
                if (name.find_first_of("*?!") != std::string::npos) continue;
                if (std::find(l.liste.begin(), l.liste.end(), name) == l.liste.end()) l.liste.push_back(name);
            }
        } else if (wort == "include") {
            // Includes are followed at once and wherever they stand, even below a Host line, so
            // their aliases land in the list at this point.
            for (auto& teil : werte(w))
                for (auto& datei : einbinden(teil)) lesen_in(datei, tiefe + 1, l);
        }
    }
}

void lesen_in(const std::string& pfad, int tiefe, Lesung& l) {
    if (tiefe > 8 || l.rest == 0) return;
    std::error_code ec;
    // The canonical path gives a file reached through a symlink or ".." the same key, which also
    // stops include cycles: the second visit is deeper and returns below.
    std::string schluessel = fs::weakly_canonical(pfad, ec).string();
    if (ec) schluessel = pfad;
    auto [it, neu] = l.tiefen.try_emplace(schluessel, tiefe);
    if (!neu) {
        if (it->second <= tiefe) return;
        // A file first met at depth 8 had its own includes refused at depth 9; met again at depth
        // 2 it must be read once more to reach them.
        it->second = tiefe;
    }
    // Charged before opening, so a missing file uses up budget too.
    --l.rest;
    ++gelesen_zaehler;
    std::ifstream ein(pfad, std::ios::binary);
    if (!ein) return;
    std::ostringstream puffer;
    puffer << ein.rdbuf();
    std::string text = puffer.str();
    // A file with invalid UTF-8 is dropped whole, because zeichen relies on valid input.
    if (ein.bad() || !ist_utf8(text)) return;
    zeilen_lesen(text, tiefe, l);
}

}  // namespace

std::vector<std::string> hosts(const std::string& pfad) {
    std::vector<std::string> liste;
    lesen(pfad, 0, liste);
    return liste;
}

void lesen(const std::string& pfad, int tiefe, std::vector<std::string>& liste) {
    // Each call starts with a fresh budget and an empty depth table, so nothing carries over from
    // an earlier reading.
    Lesung l{liste, LESE_GRENZE, {}};
    lesen_in(pfad, tiefe, l);
}

namespace naht {

// Affects readings started afterwards, since lesen copies the bound into its Lesung.
void lese_grenze_setzen(std::size_t grenze) { LESE_GRENZE = grenze == 0 ? 4096 : grenze; }
std::size_t gelesene_dateien() { return gelesen_zaehler; }
void zaehler_zuruecksetzen() { gelesen_zaehler = 0; }

}  // namespace naht

// Splits at blanks outside quotes and drops the quotes: `web "my host" #old` gives "web" and "my
// host". An unclosed quote runs to the end, and an empty pair yields no word.
std::vector<std::string> werte(std::string_view wert) {
    std::vector<std::string> aus;
    std::u32string aktuell;
    bool zitat = false;
    for (char32_t c : zeichen(wert)) {
        if (c == U'"') {
            zitat = !zitat;
        } else if (!zitat && leerzeichen(c)) {
            if (!aktuell.empty()) aus.push_back(utf8(aktuell));
            aktuell.clear();
        } else if (!zitat && c == U'#' && aktuell.empty()) {
            return aus;
        } else {
            aktuell.push_back(c);
        }
    }
    if (!aktuell.empty()) aus.push_back(utf8(aktuell));
    return aus;
}

// Relative names are taken from ~/.ssh. Wildcards count in the last component alone; folders
// before it are used literally.
std::vector<std::string> einbinden(std::string_view wort) {
    fs::path p;
    if (wort.starts_with("~/"))
        p = fs::path(heim()) / wort.substr(2);
    else if (wort.starts_with("/"))
        p = fs::path(wort);
    else
        p = fs::path(heim()) / ".ssh" / wort;
    std::string letzter = sftp::text_aus(p.filename().string());
    // Returned without checking that the file exists; lesen_in copes with a failed open.
    if (letzter.find_first_of("*?") == std::string::npos) return {p.string()};
    if (!p.has_parent_path()) return {};
    std::vector<std::string> treffer;
    std::error_code ec;
    for (fs::directory_iterator it(p.parent_path(), ec), ende; !ec && it != ende; it.increment(ec)) {
        auto name = sftp::text_aus(it->path().filename().string());
        // A separate error code, so that one file whose status cannot be read does not end the
        // loop over the folder.
        std::error_code ec2;
        if (passt(letzter, name) && fs::is_regular_file(it->path(), ec2)) treffer.push_back(it->path().string());
    }
    // Directory order is unspecified; sorting keeps the order of the aliases stable.
    std::sort(treffer.begin(), treffer.end());
    return treffer;
}

bool passt(std::string_view muster, std::string_view name) {
    // Matching runs on code points, so "?" covers "ü" although it takes two bytes.
    auto m = zeichen(sftp::text_aus(muster));
    auto n = zeichen(sftp::text_aus(name));
    return passt_ab(m, n);
}

std::expected<Aufgeloest, std::string> aufloesen(const std::string& alias) {
    std::vector<std::string> args = {"/usr/bin/ssh"};
    if (const char* f = std::getenv("LK_SSH_CONFIG"); f && *f) args.insert(args.end(), {"-F", f});
    // The "--" keeps an alias beginning with "-" from being read as an option.
    args.insert(args.end(), {"-G", "--", alias});
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change until the child is started.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int aus[2], fehl[2];
    // Close-on-exec keeps the pipe ends out of child processes; the copies that dup2 makes as 1
    // and 2 lose the flag and stay open in ssh.
    if (::pipe2(aus, O_CLOEXEC) != 0) return std::unexpected(sftp::os_fehler(errno).text);
    if (::pipe2(fehl, O_CLOEXEC) != 0) {
        ::close(aus[0]), ::close(aus[1]);
        return std::unexpected(sftp::os_fehler(errno).text);
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, aus[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fehl[1], 2);
    kindprozess::Attribute attr;
    pid_t pid;
    int rc = ::posix_spawn(&pid, argv[0], &fa, attr.zeiger(), argv.data(), environ);
    // The parent's write ends must be closed after the spawn, or the reads below would never see
    // end of file.
    posix_spawn_file_actions_destroy(&fa);
    ::close(aus[1]), ::close(fehl[1]);
    // posix_spawn returns the error number instead of setting errno.
    if (rc != 0) {
        ::close(aus[0]), ::close(fehl[0]);
        return std::unexpected("ssh lässt sich nicht starten: " + sftp::os_fehler(rc).text);
    }
    std::string ausgabe, fehler;
    // Both pipes are watched together: reading one to its end first could block for ever once ssh
    // has filled the other.
    pollfd p[2] = {{aus[0], POLLIN, 0}, {fehl[0], POLLIN, 0}};
    int offen = 2;
    char puffer[4096];
    while (offen > 0) {
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hangup can arrive without POLLIN and must still lead to a read, whose 0 closes the
            // pipe.
            if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            auto r = ::read(p[i].fd, puffer, sizeof puffer);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                ::close(p[i].fd);
                // poll ignores negative descriptors, so the finished pipe drops out while the
                // other goes on.
                p[i].fd = -1;
                --offen;
            } else {
                (i == 0 ? ausgabe : fehler).append(puffer, static_cast<std::size_t>(r));
            }
        }
    }
    // Descriptors are still open here when poll failed and broke off the loop.
    for (auto& x : p)
        if (x.fd >= 0) ::close(x.fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal counts as failure, just like a nonzero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (fehler.empty()) return std::unexpected(std::string("ssh -G scheiterte"));
        auto text = sftp::text_aus(fehler);
        return std::unexpected(text.substr(0, text.find('\n')));
    }
    return auswerten(sftp::text_aus(ausgabe));
}

Aufgeloest auswerten(std::string_view ausgabe) {
    Aufgeloest a;
    std::size_t pos = 0;
    while (pos < ausgabe.size()) {
        auto ende = ausgabe.find('\n', pos);
        if (ende == std::string_view::npos) ende = ausgabe.size();
        std::string_view zeile = ausgabe.substr(pos, ende - pos);
        pos = ende + 1;
        if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);
        // The first blank ends the keyword; later ones belong to the value, as in a key path with
        // spaces.
        auto blank = zeile.find(' ');
        if (blank == std::string_view::npos) continue;
        auto schluessel = zeile.substr(0, blank);
        auto z = zeichen(zeile.substr(blank + 1));
        std::string wert = utf8(trimmen(z));
        if (schluessel == "hostname") {
            a.host = wert;
        } else if (schluessel == "user") {
            a.benutzer = wert;
        } else if (schluessel == "port") {
            std::string_view v = wert;
            // from_chars accepts no plus sign. "+2222" gives 2222, while "70000" overflows 16 bits
            // and "22x" leaves a rest, so both fall back to 22.
            if (v.starts_with('+')) v.remove_prefix(1);
            std::uint16_t port = 0;
            auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
            a.port = (ec == std::errc() && ptr == v.data() + v.size() && !v.empty()) ? port : 22;
        } else if (schluessel == "identityfile") {
            // ssh may print several identityfile lines; the first that is not a default key wins.
            if (!a.schluessel && !standard_schluessel(wert)) a.schluessel = heimform(wert);
        } else if (schluessel == "identityagent") {
            if (!ascii_gleich(wert, "none") && wert != "SSH_AUTH_SOCK") a.agent = wert;
        } else if (schluessel == "proxyjump") {
            // "none" leaves the field unset, so a value here means a real jump host.
            if (!ascii_gleich(wert, "none")) a.sprung = wert;
        }
    }
    return a;
}

}  // namespace lk_vfs::sshconfig
