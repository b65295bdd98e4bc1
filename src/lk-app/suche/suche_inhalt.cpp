// The content test of the files a search meets: a literal is looked for in the raw bytes as they are read, and
// only lines that hold it (or, for an expression, every line) are decoded and tested.
#include "lk-app/suche/suche_inhalt.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace suche {

namespace {

constexpr std::size_t PUFFER = 64 * 1024;
// What each read after the first asks for: a large file costs fewer calls into the system.
constexpr std::size_t NACHLESEN = 256 * 1024;
constexpr std::size_t BINAER_PRUEFUNG = 8192;
constexpr std::size_t UTF16_HOECHSTENS = 256u * 1024 * 1024;
constexpr std::uint64_t PRUEF_ABSTAND = 4096;
// A line that only needs its matches counted stays whole in memory up to this size, for its text; of a longer
// one only the first bytes are kept.
constexpr std::size_t GENAU_HALTEN = 1024 * 1024;
constexpr std::size_t KOPF = 64 * 1024;
// A buffer grown for long lines is kept for the next file up to this size: growing it again for every file
// of long lines costs more than reading them.
constexpr std::size_t BEHALTEN = 8 * 1024 * 1024;

char klein(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool gueltig_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        if (i + 32 <= n) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
            if (_mm_movemask_epi8(_mm_or_si128(a, b)) == 0) {
                i += 32;
                continue;
            }
        }
#endif
        if (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int k;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) k = 1;
        else if (c >= 0xE0 && c <= 0xEF) k = 2, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        else if (c >= 0xF0 && c <= 0xF4) k = 3, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        else return false;
        if (i + static_cast<std::size_t>(k) >= n) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (int j = 2; j <= k; ++j)
            if ((p[i + j] & 0xC0) != 0x80) return false;
        i += static_cast<std::size_t>(k) + 1;
    }
    return true;
}

// Without an unfinished UTF-8 sequence at its end (a line cut at a byte count).
std::string_view ohne_halbes_zeichen(std::string_view s) {
    for (std::size_t k = 1; k <= 3 && k <= s.size(); ++k) {
        const auto c = static_cast<unsigned char>(s[s.size() - k]);
        if ((c & 0xC0) == 0x80) continue;
        const std::size_t laenge = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return laenge > k ? s.substr(0, s.size() - k) : s;
    }
    return s;
}

// Sets the buffer's size; bytes it gains are not cleared, as they are read into before anything looks at them.
void puffer_groesse(std::string& s, std::size_t n) {
    s.resize_and_overwrite(n, [n](char*, std::size_t) { return n; });
}

std::string latin1(std::string_view s) {
    std::string r;
    r.reserve(s.size() * 2);
    for (char c : s) lk_vfs::utf8_anhaengen(r, static_cast<unsigned char>(c));
    return r;
}

// Reads until the buffer is full or the file ends; EINTR repeated. -1 on an error. `noch`: the bytes the file
// still holds by its size; once they are read no further read is spent on finding its end.
ssize_t fuellen(int fd, char* ziel, std::size_t n, std::uint64_t noch = UINT64_MAX) {
    std::size_t gelesen = 0;
    while (gelesen < n) {
        const ssize_t r = ::read(fd, ziel + gelesen, n - gelesen);
        if (r < 0) {
            if (errno == EINTR) continue;
            return gelesen > 0 ? static_cast<ssize_t>(gelesen) : -1;
        }
        if (r == 0) break;
        gelesen += static_cast<std::size_t>(r);
        if (gelesen >= noch) break;
    }
    return static_cast<ssize_t>(gelesen);
}

// How common a byte is in text and source code, most common first; only for choosing which bytes to look for.
int haeufigkeit(unsigned char c) {
    static constexpr std::string_view REIHE =
        " etaoinsrhldcumfpgwybv_,.-()=;/\"'*:k0123456789x{}<>ETAOINSRHLDCUMFPGWYBV#&[]!?+|jqz\\%$@~^`KXJQZ";
    const auto i = REIHE.find(static_cast<char>(c));
    return i == std::string_view::npos ? 0 : static_cast<int>(REIHE.size() - i);
}

// Whether the filter's text begins at q (at least its length is readable there).
bool gleich_bei(const Vorfilter& v, const char* q) {
    const std::size_t m = v.nadel.size();
    if (!v.ohne_fall) return std::memcmp(q, v.nadel.data(), m) == 0;
    for (std::size_t j = 0; j < m; ++j)
        if (klein(q[j]) != v.nadel[j]) return false;
    return true;
}

#if defined(__x86_64__)
// Where the processor has AVX2. A byte of either letter case matches once the bit that tells them apart is set.
[[gnu::target("avx2")]] inline __m256i gleich_avx2(const char* s, __m256i fall, __m256i b) {
    return _mm256_cmpeq_epi8(_mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), fall), b);
}

// The text as a vector with the bits to set on each byte (letters without case), for texts of up to thirty-two
// bytes; `maske` has a bit for each of its bytes, none for a longer text.
struct Ganz {
    __m256i nadel, fall;
    unsigned maske;
};

[[gnu::target("avx2")]] inline Ganz ganz_avx2(const Vorfilter& v) {
    alignas(32) char n[32] = {}, f[32] = {};
    const std::size_t m = v.nadel.size();
    if (m > 32) return {_mm256_setzero_si256(), _mm256_setzero_si256(), 0};
    std::memcpy(n, v.nadel.data(), m);
    for (std::size_t j = 0; j < m; ++j) f[j] = v.ohne_fall && n[j] >= 'a' && n[j] <= 'z' ? 0x20 : 0;
    return {_mm256_load_si256(reinterpret_cast<const __m256i*>(n)), _mm256_load_si256(reinterpret_cast<const __m256i*>(f)),
            m == 32 ? ~0u : (1u << m) - 1};
}

// The starts among the thirty-two at s whose rarer byte (`erst`, already compared) and other byte match, tested
// whole in order (in one compare where thirty-two bytes can be read there): the first where the text begins,
// or nullptr.
[[gnu::target("avx2")]] inline const char* pruefen_avx2(const Vorfilter& v, const Ganz& g, const char* s,
                                                        const char* e, __m256i erst, __m256i f2, __m256i c2) {
    auto maske = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_and_si256(erst, gleich_avx2(s + v.anker[1], f2, c2))));
    while (maske) {
        const char* k = s + __builtin_ctz(maske);
        if (g.maske && e - k >= 32) {
            if ((static_cast<unsigned>(_mm256_movemask_epi8(gleich_avx2(k, g.fall, g.nadel))) & g.maske) == g.maske)
                return k;
        } else if (gleich_bei(v, k)) {
            return k;
        }
        maske &= maske - 1;
    }
    return nullptr;
}

// The rarer byte alone is looked for sixty-four starts at a time, as memchr does; only where it occurs is the
// other byte compared and then the whole text. Gives the place in [q, letzt] where the text begins (it is
// readable up to e), or where fewer than thirty-two starts are left (`gefunden` false).
[[gnu::target("avx2")]] const char* finden_avx2(const Vorfilter& v, const char* q, const char* letzt, const char* e,
                                                bool& gefunden) {
    const std::size_t a1 = v.anker[0];
    const char b1 = v.nadel[a1], b2 = v.nadel[v.anker[1]];
    const __m256i f1 = _mm256_set1_epi8(v.ohne_fall && b1 >= 'a' && b1 <= 'z' ? 0x20 : 0);
    const __m256i f2 = _mm256_set1_epi8(v.ohne_fall && b2 >= 'a' && b2 <= 'z' ? 0x20 : 0);
    const __m256i c1 = _mm256_set1_epi8(b1), c2 = _mm256_set1_epi8(b2);
    const Ganz g = ganz_avx2(v);
    for (; letzt - q >= 63; q += 64) {
        const __m256i x0 = gleich_avx2(q + a1, f1, c1), x1 = gleich_avx2(q + 32 + a1, f1, c1);
        if (!_mm256_movemask_epi8(_mm256_or_si256(x0, x1))) continue;
        const char* k = pruefen_avx2(v, g, q, e, x0, f2, c2);
        if (!k) k = pruefen_avx2(v, g, q + 32, e, x1, f2, c2);
        if (k) {
            gefunden = true;
            return k;
        }
    }
    for (; letzt - q >= 31; q += 32) {
        if (const char* k = pruefen_avx2(v, g, q, e, gleich_avx2(q + a1, f1, c1), f2, c2)) {
            gefunden = true;
            return k;
        }
    }
    gefunden = false;
    return q;
}

const bool MIT_AVX2 = __builtin_cpu_supports("avx2");
#endif

// The first place in [p, e) where the filter's text begins, or e.
const char* finden(const Vorfilter& v, const char* p, const char* e) {
    const std::size_t m = v.nadel.size();
    if (static_cast<std::size_t>(e - p) < m) return e;
    const char* const letzt = e - m;
    const char* q = p;
#if defined(__x86_64__)
    if (MIT_AVX2) {
        bool gefunden = false;
        q = finden_avx2(v, q, letzt, e, gefunden);
        if (gefunden) return q;
    }
#endif
#if defined(__SSE2__)
    // Two rare bytes of the text at their places, sixteen starts at a time; letters of either case by setting
    // the bit that tells them apart.
    const std::size_t a1 = v.anker[0], a2 = v.anker[1];
    const char b1 = v.nadel[a1], b2 = v.nadel[a2];
    const auto fall = [&](char b) { return _mm_set1_epi8(v.ohne_fall && b >= 'a' && b <= 'z' ? 0x20 : 0); };
    const __m128i f1 = fall(b1), f2 = fall(b2);
    const __m128i c1 = _mm_set1_epi8(b1), c2 = _mm_set1_epi8(b2);
    for (; letzt - q >= 15; q += 16) {
        const __m128i x = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + a1)), f1);
        const __m128i y = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + a2)), f2);
        auto maske = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, c1), _mm_cmpeq_epi8(y, c2))));
        while (maske) {
            const char* k = q + __builtin_ctz(maske);
            if (gleich_bei(v, k)) return k;
            maske &= maske - 1;
        }
    }
#endif
    for (; q <= letzt; ++q)
        if (gleich_bei(v, q)) return q;
    return e;
}

const char* zeilenende(std::string_view s) {
    return static_cast<const char*>(std::memchr(s.data(), '\n', s.size()));
}

std::string zeile_text(std::string_view zeile, bool abgeschnitten) {
    const std::string_view t = lk_vfs::ohne_leerraum(zeile);
    std::size_t i = 0, zeichen = 0, schnitt = 0;
    while (i < t.size() && zeichen <= 300) {
        if (zeichen == 299) schnitt = i;
        i += std::max<std::size_t>(lk_vfs::utf8_zeichen_bei(t, i).laenge, 1);
        ++zeichen;
    }
    if (zeichen <= 300 && !abgeschnitten) return std::string(t);
    std::string r(t.substr(0, zeichen >= 300 ? schnitt : t.size()));
    r += "…";
    return r;
}

// The text shown for a line: as UTF-8 where it is valid, else as Latin-1; only a Latin-1 line is copied.
std::string gezeigt(std::string_view zeile, bool abgeschnitten) {
    return gueltig_utf8(zeile) ? zeile_text(zeile, abgeschnitten) : zeile_text(latin1(zeile), abgeschnitten);
}

}  // namespace

std::optional<Vorfilter> vorfilter(const Inhalt& in) {
    if (in.ausdruck || in.text.empty()) return std::nullopt;
    const std::string& t = in.text;
    // Printable ASCII stands for itself in both decodings; without letter case, k and s also match the Kelvin
    // sign and the long s, so they cannot be looked for as bytes.
    const auto brauchbar = [&](char c) {
        if (c < 0x20 || c > 0x7E) return false;
        return in.gross_klein || (klein(c) != 'k' && klein(c) != 's');
    };
    std::size_t beste = 0, laenge = 0;
    for (std::size_t i = 0; i < t.size();) {
        if (!brauchbar(t[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < t.size() && brauchbar(t[j])) ++j;
        if (j - i > laenge) beste = i, laenge = j - i;
        i = j;
    }
    Vorfilter v;
    v.genau = laenge == t.size() && !in.wort;
    if (!v.genau && laenge < 2) return std::nullopt;
    v.ohne_fall = !in.gross_klein;
    v.nadel = t.substr(beste, laenge);
    if (v.ohne_fall)
        for (char& c : v.nadel) c = klein(c);
    const auto wert = [&](std::size_t i) {
        const char c = v.nadel[i];
        const bool buchstabe = c >= 'a' && c <= 'z';
        return haeufigkeit(static_cast<unsigned char>(c)) +
               (v.ohne_fall && buchstabe ? haeufigkeit(static_cast<unsigned char>(c - 32)) : 0);
    };
    std::size_t a1 = 0;
    for (std::size_t i = 1; i < v.nadel.size(); ++i)
        if (wert(i) < wert(a1)) a1 = i;
    std::size_t a2 = a1;
    for (std::size_t i = 0; i < v.nadel.size(); ++i) {
        if (i == a1) continue;
        const bool anders = v.nadel[i] != v.nadel[a1];
        const bool a2_anders = a2 != a1 && v.nadel[a2] != v.nadel[a1];
        if (a2 == a1 || (anders && !a2_anders) || (anders == a2_anders && wert(i) < wert(a2))) a2 = i;
    }
    v.anker[0] = a1;
    v.anker[1] = a2;
    return v;
}

void im_inhalt(const Ausdruck& a, Pruefer& p, std::string_view zeile, std::uint64_t nummer, Fund& f,
               bool abgeschnitten) {
    if (!p.findet(a, zeile, !abgeschnitten)) return;
    ++f.treffer;
    if (!f.zeile) f.zeile = std::pair<std::uint64_t, std::string>(nummer, zeile_text(zeile, abgeschnitten));
}

Inhaltsleser::Inhaltsleser(const Vorbereitet& v, Pruefer& p, const std::atomic<bool>& abbruch, const Grenzen& g)
    : v_(v), p_(p), abbruch_(abbruch), g_(g) {
    if (!v.inhalt) return;
    // What a window's matches may look back at: the look-back in characters, four bytes each, and one more
    // character for a window that begins inside one.
    kontext_ = 4 * (v.inhalt->rueckblick() + 2);
    fenster_groesse_ = std::max<std::size_t>(g.zeile, 1);
    if (v.inhalt_hoechstens) {
        // A literal's matches are short: small windows, overlapping by a whole match, keep little of a line.
        ueberlappung_ = kontext_ + *v.inhalt_hoechstens;
        fenster_groesse_ = std::max(std::min(fenster_groesse_, GENAU_HALTEN), 2 * ueberlappung_);
    } else {
        ueberlappung_ = std::min(kontext_ + g.ueberlappung, fenster_groesse_ / 2);
        kontext_ = std::min(kontext_, ueberlappung_ / 2);
    }
}

bool Inhaltsleser::lesen(int fd, Fund& f) {
    fd_ = fd;
    f_ = &f;
    if (puf_.size() < PUFFER) puffer_groesse(puf_, PUFFER);
    groesse_ = f.groesse > 0 ? f.groesse : UINT64_MAX;
    const ssize_t n = fuellen(fd, puf_.data(), PUFFER, groesse_);
    if (n < 0) return false;
    const auto erst = static_cast<std::size_t>(n);
    if (erst >= 2) {
        const auto b0 = static_cast<unsigned char>(puf_[0]), b1 = static_cast<unsigned char>(puf_[1]);
        if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) return utf16(erst, b0 == 0xFF, f);
    }
    if (std::memchr(puf_.data(), 0, std::min(erst, BINAER_PRUEFUNG))) return true;

    basis_ = anfang_ = such_ab_ = nl_ab_ = kante_ = 0;
    voll_ = erst;
    zustand_ = Zustand::Suchen;
    lang_ = false;
    kopf_.clear();
    gezaehlt_bis_ = zeilen_ = 0;
    naechste_pruefung_ = PRUEF_ABSTAND;
    halt_ = false;
    bool ende = erst < PUFFER;
    bool unterbrochen = false;
    for (;;) {
        verarbeiten();
        if (halt_) break;
        if (ende) {
            // The last line, without a line feed.
            if (!v_.vorfilter && zustand_ == Zustand::Suchen && voll() > anfang_) zustand_ = Zustand::Getroffen;
            if (zustand_ != Zustand::Suchen) zeile_fertig(voll(), true);
            break;
        }
        // Cancel is looked at before every read, so that no line, however long, keeps a stopped run going.
        unterbrochen = abbruch_.load(std::memory_order_relaxed);
        if (unterbrochen) break;
        const ssize_t r = nachladen();
        if (halt_) break;
        unterbrochen = r < 0;  // a read error: the lines so far count
        if (unterbrochen) break;
        ende = static_cast<std::size_t>(r) < NACHLESEN;
    }
    // A match already read in the line that reading left unfinished counts.
    if (unterbrochen && v_.vorfilter && v_.vorfilter->genau && zustand_ == Zustand::Getroffen)
        zeile_fertig(voll(), false);
    if (unterbrochen && zustand_ == Zustand::Fenster && fenster_trifft()) {
        ++f_->treffer;
        if (!f_->zeile) f_->zeile.emplace(zeilen_ + 1, kopf_text(UINT64_MAX));
    }
    // A buffer grown for one long line is given back; one that holds what most lines need stays for the next file.
    if (puf_.size() > std::max(BEHALTEN, GENAU_HALTEN + 2 * NACHLESEN)) {
        puffer_groesse(puf_, PUFFER);
        puf_.shrink_to_fit();
    }
    f_ = nullptr;
    return true;
}

void Inhaltsleser::verarbeiten() {
    if (v_.vorfilter) mit_filter();
    else zeilenweise();
}

// Without a filter every line is tested.
void Inhaltsleser::zeilenweise() {
    for (;;) {
        const char* nl = zeilenende(puffer(nl_ab_, voll()));
        if (!nl) {
            nl_ab_ = voll();
            return;
        }
        const std::uint64_t e = nl_ab_ + static_cast<std::uint64_t>(nl - (puf_.data() + (nl_ab_ - basis_)));
        if (zustand_ == Zustand::Suchen) zustand_ = Zustand::Getroffen;
        zeile_fertig(e, true);
        if (halt_) return;
    }
}

// With a filter only the lines that hold its text are looked at; the line feeds before them are counted when
// a line's number is needed.
void Inhaltsleser::mit_filter() {
    const Vorfilter& vf = *v_.vorfilter;
    const std::size_t m = vf.nadel.size();
    for (;;) {
        if (zustand_ != Zustand::Suchen || lang_) {
            const std::string_view rest = puffer(nl_ab_, voll());
            const char* nl = zeilenende(rest);
            const std::uint64_t e = nl ? nl_ab_ + static_cast<std::uint64_t>(nl - rest.data()) : voll();
            if (zustand_ == Zustand::Suchen) {
                // A long line: its text is looked for in what arrived, up to the line's end.
                const std::uint64_t s = std::max(such_ab_, basis_);
                const std::string_view bereich = puffer(s, e);
                if (finden(vf, bereich.data(), bereich.data() + bereich.size()) != bereich.data() + bereich.size())
                    zustand_ = Zustand::Getroffen;
                else such_ab_ = std::max(s, e >= m - 1 ? e - (m - 1) : 0);
            }
            if (!nl) {
                nl_ab_ = voll();
                return;
            }
            zeile_fertig(e, true);
            if (halt_) return;
            continue;
        }
        const std::uint64_t s = std::max(such_ab_, basis_);
        const std::string_view bereich = puffer(s, voll());
        const char* k = finden(vf, bereich.data(), bereich.data() + bereich.size());
        if (k == bereich.data() + bereich.size()) {
            such_ab_ = std::max(s, voll() >= m - 1 ? voll() - (m - 1) : 0);
            // The lines that ended in what arrived held nothing: the current line begins after the last line feed.
            const std::uint64_t neu = std::max(anfang_, kante_);
            const std::string_view n = puffer(neu, voll());
            if (const void* l = ::memrchr(n.data(), '\n', n.size()))
                anfang_ = neu + static_cast<std::uint64_t>(static_cast<const char*>(l) - n.data()) + 1;
            nl_ab_ = voll();
            return;
        }
        const std::uint64_t c = s + static_cast<std::uint64_t>(k - bereich.data());
        const std::string_view davor = puffer(anfang_, c);
        if (const void* l = ::memrchr(davor.data(), '\n', davor.size()))
            anfang_ = anfang_ + static_cast<std::uint64_t>(static_cast<const char*>(l) - davor.data()) + 1;
        zustand_ = Zustand::Getroffen;
        nl_ab_ = c;
    }
}

// The current line ends at `ende`, its line feed or the end of what was read (`ganz`: the line is complete):
// tests it when it is to be tested, and counts it.
void Inhaltsleser::zeile_fertig(std::uint64_t ende, bool ganz) {
    const std::uint64_t nummer = zeilen_bis(anfang_) + 1;
    const bool genau = v_.vorfilter && v_.vorfilter->genau;
    // A line that came whole within the buffer but is longer than a window is tested as one that did not.
    if (zustand_ == Zustand::Getroffen && !lang_ && !genau && ende - anfang_ > fenster_groesse_) fenster_beginnen();
    if (zustand_ == Zustand::Fenster) {
        if (!darf(nummer)) {
            halt_ = true;
            return;
        }
        std::uint64_t z = ende;
        if (ganz && z > fenster_ && puf_[static_cast<std::size_t>(z - 1 - basis_)] == '\r') --z;
        volle_fenster(z);
        fenster_testen(fenster_, z, ganz);
        if (fenster_trifft()) {
            ++f_->treffer;
            if (!f_->zeile) f_->zeile.emplace(nummer, kopf_text(z - anfang_));
        }
    } else if (zustand_ == Zustand::Getroffen) {
        if (!darf(nummer)) {
            halt_ = true;
            return;
        }
        if (lang_) {
            ++f_->treffer;  // only a line that needs no test becomes long while it holds a match
            if (!f_->zeile) {
                f_->zeile.emplace(nummer, gezeigt(ohne_halbes_zeichen(kopf_), true));
            }
        } else {
            std::string_view z = puffer(anfang_, ende);
            if (ganz && !z.empty() && z.back() == '\r') z.remove_suffix(1);
            zeile_testen(z, nummer, ganz);
        }
    }
    if (ende < voll()) {
        zeilen_ = nummer;
        gezaehlt_bis_ = ende + 1;
    }
    anfang_ = such_ab_ = nl_ab_ = ende + 1;
    zustand_ = Zustand::Suchen;
    lang_ = false;
    kopf_.clear();
}

void Inhaltsleser::zeile_testen(std::string_view z, std::uint64_t nummer, bool ganz) {
    if (v_.vorfilter && v_.vorfilter->genau) {
        ++f_->treffer;
        if (!f_->zeile) f_->zeile.emplace(nummer, gezeigt(z, !ganz));
        return;
    }
    if (gueltig_utf8(z)) im_inhalt(*v_.inhalt, p_, z, nummer, *f_, !ganz);
    else im_inhalt(*v_.inhalt, p_, latin1(z), nummer, *f_, !ganz);
}

// Before the line with a number that is a multiple of 4096 is tested, the cancel flag is read.
bool Inhaltsleser::darf(std::uint64_t nummer) {
    if (nummer < naechste_pruefung_) return true;
    if (abbruch_.load(std::memory_order_relaxed)) return false;
    naechste_pruefung_ = (nummer / PRUEF_ABSTAND + 1) * PRUEF_ABSTAND;
    return true;
}

// The number of line feeds before `stelle`; what already left the buffer is read again.
std::uint64_t Inhaltsleser::zeilen_bis(std::uint64_t stelle) {
    if (stelle <= gezaehlt_bis_) return zeilen_;
    std::uint64_t von = gezaehlt_bis_;
    if (von < basis_) {
        const std::uint64_t bis = std::min(stelle, basis_);
        if (nachlese_.size() < PUFFER) puffer_groesse(nachlese_, PUFFER);
        while (von < bis) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(PUFFER, bis - von));
            const ssize_t r = ::pread(fd_, nachlese_.data(), n, static_cast<off_t>(von));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;  // the file shrank: the count stays short
            zeilen_ += lk_vfs::zeilenvorschuebe({nachlese_.data(), static_cast<std::size_t>(r)});
            von += static_cast<std::uint64_t>(r);
        }
        von = bis;
    }
    if (stelle > von) zeilen_ += lk_vfs::zeilenvorschuebe(puffer(von, stelle));
    gezaehlt_bis_ = stelle;
    return zeilen_;
}

// The current line outgrew what is kept of it.
void Inhaltsleser::zu_lang() {
    zeilen_bis(anfang_);  // so that its bytes never have to be read again for a count
    const bool genau = v_.vorfilter && v_.vorfilter->genau;
    if (genau) {
        kopf_.assign(puffer(anfang_, anfang_ + std::min<std::uint64_t>(KOPF, voll() - anfang_)));
        lang_ = true;
        return;
    }
    if (!darf(zeilen_ + 1)) {
        halt_ = true;
        return;
    }
    fenster_beginnen();
    volle_fenster(voll());
}

// The current line is tested in windows from here on; its start is still in the buffer.
void Inhaltsleser::fenster_beginnen() {
    zeilen_bis(anfang_);
    kopf_.assign(puffer(anfang_, anfang_ + std::min<std::uint64_t>(KOPF, voll() - anfang_)));
    zustand_ = Zustand::Fenster;
    lang_ = true;
    fenster_ = anfang_;
    utf8_ = true;
    fund_utf8_ = fund_latin1_ = false;
}

// The text shown for a line in windows: its first bytes (all of them when the line is no longer than
// `laenge`), in the decoding its validity picks.
std::string Inhaltsleser::kopf_text(std::uint64_t laenge) const {
    const bool ganz = laenge <= kopf_.size();
    const std::string_view k = ganz ? std::string_view(kopf_).substr(0, static_cast<std::size_t>(laenge)) : kopf_;
    return utf8_ ? zeile_text(ganz ? k : ohne_halbes_zeichen(k), !ganz) : zeile_text(latin1(k), !ganz);
}

// Tests the whole windows of the line before `bis`, behind which the line goes on; a window that ends at `bis`
// waits, as it may be the line's last.
void Inhaltsleser::volle_fenster(std::uint64_t bis) {
    while (bis - fenster_ > fenster_groesse_) {
        fenster_testen(fenster_, fenster_ + fenster_groesse_, false);
        fenster_ += fenster_groesse_ - ueberlappung_;
    }
}

// One window of a long line, [von, bis); `letztes`: it ends where the line ends. A window after the first lets its
// matches begin only behind its first `kontext_` bytes, which the previous one covered whole, so that "^" and a
// look-back see what comes before. Which decoding counts is known only at the line's end: a window is tested in
// both where they differ (bytes above ASCII), until each has found a match.
void Inhaltsleser::fenster_testen(std::uint64_t von, std::uint64_t bis, bool letztes) {
    // Once the line's count is decided, whatever follows, its validity matters only for the text shown of it.
    const bool entschieden = fund_latin1_ && (fund_utf8_ || !utf8_);
    if (entschieden && (!utf8_ || f_->zeile)) return;
    const std::string_view roh = puffer(von, bis);
    const bool erstes = von == anfang_;
    const std::size_t ab = erstes ? 0 : std::min(kontext_, roh.size());
    const Ausdruck& a = *v_.inhalt;
    // A window without the literal's bytes holds no match.
    const bool moeglich = !entschieden && (!v_.vorfilter || finden(*v_.vorfilter, roh.data() + ab,
                                                                   roh.data() + roh.size()) != roh.data() + roh.size());
    const bool ascii = lk_vfs::nur_ascii(roh);
    if (utf8_ && !ascii) {
        // Cut at characters: those the cut parts belong to lie whole in the neighbouring windows.
        std::string_view u = roh;
        std::size_t vorn = 0;
        if (!erstes)
            while (vorn < 3 && vorn < u.size() && (static_cast<unsigned char>(u[vorn]) & 0xC0) == 0x80) ++vorn;
        u.remove_prefix(vorn);
        if (!letztes) u = ohne_halbes_zeichen(u);
        utf8_ = gueltig_utf8(u);
        if (utf8_ && moeglich && !fund_utf8_) {
            std::size_t o = ab > vorn ? ab - vorn : 0;
            while (o < u.size() && (static_cast<unsigned char>(u[o]) & 0xC0) == 0x80) ++o;
            if (o <= u.size()) fund_utf8_ = p_.erster(a, u, o, letztes, erstes).has_value();
        }
    }
    if (!moeglich || fund_latin1_) return;
    if (ascii) {
        // Both decodings give the same text.
        const bool ja = p_.erster(a, roh, ab, letztes, erstes).has_value();
        fund_latin1_ = ja;
        fund_utf8_ = fund_utf8_ || ja;
        return;
    }
    std::size_t o = ab;
    for (std::size_t i = 0; i < ab; ++i) o += static_cast<unsigned char>(roh[i]) >= 0x80;
    fund_latin1_ = p_.erster(a, latin1(roh), o, letztes, erstes).has_value();
}

ssize_t Inhaltsleser::nachladen() {
    const bool genau = v_.vorfilter && v_.vorfilter->genau;
    const std::size_t halten = genau ? std::min(g_.zeile, GENAU_HALTEN) : fenster_groesse_;
    if (!lang_ && voll() - anfang_ > halten) {
        zu_lang();
        if (halt_) return 0;
    } else if (zustand_ == Zustand::Fenster) {
        volle_fenster(voll());
    } else if (!lang_ && genau && f_->zeile && voll() > anfang_) {
        // The file's first matching line is known: of the current line only its count matters, so its bytes need
        // not stay in the buffer (a line of many reads would else be moved and kept whole).
        zeilen_bis(anfang_);
        lang_ = true;
    }
    // Kept: the current line unless it is long; of a long line only what a text could still begin in, or its
    // window still to be tested.
    std::uint64_t ab = anfang_;
    if (zustand_ == Zustand::Fenster) ab = fenster_;
    else if (lang_) ab = v_.vorfilter && zustand_ == Zustand::Suchen ? std::max(such_ab_, basis_) : voll();
    if (ab > basis_) {
        const auto weg = static_cast<std::size_t>(ab - basis_);
        std::memmove(puf_.data(), puf_.data() + weg, voll_ - weg);
        voll_ -= weg;
        basis_ = ab;
    }
    if (puf_.size() < voll_ + NACHLESEN)
        puffer_groesse(puf_, std::max(voll_ + NACHLESEN, std::min(puf_.size() * 2, halten + 2 * NACHLESEN)));
    kante_ = voll();
    const ssize_t r = fuellen(fd_, puf_.data() + voll_, NACHLESEN, groesse_ > voll() ? groesse_ - voll() : 1);
    if (r > 0) voll_ += static_cast<std::size_t>(r);
    return r;
}

bool Inhaltsleser::utf16(std::size_t erst, bool le, Fund& f) {
    std::string roh(puf_.data(), erst);
    if (erst == PUFFER) {
        for (;;) {
            if (roh.size() >= UTF16_HOECHSTENS) break;
            if (abbruch_.load(std::memory_order_relaxed)) return false;
            const std::size_t alt = roh.size();
            const std::size_t stueck = std::min(PUFFER * 16, UTF16_HOECHSTENS - alt);
            roh.resize(alt + stueck);
            const ssize_t r = fuellen(fd_, roh.data() + alt, stueck);
            if (r < 0) return false;
            roh.resize(alt + static_cast<std::size_t>(r));
            if (static_cast<std::size_t>(r) < stueck) break;
        }
    }
    std::string text;
    text.reserve(roh.size());
    const std::size_t einheiten = (roh.size() - 2) / 2;
    const auto einheit = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(roh[2 + 2 * i]), b = static_cast<unsigned char>(roh[3 + 2 * i]);
        return static_cast<char16_t>(le ? (a | (b << 8)) : ((a << 8) | b));
    };
    for (std::size_t i = 0; i < einheiten; ++i) {
        const char16_t u = einheit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < einheiten) {
            const char16_t w = einheit(i + 1);
            if (w >= 0xDC00 && w <= 0xDFFF) {
                lk_vfs::utf8_anhaengen(text, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (w - 0xDC00));
                ++i;
                continue;
            }
        }
        lk_vfs::utf8_anhaengen(text, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    const Ausdruck& a = *v_.inhalt;
    std::uint64_t nummer = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t ende = text.find('\n', pos);
        std::string_view z(text.data() + pos, (ende == std::string::npos ? text.size() : ende) - pos);
        if (ende != std::string::npos && !z.empty() && z.back() == '\r') z.remove_suffix(1);
        im_inhalt(a, p_, z, ++nummer, f);
        if (ende == std::string::npos) break;
        pos = ende + 1;
    }
    return true;
}

}  // namespace suche
