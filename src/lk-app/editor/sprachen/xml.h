#pragma once
// The XML language (also SVG, XSLT, property lists and the other dialects detection sends here): its own
// tokeniser for colours, a well-formedness check with German messages, and indentation after a start tag.
#include <string>
#include <string_view>

#include "lk-app/editor/sprache.h"

namespace editor::sprachen::xml {

// An error at a byte offset of the text: line from 1, column in characters from 1, shown as
// "Zeile {}, Spalte {}: {}". An offset beyond the text counts as its end; one inside a character as
// that character's start.
sprache::Pruefung fehler(std::string_view text, std::size_t byte, std::string_view meldung);

class Xml final : public sprache::Sprache {
public:
    explicit Xml(std::string einzug) : einzug_(std::move(einzug)) {}

    std::string name() const override { return "XML"; }
    std::vector<sprache::Farbspanne> faerben(std::string_view text) const override;
    sprache::Pruefung pruefen(std::string_view text, std::string_view pfad) const override;
    // A well-formed text's; one that is not is told from the whole text.
    std::optional<sprache::Pruefung> pruefen_stuecke(std::span<const std::string_view> teile,
                                                     std::string_view pfad) const override;
    std::string tab() const override { return einzug_; }
    std::string neuer_einzug(std::string_view zeile) const override;
    std::uint8_t baum() const override { return 2; }
    bool hat_schema() const override { return false; }

private:
    std::string einzug_;
};

}  // namespace editor::sprachen::xml
