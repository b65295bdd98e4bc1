/*
 * Parses the text into a cmark tree with the GitHub extensions attached, then renders that tree to
 * HTML; without a tree the result is empty.
 */
#include "lk-app/plattform/markdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <memory>

namespace markdown {

std::string html(std::string_view text) {
    static const bool registriert = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return true;
    }();
    (void)registriert;
    // CMARK_OPT_UNSAFE keeps raw HTML and data URLs that the renderer would otherwise leave out.
    const int optionen = CMARK_OPT_UNSAFE | CMARK_OPT_FOOTNOTES;
    std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> leser(cmark_parser_new(optionen), &cmark_parser_free);
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"})
        if (cmark_syntax_extension* e = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(leser.get(), e);
    cmark_parser_feed(leser.get(), text.data(), text.size());
    std::unique_ptr<cmark_node, decltype(&cmark_node_free)> baum(cmark_parser_finish(leser.get()), &cmark_node_free);
    if (!baum) return {};
    // The extension list belongs to the parser, so `leser` must live until rendering is done; the
    // returned buffer is ours to free.
    char* aus = cmark_render_html(baum.get(), optionen, cmark_parser_get_syntax_extensions(leser.get()));
    std::string ergebnis = aus ? aus : "";
    std::free(aus);
    return ergebnis;
}

}  // namespace markdown
