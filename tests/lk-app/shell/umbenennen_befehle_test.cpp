/*
 * Checks renaming and duplicating from the command down to the files or the queued job. Renaming
 * several entries runs on a thread of its own, whose result comes back through the Qt event queue,
 * so those tests wait before they look at the folder. A single rename or a duplicate becomes a job
 * of the queue instead, and a second fixture swaps the engine for one that records jobs. Dialogs
 * are answered by a function set in SetUp, which also keeps the questions for checking.
 */
#include "lk-app/shell/umbenennen_befehle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "gemeinsam/handuhr.h"
#include "gemeinsam/konfigordner.h"
#include "gemeinsam/testordner.h"
#include "lk-app/auftraege/auftraege.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/umbenennen/umbenennen_fenster_dialog.h"
#include "lk-app/umbenennen/umbenennen_lauf.h"

namespace {

namespace fs = std::filesystem;
using umbenennen::Paar;

// The addition goes before the last extension, so tar.gz is split at .gz. A leading dot starts no
// extension, and a folder's name is never split.
TEST(Duplizieren, VorgeschlagenerName) {
    EXPECT_EQ(umbenennen_befehle::kopie_name("bericht.tar.gz", false), "bericht.tar Kopie.gz");
    EXPECT_EQ(umbenennen_befehle::kopie_name("bericht", false), "bericht Kopie");
    EXPECT_EQ(umbenennen_befehle::kopie_name(".profile", false), ".profile Kopie");
    EXPECT_EQ(umbenennen_befehle::kopie_name("Bilder.alt", true), "Bilder.alt Kopie");
}

// The lines read from the new name back to the old one, the direction an undo takes. Ten pairs
// show eight and count the other two; a single pair has no closing line.
TEST(Rueckgaengig, FrageZeigtAchtPaareUndDenRest) {
    std::vector<Paar> paare;
    for (int i = 0; i < 10; ++i) paare.emplace_back("alt" + std::to_string(i), "neu" + std::to_string(i));
    const std::string z = umbenennen_befehle::rueckgaengig_zeilen(paare);
    EXPECT_TRUE(z.starts_with("„neu0“ → „alt0“\n„neu1“ → „alt1“\n")) << z;
    EXPECT_TRUE(z.ends_with("„neu7“ → „alt7“\n… und 2 weitere")) << z;
    EXPECT_EQ(umbenennen_befehle::rueckgaengig_zeilen({{"a", "b"}}), "„b“ → „a“");
}

// Builds a controller on a temporary folder with files a, b and c. Questions land in fragen and
// are answered with the button number in antwort and the suggested text unchanged, so a test
// steers a dialog by setting antwort before it runs the command.
struct Umbenennungsbefehle : ::testing::Test {
    lktest::KonfigOrdner konfig;
    lktest::TestOrdner ordner;
    std::unique_ptr<LKController> c;
    std::vector<dialoge::Dialogfrage> fragen;
    // Button 0 confirms, 1 cancels.
    std::size_t antwort = 0;

    void SetUp() override {
        fs::create_directories(konfig.ordner());
        c = std::make_unique<LKController>(std::make_unique<lktest::Handuhr>());
        c->ton_spieler([](std::string_view) {});
        // With no shortcuts reported as taken, the outcome does not depend on the desktop the
        // tests run on.
        c->kuerzel_quelle([] { return std::vector<std::pair<FTaste, std::string>>{}; });
        c->fenster_bauen();
        controller_setzen(c.get());
        // This function holds a pointer to the fixture, so TearDown has to take it out again
        // before the fixture goes away.
        dialoge::fragesteller_setzen([this](const dialoge::Dialogfrage& f) {
            fragen.push_back(f);
            dialoge::Dialogantwort a;
            a.knopf = antwort;
            a.text = f.vorgabe;
            return a;
        });
        // Each file contains its own name, so after a rename the content tells which file it was.
        for (const char* n : {"a", "b", "c"}) std::ofstream(ordner / n) << n;
        ASSERT_TRUE(c->laden(0, ordner.pfad().string(), std::nullopt, 0));
    }
    void TearDown() override {
        dialoge::fragesteller_setzen({});
        c.reset();
    }
    // Lets the run's thread finish and its result reach the main thread. Only the calls posted to the
    // application are delivered: other events may belong to windows that earlier tests left behind.
    void abwarten() {
        // The deadline turns a run that hangs into a failed test instead of an endless wait.
        const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (umbenennen_befehle::laeuft() && std::chrono::steady_clock::now() < ende) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
        }
        // A failed ASSERT here leaves this helper but not the test that called it, which goes on
        // with its next line.
        ASSERT_FALSE(umbenennen_befehle::laeuft());
    }
    std::string inhalt(std::string_view name) { return lktest::lesen(ordner / name); }
};

// Swapping a and b makes each target the name of an existing file, so the run cannot simply rename
// one pair after the other. The content shows that the swap worked: a then holds "b". The marks
// follow the files to their new names.
TEST_F(Umbenennungsbefehle, LaufMerktSichUndLaesstSichZuruecknehmen) {
    c->seite(0).markiert = {"a", "b", "c"};
    umbenennen_befehle::umbenennen_laufen(*c, ordner.pfad().string(), {{"a", "b"}, {"b", "a"}, {"c", "d"}}, false);
    EXPECT_EQ(c->statustext(), "Benenne 3 Einträge um …");
    // A second run or an undo is refused while the first one is on its way.
    umbenennen_befehle::cmd_umbenennen_rueckgaengig(*c);
    EXPECT_EQ(c->statustext(), "Mehrfach umbenennen läuft noch");
    abwarten();
    EXPECT_EQ(c->statustext(), "3 Einträge umbenannt; rückgängig über Befehle");
    EXPECT_EQ(inhalt("a"), "b");
    EXPECT_EQ(inhalt("d"), "c");
    EXPECT_EQ(c->seite(0).markiert, (std::unordered_set<std::string>{"a", "b", "d"}));
    // A finished run leaves a record on which the undo relies.
    const auto l = umbenennen_lauf::letztes();
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->ordner, ordner.pfad().string());

    // The undo asks first, and antwort is still 0, so it goes ahead.
    c->befehl_ausfuehren(Befehl::umbenennen_rueckgaengig);
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0].titel, "Mehrfach umbenennen rückgängig");
    EXPECT_EQ(fragen[0].nachricht, fmt::format("3 Einträge in {} zurückbenennen?\n\n„b“ → „a“\n„a“ → „b“\n„d“ → „c“",
                                               ordner.pfad().string()));
    abwarten();
    EXPECT_EQ(c->statustext(), "3 Einträge zurückbenannt");
    EXPECT_EQ(inhalt("a"), "a");
    EXPECT_EQ(inhalt("c"), "c");
    // A successful undo uses up the record, so the next attempt finds nothing to take back.
    EXPECT_FALSE(umbenennen_lauf::letztes().has_value());

    c->befehl_ausfuehren(Befehl::umbenennen_rueckgaengig);
    ASSERT_EQ(fragen.size(), 2u);
    EXPECT_EQ(fragen[1].titel, "Nichts rückgängig zu machen");
    EXPECT_EQ(fragen[1].nachricht, "Es gibt kein Mehrfach umbenennen, das sich zurücknehmen ließe.");
}

// An undo in a folder that changed since stops, renames back and keeps the record.
TEST_F(Umbenennungsbefehle, RueckgaengigInGeaendertemOrdner) {
    // Records a run that turned x into a and y into b; its undo therefore wants b back as y, the
    // name the next line takes.
    ASSERT_TRUE(umbenennen_lauf::merken({ordner.pfad().string(), {{"x", "a"}, {"y", "b"}}}).has_value());
    std::ofstream(ordner / "y") << "y";
    umbenennen_befehle::cmd_umbenennen_rueckgaengig(*c);
    abwarten();
    EXPECT_EQ(c->statustext(), "Mehrfach umbenennen: „b“ → „y“: gibt es schon. Alles wurde zurückbenannt.");
    EXPECT_EQ(inhalt("a"), "a");
    EXPECT_FALSE(fs::exists(ordner / "x"));
    EXPECT_TRUE(umbenennen_lauf::letztes().has_value());
}

TEST_F(Umbenennungsbefehle, VerbindungWegStartetNichts) {
    // The path names a connection that is not open. The refusal comes at once, so there is no
    // thread to wait for.
    umbenennen_befehle::umbenennen_laufen(*c, "/sftp:weg/home", {{"a", "b"}}, false);
    EXPECT_FALSE(umbenennen_befehle::laeuft());
    EXPECT_EQ(c->statustext(), "weg: nicht mehr verbunden; Strg+R verbindet neu");
}

TEST_F(Umbenennungsbefehle, EinzelnUmbenennenFragtUndEndetStillBeiAbbruch) {
    c->seite(0).markiert = {"b"};
    // Cancels the first question; the second round confirms, but with the suggested name b as it
    // stands.
    antwort = 1;
    c->befehl_ausfuehren(Befehl::umbenennen);
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0].titel, "Umbenennen");
    EXPECT_EQ(fragen[0].nachricht, "Neuer Name für „b“:");
    EXPECT_EQ(fragen[0].vorgabe, "b");
    antwort = 0;  // the unchanged name ends silently too
    c->befehl_ausfuehren(Befehl::umbenennen);
    EXPECT_EQ(fragen.size(), 2u);
    EXPECT_TRUE(fs::exists(ordner / "b"));
}

// The whole way: the command opens the panel, the user types a replacement and confirms, the run renames.
TEST_F(Umbenennungsbefehle, MehrfachUmbenennenUeberDasPanel) {
    // A name that is no UTF-8 stays out of the panel (the title counts two entries) and is not touched.
    std::ofstream(ordner / "x\xff") << "x";
    // The panel was loaded in SetUp, before this file existed, so it has to be read again for the
    // mark to find its entry.
    ASSERT_TRUE(c->laden(0, ordner.pfad().string(), std::nullopt, 0));
    c->seite(0).markiert = {"a", "c", "x\xff"};
    // The command blocks while the modal dialog is open, so the input must be scheduled
    // beforehand; the timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, [] {
        auto* f = qobject_cast<LKUmbenennenFenster*>(QApplication::activeModalWidget());
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->windowTitle().toStdString().starts_with("Mehrfach umbenennen – 2 Einträge in „"));
        // [N] stands for the old name and [C] for a counter, here three digits from 1: a becomes
        // a_001 and c becomes c_002.
        f->ersetze()->setText("[N]_[C]");
        f->ok_druecken();
    });
    c->befehl_ausfuehren(Befehl::mehrfach_umbenennen);
    abwarten();
    EXPECT_EQ(inhalt("a_001"), "a");
    EXPECT_EQ(inhalt("c_002"), "c");
    EXPECT_EQ(c->seite(0).markiert, (std::unordered_set<std::string>{"a_001", "c_002"}));
    EXPECT_TRUE(fs::exists(ordner / "x\xff"));
}

// Single renames and duplicates become jobs of the queue; its engine here only records them.
struct Umbenennungsauftraege : Umbenennungsbefehle {
    // Guards gelaufen, which the queue's engine fills while the test is waiting.
    std::mutex m;
    std::vector<lk_ops::Auftrag> gelaufen;

    void SetUp() override {
        // Must come first, since it creates the controller that receives the queue below.
        Umbenennungsbefehle::SetUp();
        auto u = auftraege::Umgebung::echt();
        // Jobs are noted and reported as done with a default result, so no file is touched and the
        // tests check the job rather than the disk.
        u.ausfuehren = [this](const lk_ops::Auftrag& a, lk_ops::Begleiter&, const lk_ops::Abbruch&) {
            std::lock_guard l(m);
            gelaufen.push_back(a);
            return lk_ops::Ergebnis{};
        };
        u.merken = [](std::string_view) {};
        c->warteschlange_setzen(auftraege::Warteschlange::starten([](auftraege::Auftragsmeldung) {}, u));
    }
    // Waits for the queue to empty, then returns the pairs of the one job that ran. No job,
    // several jobs or a job of another kind give an empty list, which the callers' size check
    // turns into a failure.
    std::vector<lk_ops::Paar> paare_des_auftrags() {
        const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (c->warteschlange()->anzahl() != 0 && std::chrono::steady_clock::now() < ende)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard l(m);
        if (gelaufen.size() != 1) return {};
        if (const auto* v = std::get_if<lk_ops::Auftrag::Verschieben>(&gelaufen[0].art)) return v->paare;
        if (const auto* k = std::get_if<lk_ops::Auftrag::Kopieren>(&gelaufen[0].art)) return k->paare;
        return {};
    }
    // Rows without an entry, such as the parent row, are passed over; an unknown name leaves the
    // cursor where it was.
    void cursor_auf(std::string_view name) {
        Panel& p = c->seite(0);
        for (std::size_t i = 0; i < p.zeilen(); ++i)
            if (auto* e = p.eintrag(i); e && e->name == name) p.ansicht->cursor_setzen(i);
    }
};

TEST_F(Umbenennungsauftraege, EinzelnUmbenennenWirdVerschiebeauftrag) {
    c->seite(0).markiert = {"b"};
    cursor_auf("a");  // the one marked entry counts, wherever the cursor is
    dialoge::fragesteller_setzen([this](const dialoge::Dialogfrage& f) {
        fragen.push_back(f);
        // The spaces around the name must be gone from the job's target path.
        return dialoge::Dialogantwort{std::string("  neu.txt "), 0, false};
    });
    c->befehl_ausfuehren(Befehl::umbenennen);
    // Waits for the job, so gelaufen may be read without the lock afterwards; the size check has
    // to pass before its first element is used.
    const auto paare = paare_des_auftrags();
    ASSERT_EQ(paare.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<lk_ops::Auftrag::Verschieben>(gelaufen[0].art));
    EXPECT_EQ(paare[0], (lk_ops::Paar{(ordner / "b").string(), (ordner / "neu.txt").string()}));
}

// Nothing is marked here, so the entry under the cursor is the one duplicated. The answer returns
// the suggested name, which then has to appear as the copy's target in the same folder.
TEST_F(Umbenennungsauftraege, DuplizierenSchlaegtVorUndWirdKopierauftrag) {
    std::ofstream(ordner / "bericht.txt") << "x";
    ASSERT_TRUE(c->laden(0, ordner.pfad().string(), std::nullopt, 0));
    cursor_auf("bericht.txt");
    antwort = 0;
    c->befehl_ausfuehren(Befehl::duplizieren);
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0].titel, "Duplizieren");
    EXPECT_EQ(fragen[0].nachricht, "Name der Kopie von „bericht.txt“:");
    EXPECT_EQ(fragen[0].vorgabe, "bericht Kopie.txt");
    const auto paare = paare_des_auftrags();
    ASSERT_EQ(paare.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<lk_ops::Auftrag::Kopieren>(gelaufen[0].art));
    EXPECT_EQ(paare[0], (lk_ops::Paar{(ordner / "bericht.txt").string(), (ordner / "bericht Kopie.txt").string()}));
}

// The parent row has no entry to copy, so the command must end before it asks for a name or queues
// a job.
TEST_F(Umbenennungsauftraege, DuplizierenAufDerElternzeilePiept) {
    c->seite(0).ansicht->cursor_setzen(0);  // ".."
    ASSERT_EQ(c->seite(0).eintrag(0), nullptr);
    c->befehl_ausfuehren(Befehl::duplizieren);
    EXPECT_TRUE(fragen.empty());
    EXPECT_EQ(c->warteschlange()->anzahl(), 0u);
}

}  // namespace
