/*
 * Checks the two functions that read a descriptor into a string. lesen_bis cuts the content off at
 * its limit, while alles_lesen fails with EFBIG when there is more. Both are compared with
 * generated content large enough to need care at buffer boundaries.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "gemeinsam/testordner.h"
#include "lk-vfs/lesen.h"

namespace {

// The letters shift by one more step every 251 bytes, so a lost or repeated piece is likely to
// show. Byte 251 is 'q': (1757 + 1) % 26 = 16; without the shift it would be 'p'.
std::string muster(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

}  // namespace

// Reading to a limit: what the limit holds, whatever the first buffer's size, from a file and from a pipe
// that delivers in small pieces.
TEST(Lesen, BisZurGrenzeAusDateiUndRohr) {
    lktest::TestOrdner t;
    const std::string inhalt = muster(200'000);
    const auto datei = t.datei("d.bin", inhalt);
    struct Fall {
        std::size_t hoechstens, erwartet;
    };
    // The second number is only a size hint: 3 for a 200'000-byte file must still give everything,
    // and 200'001 with a limit of 10 must give 10 bytes.
    for (const Fall f : std::vector<Fall>{{0, 0}, {1, 0}, {10, 200'001}, {65'536, 0}, {65'537, 5},
                                          {199'999, 200'001}, {200'000, 0}, {200'001, 200'001}, {1'000'000, 3}}) {
        const int fd = ::open(datei.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        auto r = lk_vfs::lesen_bis(fd, f.hoechstens, f.erwartet);
        ::close(fd);
        ASSERT_TRUE(r) << f.hoechstens;
        EXPECT_EQ(*r, inhalt.substr(0, f.hoechstens)) << f.hoechstens << " " << f.erwartet;
    }

    int rohr[2];
    ASSERT_EQ(::pipe(rohr), 0);
    // A pipe holds only a limited amount, so writing all 200'000 bytes before reading could block
    // forever. Closing the write end gives the reader its end of file, as the limit is never
    // reached.
    std::thread schreiber([&] {
        for (std::size_t ab = 0; ab < inhalt.size(); ab += 1000)
            (void)!::write(rohr[1], inhalt.data() + ab, std::min<std::size_t>(1000, inhalt.size() - ab));
        ::close(rohr[1]);
    });
    auto r = lk_vfs::lesen_bis(rohr[0], 1'000'000);
    schreiber.join();
    ::close(rohr[0]);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, inhalt);
}

// The whole text within a limit; one byte more is EFBIG; a descriptor that cannot be read gives its errno.
TEST(Lesen, AllesMitGrenze) {
    lktest::TestOrdner t;
    const std::string inhalt = muster(70'000);
    const auto datei = t.datei("d.bin", inhalt);
    for (const std::size_t grenze : {std::size_t{70'000}, std::size_t{69'999}, std::size_t{0}, std::size_t{1'000'000}}) {
        const int fd = ::open(datei.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        auto r = lk_vfs::alles_lesen(fd, grenze);
        ::close(fd);
        // A limit equal to the size, 70'000, still succeeds; 69'999 already fails instead of
        // returning a shortened text.
        if (grenze >= inhalt.size()) {
            ASSERT_TRUE(r) << grenze;
            EXPECT_EQ(*r, inhalt);
        } else {
            ASSERT_FALSE(r) << grenze;
            EXPECT_EQ(r.error(), EFBIG);
        }
    }
    const int fd = ::open(datei.c_str(), O_RDONLY | O_CLOEXEC);
    auto voll = lk_vfs::alles_lesen(fd);
    ::close(fd);
    ASSERT_TRUE(voll);
    EXPECT_EQ(*voll, inhalt);
    const int leer = ::open(t.datei("leer").c_str(), O_RDONLY | O_CLOEXEC);
    // An empty file fits a limit of 0, because no byte lies beyond it.
    EXPECT_EQ(lk_vfs::alles_lesen(leer, 0), std::string());
    ::close(leer);
    const int nur_schreiben = ::open(datei.c_str(), O_WRONLY | O_CLOEXEC);
    auto f = lk_vfs::alles_lesen(nur_schreiben);
    ::close(nur_schreiben);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error(), EBADF);
}
