/*
 * Checks which function keys the desktop keeps for itself. Shortcut texts are first reduced to a
 * key number with at most one modifier; the GNOME and KDE readers then build lists of such keys,
 * each with a text naming what the system does with it.
 */
#include <gtest/gtest.h>

#include "lk-app/shell/systemkuerzel.h"

namespace {

using systemkuerzel::Taste;

// Both the angle bracket and the plus notation are read, and Mod1 counts as Alt. Ctrl, Super, two
// modifiers at once, other keys and numbers outside F1 to F12 give nothing.
TEST(Systemkuerzel, TastenAusKuerzeln) {
    struct Fall {
        std::string_view text;
        std::optional<Taste> taste;
    };
    const Fall faelle[] = {
        {"F11", Taste{11, tasten::Zusatz::Keiner}},          {"<Alt>F4", Taste{4, tasten::Zusatz::Alt}},       {"<Shift>F5", Taste{5, tasten::Zusatz::Umschalt}},
        {"Alt+F7", Taste{7, tasten::Zusatz::Alt}},        {"Shift+F12", Taste{12, tasten::Zusatz::Umschalt}},    {"<Primary>F5", std::nullopt},
        {"Ctrl+F5", std::nullopt},      {"<Super>F1", std::nullopt},    {"<Shift><Alt>F5", std::nullopt},
        {"F13", std::nullopt},          {"F0", std::nullopt},           {"Home", std::nullopt},
        {"<Mod1>F2", Taste{2, tasten::Zusatz::Alt}},      {"", std::nullopt},
    };
    for (const auto& f : faelle) EXPECT_EQ(systemkuerzel::taste_aus(f.text), f.taste) << f.text;
}

TEST(Systemkuerzel, GnomeAusgabe) {
    const std::string_view aus =
        "org.gnome.desktop.wm.keybindings close ['<Alt>F4']\n"
        "org.gnome.desktop.wm.keybindings begin-move ['<Alt>F7']\n"
        "org.gnome.desktop.wm.keybindings switch-to-workspace-1 ['<Super>Home']\n"
        "org.gnome.desktop.wm.keybindings toggle-fullscreen @as []\n"
        "org.gnome.desktop.wm.keybindings panel-run-dialog ['<Alt>F2']\n"
        "org.gnome.desktop.wm.keybindings minimize ['<Alt>F4', 'F12']\n";
    const auto l = systemkuerzel::gnome_auswerten(aus);
    // Six lines give four keys: Super+Home and the empty list drop out, and minimize adds just F12
    // because close already holds Alt+F4.
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0].first, (Taste{4, tasten::Zusatz::Alt}));
    EXPECT_EQ(l[0].second, "Fenster schließen");  // the first shortcut on a key wins
    EXPECT_EQ(l[1].second, "Fenster verschieben");
    EXPECT_EQ(l[2].second, "Befehl ausführen");
    EXPECT_EQ(l[3].first, (Taste{12, tasten::Zusatz::Keiner}));
    // An action without a text of its own is shown by its GNOME name.
    EXPECT_EQ(l[3].second, "Systemkürzel minimize");
}

// The first comma field holds the active shortcuts, separated by tabs, so _launch still yields
// Alt+F2 after Alt+Space is passed over. Entries with none or Ctrl add nothing.
TEST(Systemkuerzel, KdeDatei) {
    const std::string_view text =
        "[kwin]\n"
        "Window Close=Alt+F4,Alt+F4,Fenster schließen\n"
        "Show Desktop=none,none,Arbeitsfläche anzeigen\n"
        "Expose=Ctrl+F9,Ctrl+F9,Fenster zeigen\n"
        "[krunner]\n"
        "_launch=Alt+Space\tAlt+F2,Alt+Space,KRunner\n";
    const auto l = systemkuerzel::kde_auswerten(text);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].first, (Taste{4, tasten::Zusatz::Alt}));
    EXPECT_EQ(l[0].second, "Fenster schließen");
    EXPECT_EQ(l[1].first, (Taste{2, tasten::Zusatz::Alt}));
    EXPECT_EQ(l[1].second, "Systemkürzel KRunner");
}

TEST(Systemkuerzel, OhneBekannteArbeitsumgebungNichts) {
    ::unsetenv("XDG_CURRENT_DESKTOP");
    EXPECT_TRUE(systemkuerzel::gesperrt().empty());
}

}  // namespace
