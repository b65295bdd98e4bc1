// Where an entry of the document lies, for the position display of the form view.
#include <fmt/format.h>

#include "lk-app/editor/editor_teile.h"
#include "lk-app/editor/sprachen/text.h"
#include "lk-app/formular/formular.h"
#include "lk-vfs/lib.h"

namespace editor {

std::string eintrag_text(const yaml_baum::Pfad& pfad, std::string_view name, const yaml_baum::Dokument* d,
                         const std::function<std::size_t(std::size_t)>& zeile) {
    if (pfad.empty()) return std::string(name);
    std::string weg;
    for (const auto& t : pfad) {
        if (!weg.empty()) weg += " › ";
        if (const auto* i = t.als_index()) weg += std::to_string(*i + 1);
        else weg += *t.als_schluessel();
    }
    if (!d || !d->wurzel) return weg;
    // A key stands where its key begins, an item where its node begins.
    const yaml_baum::Knoten* k = &*d->wurzel;
    std::size_t stelle = 0;
    for (const auto& t : pfad) {
        if (const auto* i = t.als_index()) {
            if (k->art != yaml_baum::Art::Liste || *i >= k->elemente.size()) return weg;
            k = &k->elemente[*i];
            stelle = k->start;
        } else {
            if (k->art != yaml_baum::Art::Abbildung) return weg;
            const auto* e = k->eintrag(*t.als_schluessel());
            if (!e) return weg;
            stelle = e->schluessel_start;
            k = &e->wert;
        }
    }
    return fmt::format("{} · Zeile {}", weg, sprachen::text::tausender((zeile ? zeile(stelle) : d->zeile_von(stelle)) + 1));
}

void Editor::eintrag_zeigen(const yaml_baum::Pfad& pfad) {
    // Read through the form, which keeps the document for its next build (the text just changed, often); a long
    // text's document is the form's, as far as it is read, and its lines are the store's.
    const auto d = t_->lager ? t_->form->lager_dokument(false)
                             : t_->form->lesen(text_jetzt(), static_cast<yaml_baum::Format>(sprache_->baum()));
    std::function<std::size_t(std::size_t)> zeile;
    if (t_->lager && d) zeile = [form = t_->form.get(), &d = *d](std::size_t stelle) { return form->lager_zeile(d, stelle); };
    stelle_setzen(eintrag_text(pfad, lk_vfs::utf8_reparieren(sprache::dateiname(pfad_)), d.get(), zeile),
                  "list.bullet.rectangle");
}

}  // namespace editor
