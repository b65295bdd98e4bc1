#pragma once
// Helpers the primitives share among their files.
#include <fcntl.h>

#include <atomic>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <string>
#include <string_view>

#include "lk-ops/dateisystem/sys.h"

namespace lk_ops::sys::intern {

// The error number the test seam claims for this call, 0 when none.
int eingespeist(std::string_view aufruf, std::string_view pfad);
// "Pfad enthält ein Nullbyte" when the path holds a NUL byte.
std::optional<IoFehler> nullbyte(std::string_view p);
// Creates a folder and its missing parents (mode 0777 before the umask).
Ergebnis<void> ordner_mit_eltern(const std::string& ordner);
// The attributes of a path, not following a link (through the seam as "lstat").
Ergebnis<struct ::stat> lstat_von(const std::string& pfad);
// Deletes a file or link (through the seam as "unlink").
Ergebnis<void> datei_weg(const std::string& pfad);
// The names in a folder without "." and ".." (through the seam as "opendir"); any error fails the listing.
Ergebnis<std::vector<std::string>> namen(const std::string& ordner);
// The same with the type the listing gives for each name (a DT_ value; DT_UNKNOWN where it gives none).
struct Name {
    std::string name;
    unsigned char art = 0;
    auto operator<=>(const Name& o) const { return name <=> o.name; }
    bool operator==(const Name& o) const { return name == o.name; }
};
Ergebnis<std::vector<Name>> namen_mit_art(const std::string& ordner);
// Syncs the file system a folder lies on, without the seam: 0, or the error number. File systems that cannot
// sync at all give 0 (there is nothing more to be had).
int laufwerk_sync(const std::string& ordner);
// Puts one file's data on the disk (fdatasync), without the seam: 0, or the error number (0 also where the
// file system cannot sync).
int datei_sync(const std::string& pfad);
// Whether a sync's error number means only that the file system cannot sync.
bool sync_entfaellt(int e);
// A file is put on the disk before it takes its name. From this much written on, the disk starts writing
// while the file is still being written, so that the sync finds little left to do.
inline constexpr std::uint64_t FRUEH_SCHREIBEN = 8u << 20;
// Starts the disk writing [von, bis) of a file without waiting for it.
void schreiben_anstossen(int fd, std::uint64_t von, std::uint64_t bis);
// Whether the sync of a batch, running on a thread of its own that sets `fertig` at its end, is still under
// way. While a test seam is set, the seam answers instead ("sync_laeuft", not 0: still under way), so that a
// test and not the disk's speed decides how the batches come out.
bool sync_laeuft(const std::atomic<bool>& fertig, std::string_view ordner);
// The path with every link resolved, when it exists; also where the path, or what it resolves to, is longer
// than the system takes whole (errno tells why it failed).
std::optional<std::string> kanonisch(const std::string& pfad);

// A path as the system's *at calls take it: an open folder and a name in it. A path the system takes whole goes
// whole, relative to the working folder (no call more); a longer one is reached through its folders, opened a
// piece at a time (each piece within the limit), and the call sees only the last folder and the last name. So
// what the system lets a user create at any depth, the program reaches; messages still name the whole path.
// The path must outlive the `Ort`.
class Ort {
public:
    explicit Ort(const std::string& pfad);
    ~Ort();
    Ort(const Ort&) = delete;
    Ort& operator=(const Ort&) = delete;
    int fd() const { return fd_; }
    const char* name() const { return name_; }
    // The error number of opening the folders on the way (0: none); a call on this place gives it instead.
    int fehler() const { return fehler_; }
    // A whole path for the calls that have no *at form (extended attributes): the path itself, or the last name
    // through the open folder's entry in /proc.
    std::string kurz() const;

private:
    int fd_ = AT_FDCWD;
    bool eigen_ = false;
    int fehler_ = 0;
    const std::string* pfad_;
    std::string blatt_;
    const char* name_ = nullptr;
};

}  // namespace lk_ops::sys::intern

