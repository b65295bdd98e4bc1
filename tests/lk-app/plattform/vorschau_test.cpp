/*
 * Checks the preview window and the two functions behind its shortened texts. The window tests
 * write a file, hand its path to the window from vorschau::fenster(), call zeigen() and only then
 * read what is shown; they end with vorschau::weg(). The last test calls anfang and hinweis_text
 * directly, without a window.
 */
#include "lk-app/plattform/vorschau.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>

#include <algorithm>
#include <string>

#include "gemeinsam/testordner.h"

namespace {

// A text larger than the preview reads ends at its last whole line and says that only its start is shown.
TEST(Vorschau, GrosserTextEndetAmZeilenendeMitHinweis) {
    lktest::TestOrdner t;
    // Each line takes 45 bytes, as the four umlaut and ß characters need two each, so the loop
    // stops at 8889 lines or 400005 bytes.
    std::string gross;
    while (gross.size() < 400'000) gross += "Dies ist eine Zeile mit Umlauten: äöü ß.\n";
    struct Fall {
        std::string name, inhalt;
        bool gekuerzt;
    };
    // With no line break to go back to, the cut text must still show its beginning.
    const std::string ohne_umbruch(300'000, 'x');
    const std::vector<Fall> faelle = {
        {"gross.txt", gross, true},
        {"klein.txt", "eine Zeile\nund noch eine", false},
        {"eine_zeile.txt", ohne_umbruch, true},
    };
    // The small file follows a shortened one, so its empty notice also shows that the earlier
    // notice was cleared.
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        t.datei(f.name, f.inhalt);
        auto& w = vorschau::fenster();
        w.eintraege_setzen({(t / f.name).string()});
        w.zeigen();
        ASSERT_EQ(w.gezeigt(), vorschau::Art::Text);
        const std::string gezeigt = w.gezeigter_text().toStdString();
        if (!f.gekuerzt) {
            EXPECT_EQ(gezeigt, f.inhalt);
            EXPECT_TRUE(w.hinweis().isEmpty()) << w.hinweis().toStdString();
            continue;
        }
        ASSERT_LT(gezeigt.size(), f.inhalt.size());
        EXPECT_EQ(f.inhalt.substr(0, gezeigt.size()), gezeigt) << "the start of the file, unchanged";
        if (f.inhalt.find('\n') != std::string::npos) EXPECT_TRUE(gezeigt.ends_with("ß.\n"));
        // toStdString yields UTF-8, so gezeigt.size() counts bytes like the file size does; a
        // count of QString characters would differ as soon as umlauts occur.
        EXPECT_EQ(w.hinweis().toStdString(), vorschau::hinweis_text(gezeigt.size(), f.inhalt.size()));
        EXPECT_TRUE(w.hinweis().startsWith("Die Vorschau zeigt nur den Anfang der Datei")) << w.hinweis().toStdString();
    }
    vorschau::weg();
}

// A large image fills the window's room from the first time the window shows (it was scaled to the size the
// window's parts have before their first layout: a stamp of 48 pixels).
TEST(Vorschau, GrossesBildFuelltDasFenster) {
    lktest::TestOrdner t;
    QImage bild(1600, 1000, QImage::Format_RGB32);
    bild.fill(Qt::darkCyan);
    ASSERT_TRUE(bild.save(QString::fromStdString((t / "bild.png").string())));
    auto& w = vorschau::fenster();
    w.eintraege_setzen({(t / "bild.png").string()});
    w.zeigen();
    ASSERT_EQ(w.gezeigt(), vorschau::Art::Bild);
    int breiteste = 0;
    // Takes the widest pixmap among all labels, so the test does not depend on which label carries
    // the image.
    for (const QLabel* l : w.findChildren<QLabel*>())
        if (!l->pixmap().isNull()) breiteste = std::max(breiteste, l->pixmap().width());
    EXPECT_GT(breiteste, w.width() / 2) << "window " << w.width() << " px wide";
    EXPECT_LE(breiteste, w.width());
    vorschau::weg();
}

// The flag says whether the text was cut. If so, it goes back to its last line break or, lacking
// one, loses only an incomplete UTF-8 sequence: E2 82 are two bytes of a three-byte character, so
// both go.
TEST(Vorschau, AnfangBehaeltGanzeZeichen) {
    EXPECT_EQ(vorschau::anfang("ab\ncd", true), "ab\n");
    EXPECT_EQ(vorschau::anfang("ab\ncd", false), "ab\ncd");
    EXPECT_EQ(vorschau::anfang("aä", true), "aä") << "a whole last character stays";
    EXPECT_EQ(vorschau::anfang("a\xC3", true), "a") << "a torn last character goes";
    EXPECT_EQ(vorschau::anfang("a\xE2\x82", true), "a");
    EXPECT_EQ(vorschau::hinweis_text(262'100, 6'000'000),
              "Die Vorschau zeigt nur den Anfang der Datei: 262.100 von 6.000.000 Byte.");
}

}  // namespace
