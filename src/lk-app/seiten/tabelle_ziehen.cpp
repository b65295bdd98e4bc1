// Dragging entries out of a file table and dropping files onto it. Only folders on this computer take part.
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "lk-app/seiten/tabelle.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/hauptfenster.h"

namespace {
// The local files a drag carries, in its order; items without a file URL are left out.
std::vector<std::string> gezogene_pfade(const QMimeData* d) {
    std::vector<std::string> pfade;
    if (!d) return pfade;
    for (const QUrl& u : d->urls())
        if (u.isLocalFile() && !u.toLocalFile().isEmpty()) pfade.push_back(u.toLocalFile().toStdString());
    return pfade;
}
}  // namespace

Qt::ItemFlags TabellenModell::flags(const QModelIndex& i) const {
    // Rows can be dragged but get no drop flag: `LKTabelle` handles the drag and drop events
    // itself and does not ask the model.
    return QAbstractTableModel::flags(i) | (i.isValid() ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
}

Qt::DropActions TabellenModell::supportedDragActions() const { return Qt::CopyAction | Qt::MoveAction; }

void LKTabelle::startDrag(Qt::DropActions) {
    const QModelIndex i = currentIndex();
    if (!i.isValid()) return;
    const auto pfade = c_.ziehen_pfade(seite_, static_cast<std::size_t>(i.row()));
    if (pfade.empty()) return;
    auto* daten = new QMimeData;
    QList<QUrl> urls;
    for (const auto& p : pfade) urls << QUrl::fromLocalFile(QString::fromStdString(p));
    daten->setUrls(urls);
    auto* drag = new QDrag(this);
    drag->setMimeData(daten);
    // Blocks until the drag ends, with copying as the default action. The result is not used:
    // after a move nothing is removed here.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

std::optional<std::size_t> LKTabelle::zeile_bei(QPoint p) const {
    const QModelIndex i = indexAt(p);
    // The free area below the last row gives no row, and the controller is asked without one.
    if (!i.isValid()) return std::nullopt;
    return static_cast<std::size_t>(i.row());
}

// Runs on entering and again on each move, since the row under the pointer and the held modifiers
// can change the answer. Without a hint from the controller the drop is refused.
bool LKTabelle::ablage_pruefen(QDropEvent* e) {
    const auto pfade = gezogene_pfade(e->mimeData());
    const QPoint p = e->position().toPoint();
    const auto hinweis = c_.ablegen_pruefen(seite_, pfade, zeile_bei(p), e->modifiers());
    QWidget* fenster = c_.oberflaeche() ? c_.oberflaeche()->inhalt : nullptr;
    // The hint is placed in the coordinates of the window's content; `p` counts from the table's
    // viewport and must be mapped first.
    c_.ziehen_hinweis(hinweis, fenster ? viewport()->mapTo(fenster, p) : p);
    if (!hinweis) {
        e->ignore();
        return false;
    }
    // Asked only once the drop has been granted: the dereference below relies on an accepted drop
    // having a target.
    const auto ziel = c_.ablegen_ziel(seite_, zeile_bei(p));
    e->setDropAction(c_.ablegen_art(pfade, ziel->first, e->modifiers()) ? Qt::MoveAction : Qt::CopyAction);
    e->accept();
    return true;
}

void LKTabelle::dragEnterEvent(QDragEnterEvent* e) { ablage_pruefen(e); }
void LKTabelle::dragMoveEvent(QDragMoveEvent* e) { ablage_pruefen(e); }
void LKTabelle::dragLeaveEvent(QDragLeaveEvent*) { c_.ziehen_hinweis(std::nullopt, {}); }

void LKTabelle::dropEvent(QDropEvent* e) {
    // A drop is not followed by a leave event, so the hint has to be cleared here as well.
    c_.ziehen_hinweis(std::nullopt, {});
    const auto pfade = gezogene_pfade(e->mimeData());
    if (!c_.ablegen(seite_, pfade, zeile_bei(e->position().toPoint()), e->modifiers())) {
        e->ignore();
        return;
    }
    // The job moves by itself: the source is told "copied", so that no other program deletes anything.
    e->setDropAction(Qt::CopyAction);
    e->accept();
}
