/*
 * Checks how byte counts and times turn into display text, using fixed values with German
 * separators. Each row of the size table runs one number through the modes of menge_als and
 * through bytes_kurz; the other tests cover the choice of mode from a text and the local date.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "lk-app/seiten/anzeige.h"

namespace {

// One byte count with its expected texts: einheiten, binaer and bytes belong to the modes 0, 1 and
// 2 of menge_als, kurz to bytes_kurz.
struct Zeile {
    std::uint64_t n;
    const char* einheiten;
    const char* binaer;
    const char* bytes;
    const char* kurz;
};

TEST(Anzeige, RechenbeispieleDerGroessen) {
    // The unit is chosen before rounding, so 999500 gives 999.5 and then "1000 KB", not "1,0 MB".
    // The decimal depends on the unrounded value too: 9.999 still shows "10,0", while 10 shows
    // "10". Exact halves go to the even digit: 1.25 becomes 1,2 and 15.5 becomes 16.
    const Zeile tabelle[] = {
        {0, "0 Byte", "0 Byte", "0", "0 Byte"},
        {999, "999 Byte", "999 Byte", "999", "999 Byte"},
        {1000, "1,0 KB", "1000 Byte", "1.000", "1,0 KB"},
        {1024, "1,0 KB", "1,0 KiB", "1.024", "1,0 KB"},
        {1234, "1,2 KB", "1,2 KiB", "1.234", "1,2 KB"},
        {1250, "1,2 KB", "1,2 KiB", "1.250", "1,2 KB"},
        {9999, "10,0 KB", "9,8 KiB", "9.999", "10,0 KB"},
        {10000, "10 KB", "9,8 KiB", "10.000", "10,0 KB"},
        {15499, "15 KB", "15 KiB", "15.499", "15,5 KB"},
        {15500, "16 KB", "15 KiB", "15.500", "15,5 KB"},
        {999500, "1000 KB", "976 KiB", "999.500", "999,5 KB"},
        {1000000, "1,0 MB", "977 KiB", "1.000.000", "1,0 MB"},
        {1ull << 40, "1,1 TB", "1,0 TiB", "1.099.511.627.776", "1,1 TB"},
        {~0ull, "18446744 TB", "16777216 TiB", "18.446.744.073.709.551.615", "18446744,1 TB"},
    };
    for (const auto& z : tabelle) {
        EXPECT_EQ(anzeige::menge_als(z.n, 0), z.einheiten) << z.n;
        EXPECT_EQ(anzeige::menge_als(z.n, 1), z.binaer) << z.n;
        EXPECT_EQ(anzeige::menge_als(z.n, 2), z.bytes) << z.n;
        EXPECT_EQ(anzeige::menge_als(z.n, 7), z.einheiten) << "unknown mode behaves like 0: " << z.n;
        EXPECT_EQ(anzeige::bytes_kurz(z.n), z.kurz) << z.n;
    }
}

TEST(Anzeige, GroessenArtAusText) {
    EXPECT_EQ(anzeige::groesse_art_aus("bytes"), 2);
    EXPECT_EQ(anzeige::groesse_art_aus("binaer"), 1);
    EXPECT_EQ(anzeige::groesse_art_aus("einheiten"), 0);
    EXPECT_EQ(anzeige::groesse_art_aus("Bytes"), 0);
}

TEST(Anzeige, DatumInOrtszeitOhneSekunden) {
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 14;
    tm.tm_min = 7;
    tm.tm_sec = 33;
    // A value of -1 lets mktime decide whether summer time applies, so the round trip back to
    // 14:07 works in the local zone.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    EXPECT_EQ(anzeige::datum(lk_vfs::Zeitpunkt{t, 0}), "05.03.2024 14:07");
    EXPECT_EQ(anzeige::datum(std::nullopt), "");
    // Summer time: the offset of that instant applies (12:00 UTC is 14:00 in Berlin in July).
    EXPECT_EQ(anzeige::datum(lk_vfs::Zeitpunkt{1720008000, 0}), "03.07.2024 14:00");
}

}  // namespace
