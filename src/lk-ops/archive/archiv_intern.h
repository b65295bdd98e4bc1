#pragma once
// Inside the engine library only: the archive libraries over our seekable sources. libarchive reads TAR kinds
// and 7Z and writes every format; libzip reads ZIP (central directory, packed sizes, name index, encryption).
#include <clocale>
#include <locale.h>

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lk-ops/archive/entpacken.h"

namespace lk_ops::archiv_intern {

using entpacken::Art;
using entpacken::LesenSpringen;
using lk_vfs::IoFehler;

// Names inside archives are UTF-8 whatever the process locale says: the archive library converts through the
// thread's locale, so every reading or writing thread runs under C.UTF-8 while it works on an archive.
class Utf8Gebiet {
public:
    Utf8Gebiet();
    ~Utf8Gebiet();
    Utf8Gebiet(const Utf8Gebiet&) = delete;
    Utf8Gebiet& operator=(const Utf8Gebiet&) = delete;

private:
    locale_t neu_ = nullptr;
    locale_t alt_ = nullptr;
};

// A read buffer over a source; seeks inside the buffer keep it.
class Gepuffert final : public LesenSpringen {
public:
    Gepuffert(LesenSpringen& innen, std::size_t groesse) : innen_(innen), puffer_(groesse) {}
    std::expected<std::size_t, IoFehler> lesen(std::span<char> ziel) override;
    std::expected<std::uint64_t, IoFehler> springen(entpacken::Ursprung ab, std::int64_t abstand) override;

private:
    LesenSpringen& innen_;
    std::vector<char> puffer_;
    std::size_t anfang_ = 0, ende_ = 0;
    std::uint64_t pos_ = 0;       // logical position
    bool pos_bekannt_ = false;
};

// A libarchive reader over a source. `fehler` keeps the source's own error (its text is also the archive's).
struct Leser {
    archive* a = nullptr;
    LesenSpringen* quelle = nullptr;
    std::vector<char> puffer;
    std::optional<IoFehler> fehler;
    std::atomic<std::uint64_t>* uebersprungen = nullptr;  // skipped bytes count as read
    Leser() = default;
    Leser(const Leser&) = delete;
    ~Leser();
    std::string fehlertext() const;
};
// TAR (with its gzip or xz layer) or 7Z, by kind. The error is the library's text.
std::expected<std::unique_ptr<Leser>, std::string> leser_oeffnen(Art art, LesenSpringen& quelle,
                                                                 std::size_t puffer = 64 * 1024);
std::string utf8_pfad(archive_entry* e);

// A libzip archive over a source.
struct ZipLeser {
    zip_t* z = nullptr;
    LesenSpringen* quelle = nullptr;
    std::uint64_t pos = 0;
    std::uint64_t groesse = 0;
    std::optional<IoFehler> fehler;
    zip_error_t fehler_zip;
    ZipLeser();
    ZipLeser(const ZipLeser&) = delete;
    ~ZipLeser();
    // The text of libzip's last error, or the source's own when it failed.
    std::string text(zip_error_t* e) const;
};
std::expected<std::unique_ptr<ZipLeser>, std::string> zip_oeffnen(LesenSpringen& quelle);
// The Unix mode a ZIP entry records (none when it was made elsewhere or records none).
std::optional<std::uint32_t> zip_modus(zip_t* z, zip_uint64_t i);

// Reads one ZIP entry's data and holds them to the size its directory states: libzip ends the data where the
// packed stream ends and checks only the CRC, so data shorter or longer than stated would pass as whole. A
// mismatch is an error (InvalidData) at the end of the data or as soon as they run past the stated size.
class ZipDaten {
public:
    ZipDaten(ZipLeser& z, zip_file_t* f, const zip_stat_t& st) : z_(z), f_(f), st_(st) {}
    std::expected<std::size_t, IoFehler> lesen(std::span<char> ziel);

private:
    ZipLeser& z_;
    zip_file_t* f_;
    const zip_stat_t& st_;
    std::uint64_t gelesen_ = 0;
};

// Creates a folder with its missing parents (0o777 before the mask); 0 or the errno.
int ordner_mit_eltern(const std::string& pfad);

// The process's file-creation mask (read without changing it).
mode_t umask_lesen();

}  // namespace lk_ops::archiv_intern
