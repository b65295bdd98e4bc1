#pragma once
// The widgets of one page: tab bar, drive button, path header, favourites star, the file table, the info
// line and the active-page frame.
#include <QWidget>

#include <map>

#include "lk-app/seiten/panel.h"

class LKController;
class LKKopf;
class LKReiterleiste;
class LKRahmen;
class LKTabelle;
class QLabel;
class QPushButton;
class QToolButton;

// A column's width when none is stored: its default, or more where the fonts in use need more for the title
// (in the header's font) and the usual cells (in the list's font); the defaults were made for another
// platform's narrower font.
double standard_breite(Spalte s, const QFont& zellen, const QFont& kopf);

class SeitenWidget : public QWidget, public SeitenAnsicht {
    Q_OBJECT
public:
    SeitenWidget(LKController& c, int seite, QWidget* eltern);

    void zeilen_neu(std::size_t anzahl, std::optional<std::size_t> cursor) override;
    std::optional<std::size_t> cursor() const override;
    void kopf_setzen(const std::string& text, const std::string& status, bool aktiv) override;
    void kopf_symbol(const std::string& symbol, const std::string& beschreibung, const std::string& tipp) override;
    void fuss_setzen(const std::string& text) override;
    void laufwerk_setzen(const std::string& titel) override;
    void stern_setzen(bool favorit) override;
    bool stern_an() const { return stern_an_; }
    void reiter_setzen(const std::vector<std::string>& titel, std::size_t aktiv, bool seite_aktiv) override;
    void rahmen_setzen(bool aktiv) override;
    void neu_faerben() override;
    void fokus() override;
    void zeilen_geaendert() override;
    void zeilen_weg(std::size_t von, std::size_t bis, const std::function<void()>& aendern) override;
    void zeilen_dazu(std::size_t von, std::size_t bis, const std::function<void()>& aendern) override;
    void zeilen_erneuert(std::size_t von, std::size_t bis) override;
    void cursor_setzen(std::size_t zeile) override;
    int seiten_schritt() const override;

    // The table's columns anew: widths from the map (at least 20) or the defaults; without a stored width the
    // name column takes the rest of the view.
    void spalten_neu(const std::vector<Spalte>& spalten, const std::map<std::string, double>& breiten,
                     std::optional<std::size_t> cursor);
    // The sort indicator on the section of that index (none: -1).
    void sortier_anzeige(int index, bool absteigend);
    int rollstand() const override;
    void rollstand_setzen(int stand) override;

    LKTabelle* tabelle() const { return tabelle_; }
    LKKopf* kopf() const { return kopf_; }
    LKRahmen* rahmen() const { return rahmen_; }
    QLabel* info() const { return info_; }
    QPushButton* laufwerk() const { return laufwerk_; }
    QToolButton* stern() const { return stern_; }
    LKReiterleiste* reiter() const { return reiter_; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void kopf_verbinden();
    LKController& c_;
    int seite_;
    LKReiterleiste* reiter_;
    int alte_breite_ = -1;
    bool name_fuellen_ = true;
    QPushButton* laufwerk_;
    QLabel* laufwerk_bild_;
    LKKopf* kopf_;
    QToolButton* stern_;
    bool stern_an_ = false;
    LKTabelle* tabelle_;
    QLabel* info_;
    LKRahmen* rahmen_;
};
