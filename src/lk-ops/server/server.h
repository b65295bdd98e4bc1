#pragma once
// Upload jobs and the building blocks for writing onto a server: the panel form of a server path, the hidden
// temporary name a file is written under before it takes its name, free names, the times sent to a server,
// and backing a server file up into this computer's trash. The free functions ask nothing and may be called
// from any thread (remote editing uses them too); the job steps that ask are operations of `Lauf`.
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lk-vfs/lib.h"

namespace lk_vfs::sftp {
class Sitzung;
struct Attribute;
}  // namespace lk_vfs::sftp

namespace lk_ops::server {

struct Hochladen {
    std::vector<std::string> quellen;  // local paths
    std::string ziel;                  // the server folder that receives them
    std::string praefix;
    std::string ablage;
    std::shared_ptr<lk_vfs::sftp::Sitzung> sitzung;
    bool verschieben = false;
};

// How an existing server target is treated when a finished file takes its name.
enum class Altziel : std::uint8_t {
    Ueberschreiben,  // replaced without a backup
    Sichern,         // backed up into this computer's trash first, then replaced
    Frei,            // the name is free: the rename never replaces
};

// One item of an upload: the local entry (links followed), its server target and its attributes.
struct Posten {
    std::string lokal;
    std::string ziel;
    struct ::stat st {};
};

template <class T>
using Ergebnis = std::expected<T, lk_vfs::IoFehler>;

// The panel form of a server path: the connection's prefix ("/sftp:" and its name) joined with the path
// without its leading "/".
std::string anzeige(std::string_view praefix, std::string_view pfad);


// The first free "{stem} ({n}){ext}" beside a server path, n from 2 to 999.
Ergebnis<std::string> freier_name_server(lk_vfs::sftp::Sitzung& sitzung, std::string_view pfad);
// The same, for remote editing.
inline Ergebnis<std::string> freier_name_auf_server(lk_vfs::sftp::Sitzung& sitzung, std::string_view pfad) {
    return freier_name_server(sitzung, pfad);
}

// Access and modification time in whole seconds for the server, when the modification time fits its 32 bits.
std::optional<std::pair<std::uint32_t, std::uint32_t>> zeiten(const struct ::stat& st);

// A server path's attributes without following a link; none when the server says it does not exist.
Ergebnis<std::optional<lk_vfs::sftp::Attribute>> server_stat(lk_vfs::sftp::Sitzung& sitzung, std::string_view pfad);

// Downloads a server file to a new local file (which must not exist yet) and moves that into the trash; the
// trash entry records `herkunft` (the server location as "/sftp:NAME/path") and restores into the home folder.
Ergebnis<void> in_papierkorb_laden(lk_vfs::sftp::Sitzung& sitzung, std::string_view server_pfad, const std::string& lokal,
                                   const std::atomic<bool>* abbruch, std::string_view herkunft);
// Backs one server file up into this computer's trash through the staging folder, without questions.
Ergebnis<void> datei_sichern(lk_vfs::sftp::Sitzung& sitzung, std::string_view server_pfad, const std::string& ablage,
                             std::string_view herkunft);
// A hidden temporary ".{name}.lk-{pid}-{n}.tmp" in a server folder whose process no longer runs on this computer:
// what a killed upload left behind. `fuer`: the (cut) target name it belongs to.
struct Zwischenrest {
    std::string datei;
    std::string fuer;
};
// Those of a server folder.
Ergebnis<std::vector<Zwischenrest>> zwischenreste(lk_vfs::sftp::Sitzung& sitzung, std::string_view ordner);
// The part of a temporary's name that names its target, for a target name (as `Zwischenrest::fuer`).
std::string zwischen_fuer(std::string_view name);
// After `ziel` was uploaded: removes the temporaries of its name that ended uploads left beside it. Failures
// are ignored; the paths removed.
std::vector<std::string> zwischenreste_weg(lk_vfs::sftp::Sitzung& sitzung, std::string_view ziel);
// Puts a local file in the place of a server file under a temporary name; the new file's attributes.
// `zwischen` gets the temporary name (a dropped connection may leave it behind, for a later session to remove).
Ergebnis<lk_vfs::sftp::Attribute> datei_ersetzen(lk_vfs::sftp::Sitzung& sitzung, const std::string& lokal,
                                                 std::string_view server_pfad, std::string* zwischen = nullptr);

}  // namespace lk_ops::server
