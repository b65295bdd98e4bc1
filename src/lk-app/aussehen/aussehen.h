#pragma once
// The appearance record: the settings section `aussehen` (list colours with a light and a dark value,
// a colour template, file-type colour rules, fonts and sizes). Every member may be absent; consumers
// apply the effective defaults.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/dokumente/satzfehler.h"

namespace satzleser {
class Kontext;
struct Knoten;
}

namespace aussehen {

struct Farbpaar {
    std::optional<std::string> hell;    // "#rrggbb" or "vorlage"
    std::optional<std::string> dunkel;
    bool operator==(const Farbpaar&) const = default;
};

// The nine list colours, in their fixed element order (the index is used throughout).
struct Farben {
    std::optional<Farbpaar> hintergrund;
    std::optional<Farbpaar> wechsel;
    std::optional<Farbpaar> text;
    std::optional<Farbpaar> ordner;
    std::optional<Farbpaar> verweis;
    std::optional<Farbpaar> versteckt;
    std::optional<Farbpaar> markiert;
    std::optional<Farbpaar> cursor;
    std::optional<Farbpaar> rahmen;
    static constexpr std::size_t ANZAHL = 9;
    // Element by index 0..8; an absent element is a pair with both sides absent.
    Farbpaar element(std::size_t index) const;
    bool operator==(const Farben&) const = default;
};

struct Dateityp {
    std::string name;
    std::string muster;                 // comma-separated name patterns
    std::optional<std::string> hell;
    std::optional<std::string> dunkel;
    bool operator==(const Dateityp&) const = default;
};

// Sizes are kept as read; bounds are applied where they are used. A NaN size is unequal to everything.
struct Schriften {
    std::optional<std::string> liste;
    std::optional<double> liste_groesse;
    std::optional<std::string> reiter;
    std::optional<double> reiter_groesse;
    std::optional<std::string> ansicht;
    std::optional<double> ansicht_groesse;
    std::optional<double> leisten_groesse;
    std::optional<std::string> zeilenabstand;
    bool operator==(const Schriften&) const = default;
};

struct Aussehen {
    std::optional<std::string> profil;
    std::optional<std::string> vorlage;                 // absent: "macos"
    Farben farben;
    std::optional<std::vector<Dateityp>> dateitypen;    // absent: the five default rules; empty: none
    Schriften schriften;
    bool operator==(const Aussehen&) const = default;
};

// The rules that hold while `dateitypen` is absent.
const std::vector<Dateityp>& standard_regeln();

// The record reader for the section (used by the settings and profile readers).
bool lies(satzleser::Kontext& kx, const satzleser::Knoten& k, Aussehen& aus);
bool lies_farben(satzleser::Kontext& kx, const satzleser::Knoten& k, Farben& aus);
bool lies_schriften(satzleser::Kontext& kx, const satzleser::Knoten& k, Schriften& aus);
bool lies_dateitypen(satzleser::Kontext& kx, const satzleser::Knoten& k, std::vector<Dateityp>& aus);

// Reads one appearance block (the value of `aussehen`) from a text holding it as its root.
std::expected<Aussehen, satzleser::Fehler> aus_text(std::string_view text);

// ---- the appearance as text (no Qt) ----

// The nine element names in index order.
const std::array<std::string_view, Farben::ANZAHL>& element_namen();

// A size as it is used: clamped to its bounds, or the default when absent or not a finite number.
double begrenzt(std::optional<double> wert, double vorgabe, double unten, double oben);
struct GroessenWerte {
    double liste = 13;
    double reiter = 11;
    double ansicht = 12.5;
    double leisten = 11;
};
GroessenWerte groessen(const Schriften& s);
// A size in its shortest form: 13, 12.5.
std::string groesse_text(double wert);

// "#rrggbb" (either case; blanks around and leading "#" ignored) as 0xRRGGBB.
std::optional<std::uint32_t> hex(std::string_view text);
// "vorlage" or a colour: the check behind the schema format "farbe".
bool gueltig(std::string_view text);
// What is wrong with the section, one German message per fault; empty when all is well.
std::vector<std::string> pruefen(const Aussehen& a);
// The complete commented block "aussehen:" of the settings file, every value written out.
std::string als_yaml(const Aussehen& a);
// The lines of one part of such a block (a key path below `aussehen`; empty: the whole section), without
// comments and with the part's own indentation removed; empty when the part is not found.
std::vector<std::string> teil_zeilen(std::string_view text, const std::vector<std::string>& pfad);

}  // namespace aussehen
