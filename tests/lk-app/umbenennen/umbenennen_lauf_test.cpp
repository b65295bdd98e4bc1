/*
 * Runs renames against real folders: a local temporary directory, a case-insensitive NTFS mount
 * and a folder reached over SFTP. One helper creates files whose content is their own name, runs a
 * fixed plan and returns a text report; a second helper checks that report, so the three backends
 * must reach the same outcome. The other tests cover errors and roll-back on disk, turning a path
 * text into a local or server location, the thread that delivers a result, and the JSON record
 * needed for undo. Cases whose environment is missing are skipped rather than failed.
 */
#include "lk-app/umbenennen/umbenennen_lauf.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "gemeinsam/konfigordner.h"
#include "gemeinsam/testordner.h"
#include "lk-app/server/entfernt.h"
#include "lk-ops/dateisystem/sys.h"
#include "lk-app/server/entfernt_testhilfe.h"
#include "lk-vfs/sftp_testhilfe.h"

namespace {

namespace fs = std::filesystem;
using umbenennen::Paar;
using umbenennen_lauf::Letztes;

// The names in a folder, sorted, one per line.
std::string liste(const fs::path& ordner) {
    // Directory iteration has no fixed order, so the names are sorted before they are joined. An
    // empty folder gives an empty string, which the tests use to show that nothing landed there.
    std::vector<std::string> namen;
    for (const auto& e : fs::directory_iterator(ordner)) namen.push_back(e.path().filename().string());
    std::sort(namen.begin(), namen.end());
    std::string aus;
    for (const auto& n : namen) aus += n + "\n";
    return aus;
}

// The content is the file's own first name. After any number of renames it still tells which file
// this was, which a listing alone cannot.
void dateien(const fs::path& ordner, std::initializer_list<std::string_view> namen) {
    for (auto n : namen) std::ofstream(ordner / n) << n;
}

// The same plan in any folder: a swap, a three-cycle, a chain, a change of letter case, a folder in a swap.
// Gives the listing afterwards, or the run's error. Every file keeps its content, so the listing proves
// that nothing was overwritten: each name is followed by the name it had before.
std::string plan_ausfuehren(const fs::path& ordner, umbenennen::Umbenenner& u) {
    dateien(ordner, {"a", "b", "x", "y", "z", "k1", "k2", "Foto.JPG"});
    fs::create_directory(ordner / "dir1");
    fs::create_directory(ordner / "dir2");
    // Ten pairs, all of them real changes, hence the count of 10 expected later. In the cycle, x
    // goes to y, y to z and z to x, so afterwards y holds "x", z holds "y" and x holds "z". No
    // order of direct renames could do this without overwriting, so temporary names are needed.
    const std::vector<Paar> paare = {{"a", "b"},   {"b", "a"},   {"x", "y"},         {"y", "z"},
                                     {"z", "x"},   {"k1", "k2"}, {"k2", "k3"},       {"Foto.JPG", "foto.jpg"},
                                     {"dir1", "dir2"}, {"dir2", "dir1"}};
    const auto r = umbenennen::ausfuehren(paare, u, umbenennen::kennung());
    if (!r) return "Fehler: " + r.error();
    std::string aus = std::to_string(*r) + "\n";
    // Folders have no content to read and show up only in the listing. "<" marks a content line:
    // the checker sorts lines by it, so no file name in the plan may contain that character.
    for (const auto& e : fs::directory_iterator(ordner)) {
        const std::string n = e.path().filename().string();
        if (e.is_directory()) continue;
        std::ifstream in(e.path());
        std::string inhalt((std::istreambuf_iterator<char>(in)), {});
        aus += n + "<" + inhalt + "\n";
    }
    return aus + liste(ordner);
}

// Checks the plan's outcome: the count, every file's former name, and the full listing.
void plan_pruefen(const std::string& ergebnis) {
    // ASSERT leaves only this helper, not the test that called it. That is enough because each
    // caller ends with this call.
    ASSERT_FALSE(ergebnis.starts_with("Fehler")) << ergebnis;
    std::istringstream in(ergebnis);
    std::string zeile;
    std::getline(in, zeile);
    EXPECT_EQ(zeile, "10");
    // Sets, because the content lines arrive in directory order, which is not fixed. An entry such
    // as "y<x" reads: the file now called y was x before.
    std::set<std::string> inhalt, namen;
    while (std::getline(in, zeile)) (zeile.find('<') != std::string::npos ? inhalt : namen).insert(zeile);
    EXPECT_EQ(inhalt, (std::set<std::string>{"a<b", "b<a", "x<z", "y<x", "z<y", "k2<k1", "k3<k2", "foto.jpg<Foto.JPG"}));
    // Exactly the planned names: no temporary name is left.
    EXPECT_EQ(namen, (std::set<std::string>{"a", "b", "x", "y", "z", "k2", "k3", "foto.jpg", "dir1", "dir2"}));
}

TEST(Lokal, PlanAufDerPlatte) {
    lktest::TestOrdner t;
    umbenennen_lauf::Lokal lokal(t.pfad().string());
    plan_pruefen(plan_ausfuehren(t.pfad(), lokal));
}

TEST(Lokal, Fehlertexte) {
    lktest::TestOrdner t;
    dateien(t.pfad(), {"a", "b"});
    umbenennen_lauf::Lokal lokal(t.pfad().string());
    EXPECT_EQ(lokal.umbenennen("fehlt", "c").error(), "nicht (mehr) da");
    EXPECT_EQ(lokal.umbenennen("a", "b").error(), "gibt es schon");
    EXPECT_EQ(liste(t.pfad()), "a\nb\n");
    // Building the object for a missing folder does not fail by itself; the error comes back from
    // the first rename, with the system's text for ENOENT.
    umbenennen_lauf::Lokal weg((t.pfad() / "gibtsnicht").string());
    EXPECT_EQ(weg.umbenennen("a", "c").error(), lk_vfs::IoFehler::aus_errno(ENOENT).text);
}

// A folder that does not allow renames (root cannot see it, so the system layer's seam claims it).
TEST(Lokal, SchreibgeschuetzterOrdnerRolltZurueck) {
    lktest::TestOrdner t;
    dateien(t.pfad(), {"a", "b", "c"});
    // The seam returns the errno to claim, or 0 to let the call through. Only the rename of c is
    // hit, so a and b are already on temporary names when the failure comes and must be brought
    // back.
    lk_ops::sys::naht_setzen([](std::string_view aufruf, std::string_view pfad) {
        return aufruf == "renameat2" && pfad == "c" ? EROFS : 0;
    });
    umbenennen_lauf::Lokal lokal(t.pfad().string());
    const auto r = umbenennen::ausfuehren({{"a", "b"}, {"b", "a"}, {"c", "d"}}, lokal, "7-8");
    // Removed before the assertions: ASSERT_FALSE leaves the test at once, and the seam would then
    // stay set for the tests that follow.
    lk_ops::sys::naht_setzen({});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "„c“ → „d“: " + lk_vfs::IoFehler::aus_errno(EROFS).text + ". Alles wurde zurückbenannt.");
    EXPECT_EQ(liste(t.pfad()), "a\nb\nc\n");
    // The listing would look the same if a and b had ended up swapped. The content shows that a is
    // still the old a.
    EXPECT_EQ(lktest::lesen(t / "a"), "a");
}

// The folder is held open: renaming it away during the run does not send the renames elsewhere.
TEST(Lokal, BleibtImGeoeffnetenOrdner) {
    lktest::TestOrdner t;
    fs::create_directory(t / "alt");
    dateien(t / "alt", {"a"});
    // Must be built before the folder is moved, since it is the open folder that the later rename
    // has to follow.
    umbenennen_lauf::Lokal lokal((t / "alt").string());
    fs::rename(t / "alt", t / "neu");
    // A new, empty folder takes over the old path. A rename that looked the path up again would
    // end here and not find a.
    fs::create_directory(t / "alt");
    ASSERT_TRUE(lokal.umbenennen("a", "b").has_value());
    EXPECT_EQ(liste(t / "neu"), "b\n");
    EXPECT_EQ(liste(t / "alt"), "");
}

// A case-insensitive NTFS (lowntfs-3g with ignore_case) in a private mount namespace: it answers the
// exclusive rename with EINVAL, so the link-and-unlink fallback and the folder fallback run for real.
TEST(Lokal, PlanAufOrdnerOhneGrossKlein) {
    if (::geteuid() != 0) GTEST_SKIP() << "braucht root für den Mount-Namensraum";
    if (!fs::exists("/dev/fuse") || !fs::exists("/usr/bin/lowntfs-3g") || !fs::exists("/usr/sbin/mkntfs"))
        GTEST_SKIP() << "lowntfs-3g, mkntfs oder /dev/fuse fehlt";
    lktest::TestOrdner t;
    // The result file lies beside the mount point, not in it. The parent never sees the child's
    // mount, but it can read this file afterwards.
    const fs::path bild = t / "ntfs.img", mnt = t / "mnt", aus = t / "ergebnis";
    fs::create_directory(mnt);
    // A sparse file of 8 MB serves as the disk; -F makes mkntfs accept a file that is no block
    // device.
    ASSERT_EQ(std::system(("truncate -s 8M '" + bild.string() + "' && mkntfs -F -Q -q '" + bild.string() +
                           "' >/dev/null 2>&1")
                              .c_str()),
              0);
    // The mount happens in a child, because unshare changes the calling process for good and the
    // test runner must keep its own namespace.
    const pid_t kind = ::fork();
    if (kind == 0) {
        int code = 0;
        // Making the whole tree private stops mount events from spreading to the namespace
        // outside. Exit code 77 means no namespace and 78 no mount, and both become a skip; 79
        // means that unmounting failed and fails the test. The child leaves with _exit so that it
        // does not run the parent's cleanup or flush its buffered output a second time.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ::_exit(77);
        }
        const std::string einhaengen =
            "lowntfs-3g -o ignore_case,no_def_opts '" + bild.string() + "' '" + mnt.string() + "'";
        if (std::system(einhaengen.c_str()) != 0) ::_exit(78);
        {
            // The inner block ends the life of this object, and of the folder it holds open,
            // before the unmount; an open handle would keep the mount busy. The report's stream is
            // a temporary, so it is flushed and closed at the end of its statement.
            umbenennen_lauf::Lokal lokal(mnt.string());
            std::ofstream(aus) << plan_ausfuehren(mnt, lokal);
        }
        if (std::system(("fusermount -u '" + mnt.string() + "' 2>/dev/null || umount '" + mnt.string() + "'").c_str()) != 0)
            code = 79;
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(kind, &status, 0), kind);
    // A child killed by a signal has no exit status, so this has to hold before the codes are
    // looked at.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78)
        GTEST_SKIP() << "kein privater Mount-Namensraum oder kein FUSE-Mount möglich (" << WEXITSTATUS(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    plan_pruefen(lktest::lesen(aus));
}

// ---- on a server ----

struct AufServer : ::testing::Test {
    sftptest::Sshd sshd;
    lktest::TestOrdner ordner;
    void SetUp() override {
        // A skip here leaves out the test body, but TearDown still runs. It is then called without
        // a connection having been set up.
        if (!sshd.bereit()) GTEST_SKIP() << "sshd startet hier nicht";
        lktest::sshd_verbindung(sshd);
    }
    void TearDown() override { lktest::sshd_verbindung_loesen(); }
    std::string ort_text() const { return entfernt::pfad("test", ordner.pfad().string()); }
    // Opens the session on a second thread and waits for it, so the session exists when the test
    // goes on. ASSERT_TRUE leaves only the lambda: a failure marks the test as failed but does not
    // stop the caller.
    void verbinden() {
        std::thread t([] { ASSERT_TRUE(entfernt::sitzung("test").has_value()); });
        t.join();
    }
};

TEST_F(AufServer, PlanUeberSftp) {
    verbinden();
    const auto o = umbenennen_lauf::ort(ort_text());
    ASSERT_TRUE(o.has_value()) << o.error();
    // The qualified name means the location type, not the fixture of the same name. std::get
    // throws if the path was taken for a local one.
    const auto& s = std::get<umbenennen_lauf::AufServer>(*o);
    EXPECT_EQ(s.verbindung, "test");
    umbenennen_lauf::Server server(s.sitzung, s.pfad);
    // The sshd serves this machine's disk, so the files are created and read back directly while
    // only the renames go through the server.
    plan_pruefen(plan_ausfuehren(ordner.pfad(), server));
}

TEST_F(AufServer, ZielTauchtAufUndVerbindungWeg) {
    verbinden();
    dateien(ordner.pfad(), {"a", "b", "c"});
    auto o = umbenennen_lauf::ort(ort_text());
    ASSERT_TRUE(o.has_value()) << o.error();
    // c exists and is not part of the plan, so b cannot take its name, and a has to be back under
    // its old name afterwards. The reason in the middle of the message is left open; only its
    // beginning and end are compared.
    auto r = umbenennen_lauf::ausfuehren(*o, {{"a", "x"}, {"b", "c"}});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("„b“ → „c“: ")) << r.error();
    EXPECT_TRUE(r.error().ends_with(". Alles wurde zurückbenannt.")) << r.error();
    EXPECT_EQ(liste(ordner.pfad()), "a\nb\nc\n");

    entfernt::trennen("test");
    // Without a session the location itself is an error, so no rename is tried and the folder
    // stays as it was.
    o = umbenennen_lauf::ort(ort_text());
    ASSERT_FALSE(o.has_value());
    EXPECT_EQ(o.error(), "test: nicht mehr verbunden; Strg+R verbindet neu");
    EXPECT_EQ(liste(ordner.pfad()), "a\nb\nc\n");
}

TEST(Ort, LokalerPfad) {
    const auto o = umbenennen_lauf::ort("/home/x");
    ASSERT_TRUE(o.has_value());
    // A path without a server part comes back unchanged as the string alternative.
    EXPECT_EQ(std::get<std::string>(*o), "/home/x");
}

// The thread reports once, on its own thread, with the run's result.
TEST(Starten, MeldetDasErgebnis) {
    lktest::TestOrdner t;
    dateien(t.pfad(), {"a"});
    // The outer optional tells "never called" apart from a result that holds an error.
    std::optional<std::expected<std::size_t, std::string>> ergebnis;
    std::thread::id faden;
    auto th = umbenennen_lauf::starten(t.pfad().string(), {{"a", "b"}}, [&](auto r) {
        ergebnis = std::move(r);
        faden = std::this_thread::get_id();
    });
    // Taken before join, because a joined thread only gives the empty id. The join also makes it
    // sound to read the two variables written by the callback.
    const auto id = th.get_id();
    th.join();
    ASSERT_TRUE(ergebnis.has_value());
    EXPECT_EQ(ergebnis->value(), 1u);
    EXPECT_EQ(faden, id);
    EXPECT_EQ(liste(t.pfad()), "b\n");
}

// ---- the undo record ----

TEST(Letztes, RundreiseMitSonderzeichen) {
    lktest::KonfigOrdner k;
    const Letztes l{"/home/ich/Ordner \"mit\" \\ Zeichen", {{"a \"b\".txt", "c\\d.txt"}, {"Grüße", "Äpfel"}}};
    ASSERT_TRUE(umbenennen_lauf::merken(l).has_value());
    // The exact bytes are compared, which fixes the layout: two spaces per level, quotes and
    // backslashes escaped, umlauts written as they are, no newline at the end.
    EXPECT_EQ(lktest::lesen(k / "umbenennen-rueckgaengig.json"),
              "{\n"
              "  \"ordner\": \"/home/ich/Ordner \\\"mit\\\" \\\\ Zeichen\",\n"
              "  \"paare\": [\n"
              "    [\n"
              "      \"a \\\"b\\\".txt\",\n"
              "      \"c\\\\d.txt\"\n"
              "    ],\n"
              "    [\n"
              "      \"Grüße\",\n"
              "      \"Äpfel\"\n"
              "    ]\n"
              "  ]\n"
              "}");
    EXPECT_EQ(umbenennen_lauf::letztes(), l);
    // A later run replaces it; forgetting removes it, also twice.
    const Letztes zwei{"/sftp:server/home", {{"x", "y"}}};
    ASSERT_TRUE(umbenennen_lauf::merken(zwei).has_value());
    EXPECT_EQ(umbenennen_lauf::letztes(), zwei);
    umbenennen_lauf::vergessen();
    EXPECT_FALSE(umbenennen_lauf::letztes().has_value());
    umbenennen_lauf::vergessen();
    EXPECT_FALSE(fs::exists(k / "umbenennen-rueckgaengig.json"));
}

// A run that cleaned a control character out of a name can be undone: the record keeps the old name as it was.
TEST(Letztes, AlterNameMitSteuerzeichen) {
    lktest::KonfigOrdner k;
    // The hex escape ends before "[", which is no hex digit, so the second old name is a, ESC,
    // "[0m". Only the old names hold control characters.
    const Letztes l{"/home/ich", {{"x\ty", "x y"}, {"a\x1b[0m", "a"}}};
    ASSERT_TRUE(umbenennen_lauf::merken(l).has_value());
    EXPECT_EQ(umbenennen_lauf::letztes(), l);
}

TEST(Letztes, AngenommeneUndAbgelehnteFormen) {
    // Accepted are keys in any order, unknown extra keys, the plain array form, space around the
    // text and an empty list of pairs. Refused are missing or repeated keys, pairs that are not
    // exactly two strings, text behind the end and unclosed brackets. An old name may occur only
    // once, and so may a new one, since an undo would otherwise have two ways to go. The NUL cases
    // use the JSON escape, so the text itself contains no zero byte.
    const std::vector<std::pair<std::string, bool>> faelle = {
        {R"({"paare": [["a","b"]], "ordner": "/x", "mehr": {"k": 1}})", true},
        {R"(  ["/x", [["a","b"],["c","d"]]]  )", true},
        {R"({"ordner": "/x", "paare": []})", true},
        {R"({"ordner": "/x"})", false},
        {R"({"ordner": "/x", "ordner": "/y", "paare": []})", false},
        {R"({"ordner": "/x", "paare": [["a","b","c"]]})", false},
        {R"({"ordner": "/x", "paare": [["a",1]]})", false},
        {R"({"ordner": "/x", "paare": []} x)", false},
        {R"(["/x", [["a","b"]], 3])", false},
        {R"({"ordner": "/x", "paare": [["a","b"]])", false},
        // records an undo could not use safely
        {R"({"ordner": "/x", "paare": [["a","../b"]]})", false},
        {R"({"ordner": "/x", "paare": [["a",".."]]})", false},
        {R"({"ordner": "relativ", "paare": [["a","b"]]})", false},
        {R"({"ordner": "/x", "paare": [["a","b"],["a","c"]]})", false},
        {R"({"ordner": "/x", "paare": [["a","c"],["b","c"]]})", false},
        {"{\"ordner\": \"/x\", \"paare\": [[\"a\",\"b\\u0000\"]]}", false},
        // an old name is any name an entry can have; a new one passed the rename's check
        {R"({"ordner": "/x", "paare": [["x\ty","x y"]]})", true},
        {R"({"ordner": "/x", "paare": [["a:b","a b"]]})", true},
        {R"({"ordner": "/x", "paare": [["   ","b"]]})", true},
        {R"({"ordner": "/x", "paare": [["a/b","b"]]})", false},
        {R"({"ordner": "/x", "paare": [["..","b"]]})", false},
        {R"({"ordner": "/x", "paare": [["","b"]]})", false},
        {"{\"ordner\": \"/x\", \"paare\": [[\"a\\u0000\",\"b\"]]}", false},
        {R"({"ordner": "/x", "paare": [["b","x\ty"]]})", false},
        {"{\"ordner\": \"/x\xff\", \"paare\": []}", false},
    };
    for (const auto& [text, gut] : faelle) EXPECT_EQ(umbenennen_lauf::aus_json(text).has_value(), gut) << text;
    EXPECT_EQ(umbenennen_lauf::aus_json(R"(["/x", [["a","b"]]])").value(), (Letztes{"/x", {{"a", "b"}}}));
}

TEST(Letztes, KaputteDateiIstKeinEintragUndWirdProtokolliert) {
    lktest::KonfigOrdner k;
    EXPECT_FALSE(umbenennen_lauf::letztes().has_value());
    // A new name with a slash would lead the undo out of the folder, so the whole record counts as
    // absent, just like the missing file above.
    k.datei("umbenennen-rueckgaengig.json", R"({"ordner": "/x", "paare": [["a","/etc/passwd"]]})");
    EXPECT_FALSE(umbenennen_lauf::letztes().has_value());
}

TEST(Letztes, OrdnerOhneUtf8WirdNichtGemerkt) {
    lktest::KonfigOrdner k;
    // The byte 0xff never occurs in valid UTF-8. The record is refused before anything is written,
    // so no file may be left behind.
    const auto r = umbenennen_lauf::merken(Letztes{"/x/\xff", {{"a", "b"}}});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Ordner ist kein gültiges UTF-8");
    EXPECT_FALSE(fs::exists(k / "umbenennen-rueckgaengig.json"));
}

}  // namespace
