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
        wert_setzen(*s.ziel, s.vorher);
        naehte_ = s.naehte_vorher;
    }
    while (pos_ < ziel) {
        const Schritt& s = schritte_[pos_++];
        wert_setzen(*s.ziel, s.nachher);
        naehte_ = s.naehte_nachher;
    }
    return dok_;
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
        naehte_.clear();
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
    naehte_.clear();
}

void Lagerdokument::vergessen() {
    dok_.reset();
    liste_.reset();
    schritte_.clear();
    pos_ = 0;
    naehte_.clear();
    fehler_.reset();
    danach_.reset();
}

std::optional<std::pair<std::size_t, std::size_t>> Lagerdokument::jetzt(std::size_t von, std::size_t bis) const {
    if (!dok_) return std::nullopt;
    const std::size_t n = dok_->zeichen_zahl();
    std::size_t a = dok_->versatz[std::min(von, n)], b = dok_->versatz[std::min(bis, n)];
    std::ptrdiff_t verschoben = 0;
    for (const Naht& x : naehte_) {
        if (x.von == a && x.bis == b) return std::pair{a + verschoben, a + verschoben + x.laenge};
        if (x.bis <= a) {
            verschoben += static_cast<std::ptrdiff_t>(x.laenge) - static_cast<std::ptrdiff_t>(x.bis - x.von);
            continue;
        }
        if (x.von >= b) break;
        return std::nullopt;  // cuts into it
    }
    return std::pair{a + verschoben, b + verschoben};
}

void Lagerdokument::bearbeitet(std::uint64_t vor, std::uint64_t nach, yaml_baum::Knoten* ziel,
                               const yaml_baum::Knoten& neu, std::size_t von, std::size_t bis, std::size_t neu_laenge) {
    if (!dok_ || kennung_bei(pos_) != vor) {
        vergessen();
        return;
    }
    Schritt s;
    s.nach = nach;
    s.ziel = ziel;
    s.vorher = wert_von(*ziel);
    s.nachher = wert_von(neu);
    s.naehte_vorher = naehte_;
    std::vector<Naht> n = naehte_;
    const auto gleich = std::find_if(n.begin(), n.end(), [&](const Naht& x) { return x.von == von && x.bis == bis; });
    if (gleich != n.end()) {
        gleich->laenge = neu_laenge;
    } else {
        const auto hinter = std::find_if(n.begin(), n.end(), [&](const Naht& x) { return x.von >= bis; });
        n.insert(hinter, Naht{von, bis, neu_laenge});
    }
    s.naehte_nachher = std::move(n);
    schritte_.resize(pos_);
    schritte_.push_back(std::move(s));
    ++pos_;
    wert_setzen(*ziel, schritte_.back().nachher);
    naehte_ = schritte_.back().naehte_nachher;
}

}  // namespace yaml_formular
