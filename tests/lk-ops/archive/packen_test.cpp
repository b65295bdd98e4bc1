/*
 * Packs small file trees as ZIP, TAR.GZ, TAR.XZ and 7Z and checks the archives with outside tools,
 * with libarchive and by listing and unpacking them again. A test fills its own TestOrdner, builds
 * an order with auftrag_ and runs it through packen_lauf against a Skript. The answers in the
 * Skript have to be set before the run; the questions and notes it gathered are read afterwards.
 * The result, the questions and the files left on disk are compared separately, because a run can
 * report the right count and still leave something behind. Several tests call command line tools
 * by fixed paths, so those must be installed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>

#include "gemeinsam/testordner.h"
#include "lk-ops/archive/archiv.h"
#include "lk-ops/archivbau.h"
#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/skript.h"

namespace fs = std::filesystem;
using namespace lk_ops;
using packen::Archiv;
using packen::Format;
using packen::Staerke;
using lktest::Skript;

namespace {
// Wraps the archives in one packing order and runs it to its end before returning. The default for
// ab is evaluated anew at each call, so a cancelled run cannot affect a later one; a test that
// wants to cancel has to pass its own.
Ergebnis packen_lauf(Skript& s, std::vector<Archiv> a, bool verschieben = false, const Abbruch& ab = Abbruch::neu()) {
    return lk_ops::ausfuehren(Auftrag{Auftrag::Packen{std::move(a), verschieben}}, s, ab);
}
// Builds one order from paths, taking them over as byte strings so that names which are not UTF-8
// survive. A target that already exists is not checked here; that shows only in the run.
Archiv auftrag_(std::vector<fs::path> quellen, const fs::path& ziel, Format f, Staerke st = Staerke::Normal) {
    Archiv a;
    for (auto& q : quellen) a.quellen.push_back(q.string());
    a.ziel = ziel.string();
    a.format = f;
    a.staerke = st;
    // Off, so that extended attributes of the test files add no entries and the expected lists
    // stay exact. The test for metadata switches it on after this call.
    a.metadaten = false;
    return a;
}
using lktest::zufall;
// A small tree with the kinds an archive has to carry.
fs::path baum_anlegen(const lktest::TestOrdner& t) {
    // Returns the folder itself, so packing it gives entries that begin with "baum/". The tree has
    // an empty folder, a relative link, a mode other than the usual one and a time before 1980,
    // each of which a format could lose.
    auto b = t.ordner("baum");
    t.datei("baum/text.txt", "Grüße\n");
    // The same length and seed give the same bytes again, so the check after unpacking calls
    // zufall(300000, 7) once more instead of keeping a copy.
    t.datei("baum/unter/zufall.bin", zufall(300000, 7));
    t.datei("baum/unter/ausführbar.sh", "#!/bin/sh\n");
    ::chmod((b / "unter/ausführbar.sh").c_str(), 0750);
    t.ordner("baum/leer");
    fs::create_symlink("text.txt", b / "verweis");
    t.datei("baum/alt.txt", "1975");
    // Times are set after the contents, since writing a file would move its time again.
    // 170,000,000 seconds falls in 1975, while 1980, where ZIP times begin, starts at 315,532,800.
    lktest::zeit_setzen(b / "alt.txt", 170'000'000);
    lktest::zeit_setzen(b / "text.txt", 1'600'000'000);
    return b;
}
const char* endung(Format f) {
    switch (f) {
    case Format::Zip: return "zip";
    case Format::TarGz: return "tar.gz";
    case Format::TarXz: return "tar.xz";
    case Format::SiebenZ: return "7z";
    }
    // Reached only by a value outside the four cases above, which each return.
    return "";
}
}  // namespace

TEST(Packen, IdsUndEndungen) {
    // Extensions are given without the leading dot and matched in any case, but only in the long
    // form: "TAR.XZ" is found, "tgz" and a bare "tar" are not.
    EXPECT_EQ(packen::aus_endung("TAR.XZ"), Format::TarXz);
    EXPECT_EQ(packen::aus_endung("Zip"), Format::Zip);
    EXPECT_FALSE(packen::aus_endung("tgz"));
    EXPECT_FALSE(packen::aus_endung("tar"));
    EXPECT_FALSE(packen::aus_endung(""));
    // Unlike extensions, ids are case-sensitive: "ohne" is found, "Ohne" is not.
    EXPECT_EQ(packen::aus_id("ohne"), Staerke::Ohne);
    EXPECT_FALSE(packen::aus_id("Ohne"));
    EXPECT_EQ(packen::id(Format::SiebenZ), "7z");
    EXPECT_EQ(packen::id(Staerke::Stark), "stark");
}

// Every format at every strength: an independent tool accepts the archive, and unpacking it gives the tree back.
TEST(Packen, RundreiseAlleFormateUndStaerken) {
    lktest::TestOrdner t;
    const auto b = baum_anlegen(t);
    for (auto f : {Format::Zip, Format::TarGz, Format::TarXz, Format::SiebenZ}) {
        for (auto st : {Staerke::Schnell, Staerke::Normal, Staerke::Stark, Staerke::Ohne}) {
            const std::string was = std::string(endung(f)) + "/" + std::string(packen::id(st));
            // Strength and format are both in the name, so the sixteen rounds write sixteen
            // different files and none meets an existing target, which would raise a conflict
            // question.
            const auto ziel = t / ("out-" + std::string(packen::id(st)) + "." + endung(f));
            Skript s;
            ASSERT_EQ(packen_lauf(s, {auftrag_({b}, ziel, f, st)}), (Ergebnis{false, 0})) << was;
            const std::string a = ziel.string();
            switch (f) {
            case Format::Zip: EXPECT_EQ(lktest::werkzeug("/usr/bin/unzip -tq '" + a + "'"), 0) << was; break;
            case Format::TarGz:
                EXPECT_EQ(lktest::werkzeug("/bin/gzip -t '" + a + "'"), 0) << was;
                EXPECT_EQ(lktest::werkzeug("/bin/tar -tzf '" + a + "'"), 0) << was;
                break;
            case Format::TarXz:
                EXPECT_EQ(lktest::werkzeug("/usr/bin/xz -t '" + a + "'"), 0) << was;
                EXPECT_EQ(lktest::werkzeug("/bin/tar -tJf '" + a + "'"), 0) << was;
                break;
            case Format::SiebenZ: EXPECT_EQ(lktest::werkzeug("/usr/bin/7z t '" + a + "'"), 0) << was; break;
            }
            if (f == Format::SiebenZ) {
                // Stops the test unless there is exactly one note, because the next line reads
                // element 0.
                ASSERT_EQ(s.hinweise.size(), 1u) << was;
                EXPECT_EQ(s.hinweise[0], (b / "verweis").string() + ": Symbolischer Verweis nicht ins 7Z-Archiv übernommen");
            }
            // Back through our own reader.
            const auto aus = t / ("aus-" + std::string(packen::id(st)) + "-" + endung(f));
            entpacken::Entpackauftrag e;
            e.archiv = a;
            e.ziel = aus.string();
            Skript s2;
            ASSERT_EQ(lk_ops::ausfuehren(Auftrag{Auftrag::Entpacken{{e}}}, s2, Abbruch::neu()), (Ergebnis{false, 0})) << was;
            // Listed in the order lktest::baum gives, folders with a trailing slash. The
            // comparison is exact, so an extra file fails it just as a missing one does.
            std::vector<std::string> erwartet = {"baum/", "baum/alt.txt", "baum/leer/", "baum/text.txt", "baum/unter/",
                                                 "baum/unter/ausführbar.sh", "baum/unter/zufall.bin", "baum/verweis"};
            // Relies on "baum/verweis" being last in the list: 7Z leaves the link out. A new name
            // that sorts behind it would make this drop the wrong entry.
            if (f == Format::SiebenZ) erwartet.pop_back();
            EXPECT_EQ(lktest::baum(aus), erwartet) << was;
            EXPECT_EQ(lktest::lesen(aus / "baum/unter/zufall.bin"), zufall(300000, 7)) << was;
            EXPECT_EQ(lktest::lesen(aus / "baum/text.txt"), "Grüße\n") << was;
            struct ::stat sx {};
            ASSERT_EQ(::stat((aus / "baum/text.txt").c_str(), &sx), 0);
            // The classic ZIP time field counts in steps of two seconds, hence the tolerance; the
            // other formats must give the exact second.
            if (f == Format::Zip) EXPECT_NEAR(sx.st_mtime, 1'600'000'000, 2) << was;
            else EXPECT_EQ(sx.st_mtime, 1'600'000'000) << was;
            if (f != Format::SiebenZ) {
                EXPECT_EQ(fs::read_symlink(aus / "baum/verweis"), "text.txt") << was;
                ASSERT_EQ(::stat((aus / "baum/unter/ausführbar.sh").c_str(), &sx), 0);
                // The mask drops the file type bits that stat puts into the same field. 0750
                // differs from what a newly created file normally gets, so a lost mode shows up.
                EXPECT_EQ(sx.st_mode & 0777, 0750u) << was;
                ASSERT_EQ(::stat((aus / "baum/alt.txt").c_str(), &sx), 0);
                // ZIP cannot hold times before 1980; TAR keeps the true one.
                if (f == Format::Zip) EXPECT_GT(sx.st_mtime, 170'000'000) << was;
                else EXPECT_EQ(sx.st_mtime, 170'000'000) << was;
            }
        }
    }
}

namespace {
// Names no character set conversion may touch: one word composed (NFC) and decomposed (NFD), two files.
const std::string NFC = "B\xc3\xa4r-\xc3\xa4.txt";
// The same word as NFC in other bytes: there ä is the pair C3 A4, here it is a plain "a" followed
// by the combining mark CC 88. When changing these literals, mind that a \x escape swallows every
// hex digit after it, so a letter from a to f must not follow directly.
const std::string NFD = "Ba\xcc\x88r-a\xcc\x88.txt";
// The byte FF occurs nowhere in valid UTF-8, so no reader can take this name for well-formed text.
const std::string KEIN_UTF8 = "x\xff.txt";
const std::string ZEILE = "a\nb.txt";
const std::string ORDNER_NFD = "Mu\xcc\x88ll";
}  // namespace

// An entry's name is the file's name byte for byte in every format we write: composed and decomposed letters
// stay two files, a byte that is no UTF-8 and a line break stay as they are, in file names, folder names and
// link targets. Independent readers see those names, the listing shows them, and unpacking gives every file
// back with its own content without asking anything.
TEST(Packen, NamenBleibenByteFuerByte) {
    lktest::TestOrdner t;
    const auto q = t.ordner("namen");
    // Path below "namen" and content. The contents all differ, so two files swapped under similar
    // names are noticed even when the list of names is right.
    std::vector<std::pair<std::string, std::string>> dateien = {
        {NFC, "zusammengesetzt"}, {NFD, "zerlegt"}, {KEIN_UTF8, "kein UTF-8"}, {ZEILE, "Zeilenumbruch"},
        {ORDNER_NFD + "/" + NFD, "im zerlegten Ordner"}};
    for (const auto& [n, inhalt] : dateien) t.datei("namen/" + n, inhalt);
    // Tests name and target at once: the link's own name is decomposed and its target is no UTF-8.
    // The target is only text to the archive, which has to carry it unchanged.
    fs::create_symlink(KEIN_UTF8, q / ("zu-" + NFD));
    for (auto f : {Format::Zip, Format::TarGz, Format::TarXz, Format::SiebenZ}) {
        const std::string was = endung(f);
        // 7Z keeps UTF-16 names: the name that is no UTF-8 has a test of its own; links stay out of 7Z.
        const bool sieben = f == Format::SiebenZ;
        // Deletes the file for good, so 7Z has to stay last in the list of formats; a format after
        // it would miss a file it expects. The link to it then dangles, which does no harm as 7Z
        // leaves links out.
        if (sieben) fs::remove(q / KEIN_UTF8);
        std::vector<std::string> erwartet = {"namen/"};
        for (const auto& [n, inhalt] : dateien)
            if (!(sieben && n == KEIN_UTF8)) erwartet.push_back("namen/" + n);
        erwartet.push_back("namen/" + ORDNER_NFD + "/");
        if (!sieben) erwartet.push_back("namen/zu-" + NFD);
        // Sorted because the entries are gathered by kind here, while the readers give them in
        // another order. There are eight names for ZIP and TAR and six for 7Z, which lacks the
        // link and the name that is no UTF-8.
        std::sort(erwartet.begin(), erwartet.end());

        const auto archiv = t / ("namen." + was);
        Skript s;
        ASSERT_EQ(packen_lauf(s, {auftrag_({q}, archiv, f)}), (Ergebnis{false, 0})) << was;

        // What an independent reader finds in it.
        if (f == Format::Zip) {
            std::vector<std::string> namen;
            for (const auto& k : lktest::zip_koepfe(archiv)) {
                namen.push_back(k.name);
                // Marked as UTF-8 exactly where it is UTF-8 beyond ASCII.
                const bool ascii = std::all_of(k.name.begin(), k.name.end(), [](char c) { return (c & 0x80) == 0; });
                // Three cases meet here: "a\nb.txt" is plain ASCII and stays unmarked, the name
                // with FF is beyond ASCII but invalid and stays unmarked too, and both spellings
                // of ä are marked.
                EXPECT_EQ(k.utf8, !ascii && lk_vfs::utf8_gueltig(k.name)) << "UTF-8 mark of " << k.name;
            }
            std::sort(namen.begin(), namen.end());
            EXPECT_EQ(namen, erwartet) << was;
        } else if (!sieben) {
            // Created beforehand because tar -C needs an existing folder, and named after the
            // format so that the two TAR rounds do not mix their files.
            const auto aus = t.ordner("gnu-tar-" + was);
            ASSERT_EQ(lktest::werkzeug("/bin/tar -xf '" + archiv.string() + "' -C '" + aus.string() + "'"), 0) << was;
            EXPECT_EQ(lktest::baum(aus), erwartet) << was;
            EXPECT_EQ(fs::read_symlink(aus / "namen" / ("zu-" + NFD)).string(), KEIN_UTF8) << was;
        } else {
            const auto liste = t / "7z-liste.txt";
            ASSERT_EQ(std::system(("LC_ALL=C.UTF-8 /usr/bin/7z l -slt '" + archiv.string() + "' > '" + liste.string() + "'").c_str()), 0);
            const std::string l = lktest::lesen(liste);
            // The line end belongs to the search text, so a longer name with the same beginning
            // does not count as a hit. The name with a line break is not looked for, as it would
            // not fit on one line of this list.
            EXPECT_NE(l.find("Path = namen/" + NFC + "\n"), std::string::npos) << l;
            EXPECT_NE(l.find("Path = namen/" + NFD + "\n"), std::string::npos) << l;
            EXPECT_NE(l.find("Path = namen/" + ORDNER_NFD + "/" + NFD + "\n"), std::string::npos) << l;
            // An archive 7-Zip itself made (its header coded its own way) is listed with its names as stored too.
            const auto fremd = t / "fremd.7z";
            // Changes into the test folder first, so that 7z is given relative names and stores
            // them with "namen/" in front, as the lookups below expect.
            ASSERT_EQ(lktest::werkzeug("cd '" + t.pfad().string() + "' && LC_ALL=C.UTF-8 /usr/bin/7z a '" +
                                       fremd.string() + "' 'namen/" + NFC + "' 'namen/" + NFD + "'"),
                      0);
            // A cancel flag that nobody sets, so the listing runs to its end.
            std::atomic<bool> nie{false};
            auto v = archiv::verzeichnis(fremd.string(), nie);
            ASSERT_TRUE(v) << v.error();
            EXPECT_TRUE((*v)->finden("namen/" + NFC));
            EXPECT_TRUE((*v)->finden("namen/" + NFD));
        }

        // The archive page lists every name as stored.
        archiv::speicher_leeren();
        std::atomic<bool> nie{false};
        auto v = archiv::verzeichnis(archiv.string(), nie);
        ASSERT_TRUE(v) << v.error();
        std::vector<std::string> gelistet;
        // The listing keeps folders without a slash and marks them in the entry; adding it makes
        // the names comparable with the expected list.
        for (const auto& [p, e] : (*v)->eintraege) gelistet.push_back(e.ordner ? p + "/" : p);
        std::sort(gelistet.begin(), gelistet.end());
        EXPECT_EQ(gelistet, erwartet) << was;

        // Unpacking gives every file back under its own name with its own content, and asks nothing.
        const auto ziel = t / ("aus-" + was);
        entpacken::Entpackauftrag e;
        e.archiv = archiv.string();
        e.ziel = ziel.string();
        Skript s2;
        EXPECT_EQ(lk_ops::ausfuehren(Auftrag{Auftrag::Entpacken{{e}}}, s2, Abbruch::neu()), (Ergebnis{false, 0})) << was;
        EXPECT_EQ(s2.fragen, std::vector<std::string>{}) << was;
        EXPECT_EQ(lktest::baum(ziel), erwartet) << was;
        for (const auto& [n, inhalt] : dateien) {
            if (!(sieben && n == KEIN_UTF8)) {
                EXPECT_EQ(lktest::lesen(ziel / "namen" / n), inhalt) << was << " " << n;
            }
        }
        if (!sieben) {
            EXPECT_EQ(fs::read_symlink(ziel / "namen" / ("zu-" + NFD)).string(), KEIN_UTF8) << was;
        }

        // One entry fetched for viewing finds its own file.
        const auto kopie = t / ("kopie-" + was);
        // Asks for the decomposed name. Its composed twin holds "zusammengesetzt" and the file of
        // the same name in the subfolder "im zerlegten Ordner", so only the exact entry yields
        // "zerlegt".
        auto h = archiv::datei_holen_bei(archiv::ArchivOrt{archiv::Lokal{archiv.string()}}, "namen/" + NFD,
                                         kopie.string(), nie);
        ASSERT_TRUE(h) << h.error();
        EXPECT_EQ(lktest::lesen(kopie), "zerlegt") << was;
    }
}

// A name that is no UTF-8 cannot go into a 7Z archive unchanged (its names are UTF-16): the archive is not
// written, and the question names that file and says so.
TEST(Packen, SiebenZOhneUtf8NamenWirdNichtGeschrieben) {
    lktest::TestOrdner t;
    const auto q = t.ordner("q");
    t.datei("q/gut.txt", "gut");
    const auto schlecht = t.datei("q/" + KEIN_UTF8, "x");
    Skript s;
    // The answer waiting for the one question this run asks. Skipping here gives up the whole
    // archive, not just the file with the bad name.
    s.antworten = {BeiFehler::Ueberspringen};
    // The result text shows U+FFFD in place of the invalid byte, so it can be displayed. The
    // recorded question below still carries the path with its raw byte.
    EXPECT_EQ(packen_lauf(s, {auftrag_({q}, t / "q.7z", Format::SiebenZ)}),
              (Ergebnis{false, 1, {"Archiv „q.7z“ nicht geschrieben: der Name von „q/x\uFFFD.txt“ ist kein UTF-8"}}));
    ASSERT_EQ(s.fragen.size(), 1u);
    EXPECT_EQ(s.fragen[0], "fehler " + schlecht.string() +
                               ": Packen: Der Name ist kein gültiges UTF-8 und passt so nicht in ein 7Z-Archiv (ZIP "
                               "und TAR nehmen ihn unverändert auf). Das Archiv „" + (t / "q.7z").string() +
                               "“ wird nicht geschrieben.");
    // The sources are untouched and there is neither a q.7z nor a partial file, even though
    // gut.txt alone could have been packed.
    EXPECT_EQ(lktest::baum(t.pfad()), (std::vector<std::string>{"q/", "q/gut.txt", "q/" + KEIN_UTF8}));
}

TEST(Packen, GzipKopfOhneNameUndZeit) {
    lktest::TestOrdner t;
    auto q = t.datei("q.txt", "inhalt");
    const auto ziel = t / "a.tar.gz";
    Skript s;
    ASSERT_EQ(packen_lauf(s, {auftrag_({q}, ziel, Format::TarGz, Staerke::Ohne)}), (Ergebnis{false, 0}));
    const std::string d = lktest::lesen(ziel);
    // The fixed part of a gzip header is ten bytes long; checking this first keeps the index reads
    // below inside the string.
    ASSERT_GE(d.size(), 10u);
    EXPECT_EQ(static_cast<unsigned char>(d[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(d[1]), 0x8b);
    // Byte 3 holds the gzip flags, and bit 0x08 says that a file name follows the header.
    EXPECT_EQ(d[3] & 0x08, 0) << "no file name";
    // Bytes 4 to 7 are the modification time. The expected value is built with a count, because a
    // literal of zero bytes would end at its first one and compare as empty.
    EXPECT_EQ(d.substr(4, 4), std::string(4, '\0')) << "time 0";
}

TEST(Packen, ArchivImGepacktenOrdnerUndKonflikte) {
    lktest::TestOrdner t;
    auto q = t.ordner("q");
    t.datei("q/a.txt", "a");
    Skript s;
    s.antworten = {BeiFehler::Ueberspringen};
    // The target lies inside the folder being packed. That raises an error question, answered with
    // skip, so one archive is counted as not written and no x.zip appears.
    EXPECT_EQ(packen_lauf(s, {auftrag_({q}, q / "x.zip", Format::Zip)}),
              (Ergebnis{false, 1, {"Archiv „x.zip“ nicht geschrieben"}}));
    EXPECT_NE(s.fragen.at(0).find("Das Archiv läge im gepackten Ordner selbst"), std::string::npos);
    EXPECT_FALSE(fs::exists(q / "x.zip"));

    // An existing target: rename gives "archiv.tar (2).gz"; the old file stays.
    auto alt = t.datei("archiv.tar.gz", "alt");
    Skript s2;
    s2.konflikte = {Konflikt::Umbenennen};
    EXPECT_EQ(packen_lauf(s2, {auftrag_({q}, alt, Format::TarGz)}), (Ergebnis{false, 0}));
    EXPECT_EQ(lktest::lesen(alt), "alt");
    EXPECT_TRUE(fs::exists(t / "archiv.tar (2).gz"));

    // Two archives, the first skipped: the second is still made.
    Skript s3;
    // One answer is enough: only the first target exists, so the second archive raises no
    // conflict.
    s3.konflikte = {Konflikt::Ueberspringen};
    EXPECT_EQ(packen_lauf(s3, {auftrag_({q}, alt, Format::TarGz), auftrag_({q}, t / "zwei.7z", Format::SiebenZ)}),
              (Ergebnis{false, 1, {"Archiv „archiv.tar.gz“ nicht geschrieben"}}));
    EXPECT_TRUE(fs::exists(t / "zwei.7z"));
    // Looks through the whole folder after all three runs, refused, renamed and skipped, so a
    // leftover with ".lk-" in its name from any of them is found.
    for (const auto& n : lktest::baum(t.pfad())) EXPECT_EQ(n.find(".lk-"), std::string::npos) << n;
}

TEST(Packen, ErsetzenUndVerschiebenInDenPapierkorb) {
    lktest::TestOrdner t;
    auto q = t.ordner("quelle");
    t.datei("quelle/a.txt", "a");
    auto alt = t.datei("ziel.zip", "alt");
    Skript s;
    s.konflikte = {Konflikt::Ersetzen};
    // The last argument asks to move: the source is to be gone after packing. The target lies
    // beside the source folder and not in it, so it stays when the source goes.
    EXPECT_EQ(packen_lauf(s, {auftrag_({q}, alt, Format::Zip)}, true), (Ergebnis{false, 0}));
    EXPECT_NE(lktest::lesen(alt), "alt");
    EXPECT_FALSE(fs::exists(q)) << "the packed source went into the trash";
    // XDG_DATA_HOME has to be set when this runs; the desktop trash keeps its files in Trash/files
    // below it.
    const fs::path korb = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash" / "files";
    EXPECT_TRUE(fs::exists(korb / "quelle"));
}

TEST(Packen, AbbruchLaesstNichtsZurueck) {
    lktest::TestOrdner t;
    // 6 << 20 is 6,291,456 bytes. Random data hardly shrinks, so there is real work left when the
    // first progress report arrives.
    auto gross = t.datei("gross.bin", zufall(6 << 20, 3));
    auto ab = Abbruch::neu();
    // Cancels from inside the run, at the first report that counts any bytes, so packing has
    // really begun. The base method is called first to keep the Skript's own handling of progress.
    struct Abbrecher : Skript {
        const Abbruch* ab;
        void fortschritt(const Fortschritt& f) override {
            Skript::fortschritt(f);
            if (f.bytes > 0) ab->abbrechen();
        }
    } s;
    // The pointer has no value until this line, so it must come before the run. The same ab goes
    // into packen_lauf below; with the default one the cancel would reach nothing.
    s.ab = &ab;
    auto r = packen_lauf(s, {auftrag_({gross}, t / "a.tar.xz", Format::TarXz)}, false, ab);
    EXPECT_TRUE(r.abgebrochen);
    // Only the source is left: neither a finished archive nor a partial one under another name.
    EXPECT_EQ(lktest::baum(t.pfad()), std::vector<std::string>{"gross.bin"});
    // A cancel is no packing error, so it must not come up as a question to the user.
    for (const auto& f : s.fragen) EXPECT_EQ(f.find("Packen:"), std::string::npos) << f;
}

TEST(Packen, MetadatenAlsAppleDouble) {
    lktest::TestOrdner t;
    auto c = t.datei("a/b/c.txt", "c");
    // Not every file system takes user attributes, so a refusal skips the test instead of failing
    // it. The value is stored as three bytes without a terminator.
    if (::setxattr(c.c_str(), "user.xdg.tags", "rot", 3, 0) != 0) GTEST_SKIP() << "no user attributes here";
    for (auto f : {Format::Zip, Format::TarGz}) {
        const auto ziel = t / (std::string("m.") + endung(f));
        auto a = auftrag_({t / "a"}, ziel, f);
        a.metadaten = true;
        Skript s;
        ASSERT_EQ(packen_lauf(s, {a}), (Ergebnis{false, 0}));
        // Order of the entries as the reader meets them.
        std::vector<std::string> namen;
        // Reads with libarchive directly, because the program's own listing hides the entries this
        // test is about.
        archive* ar = archive_read_new();
        archive_read_support_format_all(ar);
        archive_read_support_filter_all(ar);
        ASSERT_EQ(archive_read_open_filename(ar, ziel.c_str(), 10240), ARCHIVE_OK);
        archive_entry* e;
        while (archive_read_next_header(ar, &e) == ARCHIVE_OK) namen.emplace_back(archive_entry_pathname(e));
        archive_read_free(ar);
        // Gives the index of a name, or the number of entries when it is absent.
        const auto pos = [&](const std::string& n) { return std::find(namen.begin(), namen.end(), n) - namen.begin(); };
        if (f == Format::Zip) {
            // Needed before the comparison below: were the companion missing and the file last of
            // four, pos would give 4 and 3, and 4 == 3 + 1 would pass by accident.
            ASSERT_LT(pos("__MACOSX/a/b/._c.txt"), static_cast<long>(namen.size()));
            EXPECT_EQ(pos("__MACOSX/a/b/._c.txt"), pos("a/b/c.txt") + 1);
        } else {
            ASSERT_LT(pos("a/b/._c.txt"), static_cast<long>(namen.size()));
            // In TAR the companion comes directly before its file, in ZIP directly after it and
            // below "__MACOSX/".
            EXPECT_EQ(pos("a/b/._c.txt") + 1, pos("a/b/c.txt"));
        }
        // The listing hides them; unpacking puts the attribute back.
        auto v = archiv::verzeichnis(ziel.string(), *Abbruch::neu().flagge());
        ASSERT_TRUE(v);
        for (const auto& [p, x] : (*v)->eintraege) EXPECT_EQ(p.find("._"), std::string::npos) << p;
        entpacken::Entpackauftrag u;
        u.archiv = ziel.string();
        u.ziel = (t / (std::string("aus-") + endung(f))).string();
        Skript s2;
        ASSERT_EQ(lk_ops::ausfuehren(Auftrag{Auftrag::Entpacken{{u}}}, s2, Abbruch::neu()), (Ergebnis{false, 0}));
        char wert[8] = {};
        // getxattr returns the length and adds no terminator, which is why the string below is
        // built from exactly three bytes.
        ASSERT_EQ(::getxattr((fs::path(u.ziel) / "a/b/c.txt").c_str(), "user.xdg.tags", wert, sizeof wert), 3);
        EXPECT_EQ(std::string(wert, 3), "rot");
        EXPECT_FALSE(fs::exists(fs::path(u.ziel) / "a/b/._c.txt"));
    }
}

// The large-file boundary: a 4 GiB sparse file. Long; runs when LK_LANGE_TESTE is set.
// A size of exactly 4,294,967,295 bytes in a 32-bit field without its large-file record: libzip refuses such a
// directory, and the mended one reads back with that size.
TEST(Packen, Zip64FeldWirdNachgetragen) {
    lktest::TestOrdner t;
    const auto z = t / "a.zip";
    lktest::bauen(z, lktest::Bauart::ZipGespeichert, {{"a.txt", "x"}, {"b.txt", "yy"}});
    const int fd = ::open(z.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(packen::zip64_nachtragen(fd), false) << "a directory without the mark stays as it is";
    // Put the mark into the first entry's uncompressed size, as the writer does for a file of that size.
    std::string daten = lktest::lesen(z);
    // The first hit is the directory entry of a.txt: this signature begins a central directory
    // entry, and the short contents "x" and "yy" cannot contain it.
    const auto cd = daten.find("PK\x01\x02");
    ASSERT_NE(cd, std::string::npos);
    // The uncompressed size is a four-byte field at offset 24 of a directory entry. Four bytes FF
    // read as 4,294,967,295, the value that in ZIP refers the reader to the Zip64 record.
    std::memset(daten.data() + cd + 24, 0xFF, 4);
    // Writes back the same number of bytes at offset 0, so nothing moves in the file. The
    // descriptor opened above then sees the changed directory.
    ASSERT_EQ(::pwrite(fd, daten.data(), daten.size(), 0), static_cast<ssize_t>(daten.size()));
    EXPECT_FALSE(archiv::verzeichnis(z.string(), *Abbruch::neu().flagge())) << "libzip wants the record";
    EXPECT_EQ(packen::zip64_nachtragen(fd), true);
    EXPECT_EQ(packen::zip64_nachtragen(fd), false) << "mended once";
    ::close(fd);
    auto v = archiv::verzeichnis(z.string(), *Abbruch::neu().flagge());
    ASSERT_TRUE(v) << v.error();
    // The size comes from the directory alone; the stored content of a.txt is still a single byte.
    EXPECT_EQ((*v)->finden("a.txt")->groesse, 4'294'967'295ull);
    EXPECT_EQ((*v)->finden("b.txt")->groesse, 2u) << "the entries behind it are still found";
}

TEST(Packen, Zip64Grenze) {
    if (!std::getenv("LK_LANGE_TESTE")) GTEST_SKIP() << "long test: set LK_LANGE_TESTE=1";
    lktest::TestOrdner t;
    // The two sides of the limit: 4,294,967,294 is the largest size that fits the 32-bit field as
    // a plain number, and one more is already the mark for the Zip64 record.
    for (std::uint64_t groesse : {4'294'967'294ull, 4'294'967'295ull}) {
        const auto q = t / "gross.bin";
        { std::ofstream(q) << ""; }
        // Extends the empty file without writing data, so on a file system with sparse files the
        // source takes hardly any space and reads as zeros.
        fs::resize_file(q, groesse);
        const auto z = t / "g.zip";
        // Clears the archive of the round before, which would otherwise raise a conflict question.
        // In the first round there is nothing to remove, and that is no error.
        fs::remove(z);
        Skript s;
        auto a = auftrag_({q}, z, Format::Zip, Staerke::Ohne);
        ASSERT_EQ(packen_lauf(s, {a}), (Ergebnis{false, 0}));
        EXPECT_EQ(lktest::werkzeug("/usr/bin/unzip -tq '" + z.string() + "'"), 0) << groesse;
        auto v = archiv::verzeichnis(z.string(), *Abbruch::neu().flagge());
        ASSERT_TRUE(v) << groesse << ": " << v.error();
        EXPECT_EQ((*v)->finden("gross.bin")->groesse, groesse);
    }
}
