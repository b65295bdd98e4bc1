#include "lk-app/editor/textstuecke.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace editor {

namespace {
// Pieces decoded ahead of the reader: enough to keep it fed, few enough not to hold the text twice.
constexpr std::size_t VORRAT = 128;
}  // namespace

QString dokumenttext(std::string_view utf8, char16_t cr, char16_t ps) {
    QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    if (utf8.starts_with("\xEF\xBB\xBF")) s.prepend(QChar(0xFEFF));  // fromUtf8 drops a leading BOM
    s.replace(QChar('\r'), QChar(cr));
    s.replace(QChar(0x2029), QChar(ps));
    return s;
}

std::optional<std::pair<char16_t, char16_t>> stellvertreter(std::string_view utf8) {
    // U+FDE0…U+FDEF are EF B7 A0…AF, U+FFF0…U+FFF8 are EF BF B0…B8.
    std::array<bool, 16> privat{}, unsichtbar{};
    const char* p = utf8.data();
    const char* const ende = p + utf8.size();
    while (p < ende) {
        p = static_cast<const char*>(std::memchr(p, '\xEF', static_cast<std::size_t>(ende - p)));
        if (!p) break;
        if (ende - p >= 3) {
            const auto b1 = static_cast<unsigned char>(p[1]), b2 = static_cast<unsigned char>(p[2]);
            if (b1 == 0xB7 && (b2 & 0xF0) == 0xA0) privat[b2 & 0x0F] = true;
            else if (b1 == 0xBF && (b2 & 0xF0) == 0xB0) unsichtbar[b2 & 0x0F] = true;
        }
        ++p;
    }
    std::optional<char16_t> cr, ps;
    for (char16_t i = 0; i <= 8 && !cr; ++i)
        if (!unsichtbar[i]) cr = static_cast<char16_t>(0xFFF0 + i);
    for (char16_t i = 0; i < 16 && !(cr && ps); ++i) {
        if (privat[i]) continue;
        if (!cr) cr = static_cast<char16_t>(0xFDE0 + i);
        else ps = static_cast<char16_t>(0xFDE0 + i);
    }
    if (!cr || !ps) return std::nullopt;
    return std::pair{*cr, *ps};
}

std::size_t utf16_laenge(std::string_view utf8) {
    // Every byte that starts a character counts one unit, a four-byte character one more. In blocks of a fixed
    // length, which the compiler turns into vector instructions: a selection of a whole long text is counted at
    // memory speed.
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t groesse = utf8.size();
    std::size_t n = 0, i = 0;
    for (; i + 64 <= groesse; i += 64) {
        unsigned s = 0;
        for (std::size_t k = 0; k < 64; ++k) s += static_cast<unsigned>((p[i + k] & 0xC0) != 0x80) + static_cast<unsigned>(p[i + k] >= 0xF0);
        n += s;
    }
    for (; i < groesse; ++i) n += static_cast<std::size_t>((p[i] & 0xC0) != 0x80) + static_cast<std::size_t>(p[i] >= 0xF0);
    return n;
}

std::size_t stueck_ende(std::string_view utf8, std::size_t von) {
    const std::size_t grenze = std::min(utf8.size(), von + STUECK_BYTES);
    const char* const anfang = utf8.data();
    const char* p = anfang + von;
    for (std::size_t zeilen = 0; zeilen < STUECK_ZEILEN; ++zeilen) {
        const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(anfang + grenze - p));
        if (!lf) break;
        p = static_cast<const char*>(lf) + 1;
        if (p == anfang + grenze) break;
    }
    if (static_cast<std::size_t>(p - anfang) > von && (p[-1] == '\n' || p == anfang + utf8.size()))
        return static_cast<std::size_t>(p - anfang);
    if (grenze == utf8.size()) return grenze;
    // A line longer than the piece: cut before a character that starts at the limit.
    std::size_t e = grenze;
    while (e > von + 1 && (static_cast<unsigned char>(utf8[e]) & 0xC0) == 0x80) --e;
    return e;
}

Textstuecke::Textstuecke(std::string_view utf8, std::shared_ptr<const void> halter, char16_t cr, char16_t ps)
    : utf8_(utf8), halter_(std::move(halter)), cr_(cr), ps_(ps) {
    // A short text is decoded by the reader itself, a piece at a time as it asks.
    if (utf8_.size() <= STUECK_BYTES) return;
    try {
        faden_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "Editor-Text");
            laufen();
        });
    } catch (const std::system_error&) {
        // No thread: the reader decodes the pieces itself.
    }
}

Textstuecke::~Textstuecke() {
    {
        std::lock_guard g(m_);
        halt_ = true;
    }
    platz_.notify_all();
    if (faden_.joinable()) faden_.join();
}

void Textstuecke::laufen() {
    for (std::size_t von = 0; von < utf8_.size();) {
        const std::size_t bis = stueck_ende(utf8_, von);
        Stueck s{dokumenttext(utf8_.substr(von, bis - von), cr_, ps_), bis - von};
        von = bis;
        std::unique_lock g(m_);
        platz_.wait(g, [this] { return halt_ || fertig_.size() < VORRAT; });
        if (halt_) return;
        fertig_.push_back(std::move(s));
        g.unlock();
        da_.notify_one();
    }
    {
        std::lock_guard g(m_);
        ende_ = true;
    }
    da_.notify_one();
}

std::optional<QString> Textstuecke::naechstes() {
    if (!faden_.joinable()) {
        if (bytes_ >= utf8_.size()) return std::nullopt;
        const std::size_t bis = stueck_ende(utf8_, bytes_);
        QString s = dokumenttext(utf8_.substr(bytes_, bis - bytes_), cr_, ps_);
        bytes_ = bis;
        return s;
    }
    std::unique_lock g(m_);
    da_.wait(g, [this] { return ende_ || !fertig_.empty(); });
    if (fertig_.empty()) return std::nullopt;
    Stueck s = std::move(fertig_.front());
    fertig_.pop_front();
    g.unlock();
    platz_.notify_one();
    bytes_ += s.bytes;
    return std::move(s.text);
}

}  // namespace editor
