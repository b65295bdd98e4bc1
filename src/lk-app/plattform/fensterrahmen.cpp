#include "lk-app/plattform/fensterrahmen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QString>
#include <QWidget>

#include <algorithm>

#include "lk-app/einstellungen/konfig.h"

namespace fensterrahmen {

std::string datei() { return (konfig::zustands_ordner() / "fenster.ini").string(); }

bool laden(QWidget& fenster, std::string_view name) {
    QSettings speicher(QString::fromStdString(datei()), QSettings::IniFormat);
    const QByteArray rahmen = speicher.value(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))).toByteArray();
    if (rahmen.isEmpty() || !fenster.restoreGeometry(rahmen)) return false;
    // A frame that no screen holds (its screen is gone, or smaller now) comes onto the screen under its middle,
    // else the main one, as large as it has room for.
    QRect r = fenster.geometry();
    const QScreen* schirm = QGuiApplication::screenAt(r.center());
    if (!schirm) schirm = QGuiApplication::primaryScreen();
    if (!schirm) return true;
    const QRect platz = schirm->availableGeometry();
    if (platz.contains(r)) return true;
    r.setSize(r.size().boundedTo(platz.size()).expandedTo(fenster.minimumSize()));
    r.moveLeft(std::clamp(r.left(), platz.left(), std::max(platz.left(), platz.right() - r.width() + 1)));
    r.moveTop(std::clamp(r.top(), platz.top(), std::max(platz.top(), platz.bottom() - r.height() + 1)));
    fenster.setGeometry(r);
    return true;
}

void sichern(const QWidget& fenster, std::string_view name) {
    if (!fenster.isVisible() || fenster.isMinimized() || fenster.isFullScreen()) return;
    QSettings speicher(QString::fromStdString(datei()), QSettings::IniFormat);
    speicher.setValue(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), fenster.saveGeometry());
}

}  // namespace fensterrahmen
