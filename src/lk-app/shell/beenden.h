#pragma once
// Quitting: the questions before the program ends (editors with unsaved changes, server files edited but not
// uploaded, jobs still queued or running), the wait for the jobs and uploads a quit lets finish, and the order of
// the clean-up at the very end. Main thread only; the window and the application only carry out the answer.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace beenden {

// The reply to a quit request.
enum class Antwort : std::uint8_t { Abbrechen, Jetzt, Spaeter };

// The job queue as the quit sees it.
class Schlange {
public:
    virtual ~Schlange() = default;
    // Jobs queued and not yet finished, the running one included.
    virtual std::uint64_t anzahl() const = 0;
    // While set, the worker starts no further job (each is reported as cancelled).
    virtual void beenden_setzen(bool an) = 0;
    // Cancels the running job.
    virtual void abbrechen() = 0;
};

// A server file edited here whose local copy holds changes that are not on the server.
struct Offen {
    std::string datei;       // file name of the local copy
    std::string verbindung;  // connection name
};

// The editor processes and the remote edits; the defaults stand for "none open".
struct Bearbeitungen {
    // Every editor settles its unsaved changes (it may ask); false as soon as one refuses.
    std::function<bool()> klaeren = [] { return true; };
    std::function<std::vector<Offen>()> offen = [] { return std::vector<Offen>{}; };
    // Starts an upload for every remote edit with pending changes; how many were started.
    std::function<std::uint64_t()> alle_hochladen = [] { return std::uint64_t{0}; };
    // At the end: remote edits end and their settled local copies go; editor processes are told to end.
    std::function<void()> aufraeumen = [] {};
    std::function<void()> editoren_beenden = [] {};
};

// What the quit uses of the program: the questions, the queue, the report, and the clean-up steps.
struct Umgebung {
    enum class Hochladen : std::uint8_t { UndBeenden, TrotzdemBeenden, Abbrechen };
    // "Nicht hochgeladen": the list of files and the folder that keeps their copies.
    std::function<Hochladen(std::string_view liste, std::string_view ordner)> hochladen_fragen;
    // "Trotzdem beenden?" with the running jobs; true: cancel them and quit.
    std::function<bool()> trotzdem_fragen;
    std::function<Schlange*()> schlange;
    std::function<std::string()> bearbeitungsordner;  // "Server-Bearbeitung" in the cache folder
    std::function<void(std::string_view)> melden;
    // Tells the application to terminate now (after a quit that waited).
    std::function<void()> programm_beenden;
    // The clean-up at termination, before the editing's own: frame, tab state, log line; then the server
    // connections and the prompt socket; the run marker goes last.
    std::function<void()> fenster_sichern, zustand_speichern, server_trennen, fragen_aufraeumen, lauf_ende;
    std::function<void(std::string_view)> protokoll;
};

class Ablauf {
public:
    explicit Ablauf(Umgebung u) : u_(std::move(u)) {}

    void bearbeitungen_setzen(Bearbeitungen b) { b_ = std::move(b); }
    const Bearbeitungen& bearbeitungen() const { return b_; }
    // Later work plugs its own steps in (the run marker's `lauf_ende`, for instance).
    Umgebung& umgebung() { return u_; }

    // The quit request: cancel (stay open, no message), now, or later (jobs or uploads are let finish first;
    // `weiter` then ends the program).
    Antwort soll_beenden();
    // After every job message and every finished upload: ends a waiting quit once nothing runs any more,
    // or calls it off when an upload failed.
    void weiter();
    // One upload started for the quit has finished.
    void hochgeladen(bool ok);
    // The clean-up when the application terminates, in its order.
    void wird_beendet();

    // A quit waits for jobs or uploads.
    bool laeuft() const { return laeuft_; }
    std::uint64_t ausstehend() const { return ausstehend_; }

private:
    Umgebung u_;
    Bearbeitungen b_;
    bool laeuft_ = false;
    bool endet_ = false;            // the application was told to terminate
    std::uint64_t ausstehend_ = 0;  // uploads of the quit not yet finished
    enum class Marke : std::uint8_t { Gut, Fehlgeschlagen, Erledigt };
    Marke marke_ = Marke::Gut;
};

// The lines of the "not uploaded" question: "• {} auf „{}“" each, joined with line breaks.
std::string offen_liste(const std::vector<Offen>& offen);

}  // namespace beenden
