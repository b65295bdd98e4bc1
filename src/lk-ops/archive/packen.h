#pragma once
// Pack orders: the archives a pack job writes, their format and strength, and where on a server sources or
// archive lie. The writing itself runs on the job worker as part of the engine.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-vfs/lib.h"

namespace lk_vfs::sftp {
class Sitzung;
}

namespace lk_ops::packen {

enum class Format : std::uint8_t { Zip, TarGz, TarXz, SiebenZ };
enum class Staerke : std::uint8_t { Schnell, Normal, Stark, Ohne };

// The settings' ids: "zip", "tar.gz", "tar.xz", "7z" (also the file endings) and "schnell", "normal", "stark",
// "ohne". A format id is found in any letter case, a strength id only as written.
std::optional<Format> aus_endung(std::string_view text);
std::optional<Staerke> aus_id(std::string_view text);
std::string_view id(Format f);
std::string_view id(Staerke s);

// A place on an SFTP server: the connection's panel prefix ("/sftp:" and its name), the staging folder for
// backups into this computer's trash, and the shared session. Two places are equal when prefix and session are.
struct ServerOrt {
    std::string praefix;
    std::string ablage;
    std::shared_ptr<lk_vfs::sftp::Sitzung> sitzung;

    // The panel form of a server path: the prefix joined with the path without its leading "/".
    std::string zeige(std::string_view pfad) const;
    bool operator==(const ServerOrt& o) const { return praefix == o.praefix && sitzung == o.sitzung; }
};

// One archive to write.
struct Archiv {
    std::vector<std::string> quellen;
    std::string ziel;
    std::optional<ServerOrt> quell_ort;
    std::optional<ServerOrt> ziel_ort;
    bool metadaten = true;
    Format format = Format::Zip;
    Staerke staerke = Staerke::Normal;

    std::string quelle_zeige(std::string_view pfad) const { return quell_ort ? quell_ort->zeige(pfad) : std::string(pfad); }
    std::string ziel_zeige() const { return ziel_ort ? ziel_ort->zeige(ziel) : ziel; }
};

// One item to write into an archive: folders come before their content.
struct Teil {
    enum class Art : std::uint8_t { Ordner, Datei, Verweis };
    struct Attribute {
        std::uint32_t modus = 0;  // permission and special bits of a server entry
        std::optional<lk_vfs::Zeitpunkt> geaendert;
    };
    std::string name;    // inner path: the names on disk joined with "/", byte for byte
    std::string quelle;  // local path, or server path of the order's source place
    Art art = Art::Datei;
    std::uint64_t groesse = 0;     // files
    std::string ziel;              // links
    std::optional<Attribute> attribute;  // only items from a server
};

}  // namespace lk_ops::packen

namespace lk_ops {
class Lauf;
}

namespace lk_ops::packen {
// The pack job: every archive in turn, each complete or not at all. True when the job was cancelled.
bool ausfuehren(Lauf& lauf, const std::vector<Archiv>& archive, bool verschieben);

// Gives every central directory entry of the finished ZIP file open for reading and writing at `fd` the
// large-file field its 32-bit fields call for. The writer marks a size or offset of exactly 4,294,967,295
// bytes with that value but adds the field only above it, and readers that follow the format then find no
// value to read. True when something was mended; an archive that is no ZIP we wrote is left alone.
std::expected<bool, lk_vfs::IoFehler> zip64_nachtragen(int fd);
// The same for an archive whose last part, from byte `ab` on and holding the whole central directory, is still
// in memory (an archive written onto a server): `schwanz` is mended in place.
std::expected<bool, lk_vfs::IoFehler> zip64_nachtragen(std::string& schwanz, std::uint64_t ab);
}  // namespace lk_ops::packen
