#pragma once
// What the engine's files share inside the library: the items of the batch that wait for a sync.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <sys/stat.h>

#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/dateisystem/sys_intern.h"

namespace lk_ops {

// What waited in the batch for one folder: the worst outcome of its items that were put in place (or failed)
// after the folder's own step had returned. A folder's source is removed only when this stays `Erledigt`.
struct Lauf::Ordnerstand {
    Ausgang aus = Ausgang::Erledigt;
    std::shared_ptr<Ordnerstand> oben;  // the folder around it, which hears of its outcome
};

// One item of the batch: a finished copy waiting for its sync and its name, or the end of a folder waiting
// for its files (then its metadata is set and, for a move, its source removed).
struct Lauf::Wartend {
    struct Datei {
        sys::Temp temp;
        std::string quelle;
        std::string ziel;
        std::optional<Konflikt> antwort;
        std::optional<std::string> notiz;
        std::uint64_t bytes = 0;
        struct ::stat quelle_st {};
        bool quelle_loeschen = false;  // a move across volumes: the source goes once the copy has its name
        bool link = false;
        std::optional<dev_t> laufwerk;  // the file system of the temporary file, when it was seen already
        bool benannt = false;           // the sync thread gave it its name once its sync was through
    };
    struct OrdnerEnde {
        std::string quelle;
        std::string ziel;
        bool quelle_entfernen = false;  // a move: the emptied source folder goes
        std::optional<sys::Zeiten> zeiten;  // a move: the source's times before its entries left
    };
    std::variant<Datei, OrdnerEnde> was;
    // A copy: the folder it lies in (none at the top). A folder's end: its own state.
    std::shared_ptr<Ordnerstand> stand;
};

// A batch being synced on a thread of its own: one sync per file system, while the worker copies on. Once
// the syncs are through, the same thread gives the batch's copies their names, in order, up to the first one
// that needs more than a plain exclusive rename (an old target to remove first, a taken name, an error, a
// cancel): that one and everything behind it is left to the worker, which asks where it must.
struct Lauf::Unterwegs {
    std::vector<Wartend> liste;
    std::vector<dev_t> laufwerke;
    std::vector<std::string> ordner;  // a folder of each file system
    std::vector<int> fehler;          // per file system: the sync's error number (0: on disk, or what the seam claims)
    // A batch of few files: each file by itself (temporary name, file system index) instead of whole file systems.
    std::vector<std::pair<std::string, std::size_t>> dateien;
    std::thread faden;
    std::atomic<bool> fertig{false};  // set by the thread at its end
    ~Unterwegs() {
        if (faden.joinable()) faden.join();
    }
};

// The entries of a local folder with the type its listing gives them, in byte order, under the retry rule
// (as `Lauf::inhalt`).
Wert<std::vector<sys::intern::Name>> inhalt_mit_art(Lauf& lauf, const std::string& ordner);

template <class Schritt>
Ausgang Lauf::ordner_durchgehen(const std::string& quelle, const std::string& ziel, bool quelle_entfernen,
                                bool angelegt, Schritt&& schritt) {
    auto stand = std::make_shared<Ordnerstand>();
    stand->oben = offen_.empty() ? nullptr : offen_.back();
    offen_.push_back(stand);
    if (angelegt) neue_ordner_.push_back(ziel);
    // Every entry that leaves a source folder sets its modification time: a move reads its times first.
    std::optional<sys::Zeiten> zeiten = quelle_entfernen ? sys::zeiten_von(quelle) : std::nullopt;
    const Ausgang aus = [&] {
        auto namen = inhalt_mit_art(*this, quelle);
        if (!namen) return namen.error();
        Ausgang alle = Ausgang::Erledigt;
        for (const auto& n : *namen) {
            const Ausgang a = schritt(pfad_verbinden(quelle, n.name), pfad_verbinden(ziel, n.name), n.art);
            if (a == Ausgang::Abgebrochen) return a;
            alle = schlechter(alle, a);
        }
        return alle;
    }();
    if (angelegt) neue_ordner_.pop_back();
    offen_.pop_back();
    if (aus == Ausgang::Abgebrochen) return aus;
    stand->aus = schlechter(stand->aus, aus);
    stapel_.push_back(Wartend{Wartend::OrdnerEnde{quelle, ziel, quelle_entfernen, zeiten}, std::move(stand)});
    const Ausgang voll = stapel_voll();
    return voll == Ausgang::Abgebrochen ? voll : aus;
}

// Removes a path for good: a folder with everything in it, anything else (a link included) as a file. The error
// of reading the path is given as it is, that of the removal after `schritt` (when not empty). `wo`, when given,
// receives the path of the entry that could not be removed.
std::expected<void, lk_vfs::IoFehler> endgueltig_weg(const std::string& pfad, std::string_view schritt,
                                                    std::string* wo = nullptr);

// The name of an error kind, as log lines write it.
std::string_view art_name(lk_vfs::IoArt art);

}  // namespace lk_ops
