#pragma once
// One open server file as a byte stream: read-ahead that widens while reading stays sequential, and
// write-behind in pieces of 32 KiB with up to 32 writes outstanding.
#include <deque>
#include <utility>

#include "lk-vfs/sftp.h"

namespace lk_vfs::sftp {

enum class Ursprung : std::uint8_t { Anfang, Ende, Position };

class ServerDatei {
public:
    static Ergebnis<ServerDatei> oeffnen(std::shared_ptr<Sitzung> sitzung, std::string_view pfad);
    static Ergebnis<ServerDatei> anlegen(std::shared_ptr<Sitzung> sitzung, std::string_view pfad,
                                         std::uint32_t rechte);
    ServerDatei(ServerDatei&& o) noexcept;
    ServerDatei& operator=(ServerDatei&&) = delete;
    ~ServerDatei();

    std::expected<std::size_t, IoFehler> lesen(std::span<char> ziel);
    std::expected<std::size_t, IoFehler> schreiben(std::string_view daten);
    // All of `daten`, or the error that stopped it.
    std::expected<void, IoFehler> alles_schreiben(std::string_view daten);
    std::expected<std::uint64_t, IoFehler> suchen(Ursprung ab, std::int64_t abstand);
    std::expected<void, IoFehler> leeren();
    Ergebnis<void> schliessen();

    std::uint64_t position() const { return position_; }
    std::uint64_t groesse() const { return groesse_; }

private:
    ServerDatei() = default;
    Ergebnis<void> puffer_senden();
    Ergebnis<void> schreiben_abwarten();
    Ergebnis<void> warte_schreiben(Empfang e);
    Ergebnis<void> nachfuellen();

    Griff griff_;
    std::string pfad_;
    std::string schreib_puffer_;
    std::uint64_t schreib_start_ = 0;
    std::deque<Empfang> schreibend_;
    std::string lese_puffer_;
    std::uint64_t lese_start_ = 0;
    std::deque<std::pair<std::uint64_t, Empfang>> vorlesen_;
    std::shared_ptr<Sitzung> sitzung_;
    std::uint64_t position_ = 0;
    std::uint64_t groesse_ = 0;
    std::uint64_t naechster_ = 0;
    std::uint32_t fenster_ = 2;
    bool geschlossen_ = false;
    bool offen_ = false;  // false after a move
};

// Downloads a server file to a local path without ever leaving a partial file under that name: the data goes
// to a hidden temporary file beside it (O_EXCL, O_NOFOLLOW), which is synced and renamed into place only when
// complete; on any failure it is removed. Without `ersetzen` an existing local file is never replaced.
Ergebnis<std::uint64_t> herunterladen_nach(Sitzung& sitzung, std::string_view server_pfad, const std::string& lokal,
                                           bool ersetzen, const std::atomic<bool>* abbruch,
                                           const Fortschritt& fortschritt);

// The hidden temporary path beside a server path for data in flight: `zwischen_dateiname` of its name with a
// counter of the process.
std::string zwischenname(std::string_view ziel);

}  // namespace lk_vfs::sftp

namespace lk_vfs {
// The hidden name ".{name}.lk-{pid}-{n}.tmp" a file's data are written under, beside its target name, on this
// computer and on servers alike: the name decoded as UTF-8 and cut to 40 characters, so that a name near the
// 255-byte limit still fits; `n` tells the calls of one process apart.
std::string zwischen_dateiname(std::string_view name, std::uint64_t n);
// A path cut after its last "/": the folder with that "/" (empty without one) and the name ("a/b" → "a/", "b").
std::pair<std::string_view, std::string_view> ordner_und_name(std::string_view pfad);
}  // namespace lk_vfs

namespace lk_vfs::sftp {

// An upload that reaches its final name only when it is complete, so a killed upload or a full server disk
// never leaves a partial file under that name. The data go to a hidden temporary file beside the target
// (`zwischenname`, permissions 0600 while incomplete); after a lost connection `senden` continues it from
// the confirmed offset; `abschliessen` checks its size, gives it its permissions and its name.
class Hochladung {
public:
    explicit Hochladung(std::string ziel);
    const std::string& ziel() const { return ziel_; }
    const std::string& zwischen() const { return zwischen_; }
    // Sends the source from its current position to the temporary file: from 0 it creates the file (it must
    // not exist), from a later offset it continues the file this upload created. Result: the offset reached.
    Ergebnis<std::uint64_t> senden(Sitzung& sitzung, Quelle& quelle, std::uint64_t ab, const std::atomic<bool>* abbruch,
                                   const Fortschritt& fortschritt);
    // The temporary file must hold exactly `groesse` bytes; it then gets `rechte` and the target's name.
    // Without `ersetzen` an existing target is never replaced ("gibt es schon"; the temporary file stays).
    Ergebnis<void> abschliessen(Sitzung& sitzung, std::uint64_t groesse, std::uint32_t rechte, bool ersetzen);
    // Removes the temporary file, when this upload created it.
    Ergebnis<void> verwerfen(Sitzung& sitzung);

private:
    std::string ziel_;
    std::string zwischen_;
    bool angelegt_ = false;
};

// A whole upload under a temporary name: the source to `ziel` with `rechte`. On any failure the temporary
// file is removed where the connection still allows it; the target is never touched half.
Ergebnis<std::uint64_t> hochladen_nach(Sitzung& sitzung, Quelle& quelle, std::string_view ziel, std::uint32_t rechte,
                                       bool ersetzen, const std::atomic<bool>* abbruch, const Fortschritt& fortschritt);

// `Sitzung::herunterladen_ab` for a file whose listed size is known: the first requests are kept to what that
// size needs (a small file then costs the server two reads, not a full window); a file that proves longer is
// still read to its end with the full window.
Ergebnis<std::uint64_t> herunterladen_ab(Sitzung& sitzung, std::string_view pfad, std::uint64_t ab, Senke& senke,
                                         const std::atomic<bool>* abbruch, const Fortschritt& fortschritt,
                                         std::optional<std::uint64_t> groesse);

// Sinks and sources over file descriptors (not owned).
class FdSenke : public Senke {
public:
    explicit FdSenke(int fd) : fd_(fd) {}
    std::expected<void, IoFehler> schreiben(std::string_view daten) override;
    std::expected<void, IoFehler> schreiben_v(std::span<const std::string_view> stuecke) override;

private:
    int fd_;
};

class FdQuelle : public Quelle {
public:
    explicit FdQuelle(int fd) : fd_(fd) {}
    std::expected<std::size_t, IoFehler> lesen(std::span<char> ziel) override;

private:
    int fd_;
};

}  // namespace lk_vfs::sftp
