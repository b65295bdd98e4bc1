#pragma once
// Start-up work on the settings text that needs the built-in schema: connection entries lose keys left
// over from another kind, and `art` moves to the front of connection and favourite entries.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/einstellungen/ergaenzen.h"

namespace start {

struct Aufgeraeumt {
    std::string text;
    std::size_t aenderungen = 0;
};

// The cleaned text and the number of removals and reorderings (0: the text is unchanged). Entries whose
// `art` is given but is not exactly one of the schema's choices are left alone.
Aufgeraeumt verbindungen_aufraeumen(std::string_view text);

// Reads einstellungen.yaml, cleans it and writes it back when something changed. The log line to write
// once start-up is done, or nothing when no change was needed or the file could not be read.
std::optional<std::string> verbindungen_beim_start();

// What start-up finds while it takes over, creates, completes and cleans the settings. It is told only once the
// pages are loaded and the window shows (`LKController::start_melden`): a notice written before would be
// replaced by the pages' own reading notices.
struct Meldungen {
    std::optional<std::string> aufgeraeumt;  // the log line of the cleaning of connection entries
    std::optional<std::expected<ergaenzen::Bericht, std::string>> ergaenzt;
    std::vector<std::string> alte;            // messages of the take-over of older files
    std::optional<std::string> nicht_angelegt;  // why the settings file could not be created
};

}  // namespace start
