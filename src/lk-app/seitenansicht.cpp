/*
 * Builds the child widgets of one page, places them by hand and passes texts and states on to
 * them. There is no Qt layout: resizeEvent computes each frame from the page's width and height.
 * Column widths depend on the table's viewport, so they are set again after each resize and after
 * each new listing.
 */
#include "lk-app/seitenansicht.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

#include "lk-app/controller.h"
#include "lk-app/kopf.h"
#include "lk-app/rahmen.h"
#include "lk-app/symbole.h"
#include "lk-app/tabelle.h"

// The children get this widget as parent, so Qt deletes them with it. None has a position yet;
// that comes with the first resizeEvent.
SeitenWidget::SeitenWidget(LKController& c, int seite, QWidget* eltern) : QWidget(eltern), c_(c), seite_(seite) {
    reiter_ = new QTabBar(this);
    reiter_->setDrawBase(false);
    reiter_->setExpanding(false);
    // Tab strip, drive button and star refuse the focus, so a click on them leaves the keyboard
    // with the table.
    reiter_->setFocusPolicy(Qt::NoFocus);
    reiter_->setDocumentMode(true);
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
    info_ = new QLabel(this);
    // File names may hold characters such as < or &, which must show as they are and not be read
    // as markup.
    info_->setTextFormat(Qt::PlainText);
    rahmen_ = new LKRahmen(this);
    rahmen_->raise();
}

// Frames follow the page's 550 × 666 layout, measured from the top here.
void SeitenWidget::resizeEvent(QResizeEvent*) {
    const int W = width(), H = height();
    reiter_->setGeometry(3, 2, W - 6, 24);
    laufwerk_->setGeometry(3, 27, 160, 24);
    laufwerk_bild_->setGeometry(168, 32, 18, 16);
    // 188 on the left and 40 on the right stay free: at W = 550 the header is 322 wide and ends at
    // 510, just before the star at 513. A very narrow page gives 0 instead of a negative width.
    kopf_->setGeometry(188, 30, std::max(0, W - 228), 20);
    stern_->setGeometry(W - 37, 27, 34, 24);
    // At H = 666 the table is 594 high and ends at 646, one pixel above the info line at 647.
    tabelle_->setGeometry(2, 52, W - 4, std::max(0, H - 72));
    info_->setGeometry(6, H - 19, W - 12, 16);
    // The frame covers the whole page, so it has to lie above all its siblings to be seen.
    rahmen_->setGeometry(0, 0, W, H);
    rahmen_->raise();
    breiten_setzen();
}

// Columns get their width (at least what a date needs in this font); the name column takes the rest.
void SeitenWidget::breiten_setzen() {
    auto* kopfzeile = tabelle_->horizontalHeader();
    const int n = tabelle_->model()->columnCount();
    const int datum = tabelle_->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00")) + 14;
    // The viewport's width already leaves out a visible vertical scroll bar.
    int rest = tabelle_->viewport()->width();
    for (int i = 1; i < n; ++i) {
        // The model's column number is used as index here, so c_.spalten() must have an entry for
        // each column of the model.
        const Spalte sp = c_.spalten()[static_cast<std::size_t>(i)];
        int b = spalten::breite(sp);
        if (sp == Spalte::geaendert || sp == Spalte::erstellt || sp == Spalte::geoeffnet || sp == Spalte::status) b = std::max(b, datum);
        kopfzeile->resizeSection(i, b);
        rest -= b;
    }
    // The name column keeps at least 120. With a viewport of 500 and 420 taken by the others, 80
    // would remain; it gets 120 and the columns together are 40 wider than the view.
    if (n > 0) kopfzeile->resizeSection(0, std::max(120, rest));
}

void SeitenWidget::zeilen_neu(std::size_t anzahl, std::optional<std::size_t> cursor) {
    // Has to come before the cursor is set, because the index below means a row of the new
    // listing.
    tabelle_->modell()->neu();
    (void)anzahl;
    breiten_setzen();
    if (cursor) {
        QModelIndex i = tabelle_->model()->index(static_cast<int>(*cursor), 0);
        tabelle_->setCurrentIndex(i);
        // Makes the cursor row the whole selection, across all columns, whatever setCurrentIndex
        // did to it under the table's selection mode.
        tabelle_->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        tabelle_->scrollTo(i);
    }
}

// The row in the table, or none when the table has no current index, as with an empty listing.
std::optional<std::size_t> SeitenWidget::cursor() const {
    QModelIndex i = tabelle_->currentIndex();
    if (!i.isValid()) return std::nullopt;
    return static_cast<std::size_t>(i.row());
}

void SeitenWidget::kopf_setzen(const std::string& text, const std::string& status, bool aktiv) {
    kopf_->setzen(QString::fromStdString(text), QString::fromStdString(status), aktiv);
}

void SeitenWidget::fuss_setzen(const std::string& text) { info_->setText(QString::fromStdString(text)); }

void SeitenWidget::laufwerk_setzen(const std::string& titel) { laufwerk_->setText(QString::fromStdString(titel)); }

// Reuses the tabs that are there: going from three titles to two drops the last tab and rewrites
// the texts of the others. The active tab is set last, since it must exist by then. QTabBar can
// emit currentChanged during these steps, so a connected slot is also called without a click.
void SeitenWidget::reiter_setzen(const std::vector<std::string>& titel, std::size_t aktiv) {
    while (reiter_->count() > static_cast<int>(titel.size())) reiter_->removeTab(reiter_->count() - 1);
    for (std::size_t i = 0; i < titel.size(); ++i) {
        if (static_cast<int>(i) < reiter_->count()) reiter_->setTabText(static_cast<int>(i), QString::fromStdString(titel[i]));
        else reiter_->addTab(QString::fromStdString(titel[i]));
    }
    reiter_->setCurrentIndex(static_cast<int>(aktiv));
}

void SeitenWidget::rahmen_setzen(bool aktiv) { rahmen_->aktiv_setzen(aktiv); }

// Leaves cursor, selection and column widths alone, unlike zeilen_neu.
void SeitenWidget::neu_faerben() { tabelle_->modell()->gefaerbt(); }

void SeitenWidget::fokus() { tabelle_->setFocus(Qt::OtherFocusReason); }
