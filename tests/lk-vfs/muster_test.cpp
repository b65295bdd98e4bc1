#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lk-vfs/lib.h"

namespace {

struct Fall {
    std::string muster;
    std::string name;
    bool erwartet;
};

}  // namespace

TEST(MusterPasst, Tabelle) {
    const std::vector<Fall> faelle = {
        {"*.txt; *.MD", "Notizen.md", true},
        {"a?c", "ac", false},
        {"a?c", "aXc", true},
        {"*", "", true},
        {"*a", "ba", true},
        {"a*", "ba", false},
        {"", "x", false},
        {" ; ", "x", false},
        // Further cases of the same rules.
        {"*.txt", "notizen.md", false},
        {"?", "\xC3\xA4", true},                 // one multi-byte character is one character
        {"??", "\xC3\xA4", false},
        {"a?b", "a/b", true},                    // "/" is ordinary
        {"\xC3\x84*", "\xC3\xA4rger.txt", true}, // Ä* matches ärger (lower-cased both)
        {"*.TXT", "A.txt", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"*x*", "abc", false},
        {"**", "", true},
        {"", "", false},
        {"\t*.md\xE2\x80\x83;", "x.md", true},   // tab and em space trimmed
        {"a;b;c", "c", true},
        {"a*", "a*", true},
        // A star in the name is an ordinary character; the pattern's star still spans it.
        {"*", "*x", true},
        {"*.txt", "*a.txt", true},
        {"*x", "**x", true},
        {"a*b", "a*b*b", true},
        {"?", "*", true},
        {"x", "*", false},
        {"*a", "*b", false},
        {"\xC4\xB0", "i\xCC\x87", true},         // İ lowers to two characters, matching them
        {"?", "\xC4\xB0", false},                // ...so one "?" does not cover İ
        {"abc", "ab", false},
        {"ab", "abc", false},
        // Pattern and name in ASCII, also beside parts or names that are not.
        {" x ;\v\f*.H\r", "datei.h", true},   // ASCII white space around a part is trimmed
        {"\x1F" "a", "a", false},               // a control character is no white space
        {"A?", "\xC3\xA4" "b", false},         // "A" is no "ä"
        {"*.TXT", "\xC3\x84.txt", true},
        {"\xC3\xA4*;*.TXT", "b.txt", true},
        {"*A*b?", "xxaYYBz", true},
        {"@[", "`{", false},                    // one bit apart, as the cases of a letter are, but no letters
    };
    for (const auto& f : faelle) {
        EXPECT_EQ(lk_vfs::muster_passt(f.muster, f.name), f.erwartet) << "'" << f.muster << "' / '" << f.name << "'";
        // Prepared once, the pattern answers the same.
        EXPECT_EQ(lk_vfs::Muster(f.muster).passt(f.name), f.erwartet) << "vorbereitet '" << f.muster << "' / '" << f.name << "'";
    }
    EXPECT_FALSE(lk_vfs::Muster().passt(""));
}
