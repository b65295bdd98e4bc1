#include <gtest/gtest.h>

#include <string_view>

#include "lk-vfs/lib.h"

namespace {

using namespace std::string_view_literals;

// The two trims differ exactly where Unicode white space and invalid UTF-8 come in: machine-written lines
// keep a no-break space, the text of a person loses it.
TEST(Leerraum, BeideRaender) {
    struct Fall {
        std::string_view ein, ascii, unicode;
    };
    const Fall faelle[] = {
        {""sv, ""sv, ""sv},
        {" \t\r\n\v\f"sv, ""sv, ""sv},
        {"  a b  "sv, "a b"sv, "a b"sv},
        {"\xC2\xA0" "a\xE3\x80\x80"sv, "\xC2\xA0" "a\xE3\x80\x80"sv, "a"sv},
        {"\n\xFF \n"sv, "\xFF"sv, "\xFF"sv},
        {"x\0 "sv, "x\0"sv, "x\0"sv},
    };
    for (const Fall& f : faelle) {
        EXPECT_EQ(lk_vfs::ohne_ascii_leerraum(f.ein), f.ascii);
        EXPECT_EQ(lk_vfs::ohne_leerraum(f.ein), f.unicode);
    }
}

}  // namespace
