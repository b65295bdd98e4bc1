#pragma once
// The job details window: where a job copies from and to, overall and per-file progress, the item being
// worked on, duration, speed and time still needed, the reconnect countdown, and what went wrong at the end.
#include <QDialog>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "lk-ops/auftraege/lib.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace auftragsfenster {

// What the controller shows of one job.
struct Ansicht {
    std::string titel;
    std::string von;
    std::string nach;
    bool laeuft = false;
    bool wartet = false;
    std::optional<std::string> ergebnis;
    // The job was cancelled or taken out: its bar keeps its last fraction.
    bool abgebrochen = false;
    std::optional<lk_ops::Fortschritt> fortschritt;
    std::optional<std::chrono::duration<double>> dauer;
    std::uint64_t unvollstaendig = 0;
};

// Every text and state of the window for one view (the window only shows it).
struct Texte {
    std::string titel;
    std::string weg;
    double gesamt = 0;
    std::string gesamt_prozent;
    std::string summen;
    std::string aktuell;
    bool datei_sichtbar = false;
    double datei = 0;
    std::string datei_prozent;
    std::string datei_bytes;
    std::string info;
    bool info_orange = false;
    bool jetzt_sichtbar = false;
    bool abbrechen_sichtbar = false;
    std::string abbrechen_titel;
};
Texte texte(const Ansicht& a);
// "m:ss" below an hour, "h:mm:ss" from an hour on.
std::string dauer_text(std::uint64_t sekunden);

class AuftragsFenster : public QDialog {
    Q_OBJECT
public:
    AuftragsFenster(std::uint64_t id, QWidget* eltern = nullptr);
    void setzen(const Ansicht& a);
    std::uint64_t id() const { return id_; }
    const Texte& gezeigt() const { return gezeigt_; }

signals:
    void abbrechen(std::uint64_t id);
    void zu(std::uint64_t id);
    void jetzt(std::uint64_t id);

private:
    std::uint64_t id_;
    Texte gezeigt_;
    QLabel* titel_;
    QLabel* weg_;
    QLabel* gesamt_prozent_;
    QProgressBar* gesamt_;
    QLabel* summen_;
    QLabel* aktuell_;
    QLabel* datei_prozent_;
    QProgressBar* datei_;
    QLabel* datei_bytes_;
    QLabel* info_;
    QPushButton* jetzt_;
    QPushButton* abbrechen_;
    QPushButton* zu_;
};

}  // namespace auftragsfenster
