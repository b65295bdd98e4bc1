/*
 * Checks how a start treats the user's copy of the manual. A small state file holds a hash of the
 * manual text last delivered; that hash, the copy and the new text together decide whether the
 * copy is created, left alone, replaced, or kept with the new text put beside it. The table test
 * fills a folder, runs a start and reads the files back, while smaller tests cover the hash, the
 * logo and a failed write.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "gemeinsam/konfigordner.h"
#include "lk-app/einstellungen/anleitung.h"

namespace {

using A = anleitung::Ergebnis::Art;

// Padding to sixteen digits keeps leading zeros of a hash, and the line feed counts too, since the
// state file is compared as a whole.
std::string stand(std::string_view text) { return fmt::format("{:016x}\n", anleitung::fnv1a(text)); }

TEST(Anleitung, Fnv1aUndLogo) {
    EXPECT_EQ(anleitung::fnv1a(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(anleitung::fnv1a("a"), 0xaf63dc4c8601ec8cull);
    // The byte x is 0x78, in Base64 eA==. The second mark must survive: just the one at the start
    // is replaced.
    EXPECT_EQ(anleitung::mit_logo("<!-- logo -->\n\n# T\n<!-- logo -->", "x"),
              "<p><img src=\"data:image/png;base64,eA==\" width=\"112\" alt=\"Larkspan\"></p>\n\n# T\n<!-- logo -->");
    EXPECT_EQ(anleitung::mit_logo("# ohne Marke", "x"), "# ohne Marke");
    const auto png = anleitung::logo_png();
    EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n"));
    EXPECT_TRUE(anleitung::eingebaut().starts_with("<!-- logo -->\n\n# "));
    EXPECT_NE(anleitung::eingebaut().find("<!-- tasten -->"), std::string::npos);
}

TEST(Anleitung, Entscheidungen) {
    const std::string alt = "# Anleitung 1\n", neu = "# Anleitung 2\n", eigen = "# meine Notizen\n";
    struct Fall {
        const char* was;
        std::optional<std::string> kopie, stand_datei;
        A art;
        std::string kopie_danach, stand_danach;
        bool daneben;
    };
    // A copy whose hash equals the stored one is unedited and may be replaced. The text in eigen
    // matches neither manual, so it has to survive; with a missing or unreadable hash the copy
    // counts as edited unless it already equals neu.
    const Fall faelle[] = {
        {"erster Start", std::nullopt, std::nullopt, A::Angelegt, neu, stand(neu), false},
        {"gleich, Stand fehlt", neu, std::nullopt, A::Aktuell, neu, stand(neu), false},
        {"unverändert alt", alt, stand(alt), A::Ersetzt, neu, stand(neu), false},
        {"Stand in Großbuchstaben", alt, fmt::format("{:016X}", anleitung::fnv1a(alt)), A::Ersetzt, neu, stand(neu), false},
        {"geändert, Stand schon neu", eigen, stand(neu), A::Aktuell, eigen, stand(neu), false},
        {"geändert, altes Handbuch", eigen, stand(alt), A::Daneben, eigen, stand(neu), true},
        {"geändert, Stand fehlt", eigen, std::nullopt, A::Daneben, eigen, stand(neu), true},
        {"Stand kaputt", eigen, std::string("zzz\n"), A::Daneben, eigen, stand(neu), true},
    };
    for (const auto& f : faelle) {
        lktest::KonfigOrdner k;
        if (f.kopie) k.datei("anleitung.md", *f.kopie);
        if (f.stand_datei) k.datei("anleitung.stand", *f.stand_datei);
        auto r = anleitung::beim_start_mit("0.73.0", neu);
        ASSERT_TRUE(r) << f.was;
        EXPECT_EQ(r->art, f.art) << f.was;
        EXPECT_EQ(lktest::lesen(k / "anleitung.md"), f.kopie_danach) << f.was;
        EXPECT_EQ(lktest::lesen(k / "anleitung.stand"), f.stand_danach) << f.was;
        EXPECT_EQ(std::filesystem::exists(k / "anleitung-0.73.0.md"), f.daneben) << f.was;
        if (f.daneben) {
            EXPECT_EQ(r->daneben, k / "anleitung-0.73.0.md");
            EXPECT_EQ(lktest::lesen(r->daneben), neu);
            // The next start of the same version has nothing more to do.
            auto zweiter = anleitung::beim_start_mit("0.73.0", neu);
            ASSERT_TRUE(zweiter);
            // The first call stored the hash of neu, so this one meets the same state as the row
            // with the edited copy and the new hash.
            EXPECT_EQ(zweiter->art, A::Aktuell) << f.was;
        }
    }
}

TEST(Anleitung, SchreibfehlerWirdGemeldet) {
    lktest::KonfigOrdner k;
    std::filesystem::create_directories(k / "anleitung.md");  // a folder where the copy should be
    auto r = anleitung::beim_start_mit("0.73.0", "# neu\n");
    EXPECT_FALSE(r);
}

}  // namespace
