// Remote editing against OpenSSH's sftp-server (over pipes, through a relay that can drop the connection, and
// once through a loopback sshd): fetch, save, the poll's two-tick rule, uploads, the question about a file that
// changed on the server, ending an edit and the uploads of a quit. Poll steps are called directly; the main
// queue is run until a condition holds.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "gemeinsam/anderer_lauf.h"
#include "gemeinsam/testordner.h"
#include "gemeinsam/warten.h"
#include "lk-app/editor/fernbearbeiten.h"
#include "lk-app/plattform/laeufe.h"
#include "lk-app/server/entfernt.h"
#include "lk-app/server/entfernt_testhilfe.h"
#include "lk-app/shell/beenden.h"
#include "lk-app/shell/dialoge.h"
#include "lk-ops/server/server.h"
#include "lk-ops/server_testhilfe.h"
#include "lk-vfs/sftp.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fernbearbeiten::Zustand;

namespace {

using lktest::warten_bis;

void schreiben(const fs::path& p, std::string_view inhalt) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << inhalt;
}

// Sets a file's modification time to the nanosecond (so that two saves within one tick differ).
void zeit_setzen(const fs::path& p, std::int64_t sekunden, long nanos = 0) {
    const struct ::timespec t[2] = {{sekunden, nanos}, {sekunden, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
}

std::chrono::system_clock::time_point ortszeit(int stunde, int minute) {
    struct ::tm t {};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 4;
    t.tm_hour = stunde;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

struct FernBearbeiten : ::testing::Test {
    lktest::TestOrdner t;
    fs::path srv;
    std::vector<std::string> geoeffnet;
    std::vector<std::string> meldungen;
    std::map<std::uint64_t, fernbearbeiten::Knopf> knoepfe;
    std::vector<std::uint64_t> weg;
    std::vector<std::string> fragen;
    std::deque<dialoge::Serverantwort> antworten;
    std::function<void()> bei_frage;
    std::vector<bool> fuer_beenden;
    std::function<void(bool)> beim_hochgeladen;
    int piepser = 0;
    bool bestaetigt = false;
    std::vector<std::string> bestaetigungen;
    // How the pool opens a session (replaced to go through a relay or an sshd).
    std::function<lk_vfs::sftp::Ergebnis<std::shared_ptr<lk_vfs::sftp::Sitzung>>()> oeffner = [] {
        return lk_vfs::sftp::Sitzung::oeffnen(lk_vfs::sftp::Ziel{"lokal"}, std::nullopt,
                                              lk_vfs::sftp::Befehl{"/usr/lib/openssh/sftp-server", {}});
    };

    void SetUp() override {
        srv = t.ordner("server");
        entfernt::quelle_setzen([] {
            entfernt::Verbindung v;
            v.name = "srv";
            v.host = "srv.example";
            entfernt::Verbindung w = v;
            w.name = "a/b:c";
            return std::vector<entfernt::Verbindung>{v, w};
        });
        entfernt::oeffner_setzen([this](const lk_vfs::sftp::Ziel&, std::optional<lk_vfs::sftp::Fragen>) { return oeffner(); });
        fernbearbeiten::Umgebung u;
        u.bearbeiten = [this](const std::string& k) { geoeffnet.push_back(k); };
        u.melden = [this](std::string_view m) { meldungen.emplace_back(m); };
        u.neu_laden = [] {};
        u.knopf = [this](std::uint64_t id, const std::string& text, const std::string& tipp, int art) {
            knoepfe[id] = {text, tipp, art};
        };
        u.knopf_weg = [this](std::uint64_t id) { weg.push_back(id); };
        u.piepen = [this] { ++piepser; };
        u.server_geaendert = [this](std::string_view datei, std::string_view verbindung, std::string_view neu,
                                    std::string_view lokal, std::string_view server) {
            fragen.push_back(fmt::format("{}|{}|{}|{}|{}", datei, verbindung, neu, lokal.empty() ? "-" : "l",
                                         server.empty() ? "-" : "s"));
            if (bei_frage) bei_frage();
            auto a = antworten.empty() ? dialoge::Serverantwort::Abbrechen : antworten.front();
            if (!antworten.empty()) antworten.pop_front();
            return a;
        };
        u.bestaetigen = [this](std::string_view titel, std::string_view text, std::string_view aktion) {
            bestaetigungen.push_back(fmt::format("{}|{}|{}", titel, text, aktion));
            return bestaetigt;
        };
        u.fuer_beenden = [this](bool ok) {
            fuer_beenden.push_back(ok);
            if (beim_hochgeladen) beim_hochgeladen(ok);
        };
        u.jetzt = [] { return ortszeit(14, 5); };
        u.basis = [this]() -> std::expected<fs::path, std::string> { return t.ordner("privat"); };
        u.ablage = [this] { return (t / "ablage").string(); };
        u.takt_faden = false;
        fernbearbeiten::umgebung_setzen(std::move(u));
    }
    void TearDown() override {
        fernbearbeiten::zuruecksetzen();
        entfernt::alle_trennen();
        entfernt::oeffner_setzen({});
        entfernt::quelle_setzen({});
    }

    const fernbearbeiten::Bearbeitung& b(std::uint64_t id) const { return *fernbearbeiten::finden(id); }
    Zustand zustand(std::uint64_t id) const { return b(id).zustand; }

    // F4 on a server file, until its copy is open; the edit's id.
    std::uint64_t holen(const std::string& pfad, const std::string& verbindung = "srv") {
        const std::size_t vorher = geoeffnet.size();
        fernbearbeiten::oeffnen({verbindung, pfad});
        EXPECT_TRUE(warten_bis([&] { return geoeffnet.size() > vorher || !meldungen.empty(); }));
        return fernbearbeiten::alle().empty() ? 0 : fernbearbeiten::alle().back().id;
    }
    // A save of the copy, then the two poll ticks that let it settle.
    void sichern(std::uint64_t id, std::string_view inhalt) {
        schreiben(b(id).kopie, inhalt);
        EXPECT_TRUE(fernbearbeiten::pruefen().empty());
    }
    void hochladen_und_warten(std::uint64_t id) {
        fernbearbeiten::hochladen(id);
        ASSERT_TRUE(warten_bis([&] { return zustand(id) != Zustand::WirdHochgeladen; }));
    }
};

TEST_F(FernBearbeiten, HolenSichernHochladen) {
    const auto datei = srv / "a.txt";
    schreiben(datei, "alt\n");
    zeit_setzen(datei, 1'700'000'000);
    const auto id = holen(datei.string());
    ASSERT_EQ(id, (std::uint64_t{1} << 40) + 1);
    ASSERT_EQ(geoeffnet.size(), 1u);
    const fs::path kopie = geoeffnet[0];
    EXPECT_EQ(lktest::lesen(kopie), "alt\n");
    EXPECT_EQ(kopie.parent_path().filename().string(), fmt::format("srv-{}-1", ::getpid()));
    EXPECT_EQ(kopie.parent_path().parent_path(), t / "privat" / "Server-Bearbeitung");
    struct ::stat st {};
    ASSERT_EQ(::stat(kopie.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'700'000'000);
    ASSERT_EQ(::stat(kopie.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(knoepfe[id].text, "✎ a.txt · srv");
    EXPECT_EQ(knoepfe[id].tipp, datei.string() + " auf „srv“ – Klick zeigt das Menü");
    EXPECT_FALSE(b(id).offen());
    EXPECT_EQ(fernbearbeiten::menue(id)->zeilen.back(), "noch nicht hochgeladen");

    // Saved once: the first tick only notes the new state, the second uploads.
    schreiben(kopie, "neu und länger\n");
    EXPECT_TRUE(b(id).offen());
    EXPECT_TRUE(fernbearbeiten::pruefen().empty());
    const auto ids = fernbearbeiten::pruefen();
    ASSERT_EQ(ids, std::vector<std::uint64_t>{id});
    fernbearbeiten::takt();  // the same tick's uploads (nothing changed since: the same id)
    EXPECT_EQ(zustand(id), Zustand::WirdHochgeladen);
    EXPECT_EQ(knoepfe[id].text, "✎ a.txt · wird hochgeladen …");
    EXPECT_EQ(fernbearbeiten::menue(id)->beschaeftigt, true);
    ASSERT_TRUE(warten_bis([&] { return zustand(id) != Zustand::WirdHochgeladen; }));
    EXPECT_EQ(zustand(id), Zustand::Gespeichert) << (meldungen.empty() ? "" : meldungen.back());
    EXPECT_EQ(lktest::lesen(datei), "neu und länger\n");
    EXPECT_TRUE(servertest::reste(srv).empty());
    EXPECT_TRUE(fragen.empty());
    EXPECT_EQ(knoepfe[id].text, "✓ a.txt auf „srv“ gespeichert · 14:05");
    EXPECT_EQ(knoepfe[id].art, 1);
    EXPECT_EQ(fernbearbeiten::menue(id)->zeilen,
              (std::vector<std::string>{"a.txt", "Verbindung: srv", "Pfad: " + datei.string(), "zuletzt hochgeladen: 14:05"}));
    // Nothing more to do until the copy changes again.
    EXPECT_FALSE(b(id).offen());
    EXPECT_TRUE(fernbearbeiten::pruefen().empty());
    EXPECT_TRUE(fernbearbeiten::pruefen().empty());
}

TEST_F(FernBearbeiten, TaktRegel) {
    schreiben(srv / "a.txt", "a");
    const auto id = holen((srv / "a.txt").string());
    const fs::path kopie = b(id).kopie;
    // A copy that changes at every tick is not uploaded.
    for (int i = 0; i < 4; ++i) {
        schreiben(kopie, "x");
        zeit_setzen(kopie, 1'800'000'000, 100 + i);
        EXPECT_TRUE(fernbearbeiten::pruefen().empty()) << i;
    }
    EXPECT_EQ(fernbearbeiten::pruefen(), std::vector<std::uint64_t>{id});
    // A declined upload is not tried again by the poll until the copy changes.
    antworten = {dialoge::Serverantwort::Abbrechen};
    schreiben(srv / "a.txt", "vom anderen");
    hochladen_und_warten(id);
    EXPECT_EQ(zustand(id), Zustand::NichtHochgeladen);
    EXPECT_EQ(knoepfe[id].text, "\u26A0\uFE0E a.txt · nicht hochgeladen");
    EXPECT_EQ(knoepfe[id].art, 2);
    EXPECT_TRUE(meldungen.empty());  // a declined question is not reported
    EXPECT_EQ(fragen.size(), 1u);
    EXPECT_TRUE(fernbearbeiten::pruefen().empty());
    EXPECT_TRUE(fernbearbeiten::pruefen().empty());
    zeit_setzen(kopie, 1'800'000'000, 999);
    EXPECT_TRUE(fernbearbeiten::pruefen().empty());
    EXPECT_EQ(fernbearbeiten::pruefen(), std::vector<std::uint64_t>{id});
    // "Jetzt hochladen" asks again at once, whatever was declined.
    antworten = {dialoge::Serverantwort::Abbrechen};
    fernbearbeiten::jetzt_hochladen(id);
    ASSERT_TRUE(warten_bis([&] { return zustand(id) != Zustand::WirdHochgeladen; }));
    EXPECT_EQ(fragen.size(), 2u);
    // A second upload while one runs does not start.
    antworten = {dialoge::Serverantwort::Abbrechen};
    bei_frage = [&] {
        fernbearbeiten::hochladen(id);
        fernbearbeiten::beenden(id);  // ending during an upload only beeps
    };
    fernbearbeiten::jetzt_hochladen(id);
    ASSERT_TRUE(warten_bis([&] { return zustand(id) != Zustand::WirdHochgeladen; }));
    EXPECT_EQ(fragen.size(), 3u);
    EXPECT_EQ(piepser, 1);
    EXPECT_NE(fernbearbeiten::finden(id), nullptr);
}

// What ended runs left in the copies' folder: unchanged copies and half downloads go, a changed copy comes back
// as an edit of this run (not uploaded, and nothing asked, until the user asks), a copy of a run that still runs
// is not touched. Its upload asks only when the server's file changed since it was fetched in that run.
TEST_F(FernBearbeiten, VerwaisteKopienBeimStart) {
    // The runs' lock files lie in the private folder, which a started program always has.
    const fs::path privat = t.ordner("privat");
    laeufe::naht::ordner_setzen(privat);
    const pid_t tot = ::fork();
    if (tot == 0) ::_exit(0);
    ASSERT_GT(tot, 0);
    ::waitpid(tot, nullptr, 0);
    lktest::AndererLauf anderer(privat);
    ASSERT_GT(anderer.pid(), 0);
    for (auto n : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
        schreiben(srv / n, n);
        zeit_setzen(srv / n, 1'700'000'000);
    }
    std::vector<std::uint64_t> ids;
    for (auto n : {"a.txt", "b.txt", "c.txt", "d.txt"}) ids.push_back(holen((srv / n).string()));
    ASSERT_EQ(fernbearbeiten::alle().size(), 4u);
    std::vector<fs::path> ordner;
    for (auto id : ids) ordner.push_back(b(id).ordner);
    // b's and d's copies were saved but never went up; d's server file changed since.
    schreiben(fs::path(b(ids[1]).kopie), "b geändert");
    zeit_setzen(b(ids[1]).kopie, 1'800'000'000, 5);
    schreiben(fs::path(b(ids[3]).kopie), "d geändert");
    zeit_setzen(b(ids[3]).kopie, 1'800'000'000, 7);
    schreiben(srv / "d.txt", "d vom anderen");
    // That run ends (killed: its folders stay); a and b were its, c belongs to a run that still runs.
    fernbearbeiten::zuruecksetzen();
    SetUp();
    const fs::path basis = ordner[0].parent_path();
    fs::rename(ordner[0], basis / fmt::format("srv-{}-1", tot));
    fs::rename(ordner[1], basis / fmt::format("srv-{}-2", tot));
    fs::rename(ordner[2], basis / fmt::format("srv-{}-3", anderer.pid()));
    fs::rename(ordner[3], basis / fmt::format("srv-{}-6", tot));
    // A download that was cut off, and a copy whose note is missing.
    schreiben(t.ordner(fmt::format("privat/Server-Bearbeitung/srv-{}-4", tot)) / ".d.txt.lk-holen", "hal");
    schreiben(t.ordner(fmt::format("privat/Server-Bearbeitung/srv-{}-5", tot)) / "e.txt", "e");
    ASSERT_EQ(basis, t / "privat" / "Server-Bearbeitung");

    EXPECT_EQ(fernbearbeiten::verwaiste_anbieten(), 2u);
    EXPECT_FALSE(fs::exists(basis / fmt::format("srv-{}-1", tot)));
    EXPECT_FALSE(fs::exists(basis / fmt::format("srv-{}-2", tot)));
    EXPECT_TRUE(fs::exists(basis / fmt::format("srv-{}-3", anderer.pid()) / "c.txt"));
    EXPECT_FALSE(fs::exists(basis / fmt::format("srv-{}-4", tot)));
    EXPECT_TRUE(fs::exists(basis / fmt::format("srv-{}-5", tot) / "e.txt"));
    ASSERT_EQ(fernbearbeiten::alle().size(), 2u);
    const auto& neu = fernbearbeiten::alle()[0];
    EXPECT_EQ(neu.ort.pfad, (srv / "b.txt").string());
    EXPECT_EQ(neu.ort.name, "srv");
    EXPECT_EQ(fs::path(neu.ordner).filename().string(), fmt::format("srv-{}-1", ::getpid()));
    EXPECT_EQ(lktest::lesen(neu.kopie), "b geändert");
    EXPECT_EQ(neu.zustand, Zustand::NichtHochgeladen);
    EXPECT_TRUE(neu.offen());
    EXPECT_EQ(knoepfe[neu.id].text, "\u26A0\uFE0E b.txt · nicht hochgeladen");
    const auto id_d = fernbearbeiten::alle()[1].id;
    EXPECT_EQ(fernbearbeiten::alle()[1].ort.pfad, (srv / "d.txt").string());
    EXPECT_EQ(fernbearbeiten::offene().size(), 2u);
    // Nothing goes up by itself at start, and nothing asks over the window.
    for (int takt = 0; takt < 3; ++takt) fernbearbeiten::takt();
    EXPECT_EQ(zustand(neu.id), Zustand::NichtHochgeladen);
    EXPECT_EQ(zustand(id_d), Zustand::NichtHochgeladen);
    // b's server file is as that run fetched it: it goes up without a question.
    fernbearbeiten::jetzt_hochladen(neu.id);
    ASSERT_TRUE(warten_bis([&] { return zustand(neu.id) != Zustand::WirdHochgeladen; }));
    EXPECT_TRUE(fragen.empty()) << fragen.front();
    EXPECT_EQ(zustand(neu.id), Zustand::Gespeichert) << (meldungen.empty() ? "" : meldungen.back());
    EXPECT_EQ(lktest::lesen(srv / "b.txt"), "b geändert");
    // d's changed on the server meanwhile: that is asked.
    antworten = {dialoge::Serverantwort::MeineHochladen};
    fernbearbeiten::jetzt_hochladen(id_d);
    ASSERT_TRUE(warten_bis([&] { return zustand(id_d) != Zustand::WirdHochgeladen; }));
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_TRUE(fragen[0].starts_with("d.txt|srv|")) << fragen[0];
    EXPECT_EQ(zustand(id_d), Zustand::Gespeichert);
    EXPECT_EQ(lktest::lesen(srv / "d.txt"), "d geändert");
    // A second start finds nothing more of that run.
    EXPECT_EQ(fernbearbeiten::verwaiste_anbieten(), 0u);
    laeufe::naht::ordner_setzen({});
}

TEST_F(FernBearbeiten, ServerGeaendertDreiWege) {
    const auto datei = srv / "bericht.txt";
    schreiben(datei, "eins");
    const auto id = holen(datei.string());
    // Another client writes the file meanwhile.
    schreiben(datei, "vom anderen Rechner");
    zeit_setzen(datei, 1'750'000'000);
    schreiben(b(id).kopie, "meins");

    // Keep both: mine goes to a free name beside it, and the edit follows it.
    antworten = {dialoge::Serverantwort::BeideBehalten};
    hochladen_und_warten(id);
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0], "bericht.txt|srv|bericht (2).txt|l|s");
    EXPECT_EQ(zustand(id), Zustand::Gespeichert) << (meldungen.empty() ? "" : meldungen.back());
    EXPECT_EQ(lktest::lesen(datei), "vom anderen Rechner");
    EXPECT_EQ(lktest::lesen(srv / "bericht (2).txt"), "meins");
    EXPECT_EQ(b(id).ort.pfad, (srv / "bericht (2).txt").string());

    // Mine: the server's version goes to the trash first, then mine takes its place.
    schreiben(srv / "bericht (2).txt", "wieder ein anderer");
    zeit_setzen(srv / "bericht (2).txt", 1'760'000'000);
    schreiben(b(id).kopie, "meins, zweite Fassung");
    antworten = {dialoge::Serverantwort::MeineHochladen};
    const auto im_korb = servertest::im_korb();
    hochladen_und_warten(id);
    EXPECT_EQ(zustand(id), Zustand::Gespeichert) << (meldungen.empty() ? "" : meldungen.back());
    EXPECT_EQ(lktest::lesen(srv / "bericht (2).txt"), "meins, zweite Fassung");
    EXPECT_EQ(servertest::im_korb(), im_korb + 1);

    // A file deleted on the server is written again without a question.
    fs::remove(srv / "bericht (2).txt");
    schreiben(b(id).kopie, "nach dem Löschen");
    hochladen_und_warten(id);
    EXPECT_EQ(fragen.size(), 2u);
    EXPECT_EQ(lktest::lesen(srv / "bericht (2).txt"), "nach dem Löschen");
    EXPECT_TRUE(servertest::reste(srv).empty());
}

// Kept beside the server's version, the user's version is readable on the server as that one is, not as
// private as the local copy.
TEST_F(FernBearbeiten, BeideBehaltenMitDenRechtenDesServers) {
    for (const ::mode_t rechte : {0644u, 0640u, 0755u}) {
        const auto datei = srv / fmt::format("r{:o}.txt", rechte);
        schreiben(datei, "eins");
        ASSERT_EQ(::chmod(datei.c_str(), rechte), 0);
        const auto id = holen(datei.string());
        schreiben(datei, "vom anderen Rechner");
        zeit_setzen(datei, 1'750'000'000);
        schreiben(b(id).kopie, "meins");
        antworten = {dialoge::Serverantwort::BeideBehalten};
        hochladen_und_warten(id);
        ASSERT_EQ(zustand(id), Zustand::Gespeichert) << (meldungen.empty() ? "" : meldungen.back());
        const auto neu = srv / fmt::format("r{:o} (2).txt", rechte);
        EXPECT_EQ(lktest::lesen(neu), "meins");
        struct ::stat st {};
        ASSERT_EQ(::stat(neu.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, rechte);
        ASSERT_EQ(::stat(b(id).kopie.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(FernBearbeiten, WiederOeffnen) {
    const auto datei = srv / "w.txt";
    schreiben(datei, "1");
    zeit_setzen(datei, 1'700'000'000);
    const auto id = holen(datei.string());
    // F4 twice while a fetch runs does nothing the second time.
    fernbearbeiten::holen(id);
    fernbearbeiten::oeffnen({"srv", datei.string()});
    fernbearbeiten::oeffnen({"srv", datei.string()});
    ASSERT_TRUE(warten_bis([&] { return zustand(id) == Zustand::Geholt; }));
    EXPECT_EQ(geoeffnet.size(), 2u);
    EXPECT_EQ(fernbearbeiten::alle().size(), 1u);
    // With local changes the copy opens at once; nothing is fetched.
    const fs::path kopie = b(id).kopie;
    const auto gemerkt = *b(id).stand_uebertragen;
    schreiben(kopie, "2");
    schreiben(datei, "server neu");
    fernbearbeiten::oeffnen({"srv", datei.string()});
    EXPECT_EQ(zustand(id), Zustand::Geholt);
    EXPECT_EQ(geoeffnet.size(), 3u);
    EXPECT_EQ(lktest::lesen(kopie), "2");
    // Without local changes it fetches again when the server's size or time changed since the last transfer …
    schreiben(kopie, "1");
    zeit_setzen(kopie, *gemerkt.zeit / 1'000'000'000, static_cast<long>(*gemerkt.zeit % 1'000'000'000));
    EXPECT_FALSE(b(id).offen());
    fernbearbeiten::oeffnen({"srv", datei.string()});
    ASSERT_TRUE(warten_bis([&] { return geoeffnet.size() == 4; }));
    EXPECT_EQ(lktest::lesen(kopie), "server neu");
    // … and only reopens the copy when they are the same.
    schreiben(datei, "SERVER NEU");
    zeit_setzen(datei, 1'700'000'500);
    fernbearbeiten::oeffnen({"srv", datei.string()});
    ASSERT_TRUE(warten_bis([&] { return geoeffnet.size() == 5; }));
    EXPECT_EQ(lktest::lesen(kopie), "SERVER NEU");
    schreiben(datei, "server neu");  // other bytes, same size and time: not fetched
    zeit_setzen(datei, 1'700'000'500);
    fernbearbeiten::oeffnen({"srv", datei.string()});
    ASSERT_TRUE(warten_bis([&] { return geoeffnet.size() == 6; }));
    EXPECT_EQ(lktest::lesen(kopie), "SERVER NEU");
    // A connection name with "/" and ":" names the folder with "_".
    schreiben(srv / "x.txt", "x");
    const auto id2 = holen((srv / "x.txt").string(), "a/b:c");
    EXPECT_EQ(fs::path(b(id2).kopie).parent_path().filename().string(), fmt::format("a_b_c-{}-2", ::getpid()));
}

TEST_F(FernBearbeiten, OrdnerOderOhneNameLoeschtNurEigenes) {
    schreiben(srv / "bleibt.txt", "b");
    const auto id = holen((srv / "bleibt.txt").string());
    schreiben(b(id).kopie, "ungesichert auf dem Server");
    // A path without a file name is refused before anything is made.
    fernbearbeiten::oeffnen({"srv", "/"});
    ASSERT_EQ(meldungen.size(), 1u);
    EXPECT_EQ(meldungen[0], "srv: /: kein Dateiname");
    EXPECT_EQ(fernbearbeiten::alle().size(), 1u);
    // A folder fails, and its edit goes with only its own folder.
    fs::create_directory(srv / "ordner");
    fernbearbeiten::oeffnen({"srv", (srv / "ordner").string()});
    ASSERT_TRUE(warten_bis([&] { return meldungen.size() == 2; }));
    EXPECT_EQ(meldungen[1], fmt::format("srv: {}: ist ein Ordner", (srv / "ordner").string()));
    EXPECT_EQ(fernbearbeiten::alle().size(), 1u);
    EXPECT_EQ(weg, std::vector<std::uint64_t>{(std::uint64_t{1} << 40) + 2});
    EXPECT_EQ(lktest::lesen(b(id).kopie), "ungesichert auf dem Server");
    // Ending an edit with changes asks; only a confirmation deletes its copy, and never the shared folder.
    fernbearbeiten::beenden(id);
    ASSERT_EQ(bestaetigungen.size(), 1u);
    EXPECT_EQ(bestaetigungen[0], "Änderungen verwerfen?|„bleibt.txt“ hat Änderungen, die noch nicht auf dem Server "
                                 "sind. Beim Beenden der Bearbeitung wird die Kopie auf dem Rechner gelöscht.|Verwerfen");
    EXPECT_TRUE(fs::exists(b(id).kopie));
    bestaetigt = true;
    const fs::path ordner = fs::path(b(id).kopie).parent_path();
    fernbearbeiten::beenden(id);
    EXPECT_EQ(fernbearbeiten::finden(id), nullptr);
    EXPECT_FALSE(fs::exists(ordner));
    EXPECT_TRUE(fs::is_directory(t / "privat" / "Server-Bearbeitung"));
}

TEST_F(FernBearbeiten, VerbindungBrichtBeimHochladenAb) {
    servertest::Abbruchstelle stelle;
    oeffner = [&stelle] { return lk_vfs::sftp::Sitzung::oeffnen(lk_vfs::sftp::Ziel{"lokal"}, std::nullopt, stelle.befehl()); };
    const auto datei = srv / "gross.bin";
    const std::string alt = servertest::muster(1 << 20, 1);
    schreiben(datei, alt);
    const auto id = holen(datei.string());
    ASSERT_EQ(zustand(id), Zustand::Geholt);
    const std::string neu = servertest::muster(1 << 20, 7);
    schreiben(b(id).kopie, neu);
    // The connection drops when a quarter of the new bytes is written.
    stelle.scharf(servertest::Abbruchstelle::Richtung::Schreiben, 256 << 10);
    hochladen_und_warten(id);
    EXPECT_TRUE(stelle.geschnitten());
    EXPECT_GE(stelle.verbindungen(), 2);
    EXPECT_EQ(zustand(id), Zustand::Gespeichert) << (meldungen.empty() ? "" : meldungen.back());
    EXPECT_TRUE(lktest::lesen(datei) == neu);
    EXPECT_TRUE(servertest::reste(srv).empty());

    // When the server stays away after the drop, the upload fails and the file keeps its name and bytes.
    const std::string dritte = servertest::muster(1 << 20, 9);
    schreiben(b(id).kopie, dritte);
    stelle.scharf(servertest::Abbruchstelle::Richtung::Schreiben, 256 << 10);
    stelle.wegbleiben(true);
    hochladen_und_warten(id);
    EXPECT_EQ(zustand(id), Zustand::NichtHochgeladen);
    ASSERT_EQ(meldungen.size(), 1u);
    EXPECT_TRUE(meldungen[0].starts_with("„gross.bin“ nicht hochgeladen (srv: " + datei.string() + "): ")) << meldungen[0];
    EXPECT_TRUE(lktest::lesen(datei) == neu);
    // Back again: "Jetzt hochladen" connects anew, uploads, and removes what the cut-off upload left.
    stelle.wegbleiben(false);
    fernbearbeiten::jetzt_hochladen(id);
    ASSERT_TRUE(warten_bis([&] { return zustand(id) != Zustand::WirdHochgeladen; }));
    EXPECT_EQ(zustand(id), Zustand::Gespeichert) << meldungen.back();
    EXPECT_TRUE(lktest::lesen(datei) == dritte);
    EXPECT_TRUE(servertest::reste(srv).empty());
}

TEST_F(FernBearbeiten, BeendenMitZweiUploadsEinerAbgelehnt) {
    schreiben(srv / "a.txt", "a");
    schreiben(srv / "b.txt", "b");
    const auto a = holen((srv / "a.txt").string());
    const auto bb = holen((srv / "b.txt").string());
    schreiben(b(a).kopie, "a2");
    schreiben(b(bb).kopie, "b2");
    schreiben(srv / "b.txt", "b vom anderen");  // b asks, and the question is declined
    zeit_setzen(srv / "b.txt", 1'700'000'000);
    antworten = {dialoge::Serverantwort::Abbrechen};
    // The quit as the program runs it: it waits for both uploads and stays open because one was declined.
    bool beendet = false;
    std::vector<std::string> quit_meldungen;
    beenden::Umgebung u;
    u.hochladen_fragen = [](std::string_view liste, std::string_view) {
        EXPECT_EQ(liste, "• a.txt auf „srv“\n• b.txt auf „srv“");
        return beenden::Umgebung::Hochladen::UndBeenden;
    };
    u.trotzdem_fragen = [] { return true; };
    u.melden = [&](std::string_view m) { quit_meldungen.emplace_back(m); };
    u.programm_beenden = [&] { beendet = true; };
    beenden::Ablauf ablauf(u);
    beenden::Bearbeitungen bearbeitungen;
    bearbeitungen.offen = [] { return fernbearbeiten::offene(); };
    bearbeitungen.alle_hochladen = [] { return fernbearbeiten::alle_hochladen(); };
    ablauf.bearbeitungen_setzen(bearbeitungen);
    beim_hochgeladen = [&](bool ok) { ablauf.hochgeladen(ok); };
    EXPECT_EQ(ablauf.soll_beenden(), beenden::Antwort::Spaeter);
    EXPECT_EQ(zustand(a), Zustand::WirdHochgeladen);
    EXPECT_EQ(zustand(bb), Zustand::WirdHochgeladen);
    ASSERT_TRUE(warten_bis([&] { return fuer_beenden.size() == 2; }));
    EXPECT_EQ(std::count(fuer_beenden.begin(), fuer_beenden.end(), true), 1);
    EXPECT_EQ(zustand(a), Zustand::Gespeichert);
    EXPECT_EQ(zustand(bb), Zustand::NichtHochgeladen);
    EXPECT_EQ(lktest::lesen(srv / "a.txt"), "a2");
    EXPECT_EQ(lktest::lesen(srv / "b.txt"), "b vom anderen");
    EXPECT_FALSE(beendet);
    EXPECT_EQ(quit_meldungen, std::vector<std::string>{"Nicht alles hochgeladen; Larkspan bleibt offen"});
    EXPECT_FALSE(ablauf.laeuft());
    // At termination the folder of the uploaded copy goes; the copy whose upload was declined stays with its
    // changes, as the quit's question says, and so does the copies' folder.
    const fs::path ordner_a = fs::path(b(a).kopie).parent_path();
    fernbearbeiten::aufraeumen();
    EXPECT_FALSE(fs::exists(ordner_a));
    EXPECT_EQ(lktest::lesen(b(bb).kopie), "b2");
    EXPECT_TRUE(fs::is_directory(t / "privat" / "Server-Bearbeitung"));
}

// Between ssh and the sshd: passes a connection's bytes both ways and, once armed, ends it where the bytes from
// the client exceed a count; while the server "stays away", connections are taken and closed at once.
class TcpSchnitt {
public:
    explicit TcpSchnitt(std::uint16_t ziel) : ziel_(ziel) {
        lausch_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::socklen_t n = sizeof a;
        EXPECT_EQ(::bind(lausch_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(lausch_, 8), 0);
        ::getsockname(lausch_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        faden_ = std::thread([this] { annehmen(); });
    }
    ~TcpSchnitt() {
        ende_ = true;
        faden_.join();
        for (auto& f : leitungen_) f.join();
        ::close(lausch_);
    }
    std::uint16_t port() const { return port_; }
    void scharf(std::uint64_t bytes) {
        gezaehlt_ = 0;
        grenze_ = bytes;
        scharf_ = true;
    }
    void wegbleiben(bool an) { weg_ = an; }
    bool geschnitten() const { return geschnitten_; }
    int verbindungen() const { return verbindungen_; }

private:
    void annehmen() {
        while (!ende_) {
            pollfd p{lausch_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int c = ::accept4(lausch_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            if (weg_) {
                ::close(c);
                continue;
            }
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(ziel_);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(s);
                ::close(c);
                continue;
            }
            ++verbindungen_;
            leitungen_.emplace_back([this, c, s] { pumpen(c, s); });
        }
    }
    void pumpen(int c, int s) {
        char b[16384];
        for (;;) {
            pollfd p[2] = {{c, POLLIN, 0}, {s, POLLIN, 0}};
            if (ende_ || ::poll(p, 2, 100) < 0) break;
            if (p[0].revents) {
                const ssize_t n = ::read(c, b, sizeof b);
                if (n <= 0) break;
                if (scharf_) {
                    gezaehlt_ += static_cast<std::uint64_t>(n);
                    if (gezaehlt_ > grenze_) {
                        scharf_ = false;
                        geschnitten_ = true;
                        break;
                    }
                }
                if (!alles(s, b, n)) break;
            }
            if (p[1].revents) {
                const ssize_t n = ::read(s, b, sizeof b);
                if (n <= 0 || !alles(c, b, n)) break;
            }
        }
        ::close(c);
        ::close(s);
    }
    static bool alles(int fd, const char* b, ssize_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd, b, static_cast<std::size_t>(n));
            if (w <= 0) return false;
            b += w;
            n -= w;
        }
        return true;
    }
    std::uint16_t ziel_, port_ = 0;
    int lausch_ = -1;
    std::atomic<bool> ende_{false}, scharf_{false}, geschnitten_{false}, weg_{false};
    std::atomic<std::uint64_t> gezaehlt_{0}, grenze_{0};
    std::atomic<int> verbindungen_{0};
    std::thread faden_;
    std::vector<std::thread> leitungen_;
};

// Over a real ssh connection: fetch, save, upload; another client changes the file meanwhile and the three-way
// question comes; a quit with two pending uploads ends the program once both are on the server.
TEST_F(FernBearbeiten, UeberSshd) {
    sftptest::Sshd sshd;
    lktest::sshd_verbindung(sshd);
    const auto datei = srv / "s.txt";
    schreiben(datei, "über ssh");
    fernbearbeiten::oeffnen({"test", datei.string()});
    ASSERT_TRUE(warten_bis([&] { return !geoeffnet.empty() || !meldungen.empty(); }));
    ASSERT_TRUE(meldungen.empty()) << meldungen[0];
    const auto id = fernbearbeiten::alle().back().id;
    EXPECT_EQ(lktest::lesen(b(id).kopie), "über ssh");
    schreiben(b(id).kopie, "geändert über ssh");
    EXPECT_TRUE(fernbearbeiten::pruefen().empty());
    fernbearbeiten::takt();
    ASSERT_TRUE(warten_bis([&] { return zustand(id) == Zustand::Gespeichert || !meldungen.empty(); }));
    EXPECT_EQ(lktest::lesen(datei), "geändert über ssh");
    EXPECT_TRUE(fragen.empty());

    // Another client writes the file through a session of its own.
    {
        auto andere = lk_vfs::sftp::Sitzung::oeffnen(sshd.ziel());
        ASSERT_TRUE(andere);
        const auto lokal = t.datei("von-anderen.txt", "vom anderen Client");
        ASSERT_TRUE(lk_ops::server::datei_ersetzen(**andere, lokal.string(), datei.string()));
    }
    schreiben(b(id).kopie, "meine dritte Fassung");
    antworten = {dialoge::Serverantwort::BeideBehalten};
    hochladen_und_warten(id);
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0], "s.txt|test|s (2).txt|l|s");
    EXPECT_EQ(zustand(id), Zustand::Gespeichert) << (meldungen.empty() ? "" : meldungen.back());
    EXPECT_EQ(lktest::lesen(datei), "vom anderen Client");
    EXPECT_EQ(lktest::lesen(srv / "s (2).txt"), "meine dritte Fassung");

    // The quit: both pending uploads go to the server, then the program ends.
    schreiben(srv / "t.txt", "t");
    fernbearbeiten::oeffnen({"test", (srv / "t.txt").string()});
    ASSERT_TRUE(warten_bis([&] { return geoeffnet.size() == 2 || !meldungen.empty(); }));
    const auto id2 = fernbearbeiten::alle().back().id;
    schreiben(b(id).kopie, "vor dem Beenden");
    schreiben(b(id2).kopie, "t vor dem Beenden");
    bool beendet = false;
    beenden::Umgebung u;
    u.hochladen_fragen = [](std::string_view liste, std::string_view) {
        EXPECT_EQ(liste, "• s.txt auf „test“\n• t.txt auf „test“");
        return beenden::Umgebung::Hochladen::UndBeenden;
    };
    u.melden = [&](std::string_view m) { meldungen.emplace_back(m); };
    u.programm_beenden = [&] { beendet = true; };
    beenden::Ablauf ablauf(u);
    beenden::Bearbeitungen bearbeitungen;
    bearbeitungen.offen = [] { return fernbearbeiten::offene(); };
    bearbeitungen.alle_hochladen = [] { return fernbearbeiten::alle_hochladen(); };
    bearbeitungen.aufraeumen = [] { fernbearbeiten::aufraeumen(); };
    ablauf.bearbeitungen_setzen(bearbeitungen);
    beim_hochgeladen = [&](bool ok) { ablauf.hochgeladen(ok); };
    EXPECT_EQ(ablauf.soll_beenden(), beenden::Antwort::Spaeter);
    EXPECT_FALSE(beendet);
    ASSERT_TRUE(warten_bis([&] { return beendet || fuer_beenden.size() == 2; }));
    ASSERT_TRUE(warten_bis([&] { return beendet; })) << (meldungen.empty() ? "" : meldungen.back());
    EXPECT_EQ(fuer_beenden, (std::vector<bool>{true, true}));
    EXPECT_EQ(lktest::lesen(srv / "s (2).txt"), "vor dem Beenden");
    EXPECT_EQ(lktest::lesen(srv / "t.txt"), "t vor dem Beenden");
    const fs::path ordner = fs::path(b(id).kopie).parent_path();
    ablauf.wird_beendet();
    EXPECT_FALSE(fs::exists(ordner));
    EXPECT_TRUE(servertest::reste(srv).empty());
    lktest::sshd_verbindung_loesen();
}

// The ssh connection is cut while the copy's bytes go up: the upload connects again and starts over, and the
// server's file never holds a part of the new bytes. When the server stays away, the file keeps its old bytes.
TEST_F(FernBearbeiten, SshdVerbindungBrichtBeimHochladenAb) {
    sftptest::Sshd sshd;
    TcpSchnitt schnitt(sshd.port());
    {
        std::ofstream hosts(sshd.ordner() / "known_hosts", std::ios::app);
        hosts << "[127.0.0.1]:" << schnitt.port() << " " << lktest::lesen(sshd.ordner() / "host.pub");
    }
    lktest::sshd_verbindung(sshd);
    entfernt::oeffner_setzen([&](const lk_vfs::sftp::Ziel&, std::optional<lk_vfs::sftp::Fragen>) {
        auto z = sshd.ziel();
        z.port = schnitt.port();
        return lk_vfs::sftp::Sitzung::oeffnen(z);
    });
    const auto datei = srv / "gross.bin";
    const std::string alt = servertest::muster(1 << 20, 1);
    schreiben(datei, alt);
    fernbearbeiten::oeffnen({"test", datei.string()});
    ASSERT_TRUE(warten_bis([&] { return !geoeffnet.empty() || !meldungen.empty(); }));
    ASSERT_TRUE(meldungen.empty()) << meldungen[0];
    const auto id = fernbearbeiten::alle().back().id;
    const std::string neu = servertest::muster(1 << 20, 7);
    schreiben(b(id).kopie, neu);
    schnitt.scharf(256 << 10);
    hochladen_und_warten(id);
    EXPECT_TRUE(schnitt.geschnitten());
    EXPECT_EQ(schnitt.verbindungen(), 2);
    EXPECT_EQ(zustand(id), Zustand::Gespeichert) << (meldungen.empty() ? "" : meldungen.back());
    EXPECT_TRUE(lktest::lesen(datei) == neu);
    EXPECT_TRUE(servertest::reste(srv).empty());

    const std::string dritte = servertest::muster(1 << 20, 9);
    schreiben(b(id).kopie, dritte);
    schnitt.scharf(256 << 10);
    schnitt.wegbleiben(true);
    hochladen_und_warten(id);
    EXPECT_EQ(zustand(id), Zustand::NichtHochgeladen);
    ASSERT_EQ(meldungen.size(), 1u);
    EXPECT_TRUE(meldungen[0].starts_with("„gross.bin“ nicht hochgeladen (test: " + datei.string() + "): ")) << meldungen[0];
    EXPECT_TRUE(lktest::lesen(datei) == neu);
    schnitt.wegbleiben(false);
    fernbearbeiten::jetzt_hochladen(id);
    ASSERT_TRUE(warten_bis([&] { return zustand(id) != Zustand::WirdHochgeladen; }));
    EXPECT_EQ(zustand(id), Zustand::Gespeichert) << meldungen.back();
    EXPECT_TRUE(lktest::lesen(datei) == dritte);
    EXPECT_TRUE(servertest::reste(srv).empty());
    lktest::sshd_verbindung_loesen();
}

}  // namespace
