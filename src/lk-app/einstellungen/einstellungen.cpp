/*
 * Turns settings as read, where most values are optional text or numbers, into the values the
 * program works with. A missing value gets a default, and several of the methods also collect
 * German messages about values they cannot use instead of failing, so that one bad entry leaves
 * the others in force. Upper and lower case and surrounding blanks are forgiven only where a
 * comparison goes through the small helpers at the top; elsewhere the spelling must match exactly.
 */
#include "lk-app/einstellungen/einstellungen.h"

#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/umbenennen/namensmuster.h"
#include "lk-vfs/sftp.h"
#include "lk-vfs/lib.h"

#include <cstdlib>

#include <fmt/format.h>

namespace einstellungen {

namespace {

std::string_view getrimmt(std::string_view s) {
    return lk_vfs::ohne_ascii_leerraum(s);
}

// Only A to Z change. The bytes of a multi-byte UTF-8 character all lie above that range, so
// umlauts pass through as they are.
std::string klein(std::string_view s) {
    std::string k(s);
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return k;
}

bool ist_intern(std::string_view wert) {
    const std::string_view t = getrimmt(wert);
    return t.empty() || klein(t) == "intern";
}

}  // namespace

// ---- Editor ----

std::optional<std::string> Editor::standard_programm() const {
    if (!standard || ist_intern(*standard)) return std::nullopt;
    return *standard;
}

// Looks up the part behind the last dot of the file name, so a dot in a folder name does not
// count: "/a.d/Brief.MD" is searched as "md", "x.tar.gz" as "gz" and ".profile" as "profile". Keys
// may be written with leading dots and in either case. The first matching entry decides, and the
// program is handed back as written. Without a dot or a match the result is a default JeEndung.
Editor::JeEndung Editor::je_endung(std::string_view pfad) const {
    const auto schnitt = pfad.rfind('/');
    const std::string_view name = schnitt == std::string_view::npos ? pfad : pfad.substr(schnitt + 1);
    const auto punkt = name.rfind('.');
    if (punkt == std::string_view::npos) return {};
    const std::string endung = klein(name.substr(punkt + 1));
    for (const auto& [schluessel, wert] : endungen) {
        std::string_view s = schluessel;
        while (!s.empty() && s.front() == '.') s.remove_prefix(1);
        if (klein(s) != endung) continue;
        if (ist_intern(wert)) return {JeEndung::Art::Intern, {}};
        return {JeEndung::Art::Programm, wert};
    }
    return {};
}

// ---- Packen ----

bool format_bekannt(std::string_view f) { return f == "zip" || f == "tar.gz" || f == "tar.xz" || f == "7z"; }

bool staerke_bekannt(std::string_view s) {
    return s == "schnell" || s == "normal" || s == "stark" || s == "ohne";
}

// The patterns are applied to the current time just to learn whether they work; the names made are
// dropped. The format is compared in lower case, so "ZIP" passes, while staerke must be written
// exactly.
std::vector<std::string> Packen::pruefen() const {
    std::vector<std::string> meldungen;
    const auto zeit = namensmuster::Zeit::jetzt();
    for (const auto* teil : {&praefix, &suffix}) {
        if (!*teil) continue;
        if (auto r = namensmuster::anwenden(**teil, zeit); !r) meldungen.push_back("packen: " + r.error());
    }
    if (format && !format_bekannt(klein(*format)))
        meldungen.push_back(fmt::format("packen: format {} gibt es nicht (zip, tar.gz, tar.xz, 7z)", *format));
    if (staerke && !staerke_bekannt(*staerke))
        meldungen.push_back(fmt::format("packen: staerke {} gibt es nicht (schnell, normal, stark, ohne)", *staerke));
    return meldungen;
}

// When the text cannot be parsed, the empty Packen stays and the preview shows the defaults. An
// unknown format is previewed as zip; a pattern that fails gives the red line with its error.
PackenVorschau packen_vorschau(std::string_view text) {
    Packen p;
    if (auto e = aus_text(text)) p = e->packen;
    std::string endung = p.format ? klein(*p.format) : "zip";
    if (!format_bekannt(endung)) endung = "zip";
    auto name = namensmuster::archivname(p.praefix.value_or(""), "Shadowrun", p.suffix.value_or(""), endung,
                                         namensmuster::Zeit::jetzt());
    if (!name) return {fmt::format("Vorschau: {}", name.error()), PackenVorschau::Farbe::Rot};
    return {fmt::format("Vorschau für „Shadowrun“, jetzt gepackt: {}", *name), PackenVorschau::Farbe::Gruen};
}

// ---- Umbenennen ----

std::pair<UmbenennenOptionen, std::vector<std::string>> Umbenennen::optionen() const {
    // Starts from the defaults of UmbenennenOptionen and overwrites only what is given and usable,
    // so a refused value keeps its default and adds a message. An empty datum or uhrzeit counts as
    // not given and adds none.
    UmbenennenOptionen o;
    std::vector<std::string> meldungen;
    if (zaehler_stellen) {
        if (*zaehler_stellen >= 1 && *zaehler_stellen <= 12) o.zaehler_stellen = *zaehler_stellen;
        else meldungen.push_back(fmt::format("umbenennen: zaehler_stellen {} geht nicht, möglich sind 1 bis 12", *zaehler_stellen));
    }
    if (datum_aus) {
        if (*datum_aus == "datei") o.datum_aus = UmbenennenOptionen::DatumAus::Datei;
        else if (*datum_aus == "jetzt") o.datum_aus = UmbenennenOptionen::DatumAus::Jetzt;
        else meldungen.push_back(fmt::format("umbenennen: datum_aus {} gibt es nicht (datei, jetzt)", *datum_aus));
    }
    if (schreibweise) {
        using S = UmbenennenOptionen::Schreibweise;
        const std::string& w = *schreibweise;
        if (w == "bleibt") o.schreibweise = S::Bleibt;
        else if (w == "klein") o.schreibweise = S::Klein;
        else if (w == "gross") o.schreibweise = S::Gross;
        else if (w == "woerter") o.schreibweise = S::Woerter;
        else
            meldungen.push_back(
                fmt::format("umbenennen: schreibweise {} gibt es nicht (bleibt, klein, gross, woerter)", w));
    }
    if (zaehler_start) o.zaehler_start = *zaehler_start;
    if (datum && !datum->empty()) o.datum = *datum;
    if (uhrzeit && !uhrzeit->empty()) o.uhrzeit = *uhrzeit;
    return {std::move(o), std::move(meldungen)};
}

// ---- Protokoll ----

std::pair<protokoll::Begrenzung, std::vector<std::string>> Protokoll::begrenzung() const {
    constexpr std::uint64_t MIB = 1'048'576;
    std::vector<std::string> meldungen;
    std::uint64_t bytes = 2 * MIB;
    if (groesse_mb) {
        // The range is checked before the multiplication, which therefore cannot overflow: 5 gives
        // 5 × 1048576 = 5242880 bytes.
        if (*groesse_mb >= 1 && *groesse_mb <= 100) bytes = *groesse_mb * MIB;
        else meldungen.push_back(fmt::format("protokoll: groesse_mb {} geht nicht, möglich sind 1 bis 100", *groesse_mb));
    }
    std::uint64_t tage_wert = 30;
    // Both limits are checked whichever one applies, so a bad number of days is reported even
    // while the size decides.
    if (tage) {
        if (*tage >= 1 && *tage <= 3650) tage_wert = *tage;
        else meldungen.push_back(fmt::format("protokoll: tage {} geht nicht, möglich sind 1 bis 3650", *tage));
    }
    protokoll::Begrenzung b;
    b.art = protokoll::Begrenzung::Art::Groesse;
    b.wert = bytes;
    // The unit of wert follows art: bytes for Groesse, days for Tage, so the two must change
    // together. An unknown word leaves the limit by size in place and adds a message.
    if (begrenzen) {
        if (*begrenzen == "tage") {
            b.art = protokoll::Begrenzung::Art::Tage;
            b.wert = tage_wert;
        } else if (*begrenzen != "groesse") {
            meldungen.push_back(
                fmt::format("protokoll: begrenzen {} geht nicht, möglich sind groesse und tage", *begrenzen));
        }
    }
    return {b, std::move(meldungen)};
}

// ---- Verbindung ----

bool art_ist(const std::optional<std::string>& art, std::string_view wort) {
    // Only the setting is trimmed and lowered, so wort must be passed in lower case. A missing
    // setting matches nothing.
    return art && klein(getrimmt(*art)) == wort;
}

bool Verbindung::ist_trenner() const { return art_ist(art, "trenner"); }

bool Verbindung::ist_smb() const { return art_ist(art, "smb"); }

lk_vfs::sftp::Ziel Verbindung::ziel() const {
    using lk_vfs::sftp::Anmeldung;
    lk_vfs::sftp::Ziel z;
    z.host = std::string(getrimmt(host));
    if (benutzer) z.benutzer = std::string(getrimmt(*benutzer));
    z.port = port.value_or(22);
    if (schluessel && !getrimmt(*schluessel).empty()) {
        const char* home = std::getenv("HOME");
        // Only a leading "~/" is replaced, and only when HOME is set: with HOME "/home/u",
        // "~/.ssh/k" becomes "/home/u/.ssh/k". A slash at the end of HOME is not doubled. Other
        // paths, "~name/k" among them, are passed on unchanged.
        if (schluessel->size() >= 2 && schluessel->starts_with("~/") && home) {
            std::string basis = home;
            if (!basis.empty() && basis.back() != '/') basis += '/';
            z.schluessel = basis + schluessel->substr(2);
        } else {
            z.schluessel = *schluessel;
        }
    }
    // The words must match exactly; a missing or different one falls back to the agent without a
    // message.
    if (anmeldung && *anmeldung == "passwort") z.anmeldung = Anmeldung::Passwort;
    else if (anmeldung && *anmeldung == "schluessel") z.anmeldung = Anmeldung::Schluessel;
    else z.anmeldung = Anmeldung::Agent;
    return z;
}

// Judges by the name alone, in either case: "a/B.YML" counts, while "x.yml/readme" does not, as
// only the part behind the last slash is looked at.
bool ist_yaml(std::string_view pfad) {
    const auto schnitt = pfad.rfind('/');
    const std::string_view name = schnitt == std::string_view::npos ? pfad : pfad.substr(schnitt + 1);
    const auto punkt = name.rfind('.');
    if (punkt == std::string_view::npos) return false;
    const std::string e = klein(name.substr(punkt + 1));
    return e == "yml" || e == "yaml";
}

}  // namespace einstellungen
