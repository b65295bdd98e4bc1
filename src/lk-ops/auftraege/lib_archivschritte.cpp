// The dispatcher with every kind's step: what the file manager runs.
#include "lk-ops/archive/entpacken.h"
#include "lk-ops/auftraege/lib.h"
#include "lk-ops/archive/packen.h"

namespace lk_ops {

Ergebnis ausfuehren(const Auftrag& auftrag, Begleiter& begleiter, const Abbruch& abbruch) {
    return ausfuehren(auftrag, begleiter, abbruch, Archivschritte{&packen::ausfuehren, &entpacken::ausfuehren});
}

}  // namespace lk_ops
