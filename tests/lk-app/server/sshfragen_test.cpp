/*
 * Checks the path from an ssh prompt to the answer ssh gets back, and that the helper still starts
 * once the program file is gone. The prompt is classified into a question by einordnen, and
 * antwort turns the pressed button and typed text into a reply or nothing. The service test sends
 * the same steps through the socket from fuer, with a scripted dialog in place of a real one. The
 * last two tests are a pair: the first starts a copy of this program that runs the second, linked
 * by an environment variable and a marker line on stdout.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unistd.h>

#include <fmt/format.h>
#include <sstream>

#include "lk-app/plattform/privatordner.h"
#include "lk-app/plattform/prozess.h"
#include "lk-app/server/sshfragen.h"

using namespace sshfragen;

namespace {
// Host, key type and fingerprint are picked out of this text; the full stop after "SHA256:abc"
// must not end up in the dialog.
const char* HOSTKEY =
    "The authenticity of host '[127.0.0.1]:2222 ([127.0.0.1]:2222)' can't be established.\n"
    "ED25519 key fingerprint is SHA256:abc.\n"
    "This key is not known by any other names.\n"
    "Are you sure you want to continue connecting (yes/no/[fingerprint])? ";
}

TEST(SshFragen, EinordnenTabelle) {
    auto h = einordnen("web", "confirm", HOSTKEY);
    EXPECT_EQ(h.art, Frage::Art::Serverkennung);
    EXPECT_EQ(h.titel, "Unbekannter Server");
    EXPECT_EQ(h.text,
              "[127.0.0.1]:2222 ([127.0.0.1]:2222) ist noch nicht in ~/.ssh/known_hosts. Stimmt der Fingerabdruck mit dem des Servers "
              "überein?\n\nED25519 SHA256:abc\n\nNur bestätigen, wenn er vom Server selbst stammt (z. B. ssh-keygen "
              "-lf auf dem Server).");
    EXPECT_EQ(h.knoepfe, (std::vector<std::string>{"Abbrechen", "Vertrauen und verbinden"}));
    EXPECT_FALSE(h.textfeld);
    // Return and Escape both answer "no"; only the trust button answers "yes".
    EXPECT_EQ(antwort(h, h.standard, ""), "no");
    EXPECT_EQ(antwort(h, h.abbrechen, ""), "no");
    EXPECT_EQ(antwort(h, 1, ""), "yes");

    // The yes/no wording alone makes it a host key question, even without the "confirm" hint. With
    // no host to find, its place in the text stays empty.
    auto ohne_host = einordnen("web", "", "Continue (yes/no)? ");
    EXPECT_EQ(ohne_host.art, Frage::Art::Serverkennung);
    EXPECT_TRUE(ohne_host.text.starts_with(" ist noch nicht in"));

    auto pass = einordnen("web", "", "Enter passphrase for key '/k/id': ");
    EXPECT_EQ(pass.titel, "Passphrase des Schlüssels");
    EXPECT_EQ(pass.text, "Enter passphrase for key '/k/id':\nLarkspan speichert es nicht.");
    EXPECT_TRUE(pass.textfeld);
    // Accepting is button 0 here but button 1 for a host key, so an index means nothing without
    // its question.
    EXPECT_EQ(pass.knoepfe, (std::vector<std::string>{"Verbinden", "Abbrechen"}));
    EXPECT_EQ(antwort(pass, 0, "geheim"), "geheim");
    EXPECT_EQ(antwort(pass, 1, "geheim"), std::nullopt);

    // The title names the connection, not the account and host from the prompt.
    auto pw = einordnen("web", "", "ich@host's password: ");
    EXPECT_EQ(pw.titel, "Passwort für web");

    auto best = einordnen("web", "confirm", "  Allow use of key?\n");
    EXPECT_EQ(best.titel, "ssh (web)");
    EXPECT_EQ(best.text, "Allow use of key?");
    EXPECT_EQ(best.knoepfe, (std::vector<std::string>{"OK", "Abbrechen"}));
    // An empty string is consent without text, while nullopt is a refusal; callers must keep the
    // two apart.
    EXPECT_EQ(antwort(best, 0, ""), "");
    EXPECT_EQ(antwort(best, 1, ""), std::nullopt);

    auto hinweis = einordnen("web", "none", "Touch your key");
    EXPECT_EQ(hinweis.knoepfe, (std::vector<std::string>{"OK"}));
    EXPECT_EQ(antwort(hinweis, 0, ""), "");
}

TEST(SshFragen, DienstUndHelfer) {
    std::mutex m;
    std::vector<Frage> gefragt;
    // The dialog reads this when it is asked, so each step below sets it before calling the
    // helper.
    std::pair<int, std::string> naechste{0, "geheim"};
    dialog_setzen([&](const Frage& f) {
        std::lock_guard l(m);
        gefragt.push_back(f);
        return naechste;
    });
    struct DialogZurueck {
        ~DialogZurueck() { dialog_setzen({}); }
    } zurueck;  // before the locals the dialog refers to go, also after a failed assertion
    auto f = fuer("web");
    ASSERT_TRUE(f);
    ASSERT_EQ(f->umgebung.size(), 3u);
    EXPECT_EQ(f->umgebung[0].first, "LK_ASKPASS_SOCKET");
    EXPECT_EQ(f->umgebung[1].first, "LK_ASKPASS_WORT");
    EXPECT_EQ(f->umgebung[2], (std::pair<std::string, std::string>{"LK_ASKPASS_NAME", "web"}));
    auto socket = f->umgebung[0].second;
    auto wort = f->umgebung[1].second;
    EXPECT_EQ(wort.size(), 32u);
    EXPECT_EQ(wort.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The socket lives in the private folder, readable by us alone.
    auto ordner = privatordner::pfad();
    ASSERT_TRUE(ordner);
    EXPECT_EQ(std::filesystem::path(socket).parent_path(), *ordner);
    struct stat st;
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::ostringstream aus;
    // The line break inside the prompt must survive the way through the socket; the reply itself
    // ends with one newline.
    EXPECT_EQ(hilfsrolle_mit(socket, wort, "web", "", "Passwort:\nzweite Zeile", aus), 0);
    EXPECT_EQ(aus.str(), "geheim\n");
    ASSERT_EQ(gefragt.size(), 1u);
    EXPECT_EQ(gefragt[0].text, "Passwort:\nzweite Zeile\nLarkspan speichert es nicht.");

    // With a wrong word the helper fails before anyone is asked: the count of questions stays at
    // 1.
    std::ostringstream falsch;
    EXPECT_EQ(hilfsrolle_mit(socket, std::string(32, '0'), "web", "", "x", falsch), 1);
    EXPECT_EQ(falsch.str(), "");
    EXPECT_EQ(gefragt.size(), 1u);

    // The dialog still returns "geheim" here, but a pure notice yields an empty line, so typed
    // text cannot leak into it.
    std::ostringstream hinweis;
    EXPECT_EQ(hilfsrolle_mit(socket, wort, "web", "none", "Touch", hinweis), 0);
    EXPECT_EQ(hinweis.str(), "\n");

    // Button 1 cancels a password question: exit code 1 and no output at all, unlike the empty
    // line above.
    naechste = {1, ""};
    std::ostringstream abgebrochen;
    EXPECT_EQ(hilfsrolle_mit(socket, wort, "web", "", "Passwort:", abgebrochen), 1);
    EXPECT_EQ(abgebrochen.str(), "");

    // Return presses the default button: the key is not trusted.
    naechste = {gefragt.back().standard, ""};
    std::ostringstream host;
    // Declining a host key is a real answer, so the exit code is 0 and "no" is written.
    EXPECT_EQ(hilfsrolle_mit(socket, wort, "web", "confirm", HOSTKEY, host), 0);
    EXPECT_EQ(host.str(), "no\n");

    std::ostringstream keiner;
    EXPECT_EQ(hilfsrolle_mit(socket + ".weg", wort, "web", "", "x", keiner), 1);
}

// The helper ssh starts is this process's image: it still starts when the program file was replaced or removed
// while the program runs (an installed update). A copy of this test program plays the file manager here.
TEST(SshFragen, HelferStartetAuchOhneProgrammdatei) {
    const auto t = std::filesystem::temp_directory_path() / fmt::format("lk-helfer-{}", ::getpid());
    std::filesystem::create_directories(t);
    const auto kopie = t / "larkspan";
    // The child deletes the file it runs from, so it gets a copy and this program stays intact.
    std::filesystem::copy_file("/proc/self/exe", kopie);
    prozess::Auftrag a;
    a.programm = kopie.string();
    a.argumente = {"--gtest_filter=SshFragen.KindOhneProgrammdatei"};
    a.umgebung = {"LK_TEST_OHNE_PROGRAMMDATEI=1"};
    a.frist = std::chrono::seconds(60);
    auto r = prozess::ausfuehren(a);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_FALSE(std::filesystem::exists(kopie)) << "the child removed its own file";
    // The marker is needed as proof, since a child that skipped its test would also end normally.
    EXPECT_NE(r->aus.find("helfer gestartet\n"), std::string::npos) << r->aus << r->fehler;
    std::filesystem::remove_all(t);
}

// Run only as the child of the test above.
TEST(SshFragen, KindOhneProgrammdatei) {
    // Without this guard an ordinary run of all tests would delete the test program itself.
    if (!std::getenv("LK_TEST_OHNE_PROGRAMMDATEI")) GTEST_SKIP() << "nur als Kind von HelferStartetAuchOhneProgrammdatei";
    // Must come before the removal: the helper path obtained while the file exists has to work
    // after it is gone.
    auto f = fuer("web");
    ASSERT_TRUE(f);
    std::error_code ec;
    std::filesystem::remove(std::filesystem::read_symlink("/proc/self/exe"), ec);
    ASSERT_FALSE(ec) << ec.message();
    prozess::Auftrag a;
    a.programm = f->programm;
    // Listing runs no test, so the helper start is proven without side effects.
    a.argumente = {"--gtest_list_tests", "--gtest_filter=SshFragen.EinordnenTabelle"};
    a.frist = std::chrono::seconds(60);
    auto r = prozess::ausfuehren(a);
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->status, 0) << r->fehler;
    ASSERT_NE(r->aus.find("EinordnenTabelle"), std::string::npos) << r->aus;
    // Reached only if every assertion above held, because a failed ASSERT leaves the test.
    std::printf("helfer gestartet\n");
    std::fflush(stdout);
}
