#pragma once
// The base of the file-system layer: the directory entry that every listing produces, the system I/O error,
// the local listing, natural name order and wildcard matching. No shared state; callable from any thread.
#include <atomic>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lk_vfs {

// Kinds of a system I/O error, as the SFTP layer, file jobs, archives and remote editing test them.
enum class IoArt : std::uint8_t {
    NotFound,
    PermissionDenied,
    ConnectionRefused,
    ConnectionAborted,
    AlreadyExists,
    InvalidInput,
    InvalidData,
    TimedOut,
    Interrupted,
    Unsupported,
    UnexpectedEof,
    Other,
};

// A system I/O error: its kind, the errno it came from (0 when it is not an OS error) and its text.
struct IoFehler {
    IoArt art = IoArt::Other;
    int code = 0;
    std::string text;

    // An error of the operating system: "<strerror> (os error N)", kind from the errno.
    static IoFehler aus_errno(int err);
    // An error with its own text (not from an errno).
    static IoFehler eigen(IoArt art, std::string text);
    const std::string& anzeige() const { return text; }
};

IoArt art_aus_errno(int err);

// A point in time: seconds and nanoseconds since 1970-01-01 00:00 UTC.
struct Zeitpunkt {
    std::int64_t sekunden = 0;
    std::uint32_t nanos = 0;
    auto operator<=>(const Zeitpunkt&) const = default;
};

enum class EintragArt : std::uint8_t { Ordner, Datei, Sonstiges };

// One directory entry: a local folder, a server folder or an archive all produce these.
struct Eintrag {
    std::string name;  // exactly as the file system or server gives it; need not be valid UTF-8
    EintragArt art = EintragArt::Sonstiges;
    bool ist_link = false;
    bool versteckt = false;
    bool einhaengepunkt = false;
    std::uint64_t groesse = 0;  // only for Datei
    std::optional<Zeitpunkt> geaendert;
    std::optional<Zeitpunkt> erstellt;
    std::optional<Zeitpunkt> geoeffnet;
    std::optional<Zeitpunkt> status_geaendert;
    std::uint32_t modus = 0;
    std::uint32_t besitzer = 0;
    std::uint32_t gruppe = 0;
    std::uint32_t flags = 0;  // no BSD flags on Linux: always 0 for local entries
    std::uint64_t hardlinks = 0;
    std::uint64_t inode = 0;
    std::uint64_t belegt = 0;
    std::optional<std::uint64_t> gepackt;
    std::optional<std::string> linkziel;

    // The name as text: UTF-8 decoded, every invalid sequence replaced by U+FFFD.
    std::string anzeigename() const;
    bool ist_ordner() const { return art == EintragArt::Ordner; }
};

// The error of a listing: the folder that was to be listed and the system's error.
struct VfsFehler {
    std::string pfad;
    IoFehler fehler;
    // "{pfad}: {ursache}" with "nicht gefunden" / "keine Berechtigung" for the two commonest causes.
    std::string anzeige() const;
};

// The local file system as a listing source.
struct Lokal {
    static std::expected<std::vector<Eintrag>, VfsFehler> auflisten(const std::string& ordner);
    // The same with the entries found so far counted into `zaehler`, and ended early when `abbruch` is set
    // (the result is then the error "abgebrochen" of kind Interrupted). Either may be null.
    static std::expected<std::vector<Eintrag>, VfsFehler> auflisten(const std::string& ordner,
                                                                    std::atomic<std::uint64_t>* zaehler,
                                                                    const std::atomic<bool>* abbruch);
};

Eintrag lokaler_eintrag(const std::string& pfad, std::string name, std::uint64_t geraet);

// Asks the system to back a large block that is about to be filled with large pages (fewer page faults).
// Blocks under a few MiB are left alone; where the system has no large pages nothing changes.
void speicher_in_grossen_seiten(const void* anfang, std::size_t laenge);
std::optional<Eintrag> eintrag_fuer(const std::string& pfad, std::string name);

// Natural name order over byte strings (Unicode lower case, digit runs by value, raw bytes break ties).
// Rule by rule; it lower-cases both names on every call. To sort many names build a key per name once.
std::weak_ordering natuerlich(std::string_view a, std::string_view b);

// A name prepared for natural order: its lower case as UTF-8 and, where that differs, the raw bytes.
// Comparing two keys gives exactly the order of natuerlich() on their names.
class NatuerlichSchluessel {
public:
    NatuerlichSchluessel() = default;
    explicit NatuerlichSchluessel(std::string_view name);
    std::string_view klein() const { return klein_; }
    std::string_view roh() const { return roh_gleich_ ? std::string_view(klein_) : std::string_view(roh_); }

private:
    std::string klein_;
    std::string roh_;
    bool roh_gleich_ = true;
};

std::weak_ordering natuerlich(const NatuerlichSchluessel& a, const NatuerlichSchluessel& b);

// A sort key of a name, appended to `aus`: two keys compared byte by byte (a shorter one first, where it is the
// start of the other) give natural order. Names that natural order finds equal get equal keys; their raw bytes
// decide then, as natuerlich() does.
void natuerlich_sortierschluessel(std::string& aus, std::string_view name);

// Characters with one character of look-ahead, as the digit-run reader takes them.
class Zeichenstrom {
public:
    explicit Zeichenstrom(std::u32string_view text) : text_(text) {}
    std::optional<char32_t> vorschau() const {
        return pos_ < text_.size() ? std::optional<char32_t>(text_[pos_]) : std::nullopt;
    }
    std::optional<char32_t> naechstes() {
        return pos_ < text_.size() ? std::optional<char32_t>(text_[pos_++]) : std::nullopt;
    }

private:
    std::u32string_view text_;
    std::size_t pos_ = 0;
};

// The run of ASCII digits at the stream's position (empty when none); the first non-digit stays ahead.
std::string ziffern(Zeichenstrom& strom);

// Wildcard test: "*" and "?" over a ";"-separated list, case-insensitive, whole name.
bool muster_passt(std::string_view muster, std::string_view name);
// The same test with the pattern prepared once, for many names (a search over a million of them).
class Muster {
public:
    Muster() = default;  // matches nothing
    explicit Muster(std::string_view muster);
    bool passt(std::string_view name) const;

private:
    std::vector<std::u32string> teile_;  // lower case, trimmed, none empty
    std::vector<std::string> ascii_;     // the same parts as bytes, where all of them are ASCII
};

// The components of a path: "//" is one separator, "." components are dropped, a trailing "/" adds nothing.
std::vector<std::string_view> pfad_teile(std::string_view pfad);
// Two paths name the same place by their components (both absolute or both relative).
bool gleicher_pfad(std::string_view a, std::string_view b);
// The same file: equal component by component, or once both are made canonical (links followed); a path that
// cannot be made canonical (it does not exist) matches only by its components.
bool gleiche_datei(std::string_view a, std::string_view b);
// Whether `pfad` is `ordner` or lies below it, by components: /Daten does not hold /Datenbank.
bool pfad_in(std::string_view pfad, std::string_view ordner);

// Text helpers shared by the layer.
std::string utf8_reparieren(std::string_view bytes);  // invalid sequences → U+FFFD
std::u32string utf8_zeichen(std::string_view bytes);  // decoded, invalid sequences → U+FFFD

// One character at byte `i` of `s` (i < s.size()): its value and its length in bytes. An invalid sequence
// gives U+FFFD, `gueltig` false and the length of its maximal valid start (at least one byte).
struct Utf8Zeichen {
    char32_t wert;
    std::size_t laenge;
    bool gueltig;
};
Utf8Zeichen utf8_zeichen_bei(std::string_view s, std::size_t i);
bool utf8_gueltig(std::string_view s);
// Whether a byte continues a character (10xxxxxx) rather than starting one.
constexpr bool utf8_folgebyte(unsigned char b) { return (b & 0xC0) == 0x80; }
// Whether no byte lies above ASCII (sixteen bytes at a time: it also runs over whole file windows).
bool nur_ascii(std::string_view bytes);
// The number of line feeds (sixteen bytes at a time: it counts whole files and documents).
std::size_t zeilenvorschuebe(std::string_view bytes);
void utf8_anhaengen(std::string& aus, char32_t c);
// Unicode White_Space: tab to carriage return, space, NEL, no-break space, U+1680, U+2000 to U+200A, LS, PS,
// U+202F, U+205F and U+3000.
bool leerraum(char32_t c);
// The text with such white space removed at both ends (invalid UTF-8 counts as text).
std::string_view ohne_leerraum(std::string_view s);
// The text without ASCII white space (space, tab, line feed, carriage return, vertical tab, form feed) at
// either end: for machine-written lines (files of our own, manifests, tool output).
std::string_view ohne_ascii_leerraum(std::string_view s);
// Unicode default lower case (full mapping, one character may become several) of repaired text.
std::string klein(std::string_view text);
std::u32string klein_zeichen(std::string_view text);

}  // namespace lk_vfs
