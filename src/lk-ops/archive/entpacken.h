#pragma once
// Unpack orders: one archive to unpack wholly or the chosen entries to copy out of it. Also what every reader
// of archives shares: the archive kinds, the folder stem of an archive, the rule that keeps every entry inside
// its target, the seekable source that a local file and a server file both are, and the content summary of
// the unpack dialog. No archive library shows through here.
#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lk-ops/archive/packen.h"
#include "lk-vfs/lib.h"

namespace lk_ops {
class Lauf;
// Progress of one background read: [0] bytes taken from the archive file, [1] entries seen. Shared with the
// main thread, which only reads it.
using Lesestand = std::array<std::atomic<std::uint64_t>, 2>;
inline constexpr std::size_t LESE_BYTES = 0;
inline constexpr std::size_t LESE_ANZAHL = 1;
}  // namespace lk_ops

namespace lk_ops::entpacken {

enum class Art : std::uint8_t { Zip, Tar, TarGz, TarXz, SiebenZ };

// The kind by the file name's ending (".zip", ".tar", ".tar.gz"/".tgz", ".tar.xz"/".txz", ".7z"), any case; a
// name that is only the ending has none.
std::optional<Art> art_von(std::string_view pfad);
// "ZIP", "TAR", "TAR.GZ", "TAR.XZ", "7Z".
std::string_view art_name(Art art);
// The folder an archive unpacks into: its name without the archive ending, letter case kept.
std::string stamm(std::string_view pfad);
// The relative path an inner name may be written under, or none when it would lead out of the target (a root,
// a "..", nothing left). A backslash is an ordinary character here; callers turn it into "/" first.
std::optional<std::string> sicherer_pfad(std::string_view innen);
// An inner name made only of "." and "/" ("./", "."): the archive's own top folder, as `tar -cf x.tar .` stores
// it. It stands for the target itself, which leads nowhere.
bool ist_wurzel(std::string_view innen);
// A reader's message about a password or encryption becomes the German text; other texts stay as they are.
std::string verschluesselt_text(std::string_view text);
// MS-DOS date and time of a ZIP entry in local time; none before 1970 or when the calendar refuses it.
std::optional<lk_vfs::Zeitpunkt> zip_zeit(std::uint16_t datum, std::uint16_t zeit);
// A macOS metadata entry: "__MACOSX/…" or a last component "._…" (the name with "/" separators).
bool ist_metadaten(std::string_view name);

enum class Ursprung : std::uint8_t { Anfang, Ende, Position };

// A byte stream that can be read and positioned: a local file or an open server file.
class LesenSpringen {
public:
    virtual ~LesenSpringen() = default;
    virtual std::expected<std::size_t, lk_vfs::IoFehler> lesen(std::span<char> ziel) = 0;
    virtual std::expected<std::uint64_t, lk_vfs::IoFehler> springen(Ursprung ab, std::int64_t abstand) = 0;
};
using Quelle = std::unique_ptr<LesenSpringen>;

std::expected<Quelle, lk_vfs::IoFehler> lokal_oeffnen(const std::string& pfad);
std::expected<Quelle, lk_vfs::IoFehler> server_oeffnen(const std::shared_ptr<lk_vfs::sftp::Sitzung>& sitzung,
                                                       std::string_view pfad);

// Adds every byte read to a shared counter; with a cancel flag, a set flag fails the next read with
// "abgebrochen". Seeking passes through.
class Messer final : public LesenSpringen {
public:
    Messer(LesenSpringen& innen, std::atomic<std::uint64_t>* zaehler, const std::atomic<bool>* abbruch = nullptr)
        : innen_(innen), zaehler_(zaehler), abbruch_(abbruch) {}
    std::expected<std::size_t, lk_vfs::IoFehler> lesen(std::span<char> ziel) override;
    std::expected<std::uint64_t, lk_vfs::IoFehler> springen(Ursprung ab, std::int64_t abstand) override {
        return innen_.springen(ab, abstand);
    }

private:
    LesenSpringen& innen_;
    std::atomic<std::uint64_t>* zaehler_;
    const std::atomic<bool>* abbruch_;
};

// Makes sure a folder path exists on a server, part by part. `da`, where given, holds the folders known to stand
// already (they cost no request) and gains every folder found or made here: a run of entries in one folder
// asks the server nothing more.
std::expected<void, lk_vfs::IoFehler> server_ordner_anlegen(lk_vfs::sftp::Sitzung& sitzung, std::string_view pfad,
                                                            std::set<std::string>* da = nullptr);

// What an archive holds, for the unpack dialog.
struct Inhalt {
    std::optional<std::string> einziger_ordner;
    std::uint64_t dateien = 0;
    std::uint64_t ordner = 0;
    std::uint64_t bytes = 0;
    bool verschluesselt = false;
    bool operator==(const Inhalt&) const = default;
};
std::expected<Inhalt, std::string> inhalt_mit(const std::string& pfad, const std::atomic<bool>& abbruch,
                                              Lesestand& stand);
// None for TAR kinds (a server archive is not read through for a summary) and for unknown kinds.
std::expected<std::optional<Inhalt>, std::string> inhalt_server_mit(
    const std::shared_ptr<lk_vfs::sftp::Sitzung>& sitzung, std::string_view pfad, const std::atomic<bool>& abbruch,
    Lesestand& stand);

struct Entpackauftrag {
    std::string archiv;
    std::string ziel;
    std::vector<std::string> auswahl;  // inner paths; empty: the whole archive
    std::string basis;                 // the inner folder the chosen entries lie in
    std::optional<packen::ServerOrt> archiv_ort;
    std::optional<packen::ServerOrt> ziel_ort;
    bool flach = false;

    std::string archiv_zeige() const { return archiv_ort ? archiv_ort->zeige(archiv) : archiv; }
    std::string ziel_zeige(std::string_view pfad) const { return ziel_ort ? ziel_ort->zeige(pfad) : std::string(pfad); }
    std::expected<Quelle, lk_vfs::IoFehler> archiv_oeffnen() const;
    // Files and bytes to read for a selection of a local archive; none otherwise.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> umfang() const;
    // The bytes unpacking this order reads.
    std::uint64_t lesemenge() const;
};

// The unpack job: every order in turn. True when the job was cancelled.
bool ausfuehren(Lauf& lauf, const std::vector<Entpackauftrag>& auftraege);

}  // namespace lk_ops::entpacken
