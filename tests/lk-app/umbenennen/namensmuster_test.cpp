/*
 * Checks how patterns turn a point in time into file name text, how archive names are built from
 * them, and how Unix seconds become local calendar fields. A table of pattern, time and result
 * feeds one parameterised test, where each row expects either a text or an exact error message.
 * The conversion depends on the process's time zone, so its test sets TZ through a guard object
 * first.
 */
#include "lk-app/umbenennen/namensmuster.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>


namespace {

using namensmuster::Zeit;

// Saturday, 2026-11-28 21:05:07.
constexpr Zeit SAMSTAG{2026, 11, 28, 5, 21, 5, 7};

Zeit um(std::uint32_t stunde, std::uint32_t minute) {
    Zeit z = SAMSTAG;
    z.stunde = stunde;
    z.minute = minute;
    z.sekunde = 0;
    return z;
}

struct Fall {
    const char* muster;
    Zeit zeit;
    const char* erwartet;  // nullptr: an error is expected, given in `fehler`
    const char* fehler = nullptr;
};

class Anwenden : public testing::TestWithParam<Fall> {};

TEST_P(Anwenden, GibtTextOderFehler) {
    const Fall& f = GetParam();
    const auto r = namensmuster::anwenden(f.muster, f.zeit);
    // The operand after << is evaluated when the check fails, so each branch reads the side of the
    // result that then exists.
    if (f.erwartet) {
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(*r, f.erwartet);
    } else {
        ASSERT_FALSE(r.has_value()) << *r;
        EXPECT_EQ(r.error(), f.fehler);
    }
}

// The longest code wins from the left: "hhh" is "hh" then "h", 21 and 9pm, so "219pm". Codes match
// inside words too ("Bestand" gets the seconds) unless single quotes protect them. Messages repeat
// the raw pattern but escape the control character they name. The bytes c2 85 are the control
// character U+0085; c2 a0, a no-break space, passes.
INSTANTIATE_TEST_SUITE_P(
    Tabelle, Anwenden,
    testing::Values(
        Fall{"YYYY-MM-DD_hh-mm-ss", SAMSTAG, "2026-11-28_21-05-07"},
        Fall{"day, DD. month YYYY", SAMSTAG, "Samstag, 28. November 2026"},
        Fall{"h", SAMSTAG, "9pm"}, Fall{"m", SAMSTAG, "5"}, Fall{"s", SAMSTAG, "7"},
        Fall{"Backup_YYYY-MM-DD_", SAMSTAG, "Backup_2026-11-28_"},
        Fall{"h", um(0, 30), "12am"}, Fall{"h", um(12, 0), "12pm"}, Fall{"h", um(9, 0), "9am"},
        Fall{"'Kopie s'", SAMSTAG, "Kopie s"}, Fall{"Kopie s", SAMSTAG, "Kopie 7"},
        Fall{"Bestand", SAMSTAG, "Be7tand"}, Fall{"''", SAMSTAG, ""},
        Fall{"'abc", SAMSTAG, nullptr, "„'abc“: Anführungszeichen ' nicht geschlossen"},
        Fall{"a/b", SAMSTAG, nullptr, "„a/b“: Zeichen „/“ geht in Dateinamen nicht"},
        Fall{"a:b", SAMSTAG, nullptr, "„a:b“: Zeichen „:“ geht in Dateinamen nicht"},
        Fall{"'a/b'", SAMSTAG, nullptr, "„'a/b'“: / und : gehen in Dateinamen nicht"},
        Fall{"a\tb", SAMSTAG, nullptr, "„a\tb“: Zeichen „\\t“ geht in Dateinamen nicht"},
        Fall{"a\nb", SAMSTAG, nullptr, "„a\nb“: Zeichen „\\n“ geht in Dateinamen nicht"},
        Fall{"a\rb", SAMSTAG, nullptr, "„a\rb“: Zeichen „\\r“ geht in Dateinamen nicht"},
        Fall{"a\x1b", SAMSTAG, nullptr, "„a\x1b“: Zeichen „\\u{1b}“ geht in Dateinamen nicht"},
        Fall{"a\x7f", SAMSTAG, nullptr, "„a\x7f“: Zeichen „\\u{7f}“ geht in Dateinamen nicht"},
        Fall{"a\xc2\x85", SAMSTAG, nullptr, "„a\xc2\x85“: Zeichen „\\u{85}“ geht in Dateinamen nicht"},
        Fall{"\xc2\xa0Grüße", SAMSTAG, "\xc2\xa0Grüße"},
        Fall{"YYYYY", SAMSTAG, "2026Y"}, Fall{"MMM", SAMSTAG, "11M"}, Fall{"monthly", SAMSTAG, "Novemberly"},
        Fall{"hhh", SAMSTAG, "219pm"}, Fall{"mo", SAMSTAG, "5o"}, Fall{"", SAMSTAG, ""},
        Fall{"YYYY", Zeit{12345, 1, 2, 0, 0, 0, 0}, "12345"}, Fall{"YYYY", Zeit{7, 1, 2, 0, 0, 0, 0}, "0007"},
        Fall{"day", Zeit{2026, 11, 30, 0, 0, 0, 0}, "Montag"},
        Fall{"day", Zeit{2026, 11, 29, 6, 0, 0, 0}, "Sonntag"}, Fall{"month", Zeit{2026, 3, 1, 6, 0, 0, 0}, "März"}));

TEST(Archivname, SetztPraefixNameSuffixUndEndung) {
    EXPECT_EQ(namensmuster::archivname("", "Bericht", "", "zip", SAMSTAG).value(), "Bericht.zip");
    // The name is not read as a pattern, or the h in "Bericht" would become 9pm. The quotes around
    // Uhr protect its h in the same way.
    EXPECT_EQ(namensmuster::archivname("YYYY-MM-DD_", "Bericht", "_hh'Uhr'", "tar.gz", SAMSTAG).value(),
              "2026-11-28_Bericht_21Uhr.tar.gz");
}

TEST(Archivname, MeldetDenFehlerDesPraefixVorDemDesSuffix) {
    const auto r = namensmuster::archivname("a/b", "x", "'c", "zip", SAMSTAG);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "„a/b“: Zeichen „/“ geht in Dateinamen nicht");
    EXPECT_EQ(namensmuster::archivname("", "x", "'c", "zip", SAMSTAG).error(),
              "„'c“: Anführungszeichen ' nicht geschlossen");
}

// Sets the process's time zone for one test and restores the old one.
class Zeitzone {
public:
    explicit Zeitzone(const char* zone) {
        // Copied into a string because the pointer from getenv may not survive the setenv that
        // follows.
        if (const char* alt = std::getenv("TZ")) alt_ = alt;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~Zeitzone() {
        if (alt_) ::setenv("TZ", alt_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    Zeitzone(const Zeitzone&) = delete;
    Zeitzone& operator=(const Zeitzone&) = delete;

private:
    // Empty when TZ was not set, which differs from TZ set to an empty text; the destructor then
    // unsets it.
    std::optional<std::string> alt_;
};

TEST(Zeit, ZerlegtInDerOrtszeitMitMontagAlsNull) {
    const Zeitzone berlin("Europe/Berlin");
    // 2026-03-29 01:30 UTC is 03:30 summer time in Berlin, a Sunday.
    const Zeit z = Zeit::aus_unix(1774747800);
    // Second 0 is 01:00 in Berlin, and that day was a Thursday, 3 when Monday is 0.
    EXPECT_EQ(Zeit::aus_unix(0), (Zeit{1970, 1, 1, 3, 1, 0, 0}));
    EXPECT_EQ(z, (Zeit{2026, 3, 29, 6, 3, 30, 0}));
    const Zeit jetzt = Zeit::jetzt();
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    EXPECT_EQ(jetzt.jahr, tm.tm_year + 1900);
}

}  // namespace
