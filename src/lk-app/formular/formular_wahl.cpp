// The "Wählen …" button of a path value: the path chooser for files, key files, folders and programs, or
// the list of shares that a connection's host offers. The choice goes into the text as a string scalar, as
// one undoable edit; a key file also switches the connection's login to "schluessel" in that same edit.
#include <QAbstractButton>
#include <QApplication>
#include <QString>

#include <algorithm>

#include "lk-app/dokumente/schema.h"
#include "lk-app/editor/editor.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/formular/absicht.h"
#include "lk-app/formular/aktionen.h"
#include "lk-app/formular/formular.h"
#include "lk-app/formular/werte.h"
#include "lk-app/formular/yaml_formular_wahl.h"
#include "lk-app/orte/pfadwahl.h"
#include "lk-app/orte/smb.h"
#include "lk-app/shell/dialoge.h"

namespace yaml_formular {

using yaml_baum::Art;
using yaml_baum::Dokument;
using yaml_baum::Knoten;
using yaml_baum::Pfad;
using yaml_baum::Stil;

namespace {

Freigabenleser& leser() {
    static Freigabenleser l;
    return l;
}

std::expected<std::vector<std::string>, std::string> freigaben_von(const einstellungen::Verbindung& v) {
    if (leser()) return leser()(v);
    return smb::freigaben(v.host, v.benutzer.value_or(std::string()), v.port);
}

// The chosen text at the path, with the login switched for a key file; one edit, checked to read back as
// that before it is applied.
void eintragen(Formular& f, const Dokument& d, const Pfad& pfad, const std::string& text, std::optional<Stil> stil,
               bool schluesseldatei) {
    auto r = pfad_eintragen(d, pfad, text, stil, schluesseldatei);
    Knoten wert;
    wert.art = Art::Skalar;
    wert.text = text;
    wert.stil = Stil::Doppelt;  // a string, whatever it looks like
    if (!r) {
        f.anwenden(std::nullopt, Absicht::setzen(pfad, wert));
        return;
    }
    Absicht a = Absicht::setzen(pfad, wert);
    if (r->second) {
        // The login beside the value changed too: the holding entry may differ in that key, and it must
        // read "schluessel" afterwards.
        a.art = Absicht::Art::Angeglichen;
        Pfad anmeldung = pfad;
        anmeldung.back() = yaml_baum::Teil::schluessel("anmeldung");
        const auto neu = Dokument::lesen_als(r->first, d.format);
        const Knoten* k = neu ? neu->knoten(anmeldung) : nullptr;
        if (!k || k->art != Art::Skalar || k->text != "schluessel") r.reset();
    }
    const bool geaendert = r && r->second;
    const bool ok = f.anwenden(r ? std::optional<std::string>(std::move(r->first)) : std::nullopt, a);
    if (ok && geaendert) f.editor().melden_status(ANMELDUNG_GESTELLT);
}

void freigabe_waehlen(Formular& f, const Dokument& d, const Pfad& pfad, std::optional<Stil> stil) {
    // Only the share of an entry of a list of connections: (verbindungen, i, freigabe).
    if (pfad.size() < 2 || !pfad[1].als_index()) return;
    const std::size_t i = *pfad[1].als_index();
    const auto e = einstellungen::aus_text(d.text);
    if (!e || i >= e->verbindungen.size()) {
        QApplication::beep();
        return;
    }
    const einstellungen::Verbindung v = e->verbindungen[i];
    const auto liste = freigaben_von(v);
    if (!liste) {
        dialoge::hinweis("Freigaben nicht lesbar", liste.error());
        return;
    }
    const std::size_t n = std::min(liste->size(), FREIGABEN_HOECHSTENS);
    std::vector<std::string> knoepfe(liste->begin(), liste->begin() + static_cast<std::ptrdiff_t>(n));
    knoepfe.emplace_back("Abbrechen");
    const std::string host = QString::fromStdString(v.host).trimmed().toStdString();
    const std::size_t w = dialoge::auswahl("Freigabe wählen", freigaben_nachricht(host, liste->size()), knoepfe);
    if (w >= n) return;
    eintragen(f, d, pfad, (*liste)[w], stil, false);
}

void form_waehlen(Formular& f, QWidget* sender) {
    if (!qobject_cast<QAbstractButton*>(sender)) return;
    const auto feld = f.feld_von(sender);
    if (!feld || feld->zweck != Zweck::Waehlen) return;
    f.eingabe_beenden();
    const auto s = f.editor().schema();
    if (!s) return;
    const auto* k = schema_knoten(*s, feld->pfad);
    if (!k) return;
    const schema::Info info = s->info(*k);
    const auto art = info.format ? waehler_fuer(*info.format) : std::nullopt;
    if (!art) return;
    const auto d = f.editor().dokument();
    if (!d) return;
    // The quoting of the value now in the text (the open field may just have written it).
    const Knoten* jetzt = d->knoten(feld->pfad);
    const bool skalar = jetzt && jetzt->art == Art::Skalar;
    const std::optional<Stil> stil = skalar ? std::optional<Stil>(jetzt->stil) : std::nullopt;
    if (*art == Waehler::Freigabe) {
        freigabe_waehlen(f, *d, feld->pfad, stil);
        return;
    }
    const std::string wert = skalar ? jetzt->text.str() : std::string();
    const auto gewaehlt = pfadwahl::waehlen(static_cast<int>(*art), waehler_nachricht(*art, info.titel), wert);
    if (!gewaehlt) return;
    eintragen(f, *d, feld->pfad, *gewaehlt, stil, *art == Waehler::Schluessel);
}

}  // namespace

void freigabenleser_setzen(Freigabenleser l) { leser() = std::move(l); }

void waehlen_einrichten() {
    if (!Formular::hat_handler(Aktion::Waehlen)) Formular::handler_setzen(Aktion::Waehlen, form_waehlen);
}

}  // namespace yaml_formular
