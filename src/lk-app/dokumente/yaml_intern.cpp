/*
 * Two layers under the YAML code: UTF-8 helpers that work by code point, and a pull reader that
 * turns libyaml's events into plain values. An Ereignisleser is set up by beginnen, then given its
 * input as one text or as pieces, and naechstes hands out one event per call. Once the flag aus_
 * is set, by an error, the stream's end or too deep nesting, every later call gives null. Two
 * smaller helpers check an order of positions and indent text, and one scans tokens for written
 * "?" keys.
 */
#include "lk-app/dokumente/yaml_intern.h"
#include "lk-vfs/lib.h"

#include <yaml.h>

#include <algorithm>

#include <fmt/format.h>

namespace yaml::zeichen {

namespace {

// Decodes one character at i; gives the code point and its byte length (1 for an invalid byte).
std::pair<char32_t, std::size_t> eins(std::string_view t, std::size_t i) {
    const auto b = static_cast<unsigned char>(t[i]);
    // The caller must keep i below the size of t: the first byte is read without a check.
    if (b < 0x80) return {b, 1};
    std::size_t n = 0;
    char32_t c = 0;
    // The smallest code point that needs this many bytes. A smaller result is an overlong form: C0
    // AF decodes to 0x2F, which is below 0x80, and is refused.
    char32_t minimum = 0;
    if ((b & 0xE0) == 0xC0) {
        n = 2, c = b & 0x1F, minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, c = b & 0x0F, minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, c = b & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte without a lead byte (0x80 to 0xBF), or a byte from 0xF8 up, which
        // starts no sequence.
        return {0xFFFD, 1};
    }
    // A sequence cut off by the end costs only its first byte; the rest is then decoded by itself.
    // E2 82 at the end so gives two U+FFFD, not one.
    if (i + n > t.size()) return {0xFFFD, 1};
    for (std::size_t k = 1; k < n; ++k) {
        const auto f = static_cast<unsigned char>(t[i + k]);
        if ((f & 0xC0) != 0x80) return {0xFFFD, 1};
        // Each continuation byte adds six bits: for C3 A4, c starts as 3 and becomes (3 << 6) |
        // 0x24 = 0xE4.
        c = (c << 6) | (f & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0xFFFD, 1};
    return {c, n};
}

}  // namespace

std::u32string dekodieren(std::string_view text) {
    std::u32string aus;
    // The byte count is an upper bound, since each character takes at least one byte.
    aus.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto [c, n] = eins(text, i);
        aus.push_back(c);
        i += n;
    }
    return aus;
}

std::size_t laenge(std::string_view text, std::size_t i) { return eins(text, i).second; }

char32_t bei(std::string_view text, std::size_t i) { return eins(text, i).first; }

void anhaengen(std::string& z, char32_t c) { lk_vfs::utf8_anhaengen(z, c); }

std::string kodieren(std::u32string_view text) {
    std::string aus;
    aus.reserve(text.size());
    for (char32_t c : text) anhaengen(aus, c);
    return aus;
}

bool leerraum(char32_t c) { return lk_vfs::leerraum(c); }

bool umbruch(char32_t c) { return c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Written as the negation of what is allowed. Tab, CR and NEL (0x85) are outside the allowed
// ranges and so count as special, as do surrogates and U+FEFF.
bool speziell(char32_t c) {
    return !(c == '\n' || (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF) ||
             (c >= 0xE000 && c <= 0xFFFD && c != 0xFEFF) || (c >= 0x10000 && c <= 0x10FFFF));
}

std::string_view trimmen(std::string_view text) { return lk_vfs::ohne_leerraum(text); }

}  // namespace yaml::zeichen

namespace yaml::intern {

namespace {

std::string position(const yaml_mark_t& m) {
    if (m.line == 0 && m.column == 0) {
        return m.index == 0 ? std::string{} : fmt::format(" at position {}", m.index);
    }
    return fmt::format(" at line {} column {}", m.line + 1, m.column + 1);
}

Fehler fehler_aus(const yaml_parser_t& p) {
    Fehler f;
    const char* problem = p.problem ? p.problem : "unknown error";
    // Reader errors concern the raw input and come with an offset instead of a mark, so no line is
    // set for them.
    if (p.error == YAML_READER_ERROR) {
        f.meldung = fmt::format("{}", problem);
        if (p.problem_offset != 0) f.meldung += fmt::format(" at position {}", p.problem_offset);
        return f;
    }
    if (p.error == YAML_MEMORY_ERROR) {
        f.meldung = "out of memory";
        return f;
    }
    f.zeile = p.problem_mark.line + 1;
    f.meldung = fmt::format("{}{}", problem, position(p.problem_mark));
    if (p.context) {
        f.meldung += fmt::format(", {}", p.context);
        const auto& a = p.context_mark;
        const auto& b = p.problem_mark;
        // The context's place is added only where it differs from the problem's, or the message
        // would name one position twice.
        if (a.line != b.line || a.column != b.column) f.meldung += position(a);
    }
    return f;
}

const char* oder_leer(const yaml_char_t* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

}  // namespace

bool ist_permutation(const std::vector<std::size_t>& ordnung, std::size_t n) {
    // With exactly n entries, all below n and none repeated, every position must occur. For n = 3,
    // {0, 2, 2} fails at the second 2.
    if (ordnung.size() != n || n == 0) return false;
    std::vector<bool> gesehen(n, false);
    for (auto i : ordnung) {
        if (i >= n || gesehen[i]) return false;
        gesehen[i] = true;
    }
    return true;
}

std::string einruecken(std::string_view text, std::size_t n) {
    std::string aus;
    aus.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        aus.push_back(text[i]);
        // The spaces go in only where a line with content follows, so empty lines and a final line
        // break gain none. With n = 2, "a\nb\n\nc" becomes "a\n  b\n\n  c".
        if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] != '\n' && text[i + 1] != '\r')
            aus.append(n, ' ');
    }
    return aus;
}

bool utf16_anfang(std::string_view text) { return text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"); }

bool explizite_schluessel(std::string_view text) {
    // Without a "?" in the text there can be no such key, which saves the scan.
    if (text.find('?') == std::string_view::npos) return false;
    yaml_parser_t p;
    if (!yaml_parser_initialize(&p)) return false;
    yaml_parser_set_input_string(&p, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    if (utf16_anfang(text)) yaml_parser_set_encoding(&p, YAML_UTF8_ENCODING);
    bool gefunden = false;
    for (;;) {
        yaml_token_t t;
        if (!yaml_parser_scan(&p, &t)) break;
        // Read before yaml_token_delete, which clears the token.
        const bool ende = t.type == YAML_STREAM_END_TOKEN;
        // The reader gives a key it found by its colon no width; the "?" indicator has one.
        if (t.type == YAML_KEY_TOKEN && t.end_mark.index > t.start_mark.index) gefunden = true;
        yaml_token_delete(&t);
        if (ende || gefunden) break;
    }
    yaml_parser_delete(&p);
    return gefunden;
}

// Owns the libyaml parser and the place reached in the pieces. It lives on the heap, so the
// address given to libyaml as the handler's data stays the same.
struct Ereignisleser::Zustand {
    yaml_parser_t p;
    bool bereit = false;
    // The pieces still to read, the first from `gelesen` on.
    std::span<const std::string_view> teile;
    std::size_t gelesen = 0;
    ~Zustand() {
        // A parser whose initialisation failed must not be deleted, so bereit is set only after
        // success.
        if (bereit) yaml_parser_delete(&p);
    }
    // libyaml's read handler: a return of 1 with a count of 0 means the end of the input. Each
    // call copies from one piece only, which may be less than was asked for.
    static int lesen(void* daten, unsigned char* puffer, std::size_t groesse, std::size_t* gegeben) {
        auto& z = *static_cast<Zustand*>(daten);
        // Finished and empty pieces are skipped first; otherwise an empty piece in the middle
        // would give a count of 0 and end the text there.
        while (!z.teile.empty() && z.gelesen == z.teile.front().size()) {
            z.teile = z.teile.subspan(1);
            z.gelesen = 0;
        }
        *gegeben = 0;
        if (z.teile.empty()) return 1;
        const std::string_view t = z.teile.front().substr(z.gelesen);
        *gegeben = std::min(groesse, t.size());
        std::memcpy(puffer, t.data(), *gegeben);
        z.gelesen += *gegeben;
        return 1;
    }
};

Ereignisleser::Ereignisleser(std::string_view text, std::size_t tiefe_grenze)
    : z_(std::make_unique<Zustand>()), grenze_(tiefe_grenze) {
    if (!beginnen(text)) return;
    // libyaml keeps the pointer and copies nothing here, so the text must outlive the reader.
    yaml_parser_set_input_string(&z_->p, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

Ereignisleser::Ereignisleser(std::span<const std::string_view> teile, std::size_t tiefe_grenze)
    : z_(std::make_unique<Zustand>()), grenze_(tiefe_grenze) {
    // The first bytes, which tell the mark, may lie in more than one piece.
    std::string anfang;
    for (std::string_view t : teile) {
        // Takes only what is still missing from three bytes: pieces "\xEF" and "\xBB\xBFa" give
        // the whole mark, without the "a".
        anfang.append(t.substr(0, 3 - anfang.size()));
        if (anfang.size() == 3) break;
    }
    if (!beginnen(anfang)) return;
    z_->teile = teile;
    yaml_parser_set_input(&z_->p, &Zustand::lesen, z_.get());
}

bool Ereignisleser::beginnen(std::string_view anfang) {
    // libyaml reads a leading BOM without counting it; our positions count it.
    bom_ = anfang.starts_with("\xEF\xBB\xBF") ? 1 : 0;
    // Initialising clears the parser, so both constructors set the input only after this. On
    // failure aus_ makes the first naechstes return null, with the reason in fehler_.
    if (!yaml_parser_initialize(&z_->p)) {
        fehler_ = Fehler{std::nullopt, "out of memory"};
        aus_ = true;
        return false;
    }
    z_->bereit = true;
    if (utf16_anfang(anfang)) yaml_parser_set_encoding(&z_->p, YAML_UTF8_ENCODING);
    return true;
}

Ereignisleser::~Ereignisleser() = default;

const Ereignis* Ereignisleser::naechstes() {
    if (aus_) return nullptr;
    yaml_event_t e;
    if (!yaml_parser_parse(&z_->p, &e)) {
        fehler_ = fehler_aus(z_->p);
        aus_ = true;
        return nullptr;
    }
    Ereignis& x = e_;
    // With a BOM in front of "a", libyaml puts the scalar at 0 and this gives 1. Line and column
    // are passed on unshifted.
    x.start = e.start_mark.index + bom_;
    x.ende = e.end_mark.index + bom_;
    x.zeile = e.start_mark.line;
    x.spalte = e.start_mark.column;
    // The same object serves every call, so fields that only some events set are emptied here, or
    // they would show the previous event's values.
    x.text.clear();
    x.anker.clear();
    x.stil = 0;
    x.implizit = false;
    x.typ = Typ::StromStart;
    switch (e.type) {
    case YAML_STREAM_START_EVENT: x.typ = Typ::StromStart; break;
    // This event is still returned; the call after it gives null.
    case YAML_STREAM_END_EVENT: x.typ = Typ::StromEnde; aus_ = true; break;
    case YAML_DOCUMENT_START_EVENT: x.typ = Typ::DokStart; break;
    case YAML_DOCUMENT_END_EVENT: x.typ = Typ::DokEnde; break;
    case YAML_ALIAS_EVENT:
        x.typ = Typ::Alias;
        x.anker = oder_leer(e.data.alias.anchor);
        break;
    case YAML_SCALAR_EVENT:
        x.typ = Typ::Skalar;
        x.anker = oder_leer(e.data.scalar.anchor);
        // Taken by length, since a scalar may contain NUL characters.
        x.text.assign(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
        switch (e.data.scalar.style) {
        case YAML_SINGLE_QUOTED_SCALAR_STYLE: x.stil = 1; break;
        case YAML_DOUBLE_QUOTED_SCALAR_STYLE: x.stil = 2; break;
        case YAML_LITERAL_SCALAR_STYLE:
        case YAML_FOLDED_SCALAR_STYLE: x.stil = 3; break;
        default: x.stil = 0; break;
        }
        // The style check keeps quoted and block scalars out, whatever libyaml's flag says.
        x.implizit = e.data.scalar.plain_implicit && x.stil == 0;
        break;
    case YAML_SEQUENCE_START_EVENT:
        x.typ = Typ::ListeStart;
        x.anker = oder_leer(e.data.sequence_start.anchor);
        break;
    case YAML_SEQUENCE_END_EVENT: x.typ = Typ::ListeEnde; break;
    case YAML_MAPPING_START_EVENT:
        x.typ = Typ::AbbStart;
        x.anker = oder_leer(e.data.mapping_start.anchor);
        break;
    case YAML_MAPPING_END_EVENT: x.typ = Typ::AbbEnde; break;
    default: break;
    }
    // Everything needed has been copied into x by now; this frees the strings e points to.
    yaml_event_delete(&e);
    if (x.typ == Typ::ListeStart || x.typ == Typ::AbbStart) {
        // With a limit of 2, "[[[" stops at the third bracket. The event is kept in zu_tief_ and
        // fehler_ stays empty, which tells this stop from a syntax error.
        if (++tiefe_ > grenze_) {
            zu_tief_ = x;
            aus_ = true;
            return nullptr;
        }
    } else if (x.typ == Typ::ListeEnde || x.typ == Typ::AbbEnde) {
        --tiefe_;
    }
    return &x;
}

}  // namespace yaml::intern
