// The archive libraries over our seekable sources.
#include "lk-ops/archive/archiv_intern.h"
#include "lk-ops/dateisystem/sys_intern.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>

#include <lzma.h>

#include <fmt/format.h>

namespace lk_ops::archiv_intern {

using entpacken::Ursprung;

// Switches the character locale of the calling thread alone, since uselocale works per thread. If
// newlocale fails, neu_ stays null, the thread keeps its locale and the destructor has nothing to
// undo.
Gebiet::Gebiet(const char* name) {
    neu_ = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
    if (neu_) alt_ = ::uselocale(neu_);
}

// The old locale goes back in before the new one is freed: freeing a locale that a thread still
// uses is undefined. It has to run on the thread that built the object, because uselocale acts on
// the calling thread.
Gebiet::~Gebiet() {
    if (neu_) {
        ::uselocale(alt_);
        ::freelocale(neu_);
    }
}

// ---------------------------------------------------------------------------------------------------------------

std::expected<std::size_t, IoFehler> Gepuffert::lesen(std::span<char> ziel) {
    // Zero means end of data to a reader, and here also an empty target; the inner source is not
    // touched for it.
    if (ziel.empty()) return 0;
    if (anfang_ == ende_) {
        // Large reads go straight through.
        if (ziel.size() >= puffer_.size()) {
            // This happens only while no unread bytes are buffered, so none are passed over. pos_
            // still has to advance, because springen turns absolute targets into distances from
            // it.
            auto r = innen_.lesen(ziel);
            if (r) pos_ += *r;
            return r;
        }
        // One inner read fills the buffer as far as the source delivers. A short read is fine, as
        // ende_ marks what arrived; an error leaves anfang_ and ende_ as they were.
        auto r = innen_.lesen(puffer_);
        if (!r) return r;
        anfang_ = 0;
        ende_ = *r;
        if (ende_ == 0) return 0;
    }
    // May return less than asked for when the buffer runs out; callers that need an exact amount
    // have to loop, as lesen_bei does.
    const std::size_t n = std::min(ziel.size(), ende_ - anfang_);
    std::memcpy(ziel.data(), puffer_.data() + anfang_, n);
    anfang_ += n;
    pos_ += n;
    return n;
}

// pos_ is the place the caller sees, while the inner source stands further on by the unread bytes,
// ende_ - anfang_. pos_bekannt_ tells whether pos_ is a real file position; until then an absolute
// jump goes to the inner source unchanged.
std::expected<std::uint64_t, IoFehler> Gepuffert::springen(Ursprung ab, std::int64_t abstand) {
    // A jump to a place the buffer holds stays in it: ZIP reading jumps to every entry from the start of the
    // file, and reading the buffer again for each of many small entries cost more than unpacking them.
    if (ab == Ursprung::Anfang && pos_bekannt_) {
        // With pos_ at 1000, an absolute jump to 1200 becomes a relative one of +200, which the
        // buffer may be able to serve.
        ab = Ursprung::Position;
        abstand -= static_cast<std::int64_t>(pos_);
    }
    if (ab == Ursprung::Position) {
        // Inside what is buffered: move within the buffer.
        if (abstand >= 0 && static_cast<std::uint64_t>(abstand) <= ende_ - anfang_) {
            // A jump by exactly the unread amount is allowed too: it leaves the buffer used up,
            // and the next read fills it again.
            anfang_ += static_cast<std::size_t>(abstand);
            pos_ += static_cast<std::uint64_t>(abstand);
            return pos_;
        }
        if (abstand < 0 && static_cast<std::uint64_t>(-abstand) <= anfang_) {
            anfang_ -= static_cast<std::size_t>(-abstand);
            pos_ -= static_cast<std::uint64_t>(-abstand);
            return pos_;
        }
        // The inner source stands at the buffer's end.
        abstand -= static_cast<std::int64_t>(ende_ - anfang_);
    }
    // The buffer is given up before the inner jump, so even a failed jump leaves no bytes that
    // could be taken for those at the new place. For a relative jump the distance was corrected
    // above: with 300 bytes unread, +1000 for the caller is +700 for the inner source.
    anfang_ = ende_ = 0;
    auto r = innen_.springen(ab, abstand);
    if (r) {
        pos_ = *r;
        // The inner source reports where it landed, but only a jump from the start or the end
        // makes the position count as known; a relative jump keeps the earlier state.
        pos_bekannt_ = pos_bekannt_ || ab != Ursprung::Position;
    } else {
        // After a failed jump the place of the inner source is uncertain, so the next absolute
        // jump must not be reckoned from pos_.
        pos_bekannt_ = false;
    }
    return r;
}

// ---------------------------------------------------------------------------------------------------------------
// libarchive

namespace {
// Hands libarchive a block inside l->puffer, which stays valid until the next read overwrites it.
// A result of 0 tells libarchive that the data is at its end.
la_ssize_t leser_lesen(archive* a, void* daten, const void** puffer) {
    auto* l = static_cast<Leser*>(daten);
    auto r = l->quelle->lesen(l->puffer);
    if (!r) {
        // The error is kept beside libarchive's own, because fehlertext prefers it: libarchive may
        // replace its message on the way up. A source error without a code is passed on as EIO.
        l->fehler = r.error();
        archive_set_error(a, r.error().code ? r.error().code : EIO, "%s", r.error().text.c_str());
        return -1;
    }
    *puffer = l->puffer.data();
    return static_cast<la_ssize_t>(*r);
}

// libarchive expects the new absolute position back, not the distance moved, and that is what
// springen returns.
la_int64_t leser_springen(archive* a, void* daten, la_int64_t abstand, int woher) {
    auto* l = static_cast<Leser*>(daten);
    const Ursprung ab = woher == SEEK_SET ? Ursprung::Anfang : woher == SEEK_END ? Ursprung::Ende : Ursprung::Position;
    auto r = l->quelle->springen(ab, abstand);
    if (!r) {
        l->fehler = r.error();
        archive_set_error(a, r.error().code ? r.error().code : EIO, "%s", r.error().text.c_str());
        return ARCHIVE_FATAL;
    }
    return static_cast<la_int64_t>(*r);
}

// Reports the full n as skipped once the jump succeeded, so libarchive reads nothing of that
// stretch. The optional atomic counter adds up these bytes, which leser_lesen does not see, and
// another thread may read it meanwhile.
la_int64_t leser_ueberspringen(archive* a, void* daten, la_int64_t n) {
    auto* l = static_cast<Leser*>(daten);
    auto r = l->quelle->springen(Ursprung::Position, n);
    if (!r) {
        l->fehler = r.error();
        archive_set_error(a, r.error().code ? r.error().code : EIO, "%s", r.error().text.c_str());
        return ARCHIVE_FATAL;
    }
    if (l->uebersprungen) l->uebersprungen->fetch_add(static_cast<std::uint64_t>(n));
    return n;
}
}  // namespace

// The handle is null when archive_read_new failed. Freeing also closes the archive, while the
// members the callbacks use still exist, since they go only after this body.
Leser::~Leser() {
    if (a) archive_read_free(a);
}

// Picks the most exact cause there is: the error of our source, then libarchive's text, then a
// fixed sentence.
std::string Leser::fehlertext() const {
    if (fehler) return fehler->text;
    const char* t = a ? archive_error_string(a) : nullptr;
    return t ? std::string(t) : std::string("Archiv nicht lesbar");
}

// Registers only the format and filter belonging to art, so a file of another kind fails to open
// instead of being guessed at. The source is kept as a pointer and has to outlive the Leser;
// puffer is the size of the blocks given to libarchive and must not be 0, or the first read would
// look like the end.
std::expected<std::unique_ptr<Leser>, std::string> leser_oeffnen(Art art, LesenSpringen& quelle, std::size_t puffer) {
    auto l = std::make_unique<Leser>();
    l->quelle = &quelle;
    l->puffer.resize(puffer);
    l->a = archive_read_new();
    if (!l->a) return std::unexpected(std::string("Archiv nicht lesbar: kein Speicher"));
    switch (art) {
    case Art::SiebenZ: archive_read_support_format_7zip(l->a); break;
    case Art::TarGz:
        archive_read_support_filter_gzip(l->a);
        archive_read_support_format_tar(l->a);
        break;
    case Art::TarXz:
        archive_read_support_filter_xz(l->a);
        archive_read_support_format_tar(l->a);
        break;
    default: archive_read_support_format_tar(l->a); break;
    }
    archive_read_set_read_callback(l->a, leser_lesen);
    archive_read_set_seek_callback(l->a, leser_springen);
    // Plain TAR skips file data by seeking; the compressed kinds have to decode it anyway.
    if (art == Art::Tar || art == Art::SiebenZ) archive_read_set_skip_callback(l->a, leser_ueberspringen);
    // libarchive keeps this raw pointer. It stays good when the unique_ptr is returned, because
    // moving that does not move the Leser itself.
    archive_read_set_callback_data(l->a, l.get());
    // Opening already calls the callbacks, so they and their data must be set before. On failure
    // the text is copied out before l goes and frees the handle.
    if (archive_read_open1(l->a) != ARCHIVE_OK) return std::unexpected(l->fehlertext());
    return l;
}

std::expected<std::unique_ptr<Leser>, std::string> leser_mit_namen(Art art, LesenSpringen& quelle,
                                                                   std::size_t puffer) {
    // The names come first because collecting them moves the source about; Namen::fuer puts it
    // back to the start, where libarchive has to begin. Done after opening, it would pull the
    // source away from under libarchive.
    auto namen = Namen::fuer(art, quelle);
    if (!namen) return std::unexpected(namen.error());
    auto l = leser_oeffnen(art, quelle, puffer);
    if (l) (*l)->namen = std::move(*namen);
    return l;
}

// ---------------------------------------------------------------------------------------------------------------
// Names as stored

std::expected<Namen, std::string> Namen::fuer(Art art, LesenSpringen& quelle) {
    // An empty sieben_ makes naechster hand out libarchive's names. That holds for the TAR kinds
    // and also for a 7Z header that sieben_namen can't read, so only a failed rewind is an error
    // here.
    Namen n;
    if (art != Art::SiebenZ) return n;
    n.sieben_ = sieben_namen(quelle);
    if (auto r = quelle.springen(Ursprung::Anfang, 0); !r) return std::unexpected(r.error().text);
    return n;
}

// Has to be called exactly once per entry, in the order libarchive delivers them, since i_ pairs
// the two lists by count alone.
std::string Namen::naechster(archive_entry* e) {
    const char* p = archive_entry_pathname(e);
    std::string bibliothek = p ? std::string(p) : std::string();
    if (!sieben_) return bibliothek;
    // More entries than stored names means the pairing can't be relied on, so the list is dropped
    // for the rest of the run.
    if (i_ >= sieben_->size()) {
        sieben_.reset();
        return bibliothek;
    }
    std::string roh = std::move((*sieben_)[i_++]);
    // libarchive ends a folder's name with "/".
    if (bibliothek.ends_with('/') && !roh.ends_with('/')) roh += '/';
    // libarchive's name is the stored one composed: the same folders, and the same leading ASCII. Anything
    // else means the two lists went apart; libarchive's names are then used from here on.
    const auto ascii = std::find_if(bibliothek.begin(), bibliothek.end(), [](char c) { return (c & 0x80) != 0; });
    // For a name stored as "Bu" plus a combining mark, libarchive has "B" and the composed letter.
    // The leading ASCII of libarchive's name is then just "B", so one byte is compared and the
    // stored name passes.
    const auto vorne = static_cast<std::size_t>(ascii - bibliothek.begin());
    if (std::count(roh.begin(), roh.end(), '/') != std::count(bibliothek.begin(), bibliothek.end(), '/') ||
        roh.compare(0, vorne, bibliothek, 0, vorne) != 0) {
        sieben_.reset();
        return bibliothek;
    }
    return roh;
}

namespace {
// The header of a 7Z archive: numbers, properties and the list of names (the format's own description).
class SiebenKopf {
public:
    // Reads a header from front to back. Each reader returns an empty result when the data runs
    // out, and the callers then give up the whole header, so damaged input ends in fallback names
    // rather than in a read past the end.
    explicit SiebenKopf(std::string_view d) : d_(d) {}
    bool ende() const { return pos_ >= d_.size(); }
    std::optional<std::uint8_t> byte() {
        if (pos_ >= d_.size()) return std::nullopt;
        return static_cast<std::uint8_t>(d_[pos_++]);
    }
    // The leading one bits of the first byte count the bytes that follow, lowest first, and its
    // remaining bits are the top of the value. For 0x81 0x02 one byte follows: wert becomes 2, the
    // bits below 0x40 give 1, shifted by 8, so the result is 258. After 0xff eight full bytes
    // follow.
    std::optional<std::uint64_t> zahl() {
        auto erstes = byte();
        if (!erstes) return std::nullopt;
        std::uint8_t maske = 0x80;
        std::uint64_t wert = 0;
        for (int i = 0; i < 8; ++i) {
            if ((*erstes & maske) == 0) return wert | (static_cast<std::uint64_t>(*erstes & (maske - 1)) << (8 * i));
            auto b = byte();
            if (!b) return std::nullopt;
            wert |= static_cast<std::uint64_t>(*b) << (8 * i);
            maske >>= 1;
        }
        return wert;
    }
    bool weiter(std::uint64_t n) {
        // Compared with what is left instead of adding n to pos_, which could overflow for a huge
        // n from the file. pos_ does not pass d_.size(), so the subtraction can't wrap.
        if (n > d_.size() - pos_) return false;
        pos_ += static_cast<std::size_t>(n);
        return true;
    }
    // The piece is a view into the header and lives only as long as the string behind d_; block
    // copies what it keeps.
    std::optional<std::string_view> stueck(std::uint64_t n) {
        if (n > d_.size() - pos_) return std::nullopt;
        auto s = d_.substr(pos_, static_cast<std::size_t>(n));
        pos_ += static_cast<std::size_t>(n);
        return s;
    }
    // A bit field of n bits, most significant bit first; "all set" comes as one byte before it.
    std::optional<std::vector<bool>> bits(std::uint64_t n, bool mit_alle) {
        // A damaged count must not ask for a huge vector: a header of 100 bytes allows at most 808
        // bits here.
        if (n > d_.size() * 8 + 8) return std::nullopt;
        std::vector<bool> aus(static_cast<std::size_t>(n), true);
        if (mit_alle) {
            auto alle = byte();
            if (!alle) return std::nullopt;
            // A nonzero leading byte means that all items are set and no bit field follows, so the
            // vector filled with true is already the answer.
            if (*alle) return aus;
        }
        std::uint8_t b = 0;
        for (std::size_t i = 0; i < aus.size(); ++i) {
            if (i % 8 == 0) {
                auto n8 = byte();
                if (!n8) return std::nullopt;
                b = *n8;
            }
            // The byte 0xa0 sets the items 0 and 2, as the highest bit belongs to the first item.
            aus[i] = (b & (0x80 >> (i % 8))) != 0;
        }
        return aus;
    }
    // CRCs of n items: which are given, then 4 bytes each.
    bool pruefsummen(std::uint64_t n) {
        auto da = bits(n, true);
        return da && weiter(4 * static_cast<std::uint64_t>(std::count(da->begin(), da->end(), true)));
    }

    // Both strings hold raw bytes from the header: the method's identifier and the settings that
    // kopf_entpacken gives to the decoder.
    struct Kodierer {
        std::string methode;
        std::string eigenschaften;
    };
    // One folder of the format: a chain of coders. crc notes whether the folder has a checksum of
    // its own, which stroeme needs later to know how many checksums the files bring.
    struct Block {
        std::vector<Kodierer> kodierer;
        std::uint64_t ausgaenge = 0;
        std::vector<std::uint64_t> groessen;  // one per output
        bool crc = false;
    };
    // pack_pos counts from behind the 32 bytes at the start of the file, so readers have to add
    // these.
    struct Stroeme {
        std::uint64_t pack_pos = 0;
        std::vector<std::uint64_t> pack_groessen;
        std::vector<Block> bloecke;
    };

    std::optional<Block> block() {
        Block b;
        auto n = zahl();
        // The limits of 64 on coders and on their inputs and outputs keep the sums small, whatever
        // a damaged file claims.
        if (!n || *n == 0 || *n > 64) return std::nullopt;
        std::uint64_t eingaenge = 0;
        for (std::uint64_t i = 0; i < *n; ++i) {
            auto k = byte();
            // In this byte the low four bits are the length of the method's identifier, 0x10
            // announces explicit input and output counts, and 0x20 announces settings. Without
            // 0x10 a coder has one input and one output.
            if (!k || (*k & 0x80)) return std::nullopt;
            Kodierer kod;
            auto id = stueck(*k & 0x0f);
            if (!id) return std::nullopt;
            kod.methode = std::string(*id);
            std::uint64_t ein = 1, aus = 1;
            if (*k & 0x10) {
                auto e = zahl();
                auto a = zahl();
                if (!e || !a || *e > 64 || *a > 64) return std::nullopt;
                ein = *e;
                aus = *a;
            }
            if (*k & 0x20) {
                auto g = zahl();
                if (!g) return std::nullopt;
                auto e = stueck(*g);
                if (!e) return std::nullopt;
                kod.eigenschaften = std::string(*e);
            }
            eingaenge += ein;
            b.ausgaenge += aus;
            b.kodierer.push_back(std::move(kod));
        }
        if (b.ausgaenge == 0) return std::nullopt;
        // All outputs but one feed an input of another coder, and each such link is stored as two
        // numbers. They are read only to get past them.
        for (std::uint64_t i = 0; i + 1 < b.ausgaenge; ++i)
            if (!zahl() || !zahl()) return std::nullopt;
        // Inputs not fed by a link take packed streams. With 5 inputs and 2 outputs there is one
        // link and 4 packed streams, so four indexes follow; for a single packed stream the index
        // is left out of the file.
        const std::uint64_t gepackt = eingaenge - (b.ausgaenge - 1);
        if (gepackt > 1)
            for (std::uint64_t i = 0; i < gepackt; ++i)
                if (!zahl()) return std::nullopt;
        return b;
    }

    // Reads sections until the closing 0x00. An unknown mark gives up, because its length is
    // unknown and the place of everything after it would be too. The cursor then stands right
    // behind the block, which sieben_namen relies on.
    std::optional<Stroeme> stroeme() {
        Stroeme s;
        for (;;) {
            auto id = zahl();
            if (!id) return std::nullopt;
            if (*id == 0x00) return s;
            if (*id == 0x06) {  // packed streams
                auto pos = zahl();
                auto n = zahl();
                if (!pos || !n) return std::nullopt;
                s.pack_pos = *pos;
                for (;;) {
                    auto t = zahl();
                    if (!t) return std::nullopt;
                    if (*t == 0x00) break;
                    if (*t == 0x09) {
                        // The count needs no limit of its own: each number takes at least one
                        // byte, so a false count ends when the header does.
                        for (std::uint64_t i = 0; i < *n; ++i) {
                            auto g = zahl();
                            if (!g) return std::nullopt;
                            s.pack_groessen.push_back(*g);
                        }
                    } else if (*t == 0x0a) {
                        if (!pruefsummen(*n)) return std::nullopt;
                    } else {
                        return std::nullopt;
                    }
                }
            } else if (*id == 0x07) {  // folders
                // An empty optional equals no number, so this one comparison rejects both a wrong
                // mark and the end of the data. The same holds for the byte check below, where a
                // nonzero byte would mean that the folders are kept elsewhere.
                if (zahl() != 0x0b) return std::nullopt;
                auto n = zahl();
                if (!n || *n > d_.size() || byte() != 0) return std::nullopt;
                for (std::uint64_t i = 0; i < *n; ++i) {
                    auto b = block();
                    if (!b) return std::nullopt;
                    s.bloecke.push_back(std::move(*b));
                }
                if (zahl() != 0x0c) return std::nullopt;
                // The sizes come after all folders, not with each one, so this needs a second pass
                // that uses the output counts gathered by block.
                for (auto& b : s.bloecke)
                    for (std::uint64_t i = 0; i < b.ausgaenge; ++i) {
                        auto g = zahl();
                        if (!g) return std::nullopt;
                        b.groessen.push_back(*g);
                    }
                for (;;) {
                    auto t = zahl();
                    if (!t) return std::nullopt;
                    if (*t == 0x00) break;
                    if (*t != 0x0a) return std::nullopt;
                    auto da = bits(s.bloecke.size(), true);
                    if (!da) return std::nullopt;
                    // Must be recorded before the section 0x08 is read, where it decides how many
                    // checksums are present.
                    for (std::size_t i = 0; i < da->size(); ++i) s.bloecke[i].crc = (*da)[i];
                    if (!weiter(4 * static_cast<std::uint64_t>(std::count(da->begin(), da->end(), true))))
                        return std::nullopt;
                }
            } else if (*id == 0x08) {  // the files' streams inside the folders
                // Without a count in the file, each folder holds one stream. The list is sized
                // from the folders read so far, so their section has to come first.
                std::vector<std::uint64_t> anzahl(s.bloecke.size(), 1);
                for (;;) {
                    auto t = zahl();
                    if (!t) return std::nullopt;
                    if (*t == 0x00) break;
                    if (*t == 0x0d) {
                        for (auto& a : anzahl) {
                            auto z = zahl();
                            if (!z) return std::nullopt;
                            a = *z;
                        }
                    } else if (*t == 0x09) {
                        // Only the sizes of all streams but the last are stored per folder, as the
                        // last one follows from the folder's size: 3 streams bring two numbers,
                        // one stream none.
                        for (auto a : anzahl)
                            for (std::uint64_t i = 1; i < a; ++i)
                                if (!zahl()) return std::nullopt;
                    } else if (*t == 0x0a) {
                        std::uint64_t ohne = 0;
                        // A folder with a single stream and its own checksum brings no second one.
                        // Counts of 1 with checksum, 3, and 1 without give 3 + 1 = 4 checksums to
                        // step over.
                        for (std::size_t i = 0; i < anzahl.size(); ++i)
                            if (!(anzahl[i] == 1 && s.bloecke[i].crc)) ohne += anzahl[i];
                        if (!pruefsummen(ohne)) return std::nullopt;
                    } else {
                        return std::nullopt;
                    }
                }
            } else {
                return std::nullopt;
            }
        }
    }

private:
    // A view, not a copy: the header string has to stay unchanged while the reader is in use.
    std::string_view d_;
    std::size_t pos_ = 0;
};

// Delivers exactly n bytes or nothing, looping over short reads, and leaves the source behind
// them. The memory is taken before reading, so callers check n against the file size first.
std::optional<std::string> lesen_bei(LesenSpringen& q, std::uint64_t ab, std::uint64_t n) {
    if (!q.springen(Ursprung::Anfang, static_cast<std::int64_t>(ab))) return std::nullopt;
    std::string aus(static_cast<std::size_t>(n), '\0');
    std::size_t da = 0;
    while (da < aus.size()) {
        auto r = q.lesen(std::span<char>(aus.data() + da, aus.size() - da));
        if (!r || *r == 0) return std::nullopt;
        da += *r;
    }
    return aus;
}

// The header of an archive that holds it packed: one folder of one coder (LZMA, LZMA2 or none).
std::optional<std::string> kopf_entpacken(LesenSpringen& q, const SiebenKopf::Stroeme& s, std::uint64_t dateigroesse) {
    if (s.bloecke.size() != 1 || s.pack_groessen.size() != 1) return std::nullopt;
    const auto& b = s.bloecke[0];
    if (b.kodierer.size() != 1 || b.groessen.size() != 1) return std::nullopt;
    // Both sizes come from the file and decide how much memory is taken: the packed one can't
    // exceed the file, and the unpacked one is held to 1 GiB.
    const std::uint64_t roh_groesse = s.pack_groessen[0], groesse = b.groessen[0];
    if (roh_groesse > dateigroesse || groesse > (std::uint64_t{1} << 30)) return std::nullopt;
    auto gepackt = lesen_bei(q, 32 + s.pack_pos, roh_groesse);
    if (!gepackt) return std::nullopt;
    const std::string& m = b.kodierer[0].methode;
    // The one-byte identifier 0 means stored without packing, so the bytes are the header already,
    // provided both sizes agree.
    if (m == std::string(1, '\0')) return gepackt->size() == groesse ? gepackt : std::nullopt;
    // The second element ends the filter chain: liblzma reads on until it meets LZMA_VLI_UNKNOWN.
    lzma_filter filter[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (m == "\x03\x01\x01") filter[0].id = LZMA_FILTER_LZMA1;
    else if (m == "\x21") filter[0].id = LZMA_FILTER_LZMA2;
    else return std::nullopt;
    const auto& e = b.kodierer[0].eigenschaften;
    if (lzma_properties_decode(&filter[0], nullptr, reinterpret_cast<const std::uint8_t*>(e.data()), e.size()) != LZMA_OK)
        return std::nullopt;
    lzma_stream strom = LZMA_STREAM_INIT;
    const lzma_ret start = lzma_raw_decoder(&strom, filter);
    // lzma_properties_decode allocated the options with malloc, as no allocator was given. They
    // are freed here once, whether or not the decoder started.
    std::free(filter[0].options);
    if (start != LZMA_OK) {
        lzma_end(&strom);
        return std::nullopt;
    }
    std::string aus(static_cast<std::size_t>(groesse), '\0');
    strom.next_in = reinterpret_cast<const std::uint8_t*>(gepackt->data());
    strom.avail_in = gepackt->size();
    strom.next_out = reinterpret_cast<std::uint8_t*>(aus.data());
    strom.avail_out = aus.size();
    lzma_ret r = LZMA_OK;
    while (r == LZMA_OK && strom.avail_out > 0) {
        const std::size_t vorher = strom.avail_in + strom.avail_out;
        // LZMA_FINISH tells the decoder that no more input will come once all of it is consumed.
        r = lzma_code(&strom, strom.avail_in ? LZMA_RUN : LZMA_FINISH);
        // A call that neither takes input nor gives output would repeat forever on truncated data,
        // so it ends the loop.
        if (strom.avail_in + strom.avail_out == vorher) break;
    }
    // LZMA_OK counts as success too: raw LZMA data may lack an end mark, and the loop stops as
    // soon as the announced size is reached. What matters is that the output is full.
    const bool voll = strom.avail_out == 0 && (r == LZMA_OK || r == LZMA_STREAM_END);
    lzma_end(&strom);
    if (!voll) return std::nullopt;
    return aus;
}

// UTF-16LE to UTF-8, as it stands: no normalisation. A lone surrogate becomes U+FFFD.
std::string utf8_aus_utf16(std::string_view d) {
    std::string aus;
    aus.reserve(d.size());
    auto einheit = [&](std::size_t i) {
        // The casts to unsigned keep a byte from 0x80 upwards from being sign-extended into the
        // other half of the unit.
        return static_cast<char16_t>(static_cast<std::uint8_t>(d[2 * i]) | (static_cast<std::uint8_t>(d[2 * i + 1]) << 8));
    };
    // A trailing odd byte is left out, as it makes no full unit.
    const std::size_t n = d.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = einheit(i);
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < n && einheit(i + 1) >= 0xdc00 && einheit(i + 1) < 0xe000) {
            // For the pair 0xd83d 0xde00 this is 0x10000 + 0xf400 + 0x200 = 0x1f600. The extra
            // step of i passes over the second half, which would otherwise be taken for a lone
            // surrogate.
            c = 0x10000 + ((c - 0xd800) << 10) + (einheit(i + 1) - 0xdc00);
            ++i;
        } else if (c >= 0xd800 && c < 0xe000) {
            c = 0xfffd;
        }
        lk_vfs::utf8_anhaengen(aus, c);
    }
    return aus;
}
}  // namespace

// Walks from the fixed start of the file to its header, unpacks that where needed and goes on to
// the list of names. Returns nothing whenever something is unexpected; to Namen::fuer this is no
// error but the sign to use libarchive's names. The source is left wherever the last read ended.
std::optional<std::vector<std::string>> sieben_namen(LesenSpringen& quelle) {
    auto dateigroesse = quelle.springen(Ursprung::Ende, 0);
    if (!dateigroesse) return std::nullopt;
    auto start = lesen_bei(quelle, 0, 32);
    if (!start || start->compare(0, 6, "7z\xbc\xaf\x27\x1c") != 0) return std::nullopt;
    std::uint64_t ab = 0, groesse = 0;
    for (int i = 7; i >= 0; --i) {
        // Both fields are little-endian: the distance of the header at the bytes 12 to 19, its
        // size at 20 to 27. Going from the highest byte down puts them together whatever the byte
        // order of the machine.
        ab = (ab << 8) | static_cast<std::uint8_t>((*start)[12 + i]);
        groesse = (groesse << 8) | static_cast<std::uint8_t>((*start)[20 + i]);
    }
    // Checked by subtraction so that a huge size can't overflow a sum. In a file of 1000 bytes,
    // distance 900 allows a size of up to 100; lesen_bei still rejects what reaches past the end
    // once the 32 bytes are added.
    if (ab > *dateigroesse || groesse > *dateigroesse - std::min(ab, *dateigroesse) || groesse == 0) return std::nullopt;
    auto kopf = lesen_bei(quelle, 32 + ab, groesse);
    if (!kopf) return std::nullopt;
    // A packed header unpacks into the header proper (at most a few times over).
    for (int runde = 0; runde < 4; ++runde) {
        SiebenKopf k(*kopf);
        auto art = k.zahl();
        // 0x01 marks a plain header and 0x17 a packed one. The latter has the same stream
        // description as the archive's contents, so stroeme reads it as well.
        if (art == 0x01) break;
        if (art != 0x17) return std::nullopt;
        auto s = k.stroeme();
        if (!s) return std::nullopt;
        auto neu = kopf_entpacken(quelle, *s, *dateigroesse);
        if (!neu) return std::nullopt;
        // k still views the old string, so it must not be used after this; the next round builds a
        // new reader.
        kopf = std::move(neu);
    }
    // Starts over at the front of the final header. The check is needed again, since the loop can
    // also end because its four rounds are used up.
    SiebenKopf k(*kopf);
    if (k.zahl() != 0x01) return std::nullopt;
    for (;;) {
        auto id = k.zahl();
        if (!id) return std::nullopt;
        if (*id == 0x00) return std::vector<std::string>();  // no files
        if (*id == 0x02) {  // archive properties
            for (;;) {
                auto t = k.zahl();
                if (!t) return std::nullopt;
                if (*t == 0) break;
                auto g = k.zahl();
                if (!g || !k.weiter(*g)) return std::nullopt;
            }
        } else if (*id == 0x03 || *id == 0x04) {
            // The description is parsed only to move the cursor behind it: it carries no total
            // length that would allow a plain skip.
            if (!k.stroeme()) return std::nullopt;
        } else if (*id == 0x05) {
            break;
        } else {
            return std::nullopt;
        }
    }
    auto anzahl = k.zahl();
    // Limits the reserve further down: a damaged count can't exceed the size of the header in
    // bytes.
    if (!anzahl || *anzahl > kopf->size()) return std::nullopt;
    for (;;) {
        auto t = k.zahl();
        if (!t || *t == 0) return std::nullopt;  // no names
        auto g = k.zahl();
        if (!g) return std::nullopt;
        // The properties of the files carry their length, so times, attributes and the like can be
        // passed over unread.
        if (*t != 0x11) {
            if (!k.weiter(*g)) return std::nullopt;
            continue;
        }
        auto d = k.stueck(*g);
        if (!d || d->empty() || (*d)[0] != 0) return std::nullopt;  // names kept outside the header
        std::string_view rest = d->substr(1);
        std::vector<std::string> namen;
        namen.reserve(static_cast<std::size_t>(*anzahl));
        for (std::uint64_t i = 0; i < *anzahl; ++i) {
            // Steps by whole units of two bytes, so that two zero bytes belonging to different
            // units are not taken for the end. For "A", stored as 41 00 00 00, ende stops at 2;
            // the name is two bytes and four are removed.
            std::size_t ende = 0;
            while (ende + 1 < rest.size() && (rest[ende] != 0 || rest[ende + 1] != 0)) ende += 2;
            // A name without its closing zero unit means that the list is cut off. A partial list
            // would pair wrongly with the entries, so nothing is returned.
            if (ende + 1 >= rest.size()) return std::nullopt;
            namen.push_back(utf8_aus_utf16(rest.substr(0, ende)));
            rest.remove_prefix(ende + 2);
        }
        return namen;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// libzip

namespace {
// libzip reads the archive through this one function, with the ZipLeser as its state. Negative
// results mean failure, and libzip then fetches the reason with ZIP_SOURCE_ERROR, so the failing
// branches of reading and jumping fill fehler_zip first.
zip_int64_t zip_rueckruf(void* nutzer, void* daten, zip_uint64_t laenge, zip_source_cmd_t befehl) {
    auto* z = static_cast<ZipLeser*>(nutzer);
    auto fehler = [&](const IoFehler& f) -> zip_int64_t {
        // Kept twice: fehler holds the source's own text for ZipLeser::text, fehler_zip the code
        // that libzip understands.
        z->fehler = f;
        zip_error_set(&z->fehler_zip, ZIP_ER_READ, f.code ? f.code : EIO);
        return -1;
    };
    switch (befehl) {
    case ZIP_SOURCE_OPEN: {
        auto r = z->quelle->springen(Ursprung::Anfang, 0);
        if (!r) return fehler(r.error());
        z->pos = 0;
        return 0;
    }
    case ZIP_SOURCE_READ: {
        std::size_t gelesen = 0;
        auto* ziel = static_cast<char*>(daten);
        // The inner source may deliver less than asked, so this goes on until the request is full
        // or the data ends; a result below laenge then means the end.
        while (gelesen < laenge) {
            auto r = z->quelle->lesen(std::span<char>(ziel + gelesen, laenge - gelesen));
            if (!r) return fehler(r.error());
            if (*r == 0) break;
            gelesen += *r;
        }
        z->pos += gelesen;
        return static_cast<zip_int64_t>(gelesen);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        if (laenge < sizeof(zip_stat_t)) return -1;
        auto* st = static_cast<zip_stat_t*>(daten);
        zip_stat_init(st);
        // Only the size is declared valid. It was measured by zip_oeffnen before libzip could ask
        // for it.
        st->size = z->groesse;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&z->fehler_zip, daten, laenge);
    case ZIP_SOURCE_SEEK: {
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, daten, laenge, &z->fehler_zip);
        if (!args) return -1;
        std::int64_t neu = args->offset;
        // Each jump is turned into an absolute one, using the position and size kept here: with a
        // size of 1000, SEEK_END and -22 lead to 978. For SEEK_SET the offset is the target
        // already.
        if (args->whence == SEEK_CUR) neu += static_cast<std::int64_t>(z->pos);
        else if (args->whence == SEEK_END) neu += static_cast<std::int64_t>(z->groesse);
        if (neu < 0) {
            zip_error_set(&z->fehler_zip, ZIP_ER_INVAL, 0);
            return -1;
        }
        auto r = z->quelle->springen(Ursprung::Anfang, neu);
        if (!r) return fehler(r.error());
        // Set only after the jump succeeded, as ZIP_SOURCE_TELL and later relative jumps depend on
        // it.
        z->pos = static_cast<std::uint64_t>(neu);
        return 0;
    }
    case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(z->pos);
    // Nothing to free: the state belongs to the ZipLeser, not to the libzip source.
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_SUPPORTS:
        // No writing commands are listed, so libzip treats the source as read-only. The -1 ends
        // the argument list.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
    default: zip_error_set(&z->fehler_zip, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}
}  // namespace

ZipLeser::ZipLeser() { zip_error_init(&fehler_zip); }

ZipLeser::~ZipLeser() {
    // Discarding can call zip_rueckruf once more, which may use fehler_zip, so the error object is
    // released only afterwards. Nothing is written back to the archive.
    if (z) zip_discard(z);
    zip_error_fini(&fehler_zip);
}

std::string ZipLeser::text(zip_error_t* e) const {
    if (fehler) return fehler->text;
    const char* t = e ? zip_error_strerror(e) : nullptr;
    return t ? std::string(t) : std::string("ZIP nicht lesbar");
}

// The source has to outlive the returned ZipLeser, which keeps only a pointer to it. The callback
// gets the address of the heap object, which stays the same when the unique_ptr is handed on.
std::expected<std::unique_ptr<ZipLeser>, std::string> zip_oeffnen(LesenSpringen& quelle) {
    auto z = std::make_unique<ZipLeser>();
    z->quelle = &quelle;
    auto ende = quelle.springen(Ursprung::Ende, 0);
    if (!ende) return std::unexpected(ende.error().text);
    z->groesse = *ende;
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t* q = zip_source_function_create(zip_rueckruf, z.get(), &e);
    if (!q) {
        std::string t = z->text(&e);
        zip_error_fini(&e);
        return std::unexpected(t);
    }
    z->z = zip_open_from_source(q, ZIP_RDONLY, &e);
    if (!z->z) {
        // libzip takes over q only when opening succeeds; after a failure it is still ours to
        // free.
        zip_source_free(q);
        std::string t = z->text(&e);
        zip_error_fini(&e);
        return std::unexpected(t);
    }
    zip_error_fini(&e);
    return z;
}

// Besides unpacking, this holds the entry to its stated size, when there is one. With 100 bytes
// stated, reads of 64 and 40 fail at 104, while 64, 30 and then 0 fail as too short at 94. The
// shortfall shows only at the final read of 0, so a caller has to read up to that.
std::expected<std::size_t, IoFehler> ZipDaten::lesen(std::span<char> ziel) {
    const zip_int64_t r = zip_fread(f_, ziel.data(), ziel.size());
    if (r < 0)
        return std::unexpected(IoFehler::eigen(lk_vfs::IoArt::InvalidData,
                                               entpacken::verschluesselt_text(z_.text(zip_file_get_error(f_)))));
    gelesen_ += static_cast<std::uint64_t>(r);
    if (st_.valid & ZIP_STAT_SIZE) {
        if (gelesen_ > st_.size)
            return std::unexpected(IoFehler::eigen(
                lk_vfs::IoArt::InvalidData,
                fmt::format("Eintrag beschädigt: Daten länger als die angegebenen {} Byte", st_.size)));
        if (r == 0 && gelesen_ != st_.size)
            return std::unexpected(IoFehler::eigen(
                lk_vfs::IoArt::InvalidData,
                fmt::format("Eintrag beschädigt: nur {} der angegebenen {} Byte", gelesen_, st_.size)));
    }
    return static_cast<std::size_t>(r);
}

// Raw bytes that are valid UTF-8 are taken as they stand, whatever the entry declares. The system
// that made the entry matters only for the others.
std::optional<std::string> zip_name(zip_t* z, zip_uint64_t i) {
    const char* roh = zip_get_name(z, i, ZIP_FL_ENC_RAW);
    if (!roh) return std::nullopt;
    std::string name(roh);
    if (lk_vfs::utf8_gueltig(name)) return name;
    // These values stand if the attributes can't be read, so such an entry is decoded like one
    // from DOS.
    zip_uint8_t system = ZIP_OPSYS_DOS;
    zip_uint32_t attribute = 0;
    (void)zip_file_get_external_attributes(z, i, 0, &system, &attribute);
    if (system != ZIP_OPSYS_DOS && system != ZIP_OPSYS_OS_2 && system != ZIP_OPSYS_WINDOWS_NTFS &&
        system != ZIP_OPSYS_VFAT)
        return name;
    // Code page 437 unless the entry says UTF-8 (then its invalid bytes stay as they are).
    const char* text = zip_get_name(z, i, ZIP_FL_ENC_STRICT);
    // The single byte 0x81 from a DOS entry is no valid UTF-8 and becomes "ü" here. If libzip
    // gives no decoded name, the raw one is kept.
    return text ? std::string(text) : name;
}

// Unix entries keep the mode, file type included, in the upper 16 bits: 0x81a40000 gives 0x81a4,
// octal 100644. A mode of 0 counts as not given, so that no file ends up without any permissions
// because of it.
std::optional<std::uint32_t> zip_modus(zip_t* z, zip_uint64_t i) {
    zip_uint8_t system = 0;
    zip_uint32_t attribute = 0;
    if (zip_file_get_external_attributes(z, i, 0, &system, &attribute) != 0) return std::nullopt;
    if (system != ZIP_OPSYS_UNIX) return std::nullopt;
    const std::uint32_t modus = attribute >> 16;
    if (modus == 0) return std::nullopt;
    return modus;
}

// Returns 0 or an errno value. For "/a/b" it creates "/a" at the second slash and "/a/b" at the
// end; starting at 1 keeps the leading slash from giving an empty part, and doubled or trailing
// slashes are passed over.
int ordner_mit_eltern(const std::string& pfad) {
    for (std::size_t i = 1; i <= pfad.size(); ++i) {
        if (i < pfad.size() && pfad[i] != '/') continue;
        const std::string teil = pfad.substr(0, i);
        if (teil.ends_with('/')) continue;
        if (sys::lang::mkdir(teil, 0777) == 0) continue;
        // Something that exists already is accepted here even if it is no folder, since mkdir
        // doesn't tell the two apart. The check after the loop settles it for the full path.
        if (errno != EEXIST) return errno;
    }
    struct ::stat st {};
    if (sys::lang::stat(pfad, &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// umask(2) can only tell the mask by setting a new one for the whole process, which would disturb
// files other threads create meanwhile; the status file of Linux shows it without a change.
mode_t umask_lesen() {
    std::ifstream status("/proc/self/status");
    std::string zeile;
    while (std::getline(status, zeile))
        if (zeile.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(zeile.substr(6), nullptr, 8));
    // The usual mask stands in when the file can't be read or has no such line.
    return 022;
}

}  // namespace lk_ops::archiv_intern
