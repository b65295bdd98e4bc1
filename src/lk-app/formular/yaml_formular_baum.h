#pragma once
// The section tree of the form: every mapping and list of the document that holds further structure is a
// row (path and indented title), plus the small texts and lookups that the tree and the rows use.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/dokumente/yaml_baum.h"

class QWidget;

namespace yaml_formular {

struct Baumzeile {
    yaml_baum::Pfad pfad;
    std::string titel;
    bool operator==(const Baumzeile&) const = default;
};

// Appends the rows of every section below the node, `tiefe` levels deep (four blanks each). Mappings follow
// the display order, lists always the file. `pfad` is extended while descending and restored.
void baum_sammeln(const yaml_baum::Knoten& k, yaml_baum::Pfad& pfad, std::size_t tiefe, std::vector<Baumzeile>& zeilen);

// The same rows, found when they are asked for: a long document has hundreds of thousands of sections, and
// parts of its tree may wait to be built. The rows below a node are counted without building what waits;
// a node with many rows below it (or whose members are dear to count) keeps the rows before each of its
// sections, so that finding a row is a search on the way down. Finding a row builds the lists on its way
// only. Valid while the document lives; made on any thread, read on any (the counts kept are guarded).
class Baumliste {
public:
    Baumliste();
    Baumliste(Baumliste&&) noexcept;
    Baumliste& operator=(Baumliste&&) noexcept;
    ~Baumliste();
    // The rows below the root in the display order `sortierung` (0 file order, 1 A–Z, 2 Z–A).
    static Baumliste sammeln(const yaml_baum::Knoten& wurzel, std::uint8_t sortierung);
    std::size_t size() const { return anzahl_; }
    std::uint8_t sortierung() const { return sortierung_; }
    const yaml_baum::Knoten& knoten(std::size_t i) const;
    yaml_baum::Pfad pfad(std::size_t i) const;
    // The title as baum_sammeln makes it (indented, an item with its summary).
    std::string titel(std::size_t i) const;
    // The row of the section at a path, if it has one (the root has none).
    std::optional<std::size_t> zeile_von(const yaml_baum::Pfad& pfad) const;
    // Every row in order, its path and title handed to `f` until it returns false (false then): one walk
    // down the tree rather than a search from the root for each row.
    bool durchgehen(const std::function<bool(const yaml_baum::Pfad&, const std::string&)>& f) const;

private:
    struct Innen;
    std::unique_ptr<Innen> d_;
    std::size_t anzahl_ = 0;
    std::uint8_t sortierung_ = 0;
};

// One-line summary of a node.
std::string zusammenfassung(const yaml_baum::Knoten& k);
// The label of a separator record (a mapping with "art: trenner"), else nothing.
std::optional<std::string> trenner_anzeige(const yaml_baum::Knoten& k);
// The last step's name: the key, "[i+1]" for an index, the fallback for the empty path.
std::string pfad_name(const yaml_baum::Pfad& pfad, std::string_view rueckfall);
// The comment at the head of a YAML text as one line, when it belongs to the document rather than to the
// first entry (a blank line follows it); directives are left out.
std::optional<std::string> first_kommentar(std::string_view text);
// A comment text without the marker the settings completion put in front of it.
std::string ohne_markierung(std::string_view text);

// Comment fields carry this object name; colour wells this dynamic property (set true).
inline constexpr const char* KOMMENTAR_NAME = "kommentar";
inline constexpr const char* BRUNNEN_EIGENSCHAFT = "lk_farbbrunnen";
// The comment fields among the direct children of the view, in child order.
void kommentarfelder(QWidget* ansicht, const std::function<void(QWidget*)>& f);
// Every colour well below the view, depth first (not descending into a well).
void brunnen(QWidget* ansicht, const std::function<void(QWidget*)>& f);

}  // namespace yaml_formular
