/*
 * Checks how the record of open tabs is saved, loaded and converted: two pages, each with a list
 * of paths and the index of its active tab. Saving and loading go through files in a test folder,
 * while aus_text and aus_toml work on text alone. laden_aus is stricter than aus_text: a single
 * page or an empty tab list parses as text but is refused from a file. TOML input becomes YAML
 * text that aus_text reads back.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "gemeinsam/testordner.h"
#include "gemeinsam/tomlmeldung.h"
#include "lk-app/einstellungen/zustand.h"

using zustand::Seite;
using zustand::Zustand;

namespace {

// The left page has tab 0 active, the right one its last tab. rechts needs at least one path,
// since size() - 1 is unsigned and wraps for an empty list. Braced initialisers run left to right,
// so the size is read before the vector is moved.
Zustand zwei(std::vector<std::string> links, std::vector<std::string> rechts) {
    return Zustand{1, {Seite{0, std::move(links)}, Seite{static_cast<std::uint64_t>(rechts.size() - 1), std::move(rechts)}}};
}

}  // namespace

TEST(Zustand, HinUndZurueck) {
    lktest::TestOrdner ordner;
    const auto datei = ordner / "zustand.yaml";
    // The left list includes paths that an unquoted YAML scalar would change: null, true and 42
    // would become other types, "- anfang" and "#" would change the structure, and control
    // characters need escapes.
    const Zustand z = zwei(
        {"/home/anna/Mit Leerzeichen", "/a: b/c #d", "/\"Zitat\" und 'Apostroph'", "/Zeile\nNeu\tTab\rWagen",
         "/Übergröße/ÄÖÜ ß/日本", "- anfang", "~", "/tilde/~", "null", "true", "42", "", " /vorn und hinten ",
         "/back\\slash", "/sonder\x01\x7f", "/nel\xC2\x85ls\xE2\x80\xA8", "&anker", "*alias", "{[,]}", "#",
         "/emoji 😀"},
        {"/"});
    ASSERT_TRUE(zustand::speichern_nach(datei, z).has_value());
    const std::string text = lktest::lesen(datei);
    EXPECT_TRUE(text.starts_with("# Reiter von Larkspan; wird beim Beenden neu geschrieben.\naktive_seite: 1\n"));
    auto gelesen = zustand::laden_aus(datei);
    ASSERT_TRUE(gelesen.has_value()) << text;
    EXPECT_EQ(*gelesen, z);
}

TEST(Zustand, NichtUtf8WirdNichtGeschrieben) {
    lktest::TestOrdner ordner;
    const auto datei = ordner.datei("zustand.yaml", "alt");
    // The byte E4 opens a multi-byte sequence that the end of the string cuts off. The message
    // shows U+FFFD (EF BF BD) in its place, and the file keeps its old content.
    auto r = zustand::speichern_nach(datei, zwei({"/ok", "/latin\xE4"}, {"/"}));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().art, lk_vfs::IoArt::Other);
    EXPECT_EQ(r.error().text, "Pfad ist kein UTF-8-Text: /latin\xEF\xBF\xBD");
    EXPECT_EQ(lktest::lesen(datei), "alt");
}

TEST(Zustand, FormenDieNichtsGeben) {
    lktest::TestOrdner ordner;
    // The bool says whether laden_aus accepts the text. Refused are one or three pages, an empty
    // tab list, a repeated key, a negative index, and broken or empty YAML.
    const std::pair<const char*, bool> faelle[] = {
        {"aktive_seite: 0\nseiten:\n- aktiv: 0\n  reiter: [/a]\n", false},
        {"aktive_seite: 0\nseiten:\n- {aktiv: 0, reiter: [/a]}\n- {aktiv: 0, reiter: [/b]}\n- {aktiv: 0, reiter: [/c]}\n",
         false},
        {"aktive_seite: 0\nseiten:\n- {aktiv: 0, reiter: [/a]}\n- {aktiv: 0, reiter: []}\n", false},
        {"aktive_seite: 0\nseiten:\n- {aktiv: 0, reiter: [/a]}\n- {aktiv: 0, reiter:}\n", false},
        {"aktive_seite: 0\nseiten:\n- {aktiv: 0, reiter: [/a]}\n- {aktiv: 0, reiter: ~}\n", false},
        {"aktive_seite: 0\naktive_seite: 1\nseiten:\n- {aktiv: 0, reiter: [/a]}\n- {aktiv: 0, reiter: [/b]}\n", false},
        {"aktive_seite: -1\nseiten:\n- {aktiv: 0, reiter: [/a]}\n- {aktiv: 0, reiter: [/b]}\n", false},
        {"nicht: [yaml\n", false},
        {"", false},
        // Other comments, no header, extra keys anywhere, indices past the end: read as they are.
        {"# anders\naktive_seite: 5\nfremd: {x: [1, 2]}\nseiten:\n- {aktiv: 9, reiter: [/a], neu: ja}\n"
         "- aktiv: 0\n  reiter:\n  - /b\n  - /c\n",
         true},
    };
    int n = 0;
    for (const auto& [text, gut] : faelle) {
        // The ten cases become z0.yaml to z9.yaml. After the loop n is 10, so n - 1 names the last
        // file, the one good case.
        const auto datei = ordner.datei("z" + std::to_string(n++) + ".yaml", text);
        auto z = zustand::laden_aus(datei);
        EXPECT_EQ(z.has_value(), gut) << text;
    }
    auto z = zustand::laden_aus(ordner / ("z" + std::to_string(n - 1) + ".yaml"));
    ASSERT_TRUE(z.has_value());
    EXPECT_EQ(z->aktive_seite, 5u);
    EXPECT_EQ(z->seiten[0].aktiv, 9u);
    EXPECT_EQ(z->seiten[1].reiter, (std::vector<std::string>{"/b", "/c"}));
    EXPECT_FALSE(zustand::laden_aus(ordner / "fehlt.yaml").has_value());
}

TEST(Zustand, Fehlertexte) {
    const std::pair<const char*, const char*> faelle[] = {
        {"aktive_seite: 0\n", "missing field `seiten`"},
        {"aktive_seite: 0\nseiten:\n- aktiv: 0\n  reiter: ~\n",
         "seiten[0].reiter: invalid type: unit value, expected a sequence at line 4 column 11"},
        {"aktive_seite: ~\nseiten: []\n", "aktive_seite: invalid type: unit value, expected usize at line 1 column 15"},
        {"seiten:\n- reiter: [/a]\n", "seiten[0]: missing field `aktiv` at line 2 column 3"},
    };
    for (const auto& [text, meldung] : faelle) {
        auto z = zustand::aus_text(text);
        ASSERT_FALSE(z.has_value()) << text;
        EXPECT_EQ(z.error().meldung, meldung);
    }
    // A key with nothing after it gives an empty list, although an explicit ~ in the same place is
    // an error above.
    auto leer = zustand::aus_text("aktive_seite: 0\nseiten:\n- aktiv: 0\n  reiter:\n");
    ASSERT_TRUE(leer.has_value());
    EXPECT_TRUE(leer->seiten[0].reiter.empty());
}

TEST(Zustand, VorhandenerOrdner) {
    lktest::TestOrdner ordner;
    const auto a = ordner.ordner("a");
    const auto datei = ordner.datei("a/datei.txt", "x");
    std::filesystem::create_directory_symlink(a, ordner / "verweis");
    EXPECT_EQ(zustand::vorhandener_ordner(a.string()), a.string());
    // Missing parts are dropped from the end until an existing folder remains. A file gives its
    // parent, and a link to a folder stays unresolved.
    EXPECT_EQ(zustand::vorhandener_ordner((a / "weg/noch/tiefer").string()), a.string());
    EXPECT_EQ(zustand::vorhandener_ordner(datei.string()), a.string());
    EXPECT_EQ(zustand::vorhandener_ordner((ordner / "verweis").string()), (ordner / "verweis").string());
    EXPECT_EQ(zustand::vorhandener_ordner("relativ/pfad"), "/");
    EXPECT_EQ(zustand::vorhandener_ordner("/gibt/es/nicht"), "/");
    EXPECT_EQ(zustand::vorhandener_ordner(""), "/");
}

TEST(ZustandAusToml, WirdZuYamlOhneKopf) {
    // Keys the record does not have are skipped, nested ones included.
    auto t = zustand::aus_toml("aktive_seite = 1\nversion = 3\n[extra]\nx = [1, { a = 2 }]\n[[seiten]]\naktiv = 0\n"
                          "reiter = [\"/a\"]\n[[seiten]]\nreiter = [\"/b\"]\naktiv = 0\n");
    ASSERT_TRUE(t) << t.error();
    // The record fixes the key order: the second page has reiter first in the TOML, yet aktiv
    // comes first here.
    EXPECT_EQ(*t, "aktive_seite: 1\nseiten:\n- aktiv: 0\n  reiter:\n  - \"/a\"\n- aktiv: 0\n  reiter:\n  - \"/b\"\n");
    EXPECT_EQ(zustand::aus_text(*t), (Zustand{1, {Seite{0, {"/a"}}, Seite{0, {"/b"}}}}));
}

TEST(ZustandAusToml, Grenzfaelle) {
    auto letzte = [](std::string_view toml) { return lktest::toml_meldung(zustand::aus_toml(toml)); };
    EXPECT_EQ(letzte(""), "missing field `aktive_seite`");
    EXPECT_EQ(letzte("aktive_seite = -1\nseiten = []\n"), "invalid value: integer `-1`, expected usize");
    // A page may also be an array read by position. Three pages, an empty tab list and index 7
    // pass, as the conversion does not apply the limits of laden_aus.
    EXPECT_EQ(letzte("aktive_seite = 7\nseiten = [[0, [\"/a\"]], [0, [\"/b\"]], [0, []]]\n"), "(gelesen)");
    EXPECT_EQ(letzte("aktive_seite = 0\nseiten = [[0]]\n"), "invalid length 1, expected struct Seite with 2 elements");
    EXPECT_EQ(letzte("aktive_seite = 0\nseiten = [{ aktiv = 0 }]\n"), "missing field `reiter`");
    // A date-time where a page stands: the page skips the marker key and misses its first key.
    EXPECT_EQ(letzte("aktive_seite = 0\nseiten = [1979-05-27]\n"), "missing field `aktiv`");
}
