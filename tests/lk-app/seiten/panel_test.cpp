/*
 * Tests the logic behind a file panel's table with entries made by hand, so no directory is read
 * and no window opens. A Panel holds the path, the entries and the marked names; the functions
 * under test turn these into row numbers, a cursor row, a footer line and cell texts. Where a ".."
 * row exists it takes row 0 and moves every entry down by one, an offset that the row lookup and
 * the cursor share. The diff and the sort work on plain entry lists instead.
 */
#include <gtest/gtest.h>

#include "lk-app/seiten/anzeige.h"
#include "lk-app/seiten/panel.h"

namespace {

// Sets name, kind and size only; tests that need a link flag or mode bits set them on the result.
lk_vfs::Eintrag eintrag(std::string name, lk_vfs::EintragArt art, std::uint64_t groesse = 0) {
    lk_vfs::Eintrag e;
    e.name = std::move(name);
    e.art = art;
    e.groesse = groesse;
    return e;
}

TEST(Seite, PfadVergleichUndEltern) {
    // Doubled and trailing slashes do not count, but a common beginning such as /a/b in /a/bc is
    // not equality.
    EXPECT_TRUE(lk_vfs::gleicher_pfad("/a/b/", "/a//b"));
    EXPECT_FALSE(lk_vfs::gleicher_pfad("/a/b", "/a/bc"));
    EXPECT_EQ(seite::eltern("/a/b"), "/a");
    EXPECT_EQ(seite::eltern("/a"), "/");
    // The root has no parent, so a walk upwards ends here instead of staying at "/".
    EXPECT_EQ(seite::eltern("/"), std::nullopt);
    EXPECT_EQ(seite::verbinden("/", "x"), "/x");
    EXPECT_EQ(seite::verbinden("/a", "x"), "/a/x");
    EXPECT_EQ(seite::letzter_teil("/a/b/"), "b");
}

TEST(Seite, HochZeileUndEintragJeZeile) {
    Panel p(0);
    p.pfad = "/";
    p.eintraege = {eintrag("x", lk_vfs::EintragArt::Datei)};
    EXPECT_FALSE(p.hoch_zeile());
    // Without a ".." row the row number is the index into eintraege.
    EXPECT_EQ(p.eintrag(0)->name, "x");
    p.pfad = "/home";
    EXPECT_TRUE(p.hoch_zeile());
    // One entry plus the ".." row makes two rows, so row 1 is entry 0. Row 0 and a row past the
    // end both give nullptr; a caller cannot tell them apart by the pointer alone.
    EXPECT_EQ(p.zeilen(), 2u);
    EXPECT_EQ(p.eintrag(0), nullptr);
    EXPECT_EQ(p.eintrag(1)->name, "x");
    EXPECT_EQ(p.eintrag(2), nullptr);
    // A server's top folder has no ".." row even though its path is not "/".
    p.server_wurzel = true;
    EXPECT_FALSE(p.hoch_zeile());
}

TEST(Seite, CursorNachNameOderGeklemmt) {
    Panel p(0);
    p.pfad = "/a";
    p.eintraege = {eintrag("b", lk_vfs::EintragArt::Ordner), eintrag("c", lk_vfs::EintragArt::Datei)};
    // "c" is entry 1 and the ".." row adds one, hence row 2.
    EXPECT_EQ(seite::cursor_zeile(p, std::string("c"), 0), 2u);
    // A name that is gone falls back to the old row, here 9, clamped to the last row, 2.
    EXPECT_EQ(seite::cursor_zeile(p, std::string("fehlt"), 9), 2u);
    EXPECT_EQ(seite::cursor_zeile(p, std::nullopt, 0), 0u);  // the ".." row
    p.eintraege.clear();
    EXPECT_EQ(seite::cursor_zeile(p, std::nullopt, 5), 0u);  // only ".."
    p.pfad = "/";
    // No entries and no ".." row leave nothing to put the cursor on, which is nullopt and not row
    // 0.
    EXPECT_EQ(seite::cursor_zeile(p, std::nullopt, 0), std::nullopt);
}

TEST(Seite, FussMitUndOhneMarken) {
    Panel p(0);
    p.eintraege = {eintrag("o", lk_vfs::EintragArt::Ordner), eintrag("a", lk_vfs::EintragArt::Datei, 1500),
                   eintrag("b", lk_vfs::EintragArt::Datei, 500), eintrag("kaputt", lk_vfs::EintragArt::Sonstiges)};
    // "kaputt" is neither file nor folder, yet counts among the files with size 0: 1500 + 500 + 0
    // gives 2,0 KB, in units of 1000.
    EXPECT_EQ(seite::fuss_text(p, 0), "3 Dateien (2,0 KB), 1 Ordner");
    p.markiert = {"a", "o"};
    EXPECT_EQ(seite::fuss_text(p, 0), "Markiert: 1 von 3 Dateien (1,5 KB von 2,0 KB), 1 von 1 Ordner");
    p.markiert = {"o"};
    // Format 2 writes plain bytes with dots between thousands. A marked folder alone is enough for
    // the marked form, with 0 files.
    EXPECT_EQ(seite::fuss_text(p, 2), "Markiert: 0 von 3 Dateien (0 von 2.000), 1 von 1 Ordner");
    p.eintraege.clear();
    p.markiert.clear();
    EXPECT_EQ(seite::fuss_text(p, 0), "0 Dateien (0 Byte), 0 Ordner");
    // One file reads in the singular, marked or not; two folders take the plural of "von … Ordnern".
    p.eintraege = {eintrag("a", lk_vfs::EintragArt::Datei, 24), eintrag("o", lk_vfs::EintragArt::Ordner),
                   eintrag("p", lk_vfs::EintragArt::Ordner)};
    EXPECT_EQ(seite::fuss_text(p, 0), "1 Datei (24 Byte), 2 Ordner");
    p.markiert = {"a"};
    EXPECT_EQ(seite::fuss_text(p, 0), "Markiert: 1 von 1 Datei (24 Byte von 24 Byte), 0 von 2 Ordnern");
}

// A new listing of the same folder becomes row runs that leave and come, so that a folder filling up never
// resets the table; entries that stayed but changed are named; another order of the staying ones gives none.
TEST(Seite, AbgleichInZeilenlaeufen) {
    // Makes one file per letter. Only "c" gets the given size, so two lists can differ in one
    // staying entry.
    auto liste = [](std::string_view namen, std::uint64_t groesse_von_c = 0) {
        std::vector<lk_vfs::Eintrag> l;
        for (char n : namen) l.push_back(eintrag(std::string(1, n), lk_vfs::EintragArt::Datei, n == 'c' ? groesse_von_c : 0));
        return l;
    };
    using A = seite::Abgleich;
    // An empty soll means that the staying entries changed their order and no runs can describe
    // it.
    struct Fall {
        std::string alt, neu;
        std::optional<A> soll;
    };
    // Runs are half-open index pairs. Those that leave count in the old list and stand from back
    // to front; those that come count in the new list and stand from front to back. For "abcde" to
    // "abxyde", {2, 3} removes "c" and {2, 4} brings "xy"; the third list holds changed entries.
    const std::vector<Fall> faelle = {
        {"abc", "abc", A{}},
        {"", "abc", A{{}, {{0, 3}}, {}}},
        {"abc", "", A{{{0, 3}}, {}, {}}},
        {"abcde", "abxyde", A{{{2, 3}}, {{2, 4}}, {}}},
        {"abcdef", "bdf", A{{{4, 5}, {2, 3}, {0, 1}}, {}, {}}},
        {"bdf", "abcdefg", A{{}, {{0, 1}, {2, 3}, {4, 5}, {6, 7}}, {}}},
        {"abc", "bca", std::nullopt},
    };
    for (const auto& f : faelle) {
        const auto alt = liste(f.alt), neu = liste(f.neu);
        const auto a = seite::abgleichen(alt, neu);
        EXPECT_EQ(a, f.soll) << f.alt << " → " << f.neu;
        if (!a) continue;
        // Applying the runs gives the new list.
        auto l = alt;
        // Erasing from the back keeps the lower indices of the later runs valid.
        for (auto [von, bis] : a->weg) l.erase(l.begin() + static_cast<long>(von), l.begin() + static_cast<long>(bis));
        // Going upwards, everything before von is already in its final place, so the index in the
        // new list is also the right insert position.
        for (auto [von, bis] : a->dazu) l.insert(l.begin() + static_cast<long>(von), neu.begin() + static_cast<long>(von), neu.begin() + static_cast<long>(bis));
        std::string namen;
        for (const auto& e : l) namen += e.name;
        EXPECT_EQ(namen, f.neu);
    }
    // A staying entry whose size changed is named by its new index.
    EXPECT_EQ(seite::abgleichen(liste("abcd", 1), liste("xbcd", 2)), (A{{{0, 1}}, {{0, 1}}, {2}}));
}

TEST(Seite, ZellenTexte) {
    Panel p(0);
    p.pfad = "/x";
    // A null entry stands for the ".." row, matching what Panel::eintrag returns for row 0.
    EXPECT_EQ(seite::zellen_text(p, Spalte::name, nullptr, false), "..");
    EXPECT_EQ(seite::zellen_text(p, Spalte::groesse, nullptr, false), "<UP>");
    EXPECT_EQ(seite::zellen_text(p, Spalte::geaendert, nullptr, false), "");
    auto d = eintrag("a.tar.gz", lk_vfs::EintragArt::Datei, 1234);
    // With true as last argument the name is split at its last dot only, so ".tar" stays in the
    // name and "gz" goes to its own column.
    EXPECT_EQ(seite::zellen_text(p, Spalte::name, &d, true), "a.tar");
    EXPECT_EQ(seite::zellen_text(p, Spalte::name, &d, false), "a.tar.gz");
    EXPECT_EQ(seite::zellen_text(p, Spalte::endung, &d, true), "gz");
    EXPECT_EQ(seite::zellen_text(p, Spalte::groesse, &d, true), "1,2 KB");
    // The link mark replaces the size, although the entry still carries 1234 bytes.
    d.ist_link = true;
    EXPECT_EQ(seite::zellen_text(p, Spalte::groesse, &d, true), "<LNK>");
    auto o = eintrag("ordner.d", lk_vfs::EintragArt::Ordner);
    EXPECT_EQ(seite::zellen_text(p, Spalte::groesse, &o, true), "<DIR>");
    // Folders keep their full name; ".d" is not taken as an extension.
    EXPECT_EQ(seite::zellen_text(p, Spalte::name, &o, true), "ordner.d");
    auto punkt = eintrag(".profile", lk_vfs::EintragArt::Datei);
    // A dot at the very beginning starts no extension, otherwise the name cell would be empty.
    EXPECT_EQ(seite::zellen_text(p, Spalte::name, &punkt, true), ".profile");
    EXPECT_EQ(seite::zellen_text(p, Spalte::endung, &punkt, true), "");
    auto r = eintrag("r", lk_vfs::EintragArt::Datei);
    // 0104755 is the regular file type 0100000, setuid 04000 and 0755. Setuid turns the owner's x
    // into s, and the octal column drops the file type.
    r.modus = 0104755;
    EXPECT_EQ(seite::zellen_text(p, Spalte::rechte, &r, true), "rwsr-xr-x");
    EXPECT_EQ(seite::zellen_text(p, Spalte::oktal, &r, true), "4755");
    // The sticky bit 01000 shows as t in place of the last x.
    r.modus = 01777;
    EXPECT_EQ(seite::zellen_text(p, Spalte::rechte, &r, true), "rwxrwxrwt");
}

TEST(Spalten, SortierungOrdnerZuerstNatuerlichStabil) {
    std::vector<lk_vfs::Eintrag> l{eintrag("b10", lk_vfs::EintragArt::Datei, 5), eintrag("Zett", lk_vfs::EintragArt::Ordner),
                                   eintrag("b9", lk_vfs::EintragArt::Datei, 5), eintrag("a", lk_vfs::EintragArt::Ordner),
                                   eintrag("c", lk_vfs::EintragArt::Datei, 1)};
    auto namen = [&] {
        std::vector<std::string> n;
        for (const auto& e : l) n.push_back(e.name);
        return n;
    };
    spalten::sortieren(l, Spalte::name, false);
    // Folders come first. Case is ignored, as "Z" would sort before "a" by bytes, and digits
    // compare as numbers, so 9 comes before 10.
    EXPECT_EQ(namen(), (std::vector<std::string>{"a", "Zett", "b9", "b10", "c"}));
    spalten::sortieren(l, Spalte::name, true);
    // Descending order reverses each group, but folders stay on top.
    EXPECT_EQ(namen(), (std::vector<std::string>{"Zett", "a", "c", "b10", "b9"}));
    spalten::sortieren(l, Spalte::groesse, true);
    // b10 and b9 both have 5 bytes and keep the order left by the sort before, so these calls
    // depend on their sequence.
    EXPECT_EQ(namen(), (std::vector<std::string>{"Zett", "a", "b10", "b9", "c"}));
}

}  // namespace
