#pragma once
// Pack orders: the archives a pack job writes, their format and strength, and where on a server sources or
// archive lie. The writing itself runs on the job worker as part of the engine.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lk_vfs::sftp {
class Sitzung;
}

namespace lk_ops::packen {

enum class Format : std::uint8_t { Zip, TarGz, TarXz, SiebenZ };
enum class Staerke : std::uint8_t { Schnell, Normal, Stark, Ohne };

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

}  // namespace lk_ops::packen
