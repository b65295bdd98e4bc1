/*
 * Checks how window positions are kept for a given set of screens: building the key from the
 * screens, reading and writing the saved frame as text, and deciding whether a frame can still be
 * reached. Saved frames count y upwards from the lower edge of the primary screen, while Qt counts
 * it downwards, so the conversion has its own test.
 */
#include <gtest/gtest.h>

#include "lk-app/shell/fenster.h"

using namespace fenster;

// The screen at x -1512 is passed second but comes out first, so the same screens give the same
// key whatever order they are reported in.
TEST(Fensterlage, MonitorsatzSortiertUndGerundet) {
    EXPECT_EQ(monitorsatz({{"Studio Display", 2560, 1440, 0}, {"Built-in Retina Display", 1512, 982, -1512}}),
              "Built-in Retina Display 1512×982 + Studio Display 2560×1440");
    EXPECT_EQ(monitorsatz({{"A", 1000.5, 800.5, 0}}), "A 1000×800");  // ties to even
    EXPECT_EQ(monitorsatz({{"A", 1001.5, 800, 0}}), "A 1002×800");
    EXPECT_EQ(monitorsatz({}), "");
}

// The first entry for a key wins, and tabs or repeated spaces may separate the numbers. B lacks a
// number, C is too narrow, D too low, E has a word for a number, and F is not listed.
TEST(Fensterlage, GespeicherterRahmen) {
    const std::vector<Lage> l = {{"A", "10\t20  1000 700"}, {"A", "0 0 900 600"}, {"B", "1 2 3"}, {"C", "0 0 199.5 600"},
                                 {"D", "0 0 800 149"}, {"E", "0 0 x 600"}};
    EXPECT_EQ(fuer(l, "A"), (Rahmen{10, 20, 1000, 700}));
    for (auto s : {"B", "C", "D", "E", "F"}) EXPECT_FALSE(fuer(l, s)) << s;
}

// The result has two layers: an empty outer optional means the text could not be parsed, an empty
// inner one that the entry is already there and nothing needs writing.
TEST(Fensterlage, Eintragen) {
    const std::string text = "# Kopf\ndarstellung:\n  f_leiste: 10\n\n\n";
    auto neu = eintragen(text, "A 1000×800", "1 2 1000 700");
    ASSERT_TRUE(neu && *neu);
    EXPECT_EQ(**neu, "# Kopf\ndarstellung:\n  f_leiste: 10\n\n"
                     "# Lage des Hauptfensters je Monitorsatz (x y Breite Höhe, Ursprung unten links\n"
                     "# am Hauptbildschirm). Larkspan trägt sie selbst ein, sobald das Fenster bewegt\n"
                     "# oder in der Größe geändert wird; ein gelöschter Eintrag entsteht dabei neu.\n"
                     "fenster:\n  - bildschirme: A 1000×800\n    rahmen: 1 2 1000 700\n");
    auto gleich = eintragen(**neu, "A 1000×800", "1 2 1000 700");
    ASSERT_TRUE(gleich);
    EXPECT_FALSE(*gleich);
    // A name starting with a colon has to be quoted to stay a plain string in YAML.
    auto zweit = eintragen(**neu, ": B", "5 5 900 600");
    ASSERT_TRUE(zweit && *zweit);
    EXPECT_NE((*zweit)->find("# Kopf"), std::string::npos);
    EXPECT_NE((*zweit)->find("- bildschirme: ': B'"), std::string::npos) << **zweit;
    auto leer = eintragen("# nur Kommentar\n", "A", "0 0 300 300");
    ASSERT_TRUE(leer && *leer);
    EXPECT_TRUE((*leer)->starts_with("# nur Kommentar\n\n# Lage"));
    EXPECT_FALSE(eintragen("a: [", "A", "0 0 300 300"));
}

TEST(Fensterlage, UmrechnungVonQtUndZurueck) {
    // Primary 1920×1080 at (0,0); a second screen above it has negative Qt y.
    const Rahmen primaer{0, 0, 1920, 1080};
    // The lower edge is y plus height, here 50 + 600 = 650, and 1080 - 650 = 430.
    EXPECT_EQ(aus_qt({100, 50, 800, 600}, primaer), (Rahmen{100, 430, 800, 600}));
    EXPECT_EQ(aus_qt({100, -900, 800, 600}, primaer), (Rahmen{100, 1380, 800, 600}));
    // A primary screen that does not sit at the desktop's origin.
    const Rahmen versetzt{1512, 200, 2560, 1440};
    const Rahmen qt{1600, 300, 1000, 700};
    // The primary's own offset comes off first: x is 1600 - 1512 = 88, y is 200 + 1440 - (300 +
    // 700) = 640.
    EXPECT_EQ(aus_qt(qt, versetzt), (Rahmen{88, 640, 1000, 700}));
    EXPECT_EQ(nach_qt(aus_qt(qt, versetzt), versetzt), qt);
    EXPECT_EQ(text({88, 640.5, 1000.4, 699.5}), "88 640 1000 700");  // halves to even
}

// The vertical cases fit a strip 28 high at the window's top, 20 of which must be on screen: y 388
// and height 420 put it at 780 to 808, and the screen ends at 800.
TEST(Fensterlage, ErreichbarNurMitTitelleiste) {
    const std::vector<Rahmen> bild{{0, 0, 1000, 800}};
    struct Fall {
        Rahmen r;
        bool erwartet;
    };
    for (const Fall& f : {Fall{{100, 100, 500, 400}, true},
                          Fall{{900, 100, 500, 400}, true},     // 100 points across
                          Fall{{901, 100, 500, 400}, false},    // 99
                          Fall{{-400, 100, 500, 400}, true},    // 100 on the left
                          Fall{{100, 388, 500, 420}, true},     // 20 of the top strip inside
                          Fall{{100, 389, 500, 420}, false},    // 19
                          Fall{{100, -380, 500, 400}, true},    // top 20 above the lower edge
                          Fall{{100, -381, 500, 400}, false}})
        EXPECT_EQ(erreichbar(f.r, bild), f.erwartet) << text(f.r);
    // Any one screen is enough; no screen reaches nothing.
    EXPECT_TRUE(erreichbar({1200, 100, 500, 400}, {{0, 0, 1000, 800}, {1000, 0, 1000, 800}}));
    EXPECT_FALSE(erreichbar({100, 100, 500, 400}, {}));
}
