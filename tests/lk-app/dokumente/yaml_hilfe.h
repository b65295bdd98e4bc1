#pragma once
// Small helpers for the document tree tests.
#include <gtest/gtest.h>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own count (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <thread>
#include <functional>

#include "lk-app/dokumente/yaml.h"
#include "lk-app/dokumente/yaml_baum.h"

namespace yamltest {

// Bytes the heap has handed out and not yet taken back.
inline std::size_t belegt() {
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the heap is the sanitizer's, which glibc's figures do not see.
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

inline yaml_baum::Teil S(std::string s) { return yaml_baum::Teil::schluessel(std::move(s)); }
inline yaml_baum::Teil I(std::size_t i) { return yaml_baum::Teil::index(i); }

inline yaml_baum::Dokument lies(const std::string& text) {
    auto d = yaml_baum::Dokument::lesen(text);
    EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().meldung) << "\n" << text;
    return d ? *d : yaml_baum::Dokument{};
}

inline yaml_baum::Dokument lies_als(const std::string& text, yaml_baum::Format format) {
    auto d = yaml_baum::Dokument::lesen_als(text, format);
    EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().meldung) << "\n" << text;
    return d ? *d : yaml_baum::Dokument{};
}

// The reader's message, or "(gelesen)" when the text reads.
inline std::string fehler_als(const std::string& text, yaml_baum::Format format) {
    auto d = yaml_baum::Dokument::lesen_als(text, format);
    return d ? std::string("(gelesen)") : d.error().meldung;
}

// The content of a node, without positions; plain scalars apart from quoted ones, since only they may read
// as numbers or null.
inline std::string abbild(const yaml_baum::Knoten& k) {
    using yaml_baum::Art;
    switch (k.art) {
    case Art::Skalar: return (k.stil == yaml_baum::Stil::Schlicht ? "'" : "\"") + k.text + "'";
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

// The sections below a node as the form's section tree shows them: mappings and lists not in flow style, and
// nothing below one that is.
inline std::uint32_t abschnitte(const yaml_baum::Knoten& k) {
    using yaml_baum::Art;
    std::uint32_t n = 0;
    const auto zaehlen = [&](const yaml_baum::Knoten& x) {
        if ((x.art == Art::Abbildung || x.art == Art::Liste) && !x.fluss) n += 1 + abschnitte(x);
    };
    if (k.art == Art::Abbildung)
        for (const auto& e : k.eintraege) zaehlen(e.wert);
    else if (k.art == Art::Liste)
        for (const auto& x : k.elemente) zaehlen(x);
    return n;
}

// The first place where two trees differ: kinds, styles, flow marks, texts, keys and every position (with
// `bezug`, also whether texts refer to the source text); "" when there is none.
inline std::string unterschied(const yaml_baum::Knoten& a, const yaml_baum::Knoten& b, const std::string& wo = "",
                               bool bezug = false) {
    using yaml_baum::Art;
    const auto bild = [](const yaml_baum::Knoten& k) {
        return "art " + std::to_string(int(k.art)) + " stil " + std::to_string(int(k.stil)) + (k.fluss ? " fluss " : " ") +
               std::to_string(k.start) + "-" + std::to_string(k.ende) + " '" + k.text.str() + "'" +
               (k.text.bezogen() ? " (bezogen)" : "");
    };
    if (a.art != b.art || a.stil != b.stil || a.fluss != b.fluss || a.start != b.start || a.ende != b.ende ||
        a.text != b.text || (bezug && a.text.bezogen() != b.text.bezogen()))
        return wo + ": " + bild(a) + " statt " + bild(b);
    if (a.elemente.size() != b.elemente.size()) return wo + ": Glieder " + std::to_string(a.elemente.size());
    if (a.eintraege.size() != b.eintraege.size()) return wo + ": Einträge " + std::to_string(a.eintraege.size());
    for (std::size_t i = 0; i < a.elemente.size(); ++i)
        if (auto u = unterschied(a.elemente[i], b.elemente[i], wo + "/" + std::to_string(i), bezug); !u.empty()) return u;
    for (std::size_t i = 0; i < a.eintraege.size(); ++i) {
        const auto& x = a.eintraege[i];
        const auto& y = b.eintraege[i];
        const std::string hier = wo + "/" + y.schluessel.str();
        if (x.schluessel != y.schluessel || x.schluessel_start != y.schluessel_start ||
            x.schluessel_ende != y.schluessel_ende || (bezug && x.schluessel.bezogen() != y.schluessel.bezogen()))
            return hier + ": Schlüssel „" + x.schluessel.str() + "“ " + std::to_string(x.schluessel_start) + "-" +
                   std::to_string(x.schluessel_ende) + " statt " + std::to_string(y.schluessel_start) + "-" +
                   std::to_string(y.schluessel_ende);
        if (auto u = unterschied(x.wert, y.wert, hier, bezug); !u.empty()) return u;
    }
    return "";
}

// Runs `pruefen(i)` (an error, or "") for every i below n from four threads at once, each walking in its own
// order so that they meet on the same items (what waits is built by whichever comes first); a thread stops
// at its first error. The errors, one per thread.
inline std::vector<std::string> von_vier_faeden(std::size_t n, const std::function<std::string(std::size_t)>& pruefen) {
    std::vector<std::string> fehler(4);
    std::vector<std::thread> faeden;
    for (std::size_t f = 0; f < fehler.size(); ++f)
        faeden.emplace_back([&, f] {
            for (std::size_t i = 0; i < n && fehler[f].empty(); ++i) fehler[f] = pruefen((i * (2 * f + 1)) % n);
        });
    for (auto& f : faeden) f.join();
    return fehler;
}

// The result must be readable YAML as well.
inline void liest_sich(const std::optional<std::string>& t) {
    if (!t) return;
    auto f = yaml::pruefen(*t);
    EXPECT_FALSE(f.has_value()) << (f ? f->meldung : "") << "\n---\n" << *t;
    EXPECT_EQ(t->find("__lk_liste__"), std::string::npos) << *t;
}

}  // namespace yamltest
