// The settings form's dialogs, built but not shown: letters, Return and Escape, rows by candidate state.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "lk-app/server/sshuebernahme.h"
#include "lk-app/shell/dialog.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/shell/dialoge_bau.h"

using sshuebernahme::Kandidat;

namespace {
// Sent with Ctrl because the name field takes plain letters as text.
void strg(QWidget* w, Qt::Key k) { QTest::keyClick(w, k, Qt::ControlModifier); }

// Makes one host as the import sees it: with gut it is resolved to "<alias>.example", without it
// it carries the error of ssh instead. The two marks are independent of that and set afterwards.
Kandidat kandidat(std::string alias, bool gut = true, bool vorhanden = false, bool sprung = false) {
    Kandidat k{alias, gut ? std::expected<lk_vfs::sshconfig::Aufgeloest, std::string>(
                                lk_vfs::sshconfig::Aufgeloest{alias + ".example", "ich", 22, std::nullopt, std::nullopt,
                                                              std::nullopt})
                          : std::unexpected(std::string("ssh: Bad configuration option"))};
    k.vorhanden = vorhanden;
    k.nur_sprung = sprung;
    return k;
}
}  // namespace

TEST(ProfilDialog, BuchstabenUndAntworten) {
    auto p = dialoge::profil_bauen("Mein Profil");
    QWidget* feld = p.name;
    QTest::keyClicks(feld, "x");  // plain letters type into the name
    EXPECT_EQ(p.name->text().toStdString(), "Mein Profilx");
    // All three boxes start ticked, and a letter flips its own. C and F clear the outer two, which
    // leaves only the middle one for D below.
    strg(feld, Qt::Key_C);  // "Schriften und Zeilenabstand": its "s" belongs to "Sichern"
    strg(feld, Qt::Key_F);
    EXPECT_EQ(p.ergebnis(), (dialoge::Profilwahl{"Mein Profilx", false, true, false}));
    strg(feld, Qt::Key_D);
    EXPECT_EQ(p.ergebnis(), (dialoge::Profilwahl{"Mein Profilx", false, false, false}));
    QTest::keyClick(feld, Qt::Key_Return);  // an empty choice is returned as it is: the caller refuses it
    // In this dialog 1000 is the result of confirming and 1001 that of Escape. Confirming with all
    // boxes cleared still closes it, so the caller must look at ergebnis() before saving.
    EXPECT_EQ(p.d->result(), 1000);

    auto e = dialoge::profil_bauen("a");
    QTest::keyClicks(e.name, "bc");
    QTest::keyClick(e.name, Qt::Key_Escape);
    EXPECT_EQ(e.d->result(), 1001);

    auto s = dialoge::profil_bauen("a");
    // Ctrl+S ends the dialog just as Return does, and the untouched choice has all three parts
    // switched on.
    strg(s.name, Qt::Key_S);
    EXPECT_EQ(s.d->result(), 1000);
    EXPECT_EQ(s.ergebnis(), (dialoge::Profilwahl{"a", true, true, true}));
}

TEST(SshDialog, ZeilenNachZustand) {
    // One host for each state; the positions 0 to 3 are the row numbers used in all checks below.
    const std::vector<Kandidat> l = {kandidat("neu"), kandidat("sprung", true, false, true),
                                     kandidat("da", true, true), kandidat("kaputt", false)};
    auto s = dialoge::ssh_bauen("~/.ssh/config", l);
    ASSERT_EQ(s.haken.size(), 4u);
    EXPECT_TRUE(s.haken[0]->isEnabled() && s.haken[0]->isChecked());
    // A host that serves only as a jump host can be chosen but is not ticked by itself, unlike an
    // ordinary new one.
    EXPECT_TRUE(s.haken[1]->isEnabled() && !s.haken[1]->isChecked());
    EXPECT_EQ(s.anmeldung[1]->text().toStdString(), "ssh-agent · nur Sprung-Host");
    EXPECT_FALSE(s.haken[2]->isEnabled());
    EXPECT_EQ(s.anmeldung[2]->text().toStdString(), "schon vorhanden");
    EXPECT_FALSE(s.haken[3]->isEnabled());
    // A message too long for its column is shortened and then stands whole in the tool tip;
    // without a tool tip the label already shows all of it.
    EXPECT_EQ(s.ziel[3]->toolTip().isEmpty() ? s.ziel[3]->text().toStdString() : s.ziel[3]->toolTip().toStdString(),
              "ssh: Bad configuration option");
    // Only row 0 is ticked at the start; the disabled rows for the present and the broken host do
    // not count.
    EXPECT_EQ(s.uebernehmen->text().toStdString(), "1 übernehmen");
    s.haken[1]->setChecked(true);  // a jump host ticked by hand counts
    EXPECT_EQ(s.uebernehmen->text().toStdString(), "2 übernehmen");
    // The result holds positions in the list that was passed in, so the caller must keep that list
    // unchanged until it has used them.
    EXPECT_EQ(s.gewaehlt(), (std::vector<std::size_t>{0, 1}));
    // Disabled rows are out of the key order.
    EXPECT_EQ(s.haken[2]->focusPolicy(), Qt::NoFocus);
    // Sent to a checkbox on purpose: Escape has to reach the dialog from whichever row has the
    // focus.
    QTest::keyClick(s.haken[0], Qt::Key_Escape);
    EXPECT_EQ(s.d->result(), 1001);
}

TEST(SshDialog, OhneHostsUndLangeListen) {
    auto leer = dialoge::ssh_bauen("~/.ssh/config", {});
    EXPECT_TRUE(leer.haken.empty());
    EXPECT_EQ(leer.uebernehmen->text().toStdString(), "0 übernehmen");
    // With nothing to take over the button is disabled, so an empty import cannot be confirmed by
    // clicking it.
    EXPECT_FALSE(leer.uebernehmen->isEnabled());
    bool hinweis = false;
    // The hint has no member of its own in the returned struct, so the labels inside the list are
    // searched for its text.
    for (auto* l : leer.liste->widget()->findChildren<QLabel*>())
        hinweis |= l->text() == "Keine Hosts gefunden (Muster wie * zählen nicht).";
    EXPECT_TRUE(hinweis);

    std::vector<Kandidat> zwoelf;
    for (int i = 0; i < 12; ++i) zwoelf.push_back(kandidat("h" + std::to_string(i)));
    auto a = dialoge::ssh_bauen("x", zwoelf);
    // Up to twelve rows the area is at least as high as its content and needs no scrolling. The
    // thirteenth row is the first to exceed it, which keeps the dialog from growing with the
    // configuration.
    EXPECT_GE(a.liste->height(), a.liste->widget()->height());
    zwoelf.push_back(kandidat("h12"));
    auto b = dialoge::ssh_bauen("x", zwoelf);
    EXPECT_LT(b.liste->height(), b.liste->widget()->height());  // thirteen rows scroll
    // Rows outside the visible part are ticked and counted like the others.
    EXPECT_EQ(b.uebernehmen->text().toStdString(), "13 übernehmen");
}
