// The main window's frame per set of screens: saved 2 s after the last move or resize and at quit, restored at
// start and whenever the screens change.
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

#include <fmt/format.h>

#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/fenster.h"
#include "lk-app/shell/hauptfenster.h"

namespace {

fenster::Rahmen rahmen(const QRect& r) {
    return {static_cast<double>(r.x()), static_cast<double>(r.y()), static_cast<double>(r.width()),
            static_cast<double>(r.height())};
}

std::optional<fenster::Rahmen> primaer() {
    QScreen* p = QGuiApplication::primaryScreen();
    if (!p) return std::nullopt;
    return rahmen(p->geometry());
}

}  // namespace

// The window's content area is what is stored: the window manager adds its decoration only once the window
// is shown, so a frame with decoration could not be given back before that without the window growing by its
// title bar at every start.
void LKController::fenster_sichern() {
    if (!ui_) return;
    QMainWindow* f = ui_->fenster;
    if (!f->isVisible() || f->isMinimized() || f->isFullScreen()) return;
    const auto p = primaer();
    if (!p) return;
    const std::string satz = fenster::monitorsatz();
    const std::string text = fenster::text(fenster::aus_qt(rahmen(f->geometry()), *p));
    auto fehler = [](std::string_view m) { protokoll::schreiben(fmt::format("Fensterlage nicht gesichert: {}", m)); };
    const auto pfad = einstellungen::anlegen();
    if (!pfad) return fehler(pfad.error().anzeige());
    const auto alt = einstellungen::text_lesen(*pfad);
    if (!alt) return fehler(alt.error());
    const auto neu = fenster::eintragen(*alt, satz, text);
    if (!neu) return fehler(neu.error());
    if (!*neu) return;
    if (auto r = konfig::ersetzen(*pfad, **neu); !r) return fehler(r.error().anzeige());
    protokoll::schreiben(fmt::format("Fensterlage {} für {}", text, satz));
}

void LKController::fenster_spaeter_sichern() {
    if (!ui_ || fenster_setzen_) return;
    const std::uint64_t nummer = ++fenster_sicher_nummer_;
    zeitgeber_->einmal(std::chrono::milliseconds(2000), [this, nummer] {
        if (nummer == fenster_sicher_nummer_) fenster_sichern();
    });
}

void LKController::fenster_lage_setzen() {
    if (!ui_) return;
    const auto p = primaer();
    if (!p) return;
    const std::string satz = fenster::monitorsatz();
    std::vector<fenster::Rahmen> sichtbar;
    for (QScreen* s : QGuiApplication::screens()) sichtbar.push_back(fenster::aus_qt(rahmen(s->availableGeometry()), *p));
    std::vector<fenster::Lage> liste;
    if (auto e = einstellungen::laden()) liste = e->fenster;
    fenster_setzen_ = true;
    ++fenster_sicher_nummer_;  // a pending save is dropped
    // Without a usable entry the window keeps the frame it has (there is no older store to fall back on).
    if (auto r = fenster::fuer(liste, satz); r && fenster::erreichbar(*r, sichtbar)) {
        const fenster::Rahmen q = fenster::nach_qt(*r, *p);
        ui_->fenster->setGeometry(static_cast<int>(q.x), static_cast<int>(q.y), static_cast<int>(q.breite),
                                  static_cast<int>(q.hoehe));
    } else if (QScreen* bild = QGuiApplication::primaryScreen()) {
        // A new window is as wide as the function-key labels need in the font in use (the default size was
        // made for another platform's narrower font), within the screen.
        const int rand = ui_->fenster->width() - ui_->inhalt->width();
        const int breite = std::min(leiste_noetig(), bild->availableGeometry().width() - rand);
        if (breite > ui_->inhalt->width()) ui_->fenster->resize(breite + rand, ui_->fenster->height());
    }
    fenster_setzen_ = false;
}

void LKController::bildschirme_geaendert() {
    protokoll::schreiben(fmt::format("Bildschirme: {}", fenster::monitorsatz()));
    fenster_lage_setzen();
}

// One change of the screens arrives as several signals (added, primary changed, geometries); it is handled
// once, after they are all in. A panel that only narrows the free area is no change of the screen set.
void LKController::bildschirme_verbinden() {
    auto spaeter = [this] {
        if (bildschirme_gemeldet_) return;
        bildschirme_gemeldet_ = true;
        QMetaObject::invokeMethod(this, [this] {
            bildschirme_gemeldet_ = false;
            bildschirme_geaendert();
        }, Qt::QueuedConnection);
    };
    auto beobachten = [this, spaeter](QScreen* s) {
        connect(s, &QScreen::geometryChanged, this, spaeter);
    };
    for (QScreen* s : QGuiApplication::screens()) beobachten(s);
    connect(qApp, &QGuiApplication::screenAdded, this, [spaeter, beobachten](QScreen* s) {
        beobachten(s);
        spaeter();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, spaeter);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, spaeter);
}
