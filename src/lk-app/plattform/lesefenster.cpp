/*
 * Shows texts in top-level windows kept in a map by path. The first call of zeigen for a path
 * builds the window; a later one finds the text view in it by object name and replaces title, font
 * and content. Closing a window deletes it, which clears its QPointer in the map, so the next call
 * builds a new one. While HTML is shown, the browser subclass decides which images and other
 * resources the document gets.
 */
#include "lk-app/plattform/lesefenster.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QImage>
#include <QKeySequence>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <map>

#include "lk-app/plattform/markdown.h"

namespace lesefenster {

namespace {

// Images embedded as data URLs (the manual's logo) are decoded here; nothing is ever fetched.
class Browser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

protected:
    QVariant loadResource(int typ, const QUrl& adresse) override {
        if (adresse.scheme() == QLatin1String("data") && typ == QTextDocument::ImageResource) {
            const QString pfad = adresse.toString(QUrl::FullyEncoded);
            // In "data:image/png;base64,AAAA" the comma is at 21, the part before it ends in
            // ";base64", and "AAAA" is decoded. Data in another encoding, or that gives no image,
            // yields an empty result.
            const auto komma = pfad.indexOf(QLatin1Char(','));
            if (komma > 0 && pfad.left(komma).endsWith(QLatin1String(";base64"))) {
                QImage bild;
                bild.loadFromData(QByteArray::fromBase64(pfad.mid(komma + 1).toLatin1()));
                if (!bild.isNull()) return bild;
            }
            return {};
        }
        // Other schemes, such as http or file, get an empty answer here instead of reaching Qt's
        // own lookup.
        if (adresse.isRelative() || adresse.scheme() == QLatin1String("qrc")) return QTextBrowser::loadResource(typ, adresse);
        return {};
    }
};

std::map<std::string, QPointer<QWidget>>& fenster() {
    static std::map<std::string, QPointer<QWidget>> f;
    return f;
}

}  // namespace

QWidget* zeigen(const std::string& pfad, std::string_view titel, Art art, std::string_view inhalt) {
    // A reference into the map, so that assigning `slot` below stores the new window; a path not
    // seen before starts with a null pointer.
    QPointer<QWidget>& slot = fenster()[pfad];
    if (!slot) {
        auto* w = new QWidget(nullptr, Qt::Window);
        w->setAttribute(Qt::WA_DeleteOnClose);
        // Reading windows never keep the program running once the main window is gone.
        w->setAttribute(Qt::WA_QuitOnClose, false);
        w->resize(860, 900);
        auto* spalte = new QVBoxLayout(w);
        spalte->setContentsMargins(0, 0, 0, 0);
        auto* b = new Browser(w);
        b->setObjectName(QStringLiteral("lesefenster_text"));
        b->setReadOnly(true);
        // Otherwise the browser would load a clicked link in place of the text. The handler below
        // scrolls for "#abschnitt", hands http and https to the desktop, and ignores the rest.
        b->setOpenLinks(false);
        QObject::connect(b, &QTextBrowser::anchorClicked, b, [b](const QUrl& u) {
            if (u.scheme().isEmpty() && u.path().isEmpty() && u.hasFragment()) b->scrollToAnchor(u.fragment());
            else if (u.scheme() == QLatin1String("https") || u.scheme() == QLatin1String("http")) QDesktopServices::openUrl(u);
        });
        spalte->addWidget(b);
        auto* zu = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), w);
        QObject::connect(zu, &QShortcut::activated, w, &QWidget::close);
        auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), w);
        QObject::connect(esc, &QShortcut::activated, w, &QWidget::close);
        slot = w;
    }
    auto* b = slot->findChild<QTextBrowser*>(QStringLiteral("lesefenster_text"));
    slot->setWindowTitle(QString::fromUtf8(titel.data(), static_cast<qsizetype>(titel.size())));
    if (art == Art::Markdown) {
        // Set in both branches, because a reused window may still have the font of the other kind.
        b->setFont(QFont());
        b->setHtml(QString::fromStdString(markdown::html(inhalt)));
    } else {
        b->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        b->setPlainText(QString::fromUtf8(inhalt.data(), static_cast<qsizetype>(inhalt.size())));
        // A log is read from its end.
        b->verticalScrollBar()->setValue(b->verticalScrollBar()->maximum());
    }
    slot->show();
    slot->raise();
    slot->activateWindow();
    return slot;
}

}  // namespace lesefenster
