// The SFTP client when the server misbehaves: stops answering, never ends a listing, runs out of disk,
// or is killed in the middle of an upload.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lk-vfs/sftp_datei.h"
#include "lk-vfs/sftp_naht.h"
#include "lk-vfs/sftp_testhilfe.h"
#include "gemeinsam/zeitfaktor.h"

using namespace lk_vfs;
using namespace lk_vfs::sftp;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using sftptest::muster;
using sftptest::StringQuelle;

// The clock by which a silent server is judged, moved only by the test.
class Handuhr {
public:
    Handuhr() {
        naht::uhr_setzen([this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(stand_.load())); });
    }
    ~Handuhr() { naht::uhr_setzen({}); }
    void vor(std::chrono::milliseconds d) { stand_ += d.count(); }

private:
    std::atomic<std::int64_t> stand_{1'000'000};
};

// Moves the clock on past the answer time until the call has returned (or 60 s of real time have passed).
template <class T>
T vorspulen_bis_fertig(Handuhr& uhr, std::future<T>& f) {
    const auto ende = std::chrono::steady_clock::now() + 60s;
    while (f.wait_for(50ms) != std::future_status::ready && std::chrono::steady_clock::now() < ende) uhr.vor(61s);
    EXPECT_EQ(f.wait_for(0s), std::future_status::ready) << "the call did not return";
    return f.get();
}

// Names of a folder.
std::vector<std::string> namen(const fs::path& ordner) {
    std::vector<std::string> aus;
    for (const auto& e : fs::directory_iterator(ordner)) aus.push_back(e.path().filename().string());
    std::sort(aus.begin(), aus.end());
    return aus;
}

// Runs `arbeit` in a child process with a private mount namespace in which `ordner` is a tmpfs of `groesse`
// bytes (an SFTP server started there sees it too); its text comes back. None when this system allows no
// private mount namespace.
std::optional<std::string> mit_kleiner_platte(const fs::path& ordner, std::size_t groesse,
                                              const std::function<std::string()>& arbeit) {
    int rohr[2];
    if (::pipe(rohr) != 0) return std::nullopt;
    pid_t kind = ::fork();
    if (kind == 0) {
        ::close(rohr[0]);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", ordner.c_str(), "tmpfs", 0, ("size=" + std::to_string(groesse)).c_str()) != 0)
            ::_exit(77);
        std::string text = arbeit();
        (void)!::write(rohr[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(rohr[1]);
    std::string text = lktest::bis_zum_ende(rohr[0]);
    ::close(rohr[0]);
    int status = 0;
    ::waitpid(kind, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return text;
}

}  // namespace

// The server stops answering while its pipes stay open (the ssh connection would stay up): the download
// ends with a German message once nothing has come for the answer time, leaves no file under the final name
// nor a temporary one, and the session reconnects.
TEST(SftpAusfall, StummerServerBeendetDownloadUndSitzung) {
    Handuhr uhr;
    lktest::TestOrdner o;
    auto s = sftptest::direkt();
    ASSERT_TRUE(s);
    auto quelle = o.datei("server/gross", muster(3'000'000)).string();
    o.ordner("lokal");
    auto ziel = (o / "lokal" / "kopie").string();
    const pid_t server = s->kind_pid();
    std::atomic<bool> angehalten{false};
    auto f = std::async(std::launch::async, [&] {
        return herunterladen_nach(*s, quelle, ziel, false, nullptr, [&](std::uint64_t n) {
            if (n >= 1'000'000 && !angehalten.exchange(true)) ::kill(server, SIGSTOP);
        });
    });
    for (int i = 0; i < 1200 && !angehalten; ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(angehalten.load());
    auto r = vorspulen_bis_fertig(uhr, f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().meldung, "Server antwortet nicht");
    EXPECT_EQ(r.error().art, IoArt::TimedOut);
    EXPECT_TRUE(namen(o / "lokal").empty());
    EXPECT_FALSE(s->lebt());
    // Every other request of the session learns it at once.
    auto st = s->stat(quelle, true);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().meldung, "Server antwortet nicht");

    ASSERT_TRUE(s->neu_verbinden());
    EXPECT_NE(s->kind_pid(), server);
    ASSERT_TRUE(herunterladen_nach(*s, quelle, ziel, false, nullptr, {}));
    EXPECT_EQ(lktest::lesen(ziel), muster(3'000'000));
}

// A server that is silent from the first request on: the wait for the handle ends the same way.
TEST(SftpAusfall, StummerServerBeimOeffnen) {
    Handuhr uhr;
    lktest::TestOrdner o;
    auto s = sftptest::direkt();
    ASSERT_TRUE(s);
    auto quelle = o.datei("q", "inhalt").string();
    ::kill(s->kind_pid(), SIGSTOP);
    auto f = std::async(std::launch::async, [&] { return s->auflisten(o.pfad().string()); });
    auto r = vorspulen_bis_fertig(uhr, f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().meldung, "Server antwortet nicht");
    EXPECT_FALSE(s->lebt());
}

// A server that keeps answering is no silent one: a request may wait far longer than the answer time while
// replies to other requests keep coming. Here a listing waits 236 s for its READDIR while another thread's
// requests are answered 59 s apart.
TEST(SftpAusfall, WartenHinterAnderenAntwortenLaeuftNichtAb) {
    Handuhr uhr;
    std::atomic<bool> liste_fertig{false};
    sftptest::FakeServer f([&](sftptest::FakeServer& f) {
        f.heim_beantworten();
        std::optional<std::uint32_t> readdir;
        int danach = 0;
        for (;;) {
            auto a = f.anfrage();
            if (a.typ == OPENDIR) {
                f.antwort(HANDLE, a.id, Schreiber().string("h").nehmen());
            } else if (a.typ == READDIR) {
                readdir = a.id;
            } else if (a.typ == STAT) {
                // The other thread sends its next request only after this reply: the client has seen it
                // before the clock moves on again.
                uhr.vor(59s);
                f.antwort(ATTRS, a.id, Schreiber().u32(0).nehmen());
                if (readdir && ++danach == 4) f.status(*readdir, 1);
            } else if (a.typ == CLOSE) {
                f.status(a.id, 0);
            } else {
                return;
            }
        }
    });
    auto s = Sitzung::oeffnen(Ziel{"x"}, std::nullopt, f.befehl());
    ASSERT_TRUE(s);
    auto liste = std::async(std::launch::async, [&] {
        auto l = (*s)->auflisten("/d");
        liste_fertig = true;
        return l;
    });
    // Stats go on until the listing is done: the server ends the listing only after four of them have
    // followed its READDIR, and on a loaded machine that request may come late. A count of stats would end
    // the loop first, and the listing would wait for a clock nobody moves.
    const auto ende = std::chrono::steady_clock::now() + 60s * lktest::zeitfaktor();
    while (!liste_fertig && std::chrono::steady_clock::now() < ende) {
        auto st = (*s)->stat("/x", true);
        ASSERT_TRUE(st) << st.error().meldung;
    }
    ASSERT_EQ(liste.wait_for(60s), std::future_status::ready);
    auto l = liste.get();
    ASSERT_TRUE(l) << l.error().meldung;
    EXPECT_TRUE(l->empty());
    EXPECT_TRUE((*s)->lebt());
    s->reset();
}

// Cancel ends a wait for a silent server without the answer time; the session stays as it was.
TEST(SftpAusfall, AbbruchBeendetWartenAufStummenServer) {
    lktest::TestOrdner o;
    auto s = sftptest::direkt();
    ASSERT_TRUE(s);
    auto quelle = o.datei("q", muster(500'000)).string();
    const pid_t server = s->kind_pid();
    ::kill(server, SIGSTOP);
    std::atomic<bool> abbruch{false};
    struct Senke0 : Senke {
        std::expected<void, IoFehler> schreiben(std::string_view) override { return {}; }
    } senke;
    auto f = std::async(std::launch::async, [&] { return s->herunterladen(quelle, senke, &abbruch, {}); });
    EXPECT_EQ(f.wait_for(300ms), std::future_status::timeout);  // it waits for the server
    abbruch = true;
    // The answer time (60 s) is far off: only the cancel can end it this soon.
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    auto r = f.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().meldung, "abgebrochen");
    EXPECT_EQ(r.error().art, IoArt::Interrupted);
    EXPECT_TRUE(s->lebt());
    ::kill(server, SIGCONT);
    // The handle the server opened after all is closed, and the session goes on answering.
    auto st = s->stat(quelle, true);
    ASSERT_TRUE(st) << st.error().meldung;
    EXPECT_EQ(st->groesse, 500'000u);
    EXPECT_EQ(s->kind_pid(), server);
}

// A listing that never ends: capped by entries and by bytes of names, with a German message; the folder
// handle is closed.
TEST(SftpAusfall, EndloseListeWirdBegrenzt) {
    struct Fall {
        std::uint64_t eintraege, bytes;
        std::size_t namenslaenge;
        std::string meldung;
    } faelle[] = {
        {1'000, 0, 8, "/d: Ordner zu groß, mehr als 1.000 Einträge"},
        {0, 1ull << 20, 1'000, "/d: Ordner zu groß, mehr als 1 MiB an Namen"},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.meldung);
        naht::listengrenze_setzen(fall.eintraege, fall.bytes);
        bool geschlossen = false;
        int gelesen = 0;
        sftptest::FakeServer f([&](sftptest::FakeServer& f) {
            f.heim_beantworten();
            auto od = f.anfrage();
            f.antwort(HANDLE, od.id, Schreiber().string("h").nehmen());
            // Every READDIR gets 100 new names, never the end.
            for (;;) {
                auto a = f.anfrage();
                if (a.typ == CLOSE) {
                    geschlossen = true;
                    f.status(a.id, 0);
                    return;
                }
                if (a.typ != READDIR) return;
                Schreiber w;
                w.u32(100);
                for (int i = 0; i < 100; ++i) {
                    std::string n = std::to_string(gelesen++);
                    n.resize(std::max(n.size(), fall.namenslaenge), 'x');
                    w.string(n).string("").u32(0);
                }
                f.antwort(NAME, a.id, w.nehmen());
            }
        });
        auto s = Sitzung::oeffnen(Ziel{"x"}, std::nullopt, f.befehl());
        ASSERT_TRUE(s);
        std::atomic<std::uint64_t> zaehler{0};
        auto l = (*s)->auflisten("/d", &zaehler);
        ASSERT_FALSE(l);
        EXPECT_EQ(l.error().meldung, fall.meldung);
        EXPECT_EQ(l.error().art, IoArt::InvalidData);
        s->reset();
        EXPECT_TRUE(geschlossen);
        EXPECT_LT(gelesen, 2'000);
    }
    naht::listengrenze_setzen(0, 0);
}

// Refused names are reported once per folder and name, however often the folder is listed.
TEST(SftpAusfall, AbgewieseneNamenEinmalGemeldet) {
    std::vector<std::string> gemeldet;
    melder_setzen([&](std::string_view t) { gemeldet.emplace_back(t); });
    sftptest::FakeServer f([](sftptest::FakeServer& f) {
        f.heim_beantworten();
        // Each listing: OPENDIR, one READDIR with two refused names, one with the end, CLOSE.
        for (bool namen_gesendet = false;;) {
            auto a = f.anfrage();
            if (a.typ == OPENDIR) {
                f.antwort(HANDLE, a.id, Schreiber().string("h").nehmen());
                namen_gesendet = false;
            } else if (a.typ == READDIR && !namen_gesendet) {
                Schreiber w;
                w.u32(2).string(std::string("a\0b", 3)).string("").u32(0).string("x/y").string("").u32(0);
                f.antwort(NAME, a.id, w.nehmen());
                namen_gesendet = true;
            } else if (a.typ == READDIR) {
                f.status(a.id, 1);
            } else if (a.typ == CLOSE) {
                f.status(a.id, 0);
            } else {
                return;
            }
        }
    });
    auto s = Sitzung::oeffnen(Ziel{"x"}, std::nullopt, f.befehl());
    ASSERT_TRUE(s);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE((*s)->auflisten("/eins"));
        ASSERT_TRUE((*s)->auflisten("/zwei"));
    }
    s->reset();
    melder_setzen({});
    EXPECT_EQ(gemeldet.size(), 4u);
    const std::string nul = std::string("SFTP: Name „a") + '\0' + "b“ in /eins abgewiesen";
    EXPECT_EQ(std::count(gemeldet.begin(), gemeldet.end(), nul), 1);
}

// An upload reaches its name only when complete; without replace an existing file stays.
TEST(SftpHochladen, UnterZwischennamenDannUmbenannt) {
    lktest::TestOrdner o;
    auto s = sftptest::direkt();
    ASSERT_TRUE(s);
    o.ordner("server");
    auto ziel = (o / "server" / "datei.bin").string();
    StringQuelle q(muster(1'000'000));
    std::vector<std::string> waehrenddessen;
    auto r = hochladen_nach(*s, q, ziel, 0640, false, nullptr, [&](std::uint64_t) {
        if (waehrenddessen.empty()) waehrenddessen = namen(o / "server");
    });
    ASSERT_TRUE(r) << r.error().meldung;
    EXPECT_EQ(*r, 1'000'000u);
    EXPECT_EQ(lktest::lesen(ziel), muster(1'000'000));
    EXPECT_EQ(fs::status(ziel).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(namen(o / "server"), std::vector<std::string>{"datei.bin"});
    // While the data went out, only the hidden temporary file existed, and only its owner could read it.
    ASSERT_EQ(waehrenddessen.size(), 1u);
    EXPECT_TRUE(waehrenddessen[0].starts_with(".datei.bin.lk-" + std::to_string(::getpid()) + "-"));
    EXPECT_TRUE(waehrenddessen[0].ends_with(".tmp"));

    StringQuelle neu("neu");
    auto da = hochladen_nach(*s, neu, ziel, 0644, false, nullptr, {});
    ASSERT_FALSE(da);
    EXPECT_EQ(da.error().art, IoArt::AlreadyExists);
    EXPECT_EQ(lktest::lesen(ziel), muster(1'000'000));
    EXPECT_EQ(namen(o / "server"), std::vector<std::string>{"datei.bin"});

    StringQuelle ersatz("ersatz");
    ASSERT_TRUE(hochladen_nach(*s, ersatz, ziel, 0644, true, nullptr, {}));
    EXPECT_EQ(lktest::lesen(ziel), "ersatz");
    EXPECT_EQ(namen(o / "server"), std::vector<std::string>{"datei.bin"});
}

// The server is killed in the middle: nothing under the final name; after the reconnect the upload goes on
// from the temporary file and is then renamed.
TEST(SftpHochladen, AbgebrochenerUploadGehtImZwischennamenWeiter) {
    lktest::TestOrdner o;
    auto s = sftptest::direkt();
    ASSERT_TRUE(s);
    o.ordner("server");
    auto ziel = (o / "server" / "gross.bin").string();
    const std::string inhalt = muster(3'000'000);
    Hochladung h(ziel);
    StringQuelle q(inhalt);
    std::uint64_t bestaetigt = 0;
    bool getoetet = false;
    auto r = h.senden(*s, q, 0, nullptr, [&](std::uint64_t n) {
        bestaetigt = n;
        if (!getoetet && n >= 1'000'000) {
            ::kill(s->kind_pid(), SIGKILL);
            getoetet = true;
        }
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().meldung, "Verbindung getrennt");
    EXPECT_FALSE(fs::exists(ziel));
    ASSERT_TRUE(fs::exists(h.zwischen()));
    EXPECT_GE(fs::file_size(h.zwischen()), bestaetigt);

    ASSERT_TRUE(s->neu_verbinden());
    StringQuelle rest(inhalt, bestaetigt);
    auto weiter = h.senden(*s, rest, bestaetigt, nullptr, {});
    ASSERT_TRUE(weiter) << weiter.error().meldung;
    EXPECT_EQ(*weiter, inhalt.size());
    // A size that does not match is refused and keeps the temporary file.
    auto falsch = h.abschliessen(*s, inhalt.size() + 1, 0644, false);
    ASSERT_FALSE(falsch);
    EXPECT_FALSE(fs::exists(ziel));
    ASSERT_TRUE(h.abschliessen(*s, inhalt.size(), 0644, false));
    EXPECT_EQ(lktest::lesen(ziel), inhalt);
    EXPECT_EQ(namen(o / "server"), std::vector<std::string>{"gross.bin"});
}

// A full disk on the server: the German meaning beside the server's "Failure", no partial file under the
// final name, the temporary file removed.
TEST(SftpHochladen, VollerServerLaesstNichtsHalbesLiegen) {
    lktest::TestOrdner o;
    o.ordner("platte");
    const auto platte = o / "platte";
    auto text = mit_kleiner_platte(platte, 256 * 1024, [&]() -> std::string {
        auto s = Sitzung::oeffnen(Ziel{"lokal"}, std::nullopt, sftptest::sftp_server());
        if (!s) return "oeffnen: " + s.error().meldung;
        StringQuelle q(muster(2'000'000));
        auto r = hochladen_nach(**s, q, (platte / "gross.bin").string(), 0644, false, nullptr, {});
        if (r) return "gelungen";
        std::string rest;
        for (const auto& e : fs::directory_iterator(platte)) rest += " " + e.path().filename().string();
        return r.error().meldung + "|" + rest;
    });
    if (!text) GTEST_SKIP() << "no private mount namespace here";
    const std::string zwischen_anfang = (platte / ".gross.bin.lk-").string();
    EXPECT_TRUE(text->starts_with(zwischen_anfang)) << *text;
    EXPECT_TRUE(text->ends_with(".tmp: Failure (Schreiben auf dem Server gescheitert, vielleicht ist dort kein Platz mehr)|"))
        << *text;
}

// A full local disk: the download's message names the file, and nothing stays behind.
TEST(SftpHochladen, VolleLokalePlatteNenntDieDatei) {
    lktest::TestOrdner o;
    o.ordner("platte");
    const auto platte = o / "platte";
    auto quelle = o.datei("server/gross", muster(2'000'000)).string();
    auto text = mit_kleiner_platte(platte, 256 * 1024, [&]() -> std::string {
        auto s = Sitzung::oeffnen(Ziel{"lokal"}, std::nullopt, sftptest::sftp_server());
        if (!s) return "oeffnen: " + s.error().meldung;
        auto r = herunterladen_nach(**s, quelle, (platte / "kopie").string(), false, nullptr, {});
        if (r) return "gelungen";
        return r.error().meldung + "|" + std::to_string(std::distance(fs::directory_iterator(platte), fs::directory_iterator()));
    });
    if (!text) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(*text, (platte / "kopie").string() + ": Kein Speicherplatz mehr frei (os error 28)|0");
}

// Replacing without the server's atomic rename moves the old file aside under a short hidden name, so
// names near the file system's limit work too.
TEST(SftpHochladen, ErsetzenMitLangenNamen) {
    lktest::TestOrdner o;
    auto s = sftptest::direkt();
    ASSERT_TRUE(s);
    s->posix_rename_setzen(false);
    for (std::size_t laenge : {200u, 233u, 255u}) {
        SCOPED_TRACE(laenge);
        std::string name(laenge - 4, 'n');
        name += ".txt";
        auto ziel = o.datei(name, "alt").string();
        auto neu = o.datei("neu", "neu").string();
        auto r = s->umbenennen(neu, ziel, true);
        ASSERT_TRUE(r) << r.error().meldung;
        EXPECT_EQ(lktest::lesen(ziel), "neu");
        EXPECT_EQ(namen(o.pfad()), std::vector<std::string>{name});
        fs::remove(ziel);
    }
    // The hidden names beside a path keep within 255 bytes and cut no character in two.
    std::string lang;
    for (int i = 0; i < 130; ++i) lang += "\xC3\xA4";  // 260 bytes of "ä"
    auto versteckt = versteckt_daneben("/srv/" + lang, "lk-alt-0123abcd-7");
    auto name = versteckt.substr(5);
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(name.starts_with(".\xC3\xA4"));
    EXPECT_TRUE(name.ends_with("\xC3\xA4.lk-alt-0123abcd-7"));
    EXPECT_EQ(text_aus(name), name);
}
