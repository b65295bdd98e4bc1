// Trees deeper than a whole path may be long: 20 folders of 202-byte names hold files whose paths pass the
// system's limit of 4,096 bytes. What the system lets a user create there (each folder made beneath the one
// before it), the jobs copy, move, unpack, delete and put into the trash, and their questions still name the whole
// path.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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

namespace {

// The folder at `tiefe` below `wurzel`, opened beneath the folders on the way (-1 when it is not there).
int ordner_auf(const std::string& wurzel, int tiefe) {
    int fd = ::open(wurzel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < tiefe && fd >= 0; ++i) {
        const int n = ::openat(fd, stufe(i).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = n;
    }
    return fd;
}

// Whether `name` lies in the folder at `tiefe`.
bool da_unten(const std::string& wurzel, int tiefe, const std::string& name) {
    const int fd = ordner_auf(wurzel, tiefe);
    if (fd < 0) return false;
    struct ::stat st {};
    const bool ja = ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(fd);
    return ja;
}

// Gives a file in the folder at `tiefe` a new content.
void unten_schreiben(const std::string& wurzel, int tiefe, const std::string& name, const std::string& inhalt) {
    const int fd = ordner_auf(wurzel, tiefe);
    ASSERT_GE(fd, 0);
    const int d = ::openat(fd, name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(d, 0);
    ASSERT_EQ(::write(d, inhalt.data(), inhalt.size()), static_cast<ssize_t>(inhalt.size()));
    ::close(d);
}

// "%XX" escapes undone, as a reader of the trash undoes them.
std::string entschluesselt(std::string_view s) {
    std::string aus;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            aus += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            aus += s[i];
        }
    }
    return aus;
}

// A trash's entries: the original place (decoded from the info file's Path=) → the entry's name in files/. An
// info file not in the form a reader expects fails the test.
std::map<std::string, std::string> korb_eintraege(const fs::path& korb) {
    std::map<std::string, std::string> aus;
    if (!fs::is_directory(korb / "info")) return aus;
    for (const auto& e : fs::directory_iterator(korb / "info")) {
        const std::string datei = e.path().filename().string();
        if (!datei.ends_with(".trashinfo")) continue;
        const std::string info = lktest::lesen(e.path());
        const std::string kopf = "[Trash Info]\nPath=";
        EXPECT_TRUE(info.starts_with(kopf)) << datei;
        const auto ende = info.find('\n', kopf.size());
        EXPECT_NE(ende, std::string::npos) << datei;
        if (!info.starts_with(kopf) || ende == std::string::npos) continue;
        const std::string_view roh = std::string_view(info).substr(kopf.size(), ende - kopf.size());
        // Only unreserved bytes and "/" stand unescaped.
        const auto roh_zeichen = std::ranges::find_if(roh, [](char c) {
            return !std::isalnum(static_cast<unsigned char>(c)) && std::string_view("-_.~/%").find(c) == std::string_view::npos;
        });
        EXPECT_EQ(roh_zeichen, roh.end()) << datei << ": " << *roh_zeichen;
        const std::string_view rest = std::string_view(info).substr(ende + 1);
        EXPECT_TRUE(rest.starts_with("DeletionDate=") && rest.size() == 13 + 19 + 1 && rest[13 + 4] == '-' &&
                    rest[13 + 10] == 'T' && rest.back() == '\n')
            << datei << ": " << rest;
        aus[entschluesselt(roh)] = datei.substr(0, datei.size() - 10);
    }
    return aus;
}

// A long path as a failure message shows it: each folder name of the tree as its number.
std::string kurz(std::string p) {
    for (int i = 0; i < TIEFE; ++i)
        for (std::size_t s; (s = p.find(stufe(i))) != std::string::npos;) p.replace(s, stufe(i).size(), fmt::format("«{}»", i));
    return p;
}
template <class T>
std::map<std::string, T> kurz(const std::map<std::string, T>& m) {
    std::map<std::string, T> aus;
    for (const auto& [k, v] : m) aus[kurz(k)] = v;
    return aus;
}

fs::path heim_korb() { return fs::path(std::getenv("XDG_DATA_HOME")) / "Trash"; }

std::string verweis_ziel(const fs::path& p) {
    std::error_code f;
    return fs::is_symlink(fs::symlink_status(p)) ? fs::read_symlink(p, f).string() : std::string("(kein Verweis)");
}

}  // namespace

// F8 at the bottom of the tree: files and folders, also on ways through links and "..", go into the home trash,
// each with an info file whose Path= is the whole original path, links resolved; equal names get names of their
// own.
TEST(LangePfade, PapierkorbGanzUnten) {
    lktest::TestOrdner t;
    const Wegraeumen alles{t.pfad().string()};
    const std::string echt = fs::canonical(t.pfad()).string();
    // Roots with longer names, so that also the folder at the bottom lies beyond the limit.
    const std::string n1 = std::string(30, 'w') + "1", n2 = std::string(30, 'w') + "2";
    const std::string q1 = (t / n1).string(), q2 = (t / n2).string();
    baum_anlegen(q1);
    baum_anlegen(q2);
    // Links halfway down lead to the same folders by other ways (their names longer, so that the ways are too):
    // one relative, one with the whole path of its target.
    const std::string relativ(240, 'z'), absolut(240, 'y');
    {
        const int fd = ordner_auf(q2, 10);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::symlinkat(stufe(10).c_str(), fd, relativ.c_str()), 0);
        ::close(fd);
        const int fd15 = ordner_auf(q2, 15);
        ASSERT_GE(fd15, 0);
        ASSERT_EQ(::symlinkat(tief(q2, 16).c_str(), fd15, absolut.c_str()), 0);
        ::close(fd15);
    }
    std::string ueber_verweis = tief(q2, 10) + "/" + relativ;
    for (int i = 11; i < TIEFE; ++i) ueber_verweis += "/" + stufe(i);
    std::string ueber_ganzen_verweis = tief(q2, 15) + "/" + absolut;
    for (int i = 16; i < TIEFE; ++i) ueber_ganzen_verweis += "/" + stufe(i);

    struct Fall {
        std::string pfad;      // what F8 gets
        std::string original;  // what the trash must record
        std::string name;      // the name in the trash
    };
    const Fall FAELLE[] = {
        {tief(q1, TIEFE) + "/unten.txt", tief(echt + "/" + n1, TIEFE) + "/unten.txt", "unten.txt"},
        {ueber_verweis + "/unten.txt", tief(echt + "/" + n2, TIEFE) + "/unten.txt", "unten.txt.2"},
        {tief(q1, TIEFE) + "/../" + stufe(TIEFE - 1), tief(echt + "/" + n1, TIEFE), stufe(TIEFE - 1)},
        {ueber_ganzen_verweis, tief(echt + "/" + n2, TIEFE), stufe(TIEFE - 1) + ".2"},
    };
    for (const auto& f : FAELLE) {
        ASSERT_GE(f.pfad.size(), static_cast<std::size_t>(PATH_MAX)) << kurz(f.pfad);
        Skript s;
        EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Papierkorb{{f.pfad}}}, s, Abbruch::neu()), (Ergebnis{false, 0})) << f.name;
        EXPECT_EQ(kurz(testing::PrintToString(s.fragen)), "{}") << f.name;
        EXPECT_EQ(s.staende.back().dateien, 1u) << f.name;
    }
    EXPECT_FALSE(da_unten(q1, TIEFE - 1, stufe(TIEFE - 1)));
    EXPECT_FALSE(da_unten(q2, TIEFE - 1, stufe(TIEFE - 1)));
    EXPECT_TRUE(da_unten(q2, 10, "mitte.txt"));

    std::map<std::string, std::string> soll;
    for (const auto& f : FAELLE) soll[kurz(f.original)] = f.name;
    EXPECT_EQ(kurz(korb_eintraege(heim_korb())), soll);
    const fs::path dateien = heim_korb() / "files";
    EXPECT_EQ(lktest::lesen(dateien / "unten.txt"), DATEIEN.at("unten.txt"));
    EXPECT_EQ(lktest::lesen(dateien / "unten.txt.2"), DATEIEN.at("unten.txt"));
    for (const auto& n : {stufe(TIEFE - 1), stufe(TIEFE - 1) + ".2"}) {
        EXPECT_EQ(verweis_ziel(dateien / n / "verweis"), "unten.txt") << n;
        EXPECT_EQ(std::distance(fs::directory_iterator(dateien / n), fs::directory_iterator()), 1) << n;
    }
}

// On a volume of its own the entry goes into the volume's ".Trash-UID", its Path= relative to the volume.
TEST(LangePfade, PapierkorbDesLaufwerks) {
    auto e = sys::einhaengung("/dev/shm");
    if (!e || e->punkt != "/dev/shm" || ::access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "/dev/shm ist kein eigenes Laufwerk";
    const std::string eigen = "lk-korb-lang-" + std::to_string(::getpid());
    const Wegraeumen weg{"/dev/shm/" + eigen};
    const std::string rel = eigen + "/" + std::string(100, 'v');
    ASSERT_EQ(::mkdir(("/dev/shm/" + eigen).c_str(), 0755), 0);
    baum_anlegen("/dev/shm/" + rel);
    const std::string pfad = tief("/dev/shm/" + rel, TIEFE) + "/unten.txt";
    ASSERT_GE(pfad.size(), static_cast<std::size_t>(PATH_MAX));

    Skript s;
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Papierkorb{{pfad}}}, s, Abbruch::neu()), (Ergebnis{false, 0}));
    EXPECT_EQ(kurz(testing::PrintToString(s.fragen)), "{}");
    EXPECT_FALSE(da_unten("/dev/shm/" + rel, TIEFE, "unten.txt"));
    const fs::path korb = fs::path("/dev/shm") / (".Trash-" + std::to_string(::geteuid()));
    const auto eintraege = korb_eintraege(korb);
    const auto it = eintraege.find(tief(rel, TIEFE) + "/unten.txt");
    ASSERT_NE(it, eintraege.end()) << testing::PrintToString(kurz(eintraege));
    EXPECT_EQ(lktest::lesen(korb / "files" / it->second), DATEIEN.at("unten.txt"));
    fs::remove(korb / "files" / it->second);
    fs::remove(korb / "info" / (it->second + ".trashinfo"));
}

// A copy and a move whose targets at the bottom of the tree exist: "Ersetzen" puts the old targets into the
// trash with their whole paths, and the new ones take their names.
TEST(LangePfade, ErsetzenLegtDasAlteZielInDenPapierkorb) {
    lktest::TestOrdner t;
    const Wegraeumen alles{t.pfad().string()};
    const std::string echt = fs::canonical(t.pfad()).string();
    std::map<std::string, std::string> soll_korb;  // original → old content ("→ …" for the link)
    for (const bool verschieben : {false, true}) {
        const std::string art = verschieben ? "v" : "k";
        const std::string q = (t / (art + "q")).string(), z = (t / (art + "z")).string();
        baum_anlegen(q);
        baum_anlegen(z);
        unten_schreiben(z, TIEFE, "unten.txt", "alt unten " + art);
        unten_schreiben(z, 10, "mitte.txt", "alt mitte " + art);
        const auto soll = inhalt(q);
        Skript s;
        s.ablage = (fs::path(std::getenv("XDG_CACHE_HOME")) / "larkspan/Papierkorb").string();
        s.konflikte = {Konflikt::Ersetzen, Konflikt::Ersetzen, Konflikt::Ersetzen};
        const Auftrag a = verschieben ? Auftrag{Auftrag::Verschieben{{{q, z}}}} : Auftrag{Auftrag::Kopieren{{{q, z}}}};
        EXPECT_EQ(ausfuehren(a, s, Abbruch::neu()), (Ergebnis{false, 0})) << art;
        EXPECT_EQ(kurz(testing::PrintToString(s.fragen)),
                  kurz(testing::PrintToString(std::vector<std::string>{"konflikt " + tief(z, TIEFE) + "/unten.txt",
                                                                       "konflikt " + tief(z, TIEFE) + "/verweis",
                                                                       "konflikt " + tief(z, 10) + "/mitte.txt"})))
            << art;
        EXPECT_EQ(inhalt(z), soll) << art;
        EXPECT_EQ(da(q), !verschieben) << art;
        EXPECT_TRUE(!fs::exists(s.ablage) || fs::is_empty(s.ablage)) << art;
        const std::string ez = echt + "/" + art + "z";
        soll_korb[kurz(tief(ez, TIEFE) + "/unten.txt")] = "alt unten " + art;
        soll_korb[kurz(tief(ez, TIEFE) + "/verweis")] = "→ unten.txt";
        soll_korb[kurz(tief(ez, 10) + "/mitte.txt")] = "alt mitte " + art;
    }
    std::map<std::string, std::string> im_korb;
    for (const auto& [original, name] : korb_eintraege(heim_korb())) {
        const fs::path p = heim_korb() / "files" / name;
        im_korb[kurz(original)] = fs::is_symlink(fs::symlink_status(p)) ? "→ " + verweis_ziel(p) : lktest::lesen(p);
    }
    EXPECT_EQ(im_korb, soll_korb);
}
