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

// The thread's character set for the archive library while it lives. Names inside archives are UTF-8 whatever
// the process locale says: the library converts through the thread's locale, so every reading or writing
// thread runs under C.UTF-8 (`Utf8Gebiet`) while it works on an archive.
class Gebiet {
public:
    explicit Gebiet(const char* name);
    ~Gebiet();
    Gebiet(const Gebiet&) = delete;
    Gebiet& operator=(const Gebiet&) = delete;

private:
    locale_t neu_ = nullptr;
    locale_t alt_ = nullptr;
};
class Utf8Gebiet : public Gebiet {
public:
    Utf8Gebiet() : Gebiet("C.UTF-8") {}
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

// An entry's name is the file's name byte for byte: no character set conversion, no Unicode normalisation.
// Two files whose names differ only in composed and decomposed letters are two entries, and a name that is
// no UTF-8 keeps its bytes.
//
// libarchive hands TAR names over as they stand, but turns the UTF-16 names of a 7Z archive into composed
// text. The names of a 7Z archive are therefore read from its header here, in the archive's order, and given
// to the entries libarchive reads in that same order.
class Namen {
public:
    // For 7Z the header's names are read from `quelle` first (it stands at its start afterwards, or the error
    // is the source's). Where the header cannot be read here (encrypted, or coded in a way not known here),
    // the names are libarchive's.
    static std::expected<Namen, std::string> fuer(Art art, LesenSpringen& quelle);
    // The name of the entry libarchive has just read.
    std::string naechster(archive_entry* e);

private:
    std::optional<std::vector<std::string>> sieben_;
    std::size_t i_ = 0;
};

// A libarchive reader over a source. `fehler` keeps the source's own error (its text is also the archive's).
struct Leser {
    archive* a = nullptr;
    LesenSpringen* quelle = nullptr;
    std::vector<char> puffer;
    std::optional<IoFehler> fehler;
    std::atomic<std::uint64_t>* uebersprungen = nullptr;  // skipped bytes count as read
    Namen namen;  // libarchive's, unless opened by `leser_mit_namen`
    Leser() = default;
    Leser(const Leser&) = delete;
    ~Leser();
    std::string fehlertext() const;
};
// TAR (with its gzip or xz layer) or 7Z, by kind. The error is the library's text.
std::expected<std::unique_ptr<Leser>, std::string> leser_oeffnen(Art art, LesenSpringen& quelle,
                                                                 std::size_t puffer = 64 * 1024);
// The same with the entries' names as stored (`Namen::fuer` first, on the same source); the error is the
// source's text where getting back to its start failed.
std::expected<std::unique_ptr<Leser>, std::string> leser_mit_namen(Art art, LesenSpringen& quelle,
                                                                   std::size_t puffer = 64 * 1024);

// The names of a 7Z archive as stored (UTF-16 turned into UTF-8, nothing else changed), in the archive's
// order; none when the header cannot be read here. The source may stand anywhere.
std::optional<std::vector<std::string>> sieben_namen(LesenSpringen& quelle);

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
// The name of a ZIP entry: its bytes as stored when it is marked as UTF-8, is valid UTF-8 or was made on a
// system whose names are bytes (Unix and most others); read as code page 437 only when it comes from DOS or
// Windows without the UTF-8 mark. None when the entry cannot be read.
std::optional<std::string> zip_name(zip_t* z, zip_uint64_t i);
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
