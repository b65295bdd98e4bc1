/*
 * Implements the cursor, mark and key logic of a list page without touching any widget. Key
 * presses are first interpreted into an action; cursor actions then get a target row, and with
 * Shift the rows passed over are marked. Row numbers and entry indices differ by one when the page
 * has a ".." row, so conversions go through Zeilen. Marks are stored by entry name, and the caller
 * owns both the entry list and the mark set. Only the type-ahead search keeps state of its own
 * between calls.
 */
#include "lk-app/seiten/markierung.h"

#include <QtCore/qnamespace.h>

#include <algorithm>
#include <cmath>

namespace markierung {

using lk_vfs::Eintrag;

std::optional<std::size_t> Zeilen::eintrag(int zeile) const {
    if (zeile < 0) return std::nullopt;
    // With a ".." row, table row 3 is entry 2; without one it is entry 3.
    if (hat_hoch) {
        if (zeile == 0) return std::nullopt;
        --zeile;
    }
    const auto i = static_cast<std::size_t>(zeile);
    if (i >= eintraege.size()) return std::nullopt;
    return i;
}

std::optional<int> Zeilen::zeile_von_name(std::string_view name) const {
    for (std::size_t i = 0; i < eintraege.size(); ++i)
        if (eintraege[i].name == name) return zeile_von(i);
    return std::nullopt;
}

void markieren(const Zeilen& z, Marken& m, int zeile, Modus modus) {
    const auto i = z.eintrag(zeile);
    if (!i) return;
    const auto& name = z.eintraege[*i].name;
    switch (modus) {
        case Modus::Ab: m.erase(name); break;
        case Modus::An: m.insert(name); break;
        case Modus::Um:
            // erase returns how many names it removed, so 0 means the entry was unmarked and has
            // to be inserted.
            if (!m.erase(name)) m.insert(name);
            break;
    }
}

std::vector<std::size_t> auswahl(const Zeilen& z, const Marken& m, int cursor) {
    std::vector<std::size_t> r;
    if (!m.empty()) {
        // Walks the list rather than the set, because the set has no order and the result must
        // follow the list.
        for (std::size_t i = 0; i < z.eintraege.size(); ++i)
            if (m.contains(z.eintraege[i].name)) r.push_back(i);
        // Marks whose names are all absent from the list count as no marks, and the entry under
        // the cursor is used instead.
        if (!r.empty()) return r;
    }
    if (auto i = z.eintrag(cursor)) r.push_back(*i);
    return r;
}

namespace {

std::string_view beschneiden(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Empty components are dropped, so "/a//b/" and "a/b" both give a and b. The views point into
// `pfad`, which must outlive the result.
std::vector<std::string_view> bestandteile(std::string_view pfad) {
    std::vector<std::string_view> r;
    std::size_t i = 0;
    while (i <= pfad.size()) {
        auto ende = pfad.find('/', i);
        if (ende == std::string_view::npos) ende = pfad.size();
        if (ende > i) r.push_back(pfad.substr(i, ende - i));
        i = ende + 1;
    }
    return r;
}

}  // namespace

// "*.txt; bilder/ ;" gives the file pattern "*.txt" and the folder pattern "bilder"; the blank
// part after the last semicolon is dropped.
Gruppenmuster muster_zerlegen(std::string_view text) {
    Gruppenmuster g;
    std::size_t i = 0;
    while (i <= text.size()) {
        auto ende = text.find(';', i);
        if (ende == std::string_view::npos) ende = text.size();
        auto teil = beschneiden(text.substr(i, ende - i));
        i = ende + 1;
        if (teil.empty()) continue;
        if (teil.back() == '/') {
            teil.remove_suffix(1);
            g.ordner.emplace_back(teil);
        } else {
            g.dateien.emplace_back(teil);
        }
    }
    return g;
}

bool passt(const Gruppenmuster& g, const Eintrag& e) {
    // Folders are tested only against folder patterns and files only against file patterns, so
    // "*.txt" never marks a folder of that name.
    const auto& liste = e.ist_ordner() ? g.ordner : g.dateien;
    if (liste.empty()) return false;
    const auto name = e.anzeigename();
    return std::any_of(liste.begin(), liste.end(), [&](const std::string& m) { return lk_vfs::muster_passt(m, name); });
}

std::size_t gruppe(const Eintraege& e, Marken& m, std::string_view text, bool markieren) {
    const auto g = muster_zerlegen(text);
    if (g.dateien.empty() && g.ordner.empty()) return 0;
    std::size_t geaendert = 0;
    for (const auto& x : e) {
        if (!passt(g, x)) continue;
        // Both branches yield 1 only if the set really changed, so entries already in the wanted
        // state are not counted.
        geaendert += markieren ? (m.insert(x.name).second ? 1 : 0) : m.erase(x.name);
    }
    return geaendert;
}

void umkehren(const Eintraege& e, Marken& m) {
    for (const auto& x : e) {
        if (x.ist_ordner()) continue;
        if (!m.erase(x.name)) m.insert(x.name);
    }
}

void alle(const Eintraege& e, Marken& m) {
    // Clearing first also removes names that are not in this list.
    m.clear();
    for (const auto& x : e) m.insert(x.name);
}

void bereinigen(const Eintraege& e, Marken& m) {
    if (m.empty()) return;
    Marken gelistet;
    gelistet.reserve(m.size());
    for (const auto& x : e)
        if (m.contains(x.name)) gelistet.insert(x.name);
    m.swap(gelistet);
}

std::optional<std::string> sprung_cursor(std::string_view aktuell, std::string_view ziel) {
    const auto a = bestandteile(aktuell);
    const auto z = bestandteile(ziel);
    // This check must come before the comparison: it ensures that `a` is long enough to be
    // compared with all of `z` and that a[z.size()] exists. From "/a/b/c" to "/a" the result is
    // "b"; from "/ab/c" to "/a" there is none, since whole components are compared.
    if (a.size() <= z.size()) return std::nullopt;
    if (!std::equal(z.begin(), z.end(), a.begin())) return std::nullopt;
    return std::string(a[z.size()]);
}

int seiten_schritt(double sichtbare_hoehe, double zeilen_hoehe, double abstand) {
    const double einheit = zeilen_hoehe + abstand;
    const int seite = einheit > 0 ? static_cast<int>(std::floor(sichtbare_hoehe / einheit)) : 0;
    // One row less than fits, so a row of the old page stays in view: height 405 with rows of 20
    // and spacing 1 holds 19 rows and moves 18.
    return std::max(seite - 1, 1);
}

int cursor_ziel(Bewegung b, int anzahl, int cur, int zeilen, int schritt) {
    const int v = std::max(cur, 0);
    const int letzte = zeilen - 1;
    switch (b) {
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow.
        case Bewegung::Schritt: return std::clamp(v + anzahl, 0, std::max(letzte, 0));
        case Bewegung::Anfang: return 0;
        case Bewegung::Ende: return letzte;
        case Bewegung::SeiteHoch: return std::max(v - schritt, 0);
        case Bewegung::SeiteRunter: return std::min(v + schritt, letzte);
    }
    return v;
}

void cursor_erweitern(const Zeilen& z, Marken& m, Bewegung b, int cur, int ziel) {
    const int v = std::max(cur, 0);
    int von = v, bis = v;
    // For a single step the range stays at the row being left and `ziel` is not used. Otherwise
    // both ends are included: from row 2 to row 5, four rows change.
    if (b != Bewegung::Schritt) {
        von = std::min(v, ziel);
        bis = std::max(v, ziel);
    }
    // The value is settled before the loop, because the loop changes the very mark it is read
    // from.
    bool setzen = true;
    if (!(z.hat_hoch && cur < 1)) {
        if (auto i = z.eintrag(v)) setzen = !m.contains(z.eintraege[*i].name);
    }
    for (int r = von; r <= bis; ++r) markieren(z, m, r, setzen ? Modus::An : Modus::Ab);
}

void klick_bereich(const Zeilen& z, Marken& m, int cur, int zeile) {
    bool setzen = true;
    // Here the clicked row decides, not the cursor row: with the cursor on 5 and a click on a
    // marked row 2, rows 2 to 5 all lose their marks.
    if (auto i = z.eintrag(zeile)) setzen = !m.contains(z.eintraege[*i].name);
    const int c = std::max(cur, 0);
    for (int r = std::min(zeile, c); r <= std::max(zeile, c); ++r) markieren(z, m, r, setzen ? Modus::An : Modus::Ab);
}

Tastendeutung taste_deuten(const Taste& t, bool beschaeftigt, bool lesen_laeuft) {
    Tastendeutung d;
    if (t.strg || t.alt || t.meta) return d;
    const bool tab = t.code == Qt::Key_Tab || t.code == Qt::Key_Backtab;
    // While the page is busy, Tab still changes sides and Escape still gets through to cancel the
    // read; other keys without Ctrl, Alt or Meta stop here.
    if (beschaeftigt && !tab && t.code != Qt::Key_Escape) {
        d.aktion = Aktion::Verschluckt;
        return d;
    }
    auto cursor = [&](Bewegung b, int schritte, bool erweitern) {
        d.aktion = Aktion::Cursor;
        d.bewegung = b;
        d.schritte = schritte;
        d.erweitern = erweitern;
        return d;
    };
    switch (t.code) {
        case Qt::Key_Return:
        case Qt::Key_Enter: d.aktion = Aktion::Oeffnen; return d;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: d.aktion = Aktion::AndereSeite; return d;
        case Qt::Key_Space:
        case Qt::Key_Insert:
        case Qt::Key_Help: d.aktion = Aktion::MarkeUmschalten; return d;
        case Qt::Key_Backspace: d.aktion = Aktion::Hoch; return d;
        case Qt::Key_Escape:
            d.aktion = lesen_laeuft ? Aktion::Abbrechen : Aktion::NichtBehandelt;
            return d;
        case Qt::Key_Home: return cursor(Bewegung::Anfang, 0, t.shift);
        case Qt::Key_End: return cursor(Bewegung::Ende, 0, t.shift);
        case Qt::Key_PageUp: return cursor(Bewegung::SeiteHoch, 0, t.shift);
        case Qt::Key_PageDown: return cursor(Bewegung::SeiteRunter, 0, t.shift);
        // Plain arrows stay unhandled so that the table moves the cursor itself; only with Shift
        // are they taken over, to mark the row being left.
        case Qt::Key_Down:
            if (t.shift) return cursor(Bewegung::Schritt, 1, true);
            return d;
        case Qt::Key_Up:
            if (t.shift) return cursor(Bewegung::Schritt, -1, true);
            return d;
        default: break;
    }
    // Compared by the character produced, not the key code, so it does not matter which key yields
    // it.
    if (t.text == "*") d.aktion = Aktion::Umkehren;
    else if (t.text == "+") d.aktion = Aktion::GruppeMarkieren;
    else if (t.text == "-") d.aktion = Aktion::GruppeAbwaehlen;
    return d;
}

std::optional<int> Tippsuche::tippen(std::string_view zeichen, Uhr::time_point jetzt, int cursor, int zeilen,
                                     const std::function<std::optional<std::string>(int)>& text_von) {
    if (zeichen.empty() || zeilen <= 0) return std::nullopt;
    // A gap of exactly the pause still extends the text. The time is renewed on each accepted
    // call, even if nothing matches, so the pause runs from the last character typed.
    const bool neu = text_.empty() || jetzt - zuletzt_ > pause_;
    zuletzt_ = jetzt;
    if (neu) text_.assign(zeichen);
    else text_ += zeichen;

    auto such = lk_vfs::klein_zeichen(text_);
    bool ab_naechster = neu;
    // "aaa": step through the rows that begin with "a"
    if (such.size() > 1 && std::all_of(such.begin(), such.end(), [&](char32_t c) { return c == such.front(); })) {
        // Only the search copy is shortened; text_ keeps "aaa", so a following "b" searches for
        // "aaab".
        such.resize(1);
        ab_naechster = true;
    }
    // Clamping to `zeilen` before the modulo lets a new search from the last row wrap: cursor 9 of
    // 10 rows gives 10, then 0. A cursor of -1 starts at row 0.
    const int start = std::clamp(ab_naechster ? cursor + 1 : std::max(cursor, 0), 0, zeilen) % zeilen;
    for (int k = 0; k < zeilen; ++k) {
        const int zeile = (start + k) % zeilen;
        const auto t = text_von(zeile);
        if (!t) continue;
        const auto klein = lk_vfs::klein_zeichen(*t);
        // The size test comes first because std::equal would otherwise read past the end of a name
        // shorter than the search text.
        if (klein.size() >= such.size() && std::equal(such.begin(), such.end(), klein.begin())) return zeile;
    }
    return std::nullopt;
}

}  // namespace markierung
