// Replacing every match at once. The edits are worked out from a copy of the text (for a long text on the
// thread "Editor-Ersetzen", the copy taken in slices) and go into the document as one step of its undo
// history. That step makes its changes itself, inside the document's own undo and redo, where nothing is
// recorded twice: the window asks the history to undo and redo the step by turns, one slice of edits per
// turn, so that a long text is changed (and changed back) between the event loop's turns while the window
// answers. It is locked meanwhile; Esc or "Abbrechen" turns the work around. The thread makes the whole new
// text as well: while the edits of a long run go in, the light view shows the text the run heads for (as
// while a long file is read), so the result can be read and scrolled at once.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "lk-app/editor/editor_teile.h"
#include "lk-app/editor/grossansicht.h"
#include "lk-app/editor/sprachen/text.h"
#include "lk-app/editor/textlager.h"
#include "lk-app/plattform/qtext.h"

namespace editor {

namespace {

using uhr = std::chrono::steady_clock;

// One slice of work on the main thread. The document's notice and the drawing follow it in the same turn, and
// on a busy machine the turn is stretched by the others' work: short, so that a key still waits far less than
// a tenth of a second.
constexpr auto SCHEIBE = std::chrono::milliseconds(12);
// A text up to this long is searched at once; a longer one is copied in slices and searched on the thread.
constexpr std::size_t SOFORT_EINHEITEN = 1'000'000;
// Up to this many edits go into the document at once.
constexpr std::size_t SOFORT_AENDERUNGEN = 20'000;
// Matches this close on one line make one edit (an edit costs more than the units between them); an edit
// grows no longer than this.
constexpr std::size_t NAH = 32;
constexpr std::size_t LAENGSTE = 65'536;
// Once a slice is done the view goes over every line from its first edit to its last (one notice of the
// document for the whole slice): a slice spans at most this many lines, also where the matches lie far apart.
constexpr std::uint32_t SPANNE_ZEILEN = 8'192;

using qtext::qs;

std::size_t zeilenumbrueche(std::string_view s) {
    std::size_t n = 0;
    for (const char* p = s.data(); const void* f = std::memchr(p, '\n', static_cast<std::size_t>(s.data() + s.size() - p));) {
        ++n;
        p = static_cast<const char*>(f) + 1;
    }
    return n;
}

// Appends a piece of the text in the document's form; gives its length.
std::size_t anhaengen(QString& ziel, std::string_view utf8, char16_t cr, char16_t ps) {
    bool einfach = true;
    for (const char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') {
            einfach = false;
            break;
        }
    if (einfach) {
        ziel.append(QLatin1StringView(utf8.data(), static_cast<qsizetype>(utf8.size())));
        return utf8.size();
    }
    const QString s = dokumenttext(utf8, cr, ps);
    ziel.append(s);
    return static_cast<std::size_t>(s.size());
}

}  // namespace

std::expected<Aenderungen, std::string> aenderungen_finden(const suche::Muster& m, std::string_view text,
                                                          std::string_view ersetzung, char16_t cr, char16_t ps,
                                                          const std::atomic<bool>* halt, std::string* nachher,
                                                          std::atomic<std::size_t>* bis_hier) {
    Aenderungen a;
    bool offen = false;
    std::size_t start = 0, ende = 0, byte_start = 0, byte_ende = 0, bis = 0;
    // Lines before the edit being closed (old text), counted up to `gezaehlt`; what the edits before it
    // added to them.
    std::size_t zeilen = 0, gezaehlt = 0;
    std::int64_t zeilen_mehr = 0;
    std::string neu;
    if (nachher) {
        nachher->clear();
        nachher->reserve(text.size());
    }
    auto schliessen = [&] {
        zeilen += zeilenumbrueche(text.substr(gezaehlt, byte_start - gezaehlt));
        gezaehlt = byte_start;
        a.zeile_alt.push_back(static_cast<std::uint32_t>(zeilen));
        a.zeile_neu.push_back(static_cast<std::uint32_t>(static_cast<std::int64_t>(zeilen) + zeilen_mehr));
        zeilen_mehr += static_cast<std::int64_t>(zeilenumbrueche(neu)) -
                       static_cast<std::int64_t>(zeilenumbrueche(text.substr(byte_start, byte_ende - byte_start)));
        a.start.push_back(static_cast<std::uint32_t>(start));
        a.alt_laenge.push_back(static_cast<std::uint32_t>(anhaengen(a.alt, text.substr(byte_start, byte_ende - byte_start), cr, ps)));
        a.neu_laenge.push_back(static_cast<std::uint32_t>(anhaengen(a.neu, neu, cr, ps)));
        if (nachher) {
            nachher->append(text.substr(bis, byte_start - bis));
            nachher->append(neu);
            bis = byte_ende;
        }
    };
    auto r = m.ersetzungen(
        text, ersetzung,
        [&](const suche::Treffer& t, std::string_view ersatz) {
            ++a.ersetzt;
            if (bis_hier && (a.ersetzt & 4095) == 0) bis_hier->store(t.byte_ende, std::memory_order_relaxed);
            if (offen && t.start - ende <= NAH && t.start + t.laenge - start <= LAENGSTE &&
                !std::memchr(text.data() + byte_ende, '\n', t.byte_start - byte_ende)) {
                neu.append(text.substr(byte_ende, t.byte_start - byte_ende));
                neu.append(ersatz);
                ende = t.start + t.laenge;
                byte_ende = t.byte_ende;
                return;
            }
            if (offen) schliessen();
            offen = true;
            start = t.start;
            ende = t.start + t.laenge;
            byte_start = t.byte_start;
            byte_ende = t.byte_ende;
            neu.assign(ersatz);
        },
        halt);
    if (!r) return std::unexpected(r.error());
    if (offen) schliessen();
    if (nachher) nachher->append(text.substr(bis));
    return a;
}

std::size_t Aenderungen::ort_in(std::size_t ort, bool neu) const {
    const auto& von_laenge = neu ? alt_laenge : neu_laenge;
    const auto& zu_laenge = neu ? neu_laenge : alt_laenge;
    std::int64_t versatz = 0;  // what the edits so far moved the other text by
    for (std::size_t i = 0; i < start.size(); ++i) {
        // Edit i's start in the text the place lies in.
        const auto anfang = static_cast<std::size_t>(static_cast<std::int64_t>(start[i]) + (neu ? 0 : versatz));
        if (anfang >= ort) break;
        const std::size_t ziel = neu ? static_cast<std::size_t>(start[i] + versatz) : start[i];
        if (anfang + von_laenge[i] > ort) return ziel + std::min<std::size_t>(ort - anfang, zu_laenge[i]);
        versatz += static_cast<std::int64_t>(neu_laenge[i]) - alt_laenge[i];
    }
    return static_cast<std::size_t>(static_cast<std::int64_t>(ort) + (neu ? versatz : -versatz));
}

void Ersetzungsschritt::undo() {
    if (e_) e_->ersetzung_gerufen(this, false);
}
void Ersetzungsschritt::redo() {
    if (e_) e_->ersetzung_gerufen(this, true);
}

namespace {
// The search of a replace all in a long text's store, on the thread: the new text, its line starts, the count,
// and the places moved along.
void lager_ersetzen_finden(Ersetzungsvorbereitung& v) {
    const std::string_view text = *v.text;
    std::string& neu = v.nachher;
    neu.clear();
    neu.reserve(text.size());
    std::size_t bis = 0, n = 0;
    // A place behind a match moves by what the matches before it changed; inside one it goes to its
    // replacement's start, as far in as it was (at most to its end).
    std::array<std::size_t, 3> orte = v.orte;
    std::array<bool, 3> gesetzt{};
    auto r = v.muster->ersetzungen(
        text, v.ersetzung,
        [&](const suche::Treffer& t, std::string_view ersatz) {
            if ((++n & 4095) == 0) v.gesucht.store(t.byte_ende, std::memory_order_relaxed);
            for (std::size_t k = 0; k < orte.size(); ++k) {
                if (gesetzt[k] || v.orte[k] >= t.byte_ende) continue;
                gesetzt[k] = true;
                const std::size_t hier = neu.size() + (t.byte_start - bis);
                orte[k] = v.orte[k] <= t.byte_start ? neu.size() + (v.orte[k] - bis)
                                                    : hier + std::min(v.orte[k] - t.byte_start, ersatz.size());
            }
            neu.append(text.substr(bis, t.byte_start - bis));
            neu.append(ersatz);
            bis = t.byte_ende;
        },
        &v.halt);
    if (!r) {
        v.ergebnis = std::unexpected(r.error());
        return;
    }
    for (std::size_t k = 0; k < orte.size(); ++k)
        if (!gesetzt[k]) orte[k] = neu.size() + (v.orte[k] - bis);
    neu.append(text.substr(bis));
    // A place inside a replacement that is not at a character's start goes back to one.
    for (auto& o : orte)
        while (o > 0 && o < neu.size() && (static_cast<unsigned char>(neu[o]) & 0xC0) == 0x80) --o;
    v.orte = orte;
    v.ersetzt = n;
    Aenderungen a;
    a.ersetzt = n;
    v.ergebnis = std::move(a);
    if (n > 0 && !v.halt.load(std::memory_order_relaxed) && neu.size() < UINT32_MAX) v.zeilen_nachher = zeilen_index(neu);
}
}  // namespace

Ersetzungsvorbereitung::~Ersetzungsvorbereitung() {
    halt = true;
    if (faden.joinable()) faden.join();
}

bool Editor::ersetzt_gerade() const { return t_->vorbereitung || t_->lauf; }

std::optional<std::pair<std::size_t, std::size_t>> Editor::ersetzung_stand() const {
    if (!t_->lauf) return std::nullopt;
    return std::pair{t_->lauf->gemacht, t_->lauf->schritt->aenderungen().anzahl()};
}

std::size_t Editor::alle_ersetzen_mit(suche::Muster m, const std::string& ersetzung) {
    if (const Grossansicht* g = t_->lagerfeld) {
        // The store's text is searched on the thread and swapped whole: no edit goes in one by one.
        auto v = std::make_unique<Ersetzungsvorbereitung>();
        v->muster = std::move(m);
        v->ersetzung = ersetzung;
        v->lager = true;
        v->abzug = t_->lager->abzug();
        if (v->abzug->ganz) v->text = v->abzug->ganz;
        v->orte = {g->cursor(), g->anker(), t_->lager->anfang(std::min(g->erste(), t_->lager->bloecke() - 1))};
        t_->vorbereitung = std::move(v);
        sperren(true);
        ersetzen_vorbereiten();
        return 0;
    }
    const QTextDocument* d = textfeld()->document();
    const auto laenge = static_cast<std::size_t>(d->characterCount() - 1);
    const int anfang = textfeld()->textCursor().selectionStart();
    const int rollen = textfeld()->verticalScrollBar()->value();
    if (laenge > SOFORT_EINHEITEN) {
        auto v = std::make_unique<Ersetzungsvorbereitung>();
        v->muster = std::move(m);
        v->ersetzung = ersetzung;
        v->anfang = anfang;
        v->rollen = rollen;
        // The text as opened (or last replaced) needs no copy.
        if (t_->utf8 && t_->utf8_stand == t_->inhalt_stand) v->text = t_->utf8;
        t_->vorbereitung = std::move(v);
        sperren(true);
        ersetzen_vorbereiten();
        return 0;
    }
    auto a = aenderungen_finden(m, text_jetzt(), ersetzung, t_->cr, t_->ps);
    if (!a) {
        suchfehler(a.error());
        return 0;
    }
    if (a->ersetzt == 0) {
        QApplication::beep();
        t_->treffer->setText("keine Treffer");
        return 0;
    }
    const std::size_t n = a->ersetzt;
    t_->nach_lauf_anfang = anfang;
    t_->nach_lauf_rollen = rollen;
    t_->nach_lauf_im_neuen = false;
    ersetzung_beginnen(std::make_shared<const Aenderungen>(std::move(*a)));
    return n;
}

// The copy of a long text, a slice per turn of the event loop, then the thread; the same timer waits for it.
void Editor::ersetzen_vorbereiten() {
    if (!t_->vorbereitung_takt) {
        t_->vorbereitung_takt = new QTimer(this);
        connect(t_->vorbereitung_takt, &QTimer::timeout, this, [this] { ersetzen_vorbereiten(); });
    }
    auto& v = *t_->vorbereitung;
    QTextDocument* d = textfeld()->document();
    // (A long text's store: the thread puts the text together and sets it; not looked at here meanwhile.)
    if (!v.lager && !v.text) {
        // Line by line, as many as a slice allows (far faster than the document's copy of itself).
        const auto bis = uhr::now() + SCHEIBE;
        const int bloecke = d->blockCount();
        QString stueck;
        QTextBlock b = d->findBlockByNumber(v.bis);
        for (int n = 0; b.isValid(); b = b.next()) {
            stueck += b.text();
            if (b.next().isValid()) stueck += QChar('\n');
            ++v.bis;
            if ((++n & 255) == 0 && uhr::now() >= bis) break;
        }
        v.kopie += t_->heraus(std::move(stueck));
        melden_status(fmt::format("Ersetzen: Text gelesen {} % · Esc bricht ab",
                                  static_cast<int>(100.0 * v.bis / std::max(bloecke, 1))));
        if (v.bis < bloecke) {
            t_->vorbereitung_takt->start(0);
            return;
        }
        v.text = std::make_shared<const std::string>(std::move(v.kopie));
    }
    // How far the search has come; said again at every look, so that nothing else (a check's result that
    // arrives meanwhile) stands in the status line while the window is locked.
    const std::size_t groesse = v.lager ? v.abzug->groesse : v.text->size();
    auto suche_melden = [this, &v, groesse] {
        const double anteil = groesse == 0 ? 0.0 : static_cast<double>(v.gesucht.load(std::memory_order_relaxed)) /
                                                       static_cast<double>(groesse);
        melden_status(fmt::format("Ersetzen: Treffer gesucht {} % · Esc bricht ab", static_cast<int>(100.0 * anteil)));
    };
    if (!v.faden.joinable() && !v.fertig) {
        suche_melden();
        const char16_t cr = t_->cr, ps = t_->ps;
        Ersetzungsvorbereitung* p = &v;
        auto arbeit = [p, cr, ps] {
            if (p->lager) {
                if (!p->text) p->text = p->abzug->zusammensetzen();
                lager_ersetzen_finden(*p);
                // A text put together here goes here as well, not with the preparation on the main thread (its
                // pieces stay: the main thread reads their size meanwhile).
                p->text.reset();
                p->fertig.store(true, std::memory_order_release);
                return;
            }
            p->ergebnis =
                aenderungen_finden(*p->muster, *p->text, p->ersetzung, cr, ps, &p->halt, &p->nachher, &p->gesucht);
            // The line starts of both texts, for the light view, while the window waits anyway.
            if (*p->ergebnis && (*p->ergebnis)->ersetzt > 0 && !p->halt.load(std::memory_order_relaxed)) {
                if (p->text->size() < UINT32_MAX) p->zeilen_vorher = zeilen_index(*p->text);
                if (p->nachher.size() < UINT32_MAX) p->zeilen_nachher = zeilen_index(p->nachher);
            }
            p->fertig.store(true, std::memory_order_release);
        };
        try {
            v.faden = std::thread([arbeit] {
                pthread_setname_np(pthread_self(), "Editor-Ersetzen");
                arbeit();
            });
        } catch (const std::system_error&) {
            arbeit();
        }
        t_->vorbereitung_takt->start(20);
        return;
    }
    if (!v.fertig.load(std::memory_order_acquire)) {  // the timer looks again
        suche_melden();
        return;
    }
    t_->vorbereitung_takt->stop();
    const std::unique_ptr<Ersetzungsvorbereitung> fertig = std::move(t_->vorbereitung);
    if (fertig->faden.joinable()) fertig->faden.join();
    auto ergebnis = std::move(*fertig->ergebnis);
    if (!ergebnis) {
        sperren(false);
        melden_status("");
        suchfehler(ergebnis.error());
        return;
    }
    if (ergebnis->ersetzt == 0) {
        sperren(false);
        melden_status("");
        QApplication::beep();
        t_->treffer->setText("keine Treffer");
        return;
    }
    if (fertig->lager) {
        lager_ersetzt(*fertig);
        return;
    }
    t_->nach_lauf_anfang = fertig->anfang;
    t_->nach_lauf_rollen = fertig->rollen;
    t_->nach_lauf_im_neuen = false;
    using Zeilen = std::vector<std::uint32_t>;
    t_->utf8_vorher = {fertig->text, std::make_shared<const Zeilen>(std::move(fertig->zeilen_vorher))};
    t_->utf8_nachher = {std::make_shared<const std::string>(std::move(fertig->nachher)),
                        std::make_shared<const Zeilen>(std::move(fertig->zeilen_nachher))};
    ersetzung_beginnen(std::make_shared<const Aenderungen>(std::move(*ergebnis)));
}

void Editor::ersetzung_beginnen(std::shared_ptr<const Aenderungen> a) {
    // The marks of the search go first: each is a cursor the document moves along with every edit.
    t_->treffer_liste.clear();
    t_->treffer_pos.reset();
    auswahlen();
    const bool klein = auf_einmal(*a);
    auto* s = new Ersetzungsschritt(this, std::move(a));
    s->vorher = std::exchange(t_->utf8_vorher, {});
    s->nachher = std::exchange(t_->utf8_nachher, {});
    textfeld()->document()->appendUndoItem(s);  // counted as done, though nothing is changed yet
    Ersetzungslauf l;
    l.schritt = s;
    l.zum_neuen = true;
    l.erstmals = true;
    l.getan = true;
    l.war_geaendert = geaendert_;
    t_->lauf = l;
    sperren(true);
    if (klein) {
        // At once: the history's undo makes all the edits, its redo only puts the step back.
        t_->lauf->ohne_grenze = true;
        t_->lauf->treiber = true;
        textfeld()->document()->undo();
        t_->lauf->nur_stellen = true;
        textfeld()->document()->redo();
        t_->lauf->treiber = false;
        ersetzung_ende();
        return;
    }
    lauf_zeigen();
    // The light view is made and drawn in this turn; the edits begin in the next one.
    if (t_->gross_ansicht) QTimer::singleShot(0, this, [this] { ersetzung_weiter(); });
    else ersetzung_weiter();
}

// Called by the history for the step: a turn of a run under way, or the user's undo or redo, which starts one.
void Editor::ersetzung_gerufen(Ersetzungsschritt* s, bool vor) {
    if (!t_->lauf) {
        Ersetzungslauf l;
        l.schritt = s;
        l.zum_neuen = vor;
        l.getan = vor;
        t_->lauf = l;
        t_->lauf->ohne_grenze = auf_einmal(s->aenderungen());
        t_->nach_lauf_anfang = textfeld()->textCursor().position();
        t_->nach_lauf_rollen = textfeld()->verticalScrollBar()->value();
        t_->nach_lauf_im_neuen = !vor;
        t_->treffer->clear();  // "n ersetzt" no longer says what the text holds
        sperren(true);
        lauf_zeigen();
        ersetzung_scheibe(t_->lauf->ohne_grenze);
        // The end follows in the document's change notice (inhalt_geaendert), or the next turn goes on.
        if (!t_->lauf->fertig()) {
            ersetzung_melden();
            QTimer::singleShot(0, this, [this] { ersetzung_weiter(); });
        }
        return;
    }
    auto& l = *t_->lauf;
    if (l.schritt != s) return;  // not ours to do (the window is locked while a run is under way)
    l.getan = vor;
    if (l.nur_stellen) {
        l.nur_stellen = false;
        return;
    }
    ersetzung_scheibe(l.ohne_grenze);
}

// One slice of the run: edit after edit until the time is up (or all, without a limit).
bool Editor::ersetzung_scheibe(bool ohne_grenze) {
    auto& l = *t_->lauf;
    const Aenderungen& a = l.schritt->aenderungen();
    QTextCursor c(textfeld()->document());
    const auto bis = uhr::now() + SCHEIBE;
    std::optional<QTextCharFormat> format;
    // Edit i takes its new text (or its old one again) at `pos`.
    auto tauschen = [&](std::size_t i, bool zum_neuen, std::int64_t pos) {
        const std::uint32_t weg = zum_neuen ? a.alt_laenge[i] : a.neu_laenge[i];
        const std::uint32_t laenge = zum_neuen ? a.neu_laenge[i] : a.alt_laenge[i];
        const QString& quelle = zum_neuen ? a.neu : a.alt;
        const std::size_t von = zum_neuen ? l.neu_pos : l.alt_pos;
        c.setPosition(static_cast<int>(pos));
        c.setPosition(static_cast<int>(pos + weg), QTextCursor::KeepAnchor);
        if (laenge == 0) {
            c.removeSelectedText();
            return;
        }
        // A plain text has one character format: looked up once (the lookup walks the document's pieces, and
        // in a long text that is most of an edit's time).
        if (!format) {
            format = c.charFormat();
            format->clearProperty(QTextFormat::ObjectType);  // as insertText without a format does
        }
        c.insertText(QString(quelle.constData() + von, static_cast<qsizetype>(laenge)), *format);
    };
    // The lines of the edits this slice turns, counted as they will stand once it is done.
    const auto& zeile = (l.zum_neuen != l.umgekehrt) ? a.zeile_neu : a.zeile_alt;
    std::size_t k = 0;
    std::optional<std::uint32_t> erste;  // the line of this slice's first edit
    while (!l.fertig()) {
        const std::uint32_t hier = zeile[l.umgekehrt ? l.i - 1 : l.i];
        if (!erste) erste = hier;
        else if (!ohne_grenze && (hier > *erste ? hier - *erste : *erste - hier) > SPANNE_ZEILEN) break;
        // Edits before i hold their new text when the run goes to it, else their old one; `versatz` is
        // what they moved the text by.
        if (!l.umgekehrt) {
            const std::size_t i = l.i;
            tauschen(i, l.zum_neuen, static_cast<std::int64_t>(a.start[i]) + (l.zum_neuen ? l.versatz : 0));
            if (l.zum_neuen) l.versatz += static_cast<std::int64_t>(a.neu_laenge[i]) - a.alt_laenge[i];
            l.alt_pos += a.alt_laenge[i];
            l.neu_pos += a.neu_laenge[i];
            ++l.i;
            ++l.gemacht;
        } else {
            const std::size_t i = --l.i;
            l.alt_pos -= a.alt_laenge[i];
            l.neu_pos -= a.neu_laenge[i];
            if (l.zum_neuen) l.versatz -= static_cast<std::int64_t>(a.neu_laenge[i]) - a.alt_laenge[i];
            tauschen(i, !l.zum_neuen, static_cast<std::int64_t>(a.start[i]) + (l.zum_neuen ? l.versatz : 0));
            --l.gemacht;
        }
        if (!ohne_grenze && (++k & 7) == 0 && uhr::now() >= bis) break;
    }
    return l.fertig();
}

// Few edits go in at once: in a short text always, in a long one when they lie close together.
bool Editor::auf_einmal(const Aenderungen& a) const {
    if (a.anzahl() > SOFORT_AENDERUNGEN) return false;
    if (static_cast<std::size_t>(textfeld()->document()->characterCount() - 1) <= SOFORT_EINHEITEN) return true;
    return std::max(a.zeilen(false), a.zeilen(true)) <= SPANNE_ZEILEN;
}

// The next turn: the history undoes or redoes the step (whichever moves it), which makes one slice.
void Editor::ersetzung_weiter() {
    if (!t_->lauf) return;
    QTextDocument* d = textfeld()->document();
    auto& l = *t_->lauf;
    if (!l.fertig()) {
        const std::size_t vorher = l.i;
        l.treiber = true;
        if (l.getan) d->undo();
        else d->redo();
        if (!t_->lauf) return;
        t_->lauf->treiber = false;
        if (t_->lauf->i == vorher) {
            // The history did not reach the step (it cannot while the window is locked): no endless turns.
            lauf_blick_weg(*t_->lauf);
            t_->lauf.reset();
            sperren(false);
            melden_status("Ersetzen unterbrochen");
            return;
        }
    }
    if (!t_->lauf->fertig()) {
        ersetzung_melden();
        QTimer::singleShot(0, this, [this] { ersetzung_weiter(); });
        return;
    }
    // Through: the history puts the step where the text now is.
    if (t_->lauf->getan != t_->lauf->neu_am_ende()) {
        t_->lauf->nur_stellen = true;
        t_->lauf->treiber = true;
        if (t_->lauf->getan) d->undo();
        else d->redo();
        if (!t_->lauf) return;
        t_->lauf->treiber = false;
        t_->lauf->nur_stellen = false;
    }
    ersetzung_ende();
}

void Editor::ersetzung_melden() {
    auto& l = *t_->lauf;
    const auto jetzt = uhr::now();
    if (jetzt - l.gezeigt < std::chrono::milliseconds(100)) return;
    l.gezeigt = jetzt;
    const std::size_t n = l.schritt->aenderungen().anzahl();
    std::string t;
    if (l.umgekehrt) t = fmt::format("Wird zurückgenommen: noch {}", sprachen::text::tausender(l.gemacht));
    else
        t = fmt::format("{}: {} von {} · Esc bricht ab",
                        l.erstmals ? "Ersetzen" : l.zum_neuen ? "Wiederholen" : "Widerrufen",
                        sprachen::text::tausender(l.gemacht), sprachen::text::tausender(n));
    melden_status(t);
}

void Editor::ersetzen_abbrechen() {
    if (t_->vorbereitung) {
        t_->vorbereitung.reset();  // stops the thread
        if (t_->vorbereitung_takt) t_->vorbereitung_takt->stop();
        sperren(false);
        melden_status("Ersetzen abgebrochen");
        return;
    }
    if (!t_->lauf || t_->lauf->umgekehrt || t_->lauf->fertig()) return;
    t_->lauf->umgekehrt = true;
    lauf_zeigen();  // the text it now heads back to
    ersetzung_melden();
}

// The text a long run heads for, shown at once in the light view over the text view, from the line in view
// on. The text view stays where it is below, drawing nothing: shown again after the edits, it would lay out
// the lines at the text's end, and when the widest line laid out so far got narrower, the view looks for the
// widest line anew, laying out every line of the text (seconds).
void Editor::lauf_zeigen() {
    auto& l = *t_->lauf;
    const Fassung& f = l.neu_am_ende() ? l.schritt->nachher : l.schritt->vorher;
    if (l.ohne_grenze || !f.text || !f.zeilen || f.zeilen->empty()) return;
    std::pair<std::size_t, int> stelle;
    if (const Grossansicht* g = t_->gross_ansicht) {
        stelle = {g->erste(), g->waagrecht()};
        grossansicht_abloesen(false);  // the focus goes on to the new view by way of the text view
    } else if (textfeld()->isVisible()) {
        stelle = {static_cast<std::size_t>(std::max(textfeld()->cursorForPosition(QPoint(0, 0)).blockNumber(), 0)),
                  textfeld()->horizontalScrollBar()->value()};
    } else {
        return;  // the form or the table shows
    }
    grossansicht_zeigen(f.text, f.zeilen);
    if (!t_->gross_ansicht) return;
    textfeld()->setUpdatesEnabled(false);
    t_->gross_ansicht->zeigen_ab(stelle.first, stelle.second);
    if (!l.blick) l.blick = std::pair{t_->gross_ansicht->erste(), t_->gross_ansicht->waagrecht()};
}

// The run's light view goes and the text view shows again: where the user moved the light view to (true), or
// else as it stood.
bool Editor::lauf_blick_weg(const Ersetzungslauf& l) {
    const QPointer<Grossansicht> g = t_->gross_ansicht;
    if (!g || !l.blick) return false;
    textfeld()->setUpdatesEnabled(true);
    const bool bewegt = std::pair{g->erste(), g->waagrecht()} != *l.blick;
    grossansicht_abloesen(bewegt);
    return bewegt;
}

void Editor::ersetzung_ende() {
    const Ersetzungslauf l = *t_->lauf;
    const std::size_t ersetzt = l.schritt->aenderungen().ersetzt;
    const auto jetzt = (l.neu_am_ende() ? l.schritt->nachher : l.schritt->vorher).text;  // the document's text now
    t_->lauf.reset();
    if (jetzt) {
        t_->utf8 = jetzt;
        t_->utf8_stand = t_->inhalt_stand;
    }
    const bool bewegt = lauf_blick_weg(l);
    sperren(false);
    if (l.erstmals && l.umgekehrt) {
        // Nothing is left of it: the step goes from the history, the text is as it was.
        textfeld()->document()->clearUndoRedoStacks(QTextDocument::RedoStack);
        geaendert_ = l.war_geaendert;
        setWindowModified(geaendert_);
        melden_status("Ersetzen abgebrochen");
        t_->treffer->clear();
        faerben_und_pruefen();
        return;
    }
    text_geaendert(0);  // edits all over the text
    // The caret and the view as they were, the caret with its text (behind the edits before it, which moved it).
    // A short run of the user's undo or redo was done at once, inside the document's call: the caret stays
    // where the document puts it.
    if (!bewegt && (l.erstmals || !l.ohne_grenze)) {
        std::size_t ort = static_cast<std::size_t>(std::max(t_->nach_lauf_anfang, 0));
        if (l.neu_am_ende() != t_->nach_lauf_im_neuen) ort = l.schritt->aenderungen().ort_in(ort, l.neu_am_ende());
        QTextCursor c(textfeld()->document());
        c.setPosition(static_cast<int>(std::min<std::size_t>(ort, static_cast<std::size_t>(textfeld()->document()->characterCount() - 1))));
        textfeld()->setTextCursor(c);
        textfeld()->verticalScrollBar()->setValue(t_->nach_lauf_rollen);
    }
    if (!l.erstmals) {
        stelle_zeigen();
        return;
    }
    t_->suchtext.clear();
    t_->treffer_liste.clear();
    t_->treffer_pos.reset();
    auswahlen();
    t_->treffer->setText(qs(fmt::format("{} ersetzt", ersetzt)));
}

// While a replacement runs the text and what would read or change it wait; "Alle ersetzen" and Esc cancel.
void Editor::sperren(bool an) {
    const bool zu = an || nur_lesen_;
    textfeld()->setReadOnly(zu);
    textfeld()->setTextInteractionFlags(zu ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                         : Qt::TextEditorInteraction);
    if (t_->lagerfeld) t_->lagerfeld->bearbeitbar(!zu);
    for (QWidget* w : {t_->zeile1, static_cast<QWidget*>(t_->suchfeld), static_cast<QWidget*>(t_->zurueck),
                       static_cast<QWidget*>(t_->vor), static_cast<QWidget*>(t_->ersetzen_zeile),
                       static_cast<QWidget*>(t_->ersetzen_feld), static_cast<QWidget*>(t_->ersetzen_knopf)})
        w->setEnabled(!an);
    for (auto* o : t_->optionen) o->setEnabled(!an);
    t_->alle_knopf->setText(an ? QStringLiteral("Abbrechen") : QStringLiteral("Alle ersetzen"));
    t_->alle_knopf->setToolTip(an ? QStringLiteral("Ersetzen abbrechen (Esc)")
                                  : QStringLiteral("Alle Treffer ersetzen (ein Strg+Z nimmt alles zurück)"));
    if (an) t_->alle_knopf->setEnabled(true);
    if (!t_->abbruch_taste) {
        t_->abbruch_taste = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        t_->abbruch_taste->setContext(Qt::WindowShortcut);
        connect(t_->abbruch_taste, &QShortcut::activated, this, [this] { ersetzen_abbrechen(); });
    }
    t_->abbruch_taste->setEnabled(an);
    if (!an) modus(nur_lesen_);
}

}  // namespace editor
