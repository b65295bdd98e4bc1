/*
 * Turns the aliases of the ssh configuration into proposals for connection entries, and tries out
 * one entry by really logging in. `kandidaten` resolves the aliases and marks those already
 * entered or used as jump hosts; the methods of `Kandidat` then derive the display texts and the
 * YAML lines from that result, or from its error. `pruefen` stands apart from this: it opens a
 * session, collects one line per finding and stops early only when there is no session to go on
 * with.
 */
#include "lk-app/server/sshuebernahme.h"

#include <chrono>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "lk-app/dokumente/yaml_baum.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/orte/smb.h"
#include "lk-app/server/sshfragen.h"
#include "lk-vfs/lib.h"
#include "lk-vfs/sftp.h"

namespace sshuebernahme {

namespace {

std::string getrimmt(std::string_view s) { return std::string(lk_vfs::ohne_leerraum(s)); }

std::string text_wert(std::string_view wert) {
    return yaml_baum::skalar_fuer("string", wert, yaml_baum::Stil::Schlicht);
}

std::string nutzer_umgebung() {
    const char* u = std::getenv("USER");
    return u ? u : "";
}

// Folds only A to Z, independent of the locale; other bytes must match exactly.
bool ascii_gleich(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// The order matters: the user part goes first, up to the last "@", and brackets are handled before
// the port, because an IPv6 address contains colons itself. Without a colon or closing bracket the
// rest is taken whole.
std::string sprung_host(std::string_view hop) {
    std::string h = getrimmt(hop);
    if (const auto at = h.rfind('@'); at != std::string::npos) h = h.substr(at + 1);
    if (h.starts_with('[')) {
        h.erase(0, 1);
        return h.substr(0, h.find(']'));
    }
    return h.substr(0, h.find(':'));
}

std::vector<Kandidat> kandidaten(const std::vector<einstellungen::Verbindung>& verbindungen) {
    namespace sc = lk_vfs::sshconfig;
    // An alias that cannot be resolved stays in the list with its error, so the dialog can still
    // show it.
    std::vector<Kandidat> liste;
    for (auto& alias : sc::hosts(sc::config_datei())) liste.push_back({alias, sc::aufloesen(alias)});
    // Collected from the whole list before anything is marked, since a jump host may stand before
    // or after the alias that uses it.
    std::vector<std::string> spruenge;
    for (const auto& k : liste) {
        if (!k.ergebnis || !k.ergebnis->sprung) continue;
        std::string_view rest = *k.ergebnis->sprung;
        while (true) {
            // A jump chain is split at its commas: "a,u@b:2200" adds "a" and "b". For the last hop
            // `komma` is npos, and `substr` takes all that is left.
            const auto komma = rest.find(',');
            spruenge.push_back(sprung_host(rest.substr(0, komma)));
            if (komma == std::string_view::npos) break;
            rest.remove_prefix(komma + 1);
        }
    }
    for (auto& k : liste) {
        for (const auto& v : verbindungen)
            if (getrimmt(v.name) == k.alias || getrimmt(v.host) == k.alias) k.vorhanden = true;
        for (const auto& s : spruenge)
            if (s == k.alias) k.nur_sprung = true;
    }
    return liste;
}

// User "u", host "alpha" and port 2200 give "u@alpha:2200"; port 22 is left out. For an unresolved
// alias the error takes the place of the target.
std::string Kandidat::ziel_text() const {
    if (!ergebnis) return ergebnis.error();
    const auto& a = *ergebnis;
    std::string t;
    if (!a.benutzer.empty()) t += a.benutzer + "@";
    t += a.host;
    if (a.port != 22) t += fmt::format(":{}", a.port);
    if (a.sprung) t += fmt::format(" · über ProxyJump {}", *a.sprung);
    return t;
}

std::string Kandidat::anmeldung_text() const {
    if (!ergebnis) return "";
    if (ergebnis->schluessel) {
        const auto& s = *ergebnis->schluessel;
        // Shows the file name only: "/k/id_a" becomes "id_a". Without a slash `rfind` gives npos,
        // and npos + 1 wraps to 0, so the whole name is kept.
        return fmt::format("Schlüssel {}", s.substr(s.rfind('/') + 1));
    }
    if (ergebnis->agent) return "Agent (aus der Config)";
    return "ssh-agent";
}

// `host` gets the alias and not the resolved host name, so the entry still refers to its block in
// the configuration. An unresolved alias yields an entry too, with port 22, no user and "agent".
std::vector<std::string> Kandidat::yaml_zeilen() const {
    const bool gut = ergebnis.has_value();
    std::string benutzer = gut ? ergebnis->benutzer : "";
    // A user equal to USER is left empty, so the entry names one only where it differs.
    if (benutzer == nutzer_umgebung()) benutzer.clear();
    const bool mit_schluessel = gut && ergebnis->schluessel.has_value();
    std::vector<std::string> z = {
        "name: " + text_wert(alias),
        "host: " + text_wert(alias),
        fmt::format("port: {}", gut ? ergebnis->port : 22),
        "benutzer: " + text_wert(benutzer),
        std::string("anmeldung: ") + (mit_schluessel ? "schluessel" : "agent"),
    };
    if (mit_schluessel) z.push_back("schluessel: " + text_wert(*ergebnis->schluessel));
    z.push_back("verzeichnis: \"\"");
    return z;
}

std::vector<std::pair<bool, std::string>> pruefen(const einstellungen::Verbindung& v) {
    using Zeilen = std::vector<std::pair<bool, std::string>>;
    if (v.art && ascii_gleich(getrimmt(*v.art), "smb")) return smb::pruefen(v);
    const std::string host = getrimmt(v.host);
    // The only finding made without a connection attempt; the name below falls back to the host so
    // that ssh's questions can be labelled.
    if (host.empty()) return Zeilen{{false, "Kein Host eingetragen."}};
    const std::string name = getrimmt(v.name).empty() ? host : getrimmt(v.name);
    const auto fragen = sshfragen::fuer(name);

    // The measured time includes the user's answering of ssh's questions, as these come up while
    // the session opens.
    const auto start = std::chrono::steady_clock::now();
    auto sitzung = lk_vfs::sftp::Sitzung::oeffnen(v.ziel(), fragen);
    if (!sitzung) return Zeilen{{false, fmt::format("Verbinden gescheitert: {}", sitzung.error().meldung)}};
    const double sekunden = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Without a user in the entry, the configuration is asked for the one it gives this host. If
    // that fails too, the line reads just "Angemeldet".
    std::string nutzer = v.benutzer ? getrimmt(*v.benutzer) : "";
    if (nutzer.empty())
        if (auto a = lk_vfs::sshconfig::aufloesen(host)) nutzer = a->benutzer;
    const std::string art = !v.anmeldung ? "Agent"
                            : *v.anmeldung == "passwort"   ? "Passwort"
                            : *v.anmeldung == "schluessel" ? "Schlüssel"
                                                           : "Agent";
    // One decimal, with a German comma: 1.26 seconds are shown as "1,3".
    std::string zeit = fmt::format("{:.1f}", sekunden);
    if (const auto p = zeit.find('.'); p != std::string::npos) zeit[p] = ',';
    Zeilen z;
    z.emplace_back(true, fmt::format("Angemeldet{} ({}) · {} s", nutzer.empty() ? "" : " als " + nutzer, art, zeit));

    auto& s = **sitzung;
    const std::string verzeichnis = v.verzeichnis ? getrimmt(*v.verzeichnis) : "";
    if (!verzeichnis.empty()) {
        // Three outcomes: empty when `realpath` or `stat` failed, false for something that is not
        // a folder, true for a folder. A bad directory adds its own line and leaves the successful
        // login standing.
        std::optional<bool> ordner;
        if (auto echt = s.realpath(verzeichnis))
            if (auto attr = s.stat(*echt, true)) ordner = attr->ist_ordner();
        if (!ordner) z.emplace_back(false, fmt::format("Verzeichnis {} gibt es nicht", verzeichnis));
        else if (*ordner) z.emplace_back(true, fmt::format("Verzeichnis {} vorhanden", verzeichnis));
        else z.emplace_back(false, fmt::format("{} ist kein Ordner", verzeichnis));
    } else if (auto heim = s.realpath(".")) {
        // With no directory entered, "." resolves to the folder in which the server starts the
        // session.
        z.emplace_back(true, fmt::format("Startordner {} (Home)", *heim));
    } else {
        z.emplace_back(false, fmt::format("Home-Ordner nicht lesbar: {}", heim.error().meldung));
    }
    return z;  // the session closes with its last reference: it was never pooled
}

}  // namespace sshuebernahme
