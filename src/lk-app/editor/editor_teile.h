#pragma once
// The widgets and text bookkeeping of an editor window, shared by its source files only.
#include <QFont>
#include <QPointer>
#include <QString>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lk-app/editor/editor.h"
#include "lk-app/editor/markdown.h"
#include "lk-app/editor/suche.h"
#include "lk-app/editor/textstuecke.h"
#include "lk-app/formular/formular.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;

namespace schema {
class Schema;
}

namespace editor {

class TextFeld;
class Faerber;
class Grossansicht;
class CsvModus;

// What the check of one state of the text needs: a copy of the document (taken on the main thread, where
// it costs one copy) and everything else it reads, shared so that the window may change meanwhile.
struct Pruefauftrag {
    std::uint64_t stand = 0;
    QString roh;  // the document as it gives itself: paragraph separators between lines, stand-ins
    char16_t cr = 0, ps = 0;
    std::shared_ptr<const sprache::Sprache> sprache;
    std::shared_ptr<const schema::Schema> schema;
    std::string pfad;
    bool gross = false;
};

struct Pruefergebnis {
    std::uint64_t stand = 0;
    sprache::Pruefung pruefung;
    std::string status;
};

// The check of a state of the text, on the calling thread.
Pruefergebnis pruefen_auftrag(const Pruefauftrag& a);
// The same for the text given as UTF-8 (the order's `roh` is not looked at).
Pruefergebnis pruefen_auftrag(const Pruefauftrag& a, std::string_view text);
// The language's check plus the schema's.
sprache::Pruefung pruefen_mit(const sprache::Sprache& s, const schema::Schema* schema, std::string_view pfad,
                              std::string_view text);

// Checks long texts on a thread of its own ("Editor-Pruefen"), one state at a time, so that a key press is
// drawn before the check of the whole text is done. The result goes to the main thread through `fertig`.
class Pruefer {
public:
    explicit Pruefer(std::function<void(Pruefergebnis)> fertig);
    ~Pruefer();
    void auftrag(Pruefauftrag a);

private:
    void laufen();
    std::function<void(Pruefergebnis)> fertig_;
    std::mutex m_;
    std::condition_variable cv_;
    std::optional<Pruefauftrag> naechster_;
    bool ende_ = false;
    std::thread faden_;
};

struct Editor::Teile {
    TextFeld* text = nullptr;
    // Holds the text view, and in Markdown files the outline and the preview beside it.
    QWidget* mitte = nullptr;
    std::unique_ptr<markdown::Modus> md;
    Faerber* faerber = nullptr;
    QWidget* zeile1 = nullptr;  // the first row, whose views zeile1_anordnen places
    // What the language button's texts and width were made for (its title and font), and that width.
    std::optional<std::pair<QString, QFont>> sprache_fuer;
    int sprache_breite = 0;
    QWidget *trenner = nullptr, *umschalter = nullptr;
    QLabel* status = nullptr;
    // Schema line between the status line and the position: the label's full text (shown cut to fit), the
    // button, and the address of a schema that the lookup found but the cache does not hold yet.
    QLabel* schema_zeile = nullptr;
    QPushButton* schema_knopf = nullptr;
    QString schema_text;
    std::optional<std::string> schema_adresse;
    QLabel* stelle = nullptr;
    QToolButton *bearbeiten = nullptr, *sichern = nullptr, *sichern_unter = nullptr, *sprache = nullptr,
                *nummern = nullptr, *teilen = nullptr, *formular = nullptr, *textknopf = nullptr;
    QLineEdit* suchfeld = nullptr;
    QLabel* treffer = nullptr;
    QToolButton *zurueck = nullptr, *vor = nullptr, *ersetzen_zeile = nullptr;
    std::array<QToolButton*, 3> optionen{};
    QWidget* ersetzen_reihe = nullptr;
    QLineEdit* ersetzen_feld = nullptr;
    QPushButton *ersetzen_knopf = nullptr, *alle_knopf = nullptr;
    QTimer* faerben_spaeter = nullptr;
    // Starts the check of a long text once the event that changed it has been handled and drawn.
    QTimer* pruefen_bald = nullptr;
    std::unique_ptr<Pruefer> pruefer;
    // States of the text: the newest (one more per change, language or schema), the one checked now on
    // the thread (0: none) and the one whose check is shown.
    std::uint64_t stand = 0, unterwegs = 0, gezeigt = 0;
    // The highlighter colours line by line from the language (and the lines' colours are complete).
    bool zeilenweise = false;
    std::unique_ptr<QMenu> sprachmenue;
    std::vector<sprache::Art> arten;
    // The JSON Schema the file names or the catalogue finds for it, when one could be loaded.
    std::shared_ptr<const schema::Schema> schema;
    // The form view (hidden while the text shows).
    std::unique_ptr<yaml_formular::Formular> form;
    // The table mode of CSV text (hidden while the text shows).
    std::unique_ptr<CsvModus> csv;

    // Set while the document is filled from a file (no change) and while colours are applied (the
    // highlighter's notifications are no edits).
    bool laedt = false;
    bool faerbt = false;
    // The window's listener to the document's changes; it runs after the highlighter's.
    QMetaObject::Connection inhalt_verbindung;
    // A long text being put into the document piece by piece (between the event loop's turns).
    struct Fuellung;
    std::unique_ptr<Fuellung> fuellung;
    // Shows such a text at once, over the text view, until it is all in.
    QPointer<Grossansicht> gross_ansicht;

    // Search state.
    std::string suchtext;
    std::vector<suche::Treffer> treffer_liste;
    std::optional<std::size_t> treffer_pos;
    std::pair<int, int> treffer_blick{-1, -1};  // the first and last block whose matches are marked

    // Stand-ins for CR and U+2029 inside the document, chosen per file among characters it does not hold.
    char16_t cr = 0xFDE0, ps = 0xFDE1;
    void stellvertreter_waehlen(std::string_view utf8);  // for a whole new text
    QString hinein_gleich(std::string_view utf8) const;  // with the stand-ins chosen already
    QString roh() const;                                 // the document, line feeds between lines
    std::string heraus(QString s) const;
    static std::string heraus(QString s, char16_t cr, char16_t ps);
    static QString echt(QString s, char16_t cr, char16_t ps);  // the stand-ins back to CR and U+2029
};

}  // namespace editor
