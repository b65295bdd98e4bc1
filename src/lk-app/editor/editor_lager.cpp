// A long text in the window: held in a store of its own and edited in the light view, which lies over the
// (empty) text view in its place. Qt's document needs seconds for millions of lines and microseconds for each
// edit of a replace all; the store takes the text as it was read, and a replace all swaps the whole text, so
// that neither grows with the number of lines or matches.
//
// The text stays in the store when edits bring it below the colouring limit (and back beyond it): moving it into
// the text view would cost the store's undo history, or a translation of it into the document's. Below the limit
// the light view is coloured from the language, a line at a time, only the lines it draws.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <climits>
#include <deque>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "lk-app/editor/csv_modus.h"
#include "lk-app/editor/editor_teile.h"
#include "lk-app/editor/grossansicht.h"
#include "lk-app/editor/markdown.h"
#include "lk-app/editor/sprachen/text.h"
#include "lk-app/editor/textlager.h"
#include "lk-app/plattform/qtext.h"

namespace editor {

namespace {

using qtext::qs;

// The light view shows and hides with the text view it covers (the Markdown preview alone, the form).
class Sichtbarkeit : public QObject {
public:
    Sichtbarkeit(QWidget* bedeckt, Grossansicht* g) : QObject(g), g_(g) { bedeckt->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::ShowToParent) g_->show();
        else if (e->type() == QEvent::HideToParent) g_->hide();
        return false;
    }

private:
    Grossansicht* g_;
};

// The view that holds the text view (and the outline and preview beside it): while a light view lies over the
// text view (a long text's store, or a replace all's run), the text view behind it, empty or being filled, is
// left out of its children; assistive technology finds the light view as the window's text, and no other.
class MitteZugang : public QAccessibleWidget {
public:
    MitteZugang(QWidget* mitte, QWidget* text) : QAccessibleWidget(mitte), text_(text) {}
    int childCount() const override { return static_cast<int>(kinder().size()); }
    QAccessibleInterface* child(int i) const override {
        const auto k = kinder();
        return i >= 0 && static_cast<std::size_t>(i) < k.size() ? k[static_cast<std::size_t>(i)] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* a) const override {
        const auto k = kinder();
        const auto i = std::find(k.begin(), k.end(), a);
        return i == k.end() ? -1 : static_cast<int>(i - k.begin());
    }

private:
    std::vector<QAccessibleInterface*> kinder() const {
        const bool bedeckt = widget()->findChild<Grossansicht*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
        std::vector<QAccessibleInterface*> v;
        for (int i = 0, n = QAccessibleWidget::childCount(); i < n; ++i) {
            QAccessibleInterface* k = QAccessibleWidget::child(i);
            if (k && !(bedeckt && k->object() == text_)) v.push_back(k);
        }
        return v;
    }

    QWidget* text_;  // a child: it lives as long as this interface
};

QAccessibleInterface* mitte_zugang(const QString& klasse, QObject* o) {
    // The holder is a plain widget; asked for every other one as well, this answers only for an editor's.
    if (klasse != QLatin1String("QWidget") || !o || !o->isWidgetType()) return nullptr;
    auto* w = static_cast<QWidget*>(o);
    auto* e = dynamic_cast<Editor*>(w->window());
    if (!e || !e->textfeld() || e->textfeld()->parentWidget() != w) return nullptr;
    return new MitteZugang(w, e->textfeld());
}

// The holder's children changed for assistive technology (a light view came or went).
void kinder_gewechselt(QWidget* mitte) {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent ev(mitte, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&ev);
}

// A block of the store as the language reads it: UTF-16, without its line feed.
std::u16string lager_zeile(const Textlager& l, std::size_t nr) {
    return sprachen::text::utf16(l.lesen(l.anfang(nr), l.ende(nr)));
}

// The lines after block `nr` for a line-wise language, read as it asks for them.
class Folgende {
public:
    Folgende(const Textlager& l, std::size_t nr) : l_(l), nr_(nr) {}
    std::optional<std::u16string_view> operator()(std::size_t k) {
        while (zeilen_.size() <= k) {
            const std::size_t b = nr_ + 1 + zeilen_.size();
            if (b >= l_.bloecke()) return std::nullopt;
            zeilen_.push_back(lager_zeile(l_, b));
        }
        return std::u16string_view(zeilen_[k]);
    }

private:
    const Textlager& l_;
    std::size_t nr_;
    std::deque<std::u16string> zeilen_;
};

// The lines' colours are kept for this many lines at most (a view shows a few dozen).
constexpr std::size_t FARBZEILEN = 4096;

}  // namespace

void mitte_zugang_einrichten() {
    static const bool einmal = [] {
        QAccessible::installFactory(mitte_zugang);
        return true;
    }();
    (void)einmal;
}

bool Editor::im_lager() const { return t_->lager != nullptr; }
Grossansicht* Editor::lagerfeld() const { return t_->lagerfeld; }

std::size_t Editor::caret_zeile() const {
    if (t_->lagerfeld) return t_->lager->block_bei(std::min(t_->lagerfeld->cursor(), t_->lagerfeld->anker()));
    const int ort = textfeld()->textCursor().selectionStart();
    return static_cast<std::size_t>(std::max(textfeld()->document()->findBlock(ort).blockNumber(), 0));
}

void Editor::zur_zeile(std::size_t zeile) {
    if (Grossansicht* g = t_->lagerfeld) {
        if (zeile >= t_->lager->bloecke()) return;
        g->cursor_setzen(t_->lager->anfang(zeile));
        g->zeigen_ab(zeile, 0);
        return;
    }
    const QTextBlock b = textfeld()->document()->findBlockByNumber(static_cast<int>(zeile));
    if (!b.isValid()) return;
    QTextCursor c(textfeld()->document());
    c.setPosition(b.position());
    textfeld()->setTextCursor(c);
    // Each line is one block and one scroll step (the text does not wrap): the line goes to the top.
    textfeld()->verticalScrollBar()->setValue(b.blockNumber());
}

void Editor::zeilen_lesen(std::size_t von, const std::function<bool(std::string_view)>& f) const {
    if (const Textlager* l = t_->lager.get()) {
        for (std::size_t nr = von; nr < l->bloecke(); ++nr)
            if (!f(l->lesen(l->anfang(nr), l->ende(nr)))) return;
        return;
    }
    if (von > static_cast<std::size_t>(INT_MAX)) return;
    for (QTextBlock b = textfeld()->document()->findBlockByNumber(static_cast<int>(von)); b.isValid(); b = b.next())
        if (!f(t_->heraus(b.text()))) return;
}

std::shared_ptr<const std::string> Editor::text_geteilt() const {
    if (t_->lager) return t_->lager->ganz();
    if (t_->utf8 && t_->utf8_stand == t_->inhalt_stand) return t_->utf8;
    return std::make_shared<const std::string>(text_jetzt());
}

Textlager::Abzug Editor::text_abzug() const {
    if (t_->lager) return t_->lager->abzug();
    Textlager::Abzug a;
    a.ganz = text_geteilt();
    a.groesse = a.ganz->size();
    return a;
}

void Editor::lager_oeffnen(std::shared_ptr<const std::string> text,
                           std::shared_ptr<const std::vector<std::uint32_t>> zeilen) {
    // The text view stays empty below, its highlighter idle; the stand-ins are those of the long text.
    text_laden({});
    t_->stellvertreter_waehlen(*text);
    faerber_anhaengen(false);
    t_->zeilenweise = false;
    t_->lagerfarben = Lagerfarben{};
    t_->lager = std::make_shared<Textlager>(std::move(text), zeilen && !zeilen->empty() ? std::move(zeilen) : nullptr);
    QTextDocument* d = textfeld()->document();
    auto* g = new Grossansicht(textfeld(), t_->lager,
                               {textfeld()->font(), d->defaultTextOption(), d->documentMargin(), t_->cr, t_->ps, t_->nummern->isChecked()});
    g->setObjectName("Lagerfeld");
    g->waehlbar(true);  // locked, it is read, searched and copied
    new Sichtbarkeit(textfeld(), g);
    g->bei_esc = [this] { close(); };
    g->bei_cursor = [this] {
        stelle_zeigen();
        if (t_->md) t_->md->auswahl_folgen();
    };
    g->bei_bewegt = [this] {
        if (t_->md) t_->md->rollen_folgen();
    };
    g->bei_aenderung = [this](std::size_t wo, std::size_t weg, std::size_t neu) { lager_geaendert(wo, weg, neu); };
    g->farben = [this](std::size_t nr) -> std::vector<Grossansicht::Farbe> {
        Lagerfarben& f = t_->lagerfarben;
        if (!f.an || !t_->lager || nr >= t_->lager->bloecke()) return {};
        if (const auto i = f.zeilen.find(nr); i != f.zeilen.end()) return i->second;
        const Textlager& l = *t_->lager;
        std::vector<sprache::Farbspanne> spannen;
        std::size_t laenge = 0;
        if (sprache_->zeilenweise()) {
            // The states of the lines before it, from the last one known.
            std::vector<sprache::Farbspanne> weg;
            while (f.zustand.size() <= nr) {
                const std::size_t b = f.zustand.size() - 1;
                Folgende danach(l, b);
                weg.clear();
                f.zustand.push_back(sprache_->zeile_faerben(lager_zeile(l, b), f.zustand[b], std::ref(danach), weg));
            }
            const std::u16string zeile = lager_zeile(l, nr);
            laenge = zeile.size();
            Folgende danach(l, nr);
            sprache_->zeile_faerben(zeile, f.zustand[nr], std::ref(danach), spannen);
        } else {
            // The whole text's spans that reach into the line, from its start.
            const std::size_t u0 = l.einheiten_bis(l.anfang(nr)), u1 = l.einheiten_bis(l.ende(nr));
            laenge = u1 - u0;
            auto i = std::lower_bound(f.ganz.begin(), f.ganz.end(), u0,
                                      [](const sprache::Farbspanne& s, std::size_t u) { return s.start + s.laenge <= u; });
            for (; i != f.ganz.end() && i->start < u1; ++i) {
                const std::size_t a = std::max(i->start, u0);
                spannen.push_back({a - u0, i->start + i->laenge - a, i->art});
            }
        }
        std::vector<Grossansicht::Farbe> v;
        v.reserve(spannen.size());
        for (const auto& s : spannen) {
            if (s.start >= laenge || s.laenge == 0) continue;
            v.push_back({s.start, std::min(s.laenge, laenge - s.start), farbart_farbe(s.art)});
        }
        if (f.zeilen.size() >= FARBZEILEN) f.zeilen.clear();
        f.zeilen.emplace(nr, v);
        return v;
    };
    g->tabulator = [this] { return sprache_->tab(); };
    g->einzug = [this](std::string_view vorher) { return sprache_->neuer_einzug(std::string(vorher)); };
    // The marks of the matches within the lines asked for (the list is in text order).
    g->marken = [this](std::size_t von, std::size_t bis) {
        std::vector<std::pair<std::size_t, std::size_t>> m;
        const auto& alle = t_->treffer_liste;
        auto i = std::lower_bound(alle.begin(), alle.end(), von,
                                  [](const suche::Treffer& t, std::size_t o) { return t.byte_ende <= o; });
        for (; i != alle.end() && i->byte_start < bis; ++i) m.emplace_back(i->byte_start, i->byte_ende);
        return m;
    };
    t_->lagerfeld = g;
    // Whatever gives the text view the focus (the table going, the search bar closing) gives it to this view.
    textfeld()->setFocusProxy(g);
    const bool fokus = !focusWidget() || focusWidget() == textfeld();
    g->setVisible(textfeld()->isVisible() || !isVisible());
    g->raise();
    if (fokus) g->setFocus();
    kinder_gewechselt(t_->mitte);
}

void Editor::lager_schliessen() {
    if (!t_->lager) return;
    if (Grossansicht* g = t_->lagerfeld) {
        const bool fokus = focusWidget() == g;
        g->bei_cursor = nullptr;
        g->bei_aenderung = nullptr;
        delete g;
        if (fokus) textfeld()->setFocus();
        kinder_gewechselt(t_->mitte);
    }
    t_->lager.reset();
    t_->form->lager_vergessen();
    t_->lagerfarben = Lagerfarben{};
    textfeld()->setFocusProxy(nullptr);
}

void Editor::lager_geaendert(std::size_t wo, std::size_t, std::size_t) {
    ++t_->inhalt_stand;
    // The lines' colours go; the states stay up to the changed line, or further up while the lines there wait
    // for what follows them.
    Lagerfarben& f = t_->lagerfarben;
    f.zeilen.clear();
    if (f.an) {
        std::size_t r = t_->lager->block_bei(wo);
        while (r > 0 && r < f.zustand.size() && (f.zustand[r] & sprache::WARTET)) --r;
        if (f.zustand.size() > r + 1) f.zustand.resize(r + 1);
    }
    // "n ersetzt" no longer says what the text holds.
    if (t_->suchtext.empty()) t_->treffer->clear();
    text_geaendert(t_->lager->block_bei(wo));
    stelle_zeigen();
}

void Editor::lager_faerben(bool jetzt_gross) {
    Lagerfarben& f = t_->lagerfarben;
    f.zeilen.clear();
    if (jetzt_gross) {
        f.an = false;
        std::vector<sprache::Farbspanne>().swap(f.ganz);
    } else {
        // States of another language, or of a text that went beyond the limit meanwhile, say nothing.
        if (!f.an || f.sprache != sprache_.get()) f.zustand.assign(1, 0);
        f.an = true;
        f.sprache = sprache_.get();
        if (sprache_->zeilenweise()) std::vector<sprache::Farbspanne>().swap(f.ganz);
        else f.ganz = sprache_->faerben(*t_->lager->ganz());
    }
    if (t_->lagerfeld) t_->lagerfeld->farben_neu();
}

void Editor::grenze_gekreuzt(bool jetzt_gross) {
    t_->gross_war = jetzt_gross;
    // What a text beyond the limit does without (the table, the preview; the form opens at any length) is
    // offered exactly below it; a view that went away comes back (the preview as last chosen), once the change
    // that crossed the limit is handled.
    if (t_->csv->ist_csv()) t_->formular->setEnabled(!jetzt_gross);
    t_->md->grenze_gekreuzt(jetzt_gross);
    QTimer::singleShot(0, this, [this] {
        const bool g = gross();
        if (g != t_->gross_war) return;  // crossed back meanwhile
        if (g && t_->csv->an()) t_->csv->ansicht(false);
        t_->md->grenze_ansicht(g);
    });
}

bool Editor::lager_umstellen(std::size_t von, std::size_t bis, const std::vector<Textlager::Teil>& teile, std::size_t ort) {
    return lager_schreiben([&](const Grossansicht& g) {
        t_->lager->umstellen(von, bis, teile, {g.cursor(), g.anker()}, std::pair{ort, ort});
    });
}

void Editor::lager_ersetzt(Ersetzungsvorbereitung& v) {
    Grossansicht* g = t_->lagerfeld;
    if (v.nachher.size() > LAENGSTER_TEXT) {
        sperren(false);
        melden_status(ZU_LANG);
        QApplication::beep();
        return;
    }
    using Zeilen = std::vector<std::uint32_t>;
    auto neu = std::make_shared<const std::string>(std::move(v.nachher));
    auto zeilen = std::make_shared<const Zeilen>(std::move(v.zeilen_nachher));
    t_->treffer_liste.clear();
    t_->treffer_pos.reset();
    const std::size_t n = neu->size();
    const std::pair nachher{std::min(v.orte[0], n), std::min(v.orte[1], n)};
    t_->lager->ersetzen_ganz(std::move(neu), std::move(zeilen), {g->cursor(), g->anker()}, nachher);
    sperren(false);
    melden_status("");
    // The caret stays with its text, and the view shows the line that was at its top.
    const std::size_t oben = t_->lager->block_bei(v.orte[2]);
    g->cursor_setzen(nachher.first, nachher.second);
    g->zeigen_ab(oben, g->waagrecht());
    t_->suchtext.clear();
    t_->treffer_liste.clear();
    t_->treffer_pos.reset();
    auswahlen();
    t_->treffer->setText(qs(fmt::format("{} ersetzt", v.ersetzt)));
    stelle_zeigen();
}

}  // namespace editor
