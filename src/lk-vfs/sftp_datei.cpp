// Remote files and pipelined transfers.
#include "lk-vfs/sftp_datei.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <random>
#include <utility>

namespace lk_vfs::sftp {

namespace {

// Cap on the read-ahead of lesen. The window starts at 2 pieces after a jump and doubles with each
// piece read in sequence: 2, 4, 8, 16, 32.
constexpr std::size_t FENSTER_MAX = 32;
// Limit on requests sent but not yet answered, used by the transfers and by the buffered writes of
// ServerDatei.
constexpr std::size_t IM_FLUG = 32;
// Compared with ">", so the write buffer goes out once it holds 262,144 bytes or more, which is
// eight pieces of 32 KiB.
constexpr std::size_t SCHREIB_SCHWELLE = 262'143;
constexpr std::size_t SCHUB = 8;  // requests a transfer sends with one write

// Asks for a full piece even near the end of the file; the caller has to cope with a shorter reply
// or an end-of-file status.
std::string lese_body(std::string_view handle, std::uint64_t ab) {
    return Schreiber().string(handle).u64(ab).u32(STUECK).nehmen();
}

SftpFehler abgebrochen() { return {"abgebrochen", IoArt::Interrupted}; }

// The answer to a WRITE: STATUS 0 is success.
Ergebnis<void> schreib_antwort(Ergebnis<Antwort> a, std::string_view pfad) {
    if (!a) return std::unexpected(a.error());
    if (a->typ != STATUS) return std::unexpected(unerwartet());
    Leser l(a->daten);
    auto code = l.u32();
    if (!code) return std::unexpected(SftpFehler::zu_kurz());
    if (*code == 0) return {};
    // The server's message is optional here: if it cannot be read, the error is built from the
    // code alone with an empty text.
    auto m = l.string_ansicht();
    return std::unexpected(status_fehler(*code, m ? text_aus(*m) : std::string(), pfad, Vorgang::Schreiben));
}

}  // namespace

// ---- ServerDatei ----

Ergebnis<ServerDatei> ServerDatei::oeffnen(std::shared_ptr<Sitzung> s, std::string_view pfad) {
    // The size is asked before opening because suchen needs it for jumps from the end and
    // nachfuellen for the limit of its read-ahead. A server that reports no size leaves it at 0,
    // which nachfuellen treats specially.
    auto attr = s->stat(pfad, true);
    if (!attr) return std::unexpected(attr.error());
    auto g = s->handle(OPEN, Schreiber().string(pfad).u32(OEFFNEN_LESEN).roh(attribute_leer()).nehmen(), text_aus(pfad));
    if (!g) return std::unexpected(g.error());
    ServerDatei d;
    d.griff_ = std::move(*g);
    d.pfad_ = text_aus(pfad);
    d.sitzung_ = std::move(s);
    d.groesse_ = attr->groesse.value_or(0);
    // Set last, once the handle and its connection are in place, because the destructor sends a
    // CLOSE for an object marked open.
    d.offen_ = true;
    return d;
}

// Unlike oeffnen this asks for no size first; groesse_ then grows with what schreiben appends.
Ergebnis<ServerDatei> ServerDatei::anlegen(std::shared_ptr<Sitzung> s, std::string_view pfad, std::uint32_t rechte) {
    auto g = s->handle(OPEN,
                       Schreiber().string(pfad).u32(OEFFNEN_NEU_LESEN_SCHREIBEN).roh(attribute_rechte(rechte)).nehmen(),
                       text_aus(pfad));
    if (!g) return std::unexpected(g.error());
    ServerDatei d;
    d.griff_ = std::move(*g);
    d.pfad_ = text_aus(pfad);
    d.sitzung_ = std::move(s);
    d.offen_ = true;
    return d;
}

// Clearing offen_ in the source is the point of writing this by hand: a defaulted move would copy
// the flag, and both objects would send a CLOSE for the same handle.
ServerDatei::ServerDatei(ServerDatei&& o) noexcept
    : griff_(std::move(o.griff_)),
      pfad_(std::move(o.pfad_)),
      schreib_puffer_(std::move(o.schreib_puffer_)),
      schreib_start_(o.schreib_start_),
      schreibend_(std::move(o.schreibend_)),
      lese_puffer_(std::move(o.lese_puffer_)),
      lese_start_(o.lese_start_),
      vorlesen_(std::move(o.vorlesen_)),
      sitzung_(std::move(o.sitzung_)),
      position_(o.position_),
      groesse_(o.groesse_),
      naechster_(o.naechster_),
      fenster_(o.fenster_),
      geschlossen_(o.geschlossen_),
      offen_(std::exchange(o.offen_, false)) {}

ServerDatei::~ServerDatei() {
    // A moved-from object has given its connection away and a closed one has sent its CLOSE
    // already, so neither may go on to the request below.
    if (!offen_ || geschlossen_) return;
    vorlesen_.clear();
    schreibend_.clear();
    // Closed without waiting; unsent data is lost (writers call schliessen).
    (void)Sitzung::anfrage_bei(griff_.verbindung, CLOSE, Schreiber().string(griff_.handle).nehmen());
}

Ergebnis<void> ServerDatei::warte_schreiben(Empfang e) { return schreib_antwort(e.abwarten(), pfad_); }

// Sends the buffer as WRITEs of at most one piece each without waiting for their answers, unless
// too many are outstanding. With a start of 100,000, 70,000 buffered bytes and pieces of 32,768,
// the writes go to 100,000, 132,768 and 165,536 (the last with 4,464 bytes), and the start moves
// to 170,000.
Ergebnis<void> ServerDatei::puffer_senden() {
    std::string puffer = std::move(schreib_puffer_);
    // A moved-from string has an unspecified value, so it is emptied explicitly before schreiben
    // appends to it again.
    schreib_puffer_.clear();
    for (std::size_t ab = 0; ab < puffer.size(); ab += STUECK) {
        std::string_view stueck = std::string_view(puffer).substr(ab, STUECK);
        const std::string kopf = Schreiber().string(griff_.handle).u64(schreib_start_ + ab).u32(static_cast<std::uint32_t>(stueck.size())).nehmen();
        const Sitzung::Teil teil{WRITE, kopf, stueck};
        std::vector<Empfang> e;
        if (auto r = Sitzung::anfragen_bei(griff_.verbindung, std::span(&teil, 1), e); !r) return std::unexpected(r.error());
        schreibend_.push_back(std::move(e.front()));
        // Waits for the oldest answer first. An error found here may belong to a piece sent by a
        // much earlier schreiben, so a failing call does not say that its own data were refused.
        while (schreibend_.size() > IM_FLUG) {
            auto alt = std::move(schreibend_.front());
            schreibend_.pop_front();
            if (auto r = warte_schreiben(std::move(alt)); !r) return r;
        }
    }
    // Moved on only after the loop, since the offsets inside it are computed from the old start.
    // Afterwards a write that continues at the same position is recognised by schreiben as
    // adjoining.
    schreib_start_ += puffer.size();
    return {};
}

Ergebnis<void> ServerDatei::schreiben_abwarten() {
    while (!schreibend_.empty()) {
        auto e = std::move(schreibend_.front());
        schreibend_.pop_front();
        if (auto r = warte_schreiben(std::move(e)); !r) {
            // The first error ends the wait and drops the remaining receivers, so a later call
            // does not report answers belonging to the same failed run.
            schreibend_.clear();
            return r;
        }
    }
    return {};
}

// Tops the read-ahead up to the current window, asking at most one piece past the known size so
// that one request meets the end. For a size of 100,000 and pieces of 32,768 the limit is 132,768,
// and reading from 0 asks at 0, 32,768, 65,536, 98,304 and 131,072.
Ergebnis<void> ServerDatei::nachfuellen() {
    // With a size of 0, which may also mean that the server gave none, the extra 1 lets a request
    // at the offset STUECK through as well as the one at 0.
    std::uint64_t grenze = groesse_ + STUECK + (groesse_ == 0 ? 1 : 0);
    while (vorlesen_.size() < fenster_ && naechster_ < grenze) {
        auto e = Sitzung::anfrage_bei(griff_.verbindung, READ, lese_body(griff_.handle, naechster_));
        if (!e) return std::unexpected(e.error());
        vorlesen_.emplace_back(naechster_, std::move(*e));
        naechster_ += STUECK;
    }
    return {};
}

std::expected<std::size_t, IoFehler> ServerDatei::lesen(std::span<char> ziel) {
    // The 0 here means that nothing was asked for; for a non-empty target 0 means the end of the
    // file.
    if (ziel.empty()) return 0;
    // Buffered or unanswered writes are finished first, so that a read sees the bytes written
    // before it through this object.
    if (!schreib_puffer_.empty() || !schreibend_.empty()) {
        if (auto r = puffer_senden(); !r) return std::unexpected(r.error().als_io());
        if (auto r = schreiben_abwarten(); !r) return std::unexpected(r.error().als_io());
    }
    // A pass either serves the caller from the buffered piece and returns, or takes one reply into
    // the buffer and tries again. The caller may get fewer bytes than asked, because a single call
    // does not join two pieces.
    for (;;) {
        // The buffer covers lese_start_ up to, but not including, its end. With a start of 32,768,
        // 32,768 bytes held and the position at 40,000, copying begins at 7,232 and at most 25,536
        // bytes are given out.
        if (position_ >= lese_start_ && position_ < lese_start_ + lese_puffer_.size()) {
            std::size_t ab = static_cast<std::size_t>(position_ - lese_start_);
            std::size_t n = std::min(ziel.size(), lese_puffer_.size() - ab);
            std::memcpy(ziel.data(), lese_puffer_.data() + ab, n);
            position_ += n;
            return n;
        }
        // The next outstanding reply starts exactly where the reader stands, so reading is
        // sequential and a larger window pays off. Otherwise the position has jumped or nothing is
        // outstanding: the old requests are given up and reading restarts small at the new
        // position.
        if (!vorlesen_.empty() && vorlesen_.front().first == position_) {
            fenster_ = std::min<std::uint32_t>(fenster_ * 2, FENSTER_MAX);
        } else {
            vorlesen_.clear();
            naechster_ = position_;
            fenster_ = 2;
        }
        // The refill comes before waiting for the first reply, so the further requests are already
        // on their way during that wait.
        if (auto r = nachfuellen(); !r) return std::unexpected(r.error().als_io());
        // Nothing was asked because the position lies at or beyond the limit of nachfuellen, which
        // counts as the end of the file.
        if (vorlesen_.empty()) return 0;
        auto [ab, e] = std::move(vorlesen_.front());
        vorlesen_.pop_front();
        auto a = e.abwarten();
        if (!a) return std::unexpected(a.error().als_io());
        if (a->typ == STATUS) {
            Leser l(a->daten);
            auto code = l.u32();
            if (!code) return std::unexpected(SftpFehler::zu_kurz().als_io());
            // Status 1 is SFTP's end of file. The requests behind it are dropped, so a later read
            // starts afresh at its position.
            if (*code == 1) {
                vorlesen_.clear();
                return 0;
            }
            return std::unexpected(status_fehler(*code, "", pfad_).als_io());
        }
        if (a->typ != DATA) return std::unexpected(unerwartet().als_io());
        Leser l(a->daten);
        auto daten = l.string();
        if (!daten) return std::unexpected(daten.error().als_io());
        lese_puffer_ = std::move(*daten);
        lese_start_ = ab;
        // The requests behind a short reply assumed a full piece and would leave a gap. If the
        // piece at 65,536 brings only 1,000 bytes, reading ahead starts again at 66,536 instead of
        // going on with 98,304.
        if (lese_puffer_.size() < STUECK) {
            vorlesen_.clear();
            naechster_ = ab + lese_puffer_.size();
            if (auto r = nachfuellen(); !r) return std::unexpected(r.error().als_io());
        }
        // An empty DATA reply is taken as the end too; looping on it would ask for the same offset
        // again and again.
        if (lese_puffer_.empty()) return 0;
        if (position_ < lese_start_) {
            // Cannot happen for replies in request order; guards the copy above.
            return std::unexpected(IoFehler{IoArt::InvalidData, 0, "Lücke beim Lesen"});
        }
    }
}

// Takes the data into the buffer and reports them as written at once. A refusal by the server
// therefore shows up only in a later call that waits for answers, such as leeren or schliessen;
// the caller must not skip these if it wants to know.
std::expected<std::size_t, IoFehler> ServerDatei::schreiben(std::string_view daten) {
    if (daten.empty()) return 0;
    // What was read or asked ahead may overlap the bytes about to change, so it is thrown away.
    lese_puffer_.clear();
    vorlesen_.clear();
    // The buffer holds one contiguous run. If it starts at 0 with 500 bytes and the caller has
    // jumped back to 200, the 500 bytes are sent first and a new run starts at 200.
    if (position_ != schreib_start_ + schreib_puffer_.size()) {
        if (auto r = puffer_senden(); !r) return std::unexpected(r.error().als_io());
        schreib_start_ = position_;
    }
    schreib_puffer_.append(daten);
    position_ += daten.size();
    // Counts unsent bytes too, so that a jump from the end and the read-ahead limit fit what has
    // been written here.
    groesse_ = std::max(groesse_, position_);
    if (schreib_puffer_.size() > SCHREIB_SCHWELLE) {
        if (auto r = puffer_senden(); !r) return std::unexpected(r.error().als_io());
    }
    return daten.size();
}

std::expected<void, IoFehler> ServerDatei::alles_schreiben(std::string_view daten) {
    // The schreiben above takes a non-empty piece whole or fails, so one pass is enough; the check
    // for 0 keeps the loop from spinning if nothing is taken.
    while (!daten.empty()) {
        auto w = schreiben(daten);
        if (!w) return std::unexpected(w.error());
        if (*w == 0) return std::unexpected(IoFehler::eigen(IoArt::Other, "failed to write whole buffer"));
        daten.remove_prefix(*w);
    }
    return {};
}

// Moves only the local position and sends nothing. A target beyond the end is accepted, one below
// 0 or above the 64-bit range is refused, and the position then stays as it was.
std::expected<std::uint64_t, IoFehler> ServerDatei::suchen(Ursprung ursprung, std::int64_t abstand) {
    std::uint64_t basis = ursprung == Ursprung::Anfang ? 0 : ursprung == Ursprung::Ende ? groesse_ : position_;
    bool falsch = false;
    std::uint64_t ziel = 0;
    if (abstand < 0) {
        // Negating the smallest 64-bit value directly would overflow, so 1 is added before the
        // negation and again in unsigned arithmetic: -5 becomes 4 and then 5, and the smallest
        // value becomes 2^63.
        auto weg = static_cast<std::uint64_t>(-(abstand + 1)) + 1;
        falsch = weg > basis;
        ziel = basis - (falsch ? 0 : weg);
    } else {
        auto dazu = static_cast<std::uint64_t>(abstand);
        falsch = dazu > std::numeric_limits<std::uint64_t>::max() - basis;
        ziel = basis + (falsch ? 0 : dazu);
    }
    if (falsch) return std::unexpected(IoFehler{IoArt::InvalidInput, 0, "Sprung vor den Anfang der Datei"});
    position_ = ziel;
    return position_;
}

std::expected<void, IoFehler> ServerDatei::leeren() {
    if (auto r = puffer_senden(); !r) return std::unexpected(r.error().als_io());
    if (auto r = schreiben_abwarten(); !r) return std::unexpected(r.error().als_io());
    return {};
}

// CLOSE is sent even after a failed write, so that the server's handle is released. The write
// error takes precedence in the result, because it tells the caller that data are missing.
Ergebnis<void> ServerDatei::schliessen() {
    std::optional<SftpFehler> fehler;
    if (auto r = puffer_senden(); !r) fehler = r.error();
    if (!fehler) {
        if (auto r = schreiben_abwarten(); !r) fehler = r.error();
    }
    schreibend_.clear();
    vorlesen_.clear();
    // Set before the CLOSE goes out: if sending it fails, the destructor must not try a second
    // time.
    geschlossen_ = true;
    Ergebnis<void> zu;
    auto e = Sitzung::anfrage_bei(griff_.verbindung, CLOSE, Schreiber().string(griff_.handle).nehmen());
    if (!e) {
        zu = std::unexpected(e.error());
    } else if (auto a = Sitzung::warten(std::move(*e), pfad_); !a) {
        zu = std::unexpected(a.error());
    }
    if (fehler) return std::unexpected(*fehler);
    return zu;
}

// ---- Transfers ----

Ergebnis<std::uint64_t> Sitzung::herunterladen(std::string_view pfad, Senke& senke, const std::atomic<bool>* abbruch,
                                               const Fortschritt& fortschritt) {
    return herunterladen_ab(pfad, 0, senke, abbruch, fortschritt);
}

Ergebnis<std::uint64_t> Sitzung::herunterladen_ab(std::string_view pfad, std::uint64_t ab, Senke& senke,
                                                  const std::atomic<bool>* abbruch, const Fortschritt& fortschritt) {
    // The qualified name reaches the free function; unqualified, the call would find this member
    // again. Without a known size the transfer starts with the full window.
    return sftp::herunterladen_ab(*this, pfad, ab, senke, abbruch, fortschritt, std::nullopt);
}

Ergebnis<std::uint64_t> herunterladen_ab(Sitzung& sitzung, std::string_view pfad, std::uint64_t ab, Senke& senke,
                                         const std::atomic<bool>* abbruch, const Fortschritt& fortschritt,
                                         std::optional<std::uint64_t> groesse) {
    const std::string text = text_aus(pfad);
    auto griff = sitzung.handle(OPEN, Schreiber().string(pfad).u32(OEFFNEN_LESEN).roh(attribute_leer()).nehmen(), text,
                                abbruch);
    if (!griff) return std::unexpected(griff.error());
    // Outstanding reads with their offsets, in ascending order; replies are taken from the front
    // whatever order they arrive in.
    std::deque<std::pair<std::uint64_t, Empfang>> flug;
    // Replies whose data wait to go to the sink, in file order: consecutive replies that are already there
    // are written with one call. The progress callback still sees the end of every reply.
    std::vector<std::pair<Antwort, std::size_t>> wartend;  // the reply and its data's length (after the u32)
    std::vector<std::string_view> stuecke;
    // End of the data the sink has accepted, which is what the progress callback sees. It lags
    // behind geschrieben in lauf, which also counts replies still waiting in wartend.
    std::uint64_t abgelegt = ab;
    auto senke_fehler = [](const IoFehler& f) { return SftpFehler{f.text, f.art}; };
    auto spuelen = [&]() -> Ergebnis<void> {
        if (wartend.empty()) return {};
        stuecke.clear();
        // The views point into the waiting replies, past the 4 bytes of the length field.
        for (auto& [a, n] : wartend) stuecke.push_back(std::string_view(a.daten).substr(4, n));
        auto r = senke.schreiben_v(stuecke);
        // Emptied before the result is checked, so that the final flush after a failure does not
        // hand the same pieces to the sink again. The views in stuecke dangle from here on; only
        // their sizes are used below.
        wartend.clear();
        if (!r) return std::unexpected(senke_fehler(r.error()));
        for (auto s : stuecke) {
            abgelegt += s.size();
            if (fortschritt) fortschritt(abgelegt);
        }
        return {};
    };
    // A lambda, so that its many early returns still pass through the flush, the dropping of
    // receivers and the closing of the handle below.
    auto lauf = [&]() -> Ergebnis<std::uint64_t> {
        std::uint64_t naechster = ab, geschrieben = ab;
        bool ende = false, kurz = false;
        // The listed size's reads and one more that finds the end; the full window once the file proves longer.
        std::size_t fenster = IM_FLUG;
        // For 100,000 bytes and pieces of 32,768 that is 4 reads plus 1, so a window of 5. If the
        // size is not beyond the starting offset, a single request looks for the end.
        if (groesse)
            fenster = static_cast<std::size_t>(
                std::min<std::uint64_t>(IM_FLUG, (*groesse > ab ? (*groesse - ab + STUECK - 1) / STUECK : 0) + 1));
        // Takes the data of a DATA reply (already checked); writes when the batch is full or `jetzt`.
        auto ablegen = [&](Antwort&& a, std::size_t n, bool jetzt) -> Ergebnis<void> {
            geschrieben += n;
            // The length is passed along instead of a view of the data, since moving a reply with
            // a short string moves its bytes too.
            wartend.emplace_back(std::move(a), n);
            if (jetzt || wartend.size() >= SCHUB) return spuelen();
            return {};
        };
        std::vector<std::string> koepfe;
        std::vector<Sitzung::Teil> teile;
        std::vector<Empfang> empfang;
        while (!kurz) {
            // The window is refilled a few requests at a time, each batch with one write.
            if (!ende && flug.empty() && naechster != ab) fenster = IM_FLUG;
            // Refills when a whole batch fits: with a window of 32 that is at 24 or fewer
            // outstanding. A window smaller than a batch is refilled only when it has run empty,
            // so 5 requests sent for a small file are not topped up while they are being answered.
            if (!ende && flug.size() + std::min(SCHUB, fenster) <= fenster) {
                koepfe.clear(), teile.clear(), empfang.clear();
                while (flug.size() + koepfe.size() < fenster) {
                    koepfe.push_back(lese_body(griff->handle, naechster + koepfe.size() * STUECK));
                }
                // Built only after koepfe is complete. The parts hold views of its strings, and a
                // growing vector could move short strings away from under them.
                for (const auto& k : koepfe) teile.push_back({READ, k, {}});
                if (auto r = Sitzung::anfragen_bei(griff->verbindung, teile, empfang, abbruch); !r)
                    return std::unexpected(r.error());
                // One receiver was appended per request in the same order, so counting the offset
                // up by a piece each time pairs them correctly.
                for (auto& e : empfang) {
                    flug.emplace_back(naechster, std::move(e));
                    naechster += STUECK;
                }
            }
            // Reached once the end was seen, because no new requests are sent then.
            if (flug.empty()) break;
            auto [offset, e] = std::move(flug.front());
            flug.pop_front();
            // Checked even if replies are already here; otherwise a cancelled transfer would go on
            // writing whatever had arrived.
            if (abbruch && abbruch->load()) return std::unexpected(abgebrochen());
            auto a = e.abwarten(abbruch);
            if (!a) return std::unexpected(a.error());
            Leser l(a->daten);
            if (a->typ == STATUS) {
                auto code = l.u32();
                if (!code) return std::unexpected(SftpFehler::zu_kurz());
                if (*code == 1) {
                    // Requests behind the end can only meet the end as well, so they are dropped,
                    // and the next pass leaves the loop.
                    if (offset >= geschrieben) {
                        flug.clear();
                        ende = true;
                    }
                    continue;
                }
                return std::unexpected(status_fehler(*code, "", text));
            }
            if (a->typ != DATA) return std::unexpected(unerwartet());
            auto daten = l.string_ansicht();
            if (!daten) return std::unexpected(daten.error());
            // The sink gets bytes without offsets, so a gap would shift everything after it.
            if (offset != geschrieben) return std::unexpected(SftpFehler{"Lücke beim Lesen", IoArt::InvalidData});
            const bool kurz_gelesen = daten->size() < STUECK;
            // Written now unless the next reply is there already and can join the same write.
            const bool jetzt = kurz_gelesen || flug.empty() || !flug.front().second.bereit();
            if (auto r = ablegen(std::move(*a), daten->size(), jetzt); !r) return std::unexpected(r.error());
            // As the following requests start a full piece further on, their replies cannot be
            // joined to this one. They are given up and the loop below continues at geschrieben,
            // the actual end of the data.
            if (kurz_gelesen) {
                flug.clear();
                kurz = true;
            }
        }
        // After a short read the rest is fetched one request at a time.
        while (kurz) {
            auto e = Sitzung::anfrage_bei(griff->verbindung, READ, lese_body(griff->handle, geschrieben), abbruch);
            if (!e) return std::unexpected(e.error());
            auto a = e->abwarten(abbruch);
            if (!a) return std::unexpected(a.error());
            Leser l(a->daten);
            if (a->typ == DATA) {
                if (abbruch && abbruch->load()) return std::unexpected(abgebrochen());
                auto daten = l.string_ansicht();
                if (!daten) return std::unexpected(daten.error());
                // Empty data end the loop like status 1; a merely short reply does not, the next
                // request just starts behind it.
                if (daten->empty()) break;
                if (auto r = ablegen(std::move(*a), daten->size(), true); !r) return std::unexpected(r.error());
            } else if (a->typ == STATUS) {
                auto code = l.u32();
                if (!code) return std::unexpected(SftpFehler::zu_kurz());
                if (*code == 1) break;
                return std::unexpected(status_fehler(*code, "", text));
            } else {
                return std::unexpected(unerwartet());
            }
        }
        // Replies may still be waiting if the end-of-file status was already there when the last
        // data were taken.
        if (auto r = spuelen(); !r) return std::unexpected(r.error());
        if (auto r = senke.leeren(); !r) return std::unexpected(senke_fehler(r.error()));
        // An offset in the file, not a count: resuming at 1,000 and receiving 500 bytes gives
        // 1,500.
        return geschrieben;
    };
    auto ergebnis = lauf();
    // What arrived before a failure still goes to the sink, as it would have without the batching.
    if (!ergebnis) (void)spuelen();
    flug.clear();
    Sitzung::schliessen(std::move(*griff), abbruch);
    return ergebnis;
}

Ergebnis<std::uint64_t> Sitzung::hochladen(Quelle& quelle, std::string_view pfad, std::uint32_t rechte,
                                           const std::atomic<bool>* abbruch, const Fortschritt& fortschritt) {
    auto body = Schreiber().string(pfad).u32(OEFFNEN_NEU_SCHREIBEN).roh(attribute_rechte(rechte)).nehmen();
    return hochladen_mit(body, pfad, 0, quelle, abbruch, fortschritt);
}

Ergebnis<std::uint64_t> Sitzung::weiter_hochladen(Quelle& quelle, std::string_view pfad, std::uint64_t ab,
                                                  const std::atomic<bool>* abbruch, const Fortschritt& fortschritt) {
    // Opens without setting permissions and writes from `ab` on. The source is not moved, so the
    // caller must have it positioned at the matching byte.
    auto body = Schreiber().string(pfad).u32(OEFFNEN_SCHREIBEN).roh(attribute_leer()).nehmen();
    return hochladen_mit(body, pfad, ab, quelle, abbruch, fortschritt);
}

Ergebnis<std::uint64_t> Sitzung::hochladen_mit(std::string_view open_body, std::string_view pfad, std::uint64_t ab,
                                               Quelle& quelle, const std::atomic<bool>* abbruch,
                                               const Fortschritt& fortschritt, bool* geoeffnet) {
    const std::string text = text_aus(pfad);
    auto griff = handle(OPEN, open_body, text, abbruch);
    if (!griff) return std::unexpected(griff.error());
    // Reported before the first byte is sent, so a caller whose transfer fails later still knows
    // that the file was opened and may need removing.
    if (geoeffnet) *geoeffnet = true;
    // Here the number is the offset at which a piece ends, ready to be reported as progress once
    // its answer arrives.
    std::deque<std::pair<std::uint64_t, Empfang>> flug;
    auto lauf = [&]() -> Ergebnis<std::uint64_t> {
        // The source is read a few chunks at a time into one block, and their WRITEs go out with one write,
        // the data straight from the block.
        std::string block;
        std::vector<std::string> koepfe;
        std::vector<Sitzung::Teil> teile;
        std::vector<Empfang> empfang;
        std::uint64_t offset = ab, bestaetigt = ab;
        bool ende = false;
        for (;;) {
            if (abbruch && abbruch->load()) return std::unexpected(abgebrochen());
            // Fills the window in whole batches: four of them make 32 outstanding writes, and then
            // eight answers must come in before the next block is read.
            while (!ende && flug.size() + SCHUB <= IM_FLUG) {
                const std::size_t platz = SCHUB * STUECK;
                std::size_t gelesen = 0;
                std::optional<SftpFehler> lesefehler;
                // Avoids zeroing the block before each read. The value returned becomes the
                // string's length, so a read error has to leave through lesefehler.
                block.resize_and_overwrite(platz, [&](char* p, std::size_t n) {
                    // A source may deliver less than asked without being at its end. Reading on
                    // until the block is full is what allows a shorter block to be taken as the
                    // end below.
                    while (gelesen < n) {
                        auto r = quelle.lesen(std::span<char>(p + gelesen, n - gelesen));
                        if (!r) {
                            if (r.error().art == IoArt::Interrupted) continue;
                            lesefehler = SftpFehler{fmt::format("Lesen auf dem Rechner: {}", r.error().text), r.error().art};
                            break;
                        }
                        if (*r == 0) break;
                        gelesen += *r;
                    }
                    return gelesen;
                });
                // What this round had read before the error is not sent.
                if (lesefehler) return std::unexpected(*lesefehler);
                if (gelesen < platz) ende = true;
                // The source ended exactly at the previous block, or was empty from the start;
                // what is left is collecting the answers.
                if (gelesen == 0) break;
                koepfe.clear(), teile.clear(), empfang.clear();
                // A block of 100,000 bytes gives three heads for 32,768 bytes and one for 1,696.
                for (std::size_t von = 0; von < gelesen; von += STUECK) {
                    const auto n = std::min<std::size_t>(STUECK, gelesen - von);
                    koepfe.push_back(Schreiber().string(griff->handle).u64(offset + von).u32(static_cast<std::uint32_t>(n)).nehmen());
                }
                // Cuts the block at the same places as the heads; substr shortens the last piece,
                // so the length in its head matches. The views are taken after koepfe has stopped
                // growing.
                for (std::size_t k = 0; k < koepfe.size(); ++k)
                    teile.push_back({WRITE, koepfe[k], std::string_view(block).substr(k * STUECK, STUECK)});
                // The next round overwrites the block, which relies on the data having been sent
                // when this call returns.
                if (auto r = anfragen_bei(griff->verbindung, teile, empfang, abbruch); !r) return std::unexpected(r.error());
                for (std::size_t k = 0; k < empfang.size(); ++k) {
                    offset += teile[k].daten.size();
                    flug.emplace_back(offset, std::move(empfang[k]));
                }
            }
            if (!flug.empty()) {
                auto [bis, e] = std::move(flug.front());
                flug.pop_front();
                // The oldest answer comes first, so progress rises steadily and counts only bytes
                // the server has confirmed.
                if (auto r = schreib_antwort(e.abwarten(abbruch), text); !r) return std::unexpected(r.error());
                bestaetigt = bis;
                if (fortschritt) fortschritt(bis);
            }
            // An empty source gets here in the first pass and yields `ab` unchanged.
            if (ende && flug.empty()) return bestaetigt;
        }
    };
    auto ergebnis = lauf();
    flug.clear();
    // After a failure the answer to CLOSE does not matter and the first error is kept.
    if (!ergebnis) {
        schliessen(std::move(*griff), abbruch);
        return ergebnis;
    }
    // After a complete transfer the CLOSE counts: if it cannot be sent or the wait for its answer
    // fails, the upload has failed. The cancel flag is not passed, so it no longer interrupts at
    // this point.
    auto e = anfrage_bei(griff->verbindung, CLOSE, Schreiber().string(griff->handle).nehmen());
    if (!e) return std::unexpected(e.error());
    if (auto a = warten(std::move(*e), text); !a) return std::unexpected(a.error());
    return ergebnis;
}

// ---- Uploads under a temporary name ----

}  // namespace lk_vfs::sftp

namespace {
// This process's id, asked once (and again in a forked child): a copy of many small files names one temporary
// file per copy.
std::atomic<pid_t> eigene_pid_merker{0};
pid_t eigene_pid() {
    // A static's initialiser runs once, so the fork handler is registered a single time however
    // many threads call this.
    static const bool nach_fork = [] {
        ::pthread_atfork(nullptr, nullptr, [] { eigene_pid_merker.store(0, std::memory_order_relaxed); });
        return true;
    }();
    (void)nach_fork;
    pid_t p = eigene_pid_merker.load(std::memory_order_relaxed);
    // Several threads may get here together; they all store the same number, so relaxed ordering
    // is enough.
    if (p == 0) {
        p = ::getpid();
        eigene_pid_merker.store(p, std::memory_order_relaxed);
    }
    return p;
}
}  // namespace

// For "bericht.pdf", process 4711 and n = 3 this gives ".bericht.pdf.lk-4711-3.tmp". The form must
// stay in step with temp_prozess, which finds the writer by the id in the name.
std::string lk_vfs::zwischen_dateiname(std::string_view name, std::uint64_t n) {
    std::string kurz = utf8_reparieren(name);
    std::size_t i = 0, zeichen = 0;
    // Counts characters and advances by whole ones, so the cut does not split a UTF-8 sequence. 40
    // characters of at most 4 bytes are 160 bytes, which with the id and counter stays below the
    // usual limit of 255.
    while (i < kurz.size() && zeichen < 40) {
        i += utf8_zeichen_bei(kurz, i).laenge;
        ++zeichen;
    }
    kurz.resize(i);
    return fmt::format(".{}.lk-{}-{}.tmp", kurz, eigene_pid(), n);
}

// The folder keeps its slash, so joining both parts gives the path back: "/a/b" becomes "/a/" and
// "b", "b" becomes "" and "b", "/a/" becomes "/a/" and "". Both are views into the argument and
// must not outlive it.
std::pair<std::string_view, std::string_view> lk_vfs::ordner_und_name(std::string_view pfad) {
    const auto schnitt = pfad.rfind('/');
    if (schnitt == std::string_view::npos) return {std::string_view(), pfad};
    return {pfad.substr(0, schnitt + 1), pfad.substr(schnitt + 1)};
}

namespace lk_vfs::sftp {

// The counter is shared by the whole process, so two uploads to the same target at once get
// different names. Staying in the target's folder lets the final step be a plain rename.
std::string zwischenname(std::string_view ziel) {
    static std::atomic<std::uint64_t> nr{0};
    const auto [ordner, name] = ordner_und_name(ziel);
    return std::string(ordner) + zwischen_dateiname(name, nr.fetch_add(1));
}

// The name is built from the member, the parameter having been moved away, so ziel_ must be
// declared before zwischen_. It stays fixed for the object's life, which lets a later senden
// resume the same file.
Hochladung::Hochladung(std::string ziel) : ziel_(std::move(ziel)), zwischen_(zwischenname(ziel_)) {}

Ergebnis<std::uint64_t> Hochladung::senden(Sitzung& sitzung, Quelle& quelle, std::uint64_t ab,
                                           const std::atomic<bool>* abbruch, const Fortschritt& fortschritt) {
    // Only the owner may read a file while it is incomplete; it gets its permissions when it is finished.
    if (ab > 0) return sitzung.weiter_hochladen(quelle, zwischen_, ab, abbruch, fortschritt);
    auto body = Schreiber().string(zwischen_).u32(OEFFNEN_NEU_SCHREIBEN).roh(attribute_rechte(0600)).nehmen();
    bool geoeffnet = false;
    auto r = sitzung.hochladen_mit(body, zwischen_, 0, quelle, abbruch, fortschritt, &geoeffnet);
    // Once true it stays true: a repeated attempt that fails to open does not make the earlier
    // file someone else's.
    angelegt_ = angelegt_ || geoeffnet;
    return r;
}

// The order matters: first the size is compared, then the permissions are set, and the rename
// comes last, so the target's name does not appear on an incomplete file or one with the temporary
// permissions. On an error the hidden file stays for verwerfen or another attempt.
Ergebnis<void> Hochladung::abschliessen(Sitzung& sitzung, std::uint64_t groesse, std::uint32_t rechte, bool ersetzen) {
    auto attr = sitzung.stat(zwischen_, false);
    if (!attr) return std::unexpected(attr.error());
    if (attr->groesse.value_or(0) != groesse)
        return std::unexpected(SftpFehler{fmt::format("{}: unvollständig hochgeladen ({} von {} Bytes)", text_aus(ziel_),
                                                      attr->groesse.value_or(0), groesse),
                                          IoArt::InvalidData});
    if (auto r = sitzung.attribute_setzen(zwischen_, rechte, std::nullopt); !r) return r;
    return sitzung.umbenennen(zwischen_, ziel_, ersetzen);
}

Ergebnis<void> Hochladung::verwerfen(Sitzung& sitzung) {
    if (!angelegt_) return {};  // a file of that name that this upload did not create is not ours to remove
    auto r = sitzung.datei_loeschen(zwischen_);
    // A file that is already gone needs no further attempt, though the error is still returned.
    // After other errors the flag stays, so a later call tries again.
    if (r || r.error().art == IoArt::NotFound) angelegt_ = false;
    return r;
}

Ergebnis<std::uint64_t> hochladen_nach(Sitzung& sitzung, Quelle& quelle, std::string_view ziel, std::uint32_t rechte,
                                       bool ersetzen, const std::atomic<bool>* abbruch, const Fortschritt& fortschritt) {
    Hochladung h{std::string(ziel)};
    auto r = h.senden(sitzung, quelle, 0, abbruch, fortschritt);
    if (r) {
        // The upload started at 0, so the offset returned by senden is also the size the finished
        // file must have.
        if (auto fertig = h.abschliessen(sitzung, *r, rechte, ersetzen); !fertig) r = std::unexpected(fertig.error());
    }
    // A temporary file that cannot be removed (the connection is gone) stays hidden; the target is untouched.
    if (!r) (void)h.verwerfen(sitzung);
    return r;
}

// ---- Download into a local file ----

Ergebnis<std::uint64_t> herunterladen_nach(Sitzung& sitzung, std::string_view server_pfad, const std::string& lokal,
                                           bool ersetzen, const std::atomic<bool>* abbruch,
                                           const Fortschritt& fortschritt) {
    const auto [ordner, name] = ordner_und_name(lokal);
    // A path ending in "/" leaves no name to write to.
    if (name.empty()) return std::unexpected(SftpFehler{fmt::format("{}: kein Dateiname", lokal), IoArt::InvalidInput});
    std::string temp;
    int fd = -1;
    // Only a name already taken is worth another random number; other errors would come back the
    // same and end the loop at once.
    for (int versuch = 0; versuch < 16 && fd < 0; ++versuch) {
        temp = fmt::format("{}.{}.lk-{:08x}.tmp", ordner, name, std::random_device{}());
        // O_EXCL makes sure the file is newly created by this call, and the umask narrows the
        // permissions 0666 as for an ordinary new file.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        auto io = os_fehler(errno);
        return std::unexpected(SftpFehler{fmt::format("{}: {}", lokal, io.text), io.art});
    }
    // A failing local write (a full disk) names the file it was meant for.
    struct Benannt : FdSenke {
        Benannt(int fd, const std::string& name) : FdSenke(fd), name(name) {}
        std::expected<void, IoFehler> schreiben(std::string_view daten) override {
            return benannt(FdSenke::schreiben(daten));
        }
        // Needed beside the override above, because FdSenke::schreiben_v calls writev itself and
        // does not go through schreiben.
        std::expected<void, IoFehler> schreiben_v(std::span<const std::string_view> stuecke) override {
            return benannt(FdSenke::schreiben_v(stuecke));
        }
        std::expected<void, IoFehler> benannt(std::expected<void, IoFehler> r) const {
            if (!r) r.error().text = fmt::format("{}: {}", name, r.error().text);
            return r;
        }
        // A reference to `lokal`, which outlives the sink.
        const std::string& name;
    } senke(fd, lokal);
    auto r = sitzung.herunterladen(server_pfad, senke, abbruch, fortschritt);
    // The data must be on the disk before the rename; otherwise a crash could leave the final name
    // on an incomplete file.
    if (r && ::fsync(fd) != 0) {
        auto io = os_fehler(errno);
        r = std::unexpected(SftpFehler{fmt::format("{}: {}", lokal, io.text), io.art});
    }
    ::close(fd);
    if (r) {
        int rc = ersetzen ? ::rename(temp.c_str(), lokal.c_str())
                          : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, lokal.c_str(), RENAME_NOREPLACE);
        // EINVAL is what a file system without support for the flag returns, ENOSYS a kernel
        // without the call.
        if (rc != 0 && !ersetzen && (errno == EINVAL || errno == ENOSYS)) {
            // No exclusive rename here: a hard link refuses an existing name just as well.
            rc = ::link(temp.c_str(), lokal.c_str());
            // After the link both names refer to the same file, so the temporary one can go.
            if (rc == 0) ::unlink(temp.c_str());
        }
        if (rc != 0) {
            auto io = os_fehler(errno);
            r = std::unexpected(io.art == IoArt::AlreadyExists
                                    ? SftpFehler{fmt::format("{}: gibt es schon", lokal), IoArt::AlreadyExists}
                                    : SftpFehler{fmt::format("{}: {}", lokal, io.text), io.art});
        }
    }
    // Covers a failed transfer, fsync and rename alike; an existing target keeps its old content.
    if (!r) ::unlink(temp.c_str());
    return r;
}

// ---- Sinks and sources over descriptors ----

std::expected<void, IoFehler> FdSenke::schreiben(std::string_view daten) {
    while (!daten.empty()) {
        ssize_t w = ::write(fd_, daten.data(), daten.size());
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return std::unexpected(os_fehler(errno));
        // A write of 0 bytes makes no progress and would loop forever, so it is turned into an
        // error.
        if (w == 0) return std::unexpected(os_fehler(EIO));
        daten.remove_prefix(static_cast<std::size_t>(w));
    }
    return {};
}

std::expected<void, IoFehler> FdSenke::schreiben_v(std::span<const std::string_view> stuecke) {
    std::vector<iovec> iov;
    iov.reserve(stuecke.size());
    // Empty pieces are left out: a list made up only of them would make writev return 0, which is
    // treated as an error below. The const_cast is needed because iovec has a non-const pointer,
    // although writev only reads through it.
    for (auto s : stuecke)
        if (!s.empty()) iov.push_back({const_cast<char*>(s.data()), s.size()});
    std::span<iovec> rest(iov);
    while (!rest.empty()) {
        // The system accepts at most IOV_MAX pieces per call; the loop sends the others
        // afterwards.
        ssize_t w = ::writev(fd_, rest.data(), static_cast<int>(std::min<std::size_t>(rest.size(), IOV_MAX)));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return std::unexpected(os_fehler(errno));
        if (w == 0) return std::unexpected(os_fehler(EIO));
        // A partial write may stop inside a piece: with pieces of 10 and 20 bytes and 15 written,
        // the next call has to start 5 bytes into the second.
        teile_weiter(rest, static_cast<std::size_t>(w));
    }
    return {};
}

// Gives back what one read delivers, which on a pipe can be less than asked; hochladen_mit calls
// again until its block is full.
std::expected<std::size_t, IoFehler> FdQuelle::lesen(std::span<char> ziel) {
    for (;;) {
        ssize_t r = ::read(fd_, ziel.data(), ziel.size());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return std::unexpected(os_fehler(errno));
        return static_cast<std::size_t>(r);
    }
}

}  // namespace lk_vfs::sftp
