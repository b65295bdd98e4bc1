// The start-up cleaning of connection and favourite entries on a commented settings text.
#include "lk-app/shell/start.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gemeinsam/testordner.h"
#include "lk-app/einstellungen/konfig.h"

namespace {

// Entries without art lose freigabe when it is empty but keep it when it has a value; under art
// smb, port goes even with a value. The match is case-sensitive, so the entry with SMB keeps its
// port.
const std::string VORHER = R"(# Meine Einstellungen
verbindungen:
  # Der NAS im Keller
  - name: nas
    host: nas.local
    benutzer: ich
    verzeichnis: /
    port: 22
    anmeldung: agent
    freigabe:            # leer: gehört nicht zu sftp
  - name: alt
    host: h
    benutzer: u
    verzeichnis: /
    port: 22
    anmeldung: agent
    freigabe: daten      # mit Wert: bleibt
  - name: share
    host: h
    benutzer: u
    verzeichnis: /
    art: smb
    freigabe: daten
    port: 445            # gehört nicht zu smb: geht auch mit Wert
  - name: gross
    art: SMB
    freigabe: daten
    port: 22
  - name: kommentiert
    # frei zwischen den Schlüsseln
    art: trenner
favoriten:
  - name: a
    pfad: /a
    art: ordner
)";

// Where art moves, it becomes the first key of its entry. The last connection stays as it was,
// with the comment line between its keys still in place.
const std::string NACHHER = R"(# Meine Einstellungen
verbindungen:
  # Der NAS im Keller
  - name: nas
    host: nas.local
    benutzer: ich
    verzeichnis: /
    port: 22
    anmeldung: agent
  - name: alt
    host: h
    benutzer: u
    verzeichnis: /
    port: 22
    anmeldung: agent
    freigabe: daten      # mit Wert: bleibt
  - art: smb
    name: share
    host: h
    benutzer: u
    verzeichnis: /
    freigabe: daten
  - art: SMB
    name: gross
    freigabe: daten
    port: 22
  - name: kommentiert
    # frei zwischen den Schlüsseln
    art: trenner
favoriten:
  - art: ordner
    name: a
    pfad: /a
)";

TEST(StartAufraeumen, KommentierteEinstellungen) {
    const auto r = start::verbindungen_aufraeumen(VORHER);
    EXPECT_EQ(r.text, NACHHER);
    // Two dropped keys (freigabe of nas, port of share) and three moved art keys (share, gross and
    // the favourite) make five.
    EXPECT_EQ(r.aenderungen, 5u);
    // Cleaning its own result must change nothing, or each start would rewrite the file.
    const auto nochmal = start::verbindungen_aufraeumen(NACHHER);
    EXPECT_EQ(nochmal.aenderungen, 0u);
    EXPECT_EQ(nochmal.text, NACHHER);
    // Text that cannot be parsed counts no changes.
    EXPECT_EQ(start::verbindungen_aufraeumen("verbindungen: [\n").aenderungen, 0u);
}

TEST(StartAufraeumen, DateiUndProtokollzeile) {
    // The folder must exist before the file can be written, and no settings file may be left in
    // it, since the first call expects none.
    std::filesystem::create_directories(konfig::ordner());
    const auto datei = konfig::ordner() / "einstellungen.yaml";
    EXPECT_EQ(start::verbindungen_beim_start(), std::nullopt);  // no file: nothing to do
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call reads it.
    std::ofstream(datei) << VORHER;
    EXPECT_EQ(start::verbindungen_beim_start(), "Verbindungen aufgeräumt: 5 Felder entfernt, die zur Art nicht passen");
    EXPECT_EQ(lktest::lesen(datei), NACHHER);
    const auto zeit = std::filesystem::last_write_time(datei);
    EXPECT_EQ(start::verbindungen_beim_start(), std::nullopt);  // nothing changed: no write, no line
    EXPECT_EQ(std::filesystem::last_write_time(datei), zeit);
}

}  // namespace
