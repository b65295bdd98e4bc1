/*
 * Qt model and table helpers for a list whose rows the user puts in order by dragging. The model
 * keeps no rows: count, cells and titles come from the callbacks in `q_` whenever a view asks. A
 * drag carries just the number of its source row, and the drop hands that number and the target
 * row to `ablegen`, where the owner changes its own list. Nothing here signals that change to the
 * view, so the owner has to call `neu()` afterwards and select the wanted row again.
 */
#include "lk-app/orte/ordnungstabelle.h"

#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QTableView>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace ordnungstabelle {

// `zeile` is the gap above that row, so `zeile == anzahl` means the end. With four rows, 0 dropped
// at 4 gives 3, 0 above 3 gives 2, and 3 above 1 gives 1.
std::optional<std::size_t> ablageziel(std::size_t anzahl, std::size_t quelle, std::size_t zeile) {
    if (quelle >= anzahl) return std::nullopt;
    // The entry leaves its old place first.
    const std::size_t ziel = quelle < zeile ? zeile - 1 : zeile;
    if (ziel >= anzahl) return std::nullopt;
    return ziel;
}

Modell::Modell(Quelle q, QObject* eltern) : QAbstractTableModel(eltern), q_(std::move(q)) {}

int Modell::rowCount(const QModelIndex& p) const { return p.isValid() ? 0 : static_cast<int>(q_.anzahl()); }

int Modell::columnCount(const QModelIndex& p) const { return p.isValid() ? 0 : q_.spalten; }

QVariant Modell::headerData(int s, Qt::Orientation o, int rolle) const {
    if (o != Qt::Horizontal || rolle != Qt::DisplayRole || s < 0 || s >= q_.spalten) return {};
    return q_.titel(s);
}

QVariant Modell::data(const QModelIndex& i, int rolle) const {
    // The count is asked anew, so an index from before the list shrank yields an empty value
    // instead of reaching `daten`.
    if (!i.isValid() || static_cast<std::size_t>(i.row()) >= q_.anzahl()) return {};
    return q_.daten(static_cast<std::size_t>(i.row()), i.column(), rolle);
}

Qt::ItemFlags Modell::flags(const QModelIndex& i) const {
    // The invalid index stands for the space between and below the rows. It alone takes drops; a
    // row can be dragged but is no drop target itself.
    if (!i.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QMimeData* Modell::mimeData(const QModelIndexList& l) const {
    if (l.isEmpty()) return nullptr;
    auto* d = new QMimeData;
    // A selected row arrives as one index per column, all with the same row, so the first is
    // enough. The number travels as decimal text, which `dropMimeData` parses back.
    d->setData(q_.art, QByteArray::number(l.first().row()));
    return d;
}

bool Modell::dropMimeData(const QMimeData* d, Qt::DropAction, int zeile, int, const QModelIndex& eltern) {
    if (!d || !d->hasFormat(q_.art)) return false;
    bool gut = false;
    const qulonglong quelle = d->data(q_.art).toULongLong(&gut);
    if (!gut) return false;
    // A drop on a row counts as a drop above it; below the last row as a drop at the end.
    if (zeile < 0) zeile = eltern.isValid() ? eltern.row() : static_cast<int>(q_.anzahl());
    q_.ablegen(static_cast<std::size_t>(quelle), static_cast<std::size_t>(zeile));
    // The move is done; the view must not remove the source row itself.
    return false;
}

void Modell::neu() {
    // The data has already changed behind the callbacks; the empty reset makes the views read
    // everything again. It also clears their selection.
    beginResetModel();
    endResetModel();
}

QTableView* tabelle(QWidget* eltern, Modell* modell) {
    auto* t = new QTableView(eltern);
    t->setModel(modell);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setAlternatingRowColors(true);
    t->setDragEnabled(true);
    t->setAcceptDrops(true);
    t->setDropIndicatorShown(true);
    t->setDragDropMode(QAbstractItemView::InternalMove);
    t->setDefaultDropAction(Qt::MoveAction);
    t->verticalHeader()->hide();
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

std::optional<std::size_t> gewaehlt(const QTableView* t) {
    const auto z = t->selectionModel()->selectedRows();
    if (z.isEmpty()) return std::nullopt;
    const auto r = static_cast<std::size_t>(z.first().row());
    if (r >= static_cast<std::size_t>(t->model()->rowCount())) return std::nullopt;
    return r;
}

void waehlen(QTableView* t, std::size_t zeile) {
    if (zeile >= static_cast<std::size_t>(t->model()->rowCount())) return;
    t->selectRow(static_cast<int>(zeile));
    t->scrollTo(t->model()->index(static_cast<int>(zeile), 0));
}

QPushButton* sortiermenue(QWidget* eltern, const QString& tipp, const std::vector<std::pair<int, const char*>>& ordnungen,
                          std::function<void(int tag)> sortieren) {
    auto* k = new QPushButton(QStringLiteral("Sortieren"), eltern);
    // Inside a dialog, Enter would otherwise be able to open this menu.
    k->setAutoDefault(false);
    k->setToolTip(tipp);
    auto* menue = new QMenu(k);
    for (const auto& [tag, titel] : ordnungen) {
        // The null title makes the separator; the tag is not looked at.
        if (!titel) {
            menue->addSeparator();
            continue;
        }
        QObject::connect(menue->addAction(QString::fromUtf8(titel)), &QAction::triggered, k,
                         [sortieren, t = tag] { sortieren(t); });
    }
    k->setMenu(menue);
    // Room for the arrow on both sides of the centred label, so that the two never meet.
    QStyleOptionButton o;
    o.initFrom(k);
    o.features = QStyleOptionButton::HasMenu;
    // The size hint counts the arrow once, and only for a button that has its menu, hence after
    // `setMenu`. The indicator width is added for the other side.
    k->setMinimumWidth(k->sizeHint().width() + k->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &o, k));
    return k;
}

}  // namespace ordnungstabelle
