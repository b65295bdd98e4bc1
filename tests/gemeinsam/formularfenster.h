#pragma once
// An editor window showing a file in its form, for widget tests on the offscreen platform: the controls
// of the page found by their field, the text, and the undo steps.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>
#include <QWidget>
#include <QWindow>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "gemeinsam/pfade.h"
#include "gemeinsam/testordner.h"
#include "lk-app/editor/editor.h"
#include "lk-app/formular/formular.h"

namespace lktest {

struct Formularfenster {
    TestOrdner o;
    editor::Editor e;

    // With a schema, it is written beside the file as "{stem}.schema.json", where the editor finds it.
    Formularfenster(std::string_view name, std::string_view text, bool nur_lesen = false, const yaml_baum::Pfad& abschnitt = {},
                    std::string_view schema = {}) {
        if (!schema.empty()) o.datei(std::filesystem::path(name).stem().string() + ".schema.json", schema);
        e.resize(900, 700);
        EXPECT_TRUE(e.oeffnen(o.datei(name, text).string(), nur_lesen));
        e.show();
        QApplication::setActiveWindow(&e);
        QApplication::processEvents();
        EXPECT_TRUE(e.formular_an());
        if (!abschnitt.empty()) {
            f().auswahl_setzen(abschnitt);
            f().bauen();
        }
    }
    yaml_formular::Formular& f() { return e.formular(); }
    std::string text() const { return e.text_jetzt(); }
    int schritte() { return e.textfeld()->document()->availableUndoSteps(); }
    void warten() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    // The controls of a class on the page, in creation order; those whose field has the purpose when given.
    template <class T>
    std::vector<T*> alle(std::optional<yaml_formular::Zweck> zweck = std::nullopt) {
        std::vector<T*> v;
        // By dynamic_cast: the form's own control classes have no meta-object of their own.
        for (QWidget* x : f().ansicht()->findChildren<QWidget*>()) {
            T* w = dynamic_cast<T*>(x);
            if (!w) continue;
            if (!zweck) {
                v.push_back(w);
                continue;
            }
            if (const auto feld = f().feld_von(w); feld && feld->zweck == *zweck) v.push_back(w);
        }
        return v;
    }
    // A click as the window delivers it: to the control under that point (given in `ort`'s coordinates), with
    // the focus moving as a real click moves it.
    void fensterklick(QWidget* ort, QPoint p) {
        QWindow* fenster = e.windowHandle();
        ASSERT_NE(fenster, nullptr);
        QTest::mouseClick(fenster, Qt::LeftButton, {}, fenster->mapFromGlobal(ort->mapToGlobal(p)));
        warten();
    }
    // Undo the last step: the text is `vorher` again.
    void rueckgaengig_ist(const std::string& vorher) {
        e.textfeld()->document()->undo();
        EXPECT_EQ(text(), vorher);
        warten();
    }
};

}  // namespace lktest
