// The "Wählen …" buttons of path values through the real form: the path chooser (a dialog of the test's
// own in place of the file dialog), the share list of a connection's host, what goes into the text byte
// for byte, one undo step per choice, and nothing at all for a cancelled one.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <cstdlib>
#include <filesystem>

#include "gemeinsam/formularfenster.h"
#include "gemeinsam/fragen.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/formular/yaml_formular_wahl.h"
#include "lk-app/orte/pfadwahl.h"

namespace {

using lktest::Formularfenster;
using lktest::pfad;
using yaml_baum::Pfad;
using yaml_formular::Zweck;

const char* SCHEMA = R"({
  "type": "object",
  "properties": {
    "log": {"type": "string", "title": "Protokolldatei", "format": "datei"},
    "ziel": {"type": "string", "format": "ordner"},
    "werkzeug": {"type": "string", "format": "programm"},
    "freigabe": {"type": "string", "format": "freigabe"},
    "verbindungen": {"type": "array", "items": {"type": "object", "properties": {
      "name": {"type": "string"},
      "art": {"type": "string"},
      "host": {"type": "string"},
      "anmeldung": {"type": "string", "enum": ["agent", "schluessel", "passwort"]},
      "schluessel": {"type": "string", "title": "Schlüssel", "format": "schluessel"},
      "freigabe": {"type": "string", "format": "freigabe"}
    }}}
  }
})";

// HOME must be set: a std::string cannot be built from the null pointer getenv gives for a missing
// variable.
std::string heim() { return std::getenv("HOME"); }

// The path dialog of the test: records what it was asked and answers with the next given path (nothing:
// cancelled).
struct Dialog {
    std::vector<pfadwahl::naht::Wunsch> gefragt;
    std::vector<std::optional<std::string>> antworten;
    // The hook captures this, so a Dialog has to stay at its address while it is installed. The
    // tests declare it before the window, which is therefore destroyed first.
    Dialog() {
        pfadwahl::naht::dialog_setzen([this](const pfadwahl::naht::Wunsch& w) {
            gefragt.push_back(w);
            std::optional<std::string> a;
            // An empty queue answers like a cancelled dialog, but the question has been recorded
            // by then, so a test can still count it.
            if (!antworten.empty()) {
                a = antworten.front();
                antworten.erase(antworten.begin());
            }
            return a;
        });
    }
    // Without this the hook would keep pointing at a destroyed Dialog and the next test's click
    // could reach it.
    ~Dialog() { pfadwahl::naht::dialog_setzen(nullptr); }
};

// Several values have such a button, so the one wanted is told by the path of its field; nullptr
// means the form shows none for that path.
QAbstractButton* waehlen(Formularfenster& w, const Pfad& p) {
    for (auto* k : w.alle<QAbstractButton>(Zweck::Waehlen))
        if (w.f().feld_von(k)->pfad == p) return k;
    return nullptr;
}

// The text field of the value "log".
QLineEdit* logfeld(Formularfenster& w) {
    for (auto* le : w.alle<QLineEdit>(Zweck::Wert))
        if (w.f().feld_von(le)->pfad == pfad({"log"})) return le;
    return nullptr;
}

// The two entries differ in what a key choice has to change: the first logs in by agent and has an
// empty quoted key, the second already uses a key, written without quotes.
const std::string VERBINDUNGEN =
    "verbindungen:\n"
    "  - name: a\n"
    "    host: h\n"
    "    anmeldung: agent\n"
    "    schluessel: ''\n"
    "  - name: b\n"
    "    anmeldung: schluessel\n"
    "    schluessel: ~/.ssh/alt\n";

TEST(FormularWahl, SchluesseldateiStelltAnmeldungUmInEinemSchritt) {
    // An existing directory is no error here, so the test can run repeatedly with the same HOME.
    std::filesystem::create_directories(heim() + "/.ssh");
    Dialog d;
    struct Fall {
        const char* name;
        std::size_t eintrag;
        std::string gewaehlt;
        std::string erwartet;
        bool notiz;
    };
    // In the first case the path under HOME is shortened to ~/.ssh/id_test, keeps the single
    // quotes of the old '' and turns agent into schluessel. In the second the path contains ": ",
    // which an unquoted YAML value cannot hold, so quotes are added; anmeldung is already right
    // and no notice is due. The entry not chosen stays as it was in both.
    const std::vector<Fall> faelle = {
        {"agent wird schluessel", 0, heim() + "/.ssh/id_test",
         "verbindungen:\n  - name: a\n    host: h\n    anmeldung: schluessel\n    schluessel: '~/.ssh/id_test'\n"
         "  - name: b\n    anmeldung: schluessel\n    schluessel: ~/.ssh/alt\n",
         true},
        {"schon schluessel", 1, "/etc/ssh/key: x",
         "verbindungen:\n  - name: a\n    host: h\n    anmeldung: agent\n    schluessel: ''\n"
         "  - name: b\n    anmeldung: schluessel\n    schluessel: '/etc/ssh/key: x'\n",
         false},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        Formularfenster w("x.yaml", VERBINDUNGEN, false, pfad({"verbindungen", f.eintrag}), SCHEMA);
        const Pfad p = pfad({"verbindungen", f.eintrag, "schluessel"});
        auto* k = waehlen(w, p);
        ASSERT_NE(k, nullptr);
        // The Dialog serves all cases, so the record is emptied first; the size of 1 below then
        // counts this click alone.
        d.gefragt.clear();
        d.antworten = {f.gewaehlt};
        k->click();
        w.warten();
        ASSERT_EQ(d.gefragt.size(), 1u);
        // The key file's message never carries the schema's title; hidden files show; it opens in ~/.ssh.
        EXPECT_EQ(d.gefragt[0].art, pfadwahl::Schluessel);
        EXPECT_EQ(d.gefragt[0].nachricht, "Schlüsseldatei wählen (der private Schlüssel, nicht .pub)");
        EXPECT_TRUE(d.gefragt[0].versteckte);
        EXPECT_EQ(w.text(), f.erwartet);
        // Comparing two truth values also checks the second case, where the notice about the
        // changed login must not appear.
        EXPECT_EQ(w.e.status() == yaml_formular::ANMELDUNG_GESTELLT, f.notiz) << w.e.status();
        // Key and login change together in the first case, so undoing must bring both back to the
        // starting text.
        w.rueckgaengig_ist(VERBINDUNGEN);
    }
}

TEST(FormularWahl, DateiOrdnerProgrammYamlUndJson) {
    Dialog d;
    struct Fall {
        const char* name;
        const char* datei;
        std::string text;
        Pfad pfad;
        std::string gewaehlt;
        int art;
        std::string nachricht;
        std::string erwartet;
    };
    // The cases cover how a choice is written. A double-quoted value stays double-quoted; a
    // missing key is appended, with HOME shortened to ~; a program loses its directory and the
    // .desktop ending, leaving org.beispiel.Rechner; in JSON the quotes inside the path are
    // escaped. A schema title leads the message, as in "Protokolldatei: datei wählen"; without one
    // it is just "Ordner wählen".
    const std::vector<Fall> faelle = {
        {"datei mit titel", "x.yaml", "log: \"/tmp/alt.log\"\nziel: /\n", pfad({"log"}), "/var/log/neu.log", pfadwahl::Datei,
         "Protokolldatei: datei wählen", "log: \"/var/log/neu.log\"\nziel: /\n"},
        {"ordner ohne titel, neu", "x.yaml", "log: a\n", pfad({"ziel"}), heim() + "/Bilder", pfadwahl::Ordner, "Ordner wählen",
         "log: a\nziel: ~/Bilder\n"},
        {"programm", "x.yaml", "werkzeug: alt\n", pfad({"werkzeug"}), "/usr/share/applications/org.beispiel.Rechner.desktop",
         pfadwahl::Programm, "Programm wählen", "werkzeug: org.beispiel.Rechner\n"},
        {"json", "x.json", "{\n  \"werkzeug\": \"alt\",\n  \"log\": \"\"\n}\n", pfad({"log"}), "/a \"b\"/c.log", pfadwahl::Datei,
         "Protokolldatei: datei wählen", "{\n  \"werkzeug\": \"alt\",\n  \"log\": \"/a \\\"b\\\"/c.log\"\n}\n"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        Formularfenster w(f.datei, f.text, false, {}, SCHEMA);
        auto* k = waehlen(w, f.pfad);
        ASSERT_NE(k, nullptr);
        d.gefragt.clear();
        d.antworten = {f.gewaehlt};
        k->click();
        w.warten();
        ASSERT_EQ(d.gefragt.size(), 1u);
        EXPECT_EQ(d.gefragt[0].art, f.art);
        EXPECT_EQ(d.gefragt[0].nachricht, f.nachricht);
        // Hidden files are asked for with key files, not with these three kinds.
        EXPECT_FALSE(d.gefragt[0].versteckte);
        EXPECT_EQ(w.text(), f.erwartet);
        w.rueckgaengig_ist(f.text);
    }
}

TEST(FormularWahl, AbbrechenAendertNichts) {
    Dialog d;
    const std::string text = "log: /tmp/a\n";
    Formularfenster w("x.yaml", text, false, {}, SCHEMA);
    auto* k = waehlen(w, pfad({"log"}));
    ASSERT_NE(k, nullptr);
    // Steps are compared with the count before the click, so the test does not depend on what
    // opening the window has already recorded.
    const int vorher = w.schritte();
    d.antworten = {std::nullopt};
    k->click();
    w.warten();
    ASSERT_EQ(d.gefragt.size(), 1u);
    // The dialog opens at the value now in the text.
    EXPECT_EQ(d.gefragt[0].start, pfadwahl::start(pfadwahl::Datei, "/tmp/a"));
    EXPECT_EQ(w.text(), text);
    // Equal text alone would not show an undo step that changes nothing, so the count is checked
    // as well.
    EXPECT_EQ(w.schritte(), vorher);
}

TEST(FormularWahl, TextImFeldWirdVorherGeschrieben) {
    // A path typed into the field and the chooser cancelled: the typed path is written, by the field.
    Dialog d;
    Formularfenster w("x.yaml", "log: /tmp/a\n", false, {}, SCHEMA);
    QLineEdit* feld = logfeld(w);
    ASSERT_NE(feld, nullptr);
    feld->setFocus();
    // With the old path selected the typed keys replace it; otherwise they would be inserted into
    // /tmp/a.
    feld->selectAll();
    QTest::keyClicks(feld, "/tmp/b");
    // The dialog gives no path, so /tmp/b in the text can only come from the field.
    d.antworten = {std::nullopt};
    waehlen(w, pfad({"log"}))->click();
    w.warten();
    ASSERT_EQ(d.gefragt.size(), 1u);
    EXPECT_EQ(w.text(), "log: /tmp/b\n");
}

// The blanks around the host are deliberate: the question must name it as nas.lan. The double
// quotes of the share must survive the choice.
const std::string FREIGABEN =
    "verbindungen:\n"
    "  - name: nas\n"
    "    art: smb\n"
    "    host: ' nas.lan '\n"
    "    freigabe: \"alt\"\n";

TEST(FormularWahl, FreigabeAusDerListeDesHosts) {
    std::vector<std::string> zwoelf;
    for (int i = 1; i <= 12; ++i) zwoelf.push_back("teil" + std::to_string(i));
    std::vector<std::string> gefragt_host;
    // Answers for any connection with the same twelve shares, except for the name "kaputt", which
    // gets an error. The hosts asked for are noted so that the last block can show that none was.
    yaml_formular::freigabenleser_setzen([&](const einstellungen::Verbindung& v) -> std::expected<std::vector<std::string>, std::string> {
        gefragt_host.push_back(v.host);
        if (v.name == "kaputt") return std::unexpected("kaputt.lan antwortet nicht");
        return zwoelf;
    });
    struct Fall {
        const char* name;
        std::size_t antwort;  // the button pressed
        std::string erwartet;
    };
    // Answers are button positions counted from 0: 3 is the fourth share, teil4, and 10 is the
    // button after the ten shares, Abbrechen.
    const std::vector<Fall> faelle = {
        {"vierte freigabe", 3, "verbindungen:\n  - name: nas\n    art: smb\n    host: ' nas.lan '\n    freigabe: \"teil4\"\n"},
        {"abbrechen", 10, FREIGABEN},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        lktest::Fragen q;
        q.antworten = {f.antwort};
        Formularfenster w("x.yaml", FREIGABEN, false, pfad({"verbindungen", std::size_t{0}}), SCHEMA);
        auto* k = waehlen(w, pfad({"verbindungen", std::size_t{0}, "freigabe"}));
        ASSERT_NE(k, nullptr);
        const int vorher = w.schritte();
        k->click();
        w.warten();
        ASSERT_EQ(q.gestellt.size(), 1u);
        EXPECT_EQ(q.gestellt[0].titel, "Freigabe wählen");
        EXPECT_EQ(q.gestellt[0].nachricht, "Freigaben auf nas.lan (die ersten 10 von 12):");
        // Only ten of the twelve shares become buttons, so with Abbrechen there are eleven; the
        // message names both numbers.
        std::vector<std::string> knoepfe(zwoelf.begin(), zwoelf.begin() + 10);
        knoepfe.emplace_back("Abbrechen");
        EXPECT_EQ(q.gestellt[0].knoepfe, knoepfe);
        EXPECT_EQ(w.text(), f.erwartet);
        // An expected text equal to the start marks the cancelled case, which must add no step;
        // the other must be undone to the start.
        if (f.erwartet == FREIGABEN) {
            EXPECT_EQ(w.schritte(), vorher);
        } else {
            w.rueckgaengig_ist(FREIGABEN);
        }
    }
    {
        // The host does not answer: the notice, and the text stays.
        lktest::Fragen q;
        // The name selects the reader's error, whose text must reach the notice unchanged.
        const std::string text = "verbindungen:\n  - name: kaputt\n    art: smb\n    host: kaputt.lan\n    freigabe: ''\n";
        Formularfenster w("x.yaml", text, false, pfad({"verbindungen", std::size_t{0}}), SCHEMA);
        waehlen(w, pfad({"verbindungen", std::size_t{0}, "freigabe"}))->click();
        w.warten();
        ASSERT_EQ(q.gestellt.size(), 1u);
        EXPECT_EQ(q.gestellt[0].titel, "Freigaben nicht lesbar");
        EXPECT_EQ(q.gestellt[0].nachricht, "kaputt.lan antwortet nicht");
        EXPECT_EQ(w.text(), text);
    }
    {
        // A share value outside a list of connections: no listing, no question.
        lktest::Fragen q;
        // The earlier blocks left their hosts here; only after clearing does an empty list prove
        // that the reader was not called.
        gefragt_host.clear();
        const std::string text = "freigabe: x\n";
        Formularfenster w("x.yaml", text, false, {}, SCHEMA);
        auto* k = waehlen(w, pfad({"freigabe"}));
        ASSERT_NE(k, nullptr);
        k->click();
        w.warten();
        EXPECT_TRUE(q.gestellt.empty());
        EXPECT_TRUE(gefragt_host.empty());
        EXPECT_EQ(w.text(), text);
    }
    // The reader holds references to zwoelf and gefragt_host, so it is taken out while both still
    // exist.
    yaml_formular::freigabenleser_setzen(nullptr);
}

TEST(FormularWahl, AltPfeilUntenImPfadfeldOeffnetDenWaehler) {
    Dialog d;
    Formularfenster w("x.yaml", "log: /tmp/a\nwerkzeug: x\n", false, {}, SCHEMA);
    QLineEdit* feld = logfeld(w);
    ASSERT_NE(feld, nullptr);
    feld->setFocus();
    w.warten();
    d.antworten = {std::string("/srv/neu.log")};
    // Alt+Down in the focused field must do what the button does, without a click.
    QTest::keyClick(feld, Qt::Key_Down, Qt::AltModifier);
    w.warten();
    ASSERT_EQ(d.gefragt.size(), 1u);
    EXPECT_EQ(d.gefragt[0].nachricht, "Protokolldatei: datei wählen");
    // The second path value, werkzeug, stays as it is: the key press acts on the field with the
    // focus. The new path is written without quotes, like the old one.
    EXPECT_EQ(w.text(), "log: /srv/neu.log\nwerkzeug: x\n");
}

}  // namespace
