/*
 * Turns a directory entry into the cell texts of a file table, orders entries by a column, works
 * out column widths and writes the column choice into YAML settings text. A constant table indexed
 * by the column enum holds the ids, titles and default widths that the lookups use. Cell text
 * comes in two steps: wert() answers from the entry already in memory or gives nullopt, and
 * langsamer_wert() goes to the disk for those remaining columns. Sorting extracts small keys,
 * sorts them into a permutation and only then moves the entries, while seitenvergleich() applies
 * the same folder and column rules to a single pair. User, group and default-program lookups are
 * cached per thread, so an answer once found stays until that thread ends.
 */
#include "lk-app/seiten/spalten.h"
#include "lk-vfs/lib.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <fmt/format.h>
#include <numeric>
#include <unordered_map>

#include "lk-app/seiten/anzeige.h"
#include "lk-app/dokumente/yaml.h"
#include "lk-app/dokumente/yaml_baum.h"

namespace spalten {

namespace {

using lk_vfs::Eintrag;

// beschreibung() indexes this table with the numeric value of the enum, so row k must describe the
// column whose value is k; a row in the wrong place would give another column's title and width.
// The last flag is true for exactly the 13 columns that wert() leaves to its default branch and
// langsamer_wert() looks up by path.
constexpr std::array<Beschreibung, ANZAHL> TABELLE = {{
    {Spalte::name, "name", "Name", 220, 0, false, false},
    {Spalte::endung, "endung", "Endung", 56, 0, false, false},
    {Spalte::groesse, "groesse", "Größe", 90, 0, true, false},
    {Spalte::geaendert, "geaendert", "Geändert", 118, 1, false, false},
    {Spalte::erstellt, "erstellt", "Erstellt", 118, 1, false, false},
    {Spalte::geoeffnet, "geoeffnet", "Zuletzt geöffnet", 118, 1, false, false},
    {Spalte::hinzugefuegt, "hinzugefuegt", "Hinzugefügt", 118, 1, false, true},
    {Spalte::status, "status", "Status geändert", 118, 1, false, false},
    {Spalte::rechte, "rechte", "Rechte", 84, 2, false, false},
    {Spalte::oktal, "oktal", "Rechte oktal", 60, 2, false, false},
    {Spalte::besitzer, "besitzer", "Besitzer", 90, 2, false, false},
    {Spalte::gruppe, "gruppe", "Gruppe", 90, 2, false, false},
    {Spalte::flags, "flags", "Flags", 90, 2, false, false},
    {Spalte::acl, "acl", "ACL", 60, 2, false, true},
    {Spalte::xattr, "xattr", "Erweiterte Attribute", 160, 2, false, true},
    {Spalte::art, "art", "Art", 130, 3, false, true},
    {Spalte::uti, "uti", "Inhaltstyp (UTI)", 160, 3, false, true},
    {Spalte::belegt, "belegt", "Belegt", 90, 3, true, false},
    {Spalte::gepackt, "gepackt", "Gepackt", 90, 3, true, false},
    {Spalte::anzahl, "anzahl", "Einträge", 60, 3, true, true},
    {Spalte::linkziel, "linkziel", "Ziel des Links", 160, 3, false, false},
    {Spalte::hardlinks, "hardlinks", "Hardlinks", 60, 3, true, false},
    {Spalte::programm, "programm", "Öffnen mit", 130, 3, false, true},
    {Spalte::version, "version", "Version", 90, 3, false, true},
    {Spalte::tags, "tags", "Tags", 130, 4, false, true},
    {Spalte::kommentar, "kommentar", "Kommentar", 160, 4, false, true},
    {Spalte::herkunft, "herkunft", "Herkunft", 160, 4, false, true},
    {Spalte::quarantaene, "quarantaene", "Quarantäne", 60, 4, false, true},
    {Spalte::icloud, "icloud", "iCloud", 90, 4, false, true},
    {Spalte::inode, "inode", "Inode", 90, 5, true, false},
}};


// Position of the extension's dot, when the name has one that is not its first character.
std::optional<std::size_t> endungs_punkt(const Eintrag& e) {
    // Folders and names that are not valid UTF-8 count as having no extension, so their names stay
    // in one piece.
    if (e.ist_ordner() || !lk_vfs::utf8_gueltig(e.name)) return std::nullopt;
    const auto p = e.name.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".profile" has none, while
    // "archiv.tar.gz" gives the position of the last dot, before "gz".
    if (p == std::string::npos || p == 0) return std::nullopt;
    return p;
}

// Lower case for comparing. Pure ASCII text is folded right here byte by byte; one byte of 0x80 or
// more sends the whole text to lk_vfs::klein instead.
std::string klein(std::string_view s) {
    const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) return lk_vfs::klein(s);
    std::string r(s);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// The style of the number is a process-wide setting read anew on each call. Relaxed order is
// enough because only that one value matters and no other data is published through it.
std::string groesse_text(std::uint64_t n) {
    return anzeige::menge_als(n, anzeige::GROESSE_ART.load(std::memory_order_relaxed));
}

// A missing time sorts before a present one, since false is less than true, and two missing times
// are equal. Nanoseconds decide only within the same second.
std::weak_ordering zeit_ordnung(const std::optional<lk_vfs::Zeitpunkt>& a, const std::optional<lk_vfs::Zeitpunkt>& b) {
    if (!a || !b) return static_cast<bool>(a) <=> static_cast<bool>(b);
    if (a->sekunden != b->sekunden) return a->sekunden <=> b->sekunden;
    return a->nanos <=> b->nanos;
}

// The same rule for any optional value: missing before present, two missing ones equal, otherwise
// the values decide.
template <class T>
std::weak_ordering wahl_ordnung(const std::optional<T>& a, const std::optional<T>& b) {
    if (!a || !b) return static_cast<bool>(a) <=> static_cast<bool>(b);
    return *a <=> *b;
}

// Byte order of two texts (a shorter prefix first).
std::weak_ordering bytes_ordnung(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

// Paths component by component: "/" separates, and a path that is a leading part of the other comes first.
std::weak_ordering pfad_ordnung(std::string_view a, std::string_view b) {
    // i and j are the starts of the current components. Comparing by component differs from
    // comparing bytes: "a/b" comes before "a-b" because the component "a" is a prefix of "a-b",
    // although '-' is a smaller byte than '/'.
    std::size_t i = 0, j = 0;
    while (true) {
        // The test is > and not >=, so a start equal to the size still yields one last empty
        // component. Thus "a/" has the components "a" and "" and sorts after "a", and an empty
        // path has one empty component.
        const bool a_fertig = i > a.size(), b_fertig = j > b.size();
        if (a_fertig || b_fertig) {
            if (a_fertig && b_fertig) return std::weak_ordering::equivalent;
            return a_fertig ? std::weak_ordering::less : std::weak_ordering::greater;
        }
        auto ai = a.find('/', i), bj = b.find('/', j);
        if (ai == std::string_view::npos) ai = a.size();
        if (bj == std::string_view::npos) bj = b.size();
        const auto c = bytes_ordnung(a.substr(i, ai - i), b.substr(j, bj - j));
        if (c != 0) return c;
        i = ai + 1;
        j = bj + 1;
    }
}

// Nine characters in the manner of ls, without the type letter: 0644 gives "rw-r--r--" and 04755
// gives "rwsr-xr-x".
std::string modus_zeichen(std::uint32_t modus) {
    std::string r(9, '-');
    const char rwx[] = {'r', 'w', 'x'};
    for (int k = 0; k < 9; ++k)
        if (modus & (0400u >> k)) r[static_cast<std::size_t>(k)] = rwx[k % 3];
    // Setuid, setgid and sticky share the place of the x, so this must run after the rwx loop: it
    // reads whether x was set to choose the case. 04644 has no owner x and gives "rwSr--r--".
    auto besonders = [&](std::size_t pos, std::uint32_t bit, char klein_zeichen, char gross_zeichen) {
        if (modus & bit) r[pos] = (r[pos] == 'x') ? klein_zeichen : gross_zeichen;
    };
    besonders(2, 04000, 's', 'S');
    besonders(5, 02000, 's', 'S');
    besonders(8, 01000, 't', 'T');
    return r;
}

// The name of a user or group id, or the number as text when there is none. Users and groups need
// separate caches because the same number can mean different names in each.
std::string id_name(bool nutzer, std::uint32_t id) {
    // Being thread_local, the caches need no lock. An account renamed later keeps its old name in
    // a thread that has already asked for it.
    thread_local std::unordered_map<std::uint32_t, std::string> NUTZER;
    thread_local std::unordered_map<std::uint32_t, std::string> GRUPPEN_NAMEN;
    auto& cache = nutzer ? NUTZER : GRUPPEN_NAMEN;
    if (auto it = cache.find(id); it != cache.end()) return it->second;
    std::string name;
    std::array<char, 4096> puffer{};
    if (nutzer) {
        passwd pw{};
        passwd* treffer = nullptr;
        // A return of 0 alone does not mean success: for an unknown id the call also returns 0 but
        // leaves treffer null. The name points into puffer, so it is copied out before the buffer
        // goes away.
        if (::getpwuid_r(id, &pw, puffer.data(), puffer.size(), &treffer) == 0 && treffer && treffer->pw_name)
            name = lk_vfs::utf8_reparieren(treffer->pw_name);
    } else {
        group gr{};
        group* treffer = nullptr;
        if (::getgrgid_r(id, &gr, puffer.data(), puffer.size(), &treffer) == 0 && treffer && treffer->gr_name)
            name = lk_vfs::utf8_reparieren(treffer->gr_name);
    }
    // The fallback number is cached too, so an id without an account is not looked up again for
    // every row.
    if (name.empty()) name = std::to_string(id);
    cache.emplace(id, name);
    return name;
}

// --- per-file lookups -------------------------------------------------------------------------------

std::string xattr_namen(const std::string& pfad) {
    // The first call with size 0 only asks how many bytes the list needs, the second fetches it.
    // The l variant reads a symbolic link itself and not its target. A failure in either call,
    // such as a list that grew in between, gives an empty text.
    const auto groesse = ::llistxattr(pfad.c_str(), nullptr, 0);
    if (groesse <= 0) return {};
    std::string puffer(static_cast<std::size_t>(groesse), '\0');
    const auto gelesen = ::llistxattr(pfad.c_str(), puffer.data(), puffer.size());
    if (gelesen <= 0) return {};
    puffer.resize(static_cast<std::size_t>(gelesen));
    std::string ergebnis;
    std::size_t i = 0;
    // The kernel returns the names one after another, each ended by a NUL: "user.a\0user.b\0"
    // becomes "user.a, user.b".
    while (i < puffer.size()) {
        auto ende = puffer.find('\0', i);
        if (ende == std::string::npos) ende = puffer.size();
        std::string_view name(puffer.data() + i, ende - i);
        i = ende + 1;
        if (name.empty()) continue;
        while (name.starts_with("com.apple.")) name.remove_prefix(10);
        if (!ergebnis.empty()) ergebnis += ", ";
        ergebnis += lk_vfs::utf8_reparieren(name);
    }
    return ergebnis;
}

// A POSIX ACL beyond the three base entries, or a default ACL on a folder.
bool hat_acl(const std::string& pfad) {
    // Only the size of the attribute is asked for, not its content. The base entries take 4 + 3 *
    // 8 = 28 bytes, so one extra entry makes 36 and counts as an ACL. On an error the result is
    // -1, which fails both comparisons and means no ACL.
    const auto zugriff = ::lgetxattr(pfad.c_str(), "system.posix_acl_access", nullptr, 0);
    // header of 4 bytes, then 8 bytes per entry; the base ACL has 3 entries
    if (zugriff > 4 + 3 * 8) return true;
    const auto vorgabe = ::lgetxattr(pfad.c_str(), "system.posix_acl_default", nullptr, 0);
    return vorgabe > 4;
}

// freedesktop tags are stored comma separated; shown like a list.
std::string liste_aus_komma(std::string_view wert) {
    std::string r;
    std::size_t i = 0;
    // Running up to and including the size lets an empty last part pass through the same code; the
    // empty check drops it. "rot, blau,,neu" becomes "rot, blau, neu".
    while (i <= wert.size()) {
        auto ende = wert.find(',', i);
        if (ende == std::string_view::npos) ende = wert.size();
        auto teil = wert.substr(i, ende - i);
        while (!teil.empty() && teil.front() == ' ') teil.remove_prefix(1);
        while (!teil.empty() && teil.back() == ' ') teil.remove_suffix(1);
        if (!teil.empty()) {
            if (!r.empty()) r += ", ";
            r += lk_vfs::utf8_reparieren(teil);
        }
        i = ende + 1;
    }
    return r;
}

// An attribute that is missing or cannot be read gives an empty text. Trailing NUL bytes are cut
// because some writers store the terminator of a C string with the value.
std::string attribut_text(const std::string& pfad, const char* name) {
    auto w = xattr(pfad, name);
    if (!w) return {};
    while (!w->empty() && w->back() == '\0') w->pop_back();
    return lk_vfs::utf8_reparieren(*w);
}

// Counts the direct children, hidden ones included. A folder that cannot be opened gives an empty
// text, not "0", so it can be told apart from an empty folder.
std::string eintraege_zaehlen(const std::string& pfad) {
    DIR* d = ::opendir(pfad.c_str());
    if (!d) return {};
    std::uint64_t n = 0;
    while (auto* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        ++n;
    }
    ::closedir(d);
    return anzeige::tausender(n);
}

// One database for the whole process, built at the first call. The type is found from the name
// and, where that is not enough, from the content, so this may read the file.
QMimeType mime_von(const std::string& pfad) {
    static QMimeDatabase db;
    return db.mimeTypeForFile(QString::fromStdString(pfad));
}

// The default application of a MIME type from the freedesktop mimeapps.list files, as its desktop id.
std::string standard_programm(const QString& mime) {
    thread_local std::unordered_map<std::string, std::string> CACHE;
    const auto schluessel = mime.toStdString();
    // Empty results are cached as well, so a type without a default program costs one search per
    // thread. Changes to the lists are not seen by a thread that already has the answer.
    if (auto it = CACHE.find(schluessel); it != CACHE.end()) return it->second;
    // The order of this list is the priority: files from the configuration folders come before
    // those in the application folders, and the search stops at the first file that yields a
    // program.
    QStringList dateien;
    for (const auto& o : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        dateien << o + "/mimeapps.list";
    for (const auto& o : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        dateien << o + "/mimeapps.list" << o + "/defaults.list";
    std::string ergebnis;
    for (const auto& datei : dateien) {
        QFile f(datei);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
        bool im_abschnitt = false;
        while (!f.atEnd() && ergebnis.empty()) {
            const auto zeile = QString::fromUtf8(f.readLine()).trimmed();
            if (zeile.startsWith('[')) {
                // Each section header switches the flag, so entries of other sections, which can
                // name the same MIME type, are passed over.
                im_abschnitt = zeile == "[Default Applications]";
                continue;
            }
            if (!im_abschnitt) continue;
            const auto gleich = zeile.indexOf('=');
            if (gleich <= 0 || zeile.left(gleich).trimmed() != mime) continue;
            // A value may list several programs separated by semicolons; the first non-empty one
            // wins. "editor.desktop;viewer.desktop;" gives "editor", with the 8 characters of
            // ".desktop" cut off.
            for (auto id : zeile.mid(gleich + 1).split(';', Qt::SkipEmptyParts)) {
                id = id.trimmed();
                if (id.isEmpty()) continue;
                if (id.endsWith(".desktop")) id.chop(8);
                ergebnis = id.toStdString();
                break;
            }
        }
        if (!ergebnis.empty()) break;
    }
    CACHE.emplace(schluessel, ergebnis);
    return ergebnis;
}

// CFBundleShortVersionString of a bundle's XML property list, for bundles that lie on this disk.
std::string bundle_version(const std::string& pfad) {
    // A path that is not a bundle has no such file and gives an empty text here. A property list
    // in binary form is not XML: the reader reports an error, atEnd() turns true and the result is
    // empty too.
    QFile f(QString::fromStdString(pfad + "/Contents/Info.plist"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QXmlStreamReader xml(&f);
    // Number of elements currently open. It must stay exact, because only depth 3 tells a key of
    // the top dictionary from one in a nested dictionary.
    int tiefe = 0;
    bool naechster = false;
    while (!xml.atEnd()) {
        const auto t = xml.readNext();
        if (t == QXmlStreamReader::StartElement) {
            ++tiefe;
            const auto name = xml.name();
            // keys of the top dictionary only: plist > dict > key
            if (tiefe == 3 && name == u"key") {
                // readElementText() reads on past the closing tag, so the loop does not see an end
                // element for this key. The depth is therefore taken back by hand on the next
                // line.
                naechster = xml.readElementText() == "CFBundleShortVersionString";
                --tiefe;
                continue;
            }
            // The element right after the wanted key is its value. Anything but a string there
            // ends the search with an empty text.
            if (tiefe == 3 && naechster) {
                if (name == u"string") return xml.readElementText().toStdString();
                return {};
            }
        } else if (t == QXmlStreamReader::EndElement) {
            --tiefe;
        }
    }
    return {};
}

}  // namespace

std::span<const Beschreibung, ANZAHL> alle() { return TABELLE; }

// No range check: s must be one of the enum values that have a row in the table.
const Beschreibung& beschreibung(Spalte s) { return TABELLE[static_cast<std::size_t>(s)]; }

// Finds a column by its id text, comparing exactly and with case; an unknown text gives nullopt.
std::optional<Spalte> aus_id(std::string_view text) {
    for (const auto& b : TABELLE)
        if (b.id == text) return b.spalte;
    return std::nullopt;
}

// The lower limit that passende_breite() keeps: 120 for the name, 30 for the others.
double mindestbreite(Spalte s) { return s == Spalte::name ? 120 : 30; }

// A stored width counts only from 20 up. A smaller one is ignored in favour of the column's
// default and not raised to 20.
double breite_aus(Spalte s, const std::map<std::string, double>& breiten) {
    if (auto it = breiten.find(std::string(id(s))); it != breiten.end() && it->second >= 20) return it->second;
    return beschreibung(s).breite;
}

std::vector<Spalte> standard() {
    return {Spalte::name, Spalte::endung, Spalte::groesse, Spalte::geaendert, Spalte::rechte};
}

// Turns stored id texts into a usable list. Duplicates keep their first place, unknown texts go
// into a list of their own, and the name column is put in front if it is missing. {"groesse",
// "foo", "groesse"} gives the columns name and groesse, with "foo" as unknown.
IdListe aus_ids(const std::vector<std::string>& ids) {
    IdListe r;
    for (const auto& text : ids) {
        if (auto s = aus_id(text)) {
            if (std::find(r.spalten.begin(), r.spalten.end(), *s) == r.spalten.end()) r.spalten.push_back(*s);
        } else {
            r.unbekannt.push_back(text);
        }
    }
    if (std::find(r.spalten.begin(), r.spalten.end(), Spalte::name) == r.spalten.end())
        r.spalten.insert(r.spalten.begin(), Spalte::name);
    return r;
}

// A mode of 0 gives an empty cell. A mode with other bits set but no permission bits still gives
// nine dashes.
std::string rechte(std::uint32_t modus) {
    if (modus == 0) return {};
    return modus_zeichen(modus);
}

std::string oktal(std::uint32_t modus) {
    if (modus == 0) return {};
    // Drops the file type bits: 0100644 becomes 0644 and is shown as "644". A fourth digit appears
    // only when setuid, setgid or sticky is set, as in "4755"; leading zeros fill up to three
    // digits, as in "007".
    const auto bits = modus & 07777;
    return bits > 0777 ? fmt::format("{:04o}", bits) : fmt::format("{:03o}", bits);
}

// Names the set bits in the order of the table, joined by commas: 0x8002 gives "uchg,hidden". Bits
// without a name here are left out.
std::string flags(std::uint32_t f) {
    static constexpr std::pair<std::uint32_t, std::string_view> NAMEN[] = {
        {0x1, "nodump"},     {0x2, "uchg"},     {0x4, "uappnd"},      {0x8, "opaque"},
        {0x20, "compressed"}, {0x80, "datavault"}, {0x8000, "hidden"},   {0x10000, "arch"},
        {0x20000, "schg"},   {0x40000, "sappnd"}, {0x80000, "restricted"}, {0x100000, "sunlnk"},
    };
    std::string r;
    for (const auto& [bit, name] : NAMEN) {
        if (!(f & bit)) continue;
        if (!r.empty()) r += ',';
        r += name;
    }
    return r;
}

// The text after the last dot, without the dot. It is empty when there is no extension and also
// for a name that ends in a dot.
std::string endung(const Eintrag& e) {
    const auto p = endungs_punkt(e);
    return p ? e.name.substr(*p + 1) : std::string{};
}

std::string anzeige_name(const Eintrag& e, bool endung_gezeigt) {
    if (endung_gezeigt) {
        // With a column of its own for the extension, "bericht.pdf" is shown as "bericht". A name
        // ending in a dot keeps it, because the extension column would be empty and the dot would
        // appear nowhere.
        if (const auto p = endungs_punkt(e); p && *p + 1 < e.name.size()) return e.name.substr(0, *p);
    }
    return e.anzeigename();
}

std::string nutzer_name(std::uint32_t uid) { return id_name(true, uid); }
std::string gruppen_name(std::uint32_t gid) { return id_name(false, gid); }

// Reads one extended attribute of the path itself, without following a link. nullopt means missing
// or unreadable, while an attribute that exists without content gives an empty string.
std::optional<std::string> xattr(const std::string& pfad, const std::string& name) {
    // c_str() would end at an embedded NUL, and the call would then read some other, shorter path
    // or attribute name.
    if (pfad.find('\0') != std::string::npos || name.find('\0') != std::string::npos) return std::nullopt;
    const auto groesse = ::lgetxattr(pfad.c_str(), name.c_str(), nullptr, 0);
    if (groesse < 0) return std::nullopt;
    if (groesse == 0) return std::string{};
    std::string puffer(static_cast<std::size_t>(groesse), '\0');
    // The value can change between the two calls. A longer one makes this call fail and gives
    // nullopt; a shorter one is handled by cutting the buffer to the bytes really read.
    const auto gelesen = ::lgetxattr(pfad.c_str(), name.c_str(), puffer.data(), puffer.size());
    if (gelesen < 0) return std::nullopt;
    puffer.resize(std::min(static_cast<std::size_t>(gelesen), puffer.size()));
    return puffer;
}

// The cell text from what the entry already holds, without touching the file itself. nullopt does
// not mean an empty cell but a column that has to be fetched by path with langsamer_wert(); an
// empty string is a final answer.
std::optional<std::string> wert(Spalte s, const Eintrag& e, bool endung_gezeigt) {
    switch (s) {
        case Spalte::name: return anzeige_name(e, endung_gezeigt);
        case Spalte::endung: return endung(e);
        case Spalte::groesse:
            // Folders show a fixed mark in place of a size, and entries that are neither folder
            // nor regular file show nothing.
            if (e.ist_ordner()) return std::string("<DIR>");
            if (e.art == lk_vfs::EintragArt::Datei) return groesse_text(e.groesse);
            return std::string{};
        case Spalte::geaendert: return anzeige::datum(e.geaendert);
        case Spalte::erstellt: return anzeige::datum(e.erstellt);
        case Spalte::geoeffnet: return anzeige::datum(e.geoeffnet);
        case Spalte::status: return anzeige::datum(e.status_geaendert);
        case Spalte::rechte: return rechte(e.modus);
        case Spalte::oktal: return oktal(e.modus);
        case Spalte::besitzer: return nutzer_name(e.besitzer);
        case Spalte::gruppe: return gruppen_name(e.gruppe);
        case Spalte::flags: return flags(e.flags);
        case Spalte::belegt: return e.ist_ordner() ? std::string{} : groesse_text(e.belegt);
        case Spalte::gepackt: return e.gepackt ? groesse_text(*e.gepackt) : std::string{};
        case Spalte::linkziel: return e.linkziel ? fmt::format("→ {}", lk_vfs::utf8_reparieren(*e.linkziel)) : std::string{};
        case Spalte::hardlinks: return std::to_string(e.hardlinks);
        case Spalte::inode: return std::to_string(e.inode);
        default: return std::nullopt;
    }
}

// Reads from the disk on every call, so it is costly per row. It gives an empty text for columns
// that wert() serves, for a path with an embedded NUL and wherever nothing can be found.
std::string langsamer_wert(Spalte s, const std::string& pfad, const Eintrag& e) {
    if (!beschreibung(s).je_datei || pfad.find('\0') != std::string::npos) return {};
    // Nothing local at that path (a server page, a vanished file): no value, not even one guessed from the name.
    struct stat st {};
    // lstat and not stat, so a link whose target is gone still counts as present.
    if (::lstat(pfad.c_str(), &st) != 0) return {};
    switch (s) {
        case Spalte::acl: return hat_acl(pfad) ? "+" : "";
        case Spalte::xattr: return xattr_namen(pfad);
        case Spalte::art: {
            const auto m = mime_von(pfad);
            return m.isValid() ? m.comment().toStdString() : std::string{};
        }
        case Spalte::uti: {
            const auto m = mime_von(pfad);
            return m.isValid() ? m.name().toStdString() : std::string{};
        }
        case Spalte::anzahl: return e.ist_ordner() ? eintraege_zaehlen(pfad) : std::string{};
        case Spalte::programm: {
            const auto m = mime_von(pfad);
            return m.isValid() ? standard_programm(m.name()) : std::string{};
        }
        case Spalte::version: return bundle_version(pfad);
        case Spalte::tags: {
            const auto w = xattr(pfad, "user.xdg.tags");
            return w ? liste_aus_komma(*w) : std::string{};
        }
        case Spalte::kommentar: return attribut_text(pfad, "user.xdg.comment");
        case Spalte::herkunft: return attribut_text(pfad, "user.xdg.origin.url");
        // What only the other platform records (date added to the folder, quarantine flag, cloud state)
        // has no counterpart here and stays empty.
        case Spalte::hinzugefuegt:
        case Spalte::quarantaene:
        case Spalte::icloud:
        default: return {};
    }
}

// Orders two entries by one column only, ascending. Columns without a case, among them the name
// and those that need the disk, compare as equal and leave the decision to the caller's tie-break.
// spalten_ordnung() holds the same rules for prepared keys, so a change here has to be made there
// and in schluessel_fuellen() too.
std::weak_ordering vergleichen(Spalte s, const Eintrag& a, const Eintrag& b) {
    switch (s) {
        // The lowered texts are temporaries seen through string_view; they live until the end of
        // the full expression, which covers the comparison.
        case Spalte::endung: return bytes_ordnung(klein(endung(a)), klein(endung(b)));
        case Spalte::groesse: return a.groesse <=> b.groesse;
        case Spalte::belegt: return a.belegt <=> b.belegt;
        case Spalte::hardlinks: return a.hardlinks <=> b.hardlinks;
        case Spalte::inode: return a.inode <=> b.inode;
        case Spalte::geaendert: return zeit_ordnung(a.geaendert, b.geaendert);
        case Spalte::erstellt: return zeit_ordnung(a.erstellt, b.erstellt);
        case Spalte::geoeffnet: return zeit_ordnung(a.geoeffnet, b.geoeffnet);
        case Spalte::status: return zeit_ordnung(a.status_geaendert, b.status_geaendert);
        case Spalte::rechte:
        // Both views of the permissions sort by the same number, without the file type bits.
        case Spalte::oktal: return (a.modus & 07777) <=> (b.modus & 07777);
        case Spalte::besitzer: return bytes_ordnung(klein(nutzer_name(a.besitzer)), klein(nutzer_name(b.besitzer)));
        case Spalte::gruppe: return bytes_ordnung(klein(gruppen_name(a.gruppe)), klein(gruppen_name(b.gruppe)));
        case Spalte::flags: return bytes_ordnung(flags(a.flags), flags(b.flags));
        case Spalte::gepackt: return wahl_ordnung(a.gepackt, b.gepackt);
        case Spalte::linkziel:
            if (!a.linkziel || !b.linkziel) return static_cast<bool>(a.linkziel) <=> static_cast<bool>(b.linkziel);
            return pfad_ordnung(*a.linkziel, *b.linkziel);
        default: return std::weak_ordering::equivalent;
    }
}

std::weak_ordering seitenvergleich(Spalte s, bool absteigend, const Eintrag& a, const Eintrag& b) {
    // Folders come first in both directions, because this return lies before the reversal.
    if (a.ist_ordner() != b.ist_ordner()) return a.ist_ordner() ? std::weak_ordering::less : std::weak_ordering::greater;
    auto c = vergleichen(s, a, b);
    if (c == 0) c = lk_vfs::natuerlich(a.name, b.name);
    // 0 <=> c swaps less and greater. The tie-break by name has already gone into c, so descending
    // order reverses it as well.
    return absteigend ? 0 <=> c : c;
}

namespace {

// What one entry is sorted by, computed once per entry so the sort itself does no lookups. Small and without
// objects of its own: the sort moves these, and the entries move only once, into their places.
struct Schluessel {
    std::int64_t zahl = 0;    // numbers, seconds
    std::uint64_t zahl2 = 0;  // unsigned numbers, nanoseconds
    std::uint32_t index = 0;  // the entry's place in the listing
    bool ordner = false;
    bool hat = false;         // optional values: present
};

// Sorting by name needs nothing but the natural order: a record of 24 bytes per entry, whose head of the
// natural sort key decides most comparisons without a look elsewhere; the whole keys lie side by side in one
// buffer for the rest.
struct NamensSatz {
    std::uint64_t kopf = 0;  // the first eight bytes of the key, big-endian, zero-padded
    std::uint64_t von = 0;   // where the key lies in the buffer
    std::uint32_t laenge : 31 = 0;
    std::uint32_t ordner : 1 = 0;
    std::uint32_t index = 0;
};

// Packs the first eight bytes with the first one highest, so comparing two numbers gives the same
// order as comparing those bytes. "ab" gives 0x6162000000000000. Equal heads do not prove equal
// keys: the rest may differ, or a zero byte may look like padding.
std::uint64_t kopf_von(std::string_view schluessel) {
    std::uint64_t k = 0;
    for (std::size_t i = 0; i < 8; ++i) k = (k << 8) | (i < schluessel.size() ? static_cast<unsigned char>(schluessel[i]) : 0u);
    return k;
}

// Natural sort keys made when first needed, for the tie-break of the other columns (most sorts rarely need it).
class NaturSchluessel {
public:
    // Keeps a reference to the entries, so the vector must neither move nor change while this
    // object is in use. FEHLT marks the keys not made yet.
    explicit NaturSchluessel(const std::vector<Eintrag>& e) : e_(e), von_(e.size(), FEHLT), laenge_(e.size(), 0) {}
    std::weak_ordering vergleichen(std::uint32_t a, std::uint32_t b) {
        // both made before either is looked at: making one may move the buffer
        if (von_[a] == FEHLT) machen(a);
        if (von_[b] == FEHLT) machen(b);
        const auto c = bytes_ordnung(schluessel(a), schluessel(b));
        // Different names can have equal natural keys; the raw bytes of the names then decide.
        return c != 0 ? c : bytes_ordnung(e_[a].name, e_[b].name);
    }

private:
    static constexpr std::uint64_t FEHLT = ~std::uint64_t{0};
    void machen(std::uint32_t i) {
        // The offset has to be noted before the key is appended, and the length follows from how
        // far the buffer grew. Offsets stay valid when the buffer is reallocated, which pointers
        // would not.
        von_[i] = puffer_.size();
        lk_vfs::natuerlich_sortierschluessel(puffer_, e_[i].name);
        laenge_[i] = static_cast<std::uint32_t>(puffer_.size() - von_[i]);
    }
    std::string_view schluessel(std::uint32_t i) const { return std::string_view(puffer_).substr(von_[i], laenge_[i]); }
    const std::vector<Eintrag>& e_;
    std::string puffer_;
    std::vector<std::uint64_t> von_;
    std::vector<std::uint32_t> laenge_;
};

// Puts the entries into the order `reihe` gives (a permutation: entry reihe[j] goes to place j), each moved
// once along the cycles of the permutation, in place.
void umordnen(std::vector<Eintrag>& e, const std::vector<std::uint32_t>& reihe) {
    // Marks the places that are already filled, so each cycle is walked only once. With the
    // entries A, B, C and reihe {2, 0, 1}, A is set aside, C goes to place 0, B to place 2 and A
    // to place 1, giving C, A, B.
    std::vector<bool> fertig(e.size(), false);
    for (std::size_t i = 0; i < e.size(); ++i) {
        if (fertig[i]) continue;
        fertig[i] = true;
        if (reihe[i] == i) continue;
        Eintrag halter = std::move(e[i]);
        std::size_t j = i;
        for (;;) {
            const std::size_t k = reihe[j];
            // The cycle is closed: the entry that belongs here is the first one, whose place was
            // overwritten at the start, so it comes from halter.
            if (k == i) {
                e[j] = std::move(halter);
                break;
            }
            e[j] = std::move(e[k]);
            fertig[k] = true;
            j = k;
        }
    }
}

// How the prepared keys of a column are compared. Keine means that the column has no key of its
// own, and sortieren() then sorts by name.
enum class Vergleichsart { Keine, Text, Zahl, Vorzeichenlos, Zeit, WahlZahl, WahlPfad };

Vergleichsart art_von(Spalte s) {
    switch (s) {
        case Spalte::endung:
        case Spalte::besitzer:
        case Spalte::gruppe:
        case Spalte::flags: return Vergleichsart::Text;
        case Spalte::groesse:
        case Spalte::belegt:
        case Spalte::hardlinks:
        case Spalte::inode: return Vergleichsart::Vorzeichenlos;
        case Spalte::rechte:
        case Spalte::oktal: return Vergleichsart::Zahl;
        case Spalte::geaendert:
        case Spalte::erstellt:
        case Spalte::geoeffnet:
        case Spalte::status: return Vergleichsart::Zeit;
        case Spalte::gepackt: return Vergleichsart::WahlZahl;
        case Spalte::linkziel: return Vergleichsart::WahlPfad;
        default: return Vergleichsart::Keine;
    }
}

// Fills just the fields that spalten_ordnung() reads for this column's kind. text may be written
// only for the kinds Text and WahlPfad, because nach_spalte() provides a text per entry for those
// alone and passes one shared string otherwise.
void schluessel_fuellen(Schluessel& k, std::string& text, Spalte s, const Eintrag& e) {
    auto zeit = [&](const std::optional<lk_vfs::Zeitpunkt>& t) {
        k.hat = t.has_value();
        if (t) {
            k.zahl = t->sekunden;
            k.zahl2 = t->nanos;
        }
    };
    switch (s) {
        case Spalte::endung: text = klein(endung(e)); break;
        case Spalte::besitzer: text = klein(nutzer_name(e.besitzer)); break;
        case Spalte::gruppe: text = klein(gruppen_name(e.gruppe)); break;
        case Spalte::flags: text = flags(e.flags); break;
        case Spalte::groesse: k.zahl2 = e.groesse; break;
        case Spalte::belegt: k.zahl2 = e.belegt; break;
        case Spalte::hardlinks: k.zahl2 = e.hardlinks; break;
        case Spalte::inode: k.zahl2 = e.inode; break;
        case Spalte::rechte:
        case Spalte::oktal: k.zahl = e.modus & 07777; break;
        case Spalte::geaendert: zeit(e.geaendert); break;
        case Spalte::erstellt: zeit(e.erstellt); break;
        case Spalte::geoeffnet: zeit(e.geoeffnet); break;
        case Spalte::status: zeit(e.status_geaendert); break;
        case Spalte::gepackt:
            k.hat = e.gepackt.has_value();
            k.zahl2 = e.gepackt.value_or(0);
            break;
        case Spalte::linkziel:
            k.hat = e.linkziel.has_value();
            if (e.linkziel) text = *e.linkziel;
            break;
        default: break;
    }
}

// The counterpart of vergleichen() on prepared keys. Texts are found through the entry's index and
// not through the key's position, which changes during the sort.
std::weak_ordering spalten_ordnung(Vergleichsart art, const Schluessel& a, const Schluessel& b,
                                   const std::vector<std::string>& texte) {
    switch (art) {
        case Vergleichsart::Keine: return std::weak_ordering::equivalent;
        case Vergleichsart::Text: return bytes_ordnung(texte[a.index], texte[b.index]);
        case Vergleichsart::Zahl: return a.zahl <=> b.zahl;
        case Vergleichsart::Vorzeichenlos: return a.zahl2 <=> b.zahl2;
        case Vergleichsart::Zeit:
            if (!a.hat || !b.hat) return a.hat <=> b.hat;
            if (a.zahl != b.zahl) return a.zahl <=> b.zahl;
            return a.zahl2 <=> b.zahl2;
        case Vergleichsart::WahlZahl:
            if (!a.hat || !b.hat) return a.hat <=> b.hat;
            return a.zahl2 <=> b.zahl2;
        case Vergleichsart::WahlPfad:
            if (!a.hat || !b.hat) return a.hat <=> b.hat;
            return pfad_ordnung(texte[a.index], texte[b.index]);
    }
    return std::weak_ordering::equivalent;
}

}  // namespace

namespace {

// The order as a permutation: entry reihe[j] goes to place j; the hidden entries that are not shown last.
std::vector<std::uint32_t> nach_name(const std::vector<Eintrag>& eintraege, bool absteigend, bool versteckte_zeigen,
                                     std::vector<std::uint32_t>& weg) {
    const auto n = eintraege.size();
    std::size_t summe = 0;
    for (const auto& e : eintraege) summe += e.name.size();
    std::string puffer;
    // A guess at the total length of the keys: names of 1000 bytes together reserve 1266. If the
    // keys need more, the buffer grows and the records stay right, since they hold offsets.
    puffer.reserve(summe + summe / 4 + 16);
    // Must come after reserve(), because it is given the address and size of the memory just
    // allocated.
    lk_vfs::speicher_in_grossen_seiten(puffer.data(), puffer.capacity());
    std::vector<NamensSatz> saetze;
    saetze.reserve(n);
    lk_vfs::speicher_in_grossen_seiten(saetze.data(), n * sizeof(NamensSatz));
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto& e = eintraege[i];
        if (!versteckte_zeigen && e.versteckt) {
            // Hidden entries get no key and take no part in the sort, but their indices are kept
            // so that the caller can complete the permutation.
            weg.push_back(i);
            continue;
        }
        NamensSatz& k = saetze.emplace_back();
        k.von = puffer.size();
        lk_vfs::natuerlich_sortierschluessel(puffer, e.name);
        // The length field has 31 bits, so the value is capped at the largest number that fits.
        k.laenge = static_cast<std::uint32_t>(std::min<std::size_t>(puffer.size() - k.von, 0x7FFFFFFF));
        k.kopf = kopf_von(std::string_view(puffer).substr(k.von, k.laenge));
        k.ordner = e.ist_ordner();
        k.index = i;
    }
    // Taken only after the last key is appended; an earlier view could point into memory that the
    // growing buffer has given up.
    const std::string_view alle(puffer);
    std::sort(saetze.begin(), saetze.end(), [&](const NamensSatz& a, const NamensSatz& b) {
        // Folders have the bit 1 and come first, whatever the direction.
        if (a.ordner != b.ordner) return a.ordner > b.ordner;
        std::weak_ordering c = a.kopf <=> b.kopf;
        // Reached only when the first eight bytes are equal; the whole keys and then the raw names
        // decide.
        if (c == 0) c = bytes_ordnung(alle.substr(a.von, a.laenge), alle.substr(b.von, b.laenge));
        if (c == 0) c = bytes_ordnung(eintraege[a.index].name, eintraege[b.index].name);
        if (c != 0) return absteigend ? c > 0 : c < 0;
        // The index makes the order total and is not reversed, so equal entries keep their listing
        // order in descending sorts too.
        return a.index < b.index;
    });
    std::vector<std::uint32_t> reihe;
    reihe.reserve(n);
    for (const auto& k : saetze) reihe.push_back(k.index);
    return reihe;
}

std::vector<std::uint32_t> nach_spalte(const std::vector<Eintrag>& eintraege, Spalte s, bool absteigend,
                                       bool versteckte_zeigen, std::vector<std::uint32_t>& weg) {
    const auto n = eintraege.size();
    const auto art = art_von(s);
    const bool mit_text = art == Vergleichsart::Text || art == Vergleichsart::WahlPfad;
    // One place per entry, addressed by its index in the listing, so the sort moves only the small
    // keys and the texts stay put. Places of hidden entries remain empty.
    std::vector<std::string> texte(mit_text ? n : 0);
    std::vector<Schluessel> schluessel;
    schluessel.reserve(n);
    lk_vfs::speicher_in_grossen_seiten(schluessel.data(), n * sizeof(Schluessel));
    std::string ohne_text;
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto& e = eintraege[i];
        if (!versteckte_zeigen && e.versteckt) {
            weg.push_back(i);
            continue;
        }
        auto& k = schluessel.emplace_back();
        k.index = i;
        k.ordner = e.ist_ordner();
        schluessel_fuellen(k, mit_text ? texte[i] : ohne_text, s, e);
    }
    // Created before the sort but filled during it: a comparison that ends equal makes the two
    // keys it needs, and later ties reuse them.
    NaturSchluessel natur(eintraege);
    std::sort(schluessel.begin(), schluessel.end(), [&](const Schluessel& a, const Schluessel& b) {
        if (a.ordner != b.ordner) return a.ordner;
        auto c = spalten_ordnung(art, a, b, texte);
        if (c == 0) c = natur.vergleichen(a.index, b.index);
        if (c != 0) return absteigend ? c > 0 : c < 0;
        return a.index < b.index;
    });
    std::vector<std::uint32_t> reihe;
    reihe.reserve(n);
    for (const auto& k : schluessel) reihe.push_back(k.index);
    return reihe;
}

}  // namespace

// Sorts in place, folders first, and removes the hidden entries from the vector unless they are to
// be shown. Columns without a key of their own, including those that need the disk, are sorted by
// name.
void sortieren(std::vector<Eintrag>& eintraege, Spalte s, bool absteigend, bool versteckte_zeigen) {
    const auto n = eintraege.size();
    // Places are kept as 32-bit indices throughout, and a larger count would wrap around.
    if (n > std::numeric_limits<std::uint32_t>::max() / 2) std::abort();  // far beyond what a folder holds
    // Equal entries keep their listing order (the index decides last), so the quicker unstable sort gives the
    // order of a stable one.
    std::vector<std::uint32_t> weg;
    auto reihe = art_von(s) == Vergleichsart::Keine ? nach_name(eintraege, absteigend, versteckte_zeigen, weg)
                                                    : nach_spalte(eintraege, s, absteigend, versteckte_zeigen, weg);
    // If nothing is hidden and each entry already stands in its place, no entry has to be moved.
    // The loop stops at the first one out of place.
    bool geordnet = weg.empty();
    for (std::uint32_t j = 0; geordnet && j < reihe.size(); ++j) geordnet = reihe[j] == j;
    if (geordnet) return;
    // umordnen() needs a permutation of all entries, so the hidden ones are put at the end, where
    // the resize then cuts them off.
    reihe.insert(reihe.end(), weg.begin(), weg.end());
    umordnen(eintraege, reihe);
    eintraege.resize(n - weg.size());
}

std::vector<std::string> spalten_zeilen(const std::vector<Spalte>& liste) {
    std::vector<std::string> r;
    r.reserve(liste.size());
    for (auto s : liste) r.push_back(fmt::format("- {}", id(s)));
    return r;
}

std::vector<std::string> breiten_zeilen(const std::map<std::string, double>& breiten) {
    // std::map<std::string> already iterates in byte order of the id texts
    std::vector<std::string> r;
    r.reserve(breiten.size());
    // Widths are stored as whole numbers, so 118.6 becomes 119. The keys come from a map that can
    // hold any text and are therefore written as YAML scalars; the ids in spalten_zeilen() come
    // from the fixed table and need no quoting.
    for (const auto& [text, b] : breiten) r.push_back(fmt::format("{}: {}", yaml::skalar_einzeilig(text), std::llround(b)));
    return r;
}

// Removes a column that is shown or appends a missing one at the end. The name column stays in
// place when toggled, as the list must keep it.
std::vector<Spalte> umschalten(std::vector<Spalte> liste, Spalte s) {
    if (auto it = std::find(liste.begin(), liste.end(), s); it != liste.end()) {
        if (s != Spalte::name) liste.erase(it);
    } else {
        liste.push_back(s);
    }
    return liste;
}

// What the other columns, the spacing and 2 further units leave of the view, but at least 140. A
// view of 800 with spacing 10 and other columns of 348 gives 440; in a view that is too narrow the
// columns together become wider than it.
double name_breite(double sicht_breite, double abstand, double andere) {
    return std::max(sicht_breite - andere - abstand - 2, 140.0);
}

// A sample of a wide cell for measuring columns whose texts have a fixed form. An empty result
// means that the column has no such form.
std::string_view muster(Spalte s) {
    switch (s) {
    case Spalte::geaendert:
    case Spalte::erstellt:
    case Spalte::geoeffnet:
    case Spalte::hinzugefuegt:
    case Spalte::status: return "88.88.8888 88:88";
    case Spalte::groesse:
    case Spalte::belegt:
    case Spalte::gepackt: return "888,8 MB";
    case Spalte::rechte: return "drwxrwxrwx";
    case Spalte::oktal: return "0755";
    case Spalte::hardlinks:
    case Spalte::anzahl: return "88888";
    case Spalte::inode: return "88888888888";
    default: return {};
    }
}

double passende_breite(Spalte s, double titel_breite, double groesste_zelle) {
    // The title needs 24 more than its text, the cells do not. A title of 50 and a widest cell of
    // 100.2 give 100.2, plus 14 makes 114.2, rounded up to 115; for the name column the padding of
    // 34 gives 135.
    const double w = std::max(titel_breite + 24, groesste_zelle);
    const double polster = s == Spalte::name ? 34 : 14;
    return std::max(std::ceil(w + polster), mindestbreite(s));
}

double gerundet(double breite) { return std::round(breite); }

// Returns the settings text with the columns and widths replaced, or a message when it cannot be
// parsed or changed. Nothing is written to disk here; datei only names the source in the message
// for a parse error.
std::expected<std::string, std::string> in_einstellungen(std::string_view text, std::string_view datei,
                                                         const std::vector<Spalte>& liste,
                                                         const std::map<std::string, double>& breiten) {
    using yaml_baum::Teil;
    auto dok = yaml_baum::Dokument::lesen(text);
    if (!dok) return std::unexpected(fmt::format("{}: {}", datei, dok.error().text()));
    const yaml_baum::Pfad spalten_pfad = {Teil::schluessel("darstellung"), Teil::schluessel("spalten")};
    const yaml_baum::Pfad breiten_pfad = {Teil::schluessel("darstellung"), Teil::schluessel("breiten")};
    auto neu = dok->block_setzen(spalten_pfad, spalten_zeilen(liste), "[]");
    if (!neu) return std::unexpected(std::string("Einstellungen nicht änderbar"));
    // The changed text is parsed again so that the second edit starts from a document that already
    // holds the new columns.
    auto dok2 = yaml_baum::Dokument::lesen(*neu);
    if (!dok2) return std::unexpected(dok2.error().text());
    if (!breiten.empty()) {
        auto mit = dok2->block_setzen(breiten_pfad, breiten_zeilen(breiten), "{}");
        if (!mit) return std::unexpected(std::string("Einstellungen nicht änderbar"));
        return *mit;
    }
    // Without widths the key is removed instead of written empty. If it was not there, the text
    // with the new columns is already the result.
    if (!dok2->knoten(breiten_pfad)) return *neu;
    auto ohne = dok2->entfernen(breiten_pfad);
    if (!ohne) return std::unexpected(std::string("Einstellungen nicht änderbar"));
    return *ohne;
}

}  // namespace spalten
