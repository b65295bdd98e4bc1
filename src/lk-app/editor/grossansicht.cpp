#include "lk-app/editor/grossansicht.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "lk-app/editor/editor.h"
#include "lk-app/editor/grossansicht_zugang.h"
#include "lk-app/editor/textlager.h"
#include "lk-app/editor/textstuecke.h"
#include "lk-vfs/lib.h"

namespace editor {

namespace {
// A line up to this many bytes is laid out whole. Of a longer one only a window is, round what is in view or
// asked for: a line of megabytes would take seconds, and forty lines of 8 KiB in view made each key draw 320 KiB. Sideways, the places of such a line are its UTF-16 units
// times a column's width (exact in a fixed font), and in a window as it is laid out from there.
constexpr std::size_t GANZ_BIS = 4 * 1024;
// What the input methods are told of the caret's line at most.
constexpr std::size_t ERSTER_TEIL = 16 * 1024;
// A window holds this much more on either side of what it must, so that the next keys and a little scrolling
// find it laid out; what lies no further than FENSTER_NAH from the view goes into the view's window.
constexpr std::size_t FENSTER_RESERVE = 1024;
constexpr std::size_t FENSTER_NAH = 16 * 1024;
// A long line's units are kept at every this many bytes.
constexpr std::size_t STUETZE = 64 * 1024;
// In a window a line separator is drawn as this character (one unit, as it is): a window is one line of the
// view, so that its height and its places sideways do not depend on where it begins.
constexpr char16_t TRENNER_ZEICHEN = 0x21B5;
// Beyond the caret a line is laid out this much further, so that the next character (a cluster of several
// code points as well) is in its layout.
constexpr std::size_t NACH_CURSOR = 256;
// The search's marks, the current match and the line of the check's error, as the text view draws them.
const QColor MARKE(255, 204, 0, 115);
const QColor MARKE_AKTUELL(255, 149, 0, 200);
const QColor FEHLERZEILE(255, 59, 48, 56);
// What assistive technology is told of an edit's text, at most (more would be copied for nothing).
constexpr std::size_t ZUGANG_HOECHSTENS = 64 * 1024;

// The byte offset in `b` of UTF-16 position `u` (the end when behind it).
std::size_t byte_bei(std::string_view b, int u) {
    std::size_t i = 0;
    int n = 0;
    while (i < b.size() && n < u) {
        const auto c = static_cast<unsigned char>(b[i]);
        const std::size_t l = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        n += l == 4 ? 2 : 1;
        i += l;
    }
    return std::min(i, b.size());
}

int einheit_bei(std::string_view b, std::size_t bytes) {
    // (The stand-ins for CR and U+2029 take one unit each, as the characters they stand for.)
    return static_cast<int>(utf16_laenge(b.substr(0, std::min(bytes, b.size()))));
}

QTextLine zeile_bei(const QTextLayout& l, int u) {
    QTextLine z = l.lineForTextPosition(u);
    if (!z.isValid() && l.lineCount() > 0) z = l.lineAt(u <= 0 ? 0 : l.lineCount() - 1);
    return z;
}

bool wortzeichen(QChar c) { return c.isLetterOrNumber() || c == u'_' || c.isMark(); }
}  // namespace

std::vector<std::uint32_t> zeilen_index(std::string_view utf8) {
    // Counted first, so that the list is made once at its size: growing it by doubling copies it and touches
    // fresh memory each time, which costs more than the search.
    std::vector<std::uint32_t> a;
    a.reserve(static_cast<std::size_t>(std::count(utf8.begin(), utf8.end(), '\n')) + 1);
    a.push_back(0);
    const char* const anfang = utf8.data();
    const char* const ende = anfang + utf8.size();
    for (const char* p = anfang; p < ende;) {
        const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(ende - p));
        if (!lf) break;
        p = static_cast<const char*>(lf) + 1;
        a.push_back(static_cast<std::uint32_t>(p - anfang));
    }
    return a;
}

QFont lineal_schrift() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(10.5 * 0.75 * 96 / 72);
    return f;
}

void lineal_nummer(QPainter& p, const QFont& schrift, int breite, qreal oben, std::size_t nr, const QColor& farbe) {
    p.setFont(schrift);
    p.setPen(farbe);
    const qreal h = QFontMetricsF(schrift).height();
    p.drawText(QRectF(0, oben, breite - LINEAL_RECHTS, h), Qt::AlignRight | Qt::AlignTop, QString::number(nr));
}

class Grossansicht::Lineal : public QWidget {
public:
    explicit Lineal(Grossansicht* g) : QWidget(g), g_(g) {}

protected:
    void paintEvent(QPaintEvent* e) override { g_->lineal_malen(e, this); }

private:
    Grossansicht* g_;
};

// Named, so that a view going can tell whether the store's hook is still its own (a new view over the same
// store may have taken it).
struct Grossansicht::Hoerer {
    Grossansicht* g;
    void operator()(std::size_t wo, std::size_t weg, std::size_t neu) const { g->folgen(wo, weg, neu); }
};

Grossansicht::Grossansicht(QWidget* bedeckt, std::shared_ptr<const std::string> text, Art art,
                           std::shared_ptr<const std::vector<std::uint32_t>> anfaenge)
    : Grossansicht(bedeckt,
                   std::make_shared<Textlager>(std::move(text), anfaenge && !anfaenge->empty()
                                                                     ? std::move(anfaenge)
                                                                     : std::shared_ptr<const std::vector<std::uint32_t>>{}),
                   std::move(art)) {}

Grossansicht::Grossansicht(QWidget* bedeckt, std::shared_ptr<Textlager> lager, Art art)
    : QAbstractScrollArea(bedeckt->parentWidget()), bedeckt_(bedeckt), lager_(std::move(lager)), art_(std::move(art)) {
    setObjectName("Grossansicht");
    setFont(art_.schrift);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);
    bloecke_ = lager_->bloecke();
    groesse_ = lager_->groesse();
    lager_->bei_aenderung = Hoerer{this};
    lineal_ = new Lineal(this);
    zugang_einrichten();
    art_setzen(art_);
    setGeometry(bedeckt->geometry());
    bedeckt->installEventFilter(this);
    if (bedeckt->parentWidget()) bedeckt->parentWidget()->installEventFilter(this);
}

Grossansicht::~Grossansicht() {
    // The window may keep the store: it must not call a view that is gone.
    if (const auto* h = lager_->bei_aenderung.target<Hoerer>(); h && h->g == this) lager_->bei_aenderung = {};
}

void Grossansicht::art_setzen(Art art) {
    art_ = std::move(art);
    setFont(art_.schrift);
    // The height of a line without text, as the text view lays one out.
    QTextLayout probe(QStringLiteral(" "), art_.schrift);
    probe.setTextOption(art_.option);
    probe.beginLayout();
    QTextLine z = probe.createLine();
    z.setLeadingIncluded(true);
    z.setLineWidth(1000);
    probe.endLayout();
    zeile_hoehe_ = z.height();
    // A column's width: the average of digits and letters, which in a fixed font is each one's.
    zeichen_breite_ = std::max<qreal>(1, QFontMetricsF(art_.schrift).horizontalAdvance(QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz")) / 36);
    gesetzt_.clear();
    breiteste_ = 0;
    lineal_->setVisible(art_.nummern);
    raender();
    bereiche();
    viewport()->update();
}

std::size_t Grossansicht::bloecke() const { return lager_->bloecke(); }

std::size_t Grossansicht::erste() const { return static_cast<std::size_t>(std::max(verticalScrollBar()->value(), 0)); }
int Grossansicht::waagrecht() const { return horizontalScrollBar()->value(); }

void Grossansicht::zeigen_ab(std::size_t block, int waagrecht) {
    verticalScrollBar()->setValue(static_cast<int>(std::min<std::size_t>(block, INT_MAX)));
    horizontalScrollBar()->setValue(waagrecht);
}

void Grossansicht::nummern(bool an) {
    art_.nummern = an;
    lineal_->setVisible(an);
    raender();
}

void Grossansicht::fehlerzeile(std::optional<std::size_t> nr) {
    fehlerzeile_ = nr;
    lineal_->update();
}

QString Grossansicht::block_text(std::size_t nr) const {
    if (nr >= lager_->bloecke()) return {};
    return dokumenttext(lager_->lesen(lager_->anfang(nr), lager_->ende(nr)), art_.cr, art_.ps);
}

int Grossansicht::lineal_breite_jetzt() const { return art_.nummern ? lineal_breite(bloecke()) : 0; }

void Grossansicht::raender() {
    const int b = lineal_breite_jetzt();
    setViewportMargins(b, 0, 0, 0);
    const QRect c = contentsRect();
    lineal_->setGeometry(QRect(c.left(), c.top(), b, c.height()));
    lineal_->update();
}

// The scroll ranges the text view gives the same text: one step per line, the last page ending with the last
// line; sideways as wide as the widest line laid out so far.
void Grossansicht::bereiche() {
    const int h = viewport()->height();
    const int zh = std::max(1, static_cast<int>(zeile_hoehe_));
    const int seite = std::max(1, static_cast<int>((h - art_.rand - 1) / zh));
    const auto bloecke = static_cast<int>(std::min<std::size_t>(lager_->bloecke(), INT_MAX));
    verticalScrollBar()->setPageStep(seite);
    verticalScrollBar()->setRange(0, std::max(0, bloecke - seite));
    const int w = viewport()->width();
    horizontalScrollBar()->setPageStep(w);
    horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::min<qreal>(breiteste_, INT_MAX)) - w));
}

const Grossansicht::Gesetzt& Grossansicht::setzen(std::size_t nr, std::optional<std::size_t> ort, std::optional<qreal> x) {
    const std::size_t anfang = lager_->anfang(nr);
    const std::size_t ende = lager_->ende(nr);
    const std::size_t laenge = ende - anfang;
    Gesetzt& g = gesetzt_[nr];
    const bool lang = laenge > GANZ_BIS;
    std::size_t von = anfang, bis = ende;
    if (lang) {
        // What the window must hold: the place asked for (and what follows it), what is in view when that lies
        // near or nothing else is asked for.
        const qreal w = viewport()->width();
        const qreal hx = waagrecht();
        const auto bei_x = [&](qreal px) {
            return ort_nach_einheiten(nr, static_cast<std::size_t>(std::max<qreal>(0, (px - art_.rand) / zeichen_breite_)));
        };
        const std::size_t sicht_von = bei_x(hx - w), sicht_bis = std::min(ende, bei_x(hx + 2 * w) + NACH_CURSOR);
        std::size_t muss_von = sicht_von, muss_bis = sicht_bis;
        if (ort || x) {
            const std::size_t p = ort ? std::clamp(*ort, anfang, ende) : bei_x(*x);
            muss_von = p > anfang + NACH_CURSOR ? p - NACH_CURSOR : anfang;
            muss_bis = std::min(ende, p + NACH_CURSOR);
            if (muss_bis + FENSTER_NAH >= sicht_von && muss_von <= sicht_bis + FENSTER_NAH) {
                muss_von = std::min(muss_von, sicht_von);
                muss_bis = std::max(muss_bis, sicht_bis);
            }
        }
        if (g.layout && g.von <= muss_von && g.von + g.bytes >= muss_bis) {
            von = g.von;
            bis = g.von + g.bytes;
        } else {
            von = muss_von > anfang + FENSTER_RESERVE ? muss_von - FENSTER_RESERVE : anfang;
            bis = std::min(ende, muss_bis + FENSTER_RESERVE);
            // On the starts of characters.
            while (von > anfang && lk_vfs::utf8_folgebyte(lager_->byte(von))) --von;
            while (bis < ende && lk_vfs::utf8_folgebyte(lager_->byte(bis))) --bis;
        }
    }
    // A block's colours change with the text or when the window says so: asked again only then (those of a long
    // line are many, and a key asks for them several times).
    const std::pair farben_von{lager_->stand(), farben_stand_};
    const bool farben_da = farben && g.layout && g.farben_von == farben_von;
    std::vector<Farbe> gefragt = farben_da || !farben ? std::vector<Farbe>{} : farben(nr);
    const bool farben_gleich = farben_da || (g.layout && g.farben == gefragt);
    const bool mit_vorschrift = !vorschrift_.isEmpty() && cursor_ >= von && cursor_ <= bis;
    // Laid out as wanted, with these colours and with the text being composed (or without it): kept.
    if (g.layout && g.von == von && g.bytes == bis - von && farben_gleich && (g.vorschrift >= 0) == mit_vorschrift) {
        g.farben_von = farben_von;
        return g;
    }
    if (!farben_gleich) g.farben = std::move(gefragt);
    const std::vector<Farbe>& farben_jetzt = g.farben;
    std::string utf8 = lager_->lesen(von, bis);
    QString text = dokumenttext(utf8, art_.cr, art_.ps);
    if (lang) text.replace(QChar::LineSeparator, QChar(TRENNER_ZEICHEN));
    auto l = std::make_unique<QTextLayout>(text, art_.schrift);
    ++gesetzt_zahl_;
    gesetzt_bytes_ += bis - von;
    l->setTextOption(art_.option);
    l->setCacheEnabled(true);
    // The colours (in units of the block: a window takes those within it, from its start), and the text being
    // composed at the caret with its own formats (the places behind it in the layout move by its length).
    g.vorschrift = mit_vorschrift ? einheit_bei(utf8, cursor_ - von) : -1;
    const std::size_t u0 = von == anfang ? 0 : einheiten_bis(nr, von);
    const int n_text = static_cast<int>(l->text().size());
    QList<QTextLayout::FormatRange> formate;
    // Of a long line only the colours within the window: what is laid out is coloured, and a window's layout
    // costs what its own colours cost, however many the line has.
    for (const Farbe& f : farben_jetzt) {
        if (f.start + f.laenge <= u0 || f.start >= u0 + static_cast<std::size_t>(n_text) || f.laenge == 0) continue;
        const int a = static_cast<int>(std::max(f.start, u0) - u0);
        const int b = static_cast<int>(std::min(f.start + f.laenge - u0, static_cast<std::size_t>(n_text)));
        QTextCharFormat cf;
        cf.setForeground(f.farbe);
        const int la = g.vorschrift >= 0 && a >= g.vorschrift ? a + static_cast<int>(vorschrift_.size()) : a;
        const int lb = g.vorschrift >= 0 && b > g.vorschrift ? b + static_cast<int>(vorschrift_.size()) : b;
        formate.push_back({la, lb - la, cf});
    }
    if (g.vorschrift >= 0) {
        l->setPreeditArea(g.vorschrift, vorschrift_);
        for (QTextLayout::FormatRange f : vorschrift_formate_) {
            f.start += g.vorschrift;
            formate.push_back(f);
        }
    }
    if (!formate.isEmpty()) l->setFormats(formate);
    // A whole line's layout holds the margin; a window is placed by its `x`.
    const qreal links = lang ? 0 : art_.rand;
    qreal hoehe = 0, breite = 0;
    l->beginLayout();
    for (;;) {
        QTextLine z = l->createLine();
        if (!z.isValid()) break;
        z.setLeadingIncluded(true);
        z.setLineWidth(static_cast<qreal>(INT_MAX) - 2 * art_.rand);
        z.setPosition(QPointF(links, hoehe));
        hoehe += z.height();
        if (z.leading() < 0) hoehe += std::ceil(z.leading());
        breite = std::max(breite, z.naturalTextWidth() + 2 * art_.rand);
    }
    l->endLayout();
    g.layout = std::move(l);
    g.hoehe = hoehe;
    g.von = von;
    g.bytes = bis - von;
    g.fenster = lang;
    g.x = lang ? art_.rand + static_cast<qreal>(u0) * zeichen_breite_ : 0;
    g.utf8 = std::move(utf8);
    g.farben_von = farben_von;
    if (lang) breite = std::max(breite_geschaetzt(nr), g.x + breite);
    if (breite > breiteste_) {
        breiteste_ = breite;
        bereiche();
    }
    return g;
}

int Grossansicht::einheit_in(const Gesetzt& g, std::size_t ort) {
    return einheit_bei(g.utf8, std::clamp(ort, g.von, g.von + g.bytes) - g.von);
}

std::size_t Grossansicht::ort_in(const Gesetzt& g, int u) { return g.von + byte_bei(g.utf8, u); }

qreal Grossansicht::breite_geschaetzt(std::size_t nr) const {
    return 2 * art_.rand + static_cast<qreal>(einheiten_bis(nr, lager_->ende(nr))) * zeichen_breite_;
}

// ------------------------------------------------------------------------------------------------------
// Places in a line: line ends and columns

std::size_t Grossansicht::inhalt_ende(std::size_t nr) const {
    const std::size_t e = lager_->ende(nr);
    return nr + 1 < lager_->bloecke() && e > lager_->anfang(nr) && lager_->byte(e - 1) == '\r' ? e - 1 : e;
}

bool Grossansicht::zwischen(std::size_t ort) const {
    return ort > 0 && ort < lager_->groesse() && lager_->byte(ort) == '\n' && lager_->byte(ort - 1) == '\r';
}

std::size_t Grossansicht::erlaubt(std::size_t ort) const { return zwischen(ort) ? ort - 1 : ort; }

std::size_t Grossansicht::einheiten_bis(std::size_t nr, std::size_t ort) const {
    const std::size_t a = lager_->anfang(nr);
    return lager_->einheiten(a, std::max(ort, a));
}

std::size_t Grossansicht::ort_nach_einheiten(std::size_t nr, std::size_t u) const {
    return lager_->ort_nach_einheiten(lager_->anfang(nr), u, lager_->ende(nr));
}

std::vector<Grossansicht::Sichtbar> Grossansicht::sichtbare() {
    std::vector<Sichtbar> v;
    const std::size_t erst = erste();
    const qreal unten = viewport()->height() - 1;  // as the text view: a line that begins below this is not drawn
    // Lines in view keep their layout from one drawing to the next; the others are dropped.
    const auto seite = static_cast<std::size_t>(std::max(verticalScrollBar()->pageStep(), 1));
    std::erase_if(gesetzt_, [&](const auto& e) { return e.first < erst || e.first > erst + 2 * seite + 2; });
    qreal y = erst == 0 ? art_.rand : 0;
    const std::size_t n = lager_->bloecke();
    for (std::size_t nr = erst; nr < n && y <= unten; ++nr) {
        const Gesetzt& g = setzen(nr);
        v.push_back({nr, y, &g});
        y += g.hoehe;
    }
    return v;
}

void Grossansicht::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const QColor textfarbe = palette().color(QPalette::Text);
    p.setPen(textfarbe);
    const auto v = sichtbare();
    // The marks of the lines in view, asked for at once.
    std::vector<std::pair<std::size_t, std::size_t>> m;
    if (marken && !v.empty()) m = marken(lager_->anfang(v.front().nr), lager_->ende(v.back().nr) + 1);
    auto mi = m.begin();
    const auto [sv, sb] = auswahl();
    const QColor hell = palette().color(QPalette::Highlight);
    const QColor hell_text = palette().color(QPalette::HighlightedText);
    const bool caret = (bearbeitbar_ || waehlbar_) && blink_an_ && hasFocus();
    const std::size_t letzter = lager_->bloecke() - 1;
    for (const auto& s : v) {
        const Gesetzt& g = *s.g;
        const std::size_t a = g.von;
        const std::size_t e = a + g.bytes;  // the end of what is laid out
        const std::size_t zeilen_ende = lager_->ende(s.nr);
        const QPointF versatz(g.x - waagrecht(), 0);
        QList<QTextLayout::FormatRange> bereiche;
        auto bereich = [&](std::size_t von, std::size_t bis, const QTextCharFormat& f) {
            von = std::max(von, a);
            bis = std::min(bis, e);
            if (von >= bis) return;
            const int u = im_layout(g, einheit_bei(g.utf8, von - a));
            bereiche.push_back({u, im_layout(g, einheit_bei(g.utf8, bis - a)) - u, f});
        };
        // The line of the check's error: its first line across the whole width, its line feed included.
        if (fehlerzeile_ && *fehlerzeile_ == s.nr + 1 && g.layout->lineCount() > 0) {
            QTextCharFormat ff;
            ff.setBackground(FEHLERZEILE);
            ff.setProperty(QTextFormat::FullWidthSelection, true);
            const QTextLine z = g.layout->lineAt(0);
            bereiche.push_back({z.textStart(), z.textLength() + (g.layout->lineCount() == 1 ? 1 : 0), ff});
        }
        while (mi != m.end() && mi->second <= a) ++mi;
        QTextCharFormat mf, mf_aktuell;
        mf.setBackground(MARKE);
        mf_aktuell.setBackground(MARKE_AKTUELL);
        for (auto i = mi; i != m.end() && i->first < zeilen_ende + 1; ++i)
            bereich(i->first, i->second, marke_aktuell_ && *marke_aktuell_ == *i ? mf_aktuell : mf);
        if (sv < sb) {
            QTextCharFormat af;
            af.setBackground(hell);
            af.setForeground(hell_text);
            bereich(sv, sb, af);
            // A selected line feed: a space's width of selection behind the line, as the text view shows it.
            if (sv <= zeilen_ende && zeilen_ende < sb && s.nr < letzter && e == zeilen_ende && g.layout->lineCount() > 0) {
                const QTextLine z = g.layout->lineAt(g.layout->lineCount() - 1);
                const qreal x = g.x + z.x() + z.naturalTextWidth() - waagrecht();
                p.fillRect(QRectF(x, s.oben + z.y(), QFontMetricsF(art_.schrift).horizontalAdvance(u' '), z.height()), hell);
            }
        }
        g.layout->draw(&p, versatz + QPointF(0, s.oben), bereiche);
        if (caret && cursor_ >= a && cursor_ <= std::min(e, zeilen_ende) && (g.vorschrift < 0 || vorschrift_cursor_ >= 0)) {
            p.setPen(textfarbe);
            const int u = g.vorschrift >= 0 ? g.vorschrift + vorschrift_cursor_ : einheit_in(g, cursor_);
            g.layout->drawCursor(&p, versatz + QPointF(0, s.oben), u, 1);
        }
    }
    gezeichnet_ = {erste(), erste() + v.size()};
}

void Grossansicht::lineal_malen(QPaintEvent* e, QWidget* w) {
    QPainter p(w);
    p.fillRect(e->rect(), palette().color(QPalette::Base));
    const QFont f = lineal_schrift();
    const QColor farbe = palette().color(QPalette::PlaceholderText);
    const QColor rot(255, 59, 48);
    for (const auto& s : sichtbare()) {
        if (s.g->hoehe > 0) lineal_nummer(p, f, w->width(), s.oben, s.nr + 1, fehlerzeile_ && *fehlerzeile_ == s.nr + 1 ? rot : farbe);
    }
}

void Grossansicht::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    raender();
    bereiche();
}

void Grossansicht::scrollContentsBy(int, int) {
    viewport()->update();
    lineal_->update();
    if (erste() != gemeldet_) {
        gemeldet_ = erste();
        if (bei_bewegt) bei_bewegt();
    }
}

bool Grossansicht::eventFilter(QObject* o, QEvent* e) {
    if (!bedeckt_ || (e->type() != QEvent::Resize && e->type() != QEvent::Move)) return false;
    if (o == bedeckt_) {
        setGeometry(bedeckt_->geometry());
    } else if (o == parentWidget()) {
        // The parent places the covered view in its own resize, after this filter; a hidden view hears
        // nothing of it until it shows again.
        QMetaObject::invokeMethod(this, [this] {
            if (bedeckt_) setGeometry(bedeckt_->geometry());
        }, Qt::QueuedConnection);
    }
    return false;
}

// ------------------------------------------------------------------------------------------------------
// Following the store

// The store changed (by this view, the window, undo or a swap of the whole text): the layouts of the blocks
// touched go, those behind move by the blocks gained or lost; caret and anchor keep their places before the
// change and move with the text behind it.
void Grossansicht::folgen(std::size_t wo, std::size_t weg, std::size_t neu) {
    const std::size_t alt_bloecke = bloecke_;
    const std::size_t alt_groesse = groesse_;
    bloecke_ = lager_->bloecke();
    groesse_ = lager_->groesse();
    const bool ganz = wo == 0 && weg == alt_groesse;
    if (ganz) {
        gesetzt_.clear();
        breiteste_ = 0;
    } else {
        const std::size_t b0 = lager_->block_bei(wo);
        const std::size_t k_neu = lager_->block_bei(wo + neu) - b0;
        const auto plus = static_cast<std::ptrdiff_t>(bloecke_) - static_cast<std::ptrdiff_t>(alt_bloecke);
        const std::size_t k_alt = static_cast<std::size_t>(std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(k_neu) - plus, 0));
        const auto neu_nr = [&](std::size_t nr) { return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(nr) + plus); };
        std::unordered_map<std::size_t, Gesetzt> neu_gesetzt;
        for (auto& [nr, g] : gesetzt_) {
            if (nr < b0) {
                neu_gesetzt.emplace(nr, std::move(g));
            } else if (nr > b0 + k_alt) {
                g.von = g.von + neu - weg;  // the bytes before it changed by as much
                neu_gesetzt.emplace(neu_nr(nr), std::move(g));
            }
        }
        gesetzt_ = std::move(neu_gesetzt);
    }
    const auto vorher = std::pair{cursor_, anker_};
    auto ort = [&](std::size_t p) -> std::size_t {
        if (nach_eigener_) return *nach_eigener_;
        if (ganz) {
            // The same place in the new text, when it is that long, on the start of a character.
            p = std::min(p, groesse_);
            while (p > 0 && p < groesse_ && lk_vfs::utf8_folgebyte(lager_->byte(p))) --p;
            return p;
        }
        if (p <= wo) return p;
        if (p >= wo + weg) return p - weg + neu;
        return wo;
    };
    cursor_ = erlaubt(ort(cursor_));
    anker_ = erlaubt(ort(anker_));
    mk_stand_ = UINT64_MAX;
    if (viewportMargins().left() != lineal_breite_jetzt()) raender();
    bereiche();
    viewport()->update();
    lineal_->update();
    if (QAccessible::isActive())
        zugang_geaendert(this, wo, weg_text_, neu <= ZUGANG_HOECHSTENS ? std::optional(lager_->lesen(wo, wo + neu)) : std::nullopt);
    if (!eigen_ && vorher != std::pair{cursor_, anker_}) gemeldet();
    if (bei_aenderung) bei_aenderung(wo, weg, neu);
}

// ------------------------------------------------------------------------------------------------------
// Caret and selection

void Grossansicht::bearbeitbar(bool an) {
    bearbeitbar_ = an;
    setAttribute(Qt::WA_InputMethodEnabled, an);
    if (!an && !vorschrift_.isEmpty()) {
        gesetzt_.erase(lager_->block_bei(cursor_));
        vorschrift_.clear();
    }
    blinken_neu();
    viewport()->update();
}

void Grossansicht::waehlbar(bool an) {
    waehlbar_ = an;
    blinken_neu();
    viewport()->update();
}

std::pair<std::size_t, std::size_t> Grossansicht::auswahl() const { return std::minmax(cursor_, anker_); }

std::string Grossansicht::auswahl_text() const {
    const auto [von, bis] = auswahl();
    return lager_->lesen(von, bis);
}

void Grossansicht::cursor_setzen(std::size_t cursor, std::optional<std::size_t> anker) {
    const std::size_t n = lager_->groesse();
    cursor_ = erlaubt(std::min(cursor, n));
    anker_ = erlaubt(std::min(anker.value_or(cursor), n));
    lager_->schritt_schliessen();
    ziel_x_.reset();
    blinken_neu();
    sichtbar_machen(true);
    viewport()->update();
    gemeldet();
}

void Grossansicht::bewegen(std::size_t ort, bool erweitern, bool x_behalten) {
    if (!x_behalten) ziel_x_.reset();
    lager_->schritt_schliessen();
    cursor_ = erlaubt(std::min(ort, lager_->groesse()));
    if (!erweitern) anker_ = cursor_;
    blinken_neu();
    sichtbar_machen(false);
    viewport()->update();
    gemeldet();
}

void Grossansicht::gemeldet() {
    if (bei_cursor) bei_cursor();
    zugang_cursor(this);
}

// UTF-16 units of the bytes [von, bis), as the store counts them.
std::size_t Grossansicht::einheiten(std::size_t von, std::size_t bis) const { return lager_->einheiten(von, bis); }

int Grossansicht::im_layout(const Gesetzt& g, int u) const {
    return g.vorschrift >= 0 && u >= g.vorschrift ? u + static_cast<int>(vorschrift_.size()) : u;
}

std::pair<std::size_t, std::size_t> Grossansicht::zeile_spalte(std::size_t ort) const {
    const std::size_t b = lager_->block_bei(ort);
    return {b + 1, einheiten_bis(b, ort) + 1};
}

std::size_t Grossansicht::markiert_einheiten() const {
    const auto [von, bis] = auswahl();
    if (von == bis) return 0;
    // A selection grown or shrunk at one end counts only that end's bytes.
    std::size_t n = 0;
    if (mk_stand_ == lager_->stand() && (von == mk_von_ || bis == mk_bis_)) {
        const auto [x, y] = von == mk_von_ ? std::minmax(bis, mk_bis_) : std::minmax(von, mk_von_);
        const std::size_t d = einheiten(x, y);
        const bool mehr = von == mk_von_ ? bis > mk_bis_ : von < mk_von_;
        n = mehr ? mk_n_ + d : mk_n_ - d;
    } else {
        n = einheiten(von, bis);
    }
    mk_von_ = von;
    mk_bis_ = bis;
    mk_n_ = n;
    mk_stand_ = lager_->stand();
    return n;
}

// The caret's place in the view's coordinates (its block laid out round it).
std::optional<QRectF> Grossansicht::cursor_rechteck() {
    const std::size_t b = lager_->block_bei(cursor_);
    const std::size_t erst = erste();
    if (b < erst) return std::nullopt;
    qreal y = erst == 0 ? art_.rand : 0;
    for (std::size_t nr = erst; nr < b; ++nr) {
        y += setzen(nr).hoehe;
        if (y > viewport()->height()) return std::nullopt;
    }
    const Gesetzt& g = setzen(b, cursor_);
    const int u = einheit_in(g, cursor_);
    const QTextLine z = zeile_bei(*g.layout, u);
    if (!z.isValid()) return std::nullopt;
    return QRectF(g.x + z.cursorToX(u) - waagrecht(), y + z.y(), 1, z.height());
}

void Grossansicht::sichtbar_machen(bool mitte) {
    QScrollBar* v = verticalScrollBar();
    const std::size_t b = lager_->block_bei(cursor_);
    const auto seite = static_cast<std::size_t>(std::max(v->pageStep(), 1));
    const std::size_t erst = erste();
    const auto setzen_auf = [v](std::size_t nr) { v->setValue(static_cast<int>(std::min<std::size_t>(nr, INT_MAX))); };
    if (b < erst || b >= erst + seite) {
        // Far away, the caret's line comes to the middle (when asked for) or to the nearer edge.
        if (mitte && (b + seite < erst || b >= erst + 2 * seite)) setzen_auf(b >= seite / 2 ? b - seite / 2 : 0);
        else if (b < erst) setzen_auf(b);
        else setzen_auf(b + 1 - seite);
    }
    // Lines higher than one (a line separator in them) may still push the caret's line out below.
    for (;;) {
        const std::size_t e = erste();
        if (b <= e) break;
        qreal y = e == 0 ? art_.rand : 0;
        for (std::size_t nr = e; nr <= b; ++nr) y += setzen(nr).hoehe;
        if (y <= viewport()->height() || e >= static_cast<std::size_t>(v->maximum())) break;
        setzen_auf(e + 1);
    }
    // Sideways.
    const Gesetzt& g = setzen(b, cursor_);
    const int u = einheit_in(g, cursor_);
    const QTextLine z = zeile_bei(*g.layout, u);
    if (!z.isValid()) return;
    const qreal x = g.x + z.cursorToX(u);
    QScrollBar* h = horizontalScrollBar();
    const int w = viewport()->width();
    const int rand = std::min(w / 4, 20);
    const auto wert = [](qreal q) { return static_cast<int>(std::clamp<qreal>(q, 0, INT_MAX)); };
    if (x - art_.rand < h->value()) h->setValue(wert(x - art_.rand - rand));
    else if (x + 2 > h->value() + w) {
        if (h->maximum() < x + rand - w) h->setRange(0, wert(x + rand - w + 1));
        h->setValue(wert(x + rand - w + 1));
    }
}

std::size_t Grossansicht::zeichen_weiter(std::size_t ort, bool wort) {
    const std::size_t b = lager_->block_bei(ort);
    const std::size_t e = inhalt_ende(b);
    // Over the line end: a CR LF at once.
    if (ort >= e) return b + 1 < lager_->bloecke() ? lager_->anfang(b + 1) : ort;
    std::size_t von = ort;
    for (;;) {
        const Gesetzt& g = setzen(b, von);
        const int w = g.layout->nextCursorPosition(einheit_in(g, von), wort ? QTextLayout::SkipWords : QTextLayout::SkipCharacters);
        const std::size_t weiter = ort_in(g, w);
        // A word that runs on beyond a window goes on in the next.
        if (wort && weiter == g.von + g.bytes && weiter < e && weiter > von) {
            von = weiter;
            continue;
        }
        return std::min(e, weiter > ort ? weiter : ort + 1);
    }
}

std::size_t Grossansicht::zeichen_zurueck(std::size_t ort, bool wort) {
    const std::size_t b = lager_->block_bei(ort);
    const std::size_t a = lager_->anfang(b);
    if (ort <= a) return b > 0 ? inhalt_ende(b - 1) : 0;
    std::size_t von = ort;
    for (;;) {
        const Gesetzt& g = setzen(b, von);
        const int w = g.layout->previousCursorPosition(einheit_in(g, von), wort ? QTextLayout::SkipWords : QTextLayout::SkipCharacters);
        const std::size_t zurueck = ort_in(g, w);
        if (wort && zurueck == g.von && zurueck > a && zurueck < von) {
            von = zurueck;
            continue;
        }
        return zurueck < ort ? zurueck : a;
    }
}

// One line (of the view: a line separator makes more of a short block) up or down, at the x kept.
std::size_t Grossansicht::senkrecht(std::size_t ort, bool runter) {
    const std::size_t b = lager_->block_bei(ort);
    const Gesetzt& g = setzen(b, ort);
    const int u = einheit_in(g, ort);
    const QTextLine z = zeile_bei(*g.layout, u);
    if (!z.isValid()) return ort;
    const qreal x = ziel_x_ ? *ziel_x_ : g.x + z.cursorToX(u);
    ziel_x_ = x;
    std::size_t nb = b;
    int nz = z.lineNumber() + (runter ? 1 : -1);
    const int zeilen = g.layout->lineCount();
    if (nz < 0) {
        if (b == 0) return 0;
        nb = b - 1;
    } else if (nz >= zeilen) {
        if (b + 1 >= lager_->bloecke()) return lager_->groesse();
        nb = b + 1;
        nz = 0;
    }
    const Gesetzt& ng = setzen(nb, std::nullopt, x);
    if (nb != b && !runter) nz = ng.layout->lineCount() - 1;
    const QTextLine ziel = ng.layout->lineAt(std::max(nz, 0));
    if (!ziel.isValid()) return lager_->anfang(nb);
    return std::min(inhalt_ende(nb), ort_in(ng, ziel.xToCursor(x - ng.x)));
}

// The start and end of the caret's line (of the view), the end before a line separator and before the CR of a
// CR LF. A window of a long line is one line of the view.
std::pair<std::size_t, std::size_t> Grossansicht::zeilen_rand(std::size_t ort) {
    const std::size_t b = lager_->block_bei(ort);
    const std::size_t a = lager_->anfang(b);
    if (lager_->ende(b) - a > GANZ_BIS) return {a, inhalt_ende(b)};
    const Gesetzt& g = setzen(b);
    const int u = einheit_in(g, ort);
    const QTextLine z = zeile_bei(*g.layout, u);
    if (!z.isValid()) return {a, inhalt_ende(b)};
    const std::size_t von = ort_in(g, z.textStart());
    if (z.lineNumber() + 1 == g.layout->lineCount()) return {von, inhalt_ende(b)};
    int ende = z.textStart() + z.textLength();
    if (ende > z.textStart() && g.layout->text().at(ende - 1) == QChar::LineSeparator) --ende;
    return {von, ort_in(g, ende)};
}

std::size_t Grossansicht::ort_bei(QPointF p) {
    const auto v = sichtbare();
    if (v.empty()) return 0;
    const Sichtbar* s = &v.back();
    for (const auto& t : v) {
        if (p.y() < t.oben + t.g->hoehe) {
            s = &t;
            break;
        }
    }
    const Gesetzt& g = *s->g;
    const QTextLayout& l = *g.layout;
    if (l.lineCount() == 0) return lager_->anfang(s->nr);
    QTextLine z = l.lineAt(l.lineCount() - 1);
    for (int i = 0; i < l.lineCount(); ++i) {
        if (p.y() - s->oben < l.lineAt(i).y() + l.lineAt(i).height()) {
            z = l.lineAt(i);
            break;
        }
    }
    const int u = z.xToCursor(p.x() + waagrecht() - g.x, QTextLine::CursorBetweenCharacters);
    return std::min(inhalt_ende(s->nr), ort_in(g, u));
}

void Grossansicht::blinken_neu() {
    blink_an_ = true;
    blinken_.stop();
    const int zeit = QApplication::cursorFlashTime();
    if ((bearbeitbar_ || waehlbar_) && hasFocus() && zeit > 0) blinken_.start(zeit / 2, this);
}

void Grossansicht::timerEvent(QTimerEvent* e) {
    if (e->timerId() != blinken_.timerId()) {
        QAbstractScrollArea::timerEvent(e);
        return;
    }
    blink_an_ = !blink_an_;
    viewport()->update();
}

void Grossansicht::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    blinken_neu();
    viewport()->update();
}

void Grossansicht::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    blinken_.stop();
    viewport()->update();
}

// ------------------------------------------------------------------------------------------------------
// Editing

bool Grossansicht::aendern(std::size_t von, std::size_t bis, std::string_view text, bool zusammen) {
    if (von == bis && text.empty()) return false;
    if (!zusammen) lager_->schritt_schliessen();
    const auto vorher = std::pair{cursor_, anker_};
    eigen_ = true;
    nach_eigener_ = von + text.size();
    if (QAccessible::isActive() && bis - von <= ZUGANG_HOECHSTENS) weg_text_ = lager_->lesen(von, bis);
    try {
        lager_->ersetzen(von, bis, text, zusammen, vorher);
    } catch (const std::length_error&) {
        // The text would be 4 GiB or longer: nothing changed.
        eigen_ = false;
        nach_eigener_.reset();
        weg_text_.reset();
        QApplication::beep();
        return true;
    }
    eigen_ = false;
    nach_eigener_.reset();
    weg_text_.reset();
    cursor_ = anker_ = von + text.size();
    if (!zusammen) lager_->schritt_schliessen();
    ziel_x_.reset();
    blinken_neu();
    sichtbar_machen(false);
    viewport()->update();
    gemeldet();
    return true;
}

void Grossansicht::eingeben(std::string_view utf8) {
    const auto [von, bis] = auswahl();
    if (!bearbeitbar_ || !aendern(von, bis, utf8, false)) QApplication::beep();
}

void Grossansicht::kopieren() const {
    if (!hat_auswahl()) {
        QApplication::beep();
        return;
    }
    // The real bytes: CR and U+2029, not their stand-ins.
    QGuiApplication::clipboard()->setText(QString::fromStdString(auswahl_text()));
}

void Grossansicht::ausschneiden() {
    if (!bearbeitbar_ || !hat_auswahl()) {
        QApplication::beep();
        return;
    }
    kopieren();
    const auto [von, bis] = auswahl();
    aendern(von, bis, {}, false);
}

void Grossansicht::einsetzen() {
    const QString t = QGuiApplication::clipboard()->text();
    if (!bearbeitbar_ || t.isEmpty()) {
        QApplication::beep();
        return;
    }
    const auto [von, bis] = auswahl();
    aendern(von, bis, t.toStdString(), false);
}

void Grossansicht::alles_waehlen() {
    lager_->schritt_schliessen();
    anker_ = 0;
    cursor_ = lager_->groesse();
    ziel_x_.reset();
    blinken_neu();
    viewport()->update();
    gemeldet();
}

void Grossansicht::rueckgaengig() {
    const auto w = bearbeitbar_ ? (lager_->schritt_schliessen(), lager_->rueckgaengig()) : std::nullopt;
    if (!w) {
        QApplication::beep();
        return;
    }
    cursor_setzen(w->cursor, w->anker);
}

void Grossansicht::wiederholen() {
    const auto w = bearbeitbar_ ? lager_->wiederholen() : std::nullopt;
    if (!w) {
        QApplication::beep();
        return;
    }
    cursor_setzen(w->cursor, w->anker);
}

void Grossansicht::marken_neu() { viewport()->update(); }

void Grossansicht::marke_aktuell(std::optional<std::pair<std::size_t, std::size_t>> m) {
    if (marke_aktuell_ == m) return;
    marke_aktuell_ = m;
    viewport()->update();
}

void Grossansicht::farben_neu() {
    ++farben_stand_;
    viewport()->update();
}

std::string_view Grossansicht::zeilenende() const {
    const std::size_t lf = lager_->bloecke() > 1 ? lager_->anfang(1) - 1 : 0;
    return lf > 0 && lager_->byte(lf - 1) == '\r' ? "\r\n" : "\n";
}

// ------------------------------------------------------------------------------------------------------
// Keys, mouse, input methods

bool Grossansicht::event(QEvent* e) {
    // Open for editing, the keys of editing are this view's, not the window's shortcuts (as in the text view).
    if (e->type() == QEvent::ShortcutOverride && bearbeitbar_) {
        auto* k = static_cast<QKeyEvent*>(e);
        const auto mods = k->modifiers() & ~Qt::KeypadModifier;
        const bool eigen = k->matches(QKeySequence::Copy) || k->matches(QKeySequence::Cut) || k->matches(QKeySequence::Paste) ||
                           k->matches(QKeySequence::SelectAll) || k->matches(QKeySequence::Undo) ||
                           k->matches(QKeySequence::Redo) ||
                           (!k->text().isEmpty() && k->text().at(0).isPrint() && !(mods & (Qt::ControlModifier | Qt::MetaModifier)));
        if (eigen) {
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

bool Grossansicht::focusNextPrevChild(bool next) {
    if (bearbeitbar_) return false;  // Tab is typed
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void Grossansicht::keyPressEvent(QKeyEvent* e) {
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    if (e->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        if (bei_esc) bei_esc();
        return;
    }
    // What would change the text.
    const bool zeichen = !e->text().isEmpty() && QChar::isPrint(e->text().toUcs4().value(0)) &&
                         !(mods & (Qt::ControlModifier | Qt::MetaModifier));
    const bool aendert = zeichen || e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete || e->key() == Qt::Key_Return ||
                         e->key() == Qt::Key_Enter || e->key() == Qt::Key_Tab || e->matches(QKeySequence::Paste) ||
                         e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo);
    if (bearbeitbar_ || waehlbar_) {
        e->accept();
        if (e->matches(QKeySequence::Copy)) return kopieren();
        if (e->matches(QKeySequence::SelectAll)) return alles_waehlen();
        const bool shift = mods & Qt::ShiftModifier;
        const bool strg = mods & Qt::ControlModifier;
        const auto [sv, sb] = auswahl();
        const std::size_t b = lager_->block_bei(cursor_);
        const auto seite = static_cast<std::size_t>(std::max(v->pageStep(), 1));
        // Caret and selection move alike, locked or open.
        switch (e->key()) {
        case Qt::Key_Left:
            return bewegen(!shift && !strg && sv < sb ? sv : zeichen_zurueck(cursor_, strg), shift);
        case Qt::Key_Right:
            return bewegen(!shift && !strg && sv < sb ? sb : zeichen_weiter(cursor_, strg), shift);
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (strg) {
                v->triggerAction(e->key() == Qt::Key_Up ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
                return;
            }
            return bewegen(senkrecht(cursor_, e->key() == Qt::Key_Down), shift, true);
        case Qt::Key_Home:
            return bewegen(strg ? 0 : zeilen_rand(cursor_).first, shift);
        case Qt::Key_End:
            return bewegen(strg ? lager_->groesse() : zeilen_rand(cursor_).second, shift);
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            // A page of lines on, at the x kept; the view goes along by a page.
            const bool runter = e->key() == Qt::Key_PageDown;
            const Gesetzt& g = setzen(b, cursor_);
            const int u = einheit_in(g, cursor_);
            const QTextLine z = zeile_bei(*g.layout, u);
            if (!ziel_x_ && z.isValid()) ziel_x_ = g.x + z.cursorToX(u);
            v->triggerAction(runter ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub);
            std::size_t ort;
            if (runter && b + seite >= lager_->bloecke()) ort = lager_->groesse();
            else if (!runter && b < seite) ort = 0;
            else {
                const std::size_t nb = runter ? b + seite : b - seite;
                const Gesetzt& ng = setzen(nb, std::nullopt, ziel_x_);
                const QTextLine nz = ng.layout->lineAt(0);
                ort = std::min(inhalt_ende(nb), nz.isValid() && ziel_x_ ? ort_in(ng, nz.xToCursor(*ziel_x_ - ng.x)) : lager_->anfang(nb));
            }
            return bewegen(ort, shift, true);
        }
        default: break;
        }
        if (!bearbeitbar_) {
            // Locked: what would change the text beeps.
            if (aendert) return QApplication::beep();
            e->ignore();
            QAbstractScrollArea::keyPressEvent(e);
            return;
        }
        if (e->matches(QKeySequence::Cut)) return ausschneiden();
        if (e->matches(QKeySequence::Paste)) return einsetzen();
        if (e->matches(QKeySequence::Undo)) return rueckgaengig();
        if (e->matches(QKeySequence::Redo)) return wiederholen();
        switch (e->key()) {
        case Qt::Key_Backspace:
            if (mods & ~(Qt::ShiftModifier | Qt::ControlModifier)) break;
            if (sv < sb) {
                aendern(sv, sb, {}, false);
            } else if (cursor_ > 0) {
                // One code point back, as the text view deletes (by word with Ctrl); a CR LF at once.
                std::size_t von = cursor_ - 1;
                if (strg) von = zeichen_zurueck(cursor_, true);
                else if (zwischen(von)) --von;
                else while (von > 0 && lk_vfs::utf8_folgebyte(lager_->byte(von))) --von;
                aendern(von, cursor_, {}, !strg);
            }
            return;
        case Qt::Key_Delete:
            if (mods & ~Qt::ControlModifier) break;
            if (sv < sb) aendern(sv, sb, {}, false);
            else if (cursor_ < lager_->groesse()) aendern(cursor_, zeichen_weiter(cursor_, strg), {}, !strg);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            if (mods & ~Qt::ShiftModifier) break;
            const std::string vorher = lager_->lesen(lager_->anfang(lager_->block_bei(sv)), sv);
            // Joins the word typed before it, as the store does with a line feed.
            aendern(sv, sb, std::string(zeilenende()) + (einzug ? einzug(vorher) : std::string()), true);
            return;
        }
        case Qt::Key_Tab:
            if (mods != Qt::NoModifier) break;
            aendern(sv, sb, tabulator ? tabulator() : std::string("\t"), true);
            return;
        default: break;
        }
        if (zeichen) {
            aendern(sv, sb, e->text().toStdString(), true);
            return;
        }
        e->ignore();
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    if (mods == Qt::ControlModifier && (e->key() == Qt::Key_Home || e->key() == Qt::Key_End)) {
        v->setValue(e->key() == Qt::Key_Home ? 0 : v->maximum());
        h->setValue(0);
        return;
    }
    if (mods == Qt::NoModifier) {
        switch (e->key()) {
        case Qt::Key_Up: v->triggerAction(QAbstractSlider::SliderSingleStepSub); return;
        case Qt::Key_Down: v->triggerAction(QAbstractSlider::SliderSingleStepAdd); return;
        case Qt::Key_PageUp: v->triggerAction(QAbstractSlider::SliderPageStepSub); return;
        case Qt::Key_PageDown: v->triggerAction(QAbstractSlider::SliderPageStepAdd); return;
        case Qt::Key_Left: h->triggerAction(QAbstractSlider::SliderSingleStepSub); return;
        case Qt::Key_Right: h->triggerAction(QAbstractSlider::SliderSingleStepAdd); return;
        case Qt::Key_Home: h->setValue(0); return;
        case Qt::Key_End: h->setValue(h->maximum()); return;
        default: break;
        }
    }
    // Only shown: what would change the text beeps.
    if (aendert) {
        QApplication::beep();
        e->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

void Grossansicht::mousePressEvent(QMouseEvent* e) {
    if (!(bearbeitbar_ || waehlbar_) || e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // A click ends the composing, as in the text view: the input method gives what it has.
    if (!vorschrift_.isEmpty()) {
        QGuiApplication::inputMethod()->commit();
        if (!vorschrift_.isEmpty()) {
            gesetzt_.erase(lager_->block_bei(cursor_));
            vorschrift_.clear();
        }
    }
    ziehen_ = true;
    bewegen(ort_bei(e->position()), e->modifiers() & Qt::ShiftModifier);
}

void Grossansicht::mouseMoveEvent(QMouseEvent* e) {
    if (!ziehen_ || !(e->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(e);
        return;
    }
    // Beyond the top or bottom edge the view scrolls on as the mouse moves.
    QPointF p = e->position();
    if (p.y() < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (p.y() >= viewport()->height()) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    p.setY(std::clamp<qreal>(p.y(), 0, viewport()->height() - 1));
    bewegen(ort_bei(p), true);
}

void Grossansicht::mouseReleaseEvent(QMouseEvent* e) {
    ziehen_ = false;
    QAbstractScrollArea::mouseReleaseEvent(e);
}

void Grossansicht::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!(bearbeitbar_ || waehlbar_) || e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(e);
        return;
    }
    // The word under the mouse (or the one character there that is none).
    const std::size_t ort = ort_bei(e->position());
    const std::size_t b = lager_->block_bei(ort);
    const Gesetzt& g = setzen(b, ort);
    const QString t = g.layout->text();
    int u = einheit_in(g, ort);
    if (t.isEmpty()) return;
    if (u >= t.size() || (!wortzeichen(t.at(u)) && u > 0 && wortzeichen(t.at(u - 1)))) --u;
    int von = u, bis = u + 1;
    if (wortzeichen(t.at(u))) {
        while (von > 0 && wortzeichen(t.at(von - 1))) --von;
        while (bis < t.size() && wortzeichen(t.at(bis))) ++bis;
    } else if (t.at(u).isHighSurrogate() && bis < t.size()) {
        ++bis;
    }
    anker_ = ort_in(g, von);
    // The CR of a CR LF goes with its line feed.
    std::size_t ende = ort_in(g, bis);
    if (zwischen(ende)) ++ende;
    cursor_ = anker_;
    bewegen(ende, true);
    ziehen_ = false;
}

void Grossansicht::inputMethodEvent(QInputMethodEvent* e) {
    if (!bearbeitbar_) {
        e->ignore();
        return;
    }
    // As the text view takes it: a new text being composed, a text given, or a replacement around the caret
    // first takes the selection away; then the replacement (in UTF-16 units from the caret) becomes the text
    // given.
    const bool eingabe = !e->commitString().isEmpty() || e->preeditString() != vorschrift_ || e->replacementLength() > 0;
    if (!eingabe && e->attributes().isEmpty()) {
        e->ignore();
        return;
    }
    gesetzt_.erase(lager_->block_bei(cursor_));
    vorschrift_.clear();
    if (eingabe) {
        auto [von, bis] = auswahl();
        if (e->replacementLength() > 0 || e->replacementStart() != 0) {
            if (von != bis) aendern(von, bis, {}, false);
            const auto u = static_cast<qsizetype>(lager_->einheiten_bis(cursor_));
            const auto a = static_cast<std::size_t>(std::max<qsizetype>(0, u + e->replacementStart()));
            von = lager_->ort_bei_einheit(a);
            bis = lager_->ort_bei_einheit(a + static_cast<std::size_t>(std::max(e->replacementLength(), 0)));
        }
        const std::string gegeben = e->commitString().toStdString();
        if (!gegeben.empty() || von != bis) aendern(von, bis, gegeben, true);
    }
    vorschrift_ = e->preeditString();
    vorschrift_formate_.clear();
    vorschrift_cursor_ = static_cast<int>(vorschrift_.size());
    for (const auto& a : e->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            vorschrift_cursor_ = a.length ? std::clamp(a.start, 0, static_cast<int>(vorschrift_.size())) : -1;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat f = qvariant_cast<QTextFormat>(a.value).toCharFormat();
            if (f.isValid()) vorschrift_formate_.push_back({a.start, a.length, f});
        }
    }
    gesetzt_.erase(lager_->block_bei(cursor_));
    blinken_neu();
    viewport()->update();
    e->accept();
}

QVariant Grossansicht::inputMethodQuery(Qt::InputMethodQuery q) const {
    auto* selbst = const_cast<Grossansicht*>(this);
    switch (q) {
    case Qt::ImEnabled: return bearbeitbar_;
    case Qt::ImFont: return art_.schrift;
    case Qt::ImCursorRectangle: {
        const auto r = selbst->cursor_rechteck();
        return r ? r->translated(viewport()->pos()).toRect() : QRect();
    }
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition: {
        const std::size_t ort = q == Qt::ImCursorPosition ? cursor_ : anker_;
        const std::size_t a = lager_->anfang(lager_->block_bei(cursor_));
        return static_cast<int>(ort < a ? 0 : einheiten(a, std::min(ort, a + ERSTER_TEIL)));
    }
    case Qt::ImSurroundingText: {
        const std::size_t b = lager_->block_bei(cursor_);
        return dokumenttext(lager_->lesen(lager_->anfang(b), std::min(lager_->ende(b), lager_->anfang(b) + ERSTER_TEIL)), art_.cr, art_.ps);
    }
    case Qt::ImCurrentSelection: {
        const auto [von, bis] = auswahl();
        return bis - von <= ERSTER_TEIL ? QString::fromStdString(lager_->lesen(von, bis)) : QString();
    }
    default: return QAbstractScrollArea::inputMethodQuery(q);
    }
}

}  // namespace editor
