#include "lk-app/editor/sprachen/json.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <vector>

#include <fmt/format.h>

#include "lk-app/editor/sprachen/text.h"

namespace editor::sprachen::json {

namespace {

bool ziffer(char c) { return c >= '0' && c <= '9'; }
bool json_leer(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The kinds of error the checker tells apart, with the reader's wording they stand for and the German text.
enum class Fehler : std::uint8_t {
    EofText, EofListe, EofObjekt, EofWert, KommaOderKlammer, KommaOderEckig, Doppelpunkt, WertErwartet,
    WortErwartet, SchluesselText, KommaZuViel, ZeichenDanach, ZahlUngueltig, ZahlZuGross, EscapeUngueltig,
    UnicodeUngueltig, Steuerzeichen, ZuTief
};

constexpr std::string_view DEUTSCH[] = {
    "Zeichenkette nicht geschlossen",
    "Liste nicht geschlossen, „]“ fehlt",
    "Objekt nicht geschlossen, „}“ fehlt",
    "Datei endet, wo ein Wert stehen müsste",
    "„,“ oder „}“ erwartet",
    "„,“ oder „]“ erwartet",
    "„:“ erwartet",
    "Wert erwartet",
    "true, false oder null erwartet",
    "Schlüssel muss in Anführungszeichen stehen",
    "Komma zu viel",
    "Zeichen nach dem Ende des Werts",
    "Zahl ungültig",
    "Zahl zu groß",
    "ungültiges Zeichen nach „\\“",
    "ungültiges Unicode-Zeichen",
    "Steuerzeichen (z. B. Tab oder Zeilenumbruch) in einer Zeichenkette",
    "zu tief verschachtelt",
};

struct Befund {
    Fehler art;
    std::size_t stelle;  // byte offset of the character the error is found at
};

class Leser {
public:
    explicit Leser(std::string_view t) : t_(t) {
        if (t_.starts_with("\xEF\xBB\xBF")) i_ = 3;  // a byte-order mark is no content
    }

    std::optional<Befund> lesen() {
        std::vector<char> offen;
        bool nach_wert = false;
        for (;;) {
            if (!nach_wert) {
                leer();
                if (ende()) return eof(Fehler::EofWert);
                const char c = t_[i_];
                if (c == '{' || c == '[') {
                    if (offen.size() >= TIEFE_GRENZE) return Befund{Fehler::ZuTief, i_};
                    offen.push_back(c);
                    ++i_;
                    leer();
                    if (ende()) return eof(c == '{' ? Fehler::EofObjekt : Fehler::EofListe);
                    if (t_[i_] == (c == '{' ? '}' : ']')) {
                        ++i_;
                        offen.pop_back();
                        nach_wert = true;
                        continue;
                    }
                    if (c == '{') {
                        if (auto f = schluessel()) return f;
                    }
                    continue;
                }
                if (auto f = skalar()) return f;
                nach_wert = true;
                continue;
            }
            leer();
            if (offen.empty()) {
                if (!ende()) return Befund{Fehler::ZeichenDanach, i_};
                return std::nullopt;
            }
            const bool objekt = offen.back() == '{';
            if (ende()) return eof(objekt ? Fehler::EofObjekt : Fehler::EofListe);
            const char c = t_[i_];
            if (c == (objekt ? '}' : ']')) {
                ++i_;
                offen.pop_back();
                continue;
            }
            if (c != ',') return Befund{objekt ? Fehler::KommaOderKlammer : Fehler::KommaOderEckig, i_};
            ++i_;
            leer();
            if (!ende() && t_[i_] == (objekt ? '}' : ']')) return Befund{Fehler::KommaZuViel, i_};
            if (objekt) {
                if (ende()) return eof(Fehler::EofObjekt);
                if (auto f = schluessel()) return f;
            }
            nach_wert = false;
        }
    }

private:
    bool ende() const { return i_ >= t_.size(); }
    void leer() {
        while (!ende() && json_leer(t_[i_])) ++i_;
    }

    // The end of the text counts as the place after its last character that is not white space.
    Befund eof(Fehler f) const {
        std::size_t s = t_.size();
        while (s > 0 && json_leer(t_[s - 1])) --s;
        if (s > 0) {
            --s;
            while (s > 0 && (static_cast<unsigned char>(t_[s]) & 0xC0) == 0x80) --s;
        }
        return Befund{f, s};
    }

    // At a key: its string, white space and the colon; the value follows.
    std::optional<Befund> schluessel() {
        if (t_[i_] != '"') return Befund{Fehler::SchluesselText, i_};
        if (auto f = zeichenkette()) return f;
        leer();
        if (ende()) return eof(Fehler::EofObjekt);
        if (t_[i_] != ':') return Befund{Fehler::Doppelpunkt, i_};
        ++i_;
        return std::nullopt;
    }

    std::optional<Befund> skalar() {
        const char c = t_[i_];
        if (c == '"') return zeichenkette();
        if (c == '-' || ziffer(c)) return zahl();
        if (c == 't') return wort("true");
        if (c == 'f') return wort("false");
        if (c == 'n') return wort("null");
        return Befund{Fehler::WertErwartet, i_};
    }

    std::optional<Befund> wort(std::string_view w) {
        for (char soll : w) {
            if (ende()) return eof(Fehler::EofWert);
            if (t_[i_] != soll) return Befund{Fehler::WortErwartet, i_};
            ++i_;
        }
        return std::nullopt;
    }

    std::optional<Befund> zahl() {
        const std::size_t anfang = i_;
        if (t_[i_] == '-') {
            ++i_;
            if (ende()) return eof(Fehler::EofWert);
            if (!ziffer(t_[i_])) return Befund{Fehler::ZahlUngueltig, i_};
        }
        const std::size_t ganz_anfang = i_;
        if (t_[i_] == '0') {
            ++i_;
            if (!ende() && ziffer(t_[i_])) return Befund{Fehler::ZahlUngueltig, i_};
        } else {
            while (!ende() && ziffer(t_[i_])) ++i_;
        }
        const std::size_t ganz_ziffern = i_ - ganz_anfang;
        bool mit_exponent = false;
        if (!ende() && t_[i_] == '.') {
            ++i_;
            if (ende()) return eof(Fehler::EofWert);
            if (!ziffer(t_[i_])) return Befund{Fehler::ZahlUngueltig, i_};
            while (!ende() && ziffer(t_[i_])) ++i_;
        }
        if (!ende() && (t_[i_] == 'e' || t_[i_] == 'E')) {
            mit_exponent = true;
            ++i_;
            if (!ende() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
            if (ende()) return eof(Fehler::EofWert);
            if (!ziffer(t_[i_])) return Befund{Fehler::ZahlUngueltig, i_};
            while (!ende() && ziffer(t_[i_])) ++i_;
        }
        // Only a value beyond the range of a double fails; long integers read as rounded numbers. Without an
        // exponent and with at most 308 digits before the point the value stays below 10^308, so the
        // common number needs no conversion.
        if (!mit_exponent && ganz_ziffern <= 308) return std::nullopt;
        static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
        const std::string zahl_text(t_.substr(anfang, i_ - anfang));
        errno = 0;
        const double wert = ::strtod_l(zahl_text.c_str(), nullptr, c_locale);
        if (errno == ERANGE && std::isinf(wert)) return Befund{Fehler::ZahlZuGross, anfang};
        return std::nullopt;
    }

    static int hex(char c) {
        if (ziffer(c)) return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Four hex digits after "\u"; the code unit, or an error.
    std::optional<Befund> hex4(unsigned& wert) {
        wert = 0;
        for (int k = 0; k < 4; ++k) {
            if (ende()) return eof(Fehler::EofText);
            const int h = hex(t_[i_]);
            if (h < 0) return Befund{Fehler::EscapeUngueltig, i_};
            wert = wert * 16 + static_cast<unsigned>(h);
            ++i_;
        }
        return std::nullopt;
    }

    std::optional<Befund> zeichenkette() {
        ++i_;  // the opening quote
        for (;;) {
            if (ende()) return eof(Fehler::EofText);
            const auto c = static_cast<unsigned char>(t_[i_]);
            if (c == '"') {
                ++i_;
                return std::nullopt;
            }
            if (c < 0x20) return Befund{Fehler::Steuerzeichen, i_};
            if (c != '\\') {
                ++i_;
                continue;
            }
            ++i_;
            if (ende()) return eof(Fehler::EofText);
            const char e = t_[i_];
            if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
                ++i_;
                continue;
            }
            if (e != 'u') return Befund{Fehler::EscapeUngueltig, i_};
            const std::size_t escape = i_ - 1;
            ++i_;
            unsigned wert = 0;
            if (auto f = hex4(wert)) return f;
            if (wert >= 0xDC00 && wert <= 0xDFFF) return Befund{Fehler::UnicodeUngueltig, escape};
            if (wert >= 0xD800 && wert <= 0xDBFF) {
                if (ende()) return eof(Fehler::EofText);
                if (t_[i_] != '\\' || i_ + 1 >= t_.size() || t_[i_ + 1] != 'u')
                    return Befund{Fehler::UnicodeUngueltig, escape};
                i_ += 2;
                unsigned zweit = 0;
                if (auto f = hex4(zweit)) return f;
                if (zweit < 0xDC00 || zweit > 0xDFFF) return Befund{Fehler::UnicodeUngueltig, escape};
            }
        }
    }

    std::string_view t_;
    std::size_t i_ = 0;
};

struct Stelle {
    std::size_t zeile;
    std::size_t spalte;
};

// Line and column (both from 1, the column in characters) of a byte offset.
Stelle stelle_von(std::string_view t, std::size_t off) {
    Stelle s{1, 1};
    std::size_t zeilenanfang = 0;
    for (std::size_t k = 0; k < off && k < t.size(); ++k)
        if (t[k] == '\n') {
            ++s.zeile;
            zeilenanfang = k + 1;
        }
    for (std::size_t k = zeilenanfang; k < off && k < t.size(); ++k)
        if ((static_cast<unsigned char>(t[k]) & 0xC0) != 0x80) ++s.spalte;
    return s;
}

// The byte offset of a line and column, at most the text's length.
std::size_t versatz_von(std::string_view t, Stelle s) {
    std::size_t off = 0;
    for (std::size_t z = 1; z < s.zeile && off < t.size(); ++z) {
        const auto lf = t.find('\n', off);
        if (lf == std::string_view::npos) return t.size();
        off = lf + 1;
    }
    for (std::size_t c = 1; c < s.spalte && off < t.size(); ++c) {
        std::size_t n = 0;
        text::zeichen_bei(t, off, n);
        off += n;
    }
    return std::min(off, t.size());
}

std::string_view rechts_getrimmt(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r' ||
                          s.back() == '\v' || s.back() == '\f'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<std::string> ohne_kommentare(std::string_view text) {
    if (text.find("//") == std::string_view::npos && text.find("/*") == std::string_view::npos) return std::nullopt;
    bool gefunden = false;
    std::size_t i = 0;
    const std::size_t n = text.size();
    // A comment becomes one space per character, so columns counted in characters stay the same.
    auto leeren = [&](std::size_t von, std::size_t bis) {
        std::string ersatz;
        for (std::size_t k = von; k < bis; ++k) {
            const char c = text[k];
            if (c == '\n') ersatz.push_back('\n');
            else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ersatz.push_back(' ');
        }
        return ersatz;
    };
    // Nothing is copied before the first comment: a long text without any (whose strings hold "//", say) is
    // only read, not copied whole and then dropped.
    std::string neu;
    auto kopie_bis = [&](std::size_t a) {
        if (gefunden) return;
        neu.reserve(n);
        neu.append(text.substr(0, a));
        gefunden = true;
    };
    while (i < n) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t a = i++;
            while (i < n && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
            i = std::min(i + 1, n);
            if (gefunden) neu.append(text.substr(a, i - a));
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            std::size_t e = text.find('\n', i);
            if (e == std::string_view::npos) e = n;
            kopie_bis(i);
            neu += leeren(i, e);
            i = e;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            std::size_t e = text.find("*/", i + 2);
            e = e == std::string_view::npos ? n : e + 2;
            kopie_bis(i);
            neu += leeren(i, e);
            i = e;
            continue;
        }
        if (gefunden) neu.push_back(c);
        ++i;
    }
    if (!gefunden) return std::nullopt;
    return neu;
}

namespace {

// Line states: inside a block comment; inside a string that a backslash carried over the line feed, and
// whether that string is a key (its first line looked that up, so that its other lines need not).
constexpr std::uint32_t KOMMENTAR = 1;
constexpr std::uint32_t KETTE = 2;
constexpr std::uint32_t KETTE_NAME = 4;

bool ziffer16(char16_t c) { return c >= u'0' && c <= u'9'; }
bool wortzeichen(char16_t c) { return ziffer16(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
// Every white-space character lies in the first plane, so a surrogate is never one.
bool leer16(char16_t c) { return text::leerraum(c); }

// Scans a string from `i` of a line: the index of its closing quote; the line's length when the line feed
// ends it; one more when a backslash at the line's end carries it into the next line.
std::size_t kette_ende(std::u16string_view z, std::size_t i) {
    while (i < z.size() && z[i] != u'"') i += z[i] == u'\\' ? 2 : 1;
    return i;
}

// The first character that is not white space from `i` of line `z` on, over the lines after it (`weiter` is
// the distance of `z` from the line being coloured); 0 at the text's end.
char16_t erstes_danach(std::u16string_view z, std::size_t i, std::size_t weiter, const sprache::Folgezeilen& danach) {
    for (;;) {
        for (; i < z.size(); ++i)
            if (!leer16(z[i])) return z[i];
        const auto n = danach(weiter++);
        if (!n) return 0;
        z = *n;
        i = 0;
    }
}

// A string is a key when the first character after it that is not white space is a colon. `ende` is what
// `kette_ende` gave for line `z`; a string carried on is followed to its end first.
std::uint8_t kette_art(std::u16string_view z, std::size_t ende, const sprache::Folgezeilen& danach) {
    std::size_t weiter = 0;
    while (ende > z.size()) {
        const auto n = danach(weiter++);
        if (!n) return 2;
        z = *n;
        ende = kette_ende(z, 0);
    }
    return erstes_danach(z, ende < z.size() ? ende + 1 : z.size(), weiter, danach) == u':' ? 1 : 2;
}

}  // namespace

std::uint32_t Json::zeile_faerben(std::u16string_view z, std::uint32_t zustand, const sprache::Folgezeilen& danach,
                                  std::vector<sprache::Farbspanne>& aus) const {
    const std::size_t n = z.size();
    auto dazu = [&](std::size_t von, std::size_t bis, std::uint8_t art) {
        if (bis > von) aus.push_back({von, bis - von, art});
    };
    std::size_t i = 0;
    // Whether the last thing on the line so far is a string whose kind what follows decides.
    bool wartet = zustand == sprache::WARTET;
    // A string ends at its closing quote, or at the line feed, which belongs to it; a block comment may run
    // over many lines. Either way a piece that reaches the line's end takes the line feed with it.
    auto kette = [&](std::size_t anfang, std::size_t suche_ab, std::optional<std::uint8_t> bekannt) -> std::optional<std::uint32_t> {
        const std::size_t ende = kette_ende(z, suche_ab);
        const std::uint8_t art = bekannt ? *bekannt : kette_art(z, ende, danach);
        if (ende >= n) {
            dazu(anfang, n + 1, art);
            if (ende == n) return sprache::WARTET;
            return KETTE | (art == 1 ? KETTE_NAME : 0) | sprache::WARTET;
        }
        dazu(anfang, ende + 1, art);
        i = ende + 1;
        wartet = true;
        return std::nullopt;
    };
    if (zustand & KOMMENTAR) {
        const auto e = z.find(u"*/");
        if (e == std::u16string_view::npos) {
            dazu(0, n + 1, 0);
            return KOMMENTAR;
        }
        dazu(0, e + 2, 0);
        i = e + 2;
    } else if (zustand & KETTE) {
        if (auto weiter = kette(0, 0, (zustand & KETTE_NAME) ? 1 : 2)) return *weiter;
    }
    while (i < n) {
        const char16_t c = z[i];
        if (c == u'"') {
            if (auto weiter = kette(i, i + 1, std::nullopt)) return *weiter;
            continue;
        }
        if (!leer16(c)) wartet = false;
        if (c == u',' || c == u':' || c == u'[' || c == u']' || c == u'{' || c == u'}') {
            dazu(i, i + 1, 5);
            ++i;
        } else if (c == u'/' && i + 1 < n && z[i + 1] == u'*') {
            const auto e = z.find(u"*/", i + 2);
            if (e == std::u16string_view::npos) {
                dazu(i, n + 1, 0);
                return KOMMENTAR;
            }
            dazu(i, e + 2, 0);
            i = e + 2;
        } else if (c == u'/' && i + 1 < n && z[i + 1] == u'/') {
            dazu(i, n, 0);
            i = n;
        } else if (wortzeichen(c) || c == u'-') {
            const std::size_t a = i;
            while (i < n && (wortzeichen(z[i]) || z[i] == u'+' || z[i] == u'-' || z[i] == u'.')) ++i;
            dazu(a, i, 3);
        } else {
            ++i;
        }
    }
    return wartet ? sprache::WARTET : 0;
}

std::vector<sprache::Farbspanne> Json::faerben(std::string_view t) const {
    const std::u16string text = text::utf16(t);
    const std::u16string_view alles(text);
    std::vector<std::u16string_view> zeilen;
    for (std::size_t a = 0;;) {
        const auto lf = alles.find(u'\n', a);
        zeilen.push_back(alles.substr(a, lf == std::u16string_view::npos ? std::u16string_view::npos : lf - a));
        if (lf == std::u16string_view::npos) break;
        a = lf + 1;
    }
    std::vector<sprache::Farbspanne> aus, hier;
    std::uint32_t zustand = 0;
    std::size_t anfang = 0;
    for (std::size_t k = 0; k < zeilen.size(); ++k) {
        const std::uint32_t vorher = zustand;
        hier.clear();
        zustand = zeile_faerben(zeilen[k], zustand, [&](std::size_t d) -> std::optional<std::u16string_view> {
            if (k + 1 + d >= zeilen.size()) return std::nullopt;
            return zeilen[k + 1 + d];
        }, hier);
        for (auto s : hier) {
            s.start += anfang;
            s.laenge = std::min(s.start + s.laenge, text.size()) - s.start;
            // A comment or string carried over a line feed is one span, as one pass over the text gives it.
            if (s.start == anfang && (vorher & (KOMMENTAR | KETTE)) && !aus.empty() && aus.back().art == s.art &&
                aus.back().start + aus.back().laenge == s.start)
                aus.back().laenge += s.laenge;
            else if (s.laenge > 0)
                aus.push_back(s);
        }
        anfang += zeilen[k].size() + 1;
    }
    return aus;
}

sprache::Pruefung Json::pruefen(std::string_view text, std::string_view) const {
    const auto ohne = ohne_kommentare(text);
    const std::string_view t = ohne ? std::string_view(*ohne) : text;
    bool nur_leer = true;
    for (std::size_t k = t.starts_with("\xEF\xBB\xBF") ? 3 : 0; k < t.size(); ++k)
        if (!json_leer(t[k])) {
            nur_leer = false;
            break;
        }
    if (nur_leer) return sprache::Pruefung::fehler(1, "Zeile 1: Die Datei ist leer, JSON braucht einen Wert");
    const auto befund = Leser(t).lesen();
    if (!befund) return sprache::Pruefung::gut(ohne ? "JSON in Ordnung (mit Kommentaren)" : "JSON in Ordnung");
    const Stelle s = stelle_von(t, befund->stelle);
    std::string_view meldung = DEUTSCH[static_cast<std::size_t>(befund->art)];
    if (befund->art == Fehler::SchluesselText || befund->art == Fehler::WertErwartet) {
        const std::size_t off = versatz_von(t, s);
        std::string_view danach = t.substr(off);
        while (!danach.empty() && json_leer(danach.front())) danach.remove_prefix(1);
        if ((danach.starts_with('}') || danach.starts_with(']')) && rechts_getrimmt(t.substr(0, off)).ends_with(','))
            meldung = DEUTSCH[static_cast<std::size_t>(Fehler::KommaZuViel)];
    }
    return sprache::Pruefung::fehler(s.zeile, fmt::format("Zeile {}, Spalte {}: {}", s.zeile, s.spalte, meldung));
}

std::string Json::neuer_einzug(std::string_view zeile) const {
    std::string aus(text::einzug_von(zeile));
    const auto ohne = ohne_kommentare(zeile);
    const std::string_view z = rechts_getrimmt(ohne ? std::string_view(*ohne) : zeile);
    if (z.ends_with('[') || z.ends_with('{')) aus += einzug_;
    return aus;
}

}  // namespace editor::sprachen::json
