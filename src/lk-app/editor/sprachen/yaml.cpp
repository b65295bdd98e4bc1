/*
 * Checks YAML by what the file means to the program, and works out colours and indentation. The
 * path decides the check: the settings and favourites files are read by their own readers, while
 * other text goes to the general YAML check, whole or in parts. The errors of these readers share
 * one type and are passed on with their line and message. The indentation is judged from the one
 * line alone, without parsing the text around it.
 */
#include "lk-app/editor/sprachen/yaml.h"

#include <filesystem>

#include <fmt/format.h>

#include "lk-app/dokumente/yaml.h"
#include "lk-app/editor/sprachen/text.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-vfs/lib.h"

namespace editor::sprachen::yaml {

namespace {

// Steps back to the first byte of the last character before decoding it, so that white space of
// several bytes is removed whole.
std::string_view ohne_leerraum_am_ende(std::string_view s) {
    while (!s.empty()) {
        std::size_t k = s.size() - 1;
        while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
        std::size_t n = 0;
        if (!text::leerraum(text::zeichen_bei(s, k, n))) break;
        s = s.substr(0, k);
    }
    return s;
}

// Counts characters, not bytes: continuation bytes are left out, so "ä:" has three bytes but gives
// 2.
std::size_t zeichen(std::string_view s) {
    std::size_t n = 0;
    for (const char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

sprache::Pruefung als_fehler(const ::yaml::Fehler& f) { return sprache::Pruefung::fehler(f.zeile, f.meldung); }

}  // namespace

Inhalt inhalt_fuer(std::string_view pfad) {
    // Text without a path cannot be one of the program's files. Yaml::pruefen relies on this when
    // it passes on an empty path.
    if (pfad.empty()) return Gewoehnlich;
    const auto ordner = konfig::ordner();
    if (lk_vfs::gleiche_datei(pfad, (ordner / "einstellungen.yaml").native())) return Einstellungen;
    if (lk_vfs::gleiche_datei(pfad, (ordner / "favoriten.yaml").native())) return Favoriten;
    return Gewoehnlich;
}

std::vector<sprache::Farbspanne> Yaml::faerben(std::string_view text) const { return ::yaml::faerben(text); }

sprache::Pruefung Yaml::pruefen(std::string_view text, std::string_view pfad) const {
    switch (inhalt_fuer(pfad)) {
        case Einstellungen: {
            // The record reader reports syntax errors itself; an empty text stands for the defaults.
            if (auto e = einstellungen::aus_text(text); !e) return als_fehler(e.error());
            return sprache::Pruefung::gut("Einstellungen in Ordnung");
        }
        case Favoriten: {
            std::size_t anzahl = 0;
            // An empty file is valid and counts as 0 favourites without being read.
            if (!::yaml::leer(text)) {
                auto f = einstellungen::favoriten_datei_aus(text);
                if (!f) return als_fehler(f.error());
                anzahl = f->size();
            }
            return sprache::Pruefung::gut(fmt::format("Favoriten in Ordnung ({})", anzahl));
        }
        case Gewoehnlich: break;
    }
    // The empty path makes pruefen_stuecke see an ordinary file, for which it always has a result.
    // Only that makes it valid to dereference the optional unchecked.
    return *pruefen_stuecke(std::span<const std::string_view>(&text, 1), {});
}

std::optional<sprache::Pruefung> Yaml::pruefen_stuecke(std::span<const std::string_view> teile, std::string_view pfad) const {
    if (inhalt_fuer(pfad) != Gewoehnlich) return std::nullopt;
    if (auto f = ::yaml::pruefen(teile)) return als_fehler(*f);
    return sprache::Pruefung::gut("YAML in Ordnung");
}

std::string Yaml::neuer_einzug(std::string_view zeile) const {
    // Only spaces count as indentation, not tabs.
    std::size_t i = 0;
    while (i < zeile.size() && zeile[i] == ' ') ++i;
    std::string_view t = zeile;
    // Cuts the comment off first, so that "a: # x" becomes "a:" and still opens a deeper level.
    if (const auto kommentar = t.find(" #"); kommentar != std::string_view::npos) t = t.substr(0, kommentar);
    t = ohne_leerraum_am_ende(t);
    const std::string einzug(i, ' ');
    // A key without a value or with a block text: "  key: |" has 2 spaces, so the next line gets
    // 4.
    if (t.ends_with(':') || t.ends_with(": |") || t.ends_with(": >")) return einzug + "  ";
    const std::string_view rest = zeile.substr(i);
    // After "- name: x" two more spaces put the next key under name, whereas after "- x" the
    // indentation stays for the next item. The count of characters asks for something behind the
    // dash and its space.
    if (rest.starts_with("- ") &&
        (rest.substr(2).find(": ") != std::string_view::npos || (zeichen(zeile) > i + 2 && zeile.ends_with(':'))))
        return einzug + "  ";
    return einzug;
}

}  // namespace editor::sprachen::yaml
