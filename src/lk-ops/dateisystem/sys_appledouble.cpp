// AppleDouble: the container in which archives carry an entry's metadata. We read and write the Finder-info
// entry with its ATTR block of extended attributes; the resource fork stays empty.
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "lk-ops/dateisystem/sys.h"
#include "lk-ops/dateisystem/sys_intern.h"

namespace lk_ops::sys {

namespace {
constexpr std::uint32_t MAGIE = 0x00051607;
constexpr std::uint32_t VERSION = 0x00020000;
constexpr std::uint32_t FINDER_INFO = 9;
constexpr std::uint32_t RESSOURCEN = 2;
// The 26 bytes are magic (4), version (4), filler (16) and entry count (2). Each descriptor holds
// id, offset and length of 4 bytes each, so KOPF is 50 and the Finder info begins there.
constexpr std::size_t KOPF = 26 + 2 * 12;  // header and two entry descriptors
constexpr std::size_t FINDER_DATEN = 32;
// The tag, five 32-bit fields and 8 reserved bytes take 32, then two 16-bit fields follow: flags
// at 32 and the attribute count at 34, where the reader looks for it.
constexpr std::size_t ATTR_KOPF = 36;

// Appends big-endian, highest byte first: 0x00051607 becomes 00 05 16 07.
void u32(std::string& s, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void u16(std::string& s, std::uint16_t v) {
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v & 0xFF));
}
// Overwrites four bytes already in `s`, for fields whose value is known only once the rest is
// written.
void u32_bei(std::string& s, std::size_t pos, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[pos + i] = static_cast<char>((v >> (8 * (3 - i))) & 0xFF);
}
// None when fewer than four bytes are left at `pos`. The cast to unsigned char keeps bytes from
// 0x80 up from being sign-extended into the higher bits.
std::optional<std::uint32_t> l32(std::string_view s, std::size_t pos) {
    if (pos + 4 > s.size()) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[pos + i]);
    return v;
}
std::optional<std::uint16_t> l16(std::string_view s, std::size_t pos) {
    if (pos + 2 > s.size()) return std::nullopt;
    return static_cast<std::uint16_t>((static_cast<unsigned char>(s[pos]) << 8) | static_cast<unsigned char>(s[pos + 1]));
}
// Rounds up to a multiple of 4: 18 gives 20, and 20 stays 20.
std::size_t auf4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

IoFehler kaputt() { return IoFehler::eigen(lk_vfs::IoArt::InvalidData, "AppleDouble-Daten beschädigt"); }

// The user.* attributes of a path (not following a link).
Ergebnis<std::vector<std::pair<std::string, std::string>>> attribute(const std::string& ganz) {
    const intern::Ort ort(ganz);
    const std::string pfad = ort.kurz();
    std::vector<std::pair<std::string, std::string>> aus;
    ssize_t l = ::llistxattr(pfad.c_str(), nullptr, 0);
    if (l < 0) return std::unexpected(IoFehler::aus_errno(errno));
    std::string liste(static_cast<std::size_t>(l), '\0');
    l = ::llistxattr(pfad.c_str(), liste.data(), liste.size());
    if (l < 0) return std::unexpected(IoFehler::aus_errno(errno));
    liste.resize(static_cast<std::size_t>(l));
    // The list is a run of NUL-terminated names, so each step skips one name and its NUL.
    for (std::size_t i = 0; i < liste.size();) {
        const std::string name(liste.c_str() + i);
        i += name.size() + 1;
        // Names in other namespaces, such as the system.* ones that hold ACLs, are left out.
        if (!name.starts_with("user.")) continue;
        ssize_t n = ::lgetxattr(pfad.c_str(), name.c_str(), nullptr, 0);
        if (n < 0) return std::unexpected(IoFehler::aus_errno(errno));
        std::string wert(static_cast<std::size_t>(n), '\0');
        n = ::lgetxattr(pfad.c_str(), name.c_str(), wert.data(), wert.size());
        if (n < 0) return std::unexpected(IoFehler::aus_errno(errno));
        wert.resize(static_cast<std::size_t>(n));
        aus.emplace_back(name, std::move(wert));
    }
    return aus;
}
}  // namespace

Ergebnis<std::optional<std::string>> appledouble(const std::string& pfad) {
    if (auto f = intern::nullbyte(pfad)) return std::unexpected(*f);
    auto attr = attribute(pfad);
    if (!attr) return std::unexpected(umhuellen("Metadaten lesen", attr.error()));
    if (attr->empty()) return std::optional<std::string>();
    // Names with their NUL must fit one length byte.
    std::erase_if(*attr, [](const auto& a) { return a.first.size() + 1 > 255; });
    // The filter may have emptied the list: a name of 254 bytes still fits with its NUL, one of
    // 255 does not.
    if (attr->empty()) return std::optional<std::string>();

    std::string s;
    u32(s, MAGIE);
    u32(s, VERSION);
    s.append(16, ' ');
    u16(s, 2);
    u32(s, FINDER_INFO);
    u32(s, static_cast<std::uint32_t>(KOPF));
    const std::size_t finder_laenge_pos = s.size();
    u32(s, 0);
    u32(s, RESSOURCEN);
    const std::size_t res_pos = s.size();
    u32(s, 0);
    u32(s, 0);
    s.append(FINDER_DATEN, '\0');
    s.append(2, '\0');  // the ATTR block starts on a 4-byte boundary
    const std::size_t attr_start = s.size();
    std::size_t eintraege = 0;
    // Must count exactly what the entry loop below writes: 11 fixed bytes, the name, its NUL and
    // the padding. Padding from 0 here matches padding by file position there, because the entries
    // start at 50 + 32 + 2 + 36 = 120, a multiple of 4. With only "user.a" this gives 18, rounded
    // to 20, so the values start at 140.
    for (const auto& [n, w] : *attr) eintraege = auf4(eintraege + 11 + n.size() + 1);
    const std::size_t daten_start = attr_start + ATTR_KOPF + eintraege;
    std::size_t daten_laenge = 0;
    for (const auto& [n, w] : *attr) daten_laenge += w.size();
    s += "ATTR";
    u32(s, 0);
    const std::size_t gesamt_pos = s.size();
    u32(s, 0);
    u32(s, static_cast<std::uint32_t>(daten_start));
    u32(s, static_cast<std::uint32_t>(daten_laenge));
    s.append(12, '\0');
    u16(s, 0);
    u16(s, static_cast<std::uint16_t>(attr->size()));
    // Value offsets count from the start of the file, not of the ATTR block, and follow the order
    // in which the values are appended after the entries.
    std::size_t versatz = daten_start;
    for (const auto& [n, w] : *attr) {
        u32(s, static_cast<std::uint32_t>(versatz));
        u32(s, static_cast<std::uint32_t>(w.size()));
        u16(s, 0);
        s.push_back(static_cast<char>(n.size() + 1));
        s += n;
        s.push_back('\0');
        s.append(auf4(s.size()) - s.size(), '\0');
        versatz += w.size();
    }
    for (const auto& [n, w] : *attr) s += w;
    // The total also counts from the start of the file. For "user.a" with a value of two bytes the
    // file ends at 142, so the Finder entry is 142 - 50 = 92 long and the empty resource fork is
    // placed at 142.
    u32_bei(s, gesamt_pos, static_cast<std::uint32_t>(s.size()));
    u32_bei(s, finder_laenge_pos, static_cast<std::uint32_t>(s.size() - KOPF));
    u32_bei(s, res_pos, static_cast<std::uint32_t>(s.size()));
    return std::optional<std::string>(std::move(s));
}

Ergebnis<void> appledouble_anhaengen(std::string_view d, const std::string& ziel) {
    if (auto f = intern::nullbyte(ziel)) return std::unexpected(*f);
    // Data shorter than four bytes gives none, which is unequal to the magic as well and is
    // rejected here.
    if (l32(d, 0) != MAGIE) return std::unexpected(kaputt());
    const intern::Ort ort(ziel);
    // `kurz` may lead through a folder that `ort` keeps open, so `ort` has to live as long as
    // `kurz` is used.
    const std::string kurz = ort.kurz();
    const auto anzahl = l16(d, 24);
    if (!anzahl) return std::unexpected(kaputt());
    for (std::size_t i = 0; i < *anzahl; ++i) {
        const auto id = l32(d, 26 + 12 * i), ab = l32(d, 30 + 12 * i), laenge = l32(d, 34 + 12 * i);
        if (!id || !ab || !laenge) return std::unexpected(kaputt());
        // An entry of 70 bytes or less has no room for an attribute after the ATTR header; it is
        // passed over and does not count as damaged.
        if (*id != FINDER_INFO || *laenge <= FINDER_DATEN + 2 + ATTR_KOPF) continue;
        if (static_cast<std::size_t>(*ab) + *laenge > d.size()) return std::unexpected(kaputt());
        const std::size_t a = *ab + FINDER_DATEN + 2;
        if (d.substr(a, 4) != "ATTR") continue;
        const auto zahl = l16(d, a + 34);
        if (!zahl) return std::unexpected(kaputt());
        std::size_t p = a + ATTR_KOPF;
        for (std::size_t k = 0; k < *zahl; ++k) {
            const auto versatz = l32(d, p), wlaenge = l32(d, p + 4);
            // The fixed part of the entry has to be there before its name length at p + 10 is
            // read.
            if (!versatz || !wlaenge || p + 11 > d.size()) return std::unexpected(kaputt());
            const std::size_t nlaenge = static_cast<unsigned char>(d[p + 10]);
            if (nlaenge == 0 || p + 11 + nlaenge > d.size()) return std::unexpected(kaputt());
            std::string name(d.substr(p + 11, nlaenge));
            while (!name.empty() && name.back() == '\0') name.pop_back();
            // The next entry starts on a 4-byte boundary of the file, as the writer pads it: 120 +
            // 11 + 7 = 138 leads to 140.
            p = auf4(p + 11 + nlaenge);
            // Checked before `substr`, which throws for an offset past the end. A name made only
            // of NULs is rejected too.
            if (static_cast<std::size_t>(*versatz) + *wlaenge > d.size() || name.empty()) return std::unexpected(kaputt());
            if (!name.starts_with("user.")) name = "user." + name;
            const std::string_view wert = d.substr(*versatz, *wlaenge);
            // Flags 0 create the attribute or replace one of the same name. Those set before a
            // later error stay on the target.
            if (::lsetxattr(kurz.c_str(), name.c_str(), wert.data(), wert.size(), 0) != 0)
                return std::unexpected(IoFehler::aus_errno(errno));
        }
    }
    return {};
}

}  // namespace lk_ops::sys
