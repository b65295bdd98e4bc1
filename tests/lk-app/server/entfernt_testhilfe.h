#pragma once
// The connection "test" of the pool, its sessions going to a throw-away sshd on 127.0.0.1.
#include <optional>
#include <vector>

#include "lk-app/server/entfernt.h"
#include "lk-vfs/sftp.h"
#include "lk-vfs/sftp_testhilfe.h"

namespace lktest {

// The sshd must outlive the connection (call `sshd_verbindung_loesen` before it goes).
inline void sshd_verbindung(const sftptest::Sshd& sshd) {
    entfernt::quelle_setzen([] {
        entfernt::Verbindung v;
        v.name = "test";
        v.host = "testserver";
        return std::vector<entfernt::Verbindung>{v};
    });
    entfernt::oeffner_setzen([&sshd](const lk_vfs::sftp::Ziel&, std::optional<lk_vfs::sftp::Fragen>) {
        return lk_vfs::sftp::Sitzung::oeffnen(sshd.ziel());
    });
}

inline void sshd_verbindung_loesen() {
    entfernt::alle_trennen();
    entfernt::oeffner_setzen({});
    entfernt::quelle_setzen({});
}

}  // namespace lktest
