#include <gtest/gtest.h>

#include "gemeinsam/konfigordner.h"
#include "lk-app/aussehen/aussehen_profil.h"
#include "lk-app/einstellungen/einstellungen.h"

namespace ap = aussehen_profil;

namespace {

TEST(Profil, VorlagenBrauchenKeineDatei) {
    lktest::KonfigOrdner k;
    auto p = ap::lesen("kontrast");
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->vorlage, "kontrast");
    EXPECT_EQ(p->farben, aussehen::Farben{});
    auto fehlt = ap::lesen("Abend");
    ASSERT_FALSE(fehlt);
    EXPECT_TRUE(fehlt.error().starts_with("Profil „Abend“: ")) << fehlt.error();
}

TEST(Profil, AusText) {
    EXPECT_EQ(ap::aus_text("name: x\n").error(), "Das Profil enthält weder Farben noch Dateitypen noch Schriften.");
    EXPECT_EQ(ap::aus_text("vorlage: bunt\n").error(), "aussehen.vorlage: bunt gibt es nicht");
    EXPECT_TRUE(ap::aus_text("profil: x\n").error().starts_with("Kein gültiges Profil: "));
    EXPECT_TRUE(ap::aus_text("schriften:\n  liste: Menlo\n"));
}

TEST(Profil, NamenPruefen) {
    EXPECT_EQ(ap::name_pruefen("  ").error(), "Der Name ist leer.");
    EXPECT_EQ(ap::name_pruefen(".x").error(), "Der Name darf keine / : \\ enthalten und nicht mit einem Punkt beginnen.");
    EXPECT_EQ(ap::name_pruefen(" KLASSISCH ").error(), "„KLASSISCH“ heißt schon eine feste Vorlage.");
    EXPECT_EQ(ap::name_pruefen("hoher kontrast").error(), "„hoher kontrast“ heißt schon eine feste Vorlage.");
    std::string sechzig;
    for (int i = 0; i < 60; ++i) sechzig += "ä";
    EXPECT_EQ(ap::name_pruefen(sechzig), sechzig);
    EXPECT_EQ(ap::name_pruefen(sechzig + "a").error(), "Der Name ist zu lang (höchstens 60 Zeichen).");
}

TEST(Profil, ImportUndKopieNamen) {
    EXPECT_EQ(ap::importname({}, "/x/2024-05-01-Larkspan-Profil-Abend-Backup.yaml"), "Abend");
    EXPECT_EQ(ap::importname({}, "/x/2024-05-01-Larkspan-Profil-Abend-Backup-Backup.yaml"), "Abend");
    EXPECT_EQ(ap::importname({}, "/x/mein.yaml"), "mein");
    ap::Profil p;
    p.name = " Nacht ";
    EXPECT_EQ(ap::importname(p, "/x/egal.yaml"), "Nacht");
    lktest::TestOrdner t;
    EXPECT_EQ(ap::kopie_name(t.pfad(), "macos"), "macOS Kopie");
    t.datei("macOS Kopie.yaml", "x");
    EXPECT_EQ(ap::kopie_name(t.pfad(), "macos"), "macOS Kopie 2");
    EXPECT_EQ(ap::exportname("Abend", "2024-05-01"), "2024-05-01-Larkspan-Profil-Abend-Backup.yaml");
}

TEST(Profil, ListeUndSchreiben) {
    lktest::KonfigOrdner k;
    EXPECT_TRUE(ap::liste().empty());
    for (const char* n : {"beta", "Alpha", "gamma"}) EXPECT_FALSE(ap::schreiben_in(ap::ordner(), n, "schriften: {}\n"));
    k.datei("aussehen-profile/.x.yaml", "");
    k.datei("aussehen-profile/x.YAML", "");
    EXPECT_EQ(ap::liste(), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
}

TEST(Profil, NurSchriftenLaedtNurSchriften) {
    const std::string settings = einstellungen::als_yaml(einstellungen::Einstellungen{}, {});
    ap::Profil p;
    p.schriften = aussehen::Schriften{};
    p.schriften->liste = "Menlo";
    auto neu = ap::laden_in_text(settings, "Mono", p);
    ASSERT_TRUE(neu);
    auto e = einstellungen::aus_text(*neu);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->aussehen.schriften.liste, "Menlo");
    EXPECT_EQ(e->aussehen.profil, "Mono");
    // Everything but the font block and the profile line stays byte for byte.
    auto ohne = [](std::string t) {
        const auto a = t.find("  profil: ");
        t.erase(a, t.find('\n', a) - a);
        const auto s = t.find("  schriften:\n");
        t.erase(s, t.find("# Befehle") - s);
        return t;
    };
    EXPECT_EQ(ohne(*neu), ohne(settings));
    EXPECT_FALSE(ap::geaendert(e->aussehen, p));
}

TEST(Profil, FarbenOhneVorlageSetzenMacos) {
    const std::string settings = "aussehen:\n  vorlage: klassisch\n  farben: {}\n";
    ap::Profil p;
    p.farben = aussehen::Farben{};
    p.farben->text = aussehen::Farbpaar{"#112233", std::nullopt};
    auto neu = ap::laden_in_text(settings, "Blau", p);
    ASSERT_TRUE(neu);
    auto e = einstellungen::aus_text(*neu);
    ASSERT_TRUE(e) << *neu;
    EXPECT_EQ(e->aussehen.vorlage, "macos");
    ASSERT_TRUE(e->aussehen.farben.text);
    EXPECT_EQ(e->aussehen.farben.text->hell, "#112233");
    EXPECT_FALSE(ap::geaendert(e->aussehen, p));
    // The settings had no rules; a profile with exactly the default rules changes nothing.
    ap::Profil regeln;
    regeln.dateitypen = aussehen::standard_regeln();
    EXPECT_FALSE(ap::geaendert(e->aussehen, regeln));
}

}  // namespace
