#include "lk-app/editor/editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>

#include <fmt/format.h>

#include "gemeinsam/fragen.h"
#include "gemeinsam/konfigordner.h"
#include "gemeinsam/json_farben.h"
#include "gemeinsam/testordner.h"
#include "lk-app/betrachter/betrachter.h"
#include "lk-app/editor/grossansicht.h"
#include "lk-app/editor/sprachen/json.h"
#include "lk-app/editor/sprachen/text.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/plattform/privatordner.h"
#include "lk-app/shell/dialoge.h"

namespace {

namespace fs = std::filesystem;
using editor::Editor;

using lktest::Fragen;

void tippen(Editor& e, const QString& text) { QTest::keyClicks(e.textfeld(), text); }

TEST(EditorReine, LinealUndStelle) {
    EXPECT_EQ(editor::lineal_breite(1), 29);
    EXPECT_EQ(editor::lineal_breite(9), 29);
    EXPECT_EQ(editor::lineal_breite(100), 36);
    EXPECT_EQ(editor::stelle_text(1, 1, 1, 0), "Zeile 1 von 1, Spalte 1");
    EXPECT_EQ(editor::stelle_text(2, 3000, 3, 1500), "1.500 markiert · Zeile 2 von 3.000, Spalte 3");
}

TEST(EditorReine, GleicheEndenTeilenKeinPaar) {
    auto p = editor::gleiche_enden(u"abcabc", u"abc");
    EXPECT_EQ(p, (std::pair<std::size_t, std::size_t>{3, 0}));
    // Two astral characters that share their high surrogate: the middle starts at the pair.
    auto q = editor::gleiche_enden(u"x\U0001F600y", u"x\U0001F601y");
    EXPECT_EQ(q.first, 1u);
    EXPECT_EQ(q.second, 1u);
}

TEST(EditorReine, Statuszeile) {
    editor::sprachen::json::Json j("  ");
    const auto gut = editor::sprache::Pruefung::gut("JSON gültig");
    EXPECT_EQ(editor::status_text(j, gut, "[1,\n2]", false), "✓ JSON gültig · 2 Zeilen");
    EXPECT_EQ(editor::status_text(j, gut, "", true), "✓ JSON gültig · 0 Zeilen · groß: ohne Färbung");
    EXPECT_EQ(editor::status_text(j, editor::sprache::Pruefung::fehler(3, "Zeile 3: kaputt"), "", false), "✗ Zeile 3: kaputt");
}

// Every byte survives open → edit elsewhere → save.
TEST(Editor, BytesUeberlebenOeffnenAendernSichern) {
    lktest::TestOrdner o;
    Fragen fragen;
    const std::string inhalt = "\xEF\xBB\xBF" "a\r\nb\rc\xC2\xA0" "d\xE2\x80\xA8" "e\xE2\x80\xA9" "f\xF0\x9F\x98\x80" "\xEF\xB7\xA0g";
    const auto pfad = o.datei("alles.txt", inhalt);
    Editor e;
    ASSERT_TRUE(e.oeffnen(pfad.string(), false));
    EXPECT_EQ(e.text_jetzt(), inhalt);
    EXPECT_FALSE(e.geaendert());  // opening is no change
    QTextCursor c = e.textfeld()->textCursor();
    c.movePosition(QTextCursor::End);
    e.textfeld()->setTextCursor(c);
    tippen(e, "!");
    EXPECT_TRUE(e.geaendert());
    ASSERT_TRUE(e.sichern());
    EXPECT_EQ(lktest::lesen(pfad), inhalt + "!");
    EXPECT_FALSE(e.geaendert());
    EXPECT_TRUE(fragen.gestellt.empty());
}

TEST(Editor, OeffnenVerweigert) {
    lktest::TestOrdner o;
    Editor e;
    const auto ordner = o.ordner("ordner");
    fs::create_symlink(ordner, o / "zum-ordner");
    ASSERT_EQ(::mkfifo((o / "fifo").c_str(), 0600), 0);
    const auto kaputt = o.datei("kaputt.txt", "gut\xff");
    EXPECT_EQ(e.oeffnen(ordner.string(), false).error(), ordner.string() + ": keine Datei");
    EXPECT_EQ(e.oeffnen((o / "zum-ordner").string(), false).error(), (o / "zum-ordner").string() + ": keine Datei");
    EXPECT_EQ(e.oeffnen((o / "fifo").string(), false).error(), (o / "fifo").string() + ": keine Datei");
    EXPECT_EQ(e.oeffnen(kaputt.string(), false).error(), kaputt.string() + ": kein UTF-8-Text");
    EXPECT_TRUE(e.oeffnen(o.datei("leer.txt").string(), false));
    EXPECT_EQ(e.text_jetzt(), "");
}

TEST(Editor, AenderungVonAussenWirdGefragt) {
    lktest::TestOrdner o;
    Fragen fragen;
    const auto pfad = o.datei("a.txt", "eins\n");
    Editor e;
    ASSERT_TRUE(e.oeffnen(pfad.string(), false));
    tippen(e, "x");
    // Touched outside (same content, newer time): asked; "Abbrechen" keeps the window unsaved.
    struct timespec zeiten[2] = {{0, UTIME_NOW}, {1'000'000'000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, pfad.c_str(), zeiten, 0), 0);
    EXPECT_FALSE(e.sichern());
    ASSERT_EQ(fragen.gestellt.size(), 1u);
    EXPECT_EQ(fragen.gestellt[0].titel, "Datei wurde inzwischen geändert");
    EXPECT_EQ(fragen.gestellt[0].nachricht,
              "„a.txt“ wurde außerhalb des Editors geändert. Beim Sichern geht diese Änderung verloren.");
    EXPECT_EQ(lktest::lesen(pfad), "eins\n");
    EXPECT_TRUE(e.geaendert());
    fragen.antworten = {1};  // "Überschreiben"
    EXPECT_TRUE(e.sichern());
    EXPECT_EQ(lktest::lesen(pfad), "xeins\n");
    // Deleted outside: written again without asking.
    fs::remove(pfad);
    tippen(e, "y");
    EXPECT_TRUE(e.sichern());
    EXPECT_EQ(fragen.gestellt.size(), 2u);
    EXPECT_EQ(lktest::lesen(pfad), "xyeins\n");
}

TEST(Editor, FehlgeschlagenesSichernLaesstAllesStehen) {
    lktest::TestOrdner o;
    Fragen fragen;
    const auto pfad = o.datei("a.txt", "alt\n");
    Editor e;
    ASSERT_TRUE(e.oeffnen(pfad.string(), false));
    ASSERT_TRUE(e.ersetzen(std::string(4000, 'n') + "alt\n"));
    // A full disk, as the file size limit makes it: the write fails part way.
    const auto alt = std::signal(SIGXFSZ, SIG_IGN);
    rlimit vorher{};
    ::getrlimit(RLIMIT_FSIZE, &vorher);
    rlimit klein = vorher;
    klein.rlim_cur = 1000;
    ::setrlimit(RLIMIT_FSIZE, &klein);
    const bool ok = e.sichern();
    ::setrlimit(RLIMIT_FSIZE, &vorher);
    std::signal(SIGXFSZ, alt);
    EXPECT_FALSE(ok);
    ASSERT_EQ(fragen.gestellt.size(), 1u);
    EXPECT_EQ(fragen.gestellt[0].titel, "Sichern fehlgeschlagen");
    EXPECT_TRUE(fragen.gestellt[0].nachricht.starts_with(pfad.string() + ": ")) << fragen.gestellt[0].nachricht;
    EXPECT_EQ(lktest::lesen(pfad), "alt\n");
    EXPECT_TRUE(e.geaendert());
    std::size_t reste = 0;
    for (const auto& x : fs::directory_iterator(o.pfad())) reste += x.path().filename() != "a.txt";
    EXPECT_EQ(reste, 0u);
}

TEST(Editor, FehlerImTextFragtVorDemSichern) {
    lktest::TestOrdner o;
    Fragen fragen;
    const auto pfad = o.datei("a.json", "[1]");
    Editor e;
    ASSERT_TRUE(e.oeffnen(pfad.string(), false));
    tippen(e, "{");
    EXPECT_EQ(e.fehlerzeile(), std::optional<std::size_t>(1));
    EXPECT_TRUE(e.status().starts_with("✗ ")) << e.status();
    EXPECT_FALSE(e.sichern());
    ASSERT_EQ(fragen.gestellt.size(), 1u);
    EXPECT_EQ(fragen.gestellt[0].titel, "Datei enthält einen Fehler");
    EXPECT_EQ(fragen.gestellt[0].knoepfe, (std::vector<std::string>{"Abbrechen", "Trotzdem sichern"}));
    EXPECT_EQ(lktest::lesen(pfad), "[1]");
}

TEST(Editor, SperreUndArchivkopie) {
    lktest::TestOrdner o;
    Editor e;
    ASSERT_TRUE(e.oeffnen(o.datei("a.txt", "x").string(), true));
    EXPECT_EQ(e.windowTitle().toStdString(), "a.txt – nur lesen[*]");
    tippen(e, "y");
    EXPECT_EQ(e.text_jetzt(), "x");
    EXPECT_FALSE(e.sichern());
    e.bearbeiten_an();
    EXPECT_FALSE(e.nur_lesen());
    EXPECT_EQ(e.windowTitle().toStdString(), "a.txt[*]");

    auto privat = privatordner::pfad();
    ASSERT_TRUE(privat);
    const auto kopie = *privat / "larkspan-archiv" / "1" / "k.txt";
    fs::create_directories(kopie.parent_path());
    { std::ofstream(kopie) << "k"; }
    Editor k;
    ASSERT_TRUE(k.oeffnen(kopie.string(), true));
    k.bearbeiten_an();
    EXPECT_TRUE(k.nur_lesen());  // archive copies stay locked
    fs::remove_all(*privat / "larkspan-archiv");
}

TEST(Editor, AlleErsetzenIstEinSchrittUndNurDieMitte) {
    lktest::TestOrdner o;
    Editor e;
    ASSERT_TRUE(e.oeffnen(o.datei("a.txt", "kopf\na1 a2 a3\nfuss\n").string(), false));
    e.suche_setzen("a(\\d)");
    e.optionen_setzen(true, false, true);
    EXPECT_EQ(e.treffer_text(), "1 von 3");
    e.ersatz_setzen("b$1");
    EXPECT_EQ(e.alle_ersetzen(), 3u);
    EXPECT_EQ(e.text_jetzt(), "kopf\nb1 b2 b3\nfuss\n");
    EXPECT_EQ(e.treffer_text(), "3 ersetzt");
    e.textfeld()->undo();
    EXPECT_EQ(e.text_jetzt(), "kopf\na1 a2 a3\nfuss\n");
    // ersetzen rewrites only the differing middle: the block before it keeps its identity.
    QTextBlock erster = e.textfeld()->document()->firstBlock();
    const auto* daten_vorher = erster.layout();
    EXPECT_TRUE(e.ersetzen("kopf\nX\nfuss\n"));
    EXPECT_EQ(e.textfeld()->document()->firstBlock().layout(), daten_vorher);
    EXPECT_EQ(e.text_jetzt(), "kopf\nX\nfuss\n");
    EXPECT_FALSE(e.ersetzen("kopf\nX\nfuss\n"));
}

// After replace all the caret stays with its text: behind the edits before it, as far into an edit it stood in.
TEST(Editor, AlleErsetzenLaesstDenCursorBeiSeinemText) {
    const std::pair<int, int> faelle[] = {{2, 2}, {5, 5}, {7, 7}, {13, 16}, {14, 17}};  // before, after
    lktest::TestOrdner o;
    const auto pfad = o.datei("a.txt", "kopf\na1 a2 a3\nfuss\n").string();
    for (const auto& [vorher, nachher] : faelle) {
        Editor e;
        ASSERT_TRUE(e.oeffnen(pfad, false));
        QTextCursor c = e.textfeld()->textCursor();
        c.setPosition(vorher);
        e.textfeld()->setTextCursor(c);
        e.optionen_setzen(true, false, true);
        e.suche_setzen("a(\\d)");
        e.ersatz_setzen("bb$1");
        ASSERT_EQ(e.alle_ersetzen(), 3u);
        ASSERT_EQ(e.text_jetzt(), "kopf\nbb1 bb2 bb3\nfuss\n");
        EXPECT_EQ(e.textfeld()->textCursor().position(), nachher) << vorher;
    }
}

// Every editor opens where the last one was closed, under the window name the state file keeps; a frame
// left on a screen that is gone comes back onto a present one.
TEST(Editor, RahmenBleibtUndKommtAufDenSchirm) {
    lktest::XdgOrdner zustand("XDG_STATE_HOME");
    const QRect schirm = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect gewaehlt(schirm.x() + 10, schirm.y() + 20, 780, 400);
    {
        Editor e;
        EXPECT_EQ(e.size(), QSize(860, 680));  // nothing kept yet
        e.show();
        e.setGeometry(gewaehlt);
        e.close();
    }
    {
        Editor e;
        EXPECT_EQ(e.geometry(), gewaehlt);
        e.show();
        e.setGeometry(schirm.right() + 5000, schirm.bottom() + 5000, 780, 400);
        e.close();
    }
    Editor e;
    EXPECT_TRUE(schirm.contains(e.geometry())) << e.geometry().x() << "," << e.geometry().y();
    EXPECT_EQ(e.size(), QSize(780, 400));
    EXPECT_TRUE(std::filesystem::exists(zustand.ordner() / "larkspan/fenster.ini"));
}

// While a long file is read, the window names the language the file's beginning tells and shows no check
// yet: the empty window's "YAML ▾" and "✓ YAML in Ordnung" stood there until the text was in.
TEST(Editor, BeimLesenSpracheDesAnfangs) {
    lktest::TestOrdner o;
    struct Fall {
        const char* name;
        std::string inhalt;
        std::string sprache;
    };
    for (const Fall& f : {Fall{"a.txt", "nur Text\n", "Text"}, Fall{"b.json", "{\"a\": 1}\n", "JSON"},
                          Fall{"ohne", "{\n  \"a\": 1\n}\n", "JSON"}}) {
        Editor e;
        e.lesen_beginnt(o.datei(f.name, f.inhalt).string());
        EXPECT_EQ(e.sprache().name(), f.sprache) << f.name;
        EXPECT_EQ(e.findChild<QToolButton*>("sprache")->text().toStdString(), f.sprache + " ▾") << f.name;
        EXPECT_EQ(e.status(), "") << f.name;
    }
}

// Changing the search text drops the last search's count and marks at once and says that Return searches, in
// a short text and in one beyond the colouring limit alike; Return then finds the new text's matches.
TEST(Editor, NeuerSuchtextVergisstDieAltenTreffer) {
    lktest::TestOrdner o;
    std::string lang;
    while (lang.size() <= 1'000'000) lang += "etwas und noch etwas mehr\n";
    for (const std::string& text : {std::string("etwas und noch etwas mehr\n"), lang}) {
        Editor e;
        ASSERT_TRUE(e.oeffnen(o.datei("a.txt", text).string(), true));
        e.show();
        e.suche_setzen("etwas");
        e.suchen(0);
        EXPECT_EQ(e.treffer_text(), fmt::format("1 von {}", text.size() / 26 * 2));
        EXPECT_FALSE(e.textfeld()->extraSelections().empty());
        e.suche_setzen("etwas mehr");
        EXPECT_EQ(e.treffer_text(), "↩ sucht") << e.gross();
        EXPECT_TRUE(e.textfeld()->extraSelections().empty());
        e.suchen(0);
        EXPECT_EQ(e.treffer_text(), fmt::format("1 von {}", text.size() / 26));
        e.suche_setzen("");
        EXPECT_EQ(e.treffer_text(), "");
        EXPECT_TRUE(e.textfeld()->extraSelections().empty());
    }
}

namespace {
// Runs the event loop until `fertig` holds (at most a minute); gives how many turns a 1 ms timer saw.
template <class F>
int laufen_bis(F fertig) {
    int takte = 0;
    QTimer uhr;
    QObject::connect(&uhr, &QTimer::timeout, [&] { ++takte; });
    uhr.start(1);
    const auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fertig() && std::chrono::steady_clock::now() < bis) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return takte;
}

std::string alle_durch(std::string text, std::string_view was, std::string_view durch) {
    for (std::size_t p = 0; (p = text.find(was, p)) != std::string::npos; p += durch.size()) text.replace(p, was.size(), durch);
    return text;
}
}  // namespace

// Replace all in a long text with many matches works in slices while the event loop runs, the window locked
// meanwhile; it is one undo step that brings every byte back (CR, no-break spaces, characters beyond U+FFFF)
// and leaves the steps before it in the history; its undo and redo run in slices as well. Done at once, it
// held the window for seconds, and so did its undo.
TEST(Editor, AlleErsetzenImLangenTextInScheibenUndEinSchritt) {
    lktest::TestOrdner o;
    std::string text;
    while (text.size() <= 1'450'000) text += "etwas\xC2\xA0\xF0\x9F\x98\x80\r\n";  // a match per line
    Editor e;
    ASSERT_TRUE(e.oeffnen(o.datei("lang.txt", text).string(), false));
    e.show();
    tippen(e, "A");  // a step before the replacement
    const std::string vorher = "A" + text;
    ASSERT_EQ(e.text_jetzt(), vorher);
    const std::string nachher = alle_durch(vorher, "etwas", "X\xE2\x82\xAC");
    const auto n = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // A slice of the work in the document, then the event loop's turn: a state half done is seen between.
    auto halb = [&] {
        const auto s = e.ersetzung_stand();
        return s && s->first > 0 && s->first < s->second;
    };

    e.suche_setzen("etwas");
    e.ersatz_setzen("X€");
    EXPECT_EQ(e.alle_ersetzen(), 0u);  // goes on after the call
    EXPECT_TRUE(e.ersetzt_gerade());
    EXPECT_TRUE(e.textfeld()->isReadOnly());
    bool halb_gesehen = false;
    laufen_bis([&] {
        halb_gesehen = halb_gesehen || halb();
        return !e.ersetzt_gerade();
    });
    EXPECT_TRUE(halb_gesehen);
    ASSERT_FALSE(e.ersetzt_gerade());
    EXPECT_EQ(e.text_jetzt(), nachher);
    EXPECT_EQ(e.treffer_text(), fmt::format("{} ersetzt", n));
    EXPECT_FALSE(e.textfeld()->isReadOnly());
    EXPECT_TRUE(e.geaendert());

    e.textfeld()->undo();  // one step takes all of it back, in slices too
    EXPECT_TRUE(halb());
    laufen_bis([&] { return !e.ersetzt_gerade(); });
    EXPECT_EQ(e.text_jetzt(), vorher);
    e.textfeld()->undo();
    laufen_bis([&] { return !e.ersetzt_gerade(); });
    EXPECT_EQ(e.text_jetzt(), text);
    e.textfeld()->redo();
    e.textfeld()->redo();
    EXPECT_TRUE(halb());
    laufen_bis([&] { return !e.ersetzt_gerade(); });
    EXPECT_EQ(e.text_jetzt(), nachher);
}

// Every change notice of the document makes the view go over each line between its first and its last edit,
// and all edits of one turn make one notice. Replace all and its undo therefore change only lines close
// together in a turn: a few matches far apart in a long text went in at once, one notice over the whole text
// that held the window for seconds; and many matches between mostly empty lines spanned hundreds of thousands
// of lines a turn.
TEST(Editor, AlleErsetzenAendertJeSchrittNurNaheZeilen) {
    struct Fall {
        const char* name;
        int zeilen;     // lines of the text
        int abstand;    // one match every this many lines
        std::string zeile;  // the other lines
    };
    const Fall faelle[] = {
        {"wenige weit auseinander", 150'000, 30'000, "Zeile mit etwas Text, Ende"},
        {"viele zwischen leeren Zeilen", 1'250'000, 50, ""},
    };
    constexpr int GRENZE = 20'000;  // lines one notice may span
    lktest::TestOrdner o;
    for (const Fall& f : faelle) {
        std::string text;
        for (int i = 0; i < f.zeilen; ++i) text += (i % f.abstand == f.abstand / 2 ? "hier Seltenes" : f.zeile) + "\n";
        Editor e;
        ASSERT_TRUE(e.oeffnen(o.datei("lang.txt", text).string(), false));
        e.show();
        QTextDocument* d = e.textfeld()->document();
        int weiteste = 0, meldungen = 0;
        QObject::connect(d, &QTextDocument::contentsChange, &e, [&](int wo, int, int neu) {
            const int von = d->findBlock(wo).blockNumber();
            const QTextBlock bis = d->findBlock(wo + neu);
            weiteste = std::max(weiteste, (bis.isValid() ? bis.blockNumber() : d->blockCount() - 1) - von);
            ++meldungen;
        });
        e.suche_setzen("Seltenes");
        e.ersatz_setzen("X");
        e.alle_ersetzen();
        laufen_bis([&] { return !e.ersetzt_gerade(); });
        ASSERT_FALSE(e.ersetzt_gerade()) << f.name;
        EXPECT_EQ(e.text_jetzt(), alle_durch(text, "Seltenes", "X")) << f.name;
        EXPECT_EQ(e.treffer_text(), fmt::format("{} ersetzt", f.zeilen / f.abstand)) << f.name;
        EXPECT_LE(weiteste, GRENZE) << f.name << ": the widest of " << meldungen << " notices";

        weiteste = meldungen = 0;
        e.textfeld()->undo();
        laufen_bis([&] { return !e.ersetzt_gerade(); });
        ASSERT_FALSE(e.ersetzt_gerade()) << f.name;
        EXPECT_EQ(e.text_jetzt(), text) << f.name;
        EXPECT_LE(weiteste, GRENZE) << f.name << ": undo, the widest of " << meldungen << " notices";
    }
}

// While replace all searches a long text on its thread, the status line tells how far the search has come and
// that Esc cancels; every look of the window's timer says it again, so that nothing else written there meanwhile
// (the result of a check) stands in its place until the edits begin.
TEST(Editor, AlleErsetzenZeigtDieSucheImStatus) {
    lktest::TestOrdner o;
    std::string text;
    for (int i = 0; text.size() <= 1'300'000; ++i) text += fmt::format("Zeile {} mit etwas Text\n", i);
    const auto pfad = o.datei("lang.txt", text);
    Editor e;
    e.show();
    bool offen = false;
    e.oeffnen_lang(pfad.string(), false, std::make_shared<const std::string>(text), std::nullopt, [&] { offen = true; });
    laufen_bis([&] { return offen; });
    ASSERT_TRUE(offen);
    e.suche_setzen("etwas");
    e.ersatz_setzen("X");
    ASSERT_EQ(e.alle_ersetzen(), 0u);
    ASSERT_TRUE(e.ersetzt_gerade());
    ASSERT_FALSE(e.ersetzung_stand());  // the thread searches (the text as opened needs no copy)
    EXPECT_EQ(e.status(), "Ersetzen: Treffer gesucht 0 % · Esc bricht ab");
    laufen_bis([&] { return !e.ersetzt_gerade(); });
    EXPECT_EQ(e.treffer_text(), fmt::format("{} ersetzt", std::count(text.begin(), text.end(), '\n')));
}

// While the edits of a long replace all go into the document, the window already shows the text they lead to
// (from the line that was in view on), and so do the undo and a cancel, with the text they lead back to. Once
// the run is through, the text view shows again where the view was, or where the user scrolled the result to.
TEST(Editor, AlleErsetzenZeigtDasErgebnisSofort) {
    lktest::TestOrdner o;
    std::string text;
    for (int i = 0; text.size() <= 1'300'000; ++i) text += fmt::format("Zeile {} mit etwas Text\n", i);
    Editor e;
    e.resize(800, 600);
    ASSERT_TRUE(e.oeffnen(o.datei("lang.txt", text).string(), false));
    e.show();
    QPlainTextEdit* t = e.textfeld();
    tippen(e, "A");  // the text is copied out of the document, then searched on the thread
    const std::string vorher = "A" + text, nachher = alle_durch(vorher, "etwas", "X");
    auto zeile = [](const std::string& s, int nr) {  // line nr (from 0) of a text
        std::size_t a = 0;
        for (int i = 0; i < nr; ++i) a = s.find('\n', a) + 1;
        return QString::fromStdString(s.substr(a, s.find('\n', a) - a));
    };
    auto sicht = [&] { return e.findChild<editor::Grossansicht*>(); };
    auto oben = [&] { return t->cursorForPosition(QPoint(0, 0)).blockNumber(); };
    // The light view's first line in view and a line further down, against the text the run heads for.
    auto zeigt = [&](const std::string& ziel) -> std::string {
        const auto* g = sicht();
        if (!g || !g->isVisible() || g->geometry() != t->geometry()) return "keine Vorschau über dem Textfeld";
        for (const std::size_t nr : {g->erste(), g->erste() + 30, std::size_t{20'000}})
            if (g->block_text(nr) != zeile(ziel, static_cast<int>(nr)))
                return fmt::format("Zeile {}: {}", nr, g->block_text(nr).toStdString());
        return "";
    };
    QTextCursor c(t->document()->findBlockByNumber(1000));
    t->setTextCursor(c);
    t->verticalScrollBar()->setValue(990);
    QApplication::processEvents();
    const int vorher_oben = oben();
    ASSERT_GT(vorher_oben, 900);

    e.suche_setzen("etwas");
    e.ersatz_setzen("X");
    ASSERT_EQ(e.alle_ersetzen(), 0u);
    laufen_bis([&] { return e.ersetzung_stand().has_value() || !e.ersetzt_gerade(); });
    ASSERT_TRUE(e.ersetzt_gerade()) << "the edits were through before a turn of the event loop";
    EXPECT_EQ(zeigt(nachher), "");
    EXPECT_EQ(sicht()->erste(), static_cast<std::size_t>(vorher_oben));
    laufen_bis([&] { return !e.ersetzt_gerade(); });
    ASSERT_EQ(e.text_jetzt(), nachher);
    EXPECT_EQ(sicht(), nullptr);
    EXPECT_TRUE(t->isVisible() && t->updatesEnabled());
    EXPECT_EQ(oben(), vorher_oben);  // not moved: the view and the caret stay
    EXPECT_EQ(t->textCursor().blockNumber(), 1000);

    // The undo shows the old text at once; scrolled meanwhile, the text view takes that place.
    ASSERT_EQ(e.treffer_text(), fmt::format("{} ersetzt", std::count(text.begin(), text.end(), '\n')));
    t->undo();
    ASSERT_TRUE(e.ersetzt_gerade());
    EXPECT_EQ(e.treffer_text(), "");
    EXPECT_EQ(zeigt(vorher), "");
    sicht()->zeigen_ab(30'000);
    laufen_bis([&] { return !e.ersetzt_gerade(); });
    ASSERT_EQ(e.text_jetzt(), vorher);
    EXPECT_EQ(sicht(), nullptr);
    EXPECT_EQ(oben(), 30'000);
    EXPECT_EQ(t->textCursor().blockNumber(), 30'000);

    // Not scrolled, the caret and the view stay where they were (the document's own redo put the caret behind
    // the last edit of the first slice, and the view followed it).
    t->redo();
    ASSERT_TRUE(e.ersetzt_gerade());
    EXPECT_EQ(zeigt(nachher), "");
    laufen_bis([&] { return !e.ersetzt_gerade(); });
    ASSERT_EQ(e.text_jetzt(), nachher);
    EXPECT_EQ(oben(), 30'000);
    EXPECT_EQ(t->textCursor().blockNumber(), 30'000);
    EXPECT_EQ(t->textCursor().positionInBlock(), 0);
    t->undo();
    laufen_bis([&] { return !e.ersetzt_gerade(); });
    ASSERT_EQ(e.text_jetzt(), vorher);
    EXPECT_EQ(t->textCursor().blockNumber(), 30'000);

    // Cancelled halfway, the view turns to the text it goes back to.
    ASSERT_EQ(e.alle_ersetzen(), 0u);
    laufen_bis([&] { return (e.ersetzung_stand() && e.ersetzung_stand()->first > 0) || !e.ersetzt_gerade(); });
    ASSERT_TRUE(e.ersetzt_gerade());
    EXPECT_EQ(zeigt(nachher), "");
    e.ersetzen_abbrechen();
    EXPECT_EQ(zeigt(vorher), "");
    laufen_bis([&] { return !e.ersetzt_gerade(); });
    EXPECT_EQ(e.text_jetzt(), vorher);
    EXPECT_EQ(sicht(), nullptr);
    EXPECT_TRUE(t->isVisible() && t->updatesEnabled());
}

// "Abbrechen" (Esc) while replace all runs leaves the text as it was and no step in the history, whether it
// comes while the text is read or while the edits go in.
TEST(Editor, AlleErsetzenAbbrechen) {
    lktest::TestOrdner o;
    std::string text;
    for (int i = 0; text.size() <= 1'300'000; ++i) text += fmt::format("Zeile {} mit etwas Text\n", i);
    Editor e;
    ASSERT_TRUE(e.oeffnen(o.datei("lang.txt", text).string(), false));
    e.show();
    tippen(e, "A");
    const std::string vorher = "A" + text;
    e.suche_setzen("etwas");
    e.ersatz_setzen("X");
    for (const bool mitten : {false, true}) {
        ASSERT_EQ(e.alle_ersetzen(), 0u);
        // at once (the text is being read), or once some of the edits are in the document
        if (mitten) laufen_bis([&] { return e.ersetzung_stand() && e.ersetzung_stand()->first > 0; });
        ASSERT_TRUE(e.ersetzt_gerade());
        if (mitten) EXPECT_LT(e.ersetzung_stand()->first, e.ersetzung_stand()->second);
        e.ersetzen_abbrechen();
        laufen_bis([&] { return !e.ersetzt_gerade(); });
        EXPECT_EQ(e.text_jetzt(), vorher) << mitten;
        EXPECT_FALSE(e.textfeld()->document()->isRedoAvailable()) << mitten;
        EXPECT_FALSE(e.textfeld()->isReadOnly());
    }
    e.textfeld()->undo();  // the typed letter: nothing of the cancelled replacements stands before it
    laufen_bis([&] { return !e.ersetzt_gerade(); });
    EXPECT_EQ(e.text_jetzt(), text);
}

TEST(Editor, StelleFolgtDemCursor) {
    lktest::TestOrdner o;
    Editor e;
    ASSERT_TRUE(e.oeffnen(o.datei("a.txt", "").string(), false));
    EXPECT_EQ(e.stelle(), "Zeile 1 von 1, Spalte 1");
    ASSERT_TRUE(e.oeffnen(o.datei("b.txt", "\xF0\x9F\x98\x80x\nzwei\n").string(), false));
    QTextCursor c = e.textfeld()->textCursor();
    c.setPosition(2);
    c.setPosition(7, QTextCursor::KeepAnchor);
    e.textfeld()->setTextCursor(c);
    EXPECT_EQ(e.stelle(), "5 markiert · Zeile 1 von 3, Spalte 3");
}

// The ruler holds every number of its lines, in the numbers' font at its own size and at a large one: seven
// digits at the fixed 6.5 points per digit lost their first digit ("3039973" read "039973").
TEST(EditorReine, LinealFasstJedeZeilennummer) {
    for (const double groesse : {0.0, 24.0}) {
        QFont f = editor::lineal_schrift();
        if (groesse > 0) f.setPointSizeF(groesse);
        const QFontMetricsF m(f);
        for (const std::size_t n : {std::size_t{9}, std::size_t{99'999}, std::size_t{3'039'973}, std::size_t{99'999'999}}) {
            const QString zahl = QString::number(static_cast<qulonglong>(n));
            const int b = editor::lineal_breite(n, f);
            EXPECT_GE(b - editor::LINEAL_RECHTS - 2, m.horizontalAdvance(zahl)) << n << " bei " << f.pointSizeF() << " pt";
        }
    }
    // the ruler of the text view uses the numbers' own font
    EXPECT_EQ(editor::lineal_breite(3'039'973), editor::lineal_breite(3'039'973, editor::lineal_schrift()));
}

// "Sichern unter …" does not start where local copies of server files and archive entries live: a file
// saved there went with the copy. It starts beside any other file.
TEST(EditorReine, SichernUnterBeginntNichtBeiDenKopien) {
    lktest::TestOrdner o;
    const auto privat = privatordner::pfad();
    ASSERT_TRUE(privat);
    fs::create_directories(*privat / "Server-Bearbeitung" / "srv-1-1");
    fs::create_directories(konfig::cache_ordner() / "Archivkopien" / "x");
    fs::create_directories(o / "ä b");
    struct Fall {
        fs::path pfad;
        std::string ordner;
    };
    const std::vector<Fall> faelle = {
        {*privat / "Server-Bearbeitung" / "srv-1-1" / "prog.py", ""},
        {*privat / "a.txt", ""},
        {konfig::cache_ordner() / "Archivkopien" / "x" / "a.txt", ""},
        {o / "ä b" / "a.txt", (o / "ä b").string() + "/"},
        {o / "fehlt" / "a.txt", ""},
        {o / "a.txt", o.pfad().string() + "/"},
    };
    for (const auto& f : faelle) EXPECT_EQ(editor::sichern_unter_ordner(f.pfad.string()), f.ordner) << f.pfad;
}

// A restored text is counted at once: the display named the lines of the file that was opened.
TEST(Editor, WiederhergestellterTextWirdGezaehlt) {
    lktest::TestOrdner o;
    Editor e;
    ASSERT_TRUE(e.oeffnen(o.datei("a.txt", "eins\n").string(), true));
    EXPECT_EQ(e.stelle(), "Zeile 1 von 2, Spalte 1");
    e.wiederherstellen("eins\nzwei\ndrei\n");
    EXPECT_EQ(e.stelle(), "Zeile 1 von 4, Spalte 1");
    EXPECT_EQ(e.status(), "Text · UTF-8 · 3 Zeilen");
    EXPECT_FALSE(e.nur_lesen());
}

// One count of lines in the status texts: a final line feed adds none, and one line reads in the singular.
TEST(Editor, ZeilenzahlenInDerEinzahl) {
    struct Fall {
        std::string text;
        std::string status;  // the plain-text language's status line
        std::string info;    // the viewer's info line
    };
    const std::vector<Fall> faelle = {
        {"", "Text · UTF-8 · 0 Zeilen", "0 Zeilen, 0 Byte  –  t"},
        {"x", "Text · UTF-8 · 1 Zeile", "1 Zeile, 1 Byte  –  t"},
        {"x\n", "Text · UTF-8 · 1 Zeile", "1 Zeile, 2 Byte  –  t"},
        {"a\nb\n", "Text · UTF-8 · 2 Zeilen", "2 Zeilen, 4 Byte  –  t"},
        {"a\nb\nc", "Text · UTF-8 · 3 Zeilen", "3 Zeilen, 5 Byte  –  t"},
    };
    for (const auto& f : faelle) {
        EXPECT_EQ(editor::sprachen::text::Text().pruefen(f.text, "t.txt").text, f.status) << f.text;
        EXPECT_EQ(betrachter::info_text(f.text, "t"), f.info) << f.text;
    }
}

TEST(Editor, SuchenSpringtUndZaehlt) {
    lktest::TestOrdner o;
    Editor e;
    ASSERT_TRUE(e.oeffnen(o.datei("a.txt", "x a x a x").string(), true));
    e.suche_setzen("x");
    e.suchen(0);
    EXPECT_EQ(e.treffer_text(), "1 von 3");
    e.suchen(-1);
    EXPECT_EQ(e.treffer_text(), "3 von 3");
    e.suchen(1);
    EXPECT_EQ(e.treffer_text(), "1 von 3");
    e.suche_setzen("q");
    e.suchen(0);
    EXPECT_EQ(e.treffer_text(), "keine Treffer");
    // Replacing in a locked window is refused with the notice.
    e.suche_setzen("x");
    EXPECT_EQ(e.alle_ersetzen(), 0u);
    EXPECT_EQ(e.status(), "Erst zum Bearbeiten freigeben (F4)");
}

// A word found a hundred thousand times is marked where the text is in view, and follows the view: one
// marking per match of the whole text froze the window for minutes.
TEST(Editor, VieleTrefferWerdenImBlickMarkiert) {
    lktest::TestOrdner o;
    std::string text;
    for (int i = 0; i < 50000; ++i) text += "abc abc\n";
    Editor e;
    ASSERT_TRUE(e.oeffnen(o.datei("a.txt", text).string(), true));
    e.resize(860, 680);
    e.show();
    QApplication::processEvents();
    e.suche_setzen("abc");
    e.suchen(0);
    EXPECT_EQ(e.treffer_text(), "1 von 100000");
    auto markiert = [&] {
        std::vector<int> anfaenge;
        for (const auto& s : e.textfeld()->extraSelections()) anfaenge.push_back(s.cursor.selectionStart());
        return anfaenge;
    };
    auto m = markiert();
    ASSERT_FALSE(m.empty());
    EXPECT_LT(m.size(), 400u);
    EXPECT_EQ(m.front(), 0);
    // Scrolled to the end: the last match is marked there.
    e.textfeld()->verticalScrollBar()->setValue(e.textfeld()->verticalScrollBar()->maximum());
    m = markiert();
    ASSERT_FALSE(m.empty());
    EXPECT_LT(m.size(), 400u);
    EXPECT_EQ(m.back(), static_cast<int>(text.size()) - 4);
    // Stepping back from the first match goes to the last one, which is marked as the current one.
    e.textfeld()->verticalScrollBar()->setValue(0);
    e.suchen(-1);
    EXPECT_EQ(e.treffer_text(), "100000 von 100000");
    bool aktuell = false;
    for (const auto& s : e.textfeld()->extraSelections())
        if (s.cursor.selectionStart() == static_cast<int>(text.size()) - 4)
            aktuell = s.format.background().color() == QColor(255, 149, 0, 200);
    EXPECT_TRUE(aktuell);
}

TEST(Editor, SchliessenFragtNachAenderungen) {
    lktest::TestOrdner o;
    Fragen fragen;
    const auto pfad = o.datei("a.txt", "a");
    {
        Editor e;
        ASSERT_TRUE(e.oeffnen(pfad.string(), false));
        EXPECT_TRUE(e.aenderungen_klaeren());  // nothing unsaved: no question
        EXPECT_TRUE(fragen.gestellt.empty());
        tippen(e, "b");
        fragen.antworten = {2};  // Abbrechen
        EXPECT_FALSE(e.aenderungen_klaeren());
        EXPECT_EQ(fragen.gestellt.back().titel, "Änderungen an „a.txt“ sichern?");
        EXPECT_EQ(fragen.gestellt.back().knoepfe, (std::vector<std::string>{"Sichern", "Nicht sichern", "Abbrechen"}));
        bool verworfen = false;
        e.bei_verworfen = [&] { verworfen = true; };
        fragen.antworten = {1};  // Nicht sichern
        EXPECT_TRUE(e.aenderungen_klaeren());
        EXPECT_TRUE(verworfen);
        EXPECT_TRUE(e.aenderungen_klaeren());  // nothing left to ask
        EXPECT_EQ(lktest::lesen(pfad), "a");
        tippen(e, "c");  // the discarded "b" is still in the window
        fragen.antworten = {0};  // Sichern
        EXPECT_TRUE(e.aenderungen_klaeren());
        EXPECT_EQ(lktest::lesen(pfad), "bca");
    }
}

TEST(Editor, FarbenJeZeileUndTab) {
    lktest::TestOrdner o;
    Editor e;
    ASSERT_TRUE(e.oeffnen(o.datei("a.json", "{\n  \"k\": 1\n}\n").string(), false));
    const auto z = e.zeilenfarben(1);
    ASSERT_FALSE(z.empty());
    // The key is coloured as a name in its own line's units.
    EXPECT_EQ(z.front().start, 2u);
    EXPECT_EQ(z.front().art, 1u);
    // Return keeps the indentation the language computes.
    QTextCursor c = e.textfeld()->textCursor();
    c.setPosition(10);  // after `1`
    e.textfeld()->setTextCursor(c);
    QTest::keyClick(e.textfeld(), Qt::Key_Return);
    EXPECT_EQ(e.text_jetzt(), "{\n  \"k\": 1\n  \n}\n");
}

}  // namespace

namespace {

TEST(Editor, AbschnittZeigtSeineZeile) {
    lktest::TestOrdner o;
    Editor e;
    ASSERT_TRUE(e.oeffnen(o.datei("e.yaml", "a: 1\nsprungleiste:\n  anzeigen: ja\n  eintraege:\n    - x\n").string(), true));
    using yaml_baum::Teil;
    EXPECT_TRUE(e.abschnitt_zeigen({Teil::schluessel("sprungleiste"), Teil::schluessel("eintraege")}));
    EXPECT_EQ(e.textfeld()->textCursor().blockNumber(), 3);
    EXPECT_TRUE(e.abschnitt_zeigen({Teil::schluessel("sprungleiste"), Teil::schluessel("eintraege"), Teil::index(0)}));
    EXPECT_EQ(e.textfeld()->textCursor().blockNumber(), 4);
    // A section the text lacks: the caret goes to its nearest ancestor's line.
    EXPECT_TRUE(e.abschnitt_zeigen({Teil::schluessel("sprungleiste"), Teil::schluessel("fehlt")}));
    EXPECT_EQ(e.textfeld()->textCursor().blockNumber(), 1);
}

}  // namespace

namespace {

TEST(Editor, SchemaDanebenPrueftDenText) {
    lktest::TestOrdner o;
    o.datei("x.schema.json", R"({"type": "object", "properties": {"n": {"type": "number"}}})");
    Editor e;
    ASSERT_TRUE(e.oeffnen(o.datei("x.json", "{\n  \"n\": 1\n}\n").string(), false));
    EXPECT_TRUE(e.status().starts_with("✓ ")) << e.status();
    EXPECT_NE(e.status().find(", passt zum Schema"), std::string::npos) << e.status();
    EXPECT_TRUE(e.ersetzen("{\n  \"n\": \"eins\"\n}\n"));
    EXPECT_TRUE(e.status().starts_with("✗ Zeile 2: ")) << e.status();
    EXPECT_EQ(e.fehlerzeile(), std::optional<std::size_t>(2));
}

}  // namespace

namespace {

// The colours one pass over the whole text gives each line, in the line's own units.
std::vector<editor::sprache::Farbspanne> soll_farben(const std::vector<editor::sprache::Farbspanne>& alle,
                                                     std::size_t anfang, std::size_t ende) {
    std::vector<editor::sprache::Farbspanne> hier;
    for (const auto& s : alle) {
        const std::size_t a = std::max(s.start, anfang), b = std::min(s.start + s.laenge, ende);
        if (b > a) hier.push_back({a - anfang, b - a, s.art});
    }
    return hier;
}

void farben_wie_ein_durchgang(const Editor& e) {
    const auto alle = lktest::json_farben_ein_durchgang(e.text_jetzt());
    std::size_t anfang = 0;
    for (QTextBlock b = e.textfeld()->document()->begin(); b.isValid(); b = b.next()) {
        const auto laenge = static_cast<std::size_t>(b.length() - 1);
        ASSERT_EQ(e.zeilenfarben(b.blockNumber()), soll_farben(alle, anfang, anfang + laenge))
            << "Zeile " << b.blockNumber() + 1 << " in:\n" << e.text_jetzt();
        anfang += laenge + 1;
    }
}

// The JSON text both colour tests start from, and its edit: a comma three lines below makes "a" a value;
// a colon there makes it a key again.
constexpr const char* KOMMA_JSON = "{\r\n  \"a\"\n\n  , [1, \"x\\\n y\"],\n  /* k\n */ \"b\": 2\n}\n";
void doppelpunkt_statt_komma(Editor& e) {
    QTextCursor c(e.textfeld()->document()->findBlockByNumber(3));
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 2);
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    EXPECT_EQ(e.zeilenfarben(1).front().art, 2u);
    c.insertText(":");
    EXPECT_EQ(e.zeilenfarben(1).front().art, 1u);
    farben_wie_ein_durchgang(e);
}

// Each edit colours from its line on, and lines above whose colours wait for what follows (a key whose
// colon stands lines further down) are coloured again: after every edit each line carries the colours of
// one pass over the whole text.
TEST(Editor, ZeilenfarbenFolgenJederAenderung) {
    lktest::TestOrdner o;
    Editor e;
    ASSERT_TRUE(e.oeffnen(o.datei("z.json", KOMMA_JSON).string(), false));
    farben_wie_ein_durchgang(e);
    doppelpunkt_statt_komma(e);
    std::mt19937 zufall(7);
    for (int k = 0; k < 400; ++k) {
        QTextDocument* d = e.textfeld()->document();
        const int n = d->characterCount() - 1;
        const int a = std::uniform_int_distribution<int>(0, n)(zufall);
        const int b = std::min(n, a + std::uniform_int_distribution<int>(0, 3)(zufall));
        std::string stueck = lktest::json_zufall(zufall, 3);
        std::erase(stueck, '\r');  // typing gives no CR of its own
        QTextCursor t(d);
        t.setPosition(a);
        t.setPosition(b, QTextCursor::KeepAnchor);
        t.insertText(QString::fromUtf8(stueck));
        farben_wie_ein_durchgang(e);
        if (HasFatalFailure()) return;
    }
}

// A text beyond the colouring limit is filled in without colours; once an edit brings it under the limit the
// colours come back and follow every edit again, lines above a change whose colours wait for it included.
TEST(Editor, ZeilenfarbenNachEinemZuLangenText) {
    lktest::TestOrdner o;
    std::string lang = "[\n";
    while (lang.size() <= 1'000'000) lang += "  \"eine Zeile, damit es viel wird\",\n";
    lang += "  1\n]\n";
    Editor e;
    ASSERT_TRUE(e.oeffnen(o.datei("lang.json", lang).string(), false));
    e.ansicht_setzen(false);
    ASSERT_TRUE(e.gross());
    EXPECT_TRUE(e.zeilenfarben(1).empty());
    EXPECT_EQ(e.text_jetzt(), lang);
    const std::uint64_t vorher = e.aenderungen();
    ASSERT_TRUE(e.ersetzen(KOMMA_JSON));
    EXPECT_EQ(e.aenderungen(), vorher + 1);
    ASSERT_FALSE(e.gross());
    farben_wie_ein_durchgang(e);
    doppelpunkt_statt_komma(e);
    EXPECT_EQ(e.aenderungen(), vorher + 2);
}

// A long text is checked on the check thread: right after a key the status line still waits, and then
// shows the check of the text as it is, as one check of it at once would.
TEST(Editor, LangerTextWirdNebenherGeprueft) {
    lktest::TestOrdner o;
    std::string json = "[\n";
    for (int i = 0; i < 40'000; ++i) json += "  1,\n";
    json += "  1\n]\n";
    Editor e;
    ASSERT_TRUE(e.oeffnen(o.datei("lang.json", json).string(), false));
    // Typing happens in the text view; the form of 40,000 rows is not what this test is about.
    e.ansicht_setzen(false);
    e.pruefung_abwarten();
    EXPECT_EQ(e.status(), "✓ JSON in Ordnung · 40.003 Zeilen");
    QTextCursor c(e.textfeld()->document()->findBlockByNumber(1));
    c.movePosition(QTextCursor::EndOfBlock);
    e.textfeld()->setTextCursor(c);
    tippen(e, "x");
    EXPECT_FALSE(e.pruefung_gezeigt());
    e.pruefung_abwarten();
    EXPECT_EQ(e.status(), "✗ " + e.pruefen_text(e.text_jetzt()).text);
    EXPECT_EQ(e.fehlerzeile(), std::optional<std::size_t>(2));
    // A burst of changes, wrong and right by turns: only the last text's check is shown.
    QTest::keyClick(e.textfeld(), Qt::Key_Backspace);
    for (int k = 0; k < 20; ++k) {
        tippen(e, "x");
        QApplication::processEvents();
        QTest::keyClick(e.textfeld(), Qt::Key_Backspace);
        QApplication::processEvents();
    }
    e.pruefung_abwarten();
    EXPECT_EQ(e.status(), "✓ JSON in Ordnung · 40.003 Zeilen");
    EXPECT_EQ(e.fehlerzeile(), std::nullopt);
}

// The first row: lock, save, save as, separator, language, view switch from the left; line numbers and
// share at the right edge; the language button is as wide as its title, at most 160.
TEST(Editor, ErsteReiheLiegtWieVorgegeben) {
    lktest::TestOrdner o;
    Editor e;
    ASSERT_TRUE(e.oeffnen(o.datei("r.json", "{}\n").string(), false));
    e.resize(900, 680);
    e.show();
    QApplication::processEvents();
    QWidget* inhalt = e.centralWidget();
    auto teil = [&](const char* name) {
        auto* w = e.findChild<QWidget*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    };
    auto x = [&](const char* name) { return teil(name)->mapTo(inhalt, QPoint(0, 0)).x(); };
    auto y = [&](const char* name) { return teil(name)->mapTo(inhalt, QPoint(0, 0)).y(); };
    auto rechts = [&](const char* name) { return x(name) + teil(name)->width(); };
    EXPECT_EQ(x("bearbeiten"), 8);
    EXPECT_EQ(x("sichern"), rechts("bearbeiten") + 2);
    EXPECT_EQ(x("sichern_unter"), rechts("sichern") + 2);
    EXPECT_EQ(x("trenner"), rechts("sichern_unter") + 8);
    EXPECT_EQ(teil("trenner")->width(), 1);
    EXPECT_EQ(x("sprache"), rechts("sichern_unter") + 16);
    EXPECT_EQ(x("umschalter"), rechts("sprache") + 6);
    EXPECT_EQ(teil("umschalter")->width(), 160);
    EXPECT_TRUE(teil("umschalter")->isVisible());
    EXPECT_EQ(x("nummern"), inhalt->width() - 80);
    EXPECT_EQ(x("teilen"), inhalt->width() - 44);
    for (const char* n : {"bearbeiten", "sichern", "sichern_unter", "sprache", "umschalter", "nummern", "teilen"}) {
        EXPECT_EQ(y(n), 6) << n;
        EXPECT_EQ(teil(n)->height(), 24) << n;
    }
    EXPECT_EQ(y("trenner"), 9);
    auto* sprache = static_cast<QToolButton*>(teil("sprache"));
    EXPECT_EQ(sprache->text(), "JSON ▾");
    EXPECT_EQ(sprache->toolTip(), "Sprache: JSON – Klick wählt eine andere für dieses Fenster");
    // A wider window moves only the right-hand buttons.
    e.resize(1000, 680);
    QApplication::processEvents();
    EXPECT_EQ(x("teilen"), inhalt->width() - 44);
    EXPECT_EQ(x("bearbeiten"), 8);
    // Text offers no form: the switch goes; a title too wide is cut at 160.
    QFont gross = sprache->font();
    gross.setPixelSize(60);
    sprache->setFont(gross);
    e.sprache_waehlen(editor::sprache::Art{editor::sprache::Art::Text});
    EXPECT_FALSE(teil("umschalter")->isVisible());
    EXPECT_EQ(sprache->width(), 160);
    EXPECT_TRUE(sprache->text().endsWith("… ▾")) << sprache->text().toStdString();
    EXPECT_EQ(sprache->toolTip(), "Sprache: Text – Klick wählt eine andere für dieses Fenster");

    // Moving and resizing place the buttons and leave their texts alone.
    struct Zaehler : QObject {
        int tipps = 0;
        bool eventFilter(QObject*, QEvent* ev) override {
            if (ev->type() == QEvent::ToolTipChange) ++tipps;
            return false;
        }
    } zaehler;
    sprache->installEventFilter(&zaehler);
    const QString gekuerzt = sprache->text();
    for (int breite : {950, 1100, 900}) {
        e.resize(breite, 680);
        QApplication::processEvents();
        EXPECT_EQ(x("teilen"), inhalt->width() - 44) << breite;
    }
    e.move(e.pos() + QPoint(30, 20));
    QApplication::processEvents();
    EXPECT_EQ(zaehler.tipps, 0);
    EXPECT_EQ(sprache->text(), gekuerzt);
    EXPECT_EQ(sprache->width(), 160);
    // A new font is measured again at the next placing.
    sprache->setFont(QFont());
    e.resize(1000, 680);
    QApplication::processEvents();
    EXPECT_EQ(sprache->text(), "Text ▾");
    EXPECT_LT(sprache->width(), 160);
    EXPECT_EQ(x("umschalter"), rechts("sprache") + 6);
}

}  // namespace
