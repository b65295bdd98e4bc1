#include "lk-app/editor/sprachen/onig_tabelle.h"

#include <dlfcn.h>

#include <fmt/format.h>

namespace editor::sprachen::onig {

namespace {

// The library's file as the dynamic loader knows it (its ABI version, not the release's).
constexpr const char* BIBLIOTHEK = "libonig.so.5";

struct Geladen {
    Tabelle t;
    std::string fehler;
    bool ok = false;
};

template <typename F>
bool holen(void* h, const char* name, F& ziel, std::string& fehler) {
    void* p = dlsym(h, name);
    if (!p) {
        fehler = fmt::format("Oniguruma ({}) hat keine Funktion {}", BIBLIOTHEK, name);
        return false;
    }
    ziel = reinterpret_cast<F>(p);
    return true;
}

Geladen laden() {
    Geladen g;
    // RTLD_LOCAL keeps its names out of the global lookup. Not RTLD_DEEPBIND: the library calls none of its
    // POSIX functions itself, and the sanitizers' runtime refuses libraries opened that way.
    void* h = dlopen(BIBLIOTHEK, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* grund = dlerror();
        g.fehler = fmt::format("Oniguruma ({}) nicht ladbar: {}", BIBLIOTHEK, grund ? grund : "unbekannt");
        return g;
    }
    Tabelle& t = g.t;
    void* utf8 = nullptr;
    void* syntax = nullptr;
    const bool alle = holen(h, "onig_new", t.neu, g.fehler) && holen(h, "onig_free", t.freigeben, g.fehler) &&
                      holen(h, "onig_search", t.suchen, g.fehler) &&
                      holen(h, "onig_search_with_param", t.suchen_mit, g.fehler) &&
                      holen(h, "onig_region_new", t.region_neu, g.fehler) &&
                      holen(h, "onig_region_free", t.region_freigeben, g.fehler) &&
                      holen(h, "onig_error_code_to_str", t.fehlertext, g.fehler) &&
                      holen(h, "onig_new_match_param", t.parameter_neu, g.fehler) &&
                      holen(h, "onig_initialize_match_param", t.parameter_anfangen, g.fehler) &&
                      holen(h, "onig_set_retry_limit_in_match_of_match_param", t.grenze_je_treffer, g.fehler) &&
                      holen(h, "onig_set_retry_limit_in_search_of_match_param", t.grenze_je_suche, g.fehler) &&
                      holen(h, "OnigEncodingUTF8", utf8, g.fehler) && holen(h, "OnigDefaultSyntax", syntax, g.fehler);
    int (*anfangen)(OnigEncoding[], int) = nullptr;
    if (!alle || !holen(h, "onig_initialize", anfangen, g.fehler)) {
        dlclose(h);
        return g;
    }
    t.utf8 = static_cast<OnigEncoding>(utf8);
    // OnigDefaultSyntax is a pointer variable: its address is what dlsym gives.
    t.syntax = *static_cast<OnigSyntaxType**>(syntax);
    OnigEncoding kodierungen[] = {t.utf8};
    if (const int r = anfangen(kodierungen, 1); r != ONIG_NORMAL) {
        g.fehler = fmt::format("Oniguruma ({}) lässt sich nicht einrichten (Fehler {})", BIBLIOTHEK, r);
        return g;
    }
    // The library stays loaded for the program's life: regexes of it live in static caches.
    g.ok = true;
    return g;
}

// Never destroyed: regexes in static caches are freed through the table at the process's end.
const Geladen& geladen() {
    static const Geladen* g = new Geladen(laden());
    return *g;
}

}  // namespace

const Tabelle* tabelle() {
    const Geladen& g = geladen();
    return g.ok ? &g.t : nullptr;
}

const std::string& ladefehler() { return geladen().fehler; }

}  // namespace editor::sprachen::onig
