/*
 * Checks the window in which drives, cloud folders and connections are put in order, from its bare
 * functions up to the real widget. listen_aus() builds three lists from the settings, numbered
 * like the window's tabs: 0 for places, 1 for cloud folders and 2 for connections. sortieren()
 * reorders one list, and in_text() writes its order back into the YAML text while keeping what
 * surrounds it. The tests read that text again with einstellungen::aus_text(), so they judge what
 * was stored and not how it was quoted. The window tests then do the same through a settings file
 * on disk.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>

#include "gemeinsam/konfigordner.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/orte/laufwerkfenster.h"

namespace {

using laufwerkfenster::Posten;

// Reduces rows to their names, so that one comparison checks order and number together.
std::vector<std::string> namen(const std::vector<Posten>& l) {
    std::vector<std::string> n;
    for (const auto& p : l) n.push_back(p.name);
    return n;
}

TEST(LaufwerkFenster, ZeilenAusDenEinstellungen) {
    // The connections cover the cases of the address column: user and port, port 22, a blank user,
    // a separator, and a blank name.
    auto e = einstellungen::aus_text("laufwerksmenue:\n  orte:\n  - /mnt/weg\n  - /mnt/b\nverbindungen:\n"
                                     "- name: web\n  host: h\n  benutzer: anna\n  port: 2222\n- name: x\n  host: h2\n  port: 22\n"
                                     "- name: y\n  host: h3\n  benutzer: '  '\n- art: trenner\n- name: '  '\n  host: h4\n");
    ASSERT_TRUE(e) << e.error().text();
    const std::vector<laufwerke::Laufwerk> volumes{{"Rechner", "/"}, {"b", "/mnt/b"}, {"a", "/mnt/a"}};
    // The third argument is empty and no cloud folder is saved, so list 1 has to come out empty.
    auto l = laufwerkfenster::listen_aus(&*e, volumes, {});
    // Saved first in saved order (the missing one as a placeholder), then the rest.
    EXPECT_EQ(namen(l[0]), (std::vector<std::string>{"weg", "b", "Rechner", "a"}));
    EXPECT_FALSE(l[0][0].angeschlossen);
    // The note is added only in the cell text; the row's own name stays "weg", as the comparison
    // above shows.
    EXPECT_EQ(laufwerkfenster::zelltext(l[0][0], 0), "weg  (nicht angeschlossen)");
    EXPECT_TRUE(l[1].empty());
    ASSERT_EQ(l[2].size(), 5u);
    // User and port appear only where they say something: port 22 is left out for h2, and the
    // blank user for h3 brings no "@".
    EXPECT_EQ(l[2][0].pfad, "anna@h:2222");
    EXPECT_EQ(l[2][1].pfad, "h2");
    EXPECT_EQ(l[2][2].pfad, "h3");
    // A separator is a row like the others and keeps its place, so the rows after it still line up
    // with the list in the file.
    EXPECT_TRUE(l[2][3].trenner);
    EXPECT_EQ(l[2][3].name, "────────");
    // The address column of a separator holds this word.
    EXPECT_EQ(l[2][3].pfad, "Trenner");
    EXPECT_EQ(l[2][4].name, "(ohne Namen)");
    // Unreadable settings: the natural order, no connections.
    auto ohne = laufwerkfenster::listen_aus(nullptr, volumes, {});
    EXPECT_EQ(namen(ohne[0]), (std::vector<std::string>{"Rechner", "b", "a"}));
    EXPECT_TRUE(ohne[2].empty());
}

TEST(LaufwerkFenster, SortierenJeGruppe) {
    // The third value is the row's position in the file's list, which in_text() needs later.
    // Sorting moves whole rows, so the position travels with its name.
    std::vector<Posten> l{{"b", "", 0}, {"A", "", 1}, {"──", "Trenner", 2, true, true}, {"d", "", 3}, {"C", "", 4}};
    laufwerkfenster::sortieren(l, 2);
    // With 2 this list stays as it is.
    EXPECT_EQ(namen(l), (std::vector<std::string>{"b", "A", "──", "d", "C"}));
    laufwerkfenster::sortieren(l, 1);
    // With 1 the names are sorted, but only between separators: "b, A" and "d, C" are turned
    // round, each on its own side, and the separator stays third.
    EXPECT_EQ(namen(l), (std::vector<std::string>{"A", "b", "──", "C", "d"}));
}

TEST(LaufwerkFenster, ReihenfolgeImText) {
    const std::string text = "# Kopf\nlaufwerksmenue:\n  orte: []\n  cloud: []\nverbindungen:\n- name: a\n  host: x\n"
                             "- name: b\n  host: y\n";
    // The second path holds a colon followed by a blank, which YAML would read as a key with a
    // value if it were written without quotes.
    std::vector<Posten> orte{{"Daten", "/mnt/daten"}, {"Blank", "/mnt/mit blank: ja"}};
    auto t0 = laufwerkfenster::in_text(text, "e.yaml", 0, orte);
    ASSERT_TRUE(t0) << t0.error();
    auto e = einstellungen::aus_text(*t0);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->laufwerksmenue.orte, (std::vector<std::string>{"/mnt/daten", "/mnt/mit blank: ja"}));
    // The comment at the top has to survive, so the text is changed in place and not written anew
    // from the settings.
    EXPECT_TRUE(t0->starts_with("# Kopf\n"));
    // The numbers 1 and 0 name the entries by their old positions: the entry that was second in
    // the file now comes first.
    std::vector<Posten> verb{{"b", "y", 1}, {"a", "x", 0}};
    auto t2 = laufwerkfenster::in_text(text, "e.yaml", 2, verb);
    ASSERT_TRUE(t2) << t2.error();
    auto e2 = einstellungen::aus_text(*t2);
    ASSERT_TRUE(e2);
    ASSERT_EQ(e2->verbindungen.size(), 2u);
    EXPECT_EQ(e2->verbindungen[0].name, "b");
    // Rows that no longer match the file's list are refused.
    std::vector<Posten> falsch{{"a", "x", 5}};
    EXPECT_EQ(laufwerkfenster::in_text(text, "e.yaml", 2, falsch).error(), "die Verbindungen lassen sich im Text nicht umordnen");
    // Text that cannot be parsed gives an error that begins with the file name passed in.
    EXPECT_TRUE(laufwerkfenster::in_text("a: [\n", "e.yaml", 0, orte).error().starts_with("e.yaml: "));
}

// Paths that need a literal block with an indentation indicator are saved as they are.
TEST(LaufwerkFenster, UnbequemePfadeImText) {
    const std::string text = "laufwerksmenue:\n  orte: []\n  cloud: []\n";
    // Leading blanks, leading line breaks and a line break at the end are the parts a YAML block
    // easily loses; the last path is an ordinary one for comparison.
    for (const std::string pfad : {" x\ny", "\n x", " /mnt/a\n/b\n", "/mnt/normal"}) {
        SCOPED_TRACE(pfad);
        std::vector<Posten> orte{{"a", pfad}, {"b", "/mnt/b"}};
        // Tabs 0 and 1 write to different keys, orte and cloud, and both have to bring the same
        // path back.
        for (const int reiter : {0, 1}) {
            auto t = laufwerkfenster::in_text(text, "e.yaml", reiter, orte);
            ASSERT_TRUE(t) << t.error();
            auto e = einstellungen::aus_text(*t);
            ASSERT_TRUE(e) << *t;
            // On a failure the written text is printed too, since the quoting is what one needs to
            // see then.
            EXPECT_EQ(reiter == 0 ? e->laufwerksmenue.orte : e->laufwerksmenue.cloud, (std::vector<std::string>{pfad, "/mnt/b"})) << *t;
        }
    }
}

}  // namespace

namespace {

TEST(LaufwerkFensterFenster, VerbindungenVerschiebenSchreibtDieDatei) {
    lktest::KonfigOrdner k;
    // The file is written before the window is opened, because the rows come from it.
    k.datei("einstellungen.yaml", "verbindungen:\n- name: a\n  host: x\n- name: b\n  host: y\n");
    std::vector<std::string> meldungen;
    laufwerkfenster::LaufwerkFenster w([&](const std::string& t) { meldungen.push_back(t); }, nullptr);
    w.zeigen();
    EXPECT_EQ(w.reiter(), 0);
    w.reiter_waehlen(2);
    EXPECT_EQ(w.tabelle()->model()->headerData(1, Qt::Horizontal).toString(), "Server");
    // The first row is selected without a click, and schieben() works on the selected row.
    EXPECT_EQ(w.gewaehlt(), 0u);
    w.schieben(-1);  // the first row does not move up, nothing is written
    // A move is saved at once: the file read below already has "b" first, with no separate step to
    // save.
    w.schieben(1);
    EXPECT_EQ(namen(w.liste()), (std::vector<std::string>{"b", "a"}));
    auto e = einstellungen::laden();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->verbindungen[0].name, "b");
    // Changed behind the window's back: the save is refused, reported, and the file's order shown.
    k.datei("einstellungen.yaml", "verbindungen:\n- name: c\n  host: z\n");
    // The selection went along with "a" to the second row, so there is room to move up. On the
    // first row the call would do nothing, and no message would come.
    w.schieben(-1);
    ASSERT_EQ(meldungen.size(), 1u);
    EXPECT_EQ(meldungen[0], "Reihenfolge nicht gespeichert: die Verbindungen lassen sich im Text nicht umordnen");
    // After a refusal the window drops its own order and reads the file again, so rows and file
    // match for the next move.
    EXPECT_EQ(namen(w.liste()), (std::vector<std::string>{"c"}));
    w.hide();
}

}  // namespace

namespace {

// The "Sortieren" pull-down leaves its arrow room beside the label, at the usual font and at 24 points
// (the window grows with the font).
TEST(LaufwerkFensterFenster, SortierenPfeilHatPlatz) {
    lktest::KonfigOrdner k;
    // QApplication::setFont() changes the font of the whole process, so the old one is kept here
    // and set again at the end.
    const QFont vorher = QApplication::font();
    // 0 stands for the font as it is, 24 for a size in points.
    for (const int punkte : {0, 24}) {
        SCOPED_TRACE(punkte);
        if (punkte) {
            QFont s = vorher;
            s.setPointSize(punkte);
            QApplication::setFont(s);
        }
        // The window is made anew in each round, after the font is set.
        laufwerkfenster::LaufwerkFenster w([](const std::string&) {}, nullptr);
        w.zeigen();
        // Pending events are handled first, so that the layout has given the buttons their final
        // widths before they are measured.
        QApplication::processEvents();
        QPushButton* knopf = nullptr;
        for (auto* b : w.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Sortieren")) knopf = b;
        ASSERT_NE(knopf, nullptr);
        ASSERT_NE(knopf->menu(), nullptr);
        QStyleOptionButton o;
        // The width of the arrow depends on the style, so the style is asked with options taken
        // from this very button, marked as having a menu.
        o.initFrom(knopf);
        o.features = QStyleOptionButton::HasMenu;
        const int pfeil = knopf->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &o, knopf);
        EXPECT_GE(knopf->width(), knopf->sizeHint().width());
        // The label alone must leave room for two arrow widths, so that the arrow does not run
        // into the text even if the size hint is too small.
        EXPECT_GE(knopf->width(), knopf->fontMetrics().horizontalAdvance(knopf->text()) + 2 * pfeil);
        // every button of the window shows its whole label
        for (auto* b : w.findChildren<QPushButton*>()) EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        w.hide();
    }
    QApplication::setFont(vorher);
}

}  // namespace
