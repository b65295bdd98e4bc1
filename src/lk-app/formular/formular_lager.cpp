#include "lk-app/formular/formular_lager.h"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>

#include "lk-app/plattform/hauptfaden.h"

namespace yaml_formular {

struct Lagerdokument::Ergebnis {
    std::uint64_t kennung = 0;
    std::shared_ptr<yaml_baum::Dokument> dok;
    std::shared_ptr<const Baumliste> liste;
    std::optional<yaml::Fehler> fehler;
};

void speicher_zurueckgeben() { ::malloc_trim(0); }

namespace {

Lagerdokument::Ergebnis lager_lesen(std::uint64_t kennung, const editor::Textlager::Abzug& abzug, yaml_baum::Format format,
                                     std::uint8_t sortierung) {
    Lagerdokument::Ergebnis e;
    e.kennung = kennung;
    // The document shares the store's whole text when there is one; pieces are put together here. What its
    // reader leaves for later is built when the form comes to it.
    auto d = yaml_baum::Dokument::lesen_als(abzug.zusammensetzen(), format);
    if (!d) {
        e.fehler = std::move(d.error());
        return e;
    }
    e.dok = std::make_shared<yaml_baum::Dokument>(std::move(*d));
    // The rows are counted here as well (nothing that waits is built for them).
    if (e.dok->wurzel) e.liste = std::make_shared<const Baumliste>(Baumliste::sammeln(*e.dok->wurzel, sortierung));
    else e.liste = std::make_shared<const Baumliste>();
    return e;
}

}  // namespace

Lagerdokument::Lagerdokument(std::function<void()> gelesen)
    : gelesen_(std::move(gelesen)), selbst_(std::make_shared<Lagerdokument*>(this)) {}

Lagerdokument::~Lagerdokument() = default;

void Lagerdokument::wert_setzen(yaml_baum::Knoten& k, const Wert& w) {
    k.text = w.text;
    k.art = w.art;
    k.stil = w.stil;
}

std::shared_ptr<yaml_baum::Dokument> Lagerdokument::fuer(std::uint64_t kennung) {
    if (!dok_) return nullptr;
    std::size_t ziel = schritte_.size() + 1;
    for (std::size_t p = 0; p <= schritte_.size(); ++p)
        if (kennung_bei(p) == kennung) ziel = p;
    if (ziel > schritte_.size()) return nullptr;
    // Undone or made again, one step after the other.
    while (pos_ > ziel) {
        const Schritt& s = schritte_[--pos_];
        anwenden(s, false);
        stuecke_ = s.stuecke_vorher;
    }
    while (pos_ < ziel) {
        const Schritt& s = schritte_[pos_++];
        anwenden(s, true);
        stuecke_ = s.stuecke_nachher;
    }
    return dok_;
}

void Lagerdokument::anwenden(const Schritt& s, bool vor) {
    if (s.ziel) {
        wert_setzen(*s.ziel, vor ? s.nachher : s.vorher);
        return;
    }
    if (!s.eltern) return;
    if (s.eltern->art == yaml_baum::Art::Abbildung) std::swap(s.eltern->eintraege[s.stelle], s.eltern->eintraege[s.stelle + 1]);
    else std::swap(s.eltern->elemente[s.stelle], s.eltern->elemente[s.stelle + 1]);
    // The rows of the sections below them follow the tree: made again when asked for.
    if (s.abschnitte) liste_.reset();
}

std::vector<Lagerdokument::Stueck> Lagerdokument::alle_stuecke() const {
    if (!stuecke_.empty() || !dok_) return stuecke_;
    const std::size_t n = dok_->text.size();
    return {Stueck{0, n, n, false}};
}

void Lagerdokument::zusammenfassen(std::vector<Stueck>& st) const {
    std::vector<Stueck> aus;
    aus.reserve(st.size());
    for (const Stueck& x : st) {
        if (x.von == x.bis && !x.neu) continue;
        if (!aus.empty() && !aus.back().neu && !x.neu && aus.back().bis == x.von) {
            aus.back().bis = x.bis;
            aus.back().laenge += x.laenge;
        } else {
            aus.push_back(x);
        }
    }
    if (dok_ && aus.size() == 1 && !aus[0].neu && aus[0].von == 0 && aus[0].bis == dok_->text.size()) aus.clear();
    st = std::move(aus);
}

void Lagerdokument::lesen(std::uint64_t kennung, editor::Textlager::Abzug text, yaml_baum::Format format,
                          std::uint8_t sortierung) {
    if (liest_) {
        danach_ = Wunsch{kennung, std::move(text), format, sortierung};
        return;
    }
    liest_ = true;
    std::weak_ptr<Lagerdokument*> zurueck = selbst_;
    auto stuecke = std::make_shared<editor::Textlager::Abzug>(std::move(text));
    try {
        std::thread([zurueck, kennung, stuecke, format, sortierung]() mutable {
            pthread_setname_np(pthread_self(), "Formular-Lesen");
            Ergebnis e = lager_lesen(kennung, *stuecke, format, sortierung);
            stuecke.reset();  // the pieces of the text go before the document is handed over
            speicher_zurueckgeben();  // what the reading needed besides the tree
            hauptfaden::posten([zurueck, e = std::make_shared<Ergebnis>(std::move(e))] {
                if (const auto s = zurueck.lock()) (*s)->angekommen(std::move(*e));
            });
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: read here.
        angekommen(lager_lesen(kennung, *stuecke, format, sortierung));
    }
}

void Lagerdokument::angekommen(Ergebnis e) {
    liest_ = false;
    if (e.dok) {
        kennung_ = e.kennung;
        dok_ = std::move(e.dok);
        liste_ = std::move(e.liste);
        schritte_.clear();
        pos_ = 0;
        stuecke_.clear();
        fehler_.reset();
    } else if (e.fehler) {
        fehler_ = std::pair{e.kennung, std::move(*e.fehler)};
    }
    if (danach_) {
        Wunsch w = std::move(*danach_);
        danach_.reset();
        if (w.kennung != e.kennung) {
            lesen(w.kennung, std::move(w.text), w.format, w.sortierung);
            return;
        }
    }
    if (gelesen_) gelesen_();
}

const yaml::Fehler* Lagerdokument::fehler(std::uint64_t kennung) const {
    return fehler_ && fehler_->first == kennung ? &fehler_->second : nullptr;
}

void Lagerdokument::setzen(std::uint64_t kennung, std::shared_ptr<yaml_baum::Dokument> dok) {
    kennung_ = kennung;
    dok_ = std::move(dok);
    liste_.reset();
    schritte_.clear();
    pos_ = 0;
    stuecke_.clear();
}

void Lagerdokument::vergessen() {
    dok_.reset();
    liste_.reset();
    schritte_.clear();
    pos_ = 0;
    stuecke_.clear();
    fehler_.reset();
    danach_.reset();
}

std::optional<std::pair<std::size_t, std::size_t>> Lagerdokument::jetzt(std::size_t von, std::size_t bis) const {
    if (!dok_) return std::nullopt;
    const std::size_t n = dok_->zeichen_zahl();
    const std::size_t a = dok_->versatz[std::min(von, n)], b = dok_->versatz[std::min(bis, n)];
    if (stuecke_.empty()) return std::pair{a, b};
    std::size_t ort = 0;
    for (std::size_t i = 0; i < stuecke_.size(); ort += stuecke_[i++].laenge) {
        const Stueck& s = stuecke_[i];
        if (s.neu ? s.von != a : (a < s.von || a > s.bis || (a == s.bis && a != b))) continue;
        // The range from here on, over pieces that follow each other in the document's text as well.
        const std::size_t anfang = ort + (s.neu ? 0 : a - s.von);
        std::size_t o = ort;
        for (std::size_t j = i; j < stuecke_.size(); o += stuecke_[j++].laenge) {
            const Stueck& t = stuecke_[j];
            if (j > i && t.von != stuecke_[j - 1].bis) return std::nullopt;
            if (t.neu ? b == t.bis : b <= t.bis) return std::pair{anfang, o + (t.neu ? t.laenge : b - t.von)};
            if (b < t.bis) return std::nullopt;  // ends inside an edited value
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::size_t> Lagerdokument::ort_jetzt(std::size_t stelle) const {
    if (!dok_) return std::nullopt;
    const std::size_t a = dok_->versatz[std::min(stelle, dok_->zeichen_zahl())];
    if (stuecke_.empty()) return a;
    // A place where one piece ends and another starts is the later one's: the first may stand elsewhere now.
    std::optional<std::size_t> am_ende;
    std::size_t ort = 0;
    for (const Stueck& s : stuecke_) {
        if (s.neu ? s.von == a : s.von <= a && a < s.bis) return ort + (s.neu ? 0 : a - s.von);
        if (!s.neu && a == s.bis && !am_ende) am_ende = ort + s.laenge;
        ort += s.laenge;
    }
    return am_ende;
}

std::optional<std::size_t> Lagerdokument::stelle_von(std::size_t ort) const {
    if (!dok_) return std::nullopt;
    std::size_t byte = ort;
    if (!stuecke_.empty()) {
        std::size_t o = 0;
        const Stueck* in = nullptr;
        for (const Stueck& s : stuecke_) {
            if (ort < o + s.laenge) {
                in = &s;
                break;
            }
            o += s.laenge;
        }
        if (!in || in->neu) return std::nullopt;
        byte = in->von + (ort - o);
    }
    // The character that starts at that byte (or the first after it).
    std::size_t lo = 0, hi = dok_->zeichen_zahl();
    while (lo < hi) {
        const std::size_t m = lo + (hi - lo) / 2;
        if (dok_->versatz[m] < byte) lo = m + 1;
        else hi = m;
    }
    return lo;
}

void Lagerdokument::bearbeitet(std::uint64_t vor, std::uint64_t nach, yaml_baum::Knoten* ziel,
                               const yaml_baum::Knoten& neu, std::size_t von, std::size_t bis, std::size_t neu_laenge) {
    if (!dok_ || kennung_bei(pos_) != vor) {
        vergessen();
        return;
    }
    std::vector<Stueck> st = alle_stuecke();
    const auto gleich = std::find_if(st.begin(), st.end(), [&](const Stueck& x) { return x.neu && x.von == von && x.bis == bis; });
    if (gleich != st.end()) {
        gleich->laenge = neu_laenge;
    } else {
        const auto in = std::find_if(st.begin(), st.end(), [&](const Stueck& x) { return !x.neu && x.von <= von && bis <= x.bis; });
        if (in == st.end()) {
            vergessen();  // read again from the text
            return;
        }
        const Stueck x = *in;
        const auto wo = st.erase(in);
        st.insert(wo, {Stueck{x.von, von, von - x.von, false}, Stueck{von, bis, neu_laenge, true},
                       Stueck{bis, x.bis, x.bis - bis, false}});
    }
    zusammenfassen(st);
    Schritt s;
    s.nach = nach;
    s.ziel = ziel;
    s.vorher = wert_von(*ziel);
    s.nachher = wert_von(neu);
    s.stuecke_nachher = std::move(st);
    tun(std::move(s));
}

std::optional<std::vector<Lagerdokument::Stueck>> Lagerdokument::getauscht_plan(std::size_t a, std::size_t b, std::size_t c,
                                                                                 std::size_t d) const {
    if (!dok_ || !(a < b && b < c && c < d)) return std::nullopt;
    std::vector<Stueck> st = alle_stuecke();
    // Cuts the pieces at the place p of the text now; the index of the piece that starts there.
    auto schneiden = [&st](std::size_t p) -> std::optional<std::size_t> {
        std::size_t ort = 0;
        for (std::size_t i = 0; i < st.size(); ort += st[i++].laenge) {
            if (ort == p) return i;
            if (p >= ort + st[i].laenge) continue;
            if (st[i].neu) return std::nullopt;
            const Stueck x = st[i];
            const std::size_t k = p - ort;
            st[i] = Stueck{x.von, x.von + k, k, false};
            st.insert(st.begin() + static_cast<std::ptrdiff_t>(i) + 1, Stueck{x.von + k, x.bis, x.laenge - k, false});
            return i + 1;
        }
        return ort == p ? std::optional<std::size_t>(st.size()) : std::nullopt;
    };
    if (!schneiden(d) || !schneiden(c) || !schneiden(b) || !schneiden(a)) return std::nullopt;
    // Every piece now lies before a, in [a, b), [b, c), [c, d) or behind d.
    std::vector<Stueck> aus, erst, mitte, zweit, rest;
    std::size_t ort = 0;
    for (std::size_t i = 0; i < st.size(); ort += st[i++].laenge) {
        if (ort < a) aus.push_back(st[i]);
        else if (ort < b) erst.push_back(st[i]);
        else if (ort < c) mitte.push_back(st[i]);
        else if (ort < d) zweit.push_back(st[i]);
        else rest.push_back(st[i]);
    }
    aus.insert(aus.end(), zweit.begin(), zweit.end());
    aus.insert(aus.end(), mitte.begin(), mitte.end());
    aus.insert(aus.end(), erst.begin(), erst.end());
    aus.insert(aus.end(), rest.begin(), rest.end());
    zusammenfassen(aus);
    return aus;
}

void Lagerdokument::getauscht(std::uint64_t vor, std::uint64_t nach, yaml_baum::Knoten* eltern, std::size_t stelle,
                              std::vector<Stueck> plan, bool abschnitte) {
    if (!dok_ || kennung_bei(pos_) != vor) {
        vergessen();
        return;
    }
    Schritt s;
    s.nach = nach;
    s.eltern = eltern;
    s.stelle = stelle;
    s.abschnitte = abschnitte;
    s.stuecke_nachher = std::move(plan);
    tun(std::move(s));
}

void Lagerdokument::tun(Schritt s) {
    s.stuecke_vorher = stuecke_;
    schritte_.resize(pos_);  // what was undone is gone
    schritte_.push_back(std::move(s));
    ++pos_;
    anwenden(schritte_.back(), true);
    stuecke_ = schritte_.back().stuecke_nachher;
}

}  // namespace yaml_formular
