/*
 * Finds out which function keys the running desktop keeps for itself. gesperrt picks the desktop
 * from the environment and obtains its shortcut text, from gsettings on GNOME-like desktops or
 * from a file on KDE. The matching parser splits the text into lines and gives each accelerator to
 * taste_aus; recognised keys are collected through dazu under a German name from name_fuer. The
 * result is kept under a mutex together with the desktop's name and the settings file's time
 * stamp, so the work is repeated only when one of them changes.
 */
#include "lk-app/shell/systemkuerzel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "lk-vfs/kindprozess.h"

namespace systemkuerzel {

namespace {

// Changes ASCII letters only, so the bytes of UTF-8 characters stay intact and the locale plays no
// part.
std::string klein(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// The result points into the caller's text and lives no longer than that does.
std::string_view trimmen(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// German names for the shortcuts that commonly take function keys.
std::string name_fuer(std::string_view schluessel) {
    static const std::array<std::pair<std::string_view, std::string_view>, 14> NAMEN{{
        {"close", "Fenster schließen"},
        {"window close", "Fenster schließen"},
        {"begin-move", "Fenster verschieben"},
        {"window move", "Fenster verschieben"},
        {"begin-resize", "Fenstergröße ändern"},
        {"window resize", "Fenstergröße ändern"},
        {"panel-run-dialog", "Befehl ausführen"},
        {"run command", "Befehl ausführen"},
        {"panel-main-menu", "Übersicht"},
        {"toggle-fullscreen", "Vollbild"},
        {"activate-window-menu", "Fenstermenü"},
        {"toggle-maximized", "Fenster maximieren"},
        {"show desktop", "Schreibtisch anzeigen"},
        {"show-desktop", "Schreibtisch anzeigen"},
    }};
    // The lookup is in lower case, so the table's keys must be lower case too: "Window Close"
    // finds "window close". kde_auswerten recognises the fallback below by its first word, so both
    // places must change together.
    const std::string k = klein(schluessel);
    for (const auto& [s, n] : NAMEN)
        if (s == k) return std::string(n);
    return fmt::format("Systemkürzel {}", schluessel);
}

// A key already in the list keeps its first name, which makes the order of the sources matter.
void dazu(Liste& l, Taste t, std::string name) {
    for (const auto& [v, _] : l)
        if (v == t) return;
    l.emplace_back(t, std::move(name));
}

// Runs a program and returns its standard output, or nothing when it cannot be started, is ended
// by a signal or exits with a code other than 0. The first argument must be a full path, since
// execv does not search PATH.
std::optional<std::string> ausfuehren(const std::vector<std::string>& argumente) {
    int rohr[2];
    if (::pipe(rohr) != 0) return std::nullopt;
    pid_t kind = ::fork();
    if (kind < 0) {
        ::close(rohr[0]);
        ::close(rohr[1]);
        return std::nullopt;
    }
    if (kind == 0) {
        kindprozess::im_kind_zuruecksetzen();
        ::dup2(rohr[1], 1);
        int leer = ::open("/dev/null", 0);
        if (leer >= 0) ::dup2(leer, 2);
        ::close(rohr[0]);
        std::vector<char*> argv;
        for (const auto& a : argumente) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(rohr[1]);
    std::string aus;
    char puffer[4096];
    // Reads to the end before waiting for the child: with more output than the pipe holds, the
    // child would block on writing while the parent waited for its exit. The parent's own write
    // end is closed by now, otherwise the end would never come.
    for (;;) {
        ssize_t n = ::read(rohr[0], puffer, sizeof puffer);
        if (n > 0) aus.append(puffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    ::close(rohr[0]);
    int status = 0;
    while (::waitpid(kind, &status, 0) < 0 && errno == EINTR) {}
    // A failed execv arrives here as exit code 127 and counts as no output.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return aus;
}

std::string heim() {
    const char* h = std::getenv("HOME");
    return h ? h : "";
}

std::string konfig_ordner() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return x;
    return heim() + "/.config";
}

// Nanoseconds since the epoch, so two changes within one second can still differ.
std::optional<std::int64_t> zeit_von(const std::string& pfad) {
    struct ::stat st {};
    if (::stat(pfad.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

}  // namespace

// Collects modifiers as bits, Shift 1 and Alt 2, and then reads the number after F. "<Alt>F4"
// gives level 2 and key 4. Both bits together, or another modifier, give nothing, which leaves 12
// keys on three levels.
std::optional<Taste> taste_aus(std::string_view k) {
    k = trimmen(k);
    int ebene = 0;
    bool fremd = false;
    // GNOME form: <Mod>…Key
    while (k.starts_with('<')) {
        auto e = k.find('>');
        if (e == std::string_view::npos) return std::nullopt;
        std::string mod = klein(k.substr(1, e - 1));
        if (mod == "shift") ebene |= 1;
        else if (mod == "alt" || mod == "mod1") ebene |= 2;
        else fremd = true;
        k.remove_prefix(e + 1);
    }
    // KDE form: Mod+Mod+Key
    for (;;) {
        auto p = k.find('+');
        // A plus at the very end is the key itself and not a separator, so "Ctrl++" leaves "+",
        // which is then refused as no function key.
        if (p == std::string_view::npos || p + 1 >= k.size()) break;
        std::string mod = klein(k.substr(0, p));
        if (mod == "shift") ebene |= 1;
        else if (mod == "alt") ebene |= 2;
        else fremd = true;
        k.remove_prefix(p + 1);
    }
    if (fremd || ebene == 3) return std::nullopt;
    if (k.size() < 2 || (k[0] != 'F' && k[0] != 'f')) return std::nullopt;
    unsigned n = 0;
    for (char c : k.substr(1)) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so a long run of digits cannot overflow n.
        if (n > 12) return std::nullopt;
    }
    if (n < 1) return std::nullopt;
    // The cast needs tasten::Zusatz to number plain, Shift and Alt as 0, 1 and 2.
    return Taste{n, static_cast<tasten::Zusatz>(ebene)};
}

Liste gnome_auswerten(std::string_view ausgabe, Liste l) {
    // "org.gnome.desktop.wm.keybindings close ['<Alt>F4']"
    std::size_t i = 0;
    while (i < ausgabe.size()) {
        auto e = ausgabe.find('\n', i);
        if (e == std::string_view::npos) e = ausgabe.size();
        std::string_view zeile = ausgabe.substr(i, e - i);
        i = e + 1;
        // The first blank ends the schema's name and the second ends the key's; whatever follows
        // is the value, blanks included.
        auto a = zeile.find(' ');
        if (a == std::string_view::npos) continue;
        auto b = zeile.find(' ', a + 1);
        if (b == std::string_view::npos) continue;
        std::string_view schluessel = zeile.substr(a + 1, b - a - 1);
        std::string_view wert = trimmen(zeile.substr(b + 1));
        // a list of quoted strings, or a single quoted string
        std::size_t p = 0;
        // Takes the quotes in pairs. A value without quotes, such as an empty list, yields
        // nothing, and an unpaired quote ends the line.
        while ((p = wert.find('\'', p)) != std::string_view::npos) {
            auto q = wert.find('\'', p + 1);
            if (q == std::string_view::npos) break;
            if (auto t = taste_aus(wert.substr(p + 1, q - p - 1))) dazu(l, *t, name_fuer(schluessel));
            p = q + 1;
        }
    }
    return l;
}

Liste kde_auswerten(std::string_view text, Liste l) {
    // "Window Close=Alt+F4,Alt+F4,Close Window" — several keys of one action are separated by tabs.
    std::size_t i = 0;
    while (i < text.size()) {
        auto e = text.find('\n', i);
        if (e == std::string_view::npos) e = text.size();
        std::string_view zeile = trimmen(text.substr(i, e - i));
        i = e + 1;
        if (zeile.empty() || zeile.front() == '[' || zeile.front() == '#') continue;
        auto gleich = zeile.find('=');
        if (gleich == std::string_view::npos) continue;
        std::string_view schluessel = zeile.substr(0, gleich);
        std::string_view wert = zeile.substr(gleich + 1);
        // Only the field before the first comma holds the active keys; the second is skipped and
        // the rest is the description. Without a comma the whole value counts as active.
        auto komma = wert.find(',');
        std::string_view aktiv = wert.substr(0, komma);
        std::string name(schluessel);
        if (komma != std::string_view::npos) {
            auto rest = wert.substr(komma + 1);
            auto k2 = rest.find(',');
            if (k2 != std::string_view::npos && k2 + 1 < rest.size()) name = std::string(rest.substr(k2 + 1));
        }
        std::size_t p = 0;
        // With `<=` an empty field gets one pass, which taste_aus answers with nothing; p then
        // stands one past the end and the loop stops.
        while (p <= aktiv.size()) {
            auto t = aktiv.find('\t', p);
            if (t == std::string_view::npos) t = aktiv.size();
            if (auto taste = taste_aus(aktiv.substr(p, t - p))) {
                std::string n = name_fuer(schluessel);
                // A name from the table wins. Otherwise the description from the file replaces the
                // raw key in the fallback.
                dazu(l, *taste, n.starts_with("Systemkürzel ") ? fmt::format("Systemkürzel {}", name) : n);
            }
            p = t + 1;
        }
    }
    return l;
}

Liste gesperrt() {
    static std::mutex sperre;
    static std::optional<std::pair<std::string, Liste>> cache;
    const char* d = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string desktop = klein(d ? d : "");
    const bool gnome = desktop.find("gnome") != std::string::npos || desktop.find("unity") != std::string::npos ||
                       desktop.find("budgie") != std::string::npos;
    const bool kde = desktop.find("kde") != std::string::npos;
    if (!gnome && !kde) return {};
    const std::string datei = kde ? konfig_ordner() + "/kglobalshortcutsrc" : konfig_ordner() + "/dconf/user";
    // Taken before the text is read, so a change made during the reading shows up as a new stamp
    // at the next call. A file that is missing counts as -1, and that result is cached as well.
    const auto zeit = zeit_von(datei);
    const std::string merkmal = fmt::format("{}:{}", desktop, zeit ? *zeit : -1);
    // Held while gsettings runs too: a second caller waits and then finds the finished list
    // instead of starting the programs again.
    std::lock_guard lock(sperre);
    if (cache && cache->first == merkmal) return cache->second;
    Liste l;
    if (kde) {
        std::ifstream ein(datei);
        std::stringstream s;
        s << ein.rdbuf();
        l = kde_auswerten(s.str());
    } else if (::access("/usr/bin/gsettings", X_OK) == 0) {
        for (const char* schema : {"org.gnome.desktop.wm.keybindings", "org.gnome.shell.keybindings",
                                   "org.gnome.mutter.keybindings", "org.gnome.settings-daemon.plugins.media-keys"}) {
            // A schema whose query fails is passed over and the keys found so far stay. Earlier
            // schemas win when two claim the same key.
            if (auto aus = ausfuehren({"/usr/bin/gsettings", "list-recursively", schema})) l = gnome_auswerten(*aus, std::move(l));
        }
    }
    cache = std::pair{merkmal, l};
    return l;
}

}  // namespace systemkuerzel
