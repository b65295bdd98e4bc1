#pragma once
// The window "Favoriten verwalten": reorder, rename, sort and remove favourites, insert separators. It works
// on its own copy of the list and hands the whole list back after every single change; "Fertig" only hides it.
#include <QDialog>

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "lk-app/orte/favoriten.h"

class QTableView;
namespace ordnungstabelle {
class Modell;
}

namespace favoritenfenster {

using Liste = std::vector<favoriten::Favorit>;

// The sort orders of the "Sortieren" menu by tag: 1 name A–Z, 2 name Z–A, 3 path A–Z, 4 path Z–A, 5 oldest
// first, 6 newest first. Every run of entries between separators is sorted on its own (stable); separators
// keep their places; entries without a date come last in both date orders. Other tags leave the list alone.
void sortieren(Liste& liste, int tag);

// The text of a cell: column 0 name (a separator's "── label"), 1 short path ("Trenner"), 2 date.
std::string zelltext(const favoriten::Favorit& f, int spalte);

class FavoritenFenster : public QDialog {
    Q_OBJECT
public:
    // `uebernehmen` gets the whole list after every change.
    FavoritenFenster(std::function<void(const Liste&)> uebernehmen, QWidget* eltern);
    ~FavoritenFenster() override;

    // Takes the list, selects row 0 when nothing is selected, and brings the window to the front.
    void zeigen(const Liste& liste);
    // Takes a list changed elsewhere while the window is open, keeping the selected row where it can.
    void auffrischen(const Liste& liste);

    const Liste& liste() const { return liste_; }
    std::optional<std::size_t> gewaehlt() const;
    void waehlen(std::size_t zeile);
    QTableView* tabelle() const { return tabelle_; }

    // The actions of the buttons and the menu.
    void schieben(int schritt);
    void umbenennen();
    void trenner_einfuegen();
    void entfernen();
    void sortieren_nach(int tag);
    // A row dropped above `zeile`: false when refused.
    bool ablegen(std::size_t quelle, std::size_t zeile);

private:
    void geaendert(std::optional<std::size_t> waehle);
    std::function<void(const Liste&)> uebernehmen_;
    Liste liste_;
    ordnungstabelle::Modell* modell_;
    QTableView* tabelle_;
};

}  // namespace favoritenfenster
