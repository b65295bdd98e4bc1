// The settings and the window: completing the file at start, applying it, single values changed by the
// controller itself, the list font size, the debug log period.
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lk-app/aussehen/aussehen_stand.h"
#include "lk-app/dokumente/yaml_baum.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/fehlersuche.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/tasten.h"
#include "lk-app/einstellungen/update.h"
#include "lk-app/orte/beobachten.h"
#include "lk-app/seiten/anzeige.h"
#include "lk-app/seiten/rahmen.h"
#include "lk-app/seiten/reiterleiste.h"
#include "lk-app/seiten/seitenansicht.h"
#include "lk-app/seiten/tabelle.h"
#include "lk-app/server/fernlesen.h"
#include "lk-app/shell/auftragsleiste.h"
#include "lk-app/shell/hauptfenster.h"
#include "lk-app/einstellungen/ergaenzen.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/start.h"
#include "lk-app/plattform/version.h"

// Three outcomes are kept apart: an error is logged and shown, a result without new text is only
// logged, and a completed file is logged in detail with a short hint in the status line.
void LKController::ergaenzt_melden(const std::expected<ergaenzen::Bericht, std::string>& r) {
    if (!r) {
        protokoll::schreiben(fmt::format("Einstellungen nicht ergänzt: {}", r.error()));
        melden(fmt::format("Einstellungen nicht ergänzt: {}", r.error()));
        return;
    }
    if (!r->text) {
        protokoll::schreiben("Einstellungen geprüft, nichts ergänzt");
        return;
    }
    protokoll::schreiben(fmt::format("Einstellungen ergänzt: {} neu, {} fehlten (mit Vorgabe eingetragen){}", r->neu,
                                     r->fehlten, r->tasten_geaendert ? ", Tastenbelegung vervollständigt" : ""));
    if (r->shift_f2_umgestellt) protokoll::schreiben("Tastenbelegung: ⇧F2 jetzt Entpacken, Neu lesen mit Strg+R");
    else if (r->f2_umgestellt) protokoll::schreiben("Tastenbelegung: F2 jetzt Packen, Neu lesen auf ⇧F2");
    // Status text is set only when there is a hint, so an empty one does not wipe what stands
    // there.
    if (const std::string h = ergaenzen::hinweis(*r); !h.empty()) status(1, h);
}

void LKController::start_melden(const start::Meldungen& m) {
    if (m.aufgeraeumt) protokoll::schreiben(*m.aufgeraeumt);
    if (m.ergaenzt) ergaenzt_melden(*m.ergaenzt);
    anleitung_beim_start();
    if (!m.alte.empty()) melden(fmt::format("Alte Einstellungen nicht übernommen: {}", fmt::join(m.alte, "; ")));
    if (m.nicht_angelegt) melden(fmt::format("Einstellungen nicht angelegt: {}", *m.nicht_angelegt));
}

namespace {

std::string verbunden(const std::vector<std::string>& teile, std::string_view trenner) {
    std::string t;
    for (const auto& s : teile) t += (t.empty() ? "" : std::string(trenner)) + s;
    return t;
}

// A missing or unknown word counts as 0, the normal level. The numbers are the indexes into STUFEN
// below, so both have to change together.
std::uint8_t stufe_aus(const std::optional<std::string>& s) {
    if (s == "ausfuehrlich") return 1;
    if (s == "fehlersuche") return 2;
    return 0;
}

constexpr std::string_view STUFEN[] = {"normal", "ausfuehrlich", "fehlersuche"};

}  // namespace

void LKController::einstellungen_anwenden() {
    // Counted before the file is read, so an application that fails on a broken file counts too.
    ++anwendungen_;
    auto e = einstellungen::laden();
    if (!e) {
        melden(fmt::format("Einstellungen: {}", e.error()));
        // The last applied state stays; only what start-up would otherwise lack is completed.
        if (befehle_menue_ && befehle_menue_->isEmpty()) {
            befehle_menue_bauen();
            leiste_setzen(0);
        }
        if (leiste_anzahl_ == 0 && ui_ && !ui_->fleiste->isVisible()) {
            leiste_anzahl_ = 10;
            leiste_anordnen();
        }
        if (!spalten_gebaut_) spalten_aufbauen();
        return;
    }
    // 1, 2: favourites and the jump bar.
    if (orte_anwenden_) orte_anwenden_(*e);

    // 3 to 10: every value taken, every bad one reported in this order.
    std::vector<std::string> meldungen;
    // The key assignment is worked out here for its messages but put into effect further down,
    // after all messages have been shown.
    const auto belegung = tasten::Belegung::geltend(e->tastenbelegung);
    meldungen.insert(meldungen.end(), belegung.meldungen.begin(), belegung.meldungen.end());

    int anzahl = e->darstellung.f_leiste.value_or(10);
    // A bad number does not stop the application: 7 gives a message and the bar gets 10 keys, the
    // same as with no value.
    if (anzahl != 0 && anzahl != 6 && anzahl != 8 && anzahl != 10 && anzahl != 12) {
        meldungen.push_back(fmt::format("f_leiste: {} geht nicht, möglich sind 0, 6, 8, 10, 12", anzahl));
        anzahl = 10;
    }
    std::uint32_t stunden = e->updates.abstand_stunden.value_or(24);
    if (stunden < 1 || stunden > 168) {
        meldungen.push_back(fmt::format("updates: abstand_stunden {} geht nicht, möglich sind 1 bis 168", stunden));
        stunden = 24;
    }
    // Stored in seconds, so the default of 24 hours becomes 86400. The check above has to come
    // first, because this value is used as it stands.
    update::UPDATE_ABSTAND.store(static_cast<std::int64_t>(stunden) * 3600);

    std::uint64_t netz = e->aktualisieren.netz_sekunden.value_or(5);
    std::optional<std::string> netz_meldung;
    // Only the upper bound needs a test: the number is unsigned, and 0 is an allowed value.
    if (netz > 600) {
        netz_meldung = fmt::format("aktualisieren: netz_sekunden {} geht nicht, möglich sind 0 bis 600", netz);
        netz = 5;
    }
    const auto packen = e->packen.pruefen();
    auto [begrenzung, protokoll_meldungen] = e->protokoll.begrenzung();
    protokoll::einstellen(begrenzung);
    // Reads the settings on its own and may write protokoll.stufe back to the file. The copy in e
    // still holds the older level, which does no harm as the rest of this method does not use that
    // section. The log limits are set before it because it may write log lines.
    fehlersuche_pruefen(false);

    const auto aussehen_meldungen = aussehen::pruefen(e->aussehen);
    // setzen() stands first so that the appearance is taken over even while there is no window;
    // only the restyling depends on one.
    if (aussehen::setzen(e->aussehen) && ui_) {
        tabellen_gestalten();
        // the default column widths follow the list font: built anew below
        spalten_gebaut_ = false;
        leiste_setzen(leiste_taste_);
        ui_->auftragsleiste->setFont(aussehen::leisten_schrift());
    }
    beobachten::NETZ_ABSTAND.store(netz);

    if (netz_meldung) meldungen.push_back(*netz_meldung);
    meldungen.insert(meldungen.end(), packen.begin(), packen.end());
    meldungen.insert(meldungen.end(), protokoll_meldungen.begin(), protokoll_meldungen.end());
    meldungen.insert(meldungen.end(), aussehen_meldungen.begin(), aussehen_meldungen.end());
    if (!meldungen.empty()) melden(fmt::format("Einstellungen: {}", verbunden(meldungen, "; ")));

    // 12 to 17: only what changed is rebuilt.
    tasten_setzen(belegung);
    leiste_anzahl_setzen(anzahl);
    spalten_anwenden(e->darstellung.spalten, e->darstellung.breiten);
    bool neu_laden = false;
    const auto art = anzeige::groesse_art_aus(e->darstellung.groesse.value_or("einheiten"));
    // exchange() stores the new form and returns the old one, so setting and comparing are a
    // single step.
    if (anzeige::GROESSE_ART.exchange(art) != art) neu_laden = true;
    // The shown state follows the setting only when the setting itself changed, so a toggle by the command
    // survives the next application of an unchanged file.
    const bool s = e->darstellung.versteckte.value_or(false);
    // On the first application the setting is compared with the shown state alone. Later it must
    // also differ from the setting applied last. Example: the setting is false and the command has
    // switched to true; applying the same file finds false equal to the remembered false, and the
    // hidden files stay visible.
    if ((!versteckte_vorgabe_ && s != versteckte_) || (versteckte_vorgabe_ && s != *versteckte_vorgabe_ && s != versteckte_)) {
        versteckte_ = s;
        neu_laden = true;
    }
    // Remembers the setting, not the shown state. Storing versteckte_ here would make a toggle
    // look like a change in the file at the next application.
    versteckte_vorgabe_ = s;
    const bool einfach = e->darstellung.symbole == einstellungen::Symbole::Einfach;
    if (einfach != symbole_einfach_) {
        symbole_einfach_ = einfach;
        neu_laden = true;
    }
    // The changes above are gathered in one flag, so the pages are reloaded here at most once
    // however many of them apply.
    if (neu_laden && ui_) alle_neu_laden();
}

// Brings both tables in line with the current appearance. It reads the values from aussehen, so it
// has to run after aussehen::setzen(). Values are mostly compared before they are set, to spare
// the widgets needless updates.
void LKController::tabellen_gestalten() {
    if (!ui_) return;
    for (int s = 0; s < 2; ++s) {
        auto* w = ui_->seiten[static_cast<std::size_t>(s)];
        if (!w) continue;
        LKTabelle* t = w->tabelle();
        // The standard row is the one of the list font at its standard size (13 pt), not of the table's own
        // widget font: rows made for a smaller font cut what lies below the baseline ("a_b" read as "a b").
        QFont standard = aussehen::liste_schrift(true);
        standard.setPointSizeF(13.0);
        const int standard_hoehe = QFontMetrics(standard).height() + 4;
        // A background colour of the user's own replaces the striped rows with one even colour.
        // Without one the stripes come back, and the base colour is taken from the application's
        // palette.
        const auto hintergrund = aussehen::farbe(0);
        if (t->alternatingRowColors() != !hintergrund) t->setAlternatingRowColors(!hintergrund);
        QPalette p = t->palette();
        const QColor basis = hintergrund ? hintergrund->wert() : QGuiApplication::palette().color(QPalette::Base);
        if (p.color(QPalette::Base) != basis) {
            p.setColor(QPalette::Base, basis);
            t->setPalette(p);
        }
        // The factor scales the height of a standard row: 25 pixels at 1.2 give 30. Below 12 the
        // height is held at 12, so 25 at 0.4 gives 12 and not 10.
        const double h = std::max(12.0, std::round(standard_hoehe * aussehen::zeilen_faktor()));
        if (std::abs(h - t->verticalHeader()->defaultSectionSize()) > 0.1)
            t->verticalHeader()->setDefaultSectionSize(static_cast<int>(h));
        // The selected rows are noted before the model is renewed and selected again afterwards,
        // so that a change of appearance does not cost the user the selection.
        const auto gewaehlt = t->selectionModel() ? t->selectionModel()->selectedRows() : QModelIndexList{};
        t->modell()->neu();
        for (const QModelIndex& i : gewaehlt) t->selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        t->viewport()->update();
        // The frame, the tab bar and the header take the appearance's colour and fonts; the footer the bar font.
        w->rahmen()->update();
        w->reiter()->update();
        if (w->info()->font() != aussehen::leisten_schrift()) w->info()->setFont(aussehen::leisten_schrift());
        kopf_setzen(s);
    }
}

// Sets the log level from the settings and ends a debug period that has run out. If the settings
// cannot be read, level and hint stay as they are.
void LKController::fehlersuche_pruefen(bool beim_start) {
    auto e = einstellungen::laden();
    if (!e) return;
    const std::uint8_t gewollt = stufe_aus(e->protokoll.stufe);
    const std::string bis = e->protokoll.fehlersuche_bis.value_or("24h");
    const std::uint8_t vorher = protokoll::STUFE.load();
    std::optional<std::string> hinweis;
    // Only level 2 has a period that can run out. The flag for the program start is passed on
    // because a period may also be set to end with a restart ("neustart").
    const auto stand = fehlersuche::ablauf(gewollt == 2, bis, beim_start);
    using A = fehlersuche::Fehlersuchestand::Art;
    if (stand.art == A::Abgelaufen) {
        // The level drops in memory before the file is written, so the debug log ends now even if
        // resetting the setting fails; that failure is only logged.
        protokoll::STUFE.store(0);
        protokoll::schreiben(fmt::format("Fehlersuche beendet ({}), Protokoll wieder normal",
                                         bis == "neustart" ? "Neustart" : "24 Stunden um"));
        if (auto r = einstellungen::einstellung_setzen("protokoll", "stufe", "normal"); !r)
            protokoll::schreiben(fmt::format("Einstellung protokoll.stufe nicht zurückgesetzt: {}", r.error()));
    } else {
        protokoll::STUFE.store(gewollt);
        if (stand.art == A::Rest || stand.art == A::Offen) hinweis = fehlersuche::hinweis(stand);
    }
    if (const auto jetzt = protokoll::STUFE.load(); jetzt != vorher)
        protokoll::schreiben(fmt::format("Protokoll: Stufe {}", STUFEN[std::min<std::uint8_t>(jetzt, 2)]));
    // The status line is touched only when the hint has changed. Kinds 1 to 3 are left standing,
    // but the new hint is stored in either case.
    if (hinweis != fehlersuche_hinweis_) {
        fehlersuche_hinweis_ = std::move(hinweis);
        if (statusart_ != 1 && statusart_ != 2 && statusart_ != 3) status(0, "");
    }
}

// A step is held between 9 and 24 points, so one more at 24 stays at 24. The reset goes to 13, the
// size tabellen_gestalten() takes as standard. The size takes effect by way of the file: it is
// written first, then the settings are applied as a whole.
void LKController::listen_groesse(bool zuruecksetzen, double schritt) {
    const double g = zuruecksetzen ? 13.0 : std::clamp(aussehen::liste_groesse() + schritt, 9.0, 24.0);
    const std::string wert = aussehen::groesse_text(g);
    // Collects the possible failures, from finding the file to replacing it, as one error text, so
    // that a single message below covers them all.
    auto schreiben = [&]() -> std::expected<void, std::string> {
        auto pfad = einstellungen::anlegen();
        if (!pfad) return std::unexpected(pfad.error().anzeige());
        auto text = einstellungen::text_lesen(*pfad);
        if (!text) return std::unexpected(text.error());
        auto d = yaml_baum::Dokument::lesen(*text);
        if (!d) return std::unexpected(d.error().meldung);
        using yaml_baum::Teil;
        const yaml_baum::Pfad schriften{Teil::schluessel("aussehen"), Teil::schluessel("schriften")};
        const yaml_baum::Knoten* k = d->knoten(schriften);
        yaml_baum::Pfad pfad_wert = schriften;
        pfad_wert.push_back(Teil::schluessel("liste_groesse"));
        // The value is set only if the section aussehen.schriften exists; it is not created here.
        // A missing section and a failed change give the same message, and the file is left
        // unwritten.
        auto neu = k ? d->setzen(pfad_wert, wert) : std::nullopt;
        if (!neu) return std::unexpected(std::string("Abschnitt aussehen.schriften fehlt"));
        if (auto r = konfig::ersetzen(*pfad, *neu); !r) return std::unexpected(r.error().anzeige());
        return {};
    };
    if (auto r = schreiben(); !r) return melden(fmt::format("Schriftgröße nicht gespeichert: {}", r.error()));
    // Reached only after the file has been replaced. Applying reads it again, so the size shown
    // and the size saved cannot drift apart when writing fails.
    einstellungen_anwenden();
    status(1, fmt::format("Schriftgröße der Listen: {} pt", wert));
}
