#pragma once
// The editor process: started by the file manager as "larkspan --editor <path> …", it shows one editor
// window, talks to the file manager over the editor socket and keeps recovery snapshots of unsaved text.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lk-app/editor/leitung.h"

namespace editor {
class Editor;
}
namespace tasten {
struct Belegung;
}

namespace editorrolle {

// The parsed command line.
struct Aufruf {
    std::string pfad;
    bool nur_lesen = false;
    std::optional<yaml_baum::Pfad> abschnitt;
    std::optional<std::string> wiederherstellen;
};
// `argumente` includes the program name. Nothing unless the first argument after it is exactly --editor
// and a path follows.
std::optional<Aufruf> aufruf_lesen(const std::vector<std::string>& argumente);

// Runs the editor role when the command line asks for it (then it returns the exit code only should the
// event loop end); nothing otherwise, having built nothing.
std::optional<int> starten(int argc, char** argv);

// One command line from the file manager; main thread.
void befehl(std::string_view zeile);
// One message to the file manager; line feeds become blanks. Any thread.
void melden(std::string_view text);
// After a save: the snapshot goes and the file manager hears "gesichert {path}".
void gesichert(const std::string& pfad);
// Every exit of an editor process: snapshot removed, "ende" sent, connection shut, exit.
[[noreturn]] void ende(int code);

using leitung::abschnitt_text;

// Memory of an editor process: every key in a long text builds copies of the text and span lists of
// several MiB; memory handed back to the system after one key would have to be faulted in again at the
// next, which costs more than the work itself. Keeps up to 64 MiB of freed memory and maps only blocks of
// 32 MiB and more separately.
void speicher_behalten();

// The editor's menu bar: "Larkspan Editor", "Ablage", "Bearbeiten" and "Befehle" (the function keys of the
// bindings for closing the reading view and for unlocking).
void menue_bauen(editor::Editor& e, const tasten::Belegung& belegung);

// Files above this size are read by a thread of their own while the reading card shows the progress.
inline constexpr std::uint64_t GROSS = 4'194'304;

// What the reading thread and the card's timer share: the result slot (the text, or an error text) under
// the mutex; the two counts are written only by the thread.
struct Lesen {
    std::mutex m;
    std::optional<std::expected<std::string, std::string>> ergebnis;
    // The text's line starts (`editor::zeilen_index`), made on the thread before the result is set.
    std::vector<std::uint32_t> anfaenge;
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> zeilen{0};
};
// The reading thread's work: the whole file in chunks of 1 MiB, then the UTF-8 check and the line starts; a
// read error drops what was read.
void lesen(const std::string& pfad, std::uint64_t groesse, Lesen& l);
// Opens a large file: the window waits locked behind the reading card while a thread reads. Once read, the
// card goes and the text shows at once in the window, in the store of a long text (`Editor::oeffnen_lang`);
// then `fertig` runs with nothing. A failure takes the card away, then gives `fertig` "{path}: {cause}" and
// leaves the window empty; a file of 4,294,967,295 bytes or more (the window's places are 32 bits) is refused
// before it is read ("zu groß für den Editor (höchstens 4.294.967.294 Byte)"). The card's cancel button (Esc)
// runs `abbrechen`.
void gross_oeffnen(editor::Editor& e, const Aufruf& a, std::uint64_t groesse,
                   std::function<void(std::optional<std::string>)> fertig, std::function<void()> abbrechen);
// Opens the start call's file in the window as the editor process does: a file above GROSS as `gross_oeffnen`
// does, any other at once (`Editor::oeffnen`, which gives a text with a very long line to the light view as
// well), then `fertig` runs with nothing, or with "{path}: {cause}".
void datei_oeffnen(editor::Editor& e, const Aufruf& a, std::function<void(std::optional<std::string>)> fertig,
                   std::function<void()> abbrechen);
// The card's cancel in the editor process: logged, then the process ends.
[[noreturn]] void lesen_abbrechen();

// Recovery snapshots: "{id}.text" and "{id}.info" in the folder below; the info holds the process id and
// the edited path as a JSON string (bytes that are not UTF-8 as \udcXX).
std::filesystem::path ordner();
std::filesystem::path text_datei(std::string_view id);
std::filesystem::path info_datei(std::string_view id);
inline constexpr std::size_t SCHNAPPSCHUSS_GRENZE = 104'857'600;
// Writes both files (temporary name, then rename; folder 0700, files 0600). False on any failure.
bool schnappschuss_schreiben(std::string_view id, std::string_view pfad, std::string_view text);
void schnappschuss_weg(std::string_view id);
// The snapshot step of the 5 s timer (needs the role's window). The window's thread only takes the unsaved text as
// it stands (`Editor::ungesichert_bild`, no copy of a long text); a thread of its own writes it, one snapshot at
// a time, and a newer one replaces one that waits. `danach` runs on the window's thread once a snapshot of this
// text (or a later one) has its real name, or once the snapshot was removed (the changes settled); never when
// writing fails.
void wiederherstellung_takt(std::function<void()> danach = {});
// Removes the snapshot at once: a write still under way never gives it its real name afterwards (it waits for
// nothing but that write's rename, if one is under way).
void wiederherstellung_weg();

namespace naht {
// The role as `starten` sets it up: the window (with its save and discard wired to the snapshot as there), the
// editor id and the write end to the file manager; a null window takes it away again (the descriptor stays the
// caller's). Tests only.
void setzen(editor::Editor* e, std::string id, int schreiben);
// Runs on the snapshot writer's thread whenever a snapshot's bytes are in its temporary file, before it takes its
// real name (empty: nothing). Tests only: holding it there holds the writer mid-write.
void beim_schreiben(std::function<void()> f);
// Waits until the writer has nothing left to do and the window's thread has heard what came of it.
void schreiber_abwarten();
}  // namespace naht

std::string info_text(std::int64_t pid, std::string_view pfad);
// Process id (0 when line 1 is no number) and path (nothing when line 2 does not decode).
std::pair<std::int32_t, std::optional<std::string>> info_lesen(std::string_view text);

}  // namespace editorrolle
