#include "lk-app/plattform/fensterrahmen.h"

#include <QSettings>
#include <QString>
#include <QWidget>

#include "lk-app/einstellungen/konfig.h"

namespace fensterrahmen {

std::string datei() { return (konfig::zustands_ordner() / "fenster.ini").string(); }

bool laden(QWidget& fenster, std::string_view name) {
    QSettings speicher(QString::fromStdString(datei()), QSettings::IniFormat);
    const QByteArray rahmen = speicher.value(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))).toByteArray();
    return !rahmen.isEmpty() && fenster.restoreGeometry(rahmen);
}

void sichern(const QWidget& fenster, std::string_view name) {
    if (!fenster.isVisible() || fenster.isMinimized() || fenster.isFullScreen()) return;
    QSettings speicher(QString::fromStdString(datei()), QSettings::IniFormat);
    speicher.setValue(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), fenster.saveGeometry());
}

}  // namespace fensterrahmen
