/*
 * Tests the editor's language menu and the remembering of a language for a kind of file. The menu
 * tests build a Qt menu without showing it and walk its actions in order; the number stored in a
 * language's action is its index in the list `arten` returned with the menu. The other tests let
 * `merken` write einstellungen.yaml, read it back through `einstellungen::laden`, and check that a
 * failed attempt leaves what was there. They delete the whole configuration folder before and
 * after each test, so nothing else may use it meanwhile.
 */
#include "lk-app/editor/sprachmenue.h"

#include <fstream>

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include "gemeinsam/testordner.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/konfig_naht.h"

namespace sprache = editor::sprache;
namespace sprachmenue = editor::sprachmenue;

namespace {

// The actions still belong to the menu, so the pointers are of use only while it lives.
std::vector<QAction*> eintraege(QMenu* m) {
    std::vector<QAction*> aus;
    for (QAction* a : m->actions()) aus.push_back(a);
    return aus;
}

TEST(Sprachmenue, AufbauUndMarken) {
    std::vector<std::size_t> gewaehlt;
    int gemerkt = 0;
    // The callbacks hold references to the two locals above, which therefore have to outlive the
    // menu.
    auto m = sprachmenue::bauen("JSON", "/a/b.json", [&](std::size_t i) { gewaehlt.push_back(i); },
                                [&] { ++gemerkt; });
    const auto a = eintraege(m.menue.get());
    // Heading, 11 quick choices, "Weitere", separator and the remember entry make 15. The fixed
    // indices below reach up to 14, so a shorter menu has to stop the test here.
    ASSERT_GE(a.size(), 15u);
    EXPECT_EQ(a[0]->text(), "Sprache für dieses Fenster");
    EXPECT_FALSE(a[0]->isEnabled());
    const QStringList schnell = {"Text", "CSV", "JSON", "XML", "YAML", "Markdown", "Shell", "TOML", "INI", "Python", "Rust"};
    for (int i = 0; i < schnell.size(); ++i) {
        EXPECT_EQ(a[i + 1]->text(), schnell[i]);
        // The heading shifts the actions by one against `arten`: JSON is action 3 but carries 2.
        EXPECT_EQ(a[i + 1]->data().toULongLong(), static_cast<qulonglong>(i));
        EXPECT_EQ(a[i + 1]->isChecked(), schnell[i] == "JSON") << schnell[i].toStdString();
    }
    EXPECT_EQ(m.arten[2].typ, sprache::Art::Json);
    EXPECT_EQ(m.arten[9].name(), "Python");

    QMenu* weitere = a[12]->menu();
    ASSERT_NE(weitere, nullptr);
    EXPECT_EQ(a[12]->text(), "Weitere");
    QStringList gruppen;
    // Numbering goes on after the quick choices (0 to 10) and runs through the groups without a
    // gap. Ending at `arten.size()` shows that each kind has exactly one action.
    std::size_t erwartet = 11;
    bool json_grammatik = false;
    for (QAction* g : weitere->actions()) {
        gruppen << g->text();
        ASSERT_NE(g->menu(), nullptr);
        for (QAction* e : g->menu()->actions()) {
            EXPECT_EQ(e->data().toULongLong(), erwartet);
            EXPECT_EQ(m.arten[erwartet].name(), e->text().toStdString());
            EXPECT_FALSE(e->isChecked());
            // These three are quick choices already and must not turn up again in a group.
            json_grammatik |= e->text() == "JSON" || e->text() == "XML" || e->text() == "YAML";
            ++erwartet;
        }
    }
    EXPECT_EQ(erwartet, m.arten.size());
    EXPECT_FALSE(json_grammatik);
    EXPECT_EQ(gruppen.front(), "#");  // "1C (Enterprise)" starts with a digit
    EXPECT_TRUE(gruppen.contains("P"));
    // `removeDuplicates` returns how many it removed, so 0 means that no group heading occurs
    // twice.
    EXPECT_EQ(gruppen.removeDuplicates(), 0);

    EXPECT_TRUE(a[13]->isSeparator());
    EXPECT_EQ(a[14]->text(), "„.json“ immer als JSON öffnen");
    EXPECT_TRUE(a[14]->isEnabled());
    // Action 10 is Python, index 9. The remember entry must call only the other callback, so
    // `gewaehlt` keeps a single value.
    a[10]->trigger();
    a[14]->trigger();
    EXPECT_EQ(gewaehlt, std::vector<std::size_t>{9});
    EXPECT_EQ(gemerkt, 1);
}

TEST(Sprachmenue, MerkenTitel) {
    // Without an extension the whole file name is the key; with one, the extension in lower case,
    // so "a.Py" gives ".py".
    EXPECT_EQ(sprachmenue::merken_titel("/a/Makefile", "Makefile"), "„Makefile“ immer als Makefile öffnen");
    EXPECT_EQ(sprachmenue::merken_titel("/a/a.Py", "Python"), "„.py“ immer als Python öffnen");
    // Without a path there is nothing to remember the language for, so the last entry is disabled.
    // Empty callbacks will do, as no action is triggered.
    auto m = sprachmenue::bauen("Text", "", {}, {});
    EXPECT_FALSE(m.menue->actions().back()->isEnabled());
    EXPECT_TRUE(m.menue->actions()[1]->isChecked());
}

class Merken : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove_all(konfig::ordner());
    }
    void TearDown() override {
        // The injected error outlives a test, and a failed ASSERT leaves the test before its own
        // reset, so it is cleared here too.
        konfig::naht::fehler_bei(konfig::naht::Schritt::Keiner, 0);
        std::filesystem::remove_all(konfig::ordner());
    }
    std::filesystem::path datei() const { return konfig::ordner() / "einstellungen.yaml"; }
    void schreiben(std::string_view text) const {
        std::filesystem::create_directories(konfig::ordner());
        // Binary mode keeps the bytes as given. The temporary stream is closed at the end of the
        // statement, so the text is on disk before `merken` reads it.
        std::ofstream(datei(), std::ios::binary) << text;
    }
};

TEST_F(Merken, LegtFehlendeDateiAn) {
    const auto r = sprachmenue::merken("/a/b.py", "Text");
    ASSERT_TRUE(r) << r.error();
    // On success the result holds the file written and the entry as it stands there.
    EXPECT_EQ(r->first, datei());
    EXPECT_EQ(r->second, "py: text");
    // A missing file is created with the commented default text, not empty.
    EXPECT_NE(lktest::lesen(datei()).find("# "), std::string::npos);
    const auto e = einstellungen::laden();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->editor.sprachen.at("py"), "text");
}

TEST_F(Merken, GrammatikUndVorhandeneEintraege) {
    schreiben("# mein Kommentar\neditor:\n  sprachen:\n    Makefile: yaml\n");
    const auto r = sprachmenue::merken("/a/b.py", "Python");
    ASSERT_TRUE(r) << r.error();
    // The settings hold a short name rather than the menu's: "Python" is stored as `py`, "JSON"
    // further down as `json`.
    EXPECT_EQ(r->second, "py: py");
    const std::string text = lktest::lesen(datei());
    EXPECT_TRUE(text.starts_with("# mein Kommentar\n")) << text;
    const auto e = einstellungen::laden();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->editor.sprachen.at("Makefile"), "yaml");
    EXPECT_EQ(e->editor.sprachen.at("py"), "py");
    // The key is found whatever the case of the extension: "y.PY" uses the entry `py`.
    EXPECT_EQ(sprache::art("/x/y.PY", "", e->editor.sprachen).name(), "Python");
    // Remembering again replaces the entry.
    ASSERT_TRUE(sprachmenue::merken("/a/c.PY", "JSON"));
    EXPECT_EQ(einstellungen::laden()->editor.sprachen.at("py"), "json");
}

// A settings file of the one line "editor:" without a line end takes the entry below that key.
TEST_F(Merken, UnterDemSchluesselDerLetztenZeile) {
    schreiben("editor:");
    const auto r = sprachmenue::merken("/a/b.py", "Python");
    ASSERT_TRUE(r) << r.error();
    // The text had no line end, and none is added after the entry.
    EXPECT_EQ(lktest::lesen(datei()), "editor:\n  sprachen:\n    py: py");
    EXPECT_EQ(einstellungen::laden()->editor.sprachen.at("py"), "py");
}

TEST_F(Merken, FehlerLassenDateiUnveraendert) {
    const std::string vorher = "editor:\n  sprachen: {}\n";
    schreiben(vorher);
    EXPECT_EQ(sprachmenue::merken("/a/b.py", "Gibtsnicht").error(), "Unbekannte Sprache „Gibtsnicht“");
    EXPECT_FALSE(sprachmenue::merken("", "Text"));
    konfig::naht::fehler_bei(konfig::naht::Schritt::Schreiben, ENOSPC);
    const auto r = sprachmenue::merken("/a/b.py", "Text");
    ASSERT_FALSE(r);
    // 28 is the number of ENOSPC on Linux; the system's error has to reach the message.
    EXPECT_NE(r.error().find("(os error 28)"), std::string::npos) << r.error();
    // Without this reset the calls below could fail for the injected error instead of the broken
    // text.
    konfig::naht::fehler_bei(konfig::naht::Schritt::Keiner, 0);
    EXPECT_EQ(lktest::lesen(datei()), vorher);

    // A list left open, a byte that never occurs in UTF-8, and a key the settings do not know.
    // Each must be refused before anything is written, and the message begins with the file's
    // path.
    for (const std::string kaputt : {std::string("editor: [\n"), std::string("editor:\n  x: \xFF\n"),
                                     std::string("gibtsnicht: 1\n")}) {
        schreiben(kaputt);
        const auto f = sprachmenue::merken("/a/b.py", "Text");
        ASSERT_FALSE(f) << kaputt;
        EXPECT_TRUE(f.error().starts_with(datei().string())) << f.error();
        EXPECT_EQ(lktest::lesen(datei()), kaputt);
    }
}

TEST_F(Merken, UnlesbareDatei) {
    // Reading fails here for a reason other than a missing file, so `merken` must not go on to
    // create the default text.
    std::filesystem::create_directories(datei());  // a folder where the file should be
    const auto r = sprachmenue::merken("/a/b.py", "Text");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(datei().string())) << r.error();
    EXPECT_TRUE(std::filesystem::is_directory(datei()));
}

}  // namespace
