#include "lk-app/editor/editorrolle.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "gemeinsam/testordner.h"

namespace {

using yaml_baum::Teil;

std::optional<editorrolle::Aufruf> lesen(std::vector<std::string> a) {
    a.insert(a.begin(), "larkspan");
    return editorrolle::aufruf_lesen(a);
}

TEST(Editorrolle, Aufruf) {
    EXPECT_FALSE(lesen({}));
    EXPECT_FALSE(lesen({"--editor"}));
    EXPECT_FALSE(lesen({"--nur-lesen", "--editor", "a"}));  // --editor second does not start
    auto a = lesen({"--editor", "--nur-lesen"});  // that is the path
    ASSERT_TRUE(a);
    EXPECT_EQ(a->pfad, "--nur-lesen");
    EXPECT_FALSE(a->nur_lesen);
    auto b = lesen({"--editor", "/x y", "--abschnitt", "a", "--nur-lesen", "--abschnitt", "b/#2", "--wiederherstellen", "/s.text"});
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->nur_lesen);
    EXPECT_EQ(b->abschnitt, (yaml_baum::Pfad{Teil::schluessel("b"), Teil::index(2)}));
    EXPECT_EQ(b->wiederherstellen, "/s.text");
    auto c = lesen({"--editor", "p", "--abschnitt", "a", "--abschnitt"});  // a last option without value
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->abschnitt);
}

TEST(Editorrolle, InfoDatei) {
    struct Fall {
        const char* text;
        std::int32_t pid;
        std::optional<std::string> pfad;
    };
    const Fall faelle[] = {
        {"12\n\"/a b/Ä.txt\"\n", 12, "/a b/Ä.txt"},
        {"abc\n\"/x\"\n", 0, "/x"},
        {" -5 \n\"/x\"\n", -5, "/x"},
        {"0\n\"/x\"\n", 0, "/x"},
        {"7\n/ohne/anfuehrung\n", 7, std::nullopt},  // not a JSON string: never offered
        {"7\n\"/x\\q\"\n", 7, std::nullopt},
        {"7\n", 7, std::nullopt},
    };
    for (const auto& f : faelle) {
        const auto [pid, pfad] = editorrolle::info_lesen(f.text);
        EXPECT_EQ(pid, f.pid) << f.text;
        EXPECT_EQ(pfad, f.pfad) << f.text;
    }
    // Quotes, backslashes, line feeds and bytes that are not UTF-8 survive the round trip.
    const std::string schwer = "/a\"b\\c\nd\xff\xfe/ü";
    const auto [pid, pfad] = editorrolle::info_lesen(editorrolle::info_text(99, schwer));
    EXPECT_EQ(pid, 99);
    EXPECT_EQ(pfad, schwer);
    const std::string info = editorrolle::info_text(99, schwer);
    EXPECT_EQ(std::count(info.begin(), info.end(), '\n'), 2);
}

TEST(Editorrolle, SchnappschussRechteUndGrenze) {
    editorrolle::schnappschuss_weg("t-1");
    ASSERT_TRUE(editorrolle::schnappschuss_schreiben("t-1", "/pfad/a.txt", "text"));
    struct stat st{};
    ASSERT_EQ(::lstat(editorrolle::ordner().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(editorrolle::text_datei("t-1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(lktest::lesen(editorrolle::text_datei("t-1")), "text");
    EXPECT_EQ(editorrolle::info_lesen(lktest::lesen(editorrolle::info_datei("t-1"))).second, "/pfad/a.txt");
    // Above the limit nothing is written and the older snapshot stays.
    const std::string zu_gross(editorrolle::SCHNAPPSCHUSS_GRENZE + 1, 'x');
    EXPECT_FALSE(editorrolle::schnappschuss_schreiben("t-1", "/pfad/a.txt", zu_gross));
    EXPECT_EQ(lktest::lesen(editorrolle::text_datei("t-1")), "text");
    // A link planted under the temporary name is not followed.
    const auto ziel = editorrolle::ordner() / "fremd";
    std::filesystem::create_symlink(ziel, editorrolle::text_datei("t-2").string() + ".tmp");
    EXPECT_TRUE(editorrolle::schnappschuss_schreiben("t-2", "/b", "neu"));
    EXPECT_FALSE(std::filesystem::exists(ziel));
    editorrolle::schnappschuss_weg("t-1");
    editorrolle::schnappschuss_weg("t-2");
    EXPECT_FALSE(std::filesystem::exists(editorrolle::text_datei("t-1")));
}

}  // namespace
