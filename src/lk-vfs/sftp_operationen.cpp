// File-system operations of a session on whole paths.
#include <fmt/format.h>

#include <random>
#include <set>

#include "lk-vfs/sftp.h"
#include "lk-vfs/sftp_datei.h"

namespace lk_vfs::sftp {

namespace {

// Guards `melder`, which may be replaced by one thread while another is reporting.
std::mutex melder_m;
std::function<void(std::string_view)> melder;

constexpr std::uint64_t LISTE_EINTRAEGE = 10'000'000;
constexpr std::uint64_t LISTE_BYTES = 1ull << 30;
// Atomic, because the bounds can be changed while listings run; each listing loads them once
// before its first read.
std::atomic<std::uint64_t> liste_eintraege{LISTE_EINTRAEGE};
std::atomic<std::uint64_t> liste_bytes{LISTE_BYTES};

// 10000000 as "10.000.000".
std::string mit_punkten(std::uint64_t n) {
    const std::string ziffern = std::to_string(n);
    std::string s;
    for (std::size_t i = 0; i < ziffern.size(); ++i) {
        // A dot goes in wherever the digits still to come are a multiple of three. For 10000000 (8
        // digits) that is before index 2 and index 5; `i > 0` keeps "100" from becoming ".100".
        if (i > 0 && (ziffern.size() - i) % 3 == 0) s += '.';
        s += ziffern[i];
    }
    return s;
}

// Only exact multiples get a larger unit, so a bound is never shown rounded: 1 << 30 gives "1
// GiB", 3 << 20 gives "3 MiB", 1500 gives "1.500 Bytes".
std::string bytes_text(std::uint64_t n) {
    if (n % (1ull << 30) == 0) return fmt::format("{} GiB", n >> 30);
    if (n % (1ull << 20) == 0) return fmt::format("{} MiB", n >> 20);
    return fmt::format("{} Bytes", mit_punkten(n));
}

// Refused names are reported once per folder and name: a page polled every few seconds would otherwise
// repeat them for as long as it is shown.
bool erstmals_abgewiesen(std::string_view ordner, std::string_view name) {
    static std::mutex m;
    static std::set<std::pair<std::string, std::string>> gemeldet;
    std::lock_guard l(m);
    if (gemeldet.size() >= 10'000) gemeldet.clear();  // a bound, not a cache: at worst a name is named again
    // `second` is true only when the pair was not in the set yet. Check, clearing and insertion
    // share one lock, so two threads cannot both be first with the same name.
    return gemeldet.emplace(ordner, name).second;
}

std::string pfad_body(std::string_view pfad) { return Schreiber().string(pfad).nehmen(); }

// Operations that expect no data: every reply that is not an error counts as success.
Ergebnis<void> ohne_daten(Sitzung& s, std::uint8_t typ, std::string_view body, std::string_view pfad) {
    auto e = s.anfrage(typ, body);
    if (!e) return std::unexpected(e.error());
    // `pfad` serves only the error text here; the path the server acts on is already packed in
    // `body`.
    auto a = Sitzung::warten(std::move(*e), text_aus(pfad));
    if (!a) return std::unexpected(a.error());
    return {};
}

// Takes the first name of a NAME reply and ignores whatever follows it. A count of 0 is an error,
// because there would be no string to read. The bytes come back as the server sent them, so a
// caller that wants display text converts them itself.
Ergebnis<std::string> erster_name(const Antwort& a) {
    if (a.typ != NAME) return std::unexpected(unerwartet());
    Leser l(a.daten);
    auto n = l.u32();
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(unerwartet());
    return l.string();
}

}  // namespace

void melden(std::string_view text) {
    std::function<void(std::string_view)> m;
    {
        // The function is copied under the lock and called after its release, so a callback may
        // itself call `melden` or `melder_setzen` without deadlock. In return, a replaced callback
        // can still run briefly after `melder_setzen` has returned.
        std::lock_guard l(melder_m);
        m = melder;
    }
    if (m) m(text);
}

namespace naht {

void listengrenze_setzen(std::uint64_t eintraege, std::uint64_t namen_bytes) {
    liste_eintraege = eintraege ? eintraege : LISTE_EINTRAEGE;
    liste_bytes = namen_bytes ? namen_bytes : LISTE_BYTES;
}

}  // namespace naht

std::string versteckt_daneben(std::string_view pfad, std::string_view marke) {
    auto [ordner, name] = ordner_und_name(pfad);
    constexpr std::size_t GRENZE = 255;  // bytes of one name on nearly every file system
    // The 2 stands for the two dots of ".name.marke". A mark of 17 bytes leaves 236 for the name,
    // 255 in total. The comparison comes first because the subtraction is unsigned and would wrap
    // for an overlong mark.
    const std::size_t platz = GRENZE > marke.size() + 2 ? GRENZE - marke.size() - 2 : 0;
    if (name.size() > platz) {
        // `name[n]` is the first byte to be dropped. While it is a UTF-8 continuation byte the cut
        // moves back, so no character is split: with a two-byte character at 235 and 236 and room
        // for 236 bytes, the cut ends at 235.
        std::size_t n = platz;
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
        name = name.substr(0, n);
    }
    return fmt::format("{}.{}.{}", ordner, name, marke);
}

bool name_zulaessig(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

void melder_setzen(std::function<void(std::string_view)> m) {
    std::lock_guard l(melder_m);
    melder = std::move(m);
}

Ergebnis<Attribute> Sitzung::stat(std::string_view pfad, bool folgen) {
    // Without `folgen` a link is described itself, so a link whose target is missing still counts
    // as existing. `umbenennen` relies on that.
    auto e = anfrage(folgen ? STAT : LSTAT, pfad_body(pfad));
    if (!e) return std::unexpected(e.error());
    auto a = warten(std::move(*e), text_aus(pfad));
    if (!a) return std::unexpected(a.error());
    if (a->typ != ATTRS) return std::unexpected(unerwartet());
    Leser l(a->daten);
    return attribute(l);
}

Ergebnis<std::string> Sitzung::realpath(std::string_view pfad) {
    auto e = anfrage(REALPATH, pfad_body(pfad));
    if (!e) return std::unexpected(e.error());
    auto a = warten(std::move(*e), text_aus(pfad));
    if (!a) return std::unexpected(a.error());
    auto n = erster_name(*a);
    if (!n) return std::unexpected(n.error());
    return text_aus(*n);
}

Ergebnis<std::vector<Eintrag>> Sitzung::auflisten(std::string_view ordner, std::atomic<std::uint64_t>* zaehler,
                                                 const std::atomic<bool>* abbruch) {
    const std::string text = text_aus(ordner);
    auto griff = handle(OPENDIR, pfad_body(ordner), text, abbruch);
    if (!griff) return std::unexpected(griff.error());
    const std::string lesen_body = Schreiber().string(griff->handle).nehmen();
    const std::uint64_t max_eintraege = liste_eintraege.load(), max_bytes = liste_bytes.load();
    std::vector<std::pair<std::string, Attribute>> gelesen;
    std::optional<SftpFehler> fehler;
    // Every name counts, the skipped ones too: a server that never sends the end must not keep us forever.
    std::uint64_t namen = 0, bytes = 0;
    // Errors inside the loop are stored in `fehler` instead of being returned, so that every way
    // out passes the closing of the handle below.
    for (;;) {
        if (abbruch && abbruch->load()) {
            fehler = SftpFehler{"abgebrochen", IoArt::Interrupted};
            break;
        }
        // The handle means something only on the connection that issued it, so each READDIR is
        // bound to that connection.
        auto e = anfrage_bei(griff->verbindung, READDIR, lesen_body, abbruch);
        if (!e) {
            fehler = e.error();
            break;
        }
        auto a = e->abwarten(abbruch);
        if (!a) {
            fehler = a.error();
            break;
        }
        if (a->typ == NAME) {
            Leser l(a->daten);
            auto zahl = l.u32();
            if (!zahl) {
                fehler = zahl.error();
                break;
            }
            // The count comes from the server, so no memory is reserved by it. A `break` in here
            // leaves only this inner loop; the check after it ends the outer one.
            for (std::uint32_t i = 0; i < *zahl && !fehler; ++i) {
                auto name = l.string();
                if (!name) {
                    fehler = name.error();
                    break;
                }
                // The long text form is not used, but it has to be read past to reach the
                // attributes.
                if (auto lang = l.string_ansicht(); !lang) {
                    fehler = lang.error();
                    break;
                }
                auto attr = attribute(l);
                if (!attr) {
                    fehler = attr.error();
                    break;
                }
                bytes += name->size();
                // Passing a bound fails the whole listing instead of returning a shortened one.
                // With a bound of 10,000,000 that happens at name 10,000,001.
                if (++namen > max_eintraege || bytes > max_bytes) {
                    fehler = SftpFehler{namen > max_eintraege
                                            ? fmt::format("{}: Ordner zu groß, mehr als {} Einträge", text,
                                                          mit_punkten(max_eintraege))
                                            : fmt::format("{}: Ordner zu groß, mehr als {} an Namen", text,
                                                          bytes_text(max_bytes)),
                                        IoArt::InvalidData};
                    break;
                }
                // Skipped before the name check, which would otherwise report these two ordinary
                // entries as refused.
                if (*name == "." || *name == "..") continue;
                // A name that could leave its folder once joined to a path never becomes an entry.
                if (!name_zulaessig(*name)) {
                    if (erstmals_abgewiesen(text, *name))
                        melden(fmt::format("SFTP: Name „{}“ in {} abgewiesen", text_aus(*name), text));
                    continue;
                }
                gelesen.emplace_back(std::move(*name), *attr);
                // Counts accepted entries while the listing is still running, so another thread
                // can show progress.
                if (zaehler) zaehler->fetch_add(1);
            }
            if (fehler) break;
        } else if (a->typ == STATUS) {
            Leser l(a->daten);
            auto code = l.u32();
            // A status without a readable code is treated as 4, the protocol's general failure.
            // Code 1 is end of file, the normal end of a listing.
            std::uint32_t c = code ? *code : 4;
            if (c == 1) break;
            std::string meldung;
            if (code) {
                if (auto m = l.string_ansicht()) meldung = text_aus(*m);
            }
            fehler = status_fehler(c, meldung, text);
            break;
        } else {
            fehler = unerwartet();
            break;
        }
    }
    schliessen(std::move(*griff), abbruch);
    if (fehler) return std::unexpected(std::move(*fehler));

    // Link targets: all STATs go out before the first answer is awaited.
    std::string basis(ordner);
    if (basis.empty() || basis.back() != '/') basis += '/';
    std::vector<std::pair<std::size_t, Empfang>> offen;
    for (std::size_t i = 0; i < gelesen.size(); ++i) {
        if (!gelesen[i].second.ist_link()) continue;
        // STAT follows the link, while the listed attributes describe the link itself. A request
        // that cannot be sent is passed over and its entry simply has no target attributes.
        auto e = anfrage(STAT, pfad_body(basis + gelesen[i].first));
        if (e) offen.emplace_back(i, std::move(*e));
    }
    std::vector<std::optional<Attribute>> ziele(gelesen.size());
    for (auto& [i, e] : offen) {
        auto a = e.abwarten(abbruch);
        // Only an interruption ends the listing here. Any other error, such as a link to nowhere,
        // leaves `ziele[i]` empty and keeps the entry.
        if (!a && a.error().art == IoArt::Interrupted) return std::unexpected(a.error());
        if (!a || a->typ != ATTRS) continue;
        Leser l(a->daten);
        if (auto attr = attribute(l)) ziele[i] = *attr;
    }
    std::vector<Eintrag> raus;
    raus.reserve(gelesen.size());
    for (std::size_t i = 0; i < gelesen.size(); ++i)
        raus.push_back(eintrag(std::move(gelesen[i].first), gelesen[i].second, ziele[i]));
    return raus;
}

Ergebnis<void> Sitzung::umbenennen(std::string_view alt, std::string_view neu, bool ersetzen) {
    // The old name comes before the new one. The extended request carries the same two strings
    // after its own name, so this body is reused there.
    const std::string body = Schreiber().string(alt).string(neu).nehmen();
    const std::string text = text_aus(neu);
    if (ersetzen && posix_rename_) {
        return ohne_daten(*this, EXTENDED, Schreiber().string(POSIX_RENAME).roh(body).nehmen(), neu);
    }
    if (ersetzen) {
        // Without an atomic replace the old target is moved aside first and only removed once the new one
        // stands; on failure it is put back. Removing it first could lose it when the rename then fails.
        auto da = stat(neu, false);
        if (da && da->ist_ordner()) return datei_loeschen(neu);  // refused by the server: both names stay
        if (da) {
            static std::atomic<std::uint32_t> zaehler{0};
            std::string beiseite;
            // At most ten names are tried; the random part and the process-wide counter make even
            // a second try unlikely.
            for (int versuch = 0;; ++versuch) {
                beiseite = versteckt_daneben(
                    neu, fmt::format("lk-alt-{:08x}-{}", std::random_device{}(), zaehler.fetch_add(1)));
                if (!stat(beiseite, false) || versuch > 8) break;
            }
            // A failure here returns before `alt` has been touched.
            if (auto r = ohne_daten(*this, RENAME, Schreiber().string(neu).string(beiseite).nehmen(), neu); !r)
                return r;
            if (auto r = ohne_daten(*this, RENAME, body, neu); !r) {
                // Even when the old file is put back, the caller gets the error of the failed
                // rename, not a success.
                auto zurueck = ohne_daten(*this, RENAME, Schreiber().string(beiseite).string(neu).nehmen(), neu);
                if (!zurueck) {
                    melden(fmt::format("SFTP: {} liegt noch unter {}", text, text_aus(beiseite)));
                    // The old file is now under a name the caller does not know, so the error must
                    // carry it.
                    return std::unexpected(SftpFehler{
                        fmt::format("{} (die alte Datei liegt jetzt unter {})", r.error().meldung, text_aus(beiseite)),
                        r.error().art});
                }
                return r;
            }
            // The new file already stands under its name, so a leftover old one is only reported
            // and the call still succeeds.
            if (auto weg = datei_loeschen(beiseite); !weg)
                melden(fmt::format("SFTP: alte Fassung {} nicht entfernt: {}", text_aus(beiseite), weg.error().meldung));
            return {};
        }
    }
    auto r = ohne_daten(*this, RENAME, body, neu);
    if (r) return r;
    // The protocol's general failure does not say that the name is taken, so the target is looked
    // up afterwards to give the caller `AlreadyExists`.
    if (!ersetzen && stat(neu, false))
        return std::unexpected(
            SftpFehler{fmt::format("{}: gibt es schon ({})", text, r.error().meldung), IoArt::AlreadyExists});
    return r;
}

Ergebnis<void> Sitzung::datei_loeschen(std::string_view pfad) { return ohne_daten(*this, REMOVE, pfad_body(pfad), pfad); }

Ergebnis<void> Sitzung::ordner_anlegen(std::string_view pfad) {
    // The request has to carry an attribute block; an empty one leaves the permissions to the
    // server.
    return ohne_daten(*this, MKDIR, Schreiber().string(pfad).roh(attribute_leer()).nehmen(), pfad);
}

Ergebnis<void> Sitzung::ordner_loeschen(std::string_view pfad) { return ohne_daten(*this, RMDIR, pfad_body(pfad), pfad); }

Ergebnis<std::string> Sitzung::verweis_lesen(std::string_view pfad) {
    auto e = anfrage(READLINK, pfad_body(pfad));
    if (!e) return std::unexpected(e.error());
    auto a = warten(std::move(*e), text_aus(pfad));
    if (!a) return std::unexpected(a.error());
    return erster_name(*a);
}

Ergebnis<void> Sitzung::verweis_anlegen(std::string_view pfad, std::string_view ziel) {
    // The target goes before the path of the new link. OpenSSH servers expect this order, the
    // reverse of the protocol draft.
    return ohne_daten(*this, SYMLINK, Schreiber().string(ziel).string(pfad).nehmen(), pfad);
}

Ergebnis<void> Sitzung::attribute_setzen(std::string_view pfad, std::optional<std::uint32_t> rechte,
                                         std::optional<std::pair<std::uint32_t, std::uint32_t>> zeiten) {
    if (!rechte && !zeiten) return {};
    Schreiber w;
    // The flags announce which fields follow, and the fields must come in this order: permissions
    // alone give 0x4 and one number, both give 0xC and three numbers.
    w.string(pfad).u32((rechte ? 0x4u : 0u) | (zeiten ? 0x8u : 0u));
    // Keeps the permission bits with setuid, setgid and sticky and drops the file type: octal
    // 100644 becomes 644.
    if (rechte) w.u32(*rechte & 0xFFF);
    if (zeiten) w.u32(zeiten->first).u32(zeiten->second);
    return ohne_daten(*this, SETSTAT, w.nehmen(), pfad);
}

}  // namespace lk_vfs::sftp
