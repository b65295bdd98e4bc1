// Colour spans of YAML lines: each case lists (kind, covered text) in order.
#include <gtest/gtest.h>

#include <QString>

#include "lk-app/dokumente/yaml.h"

namespace {

using Lauf = std::pair<int, std::string>;

// Compares the colour spans of short YAML texts with expected runs, and checks the raw positions
// separately. The table cases go through this helper, which turns each span into its kind and the
// text it covers, so a row can be read without counting offsets. The tests after the table look at
// the spans themselves: first their start and length in UTF-16 units, then their order over a
// mixed text.
std::vector<Lauf> laeufe(const std::string& text) {
    // Spans count UTF-16 units, so the text is cut as a QString and not by bytes: `# eingerückt`
    // is 12 units long but 13 bytes.
    const QString q = QString::fromUtf8(text);
    std::vector<Lauf> aus;
    for (const auto& s : yaml::faerben(text))
        aus.emplace_back(s.art, q.mid(static_cast<int>(s.start), static_cast<int>(s.laenge)).toStdString());
    return aus;
}

// `soll` lists the runs in text order; the blanks between tokens belong to no run, so they don't
// appear in it.
struct Fall {
    std::string text;
    std::vector<Lauf> soll;
};

class Faerben : public ::testing::TestWithParam<Fall> {};

TEST_P(Faerben, Laeufe) { EXPECT_EQ(laeufe(GetParam().text), GetParam().soll) << GetParam().text; }

// Some rows fix results that are easy to change by accident. In `[*a, *b]` the alias run takes in
// the comma and the closing bracket. A flow list isn't carried over a line break, so the second
// line of `k: [a,\n  b]` gives `b]` as one run of kind 2. After `|`, the indented `m: 1` is plain
// content of kind 2 and the unindented `n` is a key again, while a line indented by a tab is
// coloured as a key and value.
INSTANTIATE_TEST_SUITE_P(
    Tabelle, Faerben,
    ::testing::Values(
        Fall{"key: value # note", {{1, "key"}, {5, ":"}, {2, "value"}, {0, "# note"}}},
        Fall{"key: 42", {{1, "key"}, {5, ":"}, {3, "42"}}}, Fall{"key: -7", {{1, "key"}, {5, ":"}, {3, "-7"}}},
        Fall{"key: 1.5", {{1, "key"}, {5, ":"}, {3, "1.5"}}}, Fall{"key: ~", {{1, "key"}, {5, ":"}, {3, "~"}}},
        Fall{"key: null", {{1, "key"}, {5, ":"}, {3, "null"}}}, Fall{"key: True", {{1, "key"}, {5, ":"}, {3, "True"}}},
        Fall{"key: 0x1F", {{1, "key"}, {5, ":"}, {3, "0x1F"}}}, Fall{"key: 0o17", {{1, "key"}, {5, ":"}, {3, "0o17"}}},
        Fall{"key: 1e3", {{1, "key"}, {5, ":"}, {2, "1e3"}}}, Fall{"key: .Inf", {{1, "key"}, {5, ":"}, {2, ".Inf"}}},
        Fall{"key: yes", {{1, "key"}, {5, ":"}, {2, "yes"}}}, Fall{"k: -.inf", {{1, "k"}, {5, ":"}, {3, "-.inf"}}},
        Fall{"k: 1_000", {{1, "k"}, {5, ":"}, {2, "1_000"}}}, Fall{"k: 0b101", {{1, "k"}, {5, ":"}, {2, "0b101"}}},
        Fall{"- a", {{5, "-"}, {2, "a"}}}, Fall{"- - a", {{5, "-"}, {5, "-"}, {2, "a"}}}, Fall{"-a", {{2, "-a"}}},
        Fall{"- - a: 1", {{5, "-"}, {5, "-"}, {1, "a"}, {5, ":"}, {3, "1"}}},
        Fall{"\"a b\": 1", {{1, "\"a b\""}, {5, ":"}, {3, "1"}}}, Fall{"\"a b\" c", {{2, "\"a b\""}, {2, "c"}}},
        Fall{"a: 'it''s'", {{1, "a"}, {5, ":"}, {2, "'it''s'"}}},
        Fall{"a: \"x\\\"y\" z", {{1, "a"}, {5, ":"}, {2, "\"x\\\"y\""}, {2, "z"}}},
        Fall{"a: \"offen", {{1, "a"}, {5, ":"}, {2, "\"offen"}}},
        Fall{"a: b: c", {{1, "a"}, {5, ":"}, {2, "b: c"}}}, Fall{"a:b: c", {{1, "a:b"}, {5, ":"}, {2, "c"}}},
        Fall{"a#b: c", {{1, "a#b"}, {5, ":"}, {2, "c"}}}, Fall{"a #b: c", {{2, "a"}, {0, "#b: c"}}},
        Fall{"--- # doc", {{4, "---"}, {0, "# doc"}}}, Fall{"---x", {{2, "---x"}}}, Fall{"  ---", {{2, "---"}}},
        Fall{"...", {{4, "..."}}},
        Fall{"k: &a v", {{1, "k"}, {5, ":"}, {4, "&a"}, {2, "v"}}}, Fall{"k: *a", {{1, "k"}, {5, ":"}, {4, "*a"}}},
        Fall{"k: !!str 5", {{1, "k"}, {5, ":"}, {4, "!!str"}, {3, "5"}}},
        Fall{"[*a, *b]", {{5, "["}, {4, "*a,"}, {4, "*b]"}}},
        Fall{"k: [1, a, {x: y}]",
             {{1, "k"}, {5, ":"}, {5, "["}, {3, "1"}, {5, ","}, {2, "a"}, {5, ","}, {5, "{"}, {1, "x"}, {5, ":"},
              {2, "y"}, {5, "}"}, {5, "]"}}},
        Fall{"k: {\"a\": 1}", {{1, "k"}, {5, ":"}, {5, "{"}, {1, "\"a\""}, {5, ":"}, {3, "1"}, {5, "}"}}},
        Fall{"text: |\n  line one\n\n  line two\nnext: 1",
             {{1, "text"}, {5, ":"}, {5, "|"}, {2, "line one"}, {2, "line two"}, {1, "next"}, {5, ":"}, {3, "1"}}},
        Fall{"text: >- # c", {{1, "text"}, {5, ":"}, {5, ">-"}, {0, "# c"}}},
        Fall{"- k: |\n  m: 1\nn: 2", {{5, "-"}, {1, "k"}, {5, ":"}, {5, "|"}, {2, "m: 1"}, {1, "n"}, {5, ":"}, {3, "2"}}},
        Fall{"t: |\n\tx: 1", {{1, "t"}, {5, ":"}, {5, "|"}, {1, "x"}, {5, ":"}, {3, "1"}}},
        Fall{"a: 1\r\nb: x\r\n", {{1, "a"}, {5, ":"}, {3, "1"}, {1, "b"}, {5, ":"}, {2, "x"}}},
        Fall{"# nur\n  # eingerückt", {{0, "# nur"}, {0, "# eingerückt"}}},
        Fall{"k: [a,\n  b]", {{1, "k"}, {5, ":"}, {5, "["}, {2, "a"}, {5, ","}, {2, "b]"}}}));

TEST(Faerben, Utf16Einheiten) {
    const auto s = yaml::faerben("\xC3\xA4: \xF0\x9F\x98\x80");
    // The size is asserted first, since the indexing below would otherwise read past the end of a
    // shorter result.
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0], (editor::sprache::Farbspanne{0, 1, 1}));
    EXPECT_EQ(s[1], (editor::sprache::Farbspanne{1, 1, 5}));
    // The fields are start, length and kind. The ä takes one unit, the colon is at 1 and the blank
    // at 2, so the emoji starts at 3 and covers two units, although it is four bytes in UTF-8.
    EXPECT_EQ(s[2], (editor::sprache::Farbspanne{3, 2, 2}));
    // The second line starts after the first one's UTF-16 length and its line feed.
    const auto z = yaml::faerben("\xF0\x9F\x98\x80: 1\nb: 2");
    ASSERT_EQ(z.size(), 6u);
    // The first line is five units long (two for the emoji, then colon, blank and digit) and its
    // line feed is unit 5, so `b` starts at 6.
    EXPECT_EQ(z[3], (editor::sprache::Farbspanne{6, 1, 1}));
}

TEST(Faerben, LaeufeUeberlappenNichtUndSindGeordnet) {
    const std::string t = "a: [1, {b: \"c\"}] # x\n- 'q': |\n   z\n---\n? k\n: v\n%YAML 1.2\n";
    std::size_t ende = 0;
    for (const auto& s : yaml::faerben(t)) {
        // `ende` is exclusive, so touching spans pass: a key `a` ends at 1, just where its colon
        // starts.
        EXPECT_GE(s.start, ende);
        // An empty span would satisfy the order check, so it is ruled out separately.
        EXPECT_GT(s.laenge, 0u);
        ende = s.start + s.laenge;
    }
}

}  // namespace
