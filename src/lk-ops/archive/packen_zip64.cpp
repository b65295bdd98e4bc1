// Mending the large-file fields of a finished ZIP's central directory (see packen.h).
#include "lk-ops/archive/packen.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace lk_ops::packen {

namespace {

using lk_vfs::IoFehler;

// Stands in both roles below: the mark that sends a reader to the large-file record, and the plain
// value 4,294,967,295 that looks the same.
constexpr std::uint32_t VOLL32 = 0xFFFFFFFFu;

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// The cast comes before the shift because a 16-bit value is promoted to int, where shifting a set
// top bit by 16 would overflow.
std::uint32_t le32(const unsigned char* p) { return le16(p) | static_cast<std::uint32_t>(le16(p + 2)) << 16; }
std::uint64_t le64(const unsigned char* p) { return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32; }
// Writes the low bytes, lowest first, whatever the host's byte order. Higher bits are dropped
// without notice, so the value has to fit the field.
void setze16(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 2; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void setze32(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void setze64(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void anhaengen(std::vector<unsigned char>& v, std::uint64_t wert, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(static_cast<unsigned char>(wert >> (8 * i)));
}

// Where the finished archive lies: a local file, or its last part held in memory before it is sent.
struct Zugriff {
    // Size of the whole archive, even when just its tail is in memory; the offsets passed to both
    // functions count from the archive's start.
    std::uint64_t groesse;
    // Fills all the bytes asked for or returns an error, so callers never handle a short read.
    std::function<std::expected<void, IoFehler>(unsigned char*, std::size_t, std::uint64_t)> lesen;
    // Replaces everything from `ab` to the end.
    std::function<std::expected<void, IoFehler>(const unsigned char*, std::size_t, std::uint64_t)> ersetzen_ab;
};

// The descriptor is borrowed: it has to stay open while the result is in use and is not closed
// here. Positioned reads and writes leave its file offset alone.
Zugriff datei_zugriff(int fd, std::uint64_t groesse) {
    Zugriff z;
    z.groesse = groesse;
    z.lesen = [fd](unsigned char* ziel, std::size_t n, std::uint64_t ab) -> std::expected<void, IoFehler> {
        while (n > 0) {
            const ssize_t r = ::pread(fd, ziel, n, static_cast<off_t>(ab));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return std::unexpected(IoFehler::aus_errno(errno));
            // Zero bytes means the file has ended; without this exit the loop would never finish.
            if (r == 0) return std::unexpected(IoFehler::eigen(lk_vfs::IoArt::UnexpectedEof, "ZIP kürzer als erwartet"));
            ziel += r;
            n -= static_cast<std::size_t>(r);
            ab += static_cast<std::uint64_t>(r);
        }
        return {};
    };
    z.ersetzen_ab = [fd](const unsigned char* d, std::size_t n, std::uint64_t ab) -> std::expected<void, IoFehler> {
        // Taken before the loop, which moves `ab` and counts `n` down.
        const std::uint64_t ende = ab + n;
        while (n > 0) {
            const ssize_t w = ::pwrite(fd, d, n, static_cast<off_t>(ab));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return std::unexpected(w < 0 ? IoFehler::aus_errno(errno) : IoFehler::aus_errno(EIO));
            d += w;
            n -= static_cast<std::size_t>(w);
            ab += static_cast<std::uint64_t>(w);
        }
        // Cuts off what is left of the old tail if the new one is shorter. After a longer one the
        // file already ends here.
        if (::ftruncate(fd, static_cast<off_t>(ende)) != 0) return std::unexpected(IoFehler::aus_errno(errno));
        return {};
    };
    return z;
}

// True when the extra field holds a large-file record.
bool hat_zip64(const unsigned char* extra, std::size_t laenge) {
    for (std::size_t i = 0; i + 4 <= laenge;) {
        const std::uint16_t id = le16(extra + i);
        const std::uint16_t l = le16(extra + i + 2);
        if (id == 0x0001) return true;
        i += 4 + l;
    }
    return false;
}


// Reads from the back: end record, large-file end record if there is one, then the directory they
// point to. A mended copy is built in memory and written in one call at the end, so every return
// of false leaves the archive as it was.
std::expected<bool, IoFehler> nachtragen(const Zugriff& z) {
    const std::uint64_t groesse = z.groesse;
    auto alles_lesen = [&](unsigned char* ziel, std::size_t n, std::uint64_t ab) { return z.lesen(ziel, n, ab); };
    // We write no archive comment: the end record is the last 22 bytes.
    if (groesse < 22) return false;
    unsigned char ende[22];
    if (auto r = alles_lesen(ende, sizeof ende, groesse - 22); !r) return std::unexpected(r.error());
    if (std::memcmp(ende, "PK\x05\x06", 4) != 0 || le16(ende + 20) != 0) return false;
    std::uint64_t cd_ort = le32(ende + 16);
    std::uint64_t cd_laenge = le32(ende + 12);
    std::uint64_t z64_ende = 0;  // where the large-file end record lies; 0: there is none
    // 98 bytes is the least that holds the end record, the 20-byte pointer before it and the
    // 56-byte record the pointer leads to.
    if (groesse >= 22 + 20 + 56) {
        unsigned char zeiger[20];
        if (auto r = alles_lesen(zeiger, sizeof zeiger, groesse - 42); !r) return std::unexpected(r.error());
        if (std::memcmp(zeiger, "PK\x06\x07", 4) == 0) {
            z64_ende = le64(zeiger + 8);
            unsigned char satz[56];
            if (z64_ende + 56 > groesse - 42) return false;
            if (auto r = alles_lesen(satz, sizeof satz, z64_ende); !r) return std::unexpected(r.error());
            if (std::memcmp(satz, "PK\x06\x06", 4) != 0) return false;
            // These 64-bit values replace the ones from the end record, which may be mere marks.
            cd_laenge = le64(satz + 40);
            cd_ort = le64(satz + 48);
        }
    }
    const std::uint64_t cd_ende = z64_ende ? z64_ende : groesse - 22;
    // The directory must end exactly where the end records begin: in 1,000 bytes without
    // large-file records that is 978, so a start of 900 needs a length of 78. Testing the start
    // first keeps the subtraction from wrapping, and the 2 GiB limit bounds the memory taken
    // below.
    if (cd_ort > cd_ende || cd_ende - cd_ort != cd_laenge || cd_laenge > (std::uint64_t{1} << 31)) return false;

    std::vector<unsigned char> alt(static_cast<std::size_t>(cd_laenge));
    if (auto r = alles_lesen(alt.data(), alt.size(), cd_ort); !r) return std::unexpected(r.error());
    std::vector<unsigned char> neu;
    neu.reserve(alt.size());
    std::uint64_t eintraege = 0;
    bool geaendert = false;
    for (std::size_t i = 0; i < alt.size();) {
        if (alt.size() - i < 46 || std::memcmp(&alt[i], "PK\x01\x02", 4) != 0) return false;
        const unsigned char* k = &alt[i];
        const std::size_t n = le16(k + 28), x = le16(k + 30), c = le16(k + 32);
        if (alt.size() - i < 46 + n + x + c) return false;
        // An index, not a pointer, since appending may move the buffer.
        const std::size_t anfang = neu.size();
        // The entry's comment is held back until after the new record, which has to be part of the
        // extra field.
        neu.insert(neu.end(), k, k + 46 + n + x);
        const bool u = le32(k + 24) == VOLL32, g = le32(k + 20) == VOLL32, o = le32(k + 42) == VOLL32;
        if ((u || g || o) && !hat_zip64(k + 46 + n, x)) {
            // A field holding the mark without a record means its value is the mark itself.
            const int felder = u + g + o;
            anhaengen(neu, 0x0001, 2);
            // Counts the data without the 4-byte header: two marked fields give 16, and the extra
            // field grows by 20.
            anhaengen(neu, 8u * static_cast<unsigned>(felder), 2);
            // All values are equal, so their order needs no care; the 32-bit fields keep the mark.
            for (int f = 0; f < felder; ++f) anhaengen(neu, VOLL32, 8);
            setze16(&neu[anfang + 30], x + 4 + 8 * static_cast<std::size_t>(felder));
            // Large-file fields need version 4.5 to extract; a higher demand stays.
            if (le16(&neu[anfang + 6]) < 45) setze16(&neu[anfang + 6], 45);
            geaendert = true;
        }
        neu.insert(neu.end(), k + 46 + n + x, k + 46 + n + x + c);
        i += 46 + n + x + c;
        ++eintraege;
    }
    // The end record may call for the large-file end record in the same way.
    const bool z64_noetig = z64_ende == 0 && (cd_ort == VOLL32 || le16(ende + 10) == 0xFFFF || le32(ende + 12) == VOLL32);
    if (!geaendert && !z64_noetig) return false;

    std::vector<unsigned char> schwanz = std::move(neu);
    const std::uint64_t neue_laenge = schwanz.size();
    if (z64_ende || z64_noetig) {
        // The directory keeps its start and only grows, so the record follows it: start 1,000 and
        // length 300 put it at 1,300, the pointer at 1,356 and the end record at 1,376.
        const std::uint64_t satz_ort = cd_ort + neue_laenge;
        std::vector<unsigned char> satz(56);
        if (z64_ende) {
            // Nothing has been written yet, so the old record is still in place; its counts and
            // directory start remain valid.
            if (auto r = alles_lesen(satz.data(), satz.size(), z64_ende); !r) return std::unexpected(r.error());
        } else {
            std::memcpy(satz.data(), "PK\x06\x06", 4);
            // The record's size leaves out its signature and this field: 56 - 12 = 44.
            setze64(&satz[4], 44);
            setze16(&satz[12], 0x032D);  // made by: Unix, 4.5
            setze16(&satz[14], 45);
            setze64(&satz[24], eintraege);
            setze64(&satz[32], eintraege);
            setze64(&satz[48], cd_ort);
        }
        setze64(&satz[40], neue_laenge);
        schwanz.insert(schwanz.end(), satz.begin(), satz.end());
        unsigned char zeiger[20] = {'P', 'K', 6, 7};
        setze64(zeiger + 8, satz_ort);
        setze32(zeiger + 16, 1);
        schwanz.insert(schwanz.end(), zeiger, zeiger + 20);
    }
    setze32(ende + 12, std::min<std::uint64_t>(neue_laenge, VOLL32));
    schwanz.insert(schwanz.end(), ende, ende + 22);
    if (auto r = z.ersetzen_ab(schwanz.data(), schwanz.size(), cd_ort); !r) return std::unexpected(r.error());
    return true;
}

}  // namespace

std::expected<bool, IoFehler> zip64_nachtragen(int fd) {
    // `struct` is needed to name the type, as a function is also called stat.
    struct ::stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(IoFehler::aus_errno(errno));
    return nachtragen(datei_zugriff(fd, static_cast<std::uint64_t>(st.st_size)));
}

std::expected<bool, IoFehler> zip64_nachtragen(std::string& schwanz, std::uint64_t ab) {
    Zugriff z;
    z.groesse = ab + schwanz.size();
    // The lambdas hold references to the parameters, which is fine as `z` does not outlive this
    // call.
    z.lesen = [&](unsigned char* ziel, std::size_t n, std::uint64_t von) -> std::expected<void, IoFehler> {
        // A directory that begins before the buffer ends in an error, not in false.
        if (von < ab || von - ab + n > schwanz.size())
            return std::unexpected(IoFehler::eigen(lk_vfs::IoArt::InvalidData, "Verzeichnis des ZIP nicht im Puffer"));
        std::memcpy(ziel, schwanz.data() + (von - ab), n);
        return {};
    };
    z.ersetzen_ab = [&](const unsigned char* d, std::size_t n, std::uint64_t von) -> std::expected<void, IoFehler> {
        if (von < ab) return std::unexpected(IoFehler::eigen(lk_vfs::IoArt::InvalidData, "Verzeichnis des ZIP nicht im Puffer"));
        // Keeps the archive data before the directory. The buffer may be longer afterwards, so its
        // size must be read anew before sending.
        schwanz.resize(static_cast<std::size_t>(von - ab));
        schwanz.append(reinterpret_cast<const char*>(d), n);
        return {};
    };
    return nachtragen(z);
}

}  // namespace lk_ops::packen
