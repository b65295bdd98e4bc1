// The orderings in the running form: the display comparison for the tree and the mapping rows, and the
// "Sortieren" menu of an object table, which reorders the list in the file by one column as one undoable
// edit (the text stays untouched when the order already holds).
#include <QToolButton>
#include <QVariant>

#include "lk-app/editor/editor.h"
#include "lk-app/formular/abschnitt.h"
#include "lk-app/formular/absicht.h"
#include "lk-app/formular/aktionen.h"
#include "lk-app/formular/formular.h"
#include "lk-app/formular/yaml_formular_ordnung.h"

namespace yaml_formular {

namespace {

void form_sortieren(Formular& f, QWidget* sender) {
    auto* k = qobject_cast<QToolButton*>(sender);
    if (!k) return;
    const QVariant v = k->property(TABELLENWAHL);
    const auto wahl = v.typeId() == QMetaType::QString ? tabellenwahl(v.toString().toStdString()) : std::nullopt;
    const auto feld = f.feld_von(k);
    if (!wahl || !feld) return;
    const yaml_baum::Pfad pfad = feld->pfad;
    f.eingabe_beenden();
    const auto d = f.baumdokument();
    if (!d || !d->wurzel) return;
    const auto ordnung = tabellen_ordnung(*d, pfad, *wahl);
    if (!ordnung) return;
    f.aendern([pfad, o = *ordnung](const yaml_baum::Dokument& d, Absicht&) { return d.liste_ordnen(pfad, o); },
              Absicht::ordnen(pfad, *ordnung));
}

}  // namespace

void ordnung_einrichten() {
    if (!zusaetze().vergleich)
        zusaetze().vergleich = [](std::string_view a, std::string_view b) {
            const auto c = vergleich(a, b);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        };
    if (!Formular::hat_handler(Aktion::Sortieren)) Formular::handler_setzen(Aktion::Sortieren, form_sortieren);
}

}  // namespace yaml_formular
