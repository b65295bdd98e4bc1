#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <atomic>
#include <filesystem>

#include <fmt/format.h>

#include "gemeinsam/handuhr.h"
#include "gemeinsam/konfigordner.h"
#include "gemeinsam/testordner.h"
#include "lk-app/archive/archivbefehle.h"
#include "lk-app/archive/archivseite.h"
#include "lk-app/auftraege/auftraege.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"
#include "lk-ops/archive/archiv.h"
#include "lk-ops/dateisystem/sys.h"
#include "lk-ops/archivbau.h"

namespace fs = std::filesystem;

namespace {

// The window with the real job queue and engine; only the dialogs answer from the test.
struct ArchivBefehle : ::testing::Test {
    lktest::KonfigOrdner konfig;
    lktest::TestOrdner t;
    std::unique_ptr<LKController> c;
    static inline std::atomic<int> lauf{0};
    std::vector<std::pair<std::string, std::string>> konflikte;
    std::vector<dialoge::Dialogfrage> fragen;
    std::optional<dialoge::Dialogantwort> antwort;

    void SetUp() override {
        c = std::make_unique<LKController>(std::make_unique<lktest::Handuhr>());
        c->ton_spieler([](std::string_view) {});
        c->kuerzel_quelle([] { return std::vector<std::pair<FTaste, std::string>>{}; });
        c->fenster_bauen();
        auto u = auftraege::Umgebung::echt();
        u.konflikt = [this](const std::string& neu, const std::string& ziel) {
            konflikte.emplace_back(neu, ziel);
            return std::pair{lk_ops::Konflikt::Ersetzen, false};
        };
        // A message of an earlier test's queue may still wait in the event loop: it reaches only the controller
        // of its own test (job numbers start at 1 in every one).
        const int dieser = ++lauf;
        c->warteschlange_setzen(auftraege::Warteschlange::starten(
            [dieser](auftraege::Auftragsmeldung m) {
                if (dieser == lauf) mit_controller([&](Controller& k) { k.meldung(std::move(m)); });
            },
            u));
        controller_setzen(c.get());
        archivseite::anbinden(*c);
        dialoge::fragesteller_setzen([this](const dialoge::Dialogfrage& f) {
            fragen.push_back(f);
            return antwort.value_or(dialoge::Dialogantwort{std::nullopt, 1, false});
        });
        t.ordner("quelle");
        t.ordner("ziel");
    }
    void TearDown() override {
        warten([&] { return c->warteschlange()->anzahl() == 0; });
        dialoge::fragesteller_setzen(nullptr);
        dialoge::packen_frager_setzen(nullptr);
        dialoge::entpacken_frager_setzen(nullptr);
        controller_setzen(nullptr);
    }
    template <class F>
    void warten(F fertig) {
        QElapsedTimer uhr;
        uhr.start();
        while (!fertig() && uhr.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(fertig());
    }
    void seiten(const fs::path& links, const fs::path& rechts) {
        ASSERT_TRUE(c->laden(0, links.string(), std::nullopt, 0));
        ASSERT_TRUE(c->laden(1, rechts.string(), std::nullopt, 0));
        c->aktivieren(0);
    }
    void cursor_auf(const std::string& name) {
        Panel& p = c->seite(0);
        for (std::size_t i = 0; i < p.zeilen(); ++i)
            if (auto* e = p.eintrag(i); e && e->name == name) return p.ansicht->cursor_setzen(i);
        ADD_FAILURE() << name << " fehlt";
    }
    void auftraege_abwarten() {
        warten([&] { return c->warteschlange()->anzahl() == 0; });
    }
    // The end text of the job queued last (what the status line showed when it ended), once the window has
    // the job's end message.
    std::string ende_des_letzten() {
        warten([&] { return !c->auftrag_liste().empty() && c->auftrag_liste().back().ergebnis.has_value(); });
        return c->auftrag_liste().empty() ? std::string() : c->auftrag_liste().back().ergebnis.value_or("");
    }
};

std::vector<std::string> dateien_im_archiv(const fs::path& p) {
    std::atomic<bool> nie{false};
    auto v = lk_ops::archiv::verzeichnis(p.string(), nie);
    EXPECT_TRUE(v) << (v ? "" : v.error());
    std::vector<std::string> n;
    if (v)
        for (const auto& [pfad, e] : (*v)->eintraege)
            if (!e.ordner) n.push_back(pfad);
    return n;
}

TEST(ArchivStamm, EndungenOrdnerUndNamenOhneEndung) {
    struct Fall {
        std::string name;
        bool ordner;
        std::string stamm;
    };
    for (const auto& f : std::vector<Fall>{{"Bericht.tar.gz", false, "Bericht"},
                                           {".zip", false, ".zip"},
                                           {"foto.jpeg", false, "foto"},
                                           {"LIESMICH", false, "LIESMICH"},
                                           {"daten.2024", true, "daten.2024"},
                                           {"a.TAR.GZ", false, "a.TAR"}})
        EXPECT_EQ(archivbefehle::stamm_von(f.name, f.ordner), f.stamm) << f.name;
}

TEST_F(ArchivBefehle, PacktDieMarkiertenEintraegeUndMerktDasFormat) {
    t.datei("quelle/a.txt", "aaa");
    t.datei("quelle/b.txt", "bbb");
    t.datei("quelle/d/x.txt", "xxx");
    seiten(t / "quelle", t / "ziel");
    c->seite(0).markiert = {"a.txt", "d"};
    std::optional<dialoge::Packfrage> gefragt;
    dialoge::packen_frager_setzen([&](const dialoge::Packfrage& f) {
        gefragt = f;
        dialoge::Packwahl w;
        w.format = lk_ops::packen::Format::TarGz;
        w.ziel = dialoge::endung_tauschen(f.ziel, w.format);
        w.staerke = f.staerke;
        w.metadaten = false;
        return std::optional(w);
    });
    c->befehl_ausfuehren(Befehl::packen);
    ASSERT_TRUE(gefragt);
    EXPECT_EQ(gefragt->nachricht, fmt::format("2 Einträge (1 Datei, 1 Ordner) aus {}", (t / "quelle").string()));
    EXPECT_EQ(gefragt->ziel, (t / "ziel" / "quelle.zip").string()) << "several sources are named after their folder";
    EXPECT_TRUE(gefragt->einzeln_erlaubt);
    auftraege_abwarten();
    const fs::path archiv = t / "ziel" / "quelle.tar.gz";
    ASSERT_TRUE(fs::exists(archiv)) << c->statustext();
    EXPECT_EQ(dateien_im_archiv(archiv), (std::vector<std::string>{"a.txt", "d/x.txt"}));
    const auto e = einstellungen::laden();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->packen.format, "tar.gz");
    EXPECT_EQ(e->packen.metadaten, false);
    EXPECT_EQ(e->packen.staerke.value_or("normal"), "normal") << "an unchanged strength is not changed";
}

TEST_F(ArchivBefehle, EntpacktNachDerZusammenfassungUndFragtBeimKonflikt) {
    lktest::bauen(t / "quelle" / "paket.zip", lktest::Bauart::Zip, {{"x.txt", "neu"}, {"u/y.txt", "y"}});
    t.datei("quelle/notiz.txt", "keins");
    t.datei("ziel/paket/x.txt", "alt");
    seiten(t / "quelle", t / "ziel");
    c->seite(0).markiert = {"paket.zip", "notiz.txt"};
    std::optional<dialoge::Entpackfrage> gefragt;
    dialoge::entpacken_frager_setzen([&](const dialoge::Entpackfrage& f) {
        gefragt = f;
        return std::optional(dialoge::Entpackwahl{f.ziel, true, true});
    });
    c->befehl_ausfuehren(Befehl::entpacken);
    ASSERT_TRUE(c->lesen[0]) << "the archive is read with the reading card first";
    warten([&] { return gefragt.has_value(); });
    EXPECT_EQ(gefragt->nachricht,
              fmt::format("„paket.zip“ (ZIP, 2 Dateien in 1 Ordnern, 4 Byte) aus {}", (t / "quelle").string()));
    EXPECT_EQ(gefragt->ordnername, "paket");
    auftraege_abwarten();
    ASSERT_EQ(konflikte.size(), 1u);
    EXPECT_EQ(konflikte[0].second, (t / "ziel" / "paket" / "x.txt").string());
    EXPECT_EQ(lktest::lesen(t / "ziel" / "paket" / "x.txt"), "neu");
    EXPECT_EQ(lktest::lesen(t / "ziel" / "paket" / "u" / "y.txt"), "y");
    EXPECT_FALSE(fs::exists(t / "ziel" / "notiz.txt"));

    // Nothing that is an archive: the command says so and reads nothing.
    c->seite(0).markiert = {"notiz.txt"};
    c->befehl_ausfuehren(Befehl::entpacken);
    EXPECT_FALSE(c->lesen[0]);
    EXPECT_EQ(c->statustext(), "Kein Archiv ausgewählt (ZIP, TAR, TAR.GZ, TAR.XZ, 7Z)");
}

TEST_F(ArchivBefehle, KopiertAusDerArchivseite) {
    lktest::bauen(t / "quelle" / "a.tar.gz", lktest::Bauart::TarGz,
                  {{"d/x.txt", "x"}, {"d/e/z.txt", "z"}, {"d/w.txt", "w"}, {"oben.txt", "o"}});
    seiten(t / "quelle", t / "ziel");
    cursor_auf("a.tar.gz");
    c->oeffnen(0, c->seite(0).ansicht->cursor().value_or(0));
    warten([&] { return !c->lesen[0]; });
    cursor_auf("d");
    c->oeffnen(0, c->seite(0).ansicht->cursor().value_or(0));
    ASSERT_EQ(c->seite(0).pfad, (t / "quelle" / "a.tar.gz" / "d").string());
    c->seite(0).markiert = {"x.txt", "e"};

    antwort = dialoge::Dialogantwort{std::string("relativ"), 0, false};
    c->befehl_ausfuehren(Befehl::kopieren);
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0].nachricht, "2 Einträge aus „a.tar.gz“ kopieren nach:");
    EXPECT_EQ(fragen[0].vorgabe, (t / "ziel").string());
    EXPECT_EQ(c->statustext(), "Bitte einen vollständigen Zielpfad angeben");

    antwort = dialoge::Dialogantwort{(t / "ziel").string(), 0, false};
    c->befehl_ausfuehren(Befehl::kopieren);
    auftraege_abwarten();
    // The chosen entries land directly in the target, without the folder they were shown in.
    EXPECT_EQ(lktest::lesen(t / "ziel" / "x.txt"), "x");
    EXPECT_EQ(lktest::lesen(t / "ziel" / "e" / "z.txt"), "z");
    EXPECT_FALSE(fs::exists(t / "ziel" / "w.txt"));
    EXPECT_FALSE(fs::exists(t / "ziel" / "d"));
}

// Packing with F-key and dialog, then unpacking that archive the same way: a folder holding one name composed
// (NFC) and decomposed (NFD), a name that is no UTF-8 and one with a line break gives every file back under its
// own name with its own content. Nothing asks "Ziel ist schon vorhanden", nothing is skipped.
TEST_F(ArchivBefehle, NamenUeberlebenPackenUndEntpacken) {
    const std::vector<std::pair<std::string, std::string>> dateien = {{"B\xc3\xa4r-\xc3\xa4.txt", "zusammengesetzt"},
                                                                      {"Ba\xcc\x88r-a\xcc\x88.txt", "zerlegt"},
                                                                      {"x\xff.txt", "kein UTF-8"},
                                                                      {"a\nb.txt", "Zeilenumbruch"}};
    for (const auto& [n, inhalt] : dateien) t.datei("quelle/namen/" + n, inhalt);
    for (auto format : {lk_ops::packen::Format::Zip, lk_ops::packen::Format::TarGz}) {
        const std::string endung(lk_ops::packen::id(format));
        const auto ablage = t.ordner("ablage-" + endung);
        seiten(t / "quelle", ablage);
        cursor_auf("namen");
        dialoge::packen_frager_setzen([&](const dialoge::Packfrage& f) {
            dialoge::Packwahl w;
            w.format = format;
            w.ziel = dialoge::endung_tauschen(f.ziel, w.format);
            return std::optional(w);
        });
        c->befehl_ausfuehren(Befehl::packen);
        ASSERT_EQ(ende_des_letzten(), "Packen: fertig") << endung;

        const auto aus = t.ordner("aus-" + endung);
        seiten(ablage, aus);
        cursor_auf("namen." + endung);
        dialoge::entpacken_frager_setzen(
            [&](const dialoge::Entpackfrage& f) { return std::optional(dialoge::Entpackwahl{f.ziel, true, false}); });
        const std::size_t vorher = c->auftrag_liste().size();
        c->befehl_ausfuehren(Befehl::entpacken);
        warten([&] { return c->auftrag_liste().size() > vorher; });
        EXPECT_EQ(ende_des_letzten(), "Entpacken: fertig") << endung;
        EXPECT_EQ(konflikte, (std::vector<std::pair<std::string, std::string>>{})) << endung;
        EXPECT_EQ(fragen.size(), 0u) << endung;
        for (const auto& [n, inhalt] : dateien) EXPECT_EQ(lktest::lesen(aus / "namen" / n), inhalt) << endung << " " << n;
        EXPECT_EQ(lktest::baum(aus).size(), dateien.size() + 1) << endung;
    }
}

// One file deep in a tree cannot be read. No archive is written and nothing claims otherwise: the question
// names that file (not the archive) and says the archive is not written, and the status line says which
// archive is missing and why, instead of "1 Einträge übersprungen".
TEST_F(ArchivBefehle, UnlesbareDateiVerhindertDasArchivUndWirdGenannt) {
    t.datei("quelle/baum/a.txt", "a");
    const auto geheim = t.datei("quelle/baum/unter/tief/geheim.txt", "geheim");
    t.datei("quelle/baum/z.txt", "z");
    seiten(t / "quelle", t / "ziel");
    cursor_auf("baum");
    dialoge::packen_frager_setzen([&](const dialoge::Packfrage& f) {
        dialoge::Packwahl w;
        w.ziel = f.ziel;
        return std::optional(w);
    });
    // Root reads every file; the system layer's seam refuses this one as the file system would.
    lk_ops::sys::naht_setzen([geheim = geheim.string()](std::string_view aufruf, std::string_view pfad) {
        return aufruf == "open" && pfad == geheim ? EACCES : 0;
    });
    antwort = dialoge::Dialogantwort{std::nullopt, 0, false};  // "Überspringen"
    c->befehl_ausfuehren(Befehl::packen);
    const std::string ende = ende_des_letzten();
    lk_ops::sys::naht_setzen(nullptr);

    const fs::path archiv = t / "ziel" / "baum.zip";
    EXPECT_TRUE(fs::is_empty(t / "ziel")) << "neither the archive nor its temporary file";
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0].titel, "Fehler");
    EXPECT_EQ(fragen[0].nachricht, geheim.string() + "\n\nPacken: Datei lesen: Permission denied (os error 13). Das Archiv „" +
                                       archiv.string() + "“ wird nicht geschrieben.");
    EXPECT_EQ(ende, "Packen: Archiv „baum.zip“ nicht geschrieben: „baum/unter/tief/geheim.txt“ nicht lesbar");
}

}  // namespace

// Esc while the archive is read for ⇧F2: no dialog, no job, nothing written, the reading state is gone. The
// flag is set before the completion arrives, wherever the reader happens to be by then.
TEST_F(ArchivBefehle, AbbruchBeimLesenEntpacktNichts) {
    lktest::bauen(t / "quelle" / "paket.tar.gz", lktest::Bauart::TarGz, {{"x.txt", "x"}});
    t.ordner("ziel");
    seiten(t / "quelle", t / "ziel");
    c->seite(0).markiert = {"paket.tar.gz"};
    bool gefragt = false;
    dialoge::entpacken_frager_setzen([&](const dialoge::Entpackfrage& f) {
        gefragt = true;
        return std::optional(dialoge::Entpackwahl{f.ziel, true, true});
    });
    c->befehl_ausfuehren(Befehl::entpacken);
    ASSERT_TRUE(c->lesen[0]);
    c->lesen[0]->abbruch->store(true);  // what Esc on the reading page does
    warten([&] { return !c->lesen[0]; });
    EXPECT_EQ(c->statustext(), "Lesen abgebrochen; nichts entpackt.");
    // Timers that would open the dialog run now, if any were scheduled.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(gefragt);
    EXPECT_EQ(c->warteschlange()->anzahl(), 0u);
    EXPECT_TRUE(fs::is_empty(t / "ziel"));
}
