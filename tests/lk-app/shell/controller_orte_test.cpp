/*
 * Drives the controller through the places a user can go to: favourites, the jump bar, typed
 * paths, the path and drives menus, SMB shares, server sessions and the settings in the editor. A
 * test usually writes a settings file, lets the controller read it, triggers a command or menu
 * item, and then compares the page, the status line and the exact text of the file. Dialogs are
 * answered from one field of the fixture. Tests that replace further global hooks, such as the
 * share source or the mount function, put them back themselves, since those hooks outlive the
 * fixture.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "gemeinsam/handuhr.h"
#include "gemeinsam/konfigordner.h"
#include "lk-app/archive/archivkarte.h"
#include "lk-app/archive/archivseite.h"
#include "lk-app/editor/editorprozess.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/orte/favoriten.h"
#include "lk-app/orte/favoritenfenster.h"
#include "lk-app/orte/smb.h"
#include "lk-app/seiten/kopf.h"
#include "lk-app/seiten/menuezeile.h"
#include "lk-app/seiten/seitenansicht.h"
#include "lk-app/server/entfernt.h"
#include "lk-app/seiten/sprungleiste.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/shell/hauptfenster.h"

namespace {

using favoriten::Favorit;

// The controller is declared after the folders and so is destroyed before them. The global
// controller pointer is not set here; a test that needs it sets and clears it itself.
struct Orte : ::testing::Test {
    lktest::KonfigOrdner k;
    lktest::TestOrdner t;
    std::unique_ptr<LKController> c;
    std::vector<dialoge::Dialogfrage> fragen;
    // The answer to the next questions: a text confirms with it, no value cancels. It stays in
    // force until a test changes it.
    std::optional<std::string> antwort;

    void SetUp() override {
        c = std::make_unique<LKController>(std::make_unique<lktest::Handuhr>());
        c->ton_spieler([](std::string_view) {});
        c->bewegung_pruefer([] { return true; });
        c->kuerzel_quelle([] { return std::vector<std::pair<FTaste, std::string>>{}; });
        c->fenster_bauen();
        dialoge::fragesteller_setzen([this](const dialoge::Dialogfrage& f) {
            fragen.push_back(f);
            dialoge::Dialogantwort a;
            a.text = antwort;
            // With a text the first button is pressed. Without one the cancel button is looked up
            // among the labels, because its position differs between dialogs.
            a.knopf = antwort ? 0 : dialoge::abbruch_index(f.knoepfe);
            return a;
        });
    }
    // The stand-in answers for this fixture only: later tests must reach the real dialogs.
    void TearDown() override { dialoge::fragesteller_setzen(nullptr); }
    // Replaces the whole settings file and nothing more. Where the controller's own lists must
    // follow, the test calls einstellungen_anwenden or favoriten_laden afterwards.
    void schreiben(std::string_view text) { k.datei("einstellungen.yaml", text); }
    std::string datei() const { return lktest::lesen(k / "einstellungen.yaml"); }
    // The widget of a page, as opposed to c->seite(s), which holds the page's data such as its
    // path and entries.
    SeitenWidget* seite(int s) const { return c->oberflaeche()->seiten[static_cast<std::size_t>(s)]; }
    // Separators become a dash, so one list comparison covers the items, their order and their
    // grouping.
    QStringList titel(QMenu* m) const {
        QStringList l;
        for (QAction* a : m->actions()) l << (a->isSeparator() ? QString("—") : a->text());
        return l;
    }
    // The favourite items of a menu: those that carry a path.
    std::vector<QAction*> favoriten_punkte(QMenu* m) const {
        std::vector<QAction*> l;
        for (QAction* a : m->actions())
            if (a->data().typeId() == QMetaType::QString) l.push_back(a);
        return l;
    }
};

TEST_F(Orte, ZwoelfFavoritenUndStrgEinsBisNeun) {
    std::string text = "favoriten:\n";
    for (int i = 1; i <= 12; ++i) {
        const auto o = t.ordner("f" + std::to_string(i));
        text += "- name: F" + std::to_string(i) + "\n  pfad: " + o.string() + "\n";
        // The separators shift the positions in the list: F4 stands at index 4 but must still get
        // Ctrl+4. Shortcuts therefore have to count favourites, not list entries.
        if (i == 3 || i == 7) text += "- art: trenner\n";
    }
    schreiben(text);
    c->einstellungen_anwenden();
    // 12 favourites and 2 separators make 14 entries; the menu check below then finds 12 items
    // that carry a path.
    ASSERT_EQ(c->favoriten_liste().size(), 14u);
    auto punkte = favoriten_punkte(c->gehe_zu_menue());
    ASSERT_EQ(punkte.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        // Index 0 gives Ctrl+1 and index 8 gives Ctrl+9. From index 9 on no digit is left, and an
        // empty sequence is expected.
        const QKeySequence erwartet = i < 9 ? QKeySequence(Qt::CTRL | (Qt::Key_1 + static_cast<int>(i))) : QKeySequence();
        EXPECT_EQ(punkte[i]->shortcut(), erwartet) << i;
        EXPECT_TRUE(punkte[i]->text().startsWith(QString("F%1    ").arg(i + 1)));
    }
    // Strg+5 opens the fifth favourite on the active page.
    punkte[4]->trigger();
    EXPECT_EQ(c->seite(0).pfad, (t / "f5").string());
    // The page's star turns yellow there.
    EXPECT_TRUE(seite(0)->stern_an());
    EXPECT_FALSE(seite(1)->stern_an());
    // The menu bar's go-to menu: path commands, favourites commands, jump-bar commands, favourites.
    QStringList kopf = titel(c->gehe_zu_menue()).mid(0, 11);
    // The eleven leading items are the fixed part of the menu, up to the separator before the
    // favourites.
    EXPECT_EQ(kopf, (QStringList{"Pfad eingeben …", "Pfad kopieren", "Im Dateimanager zeigen", "—", "Favoriten …",
                                 "Aktuellen Ordner hinzufügen …", "Favoriten verwalten …", "—",
                                 "Aktuellen Ordner zur Sprungleiste", "Sprungleiste zeigen", "—"}));
    // Separators count as actions too: index 3 is the first separator, so index 4 is the
    // favourites item.
    EXPECT_EQ(c->gehe_zu_menue()->actions()[4]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
    EXPECT_EQ(c->gehe_zu_menue()->actions()[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
}

TEST_F(Orte, NurTrennerHeisstKeineFavoriten) {
    // The second entry shows that the kind is read without regard to case and that a label does
    // not turn a separator into a favourite.
    schreiben("favoriten:\n- art: trenner\n- art: Trenner\n  beschriftung: Oben\n");
    c->einstellungen_anwenden();
    // The menu is built anew on each call and belongs to the caller, hence the unique_ptr.
    std::unique_ptr<QMenu> m(c->favoriten_menue(0));
    EXPECT_EQ(titel(m.get()), (QStringList{"Noch keine Favoriten", "—", "Aktuellen Ordner hinzufügen …",
                                           "Favoriten verwalten …"}));
    EXPECT_FALSE(m->actions()[0]->isEnabled());
}

TEST_F(Orte, OrdnerAlsFavoritHinzufuegen) {
    // The comment line and the key after the list are there to show that writing a favourite
    // replaces just its own section and keeps the user's text around it.
    schreiben("# meine Einstellungen\nfavoriten: []\nverbindungen: []\n");
    c->einstellungen_anwenden();
    const auto o = t.ordner("Projekte");
    c->laden_oder_melden(0, o.string(), std::nullopt);
    EXPECT_FALSE(seite(0)->stern_an());
    antwort = "Meine Projekte";
    c->favorit_hinzufuegen(0);
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0].titel, "Als Favorit hinzufügen");
    // The suggested name is the last component of the folder's path.
    EXPECT_EQ(fragen[0].vorgabe, "Projekte");
    EXPECT_EQ(fragen[0].nachricht, o.string());
    // The empty list in brackets becomes an indented block list, and the entry gets today's date.
    // Everything before and after it must match to the character.
    EXPECT_EQ(datei(), "# meine Einstellungen\nfavoriten:\n  - name: Meine Projekte\n    pfad: " + o.string() +
                           "\n    angelegt: " + favoriten::heute() + "\nverbindungen: []\n");
    EXPECT_TRUE(seite(0)->stern_an());
    // Twice: a notice, no question, nothing written.
    c->favorit_hinzufuegen(0);
    EXPECT_EQ(fragen.size(), 1u);
    EXPECT_EQ(c->statustext(), "Der Ordner ist schon ein Favorit.");
    // Cancelled: nothing changes.
    c->laden_oder_melden(0, t.pfad().string(), std::nullopt);
    // From here on the dialog counts as cancelled.
    antwort.reset();
    const std::string vorher = datei();
    c->favorit_hinzufuegen(0);
    EXPECT_EQ(datei(), vorher);
}

TEST_F(Orte, UnlesbareEinstellungenWerdenNichtUeberschrieben) {
    schreiben("favoriten:\n- name: A\n  pfad: /\n");
    c->favoriten_laden();
    ASSERT_EQ(c->favoriten_liste().size(), 1u);
    // The open bracket makes the file invalid YAML, which stands for a user's half-finished edit.
    const std::string kaputt = "favoriten: [\n";
    schreiben(kaputt);
    c->favoriten_laden();
    EXPECT_TRUE(c->statustext().starts_with("Favoriten nicht lesbar, werden nicht überschrieben: ")) << c->statustext();
    // A failed read keeps the list loaded before, so one typing error does not empty the menus.
    EXPECT_EQ(c->favoriten_liste().size(), 1u);
    c->laden_oder_melden(0, t.pfad().string(), std::nullopt);
    antwort = "Neu";
    c->favorit_hinzufuegen(0);
    // The new favourite does count for the running program, although it cannot be saved: the list
    // grows from 1 to 2 while the file keeps its broken text.
    EXPECT_EQ(c->favoriten_liste().size(), 2u);
    EXPECT_TRUE(c->statustext().starts_with("Favoriten nicht gespeichert, die Datei ist nicht lesbar: "));
    EXPECT_EQ(datei(), kaputt);
}

// The settings have no favourites key at all, so the entries come from the older separate file. An
// entry without a date gets today's, and the list is then found in the settings when these are
// read again.
TEST_F(Orte, AlteFavoritenDateiWirdUebernommen) {
    schreiben("sprungleiste:\n  eintraege: []\n");
    k.datei("favoriten.yaml", "favoriten:\n- name: Alt\n  pfad: /\n");
    c->einstellungen_anwenden();
    ASSERT_EQ(c->favoriten_liste().size(), 1u);
    EXPECT_EQ(c->favoriten_liste()[0].angelegt, favoriten::heute());
    auto e = einstellungen::laden();
    ASSERT_TRUE(e && e->favoriten);
    EXPECT_EQ(e->favoriten->size(), 1u);
}

// An empty list in the settings must not count as the user's own choice here; otherwise the old
// favourites would be lost as soon as the default text had been written.
TEST_F(Orte, AlteFavoritenNebenDerLeerenListeDesVorgabetexts) {
    schreiben("favoriten: []\n");
    k.datei("favoriten.yaml", "favoriten:\n- name: Alt\n  pfad: /\n");
    c->einstellungen_anwenden();
    ASSERT_EQ(c->favoriten_liste().size(), 1u);
    auto e = einstellungen::laden();
    ASSERT_TRUE(e && e->favoriten);
    EXPECT_EQ(e->favoriten->size(), 1u);
}

TEST_F(Orte, SprungleisteAusDenEinstellungen) {
    const auto a = t.ordner("Alpha");
    schreiben("sprungleiste:\n  eintraege:\n  - name: Alpha\n    pfad: " + a.string() + "\n");
    c->einstellungen_anwenden();
    auto* leiste = c->sprung_ansicht();
    ASSERT_EQ(leiste->knoepfe().size(), 1u);
    // No display flag is set in the file; having a mark is enough to show the bar.
    EXPECT_TRUE(c->sprung_gezeigt());
    EXPECT_TRUE(c->oberflaeche()->sprungleiste_an);
    // A click opens the mark on the active page, Alt on the other.
    c->sprung_klick(0, true);
    EXPECT_EQ(c->seite(1).pfad, a.string());
    c->sprung_klick(0, false);
    EXPECT_EQ(c->seite(0).pfad, a.string());
    c->sprung_klick(5, false);  // past the end: nothing
}

TEST_F(Orte, SprungmarkeHinzufuegenUmbenennenEntfernenUmschalten) {
    // The display flag is commented out here. Adding the first mark turns that very line into a
    // real setting, as the expected text further down shows, and does not add a second one.
    const std::string anfang = "# Kopf\nsprungleiste:\n  # anzeigen: true\n  eintraege: []\nfavoriten: []\n";
    schreiben(anfang);
    c->einstellungen_anwenden();
    // Without a flag and without marks the bar stays hidden.
    EXPECT_FALSE(c->sprung_gezeigt());
    const auto o = t.ordner("Berichte");
    c->laden_oder_melden(0, o.string(), std::nullopt);
    c->sprung_aktuell();
    EXPECT_EQ(c->statustext(), "„Berichte“ zur Sprungleiste hinzugefügt");
    ASSERT_EQ(c->sprung_marken().size(), 1u);
    EXPECT_EQ(c->sprung_marken()[0].name, "Berichte");
    EXPECT_TRUE(c->sprung_gezeigt());  // the first mark shows a hidden bar
    EXPECT_EQ(datei(), "# Kopf\nsprungleiste:\n  anzeigen: true\n  eintraege:\n    - name: Berichte\n      pfad: " +
                           o.string() + "\n      angelegt: " + favoriten::heute() + "\nfavoriten: []\n");
    // The same folder again: a notice, nothing written.
    const std::string eins = datei();
    c->sprung_hinzufuegen(o.string());
    EXPECT_EQ(c->statustext(), "Der Ordner ist schon in der Sprungleiste.");
    EXPECT_EQ(datei(), eins);
    // Renaming writes only the marks.
    antwort = "  Monat  ";
    c->sprung_umbenennen(0);
    // Blanks around the typed name are cut off.
    EXPECT_EQ(c->sprung_marken()[0].name, "Monat");
    EXPECT_NE(datei().find("  anzeigen: true\n"), std::string::npos);
    // Toggling writes the flag.
    c->sprung_umschalten();
    EXPECT_FALSE(c->sprung_gezeigt());
    EXPECT_NE(datei().find("  anzeigen: false\n"), std::string::npos);
    EXPECT_FALSE(c->oberflaeche()->sprungleiste_an);
    // Removing the last mark leaves the flag alone.
    c->sprung_entfernen(0);
    EXPECT_EQ(c->statustext(), "Sprungmarke „Monat“ entfernt");
    EXPECT_TRUE(c->sprung_marken().empty());
    // An explicit false survives the empty list, so a bar the user has hidden does not lose that
    // setting with its last mark.
    EXPECT_NE(datei().find("  anzeigen: false\n"), std::string::npos);
    EXPECT_TRUE(datei().starts_with("# Kopf\n"));
}

// The settings are not applied first, so adding the mark has to read the file itself and notice
// the error. Unlike a favourite in the same situation, the mark is not kept in memory either.
TEST_F(Orte, SprungmarkeBeiUnlesbarerDatei) {
    schreiben("sprungleiste: [\n");
    c->sprung_hinzufuegen(t.pfad().string());
    EXPECT_TRUE(c->statustext().starts_with("Sprungleiste nicht gespeichert: ")) << c->statustext();
    EXPECT_EQ(datei(), "sprungleiste: [\n");
    EXPECT_TRUE(c->sprung_marken().empty());
}

TEST_F(Orte, PfadEingeben) {
    const auto o = t.ordner("a/b");
    const auto f = t.datei("a/notiz.txt", "x");
    c->laden_oder_melden(0, t.pfad().string(), std::nullopt);
    // Relative to the page's folder.
    c->pfad_oeffnen(0, "  a/b  ");
    // The blanks around the input are cut off before it is resolved against the folder of the
    // page.
    EXPECT_EQ(c->seite(0).pfad, o.string());
    // A file: its folder with the cursor on it.
    c->pfad_oeffnen(0, f.string());
    EXPECT_EQ(c->seite(0).pfad, (t / "a").string());
    // The page widget knows the cursor's position and the page data knows the entry, so both are
    // needed to learn the name under the cursor. Either can be missing and is checked before use.
    ASSERT_TRUE(seite(0)->cursor());
    const auto* e = c->seite(0).eintrag(*seite(0)->cursor());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "notiz.txt");
    // The home folder.
    c->pfad_oeffnen(0, "~");
    EXPECT_EQ(c->seite(0).pfad, std::string(std::getenv("HOME")));
    c->pfad_oeffnen(0, (t / "gibtsnicht").string());
    EXPECT_EQ(c->statustext(), "„" + (t / "gibtsnicht").string() + "“ gibt es nicht.");
    // Server and share locations of unknown connections, also without the leading slash.
    c->pfad_oeffnen(0, "sftp:unbekannt/x");
    // The message shows that the prefix was recognised before the text was tried as a relative
    // path; otherwise it would say that the path does not exist.
    EXPECT_EQ(c->statustext(), "Keine Verbindung „unbekannt“ in den Einstellungen (verbindungen)");
    c->pfad_oeffnen(0, "smb:nas/x");
    EXPECT_EQ(c->statustext(), "Keine SMB-Verbindung „nas“ in den Einstellungen (verbindungen)");
    // The dialog: preset with the page's path; cancelled does nothing.
    c->laden_oder_melden(0, o.string(), std::nullopt);
    // No answer has been set yet in this test, so this first dialog is cancelled and the page must
    // stay.
    c->pfad_eingeben(0);
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0].titel, "Gehe zu");
    EXPECT_EQ(fragen[0].vorgabe, o.string());
    EXPECT_EQ(c->seite(0).pfad, o.string());
    // A relative step up works in the dialog as well: from a/b it leads to a.
    antwort = "..";
    c->pfad_eingeben(0);
    EXPECT_EQ(c->seite(0).pfad, (t / "a").string());
}

TEST_F(Orte, PfadMenue) {
    const auto o = t.ordner("x/y");
    c->laden_oder_melden(1, o.string(), std::nullopt);
    std::unique_ptr<QMenu> m(c->pfad_menue(1));
    const auto l = titel(m.get());
    // Root, then one row per component, the last ticked, then the path commands.
    std::size_t glieder = 1;
    // Counts the expected rows, starting at 1 for the root. A path /tmp/t/x/y has four components
    // and so gives five rows; the separator and three commands after them bring the menu to nine.
    for (const auto& teil : o.relative_path()) glieder += teil.empty() ? 0 : 1;
    ASSERT_EQ(static_cast<std::size_t>(l.size()), glieder + 4);
    EXPECT_TRUE(l[static_cast<int>(glieder) - 1].endsWith("└ y"));
    EXPECT_TRUE(m->actions()[static_cast<int>(glieder) - 1]->isChecked());
    EXPECT_EQ(l.mid(static_cast<int>(glieder)), (QStringList{"—", "Pfad eingeben …", "Pfad kopieren", "Im Dateimanager zeigen"}));
    // Choosing "x" goes there with the cursor on y.
    m->actions()[static_cast<int>(glieder) - 2]->trigger();
    EXPECT_EQ(c->seite(1).pfad, (t / "x").string());
    // Going up leaves the cursor on the folder the user came from, so the way back down is one
    // key.
    const auto* e = c->seite(1).eintrag(*seite(1)->cursor());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "y");
    c->pfad_kopieren(1);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), (t / "x").string());
    EXPECT_EQ(c->statustext(), "Pfad kopiert: " + (t / "x").string());
    // At "/" only the root, ticked.
    c->laden_oder_melden(1, "/", std::nullopt);
    std::unique_ptr<QMenu> wurzel(c->pfad_menue(1));
    // One row for the root plus the four fixed items.
    EXPECT_EQ(wurzel->actions().size(), 5);
    EXPECT_TRUE(wurzel->actions()[0]->isChecked());
}

TEST_F(Orte, LaufwerksmenueUndTitel) {
    // Neither entry can be opened: one is a separator, the other has a name of blanks. The drives
    // menu has to treat the list as empty.
    schreiben("verbindungen:\n- art: trenner\n- name: '  '\n");
    c->laden_oder_melden(0, "/", std::nullopt);
    std::unique_ptr<QMenu> m(c->laufwerke_menue(0));
    const auto l = titel(m.get());
    const std::string heim = std::getenv("HOME");
    ASSERT_FALSE(l.isEmpty());
    EXPECT_TRUE(l[0].startsWith("Benutzerordner ("));
    EXPECT_TRUE(l.contains("Festplatten und Orte"));
    // Only separators and blank names: no connections section, the action offers a new one.
    EXPECT_FALSE(l.contains("Verbindungen"));
    EXPECT_TRUE(l.contains("Verbindung anlegen …"));
    // Counted from the end, because the number of drives and places above depends on the machine.
    EXPECT_EQ(l.mid(l.size() - 3), (QStringList{"Verbindung anlegen …", "Eingebundene SMB-Freigaben übernehmen …",
                                                  "Reihenfolge ändern …"}));
    // The home item loads the home folder.
    m->actions()[0]->trigger();
    EXPECT_EQ(c->seite(0).pfad, heim);
    // The drive button names the page's volume; a server page its connection.
    EXPECT_TRUE(seite(0)->laufwerk()->text().endsWith(" ▾"));
    // The general caption would mean that no volume was found for the page's folder.
    EXPECT_NE(seite(0)->laufwerk()->text(), "Laufwerke ▾");
}

TEST_F(Orte, LaufwerksmenueMitVerbindungen) {
    // The first entry has no kind and counts as SFTP; the second has its kind in capitals and must
    // still be seen as a share. The label of the separator becomes a row of its own.
    schreiben("verbindungen:\n- name: web\n  host: example.org\n  anmeldung: Passwort\n- art: trenner\n  beschriftung: Büro\n"
              "- name: nas\n  art: SMB\n  host: nas.local\n  freigabe: daten\n");
    std::unique_ptr<QMenu> m(c->laufwerke_menue(1));
    const auto l = titel(m.get());
    EXPECT_TRUE(l.contains("Verbindungen"));
    EXPECT_TRUE(l.contains("web  –  SFTP · Agent"));
    EXPECT_TRUE(l.contains("Büro"));
    EXPECT_TRUE(l.contains("nas  –  SMB"));
    EXPECT_TRUE(l.contains("Verbindungen bearbeiten …"));
    // The loop checks the tooltip only if the row exists; that it does was checked above.
    for (QAction* a : m->actions())
        if (a->text() == "nas  –  SMB") EXPECT_EQ(a->toolTip(), "SMB · nas.local/daten · nicht eingebunden");
}

}  // namespace

namespace {

TEST_F(Orte, MountedSharesAreAppendedToTheConnections) {
    schreiben("# Kopf\nverbindungen:\n  - name: web\n    host: example.org\nfavoriten: []\n");
    // A suggestion is a name with the finished YAML lines of its entry, still without indentation
    // or list dash.
    std::vector<smb::Vorschlag> neue{{"Daten", {"name: Daten", "art: smb", "host: nas", "freigabe: Daten", "benutzer: ''",
                                                "verzeichnis: \"\""}}};
    auto r = c->smb_eintragen(neue);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, 1u);
    // The new lines take over the indentation of the existing entries, get the dash on the first
    // line, and go in before the next top-level key, so the favourites stay a section of their
    // own.
    EXPECT_EQ(datei(), "# Kopf\nverbindungen:\n  - name: web\n    host: example.org\n  - name: Daten\n    art: smb\n"
                       "    host: nas\n    freigabe: Daten\n    benutzer: ''\n    verzeichnis: \"\"\nfavoriten: []\n");
    auto e = einstellungen::laden();
    ASSERT_TRUE(e);
    ASSERT_EQ(e->verbindungen.size(), 2u);
    EXPECT_TRUE(e->verbindungen[1].ist_smb());
    // A text that would no longer read as settings is not written.
    const std::string vorher = datei();
    // The port is not a number, so the resulting text would fail to read. The call must return an
    // error and leave the file as it was.
    std::vector<smb::Vorschlag> falsch{{"X", {"name: X", "port: keinezahl"}}};
    auto f = c->smb_eintragen(falsch);
    EXPECT_FALSE(f);
    EXPECT_EQ(datei(), vorher);
}

// While a share mounts, the page's reading card names it with its address and ticks; cancelled, the page stays
// where it was even though the mount then succeeds; the next mount shows the share.
TEST_F(Orte, SmbEinbindenZeigtLesekarteUndLaesstSichAbbrechen) {
    // Supplies the configured connections directly, so this test needs no settings file.
    smb::quelle_setzen([] {
        smb::Verbindung v;
        v.name = "nas";
        v.art = "smb";
        v.host = "nas.local";
        v.freigabe = "daten";
        return std::vector<smb::Verbindung>{v};
    });
    const auto punkt = t.ordner("punkt");
    // Holds the pretended mount until the test lets it go, which leaves time to look at the card
    // and cancel. The future is shared so that the second mount can wait on it too; by then it is
    // ready and the call returns at once.
    std::promise<void> weiter;
    std::shared_future<void> frei = weiter.get_future().share();
    // The atomic flag is ignored on purpose of the scenario: the mount runs on after the cancel
    // and reports success, and that late result must not move the page.
    smb::naht::einbinden_setzen([frei, punkt](const smb::Verbindung& v, const std::atomic<bool>*)
                                    -> std::expected<std::string, std::string> {
        EXPECT_EQ(v.name, "nas");
        frei.wait();
        return punkt.string();
    });
    // A guard object instead of lines at the end, because a failed ASSERT leaves the test early.
    // It is destroyed before the fixture's controller, so the global pointer never dangles.
    struct Zurueck {
        ~Zurueck() {
            smb::naht::einbinden_setzen(nullptr);
            smb::quelle_setzen(nullptr);
            controller_setzen(nullptr);
        }
    } zurueck;
    controller_setzen(c.get());  // the mount's result finds the program's controller
    c->laden_oder_melden(0, t.pfad().string(), std::nullopt);
    c->smb_oeffnen(0, "nas", "");
    EXPECT_EQ(c->statustext(), "nas: wird eingebunden … (Esc bricht ab)");
    ASSERT_TRUE(c->lesen[0]);
    // The number identifies this one reading; the card and its tick are looked up by it, also
    // after the reading has ended.
    const std::uint64_t nummer = c->lesen[0]->nummer;
    // Moves the start two seconds into the past, so the card is due and shows a time without the
    // test having to wait.
    c->lesen[0]->start -= std::chrono::seconds(2);
    EXPECT_TRUE(archivseite::takt(*c, nummer));
    auto* k = archivseite::karte(nummer);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->titel_text(), "Verbinde mit nas …");
    EXPECT_TRUE(k->unbestimmt());
    // At least 2 seconds because of the shifted start; the range up to 9 leaves room for a slow
    // machine.
    EXPECT_TRUE(std::regex_match(k->menge_text(), std::regex("seit [2-9] s"))) << k->menge_text();
    EXPECT_EQ(k->rest_text(), "smb://nas.local/daten · Esc bricht ab");
    EXPECT_EQ(c->statustext(), "nas: wird eingebunden … (Esc bricht ab)");

    // Cancel first, then release the mount. The other way round, the result could arrive before
    // the cancel and the page would rightly move.
    archivseite::abbrechen_knopf(*c, 0);
    weiter.set_value();
    const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (c->lesen[0] && std::chrono::steady_clock::now() < ende) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(c->lesen[0]);
    // With the reading over, the tick reports that it is no longer needed, and the card is gone.
    EXPECT_FALSE(archivseite::takt(*c, nummer));
    EXPECT_FALSE(archivseite::karte(nummer));
    EXPECT_EQ(c->statustext(), "nas: Einbinden abgebrochen.");
    EXPECT_EQ(c->seite(0).pfad, t.pfad().string());

    c->smb_oeffnen(0, "nas", "");
    // The first wait may have used up part of its deadline, so this one gets another 60 seconds on
    // top.
    while (c->lesen[0] && std::chrono::steady_clock::now() < ende + std::chrono::seconds(60)) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(c->seite(0).pfad, punkt.string());
}

// A connected server's row carries the × control, which disconnects it.
TEST_F(Orte, VerbundeneZeileTrenntMitDemKreuz) {
    schreiben("verbindungen:\n- name: web\n  host: 127.0.0.1\n- name: nas\n  art: smb\n  host: nas.local\n  freigabe: daten\n");
    // Opens the session by starting the local sftp-server program in place of a network
    // connection, so that program must exist at this path.
    entfernt::oeffner_setzen([](const lk_vfs::sftp::Ziel& z, std::optional<lk_vfs::sftp::Fragen>) {
        return lk_vfs::sftp::Sitzung::oeffnen(z, std::nullopt, lk_vfs::sftp::Befehl{"/usr/lib/openssh/sftp-server", {}});
    });
    // Ends the sessions before the opener is reset, also when an ASSERT leaves the test early.
    struct Zurueck {
        ~Zurueck() {
            entfernt::alle_trennen();
            entfernt::oeffner_setzen({});
        }
    } zurueck;
    // A failed ASSERT inside the lambda ends the lambda and not the test, so the connection is
    // asserted again after the join.
    std::thread([] { ASSERT_TRUE(entfernt::sitzung("web")); }).join();
    ASSERT_TRUE(entfernt::verbunden("web"));
    std::unique_ptr<QMenu> m(c->laufwerke_menue(0));
    menuezeile::MenueZeile* web = nullptr;
    menuezeile::MenueZeile* nas = nullptr;
    QAction* trennen = nullptr;
    for (QAction* a : m->actions()) {
        if (auto* w = qobject_cast<QWidgetAction*>(a)) {
            // The cast is unchecked: it relies on the widget items of this menu being rows of type
            // MenueZeile. A row not titled web is taken for nas, which works because two
            // connections are configured.
            auto* z = static_cast<menuezeile::MenueZeile*>(w->defaultWidget());
            (z->titel() == "web" ? web : nas) = z;
        }
        if (a->text() == "web trennen") trennen = a;
    }
    ASSERT_TRUE(web && nas && trennen);
    EXPECT_EQ(web->detail(), "SFTP · verbunden");
    EXPECT_TRUE(web->trennbar());
    EXPECT_FALSE(nas->trennbar());
    EXPECT_EQ(nas->detail(), "SMB");
    // The disconnect action exists but is hidden; the visible way to disconnect is the × in the
    // row.
    EXPECT_FALSE(trennen->isVisible());
    // The menu has to be open before the click, so that the row has its size and the rectangle of
    // the × is valid.
    m->popup(QPoint(0, 0));
    const QRect k = web->knopf();
    QTest::mouseClick(web, Qt::LeftButton, Qt::NoModifier, k.center());
    EXPECT_FALSE(entfernt::verbunden("web"));
    EXPECT_EQ(c->statustext(), "web: getrennt.");
}

// This test opens no session to the server, and the status line still reports the disconnection. A
// page showing a local folder must not be moved by it.
TEST_F(Orte, ServerTrennenSchicktSeitenHeim) {
    schreiben("verbindungen:\n- name: web\n  host: 127.0.0.1\n");
    c->laden_oder_melden(0, t.pfad().string(), std::nullopt);
    c->verbindung_trennen("web");
    EXPECT_EQ(c->statustext(), "web: getrennt.");
    EXPECT_EQ(c->seite(0).pfad, t.pfad().string());  // not on the server: stays
}

}  // namespace

namespace {

TEST_F(Orte, OffenesFavoritenfensterFolgtDerListe) {
    schreiben("favoriten:\n- name: A\n  pfad: /\n");
    c->einstellungen_anwenden();
    c->favoriten_verwalten();
    auto* w = c->favoriten_fenster();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->liste().size(), 1u);
    // Added elsewhere while the window is open.
    c->laden_oder_melden(0, t.pfad().string(), std::nullopt);
    antwort = "Neu";
    c->favorit_hinzufuegen(0);
    // The open window has taken over the favourite that was added on the main page.
    ASSERT_EQ(w->liste().size(), 2u);
    // The window's next change keeps it.
    w->waehlen(0);
    // Moves A down by one, which puts Neu first. The window saves its whole list, so a stale copy
    // would drop Neu here, both in the controller and in the file.
    w->schieben(1);
    ASSERT_EQ(c->favoriten_liste().size(), 2u);
    EXPECT_EQ(c->favoriten_liste()[0].name, "Neu");
    auto e = einstellungen::laden();
    ASSERT_TRUE(e && e->favoriten);
    EXPECT_EQ(e->favoriten->size(), 2u);
    w->hide();
}

}  // namespace

namespace {

// The settings open in an editor child (the real program, offscreen): from the menu item with Strg+, and from
// the drives menu's connections item, which reaches the same editor.
TEST_F(Orte, EinstellungenOeffnenDieDateiImEditor) {
    // The editor runs as a process of its own, started from this program.
    editorprozess::programm_setzen(LK_PROGRAMM);
    QAction* punkt = nullptr;
    // Searches the menus by label, so the test does not depend on which menu holds the item or
    // where.
    for (QAction* m : c->oberflaeche()->fenster->menuBar()->actions())
        if (m->menu())
            for (QAction* a : m->menu()->actions())
                if (a->text() == "Einstellungen …") punkt = a;
    ASSERT_NE(punkt, nullptr);
    EXPECT_EQ(punkt->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // A precondition: with the file already there, the test would not show that the command
    // creates it.
    ASSERT_FALSE(std::filesystem::exists(k / "einstellungen.yaml"));

    punkt->trigger();
    // Created with its default text, which reads as the defaults.
    ASSERT_TRUE(std::filesystem::is_regular_file(k / "einstellungen.yaml"));
    EXPECT_TRUE(einstellungen::laden().has_value());
    ASSERT_EQ(editorprozess::prozesse().size(), 1u);
    EXPECT_TRUE(editorprozess::gleich(editorprozess::prozesse()[0].pfad, (k / "einstellungen.yaml").string()));
    const auto grenze = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The process is started, but schreiben stays below zero until events have been handled. The
    // size is checked first because an editor that ends leaves the list, and reading element 0
    // would then be invalid.
    while (editorprozess::prozesse().size() == 1 && editorprozess::prozesse()[0].schreiben < 0 &&
           std::chrono::steady_clock::now() < grenze)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(editorprozess::prozesse().size(), 1u);
    EXPECT_GE(editorprozess::prozesse()[0].schreiben, 0);

    std::unique_ptr<QMenu> m(c->laufwerke_menue(0));
    QAction* verbindungen = nullptr;
    for (QAction* a : m->actions())
        if (a->text() == "Verbindung anlegen …") verbindungen = a;
    ASSERT_NE(verbindungen, nullptr);
    verbindungen->trigger();
    EXPECT_EQ(editorprozess::prozesse().size(), 1u);  // the open editor, not a second one

    // The children are separate processes and would outlive the test. Their entries disappear as
    // events are handled, so the loop below waits for the empty list that the next test relies on.
    for (const auto& p : editorprozess::prozesse()) ::kill(static_cast<pid_t>(p.pid), SIGKILL);
    const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!editorprozess::prozesse().empty() && std::chrono::steady_clock::now() < ende)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(editorprozess::prozesse().empty());
}

TEST_F(Orte, EinstellungenNichtAnlegbarWirdGemeldet) {
    editorprozess::programm_setzen(LK_PROGRAMM);
    // The configuration folder is a file: nothing can be created below it.
    std::ofstream(k.ordner()) << "";
    // Makes sure the obstacle is in place; if a folder had already stood at this path, the stream
    // could not have created the file.
    ASSERT_TRUE(std::filesystem::is_regular_file(k.ordner()));
    c->einstellungen();
    EXPECT_TRUE(c->statustext().starts_with("Einstellungen: ")) << c->statustext();
    // Without a file there is nothing to edit, so no editor may be started.
    EXPECT_TRUE(editorprozess::prozesse().empty());
}

}  // namespace

namespace {

// A page inside a configured, mounted share shows the share's location form with its symbol and tooltip,
// whatever the mount looks like; a folder beside the mount stays a plain path. The adoption question names
// each share with its host.
TEST_F(Orte, SmbKopfUndUebernahmeAusDerEinhaengetabelle) {
    // Runs a table of mounts through one check: the mount entry is built from the folder name or
    // the source, matched against one configured connection, and the page header is compared.
    struct Fall {
        std::string ordnername;  // the mount's folder
        bool gvfs;               // a folder of gvfs ("smb-share:…") or a kernel mount of this source
        std::string quelle;
        smb::Verbindung eintrag;
        std::string innen;       // the page's folder inside the mount
        std::string kopf;        // header text; empty: the plain path
        std::string tipp;
    };
    auto eintrag = [](std::string name, std::string host, std::string freigabe) {
        smb::Verbindung v;
        v.name = std::move(name);
        v.art = "smb";
        v.host = std::move(host);
        v.freigabe = std::move(freigabe);
        return v;
    };
    // In order: a plain match with a subfolder; a short host name that fits the full one, with
    // blanks around the configured values and no subfolder, so the header has no trailing slash; a
    // share name with %20 for the blank and different capitals; a kernel mount with a user in its
    // source; and a folder that is no share and must keep its plain path.
    const std::vector<Fall> faelle = {
        {"smb-share:server=nas.local,share=daten,user=anna", true, "", eintrag("NAS", "nas.local", "daten"), "Fotos/2024",
         "/smb:NAS/Fotos/2024", "SMB · nas.local/daten"},
        {"smb-share:server=nas,share=daten", true, "", eintrag("Büro", " nas.fritz.box ", " daten "), "", "/smb:Büro",
         "SMB · nas.fritz.box/daten"},
        {"smb-share:server=nas,share=meine%20daten,user=anna", true, "", eintrag("M", "nas", "Meine Daten"), "a",
         "/smb:M/a", "SMB · nas/Meine Daten"},
        {"daten", false, "//anna@nas.local/Daten", eintrag("K", "nas.local", "daten"), "x", "/smb:K/x", "SMB · nas.local/daten"},
        {"fremd", true, "", eintrag("NAS", "nas.local", "daten"), "x", "", ""},
    };
    int n = 0;
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.ordnername);
        // The counter gives each case its own parent folder, so equal mount names could not meet.
        const auto punkt = t.ordner("e" + std::to_string(n++) + "/" + f.ordnername);
        // The folder helper takes paths relative to the test folder, so the absolute path is
        // converted first. An empty inner path means the page shows the mount point itself.
        const auto ordner = f.innen.empty() ? punkt : t.ordner((punkt / f.innen).lexically_relative(t.pfad()).string());
        std::optional<smb::Einbindung> e = f.gvfs ? smb::aus_gvfs(f.ordnername, punkt.string()) : smb::aus_quelle(f.quelle, punkt.string());
        smb::quelle_setzen([v = f.eintrag] { return std::vector<smb::Verbindung>{v}; });
        // If the folder name or source could not be read as a share, the mount table is empty for
        // this case.
        smb::naht::einbindungen_setzen([e] { return e ? std::vector<smb::Einbindung>{*e} : std::vector<smb::Einbindung>{}; });
        ASSERT_TRUE(c->laden(0, ordner.string(), std::nullopt, 0));
        auto* kopf = seite(0)->kopf();
        if (f.kopf.empty()) {
            EXPECT_EQ(kopf->text_allein().toStdString(), ordner.string());
            EXPECT_NE(kopf->symbol_beschreibung(), "SMB");
            continue;
        }
        EXPECT_EQ(kopf->text_allein().toStdString(), f.kopf);
        EXPECT_EQ(kopf->status_allein().toStdString(), "SMB, eingebunden unter " + punkt.string());
        EXPECT_EQ(kopf->toolTip().toStdString(), f.tipp);
        EXPECT_EQ(kopf->symbol_beschreibung(), "SMB");
    }

    // Adoption: two mounted shares that no entry covers, each listed with its host.
    smb::quelle_setzen([] { return std::vector<smb::Verbindung>{}; });
    smb::naht::einbindungen_setzen([] {
        // Both results are dereferenced without a check, so these two texts must be readable as
        // shares.
        return std::vector<smb::Einbindung>{*smb::aus_gvfs("smb-share:server=nas.local,share=daten,user=anna", "/m/1"),
                                            *smb::aus_quelle("//srv/Fotos", "/m/2")};
    });
    fragen.clear();
    c->smb_uebernehmen();
    ASSERT_FALSE(fragen.empty());
    // The first share comes from a gvfs folder name and the second from a kernel source; both must
    // end up in the same form, share name first and host in brackets.
    EXPECT_NE(fragen[0].nachricht.find("\n\n• daten (nas.local)\n• Fotos (srv)\n\n"), std::string::npos) << fragen[0].nachricht;
    // The hooks are global and would otherwise feed these mounts to later tests.
    smb::naht::einbindungen_setzen({});
    smb::quelle_setzen({});
}

}  // namespace
