#pragma once
// The user's copy of the built-in manual, anleitung.md in the configuration folder, kept in step with the
// built-in text across versions without ever overwriting the user's own changes: anleitung.stand holds the
// hash of the text the program last put there.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "lk-vfs/lib.h"

namespace anleitung {

struct Ergebnis {
    enum class Art : std::uint8_t { Angelegt, Aktuell, Ersetzt, Daneben };
    Art art = Art::Aktuell;
    std::filesystem::path daneben;  // Daneben: where the new text lies beside the user's copy
    bool operator==(const Ergebnis&) const = default;
};

// "Angelegt", "Aktuell", "Ersetzt", "Daneben".
std::string_view name(Ergebnis::Art art);

// 64-bit FNV-1a over the bytes.
std::uint64_t fnv1a(std::string_view bytes);

// The manual built into the program (UTF-8 Markdown, beginning with the line "<!-- logo -->").
const std::string& eingebaut();
// The program's logo as PNG bytes (256 × 256), drawn from its built-in picture.
std::string logo_png();

std::filesystem::path pfad();

// Creates, keeps or replaces anleitung.md for the running version; the first failing write ends the call.
std::expected<Ergebnis, lk_vfs::IoFehler> beim_start(std::string_view version);
// The same with a given built-in text.
std::expected<Ergebnis, lk_vfs::IoFehler> beim_start_mit(std::string_view version, std::string_view text);

// The text with its first "<!-- logo -->" replaced by the PNG as an embedded image.
std::string mit_logo(std::string_view text, std::string_view png);

}  // namespace anleitung
