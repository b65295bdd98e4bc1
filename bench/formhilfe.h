#pragma once
// What the form benches share: the fields they type into.
#include <QLineEdit>

#include <vector>

#include "lk-app/formular/formular.h"
#include "lk-app/formular/yaml_formular.h"

namespace formhilfe {

// The section's text fields of values that are there, editable and unbounded, in page order.
inline std::vector<QLineEdit*> textfelder(yaml_formular::Formular& f) {
    std::vector<QLineEdit*> aus;
    for (QLineEdit* l : f.ansicht()->findChildren<QLineEdit*>()) {
        const auto x = f.feld_von(l);
        if (x && x->zweck == yaml_formular::Zweck::Wert && !x->fehlt && !l->isReadOnly() && !x->minimum && !x->maximum)
            aus.push_back(l);
    }
    return aus;
}

}  // namespace formhilfe
