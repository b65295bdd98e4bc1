/*
 * Builds the language menu and stores a language choice in the settings. The menu has a quick
 * list, then the grammars in submenus by first letter, then the item for remembering. Choosable
 * items are tied to their language by an index into the returned list, and a click hands just that
 * index to the caller's function. Storing is a chain of steps in which the file is replaced last,
 * so a failure before that leaves its text alone.
 */
#include "lk-app/editor/sprachmenue.h"

#include <array>

#include <QAction>
#include <QMenu>

#include <fmt/format.h>

#include "lk-app/editor/sprachen/syntax.h"
#include "lk-app/editor/sprachen/text.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/plattform/qtext.h"
#include "lk-vfs/lib.h"

namespace editor::sprachmenue {

namespace {

// Key for sprache::nach_name and title shown, in menu order. The size has to follow the number of
// rows: too small does not compile, too large adds empty pairs.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> SCHNELL = {{
    {"text", "Text"},
    {"csv", "CSV"},
    {"json", "JSON"},
    {"xml", "XML"},
    {"yaml", "YAML"},
    {"md", "Markdown"},
    {"sh", "Shell"},
    {"toml", "TOML"},
    {"ini", "INI"},
    {"py", "Python"},
    {"rs", "Rust"},
}};

using qtext::qs;

// The group of a grammar in "Weitere": an ASCII letter's capital, another letter from U+00AA on as it
// is, anything else "#".
std::string gruppe(std::string_view name) {
    // For "rust" the result is "R", for a name that begins with a digit or is empty "#".
    if (name.empty()) return "#";
    std::size_t n = 0;
    const char32_t c = sprachen::text::zeichen_bei(name, 0, n);
    if (c < 0x80) {
        if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
        if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c));
        return "#";
    }
    // Copies all `n` bytes of the first character. Its case is kept, so a small and a capital
    // non-ASCII letter form different groups.
    if (c >= 0xAA && QChar::isLetter(c)) return std::string(name.substr(0, n));
    return "#";
}

}  // namespace

std::string merken_titel(std::string_view pfad, std::string_view aktuell) {
    const std::string s = sprache::schluessel(pfad);
    // The dot is put in front only if the path has an extension; otherwise the key is shown as it
    // is.
    const std::string key = sprache::endung(pfad).empty() ? s : "." + s;
    return fmt::format("„{}“ immer als {} öffnen", key, aktuell);
}

Menue bauen(std::string_view aktuell, std::string_view pfad, std::function<void(std::size_t)> waehlen,
            std::function<void()> merken, QWidget* eltern) {
    Menue m;
    // The menu belongs both to this pointer and, if given, to the Qt parent. The returned Menue
    // must therefore be destroyed before `eltern`, or the menu would be deleted twice.
    m.menue = std::make_unique<QMenu>(eltern);
    QMenu* menue = m.menue.get();
    auto eintrag = [&](QMenu* in, const QString& titel, const sprache::Art& art) {
        QAction* a = in->addAction(titel);
        // Taken before the push_back below, so it is the place the language is about to get. Both
        // steps must stay together.
        const std::size_t index = m.arten.size();
        a->setData(QVariant::fromValue<qulonglong>(index));
        a->setCheckable(true);
        a->setChecked(art.name() == aktuell);
        // The function and index are captured by copy because the click comes after bauen has
        // returned. With the menu as context object the connection ends together with it.
        QObject::connect(a, &QAction::triggered, menue, [waehlen, index] {
            if (waehlen) waehlen(index);
        });
        m.arten.push_back(art);
    };

    menue->addAction(qs("Sprache für dieses Fenster"))->setEnabled(false);
    for (const auto& [schluessel, titel] : SCHNELL) {
        const auto art = sprache::nach_name(schluessel);
        // A key that nach_name does not know is left out without notice.
        if (art) eintrag(menue, qs(titel), *art);
    }

    QMenu* weitere = menue->addMenu(qs("Weitere"));
    QMenu* aktuelle_gruppe = nullptr;
    std::string gruppe_jetzt;
    for (const sprachen::syntax::Grammatik* g : sprachen::syntax::alle()) {
        // These three are already offered in the quick list.
        if (g->name() == "XML" || g->name() == "YAML" || g->name() == "JSON") continue;
        const std::string gr = gruppe(g->name());
        // Compares only with the group before, so the grammars have to arrive with equal groups
        // next to each other; otherwise a letter would get several submenus.
        if (!aktuelle_gruppe || gr != gruppe_jetzt) {
            aktuelle_gruppe = weitere->addMenu(qs(gr));
            gruppe_jetzt = gr;
        }
        eintrag(aktuelle_gruppe, qs(g->name()), sprache::Art{sprache::Art::Syntax, g});
    }

    menue->addSeparator();
    QAction* merk = menue->addAction(qs(merken_titel(pfad, aktuell)));
    // Without a key there is nothing to store, and merken() would refuse with an error.
    merk->setEnabled(!sprache::schluessel(pfad).empty());
    QObject::connect(merk, &QAction::triggered, menue, [merken] {
        if (merken) merken();
    });
    return m;
}

std::expected<std::pair<std::filesystem::path, std::string>, std::string> merken(std::string_view pfad,
                                                                                  std::string_view aktuell) {
    const std::string schluessel = sprache::schluessel(pfad);
    if (schluessel.empty()) return std::unexpected(std::string("Die Datei hat keinen Namen."));
    const auto art = sprache::nach_name(aktuell);
    if (!art) return std::unexpected(fmt::format("Unbekannte Sprache „{}“", aktuell));
    // The short form is stored, not the name shown in the menu.
    const std::string wert = art->kuerzel();
    auto datei = einstellungen::anlegen();
    if (!datei) return std::unexpected(datei.error().anzeige());
    auto text = einstellungen::text_lesen(*datei);
    if (!text) return std::unexpected(text.error());
    // Refused before any editing, so that a file in another encoding is not rewritten.
    if (!lk_vfs::utf8_gueltig(*text)) return std::unexpected(fmt::format("{}: kein UTF-8-Text", datei->string()));
    auto neu = einstellungen::sprache_eintragen(*text, schluessel, wert);
    if (!neu) return std::unexpected(fmt::format("{}: {}", datei->string(), neu.error()));
    // The only step here that writes the new text, after everything that can be checked
    // beforehand.
    if (auto r = konfig::ersetzen(*datei, *neu); !r) return std::unexpected(r.error().anzeige());
    return std::pair{*datei, fmt::format("{}: {}", schluessel, wert)};
}

}  // namespace editor::sprachmenue
