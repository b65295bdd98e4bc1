// Reading XML into elements with character positions, and mapping them into the shared tree.
//
// The reader walks the UTF-8 bytes and counts characters as it goes (an invalid byte counts as one
// character, as the document tables count it), so that it needs no decoded copy of the text.
#include "lk-app/dokumente/xml_baum.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <sys/mman.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "lk-app/dokumente/yaml_intern.h"
#include "lk-vfs/lib.h"

namespace xml_baum {

using yaml_baum::Art;
using yaml_baum::Eintrag;
using yaml_baum::Knoten;
using yaml_baum::Knotentext;
using yaml_baum::Stil;

namespace {

// A character reference's number: digits in the radix with an optional "+", as an unsigned 32-bit value.
std::optional<std::uint32_t> nummer(std::string_view s, int basis) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint32_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, basis);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// Appends the text with the five predefined entities and character references decoded; anything else
// after "&" stays as written.
void entschluesseln_an(std::string& aus, std::string_view text) {
    const std::size_t erstes = text.find('&');
    if (erstes == std::string_view::npos) {
        aus.append(text);
        return;
    }
    aus.append(text.substr(0, erstes));
    std::size_t i = erstes;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            aus.append(text.substr(i));
            break;
        }
        aus.append(text.substr(i, amp - i));
        const std::size_t semi = text.find(';', amp);
        std::optional<std::uint32_t> zeichen;
        if (semi != std::string_view::npos && semi - amp < 13) {
            const std::string_view n = text.substr(amp + 1, semi - amp - 1);
            if (n == "lt") zeichen = '<';
            else if (n == "gt") zeichen = '>';
            else if (n == "amp") zeichen = '&';
            else if (n == "quot") zeichen = '"';
            else if (n == "apos") zeichen = '\'';
            else if (n.starts_with("#x")) zeichen = nummer(n.substr(2), 16);
            else if (n.starts_with('#')) zeichen = nummer(n.substr(1), 10);
            if (zeichen && ((*zeichen >= 0xD800 && *zeichen <= 0xDFFF) || *zeichen > 0x10FFFF)) zeichen.reset();
        }
        if (!zeichen) {
            aus += '&';
            i = amp + 1;
            continue;
        }
        lk_vfs::utf8_anhaengen(aus, static_cast<char32_t>(*zeichen));
        i = semi + 1;
    }
}

// Byte classes for the reader's scans: name bytes, the six bytes that end a name, ASCII white space,
// and bytes of characters beyond ASCII, which need a look at the whole character.
enum Klasse : std::uint8_t { NAME = 0, STOPP = 1, LEER = 2, HOCH = 3 };
constexpr std::array<std::uint8_t, 256> KLASSEN = [] {
    std::array<std::uint8_t, 256> k{};
    for (const unsigned char c : std::string_view("\"'/<=>")) k[c] = STOPP;
    for (const unsigned char c : std::string_view(" \t\n\v\f\r")) k[c] = LEER;
    for (std::size_t c = 0x80; c < 256; ++c) k[c] = HOCH;
    return k;
}();

// White space beyond ASCII at byte b (a byte of class HOCH): its length, else 0.
std::size_t hoch_leer_bei(std::string_view t, std::size_t b) {
    const auto z = lk_vfs::utf8_zeichen_bei(t, b);
    return z.gueltig && lk_vfs::leerraum(z.wert) ? yaml::zeichen::laenge(t, b) : 0;
}

// Byte classes inside an attribute value: the bytes that may end it (either quote, "<"), "&", and
// bytes beyond ASCII.
enum Wertklasse : std::uint8_t { W_ENDE = 1, W_ENTITAET = 2, W_HOCH = 4 };
constexpr std::array<std::uint8_t, 256> WERTKLASSEN = [] {
    std::array<std::uint8_t, 256> k{};
    for (const unsigned char c : std::string_view("\"'<")) k[c] = W_ENDE;
    k['&'] = W_ENTITAET;
    for (std::size_t c = 0x80; c < 256; ++c) k[c] = W_HOCH;
    return k;
}();

// Where `c` first stands in the bytes [von, bis), else bis. Most texts looked through for one character (a run
// of white space between tags, a value) are a few bytes: those are looked through here, where a call of memchr
// costs more than the text.
[[gnu::always_inline]] inline const char* suchen(const char* von, const char* bis, char c) {
    const char* kurz = bis - von > 16 ? von + 16 : bis;
    for (; von < kurz; ++von)
        if (*von == c) return von;
    if (von == bis) return bis;
    const void* f = std::memchr(von, c, static_cast<std::size_t>(bis - von));
    return f ? static_cast<const char*>(f) : bis;
}
[[gnu::always_inline]] inline bool enthaelt(std::string_view s, char c) {
    return suchen(s.data(), s.data() + s.size(), c) != s.data() + s.size();
}

// Whether two names are the same. Names are short: comparing them here costs less than a call of memcmp.
[[gnu::always_inline]] inline bool gleich(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() > 16) return a == b;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The reader walks the text once and tells its builder what it meets, in text order, with character
// positions; the builder decides what to keep. Names and raw texts are views into the text.
//
// It keeps the byte offset and how many bytes more than characters lie before it: ASCII, nearly all
// of a typical document, moves both together, so only characters beyond ASCII cost any counting.
template <class Bauer>
class Leser {
public:
    Leser(std::string_view t, Bauer& bauer) : t_(t), p_(t.data()), n_(t.size()), bauer_(bauer) {}

    std::optional<Lesefehler> fehler;

    // Characters read so far (all of them once `dokument` succeeded).
    std::size_t gelesen() const { return z(); }

    // Reads the one element the text holds from its start on, whose first character has the index
    // `basis`, at nesting depth `tiefe`.
    bool teil(std::size_t basis, std::size_t tiefe) {
        // Positions are b_ - d_: counted from `basis` (unsigned, so that the difference wraps right).
        d_ = std::size_t{0} - basis;
        return element(tiefe);
    }

    // Whether the whole text reads (with or without a root element).
    bool dokument() {
        bool wurzel = false;
        // A byte order mark may open an XML text.
        if (t_.starts_with("\xEF\xBB\xBF")) b_ = 3, d_ = 2;
        for (;;) {
            leer();
            if (am_ende()) return true;
            if (p_[b_] != '<') return melden("Text außerhalb des Wurzelelements", b_);
            if (vor("<?")) {
                if (!bis("?>", "Verarbeitungsanweisung ohne Ende")) return false;
            } else if (vor("<!--")) {
                if (!bis("-->", "Kommentar ohne Ende")) return false;
            } else if (vor("<!")) {
                std::size_t tiefe = 0;
                bool zu = false;
                while (!am_ende()) {
                    const char c = p_[b_];
                    weiter();
                    if (c == '[') ++tiefe;
                    else if (c == ']' && tiefe > 0) --tiefe;
                    else if (c == '>' && tiefe == 0) {
                        zu = true;
                        break;
                    }
                }
                if (!zu) return melden("DOCTYPE ohne Ende", n_);
            } else {
                if (wurzel) return melden("zweites Wurzelelement", b_);
                if (!element(0)) return false;
                wurzel = true;
            }
        }
    }

private:
    std::string_view t_;
    const char* p_;
    std::size_t n_;
    Bauer& bauer_;
    std::size_t b_ = 0;  // byte offset
    std::size_t d_ = 0;  // bytes before b_ minus characters before b_
    std::vector<std::string_view> attribut_namen_;  // of the start tag being read
    std::unordered_set<std::string_view> attribut_menge_;  // the same, once a tag has many

    std::size_t z() const { return b_ - d_; }  // character index of b_
    bool am_ende() const { return b_ >= n_; }
    unsigned char byte(std::size_t i) const { return static_cast<unsigned char>(p_[i]); }
    template <std::size_t N>
    bool vor(const char (&s)[N]) const {
        return n_ - b_ >= N - 1 && std::memcmp(p_ + b_, s, N - 1) == 0;
    }

    // Over one character beyond ASCII (an invalid byte is a character of its own).
    void hoch_weiter() {
        const std::size_t l = yaml::zeichen::laenge_schnell(t_, b_);
        b_ += l;
        d_ += l - 1;
    }
    void weiter() {
        if (byte(b_) < 0x80) ++b_;
        else hoch_weiter();
    }
    // Moves to byte `ziel`, which is the end of the text or starts a character. The scans keep the byte in a
    // local while they run: the text's bytes might alias the member, which would be stored at every step.
    void bis_byte(std::size_t ziel) {
        std::size_t b = b_;
        while (b < ziel) {
            while (ziel - b >= 8 && yaml::zeichen::ascii8(p_ + b)) b += 8;
            while (b < ziel && byte(b) < 0x80) ++b;
            if (b < ziel) {
                const std::size_t l = yaml::zeichen::laenge_schnell(t_, b);
                b += l;
                d_ += l - 1;
            }
        }
        b_ = b;
    }
    void schritt(std::size_t n) { b_ += n; }  // over ASCII only

    // Skips white space; whether there was any.
    bool leer() {
        const std::size_t a = b_;
        std::size_t b = a;
        for (;;) {
            while (b < n_ && KLASSEN[byte(b)] == LEER) ++b;
            if (b >= n_ || KLASSEN[byte(b)] != HOCH) break;
            const std::size_t l = hoch_leer_bei(t_, b);
            if (l == 0) break;
            b += l;
            d_ += l - 1;
        }
        b_ = b;
        return b != a;
    }

    bool melden(std::string meldung, std::size_t byte) {
        const auto bis = t_.substr(0, std::min(byte, n_));
        const std::size_t zeile = 1 + static_cast<std::size_t>(std::count(bis.begin(), bis.end(), '\n'));
        fehler = Lesefehler{zeile, fmt::format("Zeile {}: {}", zeile, meldung)};
        return false;
    }

    // Finds `ende` from here; the character position where it begins, with the place after it.
    std::optional<std::size_t> bis(std::string_view ende, std::string_view meldung) {
        const std::size_t f = t_.find(ende, b_);
        if (f == std::string_view::npos) {
            bis_byte(n_);
            melden(std::string(meldung), n_);
            return std::nullopt;
        }
        bis_byte(f);
        const std::size_t pos = z();
        schritt(ende.size());
        return pos;
    }

    bool name(std::string_view& aus) {
        const std::size_t a = b_;
        std::size_t b = a;
        for (;;) {
            while (b < n_ && KLASSEN[byte(b)] == NAME) ++b;
            if (b >= n_ || KLASSEN[byte(b)] != HOCH || hoch_leer_bei(t_, b) != 0) break;
            const std::size_t l = yaml::zeichen::laenge_schnell(t_, b);
            b += l;
            d_ += l - 1;
        }
        b_ = b;
        if (b_ == a) return melden("Name erwartet", b_);
        aus = std::string_view(p_ + a, b_ - a);
        return true;
    }

    // Whether the start tag being read already has an attribute of that name; remembers it if not.
    // Most tags have a few attributes: a linear search until a set pays.
    bool attribut_doppelt(std::string_view name) {
        if (attribut_namen_.size() < 16) {
            for (const auto x : attribut_namen_)
                if (x == name) return true;
            attribut_namen_.push_back(name);
            if (attribut_namen_.size() == 16) attribut_menge_.insert(attribut_namen_.begin(), attribut_namen_.end());
            return false;
        }
        return !attribut_menge_.insert(name).second;
    }

    bool element(std::size_t tiefe) {
        if (tiefe > yaml_baum::TIEFE_GRENZE) return melden("zu tief verschachtelt", b_);
        const std::size_t start = z();
        schritt(1);
        std::string_view n;
        if (!name(n)) return false;
        bauer_.oeffnen(n, start, z());
        attribut_namen_.clear();
        if (!attribut_menge_.empty()) attribut_menge_.clear();
        for (;;) {
            const bool raum = leer();
            if (!am_ende() && p_[b_] == '>') {
                schritt(1);
                break;
            }
            if (vor("/>")) {
                schritt(2);
                bauer_.selbstschliessend(z());
                return true;
            }
            if (!raum || am_ende()) return melden("Leerzeichen vor dem Attribut erwartet", b_);
            const std::size_t a_start = z();
            std::string_view a_name;
            if (!name(a_name)) return false;
            leer();
            if (am_ende() || p_[b_] != '=') return melden(fmt::format("„=“ nach „{}“ erwartet", a_name), b_);
            schritt(1);
            leer();
            if (am_ende() || (p_[b_] != '"' && p_[b_] != '\'')) return melden("Attributwert in Anführungszeichen erwartet", b_);
            const char anfuehrung = p_[b_];
            schritt(1);
            const std::size_t wert_start = z();
            const std::size_t wert_byte = b_;
            // One pass over the value (most are short): its end, a "<" it may not hold, and whether it holds
            // an entity or a character beyond ASCII.
            std::size_t wert_bis = b_;
            std::uint8_t merk = 0;
            for (; wert_bis < n_; ++wert_bis) {
                const unsigned char c = byte(wert_bis);
                const std::uint8_t w = WERTKLASSEN[c];
                if (w == W_ENDE && (c == static_cast<unsigned char>(anfuehrung) || c == '<')) break;
                merk |= w;
            }
            if (wert_bis < n_ && p_[wert_bis] == '<') return melden("„<“ im Attributwert", wert_bis);
            if (wert_bis >= n_) return melden("Attributwert ohne Ende", n_);
            if (merk & W_HOCH) bis_byte(wert_bis);
            else b_ = wert_bis;
            const std::size_t wert_ende = z();
            schritt(1);
            if (attribut_doppelt(a_name)) return melden(fmt::format("Attribut „{}“ doppelt", a_name), b_);
            bauer_.attribut(a_name, std::string_view(p_ + wert_byte, wert_bis - wert_byte), a_start, wert_start, wert_ende, z(),
                            anfuehrung, (merk & W_ENTITAET) != 0);
        }
        bauer_.inhalt(z());
        for (;;) {
            if (am_ende()) return melden(fmt::format("„</{}>“ fehlt", n), n_);
            if (p_[b_] != '<') {
                const std::size_t von = z();
                const std::size_t a = b_;
                // Most runs between tags are a line end and an indent: one look at each of their bytes finds the
                // end and whether all were ASCII, which moves the characters with the bytes.
                const std::size_t kurz = std::min(n_, a + 16);
                std::size_t e = a;
                unsigned char alle = 0;
                for (; e < kurz && p_[e] != '<'; ++e) alle |= byte(e);
                if (e == kurz && e < n_) {
                    e = static_cast<std::size_t>(suchen(p_ + e, p_ + n_, '<') - p_);
                    alle = 0x80;
                }
                if (alle & 0x80) bis_byte(e);
                else b_ = e;
                bauer_.text(std::string_view(p_ + a, e - a), von, z(), false);
                continue;
            }
            const char art = b_ + 1 < n_ ? p_[b_ + 1] : '\0';
            if (art == '/') {
                const std::size_t lt = z();
                schritt(2);
                std::string_view m;
                if (!name(m)) return false;
                if (!gleich(m, n)) return melden(fmt::format("„</{}>“ erwartet, nicht „</{}>“", n, m), b_);
                leer();
                if (am_ende() || p_[b_] != '>') return melden("„>“ erwartet", b_);
                schritt(1);
                bauer_.schliessen(lt, z(), p_ + b_);
                return true;
            }
            const std::size_t von = z();
            if (art == '!' && vor("<!--")) {
                schritt(4);
                const std::size_t a = b_;
                if (!bis("-->", "Kommentar ohne Ende")) return false;
                bauer_.kommentar(t_.substr(a, b_ - 3 - a), von, z());
            } else if (art == '!' && vor("<![CDATA[")) {
                schritt(9);
                const std::size_t a = b_;
                if (!bis("]]>", "CDATA ohne Ende")) return false;
                bauer_.text(t_.substr(a, b_ - 3 - a), von, z(), true);
            } else if (art == '?') {
                schritt(2);
                if (!bis("?>", "Verarbeitungsanweisung ohne Ende")) return false;
                bauer_.anweisung(von, z());
            } else {
                if (!element(tiefe + 1)) return false;
            }
        }
    }
};

// The key of an attribute's entry: one shared text per name for every tree, as a reader shares element
// names, so that entries built late cost no more than those built at once. A text with ever new names
// stops filling the table at some point.
Knotentext attribut_schluessel(std::string_view name) {
    if (name.size() < Knotentext::KURZ) {
        // "@" and the name stand in the key itself.
        char k[Knotentext::KURZ];
        k[0] = '@';
        std::memcpy(k + 1, name.data(), name.size());
        return Knotentext(std::string_view(k, name.size() + 1));
    }
    static std::mutex sperre;
    static std::unordered_map<std::string, Knotentext> karte;
    std::string n;
    n.reserve(name.size() + 1);
    n += '@';
    n += name;
    const std::lock_guard<std::mutex> l(sperre);
    if (const auto it = karte.find(n); it != karte.end()) return it->second;
    Knotentext t(n);
    if (karte.size() < 4096) karte.emplace(std::move(n), t);
    return t;
}

// The keys one read hands out, by name: the name last seen at the same place (a depth, a position in a start
// tag) is looked at first, then a table of the read's own, which stops growing at `GRENZE` names (a text of
// ever new names). Names are views into the text being read.
template <std::size_t PLAETZE, std::size_t GRENZE>
class Schluesseltafel {
public:
    // Valid until the next call.
    template <class Machen>
    const Knotentext& holen(std::string_view name, std::size_t platz, Machen machen) {
        Zuletzt* z = platz < PLAETZE ? &zuletzt_[platz] : nullptr;
        if (z && z->text && z->name == name) return *z->text;
        auto it = karte_.find(name);
        if (it == karte_.end()) {
            if (karte_.size() >= GRENZE) return einzeln(machen(name));
            it = karte_.emplace(name, machen(name)).first;
        }
        if (z) *z = Zuletzt{name, &it->second};
        return it->second;
    }
    // A key kept outside the table. Valid until the next call.
    const Knotentext& einzeln(Knotentext t) { return kurz_ = std::move(t); }

private:
    struct Zuletzt {
        std::string_view name;
        const Knotentext* text = nullptr;
    };
    std::array<Zuletzt, PLAETZE> zuletzt_{};
    Knotentext kurz_;
    // Node-based: the texts keep their places while the table grows.
    std::unordered_map<std::string_view, Knotentext> karte_;
};

// The attribute keys of one read: the elements of one name mostly have the same attributes in the same order,
// so a document read whole takes no lock and no look into the process-wide table per attribute, and its keys
// stay shared when that table is full.
class Attributnamen {
public:
    Knotentext schluessel(std::string_view name, std::size_t stelle) {
        if (name.size() < Knotentext::KURZ) return attribut_schluessel(name);
        return tafel_.holen(name, stelle, attribut_schluessel);
    }

private:
    Schluesseltafel<16, std::size_t{1} << 16> tafel_;
};

void attribute_bauen(std::string_view roh, std::uint32_t basis, yaml_baum::Reihe<Eintrag>& ziel,
                     yaml_baum::Textanker* anker);

// Builds the elements as they stand in the text (for the edits, which need every item). An element's
// attributes and content gather in buffers kept per depth and move into lists of their exact size
// when it closes.
class Elementbauer {
public:
    std::optional<Element> wurzel;

    void oeffnen(std::string_view name, std::size_t start, std::size_t name_ende) {
        Element* e = nullptr;
        if (offen_.empty()) e = &wurzel.emplace();
        else e = std::get<Kindelement>(inhalt_[offen_.size() - 1].emplace_back(std::make_unique<Element>())).get();
        e->name.assign(name);
        e->start = start;
        e->name_ende = e->attribute_ende = name_ende;
        offen_.push_back(e);
        if (inhalt_.size() < offen_.size()) {
            inhalt_.emplace_back();
            attribute_.emplace_back();
        }
    }
    void attribut(std::string_view name, std::string_view roh, std::size_t start, std::size_t wert_start,
                  std::size_t wert_ende, std::size_t ende, char anfuehrung, bool) {
        attribute_[offen_.size() - 1].push_back(
            Attribut{std::string(name), entschluesseln(roh), start, wert_start, wert_ende, ende, anfuehrung});
        offen_.back()->attribute_ende = ende;
    }
    void selbstschliessend(std::size_t ende) {
        Element& e = *offen_.back();
        e.inhalt_start = e.inhalt_ende = e.ende = ende;
        e.selbstschliessend = true;
        abschliessen();
    }
    void inhalt(std::size_t start) { offen_.back()->inhalt_start = start; }
    void text(std::string_view roh, std::size_t start, std::size_t ende, bool cdata) {
        inhalt_[offen_.size() - 1].emplace_back(Text{cdata ? std::string(roh) : entschluesseln(roh), start, ende, cdata});
    }
    void kommentar(std::string_view roh, std::size_t start, std::size_t ende) {
        inhalt_[offen_.size() - 1].emplace_back(Kommentar{std::string(roh), start, ende});
    }
    void anweisung(std::size_t start, std::size_t ende) {
        inhalt_[offen_.size() - 1].emplace_back(Anweisung{start, ende});
    }
    void schliessen(std::size_t inhalt_ende, std::size_t ende, const char*) {
        Element& e = *offen_.back();
        e.inhalt_ende = inhalt_ende;
        e.ende = ende;
        abschliessen();
    }

private:
    // The open elements, innermost last (children are held apart, so their places do not move).
    std::vector<Element*> offen_;
    // Per depth: the attributes and content of the open element there.
    std::vector<std::vector<Attribut>> attribute_;
    std::vector<std::vector<Inhalt>> inhalt_;

    // A buffer this long is handed over as it is; shorter ones are copied to their exact size, and the
    // buffer stays for the next element at this depth.
    static constexpr std::size_t LANG = 4096;

    template <class T>
    static void uebergeben(std::vector<T>& puffer, std::vector<T>& ziel) {
        if (puffer.size() >= LANG) {
            ziel = std::move(puffer);
            puffer = std::vector<T>();
            return;
        }
        ziel.reserve(puffer.size());
        std::move(puffer.begin(), puffer.end(), std::back_inserter(ziel));
        puffer.clear();
    }

    void abschliessen() {
        const std::size_t tiefe = offen_.size() - 1;
        Element& e = *offen_.back();
        uebergeben(attribute_[tiefe], e.attribute);
        uebergeben(inhalt_[tiefe], e.inhalt);
        offen_.pop_back();
    }
};

// The text without white space at either end; ASCII white space, the usual kind, is cut off without
// decoding anything.
[[gnu::always_inline]] inline std::string_view getrimmt(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    std::size_t a = 0, e = s.size();
    while (a < e && KLASSEN[byte(a)] == LEER) ++a;
    while (e > a && KLASSEN[byte(e - 1)] == LEER) --e;
    s = std::string_view(s.data() + a, e - a);
    if (!s.empty() && (byte(0) >= 0x80 || byte(s.size() - 1) >= 0x80)) return yaml::zeichen::trimmen(s);
    return s;
}

bool ziffer(char c) { return c >= '0' && c <= '9'; }

// Whether the text is the word, ignoring ASCII case.
bool wort(std::string_view s, std::string_view w) {
    if (s.size() != w.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((s[i] >= 'A' && s[i] <= 'Z' ? s[i] + 32 : s[i]) != w[i]) return false;
    return true;
}

// Whether the text reads whole as a 64-bit float: decimal or exponent form, or an infinity or not-a-
// number word after a leading minus.
bool gleitzahl(std::string_view s) {
    if (s.starts_with('-')) s.remove_prefix(1);
    if (wort(s, "inf") || wort(s, "infinity") || wort(s, "nan")) return true;
    std::size_t i = 0, ziffern = 0;
    while (i < s.size() && ziffer(s[i])) ++i, ++ziffern;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && ziffer(s[i])) ++i, ++ziffern;
    }
    if (ziffern == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t a = i;
        while (i < s.size() && ziffer(s[i])) ++i;
        if (i == a) return false;
    }
    return i == s.size();
}

// How a scalar of this text looks to the form: numbers and booleans unquoted, lines as a block,
// everything else quoted.
Stil stil_von(std::string_view text) {
    if (enthaelt(text, '\n')) return Stil::Block;
    if (text == "true" || text == "false") return Stil::Schlicht;
    if (!text.empty() && (ziffer(text[0]) || text[0] == '-' || text[0] == '.') && gleitzahl(text)) return Stil::Schlicht;
    return Stil::Doppelt;
}

// A scalar node; `text` is what its text holds, as the reader has it at hand (a text referring to the source
// would have to find its place again).
void skalar_setzen(Knoten& k, std::string_view text, std::size_t start, std::size_t ende) {
    k.art = Art::Skalar;
    k.start = start;
    k.ende = ende;
    k.stil = stil_von(text);
}

// The entry "#text" of an element whose content, these bytes (its first character has the index `basis`), is
// text alone: runs and CDATA sections, joined, decoded and trimmed as the reader does it; none when it is blank.
void text_nachbauen(std::string_view roh, std::size_t basis, yaml_baum::Reihe<Eintrag>& ziel,
                    yaml_baum::Textanker* anker) {
    std::size_t b = 0, z = basis;
    const auto zaehlen = [&](std::size_t bis) {
        while (b < bis) {
            b += static_cast<unsigned char>(roh[b]) < 0x80 ? 1 : yaml::zeichen::laenge_schnell(roh, b);
            ++z;
        }
    };
    std::string text;
    std::string_view einzeln;  // the only item, a run without an entity: its own value
    bool nur_einzeln = true;
    for (std::size_t stuecke = 0; b < roh.size(); ++stuecke) {
        if (roh.compare(b, 9, "<![CDATA[") == 0) {
            const std::size_t ende = roh.find("]]>", b + 9);
            const std::string_view inhalt = roh.substr(b + 9, ende - b - 9);
            nur_einzeln = false;
            text.append(inhalt);
            zaehlen(ende + 3);
            continue;
        }
        const std::size_t ende = std::min(roh.find('<', b), roh.size());
        const std::string_view lauf = roh.substr(b, ende - b);
        if (stuecke == 0 && lauf.find('&') == std::string_view::npos) einzeln = lauf;
        else nur_einzeln = false;
        entschluesseln_an(text, lauf);
        zaehlen(ende);
    }
    const std::string_view wert = getrimmt(nur_einzeln ? einzeln : std::string_view(text));
    if (wert.empty()) return;
    Eintrag& e = ziel.emplace_back();
    e.schluessel = "#text";
    e.schluessel_start = e.schluessel_ende = static_cast<std::uint32_t>(basis);
    e.wert.text = nur_einzeln ? Knotentext(wert, anker) : Knotentext(wert);
    skalar_setzen(e.wert, wert, basis, z);
}

// Gives the pages of a long list's storage back to the system as its elements are moved elsewhere in order,
// a piece at a time, so that the list does not stay in memory beside their new place until the end. The
// pages read as zero bytes when touched again: the element type's zero bytes must be a moved-from element.
class Rueckgabe {
public:
    explicit Rueckgabe(const void* anfang) : ab_(reinterpret_cast<std::uintptr_t>(anfang)) {}
    // Everything before `bis` has been moved from.
    void bis(const void* bis) {
        const auto b = reinterpret_cast<std::uintptr_t>(bis);
        if (b < ab_ + STUECK) return;
        static const auto seite = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        const std::uintptr_t von = (ab_ + seite - 1) & ~(seite - 1);
        const std::uintptr_t zu = b & ~(seite - 1);
        if (zu <= von) return;
        ::madvise(reinterpret_cast<void*>(von), zu - von, MADV_DONTNEED);  // a refusal changes nothing
        ab_ = zu;
    }

    static constexpr std::uintptr_t STUECK = 256 * 1024;

private:
    std::uintptr_t ab_;
};

// Makes room for one more element of a long list that is full: storage half as large again (or for as many as
// `mindestens`, when the caller expects them), the elements moved over in order and the pages behind them given
// back, where growing the usual way would hold the old and the new storage full at once.
template <class Liste>
void platz_machen(Liste& l, std::size_t mindestens = 0) {
    const std::size_t n = l.size();
    if (n * sizeof(l[0]) < 4 * Rueckgabe::STUECK || n < l.capacity()) return;
    Liste neu;
    neu.reserve(std::max(l.size() + l.size() / 2, mindestens));
    auto* alt = l.data();
    Rueckgabe r(alt);
    for (std::size_t i = 0; i < l.size(); ++i) {
        neu.push_back(std::move(alt[i]));
        r.bis(alt + i + 1);
    }
    // Nodes moved from are not looked at again: their pages went back.
    if constexpr (requires { l.verlassen(); }) l.verlassen();
    l = std::move(neu);
}

// The element names a reader hands out as keys when it has no anchor of the text (a short text, or bytes
// left for later that were copied): one shared text per name, so that a million children of one name cost
// no allocation. Names are views into the text being read; a name is looked up at the depth where it was
// last seen (every depth the reader allows has its place), else in a table.
class Namen {
public:
    Knotentext element(std::string_view name, std::size_t tiefe) {
        // A short name stands in the key itself: a table entry would only cost (a flat file has a million names).
        if (name.size() <= Knotentext::KURZ) return Knotentext(name);
        return tafel_.holen(name, tiefe, [](std::string_view n) { return Knotentext(n); });
    }

private:
    Schluesseltafel<yaml_baum::TIEFE_GRENZE + 2, SIZE_MAX> tafel_;
};

// Builds the shared tree straight from the text: a leaf is a scalar, otherwise a mapping of
// "@attribute", "#text" and child names in the order each name first occurs (several children of one
// name as a list); mixed content is marked `fluss`. The frames of open elements are kept and reused,
// each node is made in its place in the parent's list, and keys are shared, so reading allocates
// little beyond the nodes themselves and the values longer than a node holds in place.
//
// An element's attributes become entries only when its entries are first used: until then the node
// keeps the bytes of its start tag from the name on, a third or less of what the entries take: most of
// a large file is never shown, and the fresh pages a tree takes are much of the cost of reading it.
//
// For the same reason a deep subtree is not built at all while the document is read: an element that
// holds elements TIEF levels below it, and began shortly before (so that little of it was built yet),
// keeps the bytes from its start tag to its end tag instead of its entries, and everything inside it is
// only read (the whole text is still read, so that every error is found at once). A chain of nested
// elements takes several times its bytes as nodes. Its entries are built whole on first use. While it is
// read, the frames inside count the sections its tree will hold (the form shows them without building it).
class Knotenbauer {
public:
    // `spaeter`: whether deep subtrees are left for later (reading a document) or everything is built
    // at once, the root element's attributes included (building a subtree left for later).
    // `attribute_spaeter`: whether attributes are left for later as well (see lesen). With an anchor of the
    // source text, texts that stand there as they read and the bytes left for later refer to it. `erwartet`:
    // about how many bytes of storage the tree will take, when it is small.
    explicit Knotenbauer(bool spaeter, bool attribute_spaeter = true, yaml_baum::Textanker* anker = nullptr,
                         std::size_t erwartet = yaml_baum::Ablage::BLOCK)
        : spaeter_(spaeter), attribute_spaeter_(attribute_spaeter), anker_(anker), ablage_(erwartet) {}

    // The root element's name and positions and its node, once it is closed.
    struct Wurzel {
        std::string name;
        std::size_t start = 0;
        std::size_t name_ende = 0;
        Knoten knoten;
    };
    std::optional<Wurzel> wurzel;

    void oeffnen(std::string_view name, std::size_t start, std::size_t name_ende) {
        if (offen_ > 0) {
            stapel_[offen_ - 1].leer = false;
            stapel_[offen_ - 1].nur_text = false;
        }
        if (spaeter_ && aufschub_ == KEINER && offen_ > TIEF) spaeter_beginnen(name.data() - 1);
        if (offen_ == stapel_.size()) stapel_.emplace_back();
        Rahmen& r = stapel_[offen_++];
        r.anfang = name.data() - 1;
        r.name = name;
        r.start = start;
        r.name_ende = name_ende;
        r.text_start = 0;
        r.attribute = 0;
        r.tag_von = name.data() + name.size();
        r.tag_bis = r.tag_von;
        r.stellen.clear();
        r.text.clear();
        r.hat_einzeln = false;
        r.kinder.clear();
        r.knoten.clear();
        r.unter = 0;
        r.nur_text = true;
        r.hat_text = false;
        r.leer = true;
    }
    void attribut(std::string_view name, std::string_view roh, std::size_t start, std::size_t wert_start,
                  std::size_t wert_ende, std::size_t, char, bool entitaet) {
        Rahmen& r = stapel_[offen_ - 1];
        ++r.attribute;
        r.tag_bis = roh.data() + roh.size() + 1;  // after the closing quote
        // Attributes built at once are built from what the reader found here, not from the tag read again.
        if (offen_ - 1 < aufschub_ && attribute_sofort(offen_ - 1))
            r.stellen.push_back(Attributstelle{name, roh, static_cast<std::uint32_t>(start),
                                               static_cast<std::uint32_t>(wert_start), static_cast<std::uint32_t>(wert_ende),
                                               entitaet});
    }
    void selbstschliessend(std::size_t ende) { fertig(ende, ende, nullptr); }
    void inhalt(std::size_t) {}
    void text(std::string_view roh, std::size_t start, std::size_t, bool cdata) {
        Rahmen& r = stapel_[offen_ - 1];
        if (offen_ - 1 >= aufschub_) {
            // Left for later: only whether some text is not blank counts.
            r.leer = false;
            if (!r.hat_text) r.hat_text = nicht_leer(roh, cdata);
            return;
        }
        const bool erstes = r.leer;
        if (r.leer) r.text_start = start;
        r.leer = false;
        r.text_bis = roh.data() + roh.size() + (cdata ? 3 : 0);
        if (r.nur_text) {
            // All content so far is text: it is the element's value, joined. The usual single run
            // without entities is its own value and needs no copy.
            if (erstes && !cdata && !enthaelt(roh, '&')) {
                r.einzeln = roh;
                r.hat_einzeln = true;
                r.hat_text = !getrimmt(roh).empty();
                return;
            }
            if (r.hat_einzeln) {
                r.text.assign(r.einzeln);
                r.hat_einzeln = false;
            }
            const std::size_t a = r.text.size();
            if (cdata) r.text.append(roh);
            else entschluesseln_an(r.text, roh);
            if (!r.hat_text) r.hat_text = !getrimmt(std::string_view(r.text).substr(a)).empty();
        } else if (!r.hat_text) {
            r.hat_text = nicht_leer(roh, cdata);
        }
    }
    void kommentar(std::string_view, std::size_t, std::size_t) { sonstiges(); }
    void anweisung(std::size_t, std::size_t) { sonstiges(); }
    void schliessen(std::size_t inhalt_ende, std::size_t ende, const char* bis) { fertig(inhalt_ende, ende, bis); }

private:
    // The same container the tree keeps its list items in, so that a long list moves over whole.
    using Knotenliste = decltype(Knoten::elemente);
    // A child's name, in the bytes after its parent's "<" (its positions are its node's); a key is made only
    // for the first child of a name.
    struct Kind {
        std::uint32_t name_von = 0;
        std::uint32_t name_laenge = 0;
        std::uint32_t name_ende = 0;
    };
    // An attribute as the reader found it: its name and value bytes (views into the text) and positions.
    struct Attributstelle {
        std::string_view name;
        std::string_view roh;
        std::uint32_t start = 0;
        std::uint32_t wert_start = 0;
        std::uint32_t wert_ende = 0;
        bool entitaet = false;  // the value holds "&"
    };
    struct Rahmen {
        const char* anfang = nullptr;  // the "<" of the start tag
        std::string_view name;
        std::size_t start = 0;
        std::size_t name_ende = 0;
        std::size_t text_start = 0;  // of the first content item, when that is text
        const char* text_bis = nullptr;  // after the last text item
        std::uint32_t attribute = 0;
        // The start tag's bytes from the name's end to the last attribute's closing quote.
        const char* tag_von = nullptr;
        const char* tag_bis = nullptr;
        // The attributes, when they are built at once (see attribute_sofort).
        std::vector<Attributstelle> stellen;
        std::string text;  // the texts joined, as long as all content is text
        std::string_view einzeln;  // instead, the only text item so far, when it holds no entity
        bool hat_einzeln = false;
        std::vector<Kind> kinder;
        Knotenliste knoten;  // of the children, in the same order
        // The sections below the element (mappings and lists not in flow style, as the form counts them) that
        // its children closed so far make, with theirs.
        std::uint64_t unter = 0;
        bool nur_text = true;
        bool hat_text = false;  // some text item is not blank
        bool leer = true;       // no content item yet
    };
    bool spaeter_;
    bool attribute_spaeter_;
    yaml_baum::Textanker* anker_;
    std::vector<Rahmen> stapel_;
    std::size_t offen_ = 0;
    // The frame of the element left for later that is being read, else KEINER.
    static constexpr std::size_t KEINER = SIZE_MAX;
    std::size_t aufschub_ = KEINER;
    // How deep below it an element must hold elements to be left for later, and how many bytes before
    // that point it may have begun.
    static constexpr std::size_t TIEF = 8;
    static constexpr std::ptrdiff_t FENSTER = 64 * 1024;
    Namen namen_;
    Attributnamen attributnamen_;
    std::string wert_;  // an attribute value being decoded
    // The node lists and the values longer than a node holds in place.
    yaml_baum::Ablage ablage_;
    // Per group of children of one name of the element being closed: their count, the first (whose name is
    // the group's), for several the place of their list in listen_, and bits of the name's hash (a look at
    // the name itself is a look into the text far away).
    struct Gruppe {
        std::uint32_t anzahl = 0;
        std::uint32_t erstes = 0;
        std::uint32_t liste = 0;
        std::uint32_t streuung = 0;
    };
    std::vector<Gruppe> gruppen_;
    std::uint32_t zuletzt_ = 0;  // the group gruppe_suchen found last
    // With more than a handful of groups: each group's number + 1 at the hash of its name, open addressing
    // (0 for an empty place). A flat file's million names take a few bytes each here, several times that in
    // a table of nodes.
    std::vector<std::uint32_t> tafel_;
    // Per group of several children: their list, while the element closes.
    std::vector<Knoten> listen_;
    // Per child of the element being closed, when listen_zaehlen kept them: its group; else empty.
    std::vector<std::uint32_t> kind_gruppen_;
    // The frame being closed, for the names of its children.
    const Rahmen* schliessend_ = nullptr;
    // The end of the text being read, when known.
    const char* ende_ = nullptr;

public:
    void text_ende(const char* e) { ende_ = e; }

private:

    // A list this long is handed over with its storage; shorter ones are copied into storage of their
    // exact size, and the frame keeps its own for the next element.
    static constexpr std::size_t LANGE_LISTE = 4096;

    // Whether a text item holds more than white space. Most are ASCII white space alone, or begin with a
    // character that is plainly not white space.
    [[gnu::always_inline]] static bool nicht_leer(std::string_view roh, bool cdata) {
        std::size_t i = 0;
        while (i < roh.size() && KLASSEN[static_cast<unsigned char>(roh[i])] == LEER) ++i;
        if (i == roh.size()) return false;
        const auto c = static_cast<unsigned char>(roh[i]);
        if (c < 0x80 && (cdata || c != '&')) return true;
        return nicht_leer_ganz(roh, cdata);
    }
    static bool nicht_leer_ganz(std::string_view roh, bool cdata) {
        if (cdata || !enthaelt(roh, '&')) return !getrimmt(roh).empty();
        return !getrimmt(entschluesseln(roh)).empty();
    }

    // Whether the attributes of the element at this depth become entries when it closes, rather than
    // waiting as the bytes of its start tag (see fertig).
    bool attribute_sofort(std::size_t tiefe) const { return !attribute_spaeter_ || (!spaeter_ && tiefe == 0); }

    // The entries of the attributes the reader found in the start tag of the element closing.
    void attribute_eintragen(const Rahmen& r, yaml_baum::Reihe<Eintrag>& ziel) {
        for (std::size_t stelle = 0; stelle < r.stellen.size(); ++stelle) {
            const Attributstelle& a = r.stellen[stelle];
            Eintrag& e = ziel.emplace_back();
            e.schluessel = attributnamen_.schluessel(a.name, stelle);
            e.schluessel_start = a.start;
            e.schluessel_ende = a.wert_start;
            if (!a.entitaet) {
                e.wert.text = Knotentext(a.roh, anker_, &ablage_);
                skalar_setzen(e.wert, a.roh, a.wert_start, a.wert_ende);
            } else {
                wert_.clear();
                entschluesseln_an(wert_, a.roh);
                e.wert.text = Knotentext(wert_, ablage_);
                skalar_setzen(e.wert, wert_, a.wert_start, a.wert_ende);
            }
        }
    }

    void sonstiges() {
        Rahmen& r = stapel_[offen_ - 1];
        r.leer = false;
        r.nur_text = false;
    }

    std::string_view name_von(const Kind& k) const {
        return {schliessend_->anfang + k.name_von, k.name_laenge};
    }
    std::string_view gruppen_name(std::uint32_t g) const { return name_von(schliessend_->kinder[gruppen_[g].erstes]); }
    static std::uint32_t streuung(std::string_view name) {
        return static_cast<std::uint32_t>(std::hash<std::string_view>{}(name));
    }
    // The group of a name, or gruppen_.size(); `platz` is where the table would take it, `h` the name's hash
    // when there is a table. Most elements have a handful of names: a linear search until a table pays.
    // Children of one name mostly follow each other: the group found last is looked at first.
    std::uint32_t gruppe_suchen(std::string_view name, std::size_t& platz, std::uint32_t& h) {
        if (!tafel_.empty()) {
            const std::size_t maske = tafel_.size() - 1;
            h = streuung(name);
            for (platz = h & maske; tafel_[platz] != 0; platz = (platz + 1) & maske) {
                const std::uint32_t g = tafel_[platz] - 1;
                if (gruppen_[g].streuung == h && gleich(gruppen_name(g), name)) return g;
            }
        } else {
            if (zuletzt_ < gruppen_.size() && gleich(gruppen_name(zuletzt_), name)) return zuletzt_;
            for (std::uint32_t j = 0; j < gruppen_.size(); ++j)
                if (gleich(gruppen_name(j), name)) return zuletzt_ = j;
        }
        return static_cast<std::uint32_t>(gruppen_.size());
    }
    // Counts a child in the group of its name; that group.
    std::uint32_t gruppe_zaehlen(std::uint32_t kind) {
        std::size_t platz = 0;
        std::uint32_t h = 0;
        const std::uint32_t g = gruppe_suchen(name_von(schliessend_->kinder[kind]), platz, h);
        if (g == gruppen_.size()) {
            platz_machen(gruppen_);
            gruppen_.push_back(Gruppe{1, kind, 0, h});
            if (!tafel_.empty() && 4 * gruppen_.size() <= 3 * tafel_.size()) tafel_[platz] = g + 1;
            else if (gruppen_.size() > 16) tafel_bauen();
            return g;
        }
        ++gruppen_[g].anzahl;
        return g;
    }
    void tafel_bauen() {
        std::size_t n = 64;
        while (n < 2 * gruppen_.size()) n *= 2;
        const bool erste = tafel_.empty();
        tafel_.assign(n, 0);
        for (std::uint32_t g = 0; g < gruppen_.size(); ++g) {
            // The groups found before there was a table have no hash yet.
            if (erste) gruppen_[g].streuung = streuung(gruppen_name(g));
            std::size_t platz = gruppen_[g].streuung & (n - 1);
            while (tafel_[platz] != 0) platz = (platz + 1) & (n - 1);
            tafel_[platz] = g + 1;
        }
    }

    // The key of an element's entry: with an anchor, a name longer than a key holds in place refers to the
    // text (a flat file's million names would each take a block and a table entry), else a shared text.
    Knotentext schluessel(std::string_view name, std::size_t tiefe) {
        if (anker_ && name.size() > Knotentext::KURZ) return Knotentext(name, anker_);
        return namen_.element(name, tiefe);
    }

    // An element opens at `lt`, TIEF levels below the open element of frame offen_ - TIEF: the
    // outermost open element below the root that began less than FENSTER bytes before is left for later,
    // if there is one. The nodes its frames and those inside hold so far are dropped; from here on they
    // only count the sections their elements make, with the same rules as when they are built.
    void spaeter_beginnen(const char* lt) {
        std::size_t i = offen_ - TIEF;
        if (lt - stapel_[i].anfang > FENSTER) return;
        while (i > 1 && lt - stapel_[i - 1].anfang <= FENSTER) --i;
        aufschub_ = i;
        for (std::size_t j = i; j < offen_; ++j) stapel_[j].knoten.clear();
    }

    // The lists the children of the element being closed make: one per name of several. With `merken`, the
    // group of each child of an element that is not long is kept in kind_gruppen_, for filling the lists.
    std::uint32_t listen_zaehlen(Rahmen& r, bool merken = false) {
        schliessend_ = &r;
        gruppen_.clear();
        kind_gruppen_.clear();
        if (!tafel_.empty()) tafel_ = {};
        if (r.kinder.size() == 1) {
            gruppen_.push_back(Gruppe{1, 0, 0, 0});
            return 0;
        }
        // A group per child at most: room for them all at once (pages only touched as groups come) instead of
        // moving them while they grow.
        if (gruppen_.capacity() < r.kinder.size() &&
            r.kinder.size() * sizeof(Gruppe) >= 4 * Rueckgabe::STUECK)
            gruppen_.reserve(r.kinder.size());
        merken = merken && r.kinder.size() < LANGE_LISTE;
        if (merken) kind_gruppen_.resize(r.kinder.size());
        for (std::uint32_t i = 0; i < r.kinder.size(); ++i) {
            const std::uint32_t g = gruppe_zaehlen(i);
            if (merken) kind_gruppen_[i] = g;
        }
        std::uint32_t listen = 0;
        for (Gruppe& g : gruppen_)
            if (g.anzahl > 1) g.liste = listen++;
        return listen;
    }

    // The sections a child element makes: itself and those below it when it is a section (what is below one
    // in flow style is part of its value).
    static std::uint64_t abschnitte(bool abschnitt, std::uint64_t unter) { return abschnitt ? 1 + unter : 0; }

    // How many children the root element, which has `n` so far, may end with: as many as the rest of the text
    // holds at the rate so far, and an eighth more, so that its long lists are moved once instead of again and
    // again while they grow. None for other elements, whose end is not the text's, or when the reader does not
    // know the text's end.
    std::size_t schaetzung(const Rahmen& eltern, std::size_t n, const char* hier) const {
        if (!ende_ || &eltern != &stapel_[0] || hier <= eltern.anfang || hier > ende_) return 0;
        const double gelesen = static_cast<double>(hier - eltern.anfang);
        const double rest = static_cast<double>(ende_ - hier);
        const double s = static_cast<double>(n) * (1.0 + 1.125 * rest / gelesen);
        const double grenze = static_cast<double>(n) + rest / 4;  // "<a/>" is the shortest child
        return static_cast<std::size_t>(std::min(s, grenze));
    }

    void kind_merken(Rahmen& eltern, const Rahmen& r) {
        if (eltern.kinder.size() == eltern.kinder.capacity())
            platz_machen(eltern.kinder, schaetzung(eltern, eltern.kinder.size(), r.name.data()));
        eltern.kinder.push_back(Kind{static_cast<std::uint32_t>(r.name.data() - eltern.anfang),
                                     static_cast<std::uint32_t>(r.name.size()), static_cast<std::uint32_t>(r.name_ende)});
    }

    void fertig(std::size_t inhalt_ende, std::size_t ende, const char* bis) {
        Rahmen& r = stapel_[--offen_];
        std::uint64_t unter = 0;  // below the element
        if (offen_ >= aufschub_) {
            // Left for later, or inside: only counted. An element is a mapping with attributes or any content
            // but text, and a section unless it holds text beside that (mixed content is in flow style).
            unter = r.unter + listen_zaehlen(r);
            if (offen_ > aufschub_) {
                Rahmen& eltern = stapel_[offen_ - 1];
                kind_merken(eltern, r);
                const bool abbildung = r.attribute > 0 || !r.nur_text;
                eltern.unter += abschnitte(abbildung && !(r.hat_text && !r.nur_text), unter);
                return;
            }
        }
        // The node is made where it stays: in the parent's list of children, or as the root.
        Knoten* ziel = nullptr;
        if (offen_ == 0) {
            ziel = &wurzel.emplace(Wurzel{std::string(r.name), r.start, r.name_ende, Knoten{}}).knoten;
        } else {
            Rahmen& eltern = stapel_[offen_ - 1];
            kind_merken(eltern, r);
            if (eltern.knoten.size() == eltern.knoten.capacity())
                platz_machen(eltern.knoten, schaetzung(eltern, eltern.knoten.size(), r.name.data()));
            ziel = &eltern.knoten.emplace_back();
        }
        Knoten& k = *ziel;
        if (offen_ == aufschub_) {
            // Left for later: the node as it will be, its entries from its bytes, and the sections below it.
            aufschub_ = KEINER;
            k.art = Art::Abbildung;
            k.start = static_cast<std::uint32_t>(r.start);
            k.ende = static_cast<std::uint32_t>(ende);
            k.fluss = r.hat_text && !r.nur_text;
            k.eintraege.teilbaum_aufschieben(
                std::string_view(r.anfang, static_cast<std::size_t>(bis - r.anfang)), static_cast<std::uint32_t>(r.start),
                static_cast<std::uint32_t>(offen_), ablage_, anker_, yaml_baum::Format::Xml,
                unter < yaml_baum::ABSCHNITTE_UNBEKANNT ? static_cast<std::uint32_t>(unter) : yaml_baum::ABSCHNITTE_UNBEKANNT);
            stapel_[offen_ - 1].unter += abschnitte(!k.fluss, unter);
            return;
        }
        const std::string_view text = r.hat_einzeln ? r.einzeln : std::string_view(r.text);
        if (r.attribute == 0 && r.nur_text) {
            const std::string_view wert = getrimmt(text);
            k.text = Knotentext(wert, anker_, &ablage_);
            skalar_setzen(k, wert, r.start, ende);
            return;
        }
        // Several children of one name become a list, filled in one pass over the children. Children of
        // names all different need no lists (a flat file has a million of them).
        const std::uint32_t listen = listen_zaehlen(r, true);
        unter = r.unter + listen;
        listen_.resize(listen);
        if (listen == 1 && gruppen_.size() == 1 && r.kinder.size() >= LANGE_LISTE) {
            // Children of one name, the usual shape of long lists: their nodes are the list as they stand.
            listen_[0].elemente = std::move(r.knoten);
        } else if (listen > 0) {
            for (const Gruppe& g : gruppen_)
                if (g.anzahl > 1) listen_[g.liste].elemente.reserve(g.anzahl, ablage_);
            const bool gemerkt = kind_gruppen_.size() == r.kinder.size();
            for (std::uint32_t i = 0; i < r.kinder.size(); ++i) {
                std::size_t platz = 0;
                std::uint32_t h = 0;
                const Gruppe& g = gruppen_[gemerkt ? kind_gruppen_[i] : gruppe_suchen(name_von(r.kinder[i]), platz, h)];
                if (g.anzahl > 1) listen_[g.liste].elemente.push_back(std::move(r.knoten[i]));
            }
        }
        // The table is done with before the entries take their room.
        if (!tafel_.empty()) tafel_ = {};
        const bool mit_text = r.hat_text && r.nur_text;
        k.art = Art::Abbildung;
        k.start = static_cast<std::uint32_t>(r.start);
        k.ende = static_cast<std::uint32_t>(ende);
        k.fluss = r.hat_text && !r.nur_text;
        // The entries after the attributes: in the node's list, or after the attributes left for later.
        // A subtree built late has its root's attributes built at once: its list is what was left.
        const std::size_t rest = (mit_text ? 1 : 0) + gruppen_.size();
        const std::string_view tag(r.tag_von, static_cast<std::size_t>(r.tag_bis - r.tag_von));
        const bool spaeter = r.attribute > 0 && !attribute_sofort(offen_);
        if (spaeter && mit_text) {
            // Attributes and text alone, the usual leaf with attributes: its text is left for later with them, the
            // bytes of its content following those of its start tag (a flat file has a million of these).
            k.eintraege.aufschieben(r.attribute + 1, std::string_view(r.tag_von, static_cast<std::size_t>(r.text_bis - r.tag_von)),
                                    static_cast<std::uint32_t>(r.name_ende), 0, ablage_, anker_);
            if (offen_ > 0) stapel_[offen_ - 1].unter += abschnitte(true, 0);
            return;
        }
        if (spaeter) {
            k.eintraege.aufschieben(r.attribute, tag, static_cast<std::uint32_t>(r.name_ende), rest, ablage_, anker_);
        } else {
            k.eintraege.reserve(r.attribute + rest, ablage_);
            attribute_eintragen(r, k.eintraege);
        }
        // An entry is filled in its place; after attributes left for later it is made aside and packed beside them.
        const auto anhaengen = [&](auto&& fuellen) {
            if (spaeter) {
                Eintrag e;
                fuellen(e);
                k.eintraege.rest_anhaengen(std::move(e));
            } else {
                fuellen(k.eintraege.emplace_back());
            }
        };
        if (mit_text) {
            anhaengen([&](Eintrag& e) {
                e.schluessel = "#text";
                e.schluessel_start = e.schluessel_ende = static_cast<std::uint32_t>(r.text_start);
                const std::string_view wert = getrimmt(text);
                e.wert.text = Knotentext(wert, anker_, &ablage_);
                skalar_setzen(e.wert, wert, r.text_start, inhalt_ende);
            });
        }
        // The groups go in the order of their first children, so the children's nodes and names are done
        // with front to back, and a long element's are given back while its entries fill.
        Knoten* const knoten = r.knoten.data();
        Rueckgabe knoten_frei(knoten), kinder_frei(r.kinder.data()), gruppen_frei(gruppen_.data());
        for (const Gruppe& gr : gruppen_) {
            const Kind& erstes = r.kinder[gr.erstes];
            anhaengen([&](Eintrag& e) {
                e.schluessel = schluessel(name_von(erstes), offen_ + 1);
                e.schluessel_ende = erstes.name_ende;
                if (gr.anzahl == 1) {
                    e.wert = std::move(knoten[gr.erstes]);
                    knoten_frei.bis(knoten + gr.erstes + 1);
                } else {
                    e.wert = std::move(listen_[gr.liste]);
                    e.wert.art = Art::Liste;
                    e.wert.start = e.wert.elemente.front().start;
                    e.wert.ende = e.wert.elemente.back().ende;
                }
                e.schluessel_start = e.wert.start;
            });
            kinder_frei.bis(r.kinder.data() + gr.erstes + 1);
            gruppen_frei.bis(&gr);
        }
        listen_.clear();
        if (r.kinder.size() >= LANGE_LISTE) {
            // What a long element took while it closed goes now, not when a later one is as long.
            r.kinder = {};
            r.knoten.verlassen();  // every node was moved from, and its pages went back
            gruppen_ = {};
            listen_ = {};
        }
        if (offen_ > 0) stapel_[offen_ - 1].unter += abschnitte(!k.fluss, unter);
    }
};

}  // namespace

std::string Element::text(const std::vector<Inhalt>& inhalt) {
    std::string aus;
    for (const auto& i : inhalt)
        if (const auto* t = std::get_if<Text>(&i)) aus += t->text;
    return std::string(yaml::zeichen::trimmen(aus));
}

bool Element::hat_text(const std::vector<Inhalt>& inhalt) {
    for (const auto& i : inhalt)
        if (const auto* t = std::get_if<Text>(&i); t && !yaml::zeichen::trimmen(t->text).empty()) return true;
    return false;
}

std::expected<std::optional<Element>, Lesefehler> einlesen(std::string_view text) {
    Elementbauer b;
    Leser<Elementbauer> l(text, b);
    if (!l.dokument()) return std::unexpected(*l.fehler);
    return std::move(b.wurzel);
}

std::optional<Ausschnitt> ausschnitt_einlesen(const yaml_baum::Dokument& d, const yaml_baum::Pfad& pfad) {
    const auto ganz = [&]() -> std::optional<Ausschnitt> {
        auto e = einlesen(d.text);
        if (!e || !*e) return std::nullopt;
        return Ausschnitt{std::move(**e), pfad};
    };
    const auto* erster = pfad.empty() ? nullptr : pfad.front().als_schluessel();
    if (!erster || !d.wurzel || d.wurzel->art != Art::Abbildung || d.wurzel->eintraege.size() != 1 ||
        d.wurzel->eintraege[0].schluessel != *erster)
        return ganz();
    // Down the tree while a step names a child element: a key of one, or a key of several and an index.
    const Knoten* el = &d.wurzel->eintraege[0].wert;
    std::string_view name = *erster;
    std::size_t weiter = 1, tiefe = 0;
    for (std::size_t i = 1; i < pfad.size();) {
        const auto* k = pfad[i].als_schluessel();
        if (!k || k->starts_with('@') || *k == "#text" || el->art != Art::Abbildung) break;
        const Eintrag* e = el->eintrag(*k);
        if (!e) break;
        if (e->wert.art == Art::Liste) {
            const auto* n = i + 1 < pfad.size() ? pfad[i + 1].als_index() : nullptr;
            if (!n || *n >= e->wert.elemente.size()) break;
            el = &e->wert.elemente[*n];
            i += 2;
        } else {
            el = &e->wert;
            i += 1;
        }
        name = *k;
        weiter = i;
        ++tiefe;
    }
    const std::size_t von = d.versatz[el->start], bis = d.versatz[el->ende];
    Elementbauer b;
    Leser<Elementbauer> l(std::string_view(d.text).substr(von, bis - von), b);
    if (!l.teil(el->start, tiefe) || !b.wurzel || b.wurzel->name != name) return ganz();
    yaml_baum::Pfad rest;
    rest.reserve(1 + pfad.size() - weiter);
    rest.push_back(yaml_baum::Teil::schluessel(std::string(name)));
    rest.insert(rest.end(), pfad.begin() + static_cast<std::ptrdiff_t>(weiter), pfad.end());
    return Ausschnitt{std::move(*b.wurzel), std::move(rest)};
}

std::expected<std::optional<Knoten>, Lesefehler> lesen(std::string_view text, bool alles_bauen, yaml_baum::Textanker* anker) {
    if (text.size() > yaml_baum::GROESSE_GRENZE) return std::unexpected(Lesefehler{1, std::string(yaml_baum::ZU_GROSS)});
    Knotenbauer b(true, !alles_bauen, anker);
    b.text_ende(text.data() + text.size());
    Leser<Knotenbauer> l(text, b);
    if (!l.dokument()) return std::unexpected(*l.fehler);
    if (!b.wurzel) return std::optional<Knoten>{};
    Knoten k;
    k.art = Art::Abbildung;
    k.start = 0;
    k.ende = l.gelesen();
    Eintrag& e = k.eintraege.emplace_back();
    e.schluessel = std::move(b.wurzel->name);
    e.schluessel_start = b.wurzel->start;
    e.schluessel_ende = b.wurzel->name_ende;
    e.wert = std::move(b.wurzel->knoten);
    return std::optional<Knoten>{std::move(k)};
}

namespace {

// NameStartChar and NameChar of the XML Name production.
bool name_anfang(char32_t c) {
    return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}
bool name_zeichen(char32_t c) {
    return name_anfang(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

bool name_gueltig(std::string_view name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size();) {
        const auto z = lk_vfs::utf8_zeichen_bei(name, i);
        if (!z.gueltig || !(i == 0 ? name_anfang(z.wert) : name_zeichen(z.wert))) return false;
        i += z.laenge;
    }
    return true;
}

Knoten skalar(std::string text, std::size_t start, std::size_t ende) {
    Knoten k;
    k.text = std::move(text);
    skalar_setzen(k, k.text, start, ende);
    return k;
}

std::optional<Ziel> finden(const Element& wurzel, const yaml_baum::Pfad& pfad) {
    if (pfad.empty()) return std::nullopt;
    const auto* erster = pfad.front().als_schluessel();
    if (!erster || *erster != wurzel.name) return std::nullopt;
    Ziel z;
    z.element = &wurzel;
    for (std::size_t i = 1; i < pfad.size(); ++i) {
        const bool letzter = i + 1 == pfad.size();
        const auto& t = pfad[i];
        if (z.art == Ziel::Art::Mehrere) {
            const auto* n = t.als_index();
            if (!n || *n >= z.mehrere.size()) return std::nullopt;
            z.element = z.mehrere[*n];
            z.mehrere.clear();
            z.art = Ziel::Art::Element;
            continue;
        }
        if (z.art != Ziel::Art::Element) return std::nullopt;
        const auto* k = t.als_schluessel();
        if (!k) return std::nullopt;
        const Element& e = *z.element;
        if (k->starts_with('@')) {
            if (!letzter) return std::nullopt;
            const std::string_view name = std::string_view(*k).substr(1);
            for (const auto& a : e.attribute) {
                if (a.name == name) {
                    z.art = Ziel::Art::Attribut;
                    z.attribut = &a;
                    return z;
                }
            }
            z.art = Ziel::Art::NeuesAttribut;
            z.name = std::string(name);
            return z;
        }
        if (*k == "#text") {
            if (!letzter) return std::nullopt;
            z.art = Ziel::Art::Text;
            return z;
        }
        std::vector<const Element*> kinder;
        for (const auto& in : e.inhalt)
            if (const auto* kind = als_element(in); kind && kind->name == *k) kinder.push_back(kind);
        if (kinder.empty()) {
            if (!letzter) return std::nullopt;
            z.art = Ziel::Art::NeuesKind;
            z.name = *k;
            return z;
        }
        if (kinder.size() == 1) {
            z.element = kinder.front();
        } else {
            z.art = Ziel::Art::Mehrere;
            z.mehrere = std::move(kinder);
        }
    }
    return z;
}

std::string entschluesseln(std::string_view text) {
    std::string aus;
    entschluesseln_an(aus, text);
    return aus;
}

std::string text_maskieren(std::string_view text) {
    std::string aus;
    aus.reserve(text.size());
    for (char c : text) {
        if (c == '&') aus += "&amp;";
        else if (c == '<') aus += "&lt;";
        else if (c == '>') aus += "&gt;";
        else aus += c;
    }
    return aus;
}

std::string attribut_maskieren(std::string_view text, char anfuehrung) {
    std::string aus;
    aus.reserve(text.size());
    for (char c : text) {
        if (c == '&') aus += "&amp;";
        else if (c == '<') aus += "&lt;";
        else if (c == '\'' && anfuehrung == '\'') aus += "&apos;";
        else if (c == '"' && anfuehrung != '\'') aus += "&quot;";
        else aus += c;
    }
    return aus;
}

std::string als_text(const nlohmann::ordered_json& wert) {
    if (wert.is_null()) return {};
    if (wert.is_string()) return wert.get<std::string>();
    try {
        return wert.dump();
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

std::optional<std::string> element_text(std::string_view name, const nlohmann::ordered_json& wert,
                                         std::string_view einzug, std::string_view einheit) {
    if (!name_gueltig(name)) return std::nullopt;
    std::string kopf = "<" + std::string(name);
    if (!wert.is_object()) {
        if (wert.is_null()) return kopf + "></" + std::string(name) + ">";
        return kopf + ">" + text_maskieren(als_text(wert)) + "</" + std::string(name) + ">";
    }
    std::string text;
    std::vector<std::string> kinder;
    const std::string innen = std::string(einzug) + std::string(einheit);
    for (auto it = wert.begin(); it != wert.end(); ++it) {
        const std::string& k = it.key();
        if (k.starts_with('@')) {
            if (!name_gueltig(std::string_view(k).substr(1))) return std::nullopt;
            kopf += " " + k.substr(1) + "=\"" + attribut_maskieren(als_text(it.value()), '"') + "\"";
        } else if (k == "#text") {
            text = text_maskieren(als_text(it.value()));
        } else if (it.value().is_array()) {
            for (const auto& item : it.value()) {
                auto kind = element_text(k, item, innen, einheit);
                if (!kind) return std::nullopt;
                kinder.push_back(std::move(*kind));
            }
        } else {
            auto kind = element_text(k, it.value(), innen, einheit);
            if (!kind) return std::nullopt;
            kinder.push_back(std::move(*kind));
        }
    }
    if (!kinder.empty()) {
        std::string aus = kopf + ">" + text;
        for (const auto& kind : kinder) aus += "\n" + innen + kind;
        return aus + "\n" + std::string(einzug) + "</" + std::string(name) + ">";
    }
    if (!text.empty()) return kopf + ">" + text + "</" + std::string(name) + ">";
    return kopf + "/>";
}

}  // namespace xml_baum

// The attributes of a start tag as the reader left them (the tag was read whole before, so the bytes hold
// only white space, names, "=" and quoted values): an entry "@name" per attribute, its value decoded, with
// the same positions as the reader's. When the bytes go on with ">" and the element's content, which is
// text alone (runs and CDATA), the entry "#text" follows: the text joined and trimmed, as the reader makes it.
void yaml_baum::nachbauen(std::string_view roh, std::uint32_t basis, Reihe<Eintrag>& ziel, Textanker* anker) {
    xml_baum::attribute_bauen(roh, basis, ziel, anker);
}

namespace xml_baum {
namespace {

// The attributes of a start tag left for later (see nachbauen).
void attribute_bauen(std::string_view roh, std::uint32_t basis, yaml_baum::Reihe<Eintrag>& ziel,
                     yaml_baum::Textanker* anker) {
    const std::size_t n = roh.size();
    std::size_t b = 0;       // byte in roh
    std::size_t z = basis;   // character index of b
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(roh[i]); };
    // Over one character.
    const auto weiter = [&] {
        b += byte(b) < 0x80 ? 1 : yaml::zeichen::laenge_schnell(roh, b);
        ++z;
    };
    const auto leer = [&] {
        for (;;) {
            if (b >= n) return;
            const std::uint8_t k = KLASSEN[byte(b)];
            if (k == xml_baum::LEER) {
                ++b;
                ++z;
            } else if (k == xml_baum::HOCH && xml_baum::hoch_leer_bei(roh, b) != 0) {
                weiter();
            } else {
                return;
            }
        }
    };
    std::string wert;
    for (;;) {
        leer();
        if (b >= n) break;
        if (roh[b] == '>') {
            ++b, ++z;
            xml_baum::text_nachbauen(roh.substr(b), z, ziel, anker);
            break;
        }
        const std::size_t start = z;
        const std::size_t name_von = b;
        while (b < n && (KLASSEN[byte(b)] == xml_baum::NAME ||
                         (KLASSEN[byte(b)] == xml_baum::HOCH && xml_baum::hoch_leer_bei(roh, b) == 0)))
            weiter();
        const std::string_view name = roh.substr(name_von, b - name_von);
        leer();
        ++b, ++z;  // "="
        leer();
        const char anfuehrung = roh[b];
        ++b, ++z;
        const std::size_t wert_start = z;
        const std::size_t wert_von = b;
        while (b < n && roh[b] != anfuehrung) weiter();
        const std::string_view w = roh.substr(wert_von, b - wert_von);
        const std::size_t wert_ende = z;
        ++b, ++z;
        Eintrag& e = ziel.emplace_back();
        e.schluessel = xml_baum::attribut_schluessel(name);
        e.schluessel_start = static_cast<std::uint32_t>(start);
        e.schluessel_ende = static_cast<std::uint32_t>(wert_start);
        if (w.find('&') == std::string_view::npos) {
            e.wert.text = Knotentext(w, anker);
            xml_baum::skalar_setzen(e.wert, w, wert_start, wert_ende);
        } else {
            wert.clear();
            xml_baum::entschluesseln_an(wert, w);
            e.wert.text = wert;
            xml_baum::skalar_setzen(e.wert, wert, wert_start, wert_ende);
        }
    }
}

}  // namespace
}  // namespace xml_baum

// An element left for later, read again from its bytes (which read without error before): its entries,
// everything below them built.
void xml_baum::teilbaum_bauen(std::string_view roh, std::uint32_t basis, std::uint32_t tiefe,
                              yaml_baum::Reihe<yaml_baum::Eintrag>& ziel, yaml_baum::Textanker* anker) {
    // Many of these are small (a record of a long list, built when it is shown): their storage is about their size.
    xml_baum::Knotenbauer b(false, true, anker, 2 * roh.size());
    b.text_ende(roh.data() + roh.size());
    xml_baum::Leser<xml_baum::Knotenbauer> l(roh, b);
    if (l.teil(basis, tiefe) && b.wurzel) ziel = std::move(b.wurzel->knoten.eintraege);
}
