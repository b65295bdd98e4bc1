#pragma once
// The panel class of every modal question and the focusable button of its answers. Included by the kit and
// by the composite dialogs only.
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <optional>
#include <vector>

#include <memory>
class QAbstractButton;
class QLabel;
class QLineEdit;
class QRadioButton;

// A push button that takes the keyboard focus, draws one underlined shortcut character, clicks on Space and
// moves the focus with the arrow keys.
class LKFokusKnopf : public QPushButton {
    Q_OBJECT
public:
    explicit LKFokusKnopf(const QString& text, QWidget* eltern = nullptr);
    // Position of the underlined character in UTF-16 units, and its length (2 outside the BMP).
    void unterstreichen(std::optional<std::pair<int, int>> bereich);
    std::optional<std::pair<int, int>> unterstrichen() const { return bereich_; }
    void blau_setzen(bool blau);
    bool ist_blau() const { return blau_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::optional<std::pair<int, int>> bereich_;
    bool blau_ = false;
};

// The question panel: ends with response 1000 + button index; reads every key before the focused control.
class LKDialog : public QDialog {
    Q_OBJECT
public:
    struct Kuerzel {
        char32_t buchstabe;
        int knopf;  // -1: the check box
    };

    explicit LKDialog(QWidget* eltern = nullptr);
    ~LKDialog() override;

    void beenden(int index) { done(1000 + index); }
    // The tag of the answer button that has the focus, or -1.
    int markierter_knopf() const;
    // The highlighted button follows the focus (the default one when no answer button has it).
    void fokus_folgen();

    // What a control letter of a composite dialog drives.
    struct Steuer {
        enum class Art { Haken, Gruppe, Segmente, Textfeld };
        Art art = Art::Haken;
        QCheckBox* haken = nullptr;
        std::vector<QAbstractButton*> knoepfe;  // radio buttons or segments, in order
        QLineEdit* feld = nullptr;
    };

    std::vector<Kuerzel> kuerzel;
    std::vector<std::pair<char32_t, Steuer>> steuer;
    // Run after a segment changed (the pack dialog adjusts the extension) and after any control letter
    // (the unpack dialog refreshes its preview).
    std::function<void()> endung_anpassen;
    std::function<void()> vorschau_neu;
    std::vector<LKFokusKnopf*> knoepfe;
    QCheckBox* haken = nullptr;
    QLineEdit* textfeld = nullptr;
    int standard = 0;
    int abbruch = 0;
    bool mit_befehlstaste = false;

protected:
    bool eventFilter(QObject* ziel, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool taste(QKeyEvent* e);
    void steuern(Steuer& st);
};

namespace dialoge {
// A character in lower case, as the access keys of buttons and answers compare them.
char32_t klein(char32_t c);

struct Packfrage;
struct Packwahl;
struct Entpackfrage;
struct Entpackwahl;
// The two composite dialogs built but not shown, with their controls (tests drive them).
struct PackDialog {
    std::unique_ptr<LKDialog> d;
    QLineEdit* ziel = nullptr;
    std::vector<QAbstractButton*> format, staerke;
    QCheckBox* metadaten = nullptr;
    QCheckBox* einzeln = nullptr;
    QCheckBox* papierkorb = nullptr;
    Packwahl ergebnis() const;
};
PackDialog packen_bauen(const Packfrage& f);
struct EntpackDialog {
    std::unique_ptr<LKDialog> d;
    QLineEdit* ziel = nullptr;
    QRadioButton* struktur = nullptr;
    QRadioButton* flach = nullptr;
    QCheckBox* unterordner = nullptr;
    QLabel* vorschau = nullptr;
    Entpackwahl ergebnis() const;
};
EntpackDialog entpacken_bauen(const Entpackfrage& f);
// The file name part of a target (after the last "/", before a known archive ending), in UTF-16 units.
std::pair<int, int> namens_auswahl(const QString& ziel);
}  // namespace dialoge

// The letter of a key event as the kit compares it (lower case), or 0.
char32_t tasten_buchstabe(const QKeyEvent* e);

// A dialog text that wraps at blanks and, where a run has none (a long path, a long file name), between any
// two characters instead of running past the edge. The text itself stays as given: what is copied or read out
// is the original.
class LKUmbruchText : public QLabel {
    Q_OBJECT
public:
    explicit LKUmbruchText(const QString& text, QWidget* eltern = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int breite) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// Width of the widest line and height of all lines of `text` in `schrift`, wrapped as LKUmbruchText wraps it
// at `breite`.
QSizeF umbruch_masse(const QString& text, const QFont& schrift, qreal breite);
