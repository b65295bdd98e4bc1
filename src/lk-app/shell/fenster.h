#pragma once
// Placement of the main window: one entry of the settings list `fenster` per set of screens, the name of the
// current set, the stored frame of a set, and the targeted edit that stores a new frame in the settings text.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fenster {

struct Lage {
    std::string bildschirme;  // the set of screens this frame belongs to
    std::string rahmen;       // "x y Breite Höhe", lower left corner from the main screen's lower left corner
    bool operator==(const Lage&) const = default;
};

struct Rahmen {
    double x = 0, y = 0, breite = 0, hoehe = 0;
    bool operator==(const Rahmen&) const = default;
};

struct Bildschirm {
    std::string name;
    double breite = 0, hoehe = 0;
    double x = 0;  // the left edge, which orders screens of the same name and size
};

// "Name B×H" per screen (sizes rounded half to even), sorted, joined by " + "; empty without a screen.
std::string monitorsatz(const std::vector<Bildschirm>& bildschirme);
// The same for the screens attached now. Main thread only.
std::string monitorsatz();

// The first entry of that set, when its frame reads as four numbers, at least 200 wide and 150 high.
std::optional<Rahmen> fuer(const std::vector<Lage>& liste, std::string_view satz);

// Qt's rectangles have their origin at the top left of the desktop with y downwards; stored frames have theirs
// at the lower left corner of the primary screen with y upwards. `primaer` is the primary screen in Qt's terms.
Rahmen aus_qt(const Rahmen& qt, const Rahmen& primaer);
Rahmen nach_qt(const Rahmen& gespeichert, const Rahmen& primaer);
// "x y Breite Höhe" in whole points (halves to even).
std::string text(const Rahmen& r);
// A stored frame is used only where it can be reached: one visible screen area (stored terms) overlaps it by
// at least 100 points across and holds at least 20 points of its top 28 (where the title bar is).
bool erreichbar(const Rahmen& r, const std::vector<Rahmen>& sichtbar);

// The lines of the list as they stand under `fenster:`; `spalte` is the column of the dash, so that a value
// of several lines stays readable.
std::vector<std::string> zeilen(const std::vector<Lage>& liste, std::size_t spalte);

// The settings text with the frame stored for the set: nothing when it is stored already, or the YAML error.
std::expected<std::optional<std::string>, std::string> eintragen(std::string_view text, std::string_view satz,
                                                                 std::string_view rahmen);

}  // namespace fenster
