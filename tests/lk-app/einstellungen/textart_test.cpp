/*
 * Pins down how a path or a run of bytes is sorted into text or not text, together with the reason
 * given for the answer. Two tests write small files into a temporary folder and classify them by
 * path, one asks for paths that can't be read, and the last hands bytes straight to the content
 * check with a flag telling whether they were cut off.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "gemeinsam/testordner.h"
#include "lk-app/einstellungen/textart.h"

using textart::Art;

TEST(Textart, NachEndung) {
    lktest::TestOrdner ordner;
    // The extension decides before the bytes are read: these files hold plain text.
    const std::pair<const char*, const char*> faelle[] = {
        {"bild.png", "Typ Bild"},          {"foto.JPG", "Typ Bild"},
        {"lied.mp3", "Typ Audio/Video"},   {"film.mp4", "Typ Audio/Video"},
        {"doku.pdf", "Typ PDF"},           {"paket.zip", "Typ Archiv"},
        {"paket.tar.gz", "Typ Archiv"},    {"paket.7z", "Typ Archiv"},
        {"brief.docx", "Typ Office-Dokument"}, {"tabelle.ods", "Typ OpenDocument"},
        {"alt.doc", "Typ Word-Dokument"},  {"alt.xls", "Typ Excel-Dokument"},
        {"alt.ppt", "Typ PowerPoint-Dokument"}, {"text.rtf", "Typ RTF"},
        {"schrift.ttf", "Typ Schrift"},
    };
    for (const auto& [name, grund] : faelle) {
        const auto p = ordner.datei(name, "nur Text");
        EXPECT_EQ(textart::entscheiden(p.string()), (Art{false, grund})) << name;
    }
}

TEST(Textart, NachInhalt) {
    lktest::TestOrdner ordner;
    // Long enough to pass the limit of 65536 bytes: a zero byte at index 65535 still counts as
    // binary, one at 66000 isn't seen any more. The ä has its first byte at index 65535 and its
    // second at 65536, so only half of it is read.
    const std::string lang(70000, 'a');
    std::string geschnitten(65535, 'a');
    geschnitten += "\xC3\xA4";  // "ä" across the limit
    std::string null_danach = lang;
    null_danach[66000] = '\0';
    std::string null_davor = lang;
    null_davor[65535] = '\0';
    // F4 90 80 80 would be U+110000, past the last code point, and ED A0 80 a surrogate, so both
    // fail as UTF-8. A short file ending in half a character fails too, since nothing was cut off
    // there.
    const std::tuple<const char*, std::string, Art> faelle[] = {
        {"leer.gibtsnicht", "", {true, "leere Datei"}},
        {"ohne_endung", "Grüße\n", {true, "UTF-8-Text"}},
        {"notiz.txt", "Grüße\n", {true, "UTF-8-Text"}},
        {"skript.sh", "#!/bin/sh\necho hi\n", {true, "UTF-8-Text"}},
        {"daten.bin", std::string("ab\0cd", 5), {false, "Binärdaten"}},
        {"latin.txt", "Gr\xFC\xDF" "e\n", {false, "kein UTF-8"}},
        {"abgeschnitten.txt", "abc\xC3", {false, "kein UTF-8"}},
        {"lang.txt", geschnitten, {true, "UTF-8-Text"}},
        {"null_spaet.txt", null_danach, {true, "UTF-8-Text"}},
        {"null_frueh.txt", null_davor, {false, "Binärdaten"}},
        {"ueberlang.txt", "\xF4\x90\x80\x80", {false, "kein UTF-8"}},
        {"ersatz.txt", "\xED\xA0\x80", {false, "kein UTF-8"}},
    };
    for (const auto& [name, inhalt, art] : faelle) {
        const auto p = ordner.datei(name, inhalt);
        EXPECT_EQ(textart::entscheiden(p.string()), art) << name;
    }
}

TEST(Textart, NichtLesbar) {
    lktest::TestOrdner ordner;
    EXPECT_EQ(textart::entscheiden((ordner / "fehlt").string()),
              (Art{false, "nicht lesbar: No such file or directory (os error 2)"}));
    EXPECT_EQ(textart::entscheiden(ordner.pfad().string()),
              (Art{false, "nicht lesbar: Is a directory (os error 21)"}));
}

TEST(Textart, AbgeschnittenesZeichenNurAmEnde) {
    // E2 82 opens a three-byte character. It is forgiven only at the very end of cut input; with
    // an x after it even cut input fails.
    EXPECT_EQ(textart::nach_inhalt("ab\xE2\x82", true), (Art{true, "UTF-8-Text"}));
    EXPECT_EQ(textart::nach_inhalt("ab\xE2\x82", false), (Art{false, "kein UTF-8"}));
    EXPECT_EQ(textart::nach_inhalt("ab\xE2\x82x", true), (Art{false, "kein UTF-8"}));
}
