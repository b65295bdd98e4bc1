// The one executable: the askpass helper for ssh, an editor process, or the file manager.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "lk-app/controller.h"
#include "lk-app/panel.h"
#include "lk-app/protokoll.h"

// Role dispatch of the helpers that arrive with their own work: each returns an exit code when the process
// plays its role, nothing otherwise.
#if __has_include("lk-app/sshfragen.h")
#include "lk-app/sshfragen.h"
#define LK_ROLLE_SSHFRAGEN 1
#endif
#if __has_include("lk-app/editorrolle.h")
#include "lk-app/editorrolle.h"
#define LK_ROLLE_EDITOR 1
#endif

namespace {

bool auf_hauptfaden() { return ::syscall(SYS_gettid) == ::getpid(); }

std::string heimordner() {
    const char* h = std::getenv("HOME");
    return (h && *h) ? std::string(h) : std::string("/");
}

// The nearest folder that exists, walking up from a path.
std::string vorhandener_ordner(std::string pfad) {
    for (;;) {
        auto e = lk_vfs::eintrag_fuer(pfad, seite::letzter_teil(pfad));
        if (e && e->ist_ordner()) return pfad;
        auto eltern = seite::eltern(pfad);
        if (!eltern) return "/";
        pfad = *eltern;
    }
}

std::string absolut(const std::string& pfad) {
    if (pfad.starts_with('/')) return pfad;
    char puffer[4096];
    if (::getcwd(puffer, sizeof puffer)) return seite::verbinden(puffer, pfad);
    return pfad;
}

}  // namespace

int main(int argc, char** argv) {
    // 1. Roles, before anything else.
    if (std::getenv("LK_ASKPASS_SOCKET")) {
#ifdef LK_ROLLE_SSHFRAGEN
        if (auto code = sshfragen::hilfsrolle()) return *code;
#else
        std::fputs("Larkspan: die Passwortabfrage für ssh ist in dieser Fassung noch nicht eingebaut\n", stderr);
        return 1;
#endif
    }
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) != "--editor") continue;
#ifdef LK_ROLLE_EDITOR
        if (auto code = editorrolle::starten()) return *code;
#else
        std::fputs("Larkspan: der Editor ist in dieser Fassung noch nicht eingebaut\n", stderr);
        return 1;
#endif
    }
    if (!auf_hauptfaden()) {
        std::fputs("Larkspan muss auf dem Hauptthread starten\n", stderr);
        return 1;
    }

    // 2. Application, controller, menu bar and window.
    QApplication app(argc, argv);
    QApplication::setApplicationName("Larkspan");
    QApplication::setApplicationVersion(LK_VERSION);
    QApplication::setDesktopFileName("larkspan");
    LKController c;
    c.fenster_bauen();
    // 3. The controller becomes reachable for main-queue work.
    controller_setzen(&c);

    // 4. Home folder, start folders, log.
    const std::string heim = heimordner();
    std::vector<std::string> start;
    for (int i = 1; i < argc && start.size() < 2; ++i) start.push_back(argv[i]);
    c.seiten_aus_zustand = start.empty();
    protokoll::start(LK_VERSION);

    // 6. Settings applied (the bar's count until the settings record is wired in), pages loaded.
    c.leiste_anzahl_setzen(10);
    std::array<std::string, 2> ordner{heim, heim};
    for (std::size_t s = 0; s < start.size(); ++s) {
        const std::string p = start[s].starts_with("/sftp:") ? start[s] : absolut(start[s]);
        ordner[s] = p.starts_with("/sftp:") ? p : vorhandener_ordner(p);
    }
    for (int s = 0; s < 2; ++s) {
        c.seite(s).reiter = {Reiter{ordner[static_cast<std::size_t>(s)], nullptr}};
        c.seite(s).reiter_index = 0;
        c.laden_oder_melden(s, ordner[static_cast<std::size_t>(s)], std::nullopt);
    }
    QMainWindow* fenster = c.fenster();
    fenster->show();
    fenster->raise();
    fenster->activateWindow();
    c.aktivieren(0);
    c.seite(0).ansicht->fokus();

    // A picture of the window for checks in a virtual display: LARKSPAN_FOTO=<file.png>.
    if (const char* foto = std::getenv("LARKSPAN_FOTO")) {
        QString datei = QString::fromLocal8Bit(foto);
        QTimer::singleShot(1500, fenster, [fenster, datei] { fenster->grab().save(datei); });
    }

    // 7. The event loop; closing the window ends it.
    return app.exec();
}
