#include "lk-app/editor/grossansicht.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "lk-app/editor/editor.h"
#include "lk-app/editor/textstuecke.h"

namespace editor {

namespace {
// A line is laid out up to this many bytes at first, and further only as far as the view is scrolled
// sideways: a line of megabytes would take seconds.
constexpr std::size_t ERSTER_TEIL = 16 * 1024;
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

Grossansicht::Grossansicht(QWidget* bedeckt, std::shared_ptr<const std::string> text, Art art,
                           std::shared_ptr<const std::vector<std::uint32_t>> anfaenge)
    : QAbstractScrollArea(bedeckt->parentWidget()), bedeckt_(bedeckt), text_(std::move(text)),
      zeilen_(anfaenge && !anfaenge->empty() ? std::move(anfaenge)
                                             : std::make_shared<const std::vector<std::uint32_t>>(zeilen_index(*text_))),
      anfaenge_(*zeilen_), art_(std::move(art)) {
    setObjectName("Grossansicht");
    setFont(art_.schrift);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);
    // The height of a line without text, as the text view lays one out.
    QTextLayout probe(QStringLiteral(" "), art_.schrift);
    probe.setTextOption(art_.option);
    probe.beginLayout();
    QTextLine z = probe.createLine();
    z.setLeadingIncluded(true);
    z.setLineWidth(1000);
    probe.endLayout();
    zeile_hoehe_ = z.height();
    lineal_ = new Lineal(this);
    lineal_->setVisible(art_.nummern);
    setGeometry(bedeckt->geometry());
    bedeckt->installEventFilter(this);
    if (bedeckt->parentWidget()) bedeckt->parentWidget()->installEventFilter(this);
    raender();
    bereiche();
}

Grossansicht::~Grossansicht() = default;

std::size_t Grossansicht::zeilen() const {
    const std::size_t n = anfaenge_.size();
    return n > 1 && anfaenge_.back() == text_->size() ? n - 1 : n;
}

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

QString Grossansicht::block_text(std::size_t nr) const {
    if (nr >= anfaenge_.size()) return {};
    const std::size_t von = anfaenge_[nr];
    const std::size_t bis = nr + 1 < anfaenge_.size() ? anfaenge_[nr + 1] - 1 : text_->size();
    return dokumenttext(std::string_view(*text_).substr(von, bis - von), art_.cr, art_.ps);
}

int Grossansicht::lineal_breite_jetzt() const { return art_.nummern ? lineal_breite(zeilen()) : 0; }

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
    const auto bloecke = static_cast<int>(std::min<std::size_t>(anfaenge_.size(), INT_MAX));
    verticalScrollBar()->setPageStep(seite);
    verticalScrollBar()->setRange(0, std::max(0, bloecke - seite));
    const int w = viewport()->width();
    horizontalScrollBar()->setPageStep(w);
    horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(breiteste_) - w));
}

const Grossansicht::Gesetzt& Grossansicht::setzen(std::size_t nr) {
    const std::size_t von = anfaenge_[nr];
    const std::size_t bis = nr + 1 < anfaenge_.size() ? anfaenge_[nr + 1] - 1 : text_->size();
    const std::size_t laenge = bis - von;
    Gesetzt& g = gesetzt_[nr];
    // As much of the line as reaches past the right edge of the view.
    const qreal rechts = waagrecht() + viewport()->width();
    std::size_t bytes = std::min(laenge, ERSTER_TEIL);
    if (g.layout) {
        if (g.bytes == laenge || g.layout->boundingRect().width() >= rechts) return g;
        bytes = std::min(laenge, g.bytes * 2);
    }
    for (;;) {
        std::size_t schnitt = bytes;
        while (schnitt < laenge && schnitt > 0 && (static_cast<unsigned char>((*text_)[von + schnitt]) & 0xC0) == 0x80)
            --schnitt;
        auto l = std::make_unique<QTextLayout>(dokumenttext(std::string_view(*text_).substr(von, schnitt), art_.cr, art_.ps),
                                               art_.schrift);
        l->setTextOption(art_.option);
        l->setCacheEnabled(true);
        qreal hoehe = 0, breite = 0;
        l->beginLayout();
        for (;;) {
            QTextLine z = l->createLine();
            if (!z.isValid()) break;
            z.setLeadingIncluded(true);
            z.setLineWidth(static_cast<qreal>(INT_MAX) - 2 * art_.rand);
            z.setPosition(QPointF(art_.rand, hoehe));
            hoehe += z.height();
            if (z.leading() < 0) hoehe += std::ceil(z.leading());
            breite = std::max(breite, z.naturalTextWidth() + 2 * art_.rand);
        }
        l->endLayout();
        const qreal natuerlich = breite;
        g.layout = std::move(l);
        g.hoehe = hoehe;
        g.bytes = schnitt == 0 ? laenge : schnitt;
        // A line laid out in part counts as wide as its bytes promise, so that the view scrolls on to it.
        if (g.bytes < laenge) breite = breite * static_cast<qreal>(laenge) / static_cast<qreal>(g.bytes);
        if (breite > breiteste_) {
            breiteste_ = breite;
            bereiche();
        }
        if (g.bytes == laenge || natuerlich >= rechts) return g;
        bytes = std::min(laenge, bytes * 2);
    }
}

std::vector<Grossansicht::Sichtbar> Grossansicht::sichtbare() {
    std::vector<Sichtbar> v;
    const std::size_t erst = erste();
    const qreal unten = viewport()->height() - 1;  // as the text view: a line that begins below this is not drawn
    // Lines in view keep their layout from one drawing to the next; the others are dropped.
    const auto seite = static_cast<std::size_t>(std::max(verticalScrollBar()->pageStep(), 1));
    std::erase_if(gesetzt_, [&](const auto& e) { return e.first < erst || e.first > erst + 2 * seite + 2; });
    qreal y = erst == 0 ? art_.rand : 0;
    for (std::size_t nr = erst; nr < anfaenge_.size() && y <= unten; ++nr) {
        const Gesetzt& g = setzen(nr);
        v.push_back({nr, y, &g});
        y += g.hoehe;
    }
    return v;
}

void Grossansicht::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::Text));
    const auto v = sichtbare();
    const QPointF versatz(-waagrecht(), 0);
    for (const auto& s : v) s.g->layout->draw(&p, versatz + QPointF(0, s.oben));
    gezeichnet_ = {erste(), erste() + v.size()};
}

void Grossansicht::lineal_malen(QPaintEvent* e, QWidget* w) {
    QPainter p(w);
    p.fillRect(e->rect(), palette().color(QPalette::Base));
    const QFont f = lineal_schrift();
    const QColor farbe = palette().color(QPalette::PlaceholderText);
    const std::size_t n = zeilen();
    for (const auto& s : sichtbare()) {
        if (s.nr >= n) break;
        if (s.g->hoehe > 0) lineal_nummer(p, f, w->width(), s.oben, s.nr + 1, farbe);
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

void Grossansicht::keyPressEvent(QKeyEvent* e) {
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    if (mods == Qt::ControlModifier && (e->key() == Qt::Key_Home || e->key() == Qt::Key_End)) {
        v->setValue(e->key() == Qt::Key_Home ? 0 : v->maximum());
        h->setValue(0);
        return;
    }
    if (mods == Qt::NoModifier) {
        switch (e->key()) {
        case Qt::Key_Escape:
            if (bei_esc) bei_esc();
            return;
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
    // The text is locked while it goes in: what would change it beeps.
    const bool zeichen = !e->text().isEmpty() && e->text().at(0).isPrint() && !(mods & (Qt::ControlModifier | Qt::MetaModifier));
    const bool aendert = e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete || e->key() == Qt::Key_Return ||
                         e->key() == Qt::Key_Enter || e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) ||
                         e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo);
    if (zeichen || aendert) {
        QApplication::beep();
        e->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

}  // namespace editor
