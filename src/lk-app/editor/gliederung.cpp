#include "lk-app/editor/gliederung.h"

#include <algorithm>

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

// The lines of a text at every line feed; with `ohne_cr` a carriage return at a line's end is left out.
std::vector<std::string_view> zeilen(std::string_view text, bool ohne_cr) {
    std::vector<std::string_view> aus;
    for (std::size_t i = 0;;) {
        const std::size_t e = text.find('\n', i);
        std::string_view z = text.substr(i, e == std::string_view::npos ? std::string_view::npos : e - i);
        if (ohne_cr && z.ends_with('\r')) z.remove_suffix(1);
        aus.push_back(z);
        if (e == std::string_view::npos) break;
        i = e + 1;
    }
    return aus;
}

std::size_t blanks_vorn(std::string_view z) {
    std::size_t n = 0;
    while (n < z.size() && z[n] == ' ') ++n;
    return n;
}

// An ATX heading: its level and title.
std::optional<std::pair<unsigned, std::string>> atx(std::string_view z) {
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
            rest = {};
        } else {
            const char davor = rest[rest.size() - 1 - lauf];
            if (davor == ' ' || davor == '\t') rest = trimmen(rest.substr(0, rest.size() - lauf));
        }
    }
    return std::pair{static_cast<unsigned>(n), std::string(rest)};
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

std::vector<Ueberschrift> lesen(std::string_view text) {
    const auto z = zeilen(text, true);
    std::vector<Ueberschrift> aus;
    // The open fence: its character (0: none) and the length of its run.
    char offen = 0;
    std::size_t offen_lauf = 0;
    std::optional<std::size_t> zuletzt;  // the line of the heading recorded last
    for (std::size_t i = 0; i < z.size(); ++i) {
        const std::string_view zeile = z[i];
        if (offen) {
            const auto f = zaun(zeile);
            const std::string_view t = trimmen(zeile);
            if (f && f->first == offen && f->second >= offen_lauf && t.find_first_not_of(offen) == std::string_view::npos)
                offen = 0;
            continue;
        }
        if (const auto f = zaun(zeile)) {
            offen = f->first;
            offen_lauf = f->second;
            continue;
        }
        if (zeile.starts_with("    ") || zeile.starts_with('\t')) continue;
        if (auto h = atx(zeile)) {
            aus.push_back({std::move(h->second), h->first, i, 0});
            zuletzt = i;
            continue;
        }
        if (leer(zeile) || i + 1 >= z.size()) continue;
        const unsigned ebene = unterstrich(z[i + 1]);
        if (ebene == 0) continue;
        if (i > 0 && !leer(z[i - 1]) && zuletzt != i - 1) continue;
        std::string_view ohne = zeile;
        for (std::size_t n; (n = weiss_vorn(ohne)) > 0;) ohne.remove_prefix(n);
        if (!ohne.empty() && (ohne[0] == '*' || ohne[0] == '+' || ohne[0] == '-' || ohne[0] == '>')) continue;
        aus.push_back({std::string(trimmen(zeile)), ebene, i, 0});
        zuletzt = i;
        ++i;  // past the underline
    }
    for (std::size_t k = 0; k < aus.size(); ++k) {
        aus[k].ende = z.size();
        for (std::size_t j = k + 1; j < aus.size(); ++j)
            if (aus[j].ebene <= aus[k].ebene) {
                aus[k].ende = aus[j].zeile;
                break;
            }
    }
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

std::expected<Verschoben, Verweigert> verschieben(std::string_view text, std::size_t k, bool hoch) {
    const auto u = lesen(text);
    if (k >= u.size()) return std::unexpected(Verweigert::KeinNachbar);
    const auto nb = nachbar(u, k, hoch);
    if (!nb) return std::unexpected(Verweigert::KeinNachbar);
    const std::size_t ia = hoch ? *nb : k, ib = hoch ? k : *nb;
    const Ueberschrift& a = u[ia];
    const Ueberschrift& b = u[ib];

    auto z = zeilen(text, false);
    const bool lf_am_ende = !text.empty() && text.back() == '\n';
    if (lf_am_ende) z.pop_back();
    const std::size_t n = z.size();
    // A text of CR LF lines whose last line has no line end: that line gets its CR when it moves up, and
    // the line that becomes the last one gives its CR up.
    const bool crlf_offen = !lf_am_ende && n >= 2 && z[n - 2].ends_with('\r') && !z[n - 1].ends_with('\r');
    const bool crlf = n >= 2 ? z[n - 2].ends_with('\r') : !z.empty() && z[0].ends_with('\r');
    // A section's lines without the blank lines at its end (its heading line always stays), and the count
    // of those blank lines.
    struct Teil {
        std::size_t anfang, inhalt_ende, ende;
    };
    auto teil = [&](const Ueberschrift& h) {
        const std::size_t ende = std::min(h.ende, n);
        std::size_t e = ende;
        while (e > h.zeile + 1 && leer(z[e - 1])) --e;
        return Teil{h.zeile, e, ende};
    };
    const Teil ta = teil(a), tb = teil(b);
    // The headings the result must read as: those of B before those of A.
    std::vector<std::pair<std::string, unsigned>> soll;
    auto soll_dazu = [&](std::size_t von, std::size_t bis) {
        for (std::size_t i = von; i < bis; ++i) soll.emplace_back(u[i].titel, u[i].ebene);
    };
    std::size_t ende_b = ib + 1;
    while (ende_b < u.size() && u[ende_b].zeile < tb.ende) ++ende_b;
    soll_dazu(0, ia);
    soll_dazu(ib, ende_b);
    soll_dazu(ia, ib);
    soll_dazu(ende_b, u.size());
    const std::size_t neu_index = hoch ? ia : ia + (ende_b - ib);

    constexpr std::size_t LEER = static_cast<std::size_t>(-1);
    auto ohne_cr = [](std::string_view s) { return s.ends_with('\r') ? s.substr(0, s.size() - 1) : s; };
    auto setext = [&](std::size_t zeile) {
        for (const Ueberschrift& h : u)
            if (h.zeile == zeile) return !atx(ohne_cr(z[zeile]));
        return false;
    };
    auto bauen = [&](bool mit_leerzeilen) {
        std::vector<std::size_t> reihe;
        reihe.reserve(n + 3);
        auto dazu = [&](std::size_t von, std::size_t bis) {
            // An underlined heading needs a blank line (or a heading) before it.
            if (mit_leerzeilen && von < bis && !reihe.empty() && setext(von)) {
                const std::size_t vor = reihe.back();
                if (vor != LEER && !leer(z[vor]) && !atx(ohne_cr(z[vor]))) reihe.push_back(LEER);
            }
            for (std::size_t i = von; i < bis; ++i) reihe.push_back(i);
        };
        dazu(0, ta.anfang);
        dazu(tb.anfang, tb.inhalt_ende);
        dazu(ta.inhalt_ende, ta.ende);
        dazu(ta.anfang, ta.inhalt_ende);
        dazu(tb.inhalt_ende, tb.ende);
        dazu(tb.ende, n);
        std::string aus;
        aus.reserve(text.size() + 8);
        for (std::size_t p = 0; p < reihe.size(); ++p) {
            const bool letzte = p + 1 == reihe.size();
            if (p > 0) aus += '\n';
            if (reihe[p] == LEER) {
                if (crlf) aus += '\r';
                continue;
            }
            std::string_view zeile = z[reihe[p]];
            aus.append(zeile);
            if (crlf_offen && reihe[p] == n - 1 && !letzte) aus += '\r';
            if (crlf_offen && letzte && reihe[p] != n - 1 && zeile.ends_with('\r')) aus.pop_back();
        }
        if (lf_am_ende) aus += '\n';
        return aus;
    };
    for (const bool mit_leerzeilen : {false, true}) {
        Verschoben v{bauen(mit_leerzeilen), 0};
        const auto neu = lesen(v.text);
        bool gleich = neu.size() == soll.size();
        for (std::size_t i = 0; gleich && i < neu.size(); ++i)
            gleich = neu[i].titel == soll[i].first && neu[i].ebene == soll[i].second;
        if (!gleich) continue;
        v.zeile = neu[neu_index].zeile;
        return v;
    }
    return std::unexpected(Verweigert::Gliederung);
}

}  // namespace editor::gliederung
