// Natural name order: the rule-by-rule comparison and the prepared keys that sorting uses.
#include "lk-vfs/lib.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace lk_vfs {

namespace {

constexpr bool ist_ziffer(char32_t c) { return c >= U'0' && c <= U'9'; }

std::weak_ordering bytes_vergleichen(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    int r = n ? std::memcmp(a.data(), b.data(), n) : 0;  // memcmp compares as unsigned bytes
    if (r < 0) return std::weak_ordering::less;
    if (r > 0) return std::weak_ordering::greater;
    return a.size() <=> b.size();
}

// Two digit runs by value: leading zeros dropped, then the longer rest is larger, equal lengths by bytes.
std::weak_ordering ziffern_vergleichen(std::string_view a, std::string_view b) {
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size()) return a.size() <=> b.size();
    return bytes_vergleichen(a, b);
}

}  // namespace

std::string ziffern(Zeichenstrom& strom) {
    std::string lauf;
    while (auto c = strom.vorschau()) {
        if (!ist_ziffer(*c)) break;
        lauf.push_back(static_cast<char>(*c));
        strom.naechstes();
    }
    return lauf;
}

std::weak_ordering natuerlich(std::string_view a, std::string_view b) {
    const std::u32string ka = klein_zeichen(a);
    const std::u32string kb = klein_zeichen(b);
    Zeichenstrom sa(ka);
    Zeichenstrom sb(kb);
    for (;;) {
        auto ca = sa.vorschau();
        auto cb = sb.vorschau();
        if (!cb) {
            if (!ca) break;
            return std::weak_ordering::greater;
        }
        if (!ca) return std::weak_ordering::less;
        if (ist_ziffer(*ca) && ist_ziffer(*cb)) {
            std::string za = ziffern(sa);
            std::string zb = ziffern(sb);
            auto r = ziffern_vergleichen(za, zb);
            if (r != 0) return r;
            continue;
        }
        if (*ca == *cb) {
            sa.naechstes();
            sb.naechstes();
            continue;
        }
        return *ca < *cb ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    return bytes_vergleichen(a, b);
}

NatuerlichSchluessel::NatuerlichSchluessel(std::string_view name) : klein_(lk_vfs::klein(name)) {
    if (std::string_view(klein_) != name) {
        roh_ = std::string(name);
        roh_gleich_ = false;
    }
}

void natuerlich_sortierschluessel(std::string& aus, std::string_view name) {
    // The lower case: ASCII (nearly every name) byte by byte, anything else through the Unicode lower case.
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string unicode;
    const std::string_view klein_text = ascii ? name : std::string_view(unicode = klein(name));
    for (std::size_t i = 0; i < klein_text.size();) {
        const auto c = static_cast<unsigned char>(klein_text[i]);
        if (!ist_ziffer(c)) {
            aus.push_back(static_cast<char>(ascii && c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
            ++i;
            continue;
        }
        // A digit run: a digit's byte, then the number of its digits without leading zeros, then those digits.
        // Against any other byte the first byte compares as every digit does; against another run the count
        // and then the digits compare as the run rule does; runs of equal value give equal bytes.
        std::size_t ende = i;
        while (ende < klein_text.size() && ist_ziffer(static_cast<unsigned char>(klein_text[ende]))) ++ende;
        std::size_t erste = i;
        while (erste < ende && klein_text[erste] == '0') ++erste;
        const std::size_t stellen = std::min<std::size_t>(ende - erste, 0xFFFF);
        aus.push_back('0');
        if (stellen < 0xFF) {
            aus.push_back(static_cast<char>(stellen));
        } else {
            aus.push_back(static_cast<char>(0xFF));
            aus.push_back(static_cast<char>(stellen >> 8));
            aus.push_back(static_cast<char>(stellen & 0xFF));
        }
        aus.append(klein_text.substr(erste, stellen));
        i = ende;
    }
}

// The same walk as above over the lower case kept as UTF-8. Byte order of UTF-8 is the order of the scalar
// values, and both sides stay in step on character boundaries (everything before the position is equal, and
// digit runs are ASCII), so comparing bytes decides exactly as comparing characters would.
// Equal stretches are skipped a word at a time; equal digit runs inside them compare equal by the run rule
// too, so only a run that reaches the first difference needs the rule, from its start.
static std::weak_ordering natuerlich_klein(std::string_view a, std::string_view b) {
    const std::size_t na = a.size();
    const std::size_t nb = b.size();
    auto ziffer_bei = [](std::string_view s, std::size_t i) { return ist_ziffer(static_cast<unsigned char>(s[i])); };
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        const std::size_t grenze = std::min(na - i, nb - j);
        std::size_t k = 0;
        while (k + 8 <= grenze) {
            std::uint64_t x;
            std::uint64_t y;
            std::memcpy(&x, a.data() + i + k, 8);
            std::memcpy(&y, b.data() + j + k, 8);
            if (x != y) break;
            k += 8;
        }
        while (k < grenze && a[i + k] == b[j + k]) ++k;
        std::size_t lauf = k;
        while (lauf > 0 && ziffer_bei(a, i + lauf - 1)) --lauf;
        if (lauf == k) {
            i += k;
            j += k;
            if (j == nb) {
                if (i == na) break;
                return std::weak_ordering::greater;
            }
            if (i == na) return std::weak_ordering::less;
            if (!ziffer_bei(a, i) || !ziffer_bei(b, j)) {
                const auto ca = static_cast<unsigned char>(a[i]);
                const auto cb = static_cast<unsigned char>(b[j]);
                return ca < cb ? std::weak_ordering::less : std::weak_ordering::greater;
            }
        } else {
            i += lauf;
            j += lauf;
        }
        // Both sides at the start of a digit run.
        std::size_t ea = i;
        while (ea < na && ziffer_bei(a, ea)) ++ea;
        std::size_t eb = j;
        while (eb < nb && ziffer_bei(b, eb)) ++eb;
        auto r = ziffern_vergleichen(a.substr(i, ea - i), b.substr(j, eb - j));
        if (r != 0) return r;
        i = ea;
        j = eb;
    }
    return std::weak_ordering::equivalent;
}

std::weak_ordering natuerlich(const NatuerlichSchluessel& sa, const NatuerlichSchluessel& sb) {
    const auto r = natuerlich_klein(sa.klein(), sb.klein());
    if (r != 0) return r;
    return bytes_vergleichen(sa.roh(), sb.roh());
}

}  // namespace lk_vfs
