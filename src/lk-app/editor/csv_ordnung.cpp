#include "lk-app/editor/csv_ordnung.h"

#include <algorithm>

#include <fmt/format.h>

#include "lk-app/editor/sprachen/text.h"
#include "lk-app/plattform/texte.h"
#include "lk-vfs/lib.h"

namespace editor::csv {

namespace {

bool nur_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::size_t zeichen(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

std::size_t breite(const csv_tabelle::Tabelle& t) {
    std::size_t w = 0;
    for (const auto& z : t.zeilen) w = std::max(w, z.zellen.size());
    return w;
}

bool passt(const csv_tabelle::Zeile& z, std::string_view f) {
    if (f.empty()) return true;
    // ASCII fields (most of them) are lowered into one buffer; the others take the full Unicode mapping, in
    // which a character may become several or leave the non-ASCII range.
    thread_local std::string puffer;
    for (const auto& zelle : z.zellen) {
        const std::string_view s = zelle.text;
        if (nur_ascii(s)) {
            if (s.size() < f.size()) continue;
            puffer.assign(s);
            for (char& c : puffer)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
            if (puffer.find(f) != std::string::npos) return true;
        } else if (lk_vfs::klein(s).find(f) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::vector<std::size_t> ordnen(const csv_tabelle::Tabelle& t, bool kopf, std::string_view filter, Reihenfolge r,
                                std::size_t spalte) {
    const std::string f = lk_vfs::klein(filter);
    std::vector<std::size_t> aus;
    const std::size_t von = kopf ? 1 : 0;
    if (t.zeilen.size() > von) aus.reserve(t.zeilen.size() - von);
    for (std::size_t k = von; k < t.zeilen.size(); ++k)
        if (passt(t.zeilen[k], f)) aus.push_back(k);
    if (r == Reihenfolge::Datei) return aus;
    // One key per shown record, built once; the sort compares keys.
    std::vector<lk_vfs::NatuerlichSchluessel> schluessel;
    schluessel.reserve(aus.size());
    static const std::string leer;
    for (std::size_t k : aus) {
        const auto& zellen = t.zeilen[k].zellen;
        schluessel.emplace_back(spalte < zellen.size() ? zellen[spalte].text : leer);
    }
    std::vector<std::uint32_t> platz(aus.size());
    for (std::size_t i = 0; i < platz.size(); ++i) platz[i] = static_cast<std::uint32_t>(i);
    const bool ab = r == Reihenfolge::Absteigend;
    std::stable_sort(platz.begin(), platz.end(), [&](std::uint32_t a, std::uint32_t b) {
        const auto c = lk_vfs::natuerlich(schluessel[a], schluessel[b]);
        return ab ? c > 0 : c < 0;
    });
    std::vector<std::size_t> sortiert;
    sortiert.reserve(aus.size());
    for (std::uint32_t i : platz) sortiert.push_back(aus[i]);
    return sortiert;
}

std::string name(const csv_tabelle::Tabelle& t, bool kopf, std::size_t i) {
    if (kopf && !t.zeilen.empty() && i < t.zeilen[0].zellen.size()) {
        const std::string& f = t.zeilen[0].zellen[i].text;
        if (!lk_vfs::ohne_leerraum(f).empty()) return f;
    }
    return fmt::format("Spalte {}", i + 1);
}

int spaltenbreite(const csv_tabelle::Tabelle& t, std::size_t i) {
    std::size_t m = 0;
    for (std::size_t k = 0; k < t.zeilen.size() && k < 200; ++k) {
        const auto& zellen = t.zeilen[k].zellen;
        if (i < zellen.size()) m = std::max(m, zeichen(zellen[i].text));
    }
    const double w = 7.5 * static_cast<double>(m) + 16;
    return static_cast<int>(std::clamp(w, 70.0, 320.0));
}

bool fehlerhaft(const csv_tabelle::Tabelle& t, std::size_t k) {
    if (k >= t.zeilen.size()) return false;
    if (t.offen && *t.offen == k) return true;
    return t.zeilen[k].zellen.size() != t.zeilen[0].zellen.size();
}

std::size_t nummer(bool kopf, std::size_t k) { return kopf ? k : k + 1; }

std::string stelle(const csv_tabelle::Tabelle& t, bool kopf, std::size_t zeilen, std::optional<std::size_t> k,
                   std::size_t spalte) {
    if (!k) return fmt::format("{} {}", sprachen::text::tausender(zeilen), texte::zaehlwort(zeilen, "Zeile", "Zeilen"));
    std::string titel;
    std::size_t linie = 0;
    if (*k < t.zeilen.size()) {
        const auto& z = t.zeilen[*k];
        std::string_view erste = z.zellen.front().text;
        erste = erste.substr(0, std::min(erste.find('\n'), erste.size()));
        if (erste.ends_with('\r')) erste.remove_suffix(1);
        if (!lk_vfs::ohne_leerraum(erste).empty()) titel = std::string(erste);
        linie = z.zeile + 1;
    }
    if (titel.empty()) titel = fmt::format("Zeile {}", nummer(kopf, *k));
    return fmt::format("{} › {} · Zeile {}", titel, name(t, kopf, spalte), linie);
}

}  // namespace editor::csv
