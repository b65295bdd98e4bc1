#pragma once
// Archives on the controller's pages: the source that lists archive paths, entering an archive with Return,
// the background read with its reading card and 0.2 s tick (also for server listings), and the end of a read.
// Main thread only.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

class LKController;
namespace lk_vfs {
struct Eintrag;
}
namespace archivkarte {
class Karte;
}

namespace archivseite {

// Registers the archive source with the controller.
void anbinden(LKController& c);
// Return on an archive file: the page enters it (a server archive is remembered with its listed size and
// time). False when the entry is no archive.
bool betreten(LKController& c, int seite, const lk_vfs::Eintrag& e);
// A page's background read started: listings of servers and archives get the tick.
void takt_starten(LKController& c, std::uint64_t nummer);
// One tick: the card after 0.3 s and the status line. False when no read of that number runs any more.
bool takt(LKController& c, std::uint64_t nummer);
// "Abbrechen (Esc)" of a page's card.
void abbrechen_knopf(LKController& c, int seite);
void gelesen(LKController& c, std::uint64_t nummer, int seite, const std::string& seitenpfad, const std::string& archiv,
             const std::optional<std::string>& cursor, std::size_t zeile,
             const std::expected<std::size_t, std::string>& ergebnis, bool abgebrochen);
// The card's purpose line of a read and, while several archives are read one after the other, the number of
// the current one and their count.
void zweck_setzen(std::uint64_t nummer, std::string zweck, std::shared_ptr<std::atomic<std::uint64_t>> laufend,
                  std::uint64_t anzahl);
// The card of a read, while it shows.
archivkarte::Karte* karte(std::uint64_t nummer);

}  // namespace archivseite
