#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <signal.h>
#include <atomic>
#include <chrono>
#include <filesystem>

#include "gemeinsam/testordner.h"
#include "lk-app/orte/beobachten.h"
#include "lk-app/server/entfernt.h"
#include "lk-app/server/fernlesen.h"
#include "lk-vfs/sftp_testhilfe.h"

using namespace fernlesen;
namespace fs = std::filesystem;

namespace {

lk_vfs::Eintrag e(std::string name, std::uint64_t groesse = 0, std::optional<std::int64_t> zeit = std::nullopt) {
    lk_vfs::Eintrag x;
    x.name = std::move(name);
    x.groesse = groesse;
    x.versteckt = !x.name.empty() && x.name[0] == '.';
    if (zeit) x.geaendert = lk_vfs::Zeitpunkt{*zeit, 0};
    return x;
}

// Pages as the controller would give them, recording what the listing does to them.
struct FakeSeiten : Seiten {
    std::uint64_t nummer = 0;
    std::optional<std::uint64_t> aktiv[2];
    std::string pfade[2] = {"/", "/"};
    std::vector<lk_vfs::Eintrag> liste[2];
    bool netz[2] = {false, false};
    bool laeuft[2] = {false, false};
    std::vector<std::string> protokoll;
    std::vector<std::string> gemeldet;
    int neu_gelesen = 0;
    Lesestart letzter;

    Lesestart lesen_beginnen(int s, const std::string& name, const std::string& kopf, const std::string& art) override {
        protokoll.push_back(fmt::format("beginnen {} {} {} {}", s, name, kopf, art));
        aktiv[s] = ++nummer;
        letzter = Lesestart{nummer, std::make_shared<std::atomic<bool>>(false),
                            std::make_shared<std::atomic<std::uint64_t>>(0), std::make_shared<std::atomic<bool>>(false)};
        return letzter;
    }
    bool lesen_aktuell(int s, std::uint64_t n) const override { return aktiv[s] == n; }
    double lesen_beenden(int s) override {
        aktiv[s].reset();
        return 0.25;
    }
    void kopf_setzen(int s) override { protokoll.push_back(fmt::format("kopf {}", s)); }
    void status(int stufe, const std::string& t) override { protokoll.push_back(fmt::format("status {} {}", stufe, t)); }
    void lesestatus(int s, const std::string& t) override { protokoll.push_back(fmt::format("lesestatus {} {}", s, t)); }
    void lesestatus_weg(int s) override { protokoll.push_back(fmt::format("ruhe {}", s)); }
    void melden(const std::string& t) override { gemeldet.push_back(t); }
    std::expected<void, std::string> laden(int s, const std::string& pfad, const std::optional<std::string>& cursor,
                                           std::size_t) override {
        protokoll.push_back(fmt::format("laden {} {} {}", s, pfad, cursor.value_or("-")));
        if (entfernt::ist_entfernt(pfad)) {
            auto l = entfernt::nehmen(pfad);
            if (!l) return std::unexpected(std::string("keine Liste"));
            liste[s] = std::move(*l);
        } else {
            liste[s].clear();
        }
        pfade[s] = pfad;
        return {};
    }
    std::string seitenpfad(int s) const override { return pfade[s]; }
    bool seite_leer(int s) const override { return liste[s].empty(); }
    std::vector<lk_vfs::Eintrag> eintraege(int s) const override { return liste[s]; }
    bool netzordner(int s) const override { return netz[s]; }
    bool abfrage_laeuft(int s) const override { return laeuft[s]; }
    void abfrage_setzen(int s, bool an) override { laeuft[s] = an; }
    bool versteckte() const override { return false; }
    void neu_einlesen(int) override { ++neu_gelesen; }
};

template <class F>
bool warte_bis(F bedingung) {
    auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!bedingung()) {
        if (std::chrono::steady_clock::now() > ende) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

struct FernTest : ::testing::Test {
    lktest::TestOrdner o;
    std::string verzeichnis;
    std::atomic<int> geoeffnet{0};
    void SetUp() override {
        entfernt::quelle_setzen([this] {
            entfernt::Verbindung v;
            v.name = "lokal";
            v.host = "localhost";
            if (!verzeichnis.empty()) v.verzeichnis = verzeichnis;
            return std::vector<entfernt::Verbindung>{v};
        });
        entfernt::oeffner_setzen([this](const lk_vfs::sftp::Ziel& z, std::optional<lk_vfs::sftp::Fragen>) {
            ++geoeffnet;
            return lk_vfs::sftp::Sitzung::oeffnen(z, std::nullopt, sftptest::sftp_server());
        });
    }
    void TearDown() override {
        seiten_setzen(nullptr);
        entfernt::alle_trennen();
        entfernt::oeffner_setzen({});
        entfernt::quelle_setzen({});
    }
};

}  // namespace

TEST(FernSchnappschuss, VergleichTabelle) {
    std::vector<lk_vfs::Eintrag> basis = {e("b", 2, 10), e("a", 1)};
    auto alt = schnappschuss(basis);
    EXPECT_EQ(schnappschuss({e("a", 1), e("b", 2, 10)}), alt);  // order does not matter
    EXPECT_NE(schnappschuss({e("a", 1), e("b", 3, 10)}), alt);
    EXPECT_NE(schnappschuss({e("a", 1, 0), e("b", 2, 10)}), alt);  // absent and present time differ
    EXPECT_NE(schnappschuss({e("a", 1)}), alt);
    // A new hidden file counts only while hidden files are shown.
    auto mit = basis;
    mit.push_back(e(".neu"));
    EXPECT_EQ(schnappschuss(mit, false), schnappschuss(basis, false));
    EXPECT_NE(schnappschuss(mit, true), schnappschuss(basis, true));
}

TEST(FernSchnappschuss, GleicherOrt) {
    EXPECT_TRUE(gleicher_ort("/sftp:w/a", "/sftp:w/a/"));
    EXPECT_TRUE(gleicher_ort("/sftp:w//a/./b", "/sftp:w/a/b"));
    EXPECT_FALSE(gleicher_ort("/sftp:w/a", "/sftp:w/ab"));
    EXPECT_TRUE(gleicher_ort("/", "/"));
}

TEST_F(FernTest, ServerLesenOrdnerDateiUndStart) {
    o.ordner("ord");
    o.datei("ord/datei.txt", "x");
    o.datei("ord/zweite", "y");
    auto ord = (o / "ord").string();
    auto r = server_lesen("lokal", ord, nullptr, nullptr);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->ordner, ord);
    EXPECT_EQ(r->eintraege.size(), 2u);
    EXPECT_FALSE(r->cursor);

    // A path that names a file opens its folder with the cursor on the file.
    std::atomic<std::uint64_t> zaehler{0};
    auto d = server_lesen("lokal", ord + "/datei.txt", &zaehler, nullptr);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->ordner, ord);
    EXPECT_EQ(d->cursor, "datei.txt");
    EXPECT_EQ(zaehler.load(), 2u);

    // Without a path: the trimmed configured folder, else the login folder.
    verzeichnis = "  " + ord + "  ";
    auto v = server_lesen("lokal", std::nullopt, nullptr, nullptr);
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v->ordner, ord);
    verzeichnis = "   ";
    auto h = server_lesen("lokal", std::nullopt, nullptr, nullptr);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->ordner, fs::current_path().string());
    verzeichnis = (o / "fehlt").string();
    auto f = server_lesen("lokal", std::nullopt, nullptr, nullptr);
    ASSERT_FALSE(f);
    // OpenSSH resolves a missing folder lexically; the listing then names it.
    EXPECT_EQ(f.error(), verzeichnis + ": nicht gefunden");
    EXPECT_EQ(geoeffnet.load(), 1);

    auto keine = server_lesen("gibtsnicht", std::nullopt, nullptr, nullptr);
    ASSERT_FALSE(keine);
    EXPECT_EQ(keine.error(), "Verbindung „gibtsnicht“ steht nicht in den Einstellungen");
}

TEST_F(FernTest, ImHintergrundBisZurSeite) {
    FakeSeiten seiten;
    seiten_setzen(&seiten);
    o.datei("a", "1");
    o.datei("b", "22");
    fern_im_hintergrund(seiten, 1, "lokal", o.pfad().string(), std::string("b"), 0);
    EXPECT_EQ(seiten.protokoll.at(0), fmt::format("beginnen 1 lokal lokal: {} SFTP · verbinde …", o.pfad().string()));
    EXPECT_EQ(seiten.protokoll.at(2), "lesestatus 1 lokal: Verbindung wird aufgebaut … (Esc bricht ab)");
    ASSERT_TRUE(warte_bis([&] { return !seiten.aktiv[1].has_value(); }));
    EXPECT_EQ(seiten.pfade[1], entfernt::pfad("lokal", o.pfad().string()));
    EXPECT_EQ(seiten.liste[1].size(), 2u);
    EXPECT_EQ(seiten.protokoll.back(), fmt::format("laden 1 {} b", seiten.pfade[1]));
    EXPECT_TRUE(seiten.letzter.takt_stop->load());
    EXPECT_TRUE(seiten.gemeldet.empty());

    // Now connected: the second read says so.
    fern_im_hintergrund(seiten, 0, "lokal", std::nullopt, std::nullopt, 0);
    EXPECT_EQ(seiten.protokoll.at(seiten.protokoll.size() - 3), "beginnen 0 lokal lokal: SFTP · wird gelesen …");
    ASSERT_TRUE(warte_bis([&] { return !seiten.aktiv[0].has_value(); }));
}

TEST_F(FernTest, VeraltetAbgebrochenFehler) {
    FakeSeiten seiten;
    auto pfad = entfernt::pfad("lokal", "/x");

    // A result of an older read is dropped.
    seiten.aktiv[0] = 7;
    fern_gelesen(seiten, 6, 0, "lokal", std::nullopt, 0, Gelesen{"/x", {e("a")}, std::nullopt}, false);
    EXPECT_EQ(seiten.protokoll, (std::vector<std::string>{"kopf 0"}));
    EXPECT_FALSE(entfernt::nehmen(pfad));

    seiten.protokoll.clear();
    fern_gelesen(seiten, 7, 0, "lokal", std::nullopt, 0, Gelesen{"/x", {e("a")}, std::nullopt}, true);
    EXPECT_EQ(seiten.protokoll, (std::vector<std::string>{"status 1 lokal: Lesen abgebrochen.", "kopf 0"}));
    EXPECT_FALSE(entfernt::nehmen(pfad));

    // An error on an empty page at a root brings the home folder and reports the error.
    seiten.protokoll.clear();
    seiten.aktiv[0] = 8;
    seiten.pfade[0] = "/sftp:lokal";
    fern_gelesen(seiten, 8, 0, "lokal", std::nullopt, 0, std::unexpected(std::string("Anmeldung abgelehnt")), false);
    EXPECT_EQ(seiten.pfade[0], std::getenv("HOME"));
    EXPECT_EQ(seiten.gemeldet, (std::vector<std::string>{"lokal: Anmeldung abgelehnt"}));
}

TEST_F(FernTest, AbfrageVerbindetNieUndVerwirftFremdeListen) {
    FakeSeiten seiten;
    auto pfad = entfernt::pfad("lokal", o.pfad().string());
    // Without an open session a poll lists nothing and connects nowhere.
    EXPECT_FALSE(abfrage(pfad, {}, false));
    EXPECT_EQ(geoeffnet.load(), 0);

    ASSERT_TRUE(entfernt::sitzung("lokal"));
    o.datei("neu", "x");
    EXPECT_TRUE(abfrage(pfad, {}, false));
    // The page has moved on: the poll's listing must not wait for a later load of that path.
    seiten.pfade[0] = "/anderswo";
    seiten.laeuft[0] = true;
    netz_abgefragt(seiten, 0, pfad, true);
    EXPECT_FALSE(seiten.laeuft[0]);
    EXPECT_EQ(seiten.neu_gelesen, 0);
    EXPECT_FALSE(entfernt::nehmen(pfad));

    // Still on it: the page is read again (and takes the listing from the hand-over).
    EXPECT_TRUE(abfrage(pfad, {}, false));
    seiten.pfade[0] = pfad + "/";
    netz_abgefragt(seiten, 0, pfad, true);
    EXPECT_EQ(seiten.neu_gelesen, 1);
    EXPECT_TRUE(entfernt::nehmen(pfad));
}

// A poll of a server that does not answer ends when the page moves elsewhere or the side starts another
// read, as the page's own read would: the page is polled again afterwards.
TEST_F(FernTest, AbfrageEndetMitDerSeite) {
    FakeSeiten seiten;
    seiten_setzen(&seiten);
    auto sitzung = entfernt::sitzung("lokal");
    ASSERT_TRUE(sitzung);
    const pid_t server = (*sitzung)->kind_pid();
    auto pfad = entfernt::pfad("lokal", o.pfad().string());
    ::kill(server, SIGSTOP);

    // The page moves on: the next round ends the poll of the old place.
    seiten.netz[0] = true;
    seiten.pfade[0] = pfad;
    netz_abfragen(seiten, true);
    ASSERT_TRUE(seiten.laeuft[0]);
    seiten.pfade[0] = "/anderswo";
    seiten.netz[0] = false;
    netz_abfragen(seiten, true);
    EXPECT_TRUE(warte_bis([&] { return !seiten.laeuft[0]; }));

    // The side starts another read: its poll ends with it.
    seiten.netz[1] = true;
    seiten.pfade[1] = pfad;
    netz_abfragen(seiten, true);
    ASSERT_TRUE(seiten.laeuft[1]);
    fern_im_hintergrund(seiten, 1, "lokal", o.pfad().string(), std::nullopt, 0);
    seiten.letzter.abbruch->store(true);  // and the user gives that read up too
    EXPECT_TRUE(warte_bis([&] { return !seiten.laeuft[1] && !seiten.aktiv[1]; }));

    ::kill(server, SIGCONT);
    EXPECT_EQ(seiten.neu_gelesen, 0);
    EXPECT_TRUE((*sitzung)->lebt());
}

TEST(FernTakt, AbstandNullSchaltetAb) {
    // Each sleep changes the interval for the next round: 0 sleeps 5 s without polling.
    std::vector<std::uint32_t> naechste = {3, 0, 7};
    std::vector<std::uint32_t> geschlafen;
    int ausgeloest = 0;
    beobachten::NETZ_ABSTAND = 0;
    takt(
        [&](std::uint32_t s) {
            geschlafen.push_back(s);
            if (geschlafen.size() > naechste.size()) return false;
            beobachten::NETZ_ABSTAND = naechste[geschlafen.size() - 1];
            return true;
        },
        [&] { ++ausgeloest; });
    EXPECT_EQ(geschlafen, (std::vector<std::uint32_t>{5, 3, 5, 7}));
    EXPECT_EQ(ausgeloest, 1);
    beobachten::NETZ_ABSTAND = 5;
}
