// The appearance profile row of the settings form and its menu, through the real form, on the profile
// folder of a test configuration folder and the freedesktop trash of a test data folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <ctime>
#include <fstream>

#include <fmt/format.h>

#include "gemeinsam/konfigordner.h"
#include "lk-app/aussehen/aussehen_profil.h"
#include "lk-app/editor/editor.h"
#include "lk-app/formular/einstellungen_zusaetze.h"
#include "lk-app/formular/formular.h"
#include "lk-app/shell/dialoge.h"

namespace {

namespace fs = std::filesystem;
using yaml_baum::Pfad;
using yaml_baum::Teil;
namespace yf = yaml_formular;

// The settings path by which the form's combo box for the profile is recognised.
const Pfad PROFIL{Teil::schluessel("aussehen"), Teil::schluessel("profil")};

// Answers the question kit: each question takes the next answer (a button label, and for a name question
// the text); without one it is cancelled. Every question is recorded.
struct Antworten {
    std::vector<std::pair<std::string, std::string>> naechste;
    std::vector<dialoge::Dialogfrage> gestellt;
    Antworten() {
        dialoge::fragesteller_setzen([this](const dialoge::Dialogfrage& f) {
            gestellt.push_back(f);
            dialoge::Dialogantwort a;
            a.knopf = dialoge::abbruch_index(f.knoepfe);
            // Messages with a single button leave the queue alone, so a queued answer waits for
            // the next real question.
            if (f.knoepfe.size() > 1 && !naechste.empty()) {
                const auto [knopf, text] = naechste.front();
                naechste.erase(naechste.begin());
                // A label that matches no button leaves the cancel index in place.
                for (std::size_t i = 0; i < f.knoepfe.size(); ++i)
                    if (f.knoepfe[i] == knopf) a.knopf = i;
                if (f.vorgabe) a.text = text;
            }
            return a;
        });
    }
    ~Antworten() { dialoge::fragesteller_setzen(nullptr); }
    // The titles in the order asked. Comparing the whole list also proves that no further question
    // came up.
    std::vector<std::string> titel() const {
        std::vector<std::string> v;
        for (const auto& f : gestellt) v.push_back(f.titel);
        return v;
    }
};

// The text of a profile file that differs from the default appearance only in its template, so a
// test can tell two profiles apart by vorlage.
std::string profil_text(std::string_view name, std::string_view vorlage) {
    aussehen::Aussehen a;
    a.vorlage = std::string(vorlage);
    return aussehen_profil::als_text(name, a, true, false, false);
}

std::string einstellungen_text(std::string_view profil, std::string_view vorlage) {
    // The profile is written in quotes, so an empty name or "../x" stays a string. The quotes also
    // serve as evidence: profil: "Dunkel" after an action means the entry was left alone, while a
    // name written by the form appears without them.
    return fmt::format("aussehen:\n  profil: \"{}\"\n  vorlage: {}\n", profil, vorlage);
}

// The settings file in the configuration folder (so that the built-in schema applies), shown at the
// section `aussehen`.
struct Fenster {
    lktest::KonfigOrdner k;
    lktest::XdgOrdner daten{"XDG_DATA_HOME"};
    // Created in oeffnen and not with the window, so that a test can first place profile files in
    // the folder. As the last member it is destroyed first, before the folders go.
    std::unique_ptr<editor::Editor> e;

    void oeffnen(const std::string& text, bool nur_lesen = false) {
        const auto pfad = k.datei("einstellungen.yaml", text);
        e = std::make_unique<editor::Editor>();
        e->resize(1000, 760);
        ASSERT_TRUE(e->oeffnen(pfad.string(), nur_lesen));
        e->show();
        QApplication::processEvents();
        ASSERT_TRUE(e->formular_an());
        // The profile row exists only while its section is shown, and the explicit rebuild makes
        // it available at once.
        f().auswahl_setzen({Teil::schluessel("aussehen")});
        f().bauen();
    }
    fs::path profile() const { return k.ordner() / "aussehen-profile"; }
    void profil(std::string_view name, const std::string& text) { k.datei(fmt::format("aussehen-profile/{}.yaml", name), text); }
    yf::Formular& f() { return e->formular(); }
    void warten() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    QComboBox* wahl() {
        // Looked up anew each time, since a rebuild of the form may replace the combo box.
        for (auto* c : f().ansicht()->findChildren<QComboBox*>())
            if (auto fe = f().feld_von(c); fe && fe->pfad == PROFIL) return c;
        return nullptr;
    }
    // The row is the parent of the profile combo box. The helpers for its buttons, menu and marker
    // search only below it, and so need the section to be shown.
    QWidget* zeile() { return wahl() ? wahl()->parentWidget() : nullptr; }
    QPushButton* knopf(std::string_view titel) {
        for (auto* b : zeile()->findChildren<QPushButton*>())
            if (b->text().toStdString() == titel) return b;
        return nullptr;
    }
    QMenu* menue() {
        // The row's menu button is told apart from other tool buttons by its text, a single
        // ellipsis character.
        for (auto* b : zeile()->findChildren<QToolButton*>())
            if (b->text() == QStringLiteral("…")) return b->menu();
        return nullptr;
    }
    // One value for each entry in menu order, separators left out: rename, duplicate, export,
    // import, delete.
    std::vector<bool> menue_an() {
        std::vector<bool> v;
        for (auto* a : menue()->actions())
            if (!a->isSeparator()) v.push_back(a->isEnabled());
        return v;
    }
    void menue_waehlen(int nummer) {
        for (auto* a : menue()->actions())
            if (a->data().toInt() == nummer) a->trigger();
        warten();
    }
    // The first label of the row with any text in it, or an empty string. This works because an
    // unchanged profile leaves its marker label empty.
    std::string marke() {
        for (auto* l : zeile()->findChildren<QLabel*>())
            if (!l->text().isEmpty()) return l->text().toStdString();
        return "";
    }
    void waehlen(std::string_view titel) {
        auto* c = wahl();
        const int i = c->findText(QString::fromUtf8(titel.data(), static_cast<int>(titel.size())));
        ASSERT_GE(i, 0) << titel;
        c->setCurrentIndex(i);
        // Setting the index alone does not emit activated, the signal Qt sends for a choice by the
        // user, so it is sent by hand.
        emit c->activated(i);
        warten();
    }
    std::string text() { return e->text_jetzt(); }
};

TEST(ProfilZeile, ZustaendeUndFreigaben) {
    struct Fall {
        std::string name;
        std::string profil, vorlage;
        bool nur_lesen;
        std::string gewaehlt, marke;
        // knoepfe lists the states of update, save as new and discard, in that order. menue
        // follows the order of the menu entries.
        std::vector<bool> knoepfe, menue;
    };
    // For example, with "Dunkel" stored as macos and the settings at kontrast, the row says
    // "geändert" and every button is enabled. A built-in template with changes can be discarded
    // but not updated, renamed or deleted. For a profile that is missing or lies outside the
    // folder only saving as new and importing remain, and read-only mode disables everything.
    const std::vector<Fall> faelle = {
        {"kein Profil", "", "macos", false, "Kein Profil", "", {false, true, false}, {false, false, false, true, false}},
        {"Vorlage geändert", "klassisch", "macos", false, "    Klassisch", "geändert", {false, true, true}, {false, true, true, true, false}},
        {"eigenes", "Dunkel", "macos", false, "    Dunkel", "", {false, true, false}, {true, true, true, true, true}},
        {"eigenes geändert", "Dunkel", "kontrast", false, "    Dunkel", "geändert", {true, true, true}, {true, true, true, true, true}},
        {"fehlt", "Weg", "macos", false, "Weg (fehlt)", "nicht lesbar", {false, true, false}, {false, false, false, true, false}},
        {"außerhalb", "../x", "macos", false, "../x (fehlt)", "nicht lesbar", {false, true, false}, {false, false, false, true, false}},
        {"nur lesen", "Dunkel", "kontrast", true, "    Dunkel", "geändert", {false, false, false}, {false, false, false, false, false}},
    };
    for (const Fall& c : faelle) {
        SCOPED_TRACE(c.name);
        Fenster w;
        w.profil("Dunkel", profil_text("Dunkel", "macos"));
        w.k.datei("x.yaml", profil_text("x", "macos"));  // a valid profile outside the profile folder
        w.oeffnen(einstellungen_text(c.profil, c.vorlage), c.nur_lesen);
        ASSERT_NE(w.wahl(), nullptr);
        EXPECT_EQ(w.wahl()->currentText().toStdString(), c.gewaehlt);
        EXPECT_EQ(w.wahl()->isEnabled(), !c.nur_lesen);
        EXPECT_EQ(w.marke(), c.marke);
        std::vector<bool> an;
        // The order of these labels has to match that of knoepfe in the table.
        for (const char* t : {"Profil aktualisieren", "Als neues Profil …", "Änderungen verwerfen"}) an.push_back(w.knopf(t)->isEnabled());
        EXPECT_EQ(an, c.knoepfe);
        EXPECT_EQ(w.menue_an(), c.menue);
    }
    // No own profiles: the disabled line "noch keine"; a narrow form wraps the buttons.
    Fenster w;
    // This window has a configuration folder of its own without any profile files.
    w.oeffnen(einstellungen_text("", "macos"));
    const int i = w.wahl()->findText(QStringLiteral("    noch keine"));
    ASSERT_GE(i, 0);
    EXPECT_FALSE(w.wahl()->model()->flags(w.wahl()->model()->index(i, 0)) & Qt::ItemIsEnabled);
    // 52 is the height of the row while all buttons fit on one line.
    EXPECT_EQ(w.zeile()->height(), 52);
    // The tree at its widest leaves the form half the window: the row at its minimum width.
    const double breite = yf::baum_breite();
    yf::baum_breite_setzen(10000);
    w.e->resize(700, 760);
    w.warten();
    w.f().bauen();
    yf::baum_breite_setzen(breite);
    EXPECT_EQ(w.zeile()->width(), 300);
    // A wrapped line of buttons adds 26, so one wrap gives 52 + 26 = 78. The number of wraps may
    // depend on the font, which is why the next check asks only for whole lines.
    EXPECT_GE(w.zeile()->height(), 78);
    EXPECT_EQ((w.zeile()->height() - 52) % 26, 0);
}

TEST(ProfilZeile, LadenNeuAktualisierenVerwerfen) {
    Fenster w;
    Antworten antworten;
    w.oeffnen(einstellungen_text("", "macos"));
    w.waehlen("    Klassisch");
    // Loading a template writes both the profile entry and its values into the text.
    EXPECT_NE(w.text().find("profil: klassisch"), std::string::npos) << w.text();
    EXPECT_NE(w.text().find("vorlage: klassisch"), std::string::npos) << w.text();
    EXPECT_EQ(w.e->status(), "Profil „Klassisch“ geladen; gilt nach dem Sichern (Strg+S).");

    // A new profile of the colours only; the name is trimmed.
    std::vector<std::string> vorschlaege;
    dialoge::profil_frager_setzen([&](std::string_view v) {
        // Records the proposed name and answers with spaces around the name, which have to be gone
        // in the file name, the text and the status.
        vorschlaege.emplace_back(v);
        return dialoge::Profilwahl{"  Nacht ", true, false, false};
    });
    struct Zurueck {
        ~Zurueck() { dialoge::profil_frager_setzen(nullptr); }
    } zurueck;
    w.knopf("Als neues Profil …")->click();
    w.warten();
    EXPECT_EQ(vorschlaege, std::vector<std::string>{""});  // a template is no name to propose
    const auto gelesen = aussehen_profil::lesen("Nacht");
    ASSERT_TRUE(gelesen) << gelesen.error();
    EXPECT_EQ(gelesen->vorlage, "klassisch");
    EXPECT_FALSE(gelesen->dateitypen);
    EXPECT_NE(w.text().find("profil: Nacht"), std::string::npos);
    EXPECT_EQ(w.e->status(), "Profil „Nacht“ gesichert und gewählt.");
    EXPECT_EQ(w.wahl()->currentText().toStdString(), "    Nacht");

    // Saving under the same name asks first, with "Abbrechen" first; cancelled changes nothing.
    w.e->anwenden(aussehen_profil::profil_setzen(w.text(), "klassisch"));
    w.warten();
    const std::string vorher = w.text();
    w.knopf("Als neues Profil …")->click();
    w.warten();
    // The single title also shows that the first save, under a free name, asked nothing. No answer
    // is queued, so this question is cancelled.
    ASSERT_EQ(antworten.titel(), std::vector<std::string>{"Profil ersetzen?"});
    EXPECT_EQ(antworten.gestellt[0].knoepfe.front(), "Abbrechen");
    EXPECT_EQ(w.text(), vorher);

    // Update: the settings' colours go into the file.
    w.e->anwenden(aussehen_profil::profil_setzen(w.text(), "Nacht"));
    w.warten();
    auto t = w.text();
    // 18 is the length of "vorlage: klassisch". The text now says kontrast while the file still
    // says klassisch, which gives the marker.
    t.replace(t.find("vorlage: klassisch"), 18, "vorlage: kontrast");
    w.e->anwenden(t);
    w.warten();
    EXPECT_EQ(w.marke(), "geändert");
    w.knopf("Profil aktualisieren")->click();
    w.warten();
    EXPECT_EQ(aussehen_profil::lesen("Nacht")->vorlage, "kontrast");
    EXPECT_EQ(w.e->status(), "Profil „Nacht“ aktualisiert.");
    // File and text agree again, so the marker disappears without a change to the settings text.
    EXPECT_EQ(w.marke(), "");

    // Discard: the profile's values come back into the text.
    t = w.text();
    // 17 is the length of "vorlage: kontrast". The text departs from the file once more, this time
    // to be set back.
    t.replace(t.find("vorlage: kontrast"), 17, "vorlage: macos");
    w.e->anwenden(t);
    w.warten();
    w.knopf("Änderungen verwerfen")->click();
    w.warten();
    EXPECT_NE(w.text().find("vorlage: kontrast"), std::string::npos);

    // A profile that cannot be read: the reason, and the pop-up back at the text's value.
    antworten.gestellt.clear();
    // A second colon and space inside a plain YAML value is a syntax error. The file is still
    // offered in the list, because the failure comes up when it is chosen.
    w.profil("Kaputt", "name: Kaputt\nvorlage: 5: x\n");
    w.f().bauen();
    w.waehlen("    Kaputt");
    EXPECT_EQ(antworten.titel(), std::vector<std::string>{"Profil nicht lesbar"});
    // The user's choice had already moved the combo box. After the failure it has to show the
    // profile of the unchanged text again.
    EXPECT_EQ(w.wahl()->currentText().toStdString(), "    Nacht");
}

std::string inhalt(const fs::path& p) { return lktest::lesen(p); }

TEST(ProfilMenue, UmbenennenUeberschreibtNieEinAnderesProfil) {
    struct Fall {
        std::string name;
        std::string neu;
        std::optional<std::string> anderes;  // another file there before, by name
        bool hardlink;                         // the other name is the same file (as on a file system that ignores case)
        bool umbenannt;
    };
    // A change of case alone is a rename, unless a separate file already has the new name. The
    // second case therefore needs a file system that tells Dunkel.yaml from dunkel.yaml. In the
    // fourth case both names are hard links to one file, so there is nothing foreign to overwrite
    // and the rename goes through.
    for (const Fall& c : std::vector<Fall>{{"nur Großschreibung", "dunkel", std::nullopt, false, true},
                                           {"Großschreibung, anderes Profil da", "dunkel", "dunkel", false, false},
                                           {"auf ein anderes Profil", "Hell", "Hell", false, false},
                                           {"derselbe Eintrag", "dunkel", "dunkel", true, true},
                                           {"neuer Name", "Abend", std::nullopt, false, true}}) {
        SCOPED_TRACE(c.name);
        Fenster w;
        Antworten antworten;
        w.profil("Dunkel", profil_text("Dunkel", "kontrast"));
        if (c.anderes && c.hardlink) fs::create_hard_link(w.profile() / "Dunkel.yaml", w.profile() / (*c.anderes + ".yaml"));
        else if (c.anderes) w.profil(*c.anderes, profil_text(*c.anderes, "klassisch"));
        // Both files are read before the action, so that a refused rename can be shown to have
        // left them byte for byte the same.
        const std::string anderes_vorher = c.anderes ? inhalt(w.profile() / (*c.anderes + ".yaml")) : "";
        const std::string alt_vorher = inhalt(w.profile() / "Dunkel.yaml");
        w.oeffnen(einstellungen_text("Dunkel", "kontrast"));
        antworten.naechste = {{"Umbenennen", c.neu}};
        w.menue_waehlen(1);
        ASSERT_FALSE(antworten.gestellt.empty());
        EXPECT_EQ(antworten.gestellt[0].titel, "Profil umbenennen");
        EXPECT_EQ(antworten.gestellt[0].vorgabe, "Dunkel");
        std::vector<std::string> dateien;
        for (const auto& d : fs::directory_iterator(w.profile())) dateien.push_back(d.path().filename().string());
        std::sort(dateien.begin(), dateien.end());
        if (c.umbenannt) {
            // Exactly one file remains, in the hard link case too: the old name has to go although
            // the new one existed before.
            EXPECT_EQ(dateien, std::vector<std::string>{c.neu + ".yaml"});
            EXPECT_EQ(aussehen_profil::lesen(c.neu)->name, c.neu);
            EXPECT_EQ(aussehen_profil::lesen(c.neu)->vorlage, "kontrast");
            EXPECT_NE(w.text().find("profil: " + c.neu), std::string::npos);
            EXPECT_EQ(w.e->status(), fmt::format("Profil „Dunkel“ heißt jetzt „{}“.", c.neu));
        } else {
            EXPECT_EQ(antworten.titel().back(), "Name vergeben");
            EXPECT_EQ(antworten.gestellt.back().nachricht, fmt::format("Ein Profil „{}“ gibt es schon.", c.neu));
            EXPECT_EQ(dateien.size(), 2u);
            EXPECT_EQ(inhalt(w.profile() / "Dunkel.yaml"), alt_vorher);
            EXPECT_EQ(inhalt(w.profile() / (*c.anderes + ".yaml")), anderes_vorher);
            // The quotes from the starting text are still there, so the refused rename did not
            // rewrite the entry.
            EXPECT_NE(w.text().find("profil: \"Dunkel\""), std::string::npos);
        }
    }
}

// A profile name from the settings text reaches no file outside the profile folder, whatever the action.
TEST(ProfilMenue, NameAusDemTextBleibtImOrdner) {
    Fenster w;
    Antworten antworten;
    // Lies right above the profile folder, where "../x" would lead if the name were simply joined
    // to the path. It is a valid profile, so a refusal cannot come from its content.
    const auto aussen = w.k.datei("x.yaml", profil_text("x", "klassisch"));
    const std::string vorher = inhalt(aussen);
    w.oeffnen(einstellungen_text("../x", "klassisch"));
    // Stays false only if the export is refused before any file dialog is opened.
    bool gewaehlt = false;
    yf::dateiwahl_setzen([&](QFileDialog&) {
        gewaehlt = true;
        return static_cast<int>(QDialog::Rejected);
    });
    // Import, number 4, is left out because it does not start from the profile named in the text.
    for (int aktion : {1, 2, 3, 5}) {
        // Set anew for each action. Were a rename or delete question to appear, it would be
        // confirmed, so the test does not pass merely because of a cancel.
        antworten.naechste = {{"Umbenennen", "neu"}, {"Löschen", ""}};
        // Called directly, since the menu of the row has these entries disabled for such a name.
        // The actions have to refuse it themselves.
        yf::profil_menue(w.f(), aktion);
        w.warten();
    }
    yf::profil_laden(w.f(), "../x");
    w.warten();
    yf::dateiwahl_setzen({});
    EXPECT_EQ(antworten.titel(), (std::vector<std::string>{"Nicht umbenannt", "Nicht dupliziert", "Nicht exportiert",
                                                           "Nicht gelöscht", "Profil nicht lesbar"}));
    EXPECT_FALSE(gewaehlt);
    EXPECT_EQ(inhalt(aussen), vorher);
    // Refusing leaves no trace: neither the profile folder nor a trash folder is created on the
    // way.
    EXPECT_FALSE(fs::exists(w.profile()));
    EXPECT_FALSE(fs::exists(w.daten.ordner().pfad() / "Trash"));
    EXPECT_NE(w.text().find("profil: \"../x\""), std::string::npos);
}

// The delete item stands in red, the other items do not.
TEST(ProfilMenue, LoeschenInRot) {
    Fenster w;
    w.profil("Dunkel", profil_text("Dunkel", "macos"));
    w.oeffnen(einstellungen_text("Dunkel", "macos"));
    QMenu* m = w.menue();
    ASSERT_NE(m, nullptr);
    // The menu is not popped up. Polishing and sizing it by hand gives the entries their style and
    // geometry before the picture is taken.
    m->ensurePolished();
    m->adjustSize();
    const QImage bild = m->grab().toImage();
    // Counts the clearly red pixels within the area of one entry. A missing entry gives -1, which
    // fails both the check for more than 0 and the check for exactly 0.
    auto rote = [&](int nummer) {
        for (auto* a : m->actions())
            if (!a->isSeparator() && a->data().toInt() == nummer) {
                int n = 0;
                // Keeps the loops inside the picture, since pixelColor needs valid coordinates.
                const QRect r = m->actionGeometry(a).intersected(bild.rect());
                for (int y = r.top(); y <= r.bottom(); ++y)
                    for (int x = r.left(); x <= r.right(); ++x) {
                        const QColor c = bild.pixelColor(x, y);
                        n += c.red() > 150 && c.green() < 110 && c.blue() < 110;
                    }
                return n;
            }
        return -1;
    };
    EXPECT_GT(rote(5), 0);
    for (int nummer : {1, 2, 3, 4}) EXPECT_EQ(rote(nummer), 0) << nummer;
}

// Today's date in local time as year-month-day, the form at the start of proposed export names.
// strftime returns the length without the final zero, here 10, and that is the length of the
// string.
std::string heute() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char b[16];
    return std::string(b, std::strftime(b, sizeof b, "%Y-%m-%d", &tm));
}

TEST(ProfilMenue, DuplizierenExportierenImportierenLoeschen) {
    Fenster w;
    Antworten antworten;
    w.oeffnen(einstellungen_text("klassisch", "klassisch"));
    // Duplicating a template twice: the template and its colours only.
    w.menue_waehlen(2);
    // The first copy is not selected, so the second run starts from the template again. Its name
    // is taken by then, which leads to "Klassisch Kopie 2" instead of a question or an overwrite.
    w.menue_waehlen(2);
    for (const char* n : {"Klassisch Kopie", "Klassisch Kopie 2"}) {
        SCOPED_TRACE(n);
        const auto p = aussehen_profil::lesen(n);
        ASSERT_TRUE(p) << p.error();
        EXPECT_EQ(p->name, n);
        EXPECT_EQ(p->vorlage, "klassisch");
        EXPECT_TRUE(p->farben);
        EXPECT_FALSE(p->dateitypen);
        EXPECT_FALSE(p->schriften);
    }
    EXPECT_EQ(w.e->status(), "Profil „Klassisch Kopie 2“ angelegt.");
    EXPECT_GE(w.wahl()->findText(QStringLiteral("    Klassisch Kopie 2")), 0);

    // Export through the save dialog: it starts in the home folder with a proposed name of today's date and
    // the title; import through an open dialog for one existing file.
    lktest::TestOrdner o;
    std::vector<std::pair<bool, std::string>> gefragt;  // (save dialog, proposed file name)
    std::optional<std::string> antwort = (o.pfad() / "export.yaml").string();
    yf::dateiwahl_setzen([&](QFileDialog& d) {
        const bool speichern = d.acceptMode() == QFileDialog::AcceptSave;
        EXPECT_EQ(d.fileMode(), speichern ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        EXPECT_EQ(d.directory().absolutePath(), QDir::home().absolutePath());
        gefragt.emplace_back(speichern, speichern ? QFileInfo(d.selectedFiles().value(0)).fileName().toStdString() : "");
        if (!antwort) return static_cast<int>(QDialog::Rejected);
        d.selectFile(QString::fromStdString(*antwort));
        return static_cast<int>(QDialog::Accepted);
    });
    struct Zurueck {
        ~Zurueck() { yf::dateiwahl_setzen({}); }
    } zurueck;
    w.menue_waehlen(3);
    ASSERT_EQ(gefragt.size(), 1u);
    EXPECT_EQ(gefragt[0], std::make_pair(true, heute() + "-Larkspan-Profil-Klassisch-Backup.yaml"));
    const auto exportiert = aussehen_profil::aus_text(inhalt(*antwort));
    ASSERT_TRUE(exportiert);
    // The export carries the displayed title "Klassisch", not the key klassisch that stands in the
    // settings.
    EXPECT_EQ(exportiert->name, "Klassisch");
    EXPECT_EQ(w.e->status(), fmt::format("Profil exportiert nach {}", *antwort));
    // A cancelled dialog does nothing.
    const auto zuvor = antwort;
    antwort.reset();
    w.menue_waehlen(3);
    // The status of the earlier export is still shown, so cancelling does not report anything
    // either.
    EXPECT_EQ(w.e->status(), fmt::format("Profil exportiert nach {}", *zuvor));
    // Drops the record of the cancelled dialog, so the first import below is entry 1.
    gefragt.pop_back();
    antwort = zuvor;

    // Import: an empty `name` takes the name from the file name; a file that is no profile is refused.
    antwort = o.datei("2025-03-01-Larkspan-Profil-Nacht-Backup.yaml", "name: \"\"\nvorlage: kontrast\n").string();
    w.menue_waehlen(4);
    ASSERT_EQ(gefragt.size(), 2u);
    EXPECT_FALSE(gefragt[1].first);
    const auto nacht = aussehen_profil::lesen("Nacht");
    ASSERT_TRUE(nacht) << nacht.error();
    EXPECT_EQ(nacht->name, "Nacht");
    EXPECT_EQ(w.e->status(), "Profil „Nacht“ importiert; zum Laden oben auswählen.");
    EXPECT_NE(w.text().find("profil: \"klassisch\""), std::string::npos);  // not selected
    antwort = o.datei("kein.yaml", "a: [1\n").string();
    w.menue_waehlen(4);
    // As the only title so far, it also shows that the earlier copies, the export and the first
    // import asked nothing.
    ASSERT_EQ(antworten.titel(), std::vector<std::string>{"Kein Aussehen-Profil"});
    EXPECT_TRUE(antworten.gestellt[0].nachricht.starts_with(*antwort + ": ")) << antworten.gestellt[0].nachricht;
    // An existing name asks before it is replaced.
    antwort = o.datei("Nacht.yaml", "name: Nacht\nvorlage: macos\n").string();
    antworten.naechste = {{"Ersetzen", ""}};
    w.menue_waehlen(4);
    EXPECT_EQ(antworten.titel().back(), "Profil ersetzen?");
    EXPECT_EQ(aussehen_profil::lesen("Nacht")->vorlage, "macos");

    // Delete: the file goes to the trash, the text keeps its values and only loses the profile.
    w.e->anwenden(aussehen_profil::profil_setzen(w.text(), "Nacht"));
    w.warten();
    const std::string vorher = w.text();
    antworten.naechste = {{"Löschen", ""}};
    w.menue_waehlen(5);
    EXPECT_EQ(antworten.titel().back(), "Profil löschen?");
    EXPECT_EQ(antworten.gestellt.back().knoepfe.front(), "Abbrechen");
    EXPECT_FALSE(fs::exists(w.profile() / "Nacht.yaml"));
    EXPECT_TRUE(fs::exists(w.daten.ordner().pfad() / "Trash" / "files" / "Nacht.yaml"));
    EXPECT_EQ(w.e->status(), "Profil „Nacht“ gelöscht (Papierkorb); gilt nach dem Sichern (Strg+S).");
    // Compares with the earlier text after clearing just the profile entry, which proves that the
    // delete changed no other character.
    EXPECT_EQ(w.text(), *aussehen_profil::profil_setzen(vorher, ""));
}

}  // namespace
