#pragma once
// The main window's controller: owns the two pages, the window's views, the function-key map, the status line
// and the reading state of each page. Only the main thread touches it; everything else reaches it through
// `mit_controller` on the main thread (post there first with hauptfaden::posten).
#include <QObject>
#include <QPoint>

#include <array>
#include <atomic>
#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/auftraege/zustand.h"
#include "lk-app/einstellungen/update.h"
#include "lk-app/orte/favoriten.h"
#include "lk-app/shell/beenden.h"
#include "lk-app/shell/befehl.h"
#include "lk-app/shell/fleiste.h"
#include "lk-app/seiten/markierung.h"
#include "lk-app/seiten/panel.h"
#include "lk-app/seiten/spalten.h"
#include "lk-ops/auftraege/lib.h"
#include "lk-vfs/lib.h"

namespace ergaenzen {
struct Bericht;
}
namespace start {
struct Meldungen;
}

namespace entfernt {
struct Ort;
}

class QAction;
class QHeaderView;
class QKeyEvent;
class QLabel;
class QTimer;
class QMainWindow;
class QMenu;
class QWidget;
class QVariant;
struct Oberflaeche;
namespace tasten {
struct Belegung;
}
namespace suche {
struct Fund;
}
namespace suche_fenster {
class LKSucheFenster;
}
namespace wertabfrage {
class Wertabfrage;
struct Antwort;
}
namespace einstellungen {
struct Einstellungen;
struct Sprungleiste;
struct Editor;
}
namespace textart {
struct Art;
}
namespace sprungleiste {
class Sprungleiste;
}
namespace smb {
struct Vorschlag;
}
namespace favoritenfenster {
class FavoritenFenster;
}
namespace auftraege {
class Warteschlange;
struct Auftragsmeldung;
}  // namespace auftraege
namespace auftragsfenster {
class AuftragsFenster;
}

// One queued job as the controller follows it.
struct AuftragInfo {
    std::optional<lk_ops::Fortschritt> fortschritt;
    auftragsleiste::Zustand zustand = auftragsleiste::Zustand::Wartet;
    double anteil = 0;  // while it runs
    std::string titel;
    std::string von;
    std::string nach;
    std::vector<std::string> hinweise;
    std::optional<std::string> ergebnis;
    std::optional<std::chrono::steady_clock::time_point> beginn;
    std::optional<std::chrono::steady_clock::duration> dauer;
    std::string art;
    std::uint64_t id = 0;
    std::uint64_t anzahl = 0;
    bool abgebrochen = false;         // cancelled or taken out
    std::uint64_t unvollstaendig = 0;  // entries skipped or left incomplete
};

// One function key of the bar and the menu: number 1 … 12 and layer 0 none, 1 Shift, 2 Alt.
struct FTaste {
    unsigned nummer = 0;
    int ebene = 0;
    auto operator<=>(const FTaste&) const = default;
};
using Tastenkarte = std::map<FTaste, Befehl>;

// Starts an update search thread unless one runs (`UPDATE_LAEUFT`); any thread.
void update_suchen(bool von_hand);
// Posts a message of the update threads to the controller on the main thread (dropped without one).
void update_melden(update::UpdateMeldung m);
// The scheduler thread of the automatic searches; once, after the window shows.
void update_suche_starten();

// The manual's key table in Markdown: the bound function keys in key order (none, ⇧, Alt) with their
// commands, then the fixed keys of the pages.
std::string tasten_tabelle(const Tastenkarte& karte);

// "0.72.1 (Build 812, 1a2b3c4)": the version with the build number and the source revision.
std::string lange_version();

// Delayed main-thread calls; replaced by a hand-driven one in tests.
class Zeitgeber {
public:
    virtual ~Zeitgeber() = default;
    virtual void einmal(std::chrono::milliseconds nach, std::function<void()> arbeit) = 0;
};

// A place that is not the local file system (a server, the inside of an archive) plugs in its listing here.
class Ortsquelle {
public:
    virtual ~Ortsquelle() = default;
    virtual OrtArt art() const = 0;  // Archiv or Server
    virtual bool zustaendig(const std::string& pfad) const = 0;
    // A root of the place shows no ".." row.
    virtual bool ist_wurzel(const std::string& pfad) const { (void)pfad; return false; }
    // The listing when it is at hand; nothing when a background read was started (its end calls `laden` again).
    virtual std::expected<std::optional<std::vector<lk_vfs::Eintrag>>, lk_vfs::VfsFehler>
    auflisten(int seite, const std::string& pfad, const std::optional<std::string>& cursor, std::size_t zeile) = 0;
    // Archive file and inner folder of an archive path (only for Archiv sources).
    virtual std::optional<std::pair<std::string, std::string>> archiv_ort(const std::string& pfad) const {
        (void)pfad;
        return std::nullopt;
    }
};

// A page's background read (archive, server listing, share mount) while it runs.
struct ArchivLesen {
    std::string name;
    std::string kopf;
    std::string art;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::shared_ptr<std::atomic<bool>> abbruch = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::array<std::atomic<std::uint64_t>, 2>> fortschritt =
        std::make_shared<std::array<std::atomic<std::uint64_t>, 2>>();
    std::uint64_t nummer = 0;
    int seite = 0;
    std::uint64_t gesamt = 0;
    // A share's mount: the card's title and the address on its detail line.
    std::optional<std::string> einbinden_titel;
    std::optional<std::string> einbinden_ziel;
};

// The error sound and the blink count of an error report, as the settings give them.
struct FehlerAnzeige {
    std::string ton = "Basso";
    unsigned blinken = 3;
};

class LKController : public QObject {
    Q_OBJECT
public:
    explicit LKController(std::unique_ptr<Zeitgeber> zeitgeber = nullptr, QObject* eltern = nullptr);
    ~LKController() override;

    // --- window -------------------------------------------------------------------------------------------
    // Builds the main window with both pages, the bars and the menu bar.
    void fenster_bauen();
    QMainWindow* fenster() const;
    const Oberflaeche* oberflaeche() const { return ui_.get(); }
    void anordnen();

    // Applies the settings file to the window: key bindings, bar count, size mode, hidden entries; bad values
    // are reported together as "Einstellungen: {}".
    void einstellungen_anwenden();
    // The outcome of bringing the settings file up to date at start: log lines and a notice.
    void ergaenzt_melden(const std::expected<ergaenzen::Bericht, std::string>& r);
    // The last step of start-up, once the pages are loading and the window shows: the cleaning of connection
    // entries, the completion of the settings, the manual, the take-over of older files and the creation of
    // the settings file are told, in this order.
    void start_melden(const start::Meldungen& m);
    // The log level from the settings and the end of a debug period (at start and every 600 s).
    void fehlersuche_pruefen(bool beim_start);
    // The notice of a run that ended unexpectedly (its marker was found at start): log, crash files made
    // since `seit`, status line.
    void absturz_melden(const std::optional<std::string>& hinweis,
                        std::optional<std::chrono::system_clock::time_point> seit);
    // The user's copy of the manual at start: kept in step with the built-in one, the outcome logged.
    void anleitung_beim_start();

    // Help and diagnostics (menus "Larkspan" and "Hilfe", command `hilfe`).
    std::optional<std::string> anleitung_bereit();
    void cmd_hilfe();
    void ueber();
    void protokoll_zeigen();
    // "Anleitung bearbeiten …": the user's copy of the manual goes to F4's hand-off.
    void anleitung_bearbeiten();
    void support_sichern();
    // Asks where to save a file; gets the proposed path, gives the chosen one (nothing: cancelled).
    using Speicherort = std::function<std::optional<std::string>(const std::string& vorschlag)>;
    void speicherort_quelle(Speicherort f) { speicherort_ = std::move(f); }

    // Updates (menu "Larkspan"): search by hand, automatic search on/off, the releases page, and the
    // messages of the update threads. `update_installation` starts the install thread (tests replace it).
    void update_suchen_aktion();
    void update_auto(QAction* eintrag);
    void update_seite();
    void update_meldung(update::UpdateMeldung m);
    void update_installation_setzen(std::function<void(const update::Version&)> f) { update_installation_ = std::move(f); }
    void update_neustart_setzen(std::function<std::expected<void, std::string>(const std::filesystem::path&)> f) {
        update_neustart_ = std::move(f);
    }
    // The quit was accepted: a prepared restart gets its watchdog now.
    void beenden_angenommen();
    bool neustart_vorbereitet() const { return neustart_vorbereitet_; }
    // The list font size: a step of points (kept within 9 and 24), or back to 13.
    void listen_groesse(bool zuruecksetzen, double schritt);
    void schrift_groesser() { listen_groesse(false, 1); }
    void schrift_kleiner() { listen_groesse(false, -1); }
    void schrift_normal() { listen_groesse(true, 0); }
    // Both file tables take the resolved appearance again (colours, fonts, row height).
    void tabellen_gestalten();
    // Live applying. A folder watch: called with a folder and a callback that gets the names of its changed
    // entries (an empty list: the folder itself changed or events were lost); the watch ends with the handle.
    using OrdnerWache = std::function<std::shared_ptr<void>(const std::string& ordner,
                                                            std::function<void(const std::vector<std::string>&)>)>;
    // Watches the configuration folder and the folder of the file's link target with it.
    void einstellungen_beobachten(OrdnerWache wache);
    // A change of the settings file: applied once, 0.3 s after the last one.
    void einstellungen_geaendert();
    // How often the settings were read and applied.
    std::uint64_t anwendungen() const { return anwendungen_; }
    // The favourites and the jump bar of the settings reach the pages here (set by the places work).
    void orte_anwenden_setzen(std::function<void(const einstellungen::Einstellungen&)> f) { orte_anwenden_ = std::move(f); }

    // --- status line and error reports --------------------------------------------------------------------
    // Levels: 0 plain, 1 notice, 2 success (both reset after 10 s), 3 error. Empty text: the idle text.
    void status(int stufe, std::string_view text);
    // The reading notice of a background read of page s, and its end: the end clears the status line only
    // while it still shows that notice, never a notice or error shown since.
    void lesestatus(int s, std::string_view text);
    void lesestatus_weg(int s);
    void melden(std::string_view text);
    void status_klick();
    const std::string& statustext() const { return statustext_; }
    int statusart() const { return statusart_; }
    std::uint64_t status_nummer() const { return status_nummer_; }
    void fehlersuche_hinweis_setzen(std::optional<std::string> h) { fehlersuche_hinweis_ = std::move(h); }
    // Where the settings of error reports come from (the settings record, once it is wired in).
    void fehler_anzeige_quelle(std::function<FehlerAnzeige()> f) { fehler_anzeige_ = std::move(f); }
    // How the error sound is played, and whether the desktop asks for less motion (both replaceable for tests).
    void ton_spieler(std::function<void(std::string_view)> f) { ton_spieler_ = std::move(f); }
    // The system beep of what the page cannot do (replaceable for tests).
    void piepser(std::function<void()> f) { piepen_ = std::move(f); }
    void bewegung_pruefer(std::function<bool()> f) { weniger_bewegung_ = std::move(f); }

    // --- commands ----------------------------------------------------------------------------------------
    void befehl_ausfuehren(Befehl b);
    void befehl_aktion(int tag);
    void f_knopf(unsigned nummer, bool shift, bool alt);
    befehle::Orte orte() const;
    std::optional<std::string_view> archiv_sperre(Befehl b) const;
    // Handlers of later work plug in here; a command without one is refused with a notice.
    void handler_setzen(Befehl b, std::function<void(int seite)> h);

    // --- function keys and menus -------------------------------------------------------------------------
    void tasten_setzen(Tastenkarte karte);
    void tasten_setzen(const tasten::Belegung& belegung);
    const Tastenkarte& tasten() const { return tasten_; }
    std::vector<FTaste> tasten_fuer(Befehl b) const;
    void leiste_anzahl_setzen(int anzahl);
    int leiste_anzahl() const { return leiste_anzahl_; }
    void leiste_anordnen();
    void leiste_setzen(int ebene);
    // The width the function-key bar needs so that no label of any layer is cut, in the font in use.
    int leiste_noetig() const;
    // 2 when a label of a visible key (any layer) does not fit on one line even at the smallest font.
    int leiste_zeilen_noetig() const;
    // The buttons' height for those lines in the bar font.
    int leiste_knopf_hoehe() const;
    // The label, tooltip and state of key n in one layer of the bar.
    fleiste::Beschriftung leiste_bild(unsigned n, int ebene, const std::vector<std::pair<FTaste, std::string>>& besetzt) const;
    int leiste_ebene() const { return leiste_taste_; }
    void befehle_menue_bauen();
    QMenu* befehle_menue() const { return befehle_menue_; }
    // Keys the desktop's own shortcuts take, with their names (replaceable for tests).
    void kuerzel_quelle(std::function<std::vector<std::pair<FTaste, std::string>>()> f) { kuerzel_ = std::move(f); }

    // --- pages -------------------------------------------------------------------------------------------
    Panel& seite(int s) { return *seiten_[static_cast<std::size_t>(s & 1)]; }
    const Panel& seite(int s) const { return *seiten_[static_cast<std::size_t>(s & 1)]; }
    int aktive_seite() const { return aktive_seite_; }
    const std::vector<Spalte>& spalten() const { return spalten_; }
    bool versteckte() const { return versteckte_; }
    // The icon style: plain symbols (true) or the desktop's file icons.
    bool symbole_einfach() const { return symbole_einfach_; }
    void versteckte_setzen(bool an) { versteckte_ = an; }

    std::expected<void, lk_vfs::VfsFehler> laden(int s, std::string pfad, std::optional<std::string> cursor,
                                                 std::size_t zeile);
    void laden_oder_melden(int s, std::string pfad, std::optional<std::string> cursor);
    // Loads a local folder like laden_oder_melden, but lists and sorts it on a thread of its own while the
    // page shows its reading state (start-up: the window shows before a large folder is read).
    void im_hintergrund_laden(int s, std::string pfad, std::optional<std::string> cursor);
    void neu_einlesen(int s);
    // The watcher's way: a local page's folder is listed on a thread of its own and merged into the page
    // row by row, so that the window keeps answering while a folder fills; other pages as neu_einlesen.
    void im_hintergrund_neu_einlesen(int s);
    // A fresh listing of the page's folder (filtered and sorted as the page shows it) put in place of its
    // entries; new names are highlighted and reported.
    void liste_abgleichen(int s, std::vector<lk_vfs::Eintrag> liste);
    void alle_neu_laden();
    void hoch(int s);
    void aktivieren(int s);
    void oeffnen(int s, std::size_t zeile);
    void quelle_anmelden(std::unique_ptr<Ortsquelle> q);

    std::array<std::optional<ArchivLesen>, 2> lesen;
    std::uint64_t lese_nummer = 0;
    // Starts a background read of a page: ends the running one with cancel, fills the slot, returns its number.
    std::uint64_t lesen_beginnen(int s, const std::string& name, const std::string& kopf, const std::string& art);
    // Server folders on the pages (listing threads reach the pages through the controller from here on).
    void server_anbinden();
    // The thread that re-reads network folders and servers every `aktualisieren.netz_sekunden`.
    void netz_abfrage_starten();
    void archiv_lesen_beenden(int s, bool abbrechen);

    // --- per-file column values (controller_werte.cpp) ----------------------------------------------------
    // A cell shows a per-file value that is not known yet: it is looked up off the main thread, and the page
    // is repainted when the answers arrive.
    void wert_anfragen(int s, const lk_vfs::Eintrag& e, Spalte sp);
    void werte_angekommen(std::vector<wertabfrage::Antwort> antworten);

    void kopf_setzen(int s);
    void fuss_setzen(int s);
    void hervorhebung_beenden(int s, std::uint64_t nummer);

    bool seiten_aus_zustand = false;

    // --- columns and sorting (controller_spalten.cpp) -----------------------------------------------------
    // From the settings: the configured ids (none: the default list) and the stored widths.
    void spalten_anwenden(const std::optional<std::vector<std::string>>& ids, const std::map<std::string, double>& breiten);
    void spalten_aufbauen();
    void spalten_setzen(std::vector<Spalte> liste, std::map<std::string, double> breiten);
    void spalte_umschalten(const QVariant& daten);
    void spalten_breiten_zurueck();
    void spalten_standard();
    void spalte_verschoben(int s);
    void spalte_verbreitert(int s, bool vom_nutzer);
    void spalten_spaeter_sichern(int s);
    void spalten_sichern();
    double passende_breite(int s, int spalte);
    void kopf_geklickt(int s, int spalte);
    void sortier_anzeige(int s);
    const std::map<std::string, double>& breiten() const { return breiten_; }
    QMenu* kopf_menue() const { return kopf_menue_; }

    // --- keys, cursor and marks (controller_markierung.cpp) -------------------------------------------------
    // True when the key was handled; false leaves it to the table (plain arrows, type-ahead).
    bool taste(int s, const markierung::Taste& t);
    void cursor_bewegen(int s, markierung::Bewegung b, int anzahl, bool erweitern);
    void klick_markieren(int s, int zeile, bool bereich);
    void mark_keine();
    void mark_alle();
    void mark_gruppe();
    void mark_gruppe_ab();
    void mark_umkehren();
    void gruppe(int s, bool markieren);
    void umkehren(int s);
    void springen(int s, std::string ziel);
    // The row the typed text leads to; none leaves the cursor.
    std::optional<std::size_t> tippsuche(int s, std::string_view zeichen);
    // What commands act on: the marked entries of the active page in list order, else the one under the cursor.
    std::vector<std::string> aktive_auswahl() const;
    void versteckte_umschalten();
    void fokus(int s);
    // Points the preview window at the active page's selection.
    void vorschau_aktualisieren();
    // A key of the preview window: it goes to the active page's table, so that the keys work there as in
    // the page (the preview follows its cursor). Whether it was taken.
    bool ql_taste(QKeyEvent* e);

    // --- jobs (controller_auftraege.cpp) ----------------------------------------------------------------------
    void warteschlange_setzen(std::unique_ptr<auftraege::Warteschlange> w);
    auftraege::Warteschlange* warteschlange() const { return warteschlange_.get(); }
    void einreihen(lk_ops::Auftrag auftrag);
    void meldung(auftraege::Auftragsmeldung m);
    void auftrag_klick(std::uint64_t id);
    void auftrag_weg_id(std::uint64_t id);
    void auftrag_abbrechen();
    void auftrag_entfernen(std::uint64_t id);
    void auftrag_fenster_abbrechen(std::uint64_t id);
    void auftrag_fenster_zu(std::uint64_t id);
    void auftrag_fenster_jetzt(std::uint64_t id);
    void auftragsfenster_aktualisieren();
    auftragsfenster::AuftragsFenster* auftragsfenster() const { return auftragsfenster_; }
    const std::vector<AuftragInfo>& auftrag_liste() const { return auftraege_; }
    AuftragInfo* auftrag_info(std::uint64_t id);
    // Quitting with jobs: the rest is skipped, the running job is cancelled and may remove its temporary file.
    void auftraege_beenden(std::chrono::milliseconds hoechstens);

    // --- the window's frame per set of screens (controller_fensterlage.cpp) ----------------------------------
    // Saves the frame for the screens attached now (not while hidden, minimised or full screen).
    void fenster_sichern();
    // After a move or resize: the frame is saved 2 s after the last one; nothing while the program places it.
    void fenster_spaeter_sichern();
    // Gives the window the frame stored for the screens attached now, when one of them can reach it.
    void fenster_lage_setzen();
    // The screens changed: logged, and the window takes the frame stored for the new set.
    void bildschirme_geaendert();

    // --- quitting (controller_beenden.cpp) --------------------------------------------------------------------
    // A request to quit (closing the window, Strg+Q): the questions, then the program ends now, later (once the
    // cancelled jobs and the uploads are through) or not at all.
    void schliessen();
    beenden::Antwort soll_beenden();
    // After every job message and every finished upload: continues a quit that waits.
    void beenden_weiter();
    // One upload that a waiting quit started has finished.
    void hochladen_beendet(bool ok);
    // The clean-up when the application terminates: frame, tab state, log line, connections, editors.
    void wird_beendet();
    bool beenden_laeuft() const { return beenden_->laeuft(); }
    // Whether page s is still being read.
    bool lesend(int s) const { return lesen[static_cast<std::size_t>(s & 1)].has_value(); }
    // Editor processes, remote edits and the run marker plug into the quit here.
    beenden::Ablauf& beenden_ablauf() { return *beenden_; }
    // How the application is told to terminate (replaceable for tests).
    void programm_beender(std::function<void()> f) { programm_beenden_ = std::move(f); }

    // --- file commands (controller_dateien.cpp) -------------------------------------------------------------
    void cmd_kopieren(bool verschieben);
    void auf_dem_mac(const std::vector<std::string>& quellen, std::string_view text, bool verschieben);
    void cmd_wegwerfen(bool endgueltig);
    void endgueltig_fragen(const std::vector<std::string>& pfade, const std::string& beschreibung,
                           const std::string& liste, const std::optional<std::string>& grund);
    void cmd_neuer_ordner();
    void cmd_neue_datei();

    // --- file commands with servers (controller_server_befehle.cpp) ------------------------------------------
    // Copy or move between two server pages, download, upload.
    void server_zu_server_fragen(const entfernt::Ort& quelle, const entfernt::Ort& ziel, bool verschieben);
    void herunterladen_fragen(const entfernt::Ort& quelle, bool verschieben);
    void hochladen_fragen(const entfernt::Ort& ziel, bool verschieben);
    // A bare name typed for server sources: a move renames there, a copy is refused.
    void nur_name_auf_server(const entfernt::Ort& ort, const std::vector<std::string>& namen, std::string_view text,
                             bool verschieben);
    // The move and rename dialog of a server page; false (doing nothing) when the active page is not on a
    // server. With an old name it renames that entry.
    bool auf_server_verschieben(std::optional<std::string> alter_name);
    void server_verschieben_nach(const entfernt::Ort& ort, const std::vector<std::string>& namen, std::string_view text,
                                 const std::optional<std::string>& alter_name);
    // Trash (through this computer's trash, within the limit) or delete on a server page.
    void server_wegwerfen(const entfernt::Ort& ort, bool endgueltig);
    // Drag and drop: the folder a drop goes to (and whether it is a row's folder), move or copy, the hint of a
    // drop that would be accepted (none: refused), the drop itself, and the paths a drag from a row carries.
    std::optional<std::pair<std::string, bool>> ablegen_ziel(int s, std::optional<std::size_t> zeile) const;
    bool ablegen_art(const std::vector<std::string>& pfade, const std::string& ziel, Qt::KeyboardModifiers tasten) const;
    std::optional<std::string> ablegen_pruefen(int s, const std::vector<std::string>& pfade,
                                               std::optional<std::size_t> zeile, Qt::KeyboardModifiers tasten) const;
    bool ablegen(int s, const std::vector<std::string>& pfade, std::optional<std::size_t> zeile,
                 Qt::KeyboardModifiers tasten);
    std::vector<std::string> ziehen_pfade(int s, std::size_t zeile) const;
    void ziehen_hinweis(const std::optional<std::string>& text, QPoint ort);
    QLabel* hinweis_label() const { return hinweis_; }

    // Work that arrives later plugs in here: whether a path lies on a network volume, writing one settings
    // value, and opening a file with the system's program.
    void netzlaufwerk_pruefer(std::function<bool(const std::string&)> f) { netzlaufwerk_ = std::move(f); }
    using EinstellungSetzer =
        std::function<std::expected<void, std::string>(std::string_view abschnitt, std::string_view schluessel,
                                                       std::string_view wert)>;
    void einstellung_setzer(EinstellungSetzer f) { einstellung_setzen_ = std::move(f); }
    void oeffner(std::function<void(const std::string&)> f) { oeffnen_mit_ = std::move(f); }

    // --- F4 and outside programs (controller_bearbeiten.cpp) ---------------------------------------------------
    // F4 on the entry under the cursor: a server file goes to remote editing, a local one to the hand-off.
    void cmd_bearbeiten();
    void datei_bearbeiten(const std::string& pfad);
    // The program that edits a local file: the own editor, a program of the settings, or the system's one.
    void f4_weitergeben(const std::string& pfad);
    // Runs a program (absolute path, argument list, no shell) on a thread of its own; a failure is reported
    // with `meldung` of its cause (by default "Starten fehlgeschlagen: {}").
    void extern_starten(std::string programm, std::vector<std::string> argumente, std::string ordner = {},
                        std::function<std::string(const std::string&)> meldung = {});
    // How the own editor opens a file and how outside programs start (replaceable for tests).
    void editor_oeffner(std::function<void(const std::string&)> f) { editor_oeffnen_ = std::move(f); }
    using Starter = std::function<void(std::string programm, std::vector<std::string> argumente, std::string ordner,
                                       std::function<void(std::string)> fehler)>;
    void starter(Starter f) { starter_ = std::move(f); }

    // --- remote edits in the jobs bar (controller_bearbeiten.cpp) ------------------------------------------------
    // Hands remote editing the controller's reports, buttons, questions and the quit.
    void fernbearbeiten_anbinden();
    // An edit's button menu (built, not shown; none for an unknown id) and its pop-up at the button.
    QMenu* bearbeitung_menue(std::uint64_t id);
    void bearbeitung_klick(std::uint64_t id);
    void bearbeitung_hochladen(std::uint64_t id);
    void bearbeitung_editor(std::uint64_t id);
    void bearbeitung_ordner(std::uint64_t id);
    void bearbeitung_beenden(std::uint64_t id);

    // --- tabs (controller_reiter.cpp) -----------------------------------------------------------------------
    void reiter_merken(int s);
    void reiter_neu(int s);
    void reiter_wechseln(int s, std::size_t index);
    void reiter_vor();
    void reiter_zurueck();
    void reiter_schliessen_bei(int s, std::size_t index);
    void reiter_zu_aktion();
    void reiter_schliessen(int s);
    void reiter_verschieben(int s, std::size_t von, std::size_t nach);
    std::vector<std::string> reiter_titel(int s) const;
    void reiterleiste_setzen(int s);
    void zustand_speichern();
    // The tab state is written shortly after it changed (a folder, a tab, the active page), so that a run
    // that ends without its clean-up keeps it; a new change within the delay restarts it.
    void zustand_bald_speichern();

    // --- places: favourites, jump bar, go-to, path and drives menus (controller_orte*.cpp) --------------------
    // Tags of menu items and controls: 1 the left page, 2 the right page, anything else the active one.
    int seite_aus(int tag) const;
    // Reads the settings and takes their favourites; an unreadable file keeps the list and blocks writing it.
    void favoriten_laden();
    // Takes the settings' list (none: the older favoriten.yaml is taken over into the settings).
    void favoriten_aus(const std::optional<std::vector<favoriten::Favorit>>& liste);
    // A new list from the user: kept and written into the settings (unless the file was unreadable).
    void favoriten_uebernehmen(std::vector<favoriten::Favorit> liste);
    const std::vector<favoriten::Favorit>& favoriten_liste() const { return favoriten_; }
    bool ist_favorit(const std::string& pfad) const;
    void stern_setzen(int s);
    // The star's menu of a page, built but not shown; `favoriten_zeigen` pops it up under the star.
    QMenu* favoriten_menue(int s);
    void favoriten_zeigen(int s);
    // The favourite items (Strg+1 … Strg+9 on the first nine) and separators, each opening on `tag`'s side.
    void favoriten_eintraege(QMenu* menue, int tag, const std::optional<std::string>& pfad);
    void favorit_oeffnen(int s, const std::string& pfad);
    void favorit_hinzufuegen(int s);
    // Shows the favourites window with the current list (made on first use, kept afterwards).
    void favoriten_verwalten();
    favoritenfenster::FavoritenFenster* favoriten_fenster() const { return favoriten_fenster_; }

    // The jump marks and the shown flag as last applied from the settings.
    void sprung_anwenden(const einstellungen::Sprungleiste& leiste);
    const std::vector<favoriten::Favorit>& sprung_marken() const { return sprung_; }
    bool sprung_gezeigt() const;
    sprungleiste::Sprungleiste* sprung_ansicht() const;
    void sprung_klick(std::size_t index, bool andere_seite);
    void sprung_aktuell();
    void sprung_hinzufuegen(const std::string& pfad);
    void sprung_umbenennen(std::size_t index);
    void sprung_entfernen(std::size_t index);
    void sprung_bearbeiten();
    // "Einstellungen …" (Strg+,) and the drives menu's connections item: the settings file, created with its
    // default text when missing, opens in an editor process (writable, at no particular section).
    void einstellungen();
    void sprung_umschalten();
    // Writes the marks (and the shown flag when given) into the settings, then applies the settings again.
    // True when everything was written.
    bool sprung_speichern(const std::vector<favoriten::Favorit>& liste, std::optional<bool> zeigen);

    // The menu bar's "Gehe zu" menu, rebuilt from the path commands, the favourites and the jump bar.
    void gehe_zu_bauen();
    QMenu* gehe_zu_menue() const { return gehe_zu_; }
    // "Gehe zu": a folder, a file (its folder with the cursor on it), a server or a share location.
    void pfad_eingeben(int s);
    void pfad_oeffnen(int s, const std::string& eingabe);
    void server_pfad_oeffnen(int s, const std::string& pfad);
    // A location "/smb:NAME/…" of a configured share: opened on its mount point when the share is mounted.
    void smb_oeffnen(int s, const std::string& name, const std::string& innen);

    // The path menu of a page (built, not shown) and its pop-up under the path header.
    QMenu* pfad_menue(int s);
    void pfad_menue_zeigen(int s);
    void pfad_befehle(QMenu* menue, int tag);
    void pfad_kopieren(int s);
    void im_dateimanager(int s);

    // The connections of the drives menu: open one on a page, disconnect it, adopt mounted shares.
    void verbindung_waehlen(int s, const std::string& name);
    void verbindung_trennen(const std::string& name);
    void smb_uebernehmen();
    // Appends the proposed entries to `verbindungen` in the settings file; their number, or the error.
    std::expected<std::size_t, std::string> smb_eintragen(const std::vector<smb::Vorschlag>& neue);

    // The drives menu of a page (built, not shown) and its pop-up under the drive button.
    QMenu* laufwerke_menue(int s);
    void laufwerke_zeigen(int s);
    void laufwerk_titel(int s);

    // --- file search (controller_suche.cpp) ---------------------------------------------------------------------
    // The search command: the marked folders of the active page, else its folder, into the search window.
    void cmd_suchen();
    suche_fenster::LKSucheFenster* suche_fenster() const { return suche_fenster_; }
    // A hit on the active page: its folder (inside an archive: the folder inside it) with the cursor on it.
    void suche_hingehen(const suche::Fund& f);
    // A hit in the viewer (a folder hit is gone to; an archive entry is fetched into its copy first).
    void suche_ansehen(const suche::Fund& f);
    // The hits below `wurzel` as a new tab after the current one of the active page.
    void suche_als_reiter(const std::string& wurzel, const std::vector<std::string>& namen, const std::string& titel,
                          std::size_t in_archiven);
    // How a file is shown in the viewer (set by the viewer; unset: viewing is not available yet).
    void ansehen_pfad_setzen(std::function<void(const std::string& pfad)> f) { ansehen_pfad_ = std::move(f); }

private:
    suche_fenster::LKSucheFenster* suche_fenster_ = nullptr;
    std::function<void(const std::string&)> ansehen_pfad_;
    struct Ortsfakten;
    bool archiv_auf_server(const std::string& pfad) const;
    // Pops a menu up just below a control, deleted when it closes.
    static void menue_unter(QMenu* menue, QWidget* anker);
    // After a change of the favourites: the open window, the go-to menu and both stars follow.
    void favoriten_gezeigt();
    Ortsquelle* quelle_fuer(const std::string& pfad) const;
    void menue_bauen();
    std::vector<std::pair<FTaste, std::string>> besetzte_tasten() const;

    std::array<std::unique_ptr<Panel>, 2> seiten_;
    std::unique_ptr<Oberflaeche> ui_;
    std::unique_ptr<Zeitgeber> zeitgeber_;
    std::vector<std::unique_ptr<Ortsquelle>> quellen_;
    std::map<Befehl, std::function<void(int)>> handler_;
    Tastenkarte tasten_;
    Speicherort speicherort_;
    std::function<void(const update::Version&)> update_installation_;
    std::function<std::expected<void, std::string>(const std::filesystem::path&)> update_neustart_;
    bool neustart_vorbereitet_ = false;
    QMenu* befehle_menue_ = nullptr;
    std::vector<Spalte> spalten_ = spalten::standard();
    std::string statustext_;
    std::optional<std::string> fehlersuche_hinweis_;
    std::function<void(const einstellungen::Einstellungen&)> orte_anwenden_;
    std::uint64_t anwendungen_ = 0;
    OrdnerWache wache_;
    std::vector<std::shared_ptr<void>> wachen_;
    std::vector<std::string> beobachtet_;
    std::uint64_t wache_nummer_ = 0;
    std::uint64_t zustand_nummer_ = 0;
    std::function<FehlerAnzeige()> fehler_anzeige_;
    std::function<void(std::string_view)> ton_spieler_;
    std::function<void()> piepen_;
    std::function<bool()> weniger_bewegung_;
    std::function<std::vector<std::pair<FTaste, std::string>>()> kuerzel_;
    std::uint64_t status_nummer_ = 0;
    // The status of a background read of each page, so that its end clears only that and no newer notice.
    std::array<std::uint64_t, 2> lese_status_{};
    // The watcher's background listing of each page: running, and whether another change came meanwhile.
    struct Nachlesen {
        bool laeuft = false;
        bool nochmal = false;
    };
    std::array<Nachlesen, 2> nachlesen_{};
    void neue_zeigen(int s, const std::vector<std::string>& neu);
    int statusart_ = 4;
    int aktive_seite_ = 0;
    int leiste_taste_ = 0;
    int leiste_anzahl_ = 0;
    int knopf_hoehe_ = fleiste::KNOPF_HOEHE;  // the function-key buttons' height, from the bar font and its lines
    bool versteckte_ = false;
    std::optional<bool> versteckte_vorgabe_;

    // Columns, marks and type-ahead.
    QHeaderView* spalten_kopf(int s) const;
    void marken_gezeigt(int s);
    std::map<std::string, double> breiten_;
    QMenu* kopf_menue_ = nullptr;
    bool baut_spalten_ = false;
    bool spalten_gebaut_ = false;
    int spalten_seite_ = 0;
    std::uint64_t spalten_sicher_nummer_ = 0;
    std::string letztes_muster_;
    std::array<markierung::Tippsuche, 2> tippsuchen_;
    bool symbole_einfach_ = false;
    std::shared_ptr<void> server_seiten_;

    // A local listing read in the background for a page, with what its filter and order depended on.
    struct Vorgelesen {
        std::string pfad;
        bool versteckte = false;
        Spalte sortierung = Spalte::name;
        bool absteigend = false;
        std::vector<lk_vfs::Eintrag> liste;
    };
    std::expected<void, lk_vfs::VfsFehler> laden_aus(int s, std::string pfad, std::optional<std::string> cursor,
                                                     std::size_t zeile, std::optional<Vorgelesen> vorgelesen);
    void lokal_gelesen(int s, std::uint64_t nummer, Vorgelesen v, std::optional<std::string> cursor,
                       std::optional<lk_vfs::VfsFehler> fehler);
    // The page shows a new listing: its per-file values start anew.
    void liste_gewechselt(int s);
    std::unique_ptr<wertabfrage::Wertabfrage> wertabfrage_;
    // Lives as long as the controller: posted work finds it gone through a weak reference.
    std::shared_ptr<int> lebt_ = std::make_shared<int>(0);

    // Jobs.
    std::expected<void, std::string> lk_ops_ordner_anlegen(const std::string& ordner);
    std::unique_ptr<auftraege::Warteschlange> warteschlange_;
    std::vector<AuftragInfo> auftraege_;
    auftragsfenster::AuftragsFenster* auftragsfenster_ = nullptr;
    QTimer* fenster_takt_ = nullptr;
    QLabel* hinweis_ = nullptr;
    std::function<bool(const std::string&)> netzlaufwerk_;
    EinstellungSetzer einstellung_setzen_;
    bool fenster_setzen_ = false;
    std::uint64_t fenster_sicher_nummer_ = 0;
    bool bildschirme_gemeldet_ = false;
    void bildschirme_verbinden();
    std::unique_ptr<beenden::Schlange> schlange_sicht_;
    std::unique_ptr<beenden::Ablauf> beenden_;
    std::function<void()> programm_beenden_;
    void beenden_einrichten();
    std::function<void(const std::string&)> oeffnen_mit_;
    std::function<void(const std::string&)> editor_oeffnen_;
    Starter starter_;

    // Places.
    std::vector<favoriten::Favorit> favoriten_;
    std::optional<std::string> favoriten_fehler_;
    std::vector<favoriten::Favorit> sprung_;
    std::optional<bool> sprung_an_;
    QMenu* gehe_zu_ = nullptr;
    favoritenfenster::FavoritenFenster* favoriten_fenster_ = nullptr;
};

// Opens a file with the system's program for its kind (xdg-open by absolute path); a refusal is reported.
void oeffnen_mit_programm(const std::string& pfad);

// F4's choice of program for a local file, from the settings' `editor` section (none: unreadable settings), the
// configuration folder, the file's kind and whether it is a program itself (asked only when needed).
struct F4Wahl {
    enum class Art : std::uint8_t { Editor, Programm, System, Verweigert };
    Art art = Art::Editor;
    std::string programm;
    std::string protokoll;  // the log line
};
F4Wahl f4_wahl(const std::string& pfad, const einstellungen::Editor* editor, const std::string& konfig_ordner,
               const std::function<textart::Art()>& art, const std::function<bool()>& ausfuehrbar);
// A file the desktop's opener would start rather than open: an ELF binary, a script with "#!" and an execute
// bit, a launcher (.desktop) or a binary for Wine or Java. An execute bit alone does not make one. F4 and
// Return leave these alone.
bool programm_datei(const std::string& pfad);
using Controller = LKController;

// The main thread's controller slot: set once during start-up, never cleared while the process runs.
void controller_setzen(Controller* c);
Controller* controller();
// Runs f with the controller when the slot holds one; otherwise nothing happens. Main thread only.
template <class F>
void mit_controller(F&& f) {
    if (Controller* c = controller()) f(*c);
}

// The change callback of the pages' folder watches: re-reads that page when there is a controller.
void ordner_geaendert(int seite);

// The built-in first assignment of the function keys.
Tastenkarte erste_tastenkarte();
