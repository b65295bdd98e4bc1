// The form of texts beyond the colouring limit, in the text view and in the store: its changes and its search
// run on a thread while the window goes on; the keys of the user drive them.
#include "lk-app/formular/formular.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>

#include "gemeinsam/fragen.h"
#include "gemeinsam/pfade.h"
#include "gemeinsam/spitze.h"
#include "gemeinsam/testordner.h"
#include "gemeinsam/texte.h"
#include "gemeinsam/warten.h"
#include "lk-app/editor/editor.h"
#include "lk-app/editor/editorrolle.h"
#include "lk-app/editor/grossansicht.h"
#include "lk-app/einstellungen/tasten.h"
#include "lk-app/formular/pfeile.h"
#include "lk-app/formular/yaml_formular.h"

namespace {

using editor::Editor;
using yaml_baum::Pfad;

// Reading, changing and building a text of megabytes takes its time on a loaded machine.
bool laufen_bis(const std::function<bool()>& f) { return lktest::warten_bis(f, std::chrono::seconds(120)); }

// Opens a file as a long file is opened: into the store, with the text read.
void lang_oeffnen(Editor& e, const std::filesystem::path& pfad, const std::string& inhalt) {
    struct stat st{};
    EXPECT_EQ(::stat(pfad.c_str(), &st), 0);
    const lk_vfs::Zeitpunkt zeit{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
    bool fertig = false;
    e.oeffnen_lang(pfad.string(), false, std::make_shared<const std::string>(inhalt), zeit, [&] { fertig = true; },
                   editor::zeilen_index(inhalt));
    EXPECT_TRUE(laufen_bis([&] { return fertig; }));
    EXPECT_TRUE(e.im_lager());
}

// A flat mapping of so many members that the text lies beyond the colouring limit (a million UTF-16 units),
// one member a line; `zeile(i)` is member i's line.
struct Fall {
    const char* name;
    bool lager;  // opened as a long file is (into the store), else into the text view
    std::function<std::string(int)> zeile;
    std::string kopf, fuss;
    int anzahl = 60'000;
    std::string schema;  // a schema beside the file, when given
    std::string text() const {
        std::string t = kopf;
        for (int i = 0; i < anzahl; ++i) t += zeile(i);
        return t + fuss;
    }
};

std::vector<Fall> faelle() {
    auto yaml = [](int i) { return "schluessel_" + std::to_string(i) + ": Wert " + std::to_string(i) + "\n"; };
    auto json = [](int i) {
        return std::string(i ? ",\n" : "\n") + "  \"schluessel_" + std::to_string(i) + "\": \"Wert " + std::to_string(i) + "\"";
    };
    return {
        {"gross.yaml", false, yaml, "# Flach\n", ""},
        {"gross.json", false, json, "{", "\n}\n"},
        {"lager.yaml", true, yaml, "# Flach\n", ""},
        {"lager.json", true, json, "{", "\n}\n"},
    };
}

// An editor window with the text and its form.
struct Fenster {
    lktest::TestOrdner o;
    lktest::Fragen fragen;
    std::filesystem::path pfad;
    Editor e;

    explicit Fenster(const Fall& fall) {
        yaml_formular::zustand_setzen("formular", "ja");
        yaml_formular::zustand_setzen("sortierung", "datei");
        const std::string inhalt = fall.text();
        if (!fall.schema.empty())
            o.datei(std::filesystem::path(fall.name).stem().string() + ".schema.json", fall.schema);
        pfad = o.datei(fall.name, inhalt);
        e.resize(900, 700);
        e.show();
        QApplication::setActiveWindow(&e);
        if (fall.lager) {
            lang_oeffnen(e, pfad, inhalt);
        } else {
            EXPECT_TRUE(e.oeffnen(pfad.string(), false).has_value());
            EXPECT_FALSE(e.im_lager());
        }
        EXPECT_TRUE(e.gross());
        EXPECT_TRUE(laufen_bis([&] { return e.formular_an() && !f().felder().empty(); })) << e.status();
    }
    yaml_formular::Formular& f() { return e.formular(); }
    QLineEdit* feld(const std::string& schluessel) {
        const Pfad p{yaml_baum::Teil::schluessel(schluessel)};
        for (auto* l : f().ansicht()->findChildren<QLineEdit*>())
            if (const auto x = f().feld_von(l); x && x->zweck == yaml_formular::Zweck::Wert && x->pfad == p) return l;
        return nullptr;
    }
    // Puts the caret at the end of a member's field.
    QLineEdit* in_feld(const std::string& schluessel) {
        QLineEdit* l = feld(schluessel);
        if (!l) return nullptr;
        l->setFocus();
        QTest::keyClick(l, Qt::Key_End);
        return l;
    }
    // Waits until the form's work is through: the window's own turns go on meanwhile.
    bool fertig() { return laufen_bis([&] { return !f().beschaeftigt(); }); }
    void taste(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        QTest::keyClick(w, k, m);
    }
    // A key of the window's, wherever the focus is (a field that went while the form is busy leaves it nowhere).
    void fenstertaste(Qt::Key k, Qt::KeyboardModifiers m) {
        QWidget* w = QApplication::focusWidget();
        QTest::keyClick(w ? w : &e, k, m);
    }
};

// A value typed into a field and Return: the change is made on a thread (the form is busy when the key has
// been handled, and a further value is refused meanwhile, its text staying in its field); the text then holds
// exactly the new value, Strg+Z in the field gives the old text back byte for byte and Umschalt+Strg+Z the new
// one; the crash snapshot and saving see it.
TEST(FormularGross, WertAufDemFaden) {
    for (const Fall& fall : faelle()) {
        SCOPED_TRACE(fall.name);
        Fenster w(fall);
        const std::string vorher = fall.text();
        const std::string zeile3 = fall.zeile(3);
        const std::string nachher = lktest::ersetzt(vorher, zeile3, lktest::ersetzt(zeile3, "Wert 3", "Wert 3x"));
        QLineEdit* l = w.in_feld("schluessel_3");
        ASSERT_NE(l, nullptr);
        QTest::keyClicks(l, "x");
        QTest::keyClick(l, Qt::Key_Return);
        // The store takes a value where it stands, at once; the text view's text is changed on the thread.
        EXPECT_EQ(w.f().beschaeftigt(), !fall.lager) << "the change was made inside the key's handling";
        if (!fall.lager) {
            // Another value meanwhile is refused and stays typed.
            QLineEdit* m = w.in_feld("schluessel_5");
            ASSERT_NE(m, nullptr);
            QTest::keyClicks(m, "y");
            QTest::keyClick(m, Qt::Key_Return);
            EXPECT_EQ(w.e.status(), "Einen Moment: Das Formular ändert den Text noch.");
        }
        ASSERT_TRUE(w.fertig());
        EXPECT_TRUE(lktest::gleiche_texte(w.e.text_jetzt(), nachher));
        ASSERT_TRUE(laufen_bis([&] { return w.feld("schluessel_3") != nullptr; }));
        EXPECT_EQ(w.feld("schluessel_3")->text(), QStringLiteral("Wert 3x"));
        if (!fall.lager) {
            // The refused value is still in its field, not yet written.
            ASSERT_NE(w.feld("schluessel_5"), nullptr);
            EXPECT_EQ(w.feld("schluessel_5")->text(), QStringLiteral("Wert 5y"));
            w.feld("schluessel_5")->setModified(false);
            w.feld("schluessel_5")->setText(QStringLiteral("Wert 5"));
        }

        ASSERT_NE(w.in_feld("schluessel_3"), nullptr);
        w.taste(Qt::Key_Z, Qt::ControlModifier);
        ASSERT_TRUE(w.fertig());
        EXPECT_TRUE(lktest::gleiche_texte(w.e.text_jetzt(), vorher));
        ASSERT_TRUE(laufen_bis([&] { return w.feld("schluessel_3") != nullptr; }));
        ASSERT_NE(w.in_feld("schluessel_3"), nullptr);
        w.taste(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(w.fertig());
        EXPECT_TRUE(lktest::gleiche_texte(w.e.text_jetzt(), nachher));
        ASSERT_TRUE(w.e.ungesichert());
        EXPECT_TRUE(lktest::gleiche_texte(w.e.ungesichert()->second, nachher));
        ASSERT_TRUE(w.e.sichern());
        EXPECT_TRUE(lktest::gleiche_texte(lktest::lesen(w.pfad), nachher));
    }
}

// Alt+Strg+↓ in a member's field moves the member below the next one, although a section of so many members
// shows no row arrows: on a thread, or in the store where the two members stand; the focus stays on its value,
// and Strg+Z gives the text back.
TEST(FormularGross, VerschiebenAufDemFaden) {
    for (const Fall& fall : faelle()) {
        SCOPED_TRACE(fall.name);
        Fenster w(fall);
        const std::string vorher = fall.text();
        // YAML swaps the members' lines; JSON swaps the members' own texts, its separators stay where they are.
        const bool json = std::string_view(fall.name).ends_with(".json");
        const std::string a = json ? "\"schluessel_3\": \"Wert 3\"" : fall.zeile(3);
        const std::string b = json ? "\"schluessel_4\": \"Wert 4\"" : fall.zeile(4);
        const std::string nachher = lktest::ersetzt(vorher, a + (json ? ",\n  " : "") + b, b + (json ? ",\n  " : "") + a);
        ASSERT_NE(w.in_feld("schluessel_3"), nullptr);
        w.taste(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_EQ(w.f().beschaeftigt(), !fall.lager) << w.e.status();
        ASSERT_TRUE(w.fertig());
        EXPECT_TRUE(lktest::gleiche_texte(w.e.text_jetzt(), nachher));
        ASSERT_TRUE(laufen_bis([&] {
            QWidget* fokus = QApplication::focusWidget();
            return fokus && fokus == w.feld("schluessel_3");
        })) << "focus on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        w.taste(Qt::Key_Z, Qt::ControlModifier);
        ASSERT_TRUE(w.fertig());
        EXPECT_TRUE(lktest::gleiche_texte(w.e.text_jetzt(), vorher));
        // The first entry: in YAML the comment above it is a member of its own, which the entry passes; in JSON
        // it has no place further up, and nothing changes.
        ASSERT_TRUE(laufen_bis([&] { return w.in_feld("schluessel_0") != nullptr; }));
        w.taste(Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_EQ(w.f().beschaeftigt(), !json);
        ASSERT_TRUE(w.fertig());
        EXPECT_TRUE(lktest::gleiche_texte(w.e.text_jetzt(), json ? vorher : lktest::ersetzt(vorher, fall.kopf + fall.zeile(0), fall.zeile(0) + fall.kopf)));
    }
}

// Moving a member of a long mapping in the store past its neighbour trades their lines where they stand: no new
// text, no second document (the peak grows by far less than the text), and the saved file holds the two lines
// swapped.
TEST(FormularGross, VerschiebenMitWenigSpeicher) {
    Fall fall{"lager.yaml", true,
              [](int i) { return "schluessel_" + std::to_string(i) + ": Wert " + std::to_string(i) + "  # zu " + std::to_string(i) + "\n"; },
              "# Flach\n", ""};
    fall.anzahl = 300'000;
    Fenster w(fall);
    const std::string vorher = fall.text();
    const std::string nachher = lktest::ersetzt(vorher, fall.zeile(3) + fall.zeile(4), fall.zeile(4) + fall.zeile(3));
    const double text_mb = static_cast<double>(vorher.size()) / (1024 * 1024);
    ASSERT_NE(w.in_feld("schluessel_3"), nullptr);
    lktest::Spitze spitze;
    if (!spitze.da()) GTEST_SKIP() << "the peak memory cannot be set back here";
    w.taste(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(w.fertig());
    const auto mehr = spitze.mehr_mb();
    ASSERT_TRUE(mehr.has_value());
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's heap keeps what was freed and pads every block
    EXPECT_LE(*mehr, text_mb) << "the peak grew by " << *mehr << " MB for a text of " << text_mb << " MB";
#endif
    EXPECT_TRUE(lktest::gleiche_texte(w.e.text_jetzt(), nachher));
    ASSERT_TRUE(w.e.sichern()) << w.e.status();
    EXPECT_TRUE(lktest::gleiche_texte(lktest::lesen(w.pfad), nachher));
}

// A value typed into a field of a long text in the store goes in where it stands, also with a schema whose object
// has no condition (only a condition's branches may have to follow the value), and the check of the text that
// follows and the save read the store's pieces as they lie: the peak grows by far less than the text (putting the
// pieces together took as much as the text again, for the check and once more for the save, which kept it), the
// status line shows the check and the file holds the value.
TEST(FormularGross, WertMitWenigSpeicher) {
    for (const char* schema : {"", R"({"type": "object", "additionalProperties": {"type": "string"}})"}) {
        SCOPED_TRACE(schema);
        Fall fall = faelle()[2];
        fall.anzahl = 300'000;
        fall.schema = schema;
        Fenster w(fall);
        const double text_mb = static_cast<double>(fall.text().size()) / (1024 * 1024);
        ASSERT_EQ(w.e.schema() != nullptr, *schema != '\0') << "the schema beside the file";
        QLineEdit* l = w.in_feld("schluessel_3");
        ASSERT_NE(l, nullptr);
        lktest::Spitze spitze;
        if (!spitze.da()) GTEST_SKIP() << "the peak memory cannot be set back here";
        QTest::keyClicks(l, "x");
        QTest::keyClick(l, Qt::Key_Return);
        EXPECT_FALSE(w.f().beschaeftigt()) << "not made where it stands";
        ASSERT_TRUE(w.fertig());
        // The check's result takes the status line.
        w.e.melden_status("");
        ASSERT_TRUE(laufen_bis([&] { return !w.e.status().empty(); }));
        EXPECT_EQ(w.e.status(), "✓ YAML in Ordnung · groß: ohne Färbung");
        const auto geprueft = spitze.mehr_mb();
        ASSERT_TRUE(geprueft.has_value());
        // The save's check on the window's thread holds the keys of the mapping (for repeated ones), not the text.
        QTest::mouseClick(w.e.findChild<QToolButton*>("sichern"), Qt::LeftButton);
        EXPECT_FALSE(w.e.geaendert()) << w.e.status();
        const double gesichert = *spitze.mehr_mb() - *geprueft;
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's heap keeps what was freed and pads every block
        EXPECT_LE(*geprueft, text_mb / 2) << "the peak grew by " << *geprueft << " MB for a text of " << text_mb << " MB";
        EXPECT_LT(gesichert, text_mb) << "the save grew the peak by " << gesichert << " MB for a text of " << text_mb << " MB";
#endif
        EXPECT_TRUE(lktest::gleiche_texte(lktest::lesen(w.pfad), lktest::ersetzt(fall.text(), "Wert 3\n", "Wert 3x\n")));
    }
}

// The moves of a member past its neighbour in the store's YAML that trade their lines where they stand, at the
// edges of what that takes: the window does not go busy, the text holds the lines traded as the whole way trades
// them, the members' comments go with them, each Strg+Z gives back one step, and the saved bytes are the moved
// ones. Moves that cannot go so (past a comment, beyond the first or last member) are as before.
TEST(FormularGross, VerschiebenWoEsSteht) {
    struct Tauschfall {
        const char* name;
        std::string kopf, fuss;      // around the filler members
        bool liste;                  // a list of scalars, else a mapping
        std::vector<Pfad> schritte;  // the fields moved, one after the other
        bool auf;
        std::string kopf_nachher, fuss_nachher;  // what the head and foot read then
        char weg = 'o';                          // made in the key's handling ('o'), on a thread ('f'), not at all ('n')
        bool aendern = false;                    // a value typed into the first field before
        bool unter = false;                      // the filler below a key of its own ("fueller:")
    };
    using yaml_baum::Teil;
    const auto s = [](const char* k) { return Pfad{Teil::schluessel(k)}; };
    const std::vector<Tauschfall> faelle = {
        {"mit Kommentaren", "# oben\na: 1  # zu a\nb: 2\n", "", false, {s("a")}, false, "# oben\nb: 2\na: 1  # zu a\n", ""},
        {"mit Abschnitt", "a: 1\nb:\n  # innen\n  c: 3\n", "", false, {s("a")}, false, "b:\n  # innen\n  c: 3\na: 1\n", ""},
        {"zweimal", "a: 1\nb: 2\nc: 3\n", "", false, {s("a"), s("a")}, false, "b: 2\nc: 3\na: 1\n", ""},
        {"nach dem Wert", "a: 1\nb: 2\n", "", false, {s("a")}, false, "b: 2\na: 1x\n", "", 'o', true},
        {"CR LF", "a: 1\r\nb: 2\r\n", "", false, {s("a")}, false, "b: 2\r\na: 1\r\n", ""},
        {"letztes ohne Zeilenende", "fueller:\n", "y: 8\nz: 9", false, {s("z")}, true, "fueller:\n", "z: 9\ny: 8", 'o', false, true},
        {"Liste", "- eins\n- zwei\n", "", true, {Pfad{Teil::index(0)}}, false, "- zwei\n- eins\n", ""},
        {"erstes nach oben", "a: 1\nb: 2\n", "", false, {s("a")}, true, "a: 1\nb: 2\n", "", 'n'},
        {"am Kommentar vorbei", "a: 1\n# frei\nb: 2\n", "", false, {s("a")}, false, "# frei\na: 1\nb: 2\n", "", 'f'},
        {"letztes nach unten", "fueller:\n", "z: 9\n", false, {s("z")}, false, "fueller:\n", "z: 9\n", 'n', false, true},
    };
    for (const Tauschfall& t : faelle) {
        SCOPED_TRACE(t.name);
        Fall fall{"lager.yaml", true,
                  t.liste ? std::function<std::string(int)>([](int i) { return "- Wert " + std::to_string(i) + " der Liste\n"; })
                          : std::function<std::string(int)>([unter = t.unter](int i) {
                                return (unter ? "  schluessel_" : "schluessel_") + std::to_string(i) + ": Wert " + std::to_string(i) + "\n";
                            }),
                  t.kopf, t.fuss};
        Fenster w(fall);
        const std::string vorher = fall.text();
        const std::string nachher = t.kopf_nachher + vorher.substr(t.kopf.size(), vorher.size() - t.kopf.size() - t.fuss.size()) + t.fuss_nachher;
        auto in_feld = [&](const Pfad& p) -> QLineEdit* {
            for (auto* l : w.f().ansicht()->findChildren<QLineEdit*>())
                if (const auto x = w.f().feld_von(l); x && x->zweck == yaml_formular::Zweck::Wert && x->pfad == p) {
                    l->setFocus();
                    QTest::keyClick(l, Qt::Key_End);
                    return l;
                }
            return nullptr;
        };
        std::vector<std::string> stufen{vorher};
        if (t.aendern) {
            QLineEdit* l = in_feld(t.schritte[0]);
            ASSERT_NE(l, nullptr);
            QTest::keyClicks(l, "x");
            QTest::keyClick(l, Qt::Key_Return);
            ASSERT_TRUE(w.fertig());
            stufen.push_back(lktest::ersetzt(vorher, "a: 1\n", "a: 1x\n"));
        }
        for (const Pfad& p : t.schritte) {
            ASSERT_TRUE(laufen_bis([&] { return in_feld(p) != nullptr; })) << "no field";
            const std::string davor = w.e.text_jetzt();
            w.taste(t.auf ? Qt::Key_Up : Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
            EXPECT_EQ(w.f().beschaeftigt(), t.weg == 'f');
            EXPECT_EQ(w.e.text_jetzt() != davor, t.weg == 'o') << "the text after the key";
            ASSERT_TRUE(w.fertig());
            if (w.e.text_jetzt() != davor) stufen.push_back(w.e.text_jetzt());
        }
        EXPECT_TRUE(lktest::gleiche_texte(w.e.text_jetzt(), nachher));
        ASSERT_TRUE(w.e.sichern()) << w.e.status();
        EXPECT_TRUE(lktest::gleiche_texte(lktest::lesen(w.pfad), nachher));
        // Back step by step, then forward again to the end.
        for (std::size_t i = stufen.size() - 1; i-- > 0;) {
            ASSERT_TRUE(laufen_bis([&] { return in_feld(t.schritte[0]) != nullptr; }));
            w.taste(Qt::Key_Z, Qt::ControlModifier);
            ASSERT_TRUE(w.fertig());
            EXPECT_TRUE(lktest::gleiche_texte(w.e.text_jetzt(), stufen[i])) << "undo to step " << i;
        }
        for (std::size_t i = 1; i < stufen.size(); ++i) {
            ASSERT_TRUE(laufen_bis([&] { return in_feld(t.schritte[0]) != nullptr; }));
            w.taste(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            ASSERT_TRUE(w.fertig());
            EXPECT_TRUE(lktest::gleiche_texte(w.e.text_jetzt(), stufen[i])) << "redo to step " << i;
        }
        // The form shows the head's members in the text's order once it is built again: the fields of their keys
        // from the top down.
        if (!t.liste) {
            const std::string text = t.kopf_nachher + t.fuss_nachher;
            std::string gezeigt, soll;
            auto reihe = [&] {
                std::vector<std::pair<int, std::string>> felder;
                for (auto* l : w.f().ansicht()->findChildren<QLineEdit*>())
                    if (const auto x = w.f().feld_von(l); x && x->zweck == yaml_formular::Zweck::Wert && x->pfad.size() == 1 &&
                                                          x->pfad[0].als_schluessel() && x->pfad[0].als_schluessel()->size() == 1)
                        felder.emplace_back(l->mapTo(w.f().ansicht(), QPoint(0, 0)).y(), *x->pfad[0].als_schluessel());
                std::sort(felder.begin(), felder.end());
                gezeigt.clear();
                soll.clear();
                for (const auto& [y, k] : felder) gezeigt += k;
                for (std::size_t i = 0; i < text.size(); i = text.find('\n', i) + 1) {
                    const std::string k = text.substr(i, 1);
                    if (text.compare(i + 1, 1, ":") == 0 && gezeigt.find(k) != std::string::npos) soll += k;
                    if (text.find('\n', i) == std::string::npos) break;
                }
                return !gezeigt.empty() && gezeigt == soll;
            };
            EXPECT_TRUE(laufen_bis(reihe)) << "fields from the top: " << gezeigt << ", the text's order: " << soll;
        }
    }
}

// The position display names a moved member's line in the text now, after the move, its undo and its redo,
// and a comment above the first member is the description of the one below it now: the long text's document
// keeps its offsets as read.
TEST(FormularGross, StelleNachDemVerschieben) {
    struct Stellenfall {
        const char* name;
        std::function<std::string(int)> zeile;
        std::string kopf, fuss;
        int vorher, nachher;  // the line of "a"
        bool kommentar;       // "# oben" above the first member
    };
    const std::vector<Stellenfall> faelle = {
        {"lager.yaml", [](int i) { return "schluessel_" + std::to_string(i) + ": Wert " + std::to_string(i) + "\n"; },
         "# oben\na: 1\nb: 2\n", "", 2, 3, true},
        {"lager.json",
         [](int i) { return ",\n  \"schluessel_" + std::to_string(i) + "\": \"Wert " + std::to_string(i) + "\""; },
         "{\n  \"a\": 1,\n  \"b\": 2", "\n}\n", 2, 3, false},
    };
    for (const Stellenfall& t : faelle) {
        SCOPED_TRACE(t.name);
        Fenster w(Fall{t.name, true, t.zeile, t.kopf, t.fuss});
        auto zeigt = [&](int zeile) {
            const std::string soll = "a · Zeile " + std::to_string(zeile);
            EXPECT_TRUE(laufen_bis([&] { return w.e.stelle() == soll; })) << "shown: " << w.e.stelle() << ", wanted: " << soll;
            if (!t.kommentar) return;
            // The description stands below its member's row: the nearest field above it is that member's.
            const char oben = zeile == t.vorher ? 'a' : 'b';
            std::string unter;
            EXPECT_TRUE(laufen_bis([&] {
                unter = "(no description)";
                for (auto* l : w.f().ansicht()->findChildren<QLabel*>()) {
                    if (l->text() != QStringLiteral("oben") || !l->isVisible()) continue;
                    int y = -1;
                    unter = "(no field above)";
                    for (const char k : {'a', 'b'})
                        if (auto* f = w.feld(std::string(1, k)); f && f->mapTo(w.f().ansicht(), QPoint(0, 0)).y() < l->y() &&
                                                                   f->mapTo(w.f().ansicht(), QPoint(0, 0)).y() > y) {
                            y = f->mapTo(w.f().ansicht(), QPoint(0, 0)).y();
                            unter = std::string(1, k);
                        }
                }
                return unter == std::string(1, oben);
            })) << "the description below " << unter << ", wanted below " << oben;
        };
        ASSERT_TRUE(laufen_bis([&] { return w.in_feld("a") != nullptr; })) << "no field";
        zeigt(t.vorher);
        const std::string davor = w.e.text_jetzt();
        w.taste(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
        ASSERT_TRUE(w.fertig());
        ASSERT_NE(w.e.text_jetzt(), davor) << "not moved";
        zeigt(t.nachher);
        w.taste(Qt::Key_Z, Qt::ControlModifier);
        ASSERT_TRUE(w.fertig());
        ASSERT_EQ(w.e.text_jetzt(), davor) << "not undone";
        zeigt(t.vorher);
        w.taste(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(w.fertig());
        ASSERT_NE(w.e.text_jetzt(), davor) << "not redone";
        zeigt(t.nachher);
    }
}

// Holds each change the form makes on its thread until the test lets it go.
class Halten {
public:
    Halten() : z_(std::make_shared<Zustand>()) {
        yaml_formular::naht::beim_aendern([z = z_] {
            std::unique_lock l(z->m);
            ++z->erreicht;
            z->cv.wait(l, [&] { return !z->halten; });
        });
    }
    ~Halten() {
        loslassen();
        yaml_formular::naht::beim_aendern(nullptr);
    }
    Halten(const Halten&) = delete;
    Halten& operator=(const Halten&) = delete;
    void loslassen() {
        {
            std::lock_guard l(z_->m);
            z_->halten = false;
        }
        z_->cv.notify_all();
    }
    int erreicht() const {
        std::lock_guard l(z_->m);
        return z_->erreicht;
    }

private:
    struct Zustand {
        mutable std::mutex m;
        std::condition_variable cv;
        bool halten = true;
        int erreicht = 0;
    };
    std::shared_ptr<Zustand> z_;
};

// A save while the form's change is still being made on its thread waits for it: Strg+S, the button, closing the
// window with "Sichern", the file manager's "klaeren" answered with "Sichern", and save-as. Meanwhile the status line says so,
// the window goes on and nothing is written (nor answered, nor closed); once the change is in, the file holds it,
// the window is saved, and Strg+Z takes the change back as one step (the file keeping it). A long text in the store
// (a member moved past the comment above it) and one in the text view (a value typed into its field).
TEST(FormularGross, SichernWartetAufDieAenderung) {
    struct Ausloeser {
        const char* name;
        std::function<void(Fenster&)> tun;
        bool schliesst = false;
        bool frage = false;  // "Änderungen an … sichern?", answered with "Sichern"
    };
    const std::vector<Ausloeser> ausloeser = {
        {"Strg+S", [](Fenster& w) { w.fenstertaste(Qt::Key_S, Qt::ControlModifier); }},
        {"Knopf", [](Fenster& w) { QTest::mouseClick(w.e.findChild<QToolButton*>("sichern"), Qt::LeftButton); }},
        {"Schliessen", [](Fenster& w) { w.e.close(); }, true, true},
        {"klaeren", [](Fenster&) { editorrolle::befehl("klaeren 7"); }, false, true},
        {"Sichern unter", [](Fenster& w) { EXPECT_FALSE(w.e.sichern_unter((w.o / "kopie.yaml").string())); }},
    };
    struct Aenderung {
        Fall fall;
        const char* feld;
        std::function<void(Fenster&)> tun;
        std::function<std::string(const Fall&)> nachher;
    };
    const std::vector<Aenderung> aenderungen = {
        {faelle()[2], "schluessel_0", [](Fenster& w) { w.taste(Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier); },
         [](const Fall& f) { return lktest::ersetzt(f.text(), f.kopf + f.zeile(0), f.zeile(0) + f.kopf); }},
        {faelle()[0], "schluessel_3",
         [](Fenster& w) {
             QTest::keyClicks(QApplication::focusWidget(), "x");
             w.taste(Qt::Key_Return);
         },
         [](const Fall& f) { return lktest::ersetzt(f.text(), "Wert 3\n", "Wert 3x\n"); }},
    };
    for (const Aenderung& a : aenderungen)
        for (const Ausloeser& x : ausloeser) {
            if (!a.fall.lager && std::string_view(x.name) != "Strg+S") continue;
            SCOPED_TRACE(std::string(a.fall.name) + ", " + x.name);
            Fenster w(a.fall);
            editorrolle::menue_bauen(w.e, tasten::Belegung{});
            // The window's keys reach its menu only while it is the active window.
            w.e.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w.e, 60'000));
            int paar[2];
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, paar), 0);
            ::fcntl(paar[1], F_SETFL, O_NONBLOCK);
            editorrolle::naht::setzen(&w.e, "formular-1", paar[0]);
            auto gehoert = [&] {
                std::string s(4096, '\0');
                const ssize_t n = ::read(paar[1], s.data(), s.size());
                return n > 0 ? s.substr(0, static_cast<std::size_t>(n)) : std::string();
            };
            const std::string vorher = a.fall.text(), nachher = a.nachher(a.fall);
            const auto ziel = x.name == std::string_view("Sichern unter") ? w.o / "kopie.yaml" : w.pfad;
            Halten halten;
            ASSERT_NE(w.in_feld(a.feld), nullptr);
            a.tun(w);
            ASSERT_TRUE(laufen_bis([&] { return halten.erreicht() == 1; })) << "no change on the thread: " << w.e.status();
            w.fragen.antworten = {0};
            x.tun(w);
            // The window goes on meanwhile, and nothing is written, asked or answered yet.
            for (int i = 0; i < 5; ++i) QApplication::processEvents();
            EXPECT_TRUE(w.e.isVisible());
            EXPECT_EQ(w.e.status(), x.schliesst || x.frage ? "Das Formular ändert den Text noch; geschlossen wird danach …"
                                                           : "Das Formular ändert den Text noch; gesichert wird danach …");
            EXPECT_TRUE(w.fragen.gestellt.empty());
            EXPECT_EQ(gehoert(), "");
            EXPECT_TRUE(lktest::gleiche_texte(std::filesystem::exists(ziel) ? lktest::lesen(ziel) : "", ziel == w.pfad ? vorher : ""));
            halten.loslassen();
            ASSERT_TRUE(w.fertig());
            // In the turn the change went in.
            EXPECT_FALSE(w.e.geaendert()) << w.e.status();
            EXPECT_TRUE(lktest::gleiche_texte(lktest::lesen(ziel), nachher));
            EXPECT_EQ(w.fragen.gestellt.size(), x.frage ? 1u : 0u);
            EXPECT_EQ(w.e.isVisible(), !x.schliesst);
            const std::string gesagt = gehoert();
            EXPECT_NE(gesagt.find("gesichert " + ziel.string() + "\n"), std::string::npos) << gesagt;
            EXPECT_EQ(gesagt.find("geklaert 7 ja\n") != std::string::npos, x.name == std::string_view("klaeren")) << gesagt;
            editorrolle::naht::setzen(nullptr, "", -1);
            ::close(paar[0]);
            ::close(paar[1]);
            if (x.schliesst) continue;
            // The change is one step of the history, saved: Strg+Z takes it back, the file keeps it.
            ASSERT_TRUE(laufen_bis([&] { return w.in_feld(a.feld) != nullptr; }));
            w.taste(Qt::Key_Z, Qt::ControlModifier);
            ASSERT_TRUE(w.fertig());
            EXPECT_TRUE(lktest::gleiche_texte(w.e.text_jetzt(), vorher));
            EXPECT_TRUE(w.e.geaendert());
            EXPECT_TRUE(lktest::gleiche_texte(lktest::lesen(ziel), nachher));
        }
}

// ------------------------------------------------------------------------------------------------------
// A text in the store against the same text in the text view: the store makes moves and value edits where
// they stand, the text view the whole way (a new text, read back). Every user step is made in both windows,
// and both texts must hold the same bytes after it.

std::string als_text(const Pfad& p) {
    std::string aus;
    for (const auto& t : p) aus += t.als_schluessel() ? *t.als_schluessel() : "#" + std::to_string(*t.als_index());
    return aus;
}

// Opens a text twice: into the store, as a long file is opened, and into the text view.
struct Zwilling {
    lktest::TestOrdner o;
    std::filesystem::path pfad_lager, pfad_text;
    Editor lager, text;

    Zwilling(const std::string& name, const std::string& inhalt) {
        yaml_formular::zustand_setzen("formular", "ja");
        yaml_formular::zustand_setzen("sortierung", "datei");
        pfad_lager = o.datei("lager/" + name, inhalt);
        pfad_text = o.datei("text/" + name, inhalt);
        for (Editor* e : {&lager, &text}) {
            e->resize(900, 700);
            e->show();
        }
        lang_oeffnen(lager, pfad_lager, inhalt);
        EXPECT_TRUE(text.oeffnen(pfad_text.string(), false).has_value());
        EXPECT_FALSE(text.im_lager());
        for (Editor* e : {&lager, &text})
            EXPECT_TRUE(laufen_bis([&] { return e->formular_an() && !e->formular().felder().empty(); })) << e->status();
        EXPECT_TRUE(ruhig());
    }
    // Both forms have done their work and are built from the text now, the store's document read.
    bool ruhig() {
        return laufen_bis([&] {
            for (Editor* e : {&lager, &text})
                if (e->formular().beschaeftigt() || e->formular().bau_steht_aus()) return false;
            return !lager.formular().lager_liest();
        });
    }
    // The value field of a member, given the focus of its window (the window made the active one).
    static QLineEdit* feld(Editor& e, const Pfad& p) {
        for (auto* l : e.formular().ansicht()->findChildren<QLineEdit*>())
            if (const auto x = e.formular().feld_von(l); x && x->zweck == yaml_formular::Zweck::Wert && x->pfad == p) return l;
        return nullptr;
    }
    static QLineEdit* in_feld(Editor& e, const Pfad& p) {
        QApplication::setActiveWindow(&e);
        QLineEdit* l = nullptr;
        if (!laufen_bis([&] { return (l = feld(e, p)) != nullptr; })) return nullptr;
        l->setFocus();
        QTest::keyClick(l, Qt::Key_End);
        return l;
    }
    // A key in a member's field (of the first value field when none is given), in both windows.
    ::testing::AssertionResult taste(const Pfad& p, Qt::Key k, Qt::KeyboardModifiers m) {
        for (Editor* e : {&text, &lager}) {
            QLineEdit* l = in_feld(*e, p);
            if (!l) {
                std::string da;
                for (auto* x : e->formular().ansicht()->findChildren<QLineEdit*>())
                    if (const auto f = e->formular().feld_von(x)) da += als_text(f->pfad) + " ";
                return ::testing::AssertionFailure() << (e == &lager ? "store" : "text view") << ": no field; fields: " << da
                                                     << "; status " << e->status();
            }
            QTest::keyClick(l, k, m);
            if (!ruhig()) return ::testing::AssertionFailure() << "the form stays busy";
        }
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult wert(const Pfad& p, const QString& neu) {
        for (Editor* e : {&text, &lager}) {
            QLineEdit* l = in_feld(*e, p);
            if (!l) return ::testing::AssertionFailure() << (e == &lager ? "store" : "text view") << ": no field";
            l->selectAll();
            // Typed character by character, umlauts as a keyboard sends them (a key with its text).
            for (const QChar c : neu) {
                QKeyEvent an(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QKeyEvent ab(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(l, &an);
                QApplication::sendEvent(l, &ab);
            }
            QTest::keyClick(l, Qt::Key_Return);
            if (!ruhig()) return ::testing::AssertionFailure() << "the form stays busy";
        }
        return ::testing::AssertionSuccess();
    }
    // The row arrows of a member of the root, found in the text view's form by their row.
    static std::vector<yaml_formular::Pfeile*> pfeile(Editor& e) {
        std::vector<yaml_formular::Pfeile*> v;
        for (QWidget* w : e.formular().ansicht()->findChildren<QWidget*>())
            if (auto* p = dynamic_cast<yaml_formular::Pfeile*>(w); p && p->zustand().pfad.empty()) v.push_back(p);
        return v;
    }
    ::testing::AssertionResult pfeil(std::size_t stelle, bool glieder, bool auf) {
        for (Editor* e : {&text, &lager}) {
            QApplication::setActiveWindow(e);
            yaml_formular::Pfeile* ziel = nullptr;
            for (auto* p : pfeile(*e))
                if (p->zustand().stelle == stelle && p->zustand().glieder == glieder) ziel = p;
            if (!ziel) return ::testing::AssertionFailure() << (e == &lager ? "store" : "text view") << ": no arrows at " << stelle;
            QTest::mouseClick(ziel, Qt::LeftButton, {}, QPoint(6, auf ? 5 : 15));
            if (!ruhig()) return ::testing::AssertionFailure() << "the form stays busy";
        }
        return ::testing::AssertionSuccess();
    }
    // The save button in both, the focus in a member's field; each file holds its window's text then.
    ::testing::AssertionResult sichern(const Pfad& p) {
        for (Editor* e : {&text, &lager}) {
            if (!in_feld(*e, p)) return ::testing::AssertionFailure() << "no field";
            auto* knopf = e->findChild<QAbstractButton*>("sichern");
            if (!knopf) return ::testing::AssertionFailure() << "no save button";
            knopf->click();
            if (!ruhig()) return ::testing::AssertionFailure() << "the form stays busy";
        }
        for (auto [e, pfad] : {std::pair{&lager, pfad_lager}, std::pair{&text, pfad_text}}) {
            if (e->geaendert()) return ::testing::AssertionFailure() << "not saved: " << e->status();
            if (auto r = lktest::gleiche_texte(lktest::lesen(pfad), e->text_jetzt()); !r) return r << " (the saved file)";
        }
        return ::testing::AssertionSuccess();
    }
};

// Text with its line ends written out, for messages; of a long one its end.
std::string sichtbar(std::string_view t) {
    std::string aus = t.size() > 600 ? "…" : "";
    if (t.size() > 600) t.remove_prefix(t.size() - 400);
    for (char c : t) {
        if (c == '\r') aus += "\\r";
        else if (c == '\n') aus += "\\n\n";
        else aus += c;
    }
    return aus;
}

// A text of members of many shapes, as users write them: plain, quoted and commented scalars, block scalars of
// each kind, nested mappings and lists, comments and blank lines between them; LF or CR LF, with or without a
// final line end.
struct Erzeugt {
    std::string name, text;
};

Erzeugt erzeugen(std::mt19937& z, int nr, int fueller = 0) {
    const auto wuerfel = [&](int n) { return static_cast<int>(z() % static_cast<unsigned>(n)); };
    const int form = nr % 4;  // a YAML mapping or list, a JSON object or array
    const int anzahl = 3 + wuerfel(6);
    const int schlicht = wuerfel(anzahl);  // a plain scalar, so that there is a field
    const auto art = [&](int i, int n) { return i == schlicht ? 0 : wuerfel(n); };
    std::string t;
    if (form == 0) {
        if (fueller > 0) {
            t += "fueller:\n";
            for (int i = 0; i < fueller; ++i) t += "  schluessel_" + std::to_string(i) + ": Wert " + std::to_string(i) + "\n";
        }
        for (int i = 0; i < anzahl; ++i) {
            if (wuerfel(6) == 0) t += "# über k" + std::to_string(i) + "\n";
            if (wuerfel(8) == 0) t += "\n";
            const std::string k = "k" + std::to_string(i);
            switch (art(i, 12)) {
            case 4: t += k + ": 'zitat " + std::to_string(i) + "'\n"; break;
            case 5: t += k + ": wert " + std::to_string(i) + "  # hinten\n"; break;
            case 6: t += k + ": |\n  zwei Zeilen\n  Text\n"; break;
            case 7: t += k + ": >\n  gefaltet\n  Text\n"; break;
            case 8: t += k + ": |-\n  ohne Ende\n"; break;
            case 9: t += k + ": |+\n  mit Ende\n" + (wuerfel(2) ? "\n" : ""); break;
            case 10: t += k + ":\n  a: 1\n  b: zwei\n"; break;
            case 11: t += k + ":\n  - x\n  - y\n"; break;
            default: t += k + ": wert " + std::to_string(i) + "\n";
            }
            if (wuerfel(5) == 0) t += "  # eingerückt\n";
        }
    } else if (form == 1) {
        for (int i = 0; i < anzahl; ++i) {
            if (wuerfel(6) == 0) t += "# über " + std::to_string(i) + "\n";
            switch (art(i, 10)) {
            case 6: t += "- 'zitat " + std::to_string(i) + "'\n"; break;
            case 7: t += "- |\n  zwei Zeilen\n  Text\n"; break;
            case 8: t += "- wert " + std::to_string(i) + "  # hinten\n"; break;
            case 9: t += "- a: 1\n  b: 2\n"; break;
            default: t += "- wert " + std::to_string(i) + "\n";
            }
        }
    } else {
        const bool objekt = form == 2;
        t += objekt ? "{" : "[";
        for (int i = 0; i < anzahl; ++i) {
            t += i ? ",\n  " : "\n  ";
            if (objekt) t += "\"k" + std::to_string(i) + "\": ";
            switch (art(i, 8)) {
            case 4: t += std::to_string(i); break;
            case 5: t += "[1, 2]"; break;
            case 6: t += "{\n    \"a\": 1\n  }"; break;
            case 7: t += "null"; break;
            default: t += "\"wert " + std::to_string(i) + "\"";
            }
        }
        t += objekt ? "\n}\n" : "\n]\n";
    }
    const bool crlf = wuerfel(2) == 0;
    const bool ende = wuerfel(2) == 0;
    if (!ende) t.pop_back();
    if (crlf) {
        std::string c;
        for (char ch : t) {
            if (ch == '\n') c += '\r';
            c += ch;
        }
        t = std::move(c);
    }
    const char* endung = form < 2 ? ".yaml" : ".json";
    return {"t" + std::to_string(nr) + endung, std::move(t)};
}

// The members of the root the text view's form shows a one-line field for, in the order of the text.
std::vector<Pfad> felder_der_wurzel(Editor& e) {
    std::vector<Pfad> aus;
    for (auto* l : e.formular().ansicht()->findChildren<QLineEdit*>())
        if (const auto f = e.formular().feld_von(l); f && f->zweck == yaml_formular::Zweck::Wert && f->pfad.size() == 1)
            aus.push_back(f->pfad);
    return aus;
}



// A member moved past its neighbour in the store gives the bytes the whole way gives: the line end form stays
// (a CR LF text keeps its CR on every line), the text ends as it ended (with or without a line end), and a move
// that would change a value (a block scalar landing last without a line end, or above a comment line it would
// take in) is refused as the whole way refuses it. Strg+Z gives the text back byte for byte, Umschalt+Strg+Z
// the moved one again.
TEST(FormularGross, TauschImLagerWieImText) {
    using yaml_baum::Teil;
    struct Tauschfall {
        const char* name;
        std::string text;
        Pfad feld;
        bool auf;
        std::string nachher;  // the same as `text`: refused
    };
    const auto s = [](const char* k) { return Pfad{Teil::schluessel(k)}; };
    const auto i = [](std::size_t n) { return Pfad{Teil::index(n)}; };
    // As a user met it: a long CR LF text beyond the colouring limit.
    std::string fueller = "fueller:\r\n";
    for (int n = 0; n < 60'000; ++n) fueller += "  schluessel_" + std::to_string(n) + ": Wert " + std::to_string(n) + "\r\n";
    const std::vector<Tauschfall> faelle = {
        {"lang, CR LF, das letzte ohne Zeilenende nach oben", fueller + "y: 8\r\nz: 9", s("z"), true, fueller + "z: 9\r\ny: 8"},
        {"CR LF, das letzte ohne Zeilenende nach oben", "fueller:\r\n  a: 1\r\n  b: 2\r\ny: 8\r\nz: 9", s("z"), true,
         "fueller:\r\n  a: 1\r\n  b: 2\r\nz: 9\r\ny: 8"},
        {"LF, das letzte ohne Zeilenende nach oben", "fueller:\n  a: 1\ny: 8\nz: 9", s("z"), true, "fueller:\n  a: 1\nz: 9\ny: 8"},
        {"CR LF mit Zeilenende", "a: 1\r\nb: 2\r\nc: 3\r\n", s("c"), true, "a: 1\r\nc: 3\r\nb: 2\r\n"},
        {"CR LF, das erste hinter das letzte", "a: 1\r\nb: 2", s("a"), false, "b: 2\r\na: 1"},
        {"Liste CR LF ohne Zeilenende", "- eins\r\n- zwei\r\n- drei", i(2), true, "- eins\r\n- drei\r\n- zwei"},
        {"Liste, das erste hinter das letzte", "- eins\r\n- zwei", i(0), false, "- zwei\r\n- eins"},
        {"Block mit Zeilenende", "a: |\n  zwei Zeilen\n  Text\nz: 1\n", s("z"), true, "z: 1\na: |\n  zwei Zeilen\n  Text\n"},
        {"Block ohne Zeilenende ans Ende", "a: |\n  zwei Zeilen\n  Text\nz: 1", s("z"), true, "a: |\n  zwei Zeilen\n  Text\nz: 1"},
        {"gefalteter Block ohne Zeilenende ans Ende", "a: >\r\n  zwei\r\n  Zeilen\r\nz: 1", s("z"), true,
         "a: >\r\n  zwei\r\n  Zeilen\r\nz: 1"},
        {"Block über einer Kommentarzeile", "b: |\n  x\nc: 1\n  # k\nd: 2\n", s("c"), true, "b: |\n  x\nc: 1\n  # k\nd: 2\n"},
        {"JSON CR LF ohne Zeilenende", "{\r\n  \"a\": 1,\r\n  \"b\": 2\r\n}", s("b"), true, "{\r\n  \"b\": 2,\r\n  \"a\": 1\r\n}"},
        {"JSON-Liste CR LF", "[\r\n  \"x\",\r\n  \"y\"\r\n]\r\n", i(1), true, "[\r\n  \"y\",\r\n  \"x\"\r\n]\r\n"},
    };
    for (const Tauschfall& t : faelle) {
        SCOPED_TRACE(t.name);
        Zwilling w(t.text.starts_with("{") || t.text.starts_with("[") ? "t.json" : "t.yaml", t.text);
        const std::uint64_t am_ort = w.lager.formular().am_ort();
        ASSERT_TRUE(w.taste(t.feld, t.auf ? Qt::Key_Up : Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier));
        EXPECT_TRUE(lktest::gleiche_texte(w.text.text_jetzt(), t.nachher)) << "the whole way:\n" << sichtbar(w.text.text_jetzt());
        EXPECT_TRUE(lktest::gleiche_texte(w.lager.text_jetzt(), w.text.text_jetzt())) << "in the store:\n" << sichtbar(w.lager.text_jetzt());
        if (t.nachher == t.text) {
            // Refused with the same word.
            EXPECT_EQ(w.lager.status(), w.text.status());
            continue;
        }
        EXPECT_EQ(w.lager.formular().am_ort(), am_ort + 1) << "not made where the members stand";
        ASSERT_TRUE(w.taste(t.feld, Qt::Key_Z, Qt::ControlModifier));
        EXPECT_TRUE(lktest::gleiche_texte(w.lager.text_jetzt(), t.text)) << "undone:\n" << sichtbar(w.lager.text_jetzt());
        EXPECT_TRUE(lktest::gleiche_texte(w.text.text_jetzt(), t.text));
        ASSERT_TRUE(w.taste(t.feld, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
        EXPECT_TRUE(lktest::gleiche_texte(w.lager.text_jetzt(), t.nachher)) << "redone:\n" << sichtbar(w.lager.text_jetzt());
        ASSERT_TRUE(w.sichern(t.feld));
    }
}

// Random user steps on generated texts, the same in both windows: moves with Alt+Strg+↑/↓ and with the row
// arrows, values typed, Strg+Z, Umschalt+Strg+Z and saving. After every step both windows hold the same bytes.
// One text lies beyond the colouring limit, so that the text view's changes run on a thread there.
TEST(FormularGross, ImLagerWieDerGanzeText) {
    std::mt19937 z(29);
    const auto wuerfel = [&](std::size_t n) { return static_cast<std::size_t>(z() % n); };
    const QString werte[] = {"neu", "neu: wert", "# kein Kommentar", "- strich", "ä ö ü", "", "1.5", "'x'", "zwei  Leer"};
    std::uint64_t am_ort = 0, zuege = 0;
    for (int nr = 0; nr < 25; ++nr) {
        const bool lang = nr == 0;
        const Erzeugt erzeugt = erzeugen(z, nr, lang ? 60'000 : wuerfel(2) ? 3 : 0);
        SCOPED_TRACE(erzeugt.name);
        Zwilling w(erzeugt.name, erzeugt.text);
        ASSERT_EQ(w.lager.gross(), lang);
        std::optional<Pfad> zuletzt;
        std::string verlauf = "text:\n" + sichtbar(erzeugt.text) + "\nsteps:\n";
        for (int schritt = 0; schritt < (lang ? 12 : 30); ++schritt) {
            const auto felder = felder_der_wurzel(w.text);
            ASSERT_FALSE(felder.empty()) << verlauf;
            // The last member half of the time: where a text without a final line end ends. A member just moved
            // often moves on, as a user presses the key again.
            Pfad p = felder[wuerfel(2) ? felder.size() - 1 : wuerfel(felder.size())];
            if (zuletzt && wuerfel(2) && std::find(felder.begin(), felder.end(), *zuletzt) != felder.end()) p = *zuletzt;
            zuletzt.reset();
            const std::size_t art = wuerfel(20);
            ::testing::AssertionResult r = ::testing::AssertionSuccess();
            if (art < 8) {
                const bool auf = wuerfel(2) == 0;
                verlauf += std::string("Alt+Strg+") + (auf ? "↑" : "↓") + " in " + als_text(p) + "\n";
                r = w.taste(p, auf ? Qt::Key_Up : Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
                ++zuege;
                zuletzt = p;
            } else if (art < 11) {
                std::vector<std::pair<const yaml_formular::Pfeile*, bool>> moeglich;
                for (const auto* x : Zwilling::pfeile(w.text)) {
                    if (x->zustand().auf) moeglich.emplace_back(x, true);
                    if (x->zustand().ab) moeglich.emplace_back(x, false);
                }
                if (moeglich.empty()) continue;
                const auto [x, auf] = moeglich[wuerfel(moeglich.size())];
                verlauf += std::string("Pfeil ") + (auf ? "▲" : "▼") + " in Zeile " + std::to_string(x->zustand().stelle) + "\n";
                r = w.pfeil(x->zustand().stelle, x->zustand().glieder, auf);
                ++zuege;
            } else if (art < 14) {
                const QString neu = werte[wuerfel(std::size(werte))];
                verlauf += "Wert „" + neu.toStdString() + "“ in " + als_text(p) + "\n";
                r = w.wert(p, neu);
            } else if (art < 17) {
                verlauf += "Strg+Z\n";
                r = w.taste(p, Qt::Key_Z, Qt::ControlModifier);
            } else if (art < 19) {
                verlauf += "Umschalt+Strg+Z\n";
                r = w.taste(p, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            } else {
                verlauf += "Sichern\n";
                r = w.sichern(p);
            }
            ASSERT_TRUE(r) << verlauf;
            ASSERT_TRUE(lktest::gleiche_texte(w.lager.text_jetzt(), w.text.text_jetzt()))
                << verlauf << "in the store:\n" << sichtbar(w.lager.text_jetzt()) << "\nthe whole way:\n" << sichtbar(w.text.text_jetzt());
        }
        am_ort += w.lager.formular().am_ort();
    }
    // The store made a good part of the moves where the members stand, else this compared the whole way with itself.
    EXPECT_GT(am_ort, zuege / 4) << am_ort << " of " << zuege << " moves and value edits made in place";
}

// The form's search of a long document runs on a thread: the window's timer fires before its hits are in.
TEST(FormularGross, SucheAufDemFaden) {
    const Fall fall = faelle()[2];
    Fenster w(fall);
    QLineEdit* suchfeld = nullptr;
    for (auto* l : w.e.findChildren<QLineEdit*>())
        if (l->placeholderText() == QStringLiteral("Suchen (Strg+F)")) suchfeld = l;
    ASSERT_NE(suchfeld, nullptr);
    suchfeld->setFocus();
    QTest::keyClicks(suchfeld, "Wert 59999");
    QTest::keyClick(suchfeld, Qt::Key_Return);
    EXPECT_TRUE(w.f().beschaeftigt());
    EXPECT_EQ(w.e.treffer_text(), "sucht …");
    ASSERT_TRUE(w.fertig());
    ASSERT_EQ(w.f().treffer().size(), 1u);
    EXPECT_TRUE(w.f().treffer()[0].empty());  // the root's section holds the member
    EXPECT_NE(w.e.treffer_text(), "sucht …");
}

}  // namespace
