// The commented settings text: written once when the file is created, from a record (the defaults, or the
// settings taken over from an older file). Later changes are targeted edits of the text.
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "lk-app/aussehen/aussehen.h"
#include "lk-app/dokumente/yaml.h"
#include "lk-app/dokumente/yaml_baum.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/ergaenzen.h"
#include "lk-app/einstellungen/konfig.h"

namespace einstellungen {

namespace {

// The commands in the order of the comment list.
constexpr std::array<std::string_view, 27> BEFEHLE_LISTE = {
    "ansicht",     "bearbeiten",   "kopieren",   "verschieben", "umbenennen", "mehrfach_umbenennen",
    "umbenennen_rueckgaengig", "duplizieren", "neuer_ordner", "neue_datei", "papierkorb", "loeschen",
    "packen",      "entpacken",    "neu_lesen",  "suchen",      "laufwerk_links", "laufwerk_rechts",
    "favoriten",   "pfad_eingeben", "versteckte", "reiter_neu", "reiter_zu",  "hilfe",
    "terminal",    "beenden",      "keiner"};

// A template over the array length, so that lists of different size, such as SPALTEN and
// BEFEHLE_LISTE, go in without a copy. The separator is put before a word as soon as the text
// holds something, so none trails at the end.
template <std::size_t N>
std::string verbunden(const std::array<std::string_view, N>& woerter) {
    std::string t;
    for (auto w : woerter) t += (t.empty() ? "" : ", ") + std::string(w);
    return t;
}

// Widths are written as whole numbers: llround rounds to the nearest, halves away from zero, so
// 120.5 becomes 121. The integer type keeps a decimal point out of the file.
std::string ganz(double breite) { return fmt::format("{}", static_cast<long long>(std::llround(breite))); }

// A switch the record leaves open is written with its default, so the file states the value in
// effect instead of leaving a gap.
std::string wahr(std::optional<bool> b, bool vorgabe) { return b.value_or(vorgabe) ? "true" : "false"; }

// Lines "    key: value" of a map, sorted by key and then value, byte by byte.
void zuordnung(std::string& t, const std::map<std::string, std::string>& m) {
    // std::map orders its keys byte by byte already; a key occurs once.
    for (const auto& [k, v] : m) t += fmt::format("    {}: {}\n", yaml::skalar_einzeilig(k), yaml::skalar(v, 4));
}

// A list key with its lines below it, or with "[]" when it has none.
void liste(std::string& t, std::string_view schluessel, const std::vector<std::string>& zeilen) {
    // The caller puts the indentation of the key into `schluessel` ("  orte") and that of the
    // entries into `zeilen`; nothing is indented here.
    t += schluessel;
    // A bare "key:" with nothing below it would be null in YAML, not an empty list; hence the
    // "[]".
    t += zeilen.empty() ? ": []\n" : ":\n";
    for (const auto& z : zeilen) t += z + "\n";
}

// Takes the lines by value, so a temporary is changed in place and moved out again. Each line gets
// the same `n` blanks, which keeps the nesting among them.
std::vector<std::string> einruecken(std::vector<std::string> zeilen, std::size_t n) {
    for (auto& z : zeilen) z.insert(0, n, ' ');
    return zeilen;
}

std::vector<std::string> pfad_zeilen(const std::vector<std::string>& pfade) {
    std::vector<std::string> z;
    // The 4 handed to yaml::skalar is the column of the dash, the same as the four blanks in front
    // of it; change both together.
    for (const auto& p : pfade) z.push_back("    - " + yaml::skalar(p, 4));
    return z;
}

// The server entries in the form of the example above the list: every key that is set, in record order.
std::vector<std::string> verbindungen_zeilen(const std::vector<Verbindung>& liste) {
    std::vector<std::string> z;
    for (const Verbindung& v : liste) {
        // The size before the entry marks its first line: as long as z has not grown past it,
        // `feld` writes the dash, afterwards four blanks so that the keys line up below the first
        // one.
        const std::size_t anfang = z.size();
        auto feld = [&z, anfang](std::string_view k, const std::string& w) {
            z.push_back(fmt::format("{}{}: {}", z.size() == anfang ? "  - " : "    ", k, yaml::skalar(w, 4)));
        };
        // Leaves out a key that is not set, so an entry gets no empty keys that it did not have
        // before.
        auto kann = [&feld](std::string_view k, const std::optional<std::string>& w) {
            if (w) feld(k, *w);
        };
        // The name is written unconditionally and first. That guarantees the line with the dash,
        // on which the port line below relies.
        feld("name", v.name);
        kann("art", v.art);
        kann("beschriftung", v.beschriftung);
        kann("freigabe", v.freigabe);
        // The host is a plain string, not an optional; here empty stands for not set.
        if (!v.host.empty()) feld("host", v.host);
        // Written past `feld` because a number needs no quoting. The fixed four blanks are right
        // only because the name has already opened the entry.
        if (v.port) z.push_back(fmt::format("    port: {}", *v.port));
        kann("benutzer", v.benutzer);
        kann("anmeldung", v.anmeldung);
        kann("schluessel", v.schluessel);
        kann("verzeichnis", v.verzeichnis);
    }
    return z;
}

// Only ASCII letters change. The bytes of multi-byte UTF-8 characters lie outside A to Z and stay
// as they are, whatever the locale.
std::string klein(std::string w) {
    for (char& c : w)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return w;
}

}  // namespace

// Fills lines greedily with words separated by blanks and puts `praefix` before each. The result
// has no line break at its end; in als_yaml the helper `z` adds it. An empty text gives one line
// with the prefix alone.
std::string umbrechen(std::string_view text, std::string_view praefix) {
    std::vector<std::string> zeilen{""};
    std::size_t a = 0;
    for (;;) {
        // Without a further blank, b is npos and the word reaches to the end of the text; the loop
        // ends only after that last word has been placed.
        const auto b = text.find(' ', a);
        const std::string_view wort = text.substr(a, b == std::string_view::npos ? std::string_view::npos : b - a);
        // Fetched anew in each round: emplace_back below may move the strings, and a reference
        // kept from the round before would dangle.
        std::string& z = zeilen.back();
        // The limit counts bytes, without the prefix and without the joining blank: 40 bytes plus
        // a word of 35 make 75 and still fit, giving a line of 76. A word longer than the limit is
        // not cut but gets a line of its own.
        if (z.empty()) z = wort;
        else if (z.size() + wort.size() <= 75) z += " " + std::string(wort);
        else zeilen.emplace_back(wort);
        if (b == std::string_view::npos) break;
        a = b + 1;
    }
    std::string aus;
    for (std::size_t i = 0; i < zeilen.size(); ++i) aus += (i ? "\n" : "") + std::string(praefix) + zeilen[i];
    return aus;
}

// Returns the lines without the indentation of the surrounding section, so the caller decides the
// depth; als_yaml puts four blanks in front. The order of templates and steps is kept.
std::vector<std::string> vorlagen_zeilen(const std::vector<UmbenennenVorlage>& vorlagen) {
    // The lines stand four blanks deep in the file; their values are quoted for that column.
    std::vector<std::string> z;
    for (const auto& v : vorlagen) {
        // Column 6 is made up of the four blanks of the file and the two of "- ", where the key
        // `name` begins.
        z.push_back(fmt::format("- name: {}", yaml::skalar(v.name, 6)));
        // A template without steps gets an explicit empty list, since a bare "schritte:" would
        // read as null.
        if (v.schritte.empty()) {
            z.push_back("  schritte: []");
            continue;
        }
        z.push_back("  schritte:");
        for (const auto& s : v.schritte) {
            // The keys of a step begin six characters into the line; with the four blanks added
            // later that is column 10. A deeper or flatter layout has to change these numbers too.
            z.push_back(fmt::format("    - suche: {}", yaml::skalar(s.suche, 10)));
            z.push_back(fmt::format("      ersetze: {}", yaml::skalar(s.ersetze, 10)));
            z.push_back(fmt::format("      gross_klein: {}", s.gross_klein ? "true" : "false"));
            z.push_back(fmt::format("      endung: {}", s.endung ? "true" : "false"));
        }
    }
    return z;
}

// Builds the whole file from top to bottom in one string, the explanations along with the values.
// Where the record leaves a value open, the default written here is what the user sees, so it has
// to agree with the default the program applies when the key is missing. The list `gesperrt` is
// only passed on to the lines of the key assignment.
std::string als_yaml(const Einstellungen& e, const systemkuerzel::Liste& gesperrt) {
    std::string t;
    // Ends each piece with a line break. Parts that bring their own line breaks are therefore
    // appended to `t` directly.
    auto z = [&t](std::string_view s) {
        t += s;
        t += '\n';
    };
    // A word the record holds as it was read: quoted where YAML would read it otherwise.
    auto wort = [](const std::optional<std::string>& w, std::string_view vorgabe, std::size_t einzug) {
        return yaml::skalar(w ? std::string_view(*w) : vorgabe, einzug);
    };
    const Darstellung& d = e.darstellung;
    z("# Einstellungen von Larkspan (YAML). Einrücken mit Leerzeichen, nicht mit Tab.");
    z("# Gesichert wird mit Strg+S; die Änderungen gelten dann sofort.");
    z("");
    z("darstellung:");
    z("  # Symbole vor den Einträgen: finder (die farbigen Icons des Dateimanagers) oder");
    z("  # einfach (schlichte, einfarbige Symbole; schneller bei Netzlaufwerken).");
    // Only Einfach gives the other word; each remaining value of the type is written as finder.
    z(fmt::format("  symbole: {}", d.symbole == Symbole::Einfach ? "einfach" : "finder"));
    z("  # Spalten der Dateiliste in dieser Reihenfolge; „name“ ist immer dabei.");
    z("  # Rechtsklick auf die Spaltenköpfe schaltet sie auch um. Möglich:");
    // The possible columns come from the table itself, so the explanation follows when a column is
    // added there.
    z(umbrechen(verbunden(SPALTEN), "  #   "));
    z("  spalten:");
    // Ids from the record go through yaml::skalar because they may be any text; the built-in ones
    // are constants and are written bare.
    if (d.spalten) {
        for (const auto& id : *d.spalten) t += fmt::format("    - {}\n", yaml::skalar(id, 4));
    } else {
        for (auto id : STANDARD_SPALTEN) t += fmt::format("    - {}\n", id);
    }
    // Without stored widths the key is left out altogether instead of standing there empty.
    if (!d.breiten.empty()) {
        z("  breiten:");
        for (const auto& [id, b] : d.breiten) t += fmt::format("    {}: {}\n", yaml::skalar_einzeilig(id), ganz(b));
    }
    z("  # Anzahl der Knöpfe unten: 0 (keine Leiste), 6 (F3–F8), 8 (F3–F10),");
    z("  # 10 (F1–F10) oder 12 (F1–F12). Die Tasten wirken auch ohne Knopf.");
    // value_or replaces only a missing value: a stored 0, which means no bar, is written as 0 and
    // does not turn into 10.
    z(fmt::format("  f_leiste: {}", d.f_leiste.value_or(10)));
    z("  # Größen: einheiten (lesbar wie im Dateimanager, 2,1 GB), binaer (Zweierpotenzen,");
    z("  # 2,0 GiB) oder bytes (2.147.483.648). Der Tooltip zeigt immer die Bytes.");
    z(fmt::format("  groesse: {}", wort(d.groesse, "einheiten", 2)));
    z("  # Versteckte Dateien und Ordner zeigen (true) oder ausblenden (false).");
    z("  # Strg+⇧. schaltet bis zum Beenden um, ohne diese Einstellung zu ändern.");
    z(fmt::format("  versteckte: {}", wahr(d.versteckte, false)));
    z("");
    // This section comes complete from the appearance module and is appended as it is, without a
    // line break added by `z`.
    t += aussehen::als_yaml(e.aussehen);
    z("# Befehle auf den F-Tasten, je Taste ohne Zusatz, mit ⇧ (shift_) und mit Alt (alt_).");
    z("# Alle Tasten stehen hier; „keiner“ heißt frei. Tasten mit dem Hinweis „vom System");
    z("# belegt“ fängt die Arbeitsumgebung ab, solange ihr Tastenkürzel eingeschaltet ist");
    z("# (Einstellungen der Arbeitsumgebung → Tastatur). Mögliche Befehle:");
    z(umbrechen(verbunden(BEFEHLE_LISTE), "#   "));
    z("tastenbelegung:");
    // An empty map asks for the first assignment as a template. As soon as the record holds a
    // single key, nullptr is passed, so the user's own assignment is not mixed with that template.
    const auto tasten = ergaenzen::tasten_zeilen(e.tastenbelegung, e.tastenbelegung.empty() ? tasten::erstbelegung : nullptr,
                                                 gesperrt);
    for (const auto& zeile : tasten) t += fmt::format("  {}\n", zeile);
    z("# Leiste mit Sprungmarken über den Reitern. Einträge entstehen auch durch Ziehen");
    z("# eines Ordners auf die Leiste; Klick öffnet in der aktiven Seite, Alt-Klick in der");
    z("# anderen. Ohne „anzeigen“ ist sie sichtbar, sobald es Einträge gibt.");
    z("sprungleiste:");
    // Not set differs from both true and false here: the bar then shows once there are entries. So
    // the key stays a comment instead of being written with a default.
    if (e.sprungleiste.anzeigen) z(fmt::format("  anzeigen: {}", *e.sprungleiste.anzeigen ? "true" : "false"));
    else z("  # anzeigen: true");
    liste(t, "  eintraege", favoriten::zeilen(e.sprungleiste.eintraege, 4));
    z("");
    z("# Favoriten (Strg+D, Strg+1 bis Strg+9) in dieser Reihenfolge.");
    // Favourites that were never set and an emptied list look the same in the file: both give
    // "favoriten: []".
    liste(t, "favoriten", favoriten::zeilen(e.favoriten.value_or(std::vector<favoriten::Favorit>{}), 2));
    z("");
    z("# Update-Suche: beim Start und danach alle so viele Stunden (1 bis 168).");
    z("updates:");
    z(fmt::format("  abstand_stunden: {}", e.updates.abstand_stunden.value_or(24)));
    z("");
    z("# Listen aktualisieren sich von selbst. Netzlaufwerke (SMB …) melden Änderungen");
    z("# anderer Geräte nicht; Larkspan fragt sie deshalb alle so viele Sekunden ab,");
    z("# solange es vorne ist (0 bis 600, 0 schaltet das ab).");
    z("aktualisieren:");
    // A stored 0 survives, because only a missing value becomes 5. That matters, since 0 switches
    // the polling off.
    z(fmt::format("  netz_sekunden: {}", e.aktualisieren.netz_sekunden.value_or(5)));
    z("");
    z("# Packen (F2). Name des Archivs = praefix + Name + suffix + Endung.");
    z("# Platzhalter in praefix und suffix (Groß/klein zählt):");
    z("#   YYYY Jahr, MM Monat, month Monat in Worten, DD Tag, day Wochentag,");
    z("#   hh Stunde (24 h), h Stunde mit am/pm, mm Minute, m Minute ohne Null,");
    z("#   ss Sekunde, s Sekunde ohne Null; - und _ trennen.");
    z("# Alle anderen Zeichen kommen unverändert in den Namen. Ein Buchstabe, der");
    z("# ein Platzhalter ist, bleibt fest in einfachen Anführungszeichen: 'Kopie s'.");
    z("# format: zip, tar.gz, tar.xz, 7z; staerke: schnell, normal, stark, ohne;");
    z("# metadaten: erweiterte Attribute (Tags, Rechte-Listen) mitnehmen. Der Dialog");
    z("# merkt sich die letzte Wahl hier.");
    z("packen:");
    const Packen& p = e.packen;
    z(fmt::format("  praefix: {}", yaml::skalar(p.praefix.value_or(""), 2)));
    z(fmt::format("  suffix: {}", yaml::skalar(p.suffix.value_or(""), 2)));
    // The format is compared and written in lower case, so "ZIP" becomes "zip"; an unknown one
    // falls back to zip. The strength in the next line is checked and written as it stands,
    // without that conversion.
    z(fmt::format("  format: {}", p.format && format_bekannt(klein(*p.format)) ? klein(*p.format) : "zip"));
    z(fmt::format("  staerke: {}", p.staerke && staerke_bekannt(*p.staerke) ? *p.staerke : "normal"));
    z(fmt::format("  metadaten: {}", wahr(p.metadaten, true)));
    z("");
    z("# Entpacken (⇧F2): ordnerstruktur true bildet die Ordner des Archivs nach, false");
    z("# packt alle Dateien direkt ins Ziel; unterordner true legt einen Ordner mit dem");
    z("# Namen des Archivs an. Der Dialog merkt sich die letzte Wahl hier.");
    z("entpacken:");
    z(fmt::format("  ordnerstruktur: {}", wahr(e.entpacken.ordnerstruktur, true)));
    z(fmt::format("  unterordner: {}", wahr(e.entpacken.unterordner, true)));
    z("");
    z("# Mehrfach umbenennen (Alt+F6): Optionen für die Hilfsfunktionen in „Ersetze mit“.");
    z("# zaehler_start und zaehler_stellen für [C] (1 und 3 ergibt 001, 002 …).");
    z("# datum und uhrzeit für [D] und [T], mit den Platzhaltern wie bei packen");
    z("# (YYYY MM DD hh mm ss …). datum_aus: datei (Änderungsdatum) oder jetzt.");
    z("# schreibweise des Ergebnisses: bleibt, klein, gross oder woerter.");
    z("# vorlagen legt der Dialog an („Aktuelles als Vorlage sichern …“).");
    z("umbenennen:");
    // The options come resolved from the record, so no defaults are needed here. The second part
    // of the result is not used.
    const auto [o, _] = e.umbenennen.optionen();
    // The words are picked by the numeric value of `schreibweise`, so their order has to follow
    // the enumerators. A new enumerator needs a word here too; otherwise the index would run past
    // the end of the array.
    static constexpr std::array<std::string_view, 4> SCHREIBWEISEN = {"bleibt", "klein", "gross", "woerter"};
    z(fmt::format("  zaehler_start: {}", o.zaehler_start));
    z(fmt::format("  zaehler_stellen: {}", o.zaehler_stellen));
    z(fmt::format("  datum: {}", yaml::skalar(o.datum, 2)));
    z(fmt::format("  uhrzeit: {}", yaml::skalar(o.uhrzeit, 2)));
    z(fmt::format("  datum_aus: {}", o.datum_aus == UmbenennenOptionen::DatumAus::Jetzt ? "jetzt" : "datei"));
    z(fmt::format("  schreibweise: {}", SCHREIBWEISEN[static_cast<std::size_t>(o.schreibweise)]));
    if (e.umbenennen.vorlagen.empty()) {
        z("  vorlagen: []");
    } else {
        z("  vorlagen:");
        // The four blanks here are the ones vorlagen_zeilen already counted in its columns 6 and
        // 10.
        for (const auto& zeile : vorlagen_zeilen(e.umbenennen.vorlagen)) z("    " + zeile);
    }
    z("");
    z("# Protokoll app.log im Ordner $XDG_STATE_HOME/larkspan (sonst ~/.local/state/larkspan)");
    z("# begrenzen: groesse (ab groesse_mb MB beginnt es neu, das vorige bleibt als");
    z("# app.log.1) oder tage (Einträge älter als so viele Tage fallen weg; als");
    z("# Notbremse beginnt es ab 50 MB trotzdem neu).");
    z("# groesse_mb: 1 bis 100; tage: 1 bis 3650. Es gilt nur der Wert zu begrenzen.");
    z("# stufe: normal; ausfuehrlich (jede Datei, Laufwerke, Rückfragen); fehlersuche");
    z("# (zusätzlich alle 5 s der Stand und jeder Fehlercode, für die Suche nach einem");
    z("# Fehler; enthält Pfade und Namen). fehlersuche_bis: 24h, neustart oder immer.");
    z("# absturzberichte: nach einem Absturz beim nächsten Start melden und protokollieren.");
    z("protokoll:");
    const Protokoll& pr = e.protokoll;
    // Unlike format and strength of packing, a word here is not checked: whatever the record holds
    // is written back, quoted if needed, and only a missing one becomes the default.
    z(fmt::format("  begrenzen: {}", wort(pr.begrenzen, "groesse", 2)));
    z(fmt::format("  groesse_mb: {}", pr.groesse_mb.value_or(2)));
    z(fmt::format("  tage: {}", pr.tage.value_or(30)));
    z(fmt::format("  stufe: {}", wort(pr.stufe, "normal", 2)));
    z(fmt::format("  fehlersuche_bis: {}", wort(pr.fehlersuche_bis, "24h", 2)));
    z(fmt::format("  absturzberichte: {}", wahr(pr.absturzberichte, true)));
    z("");
    z("# Rückfragen vor dem Löschen. papierkorb: vor F8 (In den Papierkorb).");
    z("# Endgültiges Löschen (⇧F8) fragt immer.");
    z("rueckfragen:");
    z(fmt::format("  papierkorb: {}", wahr(e.rueckfragen.papierkorb, true)));
    z("");
    z("# Papierkorb für Netzlaufwerke ohne eigenen: F8 kopiert in den Papierkorb dieses");
    z("# Rechners und löscht dann auf dem Netzlaufwerk. Bis zu so vielen MB; darüber, oder");
    z("# wenn der Platz auf dem Rechner nicht reicht, gibt es nur endgültiges Löschen mit");
    z("# Rückfrage. 0 schaltet das Kopieren ab.");
    z("netz_papierkorb:");
    z(fmt::format("  grenze_mb: {}", e.netz_papierkorb.grenze_mb.value_or(1024)));
    z("");
    z("# Fehler in der Statusleiste. blinken: so oft blinkt die rote Meldung (0 bis 10,");
    z("# 0: aus; wenn die Arbeitsumgebung Animationen abschaltet, nie). ton: Name eines");
    z("# Klangs aus dem freedesktop-Klangthema (/usr/share/sounds/freedesktop; Basso,");
    z("# Funk, Sosumi, Glass, Hero … gehen auch), system für den Hinweiston des Systems,");
    z("# aus für still. Er klingt bei Fehlern und bei Aufträgen, die mit Problemen");
    z("# fertig werden.");
    z("fehler:");
    // The number of blinks is capped when writing: 25 becomes 10, a missing value 3, and 0 stays
    // 0. The explicit template argument is needed because the literal 10 is an int and std::min
    // wants both sides of one type.
    z(fmt::format("  blinken: {}", std::min<std::uint32_t>(e.fehler.blinken.value_or(3), 10)));
    z(fmt::format("  ton: {}", yaml::skalar(e.fehler.ton.value_or("Basso"), 2)));
    z("");
    z("# Server, deren Ordner Larkspan per SFTP zeigt (Laufwerksmenü, Verbindungen).");
    z("# Verbunden wird mit dem ssh des Systems: ~/.ssh/config und known_hosts gelten mit.");
    z("# anmeldung: agent (ssh-agent, auch von 1Password/Bitwarden), schluessel (Datei unter");
    z("# schluessel) oder passwort (wird bei jedem Verbinden gefragt, nie gespeichert).");
    z("# benutzer leer: wie in ~/.ssh/config; verzeichnis leer: Home-Ordner auf dem Server.");
    z("# Anlegen im Formular: Verbindungen öffnen, „+ Eintrag hinzufügen“. Im Text zum Beispiel:");
    z("#   - name: nas-backup");
    z("#     host: nas.fritz.box");
    z("#     port: 22");
    z("#     benutzer: ostler");
    z("#     anmeldung: schluessel");
    z("#     schluessel: ~/.ssh/id_ed25519");
    z("#     verzeichnis: /volume1/BACKUP");
    // The example above is made of comments only; the real entries, or "[]", follow under the key
    // here.
    liste(t, "verbindungen", verbindungen_zeilen(e.verbindungen));
    z("");
    z("# Reihenfolge im Laufwerksmenü, als Pfade: orte (Festplatten und Orte) und cloud");
    z("# (Cloud-Ablagen). Was hier fehlt, kommt ans Ende seines Abschnitts. Ordnen geht");
    z("# auch im Menü mit „Reihenfolge ändern …“; die Verbindungen folgen der Liste oben.");
    z("laufwerksmenue:");
    liste(t, "  orte", pfad_zeilen(e.laufwerksmenue.orte));
    liste(t, "  cloud", pfad_zeilen(e.laufwerksmenue.cloud));
    z("");
    z("# Lage des Hauptfensters je Monitorsatz (x y Breite Höhe, Ursprung unten links");
    z("# am Hauptbildschirm). Larkspan trägt sie selbst ein, sobald das Fenster bewegt");
    z("# oder in der Größe geändert wird; ein gelöschter Eintrag entsteht dabei neu.");
    // The lines of the window positions are moved two further blanks to the right, all by the same
    // amount, so their inner structure stays.
    liste(t, "fenster", einruecken(fenster::zeilen(e.fenster, 2), 2));
    z("");
    z("editor:");
    z("  # Womit F4 (Bearbeiten) Textdateien öffnet: intern (der eigene Editor) oder ein");
    z("  # Programm, z. B. gedit. Dateien, die kein Text sind (Bilder, Audio, PDF …),");
    z("  # öffnet das System wie mit ↩. Die Einstellungen öffnen immer im eigenen Editor.");
    z(fmt::format("  standard: {}", yaml::skalar(e.editor.standard.value_or("intern"), 2)));
    z("");
    z("  # Eigene Programme je Dateiendung (ohne Punkt, Groß-/Kleinschreibung egal);");
    z("  # intern heißt der eigene Editor.");
    z("  endungen:");
    // Without entries the key is followed only by commented examples. They disappear as soon as
    // the record has an entry, since the real ones then take their place.
    if (e.editor.endungen.empty()) {
        z("    # rs: Zed");
        z("    # md: Typora");
        z("    # json: Visual Studio Code");
    } else {
        zuordnung(t, e.editor.endungen);
    }
    z("  # Sprache im eigenen Editor je Endung (ohne Punkt) oder ganzem Dateinamen, wenn");
    z("  # die Erkennung nicht passt: text, yaml, json, xml oder ein Name aus dem");
    z("  # Sprachmenü des Editors (z. B. ini, groovy, Rust). Eigene Grammatiken als");
    z("  # .sublime-syntax-Datei in den Ordner sprachen/ neben dieser Datei legen.");
    z("  sprachen:");
    // Same pattern as for `endungen`: either examples as comments or the entries of the map, never
    // both.
    if (e.editor.sprachen.empty()) {
        z("    # conf: ini");
        z("    # plist: xml");
        z("    # Jenkinsfile: groovy");
    } else {
        zuordnung(t, e.editor.sprachen);
    }
    return t;
}

// Uses the shortcuts the system holds at this moment. The form with two parameters depends on its
// arguments for that list, which allows a fixed one.
std::string als_yaml(const Einstellungen& e) { return als_yaml(e, systemkuerzel::gesperrt()); }

// Makes sure that something stands under the name of the settings file and returns its path. An
// existing file is neither read nor changed, so the call can be repeated at will.
std::expected<std::filesystem::path, lk_vfs::IoFehler> anlegen() {
    const auto pfad = konfig::ordner() / "einstellungen.yaml";
    std::error_code ec;
    // symlink_status does not follow a link: one that leads nowhere counts as present and is not
    // replaced by a fresh file. This matches laden_aus, which reports such a link as an error.
    if (std::filesystem::exists(std::filesystem::symlink_status(pfad, ec))) return pfad;
    auto r = konfig::anlegen(pfad, als_yaml(Einstellungen{}));
    // Between the check and the creation another process may have made the file. That is the
    // wished state, so it counts as success; other errors are passed on.
    if (!r && r.error().art != lk_vfs::IoArt::AlreadyExists) return std::unexpected(std::move(r.error()));
    return pfad;
}

// Works on the text alone and returns the changed text; reading and writing the file is up to
// einstellung_setzen. The order is section, then key, then value, because a key can only be found
// under a section that exists.
std::expected<std::string, std::string> einstellung_im_text(std::string_view text_, std::string_view abschnitt,
                                                            std::string_view schluessel, std::string_view wert) {
    using yaml_baum::Dokument;
    using yaml_baum::Teil;
    std::string text(text_);
    const yaml_baum::Pfad oben{Teil::schluessel(std::string(abschnitt))};
    const yaml_baum::Pfad pfad{Teil::schluessel(std::string(abschnitt)), Teil::schluessel(std::string(schluessel))};
    // Parses the current text at each call, since the steps below may have replaced it. An
    // unreadable text counts as "not there"; its error is reported by the parse further down.
    auto hat = [&text](const yaml_baum::Pfad& p) {
        auto d = Dokument::lesen(text);
        return d && d->knoten(p) != nullptr;
    };
    // The number is the indentation at which the entry is looked for: 0 for a section, 2 for a key
    // inside one. When nothing comes back, the text stays as it was.
    if (!hat(oben))
        if (auto t = ergaenzen::uebernehmen(text, abschnitt, 0)) text = std::move(*t);
    if (!hat(pfad))
        if (auto t = ergaenzen::uebernehmen(text, schluessel, 2)) text = std::move(*t);
    // Parsed once more because the edit must start from the final text, not from the one before
    // the two steps.
    auto d = Dokument::lesen(text);
    if (!d) return std::unexpected(d.error().meldung);
    // A section that is not there is not made up: the value would end in a place nobody reads.
    const yaml_baum::Knoten* a = d->knoten(oben);
    // Both a missing section and a refused edit end as nullopt and give the same message, naming
    // the section.
    auto neu = a ? d->setzen(pfad, wert) : std::nullopt;
    if (!neu) return std::unexpected(fmt::format("Abschnitt {} nicht änderbar", abschnitt));
    return std::move(*neu);
}

// Read, change, write back: the file is created first, so setting a value also works before there
// is one. An error in any step ends the call with its message, and the file is written only in the
// last step.
std::expected<void, std::string> einstellung_setzen(std::string_view abschnitt, std::string_view schluessel,
                                                    std::string_view wert) {
    auto pfad = anlegen();
    if (!pfad) return std::unexpected(pfad.error().anzeige());
    auto text = text_lesen(*pfad);
    if (!text) return std::unexpected(text.error());
    auto neu = einstellung_im_text(*text, abschnitt, schluessel, wert);
    if (!neu) return std::unexpected(neu.error());
    // A value that already stands there leaves the file untouched, without a needless write.
    if (*neu == *text) return {};
    if (auto r = konfig::ersetzen(*pfad, *neu); !r) return std::unexpected(r.error().anzeige());
    return {};
}

}  // namespace einstellungen
