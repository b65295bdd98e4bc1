/*
 * Checks the life of an appearance profile: reading it from a name or from text, checking and
 * deriving names, listing the profile folder, and merging a profile into the settings text. The
 * merge tests share one path: settings text and profile go through laden_in_text, the result is
 * parsed again with aus_text, and geaendert must then find no difference. Comparing raw text as
 * well as parsed values matters, because a merge that rewrote untouched lines would still parse to
 * the right values.
 */
#include <gtest/gtest.h>

#include <functional>

#include "gemeinsam/konfigordner.h"
#include "gemeinsam/texte.h"
#include "lk-app/aussehen/aussehen_profil.h"
#include "lk-app/einstellungen/einstellungen.h"

namespace ap = aussehen_profil;

namespace {

TEST(Profil, VorlagenBrauchenKeineDatei) {
    lktest::KonfigOrdner k;
    auto p = ap::lesen("kontrast");
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->vorlage, "kontrast");
    // Compared with an optional, so this also fails if the colours are absent: a template yields a
    // default colour set, not a missing one.
    EXPECT_EQ(p->farben, aussehen::Farben{});
    auto fehlt = ap::lesen("Abend");
    ASSERT_FALSE(fehlt);
    EXPECT_TRUE(fehlt.error().starts_with("Profil „Abend“: ")) << fehlt.error();
}

TEST(Profil, AusText) {
    // Valid text with a name alone is refused, while a single font entry, as in the last case
    // below, is enough.
    EXPECT_EQ(ap::aus_text("name: x\n").error(), "Das Profil enthält weder Farben noch Dateitypen noch Schriften.");
    EXPECT_EQ(ap::aus_text("vorlage: bunt\n").error(), "aussehen.vorlage: bunt gibt es nicht");
    EXPECT_TRUE(ap::aus_text("profil: x\n").error().starts_with("Kein gültiges Profil: "));
    EXPECT_TRUE(ap::aus_text("schriften:\n  liste: Menlo\n"));
}

TEST(Profil, NamenPruefen) {
    EXPECT_EQ(ap::name_pruefen("  ").error(), "Der Name ist leer.");
    EXPECT_EQ(ap::name_pruefen(".x").error(), "Der Name darf keine / : \\ enthalten und nicht mit einem Punkt beginnen.");
    // Outer blanks are cut and letter case is ignored before the comparison; the message quotes
    // the trimmed name.
    EXPECT_EQ(ap::name_pruefen(" KLASSISCH ").error(), "„KLASSISCH“ heißt schon eine feste Vorlage.");
    EXPECT_EQ(ap::name_pruefen("hoher kontrast").error(), "„hoher kontrast“ heißt schon eine feste Vorlage.");
    std::string sechzig;
    // The umlaut takes two bytes in UTF-8, so these 60 characters are 120 bytes: the limit must
    // count characters, not bytes.
    for (int i = 0; i < 60; ++i) sechzig += "ä";
    EXPECT_EQ(ap::name_pruefen(sechzig), sechzig);
    EXPECT_EQ(ap::name_pruefen(sechzig + "a").error(), "Der Name ist zu lang (höchstens 60 Zeichen).");
}

TEST(Profil, ImportUndKopieNamen) {
    EXPECT_EQ(ap::importname({}, "/x/2024-05-01-Larkspan-Profil-Abend-Backup.yaml"), "Abend");
    // A repeated backup suffix is removed completely, so exporting an imported profile again does
    // not pile up suffixes in its name.
    EXPECT_EQ(ap::importname({}, "/x/2024-05-01-Larkspan-Profil-Abend-Backup-Backup.yaml"), "Abend");
    EXPECT_EQ(ap::importname({}, "/x/mein.yaml"), "mein");
    ap::Profil p;
    p.name = " Nacht ";
    // A name inside the profile wins over the file name and is trimmed.
    EXPECT_EQ(ap::importname(p, "/x/egal.yaml"), "Nacht");
    lktest::TestOrdner t;
    EXPECT_EQ(ap::kopie_name(t.pfad(), "macos"), "macOS Kopie");
    // The content is not a valid profile; the mere presence of the file makes the name taken, and
    // the next copy gets the number 2.
    t.datei("macOS Kopie.yaml", "x");
    EXPECT_EQ(ap::kopie_name(t.pfad(), "macos"), "macOS Kopie 2");
    EXPECT_EQ(ap::exportname("Abend", "2024-05-01"), "2024-05-01-Larkspan-Profil-Abend-Backup.yaml");
}

TEST(Profil, ListeUndSchreiben) {
    lktest::KonfigOrdner k;
    EXPECT_TRUE(ap::liste().empty());
    for (const char* n : {"beta", "Alpha", "gamma"}) EXPECT_FALSE(ap::schreiben_in(ap::ordner(), n, "schriften: {}\n"));
    // Neither a dot file nor one with an upper-case extension may turn up in the list.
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
        // The line break stays, so both texts keep an equal number of lines here. A text without a
        // profile line would make erase throw, as the position is then npos.
        const auto a = t.find("  profil: ");
        t.erase(a, t.find('\n', a) - a);
        const auto s = t.find("  schriften:\n");
        // The cut ends at the commands heading, so anything between the font block and that
        // heading is not compared.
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
    // The colours come without a template, so the klassisch of the old settings must not stay
    // underneath them.
    EXPECT_EQ(e->aussehen.vorlage, "macos");
    ASSERT_TRUE(e->aussehen.farben.text);
    EXPECT_EQ(e->aussehen.farben.text->hell, "#112233");
    EXPECT_FALSE(ap::geaendert(e->aussehen, p));
    // The settings had no rules; a profile with exactly the default rules changes nothing.
    ap::Profil regeln;
    regeln.dateitypen = aussehen::standard_regeln();
    // The settings still hold the text colour loaded above and this profile has no colours: parts
    // a profile lacks do not count as a change.
    EXPECT_FALSE(ap::geaendert(e->aussehen, regeln));
}

// The text without the lines of one block: its key line (as given) and the more deeply indented lines
// right after it.
std::string ohne_block(const std::string& text, const std::string& schluessel_zeile) {
    const auto a = text.find(schluessel_zeile + "\n");
    if (a == std::string::npos) return text;
    const std::size_t tiefe = schluessel_zeile.find_first_not_of(' ');
    std::size_t e = a + schluessel_zeile.size() + 1;
    while (e < text.size()) {
        const std::size_t zeilenende = text.find('\n', e);
        const std::string_view z(text.data() + e, (zeilenende == std::string::npos ? text.size() : zeilenende) - e);
        // For a key indented by 2, a line indented by 4 belongs to the block and one indented by 2
        // ends it. An empty line ends it too, but a line of blanks only gives npos and is skipped
        // as part of the block.
        if (z.empty() || z.find_first_not_of(' ') <= tiefe) break;
        e = zeilenende == std::string::npos ? text.size() : zeilenende + 1;
    }
    return text.substr(0, a) + text.substr(e);
}

// Loading a profile into the program's own settings text changes only the values that differ, in their
// places; the same profile a second time changes nothing.
TEST(Profil, LadenAendertNurAbweichendeWerte) {
    const std::string standard = einstellungen::als_yaml(einstellungen::Einstellungen{}, {});
    const auto a = ap::aussehen_von(standard);
    ASSERT_TRUE(a);
    // The round trip through profile text gives a profile with the same values as the settings, so
    // each difference in the cases below comes from the case itself.
    const auto gesichert = ap::aus_text(ap::als_text("Eigen", *a, true, true, true));
    ASSERT_TRUE(gesichert) << gesichert.error();
    const auto mit_name = ap::profil_setzen(standard, "Eigen");
    ASSERT_TRUE(mit_name);
    // From the key line through the line of zeilenabstand; the + 1 takes in its line break.
    const std::string schriften_block = standard.substr(standard.find("  schriften:\n"),
                                                        standard.find("\n", standard.find("    zeilenabstand:")) + 1 -
                                                            standard.find("  schriften:\n"));

    struct Fall {
        // One merge: datei is the settings text before it, aendern adjusts a copy of the saved
        // profile, and erwartet is the exact text afterwards.
        const char* name;
        std::string datei;
        std::function<void(ap::Profil&)> aendern;
        std::string erwartet;  // empty: the block comes back (checked below)
    };
    const std::vector<Fall> faelle{
        {"gleiches Profil", *mit_name, [](ap::Profil&) {}, *mit_name},
        {"nur der Name fehlt", standard, [](ap::Profil&) {}, *mit_name},
        {"eine Farbe", *mit_name, [](ap::Profil& p) { p.farben->text->hell = "#112233"; },
         lktest::ersetzt(*mit_name, "    text:\n      hell: vorlage\n", "    text:\n      hell: '#112233'\n")},
        {"eine Schrift", *mit_name, [](ap::Profil& p) { p.schriften->liste = "Menlo"; },
         lktest::ersetzt(*mit_name, "    liste: system\n", "    liste: Menlo\n")},
        {"Block fehlt", ohne_block(*mit_name, "  schriften:"), [](ap::Profil&) {}, ""},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        ap::Profil p = *gesichert;
        // The aendern functions dereference these optionals unchecked, so the test has to stop
        // here if one is empty.
        ASSERT_TRUE(p.farben && p.farben->text && p.schriften);
        f.aendern(p);
        const auto erst = ap::laden_in_text(f.datei, "Eigen", p);
        ASSERT_TRUE(erst);
        if (!f.erwartet.empty()) {
            EXPECT_EQ(*erst, f.erwartet);
        } else {
            // The restored block may land in another place than before, so the rest of the text
            // and the block are compared separately.
            EXPECT_EQ(ohne_block(*erst, "  schriften:"), f.datei);
            EXPECT_NE(erst->find(schriften_block), std::string::npos) << *erst;
        }
        const auto zweit = ap::laden_in_text(*erst, "Eigen", p);
        ASSERT_TRUE(zweit);
        EXPECT_EQ(*zweit, *erst);
        const auto e = einstellungen::aus_text(*erst);
        ASSERT_TRUE(e);
        EXPECT_FALSE(ap::geaendert(e->aussehen, p));
    }
}

}  // namespace
