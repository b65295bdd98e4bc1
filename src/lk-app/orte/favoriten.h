#pragma once
// Favourites and jump marks: one entry of the settings lists `favoriten` and `sprungleiste.eintraege`, the
// writer that puts such a list into the settings text without disturbing the rest of the file, the reader
// of the older `favoriten.yaml`, and small helpers.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace favoriten {

struct Favorit {
    std::optional<std::string> art;           // "trenner" marks a separator line
    std::optional<std::string> beschriftung;  // label of a separator
    std::string name;
    std::string pfad;
    std::optional<std::string> angelegt;
    bool operator==(const Favorit&) const = default;

    // `art` reads "trenner", trimmed, in any case of its ASCII letters.
    bool ist_trenner() const;
};

// The lines of a list as they stand under its key (the key's own line and indentation left out): a folder
// entry "- name: …", "  pfad: …" and "  angelegt: …" when dated; a separator "- art: trenner" and its label.
// `einzug` is the column of the dash, so that a value that needs several lines stays readable there.
std::vector<std::string> zeilen(const std::vector<Favorit>& liste, std::size_t einzug);

// Writes the list as the block of a key path (["favoriten"] or ["sprungleiste", "eintraege"]) into the settings
// file, creating the file with its default text first when it is missing. Nothing on success, else the text.
std::optional<std::string> in_einstellungen(const std::vector<std::string>& schluessel, const std::vector<Favorit>& liste);
// The same on a settings text: the new text, or the error text.
std::expected<std::string, std::string> in_text(std::string_view text, const std::vector<std::string>& schluessel,
                                                const std::vector<Favorit>& liste);

// Reads an older favoriten.yaml: a missing file or one of only comments gives an empty list.
std::expected<std::vector<Favorit>, std::string> laden_aus(const std::string& pfad);

// The text of favoriten.yaml that an older favoriten.toml becomes, or the five-line TOML error.
std::expected<std::string, std::string> aus_toml(std::string_view text);

// "~" for the home folder, "~/…" below it, anything else unchanged.
std::string kurz(std::string_view pfad);
// Today's local date, "%Y-%m-%d".
std::string heute();

// Moves one element so that it ends up at `nach`; nothing when an index is out of range or both are equal.
template <class T>
void verschieben(std::vector<T>& liste, std::size_t von, std::size_t nach) {
    if (von >= liste.size() || nach >= liste.size() || von == nach) return;
    T x = std::move(liste[von]);
    liste.erase(liste.begin() + static_cast<std::ptrdiff_t>(von));
    liste.insert(liste.begin() + static_cast<std::ptrdiff_t>(nach), std::move(x));
}

}  // namespace favoriten
