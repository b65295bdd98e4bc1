#include "lk-app/seiten/tabelle.h"

#include "lk-app/aussehen/aussehen_stand.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <fmt/format.h>

#include "lk-app/seiten/anzeige.h"
#include "lk-app/shell/controller.h"
#include "lk-app/seiten/symbole.h"

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TabellenModell::TabellenModell(LKController& c, int seite, QObject* eltern) : QAbstractTableModel(eltern), c_(c), seite_(seite) {}

int TabellenModell::rowCount(const QModelIndex& eltern) const {
    return eltern.isValid() ? 0 : static_cast<int>(c_.seite(seite_).zeilen());
}

int TabellenModell::columnCount(const QModelIndex& eltern) const {
    return eltern.isValid() ? 0 : static_cast<int>(c_.spalten().size());
}

QVariant TabellenModell::headerData(int abschnitt, Qt::Orientation o, int rolle) const {
    if (o != Qt::Horizontal || abschnitt < 0 || abschnitt >= columnCount()) return {};
    const Spalte s = c_.spalten()[static_cast<std::size_t>(abschnitt)];
    if (rolle == Qt::DisplayRole) return q(std::string(spalten::titel(s)));
    if (rolle == Qt::ToolTipRole && spalten::je_datei(s)) return q(std::string(spalten::TOOLTIP_JE_DATEI));
    if (rolle == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(spalten::rechtsbuendig(s) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

QVariant TabellenModell::data(const QModelIndex& i, int rolle) const {
    if (!i.isValid() || i.column() >= columnCount()) return {};
    Panel& p = c_.seite(seite_);
    const std::size_t zeile = static_cast<std::size_t>(i.row());
    if (zeile >= p.zeilen()) return {};
    const Spalte s = c_.spalten()[static_cast<std::size_t>(i.column())];
    const lk_vfs::Eintrag* e = p.eintrag(zeile);
    const bool hoch = p.hoch_zeile() && zeile == 0;
    switch (rolle) {
    case Qt::DisplayRole: {
        const auto& sp = c_.spalten();
        const bool endung = std::find(sp.begin(), sp.end(), Spalte::endung) != sp.end();
        // A shown cell of a per-file column asks for its value; it is drawn again when the value is there.
        if (seite::wert_fehlt(p, s, e)) c_.wert_anfragen(seite_, *e, s);
        return q(seite::zellen_text(p, s, e, endung));
    }
    case Qt::ToolTipRole: {
        if (e && ((s == Spalte::groesse && e->art == lk_vfs::EintragArt::Datei && !e->ist_link) ||
                  (s == Spalte::belegt && !e->ist_ordner())))
            return q(fmt::format("{} Byte", anzeige::tausender(s == Spalte::groesse ? e->groesse : e->belegt)));
        const auto& sp = c_.spalten();
        const bool endung = std::find(sp.begin(), sp.end(), Spalte::endung) != sp.end();
        std::string t = seite::zellen_text(p, s, e, endung);
        return t.empty() ? QVariant() : QVariant(q(t));
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(spalten::rechtsbuendig(s) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::FontRole:
        return aussehen::liste_schrift(s == Spalte::name && (hoch || (e && e->ist_ordner())));
    case Qt::ForegroundRole: {
        if (hoch) return {};
        // Marked entries keep the marking colour; then the first matching file-type rule; then the kind.
        std::optional<aussehen::Farbe> f;
        if (p.markiert.contains(e->name)) {
            f = aussehen::farbe(6);
            if (!f) return QColor(Qt::red);
        } else if (auto regel = aussehen::regel_farbe(e->anzeigename()); regel && *regel) {
            f = *regel;
        } else {
            f = aussehen::farbe(e->ist_link ? 4 : e->versteckt ? 5 : e->ist_ordner() ? 3 : 2);
        }
        if (!f) return {};
        return f->wert();
    }
    case Qt::BackgroundRole:
        if (e && !p.neue.empty() && p.neue.contains(e->name)) return QColor(52, 199, 89, 77);
        // The appearance's stripes: `hintergrund` on even rows, `wechsel` on odd ones (the ".." row counts).
        if (auto f = aussehen::farbe(zeile % 2 == 0 ? 0 : 1)) return f->wert();
        return {};
    case Qt::DecorationRole:
        if (s != Spalte::name || !e) return {};
        return symbole::fuer_eintrag(c_.symbole_einfach(), p.pfad, *e);
    default:
        return {};
    }
}

// With a cursor colour in the appearance the cursor row is filled with it on both pages, instead of the
// platform's selection (its text keeps the colours of its entry).
void LKZeile::initStyleOption(QStyleOptionViewItem* o, const QModelIndex& i) const {
    QStyledItemDelegate::initStyleOption(o, i);
    // A search hit's path tells hits apart by its end (the file and the folders nearest to it): it is cut at
    // its start. A plain name never holds "/".
    if (o->text.contains(QLatin1Char('/'))) o->textElideMode = Qt::ElideLeft;
    if (!(o->state & QStyle::State_Selected)) return;
    if (auto f = aussehen::farbe(7)) {
        o->state &= ~QStyle::State_Selected;
        o->backgroundBrush = f->wert();
    }
}

void LKZeile::paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const {
    if (aussehen::farbe(7)) return QStyledItemDelegate::paint(p, o, i);
    QStyleOptionViewItem opt = o;
    auto* tabelle = qobject_cast<const QTableView*>(opt.widget);
    const bool fokus = tabelle && tabelle->hasFocus() && tabelle->window()->isActiveWindow();
    const bool gewaehlt = opt.state & QStyle::State_Selected;
    if (!gewaehlt || fokus || !tabelle) return QStyledItemDelegate::paint(p, opt, i);
    // The cursor row of the page without focus: lightly filled and framed in the accent colour. The view
    // has already filled the row as selected, so the plain background goes first. Each cell draws its part
    // of the frame, since later cells paint over earlier ones.
    opt.state &= ~QStyle::State_Selected;
    const bool wechsel = opt.features & QStyleOptionViewItem::Alternate;
    p->fillRect(opt.rect, opt.palette.color(QPalette::Active, wechsel ? QPalette::AlternateBase : QPalette::Base));
    const QColor akzent = opt.palette.color(QPalette::Active, QPalette::Highlight);
    QColor fuellung = akzent;
    fuellung.setAlphaF(0.18);
    const QRectF r = QRectF(opt.rect).adjusted(0, 1, 0, -1);
    p->fillRect(r, fuellung);
    QStyledItemDelegate::paint(p, opt, i);
    const auto* kopf = tabelle->horizontalHeader();
    const int sichtbar = kopf->visualIndex(i.column());
    const bool erste = sichtbar == 0;
    const bool letzte = sichtbar == kopf->count() - 1 - kopf->hiddenSectionCount();
    p->save();
    p->setPen(QPen(akzent, 1.5));
    p->drawLine(QPointF(r.left(), r.top() + 0.75), QPointF(r.right() + 1, r.top() + 0.75));
    p->drawLine(QPointF(r.left(), r.bottom() - 0.25), QPointF(r.right() + 1, r.bottom() - 0.25));
    if (erste) p->drawLine(QPointF(r.left() + 1.5, r.top()), QPointF(r.left() + 1.5, r.bottom()));
    if (letzte) p->drawLine(QPointF(r.right() - 0.5, r.top()), QPointF(r.right() - 0.5, r.bottom()));
    p->restore();
}

LKTabelle::LKTabelle(LKController& c, int seite, QWidget* eltern) : QTableView(eltern), c_(c), seite_(seite) {
    modell_ = new TabellenModell(c, seite, this);
    setModel(modell_);
    setItemDelegate(new LKZeile(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(true);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    setIconSize(QSize(16, 16));
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(false);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
        if (!c_.lesen[static_cast<std::size_t>(seite_)]) c_.oeffnen(seite_, static_cast<std::size_t>(i.row()));
    });
}

namespace {

// The layer key a key event is about. Alt with Shift held gives the Meta keysym on the usual PC keyboard
// layouts of X11, so Meta counts as Alt here.
Qt::KeyboardModifiers ebenen_taste(int taste) {
    switch (taste) {
    case Qt::Key_Shift: return Qt::ShiftModifier;
    case Qt::Key_Alt:
    case Qt::Key_Meta: return Qt::AltModifier | Qt::MetaModifier;
    default: return Qt::NoModifier;
    }
}

}  // namespace

int LKTabelle::ebene_nach(int taste, bool gedrueckt, Qt::KeyboardModifiers vorher) {
    const Qt::KeyboardModifiers eigen = ebenen_taste(taste);
    // Whether the key's own modifier is listed in its event differs between platforms: it is added for a
    // press and taken away for a release.
    const Qt::KeyboardModifiers m = gedrueckt ? (vorher | (eigen & ~Qt::MetaModifier)) : (vorher & ~eigen);
    return befehle::ebene(m & Qt::ShiftModifier, m & Qt::AltModifier);
}

void LKTabelle::keyPressEvent(QKeyEvent* e) {
    if (ebenen_taste(e->key()) != Qt::NoModifier) {
        // Taken here, so that a lone Alt never reaches the window (where it would wake the menu bar).
        c_.leiste_setzen(ebene_nach(e->key(), true, e->modifiers()));
        return e->accept();
    }
    markierung::Taste t;
    t.code = e->key();
    t.text = e->text().toStdString();
    t.shift = e->modifiers() & Qt::ShiftModifier;
    t.strg = e->modifiers() & Qt::ControlModifier;
    t.alt = e->modifiers() & Qt::AltModifier;
    t.meta = e->modifiers() & Qt::MetaModifier;
    if (c_.taste(seite_, t)) return e->accept();
    QTableView::keyPressEvent(e);
}

// Tab switches pages here instead of moving the focus along the window's chain.
bool LKTabelle::event(QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
            !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            keyPressEvent(k);
            return true;
        }
    }
    return QTableView::event(e);
}

void LKTabelle::keyboardSearch(const QString& suche) {
    if (!suche.isEmpty()) c_.tippsuche(seite_, suche.toStdString());
}

void LKTabelle::selectAll() { c_.mark_alle(); }

void LKTabelle::mousePressEvent(QMouseEvent* e) {
    const auto m = e->modifiers();
    const QModelIndex i = indexAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton && i.isValid() && (m & (Qt::ControlModifier | Qt::ShiftModifier))) {
        c_.klick_markieren(seite_, i.row(), m & Qt::ShiftModifier);
        return e->accept();
    }
    QTableView::mousePressEvent(e);
}

void LKTabelle::keyReleaseEvent(QKeyEvent* e) {
    if (ebenen_taste(e->key()) != Qt::NoModifier) {
        c_.leiste_setzen(ebene_nach(e->key(), false, e->modifiers()));
        return e->accept();
    }
    QTableView::keyReleaseEvent(e);
}

void LKTabelle::focusInEvent(QFocusEvent* e) {
    QTableView::focusInEvent(e);
    // A menu (the drives menu of Alt+F1) takes the release of the layer key: with the keys back, the bar shows
    // the layer of the keys held now.
    const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    if (const int ebene = befehle::ebene(m & Qt::ShiftModifier, m & Qt::AltModifier); ebene != c_.leiste_ebene())
        c_.leiste_setzen(ebene);
    c_.aktivieren(seite_);
    viewport()->update();
}

void LKTabelle::focusOutEvent(QFocusEvent* e) {
    QTableView::focusOutEvent(e);
    viewport()->update();
}
