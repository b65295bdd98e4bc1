/*
 * Answers a screen reader's questions about the large text view and tells it of changes. The
 * reader counts in UTF-16 units while the store counts in bytes, so each offset passes through
 * `ort` on the way in and `versatz` on the way out. The interface object keeps no text or caret of
 * its own: it asks the view and its store afresh each time. `zugang_einrichten` must have run
 * before Qt asks for the view's interface, and the two notifying functions below it are called
 * after the view has changed.
 */
#include "lk-app/editor/grossansicht_zugang.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleWidget>
#include <QApplication>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <climits>

#include "lk-app/editor/grossansicht.h"
#include "lk-app/editor/textlager.h"
#include "lk-app/editor/textstuecke.h"

namespace editor {

namespace {
// Around an offset, a word or a sentence is looked for within this many bytes on either side (a line may be
// megabytes long).
constexpr std::size_t ZUGANG_UMGEBUNG = 4096;

// Qt's interface counts in int; a larger count stops at INT_MAX instead of wrapping to a negative
// offset.
int zugang_int(std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, INT_MAX)); }
}  // namespace

// One object serves as widget, text and editable text interface; `interface_cast` decides which of
// them a caller gets.
class GrossansichtZugang : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit GrossansichtZugang(Grossansicht* g) : QAccessibleWidget(g, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        // Decided at each request, so a view that is only being read offers no editing interface.
        if (t == QAccessible::EditableTextInterface && g()->bearbeitbar()) return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = g()->bearbeitbar();
        s.readOnly = !g()->bearbeitbar();
        s.multiLine = true;
        s.selectableText = true;
        s.focusable = true;
        return s;
    }

    // The value would be the whole text: it is read through the text interface, a part at a time.
    QString text(QAccessible::Text t) const override { return t == QAccessible::Value ? QString() : QAccessibleWidget::text(t); }

    // --- text -----------------------------------------------------------------------------------------------

    void selection(int i, int* von, int* bis) const override {
        *von = *bis = 0;
        // There is at most one selection, so another index, or none selected, gives the empty
        // range 0 to 0.
        if (i != 0 || !g()->hat_auswahl()) return;
        const auto [a, b] = g()->auswahl();
        *von = versatz(a);
        *bis = versatz(b);
    }
    int selectionCount() const override { return g()->hat_auswahl() ? 1 : 0; }
    void addSelection(int von, int bis) override { setSelection(0, von, bis); }
    void removeSelection(int i) override {
        // The caret is set to where it already stands, without a second end for a selection.
        if (i == 0 && g()->hat_auswahl()) g()->cursor_setzen(g()->cursor());
    }
    void setSelection(int i, int von, int bis) override {
        // The caret goes to `bis` and the other end to `von`, so a caller may pass them in either
        // order to choose the side the caret is on.
        if (i == 0) g()->cursor_setzen(ort(bis), ort(von));
    }
    int cursorPosition() const override { return versatz(g()->cursor()); }
    void setCursorPosition(int p) override { g()->cursor_setzen(ort(p)); }

    QString text(int von, int bis) const override {
        // An empty or reversed range ends here, before any offset is looked up.
        if (von < 0 || bis <= von) return {};
        return QString::fromStdString(lager().lesen(ort(von), ort(bis)));
    }
    int characterCount() const override { return zugang_int(lager().einheiten()); }

    // Finds the piece of kind `art` around the offset and gives its range in units of the whole
    // text. Lines come straight from the store's blocks; smaller pieces are searched for by Qt in
    // a window cut from the line. A range of -1 to -1 with no text means that the offset was
    // invalid.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType art, int* von, int* bis) const override {
        *von = *bis = -1;
        const int n = characterCount();
        // The offset just past the last unit is allowed, as the caret can stand there.
        if (offset < 0 || offset > n) return {};
        if (art == QAccessible::NoBoundary) {
            *von = 0;
            *bis = n;
            return text(0, n);
        }
        const Textlager& l = lager();
        const std::size_t o = ort(offset);
        const std::size_t block = l.block_bei(o);
        // The line with its line feed (a place on a line feed belongs to the line it ends).
        const std::size_t a = l.anfang(block);
        // The next line's start lies behind this line's feed; the last line has none and ends with
        // the text. In "ab\ncd", offset 1 gives the range 0 to 3 and offset 4 gives 3 to 5.
        const std::size_t e = block + 1 < l.bloecke() ? l.anfang(block + 1) : l.groesse();
        if (art == QAccessible::LineBoundary || art == QAccessible::ParagraphBoundary) {
            *von = versatz(a);
            *bis = versatz(e);
            return QString::fromStdString(l.lesen(a, e));
        }
        // Characters, words and sentences within the line, around the offset.
        std::size_t fa = o > a + ZUGANG_UMGEBUNG ? o - ZUGANG_UMGEBUNG : a;
        std::size_t fe = std::min(e, o + ZUGANG_UMGEBUNG);
        while (fa > a && (static_cast<unsigned char>(l.byte(fa)) & 0xC0) == 0x80) --fa;
        while (fe < e && (static_cast<unsigned char>(l.byte(fe)) & 0xC0) == 0x80) ++fe;
        const QString t = QString::fromStdString(l.lesen(fa, fe));
        // From here on positions count from the window's start; `basis` is added again for the
        // result.
        const int basis = versatz(fa);
        const int hier = std::clamp(offset - basis, 0, static_cast<int>(t.size()));
        const auto typ = art == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
                         : art == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                            : QTextBoundaryFinder::Sentence;
        QTextBoundaryFinder f(typ, t);
        f.setPosition(hier);
        // Only starts and ends of items count as borders; other places where the finder stops,
        // such as mere break opportunities, are passed over.
        const auto grenze = [&f] { return f.boundaryReasons() & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem); };
        // Back to the nearest border at or before the offset, then on to the next one. For words
        // in "ab cd", offset 4 goes back to 3 and on to 5, giving "cd"; offset 2 is itself a
        // border and gives the blank from 2 to 3.
        do {
            if (grenze()) break;
        } while (f.toPreviousBoundary() > 0);
        // The finder's position is -1 once it has run out of text, hence the lower limit here and
        // the check for `ende` below.
        const int anfang = std::max(static_cast<int>(f.position()), 0);
        while (f.toNextBoundary() >= 0 && f.position() < t.size()) {
            if (grenze()) break;
        }
        const int ende = f.position() < 0 ? static_cast<int>(t.size()) : static_cast<int>(f.position());
        *von = basis + anfang;
        *bis = basis + ende;
        return t.mid(anfang, ende - anfang);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType art, int* von, int* bis) const override {
        int a = -1, b = -1;
        textAtOffset(offset, art, &a, &b);
        *von = *bis = -1;
        // Nothing lies before a piece that starts at 0, and `a` is still -1 when the offset was
        // invalid. Otherwise the unit just before the piece belongs to the one wanted.
        if (a <= 0) return {};
        return textAtOffset(a - 1, art, von, bis);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType art, int* von, int* bis) const override {
        int a = -1, b = -1;
        textAtOffset(offset, art, &a, &b);
        *von = *bis = -1;
        // An empty piece (`b == a`) would find itself again, so it ends the search as the end of
        // the text does.
        if (b < 0 || b >= characterCount() || b == a) return {};
        return textAtOffset(b, art, von, bis);
    }

    QRect characterRect(int offset) const override {
        Grossansicht* v = g();
        const std::size_t o = ort(offset);
        const std::size_t block = lager().block_bei(o);
        // Only lines on screen have a layout to measure; an offset in another line gets an empty
        // rectangle.
        for (const auto& s : v->sichtbare()) {
            if (s.nr != block) continue;
            const std::size_t a = s.g->von;  // a long line's window, or the whole line
            if (o < a || o - a > s.g->bytes) return {};
            // Three counts follow one another: bytes from the start of the laid-out text, UTF-16
            // units from there, and the place in the layout, which `im_layout` gives.
            const auto u = static_cast<int>(utf16_laenge(std::string_view(s.g->utf8).substr(0, o - a)));
            const QTextLayout& l = *s.g->layout;
            const int lu = v->im_layout(*s.g, u);
            QTextLine z = l.lineForTextPosition(lu);
            if (!z.isValid()) z = l.lineAt(std::max(l.lineCount() - 1, 0));
            if (!z.isValid()) return {};
            const qreal x = s.g->x + z.cursorToX(lu);
            // The width reaches to the next place in the layout; at its end there is none, so one
            // pixel stands for the caret's place.
            const qreal x2 = lu < l.text().size() ? s.g->x + z.cursorToX(lu + 1) : x + 1;
            const QRectF r(x - v->waagrecht(), s.oben + z.y(), std::max<qreal>(x2 - x, 1), z.height());
            return QRect(v->viewport()->mapToGlobal(r.topLeft().toPoint()), r.size().toSize());
        }
        return {};
    }
    int offsetAtPoint(const QPoint& p) const override {
        Grossansicht* v = g();
        const QPoint hier = v->viewport()->mapFromGlobal(p);
        if (!v->viewport()->rect().contains(hier)) return -1;
        return versatz(v->ort_bei(hier));
    }
    void scrollToSubstring(int von, int) override {
        Grossansicht* v = g();
        const std::size_t block = lager().block_bei(ort(von));
        const auto seite = static_cast<std::size_t>(std::max(v->verticalScrollBar()->pageStep(), 1));
        if (block < v->erste() || block >= v->erste() + seite) v->zeigen_ab(block > seite / 2 ? block - seite / 2 : 0, v->waagrecht());
    }
    QString attributes(int offset, int* von, int* bis) const override {
        *von = *bis = offset;
        return {};
    }

    // --- editing --------------------------------------------------------------------------------------------

    void deleteText(int von, int bis) override { replaceText(von, bis, {}); }
    void insertText(int offset, const QString& t) override { replaceText(offset, offset, t); }
    void replaceText(int von, int bis, const QString& t) override {
        // Inserting and deleting come through here too, as an empty range and an empty text. The
        // view is asked again because a caller may have kept the interface since it was editable.
        if (!g()->bearbeitbar() || von < 0 || bis < von) return;
        g()->aendern(ort(von), ort(bis), t.toStdString(), false);
    }

private:
    // The cast holds because `zugang_fabrik` makes this object for that class alone.
    Grossansicht* g() const { return static_cast<Grossansicht*>(widget()); }
    const Textlager& lager() const { return g()->lager(); }
    // Negative offsets count as 0.
    std::size_t ort(int offset) const { return lager().ort_bei_einheit(static_cast<std::size_t>(std::max(offset, 0))); }
    int versatz(std::size_t ort) const { return zugang_int(lager().einheiten_bis(ort)); }
};

namespace {
QAccessibleInterface* zugang_fabrik(const QString& klasse, QObject* o) {
    // Qt passes the class name with its namespace, so renaming either means changing this string.
    // A null result leaves the object to other factories.
    if (klasse == QLatin1String("editor::Grossansicht") && o && o->isWidgetType())
        return new GrossansichtZugang(static_cast<Grossansicht*>(o));
    return nullptr;
}
}  // namespace

void zugang_einrichten() {
    static const bool eingerichtet = [] {
        QAccessible::installFactory(zugang_fabrik);
        return true;
    }();
    (void)eingerichtet;
}

void zugang_cursor(Grossansicht* g) {
    // With nobody listening, the offset conversions are spared at each caret move.
    if (!QAccessible::isActive()) return;
    const int c = zugang_int(g->lager().einheiten_bis(g->cursor()));
    if (g->hat_auswahl()) {
        const auto [a, b] = g->auswahl();
        QAccessibleTextSelectionEvent e(g, zugang_int(g->lager().einheiten_bis(a)), zugang_int(g->lager().einheiten_bis(b)));
        // The event takes the selection's end for the caret by default, but the caret may stand at
        // its start.
        e.setCursorPosition(c);
        QAccessible::updateAccessibility(&e);
    }
    QAccessibleTextCursorEvent e(g, c);
    QAccessible::updateAccessibility(&e);
}

void zugang_geaendert(Grossansicht* g, std::size_t wo, const std::optional<std::string>& weg,
                      const std::optional<std::string>& neu) {
    if (!QAccessible::isActive()) return;
    // The text before `wo` is the same before and after the change, so the offset from the new
    // text fits both.
    const int p = zugang_int(g->lager().einheiten_bis(wo));
    // An unknown text is passed as an empty one; the listener can't tell the two apart.
    QAccessibleTextUpdateEvent e(g, p, weg ? QString::fromStdString(*weg) : QString(), neu ? QString::fromStdString(*neu) : QString());
    QAccessible::updateAccessibility(&e);
}

}  // namespace editor
