// The archive libraries over our seekable sources.
#include "lk-ops/archive/archiv_intern.h"
#include "lk-ops/dateisystem/sys_intern.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <span>

#include <fmt/format.h>

namespace lk_ops::archiv_intern {

using entpacken::Ursprung;

Utf8Gebiet::Utf8Gebiet() {
    neu_ = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (neu_) alt_ = ::uselocale(neu_);
}

Utf8Gebiet::~Utf8Gebiet() {
    if (neu_) {
        ::uselocale(alt_);
        ::freelocale(neu_);
    }
}

// ---------------------------------------------------------------------------------------------------------------

std::expected<std::size_t, IoFehler> Gepuffert::lesen(std::span<char> ziel) {
    if (ziel.empty()) return 0;
    if (anfang_ == ende_) {
        // Large reads go straight through.
        if (ziel.size() >= puffer_.size()) {
            auto r = innen_.lesen(ziel);
            if (r) pos_ += *r;
            return r;
        }
        auto r = innen_.lesen(puffer_);
        if (!r) return r;
        anfang_ = 0;
        ende_ = *r;
        if (ende_ == 0) return 0;
    }
    const std::size_t n = std::min(ziel.size(), ende_ - anfang_);
    std::memcpy(ziel.data(), puffer_.data() + anfang_, n);
    anfang_ += n;
    pos_ += n;
    return n;
}

std::expected<std::uint64_t, IoFehler> Gepuffert::springen(Ursprung ab, std::int64_t abstand) {
    // A jump to a place the buffer holds stays in it: ZIP reading jumps to every entry from the start of the
    // file, and reading the buffer again for each of many small entries cost more than unpacking them.
    if (ab == Ursprung::Anfang && pos_bekannt_) {
        ab = Ursprung::Position;
        abstand -= static_cast<std::int64_t>(pos_);
    }
    if (ab == Ursprung::Position) {
        // Inside what is buffered: move within the buffer.
        if (abstand >= 0 && static_cast<std::uint64_t>(abstand) <= ende_ - anfang_) {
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
    anfang_ = ende_ = 0;
    auto r = innen_.springen(ab, abstand);
    if (r) {
        pos_ = *r;
        pos_bekannt_ = pos_bekannt_ || ab != Ursprung::Position;
    } else {
        pos_bekannt_ = false;
    }
    return r;
}

// ---------------------------------------------------------------------------------------------------------------
// libarchive

namespace {
la_ssize_t leser_lesen(archive* a, void* daten, const void** puffer) {
    auto* l = static_cast<Leser*>(daten);
    auto r = l->quelle->lesen(l->puffer);
    if (!r) {
        l->fehler = r.error();
        archive_set_error(a, r.error().code ? r.error().code : EIO, "%s", r.error().text.c_str());
        return -1;
    }
    *puffer = l->puffer.data();
    return static_cast<la_ssize_t>(*r);
}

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

Leser::~Leser() {
    if (a) archive_read_free(a);
}

std::string Leser::fehlertext() const {
    if (fehler) return fehler->text;
    const char* t = a ? archive_error_string(a) : nullptr;
    return t ? std::string(t) : std::string("Archiv nicht lesbar");
}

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
    archive_read_set_callback_data(l->a, l.get());
    if (archive_read_open1(l->a) != ARCHIVE_OK) return std::unexpected(l->fehlertext());
    return l;
}

std::string utf8_pfad(archive_entry* e) {
    const char* p = archive_entry_pathname_utf8(e);
    if (!p) p = archive_entry_pathname(e);
    return p ? lk_vfs::utf8_reparieren(p) : std::string();
}

// ---------------------------------------------------------------------------------------------------------------
// libzip

namespace {
zip_int64_t zip_rueckruf(void* nutzer, void* daten, zip_uint64_t laenge, zip_source_cmd_t befehl) {
    auto* z = static_cast<ZipLeser*>(nutzer);
    auto fehler = [&](const IoFehler& f) -> zip_int64_t {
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
        st->size = z->groesse;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&z->fehler_zip, daten, laenge);
    case ZIP_SOURCE_SEEK: {
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, daten, laenge, &z->fehler_zip);
        if (!args) return -1;
        std::int64_t neu = args->offset;
        if (args->whence == SEEK_CUR) neu += static_cast<std::int64_t>(z->pos);
        else if (args->whence == SEEK_END) neu += static_cast<std::int64_t>(z->groesse);
        if (neu < 0) {
            zip_error_set(&z->fehler_zip, ZIP_ER_INVAL, 0);
            return -1;
        }
        auto r = z->quelle->springen(Ursprung::Anfang, neu);
        if (!r) return fehler(r.error());
        z->pos = static_cast<std::uint64_t>(neu);
        return 0;
    }
    case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(z->pos);
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
    default: zip_error_set(&z->fehler_zip, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}
}  // namespace

ZipLeser::ZipLeser() { zip_error_init(&fehler_zip); }

ZipLeser::~ZipLeser() {
    if (z) zip_discard(z);
    zip_error_fini(&fehler_zip);
}

std::string ZipLeser::text(zip_error_t* e) const {
    if (fehler) return fehler->text;
    const char* t = e ? zip_error_strerror(e) : nullptr;
    return t ? std::string(t) : std::string("ZIP nicht lesbar");
}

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
        zip_source_free(q);
        std::string t = z->text(&e);
        zip_error_fini(&e);
        return std::unexpected(t);
    }
    zip_error_fini(&e);
    return z;
}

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

std::optional<std::uint32_t> zip_modus(zip_t* z, zip_uint64_t i) {
    zip_uint8_t system = 0;
    zip_uint32_t attribute = 0;
    if (zip_file_get_external_attributes(z, i, 0, &system, &attribute) != 0) return std::nullopt;
    if (system != ZIP_OPSYS_UNIX) return std::nullopt;
    const std::uint32_t modus = attribute >> 16;
    if (modus == 0) return std::nullopt;
    return modus;
}

int ordner_mit_eltern(const std::string& pfad) {
    for (std::size_t i = 1; i <= pfad.size(); ++i) {
        if (i < pfad.size() && pfad[i] != '/') continue;
        const std::string teil = pfad.substr(0, i);
        if (teil.ends_with('/')) continue;
        if (sys::lang::mkdir(teil, 0777) == 0) continue;
        if (errno != EEXIST) return errno;
    }
    struct ::stat st {};
    if (sys::lang::stat(pfad, &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

mode_t umask_lesen() {
    std::ifstream status("/proc/self/status");
    std::string zeile;
    while (std::getline(status, zeile))
        if (zeile.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(zeile.substr(6), nullptr, 8));
    return 022;
}

}  // namespace lk_ops::archiv_intern
