/*
 * Checks the rewriting of texts from macOS wording and key symbols to their Linux form, by running
 * pairs of input and expected output through texte::linux_form, and the key names that
 * texte::tastenname builds from modifiers. The last test has another source of data: it scans the
 * program's own sources for the non-ASCII characters in string literals and asks the installed
 * fonts for a glyph for each. That test needs the environment variable LK_QUELLORDNER and skips
 * itself without it.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QRawFont>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lk-app/plattform/texte.h"
#include "lk-vfs/lib.h"

namespace {

// One input and its complete expected output. The whole string is compared, so words that should
// stay untouched are checked along with the replaced ones.
struct Fall {
    std::string vorher;
    std::string nachher;
};

}  // namespace

// The placeholders {} must come through in the same number and order, because the rewritten text
// still serves as a format string.
TEST(Texte, LinuxFormEchterTexte) {
    const std::vector<Fall> faelle = {
        {"Im Finder zeigen", "Im Dateimanager zeigen"},
        {"Sichern (⌘S)", "Sichern (Strg+S)"},
        {"⌥⇧F5", "Alt+⇧F5"},
        {"Bitte einen Ordner auf dem Mac als Ziel angeben", "Bitte einen Ordner auf dem Rechner als Ziel angeben"},
        {"Zu groß für den Papierkorb dieses Macs ({} MB, Grenze {} MB). Nichts gelöscht; ⇧F8 löscht endgültig.",
         "Zu groß für den Papierkorb dieses Rechners ({} MB, Grenze {} MB). Nichts gelöscht; ⇧F8 löscht endgültig."},
        {"Der Finder konnte den Ordner nicht zeigen.", "Der Dateimanager konnte den Ordner nicht zeigen."},
        {"macOS-Metadaten mitnehmen (Tags, Finder-Infos)", "System-Metadaten mitnehmen (Tags, Dateimanager-Infos)"},
        {"Larkspan läuft aus einem vorübergehenden Ordner von macOS. Bitte zuerst nach „Programme“ verschieben.",
         "Larkspan läuft aus einem vorübergehenden Ordner des Systems. Bitte zuerst nach „Programme“ verschieben."},
        {"macOS", "System"},
        {"{} macOS", "{} System"},
        {"Larkspan {}\nmacOS {} ({})\nModell {}", "Larkspan {}\nSystem {} ({})\nModell {}"},
    };
    // Only some key symbols are spelled out: ⌥⇧F5 becomes Alt+⇧F5, so ⌥ turns into a word with a
    // plus sign while ⇧ keeps its symbol.
    for (const Fall& f : faelle) EXPECT_EQ(texte::linux_form(f.vorher), f.nachher);
}

// A phrase wins over the shorter phrase or word inside it.
TEST(Texte, LaengstePhraseZuerst) {
    // The words around macOS decide the German case: "Ordner von macOS" becomes "des Systems", but
    // "von macOS belegt" becomes "vom System". ⌃⌘F and ⌘⌃F both give a single Strg+; replacing the
    // two symbols one by one would give Strg+Strg+F.
    const std::vector<Fall> faelle = {
        {"Passwörter bleiben im Schlüsselbund von macOS.", "Passwörter bleiben im Schlüsselbund des Systems."},
        {"{} ist von macOS belegt: „{}“.", "{} ist vom System belegt: „{}“."},
        {"Von macOS belegt: {}.", "Vom System belegt: {}."},
        {"Ordner von macOS", "Ordner des Systems"},
        {"Freigabe, eingebunden von macOS unter /Volumes", "Freigabe, eingebunden vom System unter /Volumes"},
        {"bei „Bewegung reduzieren“ in macOS nie", "bei „Bewegung reduzieren“ im System nie"},
        {"Gesperrte Tasten fängt macOS ab", "Gesperrte Tasten fängt das System ab"},
        {"⌃⌘F", "Strg+F"},
        {"⌘⌃F", "Strg+F"},
        {"⌃F", "Strg+F"},
        {"⇧⌘S", "⇧Strg+S"},
        {"in den Papierkorb des Macs", "in den Papierkorb des Rechners"},
    };
    for (const Fall& f : faelle) EXPECT_EQ(texte::linux_form(f.vorher), f.nachher);
}

// As the subject of a sentence macOS needs an article, and its capital depends on the position:
// "Das" at the start of the text, after a full stop and after a line break, against "das" inside a
// sentence as in "fängt das System ab".
TEST(Texte, SatzanfangGross) {
    EXPECT_EQ(texte::linux_form("macOS kann „{}“ nicht öffnen."), "Das System kann „{}“ nicht öffnen.");
    EXPECT_EQ(texte::linux_form("Fehler. macOS meldet Fehler {}"), "Fehler. Das System meldet Fehler {}");
    EXPECT_EQ(texte::linux_form("eins\nmacOS meldet"), "eins\nDas System meldet");
}

// Only whole words change; names and other words that merely contain one stay.
TEST(Texte, NurGanzeWoerter) {
    // Each text must come back unchanged. Case counts, so "MacOS" and the lower-case "finder" are
    // no matches, and "Macintosh" and "iMac" hold "Mac" only as part of a longer word.
    for (const char* text : {"Contents/MacOS", "Macht aus auskommentierten Einträgen echte Einträge",
                             "com.apple.metadata:kMDItemFinderComment", "finder (Icons) oder einfach", "Macintosh",
                             "iMac", "Systemeinstellungen → Tastatur", "", "⇧F8"})
        EXPECT_EQ(texte::linux_form(text), text);
}

// The first check ties the two functions together: a name built from modifiers must equal the
// rewritten macOS spelling of the same key. The order is fixed as Strg, Alt, ⇧, and without
// modifiers the bare key name remains.
TEST(Texte, Tastenname) {
    EXPECT_EQ(texte::tastenname({.alt = true, .umschalt = true}, "F5"), texte::linux_form("⌥⇧F5"));
    EXPECT_EQ(texte::tastenname({.strg = true}, "S"), "Strg+S");
    EXPECT_EQ(texte::tastenname({.strg = true, .alt = true, .umschalt = true}, "F5"), "Strg+Alt+⇧F5");
    EXPECT_EQ(texte::tastenname({}, "F3"), "F3");
}

// Every character the texts of the program show has a glyph in an installed font (a missing one is drawn as
// an empty box): the characters are taken from the string literals of the program's sources.
namespace {

std::set<char32_t> zeichen_der_texte(const std::filesystem::path& wurzel) {
    std::set<char32_t> gefunden;
    for (const auto& datei : std::filesystem::recursive_directory_iterator(wurzel)) {
        const auto endung = datei.path().extension();
        if (endung != ".cpp" && endung != ".h") continue;
        std::ifstream ein(datei.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(ein)), std::istreambuf_iterator<char>());
        // A small scanner: comments are skipped, string literals (with their escapes) collected.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 2, "//") == 0) {
                // Leaves i on the line break, which the loop's own increment then passes. Without
                // a further line break find returns npos, and min turns that into the end of the
                // text.
                i = std::min(text.find('\n', i), text.size());
            } else if (text.compare(i, 2, "/*") == 0) {
                // The search starts behind the opening pair so that its star cannot also close the
                // comment. The added 1 puts i on the closing slash; for an unclosed comment i
                // lands past the end and the loop stops.
                i = std::min(text.find("*/", i + 2), text.size()) + 1;
            } else if (text[i] == '\'') {
                for (++i; i < text.size() && text[i] != '\''; ++i)
                    if (text[i] == '\\') ++i;
            } else if (text[i] == '"') {
                std::string literal;
                for (++i; i < text.size() && text[i] != '"'; ++i) {
                    // Drops the backslash together with the character after it, so an escaped
                    // quote does not end the literal.
                    if (text[i] == '\\') ++i;
                    else literal.push_back(text[i]);
                }
                // Decoding waits until the literal is complete, because the loop above gathers
                // single bytes and a character such as ä takes two of them.
                for (char32_t c : lk_vfs::utf8_zeichen(literal))
                    if (c >= 0x80) gefunden.insert(c);
            }
        }
    }
    return gefunden;
}

}  // namespace

TEST(Texte, JedesZeichenDerTexteHatEineSchrift) {
    // The build names the source folder in the environment (a compile definition would change every object).
    const char* quellen = std::getenv("LK_QUELLORDNER");
    if (!quellen) GTEST_SKIP() << "LK_QUELLORDNER nicht gesetzt";
    const auto zeichen = zeichen_der_texte(std::filesystem::path(quellen) / "src");
    // Guards against an empty success: if the scan found nothing, the loop below would have no
    // character to miss and the test would pass.
    ASSERT_TRUE(zeichen.contains(U'ⓘ'));  // the notice mark of the status line is among them
    std::vector<QRawFont> schriften;
    for (const QString& familie : QFontDatabase::families()) schriften.push_back(QRawFont::fromFont(QFont(familie)));
    std::string fehlend;
    for (char32_t c : zeichen) {
        // variation selectors choose a look; they are never drawn themselves
        if (c >= 0xFE00 && c <= 0xFE0F) continue;
        // One family with the glyph is enough, whichever it is. The validity check comes first so
        // that a family without a usable raw font is passed over.
        const bool da = std::any_of(schriften.begin(), schriften.end(),
                                    [c](const QRawFont& f) { return f.isValid() && f.supportsCharacter(c); });
        // Missing characters are gathered instead of failing at the first, so one run names them
        // all; ⓘ would appear as "U+24D8 ".
        if (!da) fehlend += fmt::format("U+{:04X} ", static_cast<std::uint32_t>(c));
    }
    EXPECT_EQ(fehlend, "") << "Zeichen ohne Schrift (Paket in scripts/pakete.txt ergänzen)";
}
