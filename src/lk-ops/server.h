#pragma once
// Upload jobs and the building blocks for writing onto a server.
#include <memory>
#include <string>
#include <vector>

namespace lk_vfs::sftp {
class Sitzung;
}

namespace lk_ops::server {

struct Hochladen {
    std::vector<std::string> quellen;  // local paths
    std::string ziel;                  // the server folder that receives them
    std::string praefix;
    std::string ablage;
    std::shared_ptr<lk_vfs::sftp::Sitzung> sitzung;
    bool verschieben = false;
};

}  // namespace lk_ops::server
