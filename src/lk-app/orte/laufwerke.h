#pragma once
// What storage the machine offers: the mounted volumes of the drives menu, the cloud storages, and for any
// local path the volume that holds it and what kind of volume that is. Everything is read afresh on every
// call (volumes come and go); the only state is a per-thread cache of local volume kinds.
//
// Volumes come from the mount table (/proc/self/mountinfo) with the system's pseudo file systems left out;
// every folder of gvfs's FUSE folder ($XDG_RUNTIME_DIR/gvfs) counts as a volume of its own. Cloud storages
// are rclone mounts.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace laufwerke {

struct Laufwerk {
    std::string name;
    std::string pfad;
    bool operator==(const Laufwerk&) const = default;
};

enum class Art : std::uint8_t { Intern, Extern, Wechsel, Netz, WebDav, Cloud };

struct Info {
    std::string dateisystem;             // the file-system type as the mount table names it
    std::string einhaengepunkt;          // the mount point (for Cloud the storage's folder)
    std::optional<std::string> quelle;   // Netz and WebDav: the server's host
    bool nur_lesen = false;              // never for "/"
    Art art = Art::Intern;
    bool operator==(const Info&) const = default;
};

// Network shares and WebDAV mounts count as network volumes everywhere.
inline bool ist_netz(Art a) { return a == Art::Netz || a == Art::WebDav; }

// One line of the mount table, its escapes decoded.
struct Einhaengung {
    std::string wurzel;   // the mounted folder of the source file system ("/" for a whole one)
    std::string punkt;    // the mount point
    std::string typ;      // the file-system type ("ext4", "cifs", "fuse.sshfs" …)
    std::string quelle;   // the mount source ("/dev/sda1", "//nas/Fotos", "nas:/export" …)
    std::string optionen; // the file system's own options ("vers=3.1.1,username=anna,…")
    bool nur_lesen = false;
    bool operator==(const Einhaengung&) const = default;
};

// The mount table's text read into records, in table order; malformed lines are left out.
std::vector<Einhaengung> einhaengungen_aus(std::string_view mountinfo);
// The current mount table of this process (nothing when it cannot be read).
std::vector<Einhaengung> einhaengungen();
// The mount table's octal escapes (\040 for a blank and so on) read back.
std::string entschluesseln(std::string_view feld);

// The mounted volumes: "/" first, then by the lower-cased name (UTF-8 bytes), equal keys in table order.
std::vector<Laufwerk> liste();
// The same from a given mount table and gvfs folder (for tests and callers that already read the table).
std::vector<Laufwerk> liste_aus(const std::vector<Einhaengung>& tabelle, const std::optional<std::string>& gvfs_ordner);
// The cloud storages (rclone mounts), by the lower-cased name.
std::vector<Laufwerk> ablagen();
std::vector<Laufwerk> ablagen_aus(const std::vector<Einhaengung>& tabelle);

// The menu name of a cloud storage's folder: the last component, a first inner "-" shown as "  –  ".
std::string ablage_name(std::string_view pfad);
// The display name of a path: a volume's label, a gvfs share's "share auf host", else the last component.
std::string anzeigename(const std::string& pfad);
// The display name of a gvfs folder name ("smb-share:server=nas,share=fotos" gives "fotos auf nas"), or none
// when the name is not of gvfs's form.
std::optional<std::string> gvfs_name(std::string_view ordnername);
// The fields of a gvfs folder name: scheme and the key=value pairs in order; none when malformed.
struct GvfsOrt {
    std::string schema;
    std::vector<std::pair<std::string, std::string>> felder;
    std::optional<std::string> feld(std::string_view schluessel) const;
};
std::optional<GvfsOrt> gvfs_zerlegen(std::string_view ordnername);
// gvfs's FUSE folder of this user ($XDG_RUNTIME_DIR/gvfs), when the environment names a runtime folder.
std::optional<std::string> gvfs_ordner();

// The volume that holds a path and its kind; nothing for a path that does not exist or holds a NUL byte.
std::optional<Info> info(const std::string& pfad);
// The same from a given mount table and gvfs folder; `lokal` decides the kind of a local volume.
std::optional<Info> info_aus(const std::string& pfad, const std::vector<Einhaengung>& tabelle,
                             const std::optional<std::string>& gvfs_ordner,
                             const std::function<Art(const Einhaengung&)>& lokal);
// The kind of a network or cloud file-system type; nothing for a local one.
std::optional<Art> art_von_typ(std::string_view typ);
// The server's host from a mount source ("//user@host:port/share", "scheme://host/…", "host:/export").
std::optional<std::string> quelle_aus(std::string_view quelle);
// The local kind of a block device from sysfs: removable, USB, or inside the machine.
Art lokale_art(const Einhaengung& e);

// "Internes Laufwerk", "SMB-Freigabe auf nas (cifs), eingebunden unter /mnt/nas, schreibgeschützt" …
std::string beschreibung(const Info& info);
// The short upper-case name of a file-system type: "SMB" for cifs, "NFS" for nfs …
std::string kurzname(std::string_view dateisystem);
// The entry whose path holds the given one with the most components; the last of equally deep ones.
const Laufwerk* zu_pfad(std::string_view pfad, const std::vector<Laufwerk>& liste);

// The drive-menu order: the saved paths that are present first in saved order, then everything else in the
// list's own order; blank and repeated saved paths are left out.
std::vector<Laufwerk> nach_reihenfolge(const std::vector<Laufwerk>& liste, const std::vector<std::string>& gespeichert);
// The same with placeholders (flag false) for saved paths that are not present, named by `benennen`.
std::vector<std::pair<Laufwerk, bool>> geordnet(const std::vector<Laufwerk>& liste,
                                                const std::vector<std::string>& gespeichert,
                                                const std::function<std::string(const std::string&)>& benennen);
// The naming rule of a missing volume: the root by its display name, else its last component.
std::string platzhalter_name(const std::string& pfad);

}  // namespace laufwerke
