#pragma once
// The multi-rename panel: the user builds the steps, sees every planned name with its conflicts, keeps
// templates and options in the settings file, and confirms; the panel itself renames nothing. Main thread
// only. The dialog class is in umbenennen_fenster_dialog.h (for tests); callers need only `zeigen`.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/umbenennen/umbenennen.h"

namespace umbenennen_fenster {

struct Aufruf {
    einstellungen::Umbenennen umbenennen;  // the settings section: options and templates
    bool einstellungen_lesbar = true;      // false: the section is the defaults of an unreadable file
    std::string pfad;                      // the folder as text, shown under the title
    std::string ordner;                    // the folder's own name: the title and [P]
    std::vector<umbenennen::Ziel> ziele;
    std::vector<std::string> namen;  // every name present in the folder
};

// Runs the panel modally. None: cancelled; else the pairs of every entry whose name changes, in entry order.
std::optional<std::vector<umbenennen::Paar>> zeigen(Aufruf aufruf);

// "Mehrfach umbenennen – 1 Eintrag in „Fotos“".
std::string titel(std::size_t anzahl, std::string_view ordner);

// The option controls' texts and choices turned into options, with the fallbacks of unreadable values.
struct OptTexte {
    std::string zaehler_start;
    std::string zaehler_stellen;
    std::string datum;
    std::string uhrzeit;
    int datum_aus = 0;     // 0: the file's time, 1: now
    int schreibweise = 0;  // index of bleibt, klein, gross, woerter
};
umbenennen::Optionen optionen_aus(const OptTexte& texte);
// The settings keys and value texts of the options, in the order they are written back.
std::vector<std::pair<std::string, std::string>> optionen_zeilen(const umbenennen::Optionen& o);

// Steps to and from the settings' template form.
std::vector<umbenennen::Schritt> schritte_aus(const einstellungen::UmbenennenVorlage& vorlage);
einstellungen::UmbenennenVorlage vorlage_aus(std::string name, const std::vector<umbenennen::Schritt>& schritte);

// Replaces the block `umbenennen` → `vorlagen` of the settings file with this list; every other byte of
// the file stays. Nothing or the error text.
std::expected<void, std::string> vorlagen_schreiben(const std::vector<einstellungen::UmbenennenVorlage>& vorlagen);
// Saves one template into the templates as the file holds them now (same name: replaced in place, else
// appended), so that templates stored meanwhile are kept; refused while the file cannot be read as settings.
// Gives the file's new list.
std::expected<std::vector<einstellungen::UmbenennenVorlage>, std::string>
vorlage_sichern(const einstellungen::UmbenennenVorlage& vorlage);

// The UI memory's JSON string literal: its text, or the empty text for a missing or malformed value.
std::string json_text(const std::optional<std::string>& wert);
std::string als_json_text(std::string_view text);

}  // namespace umbenennen_fenster
