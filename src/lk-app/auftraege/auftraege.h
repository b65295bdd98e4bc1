#pragma once
// The job queue: one worker thread "auftraege" runs every job strictly in the order it was queued, reports
// start, progress and end as messages on the main thread, and asks the user through the UI companion, whose
// questions run as modal dialogs on the main thread while the worker waits.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lk-ops/auftraege/lib.h"

namespace auftraege {

struct Auftragsmeldung {
    struct Gestartet {
        std::uint64_t id = 0;
    };
    struct Fortschritt {
        std::uint64_t id = 0;
        lk_ops::Fortschritt stand;
    };
    struct Fertig {
        std::uint64_t id = 0;
        std::string titel;
        lk_ops::Ergebnis ergebnis;
        std::vector<std::string> notizen;  // at most 20
        std::uint64_t hinweise = 0;         // every note of the job, also those beyond the 20th
        std::uint64_t verbleibend = 0;      // jobs still queued after this one
        bool herausgenommen = false;        // taken out before it began
        // The last progress the engine gave, also one the throttle held back: the end counts (the last file
        // done) would otherwise stay unseen.
        std::optional<lk_ops::Fortschritt> stand;
    };
    // The files and bytes of the folders a finished job moved with one rename, counted after its end (the job
    // held each as one item of no bytes): the job's last progress with them in place.
    struct Gezaehlt {
        std::uint64_t id = 0;
        lk_ops::Fortschritt stand;
    };
    std::variant<Gestartet, Fortschritt, Fertig, Gezaehlt> art;
};

// Receives the messages on the main thread, in the order they were posted.
using Melder = std::function<void(Auftragsmeldung)>;

// What the worker needs from outside; the defaults are the real ones, tests put in their own.
struct Umgebung {
    // Runs a closure on the main thread later (messages) ...
    std::function<void(std::function<void()>)> posten;
    // ... and runs one there and waits for it (questions). Never called on the main thread.
    std::function<void(std::function<void()>)> warten;
    // The engine.
    std::function<lk_ops::Ergebnis(const lk_ops::Auftrag&, lk_ops::Begleiter&, const lk_ops::Abbruch&)> ausfuehren;
    // The dialogs of the questions.
    std::function<std::pair<lk_ops::Konflikt, bool>(const std::string& neu, const std::string& ziel)> konflikt;
    std::function<std::pair<lk_ops::Konflikt, bool>(const std::string& neu, const std::string& ziel,
                                                    std::uint64_t groesse, std::optional<lk_vfs::Zeitpunkt> geaendert)>
        konflikt_server;
    std::function<std::pair<lk_ops::BeiFehler, bool>(std::string_view pfad, std::string_view ursache)> fehler;
    std::function<bool(std::string_view server, std::string_view fehler, std::string_view weiter)> verbindung_verloren;
    // The log line of a job that runs now, and its end (the run marker); empty text clears it.
    std::function<void(std::string_view)> merken;
    // A line describing the volume of a path, for the detailed log.
    std::function<std::string(const std::string&)> laufwerk;
    std::function<std::chrono::steady_clock::time_point()> uhr;
    // The staging folder "Papierkorb" in the cache folder.
    std::function<std::string()> zwischen;

    static Umgebung echt();
};

class Warteschlange {
public:
    // Creates the queue and its worker thread; stops the program when the thread cannot start.
    static std::unique_ptr<Warteschlange> starten(Melder melder, Umgebung umgebung = Umgebung::echt());
    ~Warteschlange();
    Warteschlange(const Warteschlange&) = delete;
    Warteschlange& operator=(const Warteschlange&) = delete;

    // Takes the next id, counts the job, makes its cancel handle and sends it; `gesendet` tells whether the
    // worker took it (the id is taken in any case).
    std::uint64_t einreihen(lk_ops::Auftrag auftrag, bool& gesendet);
    // Cancels the running job, if any.
    void abbrechen();
    // The running job with this id is cancelled; any other id is taken out before it begins.
    void auftrag_abbrechen(std::uint64_t id);
    // Ends the reconnect wait of the running job with this id.
    void jetzt_verbinden(std::uint64_t id);
    // Jobs queued and not yet finished, the running one included.
    std::uint64_t anzahl() const;
    // While set, the worker starts no further job and reports each as cancelled (quitting); cleared when a
    // quit is called off.
    void beenden_setzen(bool an);

    struct Geteilt;

private:
    Warteschlange() = default;
    std::shared_ptr<Geteilt> g_;
};

// The first and second path that describe a job in the run marker and the log.
std::pair<std::optional<std::string>, std::optional<std::string>> auftrag_pfade(const lk_ops::Auftrag& a);

// The companion of one job: questions as dialogs on the main thread, for-all answers, throttled progress,
// notes and log lines.
class UiBegleiter final : public lk_ops::Begleiter {
public:
    UiBegleiter(std::uint64_t id, Melder melder, const Umgebung& umgebung);

    lk_ops::Konflikt konflikt(std::string_view neu, std::string_view ziel) override;
    lk_ops::Konflikt konflikt_server(std::string_view neu, std::string_view ziel,
                                     const lk_vfs::sftp::Attribute& vorhanden) override;
    lk_ops::BeiFehler fehler(std::string_view pfad, const lk_vfs::IoFehler& fehler) override;
    void fortschritt(const lk_ops::Fortschritt& stand) override;
    void hinweis(std::string_view pfad, std::string_view text) override;
    void protokoll(std::string_view text) override;
    std::string zwischen() override;
    bool verbindung_verloren(std::string_view server, std::string_view fehler) override;
    // Folders moved with one rename are counted after the job (`nachzuzaehlen`).
    bool nachzaehlen(const std::string& pfad) override;

    void notiz(std::string_view pfad, std::string_view text);
    std::vector<std::string> nachzuzaehlen;
    std::vector<std::string> notizen;
    std::uint64_t hinweise = 0;

    // The last progress given, none before the first.
    std::optional<lk_ops::Fortschritt> letzter() const { return gepostet_ ? std::optional(letzter_) : std::nullopt; }
    // The status text of the lost-connection question, from the last progress.
    static std::string wartetext(const lk_ops::Fortschritt& f);

private:
    lk_ops::Konflikt fuer_alle(lk_ops::Konflikt k, bool haken);
    std::uint64_t id_;
    Melder melder_;
    const Umgebung& u_;
    lk_ops::Fortschritt letzter_;
    std::optional<std::chrono::steady_clock::time_point> gepostet_;
    std::optional<std::chrono::steady_clock::time_point> gemessen_;
    std::uint64_t bytes_gemessen_ = 0;
    bool alle_ueberspringen_ = false;
    std::optional<lk_ops::Konflikt> alle_konflikte_;
};

}  // namespace auftraege
