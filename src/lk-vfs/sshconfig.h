#pragma once
// The user's ssh client configuration: the concrete host aliases of its Host lines (our own small reader,
// with Include), and one alias resolved by `ssh -G`, so ssh's own rules apply. Writes nothing.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lk_vfs::sshconfig {

struct Aufgeloest {
    std::string host;
    std::string benutzer;
    std::uint16_t port = 22;
    std::optional<std::string> schluessel;
    std::optional<std::string> agent;
    std::optional<std::string> sprung;
    bool operator==(const Aufgeloest&) const = default;
};

std::string config_datei();
std::vector<std::string> hosts(const std::string& pfad);
void lesen(const std::string& pfad, int tiefe, std::vector<std::string>& liste);
std::vector<std::string> werte(std::string_view wert);
std::vector<std::string> einbinden(std::string_view wort);
bool passt(std::string_view muster, std::string_view name);
std::expected<Aufgeloest, std::string> aufloesen(const std::string& alias);
Aufgeloest auswerten(std::string_view ausgabe);

// Test seam: the bound on the files one reading opens (0 restores the built-in 4096), and the files the
// calling thread has tried to read since the counter was last reset.
namespace naht {
void lese_grenze_setzen(std::size_t grenze);
std::size_t gelesene_dateien();
void zaehler_zuruecksetzen();
}  // namespace naht

}  // namespace lk_vfs::sshconfig
