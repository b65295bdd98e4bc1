/*
 * Checks the rules for marking, selecting and moving in a list of entries. Marks are kept as
 * names, while the cursor works on rows, and Zeilen translates between the two, with an optional
 * ".." row on top. The tests share the entries from seite() and go from single marks through
 * patterns and ranges to the meaning of keys and the search by typing. Cursor rows and times are
 * passed in as arguments, so no window and no waiting is needed.
 */
#include <gtest/gtest.h>

#include <QtCore/qnamespace.h>

#include "lk-app/seiten/markierung.h"

using lk_vfs::Eintrag;
using lk_vfs::EintragArt;
using namespace markierung;

namespace {

Eintrag eintrag(std::string name, EintragArt art = EintragArt::Datei) {
    Eintrag e;
    e.name = std::move(name);
    e.art = art;
    return e;
}

// A fixture page in page order: folders first, then files.
Eintraege seite() {
    // The folder "x.jpg" is named like an image so that a file pattern can be seen to leave it
    // alone, and "Notiz.TXT" tests upper case. With the ".." row in front, the entry at index i
    // sits on row i + 1, so "a.jpg" is on row 4.
    return {eintrag("alte Fotos", EintragArt::Ordner), eintrag("neu", EintragArt::Ordner),
            eintrag("x.jpg", EintragArt::Ordner),      eintrag("a.jpg"),
            eintrag("b.png"),                           eintrag("c.txt"),
            eintrag("Notiz.TXT")};
}

std::vector<std::string> namen(const Eintraege& e, const std::vector<std::size_t>& idx) {
    std::vector<std::string> r;
    for (auto i : idx) r.push_back(e[i].name);
    return r;
}

// Copies the marks into an ordered set, so the comparisons do not rely on the order in which
// Marken yields them.
std::set<std::string> sortiert(const Marken& m) { return {m.begin(), m.end()}; }

}  // namespace

TEST(Markierung, ZeilenUndMarkierenIgnoriertHochZeile) {
    const auto e = seite();
    // The flag adds the ".." row: seven entries give eight rows. Row 0 and rows outside 0 to 7
    // belong to no entry, and marking them below must change nothing.
    const Zeilen z{e, true};
    EXPECT_EQ(z.anzahl(), 8);
    EXPECT_FALSE(z.eintrag(0));
    EXPECT_FALSE(z.eintrag(-1));
    EXPECT_FALSE(z.eintrag(8));
    EXPECT_EQ(z.eintrag(1), 0u);
    EXPECT_EQ(z.zeile_von_name("a.jpg"), 4);
    Marken m;
    markieren(z, m, 0, Modus::An);
    markieren(z, m, -3, Modus::Um);
    markieren(z, m, 99, Modus::An);
    EXPECT_TRUE(m.empty());
    // Um toggles, while An and Ab set a fixed state, so marking row 5 twice still leaves it
    // marked.
    markieren(z, m, 4, Modus::Um);
    markieren(z, m, 5, Modus::An);
    markieren(z, m, 5, Modus::An);
    EXPECT_EQ(sortiert(m), (std::set<std::string>{"a.jpg", "b.png"}));
    markieren(z, m, 4, Modus::Um);
    markieren(z, m, 5, Modus::Ab);
    EXPECT_TRUE(m.empty());
}

TEST(Markierung, AuswahlInListenreihenfolgeSonstCursor) {
    const auto e = seite();
    const Zeilen z{e, true};
    Marken m;
    EXPECT_TRUE(auswahl(z, m, 0).empty());   // cursor on ".."
    EXPECT_TRUE(auswahl(z, m, -1).empty());  // no cursor
    EXPECT_EQ(namen(e, auswahl(z, m, 6)), (std::vector<std::string>{"c.txt"}));
    // Marked in the order 7, 1, 4, yet the result follows the list. The cursor on row 6 no longer
    // counts once a valid mark exists.
    markieren(z, m, 7, Modus::An);
    markieren(z, m, 1, Modus::An);
    markieren(z, m, 4, Modus::An);
    EXPECT_EQ(namen(e, auswahl(z, m, 6)), (std::vector<std::string>{"alte Fotos", "a.jpg", "Notiz.TXT"}));
    // a mark whose entry vanished does not count
    Marken weg{"gibt es nicht"};
    // A mark without an entry must not lead to an empty selection: the entry under the cursor
    // steps in, here row 2, "neu".
    EXPECT_EQ(namen(e, auswahl(z, weg, 2)), (std::vector<std::string>{"neu"}));
}

TEST(Markierung, GruppeAlleKeineUmkehren) {
    const auto e = seite();
    struct Fall {
        std::string muster;
        std::set<std::string> erwartet;
    };
    // Patterns are separated by semicolons, blanks around them are ignored, and so are empty
    // parts. A trailing slash selects folders only, and without it files only; hence "*" leaves
    // the folders out. Case is ignored, and "?" stands for exactly one character, so "?.txt"
    // misses "Notiz.TXT".
    const std::vector<Fall> faelle = {
        {"*.jpg; *.PNG ;", {"a.jpg", "b.png"}},
        {"alt*/", {"alte Fotos"}},
        {"*", {"a.jpg", "b.png", "c.txt", "Notiz.TXT"}},
        {"*/", {"alte Fotos", "neu", "x.jpg"}},
        {"*;*/", {"alte Fotos", "neu", "x.jpg", "a.jpg", "b.png", "c.txt", "Notiz.TXT"}},
        {"?.txt", {"c.txt"}},
        {"*.txt", {"c.txt", "Notiz.TXT"}},
        {"", {}},
        {" ; ;", {}},
    };
    for (const auto& f : faelle) {
        Marken m;
        gruppe(e, m, f.muster, true);
        EXPECT_EQ(sortiert(m), f.erwartet) << f.muster;
    }
    // unmarking removes only the matching names
    Marken m;
    alle(e, m);
    EXPECT_EQ(m.size(), e.size());
    // The return value counts the affected entries: "c.txt" and "Notiz.TXT" from the first
    // pattern, the folder "neu" from the second.
    EXPECT_EQ(gruppe(e, m, "*.txt;neu/", false), 3u);
    EXPECT_EQ(sortiert(m), (std::set<std::string>{"alte Fotos", "x.jpg", "a.jpg", "b.png"}));
    // invert: folders keep their state
    umkehren(e, m);
    // Only files change sides: "a.jpg" and "b.png" lose their marks, the two text files gain them.
    EXPECT_EQ(sortiert(m), (std::set<std::string>{"alte Fotos", "x.jpg", "c.txt", "Notiz.TXT"}));
    // "*" then "*" (invert) leaves only the folders' state
    Marken n;
    gruppe(e, n, "*", true);
    umkehren(e, n);
    EXPECT_TRUE(n.empty());
    m.clear();
    EXPECT_TRUE(m.empty());
}

TEST(Markierung, MarkenUeberlebenUmsortierenUndNeuLaden) {
    auto e = seite();
    Marken m;
    gruppe(e, m, "*.jpg;*.png;neu/", true);
    std::reverse(e.begin(), e.end());
    // After the reversal the same three names are found at new positions and come out in the new
    // order. Marks stored as row numbers would now point at other entries.
    EXPECT_EQ(namen(e, auswahl(Zeilen{e, false}, m, 0)), (std::vector<std::string>{"b.png", "a.jpg", "neu"}));
    std::erase_if(e, [](const Eintrag& x) { return x.name == "b.png"; });  // deleted meanwhile
    e.push_back(eintrag("neu.jpg"));
    // Removes the name whose entry is gone, so a later file called "b.png" would not appear
    // marked. The added "neu.jpg" stays unmarked although the earlier pattern fits it, since
    // patterns act only at the moment of the call.
    bereinigen(e, m);
    EXPECT_EQ(sortiert(m), (std::set<std::string>{"a.jpg", "neu"}));
}

// The result is the name directly below the second path on the way to the first, for placing the
// cursor after going up. There is none when the second path is no real ancestor: going down, the
// same folder with a trailing slash, or "/a" against "/ab/c", which share only leading characters.
TEST(Markierung, SprungCursor) {
    EXPECT_EQ(sprung_cursor("/a/b/c", "/a"), "b");
    EXPECT_EQ(sprung_cursor("/Users/ab/Documents/x", "/Users"), "ab");
    EXPECT_EQ(sprung_cursor("/Users", "/Users/ab"), std::nullopt);
    EXPECT_EQ(sprung_cursor("/a/b", "/a/b/"), std::nullopt);
    EXPECT_EQ(sprung_cursor("/ab/c", "/a"), std::nullopt);
    EXPECT_EQ(sprung_cursor("/x/y", "/"), "x");
    EXPECT_EQ(sprung_cursor("/sftp:nas/srv/a", "/sftp:nas"), "srv");
}

TEST(Markierung, CursorZielUndSeitenschritt) {
    // The step is the number of whole rows that fit, less one, and at least one: 200 / (17 + 2)
    // gives 10 rows and a step of 9, while a height of 10 fits no row and still moves by one.
    EXPECT_EQ(seiten_schritt(40, 17, 2), 1);   // two rows visible → one row
    EXPECT_EQ(seiten_schritt(10, 17, 2), 1);
    EXPECT_EQ(seiten_schritt(200, 17, 2), 9);  // floor(200/19) = 10
    struct Fall {
        // Here anzahl is the signed number of rows for Bewegung::Schritt; the other movements
        // carry 0.
        Bewegung b;
        int anzahl, cur, erwartet;
    };
    for (const auto& f : std::vector<Fall>{{Bewegung::Schritt, 1, 3, 4},
                                           {Bewegung::Schritt, 1, 9, 9},
                                           {Bewegung::Schritt, -1, 0, 0},
                                           {Bewegung::Schritt, -1, -1, 0},
                                           {Bewegung::Anfang, 0, 5, 0},
                                           {Bewegung::Ende, 0, 2, 9},
                                           {Bewegung::SeiteHoch, 0, 5, 1},
                                           {Bewegung::SeiteHoch, 0, 2, 0},
                                           {Bewegung::SeiteRunter, 0, 5, 9},
                                           {Bewegung::SeiteRunter, 0, -1, 4}}) {
        // With 10 rows and a page step of 4, results stay within 0 to 9. A missing cursor (-1)
        // counts as row 0: a page down from there gives 4, not 3.
        EXPECT_EQ(cursor_ziel(f.b, f.anzahl, f.cur, 10, 4), f.erwartet) << static_cast<int>(f.b) << " " << f.cur;
    }
}

TEST(Markierung, ErweiternMitShift) {
    const auto e = seite();
    const Zeilen z{e, true};
    Marken m;
    // Shift+Down on an unmarked entry marks the row it leaves
    cursor_erweitern(z, m, Bewegung::Schritt, 4, 5);
    // The state of the row being left decides between marking and unmarking. A single step changes
    // only that row, so the row it arrives on, 5, is still unmarked.
    EXPECT_EQ(sortiert(m), (std::set<std::string>{"a.jpg"}));
    cursor_erweitern(z, m, Bewegung::Schritt, 5, 6);
    EXPECT_EQ(sortiert(m), (std::set<std::string>{"a.jpg", "b.png"}));
    // Shift+Up back over a marked entry unmarks it
    cursor_erweitern(z, m, Bewegung::Schritt, 5, 4);
    EXPECT_EQ(sortiert(m), (std::set<std::string>{"a.jpg"}));
    // Shift+End from a marked entry unmarks from the cursor to the end
    m = {"a.jpg", "b.png", "c.txt", "Notiz.TXT", "neu"};
    cursor_erweitern(z, m, Bewegung::Ende, 4, 7);
    // A jump, unlike a step, includes the row it arrives on: rows 4 to 7 lose their marks, and
    // "neu" on row 2 lies outside the range.
    EXPECT_EQ(sortiert(m), (std::set<std::string>{"neu"}));
    // from ".." the range is marked, ".." itself stays unmarked
    Marken n;
    cursor_erweitern(z, n, Bewegung::SeiteRunter, 0, 3);
    EXPECT_EQ(sortiert(n), (std::set<std::string>{"alte Fotos", "neu", "x.jpg"}));
    // Shift-click on ".." marks between the cursor and the top
    Marken k;
    klick_bereich(z, k, 3, 0);
    EXPECT_EQ(sortiert(k), (std::set<std::string>{"alte Fotos", "neu", "x.jpg"}));
    // Shift-click on a marked entry unmarks the range
    klick_bereich(z, k, 1, 2);
    // Both ends of the range belong to it: rows 1 and 2 lose their marks, row 3 keeps its own.
    EXPECT_EQ(sortiert(k), (std::set<std::string>{"x.jpg"}));
}

TEST(Markierung, Tastentabelle) {
    auto t = [](int code, std::string text = {}, bool shift = false) {
        Taste k;
        k.code = code;
        k.text = std::move(text);
        k.shift = shift;
        return k;
    };
    // The two flags are separate inputs: beschaeftigt makes the page swallow ordinary keys, while
    // lesen gives Escape something to cancel. Without lesen, Escape is left unhandled.
    struct Fall {
        Taste taste;
        bool beschaeftigt, lesen;
        Aktion aktion;
    };
    auto mit = [](Taste k, bool strg, bool alt, bool meta) {
        k.strg = strg;
        k.alt = alt;
        k.meta = meta;
        return k;
    };
    // The modifier check comes before the busy check: the last row has Meta held on a busy page
    // and expects NichtBehandelt, not Verschluckt. Arrow keys without Shift are left unhandled,
    // and a text of two characters such as "**" triggers nothing.
    const std::vector<Fall> faelle = {
        {t(Qt::Key_Return), false, false, Aktion::Oeffnen},
        {t(Qt::Key_Enter), false, false, Aktion::Oeffnen},
        {t(Qt::Key_Tab), false, false, Aktion::AndereSeite},
        {t(Qt::Key_Backtab, {}, true), false, false, Aktion::AndereSeite},
        {t(Qt::Key_Space, " "), false, false, Aktion::MarkeUmschalten},
        {t(Qt::Key_Insert), false, false, Aktion::MarkeUmschalten},
        {t(Qt::Key_Backspace), false, false, Aktion::Hoch},
        {t(Qt::Key_Escape), false, false, Aktion::NichtBehandelt},
        {t(Qt::Key_Escape), false, true, Aktion::Abbrechen},
        {t(Qt::Key_Down), false, false, Aktion::NichtBehandelt},
        {t(Qt::Key_Up), false, false, Aktion::NichtBehandelt},
        {t(Qt::Key_Asterisk, "*", true), false, false, Aktion::Umkehren},
        {t(Qt::Key_Plus, "+"), false, false, Aktion::GruppeMarkieren},
        {t(Qt::Key_Minus, "-"), false, false, Aktion::GruppeAbwaehlen},
        {t(Qt::Key_A, "a"), false, false, Aktion::NichtBehandelt},
        {t(Qt::Key_Adiaeresis, "ä"), false, false, Aktion::NichtBehandelt},
        {t(Qt::Key_unknown, "**"), false, false, Aktion::NichtBehandelt},
        // busy page: only Tab and Escape act
        {t(Qt::Key_Return), true, true, Aktion::Verschluckt},
        {t(Qt::Key_Space, " "), true, true, Aktion::Verschluckt},
        {t(Qt::Key_A, "a"), true, true, Aktion::Verschluckt},
        {t(Qt::Key_Tab), true, true, Aktion::AndereSeite},
        {t(Qt::Key_Escape), true, true, Aktion::Abbrechen},
        // with Ctrl, Alt or Meta the menus decide
        {mit(t(Qt::Key_Space, " "), true, false, false), false, false, Aktion::NichtBehandelt},
        {mit(t(Qt::Key_Down), false, true, false), false, false, Aktion::NichtBehandelt},
        {mit(t(Qt::Key_A, "a"), false, false, true), true, true, Aktion::NichtBehandelt},
    };
    for (std::size_t i = 0; i < faelle.size(); ++i) {
        const auto& f = faelle[i];
        EXPECT_EQ(taste_deuten(f.taste, f.beschaeftigt, f.lesen).aktion, f.aktion) << "Fall " << i;
    }
    // The table compares only the action, so the movement details are checked here. Shift shows up
    // as erweitern, which separates extending the marks from merely moving.
    auto d = taste_deuten(t(Qt::Key_Down, {}, true), false, false);
    EXPECT_EQ(d.aktion, Aktion::Cursor);
    EXPECT_EQ(d.schritte, 1);
    EXPECT_TRUE(d.erweitern);
    d = taste_deuten(t(Qt::Key_End), false, false);
    EXPECT_EQ(d.bewegung, Bewegung::Ende);
    EXPECT_FALSE(d.erweitern);
    d = taste_deuten(t(Qt::Key_PageUp, {}, true), false, false);
    EXPECT_EQ(d.bewegung, Bewegung::SeiteHoch);
    EXPECT_TRUE(d.erweitern);
}

TEST(Markierung, Tippsuche) {
    // rows: "..", then the page in natural order
    const std::vector<std::optional<std::string>> zeilen = {
        std::nullopt, "Bilder", "bild2", "bild10", "Ärger", "c", "Cäsar"};
    // Row 0 yields no text, which is how the search knows that ".." can never be a match.
    auto text_von = [&](int z) { return zeilen[static_cast<std::size_t>(z)]; };
    const int n = static_cast<int>(zeilen.size());
    using namespace std::chrono_literals;
    // The limit is the longest pause within one search text. The times are handed in with each
    // key, so the test can jump by seconds without sleeping.
    Tippsuche s(1000ms);
    Tippsuche::Uhr::time_point t0{};

    EXPECT_EQ(s.tippen("b", t0, 0, n, text_von), 1);
    // While a text grows, the current row stays as long as it still fits: "bi" keeps "Bilder"
    // although "bild2" fits as well. Only "bild1" forces a move, to "bild10" on row 3.
    EXPECT_EQ(s.tippen("i", t0 + 100ms, 1, n, text_von), 1);
    EXPECT_EQ(s.tippen("l", t0 + 200ms, 1, n, text_von), 1);
    EXPECT_EQ(s.tippen("d", t0 + 300ms, 1, n, text_von), 1);
    EXPECT_EQ(s.tippen("1", t0 + 400ms, 1, n, text_von), 3);
    EXPECT_EQ(s.text(), "bild1");
    // nothing matches: the cursor stays (no result)
    EXPECT_EQ(s.tippen("x", t0 + 500ms, 3, n, text_von), std::nullopt);
    // a pause starts a new text; umlauts and case do not matter
    EXPECT_EQ(s.tippen("ä", t0 + 5s, 3, n, text_von), 4);
    // a repeated letter steps through the rows beginning with it, wrapping, never onto ".."
    EXPECT_EQ(s.tippen("c", t0 + 10s, 4, n, text_von), 5);
    // The second "c" comes within the limit but does not make the text "cc", which would match
    // nothing; it moves on to "Cäsar", and the third wraps around to row 5.
    EXPECT_EQ(s.tippen("c", t0 + 10s + 100ms, 5, n, text_von), 6);
    EXPECT_EQ(s.tippen("c", t0 + 10s + 200ms, 6, n, text_von), 5);
    // a new search begins after the cursor and wraps in row order
    EXPECT_EQ(s.tippen("b", t0 + 20s, 2, n, text_von), 3);
    // Ten seconds later this is a new search, not a repeated letter. No row after 3 begins with
    // "b", so it wraps past ".." to row 1.
    EXPECT_EQ(s.tippen("b", t0 + 30s, 3, n, text_von), 1);
}
