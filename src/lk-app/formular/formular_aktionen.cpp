// The form's handlers for values and structure: each computes the complete new text through the
// document tree and applies it as one undoable edit; the form is rebuilt from the text.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <span>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "lk-app/aussehen/aussehen_stand.h"
#include "lk-app/dokumente/json_baum.h"
#include "lk-app/dokumente/schema.h"
#include "lk-app/dokumente/xml_baum.h"
#include "lk-app/editor/editor.h"
#include "lk-app/formular/abschnitt.h"
#include "lk-app/formular/absicht.h"
#include "lk-app/formular/aktionen.h"
#include "lk-app/formular/formular.h"
#include "lk-app/formular/steuer.h"
#include "lk-app/formular/werte.h"
#include "lk-app/formular/yaml_formular.h"
#include "lk-app/formular/yaml_formular_ordnung.h"
#include "lk-app/shell/dialoge.h"

namespace yaml_formular {

using yaml_baum::Art;
using yaml_baum::Format;
using yaml_baum::Knoten;
using yaml_baum::Pfad;
using yaml_baum::Teil;

namespace {

// The word for a field's type number, as skalar_fuer wants it. A number outside 2 to 5 gives the
// empty string, which stands for no known type.
std::string typ_name(std::uint8_t typ) {
    switch (typ) {
    case 2: return "string";
    case 3: return "integer";
    case 4: return "number";
    case 5: return "boolean";
    default: return "";
    }
}

// The cast relies on 0 to 3 being the numbers of Stil's own values; a larger number falls back to
// Schlicht instead of becoming an undefined style.
yaml_baum::Stil stil_von(std::uint8_t s) {
    return s <= 3 ? static_cast<yaml_baum::Stil>(s) : yaml_baum::Stil::Schlicht;
}

// What a written scalar means: for YAML and JSON the value it reads as, for XML the text the element or
// attribute receives.
std::optional<Knoten> gemeinter_wert(std::string_view skalar, Format format) {
    if (format != Format::Xml) return wert_aus(skalar);
    // The scalar arrives in YAML notation even for XML, so it is read first and then turned into
    // text: quotes that belong to the notation do not end up in the element.
    const auto v = json_baum::yaml_wert(skalar);
    if (!v) return std::nullopt;
    Knoten k;
    k.art = Art::Skalar;
    k.text = xml_baum::als_text(*v);
    return k;
}

// Writes a scalar at a path as one edit (with the schema's branches brought in line when given).
bool skalar_schreiben(Formular& f, const Pfad& pfad, const std::string& skalar, bool angleichen) {
    // A long text's value goes in where it stands, unless the schema's branches may have to follow it: the object
    // that holds it has a condition.
    auto schema = angleichen && !pfad.empty() ? f.editor().schema() : nullptr;
    // The condition is looked for at the holder, the path without its last step: for a/b/c that is
    // a/b. Without a condition there the schema is dropped, which opens the way to the writing in
    // place below.
    if (schema && !schema->mit_bedingung(std::span<const Teil>(pfad.data(), pfad.size() - 1))) schema.reset();
    if (!schema)
        if (const auto r = f.wert_schreiben(pfad, skalar)) return *r;
    // Reached when a schema has to be followed or wert_schreiben gave no answer. An answer of
    // false is still an answer and was returned above.
    const auto wert = gemeinter_wert(skalar, static_cast<Format>(f.editor().sprache().baum()));
    if (!wert) return f.editor().anwenden(std::nullopt);
    return f.aendern(
        [pfad, skalar, schema](const yaml_baum::Dokument& d, Absicht& a) {
            // The lambda holds its own copies of path, scalar and schema, so it does not depend on
            // this call's variables when it runs. The size() - 1 below cannot wrap, because an
            // empty path never gets a schema.
            auto neu = d.setzen(pfad, skalar);
            if (neu && schema && schema->angleichen_in(*neu, std::span<const Teil>(pfad.data(), pfad.size() - 1), d.format))
                a.art = Absicht::Art::Angeglichen;
            return neu;
        },
        Absicht::setzen(pfad, *wert));
}

// The sender's field and the current document, once an open text field has written its value; nothing
// when the sender has no field (the text that does not read is refused with the beep).
std::optional<std::pair<Feld, std::shared_ptr<const yaml_baum::Dokument>>> feld_und_dokument(Formular& f, QWidget* sender) {
    // The field is looked up before the open input is ended: ending it can write an edit and
    // rebuild the form, and the sender might then no longer lead to its field.
    const auto feld = f.feld_von(sender);
    if (!feld) return std::nullopt;
    f.eingabe_beenden();
    // Fetched only after the input has ended, so that the document already contains the value just
    // written.
    auto d = f.baumdokument();
    if (!d) {
        ablehnen(f);
        return std::nullopt;
    }
    return std::pair{*feld, std::move(d)};
}

void form_feld(Formular& f, QWidget* sender) {
    auto* le = qobject_cast<QLineEdit*>(sender);
    // Return, and leaving the field after typing, end its editing; leaving it unchanged writes nothing.
    if (!le || f.abbau() || !le->isModified()) return;
    const auto feld = f.feld_von(le);
    if (!feld) return;
    // Cleared before the write: when Return is followed by the loss of focus, the second call
    // finds the field unmodified and does not write again.
    le->setModified(false);
    feld_wert_mit(f, *feld, le->text().toStdString());
}

// Takes any checkable button, not just a check box, and writes the state the button has at the
// time of the call as a YAML truth value.
void form_haken(Formular& f, QWidget* sender) {
    auto* h = qobject_cast<QAbstractButton*>(sender);
    if (!h) return;
    nach_offener_eingabe(f, h, h->isChecked() ? "true" : "false");
}

// The stepper's number is turned into text before nach_offener_eingabe can end another input, so a
// rebuild caused by that cannot change what is written.
void form_pfeil(Formular& f, QWidget* sender) {
    auto* s = dynamic_cast<Stepper*>(sender);
    if (!s) return;
    nach_offener_eingabe(f, s, zahl_text(s->wert, false));
}

// Writes the data stored with the chosen item, not its label; an item without data therefore
// serves as a choice that changes nothing.
void form_auswahl(Formular& f, QWidget* sender) {
    auto* c = qobject_cast<QComboBox*>(sender);
    if (!c) return;
    const QVariant v = c->currentData();
    if (!v.isValid()) return;  // "— nicht gesetzt —" writes nothing
    nach_offener_eingabe(f, c, v.toString().toStdString());
}

// Writes the word as if it had been typed into the field, so the checks in feld_wert_mit apply: a
// field that already holds it is left alone.
void form_vorlage(Formular& f, QWidget* sender) { nach_offener_eingabe(f, sender, "vorlage"); }

// Ends the open input in every case, whereas nach_offener_eingabe first looks at where the focus
// is.
void form_intern(Formular& f, QWidget* sender) {
    const auto feld = f.feld_von(sender);
    if (!feld) return;
    f.eingabe_beenden();
    feld_wert_mit(f, *feld, "intern");
}

// Sets both sides of a colour pair to "vorlage" in a single undo step. The new text and the tree
// node that describes it are built separately and must agree.
void form_farben_zurueck(Formular& f, QWidget* sender) {
    auto fd = feld_und_dokument(f, sender);
    if (!fd) return;
    // Its own text must be the text: read through the editor.
    fd->second = f.editor().dokument();
    if (!fd->second) return ablehnen(f);
    const Feld* feld = &fd->first;
    const yaml_baum::Dokument* d = fd->second.get();
    std::optional<std::string> text = d->text;
    for (const char* seite : {"hell", "dunkel"}) {
        if (!text) break;
        // The text is read again for each side, because the second side has to be set in a text
        // that already contains the first; working from the old document twice would lose one of
        // them.
        auto dd = yaml_baum::Dokument::lesen_als(*text, d->format);
        // A text that no longer reads ends the loop with no text, and anwenden is then given
        // nothing to apply.
        if (!dd) {
            text.reset();
            break;
        }
        Pfad p = feld->pfad;
        p.push_back(Teil::schluessel(seite));
        text = dd->setzen(p, "vorlage");
    }
    // Both members in one edit: the pair reads as the old one with both sides "vorlage".
    std::optional<Knoten> paar;
    // Only an existing mapping can be described as a pair. For a field holding a plain scalar,
    // paar stays empty and the text is dropped further down.
    if (const Knoten* alt = d->knoten(feld->pfad); alt && alt->art == Art::Abbildung) {
        paar = *alt;
        for (const char* seite : {"hell", "dunkel"}) {
            Knoten v;
            v.art = Art::Skalar;
            v.text = "vorlage";
            bool da = false;
            // A side that exists is replaced where it stands, so the order of the entries is kept.
            // One that is missing goes to the end: a pair with only "dunkel" becomes dunkel, hell.
            for (auto& e : paar->eintraege)
                if (e.schluessel == seite) {
                    e.wert = v;
                    da = true;
                    break;
                }
            if (!da) {
                yaml_baum::Eintrag e;
                e.schluessel = seite;
                e.wert = v;
                paar->eintraege.push_back(std::move(e));
            }
        }
    }
    // With no pair there must be no text either; the empty Knoten passed below then only fills the
    // argument.
    if (!paar) text.reset();
    f.anwenden(std::move(text), Absicht::setzen(feld->pfad, paar.value_or(Knoten{})));
}

// Writes no value itself; farbe_setzen is what turns a colour into the field's text.
void form_farbe(Formular& f, QWidget* sender) { f.farbe_oeffnen(sender); }

// Moves the form's selection to the field's path and leaves the text alone. The selection has to
// be set before the build, which shows it.
void form_oeffnen(Formular& f, QWidget* sender) {
    const auto feld = f.feld_von(sender);
    if (!feld) return;
    f.auswahl_setzen(feld->pfad);
    f.bauen();
}

void form_entfernen(Formular& f, QWidget* sender) {
    const auto fd = feld_und_dokument(f, sender);
    if (!fd) return;
    // A copy of the path, since the change and its intent both need it independently of the field.
    const Pfad pfad = fd->first.pfad;
    f.aendern([pfad](const yaml_baum::Dokument& d, Absicht&) { return d.entfernen(pfad); }, Absicht::entfernen(pfad));
}

void schon_da(std::string_view text) { dialoge::hinweis("Schon vorhanden", text); }

// Adds a list item, a key, an XML element or an attribute, depending on the field's purpose; other
// purposes do nothing. Each branch hands over the change to the text together with an intent
// describing the same change to the tree.
void form_hinzu(Formular& f, QWidget* sender) {
    const auto feld = f.feld_von(sender);
    if (!feld) return;
    f.eingabe_beenden();
    auto d = f.baumdokument();
    if (!d) return;
    const auto schema = f.editor().schema();
    const bool xml = d->format == Format::Xml;
    switch (feld->zweck) {
    case Zweck::Eintrag: {
        const auto zeilen = neues_element(schema.get(), feld->pfad, *d);
        const Knoten* liste = d->knoten(feld->pfad);
        // The place the new item will have, taken before the edit: a list of three items gives 3.
        // Where there is no list yet, the item will be the first, at 0.
        const std::size_t index = liste && liste->art == Art::Liste ? liste->elemente.size() : 0;
        // An item with members of its own is opened after it is added: several lines, or one line
        // such as "name: x". A single line without ": " counts as a plain value and is not opened.
        const bool geoeffnet = zeilen.size() > 1 || (zeilen.size() == 1 && zeilen[0].find(": ") != std::string::npos);
        std::string zusammen;
        // Joined only to read the item's value for the intent; the document itself receives the
        // separate lines.
        for (std::size_t i = 0; i < zeilen.size(); ++i) zusammen += (i ? "\n" : "") + zeilen[i];
        const auto wert = wert_aus(zusammen);
        if (!wert) {
            ablehnen(f);
            if (!geoeffnet) f.auswahl_setzen(feld->pfad);
            return;
        }
        const Pfad pfad = feld->pfad;
        f.aendern([pfad, zeilen](const yaml_baum::Dokument& d, Absicht&) { return d.anhaengen(pfad, zeilen); },
                  Absicht::anhaengen(pfad, *wert), [&f, pfad, geoeffnet, index](bool ok) {
                      // The new item's path exists only if the edit went in, so it is selected
                      // only then, and a further build is requested to show it. For a plain value
                      // the list itself is selected, whatever the outcome.
                      if (geoeffnet && ok) {
                          Pfad p = pfad;
                          p.push_back(Teil::index(index));
                          f.auswahl_setzen(std::move(p));
                          f.spaeter_bauen();
                      } else if (!geoeffnet) {
                          f.auswahl_setzen(pfad);
                      }
                  });
        return;
    }
    case Zweck::Schluessel:
    case Zweck::Attribut: {
        // Only XML has attributes; in other formats the request is ignored before a name is asked
        // for.
        if (feld->zweck == Zweck::Attribut && !xml) return;
        const bool attribut = feld->zweck == Zweck::Attribut;
        const auto name = attribut ? dialoge::name_abfragen("Attribut hinzufügen", "Name des neuen Attributs:", "", "Hinzufügen")
                          : xml    ? dialoge::name_abfragen("Element hinzufügen", "Name des neuen Elements:", "", "Hinzufügen")
                                   : dialoge::name_abfragen("Schlüssel hinzufügen", "Name des neuen Eintrags:", "", "Hinzufügen");
        if (!name) return;
        if (xml) {
            // Checked before the name becomes a step of the path, so that no text is computed with
            // a name XML does not allow.
            if (!xml_baum::name_gueltig(*name)) {
                dialoge::Dialogfrage q;
                q.titel = "Kein gültiger Name";
                q.nachricht = fmt::format(
                    "„{}“ ist kein gültiger XML-Name: keine Leerzeichen, nicht mit Ziffer, „-“ oder „.“ beginnen, "
                    "keine Zeichen wie < > & \" ' / =.",
                    *name);
                q.knoepfe = {"OK"};
                dialoge::fragen(q);
                return;
            }
            Pfad p = feld->pfad;
            // The "@" keeps attributes apart from elements: an attribute "id" is looked up as
            // "@id" and does not clash with a child element "id".
            p.push_back(Teil::schluessel(attribut ? "@" + *name : *name));
            // An attribute may occur only once on an element, so a second one is refused. Elements
            // may repeat, so an existing name gets a further element appended instead of being
            // overwritten.
            if (d->knoten(p)) {
                if (attribut) return schon_da(fmt::format("Das Attribut „{}“ gibt es hier schon.", *name));
                f.aendern([p](const yaml_baum::Dokument& d, Absicht&) { return d.anhaengen(p, {"\"\""}); },
                          Absicht::anhaengen(p, Knoten{}));
                return;
            }
            // A scalar with empty text is what the quoted empty string written below means in XML.
            Knoten leer;
            leer.art = Art::Skalar;
            f.aendern([p](const yaml_baum::Dokument& d, Absicht&) { return d.setzen(p, "\"\""); }, Absicht::setzen(p, leer));
            return;
        }
        Pfad p = feld->pfad;
        p.push_back(Teil::schluessel(*name));
        // Setting an existing key would replace its value, so a name already in use is reported
        // and nothing is written.
        if (d->knoten(p)) return schon_da(fmt::format("„{}“ gibt es hier schon.", *name));
        std::string wert = "\"\"";
        if (schema)
            if (const auto* k = schema_knoten(*schema, p)) {
                const schema::Info i = schema->info(*k);
                // The type is asked before the default: an object or array starts with empty text
                // even if the schema has a default, so that no quoted string is put where a
                // mapping or list belongs.
                if (i.typ == schema::Typ::Objekt || i.typ == schema::Typ::Array) wert.clear();
                else if (i.vorgabe) wert = yaml::skalar(*i.vorgabe);
            }
        // Read from the very text that will be written, so the intent and the document cannot
        // differ.
        const auto gemeint = wert_aus(wert);
        if (!gemeint) return ablehnen(f);
        f.aendern([p, wert](const yaml_baum::Dokument& d, Absicht&) { return d.setzen(p, wert); }, Absicht::setzen(p, *gemeint));
        return;
    }
    default: return;
    }
}

// Changes only how the form is displayed, not the document. The choice is set and stored under
// "sortierung" before the build, which then uses the new order.
void form_sortierung(Formular& f, QWidget*) {
    const std::uint8_t m = f.segment();
    anzeige_sortierung_setzen(m);
    zustand_setzen("sortierung", sortierung_wort(m));
    f.bauen();
}

}  // namespace

// Signals a refusal by sound and status message. It does not stop anything, so callers must return
// themselves.
void ablehnen(Formular& f) {
    QApplication::beep();
    f.editor().melden_status(NUR_TEXTANSICHT);
}

// The common way for a field's value into the text. An unchanged value is written only when the
// field is missing from the document and shows something: confirming a displayed "8" then makes it
// explicit, while the same "8" already in the text causes no edit.
void feld_wert_mit(Formular& f, Feld feld, std::string text) {
    if (feld.zweck != Zweck::Wert) return;
    if (text == feld.text) {
        if (text.empty() || !feld.fehlt) return;
    } else if (text.empty() && feld.fehlt) {
        return;
    }
    if (const auto b = begrenzen(text, feld.typ == 3, feld.minimum, feld.maximum)) {
        // The message is stored with the path before anything is written, so that it is there for
        // the build that follows.
        if (b->meldung) f.begrenzt() = std::pair{feld.pfad, *b->meldung};
        text = b->text;
        // If "10" is in the text, "12" was typed and the limit makes it "10" again, there is no
        // edit and hence no rebuild; the form is built here so that the control stops showing
        // "12".
        if (text == feld.text && !feld.fehlt) {
            f.bauen();
            return;
        }
    }
    // The existing way of quoting is kept. An empty value has none worth keeping, so the choice is
    // left to skalar_fuer.
    const std::uint8_t stil = feld.text.empty() ? STIL_KEINER : feld.stil;
    const std::string skalar = yaml_baum::skalar_fuer(typ_name(feld.typ), text, stil_von(stil));
    // Passes true because a changed value can select another branch of a schema condition, and the
    // text must then follow.
    skalar_schreiben(f, feld.pfad, skalar, true);
}

// For controls that write at once while a text field may still be open. The field is found first
// and the text is passed by value, so both survive a rebuild caused by ending that input.
void nach_offener_eingabe(Formular& f, QWidget* steuer, std::string text) {
    if (f.abbau()) return;
    const auto feld = f.feld_von(steuer);
    if (!feld) return;
    QWidget* fokus = QApplication::focusWidget();
    // The open input is ended when nothing has the focus, when a text field has it, or when it
    // lies outside the form. With the focus on another control of the form this step is skipped.
    if (!fokus || qobject_cast<QLineEdit*>(fokus) || !f.ansicht()->isAncestorOf(fokus)) f.eingabe_beenden();
    feld_wert_mit(f, *feld, std::move(text));
}

void Formular::farbe_setzen(std::size_t index, const QColor& farbe) {
    if (index >= felder().size()) return;
    const auto hex = aussehen::als_hex(farbe);
    if (!hex) return;
    // A copy, not a reference: ending the input can rebuild the form and with it the list of
    // fields.
    const Feld feld = felder()[index];
    eingabe_beenden();
    feld_wert_mit(*this, feld, *hex);
}

// Moves a list item so that it ends at place nach, counted in the finished list. Both places must
// lie below the number of items; one past the end is refused.
bool liste_verschieben(Formular& f, const Pfad& pfad, std::size_t von, std::size_t nach) {
    auto d = f.baumdokument();
    if (!d) return false;
    const Knoten* k = d->knoten(pfad);
    if (!k || k->art != Art::Liste || k->elemente.empty()) return false;
    const std::size_t n = k->elemente.size();
    if (von >= n || nach >= n) return false;
    // One step past a neighbour: in a long text where they stand.
    if (von + 1 == nach || nach + 1 == von)
        if (const auto r = f.glieder_tauschen(pfad, std::min(von, nach))) {
            // The swap is named by the lower of the two places, so 1 to 2 and 2 to 1 both swap at
            // 1. The row to focus is still nach, and is noted only if the swap succeeded.
            if (*r) f.verschoben() = std::pair{pfad, nach};
            return *r;
        }
    std::vector<std::size_t> ordnung(n);
    for (std::size_t i = 0; i < n; ++i) ordnung[i] = i;
    const std::size_t x = ordnung[von];
    ordnung.erase(ordnung.begin() + static_cast<std::ptrdiff_t>(von));
    // Taken out first, then inserted: with four items, moving 0 to 2 gives 1, 2, 3 and then 1, 2,
    // 0, 3, so the item really stands at place 2.
    ordnung.insert(ordnung.begin() + static_cast<std::ptrdiff_t>(nach), x);
    // The moved item's row takes the focus in the build after the change.
    return f.aendern([pfad, ordnung](const yaml_baum::Dokument& d, Absicht&) { return d.liste_ordnen(pfad, ordnung); },
                     Absicht::ordnen(pfad, ordnung), [&f, pfad, nach](bool ok) {
                         if (ok) f.verschoben() = std::pair{pfad, nach};
                     });
}

namespace {

// The place among the entries or items of the member `i` of `g`.
std::size_t stelle_unter(const std::vector<yaml_baum::Glied>& g, std::size_t i) {
    // Counts the members before i that are not comments: for comment, a, comment, b and i = 3 the
    // result is 1.
    std::size_t k = 0;
    for (std::size_t j = 0; j < i; ++j)
        if (g[j].art != yaml_baum::GliedArt::Kommentar) ++k;
    return k;
}

}  // namespace

// Like liste_verschieben, but the places count comment blocks too, as the document's members do.
// The text is ordered by those places, the tree by the entries alone.
bool glieder_verschieben(Formular& f, const Pfad& pfad, std::size_t von, std::size_t nach) {
    auto d = f.baumdokument();
    if (!d) return false;
    const auto g = d->glieder(pfad);
    if (!g || g->empty()) return false;
    const std::size_t n = g->size();
    if (von >= n || nach >= n) return false;
    // One step past a neighbouring entry or item: in a long text where they stand.
    if ((von + 1 == nach || nach + 1 == von) && (*g)[von].art != yaml_baum::GliedArt::Kommentar &&
        (*g)[nach].art != yaml_baum::GliedArt::Kommentar)
        if (const auto r = f.glieder_tauschen(pfad, stelle_unter(*g, std::min(von, nach)))) {
            // The swap used places without comments; the noted row counts them again.
            if (*r) f.verschoben() = std::pair{pfad, nach};
            return *r;
        }
    std::vector<std::size_t> ordnung(n);
    for (std::size_t i = 0; i < n; ++i) ordnung[i] = i;
    const std::size_t x = ordnung[von];
    ordnung.erase(ordnung.begin() + static_cast<std::ptrdiff_t>(von));
    ordnung.insert(ordnung.begin() + static_cast<std::ptrdiff_t>(nach), x);
    // The entries (or items) in their new order; comment blocks have no place in the tree.
    std::vector<std::size_t> platz(n, 0), reihe;
    // Numbers the entries without the comments. For a, comment, b the places are 0 and 1; the
    // comment's slot stays 0 and is not read.
    for (std::size_t i = 0, k = 0; i < n; ++i)
        if ((*g)[i].art != yaml_baum::GliedArt::Kommentar) platz[i] = k++;
    // With b moved to the front, ordnung is 2, 0, 1 and reihe becomes 1, 0.
    for (auto i : ordnung)
        if ((*g)[i].art != yaml_baum::GliedArt::Kommentar) reihe.push_back(platz[i]);
    return f.aendern([pfad, ordnung](const yaml_baum::Dokument& d, Absicht&) { return d.glieder_ordnen(pfad, ordnung); },
                     Absicht::ordnen(pfad, reihe), [&f, pfad, nach](bool ok) {
                         if (ok) f.verschoben() = std::pair{pfad, nach};
                     });
}

// Moves one member a single step up or down, named by key or index. It first tries a swap in place
// and otherwise computes the new order from the whole text; danach receives the member's name
// after the move.
bool glied_schieben(Formular& f, const Pfad& pfad, const Teil& teil, bool auf, std::function<void(const Teil&)> danach) {
    // Past a neighbouring entry or item of a long text: where they stand, when it is such a move.
    if (const auto d = f.lager_dokument(false)) {
        const Knoten* k = d->knoten(pfad);
        std::optional<std::size_t> s;
        std::size_t n = 0;
        if (k && k->art == Art::Abbildung && teil.als_schluessel()) {
            n = k->eintraege.size();
            for (std::size_t j = 0; j < n && !s; ++j)
                if (k->eintraege[j].schluessel == *teil.als_schluessel()) s = j;
        } else if (k && k->art == Art::Liste && teil.als_index() && *teil.als_index() < k->elemente.size()) {
            n = k->elemente.size();
            s = *teil.als_index();
        }
        // At either end there is no entry to swap with, but the move may still pass a comment,
        // which the general way below handles.
        if (s && (auf ? *s > 0 : *s + 1 < n)) {
            const std::size_t ziel = auf ? *s - 1 : *s + 1;
            // The rows of a form that shows the members in the text's order count the comment blocks as well.
            std::optional<std::size_t> nach = ziel;
            if (n <= VIELE_GLIEDER) {
                // Stays empty unless the direct neighbour is an entry. In a, comment, b, c, moving
                // b down finds c at place 3; moving a down meets the comment and leaves the move
                // to the general way.
                nach.reset();
                if (const auto g = d->glieder(pfad))
                    for (std::size_t i = 0, e = 0; i < g->size(); ++i) {
                        // The counter e advances only for entries, because the test for a comment
                        // comes first and cuts the rest off.
                        if ((*g)[i].art == yaml_baum::GliedArt::Kommentar || e++ != *s) continue;
                        if (auf ? i == 0 : i + 1 >= g->size()) break;
                        const std::size_t j = auf ? i - 1 : i + 1;
                        if ((*g)[j].art != yaml_baum::GliedArt::Kommentar) nach = j;
                        break;
                    }
            }
            if (nach)
                if (const auto r = f.glieder_tauschen(pfad, std::min(*s, ziel))) {
                    if (!*r) return false;
                    f.verschoben() = std::pair{pfad, *nach};
                    // An index names a place and changes with the move; a key stays the same.
                    if (danach) danach(teil.als_index() ? Teil::index(ziel) : teil);
                    return true;
                }
        }
    }
    // Written by the change (on the thread), read when it is in.
    struct Ergebnis {
        std::size_t nach = 0;
        std::optional<Teil> teil;
    };
    // Shared by the change and the callback after it, since both may run when this function has
    // already returned.
    auto erg = std::make_shared<Ergebnis>();
    return f.aendern(
        [pfad, teil, auf, erg](const yaml_baum::Dokument& d, Absicht& absicht) -> std::optional<std::string> {
            auto g = d.glieder(pfad);
            if (!g) return std::nullopt;
            const auto wo = std::find_if(g->begin(), g->end(), [&](const yaml_baum::Glied& x) {
                if (const auto* s = teil.als_schluessel()) return x.art == yaml_baum::GliedArt::Schluessel && x.text == *s;
                return x.art == yaml_baum::GliedArt::Index && x.index == *teil.als_index();
            });
            if (wo == g->end()) return std::nullopt;
            const auto i = static_cast<std::size_t>(wo - g->begin());
            // No text is returned at either end of the members, comments included, so nothing is
            // moved.
            if (auf ? i == 0 : i + 1 >= g->size()) return std::nullopt;
            const std::size_t nach = auf ? i - 1 : i + 1;
            std::vector<std::size_t> ordnung(g->size());
            for (std::size_t k = 0; k < ordnung.size(); ++k) ordnung[k] = k;
            std::swap(ordnung[i], ordnung[nach]);
            // The entries (or items) keep their order unless the member passes another one.
            const bool kommentar = (*g)[nach].art == yaml_baum::GliedArt::Kommentar;
            // Finds the member's place among the entries. In a, comment, b, c, moving c up gives
            // vor = 2 and anzahl = 3, so reihe becomes 0, 2, 1.
            std::size_t vor = 0, anzahl = 0;
            for (std::size_t k = 0; k < g->size(); ++k)
                if ((*g)[k].art != yaml_baum::GliedArt::Kommentar) {
                    if (k < i) ++vor;
                    ++anzahl;
                }
            std::vector<std::size_t> reihe(anzahl);
            for (std::size_t k = 0; k < anzahl; ++k) reihe[k] = k;
            // The neighbour is an entry here, so it is counted in vor or anzahl and the place
            // beside vor exists.
            if (!kommentar) std::swap(reihe[vor], reihe[auf ? vor - 1 : vor + 1]);
            // The intent can be stated only now that the places are known; it replaces the one
            // passed with the call.
            absicht = Absicht::ordnen(pfad, std::move(reihe));
            erg->nach = nach;
            // Passing an item takes over that item's index; passing a comment changes no index.
            // This must be read before g is released.
            erg->teil = teil.als_index() && !kommentar ? Teil::index((*g)[nach].index) : teil;
            // A long mapping's members are a list as long as its lines: gone before the new text is read.
            g.reset();
            return d.glieder_ordnen(pfad, ordnung);
        },
        Absicht::gleich(), [&f, pfad, erg, danach = std::move(danach)](bool ok) {
            // The part is set only when the change found a valid move; without it there is no row
            // to focus and no one to tell.
            if (!ok || !erg->teil) return;
            f.verschoben() = std::pair{pfad, erg->nach};
            if (danach) danach(*erg->teil);
        });
}

// Installs the form's basic handlers once. The flag is set before the work, so a nested call
// returns at once.
void grund_handler() {
    static bool fertig = false;
    if (fertig) return;
    fertig = true;
    auto setzen = [](Aktion a, Formular::Handler h) {
        // A handler that is already registered for an action is kept, so a different one can be
        // put in place beforehand.
        if (!Formular::hat_handler(a)) Formular::handler_setzen(a, std::move(h));
    };
    setzen(Aktion::Feld, form_feld);
    setzen(Aktion::Haken, form_haken);
    setzen(Aktion::Pfeil, form_pfeil);
    setzen(Aktion::Auswahl, form_auswahl);
    setzen(Aktion::Farbe, form_farbe);
    setzen(Aktion::Vorlage, form_vorlage);
    setzen(Aktion::Intern, form_intern);
    setzen(Aktion::FarbenZurueck, form_farben_zurueck);
    setzen(Aktion::Oeffnen, form_oeffnen);
    setzen(Aktion::Entfernen, form_entfernen);
    setzen(Aktion::Hinzu, form_hinzu);
    setzen(Aktion::Sortierung, form_sortierung);
    kommentare_einrichten();
    pfeile_einrichten();
    waehlen_einrichten();
    ordnung_einrichten();
    navigation_einrichten();
}

}  // namespace yaml_formular
