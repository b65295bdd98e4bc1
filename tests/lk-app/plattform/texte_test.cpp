#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lk-app/plattform/texte.h"

namespace {

struct Fall {
    std::string vorher;
    std::string nachher;
};

}  // namespace

TEST(Texte, LinuxFormEchterTexte) {
    const std::vector<Fall> faelle = {
        {"Im Finder zeigen", "Im Dateimanager zeigen"},
        {"Sichern (⌘S)", "Sichern (Strg+S)"},
        {"⌥⇧F5", "Alt+⇧F5"},
        {"Bitte einen Ordner auf dem Mac als Ziel angeben", "Bitte einen Ordner auf dem Rechner als Ziel angeben"},
        {"Zu groß für den Papierkorb dieses Macs ({} MB, Grenze {} MB). Nichts gelöscht; ⇧F8 löscht endgültig.",
         "Zu groß für den Papierkorb dieses Rechners ({} MB, Grenze {} MB). Nichts gelöscht; ⇧F8 löscht endgültig."},
        {"Der Finder konnte den Ordner nicht zeigen.", "Der Dateimanager konnte den Ordner nicht zeigen."},
        {"macOS-Metadaten mitnehmen (Tags, Finder-Infos)", "System-Metadaten mitnehmen (Tags, Dateimanager-Infos)"},
        {"Larkspan läuft aus einem vorübergehenden Ordner von macOS. Bitte zuerst nach „Programme“ verschieben.",
         "Larkspan läuft aus einem vorübergehenden Ordner des Systems. Bitte zuerst nach „Programme“ verschieben."},
        {"macOS", "System"},
        {"{} macOS", "{} System"},
        {"Larkspan {}\nmacOS {} ({})\nModell {}", "Larkspan {}\nSystem {} ({})\nModell {}"},
    };
    for (const Fall& f : faelle) EXPECT_EQ(texte::linux_form(f.vorher), f.nachher);
}

// A phrase wins over the shorter phrase or word inside it.
TEST(Texte, LaengstePhraseZuerst) {
    const std::vector<Fall> faelle = {
        {"Passwörter bleiben im Schlüsselbund von macOS.", "Passwörter bleiben im Schlüsselbund des Systems."},
        {"{} ist von macOS belegt: „{}“.", "{} ist vom System belegt: „{}“."},
        {"Von macOS belegt: {}.", "Vom System belegt: {}."},
        {"Ordner von macOS", "Ordner des Systems"},
        {"Freigabe, eingebunden von macOS unter /Volumes", "Freigabe, eingebunden vom System unter /Volumes"},
        {"bei „Bewegung reduzieren“ in macOS nie", "bei „Bewegung reduzieren“ im System nie"},
        {"Gesperrte Tasten fängt macOS ab", "Gesperrte Tasten fängt das System ab"},
        {"⌃⌘F", "Strg+F"},
        {"⌘⌃F", "Strg+F"},
        {"⌃F", "Strg+F"},
        {"⇧⌘S", "⇧Strg+S"},
        {"in den Papierkorb des Macs", "in den Papierkorb des Rechners"},
    };
    for (const Fall& f : faelle) EXPECT_EQ(texte::linux_form(f.vorher), f.nachher);
}

TEST(Texte, SatzanfangGross) {
    EXPECT_EQ(texte::linux_form("macOS kann „{}“ nicht öffnen."), "Das System kann „{}“ nicht öffnen.");
    EXPECT_EQ(texte::linux_form("Fehler. macOS meldet Fehler {}"), "Fehler. Das System meldet Fehler {}");
    EXPECT_EQ(texte::linux_form("eins\nmacOS meldet"), "eins\nDas System meldet");
}

// Only whole words change; names and other words that merely contain one stay.
TEST(Texte, NurGanzeWoerter) {
    for (const char* text : {"Contents/MacOS", "Macht aus auskommentierten Einträgen echte Einträge",
                             "com.apple.metadata:kMDItemFinderComment", "finder (Icons) oder einfach", "Macintosh",
                             "iMac", "Systemeinstellungen → Tastatur", "", "⇧F8"})
        EXPECT_EQ(texte::linux_form(text), text);
}

TEST(Texte, Tastenname) {
    EXPECT_EQ(texte::tastenname({.alt = true, .umschalt = true}, "F5"), texte::linux_form("⌥⇧F5"));
    EXPECT_EQ(texte::tastenname({.strg = true}, "S"), "Strg+S");
    EXPECT_EQ(texte::tastenname({.strg = true, .alt = true, .umschalt = true}, "F5"), "Strg+Alt+⇧F5");
    EXPECT_EQ(texte::tastenname({}, "F3"), "F3");
}
