#pragma once
// The pure rules behind the form's value and structure handlers.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/dokumente/yaml_baum.h"

namespace schema {
class Schema;
}

namespace yaml_formular {

struct Begrenzung {
    std::string text;
    std::optional<std::string> meldung;
};

// A typed number for a bounded field: nothing when the field has no bound or the text is empty; else
// the text to write, with the message when it was corrected. A text that is no finite number ("x",
// "nan", "inf") falls back to the minimum (else the maximum) with "Keine Zahl – auf {} gesetzt.".
std::optional<Begrenzung> begrenzen(std::string_view text, bool ganz, std::optional<double> minimum,
                                    std::optional<double> maximum);
// A number as the form writes it: whole numbers (and every value of an integer field) as a decimal
// integer, halves rounded away from zero, saturating; others in the shortest form without exponent.
std::string zahl_text(double wert, bool ganz);

// The lines of a new list item: from the item schema (required keys with their defaults, else the first
// property; a scalar item's default), else the keys of the list's first item with empty values, else
// one empty text.
std::vector<std::string> neues_element(const schema::Schema* s, const yaml_baum::Pfad& liste,
                                       const yaml_baum::Dokument& d);

// The schema node of a path (key steps through the resolved object's children, index steps through
// the items); nothing when a step finds none.
const nlohmann::ordered_json* schema_knoten(const schema::Schema& s, const yaml_baum::Pfad& pfad);

// A plain scalar that reads as null ("", "~", "null"): the form shows an empty value.
bool null_wort(const yaml_baum::Knoten& k);

}  // namespace yaml_formular
