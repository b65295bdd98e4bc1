#pragma once
// What the server steps share inside the library: buffered local files as the SFTP layer's sink and source,
// and SFTP errors as the engine's I/O errors.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <functional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "lk-ops/auftraege/lauf.h"
#include "lk-vfs/sftp.h"

namespace lk_ops::server::intern {

inline constexpr std::size_t PUFFER = 1'048'576;
inline constexpr std::uint64_t MIB = 1'048'576;

template <class T>
Ergebnis<T> io(lk_vfs::sftp::Ergebnis<T> r) {
    if (!r) return std::unexpected(r.error().als_io());
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*r);
}

// Writes into a local file through a buffer of up to 1 MiB (not owning the descriptor).
class PufferSenke final : public lk_vfs::sftp::Senke {
public:
    explicit PufferSenke(int fd) : fd_(fd) {}
    std::expected<void, lk_vfs::IoFehler> schreiben(std::string_view daten) override;
    std::expected<void, lk_vfs::IoFehler> leeren() override;

private:
    int fd_;
    std::string puffer_;
};

// Keeps what a download gives in memory, up to a bound (a file that grew far beyond its listed size fails).
class TextSenke final : public lk_vfs::sftp::Senke {
public:
    explicit TextSenke(std::size_t grenze) : grenze_(grenze) {}
    std::expected<void, lk_vfs::IoFehler> schreiben(std::string_view daten) override {
        if (text.size() + daten.size() > grenze_)
            return std::unexpected(lk_vfs::IoFehler::eigen(lk_vfs::IoArt::Other, "größer als gelistet"));
        text.append(daten);
        return {};
    }
    std::string text;

private:
    std::size_t grenze_;
};

// Reads a local file through a buffer of up to 1 MiB (not owning the descriptor).
class PufferQuelle final : public lk_vfs::sftp::Quelle {
public:
    PufferQuelle(int fd, std::uint64_t groesse);
    std::expected<std::size_t, lk_vfs::IoFehler> lesen(std::span<char> ziel) override;

private:
    int fd_;
    std::vector<char> puffer_;
    std::size_t da_ = 0, ab_ = 0;
};

}  // namespace lk_ops::server::intern

namespace lk_ops::server {
// A file uploaded ahead of the worker: the hidden name it waits under (empty when its target existed, so that
// the worker asks), and why its permission bits or times were not taken (a note).
struct Vorab {
    std::string temp;
    std::optional<std::string> rechte_fehler;
};
}  // namespace lk_ops::server

namespace lk_ops::server::intern {

// One file's transfer under the retry rule of server steps: each pass (`durchgang`) sends from an offset and
// gives the bytes it moved; after a lost connection the connection is mended and `weiter_ab` says where the next
// pass starts; any other failure is asked about. `verwerfen` drops what a failed or cancelled pass left behind,
// `aufgeben` what must go when the reconnect was given up.
struct Uebertragung {
    std::string_view posten;  // the item in log lines
    std::string_view frage;   // the path an error question names
    std::uint64_t groesse = 0;
    std::chrono::steady_clock::time_point start;
    std::function<std::expected<std::uint64_t, lk_vfs::IoFehler>(std::uint64_t ab)> durchgang;
    std::function<std::uint64_t()> weiter_ab;
    std::function<void()> verwerfen = [] {};
    std::function<void()> aufgeben = [] {};
};

// The step's name before an error's text, the kind kept.
lk_vfs::IoFehler schritt(std::string_view name, const lk_vfs::sftp::SftpFehler& f);

double sekunden(std::chrono::steady_clock::duration d);

// The "fertig" log line of a transfer.
std::string fertig_zeile(std::string_view posten, double sekunden, std::uint64_t groesse);

// A server path below a server folder, compared by components (no ".." can lead out once names are checked).
bool liegt_unter(std::string_view ordner, std::string_view pfad);
// Whether `pfad` lies below one of the folders that were passed over.
bool unter_einem(const std::vector<std::string>& ordner, const std::string& pfad);

}  // namespace lk_ops::server::intern
