#pragma once
// The F3 viewer window: one file per window in a web page (text with line numbers and colours, Markdown
// rendered with an outline column), the mode keys, the in-page search and the language choice. The window
// never edits; F4 hands the file on. Main thread only.
#include <QWidget>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lk-app/betrachter/betrachter.h"
#include "lk-app/editor/sprache.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListWidget;
class QTimer;
class QToolButton;
class QCheckBox;
class QMenu;

namespace webseite {
class Seite;
}

namespace betrachter {

class Betrachter;

// The window; its keys act on its viewer.
class LKBetrachterFenster : public QWidget {
    Q_OBJECT
public:
    explicit LKBetrachterFenster(Betrachter& b);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool taste(QKeyEvent* k, bool im_feld);
    void rahmen_spaeter_sichern();
    Betrachter& b_;
    QTimer* rahmen_uhr_ = nullptr;
};

class Betrachter : public std::enable_shared_from_this<Betrachter> {
public:
    // F4 in a viewer window: the file goes to the editing hand-off (set by the shell).
    static void bearbeiten_setzen(std::function<void(Betrachter&)> f);
    // The other function keys reach the application's commands as in its main window (F3 hides the viewer
    // that is in front): number 1 … 12, Shift, Alt.
    static void ftaste_setzen(std::function<void(int, bool, bool)> f);

    // Builds the window hidden until the first `zeigen`. The first viewer alive takes the frame remembered
    // under RAHMEN_NAME and keeps it up to date; the others open where they are put.
    static std::shared_ptr<Betrachter> neu();
    static constexpr const char* RAHMEN_NAME = "Betrachter";
    ~Betrachter();

    // Reads the file and shows it; "{path}: {error}" when it cannot be read.
    // `titel`: see zeigen_text.
    std::expected<void, std::string> zeigen(const std::string& pfad, bool ist_markdown, std::string titel = {});
    // `titel` is what the info line names (the archive entry a copy came from); empty: the path.
    void zeigen_text(const std::string& pfad, std::string text, bool ist_markdown,
                     std::optional<std::string> md_quelle, std::string titel = {});
    void anwenden();

    // Keys and toolbar.
    void taste_g();
    void taste_m();
    void taste_n();
    void verbergen();
    // Stores the window's frame when this viewer holds the remembered one.
    void rahmen_sichern();
    bool haelt_rahmen() const;
    void suchfeld_fokus();
    void suchen(int schritt);
    void aus_suchfeld(bool umschalt);
    void teilen();
    void sprache_menue();
    void sprache_waehlen(std::size_t index);
    void sprache_merken();
    void sprache_anzeigen(bool zu_gross, const std::optional<std::string>& hinweis);

    // Outline.
    void gliederung_anordnen();
    void gliederung_abfragen();
    void gliederung_folgen(const std::string& p);
    void gliederung_gewaehlt(int zeile);
    void abschnitt_zeigen(const std::string& titel);

    LKBetrachterFenster* fenster() const { return fenster_; }
    webseite::Seite& seite() const { return *seite_; }
    const std::string& pfad() const { return pfad_; }
    const std::string& text() const { return text_; }
    bool ist_markdown() const { return ist_markdown_; }
    bool markdown_modus() const { return markdown_modus_; }
    bool nummern() const { return nummern_; }
    bool gliederung_an() const { return gliederung_an_; }
    const std::string& untertitel() const { return untertitel_; }
    const editor::sprache::Art& sprache() const { return sprache_; }
    const std::vector<editor::gliederung::Ueberschrift>& gliederung() const { return gliederung_; }
    const std::optional<std::string>& letzte_suche() const { return letzte_suche_; }

    // The controls, for the window's layout and for tests.
    struct Steuer {
        QToolButton* gliederung = nullptr;
        QToolButton* text = nullptr;
        QToolButton* markdown = nullptr;
        QButtonGroup* modus = nullptr;
        QCheckBox* nummern = nullptr;
        QToolButton* sprache = nullptr;
        QLineEdit* suche = nullptr;
        QLabel* ergebnis = nullptr;
        QToolButton* zurueck = nullptr;
        QToolButton* weiter = nullptr;
        QCheckBox* nur_treffer = nullptr;
        QToolButton* teilen = nullptr;
        QListWidget* liste = nullptr;
        QWidget* web = nullptr;
    };
    const Steuer& steuer() const { return s_; }
    std::unique_ptr<QMenu> letztes_menue;  // the language menu last shown (kept for tests)

private:
    Betrachter() = default;
    void bauen();
    void steuer_setzen();
    void untertitel_setzen(std::string text);
    void modus_geklickt();

    friend class LKBetrachterFenster;
    LKBetrachterFenster* fenster_ = nullptr;
    std::unique_ptr<webseite::Seite> seite_;
    Steuer s_;
    QTimer* takt_ = nullptr;
    std::string pfad_;
    std::string text_;
    std::optional<std::string> md_quelle_;
    editor::sprache::Art sprache_{};
    std::vector<editor::sprache::Art> sprachliste_;
    std::string info_;
    std::string untertitel_;
    std::optional<std::string> letzte_suche_;
    std::vector<editor::gliederung::Ueberschrift> gliederung_;
    std::string abschnitt_;
    Folgen folgen_;
    bool waehlt_ = false;
    bool ist_markdown_ = false;
    bool markdown_modus_ = true;
    bool nummern_ = false;
    bool gliederung_an_ = true;
};

}  // namespace betrachter
