// The pack job: collecting the items, writing ZIP, TAR.GZ, TAR.XZ or 7Z under a hidden temporary name, and
// giving the archive its name only when it is complete and on the disk.
#include "lk-ops/archive/packen.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <functional>
#include <mutex>
#include <span>

#include <fmt/format.h>

#include "lk-ops/archive/archiv_intern.h"
#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/dateisystem/sys_intern.h"
#include "lk-ops/server/server.h"
#include "lk-ops/server/server_intern.h"
#include "lk-vfs/sftp.h"
#include "lk-vfs/sftp_datei.h"

namespace lk_ops::packen {

using lk_vfs::IoFehler;
using lk_vfs::sftp::ServerDatei;

std::optional<Format> aus_endung(std::string_view text) {
    std::string k(text);
    for (auto& c : k)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (auto f : {Format::Zip, Format::TarGz, Format::TarXz, Format::SiebenZ})
        if (k == id(f)) return f;
    return std::nullopt;
}

std::optional<Staerke> aus_id(std::string_view text) {
    for (auto s : {Staerke::Schnell, Staerke::Normal, Staerke::Stark, Staerke::Ohne})
        if (text == id(s)) return s;
    return std::nullopt;
}

std::string_view id(Format f) {
    switch (f) {
    case Format::Zip: return "zip";
    case Format::TarGz: return "tar.gz";
    case Format::TarXz: return "tar.xz";
    case Format::SiebenZ: return "7z";
    }
    return "zip";
}

std::string_view id(Staerke s) {
    switch (s) {
    case Staerke::Schnell: return "schnell";
    case Staerke::Normal: return "normal";
    case Staerke::Stark: return "stark";
    case Staerke::Ohne: return "ohne";
    }
    return "normal";
}

namespace {

int stufe(Staerke s) {
    switch (s) {
    case Staerke::Schnell: return 1;
    case Staerke::Normal: return 6;
    case Staerke::Stark: return 9;
    case Staerke::Ohne: return 0;
    }
    return 6;
}

// ---------------------------------------------------------------------------------------------------------------
// Collecting

Ausgang sammeln(Lauf& lauf, const std::string& p, const std::string& n, std::vector<Teil>& liste) {
    if (lauf.abgebrochen()) return Ausgang::Abgebrochen;
    auto st = lauf.versuchen<struct ::stat>("", p, true, [&]() -> std::expected<struct ::stat, IoFehler> {
        struct ::stat s {};
        if (::lstat(p.c_str(), &s) != 0) return std::unexpected(IoFehler::aus_errno(errno));
        return s;
    });
    if (!st) return st.error();
    if (S_ISDIR(st->st_mode)) {
        liste.push_back(Teil{n, p, Teil::Art::Ordner, 0, {}, std::nullopt});
        auto namen = lauf.inhalt(p);
        if (!namen) return namen.error();
        for (const auto& k : *namen) {
            const Ausgang a = sammeln(lauf, pfad_verbinden(p, k), n + "/" + k, liste);
            if (a != Ausgang::Erledigt) return a;
        }
        return Ausgang::Erledigt;
    }
    if (S_ISREG(st->st_mode)) {
        liste.push_back(Teil{n, p, Teil::Art::Datei, static_cast<std::uint64_t>(st->st_size), {}, std::nullopt});
        return Ausgang::Erledigt;
    }
    if (S_ISLNK(st->st_mode)) {
        if (lauf.abgebrochen()) return Ausgang::Abgebrochen;
        auto z = lauf.versuchen<std::string>("", p, true, [&]() -> std::expected<std::string, IoFehler> {
            std::string puf(4096, '\0');
            const ssize_t l = ::readlink(p.c_str(), puf.data(), puf.size());
            if (l < 0) return std::unexpected(IoFehler::aus_errno(errno));
            puf.resize(static_cast<std::size_t>(l));
            return puf;
        });
        if (!z) return z.error();
        liste.push_back(Teil{n, p, Teil::Art::Verweis, 0, *z, std::nullopt});
        return Ausgang::Erledigt;
    }
    return Ausgang::Erledigt;  // devices, sockets and pipes are left out
}

// Server folders deeper than this below a source stop the archive.
constexpr unsigned SERVER_TIEFE = 64;

// What a server entry is, from its own attributes: its type and mode bits, time and size.
struct ServerStand {
    std::uint32_t modus = 0;
    std::optional<lk_vfs::Zeitpunkt> zeit;
    std::uint64_t groesse = 0;
};

// `stand`: the entry as its folder's listing gave it (nothing: it is asked for).
Ausgang server_sammeln(Lauf& lauf, const ServerOrt& o, const std::string& p, const std::string& n,
                       std::vector<Teil>& liste, unsigned tiefe, std::optional<ServerStand> stand = std::nullopt) {
    if (lauf.abgebrochen()) return Ausgang::Abgebrochen;
    const std::string anz = o.zeige(p);
    auto& sitzung = *o.sitzung;
    if (!stand) {
        auto st = lauf.versuchen<lk_vfs::sftp::Attribute>("", anz, true, [&] { return server::intern::io(sitzung.stat(p, false)); });
        if (!st) return st.error();
        if (!st->rechte) return Ausgang::Erledigt;
        stand = ServerStand{*st->rechte, st->geaendert_zeit(), st->groesse.value_or(0)};
    }
    const std::uint32_t typ = stand->modus & 0170000;
    const Teil::Attribute attribute{stand->modus & 07777, stand->zeit};
    if (typ == 0040000) {
        if (tiefe > SERVER_TIEFE) {
            const Ausgang a = lauf.unmoeglich(anz, "Zu tief verschachtelt");
            return a == Ausgang::Abgebrochen ? a : Ausgang::Uebersprungen;
        }
        liste.push_back(Teil{n, p, Teil::Art::Ordner, 0, {}, attribute});
        auto eintraege = lauf.versuchen<std::vector<lk_vfs::Eintrag>>("Ordner lesen", anz, true, [&] {
            return server::intern::io(sitzung.auflisten(p, nullptr, lauf.abbruch.flagge()));
        });
        if (!eintraege) return eintraege.error();
        std::sort(eintraege->begin(), eintraege->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        for (const auto& k : *eintraege) {
            // A listed link carries its target's attributes; its own are asked for.
            std::optional<ServerStand> kind;
            if (!k.ist_link) kind = ServerStand{k.modus, k.geaendert, k.groesse};
            const Ausgang a = server_sammeln(lauf, o, pfad_verbinden(p, k.name), n + "/" + k.name, liste, tiefe + 1, kind);
            if (a != Ausgang::Erledigt) return a;
        }
        return Ausgang::Erledigt;
    }
    if (typ == 0100000) {
        liste.push_back(Teil{n, p, Teil::Art::Datei, stand->groesse, {}, attribute});
        return Ausgang::Erledigt;
    }
    if (typ == 0120000) {
        auto z = lauf.versuchen<std::string>("", anz, true, [&] { return server::intern::io(sitzung.verweis_lesen(p)); });
        if (!z) return z.error();
        liste.push_back(Teil{n, p, Teil::Art::Verweis, 0, *z, attribute});
        return Ausgang::Erledigt;
    }
    return Ausgang::Erledigt;  // devices, sockets and pipes are left out
}

Wert<std::vector<Teil>> teile_sammeln(Lauf& lauf, const Archiv& a) {
    std::vector<Teil> liste;
    for (const auto& q : a.quellen) {
        const std::string n = letzter_name(q).value_or("");
        const Ausgang r = a.quell_ort ? server_sammeln(lauf, *a.quell_ort, q, n, liste, 0) : sammeln(lauf, q, n, liste);
        if (r != Ausgang::Erledigt) return std::unexpected(r);
    }
    if (a.quell_ort) {
        // Totals of server sources are known only now.
        for (const auto& t : liste) {
            if (t.art == Teil::Art::Ordner) continue;
            ++lauf.fortschritt.dateien_gesamt;
            if (t.art == Teil::Art::Datei) lauf.fortschritt.bytes_gesamt += t.groesse;
        }
        lauf.melden();
    }
    return liste;
}

// ---------------------------------------------------------------------------------------------------------------
// Writing

// Where the writer's bytes go: a local file, or a file on a server. A ZIP written onto a server keeps what its
// closing writes (the central directory among it) in memory, so that it can be mended before it is sent.
struct Ausgabe {
    int fd = -1;
    ServerDatei* datei = nullptr;
    std::uint64_t geschrieben = 0;
    std::optional<std::uint64_t> schwanz_ab;
    std::string schwanz;
    std::optional<IoFehler> fehler;

    std::expected<void, IoFehler> senden(std::string_view d) {
        if (datei) return datei->alles_schreiben(d);
        while (!d.empty()) {
            const ssize_t w = ::write(fd, d.data(), d.size());
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return std::unexpected(IoFehler::aus_errno(errno));
            if (w == 0) return std::unexpected(IoFehler::eigen(lk_vfs::IoArt::Other, "failed to write whole buffer"));
            d.remove_prefix(static_cast<std::size_t>(w));
        }
        return {};
    }
};

la_ssize_t ausgabe_schreiben(archive* a, void* d, const void* puffer, size_t n) {
    auto* aus = static_cast<Ausgabe*>(d);
    std::string_view daten(static_cast<const char*>(puffer), n);
    if (aus->schwanz_ab) {
        aus->schwanz.append(daten);
        aus->geschrieben += n;
        return static_cast<la_ssize_t>(n);
    }
    if (auto r = aus->senden(daten); !r) {
        aus->fehler = r.error();
        archive_set_error(a, EIO, "%s", aus->fehler->text.c_str());
        return -1;
    }
    aus->geschrieben += n;
    return static_cast<la_ssize_t>(n);
}

class Schreiber {
public:
    Schreiber(Lauf& lauf, const Archiv& archiv, int fd, ServerDatei* datei = nullptr) : lauf_(lauf), ar_(archiv) {
        aus_.fd = fd;
        aus_.datei = datei;
        a_ = archive_write_new();
    }
    ~Schreiber() {
        if (a_) archive_write_free(a_);
    }

    std::expected<void, IoFehler> alles(const std::vector<Teil>& teile);
    // The item that could not be read when that ended the writing.
    const Teil* unlesbar() const { return unlesbar_; }

private:
    // An item's data or attributes could not be read: the archive ends, and the report names the item.
    std::unexpected<IoFehler> lesefehler(IoFehler f) {
        lesefehler_ = true;
        return std::unexpected(std::move(f));
    }
    IoFehler fehler() const {
        if (aus_.fehler) return *aus_.fehler;
        if (eigen_) return *eigen_;
        const char* t = archive_error_string(a_);
        return IoFehler::eigen(lk_vfs::IoArt::Other, t ? t : "Archiv schreiben fehlgeschlagen");
    }
    std::expected<void, IoFehler> pruefen(int r) {
        if (r >= ARCHIVE_WARN) return {};
        return std::unexpected(fehler());
    }
    std::expected<void, IoFehler> oeffnen(const std::vector<Teil>& teile);
    // The name goes in as its bytes. The ZIP writer marks a name as UTF-8 when the thread's character set is
    // UTF-8; a name that is no UTF-8 is written under the plain C character set, unmarked.
    std::expected<void, IoFehler> kopf(archive_entry* e) {
        const char* name = archive_entry_pathname(e);
        if (ar_.format != Format::Zip || !name || lk_vfs::utf8_gueltig(name)) return pruefen(archive_write_header(a_, e));
        archiv_intern::Gebiet c("C");
        return pruefen(archive_write_header(a_, e));
    }
    std::expected<void, IoFehler> daten(std::string_view d) {
        if (d.empty()) return {};
        const la_ssize_t n = archive_write_data(a_, d.data(), d.size());
        if (n < 0) return std::unexpected(fehler());
        return {};
    }
    // The item's data: exactly the size the header promised, read through the counting reader.
    using Leser = std::function<std::expected<std::size_t, IoFehler>(std::span<char>)>;
    std::expected<void, IoFehler> datei_daten(const Leser& lesen, const Teil& t, std::uint64_t groesse);
    std::expected<void, IoFehler> metadaten(const Teil& t, bool zip);
    std::expected<void, IoFehler> teil(const Teil& t);
    // An item from a server: mode and time from its listed attributes, data read from the server.
    std::expected<void, IoFehler> server_teil(const Teil& t);

    Lauf& lauf_;
    const Archiv& ar_;
    archive* a_ = nullptr;
    Ausgabe aus_;
    std::optional<IoFehler> eigen_;
    bool lesefehler_ = false;
    const Teil* unlesbar_ = nullptr;
    std::uint64_t seit_ = 0;
    std::vector<char> puffer_ = std::vector<char>(256 * 1024);
};

std::expected<void, IoFehler> Schreiber::oeffnen(const std::vector<Teil>& teile) {
    if (!a_) return std::unexpected(IoFehler::eigen(lk_vfs::IoArt::Other, "kein Speicher"));
    const std::string n = std::to_string(stufe(ar_.staerke));
    switch (ar_.format) {
    case Format::Zip:
        archive_write_set_format_zip(a_);
        if (ar_.staerke == Staerke::Ohne) {
            archive_write_set_format_option(a_, "zip", "compression", "store");
        } else {
            archive_write_set_format_option(a_, "zip", "compression", "deflate");
            archive_write_set_format_option(a_, "zip", "compression-level", n.c_str());
        }
        // Large-file (ZIP64) sizes are needed from 4,294,967,295 bytes on, where a 32-bit field no longer holds
        // the size. The writer takes the choice once per archive, so an archive with such a file uses them for
        // every entry.
        for (const auto& t : teile)
            if (t.art == Teil::Art::Datei && t.groesse > 4'294'967'294ull) {
                archive_write_set_format_option(a_, "zip", "zip64", "1");
                break;
            }
        break;
    case Format::TarGz:
    case Format::TarXz:
        archive_write_set_format_gnutar(a_);
        if (ar_.format == Format::TarGz) {
            archive_write_add_filter_gzip(a_);
            archive_write_set_filter_option(a_, "gzip", "timestamp", nullptr);
            archive_write_set_filter_option(a_, "gzip", "compression-level", n.c_str());
        } else {
            archive_write_add_filter_xz(a_);
            archive_write_set_filter_option(a_, "xz", "compression-level", n.c_str());
        }
        break;
    case Format::SiebenZ:
        archive_write_set_format_7zip(a_);
        archive_write_set_format_option(a_, "7zip", "compression", ar_.staerke == Staerke::Ohne ? "copy" : "lzma2");
        if (ar_.staerke != Staerke::Ohne) archive_write_set_format_option(a_, "7zip", "compression-level", n.c_str());
        break;
    }
    // A local archive is written 64 KiB at a time: larger writes into new page-cache folios cost several times
    // as much in the kernel's copy (see unpacking). A server gets larger pieces, each a round of requests.
    archive_write_set_bytes_per_block(a_, aus_.datei ? 256 * 1024 : 64 * 1024);
    archive_write_set_bytes_in_last_block(a_, 1);
    return pruefen(archive_write_open(a_, &aus_, nullptr, ausgabe_schreiben, nullptr));
}

std::expected<void, IoFehler> Schreiber::datei_daten(const Leser& lesen, const Teil& t, std::uint64_t groesse) {
    std::uint64_t rest = groesse;
    while (rest > 0) {
        if (lauf_.abgebrochen()) return std::unexpected(IoFehler::eigen(lk_vfs::IoArt::Other, "abgebrochen"));
        const std::size_t will = static_cast<std::size_t>(std::min<std::uint64_t>(rest, puffer_.size()));
        auto gelesen = lesen(std::span<char>(puffer_.data(), will));
        if (!gelesen) return lesefehler(sys::umhuellen("Datei lesen", gelesen.error()));
        const std::size_t n = *gelesen;
        // A file that shrank while it was packed would leave an entry shorter than its header says.
        if (n == 0)
            return lesefehler(IoFehler::eigen(
                lk_vfs::IoArt::UnexpectedEof,
                fmt::format("Datei lesen: {} ist beim Packen kürzer geworden ({} statt {} Byte)",
                            ar_.quelle_zeige(t.quelle), groesse - rest, groesse)));
        lauf_.fortschritt.bytes += static_cast<std::uint64_t>(n);
        seit_ += static_cast<std::uint64_t>(n);
        if (seit_ >= (1u << 20)) {
            seit_ = 0;
            lauf_.melden();
        }
        if (auto d = daten(std::string_view(puffer_.data(), n)); !d) return d;
        rest -= static_cast<std::uint64_t>(n);
    }
    return {};
}

std::string ordnerteil(const std::string& name) {
    const auto s = name.rfind('/');
    return s == std::string::npos ? std::string() : name.substr(0, s);
}
std::string letzte(const std::string& name) {
    const auto s = name.rfind('/');
    return s == std::string::npos ? name : name.substr(s + 1);
}

std::expected<void, IoFehler> Schreiber::metadaten(const Teil& t, bool zip) {
    auto ad = sys::appledouble(t.quelle);
    if (!ad) return lesefehler(ad.error());
    if (!*ad) return {};
    const std::string o = ordnerteil(t.name);
    std::string name = zip ? fmt::format("__MACOSX/{}._{}", o.empty() ? "" : o + "/", letzte(t.name))
                           : (o.empty() ? fmt::format("._{}", t.name) : fmt::format("{}/._{}", o, letzte(t.name)));
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
    archive_entry_copy_pathname(e.get(), name.c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    archive_entry_set_size(e.get(), static_cast<la_int64_t>((*ad)->size()));
    if (!zip) {
        struct ::stat st {};
        if (::lstat(t.quelle.c_str(), &st) == 0 && st.st_mtime >= 0) archive_entry_set_mtime(e.get(), st.st_mtime, 0);
        else archive_entry_set_mtime(e.get(), 0, 0);
    }
    if (auto k = kopf(e.get()); !k) return k;
    return daten(**ad);
}

std::expected<void, IoFehler> Schreiber::teil(const Teil& t) {
    const bool zip = ar_.format == Format::Zip;
    const bool sieben = ar_.format == Format::SiebenZ;
    const bool mit_metadaten = ar_.metadaten && !sieben;
    if (sieben && t.art == Teil::Art::Verweis) {
        lauf_.begleiter.hinweis(t.quelle, "Symbolischer Verweis nicht ins 7Z-Archiv übernommen");
        return {};
    }
    if (t.attribute) return server_teil(t);
    if (mit_metadaten && !zip)
        if (auto m = metadaten(t, false); !m) return m;

    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
    int fd = -1;
    struct ::stat st {};
    if (t.art == Teil::Art::Datei) {
        lauf_.fortschritt.aktuell = ar_.quelle_zeige(t.quelle);
        lauf_.melden();
        if (const int e = sys::intern::eingespeist("open", t.quelle))
            return lesefehler(sys::umhuellen("Datei lesen", IoFehler::aus_errno(e)));
        fd = ::open(t.quelle.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return lesefehler(sys::umhuellen("Datei lesen", IoFehler::aus_errno(errno)));
        if (::fstat(fd, &st) != 0) {
            const int err = errno;
            ::close(fd);
            return lesefehler(sys::umhuellen("Datei lesen", IoFehler::aus_errno(err)));
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            return lesefehler(
                sys::umhuellen("Datei lesen", IoFehler::eigen(lk_vfs::IoArt::InvalidInput, "keine normale Datei mehr")));
        }
    } else if (::lstat(t.quelle.c_str(), &st) != 0) {
        return lesefehler(IoFehler::aus_errno(errno));
    }
    struct Schliessen {
        int fd;
        ~Schliessen() {
            if (fd >= 0) ::close(fd);
        }
    } schliessen{fd};

    archive_entry_copy_stat(e.get(), &st);
    if (sieben || zip) {
        // Owner ids mean nothing on another machine; these formats keep modes and times.
        archive_entry_set_uid(e.get(), 0);
        archive_entry_set_gid(e.get(), 0);
    }
    if (zip) archive_entry_set_perm(e.get(), st.st_mode & 0777);
    switch (t.art) {
    case Teil::Art::Ordner:
        archive_entry_copy_pathname(e.get(), (zip ? t.name + "/" : t.name).c_str());
        archive_entry_set_size(e.get(), 0);
        break;
    case Teil::Art::Verweis: {
        std::string z(4096, '\0');
        const ssize_t l = ::readlink(t.quelle.c_str(), z.data(), z.size());
        z.resize(l < 0 ? 0 : static_cast<std::size_t>(l));
        archive_entry_copy_pathname(e.get(), t.name.c_str());
        archive_entry_copy_symlink(e.get(), (l < 0 ? t.ziel : z).c_str());
        archive_entry_set_size(e.get(), 0);
        break;
    }
    case Teil::Art::Datei:
        archive_entry_copy_pathname(e.get(), t.name.c_str());
        break;
    }
    if (auto k = kopf(e.get()); !k) return k;
    if (t.art == Teil::Art::Datei) {
        auto lesen = [fd](std::span<char> b) -> std::expected<std::size_t, IoFehler> {
            for (;;) {
                const ssize_t n = ::read(fd, b.data(), b.size());
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return std::unexpected(IoFehler::aus_errno(errno));
                return static_cast<std::size_t>(n);
            }
        };
        if (auto d = datei_daten(lesen, t, static_cast<std::uint64_t>(st.st_size)); !d) return d;
        if (auto r = pruefen(archive_write_finish_entry(a_)); !r) return r;
        ++lauf_.fortschritt.dateien;
        lauf_.melden();
    }
    if (mit_metadaten && zip)
        if (auto m = metadaten(t, true); !m) return m;
    return {};
}

std::expected<void, IoFehler> Schreiber::server_teil(const Teil& t) {
    const bool zip = ar_.format == Format::Zip;
    const bool sieben = ar_.format == Format::SiebenZ;
    const auto& at = *t.attribute;
    std::optional<ServerDatei> datei;
    if (t.art == Teil::Art::Datei) {
        lauf_.fortschritt.aktuell = ar_.quelle_zeige(t.quelle);
        lauf_.melden();
        auto d = ServerDatei::oeffnen(ar_.quell_ort->sitzung, t.quelle);
        if (!d) return lesefehler(sys::umhuellen("Datei lesen", d.error().als_io()));
        datei.emplace(std::move(*d));
    }
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
    archive_entry_set_uid(e.get(), 0);
    archive_entry_set_gid(e.get(), 0);
    if (at.geaendert && (sieben || at.geaendert->sekunden >= 0)) {
        archive_entry_set_mtime(e.get(), at.geaendert->sekunden, static_cast<long>(at.geaendert->nanos));
    } else if (zip) {
        // A ZIP entry without a time keeps the format's first day.
        struct ::tm anfang {};
        anfang.tm_year = 80;
        anfang.tm_mday = 1;
        anfang.tm_isdst = -1;
        archive_entry_set_mtime(e.get(), ::mktime(&anfang), 0);
    } else if (!sieben) {
        archive_entry_set_mtime(e.get(), 0, 0);
    }
    switch (t.art) {
    case Teil::Art::Ordner:
        archive_entry_set_filetype(e.get(), AE_IFDIR);
        archive_entry_copy_pathname(e.get(), (sieben ? t.name : t.name + "/").c_str());
        archive_entry_set_size(e.get(), 0);
        break;
    case Teil::Art::Verweis:
        archive_entry_set_filetype(e.get(), AE_IFLNK);
        archive_entry_copy_pathname(e.get(), t.name.c_str());
        archive_entry_copy_symlink(e.get(), t.ziel.c_str());
        archive_entry_set_size(e.get(), 0);
        break;
    case Teil::Art::Datei:
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_copy_pathname(e.get(), t.name.c_str());
        archive_entry_set_size(e.get(), static_cast<la_int64_t>(t.groesse));
        break;
    }
    archive_entry_set_perm(e.get(), zip ? at.modus & 0777 : at.modus);
    if (auto k = kopf(e.get()); !k) return k;
    if (t.art != Teil::Art::Datei) return {};
    auto lesen = [&](std::span<char> b) { return datei->lesen(b); };
    if (auto d = datei_daten(lesen, t, t.groesse); !d) return d;
    if (auto r = pruefen(archive_write_finish_entry(a_)); !r) return r;
    ++lauf_.fortschritt.dateien;
    lauf_.melden();
    return {};
}

std::expected<void, IoFehler> Schreiber::alles(const std::vector<Teil>& teile) {
    archiv_intern::Utf8Gebiet utf8;
    if (auto o = oeffnen(teile); !o) return o;
    for (const auto& t : teile)
        if (auto r = teil(t); !r) {
            if (lesefehler_) unlesbar_ = &t;
            return r;
        }
    const bool zip = ar_.format == Format::Zip;
    // What closing a ZIP writes onto a server waits in memory for the large-file mend.
    if (zip && aus_.datei) aus_.schwanz_ab = aus_.geschrieben;
    if (auto r = pruefen(archive_write_close(a_)); !r) return r;
    if (zip && aus_.datei) {
        if (auto r = zip64_nachtragen(aus_.schwanz, *aus_.schwanz_ab); !r)
            return std::unexpected(sys::umhuellen("Archiv abschließen", r.error()));
        return aus_.senden(aus_.schwanz);
    }
    if (zip)
        if (auto r = zip64_nachtragen(aus_.fd); !r) return std::unexpected(sys::umhuellen("Archiv abschließen", r.error()));
    return {};
}

// ---------------------------------------------------------------------------------------------------------------
// One archive on this computer

std::string erste_quelle(const Archiv& a) { return a.quellen.empty() ? a.ziel_zeige() : a.quelle_zeige(a.quellen.front()); }

// " Das Archiv „…“ wird nicht geschrieben." for the questions of an archive that fails.
std::string nicht_geschrieben_text(std::string_view name) {
    return fmt::format(" Das Archiv „{}“ wird nicht geschrieben.", lk_vfs::utf8_reparieren(name));
}

// An item's inner name as the reports show it.
std::string teil_text(const Teil& t) { return fmt::format("„{}“", lk_vfs::utf8_reparieren(t.name)); }

// 7Z keeps its names as UTF-16, so a name that is no UTF-8 cannot go in as it is. The archive is not written
// rather than hold a file under another name (ZIP and TAR keep such names).
std::optional<Ausgang> sieben_namen_pruefen(Lauf& lauf, const Archiv& a, const std::string& name,
                                            const std::vector<Teil>& teile, std::string& grund) {
    if (a.format != Format::SiebenZ) return std::nullopt;
    for (const auto& t : teile)
        if (t.art != Teil::Art::Verweis && !lk_vfs::utf8_gueltig(t.name)) {
            grund = fmt::format("der Name von {} ist kein UTF-8", teil_text(t));
            return lauf.unmoeglich(a.quelle_zeige(t.quelle),
                                   "Packen: Der Name ist kein gültiges UTF-8 und passt so nicht in ein 7Z-Archiv (ZIP "
                                   "und TAR nehmen ihn unverändert auf)." +
                                       nicht_geschrieben_text(name));
        }
    return std::nullopt;
}

// An archive whose writing failed, reported once. Where an item could not be read, the question names that
// item rather than the archive (in a tree of many files the user has to find it); either way it says that
// the archive is not written.
Ausgang schreiben_gescheitert(Lauf& lauf, const Archiv& a, const std::string& name, const Teil* unlesbar,
                              const IoFehler& f, std::string& grund) {
    const std::string text =
        fmt::format("Packen: {}{}{}", f.text, f.text.ends_with('.') ? "" : ".", nicht_geschrieben_text(name));
    if (!unlesbar) return lauf.unmoeglich(name, text);
    grund = fmt::format("{} nicht lesbar", teil_text(*unlesbar));
    return lauf.unmoeglich(a.quelle_zeige(unlesbar->quelle), text);
}

// `grund`: why the archive was not written, where an item was to blame.
Ausgang ein_archiv(Lauf& lauf, const Archiv& a, std::string& grund) {
    if (lauf.abgebrochen()) return Ausgang::Abgebrochen;
    if (!a.quell_ort)
        for (const auto& q : a.quellen)
            if (liegt_in(q, a.ziel)) return lauf.unmoeglich(q, "Das Archiv läge im gepackten Ordner selbst");

    std::string name = a.ziel;
    std::optional<Konflikt> antwort;
    struct ::stat vorhanden {};
    if (::lstat(a.ziel.c_str(), &vorhanden) == 0) {
        const Konflikt k = lauf.begleiter.konflikt(erste_quelle(a), a.ziel);
        switch (k) {
        case Konflikt::Ersetzen:
        case Konflikt::Ueberschreiben: antwort = k; break;
        case Konflikt::Umbenennen: name = freier_name(a.ziel); break;
        case Konflikt::Ueberspringen: ++lauf.probleme; return Ausgang::Uebersprungen;
        case Konflikt::Abbrechen: return Ausgang::Abgebrochen;
        }
    }
    auto teile = teile_sammeln(lauf, a);
    if (!teile) return teile.error();
    if (auto r = sieben_namen_pruefen(lauf, a, name, *teile, grund)) return *r;

    lauf.reste_weg(name);
    sys::Temp temp = sys::Temp::neben(name);
    temp.entfernen();
    auto fd = lauf.versuchen<int>("Archiv anlegen", name, true, [&]() -> std::expected<int, IoFehler> {
        const int f = ::open(temp.pfad().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (f < 0) return std::unexpected(IoFehler::aus_errno(errno));
        return f;
    });
    if (!fd) return fd.error();
    const Fortschritt vorher = lauf.fortschritt;
    std::expected<void, IoFehler> geschrieben;
    const Teil* unlesbar = nullptr;
    {
        Schreiber s(lauf, a, *fd);
        geschrieben = s.alles(*teile);
        unlesbar = s.unlesbar();
    }
    if (!geschrieben) {
        ::close(*fd);
        if (lauf.abgebrochen()) return Ausgang::Abgebrochen;
        lauf.fortschritt.bytes = vorher.bytes;
        lauf.melden();
        return schreiben_gescheitert(lauf, a, name, unlesbar, geschrieben.error(), grund);
    }
    auto sync = lauf.versuchen<void>("Auf die Platte schreiben", name, true, [&] { return sys::auf_platte(*fd); });
    ::close(*fd);
    if (!sync) return sync.error();
    if (antwort) {
        const Ausgang w = lauf.altes_ziel_weg(name, *antwort == Konflikt::Ueberschreiben);
        if (w != Ausgang::Erledigt) return w;
    }
    auto umbenannt = lauf.versuchen<void>("Archiv umbenennen", name, true,
                                          [&] { return sys::umbenennen_ohne_ueberschreiben(temp.pfad(), name); });
    if (!umbenannt) return umbenannt.error();
    temp.freigeben();
    sys::nicht_mehr_versteckt(name);
    return Ausgang::Erledigt;
}


// Whether a server path is a source path or lies inside one, compared by components.
bool in_quelle(std::string_view quelle, std::string_view ziel) {
    const auto q = lk_vfs::pfad_teile(quelle);
    const auto z = lk_vfs::pfad_teile(ziel);
    return z.size() >= q.size() && std::equal(q.begin(), q.end(), z.begin());
}

// One archive on a server: written under a hidden name beside the target and renamed when complete.
Ausgang ein_archiv_server(Lauf& lauf, const Archiv& a, std::string& grund) {
    if (lauf.abgebrochen()) return Ausgang::Abgebrochen;
    const ServerOrt& o = *a.ziel_ort;
    auto& sitzung = *o.sitzung;
    const std::string anz = a.ziel_zeige();
    const std::string posten = erste_quelle(a);
    if (a.quell_ort && *a.quell_ort == o)
        for (const auto& q : a.quellen)
            if (in_quelle(q, a.ziel)) return lauf.unmoeglich(o.zeige(q), "Das Archiv läge im gepackten Ordner selbst");

    std::string name = a.ziel;
    server::Altziel modus = server::Altziel::Frei;
    for (;;) {
        if (lauf.abgebrochen()) return Ausgang::Abgebrochen;
        auto st = sitzung.stat(a.ziel, false);
        if (!st && st.error().art == lk_vfs::IoArt::NotFound) break;
        if (!st) {
            if (auto aus = lauf.nach_fehler(anz, st.error().als_io(), true)) return *aus;
            continue;
        }
        auto k = lauf.server_konflikt(sitzung, o.praefix, posten, a.ziel, *st);
        if (!k) return k.error();
        name = k->first;
        modus = k->second;
        break;
    }
    auto teile = teile_sammeln(lauf, a);
    if (!teile) return teile.error();
    if (auto r = sieben_namen_pruefen(lauf, a, anz, *teile, grund)) return *r;

    const std::string temp = lk_vfs::sftp::zwischenname(name);
    auto datei = lauf.versuchen<ServerDatei>("Archiv anlegen", anz, true, [&]() -> std::expected<ServerDatei, IoFehler> {
        auto d = ServerDatei::anlegen(o.sitzung, temp, 0644);
        if (!d) return std::unexpected(d.error().als_io());
        return std::move(*d);
    });
    if (!datei) return datei.error();
    const Fortschritt vorher = lauf.fortschritt;
    std::expected<void, IoFehler> geschrieben;
    const Teil* unlesbar = nullptr;
    {
        Schreiber s(lauf, a, -1, &*datei);
        geschrieben = s.alles(*teile);
        unlesbar = s.unlesbar();
    }
    if (geschrieben) {
        if (auto z = datei->schliessen(); !z) geschrieben = std::unexpected(z.error().als_io());
    }
    if (!geschrieben) {
        (void)sitzung.datei_loeschen(temp);
        if (lauf.abgebrochen()) return Ausgang::Abgebrochen;
        lauf.fortschritt.bytes = vorher.bytes;
        lauf.melden();
        return schreiben_gescheitert(lauf, a, anz, unlesbar, geschrieben.error(), grund);
    }
    const Ausgang r = lauf.server_unter_namen(sitzung, o.praefix, o.ablage, posten, temp, name, modus);
    if (r != Ausgang::Erledigt) (void)sitzung.datei_loeschen(temp);
    return r;
}

// Each entry's compressor takes a few hundred KiB from the heap and gives them back at the entry's end. With
// malloc's own thresholds the top of the heap went back to the system after nearly every entry, and each
// return flushes the address space on every core: a sixth of the time of packing a tree of small files went
// into it. Blocks up to 1 MiB now come from the heap, and up to 16 MiB at its top stay with the process.
void heap_behalten() {
    static std::once_flag einmal;
    std::call_once(einmal, [] {
        ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
        ::mallopt(M_TRIM_THRESHOLD, 16 << 20);
    });
}

}  // namespace

bool ausfuehren(Lauf& lauf, const std::vector<Archiv>& archive, bool verschieben) {
    heap_behalten();
    for (const auto& a : archive) {
        if (a.quell_ort) continue;
        for (const auto& q : a.quellen) {
            const auto [d, b] = umfang(q);
            lauf.fortschritt.dateien_gesamt += d;
            lauf.fortschritt.bytes_gesamt += b;
        }
    }
    for (const auto& a : archive) {
        const std::uint64_t probleme = lauf.probleme;
        std::string grund;
        const Ausgang r = a.ziel_ort ? ein_archiv_server(lauf, a, grund) : ein_archiv(lauf, a, grund);
        if (r == Ausgang::Abgebrochen) return true;
        if (r == Ausgang::Uebersprungen) {
            const std::string n = lk_vfs::utf8_reparieren(letzter_name(a.ziel).value_or(a.ziel));
            lauf.nicht_geschrieben.push_back(grund.empty() ? fmt::format("Archiv „{}“ nicht geschrieben", n)
                                                           : fmt::format("Archiv „{}“ nicht geschrieben: {}", n, grund));
        }
        if (r == Ausgang::Erledigt && verschieben && !a.quell_ort && lauf.probleme == probleme)
            for (const auto& q : a.quellen)
                if (lauf.wegwerfen(q, false)) return true;
    }
    return false;
}

}  // namespace lk_ops::packen
