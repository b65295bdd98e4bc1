/*
 * Pins how the look is read from YAML, as the aussehen section of the settings and as a profile of
 * its own. The section cases go through im_abschnitt, which parses a whole settings text and hands
 * on the section or the parse error; the profile cases call aussehen_profil directly. Absent,
 * null, empty and wrongly typed input are told apart, and error texts are compared word for word,
 * with field path, line and column where they have them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "lk-app/aussehen/aussehen_profil.h"
#include "lk-app/einstellungen/einstellungen.h"

using aussehen::Aussehen;
using aussehen_profil::Profil;

namespace {

// Uses the whole settings reader, so messages carry the field path from aussehen down, and a text
// without that key still yields a default section.
std::expected<Aussehen, satzleser::Fehler> im_abschnitt(const std::string& text) {
    auto r = einstellungen::aus_text(text);
    if (!r) return std::unexpected(r.error());
    return r->aussehen;
}

}  // namespace

TEST(Aussehen, AbwesendUndNull) {
    // A missing key, a key with nothing behind it, ~ and empty sub-sections all read as the
    // defaults and are no errors.
    for (const char* text : {"updates: {}\n", "aussehen:\n", "aussehen: ~\n", "aussehen:\n  farben:\n",
                             "aussehen:\n  farben: ~\n  schriften:\n"}) {
        auto a = im_abschnitt(text);
        ASSERT_TRUE(a.has_value()) << text << a.error().meldung;
        EXPECT_EQ(*a, Aussehen{}) << text;
    }
    // For a single colour, null and an empty map differ: text and ordner stay unset, while cursor:
    // {} gives a pair that is present with both sides unset.
    auto a = im_abschnitt("aussehen:\n  farben:\n    text:\n    ordner: ~\n    cursor: {}\n    rahmen:\n      hell: '#ff0000'\n");
    ASSERT_TRUE(a.has_value()) << a.error().meldung;
    EXPECT_FALSE(a->farben.text.has_value());
    EXPECT_FALSE(a->farben.ordner.has_value());
    ASSERT_TRUE(a->farben.cursor.has_value());
    EXPECT_EQ(*a->farben.cursor, aussehen::Farbpaar{});
    EXPECT_EQ(a->farben.rahmen->hell, "#ff0000");
    EXPECT_FALSE(a->farben.rahmen->dunkel.has_value());
    // Index 8 reaches the same pair as rahmen; an element that is not set, here 0, comes back as
    // an empty pair instead of failing.
    EXPECT_EQ(a->farben.element(8).hell, "#ff0000");
    EXPECT_EQ(a->farben.element(0), aussehen::Farbpaar{});

    // "#" after a blank starts a comment: the value is empty, so absent.
    auto k = im_abschnitt("aussehen:\n  farben:\n    text:\n      hell: #ffffff\n");
    ASSERT_TRUE(k.has_value()) << k.error().meldung;
    ASSERT_TRUE(k->farben.text.has_value());
    EXPECT_FALSE(k->farben.text->hell.has_value());
}

TEST(Aussehen, Fehlertexte) {
    // Lines and columns count from 1 and point at the offending key or value: in the first case
    // "text:" starts at column 5 and its quoted value at column 11. An unquoted asterisk starts a
    // YAML alias, so a pattern such as *txt or *.x fails in the YAML layer itself, and those two
    // messages have no field path.
    const std::pair<const char*, const char*> faelle[] = {
        {"aussehen:\n  farben:\n    text: \"#ffffff\"\n",
         "aussehen.farben.text: invalid type: string \"#ffffff\", expected struct Farbpaar at line 3 column 11"},
        {"aussehen:\n  farben:\n    text:\n      Hell: '#000000'\n",
         "aussehen.farben.text: unknown field `Hell`, expected `hell` or `dunkel` at line 4 column 7"},
        {"aussehen:\n  farben:\n    text:\n      hell: '#000000'\n      hell: '#000000'\n",
         "aussehen.farben.text: duplicate field `hell` at line 4 column 7"},
        {"aussehen:\n  dateitypen:\n    - name: a\n      muster: *txt\n", "unknown anchor at line 4 column 15"},
        {"aussehen:\n  dateitypen:\n    - name: a\n      muster: *.x\n",
         "did not find expected alphabetic or numeric character at line 4 column 16, while scanning an alias at "
         "line 4 column 15"},
        {"aussehen:\n  dateitypen:\n    - ~\n",
         "aussehen.dateitypen[0]: invalid type: unit value, expected struct Dateityp at line 3 column 7"},
        {"aussehen:\n  schriften:\n    liste_groesse: \"14\"\n",
         "aussehen.schriften.liste_groesse: invalid type: string \"14\", expected f64 at line 3 column 20"},
        {"aussehen:\n  schriften:\n    liste_groesse: gross\n",
         "aussehen.schriften.liste_groesse: invalid type: string \"gross\", expected f64 at line 3 column 20"},
        {"aussehen:\n  schriften:\n    liste_groesse: true\n",
         "aussehen.schriften.liste_groesse: invalid type: boolean `true`, expected f64 at line 3 column 20"},
        {"aussehen:\n  farbe: {}\n",
         "aussehen: unknown field `farbe`, expected one of `profil`, `vorlage`, `farben`, `dateitypen`, "
         "`schriften` at line 2 column 3"},
        {"aussehen: [1]\n", "aussehen: invalid type: sequence, expected struct Aussehen at line 1 column 11"},
    };
    for (const auto& [text, meldung] : faelle) {
        auto a = im_abschnitt(text);
        ASSERT_FALSE(a.has_value()) << text;
        EXPECT_EQ(a.error().meldung, meldung);
    }
}

TEST(Aussehen, Werte) {
    auto a = im_abschnitt(
        "aussehen:\n  vorlage: 123\n  profil: ''\n  dateitypen: []\n  schriften:\n    liste_groesse: 14\n"
        "    ansicht_groesse: 12.5\n    reiter_groesse: ~\n    leisten_groesse: .nan\n");
    ASSERT_TRUE(a.has_value()) << a.error().meldung;
    // The field is text, so the plain number 123 is taken as the string "123"; a quoted "14" for a
    // size is not converted the other way and is an error above.
    EXPECT_EQ(a->vorlage, "123");
    // '' and [] are present but empty, unlike ~, which leaves the field unset. For dateitypen this
    // matters: an empty list means no rules, an unset one the built-in rules.
    EXPECT_EQ(a->profil, "");
    ASSERT_TRUE(a->dateitypen.has_value());
    EXPECT_TRUE(a->dateitypen->empty());
    EXPECT_EQ(a->schriften.liste_groesse, 14.0);
    EXPECT_EQ(a->schriften.ansicht_groesse, 12.5);
    EXPECT_FALSE(a->schriften.reiter_groesse.has_value());
    EXPECT_TRUE(std::isnan(*a->schriften.leisten_groesse));
    // A NaN size is unequal to everything, itself included.
    EXPECT_NE(*a, *a);

    // Quoted 'null' is a string, while the bare null further down leaves the field unset. A dash
    // with nothing behind it gives a default rule, although "- ~" in the error table is refused. A
    // rule without a name is accepted and its name reads as empty.
    auto b = im_abschnitt("aussehen:\n  vorlage: 'null'\n  dateitypen:\n    -\n    - muster: '*.txt'\n      hell: '#010203'\n");
    ASSERT_TRUE(b.has_value()) << b.error().meldung;
    EXPECT_EQ(b->vorlage, "null");
    ASSERT_EQ(b->dateitypen->size(), 2u);
    EXPECT_EQ((*b->dateitypen)[0], aussehen::Dateityp{});
    EXPECT_EQ((*b->dateitypen)[1].muster, "*.txt");
    EXPECT_EQ((*b->dateitypen)[1].name, "");

    auto c = im_abschnitt("aussehen:\n  vorlage: null\n");
    ASSERT_TRUE(c.has_value());
    EXPECT_FALSE(c->vorlage.has_value());

    Aussehen x, y;
    y.profil = "Abend";
    EXPECT_NE(x, y);
    EXPECT_EQ(aussehen::standard_regeln().size(), 5u);
    EXPECT_EQ(aussehen::standard_regeln()[4].name, "Sicherungen");
}

TEST(Aussehen, Profile) {
    // "---" opens a document whose content is null, and that is a valid empty profile. The texts
    // below hold no document at all, which is an error.
    auto leer = aussehen_profil::profil_lesen("---\n");
    ASSERT_TRUE(leer.has_value()) << leer.error().meldung;
    EXPECT_EQ(*leer, Profil{});

    for (const char* ohne : {"", "# nur ein Kommentar\n"}) {
        auto r = aussehen_profil::profil_lesen(ohne);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().meldung, "EOF while parsing a value");
    }
    // Each half would be a valid profile alone; the second document is refused rather than
    // ignored.
    auto zwei = aussehen_profil::profil_lesen("name: a\n---\nname: b\n");
    ASSERT_FALSE(zwei.has_value());
    EXPECT_EQ(zwei.error().meldung, "deserializing from YAML containing more than one document is not supported");

    // A profile calls itself name; profil is a key of the settings section and is unknown here.
    auto fremd = aussehen_profil::profil_lesen("name: a\nprofil: b\n");
    ASSERT_FALSE(fremd.has_value());
    EXPECT_EQ(fremd.error().meldung,
              "unknown field `profil`, expected one of `name`, `vorlage`, `farben`, `dateitypen`, `schriften` at "
              "line 2 column 1");

    auto p = aussehen_profil::profil_lesen("farben:\nschriften: {}\nvorlage: kontrast\n");
    ASSERT_TRUE(p.has_value()) << p.error().meldung;
    EXPECT_FALSE(p->farben.has_value());  // nothing behind it: the part is not in the profile
    // In a profile the parts are optional: schriften: {} counts as present although it sets
    // nothing. In the settings section farben and schriften are plain members, so there an empty
    // part and a missing one come out alike.
    ASSERT_TRUE(p->schriften.has_value());
    EXPECT_FALSE(p->name.has_value());
    EXPECT_EQ(p->vorlage, "kontrast");

    // block_lesen takes the aussehen key out of a larger text and lets other top-level keys pass,
    // whatever their type. The key itself is required, as the next case shows.
    auto w = aussehen_profil::block_lesen("kopf: [was, auch, immer]\naussehen:\n  vorlage: klassisch\n");
    ASSERT_TRUE(w.has_value()) << w.error().meldung;
    EXPECT_EQ(w->vorlage, "klassisch");
    auto ohne = aussehen_profil::block_lesen("kopf: 1\n");
    ASSERT_FALSE(ohne.has_value());
    EXPECT_EQ(ohne.error().meldung, "missing field `aussehen`");
}
