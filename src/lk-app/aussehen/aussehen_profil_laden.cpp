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
constexpr Vorlage VORLAGEN[] = {{"macos", "macOS"}, {"klassisch", "Klassisch"}, {"kontrast", "Hoher Kontrast"}};

std::string klein_ascii(std::string_view s) {
    std::string k(s);
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return k;
}

std::string_view getrimmt(std::string_view s) {
    return lk_vfs::ohne_ascii_leerraum(s);
}

bool hat_farben(const Profil& p) { return p.vorlage || p.farben; }

aussehen::Aussehen teile(const Profil& p) {
    aussehen::Aussehen a;
    a.vorlage = p.vorlage;
    if (p.farben) a.farben = *p.farben;
    a.dateitypen = p.dateitypen;
    if (p.schriften) a.schriften = *p.schriften;
    return a;
}

std::optional<std::string> setzen_in(const std::string& text, const yaml_baum::Pfad& pfad, std::string_view wert) {
    auto d = yaml_baum::Dokument::lesen(text);
    if (!d) return std::nullopt;
    return d->setzen(pfad, wert);
}

}  // namespace

fs::path ordner() { return konfig::ordner() / "aussehen-profile"; }

fs::path pfad_in(const fs::path& ordner, std::string_view name) { return ordner / fmt::format("{}.yaml", name); }

std::vector<std::string> liste() {
    std::vector<std::pair<std::string, std::string>> v;
    std::error_code ec;
    for (fs::directory_iterator it(ordner(), ec), ende; !ec && it != ende; it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        if (name.starts_with('.') || p.extension() != ".yaml") continue;
        std::error_code e2;
        if (!it->is_regular_file(e2)) continue;
        const std::string stamm = lk_vfs::utf8_reparieren(p.stem().string());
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
    for (const Vorlage& v : VORLAGEN)
        if (v.id == name) {
            Profil p;
            p.vorlage = std::string(v.id);
            p.farben = aussehen::Farben{};
            return p;
        }
    auto text = einstellungen::text_lesen(pfad_in(ordner(), name));
    if (!text) {
        // text_lesen gives "{path}: {cause}"; the message names the profile instead.
        const std::string t = text.error();
        const auto p = t.rfind(": ");
        return std::unexpected(fmt::format("Profil „{}“: {}", name, p == std::string::npos ? t : t.substr(p + 2)));
    }
    return aus_text(*text);
}

std::string als_text(std::string_view name, const aussehen::Aussehen& a, bool farben, bool dateitypen, bool schriften) {
    std::string t = "# Aussehen-Profil von Larkspan. Fehlende Teile bleiben beim Laden unverändert.\n";
    t += fmt::format("name: {}\n", yaml::skalar(name));
    const std::string block = aussehen::als_yaml(a);
    auto teil = [&](std::string key) {
        for (const auto& z : aussehen::teil_zeilen(block, {std::move(key)})) t += z + "\n";
    };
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
    fs::create_directories(ordner, ec);
    if (ec) return lk_vfs::IoFehler::aus_errno(ec.value()).anzeige();
    if (auto r = konfig::ersetzen(pfad_in(ordner, name), text); !r) return r.error().anzeige();
    return std::nullopt;
}

std::expected<std::string, std::string> name_pruefen(std::string_view roh) {
    const std::string name(getrimmt(roh));
    if (name.empty()) return std::unexpected(std::string("Der Name ist leer."));
    if (name.find_first_of("/:\\") != std::string::npos || name.starts_with('.'))
        return std::unexpected(std::string("Der Name darf keine / : \\ enthalten und nicht mit einem Punkt beginnen."));
    if (lk_vfs::utf8_zeichen(name).size() > 60) return std::unexpected(std::string("Der Name ist zu lang (höchstens 60 Zeichen)."));
    const std::string k = klein_ascii(name);
    for (const Vorlage& v : VORLAGEN)
        if (k == klein_ascii(v.id) || k == klein_ascii(v.titel))
            return std::unexpected(fmt::format("„{}“ heißt schon eine feste Vorlage.", name));
    return name;
}

std::string kopie_name(const fs::path& ordner, std::string_view name) {
    const std::string kandidat = fmt::format("{} Kopie", titel(name));
    auto frei = [&](const std::string& n) {
        std::error_code ec;
        return !fs::exists(pfad_in(ordner, n), ec);
    };
    if (frei(kandidat)) return kandidat;
    for (unsigned n = 2;; ++n)
        if (auto k = fmt::format("{} {}", kandidat, n); frei(k)) return k;
}

std::string exportname(std::string_view titel, std::string_view datum) {
    return fmt::format("{}-Larkspan-Profil-{}-Backup.yaml", datum, titel);
}

std::string importname(const Profil& p, const fs::path& pfad) {
    if (p.name)
        if (auto n = getrimmt(*p.name); !n.empty()) return std::string(n);
    std::string stamm = lk_vfs::utf8_reparieren(pfad.stem().string());
    constexpr std::string_view MARKE = "-Larkspan-Profil-";
    const auto m = stamm.find(MARKE);
    if (m == std::string::npos) return stamm;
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
    if (hat_farben(p)) {
        neu.vorlage = p.vorlage ? *p.vorlage : std::string("macos");
        neu.farben = p.farben ? *p.farben : aussehen::Farben{};
    }
    if (p.dateitypen) neu.dateitypen = p.dateitypen;
    if (p.schriften) neu.schriften = *p.schriften;
    neu.profil = std::string(name);
    return neu;
}

std::optional<std::string> laden_in_text(std::string_view settings, std::string_view name, const Profil& p) {
    auto a = aussehen_von(settings);
    if (!a) return std::nullopt;
    const std::string block = aussehen::als_yaml(zusammen(*a, p, name));
    using yaml_baum::Teil;
    std::string text(settings);
    std::vector<std::string> einzeilig{"profil"};
    if (hat_farben(p)) einzeilig.push_back("vorlage");
    for (const std::string& k : einzeilig) {
        const auto z = aussehen::teil_zeilen(block, {k});
        if (z.empty()) return std::nullopt;
        const auto d = z[0].find(':');
        if (d == std::string::npos) return std::nullopt;
        auto neu = setzen_in(text, {Teil::schluessel("aussehen"), Teil::schluessel(k)}, getrimmt(std::string_view(z[0]).substr(d + 1)));
        if (!neu) return std::nullopt;
        text = std::move(*neu);
    }
    std::vector<std::pair<std::string, const char*>> bloecke;
    if (hat_farben(p)) bloecke.emplace_back("farben", "{}");
    if (p.dateitypen) bloecke.emplace_back("dateitypen", "[]");
    if (p.schriften) bloecke.emplace_back("schriften", "{}");
    for (const auto& [k, leer] : bloecke) {
        auto z = aussehen::teil_zeilen(block, {k});
        if (z.empty()) return std::nullopt;
        z.erase(z.begin());
        auto d = yaml_baum::Dokument::lesen(text);
        if (!d) return std::nullopt;
        auto neu = d->block_setzen({Teil::schluessel("aussehen"), Teil::schluessel(k)}, z, leer);
        if (!neu) return std::nullopt;
        text = std::move(*neu);
    }
    return text;
}

std::optional<std::string> profil_setzen(std::string_view text, std::string_view name) {
    using yaml_baum::Teil;
    return setzen_in(std::string(text), {Teil::schluessel("aussehen"), Teil::schluessel("profil")}, yaml::skalar(name));
}

aussehen::Aussehen normal(const aussehen::Aussehen& a) {
    auto r = block_lesen(aussehen::als_yaml(a));
    return r ? *r : a;
}

bool geaendert(const aussehen::Aussehen& jetzt, const Profil& p) {
    const aussehen::Aussehen a = normal(jetzt);
    const aussehen::Aussehen b = normal(zusammen(jetzt, p, jetzt.profil.value_or("")));
    if (hat_farben(p) && (a.vorlage != b.vorlage || a.farben != b.farben)) return true;
    if (p.dateitypen && a.dateitypen != b.dateitypen) return true;
    if (p.schriften && a.schriften != b.schriften) return true;
    return false;
}

}  // namespace aussehen_profil
