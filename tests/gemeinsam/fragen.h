#pragma once
// Scripted answers for the question kit: every question is recorded and answered with the next given
// button index (the cancel button once they run out). The real kit comes back at the end.
#include <cstddef>
#include <vector>

#include "lk-app/shell/dialoge.h"

namespace lktest {

struct Fragen {
    std::vector<dialoge::Dialogfrage> gestellt;
    std::vector<std::size_t> antworten;

    Fragen() {
        dialoge::fragesteller_setzen([this](const dialoge::Dialogfrage& f) {
            gestellt.push_back(f);
            dialoge::Dialogantwort a;
            a.knopf = antworten.empty() ? dialoge::abbruch_index(f.knoepfe) : antworten.front();
            if (!antworten.empty()) antworten.erase(antworten.begin());
            return a;
        });
    }
    ~Fragen() { dialoge::fragesteller_setzen(nullptr); }
    Fragen(const Fragen&) = delete;
    Fragen& operator=(const Fragen&) = delete;
};

}  // namespace lktest
