#pragma once
// The self-updater: version numbers, the search for a newer release (a descriptor latest.json on the
// download server, else the release API), the updater's state update.json, and the installation of a
// release into the program's own install folder. A release is a ZIP with the folder Larkspan (bin/larkspan,
// VERSION, MANIFEST with a SHA-256 for every file); its checksum file is signed with Ed25519, and nothing of
// it is unpacked, let alone run, before that signature and the archive's digest check out.
// All transfers go through /usr/bin/curl, https only, also across redirects.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace update {

// Seconds between automatic update searches; set from `updates.abstand_stunden` whenever the settings
// are applied, read by the update threads.
inline std::atomic<std::int64_t> UPDATE_ABSTAND{86'400};
// True while a search or an installation runs; whoever starts one swaps it to true first.
inline std::atomic<bool> UPDATE_LAEUFT{false};

// The release archive and the names beside it.
inline constexpr std::string_view DATEI = "Larkspan.linux-x86_64.zip";

// "v0.72.1-rc1" → 0, 72, 1: blanks around and leading "v" dropped, cut at the first "-" or "+", then
// decimal pieces separated by "."; none when any piece is no number.
std::optional<std::vector<std::uint64_t>> zerlegen(std::string_view text);
// True when `a` is a newer version than `b`; false when either is no version.
bool neuer(std::string_view a, std::string_view b);

// Release notes as short plain text: cut at "## Enthaltene Dateien", "**" gone, lines of a paragraph
// joined, at most 1,500 characters.
std::string aenderungen(std::string_view text);

struct Version {
    std::string version;
    std::string aenderungen;
    std::string zip_adresse;
    std::string sha_adresse;  // the checksum file; its signature lies at the same address plus ".sig"
    bool operator==(const Version&) const = default;
};

// Where releases come from and the key they are signed with: settings of the build.
struct Endpunkte {
    std::string ordner;  // https folder ending in "/" that holds latest.json
    std::string api;     // https address of the release API's latest release
    std::string seite;   // the web page that lists the releases
    std::string schluessel;  // Ed25519 public key, 64 hexadecimal digits; empty: no update can be checked
};
Endpunkte endpunkte();

// A system tool run to its end: standard output, or "name: standard error" (the exit status when that is
// empty), or "name: system error" when it cannot start.
struct Befehl {
    std::string programm;
    std::vector<std::string> argumente;
};
std::expected<std::string, std::string> ausfuehren(const Befehl& befehl);

// The newest release (nothing: none to offer), or an error text. Blocks; never on the main thread.
std::expected<std::optional<Version>, std::string> neueste();

struct UpdateStand {
    bool auto_aus = false;
    std::int64_t letzte_pruefung = 0;
    std::optional<std::string> uebersprungen;
    bool operator==(const UpdateStand&) const = default;
};
UpdateStand stand_aus(std::string_view json);
std::string stand_text(const UpdateStand& stand);
std::filesystem::path stand_pfad();
UpdateStand stand_laden();
void stand_sichern(const UpdateStand& stand);

void protokoll(std::string_view text);

// What the update threads tell the main thread.
struct UpdateMeldung {
    struct Versuch {
        std::uint32_t nr = 0, von = 0;
        std::optional<std::string> fehler;  // of the previous attempt
        std::optional<std::uint64_t> warten;
        bool operator==(const Versuch&) const = default;
    };
    struct Neu {
        Version version;
        bool von_hand = false;
        bool operator==(const Neu&) const = default;
    };
    struct Aktuell {
        std::int64_t naechste = 0;
        bool von_hand = false;
        bool operator==(const Aktuell&) const = default;
    };
    struct Fehlgeschlagen {
        std::string text;
        bool von_hand = false;
        bool operator==(const Fehlgeschlagen&) const = default;
    };
    struct Installiert {
        std::filesystem::path programm;
        std::string version;
        bool operator==(const Installiert&) const = default;
    };
    struct NichtInstalliert {
        std::string text;
        bool operator==(const NichtInstalliert&) const = default;
    };
    std::variant<Versuch, Neu, Aktuell, Fehlgeschlagen, Installiert, NichtInstalliert> art;
    bool operator==(const UpdateMeldung&) const = default;
};
using Melder = std::function<void(UpdateMeldung)>;

// What the search thread needs from outside; `echt` gives the real ones.
struct Suchumgebung {
    std::function<std::expected<std::optional<Version>, std::string>()> neueste;
    std::function<void(std::uint64_t sekunden)> schlafen;
    std::function<std::int64_t()> jetzt;  // seconds since 1970, UTC
    std::string eigene_version;
    static Suchumgebung echt();
};
// The search thread's body: up to 4 attempts (1 by hand) with waits of 10, 30 and 60 s; clears
// UPDATE_LAEUFT before its last message.
void suchen(bool von_hand, const Suchumgebung& umgebung, const Melder& melden);

// One round of the scheduler at time `jetzt`: true when an automatic search is due. `letzter_start` is the
// time of the scheduler's last start (0: none) and is moved on when the round is due by time.
bool planen(const UpdateStand& stand, std::int64_t jetzt, std::int64_t& letzter_start, std::int64_t abstand);

// Installation. The install folder is the folder that holds bin/larkspan and VERSION.
std::expected<std::filesystem::path, std::string> eigenes_paket();
// Checks the checksum file's signature against the key (64 hexadecimal digits) and the archive's SHA-256
// against the checksum file, and only then unpacks the archive into `ziel` (folders and files only, all
// inside `ziel`; nothing stays behind on failure).
std::expected<void, std::string> auspacken(const std::filesystem::path& archiv, std::string_view pruefsummen,
                                           std::string_view signatur, std::string_view schluessel,
                                           const std::filesystem::path& ziel);
// Downloads, checks signature and digest, unpacks into the work folder and checks the result.
std::expected<std::filesystem::path, std::string> laden(const Version& version);
// The install folder's executable, identity, version and every file's digest.
std::expected<void, std::string> pruefen(const std::filesystem::path& ordner, std::string_view version);
std::expected<void, std::string> installieren(const std::filesystem::path& neu, const std::filesystem::path& ziel,
                                              std::string_view version);
// The install thread's body; clears UPDATE_LAEUFT before its message.
void installieren_faden(const Version& version, const Melder& melden);
// Starts the detached restart script: it waits until this process has ended (a pipe this process holds
// reaches its end), then starts the program of the install folder.
std::expected<void, std::string> neu_starten_nach_ende(const std::filesystem::path& ordner);
// Calls off a prepared restart (the quit was called off).
void neustart_absagen();

namespace naht {
// Replaces the endpoints and the key (tests); nothing restores the build's own.
void endpunkte_setzen(std::optional<Endpunkte> e);
// The running executable (tests); empty restores /proc/self/exe.
void programm_setzen(std::filesystem::path p);
// The copy of the new install folder over the old one (tests inject a failing one); empty restores.
void kopieren_setzen(std::function<std::expected<void, std::string>(const std::filesystem::path& von,
                                                                    const std::filesystem::path& nach)> f);
// The renames of the install step (aside and back); a non-zero result is an errno. Empty restores.
void umbenennen_setzen(std::function<int(const std::filesystem::path& von, const std::filesystem::path& nach)> f);
}  // namespace naht

}  // namespace update
