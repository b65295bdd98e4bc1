// TextMate grammars (JSON) into the context-stack model.
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "lk-app/editor/sprachen/syntax_modell.h"

namespace editor::sprachen::syntax::modell {

namespace {

using Json = nlohmann::json;

// The repositories that are visible from a rule: its own, its parents', the grammar's.
struct Ablage {
    const Ablage* aussen = nullptr;
    std::map<std::string, Kontext*, std::less<>> eintraege;

    Kontext* finden(std::string_view name) const {
        for (const Ablage* a = this; a; a = a->aussen) {
            const auto it = a->eintraege.find(name);
            if (it != a->eintraege.end()) return it->second;
        }
        return nullptr;
    }
};

std::string text_von(const Json& o, const char* schluessel) {
    const auto it = o.find(schluessel);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

class Wandler {
public:
    explicit Wandler(Modell& m) : m_(m) {}

    void grammatik(const Json& g) {
        Ablage oben;
        if (const auto it = g.find("repository"); it != g.end() && it->is_object()) ablage_anlegen(*it, oben);
        m_.haupt = m_.neuer_kontext();
        m_.haupt->meta_scope = Scopes::aus(m_.bereich);
        if (const auto it = g.find("patterns"); it != g.end()) muster_liste(*it, *m_.haupt, oben);
        if (const auto it = g.find("repository"); it != g.end() && it->is_object()) ablage_fuellen(*it, oben);
    }

private:
    // Every entry of a repository gets its context before any is filled, so that includes between them
    // resolve at once.
    void ablage_anlegen(const Json& repo, Ablage& a) {
        for (auto it = repo.begin(); it != repo.end(); ++it) a.eintraege[it.key()] = m_.neuer_kontext();
        if (a.aussen == nullptr)
            for (const auto& [name, k] : a.eintraege) m_.benannt.emplace(name, k);
    }

    void ablage_fuellen(const Json& repo, const Ablage& a) {
        for (auto it = repo.begin(); it != repo.end(); ++it) {
            if (!it->is_object()) continue;
            Kontext* k = a.finden(it.key());
            regel_in(*it, *k, a);
        }
    }

    void muster_liste(const Json& liste, Kontext& k, const Ablage& a) {
        if (!liste.is_array()) return;
        for (const auto& r : liste)
            if (r.is_object()) regel_in(r, k, a);
    }

    static std::string text(const Json& o, const char* schluessel) { return text_von(o, schluessel); }

    Ziel include_ziel(std::string_view inc, const Ablage& a) {
        Ziel z;
        if (inc.starts_with('#')) {
            z.direkt = a.finden(inc.substr(1));
            if (!z.direkt) z.gesucht = true;  // a missing entry is passed over
            return z;
        }
        if (inc == "$self" || inc == "$base") {
            z.direkt = m_.haupt;
            return z;
        }
        const auto raute = inc.find('#');
        z.bereich = std::string(inc.substr(0, raute));
        if (raute != std::string_view::npos) z.name = std::string(inc.substr(raute + 1));
        return z;
    }

    std::vector<Fang> faenge(const Json& o, const Ablage& a) {
        std::vector<Fang> aus;
        if (!o.is_object()) return aus;
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!it->is_object()) continue;
            std::uint32_t nr = 0;
            bool zahl = !it.key().empty();
            for (char c : it.key()) {
                if (c < '0' || c > '9' || nr > 1000) {
                    zahl = false;
                    break;
                }
                nr = nr * 10 + static_cast<std::uint32_t>(c - '0');
            }
            if (!zahl) continue;
            Fang f;
            f.gruppe = nr;
            f.scopes = Scopes::aus(text(*it, "name"));
            if (const auto p = it->find("patterns"); p != it->end() && p->is_array() && !p->empty()) {
                f.muster = m_.neuer_kontext();
                f.muster->mit_prototyp_eintrag = false;
                muster_liste(*p, *f.muster, a);
            }
            aus.push_back(std::move(f));
        }
        std::ranges::sort(aus, {}, &Fang::gruppe);
        return aus;
    }

    std::vector<Fang> faenge_von(const Json& r, const char* eigen, const Ablage& a) {
        if (const auto it = r.find(eigen); it != r.end() && it->is_object() && !it->empty()) return faenge(*it, a);
        if (const auto it = r.find("captures"); it != r.end()) return faenge(*it, a);
        return {};
    }

    // One rule of a pattern list, added to the context `k`.
    void regel_in(const Json& r, Kontext& k, const Ablage& aussen) {
        // A rule with its own repository sees it and every repository around it.
        Ablage eigen;
        const Ablage* a = &aussen;
        const auto repo = r.find("repository");
        if (repo != r.end() && repo->is_object()) {
            eigen.aussen = &aussen;
            ablage_anlegen(*repo, eigen);
            ablage_fuellen(*repo, eigen);
            a = &eigen;
        }
        if (const auto inc = r.find("include"); inc != r.end() && inc->is_string()) {
            k.eintraege.push_back({nullptr, include_ziel(inc->get<std::string>(), *a)});
            return;
        }
        const std::string match = text(r, "match");
        const std::string begin = text(r, "begin");
        if (!match.empty()) {
            Regel* re = m_.neue_regel();
            re->muster = m_.neues_muster(match);
            re->scope = Scopes::aus(text(r, "name"));
            re->faenge = faenge_von(r, "captures", *a);
            k.eintraege.push_back({re, {}});
            return;
        }
        if (!begin.empty()) {
            Regel* re = m_.neue_regel();
            re->muster = m_.neues_muster(begin);
            re->faenge = faenge_von(r, "beginCaptures", *a);
            re->aktion = Aktion::Push;
            Kontext* innen = m_.neuer_kontext();
            innen->mit_prototyp_eintrag = false;
            innen->meta_scope = Scopes::aus(text(r, "name"));
            innen->meta_content_scope = Scopes::aus(text(r, "contentName"));
            const std::string end = text(r, "end");
            const std::string waehrend = text(r, "while");
            Regel* ende = nullptr;
            if (!waehrend.empty()) {
                innen->waehrend = m_.neues_muster(waehrend);
                innen->waehrend->rueckbezug = hat_rueckbezug(waehrend);
                innen->waehrend_faenge = faenge_von(r, "whileCaptures", *a);
            } else {
                ende = m_.neue_regel();
                // An end that never matches keeps the context to the end of the text.
                ende->muster = m_.neues_muster(end.empty() ? std::string("\\uFFFF") : end);
                ende->muster->rueckbezug = hat_rueckbezug(end);
                ende->faenge = faenge_von(r, "endCaptures", *a);
                ende->aktion = Aktion::Pop;
                ende->pop = 1;
            }
            bool zuletzt = false;
            if (const auto it = r.find("applyEndPatternLast"); it != r.end())
                zuletzt = (it->is_boolean() && it->get<bool>()) || (it->is_number() && it->get<double>() == 1);
            if (ende && !zuletzt) innen->eintraege.push_back({ende, {}});
            if (const auto p = r.find("patterns"); p != r.end()) muster_liste(*p, *innen, *a);
            if (ende && zuletzt) innen->eintraege.push_back({ende, {}});
            Ziel z;
            z.direkt = innen;
            re->ziele.push_back(z);
            k.eintraege.push_back({re, {}});
            return;
        }
        // A rule with only patterns is a group of includes.
        if (const auto p = r.find("patterns"); p != r.end() && p->is_array()) {
            Kontext* gruppe = m_.neuer_kontext();
            muster_liste(*p, *gruppe, *a);
            Ziel z;
            z.direkt = gruppe;
            k.eintraege.push_back({nullptr, z});
        }
    }

    Modell& m_;
};

}  // namespace

std::expected<Geladen, Ladefehler> aus_textmate(std::string_view json, const Satz& satz) {
    Json g = Json::parse(json, nullptr, false);
    if (g.is_discarded() || !g.is_object()) return std::unexpected(Ladefehler{"kein gültiges JSON"});
    Geladen aus;
    aus.modell = std::make_unique<Modell>();
    Modell& m = *aus.modell;
    m.satz = &satz;
    m.bereich = text_von(g, "scopeName");
    m.name = text_von(g, "displayName");
    if (m.name.empty()) m.name = text_von(g, "name");
    if (m.bereich.empty()) return std::unexpected(Ladefehler{"scopeName fehlt"});
    aus.kopf.name = m.name;
    aus.kopf.bereich = m.bereich;
    if (const auto ft = g.find("fileTypes"); ft != g.end() && ft->is_array())
        for (const auto& e : *ft)
            if (e.is_string()) aus.kopf.endungen.push_back(e.get<std::string>());
    aus.kopf.erste_zeile = text_von(g, "firstLineMatch");
    Wandler(m).grammatik(g);
    return aus;
}

}  // namespace editor::sprachen::syntax::modell
