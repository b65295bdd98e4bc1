// The file manager's side against real editor children (the program itself, offscreen).
#include "lk-app/editor/editorprozess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "gemeinsam/fragen.h"
#include "gemeinsam/handuhr.h"
#include "gemeinsam/stiller_controller.h"
#include "gemeinsam/testordner.h"
#include "gemeinsam/warten.h"
#include "lk-app/editor/editorrolle.h"
#include "lk-app/einstellungen/fehlersuche.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/plattform/version.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using lktest::warten_bis;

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
    // Its heap may use huge pages (large documents build large trees).
    const std::string umgebung = lktest::lesen(fs::path("/proc") / std::to_string(p.pid) / "environ");
    EXPECT_NE(umgebung.find(std::string_view("\0GLIBC_TUNABLES=glibc.malloc.hugetlb=1\0", 39)), std::string::npos);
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

// A fatal signal in an editor child leaves a crash file of that process, as one in the file manager does.
TEST_F(Kinder, AbsturzImEditorHinterlaesstAbsturzdatei) {
    // No core files from the children.
    rlimit vorher{};
    ::getrlimit(RLIMIT_CORE, &vorher);
    rlimit aus = vorher;
    aus.rlim_cur = 0;
    ::setrlimit(RLIMIT_CORE, &aus);
    const auto seit = std::chrono::system_clock::now() - 2s;
    struct Fall {
        int signal;
        std::string_view zeile;
    };
    const Fall faelle[] = {{SIGSEGV, "Signal 11 (SIGSEGV)"}, {SIGABRT, "Signal 6 (SIGABRT)"}};
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.zeile);
        const auto datei = o.datei(fmt::format("s{}.txt", f.signal), "s\n");
        editorprozess::oeffnen(datei.string(), false);
        ASSERT_TRUE(warten_bis([] { return verbunden(); }));
        const auto pid = static_cast<pid_t>(editorprozess::prozesse().front().pid);
        ::kill(pid, f.signal);
        ASSERT_TRUE(warten_bis([] { return editorprozess::prozesse().empty(); }));
        std::optional<fs::path> gefunden;
        for (const auto& b : fehlersuche::berichte(seit))
            if (b.filename().string().ends_with(fmt::format("-{}.crash", pid))) gefunden = b;
        ASSERT_TRUE(gefunden) << "keine Absturzdatei des Editors " << pid << " in " << konfig::zustands_ordner();
        const std::string text = lktest::lesen(*gefunden);
        EXPECT_TRUE(text.starts_with(fmt::format("Larkspan {}, Start ", version::nummer()))) << text;
        EXPECT_NE(text.find(fmt::format("Prozess {}\n", pid)), std::string::npos) << text;
        EXPECT_NE(text.find(f.zeile), std::string::npos) << text;
    }
    ::setrlimit(RLIMIT_CORE, &vorher);
}

TEST_F(Kinder, SichernUnterNimmtDenEditorMitZurNeuenDatei) {
    const auto alt = o.datei("alt.json", "{\"a\": 1}\n");
    const auto neu = o.datei("neu.yaml", "a: 1\n");
    const std::string id = mit_schnappschuss(alt, "a: 1\nb: 2\n");
    // What the editor reports after "Sichern unter …" (a normal save reports its own path again).
    editorprozess::meldung(id, "gesichert " + alt.string());
    EXPECT_EQ(editorprozess::prozesse().front().pfad, alt.string());
    editorprozess::meldung(id, "gesichert " + (o / "gibt es nicht.yaml").string());
    EXPECT_EQ(editorprozess::prozesse().front().pfad, alt.string());
    // The settings, written for this file's language, stay the settings.
    const fs::path einstellungen = konfig::ordner() / "einstellungen.yaml";
    fs::create_directories(einstellungen.parent_path());
    std::ofstream(einstellungen).flush();
    editorprozess::meldung(id, "gesichert " + einstellungen.string());
    EXPECT_EQ(editorprozess::prozesse().front().pfad, alt.string());
    fs::remove(einstellungen);
    editorprozess::meldung(id, "gesichert " + neu.string());
    EXPECT_EQ(editorprozess::prozesse().front().pfad, neu.string());
    // F4 on the new file finds this editor; the old one gets an editor of its own.
    editorprozess::oeffnen(neu.string(), false);
    EXPECT_EQ(editorprozess::prozesse().size(), 1u);
    // A crash offers the text for the file it belongs to, and reopens that one.
    antworten = {0};
    ::kill(static_cast<pid_t>(editorprozess::prozesse().front().pid), SIGKILL);
    ASSERT_TRUE(warten_bis([&] { return !gestellt.empty(); }));
    EXPECT_EQ(gestellt[0].titel, "Der Editor für „neu.yaml“ wurde unerwartet beendet");
    ASSERT_TRUE(warten_bis([] { return verbunden(); }));
    EXPECT_EQ(editorprozess::prozesse().front().pfad, neu.string());
    editorprozess::oeffnen(alt.string(), false);
    EXPECT_EQ(editorprozess::prozesse().size(), 2u);
    EXPECT_EQ(lktest::lesen(alt), "{\"a\": 1}\n");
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

// A display of its own (Xvfb), so that an editor child can be typed into like by its user. Empty when
// there is no Xvfb or it does not start.
struct Anzeige {
    pid_t pid = -1;
    std::string name;

    Anzeige() {
        if (::access("/usr/bin/Xvfb", X_OK) != 0) return;
        int rohr[2];
        if (::pipe2(rohr, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, rohr[1], 3);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24", nullptr};
        const int rc = ::posix_spawn(&pid, "/usr/bin/Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(rohr[1]);
        if (rc != 0) pid = -1;
        std::string nummer;
        pollfd p{rohr[0], POLLIN, 0};
        char c = 0;
        while (pid > 0 && ::poll(&p, 1, 60'000) == 1 && ::read(rohr[0], &c, 1) == 1 && c != '\n') nummer += c;
        ::close(rohr[0]);
        if (!nummer.empty()) name = ":" + nummer;
    }
    ~Anzeige() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
};

// Sets environment variables for the children started meanwhile, and puts the old values back.
struct Umgebung {
    std::vector<std::pair<std::string, std::optional<std::string>>> alt;
    void setzen(const std::string& name, const std::string& wert) {
        const char* v = std::getenv(name.c_str());
        alt.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        ::setenv(name.c_str(), wert.c_str(), 1);
    }
    ~Umgebung() {
        for (auto& [name, wert] : alt) {
            if (wert) ::setenv(name.c_str(), wert->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
};

// Keys for the editor children as from a keyboard: a display of its own for the children started meanwhile,
// and xdotool typing into a child's window. `fehlt` says why not, when xdotool or Xvfb is missing.
struct Tastatur {
    std::optional<Anzeige> anzeige;
    Umgebung umgebung;
    std::string fehlt;

    Tastatur() {
        if (::access("/usr/bin/xdotool", X_OK) != 0) {
            fehlt = "xdotool fehlt: ohne es kommen keine Tasten ins Kind";
            return;
        }
        anzeige.emplace();
        if (anzeige->name.empty()) {
            fehlt = "Xvfb fehlt oder startet nicht: das Kind braucht eine Anzeige für Tasten";
            return;
        }
        umgebung.setzen("DISPLAY", anzeige->name);
        umgebung.setzen("QT_QPA_PLATFORM", "xcb");
    }
    // Types into the visible window of the child `pid` whose title begins with `titel` (a pattern of xdotool).
    // xdotool's waits for the window and its focus have no end of their own: a child that died meanwhile would
    // hold the test for ever, so they get two minutes.
    static bool tippen(pid_t pid, std::string_view titel, std::string_view was) {
        const std::string befehl = fmt::format(
            "timeout 120 xdotool search --all --sync --onlyvisible --pid {} --name '^{}' windowfocus --sync type "
            "--delay 40 '{}' >/dev/null 2>&1",
            pid, titel, was);
        return std::system(befehl.c_str()) == 0;
    }
};

// The user types into a real editor child; one snapshot tick later the child is killed. The offer
// reopens that tick's text, unsaved, in a new editor; the file itself is untouched.
TEST_F(Kinder, GetipptUndEinenTaktSpaeterGetoetet) {
    const Tastatur tastatur;
    if (!tastatur.fehlt.empty()) GTEST_SKIP() << tastatur.fehlt;
    const auto datei = o.datei("e.txt", "alt\n");
    editorprozess::oeffnen(datei.string(), false);
    ASSERT_TRUE(warten_bis([] { return verbunden(); }));
    const std::string id = editorprozess::prozesse().front().id;
    const auto pid = static_cast<pid_t>(editorprozess::prozesse().front().pid);
    // Key events from the display into the child's window, as from a keyboard (the caret starts at 0).
    auto tippen = [&](std::string_view was) { return Tastatur::tippen(pid, "e\\.txt", was); };
    // Keys that come while the window is still settling may get lost: one key first, until a snapshot
    // shows that keys arrive.
    std::string schnappschuss;
    for (int k = 0; k < 5 && schnappschuss.empty(); ++k) {
        ASSERT_TRUE(tippen("x"));
        warten_bis([&] { return fs::exists(editorrolle::text_datei(id)); }, 20s);
        schnappschuss = lktest::lesen(editorrolle::text_datei(id));
    }
    ASSERT_TRUE(schnappschuss.ends_with("alt\n") && schnappschuss != "alt\n") << schnappschuss;
    // The change; the next tick writes it.
    ASSERT_TRUE(tippen("neu "));
    const std::string soll = schnappschuss.substr(0, schnappschuss.size() - 4) + "neu alt\n";
    ASSERT_TRUE(warten_bis([&] { return lktest::lesen(editorrolle::text_datei(id)) == soll; }))
        << lktest::lesen(editorrolle::text_datei(id));
    antworten = {0};  // "Mit Änderungen wieder öffnen"
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(warten_bis([&] { return !gestellt.empty(); }));
    EXPECT_EQ(gestellt[0].titel, "Der Editor für „e.txt“ wurde unerwartet beendet");
    // The new editor holds the text as unsaved: it writes a snapshot of its own, the old one goes.
    ASSERT_TRUE(warten_bis([] { return verbunden(); }));
    const std::string neu = editorprozess::prozesse().front().id;
    EXPECT_NE(neu, id);
    ASSERT_TRUE(warten_bis([&] { return fs::exists(editorrolle::text_datei(neu)) && !fs::exists(editorrolle::text_datei(id)); }));
    EXPECT_EQ(lktest::lesen(editorrolle::text_datei(neu)), soll);
    EXPECT_EQ(lktest::lesen(datei), "alt\n");
    // The children end before their display does.
    TearDown();
}

// A text too long for a snapshot: the user types into a real editor child, which is then killed. There was
// no snapshot, yet there were unsaved changes: the file manager says they could not be kept, not that there
// were none.
TEST_F(Kinder, ZuLangFuerEineKopieUndGetoetet) {
    const Tastatur tastatur;
    if (!tastatur.fehlt.empty()) GTEST_SKIP() << tastatur.fehlt;
    auto c = lktest::stiller_controller(std::make_unique<lktest::Handuhr>());
    controller_setzen(c.get());
    const std::string zeile = "Zeile mit Text " + std::string(1'000, '.') + "\n";
    std::string inhalt;
    inhalt.reserve(editorrolle::SCHNAPPSCHUSS_GRENZE + 2 * zeile.size());
    while (inhalt.size() <= editorrolle::SCHNAPPSCHUSS_GRENZE) inhalt += zeile;
    const auto datei = o.datei("lang.txt", inhalt);
    editorprozess::oeffnen(datei.string(), false);
    ASSERT_TRUE(warten_bis([] { return verbunden(); }));
    const std::string id = editorprozess::prozesse().front().id;
    const auto pid = static_cast<pid_t>(editorprozess::prozesse().front().pid);
    // Keys that come while the text is still being read are dropped: a key, then up to three ticks, again.
    for (int k = 0; k < 10 && !editorprozess::prozesse().front().ungerettet; ++k) {
        ASSERT_TRUE(Tastatur::tippen(pid, "lang\\.txt", "x"));
        warten_bis([] { return editorprozess::prozesse().front().ungerettet; }, 16s);
    }
    ASSERT_TRUE(editorprozess::prozesse().front().ungerettet);
    EXPECT_FALSE(fs::exists(editorrolle::text_datei(id)));
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(warten_bis([] { return editorprozess::prozesse().empty(); }));
    EXPECT_TRUE(gestellt.empty());
    EXPECT_EQ(c->statustext(), "Der Editor für „lang.txt“ wurde unerwartet beendet; seine ungesicherten Änderungen "
                               "ließen sich nicht retten (keine Sicherungskopie). Die Datei selbst ist unverändert.");
    EXPECT_EQ(c->statusart(), 3);
    EXPECT_EQ(lktest::lesen(datei).size(), inhalt.size());
    controller_setzen(nullptr);
    TearDown();
}

}  // namespace
