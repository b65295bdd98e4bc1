#pragma once
// Building blocks of the composite dialogs (pack, unpack, profile, ssh import): field labels on the left,
// controls on the right, the title and message rows, the two answer buttons with the key hint. Included by the
// dialogs' own sources only.
#include <QPalette>
#include <QString>

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "lk-app/shell/dialoge.h"

#include <memory>

class LKDialog;
class LKFokusKnopf;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace dialoge::bau {

// Letters in the dialog's order; each found one is taken.
struct Buchstaben {
    std::vector<char32_t> vergeben;
    std::optional<std::pair<char32_t, std::size_t>> nimm(std::string_view label) {
        auto k = kuerzel_waehlen(label, vergeben);
        if (k) vergeben.push_back(k->first);
        return k;
    }
};

// A label with its shortcut character underlined (rich text).
QString mit_strich(std::string_view label, std::optional<std::pair<char32_t, std::size_t>> k);
// A right-aligned field label, 80 wide.
QLabel* feldname(std::string_view label, std::optional<std::pair<char32_t, std::size_t>> k, QWidget* d);
// A wrapped text row at a fraction of the system font size.
QLabel* zeile(const QString& text, double groesse_faktor, QPalette::ColorRole rolle, QWidget* d);
// Title, message and optional hint; `spalte` receives the dialog's column.
void rahmen(LKDialog& d, QVBoxLayout*& spalte, std::string_view titel, std::string_view nachricht,
            const std::optional<std::string>& hinweis);
// A field label (or its indent) and a control.
QHBoxLayout* reihe(QLabel* name, QWidget* feld);
// "Abbrechen" and the confirming button (button 0, default, with its letter), then the key hint.
void knoepfe(LKDialog& d, QVBoxLayout* spalte, std::string_view bestaetigen, char32_t buchstabe, std::size_t pos,
             std::string_view hinweis);
// Places the dialog over the active window, focuses `start` and runs it: true for button 0.
bool zeigen(LKDialog& d, QWidget* start);

}  // namespace dialoge::bau

namespace dialoge {
// The settings form's two dialogs built but not shown, with their controls (tests drive them).
struct ProfilDialog {
    std::unique_ptr<LKDialog> d;
    QLineEdit* name = nullptr;
    QCheckBox* farben = nullptr;
    QCheckBox* dateitypen = nullptr;
    QCheckBox* schriften = nullptr;
    Profilwahl ergebnis() const;
    ProfilDialog();
    ProfilDialog(ProfilDialog&&) noexcept;
    ~ProfilDialog();
};
ProfilDialog profil_bauen(std::string_view vorschlag);

struct SshDialog {
    std::unique_ptr<LKDialog> d;
    std::vector<QCheckBox*> haken;  // one per candidate, in list order
    std::vector<QLabel*> ziel, anmeldung;
    LKFokusKnopf* uebernehmen = nullptr;
    LKFokusKnopf* abbrechen = nullptr;
    QScrollArea* liste = nullptr;
    // The indices of the enabled, ticked rows.
    std::vector<std::size_t> gewaehlt() const;
    // Recounts the ticked rows into the accept button.
    void zaehlen() const;
    SshDialog();
    SshDialog(SshDialog&&) noexcept;
    ~SshDialog();
};
SshDialog ssh_bauen(std::string_view datei, const std::vector<sshuebernahme::Kandidat>& kandidaten);
}  // namespace dialoge
