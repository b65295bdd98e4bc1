#pragma once
// The modal question kit: one call per question, answered by keyboard (shortcut letters, Return, Escape, Tab,
// arrows) or mouse; plus the standard questions built on it. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lk-ops/auftraege/antworten.h"
#include "lk-ops/archive/packen.h"
#include "lk-vfs/lib.h"

namespace sshuebernahme {
struct Kandidat;
}

namespace dialoge {

struct Dialogfrage {
    std::optional<std::string> vorgabe;  // present: a one-line text field with this preset
    std::string titel;
    std::string nachricht;               // empty: no message row
    std::vector<std::string> knoepfe;    // top to bottom, at least one
    std::size_t standard = 0;            // the default ("blue") button
    std::string bild;                    // theme icon name; empty: no icon
    std::optional<std::pair<std::string, char32_t>> haken;  // check box label and its lower-case letter
    bool geheim = false;                 // the text field hides its input
};

struct Dialogantwort {
    std::optional<std::string> text;
    std::size_t knopf = 0;
    bool haken = false;
};

// Index of the cancel button: the first labelled "Abbrechen", else the last.
std::size_t abbruch_index(const std::vector<std::string>& knoepfe);

// The shortcut letter of a label and its position in characters, given the letters taken already.
std::optional<std::pair<char32_t, std::size_t>> kuerzel_waehlen(std::string_view label, const std::vector<char32_t>& vergeben);

// The letters of a question in the order the kit assigns them: the check box's first (index nullopt), then
// each button's (its index); a button without a free letter gets none.
struct Kuerzel {
    char32_t buchstabe;
    std::optional<std::size_t> knopf;  // nothing: the check box
    std::optional<std::size_t> position;  // character position in the label, when it has one
};
std::vector<Kuerzel> kuerzel_verteilen(const Dialogfrage& frage);

// Runs the question modally and returns the answer.
Dialogantwort fragen(const Dialogfrage& frage);

// A replacement for `fragen` (tests); nothing restores the real kit.
using Fragesteller = std::function<Dialogantwort(const Dialogfrage&)>;
void fragesteller_setzen(Fragesteller f);

// Standard questions.
bool bestaetigen(std::string_view titel, std::string_view nachricht, std::string_view aktion, bool abbrechen_zuerst);
void hinweis(std::string_view titel, std::string_view nachricht);
std::size_t auswahl(std::string_view titel, std::string_view nachricht, const std::vector<std::string>& knoepfe);
std::optional<std::string> eingabe(std::string_view titel, std::string_view nachricht, std::string_view vorgabe,
                                   std::string_view aktion);
std::optional<std::string> name_abfragen(std::string_view titel, std::string_view nachricht, std::string_view vorgabe,
                                         std::string_view aktion);
std::pair<lk_ops::BeiFehler, bool> fehler(std::string_view pfad, std::string_view ursache);

// The mount point of the network share or WebDAV volume that holds a path, when it lies on one. Set by the
// drives module; without it every target counts as local.
using NetzOrt = std::function<std::optional<std::string>(const std::string& pfad)>;
void netz_ort_setzen(NetzOrt f);

std::pair<lk_ops::Konflikt, bool> konflikt(const std::string& neu, const std::string& ziel);
std::pair<lk_ops::Konflikt, bool> konflikt_server(const std::string& neu, const std::string& ziel, std::uint64_t groesse,
                                                  std::optional<lk_vfs::Zeitpunkt> geaendert);
std::pair<lk_ops::Konflikt, bool> konflikt_ohne_papierkorb(std::string_view kopf, std::string_view neu,
                                                           std::string_view vorhanden, std::string_view ort);
bool verbindung_verloren(std::string_view verbindung, std::string_view fehler, std::string_view weiter);

enum class Serverantwort : std::uint8_t { BeideBehalten, MeineHochladen, Abbrechen };
Serverantwort server_geaendert(std::string_view datei, std::string_view verbindung, std::string_view neuer_name,
                               std::string_view lokal, std::string_view server);

enum class Beendenantwort : std::uint8_t { HochladenUndBeenden, TrotzdemBeenden, Abbrechen };
Beendenantwort beenden_nicht_hochgeladen(std::string_view dateien, std::string_view ordner);

// One line describing an entry for the conflict questions.
std::string beschreibung(const std::string& pfad);

// --- pack and unpack dialogs (dialoge_archiv.cpp) ------------------------------------------------------------
struct Packfrage {
    std::string nachricht;
    std::optional<std::string> hinweis;
    std::string ziel;
    lk_ops::packen::Format format = lk_ops::packen::Format::Zip;
    lk_ops::packen::Staerke staerke = lk_ops::packen::Staerke::Normal;
    bool metadaten = true;
    bool einzeln_erlaubt = false;
    bool papierkorb_erlaubt = true;
};
struct Packwahl {
    std::string ziel;
    lk_ops::packen::Format format = lk_ops::packen::Format::Zip;
    lk_ops::packen::Staerke staerke = lk_ops::packen::Staerke::Normal;
    bool metadaten = false;
    bool einzeln = false;
    bool papierkorb = false;
    bool operator==(const Packwahl&) const = default;
};
struct Entpackfrage {
    std::string nachricht;
    std::optional<std::string> hinweis;
    std::string ziel;
    bool ordnerstruktur = true;
    bool unterordner = true;
    std::string ordnername;
};
struct Entpackwahl {
    std::string ziel;
    bool ordnerstruktur = true;
    bool unterordner = true;
    bool operator==(const Entpackwahl&) const = default;
};
std::optional<Packwahl> packen(const Packfrage& f);
std::optional<Entpackwahl> entpacken(const Entpackfrage& f);
// Tests answer the two dialogs here (nothing: the real dialogs).
void packen_frager_setzen(std::function<std::optional<Packwahl>(const Packfrage&)> f);
void entpacken_frager_setzen(std::function<std::optional<Entpackwahl>(const Entpackfrage&)> f);
// The target with its archive ending replaced by the format's (or the ending appended).
std::string endung_tauschen(std::string_view ziel, lk_ops::packen::Format neu);
// "→ {}/{}/" or "→ {}/": the folder that receives an archive's content.
std::string vorschau(std::string_view ziel, bool unterordner, std::string_view ordnername);

// --- dialogs of the settings form (dialoge_formular.cpp) ------------------------------------------------------
// Which parts of the appearance a new profile holds, and its name as typed (unchecked: the caller checks).
struct Profilwahl {
    std::string name;
    bool farben = true;
    bool dateitypen = true;
    bool schriften = true;
    bool operator==(const Profilwahl&) const = default;
};
std::optional<Profilwahl> profil_sichern(std::string_view vorschlag);
// The hosts of the ssh configuration to take over: the indices of the ticked rows, or nothing when cancelled.
// `datei` is the configuration's display text ("~/.ssh/config").
std::optional<std::vector<std::size_t>> ssh_uebernehmen(std::string_view datei,
                                                        const std::vector<sshuebernahme::Kandidat>& kandidaten);
// Tests answer the two dialogs here (nothing: the real dialogs).
void profil_frager_setzen(std::function<std::optional<Profilwahl>(std::string_view)> f);
void ssh_frager_setzen(
    std::function<std::optional<std::vector<std::size_t>>(std::string_view, const std::vector<sshuebernahme::Kandidat>&)> f);

}  // namespace dialoge
