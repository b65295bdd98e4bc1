#pragma once
// The run state of one job on the worker thread, and the steps of the engine as operations on it: the retry
// rule, local copy, move, trash and delete. Server, pack and unpack steps are further operations on the same
// state and follow the same rules (cancel flag before every step, one retry rule, questions through the
// companion).
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "lk-ops/auftraege/lib.h"
#include "lk-ops/dateisystem/sys.h"

namespace lk_ops {

// The outcome of one step.
enum class Ausgang : std::uint8_t { Uebersprungen, Erledigt, Abgebrochen };

// A step that gives a value, or was left out, or was cancelled (the error is never `Erledigt`).
template <class T>
using Wert = std::expected<T, Ausgang>;

// The worse of two outcomes (cancel before skip before done).
constexpr Ausgang schlechter(Ausgang a, Ausgang b) {
    if (a == Ausgang::Abgebrochen || b == Ausgang::Abgebrochen) return Ausgang::Abgebrochen;
    if (a == Ausgang::Uebersprungen || b == Ausgang::Uebersprungen) return Ausgang::Uebersprungen;
    return Ausgang::Erledigt;
}

class Lauf;
namespace server {
struct Vorab;
namespace intern {
struct Uebertragung;
}
}  // namespace server

// The job's server sessions as the retry rule and the reconnect see them. The real one wraps the sessions;
// tests put in one whose connections die and come back when they say so.
class Verbindungen {
public:
    virtual ~Verbindungen() = default;
    virtual std::size_t anzahl() const = 0;
    virtual bool lebt(std::size_t i) const = 0;
    virtual std::string name(std::size_t i) const = 0;
    // A password login gets one attempt per series (the user would be asked each time), others three.
    virtual bool mit_passwort(std::size_t i) const = 0;
    // What ssh wrote to its error output lately.
    virtual std::string ssh_ausgabe(std::size_t i) const = 0;
    virtual std::expected<void, std::string> neu_verbinden(std::size_t i) = 0;
};
std::unique_ptr<Verbindungen> echte_verbindungen(const std::vector<SitzungPtr>& sitzungen);

class Lauf {
public:
    Lauf(Begleiter& begleiter, const Abbruch& abbruch, std::vector<SitzungPtr> sitzungen = {},
         std::unique_ptr<Verbindungen> verbindungen = nullptr);
    ~Lauf();
    Lauf(const Lauf&) = delete;
    Lauf& operator=(const Lauf&) = delete;

    Fortschritt fortschritt;
    std::vector<SitzungPtr> sitzungen;
    Begleiter& begleiter;
    const Abbruch& abbruch;
    std::uint64_t probleme = 0;
    Konflikt ersetzen_art = Konflikt::Ersetzen;
    // What a pack job did not write (see `Ergebnis`).
    std::vector<std::string> nicht_geschrieben;

    bool abgebrochen() const { return abbruch.abgebrochen(); }
    void melden() { begleiter.fortschritt(fortschritt); }

    // --- retry rule ---------------------------------------------------------------------------------------
    // Runs `op` (returning std::expected<T, IoFehler>) under the retry rule: cancel test, run, wrap the error
    // with `schritt` (when not empty), session test (when `sitzungstest`), question, repeat.
    template <class T, class Op>
    Wert<T> versuchen(std::string_view schritt, std::string_view frage_pfad, bool sitzungstest, Op&& op);
    // Steps 4 to 7 of the rule for an error that has happened: true = try again, else the outcome.
    std::optional<Ausgang> nach_fehler(std::string_view frage_pfad, const lk_vfs::IoFehler& fehler, bool sitzungstest);
    // An item no retry can mend: asked once, counted as a problem unless cancelled.
    Ausgang unmoeglich(std::string_view pfad, std::string_view text);
    // The names in a local folder, in byte order.
    Wert<std::vector<std::string>> inhalt(const std::string& ordner);
    // Brings the job's dead sessions back (waits 2, 5, 15 s); true when the job is to be cancelled.
    bool neu_verbinden();
    Verbindungen& verbindungen() { return *verbindungen_; }

    // --- local copy ---------------------------------------------------------------------------------------
    Ausgang kopieren(const std::string& quelle, const std::string& ziel);
    Ausgang datei_kopieren(const std::string& quelle, const std::string& ziel, const struct ::stat& st);
    Wert<std::string> ordner_bereitstellen(const std::string& quelle, const std::string& ziel);
    // `zeiten`: the source's times as they were before the job emptied it (a move).
    Ausgang ordner_metadaten(const std::string& quelle, const std::string& ziel,
                             const std::optional<sys::Zeiten>& zeiten = std::nullopt);
    Wert<std::string> konflikt_klaeren(const std::string& neu, const std::string& ziel);
    // An existing local target, asked about before anything is written: what becomes of it once the new file is
    // complete (`Ersetzen` or `Ueberschreiben`), or none when a free name was taken instead (into `ziel`).
    Wert<std::optional<Konflikt>> konflikt_vorab(std::string_view neu, std::string& ziel);
    Ausgang altes_ziel_weg(const std::string& ziel, bool ueberschreiben);

    // Before the job's first temporary file in the folder of `ziel`: the hidden temporary files that killed
    // jobs left there go (once per folder and job; a folder this job made holds none). `ordner_fd`: the folder
    // when it is open already.
    void reste_weg(std::string_view ziel, int ordner_fd = -1);

    // --- local move, trash, delete ------------------------------------------------------------------------
    // `umfang_vorab`: items and bytes of the source when the caller has counted them already; `vorlaeufig`: the
    // totals hold the folder as one item only (it was expected to move with one rename), so a move that has to
    // copy or merge counts its tree into the totals first.
    Ausgang verschieben(const std::string& quelle, const std::string& ziel,
                        std::optional<std::pair<std::uint64_t, std::uint64_t>> umfang_vorab = std::nullopt,
                        bool vorlaeufig = false);
    Ausgang zusammenfuehren(const std::string& quelle, const std::string& ziel);
    Ausgang datei_ueber_laufwerke(const std::string& quelle, const std::string& ziel, const struct ::stat& st);
    // True when the job is cancelled.
    bool wegwerfen(const std::string& pfad, bool endgueltig);
    Ausgang ueber_mac_wegwerfen(const std::string& pfad, const std::string& ablage);

    // --- servers -------------------------------------------------------------------------------------------
    // Whether any session of the job has lost its connection (the retry rule's session test).
    bool sitzung_tot();
    // After a cancelled reconnect: removes a partial file on a server, or notes that it stays there.
    void teildatei_wegraeumen(lk_vfs::sftp::Sitzung& sitzung, std::string_view pfad, std::string_view posten);

    // Download to this computer; true when the job is cancelled.
    bool herunterladen(const herunterladen::Herunterladen& h);
    // Appends a server entry and, for a folder, its tree (pre-order, children in byte order); true on cancel.
    bool entfernt_sammeln(const herunterladen::Herunterladen& h, const std::string& pfad, const std::string& ziel,
                          const lk_vfs::Eintrag& eintrag, unsigned tiefe, std::vector<herunterladen::Posten>& liste);
    // Adds the files of collected server entries to the job's totals.
    void entfernt_gesamt(const std::vector<herunterladen::Posten>& posten);
    // Creates the folders and fetches the files of one chosen entry, then gives the folders their times.
    Ausgang posten_laden(const herunterladen::Herunterladen& h, const std::vector<herunterladen::Posten>& posten);

    // Upload from this computer; true when the job is cancelled.
    bool hochladen(const server::Hochladen& h);
    // Appends a local entry (links followed) and, for a folder, its tree; true on cancel.
    bool hoch_sammeln(const std::string& lokal, const std::string& ziel, unsigned tiefe,
                      std::vector<server::Posten>& liste);
    // A folder on the server under its name (taken as it is when it exists), or where a conflict put it.
    Wert<std::string> server_ordner_bereitstellen(const server::Hochladen& h, std::string_view posten,
                                                  const std::string& ordner);
    // Server entries deleted for good or through this computer's trash; true when the job is cancelled.
    bool server_loeschen(const Auftrag::ServerLoeschen& a);
    // Renames on one server; true when the job is cancelled.
    bool server_verschieben(const Auftrag::ServerVerschieben& a);
    // Streams entries from one server to another (or to another place on the same); true on cancel.
    bool server_zu_server(const Auftrag::ServerZuServer& a);

    // An existing target on a server: where to write and how to treat the old target at the final rename.
    Wert<std::pair<std::string, server::Altziel>> server_konflikt(lk_vfs::sftp::Sitzung& sitzung,
                                                                  std::string_view praefix, std::string_view posten,
                                                                  const std::string& ziel,
                                                                  const lk_vfs::sftp::Attribute& vorhanden);
    // Gives a finished server file its name, with the backup that `modus` asks for (made once).
    Ausgang server_unter_namen(lk_vfs::sftp::Sitzung& sitzung, std::string_view praefix, const std::string& ablage,
                               std::string_view posten, const std::string& von, const std::string& ziel,
                               server::Altziel modus);
    // Backs a server file up into this computer's trash.
    Ausgang server_sichern(lk_vfs::sftp::Sitzung& sitzung, std::string_view praefix, const std::string& ablage,
                           const std::string& ziel);
    // Removes a server entry; a folder with everything in it (links are removed, never followed).
    Ausgang server_entfernen(lk_vfs::sftp::Sitzung& sitzung, std::string_view praefix, const std::string& pfad,
                             const lk_vfs::Eintrag& eintrag, unsigned tiefe);

    // --- batches of finished copies -----------------------------------------------------------------------
    // Copies wait, complete and measured under their temporary names, until one sync of their file system
    // has put them on the disk; then they take their names. A folder's own metadata (and, for a move, the
    // removal of its emptied source) waits behind its files in the same batch, so one sync covers the files
    // of many folders. This puts everything waiting in place now; the outcome is the worst of what waited
    // since the last call (the steps that queued it have returned already).
    Ausgang stapel_abschliessen();
    static constexpr std::size_t STAPEL_DATEIEN = 256;
    static constexpr std::uint64_t STAPEL_BYTES = 256ull << 20;
    // Folders waiting for their metadata, beyond which the batch is put in place anyway (bounds its memory).
    static constexpr std::size_t STAPEL_POSTEN = 4096;
    // Batches of at most this many files are synced file by file rather than by file system.
    static constexpr std::size_t EINZELN_SYNCEN = 8;
    // A full batch does not wait for the sync of the one before while that still runs: it grows meanwhile, up
    // to four times its files or these bytes, and goes to its own sync once that one is through. The work then
    // waits for the disk only at the bounds, and a fast disk still gets a sync with every full batch.
    static constexpr std::uint64_t STAPEL_BYTES_HOECHSTENS = 4 * STAPEL_BYTES;
    // A local copy holds nothing open per waiting file, so its batches are larger: every sync of a whole file
    // system costs time of its own, the more so the more else is being written there (a tree of 10,000 small
    // files took a fifth less time with a quarter of the syncs).
    static constexpr std::size_t KOPIE_STAPEL_DATEIEN = 4 * STAPEL_DATEIEN;
    // Whether a batch of this many files and bytes goes to its sync now; `sync_laeuft` asks whether the one
    // before is still being synced. `grenze`: the files of a full batch (four times as many at most).
    template <class Laeuft>
    static bool stapel_reif(std::size_t dateien, std::uint64_t bytes, Laeuft&& sync_laeuft,
                            std::size_t grenze = STAPEL_DATEIEN) {
        if (dateien < grenze && bytes < STAPEL_BYTES) return false;
        if (dateien >= 4 * grenze || bytes >= STAPEL_BYTES_HOECHSTENS) return true;
        return !sync_laeuft();
    }

    // The clock of the copy log lines and of reconnect waits (tests drive it by hand).
    std::function<std::chrono::steady_clock::time_point()> uhr = [] { return std::chrono::steady_clock::now(); };
    std::function<void(std::chrono::milliseconds)> schlafen;

private:
    struct Wartend;
    struct Ordnerstand;
    // `oben`: the job's own item, not an entry of a folder it copies; `art`: the entry's type as the listing of
    // its folder gave it (DT_UNKNOWN when there was none).
    Ausgang kopieren_unter(const std::string& quelle, const std::string& ziel, bool oben, unsigned char art);
    // `offen`: the source when it is open already.
    Ausgang datei_kopieren_mit(const std::string& quelle, const std::string& ziel, const struct ::stat& st,
                               bool quelle_danach_loeschen, const sys::OffeneQuelle* offen = nullptr);
    // `angelegt`: whether this call made the folder (rather than finding it).
    Wert<std::string> ordner_bereitstellen(const std::string& quelle, const std::string& ziel, bool& angelegt);
    // Runs `schritt` (source, target, the entry's type as the listing gives it) for each entry of a folder, in
    // byte order, with the folder's own state open, then queues the folder's end behind them. `angelegt`: the
    // job made the target folder.
    template <class Schritt>
    Ausgang ordner_durchgehen(const std::string& quelle, const std::string& ziel, bool quelle_entfernen,
                              bool angelegt, Schritt&& schritt);
    // Whether a target's folder is one this job made and is filling now: nothing but this job has put a name
    // into it, so a copy need not look for an existing target first (the exclusive rename still refuses one
    // that appeared meanwhile, and the conflict is asked then).
    bool in_neuem_ordner(std::string_view ziel) const;
    struct Unterwegs;
    Ausgang stapel_voll();
    // Puts the batch whose sync is under way in place once that sync is through, then hands the current batch
    // to a sync of its own, which runs while the next copies are made.
    Ausgang stapel_weiter();
    void stapel_los();
    Ausgang unterwegs_einsetzen();
    // Whether a copy's target folder lies on the source's file system (the last folder asked is remembered).
    bool selbes_laufwerk_wie(dev_t quelle, const std::string& ziel);
    Ausgang einsetzen(Wartend& w);
    // What follows once a copy has its name `ziel`: its note, the count, and for a move its source.
    Ausgang benannt(Wartend& w, const std::string& ziel);
    // Gives a synced batch's copies their names on the sync thread, as far as a plain exclusive rename does.
    static void benennen(std::vector<Wartend>& liste, const Abbruch& abbruch);
    Ausgang ordner_abschliessen(Wartend& w);
    Ausgang quelle_loeschen(const Wartend& w);
    // Puts a finished copy into the batch, inside the folder being worked on; a full batch is put in place at once.
    Ausgang stapel_anfuegen(Wartend w);
    // `vorab`: the file's content when it was fetched ahead of the worker.
    Ausgang datei_laden(const herunterladen::Herunterladen& h, const herunterladen::Posten& p, bool& abweichend,
                        std::optional<std::string> vorab);
    // `vorab`: the file when it was uploaded ahead of the worker and waits under a hidden name.
    Ausgang datei_hochladen(const server::Hochladen& h, const server::Posten& p, std::optional<server::Vorab> vorab);
    Ausgang datei_durchreichen(const Auftrag::ServerZuServer& a, const herunterladen::Posten& p, bool& abweichend);
    // Runs one file's transfer to its end: the bytes moved, or how the item ended.
    Wert<std::uint64_t> uebertragen(const server::intern::Uebertragung& u);
    std::vector<Wartend> stapel_;
    std::size_t stapel_dateien_ = 0;
    std::uint64_t stapel_bytes_ = 0;
    Ausgang stapel_ausgang_ = Ausgang::Erledigt;
    // The folders being worked on, innermost last: what a queued item belongs to.
    std::vector<std::shared_ptr<Ordnerstand>> offen_;
    // The target folders made by this job whose entries are being copied now, innermost last.
    std::vector<std::string> neue_ordner_;
    // The folders whose leftover temporary files were looked for.
    std::vector<std::string> reste_geprueft_;
    // After an upload to `ziel`: the hidden files that killed uploads of the same name left beside it go. Each
    // server folder is listed once per job, folders this job made not at all.
    void server_reste_weg(lk_vfs::sftp::Sitzung& s, std::string_view praefix, const std::string& ziel);
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> server_reste_;
    std::vector<std::string> server_neue_ordner_;
    // The batch whose sync runs beside the work (declared after the batch: it goes first, waiting for its sync).
    std::unique_ptr<Unterwegs> unterwegs_;
    std::string laufwerk_ordner_;
    std::optional<dev_t> laufwerk_dev_;
    std::unique_ptr<Verbindungen> verbindungen_;
};

// The first free name "{stem} ({n}){ext}" next to a path, n from 2.
std::string freier_name(const std::string& pfad);
// The candidate "{stem} ({n}){ext}" for a name (read as UTF-8): a name near the file systems' 255-byte limit
// gives up as much of its stem as the number needs (whole characters), so that the candidate is a valid name.
std::string freier_kandidat(std::string_view name, std::uint64_t n);
// The name with `zusatz` put behind its stem ("a Kopie.txt"; without `endung_abtrennen` behind the whole name),
// its stem shortened by whole characters where the result would pass the 255-byte limit of a name.
std::string mit_zusatz(std::string_view name, std::string_view zusatz, bool endung_abtrennen);
// Removes an existing target once, without asking: into the trash (through `ablage` when the volume has no
// trash), or for good with `ueberschreiben`.
std::expected<void, lk_vfs::IoFehler> altes_ziel_weg(const std::string& ziel, bool ueberschreiben,
                                                     const std::optional<std::string>& ablage);

// ---------------------------------------------------------------------------------------------------------------

template <class T, class Op>
Wert<T> Lauf::versuchen(std::string_view schritt, std::string_view frage_pfad, bool sitzungstest, Op&& op) {
    for (;;) {
        if (abgebrochen()) return std::unexpected(Ausgang::Abgebrochen);
        auto r = op();
        if (r) {
            if constexpr (std::is_void_v<T>)
                return {};
            else
                return std::move(*r);
        }
        const lk_vfs::IoFehler f = schritt.empty() ? r.error() : sys::umhuellen(schritt, r.error());
        if (auto aus = nach_fehler(frage_pfad, f, sitzungstest)) return std::unexpected(*aus);
    }
}

}  // namespace lk_ops
