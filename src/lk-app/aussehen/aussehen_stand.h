#pragma once
// The resolved appearance: the section `aussehen` turned once into colours that follow the light or dark
// palette, file-type rules with their ready colours, and the fonts of lists, tabs, views and bars. Views
// ask here every time they draw; main thread only.
#include <QColor>
#include <QFont>
#include <QPalette>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lk-app/aussehen/aussehen.h"

namespace aussehen {

// One side of a colour: a palette role of the running desktop (which follows its theme) or a fixed colour.
struct FarbSeite {
    std::optional<QPalette::ColorRole> rolle;
    QColor farbe;
    QColor wert() const;
    bool operator==(const FarbSeite&) const = default;
};

// A colour with a light and a dark side; which one applies is decided when it is drawn.
struct Farbe {
    FarbSeite hell;
    FarbSeite dunkel;
    QColor wert() const;
    bool operator==(const Farbe&) const = default;
};

// What a template gives for one element: nothing, a colour of the desktop, or a fixed light/dark pair.
struct Vorlagenfarbe {
    enum class Art { Keine, System, Fest };
    Art art = Art::Keine;
    FarbSeite hell;
    FarbSeite dunkel;
};
Vorlagenfarbe vorlagenfarbe(std::string_view vorlage, std::size_t element);

struct Stand {
    Aussehen aussehen;
    std::array<std::optional<Farbe>, Farben::ANZAHL> farben;
    std::vector<std::pair<Dateityp, std::optional<Farbe>>> regeln;
};

// Applies a section: true when the state was rebuilt, false when it equals the one held.
bool setzen(const Aussehen& a);
// The state, or none before the first `setzen`.
const Stand* stand();
// The element's colour: with a state its resolved colour (none: keep the platform's look); without one
// the `macos` template's.
std::optional<Farbe> farbe(std::size_t element);
// The raw read: none without a state; else the element's colour or none.
std::optional<std::optional<Farbe>> stand_farbe(std::size_t element);
// The colour of the first rule that matches the name: none without a state; else its colour or none.
std::optional<std::optional<Farbe>> regel_farbe(std::string_view name);
// The first rule whose comma-separated patterns match the whole name (ASCII letters without case).
std::optional<std::size_t> regel_fuer(const std::vector<Dateityp>& regeln, std::string_view name);
// One side from a colour text (a colour, else the template's side); none when neither gives one.
std::optional<FarbSeite> seite(const std::optional<std::string>& text, const Vorlagenfarbe& v, bool dunkel);
std::optional<Farbe> aufloesen(const std::optional<Farbpaar>& paar, const Vorlagenfarbe& v);
// "#rrggbb" of a colour, halves rounded away from zero.
std::optional<std::string> als_hex(const QColor& farbe);
// The colour a colour well shows for one side of an element (a colour text or "vorlage").
QColor anzeige(std::string_view text, std::string_view vorlage, std::string_view element, bool dunkel);

// The active page's frame and the tabs' accent line: the element `rahmen`, else the palette's highlight.
QColor rahmen_farbe(const QPalette& palette);

// Dark when the palette's window is darker than its text.
bool ist_dunkel();

// ---- fonts and sizes ----
double liste_groesse();
QFont liste_schrift(bool fett);
double zeilen_faktor();
QFont reiter_schrift(bool fett, double zusatz);
QFont ansicht_schrift();
QFont leisten_schrift();
QFont schrift(std::string_view familie, bool fett, double groesse);
std::string ansicht_css();
std::vector<std::string> familien();

namespace naht {
// Forces the dark (true) or light (false) side; none follows the palette. Also forgets the state.
void dunkel_setzen(std::optional<bool> dunkel);
void zuruecksetzen();
}  // namespace naht

}  // namespace aussehen
