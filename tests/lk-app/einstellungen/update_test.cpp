#include <gtest/gtest.h>

#include "lk-app/einstellungen/update.h"

TEST(Update, Neuer) {
    struct Fall {
        const char* a;
        const char* b;
        bool neuer;
    };
    for (const Fall& f : std::initializer_list<Fall>{
             {"0.72.2", "0.72.1", true},     {"1.0", "0.99.99", true},     {"0.72.1.0", "0.72.1", true},
             {"v0.73.0", "0.72.1", true},    {"0.73.0-rc1", "0.72.1", true}, {"0.72.1", "0.72.1", false},
             {"0.73", "0.72.x", false},      {"", "0.72.1", false},         {"0.72.1", "", false},
             {" vv1.2+bau7 ", "1.1.9", true}, {"0.9.0", "0.10.0", false},    {"1..2", "0.1", false},
             {"99999999999999999999", "1", false}}) {
        EXPECT_EQ(update::neuer(f.a, f.b), f.neuer) << f.a << " gegen " << f.b;
    }
    EXPECT_EQ(update::zerlegen("0.72.1"), (std::vector<std::uint64_t>{0, 72, 1}));
}
