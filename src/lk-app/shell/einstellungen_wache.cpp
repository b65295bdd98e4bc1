#include "lk-app/shell/einstellungen_wache.h"

#include "lk-app/orte/beobachten.h"

namespace einstellungen_wache {

LKController::OrdnerWache echt() {
    return [](const std::string& ordner, std::function<void(const std::vector<std::string>&)> f) -> std::shared_ptr<void> {
        auto w = beobachten::ordner_beobachten(ordner, [f](const beobachten::Aenderung& a) {
            // The folder itself changed or events were lost: the file may have changed too.
            if (a.selbst || a.verloren) return f({});
            f(a.namen);
        });
        if (!w) return nullptr;
        return std::make_shared<beobachten::Wache>(std::move(*w));
    };
}

}  // namespace einstellungen_wache
