#pragma once
// The reading card: a dimmed layer over a page's list with a small card that shows the title, a bar, two lines
// of numbers and "Abbrechen (Esc)" while the page waits for a background read. It reads and times nothing
// itself; its owner feeds it. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace archivkarte {

// What the card shows for these numbers: the bar's value (none: it runs undetermined) and the two lines.
struct Texte {
    std::optional<int> balken;
    std::string menge;
    std::string rest;
    bool operator==(const Texte&) const = default;
};
Texte texte(std::uint64_t fertig, std::uint64_t gesamt, std::uint64_t anzahl, double sekunden,
            std::string_view einzahl = "Eintrag", std::string_view mehrzahl = "Einträge");

class Karte {
public:
    // None when the covered widget has no parent (nothing is left in the window then).
    static std::unique_ptr<Karte> neu(QWidget* bedeckt, const std::string& name,
                                      const std::optional<std::string>& unterzeile, std::function<void()> abbrechen);
    ~Karte();
    Karte(const Karte&) = delete;
    Karte& operator=(const Karte&) = delete;

    void setzen(std::uint64_t fertig, std::uint64_t gesamt, std::uint64_t anzahl, double sekunden);
    void titel_setzen(const std::string& text);
    void unterzeile_setzen(const std::string& text);
    // The second line of numbers, written directly (a share's mount has no numbers: its address goes there).
    void detail_setzen(const std::string& text);
    // The button takes Escape (the editor uses this; the pages handle Esc in their own keys).
    void esc_abbricht();
    QWidget* ansicht() const { return ansicht_; }
    std::string einzahl = "Eintrag";
    std::string mehrzahl = "Einträge";

    // For tests.
    std::string titel_text() const;  // as shown (a long one shortened in the middle)
    std::string titel_voll() const;
    std::string menge_text() const;
    std::string rest_text() const;
    bool unbestimmt() const { return unbestimmt_; }
    int karten_hoehe() const;
    // Every line of the card is shown whole and the card lies inside its layer.
    bool texte_passen() const;

private:
    Karte() = default;
    // The card grows with its texts (a larger font, long numbers), never below its first size and never
    // beyond the covered view; it does not shrink again, so that it does not twitch as the numbers change.
    void anpassen();
    int hoehe_ = 0, breite_ = 0;
    QString titel_voll_;
    QPointer<QWidget> ansicht_;
    QLabel* titel_ = nullptr;
    QLabel* unterzeile_ = nullptr;
    QProgressBar* balken_ = nullptr;
    QLabel* menge_ = nullptr;
    QLabel* rest_ = nullptr;
    QPushButton* knopf_ = nullptr;
    QWidget* karte_ = nullptr;
    bool unbestimmt_ = false;
};

}  // namespace archivkarte
