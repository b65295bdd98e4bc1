// The regex engine is reached through its table, and its POSIX layer does not take the place of the C
// library's regcomp, regexec and regfree for the rest of the process.
#include <dlfcn.h>
#include <regex.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "lk-app/editor/sprachen/onig_tabelle.h"
#include "lk-app/editor/sprachen/syntax_modell.h"

namespace onig = editor::sprachen::onig;
namespace modell = editor::sprachen::syntax::modell;

namespace {

std::string datei_von(void* adresse) {
    Dl_info info{};
    if (!adresse || dladdr(adresse, &info) == 0 || !info.dli_fname) return "(unbekannt)";
    return info.dli_fname;
}

std::string grundname(std::string_view pfad) {
    const auto s = pfad.rfind('/');
    return std::string(s == std::string_view::npos ? pfad : pfad.substr(s + 1));
}

TEST(OnigTabelle, SuchtMitGruppen) {
    const onig::Tabelle* o = onig::tabelle();
    ASSERT_NE(o, nullptr) << onig::ladefehler();
    auto re = modell::regex_kompilieren("a(b+)c");
    ASSERT_TRUE(re) << re.error();
    OnigRegion* region = o->region_neu();
    const std::string_view text = "xxabbbc";
    const auto* a = reinterpret_cast<const OnigUChar*>(text.data());
    const auto* e = a + text.size();
    EXPECT_EQ(o->suchen(static_cast<OnigRegex>(*re), a, e, a, e, region, ONIG_OPTION_NONE), 2);
    ASSERT_EQ(region->num_regs, 2);
    EXPECT_EQ(region->beg[1], 3);
    EXPECT_EQ(region->end[1], 6);
    o->region_freigeben(region, 1);
    o->freigeben(static_cast<OnigRegex>(*re));

    auto falsch = modell::regex_kompilieren("a(b");
    ASSERT_FALSE(falsch);
    EXPECT_NE(falsch.error().find("end pattern with unmatched parenthesis"), std::string::npos) << falsch.error();
}

// Whoever asks the process for regcomp and its kin (the OpenGL driver, the test framework) gets the C
// library's (or the sanitizer runtime's stand-in in front of it), also once the engine is loaded.
TEST(OnigTabelle, PosixNamenBleibenDieDerCBibliothek) {
    ASSERT_NE(onig::tabelle(), nullptr) << onig::ladefehler();
    void* motor = dlopen("libonig.so.5", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(motor, nullptr) << "die Regex-Bibliothek ist nicht geladen";
    dlclose(motor);
    for (const char* name : {"regcomp", "regexec", "regfree"}) {
        const std::string datei = grundname(datei_von(dlsym(RTLD_DEFAULT, name)));
        const bool c_bibliothek = datei.starts_with("libc.so");
        const bool sanitizer = datei.starts_with("libasan.so") || datei.starts_with("libubsan.so") ||
                               datei.starts_with("libclang_rt.");
        EXPECT_TRUE(c_bibliothek || sanitizer) << name << " kommt aus " << datei;
    }
    // The C library's halves work together (POSIX classes, the C library's structure).
    regex_t r{};
    ASSERT_EQ(regcomp(&r, "^a[[:digit:]]+b$", REG_EXTENDED | REG_NOSUB), 0);
    EXPECT_EQ(regexec(&r, "a12b", 0, nullptr, 0), 0);
    EXPECT_EQ(regexec(&r, "a1x2b", 0, nullptr, 0), REG_NOMATCH);
    regfree(&r);
}

}  // namespace
