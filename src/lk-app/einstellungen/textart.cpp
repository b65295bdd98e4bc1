/*
 * Decides in two stages whether a file counts as text. The extension is looked up in Qt's MIME
 * database first, and a type that falls into one of the kind rows ends the matter as non-text
 * without opening the file. A type that matches no row proves nothing; then up to LESEN_HOECHSTENS
 * bytes are read and judged as NUL-free, well-formed UTF-8. Failures to open or read also come
 * back as a non-text result with a reason, so callers have no separate error path.
 */
#include "lk-app/einstellungen/textart.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <vector>

#include <QtCore/QMimeDatabase>
#include <QtCore/QMimeType>

#include "lk-vfs/lib.h"

namespace textart {

namespace {

// The kind rows in the order they are tried; a MIME type matches a row when it or one of its ancestors
// has one of the row's names, or begins with one of its prefixes (a name ending in "/" or ".").
struct Reihe {
    std::string_view etikett;
    std::vector<std::string_view> namen;
};

const std::array<Reihe, 14>& reihen() {
    // Built once on first use; the views point at string literals, so they stay valid for the
    // whole run.
    static const std::array<Reihe, 14> r = {{
        {"Audio/Video", {"audio/", "video/"}},
        {"Audio", {"audio/"}},
        {"Video", {"video/"}},
        {"Bild", {"image/"}},
        {"PDF", {"application/pdf"}},
        {"Archiv",
         {"application/zip", "application/x-tar", "application/x-7z-compressed", "application/gzip",
          "application/x-gzip", "application/x-xz", "application/x-bzip", "application/x-bzip2",
          "application/x-bzip2-compressed-tar", "application/x-compressed-tar", "application/x-xz-compressed-tar",
          "application/x-bzip-compressed-tar", "application/x-zstd-compressed-tar", "application/zstd",
          "application/x-rar", "application/vnd.rar", "application/x-rar-compressed", "application/x-cpio",
          "application/x-archive", "application/x-lzip", "application/x-lzma", "application/x-compress",
          "application/java-archive", "application/x-apple-diskimage", "application/vnd.debian.binary-package",
          "application/x-rpm"}},
        {"RTF", {"text/rtf", "application/rtf"}},
        {"RTF", {"application/x-rtfd"}},
        {"Office-Dokument", {"application/vnd.openxmlformats-officedocument."}},
        {"OpenDocument", {"application/vnd.oasis.opendocument."}},
        {"Word-Dokument", {"application/msword"}},
        {"Excel-Dokument", {"application/vnd.ms-excel"}},
        {"PowerPoint-Dokument", {"application/vnd.ms-powerpoint"}},
        {"Schrift",
         {"font/", "application/x-font-ttf", "application/x-font-otf", "application/vnd.ms-opentype",
          "application/x-font-type1", "application/x-font-pcf", "application/x-font-bdf", "application/font-woff"}},
    }};
    return r;
}

// The pattern's last character picks the comparison: "image/" accepts "image/png", while
// "application/vnd.ms-excel" accepts that exact name and no longer one.
bool passt(const QString& name, std::string_view muster) {
    const QString m = QString::fromUtf8(muster.data(), static_cast<qsizetype>(muster.size()));
    if (muster.ends_with('/') || muster.ends_with('.')) return name.startsWith(m);
    return name == m;
}

// The office formats are ZIP files underneath; they take their own row before "Archiv" catches them.
bool ist_buero(const QStringList& namen) {
    // One hit among the type and its ancestors is enough; entscheiden then skips the "Archiv" row,
    // which stands before the office rows and would win through a ZIP ancestor.
    for (const QString& n : namen)
        if (n.startsWith("application/vnd.openxmlformats-officedocument.") ||
            n.startsWith("application/vnd.oasis.opendocument."))
            return true;
    return false;
}

bool ist_iwork(const QString& name) {
    return name.startsWith("application/vnd.apple.pages") || name.startsWith("application/vnd.apple.numbers") ||
           name.startsWith("application/vnd.apple.keynote") || name.startsWith("application/x-iwork-");
}

}  // namespace

// Walks the bytes one character at a time, with i at a lead byte on each round. Empty input is
// text.
Art nach_inhalt(std::string_view b, bool voll) {
    if (b.empty()) return {true, "leere Datei"};
    // NUL is valid UTF-8, so the walk below would let it pass; it has to be ruled out first.
    if (b.find('\0') != std::string_view::npos) return {false, "Binärdaten"};
    std::size_t i = 0;
    while (i < b.size()) {
        const auto c = static_cast<unsigned char>(b[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the number n of following bytes and the top bits of the code point.
        // For C3 A4, n is 1 and cp starts as 3; the next byte makes it (3 << 6) | 0x24 = 0xE4. A
        // stray following byte such as 0x80 ends in the last branch.
        if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07;
        else return {false, "kein UTF-8"};
        std::size_t k = 1;
        for (; k <= n && i + k < b.size(); ++k) {
            const auto f = static_cast<unsigned char>(b[i + k]);
            if ((f & 0xC0) != 0x80) return {false, "kein UTF-8"};
            cp = (cp << 6) | (f & 0x3F);
        }
        if (k <= n) {
            // The bytes end inside a character: fine only when the limit cut it.
            return voll && b.size() - i <= 3 ? Art{true, "UTF-8-Text"} : Art{false, "kein UTF-8"};
        }
        // Well-formed bit patterns can still be illegal: overlong forms (C0 AF gives 0x2F, which
        // fits in one byte), values above 0x10FFFF and surrogates.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return {false, "kein UTF-8"};
        i += n + 1;
    }
    return {true, "UTF-8-Text"};
}

Art entscheiden(const std::string& pfad) {
    const auto schnitt = pfad.rfind('/');
    // Only the last path component counts, so the dot in "/a.d/notiz" is not taken for an
    // extension.
    const std::string_view name = schnitt == std::string::npos ? std::string_view(pfad) : std::string_view(pfad).substr(schnitt + 1);
    const auto punkt = name.rfind('.');
    if (punkt != std::string_view::npos && punkt + 1 < name.size()) {
        static const QMimeDatabase db;
        const QString endung = QString::fromStdString(lk_vfs::utf8_reparieren(name.substr(punkt + 1)));
        // MatchExtension goes by the name alone, so a made-up base name will do. Only the last
        // extension is asked: "a.tar.gz" becomes "x.gz".
        const QMimeType typ = db.mimeTypeForFile("x." + endung, QMimeDatabase::MatchExtension);
        if (typ.isValid() && !typ.isDefault()) {
            if (ist_iwork(typ.name())) return {false, "Typ iWork-Dokument"};
            QStringList namen = typ.allAncestors();
            namen.prepend(typ.name());
            const bool buero = ist_buero(namen);
            // Rows are the outer loop, so an earlier row wins even when it matches just a distant
            // ancestor and a later row matches the type itself.
            for (const Reihe& r : reihen()) {
                if (buero && r.etikett == "Archiv") continue;
                for (const QString& n : namen)
                    for (std::string_view m : r.namen)
                        if (passt(n, m)) return {false, "Typ " + std::string(r.etikett)};
            }
        }
    }
    const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {false, "nicht lesbar: " + lk_vfs::IoFehler::aus_errno(errno).text};
    std::string puffer(LESEN_HOECHSTENS, '\0');
    std::size_t gelesen = 0;
    // read may deliver less than asked, so it is repeated until the buffer is full or the file
    // ends.
    while (gelesen < puffer.size()) {
        const ssize_t n = ::read(fd, puffer.data() + gelesen, puffer.size() - gelesen);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first because close may overwrite errno.
            const int fehler = errno;
            ::close(fd);
            return {false, "nicht lesbar: " + lk_vfs::IoFehler::aus_errno(fehler).text};
        }
        if (n == 0) break;
        gelesen += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Only the bytes read are passed on; the unused rest of the buffer is NUL and would turn each
    // shorter file into "Binärdaten".
    return nach_inhalt(std::string_view(puffer).substr(0, gelesen), gelesen == LESEN_HOECHSTENS);
}

}  // namespace textart
