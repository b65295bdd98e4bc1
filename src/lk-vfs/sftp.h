#pragma once
// One SFTP session over the system's ssh: the child process, the request/reply machinery (replies matched
// by id, any number of threads at once), the file-system operations and the pipelined transfers.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lk-vfs/sftp_paket.h"

namespace lk_vfs::sftp {

enum class Anmeldung : std::uint8_t { Schluessel, Agent, Passwort };

// Where to connect.
struct Ziel {
    std::string host;
    std::string benutzer;
    std::optional<std::string> schluessel;
    std::uint16_t port = 22;
    Anmeldung anmeldung = Anmeldung::Agent;
};

// How ssh may ask the user: the helper program and the variables it needs.
struct Fragen {
    std::string programm;
    std::vector<std::pair<std::string, std::string>> umgebung;
};

// The program to run in place of ssh (tests run sftp-server directly through this seam).
struct Befehl {
    std::string programm;
    std::vector<std::string> argumente;
};

// ssh's arguments for a target (without the program name).
std::vector<std::string> ssh_argumente(const Ziel& ziel);
// ssh's error output turned into a German message.
SftpFehler ssh_fehler(std::string_view text);

struct Innen;  // one ssh child with its reply dispatcher

// One reply: packet type and payload after the id. The buffer of a large payload goes back to a small
// process-wide store when the reply is dropped, so a transfer does not allocate (and the allocator give back
// to the system) 32 KiB for every reply.
struct Antwort {
    std::uint8_t typ = 0;
    std::string daten;

    Antwort() = default;
    Antwort(std::uint8_t t, std::string d) : typ(t), daten(std::move(d)) {}
    Antwort(Antwort&&) noexcept = default;
    Antwort& operator=(Antwort&&) noexcept = default;
    Antwort(const Antwort&) = default;
    Antwort& operator=(const Antwort&) = default;
    ~Antwort();
};

struct Postfach;
// The receiving end of one request. Waiting ends with the reply, or with "Verbindung getrennt" when the
// connection ended first, "abgebrochen" within 200 ms of the cancel flag being set, or "Server antwortet
// nicht" when the server has sent nothing at all for the answer time (60 s) since the request went out; the
// connection is ended then, so every holder of the session sees it dead and the next use reconnects.
class Empfang {
public:
    Empfang() = default;
    explicit Empfang(std::shared_ptr<Postfach> p) : p_(std::move(p)) {}
    Ergebnis<Antwort> abwarten(const std::atomic<bool>* abbruch = nullptr);
    // Gives the wait up: a reply that has come already is returned, a later one is never delivered here.
    std::optional<Antwort> aufgeben();
    // Whether waiting would return at once (the reply is there, or the connection has ended).
    bool bereit() const;
    bool gueltig() const { return p_ != nullptr; }

private:
    std::shared_ptr<Postfach> p_;
};

// An open remote handle, bound to the connection it was opened on.
struct Griff {
    std::string handle;
    std::shared_ptr<Innen> verbindung;
};

// Byte sink of a download and byte source of an upload.
class Senke {
public:
    virtual ~Senke() = default;
    virtual std::expected<void, IoFehler> schreiben(std::string_view daten) = 0;
    // Several pieces in order; a sink that can take them with one call says so by overriding this.
    virtual std::expected<void, IoFehler> schreiben_v(std::span<const std::string_view> stuecke) {
        for (auto s : stuecke)
            if (auto r = schreiben(s); !r) return r;
        return {};
    }
    virtual std::expected<void, IoFehler> leeren() { return {}; }
};

class Quelle {
public:
    virtual ~Quelle() = default;
    // Bytes read (0 at the end). EINTR is the implementation's to repeat.
    virtual std::expected<std::size_t, IoFehler> lesen(std::span<char> ziel) = 0;
};

using Fortschritt = std::function<void(std::uint64_t)>;

class Sitzung {
public:
    // Starts ssh (or the given program), exchanges versions and finds the login folder.
    static Ergebnis<std::shared_ptr<Sitzung>> oeffnen(const Ziel& ziel, std::optional<Fragen> fragen = std::nullopt,
                                                     std::optional<Befehl> befehl = std::nullopt);
    ~Sitzung();
    Sitzung(const Sitzung&) = delete;
    Sitzung& operator=(const Sitzung&) = delete;

    void benennen(std::string name) { name_ = std::move(name); }
    const std::string& name() const { return name_; }
    const std::string& heim() const { return heim_; }
    const Ziel& ziel() const { return ziel_; }
    bool posix_rename() const { return posix_rename_; }
    // Servers whose rename extension misbehaves can be told to use the portable path (tests use it too).
    void posix_rename_setzen(bool an) { posix_rename_ = an; }

    bool lebt() const;
    Ergebnis<void> neu_verbinden();
    std::string ssh_ausgabe() const;
    // Process id of the current child (tests kill it from outside).
    int kind_pid() const;

    // Request machinery. A cancel flag, where given, ends a wait (or a send that has not begun) with
    // "abgebrochen"; nothing of a packet is ever sent half.
    Ergebnis<Empfang> anfrage(std::uint8_t typ, std::string_view body, const std::atomic<bool>* abbruch = nullptr);
    static Ergebnis<Empfang> anfrage_bei(const std::shared_ptr<Innen>& v, std::uint8_t typ, std::string_view body,
                                         const std::atomic<bool>* abbruch = nullptr);
    // Several requests with one write, so a transfer costs few system calls. A request's body is its `kopf`
    // followed by its `daten`, both sent from where the caller keeps them (nothing is copied). The receiving
    // ends are appended to `empfang` in order; on failure nothing was sent and nothing appended.
    struct Teil {
        std::uint8_t typ = 0;
        std::string_view kopf;
        std::string_view daten;
    };
    static Ergebnis<void> anfragen_bei(const std::shared_ptr<Innen>& v, std::span<const Teil> teile,
                                       std::vector<Empfang>& empfang, const std::atomic<bool>* abbruch = nullptr);
    static Ergebnis<Antwort> warten(Empfang e, std::string_view pfad, const std::atomic<bool>* abbruch = nullptr);
    Ergebnis<Griff> handle(std::uint8_t typ, std::string_view body, std::string_view pfad,
                           const std::atomic<bool>* abbruch = nullptr);
    // Sends CLOSE and waits for the answer, ignoring it; once the cancel flag is set it does not wait.
    static void schliessen(Griff griff, const std::atomic<bool>* abbruch = nullptr);
    std::shared_ptr<Innen> verbindung() const;

    // File-system operations (paths are the caller's bytes).
    Ergebnis<Attribute> stat(std::string_view pfad, bool folgen);
    Ergebnis<std::string> realpath(std::string_view pfad);
    Ergebnis<std::vector<Eintrag>> auflisten(std::string_view ordner, std::atomic<std::uint64_t>* zaehler = nullptr,
                                             const std::atomic<bool>* abbruch = nullptr);
    Ergebnis<void> umbenennen(std::string_view alt, std::string_view neu, bool ersetzen);
    Ergebnis<void> datei_loeschen(std::string_view pfad);
    Ergebnis<void> ordner_anlegen(std::string_view pfad);
    Ergebnis<void> ordner_loeschen(std::string_view pfad);
    Ergebnis<std::string> verweis_lesen(std::string_view pfad);
    Ergebnis<void> verweis_anlegen(std::string_view pfad, std::string_view ziel);
    Ergebnis<void> attribute_setzen(std::string_view pfad, std::optional<std::uint32_t> rechte,
                                    std::optional<std::pair<std::uint32_t, std::uint32_t>> zeiten);

    // Transfers: up to 32 requests of 32 KiB in flight.
    Ergebnis<std::uint64_t> herunterladen(std::string_view pfad, Senke& senke, const std::atomic<bool>* abbruch,
                                          const Fortschritt& fortschritt);
    Ergebnis<std::uint64_t> herunterladen_ab(std::string_view pfad, std::uint64_t ab, Senke& senke,
                                             const std::atomic<bool>* abbruch, const Fortschritt& fortschritt);
    Ergebnis<std::uint64_t> hochladen(Quelle& quelle, std::string_view pfad, std::uint32_t rechte,
                                      const std::atomic<bool>* abbruch, const Fortschritt& fortschritt);
    Ergebnis<std::uint64_t> weiter_hochladen(Quelle& quelle, std::string_view pfad, std::uint64_t ab,
                                             const std::atomic<bool>* abbruch, const Fortschritt& fortschritt);
    // `geoeffnet`, where given, is set once the server has opened the file.
    Ergebnis<std::uint64_t> hochladen_mit(std::string_view open_body, std::string_view pfad, std::uint64_t ab,
                                          Quelle& quelle, const std::atomic<bool>* abbruch,
                                          const Fortschritt& fortschritt, bool* geoeffnet = nullptr);

private:
    Sitzung() = default;
    struct Start {
        std::shared_ptr<Innen> innen;
        bool posix_rename = false;
    };
    static Ergebnis<Start> starten(const Ziel& ziel, const std::optional<Fragen>& fragen,
                                   const std::optional<Befehl>& befehl);

    Ziel ziel_;
    std::string name_;
    std::string heim_;
    std::optional<Fragen> fragen_;
    std::optional<Befehl> befehl_;
    mutable std::mutex verbindung_m_;
    std::shared_ptr<Innen> verbindung_;
    std::mutex neu_sperre_;
    bool posix_rename_ = false;
};

// Whether a server name may become an entry: no "/", no NUL, not empty, not "." or "..".
bool name_zulaessig(std::string_view name);

// Where the SFTP layer reports what the user should find in the log: names a listing refuses (once per
// folder and name), connections ended because the server stopped answering. The app sets its log; default:
// nothing.
void melder_setzen(std::function<void(std::string_view)> melder);
void melden(std::string_view text);

// A hidden name beside a server path for data in flight: ".{name}.{marke}", the name shortened at a
// character boundary so that the whole stays within 255 bytes.
std::string versteckt_daneben(std::string_view pfad, std::string_view marke);

}  // namespace lk_vfs::sftp
