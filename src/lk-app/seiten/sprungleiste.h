#pragma once
// The jump bar: a strip of small buttons above both pages, one per jump mark. A click opens the mark's folder
// (Alt held: on the other page), the context menu renames, removes or edits, folders dropped on the bar become
// new marks, and marks that do not fit wait behind a "»" button. The bar only shows and reports; the
// controller decides and writes.
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "lk-app/orte/favoriten.h"

class QMimeData;
class QToolButton;

namespace sprungleiste {

// What the bar reports, each with the index of the mark in the list last given to `setzen`.
struct Empfaenger {
    std::function<void(std::size_t index, bool andere_seite)> klick;
    std::function<void(std::size_t index)> umbenennen;
    std::function<void(std::size_t index)> entfernen;
    std::function<void()> bearbeiten;
    std::function<void(const std::string& ordner)> hinzufuegen;
};

// The symbol name of a mark's folder: "house" for HOME, "arrow.down.circle" for its Downloads, "globe" for a
// server location, "server.rack" on a network share, "cloud" on WebDAV or a cloud storage, else "folder".
std::string bild(const std::string& pfad);

// The existing folders (links followed) among dragged items, in their order.
std::vector<std::string> ordner_aus(const QMimeData* daten);

class Sprungleiste : public QWidget {
    Q_OBJECT
public:
    Sprungleiste(Empfaenger empfaenger, QWidget* eltern);

    // Rebuilds every button from the marks and lays them out.
    void setzen(const std::vector<favoriten::Favorit>& eintraege);
    // Places the buttons for the current width; those that do not fit hide and the "»" button shows.
    void anordnen();
    // The menu of the hidden marks (built, not shown; `mehr` pops it up).
    QMenu* mehr_menue();
    void mehr();

    const std::vector<favoriten::Favorit>& eintraege() const { return eintraege_; }
    const std::vector<QToolButton*>& knoepfe() const { return knoepfe_; }
    QToolButton* mehr_knopf() const { return mehr_knopf_; }
    // The context menu of a mark's button.
    QMenu* kontextmenue(std::size_t index);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    Empfaenger empfaenger_;
    std::vector<favoriten::Favorit> eintraege_;
    std::vector<QToolButton*> knoepfe_;
    QToolButton* mehr_knopf_ = nullptr;
};

}  // namespace sprungleiste
