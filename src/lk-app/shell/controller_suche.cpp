// The file search's side of the controller: the search command and the hand-over of hits to the pages.
#include <QApplication>
#include <QMainWindow>

#include <fmt/format.h>

#include "lk-app/archive/archivsicht.h"
#include "lk-app/seiten/reiter.h"
#include "lk-app/shell/ansicht.h"
#include "lk-app/shell/controller.h"
#include "lk-app/suche/suche.h"
#include "lk-app/suche/suche_fenster.h"


// Searches the marked folders of the active page; marked files are ignored, and without a marked
// folder the page's own folder is searched.
void LKController::cmd_suchen() {
    const Panel& p = seite(aktive_seite_);
    std::vector<std::string> ordner;
    for (const auto& e : p.eintraege)
        if (p.markiert.contains(e.name) && e.ist_ordner()) ordner.push_back(::seite::verbinden(p.pfad, e.name));
    if (ordner.empty()) ordner.push_back(p.pfad);
    // The window is created once and reused. Only the folders are handed over anew on each call,
    // while the callbacks keep pointing to this controller.
    if (!suche_fenster_) {
        suche_fenster_ = suche_fenster::neu(suche_fenster::Uebergaben{
            [this](const suche::Fund& f) { suche_hingehen(f); },
            [this](const suche::Fund& f) { suche_ansehen(f); },
            [this](const std::string& w, const std::vector<std::string>& n, const std::string& t, std::size_t a) {
                suche_als_reiter(w, n, t, a);
            }});
    }
    suche_fenster_->zeigen(ordner);
}

void LKController::suche_hingehen(const suche::Fund& f) {
    const auto [ordner, innen] = f.ordner_pfad();
    // A hit at the top level of an archive has an empty inner part, and the target is then the
    // archive itself.
    const std::string ziel = innen && !innen->empty() ? ::seite::verbinden(ordner, *innen) : ordner;
    const int s = aktive_seite_;
    Panel& p = seite(s);
    // Drops the tab's hit list before loading, so that the tab stands for the folder again. The
    // index check guards against a page without a current tab.
    if (p.reiter_index < p.reiter.size()) p.aktueller_reiter().suche.reset();
    if (QMainWindow* w = fenster()) {
        w->raise();
        w->activateWindow();
    }
    laden_oder_melden(s, ziel, ::seite::letzter_teil(f.im_archiv ? *f.im_archiv : f.pfad));
}

// A folder can't be viewed, so the page goes to it instead. Plain files open at once, while
// entries in archives are first fetched as a copy in the background.
void LKController::suche_ansehen(const suche::Fund& f) {
    if (f.ist_ordner) return suche_hingehen(f);
    // Tests put their own viewer in; the program shows hits in the real one.
    std::function<void(const std::string&)> zeigen = ansehen_pfad_;
    if (!zeigen) zeigen = [this](const std::string& pfad) { ansicht::ansicht_fuer(*this, pfad); };
    if (!f.im_archiv) return zeigen(f.pfad);
    // The callback runs later and therefore holds copies of the archive path, the inner name and
    // the viewer function instead of the reference f.
    archivsicht::holen_im_hintergrund(f.pfad, *f.im_archiv,
                                      [this, zeigen, archiv = f.pfad, innen = *f.im_archiv](
                                          std::expected<std::string, std::string> kopie) {
                                          if (!kopie) return melden(kopie.error());
                                          // The viewer names the entry, not the private copy.
                                          ansicht::archiv_herkunft_merken(*kopie, archiv, innen);
                                          zeigen(*kopie);
                                      });
}

void LKController::suche_als_reiter(const std::string& wurzel, const std::vector<std::string>& namen,
                                    const std::string& titel, std::size_t in_archiven) {
    const int s = aktive_seite_;
    // Records the state of the current tab before the insertion shifts the indices and the page
    // switches away from it.
    reiter_merken(s);
    Panel& p = seite(s);
    Reiter r;
    r.pfad = wurzel;
    r.suche = std::make_shared<SuchReiter>(SuchReiter{wurzel, namen, titel});
    const std::size_t index = reiter::einfuegen(p.reiter, p.reiter_index, std::move(r));
    if (QMainWindow* w = fenster()) {
        w->raise();
        w->activateWindow();
    }
    reiter_wechseln(s, index);
    // With 12 names and 3 hits in archives the status names 12 hits as a tab and adds that 3 stay
    // in the search window; with none in archives nothing is added.
    std::string rest;
    if (in_archiven == 1) rest = " Ein Treffer in einem Archiv bleibt im Suchfenster.";
    else if (in_archiven > 1) rest = fmt::format(" {} Treffer in Archiven bleiben im Suchfenster.", in_archiven);
    status(1, fmt::format("{} Treffer als Reiter; ⌫ führt zurück zum Ordner.{}", namen.size(), rest));
}
