#include "lk-app/editor/grossansicht.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QWheelEvent>

#include <sys/stat.h>

#include <fmt/format.h>

#include "gemeinsam/fragen.h"
#include "gemeinsam/gezeichnet.h"
#include "gemeinsam/testordner.h"
#include "lk-app/editor/editor.h"

namespace {

using editor::Grossansicht;

TEST(Grossansicht, ZeilenAnfaenge) {
    struct Fall {
        std::string text;
        std::vector<std::uint32_t> anfaenge;
    };
    const Fall faelle[] = {
        {"", {0}},
        {"a", {0}},
        {"a\n", {0, 2}},
        {"\n\n", {0, 1, 2}},
        {"eins\r\nzwei", {0, 6}},
        {"ä\nö\n", {0, 3, 6}},
    };
    for (const auto& f : faelle) EXPECT_EQ(editor::zeilen_index(f.text), f.anfaenge) << f.text;
}

// Text and place of every text the widget draws, ruler included, the place relative to the widget.
std::vector<std::pair<QString, QPointF>> gezeichnet(QWidget& w) {
    std::vector<std::pair<QString, QPointF>> v;
    for (auto& t : lktest::gezeichnete_texte(w)) v.emplace_back(t.text, t.ort);
    return v;
}

bool hat_text(const std::vector<std::pair<QString, QPointF>>& v, const QString& s) {
    return std::any_of(v.begin(), v.end(), [&](const auto& t) { return t.first.contains(s); });
}

bool hat_genau(const std::vector<std::pair<QString, QPointF>>& v, const QString& s) {
    return std::any_of(v.begin(), v.end(), [&](const auto& t) { return t.first == s; });
}

void taste(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(w, k, m); }

// A long file opened locked shows at once: its first lines, numbered, with CR and U+2029 drawn as the text
// view's stand-ins, in a view that scrolls by lines and sideways and refuses what would edit.
TEST(Grossansicht, ZeigtSofortUndRollt) {
    lktest::TestOrdner o;
    std::string inhalt = "\xEF\xBB\xBF" "nr,name,ort\r\n";
    for (int i = 0; i < 200'000; ++i) {
        if (i == 150'004) inhalt.append(3'000, 'w').append(",x,y\n");  // wider than the view
        else if (i % 1000 == 7) inhalt += fmt::format("{:06},\"zwei\r\nZeilen\",ä😀\xE2\x80\xA9\xE2\x80\xA8x\r\n", i);
        else inhalt += fmt::format("{:06},Name {},\tOrt {}\n", i, i % 97, i % 13);
    }
    const auto pfad = o.datei("gross.csv", inhalt);
    editor::Editor e;
    e.resize(900, 700);
    e.show();
    QApplication::processEvents();
    bool fertig = false;
    e.oeffnen_lang(pfad.string(), true, std::make_shared<const std::string>(inhalt), std::nullopt, [&] { fertig = true; });

    auto* g = e.lagerfeld();
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->isVisible());
    EXPECT_EQ(g->geometry(), e.textfeld()->geometry());
    const std::size_t bloecke = static_cast<std::size_t>(std::count(inhalt.begin(), inhalt.end(), '\n')) + 1;
    EXPECT_EQ(g->bloecke(), bloecke);
    EXPECT_EQ(g->zeilen(), bloecke - 1);  // the final line feed starts no numbered line
    const auto anfang = gezeichnet(*g);
    EXPECT_EQ(g->gezeichnet().first, 0u);
    EXPECT_GT(g->gezeichnet().second, 20u);
    EXPECT_TRUE(hat_text(anfang, "nr,name,ort"));
    EXPECT_TRUE(hat_text(anfang, "000000,Name 0,"));
    EXPECT_TRUE(hat_text(anfang, "000007,\"zwei"));
    EXPECT_TRUE(hat_text(anfang, "Zeilen\",ä"));
    EXPECT_TRUE(hat_genau(anfang, "20"));  // the ruler's numbers
    EXPECT_EQ(g->block_text(0), QChar(0xFEFF) + QStringLiteral("nr,name,ort") + QChar(0xFDE0));

    // Scrolling moves by lines: arrows, pages, the wheel, Strg+Pos1/Ende.
    const auto seite = static_cast<std::size_t>(g->verticalScrollBar()->pageStep());
    ASSERT_GT(seite, 10u);
    struct Schritt {
        Qt::Key taste;
        Qt::KeyboardModifiers mod;
        std::size_t erste;
    };
    const Schritt schritte[] = {
        {Qt::Key_Down, Qt::NoModifier, 1},
        {Qt::Key_PageDown, Qt::NoModifier, 1 + seite},
        {Qt::Key_Up, Qt::NoModifier, seite},
        {Qt::Key_End, Qt::ControlModifier, bloecke - seite},
        {Qt::Key_PageUp, Qt::NoModifier, bloecke - 2 * seite},
        {Qt::Key_Home, Qt::ControlModifier, 0},
    };
    for (const auto& s : schritte) {
        taste(g, s.taste, s.mod);
        EXPECT_EQ(g->erste(), s.erste) << s.taste;
    }
    QWheelEvent rad(QPointF(50, 50), g->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(g->viewport(), &rad);
    EXPECT_EQ(g->erste(), static_cast<std::size_t>(QApplication::wheelScrollLines()));
    gezeichnet(*g);
    EXPECT_EQ(g->gezeichnet().first, g->erste());

    // Locked: keys that would edit change nothing.
    QTest::keyClicks(g, "xy");
    taste(g, Qt::Key_Backspace);
    taste(g, Qt::Key_Return);
    taste(g, Qt::Key_V, Qt::ControlModifier);
    EXPECT_FALSE(e.geaendert());
    EXPECT_EQ(e.text_jetzt(), inhalt);

    // Just above the wide line, scrolled sideways.
    const auto breit = inhalt.find("www");
    const auto hier = static_cast<std::size_t>(std::count(inhalt.begin(), inhalt.begin() + static_cast<std::ptrdiff_t>(breit), '\n')) - 5;
    g->zeigen_ab(hier);
    gezeichnet(*g);  // lays the wide line out, which widens the range
    g->zeigen_ab(hier, 40);
    ASSERT_EQ(g->waagrecht(), 40);
    EXPECT_TRUE(hat_text(gezeichnet(*g), "www"));
    while (!fertig) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace
