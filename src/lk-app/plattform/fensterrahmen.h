#pragma once
// Remembered frames of the secondary windows (the search window, the viewers): one file in the state folder,
// one entry per window name, written when a window is moved, resized or hidden and read when one is built.
// Main thread only.
#include <string>
#include <string_view>

class QWidget;

namespace fensterrahmen {

// The file that holds the frames (and other per-window layout such as column widths).
std::string datei();
// Gives the window the frame stored under `name`; false when none is stored or it cannot be read. A frame
// that lies off the present screens is brought back onto one.
bool laden(QWidget& fenster, std::string_view name);
// Stores the window's frame under `name`; only a visible, normal window has one worth keeping.
void sichern(const QWidget& fenster, std::string_view name);

}  // namespace fensterrahmen
