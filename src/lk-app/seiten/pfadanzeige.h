#pragma once
// Turning paths into what pages, headers, tabs and menus show, and typed paths back into paths.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QVariant;

namespace pfadanzeige {

// "~" alone is HOME, "~/rest" is HOME joined with rest; everything else, and everything when HOME is not
// set, stays as typed ("~user/x" included).
std::string tilde(std::string_view text);

// The last component as text (invalid UTF-8 replaced); the whole path when it has none ("/", "a/..").
std::string name_von(std::string_view pfad);

// The server path with one leading "/" removed, joined to the base path.
std::string server_anzeige(std::string_view basis, std::string_view pfad);

// The path a menu item carries: its data when that is a string.
std::optional<std::string> pfad_aus(const QVariant& daten);

// Name of the symbol of a folder in menus: "internaldrive" for the root and for mounted volumes,
// "house" for the home folder, "folder" for every other path.
std::string symbol(std::string_view pfad);
// The freedesktop theme icon that stands for one of these symbols.
std::string themen_symbol(std::string_view symbol);

// The connection name when the path is the root of a "/sftp:" location, else none.
std::optional<std::string> verbindungs_wurzel(std::string_view pfad);

// Tab titles: at most 22 characters; 23 and more are cut to 21 characters and "…".
std::string titel_kuerzen(std::string_view titel);
// The title of a tab on this path: the search title of a search tab, the connection name on a
// connection root, the folder name, or the drive's name on the root.
std::string reiter_titel(std::string_view pfad, const std::optional<std::string>& suchtitel);
// The display name of the drive that holds the path (used for the root).
std::string laufwerk_name(std::string_view pfad);

// The path header's parts: the path (shown with its head cut off when too long), bold on the active
// page, and a status suffix shown after three blanks in a smaller, secondary font.
struct KopfText {
    std::string text;
    bool fett = false;
    std::string zusatz;
    int groesse_plus = 2;
    // The suffix as it follows the path: "   {}" or nothing.
    std::string zusatz_text() const;
};
KopfText kopf_text(std::string_view text, bool fett, std::string_view zusatz);

// One line of the SMB adoption question: "• {label} ({host})", the host from the prepared settings lines.
std::string smb_zeile(std::string_view beschriftung, const std::vector<std::string>& zeilen);

}  // namespace pfadanzeige
