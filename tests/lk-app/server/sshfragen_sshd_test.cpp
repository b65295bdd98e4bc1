// ssh itself runs the helper role: a passphrase and the unknown-host-key question travel through the prompt
// service to the dialog, against a local sshd.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "lk-app/server/sshfragen.h"
#include "lk-vfs/sftp_testhilfe.h"

using namespace lk_vfs::sftp;

// When ssh starts this test program as its askpass helper (through the script below), it answers on
// descriptor 3 and ends before the test main runs.
namespace {
const bool ALS_HELFER = [] {
    const char* socket = std::getenv("LK_HILFE_SOCKET");
    if (!socket) return false;
    std::ofstream antwort("/dev/fd/3");
    auto text = [](const char* n) {
        const char* v = std::getenv(n);
        return std::string(v ? v : "");
    };
    std::_Exit(sshfragen::hilfsrolle_mit(socket, text("LK_HILFE_WORT"), text("LK_HILFE_NAME"), text("LK_HILFE_ART"),
                                         text("LK_HILFE_PROMPT"), antwort));
}();
}  // namespace

namespace {

std::string selbst() {
    char p[4096];
    auto n = ::readlink("/proc/self/exe", p, sizeof p - 1);
    return std::string(p, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// The helper program for ssh: this test program in its helper test, answering on descriptor 3.
Fragen als_helfer(Fragen f, const std::filesystem::path& ordner) {
    auto skript = (ordner / "askpass.sh").string();
    std::ofstream(skript) << "#!/bin/sh\nexec 3>&1\n"
                             "LK_HILFE_SOCKET=\"$LK_ASKPASS_SOCKET\" LK_HILFE_WORT=\"$LK_ASKPASS_WORT\" "
                             "LK_HILFE_NAME=\"$LK_ASKPASS_NAME\" LK_HILFE_ART=\"$SSH_ASKPASS_PROMPT\" "
                             "LK_HILFE_PROMPT=\"$1\" exec '"
                          << selbst() << "' >/dev/null 2>&1\n";
    std::filesystem::permissions(skript, std::filesystem::perms(0700));
    f.programm = skript;
    return f;
}

}  // namespace

TEST(AskpassSshd, PassphraseUndServerkennung) {
    sftptest::Sshd sshd;
    ASSERT_TRUE(sshd.bereit());
    auto d = sshd.ordner().string();
    ASSERT_TRUE(sftptest::laeuft("ssh-keygen -q -t ed25519 -N 'richtig geheim' -f '" + d + "/pass' >/dev/null"));
    std::ofstream(d + "/authorized_keys") << lktest::lesen(d + "/pass.pub");

    std::mutex m;
    std::vector<sshfragen::Frage> gefragt;
    std::string eingabe = "richtig geheim";
    bool vertrauen = false;
    sshfragen::dialog_setzen([&](const sshfragen::Frage& f) -> std::pair<int, std::string> {
        std::lock_guard l(m);
        gefragt.push_back(f);
        if (f.art == sshfragen::Frage::Art::Serverkennung) return {vertrauen ? 1 : f.standard, ""};
        return {0, eingabe};
    });
    // The dialog refers to the locals above: it goes first, also when an assertion ends the test early.
    struct DialogZurueck {
        ~DialogZurueck() { sshfragen::dialog_setzen({}); }
    } zurueck;
    auto fragen = sshfragen::fuer("test");
    ASSERT_TRUE(fragen);
    auto helfer = als_helfer(*fragen, sshd.ordner());
    auto ziel = sshd.ziel();
    ziel.anmeldung = Anmeldung::Schluessel;
    ziel.schluessel = d + "/pass";

    auto s = Sitzung::oeffnen(ziel, helfer);
    ASSERT_TRUE(s) << s.error().meldung;
    ASSERT_EQ(gefragt.size(), 1u);
    EXPECT_EQ(gefragt[0].titel, "Passphrase des Schlüssels");
    s->reset();

    // A wrong passphrase is refused by ssh.
    eingabe = "falsch";
    auto falsch = Sitzung::oeffnen(ziel, helfer);
    ASSERT_FALSE(falsch);
    EXPECT_EQ(falsch.error().meldung, "Anmeldung abgelehnt");

    // An unknown host key: Return does not trust it; the trust button does.
    std::ofstream(d + "/known_hosts").flush();
    std::string config = lktest::lesen(d + "/ssh_config");
    auto pos = config.find("StrictHostKeyChecking yes");
    ASSERT_NE(pos, std::string::npos);
    config.replace(pos, 25, "StrictHostKeyChecking ask");
    std::ofstream(d + "/ssh_config") << config;
    eingabe = "richtig geheim";
    gefragt.clear();
    auto nein = Sitzung::oeffnen(ziel, helfer);
    ASSERT_FALSE(nein);
    EXPECT_EQ(nein.error().meldung, "Server-Kennung nicht bestätigt");
    ASSERT_FALSE(gefragt.empty());
    EXPECT_EQ(gefragt[0].art, sshfragen::Frage::Art::Serverkennung);
    EXPECT_NE(gefragt[0].text.find("SHA256:"), std::string::npos) << gefragt[0].text;

    vertrauen = true;
    auto ja = Sitzung::oeffnen(ziel, helfer);
    ASSERT_TRUE(ja) << ja.error().meldung;
    EXPECT_NE(lktest::lesen(d + "/known_hosts").find("ssh-ed25519"), std::string::npos);
}
