/*
 * Tests the tab list of one side: opening, stepping, closing and moving tabs, finding a folder
 * that can be loaded, and storing both sides. A Reiterliste is the tabs plus the index of the
 * current one, and each operation that shifts tabs must correct that index. The tests therefore
 * compare the current tab's path as well as its number. The last two tests use a temporary folder
 * because they need real files.
 */
#include <gtest/gtest.h>

#include "gemeinsam/testordner.h"
#include "lk-app/seiten/reiter.h"
#include "lk-app/einstellungen/zustand.h"

using namespace reiter;

namespace {

// Clears the tabs first, so that the list holds exactly the given paths whatever a new Reiterliste
// starts with.
Reiterliste liste(std::initializer_list<const char*> pfade, std::size_t aktuell) {
    Reiterliste l;
    l.reiter.clear();
    for (auto p : pfade) l.reiter.push_back(Reiter{p, std::nullopt, nullptr});
    l.aktuell = aktuell;
    return l;
}

std::vector<std::string> pfade(const Reiterliste& l) {
    std::vector<std::string> r;
    for (const auto& x : l.reiter) r.push_back(x.pfad);
    return r;
}

}  // namespace

TEST(Reiter, NeuerReiter) {
    // The flag marks a folder: the new tab opens inside it and has no cursor name. With false the
    // tab shows the same folder with its cursor on that file.
    auto r = neuer_reiter("/a", CursorEintrag{"sub", true});
    EXPECT_EQ(r.pfad, "/a/sub");
    EXPECT_FALSE(r.cursor);
    r = neuer_reiter("/", CursorEintrag{"etc", true});
    EXPECT_EQ(r.pfad, "/etc");
    r = neuer_reiter("/a", CursorEintrag{"f.txt", false});
    EXPECT_EQ(r.pfad, "/a");
    EXPECT_EQ(r.cursor, "f.txt");
    r = neuer_reiter("/a", std::nullopt);  // ".." or no cursor
    EXPECT_EQ(r.pfad, "/a");
    EXPECT_FALSE(r.cursor);

    auto l = liste({"/0", "/1", "/2"}, 1);
    // The new tab goes right behind the current one, 1 + 1 = 2. The current index stays at 1, so
    // switching to the new tab is left to the caller.
    EXPECT_EQ(einfuegen(l, Reiter{"/neu"}), 2u);
    EXPECT_EQ(pfade(l), (std::vector<std::string>{"/0", "/1", "/neu", "/2"}));
    EXPECT_EQ(l.aktuell, 1u);
}

TEST(Reiter, VorUndZurueckMitUmlauf) {
    auto l = liste({"/0", "/1", "/2"}, 0);
    // Both functions only return the target and leave aktuell alone, which is why vor still starts
    // from 0 in the next line.
    EXPECT_EQ(zurueck(l), 2u);
    EXPECT_EQ(vor(l), 1u);
    l.aktuell = 2;
    EXPECT_EQ(vor(l), 0u);
    auto eins = liste({"/0"}, 0);
    // A single tab has no neighbour; the result is empty and not the tab itself.
    EXPECT_FALSE(vor(eins));
    EXPECT_FALSE(zurueck(eins));
}

TEST(Reiter, SchliessenIndexRegeln) {
    // index is the tab to close, aktuell the current one before the call; the last two fields
    // describe the current tab afterwards.
    struct Fall {
        std::size_t anzahl, aktuell, index;
        Schliessen ergebnis;
        std::size_t neu_aktuell;
        std::string neuer_pfad;
    };
    const std::vector<Fall> faelle = {
        {3, 2, 2, Schliessen::Aktueller, 1, "/1"},  // current last tab: the new last becomes current
        {3, 1, 1, Schliessen::Aktueller, 1, "/2"},  // the tab that moved into its place
        {3, 0, 0, Schliessen::Aktueller, 0, "/1"},
        {3, 2, 0, Schliessen::Anderer, 1, "/2"},    // left of the current: same tab stays current
        {3, 0, 2, Schliessen::Anderer, 0, "/0"},
        {1, 0, 0, Schliessen::Verweigert, 0, "/0"},  // the only tab
        {3, 1, 3, Schliessen::Verweigert, 1, "/1"},  // no such tab
    };
    for (const auto& f : faelle) {
        Reiterliste l;
        l.reiter.clear();
        for (std::size_t i = 0; i < f.anzahl; ++i) l.reiter.push_back(Reiter{"/" + std::to_string(i)});
        l.aktuell = f.aktuell;
        EXPECT_EQ(schliessen(l, f.index), f.ergebnis) << f.anzahl << "/" << f.aktuell << "/" << f.index;
        EXPECT_EQ(l.aktuell, f.neu_aktuell);
        // The index alone could be right by chance; the path shows which tab really became
        // current.
        EXPECT_EQ(l.aktueller().pfad, f.neuer_pfad);
        EXPECT_EQ(l.anzahl(), f.ergebnis == Schliessen::Verweigert ? f.anzahl : f.anzahl - 1);
    }
}

TEST(Reiter, VerschiebenIndexRegeln) {
    // nach is the index the tab has after the move, not a gap between tabs: moving 0 to 1 gives
    // /1, /0, /2.
    struct Fall {
        std::size_t aktuell, von, nach;
        bool ok;
        std::vector<std::string> reihenfolge;
        std::size_t neu_aktuell;
    };
    // With tab 1 current, moving 2 to 0 puts /2 in front of it, so its index grows to 2; moving 0
    // to 2 takes one away from its left, so it falls to 0.
    const std::vector<Fall> faelle = {
        {0, 0, 2, true, {"/1", "/2", "/0"}, 2},   // the current tab dragged to the end stays current
        {1, 2, 0, true, {"/2", "/0", "/1"}, 2},   // dragged past the current one from the right
        {1, 0, 2, true, {"/1", "/2", "/0"}, 0},   // dragged past the current one from the left
        {2, 0, 1, true, {"/1", "/0", "/2"}, 2},   // not passing it
        {1, 1, 1, false, {"/0", "/1", "/2"}, 1},  // equal pair
        {1, 3, 0, false, {"/0", "/1", "/2"}, 1},  // invalid
        {1, 0, 3, false, {"/0", "/1", "/2"}, 1},
    };
    for (const auto& f : faelle) {
        auto l = liste({"/0", "/1", "/2"}, f.aktuell);
        // A move may change the current tab's number but never which tab is current, also when the
        // move is refused.
        const auto vorher = l.aktueller().pfad;
        EXPECT_EQ(verschieben(l, f.von, f.nach), f.ok);
        EXPECT_EQ(pfade(l), f.reihenfolge) << f.von << "→" << f.nach;
        EXPECT_EQ(l.aktuell, f.neu_aktuell) << f.von << "→" << f.nach;
        EXPECT_EQ(l.aktueller().pfad, vorher);
    }
}

TEST(Reiter, LadepfadNaechsterVorhandenerOrdner) {
    lktest::TestOrdner t;
    const auto a = t.ordner("a").string();
    t.datei("a/datei.txt", "x");
    t.datei("a/paket.zip", "PK");
    // An existing folder is returned unchanged; the cases below walk up until something loadable
    // is found.
    EXPECT_EQ(ladepfad(a), a);
    EXPECT_EQ(ladepfad(a + "/weg/tiefer"), a);              // deleted folder → nearest parent
    EXPECT_EQ(ladepfad(a + "/datei.txt"), a);               // a file → its folder
    // The archive contains only the two bytes "PK", so the inner path is returned without proof
    // that it exists.
    EXPECT_EQ(ladepfad(a + "/paket.zip/innen/x"), a + "/paket.zip/innen/x");  // inside an archive
    EXPECT_EQ(ladepfad(a + "/paket.zip"), a + "/paket.zip");
    // A server path is passed through as it is, although no such server is connected here.
    EXPECT_EQ(ladepfad("/sftp:nas/srv/weg"), "/sftp:nas/srv/weg");
    // A relative path has no fixed starting folder and ends at the root.
    EXPECT_EQ(ladepfad("relativ/pfad"), "/");
    std::filesystem::create_directory_symlink(a, t / "verweis");
    // A link to a folder keeps its own path and is not replaced by its target.
    EXPECT_EQ(ladepfad((t / "verweis").string()), (t / "verweis").string());
}

TEST(Reiter, ZustandHinUndZurueck) {
    lktest::TestOrdner t;
    // The space, the ": " and the non-ASCII letters check that paths survive being written to YAML
    // and read back.
    auto links = liste({"/tmp", "/home/ab/Mit Leerzeichen", "/srv/a: b/Ünïcode"}, 2);
    links.reiter[1].cursor = "vergessen.txt";  // cursor names are not stored
    auto rechts = liste({"/sftp:nas/srv"}, 0);
    const auto z = zustand_aus(links, rechts, 1);
    EXPECT_EQ(z.aktive_seite, 1u);
    // ASSERT stops the test here, because the next line indexes into seiten.
    ASSERT_EQ(z.seiten.size(), 2u);
    EXPECT_EQ(z.seiten[0].aktiv, 2u);

    const auto datei = t / "zustand.yaml";
    ASSERT_TRUE(zustand::speichern_nach(datei, z));
    const auto gelesen = zustand::laden_aus(datei);
    ASSERT_TRUE(gelesen);
    EXPECT_EQ(*gelesen, z);
    const auto l = aus_zustand(gelesen->seiten[0]);
    EXPECT_EQ(pfade(l), pfade(links));
    EXPECT_EQ(l.aktuell, 2u);
    EXPECT_FALSE(l.reiter[1].cursor);
    EXPECT_EQ(pfade(aus_zustand(gelesen->seiten[1])), (std::vector<std::string>{"/sftp:nas/srv"}));

    // a stored current tab past the end is the last tab
    zustand::Seite s{7, {"/a", "/b"}};
    // Index 7 with two tabs is clamped to 1, so that aktueller() never reaches past the list.
    EXPECT_EQ(aus_zustand(s).aktuell, 1u);
    // a page without tabs keeps one tab
    EXPECT_EQ(aus_zustand(zustand::Seite{0, {}}).anzahl(), 1u);
}
