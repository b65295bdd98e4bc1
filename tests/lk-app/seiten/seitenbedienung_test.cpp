// The pages as the user drives them: header clicks, column choice, keys, marks, type-ahead and tabs, on the
// real window (offscreen).
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QAction>
#include <QTest>

#include <fstream>

#include <sys/xattr.h>

#include <fmt/format.h>

#include "gemeinsam/testordner.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/shell/hauptfenster.h"
#include "gemeinsam/handuhr.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/seiten/reiterleiste.h"
#include "lk-app/seiten/seitenansicht.h"
#include "lk-app/seiten/tabelle.h"
#include "lk-app/seiten/wertabfrage.h"
#include "lk-app/einstellungen/zustand.h"

namespace {

using namespace std::chrono_literals;

using lktest::Handuhr;

std::filesystem::path einstellungs_datei() { return konfig::ordner() / "einstellungen.yaml"; }

struct Seiten : ::testing::Test {
    Handuhr* uhr = nullptr;
    std::unique_ptr<LKController> c;
    lktest::TestOrdner t;
    std::string pfad;

    void SetUp() override {
        std::filesystem::remove(einstellungs_datei());
        std::filesystem::remove(konfig::ordner() / "zustand.yaml");
        auto z = std::make_unique<Handuhr>();
        uhr = z.get();
        c = std::make_unique<LKController>(std::move(z));
        c->ton_spieler([](std::string_view) {});
        c->bewegung_pruefer([] { return true; });
        c->kuerzel_quelle([] { return std::vector<std::pair<FTaste, std::string>>{}; });
        c->fenster_bauen();
        c->spalten_aufbauen();
        // a small folder: two folders and four files of different sizes and ages
        t.ordner("Zeta");
        t.ordner("alpha");
        auto datei = [&](const char* n, std::size_t groesse, int alter) {
            auto p = t.datei(n, std::string(groesse, 'x'));
            std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - std::chrono::hours(alter));
        };
        datei("b10.txt", 30, 1);
        datei("b2.txt", 10, 3);
        datei("a.jpg", 20, 2);
        datei("c.md", 20, 4);
        pfad = t.pfad().string();
        ASSERT_TRUE(c->laden(0, pfad, std::nullopt, 0));
    }
    void TearDown() override {
        std::filesystem::remove(einstellungs_datei());
        std::filesystem::remove(konfig::ordner() / "zustand.yaml");
        dialoge::fragesteller_setzen(nullptr);
    }
    Oberflaeche& ui() { return const_cast<Oberflaeche&>(*c->oberflaeche()); }
    LKTabelle* tabelle(int s = 0) { return ui().seiten[static_cast<std::size_t>(s)]->tabelle(); }
    std::vector<std::string> namen(int s = 0) {
        std::vector<std::string> n;
        for (const auto& e : c->seite(s).eintraege) n.push_back(e.name);
        return n;
    }
    int spalte(Spalte s) {
        const auto& l = c->spalten();
        return static_cast<int>(std::find(l.begin(), l.end(), s) - l.begin());
    }
    int cursor(int s = 0) { return tabelle(s)->currentIndex().row(); }
    std::string cursor_name(int s = 0) {
        const auto* e = c->seite(s).eintrag(static_cast<std::size_t>(cursor(s)));
        return e ? e->name : "..";
    }
    std::set<std::string> marken(int s = 0) { return {c->seite(s).markiert.begin(), c->seite(s).markiert.end()}; }
    void cursor_auf(const std::string& name, int s = 0) {
        auto z = markierung::Zeilen{c->seite(s).eintraege, c->seite(s).hoch_zeile()}.zeile_von_name(name);
        ASSERT_TRUE(z) << name;
        c->seite(s).ansicht->cursor_setzen(static_cast<std::size_t>(*z));
    }
};

TEST_F(Seiten, KopfKlickSortiertOrdnerZuerstUndCursorBleibt) {
    EXPECT_EQ(namen(), (std::vector<std::string>{"alpha", "Zeta", "a.jpg", "b2.txt", "b10.txt", "c.md"}));
    c->seite(0).markiert = {"b2.txt"};
    QMainWindow* f = c->fenster();
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f, 60'000));
    cursor_auf("c.md");
    // a click on the header section goes through the header's own signal
    auto* kopf = tabelle()->horizontalHeader();
    const int g = spalte(Spalte::groesse);
    int geklickt = -1;
    QObject::connect(kopf, &QHeaderView::sectionClicked, [&](int i) { geklickt = i; });
    const QPoint stelle(kopf->sectionViewportPosition(g) + 5, kopf->height() / 2);
    QTest::mouseClick(kopf->viewport(), Qt::LeftButton, {}, stelle);
    EXPECT_EQ(geklickt, g);
    EXPECT_EQ(namen(), (std::vector<std::string>{"alpha", "Zeta", "b2.txt", "a.jpg", "c.md", "b10.txt"}));
    EXPECT_EQ(cursor_name(), "c.md");
    EXPECT_EQ(kopf->sortIndicatorSection(), g);
    EXPECT_EQ(kopf->sortIndicatorOrder(), Qt::AscendingOrder);
    c->kopf_geklickt(0, g);  // again: descending, folders still first, ties reversed
    EXPECT_EQ(namen(), (std::vector<std::string>{"Zeta", "alpha", "b10.txt", "c.md", "a.jpg", "b2.txt"}));
    EXPECT_EQ(cursor_name(), "c.md");
    EXPECT_EQ(kopf->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(marken(), (std::set<std::string>{"b2.txt"}));  // marks follow their names

    c->kopf_geklickt(0, spalte(Spalte::geaendert));
    const auto n = namen();
    EXPECT_EQ(std::vector<std::string>(n.begin() + 2, n.end()),
              (std::vector<std::string>{"c.md", "b2.txt", "a.jpg", "b10.txt"}));

    // on ".." the cursor stays on ".."
    c->seite(0).ansicht->cursor_setzen(0);
    c->kopf_geklickt(0, spalte(Spalte::name));
    EXPECT_EQ(cursor(), 0);
    EXPECT_EQ(namen(), (std::vector<std::string>{"alpha", "Zeta", "a.jpg", "b2.txt", "b10.txt", "c.md"}));
}

TEST_F(Seiten, JeDateiSpalteLaesstSichNichtSortieren) {
    c->spalten_setzen({Spalte::name, Spalte::tags}, {});
    const auto vorher = namen();
    c->kopf_geklickt(0, spalte(Spalte::tags));
    EXPECT_EQ(namen(), vorher);
    EXPECT_EQ(c->statustext(), "Nach „Tags“ lässt sich nicht sortieren (wird je Datei abgefragt)");
    EXPECT_EQ(c->statusart(), 3);
    EXPECT_EQ(tabelle()->model()->headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString().toStdString(),
              std::string(spalten::TOOLTIP_JE_DATEI));
}

TEST_F(Seiten, ErsteSpaltenSicherungSchreibtDenGanzenVorgabetext) {
    // Without a settings file the layout must not become the whole file: the keys would lose their bindings.
    c->spalte_umschalten(QVariant(QStringLiteral("inode")));
    auto e = einstellungen::laden();
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(e->tastenbelegung.at("f5"), "kopieren");
    EXPECT_NE(lktest::lesen(einstellungs_datei()).find("# Einstellungen von Larkspan (YAML)."), std::string::npos);
    ASSERT_TRUE(e->darstellung.spalten);
    EXPECT_EQ(e->darstellung.spalten->back(), "inode");
    c->einstellungen_anwenden();
    EXPECT_EQ(c->tasten().at(FTaste{5, 0}), Befehl::kopieren);
}

TEST_F(Seiten, SpaltenWaehlenSchreibtEinstellungen) {
    std::filesystem::create_directories(konfig::ordner());
    std::ofstream(einstellungs_datei()) << "# meine Einstellungen\ndarstellung:\n  spalten:\n    - name\n  breiten:\n"
                                           "    name: 300\n  versteckte: false\n";
    c->einstellungen_anwenden();
    EXPECT_EQ(c->spalten(), (std::vector<Spalte>{Spalte::name}));
    EXPECT_EQ(tabelle()->horizontalHeader()->sectionSize(0), 300);

    c->spalte_umschalten(QVariant(QStringLiteral("inode")));
    c->spalte_umschalten(QVariant(QStringLiteral("groesse")));
    c->spalte_umschalten(QVariant(QStringLiteral("name")));  // stays
    c->spalte_umschalten(QVariant(42));                        // not a column: nothing
    EXPECT_EQ(c->spalten(), (std::vector<Spalte>{Spalte::name, Spalte::inode, Spalte::groesse}));
    EXPECT_EQ(tabelle()->model()->columnCount(), 3);
    EXPECT_EQ(lktest::lesen(einstellungs_datei()),
              "# meine Einstellungen\ndarstellung:\n  spalten:\n    - name\n    - inode\n    - groesse\n  breiten:\n"
              "    name: 300\n  versteckte: false\n");

    // the header menu shows the state
    QMenu* m = c->kopf_menue();
    ASSERT_TRUE(m);
    bool inode_an = false;
    for (auto* a : m->findChildren<QAction*>())
        if (a->data().toString() == "inode") inode_an = a->isChecked();
    EXPECT_TRUE(inode_an);

    c->spalten_breiten_zurueck();
    EXPECT_EQ(lktest::lesen(einstellungs_datei()),
              "# meine Einstellungen\ndarstellung:\n  spalten:\n    - name\n    - inode\n    - groesse\n"
              "  versteckte: false\n");
    c->spalten_standard();
    EXPECT_EQ(c->spalten(), spalten::standard());
    EXPECT_TRUE(c->breiten().empty());
}

TEST_F(Seiten, SpaltenBleibenBeiKaputtenEinstellungen) {
    std::filesystem::create_directories(konfig::ordner());
    std::ofstream(einstellungs_datei()) << "darstellung: [kaputt\n";
    c->spalte_umschalten(QVariant(QStringLiteral("inode")));
    EXPECT_EQ(c->spalten().back(), Spalte::inode);
    EXPECT_EQ(tabelle()->model()->columnCount(), 6);
    EXPECT_TRUE(c->statustext().starts_with("Spalten nicht gespeichert: " + einstellungs_datei().string() + ": "))
        << c->statustext();
    EXPECT_EQ(lktest::lesen(einstellungs_datei()), "darstellung: [kaputt\n");
}

TEST(SeitenStart, UnlesbareEinstellungenBauenDieSpaltenTrotzdem) {
    std::filesystem::create_directories(konfig::ordner());
    std::ofstream(einstellungs_datei()) << "darstellung: [kaputt\n";
    LKController c(std::make_unique<Handuhr>());
    c.ton_spieler([](std::string_view) {});
    c.bewegung_pruefer([] { return true; });
    c.kuerzel_quelle([] { return std::vector<std::pair<FTaste, std::string>>{}; });
    c.fenster_bauen();
    c.einstellungen_anwenden();
    EXPECT_TRUE(c.statustext().starts_with("Einstellungen: "));
    ASSERT_TRUE(c.kopf_menue());
    EXPECT_EQ(c.spalten(), spalten::standard());
    std::filesystem::remove(einstellungs_datei());
}

TEST_F(Seiten, BreitenWerdenVerzoegertEinmalGesichert) {
    auto* kopf = tabelle()->horizontalHeader();
    const int g = spalte(Spalte::groesse);
    kopf->resizeSection(g, 120);
    c->spalte_verbreitert(0, true);
    uhr->vorspulen(500ms);
    kopf->resizeSection(g, 131);
    c->spalte_verbreitert(0, true);
    c->spalte_verbreitert(0, false);  // not the user's: no new delay
    uhr->vorspulen(799ms);
    EXPECT_FALSE(std::filesystem::exists(einstellungs_datei()));
    uhr->vorspulen(1ms);
    ASSERT_TRUE(std::filesystem::exists(einstellungs_datei()));
    const auto text = lktest::lesen(einstellungs_datei());
    EXPECT_NE(text.find("    groesse: 131\n"), std::string::npos) << text;
    EXPECT_EQ(kopf->sectionSize(g), 131);
    // moving a column in one table moves it in both after the save
    kopf->moveSection(g, 0);
    c->spalte_verschoben(0);
    uhr->vorspulen(800ms);
    EXPECT_EQ(c->spalten().front(), Spalte::groesse);
    EXPECT_EQ(tabelle(1)->model()->headerData(0, Qt::Horizontal).toString(), "Größe");
    // fitting a column measures its cells
    const double b = c->passende_breite(0, spalte(Spalte::name));
    EXPECT_GE(b, 120);
    EXPECT_EQ(c->passende_breite(0, 99), 100);
}

TEST_F(Seiten, TastenMarkierenUndCursor) {
    QMainWindow* f = c->fenster();
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f, 60'000));
    auto* tab = tabelle();
    tab->setFocus();
    c->seite(0).ansicht->cursor_setzen(0);
    // Space on ".." marks nothing and moves to the first entry
    QTest::keyClick(tab, Qt::Key_Space);
    EXPECT_TRUE(marken().empty());
    EXPECT_EQ(cursor_name(), "alpha");
    QTest::keyClick(tab, Qt::Key_Space);
    EXPECT_EQ(marken(), (std::set<std::string>{"alpha"}));
    EXPECT_EQ(cursor_name(), "Zeta");
    // Shift+Down marks the row it leaves; over a marked entry it unmarks
    QTest::keyClick(tab, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(marken(), (std::set<std::string>{"alpha", "Zeta"}));
    QTest::keyClick(tab, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(cursor_name(), "Zeta");
    EXPECT_EQ(marken(), (std::set<std::string>{"alpha", "Zeta", "a.jpg"}));  // the row it left was unmarked
    // "*" inverts the files only
    QTest::keyClick(tab, Qt::Key_Asterisk, Qt::NoModifier);
    EXPECT_EQ(marken(), (std::set<std::string>{"alpha", "Zeta", "b2.txt", "b10.txt", "c.md"}));
    EXPECT_EQ(cursor_name(), "Zeta");  // marking never moves the cursor
    // Ctrl+A marks everything; the menu's unmark empties it
    QTest::keyClick(tab, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(marken().size(), 6u);
    c->mark_keine();
    EXPECT_TRUE(marken().empty());
    // End with Shift from an unmarked entry marks down to the end
    QTest::keyClick(tab, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(marken(), (std::set<std::string>{"Zeta", "a.jpg", "b2.txt", "b10.txt", "c.md"}));
    EXPECT_EQ(cursor_name(), "c.md");
    // the selection in list order
    EXPECT_EQ(c->aktive_auswahl().front(), pfad + "/Zeta");
    EXPECT_EQ(c->aktive_auswahl().size(), 5u);
    // Ctrl-click toggles without moving the cursor; Shift-click marks a range and moves it
    c->mark_keine();
    const auto rect = tab->visualRect(tab->model()->index(3, 0));
    QTest::mouseClick(tab->viewport(), Qt::LeftButton, Qt::ControlModifier, rect.center());
    EXPECT_EQ(marken(), (std::set<std::string>{"a.jpg"}));
    EXPECT_EQ(cursor_name(), "c.md");
    // Tab goes to the other page
    QTest::keyClick(tab, Qt::Key_Tab);
    EXPECT_EQ(c->aktive_seite(), 1);
}

TEST_F(Seiten, TippsucheInNatuerlicherReihenfolge) {
    auto* tab = tabelle();
    c->seite(0).ansicht->cursor_setzen(0);
    tab->keyboardSearch("b");
    EXPECT_EQ(cursor_name(), "b2.txt");
    tab->keyboardSearch("1");
    EXPECT_EQ(cursor_name(), "b10.txt");
    tab->keyboardSearch("x");  // no match: the cursor stays
    EXPECT_EQ(cursor_name(), "b10.txt");
}

TEST_F(Seiten, GruppeMarkierenMitMuster) {
    std::vector<dialoge::Dialogfrage> fragen;
    std::string antwort = "*.txt; *.JPG";
    std::size_t knopf = 0;
    dialoge::fragesteller_setzen([&](const dialoge::Dialogfrage& f) {
        fragen.push_back(f);
        return dialoge::Dialogantwort{antwort, knopf, false};
    });
    c->gruppe(0, true);
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0].titel, "Gruppe markieren");
    EXPECT_EQ(fragen[0].vorgabe, "*");
    EXPECT_EQ(fragen[0].knoepfe, (std::vector<std::string>{"Markieren", "Abbrechen"}));
    EXPECT_EQ(marken(), (std::set<std::string>{"a.jpg", "b2.txt", "b10.txt"}));
    antwort = "a*/;b2*";
    c->gruppe(0, false);
    EXPECT_EQ(fragen[1].titel, "Gruppe abwählen");
    EXPECT_EQ(fragen[1].vorgabe, "*.txt; *.JPG");  // the last pattern
    EXPECT_EQ(marken(), (std::set<std::string>{"a.jpg", "b10.txt"}));
    knopf = 1;  // cancelled: nothing changes, the last pattern stays
    antwort = "*";
    c->gruppe(0, true);
    EXPECT_EQ(marken(), (std::set<std::string>{"a.jpg", "b10.txt"}));
    c->gruppe(0, true);
    EXPECT_EQ(fragen.back().vorgabe, "a*/;b2*");
}

TEST_F(Seiten, ReiterUndZustand) {
    c->seiten_aus_zustand = true;
    cursor_auf("alpha");
    c->reiter_neu(0);  // on a folder: the new tab opens it
    EXPECT_EQ(c->seite(0).reiter.size(), 2u);
    EXPECT_EQ(c->seite(0).reiter_index, 1u);
    EXPECT_EQ(c->seite(0).pfad, pfad + "/alpha");
    auto* leiste = ui().seiten[0]->reiter();
    EXPECT_EQ(leiste->titel(), (std::vector<std::string>{t.pfad().filename().string(), "alpha"}));
    EXPECT_EQ(leiste->aktueller(), 1u);

    c->reiter_wechseln(0, 0);  // back: the cursor is where it was
    EXPECT_EQ(c->seite(0).pfad, pfad);
    EXPECT_EQ(cursor_name(), "alpha");
    cursor_auf("b2.txt");
    c->reiter_neu(0);  // on a file: same folder, cursor on the file
    EXPECT_EQ(c->seite(0).reiter_index, 1u);
    EXPECT_EQ(c->seite(0).pfad, pfad);
    EXPECT_EQ(cursor_name(), "b2.txt");

    // the state file follows every switch
    auto z = zustand::laden_aus(konfig::ordner() / "zustand.yaml");
    ASSERT_TRUE(z);
    EXPECT_EQ(z->seiten[0].reiter, (std::vector<std::string>{pfad, pfad, pfad + "/alpha"}));
    EXPECT_EQ(z->seiten[0].aktiv, 1u);

    // a tab whose folder was deleted opens at the parent
    std::filesystem::remove_all(t / "alpha");
    c->reiter_wechseln(0, 2);
    EXPECT_EQ(c->seite(0).pfad, pfad);
    c->reiter_verschieben(0, 2, 0);
    EXPECT_EQ(c->seite(0).reiter_index, 0u);
    c->reiter_schliessen_bei(0, 0);  // the current tab: the one that moved into its place
    EXPECT_EQ(c->seite(0).reiter.size(), 2u);
    EXPECT_EQ(c->seite(0).reiter_index, 0u);
    c->reiter_schliessen(0);
    c->reiter_schliessen(0);  // the only tab stays
    EXPECT_EQ(c->seite(0).reiter.size(), 1u);
    z = zustand::laden_aus(konfig::ordner() / "zustand.yaml");
    ASSERT_TRUE(z);
    EXPECT_EQ(z->seiten[0].reiter.size(), 1u);
}

TEST_F(Seiten, ReiterWechselnMitStrgTab) {
    c->reiter_neu(0);
    c->reiter_neu(0);
    ASSERT_EQ(c->seite(0).reiter_index, 2u);
    QMainWindow* f = c->fenster();
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f, 60'000));
    c->fokus(0);
    // Strg+Tab goes forward (from the last tab to the first), Strg+Shift+Tab back.
    QTest::keyClick(tabelle(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(c->seite(0).reiter_index, 0u);
    QTest::keyClick(tabelle(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(c->seite(0).reiter_index, 2u);
    QTest::keyClick(tabelle(), Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(c->seite(0).reiter_index, 1u);
    EXPECT_EQ(c->aktive_seite(), 0);  // neither moved to the other page
    // The menu shows the keys as the texts write them.
    QAction* vor = nullptr;
    QAction* zurueck = nullptr;
    for (QAction* a : f->findChildren<QAction*>()) {
        if (a->text() == "Nächster Reiter") vor = a;
        if (a->text() == "Voriger Reiter") zurueck = a;
    }
    ASSERT_TRUE(vor && zurueck);
    EXPECT_EQ(vor->shortcut().toString(QKeySequence::NativeText).toStdString(), "Strg+Tab");
    EXPECT_EQ(zurueck->shortcut().toString(QKeySequence::NativeText).toStdString(), "Strg+⇧Tab");
    f->hide();
}

TEST_F(Seiten, JeDateiWerteKommenVomHintergrundUndWerdenGezeigt) {
    for (auto n : {"eins", "zwei", "drei"}) t.datei(std::string("alpha/") + n);
    c->spalten_setzen({Spalte::name, Spalte::anzahl, Spalte::tags}, {});
    ASSERT_TRUE(c->laden(0, pfad, std::string("alpha"), 0));
    const auto zeile = tabelle()->currentIndex().row();
    auto* modell = tabelle()->model();
    auto anzahl = [&] { return modell->index(zeile, spalte(Spalte::anzahl)).data().toString().toStdString(); };
    // First asked: not known yet, so nothing is shown; the lookup runs elsewhere and the value follows.
    EXPECT_EQ(anzahl(), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return anzahl() == "3"; }, 60'000)) << anzahl();
    // A file's tags from its extended attribute.
    const auto datei = (t / "c.md").string();
    if (::setxattr(datei.c_str(), "user.xdg.tags", "rot,blau", 8, 0) != 0) GTEST_SKIP() << "keine erweiterten Attribute hier";
    ASSERT_TRUE(c->laden(0, pfad, std::string("c.md"), 0));
    const auto z2 = tabelle()->currentIndex().row();
    auto tags = [&] { return modell->index(z2, spalte(Spalte::tags)).data().toString().toStdString(); };
    tags();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tags() == "rot, blau"; }, 60'000)) << tags();
}

TEST_F(Seiten, WerteEinerAltenListeWerdenVerworfen) {
    c->spalten_setzen({Spalte::name, Spalte::anzahl}, {});
    ASSERT_TRUE(c->laden(0, pfad, std::string("alpha"), 0));
    Panel& p = c->seite(0);
    const auto alt = p.liste_nummer;
    t.datei("alpha/neu");
    ASSERT_TRUE(c->laden(0, pfad, std::string("alpha"), 0));
    EXPECT_GT(p.liste_nummer, alt);
    // An answer about the listing before arrives late: it is dropped.
    c->werte_angekommen({{0, alt, Spalte::anzahl, "alpha", "0"}});
    EXPECT_FALSE(p.werte.contains({"alpha", Spalte::anzahl}));
    c->werte_angekommen({{0, p.liste_nummer, Spalte::anzahl, "alpha", "1"}});
    const auto zeile = tabelle()->currentIndex().row();
    EXPECT_EQ(tabelle()->model()->index(zeile, spalte(Spalte::anzahl)).data().toString(), "1");
}

TEST_F(Seiten, GrosserOrdnerWirdImHintergrundGelesen) {
    lktest::TestOrdner gross;
    for (int i = 0; i < 300; ++i) gross.datei("d" + std::to_string(i));
    Panel& p = c->seite(1);
    c->im_hintergrund_laden(1, gross.pfad().string(), std::string("d7"));
    // At once: the page is being read, stands at its folder (so its tab keeps it) and takes no commands.
    ASSERT_TRUE(c->lesen[1]);
    EXPECT_EQ(c->lesen[1]->art, "wird gelesen …");
    EXPECT_EQ(p.pfad, gross.pfad().string());
    EXPECT_TRUE(p.eintraege.empty());
    EXPECT_EQ(c->statustext(), fmt::format("{}: wird gelesen … (Esc bricht ab)", gross.pfad().filename().string()));
    // Then the listing arrives, sorted, with the cursor on the name asked for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->lesen[1]; }, 60'000));
    EXPECT_EQ(p.eintraege.size(), 300u);
    EXPECT_EQ(p.eintraege[2].name, "d2");
    EXPECT_EQ(cursor_name(1), "d7");
    EXPECT_EQ(c->statustext(), "Bereit");

    // Esc cancels a read that has not ended yet.
    c->im_hintergrund_laden(0, gross.pfad().string(), std::nullopt);
    c->aktivieren(0);
    markierung::Taste esc;
    esc.code = Qt::Key_Escape;
    EXPECT_TRUE(c->taste(0, esc));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->lesen[0]; }, 60'000));
    EXPECT_EQ(c->statustext(), fmt::format("{}: Lesen abgebrochen.", gross.pfad().filename().string()));
    EXPECT_EQ(c->seite(0).pfad, pfad);  // a page that showed a folder keeps it
}

}  // namespace
