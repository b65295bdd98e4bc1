// Reading YAML into the tree, and the lookups every edit shares.
#include "lk-app/dokumente/yaml_baum.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "lk-app/dokumente/json_baum.h"
#include "lk-app/dokumente/stapel.h"
#include "lk-app/dokumente/xml_baum.h"
#include "lk-app/dokumente/yaml_intern.h"

namespace yaml_baum {

using yaml::intern::Ereignis;
using yaml::intern::Typ;
using yaml::zeichen::leerraum;

const Eintrag* Knoten::eintrag(std::string_view schluessel) const {
    if (art != Art::Abbildung) return nullptr;
    for (const auto& e : eintraege)
        if (e.schluessel == schluessel) return &e;
    return nullptr;
}

bool Knoten::ist_null() const {
    return art == Art::Skalar && stil == Stil::Schlicht &&
           (text.empty() || text == "null" || text == "Null" || text == "NULL" || text == "~");
}

std::size_t einzug(std::string_view zeile) {
    std::size_t n = 0;
    while (n < zeile.size() && zeile[n] == ' ') ++n;
    return n;
}

namespace {

struct ZuTief {
    std::size_t zeile;
};

// The bytes a mapping left for later may not hold, looked up by byte: what refers across the text (anchors,
// aliases, tags, merge keys), explicit keys (a key without a value reads up to what follows the mapping),
// tabs, line breaks other than LF, a byte order mark. A mapping with any of them anywhere is built at once.
struct Verbotene {
    bool b[256] = {};
    constexpr Verbotene() {
        for (const unsigned char c : std::string_view("&*!<?\t\r\n\xC2\xE2\xEF")) b[c] = true;
    }
};
constexpr Verbotene VERBOTEN;

// Whether the byte at i of a line that passed VERBOTEN's look-up may stand in a mapping left for later.
bool erlaubt(std::string_view t, std::size_t i) {
    switch (static_cast<unsigned char>(t[i])) {
    case '<': return i + 1 >= t.size() || t[i + 1] != '<';
    case '?': return i + 1 < t.size() && t[i + 1] != ' ' && t[i + 1] != '\n';
    case 0xC2: return i + 1 >= t.size() || static_cast<unsigned char>(t[i + 1]) != 0x85;  // NEL
    case 0xE2:  // LS, PS
        return i + 2 >= t.size() || static_cast<unsigned char>(t[i + 1]) != 0x80 ||
               (static_cast<unsigned char>(t[i + 2]) != 0xA8 && static_cast<unsigned char>(t[i + 2]) != 0xA9);
    case 0xEF:  // byte order mark
        return i + 2 >= t.size() || static_cast<unsigned char>(t[i + 1]) != 0xBB || static_cast<unsigned char>(t[i + 2]) != 0xBF;
    default: return false;
    }
}

// A line that begins a document or holds a directive.
bool steuerzeile(std::string_view t, std::size_t a) {
    if (a < t.size() && t[a] == '%') return true;
    const std::string_view r = t.substr(a, 4);
    return (r.starts_with("---") || r.starts_with("...")) &&
           (r.size() == 3 || r[3] == ' ' || r[3] == '\n' || r[3] == '\t' || r[3] == '\r');
}

// Whether the bytes [a, b) hold nothing that VERBOTEN names and no document or directive line.
bool sauber(std::string_view t, std::size_t a, std::size_t b) {
    for (std::size_t i = a; i < b; ++i) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (!VERBOTEN.b[c]) continue;
        if (c == '\n') {
            if (i + 1 < b && steuerzeile(t, i + 1)) return false;
            continue;
        }
        if (!erlaubt(t, i)) return false;
    }
    return true;
}

void teilbaum_lesen(std::string_view roh, std::uint32_t basis, std::uint32_t tiefe, Reihe<Eintrag>& ziel,
                    Textanker* anker, Ablage& ablage);

// A mapping shorter than this is built at once: left for later it would keep about as much.
constexpr std::size_t AUFSCHUB_AB = 64;
// The same inside a mapping built later: each mapping built takes a reader of its own and reads what it
// leaves for later once more, which pays for a large one only.
constexpr std::size_t AUFSCHUB_INNEN_AB = 4096;

// Builds nodes from the parser's events as they come. The events' positions count from `basis` (a mapping
// built later is read from its own bytes, which begin at that character of the whole text).
class Bauer {
public:
    Bauer(yaml::intern::Ereignisleser& leser, const Zeichen& zeichen, std::string_view text, const Versatz& versatz,
          Textanker* anker, Ablage& ablage, std::size_t basis = 0, std::size_t spaeter_ab = 0)
        : leser_(leser), zeichen_(zeichen), text_(text), versatz_(versatz), anker_(anker), basis_(basis),
          spaeter_ab_(spaeter_ab), ablage_(ablage) {}

    bool anker = false;
    std::optional<ZuTief> zu_tief;

    // `platz`: the node is an item of a block sequence or the value of a block mapping.
    std::optional<Knoten> knoten(std::size_t tiefe, bool platz = false) {
        const Ereignis* ep = nehmen();
        if (!ep) return std::nullopt;
        const Ereignis& e = *ep;
        const std::size_t n = zeichen_.size();
        Knoten k;
        const std::size_t start = std::min(e.start, n);
        k.start = static_cast<std::uint32_t>(basis_ + start);
        switch (e.typ) {
        case Typ::Alias:
            anker = true;
            k.art = Art::Null;
            k.ende = static_cast<std::uint32_t>(basis_ + std::max<std::size_t>(start, std::min(e.ende, n)));
            return k;
        case Typ::Skalar:
            if (!e.anker.empty()) anker = true;
            k.art = Art::Skalar;
            k.text = skalar_text(e);
            k.stil = static_cast<Stil>(e.stil);
            k.ende = static_cast<std::uint32_t>(basis_ + std::max<std::size_t>(start, std::min(e.ende, n)));
            return k;
        case Typ::ListeStart:
        case Typ::AbbStart: {
            if (!e.anker.empty()) anker = true;
            if (tiefe + 1 > TIEFE_GRENZE) {
                zu_tief = ZuTief{e.zeile + 1};
                return std::nullopt;
            }
            const bool liste = e.typ == Typ::ListeStart;
            const Typ schluss = liste ? Typ::ListeEnde : Typ::AbbEnde;
            k.art = liste ? Art::Liste : Art::Abbildung;
            k.fluss = start < n && zeichen_[start] == (liste ? U'[' : U'{');
            if (spaeter_ab_ && platz && !liste && !k.fluss && tiefe >= 1 && e.anker.empty())
                if (auto v = vorschau(start)) return spaeter(std::move(k), tiefe, *v);
            std::size_t p = start + (k.fluss ? 1 : 0);
            // The members are gathered first and then kept in a list of their exact size in the storage.
            const std::size_t basis = liste ? elemente_.size() : eintraege_.size();
            for (;;) {
                const Ereignis* vorn = blick();
                if (!vorn) return std::nullopt;
                if (vorn->typ == schluss) break;
                auto kind = knoten(tiefe + 1, liste && !k.fluss);
                if (!kind) return std::nullopt;
                p = std::max<std::size_t>(p, kind->ende - basis_);
                if (liste) {
                    elemente_.neu() = std::move(*kind);
                    continue;
                }
                auto wert = knoten(tiefe + 1, !k.fluss);
                if (!wert) return std::nullopt;
                p = std::max<std::size_t>(p, wert->ende - basis_);
                Eintrag& eintrag = eintraege_.neu();
                eintrag.schluessel = kind->art == Art::Skalar ? kind->text : Knotentext("?");
                eintrag.schluessel_start = kind->start;
                eintrag.schluessel_ende = kind->ende;
                eintrag.wert = std::move(*wert);
            }
            if (liste) elemente_.abgeben(basis, k.elemente, ablage_);
            else eintraege_.abgeben(basis, k.eintraege, ablage_);
            const std::size_t s_ende = std::min(nehmen()->ende, n);
            k.ende = static_cast<std::uint32_t>(basis_ + ((k.fluss && s_ende >= p) ? s_ende : p));
            return k;
        }
        default: return std::nullopt;
        }
    }

private:
    // Where a block mapping that may be left for later stands: its line's first byte and character (before
    // it on that line only spaces and the dashes of block sequences), and the line that ends it as far as
    // the indentation tells (a quoted scalar may read on past it). Nothing when its bytes up to there hold
    // what must be built at once.
    struct Vorschau {
        std::size_t zeile_byte;
        std::size_t zeile_zeichen;
        std::size_t ende_byte;
    };
    std::optional<Vorschau> vorschau(std::size_t start) const {
        const std::string_view t = text_;
        const std::size_t k = versatz_[start];
        if (k > t.size()) return std::nullopt;
        const std::size_t a = k == 0 ? 0 : t.rfind('\n', k - 1) + 1;
        for (std::size_t i = a; i < k; ++i) {
            if (t[i] == ' ') continue;
            if (t[i] != '-' || i + 1 >= k || t[i + 1] != ' ') return std::nullopt;
        }
        const std::size_t spalte = k - a;
        if (start < spalte) return std::nullopt;
        // The lines up to the first one that holds more than a comment and begins left of the keys.
        std::size_t z = t.find('\n', k);
        while (z != std::string_view::npos) {
            const std::size_t b = z + 1;
            std::size_t i = b;
            while (i < t.size() && t[i] == ' ') ++i;
            if (i < t.size() && t[i] != '\n' && t[i] != '#' && i - b < spalte) {
                z = b;
                break;
            }
            z = t.find('\n', b);
        }
        const std::size_t ende = z == std::string_view::npos ? t.size() : z;
        if (ende - a < spaeter_ab_ || !sauber(t, a, ende)) return std::nullopt;
        return Vorschau{a, start - spalte, ende};
    }

    // The mapping whose start `k` holds, its events passed over and its list left for later. Its end and the
    // sections below it are what building it gives.
    std::optional<Knoten> spaeter(Knoten k, std::size_t tiefe, const Vorschau& v) {
        const std::size_t n = zeichen_.size();
        std::size_t p = k.start - basis_;
        std::uint32_t abschnitte = 0;
        // Whether each open collection is in flow style (the mapping's own first).
        std::vector<bool> fluss{false};
        while (!fluss.empty()) {
            const Ereignis* e = nehmen();
            if (!e) return std::nullopt;
            const std::size_t s = std::min(e->start, n);
            switch (e->typ) {
            case Typ::Alias:
            case Typ::Skalar:
                if (!e->anker.empty() || e->typ == Typ::Alias) anker = true;
                p = std::max(p, std::max(s, std::min(e->ende, n)));
                break;
            case Typ::ListeStart:
            case Typ::AbbStart: {
                if (!e->anker.empty()) anker = true;
                const bool f = s < n && zeichen_[s] == (e->typ == Typ::ListeStart ? U'[' : U'{');
                if (!f) ++abschnitte;
                fluss.push_back(f);
                break;
            }
            case Typ::ListeEnde:
            case Typ::AbbEnde:
                if (fluss.back()) p = std::max(p, std::min(e->ende, n));
                fluss.pop_back();
                break;
            default: return std::nullopt;
            }
        }
        k.ende = static_cast<std::uint32_t>(basis_ + p);
        const std::size_t ende = versatz_[p];
        const std::string_view roh = std::string_view(text_).substr(v.zeile_byte, ende - v.zeile_byte);
        const auto zeichen = static_cast<std::uint32_t>(basis_ + v.zeile_zeichen);
        // A quoted scalar that reads on past the lines looked through: its bytes are looked through now.
        if (ende > v.ende_byte && !sauber(text_, v.ende_byte, ende)) {
            teilbaum_lesen(roh, zeichen, static_cast<std::uint32_t>(tiefe), k.eintraege, anker_, ablage_);
            return k;
        }
        k.eintraege.teilbaum_aufschieben(roh, zeichen, static_cast<std::uint32_t>(tiefe), ablage_, anker_, Format::Yaml,
                                         abschnitte);
        return k;
    }

    // The event in front, not taken yet.
    const Ereignis* blick() {
        if (!vorn_) vorn_ = leser_.naechstes();
        return vorn_;
    }
    const Ereignis* nehmen() {
        const Ereignis* e = blick();
        vorn_ = nullptr;
        return e;
    }
    // A scalar's value refers to the text where it stands there as it reads (nothing escaped or folded):
    // the bytes from its start (inside the quotes) are its value.
    Knotentext skalar_text(const Ereignis& e) {
        const std::size_t l = e.text.size();
        if (l > Knotentext::KURZ && e.start < zeichen_.size()) {
            const std::size_t von = versatz_[e.start] + (e.stil == 1 || e.stil == 2 ? 1 : 0);
            if (von <= text_.size() && text_.size() - von >= l && std::memcmp(text_.data() + von, e.text.data(), l) == 0)
                return Knotentext(text_.substr(von, l), anker_, &ablage_);
        }
        return Knotentext(e.text, ablage_);
    }

    yaml::intern::Ereignisleser& leser_;
    const Zeichen zeichen_;
    std::string_view text_;
    const Versatz& versatz_;
    Textanker* anker_;
    const std::size_t basis_;
    // Mappings of at least this many bytes may be left for later (0: none).
    const std::size_t spaeter_ab_;
    const Ereignis* vorn_ = nullptr;
    // For the node lists and the longer texts.
    Ablage& ablage_;
    Stapel<Knoten> elemente_;
    Stapel<Eintrag> eintraege_;
};

// Builds the entries of a block mapping from its bytes: its first line from its start (where spaces and
// the dashes of block sequences stand before its first key), read as a text of its own with those dashes
// as spaces, which reads as the mapping did in the whole text.
void teilbaum_lesen(std::string_view roh, std::uint32_t basis, std::uint32_t tiefe, Reihe<Eintrag>& ziel,
                    Textanker* anker, Ablage& ablage) {
    std::string eingabe(roh);
    for (std::size_t i = 0; i < eingabe.size();) {
        if (eingabe[i] == ' ') {
            ++i;
        } else if (eingabe[i] == '-' && i + 1 < eingabe.size() && eingabe[i + 1] == ' ') {
            eingabe[i] = ' ';
        } else {
            break;
        }
    }
    const Versatz versatz(std::make_shared<const Zeichentabelle>(eingabe));
    yaml::intern::Ereignisleser leser(eingabe, TIEFE_GRENZE);
    while (const Ereignis* e = leser.naechstes())
        if (e->typ == Typ::DokStart) break;
    // The bytes of the text are the ones referred to (the dashes are no text of a node).
    Bauer b(leser, Zeichen(*versatz.tabelle(), eingabe), roh, versatz, anker, ablage, basis, AUFSCHUB_INNEN_AB);
    auto k = b.knoten(tiefe);
    // The bytes read as this mapping when the whole text was read.
    if (!k || k->art != Art::Abbildung) throw std::logic_error("teilbaum_bauen: YAML liest sich nicht");
    ziel = std::move(k->eintraege);
}

}  // namespace

std::expected<Dokument, yaml::Fehler> Dokument::lesen(std::string_view text) {
    if (text.size() > GROESSE_GRENZE) return std::unexpected(yaml::Fehler{std::nullopt, std::string(ZU_GROSS)});
    Dokument d = roh(text, Format::Yaml);
    if (auto f = yaml_lesen(d)) return std::unexpected(std::move(*f));
    return d;
}

std::optional<yaml::Fehler> Dokument::yaml_lesen(Dokument& d, bool alles_bauen) {
    const std::string_view text = d.text;

    // The first document is built as its events come; the rest of the stream is only looked through.
    yaml::intern::Ereignisleser leser(text, TIEFE_GRENZE);
    std::size_t starts = 0;
    bool erster = false;
    std::optional<std::size_t> zweiter_start;
    std::optional<std::pair<std::size_t, std::size_t>> erstes_ende;
    std::optional<Knoten> wurzel;
    bool b_anker = false;
    std::optional<ZuTief> b_zu_tief;
    Textanker anker(d.text.geteilt());
    Ablage ablage;
    while (const Ereignis* e = leser.naechstes()) {
        if (e->typ == Typ::Alias || !e->anker.empty()) d.anker = true;
        if (e->typ == Typ::DokEnde && erster && !erstes_ende) erstes_ende = std::pair{e->start, e->ende};
        if (e->typ != Typ::DokStart) continue;
        ++starts;
        if (erster) {
            if (!zweiter_start) zweiter_start = e->start;
            continue;
        }
        erster = true;
        // Mappings are left for later only in a text without directives, where each reads alone as it did here.
        const bool spaeter = !alles_bauen && !text.starts_with('%') && text.find("\n%") == std::string_view::npos;
        Bauer b(leser, d.zeichen(), text, d.versatz, &anker, ablage, 0, spaeter ? AUFSCHUB_AB : 0);
        wurzel = b.knoten(0);
        b_anker = b.anker;
        b_zu_tief = b.zu_tief;
    }
    if (leser.zu_tief()) {
        const std::size_t z = leser.zu_tief()->zeile + 1;
        return yaml::Fehler{z, fmt::format("Zeile {}: zu tief verschachtelt", z)};
    }
    if (leser.fehler()) return *leser.fehler();
    d.mehrere = starts >= 2;
    // The first document ends at its "..." line, else where the next document starts.
    d.dok_ende_ = d.zeilen.size();
    const auto zeichen_zeile = [&](std::size_t pos) { return d.zeile_von(std::min(pos, d.zeichen().size())); };
    if (erstes_ende && erstes_ende->second > erstes_ende->first)
        d.dok_ende_ = zeichen_zeile(erstes_ende->first);
    else if (zweiter_start)
        d.dok_ende_ = zeichen_zeile(*zweiter_start);
    for (std::size_t i = 0; i < d.zeichen().size() && !d.gesperrt_; ++i) {
        const char32_t c = d.zeichen()[i];
        const bool cr_allein = c == '\r' && (i + 1 == d.zeichen().size() || d.zeichen()[i + 1] != '\n');
        d.gesperrt_ = cr_allein || (c != '\n' && c != '\r' && yaml::zeichen::umbruch(c));
    }
    if (!d.gesperrt_) d.gesperrt_ = yaml::intern::explizite_schluessel(text);
    if (erster) {
        d.wurzel = std::move(wurzel);
        if (b_zu_tief)
            return yaml::Fehler{b_zu_tief->zeile, fmt::format("Zeile {}: zu tief verschachtelt", b_zu_tief->zeile)};
        d.anker = d.anker || b_anker;
    }
    return std::nullopt;
}

std::expected<Dokument, yaml::Fehler> Dokument::lesen_als(std::string_view text, Format format) {
    if (text.size() > GROESSE_GRENZE) return std::unexpected(yaml::Fehler{std::nullopt, std::string(ZU_GROSS)});
    if (format == Format::Yaml) return lesen(text);
    return lesen_als(kopie(text), format);
}

void teilbaum_bauen(Format format, std::string_view roh, std::uint32_t basis, std::uint32_t tiefe, Reihe<Eintrag>& ziel,
                    Textanker* anker) {
    switch (format) {
    case Format::Xml: return xml_baum::teilbaum_bauen(roh, basis, tiefe, ziel, anker);
    case Format::Json: return json_baum::teilbaum_bauen(roh, basis, tiefe, ziel, anker);
    case Format::Yaml: {
        // Mappings built later share one storage: each in a block of its own would hold far more than it
        // needs for as long as it lives.
        static std::mutex sperre;
        static Ablage ablage;
        const std::lock_guard<std::mutex> l(sperre);
        return teilbaum_lesen(roh, basis, tiefe, ziel, anker, ablage);
    }
    }
    throw std::logic_error("teilbaum_bauen: Format ohne Aufschub");
}

namespace {

// The tree of a JSON or XML text; its texts may refer to the text, which they hold.
std::expected<std::optional<Knoten>, yaml::Fehler> baum_lesen(const std::shared_ptr<const std::string>& text,
                                                               Format format, bool alles_bauen) {
    Textanker anker(text);
    if (format == Format::Json) {
        if (auto w = json_baum::lesen(*text, &anker, alles_bauen)) return std::move(*w);
        else return std::unexpected(yaml::Fehler{w.error().zeile, std::move(w.error().meldung)});
    }
    if (auto w = xml_baum::lesen(*text, alles_bauen, &anker)) return std::move(*w);
    else return std::unexpected(yaml::Fehler{w.error().zeile, std::move(w.error().meldung)});
}

}  // namespace

std::expected<Dokument, yaml::Fehler> Dokument::lesen_als(std::string&& text, Format format, bool alles_bauen) {
    if (text.size() > GROESSE_GRENZE) return std::unexpected(yaml::Fehler{std::nullopt, std::string(ZU_GROSS)});
    if (format == Format::Yaml) {
        Dokument d = roh(std::move(text), Format::Yaml);
        if (auto f = yaml_lesen(d, alles_bauen)) {
            d.wurzel.reset();  // its texts may hold the text
            text = std::move(d.text).nehmen();  // the caller keeps its text
            return std::unexpected(std::move(*f));
        }
        return d;
    }
    // Any other value counts as XML.
    if (format != Format::Json) format = Format::Xml;
    // The tree is read from the document's own text, which its texts may refer to.
    Quelltext quelle(std::move(text));
    auto wurzel = baum_lesen(quelle.geteilt(), format, alles_bauen);
    // On an error the caller keeps its text (nothing refers to it any more).
    if (!wurzel) {
        text = std::move(quelle).nehmen();
        return std::unexpected(std::move(wurzel.error()));
    }
    Dokument d = roh(std::move(quelle), format);
    d.wurzel = std::move(*wurzel);
    return d;
}

std::expected<Dokument, yaml::Fehler> Dokument::lesen_als(std::shared_ptr<const std::string> text, Format format,
                                                      bool alles_bauen) {
    if (!text) text = std::make_shared<const std::string>();
    if (text->size() > GROESSE_GRENZE) return std::unexpected(yaml::Fehler{std::nullopt, std::string(ZU_GROSS)});
    if (format == Format::Yaml) {
        Dokument d = roh(Quelltext(std::move(text)), Format::Yaml);
        if (auto f = yaml_lesen(d, alles_bauen)) return std::unexpected(std::move(*f));
        return d;
    }
    if (format != Format::Json) format = Format::Xml;
    auto wurzel = baum_lesen(text, format, alles_bauen);
    if (!wurzel) return std::unexpected(std::move(wurzel.error()));
    Dokument d = roh(Quelltext(std::move(text)), format);
    d.wurzel = std::move(*wurzel);
    return d;
}

const Knoten* Dokument::knoten(const Pfad& pfad) const {
    if (!wurzel) return nullptr;
    const Knoten* k = &*wurzel;
    for (const Teil& t : pfad) {
        if (const auto* i = t.als_index()) {
            if (k->art != Art::Liste || *i >= k->elemente.size()) return nullptr;
            k = &k->elemente[*i];
        } else {
            const Eintrag* e = k->eintrag(*t.als_schluessel());
            if (!e) return nullptr;
            k = &e->wert;
        }
    }
    return k;
}

std::size_t Dokument::zeile_von(std::size_t pos) const {
    auto it = std::upper_bound(zeilen.begin(), zeilen.end(), pos);
    return static_cast<std::size_t>(it - zeilen.begin()) - 1;
}

std::size_t Dokument::spalte(std::size_t pos) const {
    const std::size_t a = zeilen_start(zeile_von(pos));
    return pos > a ? pos - a : 0;
}

// A byte order mark stands before the first line: it takes no column and never moves with a line. The line
// after the table's last one starts at the end of the text: the members of a key on a last line without a
// line end would begin there.
std::size_t Dokument::zeilen_start(std::size_t zeile) const {
    if (zeile == 0) return bom_;
    return zeile < zeilen.size() ? std::size_t{zeilen[zeile]} : zeichen().size();
}

std::size_t Dokument::zeilen_ende(std::size_t zeile) const {
    return zeile + 1 < zeilen.size() ? zeilen[zeile + 1] - 1 : zeichen().size();
}

std::string Dokument::zeilen_text(std::size_t zeile) const { return std::string(zeilen_sicht(zeile)); }

std::string_view Dokument::zeilen_sicht(std::size_t zeile) const {
    const std::size_t n = zeichen().size();
    const std::size_t a = std::min(zeilen_start(zeile), n);
    const std::size_t b = std::min(zeilen_ende(zeile), n);
    return std::string_view(text).substr(versatz[a], versatz[b] - versatz[a]);
}

bool Dokument::leer_zeile(std::size_t zeile) const {
    const std::size_t b = std::min(zeilen_ende(zeile), zeichen().size());
    for (std::size_t i = zeilen_start(zeile); i < b; ++i)
        if (!leerraum(zeichen()[i])) return false;
    return true;
}

std::size_t Dokument::letzte_zeile(const Knoten& k) const {
    const std::size_t n = zeichen().size();
    const std::size_t s = std::min<std::size_t>(k.start, n);
    const std::size_t e = std::min(n, std::max<std::size_t>(k.ende, s + 1));
    for (std::size_t i = e; i > s; --i)
        if (!leerraum(zeichen()[i - 1])) return zeile_von(i - 1);
    return zeile_von(s);
}

std::optional<std::size_t> Dokument::strich_vor(const Knoten& k) const {
    std::size_t i = std::min<std::size_t>(k.start, zeichen().size());
    while (i > 0) {
        const char32_t c = zeichen()[i - 1];
        if (leerraum(c)) {
            --i;
            continue;
        }
        // Comments between the dash and the node ("-  # note" or comment lines) are passed over.
        const std::size_t a = zeilen_start(zeile_von(i - 1));
        std::optional<std::size_t> raute;
        for (std::size_t j = a; j < i; ++j) {
            if (zeichen()[j] == '#' && (j == a || leerraum(zeichen()[j - 1]))) {
                raute = j;
                break;
            }
        }
        if (raute && *raute < i - 1 + 1 && k.start > *raute) {
            bool nur_leer_davor = true;
            for (std::size_t j = a; j < *raute; ++j)
                if (!leerraum(zeichen()[j]) && zeichen()[j] != '-') nur_leer_davor = false;
            if (nur_leer_davor) {
                i = *raute;
                continue;
            }
        }
        if (c == '-') return i - 1;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Bereich> Dokument::bereich(const Pfad& pfad) const {
    if (pfad.empty()) {
        Bereich b{0, 0, dok_ende_};
        if (wurzel && wurzel->art == Art::Abbildung && !wurzel->eintraege.empty())
            b.einzug = spalte(wurzel->eintraege.front().schluessel_start);
        return b;
    }
    const Pfad eltern(pfad.begin(), pfad.end() - 1);
    const Knoten* p = knoten(eltern);
    if (!p) return std::nullopt;
    std::size_t linie = 0, spalte_ = 0;
    const Knoten* ziel = nullptr;
    Bereich b;
    if (const auto* s = pfad.back().als_schluessel()) {
        const Eintrag* e = p->eintrag(*s);
        if (!e) return std::nullopt;
        linie = zeile_von(e->schluessel_start);
        spalte_ = spalte(e->schluessel_start);
        ziel = &e->wert;
        // Past the line table when the key stands on a last line without a line end.
        b.erste = linie + 1;
    } else {
        const std::size_t i = *pfad.back().als_index();
        if (p->art != Art::Liste || i >= p->elemente.size()) return std::nullopt;
        ziel = &p->elemente[i];
        auto strich = strich_vor(*ziel);
        if (!strich) return std::nullopt;
        linie = zeile_von(*strich);
        spalte_ = spalte(*strich);
        b.erste = linie;
    }
    if (ziel->art == Art::Abbildung && !ziel->fluss && !ziel->eintraege.empty())
        b.einzug = spalte(ziel->eintraege.front().schluessel_start);
    else
        b.einzug = spalte_ + 2;
    b.ende = zeilen.size();
    for (std::size_t l = linie + 1; l < zeilen.size(); ++l) {
        if (leer_zeile(l)) continue;
        if (einzug(zeilen_text(l)) <= spalte_) {
            b.ende = l;
            break;
        }
    }
    return b;
}

bool Dokument::im_fluss(const Pfad& pfad) const {
    if (!wurzel) return false;
    const Knoten* k = &*wurzel;
    if (k->fluss) return true;
    for (const Teil& t : pfad) {
        if (const auto* i = t.als_index()) {
            if (k->art != Art::Liste || *i >= k->elemente.size()) return false;
            k = &k->elemente[*i];
        } else {
            const Eintrag* e = k->eintrag(*t.als_schluessel());
            if (!e) return false;
            k = &e->wert;
        }
        if (k->fluss) return true;
    }
    return false;
}

std::string Dokument::ersetzen(std::size_t von, std::size_t bis, std::string_view neu) const {
    const std::size_t n = zeichen().size();
    const std::size_t a = versatz[std::min(von, n)];
    const std::size_t b = versatz[std::min(bis, n)];
    std::string aus;
    aus.reserve(a + neu.size() + (text.size() - b));
    aus.append(text, 0, a);
    aus.append(neu);
    aus.append(text, b, std::string::npos);
    return aus;
}

std::optional<std::string> Dokument::nullwort_weg(const Knoten& k) const {
    if (!k.ist_null() || k.start >= k.ende) return std::nullopt;
    std::size_t a = k.start;
    while (a > zeilen_start(zeile_von(k.start)) && zeichen()[a - 1] == ' ') --a;
    return ersetzen(a, k.ende, "");
}

}  // namespace yaml_baum
