/*
 * Checks the look that is in force for the whole program: a test fills an Aussehen, hands it to
 * setzen and reads the result back through farbe, regel_farbe, zeilen_faktor and the font
 * functions. That state is shared by these free functions and outlives a test, so the fixture
 * resets it before and after each one. Where a colour depends on light or dark, the test picks the
 * side itself with naht::dunkel_setzen.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "lk-app/aussehen/aussehen_stand.h"

namespace {

using aussehen::Aussehen;

struct Stand : ::testing::Test {
    void SetUp() override { aussehen::naht::zuruecksetzen(); }
    void TearDown() override { aussehen::naht::zuruecksetzen(); }
};

TEST_F(Stand, OhneStandGeltenDieVorgaben) {
    EXPECT_TRUE(aussehen::farbe(2));  // text: the palette's text colour
    EXPECT_TRUE(aussehen::farbe(2)->hell.rolle);
    EXPECT_FALSE(aussehen::farbe(7));  // cursor: none
    EXPECT_FALSE(aussehen::stand_farbe(2));
    EXPECT_FALSE(aussehen::regel_farbe("a.zip"));
    EXPECT_EQ(aussehen::zeilen_faktor(), 1.0);
    EXPECT_EQ(aussehen::liste_groesse(), 13);
    EXPECT_EQ(aussehen::ansicht_css(), "12.5px ui-monospace, Menlo, monospace");
}

TEST_F(Stand, SetzenNurBeiAenderung) {
    Aussehen a;
    // The first value after a reset counts as a change even when it is all defaults.
    EXPECT_TRUE(aussehen::setzen(a));
    EXPECT_FALSE(aussehen::setzen(a));
    a.profil = "x";
    EXPECT_TRUE(aussehen::setzen(a));
}

TEST_F(Stand, VorlagenUndSeiten) {
    Aussehen a;
    a.vorlage = "Klassisch";  // exact words only: this is macos
    a.farben.hintergrund = aussehen::Farbpaar{"#ffffff", "vorlage"};
    aussehen::setzen(a);
    auto h = aussehen::farbe(0);
    ASSERT_TRUE(h);
    // The two sides resolve apart: the hex value becomes a fixed colour, "vorlage" falls back to
    // the template's palette role.
    EXPECT_EQ(h->hell.farbe, QColor(255, 255, 255));
    EXPECT_EQ(h->dunkel.rolle, QPalette::Base);
    a.vorlage = "klassisch";
    a.farben.hintergrund.reset();
    aussehen::setzen(a);
    auto cursor = aussehen::farbe(7);
    ASSERT_TRUE(cursor);
    aussehen::naht::dunkel_setzen(false);
    // The colour was fetched once, before either switch, so wert() picks the side when it is
    // called.
    EXPECT_EQ(cursor->wert().name(), "#c0c0ff");
    aussehen::naht::dunkel_setzen(true);
    EXPECT_EQ(cursor->wert().name(), "#008080");
}

TEST_F(Stand, Regeln) {
    using aussehen::Dateityp;
    const std::vector<Dateityp> r = {{"A", "*.zip,, *.7Z", "#ff0000", std::nullopt},
                                     {"Ohne", "*.tar.*", std::nullopt, std::nullopt},
                                     {"Spaeter", "*.gz", "#00ff00", "#00ff00"}};
    // Blanks around a pattern, the empty pattern between two commas and letter case do not disturb
    // the match.
    EXPECT_EQ(aussehen::regel_fuer(r, "A.7z"), 0u);
    EXPECT_EQ(aussehen::regel_fuer(r, "x.tar.gz"), 1u);  // the first match wins, even without a colour
    EXPECT_EQ(aussehen::regel_fuer(r, "x.gz"), 2u);
    EXPECT_EQ(aussehen::regel_fuer(r, "zip"), std::nullopt);
    Aussehen a;
    a.dateitypen = r;
    aussehen::setzen(a);
    aussehen::naht::dunkel_setzen(true);
    auto rot = aussehen::regel_farbe("b.zip");
    // The outer optional says that a rule matched, the inner one that this rule has a colour.
    ASSERT_TRUE(rot && *rot);
    EXPECT_EQ((*rot)->wert().name(), "#ff0000");  // one side serves both
    auto ohne = aussehen::regel_farbe("x.tar.gz");
    ASSERT_TRUE(ohne);
    EXPECT_FALSE(*ohne);
}

TEST_F(Stand, HexUndSchriften) {
    // 0.5 * 255 is 127.5, which rounds up to 128, hex 80.
    EXPECT_EQ(aussehen::als_hex(QColor::fromRgbF(0.5, 0, 1)), "#8000ff");
    Aussehen a;
    a.schriften.zeilenabstand = "kompakt";
    a.schriften.liste_groesse = 26;
    aussehen::setzen(a);
    // Size 26 is cut to the maximum 24, and the factor grows with the size relative to the default
    // 13.
    EXPECT_DOUBLE_EQ(aussehen::zeilen_faktor(), 0.82 * 24 / 13);
    a.schriften = {};
    a.schriften.zeilenabstand = "weit";
    aussehen::setzen(a);
    EXPECT_DOUBLE_EQ(aussehen::zeilen_faktor(), 1.25);
    a.schriften.zeilenabstand = "eng";
    a.schriften.ansicht = "Evil\"; <b>";
    a.schriften.ansicht_groesse = NAN;
    aussehen::setzen(a);
    EXPECT_DOUBLE_EQ(aussehen::zeilen_faktor(), 1.0);
    // Quote, semicolon and angle brackets are dropped from the font name, as they could end the
    // CSS string; the NaN size gives way to 12.5.
    EXPECT_EQ(aussehen::ansicht_css(), "12.5px \"Evil b\", ui-monospace, monospace");
    const QFont f = aussehen::schrift("Gibt Es Nicht", true, 15);
    EXPECT_TRUE(f.bold());
    EXPECT_EQ(f.pointSizeF(), 15);
    a.schriften = {};
    a.schriften.liste = "DejaVu Sans Mono";
    aussehen::setzen(a);
    EXPECT_EQ(aussehen::reiter_schrift(false, 2).pointSizeF(), 13);
}

}  // namespace
