#pragma once
// The job model of the operation engine: the twelve kinds of job, the cancel handle a job shares with the
// main thread, the progress record, and the companion interface through which a running job asks the user and
// reports. Also the small helpers the command handlers and the engine share (targets of a copy, the size of a
// tree, "lies inside"). No Qt here: the application implements `Begleiter`.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lk-ops/auftraege/antworten.h"
#include "lk-ops/archive/entpacken.h"
#include "lk-ops/server/herunterladen.h"
#include "lk-ops/archive/packen.h"
#include "lk-ops/server/server.h"
#include "lk-vfs/lib.h"

namespace lk_vfs::sftp {
class Sitzung;
struct Attribute;
}  // namespace lk_vfs::sftp

namespace lk_ops {

using SitzungPtr = std::shared_ptr<lk_vfs::sftp::Sitzung>;
// A server entry with its full server path, as the page listed it.
using ServerEintrag = std::pair<std::string, lk_vfs::Eintrag>;

// One item of a copy or move: the entry and its full new path (not the folder it goes into).
struct Paar {
    std::string quelle;
    std::string ziel;
    bool operator==(const Paar&) const = default;
};

// One job. The kinds stand in a fixed order (the index of `art`).
struct Auftrag {
    struct Kopieren {
        std::vector<Paar> paare;
    };
    struct Verschieben {
        std::vector<Paar> paare;
    };
    struct Papierkorb {
        std::vector<std::string> pfade;
    };
    struct Loeschen {
        std::vector<std::string> pfade;
    };
    // Paths on a network volume without trash: each goes through `ablage` into this computer's trash.
    struct NetzPapierkorb {
        std::vector<std::string> pfade;
        std::string ablage;
    };
    struct Packen {
        std::vector<packen::Archiv> archive;
        bool verschieben = false;
    };
    struct Entpacken {
        std::vector<entpacken::Entpackauftrag> archive;
    };
    struct ServerLoeschen {
        std::vector<ServerEintrag> eintraege;
        std::string praefix;
        std::optional<std::string> ablage;  // present: through this computer's trash first
        std::uint64_t grenze = 1'073'741'824;
        SitzungPtr sitzung;
    };
    struct ServerVerschieben {
        std::vector<Paar> paare;
        std::string praefix;
        std::string ablage;
        SitzungPtr sitzung;
    };
    struct ServerZuServer {
        std::string quell_praefix;
        std::vector<ServerEintrag> eintraege;
        std::string ziel_praefix;
        std::string ziel;
        std::string ablage;
        SitzungPtr quell_sitzung;
        SitzungPtr ziel_sitzung;
        bool verschieben = false;
    };

    using Art = std::variant<Kopieren, Verschieben, Papierkorb, Loeschen, NetzPapierkorb, Packen, Entpacken,
                             herunterladen::Herunterladen, server::Hochladen, ServerLoeschen, ServerVerschieben,
                             ServerZuServer>;
    Art art;

    // The job's constant title: the text of its button, its log lines and its run-marker line.
    std::string_view titel() const;
};

// The cancel handle of one job: two flags, each shared by every copy of the handle. Setting needs no lock;
// the user side never clears a flag.
class Abbruch {
public:
    static Abbruch neu();
    void abbrechen() const { abbruch_->store(true); }
    void jetzt_verbinden() const { jetzt_->store(true); }
    bool abgebrochen() const { return abbruch_->load(); }
    // Reads and clears the connect-now flag in one step.
    bool jetzt_nehmen() const { return jetzt_->exchange(false); }
    // The raw cancel flag, for calls that take one (SFTP transfers, archive readers).
    const std::atomic<bool>* flagge() const { return abbruch_.get(); }

private:
    Abbruch() = default;
    std::shared_ptr<std::atomic<bool>> abbruch_;
    std::shared_ptr<std::atomic<bool>> jetzt_;
};

// The reconnect state while a job waits for a lost server connection.
struct Verbindungsstand {
    std::optional<std::uint64_t> warten;  // whole seconds to the next attempt; absent while one runs
    std::string server;
    std::string fehler;
    std::uint32_t versuch = 1;
    std::uint32_t versuche = 3;
    bool operator==(const Verbindungsstand&) const = default;
};

struct Fortschritt {
    std::optional<Verbindungsstand> verbindung;
    std::string aktuell;
    std::uint64_t dateien = 0;
    std::uint64_t dateien_gesamt = 0;
    std::uint64_t bytes = 0;
    std::uint64_t bytes_gesamt = 0;
    std::uint64_t datei_bytes = 0;
    std::uint64_t datei_groesse = 0;
    bool operator==(const Fortschritt&) const = default;
};

// The answers' own names, as log lines write them.
std::string_view name(Konflikt k);
std::string_view name(BeiFehler b);

// How a running job reaches the user. The engine calls it only from the worker thread; questions may block.
class Begleiter {
public:
    virtual ~Begleiter() = default;
    // A name conflict on this computer: `ziel` exists already.
    virtual Konflikt konflikt(std::string_view neu, std::string_view ziel) = 0;
    // A name conflict on a server; `vorhanden` are the server's attributes of the existing target.
    virtual Konflikt konflikt_server(std::string_view neu, std::string_view ziel,
                                     const lk_vfs::sftp::Attribute& vorhanden) = 0;
    // An error that a retry might mend, or an item that cannot be processed.
    virtual BeiFehler fehler(std::string_view pfad, const lk_vfs::IoFehler& fehler) = 0;
    // Must return quickly: it only queues an update.
    virtual void fortschritt(const Fortschritt& stand) = 0;
    // An item done, but not wholly as wished.
    virtual void hinweis(std::string_view pfad, std::string_view text) = 0;
    // A detailed log line.
    virtual void protokoll(std::string_view text) = 0;
    // The staging folder for copies that go into this computer's trash.
    virtual std::string zwischen() = 0;
    // Asked after a whole series of reconnect attempts failed: true tries another series.
    virtual bool verbindung_verloren(std::string_view server, std::string_view fehler) = 0;
    // A folder moved within its file system (one rename) has its files and bytes counted after the move. By
    // default the job counts them itself; a companion that returns true takes the count of `pfad` (the folder
    // at its new place) over and runs it after the job, so that neither the job's end nor the jobs behind it
    // wait for a walk of the whole tree. The job then holds the folder as one item of no bytes.
    virtual bool nachzaehlen(const std::string& pfad) {
        (void)pfad;
        return false;
    }
};

// The selected sources and the typed target (trimmed, "~" expanded) as pairs, or a German error text.
std::expected<std::vector<Paar>, std::string> ziele(const std::vector<std::string>& quellen, std::string_view ziel);

// Items (everything that is not a folder) and bytes of regular files below a path; links are not followed,
// unreadable parts count as nothing. `zwischenstand`, when given, hears the counts so far after each folder;
// false stops the count there (the result is what was counted).
std::pair<std::uint64_t, std::uint64_t> umfang(
    const std::string& pfad, const std::function<bool(std::uint64_t, std::uint64_t)>& zwischenstand = {});

// `pfad` lies inside `ordner` or is it (links resolved; `pfad` itself need not exist yet).
bool liegt_in(const std::string& ordner, const std::string& pfad);

// Path helpers on byte strings.
std::string pfad_verbinden(std::string_view ordner, std::string_view name);
// The parent folder ("/" for "/x"); none for "/" and for a name without folder.
std::optional<std::string> elternordner(std::string_view pfad);
// The last component (none for "/" or an empty path).
std::optional<std::string> letzter_name(std::string_view pfad);

// The outcome of a job: whether it was cancelled and how many items were left out.
struct Ergebnis {
    bool abgebrochen = false;
    std::uint64_t probleme = 0;
    // The archives a pack job did not write, each one of the problems: "Archiv „x.zip“ nicht geschrieben",
    // followed by ": " and the item to blame where there is one ("„a/b.txt“ nicht lesbar").
    std::vector<std::string> nicht_geschrieben;
    bool operator==(const Ergebnis&) const = default;
};

class Lauf;

// The steps of the pack and unpack kinds. They are handed to the dispatcher rather than called by it, so that
// a program that runs only file jobs (the file-job bench) does not load the archive libraries at its start.
struct Archivschritte {
    bool (*packen)(Lauf& lauf, const std::vector<packen::Archiv>& archive, bool verschieben) = nullptr;
    bool (*entpacken)(Lauf& lauf, const std::vector<entpacken::Entpackauftrag>& auftraege) = nullptr;
};

// Runs one job to its end on the calling (worker) thread.
Ergebnis ausfuehren(const Auftrag& auftrag, Begleiter& begleiter, const Abbruch& abbruch);
// The same with the given archive steps; a pack or unpack job without its step ends with one problem.
Ergebnis ausfuehren(const Auftrag& auftrag, Begleiter& begleiter, const Abbruch& abbruch,
                    const Archivschritte& archivschritte);

}  // namespace lk_ops
