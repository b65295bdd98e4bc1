#pragma once
// Archives as read-only folders: the listing of an archive on this computer or on a server, a small cache of
// finished listings (valid while size and modification time stay), and the extraction of one entry into a
// temporary copy. Everything that reads an archive blocks and runs off the main thread.
#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lk-ops/archive/entpacken.h"

namespace lk_ops::archiv {

struct ArchivEintrag {
    std::optional<std::uint64_t> gepackt;
    std::string pfad;  // safe inner path, "/"-separated, the key in the listing
    std::string name;  // as stored (for ZIP as decoded); empty for implicit folders
    std::optional<std::string> verweis;
    std::optional<std::uint32_t> modus;
    std::optional<lk_vfs::Zeitpunkt> geaendert;
    std::uint64_t groesse = 0;
    bool ordner = false;
    bool operator==(const ArchivEintrag&) const = default;
};

// Paths ordered component by component, each compared as bytes.
struct PfadOrdnung {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

struct Verzeichnis {
    std::map<std::string, ArchivEintrag, PfadOrdnung> eintraege;

    // Takes up one stored entry: metadata companions and unsafe names are dropped, missing parent folders are
    // added as implicit folders, a later entry of the same path replaces the earlier one.
    void aufnehmen(std::string_view name, bool ordner, ArchivEintrag e);
    const ArchivEintrag* finden(std::string_view pfad) const;
    // The entries directly inside a folder ("" is the top); none when the path is no folder of the listing.
    std::optional<std::vector<const ArchivEintrag*>> kinder(std::string_view pfad) const;
    // Every entry that is no folder and lies at or below one of the chosen paths, each once, in listing order.
    std::vector<const ArchivEintrag*> dateien_unter(const std::vector<std::string>& auswahl) const;
};
using VerzeichnisPtr = std::shared_ptr<const Verzeichnis>;

struct Lokal {
    std::string pfad;
};
struct Server {
    std::string pfad;        // on the server
    std::string seitenpfad;  // "/sftp:" + connection + server path
    std::uint64_t merk_groesse = 0;
    std::optional<lk_vfs::Zeitpunkt> merk_zeit;
    std::shared_ptr<lk_vfs::sftp::Sitzung> sitzung;
};

struct ArchivOrt {
    std::variant<Lokal, Server> ort;

    // Size and modification time: local from the file, server as the page remembered them.
    std::optional<std::pair<std::uint64_t, std::optional<lk_vfs::Zeitpunkt>>> groesse() const;
    std::expected<entpacken::Quelle, std::string> oeffnen() const;
    // The key of the cache: the local path or the page path.
    const std::string& schluessel() const;
    // The path whose name tells the kind.
    const std::string& dateipfad() const;
};

// A regular file (links followed) of a known kind.
bool ist_archiv(const std::string& pfad);
// Archive path and inner path when a local path points into an archive file.
std::optional<std::pair<std::string, std::string>> zerlegen(std::string_view pfad);

// The cached listing while the archive is unchanged.
VerzeichnisPtr bekannt_bei(const ArchivOrt& ort);
std::expected<VerzeichnisPtr, std::string> verzeichnis_bei(const ArchivOrt& ort, const std::atomic<bool>& abbruch,
                                                           Lesestand& stand);
std::expected<VerzeichnisPtr, std::string> verzeichnis(const std::string& pfad, const std::atomic<bool>& abbruch);

// Extracts one file entry to `ziel` through the hidden sibling ".{name}.lk-tmp"; an existing file there is
// replaced.
std::expected<void, std::string> datei_holen_bei(const ArchivOrt& ort, std::string_view innen, const std::string& ziel,
                                                 const std::atomic<bool>& abbruch);
// A kept copy may stand for the entry while its size and modification time equal the listed ones.
bool kopie_passt(const std::string& kopie, const ArchivEintrag& eintrag);
// The rule for copies of anything: a regular file (not a link) of `groesse` bytes and, when `zeit` is given,
// with that modification time to the nanosecond.
bool kopie_passt(const std::string& kopie, std::uint64_t groesse, const std::optional<lk_vfs::Zeitpunkt>& zeit);

// The cache holds at most this many listings and is emptied whole when full.
inline constexpr std::size_t SPEICHER_GROESSE = 8;
// For tests: forgets every cached listing.
void speicher_leeren();

}  // namespace lk_ops::archiv
