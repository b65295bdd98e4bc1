// The schema model: reading, $ref, field facts, conditions and the alignment of an object with its
// active branches.
//
// Walks over members, branches and references are bounded twice: by the depth limits, and by
// remembering the smallest depth at which a node was already walked for the same target, so that a
// schema whose members point back at each other costs work in proportion to its size, not b^9.
#include "lk-app/dokumente/schema.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <tuple>

#include <nlohmann/json.hpp>

#include "lk-app/dokumente/satzleser.h"

namespace schema {

using yaml_baum::Art;
using yaml_baum::Dokument;
using yaml_baum::Knoten;
using yaml_baum::Pfad;
using yaml_baum::Teil;

namespace {

// Limits $ref hops in aufloesen, and also the allOf nesting that passt, entscheidbar and
// bedingtes_objekt follow.
constexpr std::size_t REF_SPRUENGE = 32;
// Compared with > here and with >= for TIEFE_KIND, so both kinds of walk cover the same depths, 0
// to 8.
constexpr std::size_t TIEFE_INFO = 8;
constexpr std::size_t TIEFE_KIND = 9;
constexpr std::size_t DURCHGAENGE = 32;
// Deeper schemas are refused: nothing in a schema needs them, and the walks must stay small.
constexpr std::size_t TIEFE_SCHEMA = 512;

// Null stands for both a missing key and a node that is not an object, so callers need no type
// check first. The pointer leads into n and lives only as long as n does.
const Json* feld(const Json& n, std::string_view k) {
    if (!n.is_object()) return nullptr;
    const auto it = n.find(k);
    return it == n.end() ? nullptr : &*it;
}

// A missing keyword or one that is not an array is treated like an empty list, so malformed
// schemas are passed over without an error.
template <class F>
void glieder_je(const Json& n, std::string_view k, F f) {
    if (const Json* a = feld(n, k); a && a->is_array())
        for (const auto& m : *a) f(m);
}

// Keeps the order of first appearance, which later becomes the order of fields and columns.
void dazu(std::vector<std::string>& v, const std::string& s) {
    if (std::find(v.begin(), v.end(), s) == v.end()) v.push_back(s);
}

// Uses its own stack, not recursion, so that a very deep schema can be measured without exhausting
// the call stack. The root counts as 1 and scalars count too: {"a":[1]} gives 3. The walk stops at
// the first node past the limit, so the result tells that the limit is exceeded, not by how much.
std::size_t tiefe_von(const Json& wurzel) {
    std::size_t groesste = 0;
    std::vector<std::pair<const Json*, std::size_t>> stapel{{&wurzel, 1}};
    while (!stapel.empty()) {
        auto [j, t] = stapel.back();
        stapel.pop_back();
        groesste = std::max(groesste, t);
        if (t > TIEFE_SCHEMA) break;
        if (j->is_structured())
            for (const auto& k : *j) stapel.emplace_back(&k, t + 1);
    }
    return groesste;
}

// Follows a JSON Pointer from the root. The empty pointer is the root itself, any other must begin
// with a slash, and a step that leads nowhere gives null. A trailing slash adds an empty step:
// "/a/" looks for the key "" under a.
const Json* zeiger(const Json& wurzel, std::string_view z) {
    if (z.empty()) return &wurzel;
    if (!z.starts_with('/')) return nullptr;
    const Json* j = &wurzel;
    std::size_t a = 1;
    for (;;) {
        const std::size_t b = z.find('/', a);
        std::string teil(z.substr(a, b == std::string_view::npos ? std::string_view::npos : b - a));
        // ~1 has to be replaced before ~0. The step "~01" means the key "~1": it contains no "~1"
        // at first, and the next loop makes it "~1". In the reverse order it would end up as "/".
        for (std::size_t p; (p = teil.find("~1")) != std::string::npos;) teil.replace(p, 2, "/");
        for (std::size_t p; (p = teil.find("~0")) != std::string::npos;) teil.replace(p, 2, "~");
        if (j->is_object()) {
            const auto it = j->find(teil);
            if (it == j->end()) return nullptr;
            j = &*it;
        } else if (j->is_array()) {
            // Only plain digits select an array element; the "-" of JSON Pointer and an empty step
            // have no target here.
            if (teil.empty() || teil.find_first_not_of("0123456789") != std::string::npos) return nullptr;
            const std::size_t i = std::stoull(teil);
            if (i >= j->size()) return nullptr;
            j = &(*j)[i];
        } else {
            return nullptr;
        }
        if (b == std::string_view::npos) return j;
        a = b + 1;
    }
}

// Null means there is no mapping at all, while an empty mapping gives an empty list.
// bedingung_unklar returns early only on the first, passt treats both as having no keys.
const yaml_baum::Reihe<yaml_baum::Eintrag>* eintraege(const Knoten* k) {
    return k && k->art == Art::Abbildung ? &k->eintraege : nullptr;
}

// Keywords that say nothing about a value.
bool anmerkung(std::string_view k) {
    // entscheidbar skips these both in a condition and in the properties it tests. A keyword added
    // here is ignored when a branch is chosen, so it must not restrict values.
    return k == "title" || k == "description" || k == "markdownDescription" || k == "$comment" || k == "$id" ||
           k == "$schema" || k == "default" || k == "examples" || k == "enumDescriptions";
}

}  // namespace

// The smallest depth at which a node was walked, per walk and target.
struct Schema::Besuche {
    // The key is walk number, target, node and flag. The walks are 0 for info_in, 1 for bedingt, 2
    // for alle_zweige and 3 for kind_in, so they can share one map without blocking each other.
    std::map<std::tuple<int, const void*, const Json*, bool>, std::size_t> tiefe;
    // True when the node has to be walked: on the first visit, or when it is now reached at a
    // smaller depth. A node seen at depth 5 and met again at 2 is walked again, because the depth
    // limit may have cut off members that are now within reach; met again at 5 or 6 it is skipped.
    bool erst(int walk, const void* ziel, const Json* n, bool flag, std::size_t t) {
        auto [it, neu] = tiefe.try_emplace({walk, ziel, n, flag}, t);
        if (neu) return true;
        if (it->second <= t) return false;
        it->second = t;
        return true;
    }
};

// Unknown names, "null" among them, give Unbestimmt, which info_in treats as not yet known, so a
// later member may still supply the type.
Typ typ_aus(std::string_view n) {
    if (n == "object") return Typ::Objekt;
    if (n == "array") return Typ::Array;
    if (n == "string") return Typ::Zeichenkette;
    if (n == "integer") return Typ::Ganzzahl;
    if (n == "number") return Typ::Zahl;
    if (n == "boolean") return Typ::Wahrheitswert;
    return Typ::Unbestimmt;
}

// Strings come without quotes and other values as JSON, so that enum, const and default can be
// compared with the text of a document scalar: the number 1 and the string "1" both give 1.
std::string als_text(const Json& w) {
    if (w.is_string()) return w.get<std::string>();
    // dump() throws on strings that are not valid UTF-8, which can sit inside an array or object.
    try {
        return w.dump();
    } catch (const nlohmann::json::exception&) {
        return "null";
    }
}

std::expected<Schema, std::string> Schema::aus_text(std::string_view text, std::string_view quelle) {
    // Parsed without exceptions: text that is not JSON yields a discarded value and goes to the
    // YAML reader. The message for a broken JSON schema therefore comes from the YAML reader.
    Json w = Json::parse(text, nullptr, false);
    if (w.is_discarded()) {
        auto y = satzleser::als_json(text);
        if (!y) return std::unexpected(fmt::format("Schema nicht lesbar: {}", y.error().meldung));
        w = std::move(*y);
    }
    if (!w.is_object()) return std::unexpected(std::string("Schema ist kein Objekt"));
    // Has to precede any use of the tree, as the limit is what keeps later recursive work on it
    // small.
    if (tiefe_von(w) > TIEFE_SCHEMA) return std::unexpected(std::string("Schema nicht lesbar: zu tief verschachtelt"));
    Schema s;
    s.quelle = std::string(quelle);
    // The tree lives on the heap and is const, so pointers to its nodes stay valid when the Schema
    // object itself is moved.
    s.wurzel_ = std::make_shared<const Json>(std::move(w));
    return s;
}

// Replaces a node by the target of its $ref, so keywords beside the $ref are not seen. Only
// references within this schema are followed. One that leads nowhere, or a circle after 32 hops,
// yields the node reached so far, hence the result may still carry a $ref.
const Json& Schema::aufloesen(const Json& knoten) const {
    const Json* n = &knoten;
    for (std::size_t i = 0; i < REF_SPRUENGE; ++i) {
        const Json* r = feld(*n, "$ref");
        if (!r || !r->is_string()) break;
        const std::string& ref = r->get_ref<const std::string&>();
        if (ref.empty() || ref[0] != '#') break;
        // The part after # is the pointer: "#/definitions/x" becomes "/definitions/x", and "#"
        // alone becomes the empty pointer, the root.
        const Json* ziel = zeiger(*wurzel_, std::string_view(ref).substr(1));
        if (!ziel) break;
        n = ziel;
    }
    return *n;
}

// Starts with an empty visit record; recursive calls use the overload below, which passes the
// record on.
void Schema::info_in(const Json& n, Info& info, std::size_t tiefe, bool mit_pflicht) const {
    Besuche b;
    info_in(n, info, tiefe, mit_pflicht, b);
}

// Merges the facts of n and its members into info. Single facts such as title, default or bounds
// keep the first value found, so a node wins over its members; fields, required keys and choices
// accumulate. n must already be resolved, as only the members are resolved here.
void Schema::info_in(const Json& n, Info& info, std::size_t tiefe, bool mit_pflicht, Besuche& b) const {
    if (tiefe > TIEFE_INFO || !n.is_object()) return;
    // mit_pflicht belongs to the key: a node first met through anyOf, without its required list,
    // must be walked again when allOf also leads to it, or its required keys would be lost.
    if (!b.erst(0, &info, &n, mit_pflicht, tiefe)) return;
    if (!info.titel)
        if (const Json* t = feld(n, "title"); t && t->is_string()) info.titel = t->get<std::string>();
    if (!info.beschreibung) {
        const Json* d = feld(n, "description");
        // Asked only when description is missing altogether; a description that is not a string
        // does not fall back to it.
        if (!d) d = feld(n, "markdownDescription");
        if (d && d->is_string()) info.beschreibung = d->get<std::string>();
    }
    if (!info.vorgabe)
        if (const Json* d = feld(n, "default")) info.vorgabe = als_text(*d);
    if (!info.format)
        if (const Json* f = feld(n, "format"); f && f->is_string()) info.format = f->get<std::string>();
    if (info.typ == Typ::Unbestimmt) {
        const Json* t = feld(n, "type");
        if (t && t->is_string()) {
            info.typ = typ_aus(t->get_ref<const std::string&>());
        } else if (t && t->is_array()) {
            // The first entry other than "null" decides: ["null", "string"] gives a string.
            for (const auto& x : *t) {
                if (x.is_string() && x != "null") {
                    info.typ = typ_aus(x.get_ref<const std::string&>());
                    break;
                }
            }
        } else if (feld(n, "properties")) {
            info.typ = Typ::Objekt;
        } else if (feld(n, "items")) {
            info.typ = Typ::Array;
        }
    }
    const Json* beschreibungen = feld(n, "enumDescriptions");
    std::size_t i = 0;
    // Adds one choice from enum or const. pos counts every choice of this node, skipped repeats
    // included, because enumDescriptions is matched by position in the schema and not by position
    // in info.werte.
    auto wahl = [&](const Json& w) {
        const std::string t = als_text(w);
        const std::size_t pos = i++;
        if (std::find(info.werte.begin(), info.werte.end(), t) != info.werte.end()) return;
        if (beschreibungen && beschreibungen->is_array() && pos < beschreibungen->size()) {
            // Pads with empty texts so that the description lands at the index of its value. If an
            // earlier member brought two values without descriptions, the list grows to 2 and the
            // new text gets index 2, as the value does below. The list may still end up shorter
            // than info.werte.
            info.wert_beschreibungen.resize(info.werte.size());
            info.wert_beschreibungen.push_back(als_text((*beschreibungen)[pos]));
        }
        info.werte.push_back(t);
    };
    glieder_je(n, "enum", wahl);
    if (const Json* c = feld(n, "const")) wahl(*c);
    if (!info.minimum)
        if (const Json* m = feld(n, "minimum"); m && m->is_number()) info.minimum = m->get<double>();
    if (!info.maximum)
        if (const Json* m = feld(n, "maximum"); m && m->is_number()) info.maximum = m->get<double>();
    if (const Json* p = feld(n, "properties"); p && p->is_object())
        for (auto it = p->begin(); it != p->end(); ++it) dazu(info.felder, it.key());
    if (mit_pflicht)
        glieder_je(n, "required", [&](const Json& r) {
            if (r.is_string()) dazu(info.pflicht, r.get<std::string>());
        });
    // One false anywhere among the members is enough; nothing sets it back to true.
    if (const Json* a = feld(n, "additionalProperties"); a && a->is_boolean() && !a->get<bool>()) info.weitere = false;
    // Members of allOf apply together, so their required keys count as well. With anyOf and oneOf
    // below it is open which member applies, so they contribute fields but no required keys.
    glieder_je(n, "allOf", [&](const Json& m) { info_in(aufloesen(m), info, tiefe + 1, mit_pflicht, b); });
    glieder_je(n, "anyOf", [&](const Json& m) { info_in(aufloesen(m), info, tiefe + 1, false, b); });
    glieder_je(n, "oneOf", [&](const Json& m) { info_in(aufloesen(m), info, tiefe + 1, false, b); });
}

// Facts that hold whatever the document contains: if, then and else are not consulted. info_fuer
// adds those.
Info Schema::info(const Json& knoten) const {
    Info i;
    info_in(aufloesen(knoten), i, 0, true);
    return i;
}

bool Schema::passt(const Json& n, const Knoten* dok) const { return passt(n, dok, 0); }

// Judges a condition against the document from the few keywords it reads, and anything else counts
// as fulfilled. The answer is therefore meaningful only after entscheidbar has accepted the
// condition, as bedingt makes sure.
bool Schema::passt(const Json& n, const Knoten* dok, std::size_t tiefe) const {
    if (tiefe > REF_SPRUENGE) return true;
    const auto* e = eintraege(dok);
    // A node that is missing or not a mapping counts as having no keys: every required key then
    // fails, while properties alone test nothing and the condition holds.
    const bool leer = !e || e->empty();
    auto hat = [&](const std::string& k) -> const yaml_baum::Eintrag* {
        if (leer) return nullptr;
        for (const auto& x : *e)
            if (x.schluessel == k) return &x;
        return nullptr;
    };
    bool ok = true;
    glieder_je(n, "required", [&](const Json& r) {
        if (r.is_string() && !hat(r.get<std::string>())) ok = false;
    });
    if (!ok) return false;
    if (const Json* p = feld(n, "properties"); p && p->is_object() && !leer) {
        for (auto it = p->begin(); it != p->end(); ++it) {
            const auto* x = hat(it.key());
            // An absent key meets its property schema, as in JSON Schema: a condition with only
            // art: const x holds as long as art is not there. A list or mapping as value is not
            // judged either.
            if (!x || x->wert.art != Art::Skalar) continue;
            const std::string& t = x->wert.text;
            const Json& ps = aufloesen(it.value());
            // Compared as text, so a const of true matches a scalar whose text is true.
            if (const Json* c = feld(ps, "const"); c && als_text(*c) != t) return false;
            if (const Json* en = feld(ps, "enum"); en && en->is_array()) {
                bool drin = false;
                for (const auto& w : *en) drin = drin || als_text(w) == t;
                if (!drin) return false;
            }
        }
    }
    glieder_je(n, "allOf", [&](const Json& m) { ok = ok && passt(aufloesen(m), dok, tiefe + 1); });
    return ok;
}

// Whether `passt` can judge this condition: it reads only required, the const and enum of properties
// and allOf. A condition that also tests anything else (a type, a pattern, a bound, anyOf, not …) is
// undecidable: judging it in part would pick a wrong branch and remove the user's valid keys.
bool Schema::entscheidbar(const Json& wenn, std::size_t tiefe) const {
    // Gives up at the same depth at which passt would start to answer true unchecked, so that
    // answer never picks a branch.
    if (tiefe > REF_SPRUENGE) return false;
    if (wenn.is_boolean()) return false;
    if (!wenn.is_object()) return false;
    for (auto it = wenn.begin(); it != wenn.end(); ++it) {
        const std::string& k = it.key();
        if (anmerkung(k) || k == "required") continue;
        // Accepted although passt does not look at it; any other type makes the condition
        // undecidable.
        if (k == "type" && (it.value() == "object")) continue;
        if (k == "allOf" && it.value().is_array()) {
            for (const auto& m : it.value())
                if (!entscheidbar(aufloesen(m), tiefe + 1)) return false;
            continue;
        }
        if (k == "properties" && it.value().is_object()) {
            for (const auto& [name, ps_roh] : it.value().items()) {
                const Json& ps = aufloesen(ps_roh);
                if (!ps.is_object()) return false;
                // A type beside const or enum may be ignored, since those already name the
                // permitted values. A type on its own is a test passt cannot make, so it leads to
                // false.
                const bool wahl = ps.contains("const") || ps.contains("enum");
                for (auto p = ps.begin(); p != ps.end(); ++p) {
                    const std::string& pk = p.key();
                    if (anmerkung(pk) || pk == "const" || pk == "enum" || pk == "$ref") continue;
                    if (pk == "type" && wahl) continue;
                    return false;
                }
            }
            continue;
        }
        return false;
    }
    return true;
}

void Schema::bedingt(const Json& n, const Knoten* dok, Info& info, std::vector<std::string>* inaktiv,
                     std::size_t tiefe) const {
    Besuche b;
    bedingt(n, dok, info, inaktiv, tiefe, b);
}

// Adds to info what the conditions of n bring for this document. With inaktiv set it also collects
// the fields of branches not taken; info_fuer passes null because it needs only the active side.
// Conditions are looked for in n, in its allOf members and in the active branch.
void Schema::bedingt(const Json& n, const Knoten* dok, Info& info, std::vector<std::string>* inaktiv,
                     std::size_t tiefe, Besuche& b) const {
    if (tiefe > TIEFE_INFO || !n.is_object()) return;
    if (!b.erst(1, &info, &n, inaktiv != nullptr, tiefe)) return;
    if (const Json* wenn_roh = feld(n, "if")) {
        const Json& wenn = aufloesen(*wenn_roh);
        const Json* dann = feld(n, "then");
        const Json* sonst = feld(n, "else");
        if (!entscheidbar(wenn, 0)) {
            // Both branches may apply: their fields are known, none is required, none is inactive.
            for (const Json* z : {dann, sonst}) {
                if (!z) continue;
                const Json& r = aufloesen(*z);
                info_in(r, info, 0, false, b);
                alle_zweige(r, info, 0, b);
            }
        } else {
            const bool ja = passt(wenn, dok);
            const Json* aktiv = ja ? dann : sonst;
            const Json* anders = ja ? sonst : dann;
            if (aktiv) {
                // The active branch counts in full, required keys included, and may hold further
                // conditions, which the recursion evaluates against the same document node.
                const Json& r = aufloesen(*aktiv);
                info_in(r, info, 0, true, b);
                bedingt(r, dok, info, inaktiv, tiefe + 1, b);
            }
            if (anders && inaktiv) {
                const Json& r = aufloesen(*anders);
                // A separate Info and visit record keep the fields of the branch not taken out of
                // info. inaktive relies on this: it treats a listed field as valid when info knows
                // it too.
                Info frisch;
                Besuche fb;
                info_in(r, frisch, 0, false, fb);
                // Conditions nested in the branch not taken are not evaluated; the fields of both
                // their sides become inactive along with it.
                alle_zweige(r, frisch, 0, fb);
                inaktiv->insert(inaktiv->end(), frisch.felder.begin(), frisch.felder.end());
            }
        }
    }
    glieder_je(n, "allOf", [&](const Json& m) { bedingt(aufloesen(m), dok, info, inaktiv, tiefe + 1, b); });
}

void Schema::alle_zweige(const Json& n, Info& info, std::size_t tiefe) const {
    Besuche b;
    alle_zweige(n, info, tiefe, b);
}

// Collects the fields of every then and else below n without judging a condition, and marks none
// of them required. The fields of n itself are not included, so callers run info_in on it first.
void Schema::alle_zweige(const Json& n, Info& info, std::size_t tiefe, Besuche& b) const {
    if (tiefe > TIEFE_INFO || !n.is_object()) return;
    if (!b.erst(2, &info, &n, false, tiefe)) return;
    for (const char* k : {"then", "else"}) {
        if (const Json* z = feld(n, k)) {
            const Json& r = aufloesen(*z);
            info_in(r, info, 0, false, b);
            alle_zweige(r, info, tiefe + 1, b);
        }
    }
    // Wider than bedingt, which follows only allOf: here any branch that might apply is of
    // interest.
    for (const char* k : {"allOf", "anyOf", "oneOf"})
        glieder_je(n, k, [&](const Json& m) { alle_zweige(aufloesen(m), info, tiefe + 1, b); });
}

// The static facts come first, so where a branch also sets a single fact such as the title, the
// one outside the condition stays.
Info Schema::info_fuer(const Json& knoten, const Knoten* dok) const {
    Info i = info(knoten);
    bedingt(aufloesen(knoten), dok, i, nullptr, 0);
    return i;
}

// Lists the keys that only branches not taken would bring, in the order those branches were met.
std::vector<std::string> Schema::inaktive(const Json& knoten, const Knoten* dok) const {
    Info i = info(knoten);
    std::vector<std::string> liste;
    bedingt(aufloesen(knoten), dok, i, &liste, 0);
    std::vector<std::string> aus;
    for (auto& k : liste) {
        // A field that is also known outside the conditions, or through an active branch, remains
        // valid. If then has a and b and else has b and c, a true condition leaves only c.
        if (std::find(i.felder.begin(), i.felder.end(), k) != i.felder.end()) continue;
        // Drops only repeats that follow each other. The list may name a key twice, and
        // angleichen_in copes because it acts on the first listed key that is present.
        if (!aus.empty() && aus.back() == k) continue;
        aus.push_back(std::move(k));
    }
    return aus;
}

// Finds the schema of a key without looking at a document, so a key from a branch that is not
// active is found too. Null when nothing describes it.
const Json* Schema::kind(const Json& knoten, std::string_view schluessel) const {
    return kind_in(aufloesen(knoten), schluessel, 0);
}

const Json* Schema::kind_in(const Json& n, std::string_view schluessel, std::size_t tiefe) const {
    Besuche b;
    return kind_in(n, schluessel, tiefe, b);
}

// The first match in a fixed order wins: own properties, then members of allOf, anyOf and oneOf,
// then both branches, and last the catch-all keywords. Since members are searched in full first,
// an additionalProperties schema in a member comes before a patternProperties of n.
const Json* Schema::kind_in(const Json& n, std::string_view schluessel, std::size_t tiefe, Besuche& b) const {
    if (tiefe >= TIEFE_KIND || !n.is_object()) return nullptr;
    // Needs no target, because each search has its own record. A node seen before at the same or a
    // smaller depth had no match, as a match would have ended the search.
    if (!b.erst(3, nullptr, &n, false, tiefe)) return nullptr;
    if (const Json* p = feld(n, "properties"); p && p->is_object())
        if (const Json* k = feld(*p, schluessel)) return k;
    for (const char* g : {"allOf", "anyOf", "oneOf"}) {
        const Json* a = feld(n, g);
        if (!a || !a->is_array()) continue;
        for (const auto& m : *a)
            if (const Json* k = kind_in(aufloesen(m), schluessel, tiefe + 1, b)) return k;
    }
    for (const char* z : {"then", "else"})
        if (const Json* zw = feld(n, z))
            if (const Json* k = kind_in(aufloesen(*zw), schluessel, tiefe + 1, b)) return k;
    // The pattern is not compared with the key: the first pattern's schema stands for every key
    // not found so far.
    if (const Json* pp = feld(n, "patternProperties"); pp && pp->is_object() && !pp->empty()) return &pp->begin().value();
    // Only a schema object describes a value; true and false merely permit or forbid the key and
    // give no child.
    if (const Json* a = feld(n, "additionalProperties"); a && a->is_object()) return a;
    return nullptr;
}

// Schema of a list's elements, the same for every index. With items as an array, one schema per
// position, the first stands for all, and an empty one gives null.
const Json* Schema::element(const Json& knoten) const {
    const Json& r = aufloesen(knoten);
    const Json* items = feld(r, "items");
    if (items && items->is_object()) return items;
    if (items && items->is_array()) return items->empty() ? nullptr : &(*items)[0];
    for (const char* g : {"allOf", "anyOf", "oneOf"}) {
        const Json* a = feld(r, g);
        if (!a || !a->is_array()) continue;
        // Goes just one level into the members and accepts only the object form of items there.
        for (const auto& m : *a) {
            const Json* i = feld(aufloesen(m), "items");
            if (i && i->is_object()) return i;
        }
    }
    return nullptr;
}

// The column order for a list of such objects: the keys tested by the condition move up behind the
// first column, so that what decides about the others is seen early.
std::vector<std::string> Schema::spalten(const Json& knoten) const {
    const Json& r = aufloesen(knoten);
    // No document node is given, so conditions are judged as for an empty object.
    std::vector<std::string> spalten_ = info_fuer(r, nullptr).felder;
    const Json* wenn = feld(r, "if");
    if (!wenn || spalten_.size() < 2) return spalten_;
    const Json* p = feld(aufloesen(*wenn), "properties");
    if (!p || !p->is_object()) return spalten_;
    std::vector<std::string> schluessel;
    for (auto it = p->begin(); it != p->end(); ++it) schluessel.push_back(it.key());
    // Goes backwards because each key is inserted at the same place, which restores their order.
    // From name, ort, art, typ with art and typ tested, typ moves first (name, typ, ort, art),
    // then art (name, art, typ, ort). The size check above guarantees that one column is left
    // after erase, so begin() + 1 is valid.
    for (auto it = schluessel.rbegin(); it != schluessel.rend(); ++it) {
        auto pos = std::find(spalten_.begin(), spalten_.end(), *it);
        if (pos == spalten_.end()) continue;
        spalten_.erase(pos);
        spalten_.insert(spalten_.begin() + 1, *it);
    }
    return spalten_;
}

// True when a key that decides about branches holds a scalar outside its listed choices, for
// instance a value typed only halfway. angleichen_in then changes nothing, since judging such a
// value would pick a branch and remove the keys of the other.
bool Schema::bedingung_unklar(const Json& knoten, const Knoten* dok) const {
    const auto* e = eintraege(dok);
    if (!e) return false;
    // The keys the conditions of this object test, found through its branches and allOf members.
    std::vector<std::string> geprueft;
    std::vector<std::pair<const Json*, std::size_t>> offen{{&aufloesen(knoten), 0}};
    // Each node is taken once, which ends the walk in schemas that refer back to themselves.
    std::vector<const Json*> gesehen;
    while (!offen.empty()) {
        auto [n, t] = offen.back();
        offen.pop_back();
        if (t > TIEFE_INFO || std::find(gesehen.begin(), gesehen.end(), n) != gesehen.end()) continue;
        gesehen.push_back(n);
        if (const Json* w = feld(*n, "if")) {
            if (const Json* p = feld(aufloesen(*w), "properties"); p && p->is_object())
                for (auto it = p->begin(); it != p->end(); ++it) dazu(geprueft, it.key());
        }
        // Both branches are searched, active or not, because the value that would decide between
        // them may be the doubtful one.
        for (const char* z : {"then", "else"})
            if (const Json* zw = feld(*n, z)) offen.emplace_back(&aufloesen(*zw), t + 1);
        glieder_je(*n, "allOf", [&](const Json& m) { offen.emplace_back(&aufloesen(m), t + 1); });
    }
    for (const auto& k : geprueft) {
        const yaml_baum::Eintrag* x = nullptr;
        for (const auto& y : *e)
            if (y.schluessel == k) {
                x = &y;
                break;
            }
        // An absent key, or one holding a list or mapping, is not doubtful.
        if (!x || x->wert.art != Art::Skalar) continue;
        const Json* ks = kind(knoten, k);
        if (!ks) continue;
        const Info wahl = info(*ks);
        // Without listed choices any text is acceptable, so free text fields never make a
        // condition unclear.
        if (!wahl.werte.empty() && std::find(wahl.werte.begin(), wahl.werte.end(), x->wert.text) == wahl.werte.end())
            return true;
    }
    return false;
}

// Follows the path from the root and returns the schema there if it carries a condition, otherwise
// null. The result may still be a $ref node, so users have to resolve it.
const Json* Schema::bedingtes_objekt(std::span<const Teil> pfad) const {
    const Json* n = &wurzel();
    for (const Teil& t : pfad) {
        // The index itself does not matter, as element gives one schema for the whole list.
        n = t.als_index() ? element(*n) : kind_in(aufloesen(*n), *t.als_schluessel(), 0);
        if (!n) return nullptr;
    }
    // Only an object with a condition can have keys that its branches bring and take.
    std::vector<std::pair<const Json*, std::size_t>> offen{{&aufloesen(*n), 0}};
    while (!offen.empty()) {
        auto [m, t] = offen.back();
        offen.pop_back();
        // Looks where bedingt begins as well, in the object and its allOf members. Conditions
        // inside branches need no search, as they sit behind an if that is found first.
        if (feld(*m, "if")) return n;
        if (t < REF_SPRUENGE) glieder_je(*m, "allOf", [&](const Json& x) { offen.emplace_back(&aufloesen(x), t + 1); });
    }
    return nullptr;
}

bool Schema::mit_bedingung(std::span<const Teil> pfad) const { return bedingtes_objekt(pfad) != nullptr; }

std::string Schema::angleichen(std::string_view text_ein, std::span<const Teil> pfad, yaml_baum::Format format) const {
    std::string text(text_ein);
    angleichen_in(text, pfad, format);
    return text;
}

// Brings the object at pfad in line with its active branches and returns whether the text changed.
// Each pass makes a single edit and the next reads the new text, because one edit can change which
// branch applies. If art switches branches, pass 1 removes the old branch's key, pass 2 adds the
// new one's required key, and pass 3 finds nothing and ends.
bool Schema::angleichen_in(std::string& text, std::span<const Teil> pfad, yaml_baum::Format format) const {
    const Json* n = bedingtes_objekt(pfad);
    if (!n) return false;
    const Json& knoten = *n;
    // Keys required regardless of a condition are not filled in; their absence is left for the
    // user to settle.
    const std::vector<std::string> eigene = info(knoten).pflicht;
    const Pfad basis(pfad.begin(), pfad.end());
    bool geaendert = false;
    // The bound ends the work when branches keep undoing each other. As every pass makes one edit,
    // it also caps the edits of one call at 32.
    for (std::size_t durchgang = 0; durchgang < DURCHGAENGE; ++durchgang) {
        // Each pass's document reads the text itself, no copy of it (one that does not read stays here), and gives
        // it back when the pass changes nothing.
        auto d = Dokument::lesen_als(std::move(text), format);
        if (!d) break;
        const auto zurueck = [&] {
            d->wurzel.reset();  // its texts may hold the text, which would then be copied instead of handed back
            text = std::move(d->text).nehmen();
        };
        const Knoten* k = d->knoten(basis);
        // Also covers a path the document does not have: the object is not created for the sake of
        // its required keys.
        if (!k || bedingung_unklar(knoten, k)) {
            zurueck();
            break;
        }
        const auto* e = eintraege(k);
        auto vorhanden = [&](const std::string& s) {
            if (!e) return false;
            for (const auto& x : *e)
                if (x.schluessel == s) return true;
            return false;
        };
        std::optional<std::string> neu;
        bool getan = false;
        // Removal goes before adding, so that required keys are determined only once no inactive
        // key is left to influence the condition.
        for (const auto& s : inaktive(knoten, k)) {
            if (!vorhanden(s)) continue;
            Pfad p = basis;
            p.push_back(Teil::schluessel(s));
            neu = d->entfernen(p);
            getan = true;
            break;
        }
        if (!getan) {
            for (const auto& s : info_fuer(knoten, k).pflicht) {
                if (std::find(eigene.begin(), eigene.end(), s) != eigene.end() || vorhanden(s)) continue;
                // Used when the key has no schema or no default: the key appears with an empty
                // text, ready to be filled in.
                std::string wert = "\"\"";
                if (const Json* ks = kind(knoten, s)) {
                    const Info ki = info(*ks);
                    if (ki.vorgabe) {
                        // Indexed by the numeric value of Typ, so the order has to match the
                        // enumerators; one added or moved there needs the same change here.
                        static constexpr const char* namen[] = {"", "", "string", "integer", "number", "boolean", ""};
                        wert = yaml_baum::skalar_fuer(namen[static_cast<int>(ki.typ)], *ki.vorgabe, yaml_baum::Stil::Schlicht);
                    }
                }
                Pfad p = basis;
                p.push_back(Teil::schluessel(s));
                neu = d->setzen(p, wert);
                getan = true;
                break;
            }
        }
        // Either nothing was left to do or the edit failed. Both end the loop, with the text of
        // the last successful pass handed back.
        if (!getan || !neu) {
            zurueck();
            break;
        }
        // Must be compared before text is overwritten, against the text this pass started from. An
        // edit that yields the same text does not count as a change.
        geaendert = geaendert || *neu != std::string_view(d->text);
        text = std::move(*neu);
    }
    return geaendert;
}

}  // namespace schema
