// The settings file's own rows, through the real form: archive-name preview, completion banner, host import
// from the ssh configuration, and the connection test against a throw-away sshd on loopback.
#include "lk-app/formular/einstellungen_zusaetze.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

#include "gemeinsam/testordner.h"
#include "lk-app/editor/editor.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/ergaenzen.h"
#include "lk-app/formular/formular.h"
#include "lk-app/server/sshfragen.h"
#include "lk-app/server/sshuebernahme.h"
#include "lk-app/shell/dialoge.h"
#include "lk-vfs/sftp_testhilfe.h"

// When ssh starts this test program as its askpass helper, it answers the question and ends before the
// tests run (unless another test's wrapper script started it with its own arrangement, LK_HILFE_SOCKET).
namespace {
const bool ALS_ASKPASS = [] {
    const char* socket = std::getenv("LK_ASKPASS_SOCKET");
    if (!socket || std::getenv("LK_HILFE_SOCKET")) return false;
    std::ifstream c("/proc/self/cmdline", std::ios::binary);
    std::string programm, prompt;
    std::getline(c, programm, '\0');
    std::getline(c, prompt, '\0');
    auto text = [](const char* n) {
        const char* v = std::getenv(n);
        return std::string(v ? v : "");
    };
    std::ofstream aus("/dev/fd/1");
    std::_Exit(sshfragen::hilfsrolle_mit(socket, text("LK_ASKPASS_WORT"), text("LK_ASKPASS_NAME"), text("SSH_ASKPASS_PROMPT"),
                                         prompt, aus));
}();
}  // namespace

namespace {

using yaml_baum::Pfad;
using yaml_baum::Teil;
namespace yf = yaml_formular;

const Pfad VERBINDUNGEN{Teil::schluessel("verbindungen")};
Pfad eintrag(std::size_t i) { return {Teil::schluessel("verbindungen"), Teil::index(i)}; }

// An editor window on a file named einstellungen.yaml (in a folder of its own: the name alone counts).
struct Fenster {
    lktest::TestOrdner o;
    editor::Editor e;
    std::filesystem::path pfad;

    explicit Fenster(std::string_view text, bool nur_lesen = false) {
        pfad = o.datei("einstellungen.yaml", text);
        e.resize(1000, 760);
        EXPECT_TRUE(e.oeffnen(pfad.string(), nur_lesen));
        e.show();
        QApplication::processEvents();
        EXPECT_TRUE(e.formular_an());
    }
    yf::Formular& f() { return e.formular(); }
    void warten() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    void zeigen(const Pfad& p) {
        f().auswahl_setzen(p);
        f().bauen();
    }
    QPushButton* knopf(std::string_view titel) {
        for (auto* k : f().ansicht()->findChildren<QPushButton*>())
            if (k->text().toStdString() == titel && k->isVisibleTo(f().ansicht())) return k;
        return nullptr;
    }
    bool zeigt(std::string_view t) {
        for (auto* l : f().ansicht()->findChildren<QLabel*>())
            if (l->text().toStdString() == t) return true;
        return false;
    }
    std::vector<std::string> zeilen_mit(std::string_view anfang) {
        std::vector<std::string> v;
        for (auto* l : f().ansicht()->findChildren<QLabel*>())
            if (l->text().toStdString().starts_with(anfang)) v.push_back(l->text().toStdString());
        return v;
    }
    // Runs the event loop until the connection test has its lines (no fixed sleep: the loop runs until
    // the condition holds, with a generous limit against a hang).
    bool pruefung_abwarten() {
        const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < ende) {
            if (auto p = yf::pruefung(f()); p && p->zeilen) {
                warten();
                return true;
            }
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return false;
    }
};

std::string marken(std::string_view rest) {
    return std::string("packen:\n  # Neu in 0.1.0: Format der Archive.\n") + std::string(rest);
}

TEST(EinstellungenZusaetze, VorschauUndBanner) {
    // A commented entry under a marker: both banner buttons; "Alle übernehmen" makes it real.
    const std::string mit = marken("  # format: zip\n");
    {
        Fenster w(mit);
        EXPECT_TRUE(w.zeigt("1 Einstellung(en) wurden beim Start mit ihrer Vorgabe eingetragen (markiert mit „neu“ oder „fehlte“)."));
        auto* alle = w.knopf("Alle übernehmen");
        auto* weg = w.knopf("Markierungen entfernen");
        ASSERT_NE(alle, nullptr);
        ASSERT_NE(weg, nullptr);
        EXPECT_EQ(alle->geometry(), QRect(16, alle->y(), 150, 24));
        EXPECT_EQ(weg->x(), 174);
        // The archive-name preview stands under the section `packen` only.
        const auto vorschau = einstellungen::packen_vorschau(mit).zeile;
        EXPECT_FALSE(w.zeigt(vorschau));
        w.zeigen({Teil::schluessel("packen")});
        EXPECT_TRUE(w.zeigt(vorschau));
        alle = w.knopf("Alle übernehmen");
        ASSERT_NE(alle, nullptr);
        alle->click();
        w.warten();
        EXPECT_EQ(w.e.text_jetzt(), "packen:\n  # Format der Archive.\n  format: zip\n");
        EXPECT_EQ(w.knopf("Markierungen entfernen"), nullptr);  // no markers left, no banner
    }
    // A marker over a real entry: nothing to take over, so only "Markierungen entfernen", at x 16.
    {
        const std::string t = marken("  format: zip\n");
        Fenster w(t);
        EXPECT_EQ(w.knopf("Alle übernehmen"), nullptr);
        auto* weg = w.knopf("Markierungen entfernen");
        ASSERT_NE(weg, nullptr);
        EXPECT_EQ(weg->x(), 16);
        weg->click();
        w.warten();
        EXPECT_EQ(w.e.text_jetzt(), ergaenzen::ausblenden(t));
    }
    // Read-only: no banner.
    {
        Fenster w(mit, true);
        EXPECT_TRUE(w.zeilen_mit("1 Einstellung(en)").empty());
        EXPECT_EQ(w.knopf("Markierungen entfernen"), nullptr);
    }
    // Anchors: the banner shows, its buttons are disabled.
    {
        Fenster w(mit + "a: &x 1\nb: *x\n");
        auto* weg = w.knopf("Markierungen entfernen");
        ASSERT_NE(weg, nullptr);
        EXPECT_FALSE(weg->isEnabled());
    }
}

// Sets LK_SSH_CONFIG (or unsets it) and HOME for one test.
struct Umgebung {
    std::vector<std::pair<std::string, std::optional<std::string>>> alt;
    void setzen(const char* n, std::optional<std::string> w) {
        const char* a = std::getenv(n);
        alt.emplace_back(n, a ? std::optional<std::string>(a) : std::nullopt);
        if (w) ::setenv(n, w->c_str(), 1);
        else ::unsetenv(n);
    }
    ~Umgebung() {
        for (auto it = alt.rbegin(); it != alt.rend(); ++it)
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
    }
};

struct SshAntwort {
    std::vector<std::string> dateien;
    std::vector<std::vector<std::string>> aliase;
    std::optional<std::vector<std::size_t>> antwort;
    SshAntwort() {
        dialoge::ssh_frager_setzen([this](std::string_view datei, const std::vector<sshuebernahme::Kandidat>& k) {
            dateien.emplace_back(datei);
            std::vector<std::string> a;
            for (const auto& x : k) a.push_back(x.alias);
            aliase.push_back(a);
            return antwort;
        });
    }
    ~SshAntwort() { dialoge::ssh_frager_setzen(nullptr); }
};

TEST(EinstellungenZusaetze, HostsAusDerSshKonfiguration) {
    lktest::TestOrdner o;
    Umgebung u;
    const auto cfg = o.datei("ssh_config", "Host alt\n  HostName a.example\nHost neu1\n  HostName n1.example\n  Port 2200\n"
                                           "Host neu2\n  HostName n2.example\n");
    u.setzen("LK_SSH_CONFIG", cfg.string());
    u.setzen("USER", std::string("ich"));
    const std::string text = "verbindungen:\n  - name: alt\n    host: alt\n";
    Fenster w(text);
    w.zeigen(VERBINDUNGEN);
    SshAntwort antwort;
    antwort.antwort = std::vector<std::size_t>{2, 1};
    auto* k = w.knopf("Aus ~/.ssh/config übernehmen …");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->width(), 240);
    k->click();
    w.warten();
    ASSERT_EQ(antwort.dateien.size(), 1u);
    // A configuration outside HOME is named in full.
    EXPECT_EQ(antwort.dateien[0], cfg.string());
    EXPECT_EQ(antwort.aliase[0], (std::vector<std::string>{"alt", "neu1", "neu2"}));
    const auto e = einstellungen::aus_text(w.e.text_jetzt());
    ASSERT_TRUE(e) << w.e.text_jetzt();
    ASSERT_EQ(e->verbindungen.size(), 3u);
    EXPECT_EQ(e->verbindungen[1].name, "neu2");  // in the order the dialog returned
    EXPECT_EQ(e->verbindungen[2].name, "neu1");
    EXPECT_EQ(e->verbindungen[2].port, 2200);
    EXPECT_EQ(w.f().auswahl(), VERBINDUNGEN);
    EXPECT_EQ(w.e.status(), fmt::format("2 Verbindung(en) aus {} übernommen; gespeichert wird mit Strg+S.", cfg.string()));
    EXPECT_EQ(lktest::lesen(w.pfad), text);  // nothing is saved

    // Nothing chosen: the text stays, the status reports 0; the default configuration is named "~/…".
    const std::string jetzt = w.e.text_jetzt();
    u.setzen("LK_SSH_CONFIG", std::nullopt);
    u.setzen("HOME", o.pfad().string());
    std::filesystem::create_directories(o.pfad() / ".ssh");
    std::filesystem::copy_file(cfg, o.pfad() / ".ssh" / "config");
    antwort.antwort = std::vector<std::size_t>{};
    w.knopf("Aus ~/.ssh/config übernehmen …")->click();
    w.warten();
    EXPECT_EQ(antwort.dateien.back(), "~/.ssh/config");
    EXPECT_EQ(w.e.text_jetzt(), jetzt);
    EXPECT_EQ(w.e.status(), "0 Verbindung(en) aus ~/.ssh/config übernommen; gespeichert wird mit Strg+S.");
    // The home folder written with a trailing "/", and "/" as the home: the path below it still reads "~/…".
    for (const auto& [heim, quelle] : std::vector<std::pair<std::string, std::string>>{
             {o.pfad().string() + "/", "~/.ssh/config"}, {"/", "~" + o.pfad().string() + "/.ssh/config"}}) {
        SCOPED_TRACE(heim);
        u.setzen("HOME", heim);
        u.setzen("LK_SSH_CONFIG", (o.pfad() / ".ssh" / "config").string());
        w.knopf("Aus ~/.ssh/config übernehmen …")->click();
        w.warten();
        EXPECT_EQ(antwort.dateien.back(), quelle);
        EXPECT_EQ(w.e.status(), fmt::format("0 Verbindung(en) aus {} übernommen; gespeichert wird mit Strg+S.", quelle));
    }
    // Cancelled: nothing at all.
    antwort.antwort.reset();
    w.knopf("Aus ~/.ssh/config übernehmen …")->click();
    w.warten();
    EXPECT_EQ(w.e.text_jetzt(), jetzt);
}

// The test with a stand-in: the running state, the result after switching views, a thread that ends without
// a result, and a settings text that does not read.
TEST(EinstellungenZusaetze, PruefungLaeuftUndEndet) {
    std::promise<void> los;
    std::mutex m;
    std::shared_future<void> frei = los.get_future().share();  // the gate the next test waits at
    std::vector<einstellungen::Verbindung> gesehen;
    yf::pruefer_setzen([&](const einstellungen::Verbindung& v) -> yf::Pruefzeilen {
        std::shared_future<void> tor;
        {
            std::lock_guard l(m);
            tor = frei;
        }
        tor.wait();
        {
            std::lock_guard l(m);
            gesehen.push_back(v);
        }
        if (v.host == "weg") throw std::runtime_error("ohne Ergebnis");
        return {{true, "gut"}, {false, "schlecht"}};
    });
    struct Zurueck {
        ~Zurueck() { yf::pruefer_setzen({}); }
    } zurueck;
    const std::string text =
        "verbindungen:\n  - name: a\n    host: h1\n  - name: \"── Trenner\"\n    art: trenner\n  - name: c\n    host: weg\n";
    Fenster w(text);
    w.zeigen(eintrag(0));
    // The unsaved value of the form is the one tested.
    for (auto* le : w.f().ansicht()->findChildren<QLineEdit*>())
        if (auto fe = w.f().feld_von(le); fe && fe->pfad == Pfad{Teil::schluessel("verbindungen"), Teil::index(0), Teil::schluessel("host")}) {
            le->setText("h2");
            le->setModified(true);
            emit le->editingFinished();
        }
    w.warten();
    auto* k = w.knopf("Verbindung prüfen");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->geometry().size(), QSize(170, 24));
    k->click();
    ASSERT_NE(w.knopf("Prüfe …"), nullptr);
    EXPECT_FALSE(w.knopf("Prüfe …")->isEnabled());
    EXPECT_TRUE(w.zeigt("Geprüft wird mit den Werten im Formular, auch ungespeicherten."));
    // To the text view before the result arrives: it is kept and shows once the form is back.
    w.e.ansicht_setzen(false);
    los.set_value();
    ASSERT_TRUE(w.pruefung_abwarten());
    w.e.ansicht_setzen(true);
    w.warten();
    w.zeigen(eintrag(0));
    EXPECT_TRUE(w.zeigt("✓ gut"));
    EXPECT_TRUE(w.zeigt("✗ schlecht"));
    ASSERT_EQ(gesehen.size(), 1u);
    EXPECT_EQ(gesehen[0].host, "h2");
    EXPECT_EQ(lktest::lesen(w.pfad), text);

    // Text typed into a field while the test runs stays in that field when the result rebuilds the form.
    std::promise<void> los2;
    {
        std::lock_guard l(m);
        frei = los2.get_future().share();
    }
    w.knopf("Verbindung prüfen")->click();
    w.e.activateWindow();
    QLineEdit* name = nullptr;
    const Pfad name_pfad{Teil::schluessel("verbindungen"), Teil::index(0), Teil::schluessel("name")};
    for (auto* le : w.f().ansicht()->findChildren<QLineEdit*>())
        if (auto fe = w.f().feld_von(le); fe && fe->pfad == name_pfad) name = le;
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->end(false);
    QTest::keyClicks(name, "xy");
    ASSERT_EQ(QApplication::focusWidget(), name);
    los2.set_value();
    ASSERT_TRUE(w.pruefung_abwarten());
    EXPECT_TRUE(w.zeigt("✓ gut"));
    auto* fokus = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(fokus, nullptr);
    EXPECT_EQ(w.f().feld_von(fokus)->pfad, name_pfad);
    EXPECT_EQ(fokus->text().toStdString(), "axy");
    EXPECT_EQ(lktest::lesen(w.pfad), text);

    // A separator entry has no test; another entry does not show the first one's lines.
    w.zeigen(eintrag(1));
    EXPECT_EQ(w.knopf("Verbindung prüfen"), nullptr);
    w.zeigen(eintrag(2));
    EXPECT_FALSE(w.zeigt("✓ gut"));
    w.knopf("Verbindung prüfen")->click();
    ASSERT_TRUE(w.pruefung_abwarten());
    EXPECT_TRUE(w.zeigt("✗ Prüfung abgebrochen."));

    // A text that does not read as settings: one line, no test.
    w.e.anwenden(w.e.text_jetzt() + "unbekannt: 1\n");
    w.warten();
    w.zeigen(eintrag(2));
    w.knopf("Verbindung prüfen")->click();
    w.warten();
    const auto z = w.zeilen_mit("✗ Einstellungen fehlerhaft: ");
    EXPECT_EQ(z.size(), 1u);
    EXPECT_EQ(gesehen.size(), 3u);
}

// An askpass dialog of the test: answers every question and records it.
struct Askpass {
    std::mutex m;
    std::vector<sshfragen::Frage> gefragt;
    std::string passphrase;
    bool abbrechen = false;  // every question cancelled
    Askpass() {
        sshfragen::dialog_setzen([this](const sshfragen::Frage& f) -> std::pair<int, std::string> {
            std::lock_guard l(m);
            gefragt.push_back(f);
            // An unknown host key is not trusted (the cancel button); a passphrase is given.
            if (f.art == sshfragen::Frage::Art::Serverkennung || abbrechen) return {f.abbrechen, ""};
            return {0, passphrase};
        });
    }
    ~Askpass() { sshfragen::dialog_setzen({}); }
};

// Every file below a folder that holds a text.
std::vector<std::string> dateien_mit(const std::filesystem::path& ordner, std::string_view text) {
    std::vector<std::string> v;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(ordner, ec), ende; !ec && it != ende; it.increment(ec))
        if (it->is_regular_file(ec) && lktest::lesen(it->path()).find(text) != std::string::npos) v.push_back(it->path().string());
    return v;
}

TEST(EinstellungenZusaetze, VerbindungPruefenGegenSshd) {
    sftptest::Sshd sshd;
    ASSERT_TRUE(sshd.bereit());
    Askpass askpass;
    const std::string d = sshd.ordner().string();
    // A key with a passphrase that the server takes, one it does not know, and a host whose key is unknown.
    ASSERT_TRUE(sftptest::laeuft("ssh-keygen -q -t ed25519 -N 'sehr geheim 42' -f '" + d + "/pass' >/dev/null"));
    ASSERT_TRUE(sftptest::laeuft("ssh-keygen -q -t ed25519 -N '' -f '" + d + "/fremd' >/dev/null"));
    std::ofstream(d + "/authorized_keys", std::ios::app) << lktest::lesen(d + "/pass.pub");
    std::ofstream(d + "/leer_known_hosts").flush();
    std::ofstream(d + "/ssh_config", std::ios::app)
        << "Host unbekannt\n  HostName 127.0.0.1\n  User " << sftptest::Sshd::benutzer() << "\n  IdentityFile " << d
        << "/client\n  UserKnownHostsFile " << d << "/leer_known_hosts\n  StrictHostKeyChecking ask\n  IdentityAgent none\n"
        << "Host ohneschluessel\n  HostName 127.0.0.1\n  UserKnownHostsFile " << d
        << "/known_hosts\n  StrictHostKeyChecking yes\n  IdentityAgent none\n";
    const std::string p = std::to_string(sshd.port());
    const std::string text = "verbindungen:\n"
                             "  - name: gut\n    host: testserver\n    port: 1\n"
                             "  - name: falscher Schlüssel\n    host: ohneschluessel\n    port: " + p +
                             "\n    anmeldung: schluessel\n    schluessel: " + d + "/fremd\n"
                             "  - name: Kennung\n    host: unbekannt\n    port: " + p + "\n"
                             "  - name: Passphrase\n    host: testserver\n    port: " + p +
                             "\n    anmeldung: schluessel\n    schluessel: " + d + "/pass\n    verzeichnis: /etc\n"
                             "  - name: Abbruch\n    host: ohneschluessel\n    port: " + p +
                             "\n    anmeldung: schluessel\n    schluessel: " + d + "/pass\n";
    Fenster w(text);

    // The first entry's port is wrong on disk and right in the form (unsaved).
    w.zeigen(eintrag(0));
    for (auto* le : w.f().ansicht()->findChildren<QLineEdit*>())
        if (auto fe = w.f().feld_von(le); fe && fe->pfad.size() == 3 && fe->pfad[2] == Teil::schluessel("port")) {
            le->setText(QString::fromStdString(p));
            le->setModified(true);
            emit le->editingFinished();
        }
    w.warten();
    w.knopf("Verbindung prüfen")->click();
    ASSERT_TRUE(w.pruefung_abwarten());
    const auto gut = w.zeilen_mit("✓ ");
    ASSERT_EQ(gut.size(), 2u) << w.zeilen_mit("✗ ").size();
    EXPECT_TRUE(gut[0].starts_with("✓ Angemeldet als " + sftptest::Sshd::benutzer() + " (Agent) · ")) << gut[0];
    EXPECT_TRUE(gut[1].starts_with("✓ Startordner /")) << gut[1];
    EXPECT_EQ(lktest::lesen(w.pfad), text);

    struct Fall {
        std::size_t i;
        std::string zeile;
    };
    for (const Fall& f : std::vector<Fall>{{1, "✗ Verbinden gescheitert: Anmeldung abgelehnt"},
                                           {2, "✗ Verbinden gescheitert: Server-Kennung nicht bestätigt"}}) {
        SCOPED_TRACE(f.i);
        w.zeigen(eintrag(f.i));
        w.knopf("Verbindung prüfen")->click();
        ASSERT_TRUE(w.pruefung_abwarten());
        EXPECT_EQ(w.zeilen_mit("✗ "), std::vector<std::string>{f.zeile});
    }
    {
        std::lock_guard l(askpass.m);
        ASSERT_FALSE(askpass.gefragt.empty());
        EXPECT_EQ(askpass.gefragt.back().art, sshfragen::Frage::Art::Serverkennung);
        askpass.gefragt.clear();
        askpass.abbrechen = true;
    }

    // The passphrase question cancelled: asked once, and the test ends with the refused login.
    w.zeigen(eintrag(4));
    w.knopf("Verbindung prüfen")->click();
    ASSERT_TRUE(w.pruefung_abwarten());
    EXPECT_EQ(w.zeilen_mit("✗ "), std::vector<std::string>{"✗ Verbinden gescheitert: Anmeldung abgelehnt"});
    {
        std::lock_guard l(askpass.m);
        ASSERT_EQ(askpass.gefragt.size(), 1u);
        EXPECT_EQ(askpass.gefragt[0].titel, "Passphrase des Schlüssels");
        askpass.gefragt.clear();
        askpass.abbrechen = false;
        askpass.passphrase = "sehr geheim 42";
    }

    // A passphrase asked through the dialog logs in, and is written nowhere.
    w.zeigen(eintrag(3));
    w.knopf("Verbindung prüfen")->click();
    ASSERT_TRUE(w.pruefung_abwarten());
    EXPECT_EQ(w.zeilen_mit("✗ "), std::vector<std::string>{});
    EXPECT_TRUE(w.zeigt("✓ Verzeichnis /etc vorhanden"));
    {
        std::lock_guard l(askpass.m);
        ASSERT_EQ(askpass.gefragt.size(), 1u);
        EXPECT_EQ(askpass.gefragt[0].titel, "Passphrase des Schlüssels");
    }
    EXPECT_EQ(w.e.text_jetzt().find("sehr geheim"), std::string::npos);
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
        if (const char* o = std::getenv(v)) {
            EXPECT_EQ(dateien_mit(o, "sehr geheim"), std::vector<std::string>{}) << v;
        }
    EXPECT_EQ(dateien_mit(w.o.pfad(), "sehr geheim"), std::vector<std::string>{});
}

// A host that takes the connection and then never says a word: ssh gives up after its connect timeout.
TEST(EinstellungenZusaetze, VerbindungPruefenStummerHost) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(s, 4), 0);
    socklen_t n = sizeof a;
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n), 0);
    struct Zu {
        int fd;
        ~Zu() { ::close(fd); }
    } zu{s};
    Fenster w(fmt::format("verbindungen:\n  - name: stumm\n    host: 127.0.0.1\n    port: {}\n", ntohs(a.sin_port)));
    w.zeigen(eintrag(0));
    w.knopf("Verbindung prüfen")->click();
    ASSERT_TRUE(w.pruefung_abwarten());
    EXPECT_EQ(w.zeilen_mit("✗ "), std::vector<std::string>{"✗ Verbinden gescheitert: Zeitüberschreitung beim Verbinden"});
}

}  // namespace
