// The schema model and validation: the built-in settings schema, one small schema per message, the
// conditions, and the faults the model must not have (partial conditions, cycles, "SMB", "nan").
#include "lk-app/dokumente/schema.h"

#include "lk-app/aussehen/aussehen.h"

#include <gtest/gtest.h>

#include "gemeinsam/zeitfaktor.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "yaml_hilfe.h"

using namespace schema;
using yaml_baum::Dokument;
using yaml_baum::Format;
using yamltest::I;
using yamltest::S;

namespace {

// A schema that does not parse fails the test with its error, and the empty schema returned
// instead lets the caller run on without touching a missing value.
Schema schema_aus(const std::string& text) {
    auto s = Schema::aus_text(text, "test");
    EXPECT_TRUE(s) << (s ? "" : s.error());
    return s ? *s : *Schema::aus_text("{}", "leer");
}

// Parsed once on first use and then shared by the tests, which can only read it.
const Schema& eingebaut() {
    static const Schema s = *Schema::aus_text(einstellungen_schema::text(), "eingebaut");
    return s;
}

// Reduces the findings to their messages and keeps their order, so the expected lists in the tests
// also fix the order in which pruefen reports. The text must be readable in the given format,
// because the document is used right after the check.
std::vector<std::string> meldungen(const Schema& s, const std::string& text, Format f = Format::Yaml) {
    auto d = Dokument::lesen_als(text, f);
    EXPECT_TRUE(d) << text;
    std::vector<std::string> aus;
    for (const auto& b : s.pruefen(*d)) aus.push_back(b.meldung);
    return aus;
}

using V = std::vector<std::string>;

TEST(SchemaLesen, Fehler) {
    EXPECT_EQ(Schema::aus_text("[1]", "x").error(), "Schema ist kein Objekt");
    EXPECT_TRUE(Schema::aus_text("a: [", "x").error().starts_with("Schema nicht lesbar: "));
    // A schema may itself be written in YAML; the second argument is only kept as its source.
    const auto y = Schema::aus_text("type: object\nproperties:\n  a: {type: integer}\n", "y.yaml");
    ASSERT_TRUE(y);
    EXPECT_EQ(y->quelle, "y.yaml");
    EXPECT_EQ(y->info(*y->kind(y->wurzel(), "a")).typ, Typ::Ganzzahl);
    // The kind of the root is reported here, not the depth: 100000 nested lists are turned away
    // because the root is no object.
    EXPECT_EQ(Schema::aus_text(std::string(100000, '[') + std::string(100000, ']'), "tief").error(), "Schema ist kein Objekt");
    // One object plus 600 more from the loop make 601 levels, closed by the 601 braces below. Here
    // the root is an object, so the depth limit is what answers.
    std::string tief = "{\"a\":";
    for (int i = 0; i < 600; ++i) tief += "{\"a\":";
    tief += "1" + std::string(601, '}');
    EXPECT_EQ(Schema::aus_text(tief, "tief").error(), "Schema nicht lesbar: zu tief verschachtelt");
}

TEST(SchemaRef, Zeiger) {
    // In a JSON pointer ~1 stands for a slash and ~0 for a tilde. "c~01" must become "c~1", which
    // works only if ~1 is replaced before ~0; the other order would give "c/". The field p needs
    // two hops, first to x and then to "a/b".
    const Schema s = schema_aus(R"({"definitions": {"a/b": {"title": "slash"}, "c~1": {"title": "tilde-eins"}, "x": {"$ref": "#/definitions/a~1b"}},
        "properties": {"p": {"$ref": "#/definitions/x"}, "q": {"$ref": "#/definitions/c~01"}, "w": {"$ref": "#"}, "n": {"$ref": "#/nichts"}}})");
    EXPECT_EQ(s.info(*s.kind(s.wurzel(), "p")).titel, "slash");
    EXPECT_EQ(s.info(*s.kind(s.wurzel(), "q")).titel, "tilde-eins");
    // "#" leads to the root node itself, not to a copy, hence the comparison of addresses.
    EXPECT_EQ(&s.aufloesen(*s.kind(s.wurzel(), "w")), &s.wurzel());
    // A pointer to nothing is no error: the node comes back unchanged, still with its $ref.
    EXPECT_EQ(s.aufloesen(*s.kind(s.wurzel(), "n")), nlohmann::ordered_json::parse(R"({"$ref": "#/nichts"})"));
    // A cycle ends after 32 hops at a node that still has its $ref.
    const Schema z = schema_aus(R"({"definitions": {"a": {"$ref": "#/definitions/b"}, "b": {"$ref": "#/definitions/a"}}, "properties": {"p": {"$ref": "#/definitions/a"}}})");
    EXPECT_TRUE(z.aufloesen(*z.kind(z.wurzel(), "p")).contains("$ref"));
}

TEST(SchemaInfo, Fakten) {
    const Schema s = schema_aus(R"({"properties": {
        "a": {"type": ["null", "integer"]}, "b": {"type": "null"}, "c": {"properties": {"x": {}}}, "d": {"items": {}},
        "e": {"enum": [0, 6, 8]}, "f": {"enum": ["a", "b"], "const": "a"},
        "g": {"enum": ["a", "b"], "enumDescriptions": ["A"]}, "h": {"enum": ["a", "b"], "const": "c", "enumDescriptions": ["A", "B", "C"]},
        "i": {"title": "eigen", "allOf": [{"title": "fremd", "type": "string"}]},
        "j": {"anyOf": [{"required": ["x"], "properties": {"x": {}}}], "allOf": [{"required": ["y"]}]},
        "k": {"description": "d", "markdownDescription": "m", "default": [1], "minimum": 1, "maximum": 5.5}
    }})");
    auto info = [&](const char* k) { return s.info(*s.kind(s.wurzel(), k)); };
    // In a list of types null is passed over and the other one counts; null alone, as in b, leaves
    // the type undetermined.
    EXPECT_EQ(info("a").typ, Typ::Ganzzahl);
    EXPECT_EQ(info("b").typ, Typ::Unbestimmt);
    // Without a type, properties imply an object and items an array.
    EXPECT_EQ(info("c").typ, Typ::Objekt);
    EXPECT_EQ(info("d").typ, Typ::Array);
    // Allowed values are kept as text, also when the schema gives numbers.
    EXPECT_EQ(info("e").werte, (V{"0", "6", "8"}));
    // A const joins the enum values only if it is not among them: "a" is not listed twice here,
    // while "c" in h is appended and so lines up with the third description.
    EXPECT_EQ(info("f").werte, (V{"a", "b"}));
    // There may be fewer descriptions than values, so an index into the values is not necessarily
    // valid for the descriptions.
    EXPECT_EQ(info("g").wert_beschreibungen, (V{"A"}));
    EXPECT_EQ(info("h").werte, (V{"a", "b", "c"}));
    EXPECT_EQ(info("h").wert_beschreibungen, (V{"A", "B", "C"}));
    // The node's own title wins over the one in allOf, but the type it lacks is taken from there.
    EXPECT_EQ(info("i").titel, "eigen");
    EXPECT_EQ(info("i").typ, Typ::Zeichenkette);
    // Only one branch of anyOf has to hold, so its required x is not binding, although x is known
    // as a field. What allOf requires always applies.
    EXPECT_EQ(info("j").pflicht, (V{"y"}));
    EXPECT_EQ(info("j").felder, (V{"x"}));
    EXPECT_EQ(info("k").beschreibung, "d");
    // The default is kept as JSON text, whatever its type.
    EXPECT_EQ(info("k").vorgabe, "[1]");
    EXPECT_EQ(info("k").minimum, 1.0);
    EXPECT_EQ(info("k").maximum, 5.5);
}

TEST(SchemaBedingung, Passt) {
    const Schema s = schema_aus(R"({"if": {"required": ["art"], "properties": {"art": {"const": "smb"}}}})");
    const auto& wenn = s.wurzel()["if"];
    // passt takes a pointer into the document, so d has to stay alive until the call is done.
    auto passt = [](const Schema& sch, const std::string& t) {
        const auto d = Dokument::lesen(t);
        return sch.passt(sch.wurzel()["if"], &*d->wurzel);
    };
    // The condition names art as required, so an entry without it does not meet it.
    EXPECT_FALSE(passt(s, "x: 1"));
    EXPECT_FALSE(passt(s, "art: sftp"));
    EXPECT_TRUE(passt(s, "art: smb"));
    EXPECT_TRUE(passt(s, "art: 'smb'"));
    EXPECT_FALSE(s.passt(wenn, nullptr));
    const Schema o = schema_aus(R"({"if": {"properties": {"art": {"const": "smb"}}}})");
    // Without "required" a missing field contradicts nothing, and the condition holds.
    EXPECT_TRUE(passt(o, "x: 1"));
}

TEST(SchemaEingebaut, Grundform) {
    const auto& s = eingebaut();
    EXPECT_EQ(s.quelle, "eingebaut");
    EXPECT_EQ(s.wurzel()["title"], "Einstellungen von Larkspan");
    std::vector<std::string> abschnitte;
    // The schema is held as ordered JSON, so the keys come in the order of the text and the
    // comparison below also checks the order of the sections.
    for (auto it = s.wurzel()["properties"].begin(); it != s.wurzel()["properties"].end(); ++it) abschnitte.push_back(it.key());
    EXPECT_EQ(abschnitte, (V{"darstellung", "aussehen", "sprungleiste", "favoriten", "updates", "entpacken", "umbenennen",
                             "protokoll", "packen", "aktualisieren", "rueckfragen", "netz_papierkorb", "fehler",
                             "laufwerksmenue", "verbindungen", "fenster", "tastenbelegung", "editor"}));
    const auto& tasten = s.wurzel()["properties"]["tastenbelegung"]["properties"];
    // 12 function keys in three variants each: plain, with Shift and with Alt. The variants of a
    // key stand together, so alt_f12 is at index 11 * 3 + 2 = 35.
    ASSERT_EQ(tasten.size(), 36u);
    std::vector<std::string> ids;
    for (auto it = tasten.begin(); it != tasten.end(); ++it) ids.push_back(it.key());
    EXPECT_EQ(ids[0], "f1");
    EXPECT_EQ(ids[1], "shift_f1");
    EXPECT_EQ(ids[2], "alt_f1");
    EXPECT_EQ(ids[35], "alt_f12");
    EXPECT_EQ(tasten["f1"]["title"], "F1");
    EXPECT_EQ(tasten["shift_f1"]["title"], "⇧F1");
    EXPECT_EQ(tasten["alt_f1"]["title"], "Alt+F1");
    const Info f5 = s.info(tasten["f5"]);
    // The key entries list their values without naming a type.
    EXPECT_EQ(f5.typ, Typ::Unbestimmt);
    ASSERT_EQ(f5.werte.size(), 27u);
    EXPECT_EQ(f5.werte.front(), "ansicht");
    EXPECT_EQ(f5.werte.back(), "keiner");
    EXPECT_EQ(f5.wert_beschreibungen.back(), "Keiner");
    // Descriptions and values share their index, so position 6 must describe the seventh action.
    EXPECT_EQ(f5.wert_beschreibungen[6], "Mehrfach umbenennen rückgängig");
    const std::string& t = einstellungen_schema::text();
    // Both markers are placeholders that must have been replaced by the generated columns and keys
    // before the text is handed out.
    EXPECT_EQ(t.find("__SPALTEN__"), std::string::npos);
    EXPECT_EQ(t.find("__TASTEN__"), std::string::npos);
    for (const char* mac : {"macOS", "/Volumes", "⌘", "⌃", "⌥", "Finder)"}) EXPECT_EQ(t.find(mac), std::string::npos) << mac;
}

TEST(SchemaEingebaut, Tastenbelegung) {
    const auto& s = eingebaut();
    EXPECT_EQ(meldungen(s, "tastenbelegung:\n  f1: hilfe\n  alt_f12: keiner\n"), V{});
    EXPECT_EQ(meldungen(s, "tastenbelegung:\n  f13: hilfe\n"), V{"Unbekannter Schlüssel: f13"});
    // Allowed values are compared with their case, so "Hilfe" is refused although "hilfe" is an
    // action.
    const auto m = meldungen(s, "tastenbelegung:\n  f1: Hilfe\n");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_TRUE(m[0].starts_with("Erlaubt: ansicht, bearbeiten, kopieren, verschieben, umbenennen, mehrfach_umbenennen, "));
    EXPECT_TRUE(m[0].ends_with(", hilfe, terminal, beenden, keiner"));
    const auto sp = meldungen(s, "darstellung:\n  spalten:\n    - name\n    - farbe\n");
    ASSERT_EQ(sp.size(), 1u);
    EXPECT_TRUE(sp[0].starts_with("Erlaubt: name, endung, groesse"));
    auto d = Dokument::lesen("darstellung:\n  spalten:\n    - name\n    - farbe\n");
    EXPECT_EQ(s.pruefen(*d)[0].pfad, (yaml_baum::Pfad{S("darstellung"), S("spalten"), I(1)}));
    EXPECT_EQ(s.pruefen(*d)[0].zeile, 4u);
}

TEST(SchemaEingebaut, Verbindungen) {
    const auto& s = eingebaut();
    EXPECT_EQ(meldungen(s, "verbindungen:\n  - art: trenner\n    beschriftung: Arbeit\n"), V{});
    // host is a known field, but not for a separator, so it gets another message than a misspelt
    // key would.
    EXPECT_EQ(meldungen(s, "verbindungen:\n  - art: trenner\n    host: x\n"), V{"Gilt bei diesen Angaben nicht: host"});
    EXPECT_EQ(meldungen(s, "verbindungen:\n  - art: smb\n    name: n\n"),
              (V{"Pflichtfeld fehlt: host", "Pflichtfeld fehlt: benutzer", "Pflichtfeld fehlt: verzeichnis", "Pflichtfeld fehlt: freigabe"}));
    // An entry without art is treated like sftp: port and anmeldung are required, freigabe is not.
    EXPECT_EQ(meldungen(s, "verbindungen:\n  - name: n\n    host: h\n    benutzer: u\n    verzeichnis: /\n"),
              (V{"Pflichtfeld fehlt: port", "Pflichtfeld fehlt: anmeldung"}));
    // The conditions build on each other: only the choice of "schluessel" for anmeldung makes the
    // field of that name required.
    EXPECT_EQ(meldungen(s, "verbindungen:\n  - name: n\n    host: h\n    benutzer: u\n    verzeichnis: /\n    port: 22\n    anmeldung: schluessel\n"),
              V{"Pflichtfeld fehlt: schluessel"});
    // An SMB entry that still has a port: the finding names it on its own line.
    const std::string smb = "verbindungen:\n  - art: smb\n    name: n\n    host: h\n    benutzer: u\n    verzeichnis: /\n    port: 22\n";
    auto d = Dokument::lesen(smb);
    const auto b = s.pruefen(*d);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].meldung, "Pflichtfeld fehlt: freigabe");
    // A missing field has no line of its own, so its finding points to the first line of the
    // entry.
    EXPECT_EQ(b[0].zeile, 2u);
    EXPECT_EQ(b[1].meldung, "Gilt bei diesen Angaben nicht: port");
    EXPECT_EQ(b[1].zeile, 7u);
    const auto* item = s.element(*s.kind(s.wurzel(), "verbindungen"));
    ASSERT_TRUE(item);
    // inaktive names every field that does not apply to this entry, whether or not the text has
    // it; of these four only port is present. The list is sorted because its order is not what is
    // being tested.
    auto inaktiv = s.inaktive(*item, d->knoten({S("verbindungen"), I(0)}));
    std::sort(inaktiv.begin(), inaktiv.end());
    EXPECT_EQ(inaktiv, (V{"anmeldung", "beschriftung", "port", "schluessel"}));
    EXPECT_EQ(s.spalten(*item), (V{"name", "art", "host", "benutzer", "verzeichnis", "port", "anmeldung"}));
}

TEST(SchemaEingebaut, Favoriten) {
    const auto& s = eingebaut();
    // An entry without art is an ordinary favourite and needs a path; the separator in the next
    // check does without one.
    EXPECT_EQ(meldungen(s, "favoriten:\n  - name: a\n"), V{"Pflichtfeld fehlt: pfad"});
    EXPECT_EQ(meldungen(s, "favoriten:\n  - art: trenner\n  - name: a\n    pfad: /a\n    angelegt: 2024-01-01\n"), V{});
    // The favourites file takes exactly what its reader takes: separators, labels, dates.
    const Schema f = *Schema::aus_text(favoriten_text(), "eingebaut");
    EXPECT_EQ(meldungen(f, "favoriten:\n  - art: trenner\n    beschriftung: Arbeit\n  - name: a\n    pfad: /a\n    angelegt: 2024-01-01\n"), V{});
    EXPECT_EQ(meldungen(f, "favoriten:\n  - name: a\n    pfad: /a\n    farbe: rot\n"), V{"Unbekannter Schlüssel: farbe"});
    EXPECT_NE(favoriten_text().find("Strg+1 bis Strg+9"), std::string::npos);
}

// One row of the table below: a schema, a text, and the exact messages in their order. An empty
// list means that the text is valid.
struct MeldungFall {
    std::string schema;
    std::string text;
    V soll;
};
class SchemaMeldung : public ::testing::TestWithParam<MeldungFall> {};
TEST_P(SchemaMeldung, Text) {
    const auto& f = GetParam();
    EXPECT_EQ(meldungen(schema_aus(f.schema), f.text), f.soll) << f.schema << "\n" << f.text;
}

INSTANTIATE_TEST_SUITE_P(
    Tabelle, SchemaMeldung,
    ::testing::Values(
        MeldungFall{R"({"properties": {"a": {"type": "object"}}})", "a: 1", {"Muss ein Abschnitt sein"}},
        MeldungFall{R"({"properties": {"a": {"type": "array"}}})", "a: x", {"Muss eine Liste sein"}},
        MeldungFall{R"({"properties": {"a": {"type": "integer"}}})", "a: 22", {}},
        MeldungFall{R"({"properties": {"a": {"type": "integer"}}})", "a: '22'", {"Muss eine ganze Zahl sein"}},
        MeldungFall{R"({"properties": {"a": {"type": "integer"}}})", "a: 22.0", {"Muss eine ganze Zahl sein"}},
        MeldungFall{R"({"properties": {"a": {"type": "number"}}})", "a: 1e3", {}},
        MeldungFall{R"({"properties": {"a": {"type": "number"}}})", "a: .inf", {}},
        // "nan" reads as a text in YAML: it is no number here either.
        MeldungFall{R"({"properties": {"a": {"type": "number"}}})", "a: nan", {"Muss eine Zahl sein"}},
        MeldungFall{R"({"properties": {"a": {"type": "number"}}})", "a: inf", {"Muss eine Zahl sein"}},
        MeldungFall{R"({"properties": {"a": {"type": "boolean"}}})", "a: True", {"Muss true oder false sein"}},
        MeldungFall{R"({"properties": {"a": {"type": "boolean"}}})", "a: false", {}},
        MeldungFall{R"({"properties": {"a": {"enum": ["einheiten", "binaer", "bytes"]}}})", "a: mega",
                    {"Erlaubt: einheiten, binaer, bytes"}},
        MeldungFall{R"({"properties": {"a": {"format": "farbe"}}})", "a: '#A1b2C3'", {}},
        MeldungFall{R"({"properties": {"a": {"format": "farbe"}}})", "a: vorlage", {}},
        MeldungFall{R"({"properties": {"a": {"format": "farbe"}}})", "a: rot", {"Muss eine Farbe #rrggbb sein (oder vorlage)"}},
        MeldungFall{R"({"properties": {"a": {"minimum": 1, "maximum": 3650}}})", "a: 5000", {"Muss zwischen 1 und 3650 liegen"}},
        MeldungFall{R"({"properties": {"a": {"minimum": 0}}})", "a: -1", {"Muss mindestens 0 sein"}},
        MeldungFall{R"({"properties": {"a": {"maximum": 12.5}}})", "a: 13", {"Darf höchstens 12.5 sein"}},
        MeldungFall{R"({"properties": {"a": {"type": "string", "minimum": 5}}})", "a: '3'", {"Muss mindestens 5 sein"}},
        MeldungFall{R"({"properties": {"a": {"type": "array"}}})", "a: {b: 1}", {"Hier gehört kein Abschnitt hin"}},
        MeldungFall{R"({"properties": {"a": {"type": "string"}}})", "a: [1]", {"Hier gehört keine Liste hin"}},
        MeldungFall{R"({"properties": {"a": {}}})", "a: [1, {x: 2}]", {}},
        MeldungFall{R"({"required": ["a"]})", "b: 1", {"Pflichtfeld fehlt: a"}},
        MeldungFall{R"({"properties": {"a": {}}, "additionalProperties": false})", "b: 1", {"Unbekannter Schlüssel: b"}},
        MeldungFall{R"({"properties": {"a": {}}})", "b: 1", {}},
        MeldungFall{R"({"properties": {"a": {"type": "integer"}}})", "a:\nb: ~", {}},
        MeldungFall{R"({"properties": {"a": {"type": "integer"}}})", "a: ''", {"Muss eine ganze Zahl sein"}},
        MeldungFall{R"({"if": {"required": ["k"], "properties": {"k": {"const": "x"}}}, "then": {"properties": {"t": {}}}, "else": {"properties": {"e": {}}}})",
                    "k: x\ne: 1", {"Gilt bei diesen Angaben nicht: e"}}));

// The format decides how a scalar is read, but the rules stay the same: a quoted number is a text,
// and null passes as not filled in.
TEST(SchemaPruefen, Json) {
    const Schema s = schema_aus(R"({"properties": {"a": {"type": "integer"}, "b": {}}})");
    EXPECT_EQ(meldungen(s, "{\"a\": \"22\"}", Format::Json), V{"Muss eine ganze Zahl sein"});
    EXPECT_EQ(meldungen(s, "{\"a\": null, \"b\": 1}", Format::Json), V{});
}

// The schema refers to itself, so it describes objects to any depth, and the scalar at the bottom
// would break it. The text has 70 nested keys and a 71st with the value 5, indented by 70 * 2 =
// 140 spaces.
TEST(SchemaPruefen, TiefeUndObergrenze) {
    const Schema s = schema_aus(R"({"$ref": "#/definitions/k", "definitions": {"k": {"type": "object", "additionalProperties": {"$ref": "#/definitions/k"}}}})");
    std::string t;
    for (int i = 0; i < 70; ++i) t += std::string(static_cast<std::size_t>(i) * 2, ' ') + "k:\n";
    t += std::string(140, ' ') + "k: 5\n";
    EXPECT_EQ(meldungen(s, t), V{});  // the "Muss ein Abschnitt sein" at level 71 is never reached
    const Schema z = schema_aus(R"({"additionalProperties": {"type": "integer"}})");
    std::string viele;
    for (int i = 0; i < 500; ++i) viele += "k" + std::to_string(i) + ": x\n";
    // The limit is checked between nodes: with 200 findings the next node is still examined and
    // adds number 201, then the walk stops.
    EXPECT_EQ(meldungen(z, viele).size(), 201u);  // no further node once more than 200 are listed
    std::string pflicht = "{\"required\": [";
    // All 300 missing fields belong to the root, and a single node is not cut off halfway.
    for (int i = 0; i < 300; ++i) pflicht += (i ? ",\"k" : "\"k") + std::to_string(i) + "\"";
    EXPECT_EQ(meldungen(schema_aus(pflicht + "]}"), "x: 1").size(), 300u);  // one node: all its own findings
    std::string liste = "l:\n";
    for (int i = 0; i < 500; ++i) liste += "  - x\n";
    const Schema l = schema_aus(R"({"properties": {"l": {"items": {"type": "integer"}}}})");
    // List items are subject to the same limit as the fields of an object.
    EXPECT_EQ(meldungen(l, liste).size(), 201u);
}

// A condition that tests more than passt can judge is undecidable: nothing is inactive, nothing is
// removed, no "Gilt bei diesen Angaben nicht".
TEST(SchemaBedingung, UnentscheidbarEntferntNichts) {
    // Taken at its word, the pattern does not fit "xyz", so the else branch would require b and
    // rule out a. Since passt does not judge patterns, neither branch may be enforced. The field a
    // still counts as known from the then branch, or additionalProperties would report it.
    const Schema s = schema_aus(R"({"type": "object", "properties": {"k": {"type": "string"}},
        "if": {"properties": {"k": {"pattern": "^a"}}}, "then": {"properties": {"a": {}}}, "else": {"properties": {"b": {}}, "required": ["b"]},
        "additionalProperties": false})");
    auto d = Dokument::lesen("k: xyz\na: 1\n");
    EXPECT_TRUE(s.inaktive(s.wurzel(), &*d->wurzel).empty());
    EXPECT_EQ(meldungen(s, "k: xyz\na: 1\n"), V{});
    // The empty path addresses the root of the document.
    EXPECT_EQ(s.angleichen("k: xyz\na: 1\n", {}, Format::Yaml), "k: xyz\na: 1\n");
}

// Members that point back at each other: the work stays proportionate.
TEST(SchemaBudget, ZyklischeGlieder) {
    std::string defs;
    // Each of the 12 definitions refers to all 12 through allOf, itself included, and to others
    // through anyOf and then, while else leads back to the root. Following every reference anew
    // would multiply the work by at least 12 on each level.
    for (int i = 0; i < 12; ++i) {
        if (i) defs += ",";
        defs += "\"d" + std::to_string(i) + "\": {\"properties\": {\"p" + std::to_string(i) + "\": {}}, \"allOf\": [";
        for (int k = 0; k < 12; ++k) defs += (k ? "," : "") + std::string("{\"$ref\": \"#/definitions/d") + std::to_string(k) + "\"}";
        defs += "], \"anyOf\": [{\"$ref\": \"#/definitions/d" + std::to_string((i + 1) % 12) + "\"}],";
        defs += "\"if\": {\"required\": [\"x\"]}, \"then\": {\"$ref\": \"#/definitions/d" + std::to_string((i + 2) % 12) + "\"}, \"else\": {\"$ref\": \"#\"}}";
    }
    const Schema s = schema_aus("{\"definitions\": {" + defs + "}, \"$ref\": \"#/definitions/d0\"}");
    // The clock starts after the schema is parsed, so only the walks over its references are
    // timed.
    const auto anfang = std::chrono::steady_clock::now();
    auto d = Dokument::lesen("p1: 1\nq: 2\n");
    const Info i = s.info_fuer(s.wurzel(), &*d->wurzel);
    const auto inaktiv = s.inaktive(s.wurzel(), &*d->wurzel);
    const auto b = s.pruefen(*d);
    // The bound must not cost any results: all fields p0 to p11 are still found.
    EXPECT_EQ(i.felder.size(), 12u);
    EXPECT_EQ(s.kind(s.wurzel(), "p11") != nullptr, true);
    EXPECT_LT(std::chrono::steady_clock::now() - anfang, std::chrono::seconds(5) * lktest::zeitfaktor());
}

TEST(SchemaAngleichen, SftpZuSmb) {
    const auto& s = eingebaut();
    // This is the state just after the user's choice changed: art already says smb, but the fields
    // of an sftp entry are still there.
    const std::string alt =
        "verbindungen:\n  - name: nas\n    art: smb\n    host: h\n    benutzer: u\n    verzeichnis: /\n    port: 22\n    anmeldung: schluessel\n    schluessel: ~/.ssh/id\n";
    const std::string neu = s.angleichen(alt, std::vector{S("verbindungen"), I(0)}, Format::Yaml);
    // port, anmeldung and schluessel do not apply to smb and are removed. freigabe is required and
    // has no default, so it is added empty, at the end of the entry.
    EXPECT_EQ(neu, "verbindungen:\n  - name: nas\n    art: smb\n    host: h\n    benutzer: u\n    verzeichnis: /\n    freigabe: \"\"\n");
    // Back to sftp: freigabe goes, port and anmeldung come with their defaults.
    std::string sftp = neu;
    // The 8 is the length of "art: smb"; the rest of the text has to stay as it is.
    sftp.replace(sftp.find("art: smb"), 8, "art: sftp");
    // schluessel does not come back: the default for anmeldung is agent, and that choice does not
    // require a key.
    EXPECT_EQ(s.angleichen(sftp, std::vector{S("verbindungen"), I(0)}, Format::Yaml),
              "verbindungen:\n  - name: nas\n    art: sftp\n    host: h\n    benutzer: u\n    verzeichnis: /\n    port: 22\n    anmeldung: agent\n");
    // "SMB" is no choice: the entry is left alone (validation names the choices).
    const std::string gross = "verbindungen:\n  - name: nas\n    art: SMB\n    freigabe: daten\n    port: 22\n";
    // With an invalid art it is unknown which fields apply, so removing port or freigabe could
    // destroy data the user still needs.
    EXPECT_EQ(s.angleichen(gross, std::vector{S("verbindungen"), I(0)}, Format::Yaml), gross);
    const auto m = meldungen(s, gross);
    // The entry has other findings as well, so the message is searched for instead of comparing
    // the whole list.
    EXPECT_NE(std::find(m.begin(), m.end(), "Erlaubt: sftp, smb, trenner"), m.end());
    // An object without a condition is never touched.
    EXPECT_EQ(s.angleichen("updates:\n  x: 1\n", std::vector{S("updates")}, Format::Yaml), "updates:\n  x: 1\n");
    // JSON works the same way.
    const std::string j = "{\"verbindungen\": [{\"art\": \"trenner\", \"host\": \"\"}]}";
    // host goes although its value is empty, and no field is added, since a separator requires
    // none of the others.
    EXPECT_EQ(s.angleichen(j, std::vector{S("verbindungen"), I(0)}, Format::Json), "{\"verbindungen\": [{\"art\": \"trenner\"}]}");
}

TEST(SchemaKind, Suche) {
    // kind looks a field up by name without a document, so no condition is evaluated and the
    // fields of an else branch are found even though "if": {} would hold for any value.
    const Schema s = schema_aus(R"({"patternProperties": {"^a": {"title": "A"}, "^b": {"title": "B"}}, "properties": {"p": {"title": "P"}},
        "allOf": [{"properties": {"m": {"title": "M"}}}], "if": {}, "else": {"properties": {"e": {"title": "E"}}}})");
    auto titel = [&](const char* k) { return s.info(*s.kind(s.wurzel(), k)).titel.value_or("-"); };
    EXPECT_EQ(titel("p"), "P");
    EXPECT_EQ(titel("m"), "M");
    EXPECT_EQ(titel("e"), "E");
    // "zzz" fits neither pattern, yet the first entry of patternProperties answers: the patterns
    // themselves are not applied to the name.
    EXPECT_EQ(titel("zzz"), "A");
    const Schema a = schema_aus(R"({"additionalProperties": true})");
    // "additionalProperties": true allows any field but describes none, so there is no node to
    // return.
    EXPECT_FALSE(a.kind(a.wurzel(), "x"));
    const Schema e = schema_aus(R"({"items": [{"title": "erstes"}], "properties": {"l": {"allOf": [{"items": {"title": "aus allOf"}}]}}})");
    // If items is a list of schemas, the first one stands for every element.
    EXPECT_EQ(e.info(*e.element(e.wurzel())).titel, "erstes");
    // An element schema is also found when it is reachable only through allOf.
    EXPECT_EQ(e.info(*e.element(*e.kind(e.wurzel(), "l"))).titel, "aus allOf");
}

}  // namespace

namespace {

TEST(SchemaFarbe, Gueltig) {
    // Surrounding spaces and any number of leading # are ignored, including none at all. What
    // remains must be six hex digits in either case.
    for (const char* t : {"vorlage", "#A1B2C3", "a1b2c3", " ##a1b2c3 "}) EXPECT_TRUE(aussehen::gueltig(t)) << t;
    // The word vorlage is matched with its case, and five or seven digits are as wrong as an empty
    // text.
    for (const char* t : {"Vorlage", "#a1b2c", "#a1b2c3d", "rot", ""}) EXPECT_FALSE(aussehen::gueltig(t)) << t;
}

}  // namespace
