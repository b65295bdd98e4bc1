/*
 * Chooses a symbol name for a file, folder or volume and turns it into an icon. `name_fuer`,
 * `fuer_endung` and `laufwerk_symbol` only pick names; `sf` looks a name up in the `bilder` table
 * and takes the theme's icon or, failing that, the built-in image. `fuer_eintrag` and
 * `fuer_laufwerk` join the two halves and decide between plain symbols and the desktop's own
 * icons, while `getoent` recolours what `sf` returns. The tables and the icon cache are
 * function-local statics, built on first use and kept until the program ends; the cache has no
 * lock.
 */
#include "lk-app/seiten/symbole.h"

#include <QApplication>
#include <QColor>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>

#include <array>
#include <cstdlib>
#include <utility>

#include "lk-app/orte/laufwerke.h"
#include "lk-app/seiten/panel.h"

namespace symbole {

namespace {

struct Gruppe {
    std::string_view symbol;
    // A view of an array that lives as long as the object it was initialised in, here the static
    // table. A `Gruppe` built at run time from a local list would be left dangling.
    std::initializer_list<std::string_view> endungen;
};

// Searched from top to bottom with an exact comparison, so endings stand here in lower case, and
// one listed in two groups would take the upper one.
const std::array<Gruppe, 11>& gruppen() {
    static const std::array<Gruppe, 11> g{{
        {"chevron.left.forwardslash.chevron.right",
         {"c", "h", "rs", "py", "js", "ts", "go", "sh", "cpp", "yml", "xml", "css", "java", "toml", "json", "yaml", "html", "swift"}},
        {"doc.text", {"md", "txt", "log", "csv", "rtf", "markdown"}},
        {"doc.richtext", {"pdf", "doc", "odt", "docx", "pages"}},
        {"photo", {"jpg", "png", "gif", "tif", "bmp", "svg", "raw", "jpeg", "heic", "tiff", "webp"}},
        {"film", {"mov", "mp4", "m4v", "mkv", "avi", "webm"}},
        {"music.note", {"mp3", "m4a", "aac", "wav", "flac", "aiff"}},
        {"archivebox", {"gz", "xz", "7z", "zip", "tgz", "bz2", "rar", "tar"}},
        {"opticaldisc", {"dmg", "iso"}},
        {"app", {"app"}},
        {"tablecells", {"xls", "ods", "xlsx", "numbers"}},
        {"rectangle.on.rectangle", {"key", "ppt", "pptx"}},
    }};
    return g;
}

// Symbol names → freedesktop icon names, then our own fallback image.
struct Bild {
    const char* thema;
    // The file name, without ".svg", of the image under ":/symbole/". Several symbols may share
    // one: "doc.text", "app" and "rectangle.on.rectangle" all fall back to "doc".
    const char* eigen;
};
// Each symbol name chosen elsewhere in these functions needs a row here, otherwise `sf` returns an
// empty icon and nothing is drawn before the name.
const QHash<QString, Bild>& bilder() {
    static const QHash<QString, Bild> b{
        {"folder", {"folder", "folder"}},
        {"house", {"user-home", "house"}},
        {"doc", {"text-x-generic", "doc"}},
        {"doc.text", {"text-x-generic", "doc"}},
        {"doc.richtext", {"x-office-document", "doc"}},
        {"chevron.left.forwardslash.chevron.right", {"text-x-script", "code"}},
        {"photo", {"image-x-generic", "photo"}},
        {"film", {"video-x-generic", "film"}},
        {"music.note", {"audio-x-generic", "music"}},
        {"archivebox", {"package-x-generic", "archive"}},
        {"opticaldisc", {"media-optical", "drive"}},
        {"app", {"application-x-executable", "doc"}},
        {"tablecells", {"x-office-spreadsheet", "tabelle"}},
        {"rectangle.on.rectangle", {"x-office-presentation", "doc"}},
        {"internaldrive", {"drive-harddisk", "drive"}},
        {"externaldrive", {"drive-removable-media", "drive"}},
        {"mediastick", {"media-flash", "drive"}},
        {"server.rack", {"network-server", "network"}},
        {"network", {"network-workgroup", "network"}},
        {"cloud", {"folder-remote", "network"}},
        {"star", {"non-starred", "star"}},
        {"star.fill", {"starred", "star.fill"}},
        {"globe", {"applications-internet", "network"}},
        {"music.note.list", {"folder-music", "folder"}},
        {"film.stack", {"folder-videos", "folder"}},
        {"menubar.dock.rectangle", {"user-desktop", "folder"}},
        {"building.columns", {"folder", "folder"}},
        {"photo.on.rectangle", {"folder-pictures", "folder"}},
        {"arrow.down.circle", {"folder-download", "folder"}},
        {"doc.on.doc", {"folder-documents", "folder"}},
        {"square.grid.2x2", {"folder", "folder"}},
        // The editor's position display: caret, form entry.
        {"character.cursor.ibeam", {"insert-text", "cursor"}},
        {"list.bullet.rectangle", {"view-list", "liste"}},
    };
    return b;
}

QIcon eigenes(const char* name) { return QIcon(QStringLiteral(":/symbole/%1.svg").arg(QLatin1String(name))); }

QIcon thema_oder_eigen(const QString& thema, const char* eigen) {
    QIcon i = QIcon::fromTheme(thema);
    return i.isNull() ? eigenes(eigen) : i;
}

}  // namespace

std::string_view fuer_endung(std::string_view endung) {
    for (const auto& g : gruppen())
        for (auto e : g.endungen)
            if (e == endung) return g.symbol;
    return "doc";
}

// Files go by the text after the last dot: "a.tar.GZ" gives "gz" and so "archivebox", while
// ".bashrc" gives "bashrc", which is not listed, and so "doc". Folders go by name and place. The
// returned view points to a string literal, so it may be kept.
std::string_view name_fuer(const std::string& ordner, const lk_vfs::Eintrag& e, const std::optional<std::string>& heim) {
    if (!e.ist_ordner()) {
        const std::string n = e.anzeigename();
        const auto p = n.rfind('.');
        if (p == std::string::npos) return "doc";
        std::string endung = QString::fromStdString(n.substr(p + 1)).toLower().toStdString();
        return fuer_endung(endung);
    }
    static const std::array<std::pair<std::string_view, std::string_view>, 8> HEIM{{
        {"Music", "music.note.list"},
        {"Movies", "film.stack"},
        {"Desktop", "menubar.dock.rectangle"},
        {"Library", "building.columns"},
        {"Pictures", "photo.on.rectangle"},
        {"Downloads", "arrow.down.circle"},
        {"Documents", "doc.on.doc"},
        {"Applications", "square.grid.2x2"},
    }};
    // These names count only directly inside the home folder: "Downloads" there gets the arrow, on
    // another disk it is a plain folder. A name that the UTF-8 repair would change is not
    // compared.
    if (heim && lk_vfs::gleicher_pfad(ordner, *heim) && lk_vfs::utf8_reparieren(e.name) == e.name)
        for (const auto& [n, s] : HEIM)
            if (e.name == n) return s;
    if (e.name == "Applications") return "square.grid.2x2";
    // The home folder itself, seen from its parent: with HOME "/home/u", the entry "u" in "/home"
    // becomes "house".
    if (heim && lk_vfs::gleicher_pfad(seite::verbinden(ordner, e.name), *heim)) return "house";
    return "folder";
}

QIcon sf(std::string_view name) {
    const auto& b = bilder();
    // The length is passed along because a `string_view` need not end in a null character.
    auto it = b.find(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    if (it == b.end()) return {};
    return thema_oder_eigen(QString::fromLatin1(it->thema), it->eigen);
}

QIcon fuer_eintrag(bool einfach, const std::string& ordner, const lk_vfs::Eintrag& e) {
    if (einfach) {
        std::optional<std::string> heim;
        if (const char* h = std::getenv("HOME")) heim = h;
        // Asked before the name, so that a volume mounted on "Downloads" in the home folder shows
        // as a drive and not as the download folder.
        if (e.einhaengepunkt) return sf("externaldrive");
        return sf(name_fuer(ordner, e, heim));
    }
    // The desktop's own icons: folders as folders, files by their type (by name only: no reading per row).
    if (e.ist_ordner()) {
        std::optional<std::string> heim;
        if (const char* h = std::getenv("HOME")) heim = h;
        auto n = name_fuer(ordner, e, heim);
        // Folders use the symbol table in this style too, which gives the known home folders the
        // theme's special icons, such as "folder-download".
        return sf(n == "folder" ? std::string_view("folder") : n);
    }
    static QMimeDatabase db;
    // Keyed by MIME type name, so the theme is searched once per type and not for each row drawn.
    static QHash<QString, QIcon> cache;
    const QMimeType typ = db.mimeTypeForFile(QString::fromStdString(e.anzeigename()), QMimeDatabase::MatchExtension);
    auto it = cache.find(typ.name());
    if (it != cache.end()) return *it;
    // From the exact to the general: a JPEG tries the theme's "image-jpeg", then
    // "image-x-generic", then our own symbol for the extension.
    QIcon i = QIcon::fromTheme(typ.iconName());
    if (i.isNull()) i = QIcon::fromTheme(typ.genericIconName());
    if (i.isNull()) i = sf(name_fuer(ordner, e, std::nullopt));
    cache.insert(typ.name(), i);
    return i;
}

}  // namespace symbole

namespace symbole {

QIcon getoent(std::string_view name, const QColor& farbe) {
    const QIcon i = sf(name);
    // An unknown name yields no pixmap to paint on, so the empty icon goes back before a painter
    // is opened.
    if (i.isNull()) return i;
    QIcon aus;
    for (int groesse : {16, 32}) {
        QPixmap bild = i.pixmap(groesse, groesse);
        QPainter maler(&bild);
        // SourceIn keeps the image's opacity and replaces its colour: a half transparent edge
        // pixel becomes half transparent `farbe`, so the smooth outline survives.
        maler.setCompositionMode(QPainter::CompositionMode_SourceIn);
        maler.fillRect(bild.rect(), farbe);
        // Painting must end before the pixmap is handed to the icon, as it is still in use by the
        // painter until then.
        maler.end();
        aus.addPixmap(bild);
    }
    return aus;
}

std::string_view laufwerk_symbol(const std::optional<laufwerke::Info>& info) {
    if (!info) return "internaldrive";
    // Without a default branch the compiler can warn when a new kind has no case; the return below
    // covers values outside the enumeration.
    switch (info->art) {
    case laufwerke::Art::Intern: return "internaldrive";
    case laufwerke::Art::Extern: return "externaldrive";
    case laufwerke::Art::Wechsel: return "mediastick";
    case laufwerke::Art::Netz: return "server.rack";
    case laufwerke::Art::WebDav:
    case laufwerke::Art::Cloud: return "cloud";
    }
    return "internaldrive";
}

QIcon fuer_laufwerk(bool einfach, const std::optional<laufwerke::Info>& info) {
    // Taken from the palette at each call, so the grey follows a change between light and dark
    // colours.
    const QColor grau = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    if (!info) return getoent("internaldrive", grau);
    if (einfach) {
        const bool fern = info->art == laufwerke::Art::Netz || info->art == laufwerke::Art::WebDav ||
                          info->art == laufwerke::Art::Cloud;
        return getoent(laufwerk_symbol(info), fern ? QColor(0x0a, 0x84, 0xff) : grau);
    }
    static QFileIconProvider anbieter;
    const QIcon i = anbieter.icon(QFileInfo(QString::fromStdString(lk_vfs::utf8_reparieren(info->einhaengepunkt))));
    // Only the 16 pixel image is kept from the desktop's icon; the fallback symbol stays untinted,
    // unlike in the plain style.
    return i.isNull() ? sf(laufwerk_symbol(info)) : QIcon(i.pixmap(16, 16));
}

}  // namespace symbole
