/*
 * Checks the text messages two processes exchange line by line over a socket. The first tests pin
 * the pure text functions: a path into a YAML tree becomes one string and is parsed back, and
 * answer and greeting lines are split into their fields, with fallbacks for malformed input. The
 * last two run the reader against a writer thread on a socket pair, where the reader's end state
 * and the order of join and close matter.
 */
#include "lk-app/editor/leitung.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

using yaml_baum::Teil;

TEST(Leitung, AbschnittTextHinUndZurueck) {
    const yaml_baum::Pfad p{Teil::schluessel("sprungleiste"), Teil::schluessel("eintraege")};
    EXPECT_EQ(leitung::abschnitt_text(p), "sprungleiste/eintraege");
    EXPECT_EQ(leitung::abschnitt_aus_text("sprungleiste/eintraege"), p);
    // A key holding "/" travels as one piece and comes back whole; an index as "#n".
    const yaml_baum::Pfad q{Teil::schluessel("a/b"), Teil::index(7)};
    // The slash inside the key is sent as the byte 0x1f, so "/" only ever separates pieces. The
    // literal is split in two because "b" is a hex digit and would otherwise be taken into the \x
    // escape.
    EXPECT_EQ(leitung::abschnitt_text(q), "a\x1f" "b/#7");
    EXPECT_EQ(leitung::abschnitt_aus_text(leitung::abschnitt_text(q)), q);
    EXPECT_EQ(leitung::abschnitt_text({}), "");
}

TEST(Leitung, AbschnittTextLesen) {
    struct Fall {
        const char* text;
        yaml_baum::Pfad erwartet;
    };
    // Empty pieces vanish. A piece is an index only if everything after "#" reads as a number that
    // fits: "#007" gives 7, while 18446744073709551616 is 2^64, one too many for 64 bits, and
    // stays a key.
    const Fall faelle[] = {
        {"a/b//#2/", {Teil::schluessel("a"), Teil::schluessel("b"), Teil::index(2)}},
        {"//a/", {Teil::schluessel("a")}},
        {"", {}},
        {"#x", {Teil::schluessel("#x")}},
        {"#-1", {Teil::schluessel("#-1")}},
        {"#", {Teil::schluessel("#")}},
        {"#+", {Teil::schluessel("#+")}},
        {"#+5", {Teil::index(5)}},
        {"#007", {Teil::index(7)}},
        {"#3a", {Teil::schluessel("#3a")}},
        {"#18446744073709551616", {Teil::schluessel("#18446744073709551616")}},
    };
    for (const auto& f : faelle) EXPECT_EQ(leitung::abschnitt_aus_text(f.text), f.erwartet) << f.text;
}

TEST(Leitung, GeklaertUndHalloLesen) {
    struct Fall {
        const char* zeile;
        std::uint64_t nummer;
        bool ja;
    };
    // The two fields fail independently: an unreadable number becomes 0 without touching the yes,
    // which needs exactly "ja" in lower case.
    const Fall faelle[] = {
        {"geklaert 7 ja", 7, true},   {"geklaert 7 JA", 7, false}, {"geklaert 7 ja ", 7, true},
        {"geklaert 7", 7, false},     {"geklaert x ja", 0, true},  {"geklaert +3 nein", 3, false},
        {"geklaert  ja", 0, true},  // the number is missing, the third word is still "ja"
    };
    for (const auto& f : faelle) {
        const auto g = leitung::geklaert_lesen(f.zeile);
        EXPECT_EQ(g.nummer, f.nummer) << f.zeile;
        EXPECT_EQ(g.ja, f.ja) << f.zeile;
    }
    EXPECT_EQ(leitung::hallo_lesen("hallo 12-3 456").id, "12-3");
    EXPECT_EQ(leitung::hallo_lesen("hallo 12-3 456").pid, 456u);
    EXPECT_EQ(leitung::hallo_lesen("hallo 12-3").pid, 0u);
    // Only the first space splits, so a path containing spaces stays whole.
    const auto [w, r] = leitung::wort_und_rest("gesichert /a b/c d.txt");
    EXPECT_EQ(w, "gesichert");
    EXPECT_EQ(r, "/a b/c d.txt");
}

TEST(Leitung, ZeilenUeberEinenSocket) {
    int fd[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0);
    std::thread schreiber([&] {
        EXPECT_TRUE(leitung::schreiben(fd[0], leitung::ohne_zeilenumbruch("eins\nzwei")));
        // A long line in many small pieces.
        const std::string lang(20000, 'x');
        // 61 writes, the last of 20 bytes: the reader has to join pieces until the line feed.
        for (std::size_t i = 0; i < lang.size(); i += 333) (void)::write(fd[0], lang.data() + i, std::min<std::size_t>(333, lang.size() - i));
        (void)::write(fd[0], "\n", 1);
        (void)::write(fd[0], "\xff\xfe\n", 3);  // not UTF-8: ends the reader
        // Valid, but behind the bad line: the second nullopt below shows that the reader stays
        // ended.
        leitung::schreiben(fd[0], "danach");
        ::close(fd[0]);
    });
    leitung::Leser l(fd[1]);
    EXPECT_EQ(l.naechste(), "eins zwei");
    EXPECT_EQ(l.naechste(), std::string(20000, 'x'));
    EXPECT_EQ(l.naechste(), std::nullopt);
    EXPECT_EQ(l.naechste(), std::nullopt);
    // Joined before the reading end closes, since a plain write to a closed peer would raise
    // SIGPIPE.
    schreiber.join();
    ::close(fd[1]);
}

TEST(Leitung, EndloseZeileBeendetDieVerbindung) {
    int fd[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0);
    std::thread schreiber([&] {
        const std::string stueck(4096, 'y');
        // Never a line feed; the reader must give up once the line is too long, not read for ever.
        for (int i = 0; i < 40; ++i)
            // The reader may close first: a failed send, not SIGPIPE, ends the writer.
            if (::send(fd[0], stueck.data(), stueck.size(), MSG_NOSIGNAL) <= 0) break;
        ::close(fd[0]);
    });
    leitung::Leser l(fd[1]);
    EXPECT_EQ(l.naechste(), std::nullopt);
    ::close(fd[1]);
    // Here the close comes first: a writer blocked on a full buffer is released by it, and the
    // join can return.
    schreiber.join();
}

}  // namespace
