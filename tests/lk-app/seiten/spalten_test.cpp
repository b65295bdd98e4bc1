/*
 * Checks the column functions in spalten: the fixed table of columns, the text a column shows for
 * an entry, sorting, width arithmetic, and the lines written into the settings text. Most tests
 * build directory entries in memory with the two small helpers, pass them in and compare text or
 * order, so nothing has to exist on disk. The test of per-file values is different: it creates
 * real files in a TestOrdner, writes a mimeapps.list and sets extended attributes, and parts of it
 * depend on steps done just before. Tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>

#include "gemeinsam/testordner.h"
#include "lk-app/seiten/spalten.h"

using lk_vfs::Eintrag;
using lk_vfs::EintragArt;
using lk_vfs::Zeitpunkt;

namespace {

// Builds an entry in memory and creates no file. The fields not set here keep their defaults, and
// some tests rely on that: a fresh entry has no link target, packed size or time, and its owner is
// expected to show as root.
Eintrag datei(std::string name, std::uint64_t groesse = 0) {
    Eintrag e;
    e.name = std::move(name);
    e.art = EintragArt::Datei;
    e.groesse = groesse;
    return e;
}

// The kind set here is what puts an entry ahead of the files when sorting, keeps its name from
// being split at a dot, and makes the size column show <DIR>.
Eintrag ordner(std::string name) {
    Eintrag e;
    e.name = std::move(name);
    e.art = EintragArt::Ordner;
    return e;
}

// Reduces a list to its names in order, so that a failed sort check prints a readable sequence.
std::vector<std::string> namen(const std::vector<Eintrag>& v) {
    std::vector<std::string> r;
    for (const auto& e : v) r.push_back(e.name);
    return r;
}

}  // namespace

TEST(Spalten, TabelleHatDreissigSpaltenInIdReihenfolge) {
    // This has to stop the test on failure, because the loop below indexes 30 entries.
    ASSERT_EQ(spalten::alle().size(), 30u);
    int je_datei = 0;
    for (std::size_t i = 0; i < 30; ++i) {
        const auto& b = spalten::alle()[i];
        // The numeric value of a Spalte is also its index in the table. A new column must
        // therefore go to the same position in both, and the counts 30 and 13 here change with it.
        EXPECT_EQ(static_cast<std::size_t>(b.spalte), i);
        EXPECT_EQ(spalten::aus_id(b.id), b.spalte);
        // The flag adds 0 or 1, so the sum is the number of columns whose value is looked up per
        // file.
        je_datei += b.je_datei;
    }
    EXPECT_EQ(je_datei, 13);
    EXPECT_EQ(spalten::id(Spalte::quarantaene), "quarantaene");
    EXPECT_EQ(spalten::titel(Spalte::uti), "Inhaltstyp (UTI)");
    EXPECT_EQ(spalten::breite(Spalte::name), 220);
    EXPECT_TRUE(spalten::rechtsbuendig(Spalte::inode));
    EXPECT_FALSE(spalten::rechtsbuendig(Spalte::linkziel));
    EXPECT_EQ(spalten::GRUPPEN_TITEL[spalten::beschreibung(Spalte::tags).gruppe], "Finder");
    // Ids match exactly: neither a capital letter nor a leading space is forgiven.
    EXPECT_FALSE(spalten::aus_id("Name"));
    EXPECT_FALSE(spalten::aus_id(" name"));
}

TEST(Spalten, AusIdsUndBreiten) {
    struct Fall {
        std::vector<std::string> ein;
        std::vector<Spalte> spalten;
        std::vector<std::string> unbekannt;
    };
    // Known ids keep the given order and a repeat is dropped, so groesse, name, groesse gives
    // groesse, name. The name column is put in front when absent, even for an empty list, but is
    // not moved when it is already there. Unknown ids are reported with their repeats: x, x, Name
    // yields all three.
    const std::vector<Fall> faelle = {
        {{"groesse", "name", "groesse", "foo"}, {Spalte::groesse, Spalte::name}, {"foo"}},
        {{"rechte", "endung"}, {Spalte::name, Spalte::rechte, Spalte::endung}, {}},
        {{}, {Spalte::name}, {}},
        {{"x", "x", "Name"}, {Spalte::name}, {"x", "x", "Name"}},
    };
    for (const auto& f : faelle) {
        const auto r = spalten::aus_ids(f.ein);
        EXPECT_EQ(r.spalten, f.spalten);
        EXPECT_EQ(r.unbekannt, f.unbekannt);
    }
    EXPECT_EQ(spalten::standard(),
              (std::vector<Spalte>{Spalte::name, Spalte::endung, Spalte::groesse, Spalte::geaendert, Spalte::rechte}));
    // A stored width counts from 20 upwards. The 19.9 for groesse is ignored and its default 90
    // applies, while exactly 20 is taken for rechte. A column without a stored width, like inode,
    // also gets its default.
    const std::map<std::string, double> breiten = {{"groesse", 19.9}, {"rechte", 20}, {"name", 300}};
    EXPECT_EQ(spalten::breite_aus(Spalte::groesse, breiten), 90);
    EXPECT_EQ(spalten::breite_aus(Spalte::rechte, breiten), 20);
    EXPECT_EQ(spalten::breite_aus(Spalte::name, breiten), 300);
    EXPECT_EQ(spalten::breite_aus(Spalte::inode, breiten), 90);
    EXPECT_EQ(spalten::mindestbreite(Spalte::name), 120);
    EXPECT_EQ(spalten::mindestbreite(Spalte::endung), 30);
}

TEST(Spalten, NameUndEndung) {
    struct Fall {
        Eintrag e;
        // name_mit is the result with the third argument of wert true, where the extension is cut
        // from the name; name_ohne is the result with false, where the name stays whole.
        std::string name_mit, name_ohne, endung;
    };
    // The split is at the last dot, so archiv.tar.gz becomes archiv.tar and gz. A dot at the very
    // start or end does not split, and folders are not split at all. A byte that is not valid
    // UTF-8 is shown as U+FFFD, and such a name gets no extension even though it ends in .txt.
    const std::vector<Fall> faelle = {
        {datei("archiv.tar.gz"), "archiv.tar", "archiv.tar.gz", "gz"},
        {datei(".zshrc"), ".zshrc", ".zshrc", ""},
        {datei("notiz."), "notiz.", "notiz.", ""},
        {datei("Bild.JPG"), "Bild", "Bild.JPG", "JPG"},
        {ordner("Projekt.v2"), "Projekt.v2", "Projekt.v2", ""},
        {datei("ohne"), "ohne", "ohne", ""},
        {datei("kaputt\xff.txt"), "kaputt\xEF\xBF\xBD.txt", "kaputt\xEF\xBF\xBD.txt", ""},
    };
    for (const auto& f : faelle) {
        EXPECT_EQ(spalten::wert(Spalte::name, f.e, true), f.name_mit) << f.e.name;
        EXPECT_EQ(spalten::wert(Spalte::name, f.e, false), f.name_ohne) << f.e.name;
        EXPECT_EQ(spalten::wert(Spalte::endung, f.e, true), f.endung) << f.e.name;
    }
}

TEST(Spalten, RechteOktalFlagsUndZahlen) {
    struct Fall {
        std::uint32_t modus;
        std::string rechte, oktal;
    };
    // The file type bits are left out of both texts: 0104755 is a regular file with setuid and
    // 755, shown as 4755. Mode 0 means no mode is known and gives empty text, whereas 040000 is a
    // folder without any rights and gives 000, padded to three digits. A capital S marks setuid or
    // setgid without the execute bit, as in 06644.
    for (const auto& f : std::vector<Fall>{{0104755, "rwsr-xr-x", "4755"},
                                           {01777, "rwxrwxrwt", "1777"},
                                           {0100644, "rw-r--r--", "644"},
                                           {0, "", ""},
                                           {06644, "rwSr-Sr--", "6644"},
                                           {040000, "---------", "000"}}) {
        EXPECT_EQ(spalten::rechte(f.modus), f.rechte) << std::oct << f.modus;
        EXPECT_EQ(spalten::oktal(f.modus), f.oktal) << std::oct << f.modus;
    }
    EXPECT_EQ(spalten::flags(0x8002), "uchg,hidden");
    EXPECT_EQ(spalten::flags(0), "");
    // Three bits go in and two names come out: a bit without a name is skipped, not shown as a
    // number.
    EXPECT_EQ(spalten::flags(0x100000 | 0x1 | 0x40), "nodump,sunlnk");

    auto e = datei("x");
    e.hardlinks = 12345;
    e.inode = 987654321;
    e.linkziel = "../ziel";
    // Owner and group fall back to the bare number when the system knows no name for the id, so
    // this needs a machine without accounts 4242 and 4243.
    e.besitzer = 4242;
    e.gruppe = 4243;
    EXPECT_EQ(spalten::wert(Spalte::hardlinks, e, false), "12345");
    EXPECT_EQ(spalten::wert(Spalte::inode, e, false), "987654321");
    EXPECT_EQ(spalten::wert(Spalte::linkziel, e, false), "→ ../ziel");
    EXPECT_EQ(spalten::wert(Spalte::besitzer, e, false), "4242");
    EXPECT_EQ(spalten::wert(Spalte::gruppe, e, false), "4243");
    EXPECT_EQ(spalten::wert(Spalte::besitzer, datei("r"), false), "root");
    EXPECT_EQ(spalten::wert(Spalte::groesse, ordner("o"), false), "<DIR>");
    EXPECT_EQ(spalten::wert(Spalte::belegt, ordner("o"), false), "");
    EXPECT_EQ(spalten::wert(Spalte::gepackt, e, false), "");
    EXPECT_EQ(spalten::wert(Spalte::geaendert, e, false), "");
    // wert receives the entry but no path, so it must answer with empty text for columns that need
    // a look at the file; langsamer_wert supplies those values.
    for (const auto& b : spalten::alle()) {
        if (b.je_datei) {
            EXPECT_FALSE(spalten::wert(b.spalte, e, false)) << b.id;
        }
    }
}

// Sort tables: each row lists the expected order of one column and direction.
TEST(Spalten, SortierTabellen) {
    auto zeit = [](std::int64_t s, std::uint32_t ns = 0) { return Zeitpunkt{s, ns}; };
    std::vector<Eintrag> seite;
    auto d = [&](std::string n, std::uint64_t g, std::optional<Zeitpunkt> t) {
        auto e = datei(std::move(n), g);
        e.geaendert = t;
        seite.push_back(e);
    };
    auto o = [&](std::string n, std::optional<Zeitpunkt> t) {
        auto e = ordner(std::move(n));
        e.geaendert = t;
        seite.push_back(e);
    };
    d("b10.txt", 300, zeit(50));
    o("Zeta", zeit(10));
    d("b2.txt", 100, std::nullopt);
    d("a.JPG", 100, zeit(50, 5));
    o("alpha", std::nullopt);
    d("c.png", 200, zeit(40));
    o("beta10", zeit(5));
    o("beta9", zeit(5));

    struct Fall {
        Spalte s;
        // True sorts descending.
        bool ab;
        std::vector<std::string> erwartet;
    };
    // Folders stay ahead of files in both directions; descending reverses the two groups
    // separately. Names compare without regard to case and with digits as numbers, so beta9
    // precedes beta10 and Zeta follows them. The folders here have no size of their own, which is
    // why sorting by groesse leaves them in name order.
    const std::vector<Fall> faelle = {
        {Spalte::name, false, {"alpha", "beta9", "beta10", "Zeta", "a.JPG", "b2.txt", "b10.txt", "c.png"}},
        {Spalte::name, true, {"Zeta", "beta10", "beta9", "alpha", "c.png", "b10.txt", "b2.txt", "a.JPG"}},
        // equal sizes fall back to natural name order, reversed as a whole when descending
        {Spalte::groesse, false, {"alpha", "beta9", "beta10", "Zeta", "a.JPG", "b2.txt", "c.png", "b10.txt"}},
        {Spalte::groesse, true, {"Zeta", "beta10", "beta9", "alpha", "b10.txt", "c.png", "b2.txt", "a.JPG"}},
        // no time first; seconds, then nanoseconds
        {Spalte::geaendert, false, {"alpha", "beta9", "beta10", "Zeta", "b2.txt", "c.png", "b10.txt", "a.JPG"}},
        {Spalte::geaendert, true, {"Zeta", "beta10", "beta9", "alpha", "a.JPG", "b10.txt", "c.png", "b2.txt"}},
        // extension, case ignored
        {Spalte::endung, false, {"alpha", "beta9", "beta10", "Zeta", "a.JPG", "c.png", "b2.txt", "b10.txt"}},
        // the kind is looked up per file: it cannot order, so names decide
        {Spalte::art, false, {"alpha", "beta9", "beta10", "Zeta", "a.JPG", "b2.txt", "b10.txt", "c.png"}},
        {Spalte::tags, true, {"Zeta", "beta10", "beta9", "alpha", "c.png", "b10.txt", "b2.txt", "a.JPG"}},
    };
    for (const auto& f : faelle) {
        // sortieren works in place, so each case starts from a fresh copy in the same mixed order.
        auto v = seite;
        spalten::sortieren(v, f.s, f.ab);
        EXPECT_EQ(namen(v), f.erwartet) << spalten::id(f.s) << (f.ab ? " absteigend" : "");
    }
}

TEST(Spalten, LinkzielUndGepacktOhneWertZuerst) {
    // Entry c has no target and must come first. A plain byte comparison would then give d, b, a,
    // because it puts /x-y before /x/b; comparing path components gives d, a, b.
    std::vector<Eintrag> v = {datei("a"), datei("b"), datei("c"), datei("d")};
    v[0].linkziel = "/x/b";
    v[1].linkziel = "/x-y";
    v[3].linkziel = "/x";
    spalten::sortieren(v, Spalte::linkziel, false);
    // component by component: "/x" < "/x/b" < "/x-y" although "-" < "/" byte-wise
    EXPECT_EQ(namen(v), (std::vector<std::string>{"c", "d", "a", "b"}));

    std::vector<Eintrag> w = {datei("p"), datei("q"), datei("r")};
    w[0].gepackt = 10;
    w[2].gepackt = 5;
    spalten::sortieren(w, Spalte::gepackt, false);
    EXPECT_EQ(namen(w), (std::vector<std::string>{"q", "r", "p"}));
}

// The key-based sort must give exactly what a stable sort with the page comparator gives, stability
// included (equal names can come from search hits).
TEST(Spalten, SortierenGleichtStabilemSortMitVergleich) {
    // The fixed seed gives the same entries on every run, so a failure can be repeated.
    std::mt19937 zufall(7);
    std::vector<Eintrag> basis;
    // Ten names spread over 400 entries guarantee duplicates. They also cover near ties: case,
    // leading zeros, an umlaut, several dots and a leading dot.
    const std::vector<std::string> stamm = {"a", "B", "a1", "a01", "a10", "ä", "Z", "x.tar.gz", "x.TXT", ".hidden"};
    for (int i = 0; i < 400; ++i) {
        Eintrag e = (zufall() % 4 == 0) ? ordner(stamm[zufall() % stamm.size()]) : datei(stamm[zufall() % stamm.size()]);
        // The value ranges are kept tiny so that many entries tie and the fallback to names, and
        // then stability, decides.
        e.groesse = zufall() % 5;
        e.belegt = zufall() % 3;
        e.modus = zufall() % 2 ? 0644 : 04755;
        e.inode = static_cast<std::uint64_t>(i);  // tells equal entries apart
        e.besitzer = zufall() % 2 ? 0 : 4242;
        // Seconds run from -1 to 2, which includes a time before the epoch. The cast to a signed
        // type comes before the subtraction, since 0 - 1 on the unsigned random value would wrap
        // round.
        if (zufall() % 3) e.geaendert = Zeitpunkt{static_cast<std::int64_t>(zufall() % 4) - 1, static_cast<std::uint32_t>(zufall() % 2)};
        if (zufall() % 2) e.linkziel = zufall() % 2 ? "/a/b" : "/a";
        if (zufall() % 2) e.gepackt = zufall() % 3;
        e.versteckt = e.name.starts_with('.');
        basis.push_back(e);
    }
    for (const auto& b : spalten::alle()) {
        for (bool ab : {false, true}) {
            auto erwartet = basis;
            // The direction goes into the comparison instead of swapping x and y, because a swap
            // would also move the folders behind the files. Entries that compare as 0 keep their
            // order from basis.
            std::stable_sort(erwartet.begin(), erwartet.end(), [&](const Eintrag& x, const Eintrag& y) {
                return spalten::seitenvergleich(b.spalte, ab, x, y) < 0;
            });
            auto v = basis;
            spalten::sortieren(v, b.spalte, ab);
            ASSERT_EQ(v.size(), erwartet.size());
            for (std::size_t i = 0; i < v.size(); ++i)
                ASSERT_EQ(v[i].inode, erwartet[i].inode) << b.id << (ab ? " ab" : " auf") << " bei " << i;
            // Leaving the hidden entries out on the way keeps the order of the rest.
            std::erase_if(erwartet, [](const Eintrag& e) { return e.versteckt; });
            auto ohne = basis;
            // The fourth argument drops hidden entries from the vector itself, so its size must
            // match the filtered expectation as well.
            spalten::sortieren(ohne, b.spalte, ab, false);
            ASSERT_EQ(ohne.size(), erwartet.size());
            for (std::size_t i = 0; i < ohne.size(); ++i)
                ASSERT_EQ(ohne[i].inode, erwartet[i].inode) << b.id << (ab ? " ab" : " auf") << " ohne versteckte, bei " << i;
        }
    }
}

TEST(Spalten, EinstellungsZeilen) {
    EXPECT_EQ(spalten::spalten_zeilen({Spalte::name, Spalte::groesse, Spalte::icloud}),
              (std::vector<std::string>{"- name", "- groesse", "- icloud"}));
    EXPECT_TRUE(spalten::spalten_zeilen({}).empty());
    // Lines follow the byte order of the map keys, where capitals precede lower-case letters,
    // hence Zeit first. Widths are rounded to whole numbers: 200.5 becomes 201 and 89.4 becomes
    // 89.
    const std::map<std::string, double> breiten = {{"name", 200.5}, {"groesse", 89.4}, {"Zeit", 10}, {"endung", 56}};
    EXPECT_EQ(spalten::breiten_zeilen(breiten),
              (std::vector<std::string>{"Zeit: 10", "endung: 56", "groesse: 89", "name: 201"}));
}

namespace {

// Finds out by trying: it sets a one-byte attribute and reports whether that worked. The attribute
// stays on the file, so the caller has to remove it before checking for a file without attributes.
bool nutzer_xattr_geht(const std::filesystem::path& p) {
    return ::lsetxattr(p.c_str(), "user.lk.probe", "1", 1, 0) == 0;
}

}  // namespace

TEST(Spalten, WerteJeDatei) {
    lktest::TestOrdner t;
    const auto txt = t.datei("notiz.txt", "hallo\n");
    const auto ordner_pfad = t.ordner("voll");
    t.datei("voll/a");
    t.datei("voll/.b");
    t.ordner("voll/c");
    // These describe the files made above; langsamer_wert takes both the path and the entry, and
    // the two have to agree on file or folder.
    const auto e = datei("notiz.txt", 6);
    const auto o = ordner("voll");

    EXPECT_EQ(spalten::langsamer_wert(Spalte::uti, txt, e), "text/plain");
    EXPECT_FALSE(spalten::langsamer_wert(Spalte::art, txt, e).empty());
    // The three are a, the hidden .b and the subfolder c.
    EXPECT_EQ(spalten::langsamer_wert(Spalte::anzahl, ordner_pfad, o), "3");
    EXPECT_EQ(spalten::langsamer_wert(Spalte::anzahl, txt, e), "");
    // A folder that cannot be read gives empty text, not 0, so it is not mistaken for an empty
    // folder.
    EXPECT_EQ(spalten::langsamer_wert(Spalte::anzahl, t / "fehlt", o), "");
    // values that only the other platform records stay empty
    for (auto s : {Spalte::hinzugefuegt, Spalte::quarantaene, Spalte::icloud})
        EXPECT_EQ(spalten::langsamer_wert(s, txt, e), "") << spalten::id(s);
    // no local file at the path (a server page): every per-file column stays empty
    for (auto s : {Spalte::art, Spalte::uti, Spalte::programm, Spalte::anzahl})
        EXPECT_EQ(spalten::langsamer_wert(s, "/sftp:nas/srv/notiz.txt", e), "") << spalten::id(s);
    // columns that are not looked up per file give nothing here
    EXPECT_EQ(spalten::langsamer_wert(Spalte::groesse, txt, e), "");

    // the default application from the user's mimeapps.list
    {
        // XDG_CONFIG_HOME must be set and name an existing folder, since a std::string cannot be
        // built from a null pointer. The enclosing block closes the stream, so the text is on disk
        // before the lookup reads it.
        std::ofstream m(std::string(std::getenv("XDG_CONFIG_HOME")) + "/mimeapps.list");
        m << "[Added Associations]\ntext/x-lk-test=falsch.desktop\n[Default Applications]\n"
             "text/markdown=meinedit.desktop;anders.desktop\n";
    }
    const auto md = t.datei("liesmich.md", "# x\n");
    // Of the two programs listed for text/markdown the first is taken, without its .desktop
    // ending.
    EXPECT_EQ(spalten::langsamer_wert(Spalte::programm, md, datei("liesmich.md")), "meinedit");

    // a bundle's version from its property list
    t.datei("App.app/Contents/Info.plist",
            "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>CFBundleName</key><string>App</string>"
            "<key>CFBundleShortVersionString</key><string>2.3.1</string></dict></plist>\n");
    // The version comes from the CFBundleShortVersionString key; a folder without a property list
    // gives empty text.
    EXPECT_EQ(spalten::langsamer_wert(Spalte::version, t / "App.app", ordner("App.app")), "2.3.1");
    EXPECT_EQ(spalten::langsamer_wert(Spalte::version, ordner_pfad, o), "");

    // Skipping here leaves the test at once, but the checks above have already run and still
    // count.
    if (!nutzer_xattr_geht(txt)) GTEST_SKIP() << "file system without user xattrs";
    ::lremovexattr(txt.c_str(), "user.lk.probe");
    // Holds because the probe attribute has just been removed; it would be listed otherwise.
    EXPECT_EQ(spalten::langsamer_wert(Spalte::xattr, txt, e), "");
    // The lengths exclude the terminating NUL: rot,wichtig is 3 + 1 + 7 = 11 bytes. The comma in
    // the stored value becomes a comma and a space in the column.
    ASSERT_EQ(::lsetxattr(txt.c_str(), "user.xdg.tags", "rot,wichtig", 11, 0), 0);
    ASSERT_EQ(::lsetxattr(txt.c_str(), "user.xdg.comment", "Entwurf", 7, 0), 0);
    ASSERT_EQ(::lsetxattr(txt.c_str(), "user.xdg.origin.url", "https://example.org/n", 21, 0), 0);
    ASSERT_EQ(::lsetxattr(txt.c_str(), "user.leer", "", 0, 0), 0);
    EXPECT_EQ(spalten::langsamer_wert(Spalte::tags, txt, e), "rot, wichtig");
    EXPECT_EQ(spalten::langsamer_wert(Spalte::kommentar, txt, e), "Entwurf");
    EXPECT_EQ(spalten::langsamer_wert(Spalte::herkunft, txt, e), "https://example.org/n");
    const auto liste = spalten::langsamer_wert(Spalte::xattr, txt, e);
    // Looking for each name separately keeps the check independent of the order in which the
    // attributes are listed.
    for (auto n : {"user.xdg.tags", "user.xdg.comment", "user.xdg.origin.url", "user.leer"})
        EXPECT_NE(liste.find(n), std::string::npos) << liste;
    // An attribute that exists with no content gives an empty string, which callers can tell apart
    // from nullopt for a missing one.
    EXPECT_EQ(spalten::xattr(txt, "user.leer"), std::string());
    EXPECT_EQ(spalten::xattr(txt, "user.fehlt"), std::nullopt);
    // The explicit length 8 keeps the NUL inside the name; without it the string would end after
    // user.a.
    EXPECT_EQ(spalten::xattr(txt, std::string("user.a\0b", 8)), std::nullopt);
    EXPECT_EQ(spalten::langsamer_wert(Spalte::acl, txt, e), "");
}

TEST(Spalten, UmschaltenUndBreiten) {
    using V = std::vector<Spalte>;
    const V start = {Spalte::name, Spalte::groesse, Spalte::rechte};
    EXPECT_EQ(spalten::umschalten(start, Spalte::groesse), (V{Spalte::name, Spalte::rechte}));
    EXPECT_EQ(spalten::umschalten(start, Spalte::name), start);  // name stays
    // hiding and showing again moves it to the end
    EXPECT_EQ(spalten::umschalten(spalten::umschalten(start, Spalte::groesse), Spalte::groesse),
              (V{Spalte::name, Spalte::rechte, Spalte::groesse}));
    EXPECT_EQ(spalten::name_breite(800, 3, 300), 495);
    // Nothing is left over for the name here, yet the result stops at 140, which is above the 120
    // that mindestbreite gives for it.
    EXPECT_EQ(spalten::name_breite(300, 3, 300), 140);
    // The wider of header and cell wins. Here the header needs 68 and the cell 10 + 14 = 24; in
    // the next line the cell needs 94.2 and the header 10 + 38 = 48.
    EXPECT_EQ(spalten::passende_breite(Spalte::groesse, 30, 10), 68);      // ceil(30 + 24 + 14)
    EXPECT_EQ(spalten::passende_breite(Spalte::groesse, 10, 80.2), 95);    // ceil(80.2 + 14)
    EXPECT_EQ(spalten::passende_breite(Spalte::name, 10, 40), 120);        // minimum width
    // Cells of the name column get more extra room than the 14 used above, which would give only
    // 215.
    EXPECT_EQ(spalten::passende_breite(Spalte::name, 10, 200.5), 235);
    // Halves go up; rounding to the even neighbour would give 88.
    EXPECT_EQ(spalten::gerundet(88.5), 89);
    EXPECT_EQ(spalten::gerundet(88.49), 88);
}

TEST(Spalten, InEinstellungenSchreiben) {
    // The comment and the keys around the two blocks are there to show that an edit replaces just
    // spalten and breiten and leaves the rest byte for byte.
    const std::string text =
        "# Einstellungen\n"
        "darstellung:\n"
        "  symbole: finder\n"
        "  # Spalten der Listen\n"
        "  spalten:\n"
        "    - name\n"
        "    - endung\n"
        "  breiten:\n"
        "    name: 300\n"
        "  versteckte: false\n"
        "protokoll:\n"
        "  stufe: normal\n";
    auto mit = spalten::in_einstellungen(text, "/x/einstellungen.yaml", {Spalte::name, Spalte::groesse},
                                         {{"name", 250.5}, {"groesse", 80}});
    // The check must end the test on failure, as the next line reads the value of the result.
    ASSERT_TRUE(mit) << mit.error();
    EXPECT_EQ(*mit,
              "# Einstellungen\n"
              "darstellung:\n"
              "  symbole: finder\n"
              "  # Spalten der Listen\n"
              "  spalten:\n"
              "    - name\n"
              "    - groesse\n"
              "  breiten:\n"
              "    groesse: 80\n"
              "    name: 251\n"
              "  versteckte: false\n"
              "protokoll:\n"
              "  stufe: normal\n");
    // an empty width map removes breiten
    auto ohne = spalten::in_einstellungen(*mit, "/x/einstellungen.yaml", spalten::standard(), {});
    ASSERT_TRUE(ohne) << ohne.error();
    EXPECT_EQ(*ohne,
              "# Einstellungen\n"
              "darstellung:\n"
              "  symbole: finder\n"
              "  # Spalten der Listen\n"
              "  spalten:\n"
              "    - name\n"
              "    - endung\n"
              "    - groesse\n"
              "    - geaendert\n"
              "    - rechte\n"
              "  versteckte: false\n"
              "protokoll:\n"
              "  stufe: normal\n");
    // and stays away when there is none
    EXPECT_EQ(spalten::in_einstellungen(*ohne, "/x/einstellungen.yaml", spalten::standard(), {}), *ohne);
    // a missing section is added
    auto neu = spalten::in_einstellungen("protokoll:\n  stufe: normal\n", "/x/e.yaml", {Spalte::name}, {});
    ASSERT_TRUE(neu);
    // The new section goes to the end, and an empty width map adds no breiten key.
    EXPECT_EQ(*neu, "protokoll:\n  stufe: normal\ndarstellung:\n  spalten:\n    - name\n");
    // an unreadable file names the file and the parser's message
    auto kaputt = spalten::in_einstellungen("darstellung: [\n", "/x/e.yaml", {Spalte::name}, {});
    ASSERT_FALSE(kaputt);
    // The path needs no file behind it: the function works on the text it is given. Only the start
    // is compared, because the rest is the parser's wording.
    EXPECT_TRUE(kaputt.error().starts_with("/x/e.yaml: ")) << kaputt.error();
    // a section that is no mapping cannot take the block
    auto nicht = spalten::in_einstellungen("darstellung: 5\n", "/x/e.yaml", {Spalte::name}, {});
    ASSERT_FALSE(nicht);
    // This text is valid YAML, so it passes the parser and fails later, with a fixed message that
    // carries no path.
    EXPECT_EQ(nicht.error(), "Einstellungen nicht änderbar");
}
