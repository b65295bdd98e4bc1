#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <filesystem>

#include "gemeinsam/handuhr.h"
#include "gemeinsam/testordner.h"
#include "gemeinsam/zeitfaktor.h"
#include "lk-app/auftraege/auftraege.h"
#include "lk-app/auftraege/auftragsfenster.h"
#include "lk-app/shell/auftragsleiste.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/shell/hauptfenster.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using auftragsleiste::Zustand;
using M = auftraege::Auftragsmeldung;

namespace {

struct Auftraege : ::testing::Test {
    // Owned by the controller, which receives the clock in SetUp; this pointer is only for moving
    // it forward.
    lktest::Handuhr* uhr = nullptr;
    std::unique_ptr<LKController> c;
    std::vector<std::string> toene;
    std::vector<lk_ops::Auftrag> gelaufen;
    // Read by the engine while the test thread sets it, hence atomic. As long as it is false, a
    // job given to the recording engine stays unfinished.
    std::atomic<bool> frei{false};
    // The real engine runs the jobs and its messages reach the controller (set before the first job). Shared with
    // the queue, whose messages may still arrive after the test.
    struct Echt {
        std::atomic<bool> an{false};
        LKController* c = nullptr;
    };
    std::shared_ptr<Echt> echt = std::make_shared<Echt>();
    std::vector<dialoge::Dialogfrage> fragen;
    // Used up from the front, one for each question. The fields are the entered text, the index of
    // the chosen button and a flag that stays false throughout these tests.
    std::vector<dialoge::Dialogantwort> antworten;
    std::vector<std::string> geoeffnet;
    lktest::TestOrdner t;

    void SetUp() override {
        auto z = std::make_unique<lktest::Handuhr>();
        uhr = z.get();
        c = std::make_unique<LKController>(std::move(z));
        c->ton_spieler([this](std::string_view s) { toene.emplace_back(s); });
        c->bewegung_pruefer([] { return true; });
        c->kuerzel_quelle([] { return std::vector<std::pair<FTaste, std::string>>{}; });
        c->oeffner([this](const std::string& p) { geoeffnet.push_back(p); });
        c->fenster_bauen();
        dialoge::fragesteller_setzen([this](const dialoge::Dialogfrage& f) {
            fragen.push_back(f);
            // A question the test did not prepare for gets button 1 and no text.
            if (antworten.empty()) return dialoge::Dialogantwort{std::nullopt, 1, false};
            auto a = antworten.front();
            antworten.erase(antworten.begin());
            return a;
        });
        // A queue whose engine only records the jobs (the engine itself is tested on its own).
        auto u = auftraege::Umgebung::echt();
        // echt is captured by value, so the queue keeps the shared state alive even if it outlasts
        // the fixture. The other members are reached through this, which is why TearDown waits for
        // the jobs.
        u.ausfuehren = [this, echt = echt](const lk_ops::Auftrag& a, lk_ops::Begleiter& b, const lk_ops::Abbruch& ab) {
            if (echt->an) return lk_ops::ausfuehren(a, b, ab);
            while (!frei.load()) std::this_thread::sleep_for(1ms);
            gelaufen.push_back(a);
            return lk_ops::Ergebnis{};
        };
        u.merken = [](std::string_view) {};
        // Messages pass on to the controller only with the real engine. Otherwise the messages of
        // the recording engine would mix with those a test sends by hand.
        c->warteschlange_setzen(auftraege::Warteschlange::starten(
            [echt = echt](auftraege::Auftragsmeldung m) {
                if (echt->an && echt->c) echt->c->meldung(std::move(m));
            },
            u));
        t.datei("a.txt", "a");
        t.datei("b.txt", "b");
        t.ordner("ziel");
        // Page 0 shows the sources and page 1 the folder ziel, so a command started on page 0
        // proposes ziel as its target.
        c->laden(0, t.pfad().string(), std::nullopt, 0);
        c->laden(1, (t / "ziel").string(), std::nullopt, 0);
    }
    void TearDown() override {
        // Cleared before the wait, so a message that arrives from here on finds no controller to
        // call.
        echt->c = nullptr;
        // Let the recording engine finish its jobs without running other tests' queued window events here.
        frei = true;
        // The limit keeps a stuck job from hanging the whole test run.
        const auto ende = std::chrono::steady_clock::now() + 5s;
        while (c->warteschlange()->anzahl() != 0 && std::chrono::steady_clock::now() < ende) std::this_thread::sleep_for(1ms);
        dialoge::fragesteller_setzen(nullptr);
    }
    Auftragsleiste& leiste() { return *c->oberflaeche()->auftragsleiste; }
    // The cursor on the row of a name.
    void cursor_auf(const std::string& name) {
        // If no row has the name, the cursor stays where it was, so a test has to load the page
        // after creating the file.
        Panel& p = c->seite(0);
        for (std::size_t i = 0; i < p.zeilen(); ++i)
            if (auto* e = p.eintrag(i); e && e->name == name) p.ansicht->cursor_setzen(i);
    }
};

}  // namespace

TEST_F(Auftraege, KnopfZustaendeUndStatus) {
    c->einreihen(lk_ops::Auftrag{lk_ops::Auftrag::Kopieren{{{(t / "a.txt").string(), (t / "ziel/a.txt").string()}}}});
    ASSERT_EQ(c->auftrag_liste().size(), 1u);
    const auto id = c->auftrag_liste()[0].id;
    EXPECT_EQ(leiste().knopf(id)->text(), "  Kopieren · a.txt · wartet");
    // The job itself is still held back by the engine; from here on the button follows only the
    // messages sent by the test.
    c->meldung(M{M::Gestartet{id}});
    EXPECT_EQ(leiste().knopf(id)->text(), "  Kopieren · a.txt · 0 %");
    lk_ops::Fortschritt f;
    // 999 of 1000 bytes are 99.9 %. The button rounds down, so 100 % does not appear before
    // everything is done.
    f.bytes = 999;
    f.bytes_gesamt = 1000;
    c->meldung(M{M::Fortschritt{id, f}});
    EXPECT_EQ(leiste().knopf(id)->text(), "  Kopieren · a.txt · 99 %");
    // With no byte total the share comes from the files instead: 3 of 4 gives 75 %. This also
    // avoids a division by zero.
    f.bytes_gesamt = 0;
    f.dateien = 3;
    f.dateien_gesamt = 4;
    c->meldung(M{M::Fortschritt{id, f}});
    EXPECT_EQ(leiste().knopf(id)->text(), "  Kopieren · a.txt · 75 %");
    // The inner pair says whether the job was cancelled and how many entries were skipped. Two
    // skipped entries turn the end into a warning with a sound, even though the job ran to its
    // end.
    c->meldung(M{M::Fertig{id, "Kopieren", {false, 2}, {"a.txt: kaputt"}, 0, 0, false}});
    EXPECT_EQ(c->statustext(), "Kopieren: 2 Einträge übersprungen");
    EXPECT_EQ(c->statusart(), 1);
    EXPECT_EQ(toene.size(), 1u);
    EXPECT_EQ(leiste().knopf(id)->text(), "  ⚠︎ Kopieren · a.txt");
    // Far longer than the few seconds after which a finished or cancelled job loses its button.
    uhr->vorspulen(60s);
    ASSERT_NE(leiste().knopf(id), nullptr);  // a job with problems keeps its button …
    c->auftrag_weg_id(id);                    // … until its ×
    EXPECT_EQ(leiste().knopf(id), nullptr);
}

TEST_F(Auftraege, FertigVerschwindetNachFuenfAbgebrochenNachDrei) {
    c->einreihen(lk_ops::Auftrag{lk_ops::Auftrag::Loeschen{{(t / "a.txt").string()}}});
    c->einreihen(lk_ops::Auftrag{lk_ops::Auftrag::Loeschen{{(t / "b.txt").string()}}});
    const auto a = c->auftrag_liste()[0].id, b = c->auftrag_liste()[1].id;
    c->meldung(M{M::Gestartet{a}});
    // The clock stands still between the two end messages, so both waiting times begin at the same
    // moment.
    c->meldung(M{M::Fertig{a, "Löschen", {false, 0}, {}, 0, 1, false}});
    EXPECT_EQ(c->statustext(), "Löschen: fertig");
    EXPECT_EQ(c->statusart(), 2);
    c->meldung(M{M::Gestartet{b}});
    c->meldung(M{M::Fertig{b, "Löschen", {true, 0}, {}, 0, 0, false}});
    EXPECT_EQ(c->statustext(), "Löschen abgebrochen");
    EXPECT_EQ(leiste().knopf(b)->text(), "  Löschen · b.txt · abgebrochen");
    // At 3 s the cancelled job goes while the finished one stays; the 2 s below bring the total to
    // 5 s and remove that one too.
    uhr->vorspulen(3s);
    EXPECT_NE(leiste().knopf(a), nullptr);
    EXPECT_EQ(leiste().knopf(b), nullptr);
    uhr->vorspulen(2s);
    EXPECT_EQ(leiste().knopf(a), nullptr);
    // Neither a job without problems nor a cancelled one makes a sound.
    EXPECT_TRUE(toene.empty());
}

TEST_F(Auftraege, MetadatenFehlenMachtRot) {
    c->einreihen(lk_ops::Auftrag{lk_ops::Auftrag::Loeschen{{(t / "a.txt").string()}}});
    const auto id = c->auftrag_liste()[0].id;
    // Nothing was skipped here. The 1 after the list of problems counts entries with missing
    // metadata, and that alone is enough for the state Probleme.
    c->meldung(M{M::Fertig{id, "Kopieren", {false, 0}, {"a: Erweiterte Attribute nicht übernommen"}, 1, 0, false}});
    EXPECT_EQ(c->statustext(), "Kopieren: fertig – bei 1 Eintrag fehlen Metadaten, siehe Protokoll");
    EXPECT_EQ(c->auftrag_liste()[0].zustand, Zustand::Probleme);
}

TEST_F(Auftraege, HerausgenommenOhneStatus) {
    // Empties the status line first, so the check at the end shows that the message wrote nothing
    // into it.
    c->status(0, "");
    c->einreihen(lk_ops::Auftrag{lk_ops::Auftrag::Loeschen{{(t / "a.txt").string()}}});
    const auto id = c->auftrag_liste()[0].id;
    // The last flag marks a job taken out of the queue before it ran. It is also reported as
    // cancelled, but its button goes at once, without the 3 s, and no message appears.
    c->meldung(M{M::Fertig{id, "Löschen", {true, 0}, {}, 0, 0, true}});
    EXPECT_EQ(leiste().knopf(id), nullptr);
    EXPECT_EQ(c->statustext(), "Bereit");
}

TEST_F(Auftraege, Einzelheitenfenster) {
    c->einreihen(lk_ops::Auftrag{lk_ops::Auftrag::Kopieren{{{(t / "a.txt").string(), (t / "ziel/a.txt").string()}}}});
    const auto id = c->auftrag_liste()[0].id;
    c->auftrag_klick(id);
    ASSERT_NE(c->auftragsfenster(), nullptr);
    EXPECT_EQ(c->auftragsfenster()->gezeigt().titel, "Kopieren · 1 Eintrag");
    EXPECT_EQ(c->auftragsfenster()->gezeigt().abbrechen_titel, "Aus der Warteschlange nehmen");
    // The end message brings the last progress, which the throttle may have held back: the window of the
    // finished job counts its last file.
    c->meldung(M{M::Gestartet{id}});
    lk_ops::Fortschritt f;
    // The bytes are complete but the file count is still 0 of 1, which is how the display would
    // stay if the end message did not carry newer numbers.
    f.bytes = f.bytes_gesamt = 1;
    f.dateien_gesamt = 1;
    c->meldung(M{M::Fortschritt{id, f}});
    M::Fertig ende{id, "Kopieren", {false, 0}, {}, 0, 0, false};
    f.dateien = 1;
    // Overrides the progress sent above, so the window reaches 1 of 1 files without another
    // progress message.
    ende.stand = f;
    c->meldung(M{ende});
    c->auftragsfenster_aktualisieren();
    EXPECT_EQ(c->auftragsfenster()->gezeigt().summen, "1 Byte von 1 Byte · 1 von 1 Dateien");
    c->auftrag_fenster_zu(id);
    EXPECT_EQ(c->auftragsfenster(), nullptr);
}

TEST_F(Auftraege, KopierenMitDialog) {
    c->aktivieren(0);
    cursor_auf("a.txt");
    // A bare name is accepted for a single source and becomes the name of the copy.
    antworten = {{std::string("kopie.txt"), 0, false}};
    c->befehl_ausfuehren(Befehl::kopieren);
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0].nachricht, "„a.txt“ kopieren nach:");
    EXPECT_EQ(fragen[0].vorgabe, (t / "ziel").string());
    ASSERT_EQ(c->auftrag_liste().size(), 1u);
    EXPECT_EQ(c->auftrag_liste()[0].titel, "Kopieren · a.txt");
    // Lets the first job finish. Its entry stays in the list, because the messages of the
    // recording engine are not passed on.
    frei = true;
    // A target that is no folder for two sources is refused with the message of the targets.
    c->seite(0).markiert = {"a.txt", "b.txt"};
    antworten = {{std::string("gibtsnicht"), 0, false}};
    c->befehl_ausfuehren(Befehl::verschieben);
    // The relative name is resolved against the folder of the active page, not against the other
    // page. Two sources need an existing folder there, so no job is added.
    EXPECT_EQ(c->statustext(), (t / "gibtsnicht").string() + " ist kein Ordner");
    EXPECT_EQ(c->auftrag_liste().size(), 1u);
    EXPECT_EQ(c->seite(0).markiert.size(), 2u);  // the marks stay
}

// F6 on a folder that stays on its file system moves it with one rename; its files and bytes are counted after the
// job, and the job's window shows them, not one item of no bytes.
TEST_F(Auftraege, VerschobenerOrdnerZaehltSeineDateien) {
    // The controller is set before the switch: the queue's thread looks at an first and uses c
    // only when it is true.
    echt->c = c.get();
    echt->an = true;
    // 3 bytes here and 4 in the subfolder give the 7 bytes and 2 files expected at the end.
    t.datei("ordner/a", "123");
    t.datei("ordner/u/b", "4567");
    // The folder was made after SetUp had read the page, so without reading again cursor_auf would
    // not find it.
    c->laden(0, t.pfad().string(), std::nullopt, 0);
    c->aktivieren(0);
    cursor_auf("ordner");
    antworten = {{(t / "ziel").string(), 0, false}};
    c->befehl_ausfuehren(Befehl::verschieben);
    ASSERT_EQ(c->auftrag_liste().size(), 1u);
    const auto id = c->auftrag_liste()[0].id;
    c->auftrag_klick(id);
    ASSERT_NE(c->auftragsfenster(), nullptr);
    // The messages of the real engine need the event loop, which this macro keeps running while it
    // waits. The job is finished first and its numbers follow later, hence the second wait below.
    QTRY_VERIFY_WITH_TIMEOUT(c->auftrag_liste()[0].zustand == Zustand::Fertig, 20000 * lktest::zeitfaktor());
    EXPECT_EQ(lktest::lesen(t / "ziel/ordner/u/b"), "4567");
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(c->auftragsfenster()->gezeigt().summen),
                              QString::fromUtf8("7 Byte von 7 Byte · 2 von 2 Dateien"), 20000 * lktest::zeitfaktor());
    // The late count must not change the state of the finished job.
    EXPECT_EQ(c->auftrag_liste()[0].zustand, Zustand::Fertig);
}

TEST_F(Auftraege, PapierkorbFragtUndEndgueltigMitAbbrechenZuerst) {
    c->aktivieren(0);
    cursor_auf("a.txt");
    // Button 0 confirms in this dialog, while in the one for deleting for good button 0 is
    // "Abbrechen". The same answer therefore queues a job here and none below.
    antworten = {{std::nullopt, 0, false}};
    c->befehl_ausfuehren(Befehl::papierkorb);
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0].titel, "In den Papierkorb legen?");
    EXPECT_TRUE(fragen[0].nachricht.starts_with("1 Eintrag mit 1 Datei (1 Byte):\n· a.txt\n\n")) << fragen[0].nachricht;
    EXPECT_TRUE(fragen[0].nachricht.ends_with("Im Dateimanager lassen sie sich zurücklegen."));
    ASSERT_EQ(c->auftrag_liste().size(), 1u);
    EXPECT_EQ(c->auftrag_liste()[0].art, "In den Papierkorb");
    antworten = {{std::nullopt, 0, false}};  // Return: the pre-selected "Abbrechen"
    c->befehl_ausfuehren(Befehl::loeschen);
    ASSERT_EQ(fragen.size(), 2u);
    EXPECT_EQ(fragen[1].standard, 0u);
    EXPECT_EQ(fragen[1].titel, "Endgültig löschen?");
    EXPECT_EQ(fragen[1].knoepfe, (std::vector<std::string>{"Abbrechen", "Endgültig löschen"}));
    EXPECT_EQ(c->auftrag_liste().size(), 1u);  // the answer "Abbrechen" deletes nothing
}

TEST_F(Auftraege, NeuerOrdnerKette) {
    c->aktivieren(0);
    // One answer may name a whole chain of folders; the missing ones in between are created as
    // well.
    antworten = {{std::string("x/y/z"), 0, false}};
    c->befehl_ausfuehren(Befehl::neuer_ordner);
    EXPECT_TRUE(fs::is_directory(t / "x/y/z"));
    antworten = {{std::string("a.txt"), 0, false}};
    c->befehl_ausfuehren(Befehl::neuer_ordner);
    EXPECT_EQ(c->statustext(), (t / "a.txt").string() + " gibt es schon");
    antworten = {{std::string("   "), 0, false}};
    c->befehl_ausfuehren(Befehl::neue_datei);
    antworten = {{std::string("a.txt"), 0, false}};
    c->befehl_ausfuehren(Befehl::neue_datei);
    EXPECT_TRUE(c->statustext().starts_with((t / "a.txt").string() + ": File exists")) << c->statustext();
    // The existing file keeps its content, so creating a new file must fail on a taken name and
    // never truncate.
    EXPECT_EQ(lktest::lesen(t / "a.txt"), "a");
}

TEST_F(Auftraege, AblegenAufSeite) {
    const auto quelle = t.datei("woanders/d.txt", "d");
    // An empty list of paths is refused before any target is considered.
    EXPECT_FALSE(c->ablegen_pruefen(1, {}, std::nullopt, Qt::NoModifier));
    // A file dropped onto the folder it lies in is refused; onto another folder it is accepted.
    EXPECT_FALSE(c->ablegen_pruefen(0, {(t / "a.txt").string()}, std::nullopt, Qt::NoModifier));
    auto h = c->ablegen_pruefen(1, {quelle.string()}, std::nullopt, Qt::NoModifier);
    ASSERT_TRUE(h);
    EXPECT_EQ(*h, "Verschieben nach „ziel“ · Alt+ kopiert");
    // Without a key the drop moves the file, and Alt turns it into a copy. The hint names the key
    // for the other action each time.
    h = c->ablegen_pruefen(1, {quelle.string()}, std::nullopt, Qt::AltModifier);
    EXPECT_EQ(*h, "Kopieren nach „ziel“ · Strg+ verschiebt");
    // A folder onto itself is refused.
    EXPECT_FALSE(c->ablegen_pruefen(0, {(t / "ziel").string()}, std::nullopt, Qt::NoModifier));
    EXPECT_TRUE(c->ablegen(1, {quelle.string()}, std::nullopt, Qt::AltModifier));
    ASSERT_EQ(c->auftrag_liste().size(), 1u);
    EXPECT_EQ(c->auftrag_liste()[0].art, "Kopieren");
    // The kind is set by hand, so no server is needed to see that this drop is refused.
    c->seite(1).art = OrtArt::Server;
    EXPECT_FALSE(c->ablegen(1, {quelle.string()}, std::nullopt, Qt::NoModifier));
}

TEST_F(Auftraege, ReturnOeffnetDateiMitProgramm) {
    Panel& p = c->seite(0);
    // The row numbers include rows without an entry, so the index has to come from the page and
    // not from eintraege.
    for (std::size_t i = 0; i < p.zeilen(); ++i)
        if (auto* e = p.eintrag(i); e && e->name == "a.txt") c->oeffnen(0, i);
    EXPECT_EQ(geoeffnet, std::vector<std::string>{(t / "a.txt").string()});
}
