#pragma once
// The pop-up menu of the language button (editor and viewer): pick the language for this window, or
// remember the current one for every file with the same extension or name.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lk-app/editor/sprache.h"

class QMenu;
class QWidget;

namespace editor::sprachmenue {

// The menu and the kind behind every choosable item, in the order the items were added; each such
// item's data is its index in `arten`, which is also what `waehlen` receives.
struct Menue {
    std::unique_ptr<QMenu> menue;
    std::vector<sprache::Art> arten;
};

// `aktuell` is the name of the window's current language (`Sprache::name`).
Menue bauen(std::string_view aktuell, std::string_view pfad, std::function<void(std::size_t)> waehlen,
            std::function<void()> merken, QWidget* eltern = nullptr);

// Writes the current language for the file's extension (or name) into `editor.sprachen` of the settings
// file. Gives the settings path and "{key}: {value}", or the error text; on error the file is unchanged.
std::expected<std::pair<std::filesystem::path, std::string>, std::string> merken(std::string_view pfad,
                                                                                  std::string_view aktuell);

// The title of the remember item: „.py“ immer als Python öffnen.
std::string merken_titel(std::string_view pfad, std::string_view aktuell);

}  // namespace editor::sprachmenue
