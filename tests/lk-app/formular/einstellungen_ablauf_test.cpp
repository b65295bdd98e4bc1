// One sitting at the settings file's form, from the first click to the saved file: completion markers taken
// over, hosts imported from the ssh configuration, a connection tested with a value not yet saved, and every
// profile action, each landing in the settings file, the profile folder, the export file or the trash.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "gemeinsam/konfigordner.h"
#include "lk-app/aussehen/aussehen_profil.h"
#include "lk-app/editor/editor.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/formular/einstellungen_zusaetze.h"
#include "lk-app/formular/formular.h"
#include "lk-app/server/sshuebernahme.h"
#include "lk-app/shell/dialoge.h"

namespace {

namespace fs = std::filesystem;
using yaml_baum::Pfad;
using yaml_baum::Teil;
namespace yf = yaml_formular;

// The stand-ins of every question the sitting meets; each is put back afterwards.
struct Fragen {
    std::vector<dialoge::Dialogfrage> gestellt;
    std::vector<std::pair<std::string, std::string>> naechste;  // (button, text) for the next questions
    std::vector<std::size_t> ssh_wahl;
    std::string export_ziel;
    std::vector<std::string> pruefer_hosts;
    // Guards pruefer_hosts: the connection tester and the test body both lock it, so the tester
    // may run on another thread.
    std::mutex m;

    Fragen() {
        dialoge::fragesteller_setzen([this](const dialoge::Dialogfrage& f) {
            gestellt.push_back(f);
            dialoge::Dialogantwort a;
            // Cancel is the default. It stands when no answer is queued or when the queued label
            // matches none of the buttons, so a wrong label shows up as a cancelled action.
            a.knopf = dialoge::abbruch_index(f.knoepfe);
            if (!naechste.empty()) {
                const auto [knopf, text] = naechste.front();
                // Each question uses up one queued answer, even a plain message with a single
                // button.
                naechste.erase(naechste.begin());
                for (std::size_t i = 0; i < f.knoepfe.size(); ++i)
                    if (f.knoepfe[i] == knopf) a.knopf = i;
                // The text counts only for questions that come with a preset value, such as the
                // name when renaming. For others the queued text is ignored.
                if (f.vorgabe) a.text = text;
            }
            return a;
        });
        dialoge::ssh_frager_setzen([this](std::string_view, const std::vector<sshuebernahme::Kandidat>&) {
            return std::optional<std::vector<std::size_t>>(ssh_wahl);
        });
        dialoge::profil_frager_setzen([](std::string_view) { return std::optional<dialoge::Profilwahl>({"Abend", true, false, true}); });
        // Accepts the dialog without showing it. The target is read from export_ziel at that
        // moment, and the same path serves the export and the later import.
        yf::dateiwahl_setzen([this](QFileDialog& d) {
            d.selectFile(QString::fromStdString(export_ziel));
            return static_cast<int>(QDialog::Accepted);
        });
        yf::pruefer_setzen([this](const einstellungen::Verbindung& v) -> yf::Pruefzeilen {
            std::lock_guard l(m);
            pruefer_hosts.push_back(v.host);
            return {{true, "Angemeldet (Agent) · 0,1 s"}};
        });
    }
    ~Fragen() {
        dialoge::fragesteller_setzen(nullptr);
        dialoge::ssh_frager_setzen(nullptr);
        dialoge::profil_frager_setzen(nullptr);
        yf::dateiwahl_setzen({});
        yf::pruefer_setzen({});
    }
};

// Members are destroyed in reverse order, so the editor goes first, while the configuration, data
// and export folders still exist.
struct Sitzung {
    lktest::KonfigOrdner k;
    lktest::XdgOrdner daten{"XDG_DATA_HOME"};
    lktest::TestOrdner o;
    fs::path datei;
    editor::Editor e;

    explicit Sitzung(const std::string& text) {
        datei = k.datei("einstellungen.yaml", text);
        e.resize(1000, 760);
        // A constructor cannot use the ASSERT macros, which return from the function, so failures
        // here are recorded and the sitting goes on.
        EXPECT_TRUE(e.oeffnen(datei.string(), false));
        e.show();
        QApplication::processEvents();
        EXPECT_TRUE(e.formular_an());
    }
    yf::Formular& f() { return e.formular(); }
    // Handling one event may queue further ones, such as a rebuild of the form, so the queue is
    // run several times.
    void warten() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    void zeigen(const Pfad& p) {
        f().auswahl_setzen(p);
        f().bauen();
    }
    QPushButton* knopf(std::string_view titel) {
        for (auto* b : f().ansicht()->findChildren<QPushButton*>())
            if (b->text().toStdString() == titel && b->isVisibleTo(f().ansicht())) return b;
        // Hidden buttons do not count, so a null result means that the user sees no such button.
        return nullptr;
    }
    void klicken(std::string_view titel) {
        auto* b = knopf(titel);
        // A failed ASSERT leaves only this helper. The calling test goes on after it.
        ASSERT_NE(b, nullptr) << titel;
        ASSERT_TRUE(b->isEnabled()) << titel;
        b->click();
        warten();
    }
    bool zeigt(std::string_view t) {
        for (auto* l : f().ansicht()->findChildren<QLabel*>())
            if (l->text().toStdString() == t) return true;
        return false;
    }
    QComboBox* profilwahl() {
        // The combo box is found through the settings path the form assigned to it, not by
        // position or label. The lookup is repeated for each use because a rebuild may replace the
        // widgets.
        for (auto* c : f().ansicht()->findChildren<QComboBox*>())
            if (auto fe = f().feld_von(c); fe && fe->pfad == Pfad{Teil::schluessel("aussehen"), Teil::schluessel("profil")}) return c;
        return nullptr;
    }
    // Menu entries carry their number as data: 1 renames, 2 duplicates, 3 exports, 4 imports and 5
    // deletes the current profile. Tool buttons without a menu contribute an empty list. A number
    // that no entry has triggers nothing and reports nothing.
    void menue(int nummer) {
        for (auto* b : profilwahl()->parentWidget()->findChildren<QToolButton*>())
            for (auto* a : b->menu() ? b->menu()->actions() : QList<QAction*>{})
                if (!a->isSeparator() && a->data().toInt() == nummer) {
                    ASSERT_TRUE(a->isEnabled()) << nummer;
                    a->trigger();
                }
        warten();
    }
    std::vector<std::string> profile() const {
        std::vector<std::string> v;
        std::error_code ec;
        // With the error code, a missing profile folder gives an empty list instead of an
        // exception. Directory order is unspecified, hence the sort.
        for (const auto& d : fs::directory_iterator(k.ordner() / "aussehen-profile", ec)) v.push_back(d.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST(EinstellungsformularAblauf, VonDenMarkierungenBisZurGesichertenDatei) {
    lktest::TestOrdner ssh;
    const auto cfg = ssh.datei("config", "Host werkstatt\n  HostName werkstatt.example\n  Port 2222\n");
    struct SshConfig {
        std::optional<std::string> alt;
        explicit SshConfig(const fs::path& p) {
            // The old value is copied, because the pointer from getenv may become invalid with the
            // setenv that follows.
            if (const char* a = std::getenv("LK_SSH_CONFIG")) alt = a;
            ::setenv("LK_SSH_CONFIG", p.c_str(), 1);
        }
        ~SshConfig() {
            if (alt) ::setenv("LK_SSH_CONFIG", alt->c_str(), 1);
            else ::unsetenv("LK_SSH_CONFIG");
        }
    } ssh_config(cfg);
    Fragen fragen;
    Sitzung s("packen:\n  # Neu in 0.1.0: Format der Archive.\n  # format: zip\n"
              "verbindungen:\n  - name: büro\n    host: alt.example\n"
              "aussehen:\n  profil: \"\"\n  vorlage: macos\n");

    // The completion banner: the commented entry becomes a real one.
    s.klicken("Alle übernehmen");
    // With its only marker taken over, the banner and its buttons are gone.
    EXPECT_EQ(s.knopf("Markierungen entfernen"), nullptr);

    // A host from the ssh configuration.
    s.zeigen({Teil::schluessel("verbindungen")});
    fragen.ssh_wahl = {0};
    s.klicken("Aus ~/.ssh/config übernehmen …");
    EXPECT_EQ(s.e.status(), fmt::format("1 Verbindung(en) aus {} übernommen; gespeichert wird mit Strg+S.", cfg.string()));

    // The first connection with a host typed into the form and not saved: that host is tested.
    s.zeigen({Teil::schluessel("verbindungen"), Teil::index(0)});
    for (auto* le : s.f().ansicht()->findChildren<QLineEdit*>())
        if (auto fe = s.f().feld_von(le); fe && fe->pfad.size() == 3 && fe->pfad[2] == Teil::schluessel("host")) {
            le->setText("neu.example");
            // setText neither marks the field as modified nor emits editingFinished. Both are
            // supplied by hand so that the form takes the value as if it had been typed.
            le->setModified(true);
            emit le->editingFinished();
        }
    s.warten();
    s.klicken("Verbindung prüfen");
    // The result arrives through the event loop some time after the click. The loop ends as soon
    // as the label appears, and the 60 seconds only bound a failing run.
    const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!s.zeigt("✓ Angemeldet (Agent) · 0,1 s") && std::chrono::steady_clock::now() < ende)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(s.zeigt("✓ Angemeldet (Agent) · 0,1 s"));
    {
        std::lock_guard l(fragen.m);
        EXPECT_EQ(fragen.pruefer_hosts, std::vector<std::string>{"neu.example"});
    }

    // Profiles: a template chosen, saved as a new profile, duplicated, renamed, exported, imported, deleted.
    s.zeigen({Teil::schluessel("aussehen")});
    // Entries below a group heading are indented by four spaces, which are part of the text to
    // search for.
    const int klassisch = s.profilwahl()->findText(QStringLiteral("    Klassisch"));
    ASSERT_GE(klassisch, 0);
    s.profilwahl()->setCurrentIndex(klassisch);
    // setCurrentIndex does not emit activated, which Qt sends only for a choice by the user.
    emit s.profilwahl()->activated(klassisch);
    s.warten();
    s.klicken("Als neues Profil …");
    EXPECT_EQ(s.e.status(), "Profil „Abend“ gesichert und gewählt.");
    s.menue(2);
    EXPECT_EQ(s.e.status(), "Profil „Abend Kopie“ angelegt.");
    fragen.naechste = {{"Umbenennen", "Morgen"}};
    // Duplicating left "Abend" selected, so the rename applies to it and not to the copy.
    s.menue(1);
    EXPECT_EQ(s.e.status(), "Profil „Abend“ heißt jetzt „Morgen“.");
    EXPECT_EQ(s.profile(), (std::vector<std::string>{"Abend Kopie.yaml", "Morgen.yaml"}));
    fragen.export_ziel = (s.o.pfad() / "morgen-export.yaml").string();
    s.menue(3);
    EXPECT_EQ(s.e.status(), fmt::format("Profil exportiert nach {}", fragen.export_ziel));
    const auto exportiert = aussehen_profil::aus_text(lktest::lesen(fragen.export_ziel));
    ASSERT_TRUE(exportiert);
    EXPECT_EQ(exportiert->name, "Morgen");
    EXPECT_EQ(exportiert->vorlage, "klassisch");

    // The export imported under a name of its own (its `name` changed in the file), then the current one deleted.
    std::string anders = lktest::lesen(fragen.export_ziel);
    // With the name still "Morgen" the import would meet an existing profile and ask about
    // replacing it.
    anders = aussehen_profil::mit_name(anders, "Nacht");
    // The temporary stream is closed at the end of this statement, so the import sees the complete
    // file.
    std::ofstream(fragen.export_ziel, std::ios::trunc) << anders;
    s.menue(4);
    EXPECT_EQ(s.e.status(), "Profil „Nacht“ importiert; zum Laden oben auswählen.");
    fragen.naechste = {{"Löschen", ""}};
    s.menue(5);
    EXPECT_EQ(s.e.status(), "Profil „Morgen“ gelöscht (Papierkorb); gilt nach dem Sichern (Strg+S).");
    EXPECT_EQ(s.profile(), (std::vector<std::string>{"Abend Kopie.yaml", "Nacht.yaml"}));
    // The trash lies in the test's XDG_DATA_HOME. The deleted file goes to files and its trashinfo
    // record to info, as the freedesktop layout has it.
    const fs::path papierkorb = s.daten.ordner().pfad() / "Trash";
    EXPECT_TRUE(fs::exists(papierkorb / "files" / "Morgen.yaml"));
    EXPECT_TRUE(fs::exists(papierkorb / "info" / "Morgen.yaml.trashinfo"));
    EXPECT_EQ(aussehen_profil::lesen("Abend Kopie")->vorlage, "klassisch");

    // Nothing of this reached the settings file before saving; the saved file holds all of it.
    EXPECT_EQ(einstellungen::aus_text(lktest::lesen(s.datei))->verbindungen.size(), 1u);
    ASSERT_TRUE(s.e.sichern());
    const auto gesichert = einstellungen::aus_text(lktest::lesen(s.datei));
    ASSERT_TRUE(gesichert) << lktest::lesen(s.datei);
    EXPECT_EQ(gesichert->packen.format, "zip");
    ASSERT_EQ(gesichert->verbindungen.size(), 2u);
    EXPECT_EQ(gesichert->verbindungen[0].host, "neu.example");
    EXPECT_EQ(gesichert->verbindungen[1].name, "werkstatt");
    EXPECT_EQ(gesichert->verbindungen[1].port, 2222);
    // Deleting the selected profile cleared the entry but kept the template, checked next.
    // value_or accepts an absent profile as well as an empty one.
    EXPECT_EQ(gesichert->aussehen.profil.value_or(""), "");
    EXPECT_EQ(gesichert->aussehen.vorlage, "klassisch");
    EXPECT_EQ(lktest::lesen(s.datei).find("Neu in 0.1.0"), std::string::npos);
}

}  // namespace
