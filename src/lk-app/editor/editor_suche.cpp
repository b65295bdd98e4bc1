// Search and replace in the editor window's text.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolButton>

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "lk-app/editor/csv_modus.h"
#include "lk-app/editor/editor_teile.h"
#include "lk-app/editor/grossansicht.h"
#include "lk-app/editor/textlager.h"
#include "lk-app/formular/yaml_formular_suche.h"
#include "lk-app/plattform/qtext.h"

namespace editor {

namespace {
using qtext::qs;

// A CR LF is one line end: a match that begins or ends between the two takes the other one in as well (and
// matches that then meet become one), so that neither the marks nor the selection of a match part them.
std::vector<suche::Treffer> zeilenenden_ganz(std::vector<suche::Treffer> alle, std::string_view text) {
    // True when the offset falls between a CR and its LF. Offset 0 and the end of the text are
    // ruled out first, so both byte reads stay in range.
    const auto zwischen = [&](std::size_t ort) { return ort > 0 && ort < text.size() && text[ort] == '\n' && text[ort - 1] == '\r'; };
    std::vector<suche::Treffer> r;
    r.reserve(alle.size());
    for (auto t : alle) {
        // Moving the start back by one must lengthen the match by one, or its end would shift too.
        // CR is one byte and one cursor position, so both counts change alike: in "a\r\nb" a match
        // on "\n" at bytes [2, 3) becomes [1, 3) with start 1 and length 2.
        if (zwischen(t.byte_start)) {
            --t.byte_start;
            --t.start;
            ++t.laenge;
        }
        if (zwischen(t.byte_ende)) {
            ++t.byte_ende;
            ++t.laenge;
        }
        // Only a real overlap is merged; matches that just touch stay apart. If "\r" and "\n" are
        // matched separately in "a\r\nb", both widen to [1, 3) and become one entry of length 1 +
        // 2 - 1 = 2. Comparing with the last entry alone is enough because the matches come in
        // ascending order.
        if (!r.empty() && r.back().byte_ende > t.byte_start) {
            r.back().laenge = t.start + t.laenge - r.back().start;
            r.back().byte_ende = t.byte_ende;
        } else {
            r.push_back(t);
        }
    }
    return r;
}

// The replacement of the stretch [a, b) that a match (widened as above) covers: each match in it replaced, the
// bytes between them kept.
std::optional<std::string> ersatz_fuer(const suche::Muster& m, std::string_view text, const std::vector<suche::Treffer>& alle,
                                       std::size_t a, std::size_t b, std::string_view ersetzung) {
    std::string r;
    // The first byte of the stretch that has not been copied or replaced yet.
    std::size_t bei = a;
    for (const auto& t : alle) {
        if (t.byte_ende <= a) continue;
        // Relies on ascending order: once a match begins at or after the end of the stretch, no
        // later one can lie inside it.
        if (t.byte_start >= b) break;
        // The pattern gets the whole text and the match's own start, not the widened one. One
        // failed replacement gives up the whole stretch, so a caller never receives a partly
        // replaced text.
        auto e = m.ersatz(text, t.byte_start, ersetzung);
        if (!e) return std::nullopt;
        // Keeps what the widening added: with "\n" replaced by "X" in "a\r\nb", the stretch [1, 3)
        // yields the untouched "\r" and then "X".
        r.append(text.substr(bei, t.byte_start - bei));
        r += *e;
        bei = t.byte_ende;
    }
    r.append(text.substr(bei, b - bei));
    return r;
}

// `aktuell` counts from 0 and is shown from 1, so index 2 of 12 reads "3 von 12". An empty search
// text gives an empty label rather than "keine Treffer", and a count of 0 is handled before the
// index is looked at.
std::string zaehl_text(std::size_t n, std::optional<std::size_t> aktuell, bool nicht_leer) {
    if (!nicht_leer) return {};
    if (n == 0) return "keine Treffer";
    if (aktuell) return fmt::format("{} von {}", *aktuell + 1, n);
    if (n == 1) return "1 Treffer";
    return fmt::format("{} Treffer", n);
}
}  // namespace

// The argument is ignored: the position comes from `treffer_pos`, so callers set or reset that
// first. Tooltip and colour are set back each time because `suchfehler` may have left its message
// and its red there.
void Editor::treffer_zeigen(std::size_t) {
    const std::size_t n = ansicht_jetzt() == Ansicht::formular ? t_->form->treffer().size() : t_->treffer_liste.size();
    t_->treffer->setText(qs(zaehl_text(n, t_->treffer_pos, !t_->suchtext.empty())));
    t_->treffer->setToolTip({});
    QPalette p = t_->treffer->palette();
    p.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    t_->treffer->setPalette(p);
}

// The label carries the short notice and the tooltip the reason. Both stay until a later count or
// a change of the search field overwrites them.
void Editor::suchfehler(const std::string& text) {
    t_->treffer->setText("Ausdruck ungültig");
    t_->treffer->setToolTip(qs(text));
    QPalette p = t_->treffer->palette();
    p.setColor(QPalette::WindowText, QColor(255, 59, 48));
    t_->treffer->setPalette(p);
}

// With the remembered text gone, the next `suchen` takes a non-empty field as a new search and
// builds its matches afresh, even if the field still reads the same.
void Editor::suche_vergessen() { t_->suchtext.clear(); }

// A changed search text makes the shown matches stale: count and marks go at once, and the label says what
// starts the new search (a long text is not searched on every key).
void Editor::suchfeld_geaendert() {
    const QString feld = t_->suchfeld->text();
    if (feld.toStdString() == t_->suchtext && !t_->suchtext.empty()) return;  // the matches shown belong to it
    // The form keeps its hit sections until the next search has a list to replace them with (also when the
    // new text is no valid expression).
    if (!t_->suchtext.empty() || !t_->treffer_liste.empty()) {
        // The list and the position go together, as the position is an index into the list.
        // `auswahlen` follows once both are empty, so that it has no old match left to mark.
        t_->suchtext.clear();
        t_->treffer_liste.clear();
        t_->treffer_pos.reset();
        auswahlen();
    }
    QPalette p = t_->treffer->palette();
    p.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    t_->treffer->setPalette(p);
    t_->treffer->setText(feld.isEmpty() ? QString() : QStringLiteral("↩ sucht"));
    t_->treffer->setToolTip(feld.isEmpty() ? QString()
                                           : QStringLiteral("Die Eingabetaste sucht, Umschalt+Eingabe sucht rückwärts"));
}

void Editor::suche_setzen(std::string_view text) { t_->suchfeld->setText(qs(text)); }
void Editor::ersatz_setzen(std::string_view text) { t_->ersetzen_feld->setText(qs(text)); }
void Editor::optionen_setzen(bool gross_klein, bool ganze_woerter, bool regulaer) {
    const bool werte[3] = {gross_klein, ganze_woerter, regulaer};
    // The signals are blocked so that setting three options leads to the single search below and
    // not to a reaction per button. The order of the array is the one in which
    // `suche::Muster::neu` is given the options.
    for (std::size_t i = 0; i < 3; ++i) {
        const QSignalBlocker b(t_->optionen[i]);
        t_->optionen[i]->setChecked(werte[i]);
    }
    // A changed option leaves the search text as it was, so without this `suchen` would reuse the
    // matches found under the old options.
    suche_vergessen();
    suchen(0);
}

// Finds the matches anew only if the field differs from the remembered text; otherwise it steps
// through the list it has. `richtung` is the step: 1 for the next match, -1 for the one before, 0
// to stay.
void Editor::suchen(int richtung) {
    if (ersetzt_gerade()) {  // the text is half replaced
        QApplication::beep();
        return;
    }
    const std::string t = t_->suchfeld->text().toStdString();
    const bool anders = t != t_->suchtext;
    t_->suchtext = t;
    switch (ansicht_jetzt()) {
    case Ansicht::formular: formular_suchen(t, anders, richtung); return;
    // A new text is passed on with direction 0, so that its first search does not also take a
    // step.
    case Ansicht::tabelle: tabelle_suchen(t, anders ? 0 : richtung); return;
    case Ansicht::text: break;
    }
    if (anders) {
        t_->treffer_liste.clear();
        t_->treffer_pos.reset();
        if (!t.empty()) {
            auto m = suche::Muster::neu(t, t_->optionen[0]->isChecked(), t_->optionen[1]->isChecked(),
                                        t_->optionen[2]->isChecked());
            // Finding and widening read this same text, so the byte offsets of the matches fit it.
            const auto text = text_geteilt();
            // An invalid pattern and a search that fails midway end up in the same error, handled
            // once below.
            auto alle = m ? m->treffer(*text) : std::unexpected(m.error());
            if (!alle) {
                // The list was emptied above, so this removes the old marks before the error is
                // shown.
                auswahlen();
                suchfehler(alle.error());
                return;
            }
            t_->treffer_liste = zeilenenden_ganz(std::move(*alle), *text);
        }
        auswahlen();
    }
    const std::size_t n = t_->treffer_liste.size();
    if (n == 0) {
        treffer_zeigen(0);
        return;
    }
    std::size_t neu = 0;
    if (t_->treffer_pos) {
        const auto d = static_cast<long long>(richtung);
        // Wraps around at both ends. The sum is signed because `%` keeps the sign in C++: with 5
        // matches, going back from index 0 gives -1 % 5 = -1, then -1 + 5 = 4, the last one. Going
        // on from index 4 gives 5 % 5 = 0.
        neu = static_cast<std::size_t>(((static_cast<long long>(*t_->treffer_pos) + d) % static_cast<long long>(n) +
                                        static_cast<long long>(n)) %
                                       static_cast<long long>(n));
    } else if (const Grossansicht* g = t_->lagerfeld) {
        // Without a current match the first one starting at or after the selection is taken,
        // whatever the direction. With matches at bytes 10, 40 and 90, a selection at 50 leads to
        // index 2 and one at 95 wraps to index 0.
        const std::size_t ab = g->auswahl().first;
        const auto i = std::lower_bound(t_->treffer_liste.begin(), t_->treffer_liste.end(), ab,
                                        [](const suche::Treffer& t, std::size_t o) { return t.byte_start < o; });
        neu = i == t_->treffer_liste.end() ? 0 : static_cast<std::size_t>(i - t_->treffer_liste.begin());
    } else {
        // The same choice as above, but in cursor positions: a `QTextCursor` counts UTF-16 units
        // while the text is UTF-8, where an "ä" takes two bytes but one position. Hence `start` is
        // compared here, not `byte_start`.
        const auto ab = static_cast<std::size_t>(textfeld()->textCursor().selectionStart());
        neu = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (t_->treffer_liste[i].start >= ab) {
                neu = i;
                break;
            }
    }
    t_->treffer_pos = neu;
    auswahlen();
    const auto& tr = t_->treffer_liste[neu];
    if (Grossansicht* g = t_->lagerfeld) {
        g->cursor_setzen(tr.byte_ende, tr.byte_start);
        treffer_zeigen(neu);
        return;
    }
    QTextCursor c(textfeld()->document());
    // The first call sets position and anchor, the second moves the position alone, so exactly the
    // match is selected. `ersetzen_einen` depends on that: it replaces only a selection that
    // equals a match.
    c.setPosition(static_cast<int>(tr.start));
    c.setPosition(static_cast<int>(tr.start + tr.laenge), QTextCursor::KeepAnchor);
    textfeld()->setTextCursor(c);
    textfeld()->ensureCursorVisible();
    treffer_zeigen(neu);
}

// In the form view the search finds sections: a row of the tree is a hit when the text of its section
// (keys, values, comments and the schema's words about them) holds a non-empty match.
void Editor::formular_suchen(const std::string& t, bool anders, int richtung) {
    auto& form = *t_->form;
    if (!anders) {
        formular_treffer_gehen(richtung);
        return;
    }
    if (t.empty()) {
        t_->treffer_pos.reset();
        form.treffer_setzen({});
        formular_treffer_gehen(richtung);
        return;
    }
    auto m = suche::Muster::neu(t, t_->optionen[0]->isChecked(), t_->optionen[1]->isChecked(), t_->optionen[2]->isChecked());
    if (!m) {
        suchfehler(m.error());
        return;
    }
    t_->treffer_pos.reset();
    // A long document is searched on a thread: its hits come later, unless another search came first.
    form.treffer_suchen(std::make_shared<const suche::Muster>(std::move(*m)), [this, t, richtung](std::vector<yaml_baum::Pfad> treffer) {
        // The result may arrive after the search text or the view has changed, and is then
        // dropped. Typing in the field is enough for that, since `suchfeld_geaendert` clears the
        // remembered text.
        if (t != t_->suchtext || ansicht_jetzt() != Ansicht::formular) return;
        // Reset once more because the same search started again in the meantime steps through the
        // old hits and sets a position that means nothing in the new list.
        t_->treffer_pos.reset();
        t_->form->treffer_setzen(std::move(treffer));
        formular_treffer_gehen(richtung);
    });
    // If the callback has already run, the label shows its count and must not be overwritten, so
    // the notice appears only while the form is still busy.
    if (t_->form->beschaeftigt()) t_->treffer->setText(QStringLiteral("sucht …"));
}

void Editor::formular_treffer_gehen(int richtung) {
    auto& form = *t_->form;
    const std::size_t n = form.treffer().size();
    // Direction 0 only shows the count and leaves the selected section alone.
    if (richtung == 0 || n == 0) {
        treffer_zeigen(0);
        return;
    }
    std::size_t neu = 0;
    if (t_->treffer_pos) {
        const auto d = static_cast<long long>(richtung), nn = static_cast<long long>(n);
        neu = static_cast<std::size_t>(((static_cast<long long>(*t_->treffer_pos) + d) % nn + nn) % nn);
    } else {
        // The first step backwards begins at the last hit, the first step forwards at the first
        // one.
        neu = richtung < 0 ? n - 1 : 0;
    }
    t_->treffer_pos = neu;
    form.auswahl_setzen(form.treffer()[neu]);
    form.bauen();
    form.baum()->scrollTo(form.baum()->currentIndex());
    stelle_zeigen();
    treffer_zeigen(neu);
}

// In the table the search finds cells, whatever the options say; the current hit is where the selection and
// the current column are, so it is not remembered.
void Editor::tabelle_suchen(const std::string& t, int richtung) {
    if (t.empty()) {
        t_->treffer->clear();
        return;
    }
    // `i` is the index of the current hit and `n` the number of hits. With `n` at 0 the index has
    // no meaning and is left out, so the label reads "keine Treffer".
    const auto [i, n] = t_->csv->suchen(t, richtung);
    t_->treffer->setText(qs(zaehl_text(n, n ? std::optional<std::size_t>(i) : std::nullopt, true)));
    t_->treffer->setToolTip({});
    QPalette p = t_->treffer->palette();
    p.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    t_->treffer->setPalette(p);
}

void Editor::ersetzen_zustand() {
    const bool textansicht = ansicht_jetzt() == Ansicht::text;
    const bool geht = !nur_lesen_ && textansicht;
    // The casts give the braced list one common element type, which the three different widget
    // classes would not have by themselves.
    for (QWidget* w : {static_cast<QWidget*>(t_->ersetzen_feld), static_cast<QWidget*>(t_->ersetzen_knopf),
                       static_cast<QWidget*>(t_->alle_knopf)})
        w->setEnabled(geht);
    // The view is dealt with before the write lock, since unlocking would not help in a view where
    // replacing is not possible.
    if (!textansicht) {
        t_->ersetzen_feld->setPlaceholderText("Nur in der Text-Ansicht");
        t_->ersetzen_feld->setToolTip("Ersetzen geht in der Text-Ansicht");
        return;
    }
    t_->ersetzen_feld->setPlaceholderText(geht ? "Ersetzen durch" : "Erst freigeben (F4)");
    t_->ersetzen_feld->setToolTip(geht ? "Ersetzen durch (mit regulärem Ausdruck auch $1, ${name})"
                                       : "Erst zum Bearbeiten freigeben (F4)");
}

void Editor::suchleiste(bool an) {
    if (t_->ersetzen_zeile->isChecked() != an) {
        // Keeps the button's state in step with the row without sending its signal from here.
        const QSignalBlocker b(t_->ersetzen_zeile);
        t_->ersetzen_zeile->setChecked(an);
    }
    // Read before the row is hidden, because hiding a widget takes the focus from it and the
    // question could no longer be answered afterwards.
    const bool hatte_fokus = t_->ersetzen_feld->hasFocus();
    t_->ersetzen_reihe->setVisible(an);
    if (!an && hatte_fokus) {
        if (t_->lagerfeld) t_->lagerfeld->setFocus();
        else textfeld()->setFocus();
    }
    ersetzen_zustand();
}

void Editor::suchfeld_zeigen(bool ersetzen) {
    if (ersetzen) {
        suchleiste(true);
        // With a search text present the next thing to type is the replacement. Otherwise the
        // focus goes to the search field below, although the replace row is now open.
        if (!t_->suchfeld->text().isEmpty()) {
            t_->ersetzen_feld->setFocus();
            t_->ersetzen_feld->selectAll();
            return;
        }
    }
    t_->suchfeld->setFocus();
    t_->suchfeld->selectAll();
}

namespace {
// Refusals of a replacement: a beep and the notice in the status line.
std::optional<const char*> ersetzen_verboten(Editor::Ansicht ansicht, bool nur_lesen, bool leer) {
    // Nothing returned means that replacing is allowed. `leer` concerns the search field only; an
    // empty replacement passes and deletes the match.
    if (ansicht != Editor::Ansicht::text) return "Ersetzen geht in der Text-Ansicht";
    if (nur_lesen) return "Erst zum Bearbeiten freigeben (F4)";
    if (leer) return "Erst oben eingeben, was ersetzt werden soll";
    return std::nullopt;
}
}  // namespace

// Replaces only when the selection is exactly a match, and then looks for the next one; otherwise
// it just moves to a match. So the first call may merely select and the second replace. Returns
// true only if the text was changed.
bool Editor::ersetzen_einen() {
    if (ersetzt_gerade()) {
        QApplication::beep();
        return false;
    }
    if (auto nein = ersetzen_verboten(ansicht_jetzt(), nur_lesen_, t_->suchfeld->text().isEmpty())) {
        QApplication::beep();
        melden_status(*nein);
        return false;
    }
    const std::string muster_text = t_->suchfeld->text().toStdString();
    auto m = suche::Muster::neu(muster_text, t_->optionen[0]->isChecked(), t_->optionen[1]->isChecked(),
                                t_->optionen[2]->isChecked());
    if (!m) {
        suchfehler(m.error());
        return false;
    }
    const auto geteilt = text_geteilt();
    const std::string& text = *geteilt;
    // The matches are found again instead of taken from `treffer_liste`, which holds only the
    // widened ones. `ersatz_fuer` needs the original ones, which is why `alle` is copied and not
    // moved into the widening below.
    auto alle = m->treffer(text);
    if (!alle) {
        suchfehler(alle.error());
        return false;
    }
    const auto ganz = zeilenenden_ganz(*alle, text);
    const std::string ersetzung = t_->ersetzen_feld->text().toStdString();
    if (Grossansicht* g = t_->lagerfeld) {
        // The selection is a match (in bytes, as the store counts): it takes its replacement.
        const auto [a, b] = g->auswahl();
        for (const auto& tr : ganz) {
            if (tr.byte_start != a || tr.byte_ende != b) continue;
            auto ersatz = ersatz_fuer(*m, text, *alle, a, b, ersetzung);
            if (!ersatz) return false;
            try {
                t_->lager->ersetzen(a, b, *ersatz, false, {g->cursor(), g->anker()});
            } catch (const std::length_error&) {  // the store keeps its text
                QApplication::beep();
                melden_status(ZU_LANG);
                return false;
            }
            g->cursor_setzen(a + ersatz->size(), a);
            // The replacement may differ in length from the match, which shifts the matches behind
            // it. Forgetting the text makes `suchen` compute their offsets anew.
            t_->suchtext.clear();
            suchen(0);
            return true;
        }
        // For an unchanged search text this goes on to the next match; a changed one is searched
        // first, without a step.
        suchen(muster_text == t_->suchtext ? 1 : 0);
        return false;
    }
    const QTextCursor c = textfeld()->textCursor();
    const auto a = static_cast<std::size_t>(c.selectionStart()), l = static_cast<std::size_t>(c.selectionEnd()) - a;
    for (const auto& tr : ganz) {
        if (tr.start != a || tr.laenge != l) continue;
        // The selection was compared in cursor positions, but the replacement is cut from the
        // UTF-8 text and so needs the byte offsets of the same match.
        auto ersatz = ersatz_fuer(*m, text, *alle, tr.byte_start, tr.byte_ende, ersetzung);
        if (!ersatz) return false;
        const QString neu = t_->hinein_gleich(*ersatz);
        QTextCursor k(textfeld()->document());
        k.setPosition(static_cast<int>(a));
        k.setPosition(static_cast<int>(a + l), QTextCursor::KeepAnchor);
        k.insertText(neu);  // one undo step
        // After `insertText` the cursor stands behind the new text, so the search below goes on
        // from there.
        textfeld()->setTextCursor(k);
        t_->suchtext.clear();
        suchen(0);
        return true;
    }
    suchen(muster_text == t_->suchtext ? 1 : 0);
    return false;
}

std::size_t Editor::alle_ersetzen() {
    if (ersetzt_gerade()) {  // the button reads "Abbrechen" meanwhile
        ersetzen_abbrechen();
        return 0;
    }
    if (auto nein = ersetzen_verboten(ansicht_jetzt(), nur_lesen_, t_->suchfeld->text().isEmpty())) {
        QApplication::beep();
        melden_status(*nein);
        return 0;
    }
    // The pattern is built from the field as it stands now, so replacing works even if no search
    // has been started for that text.
    auto m = suche::Muster::neu(t_->suchfeld->text().toStdString(), t_->optionen[0]->isChecked(),
                                t_->optionen[1]->isChecked(), t_->optionen[2]->isChecked());
    if (!m) {
        suchfehler(m.error());
        return 0;
    }
    return alle_ersetzen_mit(std::move(*m), t_->ersetzen_feld->text().toStdString());
}

}  // namespace editor
