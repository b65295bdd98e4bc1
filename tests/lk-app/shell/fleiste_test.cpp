/*
 * Checks the function key bar in three steps: which keys show for a chosen count, where each
 * button sits, and what it says. Label, tooltip and enabled state come from one call, so they are
 * compared together.
 */
#include <gtest/gtest.h>

#include "lk-app/shell/fleiste.h"

namespace {

TEST(FLeiste, SichtbareTastenJeAnzahl) {
    using V = std::vector<unsigned>;
    EXPECT_EQ(fleiste::sichtbare_tasten(0), V{});
    EXPECT_EQ(fleiste::sichtbare_tasten(6), (V{3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(fleiste::sichtbare_tasten(8), (V{3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(fleiste::sichtbare_tasten(10), (V{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(fleiste::sichtbare_tasten(12).size(), 12u);
    // A count without a layout of its own gives no keys at all, not the nearest layout.
    EXPECT_EQ(fleiste::sichtbare_tasten(7), V{});
}

TEST(FLeiste, GleicheFelderJeTaste) {
    // 1100 points, 10 keys: slots of 110, buttons 4 narrower and 2 in.
    EXPECT_EQ(fleiste::knopf_rahmen(0, 1100, 10), (fleiste::Rechteck{2, 3, 106, 28}));
    // The index counts from 0, so 9 is the last slot: 9 × 110 + 2 = 992.
    EXPECT_EQ(fleiste::knopf_rahmen(9, 1100, 10), (fleiste::Rechteck{992, 3, 106, 28}));
    EXPECT_EQ(fleiste::knopf_rahmen(5, 600, 6), (fleiste::Rechteck{502, 3, 96, 28}));
    // a larger font or a second line of labels makes them higher
    EXPECT_EQ(fleiste::knopf_rahmen(9, 1600, 10, 50), (fleiste::Rechteck{1442, 3, 156, 50}));
}

// Level 0 is the bare key, 1 adds Shift and 2 adds Alt. No command and the command keiner look the
// same: the key alone, disabled. A shortcut taken by the system replaces the label with System,
// whereas a lock keeps the command's label and adds its reason to the tooltip.
TEST(FLeiste, BeschriftungTippUndZustand) {
    struct Fall {
        unsigned n;
        int ebene;
        std::optional<Befehl> befehl;
        std::optional<std::string> belegt;
        std::optional<std::string_view> sperre;
        fleiste::Beschriftung erwartet;
    };
    const Fall faelle[] = {
        {5, 0, Befehl::kopieren, {}, {}, {"F5 Kopieren", "Kopieren …", true}},
        {5, 1, Befehl::duplizieren, {}, {}, {"⇧F5 Duplizieren", "Duplizieren …", true}},
        {7, 2, Befehl::suchen, {}, {}, {"Alt+F7 Suchen", "Dateien suchen …", true}},
        {11, 2, std::nullopt, {}, {}, {"Alt+F11", "", false}},
        {3, 0, Befehl::keiner, {}, {}, {"F3", "", false}},
        {4, 2, Befehl::bearbeiten, std::string("Fenster schließen"), {},
         {"Alt+F4 System", "Vom System belegt: Fenster schließen. Abschalten in den Tastenkürzeln der Arbeitsumgebung.", false}},
        {8, 0, Befehl::papierkorb, {}, "im Archiv gesperrt (nur lesen)",
         {"F8 Papierkorb", "In den Papierkorb – im Archiv gesperrt (nur lesen)", false}},
    };
    for (const auto& f : faelle)
        EXPECT_EQ(fleiste::beschriften(f.n, f.ebene, f.befehl, f.belegt, f.sperre), f.erwartet) << f.n << "/" << f.ebene;
}

}  // namespace
