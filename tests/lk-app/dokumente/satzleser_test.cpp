// YAML values as generic JSON values: integers keep their exact value while a 64-bit type holds them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "lk-app/dokumente/satzleser.h"

TEST(SatzleserJson, GanzzahlenBisAnDieGrenzen) {
    struct Fall {
        const char* text;
        nlohmann::ordered_json erwartet;
    };
    // The cases sit on the edges of the 64-bit ranges: INT64_MIN, UINT64_MAX, and INT64_MAX + 1,
    // which fits the unsigned type alone. Hexadecimal counts as an integer too.
    const Fall faelle[] = {
        {"0", std::uint64_t{0}},
        {"-0", std::int64_t{0}},
        {"-1", std::int64_t{-1}},
        {"18446744073709551615", UINT64_MAX},
        {"9223372036854775808", std::uint64_t{9223372036854775808u}},
        {"-9223372036854775808", INT64_MIN},
        {"0x10", std::uint64_t{16}},
    };
    for (const auto& f : faelle) {
        const auto w = satzleser::als_json(f.text);
        ASSERT_TRUE(w) << f.text;
        EXPECT_EQ(*w, f.erwartet) << f.text;
        // nlohmann compares an integer with a float by value, so equality alone would accept a
        // rounded double; the type and the dumped digits rule that out.
        EXPECT_TRUE(w->is_number_integer()) << f.text;
        EXPECT_EQ(w->dump(), nlohmann::ordered_json(f.erwartet).dump()) << f.text;
    }
}

TEST(SatzleserJson, GroessereGanzzahlenWerdenZurNaechstenKommazahl) {
    // The first is UINT64_MAX + 1 and the second INT64_MIN - 1, so neither 64-bit type holds them.
    for (const char* t : {"18446744073709551616", "-9223372036854775809", "340282366920938463463374607431768211455"}) {
        const auto w = satzleser::als_json(t);
        ASSERT_TRUE(w) << t;
        ASSERT_TRUE(w->is_number_float()) << t;
        EXPECT_EQ(w->get<double>(), std::stod(t)) << t;
    }
}
