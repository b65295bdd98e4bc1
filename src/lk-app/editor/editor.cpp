#include "lk-app/editor/editor.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QScrollBar>
#include <QResizeEvent>
#include <QScreen>
#include <QSyntaxHighlighter>
#include <QTableView>
#include <QTextBlock>
#include <QTimer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QFrame>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <deque>
#include <stdexcept>

#include <fmt/format.h>

#include "lk-app/archive/archivsicht.h"
#include "lk-app/plattform/fensterrahmen.h"
#include "lk-app/plattform/privatordner.h"
#include "lk-app/aussehen/aussehen_stand.h"
#include "lk-app/dokumente/schema.h"
#include "lk-app/dokumente/yaml.h"
#include "lk-app/editor/csv_modus.h"
#include "lk-app/editor/editor_teile.h"
#include "lk-app/editor/grossansicht.h"
#include "lk-app/editor/reihe.h"
#include "lk-app/editor/sprachmenue.h"
#include "lk-app/editor/textlager.h"
#include "lk-app/editor/sprachen/text.h"
#include "lk-app/editor/sprachen/yaml.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/formular/formular.h"
#include "lk-app/formular/yaml_formular.h"
#include "lk-app/formular/yaml_formular_ordnung.h"
#include "lk-app/plattform/qtext.h"
#include "lk-app/seiten/symbole.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/shell/extern_start.h"
#include "lk-app/plattform/texte.h"

namespace editor {

namespace {

// Up to this many UTF-16 units the check costs less than drawing a key press and runs at once.
constexpr std::size_t SOFORT_GRENZE = 65'536;

using qtext::qs;

std::string name_von(const std::string& pfad) {
    return lk_vfs::utf8_reparieren(sprache::dateiname(pfad));
}

std::optional<lk_vfs::Zeitpunkt> zeit_von(const struct stat& st) {
    return lk_vfs::Zeitpunkt{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

}  // namespace

std::optional<lk_vfs::Zeitpunkt> datei_zeit(const std::string& pfad) {
    struct stat st{};
    if (::stat(pfad.c_str(), &st) != 0) return std::nullopt;
    return zeit_von(st);
}

// The colour kinds (light, dark).
QColor farbart_farbe(std::uint8_t art) {
    const bool d = aussehen::ist_dunkel();
    switch (art) {
    case 0: return d ? QColor(152, 152, 157) : QColor(142, 142, 147);
    case 1: return d ? QColor(10, 132, 255) : QColor(0, 102, 214);
    case 2: return d ? QColor(172, 142, 104) : QColor(142, 104, 64);
    case 3: return d ? QColor(191, 90, 242) : QColor(150, 60, 200);
    case 4: return d ? QColor(255, 159, 10) : QColor(204, 110, 0);
    case 5: return d ? QColor(235, 235, 245, 153) : QColor(60, 60, 67, 153);
    default: return d ? QColor(255, 55, 95) : QColor(215, 0, 80);
    }
}

// ------------------------------------------------------------------------------------------------------
// Pure helpers

int lineal_breite(std::size_t zeilen) { return lineal_breite(zeilen, lineal_schrift()); }

int lineal_breite(std::size_t zeilen, const QFont& schrift) {
    const std::size_t d = std::max<std::size_t>(std::to_string(zeilen).size(), 2);
    const double maass = std::ceil(static_cast<double>(d) * 6.5 + 16);
    // The numbers stand right-aligned 6 points from the right edge; 4 more keep them off the left one.
    const QFontMetricsF m(schrift);
    qreal ziffer = 0;
    for (char c = '0'; c <= '9'; ++c) ziffer = std::max(ziffer, m.horizontalAdvance(QChar(c)));
    return static_cast<int>(std::max(maass, std::ceil(static_cast<double>(d) * ziffer + LINEAL_RECHTS + 4)));
}

std::string stelle_text(std::size_t zeile, std::size_t zeilen, std::size_t spalte, std::size_t markiert) {
    std::string t = fmt::format("Zeile {} von {}, Spalte {}", sprachen::text::tausender(zeile),
                                sprachen::text::tausender(zeilen), spalte);
    if (markiert) t = fmt::format("{} markiert · {}", sprachen::text::tausender(markiert), t);
    return t;
}

// A block starts after every line feed, and U+2029 and CR are stand-ins in the document: its blocks are the line
// starts.
std::size_t zeilen_von(const QTextDocument& d) { return static_cast<std::size_t>(std::max(d.blockCount(), 1)); }

std::pair<std::size_t, std::size_t> zeile_spalte(const QTextDocument& d, int ort) {
    QTextBlock b = d.findBlock(ort);
    if (!b.isValid()) b = d.lastBlock();
    const std::size_t zeile = static_cast<std::size_t>(std::max(b.blockNumber(), 0)) + 1;
    return {zeile, static_cast<std::size_t>(std::max(ort - b.position(), 0)) + 1};
}

std::string status_text(const sprache::Sprache& s, const sprache::Pruefung& p, std::string_view text, bool gross) {
    const std::string name = s.name();
    // Only JSON and XML show the count.
    return status_text(s, p, name == "JSON" || name == "XML" ? sprachen::text::zeilen(text) : 0, gross);
}

std::string status_text(const sprache::Sprache& s, const sprache::Pruefung& p, std::size_t zeilen, bool gross) {
    if (!p.in_ordnung) return fmt::format("✗ {}", p.text);
    std::string t = s.prueft() ? "✓ " + p.text : p.text;
    const std::string name = s.name();
    if (name == "JSON" || name == "XML")
        t += fmt::format(" · {} {}", sprachen::text::tausender(zeilen), texte::zaehlwort(zeilen, "Zeile", "Zeilen"));
    if (gross) t += " · groß: ohne Färbung";
    return t;
}

std::pair<std::size_t, std::size_t> gleiche_enden(std::u16string_view alt, std::u16string_view neu) {
    const std::size_t m = std::min(alt.size(), neu.size());
    std::size_t p = 0;
    while (p < m && alt[p] == neu[p]) ++p;
    // Never end the prefix between the two halves of a surrogate pair.
    if (p > 0 && p < m + 1 && (alt[p - 1] & 0xFC00) == 0xD800) --p;
    std::size_t s = 0;
    while (s < m - p && alt[alt.size() - 1 - s] == neu[neu.size() - 1 - s]) ++s;
    if (s > 0 && (alt[alt.size() - s] & 0xFC00) == 0xDC00) --s;
    return {p, s};
}

std::size_t faerbe_grenze(const sprache::Sprache& s) { return std::min<std::size_t>(s.faerben_bis(), 1'000'000); }

// A text has no more UTF-16 units than bytes, and no fewer than a quarter of them: only a text between those
// bounds is counted.
bool in_faerbe_grenze(std::string_view text, const sprache::Sprache& s) {
    const std::size_t grenze = faerbe_grenze(s);
    return text.size() <= grenze || (text.size() / 4 <= grenze && utf16_laenge(text) <= grenze);
}

// ------------------------------------------------------------------------------------------------------
// Text view, ruler and colours

class Spannen : public QTextBlockUserData {
public:
    std::vector<sprache::Farbspanne> s;
};

// Colours the lines of the text view. With a language that colours line by line, a line is coloured from
// the state the line before ended in, and the highlighter goes on to the next line only while that state
// changes: a key press colours its own line. Otherwise the spans the whole-text pass put into a line are
// applied.
class Faerber : public QSyntaxHighlighter {
public:
    Faerber(QTextDocument* d, const Editor* e, Editor::Teile* t) : QSyntaxHighlighter(d), ed_(e), t_(t) {}

protected:
    void highlightBlock(const QString& text) override {
        auto* d = static_cast<Spannen*>(currentBlockUserData());
        const auto n = static_cast<std::size_t>(text.size());
        if (t_->zeilenweise && !ed_->gross()) {
            if (!d) {
                d = new Spannen;
                setCurrentBlockUserData(d);
            }
            const int vorher = previousBlockState();
            const QString zeile = echt(text);
            folgende_.clear();
            QTextBlock weiter = currentBlock();
            const sprache::Folgezeilen danach = [&](std::size_t k) -> std::optional<std::u16string_view> {
                while (folgende_.size() <= k) {
                    weiter = weiter.next();
                    if (!weiter.isValid()) return std::nullopt;
                    folgende_.push_back(echt(weiter.text()));
                }
                return ansicht(folgende_[k]);
            };
            d->s.clear();
            const std::uint32_t nachher =
                ed_->sprache().zeile_faerben(ansicht(zeile), vorher < 0 ? 0 : static_cast<std::uint32_t>(vorher), danach, d->s);
            for (auto& sp : d->s) sp.laenge = std::min(sp.start + sp.laenge, std::max(n, sp.start)) - sp.start;
            std::erase_if(d->s, [](const sprache::Farbspanne& sp) { return sp.laenge == 0; });
            setCurrentBlockState(static_cast<int>(nachher));
        }
        if (!d) return;
        for (const auto& sp : d->s) {
            if (sp.start + sp.laenge > n) continue;
            setFormat(static_cast<int>(sp.start), static_cast<int>(sp.laenge), farbart_farbe(sp.art));
        }
    }

private:
    static std::u16string_view ansicht(const QString& s) {
        return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())};
    }
    // The line as the file has it.
    QString echt(QString s) const { return Editor::Teile::echt(std::move(s), t_->cr, t_->ps); }

    const Editor* ed_;
    Editor::Teile* t_;
    std::deque<QString> folgende_;
};

class TextFeld;

class Lineal : public QWidget {
public:
    explicit Lineal(TextFeld* t);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    TextFeld* t_;
};

class TextFeld : public QPlainTextEdit {
public:
    explicit TextFeld(Editor* e) : QPlainTextEdit(e), ed_(e), lineal_(new Lineal(this)) {
        connect(this, &QPlainTextEdit::blockCountChanged, this, [this] {
            if (!fuellt) raender();
        });
        connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& r, int dy) {
            if (dy) lineal_->scroll(0, dy);
            else lineal_->update(0, r.y(), lineal_->width(), r.height());
        });
        connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { richten(); });
        raender();
    }
    void nummern(bool an) {
        nummern_ = an;
        lineal_->setVisible(an);
        raender();
    }
    bool nummern() const { return nummern_; }
    int breite() const { return nummern_ ? lineal_breite(zeilen_von(*document())) : 0; }
    void raender() {
        setViewportMargins(breite(), 0, 0, 0);
        const QRect c = contentsRect();
        lineal_->setGeometry(QRect(c.left(), c.top(), breite(), c.height()));
        lineal_->update();
    }
    void lineal_malen(QPaintEvent* e, QWidget* w) {
        QPainter p(w);
        p.fillRect(e->rect(), palette().color(QPalette::Base));
        const QFont f = lineal_schrift();
        const QColor normal = palette().color(QPalette::PlaceholderText);
        const QColor rot(255, 59, 48);
        QTextBlock b = firstVisibleBlock();
        int nr = b.blockNumber() + 1;
        const QPointF versatz = contentOffset();
        while (b.isValid()) {
            const QRectF r = blockBoundingGeometry(b).translated(versatz);
            if (r.top() > e->rect().bottom()) break;
            if (b.isVisible() && r.height() > 0) {
                const auto fz = ed_->fehlerzeile();
                lineal_nummer(p, f, w->width(), r.top(), static_cast<std::size_t>(nr),
                              fz && *fz == static_cast<std::size_t>(nr) ? rot : normal);
            }
            b = b.next();
            ++nr;
        }
    }

    // A CR stands in the document as its stand-in at the end of its block when a line feed follows it: the pair
    // is one line end, and no place lies between them. Whether `ort` does; whether the text's first line ends so.
    bool zwischen(int ort) const;
    bool crlf() const;

protected:
    void resizeEvent(QResizeEvent* e) override {
        // A new width lays every line out again (a layout object for each), though lines never wrap here; in a
        // long text that is seconds. Its lines are laid out as they are drawn, and the width is left as it was.
        if (lineWrapMode() == NoWrap && e->oldSize().width() != e->size().width() && ed_->gross()) {
            QResizeEvent gleich(e->size(), QSize(e->size().width(), e->oldSize().height()));
            QPlainTextEdit::resizeEvent(&gleich);
        } else {
            QPlainTextEdit::resizeEvent(e);
        }
        raender();
    }
    void keyPressEvent(QKeyEvent* e) override;
    // The clipboard has the text's own bytes: CR and U+2029, not their stand-ins.
    QMimeData* createMimeDataFromSelection() const override {
        auto* m = new QMimeData;
        QString s = textCursor().selectedText();
        s.replace(QChar::ParagraphSeparator, QChar('\n'));
        m->setText(Editor::Teile::echt(std::move(s), ed_->t_->cr, ed_->t_->ps));
        return m;
    }
    void insertFromMimeData(const QMimeData* quelle) override {
        if (!quelle->hasText()) return;
        QString s = quelle->text();
        s.replace(QChar('\r'), QChar(ed_->t_->cr));
        s.replace(QChar::ParagraphSeparator, QChar(ed_->t_->ps));
        QTextCursor c = textCursor();
        c.insertText(s);
        setTextCursor(c);
        ensureCursorVisible();
    }

public:
    // The caret or the selection's other end between a CR and its line feed goes before the CR, or, after a
    // step forwards (`vor_`), behind the line feed; after a step up or down (`senkrecht_`) the x of the steps is
    // kept.
    void richten();
    // Set while a whole new text is put in: the margin follows once, at the end (a new margin lays out
    // every line of a short text again).
    bool fuellt = false;

private:
    Editor* ed_;
    Lineal* lineal_;
    bool nummern_ = true;
    bool vor_ = false, senkrecht_ = false;
};

Lineal::Lineal(TextFeld* t) : QWidget(t), t_(t) {}
QSize Lineal::sizeHint() const { return {t_->breite(), 0}; }
void Lineal::paintEvent(QPaintEvent* e) { t_->lineal_malen(e, this); }

bool TextFeld::zwischen(int ort) const {
    const QTextBlock b = document()->findBlock(ort);
    return b.isValid() && b.next().isValid() && b.length() >= 2 && ort == b.position() + b.length() - 1 &&
           document()->characterAt(ort - 1) == QChar(ed_->t_->cr);
}

bool TextFeld::crlf() const {
    const QTextBlock b = document()->firstBlock();
    return zwischen(b.position() + b.length() - 1);
}

void TextFeld::richten() {
    QTextCursor c = textCursor();
    const int p0 = c.position(), a0 = c.anchor();
    if (!zwischen(p0) && !zwischen(a0)) return;
    const int p = zwischen(p0) ? p0 + (vor_ ? 1 : -1) : p0;
    const int x = c.verticalMovementX();
    c.setPosition(a0 == p0 ? p : zwischen(a0) ? a0 - 1 : a0);
    c.setPosition(p, QTextCursor::KeepAnchor);
    // Up and down go on at the x they began with, as past any shorter line.
    if (senkrecht_) c.setVerticalMovementX(x);
    setTextCursor(c);
}

void TextFeld::keyPressEvent(QKeyEvent* e) {
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    if (e->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        ed_->close();
        return;
    }
    if (!isReadOnly() && (e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo))) {
        ed_->text_schritt(e->matches(QKeySequence::Undo));
        return;
    }
    if (!isReadOnly() && mods == Qt::NoModifier) {
        if (e->key() == Qt::Key_Tab) {
            textCursor().insertText(qs(ed_->sprache().tab()));
            return;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            QTextCursor c = textCursor();
            const int anfang = c.selectionStart();
            const QTextBlock b = document()->findBlock(anfang);
            const QString vorher = b.text().left(anfang - b.position());
            const std::string einzug = ed_->sprache().neuer_einzug(vorher.toStdString());
            // The line end the text uses.
            c.insertText((crlf() ? QString(QChar(ed_->t_->cr)) : QString()) + QStringLiteral("\n") + qs(einzug));
            setTextCursor(c);
            ensureCursorVisible();
            return;
        }
    }
    // Backspace behind and Delete before a CR LF take both.
    if (!isReadOnly() && (mods == Qt::NoModifier || mods == Qt::ControlModifier) && !textCursor().hasSelection()) {
        const int p = textCursor().position();
        const bool zurueck = e->key() == Qt::Key_Backspace && p >= 2 && zwischen(p - 1);
        const bool weg = e->key() == Qt::Key_Delete && zwischen(p + 1);
        if (zurueck || weg) {
            QTextCursor c = textCursor();
            c.setPosition(zurueck ? p - 2 : p);
            c.setPosition(zurueck ? p : p + 2, QTextCursor::KeepAnchor);
            c.removeSelectedText();
            setTextCursor(c);
            ensureCursorVisible();
            return;
        }
    }
    vor_ = e->matches(QKeySequence::MoveToNextChar) || e->matches(QKeySequence::SelectNextChar) ||
           e->matches(QKeySequence::MoveToNextWord) || e->matches(QKeySequence::SelectNextWord);
    senkrecht_ = e->matches(QKeySequence::MoveToNextLine) || e->matches(QKeySequence::SelectNextLine) ||
                 e->matches(QKeySequence::MoveToPreviousLine) || e->matches(QKeySequence::SelectPreviousLine) ||
                 e->matches(QKeySequence::MoveToNextPage) || e->matches(QKeySequence::SelectNextPage) ||
                 e->matches(QKeySequence::MoveToPreviousPage) || e->matches(QKeySequence::SelectPreviousPage);
    QPlainTextEdit::keyPressEvent(e);
    vor_ = senkrecht_ = false;
}

// ------------------------------------------------------------------------------------------------------
// The document's text: CR and U+2029 stand in as private characters the document never turns into
// paragraph breaks, and go back at every boundary, so that every byte of the file survives.

void Editor::Teile::stellvertreter_waehlen(std::string_view utf8) {
    if (const auto s = stellvertreter(utf8)) std::tie(cr, ps) = *s;
}

QString Editor::Teile::hinein_gleich(std::string_view utf8) const { return dokumenttext(utf8, cr, ps); }

// A whole new text goes into the document in pieces that a thread decodes meanwhile: the first piece
// replaces the old text (which resets the caret and the undo history), the others are appended behind it.
// Appended pieces skip the pass over the whole text a replacement of the text view's text makes besides.
struct Editor::Teile::Fuellung {
    Fuellung(TextFeld* t, std::string_view utf8, char16_t cr, char16_t ps)
        : feld(t), stuecke(utf8, {}, cr, ps), undo(t->document()->isUndoRedoEnabled()) {
        feld->fuellt = true;
        feld->document()->setUndoRedoEnabled(false);
        feld->setPlainText(stuecke.naechstes().value_or(QString()));
        ende = QTextCursor(feld->document());
        ende.movePosition(QTextCursor::End);
    }
    // Puts the pieces in until the text is complete.
    void weiter() {
        while (auto s = stuecke.naechstes()) ende.insertText(*s);
    }
    // Once the text is complete: the undo history as it was, the margin for the line count.
    void abschliessen() {
        feld->document()->setUndoRedoEnabled(undo);
        feld->document()->setModified(false);
        feld->fuellt = false;
        feld->raender();
    }

    TextFeld* feld;
    Textstuecke stuecke;
    bool undo;
    QTextCursor ende;
};

QString Editor::Teile::roh() const {
    QString s = text->document()->toRawText();
    s.replace(QChar(0x2029), QChar('\n'));
    return s;
}

std::string Editor::Teile::heraus(QString s) const { return heraus(std::move(s), cr, ps); }

QString Editor::Teile::echt(QString s, char16_t cr, char16_t ps) {
    s.replace(QChar(cr), QChar('\r'));
    s.replace(QChar(ps), QChar(0x2029));
    return s;
}

std::string Editor::Teile::heraus(QString s, char16_t cr, char16_t ps) {
    const QByteArray b = echt(std::move(s), cr, ps).toUtf8();
    // toUtf8 keeps U+FEFF as its three bytes, so a BOM survives as it came.
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// ------------------------------------------------------------------------------------------------------
// Building

namespace {

QToolButton* symbolknopf(QWidget* eltern, const QString& titel, const char* thema, const QString& tipp) {
    auto* k = new QToolButton(eltern);
    k->setText(titel);
    k->setIcon(QIcon::fromTheme(QString::fromLatin1(thema)));
    k->setToolButtonStyle(k->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    k->setToolTip(tipp);
    k->setAutoRaise(true);
    k->setFocusPolicy(Qt::NoFocus);
    return k;
}

QToolButton* schalter(QWidget* eltern, const QString& titel, const QString& tipp) {
    auto* k = new QToolButton(eltern);
    k->setText(titel);
    k->setCheckable(true);
    k->setToolTip(tipp);
    k->setAutoRaise(true);
    k->setFocusPolicy(Qt::NoFocus);
    return k;
}

bool zustand_an(std::string_view schluessel) {
    const auto w = yaml_formular::zustand_wert(schluessel);
    return !(w && *w == "nein");
}

// The status line: one line of its font, its text cut at the end to the room it has. A label that wrapped a long
// notice would grow and shrink with the messages, and the text and the outline above it with them.
class Statuszeile : public QLabel {
public:
    explicit Statuszeile(QWidget* eltern) : QLabel(eltern) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(fontMetrics().height());
    }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()), fontMetrics().height()}; }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void changeEvent(QEvent* e) override {
        QLabel::changeEvent(e);
        if (e->type() == QEvent::FontChange) setFixedHeight(fontMetrics().height());
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect r = contentsRect();
        style()->drawItemText(&p, r, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                              fontMetrics().elidedText(text(), Qt::ElideRight, r.width()), foregroundRole());
    }
};

}  // namespace

Editor::Editor() : t_(std::make_unique<Teile>()), sprache_(std::make_unique<sprachen::yaml::Yaml>()) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(860, 680);
    setMinimumSize(770, 360);
    auto* inhalt = new QWidget(this);
    auto* spalte = new QVBoxLayout(inhalt);
    spalte->setContentsMargins(6, 4, 6, 2);
    spalte->setSpacing(4);

    // First row: lock, save, save as | language, view switch … line numbers, share; placed by
    // zeile1_anordnen.
    t_->zeile1 = new Reihe(inhalt, [this] { zeile1_anordnen(); });
    t_->zeile1->setFixedHeight(28);
    QWidget* z1 = t_->zeile1;
    t_->bearbeiten = symbolknopf(z1, "Bearbeiten", "object-locked", "Zum Bearbeiten freigeben (F4)");
    t_->sichern = symbolknopf(z1, "Sichern", "document-save", "Sichern (Strg+S)");
    t_->sichern_unter = symbolknopf(z1, "Sichern unter …", "document-save-as", "Sichern unter … (Umschalt+Strg+S)");
    for (auto* k : {t_->bearbeiten, t_->sichern, t_->sichern_unter})
        k->resize(k->sizeHint().width() + 6, 24);
    auto* trenner = new QFrame(z1);
    trenner->setFrameShape(QFrame::VLine);
    trenner->setFrameShadow(QFrame::Plain);
    trenner->resize(1, 18);
    t_->trenner = trenner;
    t_->umschalter = new QWidget(z1);
    t_->umschalter->resize(160, 24);
    auto* umschalten = new QHBoxLayout(t_->umschalter);
    umschalten->setContentsMargins(0, 0, 0, 0);
    umschalten->setSpacing(0);
    t_->formular = schalter(t_->umschalter, "Formular", "Formular");
    t_->textknopf = schalter(t_->umschalter, "Text", "Text");
    for (auto* k : {t_->formular, t_->textknopf}) {
        k->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        umschalten->addWidget(k);
    }
    auto* gruppe = new QButtonGroup(inhalt);
    gruppe->addButton(t_->formular, 0);
    gruppe->addButton(t_->textknopf, 1);
    t_->textknopf->setChecked(true);
    t_->sprache = symbolknopf(z1, "Text ▾", "text-x-script", "Sprache für dieses Fenster wählen");
    t_->nummern = schalter(z1, "1 2", "Zeilennummern ein/aus (Alt+Strg+L)");
    t_->nummern->resize(32, 24);
    t_->teilen = symbolknopf(z1, "Teilen", "document-send", "Teilen");
    t_->teilen->resize(34, 24);
    t_->bearbeiten->setObjectName("bearbeiten");
    t_->sichern->setObjectName("sichern");
    t_->sichern_unter->setObjectName("sichern_unter");
    t_->trenner->setObjectName("trenner");
    t_->sprache->setObjectName("sprache");
    t_->umschalter->setObjectName("umschalter");
    t_->nummern->setObjectName("nummern");
    t_->teilen->setObjectName("teilen");
    spalte->addWidget(t_->zeile1);

    // Search row.
    auto* reihe2 = new QHBoxLayout;
    t_->suchfeld = new QLineEdit(inhalt);
    t_->suchfeld->setPlaceholderText("Suchen (Strg+F)");
    t_->suchfeld->setClearButtonEnabled(true);
    t_->suchfeld->setFixedWidth(200);
    t_->treffer = new QLabel(inhalt);
    t_->treffer->setMinimumWidth(84);
    t_->zurueck = symbolknopf(inhalt, "‹", "go-previous", "Voriger (Umschalt+Strg+G) und nächster Treffer (Strg+G)");
    t_->vor = symbolknopf(inhalt, "›", "go-next", "Voriger (Umschalt+Strg+G) und nächster Treffer (Strg+G)");
    t_->optionen[0] = schalter(inhalt, "Aa", "Groß/klein beachten");
    t_->optionen[1] = schalter(inhalt, "W", "Nur ganze Wörter");
    t_->optionen[2] = schalter(inhalt, ".*", "Regulärer Ausdruck (im Ersetzen $1, ${name})");
    t_->ersetzen_zeile = schalter(inhalt, "Ersetzen", "Ersetzen ein- und ausblenden (Alt+Strg+F)");
    for (QWidget* w : {static_cast<QWidget*>(t_->suchfeld), static_cast<QWidget*>(t_->treffer),
                       static_cast<QWidget*>(t_->zurueck), static_cast<QWidget*>(t_->vor),
                       static_cast<QWidget*>(t_->optionen[0]), static_cast<QWidget*>(t_->optionen[1]),
                       static_cast<QWidget*>(t_->optionen[2]), static_cast<QWidget*>(t_->ersetzen_zeile)})
        reihe2->addWidget(w);
    reihe2->addStretch(1);
    spalte->addLayout(reihe2);

    // Replace row (hidden at start).
    t_->ersetzen_reihe = new QWidget(inhalt);
    auto* reihe3 = new QHBoxLayout(t_->ersetzen_reihe);
    reihe3->setContentsMargins(0, 0, 0, 0);
    t_->ersetzen_feld = new QLineEdit(t_->ersetzen_reihe);
    t_->ersetzen_feld->setFixedWidth(200);
    t_->ersetzen_feld->setPlaceholderText("Ersetzen durch");
    t_->ersetzen_knopf = new QPushButton("Ersetzen", t_->ersetzen_reihe);
    t_->ersetzen_knopf->setToolTip("Den markierten Treffer ersetzen und zum nächsten gehen");
    t_->alle_knopf = new QPushButton("Alle ersetzen", t_->ersetzen_reihe);
    t_->alle_knopf->setToolTip("Alle Treffer ersetzen (ein Strg+Z nimmt alles zurück)");
    for (auto* k : {t_->ersetzen_knopf, t_->alle_knopf}) k->setMinimumWidth(90);
    reihe3->addWidget(t_->ersetzen_feld);
    reihe3->addWidget(t_->ersetzen_knopf);
    reihe3->addWidget(t_->alle_knopf);
    reihe3->addStretch(1);
    t_->ersetzen_reihe->hide();
    spalte->addWidget(t_->ersetzen_reihe);

    // The text.
    t_->mitte = new Reihe(inhalt, [this] {
        if (t_->md) t_->md->anordnen();
    });
    t_->text = new TextFeld(this);
    {
        // The view moves its lines also without a signal of its scroll bar (when it shows the caret).
        auto neu_zeigen = [this] {
            if (!t_->treffer_liste.empty() && treffer_blick() != t_->treffer_blick) auswahlen();
        };
        connect(t_->text, &QPlainTextEdit::updateRequest, this, neu_zeigen);
        connect(t_->text->verticalScrollBar(), &QScrollBar::rangeChanged, this, neu_zeigen);
    }
    t_->text->setParent(t_->mitte);
    t_->text->setLineWrapMode(QPlainTextEdit::NoWrap);
    t_->text->setFont(aussehen::ansicht_schrift());
    t_->text->setReadOnly(true);
    t_->text->document()->setDocumentMargin(6);
    t_->faerber = new Faerber(t_->text->document(), this, t_.get());
    // A new highlighter would colour the whole document again once the event loop runs; this pass over
    // the empty document settles that, so that an opened text is coloured as it is filled in.
    t_->faerber->rehighlight();
    spalte->addWidget(t_->mitte, 1);
    t_->md = std::make_unique<markdown::Modus>(*this, t_->mitte, t_->zeile1, t_->text);
    {
        const auto s = yaml_formular::zustand_wert("sortierung");
        yaml_formular::anzeige_sortierung_setzen(yaml_formular::sortierung_aus(s));
    }
    t_->form = std::make_unique<yaml_formular::Formular>(*this, inhalt);
    t_->form->bei_gelesen = [this] { formular_gelesen(); };
    spalte->addWidget(t_->form->behaelter(), 1);
    t_->csv = std::make_unique<CsvModus>(*this, *t_, inhalt);
    spalte->addWidget(t_->csv->behaelter(), 1);

    // Bottom row.
    auto* reihe4 = new QHBoxLayout;
    t_->status = new Statuszeile(inhalt);
    t_->status->setObjectName("status");
    t_->status->setMinimumWidth(100);
    t_->stelle = new QLabel(inhalt);
    t_->stelle->setObjectName("stelle");
    t_->stelle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    t_->stelle_bild = new QLabel(inhalt);
    t_->stelle_bild->setObjectName("stelle_bild");
    t_->stelle_bild->setFixedSize(16, 16);
    t_->stelle_bild->hide();
    t_->schema_knopf = new QPushButton(inhalt);
    t_->schema_knopf->setObjectName("schema_knopf");
    t_->schema_knopf->setFocusPolicy(Qt::NoFocus);
    t_->schema_knopf->hide();
    t_->schema_zeile = new QLabel(inhalt);
    t_->schema_zeile->setObjectName("schema_zeile");
    t_->schema_zeile->setTextFormat(Qt::PlainText);
    t_->schema_zeile->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    reihe4->addWidget(t_->status, 1);
    reihe4->addWidget(t_->schema_knopf);
    reihe4->addSpacing(8);
    reihe4->addWidget(t_->schema_zeile);
    reihe4->addSpacing(12);
    // The symbol 4 points left of the position's text, which is as wide as it needs.
    auto* stelle_paar = new QHBoxLayout;
    stelle_paar->setSpacing(4);
    stelle_paar->addWidget(t_->stelle_bild);
    stelle_paar->addWidget(t_->stelle);
    reihe4->addLayout(stelle_paar);
    spalte->addLayout(reihe4);
    setCentralWidget(inhalt);

    t_->faerben_spaeter = new QTimer(this);
    t_->faerben_spaeter->setSingleShot(true);
    t_->faerben_spaeter->setInterval(500);
    connect(t_->faerben_spaeter, &QTimer::timeout, this, [this] {
        if (!ersetzt_gerade()) faerben_und_pruefen();  // the run's end colours and checks
    });
    t_->pruefen_bald = new QTimer(this);
    t_->pruefen_bald->setSingleShot(true);
    t_->pruefen_bald->setInterval(0);
    connect(t_->pruefen_bald, &QTimer::timeout, this, [this] { pruefung_anstossen(); });

    // Wiring.
    // The highlighter has coloured the changed lines by now (it was connected first); lines above them
    // whose colours wait for what follows are coloured again.
    t_->inhalt_verbindung = connect(t_->text->document(), &QTextDocument::contentsChange, this,
                                    [this](int wo, int weg, int neu) { inhalt_geaendert(wo, weg, neu); });
    connect(t_->text, &QPlainTextEdit::cursorPositionChanged, this, [this] { stelle_zeigen(); });
    connect(t_->text, &QPlainTextEdit::selectionChanged, this, [this] { stelle_zeigen(); });
    connect(t_->bearbeiten, &QToolButton::clicked, this, [this] { bearbeiten_an(); });
    connect(t_->sichern, &QToolButton::clicked, this, [this] { sichern(); });
    connect(t_->sichern_unter, &QToolButton::clicked, this, [this] { sichern_unter_aktion(); });
    connect(t_->nummern, &QToolButton::toggled, this, [this](bool an) {
        nummern_setzen(an);
        yaml_formular::zustand_setzen("zeilennummern", an ? "ja" : "nein");
    });
    connect(t_->formular, &QToolButton::clicked, this, [this] {
        yaml_formular::zustand_setzen("formular", "ja");
        if (t_->csv->ist_csv()) {
            t_->csv->ansicht(true);
            return;
        }
        ansicht_setzen(true);
        // A long text's form comes once its text is read.
        if (formular_kommt_) formular_laut_ = true;
        else if (!formular_an_) melden_status(fmt::format("Das Formular geht erst, wenn der Text gültiges {} ist.", sprache_->name()));
    });
    connect(t_->textknopf, &QToolButton::clicked, this, [this] {
        yaml_formular::zustand_setzen("formular", "nein");
        if (t_->csv->ist_csv()) {
            t_->csv->ansicht(false);
            return;
        }
        ansicht_setzen(false);
    });
    connect(t_->sprache, &QToolButton::clicked, this, [this] { sprachmenue_zeigen(); });
    connect(t_->schema_knopf, &QPushButton::clicked, this, [this] { schema_laden_aktion(); });
    connect(t_->teilen, &QToolButton::clicked, this, [this] { teilen_zeigen(); });
    connect(t_->suchfeld, &QLineEdit::returnPressed, this, [this] {
        const bool anders = t_->suchfeld->text().toStdString() != t_->suchtext;
        suchen(anders ? 0 : ((QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) ? -1 : 1));
    });
    connect(t_->suchfeld, &QLineEdit::textChanged, this, [this] { suchfeld_geaendert(); });
    connect(t_->zurueck, &QToolButton::clicked, this, [this] { suchen(-1); });
    connect(t_->vor, &QToolButton::clicked, this, [this] { suchen(1); });
    for (auto* o : t_->optionen)
        connect(o, &QToolButton::toggled, this, [this] {
            suche_vergessen();
            suchen(0);
        });
    connect(t_->ersetzen_zeile, &QToolButton::toggled, this, [this](bool an) { suchleiste(an); });
    connect(t_->ersetzen_feld, &QLineEdit::returnPressed, this, [this] { ersetzen_einen(); });
    connect(t_->ersetzen_knopf, &QPushButton::clicked, this, [this] { ersetzen_einen(); });
    connect(t_->alle_knopf, &QPushButton::clicked, this, [this] { alle_ersetzen(); });

    // Alt+Strg+↑/↓, also with Shift held.
    for (const auto& [taste, hoch] : {std::pair{Qt::Key_Up, true}, std::pair{Qt::Key_Down, false}}) {
        for (const auto mod : {Qt::CTRL | Qt::ALT, Qt::CTRL | Qt::ALT | Qt::SHIFT}) {
            auto* k = new QShortcut(QKeySequence(mod | taste), this);
            k->setContext(Qt::WindowShortcut);
            connect(k, &QShortcut::activated, this, [this, hoch] { zeile_verschieben(hoch); });
        }
    }

    feldtasten_einrichten(this, t_.get());
    mitte_zugang_einrichten();

    const bool nummern = zustand_an("zeilennummern");
    {
        const QSignalBlocker b(t_->nummern);  // reading the state writes nothing
        t_->nummern->setChecked(nummern);
    }
    nummern_setzen(nummern);
    modus(true);
    faerben_und_pruefen();
    // Centred, unless an earlier editor left its frame (brought onto a present screen when it lies off them).
    if (const QScreen* sc = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(sc->availableGeometry().center());
        move(r.topLeft());
    }
    fensterrahmen::laden(*this, RAHMEN_NAME);
}

void Editor::rahmen_sichern() const { fensterrahmen::sichern(*this, RAHMEN_NAME); }

Editor::~Editor() {
    // The views go after this record's parts, and still report (losing the focus, for one).
    QObject::disconnect(t_->text, nullptr, this, nullptr);
    QObject::disconnect(t_->text->verticalScrollBar(), nullptr, this, nullptr);
    if (Grossansicht* g = t_->lagerfeld) {
        // Every call back into this window: a paint or a scroll of the view while it goes must not reach it.
        QObject::disconnect(g, nullptr, this, nullptr);
        g->bei_cursor = nullptr;
        g->bei_aenderung = nullptr;
        g->bei_esc = nullptr;
        g->bei_bewegt = nullptr;
        g->marken = nullptr;
        g->farben = nullptr;
        g->tabulator = nullptr;
        g->einzug = nullptr;
    }
}

QPlainTextEdit* Editor::textfeld() const { return t_->text; }
markdown::Modus& Editor::md() const { return *t_->md; }

bool Editor::zeile_verschieben(bool hoch) { return t_->md->verschieben(hoch); }

void Editor::md_einrichten() {
    t_->md->einrichten();
    zeile1_anordnen();
    stelle_zeigen();
}
CsvModus& Editor::csv() const { return *t_->csv; }
std::string Editor::status() const { return t_->status->text().toStdString(); }
std::string Editor::stelle() const { return t_->stelle->text().toStdString(); }
std::string Editor::stelle_symbol() const { return t_->stelle_bild->isHidden() ? std::string() : t_->stelle_symbol; }
std::string Editor::treffer_text() const { return t_->treffer->text().toStdString(); }
std::string Editor::text_jetzt() const {
    if (t_->lager) return *t_->lager->ganz();
    if (t_->utf8 && t_->utf8_stand == t_->inhalt_stand) return *t_->utf8;
    return t_->heraus(t_->roh());
}

std::string Editor::text_anfang(std::size_t n) const {
    QString s;
    if (t_->lager) {
        // No more bytes than four per unit are needed; the lines as the text view would hold them.
        s = QString::fromUtf8(t_->lager->lesen(0, n > t_->lager->groesse() / 4 ? t_->lager->groesse() : 4 * n));
        s.replace(QChar('\r'), QChar(t_->cr));
        s.replace(QChar(0x2029), QChar(t_->ps));
    }
    for (QTextBlock b = t_->text->document()->begin(); !t_->lager && b.isValid() && static_cast<std::size_t>(s.size()) < n; b = b.next()) {
        if (b != t_->text->document()->begin()) s += QChar('\n');
        s += b.text();
    }
    if (static_cast<std::size_t>(s.size()) > n) {
        // Never half a surrogate pair.
        std::size_t m = n;
        if (m > 0 && s.at(static_cast<qsizetype>(m) - 1).isHighSurrogate()) --m;
        s.truncate(static_cast<qsizetype>(m));
    }
    return t_->heraus(std::move(s));
}
bool Editor::gross() const {
    const std::size_t grenze = faerbe_grenze(*sprache_);
    if (t_->lager) {
        // A text has no more UTF-16 units than bytes and no fewer than a third of them: only a text between
        // those bounds is asked for its units (which the store keeps counted).
        const std::size_t n = t_->lager->groesse();
        if (n <= grenze) return false;
        if (n / 3 > grenze) return true;
        return t_->lager->einheiten() > grenze;
    }
    return static_cast<std::size_t>(t_->text->document()->characterCount() - 1) > grenze;
}

std::vector<sprache::Farbspanne> Editor::zeilenfarben(int zeile) const {
    const QTextBlock b = t_->text->document()->findBlockByNumber(zeile);
    auto* d = b.isValid() ? static_cast<Spannen*>(b.userData()) : nullptr;
    if (!d) return {};
    // Those the highlighter applies.
    std::vector<sprache::Farbspanne> s;
    const auto n = static_cast<std::size_t>(b.length() - 1);
    for (const auto& sp : d->s)
        if (sp.start + sp.laenge <= n) s.push_back(sp);
    return s;
}

void Editor::nummern_setzen(bool an) {
    t_->text->nummern(an);
    if (t_->gross_ansicht) t_->gross_ansicht->nummern(an);
    if (t_->lagerfeld) t_->lagerfeld->nummern(an);
    if (t_->nummern->isChecked() != an) t_->nummern->setChecked(an);
}

void Editor::nummern_umschalten() {
    // The form and the table have no line numbers; the hidden text's ruler stays as it is.
    if (ansicht_jetzt() != Ansicht::text) {
        QApplication::beep();
        return;
    }
    const bool an = !t_->text->nummern();
    nummern_setzen(an);
    yaml_formular::zustand_setzen("zeilennummern", an ? "ja" : "nein");
}

// ------------------------------------------------------------------------------------------------------
// Lock and title

bool Editor::ist_archivkopie() const { return archivsicht::ist_kopie(pfad_); }

void Editor::modus(bool nur_lesen) {
    nur_lesen_ = nur_lesen;
    t_->text->setReadOnly(nur_lesen);
    // The caret stays visible and movable in a locked text, so that it can be read and searched.
    t_->text->setTextInteractionFlags(nur_lesen ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                                : Qt::TextEditorInteraction);
    if (t_->lagerfeld) t_->lagerfeld->bearbeitbar(!nur_lesen);
    const bool kopie = ist_archivkopie();
    t_->bearbeiten->setIcon(QIcon::fromTheme(nur_lesen ? "object-locked" : "object-unlocked"));
    t_->bearbeiten->setEnabled(nur_lesen && !kopie);
    t_->bearbeiten->setToolTip(kopie       ? "Kopie aus einem Archiv: nur lesen"
                               : nur_lesen ? "Zum Bearbeiten freigeben (F4)"
                                           : "Zum Bearbeiten freigegeben");
    t_->sichern->setEnabled(!nur_lesen);
    t_->sichern_unter->setEnabled(!nur_lesen);
    ersetzen_zustand();
    modus_titel();
    formular_bauen();
    if (t_->md) t_->md->knoepfe();
    if (t_->csv) t_->csv->modus_geaendert();
}

yaml_formular::Formular& Editor::formular() const { return *t_->form; }

void Editor::formular_bauen() {
    if (formular_an_) t_->form->bauen();
}

void Editor::ansicht_setzen(bool formular) {
    // The text is read once: the form's build takes the document read here. A long text's is read on the form's
    // thread; the form shows once it is read (formular_gelesen).
    bool f = false;
    if (formular && sprache_->hat_formular() && !liest_) {
        if (t_->lager) {
            f = t_->form->lager_dokument() != nullptr;
            formular_kommt_ = !f && !t_->form->lager_fehler();
        } else {
            f = t_->form->lesen(text_jetzt(), static_cast<yaml_baum::Format>(sprache_->baum())) != nullptr;
        }
    }
    if (!formular || f) formular_kommt_ = false;
    if (!formular_kommt_) formular_laut_ = false;
    formular_an_ = f;
    t_->formular->setChecked(f);
    t_->textknopf->setChecked(!f);
    t_->form->behaelter()->setVisible(f);
    t_->mitte->setVisible(!f);
    t_->text->setVisible(!f);
    t_->nummern->setEnabled(!f);
    t_->nummern->setToolTip(f ? "Zeilennummern: nur in der Text-Ansicht" : "Zeilennummern ein/aus (Alt+Strg+L)");
    if (f) {
        t_->form->bauen();
        t_->form->baum()->setFocus();
    } else if (t_->lagerfeld) {
        t_->lagerfeld->setFocus();
    } else {
        t_->text->setFocus();
    }
    ersetzen_zustand();
    t_->md->anordnen();
    stelle_zeigen();
    // The matches belong to the view now shown.
    if (!t_->suchtext.empty()) {
        t_->suchtext.clear();
        suchen(0);
    }
}

void Editor::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    if (formular_an_) t_->form->spaeter_bauen();
}

std::shared_ptr<const yaml_baum::Dokument> Editor::dokument() const {
    // Read through the form, which keeps the document for its next build.
    return t_->form->dokument();
}

void Editor::formular_gelesen() {
    if (formular_kommt_) {
        const bool laut = formular_laut_;
        ansicht_setzen(true);
        if (!formular_an_ && !formular_kommt_ && laut)
            melden_status(fmt::format("Das Formular geht erst, wenn der Text gültiges {} ist.", sprache_->name()));
        return;
    }
    if (formular_an_) t_->form->bauen();
}

bool Editor::lager_schreiben(const std::function<void(const Grossansicht&)>& tat) {
    if (nur_lesen_ || !t_->lager) {
        QApplication::beep();
        melden_status("Erst zum Bearbeiten freigeben (F4)");
        return false;
    }
    ersetzen_laeuft_ = true;
    try {
        tat(*t_->lagerfeld);
    } catch (const std::length_error&) {  // the store keeps its text
        ersetzen_laeuft_ = false;
        QApplication::beep();
        melden_status(ZU_LANG);
        return false;
    }
    ersetzen_laeuft_ = false;
    return true;
}

bool Editor::lager_ersetzen(std::size_t von, std::size_t bis, std::string_view neu) {
    if (!lager_schreiben([&](const Grossansicht& g) {
            t_->lager->ersetzen(von, bis, neu, false, {g.cursor(), g.anker()});
        }))
        return false;
    ++lager_zurueck_;
    lager_vor_ = 0;
    return true;
}

bool Editor::lager_ganz(std::shared_ptr<const std::string> text, std::shared_ptr<const std::vector<std::uint32_t>> zeilen) {
    if (!lager_schreiben([&](const Grossansicht& g) {
            // The caret stays where it was, as far as the new text reaches (on a character's start).
            std::size_t ort = std::min(g.cursor(), text->size());
            while (ort > 0 && ort < text->size() && (static_cast<unsigned char>((*text)[ort]) & 0xC0) == 0x80) --ort;
            t_->lager->ersetzen_ganz(std::move(text), std::move(zeilen), {g.cursor(), g.anker()}, std::pair{ort, ort});
        }))
        return false;
    ++lager_zurueck_;
    lager_vor_ = 0;
    return true;
}

std::shared_ptr<const schema::Schema> Editor::schema() const { return t_->schema; }

bool Editor::anwenden(std::optional<std::string> neu) {
    if (!neu) {
        QApplication::beep();
        melden_status(yaml_formular::NUR_TEXTANSICHT);
        return false;
    }
    if (t_->lager) {
        // A long text's step is the store's own: no copy of the whole text is kept.
        if (*neu == *t_->lager->ganz()) return true;
        if (nur_lesen_ || !ersetzen(*neu)) return false;
        ++lager_zurueck_;
        lager_vor_ = 0;
        return true;
    }
    std::string alt = text_jetzt();
    if (*neu == alt) return true;
    if (nur_lesen_ || !ersetzen(*neu)) return false;
    verlauf_zurueck_.push_back(std::move(alt));
    verlauf_vor_.clear();
    // The document holds the new text now: kept as UTF-8 the form's next build need not copy it out again.
    t_->utf8 = std::make_shared<const std::string>(std::move(*neu));
    t_->utf8_stand = t_->inhalt_stand;
    return true;
}

void Editor::modus_titel() {
    const std::string name = name_von(pfad_);
    const std::string titel = nur_lesen_ ? fmt::format("{} – nur lesen", name) : name;
    setWindowTitle(qs(titel) + QStringLiteral("[*]"));
    setWindowModified(geaendert_);
}

void Editor::bearbeiten_an() {
    if (ist_archivkopie() || liest_) {
        QApplication::beep();
        return;
    }
    if (nur_lesen_) modus(false);
    zeigen();
}

void Editor::ansicht_aktion() {
    if (!nur_lesen_) {
        QApplication::beep();
        return;
    }
    schliesst_ = true;  // no question: a locked window has nothing to save
    close();
}

void Editor::zeigen() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
    if (windowHandle()) windowHandle()->requestActivate();
    if (t_->csv->an()) t_->csv->teile().tabelle->setFocus();
    else if (t_->gross_ansicht) t_->gross_ansicht->setFocus();
    else if (t_->lagerfeld && !formular_an_) t_->lagerfeld->setFocus();
    else if (!formular_an_) t_->text->setFocus();
}

// ------------------------------------------------------------------------------------------------------
// Opening

std::expected<void, std::string> Editor::oeffnen(const std::string& pfad, bool nur_lesen) {
    struct stat st{};
    if (::stat(pfad.c_str(), &st) != 0)
        return std::unexpected(fmt::format("{}: {}", pfad, lk_vfs::IoFehler::aus_errno(errno).anzeige()));
    if (!S_ISREG(st.st_mode)) return std::unexpected(fmt::format("{}: keine Datei", pfad));
    auto inhalt = konfig::lesen(pfad);
    if (!inhalt) return std::unexpected(fmt::format("{}: {}", pfad, inhalt.error().anzeige()));
    // The check and the line starts in one pass: they tell where the text goes.
    auto zeilen = zeilen_wenn_utf8(*inhalt);
    if (!zeilen) return std::unexpected(fmt::format("{}: kein UTF-8-Text", pfad));
    oeffnen_vorher(pfad, *inhalt, zeit_von(st));
    if (fuers_lager(*inhalt, *zeilen)) {
        oeffnen_im_lager(nur_lesen, std::make_shared<const std::string>(std::move(*inhalt)), std::move(*zeilen));
        return {};
    }
    text_laden(*inhalt);
    oeffnen_nachher(nur_lesen);
    return {};
}

bool lange_zeile(const std::vector<std::uint32_t>& zeilen, std::size_t groesse) {
    if (groesse > LAENGSTER_TEXT || zeilen.empty()) return false;
    if (groesse > LANGE_ZEILE && laengste_zeile(zeilen, groesse) > LANGE_ZEILE) return true;
    // As many lines as a view shows, together too long.
    for (std::size_t i = 0; i + LANGE_STRECKE_ZEILEN < zeilen.size(); ++i)
        if (zeilen[i + LANGE_STRECKE_ZEILEN] - zeilen[i] > LANGE_STRECKE) return true;
    return false;
}

Farbdichte farbdichte(std::string_view text, const std::vector<std::uint32_t>& zeilen, const sprache::Sprache& s,
                      std::size_t zeile_ab, std::size_t strecke_ab, std::size_t probe) {
    const std::size_t n = zeilen.size();
    // Line i is text[zeilen[i], ende(i)), without its line feed.
    const auto ende = [&](std::size_t i) { return i + 1 < n ? zeilen[i + 1] - 1 : text.size(); };
    // Which lines are coloured: the long ones and those of long stretches (marked by differences).
    std::vector<int> mark(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i)
        if (ende(i) - zeilen[i] > zeile_ab) ++mark[i], --mark[i + 1];
    // Every screen of lines, the last one as well (all of a text of fewer lines).
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = std::min(i + LANGE_STRECKE_ZEILEN, n);
        if ((k < n ? zeilen[k] : text.size() + 1) - zeilen[i] > strecke_ab) ++mark[i], --mark[k];
        if (k == n) break;
    }
    std::vector<std::size_t> anzahl(n, 0);
    std::deque<std::u16string> folgende;
    std::vector<sprache::Farbspanne> spannen;
    std::vector<bool> zaehlen(n);
    std::size_t gefaerbt = 0;  // bytes
    int tief = 0;
    for (std::size_t i = 0; i < n; ++i) zaehlen[i] = (tief += mark[i]) > 0;
    for (std::size_t i = 0; i < n;) {
        if (!zaehlen[i]) {
            ++i;
            continue;
        }
        // A run of marked lines, coloured as one text from its first line, as far as the sample reaches.
        std::size_t j = i;
        while (j < n && zaehlen[j] && (j == i || gefaerbt + ende(j) - zeilen[i] <= probe)) ++j;
        gefaerbt += ende(j - 1) - zeilen[i] + 1;
        if (s.zeilenweise()) {
            std::uint32_t zustand = 0;
            folgende.clear();
            for (std::size_t k = i; k < j; ++k) {
                std::u16string zeile;
                if (folgende.empty()) {
                    zeile = sprachen::text::utf16(text.substr(zeilen[k], ende(k) - zeilen[k]));
                } else {
                    zeile = std::move(folgende.front());
                    folgende.pop_front();
                }
                const sprache::Folgezeilen danach = [&](std::size_t m) -> std::optional<std::u16string_view> {
                    while (folgende.size() <= m) {
                        const std::size_t b = k + 1 + folgende.size();
                        if (b >= n) return std::nullopt;
                        folgende.push_back(sprachen::text::utf16(text.substr(zeilen[b], ende(b) - zeilen[b])));
                    }
                    return std::u16string_view(folgende[m]);
                };
                spannen.clear();
                zustand = s.zeile_faerben(zeile, zustand, danach, spannen);
                // As the text view keeps them: within the line.
                for (const auto& sp : spannen)
                    if (sp.start < zeile.size() && sp.laenge > 0) ++anzahl[k];
            }
        } else {
            const std::string_view stueck = text.substr(zeilen[i], ende(j - 1) - zeilen[i]);
            const auto ganz = s.faerben(stueck);
            // Each span counts in every line it reaches into, as the text view splits it.
            sprachen::text::Utf16Zeiger zeiger(stueck);
            std::size_t a = 0;
            for (std::size_t k = i; k < j; ++k) {
                const std::size_t u0 = zeiger.bei(zeilen[k] - zeilen[i]), u1 = zeiger.bei(ende(k) - zeilen[i]);
                while (a < ganz.size() && ganz[a].start + ganz[a].laenge <= u0) ++a;
                for (std::size_t b = a; b < ganz.size() && ganz[b].start < u1; ++b)
                    if (ganz[b].laenge > 0) ++anzahl[k];
            }
        }
        if (gefaerbt >= probe) break;
        i = j;
    }
    Farbdichte d;
    std::size_t summe = 0;
    for (std::size_t i = 0; i < n; ++i) {
        d.zeile = std::max(d.zeile, anzahl[i]);
        summe += anzahl[i];
        if (i >= LANGE_STRECKE_ZEILEN) summe -= anzahl[i - LANGE_STRECKE_ZEILEN];
        d.strecke = std::max(d.strecke, summe);
    }
    return d;
}

// Runs on the main thread at opening. Pretty-printed texts have no line or stretch long enough to be coloured
// here, texts beyond the limit are not looked at, and at most DICHTE_PROBE bytes are coloured.
bool dichte_farben(std::string_view text, const std::vector<std::uint32_t>& zeilen, const sprache::Sprache& s) {
    // A text beyond the colouring limit is not coloured.
    if (zeilen.empty() || text.size() > LAENGSTER_TEXT || text.size() <= ZEILEN_AB || !in_faerbe_grenze(text, s))
        return false;
    const Farbdichte d = farbdichte(text, zeilen, s, DICHTE_ZEILE, DICHTE_STRECKE, DICHTE_PROBE);
    return d.zeile > DICHTE_ZEILE || d.strecke > DICHTE_STRECKE;
}

void Editor::oeffnen_text(const std::string& pfad, bool nur_lesen, std::string_view text,
                          std::optional<lk_vfs::Zeitpunkt> zeit) {
    oeffnen_vorher(pfad, text, zeit);
    if (text.size() > ZEILEN_AB) {
        if (auto zeilen = zeilen_index(text); fuers_lager(text, zeilen)) {
            oeffnen_im_lager(nur_lesen, std::make_shared<const std::string>(text), std::move(zeilen));
            return;
        }
    }
    text_laden(text);
    oeffnen_nachher(nur_lesen);
}

bool Editor::fuers_lager(std::string_view text, const std::vector<std::uint32_t>& zeilen) const {
    return lange_zeile(zeilen, text.size()) || dichte_farben(text, zeilen, *sprache_);
}

void Editor::oeffnen_im_lager(bool nur_lesen, std::shared_ptr<const std::string> text, std::vector<std::uint32_t> zeilen) {
    lager_oeffnen(text, std::make_shared<const std::vector<std::uint32_t>>(std::move(zeilen)));
    liest_ = false;
    oeffnen_nachher(nur_lesen);
}

void Editor::oeffnen_lang(const std::string& pfad, bool nur_lesen, std::shared_ptr<const std::string> text,
                          std::optional<lk_vfs::Zeitpunkt> zeit, std::function<void()> fertig,
                          std::vector<std::uint32_t> zeilen) {
    if (text->size() < UINT32_MAX) {
        oeffnen_vorher(pfad, *text, zeit);
        oeffnen_im_lager(nur_lesen, std::move(text), std::move(zeilen));
    } else {
        liest_ = false;
        oeffnen_text(pfad, nur_lesen, *text, zeit);
    }
    // In the next turn, once the window is drawn.
    if (fertig) QTimer::singleShot(0, this, std::move(fertig));
}

void Editor::grossansicht_zeigen(std::shared_ptr<const std::string> text,
                                 std::shared_ptr<const std::vector<std::uint32_t>> zeilen) {
    if (text->size() >= UINT32_MAX) return;  // more than the text view can hold: it stays as it is
    QTextDocument* d = t_->text->document();
    auto* g = new Grossansicht(t_->text, std::move(text),
                               {t_->text->font(), d->defaultTextOption(), d->documentMargin(), t_->cr, t_->ps, t_->text->nummern()},
                               std::move(zeilen));
    g->bei_esc = [this] { close(); };
    g->bei_bewegt = [this] { stelle_zeigen(); };
    t_->gross_ansicht = g;
    const bool fokus = !focusWidget() || focusWidget() == t_->text;
    g->show();
    g->raise();
    if (fokus) g->setFocus();
    stelle_zeigen();
}

// The text view takes the light view's place, showing the same first line and the same stretch sideways (the
// caret goes to the start of that line), or, not `dorthin`, as it stands.
void Editor::grossansicht_abloesen(bool dorthin) {
    const QPointer<Grossansicht> g = t_->gross_ansicht;
    if (!g) return;
    t_->gross_ansicht = nullptr;
    const std::size_t erste = g->erste();
    const int waagrecht = g->waagrecht();
    const bool fokus = focusWidget() == g;
    QPlainTextEdit* t = t_->text;
    if (!formular_an_ && t->isHidden()) t->show();
    if (dorthin && (erste > 0 || waagrecht > 0)) {
        const QTextBlock b = t->document()->findBlockByNumber(static_cast<int>(erste));
        if (b.isValid()) {
            if (erste > 0) {
                t->setTextCursor(QTextCursor(b));
                t->verticalScrollBar()->setValue(b.firstLineNumber());  // its lines, as a line separator makes more
            }
            // The lines in view are laid out now, so that the sideways range reaches as far as it did.
            QAbstractTextDocumentLayout* l = t->document()->documentLayout();
            qreal y = 0;
            for (QTextBlock c = b; c.isValid() && y <= t->viewport()->height(); c = c.next()) y += l->blockBoundingRect(c).height();
        }
        t->horizontalScrollBar()->setValue(waagrecht);
    }
    if (fokus) t->setFocus();
    delete g;
    stelle_zeigen();
}

void Editor::oeffnen_vorher(const std::string& pfad, std::string_view text, std::optional<lk_vfs::Zeitpunkt> zeit) {
    pfad_ = pfad;
    sprache_ = sprache::fuer(pfad, text);
    datei_zeit_ = zeit;
    t_->suchfeld->clear();
    t_->suchtext.clear();
    t_->treffer_liste.clear();
    t_->treffer_pos.reset();
    t_->treffer->clear();
    verlauf_zurueck_.clear();
    verlauf_vor_.clear();
    lager_zurueck_ = lager_vor_ = 0;
    formular_kommt_ = formular_laut_ = false;
}

void Editor::oeffnen_nachher(bool nur_lesen) {
    // The text came in without undo steps; from here on every change is one.
    t_->text->document()->setUndoRedoEnabled(true);
    geaendert_ = false;
    setWindowFilePath(qs(lk_vfs::utf8_reparieren(pfad_)));
    schema_finden();
    modus(nur_lesen);
    faerben_und_pruefen();
    QTextCursor c = t_->text->textCursor();
    c.setPosition(0);
    t_->text->setTextCursor(c);
    t_->text->ensureCursorVisible();
    if (t_->lagerfeld) t_->lagerfeld->cursor_setzen(0);
    t_->umschalter->setVisible(sprache_->hat_formular());
    zeile1_anordnen();
    t_->gross_war = gross();
    t_->form->auswahl_setzen({});
    ansicht_setzen(zustand_an("formular"));
    t_->csv->einrichten();
    md_einrichten();
}

namespace {
// The first bytes of a file, up to the last whole character; empty when they are no UTF-8 text.
std::string datei_anfang(const std::string& pfad, std::size_t hoechstens) {
    std::string s(hoechstens, '\0');
    const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::size_t n = 0;
    while (n < s.size()) {
        const ssize_t r = ::read(fd, s.data() + n, s.size() - n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        n += static_cast<std::size_t>(r);
    }
    ::close(fd);
    s.resize(n);
    for (int weg = 0; weg < 4 && !s.empty(); ++weg) {
        if (lk_vfs::utf8_gueltig(s)) return s;
        s.pop_back();
    }
    return lk_vfs::utf8_gueltig(s) ? s : std::string();
}
}  // namespace

QWidget* Editor::lesen_beginnt(const std::string& pfad) {
    pfad_ = pfad;
    liest_ = true;
    // The language as far as the file's beginning tells; the whole text decides once it is in. Until then
    // the status line has no check to show (the empty window's would name the wrong language).
    sprache_ = sprache::fuer(pfad, datei_anfang(pfad, 64 * 1024));
    t_->status->clear();
    t_->status->setToolTip({});
    t_->umschalter->setVisible(sprache_->hat_formular());
    modus(true);
    zeile1_anordnen();
    zeigen();
    return t_->text;
}

// ------------------------------------------------------------------------------------------------------
// Saving and closing

namespace {
constexpr std::string_view SICHERN_DANACH = "Das Formular ändert den Text noch; gesichert wird danach …";
constexpr std::string_view SCHLIESSEN_DANACH = "Das Formular ändert den Text noch; geschlossen wird danach …";
}  // namespace

bool Editor::nach_formaenderung(std::function<void()> tun, std::string_view meldung) {
    if (!t_->form || !t_->form->aendert()) return false;
    // The note stays until then (a check's result does not take its place).
    if (formwarten_.empty()) t_->form->nach_aenderung([this] { formwarten_.clear(); });
    formwarten_ = meldung;
    melden_status(meldung);
    // Its end is posted to this thread: waiting here would wait for ever.
    t_->form->nach_aenderung(std::move(tun));
    return true;
}

bool Editor::sichern() {
    if (nur_lesen_ || liest_ || ersetzt_gerade()) {
        QApplication::beep();
        return false;
    }
    if (t_->form->aendert()) {
        // Saved once; Strg+S again meanwhile adds nothing.
        if (!std::exchange(sichern_wartet_, true))
            nach_formaenderung([this] {
                sichern_wartet_ = false;
                sichern();
            }, SICHERN_DANACH);
        return false;
    }
    // A long text's pieces in its store are checked and written as they lie: put together, they would be a second
    // text as large as the first, which the store would keep.
    const auto abzug = std::make_shared<const Textlager::Abzug>(text_abzug());
    const std::string pfad = pfad_;
    const auto p = abzug->ganz ? pruefen_text(*abzug->ganz)
                               : pruefen_auftrag({0, {}, t_->cr, t_->ps, sprache_, t_->schema, pfad, gross(), nullptr, abzug}).pruefung;
    if (!p.in_ordnung) {
        const bool eigen = sprachen::yaml::inhalt_fuer(pfad) != sprachen::yaml::Gewoehnlich;
        const std::string nachricht =
            fmt::format("{}{}", p.text, eigen ? "\n\nLarkspan nutzt die Datei erst wieder, wenn der Fehler behoben ist." : "");
        if (!dialoge::bestaetigen("Datei enthält einen Fehler", nachricht, "Trotzdem sichern", true)) return false;
    }
    struct stat st{};
    if (::stat(pfad.c_str(), &st) == 0) {
        if (!datei_zeit_ || *zeit_von(st) != *datei_zeit_) {
            dialoge::Dialogfrage f;
            f.titel = "Datei wurde inzwischen geändert";
            f.nachricht = fmt::format("„{}“ wurde außerhalb des Editors geändert. Beim Sichern geht diese Änderung verloren.",
                                      name_von(pfad));
            f.knoepfe = {"Abbrechen", "Überschreiben"};
            if (dialoge::fragen(f).knopf != 1) return false;
        }
    }
    if (auto r = konfig::ersetzen_stueckweise(pfad, abzug->sichten()); !r) {
        dialoge::hinweis("Sichern fehlgeschlagen", fmt::format("{}: {}", pfad, r.error().anzeige()));
        return false;
    }
    datei_zeit_ = datei_zeit(pfad);
    geaendert_ = false;
    setWindowModified(false);
    gesichert(pfad);
    return true;
}

bool Editor::sichern_unter(const std::string& ziel) {
    if (nur_lesen_ || liest_ || ersetzt_gerade()) {
        QApplication::beep();
        return false;
    }
    if (nach_formaenderung([this, ziel] { sichern_unter(ziel); }, SICHERN_DANACH)) return false;
    const Textlager::Abzug abzug = text_abzug();
    if (auto r = konfig::ersetzen_stueckweise(ziel, abzug.sichten()); !r) {
        dialoge::hinweis("Sichern fehlgeschlagen", fmt::format("{}: {}", ziel, r.error().anzeige()));
        return false;
    }
    const bool andere_endung = sprache::endung(ziel) != sprache::endung(pfad_);
    pfad_ = ziel;
    datei_zeit_ = datei_zeit(ziel);
    geaendert_ = false;
    setWindowFilePath(qs(lk_vfs::utf8_reparieren(ziel)));
    modus_titel();
    if (andere_endung) {
        sprache_ = sprache::fuer(ziel, *abzug.zusammensetzen());
        t_->umschalter->setVisible(sprache_->hat_formular());
        schema_finden();
        faerben_und_pruefen();
        t_->gross_war = gross();
        t_->csv->einrichten();
    } else {
        schema_finden();
    }
    // The preview's links resolve against the new folder.
    md_einrichten();
    gesichert(ziel);
    melden_status(fmt::format("Gesichert als {}", lk_vfs::utf8_reparieren(ziel)));
    return true;
}

std::string sichern_unter_ordner(const std::string& pfad) {
    const std::filesystem::path ordner = std::filesystem::path(pfad).parent_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(ordner, ec)) return {};
    const std::string mit = ordner.string() + "/";
    // Both as they are given and with links resolved (the runtime folder may be reached through one).
    auto darin = [&](const std::filesystem::path& wurzel) {
        if (wurzel.empty()) return false;
        const std::string w = wurzel.string() + "/";
        std::error_code f1, f2;
        const auto echt_w = std::filesystem::weakly_canonical(wurzel, f1);
        const auto echt_o = std::filesystem::weakly_canonical(ordner, f2);
        return mit.starts_with(w) || (!f1 && !f2 && (echt_o.string() + "/").starts_with(echt_w.string() + "/"));
    };
    if (darin(konfig::cache_ordner())) return {};
    if (auto p = privatordner::pfad(); p && darin(*p)) return {};
    return mit;
}

void Editor::sichern_unter_aktion() {
    if (nur_lesen_ || liest_ || ersetzt_gerade()) {
        QApplication::beep();
        return;
    }
    const QString ziel =
        QFileDialog::getSaveFileName(this, "Sichern unter …", qs(sichern_unter_ordner(pfad_) + name_von(pfad_)));
    if (ziel.isEmpty()) return;
    sichern_unter(ziel.toStdString());
}

void Editor::gesichert(const std::string& pfad) {
    if (bei_gesichert) bei_gesichert(pfad);
}

bool Editor::aenderungen_klaeren() {
    if (!geaendert_) return true;
    dialoge::Dialogfrage f;
    f.titel = fmt::format("Änderungen an „{}“ sichern?", name_von(pfad_));
    f.nachricht = "Ohne Sichern gehen die Änderungen verloren.";
    f.knoepfe = {"Sichern", "Nicht sichern", "Abbrechen"};
    const auto a = dialoge::fragen(f);
    if (a.knopf == 1) {
        geaendert_ = false;
        setWindowModified(false);
        if (bei_verworfen) bei_verworfen();
        return true;
    }
    if (a.knopf == 0) return sichern();
    return false;
}

void Editor::aenderungen_klaeren(std::function<void(bool)> antwort) {
    if (!nach_formaenderung([this, antwort] { antwort(aenderungen_klaeren()); }, SCHLIESSEN_DANACH))
        antwort(aenderungen_klaeren());
}

void Editor::closeEvent(QCloseEvent* e) {
    if (!schliesst_ && t_->form->aendert()) {
        // Once the change is in, closing goes on as ever (with the question, since the change is unsaved).
        if (!std::exchange(schliessen_wartet_, true))
            nach_formaenderung([this] {
                schliessen_wartet_ = false;
                close();
            }, SCHLIESSEN_DANACH);
        e->ignore();
        return;
    }
    if (!schliesst_ && !aenderungen_klaeren()) {
        e->ignore();
        return;
    }
    e->accept();
    rahmen_sichern();
    QMainWindow::closeEvent(e);
    if (bei_ende) bei_ende();
}

std::optional<std::pair<std::uint64_t, std::string>> Editor::ungesichert() const {
    if (!geaendert_ || ersetzt_gerade()) return std::nullopt;  // half replaced is no state to keep
    return std::pair{aenderungen_, text_jetzt()};
}

std::optional<Sicherungsbild> Editor::ungesichert_bild() const {
    if (!geaendert_ || ersetzt_gerade()) return std::nullopt;
    Sicherungsbild b;
    b.aenderungen = aenderungen_;
    if (t_->lager) {
        b.teile = t_->lager->abzug();
    } else if (t_->utf8 && t_->utf8_stand == t_->inhalt_stand) {
        b.teile.ganz = t_->utf8;
        b.teile.groesse = t_->utf8->size();
    } else {
        b.dokument = t_->roh();
        b.cr = t_->cr;
        b.ps = t_->ps;
    }
    return b;
}

std::vector<std::string_view> Sicherungsbild::bytes(std::string& halter) const {
    if (dokument) {
        halter = Editor::Teile::heraus(*dokument, cr, ps);
        return {halter};
    }
    return teile.sichten();
}

void Editor::wiederherstellen(std::string_view text) {
    if (liest_) {
        QApplication::beep();
        return;
    }
    if (nur_lesen_) modus(false);
    auto zeilen = text.size() > ZEILEN_AB ? zeilen_index(text) : std::vector<std::uint32_t>{};
    if (!t_->lager && fuers_lager(text, zeilen)) {
        // A rescued text with a very long (or very dense) line goes where such a text is opened, after the file's.
        lager_oeffnen(std::make_shared<const std::string>(text_jetzt()), nullptr);
        modus(false);
        t_->formular->setEnabled(false);
        ansicht_setzen(false);
        t_->csv->einrichten();
        md_einrichten();
    }
    if (t_->lager) {
        // The rescued text as the store's whole text; its undo goes back to the file's.
        t_->lager->ersetzen_ganz(std::make_shared<const std::string>(text),
                                 zeilen.empty() ? nullptr : std::make_shared<const std::vector<std::uint32_t>>(std::move(zeilen)));
        t_->lagerfeld->cursor_setzen(0);
        return;
    }
    text_laden(text);
    geaendert_ = true;
    ++aenderungen_;
    setWindowModified(true);
    faerben_und_pruefen();
    if (const bool g = gross(); g != t_->gross_war) grenze_gekreuzt(g);
    stelle_zeigen();  // the caret stays at the start, so nothing else tells the display of the new lines
}

// ------------------------------------------------------------------------------------------------------
// Changes, colours, check

void Editor::text_laden(std::string_view text) {
    fuellen_beginnen(text);
    t_->fuellung->weiter();
    fuellen_enden();
}

void Editor::fuellen_beginnen(std::string_view text) {
    lager_schliessen();  // a text for the text view: the store of a long one goes
    if (t_->gross_ansicht) {
        delete t_->gross_ansicht.data();
        t_->text->show();
    }
    t_->text->setUpdatesEnabled(true);
    t_->laedt = true;
    ++t_->inhalt_stand;
    t_->utf8.reset();
    t_->stellvertreter_waehlen(text);
    // A text that colours line by line is coloured as it is filled in.
    const bool klein = in_faerbe_grenze(text, *sprache_);
    t_->zeilenweise = sprache_->zeilenweise() && klein;
    faerber_anhaengen(klein);
    t_->fuellung = std::make_unique<Teile::Fuellung>(t_->text, text, t_->cr, t_->ps);
}

void Editor::fuellen_enden() {
    const auto f = std::move(t_->fuellung);
    f->abschliessen();
    t_->text->setUpdatesEnabled(true);
    t_->laedt = false;
    if (t_->csv) t_->csv->text_geaendert();
}

void Editor::inhalt_geaendert(int wo, int weg, int neu) {
    if (!(t_->faerbt && weg == neu)) {
        ++t_->inhalt_stand;
        t_->utf8.reset();  // no longer the document's text
    }
    if (t_->laedt || (t_->faerbt && weg == neu)) return;
    if (t_->zeilenweise && !gross()) {
        t_->faerbt = true;
        for (QTextBlock b = t_->text->document()->findBlock(wo).previous();
             b.isValid() && b.userState() >= 0 && (static_cast<std::uint32_t>(b.userState()) & sprache::WARTET);
             b = b.previous())
            t_->faerber->rehighlightBlock(b);
        t_->faerbt = false;
    }
    if (t_->lauf) {
        // A replacement in slices tells of its change once, when it is through; a run the user's undo or
        // redo started in one slice is through here.
        if (t_->lauf->fertig() && !t_->lauf->treiber) ersetzung_ende();
        return;
    }
    text_geaendert(static_cast<std::size_t>(std::max(t_->text->document()->findBlock(wo).blockNumber(), 0)));
}

// A text beyond the colouring limit is not coloured, and the highlighter is taken off its document: attached,
// it would give every line a layout of its own when the text is filled in (most of the time of opening a
// long file). It comes back, ahead of the window's own listener, once the text is short enough again.
void Editor::faerber_anhaengen(bool an) {
    QTextDocument* d = t_->text->document();
    if ((t_->faerber->document() == d) == an) return;
    if (!an) {
        t_->faerber->setDocument(nullptr);
        return;
    }
    disconnect(t_->inhalt_verbindung);
    t_->faerber->setDocument(d);
    t_->inhalt_verbindung =
        connect(d, &QTextDocument::contentsChange, this, [this](int wo, int weg, int neu) { inhalt_geaendert(wo, weg, neu); });
    // The highlighter would colour the whole text again once the event loop runs (as an edit); done now.
    t_->faerbt = true;
    t_->faerber->rehighlight();
    t_->faerbt = false;
}

void Editor::text_geaendert(std::size_t ab) {
    geaendert_ = true;
    ++aenderungen_;
    setWindowModified(true);
    if (!ersetzen_laeuft_ && !t_->suchtext.empty()) {
        t_->suchtext.clear();
        t_->treffer_liste.clear();
        t_->treffer_pos.reset();
        t_->treffer->clear();
        auswahlen();
    }
    // Typing makes the form's history a history of another text.
    if (!ersetzen_laeuft_ && !verlauf_laeuft_) {
        verlauf_zurueck_.clear();
        verlauf_vor_.clear();
        lager_zurueck_ = lager_vor_ = 0;
    }
    if (formular_an_) t_->form->spaeter_bauen();
    t_->md->geaendert(ab);
    t_->csv->text_geaendert();
    const bool g = gross();
    if (g != t_->gross_war) grenze_gekreuzt(g);
    if (g) {
        // The light view's colours go at once (a whole text's spans are stale); once gone, a key asks nothing more.
        if (t_->lager && t_->lagerfarben.an) lager_faerben(true);
        t_->zeilenweise = false;  // a large text keeps the colours it has
        t_->faerben_spaeter->start();
    } else {
        faerben_und_pruefen();
    }
}

void Editor::faerben_anwenden(std::string_view text, std::size_t laenge) {
    const auto spannen = sprache_->faerben(text);
    QTextDocument* d = t_->text->document();
    std::size_t i = 0;
    t_->faerbt = true;
    // Block positions are counted along (asking each block for its position walks the document's tree),
    // and one vector serves every line that keeps its colours: a key press in a long text allocates only
    // for the lines it changed.
    std::size_t anfang = 0;
    std::vector<sprache::Farbspanne> hier;
    for (QTextBlock b = d->begin(); b.isValid(); b = b.next()) {
        const auto laenge_block = static_cast<std::size_t>(b.length());
        const std::size_t ende = anfang + laenge_block - 1;
        while (i < spannen.size() && spannen[i].start + spannen[i].laenge <= anfang) ++i;
        hier.clear();
        for (std::size_t j = i; j < spannen.size() && spannen[j].start < ende; ++j) {
            const auto& s = spannen[j];
            if (s.start + s.laenge > laenge) continue;
            const std::size_t a = std::max(s.start, anfang), e = std::min(s.start + s.laenge, ende);
            if (e > a) hier.push_back({a - anfang, e - a, s.art});
        }
        anfang += laenge_block;
        auto* alt = static_cast<Spannen*>(b.userData());
        if (alt ? alt->s == hier : hier.empty()) continue;
        auto* neu = new Spannen;
        neu->s = hier;
        b.setUserData(neu);
        t_->faerber->rehighlightBlock(b);
    }
    t_->faerbt = false;
}

void Editor::faerben_und_pruefen() {
    ++t_->stand;
    const bool ist_gross = gross();
    // UTF-16 units; a long text beyond the limit is not counted (its bytes are more than the check's limit).
    const std::size_t laenge = t_->lager ? (ist_gross ? t_->lager->groesse() : t_->lager->einheiten())
                                         : static_cast<std::size_t>(t_->text->document()->characterCount() - 1);
    if (!ist_gross && !t_->lager) faerber_anhaengen(true);
    // One UTF-8 copy of a short text serves the colours and the check.
    std::optional<std::string> text;
    if (t_->lager) {
        lager_faerben(ist_gross);
    } else if (sprache_->zeilenweise()) {
        zeilenweise_faerben(laenge);
    } else {
        t_->zeilenweise = false;
        if (!ist_gross) faerben_anwenden(*(text = text_jetzt()), laenge);
    }
    if (laenge <= SOFORT_GRENZE) {
        if (!text) text = text_jetzt();
        pruefung_zeigen(pruefen_auftrag({t_->stand, {}, t_->cr, t_->ps, sprache_, t_->schema, pfad_, ist_gross}, *text));
        return;
    }
    // The copy of the text is taken after the event that changed it, and only when the thread is free:
    // a burst of keys costs one copy per check, not one per key.
    t_->pruefen_bald->start();
}

void Editor::pruefung_anstossen() {
    // Half replaced, the text is not worth a copy (seconds for a long one); the run's end asks again.
    if (t_->unterwegs != 0 || t_->gezeigt == t_->stand || ersetzt_gerade()) return;
    if (!t_->pruefer) {
        // The result is posted to the window: should it close first, the call is dropped with it.
        t_->pruefer = std::make_unique<Pruefer>([this](Pruefergebnis r) {
            QMetaObject::invokeMethod(this, [this, r = std::move(r)] {
                t_->unterwegs = 0;
                if (r.stand == t_->stand) pruefung_zeigen(r);
                else pruefung_anstossen();
            }, Qt::QueuedConnection);
        });
    }
    t_->unterwegs = t_->stand;
    // The text the window holds as UTF-8 needs no copy out of the document (seconds for a long one).
    // A long text's store hands over its pieces, which the thread puts together.
    const bool zur_hand = t_->lager || (t_->utf8 && t_->utf8_stand == t_->inhalt_stand);
    Pruefauftrag a{t_->stand, zur_hand ? QString() : t_->text->document()->toRawText(), t_->cr, t_->ps, sprache_,
                   t_->schema, pfad_, gross()};
    if (t_->lager) {
        auto ab = t_->lager->abzug();
        if (ab.ganz) a.utf8 = std::move(ab.ganz);
        else a.abzug = std::make_shared<const Textlager::Abzug>(std::move(ab));
    } else if (zur_hand) {
        a.utf8 = t_->utf8;
    }
    t_->pruefer->auftrag(std::move(a));
}

void Editor::pruefung_zeigen(const Pruefergebnis& r) {
    const auto& p = r.pruefung;
    t_->gezeigt = r.stand;
    fehlerzeile_ = p.in_ordnung ? std::nullopt : p.zeile;
    if (t_->lagerfeld) t_->lagerfeld->fehlerzeile(fehlerzeile_);
    auswahlen();
    t_->text->raender();
    t_->status->setText(QString::fromStdString(formwarten_.empty() ? r.status : formwarten_));
    t_->status->setToolTip(QString::fromStdString(r.status));
    QPalette pal = t_->status->palette();
    pal.setColor(QPalette::WindowText, p.in_ordnung ? palette().color(QPalette::PlaceholderText) : QColor(255, 59, 48));
    t_->status->setPalette(pal);
}

// A text that has just come below the colouring limit (or got a language that colours line by line) is
// coloured whole once; from then on the highlighter keeps up with every change by itself.
void Editor::zeilenweise_faerben(std::size_t laenge) {
    if (laenge > faerbe_grenze(*sprache_)) {
        t_->zeilenweise = false;
        return;
    }
    if (t_->zeilenweise) return;
    t_->zeilenweise = true;
    t_->faerbt = true;
    t_->faerber->rehighlight();
    t_->faerbt = false;
}

std::pair<int, int> Editor::treffer_blick() const {
    QPlainTextEdit* f = t_->text;
    return {f->cursorForPosition(QPoint(0, 0)).block().blockNumber(),
            f->cursorForPosition(QPoint(f->viewport()->width() - 1, f->viewport()->height() - 1)).block().blockNumber()};
}

void Editor::auswahlen() {
    if (t_->lagerfeld) {
        std::optional<std::pair<std::size_t, std::size_t>> aktuell;
        if (t_->treffer_pos && *t_->treffer_pos < t_->treffer_liste.size()) {
            const auto& tr = t_->treffer_liste[*t_->treffer_pos];
            aktuell = std::pair{tr.byte_start, tr.byte_ende};
        }
        t_->lagerfeld->marke_aktuell(aktuell);
        t_->lagerfeld->marken_neu();  // it asks for the matches of the lines it draws
        return;
    }
    QList<QTextEdit::ExtraSelection> liste;
    QTextDocument* d = t_->text->document();
    if (fehlerzeile_ && *fehlerzeile_ >= 1) {
        const QTextBlock b = d->findBlockByNumber(static_cast<int>(*fehlerzeile_ - 1));
        if (b.isValid()) {
            QTextEdit::ExtraSelection s;
            s.format.setBackground(QColor(255, 59, 48, 56));
            s.format.setProperty(QTextFormat::FullWidthSelection, true);
            s.cursor = QTextCursor(b);
            liste.push_back(s);
        }
    }
    // Only the matches in view: every selection is a cursor that the document moves along and the view
    // tests for each line it draws, so "abc" in a large text (millions of matches) froze the window. The
    // list is made again when the view scrolls or changes its size.
    const auto& alle = t_->treffer_liste;
    std::size_t von = 0, bis = 0;
    t_->treffer_blick = treffer_blick();
    if (!alle.empty()) {
        const QTextBlock oben = d->findBlockByNumber(t_->treffer_blick.first);
        QTextBlock unten = d->findBlockByNumber(t_->treffer_blick.second);
        if (unten.next().isValid()) unten = unten.next();
        const auto anfang = static_cast<std::size_t>(std::max(oben.position(), 0));
        const auto ende = static_cast<std::size_t>(unten.position() + unten.length());
        von = static_cast<std::size_t>(
            std::lower_bound(alle.begin(), alle.end(), anfang, [](const suche::Treffer& t, std::size_t o) { return t.start < o; }) -
            alle.begin());
        if (von > 0 && alle[von - 1].start + alle[von - 1].laenge > anfang) --von;  // one that runs into view
        bis = static_cast<std::size_t>(
            std::lower_bound(alle.begin() + static_cast<std::ptrdiff_t>(von), alle.end(), ende,
                             [](const suche::Treffer& t, std::size_t o) { return t.start < o; }) -
            alle.begin());
    }
    for (std::size_t i = von; i < bis; ++i) {
        const auto& tr = alle[i];
        QTextEdit::ExtraSelection s;
        const bool aktuell = t_->treffer_pos && *t_->treffer_pos == i;
        s.format.setBackground(aktuell ? QColor(255, 149, 0, 200) : QColor(255, 204, 0, 115));
        s.cursor = QTextCursor(d);
        s.cursor.setPosition(static_cast<int>(tr.start));
        s.cursor.setPosition(static_cast<int>(tr.start + tr.laenge), QTextCursor::KeepAnchor);
        liste.push_back(s);
    }
    t_->text->setExtraSelections(liste);
}

void Editor::stelle_zeigen() {
    if (t_->gross_ansicht) {
        // No caret yet: the first line in view, where it will be once the text is in.
        const std::size_t n = t_->gross_ansicht->bloecke();
        stelle_setzen(stelle_text(std::min(t_->gross_ansicht->erste() + 1, n), n, 1, 0), "character.cursor.ibeam");
        return;
    }
    if (t_->csv && t_->csv->an()) {
        stelle_setzen(t_->csv->stelle_text(), "tablecells");
        return;
    }
    // The form shows where its section lies, not the hidden caret.
    if (formular_an_) {
        eintrag_zeigen(t_->form->auswahl());
        return;
    }
    if (const Grossansicht* g = t_->lagerfeld) {
        // Where the selection starts, as in the text view.
        const auto [zeile, spalte] = g->zeile_spalte(g->auswahl().first);
        std::string t = stelle_text(zeile, t_->lager->bloecke(), spalte, g->markiert_einheiten());
        if (auto a = t_->md ? t_->md->abschnitt() : std::nullopt; a && !a->empty()) t = fmt::format("{} · {}", *a, t);
        stelle_setzen(t, "character.cursor.ibeam");
        return;
    }
    const QTextCursor c = t_->text->textCursor();
    const auto ort = static_cast<std::size_t>(c.selectionStart());
    const auto laenge = static_cast<std::size_t>(c.selectionEnd() - c.selectionStart());
    const QTextDocument& d = *t_->text->document();
    const auto [zeile, spalte] = zeile_spalte(d, static_cast<int>(ort));
    std::string t = stelle_text(zeile, zeilen_von(d), spalte, laenge);
    if (auto a = t_->md ? t_->md->abschnitt() : std::nullopt; a && !a->empty()) t = fmt::format("{} · {}", *a, t);
    stelle_setzen(t, "character.cursor.ibeam");
}

void Editor::stelle_setzen(std::string_view text, std::string_view symbol) {
    const QString t = qs(text);
    t_->stelle->setText(t);
    t_->stelle->setToolTip(t);
    if (t_->stelle_symbol != symbol) {
        t_->stelle_symbol = std::string(symbol);
        // Tinted like the secondary texts of the window.
        const QIcon bild = symbole::getoent(symbol, palette().color(QPalette::PlaceholderText));
        t_->stelle_bild->setPixmap(bild.pixmap(16, 16, QIcon::Normal));
    }
    t_->stelle_bild->setVisible(!t.isEmpty());
}

void Editor::melden_status(std::string_view text, std::string_view tipp) {
    t_->status->setText(qs(text));
    t_->status->setToolTip(qs(tipp.empty() ? text : tipp));
}

namespace {

// The caret of a replacement that says where it goes, in the replacement's undo step: the document runs it with
// the step and then puts the caret where the step's edit was; the window's undo and redo take it on to here.
class Caretschritt : public QAbstractUndoItem {
public:
    using Ziel = Editor::Teile::Caretziel;
    Caretschritt(std::shared_ptr<Ziel> ziel, std::pair<int, int> vorher, std::pair<int, int> nachher)
        : ziel_(std::move(ziel)), vorher_(vorher), nachher_(nachher) {}
    void undo() override { *ziel_ = vorher_; }
    void redo() override { *ziel_ = nachher_; }

private:
    std::shared_ptr<Ziel> ziel_;
    std::pair<int, int> vorher_, nachher_;
};

// Where line `zeile` of a document's text starts; nothing when it has fewer lines.
std::optional<int> zeilenanfang(const QString& text, std::size_t zeile) {
    qsizetype ort = 0;
    for (std::size_t i = 0; i < zeile; ++i) {
        ort = text.indexOf(QChar('\n'), ort);
        if (ort < 0) return std::nullopt;
        ++ort;
    }
    return static_cast<int>(ort);
}

}  // namespace

void Editor::text_schritt(bool zurueck) {
    auto& ziel = *t_->schritt_caret;
    ziel.reset();
    zurueck ? t_->text->undo() : t_->text->redo();
    const auto z = std::exchange(ziel, std::nullopt);
    if (!z) return;
    const int ende = t_->text->document()->characterCount() - 1;
    QTextCursor c(t_->text->document());
    c.setPosition(std::clamp(z->second, 0, ende));
    c.setPosition(std::clamp(z->first, 0, ende), QTextCursor::KeepAnchor);
    t_->text->setTextCursor(c);
    t_->text->ensureCursorVisible();
}

bool Editor::ersetzen(std::string_view neu_utf8, std::optional<std::size_t> zeile_danach) {
    if (nur_lesen_) {
        QApplication::beep();
        melden_status("Erst zum Bearbeiten freigeben (F4)");
        return false;
    }
    if (t_->lager) {
        const auto alt_text = t_->lager->ganz();
        const std::string_view alt = *alt_text;
        if (alt == neu_utf8) return false;
        // The middle that differs, on whole characters.
        std::size_t p = 0;
        const std::size_t kurz = std::min(alt.size(), neu_utf8.size());
        while (p < kurz && alt[p] == neu_utf8[p]) ++p;
        while (p > 0 && (static_cast<unsigned char>(alt[p]) & 0xC0) == 0x80) --p;
        std::size_t e = 0;
        while (e < kurz - p && alt[alt.size() - 1 - e] == neu_utf8[neu_utf8.size() - 1 - e]) ++e;
        while (e > 0 && (static_cast<unsigned char>(alt[alt.size() - e]) & 0xC0) == 0x80) --e;
        return lager_schreiben([&](const Grossansicht& g) {
            t_->lager->ersetzen(p, alt.size() - e, neu_utf8.substr(p, neu_utf8.size() - e - p), false,
                                {g.cursor(), g.anker()});
        });
    }
    const QString alt = t_->text->document()->toRawText().replace(QChar(0x2029), QChar('\n'));
    const QString neu = t_->hinein_gleich(neu_utf8);
    if (alt == neu) return false;
    const std::u16string_view a(reinterpret_cast<const char16_t*>(alt.utf16()), static_cast<std::size_t>(alt.size()));
    const std::u16string_view n(reinterpret_cast<const char16_t*>(neu.utf16()), static_cast<std::size_t>(neu.size()));
    const auto [p, s] = gleiche_enden(a, n);
    const std::pair<int, int> vorher{t_->text->textCursor().position(), t_->text->textCursor().anchor()};
    QTextCursor c(t_->text->document());
    c.beginEditBlock();
    c.setPosition(static_cast<int>(p));
    c.setPosition(static_cast<int>(a.size() - s), QTextCursor::KeepAnchor);
    ersetzen_laeuft_ = true;
    c.insertText(neu.mid(static_cast<qsizetype>(p), static_cast<qsizetype>(n.size() - s - p)));
    if (const auto danach = zeile_danach ? zeilenanfang(neu, *zeile_danach) : std::nullopt)
        t_->text->document()->appendUndoItem(new Caretschritt(t_->schritt_caret, vorher, {*danach, *danach}));
    // The document tells of the change when the edit block ends.
    c.endEditBlock();
    ersetzen_laeuft_ = false;
    return true;
}

bool Editor::abschnitt_zeigen(const yaml_baum::Pfad& pfad) {
    // The form opens at the section (built again at it when it shows already).
    const auto im_formular = [&] {
        t_->form->auswahl_setzen(pfad);
        if (formular_an_) {
            t_->form->bauen();
            stelle_zeigen();
        } else {
            ansicht_setzen(true);
        }
    };
    // A section the text lacks opens too: the form shows what it can of it (its nearest section, or a new
    // one its schema knows).
    if (t_->lager) {
        // A long text: the form opens at the section once its text is read (or at once, when it was).
        const bool da = t_->form->lager_dokument() != nullptr;
        im_formular();
        return da || formular_kommt_;
    }
    auto d = yaml_baum::Dokument::lesen_als(text_jetzt(), static_cast<yaml_baum::Format>(sprache_->baum()));
    if (!d) return false;
    // The caret goes to the section's line, or to its nearest ancestor's that the text has.
    yaml_baum::Pfad da = pfad;
    auto b = d->bereich(da);
    while (!b && !da.empty()) {
        da.pop_back();
        b = d->bereich(da);
    }
    if (b) {
        // A key's range begins below the key's own line; a list item's with its dash.
        const std::size_t linie = (!da.empty() && da.back().als_schluessel() && b->erste > 0) ? b->erste - 1 : b->erste;
        if (const QTextBlock block = t_->text->document()->findBlockByNumber(static_cast<int>(linie)); block.isValid()) {
            t_->text->setTextCursor(QTextCursor(block));
            t_->text->centerCursor();
        }
    }
    im_formular();
    return true;
}

void Editor::sprache_waehlen(const sprache::Art& art) {
    const std::string text = text_jetzt();
    sprache_ = sprache::aus_art(art, text);
    lager_nach_sprache(text);
    t_->umschalter->setVisible(sprache_->hat_formular());
    schema_finden();
    if (formular_an_) ansicht_setzen(true);
    for (QTextBlock b = t_->text->document()->begin(); b.isValid(); b = b.next()) b.setUserData(nullptr);
    t_->zeilenweise = sprache_->zeilenweise() && !gross();
    t_->faerbt = true;
    t_->faerber->rehighlight();
    t_->faerbt = false;
    faerben_und_pruefen();
    t_->gross_war = gross();  // another language may have another limit; the modes are set up for it here
    t_->csv->einrichten();
    md_einrichten();
}

// A text the text view holds may be too dense with the colours of a language chosen for it: as long as nothing
// was changed in it since it was opened (no step to undo is lost with the text view), it goes to the light view,
// where it would have opened in that language, the caret at the start of its line. A text that was edited stays:
// its undo history is worth more than the speed of its keys, as for a line made long by editing.
void Editor::lager_nach_sprache(const std::string& text) {
    QTextDocument* d = t_->text->document();
    if (t_->lager || liest_ || d->isUndoAvailable() || d->isRedoAvailable() || text.size() <= ZEILEN_AB) return;
    auto zeilen = zeilen_index(text);
    if (!fuers_lager(text, zeilen)) return;
    const auto zeile = static_cast<std::size_t>(std::max(t_->text->textCursor().blockNumber(), 0));
    const std::size_t ort = zeile < zeilen.size() ? zeilen[zeile] : 0;
    const bool geaendert = geaendert_;
    lager_oeffnen(std::make_shared<const std::string>(text), std::make_shared<const std::vector<std::uint32_t>>(std::move(zeilen)));
    modus(nur_lesen_);
    geaendert_ = geaendert;
    setWindowModified(geaendert);
    if (!formular_an_) ansicht_setzen(false);
    t_->lagerfeld->cursor_setzen(ort);
}

// Positions in the window's content, left to right from x = 8; line numbers and share keep their distance
// to the right edge. The language button is as wide as its title, at most 160.
void Editor::zeile1_anordnen() {
    if (!t_->teilen) return;  // still being built
    const QString name = qs(sprache_->name());
    // The texts change only with the language (or the font); moves and resizes only place the views.
    if (!t_->sprache_fuer || t_->sprache_fuer->first != name || t_->sprache_fuer->second != t_->sprache->font()) {
        t_->sprache_fuer = std::pair{name, t_->sprache->font()};
        t_->sprache->setToolTip(QStringLiteral("Sprache: %1 – Klick wählt eine andere für dieses Fenster").arg(name));
        t_->sprache->setText(name + QStringLiteral(" ▾"));
        t_->sprache_breite = t_->sprache->sizeHint().width() + 6;
        if (t_->sprache_breite > 160) {
            // The title is cut at its end to what the widest button holds.
            const QFontMetrics fm(t_->sprache->font());
            const int rest = 160 - (t_->sprache_breite - fm.horizontalAdvance(t_->sprache->text()));
            QString kurz = fm.elidedText(name, Qt::ElideRight, rest - fm.horizontalAdvance(QStringLiteral(" ▾")));
            if (kurz.isEmpty()) kurz = QStringLiteral("…");
            t_->sprache->setText(kurz + QStringLiteral(" ▾"));
            t_->sprache_breite = 160;
        }
    }
    const int breite = t_->sprache_breite;
    QWidget* z = t_->zeile1;
    const int dx = z->x(), oben = 6 - z->y();
    auto rechts = [dx](const QWidget* w) { return w->x() + dx + w->width(); };
    auto setzen = [&](QWidget* w, int x, int y) { w->move(x - dx, y); };
    setzen(t_->bearbeiten, 8, oben);
    setzen(t_->sichern, rechts(t_->bearbeiten) + 2, oben);
    setzen(t_->sichern_unter, rechts(t_->sichern) + 2, oben);
    setzen(t_->trenner, rechts(t_->sichern_unter) + 2 + 6, 9 - z->y());
    t_->sprache->setGeometry(rechts(t_->sichern_unter) + 2 + 14 - dx, t_->bearbeiten->y(), breite, 24);
    setzen(t_->umschalter, rechts(t_->sprache) + 6, oben);
    if (t_->md) setzen(t_->md->umschalter(), rechts(t_->sprache) + 6, oben);
    const int w = z->parentWidget()->width();
    setzen(t_->nummern, w - 80, oben);
    setzen(t_->teilen, w - 44, oben);
}

void Editor::sprachmenue_zeigen() {
    auto m = sprachmenue::bauen(
        sprache_->name(), pfad_,
        [this](std::size_t i) {
            if (i < t_->arten.size()) sprache_waehlen(t_->arten[i]);
        },
        [this] {
            auto r = sprachmenue::merken(pfad_, sprache_->name());
            if (r) {
                melden_status(fmt::format("Gemerkt: editor.sprachen → {}", r->second));
            } else {
                dialoge::hinweis("Sprache nicht gemerkt", r.error());
            }
        },
        this);
    t_->arten = std::move(m.arten);
    t_->sprachmenue = std::move(m.menue);
    t_->sprachmenue->popup(t_->sprache->mapToGlobal(QPoint(0, t_->sprache->height() + 2)));
}

void Editor::teilen_zeigen() {
    auto* m = new QMenu(this);
    m->setAttribute(Qt::WA_DeleteOnClose);
    const QString pfad = qs(lk_vfs::utf8_reparieren(pfad_));
    m->addAction("Pfad kopieren", this, [pfad] { QGuiApplication::clipboard()->setText(pfad); });
    m->addAction("Per E-Mail senden …", this, [this] {
        extern_start::starten("/usr/bin/xdg-email", {"--attach", pfad_}, std::filesystem::path(pfad_).parent_path().string(),
                              [](std::string) {});
    });
    m->popup(t_->teilen->mapToGlobal(QPoint(0, t_->teilen->height() + 2)));
}

}  // namespace editor
