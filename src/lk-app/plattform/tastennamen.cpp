#include "lk-app/plattform/tastennamen.h"

#include <QCoreApplication>
#include <QTranslator>

#include <cstring>

namespace tastennamen {

namespace {

// Qt spells a combination as its modifier names joined by a "+" of the same context; the program's texts
// write "Strg+", "Alt+" and a bare "⇧" in front of the key. The key names themselves stay.
class Uebersetzer : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* kontext, const char* text, const char* unterscheidung, int n) const override {
        (void)unterscheidung;
        (void)n;
        if (!kontext || !text || std::strcmp(kontext, "QShortcut") != 0) return {};
        if (std::strcmp(text, "Ctrl") == 0) return QStringLiteral("Strg+");
        if (std::strcmp(text, "Alt") == 0) return QStringLiteral("Alt+");
        if (std::strcmp(text, "Shift") == 0) return QStringLiteral("⇧");
        if (std::strcmp(text, "Meta") == 0) return QStringLiteral("Meta+");
        if (std::strcmp(text, "+") == 0) return QStringLiteral("");
        return {};
    }
};

}  // namespace

void einrichten() {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    // The translator installed last is asked first: ours goes (back) on top, over Qt's own German
    // spelling ("Strg+Umschalt+Tab").
    // Found by name: without a meta-object of its own, a search by class would take any translator.
    const QString name = QStringLiteral("lk_tastennamen");
    auto* u = app->findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly);
    if (u) {
        QCoreApplication::removeTranslator(u);
    } else {
        u = new Uebersetzer(app);
        u->setObjectName(name);
    }
    QCoreApplication::installTranslator(u);
}

}  // namespace tastennamen
