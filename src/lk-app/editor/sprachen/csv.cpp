/*
 * Parses the text into a table anew on each call, using the separator fixed when the object was
 * made, and reads colours or a verdict off its rows and cells. Colouring and checking share no
 * state beyond that separator, so they can run in any order.
 */
#include "lk-app/editor/sprachen/csv.h"

#include <algorithm>

#include <fmt/format.h>

#include "lk-app/dokumente/csv_tabelle.h"
#include "lk-app/editor/sprachen/text.h"
#include "lk-app/plattform/texte.h"

namespace editor::sprachen::csv {

std::string_view trenner_name(char trenner) {
    switch (trenner) {
        case ';': return "Semikolon";
        case '\t': return "Tab";
        case '|': return "Strich";
        // Any character without a case of its own ends up here, not just the comma.
        default: return "Komma";
    }
}

std::vector<sprache::Farbspanne> Csv::faerben(std::string_view text) const {
    const csv_tabelle::Tabelle t = csv_tabelle::lesen(text, trenner_);
    const bool kopf = csv_tabelle::kopf_vermuten(t);
    text::Spannen spannen(text);
    for (std::size_t r = 0; r < t.zeilen.size(); ++r) {
        const auto& zellen = t.zeilen[r].zellen;
        for (std::size_t j = 0; j < zellen.size(); ++j) {
            const auto& z = zellen[j];
            if (j > 0) spannen.dazu(z.start - 1, z.start, 5);
            // The order of the branches sets precedence: in a presumed header row, quoted and
            // numeric cells also get colour 1. A cell that matches no branch gets no span.
            if (r == 0 && kopf) spannen.dazu(z.start, z.ende, 1);
            else if (z.gequotet) spannen.dazu(z.start, z.ende, 2);
            else if (csv_tabelle::ist_zahl(z.text)) spannen.dazu(z.start, z.ende, 3);
        }
    }
    return spannen.nehmen();
}

sprache::Pruefung Csv::pruefen(std::string_view text, std::string_view) const {
    const csv_tabelle::Tabelle t = csv_tabelle::lesen(text, trenner_);
    if (t.offen) {
        const std::size_t zeile = *t.offen < t.zeilen.size() ? t.zeilen[*t.offen].zeile + 1 : 1;
        return sprache::Pruefung::fehler(zeile, fmt::format("Zeile {}: Anführungszeichen nicht geschlossen", zeile));
    }
    std::size_t spalten = 0;
    if (!t.zeilen.empty()) {
        // The first row sets the expected width. With rows of 3, 3, 2 and 4 fields, the third is
        // reported as 2 instead of 3, with one further row counted.
        const std::size_t erwartet = t.zeilen.front().zellen.size();
        const csv_tabelle::Zeile* erste = nullptr;
        std::size_t abweichend = 0;
        for (const auto& z : t.zeilen) {
            spalten = std::max(spalten, z.zellen.size());
            if (z.zellen.size() == erwartet) continue;
            if (!erste) erste = &z;
            ++abweichend;
        }
        if (erste) {
            const std::size_t zeile = erste->zeile + 1;
            const std::string weitere =
                abweichend > 1 ? fmt::format(" (und {} weitere {})", text::tausender(abweichend - 1),
                                             texte::zaehlwort(abweichend - 1, "Zeile", "Zeilen"))
                               : "";
            return sprache::Pruefung::fehler(
                zeile, fmt::format("Zeile {}: {} statt {} Felder{}", zeile, erste->zellen.size(), erwartet, weitere));
        }
    }
    // Reached with all rows equally wide, or with no rows, which passes as 0 rows and 0 columns.
    const std::size_t zeilen = t.zeilen.size();
    return sprache::Pruefung::gut(fmt::format("CSV · UTF-8 · {} · {} {} · {} {}", trenner_name(trenner_),
                                              text::tausender(zeilen), texte::zaehlwort(zeilen, "Zeile", "Zeilen"),
                                              text::tausender(spalten), texte::zaehlwort(spalten, "Spalte", "Spalten")));
}

}  // namespace editor::sprachen::csv
