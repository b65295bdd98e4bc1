#pragma once
// Server folders on a page: the listing runs on a thread of its own (connecting first when needed) and hands
// its result to the main thread; and the polling of network and server folders, which re-reads a page only
// when names, sizes or times changed. The pages are reached through `Seiten`, which the controller provides.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lk-vfs/lib.h"

namespace fernlesen {

// The handles of one background read, made by the pages when it starts.
struct Lesestart {
    std::uint64_t nummer = 0;
    std::shared_ptr<std::atomic<bool>> abbruch;
    std::shared_ptr<std::atomic<std::uint64_t>> zaehler;   // entries read so far
    std::shared_ptr<std::atomic<bool>> takt_stop;          // stops the page's progress tick
};

// What the server listing and the poll need of the pages. Main thread only.
class Seiten {
public:
    virtual ~Seiten() = default;
    // Ends the side's running read with cancel and starts a new reading state (with its tick).
    virtual Lesestart lesen_beginnen(int seite, const std::string& name, const std::string& kopf,
                                     const std::string& art) = 0;
    // Whether the side's slot holds the read of this number.
    virtual bool lesen_aktuell(int seite, std::uint64_t nummer) const = 0;
    // Ends the side's read without cancel; the seconds it ran.
    virtual double lesen_beenden(int seite) = 0;
    virtual void kopf_setzen(int seite) = 0;
    virtual void status(int stufe, const std::string& text) = 0;  // 0 plain, 1 self-resetting notice
    // The side's reading notice; its end clears the status line only while that notice still stands.
    virtual void lesestatus(int seite, const std::string& text) = 0;
    virtual void lesestatus_weg(int seite) = 0;
    virtual void melden(const std::string& text) = 0;
    virtual std::expected<void, std::string> laden(int seite, const std::string& pfad,
                                                   const std::optional<std::string>& cursor, std::size_t zeile) = 0;
    virtual std::string seitenpfad(int seite) const = 0;
    virtual bool seite_leer(int seite) const = 0;
    virtual std::vector<lk_vfs::Eintrag> eintraege(int seite) const = 0;
    virtual bool netzordner(int seite) const = 0;
    virtual bool abfrage_laeuft(int seite) const = 0;
    virtual void abfrage_setzen(int seite, bool laeuft) = 0;
    virtual bool versteckte() const = 0;
    virtual void neu_einlesen(int seite) = 0;
};

// The pages that posted closures reach (nullptr when the window is gone). Main thread only.
void seiten_setzen(Seiten* seiten);
Seiten* seiten();

// What a listing thread found.
struct Gelesen {
    std::string ordner;
    std::vector<lk_vfs::Eintrag> eintraege;
    std::optional<std::string> cursor;
};
using Ergebnis = std::expected<Gelesen, std::string>;

void fern_im_hintergrund(Seiten& s, int seite, const std::string& name, const std::optional<std::string>& server_pfad,
                         const std::optional<std::string>& cursor, std::size_t zeile);
// The work of the listing thread (also used directly by tests).
Ergebnis server_lesen(const std::string& name, const std::optional<std::string>& server_pfad,
                      std::atomic<std::uint64_t>* zaehler, const std::atomic<bool>* abbruch);
void fern_gelesen(Seiten& s, std::uint64_t nummer, int seite, const std::string& name,
                  const std::optional<std::string>& cursor, std::size_t zeile, Ergebnis ergebnis, bool abgebrochen);

// Polling.
struct Schnappschuss {
    struct Zeile {
        std::string name;
        std::uint64_t groesse = 0;
        std::optional<lk_vfs::Zeitpunkt> zeit;
        auto operator<=>(const Zeile&) const = default;
    };
    std::vector<Zeile> zeilen;
    bool operator==(const Schnappschuss&) const = default;
};
Schnappschuss schnappschuss(const std::vector<lk_vfs::Eintrag>& eintraege, bool versteckte = true);

void netz_abfragen(Seiten& s, bool anwendung_aktiv);
// The work of a poll thread: whether the folder changed (no listing, or a cancelled one, counts as
// unchanged). The cancel flag is set when the side starts another read, when the page has left the folder
// by the next round of polling, and when the pages go away.
bool abfrage(const std::string& pfad, const Schnappschuss& alt, bool versteckte,
             const std::atomic<bool>* abbruch = nullptr);
void netz_abgefragt(Seiten& s, int seite, const std::string& pfad, bool geaendert);

// The poll timer: forever reads beobachten::NETZ_ABSTAND, sleeps that long (5 s while it is 0) and, when it was not 0,
// calls `ausloesen` (which posts netz_abfragen to the main thread). `schlafen` is injectable for tests;
// returning false ends the loop.
void takt(const std::function<bool(std::uint32_t sekunden)>& schlafen, const std::function<void()>& ausloesen);
void netz_abfrage_starten(std::function<bool()> anwendung_aktiv);

// Whether two page paths name the same folder (component by component).
bool gleicher_ort(const std::string& a, const std::string& b);

}  // namespace fernlesen
