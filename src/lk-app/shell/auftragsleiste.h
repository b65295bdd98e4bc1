#pragma once
// The jobs bar at the bottom of the main window: the status button at its left end and a lane with one button
// per job (and per remote-editing session) that shows its state and progress, with a × to take it out, cancel
// it or remove it. When the buttons do not fit, arrows and counters of hidden buttons appear.
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

#include "lk-app/auftraege/zustand.h"

class KurzKnopf;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace auftragsleiste {

// The places of everything in the bar for a width W, the buttons' widths and the wished first visible index.
// The status button is 0.32 × W wide (160 to 340); a longer status text (`status_wunsch`, the width it needs
// to show whole) widens it into the room the job buttons leave, so that a notice is read in full.
struct Anordnung {
    double status_breite = 0;
    double bahn_x = 0;
    double bahn_breite = 0;
    bool ueberlauf = false;
    std::size_t erster = 0;  // first visible index after the limit
    double versatz = 0;      // how far the inner view is shifted left
    std::vector<double> breite;  // each button's width: as wished, but never wider than the narrowest lane
    std::vector<double> x;   // each button's place in the inner view
    std::vector<bool> sichtbar;
    std::size_t links_versteckt = 0;
    std::size_t rechts_versteckt = 0;
};
Anordnung anordnung(double breite, const std::vector<double>& knoepfe, std::size_t erster, double status_wunsch = 0);
// The widths the buttons get in a bar W wide: a button wider than the lane left beside the arrows is cut down
// to it (its title is then shortened in the middle), so that every job can be brought into view.
std::vector<double> gedeckelt(double W, std::vector<double> knoepfe);

// The first visible index after a step of the arrows or the wheel (at least 0, at most the first index from
// which the remaining buttons still fill the lane).
std::size_t geblaettert(double bahn_breite, const std::vector<double>& knoepfe, std::size_t erster, int schritt);

// The text of a job button in a state ("{} · wartet", "✓ {}", …) and its tool tip.
QString titel(Zustand z, const QString& text);
QString tipp(Zustand z);

}  // namespace auftragsleiste

class Auftragsleiste : public QWidget {
    Q_OBJECT
public:
    explicit Auftragsleiste(QWidget* eltern = nullptr);

    // Shows a status text at its level (0 plain, 1 notice, 2 success, 3 error).
    void status_setzen(int stufe, const QString& text);
    QString status_text() const;
    int status_stufe() const { return stufe_; }
    // One step of the error blinking.
    void fehler_blinken(bool an);
    bool blinkt() const { return blink_; }
    void anordnen();
    KurzKnopf* status_knopf() const { return status_; }

    // A job's button: created on first use, then updated; `anteil` (0 … 1) counts while it runs.
    void auftrag(std::uint64_t id, const QString& text, auftragsleiste::Zustand zustand, double anteil);
    // A remote-editing session's button (kind 0 uploading, 1 done, 2 failed).
    void bearbeitung(std::uint64_t id, const QString& text, const QString& tipp, int art);
    void zeigen(std::uint64_t id);
    void entfernen(std::uint64_t id);
    // Scrolls by whole buttons.
    void blaettern(int schritt);
    void schrift_setzen();

    // For tests and the controller.
    std::size_t erster_sichtbarer() const { return erster_; }
    std::vector<std::uint64_t> ids() const;
    QPushButton* knopf(std::uint64_t id) const;
    QToolButton* weg_knopf(std::uint64_t id) const;
    QProgressBar* balken(std::uint64_t id) const;
    QLabel* links_zaehler() const { return links_zahl_; }
    QLabel* rechts_zaehler() const { return rechts_zahl_; }
    QToolButton* pfeil_links() const { return links_; }
    QToolButton* pfeil_rechts() const { return rechts_; }

signals:
    void status_geklickt();
    void auftrag_geklickt(std::uint64_t id);
    void auftrag_weg(std::uint64_t id);
    void bearbeitung_geklickt(std::uint64_t id);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    struct Knopf {
        QPushButton* knopf = nullptr;
        QProgressBar* balken = nullptr;
        QToolButton* weg = nullptr;
        std::uint64_t id = 0;
        double breite = 0;     // the width the whole title needs
        QString titel;         // the whole title
        double zusatz = 0;     // the width beside the title (margins, progress bar, ×)
        bool mit_weg = false;  // the × is shown
    };
    // Sets the button's title and inner parts for the width it gets.
    void einpassen(Knopf& k, double breite);
    void schrift_geben(QWidget* w);
    Knopf* suchen(std::uint64_t id);
    const Knopf* suchen(std::uint64_t id) const;
    Knopf& anlegen(std::uint64_t id, bool bearbeitung);
    std::vector<double> breiten() const;

    KurzKnopf* status_ = nullptr;
    QToolButton* links_ = nullptr;
    QToolButton* rechts_ = nullptr;
    QLabel* links_zahl_ = nullptr;
    QLabel* rechts_zahl_ = nullptr;
    QWidget* bahn_ = nullptr;
    QWidget* innen_ = nullptr;
    std::vector<Knopf> knoepfe_;
    std::size_t erster_ = 0;
    std::optional<QString> fehlertext_;
    int stufe_ = 0;
    bool blink_ = false;
};
