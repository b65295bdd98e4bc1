#include "lk-app/editor/grossansicht.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QElapsedTimer>
#include <QImage>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QWheelEvent>

#include <sys/stat.h>

#include <set>

#include <fmt/format.h>

#include "gemeinsam/fragen.h"
#include "gemeinsam/gezeichnet.h"
#include "gemeinsam/testordner.h"
#include "gemeinsam/warten.h"
#include "lk-app/editor/editor.h"
#include "lk-app/editor/textlager.h"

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
    const auto anfang = gezeichnet(*g);
    EXPECT_EQ(g->gezeichnet().first, 0u);
    EXPECT_GT(g->gezeichnet().second, 20u);
    EXPECT_TRUE(hat_text(anfang, "nr,name,ort"));
    EXPECT_TRUE(hat_text(anfang, "000000,Name 0,"));
    EXPECT_TRUE(hat_text(anfang, "000007,\"zwei"));
    EXPECT_TRUE(hat_text(anfang, "Zeilen\",ä"));
    EXPECT_TRUE(hat_genau(anfang, "20"));  // the ruler's numbers
    EXPECT_EQ(g->block_text(0), QChar(0xFEFF) + QStringLiteral("nr,name,ort") + QChar(0xFFF0));

    // Locked, the caret moves by lines and pages (arrows, pages, Strg+Pos1/Ende) and the view goes along by
    // lines; the wheel scrolls.
    const auto seite = static_cast<std::size_t>(g->verticalScrollBar()->pageStep());
    ASSERT_GT(seite, 10u);
    struct Schritt {
        Qt::Key taste;
        Qt::KeyboardModifiers mod;
        std::size_t erste, zeile;
    };
    const Schritt schritte[] = {
        {Qt::Key_Down, Qt::NoModifier, 0, 1},
        {Qt::Key_PageDown, Qt::NoModifier, seite, 1 + seite},
        {Qt::Key_Up, Qt::NoModifier, seite, seite},
        {Qt::Key_End, Qt::ControlModifier, bloecke - seite, bloecke - 1},
        {Qt::Key_PageUp, Qt::NoModifier, bloecke - 2 * seite, bloecke - 1 - seite},
        {Qt::Key_Home, Qt::ControlModifier, 0, 0},
    };
    for (const auto& s : schritte) {
        taste(g, s.taste, s.mod);
        EXPECT_EQ(g->erste(), s.erste) << s.taste;
        EXPECT_EQ(g->lager().block_bei(g->cursor()), s.zeile) << s.taste;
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


// ------------------------------------------------------------------------------------------------------
// Open for editing

// A view over a store of its own, open (or locked), over a text view in a parent of 600×400, with a fixed
// font, so that a column is a fixed width. "|" in a text given to the helpers marks the caret.
struct Feld {
    QWidget eltern;
    QPlainTextEdit* bedeckt;
    std::shared_ptr<editor::Textlager> lager;
    Grossansicht* g;
    int cursor_meldungen = 0;

    explicit Feld(const std::string& text, bool offen = true) {
        eltern.resize(600, 400);
        bedeckt = new QPlainTextEdit(&eltern);
        bedeckt->setGeometry(0, 0, 600, 400);
        lager = std::make_shared<editor::Textlager>(std::make_shared<const std::string>(text));
        g = new Grossansicht(bedeckt, lager, art());
        g->bei_cursor = [this] { ++cursor_meldungen; };
        g->bearbeitbar(offen);
        eltern.show();
        g->setFocus();
        QApplication::processEvents();
    }
    static Grossansicht::Art art() {
        Grossansicht::Art a;
        a.schrift = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        a.schrift.setPointSize(11);
        a.option.setWrapMode(QTextOption::NoWrap);
        a.option.setTabStopDistance(4 * QFontMetricsF(a.schrift).horizontalAdvance(u' '));
        a.rand = 4;
        a.cr = 0xFDE0;
        a.ps = 0xFDE1;
        return a;
    }
    std::string text() const { return lager->lesen(0, lager->groesse()); }
    // The text with "|" at the caret.
    std::string mit_cursor() const {
        std::string t = text();
        return t.insert(g->cursor(), "|");
    }
    // What the viewport draws, and whether each drawn line is the text of its block.
    std::vector<std::pair<QString, QPointF>> zeichnung() { return gezeichnet(*g->viewport()); }
};

// Sets the text with "|" at the caret.
void mit_cursor(Feld& f, std::string text) {
    const auto c = text.find('|');
    text.erase(c, 1);
    f.lager->ersetzen_ganz(std::make_shared<const std::string>(text));
    f.lager->verlauf_leeren();
    f.g->cursor_setzen(c);
}

struct Taste {
    Qt::Key taste = Qt::Key_unknown;
    Qt::KeyboardModifiers mod = Qt::NoModifier;
    QString text = {};
};

void druecken(QWidget* w, const Taste& t) {
    if (t.taste != Qt::Key_unknown) return QTest::keyClick(w, t.taste, t.mod);
    QKeyEvent e(QEvent::KeyPress, Qt::Key_unknown, t.mod, t.text);
    QApplication::sendEvent(w, &e);
}

// Types each character as a key of its own.
void tippen(QWidget* w, const std::string& utf8) {
    for (const char32_t c : QString::fromStdString(utf8).toUcs4()) druecken(w, {.text = QString::fromUcs4(&c, 1)});
}

const std::string ae = "\xC3\xA4";               // ä
const std::string lachen = "\xF0\x9F\x98\x80";   // 😀, four bytes, two UTF-16 units
const std::string ps = "\xE2\x80\xA9";           // U+2029
const std::string akut = "\xCC\x81";             // combining acute accent

// Typing, Backspace, Delete and Return at line starts and ends, over characters of several bytes, the
// stand-ins of CR and U+2029 and a character of two code points; the caret lands where the text view puts it.
TEST(Grossansicht, TippenUndLoeschen) {
    struct Fall {
        std::string vorher;
        std::vector<Taste> tasten;
        std::string nachher;
    };
    const Taste bs{Qt::Key_Backspace}, del{Qt::Key_Delete}, ret{Qt::Key_Return};
    const Fall faelle[] = {
        {"a\n|b", {{.text = "x"}}, "a\nx|b"},
        {"ab|\ncd", {{.text = QString::fromUtf8(ae)}}, "ab" + ae + "|\ncd"},
        {"ab\n|cd", {bs}, "ab|cd"},
        {"ab|\ncd", {del}, "ab|cd"},
        {"x" + ae + "|y", {bs}, "x|y"},
        {"x" + lachen + "|y", {bs}, "x|y"},
        {"x|" + lachen + "y", {del}, "x|y"},
        {"x|" + lachen + "y", {{.text = QString::fromUtf8(lachen)}}, "x" + lachen + "|" + lachen + "y"},
        {"a\r\n|b", {bs}, "a|b"},
        {"a|\r\nb", {del}, "a|b"},
        {"a\r|b", {bs}, "a|b"},
        {"a|\rb", {del}, "a|b"},
        {"a|" + ps + "b", {del}, "a|b"},
        {"a" + ps + "|b", {bs}, "a|b"},
        {"ab|cd", {ret}, "ab\n|cd"},
        {"ab|", {ret, {.text = "c"}}, "ab\nc|"},
        {"|ab", {del, del, del}, "|"},
        {"|ab", {bs}, "|ab"},
        {"ab|", {del}, "ab|"},
        {"abc|", {{Qt::Key_Left, Qt::ShiftModifier}, {Qt::Key_Left, Qt::ShiftModifier}, {.text = "x"}}, "ax|"},
        {"ab\n|cd", {{Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Up, Qt::ShiftModifier}, bs}, "a|cd"},
        {"|e" + akut + "x", {{Qt::Key_Right}, {.text = "y"}}, "e" + akut + "y|x"},
        {"e" + akut + "|x", {{Qt::Key_Left}, {.text = "y"}}, "y|e" + akut + "x"},
        {"a\n|b", {{Qt::Key_Left}, {.text = "y"}}, "ay|\nb"},
        {"a|\r\nb", {{Qt::Key_Right}, {.text = "y"}}, "a\r\ny|b"},
        {"a\r\n|b", {{Qt::Key_Left}, {.text = "y"}}, "ay|\r\nb"},
        {"|a\r\nb", {{Qt::Key_End}, {.text = "y"}}, "ay|\r\nb"},
        {"a\r\nb|c", {{Qt::Key_Up}, {Qt::Key_Down}, {Qt::Key_Up}, {Qt::Key_End}, {Qt::Key_Right}, {.text = "y"}}, "a\r\ny|bc"},
        {"a\rx|\nb", {{Qt::Key_End}, {.text = "y"}}, "a\rxy|\nb"},
        {"a|\r\nb\r\n", {ret, {.text = "y"}}, "a\r\ny|\r\nb\r\n"},
        {"a|\nb\r\n", {ret}, "a\n|\nb\r\n"},
        {"a|b", {{Qt::Key_Tab}}, "a\t|b"},
        {"eins zwei|", {{Qt::Key_Backspace, Qt::ControlModifier}}, "eins |"},
    };
    Feld f("");
    for (const auto& fall : faelle) {
        mit_cursor(f, fall.vorher);
        for (const auto& t : fall.tasten) druecken(f.g, t);
        EXPECT_EQ(f.mit_cursor(), fall.nachher) << fall.vorher;
        EXPECT_FALSE(f.g->hat_auswahl()) << fall.vorher;
    }
    // Return with the indentation the window gives, Tab with its own text.
    f.g->einzug = [](std::string_view vorher) { return std::string(vorher.substr(0, vorher.find_first_not_of(' '))); };
    f.g->tabulator = [] { return std::string("  "); };
    mit_cursor(f, "  ab|cd");
    druecken(f.g, {Qt::Key_Return});
    druecken(f.g, {Qt::Key_Tab});
    EXPECT_EQ(f.mit_cursor(), "  ab\n    |cd");
}

// The arrows move by characters and lines, keeping the x where a shorter line lies between; Shift extends the
// selection across lines; Home/End and Ctrl+Home/End; the position display's line, column and count.
TEST(Grossansicht, PfeileUndAuswahl) {
    Feld f("");
    mit_cursor(f, "abc|def\nx\nabcdefgh\n" + ae + lachen + "z");
    struct Schritt {
        Taste taste;
        std::string nachher;  // the text with the caret
        std::string auswahl;
    };
    const std::string rest = "\n" + ae + lachen + "z";
    const Schritt schritte[] = {
        {{Qt::Key_Down}, "abcdef\nx|\nabcdefgh" + rest, ""},
        {{Qt::Key_Down}, "abcdef\nx\nabc|defgh" + rest, ""},
        {{Qt::Key_Up, Qt::ShiftModifier}, "abcdef\nx|\nabcdefgh" + rest, "\nabc"},
        {{Qt::Key_Up, Qt::ShiftModifier}, "abc|def\nx\nabcdefgh" + rest, "def\nx\nabc"},
        {{Qt::Key_Right}, "abcdef\nx\nabc|defgh" + rest, ""},
        {{Qt::Key_End, Qt::ShiftModifier}, "abcdef\nx\nabcdefgh|" + rest, "defgh"},
        {{Qt::Key_Home}, "abcdef\nx\n|abcdefgh" + rest, ""},
        {{Qt::Key_Down}, "abcdef\nx\nabcdefgh\n|" + ae + lachen + "z", ""},
        {{Qt::Key_Right}, "abcdef\nx\nabcdefgh\n" + ae + "|" + lachen + "z", ""},
        {{Qt::Key_Right, Qt::ShiftModifier}, "abcdef\nx\nabcdefgh\n" + ae + lachen + "|z", lachen},
        {{Qt::Key_Left}, "abcdef\nx\nabcdefgh\n" + ae + "|" + lachen + "z", ""},
        {{Qt::Key_End, Qt::ControlModifier}, "abcdef\nx\nabcdefgh" + rest + "|", ""},
        {{Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier}, "|abcdef\nx\nabcdefgh" + rest, "abcdef\nx\nabcdefgh" + rest},
        {{Qt::Key_Right, Qt::ControlModifier}, "abcdef|\nx\nabcdefgh" + rest, ""},
    };
    for (const auto& s : schritte) {
        const int vorher = f.cursor_meldungen;
        druecken(f.g, s.taste);
        EXPECT_EQ(f.mit_cursor(), s.nachher) << s.taste.taste << " " << s.taste.mod;
        EXPECT_EQ(f.g->auswahl_text(), s.auswahl) << s.taste.taste;
        EXPECT_GT(f.cursor_meldungen, vorher) << s.taste.taste;
    }
    // Line and column in UTF-16 units; the selection's units (ä one, 😀 two).
    f.g->cursor_setzen(f.text().size());
    EXPECT_EQ(f.g->zeile_spalte(), (std::pair<std::size_t, std::size_t>{4, 5}));
    druecken(f.g, {Qt::Key_Home, Qt::ShiftModifier});
    EXPECT_EQ(f.g->markiert_einheiten(), 4u);
    druecken(f.g, {Qt::Key_Up, Qt::ShiftModifier});
    EXPECT_EQ(f.g->markiert_einheiten(), 13u);
    druecken(f.g, {Qt::Key_Left, Qt::ShiftModifier});
    EXPECT_EQ(f.g->markiert_einheiten(), 14u);
    druecken(f.g, {Qt::Key_A, Qt::ControlModifier});
    EXPECT_EQ(f.g->markiert_einheiten(), 6u + 1 + 1 + 1 + 8 + 1 + 4);
    EXPECT_EQ(f.g->auswahl(), (std::pair<std::size_t, std::size_t>{0, f.text().size()}));
    // Behind a final line feed the caret stands in the empty last line, at its start, as in the text view.
    mit_cursor(f, "ab\n|");
    EXPECT_EQ(f.g->zeile_spalte(), (std::pair<std::size_t, std::size_t>{2, 1}));
}

// Open, the keys of editing are the view's, before the window's shortcuts for the same keys (as in the text
// view); an input method's text is typed; Escape is the window's. Locked, the window's shortcuts have them.
TEST(Grossansicht, TastenVorFensterkuerzeln) {
    Feld f("");
    int kuerzel = 0;
    for (const QKeySequence& k : {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_A), QKeySequence(Qt::Key_X)}) {
        auto* a = new QAction(&f.eltern);
        a->setShortcut(k);
        a->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(a, &QAction::triggered, [&] { ++kuerzel; });
        f.eltern.addAction(a);
    }
    f.eltern.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.eltern, 60'000));
    f.g->setFocus();
    mit_cursor(f, "ab|");
    QTest::keyClick(f.g, Qt::Key_X);
    QInputMethodEvent im;
    im.setCommitString(QString::fromUtf8(ae + lachen));
    QApplication::sendEvent(f.g, &im);
    EXPECT_EQ(f.mit_cursor(), "abx" + ae + lachen + "|");
    QTest::keyClick(f.g, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.mit_cursor(), "ab|");
    QTest::keyClick(f.g, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(f.g->auswahl_text(), "ab");
    EXPECT_EQ(kuerzel, 0);
    bool esc = false;
    f.g->bei_esc = [&] { esc = true; };
    QTest::keyClick(f.g, Qt::Key_Escape);
    EXPECT_TRUE(esc);
    f.g->bearbeitbar(false);
    QTest::keyClick(f.g, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(f.g, Qt::Key_X);
    EXPECT_EQ(kuerzel, 2);
    EXPECT_EQ(f.text(), "ab");
}

// Copy and paste give the real bytes: CR and U+2029, which the view shows as stand-ins.
TEST(Grossansicht, ZwischenablageBehaeltCrUndAbsatz) {
    const std::string text = "a\r\nb" + ps + "c";
    Feld f(text);
    EXPECT_EQ(f.g->block_text(0), QStringLiteral("a") + QChar(0xFDE0));
    EXPECT_EQ(f.g->block_text(1), QStringLiteral("b") + QChar(0xFDE1) + QStringLiteral("c"));
    druecken(f.g, {Qt::Key_A, Qt::ControlModifier});
    druecken(f.g, {Qt::Key_C, Qt::ControlModifier});
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), text);
    druecken(f.g, {Qt::Key_End, Qt::ControlModifier});
    druecken(f.g, {Qt::Key_V, Qt::ControlModifier});
    EXPECT_EQ(f.mit_cursor(), text + text + "|");
    // Cut takes the selection out and gives it to the clipboard.
    f.g->cursor_setzen(1, 4);
    druecken(f.g, {Qt::Key_X, Qt::ControlModifier});
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "\r\nb");
    EXPECT_EQ(f.mit_cursor(), "a|" + ps + "c" + text);
}

// A typed word is one step of undo, which puts the caret back where it was; redo types it again; a caret move
// between two words makes two steps.
TEST(Grossansicht, RueckgaengigEinesWortes) {
    Feld f("Hallo Welt\nzweite Zeile\n");
    f.g->cursor_setzen(6);
    tippen(f.g, "sch\xC3\xB6ne ");
    EXPECT_EQ(f.mit_cursor(), "Hallo sch\xC3\xB6ne |Welt\nzweite Zeile\n");
    druecken(f.g, {Qt::Key_Z, Qt::ControlModifier});
    EXPECT_EQ(f.mit_cursor(), "Hallo |Welt\nzweite Zeile\n");
    druecken(f.g, {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier});
    EXPECT_EQ(f.mit_cursor(), "Hallo sch\xC3\xB6ne |Welt\nzweite Zeile\n");
    druecken(f.g, {Qt::Key_End, Qt::ControlModifier});
    QTest::keyClicks(f.g, "ab");
    druecken(f.g, {Qt::Key_Left});
    QTest::keyClicks(f.g, "cd");
    EXPECT_EQ(f.mit_cursor(), "Hallo sch\xC3\xB6ne Welt\nzweite Zeile\nacd|b");
    f.g->rueckgaengig();
    EXPECT_EQ(f.mit_cursor(), "Hallo sch\xC3\xB6ne Welt\nzweite Zeile\na|b");
    f.g->rueckgaengig();
    EXPECT_EQ(f.mit_cursor(), "Hallo sch\xC3\xB6ne Welt\nzweite Zeile\n|");
    // Backspaces in a row are one step too.
    QTest::keyClicks(f.g, "xyz");
    druecken(f.g, {Qt::Key_Left});
    druecken(f.g, {Qt::Key_Backspace});
    druecken(f.g, {Qt::Key_Backspace});
    EXPECT_EQ(f.mit_cursor(), "Hallo sch\xC3\xB6ne Welt\nzweite Zeile\n|z");
    f.g->rueckgaengig();
    EXPECT_EQ(f.mit_cursor(), "Hallo sch\xC3\xB6ne Welt\nzweite Zeile\nxy|z");
}

// Locked, nothing changes the text: no key, no call; the arrows scroll and leave the caret.
TEST(Grossansicht, GesperrtAendertNichts) {
    std::string text;
    for (int i = 0; i < 500; ++i) text += fmt::format("Zeile {}\n", i);
    Feld f(text, false);
    QGuiApplication::clipboard()->setText("eingesetzt");
    const auto stand = f.lager->stand();
    QTest::keyClicks(f.g, "xy");
    for (const Taste& t : {Taste{Qt::Key_Backspace}, Taste{Qt::Key_Delete}, Taste{Qt::Key_Return}, Taste{Qt::Key_Tab},
                           Taste{Qt::Key_V, Qt::ControlModifier}, Taste{Qt::Key_X, Qt::ControlModifier},
                           Taste{Qt::Key_Z, Qt::ControlModifier}})
        druecken(f.g, t);
    f.g->eingeben("neu");
    f.g->einsetzen();
    f.g->ausschneiden();
    f.g->rueckgaengig();
    EXPECT_EQ(f.lager->stand(), stand);
    EXPECT_EQ(f.text(), text);
    druecken(f.g, {Qt::Key_Down});
    druecken(f.g, {Qt::Key_PageDown});
    EXPECT_EQ(f.g->erste(), 1u + static_cast<std::size_t>(f.g->verticalScrollBar()->pageStep()));
    EXPECT_EQ(f.g->cursor(), 0u);
    // Opened, the same keys edit.
    f.g->bearbeitbar(true);
    QTest::keyClicks(f.g, "xy");
    EXPECT_EQ(f.text(), "xy" + text);
}

// Each drawn line of the view is its block's text as it is now.
void zeichnet_den_text(Feld& f) {
    const auto z = f.zeichnung();
    const auto [von, bis] = f.g->gezeichnet();
    ASSERT_LT(von, bis);
    for (std::size_t nr = von; nr < bis; ++nr) {
        const QString t = f.g->block_text(nr);
        if (!t.isEmpty()) EXPECT_TRUE(hat_genau(z, t)) << "block " << nr << ": " << t.toStdString();
    }
}

// The window changes the store: the view follows, its lines laid out before are the new text's, the caret
// keeps its place before the change and moves with the text behind it; a swap of the whole text (replace
// all) is drawn new, the caret stays in the text, and undo brings the old text back into view.
TEST(Grossansicht, FolgtDemLager) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += fmt::format("Zeile {}\n", i);
    Feld f(text);
    std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> gehoert;
    f.g->bei_aenderung = [&](std::size_t wo, std::size_t weg, std::size_t neu) {
        gehoert.emplace_back(wo, weg, neu);
        EXPECT_EQ(f.g->bloecke(), f.lager->bloecke());  // followed before it tells
    };
    const std::size_t ort = text.find("Zeile 5\n");
    f.g->cursor_setzen(ort + 2);
    zeichnet_den_text(f);
    f.lager->ersetzen(0, 8, "neu\nund\nmehr\n");  // "Zeile 0\n" becomes three lines
    EXPECT_EQ(f.g->cursor(), ort + 2 + 5);
    zeichnet_den_text(f);
    EXPECT_TRUE(hat_genau(f.zeichnung(), "und"));
    f.lager->ersetzen(ort + 5 + 4, ort + 5 + 16, "");  // behind the caret: two lines less
    EXPECT_EQ(f.g->cursor(), ort + 2 + 5);
    zeichnet_den_text(f);
    EXPECT_EQ(gehoert.size(), 2u);
    EXPECT_EQ(gehoert.back(), std::make_tuple(ort + 9, std::size_t{12}, std::size_t{0}));

    // Far down, then a swap of the whole text with a short one.
    f.g->cursor_setzen(f.lager->groesse() - 3);
    ASSERT_GT(f.g->erste(), 200u);
    f.lager->ersetzen_ganz(std::make_shared<const std::string>("kurz\nText " + ae + "\n"));
    EXPECT_LE(f.g->cursor(), f.lager->groesse());
    EXPECT_EQ(f.g->bloecke(), 3u);
    EXPECT_EQ(f.g->erste(), 0u);
    const auto z = f.zeichnung();
    EXPECT_TRUE(hat_genau(z, "kurz"));
    EXPECT_TRUE(hat_genau(z, QString::fromUtf8("Text " + ae)));
    EXPECT_FALSE(hat_text(z, "Zeile"));
    druecken(f.g, {Qt::Key_Left});  // a key goes on from the caret inside the new text
    EXPECT_LT(f.g->cursor(), f.lager->groesse());
    druecken(f.g, {Qt::Key_Z, Qt::ControlModifier});
    EXPECT_EQ(f.lager->bloecke(), 301u);
    zeichnet_den_text(f);
    const std::string jetzt = f.text();
    EXPECT_NE(jetzt.find("Zeile 299"), std::string::npos);
    EXPECT_LE(f.g->cursor(), jetzt.size());

    // A second view over the same store takes its hook; the first one going leaves it to the second.
    auto* zweite = new Grossansicht(f.bedeckt, f.lager, Feld::art());
    delete f.g;
    f.g = nullptr;
    f.lager->ersetzen(0, 0, "vorn\n");
    EXPECT_EQ(zweite->bloecke(), 302u);
    EXPECT_TRUE(hat_genau(gezeichnet(*zweite->viewport()), "vorn"));
    delete zweite;
    f.lager->ersetzen(0, 0, "x");  // no view hears it
}

// A click places the caret, a drag selects, Shift+click extends, a double click takes the word.
TEST(Grossansicht, Maus) {
    Feld f("eins zwei drei\nvier f\xC3\xBCnf sechs\n");
    const QFontMetricsF m(Feld::art().schrift);
    const qreal spalte = m.horizontalAdvance(u'x');
    const qreal zeile = m.height();
    // The middle of character `s` of line `z`, left half (the caret goes before it).
    auto punkt = [&](int z, int s) { return QPoint(static_cast<int>(4 + spalte * s + spalte * 0.3), static_cast<int>(4 + zeile * z + zeile / 2)); };
    QWidget* v = f.g->viewport();
    QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier, punkt(0, 5));
    EXPECT_EQ(f.g->cursor(), 5u);
    EXPECT_FALSE(f.g->hat_auswahl());
    QTest::mouseClick(v, Qt::LeftButton, Qt::ShiftModifier, punkt(1, 7));  // "vier fü|nf": ü is two bytes
    EXPECT_EQ(f.g->auswahl_text(), "zwei drei\nvier f\xC3\xBC");
    QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, punkt(0, 10));
    QMouseEvent zug(QEvent::MouseMove, punkt(1, 4), v->mapToGlobal(punkt(1, 4)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v, &zug);
    QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, punkt(1, 4));
    EXPECT_EQ(f.g->anker(), 10u);
    EXPECT_EQ(f.g->auswahl_text(), "drei\nvier");
    QTest::mouseDClick(v, Qt::LeftButton, Qt::NoModifier, punkt(1, 6));
    EXPECT_EQ(f.g->auswahl_text(), "f\xC3\xBCnf");
}

// Pixels of the viewport near a colour.
int pixel_wie(const QImage& b, QColor c, int toleranz = 12) {
    int n = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const QColor p = b.pixelColor(x, y);
            if (std::abs(p.red() - c.red()) <= toleranz && std::abs(p.green() - c.green()) <= toleranz &&
                std::abs(p.blue() - c.blue()) <= toleranz)
                ++n;
        }
    return n;
}

// The search's marks lie behind the text in the text view's yellow, the selection in the palette's
// highlight; the ruler shows the error's line in red.
TEST(Grossansicht, MarkenAuswahlUndFehlerzeile) {
    Feld f("suchen und finden\nnichts\nfinden\n");
    QPalette pal = f.g->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Highlight, QColor(0, 0, 255));
    f.g->setPalette(pal);
    f.g->cursor_setzen(0);
    const QColor gelb(255, 232, 140);  // (255, 204, 0, 115) over white
    EXPECT_EQ(pixel_wie(f.g->viewport()->grab().toImage(), gelb), 0);
    std::vector<std::pair<std::size_t, std::size_t>> gefragt;
    f.g->marken = [&](std::size_t von, std::size_t bis) {
        gefragt.emplace_back(von, bis);
        return std::vector<std::pair<std::size_t, std::size_t>>{{11, 17}, {25, 31}};
    };
    f.g->marken_neu();
    const QImage mit = f.g->viewport()->grab().toImage();
    ASSERT_FALSE(gefragt.empty());
    EXPECT_EQ(gefragt.back().first, 0u);
    const int gelbe = pixel_wie(mit, gelb);
    EXPECT_GT(gelbe, 100);
    EXPECT_EQ(pixel_wie(mit, QColor(0, 0, 255)), 0);
    f.g->cursor_setzen(0, 6);
    EXPECT_GT(pixel_wie(f.g->viewport()->grab().toImage(), QColor(0, 0, 255)), 100);
    f.g->fehlerzeile(2);
    f.g->nummern(true);
    QWidget* lineal = nullptr;
    for (auto* k : f.g->findChildren<QWidget*>())
        if (k->parentWidget() == f.g && k != f.g->viewport() && k->geometry().left() == f.g->contentsRect().left() && k->isVisible() &&
            k->width() == f.g->viewport()->x() - f.g->contentsRect().left())
            lineal = k;
    ASSERT_NE(lineal, nullptr);
    EXPECT_GT(pixel_wie(lineal->grab().toImage(), QColor(255, 59, 48), 40), 3);
    f.g->fehlerzeile(std::nullopt);
    EXPECT_EQ(pixel_wie(lineal->grab().toImage(), QColor(255, 59, 48), 40), 0);
}

// A colour drawn over white at the alpha it carries.
QColor ueber_weiss(const QColor& c) {
    const double a = c.alphaF();
    const auto mischen = [a](int x) { return static_cast<int>(std::lround(x * a + 255 * (1 - a))); };
    return QColor(mischen(c.red()), mischen(c.green()), mischen(c.blue()));
}

// The rows of an image that hold at least `n` pixels of a colour.
std::vector<int> zeilen_mit(const QImage& b, const QColor& c, int n, int toleranz = 6) {
    std::vector<int> v;
    for (int y = 0; y < b.height(); ++y) {
        int k = 0;
        for (int x = 0; x < b.width(); ++x) {
            const QColor p = b.pixelColor(x, y);
            k += std::abs(p.red() - c.red()) <= toleranz && std::abs(p.green() - c.green()) <= toleranz &&
                 std::abs(p.blue() - c.blue()) <= toleranz;
        }
        if (k >= n) v.push_back(y);
    }
    return v;
}

// As in the text view, the current match lies in orange apart from the other marks' yellow, and the line of the
// check's error carries a red background across the whole width (its line feed and the space behind the text
// included), under the marks.
TEST(Grossansicht, AktuellerTrefferUndFehlerzeile) {
    Feld f("suchen und finden\nnichts\nfinden\n");
    QPalette pal = f.g->palette();
    pal.setColor(QPalette::Base, Qt::white);
    f.g->setPalette(pal);
    f.g->cursor_setzen(0);
    const QColor gelb = ueber_weiss(QColor(255, 204, 0, 115)), orange = ueber_weiss(QColor(255, 149, 0, 200)),
                 rot = ueber_weiss(QColor(255, 59, 48, 56));
    f.g->marken = [](std::size_t, std::size_t) { return std::vector<std::pair<std::size_t, std::size_t>>{{11, 17}, {25, 31}}; };
    f.g->marken_neu();
    EXPECT_EQ(pixel_wie(f.g->viewport()->grab().toImage(), orange, 6), 0);
    f.g->marke_aktuell(std::pair<std::size_t, std::size_t>{25, 31});
    const QImage mit = f.g->viewport()->grab().toImage();
    const auto gelbe = zeilen_mit(mit, gelb, 20), orangene = zeilen_mit(mit, orange, 20);
    ASSERT_FALSE(gelbe.empty());
    ASSERT_FALSE(orangene.empty());
    EXPECT_LT(gelbe.back(), orangene.front()) << "the first match (line 1) yellow, the current one (line 3) orange";
    f.g->marke_aktuell(std::nullopt);
    EXPECT_EQ(pixel_wie(f.g->viewport()->grab().toImage(), orange, 6), 0);

    const int breite = f.g->viewport()->width();
    EXPECT_TRUE(zeilen_mit(f.g->viewport()->grab().toImage(), rot, breite / 2).empty());
    f.g->fehlerzeile(2);
    const QImage fehler = f.g->viewport()->grab().toImage();
    // Rows of red (but for the word's ink): line 2 only, from the margin to the right edge.
    const auto rote = zeilen_mit(fehler, rot, breite - 80);
    ASSERT_FALSE(rote.empty());
    EXPECT_GT(rote.front(), gelbe.back());
    EXPECT_LT(rote.back(), orangene.front());
    EXPECT_GE(rote.size(), static_cast<std::size_t>(QFontMetricsF(Feld::art().schrift).height()) - 2);
    const auto ist_rot = [&](int x, int y) {
        const QColor p = fehler.pixelColor(x, y);
        return std::abs(p.red() - rot.red()) <= 6 && std::abs(p.green() - rot.green()) <= 6 && std::abs(p.blue() - rot.blue()) <= 6;
    };
    for (int y : rote) EXPECT_TRUE(ist_rot(breite / 2, y) && ist_rot(breite - 2, y)) << y;
    f.g->fehlerzeile(std::nullopt);
    EXPECT_TRUE(zeilen_mit(f.g->viewport()->grab().toImage(), rot, breite / 2).empty());
}

// The colours a line is given are drawn; a line whose colours change is laid out anew, and only the lines in
// view are asked for.
TEST(Grossansicht, FarbenDerZeilen) {
    std::string text;
    for (int i = 0; i < 10'000; ++i) text += fmt::format("wort{} und mehr\n", i);
    Feld f(text);
    QPalette pal = f.g->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    f.g->setPalette(pal);
    f.g->cursor_setzen(0);
    const QColor blau(0, 0, 255), gruen(0, 160, 0);
    QColor farbe = blau;
    std::set<std::size_t> gefragt;
    f.g->farben = [&](std::size_t nr) -> std::vector<Grossansicht::Farbe> {
        gefragt.insert(nr);
        if (nr % 2 == 1) return {{0, 4, farbe}};
        return {};
    };
    f.g->farben_neu();
    const QImage b1 = f.g->viewport()->grab().toImage();
    EXPECT_GT(pixel_wie(b1, blau, 40), 20);
    EXPECT_EQ(pixel_wie(b1, gruen, 40), 0);
    ASSERT_FALSE(gefragt.empty());
    EXPECT_LE(*gefragt.rbegin(), f.g->gezeichnet().second + 300) << "far more lines asked for than drawn";
    const auto vorher = f.g->gesetzt_zahl();
    farbe = gruen;
    f.g->farben_neu();
    const QImage b2 = f.g->viewport()->grab().toImage();
    EXPECT_EQ(pixel_wie(b2, blau, 40), 0);
    EXPECT_GT(pixel_wie(b2, gruen, 40), 20);
    // Only the coloured lines were laid out again.
    const auto gezeichnet = f.g->gezeichnet().second - f.g->gezeichnet().first;
    EXPECT_LE(f.g->gesetzt_zahl() - vorher, gezeichnet / 2 + 2);
    f.g->farben = nullptr;
    f.g->farben_neu();
    EXPECT_EQ(pixel_wie(f.g->viewport()->grab().toImage(), gruen, 40), 0);
}

// Text an input method composes is drawn at the caret, between the characters around it, without being part of
// the text; the text it then gives is typed there; composing begins by taking the selection away, as in the
// text view; a locked view takes nothing.
TEST(Grossansicht, EingabemethodeZeigtWasSieZusammensetzt) {
    Feld f("");
    mit_cursor(f, "a|b\ncd");
    const auto vorschrift = [&](const QString& t, int cursor) {
        QTextCharFormat unter;
        unter.setFontUnderline(true);
        const QList<QInputMethodEvent::Attribute> attr{{QInputMethodEvent::TextFormat, 0, static_cast<int>(t.size()), unter},
                                                       {QInputMethodEvent::Cursor, cursor, 1}};
        QInputMethodEvent e(t, attr);
        QApplication::sendEvent(f.g, &e);
    };
    vorschrift(QStringLiteral("かな"), 2);
    EXPECT_EQ(f.g->vorschrift(), QStringLiteral("かな"));
    EXPECT_EQ(f.mit_cursor(), "a|b\ncd");  // not in the text
    auto v = f.zeichnung();
    const auto x_von = [&](const QString& s) {
        for (const auto& [t, ort] : v)
            if (t.contains(s)) return ort.x();
        return -1.0;
    };
    ASSERT_TRUE(hat_text(v, QStringLiteral("かな"))) << "the composed text is not drawn";
    EXPECT_LT(x_von(QStringLiteral("a")), x_von(QStringLiteral("かな")));
    EXPECT_LT(x_von(QStringLiteral("かな")), x_von(QStringLiteral("b")));

    QInputMethodEvent geben;
    geben.setCommitString(QStringLiteral("仮名"));
    QApplication::sendEvent(f.g, &geben);
    EXPECT_EQ(f.mit_cursor(), "a仮名|b\ncd");
    EXPECT_TRUE(f.g->vorschrift().isEmpty());
    EXPECT_FALSE(hat_text(f.zeichnung(), QStringLiteral("かな")));

    // With a selection: composing takes it away first (one undo brings it back).
    mit_cursor(f, "|ab\ncd");
    f.g->cursor_setzen(2, 0);
    vorschrift(QStringLiteral("x"), 1);
    EXPECT_EQ(f.mit_cursor(), "|\ncd");
    EXPECT_EQ(f.g->vorschrift(), QStringLiteral("x"));
    vorschrift({}, 0);
    EXPECT_TRUE(f.g->vorschrift().isEmpty());
    f.g->rueckgaengig();
    EXPECT_EQ(f.text(), "ab\ncd");

    f.g->bearbeitbar(false);
    vorschrift(QStringLiteral("y"), 1);
    EXPECT_TRUE(f.g->vorschrift().isEmpty());
    EXPECT_EQ(f.text(), "ab\ncd");
}

// Assistive technology reads the view through Qt's text interface: the whole text, the caret and its line,
// words, the selection, the place of a character; it moves the caret and selects; while the view is open it
// edits, locked it only reads.
TEST(Grossansicht, ZugangLiestUndSetzt) {
    const std::string text = "eins zwei\n" + ae + lachen + "drei\r\nvier";
    Feld f(text);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(f.g);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::EditableText);
    QAccessibleTextInterface* t = a->textInterface();
    ASSERT_NE(t, nullptr) << "no text interface";
    const QString q = QString::fromStdString(text);
    EXPECT_EQ(t->characterCount(), q.size());
    EXPECT_EQ(t->text(0, t->characterCount()), q);
    EXPECT_EQ(t->text(5, 9), QStringLiteral("zwei"));

    f.g->cursor_setzen(text.find("drei"));
    const int c = t->cursorPosition();
    EXPECT_EQ(c, q.indexOf(QStringLiteral("drei")));
    struct Fall {
        QAccessible::TextBoundaryType art;
        int offset;
        QString vor, an, nach;
    };
    const Fall faelle[] = {
        {QAccessible::LineBoundary, c, QStringLiteral("eins zwei\n"), QString::fromStdString(ae + lachen + "drei\r\n"), QStringLiteral("vier")},
        {QAccessible::WordBoundary, 6, QStringLiteral(" "), QStringLiteral("zwei"), QStringLiteral("\n")},
        {QAccessible::CharBoundary, c - 2, QString::fromStdString(ae), QString::fromStdString(lachen), QStringLiteral("d")},
    };
    for (const auto& fall : faelle) {
        int von = -1, bis = -1;
        EXPECT_EQ(t->textAtOffset(fall.offset, fall.art, &von, &bis), fall.an) << fall.art;
        EXPECT_EQ(q.mid(von, bis - von), fall.an) << fall.art;
        EXPECT_EQ(t->textBeforeOffset(fall.offset, fall.art, &von, &bis), fall.vor) << fall.art;
        EXPECT_EQ(t->textAfterOffset(fall.offset, fall.art, &von, &bis), fall.nach) << fall.art;
    }
    int von = -1, bis = -1;
    EXPECT_EQ(t->textAtOffset(q.size(), QAccessible::LineBoundary, &von, &bis), QStringLiteral("vier"));
    EXPECT_EQ(t->textAtOffset(0, QAccessible::NoBoundary, &von, &bis), q);

    EXPECT_EQ(t->selectionCount(), 0);
    t->setSelection(0, 5, 9);
    EXPECT_EQ(f.g->auswahl_text(), "zwei");
    EXPECT_EQ(t->selectionCount(), 1);
    t->selection(0, &von, &bis);
    EXPECT_EQ(std::pair(von, bis), std::pair(5, 9));
    t->setCursorPosition(static_cast<int>(q.size()));
    EXPECT_EQ(f.g->cursor(), text.size());
    EXPECT_FALSE(f.g->hat_auswahl());

    // The place of a character on screen, and back.
    const QRect r = t->characterRect(2);
    ASSERT_FALSE(r.isEmpty());
    EXPECT_EQ(t->offsetAtPoint(r.center()), 2);

    EXPECT_TRUE(a->state().editable);
    QAccessibleEditableTextInterface* b = a->editableTextInterface();
    ASSERT_NE(b, nullptr);
    b->insertText(0, QStringLiteral("X"));
    b->replaceText(1, 5, QStringLiteral("EINS"));
    EXPECT_EQ(f.text(), "XEINS zwei\n" + ae + lachen + "drei\r\nvier");
    f.g->bearbeitbar(false);
    EXPECT_TRUE(a->state().readOnly);
    EXPECT_EQ(a->editableTextInterface(), nullptr);
}

// Dark pixels in the column of the caret at the start of the first line.
int cursor_pixel(Grossansicht& g) {
    const QImage b = g.viewport()->grab().toImage();
    const int hoehe = static_cast<int>(QFontMetricsF(Feld::art().schrift).height()) - 1;
    int n = 0;
    for (int y = 0; y < hoehe && y < b.height(); ++y)
        for (int x = 2; x <= 6; ++x) n += b.pixelColor(x, y).lightness() < 100;
    return n;
}

using lktest::warten_bis;

// Open and with the focus, the caret is drawn and blinks; after a key it shows at once; locked, none.
TEST(Grossansicht, CursorBlinkt) {
    if (QApplication::cursorFlashTime() <= 0) GTEST_SKIP() << "the platform's caret does not blink";
    Feld f("\nabc");
    QPalette pal = f.g->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    f.g->setPalette(pal);
    f.eltern.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.eltern, 60'000));
    f.g->setFocus();
    ASSERT_TRUE(f.g->hasFocus());
    f.g->cursor_setzen(0);
    EXPECT_GT(cursor_pixel(*f.g), 5);
    EXPECT_TRUE(warten_bis([&] { return cursor_pixel(*f.g) == 0; })) << "the caret does not blink";
    druecken(f.g, {Qt::Key_Home});
    EXPECT_GT(cursor_pixel(*f.g), 5);
    EXPECT_TRUE(warten_bis([&] { return cursor_pixel(*f.g) == 0; })) << "the caret does not blink";
    EXPECT_TRUE(warten_bis([&] { return cursor_pixel(*f.g) > 5; })) << "the caret does not come back";
    f.g->bearbeitbar(false);
    EXPECT_EQ(cursor_pixel(*f.g), 0);
}

// On a text of three million lines a key lays out only the lines near the caret (and what comes into view).
TEST(Grossansicht, TasteNurNahBeimCursor) {
    std::string text;
    text.reserve(3'000'000 * 15);
    for (int i = 0; i < 3'000'000; ++i) text += fmt::format("Zeile {}\n", i);
    Feld f(text);
    const auto seite = static_cast<std::uint64_t>(f.g->verticalScrollBar()->pageStep());
    const std::vector<Taste> tasten = {{Qt::Key_End, Qt::ControlModifier}, {.text = "x"}, {Qt::Key_Up}, {Qt::Key_Backspace},
                                       {Qt::Key_PageUp}, {Qt::Key_Return}, {Qt::Key_Left, Qt::ShiftModifier},
                                       {Qt::Key_Home, Qt::ControlModifier}, {Qt::Key_Down}, {Qt::Key_Delete}};
    for (const auto& t : tasten) {
        const auto vorher = f.g->gesetzt_zahl();
        druecken(f.g, t);
        f.zeichnung();
        const auto [von, bis] = f.g->gezeichnet();
        EXPECT_LE(f.g->gesetzt_zahl() - vorher, 4 * seite + 8) << t.taste;
        EXPECT_LE(bis - von, seite + 2) << t.taste;
        const std::size_t b = f.lager->block_bei(f.g->cursor());
        EXPECT_TRUE(b >= von && b < bis) << t.taste << ": caret in block " << b << ", drawn " << von << "-" << bis;
    }
    EXPECT_EQ(f.g->zeile_spalte().first, 2u);
    EXPECT_EQ(f.lager->bloecke(), 3'000'002u);
}

// A line of megabytes is laid out only in a window round what is in view: End, typing, Shift+Home, the arrows,
// Up and Down each lay out a few kilobytes; caret and column (UTF-16 units: "ä" one, "😀" two) are right, the
// view shows the part of the line with the caret, and a click there puts the caret under the mouse.
TEST(Grossansicht, LangeZeileNurImFenster) {
    std::string zeile = "[";
    for (int i = 0; zeile.size() < 4'000'000; ++i) zeile += fmt::format("{{\"n\":{},\"t\":\"{}\"}},", i, i % 100 == 0 ? lachen : ae);
    zeile += "0]";
    const std::string text = zeile + "\nzwei\n";
    Feld f(text);
    const std::size_t ende = zeile.size();
    const std::size_t spalten = static_cast<std::size_t>(QString::fromStdString(zeile).size());
    struct Schritt {
        Taste taste;
        std::size_t cursor, anker, spalte;
    };
    const Schritt schritte[] = {
        {{Qt::Key_End}, ende, ende, spalten + 1},
        {{.text = "x"}, ende + 1, ende + 1, spalten + 2},
        {{Qt::Key_Left, Qt::ShiftModifier}, ende, ende + 1, spalten + 1},
        {{Qt::Key_Right}, ende + 1, ende + 1, spalten + 2},
        {{Qt::Key_Down}, ende + 6, ende + 6, 5},
        {{Qt::Key_Up}, ende + 1, ende + 1, spalten + 2},
        {{Qt::Key_Home, Qt::ShiftModifier}, 0, ende + 1, 1},
        {{Qt::Key_End}, ende + 1, ende + 1, spalten + 2},
        {{Qt::Key_Backspace}, ende, ende, spalten + 1},
        {{Qt::Key_Home}, 0, 0, 1},
        {{Qt::Key_Right, Qt::ControlModifier}, 3, 3, 4},  // to the word "n"
    };
    for (const auto& s : schritte) {
        const auto vorher = f.g->gesetzt_bytes();
        druecken(f.g, s.taste);
        const auto z = f.zeichnung();
        EXPECT_EQ(f.g->cursor(), s.cursor) << s.taste.taste;
        EXPECT_EQ(f.g->anker(), s.anker) << s.taste.taste;
        EXPECT_LE(f.g->gesetzt_bytes() - vorher, 64u * 1024) << s.taste.taste;
        EXPECT_EQ(f.g->zeile_spalte().second, s.spalte) << s.taste.taste;
        // The caret is in view, in the text drawn round it.
        const QRect c = static_cast<QWidget*>(f.g)->inputMethodQuery(Qt::ImCursorRectangle).toRect().translated(-f.g->viewport()->pos());
        EXPECT_TRUE(f.g->viewport()->rect().contains(c.center())) << s.taste.taste;
    }
    // At the end again: the line's end is drawn; a click three columns left of the caret puts it there.
    druecken(f.g, {Qt::Key_End});
    EXPECT_TRUE(hat_text(f.zeichnung(), "},0]"));
    const QRect c = static_cast<QWidget*>(f.g)->inputMethodQuery(Qt::ImCursorRectangle).toRect().translated(-f.g->viewport()->pos());
    const qreal spalte = QFontMetricsF(Feld::art().schrift).horizontalAdvance(u'x');
    QTest::mouseClick(f.g->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(static_cast<int>(c.x() - spalte * 2.7), c.center().y()));
    EXPECT_EQ(f.g->cursor(), ende - 3);
    EXPECT_EQ(f.text(), text);
}

}  // namespace
