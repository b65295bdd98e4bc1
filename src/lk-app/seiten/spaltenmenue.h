#pragma once
// The context menu of the file tables' headers: every column by group to show or hide it, "Breiten
// zurücksetzen" and "Standard wiederherstellen". Built anew whenever the columns are rebuilt.
#include <functional>
#include <vector>

#include "lk-app/seiten/spalten.h"

class QAction;
class QMenu;
class QObject;
class QVariant;
class QWidget;

namespace spaltenmenue {

inline constexpr const char* LEGENDE = "◔ langsamer auf Netzlaufwerken";

struct Handler {
    // The action's data: the id text of its column.
    std::function<void(const QVariant& daten)> umschalten;
    std::function<void()> breiten_zurueck;
    std::function<void()> standard;
};

// One column item: the title (per-file columns followed by "  ◔"), ticked when shown, disabled for name.
QAction* eintrag(Spalte s, const std::vector<Spalte>& gezeigt, QObject* eltern);

QMenu* bauen(const std::vector<Spalte>& gezeigt, const Handler& h, QWidget* eltern = nullptr);

}  // namespace spaltenmenue
