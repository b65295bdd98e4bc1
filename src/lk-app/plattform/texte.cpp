#include "lk-app/plattform/texte.h"

#include <algorithm>
#include <array>
#include <vector>

namespace texte {

namespace {

struct Ersatz {
    std::string_view von;
    std::string_view nach;
};

// Texts that are only the one word (labels, titles).
constexpr std::array GANZE_TEXTE = {
    Ersatz{"macOS", "System"},
};

// Phrases where the grammar changes come before their words; the matching takes the longest phrase
// first in any case. Words match whole only ("Macht", "Contents/MacOS", "kMDItemFinderComment" stay).
constexpr std::array TABELLE = {
    Ersatz{"Schlüsselbund von macOS", "Schlüsselbund des Systems"},
    Ersatz{"eingebunden von macOS", "eingebunden vom System"},
    Ersatz{"von macOS belegt", "vom System belegt"},
    Ersatz{"Von macOS belegt", "Vom System belegt"},
    Ersatz{"von macOS", "des Systems"},
    Ersatz{"in macOS", "im System"},
    Ersatz{"{} macOS", "{} System"},
    Ersatz{"\nmacOS {}", "\nSystem {}"},
    Ersatz{"macOS-", "System-"},
    Ersatz{"macOS", "das System"},
    Ersatz{"Finder", "Dateimanager"},
    Ersatz{"Macs", "Rechners"},
    Ersatz{"Mac", "Rechner"},
    // Command and Control are both Ctrl here; together they are one key.
    Ersatz{"⌃⌘", "Strg+"},
    Ersatz{"⌘⌃", "Strg+"},
    Ersatz{"⌘-", "Strg+"},
    Ersatz{"⌘", "Strg+"},
    Ersatz{"⌃", "Strg+"},
    // "⌥-Klick" reads "Alt+Klick", not "Alt+-Klick" (likewise "⌘-Klick" above).
    Ersatz{"⌥-", "Alt+"},
    Ersatz{"⌥", "Alt+"},
};

bool buchstabe_oder_ziffer(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// Bytes of a word around a match; non-ASCII bytes count as letters (umlauts and the like).
bool wortzeichen(char c) { return static_cast<unsigned char>(c) >= 0x80 || buchstabe_oder_ziffer(c); }

const std::vector<Ersatz>& nach_laenge() {
    static const std::vector<Ersatz> sortiert = [] {
        std::vector<Ersatz> v(TABELLE.begin(), TABELLE.end());
        std::stable_sort(v.begin(), v.end(), [](const Ersatz& a, const Ersatz& b) { return a.von.size() > b.von.size(); });
        return v;
    }();
    return sortiert;
}

bool passt(std::string_view text, std::size_t pos, std::string_view von) {
    if (text.substr(pos, von.size()) != von) return false;
    if (buchstabe_oder_ziffer(von.front()) && pos > 0 && wortzeichen(text[pos - 1])) return false;
    std::size_t ende = pos + von.size();
    if (buchstabe_oder_ziffer(von.back()) && ende < text.size() && wortzeichen(text[ende])) return false;
    return true;
}

bool satzanfang(std::string_view text, std::size_t pos) {
    if (pos == 0 || text[pos - 1] == '\n') return true;
    if (pos >= 2 && text[pos - 1] == ' ') {
        char c = text[pos - 2];
        return c == '.' || c == '!' || c == '?';
    }
    return false;
}

}  // namespace

std::string linux_form(std::string_view text) {
    for (const Ersatz& e : GANZE_TEXTE)
        if (text == e.von) return std::string(e.nach);
    std::string aus;
    aus.reserve(text.size() + 16);
    for (std::size_t pos = 0; pos < text.size();) {
        const Ersatz* treffer = nullptr;
        for (const Ersatz& e : nach_laenge())
            if (passt(text, pos, e.von)) {
                treffer = &e;
                break;
            }
        if (!treffer) {
            aus.push_back(text[pos++]);
            continue;
        }
        std::size_t anfang = aus.size();
        aus.append(treffer->nach);
        if (satzanfang(text, pos) && aus[anfang] >= 'a' && aus[anfang] <= 'z') aus[anfang] = static_cast<char>(aus[anfang] - 'a' + 'A');
        pos += treffer->von.size();
    }
    return aus;
}

std::string tastenname(Zusatz zusatz, std::string_view taste) {
    std::string aus;
    if (zusatz.strg) aus += "Strg+";
    if (zusatz.alt) aus += "Alt+";
    if (zusatz.umschalt) aus += "⇧";
    aus += taste;
    return aus;
}

}  // namespace texte
