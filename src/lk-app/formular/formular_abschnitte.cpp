// The bodies of mapping and list sections and the row of one value.
#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "lk-app/einstellungen/ergaenzen.h"
#include "lk-app/formular/abschnitt.h"
#include "lk-app/formular/yaml_formular_baum.h"
#include "lk-app/formular/formular.h"
#include "lk-app/formular/werte.h"
#include "lk-app/formular/yaml_formular_ordnung.h"
#include "lk-app/plattform/qtext.h"
#include "lk-app/shell/systemkuerzel.h"

namespace yaml_formular {

using yaml_baum::Art;
using yaml_baum::Format;
using yaml_baum::GliedArt;
using yaml_baum::Knoten;
using yaml_baum::Pfad;
using yaml_baum::Teil;

namespace {

using qtext::qs;

// Takes the path by value, so the section's own path stays as it is while a child path is made
// from it.
Pfad mit(Pfad p, Teil t) {
    p.push_back(std::move(t));
    return p;
}


// Singular for exactly 1, plural otherwise: 1 gives "1 Eintrag", 0 gives "0 Einträge".
std::string anzahl(std::size_t n, const char* eins, const char* mehr) { return fmt::format("{} {}", n, n == 1 ? eins : mehr); }

// Facts of a key under the section schema.
schema::Info fakten(const Abschnitt& a, std::string_view schluessel) {
    // Without a schema, or for a key the schema does not know, the facts are a default `Info`.
    // Callers need no separate check: title, description and default are then absent.
    if (!a.schema || !a.schema_knoten) return {};
    const auto* k = a.schema->kind_in(a.schema->aufloesen(*a.schema_knoten), schluessel, 0);
    return k ? a.schema->info(*k) : schema::Info{};
}

bool ist_feld(const schema::Info& i, std::string_view k) { return std::find(i.felder.begin(), i.felder.end(), k) != i.felder.end(); }

// The schema title stands in for the key when the section lists the key among its fields. A key
// that has facts but is not listed there keeps its own name as label.
std::string label_fuer(const Abschnitt& a, const schema::Info& f, const std::string& k) {
    return f.titel && ist_feld(a.info, k) ? *f.titel : k;
}

// The completion marker above a line of the document: only the line above is read.
std::optional<std::string> markierung_ueber(const Abschnitt& a, std::size_t zeile) {
    // The first line has none above it, and `zeile - 1` on an unsigned 0 would wrap to a huge
    // index. A line at or past the end of the document is turned away as well.
    if (zeile == 0 || zeile >= a.dok->zeilen.size()) return std::nullopt;
    return ergaenzen::markierung(a.dok->zeilen_text(zeile - 1));
}

// Finds the completion marker for the entry at a path by walking from the root to the parent of
// the last part. A list item, the root itself or a path that no longer fits the tree has no
// marker. The line comes from the form's `zeile_unter` and not from the offset directly, because
// after a move made in place the document keeps its offsets as they were read.
std::optional<std::string> marke(const Abschnitt& a, const Pfad& pfad) {
    if (pfad.empty() || pfad.back().als_index() || !a.dok->wurzel) return std::nullopt;
    const Knoten* k = &*a.dok->wurzel;
    for (std::size_t i = 0; i + 1 < pfad.size() && k; ++i) {
        // An index into something that is no list, or past its end, sets `k` to null, which ends
        // the loop and gives no marker. In the next branch the part is known not to be an index,
        // so its key can be dereferenced.
        if (const auto* n = pfad[i].als_index()) k = k->art == Art::Liste && *n < k->elemente.size() ? &k->elemente[*n] : nullptr;
        else if (k->art == Art::Abbildung) {
            const auto* e = k->eintrag(*pfad[i].als_schluessel());
            k = e ? &e->wert : nullptr;
        } else k = nullptr;
    }
    if (!k || k->art != Art::Abbildung) return std::nullopt;
    const auto* e = k->eintrag(*pfad.back().als_schluessel());
    if (!e) return std::nullopt;
    return markierung_ueber(a, a.form->zeile_unter(*a.dok, e->schluessel_start));
}

// Registers a field with the target path along with the button, so that the open action can find
// where to go from the control alone.
QPushButton* oeffnen_knopf(Bau& b, std::string_view titel, const Pfad& p, int breite) {
    Feld f;
    f.pfad = p;
    f.zweck = Zweck::Oeffnen;
    auto* k = b.knopf(titel, Aktion::Oeffnen, std::move(f), 0, breite);
    k->setEnabled(true);  // navigation works in a read-only form too
    return k;
}

QPushButton* eintrag_knopf(Bau& b, std::string_view titel, const Pfad& p, int x, int breite) {
    Feld f;
    f.pfad = p;
    f.zweck = Zweck::Eintrag;
    return b.knopf(titel, Aktion::Hinzu, std::move(f), x, breite);
}

void platzieren(Bau& b, QWidget* w) {
    // Qt hides a widget when its parent is set, so `show` has to come after `setParent`, not
    // before.
    w->setParent(b.ansicht);
    w->show();
}

// The row of a key the text does not set: its default or nothing, an open or add button.
void nicht_gesetzt(Abschnitt& a, const std::string& k, const std::vector<yaml_baum::Auskommentiert>& aus) {
    // The path names an entry the text does not hold yet; it goes into the control's field so that
    // an action knows where to create it. The row itself is given no path, unlike the rows of
    // `wert_zeile`.
    Bau& b = *a.bau;
    const Pfad p = mit(a.pfad, Teil::schluessel(k));
    const schema::Info f = fakten(a, k);
    const yaml_baum::Auskommentiert* ak = nullptr;
    // If the key stands commented out in the text, that place can supply a description and a
    // marker. The first match wins when the key is commented out more than once.
    for (const auto& x : aus)
        if (x.schluessel == k) {
            ak = &x;
            break;
        }
    const std::string label = label_fuer(a, f, k);
    std::optional<std::string> beschreibung = f.beschreibung;
    // The schema's description has priority; the comment at the commented-out entry fills in when
    // there is none, with its marker text removed by `ohne_markierung`.
    if (!beschreibung && ak && ak->kommentar) beschreibung = ohne_markierung(*ak->kommentar);
    std::optional<std::string> notiz = ak ? markierung_ueber(a, ak->zeile) : std::nullopt;
    if (!notiz) notiz = "nicht gesetzt";
    QWidget* steuer = nullptr;
    int h = 24;
    // The schema type picks the control: an object is opened, an array gets its first item through
    // a button, and everything else gets a value control with no current value and the schema
    // default beside it. That last case also runs the description through `zahl_zeile`.
    if (f.typ == schema::Typ::Objekt) {
        steuer = oeffnen_knopf(b, "Öffnen ›", p, 110);
    } else if (f.typ == schema::Typ::Array) {
        steuer = eintrag_knopf(b, "+ Eintrag", p, 0, 110);
    } else {
        auto [w, hh] = b.wert_steuer(p, f, static_cast<std::uint8_t>(f.typ), std::nullopt, f.vorgabe);
        steuer = w;
        h = hh;
        beschreibung = b.zahl_zeile(p, f, static_cast<std::uint8_t>(f.typ), beschreibung);
    }
    b.zeile(label, k, steuer, h, std::nullopt, notiz, beschreibung, std::nullopt);
}

// The keys that decide a schema branch (listed under the section schema's "if").
std::vector<std::string> bedingte(const Abschnitt& a) {
    std::vector<std::string> v;
    // Each level is tested before it is read, so a schema with no `if`, or with one of another
    // shape, gives an empty list. An `if` of {"properties": {"art": …}} gives the single key
    // "art".
    if (a.fluss_hinweis || !a.schema || !a.schema_knoten) return v;
    const auto& s = a.schema->aufloesen(*a.schema_knoten);
    if (!s.is_object() || !s.contains("if")) return v;
    const auto& wenn = a.schema->aufloesen(s["if"]);
    if (!wenn.is_object() || !wenn.contains("properties") || !wenn["properties"].is_object()) return v;
    for (auto it = wenn["properties"].begin(); it != wenn["properties"].end(); ++it) v.push_back(it.key());
    return v;
}

bool hat_handler(Aktion x) { return Formular::hat_handler(x); }

}  // namespace

// Adds one row for a value, choosing the control by the first case that fits, so the order of the
// tests matters. Null words come first, since for them the schema type decides and not the node;
// block text comes before ordinary scalars, and colour pairs before mappings in general. A node
// marked `fluss` that gets past the mapping and list case adds no row at all.
void wert_zeile(Abschnitt& a, const Pfad& pfad, std::string_view label, std::string_view schluessel, const Knoten& k,
                const schema::Info& info, const std::optional<std::string>& beschreibung,
                const std::optional<std::string>& fehler) {
    Bau& b = *a.bau;
    const int S = b.standard();
    const bool leer = null_wort(k);
    if (leer && info.typ == schema::Typ::Objekt) {
        b.zeile(label, schluessel, oeffnen_knopf(b, "Öffnen ›", pfad, 110), 24, pfad, std::string("leer"), beschreibung, fehler);
        return;
    }
    if (leer && info.typ == schema::Typ::Array) {
        b.zeile(label, schluessel, eintrag_knopf(b, "+ Eintrag", pfad, 0, 110), 24, pfad, std::string("leer"), beschreibung, fehler);
        return;
    }
    if (k.art == Art::Skalar && k.stil == yaml_baum::Stil::Block) {
        // Block text usually ends in a line break, which would add an empty line to the measured
        // height, so trailing white space goes first.
        QString t = qs(k.text);
        while (!t.isEmpty() && t.back().isSpace()) t.chop(1);
        auto* l = new QLabel(t);
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPixelSize(12);
        l->setFont(f);
        l->setWordWrap(true);
        l->setTextFormat(Qt::PlainText);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Font and wrapping are set before this, since `heightForWidth` measures with them. The
        // result is kept between 14 and 160: a text that needs 400 pixels gets a label of 160,
        // with the rest cut off.
        const int h = std::min(160, std::max(14, l->heightForWidth(S)));
        l->resize(S, h);
        b.zeile(label, schluessel, l, h, pfad, std::string("mehrzeilig"),
                beschreibung ? beschreibung : std::optional<std::string>("Mehrzeiliger Text; bearbeiten in der Textansicht."), fehler);
        return;
    }
    // A colour pair written in flow style does not get the colour control; it falls through to the
    // open button below.
    if (k.art == Art::Abbildung && info.format == "farbpaar" && !k.fluss) {
        b.zeile(label, schluessel, b.farbpaar(pfad, k), 22, pfad, marke(a, pfad), beschreibung, fehler);
        return;
    }
    // Containers are not edited in their row but opened as a section of their own. A mapping that
    // is a list item has no telling key, so its button shows a summary of its content; other
    // mappings and lists show a count, such as "3 Einträge ›".
    if (k.art == Art::Abbildung || k.art == Art::Liste) {
        std::string titel;
        if (k.art == Art::Liste) titel = anzahl(k.elemente.size(), "Element", "Elemente");
        else if (!pfad.empty() && pfad.back().als_index()) titel = zusammenfassung(k);
        else titel = anzahl(k.eintraege.size(), "Eintrag", "Einträge");
        b.zeile(label, schluessel, oeffnen_knopf(b, fmt::format("{} ›", titel), pfad, std::min(S, 260)), 24, pfad,
                marke(a, pfad), beschreibung, fehler);
        return;
    }
    // A node of this kind shows a fixed label in place of a control, and the row carries no path.
    if (k.art == Art::Null) {
        auto* l = new QLabel(QStringLiteral("Verweis (*)"));
        l->resize(120, 20);
        b.zeile(label, schluessel, l, 20, std::nullopt, std::nullopt, beschreibung, fehler);
        return;
    }
    if (k.fluss) return;
    std::uint8_t typ = static_cast<std::uint8_t>(info.typ);
    // When the schema gives no usable type, the type is guessed from the value, so the control
    // still suits what is written there.
    if (typ == TYP_ANDERER) typ = geraten(k);
    // Current text and scalar style for the control. A null word is passed as empty text with
    // style 0, so the field shows nothing instead of the word itself.
    const std::pair<std::string, std::uint8_t> jetzt{leer ? std::string() : k.text.str(),
                                                     leer ? std::uint8_t{0} : static_cast<std::uint8_t>(k.stil)};
    auto [steuer, h] = b.wert_steuer(pfad, info, typ, jetzt, info.vorgabe);
    // In the settings form, a key directly under "tastenbelegung" is compared with the shortcuts
    // the system holds. On a match the control is disabled and the row says which system function
    // has the key. The path must have exactly two parts, so deeper entries are not affected.
    if (b.einstellungen && pfad.size() == 2 && pfad[0].als_schluessel() && *pfad[0].als_schluessel() == "tastenbelegung" &&
        pfad[1].als_schluessel()) {
        for (const auto& [taste, name] : systemkuerzel::gesperrt())
            if (taste.id() == *pfad[1].als_schluessel()) {
                steuer->setEnabled(false);
                b.zeile(label, schluessel, steuer, h, pfad, std::string("System"),
                        fmt::format("{} ist vom System belegt: „{}“. Abschalten in den Tastenkürzeln der Arbeitsumgebung, "
                                    "dann ist die Taste frei.",
                                    taste.anzeige(), name),
                        fehler);
                return;
            }
    }
    const auto desc = b.zahl_zeile(pfad, info, typ, beschreibung);
    // A comment on the value's own line would otherwise not be seen in the form, so it becomes the
    // control's tooltip.
    if (const auto c = a.dok->kommentar_dahinter(k)) steuer->setToolTip(qs(fmt::format("# {}", *c)));
    b.zeile(label, schluessel, steuer, h, pfad, marke(a, pfad), desc, fehler);
}

// Lays out a mapping in four steps: unset keys that decide a schema branch, the entries present,
// the remaining unset keys, then the add buttons. It is a coroutine that suspends once the page
// has enough rows and goes on from there when resumed. Locals survive in its frame, but `a`, its
// builder and the node are held by reference or pointer and must live until the body is finished
// or dropped.
Rumpf abbildung_zeigen(Abschnitt& a) {
    Bau& b = *a.bau;
    const Knoten* N = a.knoten;
    // Beyond VIELE_GLIEDER entries neither the commented-out keys nor the member list is asked
    // for, so a huge mapping starts without those passes over it. Its comments then get no rows of
    // their own.
    const bool viele = N && N->art == Art::Abbildung && N->eintraege.size() > VIELE_GLIEDER;
    const auto aus = viele ? std::vector<yaml_baum::Auskommentiert>{} : a.dok->auskommentierte(a.pfad);
    // Keys that already have a row. The part below uses it to leave them out of the unset keys and
    // to tell whether a divider is needed.
    std::vector<std::string> gezeigt;
    auto zeigen = [&](const std::string& k) { gezeigt.push_back(k); };
    auto ist_gezeigt = [&](const std::string& k) { return std::find(gezeigt.begin(), gezeigt.end(), k) != gezeigt.end(); };

    const auto bedingt = bedingte(a);
    // Keys that decide a branch go to the top even when unset, because the other fields depend on
    // them. One that is set is skipped here and gets its row with the entries.
    for (const auto& k : bedingt) {
        if (N && N->art == Art::Abbildung && N->eintrag(k)) continue;
        if (ist_feld(a.info, k)) {
            nicht_gesetzt(a, k, aus);
            zeigen(k);
        }
    }

    std::optional<std::vector<yaml_baum::Glied>> glieder;
    bool sortiert = false;
    // In file order the members are read together with their comment blocks, also for a null word,
    // where they matter just for the comment button further down. When sorting is on, the mapping
    // is large, the flow hint is set or the members cannot be read, the entries are shown without
    // comment rows.
    if (anzeige_sortierung() == 0 && !a.fluss_hinweis && N && (N->art == Art::Abbildung || null_wort(*N)) && !viele) {
        glieder = a.dok->glieder(a.pfad);
        if (N->art == Art::Abbildung && !glieder) sortiert = true;
    } else if (N && N->art == Art::Abbildung) {
        sortiert = true;
    }

    if (glieder && N->art == Art::Abbildung) {
        const bool xml = a.format() == Format::Xml;
        // Room on the left for the move arrows; a single member has nothing to trade places with.
        if (b.bearbeitbar && glieder->size() >= 2) b.einzug = 14;
        // Number of leading XML members that are attributes or the element's text. With "@id",
        // "#text", "name" it is 2: the heading "Attribute" comes before member 0, the divider and
        // "Elemente" before member 2. With "#text" alone in front there is no "Attribute" heading,
        // but the divider still comes.
        std::size_t A = 0;
        if (xml)
            while (A < glieder->size() && (*glieder)[A].art == GliedArt::Schluessel &&
                   ((*glieder)[A].text.starts_with('@') || (*glieder)[A].text == "#text"))
                ++A;
        std::vector<double> oben;
        std::size_t gepfeilt = 0;  // the rows before this one have their arrows
        for (std::size_t i = 0; i < glieder->size(); ++i) {
            if (xml && i == 0 && std::any_of(glieder->begin(), glieder->begin() + static_cast<std::ptrdiff_t>(A),
                                             [](const auto& x) { return x.text.starts_with('@'); }))
                b.notiz("Attribute", Ton::Tertiaer);
            if (xml && i == A && A > 0) {
                b.trennlinie();
                b.notiz("Elemente", Ton::Tertiaer);
            }
            // Recorded after the headings and before the halt test, for comments and skipped
            // members too, so that `oben[i]` belongs to member `i` and exists when the arrows are
            // made.
            oben.push_back(b.y);
            if (b.anhalten(glieder->size())) {
                // Arrows for the finished rows are made before suspending, so the visible part can
                // be used at once. Halting at member 40 covers the rows from `gepfeilt` up to 39
                // and sets `gepfeilt` to 40, so the next call does not make them twice.
                // `attribute` is set just around the call, because the builder is shared with what
                // follows.
                if (b.einzug > 0 && zusaetze().pfeile) {
                    b.attribute = A;
                    zusaetze().pfeile(b, a.pfad, oben, glieder, b.y, 2, gepfeilt, i, glieder->size());
                    b.attribute = 0;
                }
                gepfeilt = i;
                b.schaetzen(oben.front(), i, glieder->size());
                co_await std::suspend_always{};
            }
            const auto& g = (*glieder)[i];
            // A comment block is a member with its own position, but its row depends on an
            // extension having registered `kommentar_zeile`.
            if (g.art == GliedArt::Kommentar) {
                if (zusaetze().kommentar_zeile) zusaetze().kommentar_zeile(b, a.pfad, i, g.text);
                continue;
            }
            const auto* e = N->eintrag(g.text);
            if (!e) continue;
            const schema::Info f = fakten(a, e->schluessel);
            std::string label = label_fuer(a, f, e->schluessel);
            if (xml && label == "#text") label = "Text";
            const Pfad p = mit(a.pfad, Teil::schluessel(e->schluessel));
            // Only the schema's description is passed here: comments above an entry have rows of
            // their own in this order and would otherwise appear twice.
            wert_zeile(a, p, label, e->schluessel, e->wert, f, f.beschreibung, a.befund(p));
            zeigen(e->schluessel);
        }
        // Arrows for the rows since the last halt, or for all of them if there was none. The
        // indent is then reset, so that the unset keys below start at the normal edge.
        if (b.einzug > 0) {
            b.attribute = A;
            if (zusaetze().pfeile) zusaetze().pfeile(b, a.pfad, oben, glieder, b.y, 2, gepfeilt, oben.size(), glieder->size());
            b.attribute = 0;
        }
        b.einzug = 0;
    } else if (sortiert && viele && anzeige_sortierung() == 0 && bedingt.empty()) {
        // As they stand, each row made when the page reaches it.
        const double anfang = b.y;
        // Facts and labels are looked up per row here, so the cost is spread over the scrolling.
        // With branch-deciding keys the next case runs instead, since it must know all entries to
        // bring those to the front.
        const std::size_t n = N->eintraege.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (b.anhalten(n)) {
                b.schaetzen(anfang, i, n);
                co_await std::suspend_always{};
            }
            const auto& e = N->eintraege[i];
            const schema::Info f = fakten(a, e.schluessel);
            // The description comes from the schema, else from the comment above the entry, else
            // from the one behind its value. The comments are used because this order has no
            // comment rows.
            std::optional<std::string> d = f.beschreibung;
            if (!d) d = a.dok->kommentar_ueber(a.form->zeile_unter(*a.dok, e.schluessel_start));
            if (!d) d = a.dok->kommentar_dahinter(e.wert);
            const Pfad p = mit(a.pfad, Teil::schluessel(e.schluessel));
            wert_zeile(a, p, label_fuer(a, f, e.schluessel), e.schluessel, e.wert, f, d, a.befund(p));
            zeigen(e.schluessel);
        }
    } else if (sortiert) {
        struct Zeile {
            const yaml_baum::Eintrag* e;
            schema::Info f;
            std::string label;
        };
        std::vector<Zeile> z;
        // All entries are gathered with their labels before the first row, since sorting needs the
        // whole set. Controls are still made row by row below.
        for (const auto& e : N->eintraege) {
            schema::Info f = fakten(a, e.schluessel);
            std::string l = label_fuer(a, f, e.schluessel);
            z.push_back({&e, std::move(f), std::move(l)});
        }
        nach_anzeige_ordnen(z, [](const Zeile& x) -> std::string_view { return x.label; });
        // Stable, so the display order holds within both groups. For the keys a, b, profil with b
        // deciding a branch, this gives b, a, profil; the rotation after it then puts the profile
        // entry first: profil, b, a.
        std::stable_partition(z.begin(), z.end(), [&](const Zeile& x) {
            return std::find(bedingt.begin(), bedingt.end(), x.e->schluessel) != bedingt.end();
        });
        if (auto it = std::find_if(z.begin(), z.end(), [](const Zeile& x) { return x.e->schluessel == "profil" && x.f.format == "profil"; });
            it != z.end())
            std::rotate(z.begin(), it, it + 1);
        const double anfang = b.y;
        for (std::size_t i = 0; i < z.size(); ++i) {
            const auto& x = z[i];
            if (b.anhalten(z.size())) {
                b.schaetzen(anfang, i, z.size());
                co_await std::suspend_always{};
            }
            std::optional<std::string> d = x.f.beschreibung;
            if (!d) d = a.dok->kommentar_ueber(a.form->zeile_unter(*a.dok, x.e->schluessel_start));
            if (!d) d = a.dok->kommentar_dahinter(x.e->wert);
            const Pfad p = mit(a.pfad, Teil::schluessel(x.e->schluessel));
            wert_zeile(a, p, x.label, x.e->schluessel, x.e->wert, x.f, d, a.befund(p));
            zeigen(x.e->schluessel);
        }
    }

    // Keys without a row: first the section's schema fields, then commented-out keys not already
    // listed. With fields a and b, a set, and b and c commented out, the result is b and c, each
    // once.
    std::vector<std::string> offen;
    for (const auto& k : a.info.felder)
        if (!ist_gezeigt(k)) offen.push_back(k);
    for (const auto& x : aus)
        if (!ist_gezeigt(x.schluessel) && std::find(offen.begin(), offen.end(), x.schluessel) == offen.end())
            offen.push_back(x.schluessel);
    std::vector<std::pair<std::string, std::string>> nach_titel;
    for (const auto& k : offen) {
        const schema::Info f = fakten(a, k);
        nach_titel.emplace_back(k, f.titel.value_or(k));
    }
    nach_anzeige_ordnen(nach_titel, [](const auto& x) -> std::string_view { return x.second; });
    if (!nach_titel.empty()) {
        // The divider separates set from unset keys, so it is left out when nothing stands above
        // it.
        if (!gezeigt.empty()) b.trennlinie();
        for (const auto& kt : nach_titel) nicht_gesetzt(a, kt.first, aus);
    }
    if (gezeigt.empty() && nach_titel.empty()) b.notiz("Noch keine Einträge.", Ton::Sekundaer);

    if (!b.bearbeitbar) co_return;
    int x = 16;
    // The buttons share one row. `b.y` is remembered here and set to a fixed 34 below it at the
    // end, however many buttons were placed; `x` is the next free position and stays 16 when there
    // are none.
    const double y0 = b.y;
    auto platz = [&](QPushButton* k) { platzieren(b, k); };
    if (a.format() == Format::Xml) {
        // The XML root level gets no add buttons. Elsewhere the same record is used for both, with
        // the purpose changed in between to tell attribute from element.
        if (N && N->art == Art::Abbildung && !a.pfad.empty()) {
            Feld f;
            f.pfad = a.pfad;
            f.zweck = Zweck::Attribut;
            platz(b.knopf("+ Attribut hinzufügen", Aktion::Hinzu, f, 16, 165));
            f.zweck = Zweck::Schluessel;
            platz(b.knopf("+ Element hinzufügen", Aktion::Hinzu, f, 188, 165));
            x = 360;
        }
    } else if (a.info.weitere && (!N || N->art == Art::Abbildung || null_wort(*N))) {
        Feld f;
        f.pfad = a.pfad;
        f.zweck = Zweck::Schluessel;
        platz(b.knopf("+ Schlüssel hinzufügen", Aktion::Hinzu, f, 16, 190));
        x = 214;
    }
    // Needs the member list, so the button appears in file order and not in a sorted or very large
    // mapping, and also needs a registered handler.
    if (glieder && a.dok->mit_kommentaren(a.pfad) && hat_handler(Aktion::KommentarNeu)) {
        Feld f;
        f.pfad = a.pfad;
        f.zweck = Zweck::KommentarNeu;
        platz(b.knopf("+ Kommentar hinzufügen", Aktion::KommentarNeu, f, x, 190));
        x += 198;
    }
    if (x > 16) b.y = y0 + 34;
}

// Lays out a list as a table when its items are all block mappings, else as one row per item. It
// suspends and resumes like `abbildung_zeigen`, with the same demands on lifetime, but needs a
// node: `a.knoten` is dereferenced at once.
Rumpf liste_zeigen(Abschnitt& a) {
    Bau& b = *a.bau;
    const Knoten& N = *a.knoten;
    const int W = static_cast<int>(b.breite);
    // A filled flow list is shown read-only: switching the builder off here suppresses arrows,
    // remove buttons and add buttons for the rest of the body. An empty one stays editable, so a
    // first item can be added.
    if (N.fluss && !N.elemente.empty()) {
        b.bearbeitbar = false;
        b.notiz("Liste in Klammerschreibweise; bearbeiten in der Textansicht.", Ton::Sekundaer);
    }
    const nlohmann::ordered_json* E = nullptr;
    if (a.schema && a.schema_knoten) E = a.schema->element(a.schema->aufloesen(*a.schema_knoten));
    // The test for emptiness is needed because `all_of` is true for an empty list, and the table
    // reads the first item for its columns.
    const bool tabelle = !N.fluss && !N.elemente.empty() &&
                         std::all_of(N.elemente.begin(), N.elemente.end(), [](const Knoten& k) { return k.art == Art::Abbildung && !k.fluss; });
    std::optional<std::vector<yaml_baum::Glied>> glieder;
    if (!N.fluss && anzeige_sortierung() == 0 && N.elemente.size() <= VIELE_GLIEDER) glieder = a.dok->glieder(a.pfad);
    // Rows: members (items and comment blocks) in file order, else plain indexes.
    std::vector<std::pair<bool, std::size_t>> reihen;  // (comment, index or member position)
    if (glieder) {
        // Comments keep their member position, items their item index. Item, comment, item becomes
        // (false, 0), (true, 1), (false, 1). Other sort modes do not reorder a list; they only
        // leave out its comments.
        for (std::size_t i = 0; i < glieder->size(); ++i)
            reihen.emplace_back((*glieder)[i].art == GliedArt::Kommentar, (*glieder)[i].art == GliedArt::Kommentar ? i : (*glieder)[i].index);
    } else {
        for (std::size_t i = 0; i < N.elemente.size(); ++i) reihen.emplace_back(false, i);
    }
    std::vector<double> oben;
    std::size_t gepfeilt = 0;  // the rows before this one have their arrows
    if (!tabelle) {
        if (b.bearbeitbar && reihen.size() >= 2) b.einzug = 14;
        for (std::size_t p = 0; p < reihen.size(); ++p) {
            oben.push_back(b.y);
            if (b.anhalten(reihen.size())) {
                if (b.einzug > 0 && zusaetze().pfeile) zusaetze().pfeile(b, a.pfad, oben, glieder, b.y, 2, gepfeilt, p, reihen.size());
                gepfeilt = p;
                b.schaetzen(oben.front(), p, reihen.size());
                co_await std::suspend_always{};
            }
            const bool kommentar = reihen[p].first;
            const std::size_t i = reihen[p].second;
            // The flag is set just when the rows come from `glieder`, so it can be dereferenced
            // here.
            if (kommentar) {
                if (zusaetze().kommentar_zeile) zusaetze().kommentar_zeile(b, a.pfad, p, (*glieder)[i].text);
                continue;
            }
            if (i >= N.elemente.size()) continue;
            schema::Info f;
            if (E && a.schema) a.schema->info_in(a.schema->aufloesen(*E), f, 0, true);
            // Labels count from 1, paths from 0: the first item reads "1." and has index 0.
            const std::string label = fmt::format("{}.", i + 1);
            const Pfad pf = mit(a.pfad, Teil::index(i));
            wert_zeile(a, pf, label, label, N.elemente[i], f, std::nullopt, a.befund(pf));
        }
        if (b.einzug > 0) {
            if (zusaetze().pfeile) zusaetze().pfeile(b, a.pfad, oben, glieder, b.y, 2, gepfeilt, oben.size(), reihen.size());
            b.einzug = 0;
        }
    } else {
        std::vector<std::string> spalten;
        if (E && a.schema) spalten = a.schema->spalten(a.schema->aufloesen(*E));
        // Without columns from the schema, the keys of the first item are used. At most three
        // columns remain, so with name, host, port and user the last is dropped; the others are
        // seen by opening the item.
        if (spalten.empty())
            for (const auto& e : N.elemente.front().eintraege) spalten.push_back(e.schluessel);
        if (spalten.size() > 3) spalten.resize(3);
        auto titel = [&](const std::string& k) {
            if (E && a.schema)
                if (const auto* ks = a.schema->kind_in(a.schema->aufloesen(*E), k, 0)) {
                    schema::Info i;
                    a.schema->info_in(a.schema->aufloesen(*ks), i, 0, false);
                    if (i.titel) return *i.titel;
                }
            return k;
        };
        if (b.bearbeitbar && hat_handler(Aktion::Sortieren)) {
            Feld f;
            f.pfad = a.pfad;
            f.zweck = Zweck::Oeffnen;
            // The record's index is stored on the button as its tag, so the form can find the
            // list's path when the action runs.
            const std::size_t index = b.feld(f);
            auto* k = new QToolButton(b.ansicht);
            k->setText(QStringLiteral("Sortieren"));
            k->setPopupMode(QToolButton::InstantPopup);
            k->setFocusPolicy(Qt::NoFocus);
            auto* m = new QMenu(k);
            // Two choices per column, one for each value of `ab`, so three columns give six. A
            // column counts as a date by its schema format or by the name "angelegt", which
            // affects the wording of the choice.
            for (const auto& s : spalten) {
                bool datum = s == "angelegt";
                if (!datum && E && a.schema)
                    if (const auto* ks = a.schema->kind_in(a.schema->aufloesen(*E), s, 0)) datum = a.schema->info(*ks).format == "date";
                const std::string t = titel(s);
                for (const bool ab : {false, true})
                    m->addAction(qs(tabellenwahl_titel(t, datum, ab)))->setData(qs(tabellenwahl_text(s, ab)));
            }
            k->setMenu(m);
            k->setProperty(TAG, static_cast<int>(index));
            Formular* z = b.ziel;
            // Runs on a later click, so it captures the two pointers by value and no locals of the
            // body. The choice is stored on the button before the action starts, because the
            // handler is given just the button. With the button as context, the connection ends
            // when it is destroyed.
            QObject::connect(m, &QMenu::triggered, k, [z, k](QAction* act) {
                k->setProperty(TABELLENWAHL, act->data());
                z->aktion(Aktion::Sortieren, k);
            });
            k->setGeometry(W - 186, static_cast<int>(b.y), 170, 24);
            k->show();
            b.y += 30;
        }
        const int U = W - 32;
        const int n = static_cast<int>(spalten.size());
        // Equal column widths: a width of 600 gives U = 568 and, for three columns, (568 - 82) / 3
        // = 162, so they start at 38, 200 and 362. The inner `max` avoids dividing by zero when
        // the first item has no keys, the outer one keeps the width positive.
        const int c = std::max(1, (U - 22 - 60) / std::max(1, n));
        for (int j = 0; j < n; ++j) {
            auto* l = new QLabel(qs(titel(spalten[static_cast<std::size_t>(j)])), b.ansicht);
            l->setFont(schrift(11));
            QPalette p = l->palette();
            p.setColor(QPalette::WindowText, ton(Ton::Sekundaer));
            l->setPalette(p);
            l->setGeometry(j * c + 38, static_cast<int>(b.y), c - 8, 16);
            l->show();
        }
        b.y += 18;
        const bool mit_kommentar = glieder && std::any_of(glieder->begin(), glieder->end(), [](const auto& g) { return g.art == GliedArt::Kommentar; });
        // The arrows get the member list just when it holds a comment; otherwise row and item
        // index are the same and none is passed.
        const std::optional<std::vector<yaml_baum::Glied>> tafelglieder = mit_kommentar ? glieder : std::nullopt;
        for (std::size_t p = 0; p < reihen.size(); ++p) {
            oben.push_back(b.y);
            if (b.anhalten(reihen.size())) {
                if (zusaetze().pfeile) zusaetze().pfeile(b, a.pfad, oben, tafelglieder, b.y, 10, gepfeilt, p, reihen.size());
                gepfeilt = p;
                b.schaetzen(oben.front(), p, reihen.size());
                co_await std::suspend_always{};
            }
            const bool kommentar = reihen[p].first;
            const std::size_t i = reihen[p].second;
            if (kommentar) {
                // The indent applies to the comment row alone and is reset at once, since the
                // table cells are placed by fixed coordinates.
                b.einzug = 22;
                if (zusaetze().kommentar_zeile) zusaetze().kommentar_zeile(b, a.pfad, p, (*glieder)[i].text);
                b.einzug = 0;
                b.y -= 4;
                continue;
            }
            if (i >= N.elemente.size()) continue;
            const Knoten& item = N.elemente[i];
            const int Y = static_cast<int>(b.y);
            // Striping goes by item index, not row position, so comment rows in between do not
            // disturb the alternation. `lower` puts the stripe behind the other widgets of the
            // page.
            if (i % 2 == 1) {
                auto* streifen = new QFrame(b.ansicht);
                QColor farbe = ton(Ton::Tertiaer);
                farbe.setAlphaF(0.12f);
                streifen->setStyleSheet(QStringLiteral("background-color: rgba(%1,%2,%3,%4); border: none;")
                                            .arg(farbe.red()).arg(farbe.green()).arg(farbe.blue()).arg(farbe.alpha()));
                streifen->setGeometry(10, Y, U + 12, 26);
                streifen->show();
                streifen->lower();
            }
            // An item that is shown as a separator puts its text in the first cell and leaves the
            // others empty. For other items a missing key gives an empty cell, and a value that is
            // no scalar gives "…".
            const auto trenner = trenner_anzeige(item);
            for (int j = 0; j < n; ++j) {
                std::string zelle;
                if (trenner) {
                    if (j == 0) zelle = *trenner;
                } else if (const auto* e = item.eintrag(spalten[static_cast<std::size_t>(j)])) {
                    zelle = e->wert.art == Art::Skalar ? e->wert.text : "…";
                }
                auto* l = new QLabel(b.ansicht);
                l->setFont(schrift(12.5));
                l->setTextFormat(Qt::PlainText);
                // Long text is shortened in the middle, so start and end stay readable; the
                // tooltip holds the full text.
                l->setText(QFontMetrics(l->font()).elidedText(qs(zelle), Qt::ElideMiddle, c - 8));
                l->setToolTip(qs(zelle));
                if (j > 0 && !zelle.empty()) {
                    QPalette pal = l->palette();
                    pal.setColor(QPalette::WindowText, ton(Ton::Sekundaer));
                    l->setPalette(pal);
                }
                l->setGeometry(j * c + 38, Y + 5, c - 8, 17);
                l->show();
            }
            const Pfad pf = mit(a.pfad, Teil::index(i));
            // `b.y` is saved around the button call and put back, so that the row height stays the
            // fixed 26 added at the end. The button's place is set explicitly, and it is made in a
            // read-only list too.
            const double merk = b.y;
            b.y = Y + 2;
            auto* auf = oeffnen_knopf(b, "›", pf, 26);
            auf->setGeometry(W - 68, Y + 2, 26, 22);
            auf->setToolTip(QStringLiteral("Öffnen"));
            platzieren(b, auf);
            b.y = merk;
            if (b.bearbeitbar) {
                Feld f;
                f.pfad = pf;
                f.zweck = Zweck::Entfernen;
                auto* weg = new QToolButton(b.ansicht);
                weg->setText(QStringLiteral("×"));
                weg->setAutoRaise(true);
                weg->setFont(schrift(15));
                weg->setFocusPolicy(Qt::NoFocus);
                weg->setToolTip(QStringLiteral("Entfernen"));
                weg->setGeometry(W - 40, Y + 3, 22, 20);
                // Ties the button to the remove action and to a record with this item's path.
                b.ziel_setzen(weg, Aktion::Entfernen, b.feld(std::move(f)));
                weg->show();
            }
            b.y += 26;
        }
        // Makes the arrows for the table rows since the last halt.
        if (zusaetze().pfeile) zusaetze().pfeile(b, a.pfad, oben, tafelglieder, b.y, 10, gepfeilt, oben.size(), reihen.size());
        b.y += 8;
    }
    if (N.elemente.empty()) b.notiz("Die Liste ist leer.", Ton::Sekundaer);
    if (!b.bearbeitbar) co_return;
    const double y0 = b.y;
    int x = 16;
    platzieren(b, eintrag_knopf(b, "+ Eintrag hinzufügen", a.pfad, 16, 180));
    x = 204;
    if (glieder && a.dok->mit_kommentaren(a.pfad) && hat_handler(Aktion::KommentarNeu)) {
        Feld f;
        f.pfad = a.pfad;
        f.zweck = Zweck::KommentarNeu;
        platzieren(b, b.knopf("+ Kommentar hinzufügen", Aktion::KommentarNeu, f, x, 190));
        x = 402;
    }
    // Extensions may add buttons to this row and are told the next free position: 204 after the
    // first button, 402 when the comment button is there as well. They run before `b.y` moves on,
    // so they can still place their controls on the same row.
    for (auto& z : zusaetze().abschnitt) z(a, Stelle::ListenKnoepfe, x);
    b.y = y0 + 34;
}

}  // namespace yaml_formular
