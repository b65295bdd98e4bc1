// Server to server against two sftp-server children (two connections) or one (within one connection).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>

#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/server_testhilfe.h"
#include "lk-ops/server/server_zu_server.h"

using namespace lk_ops;
using namespace servertest;
using lktest::Skript;

namespace {
// The environment variable must be set before a job is built, since a path cannot be made from a
// null pointer.
std::string ablage() { return (fs::path(std::getenv("XDG_CACHE_HOME")) / "larkspan/Papierkorb").string(); }

// The two labels are fixed whatever sessions come in, so a job within one connection still names
// "/sftp:eins" and "/sftp:zwei"; there it is `q` and `z` that are the same session.
Auftrag::ServerZuServer auftrag(const SitzungPtr& q, std::vector<std::pair<std::string, lk_vfs::Eintrag>> eintraege,
                                const SitzungPtr& z, const fs::path& ziel, bool verschieben = false) {
    return Auftrag::ServerZuServer{"/sftp:eins", std::move(eintraege), "/sftp:zwei", ziel.string(), ablage(), q, z,
                                   verschieben};
}

// Looks at a link itself, not its target. The mask drops the file type and keeps the permission,
// setuid, setgid and sticky bits; a path that cannot be read gives 0, because `st` starts zeroed.
mode_t rechte(const fs::path& p) {
    struct ::stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}
}  // namespace

TEST(ServerZuServer, BaumMitRechtenZwischenZweiVerbindungen) {
    lktest::TestOrdner t;
    auto eins = servertest::sitzung({}, "eins");
    auto zwei = servertest::sitzung({}, "zwei");
    ASSERT_TRUE(eins && zwei);
    // 300,000 bytes is no multiple of 32 KiB (nine blocks and a remainder), so a short last block
    // is covered too.
    t.datei("q/p/f", muster(300'000));
    t.datei("q/p/sub/g", "g");
    ::chmod((t / "q/p/f").c_str(), 0640);
    ::chmod((t / "q/p/sub").c_str(), 0555);
    // Has to come after `g` is written, as creating a file in a folder renews the folder's time.
    mtime_setzen(t / "q/p/sub", 1'000'000'000);
    t.ordner("z");
    Skript s;
    EXPECT_EQ(ausfuehren(Auftrag{auftrag(eins, {gewaehlt(*eins, t / "q/p")}, zwei, t / "z")}, s, Abbruch::neu()),
              (Ergebnis{false, 0}));
    EXPECT_EQ(lktest::lesen(t / "z/p/f"), muster(300'000));
    EXPECT_EQ(rechte(t / "z/p/f"), 0640u);
    // The source folder is 0555; the copy keeps those bits and gains write permission for the
    // owner, 0555 | 0200 = 0755.
    EXPECT_EQ(rechte(t / "z/p/sub"), 0755u);
    struct ::stat st {};
    ::stat((t / "z/p/sub").c_str(), &st);
    // Holds only if the folder's time is set once its contents are in place, since creating `g`
    // there would renew it.
    EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000);
    EXPECT_TRUE(reste(t / "z").empty());
    EXPECT_EQ(zeilen_mit(s, "Server zu Server /sftp:eins").size(), 2u);
    // Two files, `f` and `g`; the folders `p` and `sub` are not counted.
    EXPECT_EQ(s.staende.back().dateien, 2u);
}

TEST(ServerZuServer, InnerhalbEinerVerbindung) {
    lktest::TestOrdner t;
    auto eins = servertest::sitzung({}, "eins");
    auto andere = servertest::sitzung({}, "zwei");
    ASSERT_TRUE(eins && andere);
    t.datei("q/bericht.txt", "b");
    t.datei("q/ordner/x", "x");
    t.ordner("q/ordner/unter");
    Skript s;
    s.antworten = {BeiFehler::Ueberspringen};
    // Onto itself: a free name. Into its own subfolder: refused.
    EXPECT_EQ(ausfuehren(Auftrag{auftrag(eins, {gewaehlt(*eins, t / "q/bericht.txt")}, eins, t / "q")}, s, Abbruch::neu()),
              (Ergebnis{false, 0}));
    EXPECT_EQ(lktest::lesen(t / "q/bericht (2).txt"), "b");
    EXPECT_EQ(ausfuehren(Auftrag{auftrag(eins, {gewaehlt(*eins, t / "q/ordner")}, eins, t / "q/ordner/unter")}, s,
                         Abbruch::neu()),
              (Ergebnis{false, 1}));
    // Both runs share this script, so a single question in total also shows that the copy under a
    // free name asked nothing.
    ASSERT_EQ(s.fragen.size(), 1u);
    EXPECT_EQ(s.fragen[0], "fehler /sftp:eins" + (t / "q/ordner").string() + ": Das Ziel liegt im Ordner selbst");
    // The refusal comes before anything is created in the target.
    EXPECT_TRUE(fs::is_empty(t / "q/ordner/unter"));
    // Between two connections the same paths are allowed.
    Skript s2;
    EXPECT_EQ(ausfuehren(Auftrag{auftrag(eins, {gewaehlt(*eins, t / "q/ordner")}, andere, t / "q/ordner/unter")}, s2,
                         Abbruch::neu()),
              (Ergebnis{false, 0}));
    // Both children serve the same local disk, so this copy really lands inside its own source
    // folder.
    EXPECT_EQ(lktest::lesen(t / "q/ordner/unter/ordner/x"), "x");
}

TEST(ServerZuServer, VerschiebenLoeschtNurGanzAngekommeneEintraege) {
    lktest::TestOrdner t;
    auto eins = servertest::sitzung({}, "eins");
    auto zwei = servertest::sitzung({}, "zwei");
    ASSERT_TRUE(eins && zwei);
    t.datei("q/a/1", "1");
    t.datei("q/a/2", "2");
    t.datei("q/b/3", "3");
    // Collides with `q/a/2`, so the entry `a` cannot arrive whole while `b` meets no obstacle.
    t.datei("z/a/2", "schon da");
    Skript s;
    s.konflikte = {Konflikt::Ueberspringen};
    EXPECT_EQ(ausfuehren(Auftrag{auftrag(eins, {gewaehlt(*eins, t / "q/a"), gewaehlt(*eins, t / "q/b")}, zwei, t / "z",
                                         true)},
                         s, Abbruch::neu()),
              (Ergebnis{false, 1}));
    // Deletion goes by chosen entry, not by file: one skipped file below `a` keeps all of `a` at
    // the source, `1` included.
    EXPECT_TRUE(fs::exists(t / "q/a/1"));
    EXPECT_TRUE(fs::exists(t / "q/a/2"));
    EXPECT_FALSE(fs::exists(t / "q/b"));
    EXPECT_EQ(lktest::lesen(t / "z/b/3"), "3");
    EXPECT_EQ(lktest::lesen(t / "z/a/2"), "schon da");
}

TEST(ServerZuServer, AbbruchHaeltBeideSeitenAn) {
    lktest::TestOrdner t;
    auto eins = servertest::sitzung({}, "eins");
    auto zwei = servertest::sitzung({}, "zwei");
    ASSERT_TRUE(eins && zwei);
    t.datei("q/gross", muster(6 << 20));
    t.ordner("z");
    Skript s;
    const Abbruch a = Abbruch::neu();
    s.bei_fortschritt = [&](const Fortschritt& f) {
        // Cancels in the middle of the file: past 1 MiB of 6 MiB.
        if (f.datei_bytes > (1 << 20)) a.abbrechen();
    };
    EXPECT_EQ(ausfuehren(Auftrag{auftrag(eins, {gewaehlt(*eins, t / "q/gross")}, zwei, t / "z", true)}, s, a),
              (Ergebnis{true, 0}));
    // Hidden names count here as well, so the partly written temporary file must be gone.
    EXPECT_TRUE(fs::is_empty(t / "z"));
    EXPECT_TRUE(fs::exists(t / "q/gross"));
}

TEST(ServerZuServer, DurchreichenMeldetDieSeiteDieVersagt) {
    lktest::TestOrdner t;
    auto eins = servertest::sitzung({}, "eins");
    auto zwei = servertest::sitzung({}, "zwei");
    ASSERT_TRUE(eins && zwei);
    t.datei("q/f", "daten");
    t.ordner("z");
    // Called directly, without a job around it: the data stay under the very name given, and the
    // result is the number of bytes passed on.
    auto gut = server_zu_server::durchreichen(*eins, (t / "q/f").string(), 0, *zwei, (t / "z/.f.tmp").string(), nullptr,
                                              {});
    ASSERT_TRUE(gut) << gut.error().text;
    EXPECT_EQ(*gut, 5u);
    EXPECT_EQ(lktest::lesen(t / "z/.f.tmp"), "daten");
    auto holen = server_zu_server::durchreichen(*eins, (t / "q/fehlt").string(), 0, *zwei, (t / "z/.g.tmp").string(),
                                                nullptr, {});
    ASSERT_FALSE(holen);
    EXPECT_TRUE(holen.error().text.starts_with("Holen: ")) << holen.error().text;
    auto hoch = server_zu_server::durchreichen(*eins, (t / "q/f").string(), 0, *zwei, (t / "fehlt/.h.tmp").string(),
                                               nullptr, {});
    ASSERT_FALSE(hoch);
    EXPECT_TRUE(hoch.error().text.starts_with("Hochladen: ")) << hoch.error().text;
}

// ---------------------------------------------------------------------------------------------------------------
// Resume after a drop on either side.

namespace {
struct Fall {
    // Where the cut falls, as a share of the file's size.
    double anteil;
    // The source is rewritten while the connection is down.
    bool geaendert;
    bool quellseite;  // the source connection drops (else the target's)
};
class ServerZuServerWiederaufnahme : public ::testing::TestWithParam<Fall> {};
}  // namespace

TEST_P(ServerZuServerWiederaufnahme, AbEinemMiBVorDemEndeDesZiels) {
    const auto [anteil, geaendert, quellseite] = GetParam();
    lktest::TestOrdner t;
    // Declared before the sessions so that the relay outlives these local handles to them.
    Abbruchstelle stelle;
    auto eins = quellseite ? stelle.sitzung("eins") : servertest::sitzung({}, "eins");
    auto zwei = quellseite ? servertest::sitzung({}, "zwei") : stelle.sitzung("zwei");
    ASSERT_TRUE(eins && zwei);
    const std::size_t groesse = 3 << 20;
    t.datei("q/datei", muster(groesse));
    mtime_setzen(t / "q/datei", 1'500'000'000);
    t.ordner("z");
    // Listed before the source can change, so the entry carries the old modification time.
    auto e = gewaehlt(*eins, t / "q/datei");
    // Rounded down to whole 32 KiB blocks: 0.60 of 3,145,728 is 1,887,436, which gives 57 blocks
    // or 1,867,776 bytes.
    const std::uint64_t schnitt = static_cast<std::uint64_t>(anteil * groesse) / 32768 * 32768;
    // Armed only after the set-up, and counted from zero: DATA replies when the source drops,
    // WRITE requests when the target does.
    stelle.scharf(quellseite ? Abbruchstelle::Richtung::Lesen : Abbruchstelle::Richtung::Schreiben, schnitt);
    Skript s;
    bool veraendert = false;
    std::optional<std::uint64_t> teil;  // what the target held when the connection was lost
    s.bei_fortschritt = [&](const Fortschritt& f) {
        // Measured at the first report of the loss only, before the resumed transfer changes the
        // temporary file.
        if (f.verbindung && !teil) teil = teilgroesse(t / "z");
        if (geaendert && f.verbindung && !veraendert) {
            veraendert = true;
            // Same size, other bytes: the size alone cannot give the change away, the new time
            // can.
            t.datei("q/datei", muster(groesse, 5));
            mtime_setzen(t / "q/datei", 1'600'000'000);
        }
    };
    const Abbruch a = Abbruch::neu();
    HandLauf hl(s, a, {eins, zwei});
    EXPECT_FALSE(hl.lauf.server_zu_server(auftrag(eins, {e}, zwei, t / "z")));
    // A drop that was recovered from does not count as a problem.
    EXPECT_EQ(hl.lauf.probleme, 0u);
    EXPECT_TRUE(stelle.geschnitten());
    const auto weiter = zeilen_mit(s, ": weiter ab ");
    ASSERT_EQ(weiter.size(), 1u);
    // What the target holds goes on 1 MiB before its end; a changed source starts again.
    ASSERT_TRUE(teil);
    // A dropped target carried out every write it received; behind a dropped source the target holds what
    // arrived before the drop.
    EXPECT_LE(*teil, schnitt);
    const std::uint64_t gehalten = quellseite ? *teil : schnitt;
    // The minimum keeps the unsigned subtraction from wrapping. With a dropped target, 0.60 gives
    // 1,867,776 - 1,048,576 = 819,200; 0.10 holds only 294,912, less than 1 MiB, and so goes on
    // from 0.
    const std::uint64_t erwartet = geaendert ? 0 : gehalten - std::min<std::uint64_t>(gehalten, 1 << 20);
    EXPECT_TRUE(weiter[0].ends_with(fmt::format(": weiter ab {} Byte", erwartet))) << weiter[0];
    if (quellseite) {
        EXPECT_EQ(zeilen_mit(s, "Holen: ").size(), 1u);
    }
    // Compared with the source as it is now, so a changed file must arrive wholly new, with no old
    // blocks left in it.
    EXPECT_EQ(lktest::lesen(t / "z/datei"), lktest::lesen(t / "q/datei"));
    EXPECT_TRUE(reste(t / "z").empty());
}

// With the target dropping, the shares cover less than 1 MiB held, the middle, and a cut one block
// before the end, each with the source unchanged and changed.
INSTANTIATE_TEST_SUITE_P(Abbruchstellen, ServerZuServerWiederaufnahme,
                         ::testing::Values(Fall{0.10, false, false}, Fall{0.60, false, false}, Fall{0.99, false, false},
                                           Fall{0.10, true, false}, Fall{0.60, true, false}, Fall{0.99, true, false},
                                           Fall{0.60, false, true}, Fall{0.60, true, true}));
