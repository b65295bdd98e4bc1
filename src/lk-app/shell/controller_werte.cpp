// Per-file column values: asked for by the cells the tables show, looked up on a thread of their own,
// stored in the page's cache when they arrive, and the page repainted.
#include "lk-app/plattform/hauptfaden.h"
#include "lk-app/seiten/wertabfrage.h"
#include "lk-app/shell/controller.h"

void LKController::wert_anfragen(int s, const lk_vfs::Eintrag& e, Spalte sp) {
    Panel& p = seite(s);
    auto& wert = p.werte[{e.name, sp}];
    // Server pages and the inside of archives have no local file at the entry's path.
    if (p.art == OrtArt::Server || p.art == OrtArt::Archiv) {
        wert = std::string();
        return;
    }
    if (!wertabfrage_) {
        std::weak_ptr<int> lebt = lebt_;
        wertabfrage_ = std::make_unique<wertabfrage::Wertabfrage>([this, lebt](std::vector<wertabfrage::Antwort> a) {
            hauptfaden::posten([this, lebt, a = std::move(a)]() mutable {
                if (lebt.lock()) werte_angekommen(std::move(a));
            });
        });
        for (int i = 0; i < 2; ++i) wertabfrage_->liste_gewechselt(i, seite(i).liste_nummer);
    }
    wertabfrage_->fragen(wertabfrage::Frage{s & 1, p.liste_nummer, sp, ::seite::verbinden(p.pfad, e.name), e});
}

void LKController::werte_angekommen(std::vector<wertabfrage::Antwort> antworten) {
    bool neu[2] = {false, false};
    for (auto& a : antworten) {
        Panel& p = seite(a.seite);
        if (a.liste != p.liste_nummer) continue;  // the page shows another listing by now
        p.werte[{std::move(a.name), a.spalte}] = std::move(a.text);
        neu[a.seite & 1] = true;
    }
    for (int s = 0; s < 2; ++s)
        if (neu[s] && seite(s).ansicht) seite(s).ansicht->zeilen_geaendert();
}

void LKController::liste_gewechselt(int s) {
    Panel& p = seite(s);
    p.werte.clear();
    ++p.liste_nummer;
    if (wertabfrage_) wertabfrage_->liste_gewechselt(s, p.liste_nummer);
}
