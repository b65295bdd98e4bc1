// Generated documents and edits: every result reads, the edited value reads back, and no line outside
// the edit changes.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>

#include "yaml_hilfe.h"

using namespace yaml_baum;
using namespace yamltest;

namespace {

class Erzeuger {
public:
    explicit Erzeuger(std::uint64_t saat) : z_(saat) {}

    std::size_t zahl(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(z_); }
    bool munze(int prozent) { return zahl(100) < static_cast<std::size_t>(prozent); }
    template <class T>
    const T& wahl(const std::vector<T>& v) {
        return v[zahl(v.size())];
    }

    std::string dokument() {
        schritt_ = wahl(std::vector<std::size_t>{2, 3, 4});
        zaehler_ = 0;
        std::string t;
        abbildung(t, 0, 0);
        if (munze(20)) t += "# Schluss\n";
        if (munze(20)) t += "\n";
        if (munze(30)) {
            std::string crlf;
            for (char c : t) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            t = crlf;
        }
        if (munze(15)) t = "\xEF\xBB\xBF" + t;
        return t;
    }

    std::string wert() {
        static const std::vector<std::string> werte{
            "x", "", "a b", "a: b", "#x", "it's", "1\n2", " vorn", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80",
            "tab\there", "true", "42", "-", "a\n\nb", "zeile\n", "[x", "\"q\"", "back\\slash", "a, b", "~",
            "x #y", "ende ", "\xC2\xA0", "a\xE2\x80\xA8" "b", "cr\rx", "\nvorn", "zeilen\n\n"};
        return wahl(werte);
    }

    std::string neuer_schluessel() { return fmt::format("{}{}", wahl(std::vector<std::string>{"neu", "n:x", "n b", "N"}), zaehler_++); }

private:
    std::mt19937_64 z_;
    std::size_t schritt_ = 2;
    std::size_t zaehler_ = 0;

    std::string schluessel() {
        static const std::vector<std::string> vorn{"a", "b_1", "s\xC3\xBC", "x-y", "a:b", "'q k", "\"d:q", "k.e"};
        const std::string& v = wahl(vorn);
        const std::string zu = v.starts_with('\'') ? "'" : v.starts_with('"') ? "\"" : "";
        return fmt::format("{}{}{}", v, zaehler_++, zu);
    }

    std::string skalar() {
        static const std::vector<std::string> s{"wort", "'einfach'", "\"doppelt\"", "42", "~", "null", "1.5",
                                                "zwei worte", "'it''s'", "\"a\\tb\"", "[1, 2]", "{a: 1}", "[]", "{}"};
        return wahl(s);
    }

    void abbildung(std::string& t, std::size_t e, int tiefe) {
        const std::size_t n = 1 + zahl(4);
        for (std::size_t i = 0; i < n; ++i) {
            if (munze(20)) t += std::string(e, ' ') + "# Notiz\n";
            if (munze(15)) t += "\n";
            eintrag(t, e, schluessel(), tiefe);
        }
    }

    void eintrag(std::string& t, std::size_t e, const std::string& k, int tiefe) {
        const std::string vorn = std::string(e, ' ') + k + ":";
        const std::size_t art = tiefe >= 3 ? 0 : zahl(6);
        if (art <= 2) {
            if (munze(10)) {
                t += vorn + (munze(50) ? "\n" : "  # leer\n");
            } else {
                t += vorn + " " + skalar() + (munze(20) ? "  # Kommentar\n" : "\n");
            }
        } else if (art == 3) {
            t += vorn + "\n";
            abbildung(t, e + schritt_, tiefe + 1);
        } else if (art == 4) {
            t += vorn + "\n";
            liste(t, munze(30) ? e : e + schritt_, tiefe + 1);
        } else {
            t += vorn + " |\n" + std::string(e + schritt_, ' ') + "block\n" + std::string(e + schritt_, ' ') + "text\n";
        }
    }

    void liste(std::string& t, std::size_t d, int tiefe) {
        const std::size_t n = 1 + zahl(3);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t art = tiefe >= 3 ? 0 : zahl(3);
            if (art == 0) {
                t += std::string(d, ' ') + "- " + skalar() + "\n";
            } else if (art == 1) {
                // compact mapping: first key on the dash line
                std::string rest;
                abbildung(rest, d + 2, tiefe + 1);
                rest.erase(0, rest.find_first_not_of(' '));
                if (rest.starts_with('#') || rest.starts_with('\n')) {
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

std::vector<std::string> zeilen(const std::string& t) {
    std::vector<std::string> aus;
    std::size_t a = 0;
    for (;;) {
        auto b = t.find('\n', a);
        aus.push_back(t.substr(a, b == std::string::npos ? std::string::npos : b - a));
        if (b == std::string::npos) return aus;
        a = b + 1;
    }
}

// Old lines [0, lo) must open the new text and old lines (hi, end) must close it.
void nur_bereich_geaendert(const std::string& alt, const std::string& neu, std::size_t lo, std::size_t hi_plus_1,
                           const std::string& was) {
    const auto a = zeilen(alt), n = zeilen(neu);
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

struct Ziel {
    Pfad pfad;
    const Knoten* knoten;
};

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

bool im_fluss(const Dokument& d, const Pfad& p) {
    for (std::size_t n = 0; n <= p.size(); ++n) {
        const Knoten* k = d.knoten(Pfad(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n)));
        if (k && k->fluss) return true;
    }
    return false;
}

std::string pfad_text(const Pfad& p) {
    std::string s;
    for (const auto& t : p) s += t.als_schluessel() ? "/" + *t.als_schluessel() : fmt::format("/{}", *t.als_index());
    return s;
}

// The content of a node, without positions or styles.
std::string abbild(const Knoten& k) {
    switch (k.art) {
    case Art::Skalar: return "'" + k.text + "'";
    case Art::Null: return "*";
    case Art::Liste: {
        std::string s = "[";
        for (const auto& e : k.elemente) s += abbild(e) + ",";
        return s + "]";
    }
    case Art::Abbildung: {
        std::string s = "{";
        for (const auto& e : k.eintraege) s += e.schluessel + ":" + abbild(e.wert) + ",";
        return s + "}";
    }
    }
    return {};
}

TEST(YamlBaumEigenschaft, ZufaelligesOrdnen) {
    std::size_t geordnet = 0;
    std::mt19937_64 z(7);
    for (std::uint64_t saat = 10000; saat < 12000; ++saat) {
        Erzeuger g(saat);
        const std::string text = g.dokument();
        auto d = Dokument::lesen(text);
        ASSERT_TRUE(d);
        std::vector<Ziel> ziele;
        Pfad p;
        sammeln(*d->wurzel, p, ziele);
        for (const Ziel& ziel : ziele) {
            const Knoten& k = *ziel.knoten;
            if (k.fluss || im_fluss(*d, ziel.pfad)) continue;
            const std::string was = fmt::format("Saat {} Pfad {}", saat, pfad_text(ziel.pfad));
            if (k.art == Art::Liste) {
                std::vector<std::size_t> ordnung(k.elemente.size());
                for (std::size_t i = 0; i < ordnung.size(); ++i) ordnung[i] = i;
                std::shuffle(ordnung.begin(), ordnung.end(), z);
                auto neu = d->liste_ordnen(ziel.pfad, ordnung);
                ASSERT_TRUE(neu) << was << "\n" << text;
                liest_sich(neu);
                auto n = Dokument::lesen(*neu);
                ASSERT_TRUE(n);
                const Knoten* l = n->knoten(ziel.pfad);
                ASSERT_TRUE(l && l->elemente.size() == k.elemente.size()) << was << "\n" << *neu;
                for (std::size_t i = 0; i < ordnung.size(); ++i)
                    EXPECT_EQ(abbild(l->elemente[i]), abbild(k.elemente[ordnung[i]])) << was << "\n" << *neu;
                ++geordnet;
            } else if (k.art == Art::Abbildung) {
                auto glieder = d->glieder(ziel.pfad);
                ASSERT_TRUE(glieder) << was;
                std::vector<std::size_t> ordnung(glieder->size());
                for (std::size_t i = 0; i < ordnung.size(); ++i) ordnung[i] = i;
                std::shuffle(ordnung.begin(), ordnung.end(), z);
                auto neu = d->glieder_ordnen(ziel.pfad, ordnung);
                const bool posten = !ziel.pfad.empty() && ziel.pfad.back().als_index();
                if (!neu) {
                    EXPECT_TRUE(posten && (*glieder)[ordnung[0]].art == GliedArt::Kommentar) << was << "\n" << text;
                    continue;
                }
                liest_sich(neu);
                auto n = Dokument::lesen(*neu);
                ASSERT_TRUE(n);
                const Knoten* m = n->knoten(ziel.pfad);
                ASSERT_NE(m, nullptr) << was << "\n" << *neu;
                std::vector<std::string> erwartet;
                for (auto i : ordnung)
                    if ((*glieder)[i].art == GliedArt::Schluessel)
                        erwartet.push_back((*glieder)[i].text + ":" + abbild(k.eintrag((*glieder)[i].text)->wert));
                std::vector<std::string> ist;
                for (const auto& e : m->eintraege) ist.push_back(e.schluessel + ":" + abbild(e.wert));
                EXPECT_EQ(ist, erwartet) << was << "\n" << *neu;
                ++geordnet;
            }
        }
    }
    EXPECT_GT(geordnet, 500u);
}

TEST(YamlBaumEigenschaft, ZufaelligeBearbeitungen) {
    std::size_t geaendert = 0;
    for (std::uint64_t saat = 1; saat <= 3000; ++saat) {
        Erzeuger g(saat);
        const std::string text = g.dokument();
        ASSERT_FALSE(yaml::pruefen(text)) << text;
        auto gelesen = Dokument::lesen(text);
        ASSERT_TRUE(gelesen) << text;
        const Dokument& d = *gelesen;
        ASSERT_TRUE(d.wurzel);
        std::vector<Ziel> ziele;
        Pfad p;
        sammeln(*d.wurzel, p, ziele);

        for (int runde = 0; runde < 6; ++runde) {
            const Ziel& z = ziele[g.zahl(ziele.size())];
            const std::string was = fmt::format("Saat {} Runde {} Pfad {}", saat, runde, pfad_text(z.pfad));
            const Knoten& k = *z.knoten;
            const std::size_t art = g.zahl(5);
            if (art == 0 && k.art == Art::Skalar && k.stil != Stil::Block && !z.pfad.empty()) {
                // Replace or fill a scalar.
                const std::string w = g.wert();
                const std::string geschrieben = skalar_fuer("string", w, k.ist_null() ? Stil::Schlicht : k.stil);
                auto neu = d.setzen(z.pfad, geschrieben);
                const bool fluss = im_fluss(d, Pfad(z.pfad.begin(), z.pfad.end() - 1));
                if (!neu) {
                    EXPECT_TRUE(fluss || (k.start == k.ende && z.pfad.back().als_index())) << was << "\n" << text;
                    continue;
                }
                liest_sich(neu);
                auto n = Dokument::lesen(*neu);
                ASSERT_TRUE(n) << was;
                ASSERT_NE(n->knoten(z.pfad), nullptr) << was << "\n" << *neu;
                EXPECT_EQ(n->knoten(z.pfad)->text, w) << was << "\n" << *neu;
                nur_bereich_geaendert(text, *neu, d.zeile_von(k.start), d.zeile_von(k.ende) + 1, was);
                ++geaendert;
            } else if (art == 1 && (k.art == Art::Abbildung || k.ist_null()) && !im_fluss(d, z.pfad)) {
                // A new key (sometimes two levels) below a mapping or an empty value.
                Pfad neu_pfad = z.pfad;
                neu_pfad.push_back(S(g.neuer_schluessel()));
                if (g.munze(30)) neu_pfad.push_back(S(g.neuer_schluessel()));
                const std::string w = g.wert();
                if (z.pfad.empty() && k.art != Art::Abbildung) continue;
                auto stelle = d.einfuegestelle(z.pfad);
                auto neu = d.setzen(neu_pfad, yaml::skalar(w));
                ASSERT_TRUE(neu) << was << "\n" << text;
                liest_sich(neu);
                auto n = Dokument::lesen(*neu);
                ASSERT_TRUE(n) << was;
                ASSERT_NE(n->knoten(neu_pfad), nullptr) << was << "\n" << *neu;
                EXPECT_EQ(n->knoten(neu_pfad)->text, w) << was << "\n" << *neu;
                if (k.start < k.ende && k.ist_null()) {
                    // the null word's line changes
                    nur_bereich_geaendert(text, *neu, d.zeile_von(k.start), d.zeile_von(k.start) + 1, was);
                } else if (stelle) {
                    nur_bereich_geaendert(text, *neu, stelle->zeile + 1, stelle->zeile + 1, was);
                }
                ++geaendert;
            } else if (art == 2 && !z.pfad.empty()) {
                // Remove the node.
                auto eltern = d.knoten(Pfad(z.pfad.begin(), z.pfad.end() - 1));
                auto neu = d.entfernen(z.pfad);
                if (!neu) {
                    EXPECT_TRUE(eltern->fluss || im_fluss(d, Pfad(z.pfad.begin(), z.pfad.end() - 1)) ||
                                z.pfad.back().als_index())
                        << was << "\n" << text;
                    continue;
                }
                liest_sich(neu);
                auto n = Dokument::lesen(*neu);
                ASSERT_TRUE(n) << was << "\n" << *neu;
                if (const auto* s = z.pfad.back().als_schluessel()) {
                    const Knoten* e2 = n->knoten(Pfad(z.pfad.begin(), z.pfad.end() - 1));
                    EXPECT_TRUE(!e2 || !e2->eintrag(*s)) << was << "\n" << *neu;
                } else {
                    const Knoten* e2 = n->knoten(Pfad(z.pfad.begin(), z.pfad.end() - 1));
                    const std::size_t vorher = eltern->elemente.size();
                    EXPECT_EQ(e2 ? e2->elemente.size() : 0, vorher - 1) << was << "\n" << *neu;
                }
                ++geaendert;
            } else if (art == 3 && !z.pfad.empty() && z.pfad.back().als_schluessel() &&
                       ((k.art == Art::Liste && !k.fluss) || k.ist_null()) && !im_fluss(d, z.pfad)) {
                // Append an item.
                const std::string w = g.wert();
                auto neu = d.anhaengen(z.pfad, {"name: " + yaml::skalar(w), "wert: 1"});
                ASSERT_TRUE(neu) << was << "\n" << text;
                liest_sich(neu);
                auto n = Dokument::lesen(*neu);
                ASSERT_TRUE(n) << was;
                const Knoten* l = n->knoten(z.pfad);
                ASSERT_TRUE(l && l->art == Art::Liste) << was << "\n" << *neu;
                const Knoten* name = n->knoten([&] {
                    Pfad q = z.pfad;
                    q.push_back(I(l->elemente.size() - 1));
                    q.push_back(S("name"));
                    return q;
                }());
                ASSERT_NE(name, nullptr) << was << "\n" << *neu;
                EXPECT_EQ(name->text, w) << was << "\n" << *neu;
                if (k.art == Art::Liste) {
                    const std::size_t nach = d.letzte_zeile(k) + 1;
                    nur_bereich_geaendert(text, *neu, nach, nach, was);
                }
                ++geaendert;
            } else if (art == 4 && !z.pfad.empty() && z.pfad.back().als_schluessel() && !im_fluss(d, z.pfad)) {
                // Replace the whole block by a list.
                const std::string w = g.wert();
                auto neu = d.block_setzen(z.pfad, {"- " + yaml::skalar(w), "- zwei"}, "[]");
                ASSERT_TRUE(neu) << was << "\n" << text;
                liest_sich(neu);
                auto n = Dokument::lesen(*neu);
                ASSERT_TRUE(n) << was;
                Pfad q = z.pfad;
                q.push_back(I(0));
                ASSERT_NE(n->knoten(q), nullptr) << was << "\n" << *neu;
                EXPECT_EQ(n->knoten(q)->text, w) << was << "\n" << *neu;
                const Knoten* eltern = d.knoten(Pfad(z.pfad.begin(), z.pfad.end() - 1));
                const Eintrag* e = eltern->eintrag(*z.pfad.back().als_schluessel());
                const std::size_t kz = d.zeile_von(e->schluessel_start);
                const std::size_t b = k.start < k.ende ? std::max(kz, d.letzte_zeile(k)) : kz;
                nur_bereich_geaendert(text, *neu, kz, b + 1, was);
                ++geaendert;
            }
        }
    }
    EXPECT_GT(geaendert, 800u);
}

}  // namespace
