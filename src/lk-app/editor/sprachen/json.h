#pragma once
// The JSON language (also JSON with comments): its own tokeniser for colours, a strict checker that
// names the first error with line, column and a German message, and indentation after an open bracket.
#include <optional>
#include <string>
#include <string_view>

#include "lk-app/editor/sprache.h"

namespace editor::sprachen::json {

// The text with every comment outside strings turned into spaces (line feeds kept), so that lines and
// columns stay the same; nothing when the text holds no comment.
std::optional<std::string> ohne_kommentare(std::string_view text);

// Nesting deeper than this is an error, as in the document tree.
inline constexpr std::size_t TIEFE_GRENZE = 200;

class Json final : public sprache::Sprache {
public:
    explicit Json(std::string einzug) : einzug_(std::move(einzug)) {}

    std::string name() const override { return "JSON"; }
    std::vector<sprache::Farbspanne> faerben(std::string_view text) const override;
    bool zeilenweise() const override { return true; }
    std::uint32_t zeile_faerben(std::u16string_view zeile, std::uint32_t zustand, const sprache::Folgezeilen& danach,
                                std::vector<sprache::Farbspanne>& aus) const override;
    sprache::Pruefung pruefen(std::string_view text, std::string_view pfad) const override;
    std::string tab() const override { return einzug_; }
    std::string neuer_einzug(std::string_view zeile) const override;
    std::uint8_t baum() const override { return 1; }
    std::optional<std::string> fuer_schema(std::string_view text) const override { return ohne_kommentare(text); }

private:
    std::string einzug_;
};

}  // namespace editor::sprachen::json
