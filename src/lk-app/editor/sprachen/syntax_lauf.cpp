// The line parser of the grammar engine: at each position the leftmost match among the rules of the top
// context wins (the earlier rule on a tie); its action changes the context stack and its scopes become
// scope-stack operations. Every regex search runs under Oniguruma's retry limits, and the parser bounds
// the work at one position, the work on one line and the depth of the stack, so that no grammar and no
// text can hang the editor.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <mutex>
#include <unordered_map>

#include "lk-app/editor/sprachen/onig_tabelle.h"
#include "lk-app/editor/sprachen/syntax_modell.h"

namespace editor::sprachen::syntax::modell {

namespace {

// A regex may backtrack this often at one start position and over one whole search.
constexpr unsigned long RETRY_JE_TREFFER = 1'000'000;
constexpr unsigned long RETRY_JE_SUCHE = 20'000'000;
// Stack changes without progress at one position, and frames on the stack.
constexpr int OHNE_FORTSCHRITT = 64;
constexpr std::size_t TIEFE = 512;
// Patterns run over captured text, nested.
constexpr int FANG_TIEFE = 8;

OnigMatchParam* grenzen() {
    static OnigMatchParam* mp = [] {
        const onig::Tabelle& o = onig::onig();
        OnigMatchParam* p = o.parameter_neu();
        o.parameter_anfangen(p);
        o.grenze_je_treffer(p, RETRY_JE_TREFFER);
        o.grenze_je_suche(p, RETRY_JE_SUCHE);
        return p;
    }();
    return mp;
}

std::string onig_text(int code, OnigErrorInfo* info = nullptr) {
    OnigUChar puffer[ONIG_MAX_ERROR_MESSAGE_LEN];
    if (info) onig::onig().fehlertext(puffer, code, info);
    else onig::onig().fehlertext(puffer, code);
    return reinterpret_cast<const char*>(puffer);
}

bool hat_escape(std::string_view q, char zeichen) {
    for (std::size_t i = 0; i + 1 < q.size(); ++i) {
        if (q[i] != '\\') continue;
        if (q[i + 1] == zeichen) return true;
        ++i;
    }
    return false;
}

struct Kompiliert {
    OnigRegex re = nullptr;
    OnigRegion* region = nullptr;
    Suchstand stand;
    ~Kompiliert() {
        if (region) onig::onig().region_freigeben(region, 1);
        if (re) onig::onig().freigeben(re);
    }
};

std::expected<OnigRegex, std::string> kompilieren(std::string_view quelle) {
    auto re = regex_kompilieren(quelle);
    if (!re) return std::unexpected(re.error());
    return static_cast<OnigRegex>(*re);
}

// The regex text with back-references replaced by the escaped captured texts.
std::string mit_faengen(std::string_view q, const std::vector<std::string>& faenge) {
    std::string aus;
    for (std::size_t i = 0; i < q.size(); ++i) {
        if (q[i] == '\\' && i + 1 < q.size()) {
            const char n = q[i + 1];
            if (n >= '1' && n <= '9') {
                const auto nr = static_cast<std::size_t>(n - '0');
                const std::string& t = nr < faenge.size() ? faenge[nr] : std::string();
                for (char c : t) {
                    if (std::string_view("\\|(){}[]^$.*+?-#/ \t").find(c) != std::string_view::npos) aus += '\\';
                    aus += c;
                }
            } else {
                aus += q[i];
                aus += n;
            }
            ++i;
            continue;
        }
        aus += q[i];
    }
    return aus;
}

// Regexes made from a pattern and captured texts (heredoc ends and the like), kept for reuse.
Kompiliert* dynamisch(const std::string& quelle, std::string& fehler) {
    static std::unordered_map<std::string, std::unique_ptr<Kompiliert>> vorrat;
    if (const auto it = vorrat.find(quelle); it != vorrat.end()) return it->second.get();
    if (vorrat.size() > 256) vorrat.clear();
    auto re = kompilieren(quelle);
    if (!re) {
        fehler = re.error();
        return nullptr;
    }
    auto k = std::make_unique<Kompiliert>();
    k->re = *re;
    k->region = onig::onig().region_neu();
    return vorrat.emplace(quelle, std::move(k)).first->second.get();
}

std::atomic<bool>& abkuerzungen_an() {
    static std::atomic<bool> an{true};
    return an;
}

std::uint64_t& epoche() {
    static std::uint64_t e = 0;
    return e;
}

const Kontext* aufloesen_ziel(const Ziel& z, const Modell& m) {
    if (z.direkt) return z.direkt;
    if (z.gesucht) return z.gefunden;
    z.gesucht = true;
    if (z.bereich.empty()) {
        const auto it = m.benannt.find(z.name);
        z.gefunden = it == m.benannt.end() ? nullptr : it->second;
        return z.gefunden;
    }
    const Grammatik* g = z.bereich.starts_with("name:") ? m.satz->nach_name(z.bereich.substr(5))
                                                         : m.satz->nach_bereich(z.bereich);
    const Modell* ziel = nullptr;
    if (g) {
        auto mm = modell_von(*g);
        if (mm) ziel = *mm;
    } else if (z.bereich == m.bereich) {
        ziel = &m;
    }
    if (!ziel) return nullptr;
    if (z.name.empty()) {
        z.gefunden = ziel->haupt;
    } else {
        const auto it = ziel->benannt.find(z.name);
        z.gefunden = it == ziel->benannt.end() ? nullptr : it->second;
    }
    return z.gefunden;
}

const std::vector<const Regel*>& regeln_von(const Kontext& k) {
    if (k.geflacht) return k.regeln;
    k.geflacht = true;
    // Includes are flattened in order; a context reached a second time adds nothing (its rules could
    // never win over their first occurrence), which also ends include cycles.
    std::vector<const Kontext*> besucht;
    std::vector<std::pair<const Kontext*, std::size_t>> weg;
    auto betreten = [&](const Kontext* c) {
        if (!c || std::ranges::find(besucht, c) != besucht.end()) return;
        besucht.push_back(c);
        weg.emplace_back(c, 0);
    };
    const Kontext* proto = k.modell->prototyp;
    if (k.mit_prototyp_eintrag && proto && proto != &k) {
        betreten(proto);
        while (!weg.empty()) {
            auto& [c, i] = weg.back();
            if (i >= c->eintraege.size()) {
                weg.pop_back();
                continue;
            }
            const Eintrag& e = c->eintraege[i++];
            if (e.regel) k.regeln.push_back(e.regel);
            else betreten(aufloesen_ziel(e.include, *c->modell));
        }
    }
    betreten(&k);
    while (!weg.empty()) {
        auto& [c, i] = weg.back();
        if (i >= c->eintraege.size()) {
            weg.pop_back();
            continue;
        }
        const Eintrag& e = c->eintraege[i++];
        if (e.regel) k.regeln.push_back(e.regel);
        else betreten(aufloesen_ziel(e.include, *c->modell));
    }
    for (const Regel* r : k.regeln)
        if (r->muster && r->muster->rueckbezug) k.braucht_fang = true;
    if (k.waehrend && k.waehrend->rueckbezug) k.braucht_fang = true;
    return k.regeln;
}

// Which bytes and byte pairs (hashed) a line holds. Built once per line, it tells with a few bit tests
// per pattern whether the pattern's pieces can be in the line at all, where a pass over the line for every
// pattern cost a tenth of the colouring.
class Zeilenbild {
public:
    static std::uint16_t paar(unsigned char a, unsigned char b) {
        return static_cast<std::uint16_t>(((std::uint32_t{a} << 8 | b) * 0x9E3779B1u) >> 22);
    }
    void fuellen(std::string_view z) {
        for (std::size_t i = 0; i < z.size(); ++i) {
            const auto c = static_cast<unsigned char>(z[i]);
            bytes_[c] = true;
            if (i + 1 < z.size()) paare_[paar(c, static_cast<unsigned char>(z[i + 1]))] = true;
        }
    }
    bool byte(unsigned char c) const { return bytes_[c]; }
    bool paare(const std::vector<std::uint16_t>& ps) const {
        return std::ranges::all_of(ps, [&](std::uint16_t p) { return paare_[p]; });
    }
    // Whether a piece of `m` may be here at all, in one step however many pieces it has.
    bool vielleicht(const Muster& m) const { return (m.stueck_bytes & bytes_).any() || (m.stueck_erste & paare_).any(); }

private:
    std::bitset<256> bytes_;
    std::bitset<1024> paare_;
};

// Whether `zeile` holds one of the pattern's pieces; the picture of the whole line (of which `zeile` is
// a part) rules out most pieces without looking at the text.
bool stueck_in(const Muster& m, const Zeilenbild& bild, std::string_view zeile) {
    if (!bild.vielleicht(m)) return false;
    for (std::size_t i = 0; i < m.stuecke.size(); ++i) {
        const std::string& s = m.stuecke[i];
        if (s.size() == 1 ? !bild.byte(static_cast<unsigned char>(s[0])) : !bild.paare(m.stueck_paare[i])) continue;
        if (zeile.find(s) != std::string_view::npos) return true;
    }
    return false;
}

// The bounds of a match's groups, copied out of the regex's own region before the next search.
struct Gruppen {
    std::vector<int> beg;
    std::vector<int> end;
    void von(const OnigRegion& r) {
        beg.assign(r.beg, r.beg + r.num_regs);
        end.assign(r.end, r.end + r.num_regs);
    }
    std::size_t anzahl() const { return beg.size(); }
};

struct Treffer {
    int start = -1;
    int ende = -1;
    OnigRegion* region = nullptr;
    const Regel* regel = nullptr;
    const Muster* muster = nullptr;
    std::size_t escape_rahmen = SIZE_MAX;  // an escape that closes the embedding at this frame
};

class Lauf {
public:
    Lauf(Zustand& z, std::string_view text, bool erste, std::vector<Op>& ops)
        : z_(z), zeile_(text), text_(text), erste_(erste), ops_(ops) {
        anker_.assign(z_.size(), -1);
    }

    std::expected<Zeilenlauf, std::string> los() {
        std::size_t pos = 0;
        if (auto w = waehrend_pruefen(pos); !w) return std::unexpected(w.error());
        if (auto r = laufen(pos, text_.size(), 0); !r) return std::unexpected(r.error());
        if (schnitt_ != std::string_view::npos && !text_.empty() && schnitt_ < text_.size() - 1) {
            // The line end still counts, so that what ends with the line (a line comment, a string that
            // may not span lines) ends as it would; a little more work is allowed for that.
            grenze_ = schritte_ + SCHRITTE_ZEILENENDE;
            if (auto r = laufen(text_.size() - 1, text_.size(), 0); !r) return std::unexpected(r.error());
        }
        return Zeilenlauf{schnitt_, schritte_};
    }

private:
    void op(std::size_t stelle, Op::Art art, std::uint32_t wert = 0) { ops_.push_back({stelle, art, wert}); }

    void meta_auf(const Rahmen& f, std::size_t s) {
        if (f.kontext->clear != 0) op(s, Op::Leeren, f.kontext->clear < 0 ? UINT32_MAX : static_cast<std::uint32_t>(f.kontext->clear));
        for (ScopeId id : f.meta) op(s, Op::Push, id);
    }
    void inhalt_auf(const Rahmen& f, std::size_t s) {
        for (ScopeId id : f.inhalt) op(s, Op::Push, id);
    }
    void inhalt_zu(const Rahmen& f, std::size_t s) {
        for (std::size_t i = 0; i < f.inhalt.size(); ++i) op(s, Op::Pop);
    }
    void meta_zu(const Rahmen& f, std::size_t s) {
        for (std::size_t i = 0; i < f.meta.size(); ++i) op(s, Op::Pop);
        if (f.kontext->clear != 0) op(s, Op::Zurueck);
    }

    void rahmen_weg() {
        z_.pop_back();
        anker_jetzt_ = anker_.back();
        anker_.pop_back();
    }

    // Searches one pattern from `pos`, using the result cached for this line where it still holds.
    std::expected<bool, std::string> suchen(const Muster& m0, const std::vector<std::string>* faenge,
                                            std::size_t pos, std::size_t ende, int anker, Treffer& t) {
        auto& m = const_cast<Muster&>(m0);
        const auto* anfang = reinterpret_cast<const OnigUChar*>(text_.data());
        const auto* schluss = anfang + ende;
        const bool a = m.hat_a && erste_ && pos == 0;
        const bool g = m.hat_g && anker == static_cast<int>(pos);
        // \A and \G fail by the search's options where they may not match, so that one compiled regex
        // serves every variant.
        OnigOptionType optionen = ONIG_OPTION_NONE;
        if (m.hat_a && !a) optionen |= ONIG_OPTION_NOT_BEGIN_STRING;
        if (m.hat_g && !g) optionen |= ONIG_OPTION_NOT_BEGIN_POSITION;
        OnigRegex re = nullptr;
        OnigRegion* region = nullptr;
        Suchstand* stand = nullptr;
        if (m.rueckbezug && faenge) {
            std::string fehler;
            Kompiliert* k = dynamisch(mit_faengen(m.quelle, *faenge), fehler);
            if (!k) return std::unexpected(fmt::format("Muster „{}“: {}", m.quelle, fehler));
            re = k->re;
            region = k->region;
            stand = &k->stand;
        } else {
            if (!m.fehler.empty()) return std::unexpected(fmt::format("Muster „{}“: {}", m.quelle, m.fehler));
            // With the shortcuts the regex is compiled with its keyword lists as trees (the same matches).
            const bool baum = abkuerzungen();
            if (m.re && m.re_baum != baum) {
                onig::onig().freigeben(static_cast<OnigRegex>(m.re));
                m.re = nullptr;
            }
            if (!m.re) {
                std::expected<OnigRegex, std::string> r = std::unexpected(std::string());
                if (baum) {
                    const std::string b = wortlisten_als_baum(m.quelle);
                    if (b != m.quelle) r = kompilieren(b);
                }
                if (!r) r = kompilieren(m.quelle);
                if (!r) {
                    m.fehler = r.error();
                    return std::unexpected(fmt::format("Muster „{}“: {}", m.quelle, m.fehler));
                }
                m.re = *r;
                m.re_baum = baum;
            }
            if (!m.bereich[a][g]) m.bereich[a][g] = onig::onig().region_neu();
            re = static_cast<OnigRegex>(m.re);
            region = static_cast<OnigRegion*>(m.bereich[a][g]);
            stand = &m.stand;
        }
        // A search from an earlier position still gives the leftmost match when that lies at or after
        // `pos`; \G ties a search to its start, so those are not kept. A regex filled in with captured
        // texts (an end that repeats what began its context) is kept too: searched afresh at every
        // step, a line long enough made that quadratic.
        const int variante = a * 2 + g;
        const bool merken = !g && (stand == &m.stand || abkuerzungen());
        ++schritte_;
        if (merken && stand->zeile == epoche_ && stand->variante == variante && stand->gesucht_ab <= pos &&
            (stand->treffer < 0 || stand->treffer >= static_cast<int>(pos))) {
            if (stand->treffer < 0) return false;
            t.start = region->beg[0];
            t.ende = region->end[0];
            t.region = region;
            return true;
        }
        // Whatever the search gives, the region (shared by the variants of a filled-in regex) is this
        // variant's now.
        stand->zeile = epoche_;
        stand->variante = variante;
        stand->gesucht_ab = pos;
        stand->treffer = -1;
        if (stand == &m.stand && !moeglich(m, ende)) return false;
        const int r = onig::onig().suchen_mit(re, anfang, schluss, anfang + pos, schluss, region, optionen, grenzen());
        // A search costs a little for itself and what it passed over.
        schritte_ += SCHRITTE_JE_SUCHE + (r >= 0 ? static_cast<std::size_t>(r) : ende) - pos;
        if (r == ONIG_MISMATCH) return false;
        if (r < 0) {
            stand->zeile = 0;
            return std::unexpected(fmt::format("Muster „{}“: {}", m.quelle.substr(0, 200), onig_text(r)));
        }
        if (merken) stand->treffer = region->beg[0];
        else stand->zeile = 0;
        t.start = region->beg[0];
        t.ende = region->end[0];
        t.region = region;
        return true;
    }

    // Whether the line holds one of the pieces that every match of the pattern holds (once per line).
    bool moeglich(Muster& m, std::size_t ende) {
        if (!m.stuecke_gelesen) {
            m.stuecke_gelesen = true;
            if (auto s = noetige_stuecke(m.quelle)) m.stuecke = std::move(*s);
            for (const auto& s : m.stuecke) {
                auto& ps = m.stueck_paare.emplace_back();
                for (std::size_t i = 0; i + 1 < s.size(); ++i)
                    ps.push_back(Zeilenbild::paar(static_cast<unsigned char>(s[i]), static_cast<unsigned char>(s[i + 1])));
                if (ps.empty()) m.stueck_bytes[static_cast<unsigned char>(s[0])] = true;
                else m.stueck_erste[ps[0]] = true;
            }
        }
        if (m.stuecke.empty() || !abkuerzungen()) return true;
        if (m.stuecke_zeile != epoche_) {
            if (!bild_da_) {
                bild_.fuellen(zeile_);
                bild_da_ = true;
            }
            m.stuecke_zeile = epoche_;
            m.stuecke_da = stueck_in(m, bild_, text_.substr(0, ende));
        }
        return m.stuecke_da;
    }

    const std::vector<std::string>* faenge_oben() const {
        return z_.empty() || !z_.back().faenge ? nullptr : z_.back().faenge.get();
    }

    std::vector<std::string> texte(const Gruppen& g) const {
        std::vector<std::string> aus;
        texte_in(g, aus);
        return aus;
    }
    void texte_in(const Gruppen& g, std::vector<std::string>& aus) const {
        aus.resize(g.anzahl());
        for (std::size_t i = 0; i < g.anzahl(); ++i) {
            if (g.beg[i] < 0) aus[i].clear();
            else aus[i].assign(text_.substr(static_cast<std::size_t>(g.beg[i]),
                                            static_cast<std::size_t>(g.end[i] - g.beg[i])));
        }
    }

    // The best match at or after `pos`: escapes of embeddings first, then the with_prototype rules, then
    // the rules of the top context.
    std::expected<Treffer, std::string> bester(std::size_t pos, std::size_t ende) {
        Treffer best;
        auto versuchen = [&](const Muster& m, const std::vector<std::string>* f, const Regel* regel,
                             std::size_t escape) -> std::expected<bool, std::string> {
            Treffer t;
            auto r = suchen(m, f, pos, ende, anker_jetzt_, t);
            if (!r) return std::unexpected(r.error());
            // Out of budget, the best so far may not be the leftmost: no match at all.
            if (erschoepft()) {
                best = Treffer{};
                return true;
            }
            if (*r && (best.start < 0 || t.start < best.start)) {
                // The region belongs to this pattern's variant; copy the bounds before another search.
                best = t;
                best.regel = regel;
                best.muster = &m;
                best.escape_rahmen = escape;
                treffer_gruppen_.von(*t.region);
            }
            return best.start == static_cast<int>(pos);
        };
        for (std::size_t i = 0; i < z_.size(); ++i) {
            const Regel* e = z_[i].einbettung;
            if (!e || !e->escape) continue;
            auto r = versuchen(*e->escape, z_[i].faenge.get(), e, i);
            if (!r) return std::unexpected(r.error());
            if (*r) return best;
        }
        for (std::size_t i = 0; i < z_.size(); ++i) {
            const Kontext* mp = z_[i].mit_prototyp;
            if (!mp) continue;
            for (const Regel* regel : regeln_von(*mp)) {
                auto r = versuchen(*regel->muster, faenge_oben(), regel, SIZE_MAX);
                if (!r) return std::unexpected(r.error());
                if (*r) return best;
            }
        }
        for (const Regel* regel : regeln_von(*z_.back().kontext)) {
            auto r = versuchen(*regel->muster, faenge_oben(), regel, SIZE_MAX);
            if (!r) return std::unexpected(r.error());
            if (*r) return best;
        }
        return best;
    }

    // The scopes of captured groups, nested as the groups nest; patterns of a capture run over its text.
    std::expected<void, std::string> faenge_ausgeben(const std::vector<Fang>& fs, const Gruppen& reg,
                                                     std::size_t s, std::size_t e,
                                                     const std::vector<std::string>& texte) {
        std::vector<std::pair<std::size_t, std::size_t>> offen;  // end, scopes pushed
        auto schliessen_bis = [&](std::size_t stelle) {
            while (!offen.empty() && offen.back().first <= stelle) {
                for (std::size_t i = 0; i < offen.back().second; ++i) op(offen.back().first, Op::Pop);
                offen.pop_back();
            }
        };
        for (const Fang& f : fs) {
            if (f.gruppe >= reg.anzahl()) continue;
            const int b = reg.beg[f.gruppe];
            if (b < 0) continue;
            std::size_t cs = std::max<std::size_t>(static_cast<std::size_t>(b), s);
            std::size_t ce = std::min<std::size_t>(static_cast<std::size_t>(reg.end[f.gruppe]), e);
            if (ce <= cs) continue;
            schliessen_bis(cs);
            if (!offen.empty()) ce = std::min(ce, offen.back().first);
            if (ce <= cs) continue;
            const auto ids = aufloesen(f.scopes, &texte);
            for (ScopeId id : ids) op(cs, Op::Push, id);
            if (f.muster && fang_tiefe_ < FANG_TIEFE) {
                Rahmen tmp;
                tmp.kontext = f.muster;
                tmp.faenge = z_.back().faenge;
                const std::size_t basis = z_.size();
                z_.push_back(std::move(tmp));
                anker_.push_back(anker_jetzt_);
                ++fang_tiefe_;
                // The captured text is a subject of its own (its own end), so its searches keep their
                // results apart. Results of the line that no search of the captured text replaced
                // still hold afterwards: a fresh count for the line made every capture with patterns
                // (most of some grammars' tokens) search every pattern of the line again.
                const std::string_view voll = text_;
                const auto epoche_aussen = epoche_;
                text_ = voll.substr(0, ce);
                epoche_ = ++epoche();
                auto r = laufen(cs, ce, basis);
                text_ = voll;
                epoche_ = abkuerzungen() ? epoche_aussen : ++epoche();
                --fang_tiefe_;
                // Whatever the captured text left open ends with it.
                while (z_.size() > basis) {
                    inhalt_zu(z_.back(), ce);
                    meta_zu(z_.back(), ce);
                    rahmen_weg();
                }
                if (!r) return r;
            }
            offen.emplace_back(ce, ids.size());
        }
        schliessen_bis(SIZE_MAX);
        return {};
    }

    std::expected<void, std::string> treffer_scopes(const Regel& r, const Gruppen& reg, std::size_t s,
                                                    std::size_t e, const std::vector<Fang>& fs,
                                                    const std::vector<std::string>& texte) {
        const auto ids = aufloesen(r.scope, &texte);
        for (ScopeId id : ids) op(s, Op::Push, id);
        if (auto f = faenge_ausgeben(fs, reg, s, e, texte); !f) return f;
        for (std::size_t i = 0; i < ids.size(); ++i) op(e, Op::Pop);
        return {};
    }

    Rahmen neuer_rahmen(const Kontext& k, const std::vector<std::string>& texte, const Regel& r) {
        Rahmen f;
        f.kontext = &k;
        f.meta = aufloesen(k.meta_scope, &texte);
        f.inhalt = aufloesen(k.meta_content_scope, &texte);
        regeln_von(k);
        if (k.braucht_fang) f.faenge = std::make_shared<const std::vector<std::string>>(texte);
        if (r.mit_prototyp) f.mit_prototyp = aufloesen_ziel(*r.mit_prototyp, *k.modell);
        return f;
    }

    // Closes the frames on top of the stack, all at position `s`.
    void schliessen(std::size_t anzahl, std::size_t s) {
        for (std::size_t i = 0; i < anzahl && z_.size() > 1; ++i) {
            inhalt_zu(z_.back(), s);
            meta_zu(z_.back(), s);
            rahmen_weg();
        }
    }

    std::expected<void, std::string> waehrend_pruefen(std::size_t& pos) {
        for (std::size_t i = 0; i < z_.size(); ++i) {
            // Out of budget, the contexts above stay as they are.
            if (erschoepft()) break;
            const Kontext* k = z_[i].kontext;
            if (!k->waehrend) continue;
            Treffer t;
            auto r = suchen(*k->waehrend, z_[i].faenge.get(), pos, text_.size(), static_cast<int>(pos), t);
            if (!r) return std::unexpected(r.error());
            if (!*r) {
                schliessen(z_.size() - i, pos);
                return {};
            }
            Gruppen reg;
            reg.von(*t.region);
            const auto texte_ = texte(reg);
            const auto s = static_cast<std::size_t>(t.start);
            const auto e = static_cast<std::size_t>(t.ende);
            if (auto f = faenge_ausgeben(k->waehrend_faenge, reg, s, e, texte_); !f) return f;
            if (e > pos) {
                pos = e;
                anker_jetzt_ = static_cast<int>(e);
            }
        }
        return {};
    }

    std::expected<void, std::string> laufen(std::size_t pos, std::size_t ende, std::size_t basis) {
        int ohne_fortschritt = 0;
        std::size_t letzte_stelle = SIZE_MAX;
        while (pos <= ende && !z_.empty()) {
            if (erschoepft()) break;
            auto b = bester(pos, ende);
            if (!b) return std::unexpected(b.error());
            Treffer t = *b;
            if (t.start < 0) break;
            const auto s = static_cast<std::size_t>(t.start);
            const auto e = static_cast<std::size_t>(std::max(t.ende, t.start));
            // Per depth of captured texts, buffers that keep their storage from match to match.
            Puffer& puffer = puffer_[static_cast<std::size_t>(fang_tiefe_)];
            puffer.reg.beg.assign(treffer_gruppen_.beg.begin(), treffer_gruppen_.beg.end());
            puffer.reg.end.assign(treffer_gruppen_.end.begin(), treffer_gruppen_.end.end());
            texte_in(puffer.reg, puffer.texte);
            const Gruppen& reg = puffer.reg;
            const std::vector<std::string>& texte_ = puffer.texte;
            const Regel& r = *t.regel;
            const bool leer = e == s;

            if (leer) {
                if (s == letzte_stelle) {
                    if (++ohne_fortschritt > OHNE_FORTSCHRITT)
                        return std::unexpected(fmt::format("kein Fortschritt an Stelle {} der Zeile", s));
                } else {
                    ohne_fortschritt = 1;
                    letzte_stelle = s;
                }
            }

            if (t.escape_rahmen != SIZE_MAX) {
                const std::size_t j = t.escape_rahmen;
                if (j == 0 || j < basis) break;  // never below the bottom or out of a captured text
                schliessen(z_.size() - j, s);
                if (auto f = faenge_ausgeben(r.escape_faenge, reg, s, e, texte_); !f) return f;
                pos = e;
                continue;
            }

            switch (r.aktion) {
                case Aktion::Keine: {
                    if (auto f = treffer_scopes(r, reg, s, e, r.faenge, texte_); !f) return f;
                    // A match that neither advances nor changes the stack would repeat for ever: the rest
                    // of the line keeps the current scopes.
                    if (leer) return {};
                    break;
                }
                case Aktion::Pop: {
                    const std::size_t n = std::min<std::size_t>(r.pop, z_.size() > basis + 1 ? z_.size() - basis - 1 : 0);
                    if (n == 0) {
                        if (auto f = treffer_scopes(r, reg, s, e, r.faenge, texte_); !f) return f;
                        if (leer) return {};
                        break;
                    }
                    inhalt_zu(z_.back(), s);
                    if (auto f = treffer_scopes(r, reg, s, e, r.faenge, texte_); !f) return f;
                    meta_zu(z_.back(), e);
                    rahmen_weg();
                    schliessen(n - 1, e);
                    break;
                }
                case Aktion::Push:
                case Aktion::Set:
                case Aktion::Embed: {
                    std::vector<Rahmen> neu;
                    for (const Ziel& zi : r.ziele) {
                        const Kontext* k = aufloesen_ziel(zi, *z_.back().kontext->modell);
                        if (!k) continue;
                        neu.push_back(neuer_rahmen(*k, texte_, r));
                    }
                    if (r.aktion == Aktion::Embed && !neu.empty()) {
                        Rahmen& f = neu.back();
                        f.einbettung = &r;
                        f.faenge = std::make_shared<const std::vector<std::string>>(texte_);
                        if (!r.embed_scope.leer()) {
                            f.meta.clear();
                            auto extra = aufloesen(r.embed_scope, &texte_);
                            f.inhalt.insert(f.inhalt.begin(), extra.begin(), extra.end());
                        }
                    }
                    const std::size_t weg = r.aktion == Aktion::Set ? std::max<std::uint32_t>(r.pop, 1) : r.pop;
                    const std::size_t n_weg = std::min<std::size_t>(weg, z_.size() > basis + 1 ? z_.size() - basis - 1 : 0);
                    schliessen(n_weg, s);
                    if (r.aktion == Aktion::Embed) {
                        if (auto f = treffer_scopes(r, reg, s, e, r.faenge, texte_); !f) return f;
                        for (const Rahmen& f : neu) {
                            meta_auf(f, e);
                            inhalt_auf(f, e);
                        }
                    } else {
                        for (std::size_t i = 0; i < neu.size(); ++i) {
                            meta_auf(neu[i], s);
                            if (i + 1 < neu.size()) inhalt_auf(neu[i], s);
                        }
                        if (auto f = treffer_scopes(r, reg, s, e, r.faenge, texte_); !f) return f;
                        if (!neu.empty()) inhalt_auf(neu.back(), e);
                    }
                    for (Rahmen& f : neu) {
                        z_.push_back(std::move(f));
                        anker_.push_back(anker_jetzt_);
                    }
                    if (!neu.empty()) anker_jetzt_ = static_cast<int>(e);
                    if (z_.size() > TIEFE)
                        return std::unexpected(fmt::format("Kontextstapel tiefer als {}", TIEFE));
                    break;
                }
            }
            pos = e;
            if (!leer) {
                ohne_fortschritt = 0;
                letzte_stelle = SIZE_MAX;
            }
        }
        // Out of budget: the rest of the line stays plain from where the outermost run stood.
        if (erschoepft() && fang_tiefe_ == 0 && schnitt_ == std::string_view::npos) schnitt_ = pos;
        return {};
    }

    bool erschoepft() const { return schritte_ >= grenze_; }

    Zustand& z_;
    const std::string_view zeile_;  // the whole line; text_ ends early while a capture's text is parsed
    std::string_view text_;
    bool erste_;
    std::vector<Op>& ops_;
    std::vector<int> anker_;
    int anker_jetzt_ = -1;
    int fang_tiefe_ = 0;
    std::uint64_t epoche_ = ++epoche();
    Gruppen treffer_gruppen_;
    struct Puffer {
        Gruppen reg;
        std::vector<std::string> texte;
    };
    std::array<Puffer, FANG_TIEFE + 1> puffer_;
    Zeilenbild bild_;
    bool bild_da_ = false;
    std::uint64_t schritte_ = 0;
    std::uint64_t grenze_ = schritte_je_zeile();
    std::size_t schnitt_ = std::string_view::npos;
};

}  // namespace

Muster::~Muster() {
    if (re) onig::onig().freigeben(static_cast<OnigRegex>(re));
    for (auto& zeile : bereich)
        for (auto& b : zeile)
            if (b) onig::onig().region_freigeben(static_cast<OnigRegion*>(b), 1);
}

Muster* Modell::neues_muster(std::string q) {
    Muster& m = muster.emplace_back();
    m.hat_g = hat_escape(q, 'G');
    m.hat_a = hat_escape(q, 'A');
    m.quelle = std::move(q);
    return &m;
}

bool hat_rueckbezug(std::string_view q) {
    bool klasse = false;
    for (std::size_t i = 0; i < q.size(); ++i) {
        const char c = q[i];
        if (c == '\\' && i + 1 < q.size()) {
            if (!klasse && q[i + 1] >= '1' && q[i + 1] <= '9') return true;
            ++i;
            continue;
        }
        if (c == '[') klasse = true;
        else if (c == ']') klasse = false;
    }
    return false;
}

void Stapel::rein(ScopeId id) {
    scopes.push_back(id);
    const std::uint8_t a = scope_art(id);
    arten.push_back(a != 8 ? a : (arten.empty() ? std::uint8_t{8} : arten.back()));
}

void Stapel::anwenden(const Op& op) {
    switch (op.art) {
        case Op::Push: rein(op.wert); break;
        case Op::Pop:
            if (!scopes.empty()) {
                scopes.pop_back();
                arten.pop_back();
            }
            break;
        case Op::Leeren: {
            const std::size_t n = std::min<std::size_t>(op.wert, scopes.size());
            geleert.emplace_back(scopes.end() - static_cast<std::ptrdiff_t>(n), scopes.end());
            scopes.resize(scopes.size() - n);
            arten.resize(scopes.size());
            break;
        }
        case Op::Zurueck:
            if (!geleert.empty()) {
                for (ScopeId id : geleert.back()) rein(id);
                geleert.pop_back();
            }
            break;
    }
}

Stapel stapel_von(const Zustand& z) {
    Stapel s;
    for (const Rahmen& f : z) {
        if (f.kontext->clear != 0)
            s.anwenden({0, Op::Leeren, f.kontext->clear < 0 ? UINT32_MAX : static_cast<std::uint32_t>(f.kontext->clear)});
        for (ScopeId id : f.meta) s.anwenden({0, Op::Push, id});
        for (ScopeId id : f.inhalt) s.anwenden({0, Op::Push, id});
    }
    return s;
}

std::expected<Zustand, std::string> anfang(const Grammatik& g) {
    auto m = modell_von(g);
    if (!m) return std::unexpected(m.error());
    Rahmen f;
    f.kontext = (*m)->haupt;
    f.meta = aufloesen(f.kontext->meta_scope, nullptr);
    f.inhalt = aufloesen(f.kontext->meta_content_scope, nullptr);
    return Zustand{std::move(f)};
}

std::expected<Zeilenlauf, std::string> zeile(Zustand& z, std::string_view text, bool erste, std::vector<Op>& ops) {
    if (z.empty()) return std::unexpected(std::string("leerer Zustand"));
    return Lauf(z, text, erste, ops).los();
}

std::expected<void*, std::string> regex_kompilieren(std::string_view quelle) {
    const onig::Tabelle* o = onig::tabelle();
    if (!o) return std::unexpected(onig::ladefehler());
    OnigRegex re = nullptr;
    OnigErrorInfo info{};
    const auto* p = reinterpret_cast<const OnigUChar*>(quelle.data());
    const int r = o->neu(&re, p, p + quelle.size(), ONIG_OPTION_CAPTURE_GROUP, o->utf8, o->syntax, &info);
    if (r != ONIG_NORMAL) return std::unexpected(onig_text(r, &info));
    return re;
}

namespace {
std::atomic<std::uint64_t>& schritt_grenze() {
    static std::atomic<std::uint64_t> n{SCHRITTE_JE_ZEILE};
    return n;
}
}  // namespace

void schritte_je_zeile(std::uint64_t n) { schritt_grenze().store(n, std::memory_order_relaxed); }
std::uint64_t schritte_je_zeile() { return schritt_grenze().load(std::memory_order_relaxed); }

void abkuerzungen_nutzen(bool an) { abkuerzungen_an().store(an, std::memory_order_relaxed); }
bool abkuerzungen() { return abkuerzungen_an().load(std::memory_order_relaxed); }

std::optional<std::string> alles_kompilieren(Modell& m) {
    for (Muster& mu : m.muster) {
        if (mu.rueckbezug) continue;  // filled in from the captures when used
        auto r = kompilieren(mu.quelle);
        if (!r) return fmt::format("Muster „{}“: {}", mu.quelle.substr(0, 200), r.error());
        onig::onig().freigeben(*r);
    }
    return std::nullopt;
}

}  // namespace editor::sprachen::syntax::modell
