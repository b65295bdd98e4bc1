// Finding a file's schema, loading it, the catalog and the cache; downloads through the real curl
// against a throw-away HTTPS server on 127.0.0.1 (python3, a certificate made by openssl here).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "gemeinsam/https_server.h"
#include "gemeinsam/testordner.h"
#include "lk-app/dokumente/schema.h"
#include "lk-app/einstellungen/konfig.h"

extern char** environ;

using namespace schema;
namespace fs = std::filesystem;

namespace {

// HOME must be set while the tests run: getenv returns null otherwise, and a std::string cannot be
// built from that.
std::string heim() { return std::getenv("HOME"); }

// An empty result counts as "not of this kind", so the optional is read only when it holds a
// value.
template <class T>
bool ist(const std::optional<Fundort>& f) {
    return f && std::holds_alternative<T>(*f);
}

TEST(SchemaFinden, Kommentare) {
    const fs::path datei = "/ordner/datei.yaml";
    auto f = finden(datei, "# yaml-language-server: $schema=https://example.org/s.json\na: 1\n");
    ASSERT_TRUE(ist<Adresse>(f));
    EXPECT_EQ(std::get<Adresse>(*f).url, "https://example.org/s.json");
    // A relative name is resolved against the folder of the document, not the working directory:
    // neben.json beside /ordner/datei.yaml becomes /ordner/neben.json.
    f = finden(datei, "# $schema: neben.json\n");
    ASSERT_TRUE(ist<Datei>(f));
    EXPECT_EQ(std::get<Datei>(*f).pfad, fs::path("/ordner/neben.json"));
    // The comment may follow a document marker and blank lines, start with several #, and use = in
    // place of the colon. The value ends at the first space, so "weiter" is dropped, and ~ becomes
    // the home folder.
    f = finden(datei, "---\n\n  \r\n## $schema=~/s/x.json weiter\n");
    ASSERT_TRUE(ist<Datei>(f));
    EXPECT_EQ(std::get<Datei>(*f).pfad, fs::path(heim()) / "s/x.json");
    f = finden(datei, "# $schema: /abs/x.json\n");
    EXPECT_EQ(std::get<Datei>(*f).pfad, fs::path("/abs/x.json"));
    // A document path without a folder part resolves against the root, so x.json becomes /x.json.
    f = finden("datei.yaml", "# $schema: x.json\n");
    EXPECT_EQ(std::get<Datei>(*f).pfad, fs::path("/x.json"));
    // Finding accepts a plain http address; it is herunterladen that refuses to fetch one.
    f = finden(datei, "# $schema: http://example.org/x.json\n");
    EXPECT_EQ(std::get<Adresse>(*f).url, "http://example.org/x.json");
    // After a key line the comment is not looked at, nor in line 21, nor after an empty "$schema:".
    EXPECT_FALSE(finden(datei, "a: 1\n# $schema: x.json\n"));
    std::string zwanzig;
    for (int i = 0; i < 20; ++i) zwanzig += "# frei\n";
    EXPECT_FALSE(finden(datei, zwanzig + "# $schema: x.json\n"));
    EXPECT_TRUE(finden(datei, zwanzig.substr(7) + "# $schema: x.json\n"));
    EXPECT_FALSE(finden(datei, "# $schema:\n# $schema: x.json\n"));
}

TEST(SchemaFinden, Schluessel) {
    const fs::path datei = "/o/d.json";
    // Spaces before the colon and a tab after it are allowed between key and value.
    auto f = finden(datei, "{\n  \"$schema\" :\t\"https://e.org/a.json\", \"a\": 1}");
    ASSERT_TRUE(ist<Adresse>(f));
    EXPECT_EQ(std::get<Adresse>(*f).url, "https://e.org/a.json");
    // The first "$schema" here is a value, not a key; the search has to pass over it and take the
    // later key.
    EXPECT_EQ(std::get<Datei>(*finden(datei, "{\"x\": \"$schema\", \"$schema\": \"s.json\"}")).pfad, fs::path("/o/s.json"));
    EXPECT_FALSE(finden(datei, "{\"$schema\": \"\"}"));
    // The prefix is 7 + 4090 + 3 = 4100 bytes long, which puts the key beyond the leading part of
    // the text that is searched.
    const std::string vorn = "{\"a\": \"" + std::string(4090, 'x') + "\", ";
    EXPECT_FALSE(finden(datei, vorn + "\"$schema\": \"s.json\"}"));
}

TEST(SchemaFinden, NebenEingebautKatalog) {
    lktest::TestOrdner o;
    const fs::path datei = o.datei("projekt/app.yaml", "a: 1\n");
    EXPECT_FALSE(finden(datei, "a: 1\n"));
    o.ordner("projekt/app.schema.json");
    EXPECT_FALSE(finden(datei, "a: 1\n"));  // a folder of that name is no schema
    // The neighbour is found by the stem of the document's name, b.yaml to b.schema.json. The
    // document itself need not exist, as b.yaml is not created here.
    const fs::path daneben = o.datei("projekt/b.schema.json", "{}");
    EXPECT_EQ(std::get<Datei>(*finden(o / "projekt/b.yaml", "")).pfad, daneben);

    fs::create_directories(konfig::ordner());
    const fs::path einst = konfig::ordner() / "einstellungen.yaml";
    std::ofstream(einst) << "a: 1\n";
    EXPECT_TRUE(ist<Eingebaut>(finden(einst, "")));
    // The addresses are compared, not the contents: Eingebaut points to the text, so the function
    // must return a reference to the same string on every call.
    EXPECT_EQ(std::get<Eingebaut>(*finden(einst, "")).text, &einstellungen_schema::text());
    // A link under another name still leads to the built-in schema, because the file it points to
    // decides.
    const fs::path link = o / "link.yaml";
    fs::create_symlink(einst, link);
    EXPECT_TRUE(ist<Eingebaut>(finden(link, "")));
    EXPECT_EQ(std::get<Eingebaut>(*finden(konfig::ordner() / "favoriten.yaml", "")).text, &favoriten_text());

    // A cached catalog names schemas by file name.
    fs::create_directories(cache_ordner());
    // The temporary stream closes at the end of this statement, so the catalog is completely on
    // disk before finden reads it.
    std::ofstream(zwischenspeicher(katalog_adresse())) << R"({"schemas": [
        {"name": "Alles", "url": "https://e.org/alles.json", "fileMatch": ["*.yaml", "**/*.json", "!x.yml"]},
        {"name": "Werkzeug", "url": "https://e.org/w.json", "fileMatch": ["werkzeug.yml", "conf/*.yml"]}]})";
    // Patterns made of stars and an extension say nothing about a particular file and are passed
    // over; the entry that names werkzeug.yml wins.
    auto f = finden(o / "werkzeug.yml", "");
    ASSERT_TRUE(ist<Adresse>(f));
    EXPECT_EQ(std::get<Adresse>(*f).url, "https://e.org/w.json");
    EXPECT_TRUE(ist<Adresse>(finden(o / "conf/a.yml", "")));
    EXPECT_FALSE(finden(o / "conf/tief/a.yml", ""));
    EXPECT_FALSE(finden(o / "x.yml", ""));
    // The catalog is removed again because a later finden in the same cache would otherwise still
    // get matches from it.
    fs::remove(zwischenspeicher(katalog_adresse()));
}

TEST(SchemaKatalog, Treffer) {
    // The entries are tried in turn: a url that is not a string, patterns that fit nearly
    // everything, and a negated pattern are all skipped. The last entry matches regardless of case
    // and, having no name, is reported with its url as the name.
    const auto k = nlohmann::ordered_json::parse(R"({"schemas": [
        {"url": 5, "fileMatch": ["a.yml"]},
        {"name": "Nur Sterne", "url": "u0", "fileMatch": ["**/*.json", "*.yaml", "**/**/*.yml", "*"]},
        {"name": "Nein", "url": "u1", "fileMatch": ["!a.yml"]},
        {"url": "u2", "fileMatch": ["A.YML"]}]})");
    const auto t = katalog_treffer(k, "/x/a.yml", "a.yml");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->url, "u2");
    EXPECT_EQ(t->name, "u2");
    EXPECT_FALSE(katalog_treffer(k, "/x/b.yml", "b.yml"));
}

TEST(SchemaMuster, Passt) {
    struct F {
        const char* m;
        const char* t;
        bool ja;
    };
    for (const F& f : std::initializer_list<F>{{"*.yml", "a.yml", true},        {"*.yml", "d/a.yml", false},
                                               {"a?c", "abc", true},            {"a?c", "a/c", false},
                                               {"**/x.yml", "x.yml", true},     {"**/x.yml", "d/e/x.yml", true},
                                               {"**/x.yml", "ax.yml", true},    {"**", "", true},
                                               {"", "", true},                  {"", "a", false},
                                               {"ABC", "abc", true},            {"\xC3\x84", "\xC3\xA4", false},
                                               {"**/conf/*.yml", "/h/conf/a.yml", true},
                                               {"**/conf/*.yml", "/h/conf/t/a.yml", false}})
        EXPECT_EQ(muster_passt(f.m, f.t), f.ja) << f.m << " " << f.t;
    // Many stars against a long text that does not match stay quick.
    EXPECT_FALSE(muster_passt("*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(3000, 'a')));
}

TEST(SchemaCache, Namen) {
    // A cache name is 16 hex digits computed from the whole address, a hyphen, and the last part
    // of the address, which is empty here.
    EXPECT_EQ(zwischenspeicher("").filename(), "cbf29ce484222325-");
    EXPECT_EQ(zwischenspeicher("a").filename(), "af63dc4c8601ec8c-a");
    EXPECT_EQ(zwischenspeicher("https://e.org/x/").filename().string().back(), '-');
    // substr(17) skips the digits and the hyphen. The space and the plus sign are left out of the
    // readable part.
    EXPECT_EQ(zwischenspeicher("https://e.org/a b+c.json").filename().string().substr(17), "abc.json");
    const auto lang = zwischenspeicher("https://e.org/" + std::string(100, 'z')).filename().string();
    // The readable part is cut to 60 characters, so 100 letters still give a name of 17 + 60 = 77.
    EXPECT_EQ(lang.size(), 17u + 60u);
    EXPECT_EQ(cache_ordner(), konfig::cache_ordner() / "schemata");
}

TEST(SchemaLaden, DateienUndFehler) {
    lktest::TestOrdner o;
    const auto s = laden(Datei{o.datei("s.json", R"({"title": "T"})")});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->quelle, (o / "s.json").string());
    const auto fehlt = laden(Datei{o / "fehlt.json"});
    ASSERT_FALSE(fehlt);
    EXPECT_EQ(fehlt.error().art, Ladefehler::Art::Meldung);
    EXPECT_TRUE(fehlt.error().text.starts_with((o / "fehlt.json").string() + ": ")) << fehlt.error().text;
    EXPECT_EQ(laden(Datei{o.ordner("ordner")}).error().text, (o / "ordner").string() + ": ist ein Ordner");
    // /dev/zero has no end, so it must be refused by its file type before anything is read.
    EXPECT_EQ(laden(Datei{"/dev/zero"}).error().text, "/dev/zero: keine gewöhnliche Datei");
    // Opening a FIFO for reading normally blocks until a writer appears; the type check has to
    // come first or this test would hang.
    ASSERT_EQ(::mkfifo((o / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(laden(Datei{o / "fifo"}).error().text, (o / "fifo").string() + ": keine gewöhnliche Datei");
    EXPECT_EQ(laden(Datei{o.datei("k.json", "[1]")}).error().text, "Schema ist kein Objekt");
    EXPECT_EQ(laden(Datei{o.datei("u.json", "{\"a\": \"\xFF\"}")}).error().text, (o / "u.json").string() + ": kein gültiges UTF-8");
    // Loading an address reads the cache and does not download. A missing copy gets its own kind
    // of error, with just the address as text, so that a caller can tell it from a real fault.
    const auto nicht = laden(Adresse{"https://e.org/nie.json"});
    EXPECT_EQ(nicht.error().art, Ladefehler::Art::NichtGeladen);
    EXPECT_EQ(nicht.error().text, "https://e.org/nie.json");
    EXPECT_EQ(laden(Eingebaut{&favoriten_text()})->quelle, "eingebaut");
}

// ---- downloads against a local HTTPS server ----

using lktest::HttpsServer;

TEST_F(HttpsServer, KatalogEintragSchemaCache) {
    const fs::path datei = ordner_ / "werkzeug.yml";
    EXPECT_FALSE(finden(datei, "a: 1\n"));  // no catalog yet: the editor offers "Schema suchen"
    // Without a known address the catalog is fetched first and then the schema it names for this
    // file. The result is an error message, so nullopt means success.
    EXPECT_EQ(herunterladen_fuer(datei, std::nullopt), std::nullopt);
    const auto f = finden(datei, "a: 1\n");
    ASSERT_TRUE(ist<Adresse>(f));
    const auto s = laden(*f);
    ASSERT_TRUE(s) << s.error().text;
    EXPECT_EQ(s->wurzel()["title"], "Werkzeug");
    // One file is the catalog, the other the schema.
    EXPECT_EQ(cache().size(), 2u);
    EXPECT_EQ(herunterladen_fuer(ordner_ / "anders.yml", std::nullopt), "SchemaStore kennt kein Schema für „anders.yml“.");
}

TEST_F(HttpsServer, FehlerBehaltenDieAlteKopie) {
    const std::string adresse = basis_ + "/v2.json";
    ASSERT_TRUE(herunterladen(adresse));
    const auto alt = cache();
    ASSERT_EQ(alt.size(), 1u);
    // Runs one failing download and checks that the cache is as it was before. An unexpected
    // success returns an empty text, which fails the comparison of the caller as well.
    auto fehler = [&](const std::string& pfad, int sekunden = 30) {
        auto r = herunterladen(basis_ + pfad, sekunden);
        EXPECT_FALSE(r) << pfad;
        EXPECT_EQ(cache(), alt) << pfad;
        return r ? std::string() : r.error();
    };
    EXPECT_EQ(fehler("/html"), basis_ + "/html: kein gültiges JSON");
    // The number in brackets is curl's exit code: 22 is an HTTP error status, 1 an unsupported
    // protocol and 28 a timeout.
    EXPECT_TRUE(fehler("/fehlt").starts_with(basis_ + "/fehlt: curl: (22)"));
    EXPECT_TRUE(fehler("/umleitung").starts_with(basis_ + "/umleitung: curl: (1)")) << fehler("/umleitung");
    EXPECT_EQ(fehler("/gross"), basis_ + "/gross: Antwort größer als 20000000 Bytes");
    // Two seconds replace the default of 30 so that the stalled answer ends quickly.
    EXPECT_TRUE(fehler("/stockt", 2).starts_with(basis_ + "/stockt: curl: (28)"));
    EXPECT_EQ(herunterladen("http://127.0.0.1/x.json").error(), "Nur https wird geladen: http://127.0.0.1/x.json");
    EXPECT_EQ(laden(Adresse{adresse})->wurzel()["title"], "zwei");
}

// A cache that takes no more bytes (here: a file size limit, as a full disk would refuse them): a German
// message, the older copy kept, no temporary file left.
TEST_F(HttpsServer, VollerCache) {
    const std::string adresse = basis_ + "/mittel";
    ASSERT_TRUE(herunterladen(adresse));
    const auto alt = cache();
    const std::string inhalt = lktest::lesen(zwischenspeicher(adresse));
    rlimit vorher{};
    ::getrlimit(RLIMIT_FSIZE, &vorher);
    // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with an error that can be reported, so this must happen
    // before the limit is lowered.
    const auto signal_vorher = ::signal(SIGXFSZ, SIG_IGN);
    rlimit eng = vorher;
    // Only the soft limit is lowered; the hard limit stays, so the old value can be restored
    // without privileges. That happens before the first ASSERT, which could leave the test early.
    eng.rlim_cur = 1000;
    ::setrlimit(RLIMIT_FSIZE, &eng);
    const auto r = herunterladen(adresse);
    ::setrlimit(RLIMIT_FSIZE, &vorher);
    ::signal(SIGXFSZ, signal_vorher);
    ASSERT_FALSE(r);
    // 27 is EFBIG on Linux, the error of a write beyond the file size limit.
    EXPECT_NE(r.error().find("(os error 27)"), std::string::npos) << r.error();
    EXPECT_EQ(cache(), alt);
    EXPECT_EQ(lktest::lesen(zwischenspeicher(adresse)), inhalt);
}

TEST_F(HttpsServer, FaedenMeldenSichAufDemHauptfaden) {
    const fs::path datei = ordner_ / "werkzeug.yml";
    // The outer optional tells whether the callback has run, the inner one carries the error
    // message and is empty on success.
    std::optional<std::optional<std::string>> ergebnis;
    herunterladen_starten(datei, basis_ + "/v2.json", [&](const fs::path& p, const std::optional<std::string>& f) {
        EXPECT_EQ(p, datei);
        ergebnis = f;
    });
    // The callback arrives through the Qt event loop of this thread, so the loop must be turned by
    // hand. With 20 ms of sleep per turn, 1200 turns wait at least 24 seconds before giving up.
    for (int i = 0; i < 1200 && !ergebnis; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ::usleep(20000);
    }
    ASSERT_TRUE(ergebnis);
    EXPECT_EQ(*ergebnis, std::nullopt);
}

}  // namespace
