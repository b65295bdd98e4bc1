#pragma once
// The server "eins" of the widget tests: one connection entry, spoken to through OpenSSH's sftp-server over pipes
// instead of ssh.
#include <optional>
#include <vector>

#include "lk-app/server/entfernt.h"

namespace lktest {

inline void server_eins() {
    entfernt::quelle_setzen([] {
        entfernt::Verbindung v;
        v.name = "eins";
        v.host = "eins.example";
        return std::vector<entfernt::Verbindung>{v};
    });
    entfernt::oeffner_setzen([](const lk_vfs::sftp::Ziel& z, std::optional<lk_vfs::sftp::Fragen>) {
        return lk_vfs::sftp::Sitzung::oeffnen(z, std::nullopt, lk_vfs::sftp::Befehl{"/usr/lib/openssh/sftp-server", {}});
    });
}

}  // namespace lktest
