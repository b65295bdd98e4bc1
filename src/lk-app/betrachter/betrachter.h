#pragma once
// The F3 viewer's pure side: how a file is shown (text, rendered Markdown, or the preview window), and the
// HTML that the viewer's web page shows: coloured text lines, Markdown with numbered heading anchors, the
// shared stylesheet and the page around them, the heading outline, and strings for the page's scripts.
// Everything here runs without a window; the window lives in betrachter_fenster.h.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/editor/gliederung.h"
#include "lk-app/editor/sprache.h"

namespace betrachter {

enum class Anzeigeart : std::uint8_t { Text = 0, Markdown = 1, QuickLook = 2 };

inline constexpr std::uint64_t GROESSTE_DATEI = 5'242'880;
inline constexpr std::size_t PRUEF_BYTES = 65'536;
inline constexpr std::size_t FAERBEN_GRENZE = 1'000'000;

// At most `hoechstens` bytes from the start of a regular file, opened so that it never blocks on anything
// else (a name that turned into a pipe or device meanwhile is refused with EINVAL); the errno on failure.
std::expected<std::string, int> lesen(const std::string& pfad, std::size_t hoechstens);

// How F3 shows a path: anything that is not a small regular text file goes to the preview window.
Anzeigeart anzeige_fuer(const std::string& pfad);

struct Faerbung {
    std::vector<editor::sprache::Farbspanne> spannen;
    bool zu_gross = false;
};
// Colour spans of a text in a language; none (and `zu_gross`) above min(faerben_bis, 1,000,000) bytes.
Faerbung faerbung(std::string_view text, const editor::sprache::Art& art);

// Number of lines as the text view shows them: a final line feed adds none, an empty text has none.
std::size_t zeilen_zahl(std::string_view text);

// The inner HTML of #text: one <div class="z"> per line with its number cell and its text cell, colour
// runs as <span class="f1"> … "f7">. `text` must be valid UTF-8.
std::string text_html(std::string_view text, const std::vector<editor::sprache::Farbspanne>& spannen);

// A closing code fence followed by blanks does not close in CommonMark: those blanks are removed.
std::string md_vorbereiten(std::string_view text);
// The inner HTML of #md: CommonMark with tables, footnotes, strikethrough and task lists; raw HTML is left
// out; headings get the ids lkg0, lkg1, … in document order.
std::string md_html(std::string_view text);
// The headings of a Markdown text with their lines and section ends.
std::vector<editor::gliederung::Ueberschrift> md_gliederung(std::string_view text);
// Both from one reading of the text.
struct MdGelesen {
    std::string html;
    std::vector<editor::gliederung::Ueberschrift> gliederung;
};
MdGelesen md_beides(std::string_view text);

// The shared stylesheet and the content-security element every page carries.
extern const std::string_view STIL;
extern const std::string_view CSP;

// The viewer's page. `md_quelle` is a separate Markdown source (the manual), otherwise the text is rendered.
struct SeitenDaten {
    std::string_view text;
    std::optional<std::string_view> md_quelle;
    bool ist_markdown = false;
    bool markdown_modus = true;
    bool nummern = false;
    const std::vector<editor::sprache::Farbspanne>* spannen = nullptr;
    std::string_view schrift;  // CSS font value of the text view
};
std::string seite(const SeitenDaten& d);
// A page of a long text cut into its first `zeilen` lines and scripts that append the rest in pieces of
// about `stueck` bytes, so that the engine shows the first screenful without laying out every line first.
struct Teile {
    std::string seite;
    std::vector<std::string> nachladen;
};
Teile in_teilen(std::string seite, std::size_t zeilen = 2000, std::size_t stueck = 1u << 20);
// The stand-alone Markdown page (the editor's preview), of a text or of its body as `md_html` made it.
std::string md_seite(std::string_view text, std::string_view schrift);
std::string md_seite_um(std::string_view html, std::string_view schrift);

// A text as a JSON string literal for a script; U+2028/U+2029 escaped too; invalid UTF-8 gives "".
std::string js_text(std::string_view text);

// "{} Zeilen, {} Byte  –  {}".
std::string info_text(std::string_view text, std::string_view titel);

// --- outline -----------------------------------------------------------------------------------------------

// The row text of a heading: three blanks per level above 1, "(ohne Titel)" for an empty title.
std::string gliederung_zeile(const editor::gliederung::Ueberschrift& u);

// The position poll's answer "m{k}@{y}" / "t{r}@{y}".
struct Position {
    char art = 0;
    std::int64_t index = -1;
    std::optional<std::int64_t> y;
};
std::optional<Position> position_lesen(std::string_view p);

// Following the scroll position: 0 just jumped, 1 jumped and scroll position recorded, 2 following.
struct Folgen {
    int zustand = 2;
    std::int64_t gemerkt = 0;
    std::size_t gewaehlt = 0;
};
// The outline row the poll's answer points at (none: no heading), advancing the follow state.
std::optional<std::size_t> folgen(Folgen& f, const Position& p,
                                  const std::vector<editor::gliederung::Ueberschrift>& gliederung);

// --- scripts -------------------------------------------------------------------------------------------------

// The in-page search: a function expression (q, schritt, nur, neu) that returns "{} von {}", "keine Treffer"
// or "" for an empty query.
extern const std::string_view SUCH_SKRIPT;
// Returns "m{k}@{y}" or "t{r}@{y}".
extern const std::string_view POSITIONS_SKRIPT;
std::string such_aufruf(std::string_view q, int schritt, bool nur, bool neu);
std::string sprung_anker(std::size_t zeile_im_md);
std::string sprung_zeile(std::size_t zeile);
std::string klassen_skript(bool md, bool nummern);

}  // namespace betrachter
