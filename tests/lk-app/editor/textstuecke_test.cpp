#include "lk-app/editor/textstuecke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using editor::dokumenttext;
using editor::stueck_ende;
using editor::Textstuecke;

// The pieces, collected in order, with their byte ranges.
struct Zerlegt {
    QString text;
    std::vector<std::pair<std::size_t, std::size_t>> bereiche;
};

Zerlegt zerlegen(std::string_view utf8) {
    Zerlegt z;
    Textstuecke s(utf8, {}, 0xFDE2, 0xFDE3);
    std::size_t vorher = 0;
    while (auto t = s.naechstes()) {
        z.text += *t;
        z.bereiche.emplace_back(vorher, s.bytes());
        vorher = s.bytes();
    }
    return z;
}

TEST(Textstuecke, ZusammenDerGanzeTextInGanzenZeichen) {
    std::string viele;
    for (int i = 0; i < 10'000; ++i) viele += "Zeile " + std::to_string(i) + ",\"ä\"\r\n";
    // One line far longer than a piece, with four-byte characters over every piece's limit.
    std::string lang = "x\n";
    while (lang.size() < 400'000) lang += "ab\xF0\x9F\x98\x80";
    lang += "\nende";
    // U+FEFF at the start of a later piece stays (only the text's own BOM is the one decoding drops).
    std::string feff(editor::STUECK_ZEILEN, '\n');
    feff.append("\xEF\xBB\xBF" "z");
    struct Fall {
        const char* name;
        std::string_view text;
    };
    const Fall faelle[] = {
        {"leer", ""},
        {"ein Zeichen", "a"},
        {"BOM am Anfang", "\xEF\xBB\xBF" "a\nb"},
        {"CR, U+2029, Stellvertreter", "a\r\nb\rc\xE2\x80\xA9" "d\xEF\xB7\xA2"},
        {"viele Zeilen", viele},
        {"lange Zeile", lang},
        {"FEFF am Stueckanfang", feff},
    };
    for (const auto& f : faelle) {
        const Zerlegt z = zerlegen(f.text);
        EXPECT_EQ(z.text, dokumenttext(f.text, 0xFDE2, 0xFDE3)) << f.name;
        std::size_t von = 0;
        for (const auto& [a, b] : z.bereiche) {
            EXPECT_EQ(a, von) << f.name;
            EXPECT_GT(b, a) << f.name;
            // Every piece starts at a character.
            if (b < f.text.size()) {
                EXPECT_NE(static_cast<unsigned char>(f.text[b]) & 0xC0, 0x80) << f.name;
            }
            von = b;
        }
        EXPECT_EQ(von, f.text.size()) << f.name;
    }
    // Short lines: a piece ends behind a line feed, with the most lines it may hold.
    const Zerlegt z = zerlegen(viele);
    ASSERT_GT(z.bereiche.size(), 2u);
    for (std::size_t i = 0; i + 1 < z.bereiche.size(); ++i) {
        const auto [a, b] = z.bereiche[i];
        EXPECT_EQ(viele[b - 1], '\n');
        EXPECT_EQ(std::count(viele.begin() + static_cast<std::ptrdiff_t>(a), viele.begin() + static_cast<std::ptrdiff_t>(b), '\n'),
                  static_cast<std::ptrdiff_t>(editor::STUECK_ZEILEN));
    }
}

TEST(Textstuecke, EndeEinesStuecks) {
    EXPECT_EQ(stueck_ende("abc", 0), 3u);
    EXPECT_EQ(stueck_ende("a\nb\nc", 2), 4u);
    EXPECT_EQ(stueck_ende("a\nb\nc", 4), 5u);
    // A piece's bytes without a line feed: cut before the character that crosses the limit.
    std::string s(editor::STUECK_BYTES - 1, 'a');
    s += "\xC3\xA4" "b";
    EXPECT_EQ(stueck_ende(s, 0), editor::STUECK_BYTES - 1);
    EXPECT_EQ(stueck_ende(s, editor::STUECK_BYTES - 1), s.size());
}

TEST(Textstuecke, StellvertreterUndLaenge) {
    EXPECT_EQ(editor::stellvertreter("abc"), (std::pair<char16_t, char16_t>{0xFFF0, 0xFDE0}));
    // U+FFF0, U+FDE0 and U+FDE2 are in the text.
    EXPECT_EQ(editor::stellvertreter("\xEF\xBF\xB0\xEF\xB7\xA0 x \xEF\xB7\xA2"), (std::pair<char16_t, char16_t>{0xFFF1, 0xFDE1}));
    // With U+FFF0…U+FFF8 all in the text, the CR's stand-in is drawn as a box.
    std::string unsichtbar;
    for (int i = 0; i < 9; ++i) unsichtbar += std::string("\xEF\xBF") + static_cast<char>(0xB0 + i);
    EXPECT_EQ(editor::stellvertreter(unsichtbar + "\xEF\xB7\xA1"), (std::pair<char16_t, char16_t>{0xFDE0, 0xFDE2}));
    std::string voll;
    for (int i = 0; i < 15; ++i) voll += std::string("\xEF\xB7") + static_cast<char>(0xA0 + i);
    EXPECT_EQ(editor::stellvertreter(voll), (std::pair<char16_t, char16_t>{0xFFF0, 0xFDEF}));
    EXPECT_EQ(editor::stellvertreter(voll + "\xEF\xB7\xAF"), std::nullopt);
    EXPECT_EQ(editor::utf16_laenge(""), 0u);
    EXPECT_EQ(editor::utf16_laenge("a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"), 5u);
    EXPECT_EQ(editor::utf16_laenge("\xEF\xBB\xBF" "a"), static_cast<std::size_t>(dokumenttext("\xEF\xBB\xBF" "a", 1, 2).size()));
}

}  // namespace
