// Help, about, log and support: the application menu's diagnostics, the manual and the notice after a crash.
#include <QApplication>
#include <QFileDialog>
#include <QMainWindow>

#include <ctime>
#include <cstdlib>

#include <fmt/format.h>

#include "lk-app/einstellungen/anleitung.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/fehlersuche.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/plattform/texte.h"
#include "lk-app/betrachter/betrachter_fenster.h"
#include "lk-app/shell/ansicht.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/plattform/version.h"

#ifndef LK_BUILD
// Fallback for builds that pass no LK_BUILD, so that lange_version() still compiles and reports
// build 0.
#define LK_BUILD "0"
#endif
#ifndef LK_REVISION
#define LK_REVISION "unbekannt"
#endif

// The about box and the support package both take their version text from here. With both
// fallbacks in force it ends in "(Build 0, unbekannt)".
std::string lange_version() { return fmt::format("{} (Build {}, {})", version::nummer(), LK_BUILD, LK_REVISION); }

// Builds a Markdown table. The header has no trailing newline and each row starts with one, so the
// rows join up without a blank line that would end the table. Rows run key by key, and within a
// key plain, Shift, Alt.
std::string tasten_tabelle(const Tastenkarte& karte) {
    std::string t = "| Taste | Befehl |\n|---|---|";
    for (unsigned nummer = 1; nummer <= 12; ++nummer) {
        for (int ebene = 0; ebene < 3; ++ebene) {
            auto it = karte.find(FTaste{nummer, ebene});
            // A key without an entry and a key bound to Befehl::keiner both get no row.
            if (it == karte.end() || it->second == Befehl::keiner) continue;
            // The trailing " …" of menu titles is cut off: "Suchen …" would become "Suchen".
            // size() counts bytes, four here in UTF-8, which is what remove_suffix needs. Only the
            // view shrinks, not the title it points to.
            std::string_view titel = befehle::titel(it->second);
            while (titel.ends_with(" …")) titel.remove_suffix(std::string_view(" …").size());
            // The layer numbers must mean the same as in f_taste(), which builds the menu
            // shortcuts: 1 is Shift, 2 is Alt, 0 is the bare key.
            const auto taste = texte::tastenname({.alt = ebene == 2, .umschalt = ebene == 1}, fmt::format("F{}", nummer));
            t += fmt::format("\n| {} | {} |", taste, titel);
        }
    }
    // These keys do not come from the Tastenkarte, so a shortcut changed elsewhere must be changed
    // here by hand as well.
    constexpr std::pair<std::string_view, std::string_view> FEST[] = {
        {"Tab", "Seite wechseln"},
        {"Return / Rückschritt", "öffnen / eine Ebene hoch"},
        {"Leertaste, ⇧↑ ⇧↓, ⌘-Klick", "markieren"},
        {"+ / − / *", "nach Muster markieren / abwählen / umkehren"},
        {"⌘A / ⌥⌘A", "alles markieren / abwählen"},
        {"⌘T / ⌘W / ⌃Tab", "Reiter neu / schließen / wechseln"},
        {"⌘L / ⌥⌘C", "Pfad eingeben / kopieren"},
        {"⌃D, ⌃1 … ⌃9", "Favoriten"},
        {"⌘⇧.", "versteckte Dateien ein/aus"},
        {"⌘,", "Einstellungen"},
    };
    for (const auto& [taste, was] : FEST) t += fmt::format("\n| {} | {} |", texte::linux_form(taste), was);
    return t;
}

// Without a hinweis nothing happens. With one, the log gets it in every case; the setting only
// governs the list of reports and the status message.
void LKController::absturz_melden(const std::optional<std::string>& hinweis,
                                  std::optional<std::chrono::system_clock::time_point> seit) {
    if (!hinweis) return;
    protokoll::schreiben(*hinweis);
    auto e = einstellungen::laden();
    // Settings that cannot be loaded, or that leave this value out, count as switched on.
    if (e && !e->protokoll.absturzberichte.value_or(true)) return;
    // A missing start time becomes the clock's epoch, which in practice sets no lower limit.
    const auto liste = fehlersuche::berichte(seit.value_or(std::chrono::system_clock::time_point{}));
    for (const auto& p : liste) protokoll::schreiben(fmt::format("  Absturzbericht: {}", p.string()));
    if (liste.empty())
        protokoll::schreiben("  Kein Absturzbericht gefunden (Ende durch Neustart, Abmelden oder Stromausfall?)");
    status(1, "Der letzte Lauf endete unerwartet; Einzelheiten im Protokoll (Menü Larkspan)");
}

void LKController::anleitung_beim_start() {
    auto r = anleitung::beim_start(version::nummer());
    if (!r) {
        protokoll::schreiben(fmt::format("Anleitung nicht abgelegt: {}", r.error().anzeige()));
        return;
    }
    // The one successful outcome the user is told about, because a second file now lies beside
    // their own; the others only go to the log.
    if (r->art == anleitung::Ergebnis::Art::Daneben) {
        protokoll::schreiben(fmt::format("Anleitung: eigene Fassung bleibt, neue liegt in {}", r->daneben.string()));
        status(1, fmt::format("Neue Anleitung als {} abgelegt – deine geänderte bleibt (F1)", r->daneben.filename().string()));
        return;
    }
    protokoll::schreiben(fmt::format("Anleitung: {}", anleitung::name(r->art)));
}

// Returns the manual's path and first puts the manual in place if there is none. On failure the
// user has already been told, so callers just return.
std::optional<std::string> LKController::anleitung_bereit() {
    const auto pfad = anleitung::pfad();
    std::error_code ec;
    // symlink_status does not follow links: a dangling link counts as present and is left alone,
    // and the read in cmd_hilfe() then reports the problem.
    if (!std::filesystem::exists(std::filesystem::symlink_status(pfad, ec))) {
        if (auto r = anleitung::beim_start(version::nummer()); !r) {
            melden(fmt::format("Anleitung: {}", r.error().anzeige()));
            return std::nullopt;
        }
    }
    return pfad.string();
}

void LKController::cmd_hilfe() {
    const auto pfad = anleitung_bereit();
    if (!pfad) return;
    auto gelesen = konfig::lesen(*pfad);
    if (!gelesen) {
        melden(fmt::format("{}: {}", *pfad, gelesen.error().anzeige()));
        return;
    }
    std::string text = lk_vfs::utf8_reparieren(*gelesen);
    // The bindings in force now; the file itself is never changed.
    constexpr std::string_view MARKE = "<!-- tasten -->";
    const std::string tabelle = tasten_tabelle(tasten_);
    // The search resumes behind the inserted table, so inserted text is never searched again. With
    // a marker at 100 and a table of 400 bytes it goes on at 500.
    for (auto i = text.find(MARKE); i != std::string::npos; i = text.find(MARKE, i + tabelle.size()))
        text.replace(i, MARKE.size(), tabelle);
    // Must come before the next line, which moves text away.
    std::string mit_logo = anleitung::mit_logo(text, anleitung::logo_png());
    ansicht::betrachter_fuer_pfad(*pfad)->zeigen_text(*pfad, std::move(text), true, std::move(mit_logo));
}

void LKController::ueber() {
    dialoge::Dialogfrage f;
    f.titel = "Larkspan";
    f.nachricht = fmt::format("Version {}\nZweiseitiger Dateimanager für die Tastatur.\nEinstellungen, Protokoll und "
                              "Anleitung liegen in {} und {}.",
                              lange_version(), konfig::ordner().string(), konfig::zustands_ordner().string());
    f.knoepfe = {"OK"};
    f.bild = ":/logo.svg";
    dialoge::fragen(f);
}

void LKController::protokoll_zeigen() {
    const auto pfad = protokoll::pfad();
    std::error_code ec;
    // Writing a line creates the log, so that the viewer has a file to open.
    if (!std::filesystem::exists(pfad, ec)) protokoll::schreiben("Protokoll angelegt");
    if (auto r = ansicht::betrachter_fuer_pfad(pfad.string())->zeigen(pfad.string(), false); !r) melden(r.error());
}

void LKController::support_sichern() {
    const auto log = protokoll::pfad();
    const std::string nachricht = fmt::format(
        "Das Support-Paket ist eine ZIP-Datei mit\n"
        "• dem Protokoll ({} und app.log.1 in {}),\n"
        "• den Absturzberichten der letzten 30 Tage,\n"
        "• deinen Einstellungen (einstellungen.yaml),\n"
        "• der Version des Systems, dem Rechnermodell und den eingebundenen Netzlaufwerken.\n\n"
        "Passwörter, Schlüssel und Zugangsdaten werden darin unkenntlich gemacht. Es wird nichts verschickt: "
        "Du gibst die Datei selbst weiter.",
        log.filename().string(), log.parent_path().string());
    if (!dialoge::bestaetigen("Protokoll für den Support sichern", nachricht, "Sichern …", false)) return;
    const std::time_t jetzt = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&jetzt, &tm);
    char zeit[32];
    // Year to seconds makes 19 characters plus the terminator, which fits the 32 bytes. Hyphens
    // instead of colons keep the result usable as a file name.
    std::strftime(zeit, sizeof zeit, "%Y-%m-%d_%H-%M-%S", &tm);
    const char* heim = std::getenv("HOME");
    // An unset or empty HOME falls back to the root directory.
    const auto vorschlag = std::filesystem::path(heim && *heim ? heim : "/") / fmt::format("{}-Larkspan-Support.zip", zeit);
    std::optional<std::string> ziel;
    // If set, this callback replaces the file dialog: it receives the suggested path and returns
    // the chosen one.
    if (speicherort_) {
        ziel = speicherort_(vorschlag.string());
    } else {
        const QString gewaehlt = QFileDialog::getSaveFileName(fenster(), QStringLiteral("Support-Paket sichern"),
                                                              QString::fromStdString(vorschlag.string()),
                                                              QStringLiteral("ZIP-Archive (*.zip)"));
        if (!gewaehlt.isEmpty()) ziel = gewaehlt.toStdString();
    }
    // Cancelling leaves ziel unset, and an empty path from the callback is treated alike: no
    // package is written and nothing is reported.
    if (!ziel || ziel->empty()) return;
    // Logged before the work starts, so a failed attempt leaves a trace too.
    protokoll::schreiben(fmt::format("Support-Paket: {}", *ziel));
    if (auto r = fehlersuche::support_paket(*ziel, lange_version()); !r) {
        melden(fmt::format("Support-Paket: {}", r.error()));
        return;
    }
    status(2, fmt::format("Support-Paket gesichert: {}", *ziel));
}
