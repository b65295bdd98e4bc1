// The file commands with server pages, offscreen: which job each pair of pages builds, what the dialogs say,
// the refusals, the counts of the delete question, and F7's walk on a server. The pool holds sessions on
// sftp-server children; the queue's engine only records the jobs (the engine is tested on its own).
#include <gtest/gtest.h>

#include <QApplication>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "gemeinsam/handuhr.h"
#include "gemeinsam/testordner.h"
#include "lk-app/auftraege/auftraege.h"
#include "lk-app/seiten/anzeige.h"
#include "lk-app/seiten/kopf.h"
#include "lk-app/seiten/seitenansicht.h"
#include "lk-app/server/entfernt.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/shell/hauptfenster.h"
#include "lk-vfs/sftp.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Both connections are known only by name here: the opener set in SetUp starts a local sftp-server
// child whichever connection is asked for, so the two hosts never have to resolve. The names come
// back in the page paths, as "/sftp:eins" and "/sftp:zwei".
std::vector<entfernt::Verbindung> verbindungen() {
    entfernt::Verbindung eins;
    eins.name = "eins";
    eins.host = "eins.example";
    entfernt::Verbindung zwei;
    zwei.name = "zwei";
    zwei.host = "zwei.example";
    return {eins, zwei};
}

// Builds a listing entry by hand, so a test can show files, sizes or links on a page without
// having them on disk.
lk_vfs::Eintrag eintrag(std::string name, lk_vfs::EintragArt art, std::uint64_t groesse = 0, bool link = false) {
    lk_vfs::Eintrag e;
    e.name = std::move(name);
    e.art = art;
    e.groesse = groesse;
    e.ist_link = link;
    return e;
}

// A test fills antworten, runs a command on the controller, then reads fragen (what was asked),
// the status line and the jobs from warten(). Both servers see the same directory tree of this
// computer, so "zwei" also finds what lies under srv/q. The mutex guards gelaufen alone; questions
// and answers are used without it.
struct ServerBefehle : ::testing::Test {
    std::unique_ptr<LKController> c;
    std::mutex m;
    std::vector<lk_ops::Auftrag> gelaufen;
    std::vector<dialoge::Dialogfrage> fragen;
    std::vector<dialoge::Dialogantwort> antworten;
    lktest::TestOrdner t;
    std::string srv;  // the server folder of both connections (each has its own sftp-server child)

    // The order matters: source and opener must be in place before the first sitzung() call, and
    // both sessions are in the pool before a controller exists. The commands then work on open
    // connections, as they would after a page has been listed.
    void SetUp() override {
        entfernt::quelle_setzen(verbindungen);
        entfernt::oeffner_setzen([](const lk_vfs::sftp::Ziel& z, std::optional<lk_vfs::sftp::Fragen>) {
            // The questions handed to the opener are dropped and std::nullopt goes on in their
            // place, so a session is opened without anybody to ask.
            return lk_vfs::sftp::Sitzung::oeffnen(z, std::nullopt,
                                                  lk_vfs::sftp::Befehl{"/usr/lib/openssh/sftp-server", {}});
        });
        // Connecting is never the main thread's work.
        std::thread([] {
            ASSERT_TRUE(entfernt::sitzung("eins"));
            // The join below makes SetUp wait until both attempts have ended, so nothing after it
            // runs beside a connection still being opened.
            ASSERT_TRUE(entfernt::sitzung("zwei"));
        }).join();
        c = std::make_unique<LKController>(std::make_unique<lktest::Handuhr>());
        c->ton_spieler([](std::string_view) {});
        c->bewegung_pruefer([] { return true; });
        c->kuerzel_quelle([] { return std::vector<std::pair<FTaste, std::string>>{}; });
        c->fenster_bauen();
        // Stands in for the dialogs. The question is recorded before the answer is chosen, so
        // cancelled dialogs count in fragen too. Answers are used up from the front, one per
        // dialog. With none left it gives no text and button 99, which belongs to no button and
        // which the commands take as a cancel.
        dialoge::fragesteller_setzen([this](const dialoge::Dialogfrage& f) {
            fragen.push_back(f);
            if (antworten.empty()) return dialoge::Dialogantwort{std::nullopt, 99, false};
            auto a = antworten.front();
            antworten.erase(antworten.begin());
            return a;
        });
        // Starts from the real environment and replaces two functions: running a job, which now
        // only records it, and merken, which does nothing. A queued job therefore changes no file,
        // and the tests can name targets that don't exist.
        auto u = auftraege::Umgebung::echt();
        // Takes the lock because the queue may run this beside the test's thread, while warten()
        // copies the same list.
        u.ausfuehren = [this](const lk_ops::Auftrag& a, lk_ops::Begleiter&, const lk_ops::Abbruch&) {
            std::lock_guard l(m);
            gelaufen.push_back(a);
            return lk_ops::Ergebnis{};
        };
        u.merken = [](std::string_view) {};
        c->warteschlange_setzen(auftraege::Warteschlange::starten([](auftraege::Auftragsmeldung) {}, u));
        t.datei("srv/q/a.txt", "a");
        t.ordner("srv/q/ordner");
        t.ordner("srv/z");
        t.ordner("hier");
        // A plain absolute path without the connection's prefix. Jobs carry their paths in this
        // form; pages, dialogs and status messages put "/sftp:eins" or "/sftp:zwei" in front.
        srv = (t / "srv").string();
    }
    // Waits first, because the recording function and the dialog function both hold a pointer to
    // this fixture. The controller goes before the sessions are closed, and the source and opener
    // are cleared last, since they are set outside the fixture and would otherwise carry over into
    // the next test.
    void TearDown() override {
        warten();
        dialoge::fragesteller_setzen(nullptr);
        c.reset();
        entfernt::alle_trennen();
        entfernt::oeffner_setzen({});
        entfernt::quelle_setzen({});
    }
    // Waits until the queue has run everything and gives the recorded jobs.
    std::vector<lk_ops::Auftrag> warten() {
        // The limit turns a stuck queue into a wrong job count in the test instead of an endless
        // wait.
        const auto ende = std::chrono::steady_clock::now() + 5s;
        while (c && c->warteschlange()->anzahl() != 0 && std::chrono::steady_clock::now() < ende)
            std::this_thread::sleep_for(1ms);
        // Gives a copy and leaves the list as it is, so jobs add up over a test: after a second
        // command the new job is at index 1, and an unchanged size shows that a command queued
        // nothing.
        std::lock_guard l(m);
        return gelaufen;
    }
    // A server page as the listing would leave it, with these entries marked.
    void server_seite(int s, const std::string& name, const std::string& ordner,
                      std::vector<lk_vfs::Eintrag> eintraege = {}, std::vector<std::string> markiert = {}) {
        // Writes the page's fields directly; no listing is read. The entries therefore need not
        // match the disk, and a call without entries gives an empty page that serves as the target
        // side.
        Panel& p = c->seite(s);
        p.pfad = entfernt::pfad(name, ordner);
        p.art = OrtArt::Server;
        p.eintraege = std::move(eintraege);
        p.markiert = {markiert.begin(), markiert.end()};
    }
    // The entries match what SetUp put into srv/q. Only "a.txt" is marked, so commands act on that
    // one file, and page 0 is made active because it is the side they take their source from.
    void quellseite(const std::string& name = "eins") {
        server_seite(0, name, srv + "/q",
                     {eintrag("a.txt", lk_vfs::EintragArt::Datei, 1), eintrag("ordner", lk_vfs::EintragArt::Ordner)},
                     {"a.txt"});
        c->aktivieren(0);
    }
    // Presses button 0 with this text. That confirms where the action comes first, as in
    // "Kopieren", "Abbrechen"; the permanent delete has its buttons the other way round and needs
    // button 1.
    void antwort(std::string text) { antworten.push_back({std::move(text), 0, false}); }
};

}  // namespace

// The header of an archive page names the server the archive lies on.
TEST_F(ServerBefehle, ArchivKopfNenntDenServer) {
    // Neither a.zip exists: the header is worked out from the page's fields alone, so setting them
    // and calling kopf_setzen is enough.
    auto kopf = [&](const std::string& archiv) {
        Panel& p = c->seite(0);
        p.pfad = archiv;
        p.art = OrtArt::Archiv;
        p.archiv = std::pair{archiv, std::string()};
        c->kopf_setzen(0);
        // the status as the controller set it; how much of it shows depends on the header's width
        return c->oberflaeche()->seiten[0]->kopf()->status_allein().toStdString();
    };
    const std::string fern = kopf(entfernt::pfad("eins", srv + "/a.zip"));
    EXPECT_NE(fern.find("SFTP · Archiv · nur lesen"), std::string::npos) << fern;
    const std::string hier = kopf((t / "hier/a.zip").string());
    EXPECT_NE(hier.find("Archiv · nur lesen"), std::string::npos) << hier;
    // The text checked above is also part of the server's header, so only the missing "SFTP" tells
    // the two cases apart.
    EXPECT_EQ(hier.find("SFTP"), std::string::npos) << hier;
}

// Copying and moving from "eins" to "zwei", with the path of the opposite page given as the
// answer.
TEST_F(ServerBefehle, ZwischenZweiVerbindungen) {
    quellseite();
    server_seite(1, "zwei", srv + "/z");
    // The answer must be there before the command runs, since the dialog is asked and answered
    // inside that call.
    antwort(c->seite(1).pfad);
    c->befehl_ausfuehren(Befehl::kopieren);
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0].titel, "Kopieren");
    EXPECT_EQ(fragen[0].nachricht, "„a.txt“ von „eins“ auf „zwei“ kopieren nach:");
    EXPECT_EQ(fragen[0].vorgabe, "/sftp:zwei" + srv + "/z");
    EXPECT_EQ(fragen[0].knoepfe, (std::vector<std::string>{"Kopieren", "Abbrechen"}));
    auto jobs = warten();
    ASSERT_EQ(jobs.size(), 1u);
    const auto* z = std::get_if<lk_ops::Auftrag::ServerZuServer>(&jobs[0].art);
    ASSERT_TRUE(z);
    // The target "/sftp:zwei" + srv + "/z" arrives split: the prefix in one field, the bare server
    // path in the other. The source is split the same way.
    EXPECT_EQ(z->quell_praefix, "/sftp:eins");
    EXPECT_EQ(z->ziel_praefix, "/sftp:zwei");
    EXPECT_EQ(z->ziel, srv + "/z");
    ASSERT_EQ(z->eintraege.size(), 1u);
    EXPECT_EQ(z->eintraege[0].first, srv + "/q/a.txt");
    // The job must hold the very sessions that are open in the pool, not new ones to the same
    // hosts.
    EXPECT_EQ(z->quell_sitzung, entfernt::offene("eins"));
    EXPECT_EQ(z->ziel_sitzung, entfernt::offene("zwei"));
    EXPECT_FALSE(z->verschieben);

    // Moving between two connections is the same job with the move flag (the queued job used the marks up).
    EXPECT_TRUE(c->seite(0).markiert.empty());
    c->seite(0).markiert = {"a.txt"};
    antwort(c->seite(1).pfad);
    c->befehl_ausfuehren(Befehl::verschieben);
    EXPECT_EQ(fragen.back().nachricht, "„a.txt“ von „eins“ auf „zwei“ verschieben nach:");
    jobs = warten();
    // The list still holds the copy from above, so the move is the second job.
    ASSERT_EQ(jobs.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<lk_ops::Auftrag::ServerZuServer>(jobs[1].art));
    EXPECT_TRUE(std::get<lk_ops::Auftrag::ServerZuServer>(jobs[1].art).verschieben);
}

// Each answer here is refused with its own status text, and the check for an empty job list near
// the end covers all of them at once.
TEST_F(ServerBefehle, AblehnungenZwischenServern) {
    quellseite();
    server_seite(1, "zwei", srv + "/z");
    struct Fall {
        std::string text;
        std::string meldung;
    };
    // The first two name a place that isn't on "zwei": an unknown connection and a path on this
    // computer. The next two do lie on "zwei", but one is missing and the other is a file; both
    // count as no folder found. The last has no "/" and so means a new name, which copying on a
    // server refuses.
    const std::vector<Fall> faelle = {
        {"/sftp:drei/x", "Bitte einen Ordner auf „zwei“ angeben (/sftp:zwei" + srv + "/z)"},
        {"~/x", "Bitte einen Ordner auf „zwei“ angeben (/sftp:zwei" + srv + "/z)"},
        {"/sftp:zwei" + srv + "/fehlt", "/sftp:zwei" + srv + "/fehlt: Ordner nicht gefunden"},
        {"/sftp:zwei" + srv + "/q/a.txt", "/sftp:zwei" + srv + "/q/a.txt: Ordner nicht gefunden"},
        {"kopie.txt", "Kopieren unter neuem Namen geht auf „eins“ noch nicht; als Ziel einen Ordner angeben oder F6 "
                      "zum Umbenennen"},
    };
    for (const auto& f : faelle) {
        antwort(f.text);
        c->befehl_ausfuehren(Befehl::kopieren);
        EXPECT_EQ(c->statustext(), f.meldung) << f.text;
    }
    // A connection that dropped out of the pool is named, and nothing is opened for it.
    entfernt::trennen("zwei");
    // The same target is accepted while "zwei" is connected, so the refusal comes from the lost
    // session alone.
    antwort("/sftp:zwei" + srv + "/z");
    c->befehl_ausfuehren(Befehl::kopieren);
    EXPECT_EQ(c->statustext(), "zwei: nicht mehr verbunden; Strg+R verbindet neu");
    EXPECT_TRUE(warten().empty());
    // Nothing chosen: no dialog.
    c->seite(0).markiert.clear();
    // Marks and entries both go, so the page has neither a marked name nor a row left to act on.
    c->seite(0).eintraege.clear();
    const auto vorher = fragen.size();
    c->befehl_ausfuehren(Befehl::kopieren);
    EXPECT_EQ(fragen.size(), vorher);
}

// Runs all commands first and checks the jobs at the end: copy, move, rename and the move of two
// entries make four, in that order. The two refusals in between must add none.
TEST_F(ServerBefehle, InnerhalbEinerVerbindung) {
    quellseite();
    server_seite(1, "eins", srv + "/z");
    // Copy: streamed through this computer.
    antwort(c->seite(1).pfad);
    // Even with one connection on both sides this becomes a ServerZuServer job, while the moves
    // below become ServerVerschieben.
    c->befehl_ausfuehren(Befehl::kopieren);
    EXPECT_EQ(fragen.back().nachricht, "„a.txt“ auf „eins“ kopieren nach:");
    // Move: one rename on the server, the other page's folder proposed.
    c->seite(0).markiert = {"a.txt"};
    antwort(c->seite(1).pfad);
    c->befehl_ausfuehren(Befehl::verschieben);
    EXPECT_EQ(fragen.back().nachricht, "„a.txt“ auf „eins“ verschieben nach:");
    EXPECT_EQ(fragen.back().titel, "Verschieben");
    EXPECT_EQ(fragen.back().vorgabe, "/sftp:eins" + srv + "/z");
    // A bare name renames in the page's folder.
    c->seite(0).markiert = {"a.txt"};
    antwort("neu.txt");
    c->befehl_ausfuehren(Befehl::verschieben);
    // A path on this computer is refused.
    c->seite(0).markiert = {"a.txt"};
    antwort("/tmp");
    c->befehl_ausfuehren(Befehl::verschieben);
    EXPECT_EQ(c->statustext(), "Verschieben geht nur auf „eins“ (Pfade wie /sftp:eins)");
    // Two names onto something that is no folder.
    c->seite(0).markiert = {"a.txt", "ordner"};
    // The folder z/neu doesn't exist. For a single entry such a path could be a new name, but two
    // entries can't share one.
    antwort("/sftp:eins" + srv + "/z/neu");
    c->befehl_ausfuehren(Befehl::verschieben);
    EXPECT_EQ(c->statustext(), "/sftp:eins" + srv + "/z/neu ist kein Ordner auf „eins“");
    // With a trailing "/" the text is taken as a folder.
    antwort("/sftp:eins" + srv + "/z/neu/");
    // The marks aren't set again after the refusal. That both names turn up in the last job shows
    // that a refused move leaves them in place.
    c->befehl_ausfuehren(Befehl::verschieben);

    const auto jobs = warten();
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<lk_ops::Auftrag::ServerZuServer>(jobs[0].art));
    const auto& v = std::get<lk_ops::Auftrag::ServerVerschieben>(jobs[1].art);
    // A move onto a folder appends the entry's own name: "a.txt" onto srv/z gives srv/z/a.txt. The
    // renaming below replaces the name instead and stays in srv/q.
    EXPECT_EQ(v.paare, (std::vector<lk_ops::Paar>{{srv + "/q/a.txt", srv + "/z/a.txt"}}));
    EXPECT_EQ(v.praefix, "/sftp:eins");
    EXPECT_EQ(v.sitzung, entfernt::offene("eins"));
    EXPECT_EQ(std::get<lk_ops::Auftrag::ServerVerschieben>(jobs[2].art).paare,
              (std::vector<lk_ops::Paar>{{srv + "/q/a.txt", srv + "/q/neu.txt"}}));
    // The page lists "a.txt" before "ordner": pairs in page order.
    const auto& beide = std::get<lk_ops::Auftrag::ServerVerschieben>(jobs[3].art).paare;
    ASSERT_EQ(beide.size(), 2u);
    EXPECT_EQ(beide[1], (lk_ops::Paar{srv + "/q/ordner", srv + "/z/neu/ordner"}));
}

// The return value tells whether the page was a server page, not whether something was renamed: a
// cancelled dialog and an unchanged name also give true, and only the change to "b.txt" queues a
// job.
TEST_F(ServerBefehle, UmbenennenAufDemServer) {
    quellseite();
    server_seite(1, "zwei", srv + "/z");
    EXPECT_TRUE(c->auf_server_verschieben(std::string("a.txt")));
    ASSERT_EQ(fragen.size(), 1u);  // no answer: cancelled
    EXPECT_EQ(fragen[0].nachricht, "Neuer Name für „a.txt“:");
    EXPECT_EQ(fragen[0].titel, "Umbenennen");
    EXPECT_EQ(fragen[0].vorgabe, "a.txt");
    antwort("a.txt");  // the old name: nothing happens
    EXPECT_TRUE(c->auf_server_verschieben(std::string("a.txt")));
    antwort("b.txt");
    EXPECT_TRUE(c->auf_server_verschieben(std::string("a.txt")));
    const auto jobs = warten();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(std::get<lk_ops::Auftrag::ServerVerschieben>(jobs[0].art).paare,
              (std::vector<lk_ops::Paar>{{srv + "/q/a.txt", srv + "/q/b.txt"}}));
    // Not a server page: not handled.
    c->laden(0, (t / "hier").string(), std::nullopt, 0);
    // Loading a folder of this computer has replaced the server page on side 0, so the same call
    // now declines.
    EXPECT_FALSE(c->auf_server_verschieben(std::nullopt));
}

// The same copy and move commands become a download or an upload depending on which side is the
// server. Titles, messages and job types follow that direction.
TEST_F(ServerBefehle, HerunterladenUndHochladen) {
    t.datei("hier/paket.zip", "PK\x05\x06" + std::string(18, '\0'));
    quellseite();
    c->laden(1, (t / "hier").string(), std::nullopt, 0);
    antwort((t / "hier").string());
    c->befehl_ausfuehren(Befehl::kopieren);
    EXPECT_EQ(fragen.back().titel, "Herunterladen");
    EXPECT_EQ(fragen.back().nachricht, "„a.txt“ von „eins“ herunterladen nach:");
    c->seite(0).markiert = {"a.txt"};
    antwort((t / "hier").string());
    c->befehl_ausfuehren(Befehl::verschieben);
    EXPECT_EQ(fragen.back().nachricht, "„a.txt“ von „eins“ auf den Rechner verschieben nach:");
    for (const auto& [text, meldung] : std::vector<std::pair<std::string, std::string>>{
             {"/sftp:eins/x", "Bitte einen Ordner auf dem Rechner als Ziel angeben"},
             {(t / "fehlt").string(), (t / "fehlt").string() + ": Ordner nicht gefunden"},
             // The archive file itself and a folder inside it: read only, whichever page shows them.
             {(t / "hier/paket.zip").string(), "Bitte einen Ordner auf dem Rechner als Ziel angeben"},
             {(t / "hier/paket.zip/innen").string(), "Bitte einen Ordner auf dem Rechner als Ziel angeben"},
         }) {
        // Marked anew in each round, so every refusal is tested with the same chosen file.
        c->seite(0).markiert = {"a.txt"};
        antwort(text);
        c->befehl_ausfuehren(Befehl::kopieren);
        EXPECT_EQ(c->statustext(), meldung);
    }
    auto jobs = warten();
    // Only the two accepted downloads are there; the four refused targets queued nothing.
    ASSERT_EQ(jobs.size(), 2u);
    const auto& h = std::get<lk_ops::herunterladen::Herunterladen>(jobs[0].art);
    EXPECT_EQ(h.ziel, (t / "hier").string());
    EXPECT_EQ(h.praefix, "/sftp:eins");
    ASSERT_EQ(h.eintraege.size(), 1u);
    EXPECT_EQ(h.eintraege[0].first, srv + "/q/a.txt");
    EXPECT_FALSE(h.verschieben);
    EXPECT_TRUE(std::get<lk_ops::herunterladen::Herunterladen>(jobs[1].art).verschieben);

    // Upload: this computer's page active, the server page opposite.
    t.datei("hier/b.txt", "b");
    // Side 0 was the server page until now. b.txt has to be on disk before this load so that the
    // listing contains it and it can be marked.
    c->laden(0, (t / "hier").string(), std::nullopt, 0);
    server_seite(1, "eins", srv + "/z");
    c->aktivieren(0);
    c->seite(0).markiert = {"b.txt"};
    antwort(c->seite(1).pfad);
    c->befehl_ausfuehren(Befehl::kopieren);
    EXPECT_EQ(fragen.back().titel, "Hochladen");
    EXPECT_EQ(fragen.back().nachricht, "„b.txt“ auf „eins“ hochladen nach:");
    EXPECT_EQ(fragen.back().knoepfe, (std::vector<std::string>{"Hochladen", "Abbrechen"}));
    c->seite(0).markiert = {"b.txt"};
    // "zwei" is connected too, yet the upload is held to the connection shown on the opposite
    // page.
    antwort("/sftp:zwei/z");
    c->befehl_ausfuehren(Befehl::verschieben);
    EXPECT_EQ(c->statustext(), "Bitte einen Ordner auf „eins“ angeben (/sftp:eins" + srv + "/z)");
    // A bare name copies within the folder on this computer.
    antwort("c.txt");
    // Without a "/" the answer is a new name beside the source, so this becomes a local Kopieren
    // job from hier/b.txt to hier/c.txt although the other page is on a server.
    c->befehl_ausfuehren(Befehl::kopieren);
    jobs = warten();
    ASSERT_EQ(jobs.size(), 4u);
    const auto& hoch = std::get<lk_ops::server::Hochladen>(jobs[2].art);
    EXPECT_EQ(hoch.quellen, (std::vector<std::string>{(t / "hier/b.txt").string()}));
    EXPECT_EQ(hoch.ziel, srv + "/z");
    EXPECT_EQ(hoch.praefix, "/sftp:eins");
    EXPECT_FALSE(hoch.ablage.empty());
    EXPECT_EQ(std::get<lk_ops::Auftrag::Kopieren>(jobs[3].art).paare,
              (std::vector<lk_ops::Paar>{{(t / "hier/b.txt").string(), (t / "hier/c.txt").string()}}));
}

// The trash and the permanent delete on a server build the same kind of job and differ in ablage,
// which is set only for the trash. The entries exist on the page alone, so the numbers in the
// question come from the page's list.
TEST_F(ServerBefehle, PapierkorbUndLoeschenAufDemServer) {
    server_seite(0, "eins", srv + "/q",
                 {eintrag("a", lk_vfs::EintragArt::Ordner), eintrag("b", lk_vfs::EintragArt::Ordner),
                  eintrag("v", lk_vfs::EintragArt::Ordner, 0, true)},
                 {"a", "b", "v"});
    c->aktivieren(0);
    antworten.push_back({std::nullopt, 0, false});
    c->befehl_ausfuehren(Befehl::papierkorb);
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0].titel, "Vom Server löschen?");
    // "v" is a link to a folder and is counted as a file: the three entries make 1 file ("v") and
    // 2 folders ("a" and "b").
    EXPECT_TRUE(fragen[0].nachricht.starts_with("3 Einträge (1 Datei, 2 Ordner mit Inhalt) auf „eins“:\n· a\n· b\n· v\n\n"))
        << fragen[0].nachricht;
    EXPECT_TRUE(fragen[0].nachricht.ends_with(
        "Der Server hat keinen Papierkorb. Larkspan lädt die Einträge zuerst in den Papierkorb dieses Rechners und "
        "löscht sie danach auf dem Server. Sind sie zusammen größer als " +
        anzeige::bytes_kurz(1'073'741'824) + ", wird nichts gelöscht."))
        << fragen[0].nachricht;
    EXPECT_EQ(fragen[0].knoepfe, (std::vector<std::string>{"In den Papierkorb", "Abbrechen"}));

    // ⇧F8: "Abbrechen" comes first, so Return cancels.
    c->seite(0).markiert = {"a", "b", "v"};
    // Button 0 is "Abbrechen" in this dialog, so this run queues nothing.
    antworten.push_back({std::nullopt, 0, false});
    c->befehl_ausfuehren(Befehl::loeschen);
    ASSERT_EQ(fragen.size(), 2u);
    EXPECT_EQ(fragen[1].titel, "Endgültig vom Server löschen?");
    EXPECT_EQ(fragen[1].knoepfe, (std::vector<std::string>{"Abbrechen", "Löschen"}));
    EXPECT_TRUE(fragen[1].nachricht.starts_with("3 Einträge (1 Datei, 2 Ordner mit Inhalt) auf „eins“:"));
    EXPECT_TRUE(fragen[1].nachricht.ends_with("Das lässt sich nicht rückgängig machen."));
    // Button 1 is "Löschen"; this run gives the second job.
    antworten.push_back({std::nullopt, 1, false});
    c->befehl_ausfuehren(Befehl::loeschen);
    c->seite(0).markiert = {"a", "b", "v"};

    // Only files: their bytes.
    server_seite(0, "eins", srv + "/q",
                 {eintrag("x", lk_vfs::EintragArt::Datei, 2000), eintrag("y", lk_vfs::EintragArt::Datei, 48)}, {"x", "y"});
    // No answer is waiting, so the dialog is cancelled and only its text is tested: 2000 + 48 =
    // 2048 bytes.
    c->befehl_ausfuehren(Befehl::papierkorb);
    EXPECT_TRUE(fragen.back().nachricht.starts_with("2 Einträge (" + anzeige::bytes_kurz(2048) + ") auf „eins“:"))
        << fragen.back().nachricht;

    const auto jobs = warten();
    ASSERT_EQ(jobs.size(), 2u);
    const auto& korb = std::get<lk_ops::Auftrag::ServerLoeschen>(jobs[0].art);
    EXPECT_TRUE(korb.ablage);
    // The same limit as in the question's text, 1024 * 1024 * 1024 bytes, so what the user reads
    // and what the job gets can't drift apart unnoticed.
    EXPECT_EQ(korb.grenze, 1'073'741'824u);
    EXPECT_EQ(korb.praefix, "/sftp:eins");
    ASSERT_EQ(korb.eintraege.size(), 3u);
    EXPECT_EQ(korb.eintraege[2].first, srv + "/q/v");
    // The entry travels with its path, so the job still knows that "v" is a link and not a real
    // folder.
    EXPECT_TRUE(korb.eintraege[2].second.ist_link);
    EXPECT_FALSE(std::get<lk_ops::Auftrag::ServerLoeschen>(jobs[1].art).ablage);

    // The connection gone: named after the question, nothing queued.
    entfernt::trennen("eins");
    c->seite(0).markiert = {"x"};
    antworten.push_back({std::nullopt, 0, false});
    c->befehl_ausfuehren(Befehl::papierkorb);
    EXPECT_EQ(c->statustext(), "eins: nicht mehr verbunden; Strg+R verbindet neu");
    // Confirmed, but still the two jobs from before.
    EXPECT_EQ(warten().size(), 2u);
}

// F7 works on the session directly, not through the queue: the queue here only records, so the
// folder found on disk at the end must have been made by the command itself. Names are taken
// relative to the page's folder, srv/q.
TEST_F(ServerBefehle, NeuerOrdnerAufDemServer) {
    quellseite();
    t.ordner("srv/q/x/y/z");
    antwort("x/y/z");
    c->befehl_ausfuehren(Befehl::neuer_ordner);
    EXPECT_EQ(c->statustext(), "/sftp:eins" + srv + "/q/x/y/z gibt es schon");
    // A file in the way ends the walk with the server's error.
    antwort("a.txt/unter");
    c->befehl_ausfuehren(Befehl::neuer_ordner);
    EXPECT_TRUE(c->statustext().starts_with("Ordner anlegen: ")) << c->statustext();
    // Existing folders on the way are walked through, the missing ones made.
    antwort("x/n/m");
    c->befehl_ausfuehren(Befehl::neuer_ordner);
    // Looks at the disk directly, which works because the server child serves this computer's own
    // files.
    EXPECT_TRUE(fs::is_directory(t / "srv/q/x/n/m"));
}
