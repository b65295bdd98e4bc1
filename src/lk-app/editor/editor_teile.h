#pragma once
// The widgets and text bookkeeping of an editor window, shared by its source files only.
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/editor/editor.h"
#include "lk-app/editor/suche.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;

namespace schema {
class Schema;
}

namespace editor {

class TextFeld;
class Faerber;

struct Editor::Teile {
    TextFeld* text = nullptr;
    Faerber* faerber = nullptr;
    QLabel* status = nullptr;
    QLabel* stelle = nullptr;
    QToolButton *bearbeiten = nullptr, *sichern = nullptr, *sichern_unter = nullptr, *sprache = nullptr,
                *nummern = nullptr, *teilen = nullptr, *formular = nullptr, *textknopf = nullptr;
    QLineEdit* suchfeld = nullptr;
    QLabel* treffer = nullptr;
    QToolButton *zurueck = nullptr, *vor = nullptr, *ersetzen_zeile = nullptr;
    std::array<QToolButton*, 3> optionen{};
    QWidget* ersetzen_reihe = nullptr;
    QLineEdit* ersetzen_feld = nullptr;
    QPushButton *ersetzen_knopf = nullptr, *alle_knopf = nullptr;
    QTimer* faerben_spaeter = nullptr;
    std::unique_ptr<QMenu> sprachmenue;
    std::vector<sprache::Art> arten;
    // The JSON Schema the file names or the catalogue finds for it, when one could be loaded.
    std::shared_ptr<const schema::Schema> schema;

    // Set while the document is filled from a file (no change) and while colours are applied (the
    // highlighter's notifications are no edits).
    bool laedt = false;
    bool faerbt = false;

    // Search state.
    std::string suchtext;
    std::vector<suche::Treffer> treffer_liste;
    std::optional<std::size_t> treffer_pos;

    // Stand-ins for CR and U+2029 inside the document, chosen per file among characters it does not hold.
    char16_t cr = 0xFDE0, ps = 0xFDE1;
    QString hinein(std::string_view utf8);               // chooses the stand-ins
    QString hinein_gleich(std::string_view utf8) const;  // with the stand-ins chosen already
    QString roh() const;                                 // the document, line feeds between lines
    std::string heraus(QString s) const;
};

}  // namespace editor
