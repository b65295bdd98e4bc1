#pragma once
// SMB shares: the entries of the settings list `verbindungen` with `art: smb`, their mount URL, the location
// form "/smb:NAME/path inside the share", the table of mounted shares (kernel cifs mounts and the shares gvfs
// mounted below its FUSE folder), mounting through gvfs (`gio mount`), unmounting, listing a host's shares
// (`smbclient -L`), adopting mounted shares as new entries, and the connection test.
//
// The entries are read from the settings at most every 2 s; everything else reads the system afresh.
// `einbinden`, `trennen`, `freigaben` and `pruefen` block their caller: never call them on the main thread.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/orte/laufwerke.h"

namespace smb {

using Verbindung = einstellungen::Verbindung;

// An entry is an SMB entry when its `art` reads "smb" (trimmed, any case) and its trimmed name is not empty.
bool ist_smb(const Verbindung& v);
// The SMB entries of the settings, in settings order (read at most every 2 s; unreadable settings: none).
std::vector<Verbindung> verbindungen();
// The first SMB entry of exactly that name.
std::optional<Verbindung> verbindung(std::string_view name);
// Where the entries come from (tests); nothing restores the settings file. The cache is emptied.
void quelle_setzen(std::function<std::vector<Verbindung>()> quelle);

std::string url(const Verbindung& v);
std::string prozent(std::string_view text);
std::string prozent_lesen(std::string_view text);
bool gleicher_host(std::string_view a, std::string_view b);
// Whether a host or share may go into a URL or a tool's arguments: no leading "-", no "/", no control
// characters, and for a host no blank, "@", "?", "#" or "\".
bool host_gueltig(std::string_view host);
bool freigabe_gueltig(std::string_view freigabe);

// "/smb:NAME" followed by the normal components of the inner path.
std::string pfad(std::string_view name, std::string_view innen);
struct Ort {
    std::string name;
    std::string innen;  // beginning with "/"
    bool operator==(const Ort&) const = default;
};
std::optional<Ort> zerlegen(std::string_view pfad);
bool ist_smb_pfad(std::string_view pfad);
// The folder a page opens in: the mount point joined with `verzeichnis` (leading "/" skipped).
std::string start(const Verbindung& v, const std::string& einhaengepunkt);

// One mounted share.
struct Einbindung {
    std::string benutzer;
    std::string host;
    std::string freigabe;
    std::string einhaengepunkt;
    std::optional<std::uint16_t> port;
    bool operator==(const Einbindung&) const = default;
};

// A mount source "//[domain;][user@]host[:port]/share[/folder]" read; nothing when it is malformed.
std::optional<Einbindung> aus_quelle(std::string_view quelle, std::string_view einhaengepunkt);
// A gvfs folder name "smb-share:server=…,share=…[,user=…][,port=…]" read; nothing for any other name.
std::optional<Einbindung> aus_gvfs(std::string_view ordnername, std::string_view einhaengepunkt);
// Every mounted share: the cifs/smb3 records of the mount table, then the smb-share folders of gvfs.
std::vector<Einbindung> einbindungen();
std::vector<Einbindung> einbindungen_aus(const std::vector<laufwerke::Einhaengung>& tabelle,
                                         const std::optional<std::string>& gvfs_ordner);
std::optional<std::string> einbindung_in(const Verbindung& v, const std::vector<Einbindung>& liste);
std::optional<std::string> einbindung(const Verbindung& v);

struct Anzeige {
    std::string name;
    std::string einhaengepunkt;
    std::string innen;
};
// The configured entry whose mounted share holds a local path.
std::optional<Anzeige> anzeige(const std::string& pfad);
// The location form of a path inside a configured, mounted share; any other path unchanged.
std::string als_name(const std::string& pfad);

// --- mounting ---------------------------------------------------------------------------------------------

// What the mounter asks when the share wants a sign-in.
struct Anmeldefrage {
    std::string freigabe;
    std::string host;
    std::string benutzer;    // the proposed user name
    bool nur_passwort = false;  // the user is fixed by the entry
};
struct Anmeldung {
    std::string benutzer;
    std::string passwort;
};
// Asks the user; nothing means cancelled. Called on the mount thread; it must reach the main thread itself.
using Fragen = std::function<std::optional<Anmeldung>(const Anmeldefrage&)>;

// The mount point of the entry's share, mounting it through gvfs when needed; or a German message.
std::expected<std::string, std::string> einbinden(const Verbindung& v, const Fragen& fragen = nullptr,
                                                  const std::atomic<bool>* abbruch = nullptr);
// The message for a failed `gio mount` from its error output.
std::string mount_meldung(std::string_view fehlerausgabe, int status);
std::expected<void, std::string> trennen(const std::string& einhaengepunkt);

// The share names that a host offers; at most 10 s.
std::expected<std::vector<std::string>, std::string> freigaben(std::string_view host, std::string_view benutzer,
                                                               std::optional<std::uint16_t> port = std::nullopt);
// The share names in a share listing's text ("smbclient -L" and the table form with "Share" and "Type").
std::vector<std::string> freigaben_aus(std::string_view ausgabe);

struct Vorschlag {
    std::string name;
    std::vector<std::string> zeilen;  // "name: …", "art: smb", "host: …", "freigabe: …", "benutzer: …", 'verzeichnis: ""'
};
std::vector<Vorschlag> neue_eintraege(const std::vector<Verbindung>& alle, const std::vector<Einbindung>& liste);

// A field of a connection without the blanks around it (Unicode blanks too).
std::string getrimmt(std::string_view t);

// The connection test: (good, text) lines.
std::vector<std::pair<bool, std::string>> pruefen(const Verbindung& v);

namespace naht {
// The share listing's limit in seconds (10); a test on a busy machine gives a slow local smbd longer.
void listenfrist_setzen(int sekunden);
// Tests put their own mount in place of gvfs (nothing: the real one).
using Einbinder = std::function<std::expected<std::string, std::string>(const Verbindung&, const std::atomic<bool>*)>;
void einbinden_setzen(Einbinder e);
// Tests put a mount table of their own in place of the system's (nothing: the real one).
void einbindungen_setzen(std::function<std::vector<Einbindung>()> quelle);
}  // namespace naht

}  // namespace smb
