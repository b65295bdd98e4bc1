/*
 * Checks the rename logic without touching a disk, in the order a rename passes through it: new
 * names are built from search and replace steps, judged against the old and existing names, and
 * then applied as a plan. Building names is driven by a table and gives either a complete list or
 * one error text. The run works on an in-memory folder that records its calls and can fail at a
 * chosen one, so the order of renames and the roll-back can be compared exactly.
 */
#include "lk-app/umbenennen/umbenennen.h"

#include <gtest/gtest.h>

#include "gemeinsam/zeitfaktor.h"

#include <unistd.h>

#include <chrono>
#include <map>
#include <set>

#include <fmt/format.h>

#include "lk-vfs/lib.h"

namespace {

using umbenennen::Optionen;
using umbenennen::Pruefung;
using umbenennen::Schritt;
using umbenennen::Ziel;
using A = Pruefung::Art;

// Every entry carries the modification time 2023-11-14 22:13:20 UTC; the table runs in UTC.
Ziel datei(std::string name) { return Ziel{std::move(name), 1'700'000'000, false}; }
// The flag marks a folder, whose name has no extension: "Bilder.alt" is all name, so [N] gives
// "Bilder.alt" and [E] nothing.
Ziel ordner(std::string name) { return Ziel{std::move(name), 1'700'000'000, true}; }

// One row of the table. A row with `fehler` set expects exactly that text, any other row exactly
// the names in `erwartet`. Because `optionen` comes last, a row that needs options but expects no
// error has to write nullptr in between. `wie` only labels the row in a failure message.
struct Fall {
    const char* wie;
    std::vector<Schritt> schritte;
    std::vector<Ziel> ziele;
    std::vector<std::string> erwartet;  // empty together with a `fehler`: an error is expected
    const char* fehler = nullptr;
    Optionen optionen = {};
};

// The number of digits is a minimum width, and the sign does not count towards it: -2 with three
// digits gives -002. Widths out of range are pulled back, so 0 counts as 1 and 40 gives twelve
// digits.
Optionen mit_start(std::int64_t start, std::uint32_t stellen = 3) {
    Optionen o;
    o.zaehler_start = start;
    o.zaehler_stellen = stellen;
    return o;
}
// Used with an empty list of steps, so only the letter case changes the name. It covers the
// extension too: "straße.txt" becomes "STRASSE.TXT".
Optionen mit_schreibweise(umbenennen::Schreibweise s) {
    Optionen o;
    o.schreibweise = s;
    return o;
}

class NeueNamen : public testing::TestWithParam<Fall> {
protected:
    // The file times are fixed but are shown in local time, so without a fixed zone the rows with
    // [D] and [T] would depend on the machine. tzset makes the C library take up the changed
    // variable. The setting stays in the process after the test.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

TEST_P(NeueNamen, Tabelle) {
    const Fall& f = GetParam();
    // "Bilder" is the folder name that [P] inserts: "[P]_[N]" turns x.txt into Bilder_x.txt.
    const auto r = umbenennen::neue_namen(f.schritte, f.ziele, "Bilder", f.optionen);
    // ASSERT comes first in both branches, because reading the error of a success, or the value of
    // a failure, is not allowed.
    if (f.fehler) {
        ASSERT_FALSE(r.has_value()) << f.wie;
        EXPECT_EQ(r.error(), f.fehler) << f.wie;
    } else {
        ASSERT_TRUE(r.has_value()) << f.wie << ": " << r.error();
        EXPECT_EQ(*r, f.erwartet) << f.wie;
    }
}

// Builds one step. In the search, text inside { } is a regular expression and text outside is
// literal; an empty search with a replacement stands for the whole name. The first flag makes
// letter case count. The second lets the search reach into the extension, which is otherwise kept:
// "Urlaub_[C]" on a.jpg gives Urlaub_001.jpg.
const auto S = [](std::string suche, std::string ersetze, bool gross_klein = false, bool endung = false) {
    return Schritt{std::move(suche), std::move(ersetze), gross_klein, endung};
};

// Some rows fix less obvious rules. "{x*}" on abc matches the empty text at all four positions and
// gives -a-b-c-. "{a*}" on baac gives -b-c-, since no empty match is taken directly behind the
// match "aa". The counter moves only for entries with a hit: a.jpg, b.txt, c.jpg become a.001,
// b.txt, c.002. Ranges count characters from 1, not bytes, so [N-3] on Grüße is Grü; a range past
// the end or turned round is empty. A group that does not exist gives nothing. Each step sees the
// result of the one before.
INSTANTIATE_TEST_SUITE_P(
    Schritte, NeueNamen,
    testing::Values(
        Fall{"Zähler über alle", {S("", "Urlaub_[C]")}, {datei("a.jpg"), datei("b.jpg"), datei("c.png")},
             {"Urlaub_001.jpg", "Urlaub_002.jpg", "Urlaub_003.png"}},
        Fall{"jeder Treffer", {S("{\\d+}", "#$1#")}, {datei("ab12cd345.txt")}, {"ab#12#cd#345#.txt"}},
        Fall{"leere Treffer", {S("{x*}", "-")}, {datei("abc")}, {"-a-b-c-"}},
        Fall{"leerer Treffer hinter einem Treffer", {S("{a*}", "-")}, {datei("baac")}, {"-b-c-"}},
        Fall{"Anfang", {S("{^}", "Neu_")}, {datei("foto.jpg"), ordner("Alt")}, {"Neu_foto.jpg", "Neu_Alt"}},
        Fall{"Ende vor der Endung", {S("{$}", "_x")}, {datei("foto.jpg")}, {"foto_x.jpg"}},
        Fall{"ohne Groß/klein", {S("IMG", "Bild")}, {datei("img1"), datei("Img2"), datei("IMG3")},
             {"Bild1", "Bild2", "Bild3"}},
        Fall{"mit Groß/klein", {S("IMG", "Bild", true)}, {datei("img1"), datei("IMG3")}, {"img1", "Bild3"}},
        Fall{"Zähler nur bei Treffern", {S("jpg", "[C]", false, true)},
             {datei("a.jpg"), datei("b.txt"), datei("c.jpg")}, {"a.001", "b.txt", "c.002"}},
        Fall{"Bereich", {S("", "[N2-3]")}, {datei("Urlaub")}, {"rl"}},
        Fall{"Bereich hinter dem Ende", {S("", "x[N5-]")}, {datei("Foto")}, {"x"}},
        Fall{"Bereich verkehrt", {S("", "x[N3-1]")}, {datei("Foto")}, {"x"}},
        Fall{"Bereich bis", {S("", "[N-3]|[N-]")}, {datei("Grüße.txt")}, {"Grü|Grüße.txt"}},
        Fall{"Bereich mit +", {S("", "[N+2-+3]")}, {datei("abcd")}, {"bc"}},
        Fall{"negativer Start", {S("", "[C]")}, {datei("a"), datei("b"), datei("c"), datei("d")},
             {"-002", "-001", "000", "001"}, nullptr, mit_start(-2)},
        Fall{"Stellen 0 zählt als 1", {S("", "[C]")}, {datei("a")}, {"7"}, nullptr, mit_start(7, 0)},
        Fall{"Stellen über 12", {S("", "[C]")}, {datei("a")}, {"000000000001"}, nullptr, mit_start(1, 40)},
        Fall{"kleinster Start", {S("", "[C]")}, {datei("a")}, {"-9223372036854775808"}, nullptr,
             mit_start(INT64_MIN, 1)},
        Fall{"Ordner ohne Endung", {S("", "[N]|[E]")}, {ordner("Bilder.alt")}, {"Bilder.alt|"}},
        Fall{"Wörter", {}, {datei("mein bild-NR.jpg"), datei("2te datei"), datei("foto_2x")},
             {"Mein Bild-Nr.Jpg", "2te Datei", "Foto_2x"}, nullptr,
             mit_schreibweise(umbenennen::Schreibweise::Woerter)},
        Fall{"groß mit ß", {}, {datei("straße.txt")}, {"STRASSE.TXT"}, nullptr,
             mit_schreibweise(umbenennen::Schreibweise::Gross)},
        Fall{"klein", {}, {datei("ÄPFEL.TXT")}, {"äpfel.txt"}, nullptr,
             mit_schreibweise(umbenennen::Schreibweise::Klein)},
        Fall{"Dollar allein", {S("", "$")}, {datei("a.txt")}, {"$.txt"}},
        Fall{"Backslash vor [N]", {S("", "\\[N]\\$1\\")}, {datei("a")}, {"[N]$1\\"}},
        Fall{"leere Ersetzung löscht", {S("{\\s+}", "")}, {datei("mein bild.jpg")}, {"meinbild.jpg"}},
        Fall{"leerer Schritt zählt nicht", {S("", ""), S("", "[C]")}, {datei("a")}, {"001"}},
        Fall{"Schritte der Reihe nach, je ein Zähler", {S("a", "[C]"), S("", "[N]_[C]")},
             {datei("a"), datei("b"), datei("a")}, {"001_001", "b_002", "002_003"}},
        Fall{"Gruppen, Gruppe 0, fehlende Gruppe", {S("{IMG}_{\\d+}{(x)?}", "$2-$1-$0-$3-$9")},
             {datei("IMG_42.jpg")}, {"42-IMG-IMG_42--.jpg"}},
        Fall{"Klammern im Ausdruck", {S("{a{2}}", "X")}, {datei("aaa")}, {"Xa"}},
        Fall{"wörtliche Sonderzeichen", {S("a.b(c)*\\{", "X")}, {datei("a.b(c)*{.txt"), datei("axb(c)*{")},
             {"X.txt", "axb(c)*{"}},
        Fall{"Endung einbezogen", {S("{\\.}", "_", false, true)}, {datei("a.b.c")}, {"a_b_c"}},
        Fall{"Ordnername", {S("", "[P]_[N]")}, {datei("x.txt")}, {"Bilder_x.txt"}},
        Fall{"Datum aus der Datei", {S("", "[D]_[T]")}, {datei("x.txt")}, {"2023-11-14_22-13-20.txt"}},
        Fall{"Punkt am Ende geht verloren", {S("", "[N]_neu")}, {datei("Notiz.")}, {"Notiz_neu"}},
        Fall{"Punkt am Anfang", {S("", "[N]1")}, {datei(".profile")}, {".profile1"}},
        // errors
        Fall{"offene {", {S("a{b", "")}, {datei("a")}, {}, "Suche: { ohne schließende }"},
        Fall{"leere { }", {S("a{}", "")}, {datei("a")}, {}, "Suche: leere { }"},
        Fall{"} allein", {S("a}", "")}, {datei("a")}, {}, "Suche: } ohne öffnende {"},
        Fall{"Ausdruck kaputt", {S("{(}", "")}, {datei("a")}, {}, "Suche: missing closing parenthesis"},
        Fall{"[ ohne ]", {S("", "[N")}, {datei("a")}, {}, "Ersetze mit: [ ohne schließende ]"},
        Fall{"Gruppe zu groß", {S("", "$99999999999999999999")}, {datei("a")}, {},
             "Ersetze mit: $99999999999999999999 zu groß"},
        Fall{"Bereich ab 0", {S("", "[N0-2]")}, {datei("a")}, {}, "Ersetze mit: [N0-2]: Zeichen zählen ab 1"},
        Fall{"Bereich +", {S("", "[N+-2]")}, {datei("a")}, {}, "Ersetze mit: [N+-2]: Zeichen zählen ab 1"},
        Fall{"Bereich Buchstabe", {S("", "[N1-x]")}, {datei("a")}, {}, "Ersetze mit: [N1-x]: Zeichen zählen ab 1"},
        Fall{"Bereich zu groß", {S("", "[N1-99999999999999999999]")}, {datei("a")}, {},
             "Ersetze mit: [N1-99999999999999999999]: Zeichen zählen ab 1"},
        Fall{"N5 ohne Strich", {S("", "[N5]")}, {datei("a")}, {}, "Ersetze mit: [N5] gibt es nicht (ⓘ zeigt alle)"},
        Fall{"kleines n", {S("", "[n]")}, {datei("a")}, {}, "Ersetze mit: [n] gibt es nicht (ⓘ zeigt alle)"},
        Fall{"leere Klammer", {S("", "[]")}, {datei("a")}, {}, "Ersetze mit: [] gibt es nicht (ⓘ zeigt alle)"},
        Fall{"Zähler läuft über", {S("", "[C]")}, {datei("a"), datei("b")}, {},
             "Ersetze mit: [C] 9223372036854775807 + 1 passt nicht in eine 64-Bit-Zahl",
             mit_start(INT64_MAX)},
        Fall{"Datumsmuster kaputt", {S("", "[D]")}, {datei("a")}, {}, "„YYYY/“: Zeichen „/“ geht in Dateinamen nicht",
             [] {
                 // The options are built in place because only the date pattern differs. The slash
                 // is refused in the pattern itself, with a message of its own, before any name is
                 // made from it.
                 Optionen o;
                 o.datum = "YYYY/";
                 return o;
             }()}),
    [](const testing::TestParamInfo<Fall>& info) { return "Fall" + std::to_string(info.index); });

TEST(NeueNamen, UnbenutztesKaputtesDatumsmusterStoertNicht) {
    Optionen o;
    // A lone quote is a broken date pattern. No step here uses [D], so the pattern must not be
    // looked at, and a bad setting cannot block a rename that does without it.
    o.datum = "'";
    const auto r = umbenennen::neue_namen({S("", "[N]1")}, {datei("a")}, "x", o);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, std::vector<std::string>{"a1"});
}

TEST(NeueNamen, EinFehlerImSpaeterenEintragGibtKeineTeilliste) {
    // a has no hit and takes no number, the first b gets the largest 64-bit value, and only the
    // second b overflows. Two names could already be finished by then, but the result is the error
    // alone.
    const auto r = umbenennen::neue_namen({S("{b}", "[C]")}, {datei("a"), datei("b"), datei("b")}, "x",
                                          mit_start(INT64_MAX));
    ASSERT_FALSE(r.has_value());
}

TEST(NeueNamen, ZeitAusDateiOderJetzt) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(umbenennen::zeit_aus(0, umbenennen::DatumAus::Datei), (namensmuster::Zeit{1970, 1, 1, 3, 0, 0, 0}));
    const auto jetzt = namensmuster::Zeit::jetzt();
    // Only the year is compared, since the clock moves on between the two calls. A file without a
    // time falls back to the current one, even when the file's time was asked for.
    EXPECT_EQ(umbenennen::zeit_aus(0, umbenennen::DatumAus::Jetzt).jahr, jetzt.jahr);
    EXPECT_EQ(umbenennen::zeit_aus(std::nullopt, umbenennen::DatumAus::Datei).jahr, jetzt.jahr);
}

// A search whose backtracking explodes ends with the engine's message instead of running for ages.
TEST(NeueNamen, BoesartigeSucheEndetMitMeldung) {
    // The nested repeat can split 200 letters in a huge number of ways, and the "!" at the end
    // makes each of them fail. Fifty such names make sure that the work does not add up per entry
    // either.
    const std::vector<Ziel> ziele(50, datei(std::string(200, 'a') + "!"));
    const auto anfang = std::chrono::steady_clock::now();
    const auto r = umbenennen::neue_namen({S("{(a+)+$}", "x")}, ziele, "x", {});
    const auto dauer = std::chrono::steady_clock::now() - anfang;
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("Suche: ")) << r.error();
    // Only the prefix and the word "limit" are checked, because the rest of the sentence comes
    // from the regular expression engine.
    EXPECT_NE(r.error().find("limit"), std::string::npos) << r.error();
    // The bound is scaled by a factor, so that slow runs do not fail for lack of speed.
    EXPECT_LT(dauer, std::chrono::seconds(2) * lktest::zeitfaktor());
}

// A replacement that repeats the name for every character grows it geometrically from step to step (three
// such steps over 14 characters once took 18 s and 2.9 GB): the name stops once it is too long to be valid, and
// is refused as too long. The other entries keep their names and their counters.
TEST(NeueNamen, WachsenderNameHaeltAnDerGrenze) {
    // Each character is replaced by the whole name, so the length is squared: 14 characters become
    // 196, then 38416. The first step still fits and the second reaches the limit. The one-letter
    // name beside it stays "a" in every step.
    const std::vector<Schritt> drei(3, S("{.}", "[N]"));
    const std::vector<std::string> alte = {"abcdefghijklmn.txt", "a"};
    auto r = umbenennen::neue_namen(drei, {datei(alte[0]), datei(alte[1])}, "x", {});
    ASSERT_TRUE(r.has_value());
    // Every step only strings copies of the name together, so the expected text is the start of an
    // endless repetition. 19 copies make 266 bytes, of which 256 are kept. The "…" marks the cut,
    // and the extension is not added again.
    std::string wiederholt;
    while (wiederholt.size() < 256) wiederholt += "abcdefghijklmn";
    EXPECT_EQ((*r)[0], wiederholt.substr(0, 256) + "…");
    EXPECT_EQ((*r)[1], "a");
    // The cut name has more than 255 bytes, so the check is bound to refuse it. A shortened name
    // can therefore never be used for a rename by mistake.
    EXPECT_EQ(umbenennen::pruefen(alte, *r, {}),
              (std::vector<Pruefung>{{A::Ungueltig, "zu lang"}, {A::Bleibt, {}}}));

    // Four copies per character over 80 characters: the first step already stops it.
    r = umbenennen::neue_namen(std::vector<Schritt>(2, S("{.}", "[N][N][N][N]")), {datei(std::string(80, 'q'))},
                               "x", {});
    ASSERT_TRUE(r.has_value());
    // 80 characters with four copies of 80 each would be 25600 bytes after one step. The second
    // step leaves the stopped name as it is.
    EXPECT_EQ((*r)[0], std::string(256, 'q') + "…");

    // Exactly at the limit: 255 bytes pass, 256 are refused whole.
    r = umbenennen::neue_namen({S("{$}", "x")}, {datei(std::string(254, 'n')), datei(std::string(255, 'n'))}, "x",
                               {});
    ASSERT_TRUE(r.has_value());
    // The second name has exactly 256 bytes and carries no "…": it is too long to be valid but not
    // yet cut. Up to this length the user sees the name in full.
    EXPECT_EQ(*r, (std::vector<std::string>{std::string(254, 'n') + "x", std::string(255, 'n') + "x"}));
    EXPECT_EQ(umbenennen::ungueltig((*r)[0]), std::nullopt);
    EXPECT_EQ(umbenennen::ungueltig((*r)[1]), "zu lang");

    // A stopped entry still counts for the steps after it.
    r = umbenennen::neue_namen({S("{lang}", std::string(300, 'y')), S("", "[N]_[C]")}, {datei("lang"), datei("b")},
                               "x", {});
    ASSERT_TRUE(r.has_value());
    // The first entry is stopped in step one, yet still takes number 1 in step two. If it did not,
    // a single overlong name would shift the numbers of all entries behind it.
    EXPECT_EQ((*r)[1], "b_002");
    EXPECT_EQ(umbenennen::ungueltig((*r)[0]), "zu lang");
}

TEST(Ungueltig, Tabelle) {
    // Length is measured in bytes, with 255 as the last valid value. The bytes c2 85 are a single
    // control character in UTF-8, so control characters are recognised beyond ASCII as well. White
    // space counts as empty only when there is nothing else, so " a " passes. "." and ".." stand
    // for the folder itself and its parent, while "..." is an ordinary name.
    const std::map<std::string, std::optional<std::string>> faelle = {
        {"", "leer"},
        {"   ", "leer"},
        {"\xe2\x80\x83\t", "leer"},  // em space and tab: white space only
        {".", "ungültig"},
        {"..", "ungültig"},
        {"...", std::nullopt},
        {"a/b", "/ und : gehen nicht"},
        {"a:b", "/ und : gehen nicht"},
        {"a\tb", "Steuerzeichen"},
        {"a\x7f", "Steuerzeichen"},
        {"a\xc2\x85", "Steuerzeichen"},
        {std::string(255, 'x'), std::nullopt},
        {std::string(256, 'x'), "zu lang"},
        {" a ", std::nullopt},
        {"Grüße.txt", std::nullopt},
    };
    for (const auto& [name, erwartet] : faelle) EXPECT_EQ(umbenennen::ungueltig(name), erwartet) << name;
}

TEST(Pruefen, Tabelle) {
    const std::vector<std::string> alte = {"a.txt", "b.txt", "foto.JPG", "x", "y", "p", "q", "s", "t"};
    const std::vector<std::string> neue = {"b.txt", "a.txt", "foto.jpg", "Bild.jpg", "bild.JPG", "Rest", "q",
                                           "..", "T"};
    // Holds the old names as well, as a real listing would. A name that is in the list but is
    // given up by the plan must not count as taken, or the swap of a.txt and b.txt would be
    // refused.
    const std::vector<std::string> vorhanden = {"a.txt", "b.txt", "foto.JPG", "x", "y", "p", "q", "s", "t",
                                                "rest", "anderes"};
    // One verdict per position. Names are compared without letter case: Bild.jpg and bild.JPG are
    // both double, and Rest meets the existing rest. A change of case in an entry's own name, as
    // in foto.JPG or t, is still a normal rename, while q keeps its name and is not an error.
    EXPECT_EQ(umbenennen::pruefen(alte, neue, vorhanden),
              (std::vector<Pruefung>{{A::Neu, {}},
                                     {A::Neu, {}},
                                     {A::Neu, {}},
                                     {A::Doppelt, {}},
                                     {A::Doppelt, {}},
                                     {A::GibtEsSchon, {}},
                                     {A::Bleibt, {}},
                                     {A::Ungueltig, "ungültig"},
                                     {A::Neu, {}}}));
}

TEST(Pruefen, DoppeltAuchFuerDenBleibendenUndKuerzereListeZaehlt) {
    // The first entry keeps its name, but b wants "A", which is the same name without letter case,
    // so both are marked. c has no new name and gets no verdict: the shorter list sets the length
    // of the result.
    EXPECT_EQ(umbenennen::pruefen({"a", "b", "c"}, {"a", "A"}, {}),
              (std::vector<Pruefung>{{A::Doppelt, {}}, {A::Doppelt, {}}}));
    EXPECT_TRUE(umbenennen::pruefen({}, {"a"}, {"a"}).empty());
}

// ---- the safe run ----

// Renames in a map of names, case-sensitively like ext4 or, with `ohne_gross_klein`, like a folder that
// ignores letter case; fails at the n-th call.
class Karte : public umbenennen::Umbenenner {
public:
    explicit Karte(std::vector<std::string> namen, bool ohne_gross_klein = false)
        : namen_(namen.begin(), namen.end()), ohne_(ohne_gross_klein) {}
    // The call is recorded before anything can fail, so a refused rename is in the list too, and
    // the size of the list is the number of the current call, counted from 1.
    std::expected<void, std::string> umbenennen(const std::string& alt, const std::string& neu) override {
        aufrufe.emplace_back(alt, neu);
        // 0 switches either failure off. `fehler_bei` needs no check for that, since the size is
        // at least 1 here; `fehler_ab` does, because every size is >= 0.
        if (aufrufe.size() == fehler_bei || (fehler_ab && aufrufe.size() >= fehler_ab))
            return std::unexpected("geht nicht");
        if (!finden(alt)) return std::unexpected("nicht (mehr) da");
        // A taken target is refused, never overwritten. The exception is a folder that ignores
        // letter case when both names differ only in case: the entry found is then the one being
        // renamed.
        if (const auto z = finden(neu); z && !(ohne_ && lk_vfs::klein(alt) == lk_vfs::klein(neu)))
            return std::unexpected("gibt es schon");
        // Removes the spelling that is stored, which can differ from `alt` when case is ignored.
        // It has to go before the new one is added, or a change of case would leave two entries.
        namen_.erase(*finden(alt));
        namen_.insert(neu);
        return {};
    }
    std::set<std::string> namen() const { return namen_; }
    // Every rename asked for, in order and including those that failed; the tests compare it with
    // the expected sequence.
    std::vector<umbenennen::Paar> aufrufe;
    // Fails this one call and lets later ones pass, so the roll-back can succeed.
    std::size_t fehler_bei = 0;
    // Fails this call and all later ones, so the roll-back fails too.
    std::size_t fehler_ab = 0;

private:
    // Gives the stored spelling as a copy, so the caller may erase the entry it was found by. The
    // search goes through all names because the set is ordered with letter case.
    std::optional<std::string> finden(const std::string& n) const {
        for (const auto& x : namen_)
            if (x == n || (ohne_ && lk_vfs::klein(x) == lk_vfs::klein(n))) return x;
        return std::nullopt;
    }
    std::set<std::string> namen_;
    bool ohne_;
};

// The temporary name for the k-th detour. "1-2" has to be the same identifier that the tests hand
// to the run, or the expected calls would not match.
std::string z(std::size_t k) { return umbenennen::zwischenname("1-2", k); }

TEST(Ausfuehren, TauschKetteUndGrossKlein) {
    Karte karte({"a.txt", "b.txt", "foto.JPG", "c", "d", "unberuehrt"});
    // The pair x to x is no change: it causes no call and is not counted, and it does not matter
    // that the folder has no x. That leaves 5 of the 6 pairs.
    const std::vector<umbenennen::Paar> paare = {
        {"a.txt", "b.txt"}, {"b.txt", "a.txt"}, {"foto.JPG", "foto.jpg"}, {"c", "d"}, {"d", "e"}, {"x", "x"}};
    const auto r = umbenennen::ausfuehren(paare, karte, "1-2");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, 5u);
    // First pass: an entry whose target is still the old name of some pair, its own in other
    // letter case included, moves to a temporary name, and the others go straight to their target.
    // d to e is free and direct, while c has to wait for d. Second pass: the temporary names move
    // to their targets in the same order. By then all old names have been given up, so no swap or
    // chain can block itself.
    EXPECT_EQ(karte.aufrufe, (std::vector<umbenennen::Paar>{{"a.txt", z(0)},
                                                            {"b.txt", z(1)},
                                                            {"foto.JPG", z(2)},
                                                            {"c", z(3)},
                                                            {"d", "e"},
                                                            {z(0), "b.txt"},
                                                            {z(1), "a.txt"},
                                                            {z(2), "foto.jpg"},
                                                            {z(3), "d"}}));
    EXPECT_EQ(karte.namen(), (std::set<std::string>{"a.txt", "b.txt", "foto.jpg", "d", "e", "unberuehrt"}));
}

TEST(Ausfuehren, NichtsZuTun) {
    Karte karte({"a"});
    EXPECT_EQ(umbenennen::ausfuehren({{"a", "a"}}, karte, "1-2").value(), 0u);
    EXPECT_TRUE(karte.aufrufe.empty());
}

TEST(Ausfuehren, ZielTauchtZwischendurchAufUndAllesWirdZurueckbenannt) {
    Karte karte({"a", "b", "c", "x"});
    // No target is an old name of the plan, so there are no detours. x becomes y, then b meets the
    // existing c and is refused. a is never touched, and the roll-back only has to turn y into x
    // again.
    const auto r = umbenennen::ausfuehren({{"x", "y"}, {"b", "c"}, {"a", "q"}}, karte, "1-2");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "„b“ → „c“: gibt es schon. Alles wurde zurückbenannt.");
    EXPECT_EQ(karte.namen(), (std::set<std::string>{"a", "b", "c", "x"}));
}

// A failure at call n, for every n of a swap plus a chain: the roll-back undoes exactly what was done, last
// first, and the folder ends as it began.
TEST(Ausfuehren, FehlerBeiJedemAufruf) {
    const std::vector<umbenennen::Paar> paare = {{"a", "b"}, {"b", "a"}, {"c", "d"}, {"d", "e"}};
    const std::vector<std::string> anfang = {"a", "b", "c", "d"};
    // The plan takes seven calls: a, b and c go to temporary names, d goes to e directly, and
    // three more calls bring the temporary names to their targets. Each of them fails once.
    for (std::size_t n = 1; n <= 7; ++n) {
        Karte karte(anfang);
        karte.fehler_bei = n;
        const auto r = umbenennen::ausfuehren(paare, karte, "1-2");
        ASSERT_FALSE(r.has_value()) << n;
        // The message names the two names of the call that failed. In most of these rounds one of
        // them is a temporary name, not one from the plan.
        const auto& [von, nach] = karte.aufrufe[n - 1];
        EXPECT_EQ(r.error(), fmt::format("„{}“ → „{}“: geht nicht. Alles wurde zurückbenannt.", von, nach)) << n;
        EXPECT_EQ(karte.namen(), (std::set<std::string>(anfang.begin(), anfang.end()))) << n;
        // Everything after call n belongs to the roll-back; everything before it was done. The
        // failed call itself is in neither list, as there is nothing to undo for it.
        std::vector<umbenennen::Paar> zurueck(karte.aufrufe.begin() + static_cast<std::ptrdiff_t>(n),
                                              karte.aufrufe.end());
        std::vector<umbenennen::Paar> getan(karte.aufrufe.begin(), karte.aufrufe.begin() + static_cast<std::ptrdiff_t>(n - 1));
        ASSERT_EQ(zurueck.size(), getan.size()) << n;
        // For n = 3, a to z(0) and b to z(1) were done, so z(1) to b and then z(0) to a must
        // follow. Last first is needed because an old name may be free only after the later
        // renames have been undone.
        for (std::size_t i = 0; i < getan.size(); ++i) {
            EXPECT_EQ(zurueck[i].first, getan[getan.size() - 1 - i].second) << n;
            EXPECT_EQ(zurueck[i].second, getan[getan.size() - 1 - i].first) << n;
        }
    }
}

TEST(Ausfuehren, ZurueckbenennenScheitertTeilweise) {
    Karte karte({"a", "b", "c"});
    karte.fehler_ab = 3;  // the third rename fails, and so does every undo after it
    const auto r = umbenennen::ausfuehren({{"a", "x"}, {"b", "y"}, {"c", "z"}}, karte, "1-2");
    ASSERT_FALSE(r.has_value());
    // The roll-back does not stop at its first failure. It also tries x to a after y to b has
    // failed, and the message lists each rename that could not be undone, so the user knows which
    // entries still have their new name.
    EXPECT_EQ(r.error(),
              "„c“ → „z“: geht nicht. Zurückbenennen ging nicht vollständig: „y“ → „b“: geht nicht; „x“ → „a“: geht nicht");
}

TEST(Ausfuehren, GrossKleinAufOrdnerOhneGrossKlein) {
    Karte karte({"foto.JPG", "Bild"}, true);
    const auto r = umbenennen::ausfuehren({{"foto.JPG", "foto.jpg"}, {"Bild", "BILD"}}, karte, "1-2");
    ASSERT_TRUE(r.has_value()) << r.error();
    // The set keeps the exact spelling, so this shows that the new letter case really arrived and
    // that no second entry or temporary name is left.
    EXPECT_EQ(karte.namen(), (std::set<std::string>{"foto.jpg", "BILD"}));
}

TEST(Ausfuehren, Kennung) {
    const std::string k = umbenennen::kennung();
    // Only the start is fixed, because the part behind the process number is not known to the
    // test. With the number in it, two programs running at once do not share temporary names.
    EXPECT_TRUE(k.starts_with(std::to_string(::getpid()) + "-")) << k;
    // The leading dot hides the entry in usual listings, and the index at the end keeps the
    // detours of one run apart.
    EXPECT_EQ(umbenennen::zwischenname("12-34", 5), ".lk-umbenennen-12-34-5");
}

}  // namespace
