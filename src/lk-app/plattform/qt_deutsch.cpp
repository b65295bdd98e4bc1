#include "lk-app/plattform/qt_deutsch.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "lk-app/plattform/tastennamen.h"

namespace qt_deutsch {

namespace {

constexpr const char* NAME = "lk_qt_deutsch";

QTranslator* installiert() {
    auto* app = QCoreApplication::instance();
    return app ? app->findChild<QTranslator*>(QString::fromLatin1(NAME), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

void einrichten() {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    if (!installiert()) {
        // The user's own locale does not matter here: the whole interface is German.
        auto* t = new QTranslator(app);
        t->setObjectName(QString::fromLatin1(NAME));
        if (t->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(t);
        } else {
            t->setObjectName(QString());
            delete t;
        }
    }
    // Installed after Qt's texts, so that the program's spelling of key combinations is asked first.
    tastennamen::einrichten();
}

bool qt_texte_da() { return installiert() != nullptr; }

}  // namespace qt_deutsch
