#pragma once
// A long text shown straight from its UTF-8 bytes (a `Textlager`): only the lines in view are decoded and laid
// out, in the text view's font, tab stops and margin, beside the same line numbers; of a very long line only a
// window round what is in view. Locked, it shows and scrolls and a key that would edit beeps (while a text goes
// into the text view behind it, or a replacement runs), or, when it may be selected in (`waehlbar`), has caret
// and selection as well; open for editing, it is the editor of a long text, with caret, selection, typing, the
// clipboard, undo and redo, the marks of the search, the colours of the file's language, text being composed by
// an input method, and the text interface of assistive technology. A CR right before a line feed belongs to the
// line end: the caret never stands between the two. Main thread only.
#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <optional>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace editor {

class Textlager;

// The byte offsets where the lines of a text start: 0, then the byte after every line feed (so a final line
// feed gives an empty last line, as the text view has one). The text is shorter than 4 GiB.
std::vector<std::uint32_t> zeilen_index(std::string_view utf8);

// The line numbers of the text view and of this view look alike: their font, and one number drawn
// right-aligned in a ruler of the given width at the top of its line.
QFont lineal_schrift();
inline constexpr int LINEAL_RECHTS = 6;  // the numbers' distance to the ruler's right edge
void lineal_nummer(QPainter& p, const QFont& schrift, int breite, qreal oben, std::size_t nr, const QColor& farbe);

class Grossansicht : public QAbstractScrollArea {
    Q_OBJECT

public:
    // How the text view draws its text: font, text options (tab stops), margin round the text, and the two
    // characters that stand in for CR and U+2029 inside it.
    struct Art {
        QFont schrift;
        QTextOption option;
        qreal rand = 0;
        char16_t cr = 0, ps = 0;
        bool nummern = true;
    };
    // Lies over `bedeckt` (the text view) in its parent, keeping its place and size. The text is shorter than
    // 4 GiB (the text view holds less); its line starts are made here unless they are given (shared, not
    // copied: a copy of a long text's line starts is tens of milliseconds of fresh pages).
    Grossansicht(QWidget* bedeckt, std::shared_ptr<const std::string> text, Art art,
                 std::shared_ptr<const std::vector<std::uint32_t>> anfaenge = {});
    // The same over a store that may be edited (shared with the window, which changes it as well: a replace
    // all swaps its text). The view follows every change of the store.
    Grossansicht(QWidget* bedeckt, std::shared_ptr<Textlager> lager, Art art);
    ~Grossansicht() override;

    Textlager& lager() const { return *lager_; }
    void art_setzen(Art art);  // a new font size, tab width or stand-ins
    const Art& art() const { return art_; }

    // Locked (the default) or open for editing.
    void bearbeitbar(bool an);
    bool bearbeitbar() const { return bearbeitbar_; }
    // Locked, the caret, the arrows, the mouse and the selection still work (a locked text is read, searched
    // and copied); without it a locked view only shows and scrolls.
    void waehlbar(bool an);
    bool waehlbar() const { return waehlbar_; }
    // The caret and the other end of the selection, as byte places on character boundaries.
    std::size_t cursor() const { return cursor_; }
    std::size_t anker() const { return anker_; }
    bool hat_auswahl() const { return cursor_ != anker_; }
    std::pair<std::size_t, std::size_t> auswahl() const;  // [from, to)
    std::string auswahl_text() const;
    // Moves the caret (and the anchor: to the caret when not given) and scrolls it into view; a place far
    // from the view puts its line in the middle.
    void cursor_setzen(std::size_t cursor, std::optional<std::size_t> anker = std::nullopt);
    // The caret's 1-based line and its column in UTF-16 units (1-based), and the UTF-16 units selected.
    std::pair<std::size_t, std::size_t> zeile_spalte() const { return zeile_spalte(cursor_); }
    // The same for any place.
    std::pair<std::size_t, std::size_t> zeile_spalte(std::size_t ort) const;
    std::size_t markiert_einheiten() const;
    // Editing, as the keys and the menu do it (each beeps and does nothing while locked or when there is
    // nothing to do): the selection (or nothing) becomes `text`.
    void eingeben(std::string_view utf8);
    void kopieren() const;
    void ausschneiden();
    void einsetzen();
    void alles_waehlen();
    void rueckgaengig();
    void wiederholen();
    // The marks of the search: the ranges within [from, to) to mark, sorted; asked for the lines in view.
    std::function<std::vector<std::pair<std::size_t, std::size_t>>(std::size_t von, std::size_t bis)> marken;
    void marken_neu();  // the marks changed: draws them again
    // The current match among the marks, drawn in a colour of its own.
    void marke_aktuell(std::optional<std::pair<std::size_t, std::size_t>> m);
    // The colours of block `nr`: runs in UTF-16 units of the block (as `block_text` holds it) and their colour.
    // Asked whenever the block is laid out or drawn: a block whose colours changed is laid out anew. A window of a
    // long line takes those within it.
    struct Farbe {
        std::size_t start = 0, laenge = 0;
        QColor farbe;
        bool operator==(const Farbe&) const = default;
    };
    std::function<std::vector<Farbe>(std::size_t nr)> farben;
    void farben_neu();  // the colours may have changed: draws the lines in view again
    // Text an input method is composing: shown at the caret, not part of the text.
    const QString& vorschrift() const { return vorschrift_; }
    // What Tab inserts, and the indentation of a new line after `vorher` (the line's text up to the caret); none
    // when not set. Return puts the line end the text uses in front of it (`zeilenende`).
    std::function<std::string()> tabulator;
    std::function<std::string(std::string_view vorher)> einzug;
    // The line end of the text: CR LF when its first line ends so, else a line feed.
    std::string_view zeilenende() const;

    // The text view's blocks (one more than line feeds), each a numbered line.
    std::size_t bloecke() const;
    // The first block in view and the horizontal offset in pixels, as the text view's scroll bars count them.
    std::size_t erste() const;
    int waagrecht() const;
    void zeigen_ab(std::size_t block, int waagrecht = 0);
    void nummern(bool an);
    // The line (1-based) whose number the ruler shows in red: the line of the check's error.
    void fehlerzeile(std::optional<std::size_t> nr);
    // The blocks drawn by the last paint, [from, to).
    std::pair<std::size_t, std::size_t> gezeichnet() const { return gezeichnet_; }
    // Block `nr` as the text view holds it (stand-ins in place of CR and U+2029).
    QString block_text(std::size_t nr) const;
    // How many lines were laid out so far (each layout of a line, or of a window of it, counts), and their bytes.
    std::uint64_t gesetzt_zahl() const { return gesetzt_zahl_; }
    std::uint64_t gesetzt_bytes() const { return gesetzt_bytes_; }

    // Escape (the window closes, as from the text view); the first block in view changed; the caret or the
    // selection moved; the text changed (after the view has followed it: where, bytes gone, bytes come).
    std::function<void()> bei_esc;
    std::function<void()> bei_bewegt;
    std::function<void()> bei_cursor;
    std::function<void(std::size_t wo, std::size_t weg, std::size_t neu)> bei_aenderung;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery q) const override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    bool event(QEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    class Lineal;
    friend class GrossansichtZugang;  // the text interface of assistive technology
    struct Hoerer;  // this view's hook in the store
    // A line laid out: all of it, or of a long line a window [von, von + bytes), whose layout starts at `x` in
    // the view's text (a whole line's layout holds the margin itself: its `x` is 0).
    struct Gesetzt {
        std::unique_ptr<QTextLayout> layout;
        qreal hoehe = 0;
        std::size_t von = 0;
        std::size_t bytes = 0;
        qreal x = 0;
        bool fenster = false;
        std::string utf8;           // those bytes
        std::vector<Farbe> farben;  // the colours it was laid out with (of the block)
        std::pair<std::uint64_t, std::uint64_t> farben_von{UINT64_MAX, 0};  // the states they were asked for in
        int vorschrift = -1;        // where it holds the text being composed (units), -1 for nowhere
    };
    // The blocks in view from the first one on, with their tops, laid out (kept from the paint before).
    struct Sichtbar {
        std::size_t nr;
        qreal oben;
        const Gesetzt* g;
    };
    std::vector<Sichtbar> sichtbare();
    // Lays block `nr` out: all of a short line; of a long one a window that holds the place `ort` (with what
    // follows it) or the place at `x` (in the view's text), and what is in view when that lies near.
    const Gesetzt& setzen(std::size_t nr, std::optional<std::size_t> ort = std::nullopt,
                          std::optional<qreal> x = std::nullopt);
    static int einheit_in(const Gesetzt& g, std::size_t ort);
    static std::size_t ort_in(const Gesetzt& g, int u);
    // The place where the content of block `nr` ends: before the CR of a CR LF, else at its end.
    std::size_t inhalt_ende(std::size_t nr) const;
    // Whether `ort` lies between a CR and the line feed after it; the place before that CR when it does.
    bool zwischen(std::size_t ort) const;
    std::size_t erlaubt(std::size_t ort) const;
    // UTF-16 units of block `nr` from its start to `ort`, and the place of a character from which on `u` units
    // lie before it (the block's end at most), from the store's counts.
    std::size_t einheiten_bis(std::size_t nr, std::size_t ort) const;
    std::size_t ort_nach_einheiten(std::size_t nr, std::size_t u) const;
    // The width of a long line: its units in columns.
    qreal breite_geschaetzt(std::size_t nr) const;
    void bereiche();
    void folgen(std::size_t wo, std::size_t weg, std::size_t neu);
    bool aendern(std::size_t von, std::size_t bis, std::string_view text, bool zusammen);
    void bewegen(std::size_t ort, bool erweitern, bool x_behalten = false);
    void sichtbar_machen(bool mitte);
    std::size_t ort_bei(QPointF p);
    std::size_t zeichen_weiter(std::size_t ort, bool wort);
    std::size_t zeichen_zurueck(std::size_t ort, bool wort);
    std::size_t senkrecht(std::size_t ort, bool runter);
    std::pair<std::size_t, std::size_t> zeilen_rand(std::size_t ort);
    std::optional<QRectF> cursor_rechteck();
    void blinken_neu();
    std::size_t einheiten(std::size_t von, std::size_t bis) const;
    // A place of the block's text (UTF-16 units) in its layout, which may hold the text being composed.
    int im_layout(const Gesetzt& g, int u) const;
    // The caret or the selection moved: the window and assistive technology hear of it.
    void gemeldet();
    void lineal_malen(QPaintEvent* e, QWidget* w);
    int lineal_breite_jetzt() const;
    void raender();

    QPointer<QWidget> bedeckt_;
    std::shared_ptr<Textlager> lager_;
    bool bearbeitbar_ = false;
    bool waehlbar_ = false;
    std::size_t cursor_ = 0, anker_ = 0;
    Art art_;
    qreal zeile_hoehe_ = 0;
    qreal breiteste_ = 0;  // the widest line laid out so far, margins included (the text view's document width)
    std::unordered_map<std::size_t, Gesetzt> gesetzt_;
    qreal zeichen_breite_ = 8;  // a column's width in the font, for the places of a long line
    std::pair<std::size_t, std::size_t> gezeichnet_{0, 0};
    std::size_t gemeldet_ = 0;
    Lineal* lineal_ = nullptr;
    std::size_t bloecke_ = 0, groesse_ = 0;      // the store's before the change the view follows
    std::optional<std::size_t> nach_eigener_;    // where an edit of this view puts the caret
    bool eigen_ = false;                         // an edit of this view runs: it reports the caret itself
    std::optional<std::size_t> fehlerzeile_;
    std::optional<qreal> ziel_x_;                // up and down keep this x
    QBasicTimer blinken_;
    bool blink_an_ = true;
    bool ziehen_ = false;
    std::uint64_t gesetzt_zahl_ = 0, gesetzt_bytes_ = 0;
    std::uint64_t farben_stand_ = 0;  // counts `farben_neu`
    // The UTF-16 units of the last selection counted, to count only what a step of it added or took away.
    mutable std::size_t mk_von_ = 0, mk_bis_ = 0, mk_n_ = 0;
    mutable std::uint64_t mk_stand_ = UINT64_MAX;
    std::optional<std::pair<std::size_t, std::size_t>> marke_aktuell_;
    // The text being composed, its formats (from its start) and its caret (-1: hidden).
    QString vorschrift_;
    QList<QTextLayout::FormatRange> vorschrift_formate_;
    int vorschrift_cursor_ = 0;
    // The bytes an edit of this view takes away, while assistive technology listens (to tell it what went).
    std::optional<std::string> weg_text_;
};

}  // namespace editor
