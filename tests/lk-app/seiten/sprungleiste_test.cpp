/*
 * Checks the bar of bookmark buttons: where each button goes, which ones move into the menu behind
 * "»", and what a click reports. The bar gets its bookmarks through setzen and answers through
 * callbacks that carry a bookmark's index in that list. Two free functions are checked as well:
 * one picks folders out of dragged data, the other chooses a symbol name for a path.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>

#include <cstdlib>

#include "gemeinsam/testordner.h"
#include "lk-app/seiten/sprungleiste.h"

namespace {

using favoriten::Favorit;

Favorit marke(std::string name, std::string pfad) { return Favorit{.name = std::move(name), .pfad = std::move(pfad)}; }

// The callbacks write into the two lists of the fixture. The bar is declared after them and so
// destroyed before them, which keeps the lists alive as long as the bar can call back. It has no
// parent widget, so the unique_ptr is its sole owner.
struct Leiste : ::testing::Test {
    std::vector<std::pair<std::size_t, bool>> klicks;
    std::vector<std::string> dazu;
    std::unique_ptr<sprungleiste::Sprungleiste> l;
    void SetUp() override {
        sprungleiste::Empfaenger e;
        e.klick = [this](std::size_t i, bool andere) { klicks.emplace_back(i, andere); };
        e.hinzufuegen = [this](const std::string& o) { dazu.push_back(o); };
        l = std::make_unique<sprungleiste::Sprungleiste>(std::move(e), nullptr);
    }
    // Expected positions are worked out from the size hint, because text width depends on the font
    // and style of the machine.
    int breite(std::size_t i) const { return l->knoepfe()[i]->sizeHint().width(); }
};

TEST_F(Leiste, AllePassenOhneMehrKnopf) {
    l->resize(1000, 28);
    l->setzen({marke("Projekte", "/tmp"), marke("Daten", "/")});
    ASSERT_EQ(l->knoepfe().size(), 2u);
    // The bar is never shown, so isVisible would be false for each button. isVisibleTo tells
    // whether it would appear if the bar did.
    EXPECT_FALSE(l->mehr_knopf()->isVisibleTo(l.get()));
    // A margin of 6, then a gap of 2 between buttons: with a first button 60 wide the second
    // starts at 68. A height of 20 in a bar of 28 leaves 4 above.
    EXPECT_EQ(l->knoepfe()[0]->geometry(), QRect(6, 4, breite(0), 20));
    EXPECT_EQ(l->knoepfe()[1]->geometry().x(), 6 + breite(0) + 2);
    EXPECT_EQ(l->knoepfe()[0]->text(), "Projekte");
    EXPECT_EQ(l->knoepfe()[1]->toolTip(), "/\nAlt+Klick: in der anderen Seite öffnen");
    l->knoepfe()[1]->click();
    EXPECT_EQ(klicks, (std::vector<std::pair<std::size_t, bool>>{{1, false}}));
}

TEST_F(Leiste, ZuBreiteKnoepfeUndDerMehrKnopf) {
    const std::string lang(80, 'L');
    l->setzen({marke("a", "/"), marke(lang, "/tmp"), marke("b", "/")});
    // A button wider than 200 is shown 200 wide.
    l->resize(1000, 28);
    // Qt holds back the resize event of a widget that is not shown yet, so the layout is asked for
    // by hand after a resize.
    l->anordnen();
    // If the text were narrower than the limit, the next check would say nothing about the cap.
    ASSERT_GT(breite(1), 200);
    EXPECT_EQ(l->knoepfe()[1]->width(), 200);
    EXPECT_FALSE(l->mehr_knopf()->isVisibleTo(l.get()));
    // Room for the first and the short third, not the long second: the third takes the free room.
    const int W = 6 + breite(0) + 2 + breite(2) + 2 + 40;
    // With both short buttons 30 wide, W is 110: the third button spans 38 to 68 and "»" starts at
    // 80. The long one, 200 wide, would have ended at 238.
    l->resize(W, 28);
    l->anordnen();
    EXPECT_TRUE(l->knoepfe()[0]->isVisibleTo(l.get()));
    EXPECT_FALSE(l->knoepfe()[1]->isVisibleTo(l.get()));
    EXPECT_TRUE(l->knoepfe()[2]->isVisibleTo(l.get()));
    EXPECT_EQ(l->knoepfe()[2]->x(), 6 + breite(0) + 2);
    EXPECT_TRUE(l->mehr_knopf()->isVisibleTo(l.get()));
    EXPECT_EQ(l->mehr_knopf()->geometry(), QRect(W - 30, 4, 26, 20));
    std::unique_ptr<QMenu> m(l->mehr_menue());
    ASSERT_EQ(m->actions().size(), 1);
    EXPECT_EQ(m->actions()[0]->text().toStdString(), lang);
    m->actions()[0]->trigger();
    // The entry is the first in the menu but reports 1, its index in the whole list, so the
    // receiver need not know which buttons were hidden.
    EXPECT_EQ(klicks, (std::vector<std::pair<std::size_t, bool>>{{1, false}}));
}

TEST_F(Leiste, SetzenErsetztAlleKnoepfe) {
    l->setzen({marke("a", "/"), marke("b", "/")});
    l->setzen({marke("c", "/")});
    EXPECT_EQ(l->knoepfe().size(), 1u);
    // Old buttons must no longer be children of the bar when setzen returns. One that merely
    // waited for its deletion would still be counted here.
    EXPECT_EQ(l->findChildren<QToolButton*>().size(), 2);  // one mark and "»"
    std::unique_ptr<QMenu> k(l->kontextmenue(0));
    QStringList titel;
    for (QAction* a : k->actions()) titel << a->text();
    EXPECT_EQ(titel, (QStringList{"Umbenennen …", "Entfernen", "", "Leiste bearbeiten …"}));
}

TEST_F(Leiste, NurOrdnerAusDemZiehen) {
    lktest::TestOrdner t;
    const auto ordner = t.ordner("Ordner");
    const auto datei = t.datei("datei.txt", "x");
    QMimeData d;
    // One file, one folder and one web address: just the folder may come back, so the filter has
    // to look at what a local path really is.
    d.setUrls({QUrl::fromLocalFile(QString::fromStdString(datei.string())),
               QUrl::fromLocalFile(QString::fromStdString(ordner.string())), QUrl("https://example.org/")});
    EXPECT_EQ(sprungleiste::ordner_aus(&d), std::vector<std::string>{ordner.string()});
    QMimeData nur_datei;
    nur_datei.setUrls({QUrl::fromLocalFile(QString::fromStdString(datei.string()))});
    EXPECT_TRUE(sprungleiste::ordner_aus(&nur_datei).empty());
}

TEST(SprungBild, NachOrt) {
    // HOME must be set for this test, as a std::string cannot be made from a null pointer.
    const std::string heim = std::getenv("HOME");
    EXPECT_EQ(sprungleiste::bild(heim), "house");
    EXPECT_EQ(sprungleiste::bild(heim + "/"), "house");
    EXPECT_EQ(sprungleiste::bild(heim + "/Downloads"), "arrow.down.circle");
    EXPECT_EQ(sprungleiste::bild("/sftp:web/var/www"), "globe");
    EXPECT_EQ(sprungleiste::bild("/"), "folder");
}

}  // namespace
