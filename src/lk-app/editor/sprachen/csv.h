#pragma once
// The CSV language: colours and checks a delimited table through the table model the CSV mode edits.
#include <string>
#include <string_view>

#include "lk-app/editor/sprache.h"

namespace editor::sprachen::csv {

// "Semikolon", "Tab", "Strich" or "Komma".
std::string_view trenner_name(char trenner);

class Csv final : public sprache::Sprache {
public:
    // The separator found in the text the object is made for; it stays when the text changes.
    explicit Csv(char trenner) : trenner_(trenner) {}

    std::string name() const override { return "CSV"; }
    std::vector<sprache::Farbspanne> faerben(std::string_view text) const override;
    sprache::Pruefung pruefen(std::string_view text, std::string_view pfad) const override;
    std::string tab() const override { return "\t"; }
    std::string neuer_einzug(std::string_view) const override { return {}; }
    bool hat_formular() const override { return false; }
    bool hat_schema() const override { return false; }

    char trenner() const { return trenner_; }

private:
    char trenner_;
};

}  // namespace editor::sprachen::csv
