#pragma once
// The SFTP version 3 wire layer: framing, the field reader, attribute blocks, status codes and the error
// type of every SFTP operation. Pure formatting and parsing; callable from any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lk-vfs/lib.h"

struct iovec;

namespace lk_vfs::sftp {

inline constexpr std::uint32_t MAX_PAKET = 4'194'304;  // larger packets are refused when reading
inline constexpr std::uint32_t STUECK = 32'768;         // READ length and largest WRITE piece

enum Typ : std::uint8_t {
    INIT = 1,
    VERSION = 2,
    OPEN = 3,
    CLOSE = 4,
    READ = 5,
    WRITE = 6,
    LSTAT = 7,
    SETSTAT = 9,
    OPENDIR = 11,
    READDIR = 12,
    REMOVE = 13,
    MKDIR = 14,
    RMDIR = 15,
    REALPATH = 16,
    STAT = 17,
    RENAME = 18,
    READLINK = 19,
    SYMLINK = 20,
    STATUS = 101,
    HANDLE = 102,
    DATA = 103,
    NAME = 104,
    ATTRS = 105,
    EXTENDED = 200,
};

inline constexpr std::uint32_t OEFFNEN_LESEN = 0x01;
inline constexpr std::uint32_t OEFFNEN_NEU_LESEN_SCHREIBEN = 0x2B;
inline constexpr std::uint32_t OEFFNEN_NEU_SCHREIBEN = 0x2A;
inline constexpr std::uint32_t OEFFNEN_SCHREIBEN = 0x02;

inline constexpr std::string_view POSIX_RENAME = "posix-rename@openssh.com";

// The error of every SFTP operation: a German text and the kind of I/O error it stands for.
struct SftpFehler {
    std::string meldung;
    IoArt art = IoArt::Other;

    static SftpFehler getrennt() { return {"Verbindung getrennt", IoArt::ConnectionAborted}; }
    static SftpFehler zu_kurz() { return {"SFTP-Antwort zu kurz", IoArt::InvalidData}; }
    const std::string& anzeige() const { return meldung; }
    IoFehler als_io() const { return IoFehler{art, 0, meldung}; }
};

template <class T>
using Ergebnis = std::expected<T, SftpFehler>;

SftpFehler unerwartet();
// A status reply as an error. The server's own text, where it sent one, is followed by the German meaning
// of the code; failures of writes name the likely cause.
enum class Vorgang : std::uint8_t { Allgemein, Schreiben };
SftpFehler status_fehler(std::uint32_t code, std::string_view server_text, std::string_view pfad,
                         Vorgang vorgang = Vorgang::Allgemein);

// A parsed attribute block; every field optional.
struct Attribute {
    std::optional<std::uint64_t> groesse;
    std::optional<std::uint32_t> uid, gid;
    std::optional<std::uint32_t> rechte;
    std::optional<std::uint32_t> atime, mtime;

    std::optional<Zeitpunkt> geaendert_zeit() const;
    bool ist_ordner() const { return rechte && (*rechte & 0xF000) == 0x4000; }
    bool ist_link() const { return rechte && (*rechte & 0xF000) == 0xA000; }
};

// A cursor over the payload of one reply. After a failure nothing more is read from it.
class Leser {
public:
    explicit Leser(std::string_view daten) : rest_(daten) {}
    Ergebnis<std::uint32_t> u32();
    Ergebnis<std::uint64_t> u64();
    Ergebnis<std::string> string();
    Ergebnis<std::string_view> string_ansicht();  // valid while the payload lives
    std::size_t uebrig() const { return rest_.size(); }
    std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

Ergebnis<Attribute> attribute(Leser& leser);

// One server directory entry as a shared directory entry; never fails.
Eintrag eintrag(std::string name, const Attribute& eigene, const std::optional<Attribute>& ziel);

// Writes request bodies. A packet starts with room for its length, filled in by fertig().
class Schreiber {
public:
    Schreiber& u8(std::uint8_t v);
    Schreiber& u32(std::uint32_t v);
    Schreiber& u64(std::uint64_t v);
    Schreiber& string(std::string_view s);
    Schreiber& roh(std::string_view s);
    std::string& daten() { return daten_; }
    std::string nehmen() { return std::move(daten_); }

private:
    std::string daten_;
};

// Attribute blocks this client sends.
std::string attribute_leer();
std::string attribute_rechte(std::uint32_t rechte);

// One packet: its type and the payload after the type byte.
struct Paket {
    std::uint8_t typ = 0;
    std::string daten;
};

// A buffered reader over a file descriptor (the ssh child's standard output). Owns the descriptor.
class FdLeser {
public:
    FdLeser(int fd, std::size_t puffer);
    ~FdLeser();
    FdLeser(const FdLeser&) = delete;
    FdLeser& operator=(const FdLeser&) = delete;
    // Exactly n bytes, or the stream's error (the end of the stream is UnexpectedEof).
    std::expected<void, IoFehler> genau(char* ziel, std::size_t n);
    // Exactly n bytes into `ziel` (resized to n without being filled first).
    std::expected<void, IoFehler> genau(std::string& ziel, std::size_t n);

private:
    int fd_;
    std::string puffer_;
    std::size_t anfang_ = 0, ende_ = 0;
};

std::expected<Paket, IoFehler> paket_lesen(FdLeser& leser);

// Decoding of the 4-byte length; 0 and lengths above MAX_PAKET are refused with "SFTP-Paket ungültig".
std::expected<std::uint32_t, IoFehler> laenge_pruefen(const unsigned char kopf[4]);

// Moves a list of pieces on by `n` bytes that a gathered write took: finished pieces drop off the front, a
// piece taken in part starts later.
void teile_weiter(std::span<iovec>& teile, std::size_t n);

// A system error as "<text> (os error N)" with its kind.
IoFehler os_fehler(int err);

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string text_aus(std::string_view bytes);

}  // namespace lk_vfs::sftp
