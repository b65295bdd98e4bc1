#pragma once
// The default settings text as it must come out, byte for byte.
#include <string_view>

inline constexpr std::string_view VORGABE_TEXT = R"vorgabe(# Einstellungen von Larkspan (YAML). Einrücken mit Leerzeichen, nicht mit Tab.
# Gesichert wird mit Strg+S; die Änderungen gelten dann sofort.

darstellung:
  # Symbole vor den Einträgen: finder (die farbigen Icons des Dateimanagers) oder
  # einfach (schlichte, einfarbige Symbole; schneller bei Netzlaufwerken).
  symbole: finder
  # Spalten der Dateiliste in dieser Reihenfolge; „name“ ist immer dabei.
  # Rechtsklick auf die Spaltenköpfe schaltet sie auch um. Möglich:
  #   name, endung, groesse, geaendert, erstellt, geoeffnet, hinzugefuegt, status,
  #   rechte, oktal, besitzer, gruppe, flags, acl, xattr, art, uti, belegt,
  #   gepackt, anzahl, linkziel, hardlinks, programm, version, tags, kommentar,
  #   herkunft, quarantaene, icloud, inode
  spalten:
    - name
    - endung
    - groesse
    - geaendert
    - rechte
  # Anzahl der Knöpfe unten: 0 (keine Leiste), 6 (F3–F8), 8 (F3–F10),
  # 10 (F1–F10) oder 12 (F1–F12). Die Tasten wirken auch ohne Knopf.
  f_leiste: 10
  # Größen: einheiten (lesbar wie im Dateimanager, 2,1 GB), binaer (Zweierpotenzen,
  # 2,0 GiB) oder bytes (2.147.483.648). Der Tooltip zeigt immer die Bytes.
  groesse: einheiten
  # Versteckte Dateien und Ordner zeigen (true) oder ausblenden (false).
  # Strg+⇧. schaltet bis zum Beenden um, ohne diese Einstellung zu ändern.
  versteckte: false

# Aussehen der Listen. Farben je Element für die helle und die dunkle Darstellung:
# #rrggbb oder vorlage (aus der gewählten Vorlage). Vorlagen: macos (Farben des
# Systems, folgt der Akzentfarbe), klassisch, kontrast. Eigene Farben bleiben beim
# Wechsel der Vorlage.
aussehen:
  # Profil: eine Vorlage (macos, klassisch, kontrast) oder ein eigenes Profil aus
  # aussehen-profile/; leer heißt keins. Im Formular lässt es sich laden und sichern.
  profil: ''
  # Grundlage der Farben mit dem Wert vorlage.
  vorlage: macos
  farben:
    hintergrund:
      hell: vorlage
      dunkel: vorlage
    wechsel:
      hell: vorlage
      dunkel: vorlage
    text:
      hell: vorlage
      dunkel: vorlage
    ordner:
      hell: vorlage
      dunkel: vorlage
    verweis:
      hell: vorlage
      dunkel: vorlage
    versteckt:
      hell: vorlage
      dunkel: vorlage
    markiert:
      hell: vorlage
      dunkel: vorlage
    cursor:
      hell: vorlage
      dunkel: vorlage
    rahmen:
      hell: vorlage
      dunkel: vorlage
  # Dateien nach Muster einfärben (* und ?, durch Komma getrennt, Groß/klein egal).
  # Die erste passende Regel gilt; markierte Einträge behalten die Markierungsfarbe.
  dateitypen:
    - name: Archive
      muster: '*.zip, *.7z, *.tar, *.tar.*, *.tgz, *.rar'
      hell: '#c45a00'
      dunkel: '#ff9f43'
    - name: Dokumente
      muster: '*.pdf, *.doc, *.docx, *.md, *.txt'
      hell: '#1f7a3a'
      dunkel: '#5fd38a'
    - name: Bilder
      muster: '*.jpg, *.jpeg, *.png, *.heic, *.gif, *.webp'
      hell: '#7a3fb0'
      dunkel: '#c79bff'
    - name: Programme
      muster: '*.app, *.sh, *.command, *.pkg, *.dmg'
      hell: '#b00020'
      dunkel: '#ff6b81'
    - name: Sicherungen
      muster: '*-Backup.*, *.bak'
      hell: '#5a6b7a'
      dunkel: '#9fb3c8'
  # Schriften: system, system_mono (Systemschrift mit fester Breite) oder der Name
  # einer installierten Schrift. reiter: wie_liste nimmt die Schrift der Liste.
  # Größen in Punkt: liste 9–24, reiter 9–15, ansicht 9–24, leisten 10–14.
  # zeilenabstand: kompakt, normal oder weit. Strg++ und Strg+− ändern liste_groesse.
  schriften:
    liste: system
    liste_groesse: 13
    reiter: wie_liste
    reiter_groesse: 11
    ansicht: system_mono
    ansicht_groesse: 12.5
    leisten_groesse: 11
    zeilenabstand: normal
# Befehle auf den F-Tasten, je Taste ohne Zusatz, mit ⇧ (shift_) und mit Alt (alt_).
# Alle Tasten stehen hier; „keiner“ heißt frei. Tasten mit dem Hinweis „vom System
# belegt“ fängt die Arbeitsumgebung ab, solange ihr Tastenkürzel eingeschaltet ist
# (Einstellungen der Arbeitsumgebung → Tastatur). Mögliche Befehle:
#   ansicht, bearbeiten, kopieren, verschieben, umbenennen, mehrfach_umbenennen,
#   umbenennen_rueckgaengig, duplizieren, neuer_ordner, neue_datei, papierkorb,
#   loeschen, packen, entpacken, neu_lesen, suchen, laufwerk_links,
#   laufwerk_rechts, favoriten, pfad_eingeben, versteckte, reiter_neu,
#   reiter_zu, hilfe, terminal, beenden, keiner
tastenbelegung:
  f1: hilfe
  shift_f1: keiner
  alt_f1: laufwerk_links
  f2: packen
  shift_f2: entpacken
  alt_f2: laufwerk_rechts
  f3: ansicht
  shift_f3: keiner
  alt_f3: keiner
  f4: bearbeiten
  shift_f4: neue_datei
  alt_f4: keiner
  f5: kopieren
  shift_f5: duplizieren
  alt_f5: keiner
  f6: verschieben
  shift_f6: umbenennen
  alt_f6: mehrfach_umbenennen
  f7: neuer_ordner
  shift_f7: keiner
  alt_f7: suchen
  f8: papierkorb
  shift_f8: loeschen
  alt_f8: keiner
  f9: terminal
  shift_f9: keiner
  alt_f9: keiner
  f10: beenden
  shift_f10: keiner
  alt_f10: keiner
  f11: keiner
  shift_f11: keiner
  alt_f11: keiner
  f12: keiner
  shift_f12: keiner
  alt_f12: keiner
# Leiste mit Sprungmarken über den Reitern. Einträge entstehen auch durch Ziehen
# eines Ordners auf die Leiste; Klick öffnet in der aktiven Seite, Alt-Klick in der
# anderen. Ohne „anzeigen“ ist sie sichtbar, sobald es Einträge gibt.
sprungleiste:
  # anzeigen: true
  eintraege: []

# Favoriten (Strg+D, Strg+1 bis Strg+9) in dieser Reihenfolge.
favoriten: []

# Update-Suche: beim Start und danach alle so viele Stunden (1 bis 168).
updates:
  abstand_stunden: 24

# Listen aktualisieren sich von selbst. Netzlaufwerke (SMB …) melden Änderungen
# anderer Geräte nicht; Larkspan fragt sie deshalb alle so viele Sekunden ab,
# solange es vorne ist (0 bis 600, 0 schaltet das ab).
aktualisieren:
  netz_sekunden: 5

# Packen (F2). Name des Archivs = praefix + Name + suffix + Endung.
# Platzhalter in praefix und suffix (Groß/klein zählt):
#   YYYY Jahr, MM Monat, month Monat in Worten, DD Tag, day Wochentag,
#   hh Stunde (24 h), h Stunde mit am/pm, mm Minute, m Minute ohne Null,
#   ss Sekunde, s Sekunde ohne Null; - und _ trennen.
# Alle anderen Zeichen kommen unverändert in den Namen. Ein Buchstabe, der
# ein Platzhalter ist, bleibt fest in einfachen Anführungszeichen: 'Kopie s'.
# format: zip, tar.gz, tar.xz, 7z; staerke: schnell, normal, stark, ohne;
# metadaten: erweiterte Attribute (Tags, Rechte-Listen) mitnehmen. Der Dialog
# merkt sich die letzte Wahl hier.
packen:
  praefix: ''
  suffix: ''
  format: zip
  staerke: normal
  metadaten: true

# Entpacken (⇧F2): ordnerstruktur true bildet die Ordner des Archivs nach, false
# packt alle Dateien direkt ins Ziel; unterordner true legt einen Ordner mit dem
# Namen des Archivs an. Der Dialog merkt sich die letzte Wahl hier.
entpacken:
  ordnerstruktur: true
  unterordner: true

# Mehrfach umbenennen (Alt+F6): Optionen für die Hilfsfunktionen in „Ersetze mit“.
# zaehler_start und zaehler_stellen für [C] (1 und 3 ergibt 001, 002 …).
# datum und uhrzeit für [D] und [T], mit den Platzhaltern wie bei packen
# (YYYY MM DD hh mm ss …). datum_aus: datei (Änderungsdatum) oder jetzt.
# schreibweise des Ergebnisses: bleibt, klein, gross oder woerter.
# vorlagen legt der Dialog an („Aktuelles als Vorlage sichern …“).
umbenennen:
  zaehler_start: 1
  zaehler_stellen: 3
  datum: YYYY-MM-DD
  uhrzeit: hh-mm-ss
  datum_aus: datei
  schreibweise: bleibt
  vorlagen: []

# Protokoll app.log im Ordner $XDG_STATE_HOME/larkspan (sonst ~/.local/state/larkspan)
# begrenzen: groesse (ab groesse_mb MB beginnt es neu, das vorige bleibt als
# app.log.1) oder tage (Einträge älter als so viele Tage fallen weg; als
# Notbremse beginnt es ab 50 MB trotzdem neu).
# groesse_mb: 1 bis 100; tage: 1 bis 3650. Es gilt nur der Wert zu begrenzen.
# stufe: normal; ausfuehrlich (jede Datei, Laufwerke, Rückfragen); fehlersuche
# (zusätzlich alle 5 s der Stand und jeder Fehlercode, für die Suche nach einem
# Fehler; enthält Pfade und Namen). fehlersuche_bis: 24h, neustart oder immer.
# absturzberichte: nach einem Absturz beim nächsten Start melden und protokollieren.
protokoll:
  begrenzen: groesse
  groesse_mb: 2
  tage: 30
  stufe: normal
  fehlersuche_bis: 24h
  absturzberichte: true

# Rückfragen vor dem Löschen. papierkorb: vor F8 (In den Papierkorb).
# Endgültiges Löschen (⇧F8) fragt immer.
rueckfragen:
  papierkorb: true

# Papierkorb für Netzlaufwerke ohne eigenen: F8 kopiert in den Papierkorb dieses
# Rechners und löscht dann auf dem Netzlaufwerk. Bis zu so vielen MB; darüber, oder
# wenn der Platz auf dem Rechner nicht reicht, gibt es nur endgültiges Löschen mit
# Rückfrage. 0 schaltet das Kopieren ab.
netz_papierkorb:
  grenze_mb: 1024

# Fehler in der Statusleiste. blinken: so oft blinkt die rote Meldung (0 bis 10,
# 0: aus; wenn die Arbeitsumgebung Animationen abschaltet, nie). ton: Name eines
# Klangs aus dem freedesktop-Klangthema (/usr/share/sounds/freedesktop; Basso,
# Funk, Sosumi, Glass, Hero … gehen auch), system für den Hinweiston des Systems,
# aus für still. Er klingt bei Fehlern und bei Aufträgen, die mit Problemen
# fertig werden.
fehler:
  blinken: 3
  ton: Basso

# Server, deren Ordner Larkspan per SFTP zeigt (Laufwerksmenü, Verbindungen).
# Verbunden wird mit dem ssh des Systems: ~/.ssh/config und known_hosts gelten mit.
# anmeldung: agent (ssh-agent, auch von 1Password/Bitwarden), schluessel (Datei unter
# schluessel) oder passwort (wird bei jedem Verbinden gefragt, nie gespeichert).
# benutzer leer: wie in ~/.ssh/config; verzeichnis leer: Home-Ordner auf dem Server.
# Anlegen im Formular: Verbindungen öffnen, „+ Eintrag hinzufügen“. Im Text zum Beispiel:
#   - name: nas-backup
#     host: nas.fritz.box
#     port: 22
#     benutzer: ostler
#     anmeldung: schluessel
#     schluessel: ~/.ssh/id_ed25519
#     verzeichnis: /volume1/BACKUP
verbindungen: []

# Reihenfolge im Laufwerksmenü, als Pfade: orte (Festplatten und Orte) und cloud
# (Cloud-Ablagen). Was hier fehlt, kommt ans Ende seines Abschnitts. Ordnen geht
# auch im Menü mit „Reihenfolge ändern …“; die Verbindungen folgen der Liste oben.
laufwerksmenue:
  orte: []
  cloud: []

# Lage des Hauptfensters je Monitorsatz (x y Breite Höhe, Ursprung unten links
# am Hauptbildschirm). Larkspan trägt sie selbst ein, sobald das Fenster bewegt
# oder in der Größe geändert wird; ein gelöschter Eintrag entsteht dabei neu.
fenster: []

editor:
  # Womit F4 (Bearbeiten) Textdateien öffnet: intern (der eigene Editor) oder ein
  # Programm, z. B. gedit. Dateien, die kein Text sind (Bilder, Audio, PDF …),
  # öffnet das System wie mit ↩. Die Einstellungen öffnen immer im eigenen Editor.
  standard: intern

  # Eigene Programme je Dateiendung (ohne Punkt, Groß-/Kleinschreibung egal);
  # intern heißt der eigene Editor.
  endungen:
    # rs: Zed
    # md: Typora
    # json: Visual Studio Code
  # Sprache im eigenen Editor je Endung (ohne Punkt) oder ganzem Dateinamen, wenn
  # die Erkennung nicht passt: text, yaml, json, xml oder ein Name aus dem
  # Sprachmenü des Editors (z. B. ini, groovy, Rust). Eigene Grammatiken als
  # .sublime-syntax-Datei in den Ordner sprachen/ neben dieser Datei legen.
  sprachen:
    # conf: ini
    # plist: xml
    # Jenkinsfile: groovy
)vorgabe";
