/*
 * Builds the column menu once, with three columns switched on, and checks its order, its check
 * marks and how its entries report back. The menu talks to its user through the three callbacks of
 * the handler, which here just record what reached them. Entries are looked up by their visible
 * text, the ◔ mark with its two leading spaces included.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <memory>

#include "lk-app/seiten/spaltenmenue.h"

TEST(Spaltenmenue, GruppenUndEintraege) {
    std::vector<QString> umgeschaltet;
    int zurueck = 0, standard = 0;
    spaltenmenue::Handler h;
    h.umschalten = [&](const QVariant& d) { umgeschaltet.push_back(d.toString()); };
    h.breiten_zurueck = [&] { ++zurueck; };
    h.standard = [&] { ++standard; };
    // The columns passed in are the ones that carry a check mark below. The test owns the returned
    // menu and frees it with its submenus.
    std::unique_ptr<QMenu> m(spaltenmenue::bauen({Spalte::name, Spalte::groesse, Spalte::tags}, h));

    // the top level in order: flat groups with disabled titles, then submenus, then the commands
    std::vector<QString> oben;
    for (auto* a : m->actions()) oben.push_back(a->isSeparator() ? QStringLiteral("---") : a->text());
    const std::vector<QString> erwartet = {
        "Spalten", "Name", "Endung", "Größe", "---", "Zeit", "Geändert", "Erstellt", "Zuletzt geöffnet",
        "Hinzugefügt  ◔", "Status geändert", "---", "Rechte und Besitz", "Rechte", "Rechte oktal", "Besitzer",
        "Gruppe", "Flags", "ACL  ◔", "Erweiterte Attribute  ◔", "---", "Art und Inhalt", "Dateimanager", "Technisch",
        "---", "Breiten zurücksetzen", "Standard wiederherstellen", "◔ langsamer auf Netzlaufwerken"};
    EXPECT_EQ(oben, erwartet);

    // findChildren goes down into submenus too, so "Tags  ◔" is found although it is not at the
    // top level. The first match wins.
    auto finde = [&](const QString& text) -> QAction* {
        for (auto* a : m->findChildren<QAction*>())
            if (a->text() == text) return a;
        return nullptr;
    };
    EXPECT_FALSE(finde("Spalten")->isEnabled());
    // Name is checked yet disabled: it is shown as switched on, and a user cannot switch it off.
    EXPECT_FALSE(finde("Name")->isEnabled());
    EXPECT_TRUE(finde("Name")->isChecked());
    EXPECT_TRUE(finde("Größe")->isChecked());
    EXPECT_FALSE(finde("Endung")->isChecked());
    EXPECT_FALSE(finde("◔ langsamer auf Netzlaufwerken")->isEnabled());

    auto* finder = finde("Dateimanager")->menu();
    ASSERT_TRUE(finder);
    std::vector<QString> unter;
    for (auto* a : finder->actions()) unter.push_back(a->text());
    EXPECT_EQ(unter, (std::vector<QString>{"Tags  ◔", "Kommentar  ◔", "Herkunft  ◔", "Quarantäne  ◔", "iCloud  ◔"}));
    EXPECT_TRUE(finder->actions()[0]->isChecked());
    EXPECT_EQ(finde("Technisch")->menu()->actions().size(), 1);

    finde("Tags  ◔")->trigger();
    finde("Endung")->trigger();
    finde("Breiten zurücksetzen")->trigger();
    finde("Standard wiederherstellen")->trigger();
    // The callback receives the key of the column, not its label: "Tags  ◔" arrives as "tags".
    EXPECT_EQ(umgeschaltet, (std::vector<QString>{"tags", "endung"}));
    EXPECT_EQ(zurueck, 1);
    EXPECT_EQ(standard, 1);
}
