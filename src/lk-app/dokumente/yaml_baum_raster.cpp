// The character table of a document: character index ↔ byte offset in proportion to the text.
#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "lk-app/dokumente/yaml_baum.h"
#include "lk-app/dokumente/yaml_intern.h"
#include "lk-vfs/lib.h"

namespace yaml_baum {

namespace {

constexpr std::size_t BLOCK = 64;

bool nur_ascii(const char* p) {
    std::uint64_t w[BLOCK / 8];
    std::memcpy(w, p, BLOCK);
    std::uint64_t oder = 0;
    for (auto x : w) oder |= x;
    return (oder & 0x8080808080808080ULL) == 0;
}

// The top bit of each of the eight bytes at p that is a line feed (exact for every byte, not only the
// first: no carry crosses bytes).
std::uint64_t zeilenenden(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const std::uint64_t x = w ^ 0x0A0A0A0A0A0A0A0AULL;
    const std::uint64_t t = (x & 0x7F7F7F7F7F7F7F7FULL) + 0x7F7F7F7F7F7F7F7FULL;
    return ~(t | x | 0x7F7F7F7F7F7F7F7FULL);
}

// The line feeds of a text, eight bytes at a time (std::count goes byte by byte).
std::size_t zeilenzahl(const char* p, std::size_t n) {
    std::size_t z = 0, i = 0;
    // A line feed marks the top bit of its byte: moved to the bottom bit, the bytes add up in the top one.
    for (; i + 8 <= n; i += 8) z += static_cast<std::size_t>(((zeilenenden(p + i) >> 7) * 0x0101010101010101ULL) >> 56);
    for (; i < n; ++i) z += p[i] == '\n' ? 1 : 0;
    return z;
}

}  // namespace

Zeichentabelle::Zeichentabelle(std::string_view text, std::vector<Zeilenstart>* zeilen) : bytes_(text.size()) {
    const std::size_t n = text.size();
    const char* p = text.data();
    if (n > UINT32_MAX) throw std::length_error("Zeichentabelle: Text über 4 GiB");
    if (zeilen) {
        zeilen->clear();
        zeilen->reserve(1 + zeilenzahl(p, n));
        zeilen->push_back(0);
    }
    bloecke_.reserve(n / BLOCK + 1);
    std::size_t i = 0;
    while (i < n) {
        if (i + BLOCK <= n && nur_ascii(p + i)) {
            bloecke_.push_back(Block{static_cast<std::uint32_t>(i), 0});
            if (zeilen) {
                // The line feeds of the block by word arithmetic: a call of memchr per block and line
                // cost a fifth of reading a large document.
                for (std::size_t w = 0; w < BLOCK; w += 8) {
                    for (std::uint64_t lf = zeilenenden(p + i + w); lf != 0; lf &= lf - 1)
                        zeilen->push_back(static_cast<Zeilenstart>(anzahl_ + w + static_cast<std::size_t>(std::countr_zero(lf)) / 8 + 1));
                }
            }
            i += BLOCK;
            anzahl_ += BLOCK;
            continue;
        }
        Block b{static_cast<std::uint32_t>(i), 0};
        std::uint64_t mehr1 = 0, mehr2 = 0;
        std::size_t k = 0;
        while (k < BLOCK && i < n) {
            // Prose beyond ASCII is still mostly ASCII: eight bytes at a time where they are.
            if (k + 8 <= BLOCK && i + 8 <= n && yaml::zeichen::ascii8(p + i)) {
                if (zeilen) {
                    for (std::uint64_t lf = zeilenenden(p + i); lf != 0; lf &= lf - 1)
                        zeilen->push_back(static_cast<Zeilenstart>(anzahl_ + k + static_cast<std::size_t>(std::countr_zero(lf)) / 8 + 1));
                }
                i += 8;
                k += 8;
                continue;
            }
            const auto c = static_cast<unsigned char>(p[i]);
            if (c < 0x80) {
                ++i;
                if (c == '\n' && zeilen) zeilen->push_back(static_cast<Zeilenstart>(anzahl_ + k + 1));
                ++k;
                continue;
            }
            const std::size_t mehr = yaml::zeichen::laenge_schnell(text, i) - 1;  // 0 to 3
            mehr1 |= static_cast<std::uint64_t>(mehr & 1) << k;
            mehr2 |= static_cast<std::uint64_t>(mehr >> 1) << k;
            i += mehr + 1;
            ++k;
        }
        if (mehr1 != 0 || mehr2 != 0) {
            b.masken = static_cast<std::uint32_t>(masken_.size() + 1);
            masken_.push_back(mehr1);
            if (mehr2 != 0) {
                masken_.push_back(mehr2);
                b.masken |= ZWEI;
            }
        }
        bloecke_.push_back(b);
        anzahl_ += k;
    }
}

std::size_t Zeichentabelle::byte(std::size_t i) const {
    if (i >= anzahl_) return bytes_;
    const Block& b = bloecke_[i / BLOCK];
    const std::size_t r = i % BLOCK;
    if (b.masken == 0) return std::size_t{b.byte} + r;
    const std::size_t stelle = (b.masken & ~ZWEI) - 1;
    const std::uint64_t davor = (std::uint64_t{1} << r) - 1;
    std::size_t mehr = static_cast<std::size_t>(std::popcount(masken_[stelle] & davor));
    if (b.masken & ZWEI) mehr += 2 * static_cast<std::size_t>(std::popcount(masken_[stelle + 1] & davor));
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
