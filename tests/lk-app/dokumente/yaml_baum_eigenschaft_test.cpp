// Generated documents and edits: every result reads, the edited value reads back, every other value of the
// tree stays as it was, and no line outside the edit changes. An edit may also give nothing, but only where
// the document holds something that line edits cannot place safely.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>

#include "yaml_hilfe.h"

using namespace yaml_baum;
using namespace yamltest;

namespace {

// Line breaks the reader knows besides LF.
const std::vector<std::string> FREMDE_UMBRUECHE{"\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};

// What a generated document holds beyond the plain cases.
struct Merkmale {
    bool gesperrt = false;      // a foreign line break or an explicit key: every edit gives nothing
    bool mehrere = false;       // a second document follows
    bool offen = false;         // no final line break
};

// Builds random YAML source for the two tests and supplies the values, keys and comments for their
// edits. Everything is drawn from one seeded generator, so a seed reported in a failure message
// rebuilds the same document. After dokument() the caller reads merkmale to know which refusals it
// must accept for that text.
class Erzeuger {
public:
    // The seed fixes the whole sequence of draws on one standard library. The distributions are
    // implementation-defined, so another library may build other documents from the same seed.
    explicit Erzeuger(std::uint64_t saat) : z_(saat) {}

    // Uniform in 0 to n - 1. n must be at least 1: with 0 the upper bound would wrap around to the
    // largest std::size_t.
    std::size_t zahl(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(z_); }
    // True in about prozent of 100 draws: munze(4) is true when zahl(100) gives 0, 1, 2 or 3.
    bool munze(int prozent) { return zahl(100) < static_cast<std::size_t>(prozent); }
    // Returns a reference into v, which must not be empty. Callers that pass a temporary vector
    // have to copy the element within the same expression, because the reference dies with the
    // vector.
    template <class T>
    const T& wahl(const std::vector<T>& v) {
        return v[zahl(v.size())];
    }

    // Reset at the start of dokument() and filled while the text is built, so it describes the
    // document generated last. Copy it before the next call.
    Merkmale merkmale;

    // Writes the root mapping at column 0 and then changes the finished text as a whole. The order
    // of these steps matters: line endings first, then the byte order mark, then a second
    // document, and the removal of the final break last, so that it acts on the true end of the
    // text.
    std::string dokument() {
        merkmale = {};
        // Indentation per level, fixed for the whole document. It is at least 2, which eintrag()
        // relies on for the comment after a block text.
        schritt_ = wahl(std::vector<std::size_t>{2, 3, 4});
        zaehler_ = 0;
        // These two draws only permit the special construct. Whether it really appears is decided
        // later in eintrag() and notiz(), and gesperrt is set there, not here.
        explizit_ = munze(4);
        fremd_ = munze(4);
        std::string t;
        abbildung(t, 0, 0);
        if (munze(20)) t += "# Schluss\n";
        if (munze(20)) t += "\n";
        // Rewrites what has been built so far. A second document added below keeps its plain LF,
        // so one text can hold both kinds of line ending.
        if (munze(30)) {
            std::string crlf;
            for (char c : t) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            t = crlf;
        }
        // Put in front only now, so that the mark stands before the very first line, whatever that
        // line is.
        if (munze(15)) t = "\xEF\xBB\xBF" + t;
        if (munze(8)) {
            t += wahl(std::vector<std::string>{"---\n", "...\n---\n"}) + "# zweites\nz: 1\n";
            merkmale.mehrere = true;
        }
        if (munze(10) && t.ends_with('\n')) {
            // Takes off one line break, in CRLF text both of its characters. If the document ended
            // in a blank line, the text still ends in a break afterwards, and offen stays false.
            t.pop_back();
            if (t.ends_with('\r')) t.pop_back();
            merkmale.offen = !t.ends_with('\n');
        }
        return t;
    }

    // Plain values, not YAML source: the callers pass them through yaml::skalar or skalar_fuer and
    // expect exactly this text back. The list gathers what is awkward to write: text that looks
    // like a number, a null or a flow collection, spaces at either end, and line breaks at the
    // start, in the middle and at the end.
    std::string wert() {
        // The literal with the line separator is split before its b, because b is a hex digit and
        // would otherwise be read as part of the preceding escape.
        static const std::vector<std::string> werte{
            "x", "", "a b", "a: b", "#x", "it's", "1\n2", " vorn", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80",
            "tab\there", "true", "42", "-", "a\n\nb", "zeile\n", "[x", "\"q\"", "back\\slash", "a, b", "~",
            "x #y", "ende ", "\xC2\xA0", "a\xE2\x80\xA8" "b", "cr\rx", "\nvorn", "zeilen\n\n", " a\nb", "\n\nc\n"};
        return wahl(werte);
    }

    // A comment text, now and then with a line break of any kind and text that would read as data.
    std::string kommentar() {
        std::string k = wahl(std::vector<std::string>{"Notiz", "", "x: 1", "- y", "a #b"});
        // The second piece is added only together with a break, so about half of the comments stay
        // on one line. An empty second piece gives a comment that ends in a break.
        if (munze(50)) k += wahl(std::vector<std::string>{"\n", "\r\n", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) +
                           wahl(std::vector<std::string>{"b: 2", "- c", "", "? d", "e"});
        return k;
    }

    // Goes on with the counter that dokument() used. Its stems differ from those in schluessel(),
    // so a new key cannot meet an existing one; with the counter at 7 the result may be "neu7" or
    // "n:x7".
    std::string neuer_schluessel() { return fmt::format("{}{}", wahl(std::vector<std::string>{"neu", "n:x", "n b", "N"}), zaehler_++); }

private:
    // Shared by the document and by the edits drawn after it. One more or one fewer draw anywhere
    // shifts everything that follows for the same seed.
    std::mt19937_64 z_;
    std::size_t schritt_ = 2;
    // Number appended to each generated key. It makes the keys of a document distinct, so that a
    // path leads to exactly one node.
    std::size_t zaehler_ = 0;
    // Permissions for one use each: the first place that takes one clears it, so a document holds
    // at most one explicit key and one foreign line break.
    bool explizit_ = false;
    bool fremd_ = false;

    // Some stems carry an opening quote. The number goes inside the quotes and the matching quote
    // closes after it: "'q k" with the counter at 3 becomes 'q k3'.
    std::string schluessel() {
        static const std::vector<std::string> vorn{"a", "b_1", "s\xC3\xBC", "x-y", "a:b", "'q k", "\"d:q", "k.e"};
        const std::string& v = wahl(vorn);
        const std::string zu = v.starts_with('\'') ? "'" : v.starts_with('"') ? "\"" : "";
        return fmt::format("{}{}{}", v, zaehler_++, zu);
    }

    // YAML source, ready to stand after a key or a dash, unlike the plain values from wert(). It
    // includes null words and flow collections, so the tests also meet nodes inside a flow, where
    // line edits may be refused.
    std::string skalar() {
        static const std::vector<std::string> s{"wort", "'einfach'", "\"doppelt\"", "42", "~", "null", "1.5",
                                                "zwei worte", "'it''s'", "\"a\\tb\"", "[1, 2]", "{a: 1}", "[]", "{}"};
        return wahl(s);
    }

    // Lines after a value that are not members: comments deeper than the key (a block text set there
    // must not take them in), commented-out entries and marker lines.
    void nachlauf(std::string& t, std::size_t e) {
        // One to five columns deeper than e, so it may or may not line up with the indentation of
        // child entries.
        if (munze(12)) t += std::string(e + 1 + zahl(5), ' ') + "# tief\n";
        // Looks like a child entry that has been commented out, at the column where a real child
        // would stand.
        if (munze(6)) t += std::string(e + schritt_, ' ') + "# kind: 1\n";
        if (munze(4)) t += std::string(e, ' ') + "# Neu in 0.9\n";
    }

    // The text after the foreign break starts with # again. The line is therefore a comment
    // whether or not a reader ends the line there, and the document stays valid.
    std::string notiz() {
        if (fremd_ && munze(30)) {
            fremd_ = false;
            merkmale.gesperrt = true;
            return "# No" + wahl(FREMDE_UMBRUECHE) + "# tiz";
        }
        return "# Notiz";
    }

    // Appends one to four entries at column e. A comment or a blank line may come before the first
    // entry too, which liste() has to allow for when it puts a mapping on a dash line.
    void abbildung(std::string& t, std::size_t e, int tiefe) {
        const std::size_t n = 1 + zahl(4);
        for (std::size_t i = 0; i < n; ++i) {
            if (munze(20)) t += std::string(e, ' ') + notiz() + "\n";
            if (munze(15)) t += "\n";
            eintrag(t, e, schluessel(), tiefe);
        }
    }

    // Draws the kind of value: 0 to 2 a scalar or an empty value, 3 a mapping, 4 a list, 5 a block
    // text. From depth 3 on only scalars remain, which ends the recursion between this method,
    // abbildung() and liste().
    void eintrag(std::string& t, std::size_t e, const std::string& k, int tiefe) {
        const std::string vorn = std::string(e, ' ') + k + ":";
        const std::size_t art = tiefe >= 3 ? 0 : zahl(6);
        if (art <= 2) {
            // Explicit form, key and value on two lines. Using it blocks the whole document for
            // edits, not just this entry.
            if (explizit_ && munze(30)) {
                explizit_ = false;
                merkmale.gesperrt = true;
                t += std::string(e, ' ') + "? " + k + "\n" + std::string(e, ' ') + ": " + skalar() + "\n";
            } else if (munze(10)) {
                // No value at all: the node is null and has an empty range in the text. The tests
                // treat this differently from a written null such as ~.
                t += vorn + (munze(50) ? "\n" : "  # leer\n");
            } else {
                t += vorn + " " + skalar() + (munze(20) ? "  # Kommentar\n" : "\n");
            }
            nachlauf(t, e);
        } else if (art == 3) {
            t += vorn + "\n";
            abbildung(t, e + schritt_, tiefe + 1);
        } else if (art == 4) {
            t += vorn + "\n";
            // YAML lets a list below a key stand at the key's own column, so both layouts are
            // produced.
            liste(t, munze(30) ? e : e + schritt_, tiefe + 1);
        } else {
            t += vorn + wahl(std::vector<std::string>{" |\n", " |-\n", " >\n"}) + std::string(e + schritt_, ' ') +
                 "block\n" + std::string(e + schritt_, ' ') + "text\n";
            // Column e + 1 lies left of the block's indentation e + schritt_, since the step is at
            // least 2. The line therefore ends the block text and is a comment, not part of its
            // content.
            if (munze(20)) t += std::string(e + 1, ' ') + "# danach\n";
        }
    }

    // Appends one to three items with their dashes at column d: a scalar, a mapping that starts on
    // the dash line, or a mapping below a lone dash. At depth 3 only scalars are drawn.
    void liste(std::string& t, std::size_t d, int tiefe) {
        const std::size_t n = 1 + zahl(3);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t art = tiefe >= 3 ? 0 : zahl(3);
            if (art == 0) {
                t += std::string(d, ' ') + "- " + skalar() + "\n";
                nachlauf(t, d);
            } else if (art == 1) {
                // compact mapping: first key on the dash line
                std::string rest;
                // The mapping is written at d + 2, the column after "- ". Once the leading blanks
                // are taken off, its first key fits behind the dash and the other keys already
                // line up with it.
                abbildung(rest, d + 2, tiefe + 1);
                rest.erase(0, rest.find_first_not_of(' '));
                // With a comment, a blank line or an explicit key in front there is no plain first
                // key for the dash line. The dash then stands alone and the indentation just
                // removed is put back.
                if (rest.starts_with('#') || rest.starts_with('\n') || rest.starts_with('?')) {
                    t += std::string(d, ' ') + "-\n" + std::string(d + 2, ' ') + rest;
                } else {
                    t += std::string(d, ' ') + "- " + rest;
                }
            } else {
                t += std::string(d, ' ') + "-\n";
                abbildung(t, d + 2, tiefe + 1);
            }
        }
    }
};

// Splits at LF only, so a carriage return or a foreign break stays inside its line and a change to
// it is noticed. A text that ends in LF yields an empty last piece: "a\n" gives "a" and "".
std::vector<std::string> zeilen(std::string_view t) {
    // A byte order mark stays at the start of the text, whichever line comes first.
    if (t.starts_with("\xEF\xBB\xBF")) t.remove_prefix(3);
    std::vector<std::string> aus;
    std::size_t a = 0;
    for (;;) {
        auto b = t.find('\n', a);
        aus.emplace_back(t.substr(a, b == std::string::npos ? std::string::npos : b - a));
        if (b == std::string::npos) return aus;
        a = b + 1;
    }
}

// Old lines [0, lo) must open the new text and old lines [hi_plus_1, end) must close it. The last old line
// may gain the line break it lacked.
void nur_bereich_geaendert(const std::string& alt, const std::string& neu, std::size_t lo, std::size_t hi_plus_1,
                           const std::string& was) {
    auto a = zeilen(alt), n = zeilen(neu);
    // A break gained at the end adds an empty last piece that the old text did not have. It is
    // dropped when the edit reaches the end, where no closing lines are left to compare.
    if (!alt.ends_with('\n') && neu.ends_with('\n') && hi_plus_1 >= a.size()) n.pop_back();
    ASSERT_LE(lo, a.size());
    for (std::size_t i = 0; i < lo; ++i) {
        ASSERT_LT(i, n.size()) << was;
        EXPECT_EQ(a[i], n[i]) << was << " Zeile " << i << "\n" << alt << "\n=>\n" << neu;
    }
    for (std::size_t i = hi_plus_1; i < a.size(); ++i) {
        const std::size_t von_hinten = a.size() - i;
        ASSERT_LE(von_hinten, n.size()) << was;
        EXPECT_EQ(a[i], n[n.size() - von_hinten]) << was << " Zeile " << i << "\n" << alt << "\n=>\n" << neu;
    }
}

// A node with the path that leads to it. The pointer goes into the tree of the document that was
// read, so that document must outlive the list. Edits return new text and leave the tree alone, so
// one list serves for several edits.
struct Ziel {
    Pfad pfad;
    const Knoten* knoten;
};

// Collects the node itself first, then its children in document order, so the root with the empty
// path comes first. p serves as a stack: each step is taken back after the call, and aus receives
// copies of it. Nodes inside flow collections are collected too.
void sammeln(const Knoten& k, Pfad& p, std::vector<Ziel>& aus) {
    aus.push_back({p, &k});
    if (k.art == Art::Abbildung) {
        for (const auto& e : k.eintraege) {
            p.push_back(S(e.schluessel));
            sammeln(e.wert, p, aus);
            p.pop_back();
        }
    } else if (k.art == Art::Liste) {
        for (std::size_t i = 0; i < k.elemente.size(); ++i) {
            p.push_back(I(i));
            sammeln(k.elemente[i], p, aus);
            p.pop_back();
        }
    }
}

// Tests the root, each node on the way and the node at p itself. A step that leads to no node is
// passed over.
bool im_fluss(const Dokument& d, const Pfad& p) {
    for (std::size_t n = 0; n <= p.size(); ++n) {
        const Knoten* k = d.knoten(Pfad(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n)));
        if (k && k->fluss) return true;
    }
    return false;
}

// For failure messages: a key step gives its name and an index step its number, as in /a0/2. The
// root gives an empty text.
std::string pfad_text(const Pfad& p) {
    std::string s;
    for (const auto& t : p) s += t.als_schluessel() ? "/" + *t.als_schluessel() : fmt::format("/{}", *t.als_index());
    return s;
}

// The content of a tree with the node at `ort` left out: what an edit at `ort` must leave as it was.
std::string abbild_ohne(const Knoten* k, const Pfad& ort, std::size_t i = 0) {
    // Stands for the node left out. Other marks keep trees of different shape apart: "-" for a
    // missing node, "?" where the path expects a list or a mapping but the node is something else.
    // For {a: 1, b: 2} and the path /b the result has the content of a, but b:# whatever b holds.
    if (i == ort.size()) return "#";
    if (!k) return "-";
    std::string s;
    if (const auto* idx = ort[i].als_index()) {
        if (k->art != Art::Liste) return "?" + abbild(*k);
        s = "[";
        for (std::size_t j = 0; j < k->elemente.size(); ++j)
            s += (j == *idx ? abbild_ohne(&k->elemente[j], ort, i + 1) : abbild(k->elemente[j])) + ",";
        return s + "]";
    }
    if (k->art != Art::Abbildung) return "?" + abbild(*k);
    s = "{";
    bool gefunden = false;
    for (const auto& e : k->eintraege) {
        // Only the first entry with the key is followed; a second one of the same name would be
        // written out in full and so show up as a difference.
        const bool hier = !gefunden && e.schluessel == *ort[i].als_schluessel();
        gefunden = gefunden || hier;
        s += e.schluessel + ":" + (hier ? abbild_ohne(&e.wert, ort, i + 1) : abbild(e.wert)) + ",";
    }
    return s + "}";
}

// Null when the document has no root. The pointer goes into d and is valid only as long as d is.
const Knoten* wurzel(const Dokument& d) { return d.wurzel ? &*d.wurzel : nullptr; }

// Empty as the removal of a node's last member leaves it: gone, null or an empty collection.
bool leer(const Knoten* k) {
    return !k || k->ist_null() || ((k->art == Art::Liste || k->art == Art::Abbildung) && k->elemente.empty() &&
                                   k->eintraege.empty());
}

// A mapping with one more entry than the old node holds (or only that one): the other entries unchanged.
void mit_neuem_eintrag(const Knoten* alt, const Knoten* neu, const std::string& schluessel, const std::string& was) {
    ASSERT_TRUE(neu && neu->art == Art::Abbildung) << was;
    Knoten ohne = *neu;
    // Taking out the entries with the new key and then counting proves that the key is there
    // exactly once: a missing or a doubled key gives another size. What is left must equal the old
    // mapping, order included as far as abbild shows it.
    erase_if(ohne.eintraege, [&](const Eintrag& e) { return e.schluessel == schluessel; });
    ASSERT_EQ(ohne.eintraege.size() + 1, neu->eintraege.size()) << was;
    if (alt && alt->art == Art::Abbildung) {
        EXPECT_EQ(abbild(ohne), abbild(*alt)) << was;
    } else {
        // The old node was no mapping, for example null, so nothing may stand beside the new
        // entry.
        EXPECT_TRUE(ohne.eintraege.empty()) << was;
    }
}

// A document that ends inside a block text without a final line break: a line added after it would
// change that text, so the edit gives nothing.
bool endet_im_block(const Dokument& d, const std::string& text) {
    // Follows the last child from the root down to the last node of the tree and looks at its
    // style. With a final line break the answer is no at once, as a new line can then follow
    // without touching the block text.
    if (text.ends_with('\n') || !d.wurzel) return false;
    const Knoten* letzter = &*d.wurzel;
    for (;;) {
        if (letzter->art == Art::Abbildung && !letzter->eintraege.empty()) letzter = &letzter->eintraege.back().wert;
        else if (letzter->art == Art::Liste && !letzter->elemente.empty()) letzter = &letzter->elemente.back();
        else break;
    }
    return letzter->art == Art::Skalar && letzter->stil == Stil::Block;
}

// A block text somewhere in the node.
bool mit_block(const Knoten& k) {
    // Looks through the whole subtree. The ordering test uses it on the root, because a block text
    // anywhere can be a reason to refuse a new order.
    if (k.art == Art::Skalar) return k.stil == Stil::Block;
    for (const auto& e : k.elemente)
        if (mit_block(e)) return true;
    for (const auto& e : k.eintraege)
        if (mit_block(e.wert)) return true;
    return false;
}

// The last line above `zeile` that is not blank ends a block text: lines that move up to it may become
// part of that text.
bool block_endet_vor(const Knoten& k, const Dokument& d, std::size_t zeile) {
    // Steps up over blank lines, counting one that holds only a carriage return as blank.
    // Afterwards l - 1 is the last line with content, and l == 0 means there is none above.
    std::size_t l = zeile;
    while (l > 0 && d.zeilen_text(l - 1).find_first_not_of(" \t\r") == std::string::npos) --l;
    if (l == 0) return false;
    // A lambda cannot call itself by name, so it receives itself as its first argument.
    auto suchen = [&](auto&& selbst, const Knoten& n) -> bool {
        if (n.art == Art::Skalar) return n.stil == Stil::Block && d.letzte_zeile(n) == l - 1;
        for (const auto& e : n.elemente)
            if (selbst(selbst, e)) return true;
        for (const auto& e : n.eintraege)
            if (selbst(selbst, e.wert)) return true;
        return false;
    };
    return suchen(suchen, k);
}

// Comment lines after `zeile` that are indented deeper than `spalte`, before the next line at or left of it.
bool tiefe_kommentare_nach(const Dokument& d, std::size_t zeile, std::size_t spalte) {
    // Blank lines and comments at or left of spalte do not stop the search; the first line that is
    // not a comment does. With spalte 0, an indented comment counts and one at the margin does
    // not.
    for (std::size_t l = zeile + 1; l < d.zeilen.size(); ++l) {
        const std::string z = d.zeilen_text(l);
        const auto a = z.find_first_not_of(" \t\r");
        if (a == std::string::npos) continue;
        if (z[a] != '#') return false;
        if (einzug(z) > spalte) return true;
    }
    return false;
}

// Shuffles block lists and mappings in 2000 documents, one node at a time and each time from the
// original text. It checks that the content follows the new order and that the tree outside the
// node is unchanged.
TEST(YamlBaumEigenschaft, ZufaelligesOrdnen) {
    std::size_t geordnet = 0, abgelehnt = 0;
    // Separate from the document generator, so that the shuffles do not influence which documents
    // are built.
    std::mt19937_64 z(7);
    for (std::uint64_t saat = 10000; saat < 12000; ++saat) {
        Erzeuger g(saat);
        const std::string text = g.dokument();
        const Merkmale m = g.merkmale;
        auto d = Dokument::lesen(text);
        ASSERT_TRUE(d) << text;
        std::vector<Ziel> ziele;
        Pfad p;
        sammeln(*d->wurzel, p, ziele);
        for (const Ziel& ziel : ziele) {
            const Knoten& k = *ziel.knoten;
            if (k.fluss || im_fluss(*d, ziel.pfad)) continue;
            const std::string was = fmt::format("Saat {} Pfad {}\n{}", saat, pfad_text(ziel.pfad), text);
            if (k.art != Art::Liste && k.art != Art::Abbildung) continue;
            std::vector<std::size_t> ordnung;
            std::optional<std::string> neu;
            std::vector<std::string> erwartet;
            // The members of a mapping include its comment blocks, which are shuffled along with
            // the keys. A list is ordered by its elements alone.
            auto glieder = d->glieder(ziel.pfad);
            if (k.art == Art::Liste) {
                ordnung.resize(k.elemente.size());
                for (std::size_t i = 0; i < ordnung.size(); ++i) ordnung[i] = i;
                std::shuffle(ordnung.begin(), ordnung.end(), z);
                neu = d->liste_ordnen(ziel.pfad, ordnung);
                // ordnung[i] names the old position of what comes to place i. With elements x, y,
                // z and the order 2, 0, 1 the result has to read z, x, y.
                for (auto i : ordnung) erwartet.push_back(abbild(k.elemente[i]));
            } else {
                // Only a blocked document may fail to list the members of a block mapping.
                ASSERT_TRUE(glieder || m.gesperrt) << was;
                if (!glieder) continue;
                ordnung.resize(glieder->size());
                for (std::size_t i = 0; i < ordnung.size(); ++i) ordnung[i] = i;
                std::shuffle(ordnung.begin(), ordnung.end(), z);
                neu = d->glieder_ordnen(ziel.pfad, ordnung);
                // Comments take part in the order but have no place in the tree, so only the keys
                // enter the expected sequence.
                for (auto i : ordnung)
                    if ((*glieder)[i].art == GliedArt::Schluessel)
                        erwartet.push_back((*glieder)[i].text + ":" + abbild(k.eintrag((*glieder)[i].text)->wert));
            }
            if (m.gesperrt) {
                // A blocked document gives nothing even if the shuffle happens to leave the order
                // as it was.
                EXPECT_FALSE(neu) << was;
                continue;
            }
            if (!neu) {
                // A comment cannot take a list item's dash line; a block text or a kept blank line may not
                // come to stand before lines it would take in.
                const bool posten = !ziel.pfad.empty() && ziel.pfad.back().als_index() && glieder &&
                                    (*glieder)[ordnung[0]].art == GliedArt::Kommentar;
                EXPECT_TRUE(posten || mit_block(*d->wurzel) || m.offen) << was;
                ++abgelehnt;
                continue;
            }
            liest_sich(neu);
            auto n = Dokument::lesen(*neu);
            ASSERT_TRUE(n) << was;
            // The reordered node is left out of this comparison; its own content is compared in
            // sequence below.
            EXPECT_EQ(abbild_ohne(wurzel(*d), ziel.pfad), abbild_ohne(wurzel(*n), ziel.pfad)) << was << "\n=>\n" << *neu;
            const Knoten* l = n->knoten(ziel.pfad);
            ASSERT_NE(l, nullptr) << was << "\n" << *neu;
            std::vector<std::string> ist;
            if (k.art == Art::Liste)
                for (const auto& e : l->elemente) ist.push_back(abbild(e));
            else
                for (const auto& e : l->eintraege) ist.push_back(e.schluessel + ":" + abbild(e.wert));
            EXPECT_EQ(ist, erwartet) << was << "\n=>\n" << *neu;
            ++geordnet;
        }
    }
    // These bounds keep the test from passing while doing next to nothing. Refusals must stay
    // below a tenth of the successes: with 1000 orders done, 99 refusals pass and 100 do not.
    // Blocked documents count on neither side.
    EXPECT_GT(geordnet, 500u);
    EXPECT_LT(abgelehnt * 10, geordnet);
}

// Makes eight random picks of a node and a kind of edit in each of 3000 documents. Edits do not
// build on one another: each starts from the original text, so the paths and pointers in ziele
// stay right. A pick whose kind does not suit the node does nothing.
TEST(YamlBaumEigenschaft, ZufaelligeBearbeitungen) {
    std::size_t geaendert = 0;
    for (std::uint64_t saat = 1; saat <= 3000; ++saat) {
        Erzeuger g(saat);
        const std::string text = g.dokument();
        const Merkmale m = g.merkmale;
        // Checks the generator first, so that an invalid document is reported here and not as a
        // failed edit further down.
        ASSERT_FALSE(yaml::pruefen(text)) << text;
        auto gelesen = Dokument::lesen(text);
        ASSERT_TRUE(gelesen) << text;
        const Dokument& d = *gelesen;
        ASSERT_TRUE(d.wurzel);
        ASSERT_EQ(d.mehrere, m.mehrere);
        // Narrower than merkmale.offen: a missing final break matters here only when the last node
        // is a block text.
        const bool offen = endet_im_block(d, text);
        std::vector<Ziel> ziele;
        Pfad p;
        sammeln(*d.wurzel, p, ziele);

        // Reads the result, and checks that the tree outside `ort` is as it was.
        auto neu_lesen = [&](const std::optional<std::string>& neu, const Pfad& ort,
                             const std::string& was) -> std::optional<Dokument> {
            // Callers come here only with a result that holds text. ASSERT macros need a function
            // that returns void, so the lambda uses EXPECT and returns nothing on failure, which
            // the caller then asserts on.
            liest_sich(neu);
            auto n = Dokument::lesen(*neu);
            EXPECT_TRUE(n) << was << "\n" << *neu;
            if (!n) return std::nullopt;
            EXPECT_EQ(n->mehrere, d.mehrere) << was << "\n" << *neu;
            EXPECT_EQ(abbild_ohne(wurzel(d), ort), abbild_ohne(wurzel(*n), ort)) << was << "\n=>\n" << *neu;
            return std::move(*n);
        };

        for (int runde = 0; runde < 8; ++runde) {
            const Ziel& z = ziele[g.zahl(ziele.size())];
            const std::string was = fmt::format("Saat {} Runde {} Pfad {}\n{}", saat, runde, pfad_text(z.pfad), text);
            // The root has no parent and gets the empty path, which is its own.
            const Pfad eltern_pfad = z.pfad.empty() ? Pfad{} : Pfad(z.pfad.begin(), z.pfad.end() - 1);
            const Knoten& k = *z.knoten;
            const std::size_t art = g.zahl(8);
            // Kinds 0 and 7 share this branch: 0 writes a value from wert() in the old node's
            // style, 7 a text of several lines. Block texts are left out, while null counts as a
            // scalar and can be filled.
            if ((art == 0 || art == 7) && k.art == Art::Skalar && k.stil != Stil::Block && !z.pfad.empty()) {
                // Replace or fill a scalar; or write a block text there, which comment lines may follow.
                const std::string w =
                    art == 0 ? g.wert() : g.wahl(std::vector<std::string>{"eins\nzwei\n", " vorn\nhinten", "\nx", "a\n\nb"});
                const std::string geschrieben = art == 0 ? skalar_fuer("string", w, k.ist_null() ? Stil::Schlicht : k.stil)
                                                         : yaml::skalar(w);
                auto neu = d.setzen(z.pfad, geschrieben);
                if (!neu) {
                    // A refusal is accepted for a blocked document, a value inside a flow
                    // collection, or an empty list item, which has no text of its own to replace.
                    EXPECT_TRUE(m.gesperrt || im_fluss(d, eltern_pfad) || (k.start == k.ende && z.pfad.back().als_index()))
                        << was;
                    continue;
                }
                EXPECT_FALSE(m.gesperrt) << was;
                auto n = neu_lesen(neu, z.pfad, was);
                ASSERT_TRUE(n);
                ASSERT_NE(n->knoten(z.pfad), nullptr) << was << "\n" << *neu;
                EXPECT_EQ(n->knoten(z.pfad)->text, w) << was << "\n" << *neu;
                // The lines from the old value's start to its end may change, and may become more
                // when the new value spans several lines.
                nur_bereich_geaendert(text, *neu, d.zeile_von(k.start), d.zeile_von(k.ende) + 1, was);
                ++geaendert;
            } else if (art == 1 && (k.art == Art::Abbildung || k.ist_null()) && !im_fluss(d, z.pfad)) {
                // A new key (sometimes two levels) below a mapping or an empty value.
                Pfad neu_pfad = z.pfad;
                neu_pfad.push_back(S(g.neuer_schluessel()));
                // With two new keys the first has no mapping to go into yet, so setzen has to
                // create that level as well.
                if (g.munze(30)) neu_pfad.push_back(S(g.neuer_schluessel()));
                const std::string w = g.wert();
                if (z.pfad.empty() && k.art != Art::Abbildung) continue;
                // Taken from the old document before the edit, to say later after which old line
                // the new ones must stand.
                auto stelle = d.einfuegestelle(z.pfad);
                auto neu = d.setzen(neu_pfad, yaml::skalar(w));
                if (m.gesperrt || offen) {
                    // A blocked document must refuse. An open block text at the end may refuse,
                    // but need not, since the insertion can lie further up; if there is a result,
                    // the checks below apply to it.
                    EXPECT_TRUE(!neu || !m.gesperrt) << was;
                    if (!neu) continue;
                }
                ASSERT_TRUE(neu) << was;
                auto n = neu_lesen(neu, z.pfad, was);
                ASSERT_TRUE(n);
                // neu_pfad at position z.pfad.size() is the first new key, the one that becomes a
                // direct entry of the old mapping. A possible second level lies inside its value.
                mit_neuem_eintrag(&k, n->knoten(z.pfad), *neu_pfad[z.pfad.size()].als_schluessel(), was + "\n" + *neu);
                ASSERT_NE(n->knoten(neu_pfad), nullptr) << was << "\n" << *neu;
                EXPECT_EQ(n->knoten(neu_pfad)->text, w) << was << "\n" << *neu;
                if (k.start < k.ende && k.ist_null()) {
                    // the null word's line changes, and the new lines go below it or below its comments
                    const std::size_t z0 = d.zeile_von(k.start);
                    nur_bereich_geaendert(text, *neu, z0, std::max(z0, stelle ? stelle->zeile : z0) + 1, was);
                } else if (stelle) {
                    // An empty range: lines may be added after stelle->zeile, but no old line may
                    // change.
                    nur_bereich_geaendert(text, *neu, stelle->zeile + 1, stelle->zeile + 1, was);
                }
                ++geaendert;
            } else if (art == 2 && !z.pfad.empty()) {
                // Remove the node.
                const Knoten* eltern = d.knoten(eltern_pfad);
                auto neu = d.entfernen(z.pfad);
                // Counts both kinds of members, as one of the two lists is empty depending on
                // whether the parent is a list or a mapping.
                const bool einziger = eltern->elemente.size() + eltern->eintraege.size() == 1;
                if (!neu) {
                    // Deeper comment lines after the removed node would move up to a block text above it.
                    const std::size_t u = d.zeile_von(z.pfad.back().als_schluessel()
                                                          ? eltern->eintrag(*z.pfad.back().als_schluessel())->schluessel_start
                                                          : k.start);
                    EXPECT_TRUE(m.gesperrt || eltern->fluss || im_fluss(d, eltern_pfad) || z.pfad.back().als_index() ||
                                (m.mehrere && eltern_pfad.empty() && einziger) ||
                                (block_endet_vor(*d.wurzel, d, u) && tiefe_kommentare_nach(d, d.letzte_zeile(k), 0)))
                        << was;
                    continue;
                }
                EXPECT_FALSE(m.gesperrt) << was;
                // The parent as a whole is left out, because the removed member no longer has a
                // place in the new tree. The remaining members are compared with the expected
                // parent below.
                auto n = neu_lesen(neu, eltern_pfad, was);
                ASSERT_TRUE(n);
                const Knoten* e2 = n->knoten(eltern_pfad);
                if (einziger) {
                    EXPECT_TRUE(leer(e2)) << was << "\n" << *neu;
                } else if (const auto* s = z.pfad.back().als_schluessel()) {
                    // The expected parent is a copy of the old one with the member erased, so a
                    // change in a sibling shows up as well.
                    Knoten erwartet = *eltern;
                    const auto it = std::find_if(erwartet.eintraege.begin(), erwartet.eintraege.end(),
                                                 [&](const Eintrag& e) { return e.schluessel == *s; });
                    erwartet.eintraege.erase(it);
                    ASSERT_NE(e2, nullptr) << was;
                    EXPECT_EQ(abbild(*e2), abbild(erwartet)) << was << "\n" << *neu;
                } else {
                    Knoten erwartet = *eltern;
                    erwartet.elemente.erase(erwartet.elemente.begin() + static_cast<std::ptrdiff_t>(*z.pfad.back().als_index()));
                    ASSERT_NE(e2, nullptr) << was;
                    EXPECT_EQ(abbild(*e2), abbild(erwartet)) << was << "\n" << *neu;
                }
                ++geaendert;
            } else if (art == 3 && !z.pfad.empty() && z.pfad.back().als_schluessel() &&
                       ((k.art == Art::Liste && !k.fluss) || k.ist_null()) && !im_fluss(d, z.pfad)) {
                // Append an item: a mapping, or a text on its own.
                const std::string w = g.wert();
                const bool text_posten = g.munze(50);
                const std::vector<std::string> posten =
                    text_posten ? std::vector<std::string>{yaml::skalar(w)}
                                : std::vector<std::string>{"name: " + yaml::skalar(w), "wert: 1"};
                auto neu = d.anhaengen(z.pfad, posten);
                // The line after which the item goes, and its dash column.
                const Eintrag* eintrag = d.knoten(eltern_pfad)->eintrag(*z.pfad.back().als_schluessel());
                // Starting point for a null value: the item goes below the key, and its dash is
                // taken to stand two columns further in. For an existing list both values are
                // replaced by the real ones.
                std::size_t nach = d.zeile_von(eintrag->schluessel_start);
                std::size_t dash = d.spalte(eintrag->schluessel_start) + 2;
                if (k.art == Art::Liste) {
                    nach = d.letzte_zeile(k);
                    // Read from the first item, because a list may stand at its key's column or
                    // deeper.
                    dash = d.spalte(*d.strich_vor(k.elemente[0]));
                }
                if (!neu) {
                    // A block text as the new item's last value would take in deeper comment lines below it.
                    EXPECT_TRUE(m.gesperrt || offen || tiefe_kommentare_nach(d, nach, dash)) << was;
                    continue;
                }
                EXPECT_FALSE(m.gesperrt) << was;
                auto n = neu_lesen(neu, z.pfad, was);
                ASSERT_TRUE(n);
                const Knoten* l = n->knoten(z.pfad);
                ASSERT_TRUE(l && l->art == Art::Liste) << was << "\n" << *neu;
                // Also the index of the new item: a null value had no items, so the new one is
                // then number 0.
                const std::size_t vorher = k.art == Art::Liste ? k.elemente.size() : 0;
                ASSERT_EQ(l->elemente.size(), vorher + 1) << was << "\n" << *neu;
                for (std::size_t i = 0; i < vorher; ++i) EXPECT_EQ(abbild(l->elemente[i]), abbild(k.elemente[i])) << was;
                Pfad q = z.pfad;
                q.push_back(I(vorher));
                if (!text_posten) q.push_back(S("name"));
                ASSERT_NE(n->knoten(q), nullptr) << was << "\n" << *neu;
                EXPECT_EQ(n->knoten(q)->text, w) << was << "\n" << *neu;
                // Only an existing list is extended by pure insertion. With a null value the line
                // of the key can change too, as a written null has to give way to the list.
                if (k.art == Art::Liste) nur_bereich_geaendert(text, *neu, nach + 1, nach + 1, was);
                ++geaendert;
            } else if (art == 4 && !z.pfad.empty() && z.pfad.back().als_schluessel() && !im_fluss(d, z.pfad)) {
                // Replace the whole block by a list.
                const std::string w = g.wert();
                auto neu = d.block_setzen(z.pfad, {"- " + yaml::skalar(w), "- zwei"}, "[]");
                if (m.gesperrt) {
                    // Blocked documents must refuse, and no other reason for a refusal is accepted
                    // for this edit.
                    EXPECT_FALSE(neu) << was;
                    continue;
                }
                ASSERT_TRUE(neu) << was;
                auto n = neu_lesen(neu, z.pfad, was);
                ASSERT_TRUE(n);
                Pfad q = z.pfad;
                q.push_back(I(0));
                ASSERT_NE(n->knoten(q), nullptr) << was << "\n" << *neu;
                EXPECT_EQ(n->knoten(q)->text, w) << was << "\n" << *neu;
                EXPECT_EQ(n->knoten(z.pfad)->elemente.size(), 2u) << was << "\n" << *neu;
                const Knoten* eltern = d.knoten(eltern_pfad);
                const Eintrag* e = eltern->eintrag(*z.pfad.back().als_schluessel());
                const std::size_t kz = d.zeile_von(e->schluessel_start);
                // An empty value has no lines of its own, so only the key's line may change.
                // Otherwise the range goes from the key to the last line of the old value.
                const std::size_t b = k.start < k.ende ? std::max(kz, d.letzte_zeile(k)) : kz;
                nur_bereich_geaendert(text, *neu, kz, b + 1, was);
                ++geaendert;
            } else if (art == 5 && (k.art == Art::Abbildung || k.art == Art::Liste || k.ist_null()) &&
                       !im_fluss(d, z.pfad)) {
                // Rewrite or remove a comment block, or append a comment after the last member.
                const std::string kommentar = g.kommentar();
                auto glieder = d.glieder(z.pfad);
                if (!glieder) continue;
                std::optional<std::size_t> block;
                // Keeps the index of the last comment block; without one, the edit below can only
                // append.
                for (std::size_t i = 0; i < glieder->size(); ++i)
                    if ((*glieder)[i].art == GliedArt::Kommentar) block = i;
                const bool setzen = block && g.munze(60);
                auto neu = setzen ? d.kommentar_setzen(z.pfad, *block, kommentar) : d.kommentar_anhaengen(z.pfad, kommentar);
                // An open block text at the end excuses a refused append, which would add a line
                // after it, but not a refused rewrite of a comment block that is already there.
                if (m.gesperrt || (!setzen && offen)) {
                    EXPECT_TRUE(!neu || !m.gesperrt) << was;
                    if (!neu) continue;
                }
                ASSERT_TRUE(neu) << was << "\n[" << kommentar << "]";
                auto n = neu_lesen(neu, {}, was + "\n[" + kommentar + "]");
                ASSERT_TRUE(n);
                if (setzen) {
                    // Only the lines of the old comment block may change; their number may differ,
                    // since the new comment can be empty or hold several lines.
                    nur_bereich_geaendert(text, *neu, (*glieder)[*block].von, (*glieder)[*block].bis + 1, was);
                } else if (!glieder->empty()) {
                    nur_bereich_geaendert(text, *neu, glieder->back().bis + 1, glieder->back().bis + 1, was);
                }
                ++geaendert;
            } else if (art == 6 && (k.art == Art::Abbildung || k.ist_null()) && !im_fluss(d, z.pfad)) {
                // Insert commented lines where a new key would go.
                const std::vector<std::string> neu_zeilen{g.kommentar(), "k: 1"};
                auto stelle = d.einfuegestelle(z.pfad);
                auto neu = d.kommentar_einfuegen(z.pfad, neu_zeilen);
                // Besides an open block text, an insertion at the root is excused when a second
                // document follows.
                if (m.gesperrt || offen || (z.pfad.empty() && m.mehrere)) {
                    EXPECT_TRUE(!neu || !m.gesperrt) << was;
                    if (!neu) continue;
                }
                ASSERT_TRUE(neu) << was << "\n[" << neu_zeilen[0] << "]";
                auto n = neu_lesen(neu, {}, was + "\n[" + neu_zeilen[0] + "]");
                ASSERT_TRUE(n);
                // The place of the insertion is checked only below the root and where the old
                // document names one.
                if (!z.pfad.empty() && stelle) nur_bereich_geaendert(text, *neu, stelle->zeile + 1, stelle->zeile + 1, was);
                ++geaendert;
            }
        }
    }
    // Of 24000 picks many do not suit their node or are refused. The bound ensures that enough
    // edits really went through the checks.
    EXPECT_GT(geaendert, 1500u);
}

}  // namespace
