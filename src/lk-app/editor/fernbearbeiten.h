#pragma once
// Editing files of SFTP servers through local copies: F4 fetches the file into a private folder, the copy
// opens like a local file, a poll looks at the copies every 1.5 s and uploads a saved copy once it has
// stopped changing (asking when the server's file changed meanwhile), and each edit has a button in the jobs
// bar. The table and every decision live on the main thread; transfers run on threads of their own and come
// back through the main queue.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lk-app/server/entfernt.h"

namespace lk_vfs::sftp {
class Sitzung;
struct Attribute;
}  // namespace lk_vfs::sftp

namespace dialoge {
enum class Serverantwort : std::uint8_t;
}

namespace beenden {
struct Offen;
}

namespace fernbearbeiten {

// Ids of edits lie apart from the ids of jobs in the jobs bar.
inline constexpr std::uint64_t ID_BASIS = std::uint64_t{1} << 40;
inline constexpr std::chrono::milliseconds TAKT{1500};
// The folder of the copies inside the private folder.
inline constexpr std::string_view ORDNER_NAME = "Server-Bearbeitung";

// The local copy's size and modification time (nanoseconds; none when the file system gives none).
struct Dateistand {
    std::uint64_t groesse = 0;
    std::optional<std::int64_t> zeit;
    bool operator==(const Dateistand&) const = default;
};
// None when the copy's metadata cannot be read.
std::optional<Dateistand> stand_lesen(const std::string& pfad);
// Two recorded states: an absent one equals nothing.
bool gleich(const std::optional<Dateistand>& a, const std::optional<Dateistand>& b);

// The server file's size and modification time as the server reported them.
struct Serverstand {
    std::optional<std::uint64_t> groesse;
    std::optional<std::uint32_t> zeit;
    bool operator==(const Serverstand&) const = default;
};
Serverstand server_stand(const lk_vfs::sftp::Attribute& a);

enum class Zustand : std::uint8_t { WirdGeholt, Geholt, WirdHochgeladen, Gespeichert, NichtHochgeladen };

struct Bearbeitung {
    std::optional<Serverstand> server_stand;  // after the last fetch or upload
    entfernt::Ort ort;
    std::string kopie;
    std::string ordner;  // the edit's own folder: the only one its end deletes
    std::optional<std::chrono::system_clock::time_point> hochgeladen_um;
    std::optional<Dateistand> stand_uebertragen;  // the copy at the last transfer
    std::optional<Dateistand> stand_zuletzt;      // what the previous poll saw
    std::optional<Dateistand> stand_abgelehnt;    // whose upload failed or was declined
    Zustand zustand = Zustand::WirdGeholt;
    std::uint64_t id = 0;
    // A temporary name on the server that an upload cut off by a dropped connection left; the next one removes it.
    std::string zwischen;

    // The copy holds changes that are not on the server.
    bool offen() const;
    std::string name() const;  // the server file's name, invalid bytes replaced
};

// What an edit's button menu shows: four lines and whether a transfer runs.
struct MenueInhalt {
    std::vector<std::string> zeilen;
    bool beschaeftigt = false;
};

// What an upload thread hands back.
struct Hoch {
    struct Hochgeladen {
        Serverstand server;
        std::optional<std::string> neuer_pfad;
    };
    struct Abgelehnt {};
    struct Fehlgeschlagen {
        std::string text;
    };
    std::uint64_t id = 0;
    std::optional<Dateistand> stand;  // the copy as the upload read it at its start
    std::variant<Hochgeladen, Abgelehnt, Fehlgeschlagen> ergebnis;
    std::string zwischen;  // left behind on the server (see Bearbeitung::zwischen)
};

// What remote editing uses of the program; the controller sets it, tests put their own.
struct Umgebung {
    // Opens a local copy for editing (the F4 hand-off).
    std::function<void(const std::string& kopie)> bearbeiten;
    std::function<void(std::string_view text)> melden;
    std::function<void()> neu_laden;
    // The jobs bar: an edit's button (kind 0 plain, 1 done, 2 problem) and its removal.
    std::function<void(std::uint64_t id, const std::string& text, const std::string& tipp, int art)> knopf;
    std::function<void(std::uint64_t id)> knopf_weg;
    std::function<void()> piepen;
    std::function<dialoge::Serverantwort(std::string_view datei, std::string_view verbindung,
                                         std::string_view neuer_name, std::string_view lokal,
                                         std::string_view server)>
        server_geaendert;
    std::function<bool(std::string_view titel, std::string_view text, std::string_view aktion)> bestaetigen;
    // One upload a waiting quit counts on has finished.
    std::function<void(bool ok)> fuer_beenden;
    std::function<std::chrono::system_clock::time_point()> jetzt = [] { return std::chrono::system_clock::now(); };
    // Where the copies' folder lies (the private folder) and the staging folder for the trash.
    std::function<std::expected<std::filesystem::path, std::string>()> basis;
    std::function<std::string()> ablage;
    // Whether the first edit starts the poll thread (tests call `takt` themselves).
    bool takt_faden = true;
};
void umgebung_setzen(Umgebung u);
// Forgets every edit and the environment (tests; nothing is deleted).
void zuruecksetzen();

// F4 on a server file.
void oeffnen(const entfernt::Ort& ort);
void holen(std::uint64_t id);
void geholt(std::uint64_t id, const std::expected<Serverstand, std::string>& ergebnis);
// The path to use on the server: the canonical one, or the path itself when it does not exist yet.
std::expected<std::string, std::string> echt(lk_vfs::sftp::Sitzung& sitzung, std::string_view pfad);

// The poll step: the ids to upload now (and the previous-poll states updated).
std::vector<std::uint64_t> pruefen();
// One tick of the poll thread: the poll step, then an upload for each id it chose.
void takt();
void hochladen(std::uint64_t id);
void hochgeladen(const Hoch& h);
// "Jetzt hochladen": the state held back by a declined or failed upload is forgotten first.
void jetzt_hochladen(std::uint64_t id);

// The quit: the edits with pending changes, and uploads for all of them; how many the quit waits for.
std::vector<beenden::Offen> offene();
std::uint64_t alle_hochladen();

// "Bearbeiten beenden" (asks before changes are dropped; only beeps while an upload runs).
void beenden(std::uint64_t id);
void entfernen(std::uint64_t id);
// At termination: the own folder of every edit without changes that are not on the server goes; the others
// stay for the user (the quit's question names their folder).
void aufraeumen();
// At start: the folders that runs no longer running left (killed, or quit with changes not uploaded). Every
// transfer notes in the edit's folder where its file belongs, how the copy stood afterwards and how the
// server's file stood (HERKUNFT): a copy unchanged since, or no copy at all, goes with its folder; a changed one
// is taken up again as an edit of this run with its button, not uploaded until the user asks or saves again,
// and its upload asks only when the server's file changed since that transfer. A copy without the note is
// left alone. How many were taken up.
std::size_t verwaiste_anbieten();
// The note's name inside an edit's folder.
inline constexpr std::string_view HERKUNFT = ".lk-herkunft";

// Main-thread views of the table.
const std::vector<Bearbeitung>& alle();
const Bearbeitung* finden(std::uint64_t id);
std::optional<MenueInhalt> menue(std::uint64_t id);
std::size_t anzahl();
// "%H:%M" in local time.
std::string uhrzeit(std::chrono::system_clock::time_point t);
// The button's text, tool tip and kind.
struct Knopf {
    std::string text;
    std::string tipp;
    int art = 0;
};
Knopf knopf_fuer(const Bearbeitung& b);
// The copies' folder ("Server-Bearbeitung" in the private folder).
std::expected<std::filesystem::path, std::string> ordner();

}  // namespace fernbearbeiten
