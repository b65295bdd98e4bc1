#pragma once
// What the program keeps to explain its own failures afterwards: the run marker lauf.merker (present while
// the program runs; found at start it means the last run ended unexpectedly), the crash files that the
// fatal-signal handler writes into the state folder, the drive line of the debug log, and the period of
// debug logging: the level `fehlersuche` ends by itself after 24 hours, at the next start or never; the
// small file fehlersuche.seit in the configuration folder remembers when the period began.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fehlersuche {

// Installs the crash handler: an uncaught exception is written to the log with thread and message, and
// every fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) writes a crash file (mode 0600) into the
// state folder before the signal is raised again with its default action. Once, right after the log started.
void panik_haken();

// The running version; the first call wins.
void version_merken(std::string_view version);
std::string version();

struct Start {
    // When the marker found was made (none without a marker, or when the system cannot tell).
    std::optional<std::chrono::system_clock::time_point> merker_zeit;
    // "Letzter Lauf (Larkspan …, Start …) endete unerwartet …" when a marker was found.
    std::optional<std::string> hinweis;
};
// Reads a marker the last run left behind, then writes a fresh one (with an empty job) for this run.
Start start(std::string_view version);
// Writes lauf.merker with the version, this run's start time (fixed at its first use) and the job title.
void schreiben_merker(std::string_view version, std::string_view auftrag);
// Rewrites the marker with the job that runs now (empty: none); nothing when there is no marker.
void auftrag_merken(std::string_view auftrag);
// The normal end of the program: the marker goes.
void sauber_beendet();
std::filesystem::path merker_pfad();

// The crash files of the program written at or after `seit`, newest first.
std::vector<std::filesystem::path> berichte(std::chrono::system_clock::time_point seit);

// "ext4 /dev/sda1 auf / · frei 12,3 GB": the drive that holds a path, for the debug log of jobs.
std::string laufwerk(const std::string& pfad);

struct Fehlersuchestand {
    enum class Art : std::uint8_t { Rest, Offen, Abgelaufen, Aus };
    Art art = Art::Aus;
    std::uint64_t rest_sekunden = 0;  // Rest only
    bool operator==(const Fehlersuchestand&) const = default;
};

std::filesystem::path seit_pfad();

// Keeps fehlersuche.seit and decides whether the period is over. `an`: the level is `fehlersuche`;
// `bis`: the setting `fehlersuche_bis`; `beim_start`: the check at start (else the repeating timer).
Fehlersuchestand ablauf(bool an, std::string_view bis, bool beim_start);

// The status text while debug logging is on (Rest or Offen).
std::string hinweis(const Fehlersuchestand& stand);

// The support bundle: one ZIP with the folder Larkspan-Support holding app.log, app.log.1,
// einstellungen.yaml, up to 10 crash files of the last 30 days under Absturzberichte/ and system.txt.
// Secrets (passwords, tokens, key blocks, credentials in addresses) are made unreadable first. An existing
// target is replaced as a whole; on failure it stays as it was. The text of the error on failure.
std::expected<void, std::string> support_paket(const std::filesystem::path& ziel, std::string_view version);

// The text with secret values replaced by "***": values of keys that name a password, passphrase, token,
// secret or credentials ("passwort: x", "password=x"), the password of an address ("sftp://anna:x@host"),
// and the body of private key blocks.
std::string geheimnisse_filtern(std::string_view text);

namespace naht {
// The clock of `ablauf`; an empty function restores the system clock.
void uhr_setzen(std::function<std::chrono::system_clock::time_point()> uhr);

// Where the support bundle reads the system's facts; empty paths restore the real ones.
struct Systemquellen {
    std::filesystem::path os_release;  // /etc/os-release
    std::filesystem::path modell;      // /sys/class/dmi/id/product_name
    std::filesystem::path mountinfo;   // /proc/self/mountinfo
};
void systemquellen_setzen(Systemquellen quellen);
}

}  // namespace fehlersuche
