#pragma once
// Qt's own texts in German: the buttons, titles and labels of the dialogs Qt draws itself (the file
// chooser of "Sichern unter …", the colour and font choosers, the context menu of a text field), and key
// combinations spelt the way the program's texts write them.

namespace qt_deutsch {

// Installs both translations on the application. Idempotent; main thread, once an application object
// exists. Without Debian's Qt translations (qt6-translations-l10n) Qt's texts stay English; the key names
// are ours and always apply.
void einrichten();

// Whether Qt's German texts were found and installed.
bool qt_texte_da();

}  // namespace qt_deutsch
