#pragma once
// The server "eins" of the widget tests: one connection entry, spoken to through OpenSSH's sftp-server over pipes
// instead of ssh.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "gemeinsam/handuhr.h"
#include "gemeinsam/stiller_controller.h"
#include "lk-app/server/entfernt.h"
#include "lk-app/shell/controller.h"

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

// A quiet controller on a hand-driven clock, set as the program's controller, with "eins" connected (off the
// main thread, as the program connects) and its server pages bound.
inline std::unique_ptr<LKController> controller_mit_eins() {
    server_eins();
    std::thread([] { ASSERT_TRUE(entfernt::sitzung("eins")); }).join();
    auto c = stiller_controller(std::make_unique<Handuhr>());
    controller_setzen(c.get());
    c->server_anbinden();
    return c;
}

}  // namespace lktest
