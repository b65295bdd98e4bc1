/*
 * One object stands for one page. The SeitenAnsicht calls push rows, texts and states into the
 * child widgets, and cursor() is the one that reads something back. The getters hand out the
 * children themselves, which stay owned by the page.
 */
#pragma once
// The widgets of one page: tab strip, drive button, path header, favourites star, the file table, the info
// line and the active-page frame.
#include <QWidget>

#include "lk-app/panel.h"

class LKController;
class LKKopf;
class LKRahmen;
class LKTabelle;
class QLabel;
class QPushButton;
class QTabBar;
class QToolButton;

// QWidget has to be the first base, since Qt's moc expects the QObject side there.
class SeitenWidget : public QWidget, public SeitenAnsicht {
    Q_OBJECT
public:
    SeitenWidget(LKController& c, int seite, QWidget* eltern);

    void zeilen_neu(std::size_t anzahl, std::optional<std::size_t> cursor) override;
    std::optional<std::size_t> cursor() const override;
    void kopf_setzen(const std::string& text, const std::string& status, bool aktiv) override;
    void fuss_setzen(const std::string& text) override;
    void laufwerk_setzen(const std::string& titel) override;
    void reiter_setzen(const std::vector<std::string>& titel, std::size_t aktiv) override;
    void rahmen_setzen(bool aktiv) override;
    void neu_faerben() override;
    void fokus() override;

    LKTabelle* tabelle() const { return tabelle_; }
    LKKopf* kopf() const { return kopf_; }
    LKRahmen* rahmen() const { return rahmen_; }
    QLabel* info() const { return info_; }
    QPushButton* laufwerk() const { return laufwerk_; }
    QToolButton* stern() const { return stern_; }
    QTabBar* reiter() const { return reiter_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    // Needed after anything that changes the viewport's width or the columns.
    void breiten_setzen();
    // Held by reference, so the controller must outlive the page.
    LKController& c_;
    int seite_;
    // This and the pointers below are set once in the constructor and stay valid as long as the
    // page.
    QTabBar* reiter_;
    QPushButton* laufwerk_;
    QLabel* laufwerk_bild_;
    LKKopf* kopf_;
    QToolButton* stern_;
    LKTabelle* tabelle_;
    QLabel* info_;
    LKRahmen* rahmen_;
};
