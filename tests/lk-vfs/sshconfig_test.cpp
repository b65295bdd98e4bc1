#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gemeinsam/testordner.h"
#include "lk-vfs/sshconfig.h"

using namespace lk_vfs::sshconfig;
namespace fs = std::filesystem;

namespace {
std::string heim() { return std::getenv("HOME"); }
}  // namespace

TEST(SshConfig, HostsOhneMusterUndDoppelte) {
    lktest::TestOrdner o;
    auto p = o.datei("config",
                     "Host web db *.internal !old\n"
                     "  HostName x\n"
                     "HOST = web\n"
                     "#Host versteckt\n"
                     "Host\n"
                     "Host=a #b\n"
                     "Host \"My Host\" other #note\r\n"
                     "Match all\n  Host innen\n");
    EXPECT_EQ(hosts(p.string()), (std::vector<std::string>{"web", "db", "a", "My Host", "other", "innen"}));
    EXPECT_TRUE(hosts((o / "fehlt").string()).empty());
    auto kaputt = o.datei("kaputt", "Host gut\xFF\n");
    EXPECT_TRUE(hosts(kaputt.string()).empty());
}

TEST(SshConfig, WerteUndMuster) {
    EXPECT_EQ(werte("\"My Host\" other #note"), (std::vector<std::string>{"My Host", "other"}));
    EXPECT_EQ(werte("a#b \"\" \"x # y\""), (std::vector<std::string>{"a#b", "x # y"}));
    struct Fall {
        const char* muster;
        const char* name;
        bool ja;
    } faelle[] = {{"*", "", true},       {"*.conf", "a.conf", true}, {"*.conf", "a.conf~", false},
                  {"?", "ä", true},      {"a*b*c", "abxbc", true},   {"a?c", "ac", false},
                  {"", "", true},        {"", "x", false},           {"A*", "abc", false}};
    for (auto& f : faelle) EXPECT_EQ(passt(f.muster, f.name), f.ja) << f.muster << " / " << f.name;
}

TEST(SshConfig, IncludeMitGlobUndZyklus) {
    auto ssh = fs::path(heim()) / ".ssh";
    fs::create_directories(ssh / "conf.d");
    lktest::TestOrdner o;
    {
        auto schreibe = [](const fs::path& p, std::string_view s) { std::ofstream(p) << s; };
        schreibe(ssh / "conf.d" / "b.conf", "Host zwei\n");
        schreibe(ssh / "conf.d" / "a.conf", "Host eins\n");
        schreibe(ssh / "conf.d" / "c.txt", "Host nein\n");
        fs::create_directories(ssh / "conf.d" / "x.conf");
        schreibe(ssh / "relativ", "Host rel\n");
    }
    auto haupt = o.datei("config", "Include ~/.ssh/conf.d/*.conf relativ\nHost haupt\n");
    EXPECT_EQ(hosts(haupt.string()), (std::vector<std::string>{"eins", "zwei", "rel", "haupt"}));

    auto selbst = o / "selbst";
    std::ofstream(selbst) << "Host s\nInclude " << selbst.string() << "\n";
    EXPECT_EQ(hosts(selbst.string()), (std::vector<std::string>{"s"}));
    fs::remove_all(ssh);
}

TEST(SshConfig, AuswertenTabelle) {
    auto h = heim();
    auto a = auswerten("hostname example.org\nuser ich\nport +2222\nidentityfile ~/.ssh/id_ed25519\nidentityfile " + h +
                       "/.ssh/id_rsa\nidentityfile " + h + "/.ssh/work_key\nidentityfile /k/zweiter\n"
                       "identityagent SSH_AUTH_SOCK\nproxyjump NONE\nohneblank\n");
    EXPECT_EQ(a.host, "example.org");
    EXPECT_EQ(a.benutzer, "ich");
    EXPECT_EQ(a.port, 2222);
    EXPECT_EQ(a.schluessel, "~/.ssh/work_key");
    EXPECT_FALSE(a.agent);
    EXPECT_FALSE(a.sprung);
    for (const char* p : {"abc", "70000", ""}) EXPECT_EQ(auswerten(std::string("port ") + p + "\n").port, 22) << p;
    auto b = auswerten("identityfile ~/.ssh/id_ecdsa\nidentityagent /run/agent\nproxyjump sprung\n");
    EXPECT_FALSE(b.schluessel);
    EXPECT_EQ(b.agent, "/run/agent");
    EXPECT_EQ(b.sprung, "sprung");
}

TEST(SshConfig, AufloesenMitSshG) {
    lktest::TestOrdner o;
    auto cfg = o.datei("cfg", "Host kurz\n  HostName ziel.example\n  User jemand\n  Port 2200\n  IdentityFile /k/eigen\n");
    ::setenv("LK_SSH_CONFIG", cfg.c_str(), 1);
    EXPECT_EQ(config_datei(), cfg.string());
    auto a = aufloesen("kurz");
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->host, "ziel.example");
    EXPECT_EQ(a->benutzer, "jemand");
    EXPECT_EQ(a->port, 2200);
    EXPECT_EQ(a->schluessel, "/k/eigen");

    auto falsch = o.datei("falsch", "Host x\n  GibtEsNicht ja\n");
    ::setenv("LK_SSH_CONFIG", falsch.c_str(), 1);
    auto f = aufloesen("x");
    ASSERT_FALSE(f);
    EXPECT_NE(f.error().find("Bad configuration option: gibtesnicht"), std::string::npos) << f.error();
    ::unsetenv("LK_SSH_CONFIG");
    EXPECT_EQ(config_datei(), heim() + "/.ssh/config");
}

TEST(SshConfig, IncludeFaecherLiestJedeDateiHoechstensEinmalProTiefe) {
    lktest::TestOrdner o;
    // Four includes of itself at every level: without a bound on the files read this is 4^8 readings.
    auto selbst = o / "selbst";
    std::ofstream(selbst) << "Host s\n"
                          << "Include " << selbst.string() << " " << selbst.string() << "\n"
                          << "Include " << selbst.string() << " " << selbst.string() << "\n"
                          << "Include " << (o / "spaet").string() << "\n";
    o.datei("spaet", "Host spaet\n");
    naht::zaehler_zuruecksetzen();
    EXPECT_EQ(hosts(selbst.string()), (std::vector<std::string>{"s", "spaet"}));
    EXPECT_EQ(naht::gelesene_dateien(), 2u);

    // A file met deeper first and shallower later is read again, so includes the depth cut off count.
    for (int i = 0; i < 9; ++i) o.datei("k" + std::to_string(i), "Include " + (o / ("k" + std::to_string(i + 1))).string() + "\n");
    o.datei("k9", "Host tief\n");
    auto haupt = o.datei("haupt", "Include " + (o / "k0").string() + "\nInclude " + (o / "k2").string() + "\n");
    EXPECT_EQ(hosts(haupt.string()), (std::vector<std::string>{"tief"}));

    // However the includes fan out, one reading opens at most the bound's number of files.
    for (int i = 0; i < 20; ++i) o.datei("f" + std::to_string(i), "Host f" + std::to_string(i) + "\n");
    auto alle = o.datei("alle", "Include " + (o / "f*").string() + "\n");
    naht::lese_grenze_setzen(5);
    naht::zaehler_zuruecksetzen();
    auto h = hosts(alle.string());
    naht::lese_grenze_setzen(0);
    EXPECT_EQ(naht::gelesene_dateien(), 5u);
    EXPECT_EQ(h, (std::vector<std::string>{"f0", "f1", "f10", "f11"}));
}

TEST(SshConfig, MusterMitVielenSternenOhneRueckverfolgung) {
    // The recursive matcher tries every split of the name among the stars: this pattern never finishes there.
    std::string name(200, 'a');
    std::string muster;
    for (int i = 0; i < 20; ++i) muster += "*a";
    EXPECT_FALSE(passt(muster + "*b", name));
    EXPECT_TRUE(passt(muster + "*", name));
    EXPECT_TRUE(passt("*a*?*a", "xaya"));
    EXPECT_FALSE(passt("*a*?*a", "xaa"));
    EXPECT_TRUE(passt("**", "*"));
    EXPECT_TRUE(passt("a*", "a*"));
}
