#include "lk-app/editor/textlager.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "lk-app/editor/grossansicht.h"
#include "lk-app/editor/textstuecke.h"
#include "lk-app/plattform/freigeben.h"
#include "lk-vfs/lib.h"

// A piece table. Places are byte offsets; callers pass places on UTF-8 character boundaries (they are only
// clamped to the text here). The line starts are 32 bits wide, so a text stays below 4 GiB: an edit or a text
// that would reach that throws std::length_error and changes nothing.
//
// Steps keep the pieces that went and came (never their bytes): undoing the deletion of a whole long text puts
// its pieces back and copies nothing, and a replace all is the same kind of step over the whole text.
//
// Joining: a typed character joins the step before when it goes on right behind that step's new text; a
// deletion joins a step of deletions when it goes on backwards (Backspace) or forwards (Delete) from it. Typing
// and deleting never join each other. A typed line feed belongs to the word before it and ends it: the next
// key starts a step of its own. Undo, redo, a replace all and marking the text saved end the step as well.

namespace editor {

namespace {

constexpr std::size_t GRENZE = LAENGSTER_TEXT;

// Lets go of `weg` on a thread of its own: the window's thread hands the freeing of a long text on (the first key
// after an undo of a replace all drops the replaced text).
template <class T>
void anderswo_freigeben(T weg) {
    plattform::anderswo_freigeben(std::move(weg), "Lager-Weg");
}
// What is worth a thread of its own.
constexpr std::size_t VIEL = 1 << 20;
// A buffer's UTF-16 units are kept at every this many bytes.
constexpr std::size_t MARKE = 4096;
// A range up to this long is counted as it lies (a line, a selection of a few lines) rather than from the counts
// kept, which would first be made for everything before it.
constexpr std::size_t KURZE_STRECKE = 64 * 1024;
// Not counted yet.
constexpr std::size_t UNGEZAEHLT = SIZE_MAX;

// The numbers of texts, unique in the process: a text of one store is never taken for one of another.
std::uint64_t neue_kennung() {
    static std::atomic<std::uint64_t> zaehler{1};
    return zaehler.fetch_add(1, std::memory_order_relaxed);
}

// A buffer: a given text (as opened, or made by a replace all), shared and never changed, or the buffer that
// typed and pasted text is appended to. Each with its line starts.
struct Puffer {
    const std::string* text = nullptr;
    const std::vector<std::uint32_t>* zeilen = nullptr;
    std::shared_ptr<const std::string> geteilt;
    std::shared_ptr<const std::vector<std::uint32_t>> geteilt_zeilen;
    std::string eigen;
    std::vector<std::uint32_t> eigen_zeilen;

    Puffer() = default;
    Puffer(const Puffer&) = delete;
    Puffer& operator=(const Puffer&) = delete;

    // The line feeds in [von, bis): the line starts in (von, bis].
    std::size_t umbrueche(std::size_t von, std::size_t bis) const {
        const auto a = std::upper_bound(zeilen->begin(), zeilen->end(), von);
        const auto b = std::upper_bound(a, zeilen->end(), bis);
        return static_cast<std::size_t>(b - a);
    }

    // The UTF-16 units before every MARKE-th byte, as far as asked for. Counted per byte (a character's first
    // byte carries its units), so that a mark may fall inside a character; a given text never changes and the
    // growing one only grows, so what is counted stays right.
    mutable std::vector<std::size_t> marken{0};
    std::size_t einheiten_bis(std::size_t x) const {
        const std::string_view t(*text);
        const std::size_t k = x / MARKE;
        while (marken.size() <= k) {
            const std::size_t a = (marken.size() - 1) * MARKE;
            marken.push_back(marken.back() + utf16_laenge(t.substr(a, MARKE)));
        }
        return marken[k] + utf16_laenge(t.substr(k * MARKE, x - k * MARKE));
    }
    // The first character start p in [von, bis] at which `einheit` units lie before p, or the start of the
    // character that `einheit` falls into (inside a surrogate pair); `bis` when the units run out first.
    std::size_t ort_bei(std::size_t einheit, std::size_t von, std::size_t bis) const {
        einheiten_bis(bis);  // the marks reach that far
        const auto m = std::upper_bound(marken.begin(), marken.end(), einheit);
        std::size_t p = static_cast<std::size_t>(m - marken.begin() - 1) * MARKE;
        std::size_t n = 0;
        if (p <= von) {
            p = von;
            n = einheiten_bis(von);
        } else {
            n = marken[p / MARKE];
        }
        const auto* b = reinterpret_cast<const unsigned char*>(text->data());
        for (; p < bis; ++p) {
            if ((b[p] & 0xC0) == 0x80) continue;
            const std::size_t w = b[p] >= 0xF0 ? 2 : 1;
            if (n + w > einheit) break;
            n += w;
        }
        return p;
    }
};

std::shared_ptr<Puffer> gegebener_puffer(std::shared_ptr<const std::string> text,
                                         std::shared_ptr<const std::vector<std::uint32_t>> zeilen) {
    if (!text) text = std::make_shared<const std::string>();
    if (text->size() > GRENZE) throw std::length_error("Textlager: ein Text über der Grenze");
    if (!zeilen || zeilen->empty()) zeilen = std::make_shared<const std::vector<std::uint32_t>>(zeilen_index(*text));
    auto p = std::make_shared<Puffer>();
    p->geteilt = std::move(text);
    p->geteilt_zeilen = std::move(zeilen);
    p->text = p->geteilt.get();
    p->zeilen = p->geteilt_zeilen.get();
    return p;
}

std::shared_ptr<Puffer> neuer_zusatz() {
    auto p = std::make_shared<Puffer>();
    p->eigen_zeilen.push_back(0);
    p->text = &p->eigen;
    p->zeilen = &p->eigen_zeilen;
    return p;
}

struct Stueck {
    std::shared_ptr<const Puffer> puffer;
    std::size_t von = 0, laenge = 0, umbrueche = 0;
    // Its UTF-16 units, counted when first asked for.
    mutable std::size_t einheiten = UNGEZAEHLT;
    std::size_t einheiten_jetzt() const {
        if (einheiten == UNGEZAEHLT) einheiten = puffer->einheiten_bis(von + laenge) - puffer->einheiten_bis(von);
        return einheiten;
    }
};
using Stuecke = std::vector<Stueck>;

// Makes `b` part of `a` when it follows it in the same buffer.
bool verbinden(Stueck& a, const Stueck& b) {
    if (a.puffer != b.puffer || a.von + a.laenge != b.von) return false;
    a.laenge += b.laenge;
    a.umbrueche += b.umbrueche;
    a.einheiten = a.einheiten == UNGEZAEHLT || b.einheiten == UNGEZAEHLT ? UNGEZAEHLT : a.einheiten + b.einheiten;
    return true;
}

void anfuegen(Stuecke& ziel, Stuecke dazu) {
    for (auto& s : dazu)
        if (ziel.empty() || !verbinden(ziel.back(), s)) ziel.push_back(std::move(s));
}

// A step of the history: at `von`, the pieces `alt` (alt_laenge bytes) became `neu` (neu_laenge bytes).
struct Schritt {
    std::uint64_t kennung = 0;  // of the text this step leaves
    bool ganz = false;
    std::size_t von = 0, alt_laenge = 0, neu_laenge = 0;
    Stuecke alt, neu;
    std::pair<std::size_t, std::size_t> cursor_vorher;
    std::optional<std::pair<std::size_t, std::size_t>> cursor_nachher;  // a swap's caret when it is redone
};

}  // namespace

std::optional<std::vector<std::uint32_t>> zeilen_wenn_utf8(std::string_view text) {
    // Line starts of 32 bits do not reach through a longer text (which no store takes): only the check.
    if (text.size() > GRENZE) return lk_vfs::utf8_gueltig(text) ? std::optional(std::vector<std::uint32_t>{}) : std::nullopt;
    std::vector<std::uint32_t> z;
    z.push_back(0);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    constexpr std::uint64_t HOCH = 0x8080808080808080ULL, EINS = 0x0101010101010101ULL;
    std::size_t i = 0;
    while (i < n) {
        // Eight bytes of ASCII at a time; a line feed among them is looked for only when there is one.
        if (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (!(w & HOCH)) {
                const std::uint64_t lf = w ^ (EINS * '\n');
                if ((lf - EINS) & ~lf & HOCH) {
                    for (std::size_t k = 0; k < 8; ++k)
                        if (p[i + k] == '\n') z.push_back(static_cast<std::uint32_t>(i + k + 1));
                }
                i += 8;
                continue;
            }
        }
        if (p[i] < 0x80) {
            if (p[i] == '\n') z.push_back(static_cast<std::uint32_t>(i + 1));
            ++i;
            continue;
        }
        const auto c = lk_vfs::utf8_zeichen_bei(text, i);
        if (!c.gueltig) return std::nullopt;
        i += c.laenge;
    }
    return z;
}

std::size_t laengste_zeile(const std::vector<std::uint32_t>& zeilen, std::size_t groesse) {
    std::size_t l = 0;
    for (std::size_t i = 0; i < zeilen.size(); ++i) {
        const std::size_t ende = i + 1 < zeilen.size() ? zeilen[i + 1] - 1 : groesse;
        l = std::max(l, ende - zeilen[i]);
    }
    return l;
}

struct Textlager::Innen {
    Stuecke stuecke;
    // Bytes and line feeds before each piece; the last entry is the whole text's.
    std::vector<std::size_t> bytes{0};
    std::vector<std::size_t> umbrueche{0};
    // UTF-16 units before each piece, made from the first piece on as far as asked for: the caret at the top
    // of a long text opened needs none, while the sum over all pieces counts the whole text.
    mutable std::vector<std::size_t> einheiten{0};
    std::shared_ptr<Puffer> zusatz = neuer_zusatz();

    std::vector<Schritt> verlauf;
    std::size_t pos = 0;  // steps done
    std::uint64_t basis = neue_kennung();  // the text before the first step
    std::optional<std::size_t> gesichert_bei = 0;
    bool offen = false;  // the last step may be joined

    mutable std::shared_ptr<const std::string> ganz;
    mutable std::shared_ptr<const std::vector<std::uint32_t>> ganz_zeilen;

    std::size_t groesse() const { return bytes.back(); }

    void summen() {
        bytes.resize(stuecke.size() + 1);
        umbrueche.resize(stuecke.size() + 1);
        for (std::size_t i = 0; i < stuecke.size(); ++i) {
            bytes[i + 1] = bytes[i] + stuecke[i].laenge;
            umbrueche[i + 1] = umbrueche[i] + stuecke[i].umbrueche;
        }
        einheiten.assign(1, 0);
        if (ganz && ganz.use_count() == 1 && ganz->size() >= VIEL) anderswo_freigeben(std::move(ganz));
        if (ganz_zeilen && ganz_zeilen.use_count() == 1 && ganz_zeilen->size() >= VIEL / 4)
            anderswo_freigeben(std::move(ganz_zeilen));
        ganz.reset();
        ganz_zeilen.reset();
    }

    // The units before piece i (i <= the number of pieces).
    std::size_t einheiten_vor(std::size_t i) const {
        while (einheiten.size() <= i) {
            const std::size_t k = einheiten.size() - 1;
            einheiten.push_back(einheiten[k] + stuecke[k].einheiten_jetzt());
        }
        return einheiten[i];
    }

    // The piece that holds the byte at `ort` (< size).
    std::size_t stueck_bei(std::size_t ort) const {
        return static_cast<std::size_t>(std::upper_bound(bytes.begin(), bytes.end(), ort) - bytes.begin()) - 1;
    }

    // Makes `ort` a border between pieces; gives the piece that starts there (the count of pieces at the end).
    std::size_t teilen(std::size_t ort) {
        if (ort >= groesse()) return stuecke.size();
        const std::size_t i = stueck_bei(ort);
        if (bytes[i] == ort) return i;
        Stueck& s = stuecke[i];
        const std::size_t d = ort - bytes[i];
        const std::size_t links = s.puffer->umbrueche(s.von, s.von + d);
        Stueck rechts{s.puffer, s.von + d, s.laenge - d, s.umbrueche - links};
        s.laenge = d;
        s.umbrueche = links;
        s.einheiten = UNGEZAEHLT;
        stuecke.insert(stuecke.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(rechts));
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(i) + 1, ort);
        umbrueche.insert(umbrueche.begin() + static_cast<std::ptrdiff_t>(i) + 1, umbrueche[i] + links);
        return i + 1;
    }

    // The pieces that hold [von, bis), cut to it; the list stays as it is.
    Stuecke bereich(std::size_t von, std::size_t bis) const {
        Stuecke aus;
        if (von >= bis) return aus;
        for (std::size_t i = stueck_bei(von); i < stuecke.size() && bytes[i] < bis; ++i) {
            const Stueck& s = stuecke[i];
            const std::size_t a = std::max(von, bytes[i]) - bytes[i];
            const std::size_t e = std::min(bis, bytes[i + 1]) - bytes[i];
            Stueck t{s.puffer, s.von + a, e - a, 0};
            t.umbrueche = (a == 0 && e == s.laenge) ? s.umbrueche : s.puffer->umbrueche(t.von, t.von + t.laenge);
            if (a == 0 && e == s.laenge) t.einheiten = s.einheiten;
            aus.push_back(std::move(t));
        }
        return aus;
    }

    // [von, bis) becomes the pieces `neu`; gives the pieces that went.
    Stuecke austauschen(std::size_t von, std::size_t bis, const Stuecke& neu) {
        const std::size_t i = teilen(von);
        const std::size_t j = teilen(bis);
        const auto a = stuecke.begin() + static_cast<std::ptrdiff_t>(i);
        Stuecke alt(std::make_move_iterator(a), std::make_move_iterator(stuecke.begin() + static_cast<std::ptrdiff_t>(j)));
        stuecke.erase(a, stuecke.begin() + static_cast<std::ptrdiff_t>(j));
        stuecke.insert(stuecke.begin() + static_cast<std::ptrdiff_t>(i), neu.begin(), neu.end());
        // Pieces that follow each other in one buffer become one again, so that undo and redo do not leave
        // the list ever longer.
        const auto naht = [&](std::size_t k) {
            if (k > 0 && k < stuecke.size() && verbinden(stuecke[k - 1], stuecke[k]))
                stuecke.erase(stuecke.begin() + static_cast<std::ptrdiff_t>(k));
        };
        naht(i + neu.size());
        naht(i);
        summen();
        return alt;
    }

    // Appends typed or pasted text to the growing buffer; a full one is left to the pieces that use it.
    Stueck anhaengen(std::string_view s) {
        if (zusatz->eigen.size() + s.size() > GRENZE) zusatz = neuer_zusatz();
        const std::size_t von = zusatz->eigen.size();
        zusatz->eigen.append(s);
        std::size_t n = 0;
        for (std::size_t k = s.find('\n'); k != std::string_view::npos; k = s.find('\n', k + 1), ++n)
            zusatz->eigen_zeilen.push_back(static_cast<std::uint32_t>(von + k + 1));
        return Stueck{zusatz, von, s.size(), n, utf16_laenge(s)};
    }

    // A new step drops the steps that were undone; a saved state among them can never be reached again.
    void neuer_schritt(Schritt s) {
        // Steps undone that held a whole text go elsewhere (see anderswo_freigeben).
        if (std::any_of(verlauf.begin() + static_cast<std::ptrdiff_t>(pos), verlauf.end(), [](const Schritt& x) { return x.ganz; }))
            anderswo_freigeben(std::vector<Schritt>(std::make_move_iterator(verlauf.begin() + static_cast<std::ptrdiff_t>(pos)),
                                                    std::make_move_iterator(verlauf.end())));
        verlauf.resize(pos);
        if (gesichert_bei && *gesichert_bei > pos) gesichert_bei.reset();
        s.kennung = neue_kennung();
        verlauf.push_back(std::move(s));
        ++pos;
    }
};

Textlager::Textlager(std::shared_ptr<const std::string> text, std::shared_ptr<const std::vector<std::uint32_t>> zeilen)
    : d_(std::make_unique<Innen>()) {
    auto p = gegebener_puffer(std::move(text), std::move(zeilen));
    if (!p->text->empty()) d_->stuecke.push_back(Stueck{p, 0, p->text->size(), p->zeilen->size() - 1});
    d_->summen();
}

Textlager::~Textlager() = default;

std::size_t Textlager::groesse() const { return d_->groesse(); }

std::size_t Textlager::bloecke() const { return d_->umbrueche.back() + 1; }

std::size_t Textlager::anfang(std::size_t nr) const {
    if (nr == 0) return 0;
    if (nr >= bloecke()) return groesse();
    const auto& u = d_->umbrueche;
    // The piece that holds the nr-th line feed, then that line feed's line start in its buffer.
    const std::size_t i = static_cast<std::size_t>(std::lower_bound(u.begin() + 1, u.end(), nr) - u.begin()) - 1;
    const Stueck& s = d_->stuecke[i];
    const auto& z = *s.puffer->zeilen;
    const auto erster = std::upper_bound(z.begin(), z.end(), s.von);
    const std::size_t start = *(erster + static_cast<std::ptrdiff_t>(nr - u[i] - 1));
    return d_->bytes[i] + (start - s.von);
}

std::size_t Textlager::ende(std::size_t nr) const {
    return nr + 1 < bloecke() ? anfang(nr + 1) - 1 : groesse();
}

std::size_t Textlager::block_bei(std::size_t ort) const {
    if (ort >= groesse()) return d_->umbrueche.back();
    const std::size_t i = d_->stueck_bei(ort);
    const Stueck& s = d_->stuecke[i];
    return d_->umbrueche[i] + s.puffer->umbrueche(s.von, s.von + (ort - d_->bytes[i]));
}

std::string Textlager::lesen(std::size_t von, std::size_t bis) const {
    const std::size_t n = groesse();
    von = std::min(von, n);
    bis = std::clamp(bis, von, n);
    std::string r;
    if (von == bis) return r;
    r.reserve(bis - von);
    for (std::size_t i = d_->stueck_bei(von); von < bis; ++i) {
        const Stueck& s = d_->stuecke[i];
        const std::size_t d = von - d_->bytes[i];
        const std::size_t k = std::min(s.laenge - d, bis - von);
        r.append(*s.puffer->text, s.von + d, k);
        von += k;
    }
    return r;
}

char Textlager::byte(std::size_t ort) const {
    if (ort >= groesse()) return '\0';
    const std::size_t i = d_->stueck_bei(ort);
    const Stueck& s = d_->stuecke[i];
    return (*s.puffer->text)[s.von + (ort - d_->bytes[i])];
}

std::shared_ptr<const std::string> Textlager::ganz() const {
    auto& d = *d_;
    if (d.ganz) return d.ganz;
    if (d.stuecke.size() == 1) {
        const Stueck& s = d.stuecke.front();
        if (s.puffer->geteilt && s.von == 0 && s.laenge == s.puffer->text->size()) return d.ganz = s.puffer->geteilt;
    }
    auto t = std::make_shared<std::string>();
    t->reserve(d.groesse());
    for (const Stueck& s : d.stuecke) t->append(*s.puffer->text, s.von, s.laenge);
    return d.ganz = std::move(t);
}

std::shared_ptr<const std::vector<std::uint32_t>> Textlager::ganz_zeilen() const {
    auto& d = *d_;
    if (d.ganz_zeilen) return d.ganz_zeilen;
    if (d.stuecke.size() == 1) {
        const Stueck& s = d.stuecke.front();
        if (s.puffer->geteilt && s.von == 0 && s.laenge == s.puffer->text->size())
            return d.ganz_zeilen = s.puffer->geteilt_zeilen;
    }
    auto z = std::make_shared<std::vector<std::uint32_t>>();
    z->reserve(d.umbrueche.back() + 1);
    z->push_back(0);
    for (std::size_t i = 0; i < d.stuecke.size(); ++i) {
        const Stueck& s = d.stuecke[i];
        const auto& q = *s.puffer->zeilen;
        const auto a = std::upper_bound(q.begin(), q.end(), s.von);
        const auto b = std::upper_bound(a, q.end(), s.von + s.laenge);
        for (auto it = a; it != b; ++it) z->push_back(static_cast<std::uint32_t>(d.bytes[i] + (*it - s.von)));
    }
    return d.ganz_zeilen = std::move(z);
}

std::size_t Textlager::einheiten() const { return d_->einheiten_vor(d_->stuecke.size()); }

std::size_t Textlager::einheiten_bis(std::size_t ort) const {
    const auto& d = *d_;
    if (ort >= d.groesse()) return einheiten();
    const std::size_t i = d.stueck_bei(ort);
    const Stueck& s = d.stuecke[i];
    const std::size_t im = s.von + (ort - d.bytes[i]);
    return d.einheiten_vor(i) + s.puffer->einheiten_bis(im) - s.puffer->einheiten_bis(s.von);
}

std::size_t Textlager::einheiten(std::size_t von, std::size_t bis) const {
    const auto& d = *d_;
    bis = std::min(bis, d.groesse());
    if (bis <= von) return 0;
    if (bis - von > KURZE_STRECKE) return einheiten_bis(bis) - einheiten_bis(von);
    std::size_t n = 0;
    for (std::size_t i = d.stueck_bei(von); von < bis; ++i) {
        const Stueck& s = d.stuecke[i];
        const std::size_t a = von - d.bytes[i];
        const std::size_t k = std::min(s.laenge - a, bis - von);
        n += utf16_laenge(std::string_view(*s.puffer->text).substr(s.von + a, k));
        von += k;
    }
    return n;
}

std::size_t Textlager::ort_bei_einheit(std::size_t einheit) const {
    const auto& d = *d_;
    // The piece with e[i] <= einheit < e[i + 1], the sums made only that far.
    for (std::size_t k = d.einheiten.size() - 1; k < d.stuecke.size() && d.einheiten[k] <= einheit;) d.einheiten_vor(++k);
    const auto& e = d.einheiten;
    if (e.back() <= einheit) return d.groesse();
    const std::size_t i = static_cast<std::size_t>(std::upper_bound(e.begin(), e.end(), einheit) - e.begin()) - 1;
    const Stueck& s = d.stuecke[i];
    const std::size_t im = s.puffer->ort_bei(s.puffer->einheiten_bis(s.von) + (einheit - e[i]), s.von, s.von + s.laenge);
    return d.bytes[i] + (im - s.von);
}

std::size_t Textlager::ort_nach_einheiten(std::size_t von, std::size_t einheiten_danach, std::size_t bis) const {
    const auto& d = *d_;
    bis = std::min(bis, d.groesse());
    if (bis <= von) return bis;
    if (bis - von > KURZE_STRECKE) return std::min(bis, ort_bei_einheit(einheiten_bis(von) + einheiten_danach));
    // A character's first byte carries its units; a four-byte character two.
    std::size_t n = 0;
    for (std::size_t i = d.stueck_bei(von); von < bis; ++i) {
        const Stueck& s = d.stuecke[i];
        const auto* b = reinterpret_cast<const unsigned char*>(s.puffer->text->data()) + s.von;
        for (std::size_t p = von - d.bytes[i]; p < s.laenge && von < bis; ++p, ++von) {
            if ((b[p] & 0xC0) == 0x80) continue;
            const std::size_t w = b[p] >= 0xF0 ? 2 : 1;
            if (n + w > einheiten_danach) return von;
            n += w;
        }
    }
    return bis;
}

std::size_t Textlager::gezaehlt() const {
    std::size_t n = 0;
    std::vector<const Puffer*> gesehen;
    for (const Stueck& s : d_->stuecke) {
        if (std::find(gesehen.begin(), gesehen.end(), s.puffer.get()) != gesehen.end()) continue;
        gesehen.push_back(s.puffer.get());
        n += (s.puffer->marken.size() - 1) * MARKE;
    }
    return n;
}

void Textlager::ersetzen(std::size_t von, std::size_t bis, std::string_view neu, bool zusammen,
                         std::pair<std::size_t, std::size_t> cursor_vorher) {
    auto& d = *d_;
    const std::size_t n = d.groesse();
    von = std::min(von, n);
    bis = std::clamp(bis, von, n);
    if (von == bis && neu.empty()) return;
    if (n - (bis - von) + neu.size() > GRENZE) throw std::length_error("Textlager: ein Text über der Grenze");

    // How the edit goes on from the step before, if it may be joined to it.
    enum { EIGEN, TIPPEN, RUECKWAERTS, VORWAERTS } art = EIGEN;
    if (zusammen && d.offen && d.pos > 0 && d.pos == d.verlauf.size() && d.gesichert_bei != d.pos) {
        const Schritt& l = d.verlauf.back();
        if (l.ganz) {
        } else if (!neu.empty() && von == bis && l.neu_laenge > 0 && von == l.von + l.neu_laenge) {
            art = TIPPEN;
        } else if (neu.empty() && l.neu_laenge == 0 && bis == l.von) {
            art = RUECKWAERTS;
        } else if (neu.empty() && l.neu_laenge == 0 && von == l.von) {
            art = VORWAERTS;
        }
    }

    Stuecke neue;
    if (!neu.empty()) neue.push_back(d.anhaengen(neu));
    Stuecke alt = d.austauschen(von, bis, neue);
    switch (art) {
    case EIGEN:
        d.neuer_schritt(Schritt{0, false, von, bis - von, neu.size(), std::move(alt), std::move(neue), cursor_vorher, std::nullopt});
        break;
    case TIPPEN: {
        Schritt& l = d.verlauf.back();
        l.kennung = neue_kennung();
        anfuegen(l.neu, std::move(neue));
        l.neu_laenge += neu.size();
        break;
    }
    case RUECKWAERTS: {
        Schritt& l = d.verlauf.back();
        l.kennung = neue_kennung();
        anfuegen(alt, std::move(l.alt));
        l.alt = std::move(alt);
        l.von = von;
        l.alt_laenge += bis - von;
        break;
    }
    case VORWAERTS: {
        Schritt& l = d.verlauf.back();
        l.kennung = neue_kennung();
        anfuegen(l.alt, std::move(alt));
        l.alt_laenge += bis - von;
        break;
    }
    }
    d.offen = zusammen && neu.find('\n') == std::string_view::npos;
    ++stand_;
    if (bei_aenderung) bei_aenderung(von, bis - von, neu.size());
}

void Textlager::ersetzen_ganz(std::shared_ptr<const std::string> text,
                              std::shared_ptr<const std::vector<std::uint32_t>> zeilen,
                              std::pair<std::size_t, std::size_t> cursor_vorher,
                              std::optional<std::pair<std::size_t, std::size_t>> cursor_nachher) {
    auto& d = *d_;
    auto p = gegebener_puffer(std::move(text), std::move(zeilen));
    const std::size_t alt_n = d.groesse();
    const std::size_t neu_n = p->text->size();
    Stuecke neue;
    if (neu_n > 0) neue.push_back(Stueck{p, 0, neu_n, p->zeilen->size() - 1});
    Stuecke alt = d.austauschen(0, alt_n, neue);
    d.neuer_schritt(Schritt{0, true, 0, alt_n, neu_n, std::move(alt), std::move(neue), cursor_vorher, cursor_nachher});
    d.offen = false;
    ++stand_;
    if (bei_aenderung) bei_aenderung(0, alt_n, neu_n);
}

void Textlager::umstellen(std::size_t von, std::size_t bis, const std::vector<Teil>& teile,
                          std::pair<std::size_t, std::size_t> cursor_vorher,
                          std::optional<std::pair<std::size_t, std::size_t>> cursor_nachher) {
    auto& d = *d_;
    const std::size_t n = d.groesse();
    von = std::min(von, n);
    bis = std::clamp(bis, von, n);
    std::size_t neu_n = 0;
    for (const Teil& t : teile) neu_n += t.neu.empty() ? std::min(t.bis, n) - std::min(t.von, std::min(t.bis, n)) : t.neu.size();
    if (n - (bis - von) + neu_n > GRENZE) throw std::length_error("Textlager: ein Text über der Grenze");
    // The ranges are taken before the list changes.
    Stuecke neue;
    for (const Teil& t : teile) {
        if (!t.neu.empty()) anfuegen(neue, Stuecke{d.anhaengen(t.neu)});
        else anfuegen(neue, d.bereich(std::min(t.von, n), std::min(t.bis, n)));
    }
    Stuecke alt = d.austauschen(von, bis, neue);
    d.neuer_schritt(Schritt{0, false, von, bis - von, neu_n, std::move(alt), std::move(neue), cursor_vorher, cursor_nachher});
    d.offen = false;
    ++stand_;
    if (bei_aenderung) bei_aenderung(von, bis - von, neu_n);
}

void Textlager::schritt_schliessen() { d_->offen = false; }

std::uint64_t Textlager::kennung() const { return d_->pos == 0 ? d_->basis : d_->verlauf[d_->pos - 1].kennung; }

bool Textlager::kann_rueckgaengig() const { return d_->pos > 0; }

bool Textlager::kann_wiederholen() const { return d_->pos < d_->verlauf.size(); }

std::optional<Textlager::Wechsel> Textlager::rueckgaengig() {
    auto& d = *d_;
    if (d.pos == 0) return std::nullopt;
    const Schritt& s = d.verlauf[--d.pos];
    d.austauschen(s.von, s.von + s.neu_laenge, s.alt);
    d.offen = false;
    const std::size_t n = d.groesse();
    const Wechsel w{s.von, s.von + s.alt_laenge, std::min(s.cursor_vorher.first, n), std::min(s.cursor_vorher.second, n),
                    s.ganz};
    const std::size_t weg = s.neu_laenge, neu = s.alt_laenge;
    ++stand_;
    if (bei_aenderung) bei_aenderung(w.von, weg, neu);
    return w;
}

std::optional<Textlager::Wechsel> Textlager::wiederholen() {
    auto& d = *d_;
    if (d.pos >= d.verlauf.size()) return std::nullopt;
    const Schritt& s = d.verlauf[d.pos++];
    d.austauschen(s.von, s.von + s.alt_laenge, s.neu);
    d.offen = false;
    const std::size_t hinter = s.von + s.neu_laenge;
    Wechsel w{s.von, hinter, hinter, hinter, s.ganz};
    if (s.cursor_nachher) {
        w.cursor = std::min(s.cursor_nachher->first, hinter);
        w.anker = std::min(s.cursor_nachher->second, hinter);
    }
    const std::size_t weg = s.alt_laenge, neu = s.neu_laenge;
    ++stand_;
    if (bei_aenderung) bei_aenderung(w.von, weg, neu);
    return w;
}

Textlager::Abzug Textlager::abzug() const {
    const auto& d = *d_;
    Abzug a;
    a.groesse = d.groesse();
    const bool ein_puffer = d.stuecke.size() == 1 && d.stuecke[0].puffer->geteilt && d.stuecke[0].von == 0 &&
                            d.stuecke[0].laenge == d.stuecke[0].puffer->text->size();
    if (d.ganz || d.stuecke.empty() || ein_puffer) {
        a.ganz = ganz();  // at hand: no copy
        return a;
    }
    // What the pieces hold of the growing buffer goes into one copy, made at its full size before any view
    // into it is taken.
    std::size_t eigen = 0;
    for (const Stueck& s : d.stuecke)
        if (!s.puffer->geteilt) eigen += s.laenge;
    auto kopie = std::make_shared<std::string>();
    kopie->reserve(eigen);
    for (const Stueck& s : d.stuecke)
        if (!s.puffer->geteilt) kopie->append(*s.puffer->text, s.von, s.laenge);
    std::size_t in_kopie = 0;
    a.teile.reserve(d.stuecke.size());
    for (const Stueck& s : d.stuecke) {
        if (s.puffer->geteilt) {
            a.teile.emplace_back(s.puffer->geteilt, std::string_view(*s.puffer->geteilt).substr(s.von, s.laenge));
        } else {
            a.teile.emplace_back(kopie, std::string_view(*kopie).substr(in_kopie, s.laenge));
            in_kopie += s.laenge;
        }
    }
    return a;
}

std::shared_ptr<const std::string> Textlager::Abzug::zusammensetzen() const {
    if (ganz) return ganz;
    auto t = std::make_shared<std::string>();
    t->reserve(groesse);
    for (const auto& [halter, stueck] : teile) t->append(stueck);
    return t;
}

std::vector<std::string_view> Textlager::Abzug::sichten() const {
    if (ganz) return {*ganz};
    std::vector<std::string_view> aus;
    aus.reserve(teile.size());
    for (const auto& [halter, stueck] : teile) aus.push_back(stueck);
    return aus;
}

void Textlager::gesichert() {
    d_->gesichert_bei = d_->pos;
    d_->offen = false;
}

bool Textlager::geaendert() const { return d_->gesichert_bei != d_->pos; }

void Textlager::verlauf_leeren() {
    auto& d = *d_;
    const bool sauber = !geaendert();
    // The text stays what it is: its number too.
    d.basis = kennung();
    if (std::any_of(d.verlauf.begin(), d.verlauf.end(), [](const Schritt& x) { return x.ganz; }))
        anderswo_freigeben(std::move(d.verlauf));
    d.verlauf.clear();
    d.pos = 0;
    d.gesichert_bei = sauber ? std::optional<std::size_t>(0) : std::nullopt;
    d.offen = false;
    // Typed text no piece uses any more is let go.
    if (d.zusatz.use_count() == 1) d.zusatz = neuer_zusatz();
}

}  // namespace editor
