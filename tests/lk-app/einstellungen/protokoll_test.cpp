/*
 * Drives the log writer through its public calls and checks the files it leaves: the form of a
 * line, appending, moving a log that is too large aside to app.log.1, cutting by days, and entries
 * from several threads. The fixture gives the writer a folder of its own and a clock that reads
 * jetzt_, so timestamps are exact and a test moves time by assigning that field. Most tests plant
 * log files, set a limit or level and then write an entry, because rotation and cut happen during
 * a write. The writer's settings are global, so they are reset before and after each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "gemeinsam/testordner.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/einstellungen/protokoll_naht.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

constexpr std::uint64_t MIB = 1'048'576;

// Local time (the test process runs in Europe/Berlin) as a clock value.
std::chrono::system_clock::time_point lokal(int j, int m, int t, int h = 12, int min = 0, int s = 0) {
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
    tm.tm_year = j - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = t;
    tm.tm_hour = h;
    tm.tm_min = min;
    tm.tm_sec = s;
    // -1 lets mktime work out whether summer time applies. In Berlin it began on 2024-03-31, the
    // day that several tests use, so a fixed 0 would shift their noon by an hour.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// Each test writes into its own folder with a clock it sets.
class Protokoll : public ::testing::Test {
protected:
    void SetUp() override {
        protokoll::naht::zuruecksetzen();
        protokoll::naht::ordner_setzen(t_.pfad());
        // The clock holds `this` and reads jetzt_ at each call, so later changes to the field take
        // effect at once. TearDown has to remove it before the fixture is destroyed.
        protokoll::naht::uhr_setzen([this] { return jetzt_; });
    }
    void TearDown() override {
        protokoll::naht::zuruecksetzen();
        protokoll::naht::ordner_setzen({});
        protokoll::naht::uhr_setzen({});
    }

    fs::path log() const { return t_ / "app.log"; }
    fs::path alt() const { return t_ / "app.log.1"; }
    void schreibe(const fs::path& p, const std::string& inhalt) const {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << inhalt;
    }
    // A file of exactly `groesse` bytes that starts with `anfang` and ends with a line feed, as a log does;
    // the rest is a hole, so it costs no disk.
    void duenn(const fs::path& p, std::uint64_t groesse, const std::string& anfang = {}) const {
        schreibe(p, anfang);
        // Extending to one byte less leaves room for the line feed: for 2 MiB that is 2,097,151
        // bytes plus 1. Without a final line feed the writer would first end the open line, and
        // the sizes the tests expect would be off by one. `anfang` must be shorter than the target
        // size, or it is cut.
        fs::resize_file(p, groesse - 1);
        std::ofstream(p, std::ios::binary | std::ios::app) << '\n';
    }
    std::uint64_t groesse(const fs::path& p) const { return fs::file_size(p); }
    // Tells a file that was appended to from one that was written anew and put in its place, which
    // the content alone cannot show.
    ino_t inode(const fs::path& p) const {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_ino;
    }

    lktest::TestOrdner t_;
    std::chrono::system_clock::time_point jetzt_ = lokal(2024, 3, 1, 14, 5, 9);
};

}  // namespace

TEST_F(Protokoll, Zeilenformat) {
    // A timestamp has 19 characters and a space follows, so continuation lines are indented by 20
    // to stand under the text.
    const std::string blanks(20, ' ');
    struct Fall {
        std::string nachricht;
        std::string zeile;
    };
    // White space at the end goes, including the Unicode kinds, while leading blanks stay. A
    // carriage return before a line feed stays, the one at the very end is trimmed, and one inside
    // a line is escaped. The lone byte A0 is only the second half of a no-break space, so it is
    // not trimmed. The `s` suffix keeps the NUL inside its literal, and "1m" stands apart because
    // \x9B would otherwise take the 1 as a further hex digit.
    const std::vector<Fall> faelle = {
        {"eins\nzwei\n", "2024-03-01 14:05:09 eins\n" + blanks + "zwei\n"},
        {"", "2024-03-01 14:05:09 \n"},
        {"   \t ", "2024-03-01 14:05:09 \n"},
        {"a\r\nb\r", "2024-03-01 14:05:09 a\r\n" + blanks + "b\n"},
        {"Ende \xC2\xA0\xE3\x80\x80\xE2\x80\xA8", "2024-03-01 14:05:09 Ende\n"},  // NBSP, ideographic space, LS
        {"Breite\xE2\x80\x8B", "2024-03-01 14:05:09 Breite\xE2\x80\x8B\n"},        // zero width: no white space
        {"kaputt\xA0", "2024-03-01 14:05:09 kaputt\xA0\n"},                          // a lone byte stays
        {"  eingerueckt", "2024-03-01 14:05:09   eingerueckt\n"},
        // Control characters of outside text are escaped; tabs and CRLF line ends stay.
        {"Name \"a\0b\" abgewiesen"s, "2024-03-01 14:05:09 Name \"a\\x00b\" abgewiesen\n"},
        {"alt\rneu", "2024-03-01 14:05:09 alt\\x0dneu\n"},
        {"\x1b[31mrot\x7f", "2024-03-01 14:05:09 \\x1b[31mrot\\x7f\n"},
        {"a\tb\xC2\x9B" "1m", "2024-03-01 14:05:09 a\tb\\u009b1m\n"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.nachricht);
        // Each case needs an empty start, because entries are appended; removing a file that is
        // not there is no error.
        fs::remove(log());
        protokoll::schreiben(f.nachricht);
        EXPECT_EQ(lktest::lesen(log()), f.zeile);
    }
}

TEST_F(Protokoll, ZeilenWerdenAngehaengt) {
    protokoll::schreiben("eins");
    // 61 seconds carry into the minute: 14:05:09 becomes 14:06:10.
    jetzt_ += std::chrono::seconds(61);
    protokoll::schreiben("zwei");
    EXPECT_EQ(lktest::lesen(log()), "2024-03-01 14:05:09 eins\n2024-03-01 14:06:10 zwei\n");
}

TEST_F(Protokoll, NachAbgeschnittenerZeileBeginntEineNeue) {
    // A line that a full disk cut short has no line feed; the next entry must not continue it.
    schreibe(log(), "2024-03-01 14:05:08 halb geschr");
    protokoll::schreiben("zwei");
    EXPECT_EQ(lktest::lesen(log()), "2024-03-01 14:05:08 halb geschr\n2024-03-01 14:05:09 zwei\n");
}

TEST_F(Protokoll, AusfuehrlichNurAbStufeEins) {
    protokoll::ausfuehrlich("leise");
    EXPECT_FALSE(fs::exists(log()));
    protokoll::STUFE = 7;  // unknown values act like normal
    protokoll::ausfuehrlich("leise");
    EXPECT_FALSE(fs::exists(log()));
    protokoll::STUFE = 1;
    protokoll::ausfuehrlich("laut");
    protokoll::STUFE = 2;
    protokoll::ausfuehrlich("lauter");
    // Detailed entries have two more blanks after the timestamp than normal ones.
    EXPECT_EQ(lktest::lesen(log()), "2024-03-01 14:05:09   laut\n2024-03-01 14:05:09   lauter\n");
}

TEST_F(Protokoll, PfadLiegtImZustandsordner) {
    // An empty path lifts the fixture's folder, so the path comes from the environment again. The
    // test only asks for the path and writes nothing there.
    protokoll::naht::ordner_setzen({});
    const char* state = std::getenv("XDG_STATE_HOME");
    // Has to stop the test here, as building a path from a null pointer is undefined.
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(protokoll::pfad(), fs::path(state) / "larkspan" / "app.log");
}

TEST_F(Protokoll, StartNenntVersionSystemUndArchitektur) {
    protokoll::start("1.2.3");
    std::string s = lktest::lesen(log());
    ASSERT_TRUE(s.starts_with("2024-03-01 14:05:09 Start Larkspan 1.2.3 (")) << s;
#if defined(__x86_64__)
    EXPECT_TRUE(s.ends_with(", x86_64)\n")) << s;
#endif
    // Some system text stands between the parentheses.
    EXPECT_GT(s.size(), std::string("2024-03-01 14:05:09 Start Larkspan 1.2.3 (, x86_64)\n").size());
}

TEST_F(Protokoll, GroesseGenauAmLimitRotiertNicht) {
    // No limit is set, so the default of 2 MiB applies. The size is checked before the entry is
    // written, so a file of exactly that size still takes it and grows by 26 bytes: 20 for the
    // timestamp, 5 for "erste" and 1 for the line feed.
    duenn(log(), 2 * MIB, "alt\n");
    protokoll::schreiben("erste");
    EXPECT_FALSE(fs::exists(alt()));
    EXPECT_EQ(groesse(log()), 2 * MIB + 26);
    // Now above the limit: the next entry moves it aside and starts afresh.
    protokoll::schreiben("zweite");
    ASSERT_TRUE(fs::exists(alt()));
    // The older log has the full size, so it was moved aside whole and the entry that caused the
    // rotation went into the new file.
    EXPECT_EQ(groesse(alt()), 2 * MIB + 26);
    EXPECT_EQ(lktest::lesen(log()), "2024-03-01 14:05:09 zweite\n");
}

TEST_F(Protokoll, RotationErsetztAltesLogEins) {
    schreibe(alt(), "ganz alt\n");
    protokoll::einstellen({protokoll::Begrenzung::Art::Groesse, 10});
    // Ten characters and a line feed make 11 bytes, one above the limit of 10. The former
    // app.log.1 is overwritten, so just one older log is kept.
    schreibe(log(), "elf bytes!\n");
    protokoll::schreiben("neu");
    EXPECT_EQ(lktest::lesen(alt()), "elf bytes!\n");
    EXPECT_EQ(lktest::lesen(log()), "2024-03-01 14:05:09 neu\n");
}

// The size at which a log is moved aside, by limit and level: at that size nothing happens, one byte more
// rotates. The days limit's files start with invalid UTF-8, so the day cut leaves them alone.
TEST_F(Protokoll, RotationsgrenzeJeStufe) {
    using Art = protokoll::Begrenzung::Art;
    struct Fall {
        protokoll::Begrenzung begrenzung;
        std::uint8_t stufe;
        std::uint64_t grenze;
    };
    // At level 2 a size limit is held between 20 and 200 MiB: 2 becomes 20, 100 stays and 500
    // becomes 200. At level 1 the set 3 MiB applies as it is. A days limit rotates at 50 MiB at
    // level 0 and at level 2 alike.
    const Fall faelle[] = {
        {{Art::Groesse, 2 * MIB}, 2, 20 * MIB},   {{Art::Groesse, 100 * MIB}, 2, 100 * MIB},
        {{Art::Groesse, 500 * MIB}, 2, 200 * MIB}, {{Art::Tage, 30}, 2, 50 * MIB},
        {{Art::Tage, 30}, 0, 50 * MIB},            {{Art::Groesse, 3 * MIB}, 1, 3 * MIB},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(f.begrenzung.art) << " " << f.begrenzung.wert << " "
                                        << int(f.stufe));
        protokoll::einstellen(f.begrenzung);
        protokoll::STUFE = f.stufe;
        // The case before has left an app.log.1, which would make the first check below fail.
        fs::remove(alt());
        duenn(log(), f.grenze, "\xFF\xFE kein UTF-8\n");
        protokoll::schreiben("x");
        EXPECT_FALSE(fs::exists(alt()));
        // Built anew, because the entry just written has already pushed the file beyond the limit
        // by more than one byte.
        duenn(log(), f.grenze + 1, "\xFF\xFE kein UTF-8\n");
        protokoll::schreiben("x");
        EXPECT_TRUE(fs::exists(alt()));
        EXPECT_EQ(lktest::lesen(log()), "2024-03-01 14:05:09 x\n");
    }
}

TEST_F(Protokoll, TageschnittEntferntGanzAlteDateien) {
    jetzt_ = lokal(2024, 3, 31);
    // 30 days before 2024-03-31 is 2024-03-01, so both entries are too old, and the indented line
    // goes with the entry it continues.
    schreibe(log(), "2024-02-28 10:00:00 alt\n2024-02-29 23:59:59 auch alt\n" + std::string(20, ' ') + "weiter\n");
    // No line here starts with a date, so the cut finds nothing to keep and the whole file goes.
    schreibe(alt(), "fremder Text ohne Datum\n");
    protokoll::einstellen({protokoll::Begrenzung::Art::Tage, 30});
    protokoll::schreiben("neu");
    EXPECT_FALSE(fs::exists(alt()));
    EXPECT_EQ(lktest::lesen(log()), "2024-03-31 12:00:00 neu\n");
}

TEST_F(Protokoll, TageschnittBehaeltAbDemGrenztag) {
    jetzt_ = lokal(2024, 3, 31);
    const std::string kont = std::string(20, ' ') + "fortsetzung\n";
    // The cut-off day, 2024-03-01, is itself kept. All before the first line that starts with a
    // date from that day on is dropped, and the rest stays untouched, even the older line at the
    // end. The date in "kaputt 2024-03-05" does not count, since it is not at the start of its
    // line.
    schreibe(log(), "2024-02-29 10:00:00 alt\n" + kont + "kaputt 2024-03-05\n" + "2024-03-01 00:00:00 grenztag\n" +
                        kont + "2024-02-01 00:00:00 alt, aber nach einer behaltenen Zeile\n");
    schreibe(alt(), "");
    protokoll::einstellen({protokoll::Begrenzung::Art::Tage, 30});
    protokoll::schreiben("neu");
    EXPECT_EQ(lktest::lesen(log()), "2024-03-01 00:00:00 grenztag\n" + kont +
                                        "2024-02-01 00:00:00 alt, aber nach einer behaltenen Zeile\n"
                                        "2024-03-31 12:00:00 neu\n");
    // An empty file stays.
    EXPECT_TRUE(fs::exists(alt()));
    EXPECT_FALSE(fs::exists(t_ / "app.log.tmp"));
}

TEST_F(Protokoll, TageschnittLaesstFrischeDateiUnberuehrt) {
    jetzt_ = lokal(2024, 3, 31);
    // The first line is already recent enough, so there is nothing to cut before it and the older
    // second line stays.
    schreibe(log(), "2024-03-30 10:00:00 frisch\n2023-01-01 00:00:00 falsch einsortiert\n");
    schreibe(alt(), "2024-03-02 10:00:00 frisch\n");
    ino_t vorher = inode(log());
    protokoll::einstellen({protokoll::Begrenzung::Art::Tage, 30});
    protokoll::schreiben("neu");
    // The same inode means that the log was only appended to and not replaced by a rewritten copy.
    EXPECT_EQ(inode(log()), vorher);
    EXPECT_EQ(lktest::lesen(log()),
              "2024-03-30 10:00:00 frisch\n2023-01-01 00:00:00 falsch einsortiert\n2024-03-31 12:00:00 neu\n");
    EXPECT_EQ(lktest::lesen(alt()), "2024-03-02 10:00:00 frisch\n");
}

TEST_F(Protokoll, TageschnittEinmalProTagUndNachNeuerGrenze) {
    jetzt_ = lokal(2024, 3, 31, 9);
    protokoll::einstellen({protokoll::Begrenzung::Art::Tage, 30});
    protokoll::schreiben("erste");  // the day's cut happens here
    const std::string alt_zeile = "2024-03-10 08:00:00 drei Wochen alt\n";
    schreibe(log(), alt_zeile + "2024-03-30 08:00:00 gestern\n");
    schreibe(alt(), alt_zeile);

    protokoll::schreiben("zweite");
    EXPECT_EQ(lktest::lesen(alt()), alt_zeile) << "no second cut on the same day";
    protokoll::einstellen({protokoll::Begrenzung::Art::Tage, 30});  // equal limit: nothing changes
    protokoll::schreiben("dritte");
    EXPECT_EQ(lktest::lesen(alt()), alt_zeile);

    // A changed limit cuts again although the day's cut is done. Seven days back from 2024-03-31
    // is 2024-03-24, so the line of 2024-03-10 goes from both files. It was the only one in
    // app.log.1, which therefore disappears, while the line of 2024-03-30 stays.
    protokoll::einstellen({protokoll::Begrenzung::Art::Tage, 7});
    protokoll::schreiben("vierte");
    EXPECT_FALSE(fs::exists(alt()));
    EXPECT_EQ(lktest::lesen(log()), "2024-03-30 08:00:00 gestern\n"
                                    "2024-03-31 09:00:00 zweite\n"
                                    "2024-03-31 09:00:00 dritte\n"
                                    "2024-03-31 09:00:00 vierte\n");

    // The next day cuts again (limit 7: the cut-off is 2024-03-25).
    schreibe(alt(), "2024-03-24 08:00:00 zu alt\n2024-03-25 08:00:00 gerade noch\n");
    // Only 15 hours after the last entries but on a new date: the calendar day decides, not 24
    // hours passed.
    jetzt_ = lokal(2024, 4, 1, 0, 0, 1);
    protokoll::schreiben("fuenfte");
    EXPECT_EQ(lktest::lesen(alt()), "2024-03-25 08:00:00 gerade noch\n");
}

TEST_F(Protokoll, UngueltigesUtf8WirdNieGeschnitten) {
    jetzt_ = lokal(2024, 3, 31);
    // C3 opens a two-byte sequence that 28 cannot continue, so the file is not valid UTF-8. By its
    // date the line is far beyond the limit of one day, so only the encoding keeps it.
    const std::string inhalt = "2020-01-01 00:00:00 uralt \xC3\x28 kaputt\n";
    schreibe(log(), inhalt);
    protokoll::einstellen({protokoll::Begrenzung::Art::Tage, 1});
    protokoll::schreiben("neu");
    EXPECT_EQ(lktest::lesen(log()), inhalt + "2024-03-31 12:00:00 neu\n");
}

TEST_F(Protokoll, FaedenVerschraenkenKeineZeilen) {
    // The clock is not moved while the threads run, so they only read jetzt_ and all entries have
    // the same timestamp.
    constexpr int FAEDEN = 4;
    constexpr int ZEILEN = 200;
    std::vector<std::thread> faeden;
    for (int f = 0; f < FAEDEN; ++f)
        faeden.emplace_back([f] {
            for (int i = 0; i < ZEILEN; ++i)
                protokoll::schreiben("faden " + std::to_string(f) + " zeile " + std::to_string(i) + "\nfort");
        });
    for (auto& f : faeden) f.join();
    // Every entry is its two lines together, and each thread's entries keep their order.
    std::string text = lktest::lesen(log());
    // Holds the next entry number expected from each thread. The threads may take turns in any
    // way, but a number that is missing, doubled or out of order fails the comparison.
    std::vector<int> naechste(FAEDEN, 0);
    std::size_t pos = 0;
    int eintraege = 0;
    const std::string fort = "\n" + std::string(20, ' ') + "fort\n";
    while (pos < text.size()) {
        // The fixed start has 26 characters: 20 for the timestamp with its blank and 6 for "faden
        // ".
        ASSERT_EQ(text.compare(pos, 26, "2024-03-01 14:05:09 faden "), 0) << pos;
        pos += 26;
        // One digit is enough for four threads; the range check after it guards the index into
        // `naechste`.
        int f = text[pos] - '0';
        ASSERT_TRUE(f >= 0 && f < FAEDEN);
        std::string erwartet = std::to_string(f) + " zeile " + std::to_string(naechste[f]++) + fort;
        ASSERT_EQ(text.compare(pos, erwartet.size(), erwartet), 0) << pos;
        pos += erwartet.size();
        ++eintraege;
    }
    EXPECT_EQ(eintraege, FAEDEN * ZEILEN);
}
