/*
 * Turns a YAML text into a tree of linked nodes and reads typed values out of it, with errors that
 * carry a key path and a position. Dokument::lesen lets Aufbau consume the libyaml events; a
 * scalar keeps its raw text until a reader asks deuten for its type. The lies_ functions here
 * expect a node that Kontext::aufloesen has already resolved, write their target on success alone,
 * and otherwise return false with the error recorded in the shared Kontext. That Kontext keeps the
 * first error, so callers return at once and fetch it at the end.
 */
#include "lk-app/dokumente/satzleser.h"

#include <yaml.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "lk-app/dokumente/yaml.h"
#include "lk-app/dokumente/yaml_intern.h"

namespace satzleser {

namespace {

constexpr std::string_view NULL_TAG = "tag:yaml.org,2002:null";

std::string ort_text(std::uint32_t zeile, std::uint32_t spalte) {
    return fmt::format("line {} column {}", zeile + 1, spalte + 1);
}

// A libyaml failure as the parser words it: problem, position, and the context with its own position.
Fehler syntaxfehler(const yaml_parser_t& p) {
    std::string m = p.problem ? p.problem : "unknown error";
    std::optional<std::uint32_t> zeile;
    const auto& pm = p.problem_mark;
    // A mark of 0/0 counts as not set. The byte offset then stands in for it if there is one, and
    // the error carries no line number.
    if (pm.line != 0 || pm.column != 0) {
        m += " at " + ort_text(static_cast<std::uint32_t>(pm.line), static_cast<std::uint32_t>(pm.column));
        zeile = static_cast<std::uint32_t>(pm.line + 1);
    } else if (p.problem_offset != 0) {
        m += fmt::format(" at position {}", p.problem_offset);
    }
    if (p.context) {
        m += ", ";
        m += p.context;
        const auto& cm = p.context_mark;
        // The context position is added when it differs from the problem's, so one place is not
        // named twice.
        if (cm.line != pm.line || cm.column != pm.column)
            m += " at " + ort_text(static_cast<std::uint32_t>(cm.line), static_cast<std::uint32_t>(cm.column));
    }
    return Fehler{zeile, std::move(m)};
}

Ort ort_von(const yaml_mark_t& m) {
    return Ort{static_cast<std::uint32_t>(m.line), static_cast<std::uint32_t>(m.column)};
}

Fehler fehler_an(std::string text, Ort ort) {
    if (ort.am_anfang()) return Fehler{1, std::move(text)};
    text += " at " + ort_text(ort.zeile, ort.spalte);
    return Fehler{ort.zeile + 1, std::move(text)};
}

bool ist_ziffer(char c, int basis) {
    if (basis == 2) return c == '0' || c == '1';
    if (basis == 8) return c >= '0' && c <= '7';
    if (basis == 10) return c >= '0' && c <= '9';
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Core-schema integer: [-+]? (0x hex | 0o oct | 0b bin | decimal). Sets `ueberlauf` when it does not fit
// 128 bits (a negative value: when its magnitude exceeds 2^127).
bool als_ganz(std::string_view t, bool& negativ, unsigned __int128& betrag, bool& ueberlauf) {
    negativ = false;
    ueberlauf = false;
    betrag = 0;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negativ = t[0] == '-';
        t.remove_prefix(1);
    }
    unsigned basis = 10;
    // At least one character must follow the prefix: a bare "0x" is tried as decimal and fails at
    // the x. Leading zeros do not change the base, so "007" is 7.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'o' || t[1] == 'b')) {
        basis = t[1] == 'x' ? 16 : t[1] == 'o' ? 8 : 2;
        t.remove_prefix(2);
    }
    if (t.empty()) return false;
    using U = unsigned __int128;
    const U hoechst = negativ ? U{1} << 127 : ~U{0};
    for (char c : t) {
        if (!ist_ziffer(c, static_cast<int>(basis))) return false;
        // Setting bit 0x20 folds A-F onto a-f. "0x1F" gives 1 * 16 + 15 = 31.
        const unsigned d = c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
        // The limit is tested before multiplying, because unsigned arithmetic would wrap silently.
        // After an overflow the loop still checks the remaining characters, so a long digit run
        // that ends in a letter is no integer at all rather than one too large.
        if (ueberlauf || betrag > (hoechst - d) / basis) {
            ueberlauf = true;
            continue;
        }
        betrag = betrag * basis + d;
    }
    return true;
}

// Core-schema float, or the .inf/.nan words.
bool als_komma(std::string_view t, double& aus) {
    const auto d = yaml::kernzahl(t);
    if (d) aus = *d;
    return d.has_value();
}

// The match is exact, so "nULL" is text. The empty text counts too, which makes a key without a
// value null.
bool null_wort(std::string_view t) {
    return t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL";
}

std::string text_anzeige(std::string_view t) {
    std::string s = "\"";
    for (unsigned char c : t) {
        switch (c) {
            case '"': s += "\\\""; break;
            case '\\': s += "\\\\"; break;
            case '\n': s += "\\n"; break;
            case '\r': s += "\\r"; break;
            case '\t': s += "\\t"; break;
            case '\0': s += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) s += fmt::format("\\u{{{:x}}}", c);
                else s += static_cast<char>(c);
        }
    }
    return s + "\"";
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Building the node tree

class Aufbau {
public:
    explicit Aufbau(Dokument& d) : d_(d) {}

    std::expected<void, Fehler> lauf(std::string_view text) {
        yaml_parser_t p;
        if (!yaml_parser_initialize(&p)) return std::unexpected(Fehler{std::nullopt, "out of memory"});
        yaml_parser_set_input_string(&p, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        // An encoding set before the first event stops libyaml from choosing one by the leading
        // bytes.
        if (yaml::intern::utf16_anfang(text)) yaml_parser_set_encoding(&p, YAML_UTF8_ENCODING);
        // The result is held until the parser is deleted, so success and failure both release it.
        auto ergebnis = schleife(p);
        yaml_parser_delete(&p);
        return ergebnis;
    }

private:
    // A sequence or mapping whose end event is still to come. In a mapping, offener_schluessel is
    // meaningful while hat_schluessel is set: the key has arrived and its value has not.
    struct Offen {
        Knoten* knoten;
        std::string anker;
        const Knoten* offener_schluessel = nullptr;
        bool hat_schluessel = false;
    };

    // Hangs a node under the innermost open container, or makes it the root if none is open.
    // Mapping children alternate between key and value: for "a: 1", the call for "a" stores the
    // key and the call for "1" completes the pair.
    std::expected<void, Fehler> einfuegen(Knoten* k) {
        if (stapel_.empty()) {
            d_.wurzel_ = k;
            return {};
        }
        Offen& o = stapel_.back();
        if (o.knoten->art == Knoten::Art::Folge) {
            o.knoten->glieder.push_back(k);
        } else if (!o.hat_schluessel) {
            o.offener_schluessel = k;
            o.hat_schluessel = true;
        } else {
            o.knoten->paare.emplace_back(o.offener_schluessel, k);
            o.hat_schluessel = false;
        }
        return {};
    }

    // The nodes live in a deque because growing at its end does not move existing elements; the
    // raw pointers between nodes depend on that. The tag is copied, since the event that owns it
    // is deleted soon after.
    Knoten* neu(Knoten::Art art, const yaml_mark_t& m, const yaml_char_t* tag) {
        Knoten& k = d_.knoten_.emplace_back();
        k.art = art;
        k.ort = ort_von(m);
        if (tag) k.tag = reinterpret_cast<const char*>(tag);
        return &k;
    }

    std::expected<void, Fehler> schleife(yaml_parser_t& p) {
        int dokumente = 0;
        for (;;) {
            yaml_event_t e;
            if (!yaml_parser_parse(&p, &e)) return std::unexpected(syntaxfehler(p));
            // This count later sets the read budget of a Kontext.
            ++d_.ereignisse_;
            struct Frei {
                yaml_event_t* e;
                // Frees the event on every way out of the iteration, early error returns included.
                // Whatever a node needs must therefore be copied before that.
                ~Frei() { yaml_event_delete(e); }
            } frei{&e};
            switch (e.type) {
                case YAML_STREAM_END_EVENT:
                    return {};
                case YAML_DOCUMENT_START_EVENT:
                    // Refusing the second document here, before its nodes arrive, keeps it from
                    // replacing the root.
                    if (++dokumente > 1)
                        return std::unexpected(Fehler{
                            std::nullopt,
                            "deserializing from YAML containing more than one document is not supported"});
                    break;
                case YAML_SCALAR_EVENT: {
                    Knoten* k = neu(Knoten::Art::Skalar, e.start_mark, e.data.scalar.tag);
                    k->text.assign(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
                    k->schlicht = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
                    // A scalar is complete at once, so its anchor is usable from the next event
                    // on. A repeated anchor name replaces the earlier entry.
                    if (e.data.scalar.anchor) anker_[reinterpret_cast<const char*>(e.data.scalar.anchor)] = k;
                    if (auto r = einfuegen(k); !r) return r;
                    break;
                }
                case YAML_ALIAS_EVENT: {
                    // The alias is bound to the node the name means at this point; a later reuse
                    // of the name leaves it alone. In "&a [*a]" the name is not yet entered, so
                    // the read ends with "unknown anchor".
                    auto it = anker_.find(reinterpret_cast<const char*>(e.data.alias.anchor));
                    if (it == anker_.end()) return std::unexpected(fehler_an("unknown anchor", ort_von(e.start_mark)));
                    Knoten* k = neu(Knoten::Art::Alias, e.start_mark, nullptr);
                    k->ziel = it->second;
                    if (auto r = einfuegen(k); !r) return r;
                    break;
                }
                case YAML_SEQUENCE_START_EVENT:
                case YAML_MAPPING_START_EVENT: {
                    // The stack holds the containers already open, so 128 nested levels pass and
                    // the next one is refused.
                    if (stapel_.size() >= TIEFE_GRENZE)
                        return std::unexpected(fehler_an("recursion limit exceeded", ort_von(e.start_mark)));
                    const bool folge = e.type == YAML_SEQUENCE_START_EVENT;
                    Knoten* k = neu(folge ? Knoten::Art::Folge : Knoten::Art::Abbildung, e.start_mark,
                                    folge ? e.data.sequence_start.tag : e.data.mapping_start.tag);
                    const yaml_char_t* anker = folge ? e.data.sequence_start.anchor : e.data.mapping_start.anchor;
                    // The container joins its parent before it goes on the stack. In the other
                    // order it would be inserted into itself.
                    if (auto r = einfuegen(k); !r) return r;
                    // The anchor is known only once its node is complete, so a node cannot contain itself.
                    stapel_.push_back(Offen{k, anker ? reinterpret_cast<const char*>(anker) : ""});
                    break;
                }
                case YAML_SEQUENCE_END_EVENT:
                case YAML_MAPPING_END_EVENT: {
                    Offen o = std::move(stapel_.back());
                    stapel_.pop_back();
                    if (!o.anker.empty()) anker_[o.anker] = o.knoten;
                    break;
                }
                default:
                    break;
            }
        }
    }

    Dokument& d_;
    std::vector<Offen> stapel_;
    std::unordered_map<std::string, const Knoten*> anker_;
};

// Moving the document out keeps the node pointers valid, because a moved deque hands over its
// storage. A copy would still point into the old one. On failure the half-built tree is dropped.
std::expected<Dokument, Fehler> Dokument::lesen(std::string_view text) {
    Dokument d;
    Aufbau a(d);
    if (auto r = a.lauf(text); !r) return std::unexpected(r.error());
    return d;
}

// ---------------------------------------------------------------------------------------------------------
// Scalars

Skalar deuten(const Knoten& k) {
    Skalar s;
    // Quoted or block scalars, those tagged as strings and nodes that are no scalars keep the
    // default kind, Text.
    if (k.art != Knoten::Art::Skalar || !k.schlicht || k.tag == STR_TAG) return s;
    const std::string& t = k.text;
    if (null_wort(t)) {
        s.art = Skalar::Art::Null;
        return s;
    }
    if (t == "true" || t == "True" || t == "TRUE" || t == "false" || t == "False" || t == "FALSE") {
        s.art = Skalar::Art::Flag;
        s.flag = t[0] == 't' || t[0] == 'T';
        return s;
    }
    bool ueberlauf = false;
    // Integers are tried before floats, so "5" is Ganz and not Komma. One that overflows 128 bits
    // falls through to the float attempt.
    if (als_ganz(t, s.negativ, s.betrag, ueberlauf) && !ueberlauf) {
        s.art = Skalar::Art::Ganz;
        s.zahl = s.negativ ? -static_cast<double>(s.betrag) : static_cast<double>(s.betrag);
        return s;
    }
    // The failed integer attempt may have left traces: "-1.5" sets the sign and a magnitude of 1
    // before it stops at the point.
    s.negativ = false;
    s.betrag = 0;
    if (als_komma(t, s.zahl)) s.art = Skalar::Art::Komma;
    return s;
}

// Stricter about tags than deuten: a plain "~" with some other tag is not null here.
bool ist_null(const Knoten& k) {
    return k.art == Knoten::Art::Skalar && k.schlicht && null_wort(k.text) && (k.tag.empty() || k.tag == NULL_TAG);
}

std::string zahl_anzeige(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    // Shortest digits that read back, written out without an exponent, with at least one decimal place.
    std::string kurz = fmt::format("{}", d);
    if (kurz.find('e') == std::string::npos) {
        if (kurz.find('.') == std::string::npos) kurz += ".0";
        return kurz;
    }
    // kurz is "d.ddde±x" or "de±x": expand it.
    const bool negativ = kurz[0] == '-';
    std::string_view rest(kurz);
    if (negativ) rest.remove_prefix(1);
    const auto e = rest.find('e');
    std::string ziffern;
    for (char c : rest.substr(0, e))
        if (c != '.') ziffern += c;
    int exp = std::atoi(std::string(rest.substr(e + 1)).c_str());
    // For 1.5e-07 the digits are "15" and punkt is -6, which gives "0.", six zeros and "15":
    // 0.00000015. For 1e+16 punkt is 17, so the single digit gets 16 zeros and ".0".
    int punkt = 1 + exp;  // digits before the decimal point
    std::string aus;
    if (punkt <= 0) {
        aus = "0." + std::string(static_cast<std::size_t>(-punkt), '0') + ziffern;
    } else if (static_cast<std::size_t>(punkt) >= ziffern.size()) {
        aus = ziffern + std::string(static_cast<std::size_t>(punkt) - ziffern.size(), '0') + ".0";
    } else {
        aus = ziffern.substr(0, static_cast<std::size_t>(punkt)) + "." + ziffern.substr(static_cast<std::size_t>(punkt));
    }
    return negativ ? "-" + aus : aus;
}

// Collects digits from the lowest up and reverses them at the end. The loop runs at least once so
// that zero yields "0", and a negative zero is shown without its sign.
std::string ganz_anzeige(bool negativ, unsigned __int128 betrag) {
    std::string ziffern;
    do {
        ziffern.push_back(static_cast<char>('0' + static_cast<int>(betrag % 10)));
        betrag /= 10;
    } while (betrag != 0);
    if (negativ && ziffern != "0") ziffern.push_back('-');
    return std::string(ziffern.rbegin(), ziffern.rend());
}

std::string gefunden(const Knoten& k) {
    if (k.art == Knoten::Art::Folge) return "sequence";
    if (k.art == Knoten::Art::Abbildung) return "map";
    const Skalar s = deuten(k);
    switch (s.art) {
        case Skalar::Art::Null: return "unit value";
        case Skalar::Art::Flag: return fmt::format("boolean `{}`", s.flag ? "true" : "false");
        case Skalar::Art::Ganz: return fmt::format("integer `{}`", ganz_anzeige(s.negativ, s.betrag));
        case Skalar::Art::Komma: return fmt::format("floating point `{}`", zahl_anzeige(s.zahl));
        case Skalar::Art::Text: break;
    }
    return "string " + text_anzeige(k.text);
}

namespace {

// TOML integers that needed more than 64 bits are refused as a kind of their own.
bool ueber_64_bit(const Skalar& s) {
    // The bounds differ by sign: down to -2^63 for negative values, up to 2^64 - 1 for the others.
    return s.negativ ? s.betrag > (static_cast<unsigned __int128>(1) << 63) : s.betrag > ~std::uint64_t{0};
}
std::string breit_anzeige(const Skalar& s) {
    // The signed name is used while the value fits it; a positive 2^127 is the first to be shown
    // as "u128".
    const bool vorzeichen = s.negativ || s.betrag < (static_cast<unsigned __int128>(1) << 127);
    return fmt::format("integer `{}` as {}", ganz_anzeige(s.negativ, s.betrag), vorzeichen ? "i128" : "u128");
}
bool breit_fehler(Kontext& kx, const Knoten& k, const Skalar& s, std::string_view name) {
    return kx.fehler(fmt::format("invalid type: {}, expected {}", breit_anzeige(s), name), k.ort);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Context

const Knoten* Kontext::aufloesen(const Knoten* k) {
    // Every node read costs one unit, so aliases cannot make the work grow beyond the text's own size
    // many times over.
    if (budget_ == 0) {
        fehler_ohne_ort("repetition limit exceeded");
        return nullptr;
    }
    // The root, each element and each key or value fetched cost one unit, whether or not they are
    // aliases. With 10 events the budget starts at 10 + 1000 + 990 = 2000.
    --budget_;
    while (k && k->art == Knoten::Art::Alias) k = k->ziel;
    return k;
}

// Joins the open steps into a form such as "tabs[2].name"; an index takes no dot before it.
std::string Kontext::pfad() const {
    std::string p;
    for (const auto& g : pfad_) {
        if (g.ist_index) {
            p += fmt::format("[{}]", g.index);
        } else {
            if (!p.empty()) p += '.';
            p += g.schluessel;
        }
    }
    return p;
}

bool Kontext::fehler(std::string text, Ort ort) {
    // Later errors are dropped, as the first one names the cause. The result is false in every
    // case, so a reader can return this call directly.
    if (fehler_) return false;
    if (toml_) {
        fehler_ = Fehler{ort.zeile + 1, std::move(text)};
        fehler_ort_ = ort;
        return false;
    }
    // The path is taken now, while the keys and indexes pushed by the callers are still in place.
    std::string p = pfad();
    fehler_ = fehler_an(p.empty() ? std::move(text) : p + ": " + text, ort);
    return false;
}

bool Kontext::fehler_ohne_ort(std::string text) {
    if (!fehler_) fehler_ = Fehler{std::nullopt, std::move(text)};
    return false;
}

// In TOML mode an integer such as 18446744073709551616 (2^64) is worded with "as i128"; other
// values go through gefunden.
bool Kontext::typfehler(const Knoten& k, std::string_view erwartet) {
    if (toml_) {
        const Skalar s = deuten(k);
        if (s.art == Skalar::Art::Ganz && ueber_64_bit(s)) return breit_fehler(*this, k, s, erwartet);
    }
    return fehler(fmt::format("invalid type: {}, expected {}", gefunden(k), erwartet), k.ort);
}

std::string schluessel_liste(std::span<const std::string_view> namen) {
    auto q = [](std::string_view n) { return "`" + std::string(n) + "`"; };
    if (namen.empty()) return "nothing";
    if (namen.size() == 1) return q(namen[0]);
    if (namen.size() == 2) return q(namen[0]) + " or " + q(namen[1]);
    std::string s = "one of ";
    for (std::size_t i = 0; i < namen.size(); ++i) {
        if (i) s += ", ";
        s += q(namen[i]);
    }
    return s;
}

// ---------------------------------------------------------------------------------------------------------
// Kinds

bool null_tag_pruefen(Kontext& kx, const Knoten& k) {
    // A plain "!!null ~" passes, while "!!null 5" and a quoted "!!null" text are errors. Record
    // fields that allow null run this before ist_null, which would merely answer false for them.
    if (k.art == Knoten::Art::Skalar && k.tag == NULL_TAG && !(k.schlicht && null_wort(k.text)))
        return kx.fehler(fmt::format("invalid value: string {}, expected null", text_anzeige(k.text)), k.ort);
    return true;
}

// In YAML any scalar is accepted with its raw text, so an unquoted 5 reads as "5" and ~ as "~". In
// TOML mode the scalar must really be a string.
bool lies_text(Kontext& kx, const Knoten& k, std::string& aus) {
    if (k.art != Knoten::Art::Skalar || (kx.toml() && deuten(k).art != Skalar::Art::Text))
        return kx.typfehler(k, "a string");
    aus = k.text;
    return true;
}

bool lies_flag(Kontext& kx, const Knoten& k, bool& aus) {
    const Skalar s = deuten(k);
    if (s.art != Skalar::Art::Flag) return kx.typfehler(k, "a boolean");
    aus = s.flag;
    return true;
}

namespace {

// Shared by the unsigned kinds; name is the type word used in messages. A negative zero is
// accepted as 0. For u8, 300 is an invalid value in both modes, while -1 is an invalid type in
// YAML and an invalid value in TOML.
template <class T>
bool lies_ohne_vorzeichen(Kontext& kx, const Knoten& k, T& aus, std::string_view name) {
    const Skalar s = deuten(k);
    if (kx.toml() && s.art == Skalar::Art::Ganz) {
        if (ueber_64_bit(s)) return breit_fehler(kx, k, s, name);
        if ((s.negativ && s.betrag != 0) || s.betrag > std::numeric_limits<T>::max())
            return kx.fehler(
                fmt::format("invalid value: integer `{}`, expected {}", ganz_anzeige(s.negativ, s.betrag), name), k.ort);
    }
    if (s.art != Skalar::Art::Ganz || (s.negativ && s.betrag != 0)) return kx.typfehler(k, name);
    if (s.betrag > std::numeric_limits<T>::max())
        return kx.fehler(fmt::format("invalid value: integer `{}`, expected {}", ganz_anzeige(false, s.betrag), name),
                         k.ort);
    aus = static_cast<T>(s.betrag);
    return true;
}
}  // namespace

bool lies_u8(Kontext& kx, const Knoten& k, std::uint8_t& aus) { return lies_ohne_vorzeichen(kx, k, aus, "u8"); }
bool lies_u16(Kontext& kx, const Knoten& k, std::uint16_t& aus) { return lies_ohne_vorzeichen(kx, k, aus, "u16"); }
bool lies_u32(Kontext& kx, const Knoten& k, std::uint32_t& aus) { return lies_ohne_vorzeichen(kx, k, aus, "u32"); }
bool lies_u64(Kontext& kx, const Knoten& k, std::uint64_t& aus) { return lies_ohne_vorzeichen(kx, k, aus, "u64"); }
bool lies_index(Kontext& kx, const Knoten& k, std::uint64_t& aus) { return lies_ohne_vorzeichen(kx, k, aus, "usize"); }

bool lies_i64(Kontext& kx, const Knoten& k, std::int64_t& aus) {
    const Skalar s = deuten(k);
    if (s.art != Skalar::Art::Ganz) return kx.typfehler(k, "i64");
    if (kx.toml() && ueber_64_bit(s)) return breit_fehler(kx, k, s, "i64");
    constexpr auto grenze = static_cast<unsigned __int128>(1) << 63;
    // The negative side reaches one further: a magnitude of 2^63 is allowed with a minus sign and
    // refused without.
    if (s.negativ ? s.betrag > grenze : s.betrag >= grenze)
        return kx.fehler(
            fmt::format("invalid value: integer `{}`, expected i64", ganz_anzeige(s.negativ, s.betrag)), k.ort);
    const auto b = static_cast<std::uint64_t>(s.betrag);
    // The negation is done unsigned, because 2^63 has no positive int64_t form. There 0 - 2^63
    // wraps to 2^63, which converts to the smallest int64_t.
    aus = s.negativ ? static_cast<std::int64_t>(0 - b) : static_cast<std::int64_t>(b);
    return true;
}

bool lies_f64(Kontext& kx, const Knoten& k, double& aus) {
    const Skalar s = deuten(k);
    if (s.art != Skalar::Art::Ganz && s.art != Skalar::Art::Komma) return kx.typfehler(k, "f64");
    if (kx.toml() && s.art == Skalar::Art::Ganz && ueber_64_bit(s)) return breit_fehler(kx, k, s, "f64");
    // Integers are accepted as well, since deuten also fills zahl for them; magnitudes above 2^53
    // may be rounded.
    aus = s.zahl;
    return true;
}

}  // namespace satzleser
