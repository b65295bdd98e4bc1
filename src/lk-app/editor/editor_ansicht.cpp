// Which view the window shows, the form view's own undo and redo of whole texts, and the window's undo and
// redo, which go where the focus is.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>

#include "lk-app/editor/csv_modus.h"
#include "lk-app/editor/editor_teile.h"
#include "lk-app/editor/grossansicht.h"

namespace editor {

namespace {

// A field of the form's page or of the table's row form.
bool ist_formfeld(const Editor::Teile& t, const QWidget* w) {
    if (!w || !(qobject_cast<const QLineEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w))) return false;
    if (t.form && t.form->ansicht() && t.form->ansicht()->isAncestorOf(w)) return true;
    return t.csv && t.csv->teile().formbereich && t.csv->teile().formbereich->isAncestorOf(w);
}

// Whether a field has an undo (or redo) of its own: typing not applied yet that it can take back, or a
// step of it taken back that it can make again.
bool eigener_schritt(const QWidget* w, bool zurueck) {
    if (const auto* l = qobject_cast<const QLineEdit*>(w))
        return !l->isReadOnly() && (zurueck ? l->isModified() && l->isUndoAvailable() : l->isRedoAvailable());
    if (const auto* p = qobject_cast<const QPlainTextEdit*>(w)) {
        const QTextDocument* d = p->document();
        return !p->isReadOnly() && (zurueck ? d->isModified() && d->isUndoAvailable() : d->isRedoAvailable());
    }
    return false;
}

void feld_schritt(QWidget* w, bool zurueck) {
    if (auto* l = qobject_cast<QLineEdit*>(w)) zurueck ? l->undo() : l->redo();
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) zurueck ? p->undo() : p->redo();
}

// The keys of the window's undo and redo.
std::optional<bool> verlaufstaste(const QKeyEvent* k) {
    const auto mods = k->modifiers() & ~Qt::KeypadModifier;
    if (k->key() != Qt::Key_Z) return std::nullopt;
    if (mods == Qt::ControlModifier) return true;
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) return false;
    return std::nullopt;
}

}  // namespace

// A line edit (and a text field of several lines) takes Strg+Z and Umschalt+Strg+Z for itself before any
// shortcut sees them: in the form, whose fields are built anew after each change, that left the keys with a
// field that had nothing to undo. In a field of the form or of the row form they stay with the field only
// for a step of its own; otherwise the window's undo and redo run.
class Feldtasten : public QObject {
public:
    Feldtasten(Editor* e, Editor::Teile* t) : QObject(e), e_(e), t_(t) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* ev) override {
        if (ev->type() != QEvent::ShortcutOverride && ev->type() != QEvent::KeyPress) return false;
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->window() != e_ || !ist_formfeld(*t_, w)) return false;
        auto* k = static_cast<QKeyEvent*>(ev);
        const auto zurueck = verlaufstaste(k);
        if (!zurueck || eigener_schritt(w, *zurueck)) return false;
        if (ev->type() == QEvent::ShortcutOverride) {
            // Not taken: the window's shortcut gets the key.
            k->ignore();
            return true;
        }
        // No shortcut took it (a window without the menu): the window's undo all the same.
        e_->rueckgaengig(*zurueck);
        return true;
    }

private:
    Editor* e_;
    Editor::Teile* t_;
};

void feldtasten_einrichten(Editor* e, Editor::Teile* t) { new Feldtasten(e, t); }

Editor::Ansicht Editor::ansicht_jetzt() const {
    if (t_->csv && t_->csv->an()) return Ansicht::tabelle;
    if (formular_an_) return Ansicht::formular;
    return Ansicht::text;
}

bool Editor::verlauf_moeglich(bool zurueck) const {
    if (t_->form->beschaeftigt()) return false;
    if (const Grossansicht* g = t_->lagerfeld)
        return (zurueck ? lager_zurueck_ : lager_vor_) > 0 && g->bearbeitbar() &&
               (zurueck ? t_->lager->kann_rueckgaengig() : t_->lager->kann_wiederholen());
    return !(zurueck ? verlauf_zurueck_ : verlauf_vor_).empty();
}

bool Editor::verlauf(bool zurueck) {
    if (t_->form->beschaeftigt()) {
        // The change under way reads the document the steps would change.
        QApplication::beep();
        return false;
    }
    if (Grossansicht* g = t_->lagerfeld) {
        // A long text's steps are its store's: its undo and redo make them, and no whole text is kept.
        if (!verlauf_moeglich(zurueck)) {
            QApplication::beep();
            return false;
        }
        verlauf_laeuft_ = true;
        zurueck ? g->rueckgaengig() : g->wiederholen();
        verlauf_laeuft_ = false;
        --(zurueck ? lager_zurueck_ : lager_vor_);
        ++(zurueck ? lager_vor_ : lager_zurueck_);
        return true;
    }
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
    t_->utf8 = std::make_shared<const std::string>(std::move(text));  // what the document holds now
    t_->utf8_stand = t_->inhalt_stand;
    return true;
}

bool Editor::rueckgaengig_moeglich(bool zurueck) const {
    const QWidget* f = focusWidget();
    if (ist_formfeld(*t_, f) && eigener_schritt(f, zurueck)) return true;
    switch (ansicht_jetzt()) {
    case Ansicht::formular: return verlauf_moeglich(zurueck);
    case Ansicht::text:
        if (const auto* l = qobject_cast<const QLineEdit*>(f))
            return !l->isReadOnly() && (zurueck ? l->isUndoAvailable() : l->isRedoAvailable());
        break;
    case Ansicht::tabelle: break;
    }
    if (const Grossansicht* g = t_->lagerfeld)
        return g->bearbeitbar() && (zurueck ? g->lager().kann_rueckgaengig() : g->lager().kann_wiederholen());
    const QPlainTextEdit* t = textfeld();
    return !t->isReadOnly() && (zurueck ? t->document()->isUndoAvailable() : t->document()->isRedoAvailable());
}

void Editor::rueckgaengig(bool zurueck) {
    QWidget* f = focusWidget();
    if (ist_formfeld(*t_, f) && eigener_schritt(f, zurueck)) {
        feld_schritt(f, zurueck);
        return;
    }
    if (ansicht_jetzt() == Ansicht::formular) {
        verlauf(zurueck);  // beeps by itself when there is no step
        return;
    }
    if (!rueckgaengig_moeglich(zurueck)) {
        QApplication::beep();
        return;
    }
    if (auto* l = qobject_cast<QLineEdit*>(f); l && ansicht_jetzt() == Ansicht::text) {
        zurueck ? l->undo() : l->redo();
    } else if (Grossansicht* g = t_->lagerfeld) {
        zurueck ? g->rueckgaengig() : g->wiederholen();
    } else {
        text_schritt(zurueck);
    }
}

}  // namespace editor
