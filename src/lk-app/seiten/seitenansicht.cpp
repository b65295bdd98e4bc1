/*
 * Builds one page out of its tab bar, drive button, header, table, footer and frame, and passes
 * what the user does to the controller along with the page's number. Content comes in the other
 * direction through the setters, which forward it to the child widgets. The delicate part is the
 * column header: `name_fuellen_` says whether the name column fills the free width, and
 * `alte_breite_` holds the table width that the next resize is measured against. Both are shared
 * by the resize filter, the header's signals and spalten_neu.
 */
#include "lk-app/seiten/seitenansicht.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QApplication>
#include <QColor>
#include <QFontMetricsF>
#include <QMenu>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolButton>

#include "lk-app/aussehen/aussehen_stand.h"
#include "lk-app/shell/controller.h"
#include "lk-app/seiten/kopf.h"
#include "lk-app/seiten/rahmen.h"
#include "lk-app/seiten/reiterleiste.h"
#include "lk-app/seiten/symbole.h"
#include "lk-app/seiten/tabelle.h"

SeitenWidget::SeitenWidget(LKController& c, int seite, QWidget* eltern) : QWidget(eltern), c_(c), seite_(seite) {
    reiter_ = new LKReiterleiste(seite, this);
    reiterleiste::Handler h;
    // Capturing the reference parameter binds to the controller itself, so these stay valid after
    // the constructor returns, but only as long as the controller lives.
    h.neu = [&c](int s) { c.reiter_neu(s); };
    h.wechseln = [&c](int s, std::size_t i) { c.reiter_wechseln(s, i); };
    h.schliessen = [&c](int s, std::size_t i) { c.reiter_schliessen_bei(s, i); };
    h.verschieben = [&c](int s, std::size_t von, std::size_t nach) { c.reiter_verschieben(s, von, nach); };
    h.fokus = [&c](int s) { c.fokus(s); };
    reiter_->handler_setzen(std::move(h));
    laufwerk_ = new QPushButton("/", this);
    laufwerk_->setFocusPolicy(Qt::NoFocus);
    laufwerk_->setToolTip(seite == 0 ? "Laufwerk wählen (Alt+F1)" : "Laufwerk wählen (Alt+F2)");
    laufwerk_->setStyleSheet("text-align: left; padding-left: 6px;");
    laufwerk_bild_ = new QLabel(this);
    laufwerk_bild_->setPixmap(symbole::sf("internaldrive").pixmap(16, 16));
    kopf_ = new LKKopf(seite, this);
    stern_ = new QToolButton(this);
    stern_->setIcon(symbole::sf("star"));
    stern_->setAccessibleName("Favoriten");
    stern_->setToolTip("Favoriten (Strg+D)");
    stern_->setFocusPolicy(Qt::NoFocus);
    stern_->setAutoRaise(true);
    tabelle_ = new LKTabelle(c, seite, this);
    // An open preview shows what is under the cursor, however the cursor got there (keys, click, type-ahead).
    connect(tabelle_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        // Each page has its own cursor; a change in the inactive one must not replace what the
        // preview shows.
        if (c_.aktive_seite() == seite_) c_.vorschau_aktualisieren();
    });
    // Needs the table, whose header it connects to.
    kopf_verbinden();
    tabelle_->viewport()->installEventFilter(this);
    info_ = new QLabel(this);
    info_->setTextFormat(Qt::PlainText);
    rahmen_ = new LKRahmen(this);
    // Raised above its siblings so that the outline is painted over them.
    rahmen_->raise();
}

// Frames follow the page's 550 × 666 layout, measured from the top here.
void SeitenWidget::resizeEvent(QResizeEvent*) {
    const int W = width(), H = height();
    reiter_->setGeometry(3, 2, W - 6, 24);
    laufwerk_->setGeometry(3, 27, 160, 24);
    laufwerk_bild_->setGeometry(168, 32, 18, 16);
    // The 228 are 188 on the left and 40 for the star on the right. At a width of 550 the header
    // is 322 wide and ends at 510, with the star at 513. A very narrow page gives 0 instead of a
    // negative width.
    kopf_->setGeometry(188, 30, std::max(0, W - 228), 20);
    stern_->setGeometry(W - 37, 27, 34, 24);
    // The 72 are 52 above and 20 for the footer: at a height of 666 the table ends at 646 and the
    // footer text starts at 647.
    tabelle_->setGeometry(2, 52, W - 4, std::max(0, H - 72));
    info_->setGeometry(6, H - 19, W - 12, 16);
    rahmen_->setGeometry(0, 0, W, H);
    rahmen_->raise();
}

// Only the name column follows the width of the table (its viewport knows its real width only after its
// own resize).
bool SeitenWidget::eventFilter(QObject* o, QEvent* e) {
    if (o == tabelle_->viewport() && e->type() == QEvent::Resize) {
        const int breite = static_cast<QResizeEvent*>(e)->size().width();
        const auto& sp = c_.spalten();
        auto* k = tabelle_->horizontalHeader();
        // Bounded by both counts, since the controller's column list and the header's sections
        // need not have the same length at this moment.
        for (std::size_t i = 0; i < sp.size() && static_cast<int>(i) < k->count(); ++i) {
            if (sp[i] != Spalte::name) continue;
            const int n = static_cast<int>(i);
            int neu = k->sectionSize(n);
            if (name_fuellen_) {
                // without a saved width the name column takes what the others leave
                double andere = 0;
                for (int j = 0; j < k->count(); ++j)
                    if (j != n) andere += k->sectionSize(j);
                neu = static_cast<int>(spalten::name_breite(breite, 0, andere));
            } else if (alte_breite_ >= 0) {
                // The name column takes the whole change of width, down to its minimum: 200 wide
                // in a view growing from 500 to 540, it becomes 240. A negative `alte_breite_`
                // gives nothing to compare with, so the width then stays.
                neu = std::max(static_cast<int>(spalten::mindestbreite(Spalte::name)), neu + breite - alte_breite_);
            }
            // Otherwise the sectionResized handler would report this automatic width to the
            // controller and, with the left button down, take it for the user's own.
            const QSignalBlocker still(k);
            k->resizeSection(n, neu);
        }
        // Updated on each viewport resize, so the next difference covers only the next step.
        alte_breite_ = breite;
    }
    // The event is only observed; the viewport still handles it itself.
    return QWidget::eventFilter(o, e);
}

void SeitenWidget::kopf_verbinden() {
    auto* k = tabelle_->horizontalHeader();
    k->setMinimumSectionSize(30);
    k->setSortIndicatorShown(true);
    k->setSectionsClickable(true);
    k->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(k, &QHeaderView::customContextMenuRequested, this, [this, k](const QPoint& p) {
        // Opens without blocking, and not at all when the controller returns no menu. The point is
        // relative to the header, so it is mapped to the screen first.
        if (QMenu* m = c_.kopf_menue()) m->popup(k->mapToGlobal(p));
    });
    connect(k, &QHeaderView::sectionClicked, this, [this](int i) { c_.kopf_geklickt(seite_, i); });
    connect(k, &QHeaderView::sectionMoved, this, [this](int, int, int) { c_.spalte_verschoben(seite_); });
    connect(k, &QHeaderView::sectionResized, this, [this, k](int i, int, int neu) {
        // The name column keeps its own minimum.
        const auto& sp = c_.spalten();
        // A width below the column's minimum is raised and this pass ends without a report; the
        // corrected resize sends the signal again and comes back through here.
        if (i >= 0 && static_cast<std::size_t>(i) < sp.size() && neu < spalten::mindestbreite(sp[static_cast<std::size_t>(i)]))
            return k->resizeSection(i, static_cast<int>(spalten::mindestbreite(sp[static_cast<std::size_t>(i)])));
        // Resizes made by code send the same signal, so a held left button is what tells a drag of
        // the divider apart.
        const bool vom_nutzer = QApplication::mouseButtons() & Qt::LeftButton;
        // Once the user has set a width by hand, the name column stops filling the free space and
        // only follows changes of the table width.
        if (vom_nutzer) name_fuellen_ = false;
        c_.spalte_verbreitert(seite_, vom_nutzer);
    });
    // A double click on a divider fits the column to its texts.
    disconnect(k, &QHeaderView::sectionHandleDoubleClicked, tabelle_, nullptr);
    // The table's own connections to this signal were cut just before, so this handler alone sets
    // the width.
    connect(k, &QHeaderView::sectionHandleDoubleClicked, this, [this, k](int i) {
        k->resizeSection(i, static_cast<int>(c_.passende_breite(seite_, i)));
    });
}

// The name column keeps its preset width. The others get at least theirs, or more if the title in
// the header font or the sample text in the cell font needs it; a column without a sample counts
// as 0 there.
double standard_breite(Spalte s, const QFont& zellen, const QFont& kopf) {
    const double vorgabe = spalten::beschreibung(s).breite;
    if (s == Spalte::name) return vorgabe;
    auto breite = [](const QFont& f, std::string_view t) {
        return QFontMetricsF(f).horizontalAdvance(QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())));
    };
    const auto mu = spalten::muster(s);
    return std::max(vorgabe, spalten::passende_breite(s, breite(kopf, spalten::titel(s)), mu.empty() ? 0.0 : breite(zellen, mu)));
}

// Rebuilds the header for a new set of columns. The model is renewed first, because order and
// widths can only be set on sections that exist; the cursor comes last.
void SeitenWidget::spalten_neu(const std::vector<Spalte>& spalten, const std::map<std::string, double>& breiten,
                               std::optional<std::size_t> cursor) {
    auto* k = tabelle_->horizontalHeader();
    tabelle_->modell()->neu();
    // a fresh header: logical order, no moved sections
    for (int v = 0; v < k->count(); ++v)
        if (k->logicalIndex(v) != v) k->moveSection(k->visualIndex(v), v);
    double andere = 0;
    for (std::size_t i = 0; i < spalten.size(); ++i) {
        const auto gespeichert = breiten.find(std::string(spalten::id(spalten[i])));
        // A saved width under 20 counts as none: 12 falls back to the standard width, 80 is used.
        const double b = gespeichert != breiten.end() && gespeichert->second >= 20 ? spalten::breite_aus(spalten[i], breiten)
                                                                                 : standard_breite(spalten[i], aussehen::liste_schrift(false), k->font());
        k->resizeSection(static_cast<int>(i), static_cast<int>(std::lround(b)));
        if (spalten[i] != Spalte::name) andere += b;
    }
    // The name column is filled in a second pass, since it may stand before columns whose widths
    // are added to `andere` only later in the loop.
    name_fuellen_ = !breiten.contains("name");
    if (name_fuellen_) {
        for (std::size_t i = 0; i < spalten.size(); ++i)
            if (spalten[i] == Spalte::name)
                k->resizeSection(static_cast<int>(i),
                                 static_cast<int>(spalten::name_breite(tabelle_->viewport()->width(), 0, andere)));
    }
    // The starting point for the next resize; with the old value the filter would apply a
    // difference that is already accounted for.
    alte_breite_ = tabelle_->viewport()->width();
    if (cursor) cursor_setzen(*cursor);
}

void SeitenWidget::sortier_anzeige(int index, bool absteigend) {
    tabelle_->horizontalHeader()->setSortIndicator(index, absteigend ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// Saves widths, visual order and sort indicator, renews the model, then puts them back, so new
// rows leave the columns as the user arranged them.
void SeitenWidget::zeilen_neu(std::size_t anzahl, std::optional<std::size_t> cursor) {
    (void)anzahl;
    // A reset of the model would give the header its default sizes and order back: keep what it has.
    auto* k = tabelle_->horizontalHeader();
    const int spalten = k->count();
    std::vector<int> breiten, folge;
    for (int i = 0; i < spalten; ++i) {
        breiten.push_back(k->sectionSize(i));
        // Position to column: `folge[v]` is the logical column shown at place v.
        folge.push_back(k->logicalIndex(i));
    }
    const int sortiert = k->sortIndicatorSection();
    const auto ordnung = k->sortIndicatorOrder();
    {
        // Blocks the moves and resizes of the restoration, which would otherwise reach the
        // controller as changes to the columns.
        const QSignalBlocker still(k);
        tabelle_->modell()->neu();
        // With a different number of columns the saved values no longer match the sections, so the
        // new defaults stay.
        if (k->count() == spalten) {
            // Works from left to right, so places before v are already right and are not
            // disturbed. For the order 2, 0, 1 on a fresh header, moving column 2 to the front
            // settles all three.
            for (int v = 0; v < spalten; ++v)
                if (k->logicalIndex(v) != folge[static_cast<std::size_t>(v)])
                    k->moveSection(k->visualIndex(folge[static_cast<std::size_t>(v)]), v);
            for (int i = 0; i < spalten; ++i) k->resizeSection(i, breiten[static_cast<std::size_t>(i)]);
        }
        k->setSortIndicator(sortiert, ordnung);
    }
    if (cursor) cursor_setzen(*cursor);
}

// Only paints again; the model is not told, so this suits changes that leave the number of rows
// alone.
void SeitenWidget::zeilen_geaendert() { tabelle_->viewport()->update(); }

// Qt wants rows to vanish between the model's begin and end notices, so the change goes to the
// model as a callback instead of being made beforehand.
void SeitenWidget::zeilen_weg(std::size_t von, std::size_t bis, const std::function<void()>& aendern) {
    tabelle_->modell()->zeilen_weg(static_cast<int>(von), static_cast<int>(bis), aendern);
}

void SeitenWidget::zeilen_dazu(std::size_t von, std::size_t bis, const std::function<void()>& aendern) {
    tabelle_->modell()->zeilen_dazu(static_cast<int>(von), static_cast<int>(bis), aendern);
}

void SeitenWidget::zeilen_erneuert(std::size_t von, std::size_t bis) {
    tabelle_->modell()->zeilen_erneuert(static_cast<int>(von), static_cast<int>(bis));
}

void SeitenWidget::cursor_setzen(std::size_t zeile) {
    QModelIndex i = tabelle_->model()->index(static_cast<int>(zeile), 0);
    // A row past the end, or any row of an empty table, leaves cursor and selection as they are.
    if (!i.isValid()) return;
    tabelle_->setCurrentIndex(i);
    // Replaces the whole selection with this one full row; the index itself only names column 0.
    tabelle_->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tabelle_->scrollTo(i);
}

int SeitenWidget::seiten_schritt() const {
    // Derived from the visible height and the default row height, so it counts on rows of equal
    // height.
    return markierung::seiten_schritt(tabelle_->viewport()->height(), tabelle_->verticalHeader()->defaultSectionSize(), 0);
}

std::optional<std::size_t> SeitenWidget::cursor() const {
    QModelIndex i = tabelle_->currentIndex();
    if (!i.isValid()) return std::nullopt;
    return static_cast<std::size_t>(i.row());
}

void SeitenWidget::kopf_setzen(const std::string& text, const std::string& status, bool aktiv) {
    kopf_->setzen(QString::fromStdString(text), QString::fromStdString(status), aktiv);
}

void SeitenWidget::kopf_symbol(const std::string& symbol, const std::string& beschreibung, const std::string& tipp) {
    // Without a symbol name the icon is emptied and no lookup is made.
    kopf_->symbol_setzen(symbol.empty() ? QIcon() : symbole::sf(symbol), QString::fromStdString(beschreibung),
                         QString::fromStdString(tipp));
}

void SeitenWidget::fuss_setzen(const std::string& text) { info_->setText(QString::fromStdString(text)); }

void SeitenWidget::laufwerk_setzen(const std::string& titel) { laufwerk_->setText(QString::fromStdString(titel)); }

void SeitenWidget::stern_setzen(bool favorit) {
    // The state is kept besides the icon, which cannot be asked for it.
    stern_an_ = favorit;
    stern_->setIcon(favorit ? symbole::getoent("star.fill", QColor(0xff, 0xcc, 0x00)) : symbole::sf("star"));
}

void SeitenWidget::reiter_setzen(const std::vector<std::string>& titel, std::size_t aktiv, bool seite_aktiv) {
    reiter_->setzen(titel, aktiv, seite_aktiv);
}

void SeitenWidget::rahmen_setzen(bool aktiv) { rahmen_->aktiv_setzen(aktiv); }

void SeitenWidget::neu_faerben() { tabelle_->modell()->gefaerbt(); }

// The table is the part that takes the keyboard; the drive button, star, tab bar and frame refuse
// focus.
void SeitenWidget::fokus() { tabelle_->setFocus(Qt::OtherFocusReason); }

int SeitenWidget::rollstand() const { return tabelle_->verticalScrollBar()->value(); }

// The scroll bar clamps to its present range, so the rows have to be in the table before an old
// position is restored.
void SeitenWidget::rollstand_setzen(int stand) { tabelle_->verticalScrollBar()->setValue(stand); }
