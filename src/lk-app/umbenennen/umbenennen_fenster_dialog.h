#pragma once
// The multi-rename panel's window. Built and run by umbenennen_fenster::zeigen; tests drive it directly.
#include <QDialog>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lk-app/umbenennen/umbenennen_fenster.h"

class QAbstractButton;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QTableWidget;
class QToolButton;

namespace umbenennen_fenster {

// The six option controls of the options popup.
struct OptFelder {
    QLineEdit* zaehler_start = nullptr;
    QLineEdit* zaehler_stellen = nullptr;
    QLineEdit* datum = nullptr;
    QLineEdit* uhrzeit = nullptr;
    QComboBox* datum_aus = nullptr;
    QComboBox* schreibweise = nullptr;
};

class Vorschaumodell;

// Where the panel goes over the window it was opened from: centred, 60 below that window's top edge unless it
// would reach below its bottom edge, and always within the screen's free area (a panel taller than the window
// would otherwise begin above the screen, its fields out of reach). The size may shrink to the screen's height.
QRect lage(const QRect& bezug, QSize panel, QSize mindestens, const QRect& frei);

}  // namespace umbenennen_fenster

class LKUmbenennenFenster : public QDialog {
    Q_OBJECT
public:
    explicit LKUmbenennenFenster(umbenennen_fenster::Aufruf aufruf, QWidget* eltern = nullptr);
    ~LKUmbenennenFenster() override;

    // The closing steps for an exit code (1: OK): options written back when touched, the fields remembered;
    // the pairs whose name changes for OK, none otherwise.
    std::optional<std::vector<umbenennen::Paar>> abschliessen(int code);

    // The views by key ("suche", "ok", the n-th "platz" …), for the layout and for tests.
    QWidget* ansicht(std::string_view schluessel, std::size_t n = 0) const;
    QLineEdit* suche() const { return suche_; }
    QLineEdit* ersetze() const { return ersetze_; }
    QLabel* status() const { return status_; }
    QPushButton* ok() const { return ok_; }
    QTableView* vorschau() const { return vorschau_; }
    QTableWidget* schritte_tabelle() const { return schritte_tabelle_; }
    QPushButton* vorlage_knopf() const { return vorlage_; }
    QFrame* optionen_rahmen() const { return opt_rahmen_; }
    const umbenennen_fenster::OptFelder& opt() const { return opt_; }
    const std::vector<umbenennen::Schritt>& schritte() const { return schritte_; }
    const std::vector<std::string>& neue() const { return neue_; }
    const std::vector<umbenennen::Pruefung>& pruefungen() const { return pruefungen_; }
    const std::vector<einstellungen::UmbenennenVorlage>& vorlagen() const { return vorlagen_; }
    bool info_offen() const { return info_offen_; }

    // The actions of the controls.
    void als_schritt();
    void schritt_weg(int zeile);
    void klammer();
    void platz(int tag);
    void info();
    void optionen();
    void vorlage(int tag);
    void ok_druecken();

    umbenennen::Schritt oben() const;
    void oben_setzen(const umbenennen::Schritt& s);
    umbenennen::Optionen optionen_lesen() const;
    void neu_rechnen();
    void anordnen();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void bauen();
    void optionen_bauen();
    void tafel_bauen();
    void vorlagen_menue();
    void schritte_neu();
    void einsetzen(QLineEdit* feld, const QString& text, bool links);
    void opt_geaendert(const char* schluessel);
    void optionen_zurueckschreiben();
    void merken();
    QWidget* merke(std::string schluessel, QWidget* w);

    umbenennen_fenster::Aufruf aufruf_;
    std::vector<std::pair<std::string, QWidget*>> ansichten_;
    std::vector<umbenennen::Schritt> schritte_;
    std::vector<std::string> neue_;
    std::vector<umbenennen::Pruefung> pruefungen_;
    std::optional<std::string> fehlertext_;
    std::vector<einstellungen::UmbenennenVorlage> vorlagen_;
    std::vector<std::string> alte_;
    std::optional<umbenennen::Pruefer> pruefer_;
    umbenennen::Optionen start_;
    umbenennen_fenster::OptFelder opt_;
    std::map<std::string, bool> opt_beruehrt_;
    bool info_offen_ = false;

    QLineEdit* suche_ = nullptr;
    QLineEdit* ersetze_ = nullptr;
    QAbstractButton* gross_klein_ = nullptr;
    QAbstractButton* endung_ = nullptr;
    QAbstractButton* info_ = nullptr;
    QFrame* tafel_ = nullptr;
    // The help box's measures in the fonts in use: row pitch, width of the code column, whole height.
    int tafel_zeile_ = 17;
    int tafel_code_ = 118;
    int tafel_hoehe_ = 227;
    QTableView* vorschau_ = nullptr;
    umbenennen_fenster::Vorschaumodell* modell_ = nullptr;
    QTableWidget* schritte_tabelle_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* pfad_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* vorlage_ = nullptr;
    QMenu* vorlage_menue_ = nullptr;
    QFrame* opt_rahmen_ = nullptr;
};
