#include "lk-app/formular/formular.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <cmath>
#include <variant>

#include <QTextDocument>
#include <QElapsedTimer>
#include <QTest>

#include "gemeinsam/pfade.h"
#include "gemeinsam/testordner.h"
#include "gemeinsam/warten.h"
#include "lk-app/dokumente/xml_baum.h"
#include "lk-app/editor/editor.h"
#include "lk-app/formular/absicht.h"
#include "lk-app/formular/aktionen.h"
#include "lk-app/formular/bau.h"
#include "lk-app/formular/werte.h"
#include "lk-app/shell/dialoge.h"

namespace {

using editor::Editor;
using yaml_baum::Pfad;
using yaml_baum::Teil;
namespace yf = yaml_formular;

constexpr auto P = &lktest::pfad;

// ---- pure rules ----

TEST(FormularWerte, Begrenzen) {
    struct Fall {
        const char* text;
        bool ganz;
        std::optional<double> min, max;
        std::optional<std::string> aus, meldung;
    };
    const std::vector<Fall> faelle = {
        {"30", true, 1, 24, "24", "Höchstens 24 – auf 24 begrenzt."},
        {"0", true, 1, 24, "1", "Mindestens 1 – auf 1 gesetzt."},
        {"x", true, 1, 24, "1", "Keine Zahl – auf 1 gesetzt."},
        {"12,5", true, 1, 24, "13", std::nullopt},
        {" 7 ", true, 1, 24, "7", std::nullopt},
        {"3.0", false, 0, std::nullopt, "3", std::nullopt},
        {"2.5", false, 0, 10, "2.5", std::nullopt},
        // Not-a-number and infinity are no numbers: they fall back to the bound with the message.
        {"nan", true, 1, 24, "1", "Keine Zahl – auf 1 gesetzt."},
        {"NaN", false, 1, std::nullopt, "1", "Keine Zahl – auf 1 gesetzt."},
        {"inf", true, 1, std::nullopt, "1", "Keine Zahl – auf 1 gesetzt."},
        {"-inf", false, std::nullopt, 9, "9", "Keine Zahl – auf 9 gesetzt."},
        {"1e999", true, 1, std::nullopt, "1", "Keine Zahl – auf 1 gesetzt."},
        {"", true, 1, 24, std::nullopt, std::nullopt},
        {"5", true, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"30", true, 40, 24, "24", "Höchstens 24 – auf 24 begrenzt."},
    };
    for (const auto& f : faelle) {
        const auto r = yf::begrenzen(f.text, f.ganz, f.min, f.max);
        SCOPED_TRACE(f.text);
        ASSERT_EQ(r.has_value(), f.aus.has_value());
        if (!r) continue;
        EXPECT_EQ(r->text, *f.aus);
        EXPECT_EQ(r->meldung, f.meldung);
    }
}

TEST(FormularWerte, GeratenUndGrenzen) {
    auto skalar = [](const char* t, yaml_baum::Stil s = yaml_baum::Stil::Schlicht) {
        yaml_baum::Knoten k;
        k.art = yaml_baum::Art::Skalar;
        k.text = t;
        k.stil = s;
        return k;
    };
    EXPECT_EQ(yf::geraten(skalar("007")), 3);
    EXPECT_EQ(yf::geraten(skalar("-")), 6);
    EXPECT_EQ(yf::geraten(skalar("1.5")), 4);
    EXPECT_EQ(yf::geraten(skalar("yes")), 6);
    EXPECT_EQ(yf::geraten(skalar("True")), 6);
    EXPECT_EQ(yf::geraten(skalar("true")), 5);
    EXPECT_EQ(yf::geraten(skalar("inf")), 4);
    EXPECT_EQ(yf::geraten(skalar("NaN")), 4);
    EXPECT_EQ(yf::geraten(skalar("12", yaml_baum::Stil::Einfach)), 6);
    EXPECT_EQ(yf::mit_grenzen(0.5), "0,5");
    EXPECT_EQ(yf::mit_grenzen(-1.25), "-1,25");
    EXPECT_EQ(yf::mit_grenzen(2), "2");
}

// XML names follow the Name production: letters of every script, "_" and ":" first; digits, "-", "."
// and the combining marks after that; nothing else.
TEST(FormularWerte, XmlNamen) {
    for (const char* gut : {"a1", "ab-cd", "_x", "ns:el", "größe", "名前", "a.b", "x\xC2\xB7y"})
        EXPECT_TRUE(xml_baum::name_gueltig(gut)) << gut;
    for (const char* schlecht : {"", "1a", "-a", ".a", "a b", "a/b", "a@b", "a(b", "a,b", "a;b", "a*b", "a%b", "a<b",
                                 "a&b", "a'b", "a\"b", "a=b", "a!b", "a?b", "a#b", "a\xC2\xA0" "b", "\xC2\xB7" "a"})
        EXPECT_FALSE(xml_baum::name_gueltig(schlecht)) << schlecht;
}

// An item whose scalar needs an indentation indicator (it starts with a blank and holds a line break):
// the new text must read back as exactly that item, or the edit is refused.
TEST(FormularAbsicht, AnhaengenMitEinzugsangabe) {
    const std::string alt = "liste:\n  - a\n";
    auto d = yaml_baum::Dokument::lesen(alt);
    ASSERT_TRUE(d);
    const std::string wert = " x\ny";
    const std::string skalar = yaml::skalar(wert);
    const auto gemeint = yf::wert_aus(skalar);
    ASSERT_TRUE(gemeint);
    ASSERT_EQ(gemeint->text, wert);
    const auto neu = d->anhaengen(P({"liste"}), {skalar});
    if (neu) {
        ASSERT_TRUE(yf::liest_als(*d, *neu, yf::Absicht::anhaengen(P({"liste"}), *gemeint)));
        auto n = yaml_baum::Dokument::lesen(*neu);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->knoten(P({"liste", std::size_t{1}}))->text, wert);
    }
    // A text that says something else is never taken for it.
    EXPECT_FALSE(yf::liest_als(*d, "liste:\n  - a\n  - |-\n     x\n    y\n", yf::Absicht::anhaengen(P({"liste"}), *gemeint)));
    EXPECT_FALSE(yf::liest_als(*d, "liste:\n  - a\n  - ' x y'\n", yf::Absicht::anhaengen(P({"liste"}), *gemeint)));
}

// A move among records that wait to be built checks the order without building the records it did not touch,
// and still sees a record that changed.
TEST(FormularAbsicht, VerschiebenBautUnberuehrteSaetzeNicht) {
    const auto satz = [](int i, const std::string& name) {
        return "{\"nr\": " + std::to_string(i) + ", \"name\": \"" + name + "\", \"teile\": [{\"a\": 1}, {\"b\": [2, 3]}]}";
    };
    const auto text = [&](const std::vector<int>& reihe, int anders) {
        std::string t = "[\n";
        for (std::size_t k = 0; k < reihe.size(); ++k)
            t += (k ? ",\n  " : "  ") + satz(reihe[k], reihe[k] == anders ? "anders" : "Satz " + std::to_string(reihe[k]));
        return t + "\n]\n";
    };
    using yaml_baum::Format;
    const auto lesen = [](std::string t) { return yaml_baum::Dokument::lesen_als(std::move(t), Format::Json, false); };
    auto alt = lesen(text({0, 1, 2, 3, 4, 5}, -1));
    auto neu = lesen(text({1, 0, 2, 3, 4, 5}, -1));
    ASSERT_TRUE(alt && alt->wurzel && neu && neu->wurzel);
    ASSERT_TRUE(alt->wurzel->elemente[3].eintraege.aufgeschoben()) << "records of this shape wait to be built";
    EXPECT_TRUE(yf::liest_als(*alt, *neu, yf::Absicht::ordnen({}, {1, 0, 2, 3, 4, 5})));
    for (std::size_t i = 2; i < 6; ++i) {
        EXPECT_TRUE(alt->wurzel->elemente[i].eintraege.aufgeschoben()) << "record " << i << " of the old text was built";
        EXPECT_TRUE(neu->wurzel->elemente[i].eintraege.aufgeschoben()) << "record " << i << " of the new text was built";
    }
    auto geaendert = lesen(text({1, 0, 2, 3, 4, 5}, 4));
    ASSERT_TRUE(geaendert);
    EXPECT_FALSE(yf::liest_als(*alt, *geaendert, yf::Absicht::ordnen({}, {1, 0, 2, 3, 4, 5})));
}

TEST(FormularAbsicht, VergleichtWerteNichtSchreibweise) {
    auto d = yaml_baum::Dokument::lesen("a: 1\nb: x\n");
    ASSERT_TRUE(d);
    auto w = [](const char* t) { return *yf::wert_aus(t); };
    EXPECT_TRUE(yf::liest_als(*d, "a: 2\nb: x\n", yf::Absicht::setzen(P({"a"}), w("2"))));
    EXPECT_FALSE(yf::liest_als(*d, "a: '2'\nb: x\n", yf::Absicht::setzen(P({"a"}), w("2"))));
    EXPECT_FALSE(yf::liest_als(*d, "a: 2\nb: y\n", yf::Absicht::setzen(P({"a"}), w("2"))));
    // A new key may stand anywhere among its siblings.
    EXPECT_TRUE(yf::liest_als(*d, "c: 3\na: 1\nb: x\n", yf::Absicht::setzen(P({"c"}), w("3"))));
    EXPECT_TRUE(yf::liest_als(*d, "b: x\n", yf::Absicht::entfernen(P({"a"}))));
    EXPECT_TRUE(yf::liest_als(*d, "b: x\na: 1\n", yf::Absicht::ordnen({}, {1, 0})));
    EXPECT_FALSE(yf::liest_als(*d, "a: 1\nb: x\n", yf::Absicht::ordnen({}, {1, 0})));
}

// A reordering is judged member for member, nested ones too; anything else that changed, or an order that is
// no order of the members, refuses the new text.
TEST(FormularAbsicht, OrdnenVergleichtGliedFuerGlied) {
    auto d = yaml_baum::Dokument::lesen("a: 1\nb:\n  l: [1, 2, 3]\n  m: {x: 1, y: 2}\nc: x\n");
    ASSERT_TRUE(d);
    const struct {
        const char* neu;
        yaml_baum::Pfad pfad;
        std::vector<std::size_t> ordnung;
        bool gut;
    } faelle[] = {
        {"a: 1\nb:\n  l: [3, 1, 2]\n  m: {x: 1, y: 2}\nc: x\n", P({"b", "l"}), {2, 0, 1}, true},
        {"a: 1\nb:\n  l: [3, 1, 2]\n  m: {x: 1, y: 2}\nc: y\n", P({"b", "l"}), {2, 0, 1}, false},
        {"a: 1\nb:\n  l: [3, 1, 2]\n  m: {x: 1, y: 3}\nc: x\n", P({"b", "l"}), {2, 0, 1}, false},
        {"a: 1\nb:\n  l: [1, 3, 2]\n  m: {x: 1, y: 2}\nc: x\n", P({"b", "l"}), {2, 0, 1}, false},
        {"a: 1\nb:\n  l: [1, 1, 2]\n  m: {x: 1, y: 2}\nc: x\n", P({"b", "l"}), {0, 0, 1}, false},
        {"a: 1\nb:\n  l: [1, 2]\n  m: {x: 1, y: 2}\nc: x\n", P({"b", "l"}), {0, 1}, false},
        {"a: 1\nb:\n  l: [1, 2, 3]\n  m: {y: 2, x: 1}\nc: x\n", P({"b", "m"}), {1, 0}, true},
        {"a: 1\nb:\n  l: [1, 2, 3]\n  m: {y: 1, x: 2}\nc: x\n", P({"b", "m"}), {1, 0}, false},
        {"a: 1\nb:\n  m: {x: 1, y: 2}\n  l: [1, 2, 3]\nc: x\n", P({"b"}), {1, 0}, true},
        {"c: x\na: 1\nb:\n  l: [1, 2, 3]\n  m: {x: 1, y: 2}\n", {}, {2, 0, 1}, true},
        {"a: 1\nb:\n  l: [3, 1, 2]\n  m: {x: 1, y: 2}\nc: x\n", P({"b", "z"}), {2, 0, 1}, false},
        {"a: 1\nb:\n  l: [3, 1, 2]\n  m: {x: 1, y: 2}\nc: x\n", P({"a"}), {0}, false},
    };
    for (const auto& f : faelle)
        EXPECT_EQ(yf::liest_als(*d, f.neu, yf::Absicht::ordnen(f.pfad, f.ordnung)), f.gut) << f.neu;
}

// A value set is judged along its path: what lies beside it must read as before, a new key may stand anywhere
// among its siblings and brings the mappings below it, an empty value on the way becomes a mapping; an adjusted
// value's object (schema branches) by the value alone.
TEST(FormularAbsicht, SetzenVergleichtEntlangDesPfads) {
    auto d = yaml_baum::Dokument::lesen("a: 1\nb:\n  c: 2\n  l: [x, y]\nleer:\nd: z\n");
    ASSERT_TRUE(d);
    const std::string b = "b:\n  c: 2\n  l: [x, y]\n", rest = "leer:\nd: z\n";
    auto w = [](const char* t) { return *yf::wert_aus(t); };
    auto angeglichen = [&](yaml_baum::Pfad p, const char* wert) {
        auto a = yf::Absicht::setzen(std::move(p), w(wert));
        a.art = yf::Absicht::Art::Angeglichen;
        return a;
    };
    const struct {
        std::string neu;
        yf::Absicht absicht;
        bool gut;
    } faelle[] = {
        {"a: 2\n" + b + rest, yf::Absicht::setzen(P({"a"}), w("2")), true},
        {"a: 2\n" + b + "leer:\nd: y\n", yf::Absicht::setzen(P({"a"}), w("2")), false},
        {"a: 1\nb:\n  c: 3\n  l: [x, y]\n" + rest, yf::Absicht::setzen(P({"b", "c"}), w("3")), true},
        {"a: 1\nb:\n  c: 3\n  l: [x, w]\n" + rest, yf::Absicht::setzen(P({"b", "c"}), w("3")), false},
        {"a: 1\nb:\n  c: 2\n  l: [x, w]\n" + rest, yf::Absicht::setzen(P({"b", "l", 1u}), w("w")), true},
        {"a: 1\nb:\n  c: 2\n  l: [w, y]\n" + rest, yf::Absicht::setzen(P({"b", "l", 1u}), w("w")), false},
        {"a: 1\nb:\n  c: 2\n  l: [x, y, w]\n" + rest, yf::Absicht::setzen(P({"b", "l", 2u}), w("w")), false},
        {"a: 1\n" + b + rest + "e: 5\n", yf::Absicht::setzen(P({"e"}), w("5")), true},
        {"e: 5\na: 1\n" + b + rest, yf::Absicht::setzen(P({"e"}), w("5")), true},
        {"a: 1\ne: 5\n" + b + rest, yf::Absicht::setzen(P({"e"}), w("5")), true},
        {"a: 1\ne: 5\n" + b + "leer:\nd: y\n", yf::Absicht::setzen(P({"e"}), w("5")), false},
        {"a: 1\n" + b + "  n:\n    m: 1\n" + rest, yf::Absicht::setzen(P({"b", "n", "m"}), w("1")), true},
        {"a: 1\n" + b + "  n:\n    m: 1\n    o: 2\n" + rest, yf::Absicht::setzen(P({"b", "n", "m"}), w("1")), false},
        {"a: 1\n" + b + "leer:\n  k: 1\nd: z\n", yf::Absicht::setzen(P({"leer", "k"}), w("1")), true},
        {"a:\n  k: 1\n" + b + rest, yf::Absicht::setzen(P({"a", "k"}), w("1")), false},
        {"a: 1\n" + b + rest, yf::Absicht::setzen({}, w("1")), false},
        {"a: 1\nb:\n  c: 3\n  neu: ja\n" + rest, angeglichen(P({"b", "c"}), "3"), true},
        {"a: 1\nb:\n  c: 4\n  neu: ja\n" + rest, angeglichen(P({"b", "c"}), "3"), false},
        {"a: 9\nb:\n  c: 3\n" + rest, angeglichen(P({"b", "c"}), "3"), false},
        {"a: 1\n" + b + rest + "e:\n  f: 3\n  g: 4\n", angeglichen(P({"e", "f"}), "3"), true},
    };
    for (const auto& f : faelle) EXPECT_EQ(yf::liest_als(*d, f.neu, f.absicht), f.gut) << f.neu;
    auto leer = yaml_baum::Dokument::lesen("# nichts\n");
    ASSERT_TRUE(leer);
    EXPECT_TRUE(yf::liest_als(*leer, "# nichts\nx: 1\n", yf::Absicht::setzen(P({"x"}), w("1"))));
    EXPECT_FALSE(yf::liest_als(*leer, "# nichts\nx: 2\n", yf::Absicht::setzen(P({"x"}), w("1"))));
}

// A value set in a record among records that wait to be built checks the text without building the others,
// and still sees a record that changed.
TEST(FormularAbsicht, SetzenBautUnberuehrteSaetzeNicht) {
    const auto text = [](const std::string& name0, int anders) {
        std::string t = "[\n";
        for (int i = 0; i < 6; ++i)
            t += std::string(i ? ",\n  " : "  ") + "{\"nr\": " + std::to_string(i) + ", \"name\": \"" +
                 (i == 0 ? name0 : i == anders ? "anders" : "Satz " + std::to_string(i)) +
                 "\", \"teile\": [{\"a\": 1}, {\"b\": [2, 3]}]}";
        return t + "\n]\n";
    };
    using yaml_baum::Format;
    const auto lesen = [](std::string t) { return yaml_baum::Dokument::lesen_als(std::move(t), Format::Json, false); };
    auto alt = lesen(text("Satz 0", -1));
    auto neu = lesen(text("neu", -1));
    ASSERT_TRUE(alt && alt->wurzel && neu && neu->wurzel);
    ASSERT_TRUE(alt->wurzel->elemente[3].eintraege.aufgeschoben()) << "records of this shape wait to be built";
    const auto absicht = yf::Absicht::setzen(P({0u, "name"}), *yf::wert_aus("neu"));
    EXPECT_TRUE(yf::liest_als(*alt, *neu, absicht));
    for (std::size_t i = 2; i < 6; ++i) {
        EXPECT_TRUE(alt->wurzel->elemente[i].eintraege.aufgeschoben()) << "record " << i << " of the old text was built";
        EXPECT_TRUE(neu->wurzel->elemente[i].eintraege.aufgeschoben()) << "record " << i << " of the new text was built";
    }
    auto geaendert = lesen(text("neu", 4));
    ASSERT_TRUE(geaendert);
    EXPECT_FALSE(yf::liest_als(*alt, *geaendert, absicht));
}

// ---- the form in an editor window ----

// Answers the name question with a text.
struct Namen {
    std::vector<std::string> antworten;
    std::vector<dialoge::Dialogfrage> gestellt;
    Namen() {
        dialoge::fragesteller_setzen([this](const dialoge::Dialogfrage& f) {
            gestellt.push_back(f);
            dialoge::Dialogantwort a;
            if (f.vorgabe && !antworten.empty()) {
                a.text = antworten.front();
                antworten.erase(antworten.begin());
                a.knopf = 0;
            } else {
                a.knopf = dialoge::abbruch_index(f.knoepfe);
            }
            return a;
        });
    }
    ~Namen() { dialoge::fragesteller_setzen(nullptr); }
};

struct Fenster {
    lktest::TestOrdner o;
    Editor e;
    std::filesystem::path pfad;

    Fenster(std::string_view name, std::string_view text, bool nur_lesen = false,
            std::optional<std::string> schema = std::nullopt) {
        if (schema) {
            const std::string stamm(std::filesystem::path(name).stem().string());
            o.datei(stamm + ".schema.json", *schema);
        }
        pfad = o.datei(name, text);
        e.resize(900, 700);
        EXPECT_TRUE(e.oeffnen(pfad.string(), nur_lesen));
        e.show();
        QApplication::processEvents();
        EXPECT_TRUE(e.formular_an());
    }
    yf::Formular& f() { return e.formular(); }
    void warten() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    // The control of a field (its path and purpose), or null.
    template <class T = QWidget>
    T* steuer(const Pfad& p, yf::Zweck z = yf::Zweck::Wert) {
        for (QWidget* w : f().ansicht()->findChildren<QWidget*>()) {
            const auto feld = f().feld_von(w);
            if (feld && feld->pfad == p && feld->zweck == z)
                if (auto* t = qobject_cast<T*>(w)) return t;
        }
        return nullptr;
    }
    std::vector<std::string> texte() {
        std::vector<std::string> v;
        for (auto* l : f().ansicht()->findChildren<QLabel*>()) v.push_back(l->text().toStdString());
        return v;
    }
    bool zeigt(std::string_view t) {
        const auto v = texte();
        return std::find(v.begin(), v.end(), t) != v.end();
    }
    void tippen(const Pfad& p, const char* text) {
        auto* le = steuer<QLineEdit>(p);
        ASSERT_NE(le, nullptr);
        le->setText(QString::fromUtf8(text));
        le->setModified(true);
        emit le->editingFinished();
        warten();
    }
    void undo_ist(const std::string& vorher) {
        e.textfeld()->document()->undo();
        EXPECT_EQ(e.text_jetzt(), vorher);
    }
};

constexpr std::string_view YAML = "# Kopf\n\nname: alt   # Name\nport: 80\nliste:\n  - a\n  - b\n  - c\nserver:\n  host: h\n";

TEST(Formular, YamlWertHinzufuegenEntfernenVerschieben) {
    Namen namen;
    const std::string schema = R"({"type":"object","properties":{
        "name":{"type":"string"},"port":{"type":"integer","minimum":1,"maximum":65535},
        "zeit":{"type":"integer","default":30},"liste":{"type":"array","items":{"type":"string"}},
        "server":{"type":"object","properties":{"host":{"type":"string"}}}}})";
    Fenster w("k.yaml", YAML, false, schema);
    const std::string anfang(YAML);

    // A value: the scalar is replaced in place, the comment behind it stays; one undo step.
    w.tippen(P({"name"}), "neu wert");
    EXPECT_EQ(w.e.text_jetzt(), "# Kopf\n\nname: neu wert   # Name\nport: 80\nliste:\n  - a\n  - b\n  - c\nserver:\n  host: h\n");
    w.undo_ist(anfang);
    w.warten();

    // A bounded number typed too large is written as the maximum, with the message under its row.
    w.tippen(P({"port"}), "99999");
    EXPECT_EQ(w.e.text_jetzt(), "# Kopf\n\nname: alt   # Name\nport: 65535\nliste:\n  - a\n  - b\n  - c\nserver:\n  host: h\n");
    EXPECT_TRUE(w.zeigt("Höchstens 65535 – auf 65535 begrenzt."));
    w.undo_ist(anfang);
    w.warten();

    // A key added with the schema's default.
    namen.antworten = {"zeit"};
    auto* hinzu = w.steuer<QPushButton>(P({}), yf::Zweck::Schluessel);
    ASSERT_NE(hinzu, nullptr);
    hinzu->click();
    w.warten();
    EXPECT_EQ(w.e.text_jetzt(), anfang + "zeit: '30'\n");
    w.undo_ist(anfang);
    w.warten();

    // Removing a row.
    auto* weg = w.steuer<QToolButton>(P({"port"}), yf::Zweck::Entfernen);
    ASSERT_NE(weg, nullptr);
    weg->click();
    w.warten();
    EXPECT_EQ(w.e.text_jetzt(), "# Kopf\n\nname: alt   # Name\nliste:\n  - a\n  - b\n  - c\nserver:\n  host: h\n");
    w.undo_ist(anfang);
    w.warten();

    // Moving an item: [a, b, c] 0 → 2 gives [b, c, a]; the same place changes nothing.
    ASSERT_TRUE(yf::liste_verschieben(w.f(), P({"liste"}), 0, 2));
    EXPECT_EQ(w.e.text_jetzt(), "# Kopf\n\nname: alt   # Name\nport: 80\nliste:\n  - b\n  - c\n  - a\nserver:\n  host: h\n");
    w.undo_ist(anfang);
    const auto schritte = w.e.textfeld()->document()->availableUndoSteps();
    ASSERT_TRUE(yf::liste_verschieben(w.f(), P({"liste"}), 1, 1));
    EXPECT_EQ(w.e.text_jetzt(), anfang);
    EXPECT_EQ(w.e.textfeld()->document()->availableUndoSteps(), schritte);
}

TEST(Formular, JsonUndXml) {
    Namen namen;
    {
        Fenster w("d.json", "{\n  \"a\": 1,\n  \"b\": \"x\",\n  \"l\": [1, 2]\n}\n");
        w.tippen(P({"b"}), "y z");
        EXPECT_EQ(w.e.text_jetzt(), "{\n  \"a\": 1,\n  \"b\": \"y z\",\n  \"l\": [1, 2]\n}\n");
        w.undo_ist("{\n  \"a\": 1,\n  \"b\": \"x\",\n  \"l\": [1, 2]\n}\n");
        w.warten();
        auto* weg = w.steuer<QToolButton>(P({"a"}), yf::Zweck::Entfernen);
        ASSERT_NE(weg, nullptr);
        weg->click();
        w.warten();
        EXPECT_EQ(w.e.text_jetzt(), "{\n  \"b\": \"x\",\n  \"l\": [1, 2]\n}\n");
        w.e.textfeld()->document()->undo();
        w.warten();
        namen.antworten = {"c"};
        w.steuer<QPushButton>(P({}), yf::Zweck::Schluessel)->click();
        w.warten();
        EXPECT_EQ(w.e.text_jetzt(), "{\n  \"a\": 1,\n  \"b\": \"x\",\n  \"l\": [1, 2],\n  \"c\": \"\"\n}\n");
        w.e.textfeld()->document()->undo();
        w.warten();
        ASSERT_TRUE(yf::glieder_verschieben(w.f(), P({}), 0, 1));
        EXPECT_EQ(w.e.text_jetzt(), "{\n  \"b\": \"x\",\n  \"a\": 1,\n  \"l\": [1, 2]\n}\n");
    }
    {
        const std::string xml = "<r>\n  <a x=\"1\">t</a>\n  <b>u</b>\n</r>\n";
        Fenster w("d.xml", xml);
        w.f().auswahl_setzen(P({"r"}));
        w.f().bauen();
        w.tippen(P({"r", "b"}), "v & w");
        EXPECT_EQ(w.e.text_jetzt(), "<r>\n  <a x=\"1\">t</a>\n  <b>v &amp; w</b>\n</r>\n");
        w.undo_ist(xml);
        w.warten();
        // A name that the Name production refuses is not written.
        namen.antworten = {"a(b"};
        auto* element = w.steuer<QPushButton>(P({"r"}), yf::Zweck::Schluessel);
        ASSERT_NE(element, nullptr);
        element->click();
        w.warten();
        EXPECT_EQ(w.e.text_jetzt(), xml);
        ASSERT_FALSE(namen.gestellt.empty());
        EXPECT_EQ(namen.gestellt.back().titel, "Kein gültiger Name");
        auto* weg = w.steuer<QToolButton>(P({"r", "b"}), yf::Zweck::Entfernen);
        ASSERT_NE(weg, nullptr);
        weg->click();
        w.warten();
        EXPECT_EQ(w.e.text_jetzt(), "<r>\n  <a x=\"1\">t</a>\n</r>\n");
        w.undo_ist(xml);
        w.warten();
        ASSERT_TRUE(yf::glieder_verschieben(w.f(), P({"r"}), 0, 1));
        EXPECT_EQ(w.e.text_jetzt(), "<r>\n  <b>u</b>\n  <a x=\"1\">t</a>\n</r>\n");
    }
}

// Records of a JSON text long enough to be left for later by the reader: typing into one, undoing, moving one of
// its members and typing into another give the texts the document gives read whole.
TEST(Formular, JsonSaetzeFuerSpaeter) {
    std::string text = "[\n";
    for (int i = 0; i < 40; ++i)
        text += (i ? ",\n  " : "  ") + std::string("{\"name\": \"Satz ") + std::to_string(i) + "\", \"text\": \"" +
                std::string(200, 'x') + "\", \"teile\": [{\"a\": " + std::to_string(i) + "}, {\"b\": \"ä\"}]}";
    text += "\n]\n";
    const auto ganz = yaml_baum::Dokument::lesen_als(std::string(text), yaml_baum::Format::Json, true);
    ASSERT_TRUE(ganz);
    Fenster w("saetze.json", text);
    w.f().auswahl_setzen(P({7u}));
    w.f().bauen();
    w.tippen(P({7u, "name"}), "Neu ö");
    EXPECT_EQ(w.e.text_jetzt(), ganz->setzen(P({7u, "name"}), "Neu ö"));
    w.undo_ist(text);
    w.warten();
    ASSERT_TRUE(yf::glieder_verschieben(w.f(), P({7u}), 0, 1));
    const auto verschoben = ganz->glieder_ordnen(P({7u}), {1, 0, 2});
    ASSERT_TRUE(verschoben);
    EXPECT_EQ(w.e.text_jetzt(), *verschoben);
    w.f().auswahl_setzen(P({31u, "teile", 1u}));
    w.f().bauen();
    w.tippen(P({31u, "teile", 1u, "b"}), "ü");
    const auto danach = yaml_baum::Dokument::lesen_als(std::string(*verschoben), yaml_baum::Format::Json, true);
    ASSERT_TRUE(danach);
    EXPECT_EQ(w.e.text_jetzt(), danach->setzen(P({31u, "teile", 1u, "b"}), "ü"));
}

// A text that does not read shows the error view with its line; the form comes back once it is mended.
TEST(Formular, FehlerAnsichtUndZurueck) {
    Fenster w("f.yaml", "a: 1\n");
    QTextCursor c(w.e.textfeld()->document());
    c.movePosition(QTextCursor::End);
    c.insertText("b: [\n");
    w.warten();
    EXPECT_TRUE(w.zeigt("Kein gültiges YAML"));
    EXPECT_TRUE(w.f().felder().empty());
    EXPECT_EQ(w.f().baum()->model()->rowCount(), 0);
    const auto t = w.texte();
    EXPECT_TRUE(std::any_of(t.begin(), t.end(), [](const std::string& s) { return s.find("line 3") != std::string::npos ||
                                                                                   s.find("Zeile") != std::string::npos; }));
    w.e.textfeld()->document()->undo();
    w.warten();
    EXPECT_FALSE(w.zeigt("Kein gültiges YAML"));
    EXPECT_NE(w.steuer<QLineEdit>(P({"a"})), nullptr);
}

TEST(Formular, NurLesenSperrtWerte) {
    Fenster w("r.yaml", "a: 1\nb: true\n", true);
    auto* a = w.steuer<QLineEdit>(P({"a"}));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isReadOnly());
    auto* b = w.steuer<QCheckBox>(P({"b"}));
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(w.steuer<QToolButton>(P({"a"}), yf::Zweck::Entfernen), nullptr);
}

// A value being typed survives a rebuild that the user did not start (a resize, a schema arriving).
TEST(Formular, GetipptesUeberlebtNeubau) {
    Fenster w("t.yaml", "a: x\nb: y\n");
    QApplication::setActiveWindow(&w.e);
    auto* le = w.steuer<QLineEdit>(P({"b"}));
    ASSERT_NE(le, nullptr);
    le->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), le);
    le->setText("halb getippt");
    le->setModified(true);
    w.f().bauen();
    auto* neu = w.steuer<QLineEdit>(P({"b"}));
    ASSERT_NE(neu, nullptr);
    EXPECT_NE(neu, le);
    EXPECT_EQ(neu->text(), "halb getippt");
    EXPECT_EQ(QApplication::focusWidget(), neu);
    EXPECT_EQ(w.e.text_jetzt(), "a: x\nb: y\n");
}

}  // namespace

namespace {

// A file beyond the colouring limit opens in the form like any other: the view switch offers it, its rows are
// there, and a value typed into its field changes the text as one undo step.
TEST(Formular, GrosseDateiImFormular) {
    lktest::TestOrdner o;
    std::string t;
    for (int i = 0; t.size() <= 1'000'100; ++i) t += "schluessel_" + std::to_string(i) + ": 12345678\n";
    Editor e;
    e.resize(900, 700);
    ASSERT_TRUE(e.oeffnen(o.datei("g.yaml", t).string(), false));
    e.show();
    ASSERT_TRUE(e.gross());
    ASSERT_TRUE(e.formular_an());
    int gesehen = 0;
    for (auto* k : e.findChildren<QToolButton*>())
        if (k->text() == QStringLiteral("Formular")) {
            ++gesehen;
            EXPECT_TRUE(k->isEnabled());
        }
    EXPECT_EQ(gesehen, 1);
    QLineEdit* feld = nullptr;
    for (auto* l : e.formular().ansicht()->findChildren<QLineEdit*>())
        if (const auto f = e.formular().feld_von(l); f && f->pfad == P({"schluessel_3"})) feld = l;
    ASSERT_NE(feld, nullptr);
    feld->setFocus();
    feld->selectAll();
    QTest::keyClicks(feld, "7");
    QTest::keyClick(feld, Qt::Key_Return);
    // The text of so long a document is changed on a thread: the window goes on meanwhile.
    ASSERT_TRUE(lktest::warten_bis([&] { return !e.formular().beschaeftigt(); })) << e.status();
    std::string neu = t;
    neu.replace(neu.find("schluessel_3: 12345678"), 22, "schluessel_3: 7");
    EXPECT_EQ(e.text_jetzt(), neu);
    e.textfeld()->document()->undo();
    EXPECT_EQ(e.text_jetzt(), t);
}

// A schema that does not load leaves the plain document in the form.
TEST(Formular, KaputtesSchemaZeigtDasDokument) {
    Fenster w("s.yaml", "a: 1\n", false, std::string("{kaputt"));
    EXPECT_NE(w.steuer<QLineEdit>(P({"a"})), nullptr);
}

}  // namespace

namespace {

// Check box, stepper and the colour pair's reset: each one undo step; a clamped number that equals the
// shown one only rebuilds the form to show the message.
TEST(Formular, HakenPfeilUndFarbpaar) {
    const std::string schema = R"({"type":"object","properties":{
        "an":{"type":"boolean"},"zahl":{"type":"integer","minimum":1,"maximum":24},
        "paar":{"type":"object","format":"farbpaar"}}})";
    const std::string text = "an: false\nzahl: 24\npaar:\n  hell: '#112233'\n  dunkel: vorlage\n";
    Fenster w("p.yaml", text, false, schema);
    auto* h = w.steuer<QCheckBox>(P({"an"}));
    ASSERT_NE(h, nullptr);
    h->click();
    w.warten();
    EXPECT_EQ(w.e.text_jetzt(), "an: true\nzahl: 24\npaar:\n  hell: '#112233'\n  dunkel: vorlage\n");
    w.undo_ist(text);
    w.warten();

    const auto schritte = w.e.textfeld()->document()->availableUndoSteps();
    w.tippen(P({"zahl"}), "30");
    EXPECT_EQ(w.e.text_jetzt(), text);
    EXPECT_EQ(w.e.textfeld()->document()->availableUndoSteps(), schritte);
    EXPECT_TRUE(w.zeigt("Höchstens 24 – auf 24 begrenzt."));

    auto* zurueck = w.steuer<QToolButton>(P({"paar"}), yf::Zweck::PaarZurueck);
    ASSERT_NE(zurueck, nullptr);
    zurueck->click();
    w.warten();
    EXPECT_EQ(w.e.text_jetzt(), "an: false\nzahl: 24\npaar:\n  hell: vorlage\n  dunkel: vorlage\n");
    w.undo_ist(text);
}

}  // namespace

namespace {

// When the field being typed into is gone after a rebuild, the focus goes to the control at its place in
// the chain, but the typed text does not: it never lands in another field.
TEST(Formular, GetipptesNieInEinAnderesFeld) {
    Fenster w("t.yaml", "a: x\nb: y\nc: z\n");
    QApplication::setActiveWindow(&w.e);
    auto* le = w.steuer<QLineEdit>(P({"b"}));
    ASSERT_NE(le, nullptr);
    le->setFocus();
    QApplication::processEvents();
    le->setText("halb getippt");
    le->setModified(true);
    QTextCursor c(w.e.textfeld()->document());
    c.movePosition(QTextCursor::Start);
    c.movePosition(QTextCursor::Down);
    c.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    w.warten();
    ASSERT_EQ(w.e.text_jetzt(), "a: x\nc: z\n");
    auto* an_der_stelle = w.steuer<QLineEdit>(P({"c"}));
    ASSERT_NE(an_der_stelle, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), an_der_stelle);
    EXPECT_EQ(an_der_stelle->text(), "z");
    EXPECT_FALSE(an_der_stelle->isModified());
}

}  // namespace

namespace {

// Return in a number field writes the value within its bounds, and the rebuilt field shows what was
// written, not what was typed.
TEST(Formular, FeldZeigtDenGeschriebenenWert) {
    const std::string schema = R"({"type":"object","properties":{"tage":{"type":"integer","minimum":1,"maximum":3650}}})";
    struct Fall {
        const char* text;
        const char* getippt;
        const char* datei;
        const char* gezeigt;
    };
    for (const Fall& f : {Fall{"tage: 30\n", "99999", "tage: 3650\n", "3650"}, Fall{"tage: 30\n", "0", "tage: 1\n", "1"},
                          Fall{"tage: 3650\n", "99999", "tage: 3650\n", "3650"}, Fall{"tage: 30\n", "42", "tage: 42\n", "42"}}) {
        SCOPED_TRACE(f.getippt);
        Fenster w("z.yaml", f.text, false, schema);
        QApplication::setActiveWindow(&w.e);
        auto* le = w.steuer<QLineEdit>(P({"tage"}));
        ASSERT_NE(le, nullptr);
        le->setFocus();
        le->selectAll();
        QTest::keyClicks(le, f.getippt);
        QTest::keyClick(le, Qt::Key_Return);
        // the form is built anew (at once, or once the text has changed)
        QLineEdit* neu = nullptr;
        for (QElapsedTimer uhr; (!uhr.isValid() || uhr.elapsed() < 20000) && (!neu || neu == le);) {
            if (!uhr.isValid()) uhr.start();
            w.warten();
            neu = w.steuer<QLineEdit>(P({"tage"}));
        }
        EXPECT_EQ(w.e.text_jetzt(), f.datei);
        ASSERT_NE(neu, nullptr);
        ASSERT_NE(neu, le) << "das Formular wurde nicht neu gebaut";
        EXPECT_EQ(neu->text().toStdString(), f.gezeigt);
        EXPECT_FALSE(neu->isModified());
        // Leaving the field afterwards writes nothing more.
        const std::string danach = w.e.text_jetzt();
        neu->clearFocus();
        w.warten();
        EXPECT_EQ(w.e.text_jetzt(), danach);
    }
}

}  // namespace
