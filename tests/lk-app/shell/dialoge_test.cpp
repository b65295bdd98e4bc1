/*
 * Exercises the general question dialog: how letters are given to buttons, what keys answer, and
 * how the standard questions turn a button index into a result. Tests with a real dialog queue
 * their key presses with dann() before calling dialoge::fragen, because that call returns only
 * once the dialog is answered. Tests of the standard questions put Attrappe in place of the dialog
 * and hand out prepared answers. The last part drives LKDialog's composite controls directly and
 * measures whether long texts fit their labels.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <deque>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "lk-app/shell/dialog.h"
#include "lk-app/shell/dialoge.h"
#include "lk-ops/dateisystem/sys.h"
#include "gemeinsam/testordner.h"

namespace {

using dialoge::Dialogfrage;

// Runs `schritte` against the dialog as soon as it is up.
void dann(std::function<void(LKDialog&)> schritte) {
    // The timer fires from the event loop that the modal dialog runs, so dann() has to come before
    // the question. The steps must also answer the dialog, or the question never returns.
    QTimer::singleShot(0, [schritte = std::move(schritte)] {
        auto* d = qobject_cast<LKDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        schritte(*d);
    });
}

// Keys go to the widget with the focus, as real typing would; the dialog itself is the fallback
// when nothing has it.
QWidget* ziel(LKDialog& d) { return d.focusWidget() ? d.focusWidget() : &d; }

Dialogfrage fehler_frage() {
    Dialogfrage f;
    f.titel = "Fehler";
    f.nachricht = "/a/b\n\nkaputt";
    f.knoepfe = {"Überspringen", "Wiederholen", "Abbrechen"};
    f.haken = std::pair{std::string("Alle weiteren Fehler überspringen"), U'a'};
    return f;
}

TEST(Dialoge, KuerzelVerteilung) {
    auto k = dialoge::kuerzel_verteilen(fehler_frage());
    ASSERT_EQ(k.size(), 3u);
    // The box brings its own letter and is served first, so no button can take it. An entry
    // without a button index belongs to the box, and "Abbrechen" gets no letter at all because
    // Escape answers it.
    EXPECT_EQ(k[0].buchstabe, U'a');
    EXPECT_FALSE(k[0].knopf);
    EXPECT_EQ(k[1].buchstabe, U'ü');
    EXPECT_EQ(k[1].knopf, 0u);
    EXPECT_EQ(k[2].buchstabe, U'w');
    EXPECT_EQ(k[2].knopf, 1u);

    Dialogfrage f;
    // "Sichern" takes s, so "Schriften" moves on to c at position 1. "!!" has no usable character
    // and is left out, so the third entry belongs to button 3: knopf counts buttons, not entries.
    f.knoepfe = {"Sichern", "Schriften", "!!", "2 Kopien"};
    k = dialoge::kuerzel_verteilen(f);
    ASSERT_EQ(k.size(), 3u);
    EXPECT_EQ(k[0].buchstabe, U's');
    EXPECT_EQ(k[1].buchstabe, U'c');  // "s" is taken: the next free alphanumeric character
    EXPECT_EQ(k[1].position, 1u);
    EXPECT_EQ(k[2].buchstabe, U'2');  // the label "!!" gets none
    EXPECT_EQ(k[2].knopf, 3u);

    // Without "Abbrechen" the last button is the cancel button and keeps its letter.
    f.knoepfe = {"Ja", "Nein"};
    EXPECT_EQ(dialoge::abbruch_index(f.knoepfe), 1u);
    EXPECT_EQ(dialoge::kuerzel_verteilen(f).size(), 2u);
    // The label decides before the position: "Abbrechen" is the cancel button even when it stands
    // first.
    EXPECT_EQ(dialoge::abbruch_index({"Abbrechen", "Löschen"}), 0u);
}

TEST(Dialoge, KuerzelWahlZaehltZeichenNichtBytes) {
    auto k = dialoge::kuerzel_waehlen("Übernehmen", {});
    ASSERT_TRUE(k);
    EXPECT_EQ(k->first, U'ü');
    EXPECT_EQ(k->second, 0u);
    // Both Ü and b are taken, so e is chosen at character 2. Ü fills two bytes in UTF-8, so
    // counting bytes would give 3 and underline the wrong letter.
    k = dialoge::kuerzel_waehlen("Über", {U'ü', U'b'});
    ASSERT_TRUE(k);
    EXPECT_EQ(k->first, U'e');
    EXPECT_EQ(k->second, 2u);
    // Dash, blank and ellipsis are neither letters nor digits, so there is no shortcut to give.
    EXPECT_FALSE(dialoge::kuerzel_waehlen("— …", {}));
}

TEST(Dialoge, BuchstabeDrueckt_EscapeBricktAb) {
    dann([](LKDialog& d) {
        // Without a text field a plain letter answers, as there is nothing to type into.
        EXPECT_FALSE(d.mit_befehlstaste);
        QTest::keyClick(ziel(d), Qt::Key_W);
    });
    EXPECT_EQ(dialoge::fragen(fehler_frage()).knopf, 1u);

    // Escape returns the index of "Abbrechen", here 2, and not a special value, so callers handle
    // it like a click.
    dann([](LKDialog& d) { QTest::keyClick(ziel(d), Qt::Key_Escape); });
    auto a = dialoge::fragen(fehler_frage());
    EXPECT_EQ(a.knopf, 2u);
    EXPECT_FALSE(a.haken);

    // The box's letter toggles the box; Return presses the default button.
    dann([](LKDialog& d) {
        QTest::keyClick(ziel(d), Qt::Key_A);
        EXPECT_TRUE(d.haken->isChecked());
        QTest::keyClick(ziel(d), Qt::Key_Return);
    });
    a = dialoge::fragen(fehler_frage());
    EXPECT_EQ(a.knopf, 0u);
    EXPECT_TRUE(a.haken);
    EXPECT_FALSE(a.text);
}

TEST(Dialoge, OhneTextfeldGehtStrgBuchstabeWeiter) {
    dann([](LKDialog& d) {
        // With plain letters in charge the Ctrl combination is not an answer and the dialog stays
        // open. The Escape at the end closes it, and the result 2 shows that W, which would give
        // 1, had no effect.
        QTest::keyClick(ziel(d), Qt::Key_W, Qt::ControlModifier);
        EXPECT_TRUE(d.isVisible());
        QTest::keyClick(ziel(d), Qt::Key_Return, Qt::MetaModifier);  // the control key with Return does not answer
        EXPECT_TRUE(d.isVisible());
        QTest::keyClick(ziel(d), Qt::Key_Escape);
    });
    EXPECT_EQ(dialoge::fragen(fehler_frage()).knopf, 2u);
}

TEST(Dialoge, MitTextfeldBrauchtBuchstabeStrg) {
    Dialogfrage f;
    f.titel = "Neuer Ordner";
    // Setting vorgabe at all is what gives the dialog its text field, and with that the change to
    // Ctrl shortcuts.
    f.vorgabe = "";
    f.knoepfe = {"Anlegen", "Abbrechen"};
    dann([](LKDialog& d) {
        EXPECT_TRUE(d.mit_befehlstaste);
        ASSERT_EQ(ziel(d), d.textfeld);
        // The typed text contains an "a", the letter of "Anlegen". It must land in the field and
        // not answer; only Ctrl+A does, in place of the field's usual select-all.
        QTest::keyClicks(d.textfeld, " xa ");
        EXPECT_TRUE(d.isVisible());
        QTest::keyClick(d.textfeld, Qt::Key_A, Qt::ControlModifier);
    });
    auto a = dialoge::fragen(f);
    EXPECT_EQ(a.knopf, 0u);
    EXPECT_EQ(a.text, " xa ");  // exactly as typed

    dann([](LKDialog& d) {
        QTest::keyClicks(d.textfeld, "b");
        QTest::keyClick(d.textfeld, Qt::Key_Return);  // Return in the field: the default button
    });
    a = dialoge::fragen(f);
    EXPECT_EQ(a.knopf, 0u);
    EXPECT_EQ(a.text, "b");
}

TEST(Dialoge, TabMachtAndereKnopfBlau) {
    Dialogfrage f;
    f.titel = "Frage";
    f.knoepfe = {"Eins", "Zwei", "Abbrechen"};
    dann([](LKDialog& d) {
        // The blue button is the one Return presses. The focus goes from 0 by Tab to 1, by Down to
        // 2 and by Up back to 1, so the answer is 1.
        EXPECT_TRUE(d.knoepfe[0]->ist_blau());
        QTest::keyClick(ziel(d), Qt::Key_Tab);
        // Lets pending events run before the marking is checked, so that it reflects the key just
        // sent.
        QApplication::processEvents();
        EXPECT_EQ(d.markierter_knopf(), 1);
        EXPECT_TRUE(d.knoepfe[1]->ist_blau());
        EXPECT_FALSE(d.knoepfe[0]->ist_blau());
        QTest::keyClick(ziel(d), Qt::Key_Down);  // arrows move on too
        QApplication::processEvents();
        EXPECT_EQ(d.markierter_knopf(), 2);
        QTest::keyClick(ziel(d), Qt::Key_Up);
        QTest::keyClick(ziel(d), Qt::Key_Return);
    });
    EXPECT_EQ(dialoge::fragen(f).knopf, 1u);
}

TEST(Dialoge, EinzigerKnopfIstAuchAbbruch) {
    Dialogfrage f;
    f.titel = "Hinweis";
    f.knoepfe = {"OK"};
    dann([](LKDialog& d) {
        // A lone button serves as cancel button too, yet it keeps its underlined letter, here at
        // position 0.
        ASSERT_TRUE(d.knoepfe[0]->unterstrichen());
        EXPECT_EQ(d.knoepfe[0]->unterstrichen()->first, 0);
        QTest::keyClick(ziel(d), Qt::Key_Escape);
    });
    EXPECT_EQ(dialoge::fragen(f).knopf, 0u);
}

TEST(Dialoge, BestaetigenMitAbbrechenZuerst) {
    // The last argument puts the cancel button first and so makes it the default: a hasty Return
    // must not delete anything. Deleting takes the letter L.
    dann([](LKDialog& d) { QTest::keyClick(ziel(d), Qt::Key_Return); });
    EXPECT_FALSE(dialoge::bestaetigen("Endgültig löschen?", "", "Löschen", true));
    dann([](LKDialog& d) { QTest::keyClick(ziel(d), Qt::Key_L); });
    EXPECT_TRUE(dialoge::bestaetigen("Endgültig löschen?", "", "Löschen", true));
}

// Answers questions from a prepared list and records them. Each question uses up one answer from
// the front, so a test has to queue at least as many as it triggers. While an object lives, no
// real dialog opens; its lambda holds this, so the destructor takes it out.
struct Attrappe {
    std::deque<dialoge::Dialogantwort> antworten;
    std::vector<Dialogfrage> fragen;
    Attrappe() {
        dialoge::fragesteller_setzen([this](const Dialogfrage& f) {
            fragen.push_back(f);
            auto a = antworten.front();
            antworten.pop_front();
            return a;
        });
    }
    ~Attrappe() { dialoge::fragesteller_setzen(nullptr); }
};

TEST(Dialoge, NameWirdWiederholtGefragt) {
    Attrappe a;
    // Blanks alone and an empty name are both refused and asked again; the third answer is
    // accepted with its outer blanks removed.
    a.antworten = {{std::string("   "), 0, false}, {std::string(""), 0, false}, {std::string(" a "), 0, false}};
    EXPECT_EQ(dialoge::name_abfragen("Neuer Ordner", "Name:", "x", "Anlegen"), "a");
    ASSERT_EQ(a.fragen.size(), 3u);
    EXPECT_EQ(a.fragen[0].nachricht, "Name:");
    EXPECT_EQ(a.fragen[1].nachricht, "Name:\n\nGib einen Namen ein.");
    // The hint is added to the original text each time, so a second refusal does not show it
    // twice.
    EXPECT_EQ(a.fragen[2].nachricht, "Name:\n\nGib einen Namen ein.");
    EXPECT_EQ(a.fragen[2].vorgabe, "x");
}

TEST(Dialoge, AntwortenDerStandardfragen) {
    Attrappe a;
    // Text, button and box, used up in the order of the calls below. The first answer has the box
    // ticked but chooses "Wiederholen", and the result is still false: the box extends skipping to
    // further errors, not retrying.
    a.antworten = {{std::nullopt, 1, true}, {std::nullopt, 0, true}, {std::nullopt, 3, true}, {std::nullopt, 2, false}};
    EXPECT_EQ(dialoge::fehler("/x", "kaputt"), std::pair(lk_ops::BeiFehler::Wiederholen, false));
    EXPECT_EQ(dialoge::fehler("/x", "kaputt"), std::pair(lk_ops::BeiFehler::Ueberspringen, true));
    EXPECT_EQ(dialoge::konflikt("/a/neu", "/b/alt"), std::pair(lk_ops::Konflikt::Abbrechen, true));
    EXPECT_EQ(a.fragen[2].titel, "Ziel ist schon vorhanden");
    // The name in the question comes from the target path. The source does not exist, so its
    // description falls back to "nicht lesbar" and the question is still asked.
    EXPECT_TRUE(a.fragen[2].nachricht.starts_with("Im Ziel gibt es „alt“ schon.\n\nNeu: nicht lesbar"));
    EXPECT_EQ(dialoge::konflikt_ohne_papierkorb("k", "n", "v", "Der Server"), std::pair(lk_ops::Konflikt::Ueberschreiben, false));
}

TEST(Dialoge, BeschreibungEinesEintrags) {
    // A relative path is taken as an entry inside an archive and is not looked up on disk; only
    // absolute paths are.
    EXPECT_EQ(dialoge::beschreibung("innen/datei.txt"), "aus dem Archiv (innen/datei.txt)");
    EXPECT_EQ(dialoge::beschreibung("/gibt/es/nicht"), "nicht lesbar");
    EXPECT_TRUE(dialoge::beschreibung("/").starts_with("Ordner, "));
}

// A conflict deep in a tree, where the whole path passes the system's limit: the question still tells size and
// time of the target there (the copy reaches it folder by folder, and so does the description).
TEST(Dialoge, BeschreibungTiefImBaum) {
    lktest::TestOrdner o;
    const std::string wurzel = (o / "tief").string();
    ASSERT_EQ(::mkdir(wurzel.c_str(), 0755), 0);
    // rm walks below open folders; the test folder's own clean-up takes whole paths.
    struct Weg {
        std::string p;
        ~Weg() { (void)std::system(("/bin/rm -rf '" + p + "'").c_str()); }
    } weg{wurzel};
    // weg was declared after o and is therefore destroyed first, so the deep tree is gone before
    // the test folder cleans up. That holds when an ASSERT leaves the test early, too.
    std::string pfad = wurzel;
    for (int i = 0; i < 20; ++i) {
        // Each level adds a slash, 200 letters and two digits, 203 bytes, so 20 levels make 4060.
        // One name has 202 bytes and stays below the usual limit of 255 for a single name; only
        // the whole path grows too long.
        pfad += "/" + std::string(200, static_cast<char>('a' + i)) + fmt::format("{:02}", i);
        ASSERT_EQ(lk_ops::sys::lang::mkdir(pfad, 0755), 0) << std::strerror(errno);
    }
    pfad += "/ziel.txt";
    // The levels and "/ziel.txt" come to 4069 bytes, and the path of the test folder has to carry
    // the sum over the limit. Without this check the test could pass on a path that any plain call
    // would accept.
    ASSERT_GT(pfad.size(), std::size_t{PATH_MAX});
    const int fd = lk_ops::sys::lang::open(pfad, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // The ö takes two bytes in UTF-8, so these eleven characters are the 12 bytes expected in the
    // description.
    ASSERT_EQ(::write(fd, "zwölf Bytes", 12), 12);
    ::close(fd);
    EXPECT_TRUE(dialoge::beschreibung(pfad).starts_with("12 Byte, ")) << dialoge::beschreibung(pfad);
    EXPECT_TRUE(dialoge::beschreibung(pfad.substr(0, pfad.rfind('/'))).starts_with("Ordner, "));
}

}  // namespace

namespace {

TEST(Dialoge, SteuerbuchstabenZusammengesetzterDialoge) {
    LKDialog d;
    auto* box = new QCheckBox(&d);
    std::vector<QAbstractButton*> radio, segmente;
    // Widgets are children of the dialog, which deletes them. Radio buttons with one parent
    // exclude each other by themselves; checkable push buttons do not, so for the segments the
    // dialog has to clear the previous one.
    for (int i = 0; i < 3; ++i) {
        auto* r = new QRadioButton(&d);
        radio.push_back(r);
        auto* s = new QPushButton(&d);
        s->setCheckable(true);
        segmente.push_back(s);
    }
    using Art = LKDialog::Steuer::Art;
    d.steuer.push_back({U'm', {Art::Haken, box, {}, nullptr}});
    d.steuer.push_back({U'j', {Art::Gruppe, nullptr, radio, nullptr}});
    d.steuer.push_back({U'f', {Art::Segmente, nullptr, segmente, nullptr}});
    // Count the two callbacks: changing a segment adjusts the ending, while each control letter
    // renews the preview.
    int endungen = 0, vorschauen = 0;
    d.endung_anpassen = [&] { ++endungen; };
    d.vorschau_neu = [&] { ++vorschauen; };
    d.knoepfe.push_back(new LKFokusKnopf("Packen", &d));
    d.kuerzel.push_back({U'p', 0});

    QTest::keyClick(&d, Qt::Key_M);
    EXPECT_TRUE(box->isChecked());
    QTest::keyClick(&d, Qt::Key_M);
    EXPECT_FALSE(box->isChecked());
    QTest::keyClick(&d, Qt::Key_J);  // none on: the second
    EXPECT_TRUE(radio[1]->isChecked());
    QTest::keyClick(&d, Qt::Key_J);
    // From the second the choice went to the third, and here past the end back to the first.
    QTest::keyClick(&d, Qt::Key_J);  // wraps
    EXPECT_TRUE(radio[0]->isChecked());
    EXPECT_FALSE(radio[2]->isChecked());
    QTest::keyClick(&d, Qt::Key_F);  // none selected: the first
    EXPECT_TRUE(segmente[0]->isChecked());
    QTest::keyClick(&d, Qt::Key_F);
    EXPECT_TRUE(segmente[1]->isChecked());
    EXPECT_FALSE(segmente[0]->isChecked());
    EXPECT_EQ(endungen, 2);
    // Two presses of M, three of J and two of F make 7; only the two of F also counted as a change
    // of ending.
    EXPECT_EQ(vorschauen, 7);
    EXPECT_EQ(d.result(), 0);  // no control letter ends the dialog
}

// Every wrapped text of a shown dialog fits its label: no line runs past the edge, none falls below it.
void texte_passen(QWidget& d, const std::string& erwartet) {
    bool gefunden = false;
    for (auto* l : d.findChildren<QLabel*>()) {
        if (!l->wordWrap() || l->text().isEmpty()) continue;
        // The height of 1'000'000 stands for no limit, so the text is bounded by the label's width
        // alone and the result shows how much height it needs.
        QSizeF r = QFontMetrics(l->font()).boundingRect(QRect(0, 0, l->width(), 1'000'000), Qt::TextWordWrap, l->text()).size();
        // This label also breaks inside words, which the word wrap above does not know; measured
        // that way, a long path would seem too wide although it is drawn correctly.
        if (qobject_cast<LKUmbruchText*>(l)) r = umbruch_masse(l->text(), l->font(), l->contentsRect().width());
        EXPECT_LE(r.width(), l->width()) << l->text().toStdString();
        EXPECT_LE(r.height(), l->height()) << l->text().toStdString();
        // The label holds the text itself: copied or read out, it is the original, with no marks put in.
        if (l->text().toStdString() == erwartet) {
            gefunden = true;
            EXPECT_TRUE(qobject_cast<LKUmbruchText*>(l)) << erwartet;
        }
    }
    EXPECT_TRUE(gefunden) << "the text is shown whole and unchanged: " << erwartet;
}

// A long path has no blank to break at; it breaks between characters instead of running out of the dialog.
TEST(Dialoge, LangePfadeUndNamenBrechenImDialogUm) {
    const std::string tief = "/home/anna/Projekte/" + std::string(90, 'x') + "/Unterordner_mit_langem_Namen/Dokument.txt";
    // 244 characters without a blank, so word wrap alone finds no place to break.
    const std::string name = std::string(240, 'L') + ".txt";
    struct Fall {
        std::string nachricht;
        bool mit_text;
    };
    for (const Fall& fall : {Fall{tief + "\n\nNo such file or directory", false},
                             Fall{"1 Eintrag mit 1 Datei (2 Byte):\n· " + name + "\n\nIm Dateimanager lassen sie sich zurücklegen.", false},
                             Fall{"„" + name + "“ kopieren nach:", true}}) {
        Dialogfrage f;
        f.titel = "Fehler";
        f.nachricht = fall.nachricht;
        f.knoepfe = {"Überspringen", "Abbrechen"};
        // The third case has a text field, so the message is also checked in the dialog's other
        // layout.
        if (fall.mit_text) f.vorgabe = "";
        // Capturing by reference works because fragen runs these steps and returns while fall is
        // still alive.
        dann([&](LKDialog& d) {
            texte_passen(d, fall.nachricht);
            QTest::keyClick(ziel(d), Qt::Key_Escape);
        });
        dialoge::fragen(f);
    }

    // The composite dialogs' message rows alike, and a short text stays as it is.
    dialoge::Entpackfrage e;
    e.nachricht = "„" + name + "“ (ZIP, 1 Datei in 0 Ordnern, 3 B) aus " + tief;
    e.ziel = "/ziel";
    e.ordnername = "a";
    auto p = dialoge::entpacken_bauen(e);
    p.d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.d.get(), 60'000));
    texte_passen(*p.d, e.nachricht);
    p.d->hide();
    const QFont schrift;
    const QFontMetricsF fm(schrift);
    // Words break at blanks; a run wider than the line between characters; an accent stays with its letter.
    const QString satz = "Im Ziel gibt es „a.txt“ schon.";
    EXPECT_NEAR(umbruch_masse(satz, schrift, 1e6).height(), fm.height(), 1.0) << "one line";
    // The extra pixel absorbs rounding, so the line holds these words and the rest must wrap
    // without exceeding it.
    EXPECT_LE(umbruch_masse(satz, schrift, fm.horizontalAdvance("Im Ziel gibt") + 1).width(), fm.horizontalAdvance("Im Ziel gibt") + 1);
    const QString akzente = QString("e\u0301").repeated(40);
    // Room for three accented letters and half a pixel. Forty of them need 14 lines at three each;
    // the checks ask for at least 10, which leaves some play for the font.
    const qreal schmal = fm.horizontalAdvance(QString("e\u0301").repeated(3)) + 0.5;
    EXPECT_LE(umbruch_masse(akzente, schrift, schmal).width(), schmal);
    EXPECT_GE(umbruch_masse(akzente, schrift, schmal).height(), 10 * fm.height());
    LKUmbruchText l(akzente);
    l.setFont(schrift);
    EXPECT_EQ(l.text(), akzente);
    // The label's own height calculation must agree with umbruch_masse, as layouts ask the label;
    // width and line height are cut to whole pixels here.
    EXPECT_GE(l.heightForWidth(static_cast<int>(schmal)), 10 * static_cast<int>(fm.height()));
}

}  // namespace
