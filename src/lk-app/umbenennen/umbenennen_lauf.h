#pragma once
// Where a multi-rename runs (a local folder or a folder on an SFTP server), the run there, and the record of
// the last run for its undo (a small JSON file in the configuration folder).
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "lk-app/umbenennen/umbenennen.h"

namespace lk_vfs::sftp {
class Sitzung;
}

namespace umbenennen_lauf {

using umbenennen::Paar;

// Renames inside one local folder, relative to the folder opened once, never replacing anything.
class Lokal : public umbenennen::Umbenenner {
public:
    explicit Lokal(std::string ordner);
    ~Lokal() override;
    Lokal(const Lokal&) = delete;
    Lokal& operator=(const Lokal&) = delete;
    std::expected<void, std::string> umbenennen(const std::string& alt, const std::string& neu) override;

private:
    std::string ordner_;
    int fd_ = -1;
    int fehler_ = 0;  // errno of opening the folder
};

// Renames inside one folder on a server through the shared session, never replacing anything.
class Server : public umbenennen::Umbenenner {
public:
    Server(std::shared_ptr<lk_vfs::sftp::Sitzung> sitzung, std::string ordner);
    std::expected<void, std::string> umbenennen(const std::string& alt, const std::string& neu) override;

private:
    std::shared_ptr<lk_vfs::sftp::Sitzung> sitzung_;
    std::string ordner_;
};

struct AufServer {
    std::string verbindung;
    std::string pfad;  // the folder on the server
    std::shared_ptr<lk_vfs::sftp::Sitzung> sitzung;
};
// A local folder path, or a folder on a server with its open session.
using Ort = std::variant<std::string, AufServer>;

// The folder as a page shows it: a local path, or "/sftp:NAME/…" with the connection's open session (never
// connects; a closed connection is the error "{}: nicht mehr verbunden; Strg+R verbindet neu").
std::expected<Ort, std::string> ort(std::string_view ordner);
std::expected<std::size_t, std::string> ausfuehren(const Ort& ort, const std::vector<Paar>& paare);
// Runs on a thread of its own; `fertig` is called on that thread with the result (post it to the main
// thread there). The thread holds the place, and with it the session, until it ends.
std::thread starten(Ort ort, std::vector<Paar> paare,
                    std::function<void(std::expected<std::size_t, std::string>)> fertig);

// ---- the undo record ----

struct Letztes {
    std::string ordner;
    std::vector<Paar> paare;
    bool operator==(const Letztes&) const = default;
};

std::filesystem::path datei();
// The record as the file holds it (pretty JSON, two spaces).
std::expected<std::string, std::string> als_json(const Letztes& letztes);
// The record of a file text; none for anything but the accepted forms, and none (with the reason) for a
// record that could not be undone safely: a name that is no valid file name, a folder that is neither
// absolute nor a server location, or a name that occurs twice.
std::expected<Letztes, std::string> aus_json(std::string_view text);
std::expected<void, std::string> merken(const Letztes& letztes);
// The stored record; a file that does not hold a usable one counts as none (and is logged).
std::optional<Letztes> letztes();
void vergessen();

}  // namespace umbenennen_lauf
