#pragma once
// The YAML language. Besides plain YAML it knows the program's own two YAML files, the settings and the
// older favourites file, and checks those by reading them into their records, so that the editor reports
// exactly what the program would stumble over when it reads them.
#include <cstdint>
#include <string>
#include <string_view>

#include "lk-app/editor/sprache.h"

namespace editor::sprachen::yaml {

// What a YAML file is to the program.
enum Inhalt : std::uint8_t { Gewoehnlich = 0, Einstellungen = 1, Favoriten = 2 };

// einstellungen.yaml or favoriten.yaml of the configuration folder, else an ordinary file.
Inhalt inhalt_fuer(std::string_view pfad);

class Yaml final : public sprache::Sprache {
public:
    std::string name() const override { return "YAML"; }
    std::vector<sprache::Farbspanne> faerben(std::string_view text) const override;
    sprache::Pruefung pruefen(std::string_view text, std::string_view pfad) const override;
    // An ordinary file's; the program's own files are read whole, into their records.
    std::optional<sprache::Pruefung> pruefen_stuecke(std::span<const std::string_view> teile,
                                                     std::string_view pfad) const override;
    std::string tab() const override { return "  "; }
    std::string neuer_einzug(std::string_view zeile) const override;
};

}  // namespace editor::sprachen::yaml
