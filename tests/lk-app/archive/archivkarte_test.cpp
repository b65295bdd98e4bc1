#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QWidget>

#include "lk-app/archive/archivkarte.h"
#include "lk-app/seiten/anzeige.h"

using archivkarte::texte;

TEST(Lesekarte, TexteNachZahlen) {
    anzeige::GROESSE_ART = 0;
    auto t = texte(0, 1000, 0, 0.5);
    EXPECT_EQ(t.balken, 0);
    EXPECT_NE(t.menge.find("· 0 %"), std::string::npos) << t.menge;
    EXPECT_EQ(t.rest, "0 Einträge bisher");

    t = texte(500, 1000, 2, 10);
    EXPECT_EQ(t.balken, 50);
    EXPECT_NE(t.menge.find("· 50 %"), std::string::npos);
    EXPECT_EQ(t.rest, "2 Einträge bisher · noch ca. 10 s");

    EXPECT_EQ(texte(10, 1000, 1, 5).rest, "1 Eintrag bisher") << "1 % is not above 2 %";
    EXPECT_EQ(texte(2000, 1000, 1, 5).balken, 100);
    EXPECT_NE(texte(2000, 1000, 1, 5).menge.find("· 100 %"), std::string::npos);
}

TEST(Lesekarte, RestzeitInSekundenOderMinuten) {
    // remaining = s / f - s; with f = 0.5 the remaining time equals the seconds so far.
    const std::pair<double, const char*> faelle[] = {
        {89.4, " · noch ca. 89 s"}, {89.5, " · noch ca. 2 min"}, {120, " · noch ca. 2 min"}, {121, " · noch ca. 3 min"}};
    for (const auto& [s, text] : faelle) {
        const auto t = texte(500, 1000, 3, s);
        EXPECT_EQ(t.rest, std::string("3 Einträge bisher") + text) << s;
    }
}

TEST(Lesekarte, UnbekannteMengeUndKarte) {
    auto t = texte(0, 0, 1234, 2.6);
    EXPECT_FALSE(t.balken);
    EXPECT_EQ(t.menge, "seit 3 s");
    EXPECT_EQ(t.rest, "1.234 Einträge bisher");

    QWidget eltern;
    auto* liste = new QWidget(&eltern);
    liste->resize(400, 300);
    bool abgebrochen = false;
    auto ohne = archivkarte::Karte::neu(liste, "a.zip", std::nullopt, [&] { abgebrochen = true; });
    ASSERT_TRUE(ohne);
    EXPECT_EQ(ohne->titel_text(), "a.zip wird gelesen …");
    EXPECT_EQ(ohne->karten_hoehe(), 128);
    EXPECT_EQ(ohne->ansicht()->geometry(), liste->rect());
    ohne->setzen(0, 0, 1, 2.6);
    EXPECT_TRUE(ohne->unbestimmt());
    ohne->setzen(5, 10, 1, 2.6);
    EXPECT_TRUE(ohne->unbestimmt()) << "once undetermined, it stays so";
    auto mit = archivkarte::Karte::neu(liste, "b.zip", std::string("für Entpacken"), {});
    EXPECT_EQ(mit->karten_hoehe(), 144);
    EXPECT_FALSE(archivkarte::Karte::neu(nullptr, "x", std::nullopt, {}));
}

// The card holds its lines whole, at the font it starts with and at a large one, also with the long numbers a
// large text brings: the line of lines read and time left ran off its right edge.
TEST(Lesekarte, ZeilenPassenAufDieKarte) {
    const QFont vorher = QApplication::font();
    for (const double groesse : {0.0, 24.0}) {
        QFont f = vorher;
        if (groesse > 0) f.setPointSizeF(groesse);
        QApplication::setFont(f);
        QWidget eltern;
        auto* text = new QWidget(&eltern);
        text->resize(860, 600);
        auto k = archivkarte::Karte::neu(text, "Protokoll-vom-Dezember-2026.txt", std::string("im Editor"), {});
        ASSERT_TRUE(k);
        k->einzahl = "Zeile";
        k->mehrzahl = "Zeilen";
        EXPECT_TRUE(k->texte_passen()) << f.pointSizeF() << " pt, leer";
        k->setzen(123'456'789, 200'000'000, 1'656'446, 95.0);
        EXPECT_EQ(k->rest_text(), "1.656.446 Zeilen bisher · noch ca. 59 s");
        EXPECT_TRUE(k->texte_passen()) << f.pointSizeF() << " pt: " << k->menge_text() << " / " << k->rest_text();
        EXPECT_GE(k->karten_hoehe(), 144);
        // the name stands whole where the window has room for it, else shortened in its middle
        if (groesse == 0) EXPECT_EQ(k->titel_text(), k->titel_voll());
        else EXPECT_TRUE(k->titel_text() == k->titel_voll() || k->titel_text().find("…") < k->titel_text().size() - 4);
    }
    QApplication::setFont(vorher);
}
