// The settings file's own form, end to end: a key binding changed in the form, saved, and the running
// file manager applies it when the editor reports the save.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QListView>

#include "gemeinsam/handuhr.h"
#include "gemeinsam/konfigordner.h"
#include "lk-app/aussehen/aussehen_stand.h"
#include "lk-app/editor/editor.h"
#include "lk-app/editor/editorprozess.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/formular/formular.h"
#include "lk-app/shell/controller.h"

namespace {

using yaml_baum::Pfad;
using yaml_baum::Teil;

// Editor and controller run in one process here. The binding is checked before the change and
// again after a hand-made save report, so the final check shows a real switch from kopieren to
// umbenennen.
TEST(FormularEinstellungen, TasteImFormularGeaendertGesichertAngewandt) {
    lktest::KonfigOrdner k;
    aussehen::naht::zuruecksetzen();
    auto c = std::make_unique<LKController>(std::make_unique<lktest::Handuhr>());
    c->ton_spieler([](std::string_view) {});
    c->bewegung_pruefer([] { return true; });
    // An empty shortcut list keeps the bindings independent of the machine the test runs on.
    c->kuerzel_quelle([] { return std::vector<std::pair<FTaste, std::string>>{}; });
    c->fenster_bauen();
    controller_setzen(c.get());
    const auto pfad = einstellungen::anlegen();
    ASSERT_TRUE(pfad);
    c->einstellungen_anwenden();
    ASSERT_EQ(c->tasten().at(FTaste{5, 0}), Befehl::kopieren);

    {
        editor::Editor e;
        e.resize(1000, 760);
        ASSERT_TRUE(e.oeffnen(pfad->string(), false));
        e.show();
        QApplication::processEvents();
        ASSERT_TRUE(e.formular_an());  // the settings file opens in the form
        auto& f = e.formular();
        // The section of the key bindings, chosen in the tree.
        int zeile = -1;
        // The position in zeilen() doubles as the row in the tree's model below; -1 means no such
        // section.
        for (std::size_t i = 0; i < f.zeilen().size(); ++i)
            if (f.zeilen()[i].pfad == Pfad{Teil::schluessel("tastenbelegung")}) zeile = static_cast<int>(i);
        ASSERT_GE(zeile, 0);
        f.baum()->setCurrentIndex(f.baum()->model()->index(zeile, 0));
        QComboBox* f5 = nullptr;
        for (auto* w : f.ansicht()->findChildren<QComboBox*>())
            if (auto feld = f.feld_von(w); feld && feld->pfad == Pfad{Teil::schluessel("tastenbelegung"), Teil::schluessel("f5")})
                f5 = w;
        ASSERT_NE(f5, nullptr);
        EXPECT_EQ(f5->currentData().toString(), "kopieren");
        // findData searches the items' data, not their visible labels, and gives -1 when nothing
        // matches.
        const int i = f5->findData(QStringLiteral("umbenennen"));
        ASSERT_GE(i, 0);
        f5->setCurrentIndex(i);
        // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits
        // it itself.
        emit f5->activated(i);
        for (int n = 0; n < 5; ++n) QApplication::processEvents();
        EXPECT_NE(e.text_jetzt().find("f5: umbenennen"), std::string::npos);
        ASSERT_TRUE(e.sichern());
    }
    // The editor was destroyed with the block above, and this message carries just the path, not
    // the new binding.
    editorprozess::meldung("test-1", "gesichert " + pfad->string());
    EXPECT_EQ(c->tasten().at(FTaste{5, 0}), Befehl::umbenennen);
    // The controller was registered as a raw pointer, so it is deregistered before c destroys it
    // at the end of the test.
    controller_setzen(nullptr);
}

}  // namespace
