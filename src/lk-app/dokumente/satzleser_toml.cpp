// Older TOML files read into the node tree of the record reader, so that TOML and YAML share one
// description of every record. toml++ parses; what it cannot hold (integers beyond the signed 64-bit range)
// is scanned from the literal itself.
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "lk-app/dokumente/satzleser.h"
#include "lk-vfs/lib.h"

namespace satzleser {

namespace {

constexpr std::string_view DATUM_SCHLUESSEL = "$__toml_private_datetime";
// A file with more oversized integers than this is not read further; each one costs a parse.
constexpr int GROSSE_ZAHLEN_GRENZE = 256;

struct Ganzzahl {
    bool negativ = false;
    unsigned __int128 betrag = 0;
    std::uint32_t laenge = 0;  // characters of the literal, for the marks under it
};

std::uint32_t u32(std::size_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n); }

Ort ort_von(const toml::source_region& r) {
    Ort o;
    o.zeile = r.begin.line ? r.begin.line - 1 : 0;
    o.spalte = r.begin.column ? r.begin.column - 1 : 0;
    if (r.end.line == r.begin.line && r.end.column > r.begin.column) o.laenge = r.end.column - r.begin.column;
    else if (r.end.line > r.begin.line) o.laenge = UINT32_MAX;  // to the end of its first line
    return o;
}

bool ist_fortsetzung(unsigned char c) { return (c & 0xC0) == 0x80; }

// Byte offset of a (line, column) position, both from 1, columns in characters; npos past the text.
std::size_t versatz(std::string_view text, std::uint32_t zeile, std::uint32_t spalte) {
    std::size_t i = 0;
    for (std::uint32_t z = 1; z < zeile; ++z) {
        const auto nl = text.find('\n', i);
        if (nl == std::string_view::npos) return std::string_view::npos;
        i = nl + 1;
    }
    for (std::uint32_t s = 1; s < spalte && i < text.size() && text[i] != '\n'; ++s) {
        ++i;
        while (i < text.size() && ist_fortsetzung(static_cast<unsigned char>(text[i]))) ++i;
    }
    return i;
}

bool literal_zeichen(char c, bool komma) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '+' || c == '-')
        return true;
    return komma && c == '.';
}

// The literal around a byte offset (the parser points at its end): [anfang, ende).
std::pair<std::size_t, std::size_t> literal_um(std::string_view text, std::size_t stelle, bool komma) {
    std::size_t a = std::min(stelle, text.size());
    std::size_t e = a;
    while (a > 0 && literal_zeichen(text[a - 1], komma)) --a;
    while (e < text.size() && literal_zeichen(text[e], komma)) ++e;
    return {a, e};
}

// A TOML integer literal: sign, 0x/0o/0b, digits with single underscores. Empty when it does not fit 128
// bits (negative: magnitude up to 2^127).
std::optional<Ganzzahl> ganz_lesen(std::string_view t, bool& ueberlauf) {
    ueberlauf = false;
    Ganzzahl g;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        g.negativ = t[0] == '-';
        t.remove_prefix(1);
    }
    unsigned basis = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'o' || t[1] == 'b')) {
        basis = t[1] == 'x' ? 16 : t[1] == 'o' ? 8 : 2;
        t.remove_prefix(2);
    }
    using U = unsigned __int128;
    const U hoechst = g.negativ ? U{1} << 127 : ~U{0};
    bool ziffer = false;
    for (char c : t) {
        if (c == '_') continue;
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') d = static_cast<unsigned>((c | 0x20) - 'a' + 10);
        else return std::nullopt;
        if (d >= basis) return std::nullopt;
        ziffer = true;
        if (g.betrag > (hoechst - d) / basis) ueberlauf = true;
        else g.betrag = g.betrag * basis + d;
    }
    if (!ziffer) return std::nullopt;
    return g;
}

// toml++ reaches an unreachable point on a letter beyond ASCII outside strings and comments (a bare key
// "größe"), so such a text is refused here, before the library sees it. TOML allows those letters only inside
// strings and comments. Invalid UTF-8 is left to the library, which reports it itself.
std::optional<TomlFehler> fremdes_zeichen(std::string_view t) {
    std::uint32_t zeile = 0;
    std::size_t zeilenanfang = 0;
    std::size_t i = 0;
    // Skips a string that starts at i; false where it is not closed (the parser will say so).
    auto zeichenkette = [&]() -> bool {
        const char q = t[i];
        const bool mehrzeilig = t.substr(i, 3) == std::string_view(q == '"' ? "\"\"\"" : "'''");
        i += mehrzeilig ? 3 : 1;
        while (i < t.size()) {
            const char c = t[i];
            if (c == '\\' && q == '"') {
                if (i + 1 < t.size() && t[i + 1] == '\n') {  // a line-ending backslash
                    ++zeile;
                    zeilenanfang = i + 2;
                }
                i += 2;
                continue;
            }
            if (c == '\n') {
                if (!mehrzeilig) return false;
                ++zeile;
                zeilenanfang = i + 1;
            }
            if (c == q && (!mehrzeilig || t.substr(i, 3) == std::string_view(q == '"' ? "\"\"\"" : "'''"))) {
                i += mehrzeilig ? 3 : 1;
                // A closing triple may be followed by up to two quotes that belong to the text.
                for (int n = 0; mehrzeilig && n < 2 && i < t.size() && t[i] == q; ++n) ++i;
                return true;
            }
            ++i;
        }
        return false;
    };
    while (i < t.size()) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c == '"' || c == '\'') {
            if (!zeichenkette()) return std::nullopt;
        } else if (c == '#') {
            while (i < t.size() && t[i] != '\n') ++i;
        } else if (c == '\n') {
            ++zeile;
            zeilenanfang = ++i;
        } else if (c < 0x80) {
            ++i;
        } else {
            const auto z = lk_vfs::utf8_zeichen_bei(t, i);
            if (!z.gueltig) return std::nullopt;
            std::uint32_t spalte = 0;
            for (std::size_t k = zeilenanfang; k < i; ++k)
                if (!ist_fortsetzung(static_cast<unsigned char>(t[k]))) ++spalte;
            return TomlFehler{fmt::format("Error while parsing key: expected bare key starting character, saw '{}' "
                                          "(outside a string only ASCII letters, digits, '_' and '-' form a key)",
                                          t.substr(i, z.laenge)),
                              Ort{zeile, spalte, 1}};
        }
    }
    return std::nullopt;
}

std::string komma_text(double d) {
    if (std::isnan(d)) return ".nan";
    if (std::isinf(d)) return d < 0 ? "-.inf" : ".inf";
    std::string t = fmt::format("{}", d);
    if (t.find_first_of(".e") == std::string::npos) t += ".0";
    return t;
}

}  // namespace

class TomlAufbau {
public:
    TomlAufbau(Dokument& d, const std::map<std::pair<std::uint32_t, std::uint32_t>, Ganzzahl>& gross)
        : d_(d), gross_(gross) {}

    Knoten* bau(const toml::node& n) {
        Knoten* k = neu(ort_von(n.source()));
        switch (n.type()) {
            case toml::node_type::table: {
                k->art = Knoten::Art::Abbildung;
                // std::map keys: byte order, the order in which the records visit them.
                for (const auto& [schluessel, wert] : *n.as_table()) {
                    Knoten* s = text(ort_von(schluessel.source()), std::string(schluessel.str()));
                    k->paare.emplace_back(s, bau(wert));
                }
                break;
            }
            case toml::node_type::array:
                k->art = Knoten::Art::Folge;
                for (const auto& g : *n.as_array()) k->glieder.push_back(bau(g));
                break;
            case toml::node_type::string:
                k->text = n.as_string()->get();
                k->tag = STR_TAG;
                break;
            case toml::node_type::integer: {
                k->schlicht = true;
                auto it = gross_.find({k->ort.zeile, k->ort.spalte});
                if (it != gross_.end()) {
                    k->text = ganz_anzeige(it->second.negativ, it->second.betrag);
                    // The parser saw only the stand-in "0" that took the literal's place.
                    k->ort.laenge = it->second.laenge;
                } else {
                    k->text = std::to_string(n.as_integer()->get());
                }
                break;
            }
            case toml::node_type::floating_point:
                k->schlicht = true;
                k->text = komma_text(n.as_floating_point()->get());
                break;
            case toml::node_type::boolean:
                k->schlicht = true;
                k->text = n.as_boolean()->get() ? "true" : "false";
                break;
            default: {
                // A date, a time or a date-time: a table of one key holding its text.
                std::ostringstream s;
                n.visit([&s](const auto& wert) { s << wert; });
                k->art = Knoten::Art::Abbildung;
                k->paare.emplace_back(text(k->ort, std::string(DATUM_SCHLUESSEL)), text(k->ort, s.str()));
                break;
            }
        }
        return k;
    }

    void wurzel(const Knoten* k) { d_.wurzel_ = k; }

private:
    Knoten* neu(Ort ort) {
        Knoten& k = d_.knoten_.emplace_back();
        k.ort = ort;
        ++d_.ereignisse_;
        return &k;
    }
    Knoten* text(Ort ort, std::string t) {
        Knoten* k = neu(ort);
        k->text = std::move(t);
        k->tag = STR_TAG;
        return k;
    }

    Dokument& d_;
    const std::map<std::pair<std::uint32_t, std::uint32_t>, Ganzzahl>& gross_;
};

std::expected<Dokument, TomlFehler> Dokument::lesen_toml(std::string_view text_) {
    if (auto f = fremdes_zeichen(text_)) return std::unexpected(std::move(*f));
    std::string text(text_);
    // Integer literals toml++ refuses as too large are noted with their value and blanked out, then the
    // text is parsed again; the node at that place gets the noted value.
    std::map<std::pair<std::uint32_t, std::uint32_t>, Ganzzahl> gross;
    for (int runde = 0;; ++runde) {
        toml::parse_result r = toml::parse(text);
        if (r) {
            Dokument d;
            TomlAufbau a(d, gross);
            a.wurzel(a.bau(r.table()));
            return d;
        }
        const toml::parse_error& e = r.error();
        const std::string_view was = e.description();
        Ort ort = ort_von(e.source());
        const std::size_t stelle = versatz(text, e.source().begin.line, e.source().begin.column);
        const bool ganz = was.find("is not representable in 64 bits") != std::string_view::npos;
        const bool komma = was.starts_with("Error while parsing floating-point") &&
                           was.find("could not be interpreted") != std::string_view::npos;
        if ((ganz || komma) && stelle != std::string_view::npos) {
            const auto [a, b] = literal_um(text, stelle, komma);
            // The literal's own place: columns count characters, and the literal is ASCII.
            const std::size_t zeilenanfang = text.rfind('\n', a == 0 ? 0 : a - 1);
            const std::size_t von = zeilenanfang == std::string::npos || a == 0 ? 0 : zeilenanfang + 1;
            std::uint32_t spalte = 0;
            for (std::size_t i = von; i < a; ++i)
                if (!ist_fortsetzung(static_cast<unsigned char>(text[i]))) ++spalte;
            const Ort hier{ort.zeile, spalte, u32(b - a)};
            const std::string literal = text.substr(a, b - a);
            if (komma) {
                std::string ohne;
                for (char c : literal)
                    if (c != '_') ohne += c;
                errno = 0;
                const double d = std::strtod(ohne.c_str(), nullptr);
                if (std::isinf(d) && errno == ERANGE) return std::unexpected(TomlFehler{"floating-point number overflowed", hier});
            } else {
                bool ueberlauf = false;
                auto g = ganz_lesen(literal, ueberlauf);
                if (g && ueberlauf) return std::unexpected(TomlFehler{"integer number overflowed", hier});
                if (g && runde < GROSSE_ZAHLEN_GRENZE) {
                    g->laenge = hier.laenge;
                    gross[{hier.zeile, hier.spalte}] = *g;
                    text.replace(a, b - a, "0" + std::string(b - a - 1, ' '));
                    continue;
                }
            }
        }
        return std::unexpected(TomlFehler{std::string(was), ort});
    }
}

std::string toml_fehlertext(std::string_view dokument, const TomlFehler& f) {
    const std::uint32_t nr = f.ort.zeile + 1;
    std::string_view zeile;
    const std::size_t anfang = versatz(dokument, nr, 1);
    if (anfang != std::string_view::npos) {
        zeile = dokument.substr(anfang);
        zeile = zeile.substr(0, zeile.find('\n'));
        if (zeile.ends_with('\r')) zeile.remove_suffix(1);
    }
    std::size_t zeichen = 0;
    for (unsigned char c : zeile)
        if (!ist_fortsetzung(c)) ++zeichen;
    const std::size_t rest = zeichen > f.ort.spalte ? zeichen - f.ort.spalte : 0;
    const std::size_t dach = std::max<std::size_t>(1, std::min<std::size_t>(f.ort.laenge, rest));
    const std::string rand(std::to_string(nr).size() + 1, ' ');
    return fmt::format("TOML parse error at line {}, column {}\n{}|\n{} | {}\n{}|{}{}\n{}\n", nr, f.ort.spalte + 1, rand,
                       nr, zeile, rand, std::string(f.ort.spalte + 1, ' '), std::string(dach, '^'), f.meldung);
}

}  // namespace satzleser
