/*
 * Tests the updater from comparing version numbers up to replacing an installed folder and
 * restarting into it. Search and planner run against injected answers, pauses and times; the
 * download tests talk to a local HTTPS server started as a child process, whose certificate
 * reaches curl through an environment variable. Releases are built in memory, signed with keys
 * made on the spot and published through that server. Hooks in update::naht replace addresses,
 * program path, copying and renaming; they outlast a single test, so fixtures and tests have to
 * take them back.
 */
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <signal.h>
#include <spawn.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "gemeinsam/konfigordner.h"
#include "gemeinsam/testordner.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/einstellungen/update.h"
#include "lk-app/plattform/version.h"

// Handed to posix_spawn further down, so started programs see the variables set here with setenv,
// such as CURL_CA_BUNDLE and LK_PROBE_BERICHT.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using update::UpdateMeldung;

TEST(Update, Neuer) {
    struct Fall {
        const char* a;
        const char* b;
        bool neuer;
    };
    for (const Fall& f : std::initializer_list<Fall>{
             {"0.72.2", "0.72.1", true},     {"1.0", "0.99.99", true},     {"0.72.1.0", "0.72.1", true},
             {"v0.73.0", "0.72.1", true},    {"0.73.0-rc1", "0.72.1", true}, {"0.72.1", "0.72.1", false},
             {"0.73", "0.72.x", false},      {"", "0.72.1", false},         {"0.72.1", "", false},
             {" vv1.2+bau7 ", "1.1.9", true}, {"0.9.0", "0.10.0", false},    {"1..2", "0.1", false},
             {"99999999999999999999", "1", false}}) {
        EXPECT_EQ(update::neuer(f.a, f.b), f.neuer) << f.a << " gegen " << f.b;
    }
    EXPECT_EQ(update::zerlegen("0.72.1"), (std::vector<std::uint64_t>{0, 72, 1}));
}

// The section headed Enthaltene Dateien is cut off, bold marks vanish and line breaks inside a
// paragraph become blanks, while an empty line stays as a paragraph break.
TEST(Update, Aenderungen) {
    EXPECT_EQ(update::aenderungen("Neu:\n**Schneller** Start\nmehr\n\n- Punkt eins\n- Punkt zwei\n\n## Enthaltene Dateien\n- a.zip\n"),
              "Neu: Schneller Start mehr\n\n- Punkt eins\n- Punkt zwei");
    // A heading, list items and numbered items start a line; a plain line continues the one before it.
    EXPECT_EQ(update::aenderungen("# Titel\r\nText\r\n## Zwei\r\n1. eins\r\n2. zwei\r\nweiter\r\n* Stern"),
              "# Titel Text\n## Zwei\n1. eins\n2. zwei weiter\n* Stern");
    // The limit is 1500 characters: 1500 x pass untouched, while one character more is dropped and
    // replaced by a blank and an ellipsis.
    const std::string genau(1500, 'x'), mehr = std::string(1500, 'y') + "ä";
    EXPECT_EQ(update::aenderungen(genau), genau);
    EXPECT_EQ(update::aenderungen(mehr), std::string(1500, 'y') + " …");
    // 1499 z and one ä make 1500 characters but 1501 bytes. Counting bytes would split or lose the
    // ä; only the ö may go.
    EXPECT_EQ(update::aenderungen(std::string(1499, 'z') + "äö"), std::string(1499, 'z') + "ä …");
}

// Compares the stored file as text, so key order, the indentation by two blanks and the missing
// final newline are fixed too. A file that doesn't exist yet reads as the default state.
TEST(Update, StandDateiByteFuerByte) {
    lktest::KonfigOrdner k;
    EXPECT_EQ(update::stand_laden(), update::UpdateStand{});
    update::stand_sichern({true, 1'700'000'000, "0.73.0"});
    EXPECT_EQ(lktest::lesen(k / "update.json"),
              "{\n  \"auto_aus\": true,\n  \"letzte_pruefung\": 1700000000,\n  \"uebersprungen\": \"0.73.0\"\n}");
    EXPECT_EQ(update::stand_laden(), (update::UpdateStand{true, 1'700'000'000, "0.73.0"}));
    // Without a skipped version the key stays in the file as null instead of being left out.
    update::stand_sichern({});
    EXPECT_EQ(lktest::lesen(k / "update.json"), "{\n  \"auto_aus\": false,\n  \"letzte_pruefung\": 0,\n  \"uebersprungen\": null\n}");
    // Bad input yields a state, not an error: broken JSON or a value that is no object gives the
    // defaults, and a field of the wrong type or out of range falls back to its own default. 1.5
    // is no whole number and twenty nines overflow, while -5 is kept and the unknown key mehr is
    // ignored.
    const std::pair<const char*, update::UpdateStand> faelle[] = {
        {"kaputt", {}},
        {"[]", {}},
        {"{\"auto_aus\": 1, \"letzte_pruefung\": 1.5, \"uebersprungen\": 3}", {}},
        {"{\"letzte_pruefung\": 99999999999999999999}", {}},
        {"{\"letzte_pruefung\": -5, \"uebersprungen\": \"v1\", \"mehr\": 1}", {false, -5, "v1"}},
    };
    for (const auto& [text, stand] : faelle) EXPECT_EQ(update::stand_aus(text), stand) << text;
}

// Replaces network, sleep and clock of the search by lambdas, so a run with a hundred seconds of
// pauses ends at once and its messages can be compared exactly.
struct UpdateSuche : ::testing::Test {
    lktest::KonfigOrdner k;
    std::vector<UpdateMeldung> meldungen;
    std::vector<std::uint64_t> geschlafen;
    std::vector<std::expected<std::optional<update::Version>, std::string>> antworten;
    update::Suchumgebung u;
    void SetUp() override {
        // Hands out the queued answers in order. front() needs a vector that isn't empty, so a
        // test must queue one answer for each attempt it expects.
        u.neueste = [this] {
            auto a = antworten.front();
            antworten.erase(antworten.begin());
            return a;
        };
        u.schlafen = [this](std::uint64_t s) { geschlafen.push_back(s); };
        u.jetzt = [] { return std::int64_t{1'800'000'000}; };
        u.eigene_version = "0.72.1";
        // The interval is global; it is set to one day here because the message for being up to
        // date names the next check as now plus this value.
        update::UPDATE_ABSTAND.store(86'400);
    }
    void suchen(bool von_hand) {
        update::UPDATE_LAEUFT.store(true);
        update::suchen(von_hand, u, [this](UpdateMeldung m) {
            meldungen.push_back(std::move(m));
            // The running flag is still up while an attempt is reported, but must be down before a
            // final result is handed over, so whoever reacts to the result finds the updater free
            // again.
            EXPECT_EQ(update::UPDATE_LAEUFT.load(), !std::holds_alternative<UpdateMeldung::Versuch>(meldungen.back().art) ? false : true);
        });
    }
};

// Attempt n announces itself as {n, 4}. After a failure the message already carries the next
// number, the error and the pause: Fehler 0 gives {2, 4, "Fehler 0 (curl)", 10}, and a plain {2,
// 4} follows once the pause is over. The fourth error has no pause after it and ends up in the
// final message, whose false says that the search wasn't started by hand.
TEST_F(UpdateSuche, VierVersucheSiebenMeldungenEinFehlschlag) {
    for (int i = 0; i < 4; ++i) antworten.push_back(std::unexpected(fmt::format("Fehler {} (curl)", i)));
    suchen(false);
    EXPECT_EQ(geschlafen, (std::vector<std::uint64_t>{10, 30, 60}));
    using V = UpdateMeldung::Versuch;
    const std::vector<UpdateMeldung> soll{
        {V{1, 4, {}, {}}}, {V{2, 4, "Fehler 0 (curl)", 10}}, {V{2, 4, {}, {}}}, {V{3, 4, "Fehler 1 (curl)", 30}},
        {V{3, 4, {}, {}}}, {V{4, 4, "Fehler 2 (curl)", 60}}, {V{4, 4, {}, {}}},
        {UpdateMeldung::Fehlgeschlagen{"Fehler 3 (curl)", false}}};
    EXPECT_EQ(meldungen, soll);
    EXPECT_FALSE(fs::exists(k / "update.json"));  // a failed search leaves the state alone
}

// A search by hand doesn't retry: one answer is queued, no pause is taken, and the error follows
// directly on the attempt message.
TEST_F(UpdateSuche, VonHandEinVersuch) {
    antworten.push_back(std::unexpected(std::string("weg")));
    suchen(true);
    EXPECT_TRUE(geschlafen.empty());
    ASSERT_EQ(meldungen.size(), 2u);
    EXPECT_EQ(meldungen[1], (UpdateMeldung{UpdateMeldung::Fehlgeschlagen{"weg", true}}));
}

TEST_F(UpdateSuche, GefundenAktuellUndUebersprungen) {
    const update::Version neu{"0.73.0", "", "https://x/a.zip", "https://x/a.zip.sha256"};
    antworten.push_back(std::optional<update::Version>(neu));
    suchen(false);
    EXPECT_EQ(meldungen.back(), (UpdateMeldung{UpdateMeldung::Neu{neu, false}}));
    // The time of the search is stored when a release was found, too; the planner needs it to work
    // out when the next search is due.
    EXPECT_EQ(update::stand_laden().letzte_pruefung, 1'800'000'000);

    update::stand_sichern({false, 0, "0.73.0"});
    meldungen.clear();
    antworten.push_back(std::optional<update::Version>(neu));
    suchen(false);
    ASSERT_EQ(meldungen.size(), 1u);  // only the attempt: the skipped version is not offered
    // Storing the time must leave the skipped version in the file, or the next automatic search
    // would offer it again.
    EXPECT_EQ(update::stand_laden(), (update::UpdateStand{false, 1'800'000'000, "0.73.0"}));
    antworten.push_back(std::optional<update::Version>(neu));
    suchen(true);  // by hand it is
    EXPECT_EQ(meldungen.back(), (UpdateMeldung{UpdateMeldung::Neu{neu, true}}));

    // No release at all and the version already running give the same answer: up to date, with the
    // next check one interval after the injected time.
    for (auto a : {std::optional<update::Version>{}, std::optional<update::Version>(update::Version{"0.72.1", "", "", ""})}) {
        antworten.push_back(a);
        suchen(false);
        EXPECT_EQ(meldungen.back(), (UpdateMeldung{UpdateMeldung::Aktuell{1'800'000'000 + 86'400, false}}));
    }
}

// planen takes the last start by reference and moves it to the current time when it says yes. It
// says yes only if the interval has passed since both the stored search and that start, and the
// search isn't switched off.
TEST(Planer, MitFalscherUhr) {
    struct Schritt {
        std::int64_t jetzt;
        update::UpdateStand stand;
        bool starten;
    };
    const std::int64_t T = 1'800'000'000;
    std::int64_t start = T;  // the search at start
    // Traced with 3600 s: at T + 3600 both gaps suffice, so start becomes T + 3600. At T + 7199
    // only 3599 s have passed since then. The step at T + 7201, switched off, must not move start,
    // or T + 7260 would be refused. In the last step start is 3740 s back, but the stored T + 9000
    // only 2000 s.
    const Schritt schritte[] = {
        {T + 60, {false, T, {}}, false},               // searched just now
        {T + 3600, {false, T - 7200, {}}, true},       // interval 1 h over, an hour since the last start
        {T + 3660, {false, T - 7200, {}}, false},      // failing server: not before another hour
        {T + 7199, {false, T - 7200, {}}, false},
        {T + 7201, {true, T - 7200, {}}, false},       // switched off
        {T + 7260, {false, T - 7200, {}}, true},
        {T + 11000, {false, T + 9000, {}}, false},     // a search by hand stored its time
    };
    for (const auto& s : schritte) EXPECT_EQ(update::planen(s.stand, s.jetzt, start, 3600), s.starten) << s.jetzt;
    // With no search stored and none started the interval is long over, so the switch alone
    // decides.
    std::int64_t nie = 0;
    EXPECT_FALSE(update::planen({true, 0, {}}, T, nie, 3600));
    EXPECT_TRUE(update::planen({false, 0, {}}, T, nie, 3600));
}

// ---------------------------------------------------------------------------------------------------------
// Against a local HTTPS server with a throw-away certificate.

class Server {
public:
    // Makes a certificate, writes the Python script, starts it and waits for its port, so the
    // server takes connections once the constructor returns. The folder must outlive the object,
    // as files are served from its subfolder netz.
    explicit Server(const fs::path& wurzel) : wurzel_(wurzel) {
        const auto zert = wurzel / "zert.pem", schl = wurzel / "schl.pem";
        // curl checks an IP address against the certificate's alternative names, hence the addext.
        // The certificate is signed by itself, so the same file can serve curl as its CA file.
        const auto befehl = fmt::format(
            "/usr/bin/openssl req -x509 -newkey rsa:2048 -nodes -keyout {} -out {} -days 1 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1",
            schl.string(), zert.string());
        EXPECT_EQ(std::system(befehl.c_str()), 0);
        // The temporary stream closes at the end of the statement, so the script is on disk before
        // python starts. Port 0 lets the system pick a free port, which the script prints. Paths
        // under /umleitung/ are redirected to their remaining part on the same server, those under
        // /umleitung-http/ to a plain http address; others are files below netz or a 404.
        std::ofstream(wurzel / "server.py") << R"py(import http.server, ssl, sys, os
wurzel = sys.argv[1]
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        pfad = self.path.split('?')[0]
        if pfad.startswith('/umleitung-http/'):
            self.send_response(302); self.send_header('Location', 'http://127.0.0.1:%d/%s' % (self.server.server_port, pfad[16:])); self.end_headers(); return
        if pfad.startswith('/umleitung/'):
            self.send_response(302); self.send_header('Location', '/' + pfad[11:]); self.end_headers(); return
        datei = os.path.join(wurzel, 'netz', pfad.lstrip('/'))
        if not os.path.isfile(datei):
            self.send_response(404); self.send_header('Content-Length', '9'); self.end_headers(); self.wfile.write(b'not found'); return
        daten = open(datei, 'rb').read()
        self.send_response(200); self.send_header('Content-Length', str(len(daten))); self.end_headers(); self.wfile.write(daten)
s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)
k = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); k.load_cert_chain(sys.argv[2], sys.argv[3])
s.socket = k.wrap_socket(s.socket, server_side=True)
print(s.server_port, flush=True)
s.serve_forever()
)py";
        fs::create_directories(wurzel / "netz");
        // The child's standard output goes into this pipe, which is how the port chosen by the
        // system gets back to the test.
        int rohr[2];
        EXPECT_EQ(::pipe(rohr), 0);
        pid_ = ::fork();
        // Only exec or _exit leave this branch. A child that returned from here would run the
        // remaining tests a second time.
        if (pid_ == 0) {
            ::dup2(rohr[1], 1);
            ::close(rohr[0]);
            ::execl("/usr/bin/python3", "python3", (wurzel / "server.py").c_str(), wurzel.c_str(), zert.c_str(), schl.c_str(),
                    nullptr);
            ::_exit(127);
        }
        ::close(rohr[1]);
        // The parent has closed its write end, so if python ends without printing a port, read
        // returns 0 and the loop stops instead of blocking. The empty line then becomes port 0 and
        // the check below fails.
        std::string zeile;
        char c;
        while (::read(rohr[0], &c, 1) == 1 && c != '\n') zeile += c;
        ::close(rohr[0]);
        port_ = std::atoi(zeile.c_str());
        EXPECT_GT(port_, 0) << "kein HTTPS-Testserver";
        // Kept so that the destructor can restore it. curl processes started from here on inherit
        // the new certificate as their CA file.
        if (const char* a = std::getenv("CURL_CA_BUNDLE")) alt_ca_ = a;
        ::setenv("CURL_CA_BUNDLE", zert.c_str(), 1);
    }
    // Waits for the child after the signal so that no zombie is left, then puts the CA variable
    // back as it was before, even if a test has removed it in between.
    ~Server() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        if (alt_ca_) ::setenv("CURL_CA_BUNDLE", alt_ca_->c_str(), 1);
        else ::unsetenv("CURL_CA_BUNDLE");
    }
    std::string adresse(std::string_view pfad = {}) const { return fmt::format("https://127.0.0.1:{}/{}", port_, pfad); }
    // Writes over an existing file, so a test can publish new content under the same address.
    fs::path datei(std::string_view name, std::string_view inhalt) const {
        const auto p = wurzel_ / "netz" / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << inhalt;
        return p;
    }
    // Removing a file that isn't there is no error, so a case can clear up without knowing what
    // the one before it has published.
    void weg(std::string_view name) const { fs::remove(wurzel_ / "netz" / name); }

private:
    fs::path wurzel_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::optional<std::string> alt_ca_;
};

// Members are destroyed in reverse order, so the server stops before its folder t goes away.
struct Netz : ::testing::Test {
    lktest::KonfigOrdner k;
    lktest::TestOrdner t;
    std::unique_ptr<Server> s;
    void SetUp() override {
        s = std::make_unique<Server>(t.pfad());
        update::naht::endpunkte_setzen(update::Endpunkte{s->adresse("dl/"), s->adresse("api/latest"), s->adresse("seite"), ""});
    }
    // Takes the replaced addresses back; they point to a server that ends with this test.
    void TearDown() override { update::naht::endpunkte_setzen(std::nullopt); }
};

// neueste asks the descriptor below dl/ first and goes on to the release API when that gives
// nothing usable.
TEST_F(Netz, DeskriptorUndReleaseApi) {
    const std::string api_gut =
        R"({"draft": false, "prerelease": false, "tag_name": "v0.74.0", "body": "**Neu**",
            "assets": [{"name": "Larkspan.linux-x86_64.zip", "browser_download_url": "https://h/z.zip"},
                       {"name": "Larkspan.linux-x86_64.zip.sha256", "browser_download_url": "https://h/z.sha256"}]})";
    struct Fall {
        const char* was;
        std::optional<std::string> deskriptor, api;
        std::expected<std::optional<update::Version>, std::string> soll;
    };
    const update::Version aus_api{"v0.74.0", "Neu", "https://h/z.zip", "https://h/z.sha256"};
    const std::string ordner = s->adresse("dl/");
    // A descriptor that isn't JSON, names a base without https or a path leading upwards is passed
    // over, and the API's answer counts. Relative paths are joined to the dl/ address, so r/L.zip
    // becomes dl/r/L.zip, and the checksum address is that plus .sha256. Two 404s or a pre-release
    // mean that there is no release, which is not an error. When both sources are broken the text
    // names both, the API's error first.
    const Fall faelle[] = {
        {"Deskriptor gut",
         R"({"version": "0.73.0", "aenderungen": "- eins", "dateien": [{"name": "x", "pfad": "y"}, {"name": "Larkspan.linux-x86_64.zip", "pfad": "r/L.zip"}]})",
         std::nullopt,
         std::optional<update::Version>(update::Version{"0.73.0", "- eins", ordner + "r/L.zip", ordner + "r/L.zip.sha256"})},
        {"HTML statt JSON", "<html>Wartung</html>", api_gut, std::optional<update::Version>(aus_api)},
        {"Basis ohne https", R"({"version": "0.73.0", "basis": "http://h/", "dateien": []})", api_gut,
         std::optional<update::Version>(aus_api)},
        {"Pfad nach oben", R"({"version": "0.73.0", "dateien": [{"name": "Larkspan.linux-x86_64.zip", "pfad": "../x.zip"}]})",
         api_gut, std::optional<update::Version>(aus_api)},
        {"beide 404", std::nullopt, std::nullopt, std::optional<update::Version>{}},
        {"Vorabversion", std::nullopt, R"({"prerelease": true, "tag_name": "0.80.0"})", std::optional<update::Version>{}},
        {"beide kaputt", R"({"version": "neu"})", R"({"tag_name": "0.74.0", "assets": []})",
         std::unexpected(std::string("Version 0.74.0 enthält keine Datei Larkspan.linux-x86_64.zip; Download-Server: "
                                     "unbekanntes Versionsformat „neu“"))},
    };
    for (const auto& f : faelle) {
        // Both files go first, so that an unset field in the case really is a 404 and not the
        // answer of the case before.
        s->weg("dl/latest.json");
        s->weg("api/latest");
        if (f.deskriptor) s->datei("dl/latest.json", *f.deskriptor);
        if (f.api) s->datei("api/latest", *f.api);
        EXPECT_EQ(update::neueste(), f.soll) << f.was;
    }
    // The parser's own message stands inside the text.
    s->datei("dl/latest.json", R"({"version": "0.73.0", "basis": "http://h/"})");
    s->datei("api/latest", "nein");
    const auto r = update::neueste();
    ASSERT_FALSE(r);
    // Only start and end are compared, since the wording in between belongs to the JSON library.
    EXPECT_TRUE(r.error().starts_with("Antwort unlesbar: [json.exception.parse_error.101]")) << r.error();
    EXPECT_TRUE(r.error().ends_with("; Download-Server: unerwartete Adresse „http://h/“")) << r.error();
}

// A failed command is named once: before its own error output, unless that names it already (curl does).
TEST(Update, BefehlsfehlerNenntDasProgrammEinmal) {
    // The name counts as present only with its colon: "sh: kaputt" stays as it is, but "shell:
    // kaputt" merely begins with sh and gets the prefix. Blanks around the output are trimmed, and
    // without output the exit status takes its place.
    const struct {
        const char* skript;
        const char* fehler;
    } faelle[] = {
        {"echo 'sh: kaputt' >&2; exit 3", "sh: kaputt"},
        {"echo '  kaputt  ' >&2; exit 3", "sh: kaputt"},
        {"echo 'shell: kaputt' >&2; exit 3", "sh: shell: kaputt"},
        {"exit 3", "sh: exit status: 3"},
    };
    for (const auto& f : faelle) {
        const auto r = update::ausfuehren({"/bin/sh", {"-c", f.skript}});
        ASSERT_FALSE(r) << f.skript;
        EXPECT_EQ(r.error(), f.fehler) << f.skript;
    }
}

TEST_F(Netz, UmleitungNachHttpUndFremdesZertifikat) {
    s->datei("ziel.json", "{}");
    // The server answers with a redirect to http, which curl must refuse because of --proto-redir.
    // curl's message starts with its own name, so that must not be put in front again.
    auto r = update::ausfuehren({"/usr/bin/curl", {"-fsSL", "--proto", "=https", "--proto-redir", "=https", s->adresse("umleitung-http/ziel.json")}});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("curl: ")) << r.error();
    EXPECT_FALSE(r.error().starts_with("curl: curl:")) << r.error();
    // The counterpart: a redirect that stays on https is followed, so the refusal above is due to
    // the protocol and not to redirects as such.
    EXPECT_TRUE(update::ausfuehren({"/usr/bin/curl", {"-fsSL", "--proto-redir", "=https", s->adresse("umleitung/ziel.json")}}));
    ::unsetenv("CURL_CA_BUNDLE");
    // With the variable gone curl falls back to its usual CA certificates, which don't include the
    // one made here; 60 is curl's code for a certificate it can't verify. The server's destructor
    // restores the variable afterwards.
    auto fremd = update::ausfuehren({"/usr/bin/curl", {"-fsSL", s->adresse("ziel.json")}});
    ASSERT_FALSE(fremd);
    EXPECT_NE(fremd.error().find("(60)"), std::string::npos) << fremd.error();
}

// ---------------------------------------------------------------------------------------------------------
// Installation.

std::string sha(std::string_view d) {
    unsigned char h[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(d.data()), d.size());
    std::string x;
    for (unsigned char c : h) x += fmt::format("{:02x}", c);
    return x;
}

// An install folder's files: path → content; MANIFEST and VERSION are made from them.
std::map<std::string, std::string> paket(std::string_view version, std::string_view programm, std::string_view kennung = "de.harwelt.larkspan") {
    std::map<std::string, std::string> f{{"bin/larkspan", std::string(programm)},
                                         {"VERSION", fmt::format("kennung: {}\nversion: {}\n", kennung, version)},
                                         {"share/anleitung.txt", "Hallo"}};
    std::string manifest;
    // Runs before MANIFEST is added, so the list holds a hash for each of the other files but none
    // for itself. A line is the hash, two blanks and the path.
    for (const auto& [n, d] : f) manifest += fmt::format("{}  {}\n", sha(d), n);
    f["MANIFEST"] = manifest;
    return f;
}

std::string zip(const std::map<std::string, std::string>& dateien) {
    std::string aus;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // libarchive takes a plain function pointer, so the callback can't capture anything and gets
    // the string as client data instead. Returning n reports the whole block as written.
    archive_write_open(a, &aus, nullptr,
                       [](archive*, void* z, const void* b, size_t n) -> la_ssize_t {
                           static_cast<std::string*>(z)->append(static_cast<const char*>(b), n);
                           return static_cast<la_ssize_t>(n);
                       },
                       nullptr);
    for (const auto& [name, d] : dateien) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        // Tested by its ending, so the program gets its execute bit with or without the folder
        // Larkspan/ in front.
        archive_entry_set_perm(e, name.ends_with("bin/larkspan") ? 0755 : 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(d.size()));
        archive_write_header(a, e);
        archive_write_data(a, d.data(), d.size());
        archive_entry_free(e);
    }
    // Closing writes the zip's directory at the end of the archive, so the string is complete only
    // after this call.
    archive_write_close(a);
    archive_write_free(a);
    return aus;
}

// Archives carry their files below one top folder, while the paths in MANIFEST and in an install
// folder go without it.
std::map<std::string, std::string> mit_ordner(const std::map<std::string, std::string>& f) {
    std::map<std::string, std::string> m;
    for (const auto& [n, d] : f) m["Larkspan/" + n] = d;
    return m;
}

// Only regular files count, keyed by their path relative to the folder, so two folders are equal
// when names and contents match. Permissions and empty folders don't show up and need checks of
// their own.
std::map<std::string, std::string> ordner_lesen(const fs::path& o) {
    std::map<std::string, std::string> m;
    for (auto& e : fs::recursive_directory_iterator(o))
        if (e.is_regular_file()) m[fs::relative(e.path(), o).generic_string()] = lktest::lesen(e.path());
    return m;
}

// Puts version 0.72.1 into programme/Larkspan, has the updater believe that it runs from there and
// gives it the public key whose secret half signs the releases. The second key pair signs what
// must be refused. alt keeps the installed files for comparison after a failed update.
struct Installation : Netz {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    unsigned char fremd_pk[crypto_sign_PUBLICKEYBYTES], fremd_sk[crypto_sign_SECRETKEYBYTES];
    fs::path installiert;
    std::map<std::string, std::string> alt;
    void SetUp() override {
        // The server must be up before its addresses can be used. The endpoints are then set a
        // second time below, now with the public key in hex.
        Netz::SetUp();
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
        crypto_sign_keypair(fremd_pk, fremd_sk);
        std::string h;
        for (unsigned char c : pk) h += fmt::format("{:02x}", c);
        update::naht::endpunkte_setzen(update::Endpunkte{s->adresse("dl/"), s->adresse("api/latest"), "", h});
        installiert = t / "programme/Larkspan";
        alt = paket("0.72.1", "#!/bin/sh\necho alt\n");
        for (const auto& [n, d] : alt) t.datei("programme/Larkspan/" + n, d);
        fs::permissions(installiert / "bin/larkspan", fs::perms::owner_all);
        update::naht::programm_setzen(installiert / "bin/larkspan");
    }
    // The hook for renaming isn't reset here, so a test that sets it has to clear it itself.
    void TearDown() override {
        update::naht::programm_setzen({});
        update::naht::kopieren_setzen(nullptr);
        Netz::TearDown();
    }
    // A detached signature over the exact bytes that are published, returned as raw bytes and not
    // as hex.
    std::string signatur(std::string_view daten, const unsigned char* schluessel) {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(daten.data()), daten.size(), schluessel);
        return std::string(reinterpret_cast<char*>(sig), sizeof sig);
    }
    // Publishes a release: archive, checksum file and its signature.
    update::Version veroeffentlichen(const std::string& archiv, std::string pruefsummen, const unsigned char* schluessel) {
        // Only the checksum file is signed; the archive is tied to the signature through the hash
        // in that file. A change to either of the two therefore has to be noticed.
        s->datei("dl/L.zip", archiv);
        s->datei("dl/L.zip.sha256", pruefsummen);
        s->datei("dl/L.zip.sha256.sig", signatur(pruefsummen, schluessel));
        return {"0.73.0", "", s->adresse("dl/L.zip"), s->adresse("dl/L.zip.sha256")};
    }
    // Calls the thread's function in the test's own thread, so m is complete on return. The
    // running flag is raised beforehand and must be down again afterwards, whether the install
    // went well or not.
    std::vector<UpdateMeldung> installieren(const update::Version& v) {
        std::vector<UpdateMeldung> m;
        update::UPDATE_LAEUFT.store(true);
        update::installieren_faden(v, [&](UpdateMeldung x) { m.push_back(std::move(x)); });
        EXPECT_FALSE(update::UPDATE_LAEUFT.load());
        return m;
    }
};

TEST_F(Installation, GuteVersionErsetztDieAlte) {
    const auto neu = paket("0.73.0", "#!/bin/sh\necho neu\n");
    const auto archiv = zip(mit_ordner(neu));
    const auto v = veroeffentlichen(archiv, fmt::format("{}  Larkspan.linux-x86_64.zip\n", sha(archiv)), sk);
    const auto m = installieren(v);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], (UpdateMeldung{UpdateMeldung::Installiert{installiert, "0.73.0"}}));
    // Equality also rules out leftovers: the folder is replaced as a whole, so no file of the old
    // version may remain beside the new ones.
    EXPECT_EQ(ordner_lesen(installiert), neu);
    EXPECT_EQ(fs::status(installiert / "bin/larkspan").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    // Neither the old folder set aside during the swap nor the download folder may be left behind
    // after a success.
    EXPECT_FALSE(fs::exists(t / "programme/.Larkspan-alt"));
    EXPECT_FALSE(fs::exists(k / "update"));
    // The checksum in capitals, two blanks and the name are fine as well.
    std::string gross = sha(archiv);
    // toupper is undefined for negative char values, hence the cast to unsigned char.
    for (char& c : gross) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto wieder = update::laden(veroeffentlichen(archiv, gross + "  Larkspan.linux-x86_64.zip\n", sk));
    EXPECT_TRUE(wieder) << (wieder ? "" : wieder.error());
}

TEST_F(Installation, SchlechteVarianteLassenAllesStehen) {
    const auto gut = zip(mit_ordner(paket("0.73.0", "#!/bin/sh\necho neu\n")));
    // A program large enough and without repeats, so that half of its archive ends inside its data.
    std::string gross;
    // Each round adds the 64 hex digits of another hash, so the loop stops after 3125 rounds with
    // exactly 200,000 characters.
    for (int i = 0; gross.size() < 200'000; ++i) gross += sha(std::to_string(i));
    const auto gross_zip = zip(mit_ordner(paket("0.73.0", gross)));
    // A single flipped bit; the case is published with the checksum of the untouched archive, so
    // the two no longer match.
    auto manipuliert = gut;
    manipuliert[manipuliert.size() / 2] ^= 0x20;
    // The file is added after paket has built the MANIFEST, so it is in the archive but not in the
    // list.
    auto ohne_manifest_eintrag = mit_ordner(paket("0.73.0", "x"));
    ohne_manifest_eintrag["Larkspan/bin/zusatz"] = "boese";
    // Two steps up from Larkspan/ lead out of the folder into which the archive is unpacked.
    auto ausbruch = mit_ordner(paket("0.73.0", "x"));
    ausbruch["Larkspan/../../ausbruch"] = "boese";
    struct Fall {
        const char* was;
        std::string archiv;
        std::string pruefsumme;  // empty: the archive's own
        bool fremder_schluessel;
        bool ohne_signatur;
        std::string fehler;
        bool entpackt;  // whether the checks came after unpacking (then the unpacked copy is gone again)
    };
    // The cases are built so that the checks before the intended one pass. The archives with
    // another version or another program have a matching MANIFEST, as paket computes it from the
    // changed VERSION, so only the content of VERSION can be the reason. A hash with 63 digits is
    // treated like one that doesn't match.
    const Fall faelle[] = {
        {"manipuliert", manipuliert, sha(gut), false, false, "Prüfsumme stimmt nicht, Download beschädigt", false},
        {"fremder Schlüssel", gut, "", true, false, "Signatur ungültig oder fremd (Larkspan.linux-x86_64.zip.sha256)", false},
        {"ohne Signatur", gut, "", false, true, "Download fehlgeschlagen (curl: ", false},
        {"63 Ziffern", gut, sha(gut).substr(0, 63), false, false, "Prüfsumme stimmt nicht, Download beschädigt", false},
        {"abgeschnitten", gross_zip.substr(0, gross_zip.size() / 2), "", false, false, "Paket nicht lesbar", true},
        {"andere Version", zip(mit_ordner(paket("0.73.1", "x"))), "", false, false, "Paket enthält Version 0.73.1 statt 0.73.0", true},
        {"anderes Programm", zip(mit_ordner(paket("0.73.0", "x", "org.anderes"))), "", false, false, "falsche App im Paket (org.anderes)", true},
        {"Datei nicht im Manifest", zip(ohne_manifest_eintrag), "", false, false, "Paket beschädigt: bin/zusatz steht nicht im MANIFEST", true},
        {"Pfad nach draußen", zip(ausbruch), "", false, false, "Paket enthält einen unzulässigen Eintrag „Larkspan/../../ausbruch“", true},
        {"ohne Programm", zip({{"Larkspan/VERSION", "kennung: de.harwelt.larkspan\nversion: 0.73.0\n"}}), "", false, false,
         "Paket enthält keine Larkspan/bin/larkspan", true},
    };
    for (const auto& f : faelle) {
        // Without a given checksum the archive is hashed as it is sent, so a cut-off or wrongly
        // built one passes checksum and signature and fails only when it is unpacked or checked.
        const std::string pruefsumme = (f.pruefsumme.empty() ? sha(f.archiv) : f.pruefsumme) + "  Larkspan.linux-x86_64.zip\n";
        const auto v = veroeffentlichen(f.archiv, pruefsumme, f.fremder_schluessel ? fremd_sk : sk);
        // Published first and then removed, so the server answers 404 and the install has to stop
        // instead of going on unsigned.
        if (f.ohne_signatur) s->weg("dl/L.zip.sha256.sig");
        const auto m = installieren(v);
        ASSERT_EQ(m.size(), 1u) << f.was;
        const auto* n = std::get_if<UpdateMeldung::NichtInstalliert>(&m[0].art);
        ASSERT_TRUE(n) << f.was;
        // Compared by its beginning, because some messages go on with the wording of curl or of
        // the archive reader.
        EXPECT_TRUE(n->text.starts_with(f.fehler)) << f.was << ": " << n->text;
        // The old files must be unchanged after each case, and the next case relies on it, since
        // the folder is set up only once for the whole table.
        EXPECT_EQ(ordner_lesen(installiert), alt) << f.was;
        EXPECT_FALSE(fs::exists(k / "update/entpackt")) << f.was;
        EXPECT_FALSE(fs::exists(t / "ausbruch")) << f.was;
        (void)f.entpackt;
    }
}

TEST_F(Installation, KopierfehlerRolltZurueck) {
    const auto archiv = zip(mit_ordner(paket("0.73.0", "neu")));
    // A checksum file with the bare hash and no file name is accepted as well.
    const auto v = veroeffentlichen(archiv, sha(archiv) + "\n", sk);
    // Leaves a half-written program behind before it fails, so going back means clearing away the
    // new folder before the old one can return to its place.
    update::naht::kopieren_setzen([](const fs::path&, const fs::path& nach) -> std::expected<void, std::string> {
        fs::create_directories(nach / "bin");
        std::ofstream(nach / "bin/larkspan") << "halb";
        return std::unexpected(std::string("Kein Platz (os error 28)"));
    });
    const auto m = installieren(v);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], (UpdateMeldung{UpdateMeldung::NichtInstalliert{"neue App nicht kopierbar (Kein Platz (os error 28)), alte Version bleibt"}}));
    EXPECT_EQ(ordner_lesen(installiert), alt);
    EXPECT_FALSE(fs::exists(t / "programme/.Larkspan-alt"));
}

TEST_F(Installation, ZuruecklegenScheitertSagtWoDieAlteLiegt) {
    // The release is laid out as a folder and installieren is called directly, so neither download
    // nor signature plays a part.
    for (const auto& [n, d] : paket("0.73.0", "neu")) t.datei("neu/Larkspan/" + n, d);
    update::naht::kopieren_setzen([](const fs::path&, const fs::path&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("kaputt"));
    });
    int aufrufe = 0;
    // The first call moves the old folder aside; the second would bring it back after the failed
    // copy and is made to fail. The hook returns 0 or an errno value, here EIO, which shows up in
    // the message as os error 5.
    update::naht::umbenennen_setzen([&](const fs::path& von, const fs::path& nach) {
        if (++aufrufe == 2) return EIO;  // the way back
        return ::rename(von.c_str(), nach.c_str()) == 0 ? 0 : errno;
    });
    auto r = update::installieren(t / "neu/Larkspan", installiert, "0.73.0");
    // Cleared here because TearDown doesn't do it, and the lambda holds a reference to the local
    // aufrufe.
    update::naht::umbenennen_setzen(nullptr);
    ASSERT_FALSE(r);
    // With both steps failed the message has to name the folder set aside, as the old files now
    // lie there and not in their usual place.
    EXPECT_EQ(r.error(), fmt::format("neue App nicht kopierbar (kaputt); die alte Version ließ sich nicht zurücklegen "
                                     "(Input/output error (os error 5)) und liegt in {}",
                                     (t / "programme/.Larkspan-alt").string()));
    EXPECT_EQ(ordner_lesen(t / "programme/.Larkspan-alt"), alt);
}

TEST_F(Installation, NichtAusEinemInstallationsordner) {
    // Around this program there is neither a bin folder nor a MANIFEST, so it isn't recognised as
    // an installed app.
    update::naht::programm_setzen(t / "irgendwo/larkspan");
    t.datei("irgendwo/larkspan", "x");
    const auto fremd = update::eigenes_paket();
    ASSERT_FALSE(fremd);
    EXPECT_EQ(fremd.error(), "Larkspan läuft nicht als App, ein Update ist nur für die App möglich.");
    update::naht::programm_setzen(installiert / "bin/larkspan");
    EXPECT_EQ(update::eigenes_paket().value_or(""), installiert);
    // Asking for the folder must not leave a trial file beside it.
    EXPECT_FALSE(fs::exists(t / "programme/.Larkspan-schreibprobe"));
    // A folder shared with others (the install step pointed at /usr/local) is never replaced as a whole.
    t.datei("programme/Larkspan/include/fremd.h", "x");
    const auto geteilt = update::eigenes_paket();
    ASSERT_FALSE(geteilt);
    EXPECT_EQ(geteilt.error(), fmt::format("{} enthält auch Fremdes (include), ein Update ist nur für einen eigenen "
                                           "Programmordner von Larkspan möglich.",
                                           installiert.string()));
    // The foreign folder is removed first, so that the missing MANIFEST alone is the reason for
    // the refusal.
    fs::remove_all(installiert / "include");
    fs::remove(installiert / "MANIFEST");
    const auto ohne_liste = update::eigenes_paket();
    ASSERT_FALSE(ohne_liste);
    EXPECT_EQ(ohne_liste.error(), "Larkspan läuft nicht als App, ein Update ist nur für die App möglich.");
}

TEST(Neustart, StartetErstNachDemEndeDesAltenProzesses) {
    lktest::TestOrdner t;
    const auto merker = t / "gestartet";
    // The program is a script that leaves a file behind, so that its start can be seen from the
    // test.
    t.datei("Larkspan/bin/larkspan", fmt::format("#!/bin/sh\necho da > {}\n", merker.string()));
    fs::permissions(t / "Larkspan/bin/larkspan", fs::perms::owner_all);
    // Through bereit the child reports that the restart is prepared; through weiter the test tells
    // it that it may end.
    int bereit[2], weiter[2];
    ASSERT_EQ(::pipe(bereit), 0);
    ASSERT_EQ(::pipe(weiter), 0);
    // The restart is tied to the end of the process that prepared it. The test can't end itself,
    // so a child plays the old program.
    const pid_t alt = ::fork();
    ASSERT_GE(alt, 0);
    // The child ends with _exit, so the copied test program doesn't go on to later tests or run
    // its own shutdown.
    if (alt == 0) {
        // The old program: prepares the restart, then waits for the test before it ends.
        const bool ok = update::neu_starten_nach_ende(t / "Larkspan").has_value();
        (void)!::write(bereit[1], ok ? "j" : "n", 1);
        char c;
        (void)!::read(weiter[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(bereit[0], &c, 1), 1);
    ASSERT_EQ(c, 'j');
    // The old process still runs: the script waits on its pipe, whatever time passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A script that didn't wait would normally have left its file within the 300 ms. Only the end
    // of the child below may set it off.
    EXPECT_FALSE(fs::exists(merker));
    (void)!::write(weiter[1], "x", 1);
    ASSERT_EQ(::waitpid(alt, nullptr, 0), alt);
    // Up to 1200 rounds of 50 ms, so a minute at most; the program is started by the script and
    // not by the test, which can therefore only look for the file.
    for (int i = 0; i < 1200 && !fs::exists(merker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(lktest::lesen(merker), "da\n");
}

TEST(Neustart, AbgesagtStartetNichts) {
    lktest::TestOrdner t;
    const auto merker = t / "gestartet";
    t.datei("Larkspan/bin/larkspan", fmt::format("#!/bin/sh\necho da > {}\n", merker.string()));
    fs::permissions(t / "Larkspan/bin/larkspan", fs::perms::owner_all);
    const auto log = protokoll::pfad();
    ASSERT_TRUE(update::neu_starten_nach_ende(t / "Larkspan"));
    // The test process goes on living, so here it is the cancelling and not the end of the process
    // that releases the waiting script.
    update::neustart_absagen();
    // Waiting for the log line first gives the last check its meaning: without it the file could
    // be missing merely because the script hadn't got that far yet.
    for (int i = 0; i < 1200 && lktest::lesen(log).find("Neustart abgesagt") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(lktest::lesen(log).find("Neustart abgesagt"), std::string::npos);
    EXPECT_FALSE(fs::exists(merker));
}

// ---------------------------------------------------------------------------------------------------------
// The whole way: the build's install step makes the install folder; a stand-in for the program, running from
// that folder, installs a release signed with a key made here and restarts into it; a second release whose
// copy into place fails halfway is rolled back, and the folder still runs.

// Runs a program to its end; its exit status, or -1.
int laufen_lassen(const std::vector<std::string>& argumente) {
    // posix_spawn wants pointers to non-const characters but doesn't change the strings. They
    // belong to argumente, which outlives the call, and the list must end with a null pointer.
    std::vector<char*> argv;
    for (const auto& a : argumente) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn doesn't search PATH, so the first argument must be the path of the program. It
    // returns the error number itself, hence the comparison with 0.
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // A program ended by a signal has no exit status and gives -1 as well, so it can't be taken
    // for a success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits until `bedingung` holds, up to a minute (a loaded machine may take long to start a program).
template <class F>
bool warten_auf(F bedingung) {
    // The steady clock keeps a change of the system time from shortening or stretching the wait.
    const auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The condition comes before the deadline, so it is tried at least once and a result that is
    // already there costs no pause.
    while (!bedingung()) {
        if (std::chrono::steady_clock::now() > bis) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST(UpdateEndeZuEnde, InstallierenNeustartenZuruecklegen) {
    const char* bau = std::getenv("LK_BAUORDNER");
    const char* cmake = std::getenv("LK_CMAKE");
    if (!bau || !cmake) GTEST_SKIP() << "LK_BAUORDNER und LK_CMAKE fehlen (nur unter CTest gesetzt)";
    lktest::KonfigOrdner k;
    lktest::TestOrdner t;
    Server s(t.pfad());
    const fs::path ordner = t / "programme/Larkspan";

    // The install step makes exactly what the updater checks.
    ASSERT_EQ(laufen_lassen({cmake, "--install", bau, "--prefix", ordner.string()}), 0);
    const std::string eigene = version::nummer();
    EXPECT_EQ(lktest::lesen(ordner / "VERSION"), fmt::format("kennung: de.harwelt.larkspan\nversion: {}\n", eigene));
    // Runs the updater's own check on what the install step has made, so a build whose files and
    // MANIFEST don't agree fails here and not on the first update.
    const auto installiert = update::pruefen(ordner, eigene);
    ASSERT_TRUE(installiert) << installiert.error();
    EXPECT_TRUE(fs::is_regular_file(ordner / "lib/larkspan/liblk_webmotor.so"));
    // Needed only for the question below and taken back at once. The later runs are processes of
    // their own, which this hook doesn't reach, so they have to find their folder by themselves.
    update::naht::programm_setzen(ordner / "bin/larkspan");
    EXPECT_EQ(update::eigenes_paket().value_or("kein Programmordner"), ordner);
    update::naht::programm_setzen({});

    // The running version is the stand-in; each release carries it as its program.
    const fs::path probe = fs::path(bau) / "tests/lk_update_probe";
    // Comes after pruefen, which is meant for the program that the build installed and not for the
    // probe that now takes its place.
    fs::copy_file(probe, ordner / "bin/larkspan", fs::copy_options::overwrite_existing);
    const std::string programm = lktest::lesen(probe);
    ASSERT_GE(sodium_init(), 0);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    std::string schluessel;
    for (unsigned char c : pk) schluessel += fmt::format("{:02x}", c);
    // Files are named after the version, so both releases can lie on the server side by side. The
    // addresses are returned because the probe gets them, like the key, as arguments; endpoints
    // set in the test wouldn't reach another process.
    auto veroeffentlichen = [&](const std::string& version, const std::map<std::string, std::string>& dateien) {
        const std::string archiv = zip(mit_ordner(dateien));
        const std::string summen = fmt::format("{}  {}\n", sha(archiv), update::DATEI);
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(summen.data()), summen.size(), sk);
        s.datei("dl/" + version + ".zip", archiv);
        s.datei("dl/" + version + ".zip.sha256", summen);
        s.datei("dl/" + version + ".zip.sha256.sig", std::string(reinterpret_cast<char*>(sig), sizeof sig));
        return std::pair{s.adresse("dl/" + version + ".zip"), s.adresse("dl/" + version + ".zip.sha256")};
    };
    // The runs of the probe add their lines to this file. Its path is handed on through the
    // inherited environment, to the restarted program as well.
    const fs::path bericht = t / "bericht";
    ::setenv("LK_PROBE_BERICHT", bericht.c_str(), 1);
    const std::string prog = (ordner / "bin/larkspan").string();
    const fs::path log = protokoll::pfad();

    // A good release: installed, and the new program starts once the old one has ended.
    const auto neu = paket("99.0.0", programm);
    const auto [zip_neu, sha_neu] = veroeffentlichen("99.0.0", neu);
    EXPECT_EQ(laufen_lassen({prog, schluessel, "99.0.0", zip_neu, sha_neu}), 0) << lktest::lesen(bericht);
    // The first line comes from the program in the old folder, the last from the restarted one.
    // Both are the same binary, so the differing version can't be built into it.
    const std::string erwartet = fmt::format("gestartet {}\ninstalliert {}\ngestartet 99.0.0\n", eigene, ordner.string());
    // The new program starts only after the old one has ended, so laufen_lassen may return before
    // the last line is written.
    EXPECT_TRUE(warten_auf([&] { return lktest::lesen(bericht) == erwartet; }))
        << "Bericht: " << lktest::lesen(bericht) << "\nProtokoll: " << lktest::lesen(log);
    // The log entry is written separately from the report and may come later, hence a second wait.
    EXPECT_TRUE(warten_auf([&] { return lktest::lesen(log).find("Neustart: neue Version geöffnet") != std::string::npos; }))
        << lktest::lesen(log);
    EXPECT_EQ(ordner_lesen(ordner), neu);
    EXPECT_FALSE(fs::exists(t / "programme/.Larkspan-alt"));
    EXPECT_FALSE(fs::exists(k / "update"));

    // A release whose copy into place fails halfway: the old folder is put back whole, no restart is prepared.
    fs::remove(bericht);
    // The release itself is valid and properly signed; only the extra argument makes copying fail.
    // The exit status 1 thus comes from the rollback path and not from a failed check.
    const auto [zip_kaputt, sha_kaputt] = veroeffentlichen("99.0.1", paket("99.0.1", programm));
    EXPECT_EQ(laufen_lassen({prog, schluessel, "99.0.1", zip_kaputt, sha_kaputt, "kopie-scheitert"}), 1);
    // The first line names 99.0.0, which shows that this run started from the release installed
    // just before.
    EXPECT_EQ(lktest::lesen(bericht),
              "gestartet 99.0.0\nnicht installiert: neue App nicht kopierbar (No space left on device (os error 28)), "
              "alte Version bleibt\n");
    EXPECT_EQ(ordner_lesen(ordner), neu);
    EXPECT_FALSE(fs::exists(t / "programme/.Larkspan-alt"));
    EXPECT_NE(lktest::lesen(log).find("Update 99.0.1 nicht installiert: neue App nicht kopierbar"), std::string::npos);
    // The version put back still runs.
    fs::remove(bericht);
    // Without arguments the probe only reports its start. Exit status 0 and 99.0.0 show that the
    // folder put back is not just equal in content but can still be executed.
    EXPECT_EQ(laufen_lassen({prog}), 0);
    EXPECT_EQ(lktest::lesen(bericht), "gestartet 99.0.0\n");
    ::unsetenv("LK_PROBE_BERICHT");
}

}  // namespace
