// .sublime-syntax files (YAML) into the context-stack model.
#include <fmt/format.h>

#include "lk-app/dokumente/satzleser.h"
#include "lk-app/editor/sprachen/syntax_modell.h"

namespace editor::sprachen::syntax::modell {

namespace {

using satzleser::Knoten;

// Translates the YAML tree of a grammar into contexts, rules and patterns of a Modell.
// aus_sublime() parses the text and lets Wandler::laden() walk the tree; whatever is wrong on the
// way is thrown as a Fehlschlag and becomes a Ladefehler there. laden() reads the variables before
// any pattern and creates all named contexts before it fills one, so they may refer to each other
// in any order. kontext_fuellen() and ziele() call each other for contexts written in place.
struct Fehlschlag {
    std::string text;
};

// Follows aliases a bounded number of steps.
const Knoten* wert(const Knoten* k) {
    for (int i = 0; k && k->art == Knoten::Art::Alias && i < 64; ++i) k = k->ziel;
    // An alias chain that runs in a circle is still an alias after 64 steps and gives null, just
    // like a missing node.
    return k && k->art != Knoten::Art::Alias ? k : nullptr;
}

// The parser counts lines from 0, the message from 1.
std::string wo(const Knoten& k) { return fmt::format("Zeile {}", k.ort.zeile + 1); }

// Goes through the pairs in order, so of two equal keys the first one counts. A key whose value
// leads nowhere looks the same as a missing key.
const Knoten* feld(const Knoten& m, std::string_view name) {
    for (const auto& [s, w] : m.paare) {
        const Knoten* sk = wert(s);
        if (sk && sk->art == Knoten::Art::Skalar && sk->text == name) return wert(w);
    }
    return nullptr;
}

// A missing node gives an empty text, a node of another kind throws. Callers that need the field
// therefore test for empty themselves.
std::string skalar(const Knoten* k, std::string_view was) {
    if (!k) return {};
    if (k->art != Knoten::Art::Skalar) throw Fehlschlag{fmt::format("{}: {} muss ein Text sein", wo(*k), was)};
    return k->text;
}

// Only these spellings are true. "1" is not, which lets kontext_fuellen() tell "pop: true" from
// "pop: 1".
bool flag(const Knoten* k) {
    if (!k || k->art != Knoten::Art::Skalar) return false;
    return k->text == "true" || k->text == "True" || k->text == "TRUE" || k->text == "yes";
}

// Keeps references to the model and the tree, so both must outlive it. Meant for one laden() call,
// which fills the model from empty.
class Wandler {
public:
    Wandler(Modell& m, const Knoten& wurzel) : m_(m), w_(wurzel) {}

    // The order of the steps matters: variables before the first pattern, all context names before
    // any content, the main context's own scope last.
    Kopf laden() {
        if (w_.art != Knoten::Art::Abbildung) throw Fehlschlag{"keine Grammatik (oben steht keine Zuordnung)"};
        if (feld(w_, "extends")) throw Fehlschlag{"„extends“ wird nicht unterstützt"};
        Kopf kopf;
        kopf.name = skalar(feld(w_, "name"), "name");
        kopf.bereich = skalar(feld(w_, "scope"), "scope");
        if (kopf.bereich.empty()) throw Fehlschlag{"„scope“ fehlt"};
        kopf.versteckt = flag(feld(w_, "hidden"));
        for (const char* schluessel : {"file_extensions", "hidden_file_extensions"})
            if (const Knoten* fe = feld(w_, schluessel); fe && fe->art == Knoten::Art::Folge)
                for (const Knoten* e : fe->glieder) {
                    // Both lists must hold texts, but only "file_extensions" reaches the header;
                    // the hidden ones are checked and dropped.
                    const std::string t = skalar(wert(e), schluessel);
                    if (!t.empty() && std::string_view(schluessel) == "file_extensions") kopf.endungen.push_back(t);
                }
        kopf.erste_zeile = skalar(feld(w_, "first_line_match"), "first_line_match");
        if (kopf.name.empty()) kopf.name = kopf.bereich;
        m_.name = kopf.name;
        m_.bereich = kopf.bereich;

        // Values are stored unexpanded, since they may use variables that come later. For a name
        // given twice the last value stays.
        if (const Knoten* v = feld(w_, "variables"); v && v->art == Knoten::Art::Abbildung)
            for (const auto& [s, w] : v->paare) variablen_[skalar(wert(s), "variables")] = skalar(wert(w), "variables");
        // Has to wait until the variables are read.
        if (!kopf.erste_zeile.empty()) kopf.erste_zeile = einsetzen(kopf.erste_zeile, 0);

        const Knoten* kontexte = feld(w_, "contexts");
        if (!kontexte || kontexte->art != Knoten::Art::Abbildung) throw Fehlschlag{"„contexts“ fehlt"};
        // First pass: only names and empty contexts, so that ziel_aus() can later point to a
        // context further down in the file.
        for (const auto& [s, w] : kontexte->paare) {
            const std::string name = skalar(wert(s), "contexts");
            if (m_.benannt.contains(name)) throw Fehlschlag{fmt::format("Kontext „{}“ doppelt", name)};
            m_.benannt.emplace(name, m_.neuer_kontext());
        }
        const auto haupt = m_.benannt.find("main");
        if (haupt == m_.benannt.end()) throw Fehlschlag{"Kontext „main“ fehlt"};
        m_.haupt = haupt->second;
        // The prototype is marked as not taking in the prototype, which would be itself. This is
        // set before the filling, so its own entries can still change it.
        if (const auto p = m_.benannt.find("prototype"); p != m_.benannt.end()) {
            m_.prototyp = p->second;
            m_.prototyp->mit_prototyp_eintrag = false;
        }
        // Second pass: every name now exists, and the contexts get their content.
        for (const auto& [s, w] : kontexte->paare) {
            const Knoten* liste = wert(w);
            Kontext* k = m_.benannt.at(skalar(wert(s), "contexts"));
            if (!liste || liste->art != Knoten::Art::Folge)
                throw Fehlschlag{fmt::format("{}: ein Kontext ist eine Liste", wo(*wert(s)))};
            kontext_fuellen(*liste, *k);
        }
        // The grammar's own scope lies under everything of the main context.
        Scopes oben = Scopes::aus(m_.bereich);
        // The grammar's scope goes first and the context's own after it: "source.x" and
        // "meta.main" end up in this order. It must follow the filling, which sets meta_scope
        // anew.
        for (ScopeId id : m_.haupt->meta_scope.fest) oben.fest.push_back(id);
        m_.haupt->meta_scope = std::move(oben);
        return kopf;
    }

private:
    // {{name}} replaced by the variable, which may hold further variables.
    std::string einsetzen(std::string_view text, int tiefe) {
        // Ends variables that refer to each other in a circle with a message instead of an endless
        // recursion.
        if (tiefe > 20) throw Fehlschlag{"Variablen verweisen im Kreis"};
        std::string aus;
        std::size_t i = 0;
        while (i < text.size()) {
            // Copies the text up to the braces, then the expanded variable, then goes on behind
            // them. With a = "x{{b}}" and b = "y", "{{a}}+" becomes "xy+".
            const auto auf = text.find("{{", i);
            if (auf == std::string_view::npos) {
                aus.append(text.substr(i));
                break;
            }
            const auto zu = text.find("}}", auf + 2);
            // Braces without an end are ordinary pattern text and stay as they are.
            if (zu == std::string_view::npos) {
                aus.append(text.substr(i));
                break;
            }
            aus.append(text.substr(i, auf - i));
            const std::string name(text.substr(auf + 2, zu - auf - 2));
            const auto it = variablen_.find(name);
            if (it == variablen_.end()) throw Fehlschlag{fmt::format("Variable „{}“ fehlt", name)};
            aus += einsetzen(it->second, tiefe + 1);
            i = zu + 2;
        }
        // Tested at every level, since variables that repeat others several times multiply the
        // length.
        if (aus.size() > 1'000'000) throw Fehlschlag{"Variablen ergeben zu lange Muster"};
        return aus;
    }

    // Three forms: "scope:source.css#rule" gives the scope "source.css" and the context "rule",
    // "CSS/CSS.sublime-syntax" gives "name:CSS", and anything else must be a context of this
    // grammar. Only the last form is checked here; the other two keep just names.
    Ziel ziel_aus(std::string_view name) {
        Ziel z;
        if (name.starts_with("scope:")) {
            const std::string_view rest = name.substr(6);
            const auto raute = rest.find('#');
            // Without a "#" the position is npos, and substr takes the whole rest; name then stays
            // as it was.
            z.bereich = std::string(rest.substr(0, raute));
            if (raute != std::string_view::npos) z.name = std::string(rest.substr(raute + 1));
            return z;
        }
        if (name.ends_with(".sublime-syntax")) {
            // A grammar named by its file: the set knows grammars by name.
            std::string_view stamm = name.substr(0, name.size() - 15);
            if (const auto s = stamm.rfind('/'); s != std::string_view::npos) stamm.remove_prefix(s + 1);
            z.bereich = "name:" + std::string(stamm);
            return z;
        }
        const auto it = m_.benannt.find(name);
        if (it == m_.benannt.end()) throw Fehlschlag{fmt::format("Kontext „{}“ fehlt", name)};
        // The context may still be empty at this point, since only the pointer is kept.
        z.direkt = it->second;
        return z;
    }

    // Accepts a name, a list of targets or one context written in place. An empty list gives no
    // targets.
    std::vector<Ziel> ziele(const Knoten& k) {
        std::vector<Ziel> aus;
        if (k.art == Knoten::Art::Skalar) {
            aus.push_back(ziel_aus(k.text));
            return aus;
        }
        if (k.art != Knoten::Art::Folge) throw Fehlschlag{fmt::format("{}: Ziel weder Name noch Liste", wo(k))};
        // The first member decides: a mapping means that the whole list is the content of one
        // unnamed context, anything else that each member is a target of its own.
        const Knoten* erstes = k.glieder.empty() ? nullptr : wert(k.glieder.front());
        if (erstes && erstes->art == Knoten::Art::Abbildung) {
            Kontext* anonym = m_.neuer_kontext();
            kontext_fuellen(k, *anonym);
            Ziel z;
            z.direkt = anonym;
            aus.push_back(z);
            return aus;
        }
        for (const Knoten* e : k.glieder) {
            const Knoten* n = wert(e);
            if (!n) continue;
            // A list within the list is again a context written in place, here next to named ones.
            if (n->art == Knoten::Art::Folge) {
                Kontext* anonym = m_.neuer_kontext();
                kontext_fuellen(*n, *anonym);
                Ziel z;
                z.direkt = anonym;
                aus.push_back(z);
            } else {
                aus.push_back(ziel_aus(skalar(n, "push")));
            }
        }
        return aus;
    }

    // A missing node or one that is no mapping gives no captures. Keys that are not plain numbers
    // are passed over without an error.
    std::vector<Fang> faenge(const Knoten* k) {
        std::vector<Fang> aus;
        if (!k || k->art != Knoten::Art::Abbildung) return aus;
        for (const auto& [s, w] : k->paare) {
            const std::string nr = skalar(wert(s), "captures");
            std::uint32_t n = 0;
            // At most four digits, so n ends at 9999 at the most.
            if (nr.empty() || nr.size() > 4) continue;
            bool zahl = true;
            for (char c : nr) {
                if (c < '0' || c > '9') zahl = false;
                n = n * 10 + static_cast<std::uint32_t>(c - '0');
            }
            if (!zahl) continue;
            aus.push_back({n, Scopes::aus(skalar(wert(w), "captures")), nullptr});
        }
        // Puts the groups in ascending order, whatever order the file has them in.
        std::ranges::sort(aus, {}, &Fang::gruppe);
        return aus;
    }

    Muster* muster(const std::string& quelle) {
        Muster* m = m_.neues_muster(einsetzen(quelle, 0));
        // Tested on the expanded text, because a variable may bring in the back-reference.
        m->rueckbezug = hat_rueckbezug(m->quelle);
        return m;
    }

    // Entries are handled in file order, and eintraege keeps that order. One entry may both set
    // properties of the context and hold a rule.
    void kontext_fuellen(const Knoten& liste, Kontext& k) {
        for (const Knoten* e0 : liste.glieder) {
            const Knoten* e = wert(e0);
            if (!e) continue;
            if (e->art != Knoten::Art::Abbildung)
                throw Fehlschlag{fmt::format("{}: Eintrag eines Kontexts ist keine Zuordnung", wo(*e))};
            if (const Knoten* v = feld(*e, "meta_scope")) k.meta_scope = Scopes::aus(skalar(v, "meta_scope"));
            if (const Knoten* v = feld(*e, "meta_content_scope"))
                k.meta_content_scope = Scopes::aus(skalar(v, "meta_content_scope"));
            if (const Knoten* v = feld(*e, "meta_include_prototype"))
                k.mit_prototyp_eintrag = flag(v);
            if (const Knoten* v = feld(*e, "clear_scopes")) {
                const std::string t = skalar(v, "clear_scopes");
                // True is stored as -1, a number by its digits. The bound is tested before
                // multiplying, so long digit strings cannot overflow.
                if (flag(v)) k.clear = -1;
                else
                    for (char c : t)
                        if (c >= '0' && c <= '9' && k.clear < 1000) k.clear = k.clear * 10 + (c - '0');
            }
            // An include is an entry with a null rule and a target. Further keys of the same entry
            // are not read.
            if (const Knoten* v = feld(*e, "include")) {
                k.eintraege.push_back({nullptr, ziel_aus(skalar(v, "include"))});
                continue;
            }
            const Knoten* match = feld(*e, "match");
            // Entries that only carry properties of the context end here.
            if (!match) continue;
            Regel* r = m_.neue_regel();
            r->muster = muster(skalar(match, "match"));
            r->scope = Scopes::aus(skalar(feld(*e, "scope"), "scope"));
            r->faenge = faenge(feld(*e, "captures"));
            const Knoten* pop = feld(*e, "pop");
            // "pop: true" gives 1, "pop: 2" gives 2; without the key, or with "false", which has
            // no digits, it stays 0.
            std::uint32_t pop_zahl = 0;
            if (pop) {
                const std::string t = skalar(pop, "pop");
                if (flag(pop)) pop_zahl = 1;
                else
                    for (char c : t)
                        if (c >= '0' && c <= '9' && pop_zahl < 1000) pop_zahl = pop_zahl * 10 + static_cast<std::uint32_t>(c - '0');
            }
            // The first key found decides, in the order push, set, branch, embed; a bare pop comes
            // last. A rule with none of them gets no action here.
            if (const Knoten* v = feld(*e, "push")) {
                r->aktion = Aktion::Push;
                r->ziele = ziele(*v);
                r->pop = pop_zahl;
            } else if (const Knoten* v2 = feld(*e, "set")) {
                r->aktion = Aktion::Set;
                r->ziele = ziele(*v2);
                // A set leaves the current context, so it pops at least one; "pop: 2" beside it
                // raises that to two.
                r->pop = std::max<std::uint32_t>(pop_zahl, 1);
            } else if (const Knoten* v3 = feld(*e, "branch")) {
                // Without backtracking the first branch is taken.
                r->aktion = Aktion::Push;
                // All branches are converted although one is kept, so an unknown context name in a
                // later branch still fails the load.
                auto alle = ziele(*v3);
                if (!alle.empty()) r->ziele.push_back(alle.front());
                r->pop = pop_zahl;
            } else if (const Knoten* v4 = feld(*e, "embed")) {
                r->aktion = Aktion::Embed;
                r->ziele.push_back(ziel_aus(skalar(v4, "embed")));
                const Knoten* esc = feld(*e, "escape");
                // Without an escape pattern the rule would not say where the embedded grammar
                // ends, so the load fails.
                if (!esc) throw Fehlschlag{fmt::format("{}: „embed“ ohne „escape“", wo(*e))};
                r->escape = muster(skalar(esc, "escape"));
                r->escape_faenge = faenge(feld(*e, "escape_captures"));
                r->embed_scope = Scopes::aus(skalar(feld(*e, "embed_scope"), "embed_scope"));
            } else if (pop_zahl > 0) {
                r->aktion = Aktion::Pop;
                r->pop = pop_zahl;
            }
            if (const Knoten* wp = feld(*e, "with_prototype"); wp && wp->art == Knoten::Art::Folge) {
                // The extra patterns become a context of their own, to which the rule refers. It
                // is marked so that the grammar's prototype is not taken in there as well.
                Kontext* mp = m_.neuer_kontext();
                mp->mit_prototyp_eintrag = false;
                kontext_fuellen(*wp, *mp);
                Ziel z;
                z.direkt = mp;
                r->mit_prototyp = z;
            }
            // The counterpart of an include: the rule is set and the target stays empty.
            k.eintraege.push_back({r, {}});
        }
    }

    Modell& m_;
    const Knoten& w_;
    std::map<std::string, std::string> variablen_;
};

}  // namespace

// dok must live until laden() is done, because the converter works on its nodes. The model keeps
// the address of satz, so the set has to outlive it.
std::expected<Geladen, Ladefehler> aus_sublime(std::string_view yaml, const Satz& satz) {
    auto dok = satzleser::Dokument::lesen(yaml);
    if (!dok) return std::unexpected(Ladefehler{dok.error().meldung});
    const Knoten* w = wert(dok->wurzel());
    if (!w) return std::unexpected(Ladefehler{"leere Datei"});
    Geladen aus;
    aus.modell = std::make_unique<Modell>();
    aus.modell->satz = &satz;
    try {
        aus.kopf = Wandler(*aus.modell, *w).laden();
    } catch (const Fehlschlag& f) {
        return std::unexpected(Ladefehler{f.text});
    }
    return aus;
}

}  // namespace editor::sprachen::syntax::modell
