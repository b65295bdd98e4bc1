/*
 * Builds the header menu from the column table, taking columns in table order within each group.
 * Groups 0 to 2 sit directly in the menu under disabled headings, groups 3 to 5 become submenus,
 * then come the two resets and the legend. Ticks are set from the given list while building, and a
 * click merely reports to the Handler, so the caller has to change the columns.
 */
#include "lk-app/seiten/spaltenmenue.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

#include "lk-app/plattform/texte.h"

namespace spaltenmenue {

namespace {

QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Group titles name the other platform's file manager; this platform's word stands in.
QString gruppen_titel(std::uint8_t g) { return QString::fromStdString(texte::linux_form(spalten::GRUPPEN_TITEL[g])); }

}  // namespace

QAction* eintrag(Spalte s, const std::vector<Spalte>& gezeigt, QObject* eltern) {
    const auto& b = spalten::beschreibung(s);
    auto titel = qtext(b.titel);
    if (b.je_datei) titel += QStringLiteral("  ◔");
    auto* a = new QAction(titel, eltern);
    a->setCheckable(true);
    // Name is ticked even when the list lacks it; being disabled below, it can't be clicked away.
    a->setChecked(std::find(gezeigt.begin(), gezeigt.end(), s) != gezeigt.end() || s == Spalte::name);
    a->setEnabled(s != Spalte::name);
    a->setData(qtext(b.id));
    return a;
}

QMenu* bauen(const std::vector<Spalte>& gezeigt, const Handler& h, QWidget* eltern) {
    auto* menue = new QMenu(eltern);
    auto spalten_von = [&](std::uint8_t gruppe, QMenu* ziel) {
        for (const auto& b : spalten::alle()) {
            if (b.gruppe != gruppe) continue;
            auto* a = eintrag(b.spalte, gezeigt, ziel);
            // The Handler is captured by value, so the menu may outlive the caller's copy. The
            // action is a child of the receiving menu, which keeps the captured pointer valid as
            // long as the connection exists.
            QObject::connect(a, &QAction::triggered, ziel, [h, a] {
                if (h.umschalten) h.umschalten(a->data());
            });
            ziel->addAction(a);
        }
    };
    for (std::uint8_t g = 0; g < 3; ++g) {
        if (g) menue->addSeparator();
        auto* titel = menue->addAction(gruppen_titel(g));
        titel->setEnabled(false);
        spalten_von(g, menue);
    }
    menue->addSeparator();
    for (std::uint8_t g = 3; g < 6; ++g) {
        auto* unter = menue->addMenu(gruppen_titel(g));
        spalten_von(g, unter);
    }
    menue->addSeparator();
    auto* zurueck = menue->addAction(QStringLiteral("Breiten zurücksetzen"));
    QObject::connect(zurueck, &QAction::triggered, menue, [h] {
        if (h.breiten_zurueck) h.breiten_zurueck();
    });
    auto* standard = menue->addAction(QStringLiteral("Standard wiederherstellen"));
    QObject::connect(standard, &QAction::triggered, menue, [h] {
        if (h.standard) h.standard();
    });
    menue->addAction(QString::fromUtf8(LEGENDE))->setEnabled(false);
    return menue;
}

}  // namespace spaltenmenue
