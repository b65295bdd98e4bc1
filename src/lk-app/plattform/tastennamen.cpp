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
    if (!app || app->findChild<Uebersetzer*>(QString(), Qt::FindDirectChildrenOnly)) return;
    QCoreApplication::installTranslator(new Uebersetzer(app));
}

}  // namespace tastennamen
