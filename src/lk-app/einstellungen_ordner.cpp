// The settings file in the configuration folder.
#include "lk-app/einstellungen.h"
#include "lk-app/konfig.h"

namespace einstellungen {

std::expected<Einstellungen, std::string> laden() {
    return laden_aus((konfig::ordner() / "einstellungen.yaml").string());
}

}  // namespace einstellungen
