#pragma once
// Choosers of the form: which chooser a value's schema format asks for, its message, the share list's
// message, and writing the chosen path into the text.
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lk-app/dokumente/yaml_baum.h"

namespace einstellungen {
struct Verbindung;
}

namespace yaml_formular {

// The chooser kinds; the first four are the path chooser's kinds (pfadwahl::Art).
enum class Waehler : int { Schluessel = 0, Datei = 1, Ordner = 2, Programm = 3, Freigabe = 4 };

// By the schema format "schluessel", "datei", "ordner", "programm", "freigabe"; nothing for any other.
std::optional<Waehler> waehler_fuer(std::string_view format);
// The panel message: the base message, or "{title}: {base in lower case}" when the schema has a title
// (never for key files).
std::string waehler_nachricht(Waehler art, const std::optional<std::string>& titel);
// "Freigaben auf {host}:" with " (die ersten 10 von {n})" before the colon when there are more than 10.
std::string freigaben_nachricht(std::string_view host, std::size_t anzahl);
inline constexpr std::size_t FREIGABEN_HOECHSTENS = 10;

// Writes the chosen text at the value path as a string scalar kept in the old quoting style; with
// `schluesseldatei` also sets the sibling "anmeldung" to "schluessel" when it is not. The new text and
// whether "anmeldung" changed; nothing when the value cannot be set.
std::optional<std::pair<std::string, bool>> pfad_eintragen(const yaml_baum::Dokument& d, const yaml_baum::Pfad& pfad,
                                                            std::string_view text, std::optional<yaml_baum::Stil> stil,
                                                            bool schluesseldatei);

// The status note after a key file switched the login.
inline constexpr std::string_view ANMELDUNG_GESTELLT = "Anmeldung auf „schluessel“ gestellt, damit die Datei benutzt wird.";

// The shares a connection's host offers (default: smb::freigaben with the entry's host, user and port).
// Tests put their own in; an empty function restores the default.
using Freigabenleser = std::function<std::expected<std::vector<std::string>, std::string>(const einstellungen::Verbindung&)>;
void freigabenleser_setzen(Freigabenleser l);

}  // namespace yaml_formular
