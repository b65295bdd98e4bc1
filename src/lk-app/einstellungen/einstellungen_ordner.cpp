// The settings file in the configuration folder.
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"

namespace einstellungen {

std::expected<Einstellungen, std::string> laden() {
    return laden_aus((konfig::ordner() / "einstellungen.yaml").string());
}

Einstellungen laden_oder_vorgabe() {
    auto e = laden();
    return e ? std::move(*e) : Einstellungen{};
}

}  // namespace einstellungen
