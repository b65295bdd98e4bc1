// Host import from the ssh configuration (resolved by the real `ssh -G`) and the connection test against a
// throw-away sshd on loopback.
#include "lk-app/server/sshuebernahme.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "gemeinsam/testordner.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-vfs/sftp_testhilfe.h"

using einstellungen::Verbindung;
using sshuebernahme::Kandidat;

namespace {

// Sets LK_SSH_CONFIG and USER for one test and restores them.
class Umgebung {
public:
    Umgebung(const std::string& config, const char* nutzer) {
        // Both old values are saved before the first setenv; saved any later, the destructor would
        // put the test's own values back.
        merken("LK_SSH_CONFIG");
        merken("USER");
        ::setenv("LK_SSH_CONFIG", config.c_str(), 1);
        // A null nutzer removes USER altogether, which is not the same as setting it to an empty
        // string.
        if (nutzer) ::setenv("USER", nutzer, 1);
        else ::unsetenv("USER");
    }
    ~Umgebung() {
        for (auto& [n, w] : alt_)
            if (w) ::setenv(n.c_str(), w->c_str(), 1);
            else ::unsetenv(n.c_str());
    }

private:
    void merken(const char* n) {
        const char* w = std::getenv(n);
        // The value is copied into a string because a later setenv may invalidate the pointer from
        // getenv. nullopt records that the variable was not set, so the destructor unsets it
        // instead of leaving it empty.
        alt_.emplace_back(n, w ? std::optional<std::string>(w) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> alt_;
};

// Gives a reference into l, so the list must outlive the result. An unknown alias is recorded as a
// failure without stopping the test.
const Kandidat& finden(const std::vector<Kandidat>& l, std::string_view alias) {
    for (const auto& k : l)
        if (k.alias == alias) return k;
    ADD_FAILURE() << "kein Kandidat " << alias;
    // Static, so that the reference returned for a missing alias stays valid and the caller's
    // remaining checks can still run.
    static const Kandidat leer{"", std::unexpected(std::string("?"))};
    return leer;
}

}  // namespace

TEST(SshUebernahme, SprungHost) {
    // Blanks, the user, the port and the IPv6 brackets are taken off. The last @ ends the user
    // part: "a@b@[::1]:22" gives "::1". The colons inside brackets belong to the address, and an
    // empty hop stays empty.
    const std::vector<std::pair<std::string, std::string>> faelle = {
        {"bastion", "bastion"},           {" ich@bastion:2200 ", "bastion"},  {"[2001:db8::1]:22", "2001:db8::1"},
        {"a@b@[::1]:22", "::1"},          {"host:22", "host"},                {"", ""},
    };
    for (const auto& [hop, host] : faelle) EXPECT_EQ(sshuebernahme::sprung_host(hop), host) << hop;
}

TEST(SshUebernahme, KandidatenAusDerKonfiguration) {
    lktest::TestOrdner o;
    // The jump hosts have Host aliases of their own, and ProxyJump names the second one with user
    // and port, so "du@jump2:2200" must be reduced to "jump2" to be recognised. The pattern
    // *.muster is no host to connect to and must not be offered.
    const auto cfg = o.datei("config",
                             "Host arbeit\n  HostName server.example\n  User ich\n  Port 2222\n  ProxyJump jump1,du@jump2:2200\n"
                             "  IdentityAgent none\n"
                             "Host jump1 jump2 *.muster\n  User ich\n"
                             "Host schluessel\n  HostName s.example\n  User jemand\n  IdentityFile ~/.ssh/work_key\n");
    // USER equals the User of schluessel but not that of arbeit, which gives both cases of the
    // benutzer line below.
    Umgebung u(cfg.string(), "jemand");
    Verbindung vorhanden;
    vorhanden.name = "Jump";
    vorhanden.host = " jump1 ";
    const auto l = sshuebernahme::kandidaten({vorhanden});
    std::vector<std::string> aliase;
    for (const auto& k : l) aliase.push_back(k.alias);
    EXPECT_EQ(aliase, (std::vector<std::string>{"arbeit", "jump1", "jump2", "schluessel"}));

    const auto& arbeit = finden(l, "arbeit");
    EXPECT_FALSE(arbeit.vorhanden);
    EXPECT_FALSE(arbeit.nur_sprung);
    EXPECT_EQ(arbeit.ziel_text(), "ich@server.example:2222 · über ProxyJump jump1,du@jump2:2200");
    // The block has no IdentityFile, so the agent is given as the login; "IdentityAgent none" does
    // not change that.
    EXPECT_EQ(arbeit.anmeldung_text(), "ssh-agent");
    EXPECT_TRUE(finden(l, "jump1").vorhanden);  // the host of an entry, trimmed
    EXPECT_TRUE(finden(l, "jump1").nur_sprung);
    EXPECT_TRUE(finden(l, "jump2").nur_sprung);
    EXPECT_FALSE(finden(l, "jump2").vorhanden);
    // The host line carries the alias and not the resolved server.example, while port and user are
    // the resolved values. The jump hosts get no line.
    EXPECT_EQ(arbeit.yaml_zeilen(), (std::vector<std::string>{"name: arbeit", "host: arbeit", "port: 2222",
                                                               "benutzer: ich", "anmeldung: agent",
                                                               "verzeichnis: \"\""}));

    // The user equal to USER is written empty; a key file gives its own line and login text.
    const auto& s = finden(l, "schluessel");
    // The text shows just the last part of the key's path; the YAML line below keeps the path with
    // its tilde.
    EXPECT_EQ(s.anmeldung_text(), "Schlüssel work_key");
    EXPECT_EQ(s.yaml_zeilen(), (std::vector<std::string>{"name: schluessel", "host: schluessel", "port: 22",
                                                          "benutzer: \"\"", "anmeldung: schluessel",
                                                          "schluessel: ~/.ssh/work_key", "verzeichnis: \"\""}));
}

// A configuration ssh refuses still offers every alias, each with the error as its target.
TEST(SshUebernahme, UnaufgeloestWirdAngebotenMitFehler) {
    lktest::TestOrdner o;
    // The unknown keyword makes ssh reject the configuration, so the alias can only come from the
    // Host line itself.
    const auto cfg = o.datei("config", "Host kaputt\n  GibtEsNicht ja\n");
    Umgebung u(cfg.string(), "ich");
    const auto l = sshuebernahme::kandidaten({});
    ASSERT_EQ(l.size(), 1u);
    const auto& k = l[0];
    // Must stop the test here, because error() may only be read when there is no value.
    ASSERT_FALSE(k.ergebnis);
    EXPECT_EQ(k.ziel_text(), k.ergebnis.error());
    EXPECT_EQ(k.anmeldung_text(), "");
    // With nothing resolved, the lines fall back to port 22, an empty user and the agent.
    EXPECT_EQ(k.yaml_zeilen(), (std::vector<std::string>{"name: kaputt", "host: kaputt", "port: 22", "benutzer: \"\"",
                                                          "anmeldung: agent", "verzeichnis: \"\""}));
}

TEST(SshUebernahme, WerteWerdenAlsYamlTextGeschrieben) {
    // Unquoted, the ": " in the alias would break the YAML mapping, and "#wer" after a blank would
    // be read as a comment, leaving the user empty.
    Kandidat k{"a: b", lk_vfs::sshconfig::Aufgeloest{"h", "#wer", 22, std::nullopt, std::nullopt, std::nullopt}};
    // USER is unset so that it cannot equal "#wer", which would be written as an empty user.
    Umgebung u("/dev/null", nullptr);
    const auto z = k.yaml_zeilen();
    ASSERT_GE(z.size(), 4u);
    EXPECT_NE(z[0], "name: a: b");
    // Either quoting style is accepted, since both keep the text intact.
    EXPECT_TRUE(z[0].starts_with("name: \"") || z[0].starts_with("name: '")) << z[0];
    EXPECT_TRUE(z[3].starts_with("benutzer: \"") || z[3].starts_with("benutzer: '")) << z[3];
}

TEST(SshUebernahme, PruefenOhneHostStartetKeinSsh) {
    Verbindung v;
    v.name = "leer";
    v.host = "  ";
    Umgebung u("/nicht/da", nullptr);
    // A host made of blanks counts as empty, and the check ends with this one bad line.
    EXPECT_EQ(sshuebernahme::pruefen(v), (std::vector<std::pair<bool, std::string>>{{false, "Kein Host eingetragen."}}));
}

TEST(SshUebernahme, PruefenGegenSshd) {
    sftptest::Sshd sshd;
    ASSERT_TRUE(sshd.bereit());
    Verbindung v;
    v.name = "Test";
    v.host = "testserver";
    v.port = sshd.port();
    v.anmeldung = "irgendwas";
    auto z = sshuebernahme::pruefen(v);
    ASSERT_EQ(z.size(), 2u);
    EXPECT_TRUE(z[0].first);
    // The user comes from the configuration; any login word other than the two known ones is the agent.
    EXPECT_TRUE(z[0].second.starts_with("Angemeldet als " + sftptest::Sshd::benutzer() + " (Agent) · ")) << z[0].second;
    // The line closes with the time taken, in seconds and with a decimal comma.
    EXPECT_TRUE(z[0].second.ends_with(" s") && z[0].second.find(',') != std::string::npos) << z[0].second;
    EXPECT_TRUE(z[1].first);
    // With no verzeichnis entered, the second line reports the folder the login starts in.
    EXPECT_TRUE(z[1].second.starts_with("Startordner /") && z[1].second.ends_with(" (Home)")) << z[1].second;

    v.verzeichnis = " /etc ";
    z = sshuebernahme::pruefen(v);
    ASSERT_EQ(z.size(), 2u);
    EXPECT_EQ(z[1], std::make_pair(true, std::string("Verzeichnis /etc vorhanden")));
    v.verzeichnis = "/etc/hostname";
    // The login still succeeds here; only the second line turns bad, and its text tells a path
    // that is no folder from one that is missing.
    EXPECT_EQ(sshuebernahme::pruefen(v)[1], std::make_pair(false, std::string("/etc/hostname ist kein Ordner")));
    v.verzeichnis = "/gibt/es/nicht";
    EXPECT_EQ(sshuebernahme::pruefen(v)[1], std::make_pair(false, std::string("Verzeichnis /gibt/es/nicht gibt es nicht")));

    // A refused login is one bad line.
    v.port = lktest::freier_port();
    z = sshuebernahme::pruefen(v);
    // Without a login there is no folder check, so the verzeichnis still set from above adds no
    // second line.
    ASSERT_EQ(z.size(), 1u);
    EXPECT_FALSE(z[0].first);
    EXPECT_TRUE(z[0].second.starts_with("Verbinden gescheitert: ")) << z[0].second;
}
