#pragma once
// Hosts of the user's ssh configuration offered as new connection entries, and the test of one connection
// entry with the values it has in the settings form. The import never changes an existing entry; the test logs
// in with a session of its own and never touches the pooled one.
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "lk-vfs/sshconfig.h"

namespace einstellungen {
struct Verbindung;
}

namespace sshuebernahme {

struct Kandidat {
    std::string alias;
    std::expected<lk_vfs::sshconfig::Aufgeloest, std::string> ergebnis;
    bool vorhanden = false;   // an entry has this alias as its name or host
    bool nur_sprung = false;  // named as a jump host of some resolved alias

    // The import dialog's target and login columns.
    std::string ziel_text() const;
    std::string anmeldung_text() const;
    // The keys of one new entry of `verbindungen`, values quoted as YAML strings where needed.
    std::vector<std::string> yaml_zeilen() const;
};

// Every concrete alias of the configuration, resolved one after another with `ssh -G`. Blocks.
std::vector<Kandidat> kandidaten(const std::vector<einstellungen::Verbindung>& verbindungen);
// The host of one ProxyJump hop: "nutzer@bastion:2200" → "bastion", "[2001:db8::1]:22" → "2001:db8::1".
std::string sprung_host(std::string_view hop);

// One login with exactly these values: (good, text) lines in order. Blocks (askpass questions included):
// never on the main thread. Never reports a failure other than as a line.
std::vector<std::pair<bool, std::string>> pruefen(const einstellungen::Verbindung& v);

}  // namespace sshuebernahme
