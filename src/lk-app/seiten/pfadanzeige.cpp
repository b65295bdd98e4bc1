/*
 * Derives display texts and symbol names from paths and expands a typed "~". Most functions work
 * on the text alone; symbol also asks the file system about devices, and laufwerk_name asks Qt for
 * the volume. The local eltern steers both symbol and reiter_titel, where an empty result means
 * that there is no folder above. Tab titles are repaired to valid UTF-8 first and shortened last.
 */
#include "lk-app/seiten/pfadanzeige.h"

#include <sys/stat.h>

#include <QStorageInfo>
#include <QString>
#include <QVariant>

#include <cstdlib>
#include <fmt/format.h>

#include "lk-app/server/entfernt.h"
#include "lk-vfs/lib.h"

namespace pfadanzeige {

namespace {

std::optional<std::string> home() {
    const char* h = std::getenv("HOME");
    if (!h) return std::nullopt;
    return std::string(h);
}

// Unlike seite::eltern this keeps relative paths relative: "/a/b" gives "/a", "a/b" gives "a",
// "/a" gives "/". Both "/" and a lone "a" give an empty string.
std::string eltern(std::string_view pfad) {
    auto b = lk_vfs::pfad_teile(pfad);
    if (b.empty()) return {};
    b.pop_back();
    std::string r = pfad.starts_with('/') ? "/" : "";
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i) r += '/';
        r += b[i];
    }
    return r;
}

// A mounted volume: the folder lies on another device than its parent.
bool ist_einhaengepunkt(const std::string& pfad, const std::string& oben) {
    struct stat a {}, b {};
    // If either path cannot be read, the folder counts as an ordinary one.
    if (::stat(pfad.c_str(), &a) != 0 || ::stat(oben.c_str(), &b) != 0) return false;
    return S_ISDIR(a.st_mode) && a.st_dev != b.st_dev;
}

std::size_t zeichen_zahl(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

std::string tilde(std::string_view text) {
    if (text == "~") {
        if (auto h = home()) return *h;
        return std::string(text);
    }
    if (text.starts_with("~/")) {
        auto h = home();
        if (!h) return std::string(text);
        std::string r = *h;
        // Avoids a double slash when HOME itself ends in one.
        if (r.empty() || r.back() != '/') r += '/';
        r += text.substr(2);
        return r;
    }
    return std::string(text);
}

std::string name_von(std::string_view pfad) {
    const auto b = lk_vfs::pfad_teile(pfad);
    if (b.empty() || b.back() == "..") return lk_vfs::utf8_reparieren(pfad);
    return lk_vfs::utf8_reparieren(b.back());
}

std::string server_anzeige(std::string_view basis, std::string_view pfad) {
    if (pfad.starts_with('/')) pfad.remove_prefix(1);
    std::string r(basis);
    // A path of "/" or nothing returns the base exactly as given, with no slash added.
    if (pfad.empty()) return r;
    if (r.empty() || r.back() != '/') r += '/';
    r += pfad;
    return r;
}

std::optional<std::string> pfad_aus(const QVariant& daten) {
    // The type is checked first because toString would also turn numbers and other types into
    // text.
    if (daten.typeId() != QMetaType::QString) return std::nullopt;
    return daten.toString().toStdString();
}

std::string symbol(std::string_view pfad) {
    const auto oben = eltern(pfad);
    if (oben.empty()) return "internaldrive";
    // Comes before the home test, so a home folder that is itself a mounted volume shows as a
    // drive. The text comparison runs first and spares the two stat calls below "/Volumes".
    if (lk_vfs::gleicher_pfad(oben, "/Volumes") || ist_einhaengepunkt(std::string(pfad), oben)) return "internaldrive";
    if (auto h = home(); h && lk_vfs::gleicher_pfad(pfad, *h)) return "house";
    return "folder";
}

std::string themen_symbol(std::string_view symbol) {
    if (symbol == "internaldrive") return "drive-harddisk";
    if (symbol == "house") return "user-home";
    return "folder";
}

std::optional<std::string> verbindungs_wurzel(std::string_view pfad) {
    auto ort = entfernt::zerlegen(pfad);
    if (!ort || ort->pfad != "/") return std::nullopt;
    return ort->name;
}

std::string titel_kuerzen(std::string_view titel) {
    if (zeichen_zahl(titel) < 23) return std::string(titel);
    std::size_t zeichen = 0, i = 0;
    for (; i < titel.size(); ++i) {
        if ((static_cast<unsigned char>(titel[i]) & 0xC0) != 0x80) {
            // Stops at the first byte of the 22nd character, so no multi-byte character is split.
            // A title of 22 characters stays whole; one of 23 becomes 21 plus "…".
            if (zeichen == 21) break;
            ++zeichen;
        }
    }
    return std::string(titel.substr(0, i)) + "…";
}

std::string laufwerk_name(std::string_view pfad) {
    QStorageInfo info(QString::fromUtf8(pfad.data(), static_cast<qsizetype>(pfad.size())));
    const auto name = info.isValid() ? info.displayName() : QString();
    // Falls back to the path, so the title does not end up empty for a volume without a name.
    return name.isEmpty() ? std::string(pfad) : name.toStdString();
}

std::string reiter_titel(std::string_view pfad, const std::optional<std::string>& suchtitel) {
    std::string t;
    // A search title wins over any path. The connection name is tried before the folder name, and
    // the drive name is left for paths without a parent.
    if (suchtitel) t = *suchtitel;
    else if (auto name = verbindungs_wurzel(pfad)) t = *name;
    else if (!eltern(pfad).empty()) t = name_von(pfad);
    else t = laufwerk_name(pfad);
    return titel_kuerzen(lk_vfs::utf8_reparieren(t));
}

std::string KopfText::zusatz_text() const { return zusatz.empty() ? std::string() : fmt::format("   {}", zusatz); }

KopfText kopf_text(std::string_view text, bool fett, std::string_view zusatz) {
    return KopfText{std::string(text), fett, std::string(zusatz), 2};
}

std::string smb_zeile(std::string_view beschriftung, const std::vector<std::string>& zeilen) {
    std::string host;
    for (const auto& z : zeilen) {
        // Only the first line that begins exactly with "host: " counts; an indented one is passed
        // over. The line host: "nas" yields nas, and without a match the brackets stay empty.
        if (!z.starts_with("host: ")) continue;
        std::string_view h(z);
        h.remove_prefix(6);
        while (h.starts_with('"')) h.remove_prefix(1);
        while (h.ends_with('"')) h.remove_suffix(1);
        host = h;
        break;
    }
    return fmt::format("• {} ({})", beschriftung, host);
}

}  // namespace pfadanzeige
