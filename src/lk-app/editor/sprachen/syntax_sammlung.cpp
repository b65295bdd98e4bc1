// The built-in grammar collection: compressed TextMate grammars that the build put into the program,
// with an index of their names, scopes and file types, and our own table of the file extensions and
// first lines the collection does not give (half its grammars list no file types).
#include <zlib.h>

#include <nlohmann/json.hpp>

#include <cstring>

#include "lk-app/editor/sprachen/syntax_sammlung.h"

extern "C" {
// Serves the grammar block that lies between two outside symbols, without unpacking anything
// before it is asked for. inhalt() checks the signature, parses the JSON index behind it and turns
// each usable entry into a Blob that points into the data after the index; entpacken() later
// inflates one such Blob. Nothing is cached, so each inhalt() call parses the index again. The
// extension table and the list of refused first-line patterns are independent of the block and go
// out through eigene() and erste_zeile_gilt().
extern const unsigned char lk_grammatiken_anfang[];
// Only its address counts: it lies one past the last byte, so the distance between the two symbols
// is the size of the block.
extern const unsigned char lk_grammatiken_ende[];
}

namespace editor::sprachen::syntax::sammlung {

namespace {

// Extensions (or whole file names) and first-line patterns per grammar of the collection. Extensions
// here win over the file types the grammars list themselves (".h" is C++, ".m" Objective-C, ".pl"
// Perl, ".conf" INI), as the common editors have it.
constexpr Eigen EIGENE[] = {
    {"ada", "adb ads ada", ""},
    {"ahk2", "ah2", ""},
    {"bat", "bat cmd", ""},
    {"berry", "be", ""},
    {"bibtex", "bib", ""},
    {"c", "c i", ""},
    {"cadence", "cdc", ""},
    {"cairo", "cairo", ""},
    {"clarity", "clar", ""},
    {"clojure", "clj cljs cljc cljx clojure edn", ""},
    {"codeowners", "CODEOWNERS", ""},
    {"coffee", "coffee cson iced", "^#!.*\\bcoffee\\b"},
    {"cpp", "cpp cc cxx c++ hpp hh hxx h++ h ipp inl tpp txx ino cppm ixx", ""},
    {"csharp", "cs csx cake", ""},
    {"css", "css", ""},
    {"dart", "dart", ""},
    {"dax", "dax", ""},
    {"desktop", "desktop", ""},
    {"diff", "diff patch rej", "^(?:diff --git |--- \\S|Index: )"},
    {"docker", "dockerfile containerfile Dockerfile Containerfile", ""},
    {"dotenv", "env .env .env.local .env.example", ""},
    {"edge", "edge", ""},
    {"fennel", "fnl", ""},
    {"fish", "fish", "^#!.*\\bfish\\b"},
    {"fluent", "ftl", ""},
    {"fsharp", "fs fsi fsx fsscript", ""},
    {"gdresource", "tscn tres", ""},
    {"git-commit", "COMMIT_EDITMSG MERGE_MSG TAG_EDITMSG", ""},
    {"git-rebase", "git-rebase-todo", ""},
    {"glimmer-js", "gjs", ""},
    {"glimmer-ts", "gts", ""},
    {"gn", "gn gni", ""},
    {"go", "go", ""},
    {"groovy", "groovy gvy gradle Jenkinsfile", "^#!.*\\bgroovy\\b"},
    {"handlebars", "hbs handlebars", ""},
    {"hlsl", "hlsl hlsli fx fxh", ""},
    {"html", "html htm shtml", "^<!(?i:doctype\\s+html)|^<(?i:html)\\b"},
    {"hurl", "hurl", ""},
    {"hy", "hy", ""},
    {"ini", "ini cfg conf properties inf .gitconfig .editorconfig .npmrc gitconfig", ""},
    {"java", "java jav", ""},
    {"javascript", "js mjs cjs", "^#!.*\\b(?:node|nodejs|deno|bun)\\b"},
    {"jinja", "jinja jinja2 j2", ""},
    {"jsonl", "jsonl ndjson", ""},
    {"jsonnet", "jsonnet libsonnet", ""},
    {"jsx", "jsx", ""},
    {"julia", "jl", "^#!.*\\bjulia\\b"},
    {"kdl", "kdl", ""},
    {"latex", "tex ltx sty cls", ""},
    {"less", "less", ""},
    {"llvm", "ll", ""},
    {"lua", "lua", "^#!.*\\blua\\b"},
    {"make", "mk mak make Makefile makefile GNUmakefile", "^#!.*\\bmake\\b"},
    {"markdown", "md markdown mkd mdown mkdn mdwn", ""},
    {"mdc", "mdc", ""},
    {"mojo", "mojo", ""},
    {"move", "move", ""},
    {"narrat", "narrat nar", ""},
    {"nextflow", "nf", ""},
    {"nushell", "nu", "^#!.*\\bnu\\b"},
    {"objective-c", "m", ""},
    {"objective-cpp", "mm", ""},
    {"odin", "odin", ""},
    {"org", "org", ""},
    {"perl", "pl pm pod t psgi", "^#!.*\\bperl\\b"},
    {"php", "php phtml php3 php4 php5 php7 phps", "^<\\?php|^#!.*\\bphp\\b"},
    {"polar", "polar", ""},
    {"powershell", "ps1 psm1 psd1", "^#!.*\\bpwsh\\b"},
    {"pug", "pug jade", ""},
    {"python", "py pyw pyi gyp gypi SConstruct SConscript", "^#!.*\\bpython[\\d.]*\\b"},
    {"qml", "qml", ""},
    {"qmldir", "qmldir", ""},
    {"qss", "qss", ""},
    {"r", "", "^#!.*\\bRscript\\b"},
    {"racket", "rkt", "^#!.*\\bracket\\b"},
    {"raku", "raku rakumod rakutest p6 pm6", "^#!.*\\braku\\b"},
    {"rbs", "rbs", ""},
    {"rel", "rel", ""},
    {"ron", "ron", ""},
    {"rst", "rst", ""},
    {"ruby", "rb rbw rake gemspec ru Rakefile Gemfile Guardfile Vagrantfile Podfile", "^#!.*\\bruby\\b"},
    {"rust", "rs", ""},
    {"scss", "scss", ""},
    {"shaderlab", "shader", ""},
    {"shellscript",
     "sh bash zsh ksh ebuild eclass bats .bashrc .bash_profile .bash_login .bash_logout .bash_aliases .zshrc "
     ".zshenv .zprofile .profile PKGBUILD APKBUILD",
     "^#!.*(?:/|\\s)(?:ba|z|k|da|a)?sh(?:\\s|$)"},
    {"sql", "sql", ""},
    {"systemd", "service socket timer mount automount target slice network netdev link", ""},
    {"talonscript", "talon", ""},
    {"tcl", "", "^#!.*\\b(?:tclsh|wish|expect)\\b"},
    {"awk", "", "^#!.*\\b[gm]?awk\\b"},
    {"templ", "templ", ""},
    {"tsx", "tsx", ""},
    {"typescript", "ts mts cts", "^#!.*\\b(?:ts-node|tsx)\\b"},
    {"typst", "typ", ""},
    {"vb", "vb vbs", ""},
    {"viml", "vim vimrc .vimrc _vimrc .gvimrc", ""},
    {"vue", "vue", ""},
    {"vyper", "vy", ""},
    {"wasm", "wat wast", ""},
    {"wenyan", "wy", ""},
    {"wgsl", "wgsl", ""},
    {"wikitext", "wiki mediawiki wikitext", ""},
    {"wit", "wit", ""},
    {"asm", "s", ""},
};

// First-line patterns of the collection that match ordinary prose or any HTML and would take over
// files without an extension.
constexpr std::string_view OHNE_ERSTE_ZEILE[] = {"sdbl", "twig", "gherkin", "apl"};

// Reads four bytes, lowest first, one at a time, so neither the alignment of p nor the byte order
// of the machine matters: 01 02 00 00 gives 513. The caller must have checked that four bytes are
// there.
std::uint32_t u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The block begins with these 8 bytes, then a 4-byte index length, the index itself and the data.
// Every offset in inhalt() is derived from this length.
constexpr std::string_view KENNUNG = "LKGR0001";

}  // namespace

// The span refers to a constant array, so it stays valid for the whole run of the program.
std::span<const Eigen> eigene() { return EIGENE; }

// Compares the whole id, case included. An id that is not in the list, even an unknown one, gives
// true.
bool erste_zeile_gilt(std::string_view id) {
    for (auto o : OHNE_ERSTE_ZEILE)
        if (o == id) return false;
    return true;
}

// A bad header or index fails the whole call, while a single bad entry is only left out. The blobs
// in the result point into the program's own data: nobody frees them, and they outlive the Inhalt.
std::expected<Inhalt, std::string> inhalt() {
    const std::size_t groesse = static_cast<std::size_t>(lk_grammatiken_ende - lk_grammatiken_anfang);
    // The size test must stand first: it guarantees the 12 bytes that memcmp and u32() read.
    if (groesse < KENNUNG.size() + 4 ||
        std::memcmp(lk_grammatiken_anfang, KENNUNG.data(), KENNUNG.size()) != 0)
        return std::unexpected(std::string("eingebaute Grammatiken fehlen"));
    const std::uint32_t index_laenge = u32(lk_grammatiken_anfang + KENNUNG.size());
    // With an index of 500 bytes the data begin at 8 + 4 + 500 = 512. All "ab" values in the index
    // count from here, not from the start of the block.
    const std::size_t daten_ab = KENNUNG.size() + 4 + index_laenge;
    // Has to come before the parse, which reads index_laenge bytes. Equality passes and means a
    // block without data.
    if (daten_ab > groesse) return std::unexpected(std::string("eingebaute Grammatiken beschädigt"));
    // The last argument turns exceptions off: broken JSON comes back as a discarded value, which
    // the next test catches.
    const auto index = nlohmann::json::parse(
        std::string_view(reinterpret_cast<const char*>(lk_grammatiken_anfang) + KENNUNG.size() + 4, index_laenge),
        nullptr, false);
    if (index.is_discarded() || !index.is_object()) return std::unexpected(std::string("Verzeichnis der Grammatiken beschädigt"));
    Inhalt aus;
    // Turns the place given in an index entry into a pointer, or gives nullopt if a number has the
    // wrong type or the range leaves the block.
    auto blob = [&](const nlohmann::json& e) -> std::optional<Blob> {
        if (!e.is_object() || !e["ab"].is_number_unsigned() || !e["laenge"].is_number_unsigned() ||
            !e["roh"].is_number_unsigned())
            return std::nullopt;
        const auto ab = e["ab"].get<std::size_t>();
        const auto laenge = e["laenge"].get<std::size_t>();
        // Subtracts from what is left instead of adding ab and laenge, since a sum of huge values
        // could wrap around and pass. With 100 bytes of data, ab 90 and laenge 10 fit, laenge 11
        // does not. The second subtraction is only reached once ab is known to fit.
        if (ab > groesse - daten_ab || laenge > groesse - daten_ab - ab) return std::nullopt;
        return Blob{lk_grammatiken_anfang + daten_ab + ab, laenge, e["roh"].get<std::size_t>()};
    };
    const auto& liste = index["grammatiken"];
    if (!liste.is_array()) return std::unexpected(std::string("Verzeichnis der Grammatiken beschädigt"));
    for (const auto& e : liste) {
        auto b = blob(e);
        // An entry with a bad range or a non-text id, name or scope is skipped, so the other
        // grammars stay usable.
        if (!b || !e["id"].is_string() || !e["name"].is_string() || !e["bereich"].is_string()) continue;
        Eingebaut g;
        g.id = e["id"].get<std::string>();
        g.name = e["name"].get<std::string>();
        g.bereich = e["bereich"].get<std::string>();
        // File types, first line and the hidden mark are optional; a wrong type counts as absent,
        // and list members that are not text are dropped.
        if (e.contains("endungen") && e["endungen"].is_array())
            for (const auto& x : e["endungen"])
                if (x.is_string()) g.endungen.push_back(x.get<std::string>());
        if (e.contains("erste_zeile") && e["erste_zeile"].is_string()) g.erste_zeile = e["erste_zeile"].get<std::string>();
        g.versteckt = e.contains("versteckt") && e["versteckt"].is_boolean() && e["versteckt"].get<bool>();
        g.daten = *b;
        aus.grammatiken.push_back(std::move(g));
    }
    // The extra files are optional too. Their keys become the keys of the map, and entries with a
    // bad range are left out.
    if (index.contains("dateien") && index["dateien"].is_object())
        for (auto it = index["dateien"].begin(); it != index["dateien"].end(); ++it)
            if (auto b = blob(it.value())) aus.dateien.emplace(it.key(), *b);
    return aus;
}

// Inflates a blob in one go, taking the unpacked size from the index as an exact promise and not
// as a hint.
std::expected<std::string, std::string> entpacken(const Blob& b) {
    // Tested before the buffer is allocated, so a wrong size in the index cannot ask for huge
    // memory. Exactly 64 MiB still passes.
    if (b.roh > 64u * 1024 * 1024) return std::unexpected(std::string("Grammatik zu groß"));
    std::string aus(b.roh, '\0');
    // Goes in as the room in the buffer and comes out as the number of bytes written.
    uLongf laenge = static_cast<uLongf>(b.roh);
    const int r = ::uncompress(reinterpret_cast<Bytef*>(aus.data()), &laenge, b.daten, static_cast<uLong>(b.laenge));
    // Z_OK alone is not enough: data shorter than promised also unpack without an error and would
    // leave zero bytes at the end of the text.
    if (r != Z_OK || laenge != b.roh) return std::unexpected(std::string("Grammatik beschädigt"));
    return aus;
}

}  // namespace editor::sprachen::syntax::sammlung
