#include "lk-app/editor/editor.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "gemeinsam/fragen.h"
#include "gemeinsam/testordner.h"
#include "lk-app/editor/sprachen/json.h"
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
    EXPECT_FALSE(e.abschnitt_zeigen({Teil::schluessel("fehlt")}));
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
