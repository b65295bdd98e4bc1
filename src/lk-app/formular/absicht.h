#pragma once
// What a form action means to do to the document, and the check that a new text reads back as exactly
// that: the old tree with that one change, compared by value (kinds, keys in order, scalars by what they
// read as: null, boolean, number or text). An edit whose text says something else is refused.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/dokumente/yaml_baum.h"

namespace yaml_formular {

struct Absicht {
    enum class Art : std::uint8_t {
        Setzen,       // the value at `pfad` becomes `wert` (missing keys on the way are created)
        Anhaengen,    // the list at `pfad` gets `wert` as its last item (created when missing)
        Entfernen,    // the node at `pfad` is gone
        Ordnen,       // the list (or mapping) at `pfad` holds its members in `ordnung`
        Gleich,       // the tree stays as it is (comments only)
        Angeglichen,  // as Setzen, and the object holding `pfad` may change otherwise (schema branches)
    };
    Art art = Art::Gleich;
    yaml_baum::Pfad pfad;
    yaml_baum::Knoten wert;
    std::vector<std::size_t> ordnung;

    static Absicht setzen(yaml_baum::Pfad p, yaml_baum::Knoten w);
    static Absicht anhaengen(yaml_baum::Pfad p, yaml_baum::Knoten w);
    static Absicht entfernen(yaml_baum::Pfad p);
    static Absicht ordnen(yaml_baum::Pfad p, std::vector<std::size_t> o);
    static Absicht gleich();
};

// The node a YAML value text (a scalar, or the lines of an item joined by LF) reads as on its own;
// nothing when it does not read as one value.
std::optional<yaml_baum::Knoten> wert_aus(std::string_view yaml_text);

// Whether `neu` reads (in the old document's format) as the old document changed as `a` says.
bool liest_als(const yaml_baum::Dokument& alt, std::string_view neu, const Absicht& a);
// The same for a new text that is read already.
bool liest_als(const yaml_baum::Dokument& alt, const yaml_baum::Dokument& neu, const Absicht& a);

// Two nodes hold the same values (positions, quoting and comments do not count).
bool wert_gleich(const yaml_baum::Knoten& a, yaml_baum::Format fa, const yaml_baum::Knoten& b, yaml_baum::Format fb);

}  // namespace yaml_formular
