// The form's search text of a section: title, schema words, member keys, values and comments.
#include <gtest/gtest.h>

#include "lk-app/dokumente/schema.h"
#include "lk-app/formular/yaml_formular_suche.h"

using namespace yaml_formular;
using yaml_baum::Dokument;
using yaml_baum::Format;
using yaml_baum::Pfad;
using yaml_baum::Teil;

namespace {

const char* SCHEMA = R"({
  "type": "object",
  "properties": {
    "server": {
      "title": "Rechner", "description": "Wohin verbunden wird",
      "type": "object",
      "properties": {
        "port": {"title": "Anschluss", "type": "integer"},
        "fehlend": {"$ref": "#/$defs/f"}
      }
    }
  },
  "$defs": {"f": {"description": "steht nicht in der Datei"}}
})";

// Each member covers one case: port has a comment above and one behind, name only one behind,
// liste is a flow list, and tief is a nested mapping.
const std::string TEXT =
    "server:\n"
    "  # oben\n"
    "  port: 22 # dahinter\n"
    "  name: nord # nur dahinter\n"
    "  liste: [1, 2]\n"
    "  tief:\n"
    "    x: 1\n";

TEST(Suchtext, OhneSchema) {
    auto d = Dokument::lesen_als(TEXT, Format::Yaml);
    ASSERT_TRUE(d);
    // Without a schema the result is the trimmed label followed by the members in file order, each
    // as key, value and comment. For port the comment above wins, so "dahinter" is missing; name
    // falls back to the one behind. A list gives only its key, and the nested mapping tief gives
    // nothing.
    EXPECT_EQ(suchtext(*d, nullptr, {Teil::schluessel("server")}, "    server  "),
              "server\nport\n22\noben\nname\nnord\nnur dahinter\nliste");
}

TEST(Suchtext, MitSchemaAuchFehlendeEigenschaft) {
    auto d = Dokument::lesen_als(TEXT, Format::Yaml);
    auto s = schema::Schema::aus_text(SCHEMA, "test");
    ASSERT_TRUE(d);
    ASSERT_TRUE(s);
    // The schema's words come before the members of the text, so port turns up twice. The second
    // time its schema title follows its comment. The property fehlend is not in the text but is
    // still searchable, with its description resolved through $ref.
    EXPECT_EQ(suchtext(*d, &*s, {Teil::schluessel("server")}, "server"),
              "server\nRechner\nWohin verbunden wird\nport\nAnschluss\nfehlend\nsteht nicht in der Datei\n"
              "port\n22\noben\nAnschluss\nname\nnord\nnur dahinter\nliste");
    // A path that vanished from the text keeps the title and the schema's words.
    auto alt = Dokument::lesen_als("andere: 1\n", Format::Yaml);
    EXPECT_EQ(suchtext(*alt, &*s, {Teil::schluessel("server")}, "server"),
              "server\nRechner\nWohin verbunden wird\nport\nAnschluss\nfehlend\nsteht nicht in der Datei");
}

TEST(Suchtext, ListenUndJson) {
    auto d = Dokument::lesen_als("l:\n  - a: 1\n", Format::Yaml);
    EXPECT_EQ(suchtext(*d, nullptr, {Teil::schluessel("l")}, "l"), "l");
    // A list adds none of its entries to its own text; an entry's keys and values appear only when
    // the path leads to that entry.
    EXPECT_EQ(suchtext(*d, nullptr, {Teil::schluessel("l"), Teil::index(0)}, "[1] a: 1"), "[1] a: 1\na\n1");
    auto j = Dokument::lesen_als("{\"a\": {\"b\": \"x\", \"c\": null}}", Format::Json);
    ASSERT_TRUE(j);
    // In JSON a string goes in without its quotes and null as the word null.
    EXPECT_EQ(suchtext(*j, nullptr, {Teil::schluessel("a")}, "a"), "a\nb\nx\nc\nnull");
}

}  // namespace
