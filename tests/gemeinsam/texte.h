#pragma once
// Texts in tests: one place of a text replaced, and two texts compared with where they first differ shown.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace lktest {

// The text with the first `alt` replaced by `neu`; a failure of the test when `alt` is not in it.
inline std::string ersetzt(std::string text, std::string_view alt, std::string_view neu) {
    const auto p = text.find(alt);
    EXPECT_NE(p, std::string::npos) << alt;
    if (p != std::string::npos) text.replace(p, alt.size(), neu);
    return text;
}

// Equal texts, or their lengths and a little of both from 40 bytes before where they first differ.
inline testing::AssertionResult gleiche_texte(const std::string& ist, const std::string& soll) {
    if (ist == soll) return testing::AssertionSuccess();
    std::size_t i = 0;
    while (i < ist.size() && i < soll.size() && ist[i] == soll[i]) ++i;
    const std::size_t a = i > 40 ? i - 40 : 0;
    return testing::AssertionFailure() << "Längen " << ist.size() << "/" << soll.size() << ", ab Byte " << i
                                       << ":\n  ist:  " << ist.substr(a, 100) << "\n  soll: " << soll.substr(a, 100);
}

}  // namespace lktest
