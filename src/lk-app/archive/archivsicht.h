#pragma once
// Archives as folders of a page: splitting a page path into archive and inner path, the place of an archive
// on this computer or on a server, the header text, page entries from archive entries, the temporary copies
// of single entries, and the background work (listing, fetching one entry, preparing an unpack).
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lk-ops/archive/archiv.h"
#include "lk-vfs/lib.h"

namespace archivsicht {

// Runs `arbeit` on a detached thread of that name (a string literal).
void faden(const char* name, std::function<void()> arbeit);

// Deletes the archive copies of processes that are gone (at start; failures ignored).
void aufraeumen();
// The temporary copy of an entry: <private folder>/larkspan-archiv/<process id>/<16 hex digits of the page path>/
// <inner path>.
std::string kopie_pfad(std::string_view seitenpfad, std::string_view innen);
// A path inside the folder of archive copies (component-wise).
bool ist_kopie(std::string_view pfad);
// SipHash-1-3 with a zero key over the page path's pieces and their folded lengths.
std::uint64_t pfad_hash(std::string_view seitenpfad);

// Server archives that a page entered, with the size and time the listing showed.
void server_archiv_merken(const std::string& seitenpfad, std::uint64_t groesse, std::optional<lk_vfs::Zeitpunkt> zeit);
// Archive page path and inner path of a page path inside an archive.
std::optional<std::pair<std::string, std::string>> zerlegen(std::string_view seitenpfad);
// The place of an archive by its page path.
std::expected<lk_ops::archiv::ArchivOrt, std::string> ort(const std::string& archiv);
// The header of an archive page: the archive, then " ▸ " and each inner component.
std::string kopf(std::string_view archiv, std::string_view innen);
lk_vfs::Eintrag eintrag(const lk_ops::archiv::ArchivEintrag& e);
// The page entries of an inner folder of a listing, or the page path's not-found error.
std::expected<std::vector<lk_vfs::Eintrag>, lk_vfs::VfsFehler> kinder(const lk_ops::archiv::Verzeichnis& v,
                                                                    const std::string& seitenpfad,
                                                                    std::string_view innen);

// Fetches one entry for viewing or editing into its copy path; a kept copy whose size and time still equal the
// listed entry's is used as it is. Blocks: off the main thread only.
std::expected<std::string, std::string> holen(const std::string& archiv, const std::string& innen);
// The same on a thread of its own; `fertig` runs on the main thread with the copy path or the error text.
void holen_im_hintergrund(const std::string& archiv, const std::string& innen,
                          std::function<void(std::expected<std::string, std::string>)> fertig);

// The listing thread: reads the listing into the cache and calls `fertig` on the main thread with the number
// of entries or the error text. `stand` and `abbruch` are shared with the reading card.
void lesen_im_hintergrund(lk_ops::archiv::ArchivOrt ort, std::shared_ptr<std::atomic<bool>> abbruch,
                          std::shared_ptr<lk_ops::Lesestand> stand,
                          std::function<void(std::expected<std::size_t, std::string>)> fertig);

}  // namespace archivsicht
