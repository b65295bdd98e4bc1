#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <fmt/format.h>

#include "gemeinsam/testordner.h"
#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/dateisystem/sys.h"
#include "lk-ops/skript.h"
#include "lk-vfs/reste.h"

namespace fs = std::filesystem;
using namespace lk_ops;
using lktest::Skript;

namespace {
fs::path korb() { return fs::path(std::getenv("XDG_DATA_HOME")) / "Trash" / "files"; }

// Every temporary name the engine may have left in a folder tree.
std::vector<std::string> reste(const fs::path& p) {
    std::vector<std::string> r;
    for (auto& e : fs::recursive_directory_iterator(p))
        if (e.path().filename().string().find(".lk-") != std::string::npos) r.push_back(e.path().string());
    return r;
}

struct Naht {
    explicit Naht(sys::Naht n) { sys::naht_setzen(std::move(n)); }
    ~Naht() { sys::naht_setzen(nullptr); }
};

Ergebnis kopieren(Skript& s, std::vector<Paar> paare, const Abbruch& a = Abbruch::neu()) {
    return ausfuehren(Auftrag{Auftrag::Kopieren{std::move(paare)}}, s, a);
}
}  // namespace

TEST(Kopieren, DateiUnterNeuemNamen) {
    lktest::TestOrdner t;
    const auto q = t.datei("q.txt", "hallo");
    Skript s;
    EXPECT_EQ(kopieren(s, {{q.string(), (t / "z.txt").string()}}), (Ergebnis{false, 0}));
    EXPECT_EQ(lktest::lesen(t / "z.txt"), "hallo");
    ASSERT_FALSE(s.staende.empty());
    EXPECT_EQ(s.staende.back().dateien, 1u);
    EXPECT_EQ(s.staende.back().bytes, 5u);
    EXPECT_EQ(s.staende.back().dateien_gesamt, 1u);
    EXPECT_EQ(s.staende.back().bytes_gesamt, 5u);
    EXPECT_TRUE(reste(t.pfad()).empty());
}

// The five answers to a conflict: tree, trash and problem count afterwards.
TEST(Kopieren, DieFuenfKonfliktantworten) {
    struct Fall {
        Konflikt antwort;
        std::string ziel_danach;
        bool im_korb;
        Ergebnis ergebnis;
        std::string umbenannt;
    };
    const std::vector<Fall> faelle = {
        {Konflikt::Ersetzen, "neu", true, {false, 0}, ""},
        {Konflikt::Ueberschreiben, "neu", false, {false, 0}, ""},
        {Konflikt::Ueberspringen, "alt", false, {false, 1}, ""},
        {Konflikt::Umbenennen, "alt", false, {false, 0}, "z (2).txt"},
        {Konflikt::Abbrechen, "alt", false, {true, 0}, ""},
    };
    for (const auto& f : faelle) {
        lktest::TestOrdner t;
        const auto q = t.datei("q.txt", "neu");
        const auto z = t.datei("z.txt", "alt");
        fs::remove_all(korb());
        Skript s;
        s.konflikte = {f.antwort};
        EXPECT_EQ(kopieren(s, {{q.string(), z.string()}}), f.ergebnis) << name(f.antwort);
        EXPECT_EQ(lktest::lesen(z), f.ziel_danach) << name(f.antwort);
        EXPECT_EQ(fs::exists(korb() / "z.txt"), f.im_korb) << name(f.antwort);
        if (f.im_korb) {
            EXPECT_EQ(lktest::lesen(korb() / "z.txt"), "alt");
        }
        if (!f.umbenannt.empty()) {
            EXPECT_EQ(lktest::lesen(t / f.umbenannt), "neu");
        }
        EXPECT_EQ(s.fragen, std::vector<std::string>{"konflikt " + z.string()});
        EXPECT_TRUE(reste(t.pfad()).empty()) << name(f.antwort);
    }
}

TEST(Kopieren, ErsetzenLaesstDasAlteZielBisZumSchlussStehen) {
    lktest::TestOrdner t;
    const auto q = t.datei("gross", std::string(40 << 20, 'n'));
    const auto z = t.datei("ziel", "alt");
    Skript s;
    s.konflikte = {Konflikt::Ersetzen};
    bool waehrenddessen_alt = true;
    struct Pruefer : Skript {
        fs::path ziel;
        bool* alt;
        void fortschritt(const Fortschritt& f) override {
            if (f.datei_bytes > 0) *alt = *alt && lktest::lesen(ziel) == "alt";
            Skript::fortschritt(f);
        }
    } p;
    p.konflikte = {Konflikt::Ersetzen};
    p.ziel = z;
    p.alt = &waehrenddessen_alt;
    EXPECT_EQ(kopieren(p, {{q.string(), z.string()}}), (Ergebnis{false, 0}));
    EXPECT_TRUE(waehrenddessen_alt);
    EXPECT_EQ(fs::file_size(z), 40u << 20);
}

TEST(Kopieren, DieselbeDateiUeberHardlink) {
    lktest::TestOrdner t;
    const auto q = t.datei("q", "x");
    fs::create_hard_link(q, t / "h");
    Skript s;
    s.antworten = {BeiFehler::Ueberspringen};
    EXPECT_EQ(kopieren(s, {{q.string(), (t / "h").string()}}), (Ergebnis{false, 1}));
    EXPECT_EQ(s.fragen, std::vector<std::string>{"fehler " + q.string() + ": Quelle und Ziel sind dieselbe Datei"});
}

TEST(Kopieren, OrdnerInSichSelbst) {
    lktest::TestOrdner t;
    t.datei("o/a", "1");
    Skript s;
    s.antworten = {BeiFehler::Wiederholen};  // counts a problem all the same
    EXPECT_EQ(kopieren(s, {{(t / "o").string(), (t / "o/unter/o").string()}}), (Ergebnis{false, 1}));
    EXPECT_EQ(s.fragen.size(), 1u);
    EXPECT_NE(s.fragen[0].find("Das Ziel liegt im Ordner selbst"), std::string::npos);
    EXPECT_FALSE(fs::exists(t / "o/unter"));
}

TEST(Kopieren, GeraetUndPipeWerdenNichtKopiert) {
    lktest::TestOrdner t;
    ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0600), 0);
    Skript s;
    s.antworten = {BeiFehler::Ueberspringen};
    EXPECT_EQ(kopieren(s, {{(t / "pipe").string(), (t / "z").string()}}), (Ergebnis{false, 1}));
    EXPECT_NE(s.fragen.at(0).find("Kein normaler Eintrag (Gerät, Socket oder Pipe), nicht kopiert"), std::string::npos);
    EXPECT_FALSE(fs::exists(t / "z"));
}

TEST(Kopieren, FehlerWiederholenUndUeberspringen) {
    lktest::TestOrdner t;
    const auto q = t.datei("q", "abc");
    int mal = 1;
    Naht n([&](std::string_view a, std::string_view) { return a == "write" && mal-- > 0 ? ENOSPC : 0; });
    Skript s;
    s.antworten = {BeiFehler::Wiederholen};
    EXPECT_EQ(kopieren(s, {{q.string(), (t / "z").string()}}), (Ergebnis{false, 0}));
    ASSERT_EQ(s.fragen.size(), 1u);
    EXPECT_TRUE(s.fragen[0].starts_with("fehler " + q.string() + ": Kopieren: No space left on device")) << s.fragen[0];
    EXPECT_EQ(lktest::lesen(t / "z"), "abc");

    mal = 5;
    Skript s2;
    s2.antworten = {BeiFehler::Ueberspringen};
    EXPECT_EQ(kopieren(s2, {{q.string(), (t / "z2").string()}}), (Ergebnis{false, 1}));
    EXPECT_FALSE(fs::exists(t / "z2"));
    EXPECT_TRUE(reste(t.pfad()).empty());
}

TEST(Kopieren, GroesseStimmtNichtUndWirdNeuGemessen) {
    lktest::TestOrdner t;
    const auto q = t.datei("q", "12345");
    struct ::stat st {};
    ::lstat(q.c_str(), &st);
    st.st_size += 3;  // as if the file had shrunk while it was copied
    Skript s;
    s.antworten = {BeiFehler::Wiederholen};
    const Abbruch a = Abbruch::neu();
    Lauf lauf(s, a);
    EXPECT_EQ(lauf.datei_kopieren(q.string(), (t / "z").string(), st), Ausgang::Erledigt);
    EXPECT_EQ(lauf.stapel_abschliessen(), Ausgang::Erledigt);
    ASSERT_EQ(s.fragen.size(), 1u);
    EXPECT_EQ(s.fragen[0], "fehler " + q.string() + ": Kopie prüfen: Kopie hat 5 statt 8 Byte");
    EXPECT_EQ(lktest::lesen(t / "z"), "12345");
}

TEST(Kopieren, AbbruchMittenInDerDatei) {
    lktest::TestOrdner t;
    const auto q = t.datei("q", std::string(64 << 20, 'x'));
    const Abbruch a = Abbruch::neu();
    struct Abbrecher : Skript {
        const Abbruch* a;
        void fortschritt(const Fortschritt& f) override {
            if (f.datei_bytes > 0) a->abbrechen();
        }
    } s;
    s.a = &a;
    EXPECT_EQ(kopieren(s, {{q.string(), (t / "z").string()}}, a), (Ergebnis{true, 0}));
    EXPECT_FALSE(fs::exists(t / "z"));
    EXPECT_TRUE(reste(t.pfad()).empty());
}

TEST(Kopieren, AbbruchWaehrendDerKonfliktfrage) {
    lktest::TestOrdner t;
    const auto q = t.datei("q", "neu");
    const auto z = t.datei("z", "alt");
    const Abbruch a = Abbruch::neu();
    Skript s;
    s.konflikte = {Konflikt::Ersetzen};
    s.bei_frage = [&] { a.abbrechen(); };
    EXPECT_EQ(kopieren(s, {{q.string(), z.string()}}, a), (Ergebnis{true, 0}));
    EXPECT_EQ(lktest::lesen(z), "alt");
    EXPECT_TRUE(reste(t.pfad()).empty());
}

// A file its folder's listing calls regular is opened at once; when it is something else by then (a link, a
// pipe, gone), the copy looks at the path as it does for any entry: a link is copied as a link, a pipe is
// refused without hanging the job, a vanished file is asked about, and nothing is left half-written.
TEST(Kopieren, DateiDieSichNachDemAuflistenAendert) {
    struct Fall {
        std::string name;
        std::function<void(const fs::path&)> aendern;
        Ergebnis ergebnis;
        std::string frage;  // part of the question asked about b, empty: none
    };
    const Fall faelle[] = {
        {"Verweis", [](const fs::path& b) { fs::remove(b); fs::create_symlink("a", b); }, {false, 0}, ""},
        {"Pipe", [](const fs::path& b) { fs::remove(b); ASSERT_EQ(::mkfifo(b.c_str(), 0600), 0); }, {false, 1},
         "Kein normaler Eintrag (Gerät, Socket oder Pipe), nicht kopiert"},
        {"weg", [](const fs::path& b) { fs::remove(b); }, {false, 1}, "No such file or directory"},
    };
    for (const auto& f : faelle) {
        lktest::TestOrdner t;
        t.datei("q/a", "1");
        t.datei("q/b", "2");
        t.datei("q/c", "3");
        Skript s;
        s.antworten = {BeiFehler::Ueberspringen};
        bool geaendert = false;
        s.bei_fortschritt = [&](const Fortschritt& st) {
            if (!geaendert && st.aktuell == (t / "q/b").string()) {
                geaendert = true;
                f.aendern(t / "q/b");
            }
        };
        EXPECT_EQ(kopieren(s, {{(t / "q").string(), (t / "z").string()}}), f.ergebnis) << f.name;
        EXPECT_TRUE(geaendert) << f.name;
        EXPECT_EQ(lktest::lesen(t / "z/a"), "1") << f.name;
        EXPECT_EQ(lktest::lesen(t / "z/c"), "3") << f.name;
        if (f.frage.empty()) {
            EXPECT_TRUE(s.fragen.empty()) << f.name;
            ASSERT_TRUE(fs::is_symlink(t / "z/b")) << f.name;
            EXPECT_EQ(fs::read_symlink(t / "z/b"), "a") << f.name;
        } else {
            ASSERT_EQ(s.fragen.size(), 1u) << f.name;
            EXPECT_NE(s.fragen[0].find(f.frage), std::string::npos) << f.name << ": " << s.fragen[0];
            EXPECT_FALSE(fs::exists(fs::symlink_status(t / "z/b"))) << f.name;
        }
        EXPECT_TRUE(reste(t.pfad()).empty()) << f.name;
    }
}

TEST(Kopieren, OrdnerbaumMitVerweisUndZusammenfuehren) {
    lktest::TestOrdner t;
    t.datei("q/a.txt", "a");
    t.datei("q/unter/b.txt", "bb");
    fs::create_symlink("a.txt", t / "q/verweis");
    ::chmod((t / "q/unter").c_str(), 0750);
    t.datei("z/q/vorher.txt", "v");  // an existing folder is merged into without a question
    Skript s;
    EXPECT_EQ(kopieren(s, {{(t / "q").string(), (t / "z/q").string()}}), (Ergebnis{false, 0}));
    EXPECT_EQ(lktest::lesen(t / "z/q/a.txt"), "a");
    EXPECT_EQ(lktest::lesen(t / "z/q/unter/b.txt"), "bb");
    EXPECT_EQ(lktest::lesen(t / "z/q/vorher.txt"), "v");
    EXPECT_TRUE(fs::is_symlink(t / "z/q/verweis"));
    struct ::stat st {};
    ::stat((t / "z/q/unter").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    EXPECT_TRUE(s.fragen.empty());
    EXPECT_EQ(s.staende.back().dateien, 3u);
}

TEST(Kopieren, VieleDateienInStapeln) {
    lktest::TestOrdner t;
    const std::size_t anzahl = 2 * Lauf::KOPIE_STAPEL_DATEIEN + 88;
    for (std::size_t i = 0; i < anzahl; ++i) t.datei("q/d" + std::to_string(i), std::to_string(i));
    int syncs = 0;
    Naht n([&](std::string_view a, std::string_view) {
        if (a == "syncfs") ++syncs;
        return 0;
    });
    Skript s;
    EXPECT_EQ(kopieren(s, {{(t / "q").string(), (t / "z").string()}}), (Ergebnis{false, 0}));
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(t / "z"), fs::directory_iterator())), anzahl);
    EXPECT_EQ(lktest::lesen(t / ("z/d" + std::to_string(anzahl - 1))), std::to_string(anzahl - 1));
    EXPECT_EQ(syncs, 3);  // a full batch, another, and the 88 files left
    EXPECT_TRUE(reste(t.pfad()).empty());
}

// A full batch does not wait for the sync of the one before while that still runs (the seam says whether it
// does): it grows meanwhile, up to four times its size, and each file still takes its name only after a sync
// (the seam hears of it once it is through). Counted: the renames after each sync.
TEST(Kopieren, StapelWaechstNebenDemSyncDavor) {
    lktest::TestOrdner t;
    constexpr std::size_t voll = Lauf::KOPIE_STAPEL_DATEIEN;
    const std::size_t anzahl = voll + 4 * voll + 120;
    for (std::size_t i = 0; i < anzahl; ++i) t.datei("q/d" + std::to_string(i), std::to_string(i));
    // Where the sync before is through at once, every full batch has a sync of its own
    // (Kopieren.VieleDateienInStapeln).
    const std::pair<bool, std::vector<std::size_t>> faelle[] = {{true, {voll, 4 * voll, 120}}};
    for (const auto& [laeuft, erwartet] : faelle) {
        const auto ziel = t / "z";
        std::vector<std::size_t> je_sync;
        std::set<std::string> geoeffnet;
        std::size_t ohne_sync = 0;
        Naht n([&](std::string_view a, std::string_view p) {
            if (a == "sync_laeuft") return laeuft ? 1 : 0;
            if (a == "syncfs") {
                je_sync.push_back(0);
                geoeffnet.clear();
            }
            if (a == "open") geoeffnet.insert(std::string(p));
            if (a == "renameat2") {
                if (je_sync.empty() || geoeffnet.contains(std::string(p))) ++ohne_sync;
                else ++je_sync.back();
            }
            return 0;
        });
        Skript s;
        EXPECT_EQ(kopieren(s, {{(t / "q").string(), ziel.string()}}), (Ergebnis{false, 0}));
        EXPECT_EQ(je_sync, erwartet) << laeuft;
        EXPECT_EQ(ohne_sync, 0u) << laeuft;
        EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(ziel), fs::directory_iterator())), anzahl);
        EXPECT_EQ(lktest::lesen(ziel / ("d" + std::to_string(anzahl - 1))), std::to_string(anzahl - 1));
        EXPECT_TRUE(reste(t.pfad()).empty());
    }
}

// Folders do not close a batch: their metadata waits behind their files, so five folders holding a batch and a
// quarter of files take two syncs. Every copy is still synced before it takes its name (the seam hears of a sync once it is through,
// while the next copies go on beside it), and every folder gets its times after its files have taken theirs
// (a rename into it would change them).
TEST(Kopieren, EinSyncDecktDieDateienMehrererOrdner) {
    lktest::TestOrdner t;
    constexpr std::size_t je = Lauf::KOPIE_STAPEL_DATEIEN / 4;
    for (int o = 0; o < 5; ++o)
        for (std::size_t i = 0; i < je; ++i) t.datei("q/o" + std::to_string(o) + "/d" + std::to_string(i), "x");
    fs::permissions(t / "q/o4", fs::perms(0750));
    const auto alt = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    for (int o = 0; o < 5; ++o) fs::last_write_time(t / ("q/o" + std::to_string(o)), alt);
    fs::last_write_time(t / "q", alt);
    std::vector<std::pair<std::string, std::string>> aufrufe;
    Naht n([&](std::string_view a, std::string_view p) {
        aufrufe.emplace_back(a, p);
        return 0;
    });
    Skript s;
    EXPECT_EQ(kopieren(s, {{(t / "q").string(), (t / "z").string()}}), (Ergebnis{false, 0}));

    EXPECT_EQ(std::ranges::count(aufrufe, std::string("syncfs"), &std::pair<std::string, std::string>::first), 2);
    std::size_t umbenannt = 0;
    for (std::size_t i = 0; i < aufrufe.size(); ++i) {
        if (aufrufe[i].first != "renameat2") continue;
        ++umbenannt;
        auto offen = std::ranges::find(aufrufe, std::pair<std::string, std::string>("open", aufrufe[i].second));
        ASSERT_NE(offen, aufrufe.end()) << aufrufe[i].second;
        EXPECT_NE(std::find_if(offen, aufrufe.begin() + static_cast<std::ptrdiff_t>(i),
                               [](const auto& x) { return x.first == "syncfs"; }),
                  aufrufe.begin() + static_cast<std::ptrdiff_t>(i))
            << "ohne Sync unter seinen Namen: " << aufrufe[i].second;
    }
    EXPECT_EQ(umbenannt, 5 * je);
    for (const std::string o : {"z", "z/o0", "z/o1", "z/o2", "z/o3", "z/o4"}) {
        EXPECT_EQ(fs::last_write_time(t / o), fs::last_write_time(t / ("q" + o.substr(1)))) << o;
        EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(t / o), fs::directory_iterator())),
                  o == "z" ? 5 : je)
            << o;
    }
    EXPECT_EQ(fs::status(t / "z/o4").permissions(), fs::perms(0750));
    EXPECT_TRUE(reste(t.pfad()).empty());
}

// A file an earlier process of the same id left under the temporary name is cleared without a question.
TEST(Kopieren, BelegterZwischennameWirdFreigemacht) {
    lktest::TestOrdner t;
    const auto q = t.datei("q", "neu");
    int belegt = 0;
    Naht n([&](std::string_view a, std::string_view p) {
        if (a == "open" && p.find(".lk-") != std::string_view::npos && belegt++ == 0) return EEXIST;
        return 0;
    });
    Skript s;
    EXPECT_EQ(kopieren(s, {{q.string(), (t / "z").string()}}), (Ergebnis{false, 0}));
    EXPECT_EQ(belegt, 2);
    EXPECT_TRUE(s.fragen.empty());
    EXPECT_EQ(lktest::lesen(t / "z"), "neu");
    EXPECT_TRUE(reste(t.pfad()).empty());
}

namespace {
// The id of a process that has ended (and been reaped), so nothing runs under it for now.
pid_t toter_prozess() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}
}  // namespace

// A job killed mid-copy leaves its hidden temporary file; the next job that writes into that folder removes
// it once its writer is gone, and only then.
TEST(Kopieren, ResteGetoeteterAuftraegeGehenBeimNaechstenAuftrag) {
    lktest::TestOrdner t;
    const auto q = t.datei("q", "neu");
    t.ordner("ziel");
    const std::string tot = std::to_string(toter_prozess());
    const std::string lebt = std::to_string(::getppid());
    struct Fall {
        std::string name;
        bool alt;
        bool bleibt;
    } faelle[] = {
        {".film.mkv.lk-" + tot + "-17.tmp", true, false},                   // killed mid-copy
        {".einstellungen.yaml." + tot + ".k3j9x0a2mq.lk-tmp", true, false},  // a killed save in the same folder
        {".film.mkv.lk-" + tot + "-18.tmp", false, true},                   // fresh: a writer elsewhere
        {".film.mkv.lk-" + lebt + "-19.tmp", true, true},                   // its writer still runs
        {".film.mkv.lk-" + tot + "-x.tmp", true, true},                     // not our form
        {"film.mkv.lk-" + tot + "-20.tmp", true, true},                     // not hidden: not ours
    };
    for (const auto& f : faelle) {
        t.datei("ziel/" + f.name, "halb");
        if (f.alt) {
            const timespec zeiten[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (t / "ziel" / f.name).c_str(), zeiten, AT_SYMLINK_NOFOLLOW), 0);
        }
    }
    t.ordner("ziel/tiefer");
    t.datei("ziel/tiefer/" + faelle[0].name, "halb");  // another folder: not written into
    Skript s;
    EXPECT_EQ(kopieren(s, {{q.string(), (t / "ziel/q").string()}}), (Ergebnis{false, 0}));
    EXPECT_EQ(lktest::lesen(t / "ziel/q"), "neu");
    for (const auto& f : faelle) EXPECT_EQ(fs::exists(t / "ziel" / f.name), f.bleibt) << f.name;
    EXPECT_TRUE(fs::exists(t / "ziel/tiefer" / faelle[0].name));
    EXPECT_EQ(std::ranges::count_if(s.zeilen, [](const std::string& z) {
                  return z.ends_with(": 2 Teildatei(en) abgebrochener Aufträge entfernt");
              }),
              1);
}

// The writer's id is read back from every name the engine gives its temporary files, however the target is named.
TEST(Kopieren, ZwischennamenTragenDieProzessnummer) {
    const std::vector<std::string> namen = {"a", "x.lk-1-2.tmp", "ä" + std::string(60, 'b'), ".versteckt", "a.1.lk-tmp"};
    for (const auto& name : namen) {
        const auto temp = sys::Temp::neben("/o/" + name);
        EXPECT_EQ(lk_vfs::temp_prozess(*letzter_name(temp.pfad())), ::getpid()) << temp.pfad();
    }
}

TEST(Kopieren, ZielTauchtVorDemUmbenennenAuf) {
    lktest::TestOrdner t;
    const auto q = t.datei("q", "neu");
    const auto z = t / "z";
    // Between the copy and its rename someone else writes the name.
    Naht n([&](std::string_view a, std::string_view) {
        if (a == "syncfs" && !fs::exists(z)) std::ofstream(z) << "fremd";
        return 0;
    });
    Skript s;
    s.konflikte = {Konflikt::Umbenennen};
    EXPECT_EQ(kopieren(s, {{q.string(), z.string()}}), (Ergebnis{false, 0}));
    EXPECT_EQ(lktest::lesen(z), "fremd");
    EXPECT_EQ(lktest::lesen(t / "z (2)"), "neu");
}

// In a folder the job has just made, a copy does not look for an existing target first; a name someone else
// writes there meanwhile is still never replaced: the exclusive rename refuses it and the conflict is asked.
TEST(Kopieren, FremderNameImNeuenOrdnerWirdErfragt) {
    lktest::TestOrdner t;
    t.datei("q/a", "1");
    t.datei("q/b", "2");
    const auto z = t / "z";
    Naht n([&](std::string_view a, std::string_view p) {
        if (a == "open" && p.find("/.b.lk-") != std::string_view::npos && !fs::exists(z / "b"))
            std::ofstream(z / "b") << "fremd";
        return 0;
    });
    Skript s;
    s.konflikte = {Konflikt::Ueberspringen};
    EXPECT_EQ(kopieren(s, {{(t / "q").string(), z.string()}}), (Ergebnis{false, 1}));
    EXPECT_EQ(s.fragen, (std::vector<std::string>{"konflikt " + (z / "b").string()}));
    EXPECT_EQ(lktest::lesen(z / "b"), "fremd");
    EXPECT_EQ(lktest::lesen(z / "a"), "1");
    EXPECT_TRUE(reste(t.pfad()).empty());
}

// A synced batch takes its names in order beside the next copies, up to the first copy that needs more than a
// plain exclusive rename; that one and everything behind it wait for the worker. Twenty files (one batch):
// a failed sync has every copy synced by itself first; a name taken meanwhile is asked about before any later
// copy takes its name; a cancel during the renames keeps the copies named so far (and counts them) and leaves
// no temporary file.
TEST(Kopieren, BatchNimmtSeineNamenNachDemSync) {
    struct Fall {
        std::string name;
        int syncfs_fehler;      // what the seam claims for the batch's sync
        bool fremd_d05;         // someone writes z/d05 once the sync is through
        int abbruch_bei = 0;    // cancel at this rename (1-based), which still runs
        Ergebnis ergebnis;
        std::size_t benannt;    // copies under their names afterwards (the foreign d05 not counted)
        int einzeln_gesynct;    // files synced one by one
    };
    const Fall faelle[] = {
        {"glatt", 0, false, 0, {false, 0}, 20, 0},
        {"Sync scheitert", EIO, false, 0, {false, 0}, 20, 20},
        {"Dateisystem ohne Sync", ENOSYS, false, 0, {false, 0}, 20, 0},
        {"Name belegt", 0, true, 0, {false, 1}, 19, 0},
        {"Abbruch beim dritten", 0, false, 3, {true, 0}, 3, 0},
    };
    for (const auto& f : faelle) {
        lktest::TestOrdner t;
        for (int i = 0; i < 20; ++i) t.datei(fmt::format("q/d{:02}", i), std::to_string(i));
        const auto z = t / "z";
        const Abbruch abbruch = Abbruch::neu();
        int umbenannt = 0, einzeln = 0;
        Naht n([&](std::string_view a, std::string_view) {
            if (a == "syncfs") {
                if (f.fremd_d05) std::ofstream(z / "d05") << "fremd";
                return f.syncfs_fehler;
            }
            if (a == "fsync") ++einzeln;
            if (a == "renameat2" && ++umbenannt == f.abbruch_bei) abbruch.abbrechen();
            return 0;
        });
        Skript s;
        std::vector<std::string> beim_fragen;
        if (f.fremd_d05) {
            s.konflikte = {Konflikt::Ueberspringen};
            s.bei_frage = [&] {
                for (int i = 0; i < 20; ++i)
                    if (fs::exists(z / fmt::format("d{:02}", i))) beim_fragen.push_back(fmt::format("d{:02}", i));
            };
        }
        EXPECT_EQ(kopieren(s, {{(t / "q").string(), z.string()}}, abbruch), f.ergebnis) << f.name;
        std::size_t da = 0;
        for (int i = 0; i < 20; ++i) {
            const auto p = z / fmt::format("d{:02}", i);
            if (f.fremd_d05 && i == 5) {
                EXPECT_EQ(lktest::lesen(p), "fremd") << f.name;
                continue;
            }
            if (!fs::exists(p)) continue;
            ++da;
            EXPECT_EQ(lktest::lesen(p), std::to_string(i)) << f.name;
        }
        EXPECT_EQ(da, f.benannt) << f.name;
        if (f.abbruch_bei) {
            for (int i = 0; i < f.abbruch_bei; ++i) EXPECT_TRUE(fs::exists(z / fmt::format("d{:02}", i))) << f.name;
            ASSERT_FALSE(s.staende.empty());
            EXPECT_EQ(s.staende.back().dateien, static_cast<std::uint64_t>(f.abbruch_bei)) << f.name;
        }
        EXPECT_EQ(einzeln, f.einzeln_gesynct) << f.name;
        // The question came before any copy behind the taken name had its own.
        if (f.fremd_d05) {
            EXPECT_EQ(s.fragen, (std::vector<std::string>{"konflikt " + (z / "d05").string()})) << f.name;
            EXPECT_EQ(beim_fragen, (std::vector<std::string>{"d00", "d01", "d02", "d03", "d04", "d05"})) << f.name;
        }
        EXPECT_TRUE(reste(t.pfad()).empty()) << f.name;
    }
}

// Into a folder that was there before the job, a copy looks first: the conflict is asked before anything is
// written.
TEST(Kopieren, VorhandenerOrdnerFragtVorDemSchreiben) {
    lktest::TestOrdner t;
    t.datei("q/d/x", "neu");
    t.datei("q/d/y", "y");
    t.datei("z/d/x", "alt");
    int temps = 0;
    Naht n([&](std::string_view a, std::string_view p) {
        if (a == "open" && p.find("/.x.lk-") != std::string_view::npos) ++temps;
        return 0;
    });
    Skript s;
    s.konflikte = {Konflikt::Ueberspringen};
    EXPECT_EQ(kopieren(s, {{(t / "q/d").string(), (t / "z/d").string()}}), (Ergebnis{false, 1}));
    EXPECT_EQ(temps, 0);
    EXPECT_EQ(s.fragen, (std::vector<std::string>{"konflikt " + (t / "z/d/x").string()}));
    EXPECT_EQ(lktest::lesen(t / "z/d/x"), "alt");
    EXPECT_EQ(lktest::lesen(t / "z/d/y"), "y");
}

TEST(FreierName, StammUndEndung) {
    lktest::TestOrdner t;
    t.datei("bericht.tar (2).gz");
    EXPECT_EQ(freier_name((t / "bericht.tar.gz").string()), (t / "bericht.tar (3).gz").string());
    EXPECT_EQ(freier_name((t / ".profil").string()), (t / ".profil (2)").string());
    EXPECT_EQ(freier_name((t / "ohne").string()), (t / "ohne (2)").string());
}

// A name at the 255-byte limit gives up the end of its stem for the number, in whole characters; the free name
// can be created.
TEST(FreierName, LangeNamenBleibenGueltig) {
    struct Fall {
        std::string name, erwartet;
    };
    const std::string M251 = std::string(251, 'M');
    const std::string ae = [] { std::string a; for (int i = 0; i < 125; ++i) a += "ä"; return a; }();
    const std::string ae_kurz = [] { std::string a; for (int i = 0; i < 123; ++i) a += "ä"; return a; }();
    const std::string endung = "." + std::string(252, 'e');
    for (const Fall& f : {Fall{M251 + ".txt", std::string(247, 'M') + " (2).txt"},
                          Fall{ae + ".txt", ae_kurz + " (2).txt"},  // 250 bytes of stem: 246 fit, 123 characters
                          Fall{"x" + endung, ("x" + endung).substr(0, 251) + " (2)"},
                          Fall{"kurz.txt", "kurz (2).txt"}}) {
        const std::string k = freier_kandidat(f.name, 2);
        EXPECT_EQ(k, f.erwartet) << f.name.size();
        EXPECT_LE(k.size(), 255u);
        EXPECT_EQ(lk_vfs::utf8_reparieren(k), k) << "no character is torn apart";
    }
    EXPECT_EQ(freier_kandidat(M251 + ".txt", 10), std::string(246, 'M') + " (10).txt");

    lktest::TestOrdner t;
    t.datei(M251 + ".txt");
    const std::string frei = freier_name((t / (M251 + ".txt")).string());
    EXPECT_EQ(frei, (t / (std::string(247, 'M') + " (2).txt")).string());
    std::ofstream(frei) << "neu";
    EXPECT_EQ(lktest::lesen(frei), "neu") << "the free name can be created";
}

TEST(Inhalt, NamenInByteReihenfolge) {
    lktest::TestOrdner t;
    for (auto n : {"aa", "a", "B"}) t.datei(std::string("o/") + n);
    Skript s;
    const Abbruch a = Abbruch::neu();
    Lauf lauf(s, a);
    auto n = lauf.inhalt((t / "o").string());
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, (std::vector<std::string>{"B", "a", "aa"}));
}

TEST(Verschieben, SelbesLaufwerkEinUmbenennen) {
    lktest::TestOrdner t;
    const auto q = t.datei("q", "12345");
    Skript s;
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Verschieben{{{q.string(), (t / "z").string()}}}}, s, Abbruch::neu()),
              (Ergebnis{false, 0}));
    EXPECT_FALSE(fs::exists(q));
    EXPECT_EQ(lktest::lesen(t / "z"), "12345");
    EXPECT_EQ(s.staende.back().dateien, 1u);
    EXPECT_EQ(s.staende.back().bytes, 5u);
}

// A folder that stays on its file system moves with one rename, and its files and bytes are counted after it,
// at the new place: no walk holds up the move, and the job still shows what it moved. A tree the move has to go
// through (here: a merge into a folder of the same name) is counted before.
TEST(Verschieben, OrdnerImSelbenLaufwerkZaehltNachDemUmbenennen) {
    lktest::TestOrdner t;
    t.datei("q/a", "123");
    t.datei("q/u/b", "4567");
    t.ordner("q/leer");
    Skript s;
    // Each report: the totals, and whether the folder had moved by then.
    std::vector<std::string> berichte;
    s.bei_fortschritt = [&](const Fortschritt& f) {
        berichte.push_back(fmt::format("{}/{} {}/{} {}", f.dateien, f.dateien_gesamt, f.bytes, f.bytes_gesamt,
                                       fs::exists(t / "q") ? "vorher" : "nachher"));
    };
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Verschieben{{{(t / "q").string(), (t / "z").string()}}}}, s, Abbruch::neu()),
              (Ergebnis{false, 0}));
    EXPECT_EQ(lktest::lesen(t / "z/u/b"), "4567");
    ASSERT_FALSE(berichte.empty());
    EXPECT_EQ(berichte.front(), "0/1 0/0 vorher");
    EXPECT_EQ(berichte.back(), "2/2 7/7 nachher");
    for (const auto& b : berichte) {
        if (!b.starts_with("0/1 0/0")) {
            EXPECT_TRUE(b.ends_with("nachher")) << b;
        }
    }

    t.datei("q2/a", "123");
    t.datei("q2/u/b", "4567");
    t.datei("z2/c", "alt");
    Skript m;
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Verschieben{{{(t / "q2").string(), (t / "z2").string()}}}}, m, Abbruch::neu()),
              (Ergebnis{false, 0}));
    EXPECT_EQ(lktest::lesen(t / "z2/u/b"), "4567");
    EXPECT_FALSE(fs::exists(t / "q2"));
    EXPECT_EQ(m.staende.back().dateien_gesamt, 2u);
    EXPECT_EQ(m.staende.back().bytes_gesamt, 7u);
    EXPECT_EQ(m.staende.back().dateien, 2u);
    EXPECT_EQ(m.staende.back().bytes, 7u);
}

TEST(Verschieben, OrdnerAufVorhandenenOrdnerFuehrtZusammen) {
    lktest::TestOrdner t;
    t.datei("q/o/a", "neu");
    t.datei("q/o/b", "b");
    t.datei("z/o/a", "alt");
    Skript s;
    s.konflikte = {Konflikt::Ueberspringen};
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Verschieben{{{(t / "q/o").string(), (t / "z/o").string()}}}}, s,
                         Abbruch::neu()),
              (Ergebnis{false, 1}));
    EXPECT_EQ(lktest::lesen(t / "z/o/a"), "alt");
    EXPECT_EQ(lktest::lesen(t / "z/o/b"), "b");
    EXPECT_EQ(lktest::lesen(t / "q/o/a"), "neu");  // the source folder stays with what did not move
    EXPECT_FALSE(fs::exists(t / "q/o/b"));
}

TEST(Verschieben, AufHardlinkSeinerSelbst) {
    lktest::TestOrdner t;
    const auto q = t.datei("q", "x");
    fs::create_hard_link(q, t / "h");
    Skript s;
    s.antworten = {BeiFehler::Ueberspringen};
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Verschieben{{{q.string(), (t / "h").string()}}}}, s, Abbruch::neu()),
              (Ergebnis{false, 1}));
    EXPECT_NE(s.fragen.at(0).find("Quelle und Ziel sind dieselbe Datei"), std::string::npos);
    EXPECT_TRUE(fs::exists(q));
}

namespace {
bool shm_eigenes_laufwerk() {
    auto e = sys::einhaengung("/dev/shm");
    return e && e->punkt == "/dev/shm" && ::access("/dev/shm", W_OK) == 0;
}
}  // namespace

TEST(Verschieben, UeberLaufwerkeKopieDannQuelleWeg) {
    if (!shm_eigenes_laufwerk()) GTEST_SKIP() << "kein eigenes Laufwerk unter /dev/shm";
    lktest::TestOrdner t;
    t.datei("q/a", "aaa");
    t.datei("q/u/b", "b");
    const fs::path ziel = fs::path("/dev/shm") / ("lk-ziel-" + std::to_string(::getpid()));
    Skript s;
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Verschieben{{{(t / "q").string(), ziel.string()}}}}, s, Abbruch::neu()),
              (Ergebnis{false, 0}));
    EXPECT_FALSE(fs::exists(t / "q"));
    EXPECT_EQ(lktest::lesen(ziel / "a"), "aaa");
    EXPECT_EQ(lktest::lesen(ziel / "u/b"), "b");
    fs::remove_all(ziel);
}

namespace {
// A file of `groesse` bytes with data only at the given offsets (each island 64 KiB): the rest are holes.
const std::vector<off_t> INSELN = {0, 100 << 20, (256 << 20) - (64 << 10)};
void loechrig(const fs::path& p, off_t groesse) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, groesse), 0);
    for (std::size_t i = 0; i < INSELN.size(); ++i) {
        const std::string daten(64 << 10, static_cast<char>('A' + i));
        ASSERT_EQ(::pwrite(fd, daten.data(), daten.size(), INSELN[i]), static_cast<ssize_t>(daten.size()));
    }
    ::close(fd);
}
// What the copy of such a file shows: its size, the room it takes, and whether its islands and a hole between
// them read right; "" when all is well.
std::string loechrig_pruefen(const fs::path& p, off_t groesse) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "fehlt";
    struct ::stat st {};
    ::fstat(fd, &st);
    std::string aus;
    if (st.st_size != groesse) aus += fmt::format("Größe {} ", st.st_size);
    // Data of 192 KiB; the file system may round up, but not fill the holes.
    if (st.st_blocks * 512 > (4 << 20)) aus += fmt::format("belegt {} KiB ", st.st_blocks / 2);
    std::string b(64 << 10, '\0');
    for (std::size_t i = 0; i < INSELN.size(); ++i)
        if (::pread(fd, b.data(), b.size(), INSELN[i]) != static_cast<ssize_t>(b.size()) ||
            b != std::string(b.size(), static_cast<char>('A' + i)))
            aus += fmt::format("Insel {} ", i);
    if (::pread(fd, b.data(), b.size(), 50 << 20) != static_cast<ssize_t>(b.size()) || b != std::string(b.size(), '\0'))
        aus += "Loch ";
    ::close(fd);
    return aus;
}
}  // namespace

// A file with holes keeps them in its copy, on its own file system and on another one (a copy, and a move
// across file systems): the copy takes no more room than its data.
TEST(Kopieren, LoecherBleibenLoecher) {
    lktest::TestOrdner t;
    constexpr off_t GROESSE = 256 << 20;
    const std::string shm = "/dev/shm/lk-loch-" + std::to_string(::getpid());
    struct Fall {
        bool verschieben;
        std::string ziel;
    };
    std::vector<Fall> faelle = {{false, (t / "kopie").string()}};
    if (shm_eigenes_laufwerk()) faelle.insert(faelle.end(), {{false, shm + "-k"}, {true, shm + "-v"}});
    for (const auto& f : faelle) {
        const auto q = t / "loechrig";
        loechrig(q, GROESSE);
        Skript s;
        const Paar p{q.string(), f.ziel};
        const auto e = f.verschieben ? ausfuehren(Auftrag{Auftrag::Verschieben{{p}}}, s, Abbruch::neu())
                                     : ausfuehren(Auftrag{Auftrag::Kopieren{{p}}}, s, Abbruch::neu());
        EXPECT_EQ(e, (Ergebnis{false, 0})) << f.ziel;
        EXPECT_EQ(loechrig_pruefen(f.ziel, GROESSE), "") << f.ziel;
        EXPECT_EQ(fs::exists(q), !f.verschieben) << f.ziel;
        EXPECT_EQ(s.staende.back().bytes, static_cast<std::uint64_t>(GROESSE)) << f.ziel;
        fs::remove(f.ziel);
    }
}

// Where neither a clone nor a range copy is possible, the data go through the buffer: a file of several buffers
// with an odd end, and one with holes, arrive whole (the holes still holes).
TEST(Kopieren, OhneBereichDurchDenPuffer) {
    lktest::TestOrdner t;
    Naht n([](std::string_view a, std::string_view) { return a == "ficlone" || a == "copy_file_range" ? EXDEV : 0; });
    std::string voll((3 << 20) + 123, '\0');
    for (std::size_t i = 0; i < voll.size(); ++i) voll[i] = static_cast<char>('a' + i % 23);
    const auto q = t.datei("voll", voll);
    Skript s;
    EXPECT_EQ(kopieren(s, {{q.string(), (t / "voll2").string()}}), (Ergebnis{false, 0}));
    EXPECT_TRUE(lktest::lesen(t / "voll2") == voll) << "Kopie ungleich, Größe " << fs::file_size(t / "voll2");
    EXPECT_EQ(s.staende.back().bytes, voll.size());

    constexpr off_t GROESSE = 256 << 20;
    loechrig(t / "loechrig", GROESSE);
    Skript s2;
    EXPECT_EQ(kopieren(s2, {{(t / "loechrig").string(), (t / "loechrig2").string()}}), (Ergebnis{false, 0}));
    EXPECT_EQ(loechrig_pruefen(t / "loechrig2", GROESSE), "");
    EXPECT_EQ(s2.staende.back().bytes, static_cast<std::uint64_t>(GROESSE));
}

TEST(Verschieben, GeaenderteQuelleBleibtStehen) {
    if (!shm_eigenes_laufwerk()) GTEST_SKIP() << "kein eigenes Laufwerk unter /dev/shm";
    lktest::TestOrdner t;
    const auto q = t.datei("q", "vorher");
    const fs::path ziel = fs::path("/dev/shm") / ("lk-ziel2-" + std::to_string(::getpid()));
    // The source is written to after the copy was made, before it would be deleted.
    Naht n([&](std::string_view a, std::string_view) {
        if (a == "syncfs") std::ofstream(q, std::ios::app) << " und nachher";
        return 0;
    });
    Skript s;
    s.antworten = {BeiFehler::Ueberspringen};
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Verschieben{{{q.string(), ziel.string()}}}}, s, Abbruch::neu()),
              (Ergebnis{false, 1}));
    EXPECT_EQ(lktest::lesen(q), "vorher und nachher");
    EXPECT_EQ(lktest::lesen(ziel), "vorher");
    fs::remove(ziel);
}

// A file that could not take its name keeps its source, and with it every source folder around it; the others
// move, and no folder is asked to go while something is left in it.
TEST(Verschieben, StehengebliebeneDateiHaeltIhreOrdner) {
    if (!shm_eigenes_laufwerk()) GTEST_SKIP() << "kein eigenes Laufwerk unter /dev/shm";
    lktest::TestOrdner t;
    t.datei("q/a", "aaa");
    t.datei("q/u/b", "b");
    t.datei("q/u/c", "c");
    const fs::path ziel = fs::path("/dev/shm") / ("lk-ziel3-" + std::to_string(::getpid()));
    // Someone writes one name between the copies and their renames.
    Naht n([&](std::string_view a, std::string_view) {
        if (a == "syncfs" && !fs::exists(ziel / "u/b")) std::ofstream(ziel / "u/b") << "fremd";
        return 0;
    });
    Skript s;
    s.konflikte = {Konflikt::Ueberspringen};
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Verschieben{{{(t / "q").string(), ziel.string()}}}}, s, Abbruch::neu()),
              (Ergebnis{false, 1}));
    EXPECT_EQ(s.fragen, std::vector<std::string>{"konflikt " + (ziel / "u/b").string()});
    EXPECT_EQ(lktest::lesen(ziel / "a"), "aaa");
    EXPECT_EQ(lktest::lesen(ziel / "u/b"), "fremd");
    EXPECT_EQ(lktest::lesen(ziel / "u/c"), "c");
    EXPECT_EQ(lktest::lesen(t / "q/u/b"), "b");
    EXPECT_FALSE(fs::exists(t / "q/a"));
    EXPECT_FALSE(fs::exists(t / "q/u/c"));
    EXPECT_TRUE(reste(ziel).empty());
    fs::remove_all(ziel);
}

TEST(Wegwerfen, PapierkorbUndLoeschen) {
    lktest::TestOrdner t;
    const auto a = t.datei("a1", "1");
    const auto b = t.datei("b1", "2");
    Skript s;
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Papierkorb{{a.string(), b.string()}}}, s, Abbruch::neu()),
              (Ergebnis{false, 0}));
    EXPECT_TRUE(fs::exists(korb() / "a1"));
    EXPECT_EQ(s.staende.front().dateien_gesamt, 2u);
    EXPECT_EQ(s.staende.front().bytes_gesamt, 0u);

    t.datei("ordner/x", "x");
    fs::create_directory_symlink(t / "ordner", t / "verweis");
    Skript l;
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Loeschen{{(t / "verweis").string()}}}, l, Abbruch::neu()),
              (Ergebnis{false, 0}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t / "verweis")));
    EXPECT_TRUE(fs::exists(t / "ordner/x"));  // the link went, not the folder
}

TEST(NetzPapierkorb, UeberDieAblageInDenPapierkorb) {
    lktest::TestOrdner t;
    const auto a = t.datei("netz/n1", "1");
    const auto b = t.datei("netz/n2", "2");
    const std::string ablage = (t / "ablage").string();
    Skript s;
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::NetzPapierkorb{{a.string(), b.string()}, ablage}}, s, Abbruch::neu()),
              (Ergebnis{false, 0}));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_EQ(lktest::lesen(korb() / "n1"), "1");
    EXPECT_EQ(lktest::lesen(korb() / "n2"), "2");
    EXPECT_TRUE(fs::is_empty(ablage));
}

TEST(Dispatcher, NochNichtGebauteArtenScheiternKlar) {
    Skript s;
    s.antworten = {BeiFehler::Ueberspringen};
    packen::Archiv ar;
    ar.quellen = {"/x"};
    ar.ziel = "/a.zip";
    // Packing runs now: a missing source is asked about and skips its archive.
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Packen{{ar}}}, s, Abbruch::neu()),
              (Ergebnis{false, 1, {"Archiv „a.zip“ nicht geschrieben"}}));
    ASSERT_EQ(s.fragen.size(), 1u);
    EXPECT_TRUE(s.fragen[0].starts_with("fehler /x: ")) << s.fragen[0];
    Skript leer;
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Packen{}}, leer, Abbruch::neu()), (Ergebnis{false, 0}));
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::NetzPapierkorb{}}, leer, Abbruch::neu()), (Ergebnis{false, 0}));
    EXPECT_TRUE(leer.staende.empty());
}

TEST(Dispatcher, OhneArchivschritteWirdNichtsGepackt) {
    lktest::TestOrdner t;
    const auto q = t.datei("q", "1");
    packen::Archiv ar;
    ar.quellen = {q.string()};
    ar.ziel = (t / "a.zip").string();
    Skript s;
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Packen{{ar}}}, s, Abbruch::neu(), Archivschritte{}), (Ergebnis{false, 1}));
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Entpacken{}}, s, Abbruch::neu(), Archivschritte{}), (Ergebnis{false, 1}));
    EXPECT_FALSE(fs::exists(t / "a.zip"));
    EXPECT_TRUE(fs::exists(q));
    // The file kinds run as ever.
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Kopieren{{{q.string(), (t / "k").string()}}}}, s, Abbruch::neu(),
                         Archivschritte{}),
              (Ergebnis{false, 0}));
    EXPECT_EQ(lktest::lesen(t / "k"), "1");
}

// ---------------------------------------------------------------------------------------------------------------
// The retry rule with a scripted session test

namespace {
struct Schein : Verbindungen {
    std::vector<bool> leben = {true};
    int neu_verbunden = 0;
    int fehlschlaege = 0;  // reconnects that fail before one succeeds
    std::size_t anzahl() const override { return leben.size(); }
    bool lebt(std::size_t i) const override { return leben[i]; }
    std::string name(std::size_t) const override { return "srv"; }
    bool mit_passwort(std::size_t) const override { return false; }
    std::string ssh_ausgabe(std::size_t) const override { return "erste\nletzte Zeile  \n\n"; }
    std::expected<void, std::string> neu_verbinden(std::size_t i) override {
        ++neu_verbunden;
        if (fehlschlaege-- > 0) return std::unexpected(std::string("geht nicht"));
        leben[i] = true;
        return {};
    }
};
}  // namespace

TEST(Wiederholen, ToteSitzungWirdErstNeuVerbunden) {
    Skript s;
    const Abbruch a = Abbruch::neu();
    auto schein = std::make_unique<Schein>();
    Schein* sch = schein.get();
    sch->leben = {false};
    sch->fehlschlaege = 1;
    Lauf lauf(s, a, {}, std::move(schein));
    std::chrono::steady_clock::time_point jetzt{};
    lauf.uhr = [&] { return jetzt; };
    lauf.schlafen = [&](std::chrono::milliseconds d) { jetzt += d; };
    int laeufe = 0;
    auto r = lauf.versuchen<int>("Schritt", "/p", true, [&]() -> std::expected<int, lk_vfs::IoFehler> {
        if (++laeufe == 1) return std::unexpected(lk_vfs::IoFehler::aus_errno(EIO));
        return 7;
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 7);
    EXPECT_TRUE(s.fragen.empty());  // no question: the reconnect came first
    EXPECT_EQ(sch->neu_verbunden, 2);
    EXPECT_EQ(jetzt.time_since_epoch(), std::chrono::seconds(2 + 5));
    EXPECT_EQ(s.zeilen.front(), "Verbindung zu srv unterbrochen: letzte Zeile");
    // The countdown went out with whole seconds, then the attempt without seconds; at the end none.
    ASSERT_FALSE(s.staende.empty());
    EXPECT_EQ(s.staende.front().verbindung->warten, 2u);
    EXPECT_FALSE(s.staende.back().verbindung);
}

TEST(Wiederholen, JetztVerbindenBeendetDasWarten) {
    Skript s;
    const Abbruch a = Abbruch::neu();
    auto schein = std::make_unique<Schein>();
    schein->leben = {false};
    Lauf lauf(s, a, {}, std::move(schein));
    std::chrono::steady_clock::time_point jetzt{};
    lauf.uhr = [&] { return jetzt; };
    a.jetzt_verbinden();
    lauf.schlafen = [&](std::chrono::milliseconds d) { jetzt += d; };
    EXPECT_FALSE(lauf.neu_verbinden());
    EXPECT_EQ(jetzt.time_since_epoch(), std::chrono::seconds(0));
}

TEST(Wiederholen, AbbruchWaehrendDerFrageLaesstNichtsMehrLaufen) {
    Skript s;
    const Abbruch a = Abbruch::neu();
    s.antworten = {BeiFehler::Wiederholen};
    s.bei_frage = [&] { a.abbrechen(); };
    Lauf lauf(s, a);
    int laeufe = 0;
    auto r = lauf.versuchen<void>("", "/p", true, [&]() -> std::expected<void, lk_vfs::IoFehler> {
        ++laeufe;
        return std::unexpected(lk_vfs::IoFehler::aus_errno(EACCES));
    });
    EXPECT_EQ(r.error(), Ausgang::Abgebrochen);
    EXPECT_EQ(laeufe, 1);
}

TEST(Wiederholen, OrdnerLesenUebersprungenZaehltEinmal) {
    lktest::TestOrdner t;
    t.datei("o/a");
    t.datei("o/b");
    Naht n([](std::string_view a, std::string_view) { return a == "opendir" ? EACCES : 0; });
    Skript s;
    s.antworten = {BeiFehler::Ueberspringen};
    EXPECT_EQ(kopieren(s, {{(t / "o").string(), (t / "z").string()}}), (Ergebnis{false, 1}));
    EXPECT_TRUE(fs::is_directory(t / "z"));  // made, and given its metadata, but empty
    EXPECT_TRUE(s.fragen.at(0).find("Ordner lesen: Permission denied") != std::string::npos) << s.fragen.at(0);
}
