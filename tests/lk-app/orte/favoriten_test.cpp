/*
 * Checks the way of the favourites list between memory and its files. in_text puts a list into a
 * settings text under a given key path, and in_einstellungen does the same to the settings file on
 * disk. laden_aus reads a separate favourites file, and aus_toml turns TOML into the text of such
 * a file. Many tests write a list and read it back, because quoting and omitted fields must not
 * change its meaning. The remaining ones cover separators, short paths and moving entries.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "gemeinsam/testordner.h"
#include "gemeinsam/tomlmeldung.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/orte/favoriten.h"

using favoriten::Favorit;

namespace {

// Leaves kind and label unset, as in an entry read from a file that names neither.
Favorit ordner(std::string n, std::string p, std::optional<std::string> d = std::nullopt) {
    return Favorit{std::nullopt, std::nullopt, std::move(n), std::move(p), std::move(d)};
}

TEST(Favoriten, Trenner) {
    EXPECT_TRUE((Favorit{"TRENNER", {}, "", "", {}}).ist_trenner());
    // The kind is compared without regard to case and outer spaces, but as a whole word, so
    // "trennerlinie" below is no separator.
    EXPECT_TRUE((Favorit{" trenner ", {}, "", "", {}}).ist_trenner());
    EXPECT_FALSE((Favorit{"trennerlinie", {}, "", "", {}}).ist_trenner());
    EXPECT_FALSE((Favorit{"ordner", {}, "", "", {}}).ist_trenner());
    EXPECT_FALSE(ordner("a", "/a").ist_trenner());
}

TEST(Favoriten, ZeilenUndTextVorherNachher) {
    const std::string vorher = "# Kopf\ndarstellung:\n  f_leiste: 10  # zehn\nfavoriten:\n  - name: alt\n    pfad: /alt\n"
                               "# Ende\nsprungleiste:\n  anzeigen: true\n";
    // Each entry shows one writing rule. The label "  Büro " keeps its spaces and so needs quotes.
    // A blank label is left out, as are name and path of a separator. The kind "ordner" is the
    // default and is not written, while ": " and " #" force quotes because YAML would read them as
    // a mapping and a comment.
    const std::vector<Favorit> liste = {ordner("Projekte", "/home/anna/Projekte", "2024-05-01"),
                                        Favorit{"trenner", std::string("  Büro "), "", "", std::nullopt},
                                        Favorit{"Trenner", std::string("   "), "x", "/x", std::nullopt},
                                        Favorit{"ordner", std::nullopt, "a: b", "/a #b", std::nullopt}};
    auto neu = favoriten::in_text(vorher, {"favoriten"}, liste);
    ASSERT_TRUE(neu) << neu.error();
    // Only the block under favoriten is exchanged; the comments and sections around it stay as
    // they were, down to the spaces before "# zehn".
    EXPECT_EQ(*neu, "# Kopf\ndarstellung:\n  f_leiste: 10  # zehn\nfavoriten:\n"
                    "  - name: Projekte\n    pfad: /home/anna/Projekte\n    angelegt: 2024-05-01\n"
                    "  - art: trenner\n    beschriftung: '  Büro '\n"
                    "  - art: trenner\n"
                    "  - name: 'a: b'\n    pfad: '/a #b'\n"
                    "# Ende\nsprungleiste:\n  anzeigen: true\n");
    // An empty list is written as [] and the key remains. Read back, favoriten is therefore
    // present and empty, which differs from a file without the key.
    auto leer = favoriten::in_text(*neu, {"favoriten"}, {});
    ASSERT_TRUE(leer);
    EXPECT_EQ(*leer, "# Kopf\ndarstellung:\n  f_leiste: 10  # zehn\nfavoriten: []\n# Ende\nsprungleiste:\n  anzeigen: true\n");
    auto e = einstellungen::aus_text(*leer);
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->favoriten);
    EXPECT_TRUE(e->favoriten->empty());
    // With two keys the list goes into the existing section, indented one level deeper. The
    // missing key eintraege is created after the section's other members.
    auto sprung = favoriten::in_text(vorher, {"sprungleiste", "eintraege"}, {ordner("S", "/s")});
    ASSERT_TRUE(sprung);
    EXPECT_NE(sprung->find("sprungleiste:\n  anzeigen: true\n  eintraege:\n    - name: S\n      pfad: /s\n"), std::string::npos) << *sprung;
    // A text with an anchor and an alias is refused with an error and not rewritten.
    EXPECT_EQ(favoriten::in_text("a: &x 1\nb: *x\n", {"favoriten"}, {}).error(), "Einstellungen nicht änderbar");
}

TEST(Favoriten, OrdnerMitZeilenumbruchBleibtLesbar) {
    // Folder names may contain line breaks on Linux. Written without care, such a name would break
    // the YAML or come back with a space, so the list read back must equal the one written.
    const std::vector<Favorit> liste = {ordner("zwei\nZeilen", "/tmp/a\nb", std::nullopt)};
    for (std::vector<std::string> schluessel : {std::vector<std::string>{"favoriten"}, std::vector<std::string>{"sprungleiste", "eintraege"}}) {
        auto neu = favoriten::in_text("darstellung:\n  f_leiste: 10\n", schluessel, liste);
        ASSERT_TRUE(neu);
        auto e = einstellungen::aus_text(*neu);
        ASSERT_TRUE(e) << e.error().meldung << "\n" << *neu;
        // The two targets differ in type: favoriten is optional and has to be unwrapped, the
        // entries of the sprungleiste are a plain list.
        const auto& l = schluessel.size() == 1 ? *e->favoriten : e->sprungleiste.eintraege;
        EXPECT_EQ(l, liste);
    }
}

TEST(Favoriten, AlteDateiLesen) {
    lktest::TestOrdner t;
    // A missing file is an empty list, not an error, and so is one holding only comments and a
    // document marker. A file with other content but no favoriten key, as at the end of this test,
    // is an error.
    EXPECT_TRUE(favoriten::laden_aus((t / "fehlt.yaml").string())->empty());
    EXPECT_TRUE(favoriten::laden_aus(t.datei("leer.yaml", "# nur\n---\n").string())->empty());
    auto l = favoriten::laden_aus(t.datei("f.yaml", "favoriten:\n- name: a\n  pfad: /a\n- art: trenner\n").string());
    ASSERT_TRUE(l);
    EXPECT_EQ(l->size(), 2u);
    // An unknown field fails the whole file. The message begins with the file's path and names the
    // field.
    auto falsch = favoriten::laden_aus(t.datei("g.yaml", "favoriten:\n- name: a\n  farbe: rot\n").string());
    ASSERT_FALSE(falsch);
    EXPECT_TRUE(falsch.error().starts_with((t / "g.yaml").string() + ": ")) << falsch.error();
    EXPECT_NE(falsch.error().find("farbe"), std::string::npos);
    EXPECT_FALSE(favoriten::laden_aus(t.datei("h.yaml", "andere: 1\n").string()));
}

TEST(Favoriten, KurzHeuteVerschieben) {
    const char* h = std::getenv("HOME");
    const std::string heim = h;
    EXPECT_EQ(favoriten::kurz(heim), "~");
    EXPECT_EQ(favoriten::kurz(heim + "/Projekte"), "~/Projekte");
    // The home folder is shortened only at a path boundary. A sibling whose name merely starts the
    // same way keeps its full path.
    EXPECT_EQ(favoriten::kurz(heim + "x/Projekte"), heim + "x/Projekte");
    EXPECT_EQ(favoriten::kurz("/sftp:web/x"), "/sftp:web/x");
    // Ten characters, the length of a date such as 2024-05-01.
    EXPECT_EQ(favoriten::heute().size(), 10u);
    std::vector<char> v = {'A', 'B', 'C', 'D'};
    // The target is the index the element has after the move: A goes from 0 to 2, which gives B,
    // C, A, D.
    favoriten::verschieben(v, 0, 2);
    EXPECT_EQ(v, (std::vector<char>{'B', 'C', 'A', 'D'}));
    v = {'A', 'B', 'C', 'D'};
    favoriten::verschieben(v, 3, 0);
    EXPECT_EQ(v, (std::vector<char>{'D', 'A', 'B', 'C'}));
    favoriten::verschieben(v, 1, 1);
    // Four elements have 3 as their last index, so target 4 changes nothing, just like a move onto
    // the same place.
    favoriten::verschieben(v, 1, 4);
    EXPECT_EQ(v, (std::vector<char>{'D', 'A', 'B', 'C'}));
}

}  // namespace

namespace {

TEST(Favoriten, InDieEinstellungsdatei) {
    const auto pfad = einstellungen::anlegen();
    ASSERT_TRUE(pfad);
    const std::vector<Favorit> liste = {Favorit{std::nullopt, std::nullopt, "P", "/p", std::string("2024-01-02")}};
    // The returned value is an error message, so an empty result means the list was written.
    EXPECT_FALSE(favoriten::in_einstellungen({"favoriten"}, liste));
    auto e = einstellungen::laden();
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(e->favoriten, liste);
    // An unreadable settings text is never written over.
    const std::string kaputt = "favoriten: [\n";
    // The unclosed bracket makes the file invalid YAML. The call must then return a message
    // starting with the path and leave the bytes alone.
    std::ofstream(*pfad, std::ios::trunc) << kaputt;
    auto f = favoriten::in_einstellungen({"favoriten"}, {});
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->starts_with(pfad->string() + ": ")) << *f;
    EXPECT_EQ(lktest::lesen(*pfad), kaputt);
    // Takes the broken file away so that later tests do not load it.
    std::filesystem::remove(*pfad);
}

}  // namespace

TEST(FavoritenAusToml, WirdZurFavoritendatei) {
    constexpr std::string_view KOPF = "# Favoriten von Larkspan. Die ersten neun erreicht man mit Strg+1 bis Strg+9.\n";
    EXPECT_EQ(favoriten::aus_toml(""), std::string(KOPF) + "favoriten: []\n");
    // The four entries are a full folder, a separator with odd spelling, an empty one, and a
    // separator with its fields in reverse order. The conversion keeps " Trenner " as it is,
    // unlike in_text, which writes the plain word. The empty entry becomes {} and keeps its place,
    // and the fields come out in a fixed order with art before beschriftung.
    auto t = favoriten::aus_toml(
        "[[favorit]]\nname = \"Projekte\"\npfad = \"/home/o/Projekte\"\nangelegt = \"2024-05-01\"\n"
        "[[favorit]]\nart = \" Trenner \"\n"
        "[[favorit]]\n"
        "[[favorit]]\nbeschriftung = \"a: b\"\nart = \"trenner\"\n");
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(*t, std::string(KOPF) +
                      "favoriten:\n"
                      "- name: Projekte\n  pfad: /home/o/Projekte\n  angelegt: 2024-05-01\n"
                      "- art: ' Trenner '\n"
                      "- {}\n"
                      "- art: trenner\n  beschriftung: 'a: b'\n");
    // The file reads back into the same list.
    lktest::TestOrdner o;
    auto l = favoriten::laden_aus(o.datei("favoriten.yaml", *t).string());
    ASSERT_TRUE(l) << l.error();
    ASSERT_EQ(l->size(), 4u);
    // The spaces kept by the conversion do no harm, since ist_trenner trims before it compares.
    EXPECT_TRUE((*l)[1].ist_trenner());
    EXPECT_EQ((*l)[1].art, " Trenner ");
    EXPECT_EQ((*l)[0].angelegt, "2024-05-01");
}

TEST(FavoritenAusToml, Fehler) {
    auto letzte = [](std::string_view toml) { return lktest::toml_meldung(favoriten::aus_toml(toml)); };
    EXPECT_EQ(letzte("favoriten = []\n"), "unknown field `favoriten`, expected `favorit`");
    EXPECT_EQ(letzte("[[favorit]]\nziel = \"/\"\n"),
              "unknown field `ziel`, expected one of `art`, `beschriftung`, `name`, `pfad`, `angelegt`");
    // An unquoted date is a type of its own in TOML and not a string, so it is refused.
    EXPECT_EQ(letzte("[[favorit]]\nangelegt = 2024-05-01\n"), "invalid type: map, expected a string");
    EXPECT_EQ(letzte("favorit = [[\"trenner\"]]\n"), "(gelesen)");
}
