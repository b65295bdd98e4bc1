// Marker comments above inserted settings entries: pure text functions.
#include "lk-app/einstellungen/ergaenzen.h"

namespace ergaenzen {

namespace {

// Lines without their line ends, plus whether the text closed with a line feed; both are needed to
// put the text back together without gaining or losing that last line feed.
struct Zeilen {
    std::vector<std::string> liste;
    bool mit_ende = false;
};

// Empty text gives no lines, while a lone line feed gives one empty line with `mit_ende` set.
Zeilen teilen(std::string_view text) {
    Zeilen z;
    z.mit_ende = text.ends_with('\n');
    std::size_t a = 0;
    while (a < text.size()) {
        std::size_t b = text.find('\n', a);
        if (b == std::string_view::npos) b = text.size();
        std::string_view zeile = text.substr(a, b - a);
        // Only a carriage return in front of a line feed goes; `verbinden` writes plain line
        // feeds, so a text with CRLF comes back with LF.
        if (b < text.size() && zeile.ends_with('\r')) zeile.remove_suffix(1);
        z.liste.emplace_back(zeile);
        a = b + 1;
    }
    return z;
}

std::string verbinden(const std::vector<std::string>& zeilen, bool mit_ende) {
    std::string aus;
    for (std::size_t i = 0; i < zeilen.size(); ++i) {
        if (i > 0) aus += '\n';
        aus += zeilen[i];
    }
    if (mit_ende) aus += '\n';
    return aus;
}

std::size_t einzug(std::string_view z) {
    std::size_t n = 0;
    while (n < z.size() && (z[n] == ' ' || z[n] == '\t')) ++n;
    return n;
}

enum class Art { Keine, Neu, Fehlte };

// Both marker texts begin with "# ", so an active line never matches, whatever its indentation.
Art art(std::string_view zeile) {
    zeile.remove_prefix(einzug(zeile));
    if (zeile.starts_with(MARKE_NEU)) return Art::Neu;
    if (zeile.starts_with(MARKE_FEHLTE)) return Art::Fehlte;
    return Art::Keine;
}

// Trailing blanks are cut first, so "… (Beispiel)  " still counts as an example and
// `alle_uebernehmen` leaves its entry commented out.
bool ist_beispiel(std::string_view zeile) {
    while (!zeile.empty() && (zeile.back() == ' ' || zeile.back() == '\t' || zeile.back() == '\r')) zeile.remove_suffix(1);
    return zeile.ends_with(" (Beispiel)");
}

// The entry's line made active: its indentation, then the text with one leading "# " (or "#") removed.
std::string aktiv(std::string_view zeile, std::size_t n) {
    // Blanks after the first "# " survive and carry the nesting: with n = 2, "  #   - name"
    // becomes "    - name".
    std::string_view rest = zeile.substr(einzug(zeile));
    if (rest.starts_with("# ")) rest.remove_prefix(2);
    else if (rest.starts_with('#')) rest.remove_prefix(1);
    return std::string(n, ' ') + std::string(rest);
}

}  // namespace

std::size_t markierungen(std::string_view text) {
    std::size_t n = 0;
    for (const auto& z : teilen(text).liste)
        if (art(z) != Art::Keine) ++n;
    return n;
}

std::optional<std::string> markierung(std::string_view zeile) {
    switch (art(zeile)) {
    case Art::Neu: return std::string("neu");
    case Art::Fehlte: return std::string("fehlte");
    case Art::Keine: break;
    }
    return std::nullopt;
}

// Only the two lines concerned are looked at: the one above and (that it exists) line `zeile`.
std::optional<std::string> markierung_ueber(std::string_view text, std::size_t zeile) {
    if (zeile == 0) return std::nullopt;
    std::size_t a = 0;
    for (std::size_t i = 0; i + 1 < zeile; ++i) {
        a = text.find('\n', a);
        if (a == std::string_view::npos) return std::nullopt;
        ++a;
    }
    const std::size_t b = text.find('\n', a);
    // Line `zeile` must exist: text follows the line feed (a final line feed ends the last line).
    if (b == std::string_view::npos || b + 1 >= text.size()) return std::nullopt;
    return markierung(text.substr(a, b - a));
}

std::string ohne_markierung(std::string_view zeile, std::size_t n) {
    std::string_view rest = zeile.substr(einzug(zeile));
    while (rest.starts_with("# ")) rest.remove_prefix(2);
    if (rest.starts_with(MARKE_FEHLTE.substr(2))) {
        rest.remove_prefix(MARKE_FEHLTE.size() - 2);
    } else if (rest.starts_with(MARKE_NEU.substr(2))) {
        const std::string_view nach = rest.substr(MARKE_NEU.size() - 2);
        // The version ends at the first ": ", so "Neu in 0.13.0: Favoriten" leaves "Favoriten";
        // without a ": " the text stays whole.
        if (auto p = nach.find(": "); p != std::string_view::npos) rest = nach.substr(p + 2);
    }
    if (rest.ends_with(" (Beispiel)")) rest.remove_suffix(std::string_view(" (Beispiel)").size());
    return std::string(n, ' ') + "# " + std::string(rest);
}

std::optional<std::string> uebernehmen(std::string_view text, std::string_view schluessel, std::size_t n) {
    const Zeilen z = teilen(text);
    if (z.liste.size() < 2) return std::nullopt;
    // The colon belongs to the comparison, so looking for `datum` does not hit `datum_aus`; the
    // indentation must match exactly, which tells equal keys at different depths apart.
    const std::string kopf = std::string(n, ' ') + "# " + std::string(schluessel) + ":";
    std::optional<std::size_t> marke;
    for (std::size_t i = 0; i + 1 < z.liste.size(); ++i)
        if (art(z.liste[i]) != Art::Keine && z.liste[i + 1].starts_with(kopf)) {
            marke = i;
            break;
        }
    if (!marke) return std::nullopt;
    std::vector<std::string> neu(z.liste.begin(), z.liste.begin() + static_cast<std::ptrdiff_t>(*marke));
    neu.push_back(ohne_markierung(z.liste[*marke], n));
    // The entry's block runs on while lines are comments at exactly `n` blanks; a blank line, an
    // active line, another depth or the next marker ends it.
    std::size_t i = *marke + 1;
    for (; i < z.liste.size(); ++i) {
        const std::string& l = z.liste[i];
        // The indentation test must come first: it proves that the line has at least `n`
        // characters, and `substr(n)` throws on a shorter one.
        if (einzug(l) != n || !std::string_view(l).substr(n).starts_with('#') || art(l) != Art::Keine) break;
        neu.push_back(aktiv(l, n));
    }
    neu.insert(neu.end(), z.liste.begin() + static_cast<std::ptrdiff_t>(i), z.liste.end());
    return verbinden(neu, z.mit_ende);
}

std::string alle_uebernehmen(std::string_view text) {
    const Zeilen z = teilen(text);
    std::vector<std::string> neu;
    // `an` and `n` describe the block below the last marker: whether its comment lines are to be
    // made active, and the indentation they must have.
    bool an = false;
    std::size_t n = 0;
    for (const std::string& l : z.liste) {
        if (art(l) != Art::Keine) {
            neu.push_back(l);
            an = !ist_beispiel(l);
            n = einzug(l);
        } else if (an && einzug(l) == n && std::string_view(l).substr(n).starts_with('#')) {
            neu.push_back(aktiv(l, n));
        } else {
            neu.push_back(l);
            // Once a block has ended, later comments stay comments until another marker switches
            // `an` on again.
            an = false;
        }
    }
    // The markers were copied unchanged up to here; this pass reduces them all, those of examples
    // included.
    return ausblenden(verbinden(neu, z.mit_ende));
}

std::string ausblenden(std::string_view text) {
    Zeilen z = teilen(text);
    for (std::string& l : z.liste)
        if (art(l) != Art::Keine) l = ohne_markierung(l, einzug(l));
    return verbinden(z.liste, z.mit_ende);
}

}  // namespace ergaenzen
