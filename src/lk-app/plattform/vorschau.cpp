/*
 * Picks a way to preview a file from its type and content, and drives the one shared window that
 * shows it. A path runs from eintraege_setzen, zeigen or schritt into laden, which asks art_fuer
 * for the kind, fills the matching page of the stack and brings it to the front. When an image,
 * PDF or text cannot be loaded after all, laden falls back to the facts page. Key events of the
 * window and its children meet in keyPressEvent and keyReleaseEvent, which offer them to the
 * handler set by tasten_ziel_setzen.
 */
#include "lk-app/plattform/vorschau.h"

#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QPdfDocument>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "lk-app/betrachter/betrachter.h"
#include "lk-app/seiten/anzeige.h"
#include "lk-app/seiten/spalten.h"
#include "lk-vfs/lib.h"

namespace vorschau {

namespace {

// Upper limit, 256 KiB, on the file bytes that go into the text view; anfang may shorten the cut
// further.
constexpr std::size_t TEXT_BYTES = 262'144;

// Owns the shared window; empty until fenster() fills it and again after weg().
std::unique_ptr<Fenster>& einziges() {
    static std::unique_ptr<Fenster> f;
    return f;
}

// An empty function means that no handler is set; callers test it before calling, since calling an
// empty std::function throws.
std::function<bool(QKeyEvent*)>& tasten_ziel() {
    static std::function<bool(QKeyEvent*)> ziel;
    return ziel;
}

}  // namespace

std::string anfang(std::string_view gelesen, bool abgeschnitten) {
    if (!abgeschnitten) return std::string(gelesen);
    // The last whole line; a text without any line break at least keeps whole characters.
    if (const auto nl = gelesen.rfind('\n'); nl != std::string_view::npos) return std::string(gelesen.substr(0, nl + 1));
    // Walks back over UTF-8 continuation bytes (10xxxxxx), so that start ends just behind the lead
    // byte of the last character.
    std::size_t start = gelesen.size();
    while (start > 0 && (static_cast<unsigned char>(gelesen[start - 1]) & 0xC0) == 0x80) --start;
    // Empty input or nothing but continuation bytes: there is no lead byte to judge by, so the
    // bytes go back as they are.
    if (start == 0) return std::string(gelesen);
    const auto kopf = static_cast<unsigned char>(gelesen[start - 1]);
    // The lead byte tells how long the character should be; if fewer bytes are there, it is
    // dropped. For 61 C3, an "a" and half an "ä", start is 2, laenge is 2 and only one byte is
    // present, so "a" remains.
    const std::size_t laenge = kopf >= 0xF0 ? 4 : kopf >= 0xE0 ? 3 : kopf >= 0xC0 ? 2 : 1;
    if (gelesen.size() - (start - 1) < laenge) return std::string(gelesen.substr(0, start - 1));
    return std::string(gelesen);
}

std::string hinweis_text(std::size_t gezeigt, std::uint64_t groesse) {
    return fmt::format("Die Vorschau zeigt nur den Anfang der Datei: {} von {} Byte.", anzeige::tausender(gezeigt),
                       anzeige::tausender(groesse));
}

Art art_fuer(const std::string& pfad) {
    struct ::stat st {};
    // stat follows links, so a link to a regular file is previewed as its target. Everything else
    // leaves here before it is opened: opening a FIFO for reading, for one, can block until a
    // writer comes.
    if (::stat(pfad.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Art::Fakten;
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(QString::fromStdString(pfad));
    if (mime.inherits("application/pdf")) return Art::Pdf;
    QImageReader leser(QString::fromStdString(pfad));
    // Both must hold: the MIME type says image, and an installed Qt image plugin recognises the
    // content.
    if (mime.name().startsWith("image/") && leser.canRead()) return Art::Bild;
    // Judged by the start of the file only. A NUL byte rules text out even if the MIME type is a
    // text one; without NUL, valid UTF-8 is enough for a type that does not derive from
    // text/plain.
    if (auto a = betrachter::lesen(pfad, 65'536); a && a->find('\0') == std::string::npos &&
                                        (mime.inherits("text/plain") || lk_vfs::utf8_gueltig(*a)))
        return Art::Text;
    return Art::Fakten;
}

std::vector<std::string> fakten(const std::string& pfad) {
    std::vector<std::string> z;
    const std::string name = std::filesystem::path(pfad).filename().string();
    // A path such as "/" has no file name; the whole path stands in for it.
    z.push_back(lk_vfs::utf8_reparieren(name.empty() ? pfad : name));
    struct ::stat st {};
    // lstat looks at the link itself, so a link whose target is gone still gets its facts. If even
    // that fails, the result is just two lines, the name and the error.
    if (::lstat(pfad.c_str(), &st) != 0) {
        z.push_back(lk_vfs::IoFehler::aus_errno(errno).text);
        return z;
    }
    const bool link = S_ISLNK(st.st_mode);
    struct ::stat ziel = st;
    // Kind, size, time and rights describe the target; if it cannot be reached, the link's own
    // values copied above stay.
    if (link) ::stat(pfad.c_str(), &ziel);
    std::string art;
    if (S_ISDIR(ziel.st_mode)) art = "Ordner";
    else if (S_ISFIFO(ziel.st_mode)) art = "Pipe (FIFO)";
    else if (S_ISCHR(ziel.st_mode)) art = "zeichenorientiertes Gerät";
    else if (S_ISBLK(ziel.st_mode)) art = "blockorientiertes Gerät";
    else if (S_ISSOCK(ziel.st_mode)) art = "Socket";
    else art = QMimeDatabase().mimeTypeForFile(QString::fromStdString(pfad)).comment().toStdString();
    z.push_back(fmt::format("Art: {}", art));
    if (S_ISREG(ziel.st_mode))
        z.push_back(fmt::format("Größe: {} Byte", anzeige::tausender(static_cast<std::uint64_t>(ziel.st_size))));
    z.push_back(fmt::format("Geändert: {}", anzeige::datum(lk_vfs::Zeitpunkt{ziel.st_mtim.tv_sec,
                                                                             static_cast<std::uint32_t>(ziel.st_mtim.tv_nsec)})));
    z.push_back(fmt::format("Rechte: {}", spalten::rechte(ziel.st_mode)));
    if (link) {
        // The error_code form does not throw; a link that cannot be read just goes without its
        // line.
        std::error_code f;
        const auto wohin = std::filesystem::read_symlink(pfad, f);
        if (!f) z.push_back(fmt::format("Verweis auf: {}", lk_vfs::utf8_reparieren(wohin.string())));
    }
    return z;
}

Fenster::Fenster() : QWidget(nullptr, Qt::Window) {
    setWindowTitle("Vorschau");
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(640, 560);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(8, 8, 8, 8);
    titel_ = new QLabel(this);
    titel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->addWidget(titel_);
    hinweis_ = new QLabel(this);
    hinweis_->setWordWrap(true);
    hinweis_->setForegroundRole(QPalette::PlaceholderText);
    hinweis_->hide();
    l->addWidget(hinweis_);
    stapel_ = new QStackedWidget(this);
    l->addWidget(stapel_, 1);
    bild_ = new QLabel(stapel_);
    bild_->setAlignment(Qt::AlignCenter);
    stapel_->addWidget(bild_);
    text_ = new QPlainTextEdit(stapel_);
    text_->setReadOnly(true);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    stapel_->addWidget(text_);
    pdf_ = new QPdfDocument(this);
    pdf_sicht_ = new QPdfView(stapel_);
    pdf_sicht_->setDocument(pdf_);
    pdf_sicht_->setPageMode(QPdfView::PageMode::MultiPage);
    pdf_sicht_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    stapel_->addWidget(pdf_sicht_);
    fakten_ = new QWidget(stapel_);
    auto* fl = new QVBoxLayout(fakten_);
    symbol_ = new QLabel(fakten_);
    symbol_->setAlignment(Qt::AlignCenter);
    fakten_text_ = new QLabel(fakten_);
    fakten_text_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    fakten_text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // One part of the free height above and two below put the icon and its facts a little above
    // the middle.
    fl->addStretch(1);
    fl->addWidget(symbol_);
    fl->addWidget(fakten_text_);
    fl->addStretch(2);
    stapel_->addWidget(fakten_);
    leer_ = new QLabel("Keine Auswahl", stapel_);
    leer_->setAlignment(Qt::AlignCenter);
    stapel_->addWidget(leer_);
    // Half of the 640 by 560 set above, which centres the window on the free area of the screen.
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - QPoint(320, 280));
    // Has to come last: only widgets that exist by now get the filter, and a child added later
    // would keep its keys to itself.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

bool Fenster::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        // Returning true keeps the event from the child, so the text and PDF views do not act on
        // key presses themselves.
        keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
    }
    if (e->type() == QEvent::KeyRelease) {
        keyReleaseEvent(static_cast<QKeyEvent*>(e));
        return true;
    }
    return QWidget::eventFilter(o, e);
}

Fenster::~Fenster() = default;

void Fenster::eintraege_setzen(std::vector<std::string> pfade) {
    // A copy, because the list it comes from is replaced next. If the path is not in the new list,
    // the first item becomes current; if it is there more than once, the last one wins.
    const std::string vorher = index_ < pfade_.size() ? pfade_[index_] : std::string();
    pfade_ = std::move(pfade);
    index_ = 0;
    for (std::size_t i = 0; i < pfade_.size(); ++i)
        if (pfade_[i] == vorher) index_ = i;
    // A hidden window reads no file here; zeigen loads when it comes up.
    if (isVisible()) laden();
}

void Fenster::zeigen() {
    laden();
    show();
    raise();
}

void Fenster::schritt(int richtung) {
    if (pfade_.size() < 2) return;
    const auto n = static_cast<long>(pfade_.size());
    // Wraps at both ends. The remainder of a negative number is negative in C++, hence the added
    // n: from index 0 of 3, a step of -1 gives (-1 + 3) % 3 = 2. The signed type is needed for the
    // -1.
    index_ = static_cast<std::size_t>(((static_cast<long>(index_) + richtung) % n + n) % n);
    laden();
}

QString Fenster::gezeigter_text() const {
    switch (art_) {
        case Art::Text: return text_->toPlainText();
        case Art::Fakten: return fakten_text_->text();
        default: return {};
    }
}

// isHidden asks for the label's own state, so the note can be read even while the window is not on
// screen; isVisible would be false then.
QString Fenster::hinweis() const { return hinweis_->isHidden() ? QString() : hinweis_->text(); }

// Each branch that succeeds returns. One that fails sets art_ to Fakten and runs on to the end, so
// gezeigt() names what is really on view.
void Fenster::laden() {
    pdf_->close();
    hinweis_->clear();
    hinweis_->hide();
    if (pfade_.empty()) {
        titel_->clear();
        art_ = Art::Fakten;
        fakten_text_->clear();
        stapel_->setCurrentWidget(leer_);
        setWindowTitle("Vorschau");
        return;
    }
    const std::string& pfad = pfade_[index_];
    const std::string name = lk_vfs::utf8_reparieren(std::filesystem::path(pfad).filename().string());
    setWindowTitle(QString::fromStdString(name.empty() ? pfad : name));
    titel_->setText(pfade_.size() > 1 ? QString::fromStdString(fmt::format("{} ({} von {})", name, index_ + 1, pfade_.size()))
                                      : QString::fromStdString(name));
    art_ = art_fuer(pfad);
    const QString q = QString::fromStdString(pfad);
    if (art_ == Art::Bild) {
        QImageReader leser(q);
        leser.setAutoTransform(true);
        // The room the image has: before the window is first shown its layout has not placed the stack yet.
        if (layout()) layout()->activate();
        const QSize platz = stapel_->size().isEmpty() ? QSize(600, 480) : stapel_->size();
        QSize groesse = leser.size();
        // Only shrinks, never enlarges: 4000 by 3000 in a space of 600 by 480 is read as 600 by
        // 450. If the format does not tell its size beforehand, the image is read unscaled.
        if (groesse.isValid() && (groesse.width() > platz.width() || groesse.height() > platz.height()))
            leser.setScaledSize(groesse.scaled(platz, Qt::KeepAspectRatio));
        const QImage bild = leser.read();
        if (!bild.isNull()) {
            bild_->setPixmap(QPixmap::fromImage(bild));
            stapel_->setCurrentWidget(bild_);
            return;
        }
        art_ = Art::Fakten;
    } else if (art_ == Art::Pdf) {
        if (pdf_->load(q) == QPdfDocument::Error::None) {
            stapel_->setCurrentWidget(pdf_sicht_);
            return;
        }
        art_ = Art::Fakten;
    } else if (art_ == Art::Text) {
        // One byte more than shown tells whether the file goes on.
        if (auto a = betrachter::lesen(pfad, TEXT_BYTES + 1)) {
            const bool abgeschnitten = a->size() > TEXT_BYTES;
            if (abgeschnitten) a->resize(TEXT_BYTES);
            const std::string text = anfang(*a, abgeschnitten);
            if (abgeschnitten) {
                struct ::stat st {};
                // If stat fails or the file has shrunk since the read, the larger of the two sizes
                // is named, so the note never gives a total below what is shown. The shown count
                // is taken before the UTF-8 repair and so counts bytes of the file.
                const std::uint64_t groesse = ::stat(pfad.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
                hinweis_->setText(QString::fromStdString(hinweis_text(text.size(), std::max<std::uint64_t>(groesse, a->size()))));
                hinweis_->show();
            }
            text_->setPlainText(QString::fromStdString(lk_vfs::utf8_reparieren(text)));
            stapel_->setCurrentWidget(text_);
            return;
        }
        art_ = Art::Fakten;
    }
    QFileIconProvider symbole;
    QIcon s = symbole.icon(QFileInfo(q));
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(q);
    // The theme's icon for the MIME type goes before the one from the icon provider.
    if (QIcon t = QIcon::fromTheme(mime.iconName()); !t.isNull()) s = t;
    symbol_->setPixmap(s.pixmap(128, 128));
    std::string zeilen;
    for (const auto& z : fakten(pfad)) zeilen += (zeilen.empty() ? "" : "\n") + z;
    fakten_text_->setText(QString::fromStdString(zeilen));
    stapel_->setCurrentWidget(fakten_);
}

void Fenster::keyPressEvent(QKeyEvent* e) {
    // Shift and the keypad flag do not count as modifiers here, so Shift+Space closes too, while
    // Ctrl+Space goes to the handler.
    const bool ohne = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (ohne && (e->key() == Qt::Key_Space || e->key() == Qt::Key_Escape || e->key() == Qt::Key_F3)) {
        hide();
        return;
    }
    // The keys work as in the page: ↓ moves its cursor, and the preview follows the cursor.
    if (auto& ziel = tasten_ziel(); ziel && ziel(e)) return e->accept();
    // Reached without a handler, but also when the handler declined the key.
    if (ohne && (e->key() == Qt::Key_Left || e->key() == Qt::Key_Up)) return schritt(-1);
    if (ohne && (e->key() == Qt::Key_Right || e->key() == Qt::Key_Down)) return schritt(1);
    QWidget::keyPressEvent(e);
}

// The release of a layer key (Shift, Alt) goes the same way, so that the function-key bar does not stay on
// the layer its press showed.
void Fenster::keyReleaseEvent(QKeyEvent* e) {
    // Releases are passed on for every key, the closing ones included, so a handler may see a
    // release whose press it never got.
    if (auto& ziel = tasten_ziel(); ziel && ziel(e)) return e->accept();
    QWidget::keyReleaseEvent(e);
}

void tasten_ziel_setzen(std::function<bool(QKeyEvent*)> ziel) { tasten_ziel() = std::move(ziel); }

Fenster& fenster() {
    // After weg() this makes a new window and registers the routine once more; the extra run then
    // resets an empty pointer, which does nothing. References handed out earlier end with the old
    // window.
    if (!einziges()) {
        einziges() = std::make_unique<Fenster>();
        // The window goes with the application object, not with the static objects after it: a widget
        // destroyed once the application is gone crashes at exit.
        qAddPostRoutine([] { einziges().reset(); });
    }
    return *einziges();
}

Fenster* vorhanden() { return einziges().get(); }

void weg() { einziges().reset(); }

// Asks without making the window. Closing by key only hides it, so it can exist and still not be
// visible.
bool sichtbar() { return einziges() && einziges()->isVisible(); }

}  // namespace vorschau
