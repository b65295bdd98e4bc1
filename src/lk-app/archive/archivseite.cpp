// Archives on the controller's pages.
#include "lk-app/archive/archivseite.h"

#include <QApplication>
#include <QTimer>

#include <map>

#include <fmt/format.h>

#include "lk-app/archive/archivkarte.h"
#include "lk-app/archive/archivsicht.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/seiten/seitenansicht.h"
#include "lk-app/seiten/tabelle.h"
#include "lk-app/server/entfernt.h"
#include "lk-app/shell/controller.h"

namespace archivseite {

namespace {

// What a read shows beyond the controller's reading state, by read number.
struct Anzeige {
    // Without a purpose the card gets no second line and the status line keeps its plain wording.
    std::optional<std::string> zweck;
    // Null for a read that stands alone. takt treats null like 0, which shows as the first
    // archive.
    std::shared_ptr<std::atomic<std::uint64_t>> laufend;
    // Below 2 the "Archiv x von y" suffix is left out.
    std::uint64_t anzahl = 1;
    // Owned here, so erasing the map entry also destroys the card; takt and gelesen both end it
    // that way.
    std::unique_ptr<archivkarte::Karte> karte;
};
// Keyed by read number, not by page, so a late result of an older read can't touch the card of a
// newer one. It has no lock: main thread only.
std::map<std::uint64_t, Anzeige>& anzeigen() {
    static std::map<std::uint64_t, Anzeige> a;
    return a;
}

// Lists in two passes. A listing that is already known is answered at once; otherwise auflisten
// starts a read and returns without entries, and gelesen later loads the same page path again,
// which then finds the listing.
class ArchivQuelle : public Ortsquelle {
public:
    explicit ArchivQuelle(LKController& c) : c_(c) {}
    OrtArt art() const override { return OrtArt::Archiv; }
    // A server path only matches after server_archiv_merken has recorded its archive.
    bool zustaendig(const std::string& pfad) const override { return archivsicht::zerlegen(pfad).has_value(); }
    std::optional<std::pair<std::string, std::string>> archiv_ort(const std::string& pfad) const override {
        return archivsicht::zerlegen(pfad);
    }
    // Three outcomes: an error, the entries, or an empty optional, which means a read was started
    // and the page is filled later.
    std::expected<std::optional<std::vector<lk_vfs::Eintrag>>, lk_vfs::VfsFehler>
    auflisten(int seite, const std::string& pfad, const std::optional<std::string>& cursor, std::size_t zeile) override {
        auto z = archivsicht::zerlegen(pfad);
        if (!z) return std::unexpected(lk_vfs::VfsFehler{pfad, lk_vfs::IoFehler::aus_errno(ENOENT)});
        auto ort = archivsicht::ort(z->first);
        if (!ort) return std::unexpected(lk_vfs::VfsFehler{pfad, lk_vfs::IoFehler::eigen(lk_vfs::IoArt::Other, ort.error())});
        if (auto v = lk_ops::archiv::bekannt_bei(*ort)) {
            auto k = archivsicht::kinder(*v, pfad, z->second);
            if (!k) return std::unexpected(k.error());
            return std::optional(std::move(*k));
        }
        lesen_starten(seite, pfad, z->first, z->second, std::move(*ort), cursor, zeile);
        return std::optional<std::vector<lk_vfs::Eintrag>>();
    }

private:
    void lesen_starten(int s, const std::string& seitenpfad, const std::string& archiv, const std::string& innen,
                       lk_ops::archiv::ArchivOrt ort, const std::optional<std::string>& cursor, std::size_t zeile) {
        const std::string name = lk_vfs::utf8_reparieren(::seite::letzter_teil(archiv));
        const auto server = entfernt::zerlegen(archiv);
        const std::uint64_t nummer = c_.lesen_beginnen(s, name, archivsicht::kopf(archiv, innen),
                                                       server ? "SFTP · Archiv · wird gelesen …" : "Archiv · wird gelesen …");
        // Relies on lesen_beginnen having just filled this page's slot; the optional is
        // dereferenced without a test.
        auto& l = *c_.lesen[static_cast<std::size_t>(s & 1)];
        if (server) zweck_setzen(nummer, fmt::format("über das Netz von „{}“", server->name), nullptr, 1);
        // With a known size takt can work out a percentage; a total of 0 means unknown there.
        if (auto g = ort.groesse()) l.gesamt = g->first;
        c_.status(0, fmt::format("Archiv „{}“ wird gelesen … (Esc bricht ab)", name));
        protokoll::schreiben(fmt::format("Archiv lesen: {}", lk_vfs::utf8_reparieren(archiv)));
        // The callback holds the read's number and copies of its arguments rather than the slot,
        // because the page may have begun another read by the time the result arrives.
        archivsicht::lesen_im_hintergrund(
            std::move(ort), l.abbruch, l.fortschritt,
            [nummer, s, seitenpfad, archiv, cursor, zeile, abbruch = l.abbruch](std::expected<std::size_t, std::string> r) {
                // The flag is read on the main thread as the result arrives, so an Esc pressed
                // after the thread had finished still counts as a cancel.
                mit_controller([&](Controller& c) { gelesen(c, nummer, s, seitenpfad, archiv, cursor, zeile, r, abbruch->load()); });
            });
    }

    LKController& c_;
};

double sekunden_seit(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Writes s only on a hit. The pointer leads into the controller's slot and must not be kept past
// the end of that read.
ArchivLesen* lesen_mit(LKController& c, std::uint64_t nummer, int& s) {
    for (int i = 0; i < 2; ++i)
        if (auto& l = c.lesen[static_cast<std::size_t>(i)]; l && l->nummer == nummer) {
            s = i;
            return &*l;
        }
    return nullptr;
}

}  // namespace

void anbinden(LKController& c) { c.quelle_anmelden(std::make_unique<ArchivQuelle>(c)); }

// An archive inside an archive is not entered. The name is tested first; a local file must then
// also pass ist_archiv, while for a server file the name alone decides.
bool betreten(LKController& c, int s, const lk_vfs::Eintrag& e) {
    Panel& p = c.seite(s);
    if (p.art == OrtArt::Archiv || e.ist_ordner() || !lk_ops::entpacken::art_von(e.name)) return false;
    const std::string pfad = ::seite::verbinden(p.pfad, e.name);
    if (p.art == OrtArt::Server) {
        // Has to come before loading: zerlegen recognises a server archive only by this record,
        // and ort takes size and time from it.
        archivsicht::server_archiv_merken(pfad, e.groesse, e.geaendert);
    } else if (!lk_ops::archiv::ist_archiv(pfad)) {
        return false;
    }
    c.laden_oder_melden(s, pfad, std::nullopt);
    return true;
}

// Leaves an existing card alone, so the purpose can change while the card shows; the next tick
// writes the new line.
void zweck_setzen(std::uint64_t nummer, std::string zweck, std::shared_ptr<std::atomic<std::uint64_t>> laufend,
                  std::uint64_t anzahl) {
    auto& a = anzeigen()[nummer];
    a.zweck = std::move(zweck);
    a.laufend = std::move(laufend);
    a.anzahl = anzahl;
}

// Also null while the read runs but its card has not been made yet.
archivkarte::Karte* karte(std::uint64_t nummer) {
    auto it = anzeigen().find(nummer);
    return it == anzeigen().end() ? nullptr : it->second.karte.get();
}

// A chain of single shots instead of a repeating timer: it ends by itself once takt returns false.
// With ticks at 0.2 s and 0.4 s, the first falls under takt's 0.3 s limit and the card appears on
// the second.
void takt_starten(LKController&, std::uint64_t nummer) {
    QTimer::singleShot(200, qApp, [nummer] {
        mit_controller([nummer](Controller& c) {
            if (takt(c, nummer)) takt_starten(c, nummer);
        });
    });
}

bool takt(LKController& c, std::uint64_t nummer) {
    int s = -1;
    ArchivLesen* l = lesen_mit(c, nummer, s);
    if (!l) {
        // The read ended: its card goes.
        anzeigen().erase(nummer);
        return false;
    }
    const double t = sekunden_seit(l->start);
    // A short read shows no card at all; true keeps the ticks coming.
    if (t < 0.3) return true;
    Anzeige& a = anzeigen()[nummer];
    std::optional<std::string> zweck;
    if (a.zweck) {
        const std::uint64_t laufend = a.laufend ? a.laufend->load() : 0;
        // With a count of 3, a current number of 0 shows "1 von 3" and one of 5 is capped to "3
        // von 3".
        zweck = a.anzahl < 2 ? *a.zweck
                             : fmt::format("{} · Archiv {} von {}", *a.zweck, laufend == 0 ? 1 : std::min(laufend, a.anzahl),
                                           a.anzahl);
    }
    // Tried again on each tick while there is no card, since neu gives none when the table has no
    // parent.
    if (!a.karte)
        if (auto* w = dynamic_cast<SeitenWidget*>(c.seite(s).ansicht)) {
            a.karte = archivkarte::Karte::neu(w->tabelle(), l->name, zweck, [&c, s] { abbrechen_knopf(c, s); });
            if (a.karte && l->einbinden_titel) a.karte->titel_setzen(*l->einbinden_titel);
        }
    if (l->einbinden_titel) {
        // A mount counts nothing: the bar runs undetermined with the seconds, the address below.
        if (a.karte) {
            a.karte->setzen(0, 0, 0, t);
            a.karte->detail_setzen(l->einbinden_ziel ? fmt::format("{} · Esc bricht ab", *l->einbinden_ziel) : std::string());
        }
        c.status(0, fmt::format("{}: wird eingebunden … (Esc bricht ab)", l->name));
        return true;
    }
    const std::uint64_t bytes = (*l->fortschritt)[lk_ops::LESE_BYTES].load();
    const std::uint64_t eintraege = (*l->fortschritt)[lk_ops::LESE_ANZAHL].load();
    if (a.karte) {
        a.karte->setzen(bytes, l->gesamt, eintraege, t);
        if (zweck) a.karte->unterzeile_setzen(*zweck);
    }
    std::string text;
    if (l->gesamt > 0 || zweck) {
        // Capped, because more bytes may be counted than the total says: 50 of 200 gives 25, 250
        // of 200 gives 100. An unknown total shows 0 and avoids the division.
        const std::uint64_t prozent = l->gesamt > 0 ? std::min(bytes, l->gesamt) * 100 / l->gesamt : 0;
        text = zweck ? fmt::format("„{}“ wird gelesen ({}) … {} % (Esc bricht ab)", l->name, *zweck, prozent)
                     : fmt::format("Archiv „{}“ wird gelesen … {} % (Esc bricht ab)", l->name, prozent);
    } else {
        // Depends on the wording handed over when the read began; the first counted entry switches
        // the text to reading.
        const bool verbinden = l->art.find("verbinde") != std::string::npos && eintraege == 0;
        text = fmt::format("{}: {} … {} Einträge (Esc bricht ab)", l->name,
                           verbinden ? "Verbindung wird aufgebaut" : "wird gelesen", eintraege);
    }
    c.status(0, text);
    return true;
}

// Only raises the flag. The slot and the card stay until the read has noticed it and reported its
// end.
void abbrechen_knopf(LKController& c, int s) {
    if (s < 0 || s > 1) return;
    if (auto& l = c.lesen[static_cast<std::size_t>(s)]) l->abbruch->store(true);
}

void gelesen(LKController& c, std::uint64_t nummer, int s, const std::string& seitenpfad, const std::string& archiv,
             const std::optional<std::string>& cursor, std::size_t zeile,
             const std::expected<std::size_t, std::string>& ergebnis, bool abgebrochen) {
    auto& slot = c.lesen[static_cast<std::size_t>(s & 1)];
    // False when the page has moved on to another read; that one's slot and status must stay as
    // they are.
    const bool aktuell = slot && slot->nummer == nummer;
    double sekunden = 0;
    anzeigen().erase(nummer);
    if (aktuell) {
        // Taken first, because the start time lives in the slot that the next call ends.
        sekunden = sekunden_seit(slot->start);
        c.archiv_lesen_beenden(s, false);
    }
    const std::string anzeige = lk_vfs::utf8_reparieren(archiv);
    // Tested before the result, so a cancelled read is never reported as unreadable and never
    // loads the page, even if its listing was complete.
    if (abgebrochen) {
        protokoll::schreiben(fmt::format("Archiv lesen abgebrochen: {}", anzeige));
        if (aktuell) c.status(1, "Lesen des Archivs abgebrochen.");
        c.kopf_setzen(s);
        return;
    }
    if (!aktuell) return;
    if (!ergebnis) {
        c.kopf_setzen(s);
        c.melden(fmt::format("{}: Archiv nicht lesbar: {}", anzeige, ergebnis.error()));
        return;
    }
    protokoll::schreiben(fmt::format("Archiv gelesen: {} ({} Einträge, {:.1f} s)", anzeige, *ergebnis, sekunden));
    c.status(0, "");
    // The second pass: auflisten should now meet the known listing. Cursor and row are those of
    // the first request, so the page opens where it was meant to.
    if (auto r = c.laden(s, seitenpfad, cursor, zeile); !r) {
        c.kopf_setzen(s);
        c.melden(r.error().anzeige());
    }
}

}  // namespace archivseite
