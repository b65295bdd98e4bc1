/*
 * Checks the quit flow against a fake queue and an environment of recording lambdas, so that no
 * window, server or real job is needed. A test sets the fixture's fields, calls soll_beenden and
 * compares the answer with what protokoll recorded. When the answer is Spaeter, the test plays the
 * outside world by hand: weiter after a job has ended, hochgeladen for the result of an upload,
 * until beendet counts the end of the program or the quit is called off. The clean-up steps of
 * wird_beendet are checked separately, for their order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lk-app/shell/beenden.h"

using beenden::Antwort;
using H = beenden::Umgebung::Hochladen;

namespace {

// abbrechen only counts its calls and leaves zahl alone. A test lowers zahl itself, as if the
// cancelled jobs ended some time later.
struct FalscheSchlange final : beenden::Schlange {
    std::uint64_t zahl = 0;
    bool flagge = false;
    int abgebrochen = 0;
    std::uint64_t anzahl() const override { return zahl; }
    void beenden_setzen(bool an) override { flagge = an; }
    void abbrechen() override { ++abgebrochen; }
};

struct Quit : ::testing::Test {
    FalscheSchlange schlange;
    bool mit_schlange = true;
    std::vector<std::string> protokoll;  // every question, report and step, in order
    bool trotzdem = true;
    H hochladen = H::UndBeenden;
    bool editoren = true;
    std::vector<beenden::Offen> offen;
    std::uint64_t hochgeladen = 0;
    int beendet = 0;
    // Declared last, because umgebung() runs while the fixture is being built and hands out
    // lambdas that hold this. They read the fields when called, so a test can still change answers
    // and counts afterwards.
    beenden::Ablauf ablauf{umgebung()};

    beenden::Umgebung umgebung() {
        beenden::Umgebung u;
        u.hochladen_fragen = [this](std::string_view liste, std::string_view ordner) {
            protokoll.push_back(std::string("frage hochladen: ") + std::string(liste) + " | " + std::string(ordner));
            return hochladen;
        };
        u.trotzdem_fragen = [this] {
            protokoll.emplace_back("frage trotzdem");
            return trotzdem;
        };
        u.schlange = [this]() -> beenden::Schlange* { return mit_schlange ? &schlange : nullptr; };
        u.bearbeitungsordner = [] { return std::string("/cache/Server-Bearbeitung"); };
        u.melden = [this](std::string_view t) { protokoll.push_back("melden: " + std::string(t)); };
        u.programm_beenden = [this] { ++beendet; };
        // The inner lambda takes n by copy, since it outlives the call that made it; n points to a
        // string literal and so stays valid.
        auto schritt = [this](const char* n) { return [this, n] { protokoll.emplace_back(n); }; };
        u.fenster_sichern = schritt("fenster");
        u.zustand_speichern = schritt("zustand");
        u.server_trennen = schritt("server");
        u.fragen_aufraeumen = schritt("fragen");
        u.lauf_ende = schritt("merker");
        u.protokoll = [this](std::string_view t) { protokoll.push_back("log: " + std::string(t)); };
        return u;
    }
    void SetUp() override {
        beenden::Bearbeitungen b;
        b.klaeren = [this] {
            protokoll.emplace_back("editoren");
            return editoren;
        };
        b.offen = [this] { return offen; };
        // Gives the number of uploads started, which is how many reports through hochgeladen the
        // flow then waits for; 0 means there is nothing to wait for.
        b.alle_hochladen = [this] {
            protokoll.emplace_back("hochladen");
            return hochgeladen;
        };
        b.aufraeumen = [this] { protokoll.emplace_back("bearbeitungen weg"); };
        b.editoren_beenden = [this] { protokoll.emplace_back("editoren enden"); };
        ablauf.bearbeitungen_setzen(std::move(b));
    }
};

}  // namespace

TEST_F(Quit, OhneAuftraegeSofort) {
    EXPECT_EQ(ablauf.soll_beenden(), Antwort::Jetzt);
    EXPECT_EQ(protokoll, (std::vector<std::string>{"editoren"}));
    // No queue at all is treated like an empty one.
    mit_schlange = false;
    EXPECT_EQ(ablauf.soll_beenden(), Antwort::Jetzt);
    EXPECT_FALSE(ablauf.laeuft());
}

TEST_F(Quit, EinEditorVerweigertUndNichtsWeiterGeschieht) {
    editoren = false;
    schlange.zahl = 1;
    offen = {{"a.txt", "nas"}};
    EXPECT_EQ(ablauf.soll_beenden(), Antwort::Abbrechen);
    // The editors are asked first, and a refusal ends the quit before the questions about uploads
    // and jobs, although both would be due here.
    EXPECT_EQ(protokoll, (std::vector<std::string>{"editoren"}));
    EXPECT_FALSE(schlange.flagge);
}

TEST_F(Quit, LaufenderAuftragFragtUndWartet) {
    schlange.zahl = 2;
    trotzdem = false;
    // A "no" must leave the queue untouched: neither the flag is set nor a job cancelled.
    EXPECT_EQ(ablauf.soll_beenden(), Antwort::Abbrechen);
    EXPECT_FALSE(schlange.flagge);
    EXPECT_EQ(schlange.abgebrochen, 0);

    trotzdem = true;
    EXPECT_EQ(ablauf.soll_beenden(), Antwort::Spaeter);
    EXPECT_TRUE(ablauf.laeuft());
    // The flag goes up together with the cancelling and stays up while the quit waits for the
    // queue to empty.
    EXPECT_TRUE(schlange.flagge);
    EXPECT_EQ(schlange.abgebrochen, 1);
    // A second request while waiting asks nothing again.
    protokoll.clear();
    EXPECT_EQ(ablauf.soll_beenden(), Antwort::Spaeter);
    EXPECT_TRUE(protokoll.empty());

    schlange.zahl = 1;
    // One job is still left, so this call must not end the program; the next one, at zero, does.
    ablauf.weiter();
    EXPECT_EQ(beendet, 0);
    schlange.zahl = 0;
    ablauf.weiter();
    EXPECT_EQ(beendet, 1);
    ablauf.weiter();  // late messages of skipped jobs
    EXPECT_EQ(beendet, 1);
}

// "Abbrechen und beenden" with server files to upload, then an upload fails: the program stays open, and
// the queue must run jobs again; a later quit asks afresh.
TEST_F(Quit, AbgesagtesBeendenGibtDieSchlangeFrei) {
    schlange.zahl = 1;
    offen = {{"a.txt", "nas"}, {"b.yaml", "web"}};
    hochgeladen = 2;
    EXPECT_EQ(ablauf.soll_beenden(), Antwort::Spaeter);
    // Both questions come before the first upload starts, so a "no" to the second one leaves
    // nothing half done.
    EXPECT_EQ(protokoll, (std::vector<std::string>{"editoren",
                                                   "frage hochladen: • a.txt auf „nas“\n• b.yaml auf „web“ | "
                                                   "/cache/Server-Bearbeitung",
                                                   "frage trotzdem", "hochladen"}));
    EXPECT_TRUE(schlange.flagge);
    schlange.zahl = 0;
    ablauf.weiter();  // the job's end message: uploads still outstanding
    EXPECT_TRUE(ablauf.laeuft());
    ablauf.hochgeladen(false);
    EXPECT_TRUE(ablauf.laeuft());  // waits for the other upload too
    protokoll.clear();
    // The second upload succeeds, but the earlier failure still counts: the quit is called off
    // only now, when both reports are in.
    ablauf.hochgeladen(true);
    EXPECT_EQ(beendet, 0);
    EXPECT_FALSE(ablauf.laeuft());
    // A flag left set would keep the queue in its quitting state although the program stays open.
    EXPECT_FALSE(schlange.flagge);
    EXPECT_EQ(protokoll, (std::vector<std::string>{"melden: Nicht alles hochgeladen; Larkspan bleibt offen"}));

    ablauf.hochgeladen(false);  // a stray report changes nothing
    ablauf.weiter();
    EXPECT_EQ(beendet, 0);
    schlange.zahl = 1;
    protokoll.clear();
    // No upload starts this time, so the empty queue alone is enough to end the program.
    hochgeladen = 0;
    EXPECT_EQ(ablauf.soll_beenden(), Antwort::Spaeter);
    EXPECT_TRUE(schlange.flagge);
    schlange.zahl = 0;
    ablauf.weiter();
    EXPECT_EQ(beendet, 1);
}

TEST_F(Quit, NurHochladen) {
    mit_schlange = false;
    offen = {{"a.txt", "nas"}};
    struct Fall {
        H antwort;
        std::uint64_t gestartet;
        Antwort erwartet;
        bool hochladen_gerufen;
    };
    // gestartet is 1 in the first two cases to show that the count plays no part unless uploading
    // was chosen. In the third, uploading is chosen but nothing starts, so the quit goes ahead at
    // once.
    for (const Fall& f : {Fall{H::Abbrechen, 1, Antwort::Abbrechen, false},
                          Fall{H::TrotzdemBeenden, 1, Antwort::Jetzt, false},
                          Fall{H::UndBeenden, 0, Antwort::Jetzt, true}}) {
        protokoll.clear();
        hochladen = f.antwort;
        hochgeladen = f.gestartet;
        EXPECT_EQ(ablauf.soll_beenden(), f.erwartet);
        EXPECT_EQ(std::ranges::count(protokoll, std::string("hochladen")), f.hochladen_gerufen ? 1 : 0);
        EXPECT_FALSE(ablauf.laeuft());
    }
    hochladen = H::UndBeenden;
    hochgeladen = 1;
    EXPECT_EQ(ablauf.soll_beenden(), Antwort::Spaeter);
    EXPECT_TRUE(ablauf.laeuft());
    // An upload is still outstanding, so a message from the queue side must not end the program.
    ablauf.weiter();
    EXPECT_EQ(beendet, 0);
    ablauf.hochgeladen(true);
    EXPECT_EQ(beendet, 1);
}

TEST_F(Quit, AufraeumenInDerReihenfolge) {
    ablauf.wird_beendet();
    // The order is part of the contract: window and state are saved first, the edited copies go
    // before the servers are disconnected, and the run's marker comes last.
    EXPECT_EQ(protokoll, (std::vector<std::string>{"fenster", "zustand", "log: Beenden", "bearbeitungen weg", "server",
                                                   "fragen", "editoren enden", "merker"}));
}
