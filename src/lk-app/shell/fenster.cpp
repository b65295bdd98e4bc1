/*
 * Keeps one window frame per set of screens, as text inside the YAML settings. The name of the set
 * is the key: reading takes the entry with that name and parses its frame, storing replaces or
 * appends it and returns a new settings text, which the caller has to write. Frames are stored
 * with y upwards from the primary screen, so both conversions need that screen's rectangle. The
 * reachability test works on stored coordinates, not on Qt's.
 */
#include "lk-app/shell/fenster.h"

#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cfenv>
#include <cmath>

#include <fmt/format.h>

#include "lk-app/dokumente/yaml.h"
#include "lk-app/dokumente/yaml_baum.h"
#include "lk-app/einstellungen/einstellungen.h"

namespace fenster {

namespace {

std::string ganz(double d) {
    std::fesetround(FE_TONEAREST);
    return fmt::format("{}", static_cast<long long>(std::nearbyint(d)));
}

}  // namespace

std::vector<std::string> zeilen(const std::vector<Lage>& liste, std::size_t spalte) {
    std::vector<std::string> z;
    for (const auto& l : liste) {
        // The keys stand two columns right of the dash, hence `spalte + 2` for the values.
        z.push_back("- bildschirme: " + yaml::skalar(l.bildschirme, spalte + 2));
        z.push_back("  rahmen: " + yaml::skalar(l.rahmen, spalte + 2));
    }
    return z;
}

std::string monitorsatz(const std::vector<Bildschirm>& bildschirme) {
    std::vector<std::pair<std::string, double>> paare;
    for (const auto& b : bildschirme) paare.emplace_back(fmt::format("{} {}×{}", b.name, ganz(b.breite), ganz(b.hoehe)), b.x);
    // Sorting makes the name independent of the order in which screens are reported. The left edge
    // only breaks ties and is not part of the name.
    std::sort(paare.begin(), paare.end());
    std::string satz;
    for (const auto& [t, x] : paare) satz += (satz.empty() ? "" : " + ") + t;
    return satz;
}

std::string monitorsatz() {
    std::vector<Bildschirm> l;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect r = s->geometry();
        l.push_back({s->name().toStdString(), static_cast<double>(r.width()), static_cast<double>(r.height()),
                     static_cast<double>(r.x())});
    }
    return monitorsatz(l);
}

// With a primary screen 1080 high at 0,0, a window at y 100 and 600 high is stored with y 1080 -
// 700 = 380; nach_qt gives 1080 - 380 - 600 = 100 again.
Rahmen aus_qt(const Rahmen& qt, const Rahmen& primaer) {
    return {qt.x - primaer.x, primaer.y + primaer.hoehe - (qt.y + qt.hoehe), qt.breite, qt.hoehe};
}

Rahmen nach_qt(const Rahmen& gespeichert, const Rahmen& primaer) {
    return {gespeichert.x + primaer.x, primaer.y + primaer.hoehe - gespeichert.y - gespeichert.hoehe, gespeichert.breite,
            gespeichert.hoehe};
}

std::string text(const Rahmen& r) {
    return fmt::format("{} {} {} {}", ganz(r.x), ganz(r.y), ganz(r.breite), ganz(r.hoehe));
}

bool erreichbar(const Rahmen& r, const std::vector<Rahmen>& sichtbar) {
    const double oben = r.y + r.hoehe;
    return std::ranges::any_of(sichtbar, [&](const Rahmen& s) {
        const double quer = std::min(r.x + r.breite, s.x + s.breite) - std::max(r.x, s.x);
        // With the top at 980 the strip runs from 952 to 980; an area ending at 970 holds 18 of
        // it, too few. Both limits have to be met by the same area.
        const double titel = std::min(oben, s.y + s.hoehe) - std::max(oben - 28, s.y);
        return quer >= 100 && titel >= 20;
    });
}

std::optional<Rahmen> fuer(const std::vector<Lage>& liste, std::string_view satz) {
    auto it = std::find_if(liste.begin(), liste.end(), [&](const Lage& l) { return l.bildschirme == satz; });
    if (it == liste.end()) return std::nullopt;
    const QStringList teile = QString::fromStdString(it->rahmen).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // An entry that does not parse gives nothing, even if a later one has the same name.
    if (teile.size() != 4) return std::nullopt;
    double w[4];
    for (int i = 0; i < 4; ++i) {
        auto d = yaml::kernzahl(teile[i].toStdString());
        if (!d || !std::isfinite(*d)) return std::nullopt;
        w[i] = *d;
    }
    if (w[2] < 200 || w[3] < 150) return std::nullopt;
    return Rahmen{w[0], w[1], w[2], w[3]};
}

std::expected<std::optional<std::string>, std::string> eintragen(std::string_view text, std::string_view satz,
                                                                 std::string_view rahmen) {
    auto e = einstellungen::aus_text(text);
    if (!e) return std::unexpected(e.error().meldung);
    std::vector<Lage> liste = e->fenster;
    auto it = std::find_if(liste.begin(), liste.end(), [&](const Lage& l) { return l.bildschirme == satz; });
    if (it != liste.end()) {
        // Compared as text, so the same numbers with other spacing count as a change.
        if (it->rahmen == rahmen) return std::optional<std::string>();
        it->rahmen = std::string(rahmen);
    } else {
        liste.push_back({std::string(satz), std::string(rahmen)});
    }
    auto dok = yaml_baum::Dokument::lesen(text);
    if (!dok) return std::unexpected(dok.error().meldung);
    if (dok->wurzel && dok->wurzel->art == yaml_baum::Art::Abbildung && dok->wurzel->eintrag("fenster")) {
        auto neu = dok->block_setzen({yaml_baum::Teil::schluessel("fenster")}, zeilen(liste, 0), "[]");
        if (!neu) return std::unexpected("Abschnitt fenster nicht änderbar");
        return std::optional<std::string>(std::move(*neu));
    }
    // Without the key, or when the root is no mapping, the whole list goes to the end of the text.
    // Trailing white space is dropped so that one blank line separates it from what stands before.
    std::string neu(text);
    while (!neu.empty() && std::isspace(static_cast<unsigned char>(neu.back()))) neu.pop_back();
    neu += "\n\n# Lage des Hauptfensters je Monitorsatz (x y Breite Höhe, Ursprung unten links\n"
           "# am Hauptbildschirm). Larkspan trägt sie selbst ein, sobald das Fenster bewegt\n"
           "# oder in der Größe geändert wird; ein gelöschter Eintrag entsteht dabei neu.\n"
           "fenster:\n";
    for (const auto& z : zeilen(liste, 2)) neu += "  " + z + "\n";
    return std::optional<std::string>(std::move(neu));
}

}  // namespace fenster
