/*
 * Checks XML with expat, colours it with a tolerant scanner of its own, and works out the
 * indentation of the next line. Both checks set up a parser and feed it in slices, while callbacks
 * record in a shared Stand how far the text was understood and which elements are open. After a
 * failure that record, expat's error code and the raw text are turned into a German message with
 * an offset, and the offset into line and column. The error code and position have to be fetched
 * before the parser is freed. Colouring and indentation never touch expat, so they also work on
 * text that is not well-formed.
 */
#include "lk-app/editor/sprachen/xml.h"

#include <expat_config.h>  // XML_DTD: the library is built with entity support and its limits
#include <expat.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "lk-app/editor/sprachen/text.h"
#include "lk-vfs/lib.h"

namespace editor::sprachen::xml {

namespace {

// Form feed counts here although XML itself does not treat it as white space.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Bytes from 0x80 on are accepted without decoding, so every non-ASCII character may start a name.
// An index past the end gives false, which lets callers pass p + 1 unchecked.
bool namensanfang(std::string_view t, std::size_t i) {
    if (i >= t.size()) return false;
    const auto c = static_cast<unsigned char>(t[i]);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

// A tag or attribute name ends at white space or one of " ' / < = >.
bool namensende(char c) {
    return blank(c) || c == '"' || c == '\'' || c == '/' || c == '<' || c == '=' || c == '>';
}

// The name is cut only at ASCII bytes, so a multi-byte character is not split here. `i` may equal
// the size, which gives an empty name; beyond it substr would throw.
std::string name_ab(std::string_view t, std::size_t i) {
    std::size_t e = i;
    while (e < t.size() && !namensende(t[e])) ++e;
    return lk_vfs::utf8_reparieren(t.substr(i, e - i));
}

// What the check keeps while expat reads: the open elements with the offsets of their start tags, whether
// a root was seen, and where the last complete piece of markup or text ended.
struct Stand {
    XML_Parser parser = nullptr;
    // Innermost element last; the number is the offset of its start tag.
    std::vector<std::pair<std::string, std::size_t>> offen;
    // Stays true once the root has closed, which is how a second root is told from a missing one.
    bool wurzel = false;
    // Offset just behind the last reported piece. After an error the piece that failed therefore
    // begins here, or after white space that follows.
    std::size_t ende = 0;
    std::optional<std::size_t> cdata;  // start of an open CDATA section

    // Moves `ende` behind the current event: a start tag of 3 bytes at offset 4 sets it to 7. The
    // offsets count from the start of the document, not of the slice. Every handler that completes
    // a piece must call this, or error places fall too far back.
    void weiter() {
        const auto i = XML_GetCurrentByteIndex(parser);
        if (i >= 0) ende = static_cast<std::size_t>(i) + static_cast<std::size_t>(XML_GetCurrentByteCount(parser));
    }
};

// An empty element such as <a/> also gets an end event, so it is pushed here and popped again in
// bei_ende.
void XMLCALL bei_start(void* d, const XML_Char* name, const XML_Char**) {
    auto* s = static_cast<Stand*>(d);
    const auto i = XML_GetCurrentByteIndex(s->parser);
    s->offen.emplace_back(lk_vfs::utf8_reparieren(name), i < 0 ? 0 : static_cast<std::size_t>(i));
    s->wurzel = true;
    s->weiter();
}

// Names need no comparing, because expat reports a mismatched end tag as an error and not as an
// end event.
void XMLCALL bei_ende(void* d, const XML_Char*) {
    auto* s = static_cast<Stand*>(d);
    if (!s->offen.empty()) s->offen.pop_back();
    s->weiter();
}

void XMLCALL bei_text(void* d, const XML_Char*, int) { static_cast<Stand*>(d)->weiter(); }
void XMLCALL bei_kommentar(void* d, const XML_Char*) { static_cast<Stand*>(d)->weiter(); }
void XMLCALL bei_pi(void* d, const XML_Char*, const XML_Char*) { static_cast<Stand*>(d)->weiter(); }
// Remembers only the start. As long as it is set the section is open, and deuten reports that
// place even if text inside the section has moved `ende` on.
void XMLCALL bei_cdata_auf(void* d) {
    auto* s = static_cast<Stand*>(d);
    const auto i = XML_GetCurrentByteIndex(s->parser);
    s->cdata = i < 0 ? 0 : static_cast<std::size_t>(i);
}
void XMLCALL bei_cdata_zu(void* d) {
    auto* s = static_cast<Stand*>(d);
    s->cdata.reset();
    s->weiter();
}
// Takes the events without a handler of their own, so that `ende` keeps up over them as well.
void XMLCALL bei_sonst(void* d, const XML_Char*, int) { static_cast<Stand*>(d)->weiter(); }
void XMLCALL bei_deklaration(void* d, const XML_Char*, const XML_Char*, int) { static_cast<Stand*>(d)->weiter(); }
void XMLCALL bei_doctype(void* d, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Stand*>(d)->weiter();
}
void XMLCALL bei_doctype_ende(void* d) { static_cast<Stand*>(d)->weiter(); }

// The German message and its offset for an error expat reported, from the text at the place where the
// failing piece begins.
std::pair<std::string, std::size_t> deuten(std::string_view t, const Stand& s, XML_Error code, std::size_t wo) {
    // Comes first because `ende` may lie inside the section, where the bytes are content and would
    // be misread as markup by the tests below.
    if (s.cdata) return {"CDATA nicht geschlossen, „]]>“ fehlt", *s.cdata};
    std::size_t p = std::min(s.ende, t.size());
    const bool aussen = s.offen.empty();
    // Input that stops while elements are open arrives as this code too. For <a><b></b> only a is
    // left in the list, so the message names <a> at offset 0.
    if (code == XML_ERROR_NO_ELEMENTS && !aussen)
        return {fmt::format("<{}> nicht geschlossen", s.offen.back().first), s.offen.back().second};
    if (code == XML_ERROR_TAG_MISMATCH && !aussen) {
        // Searches backwards from just behind the reported spot, so it finds the marker whether
        // expat points at it or at the name after it. For <a></b> the marker is at 3, and the
        // message expects </a> and found </b>. A hit before `p` belongs to an earlier tag and is
        // replaced by `p`.
        std::size_t q = t.rfind("</", std::min(wo + 1, t.size()));
        if (q == std::string_view::npos || q < p) q = p;
        return {fmt::format("</{}> erwartet, gefunden </{}>", s.offen.back().first, name_ab(t, q + 2)), q};
    }
    // Outside the root white space carries no meaning, so it is skipped to reach the byte that
    // caused the error. A text of nothing but white space ends up at its end and counts as having
    // no element.
    if (aussen)
        while (p < t.size() && blank(t[p])) ++p;
    if (code == XML_ERROR_NO_ELEMENTS && p >= t.size()) return {"Kein Element in der Datei", t.size()};
    const std::string_view rest = t.substr(p);
    // The codes that mean the input ran out within a construct; with other codes the "nicht
    // geschlossen" messages would be wrong.
    const bool offen_bis_ende = code == XML_ERROR_UNCLOSED_TOKEN || code == XML_ERROR_NO_ELEMENTS;
    // The longer openings must be tested before the general "<!" and "<?", which would otherwise
    // catch them. A branch that finds no fitting code falls through to expat's own message at the
    // end.
    if (rest.starts_with("<!--")) {
        if (offen_bis_ende) return {"Kommentar nicht geschlossen, „-->“ fehlt", p};
    } else if (rest.starts_with("<![CDATA[")) {
        if (offen_bis_ende || code == XML_ERROR_UNCLOSED_CDATA_SECTION) return {"CDATA nicht geschlossen, „]]>“ fehlt", p};
    } else if (rest.starts_with("<!DOCTYPE")) {
        if (offen_bis_ende) return {"DOCTYPE nicht geschlossen", p};
    } else if (rest.starts_with("<!")) {
        return {"„<!“ ohne Kommentar, CDATA oder DOCTYPE", p};
    } else if (rest.starts_with("<?xml") && (rest.size() == 5 || blank(rest[5]) || rest[5] == '?')) {
        // The test on the sixth byte keeps instructions whose name merely begins with xml, such as
        // <?xml-stylesheet, out of this branch.
        if (offen_bis_ende) return {"<?xml …?> nicht geschlossen", p};
        // Without a closing "?>" the search for version covers the whole rest.
        const auto schluss = rest.find("?>");
        if (code == XML_ERROR_XML_DECL && rest.substr(0, schluss).find("version") == std::string_view::npos)
            return {"In <?xml …?> fehlt version", p};
    } else if (rest.starts_with("<?")) {
        if (offen_bis_ende) return {"<?…?> nicht geschlossen", p};
    } else if (rest.starts_with("</")) {
        if (aussen) return {fmt::format("</{}> ohne öffnendes Tag", name_ab(t, p + 2)), p};
    } else if (namensanfang(t, p + 1) && rest.starts_with('<')) {
        // In <a/><b/> the root is closed and `ende` is 4, so the second tag is reported at offset
        // 4.
        if (aussen && s.wurzel) return {"Nur ein Wurzelelement erlaubt", p};
        if (offen_bis_ende) return {"Tag nicht geschlossen, „>“ fehlt", p};
        std::size_t name_ende = p + 1;
        while (name_ende < t.size() && !namensende(t[name_ende])) ++name_ende;
        if (code == XML_ERROR_DUPLICATE_ATTRIBUTE) {
            // The attribute's name is read where expat reports the repetition, but the place given
            // back is the start of the tag: for <a b="1" b="2"> the name comes from offset 9 and
            // the place is 0.
            std::size_t a = std::min(wo, t.size());
            return {fmt::format("Attribut fehlerhaft: „{}“ kommt doppelt vor", name_ab(t, a)), p};
        }
        // Only an error behind the tag's name is put down to the attributes; one within the name
        // gets expat's message.
        if (wo > name_ende && code == XML_ERROR_INVALID_TOKEN)
            return {"Attribut fehlerhaft: ungültige Schreibweise", p};
    } else if (aussen && !rest.empty()) {
        return {"Text außerhalb des Wurzelelements", p};
    }
    // Whatever was not recognised keeps expat's English text and its own position.
    return {XML_ErrorString(code), std::min(wo, t.size())};
}

// Sets up the check's parser in `s`; false when there is none to be had.
bool pruefparser(Stand& s) {
    // The text is UTF-8 whatever its declaration says; no external or parameter entity is ever read, and
    // expat's limit on entity amplification stops billion-laughs documents.
    s.parser = XML_ParserCreate("UTF-8");
    if (!s.parser) return false;
    // The parser keeps a pointer to `s`, so `s` must stay where it is while the parser lives.
    // Stand does not free the parser; the caller does.
    XML_SetUserData(s.parser, &s);
    XML_SetParamEntityParsing(s.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(s.parser, 100.0f);
    // The factor of 100 applies only once 8 * 1024 * 1024 = 8388608 bytes have been processed, so
    // small documents that use entities heavily still pass.
    XML_SetBillionLaughsAttackProtectionActivationThreshold(s.parser, 8u * 1024 * 1024);
    XML_SetElementHandler(s.parser, bei_start, bei_ende);
    XML_SetCharacterDataHandler(s.parser, bei_text);
    XML_SetCommentHandler(s.parser, bei_kommentar);
    XML_SetProcessingInstructionHandler(s.parser, bei_pi);
    XML_SetCdataSectionHandler(s.parser, bei_cdata_auf, bei_cdata_zu);
    XML_SetXmlDeclHandler(s.parser, bei_deklaration);
    XML_SetDoctypeDeclHandler(s.parser, bei_doctype, bei_doctype_ende);
    // The Expand variant leaves internal entities being expanded; the plain default handler would
    // switch that off.
    XML_SetDefaultHandlerExpand(s.parser, bei_sonst);
    return true;
}

// Hands bytes of the text to the parser (`letztes`: the text ends with them); false at an error. In slices:
// expat copies what it is handed into a buffer of its own, which for a long text given whole would be as large as
// the text again (and more) while it is checked.
bool geben(XML_Parser p, std::string_view t, bool letztes) {
    constexpr std::size_t STUECK = 1 << 20;
    // Runs at least once, so that an empty text also reaches the parser and its end is announced.
    // A slice may split a tag or character, since expat carries the unfinished rest over to the
    // next call.
    do {
        const std::size_t n = std::min(t.size(), STUECK);
        // The end is announced only with the last slice of the last part: 2.5 MiB go in as 1, 1
        // and 0.5 MiB, and only the third call is final. The slice size also keeps the cast to int
        // in range.
        if (XML_Parse(p, t.data(), static_cast<int>(n), letztes && n == t.size()) == XML_STATUS_ERROR) return false;
        t.remove_prefix(n);
    } while (!t.empty());
    return true;
}

}  // namespace

sprache::Pruefung fehler(std::string_view text, std::size_t byte, std::string_view meldung) {
    if (byte > text.size()) byte = text.size();
    while (byte > 0 && byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80) --byte;
    std::size_t zeile = 1;
    std::size_t anfang = 0;
    for (std::size_t k = 0; k < byte; ++k)
        if (text[k] == '\n') {
            ++zeile;
            anfang = k + 1;
        }
    std::size_t spalte = 1;
    // Adds one for each byte that starts a character, so a two-byte umlaut moves the column by
    // one.
    for (std::size_t k = anfang; k < byte; ++k) spalte += (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
    return sprache::Pruefung::fehler(zeile, fmt::format("Zeile {}, Spalte {}: {}", zeile, spalte, meldung));
}

sprache::Pruefung Xml::pruefen(std::string_view text, std::string_view) const {
    Stand s;
    if (!pruefparser(s)) return sprache::Pruefung::fehler(std::nullopt, "XML-Prüfung nicht möglich");
    if (geben(s.parser, text, true)) {
        XML_ParserFree(s.parser);
        return sprache::Pruefung::gut("XML wohlgeformt");
    }
    // Code and position belong to the parser and must be read before it is freed.
    const XML_Error code = XML_GetErrorCode(s.parser);
    const auto i = XML_GetCurrentByteIndex(s.parser);
    // A negative index means expat has no position; the end of the text is used then.
    const std::size_t wo = i < 0 ? text.size() : static_cast<std::size_t>(i);
    auto [meldung, stelle] = deuten(text, s, code, wo);
    XML_ParserFree(s.parser);
    return fehler(text, stelle, meldung);
}

std::optional<sprache::Pruefung> Xml::pruefen_stuecke(std::span<const std::string_view> teile, std::string_view) const {
    Stand s;
    if (!pruefparser(s)) return std::nullopt;
    // An empty list is checked like an empty text, which has no root element and so gives no
    // result.
    bool gut = teile.empty() ? geben(s.parser, {}, true) : true;
    // The parts form one document, so tags may run across their borders. The first failing part
    // ends the loop.
    for (std::size_t i = 0; gut && i < teile.size(); ++i) gut = geben(s.parser, teile[i], i + 1 == teile.size());
    XML_ParserFree(s.parser);
    // What is wrong, and where, is told from the whole text.
    if (!gut) return std::nullopt;
    return sprache::Pruefung::gut("XML wohlgeformt");
}

// Walks the text once and hands over spans with a number: comments 0, tag names 1, quoted values
// and CDATA content 2, attribute names 3, entities, CDATA markers and <!…> or <?…> 4, tag
// punctuation 5. Other text gets no span. Each branch moves `i` forward, which is what ends the
// loop.
std::vector<sprache::Farbspanne> Xml::faerben(std::string_view t) const {
    text::Spannen sp(t);
    const std::size_t n = t.size();
    std::size_t i = 0;
    // Offset just behind the closing marker, or the end of the text if it is missing, so that an
    // unfinished construct is coloured to the end.
    auto bis_nach = [&](std::size_t von, std::string_view ende) {
        const auto e = t.find(ende, von);
        return e == std::string_view::npos ? n : e + ende.size();
    };
    while (i < n) {
        const char c = t[i];
        if (c == '&') {
            std::size_t k = i + 1;
            std::size_t zeichen = 0;
            bool gefunden = false;
            // The count is tested before the semicolon, so at most 30 characters may stand between
            // & and it. White space or < ends the search early, and the & then stays uncoloured.
            while (k < n && zeichen < 31) {
                if (t[k] == ';') {
                    gefunden = true;
                    break;
                }
                if (blank(t[k]) || t[k] == '<') break;
                std::size_t l = 0;
                if (text::leerraum(text::zeichen_bei(t, k, l))) break;
                k += l;
                ++zeichen;
            }
            if (gefunden) {
                sp.dazu(i, k + 1, 4);
                i = k + 1;
            } else {
                ++i;
            }
            continue;
        }
        if (c != '<') {
            ++i;
            continue;
        }
        const std::string_view rest = t.substr(i);
        if (rest.starts_with("<!--")) {
            // Searching starts behind the opening marker, so that its own dashes in <!--> are not
            // taken for the closing ones.
            const std::size_t e = bis_nach(i + 4, "-->");
            sp.dazu(i, e, 0);
            i = e;
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            sp.dazu(i, i + 9, 4);
            const auto zu = t.find("]]>", i + 9);
            if (zu == std::string_view::npos) {
                // Without a closing marker the last three characters stand in for it.
                std::size_t m = n;
                // Steps back by whole characters and never into the opening marker. For
                // <![CDATA[abcd at offset 0 `m` goes from 13 to 10: 9 to 10 is content, 10 to 13
                // is coloured as the marker.
                for (int z = 0; z < 3 && m > i + 9; ++z) {
                    --m;
                    while (m > i + 9 && (static_cast<unsigned char>(t[m]) & 0xC0) == 0x80) --m;
                }
                sp.dazu(i + 9, m, 2);
                sp.dazu(m, n, 4);
                i = n;
            } else {
                sp.dazu(i + 9, zu, 2);
                sp.dazu(zu, zu + 3, 4);
                i = zu + 3;
            }
            continue;
        }
        if (rest.starts_with("<!") || rest.starts_with("<?")) {
            const std::size_t e = bis_nach(i + 2, ">");
            sp.dazu(i, e, 4);
            i = e;
            continue;
        }
        const std::size_t auf = rest.starts_with("</") ? 2 : 1;
        sp.dazu(i, i + auf, 5);
        i += auf;
        std::size_t e = i;
        while (e < n && !namensende(t[e])) ++e;
        sp.dazu(i, e, 1);
        i = e;
        while (i < n) {
            const char d = t[i];
            if (blank(d)) {
                ++i;
            } else if (d == '"' || d == '\'') {
                const auto zu = t.find(d, i + 1);
                const std::size_t w = zu == std::string_view::npos ? n : zu + 1;
                sp.dazu(i, w, 2);
                i = w;
            } else if (d == '/' || d == '=') {
                sp.dazu(i, i + 1, 5);
                ++i;
            } else if (d == '>') {
                sp.dazu(i, i + 1, 5);
                ++i;
                break;
            } else if (d == '<') {
                // Left for the outer loop, which begins a new tag here. A tag still missing its >
                // thus does not swallow the next one.
                break;
            } else {
                // Moves on by at least one byte because the branches above take every character
                // namensende knows. A character added there needs a branch here too, or this loop
                // would stand still.
                std::size_t w = i;
                while (w < n && !namensende(t[w])) ++w;
                sp.dazu(i, w, 3);
                i = w;
            }
        }
    }
    return sp.nehmen();
}

// Keeps the line's indentation and adds one step if its last tag is a start tag. "<a>" gets a
// step, while in "<a>x</a>" the last < is followed by a slash and nothing is added.
std::string Xml::neuer_einzug(std::string_view zeile) const {
    std::string aus(text::einzug_von(zeile));
    std::string_view z = zeile;
    while (!z.empty() && blank(z.back())) z.remove_suffix(1);
    if (!z.ends_with('>') || z.ends_with("/>") || z.ends_with("?>") || z.ends_with("-->")) return aus;
    const auto lt = z.rfind('<');
    if (lt == std::string_view::npos || lt + 1 >= z.size()) return aus;
    // Also rules out </, <! and <?, whose second character is no letter.
    const auto b = static_cast<unsigned char>(z[lt + 1]);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b >= 0x80) aus += einzug_;
    return aus;
}

}  // namespace editor::sprachen::xml
