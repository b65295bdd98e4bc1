// F4's choice of program (a table over settings and kinds), the start of outside programs, the manual's edit
// action, and the menus of remote-edit buttons with a server behind them (sftp-server over pipes).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gemeinsam/handuhr.h"
#include "gemeinsam/server_eins.h"
#include "gemeinsam/stiller_controller.h"
#include "gemeinsam/testordner.h"
#include "gemeinsam/warten.h"
#include "lk-app/editor/fernbearbeiten.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/textart.h"
#include "lk-app/server/entfernt.h"
#include "lk-app/seiten/panel.h"
#include "lk-app/seiten/seitenansicht.h"
#include "lk-app/seiten/tabelle.h"
#include "lk-app/shell/auftragsleiste.h"
#include "lk-app/shell/beenden.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/shell/hauptfenster.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using lktest::warten_bis;

// The rows fix the order of the rules. A yaml or yml file below the configuration folder, here /k,
// goes to the built-in editor whatever the settings say. Next comes the entry for the extension,
// and only then the kind of the file: text goes to the standard program or the built-in editor,
// other data to the system, and an executable that is not text is refused.
TEST(F4Wahl, ProgrammNachEinstellungenUndArt) {
    using A = F4Wahl::Art;
    const textart::Art text{true, "UTF-8-Text"};
    const textart::Art bild{false, "Typ image/png"};
    struct Fall {
        std::string pfad;
        std::optional<std::string> standard;
        std::map<std::string, std::string> endungen;
        // False passes no settings at all, and the choice must then be the same as with empty
        // ones: "kate" is ignored and a.txt opens in the built-in editor.
        bool lesbar;
        textart::Art art;
        bool ausfuehrbar;
        A erwartet;
        std::string programm;
        std::string protokoll;
    };
    // Extensions match without regard to case or a leading dot, so ".PNG" applies to bild.png. The
    // word "intern", in any case, means the built-in editor, and so does an empty standard. For
    // a.txt it beats the standard "kate", but for a picture it counts as no entry, since the
    // built-in editor takes only text.
    const std::vector<Fall> faelle = {
        {"/k/einstellungen.yaml", "kate", {{"yaml", "gedit"}}, true, text, false, A::Editor, "",
         "F4 einstellungen.yaml → Editor (Einstellungen)"},
        {"/k/sub/Profil.YML", std::nullopt, {}, true, text, false, A::Editor, "", "F4 Profil.YML → Editor (Einstellungen)"},
        {"/x/einstellungen.yaml", std::nullopt, {{"yaml", "gedit"}}, true, text, false, A::Programm, "gedit",
         "F4 einstellungen.yaml → gedit (editor.endungen)"},
        {"/x/bild.png", std::nullopt, {}, true, bild, false, A::System, "", "F4 bild.png → System (Typ image/png)"},
        {"/x/bild.png", std::nullopt, {{"png", "intern"}}, true, bild, false, A::System, "",
         "F4 bild.png → System (Typ image/png)"},
        {"/x/bild.png", std::nullopt, {{".PNG", "gimp"}}, true, bild, false, A::Programm, "gimp",
         "F4 bild.png → gimp (editor.endungen)"},
        {"/x/a.txt", "kate", {}, true, text, false, A::Programm, "kate", "F4 a.txt → kate (UTF-8-Text, editor.standard)"},
        {"/x/a.txt", "Intern", {}, true, text, false, A::Editor, "", "F4 a.txt → Editor (UTF-8-Text)"},
        {"/x/a.txt", "", {}, true, text, false, A::Editor, "", "F4 a.txt → Editor (UTF-8-Text)"},
        {"/x/a.md", "kate", {{"md", "ghostwriter"}}, true, text, false, A::Programm, "ghostwriter",
         "F4 a.md → ghostwriter (editor.endungen)"},
        {"/x/a.txt", "kate", {{"txt", "intern"}}, true, text, false, A::Editor, "", "F4 a.txt → Editor (UTF-8-Text)"},
        {"/x/a.txt", "kate", {}, false, text, false, A::Editor, "", "F4 a.txt → Editor (UTF-8-Text)"},
        {"/x/bild.png", "kate", {}, false, bild, false, A::System, "", "F4 bild.png → System (Typ image/png)"},
        {"/x/werkzeug", std::nullopt, {}, true, {false, "Binärdaten"}, true, A::Verweigert, "",
         "F4 werkzeug → nicht geöffnet, ein Programm (Binärdaten)"},
    };
    for (const auto& f : faelle) {
        einstellungen::Editor e;
        e.standard = f.standard;
        e.endungen = f.endungen;
        // Kind and execute bit are handed over as functions, so the table needs no real files.
        const F4Wahl w = f4_wahl(f.pfad, f.lesbar ? &e : nullptr, "/k", [&] { return f.art; },
                                 [&] { return f.ausfuehrbar; });
        EXPECT_EQ(w.art, f.erwartet) << f.pfad;
        EXPECT_EQ(w.programm, f.programm) << f.pfad;
        EXPECT_EQ(w.protokoll, f.protokoll) << f.pfad;
    }
}

// What the desktop's opener would start, by content, name and bits; an execute bit alone (every file on an
// exFAT, NTFS or CIFS mount has one) makes no program.
TEST(F4Wahl, ProgrammDateien) {
    lktest::TestOrdner t;
    QImage bild(4, 4, QImage::Format_RGB32);
    bild.fill(Qt::red);
    ASSERT_TRUE(bild.save(QString::fromStdString((t / "bild.png").string())));
    struct Fall {
        std::string name;
        std::string inhalt;  // empty: the picture above
        fs::perms rechte;
        bool programm;
    };
    // The two sets of rights stand for a mount that marks every file as executable and for an
    // ordinary file that is not.
    const auto alle_x = fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all;
    const auto nur_lesen = fs::perms::owner_read | fs::perms::owner_write;
    // A script counts as a program only with an execute bit, so run.bin and run.sh differ though
    // their content is the same. ELF, desktop and exe files count even without the bit, and
    // documents do not count even with it. The first literal is split because "\x7FE" would be
    // read as one hex number, and the explicit length keeps the zero bytes of setup.exe.
    const std::vector<Fall> faelle = {
        {"prog", std::string("\x7F" "ELF\x02\x01", 6), alle_x, true},
        {"lib.so", std::string("\x7F" "ELF\x02\x01", 6), nur_lesen, true},
        {"run.bin", "#!/bin/sh\necho\n", fs::perms::owner_all, true},
        {"run.sh", "#!/bin/sh\necho\n", nur_lesen, false},
        {"app.desktop", "[Desktop Entry]\nExec=x\n", nur_lesen, true},
        {"setup.exe", std::string("MZ\x90\0\3\0", 6), nur_lesen, true},
        {"bericht.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", alle_x, false},
        {"bild.png", "", alle_x, false},
        {"notiz.txt", "hallo\n", alle_x, false},
        {"paket.deb", "!<arch>\ndebian-binary   ", nur_lesen, false},
    };
    for (const auto& f : faelle) {
        // The picture was saved above and must not be overwritten with an empty file.
        if (!f.inhalt.empty()) t.datei(f.name, f.inhalt);
        // Set on every round, because the rights of a newly created file depend on the umask.
        fs::permissions(t / f.name, f.rechte);
        EXPECT_EQ(programm_datei((t / f.name).string()), f.programm) << f.name;
    }
    // A folder and a missing path give false instead of an error.
    EXPECT_FALSE(programm_datei(t.pfad().string()));
    EXPECT_FALSE(programm_datei((t / "fehlt").string()));
}

// Base for the tests with a controller and the server connection "eins". Files handed to the
// built-in editor are only recorded in editor, and each question is recorded in fragen, so a test
// can check that nothing was opened or asked.
struct Bearbeiten : ::testing::Test {
    std::unique_ptr<LKController> c;
    lktest::TestOrdner t;
    std::vector<std::string> editor;
    std::vector<dialoge::Dialogfrage> fragen;

    void SetUp() override {
        c = lktest::controller_mit_eins();
        c->editor_oeffner([this](const std::string& p) { editor.push_back(p); });
        c->fernbearbeiten_anbinden();
        dialoge::fragesteller_setzen([this](const dialoge::Dialogfrage& f) {
            fragen.push_back(f);
            // Index 99 picks none of the usual buttons, so an unexpected question is not confirmed
            // by accident.
            return dialoge::Dialogantwort{std::nullopt, 99, false};
        });
    }
    void TearDown() override {
        // The edits, the question hook, the controller pointer and the server sessions are global
        // and would leak into the next test. They are released while the fixture still exists,
        // because the hooks hold pointers to it, and the controller pointer is cleared before the
        // controller goes.
        fernbearbeiten::zuruecksetzen();
        dialoge::fragesteller_setzen(nullptr);
        controller_setzen(nullptr);
        c.reset();
        entfernt::alle_trennen();
        entfernt::oeffner_setzen({});
        entfernt::quelle_setzen({});
    }
    // Gives each row as text and enabled flag, with a dash for a separator, so a whole menu can be
    // compared at once.
    std::vector<std::pair<std::string, bool>> eintraege(QMenu* m) const {
        std::vector<std::pair<std::string, bool>> r;
        for (QAction* a : m->actions())
            r.emplace_back(a->isSeparator() ? std::string("—") : a->text().toStdString(), a->isEnabled());
        return r;
    }
};

// F4 on the page: the ".." row and a folder do nothing (beep); a file here goes to the hand-off, a file of a
// server to remote editing.
TEST_F(Bearbeiten, F4NachZeile) {
    const auto ordner = t.ordner("d");
    t.datei("d/a.txt", "text\n");
    fs::create_directory(ordner / "o");
    Panel& p = c->seite(0);
    // Fills the page by hand instead of loading it, so the same two entries can pass as local or
    // as server files. Row 0 is "..", row 1 the folder o and row 2 the file a.txt; the last
    // argument of zeilen_neu places the cursor.
    auto zeilen = [&](std::string pfad, OrtArt art, std::size_t zeile) {
        p.pfad = std::move(pfad);
        p.art = art;
        p.eintraege.clear();
        lk_vfs::Eintrag o;
        o.name = "o";
        o.art = lk_vfs::EintragArt::Ordner;
        lk_vfs::Eintrag a;
        a.name = "a.txt";
        a.art = lk_vfs::EintragArt::Datei;
        // The size of "text\n", so the entry agrees with the file on disk.
        a.groesse = 5;
        p.eintraege = {o, a};
        c->aktivieren(0);
        p.ansicht->zeilen_neu(p.zeilen(), zeile);
    };
    for (std::size_t zeile : {0u, 1u, 7u}) {  // "..", the folder, beyond the entries
        zeilen(ordner.string(), OrtArt::Lokal, zeile);
        c->cmd_bearbeiten();
        zeilen(entfernt::pfad("eins", ordner.string()), OrtArt::Server, zeile);
        c->cmd_bearbeiten();
    }
    // Six calls of F4 on rows without a file, three local and three on the server, must neither
    // open nor fetch anything.
    EXPECT_TRUE(editor.empty());
    EXPECT_TRUE(fernbearbeiten::alle().empty());
    zeilen(ordner.string(), OrtArt::Lokal, 2);
    c->cmd_bearbeiten();
    EXPECT_EQ(editor, std::vector<std::string>{(ordner / "a.txt").string()});
    // A local file is edited in place and must not appear among the remote edits.
    EXPECT_TRUE(fernbearbeiten::alle().empty());
    zeilen(entfernt::pfad("eins", ordner.string()), OrtArt::Server, 2);
    c->cmd_bearbeiten();
    ASSERT_EQ(fernbearbeiten::alle().size(), 1u);
    EXPECT_EQ(fernbearbeiten::alle()[0].ort.pfad, (ordner / "a.txt").string());
    // The edit is listed at once, but the file is fetched in the background, and the editor is
    // called only when the copy is there.
    ASSERT_TRUE(warten_bis([&] { return editor.size() == 2; }));
    // The editor gets the local copy, never the path on the server.
    EXPECT_EQ(editor[1], fernbearbeiten::alle()[0].kopie);
    EXPECT_EQ(lktest::lesen(editor[1]), "text\n");
}

// F4 and Return on files of a mount that gives every file the execute bits: what is no program goes to the
// desktop's program with both keys (F4 takes text to the editor); what the desktop would start is refused
// by both.
TEST_F(Bearbeiten, F4UndReturnAufDateienMitAusfuehrbits) {
    const auto ordner = t.ordner("exfat");
    QImage bild(4, 4, QImage::Format_RGB32);
    bild.fill(Qt::blue);
    ASSERT_TRUE(bild.save(QString::fromStdString((ordner / "bild.png").string())));
    t.datei("exfat/bericht.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    t.datei("exfat/notiz.txt", "hallo\n");
    t.datei("exfat/prog", std::string("\x7F" "ELF\x02\x01\x01\0", 8));
    t.datei("exfat/skript.sh", "#!/bin/sh\necho\n");
    t.datei("exfat/start.desktop", "[Desktop Entry]\nType=Application\nExec=x\n");
    // Stands in for such a mount: after this the bits say nothing about what a file is, and only
    // content and name can decide.
    for (const auto& e : fs::directory_iterator(ordner)) fs::permissions(e.path(), fs::perms::all);
    std::vector<std::string> gestartet, geoeffnet;
    // Records the program and its last argument, which is the file, and starts nothing.
    c->starter([&](std::string programm, std::vector<std::string> argumente, std::string, std::function<void(std::string)>) {
        gestartet.push_back(programm + " " + (argumente.empty() ? std::string() : argumente.back()));
    });
    c->oeffner([&](const std::string& pfad) { geoeffnet.push_back(pfad); });
    Tastenkarte karte;
    // The key is the number of the F key and the modifier level, where 0 means neither Shift nor
    // Alt.
    karte[{4, 0}] = Befehl::bearbeiten;
    c->tasten_setzen(karte);
    c->fenster()->show();
    c->fenster()->activateWindow();
    // Simulated keys reach the table only in an active window, so the test stops here if the
    // window does not become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(c->fenster(), 60'000));
    const std::string xdg = "/usr/bin/xdg-open ";
    struct Fall {
        std::string name;
        std::string f4;      // started program, "Editor", or the status text of a refusal
        std::string return_;  // the path handed to the desktop, or the status text of a refusal
    };
    const std::string d = ordner.string() + "/";
    // The script shows the difference between the keys: F4 opens it as text, while Return would
    // make the desktop run it and is refused. The file prog is no text, so both keys refuse it.
    const std::vector<Fall> faelle = {
        {"bericht.pdf", xdg + d + "bericht.pdf", d + "bericht.pdf"},
        {"bild.png", xdg + d + "bild.png", d + "bild.png"},
        {"notiz.txt", "Editor", d + "notiz.txt"},
        {"prog", "„prog“ ist ein Programm; F4 startet es nicht.", "„prog“ ist ein Programm; Return startet es nicht."},
        {"skript.sh", "Editor", "„skript.sh“ ist ein Programm; Return startet es nicht."},
        {"start.desktop", "Editor", "„start.desktop“ ist ein Programm; Return startet es nicht."},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        // The third argument names the entry the cursor is placed on, so the key press acts on the
        // file of this round.
        ASSERT_TRUE(c->laden(0, ordner.string(), f.name, 0));
        c->aktivieren(0);
        QWidget* tabelle = c->oberflaeche()->seiten[0]->tabelle();
        tabelle->setFocus();
        gestartet.clear();
        geoeffnet.clear();
        editor.clear();
        // Clears the status line, so that a refusal left from the previous round cannot pass for
        // this one.
        c->melden("");
        QTest::keyClick(tabelle, Qt::Key_F4);
        // The first character of the expected value tells the cases apart: a path means a started
        // program, and an opening quotation mark the text of a refusal.
        if (f.f4 == "Editor") EXPECT_EQ(editor, std::vector<std::string>{d + f.name});
        else if (f.f4.starts_with("/")) EXPECT_EQ(gestartet, std::vector<std::string>{f.f4});
        else EXPECT_EQ(c->statustext(), f.f4);
        // A refusal must not only be reported; neither the starter nor the editor may have been
        // called.
        if (f.f4.starts_with("„")) EXPECT_TRUE(gestartet.empty() && editor.empty());
        c->melden("");
        QTest::keyClick(tabelle, Qt::Key_Return);
        if (f.return_.starts_with("/")) {
            EXPECT_EQ(geoeffnet, std::vector<std::string>{f.return_});
        } else {
            EXPECT_EQ(c->statustext(), f.return_);
            EXPECT_TRUE(geoeffnet.empty());
        }
    }
}

// A quit that uploads first and is called off: one copy goes up (and the pages are read again, the server page
// in the background), the other cannot go up. The status line keeps the reason once the reading is done.
TEST_F(Bearbeiten, AbgebrochenesBeendenBleibtInDerStatuszeile) {
    const auto srv = t.ordner("srv");
    t.datei("srv/a.txt", "a\n");
    t.datei("srv/weg/b.txt", "b\n");
    const std::string seite = entfernt::pfad("eins", srv.string());
    ASSERT_TRUE(c->laden(0, seite, std::nullopt, 0));
    // Reading a server page runs in the background, so both the end of the reading and the new
    // path have to be waited for.
    ASSERT_TRUE(warten_bis([&] { return !c->lesend(0) && c->seite(0).pfad == seite; }));
    fernbearbeiten::oeffnen({"eins", (srv / "a.txt").string()});
    fernbearbeiten::oeffnen({"eins", (srv / "weg/b.txt").string()});
    // Both copies must be there before they are changed, because the changes below are written
    // into the paths that the editor received.
    ASSERT_TRUE(warten_bis([&] { return editor.size() == 2; }));
    // Both copies changed; the folder of the second file is gone from the server, so it cannot go up.
    for (const auto& k : editor) std::ofstream(k, std::ios::app) << "neu\n";
    fs::remove_all(srv / "weg");
    beenden::Bearbeitungen b;
    // The quit sequence learns about the edits only through these functions. Without them it would
    // see nothing to upload.
    b.offen = [] { return fernbearbeiten::offene(); };
    b.alle_hochladen = [] { return fernbearbeiten::alle_hochladen(); };
    c->beenden_ablauf().bearbeitungen_setzen(std::move(b));
    int beendet = 0;
    c->programm_beender([&] { ++beendet; });
    // Replaces the hook of the fixture. Index 0 in this dialog uploads first and then quits; other
    // questions still get 99.
    dialoge::fragesteller_setzen([this](const dialoge::Dialogfrage& f) {
        fragen.push_back(f);
        return dialoge::Dialogantwort{std::nullopt, f.titel == "Noch nicht hochgeladen" ? 0u : 99u, false};
    });
    // The uploads take time, so the answer to the quit request is put off and the outcome arrives
    // through the event loop.
    ASSERT_EQ(c->soll_beenden(), beenden::Antwort::Spaeter);
    // Waits until the quit sequence is over, neither page is being read and the first edit is
    // saved. Checking earlier could see a status text that the reading of a page replaces
    // afterwards.
    ASSERT_TRUE(warten_bis([&] {
        return !c->beenden_laeuft() && !c->lesend(0) && !c->lesend(1) &&
               fernbearbeiten::alle()[0].zustand == fernbearbeiten::Zustand::Gespeichert;
    })) << c->statustext();
    EXPECT_EQ(lktest::lesen(srv / "a.txt"), "a\nneu\n");
    // One failed upload is enough to call off the quit, although the other file went up.
    EXPECT_EQ(beendet, 0);
    EXPECT_EQ(c->statustext(), "Nicht alles hochgeladen; Larkspan bleibt offen");
    EXPECT_EQ(c->statusart(), 3);
}

// A server file the user may not write (a read-only server): F4, a save whose upload fails, F10 and
// "Trotzdem beenden". The next run takes the copy up again without uploading it or asking anything; since the
// server's file did not change, "Jetzt hochladen" (once the server lets it) asks nothing either.
TEST_F(Bearbeiten, UebernommeneBearbeitungFragtNichtGrundlos) {
    const auto srv = t.ordner("srv");
    const auto datei = srv / "notiz.txt";
    t.datei("srv/notiz.txt", "Server-Fassung\n");  // 15 bytes
    // Sets the modification time back by 86'400 s, one day, and leaves the access time as it is. A
    // write during the test would give a clearly different time, so an unchanged server file can
    // be recognised.
    const struct ::timespec gestern[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 86'400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, datei.c_str(), gestern, 0), 0);
    // Captured by reference in the opener below, so changing it affects each session opened
    // afterwards but not one already open.
    bool nur_lesen = true;
    // Drops the existing session, because the new opener is asked only when a session is made.
    entfernt::alle_trennen();
    entfernt::oeffner_setzen([&nur_lesen](const lk_vfs::sftp::Ziel& z, std::optional<lk_vfs::sftp::Fragen>) {
        std::vector<std::string> argumente;
        // With -R the sftp-server serves files but refuses every change, so fetching works and
        // uploading fails.
        if (nur_lesen) argumente.push_back("-R");
        return lk_vfs::sftp::Sitzung::oeffnen(z, std::nullopt, lk_vfs::sftp::Befehl{"/usr/lib/openssh/sftp-server", argumente});
    });
    // Opens the session in advance. The join makes sure that it exists before the page is loaded.
    std::thread([] { ASSERT_TRUE(entfernt::sitzung("eins")); }).join();
    beenden::Bearbeitungen bb;
    bb.offen = [] { return fernbearbeiten::offene(); };
    bb.alle_hochladen = [] { return fernbearbeiten::alle_hochladen(); };
    bb.aufraeumen = [] { fernbearbeiten::aufraeumen(); };
    c->beenden_ablauf().bearbeitungen_setzen(std::move(bb));
    int beendet = 0;
    c->programm_beender([&] { ++beendet; });
    // Index 1 stands for "Trotzdem beenden", so the program quits without uploading.
    dialoge::fragesteller_setzen([this](const dialoge::Dialogfrage& f) {
        fragen.push_back(f);
        return dialoge::Dialogantwort{std::nullopt, f.titel == "Noch nicht hochgeladen" ? 1u : 99u, false};
    });
    Tastenkarte karte;
    karte[{4, 0}] = Befehl::bearbeiten;
    // F10 without modifiers goes through the same key table as F4, so the quit takes the path a
    // user would take.
    karte[{10, 0}] = Befehl::beenden;
    c->tasten_setzen(karte);
    c->fenster()->show();
    c->fenster()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c->fenster(), 60'000));

    // F4 on the server file; the editor saves 19 bytes; the upload fails.
    const std::string seite = entfernt::pfad("eins", srv.string());
    ASSERT_TRUE(c->laden(0, seite, std::string("notiz.txt"), 0));
    ASSERT_TRUE(warten_bis([&] { return !c->lesend(0) && c->seite(0).pfad == seite && !c->seite(0).eintraege.empty(); }));
    c->aktivieren(0);
    QWidget* tabelle = c->oberflaeche()->seiten[0]->tabelle();
    tabelle->setFocus();
    const auto zeile = c->seite(0).ansicht->cursor();
    // F4 acts on the row of the cursor, so the test first makes sure that it is on the file and
    // not on "..".
    ASSERT_TRUE(zeile && c->seite(0).eintrag(*zeile) && c->seite(0).eintrag(*zeile)->name == "notiz.txt");
    QTest::keyClick(tabelle, Qt::Key_F4);
    ASSERT_TRUE(warten_bis([&] { return editor.size() == 1; })) << c->statustext();
    // Goes from 15 to 19 bytes, so the change shows in the size even if the two times were equal.
    std::ofstream(editor[0], std::ios::trunc) << "Meine Fassung: neu\n";
    // The test does not start the upload itself: the change is noticed and uploaded on its own,
    // and the wait ends once the server has refused it.
    ASSERT_TRUE(warten_bis([&] {
        return !fernbearbeiten::alle().empty() && fernbearbeiten::alle()[0].zustand == fernbearbeiten::Zustand::NichtHochgeladen;
    })) << c->statustext();
    // A copy of the record, since the list it comes from is emptied below while its folder and
    // path are still needed.
    const auto erste = fernbearbeiten::alle()[0];
    EXPECT_EQ(c->oberflaeche()->auftragsleiste->knopf(erste.id)->text().trimmed().toStdString(),
              "\u26A0\uFE0E notiz.txt · nicht hochgeladen");
    EXPECT_TRUE(c->statustext().starts_with("„notiz.txt“ nicht hochgeladen")) << c->statustext();
    // F10, "Trotzdem beenden": the copy stays for the next run.
    QTest::keyClick(tabelle, Qt::Key_F10);
    ASSERT_EQ(beendet, 1);
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0].titel, "Noch nicht hochgeladen");
    c->wird_beendet();
    // Quitting cleans up, but the only copy of a change that did not go up has to remain.
    ASSERT_TRUE(fs::exists(erste.kopie));

    // The next run: another process, whose pid the copy's folder no longer names.
    const pid_t vorige = ::fork();
    if (vorige == 0) ::_exit(0);
    ASSERT_GT(vorige, 0);
    ::waitpid(vorige, nullptr, 0);
    // Forgets the edits in memory but leaves the folder on disk, which is the state a newly
    // started program finds.
    fernbearbeiten::zuruecksetzen();
    const fs::path alt = erste.ordner;
    std::string name = alt.filename().string();
    // The folder name contains the number of the process that owns it. With the test's own number
    // it would count as still in use, so the number of the ended child is put in its place.
    name.replace(name.find(std::to_string(::getpid())), std::to_string(::getpid()).size(), std::to_string(vorige));
    fs::rename(alt, alt.parent_path() / name);
    c->fernbearbeiten_anbinden();
    fragen.clear();
    // From here on the server accepts writes. The session has to be cut as well, because an open
    // one would stay read-only.
    nur_lesen = false;
    entfernt::alle_trennen();
    // At least one, since other folders may be lying there too; the loop below picks out the edit
    // of this file by its path on the server.
    ASSERT_GE(fernbearbeiten::verwaiste_anbieten(), 1u);
    const fernbearbeiten::Bearbeitung* b = nullptr;
    for (const auto& x : fernbearbeiten::alle())
        if (x.ort.pfad == datei.string()) b = &x;
    ASSERT_NE(b, nullptr);
    // Later lookups go through the id, since the pointer into the list need not stay valid when
    // the edits change.
    const auto id = b->id;
    EXPECT_EQ(lktest::lesen(b->kopie), "Meine Fassung: neu\n");
    EXPECT_EQ(c->oberflaeche()->auftragsleiste->knopf(id)->text().trimmed().toStdString(),
              "\u26A0\uFE0E notiz.txt · nicht hochgeladen");
    // Poll ticks at start: nothing goes up, nothing is asked.
    for (int takt = 0; takt < 3; ++takt) {
        fernbearbeiten::takt();
        EXPECT_EQ(fernbearbeiten::finden(id)->zustand, fernbearbeiten::Zustand::NichtHochgeladen);
    }
    QApplication::processEvents();
    // The text after the check is evaluated only when it fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(fragen.empty()) << fragen.front().titel << ": " << fragen.front().nachricht;
    // "Jetzt hochladen": the server's file is as it was fetched, so nothing is asked.
    c->bearbeitung_hochladen(id);
    // Ends on success as well as on failure; the state is checked afterwards, so a failed upload
    // shows its status text at once instead of running into the time limit.
    ASSERT_TRUE(warten_bis([&] { return fernbearbeiten::finden(id)->zustand != fernbearbeiten::Zustand::WirdHochgeladen; }));
    EXPECT_TRUE(fragen.empty()) << fragen.front().titel << ": " << fragen.front().nachricht;
    EXPECT_EQ(fernbearbeiten::finden(id)->zustand, fernbearbeiten::Zustand::Gespeichert) << c->statustext();
    // The change made before the restart has reached the server unaltered.
    EXPECT_EQ(lktest::lesen(datei), "Meine Fassung: neu\n");
}

// The terminal opens in the active page's folder, started without a shell.
TEST_F(Bearbeiten, TerminalImOrdnerDerSeite) {
    std::vector<std::string> gestartet;
    c->starter([&](std::string programm, std::vector<std::string> argumente, std::string ordner,
                   std::function<void(std::string)>) {
        // Joins program, number of arguments and folder, so a single comparison also shows that no
        // argument was passed.
        gestartet.push_back(programm + "|" + std::to_string(argumente.size()) + "|" + ordner);
    });
    const auto ordner = t.ordner("hier");
    // Only the path is set; the command needs the folder of the active page and not its entries.
    // Page 1 is used so that a command fixed to page 0 would fail.
    c->seite(1).pfad = ordner.string();
    c->aktivieren(1);
    c->befehl_ausfuehren(Befehl::terminal);
    EXPECT_EQ(gestartet, std::vector<std::string>{"/usr/bin/x-terminal-emulator|0|" + ordner.string()});
}

TEST_F(Bearbeiten, ExternStartenMeldet) {
    // The program's error output becomes the reason, with the blanks and the line break around it
    // removed.
    c->extern_starten("/bin/sh", {"-c", "echo '  geht nicht  ' >&2; exit 2"});
    ASSERT_TRUE(warten_bis([&] { return c->statustext() == "Starten fehlgeschlagen: geht nicht"; })) << c->statustext();
    // This program fails without writing anything, so the message ends after the colon.
    c->extern_starten("/bin/false", {});
    ASSERT_TRUE(warten_bis([&] { return c->statustext() == "Starten fehlgeschlagen: "; })) << c->statustext();
}

TEST_F(Bearbeiten, AnleitungBearbeitenOeffnetDieKopie) {
    c->anleitung_bearbeiten();
    ASSERT_EQ(editor.size(), 1u);
    EXPECT_EQ(editor[0], (konfig::ordner() / "anleitung.md").string());
    // The copy must already exist when its path is handed over, because the editor is meant to
    // open it and not an empty new file.
    EXPECT_TRUE(fs::exists(editor[0]));
}

TEST_F(Bearbeiten, KnopfMenueUndSeinePunkte) {
    const auto srv = t.ordner("srv");
    t.datei("srv/a.txt", "a");
    fernbearbeiten::oeffnen({"eins", (srv / "a.txt").string()});
    const auto id = fernbearbeiten::alle().back().id;
    // While the copy is fetched only the server folder can be shown.
    QMenu* m = c->bearbeitung_menue(id);
    ASSERT_NE(m, nullptr);
    using E = std::vector<std::pair<std::string, bool>>;
    // The first four rows only inform and are always disabled here. Of the actions, uploading,
    // opening and ending need the copy and stay disabled until it has arrived.
    EXPECT_EQ(eintraege(m), (E{{"a.txt", false},
                               {"Verbindung: eins", false},
                               {"Pfad: " + (srv / "a.txt").string(), false},
                               {"noch nicht hochgeladen", false},
                               {"—", true},
                               {"Jetzt hochladen", false},
                               {"Im Editor öffnen", false},
                               {"Ordner auf dem Server zeigen", true},
                               {"—", true},
                               {"Bearbeiten beenden", false}}));
    delete m;
    QPushButton* k = c->oberflaeche()->auftragsleiste->knopf(id);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->text().trimmed().toStdString(), "✎ a.txt · eins · wird geholt …");
    ASSERT_TRUE(warten_bis([&] { return editor.size() == 1; }));
    // The same button object changes its text when the fetch ends, so k remains usable.
    EXPECT_EQ(k->text().trimmed().toStdString(), "✎ a.txt · eins");
    m = c->bearbeitung_menue(id);
    for (QAction* a : m->actions()) {
        // Rows that carry data are the actions; the ones that only inform carry none and stay
        // disabled.
        if (!a->isSeparator() && a->data().isValid()) EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    }
    // "Im Editor öffnen" hands the copy on again.
    for (QAction* a : m->actions())
        if (a->text() == "Im Editor öffnen") a->trigger();
    ASSERT_EQ(editor.size(), 2u);
    EXPECT_EQ(editor[1], editor[0]);
    delete m;
    // The server folder on the active page, the cursor on the file; F4 there starts over with the same edit.
    c->bearbeitung_ordner(id);
    ASSERT_TRUE(warten_bis([&] { return c->seite(c->aktive_seite()).pfad == "/sftp:eins" + srv.string() &&
                                        !c->seite(c->aktive_seite()).eintraege.empty(); }));
    c->cmd_bearbeiten();
    // The file is already being edited, so F4 must take up that edit and not add a second one with
    // a copy of its own.
    EXPECT_EQ(fernbearbeiten::alle().size(), 1u);
    EXPECT_EQ(fernbearbeiten::finden(id)->zustand, fernbearbeiten::Zustand::WirdGeholt);
    // The third call of the editor marks the end of the new fetch; only then is the edit at rest
    // and can be ended.
    ASSERT_TRUE(warten_bis([&] { return editor.size() == 3; }));
    // Ending an edit without changes asks nothing and takes its button away.
    c->bearbeitung_beenden(id);
    EXPECT_TRUE(fragen.empty());
    EXPECT_EQ(fernbearbeiten::finden(id), nullptr);
    EXPECT_EQ(c->oberflaeche()->auftragsleiste->knopf(id), nullptr);
}

}  // namespace
