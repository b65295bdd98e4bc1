#pragma once
// The keyboard order of the form: the controls that take the focus, ordered by their place on the page (top
// to bottom in 4-point bands, then left to right) and linked into a ring; Tab and Shift-Tab inside the form go
// to the editor's handler, so that a field commits and the focus finds its next control after the rebuild.
// Main thread only.
#include <QCheckBox>
#include <QComboBox>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace formfokus {

// A choice pop-up of the form: in the chain while enabled; the arrow keys and Space open its menu.
class FormAuswahl : public QComboBox {
public:
    explicit FormAuswahl(QWidget* eltern = nullptr);

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// A check box of the form: in the chain while enabled; Space toggles it and sends its action.
class FormHaken : public QCheckBox {
public:
    explicit FormHaken(QWidget* eltern = nullptr);

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// The place key of a control: its top divided by 4 and its x, each rounded half away from zero (saturating;
// an undefined value counts as 0).
std::pair<std::int64_t, std::int64_t> platz(double oben, double x);

// Appends the focusable controls below the view: editable text fields and the two classes above, enabled
// and not hidden.
void sammeln(QWidget* ansicht, std::vector<QWidget*>& liste);
// The chain of the view in page order, linked into a ring (and given the view's Tab catcher).
std::vector<QWidget*> kette(QWidget* ansicht);
// The control of the view that has the keyboard focus.
QWidget* im_fokus(QWidget* ansicht);

// Typing not applied yet: a text field that the user edited and whose text is not the value it was given. A
// field without such typing shows what the text holds now, also while it has the focus (after an undo, say).
bool getippt(const QWidget* feld, const QString& gegeben);

// Tab (forward) and Shift-Tab (backward) on a control of the chain go to `tab` instead of Qt's own focus
// move. Set once per view; `kette` hands the catcher to every control it links.
void tab_fangen(QWidget* ansicht, std::function<void(QWidget* steuer, bool vor)> tab);

// Whether two field records denote the same field: equal paths; plain value fields (kind 0) always; else equal
// kinds, and for the chooser button (9) equal absence flags, for a member's comment field (7) equal members.
template <class F>
bool gleich(const F& a, const F& b) {
    if (a.pfad != b.pfad) return false;
    const int za = static_cast<int>(a.zweck), zb = static_cast<int>(b.zweck);
    if (za == 0 && zb == 0) return true;
    if (za != zb) return false;
    if (za == 9) return a.fehlt == b.fehlt;
    if (za == 7) return a.glied == b.glied;
    return true;
}

}  // namespace formfokus
