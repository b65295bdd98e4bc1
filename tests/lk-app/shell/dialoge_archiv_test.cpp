/*
 * Builds the pack and unpack dialogs, sends them key presses and reads the resulting choice
 * through ergebnis(). Most tests never show the dialog, as the letters work on the built widgets
 * alone; only the width of the preview needs a real layout. The path helpers for endings, name
 * selection and preview are checked directly beside them.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "lk-app/shell/dialog.h"
#include "lk-app/shell/dialoge.h"

using lk_ops::packen::Format;
using lk_ops::packen::Staerke;

namespace {
// The defaults describe the common case, ZIP with separate archives allowed, so a test names only
// what differs.
dialoge::Packfrage packfrage(std::string ziel, Format f = Format::Zip, bool einzeln = true) {
    dialoge::Packfrage p;
    p.nachricht = "„a“ (Ordner) aus /x";
    p.ziel = std::move(ziel);
    p.format = f;
    p.einzeln_erlaubt = einzeln;
    return p;
}
// The dialogs have a text field for the target where plain letters are typed, so their shortcuts
// need Ctrl.
void strg(QWidget* w, Qt::Key k) { QTest::keyClick(w, k, Qt::ControlModifier); }
}  // namespace

TEST(PackDialog, EndungWechseltMitDemFormat) {
    EXPECT_EQ(dialoge::endung_tauschen("/a/Bericht.zip", Format::TarXz), "/a/Bericht.tar.xz");
    EXPECT_EQ(dialoge::endung_tauschen("/a/Bericht", Format::Zip), "/a/Bericht.zip");
    // Only the last part of the path is looked at: "/a.zip" is a folder and keeps its name, while
    // the double ending ".tar.gz" is replaced as a whole.
    EXPECT_EQ(dialoge::endung_tauschen("/a.zip/b.tar.gz", Format::SiebenZ), "/a.zip/b.7z");
    // Start and length of the name without its ending: "/path/" takes 6 characters, "name" has 4,
    // and ".tar.gz" stays unselected.
    EXPECT_EQ(dialoge::namens_auswahl("/path/name.tar.gz"), (std::pair<int, int>{6, 4}));
    EXPECT_EQ(dialoge::namens_auswahl("name"), (std::pair<int, int>{0, 4}));
}

TEST(PackDialog, BuchstabenSteuernFormatStaerkeUndHaken) {
    auto p = dialoge::packen_bauen(packfrage("/x/a.zip"));
    QWidget* feld = p.ziel;
    EXPECT_EQ(p.ziel->selectedText().toStdString(), "a");
    strg(feld, Qt::Key_F);  // ZIP → TAR.GZ
    EXPECT_EQ(p.ziel->text().toStdString(), "/x/a.tar.gz");
    // The formats form a circle of four: this press and the next reach 7Z, and a fourth one
    // returns to ZIP. The ending in the target follows each step.
    strg(feld, Qt::Key_F);
    strg(feld, Qt::Key_F);  // → 7Z: no metadata
    EXPECT_EQ(p.ziel->text().toStdString(), "/x/a.7z");
    EXPECT_FALSE(p.metadaten->isEnabled());
    // The tick survives while the box is disabled, so the user's choice is there again on return
    // to ZIP. Only ergebnis() treats it as off in the meantime.
    EXPECT_TRUE(p.metadaten->isChecked());
    EXPECT_FALSE(p.ergebnis().metadaten) << "a disabled box counts as off";
    strg(feld, Qt::Key_F);  // back to ZIP, the box as it was
    EXPECT_TRUE(p.metadaten->isEnabled());
    EXPECT_TRUE(p.ergebnis().metadaten);
    strg(feld, Qt::Key_S);
    EXPECT_EQ(p.ergebnis().staerke, Staerke::Stark);
    strg(feld, Qt::Key_J);
    strg(feld, Qt::Key_D);
    const auto w = p.ergebnis();
    EXPECT_EQ(w.format, Format::Zip);
    EXPECT_TRUE(w.einzeln);
    EXPECT_TRUE(w.papierkorb);
    EXPECT_EQ(w.ziel, "/x/a.zip");

    // A strength letter re-applies the current format's ending to a target typed without one.
    p.ziel->setText("/x/ohne");
    strg(feld, Qt::Key_S);
    EXPECT_EQ(p.ziel->text().toStdString(), "/x/ohne.zip");
}

// The metadata box says what it keeps on this system: the extended attributes.
TEST(PackDialog, MetadatenHeissenWasSieHierSind) {
    auto p = dialoge::packen_bauen(packfrage("/x/a.zip"));
    EXPECT_EQ(p.metadaten->text().toStdString(), "System-Metadaten mitnehmen (erweiterte Attribute)");
    EXPECT_TRUE(p.metadaten->isChecked());
}

TEST(PackDialog, EinzelnNichtErlaubtUndSiebenZVonAnfang) {
    auto p = dialoge::packen_bauen(packfrage("/x/a.7z", Format::SiebenZ, false));
    EXPECT_FALSE(p.einzeln->isEnabled());
    // The shortcut respects the disabled state; otherwise the letter could choose what the mouse
    // cannot.
    strg(p.ziel, Qt::Key_J);
    EXPECT_FALSE(p.einzeln->isChecked());
    EXPECT_FALSE(p.metadaten->isEnabled());
}

TEST(EntpackDialog, VorschauUndOrdnerwahl) {
    // Trailing slashes are stripped before the folder name is joined on, so exactly one stands at
    // each place.
    EXPECT_EQ(dialoge::vorschau("/ziel///", true, "Projekt"), "→ /ziel/Projekt/");
    EXPECT_EQ(dialoge::vorschau("/ziel//", false, "Projekt"), "→ /ziel/");
    dialoge::Entpackfrage f;
    f.nachricht = "„a.zip“ (ZIP, 1 Datei in 0 Ordnern, 3 B) aus /x";
    f.ziel = "/ziel";
    f.ordnername = "a";
    auto p = dialoge::entpacken_bauen(f);
    // The tool tip carries the whole preview, while the visible text may be shortened to the room
    // it has. Checks on content therefore read the tool tip.
    EXPECT_EQ(p.vorschau->toolTip().toStdString(), "→ /ziel/a/");
    strg(p.ziel, Qt::Key_U);
    EXPECT_EQ(p.vorschau->toolTip().toStdString(), "→ /ziel/");
    strg(p.ziel, Qt::Key_O);
    EXPECT_TRUE(p.flach->isChecked());
    strg(p.ziel, Qt::Key_O);
    EXPECT_TRUE(p.struktur->isChecked()) << "twice brings the first choice back";
    // Moves the cursor to the end without selecting, so the "x" is added to the target and does
    // not replace a selection.
    p.ziel->end(false);
    QTest::keyClicks(p.ziel, "x");
    // Target, keep the folder structure, unpack into a folder of its own. The second O brought the
    // structure back, and U had switched the own folder off.
    EXPECT_EQ(p.ergebnis(), (dialoge::Entpackwahl{"/ziel" "x", true, false}));
}

// The target preview is cut to the room it has once the dialog is laid out: a target that fits shows whole.
TEST(EntpackDialog, VorschauNutztDenPlatzDesDialogs) {
    dialoge::Entpackfrage f;
    f.nachricht = "„Fotos.zip“ (ZIP, 1 Datei in 0 Ordnern, 3 B) aus /home/anna/Dokumente";
    f.ziel = "/home/anna/Dokumente";
    f.ordnername = "Fotos";
    auto p = dialoge::entpacken_bauen(f);
    p.d->show();
    // The label has its final width only after the window was laid out, so the comparison has to
    // wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.d.get(), 60'000));
    const QString ganz = p.vorschau->toolTip();
    // A precondition of the next check: if the whole text did not fit, shortening it would be
    // right and the test would prove nothing.
    ASSERT_LE(p.vorschau->fontMetrics().horizontalAdvance(ganz), p.vorschau->width());
    EXPECT_EQ(p.vorschau->text(), ganz);
    p.d->hide();
}
