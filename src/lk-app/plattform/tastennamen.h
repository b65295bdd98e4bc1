#pragma once
// Key combinations as the program's texts write them, wherever Qt spells one out for the user (the shortcut
// column of the menus): "Strg+T", "Strg+⇧Tab", "Alt+F7", "⇧F5".

namespace tastennamen {

// Makes Qt's spelling of key combinations follow the program's texts, over any translation installed
// before. Idempotent; main thread, once an application object exists.
void einrichten();

}  // namespace tastennamen
