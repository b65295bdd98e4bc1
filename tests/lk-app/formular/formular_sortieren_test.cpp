// Orderings in the running form: an object table's "Sortieren" menu reorders the list in the file (byte for
// byte, one undo step, none when the order already holds), and the tree's sort control orders the tree and
// the rows for display only.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <array>

#include "gemeinsam/formularfenster.h"
#include "lk-app/formular/formular.h"
#include "lk-app/formular/yaml_formular.h"

namespace {

using lktest::Formularfenster;
using lktest::pfad;

QToolButton* sortieren(Formularfenster& w) {
    for (auto* k : w.alle<QToolButton>())
        if (k->text() == "Sortieren") return k;
    return nullptr;
}

std::vector<std::string> titel(QToolButton* k) {
    std::vector<std::string> v;
    for (auto* a : k->menu()->actions()) v.push_back(a->text().toStdString());
    return v;
}

void waehle(QToolButton* k, std::string_view eintrag) {
    for (auto* a : k->menu()->actions())
        if (a->text().toStdString() == eintrag) {
            a->trigger();
            return;
        }
    ADD_FAILURE() << "kein Menüeintrag " << eintrag;
}

TEST(FormularSortieren, ObjekttabelleInDerDatei) {
    struct Fall {
        const char* name;
        const char* datei;
        std::string text;
        yaml_baum::Pfad liste;
        std::string eintrag;
        std::string erwartet;
        // The sorted table still shows the column (without a schema its columns are the first item's keys).
        bool nochmal = true;
    };
    const std::string yaml =
        "# Kopf\n"
        "leute:\n"
        "  # über dem ersten\n"
        "  - name: item10\n"
        "    alter: 3\n"
        "  # gehört zu item10\n"
        "  - name: Äpfel\n"
        "  - alter: 9\n"
        "  - name: item2\n"
        "ende: 1\n";
    const std::vector<Fall> faelle = {
        {"yaml auf", "t.yaml", yaml, pfad({"leute"}), "name A–Z",
         "# Kopf\nleute:\n  # über dem ersten\n  - alter: 9\n  - name: item2\n  - name: item10\n    alter: 3\n"
         "  # gehört zu item10\n  - name: Äpfel\nende: 1\n", false},
        {"yaml ab", "t.yaml", yaml, pfad({"leute"}), "name Z–A",
         "# Kopf\nleute:\n  # über dem ersten\n  - name: Äpfel\n  - name: item10\n    alter: 3\n"
         "  # gehört zu item10\n  - name: item2\n  - alter: 9\nende: 1\n"},
        {"yaml zweite spalte", "t.yaml", yaml, pfad({"leute"}), "alter Z–A",
         "# Kopf\nleute:\n  # über dem ersten\n  - alter: 9\n  - name: item10\n    alter: 3\n"
         "  # gehört zu item10\n  - name: Äpfel\n  - name: item2\nende: 1\n"},
        {"json", "t.json", "{\"l\": [\n  {\"n\": \"b10\", \"x\": 1},\n  {\"n\": \"b9\", \"x\": 2}\n]}\n", pfad({"l"}), "n A–Z",
         "{\"l\": [\n  {\"n\": \"b9\", \"x\": 2},\n  {\"n\": \"b10\", \"x\": 1}\n]}\n"},
        {"xml", "t.xml", "<r>\n  <p><n>b</n><m>1</m></p>\n  <!-- a -->\n  <p><n>a</n><m>2</m></p>\n</r>\n", pfad({"r", "p"}), "n A–Z",
         "<r>\n  <p><n>a</n><m>2</m></p>\n  <!-- a -->\n  <p><n>b</n><m>1</m></p>\n</r>\n"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        Formularfenster w(f.datei, f.text, false, f.liste);
        auto* k = sortieren(w);
        ASSERT_NE(k, nullptr);
        waehle(k, f.eintrag);
        w.warten();
        EXPECT_EQ(w.text(), f.erwartet);
        if (f.nochmal) {
            // Sorted once more the same way: the order holds, nothing changes, no undo step.
            const int schritte = w.schritte();
            auto* k2 = sortieren(w);
            ASSERT_NE(k2, nullptr);
            waehle(k2, f.eintrag);
            w.warten();
            EXPECT_EQ(w.text(), f.erwartet);
            EXPECT_EQ(w.schritte(), schritte);
        }
        // One undo step takes it back.
        w.rueckgaengig_ist(f.text);
    }
}

TEST(FormularSortieren, MenueTitelNachSpalteUndDatum) {
    const char* schema = R"({"type": "object", "properties": {"l": {"type": "array", "items": {"type": "object",
        "properties": {"n": {"type": "string", "title": "Name"}, "tag": {"type": "string", "format": "date"},
                       "angelegt": {"type": "string"}}}}}})";
    Formularfenster w("s.yaml", "l:\n  - n: a\n    tag: 2024-01-01\n    angelegt: x\n", false, pfad({"l"}), schema);
    auto* k = sortieren(w);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(titel(k), (std::vector<std::string>{"Name A–Z", "Name Z–A", "tag: älteste zuerst", "tag: neueste zuerst",
                                                  "angelegt: älteste zuerst", "angelegt: neueste zuerst"}));
}

TEST(FormularSortieren, NurLesenOhneMenue) {
    Formularfenster w("t.yaml", "l:\n  - n: b\n  - n: a\n", true, pfad({"l"}));
    EXPECT_EQ(sortieren(w), nullptr);
}

// The labels of the page's rows, top to bottom (the header's title first).
std::vector<std::string> label(Formularfenster& w) {
    std::vector<std::pair<int, std::string>> v;
    for (auto* l : w.alle<QLabel>())
        if (l->x() >= 16 && l->x() + l->width() == 166) v.emplace_back(l->y(), l->text().toStdString());
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> aus;
    for (auto& [y, t] : v) aus.push_back(t);
    return aus;
}

std::vector<std::string> baum(Formularfenster& w) {
    std::vector<std::string> v;
    for (const auto& [p, t] : w.f().zeilen()) v.push_back(t);
    return v;
}

class FormularAnzeige : public ::testing::Test {
protected:
    void TearDown() override { yaml_formular::anzeige_sortierung_setzen(0); }
    // The segment as a click selects it.
    static void segment(Formularfenster& w, int i) {
        auto knoepfe = w.f().behaelter()->findChildren<QToolButton*>();
        for (auto* k : knoepfe)
            if (k->text() == QString::fromUtf8(std::array{"Datei", "A–Z", "Z–A"}[static_cast<std::size_t>(i)])) k->click();
        w.warten();
    }
};

TEST_F(FormularAnzeige, SegmentOrdnetBaumUndZeilenNurInDerAnzeige) {
    const char* schema = R"({"type": "object", "properties": {
        "port": {"type": "integer", "title": "Anschluss"}, "name": {"type": "string"},
        "Zebra": {"type": "object"}, "Äpfel": {"type": "object"}, "apfel": {"type": "object"}}})";
    const std::string text = "Zebra:\n  x: 1\nname: n\nÄpfel:\n  x: 1\nport: 1\napfel:\n  x: 1\n";
    Formularfenster w("o.yaml", text, false, {}, schema);
    const int vorher = w.schritte();
    EXPECT_EQ(baum(w), (std::vector<std::string>{"o.yaml", "    Zebra", "    Äpfel", "    apfel"}));
    segment(w, 1);
    EXPECT_EQ(yaml_formular::zustand_wert("sortierung"), "a-z");
    // Umlauts fold, equal keys keep their file order; rows go by their label (the title when there is one).
    EXPECT_EQ(baum(w), (std::vector<std::string>{"o.yaml", "    Äpfel", "    apfel", "    Zebra"}));
    const auto a_z = label(w);
    const auto anschluss = std::find(a_z.begin(), a_z.end(), "Anschluss");
    const auto name = std::find(a_z.begin(), a_z.end(), "name");
    ASSERT_NE(anschluss, a_z.end());
    ASSERT_NE(name, a_z.end());
    EXPECT_LT(anschluss, name);
    segment(w, 2);
    EXPECT_EQ(yaml_formular::zustand_wert("sortierung"), "z-a");
    // Z–A reverses the comparison, not the result: the two apples keep their file order.
    EXPECT_EQ(baum(w), (std::vector<std::string>{"o.yaml", "    Zebra", "    Äpfel", "    apfel"}));
    const auto z_a = label(w);
    EXPECT_GT(std::find(z_a.begin(), z_a.end(), "Anschluss"), std::find(z_a.begin(), z_a.end(), "name"));
    segment(w, 0);
    EXPECT_EQ(yaml_formular::zustand_wert("sortierung"), "datei");
    EXPECT_EQ(baum(w), (std::vector<std::string>{"o.yaml", "    Zebra", "    Äpfel", "    apfel"}));
    // The text and its undo history never change.
    EXPECT_EQ(w.text(), text);
    EXPECT_EQ(w.schritte(), vorher);
}

}  // namespace
