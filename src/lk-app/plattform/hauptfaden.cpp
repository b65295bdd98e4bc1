#include "lk-app/plattform/hauptfaden.h"

#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "lk-app/einstellungen/protokoll.h"

namespace hauptfaden {

namespace {

[[noreturn]] void abbrechen(const char* grund) {
    std::fprintf(stderr, "Larkspan: %s\n", grund);
    std::fflush(stderr);
    protokoll::schreiben(grund);
    std::abort();
}

}  // namespace

bool ist_hauptfaden() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void posten(std::function<void()> arbeit) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        // Before the application exists or after it ended there is no main loop to run it.
        protokoll::schreiben("hauptfaden::posten ohne Anwendung: Arbeit verworfen");
        return;
    }
    QMetaObject::invokeMethod(app, std::move(arbeit), Qt::QueuedConnection);
}

void ausfuehren_und_warten(std::function<void()> arbeit) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) abbrechen("hauptfaden::ausfuehren_und_warten ohne Anwendung aufgerufen");
    // On the main thread the blocking call would wait for itself for ever.
    if (QThread::currentThread() == app->thread())
        abbrechen("hauptfaden::ausfuehren_und_warten auf dem Hauptfaden aufgerufen (Verklemmung)");
    QMetaObject::invokeMethod(app, std::move(arbeit), Qt::BlockingQueuedConnection);
}

}  // namespace hauptfaden
