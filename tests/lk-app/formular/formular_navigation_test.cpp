// Keys of the running form beside the Tab ring: a focused field shows where its value lies, and
// Alt+Ctrl+↑/↓ (Shift held or not) move the focused row as its arrows do, with the focus following the row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <fmt/format.h>

#include "gemeinsam/formularfenster.h"
#include "lk-app/editor/editor.h"
#include "lk-app/editor/formfokus.h"

namespace {

using lktest::Formularfenster;
using lktest::pfad;
using yaml_baum::Pfad;
using yaml_formular::Zweck;

// The text field of a value, in the build of the moment.
QLineEdit* feld(Formularfenster& w, const Pfad& p) {
    for (auto* le : w.alle<QLineEdit>(Zweck::Wert))
        if (w.f().feld_von(le)->pfad == p) return le;
    return nullptr;
}

// The value path of the control that has the focus now.
std::optional<Pfad> fokus(Formularfenster& w) {
    QWidget* f = QApplication::focusWidget();
    if (!f || !w.f().ansicht()->isAncestorOf(f)) return std::nullopt;
    const auto x = w.f().feld_von(f);
    if (!x) return std::nullopt;
    return x->pfad;
}

void taste(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::keyClick(w, k, m);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

TEST(FormularNavigation, FeldZeigtWoSeinWertSteht) {
    Formularfenster w("n.yaml", "kopf: 1\nl:\n  - eins\n  - zwei\n", false, pfad({"l"}));
    auto* z = feld(w, pfad({"l", std::size_t{1}}));
    ASSERT_NE(z, nullptr);
    z->setFocus();
    w.warten();
    EXPECT_EQ(w.e.stelle(), "l › 2 · Zeile 4");
}

TEST(FormularNavigation, EintragText) {
    const std::string text = "a:\n  b:\n    - x\n    - y: 1\nc: 2\n";
    const auto d = yaml_baum::Dokument::lesen_als(text, yaml_baum::Format::Yaml);
    ASSERT_TRUE(d);
    struct Fall {
        Pfad p;
        std::string erwartet;
    };
    const std::vector<Fall> faelle = {
        {{}, "n.yaml"},
        {pfad({"c"}), "c · Zeile 5"},
        {pfad({"a", "b", std::size_t{1}}), "a › b › 2 · Zeile 4"},
        {pfad({"a", "b", std::size_t{1}, "y"}), "a › b › 2 › y · Zeile 4"},
        {pfad({"a", "weg"}), "a › weg"},
        {pfad({"c", std::size_t{0}}), "c › 1"},
    };
    for (const auto& f : faelle) EXPECT_EQ(editor::eintrag_text(f.p, "n.yaml", &*d), f.erwartet);
    EXPECT_EQ(editor::eintrag_text(pfad({"c"}), "n.yaml", nullptr), "c");
}

TEST(FormularNavigation, AltStrgPfeilVerschiebtDieZeileDesFokus) {
    struct Fall {
        const char* name;
        std::string text;
        Pfad abschnitt;
        Pfad feld;
        bool auf;
        std::string erwartet;
        Pfad danach;  // where the focus is afterwards
        Qt::KeyboardModifiers mehr = Qt::NoModifier;  // held as well
    };
    const std::vector<Fall> faelle = {
        {"liste ab", "l:\n  - a\n  - b\n  - c\n", pfad({"l"}), pfad({"l", std::size_t{0}}), false, "l:\n  - b\n  - a\n  - c\n",
         pfad({"l", std::size_t{1}})},
        // The comment above the list counts among the rows, not among the items.
        {"liste mit kommentar", "l:\n  # k\n  - a\n  - b\n", pfad({"l"}), pfad({"l", std::size_t{0}}), false,
         "l:\n  # k\n  - b\n  - a\n", pfad({"l", std::size_t{1}})},
        {"liste auf", "l:\n  - a\n  - b\n", pfad({"l"}), pfad({"l", std::size_t{1}}), true, "l:\n  - b\n  - a\n",
         pfad({"l", std::size_t{0}})},
        {"abbildung", "a: x\nb: y\n", {}, pfad({"a"}), false, "b: y\na: x\n", pfad({"a"})},
        // Shift held as well changes nothing.
        {"liste ab mit umschalt", "l:\n  - a\n  - b\n  - c\n", pfad({"l"}), pfad({"l", std::size_t{1}}), false,
         "l:\n  - a\n  - c\n  - b\n", pfad({"l", std::size_t{2}}), Qt::ShiftModifier},
        {"abbildung auf mit umschalt", "a: x\nb: y\n", {}, pfad({"b"}), true, "b: y\na: x\n", pfad({"b"}), Qt::ShiftModifier},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        Formularfenster w("m.yaml", f.text, false, f.abschnitt);
        auto* v = feld(w, f.feld);
        ASSERT_NE(v, nullptr);
        v->setFocus();
        w.warten();
        taste(v, f.auf ? Qt::Key_Up : Qt::Key_Down, Qt::AltModifier | Qt::ControlModifier | f.mehr);
        EXPECT_EQ(w.text(), f.erwartet);
        EXPECT_EQ(fokus(w), f.danach);
        // One undo step takes it back.
        w.rueckgaengig_ist(f.text);
    }
    {
        // A list of so many items that its rows have no arrows: the keys move the focused item all the same.
        std::string text = "l:\n";
        for (int i = 0; i < 10'001; ++i) text += fmt::format("  - w{}\n", i);
        std::string erwartet = text;
        erwartet.replace(erwartet.find("  - w3\n"), 14, "  - w4\n  - w3\n");
        Formularfenster w("viele.yaml", text, false, pfad({"l"}));
        auto* v = feld(w, pfad({"l", std::size_t{3}}));
        ASSERT_NE(v, nullptr);
        v->setFocus();
        w.warten();
        taste(v, Qt::Key_Down, Qt::AltModifier | Qt::ControlModifier);
        EXPECT_EQ(w.text(), erwartet);
        EXPECT_EQ(fokus(w), pfad({"l", std::size_t{4}}));
        w.rueckgaengig_ist(text);
    }
    {
        // The first row has no way up: nothing moves.
        const std::string text = "a: x\nb: y\n";
        Formularfenster w("m.yaml", text);
        auto* a = feld(w, pfad({"a"}));
        ASSERT_NE(a, nullptr);
        a->setFocus();
        w.warten();
        const int vorher = w.schritte();
        taste(a, Qt::Key_Up, Qt::AltModifier | Qt::ControlModifier);
        EXPECT_EQ(w.text(), text);
        EXPECT_EQ(w.schritte(), vorher);
    }
}

}  // namespace
