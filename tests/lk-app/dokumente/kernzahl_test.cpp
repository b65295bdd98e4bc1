// Reading numbers of YAML text must not depend on the process locale: the GUI takes LC_NUMERIC from the
// environment, and with a German locale the C library reads "120,5" and stops at "120.5"'s point.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>
#include <string>

#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/dokumente/yaml.h"

namespace {

class DeutschesZahlformat {
public:
    DeutschesZahlformat() : alt_(std::setlocale(LC_NUMERIC, nullptr)) {
        gesetzt_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    ~DeutschesZahlformat() { std::setlocale(LC_NUMERIC, alt_.c_str()); }
    bool gesetzt() const { return gesetzt_; }

private:
    std::string alt_;
    bool gesetzt_ = false;
};

}  // namespace

TEST(Kernzahl, FormenDesKernschemas) {
    struct Fall {
        const char* text;
        std::optional<double> wert;
    };
    const Fall faelle[] = {
        {"120.5", 120.5}, {".5", 0.5},      {"5.", 5.0},          {"-2e3", -2000.0}, {"+1E-2", 0.01},
        {"1e-400", 0.0},  {"1e400", {}},    {"inf", {}},          {"nan", {}},       {"+.nan", {}},
        {"0x10", {}},     {"1_000", {}},    {"1,5", {}},          {"", {}},          {"e5", {}},
        {"5e", {}},       {"-.INF", -INFINITY}, {"+.Inf", INFINITY},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.text);
        EXPECT_EQ(yaml::kernzahl(f.text), f.wert);
    }
    EXPECT_TRUE(std::isnan(yaml::kernzahl(".NaN").value_or(0)));
}

TEST(Kernzahl, UnabhaengigVomGebietsschema) {
    DeutschesZahlformat de;
    ASSERT_TRUE(de.gesetzt()) << "Gebietsschema de_DE.UTF-8 fehlt (scripts/abhaengigkeiten.sh legt es an)";
    EXPECT_EQ(yaml::kernzahl("120.5"), 120.5);
    EXPECT_EQ(yaml::kernzahl("1,5"), std::nullopt);

    auto e = einstellungen::aus_text("darstellung:\n  breiten: {name: 120.5, groesse: 80.25}\n");
    ASSERT_TRUE(e.has_value()) << e.error().text();
    EXPECT_EQ(e->darstellung.breiten.at("name"), 120.5);
    EXPECT_EQ(e->darstellung.breiten.at("groesse"), 80.25);

    // A text that reads as a number must still be quoted when written as a string.
    EXPECT_NE(yaml::skalar("120.5"), "120.5");
}
