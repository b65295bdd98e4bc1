/*
 * Converts older TOML settings to YAML through konfig::alte_uebernehmen() and compares the whole
 * folder and the returned messages with what is expected. One table of cases drives most of this:
 * a case lays out its files, may arm a failure for one step, runs the takeover and then names the
 * files that should have been added. A separate test runs the takeover twice to show that an
 * existing YAML file is kept.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gemeinsam/konfigordner.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/konfig_naht.h"
#include "lk-vfs/lib.h"

namespace fs = std::filesystem;

namespace {

// A file's content, or "-> target" for a symbolic link.
using Dateien = std::map<std::string, std::string>;

// Taking the whole folder as one map lets a single comparison catch missing, extra and changed
// files, whatever order the iterator yields.
Dateien bestand(const fs::path& ordner) {
    Dateien d;
    for (const auto& e : fs::directory_iterator(ordner)) {
        const std::string name = e.path().filename().string();
        // The link test comes first: following a dead link would give "(unlesbar)" and lose the
        // target that the cases compare.
        if (e.is_symlink()) d[name] = "-> " + fs::read_symlink(e.path()).string();
        else d[name] = konfig::lesen(e.path()).value_or("(unlesbar)");
    }
    return d;
}

constexpr std::string_view ZUSTAND_TOML = "aktive_seite = 0\n[[seiten]]\naktiv = 0\nreiter = [\"/\"]\n";
constexpr std::string_view ZUSTAND_YAML = "aktive_seite: 0\nseiten:\n- aktiv: 0\n  reiter:\n  - \"/\"\n";
constexpr std::string_view FAV_TOML = "[[favorit]]\nname = \"Wurzel\"\npfad = \"/\"\n";
constexpr std::string_view FAV_YAML =
    "# Favoriten von Larkspan. Die ersten neun erreicht man mit Strg+1 bis Strg+9.\n"
    "favoriten:\n- name: Wurzel\n  pfad: /\n";
constexpr std::string_view EINST_TOML = "[updates]\nabstand_stunden = 48\n";

struct Fall {
    std::string_view titel;
    Dateien vorher;
    konfig::naht::Schritt naht = konfig::naht::Schritt::Keiner;
    int fehler = 0;
    Dateien dazu;                     // files the run adds
    std::vector<std::string> meldungen;  // "{}" stands for the folder
};

class AlteUebernehmen : public ::testing::Test {
protected:
    // Runs after an early exit from a test too, so an armed failure cannot reach the next one.
    void TearDown() override { konfig::naht::fehler_bei(konfig::naht::Schritt::Keiner, 0); }
};

TEST_F(AlteUebernehmen, DateienVorherNachher) {
    // The expected YAML and error text come from aus_toml itself, so these cases check the
    // takeover and not the conversion of the settings.
    const std::string einst_yaml = einstellungen::aus_toml(EINST_TOML).value();
    const std::string farben_fehler = einstellungen::aus_toml("farben = 1\n").error();
    const std::string zustand_fehler = "TOML parse error at line 1, column 1\n  |\n1 | \n  | ^\nmissing field `aktive_seite`\n";
    // In the two cases where the YAML name is already taken, the TOML cannot be parsed. An attempt
    // to convert it would yield a message, so the empty message list shows that it was not tried.
    const std::vector<Fall> faelle = {
        {"nichts da", {}, {}, 0, {}, {}},
        {"nur der Reiterzustand", {{"zustand.toml", std::string(ZUSTAND_TOML)}}, {}, 0,
         {{"zustand.yaml", std::string(ZUSTAND_YAML)}}, {}},
        {"alle drei",
         {{"einstellungen.toml", std::string(EINST_TOML)},
          {"favoriten.toml", std::string(FAV_TOML)},
          {"zustand.toml", std::string(ZUSTAND_TOML)}},
         {}, 0,
         {{"einstellungen.yaml", einst_yaml},
          {"favoriten.yaml", std::string(FAV_YAML)},
          {"zustand.yaml", std::string(ZUSTAND_YAML)}},
         {}},
        {"leere YAML-Datei gilt", {{"einstellungen.yaml", ""}, {"einstellungen.toml", "kaputt ="}}, {}, 0, {}, {}},
        {"toter Verweis gilt", {{"einstellungen.yaml", "-> weg.yaml"}, {"einstellungen.toml", "kaputt ="}}, {}, 0, {}, {}},
        {"Einstellungen scheitern, Favoriten nicht",
         {{"einstellungen.toml", "farben = 1\n"}, {"favoriten.toml", std::string(FAV_TOML)}}, {}, 0,
         {{"favoriten.yaml", std::string(FAV_YAML)}},
         {"{}/einstellungen.toml: " + farben_fehler}},
        {"zwei Fehler in Reihenfolge",
         {{"zustand.toml", ""}, {"einstellungen.toml", "a = \"\xff\"\n"}}, {}, 0, {},
         {"{}/einstellungen.toml: stream did not contain valid UTF-8", "{}/zustand.toml: " + zustand_fehler}},
        {"unlesbar", {{"favoriten.toml", std::string(FAV_TOML)}}, konfig::naht::Schritt::Lesen, EACCES, {},
         {"{}/favoriten.toml: " + lk_vfs::IoFehler::aus_errno(EACCES).anzeige()}},
        {"Schreiben scheitert", {{"zustand.toml", std::string(ZUSTAND_TOML)}}, konfig::naht::Schritt::Schreiben, ENOSPC,
         {}, {"{}/zustand.yaml: " + lk_vfs::IoFehler::aus_errno(ENOSPC).anzeige()}},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::string(f.titel));
        lktest::KonfigOrdner k;
        // Some cases place no file or only a link, and both create_symlink and the iterator in
        // bestand need the folder to exist.
        fs::create_directories(k.ordner());
        for (const auto& [name, inhalt] : f.vorher) {
            if (inhalt.starts_with("-> ")) fs::create_symlink(inhalt.substr(3), k / name);
            else k.datei(name, inhalt);
        }
        konfig::naht::fehler_bei(f.naht, f.fehler);
        const auto meldungen = konfig::alte_uebernehmen();
        // Disarmed before bestand runs, because that reads through konfig::lesen as well.
        konfig::naht::fehler_bei(konfig::naht::Schritt::Keiner, 0);

        Dateien erwartet = f.vorher;  // the older files stay as they were, byte for byte
        // insert keeps entries that already exist, so a case cannot hide a changed older file
        // behind an entry in `dazu`.
        erwartet.insert(f.dazu.begin(), f.dazu.end());
        EXPECT_EQ(bestand(k.ordner()), erwartet);
        std::vector<std::string> soll;
        // The messages are format strings here, so a brace in an error text would be taken as a
        // placeholder.
        for (const auto& m : f.meldungen) soll.push_back(fmt::format(fmt::runtime(m), k.ordner().string()));
        EXPECT_EQ(meldungen, soll);
    }
}

// The YAML file is linked in exclusively, so a file that appears under its name is never replaced: a second
// run finds it and leaves it.
TEST_F(AlteUebernehmen, NurEinmal) {
    lktest::KonfigOrdner k;
    k.datei("zustand.toml", ZUSTAND_TOML);
    EXPECT_TRUE(konfig::alte_uebernehmen().empty());
    // This differs from what the conversion of zustand.toml yields, so a second takeover would
    // show in the content.
    k.datei("zustand.yaml", "eigene Datei\n");
    EXPECT_TRUE(konfig::alte_uebernehmen().empty());
    EXPECT_EQ(konfig::lesen(k / "zustand.yaml").value(), "eigene Datei\n");
}

}  // namespace
