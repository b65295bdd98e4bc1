// Long section bodies of the form: built as far as the page shows them and one screen below, the next rows
// as the page scrolls or the focus ring needs them; a body built in steps ends up the same as one built at
// once (rows in one even sequence, arrows over every row, every field in the list).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "gemeinsam/formularfenster.h"
#include "lk-app/editor/formfokus.h"
#include "lk-app/formular/aktionen.h"
#include "lk-app/formular/pfeile.h"

namespace {

using lktest::Formularfenster;
using lktest::pfad;
namespace yf = yaml_formular;

// `n` keys at the root, each with a text value.
std::string schluessel(int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += "k" + std::to_string(i) + ": w" + std::to_string(i) + "\n";
    return t;
}

// The text fields of the page by the key of their field, in page order.
std::vector<std::pair<std::string, QLineEdit*>> felder(Formularfenster& w) {
    std::vector<std::pair<std::string, QLineEdit*>> v;
    for (auto* le : w.alle<QLineEdit>(yf::Zweck::Wert)) v.emplace_back(*w.f().feld_von(le)->pfad.back().als_schluessel(), le);
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.second->y() < b.second->y(); });
    return v;
}

QLineEdit* feld(Formularfenster& w, const std::string& k) {
    for (const auto& [name, le] : felder(w))
        if (name == k) return le;
    return nullptr;
}

void runden() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// The rows of a long body, built in steps, follow each other as if built at once; scrolling builds on; every
// row has its arrows, with the first and the last one open only to one side; the field list holds them all.
TEST(FormularStufen, LangerRumpfWirdBeimRollenWeitergebaut) {
    Formularfenster w("s.yaml", schluessel(400));
    const auto anfangs = felder(w);
    ASSERT_FALSE(anfangs.empty());
    EXPECT_LT(anfangs.size(), 150u);
    EXPECT_FALSE(w.f().ganz_gebaut());
    EXPECT_EQ(anfangs.front().first, "k0");
    // The page is about as high as the whole body will be, so that the scroll bar reaches the end.
    const int geschaetzt = w.f().ansicht()->height();
    QScrollBar* leiste = w.f().rollbereich()->verticalScrollBar();
    int vorher = static_cast<int>(anfangs.size());
    for (int i = 0; i < 200 && !w.f().ganz_gebaut(); ++i) {
        leiste->setValue(leiste->maximum());
        runden();
        const int jetzt = static_cast<int>(felder(w).size());
        ASSERT_GT(jetzt, vorher);  // every step to the end builds rows
        vorher = jetzt;
    }
    ASSERT_TRUE(w.f().ganz_gebaut());
    const auto alle = felder(w);
    ASSERT_EQ(alle.size(), 400u);
    const int schritt = alle[1].second->y() - alle[0].second->y();
    for (std::size_t i = 0; i < alle.size(); ++i) {
        EXPECT_EQ(alle[i].first, "k" + std::to_string(i));
        if (i > 0) {
            EXPECT_EQ(alle[i].second->y() - alle[i - 1].second->y(), schritt) << i;
        }
    }
    EXPECT_NEAR(w.f().ansicht()->height(), geschaetzt, geschaetzt / 20);
    auto pf = w.alle<yf::Pfeile>();
    std::sort(pf.begin(), pf.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    ASSERT_EQ(pf.size(), 400u);
    for (std::size_t i = 0; i < pf.size(); ++i) {
        EXPECT_EQ(pf[i]->zustand().stelle, i);
        EXPECT_EQ(pf[i]->zustand().auf, i != 0) << i;
        EXPECT_EQ(pf[i]->zustand().ab, i != 399) << i;
        if (i > 0) {
            EXPECT_EQ(pf[i]->y() - pf[i - 1]->y(), schritt) << i;
        }
    }
    std::size_t wert_felder = 0;
    for (const auto& f : w.f().felder()) wert_felder += f.zweck == yf::Zweck::Wert;
    EXPECT_EQ(wert_felder, 400u);
    // The add button follows the last row.
    QPushButton* hinzu = nullptr;
    for (auto* k : w.alle<QPushButton>(yf::Zweck::Schluessel)) hinzu = k;
    ASSERT_NE(hinzu, nullptr);
    EXPECT_GT(hinzu->y(), alle.back().second->y());
}

// Tab past the last field built goes on to the next row's field; Shift-Tab from the first field reaches the
// body's very last field.
TEST(FormularStufen, FokusringBautWeiter) {
    Formularfenster w("r.yaml", schluessel(300));
    QApplication::setActiveWindow(&w.e);
    auto anfangs = felder(w);
    ASSERT_LT(anfangs.size(), 300u);
    const std::size_t n = anfangs.size();
    anfangs.back().second->setFocus();
    runden();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    runden();
    auto f = w.f().feld_von(formfokus::im_fokus(w.f().ansicht()));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->pfad, pfad({("k" + std::to_string(n)).c_str()}));
    feld(w, "k0")->setFocus();
    runden();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    runden();
    f = w.f().feld_von(formfokus::im_fokus(w.f().ansicht()));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->pfad, pfad({"k299"}));
    EXPECT_TRUE(w.f().ganz_gebaut());
}

// A change far down a long body: the rebuild builds down to where the page is scrolled, the focus stays on
// the changed row's field, the text changes only there, and one undo step takes it back.
TEST(FormularStufen, AenderungWeitUntenBehaeltFokusUndStelle) {
    Formularfenster w("a.yaml", schluessel(300));
    QApplication::setActiveWindow(&w.e);
    w.f().ganz_bauen();
    QLineEdit* le = feld(w, "k280");
    ASSERT_NE(le, nullptr);
    le->setFocus();
    w.f().rollbereich()->ensureWidgetVisible(le);
    runden();
    const int rollwert = w.f().rollbereich()->verticalScrollBar()->value();
    ASSERT_GT(rollwert, 0);
    yf::feld_wert_mit(w.f(), *w.f().feld_von(le), "neu");
    runden();
    std::string erwartet = schluessel(300);
    erwartet.replace(erwartet.find("k280: w280"), 10, "k280: neu");
    EXPECT_EQ(w.text(), erwartet);
    const auto f = w.f().feld_von(formfokus::im_fokus(w.f().ansicht()));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->pfad, pfad({"k280"}));
    EXPECT_EQ(w.f().rollbereich()->verticalScrollBar()->value(), rollwert);
    ASSERT_NE(feld(w, "k280"), nullptr);
    EXPECT_EQ(feld(w, "k280")->text().toStdString(), "neu");
    // One undo step takes the change back.
    w.rueckgaengig_ist(schluessel(300));
}

// An object table of many items: lines built in steps, each with its open button; odd items striped.
TEST(FormularStufen, LangeTabelle) {
    std::string t = "[\n";
    for (int i = 0; i < 400; ++i) t += "  {\"n\": " + std::to_string(i) + ", \"name\": \"e" + std::to_string(i) + "\"}" + (i < 399 ? ",\n" : "\n");
    t += "]\n";
    Formularfenster w("t.json", t);
    const auto oeffnen = [&] { return w.alle<QPushButton>(yf::Zweck::Oeffnen).size(); };
    EXPECT_LT(oeffnen(), 150u);
    EXPECT_FALSE(w.f().ganz_gebaut());
    w.f().ganz_bauen();
    EXPECT_TRUE(w.f().ganz_gebaut());
    EXPECT_EQ(oeffnen(), 400u);
    EXPECT_EQ(w.alle<QPushButton>(yf::Zweck::Eintrag).size(), 1u);  // "+ Eintrag hinzufügen" at the end
    auto pf = w.alle<yf::Pfeile>();
    ASSERT_EQ(pf.size(), 400u);
    std::sort(pf.begin(), pf.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    for (std::size_t i = 1; i < pf.size(); ++i) EXPECT_EQ(pf[i]->y() - pf[i - 1]->y(), 26) << i;
}

// A body of up to 150 rows is built at once, whatever the window's height.
TEST(FormularStufen, KurzerRumpfGanz) {
    Formularfenster w("k.yaml", schluessel(150));
    EXPECT_TRUE(w.f().ganz_gebaut());
    EXPECT_EQ(felder(w).size(), 150u);
}

}  // namespace
