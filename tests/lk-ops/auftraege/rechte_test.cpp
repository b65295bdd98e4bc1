// Modes as an ordinary user meets them. Root ignores them, so each case runs in a child process as the user
// nobody (65534), in a folder that user owns; a test run that is not root runs them as the user it is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <fmt/format.h>

#include "gemeinsam/testordner.h"
#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/dateisystem/sys.h"
#include "lk-ops/skript.h"

namespace fs = std::filesystem;
using namespace lk_ops;
using lktest::Skript;

namespace {

constexpr uid_t NIEMAND = 65534;

// Runs `f` as nobody and gives back the text it returned; none where the user cannot be changed.
std::optional<std::string> als_niemand(const std::function<std::string()>& f) {
    if (::geteuid() != 0) return f();
    int rohr[2];
    if (::pipe2(rohr, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t kind = ::fork();
    if (kind < 0) return std::nullopt;
    if (kind == 0) {
        ::close(rohr[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(NIEMAND, NIEMAND, NIEMAND) != 0 ||
            ::setresuid(NIEMAND, NIEMAND, NIEMAND) != 0)
            ::_exit(2);
        const std::string text = f();
        for (std::size_t i = 0; i < text.size();) {
            const ssize_t w = ::write(rohr[1], text.data() + i, text.size() - i);
            if (w <= 0) ::_exit(3);
            i += static_cast<std::size_t>(w);
        }
        ::_exit(0);
    }
    ::close(rohr[1]);
    std::string text = lktest::bis_zum_ende(rohr[0]);
    ::close(rohr[0]);
    int status = 0;
    ::waitpid(kind, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) return std::nullopt;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    return text;
}

// A folder of the test that nobody owns and can reach.
struct Platz {
    lktest::TestOrdner t;
    fs::path p = t.ordner("platz");
    Platz() {
        if (::geteuid() != 0) return;
        EXPECT_EQ(::chown(p.c_str(), NIEMAND, NIEMAND), 0);
        for (const fs::path& o : {t.pfad(), t.pfad().parent_path()})
            fs::permissions(o, fs::perms::others_exec, fs::perm_options::add);
    }
    std::string operator/(std::string_view n) const { return (p / n).string(); }
};

std::string fragen(const Skript& s) {
    std::string t;
    for (const auto& f : s.fragen) t += f + "\n";
    return t;
}

unsigned modus(const std::string& p) {
    struct ::stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
}

}  // namespace

// A folder its owner may not read (0311) is copied as 0311, not more open: its listing is refused (asked and left
// out), its metadata is not.
TEST(Rechte, OrdnerKopieNieOffenerAlsDieQuelle) {
    Platz pl;
    const std::string q = pl / "q", z = pl / "z";
    auto text = als_niemand([&] {
        if (::mkdir(q.c_str(), 0755) != 0 || ::chmod(q.c_str(), 0311) != 0) return std::string("anlegen");
        Skript s;
        s.antworten = {BeiFehler::Ueberspringen, BeiFehler::Ueberspringen, BeiFehler::Ueberspringen};
        const auto e = ausfuehren(Auftrag{Auftrag::Kopieren{{{q, z}}}}, s, Abbruch::neu());
        return fmt::format("{} {} {:o}\n{}", e.abgebrochen, e.probleme, modus(z), fragen(s));
    });
    if (!text) GTEST_SKIP() << "Benutzerwechsel nicht möglich";
    EXPECT_EQ(*text, fmt::format("false 1 311\nfehler {}: Ordner lesen: Permission denied (os error 13)\n", q));
}

// A copy is made for its owner alone and gets the source's mode last: while its content is written, neither the
// new folder nor the new file lets others in, and the folder's mode comes also when another part of its
// metadata fails.
TEST(Rechte, KopieEntstehtNurFuerDenEigentuemer) {
    lktest::TestOrdner t;
    const auto q = t.ordner("q");
    const auto f = t.datei("q/f", "inhalt");
    if (::setxattr(q.c_str(), "user.lk", "1", 1, 0) != 0 || ::setxattr(f.c_str(), "user.lk", "1", 1, 0) != 0)
        GTEST_SKIP() << "keine erweiterten Attribute im Testordner";
    fs::permissions(q, fs::perms(0750));
    fs::permissions(f, fs::perms(0644));
    const std::string z = (t / "z").string();
    std::vector<std::string> gesehen;
    sys::naht_setzen([&](std::string_view aufruf, std::string_view pfad) {
        if (aufruf != "fsetxattr") return 0;
        if (pfad == z) return EIO;  // the folder's own attributes fail
        gesehen.push_back(fmt::format("{:o} {:o}", modus(std::string(pfad)), modus(z)));
        return 0;
    });
    Skript s;
    s.antworten = {BeiFehler::Ueberspringen};
    const auto e = ausfuehren(Auftrag{Auftrag::Kopieren{{{q.string(), z}}}}, s, Abbruch::neu());
    sys::naht_setzen(nullptr);
    EXPECT_EQ(e, (Ergebnis{false, 1}));
    EXPECT_EQ(fragen(s), fmt::format("fehler {}: Metadaten des Ordners setzen: Input/output error (os error 5)\n", z));
    // The new file, then its folder, while the file is written.
    EXPECT_EQ(gesehen, std::vector<std::string>{"600 700"});
    EXPECT_EQ(modus(z), 0750u);
    EXPECT_EQ(modus(z + "/f"), 0644u);
}

// Delete removes what the system lets the user remove: an empty folder without any rights of its own goes (rmdir
// needs only the folder around it); a folder without rights that holds something stays, and the question names it,
// not the folder the user chose.
TEST(Rechte, LoeschenOhneRechteAmOrdner) {
    Platz pl;
    auto text = als_niemand([&] {
        std::string aus;
        auto loeschen = [&](const std::string& p) {
            Skript s;
            s.antworten = {BeiFehler::Ueberspringen};
            const auto e = ausfuehren(Auftrag{Auftrag::Loeschen{{p}}}, s, Abbruch::neu());
            aus += fmt::format("{} {} {}\n{}", e.probleme, fs::exists(fs::symlink_status(p)) ? "da" : "weg",
                               letzter_name(p).value_or(""), fragen(s));
        };
        if (::mkdir((pl / "leer").c_str(), 0) != 0) return std::string("anlegen");
        loeschen(pl / "leer");
        for (const char* baum : {"sperre", "sperre2"}) {
            const std::string b = pl / baum;
            fs::create_directories(b + "/a/b");
            if (std::string(baum) == "sperre") std::ofstream(b + "/a/b/x") << "x";
            ::chmod((b + "/a/b").c_str(), 0);
            loeschen(b);
        }
        return aus;
    });
    if (!text) GTEST_SKIP() << "Benutzerwechsel nicht möglich";
    EXPECT_EQ(*text, fmt::format("0 weg leer\n"
                                 "1 da sperre\nfehler {}: Permission denied (os error 13)\n"
                                 "0 weg sperre2\n",
                                 pl / "sperre/a/b"));
}
