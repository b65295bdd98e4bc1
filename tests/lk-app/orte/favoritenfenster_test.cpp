/*
 * Checks the window in which favourites are ordered, together with the functions behind it for
 * sorting, drop targets and cell texts. The window keeps its own list and selection. Each change
 * made in it hands the complete new list to the callback given at construction, while zeigen only
 * fills the window and hands out nothing. The tests therefore look at three things: the window's
 * list, the selected row and the lists handed out.
 */
#include <gtest/gtest.h>

#include <QTableView>

#include "lk-app/orte/favoritenfenster.h"
#include "lk-app/orte/ordnungstabelle.h"
#include "lk-app/shell/dialoge.h"

namespace {

using favoriten::Favorit;
using favoritenfenster::Liste;

Favorit f(std::string name, std::string pfad = "/", std::optional<std::string> datum = std::nullopt) {
    return Favorit{.name = std::move(name), .pfad = std::move(pfad), .angelegt = std::move(datum)};
}
Favorit trenner() { return Favorit{.art = std::string("trenner")}; }

// Separators become a dash, so one comparison shows both the order and where the groups end.
std::vector<std::string> namen(const Liste& l) {
    std::vector<std::string> n;
    for (const auto& e : l) n.push_back(e.ist_trenner() ? "—" : e.name);
    return n;
}

TEST(FavoritenSortieren, JeGruppeZwischenTrennern) {
    // Entries never cross a separator: B, A and D, C are sorted each for themselves. Order 1 is by
    // name upwards, 2 by name downwards, 3 by path upwards; 5 and 6 below are by date upwards and
    // downwards.
    Liste l{f("B"), f("A"), trenner(), f("D"), f("C")};
    favoritenfenster::sortieren(l, 1);
    EXPECT_EQ(namen(l), (std::vector<std::string>{"A", "B", "—", "C", "D"}));
    favoritenfenster::sortieren(l, 2);
    EXPECT_EQ(namen(l), (std::vector<std::string>{"B", "A", "—", "D", "C"}));
    // Digits compare as numbers. Character by character, "Ordner 10" would come before "Ordner 9".
    Liste zahlen{f("Ordner 10"), f("Ordner 9")};
    favoritenfenster::sortieren(zahlen, 1);
    EXPECT_EQ(namen(zahlen), (std::vector<std::string>{"Ordner 9", "Ordner 10"}));
    Liste pfade{f("x", "/b"), f("y", "/a")};
    favoritenfenster::sortieren(pfade, 3);
    EXPECT_EQ(namen(pfade), (std::vector<std::string>{"y", "x"}));
    favoritenfenster::sortieren(pfade, 7);  // no such order
    EXPECT_EQ(namen(pfade), (std::vector<std::string>{"y", "x"}));
}

TEST(FavoritenSortieren, OhneDatumZuletztInBeidenRichtungen) {
    // The entry without a date stays last even when the direction turns, so the second order is
    // not simply the first one reversed.
    Liste l{f("ohne"), f("alt", "/", "2020-01-01"), f("neu", "/", "2024-05-06")};
    favoritenfenster::sortieren(l, 6);
    EXPECT_EQ(namen(l), (std::vector<std::string>{"neu", "alt", "ohne"}));
    favoritenfenster::sortieren(l, 5);
    EXPECT_EQ(namen(l), (std::vector<std::string>{"alt", "neu", "ohne"}));
}

TEST(FavoritenAblegen, Ziel) {
    // The arguments are the number of rows, the dragged row and the gap it is dropped into,
    // counted before the row is taken out. Moving down therefore loses one: row 0 into gap 3 ends
    // at index 2. The gaps 1 and 2 on either side of row 1 both leave it where it is.
    EXPECT_EQ(ordnungstabelle::ablageziel(4, 0, 3), 2u);
    EXPECT_EQ(ordnungstabelle::ablageziel(4, 3, 0), 0u);
    EXPECT_EQ(ordnungstabelle::ablageziel(4, 1, 1), 1u);
    EXPECT_EQ(ordnungstabelle::ablageziel(4, 1, 2), 1u);
    EXPECT_EQ(ordnungstabelle::ablageziel(4, 1, 4), 3u);  // at the end
    // With four rows the last is row 3, so row 4 does not exist; gap 6 below lies beyond the end.
    EXPECT_EQ(ordnungstabelle::ablageziel(4, 4, 0), std::nullopt);
    EXPECT_EQ(ordnungstabelle::ablageziel(4, 0, 6), std::nullopt);
}

struct FavFenster : ::testing::Test {
    std::vector<Liste> abgegeben;
    std::unique_ptr<favoritenfenster::FavoritenFenster> w;
    void SetUp() override {
        // Keeps each list handed out, so a test can tell how often the window reported as well as
        // what it reported last.
        w = std::make_unique<favoritenfenster::FavoritenFenster>([this](const Liste& l) { abgegeben.push_back(l); }, nullptr);
    }
};

TEST_F(FavFenster, SchiebenEntfernenTrenner) {
    w->zeigen({f("A"), f("B"), f("C")});
    EXPECT_EQ(w->gewaehlt(), 0u);
    w->schieben(-1);  // the first does not move up
    EXPECT_TRUE(abgegeben.empty());
    // The selection travels with the moved entry, from row 0 to row 1.
    w->schieben(1);
    EXPECT_EQ(namen(w->liste()), (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_EQ(w->gewaehlt(), 1u);
    ASSERT_EQ(abgegeben.size(), 1u);
    EXPECT_EQ(abgegeben.back(), w->liste());
    // The separator goes in behind the selected row and becomes the selection itself.
    w->trenner_einfuegen();
    EXPECT_EQ(namen(w->liste()), (std::vector<std::string>{"B", "A", "—", "C"}));
    EXPECT_EQ(w->gewaehlt(), 2u);
    w->waehlen(3);
    w->entfernen();  // the last: the new last is selected
    EXPECT_EQ(namen(w->liste()), (std::vector<std::string>{"B", "A", "—"}));
    EXPECT_EQ(w->gewaehlt(), 2u);
    // Three entries are left, so three removals empty the list. The selection then has no value,
    // and the empty list is handed out as well.
    w->entfernen();
    w->entfernen();
    w->entfernen();
    EXPECT_TRUE(w->liste().empty());
    EXPECT_EQ(w->gewaehlt(), std::nullopt);
    EXPECT_TRUE(abgegeben.back().empty());
    // Without a selection nothing happens; a separator goes to the end.
    const auto n = abgegeben.size();
    w->entfernen();
    w->schieben(1);
    EXPECT_EQ(abgegeben.size(), n);
}

TEST_F(FavFenster, UmbenennenUndBeschriften) {
    std::vector<dialoge::Dialogfrage> fragen;
    // Answers in place of a real dialog and records each question. The spaces in the answer show
    // that the window trims the text before storing it.
    dialoge::fragesteller_setzen([&](const dialoge::Dialogfrage& frage) {
        fragen.push_back(frage);
        return dialoge::Dialogantwort{.text = std::string("  Neu  "), .knopf = 0};
    });
    w->zeigen({f("A", "/x"), trenner()});
    w->umbenennen();
    EXPECT_EQ(w->liste()[0].name, "Neu");
    EXPECT_EQ(w->liste()[0].pfad, "/x");
    EXPECT_EQ(fragen.back().titel, "Favorit umbenennen");
    w->waehlen(1);
    // The same call asks a different question for a separator and fills beschriftung instead of
    // name.
    w->umbenennen();
    EXPECT_EQ(fragen.back().titel, "Trenner beschriften");
    EXPECT_EQ(w->liste()[1].beschriftung, "Neu");
    EXPECT_EQ(favoritenfenster::zelltext(w->liste()[1], 0), "── Neu");
    EXPECT_EQ(favoritenfenster::zelltext(w->liste()[1], 1), "Trenner");
}

TEST_F(FavFenster, SortierenBehaeltDieAuswahl) {
    w->zeigen({f("B"), f("A")});
    w->sortieren_nach(1);
    EXPECT_EQ(namen(w->liste()), (std::vector<std::string>{"A", "B"}));
    // B was selected in row 0 and sorting moves it to row 1; the selection follows the entry, not
    // the row number.
    EXPECT_EQ(w->gewaehlt(), 1u);  // B stays selected
    EXPECT_EQ(abgegeben.size(), 1u);
    EXPECT_TRUE(w->ablegen(1, 0));
    EXPECT_EQ(namen(w->liste()), (std::vector<std::string>{"B", "A"}));
    // Row 5 does not exist in a list of two, so the drop is refused.
    EXPECT_FALSE(w->ablegen(5, 0));
}

TEST_F(FavFenster, AuffrischenUebernimmtAenderungenVonAussen) {
    w->zeigen({f("A"), f("B")});
    w->waehlen(1);
    // C was added outside the window. Taking over the new list keeps row 1 selected.
    w->auffrischen({f("A"), f("B"), f("C")});
    EXPECT_EQ(namen(w->liste()), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(w->gewaehlt(), 1u);
    w->schieben(1);
    // The list handed out after the move contains C, so a change made in the window does not undo
    // the one from outside.
    EXPECT_EQ(namen(abgegeben.back()), (std::vector<std::string>{"A", "C", "B"}));
}

}  // namespace
