#pragma once
// Markdown to HTML with the GitHub extensions (tables, strikethrough, autolinks, task lists). Raw HTML in
// the text stays: the manual embeds its logo that way, and the window that shows the result runs no scripts.
#include <string>
#include <string_view>

namespace markdown {

std::string html(std::string_view text);

}  // namespace markdown
