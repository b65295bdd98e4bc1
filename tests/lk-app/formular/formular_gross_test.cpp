// The form of texts beyond the colouring limit, in the text view and in the store: its changes and its search
// run on a thread while the window goes on; the keys of the user drive them.
#include "lk-app/formular/formular.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "gemeinsam/fragen.h"
#include "gemeinsam/pfade.h"
#include "gemeinsam/spitze.h"
#include "gemeinsam/testordner.h"
#include "gemeinsam/texte.h"
#include "gemeinsam/warten.h"
#include "lk-app/editor/editor.h"
#include "lk-app/editor/grossansicht.h"
#include "lk-app/formular/yaml_formular.h"

namespace {

using editor::Editor;
using yaml_baum::Pfad;

// Reading, changing and building a text of megabytes takes its time on a loaded machine.
bool laufen_bis(const std::function<bool()>& f) { return lktest::warten_bis(f, std::chrono::seconds(120)); }

// A flat mapping of so many members that the text lies beyond the colouring limit (a million UTF-16 units),
// one member a line; `zeile(i)` is member i's line.
struct Fall {
    const char* name;
    bool lager;  // opened as a long file is (into the store), else into the text view
    std::function<std::string(int)> zeile;
    std::string kopf, fuss;
    int anzahl = 60'000;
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
        pfad = o.datei(fall.name, inhalt);
        e.resize(900, 700);
        e.show();
        QApplication::setActiveWindow(&e);
        if (fall.lager) {
            struct stat st{};
            EXPECT_EQ(::stat(pfad.c_str(), &st), 0);
            const lk_vfs::Zeitpunkt zeit{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
            bool fertig = false;
            e.oeffnen_lang(pfad.string(), false, std::make_shared<const std::string>(inhalt), zeit, [&] { fertig = true; },
                           editor::zeilen_index(inhalt));
            EXPECT_TRUE(laufen_bis([&] { return fertig; }));
            EXPECT_TRUE(e.im_lager());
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
