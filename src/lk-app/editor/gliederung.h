#pragma once
// The heading outline of a Markdown text as the editor reads it line by line, and the swap of two
// neighbouring sections of the same level. Lines are split at line feeds and counted from 0; a carriage
// return at a line's end is ignored for reading and kept for rewriting. No Qt.
//
// A long text is read from its pieces as they lie (nothing put together), on any thread; its outline keeps
// no copy of its titles but reads them from those pieces. A move is planned on the lines and carried out as
// a rearrangement of byte ranges, which a long text's store does without copying them.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace editor::gliederung {

// One heading: `zeile` is the 0-based line where it starts (a setext heading's text line), `ende` the line
// where its section ends (exclusive): the next heading of the same or a smaller level number, or the number
// of lines.
struct Ueberschrift {
    std::string titel;
    unsigned ebene = 1;
    std::size_t zeile = 0;
    std::size_t ende = 0;
    bool operator==(const Ueberschrift&) const = default;
};

// Whether a line opens or closes fenced code: the fence character and the length of its run.
std::optional<std::pair<char, std::size_t>> zaun(std::string_view zeile);

// Reads headings line by line, from lines handed in one after another (a long text's pieces need not be put
// together for it). Each heading found goes to `ziel` with its title (a view valid during the call), level,
// line, whether it is underlined (setext), and where its title lies in the text when the line's place was
// given.
class Leser {
public:
    using Ziel = std::function<void(std::string_view titel, unsigned ebene, std::size_t zeile, bool unterstrichen,
                                     std::optional<std::size_t> titel_ort)>;
    explicit Leser(Ziel ziel) : ziel_(std::move(ziel)) {}
    // The next line without its line feed; `ort`: where its first byte lies in the text.
    void zeile(std::string_view z, std::optional<std::size_t> ort = std::nullopt);
    std::size_t zeilen() const { return nr_; }
    // Whether the lines read so far end inside fenced code.
    bool im_zaun() const { return offen_ != 0; }

private:
    Ziel ziel_;
    std::size_t nr_ = 0;
    char offen_ = 0;
    std::size_t offen_lauf_ = 0;
    std::optional<std::size_t> zuletzt_;  // the line of the heading recorded last
    bool vorige_leer_ = false;
    // The line before, when the next line may underline it.
    bool kandidat_ = false;
    std::string kandidat_titel_;
    std::optional<std::size_t> kandidat_ort_;
};

// The ATX and setext headings outside fenced and indented code, in document order.
std::vector<Ueberschrift> lesen(std::string_view text);

// The neighbour of heading k that a move swaps it with: the nearest heading above (hoch) or below whose
// level number is not larger, when its level is the same.
std::optional<std::size_t> nachbar(const std::vector<Ueberschrift>& liste, std::size_t k, bool hoch);

// A text in pieces that stay as they are while they are held (a long text's store hands them out).
struct Stuecke {
    std::vector<std::pair<std::shared_ptr<const void>, std::string_view>> teile;
};

// An outline as a window keeps it: packed (a long text has millions of headings), the titles read from the
// text's pieces (held here) or kept in one buffer (titles given, or lines that straddle two pieces).
class Liste {
public:
    Liste() = default;
    // Headings read elsewhere; `zeilen`: the number of lines of their text, `zaun_offen`: whether it ends
    // inside fenced code.
    explicit Liste(const std::vector<Ueberschrift>& u, bool zaun_offen = false);
    // The outline of a text given in pieces (they are held by the list).
    static Liste lesen(std::shared_ptr<const Stuecke> text);
    static Liste lesen(std::string_view text);

    std::size_t size() const { return e_.size(); }
    bool empty() const { return e_.empty(); }
    std::size_t zeile(std::size_t i) const { return e_[i].zeile; }
    std::size_t ende(std::size_t i) const { return e_[i].ende; }
    unsigned ebene(std::size_t i) const { return e_[i].ebene; }
    bool unterstrichen(std::size_t i) const { return (e_[i].art & UNTERSTRICHEN) != 0; }
    std::string_view titel(std::size_t i) const;
    Ueberschrift operator[](std::size_t i) const { return {std::string(titel(i)), ebene(i), zeile(i), ende(i)}; }
    std::vector<Ueberschrift> alle() const;
    // A title found elsewhere (the renderer's, with inline formatting resolved).
    void titel_setzen(std::size_t i, std::string_view titel);
    // Whether the text read ends inside fenced code.
    bool zaun_offen() const { return zaun_offen_; }
    // The number of lines of the text read (the end of the last sections).
    std::size_t zeilen() const { return zeilen_; }
    // The last heading at or above `zeile`.
    std::optional<std::size_t> bei(std::size_t zeile) const;
    // The heading that starts at `zeile`.
    std::optional<std::size_t> genau(std::size_t zeile) const;
    std::optional<std::size_t> nachbar(std::size_t k, bool hoch) const;
    // Whether two outlines show the same rows (titles and levels).
    bool zeile_gleich(std::size_t i, const Liste& andere, std::size_t j) const {
        return ebene(i) == andere.ebene(j) && titel(i) == andere.titel(j);
    }

    struct Plan;
    // The outline of the text after the move `p` was made in it (the move keeps every heading: only lines
    // change).
    void umstellen(const Plan& p);

private:
    static constexpr std::uint8_t EIGEN = 1, UNTERSTRICHEN = 2;
    // 16 bytes a heading. Titles longer than 65,535 bytes are cut (on a character's start).
    struct Eintrag {
        std::uint32_t zeile, ende;
        std::uint32_t titel;  // where the title lies: in the text, or in `eigen_` (EIGEN)
        std::uint16_t laenge;
        std::uint8_t ebene, art;
    };
    void dazu(std::string_view titel, unsigned ebene, std::size_t zeile, bool unterstrichen, std::optional<std::size_t> ort);
    void enden();

    std::vector<Eintrag> e_;
    std::string eigen_;
    std::shared_ptr<const Stuecke> text_;
    std::vector<std::size_t> anfaenge_;  // where each piece of `text_` starts
    std::size_t zeilen_ = 0;
    bool zaun_offen_ = false;
};

// The lines of a text as a move reads them: a text in one piece, or a long text's store. Blocks are counted
// as the text view counts them: one more than there are line feeds.
class Zeilen {
public:
    virtual ~Zeilen() = default;
    virtual std::size_t groesse() const = 0;
    virtual std::size_t bloecke() const = 0;
    // Where block `nr` (< bloecke()) starts.
    virtual std::size_t anfang(std::size_t nr) const = 0;
    // The bytes [von, bis).
    virtual std::string lesen(std::size_t von, std::size_t bis) const = 0;
};

class TextZeilen : public Zeilen {
public:
    explicit TextZeilen(std::string_view text);
    std::size_t groesse() const override { return t_.size(); }
    std::size_t bloecke() const override { return a_.size(); }
    std::size_t anfang(std::size_t nr) const override { return a_[nr]; }
    std::string lesen(std::size_t von, std::size_t bis) const override { return std::string(t_.substr(von, bis - von)); }

private:
    std::string_view t_;
    std::vector<std::size_t> a_;
};

// A move as bytes: [von, bis) of the text gives way to the parts in order, each a range of the text as it
// was or new bytes (a line end).
struct Teil {
    std::size_t von = 0, bis = 0;
    std::string_view neu;  // when not empty, these bytes instead of a range
};
struct Liste::Plan {
    std::size_t von = 0, bis = 0;
    std::vector<Teil> teile;
    std::size_t zeile = 0;  // the line where the moved heading starts then
    std::size_t ort = 0;    // and its byte
    // The headings of the upper section, of the lower one, and the first after both; the lines the lower and
    // the upper heading get, and the lines added before what follows them (blank lines an underlined heading
    // needs before it).
    std::size_t oben = 0, unten = 0, danach = 0;
    std::size_t zeile_unten = 0, zeile_oben = 0, dazu = 0;
    bool bis_zum_ende = false;  // the lower section runs to the end of the text
};
using Plan = Liste::Plan;

// Why a move is not made: no neighbour of the same level, or the text would read as other sections than
// these two in the new order (a fence left open at the end of the lower one would swallow the upper).
enum class Verweigert : unsigned char { KeinNachbar, Gliederung };

// Plans the swap of section k with its neighbour of the same level above (hoch) or below, in a text whose
// outline `u` is (read from that very text). Every byte outside the two sections stays, line ends and a
// missing final line feed included; blank lines between the sections stay between them; a section that
// comes to stand after a paragraph line gets the blank line its underlined heading needs. None when k is no
// heading or there is no such neighbour (a heading of a smaller level number in between blocks the move).
std::optional<Plan> planen(const Zeilen& z, const Liste& u, std::size_t k, bool hoch);
// Whether the text after the move reads as the same sections, at the lines they moved to. Every section but
// the last one of the text ends outside fenced code, so each part of the new text reads as it did, unless
// the lower section runs to the end of a text that ends inside a fence: that fence would swallow the upper
// section.
bool gleich_gegliedert(const Plan& p, const Liste& u);
// The text with the plan carried out.
std::string anwenden(std::string_view text, const Plan& p);

// The text with section k swapped with its neighbour of the same level, and the line where the moved heading
// now starts. The result is read again: it must show the same sections at the lines they moved to, the
// moved ones in the new order.
struct Verschoben {
    std::string text;
    std::size_t zeile = 0;
};
std::expected<Verschoben, Verweigert> verschieben(std::string_view text, std::size_t k, bool hoch);

}  // namespace editor::gliederung
