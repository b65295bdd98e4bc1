/*
 * Checks remote folders from the path down to the connection. A path such as "/sftp:web/srv" is
 * split into a connection name and a server path; the name is looked up in the settings, and a
 * pool keeps one session per name for all callers. The pool tests replace the list of connections
 * and the way a session is opened, so they talk to a local server process. The rest covers local
 * copies of server files, their clearing, and listings kept for a single pickup.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "lk-app/server/entfernt.h"
#include "lk-vfs/sftp_naht.h"
#include "lk-app/einstellungen/konfig.h"

#include <fstream>
#include "lk-app/plattform/privatordner.h"
#include "gemeinsam/anderer_lauf.h"
#include "lk-vfs/sftp_testhilfe.h"

using namespace entfernt;

// The name runs from the first colon to the next slash, so "a:b" is a valid name. Dots are
// resolved inside the server path and cannot leave it: "/sftp:web/../x" is "/x" on web. An empty
// name, another case of the prefix, a prefix further down and a byte that is not UTF-8 make the
// path not remote. That literal is split in two because "\xFFb" would be read as one escape.
TEST(EntferntPfad, ZerlegenTabelle) {
    struct Fall {
        const char* pfad;
        const char* name;  // nullptr: not remote
        const char* server;
    } faelle[] = {
        {"/sftp:web", "web", "/"},
        {"/sftp:web/", "web", "/"},
        {"/sftp:web/.", "web", "/"},
        {"/sftp:web/a/..", "web", "/"},
        {"/sftp:web//srv/./a/../b/", "web", "/srv/b"},
        {"/sftp:web/../x", "web", "/x"},
        {"/sftp:a:b/x", "a:b", "/x"},
        {"//sftp:web/var/log", "web", "/var/log"},
        {"/sftp:", nullptr, nullptr},
        {"/SFTP:web", nullptr, nullptr},
        {"sftp:web/x", nullptr, nullptr},
        {"/Volumes/sftp:web", nullptr, nullptr},
        {"/sftp:we\xFF" "b", nullptr, nullptr},
        {"/", nullptr, nullptr},
    };
    for (auto& f : faelle) {
        auto o = zerlegen(f.pfad);
        ASSERT_EQ(o.has_value(), f.name != nullptr) << f.pfad;
        EXPECT_EQ(ist_entfernt(f.pfad), f.name != nullptr);
        if (!o) {
            // A path that is not remote is never a remote root, not even "/".
            EXPECT_FALSE(ist_wurzel(f.pfad));
            continue;
        }
        EXPECT_EQ(o->name, f.name) << f.pfad;
        EXPECT_EQ(o->pfad, f.server) << f.pfad;
        EXPECT_EQ(ist_wurzel(f.pfad), std::string_view(f.server) == "/");
    }
}

TEST(EntferntPfad, BauenUndKopiePfad) {
    EXPECT_EQ(pfad("web", "/"), "/sftp:web");
    EXPECT_EQ(pfad("web", "/var/./log/"), "/sftp:web/var/log");
    // Building a path drops ".." instead of resolving it: "/a/../b" becomes "/a/b", whereas
    // splitting one would give "/b".
    EXPECT_EQ(pfad("web", "/a/../b"), "/sftp:web/a/b");
    auto zurueck = zerlegen(pfad("web", "/srv/x"));
    ASSERT_TRUE(zurueck);
    EXPECT_EQ(*zurueck, (Ort{"web", "/srv/x"}));
    // A slash ends the name when the path is split, so the name "a/b" does not survive the round
    // trip.
    EXPECT_EQ(zerlegen(pfad("a/b", "/x"))->name, "a");

    auto basis = privatordner::pfad();
    ASSERT_TRUE(basis);
    auto k = kopie_pfad(Ort{"a:b/c", "/x/y"});
    ASSERT_TRUE(k);
    // Colon and slash in the name become underscores, so a connection always takes exactly one
    // folder level.
    EXPECT_EQ(*k, *basis / "larkspan-sftp" / "a_b_c" / "x" / "y");
    // Neither the name nor the path can climb out of the copy folder.
    auto k2 = kopie_pfad(Ort{"..", "/../../etc/passwd"});
    ASSERT_TRUE(k2);
    EXPECT_EQ(*k2, *basis / "larkspan-sftp" / "__" / "etc" / "passwd");
    // Copies are known by their folder, by whole components.
    EXPECT_TRUE(ist_kopie(k->string()));
    EXPECT_TRUE(ist_kopie(k2->string()));
    EXPECT_FALSE(ist_kopie((*basis / "larkspan-sftp-anders" / "x").string()));
    EXPECT_FALSE(ist_kopie((*basis / "x").string()));
    EXPECT_FALSE(ist_kopie("/x/y"));
}

namespace {

// Three entries are called web, and the first two are no SFTP servers: the lookup must pass them
// over and reach the third. Blanks around a host are dropped, and a host of blanks counts as
// missing.
std::vector<Verbindung> eintraege() {
    Verbindung smb;
    smb.name = "web";
    smb.art = "  SMB ";
    smb.host = "nas";
    Verbindung trenner;
    trenner.name = "web";
    trenner.art = "trenner";
    Verbindung web;
    web.name = "web";
    web.host = " web.example ";
    web.benutzer = "ich";
    web.port = 2222;
    Verbindung lokal;
    lokal.name = "lokal";
    lokal.host = "localhost";
    Verbindung leer;
    leer.name = "leer";
    leer.host = "  ";
    return {smb, trenner, web, lokal, leer};
}

// Puts the test's own connection list and opener into the pool and counts how often the opener
// runs. The counter is atomic because a session may be opened from any of the calling threads.
struct PoolTest : ::testing::Test {
    std::atomic<int> geoeffnet{0};
    void SetUp() override {
        quelle_setzen(eintraege);
        oeffner_setzen([this](const lk_vfs::sftp::Ziel& z, std::optional<lk_vfs::sftp::Fragen>) {
            ++geoeffnet;
            return lk_vfs::sftp::Sitzung::oeffnen(z, std::nullopt, sftptest::sftp_server());
        });
    }
    void TearDown() override {
        // Sessions go first, then the hooks. The opener captures this fixture and must not stay
        // behind when the fixture is destroyed.
        alle_trennen();
        oeffner_setzen({});
        quelle_setzen({});
    }
};

}  // namespace

TEST_F(PoolTest, VerbindungUndBeschreibung) {
    auto v = verbindung("web");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->port, 2222);
    EXPECT_EQ(beschreibung("web"), "SFTP · ich@web.example:2222");
    EXPECT_EQ(beschreibung("lokal"), "SFTP · localhost");
    EXPECT_EQ(beschreibung("fehlt"), "SFTP");
    EXPECT_FALSE(verbindung("Web"));
}

TEST_F(PoolTest, EinVerbindenFuerZweiFaeden) {
    std::shared_ptr<lk_vfs::sftp::Sitzung> a, b;
    // Both threads may ask before a session exists. One of them opens it and the other has to end
    // up with the same one, hence a count of 1. The value of a is read only after the join.
    std::thread t([&] { a = *sitzung("lokal"); });
    b = *sitzung("lokal");
    t.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(geoeffnet.load(), 1);
    EXPECT_TRUE(verbunden("lokal"));
    EXPECT_EQ(a->name(), "lokal");

    // A dead pooled session is reconnected in place.
    ::kill(a->kind_pid(), SIGKILL);
    EXPECT_FALSE(a->stat("/", true));
    EXPECT_FALSE(verbunden("lokal"));
    // offene hands out a live session or null and does not connect, unlike sitzung.
    EXPECT_EQ(offene("lokal"), nullptr);
    auto c = sitzung("lokal");
    ASSERT_TRUE(c);
    // The same object comes back to life, so handles given out earlier work again. The opener is
    // not called for this, and the count stays at 1.
    EXPECT_EQ(*c, a);
    EXPECT_TRUE(a->lebt());
    EXPECT_EQ(geoeffnet.load(), 1);

    // After trennen the pool forgets it; handles handed out keep working.
    trennen("lokal");
    EXPECT_FALSE(verbunden("lokal"));
    EXPECT_TRUE(a->stat("/", true));
}

// A server that stops answering: the request ends with "Server antwortet nicht", the pooled session is dead
// and the next use connects it again in place.
TEST_F(PoolTest, StummerServerWirdBeimNaechstenMalNeuVerbunden) {
    // A clock in seconds that the test moves by hand, so the timeout is reached without really
    // waiting for it. It is atomic because the thread with the request reads it while this one
    // advances it.
    std::atomic<std::int64_t> uhr{0};
    lk_vfs::sftp::naht::uhr_setzen([&] { return std::chrono::steady_clock::time_point(std::chrono::seconds(uhr.load())); });
    auto a = sitzung("lokal");
    ASSERT_TRUE(a);
    // The process is stopped, not killed: it still exists but answers nothing. Its id is kept to
    // show later that a new process has taken its place.
    const pid_t alt = (*a)->kind_pid();
    ::kill(alt, SIGSTOP);
    auto f = std::async(std::launch::async, [&] { return (*a)->stat("/", true); });
    // Each round waits up to 50 ms of real time and then moves the clock on by 61 seconds. After
    // 1200 rounds, about a minute, the loop gives up.
    for (int i = 0; i < 1200 && f.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready; ++i) uhr += 61;
    auto r = f.get();
    // The clock is put back before the first ASSERT, which may leave the test early: the function
    // set above refers to a local variable.
    lk_vfs::sftp::naht::uhr_setzen({});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().meldung, "Server antwortet nicht");
    EXPECT_FALSE(verbunden("lokal"));

    auto b = sitzung("lokal");
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(*b, *a);
    EXPECT_NE((*b)->kind_pid(), alt);
    EXPECT_TRUE((*b)->stat("/", true));
    EXPECT_EQ(geoeffnet.load(), 1);
}

TEST_F(PoolTest, FehlerTexte) {
    auto fehlt = sitzung("fehlt");
    ASSERT_FALSE(fehlt);
    EXPECT_EQ(fehlt.error(), "Verbindung „fehlt“ steht nicht in den Einstellungen");
    auto leer = sitzung("leer");
    ASSERT_FALSE(leer);
    EXPECT_EQ(leer.error(), "Verbindung „leer“: Host fehlt in den Einstellungen");
    // Both errors are found in the settings, before any attempt to connect.
    EXPECT_EQ(geoeffnet.load(), 0);
}

// The copies of server files go at start and at quit, but not while another file manager of this user runs.
TEST(EntferntKopien, AufraeumenNurOhneAnderenLauf) {
    const auto basis = privatordner::pfad();
    ASSERT_TRUE(basis);
    auto kopie = kopie_pfad(Ort{"web", "/srv/a.txt"});
    ASSERT_TRUE(kopie);
    // Needed twice, because the clearing removes the folders along with the copy.
    auto anlegen = [&] {
        std::filesystem::create_directories(kopie->parent_path());
        std::ofstream(*kopie) << "a";
    };
    anlegen();
    // A clearing cut short left its folder aside.
    std::filesystem::create_directories(*basis / "larkspan-sftp.weg-77" / "x");
    {
        // Stands for a second running file manager, a process of its own that holds its lock while
        // this object lives. The block ends it before the next clearing.
        lktest::AndererLauf anderer(*basis);
        ASSERT_GT(anderer.pid(), 0);
        kopien_aufraeumen();
        EXPECT_TRUE(std::filesystem::exists(*kopie));
        EXPECT_TRUE(std::filesystem::exists(*basis / "larkspan-sftp.weg-77"));
    }
    // The other run was killed: its lock is gone with it.
    kopien_aufraeumen();
    EXPECT_FALSE(std::filesystem::exists(*basis / "larkspan-sftp"));
    EXPECT_FALSE(std::filesystem::exists(*basis / "larkspan-sftp.weg-77"));
    // Looks at the start of the name, so a folder that the clearing had merely moved aside would
    // be noticed too.
    for (const auto& e : std::filesystem::directory_iterator(*basis))
        EXPECT_FALSE(e.path().filename().string().starts_with("larkspan-sftp")) << e.path();
    // A new copy after the clearing has its folder again.
    anlegen();
    EXPECT_TRUE(std::filesystem::exists(*kopie));
}

TEST(EntferntListen, MerkenUndNehmen) {
    lk_vfs::Eintrag e;
    e.name = "a";
    merken("/sftp:x/p", {e});
    merken("/sftp:x/p", {e, e});
    // The second merken replaced the first listing, hence two entries. Taking a listing removes
    // it, so asking again gives nothing.
    auto l = nehmen("/sftp:x/p");
    ASSERT_TRUE(l);
    EXPECT_EQ(l->size(), 2u);
    EXPECT_FALSE(nehmen("/sftp:x/p"));
}

TEST(EntferntEinstellungen, LiestDieEinstellungsdatei) {
    // An empty source makes the lookup read the settings file.
    quelle_setzen({});
    auto datei = konfig::ordner() / "einstellungen.yaml";
    std::filesystem::create_directories(datei.parent_path());
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the lookup reads it.
    std::ofstream(datei) << "verbindungen:\n  - name: web\n    art: \" Smb\"\n    host: nas\n"
                            "  - name: web\n    host: web.example\n    port: 2222\n";
    auto v = verbindung("web");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->host, "web.example");
    EXPECT_EQ(beschreibung("web"), "SFTP · web.example:2222");
    std::filesystem::remove(datei);
    // With the file gone the name is unknown again: the earlier answer is not kept.
    EXPECT_FALSE(verbindung("web"));
}
