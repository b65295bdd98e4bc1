/*
 * Decides whether a path is shown as text, as Markdown or in the preview window, and builds the
 * HTML and the outline for the first two. Colour spans from `faerbung` count in UTF-16 units and
 * become line elements in `text_html`. Markdown goes through `md_vorbereiten` and `md_lesen`,
 * whose tree feeds both the HTML and the outline, so outline entry k belongs to the anchor lkg{k}.
 * `seite` joins both views into one page, and `in_teilen` cuts that page at the very tags written
 * here, so these must change together. `position_lesen` and `folgen` lead from a reported scroll
 * position back to an outline row, with the follow state held by the caller.
 */
#include "lk-app/betrachter/betrachter.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lk-app/seiten/anzeige.h"
#include "lk-vfs/lesen.h"
#include "lk-vfs/lib.h"
#include "lk-app/plattform/texte.h"

namespace betrachter {

namespace {

// Compares exactly, so the caller must bring the extension to lower case first.
bool eines_von(std::string_view e, std::initializer_list<std::string_view> liste) {
    return std::find(liste.begin(), liste.end(), e) != liste.end();
}

// UTF-16 code units of one character that starts with byte `b`.
inline std::size_t einheiten(unsigned char b) { return b >= 0xF0 ? 2 : 1; }

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Display choice

std::expected<std::string, int> lesen(const std::string& pfad, std::size_t hoechstens) {
    // O_NONBLOCK lets the open of a pipe without a writer return at once, and O_NOCTTY keeps a
    // terminal device from becoming the controlling terminal; the type can be checked only
    // afterwards, on the descriptor.
    const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::unexpected(errno);
    struct ::stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A failed fstat leaves the zeroed st_mode at 0, so errno is the reason; a successful one
        // on something else than a regular file gives EINVAL. The value is taken before close,
        // which may overwrite errno.
        const int fehler = S_ISREG(st.st_mode) || st.st_mode == 0 ? errno : EINVAL;
        ::close(fd);
        return std::unexpected(fehler);
    }
    auto daten = lk_vfs::lesen_bis(fd, hoechstens, static_cast<std::size_t>(st.st_size) + 1);
    ::close(fd);
    return daten;
}

// The checks run from cheap to costly: metadata, then extension, and only then the content is
// read. A path that cannot be examined or read ends in the preview window too.
Anzeigeart anzeige_fuer(const std::string& pfad) {
    struct ::stat st {};
    if (::stat(pfad.c_str(), &st) != 0) return Anzeigeart::QuickLook;
    const std::string endung = lk_vfs::klein(editor::sprache::endung(pfad));
    // The limit is inclusive: a file of exactly 5,242,880 bytes can still be shown as text, one
    // byte more cannot.
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > GROESSTE_DATEI) return Anzeigeart::QuickLook;
    if (eines_von(endung, {"htm", "html", "xhtml", "svg", "rtf", "webarchive"})) return Anzeigeart::QuickLook;
    // A NUL byte marks the content as binary, and only the first 65,536 bytes are searched for
    // one. UTF-16 text with ASCII characters contains such bytes and therefore also goes to the
    // preview window. The test comes before the Markdown extensions, so it holds for them as well.
    const auto anfang = lesen(pfad, PRUEF_BYTES);
    if (!anfang || anfang->find('\0') != std::string::npos) return Anzeigeart::QuickLook;
    if (eines_von(endung, {"md", "markdown", "mdown", "mkd", "mkdn"})) return Anzeigeart::Markdown;
    return Anzeigeart::Text;
}

// ---------------------------------------------------------------------------------------------------------
// Colouring and text lines

Faerbung faerbung(std::string_view text, const editor::sprache::Art& art) {
    // An unknown language also gives no spans but leaves `zu_gross` false, so the caller can tell
    // it from a text that is over the limit.
    auto sprache = editor::sprache::aus_art(art, text);
    if (!sprache) return {};
    // The language may set a lower limit than the general one but cannot raise it. The comparison
    // is in bytes, and a text exactly at the limit is still coloured.
    const std::size_t grenze = std::min(sprache->faerben_bis(), FAERBEN_GRENZE);
    if (text.size() > grenze) return {{}, true};
    return {sprache->faerben(text), false};
}

// "a\nb" has one line feed and an unfinished last line, which makes 2; "a\nb\n" has two line feeds
// and also gives 2.
std::size_t zeilen_zahl(std::string_view text) {
    if (text.empty()) return 0;
    const std::size_t lf = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return text.back() == '\n' ? lf : lf + 1;
}

// Spreads the spans over an array with one class per UTF-16 unit, then walks the bytes line by
// line while `pos` counts the same units. Both counts must use `einheiten`, or the colours drift
// away from their characters.
std::string text_html(std::string_view text, const std::vector<editor::sprache::Farbspanne>& spannen) {
    std::size_t anzahl = 0;
    // Continuation bytes are skipped, so only lead bytes count: "aä😀" has 7 bytes but 1 + 1 + 2 =
    // 4 units.
    for (unsigned char b : text)
        if (!lk_vfs::utf8_folgebyte(b)) anzahl += einheiten(b);
    std::vector<std::uint8_t> klasse(anzahl, 0);
    // Where spans overlap, the later one wins. Class 0 stays free for uncoloured text, hence `art`
    // + 1.
    for (const auto& s : spannen) {
        const std::size_t a = std::min(s.start, anzahl);
        // Comparing with the remaining room avoids an overflow in the sum: with 10 units, start 8
        // and length 5, 5 is more than 2 and the end becomes 10.
        const std::size_t e = s.laenge > anzahl - a ? anzahl : a + s.laenge;
        std::fill(klasse.begin() + static_cast<std::ptrdiff_t>(a), klasse.begin() + static_cast<std::ptrdiff_t>(e),
                  static_cast<std::uint8_t>(s.art + 1));
    }
    std::string aus;
    aus.reserve(text.size() * 2 + 64);
    std::size_t pos = 0;  // UTF-16 position
    std::size_t i = 0;
    std::size_t nummer = 0;
    while (i < text.size()) {
        std::size_t ende = text.find('\n', i);
        const bool mit_lf = ende != std::string_view::npos;
        if (!mit_lf) ende = text.size();
        std::size_t sicht = ende;
        // Only the one carriage return directly before the line's end is hidden; others within the
        // line are written out.
        if (sicht > i && text[sicht - 1] == '\r') --sicht;
        fmt::format_to(std::back_inserter(aus), "<div class=\"z\"><span class=\"n\">{}</span><span class=\"t\">",
                       ++nummer);
        // The run starts anew on every line, so a colour that spans several lines is closed before
        // the line's div ends and opened again in the next one.
        std::uint8_t lauf = 0;
        for (std::size_t j = i; j < sicht;) {
            const unsigned char b = static_cast<unsigned char>(text[j]);
            std::size_t len = 1;
            while (j + len < sicht && lk_vfs::utf8_folgebyte(text[j + len])) ++len;
            // A character of two units takes the class of its first unit, so a span never splits
            // it.
            const std::uint8_t k = pos < anzahl ? klasse[pos] : 0;
            if (k != lauf) {
                if (lauf != 0) aus += "</span>";
                if (k != 0) fmt::format_to(std::back_inserter(aus), "<span class=\"f{}\">", k);
                lauf = k;
            }
            // The lead byte is enough to decide: the four escaped characters are ASCII, and longer
            // characters fall to the default, which copies all their bytes.
            switch (b) {
                case '"': aus += "&quot;"; break;
                case '&': aus += "&amp;"; break;
                case '<': aus += "&lt;"; break;
                case '>': aus += "&gt;"; break;
                default: aus.append(text.substr(j, len));
            }
            pos += einheiten(b);
            j += len;
        }
        if (lauf != 0) aus += "</span>";
        aus += "</span></div>";
        // Spans count the carriage return and the line feed although neither is written, so both
        // must advance `pos`. Without this, each CRLF line would shift the following colours by
        // one or two units.
        pos += ende - sicht;  // the hidden carriage return
        if (mit_lf) ++pos;
        i = mit_lf ? ende + 1 : ende;
    }
    return aus;
}

// ---------------------------------------------------------------------------------------------------------
// Markdown

std::string md_vorbereiten(std::string_view text) {
    // For "  ```  " the trailing blanks end at 5, the indentation at 2, and the remaining three
    // backticks make it a fence, so 5 is returned. A line without trailing blanks leaves early,
    // since there is nothing to cut.
    auto zaun = [](std::string_view zeile) -> std::optional<std::size_t> {
        // The length of the line without its trailing blanks, when it is a fence line that had some.
        if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);
        std::size_t e = zeile.size();
        while (e > 0 && (zeile[e - 1] == ' ' || zeile[e - 1] == '\t')) --e;
        if (e == zeile.size()) return std::nullopt;
        // CommonMark allows a fence at most three blanks of indentation; with a fourth blank the
        // first character left is no fence character and the line is kept.
        std::size_t a = 0;
        while (a < e && a < 3 && zeile[a] == ' ') ++a;
        const std::string_view kern = zeile.substr(a, e - a);
        if (kern.size() < 3) return std::nullopt;
        const char z = kern.front();
        if (z != '`' && z != '~') return std::nullopt;
        // An opening fence with a language word holds other characters and so stays as it is.
        if (kern.find_first_not_of(z) != std::string_view::npos) return std::nullopt;
        return e;
    };
    std::string aus;
    bool geaendert = false;
    std::size_t i = 0;
    while (true) {
        const std::size_t ende = text.find('\n', i);
        const std::string_view zeile = text.substr(i, ende == std::string_view::npos ? text.npos : ende - i);
        if (auto e = zaun(zeile)) {
            // Copying starts only at the first changed line, with everything before it taken over
            // at once; a text without such a fence is returned as a plain copy.
            if (!geaendert) aus.assign(text.substr(0, i));
            geaendert = true;
            aus.append(zeile.substr(0, *e));
            if (zeile.ends_with('\r')) aus += '\r';
        } else if (geaendert) {
            aus.append(zeile);
        }
        if (ende == std::string_view::npos) break;
        // Line feeds and carriage returns are kept, so line numbers in the prepared text equal
        // those of the source; the outline depends on that.
        if (geaendert) aus += '\n';
        i = ende + 1;
    }
    return geaendert ? aus : std::string(text);
}

namespace {

using Leser = std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)>;
using Baum = std::unique_ptr<cmark_node, decltype(&cmark_node_free)>;

// Used for parsing as well as for rendering, so that both work with the same settings.
constexpr int MD_OPTIONEN = CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES;

// Parses with exactly the four extensions; raw HTML is never let through (no CMARK_OPT_UNSAFE).
std::pair<Leser, Baum> md_lesen(std::string_view text) {
    // The static initialiser registers the extensions once per process, before the first lookup by
    // name, and C++ makes that initialisation thread-safe.
    static const bool registriert = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return true;
    }();
    (void)registriert;
    Leser leser(cmark_parser_new(MD_OPTIONEN), &cmark_parser_free);
    // Footnotes are missing here because cmark-gfm switches them on by an option, not by an
    // extension. A name that is not found is passed over, and its syntax then stays ordinary text.
    for (const char* name : {"table", "strikethrough", "tasklist"})
        if (cmark_syntax_extension* e = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(leser.get(), e);
    cmark_parser_feed(leser.get(), text.data(), text.size());
    Baum baum(cmark_parser_finish(leser.get()), &cmark_node_free);
    // The parser is handed out with the tree because `html_aus` takes the list of attached
    // extensions from it.
    return {std::move(leser), std::move(baum)};
}

// The body of a parsed text.
std::string html_aus(cmark_parser* leser, cmark_node* baum, std::size_t groesse) {
    // The buffer belongs to this function and `html` only points into it, so it is freed after the
    // last copy. A null result is treated as empty HTML.
    char* roh = cmark_render_html(baum, MD_OPTIONEN, cmark_parser_get_syntax_extensions(leser));
    const std::string_view html = roh ? std::string_view(roh) : std::string_view();
    // The renderer writes a heading start as a bare "<hN>", and nothing else can: raw HTML is omitted and
    // text is escaped. So numbering those tags in order gives every heading its anchor id. A task item's
    // "<li>" gets a class, since the engine's stylesheet cannot select it by its check box.
    std::string aus;
    aus.reserve(groesse * 2);
    std::size_t nummer = 0;
    constexpr std::string_view AUFGABE = "<li><input type=\"checkbox\"";
    for (std::size_t i = 0; i < html.size();) {
        const std::size_t lt = html.find('<', i);
        if (lt == std::string_view::npos) {
            aus.append(html.substr(i));
            break;
        }
        aus.append(html.substr(i, lt - i));
        const std::string_view rest = html.substr(lt);
        // The digit and the closing bracket are both needed: "<hr />" also begins with "<h" but
        // has an 'r' in third place. The third heading found, say "<h2>", becomes "<h2
        // id=\"lkg2\">".
        if (rest.size() >= 4 && rest[1] == 'h' && rest[2] >= '1' && rest[2] <= '6' && rest[3] == '>') {
            fmt::format_to(std::back_inserter(aus), "<h{} id=\"lkg{}\">", rest[2], nummer++);
            i = lt + 4;
        } else if (rest.starts_with(AUFGABE)) {
            aus += "<li class=\"aufgabe\"><input type=\"checkbox\"";
            i = lt + AUFGABE.size();
        } else {
            // Any other tag gives up only its bracket here; the rest of it is copied as text on
            // the next turn.
            aus += '<';
            i = lt + 1;
        }
    }
    std::free(roh);
    return aus;
}

// The headings of a parsed text, with the lines of the prepared text it was parsed from.
std::vector<editor::gliederung::Ueberschrift> gliederung_aus(cmark_node* baum, std::string_view vorbereitet) {
    std::vector<editor::gliederung::Ueberschrift> liste;
    if (!baum) return liste;
    // The parser counts lines at LF, CR and CRLF; the text view only at LF. Start offsets of the parser's
    // lines turn its line numbers into byte positions, whose line feeds then give the view's line.
    std::vector<std::size_t> anfang{0};
    for (std::size_t i = 0; i < vorbereitet.size(); ++i) {
        if (vorbereitet[i] == '\n' || (vorbereitet[i] == '\r' && (i + 1 >= vorbereitet.size() || vorbereitet[i + 1] != '\n')))
            anfang.push_back(i + 1);
    }
    // Line feeds are counted on from the previous heading instead of from the start of the text,
    // which works because the tree is walked in document order.
    std::size_t gezaehlt_bis = 0, lf = 0;
    std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> it(cmark_iter_new(baum), &cmark_iter_free);
    bool offen = false;
    for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
        cmark_node* k = cmark_iter_get_node(it.get());
        const auto typ = cmark_node_get_type(k);
        if (typ == CMARK_NODE_HEADING) {
            if (ev == CMARK_EVENT_ENTER) {
                // Raising the line to at least 1 keeps the subtraction below from wrapping, and
                // the index is capped at the last known start.
                const int z = std::max(cmark_node_get_start_line(k), 1);
                const std::size_t byte = std::min(anfang[std::min<std::size_t>(static_cast<std::size_t>(z - 1), anfang.size() - 1)],
                                                  vorbereitet.size());
                if (byte > gezaehlt_bis) {
                    lf += static_cast<std::size_t>(std::count(vorbereitet.begin() + static_cast<std::ptrdiff_t>(gezaehlt_bis),
                                                              vorbereitet.begin() + static_cast<std::ptrdiff_t>(byte), '\n'));
                    gezaehlt_bis = byte;
                }
                // The section end stays 0 until all headings are known and is filled in after the
                // walk.
                liste.push_back({{}, static_cast<unsigned>(std::clamp(cmark_node_get_heading_level(k), 1, 6)), lf, 0});
                offen = true;
            } else {
                // On leaving the heading its collected title is rebuilt with single blanks, so a
                // title of nothing but white space ends up empty.
                std::string t;
                for (std::size_t a = 0;;) {
                    // split at white space and join with single blanks
                    const std::string& roh = liste.back().titel;
                    a = roh.find_first_not_of(" \t\n\r\f\v", a);
                    if (a == std::string::npos) break;
                    std::size_t e = roh.find_first_of(" \t\n\r\f\v", a);
                    if (e == std::string::npos) e = roh.size();
                    if (!t.empty()) t += ' ';
                    t.append(roh, a, e - a);
                    a = e;
                }
                liste.back().titel = std::move(t);
                offen = false;
            }
            continue;
        }
        if (!offen || ev != CMARK_EVENT_ENTER) continue;
        // Only literals of text and code count, so emphasis and links add their words without
        // their marks.
        if (typ == CMARK_NODE_TEXT || typ == CMARK_NODE_CODE) {
            if (const char* s = cmark_node_get_literal(k)) liste.back().titel += s;
        } else if (typ == CMARK_NODE_SOFTBREAK || typ == CMARK_NODE_LINEBREAK) {
            // Without this blank, the words on both sides of a line break would run together.
            liste.back().titel += ' ';
        }
    }
    const std::size_t gesamt = static_cast<std::size_t>(std::count(vorbereitet.begin(), vorbereitet.end(), '\n')) + 1;
    for (std::size_t i = 0; i < liste.size(); ++i) {
        liste[i].ende = gesamt;
        for (std::size_t j = i + 1; j < liste.size(); ++j)
            if (liste[j].ebene <= liste[i].ebene) {
                liste[i].ende = liste[j].zeile;
                break;
            }
    }
    return liste;
}

}  // namespace

std::string md_html(std::string_view text) {
    const std::string vorbereitet = md_vorbereiten(text);
    auto [leser, baum] = md_lesen(vorbereitet);
    return baum ? html_aus(leser.get(), baum.get(), vorbereitet.size()) : std::string();
}

std::vector<editor::gliederung::Ueberschrift> md_gliederung(std::string_view text) {
    const std::string vorbereitet = md_vorbereiten(text);
    auto [leser, baum] = md_lesen(vorbereitet);
    return gliederung_aus(baum.get(), vorbereitet);
}

// Parses once for both results, which spares a caller that needs HTML and outline the second
// reading of `md_html` plus `md_gliederung`.
MdGelesen md_beides(std::string_view text) {
    const std::string vorbereitet = md_vorbereiten(text);
    auto [leser, baum] = md_lesen(vorbereitet);
    if (!baum) return {};
    return {html_aus(leser.get(), baum.get(), vorbereitet.size()), gliederung_aus(baum.get(), vorbereitet)};
}

// ---------------------------------------------------------------------------------------------------------
// Pages

// The engine (Chromium 102) knows no :has(); the search script marks lines and blocks with matches ("lkt")
// and task items carry the class "aufgabe" from the renderer.
const std::string_view STIL =
    ":root { color-scheme: light dark; }\n"
    "body { margin: 0; font: 14px sans-serif; }\n"
    "#md { padding: 18px 32px 40px; max-width: 920px; line-height: 1.55; }\n"
    "#md h1, #md h2 { border-bottom: 1px solid rgba(128,128,128,.3); padding-bottom: .25em; }\n"
    "#md code { font: 12.5px monospace; background: rgba(128,128,128,.15); padding: .1em .3em; border-radius: 4px; }\n"
    "#md pre { background: rgba(128,128,128,.12); padding: 10px 12px; border-radius: 6px; overflow-x: auto; }\n"
    "#md pre code { background: none; padding: 0; }\n"
    "#md table { border-collapse: collapse; }\n"
    "#md th, #md td { border: 1px solid rgba(128,128,128,.4); padding: 4px 10px; }\n"
    "#md blockquote { margin-left: 0; padding-left: 14px; border-left: 4px solid rgba(128,128,128,.4); color: gray; }\n"
    "#md img { max-width: 100%; }\n"
    "#md li.aufgabe { list-style: none; margin-left: -1.3em; }\n"
    "#md a { color: #2f7de1; }\n"
    "#text { font: 12.5px monospace; padding: 8px 0 30px; }\n"
    ".z { display: flex; line-height: 1.45; min-height: 1.45em; }\n"
    ".n { display: none; flex: none; text-align: right; padding: 0 10px 0 6px; color: gray; user-select: none; "
    "-webkit-user-select: none; border-right: 1px solid rgba(128,128,128,.3); }\n"
    ".t { flex: 1; min-width: 0; padding-left: 10px; white-space: pre-wrap; overflow-wrap: anywhere; }\n"
    "body.nummern .n { display: block; }\n"
    "#text .f1 { color: #8e8e93; }\n"
    "#text .f2 { color: #0a6fe0; }\n"
    "#text .f3 { color: #a2845e; }\n"
    "#text .f4 { color: #a550d8; }\n"
    "#text .f5 { color: #e07800; }\n"
    "#text .f6 { color: rgba(128,128,128,.9); }\n"
    "#text .f7 { color: #e8325c; }\n"
    "mark.lk { background: rgba(255, 214, 10, .45); color: inherit; border-radius: 2px; }\n"
    "mark.lk.akt { background: #ff9f0a; color: #000; }\n"
    "body.nurtreffer:not(.md) .z:not(.lkt) { display: none; }\n"
    "body.nurtreffer.md #md > *:not(.lkt) { display: none; }\n"
    "body.md #text, body:not(.md) #md { display: none; }\n";

// Inline styles must stay allowed because the pages carry their stylesheet in a style element.
// Images load only from files and data URLs, so pictures that a document links from the network
// stay blank.
const std::string_view CSP =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
    "img-src file: data:\">";

namespace {
// Leaves the head element open; whoever uses it adds the policy and the styles and closes it.
constexpr std::string_view KOPF = "<!doctype html><html><head><meta charset=\"utf-8\">";
}

// A Markdown page carries the rendered block and the text block together, and the body class "md"
// decides through the stylesheet which of them is visible. The Markdown is therefore rendered even
// when `markdown_modus` is off.
std::string seite(const SeitenDaten& d) {
    static const std::vector<editor::sprache::Farbspanne> keine;
    std::string aus;
    aus.reserve(d.text.size() * 2 + 4096);
    aus += KOPF;
    aus += CSP;
    std::size_t zeilen = std::max<std::size_t>(zeilen_zahl(d.text), 1);
    // The number column is as wide as the largest line number plus one: 1200 lines give 4 + 1 =
    // 5ch.
    const std::size_t breite = fmt::formatted_size("{}", zeilen) + 1;
    // These rules must follow the shared stylesheet, because the #text font overrides one of equal
    // rank there. The stylesheet goes in as an argument, so its own braces are not read as format
    // fields.
    fmt::format_to(std::back_inserter(aus), "<style>{} .n {{ width: {}ch; }} #text {{ font: {}; }}</style></head>", STIL,
                   breite, d.schrift);
    std::string klassen;
    if (d.ist_markdown && d.markdown_modus) klassen = "md";
    if (d.nummern) klassen += klassen.empty() ? "nummern" : " nummern";
    fmt::format_to(std::back_inserter(aus), "<body class=\"{}\">", klassen);
    if (d.ist_markdown) {
        aus += "<div id=\"md\">";
        aus += md_html(d.md_quelle.value_or(d.text));
        aus += "</div>";
    }
    aus += "<div id=\"text\">";
    aus += text_html(d.text, d.spannen ? *d.spannen : keine);
    aus += "</div></body></html>";
    return aus;
}

// The scripts append to the end of #text, so they must run in the order of the list and after the
// page has loaded. A page without a text block, or with no more than `zeilen` lines, comes back
// whole and without scripts.
Teile in_teilen(std::string seite, std::size_t zeilen, std::size_t stueck) {
    constexpr std::string_view TEXT = "<div id=\"text\">";
    constexpr std::string_view ZEILE = "<div class=\"z\">";
    constexpr std::string_view ENDE = "</div></body></html>";
    // Text is escaped in the page, so these tags are the page's own.
    const std::size_t anfang = seite.rfind(TEXT);
    if (anfang == std::string::npos || !seite.ends_with(ENDE)) return {std::move(seite), {}};
    const std::size_t schluss = seite.size() - ENDE.size();
    std::size_t schnitt = anfang + TEXT.size();
    // Runs one turn more than `zeilen`, so with 2 it stops at the start of the third line, which
    // is where the page is cut.
    for (std::size_t n = 0; n <= zeilen; ++n) {
        schnitt = seite.find(ZEILE, n == 0 ? schnitt : schnitt + 1);
        if (schnitt == std::string::npos || schnitt >= schluss) return {std::move(seite), {}};
    }
    Teile t;
    for (std::size_t a = schnitt; a < schluss;) {
        // Searching from the target size for the next line start keeps every line element whole; a
        // piece therefore grows beyond `stueck` up to that point. `stueck` must be at least 1,
        // since with 0 the search would find `a` itself and the loop would not advance.
        std::size_t e = a + stueck < schluss ? seite.find(ZEILE, a + stueck) : schluss;
        if (e == std::string::npos || e > schluss) e = schluss;
        t.nachladen.push_back(fmt::format("document.getElementById('text').insertAdjacentHTML('beforeend', {});",
                                          js_text(std::string_view(seite).substr(a, e - a))));
        a = e;
    }
    // Comes after the loop because the offsets refer to the uncut page. The closing tags behind
    // `schluss` remain, so the shortened page is still complete.
    seite.erase(schnitt, schluss - schnitt);
    t.seite = std::move(seite);
    return t;
}

std::string md_seite(std::string_view text, std::string_view schrift) { return md_seite_um(md_html(text), schrift); }

// The HTML and the font value go in unescaped, so `html` must be a body as `md_html` makes it.
std::string md_seite_um(std::string_view html, std::string_view schrift) {
    std::string aus;
    aus.reserve(html.size() + 4096);
    aus += KOPF;
    aus += CSP;
    aus += "<style>";
    aus += STIL;
    aus += " #text { font: ";
    aus += schrift;
    aus += "; }</style></head><body class=\"md\"><div id=\"md\">";
    aus += html;
    aus += "</div></body></html>";
    return aus;
}

std::string js_text(std::string_view text) {
    std::string roh;
    try {
        roh.reserve(std::max<std::size_t>(128, text.size() + 2));
        // The JSON library throws on invalid UTF-8 when writing; the handler then returns an empty
        // literal, so a script built around it still parses.
        roh = nlohmann::json(std::string(text)).dump();
    } catch (const std::exception&) {
        return "\"\"";
    }
    // Line and paragraph separators end a line in older script grammars; escaped they are safe everywhere.
    std::string aus;
    aus.reserve(roh.size());
    for (std::size_t i = 0; i < roh.size(); ++i) {
        // Both separators are three bytes in UTF-8, E2 80 A8 and E2 80 A9; skipping two here and
        // one in the loop header passes over the whole character.
        if (roh[i] == '\xE2' && i + 2 < roh.size() && roh[i + 1] == '\x80' && (roh[i + 2] == '\xA8' || roh[i + 2] == '\xA9')) {
            aus += roh[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            aus += roh[i];
        }
    }
    return aus;
}

std::string info_text(std::string_view text, std::string_view titel) {
    const std::size_t n = zeilen_zahl(text);
    return fmt::format("{} {}, {} Byte  –  {}", n, texte::zaehlwort(n, "Zeile", "Zeilen"), anzeige::tausender(text.size()), titel);
}

// ---------------------------------------------------------------------------------------------------------
// Outline

std::string gliederung_zeile(const editor::gliederung::Ueberschrift& u) {
    // The level is unsigned, so a 0 must be raised to 1 before the subtraction or it would wrap to
    // a huge count. Level 3 gives 6 blanks.
    std::string aus(3 * (std::max(u.ebene, 1u) - 1), ' ');
    aus += u.titel.empty() ? std::string("(ohne Titel)") : u.titel;
    return aus;
}

// "m3@120" gives the kind 'm', index 3 and y 120. The index is required and must be a number to
// its last character, so "m@120" and "m3x" give nothing; the kind itself is not checked here.
std::optional<Position> position_lesen(std::string_view p) {
    if (p.empty()) return std::nullopt;
    Position pos;
    pos.art = p.front();
    const std::size_t at = p.find('@');
    if (at == 0) return std::nullopt;
    const std::string_view zahl = at == std::string_view::npos ? p.substr(1) : p.substr(1, at - 1);
    if (at != std::string_view::npos) {
        const std::string_view y = p.substr(at + 1);
        std::int64_t wert = 0;
        auto [ende, fehler] = std::from_chars(y.data(), y.data() + y.size(), wert);
        // An unreadable y is only left out, and the position still counts without it.
        if (fehler == std::errc() && ende == y.data() + y.size() && !y.empty()) pos.y = wert;
    }
    if (zahl.empty()) return std::nullopt;
    auto [ende, fehler] = std::from_chars(zahl.data(), zahl.data() + zahl.size(), pos.index);
    if (fehler != std::errc() || ende != zahl.data() + zahl.size()) return std::nullopt;
    return pos;
}

std::optional<std::size_t> folgen(Folgen& f, const Position& p,
                                  const std::vector<editor::gliederung::Ueberschrift>& gliederung) {
    std::optional<std::size_t> kandidat;
    if (p.index >= 0) {
        const auto idx = static_cast<std::size_t>(p.index);
        // For 'm' the index is the number of a heading and thus directly the row; for 't' it is a
        // line that must first be assigned to a heading. Other kinds and negative indexes give no
        // candidate.
        if (p.art == 'm') {
            if (idx < gliederung.size()) kandidat = idx;
        } else if (p.art == 't') {
            for (std::size_t i = 0; i < gliederung.size(); ++i)
                if (gliederung[i].zeile <= idx) kandidat = i;
        }
    }
    // After a jump the chosen row is held, even if the position points at another heading, until
    // the page scrolls. With y 300 recorded in state 0, further answers of 300 keep the row, and
    // 340 switches to following at once. This function never returns to state 0; the caller sets
    // it together with `gewaehlt` when it jumps.
    switch (f.zustand) {
        case 0:
            // An answer without y leaves the state at 0, so that recording waits for one that has
            // it.
            if (p.y) f.zustand = 1;
            f.gemerkt = p.y.value_or(f.gemerkt);
            return f.gewaehlt;
        case 1:
            if (!p.y || *p.y != f.gemerkt) {
                f.zustand = 2;
                return kandidat;
            }
            return f.gewaehlt;
        default:
            return kandidat;
    }
}

}  // namespace betrachter
