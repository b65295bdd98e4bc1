/*
 * Gathers the searchable words of one section into a single text, one piece per line. The pieces
 * come in a fixed order: the trimmed title, the schema's words on the section and its properties,
 * then the members that the document itself holds as rows. Schema and document are looked up
 * independently by the same path, so either may be missing and the other still contributes.
 */
#include "lk-app/formular/yaml_formular_suche.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "lk-app/dokumente/schema.h"
#include "lk-app/formular/werte.h"
#include "lk-vfs/lib.h"

namespace yaml_formular {

using yaml_baum::Art;
using yaml_baum::Knoten;

namespace {

void titel_und_beschreibung(const schema::Schema& s, const schema::Json& k, std::vector<std::string>& teile) {
    // References are resolved first, so the words come from the schema node that is pointed to; an
    // absent title or description adds no piece.
    const schema::Info i = s.info(s.aufloesen(k));
    if (i.titel) teile.push_back(*i.titel);
    if (i.beschreibung) teile.push_back(*i.beschreibung);
}

// The section's node, by the rules of the search (a list takes an index, a mapping its first such key).
const Knoten* abschnitt(const yaml_baum::Dokument& d, const yaml_baum::Pfad& pfad) {
    // An empty path yields the root. A step of the wrong kind, an index past the end or an unknown
    // key ends the walk with null, as does any step below a scalar.
    if (!d.wurzel) return nullptr;
    const Knoten* k = &*d.wurzel;
    for (const auto& t : pfad) {
        if (k->art == Art::Liste) {
            const auto* i = t.als_index();
            if (!i || *i >= k->elemente.size()) return nullptr;
            k = &k->elemente[*i];
        } else if (k->art == Art::Abbildung) {
            const auto* name = t.als_schluessel();
            const yaml_baum::Eintrag* e = name ? k->eintrag(*name) : nullptr;
            if (!e) return nullptr;
            k = &e->wert;
        } else {
            return nullptr;
        }
    }
    return k;
}

}  // namespace

std::string suchtext(const yaml_baum::Dokument& d, const schema::Schema* s, const yaml_baum::Pfad& pfad,
                     std::string_view titel) {
    std::vector<std::string> teile;
    teile.emplace_back(lk_vfs::ohne_leerraum(titel));
    const schema::Json* sk = s ? schema_knoten(*s, pfad) : nullptr;
    if (sk) {
        titel_und_beschreibung(*s, *sk, teile);
        const schema::Json& aufgeloest = s->aufloesen(*sk);
        if (aufgeloest.is_object()) {
            const auto it = aufgeloest.find("properties");
            if (it != aufgeloest.end() && it->is_object()) {
                // Property names count even if the document does not use them, so a search can
                // find the section where a key could be added.
                for (const auto& [name, eigen] : it->items()) {
                    teile.push_back(name);
                    titel_und_beschreibung(*s, eigen, teile);
                }
            }
        }
    }
    const Knoten* k = abschnitt(d, pfad);
    if (k && k->art == Art::Abbildung) {
        // One working path serves all members: each key is pushed for its schema lookup and popped
        // again, which keeps the prefix equal to pfad.
        yaml_baum::Pfad glied = pfad;
        for (const auto& e : k->eintraege) {
            const Knoten& w = e.wert;
            const bool zeile = w.art == Art::Skalar || w.art == Art::Null ||
                               ((w.art == Art::Abbildung || w.art == Art::Liste) && w.fluss);
            // Block-style mappings and lists are passed over; flow-style ones count as rows but
            // add no value text, only key, comment and schema words.
            if (!zeile) continue;
            teile.push_back(e.schluessel);
            if (w.art == Art::Skalar) teile.push_back(w.text);
            auto kommentar = d.kommentar_ueber(d.zeile_von(e.schluessel_start));
            // The comment behind the value is used only when none stands above the key.
            if (!kommentar) kommentar = d.kommentar_dahinter(w);
            if (kommentar) teile.push_back(std::move(*kommentar));
            if (s) {
                glied.push_back(yaml_baum::Teil::schluessel(e.schluessel));
                if (const schema::Json* gk = schema_knoten(*s, glied)) titel_und_beschreibung(*s, *gk, teile);
                glied.pop_back();
            }
        }
    }
    std::string aus;
    for (std::size_t i = 0; i < teile.size(); ++i) {
        if (i > 0) aus += '\n';
        aus += teile[i];
    }
    return aus;
}

}  // namespace yaml_formular
