#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>

#include "lk-app/plattform/qt_deutsch.h"

// The dialogs Qt draws itself speak German, and key combinations keep the program's spelling over Qt's
// own German one ("Strg+S", not "Strg++S").
TEST(QtDeutsch, QtsDialogeSprechenDeutsch) {
    qt_deutsch::einrichten();
    qt_deutsch::einrichten();  // a second call installs nothing twice
    ASSERT_TRUE(qt_deutsch::qt_texte_da()) << "Qt's German translations are missing (qt6-translations-l10n)";
    EXPECT_EQ(QCoreApplication::instance()->findChildren<QTranslator*>(QStringLiteral("lk_qt_deutsch")).size(), 1);

    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_S).toString(QKeySequence::NativeText), QStringLiteral("Strg+S"));
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab).toString(QKeySequence::NativeText), QStringLiteral("Strg+⇧Tab"));

    // The file chooser of "Sichern unter …" as Qt draws it.
    QFileDialog d(nullptr, QStringLiteral("Sichern unter"));
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setAcceptMode(QFileDialog::AcceptSave);
    QStringList knoepfe;
    for (auto* b : d.findChildren<QDialogButtonBox*>())
        for (auto* k : b->buttons()) knoepfe << k->text().remove(QLatin1Char('&'));
    EXPECT_TRUE(knoepfe.contains(QStringLiteral("Speichern"))) << knoepfe.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(knoepfe.contains(QStringLiteral("Abbrechen"))) << knoepfe.join(QStringLiteral(", ")).toStdString();
    QStringList beschriftungen;
    for (auto* l : d.findChildren<QLabel*>()) beschriftungen << l->text().remove(QLatin1Char('&'));
    EXPECT_TRUE(beschriftungen.contains(QStringLiteral("Suchen in:"))) << beschriftungen.join(QStringLiteral(", ")).toStdString();
}
