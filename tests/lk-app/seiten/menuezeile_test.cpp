// The connection rows of the drives menu offscreen: size, the × control's edges, which item a click or Return
// performs, and the Alt swap of rows and their disconnect items.
#include "lk-app/seiten/menuezeile.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QWidgetAction>

namespace {

menuezeile::MenueZeile* zeile(QAction* a) {
    return static_cast<menuezeile::MenueZeile*>(static_cast<QWidgetAction*>(a)->defaultWidget());
}

struct Menue : ::testing::Test {
    QMenu m;
    std::vector<std::string> ausgeloest;
    QAction* los = nullptr;
    QAction* web = nullptr;
    QAction* trennen = nullptr;
    void SetUp() override {
        los = menuezeile::hinzufuegen(&m, "nas", "SMB", "server.rack", false, false, "SMB · nas/daten · nicht eingebunden");
        web = menuezeile::hinzufuegen(&m, "web", "SFTP · verbunden", "network", true, true, "");
        trennen = m.addAction("web trennen");
        menuezeile::als_alternative(trennen);
        menuezeile::alternativen_einrichten(&m);
        for (QAction* a : {los, web, trennen})
            QObject::connect(a, &QAction::triggered, [this, a] { ausgeloest.push_back(a->text().toStdString()); });
        m.popup(QPoint(0, 0));
    }
    void klick(QAction* a, QPoint p) { QTest::mouseClick(zeile(a), Qt::LeftButton, Qt::NoModifier, p); }
};

TEST_F(Menue, ZeileGroesseUndZustand) {
    EXPECT_EQ(los->text(), "nas  –  SMB");
    EXPECT_EQ(los->toolTip(), "SMB · nas/daten · nicht eingebunden");
    auto* z = zeile(web);
    EXPECT_TRUE(z->verbunden());
    EXPECT_TRUE(z->gewaehlt());
    EXPECT_TRUE(z->trennbar());
    EXPECT_FALSE(zeile(los)->trennbar());
    EXPECT_EQ(z->height(), 24);
    // The same row is 18 points narrower without the × control.
    menuezeile::MenueZeile ohne("web", "SFTP · verbunden", "network", false, true, "");
    EXPECT_EQ(z->minimumWidth() - ohne.minimumWidth(), 18);
    EXPECT_FALSE(trennen->isVisible());
}

TEST_F(Menue, KlickAufKreuzTrenntSonstWaehlt) {
    auto* z = zeile(web);
    const QRect k = z->knopf();
    EXPECT_EQ(k, QRect(z->width() - 30, 3, 18, 18));
    // The right and bottom edges of the control are outside.
    klick(web, QPoint(k.x() + 18, 10));
    klick(web, QPoint(k.x() + 5, 21));
    EXPECT_EQ(ausgeloest, (std::vector<std::string>{"web  –  SFTP · verbunden", "web  –  SFTP · verbunden"}));
    EXPECT_FALSE(m.isVisible());
    ausgeloest.clear();
    m.popup(QPoint(0, 0));
    klick(web, QPoint(k.x() + 17, 20));
    EXPECT_EQ(ausgeloest, std::vector<std::string>{"web trennen"});
    // A row without the control chooses its connection wherever it is clicked.
    ausgeloest.clear();
    m.popup(QPoint(0, 0));
    klick(los, QPoint(zeile(los)->width() - 20, 10));
    EXPECT_EQ(ausgeloest, std::vector<std::string>{"nas  –  SMB"});
}

TEST_F(Menue, ReturnWaehltUndAltZeigtDasTrennen) {
    QTest::keyClick(zeile(web), Qt::Key_Return);
    EXPECT_EQ(ausgeloest, std::vector<std::string>{"web  –  SFTP · verbunden"});
    m.popup(QPoint(0, 0));
    QKeyEvent drueck(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QCoreApplication::sendEvent(&m, &drueck);
    EXPECT_TRUE(trennen->isVisible());
    EXPECT_FALSE(web->isVisible());
    EXPECT_TRUE(los->isVisible());
    QKeyEvent los_lassen(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::sendEvent(&m, &los_lassen);
    EXPECT_FALSE(trennen->isVisible());
    EXPECT_TRUE(web->isVisible());
}

}  // namespace
