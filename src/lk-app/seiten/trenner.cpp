/*
 * Shows a separator as a line of text or as a menu section whose title is a disabled entry.
 */
#include "lk-app/seiten/trenner.h"

#include <QAction>
#include <QMenu>

namespace trenner {

std::string anzeige(const std::optional<std::string>& b) {
    if (auto t = beschriftung(b)) return "── " + *t;
    return "────────";
}

void eintragen(QMenu* menue, bool linie, const std::optional<std::string>& titel) {
    if (linie) menue->addSeparator();
    // Without a title only the line, if wanted, is added.
    if (!titel) return;
    QAction* a = menue->addAction(QString::fromStdString(*titel));
    a->setEnabled(false);
    QFont f = a->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    a->setFont(f);
    a->setProperty("lk_abschnitt", true);
}

}  // namespace trenner
