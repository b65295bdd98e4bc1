// The form of a long text held in the editor's store: read on its thread, edited through the store.
#include "lk-app/formular/formular_lager.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTest>

#include <sys/stat.h>

#include <chrono>
#include <functional>

#include "gemeinsam/fragen.h"
#include "gemeinsam/pfade.h"
#include "gemeinsam/testordner.h"
#include "gemeinsam/texte.h"
#include "gemeinsam/warten.h"
#include "lk-app/editor/editor.h"
#include "lk-app/editor/grossansicht.h"
#include "lk-app/editor/textlager.h"
#include "lk-app/formular/formular.h"
#include "lk-app/formular/yaml_formular.h"
#include "lk-app/formular/yaml_formular_baum.h"

namespace {

using editor::Editor;
using yaml_baum::Pfad;
using yaml_baum::Teil;

constexpr auto P = &lktest::pfad;

// A text opened the way the editor process opens a long file (into the store), the form asked for.
struct Lang {
    lktest::TestOrdner o;
    lktest::Fragen fragen;
    std::filesystem::path pfad;
    Editor e;

    explicit Lang(const std::string& name, const std::string& inhalt, bool formular = true) {
        yaml_formular::zustand_setzen("formular", formular ? "ja" : "nein");
        pfad = o.datei(name, inhalt);
        const auto zeit = editor::datei_zeit(pfad.string());
        EXPECT_TRUE(zeit);
        e.resize(900, 700);
        e.show();
        QApplication::setActiveWindow(&e);
        bool fertig = false;
        e.oeffnen_lang(pfad.string(), false, std::make_shared<const std::string>(inhalt), zeit, [&] { fertig = true; },
                       editor::zeilen_index(inhalt));
        EXPECT_TRUE(lktest::warten_bis([&] { return fertig; }));
        EXPECT_TRUE(e.im_lager());
    }
    yaml_formular::Formular& f() { return e.formular(); }
    bool formular_da() { return lktest::warten_bis([&] { return e.formular_an() && !f().felder().empty(); }); }
    QLineEdit* feld(const Pfad& p) {
        for (auto* l : f().ansicht()->findChildren<QLineEdit*>())
            if (const auto x = f().feld_von(l); x && x->zweck == yaml_formular::Zweck::Wert && x->pfad == p) return l;
        return nullptr;
    }
    // Types a value into the field of a path and presses Return.
    void tippen(const Pfad& p, const QString& wert) {
        QLineEdit* l = feld(p);
        ASSERT_NE(l, nullptr);
        l->setFocus();
        l->selectAll();
        l->insert(wert);  // as typed (QTest types ASCII only)
        QTest::keyClick(l, Qt::Key_Return);
        QApplication::processEvents();
    }
    editor::Textlager& lager() { return e.lagerfeld()->lager(); }
};

struct Fall {
    const char* name;
    std::string text;
    Pfad abschnitt, erstes, zweites;
    const char* wert1;
    const char* wert2;
    // The text after the first value, after the second as well, and after the first typed again.
    std::string nach1, nach2, nach3;
};

std::vector<Fall> faelle() {
    std::vector<Fall> v;
    {
        std::string t = "# Liste\nleute:\n";
        for (int i = 0; i < 200; ++i) t += "  - name: 'Person " + std::to_string(i) + "'  # wer\n    alter: " + std::to_string(20 + i % 50) + "\n";
        Fall f{"l.yaml", t, P({"leute", 3u}), P({"leute", 3u, "name"}), P({"leute", 3u, "alter"}), "Zoë Ü", "41", {}, {}, {}};
        f.nach1 = lktest::ersetzt(t, "name: 'Person 3'", "name: 'Zoë Ü'");
        f.nach2 = lktest::ersetzt(f.nach1, "name: 'Zoë Ü'  # wer\n    alter: 23", "name: 'Zoë Ü'  # wer\n    alter: 41");
        f.nach3 = lktest::ersetzt(f.nach2, "name: 'Zoë Ü'", "name: 'x'");
        v.push_back(std::move(f));
    }
    {
        std::string t = "[\n";
        for (int i = 0; i < 200; ++i) t += std::string(i ? ",\n" : "") + "  {\"name\": \"Eintrag " + std::to_string(i) + "\", \"wert\": " + std::to_string(i) + "}";
        t += "\n]\n";
        Fall f{"l.json", t, P({5u}), P({5u, "name"}), P({5u, "wert"}), "Ä \"b\"", "-9", {}, {}, {}};
        f.nach1 = lktest::ersetzt(t, "\"name\": \"Eintrag 5\"", "\"name\": \"Ä \\\"b\\\"\"");
        f.nach2 = lktest::ersetzt(f.nach1, "\"wert\": 5}", "\"wert\": -9}");
        f.nach3 = lktest::ersetzt(f.nach2, "\"name\": \"Ä \\\"b\\\"\"", "\"name\": \"x\"");
        v.push_back(std::move(f));
    }
    {
        std::string t = "<?xml version=\"1.0\"?>\n<liste>\n";
        for (int i = 0; i < 200; ++i)
            t += "  <eintrag id=\"" + std::to_string(i) + "\">\n    <name> Eintrag " + std::to_string(i) + " </name>\n  </eintrag>\n";
        t += "</liste>\n";
        Fall f{"l.xml", t, P({"liste", "eintrag", 7u}), P({"liste", "eintrag", 7u, "@id"}), P({"liste", "eintrag", 7u, "name"}),
               "a<b", "c&d", {}, {}, {}};
        f.nach1 = lktest::ersetzt(t, "id=\"7\"", "id=\"a&lt;b\"");
        f.nach2 = lktest::ersetzt(f.nach1, "<name> Eintrag 7 </name>", "<name> c&amp;d </name>");
        f.nach3 = lktest::ersetzt(f.nach2, "id=\"a&lt;b\"", "id=\"x\"");
        v.push_back(std::move(f));
    }
    return v;
}

// A long text opens in the form once its thread has read it; values typed into its fields go into the store, each
// one step of the store's undo and of the form's history, the text view left empty; the second value lies behind
// the first, whose length changed, and the first written again replaces what it wrote. Undo and redo walk the
// steps; saving writes the store's text and the recovery snapshot holds it.
TEST(FormularLager, WerteGehenInDasLager) {
    for (const Fall& fall : faelle()) {
        SCOPED_TRACE(fall.name);
        Lang l(fall.name, fall.text);
        ASSERT_TRUE(l.formular_da());
        EXPECT_GT(l.f().zeilen_zahl(), 200u);  // every item a section
        l.f().auswahl_setzen(fall.abschnitt);
        l.f().bauen();
        // Each value goes in where it stands: the document is neither read again nor replaced.
        const auto* dok = l.f().lager_dokument(false).get();
        ASSERT_NE(dok, nullptr);
        // It reads the store's text where the store holds it: a long text is not copied for the form.
        EXPECT_EQ(dok->text.data(), l.lager().ganz()->data());
        l.tippen(fall.erstes, QString::fromUtf8(fall.wert1));
        EXPECT_TRUE(lktest::gleiche_texte(l.e.text_jetzt(), fall.nach1));
        EXPECT_EQ(l.e.textfeld()->document()->characterCount(), 1);  // the text view holds nothing
        EXPECT_TRUE(l.lager().kann_rueckgaengig());
        l.tippen(fall.zweites, QString::fromUtf8(fall.wert2));
        EXPECT_TRUE(lktest::gleiche_texte(l.e.text_jetzt(), fall.nach2));
        l.tippen(fall.erstes, "x");
        EXPECT_TRUE(lktest::gleiche_texte(l.e.text_jetzt(), fall.nach3));
        EXPECT_EQ(l.f().lager_dokument(false).get(), dok);
        EXPECT_FALSE(l.f().lager_liest());
        // The fields show the values written.
        ASSERT_NE(l.feld(fall.zweites), nullptr);
        EXPECT_EQ(l.feld(fall.zweites)->text(), QString::fromUtf8(fall.wert2).trimmed());

        ASSERT_TRUE(l.e.verlauf(true));
        EXPECT_TRUE(lktest::gleiche_texte(l.e.text_jetzt(), fall.nach2));
        ASSERT_TRUE(l.e.verlauf(true));
        ASSERT_TRUE(l.e.verlauf(true));
        EXPECT_TRUE(lktest::gleiche_texte(l.e.text_jetzt(), fall.text));
        EXPECT_FALSE(l.e.verlauf_moeglich(true));
        QApplication::processEvents();
        ASSERT_NE(l.feld(fall.erstes), nullptr);
        ASSERT_TRUE(l.e.verlauf(false));
        EXPECT_TRUE(lktest::gleiche_texte(l.e.text_jetzt(), fall.nach1));
        QApplication::processEvents();
        // A value written after the undo goes on from the text as it is now.
        l.tippen(fall.zweites, QString::fromUtf8(fall.wert2));
        EXPECT_TRUE(lktest::gleiche_texte(l.e.text_jetzt(), fall.nach2));
        EXPECT_FALSE(l.e.verlauf_moeglich(false));

        ASSERT_TRUE(l.e.ungesichert());
        EXPECT_TRUE(lktest::gleiche_texte(l.e.ungesichert()->second, fall.nach2));
        ASSERT_TRUE(l.e.sichern());
        EXPECT_TRUE(lktest::gleiche_texte(lktest::lesen(l.pfad), fall.nach2));
    }
}

// A section asked for from outside (the file manager's "abschnitt", the start option) opens the form of a long
// text at that section once the text is read; a text that does not read stays in the text view, and the view
// switch says why.
TEST(FormularLager, AbschnittUndLesefehler) {
    {
        std::string t = "a:\n  b: 1\n";
        for (int i = 0; i < 100; ++i) t += "k" + std::to_string(i) + ":\n  v: " + std::to_string(i) + "\n";
        Lang l("a.yaml", t, false);
        ASSERT_FALSE(l.e.formular_an());
        EXPECT_TRUE(l.e.abschnitt_zeigen(P({"k42"})));
        ASSERT_TRUE(l.formular_da());
        EXPECT_EQ(l.f().auswahl(), P({"k42"}));
        EXPECT_NE(l.feld(P({"k42", "v"})), nullptr);
        EXPECT_EQ(l.f().baum()->currentIndex().data().toString(), "    k42");
    }
    {
        Lang l("kaputt.json", "{\"a\": [1, 2,\n", false);
        auto* knopf = l.e.findChild<QWidget*>("umschalter");
        ASSERT_NE(knopf, nullptr);
        QAbstractButton* formular = nullptr;
        for (auto* k : knopf->findChildren<QAbstractButton*>())
            if (k->text() == "Formular") formular = k;
        ASSERT_NE(formular, nullptr);
        formular->click();
        ASSERT_TRUE(lktest::warten_bis([&] { return !l.f().lager_liest() && l.e.status().find("Formular") != std::string::npos; }))
            << l.e.status();
        EXPECT_FALSE(l.e.formular_an());
        EXPECT_EQ(l.e.status(), "Das Formular geht erst, wenn der Text gültiges JSON ist.");
    }
}

// The section tree of a long deep document (records nested deeper than the reader builds at once): keys move
// through it and the form shows the section of the row the tree shows; the records passed over still wait.
TEST(FormularLager, BaumTastenImTiefenText) {
    std::string t = "<?xml version=\"1.0\"?>\n<teile>\n";
    for (int i = 0; i < 1500; ++i) {
        t += "  <satz nr=\"" + std::to_string(i) + "\"><name>Satz " + std::to_string(i) + "</name>";
        for (int s = 0; s < 40; ++s) t += "<stufe n=\"" + std::to_string(s) + "\"><wert>w" + std::to_string(s) + "</wert>";
        for (int s = 0; s < 40; ++s) t += "</stufe>";
        t += "</satz>\n";
    }
    t += "</teile>\n";
    auto ganz = yaml_baum::Dokument::lesen_als(std::string(t), yaml_baum::Format::Xml, true);
    ASSERT_TRUE(ganz && ganz->wurzel);
    std::vector<yaml_formular::Baumzeile> z;
    Pfad p;
    yaml_formular::baum_sammeln(*ganz->wurzel, p, 1, z);
    ASSERT_EQ(z.size(), 2 + 1500 * 41u);

    Lang l("tief.xml", t);
    ASSERT_TRUE(l.formular_da());
    QListView* baum = l.f().baum();
    ASSERT_EQ(baum->model()->rowCount(), static_cast<int>(z.size() + 1));
    const auto dok = l.f().lager_dokument(false);
    ASSERT_NE(dok, nullptr);
    const yaml_baum::Knoten* saetze = dok->knoten(P({"teile", "satz"}));
    ASSERT_NE(saetze, nullptr);
    auto wartend = [&] {
        std::size_t n = 0;
        for (const auto& s : saetze->elemente) n += s.eintraege.aufgeschoben();
        return n;
    };
    // The form's own page and tree leave the records waiting.
    EXPECT_GE(wartend(), 1499u);

    // Each key: the row the tree shows now is the walk's, and the form shows its section.
    auto zeigt = [&](int zeile) {
        const Pfad soll = zeile == 0 ? Pfad{} : z[static_cast<std::size_t>(zeile - 1)].pfad;
        return lktest::warten_bis([&] { return l.f().auswahl() == soll && !l.f().beschaeftigt(); });
    };
    baum->setFocus();
    QTest::keyClick(baum, Qt::Key_End);
    ASSERT_EQ(baum->currentIndex().row(), static_cast<int>(z.size()));
    ASSERT_TRUE(zeigt(baum->currentIndex().row())) << "Auswahl " << l.f().auswahl().size();
    EXPECT_EQ(baum->currentIndex().data().toString().toStdString(), z.back().titel);
    Pfad wert = z.back().pfad;
    wert.push_back(Teil::schluessel("wert"));
    ASSERT_TRUE(lktest::warten_bis([&] { return l.feld(wert) != nullptr; }));
    EXPECT_EQ(l.feld(wert)->text(), "w39");

    QTest::keyClick(baum, Qt::Key_Home);
    ASSERT_TRUE(zeigt(0));
    for (int i = 1; i <= 3; ++i) {
        QTest::keyClick(baum, Qt::Key_Down);
        ASSERT_EQ(baum->currentIndex().row(), i);
        ASSERT_TRUE(zeigt(i));
        EXPECT_EQ(baum->currentIndex().data().toString().toStdString(), z[static_cast<std::size_t>(i - 1)].titel);
    }
    QTest::keyClick(baum, Qt::Key_PageDown);
    const int r = baum->currentIndex().row();
    ASSERT_GT(r, 3);
    ASSERT_TRUE(zeigt(r));
    EXPECT_EQ(baum->currentIndex().data().toString().toStdString(), z[static_cast<std::size_t>(r - 1)].titel);
    // Only the records shown were built (the rows', and those the section of the list shows on its page).
    EXPECT_GE(wartend(), 1400u);
    EXPECT_TRUE(saetze->elemente[750].eintraege.aufgeschoben());
}

}  // namespace
