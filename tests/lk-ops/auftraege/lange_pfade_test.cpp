// Trees deeper than a whole path may be long: 20 folders of 202-byte names hold files whose paths pass the
// system's limit of 4,096 bytes. What the system lets a user create there (each folder made beneath the one
// before it), the jobs copy, move, unpack and delete, and their questions still name the whole path.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <map>

#include <fmt/format.h>

#include "gemeinsam/testordner.h"
#include "lk-ops/archivbau.h"
#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/skript.h"

namespace fs = std::filesystem;
using namespace lk_ops;
using lktest::Skript;

namespace {

constexpr int TIEFE = 20;

// The name of the folder at a depth: 202 bytes.
std::string stufe(int i) { return std::string(200, static_cast<char>('a' + i)) + fmt::format("{:02}", i); }

// The path of the folder at `tiefe` below `wurzel`, as text (the system takes it whole only while it is short).
std::string tief(const std::string& wurzel, int tiefe) {
    std::string p = wurzel;
    for (int i = 0; i < tiefe; ++i) p += "/" + stufe(i);
    return p;
}

// What the test puts into the tree: files at depths 10 and 20 and a link at the bottom.
const std::map<std::string, std::string> DATEIEN = {{"mitte.txt", "in der Mitte"}, {"unten.txt", "ganz unten"}};

// Makes the tree below `wurzel` the way the system allows it: each folder beneath the one before.
void baum_anlegen(const std::string& wurzel) {
    ASSERT_EQ(::mkdir(wurzel.c_str(), 0755), 0);
    int fd = ::open(wurzel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < TIEFE; ++i) {
        ASSERT_EQ(::mkdirat(fd, stufe(i).c_str(), 0755), 0) << std::strerror(errno);
        const int n = ::openat(fd, stufe(i).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(n, 0);
        fd = n;
        const char* name = i == 9 ? "mitte.txt" : i == TIEFE - 1 ? "unten.txt" : nullptr;
        if (name) {
            const int d = ::openat(fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(d, 0);
            const std::string& inhalt = DATEIEN.at(name);
            ASSERT_EQ(::write(d, inhalt.data(), inhalt.size()), static_cast<ssize_t>(inhalt.size()));
            ::close(d);
        }
    }
    ASSERT_EQ(::symlinkat("unten.txt", fd, "verweis"), 0);
    ::close(fd);
}

// Everything below a folder, read beneath open folders: relative path → content (folders "/", links "→ target").
void einlesen(int fd, const std::string& rel, std::map<std::string, std::string>& aus) {
    DIR* d = ::fdopendir(fd);
    ASSERT_NE(d, nullptr);
    while (auto* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        const std::string r = rel.empty() ? n : rel + "/" + n;
        struct ::stat st {};
        ASSERT_EQ(::fstatat(::dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0);
        if (S_ISDIR(st.st_mode)) {
            aus[r] = "/";
            const int u = ::openat(::dirfd(d), n.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(u, 0);
            einlesen(u, r, aus);
        } else if (S_ISLNK(st.st_mode)) {
            char z[256] = {};
            ASSERT_GT(::readlinkat(::dirfd(d), n.c_str(), z, sizeof z - 1), 0);
            aus[r] = std::string("→ ") + z;
        } else {
            const int f = ::openat(::dirfd(d), n.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(f, 0);
            aus[r] = lktest::bis_zum_ende(f);
            ::close(f);
        }
    }
    ::closedir(d);
}

std::map<std::string, std::string> inhalt(const std::string& wurzel) {
    std::map<std::string, std::string> aus;
    const int fd = ::open(wurzel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return aus;
    einlesen(fd, "", aus);
    return aus;
}

bool da(const std::string& wurzel) {
    struct ::stat st {};
    return ::lstat(wurzel.c_str(), &st) == 0;
}

// Removes a tree of any depth at the end of the test, also when it failed half-way (std::filesystem gives up
// at the limit); rm goes beneath open folders.
struct Wegraeumen {
    std::string pfad;
    ~Wegraeumen() { lktest::werkzeug("/bin/rm -rf '" + pfad + "'"); }
};

// The longest path any entry of the tree has.
std::size_t laengster(const std::string& wurzel) {
    std::size_t l = 0;
    for (const auto& [rel, _] : inhalt(wurzel)) l = std::max(l, wurzel.size() + 1 + rel.size());
    return l;
}

}  // namespace

TEST(LangePfade, KopierenVerschiebenEntpackenLoeschen) {
    lktest::TestOrdner t;
    const Wegraeumen alles{t.pfad().string()};
    const Wegraeumen shm_weg{"/dev/shm/lk-lang-" + std::to_string(::getpid())};
    const std::string q = (t / "q").string();
    baum_anlegen(q);
    const auto soll = inhalt(q);
    ASSERT_EQ(soll.size(), static_cast<std::size_t>(TIEFE + 3));
    ASSERT_GT(laengster(q), static_cast<std::size_t>(PATH_MAX));

    // Copy: every entry arrives, without a question and without a temporary name left behind.
    const std::string z = (t / "z").string();
    Skript k;
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Kopieren{{{q, z}}}}, k, Abbruch::neu()), (Ergebnis{false, 0}));
    EXPECT_EQ(k.fragen, std::vector<std::string>{});
    EXPECT_EQ(inhalt(z), soll);
    EXPECT_EQ(k.staende.back().dateien, 3u);

    // Copied again onto itself: the questions name the whole deep path, and the old files give way.
    Skript w;
    w.konflikte = {Konflikt::Ueberschreiben, Konflikt::Ueberschreiben, Konflikt::Ueberschreiben};
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Kopieren{{{q, z}}}}, w, Abbruch::neu()), (Ergebnis{false, 0}));
    EXPECT_EQ(w.fragen, (std::vector<std::string>{"konflikt " + tief(z, TIEFE) + "/unten.txt",
                                                  "konflikt " + tief(z, TIEFE) + "/verweis",
                                                  "konflikt " + tief(z, 10) + "/mitte.txt"}));
    EXPECT_EQ(inhalt(z), soll);

    // Moved into another folder (one rename), then to another file system when there is one (entry by entry).
    const std::string m = (t / "m").string();
    ASSERT_EQ(::mkdir(m.c_str(), 0755), 0);
    Skript v;
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Verschieben{{{z, m + "/z"}}}}, v, Abbruch::neu()), (Ergebnis{false, 0}));
    EXPECT_FALSE(da(z));
    EXPECT_EQ(inhalt(m + "/z"), soll);
    EXPECT_EQ(v.staende.back().dateien_gesamt, 3u);
    std::string weg = m + "/z";
    if (auto e = sys::einhaengung("/dev/shm"); e && e->punkt == "/dev/shm" && ::access("/dev/shm", W_OK) == 0) {
        // As deep below its root as the test folder is.
        const std::string shm = "/dev/shm/lk-lang-" + std::to_string(::getpid()) + "/" + std::string(t.pfad().string().size(), 'v');
        ASSERT_EQ(::mkdir(("/dev/shm/lk-lang-" + std::to_string(::getpid())).c_str(), 0755), 0);
        Skript u;
        EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Verschieben{{{weg, shm}}}}, u, Abbruch::neu()), (Ergebnis{false, 0}));
        EXPECT_EQ(u.fragen, std::vector<std::string>{});
        EXPECT_FALSE(da(weg));
        EXPECT_EQ(inhalt(shm), soll);
        ASSERT_GT(laengster(shm), static_cast<std::size_t>(PATH_MAX));
        weg = shm;
    }

    // Unpacked from archives of such a tree (names of more than 4,096 bytes in them).
    std::vector<lktest::Roh> roh;
    for (int i = 1; i <= TIEFE; ++i) roh.push_back({tief("q", i).substr(2) + "/", "", lktest::Roh::Ordner, 0755});
    roh.push_back({tief("q", 10).substr(2) + "/mitte.txt", DATEIEN.at("mitte.txt")});
    roh.push_back({tief("q", TIEFE).substr(2) + "/unten.txt", DATEIEN.at("unten.txt")});
    roh.push_back({tief("q", TIEFE).substr(2) + "/verweis", "unten.txt", lktest::Roh::Link, 0777});
    for (const auto art : {lktest::Bauart::Tar, lktest::Bauart::Zip}) {
        const std::string name = art == lktest::Bauart::Tar ? "baum.tar" : "baum.zip";
        lktest::bauen(t / name, art, roh);
        const std::string ziel = (t / ("aus-" + name)).string();
        Skript e;
        entpacken::Entpackauftrag a;
        a.archiv = (t / name).string();
        a.ziel = ziel;
        EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Entpacken{{a}}}, e, Abbruch::neu()), (Ergebnis{false, 0})) << name;
        EXPECT_EQ(e.fragen, std::vector<std::string>{}) << name;
        EXPECT_EQ(inhalt(ziel), soll) << name;
        // Unpacked once more: the conflict names the whole path, and a free name is found beside it.
        Skript n;
        n.konflikte = {Konflikt::Umbenennen, Konflikt::Ueberspringen, Konflikt::Ueberspringen};
        EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Entpacken{{a}}}, n, Abbruch::neu()), (Ergebnis{false, 2})) << name;
        ASSERT_FALSE(n.fragen.empty());
        EXPECT_EQ(n.fragen[0], "konflikt " + tief(ziel, 10) + "/mitte.txt") << name;
        EXPECT_EQ(inhalt(ziel)[tief("", 10).substr(1) + "/mitte (2).txt"], DATEIEN.at("mitte.txt")) << name;
    }

    // Deleted for good, with everything in it.
    for (const std::string& p : {q, weg, (t / "aus-baum.tar").string(), (t / "aus-baum.zip").string()}) {
        Skript l;
        EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Loeschen{{p}}}, l, Abbruch::neu()), (Ergebnis{false, 0})) << p;
        EXPECT_EQ(l.fragen, std::vector<std::string>{}) << p;
        EXPECT_FALSE(da(p)) << p;
    }
}
