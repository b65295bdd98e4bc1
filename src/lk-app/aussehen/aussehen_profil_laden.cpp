// Appearance profiles: the folder of profile files, their text, names, and loading a profile into the
// settings text by targeted edits.
#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "lk-app/aussehen/aussehen_profil.h"
#include "lk-app/dokumente/yaml.h"
#include "lk-app/dokumente/yaml_baum.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-vfs/lib.h"

namespace fs = std::filesystem;

namespace aussehen_profil {

namespace {

struct Vorlage {
    std::string_view id;
    std::string_view titel;
};
// The id is what a setting stores, the title what the user sees. lesen answers the ids without a
// file, and name_pruefen refuses both forms as names for new profiles.
constexpr Vorlage VORLAGEN[] = {{"macos", "macOS"}, {"klassisch", "Klassisch"}, {"kontrast", "Hoher Kontrast"}};

// Folds only A to Z and leaves other bytes alone, which is enough because the template names it is
// compared with are plain ASCII.
std::string klein_ascii(std::string_view s) {
    std::string k(s);
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return k;
}

std::string_view getrimmt(std::string_view s) {
    return lk_vfs::ohne_ascii_leerraum(s);
}

// Template and colours count as one part: a profile that holds either of them takes over both, as
// zusammen shows.
bool hat_farben(const Profil& p) { return p.vorlage || p.farben; }

// Puts the profile's parts into an otherwise default appearance, so that the check for whole
// sections can be used on a profile.
aussehen::Aussehen teile(const Profil& p) {
    aussehen::Aussehen a;
    a.vorlage = p.vorlage;
    if (p.farben) a.farben = *p.farben;
    a.dateitypen = p.dateitypen;
    if (p.schriften) a.schriften = *p.schriften;
    return a;
}

// Reads the text anew on each call, so in a series of edits the path is resolved in the text the
// previous edit left behind.
std::optional<std::string> setzen_in(const std::string& text, const yaml_baum::Pfad& pfad, std::string_view wert) {
    auto d = yaml_baum::Dokument::lesen(text);
    if (!d) return std::nullopt;
    return d->setzen(pfad, wert);
}

using yaml_baum::Art;
using yaml_baum::Dokument;
using yaml_baum::Knoten;
using yaml_baum::Pfad;
using yaml_baum::Teil;

// Whether a scalar of the settings text says what the written one says: the same text (a plain null
// word is no text), or the same number however it is written.
bool gleicher_wert(const Knoten& ist, const Knoten& soll) {
    if (ist.art != Art::Skalar || soll.art != Art::Skalar) return false;
    // Has to come before the comparison of the texts: a plain null and a quoted "null" share their
    // text but not their meaning.
    if (ist.ist_null() != soll.ist_null()) return false;
    if (ist.text.view() == soll.text.view()) return true;
    // Numbers count as equal only when both are unquoted: 13 and 13.0 match, while '13' and 13.0
    // do not.
    const bool schlicht = ist.stil == yaml_baum::Stil::Schlicht && soll.stil == yaml_baum::Stil::Schlicht;
    const auto x = yaml::kernzahl(ist.text.view()), y = yaml::kernzahl(soll.text.view());
    return schlicht && x && y && *x == *y;
}

// The value text of a scalar of the written block: as it stands there when it is one line, else anew
// (the tree places continuation lines itself).
std::string wert_text(const Dokument& d, const Knoten& k) {
    // versatz turns the node's start and end into offsets in d.text, so d must be the document k
    // belongs to.
    const std::size_t von = d.versatz[k.start], bis = d.versatz[k.ende];
    const std::string t = d.text.substr(von, bis - von);
    return t.find('\n') == std::string::npos ? t : yaml::skalar(k.text.view());
}

// Edits are collected first and applied later, so a comparison that ends in false has not changed
// any text.
struct Setzung {
    Pfad pfad;
    std::string wert;
};

// The single values to set so that the settings' node `ist` (absent: not there) holds what `soll` holds;
// false when only replacing the whole node can do that (another shape, another number of items, keys
// the written block does not have).
bool setzungen(const Dokument& ziel, const Knoten* ist, const Knoten& soll, Pfad& pfad, std::vector<Setzung>& aus) {
    switch (soll.art) {
    case Art::Skalar:
    case Art::Null:
        // Setting a single value cannot turn a mapping or list into a scalar; a missing node or a
        // null can take it.
        if (ist && (ist->art == Art::Abbildung || ist->art == Art::Liste)) return false;
        // ziel is the document soll comes from, so the value is cut from the written block and not
        // from the settings.
        if (!ist || !gleicher_wert(*ist, soll)) aus.push_back({pfad, wert_text(ziel, soll)});
        return true;
    case Art::Abbildung:
        // A null passes as an empty mapping: with "farben:" and nothing after it, the keys below
        // are set one by one.
        if (ist && ist->art != Art::Abbildung && ist->art != Art::Null && !ist->ist_null()) return false;
        if (ist && ist->art == Art::Abbildung)
            for (const auto& e : ist->eintraege)
                if (!soll.eintrag(e.schluessel.view())) return false;
        for (const auto& e : soll.eintraege) {
            const auto* ie = ist && ist->art == Art::Abbildung ? ist->eintrag(e.schluessel.view()) : nullptr;
            pfad.push_back(Teil::schluessel(e.schluessel.str()));
            const bool ok = setzungen(ziel, ie ? &ie->wert : nullptr, e.wert, pfad, aus);
            // Removed before ok is looked at, so pfad is whole again on failure too; abgleichen
            // goes on to use the same pfad for block_setzen.
            pfad.pop_back();
            if (!ok) return false;
        }
        return true;
    case Art::Liste:
        // Items are matched by position. Two swapped rules in a list of equal length are rewritten
        // value by value, while 5 rules against 4 end in false and the list is replaced.
        if (!ist || ist->art != Art::Liste || ist->elemente.size() != soll.elemente.size()) return false;
        for (std::size_t i = 0; i < soll.elemente.size(); ++i) {
            pfad.push_back(Teil::index(i));
            const bool ok = setzungen(ziel, &ist->elemente[i], soll.elemente[i], pfad, aus);
            pfad.pop_back();
            if (!ok) return false;
        }
        return true;
    }
    return false;
}

// The lines of a block's body at the depth the tree expects (it puts them two columns right of the key).
std::vector<std::string> ausgerueckt(std::vector<std::string> zeilen) {
    std::size_t n = std::string::npos;
    // Takes the smallest indent, so depths relative to each other survive: 4, 6, 4 become 0, 2, 0.
    // A line of nothing but spaces gives npos and does not lower the minimum.
    for (const auto& z : zeilen) n = std::min(n, z.find_first_not_of(' '));
    if (n == std::string::npos) return zeilen;
    // erase removes at most what is there, so a blank line shorter than n does no harm.
    for (auto& z : zeilen) z.erase(0, n);
    return zeilen;
}

// The settings text with `aussehen` → key holding what the written block holds there: only the values
// that differ are set, each in its place, so that a file that already holds them stays as it is. A key
// whose shape differs (missing, written inline, another number of rules) gets the block's lines whole.
std::optional<std::string> abgleichen(const std::string& text, const Dokument& ziel, const std::string& block,
                                      const std::string& schluessel) {
    Pfad pfad{Teil::schluessel("aussehen"), Teil::schluessel(schluessel)};
    const Knoten* soll = ziel.knoten(pfad);
    if (!soll) return std::nullopt;
    auto d = Dokument::lesen(text);
    if (!d) return std::nullopt;
    std::vector<Setzung> liste;
    if (setzungen(ziel, d->knoten(pfad), *soll, pfad, liste)) {
        std::optional<std::string> neu = text;
        for (const Setzung& s : liste) {
            // Works on a copy. When one edit fails the copy is dropped, and the replacement below
            // starts from d, which was read from the untouched text.
            neu = setzen_in(*neu, s.pfad, s.wert);
            if (!neu) break;
        }
        if (neu) return neu;
        // A single value has no body lines that could be put in as a block, so a failed edit ends
        // here.
        if (soll->art == Art::Skalar || soll->art == Art::Null) return std::nullopt;
    }
    auto zeilen = aussehen::teil_zeilen(block, {schluessel});
    if (zeilen.empty()) return std::nullopt;
    // The first line holds the key itself, which pfad already names; only the body is passed on.
    zeilen.erase(zeilen.begin());
    // The last argument follows the kind of the node: dateitypen is a list, farben and schriften
    // are mappings.
    return d->block_setzen(pfad, ausgerueckt(std::move(zeilen)), schluessel == "dateitypen" ? "[]" : "{}");
}

}  // namespace

fs::path ordner() { return konfig::ordner() / "aussehen-profile"; }

// The name goes into the path as given; name_pruefen is the place where separators and a leading
// dot are refused.
fs::path pfad_in(const fs::path& ordner, std::string_view name) { return ordner / fmt::format("{}.yaml", name); }

std::vector<std::string> liste() {
    std::vector<std::pair<std::string, std::string>> v;
    std::error_code ec;
    // A missing folder sets ec at once and gives an empty list; an error while moving on ends the
    // loop with the names found so far.
    for (fs::directory_iterator it(ordner(), ec), ende; !ec && it != ende; it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        if (name.starts_with('.') || p.extension() != ".yaml") continue;
        // Has its own error code so that trouble with one entry skips just that entry; the loop
        // condition tests ec.
        std::error_code e2;
        if (!it->is_regular_file(e2)) continue;
        const std::string stamm = lk_vfs::utf8_reparieren(p.stem().string());
        // The key object is a temporary, so its lower-case form is copied into a string to outlast
        // this line.
        v.emplace_back(std::string(lk_vfs::NatuerlichSchluessel(stamm).klein()), stamm);
    }
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> aus;
    for (auto& [k, n] : v) aus.push_back(std::move(n));
    return aus;
}

std::string titel(std::string_view name) {
    for (const Vorlage& v : VORLAGEN)
        if (v.id == name) return std::string(v.titel);
    return std::string(name);
}

// A text must pass three steps in this order: it can be read, its values hold up in pruefen, and
// it has at least one part. A name alone is not enough. Files opened by lesen pass through here
// too.
std::expected<Profil, std::string> aus_text(std::string_view text) {
    auto p = profil_lesen(text);
    if (!p) return std::unexpected(fmt::format("Kein gültiges Profil: {}", p.error().meldung));
    const auto m = aussehen::pruefen(teile(*p));
    if (!m.empty()) {
        std::string t;
        for (const auto& s : m) t += (t.empty() ? "" : "; ") + s;
        return std::unexpected(t);
    }
    if (!p->vorlage && !p->farben && !p->dateitypen && !p->schriften)
        return std::unexpected(std::string("Das Profil enthält weder Farben noch Dateitypen noch Schriften."));
    return std::move(*p);
}

std::expected<Profil, std::string> lesen(std::string_view name) {
    // The template ids are tried before the folder, so a file "macos.yaml" there is not read under
    // that name.
    for (const Vorlage& v : VORLAGEN)
        if (v.id == name) {
            Profil p;
            p.vorlage = std::string(v.id);
            // Present but empty: zusammen then replaces the single colours set so far with none,
            // and the template's colours show.
            p.farben = aussehen::Farben{};
            return p;
        }
    auto text = einstellungen::text_lesen(pfad_in(ordner(), name));
    if (!text) {
        // text_lesen gives "{path}: {cause}"; the message names the profile instead.
        const std::string t = text.error();
        // The last ": " is used, so a path that contains one itself is not cut too early.
        // "/p/a.yaml: fehlt" leaves "fehlt", and a text without ": " is shown whole.
        const auto p = t.rfind(": ");
        return std::unexpected(fmt::format("Profil „{}“: {}", name, p == std::string::npos ? t : t.substr(p + 2)));
    }
    return aus_text(*text);
}

std::string als_text(std::string_view name, const aussehen::Aussehen& a, bool farben, bool dateitypen, bool schriften) {
    std::string t = "# Aussehen-Profil von Larkspan. Fehlende Teile bleiben beim Laden unverändert.\n";
    t += fmt::format("name: {}\n", yaml::skalar(name));
    const std::string block = aussehen::als_yaml(a);
    // The parts are cut from the complete block of als_yaml. teil_zeilen takes away their
    // indentation, so the keys that sit below aussehen there end up at the root here, where
    // profil_lesen looks for them.
    auto teil = [&](std::string key) {
        for (const auto& z : aussehen::teil_zeilen(block, {std::move(key)})) t += z + "\n";
    };
    // vorlage is written together with farben because loading treats the two as one part.
    if (farben) {
        teil("vorlage");
        teil("farben");
    }
    if (dateitypen) teil("dateitypen");
    if (schriften) teil("schriften");
    return t;
}

std::optional<std::string> schreiben_in(const fs::path& ordner, std::string_view name, std::string_view text) {
    std::error_code ec;
    // An existing folder is no error for create_directories, so this can run before each write.
    fs::create_directories(ordner, ec);
    if (ec) return lk_vfs::IoFehler::aus_errno(ec.value()).anzeige();
    if (auto r = konfig::ersetzen(pfad_in(ordner, name), text); !r) return r.error().anzeige();
    return std::nullopt;
}

std::expected<std::string, std::string> name_pruefen(std::string_view roh) {
    // Trimming comes first, so a name of blanks counts as empty and " .x" is refused for its
    // leading dot.
    const std::string name(getrimmt(roh));
    if (name.empty()) return std::unexpected(std::string("Der Name ist leer."));
    if (name.find_first_of("/:\\") != std::string::npos || name.starts_with('.'))
        return std::unexpected(std::string("Der Name darf keine / : \\ enthalten und nicht mit einem Punkt beginnen."));
    // Counts characters and not bytes, so 60 umlauts, which take 120 bytes, still pass.
    if (lk_vfs::utf8_zeichen(name).size() > 60) return std::unexpected(std::string("Der Name ist zu lang (höchstens 60 Zeichen)."));
    const std::string k = klein_ascii(name);
    // Compared without regard to case, so "MACOS" and "hoher kontrast" are refused as well. A
    // profile named by a template id could not be opened, since lesen would answer with the
    // template.
    for (const Vorlage& v : VORLAGEN)
        if (k == klein_ascii(v.id) || k == klein_ascii(v.titel))
            return std::unexpected(fmt::format("„{}“ heißt schon eine feste Vorlage.", name));
    return name;
}

std::string kopie_name(const fs::path& ordner, std::string_view name) {
    // Built from the title and not the id, so a copy of "macos" is called "macOS Kopie".
    const std::string kandidat = fmt::format("{} Kopie", titel(name));
    auto frei = [&](const std::string& n) {
        std::error_code ec;
        // exists returns false on an error, so such a name counts as free and the search ends with
        // it.
        return !fs::exists(pfad_in(ordner, n), ec);
    };
    if (frei(kandidat)) return kandidat;
    for (unsigned n = 2;; ++n)
        if (auto k = fmt::format("{} {}", kandidat, n); frei(k)) return k;
}

// importname takes this shape apart again by looking for the marker between date and title and
// dropping the ending, so the two must change together.
std::string exportname(std::string_view titel, std::string_view datum) {
    return fmt::format("{}-Larkspan-Profil-{}-Backup.yaml", datum, titel);
}

// A name of blanks counts as none and the file name is used. A file name without the marker is
// taken whole.
std::string importname(const Profil& p, const fs::path& pfad) {
    if (p.name)
        if (auto n = getrimmt(*p.name); !n.empty()) return std::string(n);
    std::string stamm = lk_vfs::utf8_reparieren(pfad.stem().string());
    constexpr std::string_view MARKE = "-Larkspan-Profil-";
    const auto m = stamm.find(MARKE);
    if (m == std::string::npos) return stamm;
    // Keeps what follows the marker, which drops the date. The loop then removes the ending as
    // often as it occurs: "Blau-Backup-Backup" becomes "Blau".
    std::string rest = stamm.substr(m + MARKE.size());
    while (rest.ends_with("-Backup")) rest.resize(rest.size() - std::string_view("-Backup").size());
    return rest;
}

std::string mit_name(std::string_view text, std::string_view name) {
    auto neu = setzen_in(std::string(text), {yaml_baum::Teil::schluessel("name")}, yaml::skalar(name));
    return neu ? *neu : std::string(text);
}

std::optional<aussehen::Aussehen> aussehen_von(std::string_view text) {
    if (yaml::leer(text)) return aussehen::Aussehen{};
    auto e = einstellungen::aus_text(text);
    if (!e) return std::nullopt;
    return e->aussehen;
}

aussehen::Aussehen zusammen(const aussehen::Aussehen& a, const Profil& p, std::string_view name) {
    aussehen::Aussehen neu = a;
    // The two colour keys are replaced as a pair. A profile with only farben sets the template
    // back to "macos", and one with only vorlage clears the single colours; otherwise old colours
    // would lie over the new template.
    if (hat_farben(p)) {
        neu.vorlage = p.vorlage ? *p.vorlage : std::string("macos");
        neu.farben = p.farben ? *p.farben : aussehen::Farben{};
    }
    // The list is taken over whole; its rules are not merged with the present ones.
    if (p.dateitypen) neu.dateitypen = p.dateitypen;
    if (p.schriften) neu.schriften = *p.schriften;
    neu.profil = std::string(name);
    return neu;
}

std::optional<std::string> laden_in_text(std::string_view settings, std::string_view name, const Profil& p) {
    auto a = aussehen_von(settings);
    if (!a) return std::nullopt;
    // The merged appearance is written out as a complete block that serves as the target;
    // abgleichen then carries over only the keys listed in schluessel.
    const std::string block = aussehen::als_yaml(zusammen(*a, p, name));
    const auto ziel = yaml_baum::Dokument::lesen(block);
    if (!ziel) return std::nullopt;
    std::string text(settings);
    // profil is set on each load, the other keys only when the profile holds their part. The block
    // has values for the rest too, but those are left as the settings text has them.
    std::vector<std::string> schluessel{"profil"};
    if (hat_farben(p)) schluessel.insert(schluessel.end(), {"vorlage", "farben"});
    if (p.dateitypen) schluessel.push_back("dateitypen");
    if (p.schriften) schluessel.push_back("schriften");
    for (const std::string& k : schluessel) {
        auto neu = abgleichen(text, *ziel, block, k);
        // One failed key gives up the whole load. The edits went into a copy, so the caller does
        // not get a half-changed text.
        if (!neu) return std::nullopt;
        text = std::move(*neu);
    }
    return text;
}

std::optional<std::string> profil_setzen(std::string_view text, std::string_view name) {
    using yaml_baum::Teil;
    return setzen_in(std::string(text), {Teil::schluessel("aussehen"), Teil::schluessel("profil")}, yaml::skalar(name));
}

// The trip through text writes the defaults out, so an absent value and the same value written
// explicitly compare as equal. When the block cannot be read back, the appearance is returned as
// it came.
aussehen::Aussehen normal(const aussehen::Aussehen& a) {
    auto r = block_lesen(aussehen::als_yaml(a));
    return r ? *r : a;
}

bool geaendert(const aussehen::Aussehen& jetzt, const Profil& p) {
    const aussehen::Aussehen a = normal(jetzt);
    // Lays the profile over the current appearance; if that makes no difference, nothing has
    // changed. The name passed in does not matter, as profil is not compared below.
    const aussehen::Aussehen b = normal(zusammen(jetzt, p, jetzt.profil.value_or("")));
    if (hat_farben(p) && (a.vorlage != b.vorlage || a.farben != b.farben)) return true;
    if (p.dateitypen && a.dateitypen != b.dateitypen) return true;
    if (p.schriften && a.schriften != b.schriften) return true;
    return false;
}

}  // namespace aussehen_profil
