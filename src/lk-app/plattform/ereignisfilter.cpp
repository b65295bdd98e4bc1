/*
 * Compares addresses with the root and a freshly collected list of its descendants, so a widget
 * added later is found too.
 */
#include "lk-app/plattform/ereignisfilter.h"

#include <QWidget>

namespace ereignisfilter {

QWidget* eigenes_widget(const QWidget& wurzel, const QObject* o) {
    if (!o) return nullptr;
    if (o == &wurzel) return const_cast<QWidget*>(&wurzel);
    for (QWidget* k : wurzel.findChildren<QWidget*>())
        if (k == o) return k;
    return nullptr;
}

}  // namespace ereignisfilter
