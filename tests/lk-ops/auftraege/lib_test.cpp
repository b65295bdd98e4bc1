/*
 * Checks the helpers around a file job: titles, cancel flags, target pairs, size counts, path
 * tests and answer names. Tests that touch the disk build their own small tree in a TestOrdner and
 * derive the expected paths from it, so they don't depend on one another. Errors from ziele are
 * compared as exact text, so rewording a message fails here.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include "gemeinsam/testordner.h"
#include "lk-ops/auftraege/lib.h"

namespace fs = std::filesystem;
using namespace lk_ops;

TEST(Auftrag, TitelJeArt) {
    entpacken::Entpackauftrag ganz, teil;
    teil.auswahl = {"a/b.txt"};
    // The title depends on the content as well as the kind: one archive with a selection among
    // several is enough to turn "Entpacken" into "Aus Archiv kopieren", and verschieben or a set
    // ablage changes it too.
    const std::vector<std::pair<Auftrag, std::string_view>> faelle = {
        {{Auftrag::Kopieren{}}, "Kopieren"},
        {{Auftrag::Verschieben{}}, "Verschieben"},
        {{Auftrag::Papierkorb{}}, "In den Papierkorb"},
        {{Auftrag::Loeschen{}}, "Löschen"},
        {{Auftrag::NetzPapierkorb{}}, "In den Papierkorb"},
        {{Auftrag::Packen{}}, "Packen"},
        {{Auftrag::Entpacken{{ganz}}}, "Entpacken"},
        {{Auftrag::Entpacken{{ganz, teil}}}, "Aus Archiv kopieren"},
        {{herunterladen::Herunterladen{}}, "Herunterladen"},
        {{herunterladen::Herunterladen{.verschieben = true}}, "Verschieben"},
        {{server::Hochladen{}}, "Hochladen"},
        {{server::Hochladen{.verschieben = true}}, "Verschieben"},
        {{Auftrag::ServerLoeschen{}}, "Löschen"},
        {{Auftrag::ServerLoeschen{.ablage = "/x"}}, "In den Papierkorb"},
        {{Auftrag::ServerVerschieben{}}, "Verschieben"},
        {{Auftrag::ServerZuServer{}}, "Kopieren"},
        {{Auftrag::ServerZuServer{.verschieben = true}}, "Verschieben"},
    };
    for (const auto& [a, t] : faelle) EXPECT_EQ(a.titel(), t) << a.art.index();
    // A new alternative in Art fails here until the number is raised, a reminder to give it a row
    // above.
    EXPECT_EQ(std::variant_size_v<Auftrag::Art>, 12u);
}

TEST(Abbruch, KopienTeilenDieFlaggen) {
    const Abbruch a = Abbruch::neu();
    // Copied before any flag is set, so what b sees later can only come from shared state.
    const Abbruch b = a;
    EXPECT_FALSE(b.abgebrochen());
    a.abbrechen();
    EXPECT_TRUE(b.abgebrochen());
    // Cancelling must not raise the separate flag that jetzt_verbinden sets.
    EXPECT_FALSE(b.jetzt_nehmen());
    a.jetzt_verbinden();
    EXPECT_TRUE(b.jetzt_nehmen());
    EXPECT_FALSE(a.jetzt_nehmen());  // read and cleared in one step
}

TEST(Ziele, Faelle) {
    lktest::TestOrdner t;
    const std::string x = t.ordner("x").string();
    const std::string a = t.datei("x/a.txt", "1").string();
    const std::string b = t.datei("x/b.txt", "2").string();
    t.ordner("x/neu_da");

    // A relative target is resolved against the folder of the source; with one source, a name that
    // doesn't exist yet becomes the new file name.
    auto r = ziele({a}, "b2.txt");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (std::vector<Paar>{{a, x + "/b2.txt"}}));

    // Several sources need an existing folder as target, and each keeps its own last name in it.
    r = ziele({a, b}, "neu_da");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (std::vector<Paar>{{a, x + "/neu_da/a.txt"}, {b, x + "/neu_da/b.txt"}}));

    EXPECT_EQ(ziele({a, b}, b).error(), b + " ist kein Ordner");
    EXPECT_EQ(ziele({a, b}, "fehlt").error(), x + "/fehlt ist kein Ordner");
    // The trailing slash demands a folder, so even a single source is not renamed to "neu".
    EXPECT_EQ(ziele({a}, "neu/").error(), "Den Ordner " + x + "/neu/ gibt es nicht");
    EXPECT_EQ(ziele({}, "x").error(), "Nichts ausgewählt");
    EXPECT_EQ(ziele({a}, "").error(), "Kein Ziel angegeben");
    EXPECT_EQ(ziele({"/"}, x).error(), "/ hat keinen Namen");
}

TEST(Umfang, ZaehltOhneVerweiseZuFolgen) {
    lktest::TestOrdner t;
    t.datei("baum/a", "12345");
    t.datei("baum/unter/b", "678");
    t.ordner("leer");
    fs::create_directory_symlink(t / "baum", t / "verweis");
    // Two files with 5 + 3 = 8 bytes; the folder "unter" is not counted as an item.
    EXPECT_EQ(umfang((t / "baum").string()), (std::pair<std::uint64_t, std::uint64_t>{2, 8}));
    // Links and FIFOs inside are items without bytes, whatever they point at.
    fs::create_symlink(t / "baum/a", t / "baum/zu_a");
    // Points back to its own ancestor, so following it would loop.
    fs::create_directory_symlink(t / "baum", t / "baum/unter/zurueck");
    ASSERT_EQ(::mkfifo((t / "baum/rohr").c_str(), 0600), 0);
    // The two files plus two links and the FIFO make 5 items, still with 8 bytes.
    EXPECT_EQ(umfang((t / "baum").string()), (std::pair<std::uint64_t, std::uint64_t>{5, 8}));
    EXPECT_EQ(umfang((t / "verweis").string()), (std::pair<std::uint64_t, std::uint64_t>{1, 0}));
    EXPECT_EQ(umfang((t / "leer").string()), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    EXPECT_EQ(umfang((t / "fehlt").string()), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
}

TEST(LiegtIn, VergleichtNachBestandteilen) {
    lktest::TestOrdner t;
    t.ordner("a/b/c");
    t.ordner("a/bc");
    const std::string ab = (t / "a/b").string();
    EXPECT_TRUE(liegt_in(ab, (t / "a/b/c/d").string()));
    EXPECT_TRUE(liegt_in(ab, ab));
    // "a/bc" begins with the text "a/b" but is a sibling, which a plain prefix comparison would
    // get wrong.
    EXPECT_FALSE(liegt_in(ab, (t / "a/bc").string()));
    EXPECT_FALSE(liegt_in(ab, (t / "a/bc/x").string()));
    fs::create_directory_symlink(t / "a/b", t / "zu_b");
    // The paths share no such prefix as text; the link has to be resolved first.
    EXPECT_TRUE(liegt_in((t / "zu_b").string(), (t / "a/b/c").string()));
}

TEST(Pfade, ElternUndName) {
    EXPECT_EQ(elternordner("/x/a.txt"), "/x");
    EXPECT_EQ(elternordner("/a"), "/");
    EXPECT_EQ(elternordner("/"), std::nullopt);
    EXPECT_EQ(letzter_name("/x/a.txt/"), "a.txt");
    EXPECT_EQ(letzter_name("/"), std::nullopt);
    EXPECT_EQ(pfad_verbinden("/", "a"), "/a");
    EXPECT_EQ(pfad_verbinden("/x", "a"), "/x/a");
}

TEST(Antworten, NamenWieImProtokoll) {
    EXPECT_EQ(name(Konflikt::Ueberschreiben), "Ueberschreiben");
    EXPECT_EQ(name(Konflikt::Umbenennen), "Umbenennen");
    EXPECT_EQ(name(BeiFehler::Wiederholen), "Wiederholen");
}
