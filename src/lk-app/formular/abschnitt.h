#pragma once
// One section of a form build, as the section bodies and the extension points see it. Included by the
// form's sources and by the parts that plug into a build.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lk-app/dokumente/schema.h"
#include "lk-app/formular/bau.h"

namespace yaml_formular {

// A section with more members than this (a long data file's list or mapping) shows them as they stand in the
// file, built as the page is scrolled: without the comment rows between them, their arrows and the entries
// commented out, for which the whole section would be gone through at every build.
inline constexpr std::size_t VIELE_GLIEDER = 10'000;

class Formular;

struct Abschnitt {
    Formular* form = nullptr;
    Bau* bau = nullptr;
    const yaml_baum::Dokument* dok = nullptr;
    std::string_view text;  // the document's own text
    std::string dateiname;
    yaml_baum::Pfad pfad;
    const yaml_baum::Knoten* knoten = nullptr;  // the section's node; none when the text lacks it
    const schema::Schema* schema = nullptr;
    const nlohmann::ordered_json* schema_knoten = nullptr;  // the section's schema node
    schema::Info info;
    std::vector<schema::Befund> befunde;
    bool fluss_hinweis = false;  // the section is shown read-only under the flow-style notice
    bool nur_lesen = false;      // the window is read-only

    yaml_baum::Format format() const { return dok->format; }
    // The message of the first finding at exactly that path.
    std::optional<std::string> befund(const yaml_baum::Pfad& p) const;
};

// A section body that can stop between two rows: it runs as far as the page needs rows (`Bau::bis`) and
// goes on when more of it is wanted (scrolling down, the focus ring). A body that fits runs through at once.
class Rumpf {
public:
    struct promise_type {
        Rumpf get_return_object() { return Rumpf(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() { fehler = std::current_exception(); }
        std::exception_ptr fehler;
    };
    Rumpf() = default;
    Rumpf(Rumpf&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Rumpf& operator=(Rumpf&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    ~Rumpf() {
        if (h_) h_.destroy();
    }
    bool fertig() const { return !h_ || h_.done(); }
    // Goes on to the next stop (or the end).
    void weiter() {
        if (!fertig()) h_.resume();
        pruefen();
    }
    void pruefen() const {
        if (h_ && h_.promise().fehler) std::rethrow_exception(h_.promise().fehler);
    }

private:
    explicit Rumpf(std::coroutine_handle<promise_type> h) : h_(h) {}
    std::coroutine_handle<promise_type> h_;
};

// Where a build calls the extension points.
enum class Stelle : std::uint8_t {
    NachKopf,        // after the section header (before the notices)
    ListenKnoepfe,   // in the row of a list section's add buttons; `Bau::y` is the row's top, x in `naechstes_x`
    NachAbschnitt,   // after the section body
};

// Pieces of a build that other parts of the form provide; each has a plain default.
struct Zusaetze {
    // A free comment block between members (default: not shown).
    std::function<void(Bau&, const yaml_baum::Pfad&, std::size_t glied, std::string_view text)> kommentar_zeile;
    // The row arrows beside the rows of a body (default: none).
    // The arrows of rows [von, bis) of a body of `anzahl` rows that start at `oben`; the last of them ends
    // at `unten` when no further start is known. A body that is built in steps sets them step by step.
    std::function<void(Bau&, const yaml_baum::Pfad&, const std::vector<double>& oben,
                       const std::optional<std::vector<yaml_baum::Glied>>& glieder, double unten, double x,
                       std::size_t von, std::size_t bis, std::size_t anzahl)>
        pfeile;
    // The order of display orderings: whether a comes before b (default: natural order).
    std::function<int(std::string_view a, std::string_view b)> vergleich;
    // Rows of the settings file and other extras.
    std::vector<std::function<void(Abschnitt&, Stelle, int& naechstes_x)>> abschnitt;
    // The control of a value whose schema format is "profil" (default: a text field): the control and
    // its height; `wert` is the value text now in the document (empty when none).
    std::function<std::pair<QWidget*, int>(Bau&, const yaml_baum::Pfad&, const std::string& wert)> profil_steuer;
    // After every build, once the new page and its focus are in place (the keyboard navigation).
    std::vector<std::function<void(Formular&)>> nach_bau;
};
Zusaetze& zusaetze();

// Sorts stably by the key according to the sort mode (file order: unchanged; Z–A reverses the
// comparison, not the result).
template <class T, class Schluessel>
void nach_anzeige_ordnen(std::vector<T>& v, Schluessel schluessel);

int vergleichen(std::string_view a, std::string_view b);
std::uint8_t anzeige_sortierung();

template <class T, class Schluessel>
void nach_anzeige_ordnen(std::vector<T>& v, Schluessel schluessel) {
    const std::uint8_t m = anzeige_sortierung();
    if (v.size() < 2 || (m != 1 && m != 2)) return;
    std::stable_sort(v.begin(), v.end(), [&](const T& a, const T& b) {
        return m == 1 ? vergleichen(schluessel(a), schluessel(b)) < 0 : vergleichen(schluessel(b), schluessel(a)) < 0;
    });
}

// The body of a mapping section and of a list section (stopping between rows once the page is full to
// `Bau::bis`); the row of one value.
Rumpf abbildung_zeigen(Abschnitt& a);
Rumpf liste_zeigen(Abschnitt& a);
void wert_zeile(Abschnitt& a, const yaml_baum::Pfad& pfad, std::string_view label, std::string_view schluessel,
                const yaml_baum::Knoten& k, const schema::Info& info, const std::optional<std::string>& beschreibung,
                const std::optional<std::string>& fehler);

}  // namespace yaml_formular
