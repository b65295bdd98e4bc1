/*
 * Drives the rename window through its own accessors: tests fill the search and replace fields,
 * options, steps or templates, then read the preview, the status text, the computed names and what
 * closing returns. The list of entries comes in through an Aufruf, so the files to rename need not
 * exist. Remembered fields, options and templates go through a configuration folder that the
 * fixtures set up before a window is built. Template tests also replace the question dialogs with
 * a scripted answer, which must be taken out again afterwards. Closing with 1 yields the rename
 * pairs and closing with 0 yields none.
 */
#include "lk-app/umbenennen/umbenennen_fenster_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>

#include "gemeinsam/konfigordner.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/formular/yaml_formular.h"
#include "lk-app/shell/dialoge.h"

namespace {

using umbenennen_fenster::Aufruf;
namespace fs = std::filesystem;

// A trailing slash marks a folder and is cut from the stored name. `namen` gets the entries to
// rename plus those in `vorhanden`, so a new name can clash with an entry that is not being
// renamed. For example {"a", "Bilder/"} with {"x"} gives two targets and the names a, Bilder and
// x.
Aufruf aufruf(std::vector<std::string> namen, std::vector<std::string> vorhanden = {}) {
    Aufruf a;
    a.pfad = "/home/ich/Fotos";
    a.ordner = "Fotos";
    for (auto& n : namen) {
        const bool ordner = n.ends_with('/');
        if (ordner) n.pop_back();
        a.ziele.push_back({n, 1'700'000'000, ordner});
        a.namen.push_back(n);
    }
    for (auto& v : vorhanden) a.namen.push_back(v);
    return a;
}

// Reads the model rather than the painted table, so the window need not be shown. Column 0 is the
// old name, 1 the new one, 2 the state.
std::string zelle(const LKUmbenennenFenster& f, int zeile, int spalte) {
    return f.vorschau()->model()->index(zeile, spalte).data().toString().toStdString();
}

// GoogleTest builds a new fixture object for each test, so `konfig` is constructed anew and no
// remembered field or option is handed on through it. The folder must exist before a test puts its
// settings file there.
struct Panel : ::testing::Test {
    lktest::KonfigOrdner konfig;
    void SetUp() override { fs::create_directories(konfig.ordner()); }
};

TEST_F(Panel, TitelEinzahlUndMehrzahl) {
    EXPECT_EQ(umbenennen_fenster::titel(1, "Fotos"), "Mehrfach umbenennen – 1 Eintrag in „Fotos“");
    LKUmbenennenFenster f(aufruf({"a", "b"}));
    EXPECT_EQ(f.windowTitle().toStdString(), "Mehrfach umbenennen – 2 Einträge in „Fotos“");
    // The title names just the folder; the full path is kept in the accessible description.
    EXPECT_EQ(f.accessibleDescription().toStdString(), "/home/ich/Fotos");
}

TEST_F(Panel, StatusUndOk) {
    LKUmbenennenFenster f(aufruf({"a.txt", "b.txt", "c.txt", "d.txt", "Bilder/"}, {"x", "x.txt"}));
    EXPECT_EQ(f.status()->toolTip().toStdString(), "0 von 5 werden umbenannt");
    EXPECT_FALSE(f.ok()->isEnabled());
    // The slash is put back for display although the target's name is stored without it.
    EXPECT_EQ(zelle(f, 4, 0), "Bilder/");
    EXPECT_EQ(zelle(f, 0, 2), "bleibt");

    f.ersetze()->setText("x");  // four files become "x.txt", the folder "x", which is there already
    EXPECT_EQ(f.status()->toolTip().toStdString(), "5 Konflikte – so geht es nicht");
    EXPECT_FALSE(f.ok()->isEnabled());
    // An empty search replaces the whole name before the extension. a.txt is now both a duplicate
    // within the list and equal to the existing x.txt; "doppelt" is the state that wins.
    EXPECT_EQ(zelle(f, 0, 2), "doppelt");

    // With "a" as the search just a.txt matches, so the duplicates are gone and the clash with the
    // existing x.txt remains.
    f.suche()->setText("a");
    EXPECT_EQ(f.status()->toolTip().toStdString(), "1 Konflikt – so geht es nicht");
    EXPECT_EQ(zelle(f, 0, 1), "x.txt");
    EXPECT_EQ(zelle(f, 0, 2), "gibt es schon");

    f.ersetze()->setText("[C]");
    EXPECT_EQ(f.status()->toolTip().toStdString(), "1 von 5 werden umbenannt");
    EXPECT_TRUE(f.ok()->isEnabled());

    // Braces hold a regular expression, here a lone "(". While the search is invalid, the preview
    // falls back to the old names and OK stays off.
    f.suche()->setText("{(}");
    EXPECT_EQ(f.status()->toolTip().toStdString(), "Suche: missing closing parenthesis");
    EXPECT_FALSE(f.ok()->isEnabled());
    EXPECT_EQ(zelle(f, 0, 1), "a.txt");
}

TEST_F(Panel, KlammerUndPlatzhalterSetzenEin) {
    LKUmbenennenFenster f(aufruf({"IMG_1.jpg"}));
    f.show();
    f.suche()->setFocus();
    f.suche()->setText("IMG_");
    f.klammer();
    EXPECT_EQ(f.suche()->text().toStdString(), "IMG_{}");
    // Position 5 lies between the two braces, so text inserted next lands inside them.
    EXPECT_EQ(f.suche()->cursorPosition(), 5);
    f.suche()->insert("\\d+");
    EXPECT_EQ(f.suche()->text().toStdString(), "IMG_{\\d+}");

    f.ersetze()->setText("Bild_");
    f.suche()->setFocus();
    // The placeholder goes into the replace field even though the search field has the focus. The
    // search matches "IMG_1", so the name becomes "Bild_" plus the counter with three digits.
    f.platz(2);
    EXPECT_EQ(f.ersetze()->text().toStdString(), "Bild_[C]");
    EXPECT_EQ(f.neue(), std::vector<std::string>{"Bild_001.jpg"});
    // An index with no placeholder behind it changes nothing; 6 is still a valid one, as the
    // layout test shows.
    f.platz(7);
    EXPECT_EQ(f.ersetze()->text().toStdString(), "Bild_[C]");
}

TEST_F(Panel, SchritteAblegenZeigenUndLoeschen) {
    LKUmbenennenFenster f(aufruf({"a b.txt"}));
    f.als_schritt();  // both empty: nothing stored
    EXPECT_TRUE(f.schritte().empty());
    // This expression matches one whitespace character, and the empty replacement deletes it, so a
    // step with one empty field is still worth storing.
    f.suche()->setText("{\\s}");
    f.ersetze()->setText("");
    f.als_schritt();
    ASSERT_EQ(f.schritte().size(), 1u);
    EXPECT_TRUE(f.suche()->text().isEmpty());
    f.ersetze()->setText("[N]_");
    auto* t = f.schritte_tabelle();
    ASSERT_EQ(t->rowCount(), 1);
    EXPECT_EQ(t->item(0, 0)->text().toStdString(), "1");
    EXPECT_EQ(t->item(0, 2)->text().toStdString(), "(leer)");
    EXPECT_EQ(t->item(0, 3)->text().toStdString(), "–");
    // Stored steps run before the fields: the step makes "ab" from "a b", and [N] then stands for
    // that result, not for the old name.
    EXPECT_EQ(f.neue(), std::vector<std::string>{"ab_.txt"});
    // An index past the end is ignored. Removing the real step brings the space back into the
    // computed name.
    f.schritt_weg(3);
    EXPECT_EQ(f.schritte().size(), 1u);
    f.schritt_weg(0);
    EXPECT_TRUE(f.schritte().empty());
    EXPECT_EQ(f.neue(), std::vector<std::string>{"a b_.txt"});
}

TEST_F(Panel, ErgebnisNurGeaenderteInEintragsreihenfolge) {
    LKUmbenennenFenster f(aufruf({"b", "foto.JPG", "a"}));
    f.suche()->setText("{^b$}");
    f.ersetze()->setText("c");
    // setCurrentIndex does not emit activated, which Qt sends when a user picks an entry, so the
    // test emits it. Index 1 turns names to lower case, extension included.
    auto* schreib = qobject_cast<QComboBox*>(f.opt().schreibweise);
    schreib->setCurrentIndex(1);
    emit schreib->activated(1);
    const auto r = f.abschliessen(1);
    ASSERT_TRUE(r.has_value());
    // "a" comes out unchanged and is left out. The pairs keep the order of the entries, not that
    // of the alphabet.
    EXPECT_EQ(*r, (std::vector<umbenennen::Paar>{{"b", "c"}, {"foto.JPG", "foto.jpg"}}));
    EXPECT_FALSE(f.abschliessen(0).has_value());
}

// The inner block destroys the first window before the stored values are read and a second window
// is built from them. Both texts contain characters that need escaping, a quote and a backslash,
// so a value stored without escapes would not come back the same.
TEST_F(Panel, FelderWerdenGemerkt) {
    {
        LKUmbenennenFenster f(aufruf({"a"}));
        f.suche()->setText("x \"y\"");
        f.ersetze()->setText("[N]\\");
        qobject_cast<QAbstractButton*>(f.ansicht("gross_klein"))->setChecked(true);
        EXPECT_FALSE(f.abschliessen(0).has_value());
    }
    EXPECT_EQ(yaml_formular::zustand_wert("umbenennen_suche"), "\"x \\\"y\\\"\"");
    EXPECT_EQ(yaml_formular::zustand_wert("umbenennen_schalter"), "\"g\"");
    EXPECT_EQ(yaml_formular::zustand_wert("umbenennen_info"), "nein");
    LKUmbenennenFenster f(aufruf({"a"}));
    EXPECT_EQ(f.oben(), (umbenennen::Schritt{"x \"y\"", "[N]\\", true, false}));
}

// The switches are letters inside a quoted text: g for gross_klein, e for endung, in either order.
// The same letters without quotes count as no switches at all.
TEST_F(Panel, SchalterNurAusJsonText) {
    yaml_formular::zustand_setzen("umbenennen_schalter", "\"eg\"");
    yaml_formular::zustand_setzen("umbenennen_info", "Ja");
    {
        LKUmbenennenFenster f(aufruf({"a"}));
        EXPECT_TRUE(f.oben().gross_klein);
        EXPECT_TRUE(f.oben().endung);
        EXPECT_FALSE(f.info_offen());
        // "Ja" is not the exact word "ja", so the help stays closed, and the stored value is
        // already "nein" while the window is open.
        EXPECT_EQ(yaml_formular::zustand_wert("umbenennen_info"), "nein");
    }
    yaml_formular::zustand_setzen("umbenennen_schalter", "eg");
    LKUmbenennenFenster f(aufruf({"a"}));
    EXPECT_FALSE(f.oben().gross_klein);
    EXPECT_FALSE(f.oben().endung);
}

TEST_F(Panel, HilfeSchrumpftNurBisZumMinimum) {
    LKUmbenennenFenster f(aufruf({"a"}));
    f.resize(900, f.minimumHeight() + 100);
    f.info();
    EXPECT_TRUE(f.info_offen());
    // The panel grows by the help box and its gap; the preview starts below them.
    const QWidget* tafel = f.ansicht("tafel");
    EXPECT_EQ(f.height(), f.minimumHeight() + 100 + tafel->height() + 8);
    EXPECT_EQ(f.ansicht("vorschau")->y(), 102 + tafel->height() + 8);
    EXPECT_EQ(yaml_formular::zustand_wert("umbenennen_info"), "ja");
    f.resize(900, f.minimumHeight() + 100);
    f.info();
    // Closing the help takes away its height and the gap of 8, but here the window is just 100
    // above its minimum, which is less than that, so it stops at the minimum.
    EXPECT_EQ(f.height(), f.minimumHeight());
    EXPECT_EQ(f.ansicht("vorschau")->y(), 102);
}

// Every line of the help box is whole in the fonts in use: no code is cut ("{\d{4}}-{\d\d}"), no row cuts
// what lies below its baseline (the underscore of "IMG_{\d+}"), no row runs into the next.
TEST_F(Panel, HilfeZeigtJedeZeileGanz) {
    LKUmbenennenFenster f(aufruf({"a"}));
    f.resize(900, 600);
    // info() toggles, so calling it while the help is open would close it.
    if (!f.info_offen()) f.info();
    const QWidget* tafel = f.ansicht("tafel");
    std::vector<QLabel*> zeilen;
    for (QObject* o : tafel->children())
        if (auto* l = qobject_cast<QLabel*>(o)) zeilen.push_back(l);
    // The count, 44 labels, is asserted first because the loops below would pass without checking
    // anything if no label were found.
    ASSERT_EQ(zeilen.size(), 2u + 2 * 11 + 2 * 10);
    for (QLabel* l : zeilen) {
        const std::string t = l->text().toStdString();
        EXPECT_GE(l->height(), l->fontMetrics().height()) << t;
        EXPECT_LE(l->geometry().bottom(), tafel->height()) << t;
        // The width is checked for tags whose remainder by 1000 is not 0 and whose thousands are 0
        // or 1: 1005 is checked, 2005 and 1000 are not. A label without the property reads as 0
        // and is skipped as well.
        if (const int tag = l->property("tag").toInt(); tag % 1000 != 0 && tag / 1000 <= 1)
            EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << t;
        // Compares each label with each other one, so an overlap is reported once from either
        // side. Rectangles that merely touch do not count as intersecting.
        for (QLabel* n : zeilen)
            if (n != l && n->geometry().intersects(l->geometry())) ADD_FAILURE() << t << " runs into " << n->text().toStdString();
    }
}

TEST_F(Panel, AnordnungNachMassen) {
    LKUmbenennenFenster f(aufruf({"a"}));
    f.show();
    f.resize(1000, 700);
    f.anordnen();
    // At width 1000 each field gets 349. The search field starts at 68, the replace field at 162 +
    // 349 = 511 and ends at 860, which leaves 140 to its right. The preview gets the height
    // between 102 and the 214 kept free below it: 384.
    const int fw = (1000 - 302) / 2;
    EXPECT_EQ(f.ansicht("suche")->geometry(), QRect(68, 16, fw, 24));
    EXPECT_EQ(f.ansicht("ersetze")->geometry(), QRect(162 + fw, 16, fw, 24));
    EXPECT_EQ(f.ansicht("platz", 6)->geometry(), QRect(148 + 36 * 6, 68, 32, 24));
    EXPECT_EQ(f.ansicht("ok")->geometry(), QRect(1000 - 136, 700 - 44, 120, 32));
    EXPECT_EQ(f.ansicht("vorschau")->geometry(), QRect(16, 102, 1000 - 32, 700 - 214 - 102));
}

// Options: unreadable values fall back; only the touched keys are written, nothing when untouched.
TEST_F(Panel, OptionenLesenUndZurueckschreiben) {
    using umbenennen_fenster::OptTexte;
    // Spaces around a number are ignored.
    EXPECT_EQ(umbenennen_fenster::optionen_aus(OptTexte{" -5 ", "0", " ", "hh", 1, 3}).zaehler_start, -5);
    EXPECT_EQ(umbenennen_fenster::optionen_aus(OptTexte{"x", "40", "", "", 0, 9}).zaehler_stellen, 12u);
    // The first number does not fit into 64 bits and counts as unreadable, so the start is 1,
    // while the digits fall back to 3. A digit count that can be read but is too large is capped
    // instead, as with 40 above, which gives 12.
    const auto o = umbenennen_fenster::optionen_aus(OptTexte{"99999999999999999999", "abc", " ", "hh", 1, 3});
    EXPECT_EQ(o.zaehler_start, 1);
    EXPECT_EQ(o.zaehler_stellen, 3u);
    EXPECT_EQ(o.datum, "YYYY-MM-DD");
    EXPECT_EQ(o.uhrzeit, "hh");
    EXPECT_EQ(o.datum_aus, umbenennen::DatumAus::Jetzt);
    EXPECT_EQ(o.schreibweise, umbenennen::Schreibweise::Woerter);
    EXPECT_EQ(umbenennen_fenster::optionen_aus(OptTexte{"-9223372036854775808", "+2", "", "", 0, 0}).zaehler_start,
              INT64_MIN);

    const std::string text = "# mein Kommentar\numbenennen:\n  zaehler_start: 5 # fünf\n  datum: \"YYYY\"\n";
    const auto datei = konfig.datei("einstellungen.yaml", text);
    {
        LKUmbenennenFenster f(aufruf({"a"}));
        f.abschliessen(0);
    }
    EXPECT_EQ(lktest::lesen(datei), text);
    {
        Aufruf a = aufruf({"a"});
        a.umbenennen.zaehler_start = 5;
        LKUmbenennenFenster f(std::move(a));
        f.opt().zaehler_stellen->setText("0");
        // setText does not emit textEdited, which Qt sends for typing. The test emits it so that
        // the window takes the key as touched.
        emit f.opt().zaehler_stellen->textEdited("0");
        // Counter options alone rename nothing; the counter shows up once [C] is used. The digit
        // count 0 is raised to 1, so the start value 5 appears without leading zeros.
        EXPECT_EQ(f.neue(), std::vector<std::string>{"a"});
        f.ersetze()->setText("[C]");
        EXPECT_EQ(f.neue(), std::vector<std::string>{"5"});
        f.abschliessen(0);
    }
    const std::string neu = lktest::lesen(datei);
    // The untouched keys and their comments keep their exact text, and the touched key is added
    // with the corrected value 1, not the typed 0.
    EXPECT_NE(neu.find("  zaehler_start: 5 # fünf\n"), std::string::npos) << neu;
    EXPECT_NE(neu.find("zaehler_stellen: 1"), std::string::npos) << neu;
    EXPECT_NE(neu.find("  datum: \"YYYY\"\n"), std::string::npos) << neu;
    EXPECT_TRUE(neu.starts_with("# mein Kommentar\n")) << neu;
}

// The options sit above their button, but a panel at the top of the screen gets them below it: never off the
// screen, where the counter rows could not be reached.
TEST_F(Panel, OptionenBleibenAufDemBildschirm) {
    LKUmbenennenFenster f(aufruf({"a"}));
    const QRect frei = QGuiApplication::primaryScreen()->availableGeometry();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f, 60'000));
    auto* knopf = static_cast<QAbstractButton*>(f.ansicht("optionen"));
    // The first pass puts the window at the top of the free area, the second at its bottom, which
    // leaves room for the options above the button.
    for (const bool unten : {false, true}) {
        f.move(frei.left(), unten ? frei.bottom() - f.frameGeometry().height() : frei.top());
        // Lets Qt handle the pending move before the click, since the options are placed by the
        // button's position on the screen.
        QCoreApplication::processEvents();
        knopf->click();
        QFrame* o = f.optionen_rahmen();
        ASSERT_TRUE(o->isVisible());
        const QRect r = o->frameGeometry();
        EXPECT_GE(r.top(), frei.top()) << unten;
        EXPECT_LE(r.bottom(), frei.bottom()) << unten;
        EXPECT_GE(r.left(), frei.left()) << unten;
        const int knopf_oben = knopf->mapToGlobal(QPoint(0, 0)).y();
        if (unten)
            EXPECT_LE(r.bottom(), knopf_oben) << "above the button where there is room";
        else
            EXPECT_GE(r.top(), knopf_oben + knopf->height()) << "below the button at the top of the screen";
        // Hidden again so that the visibility check of the second pass sees a new opening.
        o->hide();
    }
}

// The panel opens over its window, but never beyond the screen's free area: a panel taller than the window
// (the help box shown) began above the screen, with its search fields out of reach.
TEST(PanelLage, UeberDemFensterUndAufDemBildschirm) {
    using umbenennen_fenster::lage;
    const QRect bild(0, 0, 1600, 1000);
    const QSize mindestens(820, 460);
    struct Fall {
        const char* was;
        QRect fenster;
        QSize panel;
        QRect soll;
    };
    // Across, the panel is centred on the window: 100 + (1200 - 900) / 2 = 250. Down, it starts 60
    // below the window's top, or less if it would then reach past the window's bottom: in the
    // third row 720 - 857 gives -137, which the screen raises to 0. A panel taller than the screen
    // is cut to the screen's height.
    const std::vector<Fall> faelle = {
        {"60 unter der Oberkante", {100, 100, 1200, 800}, {900, 600}, {250, 160, 900, 600}},
        {"unten bündig mit dem Fenster", {100, 100, 1200, 700}, {900, 700}, {250, 100, 900, 700}},
        {"höher als das Fenster oben", {0, 0, 1600, 720}, {900, 857}, {350, 0, 900, 857}},
        {"höher als das Fenster tiefer", {0, 250, 1600, 720}, {900, 857}, {350, 113, 900, 857}},
        {"höher als der Bildschirm", {0, 0, 1600, 720}, {900, 1200}, {350, 0, 900, 1000}},
        {"Fenster links hinaus", {-800, 100, 1000, 800}, {900, 600}, {0, 160, 900, 600}},
    };
    for (const auto& f : faelle) EXPECT_EQ(lage(f.fenster, f.panel, mindestens, bild), f.soll) << f.was;
    // Without a known screen only the window decides.
    EXPECT_EQ(lage({0, 0, 1600, 720}, {900, 857}, mindestens, QRect()), QRect(350, -137, 900, 857));
}

TEST_F(Panel, OptionenNichtBeiUnlesbarenEinstellungen) {
    const std::string text = "umbenennen:\n  zaehler_stellen: 7\n  kaputt: [\n";
    const auto datei = konfig.datei("einstellungen.yaml", text);
    Aufruf a = aufruf({"a"});
    // The window is told that the settings could not be read. Even an edited option is then not
    // written, so a file with a broken spot stays byte for byte as it was.
    a.einstellungen_lesbar = false;
    LKUmbenennenFenster f(std::move(a));
    f.opt().zaehler_stellen->setText("4");
    emit f.opt().zaehler_stellen->textEdited("4");
    f.abschliessen(0);
    EXPECT_EQ(lktest::lesen(datei), text);
}

// ---- templates ----

const std::string VORLAGEN_TEXT =
    "# oben\n"
    "umbenennen:\n"
    "  # die Vorlagen\n"
    "  vorlagen:\n"
    "    - name: Drei\n"
    "      schritte:\n"
    "        - suche: a\n"
    "          ersetze: b\n"
    "          gross_klein: true\n"
    "          endung: false\n"
    "        - suche: ''\n"
    "          ersetze: '[N]_x'\n"
    "          gross_klein: false\n"
    "          endung: false\n"
    "        - suche: '{\\d+}'\n"
    "          ersetze: '#$1'\n"
    "          gross_klein: false\n"
    "          endung: true\n"
    "    - name: Leer\n"
    "      schritte: []\n"
    "# unten\n";

// Adds a settings file with two templates to the panel fixture and answers every question itself.
// Each question is recorded as "title: message", so a test can check what was asked and how often.
struct Vorlagen : Panel {
    fs::path datei;
    std::vector<std::string> fragen;
    void SetUp() override {
        // Has to come first, because it creates the folder that the settings file is written to.
        Panel::SetUp();
        datei = konfig.datei("einstellungen.yaml", VORLAGEN_TEXT);
        // Captures `this`, so `name` is read when the question comes up and a test may change it
        // between two saves. For the same reason TearDown must remove the answerer before the
        // fixture is destroyed.
        dialoge::fragesteller_setzen([this](const dialoge::Dialogfrage& f) {
            fragen.push_back(f.titel + ": " + f.nachricht);
            dialoge::Dialogantwort a;
            a.text = name;
            a.knopf = 0;
            return a;
        });
    }
    void TearDown() override { dialoge::fragesteller_setzen({}); }
    // Takes the templates from the constant text, not from the file, so the window's copy and the
    // file can differ on purpose.
    Aufruf mit_vorlagen() {
        Aufruf a = aufruf({"a1"});
        auto e = einstellungen::aus_text(VORLAGEN_TEXT);
        EXPECT_TRUE(e.has_value());
        if (e) a.umbenennen = e->umbenennen;
        return a;
    }
    std::string name = "Neu";
};

TEST_F(Vorlagen, AnwendenVerteiltAufTabelleUndFelder) {
    LKUmbenennenFenster f(mit_vorlagen());
    const auto aktionen = f.vorlage_knopf()->menu()->actions();
    // Two templates, a separator and the entry for saving, whose data is -1; the templates
    // themselves are counted from 1.
    ASSERT_EQ(aktionen.size(), 4);
    EXPECT_EQ(aktionen[0]->text().toStdString(), "Drei");
    EXPECT_TRUE(aktionen[2]->isSeparator());
    EXPECT_EQ(aktionen[3]->text().toStdString(), "Aktuelles sichern …");
    EXPECT_EQ(aktionen[3]->data().toInt(), -1);
    f.vorlage(1);
    // The last step of a template goes into the fields, the ones before it into the table. For
    // "a1" the steps give "b1", then "b1_x", and the fields turn the digit into "#1": "b#1_x".
    EXPECT_EQ(f.schritte().size(), 2u);
    EXPECT_EQ(f.oben(), (umbenennen::Schritt{"{\\d+}", "#$1", false, true}));
    EXPECT_EQ(f.neue(), std::vector<std::string>{"b#1_x"});
    f.vorlage(2);
    EXPECT_TRUE(f.schritte().empty());
    EXPECT_EQ(f.oben(), umbenennen::Schritt{});
    // Numbers outside the list, 0 included, leave steps and fields as they are.
    f.vorlage(9);
    f.vorlage(0);
    EXPECT_TRUE(f.schritte().empty());
}

TEST_F(Vorlagen, SichernErsetztGleichenNamenUndLaesstDenRestStehen) {
    LKUmbenennenFenster f(mit_vorlagen());
    f.vorlage(-1);  // nothing to save: only a beep
    EXPECT_TRUE(fragen.empty());
    f.suche()->setText("x");
    // Spaces around the name are trimmed before comparing, so this replaces the template in its
    // place. Case matters, which is why "drei" below is added as a third one.
    name = "  Drei ";
    f.vorlage(-1);
    ASSERT_EQ(fragen.size(), 1u) << fragen.back();
    EXPECT_EQ(fragen[0], "Vorlage sichern: Name der Vorlage (gleicher Name ersetzt sie):");
    ASSERT_EQ(f.vorlagen().size(), 2u);
    EXPECT_EQ(f.vorlagen()[0].name, "Drei");
    EXPECT_EQ(f.vorlagen()[0].schritte.size(), 1u);
    name = "drei";
    f.vorlage(-1);
    ASSERT_EQ(f.vorlagen().size(), 3u);
    EXPECT_EQ(f.vorlagen()[2].name, "drei");
    const std::string neu = lktest::lesen(datei);
    EXPECT_TRUE(neu.starts_with("# oben\numbenennen:\n  # die Vorlagen\n  vorlagen:\n    - name: Drei\n")) << neu;
    EXPECT_TRUE(neu.ends_with("# unten\n")) << neu;
    auto e = einstellungen::aus_text(neu);
    ASSERT_TRUE(e.has_value());
    // Parsing the written file must give the same list as the window holds, steps included.
    EXPECT_EQ(e->umbenennen.vorlagen, f.vorlagen());
}

// A template saved from a panel that opened on unreadable settings keeps what the file holds.
TEST_F(Vorlagen, SichernLiestDieDateiNeu) {
    LKUmbenennenFenster f(aufruf({"a"}));  // the panel's own copy is empty
    f.ersetze()->setText("[N]");
    f.vorlage(-1);
    // Two templates from the file plus the new one: saving reads the file again and appends to
    // what it finds there, not to the window's empty copy.
    ASSERT_EQ(f.vorlagen().size(), 3u);
    EXPECT_EQ(f.vorlagen()[0].name, "Drei");
    EXPECT_EQ(f.vorlagen()[2].name, "Neu");
}

TEST_F(Vorlagen, UnlesbareEinstellungenSichernNichts) {
    const std::string kaputt = "umbenennen: [\n";
    // Breaks the file after the fixture has written a good one, while the window still gets both
    // templates from the constant text.
    konfig.datei("einstellungen.yaml", kaputt);
    LKUmbenennenFenster f(mit_vorlagen());
    f.ersetze()->setText("[N]");
    f.vorlage(-1);
    // The first question asks for the name, the second reports the failure. The window's list and
    // its menu then keep their old state, in step with the file that was not written.
    ASSERT_EQ(fragen.size(), 2u);
    EXPECT_TRUE(fragen[1].starts_with("Vorlage nicht gesichert: Einstellungen nicht lesbar: ")) << fragen[1];
    EXPECT_EQ(f.vorlagen().size(), 2u);
    EXPECT_EQ(f.vorlage_knopf()->menu()->actions().size(), 4);
    EXPECT_EQ(lktest::lesen(datei), kaputt);
}

TEST(VorlagenSchreiben, FehlenderSchluesselUndLeereListe) {
    lktest::KonfigOrdner k;
    const std::string vorher = "# nur\nprotokoll:\n  stufe: normal\numbenennen:\n  zaehler_start: 4\n";
    const auto datei = k.datei("einstellungen.yaml", vorher);
    // The section exists but has no key for templates. The key is added after the present text, so
    // the old content stays as an exact beginning of the new one.
    const auto r = umbenennen_fenster::vorlagen_schreiben({{"V", {{"a", "b", false, true}}}});
    ASSERT_TRUE(r.has_value()) << r.error();
    const std::string nachher = lktest::lesen(datei);
    auto e = einstellungen::aus_text(nachher);
    ASSERT_TRUE(e.has_value()) << nachher;
    ASSERT_EQ(e->umbenennen.vorlagen.size(), 1u);
    EXPECT_EQ(e->umbenennen.vorlagen[0].schritte.size(), 1u);
    EXPECT_TRUE(nachher.starts_with(vorher)) << nachher;
    // Writing an empty list must remove the template just saved and still leave a file that can be
    // parsed.
    ASSERT_TRUE(umbenennen_fenster::vorlagen_schreiben({}).has_value());
    EXPECT_TRUE(einstellungen::aus_text(lktest::lesen(datei))->umbenennen.vorlagen.empty());
}

// A section that is not in the file is not made up; the file stays as it was.
TEST(VorlagenSchreiben, FehlenderAbschnittWirdNichtErfunden) {
    lktest::KonfigOrdner k;
    // The text is valid YAML, so the failure comes from the absent section and not from a file
    // that cannot be read.
    const std::string vorher = "# nur\nprotokoll:\n  stufe: normal\n";
    const auto datei = k.datei("einstellungen.yaml", vorher);
    const auto r = umbenennen_fenster::vorlagen_schreiben({{"V", {{"a", "b", false, true}}}});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Abschnitt umbenennen nicht änderbar");
    EXPECT_EQ(lktest::lesen(datei), vorher);
}

}  // namespace
