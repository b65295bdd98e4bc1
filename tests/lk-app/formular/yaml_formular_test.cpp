/*
 * Checks the small key and value file editor-zustand.yaml, written by zustand_setzen and read by
 * zustand_wert. A successful write puts out the whole file anew: the header line, the other
 * entries in their old order, then the written key at the end. The tests either go through these
 * two functions or lay down raw text first, and then compare the complete file, so order, spaces
 * and line ends all count.
 */
#include <gtest/gtest.h>

#include "gemeinsam/konfigordner.h"
#include "lk-app/einstellungen/konfig_naht.h"
#include "lk-app/formular/yaml_formular.h"

using yaml_formular::zustand_setzen;
using yaml_formular::zustand_wert;

namespace {

constexpr std::string_view KOPF = "# Zustand des Editors; schreibt Larkspan selbst.\n";

class EditorZustand : public ::testing::Test {
protected:
    lktest::KonfigOrdner k;
    std::string datei() const { return lktest::lesen(k / "editor-zustand.yaml"); }
    // The injected fault is set outside the fixture's own members, so it is cleared here to keep
    // it from reaching the next test.
    void TearDown() override { konfig::naht::fehler_bei(konfig::naht::Schritt::Keiner, 0); }
};

TEST_F(EditorZustand, OhneDateiNichtsDannZweiZeilen) {
    EXPECT_EQ(zustand_wert("sortierung"), std::nullopt);
    zustand_setzen("sortierung", "a-z");
    EXPECT_EQ(datei(), std::string(KOPF) + "sortierung: a-z\n");
    EXPECT_EQ(zustand_wert("sortierung"), "a-z");
}

TEST_F(EditorZustand, GeschriebenerSchluesselWandertAnsEnde) {
    k.datei("editor-zustand.yaml", "x: 1\nsortierung: datei\ny: 2\n");
    zustand_setzen("sortierung", "z-a");
    EXPECT_EQ(datei(), std::string(KOPF) + "x: 1\ny: 2\nsortierung: z-a\n");
}

TEST_F(EditorZustand, LesenNachDerRegel) {
    // The text holds the reading rules: the first match wins, case counts, and spaces around key
    // and value go. The split is at the first colon, so "a: b: c" gives "b: c". Quotes and escapes
    // stay as written, and a carriage return at the end is dropped.
    k.datei("editor-zustand.yaml",
            "# sortierung: alt\n  sortierung :  a-z  \na: b: c\nohne doppelpunkt\nSortierung: gross\nsortierung: zweite\n"
            "leer: \nkette: \"a\\nb\"\r\n");
    EXPECT_EQ(zustand_wert("sortierung"), "a-z");
    EXPECT_EQ(zustand_wert("a"), "b: c");
    EXPECT_EQ(zustand_wert("Sortierung"), "gross");
    EXPECT_EQ(zustand_wert("leer"), "");
    EXPECT_EQ(zustand_wert("kette"), "\"a\\nb\"");
    EXPECT_EQ(zustand_wert("ohne doppelpunkt"), std::nullopt);
    zustand_setzen("sortierung", "datei");
    // Both sortierung lines and the old comment line are gone, while the line without a colon
    // survives.
    EXPECT_EQ(datei(), std::string(KOPF) +
                           "a: b: c\nohne doppelpunkt\nSortierung: gross\nleer: \nkette: \"a\\nb\"\nsortierung: datei\n");
}

TEST_F(EditorZustand, LeererWertUndKeinUtf8) {
    zustand_setzen("f3_gliederung", "");
    EXPECT_EQ(datei(), std::string(KOPF) + "f3_gliederung: \n");
    EXPECT_EQ(zustand_wert("f3_gliederung"), "");
    // A single byte that is not UTF-8 makes the whole file count as unreadable, so even a is not
    // found. The next write starts from nothing and a is lost.
    k.datei("editor-zustand.yaml", "a: 1\n\xff\n");
    EXPECT_EQ(zustand_wert("a"), std::nullopt);
    zustand_setzen("b", "2");
    EXPECT_EQ(datei(), std::string(KOPF) + "b: 2\n");
}

TEST_F(EditorZustand, SchreibfehlerLaesstDieDateiStehen) {
    zustand_setzen("a", "1");
    // With the write step failing as on a full disk, the old value has to remain readable.
    konfig::naht::fehler_bei(konfig::naht::Schritt::Schreiben, ENOSPC);
    zustand_setzen("a", "2");
    EXPECT_EQ(zustand_wert("a"), "1");
}

}  // namespace
