// The connections of the drives menu: opening one on a page, disconnecting it (every page that shows it
// goes home first), and taking shares that are mounted but not configured into `verbindungen`.
#include <QApplication>

#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "lk-app/seiten/pfadanzeige.h"
#include "lk-app/dokumente/yaml.h"
#include "lk-app/dokumente/yaml_baum.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/ergaenzen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/orte/smb.h"
#include "lk-app/plattform/hauptfaden.h"
#include "lk-app/plattform/texte.h"
#include "lk-app/server/entfernt.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"

namespace {

// An unset HOME and an empty one both fall back to "/", so callers get a path they can load.
std::string heim_oder_wurzel() {
    const char* h = std::getenv("HOME");
    return h && *h ? std::string(h) : std::string("/");
}

// The slash added to `ordner` keeps siblings apart: "/Volumes/Daten2/x" starts with
// "/Volumes/Daten" but not with "/Volumes/Daten/". A folder that already ends in a slash, such as
// "/", is taken as it is, and the folder itself counts as lying inside.
bool liegt_in(const std::string& pfad, const std::string& ordner) {
    if (lk_vfs::gleicher_pfad(pfad, ordner)) return true;
    std::string o = ordner;
    if (!o.ends_with('/')) o += '/';
    return pfad.starts_with(o);
}

}  // namespace

void LKController::verbindung_waehlen(int s, const std::string& name) {
    // SMB is tried first; a name that no SMB connection has becomes the path "/sftp:" plus the
    // name and is loaded like a typed one, so an unknown name is reported by the load.
    if (smb::verbindung(name)) smb_oeffnen(s, name, "");
    else laden_oder_melden(s, "/sftp:" + name, std::nullopt);
    fokus(s);
}

// A name that `entfernt` knows goes straight to the SFTP part at the end. Otherwise an SMB
// connection of that name is unmounted on a thread, and that branch returns before the SFTP part.
void LKController::verbindung_trennen(const std::string& name) {
    const std::string heim = heim_oder_wurzel();
    if (!entfernt::verbindung(name)) {
        if (auto v = smb::verbindung(name)) {
            const auto punkt = smb::einbindung(*v);
            if (!punkt) return status(1, fmt::format("{}: nicht eingebunden.", name));
            for (int s = 0; s < 2; ++s) {
                // Pages inside the mount leave it before the unmount starts; loading the home
                // folder also replaces their watch on the mounted folder.
                if (!liegt_in(seite(s).pfad, *punkt)) continue;
                // A read still running for this page is told to stop first, so its late result
                // can't bring the old folder back.
                archiv_lesen_beenden(s, true);
                laden_oder_melden(s, heim, std::nullopt);
            }
            status(0, fmt::format("{}: wird getrennt …", name));
            // Unmounting can block, so it runs off the main thread. The thread gets its own copies
            // of name and mount point, and all that touches the window is posted back.
            std::thread([this, name, punkt = *punkt] {
                pthread_setname_np(pthread_self(), "smb-trennen");
                auto r = smb::trennen(punkt);
                hauptfaden::posten([this, name, r] {
                    // The controller may have been replaced or ended while the unmount ran;
                    // members are used only if it is still the current one.
                    if (controller() != this) return;
                    if (r) {
                        protokoll::schreiben(fmt::format("SMB getrennt: {}", name));
                        status(1, fmt::format("{}: getrennt.", name));
                    } else {
                        melden(fmt::format("{}: nicht getrennt: {}", name, r.error()));
                    }
                    // Both headings and drive titles are redrawn after success and after failure,
                    // since a page outside the mount may also show its state.
                    for (int s = 0; s < 2; ++s) {
                        kopf_setzen(s);
                        laufwerk_titel(s);
                    }
                });
            }).detach();
            return;
        }
    }
    entfernt::trennen(name);
    for (int s = 0; s < 2; ++s) {
        const Panel& p = seite(s);
        // Pages inside an archive are passed over and stay where they are, whatever server their
        // path names.
        if (p.archiv) continue;
        auto ort = entfernt::zerlegen(p.pfad);
        if (!ort || ort->name != name) continue;
        archiv_lesen_beenden(s, true);
        laden_oder_melden(s, heim, std::nullopt);
    }
    status(1, fmt::format("{}: getrennt.", name));
}

// All edits are made on `text` in memory, and the file is replaced at the very end. An error on
// the way therefore returns before any of the new entries is written, so the shares go in together
// or not at all.
std::expected<std::size_t, std::string> LKController::smb_eintragen(const std::vector<smb::Vorschlag>& neue) {
    auto pfad = einstellungen::anlegen();
    if (!pfad) return std::unexpected(pfad.error().text);
    auto gelesen = konfig::lesen(*pfad);
    if (!gelesen) return std::unexpected(gelesen.error().text);
    std::string text = std::move(*gelesen);
    // A list that the completion left commented out becomes a real one first.
    auto dok = yaml_baum::Dokument::lesen(text);
    const yaml_baum::Pfad liste{yaml_baum::Teil::schluessel("verbindungen")};
    if (!dok || !dok->knoten(liste))
        if (auto belebt = ergaenzen::uebernehmen(text, "verbindungen", 0)) text = std::move(*belebt);
    for (const auto& v : neue) {
        // `anhaengen` returns a new text, so each share is appended to a fresh parse that already
        // holds the ones before it.
        auto d = yaml_baum::Dokument::lesen(text);
        if (!d) return std::unexpected(d.error().meldung);
        auto neu = d->anhaengen(liste, v.zeilen);
        if (!neu) return std::unexpected(fmt::format("{}: Liste verbindungen nicht änderbar", v.name));
        text = std::move(*neu);
    }
    if (!yaml::leer(text))
        if (auto e = einstellungen::aus_text(text); !e) return std::unexpected(e.error().text());
    // Reached only after the finished text was read as settings without error, which keeps a
    // broken text from replacing a working file.
    if (auto w = konfig::ersetzen(*pfad, text); !w) return std::unexpected(w.error().text);
    return neue.size();
}

void LKController::smb_uebernehmen() {
    std::vector<einstellungen::Verbindung> alle;
    if (auto e = einstellungen::laden()) alle = e->verbindungen;
    const auto neue = smb::neue_eintraege(alle, smb::einbindungen());
    if (neue.empty()) {
        dialoge::Dialogfrage f;
        f.titel = "SMB-Freigaben übernehmen";
        f.nachricht = "Es ist keine SMB-Freigabe eingebunden, die noch nicht als Verbindung eingetragen ist.";
        f.knoepfe = {"OK"};
        dialoge::fragen(f);
        return;
    }
    std::string namen;
    // One line per share; the first gets no line break before it.
    for (const auto& v : neue) namen += (namen.empty() ? "" : "\n") + pfadanzeige::smb_zeile(v.name, v.zeilen);
    // The text passes through `linux_form` before the names are filled in, so share names are not
    // altered by it. As the format string is then known only at run time, it needs `fmt::runtime`,
    // and its "{}" has to survive the conversion.
    const std::string frage = texte::linux_form(
        "Diese eingebundenen Freigaben als SMB-Verbindungen eintragen?\n\n{}\n\nPasswörter bleiben im Schlüsselbund von macOS.");
    if (!dialoge::bestaetigen("SMB-Freigaben übernehmen", fmt::format(fmt::runtime(frage), namen), "Übernehmen", false))
        return;
    auto r = smb_eintragen(neue);
    if (!r) return melden(fmt::format("SMB-Freigaben nicht übernommen: {}", r.error()));
    status(1, fmt::format("{} SMB-Verbindung(en) übernommen.", *r));
}
