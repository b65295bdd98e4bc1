#pragma once
// Download jobs: server entries copied (or moved) into a folder on this computer.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lk-vfs/lib.h"

namespace lk_vfs::sftp {
class Sitzung;
}

namespace lk_ops::herunterladen {

struct Herunterladen {
    std::vector<std::pair<std::string, lk_vfs::Eintrag>> eintraege;  // server path and entry, in page order
    std::string ziel;                                                // an existing local folder
    std::string praefix;                                             // "/sftp:" and the connection name
    std::shared_ptr<lk_vfs::sftp::Sitzung> sitzung;
    bool verschieben = false;

    // The panel form of a server path of this job.
    std::string anzeige(std::string_view pfad) const;
};

// One server entry to fetch: its directory entry, its server path and its target (a local path, or a path on
// the target server of a server-to-server job).
struct Posten {
    lk_vfs::Eintrag eintrag;
    std::string pfad;
    std::string ziel;
};

// The server's modification time and permission bits onto a fetched file or folder (owner read and write
// added, for a folder also owner search; never set-id or sticky bits). Failures are ignored.
void zeiten_setzen(const std::string& lokal, const Posten& posten);

}  // namespace lk_ops::herunterladen
