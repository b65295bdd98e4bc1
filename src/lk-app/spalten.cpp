/*
 * Answers from one constant table what each column is called and how it is laid out, and works out
 * an entry's text in a column and the order of two entries by it. The table is indexed by the
 * enum's value, so both must keep the same order. Text and comparison switch on the column
 * separately, so a new column needs a case in each unless the default suits it. Sorting builds on
 * the comparison and adds the folder and name rules.
 */
#include "lk-app/spalten.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "lk-app/anzeige.h"

namespace spalten {

namespace {

struct Zeile {
    std::string_view id, titel;
    int breite;
    bool rechts, je_datei;
};

constexpr std::array<Zeile, ANZAHL> TABELLE{{
    {"name", "Name", 220, false, false},
    {"endung", "Endung", 56, false, false},
    {"groesse", "Größe", 90, true, false},
    {"geaendert", "Geändert", 118, false, false},
    {"erstellt", "Erstellt", 118, false, false},
    {"geoeffnet", "Zuletzt geöffnet", 118, false, false},
    {"hinzugefuegt", "Hinzugefügt", 118, false, true},
    {"status", "Status geändert", 118, false, false},
    {"rechte", "Rechte", 84, false, false},
    {"oktal", "Rechte oktal", 60, false, false},
    {"besitzer", "Besitzer", 90, false, false},
    {"gruppe", "Gruppe", 90, false, false},
    {"flags", "Flags", 90, false, false},
    {"acl", "ACL", 60, false, true},
    {"xattr", "Erweiterte Attribute", 160, false, true},
    {"art", "Art", 130, false, true},
    {"uti", "Inhaltstyp (UTI)", 160, false, true},
    {"belegt", "Belegt", 90, true, false},
    {"gepackt", "Gepackt", 90, true, false},
    {"anzahl", "Einträge", 60, true, true},
    {"linkziel", "Ziel des Links", 160, false, false},
    {"hardlinks", "Hardlinks", 60, true, false},
    {"programm", "Öffnen mit", 130, false, true},
    {"version", "Version", 90, false, true},
    {"tags", "Tags", 130, false, true},
    {"kommentar", "Kommentar", 160, false, true},
    {"herkunft", "Herkunft", 160, false, true},
    {"quarantaene", "Quarantäne", 60, false, true},
    {"icloud", "iCloud", 90, false, true},
    {"inode", "Inode", 90, true, false},
}};

// Clamps the index, so a value outside the enum reads the last row instead of memory past the
// table.
const Zeile& zeile(Spalte s) { return TABELLE[std::min<std::size_t>(static_cast<std::size_t>(s), ANZAHL - 1)]; }

bool gueltiges_utf8(std::string_view s) { return lk_vfs::utf8_reparieren(s) == s; }

// Position of the extension's dot, when the name has one that is neither first nor last.
std::optional<std::size_t> endungs_punkt(const std::string& name) {
    auto p = name.rfind('.');
    // A dot at 0 marks a hidden name such as ".bashrc", which counts as having no extension.
    // "a.tar.gz" gives 5, the last dot.
    if (p == std::string::npos || p == 0) return std::nullopt;
    return p;
}

std::string endung_von(const lk_vfs::Eintrag& e) {
    if (e.ist_ordner() || !gueltiges_utf8(e.name)) return {};
    auto p = endungs_punkt(e.name);
    return p ? e.name.substr(*p + 1) : std::string{};
}

// The characters come from the low nine bits, highest first: 0644 gives "rw-r--r--". A mode of 0
// gives an empty text, not nine dashes.
std::string rechte_text(std::uint32_t m) {
    if (m == 0) return {};
    std::string r(9, '-');
    const char* rwx = "rwx";
    for (int i = 0; i < 9; ++i)
        if (m & (0400u >> i)) r[static_cast<std::size_t>(i)] = rwx[i % 3];
    // A special bit shares the place of an execute letter, lower case when execute is set too,
    // upper case when not: 04755 gives "rwsr-xr-x", 01666 gives "rw-rw-rwT". Must run after the
    // loop, whose x it reads.
    auto besonders = [&](std::size_t pos, std::uint32_t bit, char klein) {
        if (!(m & bit)) return;
        r[pos] = (r[pos] == 'x') ? klein : static_cast<char>(klein - 'a' + 'A');
    };
    besonders(2, 04000, 's');
    besonders(5, 02000, 's');
    besonders(8, 01000, 't');
    return r;
}

// A missing time sorts before a present one and equals another missing one.
std::weak_ordering zeit_vergleich(const std::optional<lk_vfs::Zeitpunkt>& a, const std::optional<lk_vfs::Zeitpunkt>& b) {
    if (!a || !b) return static_cast<bool>(a) <=> static_cast<bool>(b);
    return *a <=> *b;
}

// Folds ASCII letters only; the UTF-8 bytes of "Ä" and "ä" stay different.
std::string klein(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

std::string_view id(Spalte s) { return zeile(s).id; }
std::string_view titel(Spalte s) { return zeile(s).titel; }
int breite(Spalte s) { return zeile(s).breite; }
bool rechtsbuendig(Spalte s) { return zeile(s).rechts; }
bool je_datei(Spalte s) { return zeile(s).je_datei; }

std::optional<Spalte> aus_id(std::string_view i) {
    for (std::size_t n = 0; n < ANZAHL; ++n)
        if (TABELLE[n].id == i) return static_cast<Spalte>(n);
    return std::nullopt;
}

std::vector<Spalte> standard() { return {Spalte::name, Spalte::endung, Spalte::groesse, Spalte::geaendert, Spalte::rechte}; }

std::optional<std::string> wert(Spalte s, const lk_vfs::Eintrag& e, bool endung_gezeigt) {
    // An empty optional sends the caller to look the value up, while an empty string is a finished
    // answer.
    if (je_datei(s)) return std::nullopt;
    switch (s) {
    case Spalte::name: {
        std::string n = e.anzeigename();
        // With the extension shown separately, "brief.txt" becomes "brief". Folders, names with
        // invalid UTF-8 and names ending in a dot stay whole, matching the empty text endung_von
        // gives for them.
        if (endung_gezeigt && !e.ist_ordner() && gueltiges_utf8(e.name)) {
            auto p = endungs_punkt(e.name);
            if (p && *p + 1 < e.name.size()) n = e.name.substr(0, *p);
        }
        return n;
    }
    case Spalte::endung:
        return endung_von(e);
    case Spalte::groesse:
        if (e.ist_ordner()) return std::string("<DIR>");
        if (e.art == lk_vfs::EintragArt::Datei) return anzeige::menge_als(e.groesse, anzeige::GROESSE_ART.load());
        return std::string();
    case Spalte::geaendert: return anzeige::datum(e.geaendert);
    case Spalte::erstellt: return anzeige::datum(e.erstellt);
    case Spalte::geoeffnet: return anzeige::datum(e.geoeffnet);
    case Spalte::status: return anzeige::datum(e.status_geaendert);
    case Spalte::rechte: return rechte_text(e.modus);
    case Spalte::oktal: {
        if (e.modus == 0) return std::string();
        // Drops the file type bits. Three digits do until a special bit is set: 0644 gives "644",
        // 04755 gives "4755".
        auto bits = e.modus & 07777u;
        return bits > 0777u ? fmt::format("{:04o}", bits) : fmt::format("{:03o}", bits);
    }
    case Spalte::belegt: return e.ist_ordner() ? std::string() : anzeige::menge_als(e.belegt, anzeige::GROESSE_ART.load());
    case Spalte::hardlinks: return anzeige::tausender(e.hardlinks);
    case Spalte::inode: return std::to_string(e.inode);
    case Spalte::linkziel: return e.linkziel ? lk_vfs::utf8_reparieren(*e.linkziel) : std::string();
    default: return std::string();  // filled in with the column work
    }
}

std::weak_ordering vergleichen(Spalte s, const lk_vfs::Eintrag& a, const lk_vfs::Eintrag& b) {
    switch (s) {
    case Spalte::endung: return klein(endung_von(a)) <=> klein(endung_von(b));
    case Spalte::groesse: return a.groesse <=> b.groesse;
    case Spalte::belegt: return a.belegt <=> b.belegt;
    case Spalte::hardlinks: return a.hardlinks <=> b.hardlinks;
    case Spalte::inode: return a.inode <=> b.inode;
    case Spalte::geaendert: return zeit_vergleich(a.geaendert, b.geaendert);
    case Spalte::erstellt: return zeit_vergleich(a.erstellt, b.erstellt);
    case Spalte::geoeffnet: return zeit_vergleich(a.geoeffnet, b.geoeffnet);
    case Spalte::status: return zeit_vergleich(a.status_geaendert, b.status_geaendert);
    case Spalte::rechte:
    case Spalte::oktal: return (a.modus & 07777u) <=> (b.modus & 07777u);
    // The name column lands here too: equivalence leaves the decision to the natural name order in
    // sortieren.
    default: return std::weak_ordering::equivalent;
    }
}

void sortieren(std::vector<lk_vfs::Eintrag>& eintraege, Spalte s, bool absteigend) {
    std::stable_sort(eintraege.begin(), eintraege.end(), [&](const lk_vfs::Eintrag& a, const lk_vfs::Eintrag& b) {
        // Decided before the direction is applied, which keeps folders on top when descending.
        if (a.ist_ordner() != b.ist_ordner()) return a.ist_ordner();
        auto c = vergleichen(s, a, b);
        if (c == 0) c = lk_vfs::natuerlich(a.name, b.name);
        // The comparison is flipped, not negated: negating c < 0 would put equal entries each
        // before the other and break the strict ordering std::stable_sort requires.
        return absteigend ? c > 0 : c < 0;
    });
}

}  // namespace spalten
