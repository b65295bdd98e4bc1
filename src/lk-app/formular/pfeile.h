#pragma once
// The two small triangles at the left edge of a movable row (a list item or a member of a mapping): the
// upper one moves the row one place up in the file, the lower one one place down. The view covers its row,
// but only the arrow area (0 ≤ x ≤ 14, 0 ≤ y ≤ 21) takes clicks; clicks beside it reach the controls
// underneath. The arrows are faint, clearer while the pointer is over the row, and the one under the
// pointer takes the accent colour. Included by the form's own sources only.
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "lk-app/dokumente/yaml_baum.h"

namespace yaml_formular {

class Formular;

// The members of a body as a move depends on them (kind, key or comment text, item index), or, for plain
// list items, their number: taken when the rows are built and shared by the arrows of the body.
struct Gestalt {
    std::optional<std::vector<std::tuple<yaml_baum::GliedArt, std::string, std::size_t>>> glieder;
    std::size_t anzahl = 0;
    static Gestalt von(const std::vector<yaml_baum::Glied>& g);
    bool operator==(const Gestalt&) const = default;
};

class Pfeile : public QWidget {
public:
    struct Zustand {
        yaml_baum::Pfad pfad;     // the list or mapping that holds the row
        std::size_t stelle = 0;   // the row's position in it
        bool schwebt = false;     // the pointer is over the view
        std::uint8_t zone = 0;    // under the pointer: 0 none, 1 the upper arrow, 2 the lower one
        bool auf = false;         // the upper arrow is shown and works
        bool ab = false;          // the lower arrow is shown and works
        bool glieder = false;     // positions count members (entries, items and comment blocks), not items
        std::shared_ptr<const Gestalt> gestalt;  // the body when the rows were built
    };

    Pfeile(QWidget* eltern, Formular* form, Zustand z);

    const Zustand& zustand() const { return z_; }
    // The zone at a point in the view's own coordinates.
    static std::uint8_t zone_bei(QPointF p);
    // The pointer moved over the view, to p in own coordinates; it left the view.
    void bewegt(QPointF p);
    void hinaus();
    // The colour of the upper (1) or lower (2) arrow now.
    QColor farbe(std::uint8_t pfeil) const;
    // The position the upper (`auf`) or lower arrow moves the row to; nothing when that arrow is off.
    std::optional<std::size_t> ziel(bool auf) const;
    // Moves the row one place up or down, as a click on that arrow does (also from the keyboard). An open
    // field writes its value first; when that changed the body, the row is stale and nothing moves.
    bool schieben(bool auf);
    // How often a change of hover or zone asked for a redraw.
    int neu_gezeichnet() const { return neu_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    Formular* form_;
    Zustand z_;
    int neu_ = 0;
};

// The highlight of the row moved last carries this object name.
inline constexpr const char* VERSCHOBEN_NAME = "verschoben";

}  // namespace yaml_formular
