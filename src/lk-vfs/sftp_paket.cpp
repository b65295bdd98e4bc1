/*
 * Converts between SFTP wire bytes and C++ values, and turns server status codes and errno values
 * into errors with German text. FdLeser takes exact byte counts from a descriptor, paket_lesen
 * uses it to cut out one framed packet, and a Leser then walks over the payload. Running out of
 * payload is an ordinary error in Ergebnis, so nested parsers just hand it upwards. Schreiber goes
 * the other way and appends big-endian fields. Leser, Schreiber and FdLeser each carry an unlocked
 * position, so one object serves one thread at a time.
 */
#include "lk-vfs/sftp_paket.h"

#include <fmt/format.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lk_vfs::sftp {

std::string text_aus(std::string_view b) {
    std::string aus;
    aus.reserve(b.size());
    const auto* s = reinterpret_cast<const unsigned char*>(b.data());
    std::size_t n = b.size(), i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            aus.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // 0 stands for a byte that cannot start a sequence: a stray continuation byte (0x80 to
        // 0xBF), 0xC0 and 0xC1, which could only encode ASCII in two bytes, and 0xF5 upwards.
        std::size_t laenge = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            laenge = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            laenge = 3;
            // The second byte has a narrower range after some lead bytes: E0 needs A0 or more and
            // F0 needs 90 or more to rule out overlong forms, ED stops at 9F to exclude
            // surrogates, and F4 stops at 8F, the end of Unicode at U+10FFFF.
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            laenge = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        if (laenge == 0) {
            aus += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        // j counts the bytes accepted so far, so at a failure it marks the first byte that does
        // not belong. For E2 82 41 it stops at 2: one U+FFFD replaces E2 82, and 41 is looked at
        // again as the letter A. j is at least 1, so the outer loop keeps advancing.
        std::size_t j = 1;
        bool gut = true;
        for (; j < laenge; ++j) {
            if (i + j >= n) {
                gut = false;
                break;
            }
            unsigned char f = s[i + j];
            unsigned char u = j == 1 ? lo : 0x80, o = j == 1 ? hi : 0xBF;
            if (f < u || f > o) {
                gut = false;
                break;
            }
        }
        if (gut) {
            aus.append(b.substr(i, laenge));
            i += laenge;
        } else {
            aus += "\xEF\xBF\xBD";
            i += j;  // the valid prefix of a broken sequence counts as one replaced character
        }
    }
    return aus;
}

// n must not exceed the sum of the lengths, because leftover bytes are applied to the front piece
// without another check. The comparison is >= so that finished and empty pieces at the front are
// dropped; a caller that loops until the list is empty relies on that. Pieces of 9 and 100 bytes
// with n = 29 leave one piece, starting at offset 20 with 80 bytes.
void teile_weiter(std::span<iovec>& teile, std::size_t n) {
    while (!teile.empty() && n >= teile.front().iov_len) {
        n -= teile.front().iov_len;
        teile = teile.subspan(1);
    }
    if (n > 0) {
        teile.front().iov_base = static_cast<char*>(teile.front().iov_base) + n;
        teile.front().iov_len -= n;
    }
}

IoFehler os_fehler(int e) {
    IoArt art = IoArt::Other;
    switch (e) {
        case ENOENT: art = IoArt::NotFound; break;
        case EACCES:
        case EPERM: art = IoArt::PermissionDenied; break;
        case ECONNREFUSED: art = IoArt::ConnectionRefused; break;
        case ECONNABORTED:
        case ECONNRESET:
        case EPIPE: art = IoArt::ConnectionAborted; break;
        case EEXIST: art = IoArt::AlreadyExists; break;
        case EINVAL: art = IoArt::InvalidInput; break;
        case ETIMEDOUT: art = IoArt::TimedOut; break;
        case EINTR: art = IoArt::Interrupted; break;
        case ENOSYS:
        case EOPNOTSUPP: art = IoArt::Unsupported; break;
        default: break;
    }
    if (e == ENOSPC || e == EDQUOT)
        return IoFehler{art, e, fmt::format("Kein Speicherplatz mehr frei (os error {})", e)};
    return IoFehler{art, e, fmt::format("{} (os error {})", std::strerror(e), e)};
}

SftpFehler unerwartet() { return {"unerwartete Antwort des Servers", IoArt::InvalidData}; }

namespace {

// What a status code means, for the user who reads the server's own (English) text beside it.
std::string bedeutung(std::uint32_t code, Vorgang vorgang) {
    switch (code) {
        case 4:
            // OpenSSH's server says "Failure" for every error it has no code for; on a write that is as a
            // rule a full disk or an exhausted quota.
            return vorgang == Vorgang::Schreiben ? "Schreiben auf dem Server gescheitert, vielleicht ist dort kein Platz mehr"
                                                 : "Vorgang auf dem Server gescheitert";
        case 5: return "Anfrage ungültig, etwa ein zu langer Name";
        case 6: return "keine Verbindung";
        case 7: return "Verbindung verloren";
        case 8: return "vom Server nicht unterstützt";
        default: return fmt::format("Fehler {} des Servers", code);
    }
}

}  // namespace

SftpFehler status_fehler(std::uint32_t code, std::string_view server_text, std::string_view pfad, Vorgang vorgang) {
    std::string text;
    IoArt art = IoArt::Other;
    switch (code) {
        case 1: text = "Dateiende", art = IoArt::UnexpectedEof; break;
        case 2: text = "nicht gefunden", art = IoArt::NotFound; break;
        case 3: text = "keine Berechtigung", art = IoArt::PermissionDenied; break;
        default:
            text = server_text.empty() ? fmt::format("Fehler {} des Servers", code)
                                       : fmt::format("{} ({})", server_text, bedeutung(code, vorgang));
    }
    if (!pfad.empty()) text = fmt::format("{}: {}", pfad, text);
    return {std::move(text), art};
}

std::optional<Zeitpunkt> Attribute::geaendert_zeit() const {
    if (!mtime) return std::nullopt;
    return Zeitpunkt{static_cast<std::int64_t>(*mtime), 0};
}

// Big-endian. A failure consumes nothing but leaves fewer than 4 bytes, so later reads of a field
// fail as well.
Ergebnis<std::uint32_t> Leser::u32() {
    if (rest_.size() < 4) return std::unexpected(SftpFehler::zu_kurz());
    auto* p = reinterpret_cast<const unsigned char*>(rest_.data());
    std::uint32_t v = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    rest_.remove_prefix(4);
    return v;
}

// High half first. With 4 to 7 bytes left the high half is consumed before the low half fails, and
// the 3 or fewer bytes that remain cannot satisfy another read.
Ergebnis<std::uint64_t> Leser::u64() {
    auto hoch = u32();
    if (!hoch) return std::unexpected(hoch.error());
    auto tief = u32();
    if (!tief) return std::unexpected(tief.error());
    return (std::uint64_t(*hoch) << 32) | *tief;
}

Ergebnis<std::string_view> Leser::string_ansicht() {
    auto n = u32();
    if (!n) return std::unexpected(n.error());
    if (rest_.size() < *n) {
        // The length is consumed but its bytes are missing, so the position no longer matches a
        // field. Emptying the rest keeps a later read from taking string bytes for numbers.
        rest_ = {};
        return std::unexpected(SftpFehler::zu_kurz());
    }
    auto s = rest_.substr(0, *n);
    rest_.remove_prefix(*n);
    return s;
}

Ergebnis<std::string> Leser::string() {
    auto s = string_ansicht();
    if (!s) return std::unexpected(s.error());
    return std::string(*s);
}

Ergebnis<Attribute> attribute(Leser& l) {
    Attribute a;
    // The flag word says which fields follow, in this fixed order. Each set bit has to be read
    // even if its value is unwanted, or the fields behind it would shift.
    auto flags = l.u32();
    if (!flags) return std::unexpected(flags.error());
    if (*flags & 0x1) {
        auto v = l.u64();
        if (!v) return std::unexpected(v.error());
        a.groesse = *v;
    }
    if (*flags & 0x2) {
        auto u = l.u32();
        if (!u) return std::unexpected(u.error());
        auto g = l.u32();
        if (!g) return std::unexpected(g.error());
        a.uid = *u, a.gid = *g;
    }
    if (*flags & 0x4) {
        auto r = l.u32();
        if (!r) return std::unexpected(r.error());
        a.rechte = *r;
    }
    if (*flags & 0x8) {
        auto at = l.u32();
        if (!at) return std::unexpected(at.error());
        auto mt = l.u32();
        if (!mt) return std::unexpected(mt.error());
        a.atime = *at, a.mtime = *mt;
    }
    if (*flags & 0x80000000u) {
        auto zahl = l.u32();
        if (!zahl) return std::unexpected(zahl.error());
        // The count comes from the server and may be huge, but each pair needs at least 8 bytes,
        // so the loop ends with an error once the payload runs out.
        for (std::uint32_t i = 0; i < *zahl; ++i) {
            for (int k = 0; k < 2; ++k) {
                auto s = l.string_ansicht();
                if (!s) return std::unexpected(s.error());
            }
        }
    }
    return a;
}

Eintrag eintrag(std::string name, const Attribute& eigene, const std::optional<Attribute>& ziel) {
    Eintrag e;
    e.ist_link = eigene.ist_link();
    const Attribute* benutzt = e.ist_link ? (ziel ? &*ziel : nullptr) : &eigene;
    if (!benutzt) {
        e.art = EintragArt::Sonstiges;
    } else if (!benutzt->rechte) {
        e.art = EintragArt::Datei;
    } else {
        // The top four bits of the 16-bit mode are the file type: 0x41ED is a folder with rights
        // 0755, 0x81A4 a file with 0644.
        switch (*benutzt->rechte & 0xF000) {
            case 0x4000: e.art = EintragArt::Ordner; break;
            case 0x8000: e.art = EintragArt::Datei; break;
            default: e.art = EintragArt::Sonstiges;
        }
    }
    e.groesse = (e.art == EintragArt::Datei && benutzt) ? benutzt->groesse.value_or(0) : 0;
    // A link whose target cannot be read still shows its own times and mode.
    const Attribute& fuer_rest = benutzt ? *benutzt : eigene;
    e.geaendert = fuer_rest.geaendert_zeit();
    if (fuer_rest.atime) e.geoeffnet = Zeitpunkt{static_cast<std::int64_t>(*fuer_rest.atime), 0};
    e.modus = fuer_rest.rechte.value_or(0);
    e.besitzer = fuer_rest.uid.value_or(0);
    e.gruppe = fuer_rest.gid.value_or(0);
    e.versteckt = !name.empty() && name[0] == '.';
    e.name = std::move(name);
    return e;
}

Schreiber& Schreiber::u8(std::uint8_t v) {
    daten_.push_back(static_cast<char>(v));
    return *this;
}

Schreiber& Schreiber::u32(std::uint32_t v) {
    char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    daten_.append(b, 4);
    return *this;
}

Schreiber& Schreiber::u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v >> 32));
    return u32(static_cast<std::uint32_t>(v));
}

Schreiber& Schreiber::string(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    daten_.append(s);
    return *this;
}

Schreiber& Schreiber::roh(std::string_view s) {
    daten_.append(s);
    return *this;
}

std::string attribute_leer() { return std::string(4, '\0'); }

std::string attribute_rechte(std::uint32_t rechte) { return Schreiber().u32(0x4).u32(rechte).nehmen(); }

std::expected<std::uint32_t, IoFehler> laenge_pruefen(const unsigned char k[4]) {
    // Refusing 0 matters to callers that subtract the type byte: n - 1 would wrap round to
    // 4294967295.
    std::uint32_t n = (std::uint32_t(k[0]) << 24) | (std::uint32_t(k[1]) << 16) | (std::uint32_t(k[2]) << 8) | k[3];
    if (n == 0 || n > MAX_PAKET) return std::unexpected(IoFehler{IoArt::InvalidData, 0, "SFTP-Paket ungültig"});
    return n;
}

FdLeser::FdLeser(int fd, std::size_t puffer) : fd_(fd), puffer_(puffer, '\0') {}

FdLeser::~FdLeser() {
    if (fd_ >= 0) ::close(fd_);
}

// Each round either copies from the buffer or does one read. anfang_ and ende_ bound the unread
// bytes, and the buffer is refilled only when that span is empty. After an error the bytes already
// copied are gone from the stream, so the call cannot simply be repeated.
std::expected<void, IoFehler> FdLeser::genau(char* ziel, std::size_t n) {
    while (n > 0) {
        if (anfang_ < ende_) {
            std::size_t k = std::min(n, ende_ - anfang_);
            std::memcpy(ziel, puffer_.data() + anfang_, k);
            anfang_ += k, ziel += k, n -= k;
            continue;
        }
        // Large remainders go straight into the target, small ones through the buffer.
        char* wohin = n >= puffer_.size() ? ziel : puffer_.data();
        std::size_t wieviel = n >= puffer_.size() ? n : puffer_.size();
        ssize_t r = ::read(fd_, wohin, wieviel);
        if (r < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_fehler(errno));
        }
        if (r == 0) return std::unexpected(IoFehler{IoArt::UnexpectedEof, 0, "Dateiende"});
        if (wohin == ziel) {
            ziel += r, n -= static_cast<std::size_t>(r);
        } else {
            anfang_ = 0, ende_ = static_cast<std::size_t>(r);
        }
    }
    return {};
}

std::expected<void, IoFehler> FdLeser::genau(std::string& ziel, std::size_t n) {
    std::expected<void, IoFehler> r;
    // On failure the string gets length 0, so no unwritten bytes become visible. A string that
    // already has the capacity is not allocated again, which is what makes reused buffers
    // worthwhile.
    ziel.resize_and_overwrite(n, [&](char* p, std::size_t) {
        r = genau(p, n);
        return r ? n : 0;
    });
    return r;
}

std::expected<Paket, IoFehler> paket_lesen(FdLeser& leser) {
    unsigned char kopf[4];
    if (auto r = leser.genau(reinterpret_cast<char*>(kopf), 4); !r) return std::unexpected(r.error());
    auto n = laenge_pruefen(kopf);
    if (!n) return std::unexpected(n.error());
    Paket p;
    char typ;
    // The type byte counts towards the length: a length of 5 means one type byte and 4 bytes of
    // payload.
    if (auto r = leser.genau(&typ, 1); !r) return std::unexpected(r.error());
    p.typ = static_cast<std::uint8_t>(typ);
    if (auto r = leser.genau(p.daten, *n - 1); !r) return std::unexpected(r.error());
    return p;
}

}  // namespace lk_vfs::sftp
