#pragma once
// The window "Laufwerksmenü ordnen": the order of the drives menu's volumes, cloud storages and connections,
// one section at a time. Every change is written to the settings at once: volumes and cloud storages as the
// path lists `laufwerksmenue.orte` and `.cloud`, connections by reordering `verbindungen` itself.
#include <QDialog>

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/orte/laufwerke.h"

class QTableView;
class QButtonGroup;
namespace ordnungstabelle {
class Modell;
}
namespace einstellungen {
struct Einstellungen;
}

namespace laufwerkfenster {

struct Posten {
    std::string name;
    std::string pfad;  // a volume's path, or the server of a connection
    std::size_t stelle = 0;
    bool angeschlossen = true;
    bool trenner = false;
    bool operator==(const Posten&) const = default;
};
using Listen = std::array<std::vector<Posten>, 3>;

// The rows of the three sections from the settings (none: the defaults) and the present volumes and storages.
Listen listen_aus(const einstellungen::Einstellungen* e, const std::vector<laufwerke::Laufwerk>& volumes,
                  const std::vector<laufwerke::Laufwerk>& ablagen);
// The rows as they are now.
Listen listen_lesen();

// Tags 1 name A–Z, 2 name Z–A, 3 path A–Z, 4 path Z–A; each run between separators sorted on its own (stable,
// by lower-cased text); other tags leave the rows alone.
void sortieren(std::vector<Posten>& liste, int tag);

// The settings text with the section's order written in; the new text or the error.
std::expected<std::string, std::string> in_text(std::string_view text, const std::string& datei, int reiter,
                                                const std::vector<Posten>& liste);

// The cell text: column 0 the name ("  (nicht angeschlossen)" appended when absent), 1 the path.
std::string zelltext(const Posten& p, int spalte);

class LaufwerkFenster : public QDialog {
    Q_OBJECT
public:
    // `melden` reports a failed save.
    LaufwerkFenster(std::function<void(const std::string&)> melden, QWidget* eltern);
    ~LaufwerkFenster() override;

    // Fills the rows anew and shows the last section.
    void zeigen();
    void reiter_waehlen(int reiter);
    int reiter() const { return reiter_; }
    const std::vector<Posten>& liste() const { return listen_[static_cast<std::size_t>(reiter_)]; }
    std::optional<std::size_t> gewaehlt() const;
    void waehlen(std::size_t zeile);
    QTableView* tabelle() const { return tabelle_; }

    void schieben(int schritt);
    void sortieren_nach(int tag);
    bool ablegen(std::size_t quelle, std::size_t zeile);

private:
    void geaendert(std::optional<std::size_t> waehle);
    std::function<void(const std::string&)> melden_;
    Listen listen_;
    int reiter_ = 0;
    ordnungstabelle::Modell* modell_;
    QTableView* tabelle_;
    QButtonGroup* reiter_knoepfe_;
};

}  // namespace laufwerkfenster
