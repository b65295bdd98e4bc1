#pragma once
// The archive commands of the window: packing the chosen entries (F2), unpacking the chosen archives (⇧F2,
// after reading what they hold with the reading card), and copying entries out of an archive a page shows
// (F5 there). Each ends in one queued job. Main thread only.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lk-ops/archive/entpacken.h"

class LKController;

namespace archivbefehle {

void cmd_packen(LKController& c);
void cmd_entpacken(LKController& c);
// F5 on a page that shows the inside of an archive.
void aus_archiv_kopieren(LKController& c);

// An unpack between the read of the archives and the dialog.
struct EntpackenVorbereitung {
    std::string ordner;                  // the archives' page folder; base of a relative target
    std::string ziel;                    // the other page's folder, the proposed target
    std::vector<std::string> archive;    // paths on this computer or on the server
    std::optional<lk_ops::packen::ServerOrt> server;
    std::map<std::string, std::uint64_t> groessen;  // listed size by name, files only
    bool uebergangen = false;            // chosen entries that are no archives were left out
};
// One per archive read, in order: nothing (not read ahead), the summary, or the error text.
using EntpackenErgebnisse = std::vector<std::expected<std::optional<lk_ops::entpacken::Inhalt>, std::string>>;

// The end of the read (stale or cancelled reads end here without a dialog).
void entpacken_gelesen(LKController& c, std::uint64_t nummer, int seite, EntpackenVorbereitung v,
                       EntpackenErgebnisse r, bool abgebrochen);
void entpacken_dialog(LKController& c, EntpackenVorbereitung v, EntpackenErgebnisse r);

// The stem an archive of one source is named after: a folder keeps its name; a file loses one archive ending
// (unless it is the whole name), else its last extension.
std::string stamm_von(const std::string& name, bool ordner);

}  // namespace archivbefehle
