/*
 * Turns an appearance section into ready colours, rules and fonts, and answers drawing code from
 * that one shared state. `setzen` resolves each element against its template and stores the result
 * in STAND, which the colour and font getters read. Sides given as palette roles stay unresolved
 * until `wert` is called, so a theme change shows without another `setzen`. Before the first
 * `setzen` the getters fall back to the macos template and default sizes, or report that no state
 * exists. The state has no lock, so calls have to stay on one thread.
 */
#include "lk-app/aussehen/aussehen_stand.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "lk-vfs/lib.h"

namespace aussehen {

namespace {

std::optional<Stand> STAND;
// When set, it decides `ist_dunkel` alone. Palette roles still read the running palette, so only
// the choice of side changes, not the colours behind the roles.
std::optional<bool> DUNKEL_ERZWUNGEN;

FarbSeite rolle(QPalette::ColorRole r) { return {r, {}}; }
// Splits 0xRRGGBB into channels: 0xff3b30 gives 255, 59, 48. The value must not exceed 0xffffff,
// which `hex` ensures by accepting exactly six digits.
FarbSeite fest(std::uint32_t rgb) { return {std::nullopt, QColor::fromRgb(rgb >> 16, (rgb >> 8) & 0xff, rgb & 0xff)}; }

// The fixed red of the system's own template, light and dark.
constexpr std::uint32_t ROT_HELL = 0xff3b30, ROT_DUNKEL = 0xff453a;

// Row i of both tables belongs to name i in `element_namen`. A new or moved element also affects
// the switch in `vorlagenfarbe`, ROLLEN in `anzeige` and the bare 8 in `rahmen_farbe`; a row left
// out at the end would silently become black on both sides.
struct Paar {
    std::uint32_t hell, dunkel;
};
// klassisch and kontrast, element by element.
constexpr Paar KLASSISCH[Farben::ANZAHL] = {{0xffffff, 0x000040}, {0xffffff, 0x000040}, {0x000000, 0x00ffff},
                                            {0x000080, 0xffffff}, {0x008080, 0x00c0c0}, {0x808080, 0x8080a0},
                                            {0xff0000, 0xffff00}, {0xc0c0ff, 0x008080}, {0x000080, 0xffff00}};
constexpr Paar KONTRAST[Farben::ANZAHL] = {{0xffffff, 0x000000}, {0xffffff, 0x000000}, {0x000000, 0xffffff},
                                           {0x000000, 0xffffff}, {0x4a4a4a, 0xd0d0d0}, {0x6a6a6a, 0xa0a0a0},
                                           {0xc00000, 0xff6060}, {0xffe066, 0x665500}, {0x000000, 0xffffff}};

// Wildcard match over the whole name, remembering only the last star. With `*.txt` and `a.txt`,
// the star first takes nothing, `.` fails against `a`, the star then takes `a`, and the rest
// matches. No branch consumes a `/`, so a name containing one does not match. Letters outside
// ASCII must agree exactly in case.
bool passt(std::u32string_view muster, std::u32string_view name) {
    auto klein = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    std::size_t m = 0, n = 0, stern = std::u32string_view::npos, zurueck = 0;
    while (n < name.size()) {
        if (m < muster.size() && muster[m] == '*') {
            stern = m++;
            zurueck = n;
        } else if (m < muster.size() && name[n] != '/' && (muster[m] == '?' || klein(muster[m]) == klein(name[n]))) {
            ++m;
            ++n;
        } else if (stern != std::u32string_view::npos && name[zurueck] != '/') {
            m = stern + 1;
            n = ++zurueck;
        } else {
            return false;
        }
    }
    while (m < muster.size() && muster[m] == '*') ++m;
    // The name is used up here; trailing stars may match nothing, but other leftover pattern
    // characters mean no match.
    return m == muster.size();
}

// Gives a reference in both cases, so callers need no check for a missing state. It points into
// STAND and must not be kept across `setzen` or `zuruecksetzen`.
const Schriften& schriften() {
    static const Schriften leer;
    return STAND ? STAND->aussehen.schriften : leer;
}

}  // namespace

QColor FarbSeite::wert() const {
    if (!rolle) return farbe;
    const QPalette p = QGuiApplication::palette();
    return p.color(QPalette::Active, *rolle);
}

// Equal lightness of window and text counts as light.
bool ist_dunkel() {
    if (DUNKEL_ERZWUNGEN) return *DUNKEL_ERZWUNGEN;
    const QPalette p = QGuiApplication::palette();
    return p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness();
}

QColor Farbe::wert() const { return (ist_dunkel() ? dunkel : hell).wert(); }

// Elements 0, 1 and 7 get nothing from the system template and keep the platform's look. A
// template name other than klassisch or kontrast is treated like macos.
Vorlagenfarbe vorlagenfarbe(std::string_view vorlage, std::size_t i) {
    using A = Vorlagenfarbe::Art;
    if (i >= Farben::ANZAHL) return {};
    if (vorlage == "klassisch" || vorlage == "kontrast") {
        const Paar p = (vorlage == "klassisch" ? KLASSISCH : KONTRAST)[i];
        return {A::Fest, fest(p.hell), fest(p.dunkel)};
    }
    // Both sides carry the same role, because the palette behind it already changes with the
    // theme.
    auto system = [](FarbSeite s) { return Vorlagenfarbe{A::System, s, s}; };
    switch (i) {
    case 2:
    case 3: return system(rolle(QPalette::Text));
    case 4: return system(rolle(QPalette::PlaceholderText));
    case 5: return system(rolle(QPalette::PlaceholderText));
    case 6: return {A::System, fest(ROT_HELL), fest(ROT_DUNKEL)};
    case 8: return system(rolle(QPalette::Highlight));
    default: return {};
    }
}

// A text that is no hex colour, such as `vorlage` or a typing error, falls through to the
// template's side.
std::optional<FarbSeite> seite(const std::optional<std::string>& text, const Vorlagenfarbe& v, bool dunkel) {
    if (text)
        if (auto h = hex(*text)) return fest(*h);
    if (v.art == Vorlagenfarbe::Art::Keine) return std::nullopt;
    return dunkel ? v.dunkel : v.hell;
}

// A colour given for one side only, where the template has none, takes the palette's Base for the
// other. Under macos, `hintergrund` with just `hell` set to #102030 therefore gets Base as its
// dark side.
std::optional<Farbe> aufloesen(const std::optional<Farbpaar>& paar, const Vorlagenfarbe& v) {
    const Farbpaar p = paar.value_or(Farbpaar{});
    auto h = seite(p.hell, v, false);
    auto d = seite(p.dunkel, v, true);
    if (!h && !d) return std::nullopt;
    return Farbe{h.value_or(rolle(QPalette::Base)), d.value_or(rolle(QPalette::Base))};
}

bool setzen(const Aussehen& a) {
    if (STAND && STAND->aussehen == a) return false;
    // Built completely before it replaces STAND, so an exception on the way leaves the old state
    // in place.
    Stand s;
    s.aussehen = a;
    const std::string vorlage = a.vorlage.value_or("macos");
    for (std::size_t i = 0; i < Farben::ANZAHL; ++i)
        s.farben[i] = aufloesen(a.farben.element(i), vorlagenfarbe(vorlage, i));
    // An absent list means the standard rules; a list that is present but empty means no rules at
    // all.
    for (const Dateityp& r : a.dateitypen ? *a.dateitypen : standard_regeln()) {
        std::optional<std::uint32_t> h = r.hell ? hex(*r.hell) : std::nullopt;
        std::optional<std::uint32_t> d = r.dunkel ? hex(*r.dunkel) : std::nullopt;
        std::optional<Farbe> f;
        // Rules have no template to fall back on, so a single valid colour serves both sides. With
        // neither, the rule stays in the list without a colour and still stops later rules from
        // matching.
        if (h || d) f = Farbe{fest(h ? *h : *d), fest(d ? *d : *h)};
        s.regeln.emplace_back(r, f);
    }
    STAND = std::move(s);
    return true;
}

const Stand* stand() { return STAND ? &*STAND : nullptr; }

// The outer optional tells whether there is a state and the index is in range, the inner one
// whether the element has a colour.
std::optional<std::optional<Farbe>> stand_farbe(std::size_t i) {
    if (!STAND || i >= Farben::ANZAHL) return std::nullopt;
    return STAND->farben[i];
}

std::optional<Farbe> farbe(std::size_t i) {
    if (STAND) return i < Farben::ANZAHL ? STAND->farben[i] : std::nullopt;
    return aufloesen(std::nullopt, vorlagenfarbe("macos", i));
}

QColor rahmen_farbe(const QPalette& palette) {
    if (auto f = farbe(8)) return f->wert();
    return palette.color(QPalette::Highlight);
}

std::optional<std::size_t> regel_fuer(const std::vector<Dateityp>& regeln, std::string_view name) {
    // Decoded to code points so that `?` stands for one character, even one that takes several
    // bytes in UTF-8.
    const std::u32string n = lk_vfs::utf8_zeichen(name);
    for (std::size_t i = 0; i < regeln.size(); ++i) {
        std::string_view rest = regeln[i].muster;
        for (;;) {
            const auto k = rest.find(',');
            std::string_view stueck = rest.substr(0, k);
            while (!stueck.empty() && (stueck.front() == ' ' || stueck.front() == '\t')) stueck.remove_prefix(1);
            while (!stueck.empty() && (stueck.back() == ' ' || stueck.back() == '\t')) stueck.remove_suffix(1);
            // Empty pieces are skipped, so `*.c, ,*.h` works like `*.c,*.h`. The blanks had to be
            // trimmed first, since `passt` would look for them in the name.
            if (!stueck.empty() && passt(lk_vfs::utf8_zeichen(stueck), n)) return i;
            if (k == std::string_view::npos) break;
            rest.remove_prefix(k + 1);
        }
    }
    return std::nullopt;
}

std::optional<std::optional<Farbe>> regel_farbe(std::string_view name) {
    if (!STAND) return std::nullopt;
    std::vector<Dateityp> regeln;
    regeln.reserve(STAND->regeln.size());
    // Copied in the same order, so the index from `regel_fuer` is also valid for STAND->regeln.
    for (const auto& [r, f] : STAND->regeln) regeln.push_back(r);
    auto i = regel_fuer(regeln, name);
    // An engaged outer value with nothing inside: there is a state, but no rule matched.
    if (!i) return std::optional<Farbe>{};
    return STAND->regeln[*i].second;
}

std::optional<std::string> als_hex(const QColor& farbe) {
    if (!farbe.isValid()) return std::nullopt;
    const QColor c = farbe.toRgb();
    // Rounds to the nearest step, where a plain cast would cut off: 0.999 * 255 is 254.7 and
    // becomes 255, written ff. The clamp keeps each channel to two digits.
    auto teil = [](double x) { return static_cast<int>(std::floor(std::clamp(x, 0.0, 1.0) * 255 + 0.5)); };
    return fmt::format("#{:02x}{:02x}{:02x}", teil(c.redF()), teil(c.greenF()), teil(c.blueF()));
}

QColor anzeige(std::string_view text, std::string_view vorlage, std::string_view element, bool dunkel) {
    if (auto h = hex(text)) return fest(*h).farbe;
    // An unknown element name is shown like `text`, index 2.
    std::size_t i = 2;
    for (std::size_t n = 0; n < Farben::ANZAHL; ++n)
        if (element_namen()[n] == element) i = n;
    if (vorlage == "kontrast" || vorlage == "klassisch") {
        const Paar p = (vorlage == "klassisch" ? KLASSISCH : KONTRAST)[i];
        return fest(dunkel ? p.dunkel : p.hell).farbe;
    }
    // Unlike `vorlagenfarbe`, this also has roles for elements 0, 1 and 7, because a colour well
    // must show something even where the template leaves the platform's look.
    static constexpr QPalette::ColorRole ROLLEN[Farben::ANZAHL] = {
        QPalette::Base, QPalette::AlternateBase, QPalette::Text, QPalette::Text, QPalette::PlaceholderText,
        QPalette::PlaceholderText, QPalette::Text, QPalette::Highlight, QPalette::Highlight};
    if (i == 6) return fest(dunkel ? ROT_DUNKEL : ROT_HELL).farbe;
    // The running palette stands for the side it is; the other side is the palette made dark or light.
    QColor c = QGuiApplication::palette().color(QPalette::Active, ROLLEN[i]);
    // Mirrors the lightness and keeps hue and saturation: 0.2 becomes 0.8. Greys report a negative
    // hue; 0 does no harm there because their saturation is 0.
    if (dunkel != ist_dunkel()) c = QColor::fromHslF(c.hslHueF() < 0 ? 0 : c.hslHueF(), c.hslSaturationF(), 1.0 - c.lightnessF());
    return c;
}

// ---- fonts ----

double liste_groesse() { return groessen(schriften()).liste; }

double zeilen_faktor() {
    if (!STAND) return 1.0;
    const Schriften& s = schriften();
    const double faktor = s.zeilenabstand == "kompakt" ? 0.82 : s.zeilenabstand == "weit" ? 1.25 : 1.0;
    // 13 is the default list size, so the factor is relative to it: `weit` at 19.5 points gives
    // 1.25 * 1.5 = 1.875.
    return faktor * liste_groesse() / 13.0;
}

QFont schrift(std::string_view familie, bool fett, double groesse) {
    QFont f;
    if (familie.empty() || familie == "system" || familie == "wie_liste") {
        f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    } else if (familie == "system_mono") {
        f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    } else {
        const QString name = QString::fromUtf8(familie.data(), static_cast<qsizetype>(familie.size()));
        // Checked first so that a family that is not installed gives the system font and not a
        // substitute of Qt's choosing.
        if (QFontDatabase::families().contains(name, Qt::CaseInsensitive)) {
            f = QFont(name);
        } else {
            f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        }
    }
    // Set after the family is chosen, so size and weight override those the system font brings
    // along.
    f.setPointSizeF(groesse);
    f.setBold(fett);
    return f;
}

QFont liste_schrift(bool fett) { return schrift(schriften().liste.value_or("system"), fett, liste_groesse()); }

QFont reiter_schrift(bool fett, double zusatz) {
    const Schriften& s = schriften();
    std::string familie = s.reiter.value_or("wie_liste");
    // Resolved here because `schrift` knows nothing of the list's family and would take
    // `wie_liste` as the system font.
    if (familie == "wie_liste") familie = s.liste.value_or("system");
    // The extra is added after clamping, so the result may exceed the tab limit of 15: 15 + 2
    // gives 17.
    return schrift(familie, fett, groessen(s).reiter + zusatz);
}

QFont ansicht_schrift() {
    const Schriften& s = schriften();
    return schrift(s.ansicht.value_or("system_mono"), false, groessen(s).ansicht);
}

QFont leisten_schrift() { return schrift("system", false, groessen(schriften()).leisten); }

// Builds a CSS font value, by default `12.5px ui-monospace, Menlo, monospace`. The number is the
// one `ansicht_schrift` uses as points, here written as px.
std::string ansicht_css() {
    const Schriften& s = schriften();
    const std::string groesse = groesse_text(groessen(s).ansicht);
    std::string familie;
    if (s.ansicht == "system") {
        familie = "-apple-system, sans-serif";
    } else if (!s.ansicht || *s.ansicht == "system_mono") {
        familie = "ui-monospace, Menlo, monospace";
    } else {
        std::string name;
        for (char c : *s.ansicht)
            if (c != '"' && c != ';' && c != '<' && c != '>' && c != '\\') name += c;
        familie = fmt::format("\"{}\", ui-monospace, monospace", name);
    }
    return fmt::format("{}px {}", groesse, familie);
}

std::vector<std::string> familien() {
    // Pairs of lower-case key and real name, so sorting ignores case while the result keeps the
    // original spelling. Names starting with a dot are left out.
    std::vector<std::pair<std::string, std::string>> v;
    for (const QString& f : QFontDatabase::families())
        if (!f.startsWith('.')) v.emplace_back(f.toLower().toStdString(), f.toStdString());
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> aus;
    for (auto& [k, n] : v) aus.push_back(std::move(n));
    return aus;
}

namespace naht {
void dunkel_setzen(std::optional<bool> dunkel) { DUNKEL_ERZWUNGEN = dunkel; }
void zuruecksetzen() {
    STAND.reset();
    DUNKEL_ERZWUNGEN.reset();
}
}  // namespace naht

}  // namespace aussehen
