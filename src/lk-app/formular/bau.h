#pragma once
// The row builder of one form build: rows are placed by hand, top to bottom, on one grid in the page
// (labels from x 16, 150 wide; controls at x 176 with the standard width W − 220 in [120, 340]; texts under
// a control at x 176, W − 192 wide; free texts at x 16, W − 32 wide). Every acting control gets a `Feld`
// (`feld`) and its tag and action (`ziel_setzen`).
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lk-app/formular/feld.h"

class QColor;
class QFont;
class QPushButton;
class QWidget;

namespace schema {
struct Info;
}

namespace yaml_formular {

class Formular;

// Text colours of the form: the label colours and the system's signal colours.
enum class Ton : std::uint8_t { Normal, Sekundaer, Tertiaer, Orange, Rot, Gruen };
QColor ton(Ton t);
// The system font at a size in points (one point drawn as one pixel, as the grid counts), bold or italic.
QFont schrift(double punkte, bool fett = false, bool kursiv = false);

struct Bau {
    std::vector<Feld> felder;
    std::string vorlage = "macos";
    std::optional<std::string> hinweis;
    Formular* ziel = nullptr;
    QWidget* ansicht = nullptr;
    std::string kommentarzeichen = "#";
    double y = 0;
    double breite = 0;
    double einzug = 0;
    std::size_t attribute = 0;
    bool bearbeitbar = true;
    // The file is the settings file (its name is exactly "einstellungen.yaml").
    bool einstellungen = false;
    // A long body stops between rows once `y` has passed this line; it goes on when the line moves down.
    double bis = std::numeric_limits<double>::infinity();

    // Whether a body of `reihen` rows stops here: only bodies longer than STUFEN_AB rows are built in steps.
    bool anhalten(std::size_t reihen) const { return reihen > STUFEN_AB && y >= bis; }
    static constexpr std::size_t STUFEN_AB = 150;
    // The estimated height of the rows a stopped body has not built yet.
    double rest_hoehe = 0;
    // Estimates it from the rows built so far (`gebaut` of `alle`, the first starting at `anfang`).
    void schaetzen(double anfang, std::size_t gebaut, std::size_t alle) {
        rest_hoehe = (gebaut ? (y - anfang) / static_cast<double>(gebaut) : 40.0) * static_cast<double>(alle - gebaut);
    }

    // W − 220 limited to [120, 340].
    int standard() const;

    std::size_t feld(Feld f);
    // Tag, action and enabled state of a control.
    void ziel_setzen(QWidget* steuer, Aktion a, std::size_t index) const;
    // A push button (24 high) at (x, y) for a new field; not yet added to a view.
    QPushButton* knopf(std::string_view titel, Aktion a, Feld f, int x, int breite);
    // A wrapping, selectable label added to `in`; gives its height; `y` does not move.
    static int text(QWidget* in, std::string_view text, const QFont& f, const QColor& farbe, int x, int y, int breite);
    // A free text at x 16, W − 32 wide, 12 points; `y` advances by its height and 8.
    void notiz(std::string_view text, Ton t);
    void kopf(std::string_view titel, const std::optional<std::string>& beschreibung);
    void trennlinie();
    // One row: label, control (its own width, else the standard width), marker, remove button (when the
    // path may be removed), and under the control the description, a pending hint and an error.
    void zeile(std::string_view label, std::string_view schluessel, QWidget* steuer, int hoehe,
               const std::optional<yaml_baum::Pfad>& pfad, const std::optional<std::string>& marke,
               const std::optional<std::string>& beschreibung, const std::optional<std::string>& fehler);
    // Whether a row of that path gets a remove button.
    bool entfernbar(const yaml_baum::Pfad& pfad) const;

    // The value control for a schema kind: the control and the row height it needs. `wert` is the text
    // now in the document with its quoting style (0 … 3), nothing when it holds none.
    std::pair<QWidget*, int> wert_steuer(const yaml_baum::Pfad& pfad, const schema::Info& info, std::uint8_t typ,
                                         const std::optional<std::pair<std::string, std::uint8_t>>& wert,
                                         const std::optional<std::string>& vorgabe);
    // One colour well in `in` at x (40 × 22), with its caption and, when offered, "↺".
    void farbfeld(QWidget* in, const yaml_baum::Pfad& pfad, std::string_view text, bool zuruecksetzbar, int x,
                  const std::optional<std::string>& beschriftung);
    // The light/dark pair of a colour (330 × 22).
    QWidget* farbpaar(const yaml_baum::Pfad& pfad, const yaml_baum::Knoten& paar);
    // The description of a bounded number with its range ("Erlaubt: …"); takes a pending clamp message.
    std::optional<std::string> zahl_zeile(const yaml_baum::Pfad& pfad, const schema::Info& info, std::uint8_t typ,
                                          std::optional<std::string> beschreibung);
};

// The schema type a value reads as when the schema says nothing.
std::uint8_t geraten(const yaml_baum::Knoten& k);
// A bound as the range text writes it: whole numbers as integers, others with a decimal comma.
std::string mit_grenzen(double wert);

}  // namespace yaml_formular
