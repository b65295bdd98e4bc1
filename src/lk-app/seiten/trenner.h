#pragma once
// Lists with separator entries (the connections of `verbindungen`, the favourites and jump marks) as menu
// groups: `gliedern` splits a list into entries and group boundaries, `eintragen` puts a boundary into a menu
// as a line and/or a small heading, `anzeige` gives a separator's one-line text for lists outside menus.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

class QMenu;

namespace trenner {

// One member: an entry (`eintrag` set) or a group boundary with its optional title and whether a line goes
// before it (only when an entry precedes it).
template <class T>
struct Glied {
    const T* eintrag = nullptr;
    std::optional<std::string> titel;
    bool linie = false;
    bool ist_trenner() const { return eintrag == nullptr; }
};

inline std::optional<std::string> beschriftung(const std::optional<std::string>& b) {
    if (!b) return std::nullopt;
    const QString t = QString::fromStdString(*b).trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t.toStdString();
}

// Of consecutive separators the first counts; an untitled one before the first entry and any at the end go.
template <class T>
std::vector<Glied<T>> gliedern(const std::vector<T>& liste) {
    std::vector<Glied<T>> aus;
    std::optional<std::optional<std::string>> offen;
    bool eintrag_da = false;
    for (const T& t : liste) {
        if (t.ist_trenner()) {
            if (!offen) offen = beschriftung(t.beschriftung);
            continue;
        }
        if (offen && (offen->has_value() || eintrag_da)) aus.push_back(Glied<T>{nullptr, *offen, eintrag_da});
        offen.reset();
        aus.push_back(Glied<T>{&t, std::nullopt, false});
        eintrag_da = true;
    }
    return aus;
}

// "── label" with the trimmed label, or eight box-drawing lines without one.
std::string anzeige(const std::optional<std::string>& beschriftung);

// A separator line when `linie`, then a small grey heading with the title when there is one.
void eintragen(QMenu* menue, bool linie, const std::optional<std::string>& titel);

}  // namespace trenner
