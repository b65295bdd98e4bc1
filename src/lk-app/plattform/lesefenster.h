#pragma once
// A read-only window for a text file or a Markdown text (the log, the manual), one per path: showing a path
// again brings its window to the front with the new content.
#include <string>
#include <string_view>

class QWidget;

namespace lesefenster {

enum class Art { Text, Markdown };

// `inhalt` is what is shown: the file's text, or for Markdown the text to render (it may differ from the
// file, e.g. with the logo and the key table put in). Main thread.
QWidget* zeigen(const std::string& pfad, std::string_view titel, Art art, std::string_view inhalt);

}  // namespace lesefenster
