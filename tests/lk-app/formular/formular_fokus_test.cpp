// The form's keyboard ring in a running editor window, the rebuild when a schema arrives with a value being
// typed, and the editor's search in the form view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <unistd.h>

#include <algorithm>
#include <variant>

#include "gemeinsam/fragen.h"
#include "gemeinsam/https_server.h"
#include "gemeinsam/pfade.h"
#include "gemeinsam/testordner.h"
#include "gemeinsam/warten.h"
#include "lk-app/editor/editor.h"
#include "lk-app/editor/formfokus.h"
#include "lk-app/formular/formular.h"

namespace {

using editor::Editor;
using yaml_baum::Pfad;
using yaml_baum::Teil;
namespace yf = yaml_formular;

constexpr auto P = &lktest::pfad;

using lktest::warten_bis;

void runden() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// An editor window on a file of the folder, showing the form, active.
struct Form {
    Editor e;
    explicit Form(const std::filesystem::path& datei) {
        e.resize(900, 700);
        EXPECT_TRUE(e.oeffnen(datei.string(), false));
        e.show();
        QApplication::setActiveWindow(&e);
        runden();
        EXPECT_TRUE(e.formular_an());
    }
    yf::Formular& f() { return e.formular(); }
    QWidget* steuer(const Pfad& p) {
        for (QWidget* w : formfokus::kette(f().ansicht()))
            if (const auto feld = f().feld_von(w); feld && feld->pfad == p && feld->zweck == yf::Zweck::Wert) return w;
        return nullptr;
    }
    // The path of the field whose control has the focus.
    std::optional<Pfad> fokus() {
        const auto feld = f().feld_von(formfokus::im_fokus(f().ansicht()));
        if (!feld) return std::nullopt;
        return feld->pfad;
    }
    void taste(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        QTest::keyClick(w, k, m);
        runden();
    }
    bool zeigt(std::string_view t) {
        for (auto* l : f().ansicht()->findChildren<QLabel*>())
            if (l->text().toStdString() == t) return true;
        return false;
    }
};

// Tab follows the page and wraps at both ends; check boxes and pop-ups are in the ring, buttons are not.
TEST(FormularFokus, TabRingInSeitenordnung) {
    lktest::TestOrdner o;
    const std::string schema = R"({"type":"object","properties":{"c":{"enum":["x","y"]}}})";
    o.datei("r.schema.json", schema);
    Form w(o.datei("r.yaml", "a: eins\nb: true\nc: x\nd: vier\n"));
    QWidget* a = w.steuer(P({"a"}));
    ASSERT_NE(a, nullptr);
    EXPECT_NE(dynamic_cast<formfokus::FormHaken*>(w.steuer(P({"b"}))), nullptr);
    EXPECT_NE(dynamic_cast<formfokus::FormAuswahl*>(w.steuer(P({"c"}))), nullptr);
    a->setFocus();
    runden();
    std::vector<Pfad> gesehen;
    for (int i = 0; i < 5; ++i) {
        w.taste(Qt::Key_Tab);
        gesehen.push_back(w.fokus().value_or(Pfad{}));
    }
    EXPECT_EQ(gesehen, (std::vector<Pfad>{P({"b"}), P({"c"}), P({"d"}), P({"a"}), P({"b"})}));
    w.taste(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(w.fokus(), P({"a"}));
    w.taste(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(w.fokus(), P({"d"}));
    EXPECT_EQ(w.e.text_jetzt(), "a: eins\nb: true\nc: x\nd: vier\n");
}

// Tab out of a changed field writes it (one undo step), and the focus lands on the next control of the
// rebuilt form; from the last field it wraps to the first.
TEST(FormularFokus, TabAusGeaendertemFeldSchreibtUndZiehtWeiter) {
    lktest::TestOrdner o;
    Form w(o.datei("t.yaml", "a: eins\nb: zwei\nc: drei\n"));
    auto* a = qobject_cast<QLineEdit*>(w.steuer(P({"a"})));
    ASSERT_NE(a, nullptr);
    a->setFocus();
    a->selectAll();
    QTest::keyClicks(a, "neu");
    w.taste(Qt::Key_Tab);
    EXPECT_EQ(w.e.text_jetzt(), "a: neu\nb: zwei\nc: drei\n");
    EXPECT_EQ(w.fokus(), P({"b"}));
    EXPECT_EQ(QApplication::focusWidget(), w.steuer(P({"b"})));

    auto* c = qobject_cast<QLineEdit*>(w.steuer(P({"c"})));
    ASSERT_NE(c, nullptr);
    c->setFocus();
    c->selectAll();
    QTest::keyClicks(c, "ende");
    w.taste(Qt::Key_Tab);
    EXPECT_EQ(w.e.text_jetzt(), "a: neu\nb: zwei\nc: ende\n");
    EXPECT_EQ(w.fokus(), P({"a"}));

    w.e.textfeld()->document()->undo();
    EXPECT_EQ(w.e.text_jetzt(), "a: neu\nb: zwei\nc: drei\n");
    w.e.textfeld()->document()->undo();
    EXPECT_EQ(w.e.text_jetzt(), "a: eins\nb: zwei\nc: drei\n");
}

// A schema that arrives while a value is being typed: the form is rebuilt with the schema, and the typed
// text stays in its field, unwritten; where the schema turns the field into a pop-up, the value is written.
using FormularSchema = lktest::HttpsServer;

TEST_F(FormularSchema, GetipptesUeberlebtDasLadenDesSchemas) {
    lktest::Fragen fragen;
    const std::string text = "# yaml-language-server: $schema=" + basis_ + "/schemas/x.json\nn: 1\nm: a\n";
    Form w(ordner_.datei("d.yaml", text));
    EXPECT_FALSE(w.zeigt("X"));
    auto* n = qobject_cast<QLineEdit*>(w.steuer(P({"n"})));
    ASSERT_NE(n, nullptr);
    n->setFocus();
    n->selectAll();
    QTest::keyClicks(n, "12");
    auto* knopf = w.e.findChild<QPushButton*>("schema_knopf");
    ASSERT_NE(knopf, nullptr);
    ASSERT_FALSE(knopf->isHidden());
    knopf->click();
    ASSERT_TRUE(warten_bis([&] { return w.zeigt("X"); }));  // the schema's title heads the form now
    EXPECT_TRUE(fragen.gestellt.empty());
    auto* neu = qobject_cast<QLineEdit*>(w.steuer(P({"n"})));
    ASSERT_NE(neu, nullptr);
    EXPECT_EQ(neu->text(), "12");
    EXPECT_TRUE(neu->isModified());
    EXPECT_EQ(QApplication::focusWidget(), neu);
    EXPECT_EQ(w.e.text_jetzt(), text);
    // Going on typing and leaving the field writes the whole value once.
    QTest::keyClicks(neu, "3");
    w.taste(Qt::Key_Tab);
    EXPECT_EQ(w.e.text_jetzt(), "# yaml-language-server: $schema=" + basis_ + "/schemas/x.json\nn: 123\nm: a\n");
    EXPECT_EQ(w.fokus(), P({"m"}));
}

TEST(FormularFokus, GetipptesWirdGeschriebenWennDasFeldEineAuswahlWird) {
    lktest::TestOrdner o;
    Form w(o.datei("w.yaml", "farbe: rot\nname: x\n"));
    auto* le = qobject_cast<QLineEdit*>(w.steuer(P({"farbe"})));
    ASSERT_NE(le, nullptr);
    le->setFocus();
    le->selectAll();
    QTest::keyClicks(le, "blau");
    o.datei("w.schema.json", R"({"type":"object","properties":{"farbe":{"enum":["rot","blau"]}}})");
    w.e.schema_geladen(std::nullopt);
    runden();
    EXPECT_EQ(w.e.text_jetzt(), "farbe: blau\nname: x\n");
    auto* wahl = dynamic_cast<formfokus::FormAuswahl*>(w.steuer(P({"farbe"})));
    ASSERT_NE(wahl, nullptr);
    EXPECT_EQ(wahl->currentText(), "blau");
    EXPECT_EQ(w.fokus(), P({"farbe"}));
}

// In the form view the search finds sections (by key, value, comment); the tree marks them and the steps
// go from section to section.
TEST(FormularFokus, SucheFindetAbschnitte) {
    lktest::TestOrdner o;
    Form w(o.datei("s.yaml", "server:\n  host: alpha\n  port: 22\nkunde:\n  name: beta  # Stammkunde\n"
                             "liste:\n  - name: gamma omega\n  - name: delta\nfl: {k: omega}\n"));
    auto gelb = [&](const Pfad& p) {
        const auto& z = w.f().zeilen();
        for (std::size_t i = 0; i < z.size(); ++i)
            if (z[i].pfad == p) return w.f().baum()->model()->index(static_cast<int>(i), 0).data(Qt::BackgroundRole).isValid();
        return false;
    };
    w.e.suche_setzen("stammkunde");
    w.e.suchen(0);
    EXPECT_EQ(w.f().treffer(), std::vector<Pfad>{P({"kunde"})});
    EXPECT_TRUE(gelb(P({"kunde"})));
    EXPECT_FALSE(gelb(P({"server"})));
    EXPECT_EQ(w.e.treffer_text(), "1 Treffer");
    EXPECT_EQ(w.f().auswahl(), Pfad{});

    w.e.optionen_setzen(false, false, true);
    w.e.suche_setzen("alpha|delta");
    w.e.suchen(0);
    EXPECT_EQ(w.f().treffer(), (std::vector<Pfad>{P({"server"}), P({"liste", std::size_t{1}})}));
    w.e.suchen(1);
    EXPECT_EQ(w.f().auswahl(), P({"server"}));
    EXPECT_EQ(w.e.treffer_text(), "1 von 2");
    w.e.suchen(1);
    EXPECT_EQ(w.f().auswahl(), P({"liste", std::size_t{1}}));
    EXPECT_NE(w.steuer(P({"liste", std::size_t{1}, "name"})), nullptr);
    w.e.suchen(1);
    EXPECT_EQ(w.f().auswahl(), P({"server"}));
    EXPECT_TRUE(gelb(P({"liste", std::size_t{1}})));  // the marks survive the rebuilds

    // A broken expression keeps the hits it had.
    w.e.suche_setzen("(");
    w.e.suchen(0);
    EXPECT_EQ(w.e.treffer_text(), "Ausdruck ungültig");
    EXPECT_EQ(w.f().treffer().size(), 2u);
    // Replacing goes in the text view only.
    w.e.ersatz_setzen("x");
    EXPECT_FALSE(w.e.ersetzen_einen());
    EXPECT_EQ(w.e.status(), "Ersetzen geht in der Text-Ansicht");

    // A section shown that has no row of its own (in braces) gets one, and the search goes through it: the hits
    // in the order of the rows.
    ASSERT_TRUE(w.e.abschnitt_zeigen(P({"fl"})));
    runden();
    EXPECT_EQ(w.f().auswahl(), P({"fl"}));
    w.e.suche_setzen("omega");
    w.e.suchen(0);
    const auto& t = w.f().treffer();
    auto hat = [&](const Pfad& p) { return std::find(t.begin(), t.end(), p) != t.end(); };
    EXPECT_TRUE(hat(P({"fl"})));
    EXPECT_TRUE(hat(P({"liste", std::size_t{0}})));
    std::vector<Pfad> reihe;
    for (const auto& z : w.f().zeilen())
        if (hat(z.pfad)) reihe.push_back(z.pfad);
    EXPECT_EQ(t, reihe);
}

}  // namespace
