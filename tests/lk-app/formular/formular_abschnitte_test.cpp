// Section bodies of the form, through the real form of an editor window.
#include <gtest/gtest.h>

#include <QLabel>

#include "gemeinsam/formularfenster.h"

namespace {

using lktest::Formularfenster;
using lktest::pfad;

// The column titles of an object table: a property's schema title (also behind a reference, and with the
// item schema itself a reference), else the key.
TEST(FormularTabelle, SpaltentitelAusDemSchema) {
    const std::string schema = R"({"type":"object","properties":{"v":{"type":"array","items":{"$ref":"#/$defs/v"}}},
        "$defs":{"v":{"type":"object","properties":{
            "name":{"$ref":"#/$defs/name"},"host":{"type":"string","description":"ohne Titel"},
            "port":{"type":"integer","title":"Port"}}},
            "name":{"type":"string","title":"Name der Verbindung"}}})";
    const std::string text = "v:\n  - name: a\n    host: h\n    port: 22\n  - name: b\n    host: i\n    port: 23\n";
    Formularfenster w("t.yaml", text, false, pfad({"v"}), schema);
    // The header labels stand in one line above the first table line, in column order.
    std::vector<std::pair<int, std::string>> kopf;
    int oben = -1;
    for (auto* l : w.alle<QLabel>())
        if (l->text() == "Name der Verbindung") oben = l->y();
    ASSERT_GE(oben, 0);
    for (auto* l : w.alle<QLabel>())
        if (l->y() == oben) kopf.emplace_back(l->x(), l->text().toStdString());
    std::sort(kopf.begin(), kopf.end());
    ASSERT_EQ(kopf.size(), 3u);
    EXPECT_EQ(kopf[0].second, "Name der Verbindung");
    EXPECT_EQ(kopf[1].second, "host");
    EXPECT_EQ(kopf[2].second, "Port");
    EXPECT_EQ(w.text(), text);
}

}  // namespace
