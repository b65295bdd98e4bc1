/*
 * Collects the form controls that can take typing or a choice, sorts them by position, links them
 * in Qt's tab order and diverts their Tab presses to a callback. The state shared between calls is
 * the event filter, which tab_fangen hangs under the view as a named child and kette finds there.
 * So tab_fangen comes first, and kette runs again after the filter is replaced or the controls
 * change.
 */
#include "lk-app/editor/formfokus.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include <algorithm>
#include <limits>

namespace formfokus {

namespace {

bool tab_taste(const QKeyEvent* e) {
    return e->key() == Qt::Key_Backtab || (e->key() == Qt::Key_Tab && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)));
}
bool rueckwaerts(const QKeyEvent* e) { return e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier); }

// Catches Tab on the controls of one view before Qt moves the focus itself.
class TabFaenger : public QObject {
public:
    TabFaenger(QWidget* ansicht, std::function<void(QWidget*, bool)> tab) : QObject(ansicht), tab_(std::move(tab)) {
        setObjectName("formfokus_tab");
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        // With an empty callback the event passes through and Qt's own focus move stays in force.
        if (e->type() != QEvent::KeyPress || !tab_) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || !tab_taste(k)) return false;
        tab_(w, !rueckwaerts(k));
        return true;
    }

private:
    std::function<void(QWidget*, bool)> tab_;
};

// The name does the selecting: without Q_OBJECT the class shares QObject's meta-object, so a
// search by type alone would match other children too.
TabFaenger* faenger(QWidget* ansicht) { return ansicht->findChild<TabFaenger*>("formfokus_tab", Qt::FindDirectChildrenOnly); }

// Text fields count when editable; a read-only one is a label here.
bool textfeld(QWidget* w, bool& editierbar) {
    // The comma operator sets the out value and then returns true: the result tells "is a text
    // field", `editierbar` whether it takes typing.
    if (auto* l = qobject_cast<QLineEdit*>(w)) return editierbar = !l->isReadOnly(), true;
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return editierbar = !p->isReadOnly(), true;
    if (auto* t = qobject_cast<QTextEdit*>(w)) return editierbar = !t->isReadOnly(), true;
    return false;
}

std::int64_t runden(double v) {
    if (std::isnan(v)) return 0;
    // The bound is 2^63, the first double beyond int64; llround has no defined result from there
    // on. NaN fails both comparisons, hence its earlier test.
    if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::llround(v));
}

}  // namespace

FormAuswahl::FormAuswahl(QWidget* eltern) : QComboBox(eltern) { setFocusPolicy(Qt::StrongFocus); }

void FormAuswahl::keyPressEvent(QKeyEvent* e) {
    // QComboBox itself would change the entry on Up and Down without opening the list.
    if (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up || e->key() == Qt::Key_Space) {
        showPopup();
        return;
    }
    QComboBox::keyPressEvent(e);
}

FormHaken::FormHaken(QWidget* eltern) : QCheckBox(eltern) { setFocusPolicy(Qt::StrongFocus); }

void FormHaken::keyPressEvent(QKeyEvent* e) {
    // Toggles on the press; click() leaves the button up, so the release does not toggle it again.
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat()) {
        click();
        return;
    }
    QCheckBox::keyPressEvent(e);
}

// Tops 98 to 101 all give 25, so x decides among them; 102 gives 25.5, rounded to 26.
std::pair<std::int64_t, std::int64_t> platz(double oben, double x) { return {runden(oben / 4.0), runden(x)}; }

void sammeln(QWidget* ansicht, std::vector<QWidget*>& liste) {
    for (QWidget* w : ansicht->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->isHidden()) continue;  // its descendants are hidden too
        bool editierbar = false;
        const bool kandidat = textfeld(w, editierbar) ? editierbar
                                                     : (dynamic_cast<FormAuswahl*>(w) || dynamic_cast<FormHaken*>(w));
        // An accepted control is not searched further, which keeps its inner widgets out of the
        // chain.
        if (kandidat && w->isEnabled()) liste.push_back(w);
        else sammeln(w, liste);
    }
}

std::vector<QWidget*> kette(QWidget* ansicht) {
    std::vector<QWidget*> liste;
    if (!ansicht) return liste;
    sammeln(ansicht, liste);
    std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, QWidget*>> mit;
    mit.reserve(liste.size());
    for (QWidget* w : liste) {
        const QPoint p = w->mapTo(ansicht, QPoint(0, 0));
        mit.push_back({platz(p.y(), p.x()), w});
    }
    // Compares the place alone; controls with equal keys keep the order in which sammeln found
    // them.
    std::stable_sort(mit.begin(), mit.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    TabFaenger* f = faenger(ansicht);
    for (std::size_t i = 0; i < mit.size(); ++i) {
        liste[i] = mit[i].second;
        if (f) {
            // Reinstalling puts the filter ahead of others on the control, and it still runs once
            // per key.
            liste[i]->removeEventFilter(f);
            liste[i]->installEventFilter(f);
        }
    }
    for (std::size_t i = 0; i + 1 < liste.size(); ++i) QWidget::setTabOrder(liste[i], liste[i + 1]);
    return liste;
}

QWidget* im_fokus(QWidget* ansicht) {
    if (!ansicht) return nullptr;
    // The window remembers its focus widget even while it is inactive.
    QWidget* w = ansicht->window() ? ansicht->window()->focusWidget() : nullptr;
    if (!w || !ansicht->isAncestorOf(w)) return nullptr;
    // The viewport of a multi-line field stands for the field.
    for (QWidget* p = w; p && p != ansicht; p = p->parentWidget()) {
        bool egal = false;
        if (textfeld(p, egal) || dynamic_cast<QComboBox*>(p)) return p;
    }
    return w;
}

bool getippt(const QWidget* feld, const QString& gegeben) {
    // Both tests count: "12" typed to "123" and back stays modified but equals the given text, so
    // nothing is pending.
    if (const auto* l = qobject_cast<const QLineEdit*>(feld)) return l->isModified() && l->text() != gegeben;
    if (const auto* p = qobject_cast<const QPlainTextEdit*>(feld))
        return p->document()->isModified() && p->toPlainText() != gegeben;
    return false;
}

void tab_fangen(QWidget* ansicht, std::function<void(QWidget*, bool)> tab) {
    // Deleting the filter also detaches it from its controls. `ansicht` must not be null.
    if (TabFaenger* alt = faenger(ansicht)) delete alt;
    new TabFaenger(ansicht, std::move(tab));
}

}  // namespace formfokus
