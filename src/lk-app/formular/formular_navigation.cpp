// Keys of the form beside the Tab ring: Alt+Ctrl+↑ / Alt+Ctrl+↓ (with Shift or without) move the row of the
// focused control as its row arrows do, Alt+↓ in a path value's text field opens its chooser, and a text field
// that gets the focus shows where its value lies.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>

#include "lk-app/editor/editor.h"
#include "lk-app/editor/formfokus.h"
#include "lk-app/formular/abschnitt.h"
#include "lk-app/formular/aktionen.h"
#include "lk-app/formular/formular.h"
#include "lk-app/formular/kommentarfeld.h"
#include "lk-app/formular/navigation.h"
#include "lk-app/formular/pfeile.h"
#include "lk-app/plattform/ereignisfilter.h"

namespace yaml_formular {

namespace {

// The keys and the position display of one form, kept beside it.
class Lotse : public QObject {
public:
    explicit Lotse(Formular& f) : QObject(f.behaelter()), f_(f) {
        setObjectName(QStringLiteral("formlotse"));
        weiter_ = new QTimer(this);
        weiter_->setSingleShot(true);
        weiter_->setInterval(0);
        connect(weiter_, &QTimer::timeout, this, [this] { fokus_weiter(); });
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* jetzt) { fokus_bekommen(jetzt); });
        // The keys reach the page's controls first; only these combinations are taken from them.
        qApp->installEventFilter(this);
    }

    // After the rebuild that the move causes, the focus goes to this field (else to the control at the ring
    // place `stelle`).
    void danach_fokus(Feld feld, std::size_t stelle) {
        ziel_ = std::pair{std::move(feld), stelle};
        // Started after the rebuild was scheduled, so it runs after it.
        weiter_->start();
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
        // Every object's keys pass here (the preview's web items too): only the form's own widgets count.
        if (f_.abbau() || !f_.editor().formular_an()) return false;
        QWidget* w = ereignisfilter::eigenes_widget(*f_.ansicht(), o);
        if (!w || !f_.ansicht()->isAncestorOf(w)) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        const auto zusatz = k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const bool pfeil = k->key() == Qt::Key_Up || k->key() == Qt::Key_Down;
        // Shift held as well moves all the same, as in the table and the outline.
        if (pfeil && (zusatz & ~Qt::ShiftModifier) == (Qt::ControlModifier | Qt::AltModifier)) {
            // In the form the row moves, not the window's own shortcut of these keys (the text view's).
            if (e->type() == QEvent::ShortcutOverride) {
                k->accept();
                return true;
            }
            zeile_schieben(f_, k->key() == Qt::Key_Up);
            return true;
        }
        if (e->type() != QEvent::KeyPress) return false;
        // Alt+↓ stays a pop-up's own key; in a path value's text field it opens the chooser.
        if (k->key() == Qt::Key_Down && zusatz == Qt::AltModifier && qobject_cast<QLineEdit*>(w)) return waehler_oeffnen(f_);
        return false;
    }

private:
    void fokus_weiter() {
        if (!ziel_) return;
        const auto z = std::move(*ziel_);
        ziel_.reset();
        f_.fokus_setzen(z.first, z.second);
    }

    void fokus_bekommen(QWidget* jetzt) {
        if (!jetzt || f_.abbau() || !f_.editor().formular_an() || !f_.ansicht()->isAncestorOf(jetzt)) return;
        const auto* le = qobject_cast<QLineEdit*>(jetzt);
        if (!le && !dynamic_cast<Kommentarfeld*>(jetzt)) return;
        if (const auto feld = f_.feld_von(jetzt)) f_.editor().eintrag_zeigen(feld->pfad);
    }

    Formular& f_;
    QTimer* weiter_ = nullptr;
    std::optional<std::pair<Feld, std::size_t>> ziel_;
};

Lotse* lotse(Formular& f) {
    if (auto* l = f.behaelter()->findChild<Lotse*>(QStringLiteral("formlotse"), Qt::FindDirectChildrenOnly)) return l;
    return new Lotse(f);
}

// The row arrows of the focused control's row: of all arrow views that cover its middle, the smallest.
Pfeile* pfeile_von(Formular& f, QWidget* steuer) {
    const QPoint mitte = steuer->mapTo(f.ansicht(), steuer->rect().center());
    Pfeile* beste = nullptr;
    // By dynamic_cast: the arrows have no meta-object of their own.
    for (QWidget* w : f.ansicht()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        auto* p = dynamic_cast<Pfeile*>(w);
        if (!p || p->isHidden() || !p->geometry().contains(mitte)) continue;
        const auto flaeche = [](const QWidget* w) { return static_cast<long long>(w->width()) * w->height(); };
        if (!beste || flaeche(p) < flaeche(beste)) beste = p;
    }
    return beste;
}

// A value's row without arrows (a section of very many members shows none, so as not to go through them all at
// every build): its member moves among the members of its parent in the document, one place up or down, and
// the focus stays on its value. With no member that way: a beep.
bool wert_schieben(Formular& f, QWidget* steuer, bool auf) {
    auto feld = f.feld_von(steuer);
    if (!feld || feld->zweck != Zweck::Wert || feld->fehlt || feld->pfad.empty()) return false;
    const auto d = f.baumdokument();
    if (!d) return false;
    const yaml_baum::Pfad eltern(feld->pfad.begin(), feld->pfad.end() - 1);
    const yaml_baum::Teil letzter = feld->pfad.back();
    const yaml_baum::Knoten* N = d->knoten(eltern);
    if (!N) return false;
    // The entry's (or item's) place, found in the tree: going through the members takes long in a long section.
    std::optional<std::size_t> k;
    std::size_t n = 0;
    if (const auto* s = letzter.als_schluessel(); s && N->art == yaml_baum::Art::Abbildung) {
        n = N->eintraege.size();
        for (std::size_t j = 0; j < n && !k; ++j)
            if (N->eintraege[j].schluessel == *s) k = j;
    } else if (const auto* i = letzter.als_index(); i && N->art == yaml_baum::Art::Liste && *i < N->elemente.size()) {
        n = N->elemente.size();
        k = *i;
    }
    if (!k) return false;
    // Beyond the first or the last entry only a block of comments can be the member to pass.
    if (auf ? *k == 0 : *k + 1 >= n) {
        const auto g = d->glieder(eltern);
        if (!g) return false;
        const auto wo = std::find_if(g->begin(), g->end(), [&](const yaml_baum::Glied& x) {
            return letzter.als_schluessel() ? x.art == yaml_baum::GliedArt::Schluessel && x.text == *letzter.als_schluessel()
                                            : x.art == yaml_baum::GliedArt::Index && x.index == *letzter.als_index();
        });
        if (wo == g->end() || (auf ? wo == g->begin() : wo + 1 == g->end())) {
            QApplication::beep();
            return false;
        }
    }
    const auto kette = formfokus::kette(f.ansicht());
    const auto stelle = static_cast<std::size_t>(std::find(kette.begin(), kette.end(), steuer) - kette.begin());
    f.eingabe_beenden();
    // The focus goes to the value in the build after the change.
    return glied_schieben(f, eltern, letzter, auf, [&f, feld = std::move(*feld), stelle](const yaml_baum::Teil& t) mutable {
        feld.pfad.back() = t;
        lotse(f)->danach_fokus(std::move(feld), stelle);
    });
}

}  // namespace

bool zeile_schieben(Formular& f, bool auf) {
    QWidget* steuer = formfokus::im_fokus(f.ansicht());
    if (!steuer) return false;
    Pfeile* p = pfeile_von(f, steuer);
    if (!p) return wert_schieben(f, steuer, auf);
    const auto nach = p->ziel(auf);
    if (!nach) {
        QApplication::beep();
        return false;
    }
    // The focus follows the moved row: a list item's fields get the item's new index.
    auto feld = f.feld_von(steuer);
    const Pfeile::Zustand z = p->zustand();
    if (feld && feld->pfad.size() > z.pfad.size() && std::equal(z.pfad.begin(), z.pfad.end(), feld->pfad.begin()) &&
        feld->pfad[z.pfad.size()].als_index()) {
        std::size_t neu = *nach;
        if (z.glieder && z.gestalt && z.gestalt->glieder) {
            // Members count comment blocks too; the item's index counts the items before its new place.
            const auto& g = *z.gestalt->glieder;
            std::vector<std::size_t> ordnung;
            for (std::size_t i = 0; i < g.size(); ++i)
                if (i != z.stelle) ordnung.push_back(i);
            ordnung.insert(ordnung.begin() + static_cast<std::ptrdiff_t>(std::min(*nach, ordnung.size())), z.stelle);
            neu = 0;
            for (std::size_t i = 0; i < ordnung.size() && ordnung[i] != z.stelle; ++i)
                neu += std::get<0>(g[ordnung[i]]) != yaml_baum::GliedArt::Kommentar;
        }
        feld->pfad[z.pfad.size()] = yaml_baum::Teil::index(neu);
    }
    const auto kette = formfokus::kette(f.ansicht());
    const auto stelle = static_cast<std::size_t>(std::find(kette.begin(), kette.end(), steuer) - kette.begin());
    if (!p->schieben(auf)) return false;
    if (feld) lotse(f)->danach_fokus(std::move(*feld), stelle);
    return true;
}

bool waehler_oeffnen(Formular& f) {
    QWidget* steuer = formfokus::im_fokus(f.ansicht());
    const auto feld = steuer ? f.feld_von(steuer) : std::nullopt;
    if (!feld || feld->zweck != Zweck::Wert) return false;
    for (auto* k : f.ansicht()->findChildren<QAbstractButton*>())
        if (const auto w = f.feld_von(k); w && w->zweck == Zweck::Waehlen && w->pfad == feld->pfad && k->isEnabled()) {
            f.aktion(Aktion::Waehlen, k);
            return true;
        }
    return false;
}

void navigation_einrichten() {
    // Made with the form's first build.
    zusaetze().nach_bau.emplace_back([](Formular& f) { lotse(f); });
}

}  // namespace yaml_formular
