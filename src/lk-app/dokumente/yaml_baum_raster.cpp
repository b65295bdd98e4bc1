// The character table of a document: character index ↔ byte offset in proportion to the text.
#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lk-app/dokumente/yaml_baum.h"
#include "lk-app/dokumente/yaml_intern.h"
#include "lk-vfs/lib.h"

namespace yaml_baum {

namespace {

constexpr std::size_t BLOCK = 64;

// Per byte of the 64 at p (bit j for byte j): those beyond ASCII, and the line feeds.
struct Bytemasken {
    std::uint64_t hoch = 0;
    std::uint64_t lf = 0;
};
Bytemasken bytemasken(const char* p) {
    Bytemasken m;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (int j = 0; j < 4; ++j) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
        m.hoch |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v))} << (16 * j);
        m.lf |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))} << (16 * j);
    }
#else
    for (std::size_t j = 0; j < BLOCK; ++j) {
        const auto c = static_cast<unsigned char>(p[j]);
        m.hoch |= std::uint64_t{c >= 0x80} << j;
        m.lf |= std::uint64_t{c == '\n'} << j;
    }
#endif
    return m;
}

}  // namespace

Zeichentabelle::Zeichentabelle(std::string_view text, std::vector<Zeilenstart>* zeilen) : bytes_(text.size()) {
    const std::size_t n = text.size();
    const char* p = text.data();
    if (n > UINT32_MAX) throw std::length_error("Zeichentabelle: Text über 4 GiB");
    if (zeilen) {
        zeilen->clear();
        zeilen->reserve(1 + lk_vfs::zeilenvorschuebe(text));
        zeilen->push_back(0);
    }
    bloecke_.reserve(n / BLOCK + 1);
    // The line feeds among `a` bytes whose first is the character `k` of the block, by their bits in `lf`.
    const auto zeilen_von = [&](std::uint64_t lf, std::size_t a, std::size_t k) {
        if (a < 64) lf &= (std::uint64_t{1} << a) - 1;
        for (; lf != 0; lf &= lf - 1)
            zeilen->push_back(static_cast<Zeilenstart>(anzahl_ + k + static_cast<std::size_t>(std::countr_zero(lf)) + 1));
    };
    std::size_t i = 0;
    while (i < n) {
        Block b{static_cast<std::uint32_t>(i), 0};
        std::uint64_t mehr1 = 0, mehr2 = 0;
        std::size_t k = 0;  // characters of the block so far
        // The character beyond ASCII at byte `an`, the next of the block: its bytes beyond the first (0 to 3) go
        // into the masks. Gives its length.
        const auto hoch = [&](std::size_t an) {
            const std::size_t mehr = yaml::zeichen::laenge_schnell(text, an) - 1;
            mehr1 |= static_cast<std::uint64_t>(mehr & 1) << k;
            mehr2 |= static_cast<std::uint64_t>(mehr >> 1) << k;
            ++k;
            return mehr + 1;
        };
        while (k < BLOCK && i < n) {
            if (n - i < 64) {
                // The last bytes of the text, one at a time.
                const auto c = static_cast<unsigned char>(p[i]);
                if (c >= 0x80) {
                    i += hoch(i);
                    continue;
                }
                if (c == '\n' && zeilen) zeilen->push_back(static_cast<Zeilenstart>(anzahl_ + k + 1));
                ++i;
                ++k;
                continue;
            }
            // The next 64 bytes by their masks: a run of ASCII at once, then one character beyond it, and so on.
            const Bytemasken m = bytemasken(p + i);
            std::size_t j = 0;  // byte of the 64
            while (j < 64 && k < BLOCK) {
                const std::uint64_t danach = m.hoch >> j;
                const std::size_t a =
                    std::min<std::size_t>(danach ? static_cast<std::size_t>(std::countr_zero(danach)) : 64 - j, BLOCK - k);
                if (zeilen && a > 0) zeilen_von(m.lf >> j, a, k);
                j += a;
                k += a;
                if (j >= 64 || k >= BLOCK) break;
                j += hoch(i + j);
            }
            i += j;
        }
        if (mehr1 != 0 || mehr2 != 0) {
            b.masken = static_cast<std::uint32_t>(masken_anzahl_ + 1);
            maske_anhaengen(mehr1);
            if (mehr2 != 0) {
                maske_anhaengen(mehr2);
                b.masken |= ZWEI;
            }
        }
        bloecke_.push_back(b);
        anzahl_ += k;
    }
}

void Zeichentabelle::maske_anhaengen(std::uint64_t m) {
    if (masken_anzahl_ % STUECK == 0) masken_.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(STUECK));
    masken_.back()[masken_anzahl_ % STUECK] = m;
    ++masken_anzahl_;
}

std::size_t Zeichentabelle::byte(std::size_t i) const {
    if (i >= anzahl_) return bytes_;
    const Block& b = bloecke_[i / BLOCK];
    const std::size_t r = i % BLOCK;
    if (b.masken == 0) return std::size_t{b.byte} + r;
    const std::size_t stelle = (b.masken & ~ZWEI) - 1;
    const std::uint64_t davor = (std::uint64_t{1} << r) - 1;
    std::size_t mehr = static_cast<std::size_t>(std::popcount(maske(stelle) & davor));
    if (b.masken & ZWEI) mehr += 2 * static_cast<std::size_t>(std::popcount(maske(stelle + 1) & davor));
    return std::size_t{b.byte} + r + mehr;
}

char32_t Zeichentabelle::zeichen(std::string_view text, std::size_t i) const {
    const std::size_t b = byte(i);
    // A text that is not the table's own reads as replacement characters rather than past its end.
    if (i >= anzahl_ || b >= text.size() || text.size() != bytes_) return 0xFFFD;
    const auto c = static_cast<unsigned char>(text[b]);
    return c < 0x80 ? c : yaml::zeichen::bei(text, b);
}

Versatz::Versatz() {
    static const auto leer = std::make_shared<const Zeichentabelle>(std::string_view());
    t_ = leer;
}

std::vector<std::size_t> Versatz::als_liste() const {
    std::vector<std::size_t> v;
    v.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) v.push_back((*this)[i]);
    return v;
}

Raster raster(std::string_view text) {
    Raster r;
    auto t = std::make_shared<const Zeichentabelle>(text, &r.zeilen);
    r.versatz = Versatz(std::move(t));
    return r;
}

std::string Dokument::kopie(std::string_view text) {
    std::string eigen;
    // A large text is copied into large pages: a 50 MB copy otherwise faults in 12,000 small ones.
    eigen.reserve(text.size());
    lk_vfs::speicher_in_grossen_seiten(eigen.data(), text.size());
    eigen.assign(text);
    return eigen;
}

Dokument Dokument::roh(std::string_view text, Format format) { return roh(kopie(text), format); }

Dokument Dokument::roh(std::string&& text, Format format) { return roh(Quelltext(std::move(text)), format); }

const std::shared_ptr<const std::string>& Quelltext::leer() {
    static const auto l = std::make_shared<const std::string>();
    return l;
}

std::string Quelltext::nehmen() && {
    auto s = std::move(s_);
    s_ = leer();
    const bool eigen = std::exchange(eigen_, false);
    // Made here and held by nobody else: it is ours to move.
    if (eigen && s.use_count() == 1) return std::move(const_cast<std::string&>(*s));
    return *s;
}

Dokument Dokument::roh(Quelltext text, Format format) {
    Dokument d;
    d.text = std::move(text);
    auto r = raster(d.text);
    d.versatz = std::move(r.versatz);
    d.zeilen = std::move(r.zeilen);
    d.bom_ = !d.zeichen().empty() && d.zeichen()[0] == 0xFEFF ? 1 : 0;
    d.dok_ende_ = d.zeilen.size();
    d.format = format;
    return d;
}

}  // namespace yaml_baum
