// Choosers of the form: kinds, messages, and writing a chosen path (with the key file's login switch).
#include <gtest/gtest.h>

#include "lk-app/formular/yaml_formular_wahl.h"

using namespace yaml_formular;
using yaml_baum::Dokument;
using yaml_baum::Format;
using yaml_baum::Pfad;
using yaml_baum::Stil;
using yaml_baum::Teil;

namespace {

TEST(Waehler, ArtenUndNachrichten) {
    EXPECT_EQ(waehler_fuer("schluessel"), Waehler::Schluessel);
    EXPECT_EQ(waehler_fuer("freigabe"), Waehler::Freigabe);
    EXPECT_EQ(waehler_fuer("farbe"), std::nullopt);
    // The key file has a sentence of its own here, without the title in front. The program chooser
    // puts the title and a colon before its text, which then starts in lower case.
    EXPECT_EQ(waehler_nachricht(Waehler::Schluessel, std::string("Schlüssel")),
              "Schlüsseldatei wählen (der private Schlüssel, nicht .pub)");
    EXPECT_EQ(waehler_nachricht(Waehler::Ordner, std::nullopt), "Ordner wählen");
    EXPECT_EQ(waehler_nachricht(Waehler::Programm, std::string("Terminal")), "Terminal: programm wählen");
    // The total is named only when the list is cut: 3 shares fit, while of 12 only the first 10
    // are offered.
    EXPECT_EQ(freigaben_nachricht("nas", 3), "Freigaben auf nas:");
    EXPECT_EQ(freigaben_nachricht("nas", 12), "Freigaben auf nas (die ersten 10 von 12):");
}

// Entry a logs in by agent and must be switched; entry b already uses a key file, so nothing is
// left to switch.
const std::string VERBINDUNGEN =
    "verbindungen:\n"
    "  - name: a\n"
    "    anmeldung: agent\n"
    "    schluessel: ''\n"
    "  - name: b\n"
    "    anmeldung: schluessel\n"
    "    schluessel: ~/.ssh/alt\n";

TEST(PfadEintragen, SchluesseldateiStelltAnmeldungUm) {
    auto d = Dokument::lesen_als(VERBINDUNGEN, Format::Yaml);
    ASSERT_TRUE(d);
    const Pfad a{Teil::schluessel("verbindungen"), Teil::index(0), Teil::schluessel("schluessel")};
    // The last argument asks for the login switch, and second in the result tells whether the
    // login was changed. The new text comes back in first while d itself stays as read, so the
    // later calls start from the same text again.
    auto r = pfad_eintragen(*d, a, "~/.ssh/id_ed25519", Stil::Einfach, true);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->second);
    EXPECT_EQ(r->first,
              "verbindungen:\n"
              "  - name: a\n"
              "    anmeldung: schluessel\n"
              "    schluessel: '~/.ssh/id_ed25519'\n"
              "  - name: b\n"
              "    anmeldung: schluessel\n"
              "    schluessel: ~/.ssh/alt\n");
    const Pfad b{Teil::schluessel("verbindungen"), Teil::index(1), Teil::schluessel("schluessel")};
    // Plain style is asked for, but ": " inside a plain value would read as a mapping, so the
    // value gets single quotes.
    r = pfad_eintragen(*d, b, "/k: x", Stil::Schlicht, true);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->second);
    EXPECT_NE(r->first.find("    schluessel: '/k: x'\n"), std::string::npos) << r->first;
    // Without the flag the login stays as it is.
    r = pfad_eintragen(*d, a, "/x", std::nullopt, false);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->second);
    EXPECT_NE(r->first.find("anmeldung: agent"), std::string::npos);
}

TEST(PfadEintragen, FehlenderSchluesselUndFehlschlag) {
    auto d = Dokument::lesen_als("v:\n  - name: a\n", Format::Yaml);
    ASSERT_TRUE(d);
    // Neither key exists in the entry. Both are added at its end, the path first and the login
    // after it.
    auto r = pfad_eintragen(*d, {Teil::schluessel("v"), Teil::index(0), Teil::schluessel("schluessel")}, "/k", std::nullopt, true);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->second);
    EXPECT_EQ(r->first, "v:\n  - name: a\n    schluessel: /k\n    anmeldung: schluessel\n");
    // The list has one entry, so index 5 leads nowhere and there is no result.
    EXPECT_FALSE(pfad_eintragen(*d, {Teil::schluessel("v"), Teil::index(5), Teil::schluessel("x")}, "/k", std::nullopt, false));
}

}  // namespace
