// The editor's schema line: found, in the net, loading, loaded, broken, none; downloads through the real
// curl against a local HTTPS server.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <unistd.h>

#include "gemeinsam/fragen.h"
#include "gemeinsam/https_server.h"
#include "gemeinsam/konfigordner.h"
#include "gemeinsam/testordner.h"
#include "gemeinsam/warten.h"
#include "lk-app/editor/editor.h"

namespace {

using editor::Editor;

// Both pointers are looked up by object name and belong to the editor, so a Zeile must not outlive
// it. It copies no state: one instance reads the line before, during and after a download.
struct Zeile {
    QLabel* label;
    QPushButton* knopf;
    explicit Zeile(Editor& e) : label(e.findChild<QLabel*>("schema_zeile")), knopf(e.findChild<QPushButton*>("schema_knopf")) {}
    // Asks isHidden() and not isVisible(): no test here calls show() on its window, and a child of
    // an unshown window counts as not visible even when nobody hid it. A hidden label reads as an
    // empty text.
    std::string text() const { return label->isHidden() ? std::string() : label->text().toStdString(); }
    std::string tipp() const { return label->toolTip().toStdString(); }
    // A hidden button gives nullopt, which keeps "no button" apart from a button with an empty
    // title.
    std::optional<std::string> knopf_titel() const {
        if (knopf->isHidden()) return std::nullopt;
        return knopf->text().toStdString();
    }
};

TEST(SchemaZeile, OhneEingebautFehlerhaftKeinSchema) {
    std::error_code egal;
    // A catalog left behind by another test would hide the "Schema suchen" button expected below.
    // The error code keeps a failed removal from throwing.
    std::filesystem::remove_all(schema::cache_ordner(), egal);  // no catalog cached
    lktest::TestOrdner o;
    lktest::KonfigOrdner k;
    {
        Editor e;
        ASSERT_TRUE(e.oeffnen(o.datei("notiz.txt", "hallo").string(), false));
        Zeile z(e);
        EXPECT_EQ(z.text(), "");
        EXPECT_EQ(z.knopf_titel(), std::nullopt);
    }
    {
        Editor e;
        ASSERT_TRUE(e.oeffnen(o.datei("a.json", "{}").string(), false));
        Zeile z(e);
        EXPECT_EQ(z.text(), "Ohne Schema");
        EXPECT_EQ(z.knopf_titel(), "Schema suchen");  // no catalog cached yet
        EXPECT_EQ(z.tipp(), "Ein Schema lässt sich mit \"$schema\": \"…\" in der Datei oder als <name>.schema.json daneben angeben.");
        EXPECT_EQ(z.knopf->toolTip().toStdString(),
                  "Lädt das Schema von SchemaStore in den Zwischenspeicher. Dabei wird nur die Adresse des Schemas abgefragt, "
                  "keine Daten aus der Datei.");
    }
    {
        Editor e;
        ASSERT_TRUE(e.oeffnen(o.datei("b.yaml", "a: 1\n").string(), false));
        EXPECT_EQ(Zeile(e).tipp(),
                  "Ein Schema lässt sich mit „# yaml-language-server: $schema=…“ in der Datei oder als <name>.schema.json daneben "
                  "angeben.");
    }
    {
        // The broken schema has to lie beside c.yaml before the editor opens it. It is found by
        // the shared stem "c" and must be reported as faulty, not passed over as "Ohne Schema".
        o.datei("c.schema.json", "{ kaputt");
        Editor e;
        ASSERT_TRUE(e.oeffnen(o.datei("c.yaml", "a: 1\n").string(), false));
        Zeile z(e);
        EXPECT_EQ(z.text(), "Schema fehlerhaft: c.schema.json");
        EXPECT_FALSE(z.tipp().empty());
        EXPECT_EQ(z.knopf_titel(), std::nullopt);
        EXPECT_EQ(z.label->palette().color(QPalette::WindowText), QColor(255, 59, 48));
    }
    {
        const auto pfad = k.datei("einstellungen.yaml", "editor: {}\n");
        Editor e;
        ASSERT_TRUE(e.oeffnen(pfad.string(), false));
        Zeile z(e);
        EXPECT_EQ(z.text(), "Schema: eingebaut");
        EXPECT_EQ(z.tipp(), "eingebaut");
        EXPECT_EQ(z.knopf_titel(), std::nullopt);
    }
}

TEST(SchemaZeile, LangerNameWirdGekuerzt) {
    lktest::TestOrdner o;
    // Parentheses matter: braces would build the two characters "xn". With ".schema.json" the name
    // has 132 characters, still within the usual 255 byte limit for file names.
    const std::string stamm(120, 'n');
    o.datei(stamm + ".schema.json", R"({"type": "object"})");
    Editor e;
    e.resize(900, 500);
    ASSERT_TRUE(e.oeffnen(o.datei(stamm + ".yaml", "a: 1\n").string(), false));
    Zeile z(e);
    EXPECT_LE(z.label->width(), 280);
    // The ellipsis must be in the label's text itself, so the name is really cut and not merely
    // clipped when painted.
    EXPECT_NE(z.text().find("…"), std::string::npos);
}

using SchemaHerunterladen = lktest::HttpsServer;

TEST_F(SchemaHerunterladen, ImNetzDannGeladen) {
    lktest::Fragen fragen;
    const std::string kopf = "# yaml-language-server: $schema=" + basis_ + "/schemas/x.json\n";
    Editor e;
    ASSERT_TRUE(e.oeffnen(ordner_.datei("d.yaml", kopf + "n: 1\n").string(), false));
    Zeile z(e);
    EXPECT_EQ(z.text(), "Schema im Netz: x.json");
    EXPECT_EQ(z.tipp(), basis_ + "/schemas/x.json");
    EXPECT_EQ(z.knopf_titel(), "Schema laden");
    // click() runs its handler before it returns, so the loading state can be checked before the
    // event loop has a turn to deliver the download.
    z.knopf->click();
    EXPECT_EQ(z.text(), "Lade Schema …");
    EXPECT_FALSE(z.knopf->isEnabled());
    // Waits for the loading text to go, not for success: a failed download ends the wait too and
    // then shows up in the next comparison.
    ASSERT_TRUE(lktest::warten_bis([&] { return z.text() != "Lade Schema …"; }));
    EXPECT_EQ(z.text(), "Schema: x.json");
    EXPECT_EQ(z.label->palette().color(QPalette::WindowText), QColor(40, 167, 69));
    EXPECT_EQ(z.knopf_titel(), std::nullopt);
    EXPECT_TRUE(fragen.gestellt.empty());
    // The text is checked against the new schema now.
    EXPECT_NE(e.status().find("passt zum Schema"), std::string::npos) << e.status();
}

TEST_F(SchemaHerunterladen, KatalogKenntDieDateiNicht) {
    lktest::Fragen fragen;
    Editor e;
    ASSERT_TRUE(e.oeffnen(ordner_.datei("anders.json", "{}").string(), false));
    Zeile z(e);
    // Holds only while no catalog is cached; otherwise the button is hidden and the click would
    // test nothing.
    ASSERT_EQ(z.knopf_titel(), "Schema suchen");
    z.knopf->click();
    // The line reads "Ohne Schema" before and after the search, so only the dialog tells that the
    // search is through.
    ASSERT_TRUE(lktest::warten_bis([&] { return !fragen.gestellt.empty(); }));
    EXPECT_EQ(fragen.gestellt[0].titel, "Kein Schema geladen");
    EXPECT_EQ(fragen.gestellt[0].nachricht, "SchemaStore kennt kein Schema für „anders.json“.");
    EXPECT_EQ(fragen.gestellt[0].knoepfe, std::vector<std::string>{"OK"});
    EXPECT_EQ(z.text(), "Ohne Schema");
    EXPECT_EQ(z.knopf_titel(), std::nullopt);  // the catalog is cached now
}

TEST_F(SchemaHerunterladen, SpaetesErgebnisFuerAnderenNamenFaelltWeg) {
    lktest::Fragen fragen;
    const std::string kopf = "# yaml-language-server: $schema=" + basis_ + "/schemas/x.json\n";
    Editor e;
    const auto alt = ordner_.datei("e.yaml", kopf);
    ASSERT_TRUE(e.oeffnen(alt.string(), false));
    Zeile z(e);
    ASSERT_TRUE(e.sichern_unter((ordner_ / "f.yaml").string()));
    ASSERT_EQ(z.text(), "Schema im Netz: x.json");
    // Hands in a failed result by hand, under the name the file had before "save as". The path no
    // longer matches the editor's, so neither a dialog nor a changed line may follow.
    e.schema_angekommen(alt.string(), std::string("kaputt"));
    EXPECT_TRUE(fragen.gestellt.empty());
    EXPECT_EQ(z.text(), "Schema im Netz: x.json");
    // The same failure under the current name does raise the dialog, which proves that the name
    // alone made the first one drop.
    e.schema_angekommen((ordner_ / "f.yaml").string(), std::string("kaputt"));
    ASSERT_EQ(fragen.gestellt.size(), 1u);
    EXPECT_EQ(fragen.gestellt[0].nachricht, "kaputt");
}

}  // namespace
