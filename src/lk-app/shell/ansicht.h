#pragma once
// F3 and the preview: a file on this computer goes to the viewer or the preview window; a file on a server or
// inside an archive is first fetched to a private local copy on a thread of its own. Also the choice of the
// viewer window for a path and F4 from a viewer. Main thread only, apart from the fetch threads.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lk-app/server/entfernt.h"
#include "lk-vfs/lib.h"

class LKController;
class Panel;

namespace betrachter {
class Betrachter;
}

namespace ansicht {

// How to get a local copy of an entry that is not a plain file here.
struct ServerHolen {
    lk_vfs::Eintrag eintrag;
    entfernt::Ort ort;
};
struct ArchivHolen {
    std::string archiv;  // the archive's page path (here or "/sftp:…")
    std::string innen;
};
using Holen = std::variant<ServerHolen, ArchivHolen>;

struct Plan {
    Holen holen;
    std::string anzeige;  // the entry's path as the page shows it
    std::string kopie;    // where the local copy lives
};

void cmd_ansicht(LKController& c);
// Shows a local path (nothing: the preview window for the selection).
void ansicht_fuer(LKController& c, const std::optional<std::string>& pfad);
// The fetch plan of an entry of a server or archive page; nothing for a page on this computer. A stale
// server copy (size or modification time differ from the entry's) is deleted here.
std::optional<Plan> holen_fuer(const Panel& p, const lk_vfs::Eintrag& e);
// Whether a kept server copy still stands for the entry: a regular file of the same size, and the entry's
// modification time (when it has one) equal to the copy's to the nanosecond.
bool kopie_aktuell(const std::string& kopie, const lk_vfs::Eintrag& e);
// Starts a fetch unless one for the same display path runs; `zeigen`: the copy is meant for the viewer.
void datei_holen(LKController& c, Plan plan, bool zeigen);
void datei_geholt(LKController& c, const std::string& anzeige, const std::string& kopie,
                  const std::optional<std::string>& fehler, bool zeigen);
// Downloads one server file on the calling (fetch) thread; the error text, or nothing. No partial file is
// ever left under the target's name, and an older copy there stays when the download fails.
std::optional<std::string> server_datei_holen(const entfernt::Ort& ort, const lk_vfs::Eintrag& e,
                                              const std::string& ziel);
// Recomputes the preview window's items from the active page's selection while it is shown (a hidden one is
// brought up to date when F3 shows it).
void vorschau_aktualisieren(LKController& c);

// The viewer to show a path in: a visible one with the same path, else a hidden one, else a new one.
std::shared_ptr<betrachter::Betrachter> betrachter_fuer_pfad(const std::string& pfad);
const std::vector<std::shared_ptr<betrachter::Betrachter>>& betrachter_liste();
// F4 in a viewer window.
void betrachter_bearbeiten(LKController& c, betrachter::Betrachter& b);
// The display paths whose fetch is running.
bool holt(const std::string& anzeige);
bool holt_irgendwas();
// Where a copy came from, for the viewer's info line (archive entries and server files).
std::string herkunft(const std::string& kopie);
// Records that `kopie` holds the entry `innen` of the archive at page path `archiv` (F3 on an archive page,
// "Ansehen" of a search hit inside an archive).
void archiv_herkunft_merken(const std::string& kopie, std::string_view archiv, std::string_view innen);
// Closes and forgets the viewers and the preview window, the running fetches and the origins (at the end of
// the program, while the application still stands; tests).
void zuruecksetzen();

}  // namespace ansicht
