// Wildcard match of names against a ";"-separated list of "*"/"?" patterns.
#include "lk-vfs/lib.h"

#include <unicode/uchar.h>

namespace lk_vfs {

namespace {

bool passt_einzeln(std::u32string_view muster, std::u32string_view name) {
    std::size_t n = 0;  // name position
    std::size_t m = 0;  // pattern position
    std::size_t stern = std::u32string_view::npos;
    std::size_t stern_name = 0;
    while (n < name.size()) {
        // A star of the pattern is a wildcard even where the name holds a star: trying it as that character
        // first would leave no star to fall back on, and "*" would miss the name "*x".
        if (m < muster.size() && muster[m] == U'*') {
            stern = m;
            stern_name = n;
            ++m;
        } else if (m < muster.size() && (muster[m] == U'?' || muster[m] == name[n])) {
            ++m;
            ++n;
        } else if (stern != std::u32string_view::npos) {
            ++stern_name;
            n = stern_name;
            m = stern + 1;
        } else {
            return false;
        }
    }
    while (m < muster.size() && muster[m] == U'*') ++m;
    return m == muster.size();
}

std::u32string_view getrimmt(std::u32string_view s) {
    while (!s.empty() && u_isUWhiteSpace(static_cast<UChar32>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && u_isUWhiteSpace(static_cast<UChar32>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

bool muster_passt(std::string_view muster, std::string_view name) {
    std::u32string name_klein;
    bool name_fertig = false;
    // ";" is ASCII, so splitting the bytes gives the same parts as splitting the decoded text. Lower-casing
    // never turns white space into something else or back, so the trim may follow it.
    for (;;) {
        std::size_t semikolon = muster.find(';');
        const std::u32string teil_klein = klein_zeichen(muster.substr(0, semikolon));
        std::u32string_view teil = getrimmt(teil_klein);
        if (!teil.empty()) {
            if (!name_fertig) {
                name_klein = klein_zeichen(name);
                name_fertig = true;
            }
            if (passt_einzeln(teil, name_klein)) return true;
        }
        if (semikolon == std::string_view::npos) return false;
        muster.remove_prefix(semikolon + 1);
    }
}

}  // namespace lk_vfs
