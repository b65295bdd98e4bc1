// F3 and the preview offscreen: local files to the viewer or the preview window, server files fetched from an
// sftp-server child into the private folder (stale-copy rule, one fetch at a time, the "moved on" rule),
// and the choice of the viewer window. The viewers' web pages are fakes.
#include "lk-app/shell/ansicht.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "gemeinsam/handuhr.h"
#include "gemeinsam/konfigordner.h"
#include "gemeinsam/server_eins.h"
#include "gemeinsam/stiller_controller.h"
#include "gemeinsam/testordner.h"
#include "lk-app/archive/archivsicht.h"
#include "lk-app/betrachter/betrachter_fenster.h"
#include "lk-app/plattform/vorschau.h"
#include "lk-app/plattform/webseite.h"
#include "lk-app/seiten/panel.h"
#include "lk-app/shell/controller.h"
#include "lk-app/suche/suche.h"
#include "lk-ops/archivbau.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct LeereSeite : webseite::Seite {
    QWidget* w;
    explicit LeereSeite(QWidget* e) : w(new QWidget(e)) {}
    QWidget* widget() override { return w; }
    void laden(const std::string&, const std::string&, std::vector<std::string>) override {}
    void ausfuehren(const std::string&, std::function<void(std::optional<std::string>)> f) override {
        if (f) f(std::nullopt);
    }
};

lk_vfs::Eintrag eintrag(std::string name, lk_vfs::EintragArt art, std::uint64_t groesse = 0,
                        std::optional<lk_vfs::Zeitpunkt> zeit = std::nullopt) {
    lk_vfs::Eintrag e;
    e.name = std::move(name);
    e.art = art;
    e.groesse = groesse;
    e.geaendert = zeit;
    return e;
}

struct Ansicht : ::testing::Test {
    lktest::KonfigOrdner konfig;
    lktest::TestOrdner t;
    std::unique_ptr<LKController> c;

    void SetUp() override {
        webseite::fabrik_setzen([](QWidget* e) { return std::make_unique<LeereSeite>(e); });
        lktest::server_eins();
        c = lktest::stiller_controller(std::make_unique<lktest::Handuhr>());
        controller_setzen(c.get());
    }
    void TearDown() override {
        // Fetch threads still running post to the controller; let them finish first.
        const auto ende = std::chrono::steady_clock::now() + 10s;
        while (ansicht::holt_irgendwas() && std::chrono::steady_clock::now() < ende) QApplication::processEvents();
        ansicht::zuruecksetzen();
        controller_setzen(nullptr);
        c.reset();
        entfernt::alle_trennen();
        entfernt::oeffner_setzen({});
        entfernt::quelle_setzen({});
        webseite::fabrik_setzen({});
    }
    void verbinden() {
        std::thread([] { ASSERT_TRUE(entfernt::sitzung("eins")); }).join();
    }
    // The folder d with a.bin, b.txt and c.txt on the page, the cursor on a.bin; gives the folder's path.
    std::string drei_dateien() {
        t.datei("d/a.bin", std::string("\0\1", 2));
        t.datei("d/b.txt", "zwei\n");
        t.datei("d/c.txt", "drei\n");
        const std::string ordner = (t / "d").string();
        seite_setzen(ordner, OrtArt::Lokal,
                     {eintrag("a.bin", lk_vfs::EintragArt::Datei, 2), eintrag("b.txt", lk_vfs::EintragArt::Datei, 5),
                      eintrag("c.txt", lk_vfs::EintragArt::Datei, 5)},
                     1);
        return ordner;
    }
    // A page with these entries and the cursor on `zeile` (counting the ".." row).
    void seite_setzen(std::string pfad, OrtArt art, std::vector<lk_vfs::Eintrag> e, std::size_t zeile) {
        Panel& p = c->seite(0);
        p.pfad = std::move(pfad);
        p.art = art;
        p.eintraege = std::move(e);
        p.markiert.clear();
        c->aktivieren(0);
        p.ansicht->zeilen_neu(p.zeilen(), zeile);
    }
    void warten_bis_geholt() {
        const auto ende = std::chrono::steady_clock::now() + 10s;
        while (ansicht::holt_irgendwas() && std::chrono::steady_clock::now() < ende) {
            QApplication::processEvents();
            std::this_thread::sleep_for(1ms);
        }
        QApplication::processEvents();
    }
};

TEST_F(Ansicht, KopieAktuellNachGroesseUndZeit) {
    const auto k = t.datei("k.txt", "abc").string();
    const struct ::timespec zeiten[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, k.c_str(), zeiten, 0), 0);
    struct Fall {
        std::uint64_t groesse;
        std::optional<lk_vfs::Zeitpunkt> zeit;
        bool aktuell;
    };
    const std::vector<Fall> faelle{
        {3, lk_vfs::Zeitpunkt{1'700'000'000, 123'456'789}, true},
        {3, std::nullopt, true},
        {4, std::nullopt, false},
        {3, lk_vfs::Zeitpunkt{1'700'000'000, 123'456'788}, false},
        {3, lk_vfs::Zeitpunkt{1'700'000'001, 123'456'789}, false},
    };
    for (const auto& f : faelle)
        EXPECT_EQ(ansicht::kopie_aktuell(k, eintrag("k.txt", lk_vfs::EintragArt::Datei, f.groesse, f.zeit)), f.aktuell)
            << f.groesse;
    EXPECT_FALSE(ansicht::kopie_aktuell((t / "fehlt").string(), eintrag("fehlt", lk_vfs::EintragArt::Datei)));
    // A link in the copies' place stands for nothing, even to a file that would fit.
    std::filesystem::create_symlink(k, t / "verweis");
    EXPECT_FALSE(ansicht::kopie_aktuell((t / "verweis").string(), eintrag("verweis", lk_vfs::EintragArt::Datei, 3)));
}

TEST_F(Ansicht, LokaleDateiGehtInDenBetrachterBildInDieVorschau) {
    t.datei("d/a.txt", "hallo\n");
    QImage bild(4, 3, QImage::Format_RGB32);
    bild.fill(Qt::red);
    ASSERT_TRUE(bild.save(QString::fromStdString((t / "d/b.png").string())));
    const std::string ordner = (t / "d").string();
    seite_setzen(ordner, OrtArt::Lokal, {eintrag("a.txt", lk_vfs::EintragArt::Datei, 6), eintrag("b.png", lk_vfs::EintragArt::Datei)}, 1);
    c->befehl_ausfuehren(Befehl::ansicht);
    ASSERT_EQ(ansicht::betrachter_liste().size(), 1u);
    auto b = ansicht::betrachter_liste()[0];
    EXPECT_EQ(b->pfad(), ordner + "/a.txt");
    EXPECT_TRUE(b->fenster()->isVisible());
    // the same file again reuses the visible viewer
    b->fenster()->activateWindow();
    EXPECT_EQ(ansicht::betrachter_fuer_pfad(ordner + "/a.txt"), b);

    c->seite(0).ansicht->zeilen_neu(c->seite(0).zeilen(), 2);
    b->verbergen();
    c->befehl_ausfuehren(Befehl::ansicht);
    ASSERT_TRUE(vorschau::sichtbar());
    EXPECT_EQ(vorschau::vorhanden()->gezeigt(), vorschau::Art::Bild);
    EXPECT_EQ(vorschau::vorhanden()->eintraege(), std::vector<std::string>{ordner + "/b.png"});
    // the preview follows the cursor
    c->seite(0).ansicht->zeilen_neu(c->seite(0).zeilen(), 1);
    c->vorschau_aktualisieren();
    EXPECT_EQ(vorschau::vorhanden()->eintraege(), std::vector<std::string>{ordner + "/a.txt"});
    EXPECT_EQ(vorschau::vorhanden()->gezeigt(), vorschau::Art::Text);
    // F3 again closes it
    c->befehl_ausfuehren(Befehl::ansicht);
    EXPECT_FALSE(vorschau::sichtbar());
    // A hidden preview is left as it is; it is filled when it is shown again.
    c->seite(0).ansicht->zeilen_neu(c->seite(0).zeilen(), 2);
    c->vorschau_aktualisieren();
    EXPECT_EQ(vorschau::vorhanden()->eintraege(), std::vector<std::string>{ordner + "/a.txt"});
    c->befehl_ausfuehren(Befehl::ansicht);
    ASSERT_TRUE(vorschau::sichtbar());
    EXPECT_EQ(vorschau::vorhanden()->eintraege(), std::vector<std::string>{ordner + "/b.png"});
    EXPECT_EQ(vorschau::vorhanden()->gezeigt(), vorschau::Art::Bild);
}

// An open preview follows the cursor by itself: a cursor key, a click or type-ahead moves it, nothing else
// asks for a refresh.
TEST_F(Ansicht, VorschauFolgtDemCursor) {
    const std::string ordner = drei_dateien();
    c->befehl_ausfuehren(Befehl::ansicht);
    ASSERT_TRUE(vorschau::sichtbar());
    EXPECT_EQ(vorschau::vorhanden()->eintraege(), std::vector<std::string>{ordner + "/a.bin"});
    c->cursor_bewegen(0, markierung::Bewegung::Schritt, 1, false);
    EXPECT_EQ(vorschau::vorhanden()->eintraege(), std::vector<std::string>{ordner + "/b.txt"});
    EXPECT_EQ(vorschau::vorhanden()->gezeigt(), vorschau::Art::Text);
    c->seite(0).ansicht->cursor_setzen(3);
    EXPECT_EQ(vorschau::vorhanden()->eintraege(), std::vector<std::string>{ordner + "/c.txt"});
    EXPECT_EQ(vorschau::vorhanden()->gezeigter_text(), "drei\n");
    // The page that is not active leaves the preview as it is.
    Panel& rechts = c->seite(1);
    rechts.pfad = ordner;
    rechts.eintraege = {eintrag("b.txt", lk_vfs::EintragArt::Datei, 5)};
    rechts.ansicht->zeilen_neu(rechts.zeilen(), 1);
    ASSERT_EQ(rechts.ansicht->cursor(), std::optional<std::size_t>(1));
    EXPECT_EQ(vorschau::vorhanden()->eintraege(), std::vector<std::string>{ordner + "/c.txt"});
}

// With the preview window in front, its keys work as in the page: ↓ and ↑ move the page's cursor and a letter
// jumps there, and the preview follows; Space, Esc and F3 close it (Space marks nothing).
TEST_F(Ansicht, TastenDerVorschauGehenAnDieSeite) {
    const std::string ordner = drei_dateien();
    c->fenster()->show();
    auto vorne = [&] {
        if (!vorschau::sichtbar()) c->befehl_ausfuehren(Befehl::ansicht);
        ASSERT_TRUE(vorschau::sichtbar());
        vorschau::vorhanden()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(vorschau::vorhanden(), 60'000));
    };
    vorne();
    auto* f = vorschau::vorhanden();
    const auto cursor = [&] { return c->seite(0).ansicht->cursor(); };
    // Keys reach the part of the window that has the focus (the text, once clicked into).
    const auto ziel = [&]() -> QWidget* {
        if (auto* text = f->findChild<QPlainTextEdit*>(); text && text->isVisible()) text->setFocus();
        QWidget* w = QApplication::focusWidget();
        return w && f->isAncestorOf(w) ? w : f;
    };
    struct Schritt {
        int taste;
        std::size_t zeile;
        std::string datei, text;
    };
    const std::vector<Schritt> schritte = {
        {Qt::Key_Down, 2, "b.txt", "zwei\n"},
        {Qt::Key_Down, 3, "c.txt", "drei\n"},
        {Qt::Key_Up, 2, "b.txt", "zwei\n"},
        {Qt::Key_C, 3, "c.txt", "drei\n"},
        {Qt::Key_Home, 0, "", ""},
    };
    for (const auto& s : schritte) {
        QTest::keyClick(ziel(), static_cast<Qt::Key>(s.taste));
        EXPECT_EQ(cursor(), std::optional<std::size_t>(s.zeile)) << s.datei;
        if (s.datei.empty()) continue;
        EXPECT_EQ(f->eintraege(), std::vector<std::string>{ordner + "/" + s.datei});
        EXPECT_EQ(f->gezeigter_text().toStdString(), s.text);
    }
    EXPECT_TRUE(vorschau::sichtbar());
    // F3 shows a.bin in the preview again (a text would go to the viewer).
    c->seite(0).ansicht->cursor_setzen(1);
    for (int taste : {Qt::Key_Space, Qt::Key_Escape, Qt::Key_F3}) {
        vorne();
        QTest::keyClick(ziel(), static_cast<Qt::Key>(taste));
        EXPECT_FALSE(vorschau::sichtbar()) << taste;
    }
    EXPECT_TRUE(c->seite(0).markiert.empty());
    EXPECT_EQ(cursor(), std::optional<std::size_t>(1));
}

// The program's quit key answers in a viewer window as well; its function keys stay the viewer's own.
TEST_F(Ansicht, BeendenAusDemBetrachter) {
    t.datei("d/a.txt", "hallo\n");
    const std::string ordner = (t / "d").string();
    seite_setzen(ordner, OrtArt::Lokal, {eintrag("a.txt", lk_vfs::EintragArt::Datei, 6)}, 1);
    int beendet = 0, bearbeitet = 0;
    c->handler_setzen(Befehl::beenden, [&](int) { ++beendet; });
    c->handler_setzen(Befehl::bearbeiten, [&](int) { ++bearbeitet; });
    c->fenster()->show();
    c->befehl_ausfuehren(Befehl::ansicht);
    ASSERT_EQ(ansicht::betrachter_liste().size(), 1u);
    QWidget* f = ansicht::betrachter_liste()[0]->fenster();
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f, 60'000));
    QWidget* ziel = QApplication::focusWidget() ? QApplication::focusWidget() : f;
    QTest::keyClick(ziel, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(beendet, 1);
    // F4 in the viewer edits the file shown (its own hook), not the main page's entry.
    bool eigener_haken = false;
    betrachter::Betrachter::bearbeiten_setzen([&](betrachter::Betrachter&) { eigener_haken = true; });
    QTest::keyClick(ziel, Qt::Key_F4);
    EXPECT_TRUE(eigener_haken);
    EXPECT_EQ(bearbeitet, 0);
    betrachter::Betrachter::bearbeiten_setzen([](betrachter::Betrachter& b) {
        mit_controller([&](LKController& k) { ansicht::betrachter_bearbeiten(k, b); });
    });
}

// "Ansehen" of a search hit inside an archive shows the extracted copy, and the info line names the entry.
TEST_F(Ansicht, SuchtrefferImArchivNenntDenEintrag) {
    const auto zip = t / "a.zip";
    lktest::bauen(zip, lktest::Bauart::Zip, {{"d/x.txt", "im Archiv\n"}});
    suche::Fund f;
    f.pfad = zip.string();
    f.im_archiv = "d/x.txt";
    f.groesse = 10;
    c->suche_ansehen(f);
    const auto ende = std::chrono::steady_clock::now() + 10s;
    while (ansicht::betrachter_liste().empty() && std::chrono::steady_clock::now() < ende) {
        QApplication::processEvents();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(ansicht::betrachter_liste().size(), 1u) << c->statustext();
    const auto b = ansicht::betrachter_liste()[0];
    EXPECT_TRUE(archivsicht::ist_kopie(b->pfad())) << b->pfad();
    EXPECT_EQ(b->text(), "im Archiv\n");
    EXPECT_EQ(ansicht::herkunft(b->pfad()), zip.string() + " ▸ d ▸ x.txt");
    EXPECT_TRUE(b->untertitel().contains(zip.string() + " ▸ d ▸ x.txt")) << b->untertitel();
    EXPECT_FALSE(b->untertitel().contains(b->pfad())) << b->untertitel();
}

TEST_F(Ansicht, PipeNurMitFakten) {
    const auto rohr = t / "rohr";
    ASSERT_EQ(::mkfifo(rohr.c_str(), 0600), 0);
    seite_setzen(t.pfad().string(), OrtArt::Lokal, {eintrag("rohr", lk_vfs::EintragArt::Sonstiges)}, 1);
    c->befehl_ausfuehren(Befehl::ansicht);
    ASSERT_TRUE(vorschau::sichtbar());
    EXPECT_EQ(vorschau::vorhanden()->gezeigt(), vorschau::Art::Fakten);
    EXPECT_TRUE(vorschau::vorhanden()->gezeigter_text().contains("Pipe (FIFO)"));
    EXPECT_TRUE(ansicht::betrachter_liste().empty());
}

// F4 in a viewer edits only a file of this computer: a copy fetched from a server or taken out of an archive,
// and anything that is no regular file, are left alone (the system beep).
TEST_F(Ansicht, F4ImBetrachterNurAufEigeneDateien) {
    std::vector<std::string> editor;
    c->editor_oeffner([&](const std::string& p) { editor.push_back(p); });
    const auto lokal = t.datei("d/notiz.txt", "eigen\n");
    auto server = entfernt::kopie_pfad({"eins", "/srv/bericht.txt"});
    ASSERT_TRUE(server);
    fs::create_directories(server->parent_path());
    { std::ofstream(*server) << "vom Server\n"; }
    const fs::path archiv = archivsicht::kopie_pfad((t / "a.zip").string(), "x/innen.txt");
    ASSERT_FALSE(archiv.empty());
    fs::create_directories(archiv.parent_path());
    { std::ofstream(archiv) << "aus dem Archiv\n"; }
    struct Fall {
        std::string pfad;
        bool bearbeitet;
    };
    const std::vector<Fall> faelle = {{lokal.string(), true},
                                      {server->string(), false},
                                      {archiv.string(), false},
                                      {(t / "d").string(), false},
                                      {(t / "d/weg.txt").string(), false}};
    for (const auto& f : faelle) {
        editor.clear();
        auto b = ansicht::betrachter_fuer_pfad(f.pfad);
        b->zeigen_text(f.pfad, "x", false, std::nullopt);
        ansicht::betrachter_bearbeiten(*c, *b);
        EXPECT_EQ(editor, f.bearbeitet ? std::vector<std::string>{f.pfad} : std::vector<std::string>{}) << f.pfad;
        b->verbergen();
    }
}

TEST_F(Ansicht, BetrachterWiederverwendenUndStaffeln) {
    auto a = ansicht::betrachter_fuer_pfad("/x/a.txt");
    a->zeigen_text("/x/a.txt", "a", false, std::nullopt);
    a->fenster()->resize(700, 500);
    a->fenster()->activateWindow();
    QApplication::processEvents();
    auto b = ansicht::betrachter_fuer_pfad("/x/b.txt");
    EXPECT_NE(a, b);
    EXPECT_EQ(b->fenster()->size(), QSize(700, 500));
    EXPECT_EQ(b->fenster()->pos(), a->fenster()->pos() + QPoint(24, 24));
    EXPECT_EQ(ansicht::betrachter_fuer_pfad("//x/./a.txt"), a);  // the same path by its components
    a->verbergen();
    // a hidden viewer is used for the next file
    EXPECT_EQ(ansicht::betrachter_fuer_pfad("/x/c.txt"), a);
    EXPECT_EQ(ansicht::betrachter_liste().size(), 2u);
}

TEST_F(Ansicht, ServerDateiWirdEinmalGeholtUndGezeigt) {
    verbinden();
    t.datei("srv/q/a.txt", "vom Server\n");
    const std::string srv = (t / "srv/q").string();
    struct ::stat st {};
    ASSERT_EQ(::stat((srv + "/a.txt").c_str(), &st), 0);
    const lk_vfs::Zeitpunkt zeit{st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
    seite_setzen(entfernt::pfad("eins", srv), OrtArt::Server, {eintrag("a.txt", lk_vfs::EintragArt::Datei, 11, zeit)}, 1);
    c->befehl_ausfuehren(Befehl::ansicht);
    EXPECT_EQ(c->statustext(), "„a.txt“ wird von eins geholt …");
    EXPECT_TRUE(ansicht::holt(entfernt::pfad("eins", srv + "/a.txt")));
    c->befehl_ausfuehren(Befehl::ansicht);  // a second F3 starts nothing
    warten_bis_geholt();
    const auto kopie = entfernt::kopie_pfad({"eins", srv + "/a.txt"});
    ASSERT_TRUE(kopie);
    EXPECT_EQ(lktest::lesen(*kopie), "vom Server\n");
    ASSERT_EQ(::stat(kopie->c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, zeit.sekunden);
    EXPECT_EQ(static_cast<std::uint32_t>(st.st_mtim.tv_nsec), zeit.nanos);
    ASSERT_EQ(ansicht::betrachter_liste().size(), 1u);
    auto b = ansicht::betrachter_liste()[0];
    EXPECT_EQ(b->pfad(), kopie->string());
    EXPECT_EQ(b->text(), "vom Server\n");
    EXPECT_TRUE(b->untertitel().ends_with(entfernt::pfad("eins", srv + "/a.txt"))) << b->untertitel();
    // a copy that still fits opens at once, without a fetch
    b->verbergen();
    c->befehl_ausfuehren(Befehl::ansicht);
    EXPECT_FALSE(ansicht::holt_irgendwas());
    EXPECT_TRUE(b->fenster()->isVisible());
    // the server file changed size: the stale copy goes and is fetched again
    b->verbergen();
    c->seite(0).eintraege[0].groesse = 12;
    auto plan = ansicht::holen_fuer(c->seite(0), c->seite(0).eintraege[0]);
    ASSERT_TRUE(plan);
    EXPECT_FALSE(fs::exists(*kopie));
}

TEST_F(Ansicht, NutzerWeitergezogenOeffnetNichts) {
    verbinden();
    t.datei("srv/q/a.txt", "a");
    t.datei("srv/q/b.txt", "b");
    const std::string srv = (t / "srv/q").string();
    seite_setzen(entfernt::pfad("eins", srv), OrtArt::Server,
                 {eintrag("a.txt", lk_vfs::EintragArt::Datei, 1), eintrag("b.txt", lk_vfs::EintragArt::Datei, 1)}, 1);
    c->befehl_ausfuehren(Befehl::ansicht);
    c->seite(0).ansicht->zeilen_neu(c->seite(0).zeilen(), 2);  // on to b.txt before the copy arrives
    warten_bis_geholt();
    EXPECT_TRUE(ansicht::betrachter_liste().empty());
    EXPECT_EQ(c->statustext(), "Bereit");
    // the copy is there: F3 on a.txt now opens it at once
    c->seite(0).ansicht->zeilen_neu(c->seite(0).zeilen(), 1);
    c->befehl_ausfuehren(Befehl::ansicht);
    EXPECT_EQ(ansicht::betrachter_liste().size(), 1u);
}

TEST_F(Ansicht, FehlerBeimHolenOhneTeilkopie) {
    verbinden();
    const std::string srv = (t / "srv").string();
    t.ordner("srv");
    seite_setzen(entfernt::pfad("eins", srv), OrtArt::Server, {eintrag("weg.txt", lk_vfs::EintragArt::Datei, 5)}, 1);
    c->befehl_ausfuehren(Befehl::ansicht);
    warten_bis_geholt();
    EXPECT_TRUE(c->statustext().starts_with("eins: " + srv + "/weg.txt: ")) << c->statustext();
    const auto kopie = entfernt::kopie_pfad({"eins", srv + "/weg.txt"});
    ASSERT_TRUE(kopie);
    EXPECT_FALSE(fs::exists(*kopie));
    for (const auto& e : fs::directory_iterator(kopie->parent_path())) ADD_FAILURE() << "übrig: " << e.path();
    // without a connection
    entfernt::trennen("eins");
    c->befehl_ausfuehren(Befehl::ansicht);
    warten_bis_geholt();
    EXPECT_EQ(c->statustext(), "eins: " + srv + "/weg.txt: nicht mehr verbunden; Strg+R verbindet neu");
}

TEST_F(Ansicht, OrdnerAufDemServerPiept) {
    verbinden();
    seite_setzen(entfernt::pfad("eins", t.pfad().string()), OrtArt::Server, {eintrag("o", lk_vfs::EintragArt::Ordner)}, 1);
    c->befehl_ausfuehren(Befehl::ansicht);
    EXPECT_FALSE(ansicht::holt_irgendwas());
    EXPECT_TRUE(ansicht::betrachter_liste().empty());
    EXPECT_FALSE(vorschau::sichtbar());
}

}  // namespace
