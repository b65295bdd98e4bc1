// The walk with the program's archive readers.
#include "lk-app/suche/suche.h"
#include "lk-ops/archive/archiv.h"
#include "lk-ops/archive/entpacken.h"

namespace suche {

namespace {

// Gets an entry's bare name without its folder, so the answer rests on the name, not on the
// content.
bool ist_archiv(std::string_view name) { return lk_ops::entpacken::art_von(name).has_value(); }

constexpr Archivleser LESER{ist_archiv, lk_ops::archiv::verzeichnis};

}  // namespace

void suchen(const Kriterien& k, const Vorbereitet& v, const std::atomic<bool>& abbruch, Zaehler& zaehler,
            const std::function<void(Fund)>& treffer, const Grenzen& grenzen) {
    // With a null reader the walk would never look inside archives, even with `k.archive` set.
    durchsuchen(k, v, abbruch, zaehler, treffer, grenzen, &LESER);
}

}  // namespace suche
