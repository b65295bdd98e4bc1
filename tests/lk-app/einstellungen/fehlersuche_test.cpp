#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "gemeinsam/konfigordner.h"
#include "gemeinsam/testordner.h"
#include "lk-app/einstellungen/fehlersuche.h"
#include "lk-app/einstellungen/protokoll.h"

#include <archive.h>
#include <archive_entry.h>

#include <map>

#include <fmt/format.h>

namespace {

using fehlersuche::Fehlersuchestand;
using A = Fehlersuchestand::Art;

class Fehlersuche : public ::testing::Test {
protected:
    lktest::KonfigOrdner k;
    std::int64_t jetzt = 1'700'000'000;
    void SetUp() override {
        fehlersuche::naht::uhr_setzen([this] { return std::chrono::system_clock::time_point(std::chrono::seconds(jetzt)); });
    }
    void TearDown() override { fehlersuche::naht::uhr_setzen({}); }
};

TEST_F(Fehlersuche, VierundzwanzigStunden) {
    EXPECT_EQ(fehlersuche::ablauf(true, "24h", true), (Fehlersuchestand{A::Rest, 86'400}));
    EXPECT_EQ(lktest::lesen(fehlersuche::seit_pfad()), "1700000000\n");
    jetzt += 86'400 - 3'599;
    const auto s = fehlersuche::ablauf(true, "24h", false);
    EXPECT_EQ(fehlersuche::hinweis(s), "Fehlersuche an · noch 60 min");
    jetzt -= 1;
    EXPECT_EQ(fehlersuche::hinweis(fehlersuche::ablauf(true, "24h", false)), "Fehlersuche an · noch 1 h");
    jetzt = 1'700'000'000 + 90'000;
    EXPECT_EQ(fehlersuche::ablauf(true, "24h", false).art, A::Abgelaufen);
    EXPECT_FALSE(std::filesystem::exists(fehlersuche::seit_pfad()));
}

TEST_F(Fehlersuche, NeustartImmerUndAus) {
    EXPECT_EQ(fehlersuche::ablauf(true, "neustart", true).art, A::Offen);  // begins at start: ends at the next one
    EXPECT_EQ(fehlersuche::ablauf(true, "neustart", false).art, A::Offen);
    EXPECT_EQ(fehlersuche::ablauf(true, "neustart", true).art, A::Abgelaufen);
    EXPECT_EQ(fehlersuche::ablauf(true, "immer", true).art, A::Offen);
    EXPECT_EQ(fehlersuche::ablauf(true, "immer", true).art, A::Offen);
    EXPECT_EQ(fehlersuche::hinweis({A::Offen}), "Fehlersuche an");
    EXPECT_EQ(fehlersuche::ablauf(false, "immer", false).art, A::Aus);
    EXPECT_FALSE(std::filesystem::exists(fehlersuche::seit_pfad()));
}

TEST_F(Fehlersuche, UnlesbareStartdateiBeginntNeu) {
    k.datei("fehlersuche.seit", "gestern\n");
    EXPECT_EQ(fehlersuche::ablauf(true, "24h", false), (Fehlersuchestand{A::Rest, 86'400}));
    k.datei("fehlersuche.seit", " +1700000000 \n");
    jetzt += 60;
    EXPECT_EQ(fehlersuche::ablauf(true, "24h", false), (Fehlersuchestand{A::Rest, 86'340}));
}

// The state folder (crash files, log) of the test's own.
class Zustandsordner {
public:
    Zustandsordner() {
        if (const char* a = std::getenv("XDG_STATE_HOME")) alt_ = a;
        ::setenv("XDG_STATE_HOME", t_.pfad().c_str(), 1);
    }
    ~Zustandsordner() { ::setenv("XDG_STATE_HOME", alt_.c_str(), 1); }
    std::filesystem::path ordner() const { return t_.pfad() / "larkspan"; }

private:
    lktest::TestOrdner t_;
    std::string alt_;
};

TEST(Laufmerker, HinweisAusDemAltenMerker) {
    struct Fall {
        const char* merker;
        const char* hinweis;
    };
    const Fall faelle[] = {
        {"version: 0.9.0\nstart: 2024-03-01 09:15:00\nauftrag: Kopieren\n",
         "Letzter Lauf (Larkspan 0.9.0, Start 2024-03-01 09:15:00) endete unerwartet während „Kopieren“"},
        {"version: 0.9.0\r\nstart: 2024-03-01 09:15:00\r\nauftrag: \r\n",
         "Letzter Lauf (Larkspan 0.9.0, Start 2024-03-01 09:15:00) endete unerwartet"},
        {"version:  0.9.0 \nauftrag: Packen\nauftrag: zweiter\n",
         "Letzter Lauf (Larkspan 0.9.0, Start ) endete unerwartet während „Packen“"},
        {"", "Letzter Lauf (Larkspan , Start ) endete unerwartet"},
    };
    for (const auto& f : faelle) {
        lktest::KonfigOrdner k;
        k.datei("lauf.merker", f.merker);
        const auto s = fehlersuche::start("0.72.1");
        EXPECT_EQ(s.hinweis, std::optional<std::string>(f.hinweis)) << f.merker;
        EXPECT_TRUE(s.merker_zeit.has_value());
        // A fresh marker for this run, with an empty job.
        const auto neu = lktest::lesen(fehlersuche::merker_pfad());
        EXPECT_TRUE(neu.starts_with("version: 0.72.1\nstart: 20")) << neu;
        EXPECT_TRUE(neu.ends_with("\nauftrag: \n")) << neu;
    }
}

TEST(Laufmerker, NormalesEndeKeinHinweisUndAuftragNurMitMerker) {
    lktest::KonfigOrdner k;
    EXPECT_FALSE(fehlersuche::start("0.72.1").hinweis);
    const auto erster = lktest::lesen(fehlersuche::merker_pfad());
    fehlersuche::auftrag_merken("Kopieren · a.txt");
    const auto mit_auftrag = lktest::lesen(fehlersuche::merker_pfad());
    EXPECT_TRUE(mit_auftrag.ends_with("\nauftrag: Kopieren · a.txt\n")) << mit_auftrag;
    // The start time stays that of the first write.
    EXPECT_EQ(erster.substr(0, erster.find("auftrag:")).substr(erster.find("start:")),
              mit_auftrag.substr(0, mit_auftrag.find("auftrag:")).substr(mit_auftrag.find("start:")));
    fehlersuche::sauber_beendet();
    EXPECT_FALSE(std::filesystem::exists(fehlersuche::merker_pfad()));
    fehlersuche::auftrag_merken("");  // a job ending after the normal quit writes nothing
    EXPECT_FALSE(std::filesystem::exists(fehlersuche::merker_pfad()));
    EXPECT_FALSE(fehlersuche::start("0.72.1").hinweis);
}

TEST(Absturzberichte, NameZeitUndReihenfolge) {
    Zustandsordner z;
    std::filesystem::create_directories(z.ordner());
    const auto jetzt = std::chrono::system_clock::now();
    auto anlegen = [&](const char* name, int sekunden_alt) {
        const auto p = z.ordner() / name;
        std::ofstream(p) << "x";
        std::filesystem::last_write_time(
            p, std::filesystem::file_time_type::clock::from_sys(jetzt - std::chrono::seconds(sekunden_alt)));
        return p;
    };
    const auto a = anlegen("LARKSPAN-1.IPS", 30);
    const auto b = anlegen("larkspan-2.crash", 10);
    anlegen("larkspan-3.log", 5);
    anlegen("anderes-4.crash", 5);
    anlegen("larkspan-alt.crash", 7200);
    EXPECT_EQ(fehlersuche::berichte(jetzt - std::chrono::seconds(3600)), (std::vector<std::filesystem::path>{b, a}));
    EXPECT_TRUE(fehlersuche::berichte(jetzt + std::chrono::seconds(1)).empty());
}

// A child that sets up the diagnostics like the program does and then fails as `art` says.
void kind_stuerzt(int art) {
    rlimit kein{0, 0};
    ::setrlimit(RLIMIT_CORE, &kein);
    fehlersuche::version_merken("9.9.9");
    fehlersuche::start("9.9.9");
    fehlersuche::auftrag_merken("Kopieren · a.txt");
    fehlersuche::panik_haken();
    switch (art) {
    case 0: *reinterpret_cast<volatile int*>(std::uintptr_t{16}) = 1; break;
    case 1: std::abort();
    default:
        std::thread([] {
            ::pthread_setname_np(::pthread_self(), "testfaden");
            throw std::runtime_error("Testausnahme 42");
        }).join();
    }
    ::_exit(0);
}

TEST(Absturzberichte, EchteAbstuerzeImKind) {
    struct Fall {
        int art;
        int signal;
        const char* im_bericht;
    };
    const Fall faelle[] = {{0, SIGSEGV, "Signal 11 (SIGSEGV) an Adresse 0x10"},
                           {1, SIGABRT, "Signal 6 (SIGABRT)"},
                           {2, SIGABRT, "ABSTURZ (Panic) im Faden „testfaden“ bei Ausnahme std::runtime_error: Testausnahme 42"}};
    for (const auto& f : faelle) {
        lktest::KonfigOrdner k;
        Zustandsordner z;
        const auto vorher = std::chrono::system_clock::now() - std::chrono::seconds(1);
        const pid_t kind = ::fork();
        ASSERT_GE(kind, 0);
        if (kind == 0) kind_stuerzt(f.art);
        int status = 0;
        ASSERT_EQ(::waitpid(kind, &status, 0), kind);
        ASSERT_TRUE(WIFSIGNALED(status)) << f.art;
        EXPECT_EQ(WTERMSIG(status), f.signal);

        const auto liste = fehlersuche::berichte(vorher);
        ASSERT_EQ(liste.size(), 1u) << f.art;
        struct stat st{};
        ASSERT_EQ(::stat(liste[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const auto bericht = lktest::lesen(liste[0]);
        EXPECT_TRUE(bericht.starts_with("Larkspan 9.9.9, Start ")) << bericht;
        EXPECT_NE(bericht.find(f.im_bericht), std::string::npos) << bericht;
        EXPECT_NE(bericht.find("Aufrufstapel:\n"), std::string::npos);
        if (f.art == 2) {
            const auto log = lktest::lesen(z.ordner() / "app.log");
            EXPECT_NE(log.find("ABSTURZ (Panic) im Faden „testfaden“ bei Ausnahme std::runtime_error: Testausnahme 42\n"),
                      std::string::npos)
                << log;
        }
        // The next start notices it, naming the job that ran.
        const auto s = fehlersuche::start("9.9.10");
        ASSERT_TRUE(s.hinweis);
        EXPECT_TRUE(s.hinweis->starts_with("Letzter Lauf (Larkspan 9.9.9, Start ")) << *s.hinweis;
        EXPECT_TRUE(s.hinweis->ends_with(") endete unerwartet während „Kopieren · a.txt“")) << *s.hinweis;
    }
}

TEST(Laufwerkzeile, FormUndFehler) {
    lktest::TestOrdner t;
    const auto zeile = fehlersuche::laufwerk((t / "gibt/es/nicht").string());
    EXPECT_NE(zeile.find(" auf "), std::string::npos) << zeile;
    EXPECT_NE(zeile.find(" · frei "), std::string::npos) << zeile;
    EXPECT_EQ(fehlersuche::laufwerk(std::string("a\0b", 3)), "");
}

// Every entry of a ZIP: name → content ("/" names are folders).
std::map<std::string, std::string> zip_lesen(const std::filesystem::path& p) {
    std::map<std::string, std::string> inhalt;
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    EXPECT_EQ(archive_read_open_filename(a, p.c_str(), 65536), ARCHIVE_OK);
    archive_entry* e = nullptr;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        std::string daten;
        char puffer[8192];
        for (la_ssize_t n; (n = archive_read_data(a, puffer, sizeof puffer)) > 0;) daten.append(puffer, static_cast<std::size_t>(n));
        inhalt[archive_entry_pathname(e)] = daten;
    }
    archive_read_free(a);
    return inhalt;
}

TEST(Geheimnisse, WerdenUnkenntlich) {
    const std::pair<const char*, const char*> faelle[] = {
        {"  passwort: hunter2", "  passwort: ***"},
        {"password=hunter2,vers=3.0", "password=***,vers=3.0"},
        {"\"api_token\": \"abc123\"", "\"api_token\": ***"},
        {"Authorization: Bearer abc.def", "Authorization: ***"},
        {"url: sftp://anna:hunter2@nas.local/daten", "url: sftp://anna:***@nas.local/daten"},
        {"ssh://anna@nas.local:22/x", "ssh://anna@nas.local:22/x"},
        {"  host: nas.local", "  host: nas.local"},
        {"  schluessel: ~/.ssh/id_ed25519", "  schluessel: ~/.ssh/id_ed25519"},
        {"credentials=/etc/smb.cred,uid=1000", "credentials=***,uid=1000"},
        {"  passwort:", "  passwort:"},
    };
    for (const auto& [ein, aus] : faelle) EXPECT_EQ(fehlersuche::geheimnisse_filtern(ein), aus) << ein;
    EXPECT_EQ(fehlersuche::geheimnisse_filtern("a\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk=\nQUFB\n"
                                               "-----END OPENSSH PRIVATE KEY-----\nz\n"),
              "a\n-----BEGIN OPENSSH PRIVATE KEY-----\n***\n-----END OPENSSH PRIVATE KEY-----\nz\n");
}

TEST(Supportpaket, InhaltUndKeineGeheimnisse) {
    lktest::KonfigOrdner k;
    Zustandsordner z;
    lktest::TestOrdner t;
    std::filesystem::create_directories(z.ordner());
    std::ofstream(z.ordner() / "app.log") << "2026-01-01 10:00:00 Start\n2026-01-01 10:00:01 url https://anna:Geheim1@x.de/\n";
    k.datei("einstellungen.yaml", "verbindungen:\n  - name: nas\n    passwort: Geheim2\n    host: nas.local\n");
    const auto jetzt = std::chrono::system_clock::now();
    for (int i = 0; i < 12; ++i) {
        const auto p = z.ordner() / fmt::format("larkspan-{:02}.crash", i);
        std::ofstream(p) << "Signal 11\nPASSWORD=Geheim3\n";
        std::filesystem::last_write_time(
            p, std::filesystem::file_time_type::clock::from_sys(jetzt - std::chrono::minutes(i)));
    }
    const auto mi = t.datei("mountinfo",
                            "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                            "90 22 0:50 / /mnt/nas rw,relatime shared:2 - cifs //nas/Fotos rw,vers=3.1.1,username=anna,password=Geheim4\n");
    const auto os = t.datei("os-release", "NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    const auto modell = t.datei("product_name", "Testrechner 3000\n");
    fehlersuche::naht::systemquellen_setzen({os, modell, mi});
    const auto ziel = t / "paket.zip";
    std::ofstream(ziel) << "altes Zeug";
    ASSERT_TRUE(fehlersuche::support_paket(ziel, "0.72.1 (Build 7, abc1234)"));
    fehlersuche::naht::systemquellen_setzen({});
    const auto zip = zip_lesen(ziel);
    std::vector<std::string> berichte;
    for (const auto& [name, daten] : zip) {
        EXPECT_TRUE(name.starts_with("Larkspan-Support/")) << name;  // one top folder
        for (const char* geheim : {"Geheim1", "Geheim2", "Geheim3", "Geheim4"})
            EXPECT_EQ(daten.find(geheim), std::string::npos) << name;
        if (name.starts_with("Larkspan-Support/Absturzberichte/") && !name.ends_with("/")) berichte.push_back(name);
    }
    EXPECT_TRUE(zip.contains("Larkspan-Support/"));
    EXPECT_TRUE(zip.contains("Larkspan-Support/app.log"));
    EXPECT_FALSE(zip.contains("Larkspan-Support/app.log.1"));
    EXPECT_NE(zip.at("Larkspan-Support/einstellungen.yaml").find("host: nas.local"), std::string::npos);
    ASSERT_EQ(berichte.size(), 10u);  // the ten newest
    EXPECT_EQ(berichte.front(), "Larkspan-Support/Absturzberichte/larkspan-00.crash");
    EXPECT_EQ(berichte.back(), "Larkspan-Support/Absturzberichte/larkspan-09.crash");
    const auto& system = zip.at("Larkspan-Support/system.txt");
    EXPECT_TRUE(system.starts_with("Larkspan 0.72.1 (Build 7, abc1234)\nSystem Debian GNU/Linux 12 (bookworm) (")) << system;
    EXPECT_NE(system.find("\nModell Testrechner 3000\nArchitektur x86_64\nErstellt 20"), std::string::npos) << system;
    EXPECT_TRUE(system.ends_with("\n\nNetzlaufwerke:\n//nas/Fotos auf /mnt/nas (cifs, rw,vers=3.1.1,username=anna,password=***)\n"))
        << system;

    // No network mounts, no crash files, no settings: still a whole archive.
    for (int i = 0; i < 12; ++i) std::filesystem::remove(z.ordner() / fmt::format("larkspan-{:02}.crash", i));
    std::filesystem::remove(k / "einstellungen.yaml");
    fehlersuche::naht::systemquellen_setzen({os, modell, t.datei("leer", "")});
    ASSERT_TRUE(fehlersuche::support_paket(ziel, "0.72.1"));
    fehlersuche::naht::systemquellen_setzen({});
    const auto zweites = zip_lesen(ziel);
    EXPECT_FALSE(zweites.contains("Larkspan-Support/Absturzberichte/"));
    EXPECT_FALSE(zweites.contains("Larkspan-Support/einstellungen.yaml"));
    EXPECT_TRUE(zweites.at("Larkspan-Support/system.txt").ends_with("\n\nNetzlaufwerke:\nkeine\n"));
    // Nothing but the archive was left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.pfad()), std::filesystem::directory_iterator()), 5);
}

TEST(Supportpaket, UnschreibbaresZielLaesstNichtsZurueck) {
    lktest::TestOrdner t;
    auto r = fehlersuche::support_paket(t / "gibt-es-nicht" / "paket.zip", "0.72.1");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("(os error 2)"), std::string::npos) << r.error();
}

}  // namespace
