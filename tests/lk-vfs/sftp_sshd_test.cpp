/*
 * Takes the client through a real ssh login to a throw-away sshd: listing, reconnecting after ssh
 * is killed, and the messages for failed logins. The failure test keeps one sshd running and
 * spoils its key files step by step. This works because the files are read anew for each
 * connection. The host key is checked before the client's key, so the later cases show their own
 * error although the login stays broken from the first.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "lk-vfs/sftp.h"
#include "lk-vfs/sftp_testhilfe.h"

using namespace lk_vfs;
using namespace lk_vfs::sftp;

TEST(SftpSshd, AnmeldenListenNeuVerbinden) {
    sftptest::Sshd sshd;
    ASSERT_TRUE(sshd.bereit());
    lktest::TestOrdner o;
    o.datei("eins", "1");
    o.ordner("zwei");
    auto s = Sitzung::oeffnen(sshd.ziel());
    ASSERT_TRUE(s) << s.error().meldung;
    EXPECT_FALSE((*s)->heim().empty());
    auto l = (*s)->auflisten(o.pfad().string());
    ASSERT_TRUE(l) << l.error().meldung;
    EXPECT_EQ(l->size(), 2u);

    // A killed ssh fails the next request; the session reconnects in place.
    ::kill((*s)->kind_pid(), SIGKILL);
    auto tot = (*s)->stat(o.pfad().string(), true);
    ASSERT_FALSE(tot);
    EXPECT_EQ(tot.error().meldung, "Verbindung getrennt");
    ASSERT_TRUE((*s)->neu_verbinden());
    EXPECT_TRUE((*s)->stat(o.pfad().string(), true));
}

TEST(SftpSshd, FehlerDerAnmeldung) {
    sftptest::Sshd sshd;
    ASSERT_TRUE(sshd.bereit());
    auto d = sshd.ordner().string();

    // The server no longer knows the client's key.
    ASSERT_TRUE(sftptest::laeuft("ssh-keygen -q -t ed25519 -N '' -f '" + d + "/fremd' >/dev/null"));
    // Opening the file truncates it, so the client's own key is gone and only the foreign one is
    // left.
    std::ofstream(d + "/authorized_keys") << lktest::lesen(d + "/fremd.pub");
    auto abgelehnt = Sitzung::oeffnen(sshd.ziel());
    ASSERT_FALSE(abgelehnt);
    EXPECT_EQ(abgelehnt.error().meldung, "Anmeldung abgelehnt");

    // A changed host key.
    ASSERT_TRUE(sftptest::laeuft("ssh-keygen -q -t ed25519 -N '' -f '" + d + "/anderer' >/dev/null"));
    // A port other than 22 needs the bracketed form, otherwise ssh would find no entry and call
    // the host unknown, not changed.
    std::ofstream(d + "/known_hosts") << "[127.0.0.1]:" << sshd.port() << " " << lktest::lesen(d + "/anderer.pub");
    auto geaendert = Sitzung::oeffnen(sshd.ziel());
    ASSERT_FALSE(geaendert);
    EXPECT_TRUE(geaendert.error().meldung.starts_with("Server-Kennung hat sich geändert, Verbindung verweigert."))
        << geaendert.error().meldung;
    EXPECT_EQ(geaendert.error().art, IoArt::PermissionDenied);

    // An unknown host key without anyone to ask.
    std::ofstream(d + "/known_hosts").flush();
    auto unbekannt = Sitzung::oeffnen(sshd.ziel());
    ASSERT_FALSE(unbekannt);
    EXPECT_EQ(unbekannt.error().meldung, "Server-Kennung nicht bestätigt");

    // Nothing listens on the port.
    auto z = sshd.ziel();
    // The sshd is still running on its own port; only this copy of the target points elsewhere.
    z.port = 1;
    auto zu = Sitzung::oeffnen(z);
    ASSERT_FALSE(zu);
    EXPECT_EQ(zu.error().meldung, "Verbindung abgelehnt (läuft dort ein SSH-Dienst?)");
}
