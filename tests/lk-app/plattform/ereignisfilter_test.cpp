// The application-wide filters find their own widgets by address only.
#include "lk-app/plattform/ereignisfilter.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QWidget>

namespace {

using ereignisfilter::eigenes_widget;

TEST(Ereignisfilter, NurDieEigenenWidgets) {
    QWidget fenster;
    auto* feld = new QLineEdit(&fenster);
    auto* innen = new QWidget(new QWidget(&fenster));
    auto* objekt = new QObject(&fenster);  // a child that is no widget
    QWidget fremd;
    auto* fremdes_feld = new QLineEdit(&fremd);
    EXPECT_EQ(eigenes_widget(fenster, &fenster), &fenster);
    EXPECT_EQ(eigenes_widget(fenster, feld), feld);
    EXPECT_EQ(eigenes_widget(fenster, innen), innen);
    EXPECT_EQ(eigenes_widget(fenster, objekt), nullptr);
    EXPECT_EQ(eigenes_widget(fenster, &fremd), nullptr);
    EXPECT_EQ(eigenes_widget(fenster, fremdes_feld), nullptr);
    EXPECT_EQ(eigenes_widget(fenster, nullptr), nullptr);
}

// What a filter sees may be no object it can ask anything (a class of a library built without type
// information, an object half torn down): such an address is compared, never used. Here it is memory that
// holds no object at all, which any call on it would crash on.
TEST(Ereignisfilter, FremdeAdresseWirdNurVerglichen) {
    QWidget fenster;
    new QLineEdit(&fenster);
    alignas(QObject) unsigned char kein_objekt[sizeof(QObject)] = {};
    EXPECT_EQ(eigenes_widget(fenster, reinterpret_cast<const QObject*>(kein_objekt)), nullptr);
}

}  // namespace
