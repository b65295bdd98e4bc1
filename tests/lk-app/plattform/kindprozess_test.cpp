/*
 * Sends one helper program through each way of starting a process and then examines the signal
 * state it left in a file. The table holds the ways, the loop at the end the shared check, so a
 * new way needs only another entry.
 */
#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>
#include <functional>
#include <string>

#include "gemeinsam/signalzustand.h"
#include "gemeinsam/testordner.h"
#include "lk-app/plattform/prozess.h"
#include "lk-app/shell/extern_start.h"
#include "lk-vfs/kindprozess.h"

// Every way the program starts a tool, a desktop program or a desktop query hands it default dispositions
// and an empty mask, though the program itself ignores SIGPIPE and SIGXFSZ.
TEST(Kindprozess, JederWegDesProgrammsStartetWieAusDerShell) {
    namespace fs = std::filesystem;
    struct Weg {
        const char* name;
        std::function<void(const fs::path& datei)> starten;
    };
    const Weg wege[] = {
        {"Werkzeug", [](const fs::path& datei) {
             prozess::Auftrag a;
             a.programm = lktest::STATUS_KOPIERER;
             a.argumente = lktest::status_kopieren(datei);
             auto r = prozess::ausfuehren(a);
             // A failing ASSERT leaves just this lambda; the loop still goes on to the check of
             // the status file.
             ASSERT_TRUE(r) << r.error();
             EXPECT_EQ(r->status, 0) << r->fehler;
         }},
        {"Programm des Schreibtischs", [](const fs::path& datei) {
             // The status file is read right after this returns, so the call must have waited for
             // the helper to end.
             EXPECT_EQ(extern_start::ausfuehren(lktest::STATUS_KOPIERER, lktest::status_kopieren(datei), "/"),
                       std::nullopt);
         }},
        {"QProcess", [](const fs::path& datei) {
             QProcess p;
             // QProcess runs the modifier in the child between fork and exec, where only
             // async-signal-safe calls are allowed.
             p.setChildProcessModifier(kindprozess::im_kind_zuruecksetzen);
             QStringList argumente;
             for (const auto& a : lktest::status_kopieren(datei)) argumente << QString::fromStdString(a);
             p.start(QString::fromStdString(lktest::STATUS_KOPIERER), argumente);
             ASSERT_TRUE(p.waitForFinished(-1));
             EXPECT_EQ(p.exitCode(), 0);
         }},
    };
    for (const auto& w : wege) {
        SCOPED_TRACE(w.name);
        // A fresh folder each round: a status file left by the previous way can't pass for this
        // one's.
        lktest::TestOrdner o;
        {
            lktest::GeerbterZustand geerbt;
            w.starten(o / "status");
        }
        lktest::erwarte_wie_aus_der_shell(lktest::signalzustand(o / "status"));
    }
}
