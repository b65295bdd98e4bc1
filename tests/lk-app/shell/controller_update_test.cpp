/*
 * Feeds hand-made UpdateMeldung values into LKController::update_meldung and checks where each one
 * surfaces: status line, dialog question, log file, stored update state or the installation
 * callback. The fixture replaces the questioner, the clock, the installer and the log folder, so a
 * test gets its answer at once and nothing is downloaded. The questioner, the log folder and
 * UPDATE_LAEUFT are shared by the whole process and outlive a controller, which is why TearDown
 * puts them back. The later tests cover the restart after an installation and editors that refuse
 * to give up their changes.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "gemeinsam/handuhr.h"
#include "gemeinsam/konfigordner.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/einstellungen/protokoll_naht.h"
#include "lk-app/einstellungen/update.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/plattform/version.h"

namespace {

using update::UpdateMeldung;

struct Meldungen : ::testing::Test {
    lktest::KonfigOrdner k;
    lktest::TestOrdner log;
    std::unique_ptr<LKController> c;
    std::vector<dialoge::Dialogfrage> fragen;
    // Read afresh at each question, so a test can swap it after SetUp. The default 0 is the index
    // of the first button, which for a new version is "Jetzt installieren".
    std::function<std::size_t(const dialoge::Dialogfrage&)> antwort = [](const dialoge::Dialogfrage&) { return 0; };
    // Versions handed to the replaced installer, in order; an empty list proves that no
    // installation was started.
    std::vector<update::Version> installiert;
    const update::Version neu{"0.73.0", "- schneller", "https://x/z.zip", "https://x/z.zip.sha256"};

    void SetUp() override {
        protokoll::naht::zuruecksetzen();
        protokoll::naht::ordner_setzen(log.pfad());
        // The question is recorded before antwort runs, so fragen.back() is the latest one even if
        // the answer depends on it. The lambda holds this and must be taken out again before the
        // fixture goes away.
        dialoge::fragesteller_setzen([this](const dialoge::Dialogfrage& f) {
            fragen.push_back(f);
            return dialoge::Dialogantwort{std::nullopt, antwort(f), false};
        });
        // The controller owns the clock and no pointer to it is kept, because no test of this
        // fixture moves time.
        c = std::make_unique<LKController>(std::make_unique<lktest::Handuhr>());
        c->ton_spieler([](std::string_view) {});
        c->bewegung_pruefer([] { return true; });
        c->kuerzel_quelle([] { return std::vector<std::pair<FTaste, std::string>>{}; });
        c->fenster_bauen();
        // The replacement only records the version and never reports an end. UPDATE_LAEUFT
        // therefore stays set once an installation was accepted, which JetztInstallierenNurEinmal
        // builds on.
        c->update_installation_setzen([this](const update::Version& v) { installiert.push_back(v); });
    }
    void TearDown() override {
        // No recorded installation ever finishes, so the flag is cleared by hand; left set, it
        // would make the next test in this process start with an update under way.
        update::UPDATE_LAEUFT.store(false);
        dialoge::fragesteller_setzen(nullptr);
        protokoll::naht::ordner_setzen({});
    }
    std::string protokoll_text() const { return lktest::lesen(log / "app.log"); }
};

TEST_F(Meldungen, VersucheInDerStatuszeile) {
    // The values are attempt, number of attempts, last error and seconds to wait. The status line
    // drops the bracketed curl detail from the error and keeps only the readable part.
    c->update_meldung({UpdateMeldung::Versuch{2, 4, "Update-Server nicht erreichbar (curl: (6) x)", 10}});
    EXPECT_EQ(c->statustext(), "Update-Server nicht erreichbar – Versuch 2 von 4 in 10 s …");
    // Without an error and a waiting time the attempt itself is running, so the text speaks of the
    // search and not of a pause.
    c->update_meldung({UpdateMeldung::Versuch{3, 4, {}, {}}});
    EXPECT_EQ(c->statustext(), "Suche nach Updates (Versuch 3 von 4) …");
    // With a single attempt planned, "Versuch 1 von 1" would say nothing, so the count is left
    // out.
    c->update_meldung({UpdateMeldung::Versuch{1, 1, {}, {}}});
    EXPECT_EQ(c->statustext(), "Suche nach Updates …");
    // An error in the status line stays.
    c->melden("Kaputt");
    c->update_meldung({UpdateMeldung::Versuch{2, 4, {}, {}}});
    c->update_meldung({UpdateMeldung::Aktuell{1'800'000'000, false}});
    EXPECT_EQ(c->statustext(), "Kaputt");
    EXPECT_TRUE(fragen.empty());
    // The second value tells whether the user asked for the search. With false the result stayed
    // silent above; with true the same result opens a dialog, even though the error still stands
    // in the status line.
    c->update_meldung({UpdateMeldung::Aktuell{1'800'000'000, true}});
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0].titel, "Larkspan ist aktuell");
    EXPECT_EQ(fragen[0].nachricht, fmt::format("Version {} ist die neueste.", version::nummer()));
}

TEST_F(Meldungen, FehlschlagVonHandUndAutomatisch) {
    // A search started by hand reports its failure in a dialog; the same failure with false goes
    // to the status line only, so an automatic search does not interrupt.
    c->update_meldung({UpdateMeldung::Fehlgeschlagen{"weg", true}});
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0].titel, "Update-Suche fehlgeschlagen");
    c->update_meldung({UpdateMeldung::Fehlgeschlagen{"weg", false}});
    EXPECT_EQ(c->statustext(), "Update-Suche nach 4 Versuchen fehlgeschlagen: weg");
    c->update_meldung({UpdateMeldung::NichtInstalliert{"Prüfsumme stimmt nicht, Download beschädigt"}});
    EXPECT_EQ(fragen.back().titel, "Update nicht installiert");
    EXPECT_EQ(fragen.back().nachricht, "Prüfsumme stimmt nicht, Download beschädigt\n\nDie bisherige Version läuft weiter.");
}

TEST_F(Meldungen, EscapeUeberspringtDieVersion) {
    // None of the three buttons is called "Abbrechen", so abbruch_index gives the last one, index
    // 2. Escape on this question therefore means "Diese Version überspringen", not "Später".
    antwort = [](const dialoge::Dialogfrage& f) { return dialoge::abbruch_index(f.knoepfe); };
    c->update_meldung({UpdateMeldung::Neu{neu, false}});
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0].titel, "Larkspan 0.73.0 ist verfügbar");
    EXPECT_EQ(fragen[0].knoepfe, (std::vector<std::string>{"Jetzt installieren", "Später", "Diese Version überspringen"}));
    EXPECT_TRUE(fragen[0].nachricht.starts_with(fmt::format("Installiert ist {}.\n\n- schneller\n\n", version::nummer())));
    // The skipped version is loaded back through stand_laden, so this checks what was stored and
    // not just what the controller remembers.
    EXPECT_EQ(update::stand_laden().uebersprungen, std::optional<std::string>("0.73.0"));
    EXPECT_NE(protokoll_text().find("Update 0.73.0 wird übersprungen\n"), std::string::npos);
    EXPECT_TRUE(installiert.empty());
}

TEST_F(Meldungen, JetztInstallierenNurEinmal) {
    c->update_meldung({UpdateMeldung::Neu{neu, true}});
    ASSERT_EQ(installiert.size(), 1u);
    EXPECT_EQ(installiert[0], neu);
    EXPECT_TRUE(update::UPDATE_LAEUFT.load());
    EXPECT_EQ(c->statustext(), "Update 0.73.0 wird geladen …");
    // The flag from the first acceptance is still set, so the second report must not reach the
    // installer.
    c->update_meldung({UpdateMeldung::Neu{neu, true}});
    EXPECT_EQ(installiert.size(), 1u);  // one installation at a time
    c->update_suchen_aktion();
    EXPECT_EQ(c->statustext(), "Update-Suche läuft schon");
}

TEST_F(Meldungen, NeustartNichtVorbereitet) {
    // Stands in for preparing the restart and fails; the controller then has to ask the user to
    // restart by hand and write the reason to the log.
    c->update_neustart_setzen([](const std::filesystem::path&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("Neustart nicht vorbereitet: kaputt"));
    });
    c->update_meldung({UpdateMeldung::Installiert{"/opt/Larkspan", "0.73.0"}});
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0].titel, "Update installiert");
    EXPECT_EQ(fragen[0].nachricht, "Bitte Larkspan beenden und neu öffnen.");
    EXPECT_NE(protokoll_text().find("Update 0.73.0 installiert, Neustart fehlgeschlagen: Neustart nicht vorbereitet: kaputt"),
              std::string::npos);
    EXPECT_FALSE(c->neustart_vorbereitet());
}

TEST_F(Meldungen, AutomatischAusUndAn) {
    // Each call flips the stored setting. The first one switches the automatic search off because
    // the fresh configuration starts with it on.
    c->update_auto(nullptr);
    EXPECT_TRUE(update::stand_laden().auto_aus);
    c->update_auto(nullptr);
    EXPECT_FALSE(update::stand_laden().auto_aus);
}

// The restart goes the normal quit way: an editor that keeps its changes calls the quit off and the restart
// with it; otherwise the program is told to end (and the watchdog waits for that).
TEST_F(Meldungen, NeustartUeberDasNormaleBeenden) {
    int beendet = 0;
    // Counts the requests to end the program; the real way out would take the test process with
    // it.
    c->programm_beender([&] { ++beendet; });
    c->update_neustart_setzen([](const std::filesystem::path&) -> std::expected<void, std::string> { return {}; });
    // Captured by reference in klaeren, so changing it later alters the answer of the callback
    // that has already been moved into the controller.
    bool editor_gibt_nach = false;
    beenden::Bearbeitungen b;
    b.klaeren = [&] { return editor_gibt_nach; };
    c->beenden_ablauf().bearbeitungen_setzen(std::move(b));

    c->update_meldung({UpdateMeldung::Installiert{"/opt/Larkspan", "0.73.0"}});
    EXPECT_EQ(beendet, 0);
    EXPECT_FALSE(c->neustart_vorbereitet());
    // Calling off the restart does not undo the installation: the new version is in place and
    // waits for the next start.
    EXPECT_EQ(c->statustext(), "Update 0.73.0 installiert; es gilt ab dem nächsten Start.");
    EXPECT_NE(protokoll_text().find("Neustart abgesagt, Larkspan läuft weiter"), std::string::npos);

    editor_gibt_nach = true;
    c->update_meldung({UpdateMeldung::Installiert{"/opt/Larkspan", "0.73.0"}});
    EXPECT_EQ(beendet, 1);
    EXPECT_TRUE(c->neustart_vorbereitet());
}

TEST_F(Meldungen, EditorBehaeltSeinenTextKeinDownload) {
    beenden::Bearbeitungen b;
    // The editor is asked before the download begins, not just before the restart. Its refusal
    // leaves both the installer uncalled and UPDATE_LAEUFT unset, so a later attempt is not
    // blocked.
    b.klaeren = [] { return false; };
    c->beenden_ablauf().bearbeitungen_setzen(std::move(b));
    c->update_meldung({UpdateMeldung::Neu{neu, true}});
    EXPECT_TRUE(installiert.empty());
    EXPECT_FALSE(update::UPDATE_LAEUFT.load());
}

}  // namespace
