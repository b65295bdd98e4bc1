/*
 * Keeps key and value pairs in a small text file, one "key: value" per line. Reading and writing
 * both go through zeilen() and match keys with fuer(). Each call reads the file anew, so no copy
 * is held in memory, and each write replaces the whole file.
 */
#include "lk-app/formular/yaml_formular.h"

#include <fmt/format.h>

#include <vector>

#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/dokumente/yaml_intern.h"
#include "lk-vfs/lib.h"

namespace yaml_formular {

namespace {

constexpr std::string_view KOPF = "# Zustand des Editors; schreibt Larkspan selbst.";

std::filesystem::path datei() { return konfig::ordner() / "editor-zustand.yaml"; }

// The file's lines without their line ends; nothing when the file cannot be read or is no UTF-8.
std::optional<std::vector<std::string>> zeilen() {
    auto text = einstellungen::text_lesen(datei());
    if (!text || !lk_vfs::utf8_gueltig(*text)) return std::nullopt;
    std::vector<std::string> z;
    // A last line without a line end still counts, and a final line end adds no empty line. The
    // carriage return of a CRLF file is dropped.
    for (std::size_t a = 0; a < text->size();) {
        auto b = text->find('\n', a);
        if (b == std::string::npos) b = text->size();
        std::string_view l(text->data() + a, b - a);
        if (l.ends_with('\r')) l.remove_suffix(1);
        z.emplace_back(l);
        a = b + 1;
    }
    return z;
}

std::string_view getrimmt(std::string_view s) { return yaml::zeichen::trimmen(s); }

bool fuer(std::string_view zeile, std::string_view schluessel) {
    // The first colon divides key and value, so a value may hold colons itself: "a: x:y" gives
    // "x:y" for "a".
    const auto d = zeile.find(':');
    return d != std::string_view::npos && getrimmt(zeile.substr(0, d)) == schluessel;
}

}  // namespace

std::optional<std::string> zustand_wert(std::string_view schluessel) {
    const auto z = zeilen();
    if (!z) return std::nullopt;
    for (const std::string& l : *z)
        if (fuer(l, schluessel)) return std::string(getrimmt(std::string_view(l).substr(l.find(':') + 1)));
    return std::nullopt;
}

void zustand_setzen(std::string_view schluessel, std::string_view wert) {
    std::string text = std::string(KOPF) + "\n";
    for (const std::string& l : zeilen().value_or(std::vector<std::string>{})) {
        const std::string_view t = getrimmt(l);
        // Old comments go because KOPF is written afresh; kept, it would pile up with each write.
        // Every line of the key goes too, so the new value is the one zustand_wert() finds.
        if (t.empty() || t.starts_with('#') || fuer(l, schluessel)) continue;
        text += l + "\n";
    }
    text += fmt::format("{}: {}\n", schluessel, wert);
    if (auto r = konfig::ersetzen(datei(), text); !r)
        protokoll::schreiben(fmt::format("Editor-Zustand nicht gesichert: {}", r.error().anzeige()));
}

}  // namespace yaml_formular
