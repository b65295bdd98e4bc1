#pragma once
// What the program and its web engine module share. The engine (and the large libraries it pulls in) is loaded
// only when the first web page is made, so a start of the program, and everything that never shows a page,
// does not pay for it. The module reaches the program only through `Dienste`.
#include <string>
#include <string_view>

class QWidget;

namespace webseite {

class Seite;

namespace motor {

struct Dienste {
    void (*schreiben)(std::string_view zeile);     // the log
    void (*ausfuehrlich)(std::string_view zeile);  // the log's detail level
    // A new private file for a large page: its descriptor and path, or -1 and the error text.
    int (*temp_datei)(std::string_view praefix, std::string_view endung, std::string& pfad_oder_fehler);
};

// The module's one entry point, looked up by this name.
inline constexpr const char* EINSTIEG = "lk_webseite_neu";
using Einstieg = Seite* (*)(QWidget* eltern, const Dienste* dienste);
// The module's file name; it lies in lib/larkspan beside the program's bin folder, or beside the program.
inline constexpr const char* DATEI = "liblk_webmotor.so";

}  // namespace motor
}  // namespace webseite
