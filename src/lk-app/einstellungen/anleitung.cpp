/*
 * Brings the user's copy of the manual up to date at program start by comparing three hashes: that
 * of the built-in text, that of the copy on disk and the one kept in anleitung.stand. Each path
 * writes the text before its hash, so a run that stops in between is put right at the next start.
 * A failed write, or a failure to read the copy, goes back to the caller as the error. The rest
 * fetches the built-in text and logo from Qt resources and joins the two.
 */
#include "lk-app/einstellungen/anleitung.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "lk-app/einstellungen/konfig.h"
#include "lk-vfs/lib.h"

namespace anleitung {

namespace {

std::string_view getrimmt(std::string_view t) {
    return lk_vfs::ohne_ascii_leerraum(t);
}

// The stand file's hash: up to 16 hexadecimal digits in either case, optionally after one "+".
std::optional<std::uint64_t> stand_lesen(const std::filesystem::path& p) {
    auto text = konfig::lesen(p);
    if (!text) return std::nullopt;
    std::string_view t = getrimmt(*text);
    if (t.starts_with('+')) t.remove_prefix(1);
    // Sixteen hexadecimal digits fill exactly 64 bits, so this limit also rules out overflow; a
    // lone "+" is empty by now.
    if (t.empty() || t.size() > 16) return std::nullopt;
    std::uint64_t n = 0;
    auto [ende, fehler] = std::from_chars(t.data(), t.data() + t.size(), n, 16);
    // from_chars stops at the first character it cannot use, so the end must be checked as well:
    // "12xy" would otherwise count as 0x12.
    if (fehler != std::errc() || ende != t.data() + t.size()) return std::nullopt;
    return n;
}

std::expected<void, lk_vfs::IoFehler> stand_schreiben(std::uint64_t n) {
    return konfig::ersetzen(konfig::ordner() / "anleitung.stand", fmt::format("{:016x}\n", n));
}

std::string aus_ressource(const char* name) {
    QFile f(QString::fromUtf8(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

}  // namespace

std::string_view name(Ergebnis::Art art) {
    switch (art) {
    case Ergebnis::Art::Angelegt: return "Angelegt";
    case Ergebnis::Art::Aktuell: return "Aktuell";
    case Ergebnis::Art::Ersetzt: return "Ersetzt";
    case Ergebnis::Art::Daneben: return "Daneben";
    }
    return "";
}

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Unsigned, because a signed byte from 0x80 up would be sign-extended and change the upper
    // bits of the hash too.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

const std::string& eingebaut() {
    static const std::string text = aus_ressource(":/anleitung.md");
    return text;
}

std::string logo_png() {
    QSvgRenderer svg(QStringLiteral(":/logo.svg"));
    QImage bild(256, 256, QImage::Format_ARGB32_Premultiplied);
    bild.fill(Qt::transparent);
    {
        // The block ends the painter before the image is saved.
        QPainter maler(&bild);
        svg.render(&maler);
    }
    QByteArray png;
    QBuffer puffer(&png);
    puffer.open(QIODevice::WriteOnly);
    bild.save(&puffer, "PNG");
    return std::string(png.constData(), static_cast<std::size_t>(png.size()));
}

std::filesystem::path pfad() { return konfig::ordner() / "anleitung.md"; }

std::expected<Ergebnis, lk_vfs::IoFehler> beim_start(std::string_view version) {
    return beim_start_mit(version, eingebaut());
}

std::expected<Ergebnis, lk_vfs::IoFehler> beim_start_mit(std::string_view version, std::string_view text) {
    using A = Ergebnis::Art;
    const std::uint64_t n = fnv1a(text);
    const auto kopie = pfad();
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as a copy.
    if (!std::filesystem::exists(std::filesystem::symlink_status(kopie, ec))) {
        if (auto r = konfig::ersetzen(kopie, text); !r) return std::unexpected(r.error());
        if (auto r = stand_schreiben(n); !r) return std::unexpected(r.error());
        return Ergebnis{A::Angelegt};
    }
    auto gelesen = konfig::lesen(kopie);
    if (!gelesen) return std::unexpected(gelesen.error());
    const std::uint64_t u = fnv1a(lk_vfs::utf8_reparieren(*gelesen));
    const auto s = stand_lesen(konfig::ordner() / "anleitung.stand");
    if (u == n) {
        // An empty optional differs from every number, so a missing or malformed stand is written
        // anew here as well.
        if (s != n)
            if (auto r = stand_schreiben(n); !r) return std::unexpected(r.error());
        return Ergebnis{A::Aktuell};
    }
    // The copy is still what the stand recorded, so it holds no changes of the user's: copy A,
    // stand A and built-in B give copy B, stand B. Were the stand written first and the copy then
    // failed, stand B beside copy A would look like an edited copy and the old text would stay.
    if (s && *s == u) {
        if (auto r = konfig::ersetzen(kopie, text); !r) return std::unexpected(r.error());
        if (auto r = stand_schreiben(n); !r) return std::unexpected(r.error());
        return Ergebnis{A::Ersetzt};
    }
    // An edited copy whose stand already names this built-in text: copy C, stand A and built-in B
    // end in Daneben with stand B, and later starts return here.
    if (s && *s == n) return Ergebnis{A::Aktuell};
    const auto daneben = konfig::ordner() / fmt::format("anleitung-{}.md", version);
    if (!std::filesystem::exists(std::filesystem::symlink_status(daneben, ec)))
        if (auto r = konfig::ersetzen(daneben, text); !r) return std::unexpected(r.error());
    if (auto r = stand_schreiben(n); !r) return std::unexpected(r.error());
    return Ergebnis{A::Daneben, daneben};
}

std::string mit_logo(std::string_view text, std::string_view png) {
    constexpr std::string_view MARKE = "<!-- logo -->";
    const auto i = text.find(MARKE);
    if (i == std::string_view::npos) return std::string(text);
    const QByteArray b64 = QByteArray(png.data(), static_cast<qsizetype>(png.size())).toBase64();
    std::string aus(text.substr(0, i));
    aus += fmt::format("<p><img src=\"data:image/png;base64,{}\" width=\"112\" alt=\"Larkspan\"></p>",
                       std::string_view(b64.constData(), static_cast<std::size_t>(b64.size())));
    aus += text.substr(i + MARKE.size());
    return aus;
}

}  // namespace anleitung
