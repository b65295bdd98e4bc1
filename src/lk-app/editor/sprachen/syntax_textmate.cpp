// TextMate grammars (JSON) into the context-stack model.

#include <fmt/format.h>

#include "lk-app/editor/sprachen/syntax_json.h"
#include "lk-app/editor/sprachen/syntax_modell.h"

namespace editor::sprachen::syntax::modell {

namespace {

using Wert = JsonBaum::Wert;

// The repositories that are visible from a rule: its own, its parents', the grammar's.
struct Ablage {
    // Null marks the grammar's own repository, the outermost one; ablage_anlegen relies on this to
    // tell it from a rule's local repository.
    const Ablage* aussen = nullptr;
    std::map<std::string, Kontext*, std::less<>> eintraege;

    // Searches from the innermost repository outwards, so a local entry hides an outer one of the
    // same name.
    Kontext* finden(std::string_view name) const {
        for (const Ablage* a = this; a; a = a->aussen) {
            const auto it = a->eintraege.find(name);
            if (it != a->eintraege.end()) return it->second;
        }
        return nullptr;
    }
};

// A missing field and one that isn't text both come back empty, so callers test for absence with
// empty().
std::string text_von(const Wert& o, std::string_view schluessel) {
    const auto w = o.feld(schluessel);
    return w && w->ist_text() ? std::string(w->text()) : std::string();
}

class TextmateWandler {
public:
    explicit TextmateWandler(Modell& m) : m_(m) {}

    // The order matters: repository contexts must exist before any "#name" is resolved, and
    // m_.haupt must be set before any rule is read, because include_ziel copies that pointer for
    // "$self". The repository's rules are filled in last, when both kinds of target are available.
    void grammatik(const Wert& g) {
        Ablage oben;
        const auto repo = g.feld("repository");
        if (repo && repo->objekt()) ablage_anlegen(*repo, oben);
        m_.haupt = m_.neuer_kontext();
        m_.haupt->meta_scope = Scopes::aus(m_.bereich);
        if (const auto p = g.feld("patterns")) muster_liste(*p, *m_.haupt, oben);
        if (repo && repo->objekt()) ablage_fuellen(*repo, oben);
    }

private:
    // Every entry of a repository gets its context before any is filled, so that includes between them
    // resolve at once.
    void ablage_anlegen(const Wert& repo, Ablage& a) {
        repo.jedes([&](std::string_view name, const Wert&) { a.eintraege[std::string(name)] = m_.neuer_kontext(); });
        // Only the outermost repository is entered in m_.benannt; names of nested repositories
        // stay local to their rule.
        if (a.aussen == nullptr)
            for (const auto& [name, k] : a.eintraege) m_.benannt.emplace(name, k);
    }

    void ablage_fuellen(const Wert& repo, const Ablage& a) {
        repo.jedes([&](std::string_view name, const Wert& w) {
            if (!w.objekt()) return;
            // The lookup can't fail here, since ablage_anlegen has already run over the same
            // repository. An entry that isn't an object keeps its empty context, so an include of
            // it still resolves.
            Kontext* k = a.finden(name);
            regel_in(w, *k, a);
        });
    }

    void muster_liste(const Wert& liste, Kontext& k, const Ablage& a) {
        if (!liste.liste()) return;
        liste.jedes([&](std::string_view, const Wert& r) {
            if (r.objekt()) regel_in(r, k, a);
        });
    }

    static std::string text(const Wert& o, std::string_view schluessel) { return text_von(o, schluessel); }

    // Three forms are told apart: "#name" goes to a visible repository entry, "$self" and "$base"
    // to the main context, and the rest is a reference by scope. "source.css#farbe" gives bereich
    // "source.css" and name "farbe"; without a '#', name stays empty.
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

    // Reads an object keyed by group number, such as {"1": {"name": …}}. Keys that aren't plain
    // decimal numbers and values that aren't objects are skipped.
    std::vector<Fang> faenge(const Wert& o, const Ablage& a) {
        std::vector<Fang> aus;
        if (!o.objekt()) return aus;
        o.jedes([&](std::string_view schluessel, const Wert& w) {
            if (!w.objekt()) return;
            std::uint32_t nr = 0;
            bool zahl = !schluessel.empty();
            for (char c : schluessel) {
                // Checking nr before it is multiplied bounds the result: "10009" still passes,
                // while "100000" stops at its sixth digit because nr is already 10000. The
                // multiplication therefore can't overflow.
                if (c < '0' || c > '9' || nr > 1000) {
                    zahl = false;
                    break;
                }
                nr = nr * 10 + static_cast<std::uint32_t>(c - '0');
            }
            if (!zahl) return;
            Fang f;
            f.gruppe = nr;
            f.scopes = Scopes::aus(text(w, "name"));
            if (const auto p = w.feld("patterns"); p && p->liste() && !p->leer()) {
                // A capture with patterns of its own gets a separate context for them, resolved
                // against the same repositories as the rule.
                f.muster = m_.neuer_kontext();
                f.muster->mit_prototyp_eintrag = false;
                muster_liste(*p, *f.muster, a);
            }
            aus.push_back(std::move(f));
        });
        // The keys are text and may come in any order, for instance "10" before "2"; afterwards
        // the groups ascend by number.
        std::ranges::stable_sort(aus, {}, &Fang::gruppe);
        return aus;
    }

    // The specific key wins over the shared "captures", but an empty object counts as absent and
    // falls back too.
    std::vector<Fang> faenge_von(const Wert& r, std::string_view eigen, const Ablage& a) {
        if (const auto w = r.feld(eigen); w && w->objekt() && !w->leer()) return faenge(*w, a);
        if (const auto w = r.feld("captures")) return faenge(*w, a);
        return {};
    }

    // One rule of a pattern list, added to the context `k`.
    void regel_in(const Wert& r, Kontext& k, const Ablage& aussen) {
        // A rule with its own repository sees it and every repository around it.
        Ablage eigen;
        const Ablage* a = &aussen;
        if (const auto repo = r.feld("repository"); repo && repo->objekt()) {
            // Must be set before ablage_anlegen, which would otherwise take this repository for
            // the grammar's own and publish its names. The Ablage may end with this call, since
            // targets hold Kontext pointers and never the Ablage itself.
            eigen.aussen = &aussen;
            ablage_anlegen(*repo, eigen);
            ablage_fuellen(*repo, eigen);
            a = &eigen;
        }
        // An include takes precedence over everything else in the rule except its repository. The
        // entry carries no rule, just a target.
        if (const auto inc = r.feld("include"); inc && inc->ist_text()) {
            k.eintraege.push_back({nullptr, include_ziel(inc->text(), *a)});
            return;
        }
        const std::string match = text(r, "match");
        const std::string begin = text(r, "begin");
        // "match" beats "begin" when a rule has both; an empty string counts as missing.
        if (!match.empty()) {
            Regel* re = m_.neue_regel();
            re->muster = m_.neues_muster(match);
            re->scope = Scopes::aus(text(r, "name"));
            re->faenge = faenge_von(r, "captures", *a);
            k.eintraege.push_back({re, {}});
            return;
        }
        // A begin rule becomes two parts: a rule that pushes `innen`, and `innen` itself, which
        // holds the nested patterns and the way out.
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
            // With "while", any "end" is ignored and `ende` stays null, so no popping rule is
            // added below.
            if (!waehrend.empty()) {
                innen->waehrend = m_.neues_muster(waehrend);
                // In TextMate a back reference here, such as \1, means a group of the begin match,
                // so the pattern isn't complete until begin has matched.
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
            // At the same position the earlier entry wins, so the end normally goes first. With
            // end `"` and an inner pattern `""`, the first quote closes the string; with
            // applyEndPatternLast the pair is consumed inside it. The flag is accepted as true or
            // as 1.
            bool zuletzt = false;
            if (const auto w = r.feld("applyEndPatternLast"))
                zuletzt = (w->ist_bool() && w->wahr()) || (w->ist_zahl() && w->zahl() == 1);
            if (ende && !zuletzt) innen->eintraege.push_back({ende, {}});
            if (const auto p = r.feld("patterns")) muster_liste(*p, *innen, *a);
            if (ende && zuletzt) innen->eintraege.push_back({ende, {}});
            Ziel z;
            z.direkt = innen;
            re->ziele.push_back(z);
            k.eintraege.push_back({re, {}});
            return;
        }
        // A rule with only patterns is a group of includes.
        if (const auto p = r.feld("patterns"); p && p->liste()) {
            // The group's own context keeps its patterns together at this rule's place in the
            // list.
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

// The model stores the address of `satz`, which must therefore outlive it. `baum` has to stay
// alive until the conversion ends, because `g` reads from it.
std::expected<Geladen, Ladefehler> aus_textmate(std::string json, const Satz& satz) {
    const auto baum = JsonBaum::lesen(std::move(json));
    if (!baum || !baum->wurzel().objekt()) return std::unexpected(Ladefehler{"kein gültiges JSON"});
    const Wert g = baum->wurzel();
    Geladen aus;
    aus.modell = std::make_unique<Modell>();
    Modell& m = *aus.modell;
    m.satz = &satz;
    m.bereich = text_von(g, "scopeName");
    m.name = text_von(g, "displayName");
    if (m.name.empty()) m.name = text_von(g, "name");
    // Checked before the conversion, which uses this scope for the main context. A missing name,
    // by contrast, is accepted.
    if (m.bereich.empty()) return std::unexpected(Ladefehler{"scopeName fehlt"});
    aus.kopf.name = m.name;
    aus.kopf.bereich = m.bereich;
    if (const auto ft = g.feld("fileTypes"); ft && ft->liste())
        ft->jedes([&](std::string_view, const Wert& e) {
            if (e.ist_text()) aus.kopf.endungen.emplace_back(e.text());
        });
    aus.kopf.erste_zeile = text_von(g, "firstLineMatch");
    TextmateWandler(m).grammatik(g);
    return aus;
}

}  // namespace editor::sprachen::syntax::modell
