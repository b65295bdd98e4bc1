/*
 * Brings the connection and favourite entries of the settings text into shape, one change per
 * round. Each helper looks at a parsed document and returns the whole new text after its first
 * successful change, or nothing. verbindungen_aufraeumen parses that text afresh and asks again,
 * removals before reorderings, until no helper has anything left to change.
 * verbindungen_beim_start puts the reading and replacing of the file around this and turns the
 * outcome into a log line.
 */
#include "lk-app/shell/start.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "lk-app/dokumente/schema.h"
#include "lk-app/einstellungen/konfig.h"

namespace start {

namespace {

using yaml_baum::Art;
using yaml_baum::Dokument;
using yaml_baum::Pfad;
using yaml_baum::Teil;

const schema::Schema& eingebaut() {
    static const schema::Schema s = [] {
        auto r = schema::Schema::aus_text(schema::einstellungen_schema::text(), "eingebaut");
        if (!r) {
            // Part of the program: a schema that does not read is a defect, not a user error.
            std::fputs("Larkspan: eingebautes Schema\n", stderr);
            std::abort();
        }
        return *r;
    }();
    return s;
}

// One removal of a key that does not belong to its entry's kind, or nothing.
std::optional<std::string> eine_entfernung(const Dokument& d, const schema::Json& element) {
    const yaml_baum::Knoten* liste = d.knoten({Teil::schluessel("verbindungen")});
    if (!liste || liste->art != Art::Liste) return std::nullopt;
    for (std::size_t i = 0; i < liste->elemente.size(); ++i) {
        const yaml_baum::Knoten& e = liste->elemente[i];
        if (e.art != Art::Abbildung) continue;
        // Where the schema cannot settle which keys apply to an entry, none of them may count as
        // left over.
        if (eingebaut().bedingung_unklar(element, &e)) continue;
        const auto* art = e.eintrag("art");
        const bool smb = art && art->wert.art == Art::Skalar && art->wert.text == "smb";
        for (const auto& k : eingebaut().inaktive(element, &e)) {
            const auto* x = e.eintrag(k);
            // In an smb entry an inactive key goes whatever its value; in an entry of another kind
            // it goes only when its value is null, so a filled-in value stays.
            if (!x || !(smb || x->wert.ist_null())) continue;
            // Returns at the first success, because the nodes and indices belong to the old text.
            // A removal that fails just moves on to the next key.
            if (auto neu = d.entfernen({Teil::schluessel("verbindungen"), Teil::index(i), Teil::schluessel(k)})) return neu;
        }
    }
    return std::nullopt;
}

// One entry of `liste` whose `art` is not its first key, reordered; or nothing.
std::optional<std::string> eine_ordnung(const Dokument& d, const char* liste_name) {
    const yaml_baum::Knoten* liste = d.knoten({Teil::schluessel(liste_name)});
    if (!liste || liste->art != Art::Liste) return std::nullopt;
    for (std::size_t i = 0; i < liste->elemente.size(); ++i) {
        const Pfad p{Teil::schluessel(liste_name), Teil::index(i)};
        const auto g = d.glieder(p);
        if (!g || g->empty()) continue;
        bool kommentar = false;
        std::optional<std::size_t> art;
        for (std::size_t k = 0; k < g->size(); ++k) {
            if ((*g)[k].art == yaml_baum::GliedArt::Kommentar) kommentar = true;
            if ((*g)[k].art == yaml_baum::GliedArt::Schluessel && (*g)[k].text == "art" && !art) art = k;
        }
        if (kommentar || !art || *art == 0) continue;
        // With `art` at position 2 of 4 the order becomes 2, 0, 1, 3: the other parts keep their
        // sequence.
        std::vector<std::size_t> ordnung{*art};
        for (std::size_t k = 0; k < g->size(); ++k)
            if (k != *art) ordnung.push_back(k);
        if (auto neu = d.glieder_ordnen(p, ordnung)) return neu;
    }
    return std::nullopt;
}

}  // namespace

Aufgeraeumt verbindungen_aufraeumen(std::string_view text_ein) {
    Aufgeraeumt r{std::string(text_ein), 0};
    const schema::Schema& s = eingebaut();
    const schema::Json* liste = s.kind_in(s.aufloesen(s.wurzel()), "verbindungen", 0);
    const schema::Json* element = liste ? s.element(*liste) : nullptr;
    for (;;) {
        auto d = Dokument::lesen(r.text);
        if (!d) return r;
        std::optional<std::string> neu;
        if (element) neu = eine_entfernung(*d, *element);
        if (!neu) neu = eine_ordnung(*d, "verbindungen");
        if (!neu) neu = eine_ordnung(*d, "favoriten");
        // The comparison ends the loop even if a helper hands back the same text; without it such
        // a result would repeat for ever.
        if (!neu || *neu == r.text) return r;
        r.text = std::move(*neu);
        ++r.aenderungen;
    }
}

std::optional<std::string> verbindungen_beim_start() {
    const auto datei = konfig::ordner() / "einstellungen.yaml";
    std::ifstream ein(datei, std::ios::binary);
    if (!ein) return std::nullopt;
    std::ostringstream puffer;
    puffer << ein.rdbuf();
    // After a broken read the buffer may hold only part of the file, and writing that back would
    // lose the rest.
    if (ein.bad()) return std::nullopt;
    const auto r = verbindungen_aufraeumen(puffer.str());
    if (r.aenderungen == 0) return std::nullopt;
    if (auto f = konfig::ersetzen(datei, r.text); !f) return fmt::format("Verbindungen nicht aufgeräumt: {}", f.error().anzeige());
    return fmt::format("Verbindungen aufgeräumt: {} Felder entfernt, die zur Art nicht passen", r.aenderungen);
}

}  // namespace start
