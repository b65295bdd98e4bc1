// The file manager's side against real editor children (the program itself, offscreen).
#include "lk-app/editor/editorprozess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gemeinsam/fragen.h"
#include "gemeinsam/testordner.h"
#include "lk-app/editor/editorrolle.h"
#include "lk-app/shell/dialoge.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool warten_bis(const std::function<bool()>& bedingung, std::chrono::seconds grenze = 30s) {
    const auto ende = std::chrono::steady_clock::now() + grenze;
    while (std::chrono::steady_clock::now() < ende) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (bedingung()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return bedingung();
}

struct Kinder : ::testing::Test {
    lktest::Fragen fragen;
    std::vector<dialoge::Dialogfrage>& gestellt = fragen.gestellt;
    std::vector<std::size_t>& antworten = fragen.antworten;
    lktest::TestOrdner o;

    void SetUp() override {
        editorprozess::programm_setzen(LK_PROGRAMM);
        editorprozess::wartezeit_setzen(600s);
    }
    void TearDown() override {
        for (const auto& p : editorprozess::prozesse()) ::kill(static_cast<pid_t>(p.pid), SIGKILL);
        antworten = {1, 1, 1, 1};
        warten_bis([] { return editorprozess::prozesse().empty(); });
    }
    static bool verbunden(std::size_t i = 0) {
        return editorprozess::prozesse().size() > i && editorprozess::prozesse()[i].schreiben >= 0;
    }
    // A started editor restores a snapshot: its text is then unsaved and it writes its own snapshot.
    std::string mit_schnappschuss(const fs::path& datei, std::string_view text) {
        const auto s = o.datei("gerettet.text", text);
        editorprozess::starten(datei.string(), false, std::nullopt, s.string());
        EXPECT_TRUE(warten_bis([&] { return verbunden(); }));
        const std::string id = editorprozess::prozesse().front().id;
        EXPECT_TRUE(warten_bis([&] { return fs::exists(editorrolle::text_datei(id)) && !fs::exists(s); }));
        return id;
    }
};

TEST_F(Kinder, HalloUndWiederverwendungUeberKanonischenPfad) {
    const auto datei = o.datei("a.txt", "a\n");
    fs::create_symlink(datei, o / "verweis.txt");
    editorprozess::oeffnen(datei.string(), true);
    ASSERT_EQ(editorprozess::prozesse().size(), 1u);
    // Opening again before "hallo" starts nothing and sends nothing.
    editorprozess::oeffnen(datei.string(), false);
    EXPECT_EQ(editorprozess::prozesse().size(), 1u);
    ASSERT_TRUE(warten_bis([] { return verbunden(); }));
    const auto& p = editorprozess::prozesse().front();
    EXPECT_TRUE(p.id.starts_with(std::to_string(::getpid()) + "-"));
    // Through the link: the same editor.
    editorprozess::oeffnen((o / "verweis.txt").string(), false);
    EXPECT_EQ(editorprozess::prozesse().size(), 1u);
    // Nothing unsaved: the editor answers at once.
    EXPECT_TRUE(editorprozess::alle_klaeren());
    // A clean end is no crash: no question.
    editorprozess::alle_beenden();
    ASSERT_TRUE(warten_bis([] { return editorprozess::prozesse().empty(); }));
    EXPECT_TRUE(gestellt.empty());
}

TEST_F(Kinder, AbsturzBietetDenGerettetenTextAn) {
    const auto datei = o.datei("b.txt", "alt\n");
    const std::string id = mit_schnappschuss(datei, "neu\n");
    EXPECT_EQ(lktest::lesen(editorrolle::text_datei(id)), "neu\n");
    const pid_t pid = static_cast<pid_t>(editorprozess::prozesse().front().pid);
    antworten = {0};  // "Mit Änderungen wieder öffnen"
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(warten_bis([&] { return !gestellt.empty(); }));
    EXPECT_EQ(gestellt[0].titel, "Der Editor für „b.txt“ wurde unerwartet beendet");
    EXPECT_TRUE(gestellt[0].nachricht.starts_with("Ungesicherte Änderungen an „" + datei.string() + "“ sind gerettet (Stand "))
        << gestellt[0].nachricht;
    EXPECT_EQ(gestellt[0].knoepfe, (std::vector<std::string>{"Mit Änderungen wieder öffnen", "Änderungen verwerfen"}));
    // A new editor took the rescued text over (and removed the old snapshot once its own was written).
    ASSERT_TRUE(warten_bis([] { return verbunden(); }));
    const std::string neu = editorprozess::prozesse().front().id;
    EXPECT_NE(neu, id);
    ASSERT_TRUE(warten_bis([&] { return fs::exists(editorrolle::text_datei(neu)) && !fs::exists(editorrolle::text_datei(id)); }));
    EXPECT_EQ(lktest::lesen(editorrolle::text_datei(neu)), "neu\n");
    EXPECT_EQ(lktest::lesen(datei), "alt\n");
}

TEST_F(Kinder, KeineAntwortHaltDasBeendenAufBisZurGrenze) {
    const auto datei = o.datei("c.txt", "c\n");
    mit_schnappschuss(datei, "c geändert\n");
    // The editor asks its user, who never answers.
    editorprozess::wartezeit_setzen(1500ms);
    EXPECT_FALSE(editorprozess::alle_klaeren());
}

TEST_F(Kinder, EinEditorDerBeimKlaerenStirbtGiltAlsGeklaert) {
    const auto datei = o.datei("d.txt", "d\n");
    const std::string id = mit_schnappschuss(datei, "d geändert\n");
    const pid_t pid = static_cast<pid_t>(editorprozess::prozesse().front().pid);
    std::thread moerder([pid] {
        std::this_thread::sleep_for(500ms);
        ::kill(pid, SIGKILL);
    });
    EXPECT_TRUE(editorprozess::alle_klaeren());
    moerder.join();
    // Then the crash is noticed and its text offered; "verwerfen" removes both files.
    antworten = {1};
    ASSERT_TRUE(warten_bis([&] { return !gestellt.empty(); }));
    EXPECT_FALSE(fs::exists(editorrolle::text_datei(id)));
    EXPECT_FALSE(fs::exists(editorrolle::info_datei(id)));
}

TEST_F(Kinder, VerwaisteSchnappschuesseBeimStart) {
    fs::create_directories(editorrolle::ordner());
    auto schreiben = [](const std::string& name, const std::string& inhalt) {
        std::ofstream(editorrolle::ordner() / name) << inhalt;
    };
    // A running editor (our own pid stands in), a dead one, one without text, one whose path does not decode.
    schreiben("lebt.info", editorrolle::info_text(::getpid(), "/x/lebt.txt"));
    schreiben("lebt.text", "l");
    schreiben("tot.info", editorrolle::info_text(-5, "/x/mit blank ä.txt"));
    schreiben("tot.text", "t");
    schreiben("ohne.info", editorrolle::info_text(0, "/x/ohne.txt"));
    schreiben("kaputt.info", "0\n/x/roh\n");
    schreiben("kaputt.text", "k");
    antworten = {1, 1, 1};
    editorprozess::verwaiste_anbieten();
    ASSERT_EQ(gestellt.size(), 1u);
    EXPECT_EQ(gestellt[0].titel, "Der Editor für „mit blank ä.txt“ wurde unerwartet beendet");
    EXPECT_TRUE(fs::exists(editorrolle::ordner() / "lebt.info"));
    EXPECT_FALSE(fs::exists(editorrolle::ordner() / "tot.text"));
    EXPECT_FALSE(fs::exists(editorrolle::ordner() / "ohne.info"));
    EXPECT_FALSE(fs::exists(editorrolle::ordner() / "kaputt.info"));
    fs::remove_all(editorrolle::ordner());
}

}  // namespace
