// Wildcard match of names against a ";"-separated list of "*"/"?" patterns.
#include "lk-vfs/lib.h"

#include <functional>

#include <unicode/uchar.h>

namespace lk_vfs {

namespace {

// `gleich` compares a pattern character with a name character.
template <typename Text, typename Gleich>
bool passt_einzeln(Text muster, Text name, Gleich gleich) {
    std::size_t n = 0;  // name position
    std::size_t m = 0;  // pattern position
    std::size_t stern = Text::npos;
    std::size_t stern_name = 0;
    while (n < name.size()) {
        // A star of the pattern is a wildcard even where the name holds a star: trying it as that character
        // first would leave no star to fall back on, and "*" would miss the name "*x".
        if (m < muster.size() && muster[m] == '*') {
            stern = m;
            stern_name = n;
            ++m;
        } else if (m < muster.size() && (muster[m] == '?' || gleich(muster[m], name[n]))) {
            ++m;
            ++n;
        } else if (stern != Text::npos) {
            ++stern_name;
            n = stern_name;
            m = stern + 1;
        } else {
            return false;
        }
    }
    while (m < muster.size() && muster[m] == '*') ++m;
    return m == muster.size();
}

std::u32string_view getrimmt(std::u32string_view s) {
    while (!s.empty() && u_isUWhiteSpace(static_cast<UChar32>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && u_isUWhiteSpace(static_cast<UChar32>(s.back()))) s.remove_suffix(1);
    return s;
}

char ascii_klein(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// The parts of a pattern, ";" apart: ";" is ASCII, so splitting the bytes gives the same parts as splitting the
// decoded text.
template <typename F>
bool je_teil(std::string_view muster, F&& f) {
    for (;;) {
        const std::size_t semikolon = muster.find(';');
        if (f(muster.substr(0, semikolon))) return true;
        if (semikolon == std::string_view::npos) return false;
        muster.remove_prefix(semikolon + 1);
    }
}

// Pattern and name both ASCII: their bytes are their characters, lower case is ASCII's, and the white space
// around a part is ASCII's. No copies of either in UTF-32, which a search over a million names notices.
bool ascii_passt(std::string_view muster, std::string_view name) {
    return je_teil(muster, [&](std::string_view roh) {
        const std::string_view teil = ohne_ascii_leerraum(roh);
        return !teil.empty() &&
               passt_einzeln(teil, name, [](char a, char b) { return ascii_klein(a) == ascii_klein(b); });
    });
}

// A part in lower case without the white space around it. Lower-casing never turns white space into something
// else or back, so the trim may follow it.
std::u32string teil_klein(std::string_view roh) {
    const std::u32string k = klein_zeichen(roh);
    return std::u32string(getrimmt(k));
}

}  // namespace

bool muster_passt(std::string_view muster, std::string_view name) {
    if (nur_ascii(muster) && nur_ascii(name)) return ascii_passt(muster, name);
    std::u32string name_klein;
    bool name_fertig = false;
    return je_teil(muster, [&](std::string_view roh) {
        const std::u32string teil = teil_klein(roh);
        if (teil.empty()) return false;
        if (!name_fertig) {
            name_klein = klein_zeichen(name);
            name_fertig = true;
        }
        return passt_einzeln(std::u32string_view(teil), std::u32string_view(name_klein), std::equal_to<>());
    });
}

Muster::Muster(std::string_view muster) {
    je_teil(muster, [&](std::string_view roh) {
        if (auto teil = teil_klein(roh); !teil.empty()) teile_.push_back(std::move(teil));
        return false;
    });
    if (!nur_ascii(muster)) return;
    for (const auto& t : teile_) ascii_.emplace_back(t.begin(), t.end());
}

bool Muster::passt(std::string_view name) const {
    if (!ascii_.empty() && nur_ascii(name)) {
        for (const auto& t : ascii_)
            if (passt_einzeln(std::string_view(t), name, [](char m, char n) { return m == ascii_klein(n); }))
                return true;
        return false;
    }
    if (teile_.empty()) return false;
    const std::u32string name_klein = klein_zeichen(name);
    for (const auto& t : teile_)
        if (passt_einzeln(std::u32string_view(t), std::u32string_view(name_klein), std::equal_to<>())) return true;
    return false;
}

}  // namespace lk_vfs
