#include "lk-app/editor/gliederung.h"

#include <algorithm>
#include <cstdint>

namespace editor::gliederung {

namespace {

// The length in bytes of a white-space character (Unicode White_Space) at the start of `s`, 0 when none.
std::size_t weiss_vorn(std::string_view s) {
    if (s.empty()) return 0;
    const auto b = static_cast<unsigned char>(s[0]);
    if (b == ' ' || (b >= '\t' && b <= '\r')) return 1;
    auto ist = [&](std::string_view z) { return s.starts_with(z) ? z.size() : 0; };
    if (b == 0xC2) return std::max(ist("\xC2\x85"), ist("\xC2\xA0"));
    if (b == 0xE1) return ist("\xE1\x9A\x80");
    if (b == 0xE3) return ist("\xE3\x80\x80");
    if (b == 0xE2 && s.size() >= 3 && static_cast<unsigned char>(s[1]) == 0x80) {
        const auto c = static_cast<unsigned char>(s[2]);
        if ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF) return 3;
    }
    if (b == 0xE2) return ist("\xE2\x81\x9F");
    return 0;
}

// The same at the end of `s`.
std::size_t weiss_hinten(std::string_view s) {
    for (std::size_t n = 1; n <= std::min<std::size_t>(3, s.size()); ++n)
        if (weiss_vorn(s.substr(s.size() - n)) == n) return n;
    return 0;
}

std::string_view trimmen(std::string_view s) {
    for (std::size_t n; (n = weiss_vorn(s)) > 0;) s.remove_prefix(n);
    for (std::size_t n; (n = weiss_hinten(s)) > 0;) s.remove_suffix(n);
    return s;
}

bool leer(std::string_view s) { return trimmen(s).empty(); }

std::size_t blanks_vorn(std::string_view z) {
    std::size_t n = 0;
    while (n < z.size() && z[n] == ' ') ++n;
    return n;
}

// An ATX heading: its level and title (a view into the line).
std::optional<std::pair<unsigned, std::string_view>> atx(std::string_view z) {
    const std::size_t a = blanks_vorn(z);
    if (a > 3) return std::nullopt;
    std::size_t n = 0;
    while (a + n < z.size() && z[a + n] == '#') ++n;
    if (n < 1 || n > 6) return std::nullopt;
    std::string_view rest = z.substr(a + n);
    if (!rest.empty() && rest[0] != ' ' && rest[0] != '\t') return std::nullopt;
    rest = trimmen(rest);
    // A closing run of "#" goes, with the white space before it, when it is the whole title or follows a
    // blank or a tab.
    std::size_t lauf = 0;
    while (lauf < rest.size() && rest[rest.size() - 1 - lauf] == '#') ++lauf;
    if (lauf > 0) {
        if (lauf == rest.size()) {
            rest = rest.substr(0, 0);
        } else {
            const char davor = rest[rest.size() - 1 - lauf];
            if (davor == ' ' || davor == '\t') rest = trimmen(rest.substr(0, rest.size() - lauf));
        }
    }
    return std::pair{static_cast<unsigned>(n), rest};
}

// The level of a setext underline: 1 for "=", 2 for "-", 0 for none.
unsigned unterstrich(std::string_view z) {
    std::size_t a = 0;
    while (a < z.size() && (z[a] == ' ' || z[a] == '\t')) ++a;
    if (a > 3) return 0;
    const std::string_view t = trimmen(z);
    if (t.empty()) return 0;
    if (t.find_first_not_of('=') == std::string_view::npos) return 1;
    if (t.find_first_not_of('-') == std::string_view::npos) return 2;
    return 0;
}

std::string_view ohne_cr(std::string_view s) { return s.ends_with('\r') ? s.substr(0, s.size() - 1) : s; }

// The ends of the sections: the line of the next heading of the same or a smaller level number, or `zeilen`.
template <class Ebene, class Zeile, class Setzen>
void enden_setzen(std::size_t n, std::size_t zeilen, Ebene ebene, Zeile zeile, Setzen setzen) {
    std::vector<std::size_t> offen;  // headings whose end is not known yet, levels rising
    for (std::size_t i = 0; i < n; ++i) {
        while (!offen.empty() && ebene(offen.back()) >= ebene(i)) {
            setzen(offen.back(), zeile(i));
            offen.pop_back();
        }
        offen.push_back(i);
    }
    for (const std::size_t i : offen) setzen(i, zeilen);
}

// Hands the lines of a text given in pieces to `f` (view, place of its first byte), at every line feed; a
// line that straddles pieces is put together in `puffer` and has no place.
template <class F>
void zeilen_der_stuecke(const Stuecke& s, F f) {
    std::string puffer;
    bool zusammen = false;  // `puffer` holds the start of the current line
    std::size_t ort = 0;
    for (const auto& [halter, teil] : s.teile) {
        std::size_t i = 0;
        while (i < teil.size()) {
            const std::size_t e = teil.find('\n', i);
            if (e == std::string_view::npos) {
                puffer.append(teil.substr(i));
                zusammen = true;
                break;
            }
            if (zusammen) {
                puffer.append(teil.substr(i, e - i));
                f(std::string_view(puffer), std::optional<std::size_t>());
                puffer.clear();
                zusammen = false;
            } else {
                f(teil.substr(i, e - i), std::optional<std::size_t>(ort + i));
            }
            i = e + 1;
        }
        ort += teil.size();
    }
    // The last line (empty after a final line feed).
    if (zusammen) f(std::string_view(puffer), std::optional<std::size_t>());
    else f(std::string_view(), std::optional<std::size_t>(ort));
}

// A title's length as an outline entry keeps it: at most 65,535 bytes, cut before a character's start.
std::size_t titel_laenge(std::string_view t) {
    if (t.size() <= UINT16_MAX) return t.size();
    std::size_t n = UINT16_MAX;
    while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace

std::optional<std::pair<char, std::size_t>> zaun(std::string_view zeile) {
    const std::size_t a = blanks_vorn(zeile);
    if (a == zeile.size() || a >= 4) return std::nullopt;
    const char c = zeile[a];
    if (c != '`' && c != '~') return std::nullopt;
    std::size_t n = 0;
    while (a + n < zeile.size() && zeile[a + n] == c) ++n;
    if (n < 3) return std::nullopt;
    return std::pair{c, n};
}

void Leser::zeile(std::string_view roh, std::optional<std::size_t> ort) {
    const std::size_t i = nr_++;
    const std::string_view z = ohne_cr(roh);
    // The line underlines the one before.
    if (kandidat_) {
        kandidat_ = false;
        if (const unsigned ebene = unterstrich(z)) {
            ziel_(kandidat_titel_, ebene, i - 1, true, kandidat_ort_);
            zuletzt_ = i - 1;
            vorige_leer_ = false;
            return;
        }
    }
    const bool leer_hier = leer(z);
    const bool vorige_leer = vorige_leer_;
    vorige_leer_ = leer_hier;
    if (offen_) {
        const auto f = zaun(z);
        if (f && f->first == offen_ && f->second >= offen_lauf_ && trimmen(z).find_first_not_of(offen_) == std::string_view::npos)
            offen_ = 0;
        return;
    }
    if (const auto f = zaun(z)) {
        offen_ = f->first;
        offen_lauf_ = f->second;
        return;
    }
    if (z.starts_with("    ") || z.starts_with('\t')) return;
    if (const auto h = atx(z)) {
        ziel_(h->second, h->first, i, false, ort ? std::optional(*ort + static_cast<std::size_t>(h->second.data() - z.data())) : std::nullopt);
        zuletzt_ = i;
        return;
    }
    // A line the next one may underline: not blank, after a blank line or a heading (or the first line),
    // and no list item or quote.
    if (leer_hier || (i > 0 && !vorige_leer && zuletzt_ != i - 1)) return;
    std::string_view ohne = z;
    for (std::size_t n; (n = weiss_vorn(ohne)) > 0;) ohne.remove_prefix(n);
    if (!ohne.empty() && (ohne[0] == '*' || ohne[0] == '+' || ohne[0] == '-' || ohne[0] == '>')) return;
    const std::string_view t = trimmen(z);
    kandidat_ = true;
    kandidat_titel_.assign(t);
    kandidat_ort_ = ort ? std::optional(*ort + static_cast<std::size_t>(t.data() - z.data())) : std::nullopt;
}

std::vector<Ueberschrift> lesen(std::string_view text) {
    std::vector<Ueberschrift> aus;
    Leser l([&](std::string_view t, unsigned e, std::size_t z, bool, std::optional<std::size_t>) {
        aus.push_back({std::string(t), e, z, 0});
    });
    for (std::size_t i = 0;;) {
        const std::size_t e = text.find('\n', i);
        l.zeile(text.substr(i, e == std::string_view::npos ? std::string_view::npos : e - i));
        if (e == std::string_view::npos) break;
        i = e + 1;
    }
    enden_setzen(
        aus.size(), l.zeilen(), [&](std::size_t i) { return aus[i].ebene; }, [&](std::size_t i) { return aus[i].zeile; },
        [&](std::size_t i, std::size_t e) { aus[i].ende = e; });
    return aus;
}

std::optional<std::size_t> nachbar(const std::vector<Ueberschrift>& u, std::size_t k, bool hoch) {
    if (k >= u.size()) return std::nullopt;
    std::optional<std::size_t> j;
    if (hoch) {
        for (std::size_t i = k; i-- > 0;)
            if (u[i].ebene <= u[k].ebene) {
                j = i;
                break;
            }
    } else {
        for (std::size_t i = k + 1; i < u.size(); ++i)
            if (u[i].ebene <= u[k].ebene) {
                j = i;
                break;
            }
    }
    if (!j || u[*j].ebene < u[k].ebene) return std::nullopt;
    return j;
}

// ------------------------------------------------------------------------------------------------------
// The outline as a window keeps it

Liste::Liste(const std::vector<Ueberschrift>& u, bool zaun_offen) : zaun_offen_(zaun_offen) {
    e_.reserve(u.size());
    for (const Ueberschrift& h : u) {
        dazu(h.titel, h.ebene, h.zeile, false, std::nullopt);
        e_.back().ende = static_cast<std::uint32_t>(h.ende);
        zeilen_ = std::max(zeilen_, h.ende);
    }
}

void Liste::dazu(std::string_view titel, unsigned ebene, std::size_t zeile, bool unterstrichen,
                 std::optional<std::size_t> ort) {
    const std::size_t n = titel_laenge(titel);
    Eintrag e{static_cast<std::uint32_t>(zeile), 0, 0, static_cast<std::uint16_t>(n), static_cast<std::uint8_t>(ebene),
              static_cast<std::uint8_t>(unterstrichen ? UNTERSTRICHEN : 0)};
    if (ort) {
        e.titel = static_cast<std::uint32_t>(*ort);
    } else {
        e.titel = static_cast<std::uint32_t>(eigen_.size());
        e.art |= EIGEN;
        eigen_.append(titel.substr(0, n));
    }
    e_.push_back(e);
}

Liste Liste::lesen(std::shared_ptr<const Stuecke> text) {
    Liste l;
    Leser leser([&](std::string_view t, unsigned e, std::size_t z, bool u, std::optional<std::size_t> ort) {
        l.dazu(t, e, z, u, ort);
    });
    zeilen_der_stuecke(*text, [&](std::string_view z, std::optional<std::size_t> ort) { leser.zeile(z, ort); });
    l.zeilen_ = leser.zeilen();
    l.zaun_offen_ = leser.im_zaun();
    l.enden();
    l.anfaenge_.reserve(text->teile.size());
    std::size_t a = 0;
    for (const auto& t : text->teile) {
        l.anfaenge_.push_back(a);
        a += t.second.size();
    }
    l.text_ = std::move(text);
    return l;
}

Liste Liste::lesen(std::string_view text) {
    auto s = std::make_shared<Stuecke>();
    s->teile.emplace_back(nullptr, text);
    Liste l = lesen(std::shared_ptr<const Stuecke>(std::move(s)));
    // The text is not held: its titles are kept here.
    Liste eigen;
    eigen.zeilen_ = l.zeilen_;
    eigen.zaun_offen_ = l.zaun_offen_;
    eigen.e_.reserve(l.size());
    for (std::size_t i = 0; i < l.size(); ++i) {
        eigen.dazu(l.titel(i), l.ebene(i), l.zeile(i), l.unterstrichen(i), std::nullopt);
        eigen.e_.back().ende = l.e_[i].ende;
    }
    return eigen;
}

void Liste::enden() {
    enden_setzen(
        e_.size(), zeilen_, [&](std::size_t i) { return e_[i].ebene; }, [&](std::size_t i) { return e_[i].zeile; },
        [&](std::size_t i, std::size_t e) { e_[i].ende = static_cast<std::uint32_t>(e); });
}

std::string_view Liste::titel(std::size_t i) const {
    const Eintrag& e = e_[i];
    if (e.art & EIGEN) return std::string_view(eigen_).substr(e.titel, e.laenge);
    const auto it = std::upper_bound(anfaenge_.begin(), anfaenge_.end(), static_cast<std::size_t>(e.titel));
    const auto k = static_cast<std::size_t>(it - anfaenge_.begin()) - 1;
    return text_->teile[k].second.substr(e.titel - anfaenge_[k], e.laenge);
}

std::vector<Ueberschrift> Liste::alle() const {
    std::vector<Ueberschrift> aus;
    aus.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) aus.push_back((*this)[i]);
    return aus;
}

void Liste::titel_setzen(std::size_t i, std::string_view titel) {
    Eintrag& e = e_[i];
    const std::size_t n = titel_laenge(titel);
    e.titel = static_cast<std::uint32_t>(eigen_.size());
    e.laenge = static_cast<std::uint16_t>(n);
    e.art |= EIGEN;
    eigen_.append(titel.substr(0, n));
}

std::optional<std::size_t> Liste::bei(std::size_t zeile) const {
    const auto it = std::upper_bound(e_.begin(), e_.end(), zeile, [](std::size_t z, const Eintrag& e) { return z < e.zeile; });
    if (it == e_.begin()) return std::nullopt;
    return static_cast<std::size_t>(it - e_.begin()) - 1;
}

std::optional<std::size_t> Liste::genau(std::size_t zeile) const {
    const auto i = bei(zeile);
    if (!i || e_[*i].zeile != zeile) return std::nullopt;
    return i;
}

std::optional<std::size_t> Liste::nachbar(std::size_t k, bool hoch) const {
    if (k >= size()) return std::nullopt;
    const unsigned eb = e_[k].ebene;
    std::optional<std::size_t> j;
    if (hoch) {
        for (std::size_t i = k; i-- > 0;)
            if (e_[i].ebene <= eb) {
                j = i;
                break;
            }
    } else {
        // The section ends where the next heading of its level or above starts.
        j = genau(e_[k].ende);
    }
    if (!j || e_[*j].ebene != eb) return std::nullopt;
    return j;
}

void Liste::umstellen(const Plan& p) {
    const auto beginn = e_.begin();
    const std::size_t zeile_oben_alt = e_[p.oben].zeile, zeile_unten_alt = e_[p.unten].zeile;
    for (std::size_t i = p.oben; i < p.unten; ++i) e_[i].zeile = static_cast<std::uint32_t>(e_[i].zeile - zeile_oben_alt + p.zeile_oben);
    for (std::size_t i = p.unten; i < p.danach; ++i) e_[i].zeile = static_cast<std::uint32_t>(e_[i].zeile - zeile_unten_alt + p.zeile_unten);
    std::rotate(beginn + static_cast<std::ptrdiff_t>(p.oben), beginn + static_cast<std::ptrdiff_t>(p.unten),
                beginn + static_cast<std::ptrdiff_t>(p.danach));
    if (p.dazu > 0) {
        for (std::size_t i = p.danach; i < e_.size(); ++i) e_[i].zeile += static_cast<std::uint32_t>(p.dazu);
        zeilen_ += p.dazu;
    }
    enden();
}

// ------------------------------------------------------------------------------------------------------
// Moves

TextZeilen::TextZeilen(std::string_view text) : t_(text) {
    a_.push_back(0);
    for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) a_.push_back(i + 1);
}

namespace {

// What a move asks of the lines: each one's end, whether it is blank, whether it is an ATX heading, whether
// it ends with a carriage return. Only the start of a line is read where that tells (a long text may have
// very long lines).
struct Lesen {
    const Zeilen& z;
    std::size_t ende(std::size_t nr) const { return nr + 1 < z.bloecke() ? z.anfang(nr + 1) - 1 : z.groesse(); }
    bool endet_cr(std::size_t nr) const {
        const std::size_t a = z.anfang(nr), e = ende(nr);
        return e > a && z.lesen(e - 1, e) == "\r";
    }
    bool leer(std::size_t nr) const {
        const std::size_t a = z.anfang(nr), e = ende(nr);
        constexpr std::size_t KOPF = 256;
        if (e - a > KOPF) {
            // A non-blank character before the last bytes of the start tells (they may be half a character).
            const std::string s = z.lesen(a, a + KOPF);
            std::string_view v = s;
            for (std::size_t n; (n = weiss_vorn(v)) > 0;) v.remove_prefix(n);
            if (v.size() > 3) return false;
        }
        return gliederung::leer(ohne_cr(z.lesen(a, e)));
    }
    bool ist_atx(std::size_t nr) const {
        const std::size_t a = z.anfang(nr), e = ende(nr);
        // Three blanks, six "#" and what follows them tell.
        std::string s = z.lesen(a, std::min(e, a + 16));
        return atx(e - a <= 16 ? ohne_cr(s) : std::string_view(s)).has_value();
    }
};

}  // namespace

std::optional<Plan> planen(const Zeilen& z, const Liste& u, std::size_t k, bool hoch) {
    if (k >= u.size()) return std::nullopt;
    const auto nb = u.nachbar(k, hoch);
    if (!nb) return std::nullopt;
    const Lesen l{z};
    Plan p;
    p.oben = hoch ? *nb : k;
    p.unten = hoch ? k : *nb;
    const std::size_t gr = z.groesse();
    const bool lf_am_ende = gr > 0 && z.lesen(gr - 1, gr) == "\n";
    // The lines as a move counts them: no empty one after a final line feed.
    const std::size_t n = z.bloecke() - (lf_am_ende ? 1 : 0);
    // A text of CR LF lines whose last line has no line end: that line gets its CR when it moves up, and the
    // line that becomes the last one gives its CR up.
    const bool crlf_offen = !lf_am_ende && n >= 2 && l.endet_cr(n - 2) && !l.endet_cr(n - 1);
    const bool crlf = n >= 2 ? l.endet_cr(n - 2) : l.endet_cr(0);
    // A section's lines without the blank lines at its end (its heading line always stays).
    struct Teilzeilen {
        std::size_t anfang, inhalt_ende, ende;
    };
    auto teil = [&](std::size_t h) {
        const std::size_t ende = std::min(u.ende(h), n);
        std::size_t e = ende;
        while (e > u.zeile(h) + 1 && l.leer(e - 1)) --e;
        return Teilzeilen{u.zeile(h), e, ende};
    };
    const Teilzeilen ta = teil(p.oben), tb = teil(p.unten);
    p.danach = p.unten + 1;
    while (p.danach < u.size() && u.zeile(p.danach) < tb.ende) ++p.danach;
    p.bis_zum_ende = tb.ende >= n;

    // The lines in their new order: ranges of lines, and blank lines put in (kein Bereich).
    constexpr std::size_t LEER = static_cast<std::size_t>(-1);
    struct Stueck {
        std::size_t von, bis;
    };
    std::vector<Stueck> reihe;
    std::size_t zeilen_neu = ta.anfang;  // lines of the new text so far
    std::optional<std::size_t> letzte;   // the line placed last
    auto setext = [&](std::size_t zeile) {
        const auto h = u.genau(zeile);
        return h && !l.ist_atx(zeile);
    };
    // A range; an underlined heading at its start needs a blank line (or a heading) before it. Gives the line
    // where the range starts then.
    auto dazu = [&](std::size_t von, std::size_t bis) {
        if (von < bis && (letzte || ta.anfang > 0) && setext(von)) {
            const std::size_t vor = letzte ? *letzte : ta.anfang - 1;
            if (vor != LEER && !l.leer(vor) && !l.ist_atx(vor)) {
                reihe.push_back({LEER, LEER});
                ++zeilen_neu;
                letzte = LEER;
            }
        }
        const std::size_t hier = zeilen_neu;
        if (von < bis) {
            reihe.push_back({von, bis});
            zeilen_neu += bis - von;
            letzte = bis - 1;
        }
        return hier;
    };
    p.zeile_unten = dazu(tb.anfang, tb.inhalt_ende);
    dazu(ta.inhalt_ende, ta.ende);
    p.zeile_oben = dazu(ta.anfang, ta.inhalt_ende);
    dazu(tb.inhalt_ende, tb.ende);
    const std::size_t nach = dazu(tb.ende, n);
    p.dazu = nach - tb.ende;
    // What follows the two sections stays as it is.
    if (!reihe.empty() && reihe.back().von == tb.ende) reihe.pop_back();
    p.zeile = hoch ? p.zeile_unten : p.zeile_oben;

    // As bytes: each line with the line feed after it; the text's last line has none without a final one.
    p.von = z.anfang(ta.anfang);
    p.bis = tb.ende < n ? z.anfang(tb.ende) : gr;
    static constexpr std::string_view LF = "\n", CRLF = "\r\n";
    std::size_t laenge = 0;
    for (std::size_t r = 0; r < reihe.size(); ++r) {
        const Stueck& s = reihe[r];
        if (s.von == LEER) {
            p.teile.push_back({0, 0, crlf ? CRLF : LF});
            laenge += p.teile.back().neu.size();
            continue;
        }
        if ((s.von == tb.anfang && hoch) || (s.von == ta.anfang && !hoch)) p.ort = p.von + laenge;
        if (s.bis == n && !lf_am_ende) {
            p.teile.push_back({z.anfang(s.von), gr, {}});
            laenge += gr - z.anfang(s.von);
            if (r + 1 < reihe.size()) {
                p.teile.push_back({0, 0, crlf_offen ? CRLF : LF});
                laenge += p.teile.back().neu.size();
            }
        } else {
            p.teile.push_back({z.anfang(s.von), z.anfang(s.bis), {}});
            laenge += z.anfang(s.bis) - z.anfang(s.von);
        }
    }
    // Without a final line feed the line that now ends the text gives up its line end (a CR LF text its CR
    // as well).
    if (p.bis_zum_ende && !lf_am_ende && !reihe.empty() && reihe.back().bis != n) {
        Teil& t = p.teile.back();
        t.bis -= 1;
        if (crlf_offen && l.endet_cr(reihe.back().bis - 1)) t.bis -= 1;
    }
    return p;
}

bool gleich_gegliedert(const Plan& p, const Liste& u) { return !(p.bis_zum_ende && u.zaun_offen()); }

std::string anwenden(std::string_view text, const Plan& p) {
    std::string aus;
    aus.reserve(text.size() + 8);
    aus.append(text.substr(0, p.von));
    for (const Teil& t : p.teile) {
        if (!t.neu.empty()) aus.append(t.neu);
        else aus.append(text.substr(t.von, t.bis - t.von));
    }
    aus.append(text.substr(p.bis));
    return aus;
}

std::expected<Verschoben, Verweigert> verschieben(std::string_view text, std::size_t k, bool hoch) {
    const Liste u = Liste::lesen(text);
    const TextZeilen z(text);
    const auto p = planen(z, u, k, hoch);
    if (!p) return std::unexpected(Verweigert::KeinNachbar);
    Verschoben v{anwenden(text, *p), p->zeile};
    // Read again, the new text must show the same sections at the lines they moved to.
    Liste soll = u;
    soll.umstellen(*p);
    const Liste ist = Liste::lesen(v.text);
    bool gleich = ist.size() == soll.size();
    for (std::size_t i = 0; gleich && i < ist.size(); ++i)
        gleich = ist.zeile(i) == soll.zeile(i) && ist.zeile_gleich(i, soll, i);
    if (!gleich) return std::unexpected(Verweigert::Gliederung);
    return v;
}

}  // namespace editor::gliederung
