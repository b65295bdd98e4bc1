// The settings and the window: completing the file at start, applying it, single values changed by the
// controller itself, the list font size, the debug log period.
#include <fmt/format.h>

#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/ergaenzen.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/shell/controller.h"

void LKController::einstellungen_ergaenzen() {
    auto r = ergaenzen::beim_start(LK_VERSION);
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
    if (const std::string h = ergaenzen::hinweis(*r); !h.empty()) status(1, h);
}
