/*
 * Searches for a newer release and reports the outcome as messages. suchen drives the attempts
 * through the functions in Suchumgebung; the real search asks the descriptor first and the release
 * API second, both with curl as a child process, and turns either answer into the same Version.
 * The version found is compared number by number with the running one, and the time of the last
 * successful search is kept in update.json, from which planen tells when the next one is due.
 * UPDATE_LAEUFT must already be true when suchen starts, and suchen clears it on each way out.
 */
#include "lk-app/einstellungen/update.h"

#include <charconv>
#include <chrono>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/plattform/prozess.h"
#include "lk-app/plattform/version.h"
#include "lk-vfs/lib.h"

// Settings of the build (CMake cache variables LK_UPDATE_*).
#ifndef LK_UPDATE_ORDNER
#define LK_UPDATE_ORDNER "https://downloads.harwelt.de/larkspan/"
#endif
#ifndef LK_UPDATE_API
#define LK_UPDATE_API "https://git.harwelt.de/api/v1/repos/ostler/larkspan-releases/releases/latest"
#endif
#ifndef LK_UPDATE_SEITE
#define LK_UPDATE_SEITE "https://git.harwelt.de/ostler/larkspan-releases/releases"
#endif
#ifndef LK_UPDATE_SCHLUESSEL
#define LK_UPDATE_SCHLUESSEL ""
#endif

namespace update {

namespace {

// Guards ENDPUNKTE, which can be replaced while an update thread reads it.
std::mutex NAHT_SPERRE;
std::optional<Endpunkte> ENDPUNKTE;

std::string_view getrimmt(std::string_view t) {
    return lk_vfs::ohne_ascii_leerraum(t);
}

// Unicode scalar values of valid UTF-8 (the notes were made valid before).
std::size_t zeichen(std::string_view s) {
    // Counts the bytes that begin a character and passes over continuation bytes: "ä…" has 5 bytes
    // and counts as 2.
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Byte offset at which character number `anzahl` (from 0) begins, or the full size when there are
// fewer. For "aäb" and 2 it is 3, so a cut there never splits a character.
std::size_t nach_zeichen(std::string_view s, std::size_t anzahl) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (n == anzahl) return i;
            ++n;
        }
    }
    return s.size();
}

// "12. Text" is an item; ". Text" and "v1. Text" are not, because at least one digit and nothing
// but digits must stand before the first ". ".
bool nummerierter_punkt(std::string_view z) {
    const auto p = z.find(". ");
    if (p == std::string_view::npos || p == 0) return false;
    for (char c : z.substr(0, p))
        if (c < '0' || c > '9') return false;
    return true;
}

// -f turns HTTP errors into a failing exit status, and -sS drops the progress display but keeps
// the error message on standard error, from which the callers build their texts. --proto-redir
// holds redirects followed by -L to https as well.
const std::vector<std::string>& curl_grund() {
    static const std::vector<std::string> a{"-fsSL", "--proto", "=https", "--proto-redir", "=https", "--connect-timeout", "15",
                                            "--max-time", "300"};
    return a;
}

std::string ausgang_text(const prozess::Ergebnis& e) {
    if (e.status >= 0) return fmt::format("exit status: {}", e.status);
    return "durch ein Signal beendet";
}

// The descriptor latest.json; the first error ends it.
std::expected<Version, std::string> aus_deskriptor(const Endpunkte& ep) {
    Befehl b{"/usr/bin/curl", curl_grund()};
    b.argumente.insert(b.argumente.end(), {"-H", "Accept: application/json", ep.ordner + "latest.json"});
    auto aus = ausfuehren(b);
    if (!aus) return std::unexpected(aus.error());
    nlohmann::json j;
    try {
        // The parser throws on invalid UTF-8, so the answer is repaired before it is parsed.
        j = nlohmann::json::parse(lk_vfs::utf8_reparieren(*aus));
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("Antwort unlesbar: {}", e.what()));
    }
    if (!j.is_object() || !j.contains("version") || !j["version"].is_string()) return std::unexpected("Antwort ohne Version");
    const std::string version = j["version"];
    if (!zerlegen(version)) return std::unexpected(fmt::format("unbekanntes Versionsformat „{}“", version));
    // A missing `basis`, or one that is no string, falls back to the folder the descriptor came
    // from.
    const std::string basis = j.contains("basis") && j["basis"].is_string() ? j["basis"].get<std::string>() : ep.ordner;
    // The closing "/" is required because the file's path is appended directly.
    if (basis.size() < 8 || !basis.starts_with("https://") || !basis.ends_with("/"))
        return std::unexpected(fmt::format("unerwartete Adresse „{}“", basis));
    // Points into j, so j must stay alive and unchanged until the path has been copied out.
    const nlohmann::json* eintrag = nullptr;
    if (j.contains("dateien") && j["dateien"].is_array())
        for (const auto& d : j["dateien"])
            if (d.is_object() && d.contains("name") && d["name"].is_string() && d["name"].get<std::string>() == DATEI) {
                eintrag = &d;
                break;
            }
    if (!eintrag || !eintrag->contains("pfad") || !(*eintrag)["pfad"].is_string())
        return std::unexpected(fmt::format("Version {} enthält keine Datei {}", version, DATEI));
    const std::string pfad = (*eintrag)["pfad"];
    // The path has to stay relative to `basis`. The test for ".." is a plain text search, so a
    // name like "a..b" is refused too.
    if (pfad.starts_with("/") || pfad.find("..") != std::string::npos || pfad.find("://") != std::string::npos)
        return std::unexpected(fmt::format("unerwarteter Pfad „{}“", pfad));
    Version v;
    v.version = version;
    v.zip_adresse = basis + pfad;
    v.sha_adresse = v.zip_adresse + ".sha256";
    v.aenderungen = aenderungen(j.contains("aenderungen") && j["aenderungen"].is_string() ? j["aenderungen"].get<std::string>() : "");
    return v;
}

// Three outcomes: a Version, an empty optional when there is no release to offer, or an error
// text.
std::expected<std::optional<Version>, std::string> aus_api(const Endpunkte& ep) {
    prozess::Auftrag a;
    a.programm = "/usr/bin/curl";
    a.argumente = curl_grund();
    // -w puts the HTTP status on a line of its own after the body. The split below therefore looks
    // for the last newline, as the JSON may contain newlines itself.
    a.argumente.insert(a.argumente.end(), {"-H", "Accept: application/json", "-w", "\n%{http_code}", ep.api});
    auto e = prozess::ausfuehren(a);
    if (!e) return std::unexpected(fmt::format("Update-Server nicht erreichbar (curl: {})", e.error()));
    const std::string text = lk_vfs::utf8_reparieren(e->aus);
    const auto z = text.rfind('\n');
    const std::string koerper = z == std::string::npos ? std::string() : text.substr(0, z);
    const std::string code(z == std::string::npos ? std::string_view() : getrimmt(std::string_view(text).substr(z + 1)));
    // Must come before the exit status: with -f a 404 also makes curl fail, but here it means that
    // no release exists, which is an answer and not an error.
    if (code == "404") return std::optional<Version>{};
    if (e->status != 0)
        return std::unexpected(fmt::format("Update-Server nicht erreichbar ({})", getrimmt(lk_vfs::utf8_reparieren(e->fehler))));
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(koerper);
    } catch (const std::exception& x) {
        return std::unexpected(fmt::format("Antwort unlesbar: {}", x.what()));
    }
    if (!j.is_object()) return std::unexpected("Antwort ohne Version");
    auto wahr = [&](const char* k) { return j.contains(k) && j[k].is_boolean() && j[k].get<bool>(); };
    if (wahr("draft") || wahr("prerelease")) return std::optional<Version>{};
    if (!j.contains("tag_name") || !j["tag_name"].is_string()) return std::unexpected("Antwort ohne Version");
    const std::string tag = j["tag_name"];
    if (!zerlegen(tag)) return std::unexpected(fmt::format("unbekanntes Versionsformat „{}“", tag));
    // Looks up an attachment by its exact name. An entry without a usable address ends the search
    // and gives the same error as a missing one.
    auto adresse = [&](const std::string& name) -> std::expected<std::string, std::string> {
        if (j.contains("assets") && j["assets"].is_array())
            for (const auto& x : j["assets"])
                if (x.is_object() && x.contains("name") && x["name"].is_string() && x["name"].get<std::string>() == name) {
                    if (x.contains("browser_download_url") && x["browser_download_url"].is_string())
                        return x["browser_download_url"].get<std::string>();
                    break;
                }
        return std::unexpected(fmt::format("Version {} enthält keine Datei {}", tag, name));
    };
    auto zip = adresse(std::string(DATEI));
    if (!zip) return std::unexpected(zip.error());
    auto sha = adresse(std::string(DATEI) + ".sha256");
    if (!sha) return std::unexpected(sha.error());
    Version v{tag, aenderungen(j.contains("body") && j["body"].is_string() ? j["body"].get<std::string>() : ""), *zip, *sha};
    return std::optional<Version>(std::move(v));
}

// Wall-clock time, because the value is stored in update.json and compared again in later runs.
std::int64_t jetzt_utc() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::optional<std::vector<std::uint64_t>> zerlegen(std::string_view t) {
    t = getrimmt(t);
    while (t.starts_with('v')) t.remove_prefix(1);
    // The suffix is dropped before comparing, so "1.2.0-rc1" and "1.2.0" give the same list and
    // neither is newer.
    if (auto p = t.find_first_of("-+"); p != std::string_view::npos) t = t.substr(0, p);
    if (t.empty()) return std::nullopt;
    std::vector<std::uint64_t> zahlen;
    for (;;) {
        const auto p = t.find('.');
        const std::string_view stueck = t.substr(0, p);
        // Catches "1..2" and also "1.2.": after the last dot the rest is empty, and the next round
        // ends here.
        if (stueck.empty()) return std::nullopt;
        for (char c : stueck)
            if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t n = 0;
        auto [ende, fehler] = std::from_chars(stueck.data(), stueck.data() + stueck.size(), n);
        // Digits alone are not enough; a piece too large for 64 bits makes the whole text no
        // version.
        if (fehler != std::errc() || ende != stueck.data() + stueck.size()) return std::nullopt;
        zahlen.push_back(n);
        if (p == std::string_view::npos) break;
        t.remove_prefix(p + 1);
    }
    return zahlen;
}

// Compares numbers, not text, so "1.10" is newer than "1.9".
bool neuer(std::string_view a, std::string_view b) {
    const auto x = zerlegen(a), y = zerlegen(b);
    if (!x || !y) return false;
    return *x > *y;  // lexicographic: the first difference decides, a longer list with the same start is newer
}

std::string aenderungen(std::string_view text) {
    if (auto p = text.find("\n## Enthaltene Dateien"); p != std::string_view::npos) text = text.substr(0, p);
    std::string ohne;
    const std::string_view rest = getrimmt(text);
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest.substr(i, 2) == "**") {
            // Together with the loop's own step this skips both asterisks.
            ++i;
            continue;
        }
        ohne.push_back(rest[i]);
    }
    std::string aus;
    // Starts as true so that the first line is not joined to anything. "a\nb\n\nc" becomes "a
    // b\n\nc": b continues the paragraph with a blank, the empty line adds one newline and c adds
    // the second.
    bool vorige_leer = true;
    std::string_view t = ohne;
    for (;;) {
        const auto e = t.find('\n');
        std::string_view zeile = t.substr(0, e);
        if (zeile.ends_with('\r')) zeile.remove_suffix(1);
        zeile = getrimmt(zeile);
        if (zeile.empty()) {
            if (!aus.empty()) aus += '\n';
            vorige_leer = true;
        } else {
            const bool punkt = zeile.size() >= 2 && (zeile.starts_with("- ") || zeile.starts_with("* "));
            // List items, numbered items and headings keep a line of their own even without an
            // empty line before them.
            if (!vorige_leer && !punkt && !zeile.starts_with('#') && !nummerierter_punkt(zeile)) {
                aus += ' ';
            } else if (!aus.empty()) {
                aus += '\n';
            }
            aus += zeile;
            vorige_leer = false;
        }
        if (e == std::string_view::npos) break;
        t.remove_prefix(e + 1);
    }
    // Measured and cut in characters, not bytes, so the text stays valid UTF-8.
    if (zeichen(aus) > 1500) aus = fmt::format("{} …", aus.substr(0, nach_zeichen(aus, 1500)));
    return aus;
}

Endpunkte endpunkte() {
    {
        std::lock_guard l(NAHT_SPERRE);
        if (ENDPUNKTE) return *ENDPUNKTE;
    }
    return {LK_UPDATE_ORDNER, LK_UPDATE_API, LK_UPDATE_SEITE, LK_UPDATE_SCHLUESSEL};
}

std::expected<std::string, std::string> ausfuehren(const Befehl& b) {
    const auto s = b.programm.rfind('/');
    // "/usr/bin/curl" becomes "curl", the prefix of the error texts.
    const std::string name = s == std::string::npos ? b.programm : b.programm.substr(s + 1);
    prozess::Auftrag a;
    a.programm = b.programm;
    a.argumente = b.argumente;
    auto e = prozess::ausfuehren(a);
    if (!e) return std::unexpected(fmt::format("{}: {}", name, e.error()));
    if (e->status != 0) {
        std::string fehler(getrimmt(lk_vfs::utf8_reparieren(e->fehler)));
        if (fehler.empty()) fehler = ausgang_text(*e);
        // Tools such as curl begin their messages with their own name: "curl: (6) …", not "curl: curl: (6) …".
        if (fehler.starts_with(name + ":")) return std::unexpected(std::move(fehler));
        return std::unexpected(fmt::format("{}: {}", name, fehler));
    }
    return std::move(e->aus);
}

std::expected<std::optional<Version>, std::string> neueste() {
    // One copy serves both sources, so endpoints replaced during the search cannot mix two sets.
    const Endpunkte ep = endpunkte();
    // Any failure of the descriptor, unreadable or refused content included, leads on to the API.
    // Its "no release" counts as an answer; only when both fail are the two errors joined.
    auto d = aus_deskriptor(ep);
    if (d) return std::optional<Version>(std::move(*d));
    auto a = aus_api(ep);
    if (a) return a;
    return std::unexpected(fmt::format("{}; Download-Server: {}", a.error(), d.error()));
}

// Fields are taken one by one: a missing one or one of the wrong type keeps its default and does
// not spoil the others. Text that is no JSON object gives the defaults throughout.
UpdateStand stand_aus(std::string_view text) {
    UpdateStand s;
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text);
    } catch (const std::exception&) {
        return s;
    }
    if (!j.is_object()) return s;
    if (j.contains("auto_aus") && j["auto_aus"].is_boolean()) s.auto_aus = j["auto_aus"];
    if (j.contains("letzte_pruefung") && j["letzte_pruefung"].is_number_integer()) {
        const auto& w = j["letzte_pruefung"];
        if (w.is_number_unsigned()) {
            const auto u = w.get<std::uint64_t>();
            // A larger value would turn negative in the cast, so it is ignored and the time stays
            // 0.
            if (u <= static_cast<std::uint64_t>(INT64_MAX)) s.letzte_pruefung = static_cast<std::int64_t>(u);
        } else {
            s.letzte_pruefung = w.get<std::int64_t>();
        }
    }
    if (j.contains("uebersprungen") && j["uebersprungen"].is_string()) s.uebersprungen = j["uebersprungen"].get<std::string>();
    return s;
}

std::string stand_text(const UpdateStand& s) {
    // The layout is written by hand, but the skipped version goes through the JSON library, which
    // adds the quotes and escapes.
    return fmt::format("{{\n  \"auto_aus\": {},\n  \"letzte_pruefung\": {},\n  \"uebersprungen\": {}\n}}", s.auto_aus,
                       s.letzte_pruefung, s.uebersprungen ? nlohmann::json(*s.uebersprungen).dump() : std::string("null"));
}

std::filesystem::path stand_pfad() { return konfig::ordner() / "update.json"; }

UpdateStand stand_laden() {
    auto t = konfig::lesen(stand_pfad());
    // Without a readable file the last search lies at 0, which planen takes as long overdue.
    if (!t) return {};
    return stand_aus(lk_vfs::utf8_reparieren(*t));
}

void stand_sichern(const UpdateStand& s) { (void)konfig::ersetzen(stand_pfad(), stand_text(s)); }

void protokoll(std::string_view text) { protokoll::schreiben(text); }

Suchumgebung Suchumgebung::echt() {
    Suchumgebung u;
    // The qualified name is needed: inside this function a bare `neueste` would mean the struct's
    // own member.
    u.neueste = [] { return update::neueste(); };
    u.schlafen = [](std::uint64_t s) { std::this_thread::sleep_for(std::chrono::seconds(s)); };
    u.jetzt = jetzt_utc;
    u.eigene_version = version::nummer();
    return u;
}

void suchen(bool von_hand, const Suchumgebung& u, const Melder& melden) {
    constexpr std::uint64_t WARTEN[3] = {10, 30, 60};
    const std::uint32_t n = von_hand ? 1 : 4;
    std::expected<std::optional<Version>, std::string> ergebnis = std::unexpected(std::string());
    for (std::uint32_t i = 1; i <= n; ++i) {
        protokoll::schreiben(fmt::format("Update-Suche (Versuch {} von {})", i, n));
        melden({UpdateMeldung::Versuch{i, n, std::nullopt, std::nullopt}});
        ergebnis = u.neueste();
        if (ergebnis) break;
        protokoll::schreiben(fmt::format("Update-Suche fehlgeschlagen: {}", ergebnis.error()));
        // No wait follows the last attempt, so a search by hand never sleeps; an automatic one
        // waits at most 10 + 30 + 60 = 100 s.
        if (i <= 3 && i < n) {
            const std::uint64_t w = WARTEN[i - 1];
            // Announces the coming attempt with the error of the last one. After the first failure
            // this is attempt 2 of 4 in 10 s; the loop then reports attempt 2 again, without error
            // or wait, when it really starts.
            melden({UpdateMeldung::Versuch{i + 1, n, ergebnis.error(), w}});
            u.schlafen(w);
        }
    }
    // Loaded only after the attempts, which can take minutes. A state read before them would
    // overwrite, on saving, what was changed in the meantime.
    UpdateStand stand = stand_laden();
    if (!ergebnis) {
        if (!von_hand) protokoll::schreiben(fmt::format("Update-Suche nach {} Versuchen aufgegeben", n));
        // Cleared before the message, so that its receiver can start the next run at once.
        UPDATE_LAEUFT.store(false);
        melden({UpdateMeldung::Fehlgeschlagen{ergebnis.error(), von_hand}});
        return;
    }
    const std::int64_t jetzt = u.jetzt();
    // Reached only after a successful search; a failed one leaves the old time, and the search
    // remains due.
    stand.letzte_pruefung = jetzt;
    stand_sichern(stand);
    const auto& gefunden = *ergebnis;
    if (gefunden && neuer(gefunden->version, u.eigene_version)) {
        protokoll::schreiben(fmt::format("Update gefunden: {} (installiert {})", gefunden->version, u.eigene_version));
        // The skip applies to automatic searches only and needs the identical text: "v1.2" does
        // not skip "1.2". This way out sends no closing message.
        if (!von_hand && stand.uebersprungen == gefunden->version) {
            protokoll::schreiben(fmt::format("Update {} wird übersprungen (so eingestellt)", gefunden->version));
            UPDATE_LAEUFT.store(false);
            return;
        }
        UPDATE_LAEUFT.store(false);
        melden({UpdateMeldung::Neu{*gefunden, von_hand}});
        return;
    }
    protokoll::schreiben(fmt::format("Update-Suche: {} ist aktuell", u.eigene_version));
    UPDATE_LAEUFT.store(false);
    melden({UpdateMeldung::Aktuell{jetzt + UPDATE_ABSTAND.load(), von_hand}});
}

// With a last search at 1,000,000 and an interval of 86,400 a search is due from 1,086,400 on.
// `letzter_start` keeps starts at least 3,600 s apart; without it a failed search, which leaves
// `letzte_pruefung` alone, would be started again on the very next round.
bool planen(const UpdateStand& stand, std::int64_t jetzt, std::int64_t& letzter_start, std::int64_t abstand) {
    if (stand.auto_aus || jetzt - stand.letzte_pruefung < abstand || jetzt - letzter_start <= 3599) return false;
    letzter_start = jetzt;
    return true;
}

namespace naht {
// An empty value brings back the build's settings. A search already under way keeps the copy it
// took.
void endpunkte_setzen(std::optional<Endpunkte> e) {
    std::lock_guard l(NAHT_SPERRE);
    ENDPUNKTE = std::move(e);
}
}  // namespace naht

}  // namespace update
