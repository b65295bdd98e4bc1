// Completing the settings file at start.
#include "lk-app/einstellungen/ergaenzen.h"

#include <sys/stat.h>

#include <ctime>

#include <fmt/format.h>

#include "lk-app/dokumente/yaml_baum.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/update.h"
#include "lk-vfs/lib.h"

namespace fs = std::filesystem;

namespace ergaenzen {

namespace {

using yaml_baum::Dokument;
using yaml_baum::Pfad;
using yaml_baum::Teil;

// Compares plain characters instead of calling std::isspace, which depends on the locale and is
// undefined for negative char values such as UTF-8 bytes.
bool leer(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }


// An empty list gives an empty path, which ergaenzen uses for the top level of the document.
Pfad pfad_aus(const std::vector<std::string>& schluessel) {
    Pfad p;
    for (const auto& s : schluessel) p.push_back(Teil::schluessel(s));
    return p;
}

// A commented-out `editor.standard` comes back to life, unless the section has an active one.
std::optional<std::string> editor_richten(const std::string& text) {
    // The piece after the last line break is kept even when it is empty, so joining the lines at
    // the end gives back the same text: "a\n" becomes "a" and "" and then "a\n" again.
    std::vector<std::string> zeilen;
    for (std::size_t a = 0;;) {
        const auto b = text.find('\n', a);
        zeilen.push_back(text.substr(a, b == std::string::npos ? std::string::npos : b - a));
        if (b == std::string::npos) break;
        a = b + 1;
    }
    bool im_editor = false, ersetzt = false;
    for (std::string& z : zeilen) {
        // Only a line starting in the first column that is neither blank nor a comment begins a
        // new section; a comment in the first column does not end the current one.
        const bool oben = !z.empty() && z[0] != ' ' && z[0] != '\t' && !lk_vfs::ohne_ascii_leerraum(z).empty() &&
                          z[0] != '#';
        if (oben) {
            std::string_view ohne = z;
            while (!ohne.empty() && leer(ohne.back())) ohne.remove_suffix(1);
            im_editor = ohne == "editor:";
            continue;
        }
        // Only keys exactly two blanks deep belong to the section itself; deeper lines are part of
        // its inner maps, where a `standard:` would mean something else.
        if (!im_editor || z.size() < 3 || !z.starts_with("  ") || z[2] == ' ') continue;
        std::string_view rest = std::string_view(z).substr(2);
        while (!rest.empty() && leer(rest.front())) rest.remove_prefix(1);
        // An active key wins even when a comment before it was already replaced: the edited copy
        // is dropped.
        if (rest.starts_with("standard:")) return std::nullopt;
        if (!ersetzt && rest.starts_with('#')) {
            std::string_view nach = rest.substr(1);
            while (!nach.empty() && leer(nach.front())) nach.remove_prefix(1);
            if (nach.starts_with("standard:")) {
                // The value in the comment is not taken over: "  # standard: gedit" also becomes
                // intern. Only the first such comment is changed, so the key cannot occur twice.
                z = "  standard: intern";
                ersetzt = true;
            }
        }
    }
    if (!ersetzt) return std::nullopt;
    std::string aus;
    for (std::size_t i = 0; i < zeilen.size(); ++i) aus += (i ? "\n" : "") + zeilen[i];
    return aus;
}

// One key of `tastenbelegung` set to a command; nothing when the edit does not apply.
std::optional<std::string> taste_setzen(const std::string& text, std::string_view taste, std::string_view befehl) {
    auto d = Dokument::lesen(text);
    if (!d) return std::nullopt;
    return d->setzen({Teil::schluessel("tastenbelegung"), Teil::schluessel(std::string(taste))}, befehl);
}

// nullopt means that the text cannot be read as settings; an empty map means readable but without
// assignments. Callers need the difference, since they edit only readable text.
std::optional<std::map<std::string, std::string>> belegung(std::string_view text) {
    auto e = einstellungen::aus_text(text);
    if (!e) return std::nullopt;
    return e->tastenbelegung;
}

// A key that is missing and one set to "keiner" are equally free.
bool frei(const std::map<std::string, std::string>& b, const std::string& taste) {
    auto it = b.find(taste);
    return it == b.end() || it->second == "keiner";
}

bool irgendwo(const std::map<std::string, std::string>& b, std::string_view befehl) {
    for (const auto& [k, v] : b)
        if (v == befehl) return true;
    return false;
}

// Assigns a new command only if the key is free and the command lies on no other key. With alt_f7
// free but "suchen" already on f9, nothing happens: the user's choice stays.
std::optional<std::string> neue_taste(const std::string& text, const char* taste, const char* befehl) {
    auto b = belegung(text);
    if (!b || !frei(*b, taste) || irgendwo(*b, befehl)) return std::nullopt;
    return taste_setzen(text, taste, befehl);
}

std::optional<std::string> profil_nach_oben(const std::string& text) {
    auto d = Dokument::lesen(text);
    if (!d) return std::nullopt;
    const Pfad pfad{Teil::schluessel("aussehen")};
    auto glieder = d->glieder(pfad);
    if (!glieder) return std::nullopt;
    std::optional<std::size_t> i;
    for (std::size_t n = 0; n < glieder->size(); ++n)
        if ((*glieder)[n].art == yaml_baum::GliedArt::Schluessel && (*glieder)[n].text == "profil") {
            i = n;
            break;
        }
    if (!i) return std::nullopt;
    std::size_t anfang = *i;
    if (*i > 0) {
        const auto& vor = (*glieder)[*i - 1];
        if (vor.art == yaml_baum::GliedArt::Kommentar && vor.bis + 1 == (*glieder)[*i].von) anfang = *i - 1;
    }
    if (anfang == 0) return std::nullopt;
    // Lists all members by their old index in the new order, each exactly once. With four members,
    // the comment at 2 and profil at 3, this gives 2, 3, 0, 1.
    std::vector<std::size_t> ordnung;
    for (std::size_t n = anfang; n <= *i; ++n) ordnung.push_back(n);
    for (std::size_t n = 0; n < glieder->size(); ++n)
        if (n < anfang || n > *i) ordnung.push_back(n);
    auto neu = d->glieder_ordnen(pfad, ordnung);
    if (!neu || *neu == text) return std::nullopt;
    return neu;
}

std::string jetzt_text() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char puffer[32];
    std::strftime(puffer, sizeof puffer, "%Y-%m-%d_%H-%M-%S", &tm);
    return puffer;
}

}  // namespace

// Changes the keys only while they look as assumed: f2 must explicitly hold neu_lesen, and
// shift_f2 must be free, or an assignment of the user would be overwritten.
std::optional<std::string> f2_umstellen(std::string_view text_) {
    const std::string text(text_);
    auto b = belegung(text);
    if (!b) return std::nullopt;
    auto f2 = b->find("f2");
    if (f2 == b->end() || f2->second != "neu_lesen") return std::nullopt;
    if (auto s = shift_f2_befehl(*b); s && *s != "keiner") return std::nullopt;
    // The second edit builds on the text of the first. If either fails, nothing is returned, so f2
    // never changes without neu_lesen finding its new place.
    auto t = taste_setzen(text, "f2", "packen");
    if (!t) return std::nullopt;
    return taste_setzen(*t, "shift_f2", "neu_lesen");
}

// Touches the key only while it holds neu_lesen. Starting from the oldest state both steps follow
// each other: f2_umstellen puts neu_lesen on shift_f2, and this one replaces it with entpacken.
std::optional<std::string> shift_f2_umstellen(std::string_view text_) {
    const std::string text(text_);
    auto b = belegung(text);
    if (!b) return std::nullopt;
    if (auto s = shift_f2_befehl(*b); !s || *s != "neu_lesen") return std::nullopt;
    return taste_setzen(text, "shift_f2", "entpacken");
}

// Works on text alone; beim_start does the reading and writing. One-time steps come first, then
// missing keys, then the full key assignment. `vorige` is the version of the last start; without
// it the one-time steps are left out.
Bericht ergaenzen(std::string_view datei_text, const std::optional<std::string>& vorige,
                  const systemkuerzel::Liste& gesperrt) {
    Bericht b;
    const std::string datei(datei_text);
    std::string aktuell = datei;

    // Has to run before the completion, which takes a commented-out key as switched off on purpose
    // and would leave it so.
    if (auto t = editor_richten(aktuell)) aktuell = *t;

    if (vorige) {
        // A step is due when its version is newer than that of the last start, so after 0.33.0 the
        // one for 0.64.0 still runs. The steps stand in ascending order because later ones build
        // on earlier ones.
        auto faellig = [&](const char* v) { return update::neuer(v, *vorige); };
        if (faellig("0.23.0"))
            if (auto t = f2_umstellen(aktuell)) {
                aktuell = *t;
                b.f2_umgestellt = true;
            }
        if (faellig("0.29.0"))
            if (auto t = shift_f2_umstellen(aktuell)) {
                aktuell = *t;
                b.shift_f2_umgestellt = true;
            }
        if (faellig("0.64.0"))
            if (auto t = neue_taste(aktuell, "alt_f6", "mehrfach_umbenennen")) aktuell = *t;
        if (faellig("0.70.0"))
            if (auto t = neue_taste(aktuell, "alt_f7", "suchen")) aktuell = *t;
    }

    // Kept so that a failed parse in the loop takes back all additions together with their counts,
    // but not the steps above.
    const std::string vor_ergaenzung = aktuell;
    for (const Erwartet& e : erwartete()) {
        // Parsed anew for each entry, so a section added earlier in the loop can take up its keys
        // in the same pass.
        auto d = Dokument::lesen(aktuell);
        if (!d) {
            aktuell = vor_ergaenzung;
            b.neu = b.fehlten = 0;
            break;
        }
        const Pfad eltern = pfad_aus(std::vector<std::string>(e.pfad.begin(), e.pfad.end() - 1));
        const yaml_baum::Knoten* oben = nullptr;
        // A key whose section is missing is skipped. At the top level a document without a root is
        // allowed, so even an empty file can be completed.
        if (!eltern.empty()) {
            if (!d->wurzel) continue;
            oben = d->knoten(eltern);
            if (!oben) continue;
        } else {
            oben = d->wurzel ? &*d->wurzel : nullptr;
        }
        const std::string& schluessel = e.pfad.back();
        if (oben && oben->art == yaml_baum::Art::Abbildung && oben->eintrag(schluessel)) continue;
        bool abgeschaltet = false;
        for (const auto& a : d->auskommentierte(eltern))
            if (a.schluessel == schluessel) abgeschaltet = true;
        if (abgeschaltet) continue;
        const bool ist_neu = vorige && update::neuer(e.seit, *vorige);
        const std::string marke = ist_neu ? fmt::format("Neu in {}: {}", e.seit, e.beschreibung)
                                          : fmt::format("Fehlte, Vorgabe gilt: {}", e.beschreibung);
        std::vector<std::string> teile;
        for (std::size_t a = 0;;) {
            const auto p = marke.find('\n', a);
            teile.push_back(marke.substr(a, p == std::string::npos ? std::string::npos : p - a));
            if (p == std::string::npos) break;
            a = p + 1;
        }
        // The first line of the note, the one with the marker, goes last, directly above the
        // entry: "A\nB\nC" is inserted as B, C, A.
        std::vector<std::string> zeilen(teile.begin() + 1, teile.end());
        zeilen.push_back(teile.front());
        for (auto& z : e.zeilen()) zeilen.push_back(std::move(z));
        auto neu = d->kommentar_einfuegen(eltern, zeilen);
        if (!neu) continue;
        // Accepted at once, so that the next entry of an empty section goes below this one, not above it.
        aktuell = alle_uebernehmen(*neu);
        // Counts only what was really inserted; a refused insertion has already left the round.
        ++(ist_neu ? b.neu : b.fehlten);
    }

    if (markierungen(aktuell) > 0) aktuell = alle_uebernehmen(aktuell);

    if (auto e = einstellungen::aus_text(aktuell)) {
        // An unknown previous version counts as old here: such files get the old defaults for keys
        // that are not listed, the others none.
        const bool alt = !vorige || update::neuer("0.25.0", *vorige);
        const auto zeilen = tasten_zeilen(e->tastenbelegung, alt ? tasten::alte_vorgabe : nullptr, gesperrt);
        // The comparison keeps a complete assignment from counting as a change, which would
        // otherwise mean a write and a backup at each start.
        if (auto d = Dokument::lesen(aktuell))
            if (auto neu = d->block_setzen({Teil::schluessel("tastenbelegung")}, zeilen, "{}"); neu && *neu != aktuell) {
                aktuell = std::move(*neu);
                b.tasten_geaendert = true;
            }
    }

    // Runs after the completion, so a `profil` added just now is moved to the top as well.
    if (vorige && update::neuer("0.33.0", *vorige))
        if (auto t = profil_nach_oben(aktuell)) aktuell = *t;

    // The text is set only if it differs from the file; beim_start and hinweis take that as the
    // sign that something has changed.
    if (aktuell != datei) b.text = std::move(aktuell);
    return b;
}

std::expected<Bericht, std::string> beim_start(std::string_view version, const Umgebung& umgebung) {
    const fs::path ordner = konfig::ordner();
    const fs::path datei = ordner / "einstellungen.yaml";
    std::optional<std::string> vorige;
    if (auto v = konfig::lesen(ordner / "version")) {
        const std::string_view t = lk_vfs::ohne_ascii_leerraum(*v);
        if (!t.empty()) vorige = std::string(t);
    }
    const auto text = konfig::lesen(datei);
    // An unreadable file keeps its one-time steps for the start after it was mended: `version` stays.
    if (!text || !lk_vfs::utf8_gueltig(*text)) return Bericht{};
    Bericht b = ergaenzen(*text, vorige, umgebung.gesperrt ? umgebung.gesperrt() : systemkuerzel::Liste{});
    const std::string& ergebnis = b.text ? *b.text : *text;
    // Checks the text as it will stand in the file. If it cannot be read, `version` is not
    // advanced, and the one-time steps remain due.
    const bool gelesen = !yaml::pruefen(ergebnis) && einstellungen::aus_text(ergebnis).has_value();

    if (b.text) {
        struct ::stat st {};
        // The backup gets the permissions of the settings file, so it is not readable by more
        // users than the file itself; 07777 cuts off the file type. If stat fails, only the owner
        // gets access.
        const mode_t modus = ::stat(datei.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
        const std::string zeit = jetzt_text();
        std::string name = fmt::format("{}-Larkspan-Backup.yaml", zeit);
        std::expected<void, lk_vfs::IoFehler> r;
        // A taken name moves on to the next number: first without one, then _2 up to _99, after
        // which the loop gives up with the last error. An existing backup is never overwritten.
        for (int n = 2;; ++n) {
            r = konfig::anlegen(ordner / name, *text, modus);
            if (r || r.error().art != lk_vfs::IoArt::AlreadyExists || n > 99) break;
            name = fmt::format("{}_{}-Larkspan-Backup.yaml", zeit, n);
        }
        // Without a backup the settings file is not touched. This return also skips `version`, so
        // the next start tries again.
        if (!r) return std::unexpected(fmt::format("Sicherung {}: {}", name, r.error().anzeige()));
        if (auto w = konfig::ersetzen(datei, *b.text); !w) return std::unexpected(w.error().anzeige());
    }
    // A failure here is ignored on purpose: the settings are already in place, and the start
    // should not fail because of this note.
    if (gelesen) (void)konfig::ersetzen(ordner / "version", fmt::format("{}\n", version));
    return b;
}

std::string hinweis(const Bericht& b) {
    if (!b.text) return {};
    // Asked before f2_umgestellt, because both are set when both steps ran in one start; the F2
    // message would then name a place for Neu lesen that no longer holds.
    if (b.shift_f2_umgestellt)
        return "⇧F2 entpackt jetzt, Neu lesen geht mit Strg+R (Tastenbelegung umgestellt, Sicherung angelegt)";
    if (b.f2_umgestellt) return "F2 packt jetzt, Neu lesen liegt auf ⇧F2 (Tastenbelegung umgestellt, Sicherung angelegt)";
    std::vector<std::string> teile;
    if (b.neu) teile.push_back(fmt::format("{} neue Einstellung(en) seit der letzten Version", b.neu));
    if (b.fehlten) teile.push_back(fmt::format("{} fehlende Einstellung(en) wieder eingetragen", b.fehlten));
    if (b.tasten_geaendert) teile.push_back("Tastenbelegung vollständig eingetragen (F, ⇧F, Alt+F)");
    // The text can change without any counter, for instance when only `profil` moved. There is
    // then no notice, although a backup was made.
    if (teile.empty()) return {};
    std::string t;
    for (const auto& s : teile) t += (t.empty() ? "" : ", ") + s;
    return t + " – Sicherung angelegt, Strg+, zeigt sie";
}

}  // namespace ergaenzen
