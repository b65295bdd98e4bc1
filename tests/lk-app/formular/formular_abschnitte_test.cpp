// Section bodies of the form, through the real form of an editor window.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "gemeinsam/formularfenster.h"

namespace {

using lktest::Formularfenster;
using lktest::pfad;

// The column titles of an object table: a property's schema title (also behind a reference, and with the
// item schema itself a reference), else the key.
TEST(FormularTabelle, SpaltentitelAusDemSchema) {
    const std::string schema = R"({"type":"object","properties":{"v":{"type":"array","items":{"$ref":"#/$defs/v"}}},
        "$defs":{"v":{"type":"object","properties":{
            "name":{"$ref":"#/$defs/name"},"host":{"type":"string","description":"ohne Titel"},
            "port":{"type":"integer","title":"Port"}}},
            "name":{"type":"string","title":"Name der Verbindung"}}})";
    const std::string text = "v:\n  - name: a\n    host: h\n    port: 22\n  - name: b\n    host: i\n    port: 23\n";
    Formularfenster w("t.yaml", text, false, pfad({"v"}), schema);
    // The header labels stand in one line above the first table line, in column order.
    std::vector<std::pair<int, std::string>> kopf;
    int oben = -1;
    for (auto* l : w.alle<QLabel>())
        if (l->text() == "Name der Verbindung") oben = l->y();
    ASSERT_GE(oben, 0);
    for (auto* l : w.alle<QLabel>())
        if (l->y() == oben) kopf.emplace_back(l->x(), l->text().toStdString());
    std::sort(kopf.begin(), kopf.end());
    ASSERT_EQ(kopf.size(), 3u);
    EXPECT_EQ(kopf[0].second, "Name der Verbindung");
    EXPECT_EQ(kopf[1].second, "host");
    EXPECT_EQ(kopf[2].second, "Port");
    EXPECT_EQ(w.text(), text);
}

}  // namespace

namespace {

// A section of more than ten thousand members shows them as they stand in the file, built as the page goes on,
// without the comment rows between them: its first rows are there at once, and a value typed there is written.
TEST(FormularAbschnitt, VieleGliederWieInDerDatei) {
    std::string text = "# Kopf\n\n";
    for (int i = 0; i < 10'001; ++i) {
        if (i == 3) text += "\n# frei\n\n";
        text += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    }
    Formularfenster w("v.yaml", text);
    std::vector<std::string> felder;
    for (const auto& f : w.f().felder())
        if (f.zweck == yaml_formular::Zweck::Wert) felder.push_back(*f.pfad.back().als_schluessel());
    ASSERT_GE(felder.size(), 6u);
    EXPECT_LT(felder.size(), 1'000u);  // as far as the page goes
    EXPECT_EQ(std::vector<std::string>(felder.begin(), felder.begin() + 6),
              (std::vector<std::string>{"k0", "k1", "k2", "k3", "k4", "k5"}));
    EXPECT_FALSE(w.f().ganz_gebaut());
    for (auto* k : w.f().ansicht()->findChildren<QWidget*>()) EXPECT_NE(k->objectName(), "kommentar");
    QLineEdit* erstes = nullptr;
    for (auto* l : w.alle<QLineEdit>(yaml_formular::Zweck::Wert))
        if (w.f().feld_von(l)->pfad == pfad({"k4"})) erstes = l;
    ASSERT_NE(erstes, nullptr);
    erstes->setFocus();
    erstes->selectAll();
    QTest::keyClicks(erstes, "x");
    QTest::keyClick(erstes, Qt::Key_Return);
    EXPECT_NE(w.text().find("\nk4: x\n"), std::string::npos);
}

}  // namespace

namespace {

// Texts whose last line has no line end (one of a single key): a value typed into the form is written in place
// and the rest of the text stays as it was.
TEST(FormularAbschnitt, AufDerLetztenZeile) {
    struct Fall {
        std::string text;
        yaml_baum::Pfad abschnitt, feld;
        const char* getippt;
        std::string erwartet;
    };
    const std::vector<Fall> faelle = {
        {"a: 1", {}, pfad({"a"}), "2", "a: 2"},
        {"a: 1\nb: 2", {}, pfad({"b"}), "3", "a: 1\nb: 3"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.text);
        Formularfenster w("t.yaml", f.text, false, f.abschnitt);
        QLineEdit* feld = nullptr;
        for (auto* l : w.alle<QLineEdit>(yaml_formular::Zweck::Wert))
            if (w.f().feld_von(l)->pfad == f.feld) feld = l;
        ASSERT_NE(feld, nullptr);
        feld->setFocus();
        feld->selectAll();
        QTest::keyClicks(feld, f.getippt);
        QTest::keyClick(feld, Qt::Key_Return);
        w.warten();
        EXPECT_EQ(w.text(), f.erwartet);
    }
}

}  // namespace
