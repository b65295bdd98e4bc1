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

}  // namespace lk_ops::herunterladen
