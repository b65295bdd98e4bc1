#pragma once
// Keys of the form beside the Tab ring (formular_navigation.cpp). Main thread only.

namespace yaml_formular {

class Formular;

// Moves the row of the focused control one place up or down, as its row arrow does (a value's row without
// arrows: its member among its parent's); the focus follows the row. A beep when there is no place that way.
// False when nothing moved.
bool zeile_schieben(Formular& f, bool auf);
// Alt+↓ in the text field of a path value: its "Wählen …" button's action. False without one.
bool waehler_oeffnen(Formular& f);

}  // namespace yaml_formular
