// ⇧F6 on a server page, the whole way: the question, the server's move job through the real queue and engine,
// and the rename on a throw-away sshd on 127.0.0.1.
#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <filesystem>
#include <thread>

#include "gemeinsam/handuhr.h"
#include "gemeinsam/testordner.h"
#include "lk-app/auftraege/auftraege.h"
#include "lk-app/server/entfernt.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"
#include "lk-vfs/sftp.h"
#include "lk-vfs/sftp_testhilfe.h"
#include "lk-app/server/entfernt_testhilfe.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs a real controller and job queue against a server page whose folder is also a local
// temporary folder, so a test can read the outcome of a remote rename straight from the local file
// system. SetUp connects first, then builds the controller, installs a question handler that
// records each question and answers from `eingabe`, and attaches the queue. A test fills the page
// with `server_seite`, sets `eingabe`, runs the command and calls `warten` before it looks at the
// files.
struct UmbenennenAufDemServer : ::testing::Test {
    sftptest::Sshd sshd;
    lktest::TestOrdner t;
    std::unique_ptr<LKController> c;
    std::vector<dialoge::Dialogfrage> fragen;
    std::optional<std::string> eingabe;

    void SetUp() override {
        if (!sshd.bereit()) GTEST_SKIP() << "sshd startet hier nicht";
        lktest::sshd_verbindung(sshd);
        // Connecting is never the main thread's work.
        std::thread([] { ASSERT_TRUE(entfernt::sitzung("test").has_value()); }).join();
        c = std::make_unique<LKController>(std::make_unique<lktest::Handuhr>());
        c->ton_spieler([](std::string_view) {});
        c->kuerzel_quelle([] { return std::vector<std::pair<FTaste, std::string>>{}; });
        c->fenster_bauen();
        dialoge::fragesteller_setzen([this](const dialoge::Dialogfrage& f) {
            fragen.push_back(f);
            // With a text the answer carries button 0; with `eingabe` empty it carries button 1
            // and no text, which stands for cancelling.
            return dialoge::Dialogantwort{eingabe, eingabe ? 0u : 1u, false};
        });
        auto u = auftraege::Umgebung::echt();
        u.merken = [](std::string_view) {};
        c->warteschlange_setzen(auftraege::Warteschlange::starten([](auftraege::Auftragsmeldung) {}, u));
        t.datei("bericht.txt", "b");
        t.datei("anderes.txt", "a");
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when `c` is still null. Otherwise the queue
        // drains before the controller goes.
        if (c) warten();
        // The handler captures `this`, so it must not outlive the fixture.
        dialoge::fragesteller_setzen(nullptr);
        c.reset();
        lktest::sshd_verbindung_loesen();
    }
    void warten() {
        const auto ende = std::chrono::steady_clock::now() + 20s;
        while (c->warteschlange()->anzahl() != 0 && std::chrono::steady_clock::now() < ende)
            std::this_thread::sleep_for(2ms);
        // A timeout after 20 s fails here, but a fatal assertion leaves only this helper: the
        // calling test carries on.
        ASSERT_EQ(c->warteschlange()->anzahl(), 0u);
    }
    // The server page as its listing leaves it, with one entry marked.
    void server_seite(const std::string& markiert) {
        auto sitzung = entfernt::offene("test");
        ASSERT_TRUE(sitzung);
        auto liste = sitzung->auflisten(t.pfad().string());
        ASSERT_TRUE(liste);
        Panel& p = c->seite(0);
        p.pfad = entfernt::pfad("test", t.pfad().string());
        p.art = OrtArt::Server;
        p.eintraege = *liste;
        p.markiert = {markiert};
        c->aktivieren(0);
    }
};

}  // namespace

TEST_F(UmbenennenAufDemServer, UmschaltF6BenenntAufDemServerUm) {
    server_seite("bericht.txt");
    // The surrounding blanks must be gone from the resulting name: the file expected below is
    // "neu.txt".
    eingabe = "  neu.txt ";
    c->befehl_ausfuehren(Befehl::umbenennen);
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0].titel, "Umbenennen");
    EXPECT_EQ(fragen[0].nachricht, "Neuer Name für „bericht.txt“:");
    EXPECT_EQ(fragen[0].vorgabe, "bericht.txt");
    warten();
    // Content "b" shows that the original file moved, since "anderes.txt" holds "a".
    EXPECT_EQ(lktest::lesen(t / "neu.txt"), "b");
    EXPECT_FALSE(fs::exists(t / "bericht.txt"));
    EXPECT_TRUE(fs::exists(t / "anderes.txt")) << "only the marked entry is renamed";
}

// The unchanged name or a cancelled question starts nothing.
TEST_F(UmbenennenAufDemServer, UnveraendertOderAbgebrochenStartetNichts) {
    server_seite("bericht.txt");
    eingabe = "bericht.txt";
    c->befehl_ausfuehren(Befehl::umbenennen);
    eingabe.reset();
    c->befehl_ausfuehren(Befehl::umbenennen);
    EXPECT_EQ(fragen.size(), 2u);
    // Had either command wrongly queued a job, this lets it finish, so the checks below would
    // notice its effect.
    warten();
    EXPECT_EQ(lktest::lesen(t / "bericht.txt"), "b");
    EXPECT_EQ(std::distance(fs::directory_iterator(t.pfad()), fs::directory_iterator()), 2);
}
