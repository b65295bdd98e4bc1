#pragma once
// What assistive technology sees of the light view: its whole text, the caret and the selection, through Qt's
// accessible text interface (and the editable one while the view edits). Offsets are UTF-16 units of the whole
// text, as Qt counts them; each question reads only the lines near its offset (the whole text only when it is
// asked for). Main thread only.
#include <cstddef>
#include <optional>
#include <string>

namespace editor {

class Grossansicht;

// Registers the interface with Qt's accessibility, once per process.
void zugang_einrichten();
// Tells assistive technology, while it listens, that the caret or the selection moved.
void zugang_cursor(Grossansicht* g);
// The same for a change of the text at byte `wo` (the view follows it already): the text that went and the text
// that came, when they are known.
void zugang_geaendert(Grossansicht* g, std::size_t wo, const std::optional<std::string>& weg,
                      const std::optional<std::string>& neu);

}  // namespace editor
