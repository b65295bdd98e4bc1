// Which view the window shows, and the form view's own undo and redo of whole texts.
#include <QApplication>

#include "lk-app/editor/csv_modus.h"
#include "lk-app/editor/editor_teile.h"

namespace editor {

Editor::Ansicht Editor::ansicht_jetzt() const {
    if (t_->csv && t_->csv->an()) return Ansicht::tabelle;
    if (formular_an_) return Ansicht::formular;
    return Ansicht::text;
}

bool Editor::verlauf_moeglich(bool zurueck) const {
    return !(zurueck ? verlauf_zurueck_ : verlauf_vor_).empty();
}

bool Editor::verlauf(bool zurueck) {
    auto& von = zurueck ? verlauf_zurueck_ : verlauf_vor_;
    auto& nach = zurueck ? verlauf_vor_ : verlauf_zurueck_;
    if (von.empty()) {
        QApplication::beep();
        return false;
    }
    std::string text = std::move(von.back());
    von.pop_back();
    std::string jetzt = text_jetzt();
    // A text the view refuses (locked) is dropped with its step; the current one then goes nowhere.
    if (text != jetzt && !ersetzen(text)) return false;
    nach.push_back(std::move(jetzt));
    return true;
}

}  // namespace editor
