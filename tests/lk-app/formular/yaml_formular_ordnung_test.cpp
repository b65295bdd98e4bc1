// Display orderings (umlauts folded, Z–A reverses the comparison, natural order) and the reordering of an
// object table's list in the file, byte for byte.
#include <gtest/gtest.h>

#include "lk-app/formular/yaml_formular_ordnung.h"

using namespace yaml_formular;
using yaml_baum::Dokument;
using yaml_baum::Format;
using yaml_baum::Pfad;
using yaml_baum::Teil;

namespace {

// Checks two separate orderings: the display order, which depends on a mode kept outside the
// objects, and the sorting of a table's list, which rewrites the text of the file. Display order
// runs from sortierung_setzen through ordnen, with 0 for file order, 1 for A–Z and 2 for Z–A.
// Table sorting takes its column and direction from a choice string, gets an order of indices from
// tabellen_ordnung and hands it to liste_ordnen. Because the mode outlives a test, the fixture
// sets it back to 0 after each one; geordnet leaves it set.
class Modus : public ::testing::Test {
protected:
    void TearDown() override { sortierung_setzen(0); }
    static std::vector<std::string> geordnet(std::vector<std::string> v, std::uint8_t m) {
        sortierung_setzen(m);
        ordnen(v, [](const std::string& s) { return s; });
        return v;
    }
};

TEST(Vergleich, Tabelle) {
    struct Fall {
        const char *a, *b;
        int erwartet;  // <0, 0, >0
    };
    // Case and German umlauts are folded and ß counts as ss, so Straße equals Strasse. Digits
    // compare as numbers, so item2 comes before item10; a01 and a1 have the same number, and the
    // leading zero then goes first. The é is not folded to e, which puts éclair after zebra.
    const Fall faelle[] = {
        {"Äpfel", "apfel", 0},      {"Straße", "Strasse", 0}, {"Ärger", "Arzt", -1},  {"item2", "item10", -1},
        {"a01", "a1", -1},          {"éclair", "zebra", 1},   {"ÖL", "ol", 0},        {"Über", "uber", 0},
        {"Zebra", "Äpfel", 1},      {"", "a", -1},            {"x", "x", 0},
    };
    for (const auto& f : faelle) {
        const auto c = vergleich(f.a, f.b);
        // Only the sign of the comparison counts, so it is reduced to -1, 0 or 1 for the table.
        const int r = c < 0 ? -1 : c > 0 ? 1 : 0;
        EXPECT_EQ(r, f.erwartet) << f.a << " / " << f.b;
    }
    EXPECT_EQ(sortierschluessel("ÄÖÜß"), "aouss");
}

TEST_F(Modus, AzUndZaStabil) {
    const std::vector<std::string> datei{"Zebra", "Äpfel", "apfel"};
    EXPECT_EQ(geordnet(datei, 0), datei);
    EXPECT_EQ(geordnet(datei, 1), (std::vector<std::string>{"Äpfel", "apfel", "Zebra"}));
    EXPECT_EQ(geordnet(datei, 2), (std::vector<std::string>{"Zebra", "Äpfel", "apfel"}));
    // Z–A reverses the comparison, not the result: equal keys keep their file order.
    EXPECT_EQ(geordnet({"b", "a", "A"}, 2), (std::vector<std::string>{"b", "a", "A"}));
    EXPECT_EQ(geordnet({"b", "a", "A"}, 1), (std::vector<std::string>{"a", "A", "b"}));
    // An unknown mode must not be taken for Z–A, which would give y, x.
    EXPECT_EQ(geordnet({"x", "y"}, 7), (std::vector<std::string>{"x", "y"}));
}

TEST(Sortierung, WoerterUndSegmente) {
    EXPECT_EQ(sortierung_aus(std::string("a-z")), 1);
    EXPECT_EQ(sortierung_aus(std::string("z-a")), 2);
    // The words are matched exactly: capitals are not recognised and fall back to file order, as
    // does a missing value.
    EXPECT_EQ(sortierung_aus(std::string("A-Z")), 0);
    EXPECT_EQ(sortierung_aus(std::nullopt), 0);
    EXPECT_EQ(sortierung_wort(0), "datei");
    EXPECT_EQ(sortierung_wort(1), "a-z");
    EXPECT_EQ(sortierung_wort(2), "z-a");
    // A segment index outside the range is clamped: -1 becomes 0 and 5 becomes 2.
    EXPECT_EQ(sortierung_aus_segment(-1), 0);
    EXPECT_EQ(sortierung_aus_segment(5), 2);
}

TEST(Tabellenwahl, TextUndTitel) {
    // The literal is split because a hex escape takes every hex digit that follows: in one piece,
    // a and b would become part of \x01.
    EXPECT_EQ(tabellenwahl_text("name", true), std::string("name\x01" "ab"));
    const auto ab = tabellenwahl(std::string("name\x01" "ab"));
    ASSERT_TRUE(ab);
    EXPECT_EQ(ab->spalte, "name");
    EXPECT_TRUE(ab->absteigend);
    EXPECT_FALSE(tabellenwahl(std::string("name\x01" "auf"))->absteigend);
    // Only the exact word "ab" means descending; anything else after the separator sorts
    // ascending. Without a separator, as in the next line, there is no choice at all.
    EXPECT_FALSE(tabellenwahl(std::string("name\x01" "abc"))->absteigend);
    EXPECT_FALSE(tabellenwahl("name"));
    EXPECT_EQ(tabellenwahl_titel("Name", false, false), "Name A–Z");
    EXPECT_EQ(tabellenwahl_titel("Name", false, true), "Name Z–A");
    EXPECT_EQ(tabellenwahl_titel("Angelegt", true, false), "Angelegt: älteste zuerst");
    EXPECT_EQ(tabellenwahl_titel("Angelegt", true, true), "Angelegt: neueste zuerst");
}

// The text after the sort, as the editor would apply it.
std::optional<std::string> sortiert(std::string_view text, Format f, const Pfad& pfad, const std::string& wahl) {
    auto d = Dokument::lesen_als(text, f);
    if (!d) return std::nullopt;
    const auto w = tabellenwahl(wahl);
    if (!w) return std::nullopt;
    const auto o = tabellen_ordnung(*d, pfad, *w);
    if (!o) return std::nullopt;
    return d->liste_ordnen(pfad, *o);
}

TEST(TabelleOrdnen, YamlByteGenauKommentarWandertMit) {
    // A comment between two items moves with the item before it: "gehört zum ersten" stands above
    // Äpfel but follows Zebra. The comment above the first item stays at the head of the list,
    // whichever item ends up there.
    const std::string text =
        "# Kopf\n"
        "leute:\n"
        "  # über dem ersten\n"
        "  - name: Zebra\n"
        "    alter: 3\n"
        "  # gehört zum ersten\n"
        "  - name: Äpfel\n"
        "  - alter: 9\n"
        "  - name: apfel\n"
        "ende: 1\n";
    const Pfad p{Teil::schluessel("leute")};
    // No folding here: Äpfel (ä) comes after Zebra; the item without a name is empty and comes first.
    EXPECT_EQ(sortiert(text, Format::Yaml, p, std::string("name\x01" "auf")),
              "# Kopf\n"
              "leute:\n"
              "  # über dem ersten\n"
              "  - alter: 9\n"
              "  - name: apfel\n"
              "  - name: Zebra\n"
              "    alter: 3\n"
              "  # gehört zum ersten\n"
              "  - name: Äpfel\n"
              "ende: 1\n");
    // No two names compare equal, so descending is the exact mirror of ascending, and the item
    // without a name goes last.
    EXPECT_EQ(sortiert(text, Format::Yaml, p, std::string("name\x01" "ab")),
              "# Kopf\n"
              "leute:\n"
              "  # über dem ersten\n"
              "  - name: Äpfel\n"
              "  - name: Zebra\n"
              "    alter: 3\n"
              "  # gehört zum ersten\n"
              "  - name: apfel\n"
              "  - alter: 9\n"
              "ende: 1\n");
    // A column nobody has: the order stays and the text comes back unchanged.
    EXPECT_EQ(sortiert(text, Format::Yaml, p, std::string("fehlt\x01" "auf")), text);
}

TEST(TabelleOrdnen, StoppFaelle) {
    const std::string text = "l:\n  - a\n  - b\nm: {x: 1}\n";
    auto d = Dokument::lesen_als(text, Format::Yaml);
    ASSERT_TRUE(d);
    const Tabellenwahl w{"name", false};
    // Scalars only: nothing to sort by, the order stays.
    EXPECT_EQ(tabellen_ordnung(*d, {Teil::schluessel("l")}, w), (std::vector<std::size_t>{0, 1}));
    // No order exists for a mapping, for a key that is missing, or for an index into a root that
    // is a mapping.
    EXPECT_FALSE(tabellen_ordnung(*d, {Teil::schluessel("m")}, w));
    EXPECT_FALSE(tabellen_ordnung(*d, {Teil::schluessel("weg")}, w));
    EXPECT_FALSE(tabellen_ordnung(*d, {Teil::index(0)}, w));
    // Empty text still reads as a document, but it has no list at its root to order.
    auto leer = Dokument::lesen_als("", Format::Yaml);
    ASSERT_TRUE(leer);
    EXPECT_FALSE(tabellen_ordnung(*leer, {}, w));
}

TEST(TabelleOrdnen, JsonUndXml) {
    const std::string json = "{\"l\": [\n  {\"n\": \"b10\"},\n  {\"n\": \"b9\"}\n]}\n";
    // Numbers inside the names compare by value, so b9 comes before b10. The comma and line breaks
    // stay in place while the objects change places.
    EXPECT_EQ(sortiert(json, Format::Json, {Teil::schluessel("l")}, std::string("n\x01" "auf")),
              "{\"l\": [\n  {\"n\": \"b9\"},\n  {\"n\": \"b10\"}\n]}\n");
    const std::string xml = "<r>\n  <p><n>b</n></p>\n  <p><n>a</n></p>\n</r>\n";
    // Repeated p elements form one list under r, so the path names p without an index.
    EXPECT_EQ(sortiert(xml, Format::Xml, {Teil::schluessel("r"), Teil::schluessel("p")}, std::string("n\x01" "auf")), "<r>\n  <p><n>a</n></p>\n  <p><n>b</n></p>\n</r>\n");
}

}  // namespace
