// Changes of the settings text that the record decides (the text itself is edited through the document
// tree, so that comments and order stay).
#include <algorithm>

#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/dokumente/yaml.h"
#include "lk-app/dokumente/yaml_baum.h"

namespace einstellungen {

namespace {

// A key as the editor compares extensions: leading dots dropped, ASCII lower case.
std::string vergleichsform(std::string_view s) {
    while (!s.empty() && s.front() == '.') s.remove_prefix(1);
    std::string k(s);
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return k;
}

}  // namespace

std::expected<std::string, std::string> sprache_eintragen(std::string_view text, std::string_view schluessel,
                                                          std::string_view sprache) {
    auto e = aus_text(text);
    if (!e) return std::unexpected(e.error().meldung);
    // Both sides without leading dots: a key passed as ".bashrc" replaces the entry ".bashrc" (and "bashrc").
    const std::string gesucht = vergleichsform(schluessel);
    std::vector<std::pair<std::string, std::string>> eintraege;
    for (const auto& [k, v] : e->editor.sprachen)
        if (vergleichsform(k) != gesucht) eintraege.emplace_back(k, v);
    eintraege.emplace_back(std::string(schluessel), std::string(sprache));
    std::sort(eintraege.begin(), eintraege.end());
    std::vector<std::string> zeilen;
    for (const auto& [k, v] : eintraege) zeilen.push_back(yaml::skalar_einzeilig(k) + ": " + yaml::skalar_einzeilig(v));

    auto dok = yaml_baum::Dokument::lesen(text);
    if (!dok) return std::unexpected(dok.error().meldung);
    const yaml_baum::Pfad pfad = {yaml_baum::Teil::schluessel("editor"), yaml_baum::Teil::schluessel("sprachen")};
    auto neu = dok->block_setzen(pfad, zeilen, "{}");
    if (!neu) return std::unexpected(std::string("Einstellungen nicht änderbar"));
    return *neu;
}

}  // namespace einstellungen
