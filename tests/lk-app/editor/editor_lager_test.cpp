// A long file in the editor window: its text in a store of its own, edited in the light view.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QFontMetricsF>
#include <QImage>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "gemeinsam/fragen.h"
#include "gemeinsam/gezeichnet.h"
#include "gemeinsam/spitze.h"
#include "gemeinsam/testordner.h"
#include "gemeinsam/warten.h"
#include "lk-app/editor/editor.h"
#include "lk-app/editor/editorrolle.h"
#include "lk-app/editor/grossansicht.h"
#include "lk-app/editor/markdown.h"
#include "lk-app/editor/sprachen/text.h"
#include "lk-app/editor/textlager.h"
#include "lk-app/einstellungen/tasten.h"
#include "lk-app/formular/yaml_formular.h"
#include "lk-app/plattform/webseite.h"

namespace {

using editor::Editor;
using editor::Grossansicht;

// Whole texts of many megabytes are read, searched and written here: a stuck run waits longer before it fails.
template <class F>
bool laufen_bis(F&& f) {
    return lktest::warten_bis(std::forward<F>(f), std::chrono::seconds(120));
}

std::string alle_durch(std::string text, std::string_view was, std::string_view durch) {
    for (std::size_t p = 0; (p = text.find(was, p)) != std::string::npos; p += durch.size()) text.replace(p, was.size(), durch);
    return text;
}

// Where line `nr` (from 0) of a text starts.
std::size_t zeilenanfang(const std::string& s, std::size_t nr) {
    std::size_t a = 0;
    for (std::size_t i = 0; i < nr; ++i) a = s.find('\n', a) + 1;
    return a;
}

// A preview page that keeps the scripts it gets.
struct MerkSeite : webseite::Seite {
    QWidget* w;
    std::vector<std::string> skripte;
    explicit MerkSeite(QWidget* eltern) : w(new QWidget(eltern)) {}
    QWidget* widget() override { return w; }
    void laden(const std::string&, const std::string&, std::vector<std::string>) override { skripte.clear(); }
    void ausfuehren(const std::string& s, std::function<void(std::optional<std::string>)> fertig) override {
        skripte.push_back(s);
        if (fertig) fertig("ok");
    }
};

// Opens a text the way the editor process opens a long file, and waits for the end of opening. A
// Markdown preview is a page that keeps its scripts.
struct Lang {
    lktest::TestOrdner o;
    lktest::Fragen fragen;
    std::filesystem::path pfad;
    Editor e;
    MerkSeite* seite = nullptr;

    Lang() {
        webseite::fabrik_setzen([this](QWidget* eltern) {
            auto s = std::make_unique<MerkSeite>(eltern);
            seite = s.get();
            return s;
        });
    }
    ~Lang() { webseite::fabrik_setzen({}); }

    Grossansicht* oeffnen(const std::string& name, const std::string& inhalt, bool nur_lesen = false) {
        pfad = o.datei(name, inhalt);
        const auto zeit = editor::datei_zeit(pfad.string());
        EXPECT_TRUE(zeit);
        e.resize(900, 700);
        e.show();
        bool fertig = false;
        e.oeffnen_lang(pfad.string(), nur_lesen, std::make_shared<const std::string>(inhalt), zeit, [&] { fertig = true; },
                       editor::zeilen_index(inhalt));
        EXPECT_TRUE(laufen_bis([&] { return fertig; }));
        return e.lagerfeld();
    }
};

// The file's text is in the window at once, to the byte (a BOM, CR LF, CR inside quotes, U+2029, a character the
// text view uses as a stand-in), with no undo step and unchanged; a key typed far down is one step of the history,
// shown in the position display, and saving writes the file back with that key.
TEST(EditorLager, OeffnenTippenSichern) {
    Lang l;
    std::string inhalt = "\xEF\xBB\xBF" "nr,name,ort\r\n";
    for (int i = 0; i < 200'000; ++i)
        inhalt += i % 1000 == 7 ? fmt::format("{:06},\"zwei\r\nZeilen\",ä😀\xE2\x80\xA9\xEF\xB7\xA0\r\n", i)
                                : fmt::format("{:06},Name {},\tOrt {}\n", i, i % 97, i % 13);
    Grossansicht* g = l.oeffnen("gross.csv", inhalt);
    Editor& e = l.e;
    ASSERT_TRUE(e.im_lager());
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->isVisible());
    EXPECT_EQ(g->geometry(), e.textfeld()->geometry());
    EXPECT_EQ(QApplication::focusWidget(), g) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none") << " " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "");
    EXPECT_EQ(e.text_jetzt(), inhalt);
    EXPECT_EQ(e.textfeld()->document()->characterCount(), 1);  // the text view holds nothing
    EXPECT_FALSE(e.geaendert());
    EXPECT_FALSE(e.nur_lesen());
    EXPECT_TRUE(g->bearbeitbar());
    EXPECT_FALSE(g->lager().kann_rueckgaengig());
    EXPECT_TRUE(e.gross());
    const std::size_t zeilen = static_cast<std::size_t>(std::count(inhalt.begin(), inhalt.end(), '\n')) + 1;
    EXPECT_EQ(e.stelle(), editor::stelle_text(1, zeilen, 1, 0));

    // Line 150,001, after its first two characters.
    e.zur_zeile(150'000);
    EXPECT_EQ(e.caret_zeile(), 150'000u);
    QTest::keyClick(g, Qt::Key_Right);
    QTest::keyClick(g, Qt::Key_Right);
    QTest::keyClicks(g, "YZ");
    const std::size_t ort = zeilenanfang(inhalt, 150'000) + 2;
    std::string erwartet = inhalt;
    erwartet.insert(ort, "YZ");
    EXPECT_EQ(e.text_jetzt(), erwartet);
    EXPECT_TRUE(e.geaendert());
    EXPECT_EQ(e.stelle(), editor::stelle_text(150'001, zeilen, 5, 0));
    // The typed word is one step.
    g->rueckgaengig();
    EXPECT_EQ(e.text_jetzt(), inhalt);
    EXPECT_EQ(g->cursor(), ort);
    g->wiederholen();
    EXPECT_EQ(e.text_jetzt(), erwartet);
    ASSERT_TRUE(e.sichern()) << (l.fragen.gestellt.empty() ? "" : l.fragen.gestellt.back().nachricht);
    EXPECT_EQ(lktest::lesen(l.pfad), erwartet);
    EXPECT_FALSE(e.geaendert());
    EXPECT_TRUE(l.fragen.gestellt.empty());
}

// Replace all in a long text is worked out on a thread and swaps the whole text at once: the window is editable
// again as soon as the search is through, the caret stays with its text and the view at its line; one undo
// brings every byte back, the caret where it was, and a redo the replaced text again.
TEST(EditorLager, AlleErsetzenTauschtDenGanzenText) {
    Lang l;
    std::string text;
    for (int i = 0; i < 300'000; ++i) text += fmt::format("Zeile {} mit etwas Text ä\n", i);
    Grossansicht* g = l.oeffnen("lang.txt", text);
    ASSERT_NE(g, nullptr);
    Editor& e = l.e;
    const std::string nachher = alle_durch(text, "etwas", "X😀");
    // The caret in line 1001 in front of "Text", the view from line 991 on.
    const std::size_t vorher_ort = zeilenanfang(text, 1000) + text.substr(zeilenanfang(text, 1000)).find("Text");
    const std::size_t nachher_ort = zeilenanfang(nachher, 1000) + nachher.substr(zeilenanfang(nachher, 1000)).find("Text");
    g->cursor_setzen(vorher_ort);
    g->zeigen_ab(990);
    ASSERT_EQ(g->erste(), 990u);

    e.suche_setzen("etwas");
    e.ersatz_setzen("X😀");
    EXPECT_EQ(e.alle_ersetzen(), 0u);
    EXPECT_TRUE(e.ersetzt_gerade());
    EXPECT_FALSE(g->bearbeitbar());  // locked while the thread searches
    ASSERT_TRUE(laufen_bis([&] { return !e.ersetzt_gerade(); }));
    EXPECT_FALSE(e.ersetzung_stand());  // no run of edits: the text was swapped
    ASSERT_EQ(e.text_jetzt(), nachher);
    EXPECT_EQ(e.treffer_text(), "300000 ersetzt");
    EXPECT_TRUE(e.geaendert());
    EXPECT_TRUE(g->bearbeitbar());
    EXPECT_EQ(g->cursor(), nachher_ort);
    EXPECT_EQ(g->erste(), 990u);
    // The column counts UTF-16 units: the emoji before the caret is four bytes and two units.
    EXPECT_EQ(e.stelle(), editor::stelle_text(1001, 300'001, nachher_ort - zeilenanfang(nachher, 1000) - 2 + 1, 0));

    // One step back and forth.
    g->rueckgaengig();
    EXPECT_EQ(e.text_jetzt(), text);
    EXPECT_EQ(g->cursor(), vorher_ort);
    EXPECT_EQ(e.treffer_text(), "");  // "n ersetzt" says nothing of this text
    g->wiederholen();
    EXPECT_EQ(e.text_jetzt(), nachher);
    EXPECT_EQ(g->cursor(), nachher_ort);  // as after the replace all, not at the text's end
    EXPECT_EQ(g->erste(), 990u);
    g->rueckgaengig();
    EXPECT_FALSE(g->lager().kann_rueckgaengig());

    // Cancelled while the thread searches: nothing changes, and the window is open again.
    ASSERT_EQ(e.alle_ersetzen(), 0u);
    ASSERT_TRUE(e.ersetzt_gerade());
    e.ersetzen_abbrechen();
    EXPECT_FALSE(e.ersetzt_gerade());
    EXPECT_EQ(e.status(), "Ersetzen abgebrochen");
    EXPECT_EQ(e.text_jetzt(), text);
    EXPECT_TRUE(g->bearbeitbar());
}

// The search in a long text: the marks are asked for the lines in view, the current match is the selection,
// Return goes on to the next; "Ersetzen" replaces the selected match only, as one undo step.
TEST(EditorLager, SuchenUndEinenErsetzen) {
    Lang l;
    std::string text;
    for (int i = 0; i < 100'000; ++i) text += fmt::format("Zeile {} mit etwas und etwas\n", i);
    Grossansicht* g = l.oeffnen("lang.txt", text);
    ASSERT_NE(g, nullptr);
    Editor& e = l.e;
    e.zur_zeile(500);
    e.suche_setzen("etwas");
    e.suchen(0);
    EXPECT_EQ(e.treffer_text(), "1001 von 200000");
    const std::size_t erster = text.find("etwas", zeilenanfang(text, 500));
    EXPECT_EQ(g->auswahl(), std::pair(erster, erster + 5));
    // The position display names where the match begins, as the text view's does.
    EXPECT_EQ(e.stelle(), editor::stelle_text(501, 100'001, erster - zeilenanfang(text, 500) + 1, 5));
    ASSERT_TRUE(g->marken);
    const auto marken = g->marken(zeilenanfang(text, 500), zeilenanfang(text, 502));
    ASSERT_EQ(marken.size(), 4u);
    EXPECT_EQ(marken[0], std::pair(erster, erster + 5));
    EXPECT_EQ(marken[3].first, text.rfind("etwas", zeilenanfang(text, 502)));
    e.suchen(1);
    EXPECT_EQ(e.treffer_text(), "1002 von 200000");
    const std::size_t zweiter = text.find("etwas", erster + 1);
    EXPECT_EQ(g->auswahl(), std::pair(zweiter, zweiter + 5));

    e.ersatz_setzen("nichts");
    ASSERT_TRUE(e.ersetzen_einen());
    std::string erwartet = text;
    erwartet.replace(zweiter, 5, "nichts");
    EXPECT_EQ(e.text_jetzt(), erwartet);
    g->rueckgaengig();
    EXPECT_EQ(e.text_jetzt(), text);
}

// Opened locked, the light view edits nothing until F4 unlocks it; Escape closes the unchanged window without a
// question; the editing items of the menu act on the long text (undo, redo, copy).
TEST(EditorLager, SperreMenueUndEsc) {
    Lang l;
    std::string text;
    for (int i = 0; i < 50'000; ++i) text += fmt::format("Zeile {}\n", i);
    Grossansicht* g = l.oeffnen("zeilen.txt", text, true);
    ASSERT_NE(g, nullptr);
    Editor& e = l.e;
    editorrolle::menue_bauen(e, tasten::Belegung{});
    EXPECT_TRUE(e.nur_lesen());
    EXPECT_FALSE(g->bearbeitbar());
    QTest::keyClicks(g, "xy");
    QTest::keyClick(g, Qt::Key_Backspace);
    QTest::keyClick(g, Qt::Key_Return);
    EXPECT_EQ(e.text_jetzt(), text);
    EXPECT_FALSE(e.geaendert());

    e.bearbeiten_an();
    EXPECT_TRUE(g->bearbeitbar());
    QTest::keyClicks(g, "ab");
    EXPECT_EQ(e.text_jetzt(), "ab" + text);
    QAction *widerrufen = nullptr, *wiederholen = nullptr, *alles = nullptr, *kopieren = nullptr;
    for (QAction* m : e.menuBar()->actions())
        if (m->menu())
            for (QAction* a : m->menu()->actions()) {
                if (a->text() == "Widerrufen") widerrufen = a;
                if (a->text() == "Wiederholen") wiederholen = a;
                if (a->text() == "Alles auswählen") alles = a;
                if (a->text() == "Kopieren") kopieren = a;
            }
    ASSERT_TRUE(widerrufen && wiederholen && alles && kopieren);
    widerrufen->trigger();
    EXPECT_EQ(e.text_jetzt(), text);
    wiederholen->trigger();
    EXPECT_EQ(e.text_jetzt(), "ab" + text);
    g->cursor_setzen(2 + 7, 2);  // "Zeile 0"
    kopieren->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Zeile 0");
    alles->trigger();
    EXPECT_EQ(g->auswahl(), std::pair(std::size_t{0}, text.size() + 2));
    widerrufen->trigger();
    EXPECT_EQ(e.text_jetzt(), text);

    // Unchanged again by the undo, yet changed as far as the window goes: it asks, as the text view's does.
    // Saved first, so that Escape closes without a question.
    ASSERT_TRUE(e.sichern());
    bool zu = false;
    e.bei_ende = [&] { zu = true; };
    QTest::keyClick(g, Qt::Key_Escape);
    EXPECT_TRUE(zu);
    EXPECT_TRUE(l.fragen.gestellt.empty());
}

// The line numbers, the place and the visibility of the light view follow the text view it stands in for; a
// rescued text restored into a long file's window is one step that the undo takes back.
TEST(EditorLager, NummernPlatzUndWiederherstellen) {
    Lang l;
    std::string text;
    for (int i = 0; i < 50'000; ++i) text += fmt::format("Zeile {}\n", i);
    Grossansicht* g = l.oeffnen("zeilen.txt", text);
    ASSERT_NE(g, nullptr);
    Editor& e = l.e;
    const int mit = g->viewport()->x();
    EXPECT_EQ(mit - g->contentsRect().left(), editor::lineal_breite(50'001));
    e.nummern_setzen(false);
    EXPECT_EQ(g->viewport()->x(), g->contentsRect().left());
    e.nummern_setzen(true);
    const QSize vorher = g->size();
    e.resize(e.width() + 100, e.height() + 60);
    ASSERT_TRUE(laufen_bis([&] { return g->size() == vorher + QSize(100, 60); })) << g->width() << "×" << g->height();
    EXPECT_EQ(g->geometry(), e.textfeld()->geometry());
    e.textfeld()->hide();
    EXPECT_FALSE(g->isVisible());
    e.textfeld()->show();
    EXPECT_TRUE(g->isVisible());

    e.wiederherstellen("gerettet\n");
    EXPECT_EQ(e.text_jetzt(), "gerettet\n");
    EXPECT_TRUE(e.geaendert());
    g->rueckgaengig();
    EXPECT_EQ(e.text_jetzt(), text);
}

// A long JSON text is checked on the thread from the store's text; the error's line is shown red in the ruler.
TEST(EditorLager, PruefungDesLangenTexts) {
    Lang l;
    std::string text = "[\n";
    for (int i = 0; i < 400'000; ++i) text += fmt::format("  {},\n", i);
    text += "  x\n]\n";
    Grossansicht* g = l.oeffnen("zahlen.json", text);
    ASSERT_NE(g, nullptr);
    Editor& e = l.e;
    e.pruefung_abwarten();
    ASSERT_TRUE(e.fehlerzeile().has_value()) << e.status();
    EXPECT_EQ(*e.fehlerzeile(), 400'002u);
    EXPECT_NE(e.status().find("400002"), std::string::npos) << e.status();
    // Mended, the check follows.
    g->cursor_setzen(text.rfind('x'), text.rfind('x') + 1);
    QTest::keyClicks(g, "1");
    ASSERT_TRUE(laufen_bis([&] {
        e.pruefung_abwarten();
        return !e.fehlerzeile().has_value();
    })) << e.status();
    EXPECT_NE(e.status().find("groß: ohne Färbung"), std::string::npos) << e.status();
}

// Pixels of a clear colour (the language's colours; text, ruler and background are grey or white).
int farbige_pixel(const QImage& b) {
    int n = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const QColor p = b.pixelColor(x, y);
            n += p.hsvSaturation() > 100 && p.value() > 60;
        }
    return n;
}

QImage bild(Grossansicht* g) { return g->viewport()->grab().toImage(); }

// A long text whose edits bring it below the colouring limit is coloured as the text view colours, and offers
// the CSV table or the Markdown preview again (the form is offered at any length); an undo that brings it beyond
// the limit takes them away, a redo gives them back. The text stays in its store throughout: history, caret and unsaved state go on.
TEST(EditorLager, UeberDieFaerbegrenzeInBeideRichtungen) {
    yaml_formular::zustand_setzen("markdown", "text");  // the preview is offered, not opened
    struct Fall {
        const char* name;
        std::string (*zeile)(int);
        const char* kurz;
    };
    const Fall faelle[] = {
        {"gross.json", [](int i) { return fmt::format("  {{\"name\": \"n{}\", \"wert\": {}}},\n", i, i); }, "{\"a\": 1}"},
        {"gross.csv", [](int i) { return fmt::format("n{},{},\"text\"\n", i, i); }, "a,1,2"},
        {"gross.md", [](int i) { return fmt::format("## Abschnitt {}\n\nText mit *Betonung* {}\n\n", i, i); }, "# Titel *kursiv*"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        std::string text = std::string_view(f.name).ends_with(".json") ? "[\n" : "";
        for (int i = 0; text.size() < 4'400'000; ++i) text += f.zeile(i);
        if (std::string_view(f.name).ends_with(".json")) text += "  {}\n]\n";
        Lang l;
        Grossansicht* g = l.oeffnen(f.name, text);
        ASSERT_NE(g, nullptr);
        Editor& e = l.e;
        QPalette pal = g->palette();
        pal.setColor(QPalette::Base, Qt::white);
        pal.setColor(QPalette::Text, Qt::black);
        g->setPalette(pal);
        auto* formular = e.findChild<QWidget*>("umschalter")->findChildren<QToolButton*>().value(0);
        QToolButton *beides = nullptr, *vorschau = nullptr;
        for (auto* k : e.md().umschalter()->findChildren<QToolButton*>()) {
            if (k->text() == "Beides") beides = k;
            if (k->text() == "Vorschau") vorschau = k;
        }
        ASSERT_TRUE(formular && beides && vorschau);
        const bool md = std::string_view(f.name).ends_with(".md");
        const auto angeboten = [&] { return md ? beides->isEnabled() && vorschau->isEnabled() : formular->isEnabled(); };
        // The form is offered at any length, the table and the preview below the limit only.
        const bool immer = std::string_view(f.name).ends_with(".json");
        ASSERT_TRUE(e.gross());
        EXPECT_EQ(angeboten(), immer);
        EXPECT_EQ(farbige_pixel(bild(g)), 0);

        // All selected and typed over: short.
        g->setFocus();
        QTest::keyClick(g, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(g, QString::fromUtf8(f.kurz));
        ASSERT_EQ(e.text_jetzt(), f.kurz);
        EXPECT_TRUE(e.im_lager());
        EXPECT_FALSE(e.gross());
        EXPECT_TRUE(e.geaendert());
        e.pruefung_abwarten();
        EXPECT_EQ(e.status().find("groß"), std::string::npos) << e.status();
        EXPECT_GT(farbige_pixel(bild(g)), 10) << "the short text is not coloured";
        EXPECT_TRUE(laufen_bis([&] { return angeboten(); }));

        // Undone: the long text again, as it was selected, without colours and offers.
        QTest::keyClick(g, Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(e.text_jetzt(), text);
        EXPECT_EQ(g->auswahl(), std::pair(std::size_t{0}, text.size()));
        EXPECT_TRUE(e.gross());
        EXPECT_TRUE(e.geaendert());
        EXPECT_EQ(angeboten(), immer);
        QTest::keyClick(g, Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(farbige_pixel(bild(g)), 0);
        EXPECT_TRUE(laufen_bis([&] { return e.status().find("groß: ohne Färbung") != std::string::npos; })) << e.status();

        // Redone: short and coloured once more; the caret behind the typed text.
        QTest::keyClick(g, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_EQ(e.text_jetzt(), f.kurz);
        EXPECT_EQ(g->cursor(), std::string_view(f.kurz).size());
        EXPECT_FALSE(e.gross());
        EXPECT_TRUE(angeboten());
        EXPECT_GT(farbige_pixel(bild(g)), 10);
    }
    yaml_formular::zustand_setzen("markdown", "beides");
}

// In a long text the light view marks the check's error line with the text view's red background, and the
// current match in orange apart from the other matches' yellow.
TEST(EditorLager, FehlerzeileUndAktuellerTreffer) {
    Lang l;
    std::string text = "[\n";
    for (int i = 0; i < 500'000; ++i) text += fmt::format("  {},\n", i % 100);
    text += "  x\n]\n";
    Grossansicht* g = l.oeffnen("zahlen.json", text);
    ASSERT_NE(g, nullptr);
    Editor& e = l.e;
    QPalette pal = g->palette();
    pal.setColor(QPalette::Base, Qt::white);
    g->setPalette(pal);
    e.pruefung_abwarten();
    ASSERT_EQ(e.fehlerzeile(), std::optional<std::size_t>(500'002));
    const auto ueber_weiss = [](QColor c) {
        const double a = c.alphaF();
        return QColor(static_cast<int>(std::lround(c.red() * a + 255 * (1 - a))), static_cast<int>(std::lround(c.green() * a + 255 * (1 - a))),
                      static_cast<int>(std::lround(c.blue() * a + 255 * (1 - a))));
    };
    // Rows of the light view that are mostly of a colour.
    const auto reihen = [](const QImage& b, QColor c, int mindestens) {
        int n = 0;
        for (int y = 0; y < b.height(); ++y) {
            int k = 0;
            for (int x = 0; x < b.width(); ++x) {
                const QColor p = b.pixelColor(x, y);
                k += std::abs(p.red() - c.red()) <= 6 && std::abs(p.green() - c.green()) <= 6 && std::abs(p.blue() - c.blue()) <= 6;
            }
            n += k >= mindestens;
        }
        return n;
    };
    const QColor rot = ueber_weiss(QColor(255, 59, 48, 56));
    EXPECT_EQ(reihen(bild(g), rot, g->viewport()->width() / 2), 0);
    e.zur_zeile(500'000);
    EXPECT_GT(reihen(bild(g), rot, g->viewport()->width() - 10), 5) << "no red line";

    // Matches in view: the current one orange, the others yellow, also once the caret has moved on. Every tenth
    // line from line 1,006 (counted from 0) has a match; the view shows the lines from 1,000 on, as many as its
    // height holds in its font's line spacing.
    e.zur_zeile(1'000);
    e.suche_setzen("5,");
    e.suchen(0);
    e.suchen(1);  // the match in line 1,016
    g->cursor_setzen(zeilenanfang(text, 1'000));
    ASSERT_EQ(g->verticalScrollBar()->value(), 1'000);
    const qreal zeile = QFontMetricsF(g->font()).lineSpacing();
    const qreal hoch = g->viewport()->height();
    ASSERT_LE(17 * zeile, hoch) << "the view does not hold the current match below line 1,000";
    // The matches of lines the view shows whole, and of those it shows at all.
    int ganz = 0, teils = 0;
    for (int z = 6; z * zeile < hoch; z += 10) {
        ++teils;
        ganz += (z + 1) * zeile <= hoch;
    }
    const QColor gelb = ueber_weiss(QColor(255, 204, 0, 115)), orange = ueber_weiss(QColor(255, 149, 0, 200));
    const QImage b = bild(g);
    const int einer = reihen(b, orange, 3);  // the rows of one match
    EXPECT_GT(einer, 3) << "no current match";
    const int andere = reihen(b, gelb, 3);
    EXPECT_GE(andere, (ganz - 1) * (einer - 1)) << "the other matches yellow: " << ganz - 1 << " lines of them in view";
    EXPECT_LE(andere, (teils - 1) * (einer + 1)) << teils - 1 << " lines of other matches in view at most";
    e.suchen(1);  // line 1,026, brought into view
    g->cursor_setzen(zeilenanfang(text, 1'025));
    EXPECT_GT(reihen(bild(g), orange, 3), 3);
}

// Assistive technology reads a long text through Qt's text interface: all of it when asked for, the caret's
// offset and its line, the selection; it moves the caret, which the position display follows.
TEST(EditorLager, ZugangLiestDenLangenText) {
    Lang l;
    std::string text;
    for (int i = 0; text.size() < 4'600'000; ++i) text += fmt::format("Zeile {} mit ä, 😀 und etwas Text\n", i);
    Grossansicht* g = l.oeffnen("lang.txt", text);
    ASSERT_NE(g, nullptr);
    Editor& e = l.e;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(g);
    ASSERT_NE(a, nullptr);
    QAccessibleTextInterface* t = a->textInterface();
    ASSERT_NE(t, nullptr) << "the light view has no text for assistive technology";
    const QString q = QString::fromStdString(text);
    ASSERT_EQ(t->characterCount(), q.size());
    EXPECT_TRUE(t->text(0, t->characterCount()) == q) << "the text does not read whole";

    // The caret in line 100,001 after three characters.
    e.zur_zeile(100'000);
    for (int i = 0; i < 3; ++i) QTest::keyClick(g, Qt::Key_Right);
    const auto zeile = static_cast<int>(QString::fromStdString(text.substr(0, zeilenanfang(text, 100'000))).size());
    EXPECT_EQ(t->cursorPosition(), zeile + 3);
    int von = -1, bis = -1;
    const QString z = t->textAtOffset(t->cursorPosition(), QAccessible::LineBoundary, &von, &bis);
    EXPECT_EQ(z, QStringLiteral("Zeile 100000 mit ä, 😀 und etwas Text\n"));
    EXPECT_EQ(von, zeile);
    EXPECT_EQ(bis, zeile + z.size());
    QTest::keyClick(g, Qt::Key_End, Qt::ShiftModifier);
    ASSERT_EQ(t->selectionCount(), 1);
    t->selection(0, &von, &bis);
    EXPECT_EQ(std::pair(von, bis), std::pair(zeile + 3, zeile + static_cast<int>(z.size()) - 1));
    t->setCursorPosition(static_cast<int>(q.indexOf(QStringLiteral("Zeile 7 "))));
    const auto zeilen = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    EXPECT_EQ(e.stelle(), editor::stelle_text(8, zeilen, 1, 0));
    EXPECT_EQ(e.stelle_symbol(), "character.cursor.ibeam");
}

// The window's texts as a screen reader finds them, walking the accessibility tree from the window down:
// editable or not, multi-line (the one-line fields of search and replace aside).
std::vector<QAccessibleInterface*> texte_im_baum(QWidget* fenster) {
    std::vector<QAccessibleInterface*> v;
    const std::function<void(QAccessibleInterface*)> gehen = [&](QAccessibleInterface* a) {
        if (a->textInterface() && a->state().multiLine) v.push_back(a);
        for (int i = 0; i < a->childCount(); ++i)
            if (QAccessibleInterface* k = a->child(i)) gehen(k);
    };
    gehen(QAccessible::queryAccessibleInterface(fenster));
    return v;
}

// To assistive technology the window of a long text has one text: the light view's, found from the window
// down and back up to it; the empty text view it lies over is not in the tree. Tab through the window reaches
// the light view and never the text view. A short file opened in the window after it brings the text view back.
TEST(EditorLager, ZugangSiehtNurDieLichtansicht) {
    Lang l;
    std::string text;
    for (int i = 0; text.size() < 4'400'000; ++i) text += fmt::format("Zeile {} mit etwas Text\n", i);
    Grossansicht* g = l.oeffnen("lang.txt", text, true);
    ASSERT_NE(g, nullptr);
    Editor& e = l.e;
    QApplication::setActiveWindow(&e);
    auto texte = texte_im_baum(&e);
    ASSERT_EQ(texte.size(), 1u) << "the text view is still in the tree beside the light view";
    QAccessibleInterface* t = texte.front();
    EXPECT_EQ(t->object(), g);
    EXPECT_EQ(t->textInterface()->text(0, 21), QStringLiteral("Zeile 0 mit etwas Tex"));
    EXPECT_EQ(t->textInterface()->characterCount(), static_cast<int>(text.size()));
    ASSERT_NE(t->parent(), nullptr);
    EXPECT_EQ(t->parent()->child(t->parent()->indexOfChild(t)), t);
    EXPECT_EQ(t->parent()->indexOfChild(QAccessible::queryAccessibleInterface(e.textfeld())), -1);

    // Tab from the search field round the window.
    QWidget* suchfeld = e.findChild<QLineEdit*>();
    ASSERT_NE(suchfeld, nullptr);
    suchfeld->setFocus();
    bool erreicht = false;
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), e.textfeld());
        erreicht = erreicht || QApplication::focusWidget() == g;
    }
    EXPECT_TRUE(erreicht) << "Tab never reaches the light view";

    ASSERT_TRUE(e.oeffnen(l.o.datei("kurz.txt", "kurz\n").string(), false));
    ASSERT_FALSE(e.im_lager());
    texte = texte_im_baum(&e);
    ASSERT_EQ(texte.size(), 1u);
    EXPECT_EQ(texte.front()->object(), e.textfeld());
    EXPECT_EQ(texte.front()->textInterface()->text(0, 4), QStringLiteral("kurz"));
}

// A long Markdown text with CR LF lines. Its outline is read on a thread from the store's pieces: not there yet
// when the window has opened, which answers meanwhile; a move asked for by Alt+Strg+↑ before it came is made
// when it comes. The move swaps the two sections' ranges in the store as they lie (no byte of them copied, CR
// LF kept), the outline follows, and one undo takes it back.
TEST(EditorLager, MarkdownGliederungVomFadenUndVerschiebenOhneKopie) {
    lktest::TestOrdner o;
    lktest::Fragen fragen;
    std::string text = "Vorwort\r\n\r\n";
    std::vector<std::size_t> orte;  // where each heading starts
    for (int i = 0; i < 20'000; ++i) {
        orte.push_back(text.size());
        text += fmt::format("# Kapitel {}\r\n\r\nText {} mit `Code`\r\n```\r\n# kein Titel {}\r\n```\r\n\r\n", i, i, i);
    }
    const auto pfad = o.datei("lang.md", text);
    const auto quelle = std::make_shared<const std::string>(text);
    Editor e;
    e.resize(900, 700);
    e.show();
    QApplication::setActiveWindow(&e);
    e.oeffnen_lang(pfad.string(), false, quelle, std::nullopt, {}, editor::zeilen_index(text));
    editor::markdown::Modus& m = e.md();
    ASSERT_TRUE(m.ist_markdown());
    EXPECT_TRUE(m.liste().empty());
    EXPECT_FALSE(m.aktuell());
    Grossansicht* g = e.lagerfeld();
    ASSERT_NE(g, nullptr);
    g->cursor_setzen(orte[5] + 3);  // in "# Kapitel 5"
    g->setFocus();
    QTest::keyClick(g, Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
    const std::string a = text.substr(orte[4], orte[5] - orte[4] - 2), b = text.substr(orte[5], orte[6] - orte[5] - 2);
    const std::string soll = text.substr(0, orte[4]) + b + "\r\n" + a + "\r\n" + text.substr(orte[6]);
    const std::uint64_t stand = g->lager().stand();
    ASSERT_TRUE(laufen_bis([&] { return m.aktuell() && g->lager().stand() != stand; })) << e.status();
    ASSERT_EQ(m.liste().size(), 20'000u);
    EXPECT_EQ(m.liste().titel(4), "Kapitel 5");
    EXPECT_EQ(m.liste().titel(5), "Kapitel 4");
    EXPECT_EQ(m.liste().zeile(5), m.liste().zeile(4) + 7);
    EXPECT_EQ(e.caret_zeile(), 2 + 4 * 7u);
    EXPECT_TRUE(e.stelle().starts_with("Kapitel 5 · Zeile 31 von")) << e.stelle();
    // The sections' bytes are those of the file as read.
    const auto ab = g->lager().abzug();
    ASSERT_FALSE(ab.ganz);
    for (const auto& [halter, v] : ab.teile)
        EXPECT_TRUE(v.data() >= quelle->data() && v.data() + v.size() <= quelle->data() + quelle->size());
    EXPECT_EQ(e.text_jetzt(), soll);
    // One undo step; the outline follows the text again.
    QTest::keyClick(g, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e.text_jetzt(), text);
    ASSERT_TRUE(laufen_bis([&] { return m.aktuell(); }));
    EXPECT_EQ(m.liste().titel(4), "Kapitel 4");
    EXPECT_EQ(m.liste().titel(5), "Kapitel 5");
}

// The first key in a long Markdown text and its undo, as the window follows them: the outline is read again and
// the text checked again (the status line counts its lines), each from the store's pieces as they lie. The text
// is never put together for them: that copy alone would raise the window's memory by the text's size. Nor are
// the UTF-16 units of all the text before the caret counted on the window's thread for the position display
// (opening counted the whole text so, tens of milliseconds for hundreds of megabytes): the caret's line is.
TEST(EditorLager, MarkdownErsteAenderungOhneKopie) {
    std::string text;
    std::size_t kapitel = 0;
    for (; text.size() < 40'000'000; ++kapitel) {
        text += fmt::format("# Kapitel {}\n\n", kapitel);
        for (int j = 0; j < 40; ++j) text += fmt::format("Absatz {} in Kapitel {}, mit so viel Text daneben, wie eine Zeile trägt.\n", j, kapitel);
        text += '\n';
    }
    const std::size_t zeilen = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    Lang l;
    Grossansicht* g = l.oeffnen("lang.md", text);
    ASSERT_NE(g, nullptr);
    Editor& e = l.e;
    editor::markdown::Modus& m = e.md();
    const auto gefolgt = [&](std::size_t n) {
        return m.aktuell() && e.status().find(fmt::format("· {} Zeilen", editor::sprachen::text::tausender(n))) != std::string::npos;
    };
    ASSERT_TRUE(laufen_bis([&] { return gefolgt(zeilen); })) << e.status();
    ASSERT_EQ(m.liste().size(), kapitel);
    constexpr std::size_t WENIG = 1 << 20;
    EXPECT_LT(g->lager().gezaehlt(), WENIG) << "bytes counted for the position display";

    lktest::Spitze spitze;
    ASSERT_TRUE(spitze.da());
    g->setFocus();
    g->cursor_setzen(zeilenanfang(text, zeilen / 2));
    QTest::keyClick(g, Qt::Key_Return);
    ASSERT_TRUE(laufen_bis([&] { return gefolgt(zeilen + 1); })) << e.status();
    EXPECT_EQ(m.liste().size(), kapitel);
    EXPECT_NE(e.stelle().find(fmt::format("Zeile {} von ", editor::sprachen::text::tausender(zeilen / 2 + 2))), std::string::npos)
        << e.stelle();
    EXPECT_TRUE(e.stelle().ends_with(", Spalte 1")) << e.stelle();
    EXPECT_LT(g->lager().gezaehlt(), WENIG) << "bytes counted for the position display";
    QTest::keyClick(g, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(laufen_bis([&] { return gefolgt(zeilen); })) << e.status();
    const double mb = static_cast<double>(text.size()) / (1024 * 1024);
    EXPECT_LT(*spitze.mehr_mb(), mb / 2) << "the peak rose by " << *spitze.mehr_mb() << " MB for a text of " << mb << " MB";
    EXPECT_EQ(e.text_jetzt(), text);
}

// An outline of more headings than the table takes in one turn of the event loop (its header makes a section for
// every row it gets: a million at once held the window): the rows come in steps, none larger than that, until all
// are there; the caret's section is selected once its row has come.
TEST(EditorLager, LangeGliederungKommtSchrittweise) {
    constexpr std::size_t KAPITEL = 130'000;
    std::string text;
    for (std::size_t k = 0; k < KAPITEL; ++k) text += fmt::format("# Kapitel {}\n\nText\n", k);
    Lang l;
    editor::markdown::Modus& m = l.e.md();
    QTableView* tabelle = m.teile().gliederungstabelle;
    QAbstractItemModel* modell = tabelle->model();
    std::size_t groesster = 0;
    QObject::connect(modell, &QAbstractItemModel::modelReset, [&] { groesster = std::max<std::size_t>(groesster, modell->rowCount()); });
    QObject::connect(modell, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int von, int bis) {
        groesster = std::max<std::size_t>(groesster, static_cast<std::size_t>(bis - von + 1));
    });
    Grossansicht* g = l.oeffnen("lang.md", text);
    ASSERT_NE(g, nullptr);
    g->cursor_setzen(zeilenanfang(text, 3 * 120'000 + 2));  // in the section of heading 120,000
    ASSERT_TRUE(laufen_bis([&] { return m.aktuell() && static_cast<std::size_t>(modell->rowCount()) == KAPITEL; }));
    ASSERT_EQ(m.liste().size(), KAPITEL);
    EXPECT_LE(groesster, 50'000u) << "rows that came at once";
    ASSERT_TRUE(laufen_bis([&] { return tabelle->selectionModel()->selectedRows().size() == 1; }));
    EXPECT_EQ(tabelle->selectionModel()->selectedRows().front().row(), 120'000);
    EXPECT_EQ(modell->index(120'000, 0).data().toString(), "Kapitel 120000");
}

// A long Markdown text cut below the colouring limit gets its preview back; in "Beides" the preview follows the
// light view's first line in view, section by section, as Bild ab and Strg+Ende scroll it, and it follows the
// text: a heading typed at the top, after the pause, and a section moved.
TEST(EditorLager, MarkdownVorschauFolgtDerLichtansicht) {
    yaml_formular::zustand_setzen("markdown", "text");
    struct Zurueck {
        ~Zurueck() { yaml_formular::zustand_setzen("markdown", "beides"); }
    } zurueck;
    // Chapters of 100 lines.
    std::string text;
    for (int k = 0; text.size() < 4'400'000; ++k) {
        text += fmt::format("# Kapitel {}\n", k);
        for (int j = 1; j < 100; ++j) text += fmt::format("Zeile {} in Kapitel {}, mit etwas Text daneben\n", j, k);
    }
    Lang l;
    Grossansicht* g = l.oeffnen("lang.md", text);
    ASSERT_NE(g, nullptr);
    Editor& e = l.e;
    editor::markdown::Modus& m = e.md();
    MerkSeite*& seite = l.seite;
    ASSERT_TRUE(e.gross());
    QToolButton* beides = nullptr;
    for (auto* k : m.umschalter()->findChildren<QToolButton*>())
        if (k->text() == "Beides") beides = k;
    ASSERT_NE(beides, nullptr);
    EXPECT_FALSE(beides->isEnabled());

    // Cut behind chapter 7: 800 lines stay.
    g->setFocus();
    g->cursor_setzen(zeilenanfang(text, 800));
    QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(g, Qt::Key_Delete);
    ASSERT_EQ(e.text_jetzt(), text.substr(0, zeilenanfang(text, 800)));
    ASSERT_TRUE(e.im_lager());
    ASSERT_FALSE(e.gross());
    ASSERT_TRUE(laufen_bis([&] { return beides->isEnabled(); }));
    QTest::mouseClick(beides, Qt::LeftButton);
    ASSERT_EQ(m.ansicht(), 1);
    ASSERT_NE(seite, nullptr);
    ASSERT_TRUE(laufen_bis([&] { return m.aktuell(); }));
    EXPECT_EQ(m.vorschau_gliederung().size(), 8u);

    // Whether the preview was sent last where the light view's first line says, with the headings at these
    // lines: the point as far from the heading above as the line is, on the way to the next heading (or the end).
    const auto gefolgt = [&](const std::vector<std::size_t>& titel) {
        const std::string jetzt = e.text_jetzt();
        const std::size_t oben = g->erste(), zeilen = static_cast<std::size_t>(std::count(jetzt.begin(), jetzt.end(), '\n')) + 1;
        long i = -1;
        while (i + 1 < static_cast<long>(titel.size()) && titel[static_cast<std::size_t>(i + 1)] <= oben) ++i;
        const std::size_t von = i < 0 ? 0 : titel[static_cast<std::size_t>(i)];
        const std::size_t bis = i + 1 < static_cast<long>(titel.size()) ? titel[static_cast<std::size_t>(i + 1)] : zeilen;
        const std::string soll = editor::markdown::roll_skript(i, static_cast<double>(oben - von) / static_cast<double>(bis - von));
        return ::testing::AssertionResult(!seite->skripte.empty() && seite->skripte.back() == soll)
               << "first line " << oben << ": sent " << (seite->skripte.empty() ? "nothing" : seite->skripte.back());
    };
    std::vector<std::size_t> titel;
    for (std::size_t k = 0; k < 8; ++k) titel.push_back(100 * k);
    QTest::keyClick(g, Qt::Key_Home, Qt::ControlModifier);
    seite->skripte.clear();
    for (int i = 0; i < 5; ++i) QTest::keyClick(g, Qt::Key_PageDown);
    ASSERT_GT(g->erste(), 100u);
    ASSERT_LT(g->erste(), 700u);
    EXPECT_TRUE(gefolgt(titel));
    QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier);
    ASSERT_GT(g->erste(), 700u);
    EXPECT_TRUE(gefolgt(titel));

    // A heading typed at the top comes into the preview after the pause, and the following goes by it.
    QTest::keyClick(g, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(g, "# Neu");
    QTest::keyClick(g, Qt::Key_Return);
    QTest::keyClick(g, Qt::Key_Return);
    seite->skripte.clear();
    ASSERT_TRUE(laufen_bis([&] { return m.aktuell(); }));
    EXPECT_EQ(m.vorschau_gliederung().size(), 9u);
    EXPECT_TRUE(std::any_of(seite->skripte.begin(), seite->skripte.end(),
                            [](const std::string& s) { return s.find("<h1 id=\\\"lkg0\\\">Neu</h1>") != std::string::npos; }))
        << "the preview did not get the new heading";
    titel = {0};
    for (std::size_t k = 0; k < 8; ++k) titel.push_back(2 + 100 * k);
    for (int i = 0; i < 3; ++i) QTest::keyClick(g, Qt::Key_PageDown);
    ASSERT_GT(g->erste(), 2u);
    EXPECT_TRUE(gefolgt(titel));
    QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(gefolgt(titel));

    // Chapter 7 moved above chapter 6 (Alt+Strg+↑): the preview shows the new order at once.
    seite->skripte.clear();
    QTest::keyClick(g, Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(e.caret_zeile(), 602u);
    EXPECT_TRUE(std::any_of(seite->skripte.begin(), seite->skripte.end(),
                            [](const std::string& s) { return s.find("lkg7\\\">Kapitel 7</h1>") != std::string::npos; }))
        << "the preview did not get the move";
}

// The same repeated title in fenced code as in a short text, in a long one: moving C up would let C's open fence
// swallow B, so it is refused with the note, both ways; A and B swap and swap back.
TEST(EditorLager, MarkdownVerschiebenEntscheidetNachZeilen) {
    Lang l;
    const std::string t = "# A\n```\n# im Zaun\n```\n\n# B\n~~~ info\n##  im Zaun\n```\n\n# B\n~~~ info\n## auch im Zaun\n~~~\n"
                          "# C\n```\n# en bis zum Ende\n";
    Grossansicht* g = l.oeffnen("zaun.md", t);
    ASSERT_NE(g, nullptr);
    Editor& e = l.e;
    ASSERT_TRUE(laufen_bis([&] { return e.md().aktuell(); }));
    ASSERT_EQ(e.md().liste().size(), 3u);
    g->setFocus();
    for (const auto& [zeile, k] : {std::pair{14, Qt::Key_Up}, std::pair{5, Qt::Key_Down}}) {
        g->cursor_setzen(zeilenanfang(t, zeile));
        e.melden_status("");
        QTest::keyClick(g, k, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_EQ(e.text_jetzt(), t) << zeile;
        EXPECT_EQ(e.status(), "Der Abschnitt lässt sich hier nicht verschieben: danach wäre der Text anders gegliedert.");
    }
    g->cursor_setzen(zeilenanfang(t, 5));
    QTest::keyClick(g, Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(e.text_jetzt(), "# B\n~~~ info\n##  im Zaun\n```\n\n# B\n~~~ info\n## auch im Zaun\n~~~\n\n# A\n```\n# im Zaun\n```\n"
                              "# C\n```\n# en bis zum Ende\n");
    EXPECT_EQ(e.caret_zeile(), 0u);
    QTest::keyClick(g, Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(e.text_jetzt(), t);
}

// ------------------------------------------------------------------------------------------------------
// Long lines, line ends and the locked text, as a user meets them: a real file opened as the editor process
// opens it, keys into the view that has the focus, the file saved and compared byte for byte.

// Opens a file the way the editor process does (`editorrolle::datei_oeffnen`) and waits for the end.
struct Datei {
    lktest::TestOrdner o;
    lktest::Fragen fragen;
    std::filesystem::path pfad;
    Editor e;

    Datei() {
        e.resize(900, 700);
        e.show();
        editorrolle::menue_bauen(e, tasten::Belegung{});
    }
    void oeffnen(const std::string& name, const std::string& inhalt, bool nur_lesen = false) {
        pfad = o.datei(name, inhalt);
        editorrolle::Aufruf a;
        a.pfad = pfad.string();
        a.nur_lesen = nur_lesen;
        std::optional<std::optional<std::string>> fertig;
        editorrolle::datei_oeffnen(e, a, [&](std::optional<std::string> f) { fertig = std::move(f); }, [] {});
        ASSERT_TRUE(laufen_bis([&] { return fertig.has_value(); }));
        ASSERT_EQ(*fertig, std::nullopt);
        // The text, where a JSON text would open in the form: also when the form of a long text is still being
        // read (it would show once read, over the text).
        e.ansicht_setzen(false);
        QApplication::processEvents();
    }
    // Opens the text in the light view, as a long file opens, whatever its length.
    void lang_oeffnen(const std::string& name, const std::string& inhalt) {
        pfad = o.datei(name, inhalt);
        bool fertig = false;
        e.oeffnen_lang(pfad.string(), false, std::make_shared<const std::string>(inhalt), editor::datei_zeit(pfad.string()),
                       [&] { fertig = true; }, editor::zeilen_index(inhalt));
        ASSERT_TRUE(laufen_bis([&] { return fertig; }));
        ASSERT_TRUE(e.im_lager());
    }
    // The view that edits the text.
    QAbstractScrollArea* feld() const {
        if (e.lagerfeld()) return e.lagerfeld();
        return e.textfeld();
    }
    void taste(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(feld(), k, m); }
    void tippen(const QString& s) { QTest::keyClicks(feld(), s); }
    // The ruler: the view's child beside its text, as wide as the margin left of it.
    QWidget* lineal() const {
        QAbstractScrollArea* f = feld();
        for (auto* k : f->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (k != f->viewport() && k->isVisible() && k->x() == f->contentsRect().left() &&
                k->width() == f->viewport()->x() - f->contentsRect().left())
                return k;
        return nullptr;
    }
    // The numbers the ruler draws now.
    std::vector<int> nummern() const {
        std::vector<int> n;
        if (QWidget* l = lineal())
            for (const auto& t : lktest::gezeichnete_texte(*l)) n.push_back(t.text.toInt());
        return n;
    }
    // The text as the view draws it, without the caret.
    QImage bild() const {
        feld()->clearFocus();
        return feld()->viewport()->grab().toImage();
    }
    // Caret and the selection's other end: bytes in the light view, UTF-16 units in the text view (the same in
    // the ASCII texts below, whose CR is one unit in the text view as well).
    std::pair<std::size_t, std::size_t> cursor() const {
        if (const Grossansicht* g = e.lagerfeld()) return {g->cursor(), g->anker()};
        const QTextCursor c = e.textfeld()->textCursor();
        return {static_cast<std::size_t>(c.position()), static_cast<std::size_t>(c.anchor())};
    }
    // The middle of column `spalte` (left half, so that a click puts the caret before it) of line `zeile` in the
    // view's viewport: both views lay the text out alike, in the same fixed font and margin.
    QPoint punkt(int zeile, double spalte) const {
        const QFontMetricsF m(e.textfeld()->font());
        const qreal rand = e.textfeld()->document()->documentMargin();
        return QPoint(static_cast<int>(rand + m.horizontalAdvance(u'x') * (spalte + 0.3)),
                      static_cast<int>(rand + m.lineSpacing() * (zeile + 0.5)));
    }
};

// A text whose longest line is longer than the text view lays out quickly goes to the light view: a line of
// 4,000,023 bytes (which kept the text view busy for minutes), of 16 MB (read on the thread), one long line of
// prose among short ones, and lines that are long together on a screen; a text whose lines stay within the
// limits stays in the text view. At the end of
// the long line End, typing, Shift+Home, the arrows and Home each lay out a few kilobytes of it, the position
// display counts its columns in UTF-16 units, and the file is saved with the keys typed.
TEST(EditorLager, LangeZeileGehtInDieLichtansicht) {
    // Minified JSON of 4,000,023 bytes, spaces before its end making up the count.
    std::string json = "[0";
    for (int i = 0; json.size() < 3'999'900; ++i) json += fmt::format(",{{\"nr\":{},\"name\":\"Eintrag {}\"}}", i, i);
    json += std::string(4'000'022 - json.size(), ' ') + "]";
    std::string sechzehn = "[";
    while (sechzehn.size() < 16'000'000) sechzehn += "{\"a\":[1,2,3],\"b\":\"x\"},";
    sechzehn += "0]";
    std::string prosa = "Erste Zeile\n";
    while (prosa.size() < 1'000'000) prosa += "Über die Brücke gehen Bären und Öl fließt träge, ";
    prosa += "Ende.\nLetzte Zeile\n";
    // JSON whose lines are as long as the text view takes them (of prose strings: hundreds of colour spans each).
    std::string grenze = "[\n";
    std::string zeile = "[1";
    const std::string eintrag = ",\"Der Text eines Eintrags, wie ihn ein Mensch schreibt, mit Worten und Satzzeichen\"";
    while (zeile.size() + eintrag.size() + 2 < editor::LANGE_ZEILE) zeile += eintrag;
    zeile += std::string(editor::LANGE_ZEILE - 2 - zeile.size(), ' ');
    for (int i = 0; i < 3; ++i) grenze += zeile + (i < 2 ? "],\n" : "]\n");
    grenze += "]\n";
    // Lines of a screen's height that together hold more than the text view draws at each key.
    std::string dicht;
    for (std::size_t i = 0; i <= editor::LANGE_STRECKE_ZEILEN; ++i)
        dicht += std::string(editor::LANGE_STRECKE / editor::LANGE_STRECKE_ZEILEN + 1, 'd') + "\n";
    struct Fall {
        std::string name, inhalt;
        bool licht;
    };
    const Fall faelle[] = {
        {"eine.json", json, true},
        {"sechzehn.json", sechzehn, true},
        {"prosa.txt", prosa, true},
        {"grenze.json", grenze, false},
        {"drueber.json", grenze + std::string(editor::LANGE_ZEILE + 1, ' ') + "\n", true},
        {"dicht.txt", dicht, true},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        Datei d;
        d.oeffnen(f.name, f.inhalt);
        ASSERT_EQ(d.e.im_lager(), f.licht);
        EXPECT_TRUE(d.e.text_jetzt() == f.inhalt);
        EXPECT_FALSE(d.e.nur_lesen());
        if (!f.licht) {
            // Such a line is coloured whole, to its last comma.
            const auto spannen = d.e.zeilenfarben(1);
            ASSERT_FALSE(spannen.empty());
            EXPECT_EQ(spannen.back().start + spannen.back().laenge, zeile.size() + 2);
            continue;
        }
        Grossansicht* g = d.e.lagerfeld();
        EXPECT_EQ(QApplication::focusWidget(), g);
        EXPECT_TRUE(g->isVisible());
        EXPECT_TRUE(g->block_text(0).startsWith(QString::fromUtf8(f.inhalt.substr(0, std::min<std::size_t>(10, f.inhalt.find('\n'))))));

        // The longest line and its place.
        const auto zeilen = editor::zeilen_index(f.inhalt);
        std::size_t nr = 0;
        for (std::size_t i = 0; i + 1 < zeilen.size(); ++i)
            if (zeilen[i + 1] - zeilen[i] > zeilen[nr + 1] - zeilen[nr]) nr = i;
        const std::size_t anfang = zeilen[nr];
        const std::size_t ende = nr + 1 < zeilen.size() ? zeilen[nr + 1] - 1 : f.inhalt.size();
        const std::size_t n_zeilen = g->bloecke();
        const std::size_t spalten = QString::fromUtf8(f.inhalt.substr(anfang, ende - anfang)).size();
        d.e.zur_zeile(nr);
        struct Schritt {
            std::function<void()> taste;
            std::size_t cursor, anker, spalte;
        };
        const Schritt schritte[] = {
            {[&] { d.taste(Qt::Key_End); }, ende, ende, spalten + 1},
            {[&] { d.tippen("   "); }, ende + 3, ende + 3, spalten + 4},
            {[&] { d.taste(Qt::Key_Left, Qt::ShiftModifier); }, ende + 2, ende + 3, spalten + 3},
            {[&] { d.taste(Qt::Key_Home, Qt::ShiftModifier); }, anfang, ende + 3, 1},
            {[&] { d.taste(Qt::Key_End); }, ende + 3, ende + 3, spalten + 4},
            {[&] { d.taste(Qt::Key_Left); }, ende + 2, ende + 2, spalten + 3},
            {[&] { d.taste(Qt::Key_Right); }, ende + 3, ende + 3, spalten + 4},
            {[&] { d.taste(Qt::Key_Backspace); }, ende + 2, ende + 2, spalten + 3},
            {[&] { d.taste(Qt::Key_Home); }, anfang, anfang, 1},
        };
        for (std::size_t i = 0; i < std::size(schritte); ++i) {
            const auto& s = schritte[i];
            const auto vorher = g->gesetzt_bytes();
            s.taste();
            g->viewport()->repaint();
            EXPECT_EQ(d.cursor(), std::pair(s.cursor, s.anker)) << "Schritt " << i;
            EXPECT_LE(g->gesetzt_bytes() - vorher, 64u * 1024) << "Schritt " << i;
            const std::size_t markiert = s.cursor == s.anker ? 0 : s.anker - s.cursor == 1 ? 1 : spalten + 3;
            EXPECT_EQ(d.e.stelle(), editor::stelle_text(nr + 1, n_zeilen, s.spalte, markiert)) << "Schritt " << i;
            // The caret is in view.
            const QRect c = static_cast<QWidget*>(g)->inputMethodQuery(Qt::ImCursorRectangle).toRect().translated(-g->viewport()->pos());
            EXPECT_TRUE(g->viewport()->rect().contains(c.center())) << "Schritt " << i;
        }
        std::string erwartet = f.inhalt;
        erwartet.insert(ende, "  ");
        ASSERT_TRUE(d.e.sichern()) << (d.fragen.gestellt.empty() ? "" : d.fragen.gestellt.back().nachricht);
        EXPECT_TRUE(lktest::lesen(d.pfad) == erwartet);
    }
}

// JSON that colours its lines as densely as generated data does: 7 lines of 8150 bytes with a span every other
// byte, and 100 lines of 1 KB with a string every four bytes (a screen of them more than the text view draws at
// each key), go to the light view, coloured there, also when the text is opened from memory or restored into a
// window, or when plain text is chosen to be JSON; the same sizes and line lengths of the shape real JSON has
// (prose strings), the dense text as plain text, which has no colours, and XML as dense in a shorter line stay in
// the text view.
TEST(EditorLager, DichteFarbenGehenInDieLichtansicht) {
    const auto zeilen = [](std::size_t n, std::size_t laenge, std::string_view stueck) {
        std::string t = "[\n";
        for (std::size_t z = 0; z < n; ++z) {
            std::string zeile = fmt::format("[{}", z);
            while (zeile.size() + stueck.size() + 2 < laenge) zeile += stueck;
            t += zeile + (z + 1 < n ? "],\n" : "]\n");
        }
        return t + "]\n";
    };
    const std::string prosa = ",\"Ein Satz, wie er in einer Beschreibung steht.\"";
    const std::string sieben = zeilen(7, 8150, ",1");
    // One line of empty elements with an attribute each: seven spans every ten bytes.
    const auto xml = [](std::size_t laenge) {
        std::string t = "<a>";
        while (t.size() < laenge) t += "<b c=\"1\"/>";
        return t + "</a>\n";
    };
    struct Fall {
        std::string name, inhalt;
        bool licht;
    };
    const Fall faelle[] = {
        {"sieben.json", sieben, true},
        {"hundert.json", zeilen(100, 1000, ",\"a\""), true},
        {"sieben_prosa.json", zeilen(7, 8150, prosa), false},
        {"hundert_prosa.json", zeilen(100, 1000, prosa), false},
        {"sieben.txt", "Werte\n" + sieben, false},
        {"dicht.xml", xml(1200), false},
        {"dichter.xml", xml(8000), true},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        Datei d;
        d.oeffnen(f.name, f.inhalt);
        ASSERT_EQ(d.e.im_lager(), f.licht);
        EXPECT_TRUE(d.e.text_jetzt() == f.inhalt);
        if (!f.licht) continue;
        Grossansicht* g = d.e.lagerfeld();
        EXPECT_EQ(QApplication::focusWidget(), g);
        // The dense line is coloured there, and takes keys.
        const std::size_t nr = f.inhalt.starts_with("[\n") ? 1 : 0;
        EXPECT_GT(g->farben(nr).size(), 100u);
        d.e.zur_zeile(nr);
        d.taste(Qt::Key_End);
        d.tippen("7");
        std::string erwartet = f.inhalt;
        erwartet.insert(f.inhalt.find('\n', nr ? 2 : 0), "7");
        EXPECT_TRUE(d.e.text_jetzt() == erwartet);
    }

    // Opened from memory (a server's file, a text handed over), and restored after a crash into the window of a
    // short file.
    Datei d;
    d.e.oeffnen_text("/fern/sieben.json", false, sieben, std::nullopt);
    EXPECT_TRUE(d.e.im_lager());
    EXPECT_TRUE(d.e.text_jetzt() == sieben);
    Datei r;
    r.oeffnen("kurz.json", "[1]\n");
    ASSERT_FALSE(r.e.im_lager());
    r.e.wiederherstellen(sieben);
    EXPECT_TRUE(r.e.im_lager());
    EXPECT_TRUE(r.e.text_jetzt() == sieben);
    EXPECT_TRUE(r.e.geaendert());

    // Plain text that is chosen to be JSON: unchanged, it goes to the light view, coloured there; changed, it
    // stays, and the change can be undone.
    const std::string werte = "Werte\n" + sieben;
    for (const bool geaendert : {false, true}) {
        SCOPED_TRACE(geaendert);
        Datei w;
        w.oeffnen("werte.txt", werte);
        ASSERT_FALSE(w.e.im_lager());
        w.e.zur_zeile(2);
        if (geaendert) w.tippen("7");
        w.e.sprache_waehlen({editor::sprache::Art::Json});
        EXPECT_EQ(w.e.im_lager(), !geaendert);
        EXPECT_EQ(w.e.geaendert(), geaendert);
        if (geaendert) {
            QTest::keyClick(w.e.textfeld(), Qt::Key_Z, Qt::ControlModifier);
            EXPECT_TRUE(w.e.text_jetzt() == werte);
            continue;
        }
        EXPECT_TRUE(w.e.text_jetzt() == werte);
        Grossansicht* g = w.e.lagerfeld();
        EXPECT_EQ(QApplication::focusWidget(), g);
        EXPECT_GT(g->farben(2).size(), 100u);
        // The caret stays on its line.
        EXPECT_EQ(g->cursor(), werte.find("[0,"));
    }
}

// The spans the test counts are those the text view applies, line by line, for a language that colours line by
// line (JSON, with a key whose colour depends on the next line) and for one that colours the whole text (XML,
// with a comment over three lines); the test's limits hold to the span, for a line and for a screen of lines.
TEST(EditorDichte, ZaehltWieDieTextansichtUndGrenzen) {
    const std::string json = "{\n\"schluessel\"\n: [1, \"zwei\", true, null],\n\"b\": {\"c\": [1,2,3]}}\n";
    const std::string xml = "<a x=\"1\">\n<!-- eins\nzwei\ndrei -->\n<b>Text</b><c d='e'/>\n</a>\n";
    for (const auto& [name, text] : {std::pair{"z.json", json}, std::pair{"z.xml", xml}}) {
        SCOPED_TRACE(name);
        Datei d;
        d.oeffnen(name, text);
        ASSERT_FALSE(d.e.im_lager());
        const auto zeilen = editor::zeilen_index(text);
        const auto s = editor::sprache::fuer(name, text);
        std::size_t alle = 0, meiste = 0;
        for (std::size_t i = 0; i + 1 < zeilen.size(); ++i) {
            alle += d.e.zeilenfarben(static_cast<int>(i)).size();
            meiste = std::max(meiste, d.e.zeilenfarben(static_cast<int>(i)).size());
        }
        const auto dichte = editor::farbdichte(text, zeilen, *s, 0, 0);
        EXPECT_EQ(dichte.zeile, meiste);
        EXPECT_EQ(dichte.strecke, alle);
    }

    // One line of JSON numbers and commas with exactly as many spans as a line may hold, and with one more; a
    // screen of lines with as many together as it may hold, and with one more (also a text of fewer lines than a
    // screen); as plain text, with CR LF, beyond
    // the colouring limit, and behind as many bytes of long lines as the test colours.
    const auto json_sprache = editor::sprache::aus_art({editor::sprache::Art::Json}, "");
    const auto spannen = [&](const std::string& t) { return editor::farbdichte(t, editor::zeilen_index(t), *json_sprache, 0, 0); };
    const auto zeile_mit = [&](std::size_t n) {
        std::string z = "[1";
        while (spannen(z + "]").zeile < n) z += z.back() == '1' ? ',' : '1';
        return z + "]";
    };
    const std::string genau = zeile_mit(editor::DICHTE_ZEILE);
    const std::string mehr = zeile_mit(editor::DICHTE_ZEILE + 1);
    ASSERT_EQ(spannen(genau).zeile, editor::DICHTE_ZEILE);
    ASSERT_EQ(spannen(mehr).zeile, editor::DICHTE_ZEILE + 1);
    const auto bildschirm = [&](std::size_t dazu) {
        const std::size_t je = editor::DICHTE_STRECKE / editor::LANGE_STRECKE_ZEILEN;
        const std::string z = zeile_mit(je);
        std::string t;
        for (std::size_t i = 0; i + 1 < editor::LANGE_STRECKE_ZEILEN; ++i) t += z + "\n";
        return t + zeile_mit(editor::DICHTE_STRECKE - (editor::LANGE_STRECKE_ZEILEN - 1) * je + dazu) + "\n";
    };
    ASSERT_EQ(spannen(bildschirm(0)).strecke, editor::DICHTE_STRECKE);
    ASSERT_LE(spannen(bildschirm(0)).zeile, editor::DICHTE_ZEILE);
    const std::string weit = mehr + "\n" + std::string(editor::faerbe_grenze(*json_sprache), ' ') + "\n";
    // Long lines of few spans, as many bytes as the test colours, before the dense line: it is not looked at.
    std::string spaet;
    while (spaet.size() < editor::DICHTE_PROBE) spaet += "[\"" + std::string(editor::DICHTE_ZEILE, 'x') + "\"]\n";
    struct Fall {
        std::string name, text;
        bool dicht;
    };
    const Fall faelle[] = {
        {"genau.json", genau + "\n", false},
        {"mehr.json", mehr + "\n", true},
        {"mehr.txt", "Werte\n" + mehr + "\n", false},
        {"mehr_crlf.json", "[\r\n" + mehr + "\r\n]\r\n", true},
        {"bildschirm.json", bildschirm(0), false},
        {"bildschirm_mehr.json", bildschirm(1), true},
        {"wenige.json", [&] {
             std::string t;
             for (int i = 0; i < 30; ++i) t += zeile_mit(700) + "\n";
             return t;
         }(), true},
        {"weit.json", weit, false},
        {"spaet.json", spaet + mehr + "\n", false},
        {"frueh.json", spaet.substr(0, spaet.size() / 2) + mehr + "\n", true},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        const auto s = editor::sprache::fuer(f.name, f.text);
        EXPECT_EQ(editor::dichte_farben(f.text, editor::zeilen_index(f.text), *s), f.dicht);
    }
}

// A dense line of an ordinary JSON file (300 tokens, far below the colouring limit) is coloured to its end: at End
// its last tokens show their colours, in the text view (the line's layout carries the number's colour at the last
// token, as at the first) and in the light view, for a line laid out whole and for a long line laid out in windows.
TEST(EditorLager, DichteZeileBisZumEndeGefaerbt) {
    // "[1,"a",…,"a",7]": a number, strings and commas, a number at the end.
    const auto dicht = [](int token) {
        std::string z = "[1";
        for (int i = 0; i < token; ++i) z += ",\"a\"";
        return z + ",7]";
    };
    const std::string kurz = dicht(300);
    const std::string lang = dicht(5000);  // 20 KB: the light view lays it out in windows
    struct Fall {
        std::string name, inhalt;
        bool licht;
        std::size_t zeile;  // the dense line looked at
    };
    const Fall faelle[] = {
        // The short dense line in the light view (a long line further down takes the text there), the long one.
        {"kurz_licht.json", "[\n" + kurz + ",\n" + std::string(100, '\n') + lang + "\n]\n", true, 1},
        {"lang_licht.json", "[\n" + kurz + ",\n" + std::string(100, '\n') + lang + "\n]\n", true, 102},
        {"dicht.json", "[\n" + kurz + ",\n" + kurz + "\n]\n", false, 1},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        Datei d;
        d.oeffnen(f.name, f.inhalt);
        ASSERT_EQ(d.e.im_lager(), f.licht);
        QPalette pal = d.feld()->palette();
        pal.setColor(QPalette::Base, Qt::white);
        pal.setColor(QPalette::Text, Qt::black);
        d.feld()->setPalette(pal);
        d.e.zur_zeile(f.zeile);
        d.taste(Qt::Key_End);
        const auto bild_jetzt = [&] { return d.feld()->viewport()->grab().toImage(); };
        // Only the end of the line is in view (the other lines are short or far below).
        EXPECT_GT(d.feld()->horizontalScrollBar()->value(), 1000);
        EXPECT_TRUE(laufen_bis([&] { return farbige_pixel(bild_jetzt()) > 50; }))
            << farbige_pixel(bild_jetzt()) << " coloured pixels at the end of the line";
        if (f.licht) continue;
        const QTextBlock b = d.e.textfeld()->document()->findBlockByNumber(static_cast<int>(f.zeile));
        const auto spannen = d.e.zeilenfarben(static_cast<int>(f.zeile));
        ASSERT_FALSE(spannen.empty());
        // The closing number has the colour of the first one.
        const auto sieben = static_cast<std::size_t>(b.text().lastIndexOf('7'));
        const auto spanne_bei = [&](std::size_t u) {
            return std::find_if(spannen.begin(), spannen.end(), [&](const auto& sp) { return sp.start <= u && u < sp.start + sp.laenge; });
        };
        ASSERT_NE(spanne_bei(1), spannen.end());
        if (spanne_bei(sieben) == spannen.end()) ADD_FAILURE() << "the last number has no colour";
        else EXPECT_EQ(spanne_bei(sieben)->art, spanne_bei(1)->art);
        // Brackets, the numbers, each string and comma: every token is coloured.
        EXPECT_EQ(spannen.size(), 2u * 300 + 6);
        // The layout draws it so: the format at the 7 has the colour of the format at the 1.
        const auto farbe_bei = [&](std::size_t u) -> std::optional<QColor> {
            for (const auto& r : b.layout()->formats())
                if (static_cast<std::size_t>(r.start) <= u && u < static_cast<std::size_t>(r.start + r.length) &&
                    r.format.hasProperty(QTextFormat::ForegroundBrush))
                    return r.format.foreground().color();
            return std::nullopt;
        };
        ASSERT_TRUE(farbe_bei(1).has_value());
        EXPECT_EQ(farbe_bei(sieben), farbe_bei(1));
    }
}

// A CR LF is one line end, in the text view and in the light view alike: End stops before the CR, typed text
// and Return go there (Return with the text's own CR LF), Right and Left step over the pair, Delete and
// Backspace take both, a click behind a line's end puts the caret before its CR, the column does not count the
// CR, a selection over the line end copies it whole, and the file is saved with its CR LF, to the byte.
TEST(EditorZeilenende, CrLfBleibtInBeidenAnsichten) {
    const std::string anfang = "eins\r\nzwei\r\ndrei\r\n";
    for (const bool licht : {false, true}) {
        SCOPED_TRACE(licht ? "Lichtansicht" : "Textansicht");
        const std::string rest = licht ? std::string(editor::LANGE_ZEILE + 10, 'x') + "\r\n" : "x\r\n";
        Datei d;
        d.oeffnen("crlf.txt", anfang + rest);
        ASSERT_EQ(d.e.im_lager(), licht);
        // The text without the last line (the long one of the light view), or what is wrong at its end.
        const auto text = [&] {
            const std::string t = d.e.text_jetzt();
            return t.ends_with(rest) ? t.substr(0, t.size() - rest.size()) : "(anderes Ende) " + t.substr(t.size() - 20);
        };
        const auto stelle = [&](std::size_t zeile, std::size_t spalte, std::size_t markiert = 0) {
            return editor::stelle_text(zeile, 6, spalte, markiert);
        };
        d.taste(Qt::Key_End);
        EXPECT_EQ(d.cursor(), (std::pair<std::size_t, std::size_t>(4, 4)));
        EXPECT_EQ(d.e.stelle(), editor::stelle_text(1, 5, 5, 0));
        d.tippen("A");
        d.taste(Qt::Key_Return);
        d.tippen("B");
        EXPECT_EQ(text(), "einsA\r\nB\r\nzwei\r\ndrei\r\n");
        EXPECT_EQ(d.e.stelle(), stelle(2, 2));
        d.taste(Qt::Key_Down);
        d.taste(Qt::Key_End);
        EXPECT_EQ(d.e.stelle(), stelle(3, 5));
        d.taste(Qt::Key_Right);
        EXPECT_EQ(d.e.stelle(), stelle(4, 1));
        d.taste(Qt::Key_Left);
        EXPECT_EQ(d.e.stelle(), stelle(3, 5));
        d.taste(Qt::Key_Delete);
        EXPECT_EQ(text(), "einsA\r\nB\r\nzweidrei\r\n");
        d.taste(Qt::Key_Return);
        d.taste(Qt::Key_Backspace);
        d.taste(Qt::Key_Return);
        EXPECT_EQ(text(), "einsA\r\nB\r\nzwei\r\ndrei\r\n");
        EXPECT_EQ(d.e.stelle(), stelle(4, 1));
        d.taste(Qt::Key_Left, Qt::ShiftModifier);
        EXPECT_EQ(d.e.stelle(), stelle(3, 5, 2));
        d.taste(Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "\r\n");
        // Up and Down at a column beyond the CR's line end, and a click behind it.
        d.taste(Qt::Key_Up);
        d.taste(Qt::Key_Down);
        EXPECT_EQ(d.e.stelle(), stelle(3, 5));
        QTest::mouseClick(d.feld()->viewport(), Qt::LeftButton, Qt::NoModifier, d.punkt(0, 30));
        EXPECT_EQ(d.e.stelle(), stelle(1, 6));
        // What is pasted keeps its CR LF.
        QGuiApplication::clipboard()->setText("C\r\nD");
        d.taste(Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(text(), "einsAC\r\nD\r\nB\r\nzwei\r\ndrei\r\n");
        ASSERT_TRUE(d.e.sichern());
        const std::string datei = lktest::lesen(d.pfad);
        EXPECT_TRUE(datei == "einsAC\r\nD\r\nB\r\nzwei\r\ndrei\r\n" + rest) << datei.substr(0, 40);
    }
}

std::string nummern_text(const std::vector<int>& n) {
    std::string s;
    for (const int i : n) s += (s.empty() ? "" : " ") + std::to_string(i);
    return s;
}

// The ruler numbers every line start, and a text ending with a line feed has a numbered empty last line: the
// caret there stands in it, at its first column, and what is typed there is that line's. The status line keeps
// its own count (the line feeds, plus one for a last line without one); a CR alone starts no line. The same in the
// light view, with LF and with CR LF, whose line end the typed Return takes; saving writes exactly the bytes typed.
TEST(EditorZeilenende, LeereLetzteZeileHatIhreNummer) {
    struct Taste {
        Qt::Key taste = Qt::Key_unknown;
        Qt::KeyboardModifiers mod = Qt::NoModifier;
        QString text;  // typed instead, when given
    };
    struct Schritt {
        Taste taste;
        std::string stelle;
        int letzte;  // the last line, drawn as the ruler's last number and counted by its width
        std::string status;
    };
    struct Fall {
        std::string text;
        std::vector<Schritt> schritte;
        std::string gesichert;
    };
    const Taste ende{Qt::Key_End, Qt::ControlModifier}, zeilenumbruch{Qt::Key_Return}, anfang{Qt::Key_Home, Qt::ControlModifier};
    auto drei = [&](std::string_view zeilenende) {
        const std::string z(zeilenende);
        return Fall{"erste Zeile" + z + "zweite Zeile" + z + "dritte" + z,
                    {{ende, "Zeile 4 von 4, Spalte 1", 4, "Text · UTF-8 · 3 Zeilen"},
                     {{.text = "vier"}, "Zeile 4 von 4, Spalte 5", 4, "Text · UTF-8 · 4 Zeilen"},
                     {zeilenumbruch, "Zeile 5 von 5, Spalte 1", 5, "Text · UTF-8 · 4 Zeilen"},
                     {anfang, "Zeile 1 von 5, Spalte 1", 5, "Text · UTF-8 · 4 Zeilen"}},
                    "erste Zeile" + z + "zweite Zeile" + z + "dritte" + z + "vier" + z};
    };
    std::string neunundneunzig;
    for (int i = 1; i <= 99; ++i) neunundneunzig += std::to_string(i) + "\n";
    const std::vector<Fall> faelle = {
        drei("\r\n"),
        drei("\n"),
        {"a\r\nb",
         {{ende, "Zeile 2 von 2, Spalte 2", 2, "Text · UTF-8 · 2 Zeilen"},
          {zeilenumbruch, "Zeile 3 von 3, Spalte 1", 3, "Text · UTF-8 · 2 Zeilen"}},
         "a\r\nb\r\n"},
        // a CR alone is a character of its line
        {"a\rb",
         {{ende, "Zeile 1 von 1, Spalte 4", 1, "Text · UTF-8 · 1 Zeile"},
          {{.text = "c"}, "Zeile 1 von 1, Spalte 5", 1, "Text · UTF-8 · 1 Zeile"}},
         "a\rbc"},
        {"",
         {{ende, "Zeile 1 von 1, Spalte 1", 1, "Text · UTF-8 · 0 Zeilen"},
          {{.text = "x"}, "Zeile 1 von 1, Spalte 2", 1, "Text · UTF-8 · 1 Zeile"}},
         "x"},
        // a hundred line starts: three digits wide
        {neunundneunzig,
         {{ende, "Zeile 100 von 100, Spalte 1", 100, "Text · UTF-8 · 99 Zeilen"},
          {{.text = "x"}, "Zeile 100 von 100, Spalte 2", 100, "Text · UTF-8 · 100 Zeilen"}},
         neunundneunzig + "x"},
    };
    for (const bool licht : {false, true}) {
        for (const auto& f : faelle) {
            Datei s;
            if (licht) s.lang_oeffnen("f.txt", f.text);
            else s.oeffnen("f.txt", f.text);
            ASSERT_EQ(s.e.im_lager(), licht) << f.text;
            for (std::size_t i = 0; i < f.schritte.size(); ++i) {
                const auto& [taste, stelle, letzte, status] = f.schritte[i];
                const std::string wo = fmt::format("{} {:?} Schritt {}", licht ? "Lichtansicht" : "Textansicht", f.text, i + 1);
                if (taste.text.isEmpty()) s.taste(taste.taste, taste.mod);
                else s.tippen(taste.text);
                s.e.pruefung_abwarten();
                EXPECT_EQ(s.e.stelle(), stelle) << wo;
                EXPECT_EQ(s.e.status(), status) << wo;
                const auto n = s.nummern();
                ASSERT_FALSE(n.empty()) << wo;
                EXPECT_EQ(n.back(), letzte) << wo << ": " << nummern_text(n);
                for (std::size_t k = 1; k < n.size(); ++k) EXPECT_EQ(n[k], n[k - 1] + 1) << wo << ": " << nummern_text(n);
                if (letzte < 30) EXPECT_EQ(n.front(), 1) << wo << ": " << nummern_text(n);
                EXPECT_EQ(s.lineal()->width(), editor::lineal_breite(static_cast<std::size_t>(letzte))) << wo;
            }
            ASSERT_TRUE(s.e.sichern()) << f.text;
            EXPECT_EQ(lktest::lesen(s.pfad), f.gesichert) << (licht ? "Lichtansicht " : "Textansicht ") << f.text;
        }
    }
}

// The CR of a CR LF belongs to the line end: a line ending so is drawn as the same line ending in a line feed
// alone, in the text view (coloured, and beyond the colouring limit) and in the light view, also selected with
// its line end.
TEST(EditorZeilenende, CrLfZeichnetWieLf) {
    struct Fall {
        const char* name;
        bool licht;
        int wiederholt;  // of the three lines: enough to lie beyond the colouring limit
    };
    const Fall faelle[] = {{"Textansicht", false, 1}, {"Textansicht ohne Farben", false, 40'000}, {"Lichtansicht", true, 1}};
    for (const auto& f : faelle) {
        std::string lf, crlf;
        for (int i = 0; i < f.wiederholt; ++i) {
            lf += "erste Zeile\nzweite Zeile\ndritte\n";
            crlf += "erste Zeile\r\nzweite Zeile\r\ndritte\r\n";
        }
        std::vector<QImage> bilder;  // LF and CR LF, each as opened and all selected
        for (const auto& text : {lf, crlf}) {
            Datei s;
            if (f.licht) s.lang_oeffnen("f.txt", text);
            else s.oeffnen("f.txt", text);
            ASSERT_EQ(s.e.im_lager(), f.licht) << f.name;
            EXPECT_EQ(s.e.gross(), f.wiederholt > 1) << f.name;
            bilder.push_back(s.bild());
            s.taste(Qt::Key_A, Qt::ControlModifier);
            bilder.push_back(s.bild());
        }
        EXPECT_TRUE(bilder[0] == bilder[2]) << f.name << ": CR LF drawn otherwise than LF";
        EXPECT_TRUE(bilder[1] == bilder[3]) << f.name << ": CR LF selected drawn otherwise than LF";
        EXPECT_FALSE(bilder[0] == bilder[1]) << f.name << ": the selection is not drawn";
    }
}

// A match never ends or begins between a CR and its line feed: a match of the line feed or of the CR takes in
// the whole line end, in the marks and in the selection; replacing it keeps what the expression did not match,
// so that one "Ersetzen" gives what "Alle ersetzen" gives there.
TEST(EditorZeilenende, TrefferTeilenKeinCrLf) {
    for (const bool licht : {false, true}) {
        SCOPED_TRACE(licht ? "Lichtansicht" : "Textansicht");
        const std::string rest = licht ? std::string(editor::LANGE_ZEILE + 10, 'x') + "\r\n" : "x\r\n";
        Datei d;
        d.oeffnen("crlf.txt", "eins\r\nzwei\r\n" + rest);
        ASSERT_EQ(d.e.im_lager(), licht);
        const auto text = [&] {
            const std::string t = d.e.text_jetzt();
            return t.ends_with(rest) ? t.substr(0, t.size() - rest.size()) : "(anderes Ende) " + t.substr(t.size() - 20);
        };
        d.e.optionen_setzen(false, false, true);
        d.e.ersatz_setzen("-");
        struct Fall {
            std::string muster, anzahl;
            std::pair<std::size_t, std::size_t> auswahl;  // (caret, anchor)
            std::string nach_ersetzen;
        };
        const Fall faelle[] = {
            {"\\n", "1 von 3", {6, 4}, "eins\r-zwei\r\n"},
            {"s\\r", "1 von 1", {6, 3}, "ein-\nzwei\r\n"},
            {"\\r\\n", "1 von 3", {6, 4}, "eins-zwei\r\n"},
            {"i\\r", "1 von 1", {12, 9}, "eins\r\nzwe-\n"},
        };
        for (const auto& f : faelle) {
            SCOPED_TRACE(f.muster);
            d.taste(Qt::Key_Home, Qt::ControlModifier);
            d.e.suche_setzen(f.muster);
            d.e.suchen(0);
            EXPECT_EQ(d.e.treffer_text(), f.anzahl);
            EXPECT_EQ(d.cursor(), f.auswahl);
            ASSERT_TRUE(d.e.ersetzen_einen());
            EXPECT_EQ(text(), f.nach_ersetzen);
            d.taste(Qt::Key_Z, Qt::ControlModifier);
            ASSERT_EQ(text(), "eins\r\nzwei\r\n");
        }
    }
}

// A locked text is read, searched and copied: in both views the arrows move the caret, Shift with them selects,
// a click places the caret, Shift+click and a drag select, and Strg+C copies, while no key changes anything.
TEST(EditorGesperrt, WaehlenUndKopierenInBeidenAnsichten) {
    const std::string anfang = "Zeile eins\nZeile zwei\n";
    for (const bool licht : {false, true}) {
        SCOPED_TRACE(licht ? "Lichtansicht" : "Textansicht");
        const std::string text = anfang + (licht ? std::string(editor::LANGE_ZEILE + 10, 'x') : "x") + "\n";
        Datei d;
        d.oeffnen("gesperrt.txt", text, true);
        ASSERT_EQ(d.e.im_lager(), licht);
        ASSERT_TRUE(d.e.nur_lesen());
        ASSERT_EQ(QApplication::focusWidget(), d.feld());
        for (int i = 0; i < 6; ++i) d.taste(Qt::Key_Right);
        EXPECT_EQ(d.cursor(), (std::pair<std::size_t, std::size_t>(6, 6)));
        for (int i = 0; i < 4; ++i) d.taste(Qt::Key_Right, Qt::ShiftModifier);
        EXPECT_EQ(d.cursor(), (std::pair<std::size_t, std::size_t>(10, 6)));
        EXPECT_EQ(d.e.stelle(), editor::stelle_text(1, 4, 7, 4));
        d.taste(Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "eins");
        d.taste(Qt::Key_Down, Qt::ShiftModifier);
        EXPECT_EQ(d.cursor(), (std::pair<std::size_t, std::size_t>(21, 6)));

        QWidget* v = d.feld()->viewport();
        QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier, d.punkt(1, 2));
        EXPECT_EQ(d.cursor(), (std::pair<std::size_t, std::size_t>(13, 13)));
        QTest::mouseClick(v, Qt::LeftButton, Qt::ShiftModifier, d.punkt(0, 6));
        EXPECT_EQ(d.cursor(), (std::pair<std::size_t, std::size_t>(6, 13)));
        // (A press in the selection would drag it away in the text view: this one starts outside.)
        QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, d.punkt(0, 0));
        QMouseEvent zug(QEvent::MouseMove, d.punkt(0, 5), v->mapToGlobal(d.punkt(0, 5)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(v, &zug);
        QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, d.punkt(0, 5));
        EXPECT_EQ(d.cursor(), (std::pair<std::size_t, std::size_t>(5, 0)));
        d.taste(Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "Zeile");

        // Nothing changes the text.
        d.tippen("ab");
        for (const Qt::Key k : {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Return, Qt::Key_Tab}) d.taste(k);
        d.taste(Qt::Key_V, Qt::ControlModifier);
        d.taste(Qt::Key_X, Qt::ControlModifier);
        EXPECT_EQ(d.e.text_jetzt(), text);
        EXPECT_FALSE(d.e.geaendert());
    }
}

// The position display names the section that holds the caret in the text as it is now, also while the outline
// still shows the text before the last change: a section moved by ▲ and taken back with Strg+Z (the caret on the
// heading that moved back), made again with Umschalt+Strg+Z, then ← and →, and once the outline has caught up;
// a key that makes the first heading a line of text leaves the caret in no section.
TEST(EditorLager, StelleNenntDenAbschnittImTextWieErIst) {
    constexpr std::size_t KAPITEL = 3000;
    std::string text;
    for (std::size_t k = 0; k < KAPITEL; ++k) {
        text += fmt::format("# Kapitel {}\n\n", k);
        for (int j = 0; j < 6; ++j) text += fmt::format("Zeile {} in Kapitel {}\n", j, k);
        text += '\n';
    }
    constexpr std::size_t JE = 9;  // lines of a chapter
    const std::size_t zeilen = KAPITEL * JE + 1;
    Datei d;
    d.lang_oeffnen("lang.md", text);
    Editor& e = d.e;
    editor::markdown::Modus& m = e.md();
    ASSERT_FALSE(e.nur_lesen());
    ASSERT_TRUE(laufen_bis([&] { return m.aktuell() && m.liste().size() == KAPITEL; }));
    // The caret's line of the text as it is, and what the display says.
    const auto zeile_jetzt = [&] {
        const Grossansicht* g = e.lagerfeld();
        const auto& l = g->lager();
        const std::size_t nr = l.block_bei(g->cursor());
        return std::pair{nr, l.lesen(l.anfang(nr), l.ende(nr))};
    };
    const auto pruefen = [&](std::string_view wann, std::size_t kapitel) {
        const auto [nr, inhalt] = zeile_jetzt();
        EXPECT_EQ(inhalt, fmt::format("# Kapitel {}", kapitel)) << wann;
        EXPECT_EQ(e.stelle(), fmt::format("Kapitel {} · {}", kapitel, editor::stelle_text(nr + 1, zeilen, 1, 0)))
            << wann;
    };
    QTableView* tabelle = m.teile().gliederungstabelle;
    tabelle->setFocus();
    QTest::keyClick(tabelle, Qt::Key_End, Qt::ControlModifier);
    pruefen("gewählt", KAPITEL - 1);
    ASSERT_TRUE(m.teile().knopf_hoch->isVisible());
    QTest::mouseClick(m.teile().knopf_hoch, Qt::LeftButton);
    EXPECT_EQ(zeile_jetzt().first, (KAPITEL - 2) * JE);
    pruefen("▲", KAPITEL - 1);
    const std::string verschoben = e.text_jetzt();
    using Schritt = std::tuple<Qt::KeyboardModifiers, std::string, std::size_t>;
    const Schritt zurueck{Qt::ControlModifier, text, (KAPITEL - 1) * JE};
    const Schritt vor{Qt::ControlModifier | Qt::ShiftModifier, verschoben, (KAPITEL - 2) * JE};
    for (const auto& [mod, soll, zeile] : {zurueck, vor}) {
        const std::string wie = mod & Qt::ShiftModifier ? "Umschalt+Strg+Z" : "Strg+Z";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, mod);
        ASSERT_EQ(e.text_jetzt(), soll) << wie;
        EXPECT_EQ(zeile_jetzt().first, zeile) << wie;
        pruefen(wie, KAPITEL - 1);
        e.lagerfeld()->setFocus();
        d.taste(Qt::Key_Right);
        d.taste(Qt::Key_Left);
        pruefen(wie + ", → ←", KAPITEL - 1);
        ASSERT_TRUE(laufen_bis([&] { return m.aktuell(); }));
        pruefen(wie + ", Gliederung gelesen", KAPITEL - 1);
        tabelle->setFocus();
    }
    // "x# Kapitel 0" is a paragraph: the caret stands before any heading.
    e.lagerfeld()->setFocus();
    d.taste(Qt::Key_Home, Qt::ControlModifier);
    d.tippen("x");
    EXPECT_EQ(e.stelle(), editor::stelle_text(1, zeilen, 2, 0));
    ASSERT_TRUE(laufen_bis([&] { return m.aktuell(); }));
    EXPECT_EQ(m.liste().size(), KAPITEL - 1);
    EXPECT_EQ(e.stelle(), editor::stelle_text(1, zeilen, 2, 0));
}

}  // namespace
