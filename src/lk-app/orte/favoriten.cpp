/*
 * Moves favourites lists between memory and text. On the way out, zeilen renders a list as YAML
 * lines, in_text sets them as the block of a key path in a given text, and in_einstellungen wraps
 * that with reading and replacing the settings file. On the way in, laden_aus parses a separate
 * YAML file, while aus_toml turns TOML text into such YAML. Failures travel back as message text,
 * not as exceptions thrown here.
 */
#include "lk-app/orte/favoriten.h"

#include <QString>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "lk-app/dokumente/yaml.h"
#include "lk-app/dokumente/yaml_baum.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-vfs/lib.h"

namespace favoriten {

bool Favorit::ist_trenner() const { return einstellungen::art_ist(art, "trenner"); }

std::vector<std::string> zeilen(const std::vector<Favorit>& liste, std::size_t einzug) {
    const std::string vor(einzug, ' ');
    // Values stand behind a key two columns right of the dash.
    auto s = [einzug](const std::string& w) { return yaml::skalar(w, einzug + 2); };
    std::vector<std::string> z;
    // With a column of 2, a folder entry becomes "  - name: …" followed by "    pfad: …". Name and
    // path are written even when empty; for a separator both are dropped, as is its date.
    for (const Favorit& f : liste) {
        if (f.ist_trenner()) {
            z.push_back(vor + "- art: trenner");
            // A label of nothing but white space counts as no label. The trimming serves this test
            // only; the label itself is written untrimmed.
            if (f.beschriftung && !QString::fromStdString(*f.beschriftung).trimmed().isEmpty())
                z.push_back(vor + "  beschriftung: " + s(*f.beschriftung));
            continue;
        }
        z.push_back(vor + "- name: " + s(f.name));
        z.push_back(vor + "  pfad: " + s(f.pfad));
        if (f.angelegt) z.push_back(vor + "  angelegt: " + s(*f.angelegt));
    }
    return z;
}

std::expected<std::string, std::string> in_text(std::string_view text, const std::vector<std::string>& schluessel,
                                                const std::vector<Favorit>& liste) {
    auto dok = yaml_baum::Dokument::lesen(text);
    if (!dok) return std::unexpected(dok.error().meldung);
    yaml_baum::Pfad pfad;
    for (const auto& s : schluessel) pfad.push_back(yaml_baum::Teil::schluessel(s));
    // The dash stands at column 0 however deep the key path is, so the lines carry no indentation
    // for a nested key.
    auto neu = dok->block_setzen(pfad, zeilen(liste, 0), "[]");
    if (!neu) return std::unexpected("Einstellungen nicht änderbar");
    return std::move(*neu);
}

std::optional<std::string> in_einstellungen(const std::vector<std::string>& schluessel, const std::vector<Favorit>& liste) {
    auto pfad = einstellungen::anlegen();
    if (!pfad) return pfad.error().text;
    auto text = konfig::lesen(*pfad);
    if (!text) return text.error().text;
    // This parse only serves the message: in_text parses the same text again, but its error would
    // not name the file.
    auto dok = yaml_baum::Dokument::lesen(*text);
    if (!dok) return fmt::format("{}: {}", pfad->string(), dok.error().meldung);
    auto neu = in_text(*text, schluessel, liste);
    if (!neu) return neu.error();
    // The file is replaced only once the whole new text exists, so a parse or edit error leaves
    // its content as it was.
    if (auto w = konfig::ersetzen(*pfad, *neu); !w) return w.error().text;
    return std::nullopt;
}

std::expected<std::string, std::string> aus_toml(std::string_view text) {
    auto liste = einstellungen::favoriten_aus_toml(text);
    if (!liste) return std::unexpected(liste.error());
    std::string t = "# Favoriten von Larkspan. Die ersten neun erreicht man mit Strg+1 bis Strg+9.\nfavoriten:";
    if (liste->empty()) return t + " []\n";
    t += '\n';
    for (const Favorit& f : *liste) {
        // Which fields an entry has varies, so they are collected first: the first one present
        // gets the dash, the rest two spaces. An entry with only art and beschriftung gives "-
        // art: …" and "  beschriftung: …".
        std::vector<std::pair<std::string_view, const std::string*>> felder;
        if (f.art) felder.emplace_back("art", &*f.art);
        if (f.beschriftung) felder.emplace_back("beschriftung", &*f.beschriftung);
        if (!f.name.empty()) felder.emplace_back("name", &f.name);
        if (!f.pfad.empty()) felder.emplace_back("pfad", &f.pfad);
        if (f.angelegt) felder.emplace_back("angelegt", &*f.angelegt);
        // An entry without any field still becomes an item, so the number and order of entries
        // stay the same.
        if (felder.empty()) t += "- {}\n";
        for (std::size_t i = 0; i < felder.size(); ++i)
            t += fmt::format("{}{}: {}\n", i ? "  " : "- ", felder[i].first, yaml::skalar(*felder[i].second, 2));
    }
    return t;
}

std::expected<std::vector<Favorit>, std::string> laden_aus(const std::string& pfad) {
    std::ifstream datei(pfad, std::ios::binary);
    if (!datei) {
        // errno is saved before any other call can overwrite it. A missing file is an empty list;
        // any other failure to open is an error.
        const int fehler = errno;
        if (fehler == ENOENT) return std::vector<Favorit>{};
        return std::unexpected(fmt::format("{}: {}", pfad, lk_vfs::IoFehler::aus_errno(fehler).text));
    }
    std::stringstream puffer;
    puffer << datei.rdbuf();
    const std::string text = puffer.str();
    if (yaml::leer(text)) return std::vector<Favorit>{};
    auto r = einstellungen::favoriten_datei_aus(text);
    if (!r) return std::unexpected(fmt::format("{}: {}", pfad, r.error().meldung));
    return std::move(*r);
}

std::string kurz(std::string_view pfad) {
    const char* h = std::getenv("HOME");
    if (!h) return std::string(pfad);
    const std::string_view heim(h);
    if (pfad == heim) return "~";
    // The slash test keeps sibling folders apart: with HOME "/home/a", "/home/a/x" becomes "~/x",
    // but "/home/ab/x" stays whole.
    if (!heim.empty() && pfad.starts_with(heim) && pfad.size() > heim.size() && pfad[heim.size()] == '/')
        return "~/" + std::string(pfad.substr(heim.size() + 1));
    return std::string(pfad);
}

std::string heute() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    // A date with a four-digit year takes ten characters and the terminating zero.
    char puffer[16];
    std::strftime(puffer, sizeof puffer, "%Y-%m-%d", &tm);
    return puffer;
}

}  // namespace favoriten
