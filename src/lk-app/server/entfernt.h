#pragma once
// Folders on SFTP servers as paths: "/sftp:NAME/server/path". The path side (parse, build, local copy
// path), and the connection side: the settings entry of a name, its status text, one pooled session per
// connection, and the hand-over of finished server listings from listing threads to the main thread.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/einstellungen/einstellungen.h"
#include "lk-vfs/lib.h"
#include "lk-vfs/sftp.h"

namespace entfernt {

struct Ort {
    std::string name;
    std::string pfad;  // absolute server path, normalised
    bool operator==(const Ort&) const = default;
};

std::optional<Ort> zerlegen(std::string_view pfad);
bool ist_entfernt(std::string_view pfad);
bool ist_wurzel(std::string_view pfad);
std::string pfad(std::string_view name, std::string_view server_pfad);
// Where the local copy of a server file lives: inside the user's private folder, never a fixed /tmp name.
std::expected<std::filesystem::path, lk_vfs::IoFehler> kopie_pfad(const Ort& ort);
// Whether a local path lies among those copies.
bool ist_kopie(std::string_view pfad);
// Clears the folder of those copies with everything in it (at start and at quit), unless another file
// manager of this user runs and may be showing one of them. Failures are ignored.
void kopien_aufraeumen();

// One entry of the settings list `verbindungen`.
using Verbindung = einstellungen::Verbindung;

// Where the entries come from, read afresh at every call; by default the settings file (tests put their own).
void quelle_setzen(std::function<std::vector<Verbindung>()> quelle);
// How a session is opened (tests open sftp-server directly).
using Oeffner = std::function<lk_vfs::sftp::Ergebnis<std::shared_ptr<lk_vfs::sftp::Sitzung>>(
    const lk_vfs::sftp::Ziel&, std::optional<lk_vfs::sftp::Fragen>)>;
void oeffner_setzen(Oeffner oeffner);

std::optional<Verbindung> verbindung(std::string_view name);
std::string beschreibung(std::string_view name);
std::shared_ptr<lk_vfs::sftp::Sitzung> offene(std::string_view name);
bool verbunden(std::string_view name);
// Connects when needed; never on the main thread (ssh may ask the user there).
std::expected<std::shared_ptr<lk_vfs::sftp::Sitzung>, std::string> sitzung(std::string_view name);
void trennen(std::string_view name);
void alle_trennen();

void merken(const std::string& seitenpfad, std::vector<lk_vfs::Eintrag> liste);
std::optional<std::vector<lk_vfs::Eintrag>> nehmen(const std::string& seitenpfad);

}  // namespace entfernt
