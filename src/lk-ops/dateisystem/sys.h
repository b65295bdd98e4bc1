#pragma once
// The thin layer between the engine and the system's file calls: hidden temporary names next to a target,
// the data copy (clone, then copy_file_range, then read/write) with its metadata stages, forcing data onto the
// disk, the rename that never replaces, the freedesktop trash, saving into this computer's trash, and removing
// whole trees. Synchronous, stateless but for a few atomic counters; callable from any thread.
#include <cstdint>
#include <ctime>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "lk-vfs/lib.h"

namespace lk_ops::sys {

using lk_vfs::IoFehler;
template <class T>
using Ergebnis = std::expected<T, IoFehler>;

// A hidden temporary file ".{name}.lk-{pid}-{n}.tmp" next to a target. While armed, dropping it deletes the
// file; once the file has its final name, `freigeben` keeps it.
class Temp {
public:
    static Temp neben(std::string_view ziel);
    Temp(Temp&& o) noexcept : pfad_(std::move(o.pfad_)), scharf_(o.scharf_) { o.scharf_ = false; }
    Temp& operator=(Temp&& o) noexcept;
    Temp(const Temp&) = delete;
    Temp& operator=(const Temp&) = delete;
    ~Temp();

    const std::string& pfad() const { return pfad_; }
    bool scharf() const { return scharf_; }
    // Deletes the file now (errors ignored); the Temp stays armed.
    void entfernen() const;
    // The file has its final name: dropping no longer deletes anything.
    void freigeben() { scharf_ = false; }

private:
    Temp(std::string pfad) : pfad_(std::move(pfad)) {}
    std::string pfad_;
    bool scharf_ = true;
};

// Bytes of this file copied so far → go on (true) or stop (false).
using Kopierfortschritt = std::function<bool(std::uint64_t)>;

// The new regular file as the copy found it on its open descriptor once everything was written.
struct Gemessen {
    std::uint64_t groesse = 0;
    std::uint64_t laufwerk = 0;  // st_dev
};

// A regular file opened for reading as a copy opens it (never through a link), with its attributes as read
// from the open file.
struct OffeneQuelle {
    OffeneQuelle(int fd, const struct ::stat& st) : fd(fd), st(st) {}
    OffeneQuelle(OffeneQuelle&& o) noexcept : fd(o.fd), st(o.st) { o.fd = -1; }
    OffeneQuelle(const OffeneQuelle&) = delete;
    OffeneQuelle& operator=(const OffeneQuelle&) = delete;
    OffeneQuelle& operator=(OffeneQuelle&&) = delete;
    ~OffeneQuelle();
    int fd = -1;
    struct ::stat st {};
};
// Opens `quelle` when it is a regular file; none for anything else and for every error (the caller then
// looks at the path itself, and any error shows there).
std::optional<OffeneQuelle> regulaere_quelle(const std::string& quelle);

// Copies a file or symbolic link to `ziel`, which must not exist (never follows a link at either end), with
// as much metadata as the target takes. The result is a note naming what was not carried over, if anything.
// A copy stopped by the callback fails with "abgebrochen" (kind Interrupted). For a regular file, `gemessen`
// (when given) receives the copy's size and device, or stays empty where they could not be read. `offen`:
// the source as `regulaere_quelle` opened it, not yet read from (it stays open).
Ergebnis<std::optional<std::string>> copyfile_alles(const std::string& quelle, const std::string& ziel,
                                                    const Kopierfortschritt& fortschritt,
                                                    std::optional<Gemessen>* gemessen = nullptr,
                                                    const OffeneQuelle* offen = nullptr);
// Access and modification time of an entry, read before a job changed it: a move empties a source folder
// before its metadata is carried over, and emptying it sets its modification time.
struct Zeiten {
    struct ::timespec zugriff {};
    struct ::timespec geaendert {};
};
// The times of a path (not following a link), or none where it cannot be read.
std::optional<Zeiten> zeiten_von(const std::string& pfad);
// A folder's metadata (extended attributes, ACLs, mode, owner, times) onto an existing folder; `zeiten`, when
// given, instead of the source's present times.
Ergebnis<std::optional<std::string>> metadaten_kopieren(const std::string& quelle, const std::string& ziel,
                                                        const std::optional<Zeiten>& zeiten = std::nullopt);
// Drops a note about extended attributes when the source has none worth keeping.
std::optional<std::string> nur_wenn_etwas_fehlt(std::optional<std::string> notiz, const std::string& quelle);
bool hat_attribute(const std::string& pfad);

// Forces an open file's data onto the disk; descriptors that cannot be flushed count as done.
Ergebnis<void> auf_platte(int fd);
// Forces everything written to the file system that holds `pfad` onto the disk (one call for many files).
Ergebnis<void> laufwerk_auf_platte(const std::string& pfad);

// Renames without ever replacing an existing entry: kind AlreadyExists when `nach` is taken. Where the file
// system cannot rename exclusively, files are linked and unlinked (atomic as well); only folders fall back to
// a check before the rename.
Ergebnis<void> umbenennen_ohne_ueberschreiben(const std::string& von, const std::string& nach);
// The same with both names relative to an open folder (AT_FDCWD: the working folder), so that a run of many
// renames in one folder stays in that folder even when its path changes meanwhile.
Ergebnis<void> umbenennen_ohne_ueberschreiben_in(int ordner, const std::string& von, const std::string& nach);

// Moves a path into the freedesktop trash: the home trash when it lies on the same device, else the volume's
// ".Trash/UID" or ".Trash-UID" (never on a network volume). Errors read "Papierkorb: …".
Ergebnis<void> papierkorb(const std::string& pfad);
// The same for a local copy of something from elsewhere (a server entry) that lies in a staging folder, which is
// gone afterwards: the trash entry names the home folder (or "/") with the entry's name as the place a restore
// puts it, and keeps `herkunft` (where it came from) under the extra key "X-Larkspan-Herkunft", escaped as the
// path is. Readers of the trash skip keys they do not know.
Ergebnis<void> papierkorb_von(const std::string& pfad, std::string_view herkunft);
// Saves a copy of an entry into the home trash through the staging folder `ablage`; the entry stays.
Ergebnis<void> ueber_mac_sichern(const std::string& pfad, const std::string& ablage);
// Copies a tree (no progress, no cancel).
Ergebnis<void> kopie_rekursiv(const std::string& quelle, const std::string& ziel);
// Removes a folder with everything in it, in up to five rounds. A folder that may not be read goes when it is
// empty. `wo`, when given, receives the path of the entry that could not be removed (the folder or one in it).
Ergebnis<void> ordner_entfernen(const std::string& ordner, std::string* wo = nullptr);

// An entry's extended attributes (the user.* ones this system keeps) as AppleDouble bytes with an ATTR block, as
// archives carry metadata; none when it has nothing worth keeping. Errors read "Metadaten lesen: …".
Ergebnis<std::optional<std::string>> appledouble(const std::string& pfad);
// The attributes of AppleDouble bytes onto an entry (not following a link); names without "user." get it in
// front, as this system keeps no other names for its users.
Ergebnis<void> appledouble_anhaengen(std::string_view daten, const std::string& ziel);

// Access and modification time of a path (not following a link); times before 1970 and errors are ignored.
void zeit_setzen(const std::string& pfad, lk_vfs::Zeitpunkt zeit);
// Mode and times of the source onto the target (not following links); errors ignored. `zeiten`, when given,
// instead of the source's present times.
void zeiten_und_rechte(const std::string& quelle, const std::string& ziel,
                       const std::optional<Zeiten>& zeiten = std::nullopt);
// No hidden flag on this system: only a leading dot hides a name, so there is nothing to clear.
inline void nicht_mehr_versteckt(const std::string&) {}

// The mount of a path: its mount point and file-system type (from the mount table).
struct Einhaengung {
    std::string punkt;
    std::string typ;
};
std::optional<Einhaengung> einhaengung(const std::string& pfad);
// Network file systems (SMB, NFS, sshfs, WebDAV) have no trash of their own.
bool ist_netzlaufwerk(const std::string& pfad);

// Errors with this step's German prefix "{schritt}: {text}", keeping the kind and code.
IoFehler umhuellen(std::string_view schritt, const IoFehler& f);

// Test seam: before a system call of the given name on a path, the seam may claim an error number (0: none).
// Covers what root cannot see (permissions), full disks and file systems without some call.
using Naht = std::function<int(std::string_view aufruf, std::string_view pfad)>;
void naht_setzen(Naht naht);

}  // namespace lk_ops::sys

// The system calls on paths in forms that take a path of any length (folder by folder where the whole path is
// too long for the system): same arguments, same results, errno set as the calls set it.
namespace lk_ops::sys::lang {
int lstat(const std::string& pfad, struct ::stat* st);
int stat(const std::string& pfad, struct ::stat* st);
int open(const std::string& pfad, int flags, mode_t modus = 0);
int unlink(const std::string& pfad);
int rmdir(const std::string& pfad);
int mkdir(const std::string& pfad, mode_t modus);
int symlink(const std::string& text, const std::string& pfad);
ssize_t readlink(const std::string& pfad, char* puffer, std::size_t groesse);
int fchmodat(const std::string& pfad, mode_t modus, int flags);
int fchownat(const std::string& pfad, uid_t uid, gid_t gid, int flags);
int utimensat(const std::string& pfad, const struct ::timespec zeiten[2], int flags);
}  // namespace lk_ops::sys::lang
