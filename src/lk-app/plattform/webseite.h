#pragma once
// The web view behind the viewer: our own HTML pages with page scripts switched off. The program's own
// scripts run in a world of their own, apart from the page. The page never navigates anywhere: links do
// nothing, same-page anchors scroll. Only webseite.cpp sees the engine's headers.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace webseite {

class Seite {
public:
    virtual ~Seite() = default;
    virtual QWidget* widget() = 0;
    // Shows `html`; relative references resolve against `basis_ordner` (an absolute folder path). The
    // scripts `danach` run in order once the page has loaded (a long text comes in pieces after a first
    // screenful, so that the page shows at once).
    virtual void laden(const std::string& html, const std::string& basis_ordner, std::vector<std::string> danach = {}) = 0;
    // Runs a script of ours; `fertig` gets its text result (nothing for another result or a failure), on the
    // main thread, and only while the page exists. While a page loads, scripts wait for it and its `danach`.
    virtual void ausfuehren(const std::string& skript, std::function<void(std::optional<std::string>)> fertig) = 0;
};

// Whether the engine takes `html` handed over directly. It makes a data address of it ("data:" and the type,
// then every byte percent-encoded but letters, digits and "-._~") and refuses one of 2 MiB or more without a
// word, leaving the page before on view; a page of angle brackets and quotes grows to three times its bytes.
inline bool als_daten_moeglich(std::string_view html) {
    constexpr std::size_t GRENZE = 2 * 1024 * 1024;
    std::size_t laenge = std::string_view("data:text/html;charset=UTF-8,").size();
    for (const char z : html) {
        const auto b = static_cast<unsigned char>(z);
        const bool frei = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
                          b == '.' || b == '_' || b == '~';
        laenge += frei ? 1 : 3;
        if (laenge >= GRENZE) return false;
    }
    return true;
}

// A page in the real engine, or what the factory of the tests makes.
std::unique_ptr<Seite> neu(QWidget* eltern);
using Fabrik = std::function<std::unique_ptr<Seite>(QWidget* eltern)>;
void fabrik_setzen(Fabrik f);

}  // namespace webseite
