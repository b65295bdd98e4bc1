// Oniguruma, the regex engine of the grammars, loaded on first use into a lookup scope of its own.
//
// The library also exports a POSIX layer under the C library's names (regcomp, regexec, regfree). Linked into
// the program, those names would take the place of the C library's for every other library in the process
// (the OpenGL driver's configuration reader, the test framework's death tests); mixed with the C library's
// other halves they read each other's structures and hang or crash. Opened with RTLD_LOCAL, none of its names
// joins the process's global lookup, and the program reaches the few functions it uses through this table.
#pragma once

#include <string>

// The C library's <regex.h> (which other headers bring) has a register struct and a regex_t of the same
// names: Oniguruma's are renamed here (a C struct's name is no part of the library's interface).
#define ONIG_ESCAPE_REGEX_T_COLLISION
#define re_registers lk_onig_re_registers
#include <oniguruma.h>
#undef re_registers

namespace editor::sprachen::onig {

struct Tabelle {
    int (*neu)(OnigRegex*, const OnigUChar*, const OnigUChar*, OnigOptionType, OnigEncoding, OnigSyntaxType*,
               OnigErrorInfo*) = nullptr;
    void (*freigeben)(OnigRegex) = nullptr;
    int (*suchen)(OnigRegex, const OnigUChar*, const OnigUChar*, const OnigUChar*, const OnigUChar*, OnigRegion*,
                  OnigOptionType) = nullptr;
    int (*suchen_mit)(OnigRegex, const OnigUChar*, const OnigUChar*, const OnigUChar*, const OnigUChar*,
                      OnigRegion*, OnigOptionType, OnigMatchParam*) = nullptr;
    OnigRegion* (*region_neu)() = nullptr;
    void (*region_freigeben)(OnigRegion*, int) = nullptr;
    int (*fehlertext)(OnigUChar*, int, ...) = nullptr;
    OnigMatchParam* (*parameter_neu)() = nullptr;
    int (*parameter_anfangen)(OnigMatchParam*) = nullptr;
    int (*grenze_je_treffer)(OnigMatchParam*, unsigned long) = nullptr;
    int (*grenze_je_suche)(OnigMatchParam*, unsigned long) = nullptr;
    // The library's data: its UTF-8 encoding and its default syntax.
    OnigEncoding utf8 = nullptr;
    OnigSyntaxType* syntax = nullptr;
};

// The table, loaded and initialised for UTF-8 once (thread-safe); nullptr when the library cannot be loaded.
const Tabelle* tabelle();
// Why the library could not be loaded (German); empty when it could.
const std::string& ladefehler();
// The table when it is known to be loaded (every regex came from it).
inline const Tabelle& onig() { return *tabelle(); }

}  // namespace editor::sprachen::onig
