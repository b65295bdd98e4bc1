// Archive kinds, stems, safe inner paths, the sources archives are read from, and the content summary.
#include "lk-ops/archive/entpacken.h"
#include "lk-ops/dateisystem/sys_intern.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <set>

#include "lk-ops/archive/archiv.h"
#include "lk-ops/archive/archiv_intern.h"
#include "lk-ops/auftraege/lib.h"
#include "lk-vfs/sftp.h"
#include "lk-vfs/sftp_datei.h"

namespace lk_ops::entpacken {

using lk_vfs::IoFehler;

namespace {
// Changes only the bytes A to Z, so the copy keeps the length of `s`. `stamm` relies on that when
// it finds a suffix in the copy and cuts it from the original.
std::string klein_ascii(std::string_view s) {
    std::string k(s);
    for (auto& c : k)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return k;
}

// The name must be longer than the suffix: ".zip" alone is no archive, and something always
// remains once a suffix is cut off.
bool endet(std::string_view s, std::string_view e) { return s.size() > e.size() && s.ends_with(e); }

const char* const ABGEBROCHEN = "abgebrochen";
}  // namespace

// Goes by the last name in the path alone and never looks at the content. A bare ".gz" or ".xz"
// without the tar part gives none.
std::optional<Art> art_von(std::string_view pfad) {
    auto name = letzter_name(pfad);
    if (!name) return std::nullopt;
    const std::string n = lk_vfs::klein(lk_vfs::utf8_reparieren(*name));
    if (endet(n, ".tar.gz")) return Art::TarGz;
    if (endet(n, ".tar.xz")) return Art::TarXz;
    if (endet(n, ".tgz")) return Art::TarGz;
    if (endet(n, ".txz")) return Art::TarXz;
    if (endet(n, ".zip")) return Art::Zip;
    if (endet(n, ".tar")) return Art::Tar;
    if (endet(n, ".7z")) return Art::SiebenZ;
    return std::nullopt;
}

std::string_view art_name(Art art) {
    switch (art) {
    case Art::Zip: return "ZIP";
    case Art::Tar: return "TAR";
    case Art::TarGz: return "TAR.GZ";
    case Art::TarXz: return "TAR.XZ";
    case Art::SiebenZ: return "7Z";
    }
    return "";
}

// "/x/Foto.TAR.GZ" gives "Foto": the lower-case copy matches ".tar.gz", so 7 of the 11 bytes go
// and the rest keeps its spelling. A name without a known suffix comes back whole, a path without
// a last name gives an empty string.
std::string stamm(std::string_view pfad) {
    auto name = letzter_name(pfad);
    if (!name) return {};
    std::string n = lk_vfs::utf8_reparieren(*name);
    const std::string k = klein_ascii(n);
    std::size_t weg = 0;
    if (endet(k, ".tar.gz") || endet(k, ".tar.xz")) weg = 7;
    else if (endet(k, ".tgz") || endet(k, ".txz") || endet(k, ".tar") || endet(k, ".zip")) weg = 4;
    else if (endet(k, ".7z")) weg = 3;
    n.resize(n.size() - weg);
    return n;
}

// Works on the text alone. "./a//b/" becomes "a/b", while "a/../b" is refused rather than
// resolved. None also comes back for a leading slash and for names with no part left, such as ""
// or "./".
std::optional<std::string> sicherer_pfad(std::string_view innen) {
    if (innen.starts_with('/')) return std::nullopt;
    std::string aus;
    std::size_t i = 0;
    // `i` ends at size + 1 after the last part. At `i` == size, as with a trailing slash or an
    // empty name, one more pass sees an empty part and skips it.
    while (i <= innen.size()) {
        std::size_t j = innen.find('/', i);
        if (j == std::string_view::npos) j = innen.size();
        const std::string_view teil = innen.substr(i, j - i);
        i = j + 1;
        if (teil.empty() || teil == ".") continue;
        if (teil == "..") return std::nullopt;
        if (!aus.empty()) aus += '/';
        aus += teil;
    }
    if (aus.empty()) return std::nullopt;
    return aus;
}

// Tells an entry for the archive's own top folder ("./") from the other names `sicherer_pfad`
// turns down. An empty or absolute name does not count as the root.
bool ist_wurzel(std::string_view innen) {
    return !innen.empty() && !innen.starts_with('/') && lk_vfs::pfad_teile(innen).empty();
}

// Matches either word anywhere in the text, in any ASCII case, and replaces the whole text. Every
// other message passes through unchanged.
std::string verschluesselt_text(std::string_view text) {
    const std::string k = klein_ascii(text);
    if (k.find("password") != std::string::npos || k.find("encrypt") != std::string::npos)
        return "verschlüsselt (Passwort nötig); das kann Larkspan noch nicht";
    return std::string(text);
}

// Unpacks the DOS date and time of a ZIP entry. Date 0x5821 splits into 44, 1 and 1, which is 1
// January 2024; time 0x6000 has 12 in its top five bits, which is 12:00:00. Seconds are stored
// halved, so odd ones cannot occur.
std::optional<lk_vfs::Zeitpunkt> zip_zeit(std::uint16_t datum, std::uint16_t zeit) {
    std::tm tm{};
    tm.tm_year = 80 + (datum >> 9);
    // `tm_mon` counts from 0. `mktime` carries fields that are out of range over into their
    // neighbours, so a date of 0 yields 30 November 1979 and not none.
    tm.tm_mon = ((datum >> 5) & 15) - 1;
    tm.tm_mday = datum & 31;
    tm.tm_hour = zeit >> 11;
    tm.tm_min = (zeit >> 5) & 63;
    tm.tm_sec = (zeit & 31) * 2;
    // The stored time is wall-clock time without a zone. It is read in the process's time zone,
    // and -1 leaves it to `mktime` whether summer time applied on that day.
    tm.tm_isdst = -1;
    errno = 0;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
    if (t < 0) return std::nullopt;
    return lk_vfs::Zeitpunkt{static_cast<std::int64_t>(t), 0};
}

// Recognises what macOS adds to archives: the "__MACOSX/" tree and "._" companion files. Trailing
// slashes go first, so "a/._b/" is judged by "._b". Only "/" separates here, so callers must turn
// backslashes beforehand.
bool ist_metadaten(std::string_view name) {
    if (name.size() >= 9 && name.starts_with("__MACOSX/")) return true;
    std::string_view n = name;
    while (!n.empty() && n.back() == '/') n.remove_suffix(1);
    const auto s = n.rfind('/');
    const std::string_view letzte = s == std::string_view::npos ? n : n.substr(s + 1);
    return letzte.size() >= 2 && letzte.starts_with("._");
}

// ---------------------------------------------------------------------------------------------------------------
// Sources

namespace {
// Owns the descriptor from construction on and closes it at the end, so nobody else may close it.
class LokaleDatei final : public LesenSpringen {
public:
    explicit LokaleDatei(int fd) : fd_(fd) {}
    ~LokaleDatei() override { ::close(fd_); }
    std::expected<std::size_t, IoFehler> lesen(std::span<char> ziel) override {
        // Only a read interrupted by a signal is repeated. A short read is handed on as it is, and
        // 0 means the end of the file.
        for (;;) {
            const ssize_t n = ::read(fd_, ziel.data(), ziel.size());
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return std::unexpected(IoFehler::aus_errno(errno));
        }
    }
    std::expected<std::uint64_t, IoFehler> springen(Ursprung ab, std::int64_t abstand) override {
        const int woher = ab == Ursprung::Anfang ? SEEK_SET : ab == Ursprung::Ende ? SEEK_END : SEEK_CUR;
        const off_t r = ::lseek(fd_, abstand, woher);
        if (r < 0) return std::unexpected(IoFehler::aus_errno(errno));
        return static_cast<std::uint64_t>(r);
    }

private:
    int fd_;
};

// Gives an SFTP file the same interface as a local one, so the archive code does not know where
// its bytes come from. Only the origin of a seek needs translating.
class EntfernteDatei final : public LesenSpringen {
public:
    explicit EntfernteDatei(lk_vfs::sftp::ServerDatei d) : d_(std::move(d)) {}
    std::expected<std::size_t, IoFehler> lesen(std::span<char> ziel) override { return d_.lesen(ziel); }
    std::expected<std::uint64_t, IoFehler> springen(Ursprung ab, std::int64_t abstand) override {
        using U = lk_vfs::sftp::Ursprung;
        return d_.suchen(ab == Ursprung::Anfang ? U::Anfang : ab == Ursprung::Ende ? U::Ende : U::Position, abstand);
    }

private:
    lk_vfs::sftp::ServerDatei d_;
};
}  // namespace

std::expected<Quelle, IoFehler> lokal_oeffnen(const std::string& pfad) {
    // System calls read a path only up to its first null byte, so "a\0b" would otherwise mean "a".
    if (pfad.find('\0') != std::string::npos)
        return std::unexpected(IoFehler::eigen(lk_vfs::IoArt::InvalidInput, "Pfad enthält ein Nullbyte"));
    const int fd = sys::lang::open(pfad, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(IoFehler::aus_errno(errno));
    return std::make_unique<LokaleDatei>(fd);
}

std::expected<Quelle, IoFehler> server_oeffnen(const std::shared_ptr<lk_vfs::sftp::Sitzung>& sitzung,
                                               std::string_view pfad) {
    auto d = lk_vfs::sftp::ServerDatei::oeffnen(sitzung, pfad);
    if (!d) return std::unexpected(d.error().als_io());
    return std::make_unique<EntfernteDatei>(std::move(*d));
}

// Cancelling reaches a running archive library as a read error: the flag is checked before each
// read, while a read already under way still finishes. The bytes actually delivered are counted,
// so a stretch read again after a seek counts again. Either pointer may be null.
std::expected<std::size_t, IoFehler> Messer::lesen(std::span<char> ziel) {
    if (abbruch_ && abbruch_->load(std::memory_order_relaxed))
        return std::unexpected(IoFehler::eigen(lk_vfs::IoArt::Other, ABGEBROCHEN));
    auto r = innen_.lesen(ziel);
    if (r && zaehler_) zaehler_->fetch_add(*r, std::memory_order_relaxed);
    return r;
}

// Walks the path from the top: "/a/b" checks "/a", then "/a/b", and creates what is missing.
// Folders made before a failure stay.
std::expected<void, IoFehler> server_ordner_anlegen(lk_vfs::sftp::Sitzung& sitzung, std::string_view pfad,
                                                    std::set<std::string>* da) {
    std::string bisher;
    std::size_t i = 0;
    if (pfad.starts_with('/')) {
        bisher = "/";
        i = 1;
    }
    while (i < pfad.size()) {
        std::size_t j = pfad.find('/', i);
        if (j == std::string_view::npos) j = pfad.size();
        const std::string_view teil = pfad.substr(i, j - i);
        i = j + 1;
        if (teil.empty()) continue;
        if (!bisher.empty() && bisher.back() != '/') bisher += '/';
        bisher += teil;
        // `da` holds whole paths already seen or created, which saves a round trip for each. It is
        // only valid for one server, and for as long as nobody removes those folders.
        if (da && da->contains(bisher)) continue;
        auto st = sitzung.stat(bisher, false);
        if (!st) {
            // Only "not found" leads to creating the folder. With any other error it is unknown
            // what stands there, so the walk ends.
            if (st.error().art != lk_vfs::IoArt::NotFound) return std::unexpected(st.error().als_io());
            auto r = sitzung.ordner_anlegen(bisher);
            if (!r) return std::unexpected(r.error().als_io());
        } else if (!st->ist_ordner()) {
            return std::unexpected(IoFehler::eigen(lk_vfs::IoArt::Other, bisher + " ist kein Ordner"));
        }
        if (da) da->insert(bisher);
    }
    return {};
}

// ---------------------------------------------------------------------------------------------------------------
// Content summary

namespace {
// Gathers the summary entry by entry. `oben` holds the names of top folders, `ordner` whole folder
// paths; both are sets, so a folder met many times counts once.
struct Sammler {
    Inhalt inhalt;
    std::set<std::string> oben;
    std::set<std::string> ordner;
    bool datei_oben = false;
    Lesestand& stand;

    // A file "a/b/c.txt" of 10 bytes puts "a" into `oben`, "a" and "a/b" into `ordner`, and adds
    // one file and 10 bytes.
    void nehmen(std::string_view name, bool ist_ordner, std::uint64_t groesse) {
        // Counted before any filter, so the progress also includes metadata and the "./" entry,
        // which the summary leaves out.
        stand[LESE_ANZAHL].fetch_add(1, std::memory_order_relaxed);
        if (ist_metadaten(name)) return;
        // "./a/b" is "a/b": an archive made of "." names every entry below its own top folder "./".
        std::string n;
        for (auto teil : lk_vfs::pfad_teile(name)) {
            if (!n.empty()) n += '/';
            n += teil;
        }
        if (n.empty()) return;
        const auto s = n.find('/');
        if (s != std::string::npos) {
            oben.insert(n.substr(0, s));
            if (ist_ordner) {
                ordner.insert(n);
                return;
            }
        } else if (ist_ordner) {
            oben.insert(n);
            ordner.insert(n);
            return;
        } else {
            datei_oben = true;
        }
        ++inhalt.dateien;
        inhalt.bytes += groesse;
        // Archives need not hold entries for their folders, so every parent of a file is recorded
        // from its path.
        for (std::size_t k = n.find('/'); k != std::string::npos; k = n.find('/', k + 1)) ordner.insert(n.substr(0, k));
    }

    Inhalt fertig() {
        // Set only when everything lies below one top folder: "a/x" and "a/y" give "a", but one
        // more file "z" beside it gives none.
        if (oben.size() == 1 && !datei_oben) inhalt.einziger_ordner = *oben.begin();
        inhalt.ordner = ordner.size();
        return inhalt;
    }
};

// Reads pass from the library through `Gepuffert` and `Messer` to `roh`. As the counter sits
// behind the buffer, it sees real reads and not each small request of the library.
std::expected<Inhalt, std::string> inhalt_lesen(Art art, LesenSpringen& roh, const std::atomic<bool>& abbruch,
                                                Lesestand& stand) {
    // Declared first so that it is destroyed last: the locale holds until the archive readers
    // below are closed.
    archiv_intern::Utf8Gebiet utf8;
    Messer messer(roh, &stand[LESE_BYTES], &abbruch);
    Sammler s{.stand = stand};
    // Every way out after this point goes through here. Cancelling wins over an error, because it
    // shows up in the library as a failed read, and it also discards a finished summary.
    auto ende = [&](std::optional<std::string> fehler) -> std::expected<Inhalt, std::string> {
        if (abbruch.load()) return std::unexpected(std::string(ABGEBROCHEN));
        if (fehler) return std::unexpected(*fehler);
        return s.fertig();
    };
    if (art == Art::Zip) {
        archiv_intern::Gepuffert puffer(messer, 64 * 1024);
        auto z = archiv_intern::zip_oeffnen(puffer);
        if (!z) return ende(z.error());
        const zip_int64_t n = zip_get_num_entries((*z)->z, 0);
        for (zip_int64_t i = 0; i < n; ++i) {
            zip_stat_t st;
            const auto name = archiv_intern::zip_name((*z)->z, static_cast<zip_uint64_t>(i));
            if (!name || zip_stat_index((*z)->z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0)
                return ende((*z)->text(zip_get_error((*z)->z)));
            // libzip marks in `valid` which fields it filled; the others must not be read. One
            // encrypted entry marks the whole archive, but names and sizes are still readable, so
            // the count goes on.
            if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
                s.inhalt.verschluesselt = true;
            // Some ZIP files separate with backslashes. They become slashes before `nehmen`, which
            // splits only at "/": "a\b.txt" counts as a file in folder "a".
            const bool ordner = name->ends_with('/') || name->ends_with('\\');
            std::string arbeit(*name);
            for (auto& c : arbeit)
                if (c == '\\') c = '/';
            s.nehmen(arbeit, ordner, (st.valid & ZIP_STAT_SIZE) ? st.size : 0);
        }
        return ende(std::nullopt);
    }
    archiv_intern::Gepuffert puffer(messer, art == Art::SiebenZ ? 64 * 1024 : 8 * 1024);
    auto l = archiv_intern::leser_mit_namen(art, puffer);
    if (!l) {
        // An encrypted 7Z header hides even the names, so here this is an error and not a mark in
        // the summary as with ZIP.
        if (art == Art::SiebenZ && klein_ascii(l.error()).find("password") != std::string::npos)
            return ende("verschlüsselt (Passwort nötig)");
        return ende(l.error());
    }
    (*l)->uebersprungen = &stand[LESE_BYTES];
    // Asking for the next header makes libarchive skip the data of the entry before it. In a
    // compressed TAR that means unpacking the whole stream, so `Messer` must notice a cancel
    // between two headers as well.
    for (;;) {
        if (abbruch.load()) return ende(std::nullopt);
        archive_entry* e = nullptr;
        const int r = archive_read_next_header((*l)->a, &e);
        if (r == ARCHIVE_EOF) break;
        // Codes from `ARCHIVE_WARN` upwards still deliver a usable entry; only those below it end
        // the reading.
        if (r < ARCHIVE_WARN) {
            const std::string t = (*l)->fehlertext();
            if (art == Art::SiebenZ && (klein_ascii(t).find("password") != std::string::npos ||
                                        klein_ascii(t).find("encrypt") != std::string::npos))
                return ende("verschlüsselt (Passwort nötig)");
            return ende(t);
        }
        const bool ordner = archive_entry_filetype(e) == AE_IFDIR;
        // `naechster` must be called exactly once per header read. The 7Z names are matched by
        // position, so leaving one out would shift all the names after it.
        s.nehmen((*l)->namen.naechster(e), ordner,
                 archive_entry_size_is_set(e) ? static_cast<std::uint64_t>(archive_entry_size(e)) : 0);
    }
    return ende(std::nullopt);
}
}  // namespace

std::expected<Inhalt, std::string> inhalt_mit(const std::string& pfad, const std::atomic<bool>& abbruch,
                                              Lesestand& stand) {
    auto art = art_von(pfad);
    if (!art) return std::unexpected(std::string("kein bekanntes Archiv"));
    auto q = lokal_oeffnen(pfad);
    if (!q) return std::unexpected(q.error().text);
    return inhalt_lesen(*art, **q, abbruch, stand);
}

// Only ZIP and 7Z keep a directory that can be reached by seeking; a TAR would have to be fetched
// whole. Other kinds give an empty optional, which is no error, before the server is asked for
// anything.
std::expected<std::optional<Inhalt>, std::string> inhalt_server_mit(
    const std::shared_ptr<lk_vfs::sftp::Sitzung>& sitzung, std::string_view pfad, const std::atomic<bool>& abbruch,
    Lesestand& stand) {
    auto art = art_von(pfad);
    if (!art || (*art != Art::Zip && *art != Art::SiebenZ)) return std::optional<Inhalt>();
    auto q = server_oeffnen(sitzung, pfad);
    if (!q) return std::unexpected(q.error().text);
    auto r = inhalt_lesen(*art, **q, abbruch, stand);
    if (!r) return std::unexpected(r.error());
    return std::optional<Inhalt>(*r);
}

// ---------------------------------------------------------------------------------------------------------------
// Order helpers

std::expected<Quelle, IoFehler> Entpackauftrag::archiv_oeffnen() const {
    if (archiv_ort) return server_oeffnen(archiv_ort->sitzung, archiv);
    return lokal_oeffnen(archiv);
}

// Number of files and bytes to read for a selection from a local archive. None without a
// selection, for an archive on a server, or when the listing fails; `lesemenge` then takes the
// size of the whole archive.
std::optional<std::pair<std::uint64_t, std::uint64_t>> Entpackauftrag::umfang() const {
    if (auswahl.empty() || archiv_ort) return std::nullopt;
    // Local stand-alone flag and counters: this listing cannot be cancelled and shows no progress.
    std::atomic<bool> nie{false};
    Lesestand stand{};
    auto v = archiv::verzeichnis_bei(archiv::ArchivOrt{archiv::Lokal{archiv}}, nie, stand);
    if (!v) return std::nullopt;
    const auto dateien = (*v)->dateien_unter(auswahl);
    std::uint64_t bytes = 0;
    // ZIP entries can be read singly, so two files packed to 300 and 200 bytes give {2, 500}. The
    // other kinds are counted with the whole archive file, whatever the selection.
    if (art_von(archiv) == Art::Zip) {
        for (const auto* e : dateien) bytes += e->gepackt.value_or(e->groesse);
    } else {
        struct ::stat st {};
        if (::stat(archiv.c_str(), &st) == 0) bytes = static_cast<std::uint64_t>(st.st_size);
    }
    return std::pair<std::uint64_t, std::uint64_t>{dateien.size(), bytes};
}

// 0 stands for an unknown size, whether the query failed or the server named none, so callers must
// not divide by it unchecked.
std::uint64_t Entpackauftrag::lesemenge() const {
    if (auto u = umfang()) return u->second;
    if (archiv_ort) {
        auto st = archiv_ort->sitzung->stat(archiv, true);
        return st && st->groesse ? *st->groesse : 0;
    }
    struct ::stat st {};
    return ::stat(archiv.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

}  // namespace lk_ops::entpacken
