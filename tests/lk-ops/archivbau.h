#pragma once
// Builds archives for tests entry by entry with libarchive, hostile names included, and runs independent
// tools on what the engine wrote.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <filesystem>
#include <string>
#include <vector>

namespace lktest {

struct Roh {
    enum Typ { Datei, Ordner, Link, Hardlink };
    std::string name;
    std::string inhalt;  // data, or the link's target
    Typ typ = Datei;
    unsigned modus = 0644;
    long zeit = 1'600'000'000;
};

enum class Bauart { Zip, ZipGespeichert, Tar, TarGz, TarXz, SiebenZ };

inline void bauen(const std::filesystem::path& pfad, Bauart art, const std::vector<Roh>& eintraege,
                  const char* passwort = nullptr) {
    archive* a = archive_write_new();
    switch (art) {
    case Bauart::Zip:
    case Bauart::ZipGespeichert:
        archive_write_set_format_zip(a);
        if (art == Bauart::ZipGespeichert) archive_write_set_format_option(a, "zip", "compression", "store");
        break;
    case Bauart::Tar: archive_write_set_format_pax_restricted(a); break;
    case Bauart::TarGz:
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_gzip(a);
        break;
    case Bauart::TarXz:
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_xz(a);
        break;
    case Bauart::SiebenZ: archive_write_set_format_7zip(a); break;
    }
    if (passwort) {
        archive_write_set_options(a, "zip:encryption=zipcrypt");
        archive_write_set_passphrase(a, passwort);
    }
    ASSERT_EQ(archive_write_open_filename(a, pfad.c_str()), ARCHIVE_OK) << archive_error_string(a);
    for (const auto& r : eintraege) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, r.name.c_str());
        archive_entry_set_mtime(e, r.zeit, 0);
        switch (r.typ) {
        case Roh::Datei:
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_size(e, static_cast<la_int64_t>(r.inhalt.size()));
            break;
        case Roh::Ordner: archive_entry_set_filetype(e, AE_IFDIR); break;
        case Roh::Link:
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, r.inhalt.c_str());
            break;
        case Roh::Hardlink:
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_hardlink(e, r.inhalt.c_str());
            break;
        }
        archive_entry_set_perm(e, r.modus);
        EXPECT_GE(archive_write_header(a, e), ARCHIVE_WARN) << r.name << ": " << archive_error_string(a);
        if (r.typ == Roh::Datei && !r.inhalt.empty()) archive_write_data(a, r.inhalt.data(), r.inhalt.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// Exit status of a shell command (tools by absolute path; output to /dev/null).
inline int werkzeug(const std::string& befehl) { return std::system((befehl + " >/dev/null 2>&1").c_str()); }

// The names of every entry in a folder tree, relative, sorted; folders end in "/".
inline std::vector<std::string> baum(const std::filesystem::path& wurzel) {
    std::vector<std::string> aus;
    if (!std::filesystem::exists(wurzel)) return aus;
    for (auto it = std::filesystem::recursive_directory_iterator(wurzel); it != std::filesystem::recursive_directory_iterator(); ++it) {
        std::string n = it->path().lexically_relative(wurzel).string();
        if (it->is_directory() && !it->is_symlink()) n += "/";
        aus.push_back(n);
    }
    std::sort(aus.begin(), aus.end());
    return aus;
}

// Bytes that do not compress, the same for the same seed.
inline std::string zufall(std::size_t n, unsigned samen) {
    std::mt19937 g(samen);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(g());
    return s;
}

// Modification and access time of an entry itself (a link is not followed), whole seconds.
inline void zeit_setzen(const std::filesystem::path& p, long sekunden) {
    const struct timespec z[2] = {{sekunden, 0}, {sekunden, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), z, AT_SYMLINK_NOFOLLOW);
}

// Every hidden temporary name left in a tree.
inline std::vector<std::string> reste(const std::filesystem::path& p) {
    std::vector<std::string> r;
    for (const auto& n : baum(p))
        if (n.find(".lk-") != std::string::npos) r.push_back(n);
    return r;
}

// The central directory of a ZIP file read by hand, without any ZIP library: per entry its name as stored,
// whether it is marked as UTF-8 (bit 11), and the host byte of "version made by". `dos` marks every entry as
// made on DOS instead, as archives from Windows are.
struct ZipKopf {
    std::string name;
    bool utf8 = false;
    unsigned system = 0;
};
inline std::vector<ZipKopf> zip_koepfe(const std::filesystem::path& pfad, bool dos = false) {
    std::string d;
    {
        std::ifstream ein(pfad, std::ios::binary);
        d.assign(std::istreambuf_iterator<char>(ein), {});
    }
    auto zahl = [&](std::size_t i, int n) {
        std::uint64_t w = 0;
        for (int k = n - 1; k >= 0; --k) w = (w << 8) | static_cast<std::uint8_t>(d[i + static_cast<std::size_t>(k)]);
        return static_cast<std::size_t>(w);
    };
    std::vector<ZipKopf> aus;
    const auto ende = d.rfind(std::string("PK\x05\x06", 4));
    if (ende == std::string::npos) {
        ADD_FAILURE() << pfad << ": kein Ende des Verzeichnisses";
        return aus;
    }
    std::size_t p = zahl(ende + 16, 4);
    for (std::size_t n = zahl(ende + 10, 2); n > 0; --n) {
        if (d.compare(p, 4, std::string("PK\x01\x02", 4)) != 0) {
            ADD_FAILURE() << pfad << ": Verzeichnis kaputt bei " << p;
            break;
        }
        if (dos) d[p + 5] = 0;
        const std::size_t l = zahl(p + 28, 2);
        aus.push_back({d.substr(p + 46, l), (zahl(p + 8, 2) & 0x800) != 0, static_cast<unsigned>(static_cast<std::uint8_t>(d[p + 5]))});
        p += 46 + l + zahl(p + 30, 2) + zahl(p + 32, 2);
    }
    if (dos) std::ofstream(pfad, std::ios::binary | std::ios::trunc) << d;
    return aus;
}

}  // namespace lktest
