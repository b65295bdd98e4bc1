// Modes as an ordinary user meets them. Root ignores them, so each case runs in a child process as the user
// nobody (65534), in a folder that user owns; a test run that is not root runs them as the user it is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <fmt/format.h>

#include "gemeinsam/testordner.h"
#include "lk-ops/auftraege/lauf.h"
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

}  // namespace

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
