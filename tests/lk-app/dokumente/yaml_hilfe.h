#pragma once
// Small helpers for the document tree tests.
#include <gtest/gtest.h>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own count (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <cstddef>
#include <string>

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

// The result must be readable YAML as well.
inline void liest_sich(const std::optional<std::string>& t) {
    if (!t) return;
    auto f = yaml::pruefen(*t);
    EXPECT_FALSE(f.has_value()) << (f ? f->meldung : "") << "\n---\n" << *t;
    EXPECT_EQ(t->find("__lk_liste__"), std::string::npos) << *t;
}

}  // namespace yamltest
