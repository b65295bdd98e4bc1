#pragma once
// The preview window: a quick look at the files the active page points at, without opening them. Images
// (SVG included), PDF pages and text are shown; everything else, and anything that is not a regular file, is
// shown as its icon with its file facts and never read. One window for the process, made on first use; it
// does not take the keyboard from the pages when it comes up. Main thread only.
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QStackedWidget;
class QPlainTextEdit;
class QPdfDocument;
class QPdfView;

namespace vorschau {

// What the preview makes of a path.
enum class Art { Bild, Pdf, Text, Fakten };
Art art_fuer(const std::string& pfad);
// The facts lines of a path: name, kind, size, modification time, rights, link target.
std::vector<std::string> fakten(const std::string& pfad);
// What a text preview shows of the bytes read: all of them, or, when the file goes on, up to the last line
// break (a text without one up to its last whole character).
std::string anfang(std::string_view gelesen, bool abgeschnitten);
// The note above a preview that shows only the start of a file.
std::string hinweis_text(std::size_t gezeigt, std::uint64_t groesse);

class Fenster : public QWidget {
    Q_OBJECT
public:
    Fenster();
    ~Fenster() override;
    // The items; the current one stays when it is still among them.
    void eintraege_setzen(std::vector<std::string> pfade);
    const std::vector<std::string>& eintraege() const { return pfade_; }
    std::size_t aktuell() const { return index_; }
    Art gezeigt() const { return art_; }
    QString gezeigter_text() const;
    // The note shown above a cut text; empty when the whole file is shown.
    QString hinweis() const;
    void zeigen();
    void schritt(int richtung);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    // The keys of the parts that take the focus (the text, the PDF view) are the window's keys.
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void laden();
    std::vector<std::string> pfade_;
    std::size_t index_ = 0;
    Art art_ = Art::Fakten;
    QLabel* titel_ = nullptr;
    QLabel* hinweis_ = nullptr;
    QStackedWidget* stapel_ = nullptr;
    QLabel* bild_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QPdfDocument* pdf_ = nullptr;
    QPdfView* pdf_sicht_ = nullptr;
    QWidget* fakten_ = nullptr;
    QLabel* symbol_ = nullptr;
    QLabel* fakten_text_ = nullptr;
    QLabel* leer_ = nullptr;
};

// Where the window's keys go: every key but Space, Esc and F3 (which close it) goes to the program (the
// active page's table), which says whether it took it. Without one, the arrows step through the items.
void tasten_ziel_setzen(std::function<bool(QKeyEvent*)> ziel);

// The shared window, made on first use; `vorhanden` does not make it.
Fenster& fenster();
Fenster* vorhanden();
// Deletes the window (before the application ends; tests).
void weg();
bool sichtbar();

}  // namespace vorschau
