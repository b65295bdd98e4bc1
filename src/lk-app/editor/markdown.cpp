#include "lk-app/editor/markdown.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "lk-app/aussehen/aussehen_stand.h"
#include "lk-app/betrachter/betrachter.h"
#include "lk-app/editor/editor.h"
#include "lk-app/editor/grossansicht.h"
#include "lk-app/editor/textlager.h"
#include "lk-app/formular/yaml_formular.h"
#include "lk-app/plattform/webseite.h"
#include "lk-vfs/lib.h"

namespace editor::markdown {

namespace {

// The Markdown view chosen last in this process (0 Text, 1 Beides, 2 Vorschau).
int md_zuletzt = 1;

constexpr std::string_view KEIN_NACHBAR = "Kein Abschnitt derselben Ebene in dieser Richtung.";
// The caret's section read from the text (while the outline is behind it) is looked for at most this many bytes
// above the caret: a key's position display reads no more than that.
constexpr std::size_t NAH = 1 << 20;
// The move would make other headings of the text (an open fence swallowing the section below, say).
constexpr std::string_view GLIEDERUNG_BLEIBT =
    "Der Abschnitt lässt sich hier nicht verschieben: danach wäre der Text anders gegliedert.";

}  // namespace

// ------------------------------------------------------------------------------------------------------
// Pure helpers

Masse masse(int breite, int ansicht) {
    const int h = std::max(breite - (GLIEDERUNG_BREITE + 1), 100);
    switch (ansicht) {
    case 0: return {h, GLIEDERUNG_BREITE + 1 + h, 0};
    case 2: return {0, GLIEDERUNG_BREITE + 1, h};
    default: {
        const int t = h / 2;
        return {t, GLIEDERUNG_BREITE + 1 + t + 1, h - t - 1};
    }
    }
}

std::optional<std::size_t> eintrag_fuer(const std::vector<gliederung::Ueberschrift>& liste, std::size_t zeile) {
    const auto it = std::upper_bound(liste.begin(), liste.end(), zeile,
                                     [](std::size_t z, const gliederung::Ueberschrift& u) { return z < u.zeile; });
    if (it == liste.begin()) return std::nullopt;
    return static_cast<std::size_t>(it - liste.begin() - 1);
}

Rollziel rollziel(std::size_t zeile, std::size_t zeilen, const std::vector<gliederung::Ueberschrift>& vorschau) {
    const auto i = eintrag_fuer(vorschau, zeile);
    const std::size_t d = i ? vorschau[*i].zeile : 0;
    const std::size_t naechste = i ? *i + 1 : 0;
    const std::size_t e = naechste < vorschau.size() ? vorschau[naechste].zeile : zeilen;
    double f = 0;
    if (e > d) f = zeile < d ? 0.0 : static_cast<double>(zeile - d) / static_cast<double>(e - d);
    return {i ? static_cast<long>(*i) : -1, std::min(f, 1.0)};
}

std::string roll_skript(long index, double anteil) {
    return fmt::format(
        "(function(i,f){{var g=function(n){{return document.getElementById('lkg'+n);}};var o=function(e){{return "
        "e.getBoundingClientRect().top+window.scrollY;}};var ende=document.body.scrollHeight;var a,b,n=g(i+1);if(i<0){{a=0;"
        "b=n?o(n):ende;}}else{{var e=g(i);if(!e)return;a=o(e);b=n?o(n):ende;}}window.scrollTo(0,Math.max(0,a+(b-a)*f-10));}})"
        "({},{})",
        index, anteil);
}

std::string inhalt_skript(std::string_view html) {
    return fmt::format("document.getElementById('md').innerHTML={};", betrachter::js_text(html));
}

std::string_view Koerper::knoten(std::size_t i) const {
    const std::size_t ende = i + 1 < anfaenge.size() ? anfaenge[i + 1] : html.size();
    return std::string_view(html).substr(anfaenge[i], ende - anfaenge[i]);
}

namespace {

// Elements without content or end tag (our renderer closes them with "/>" besides).
bool leer(std::string_view name) {
    static constexpr std::array<std::string_view, 14> LEER = {"area", "base",  "br",   "col",   "embed", "hr",    "img",
                                                              "input", "link", "meta", "param", "source", "track", "wbr"};
    return std::find(LEER.begin(), LEER.end(), name) != LEER.end();
}

// The script for a change of `alt` into `neu`; nothing when they are the same, the whole body without `alt`.
std::optional<std::string> skript_fuer(const Koerper* alt, const Koerper& neu) {
    if (!alt) return inhalt_skript(neu.html);
    if (auto a = aenderung(*alt, neu)) return aenderung_skript(*a);
    return std::nullopt;
}

}  // namespace

Koerper koerper(std::string html) {
    Koerper k;
    const std::string_view h = html;
    const auto bis = [&](std::size_t i, std::string_view was, std::size_t dahinter) {
        const std::size_t e = h.find(was, i);
        return e == std::string_view::npos ? h.size() : e + dahinter;
    };
    std::size_t i = 0;
    while (i < h.size()) {
        k.anfaenge.push_back(i);
        if (h[i] != '<') {
            i = bis(i, "<", 0);  // text up to the next tag
            continue;
        }
        // A comment, or an element up to the end tag that closes it.
        std::size_t tiefe = 0;
        do {
            if (h.substr(i).starts_with("<!--")) {
                i = bis(i + 4, "-->", 3);
            } else {
                const std::size_t e = bis(i, ">", 0);
                if (e == h.size()) {
                    i = e;
                    break;
                }
                if (h[i + 1] == '/') {
                    if (tiefe > 0) --tiefe;
                } else if (h[e - 1] != '/') {
                    const std::size_t name_ende = h.find_first_of(" \t\n/>", i + 1);
                    if (!leer(h.substr(i + 1, name_ende - i - 1))) ++tiefe;
                }
                i = e + 1;
            }
            if (tiefe > 0) i = bis(i, "<", 0);
        } while (tiefe > 0 && i < h.size());
    }
    k.html = std::move(html);
    return k;
}

std::optional<Aenderung> aenderung(const Koerper& alt, const Koerper& neu) {
    const std::size_t n = alt.zahl(), m = neu.zahl();
    std::size_t vorn = 0, hinten = 0;
    while (vorn < n && vorn < m && alt.knoten(vorn) == neu.knoten(vorn)) ++vorn;
    if (vorn == n && vorn == m) return std::nullopt;
    while (hinten < n - vorn && hinten < m - vorn && alt.knoten(n - 1 - hinten) == neu.knoten(m - 1 - hinten)) ++hinten;
    const std::size_t von = vorn < m ? neu.anfaenge[vorn] : neu.html.size();
    const std::size_t bis = m - hinten < m ? neu.anfaenge[m - hinten] : neu.html.size();
    return Aenderung{vorn, n - vorn - hinten, n, neu.html.substr(von, bis - von)};
}

// The new nodes are read by a detached element of the page, as the body's own assignment would read them.
std::string aenderung_skript(const Aenderung& a) {
    return fmt::format(
        "(function(p,r,n,h){{var m=document.getElementById('md');if(!m||m.childNodes.length!==n)return 'neu';"
        "var k=m.childNodes,vor=k[p+r]||null;for(var i=0;i<r;i++)m.removeChild(k[p]);var d=document.createElement('div');"
        "d.innerHTML=h;var f=document.createDocumentFragment();while(d.firstChild)f.appendChild(d.firstChild);"
        "m.insertBefore(f,vor);return 'ok';}})({},{},{},{})",
        a.ab, a.weg, a.zahl, betrachter::js_text(a.html));
}

void titel_uebernehmen(std::vector<gliederung::Ueberschrift>& gliederung,
                       const std::vector<gliederung::Ueberschrift>& vorschau) {
    for (auto& u : gliederung) {
        const auto i = eintrag_fuer(vorschau, u.zeile);
        if (i && vorschau[*i].zeile == u.zeile && !vorschau[*i].titel.empty()) u.titel = vorschau[*i].titel;
    }
}

Gelesen lesen(std::string_view text, bool mit_vorschau, std::shared_ptr<const Koerper> basis) {
    Gelesen g;
    g.gliederung = gliederung::lesen(text);
    if (mit_vorschau) {
        auto b = betrachter::md_beides(text);
        g.vorschau = std::move(b.gliederung);
        g.koerper = std::make_shared<const Koerper>(koerper(std::move(b.html)));
        g.skript = skript_fuer(basis.get(), *g.koerper);
        g.basis = std::move(basis);
    } else {
        g.vorschau = betrachter::md_gliederung(text);
    }
    titel_uebernehmen(g.gliederung, g.vorschau);
    return g;
}

namespace {

// What makes a title read otherwise through the renderer: inline formatting, escapes and entities.
constexpr std::string_view FORMAT_ZEICHEN = "\\`*_[]<>&!~";

// A heading alone as the renderer reads it: its lines and a blank one after them go into `stapel`; gives how
// many lines that is.
std::size_t stapeln(std::string& stapel, std::string_view titel, unsigned ebene, bool unterstrichen) {
    if (unterstrichen) {
        stapel.append(titel);
        stapel.append(ebene == 1 ? "\n===\n\n" : "\n---\n\n");
        return 3;
    }
    stapel.append(ebene, '#');
    stapel += ' ';
    stapel.append(titel);
    stapel.append("\n\n");
    return 2;
}

// The title of a heading read alone, as the renderer shows it.
std::string titel_allein(std::string_view titel, unsigned ebene, bool unterstrichen) {
    if (titel.find_first_of(FORMAT_ZEICHEN) == std::string_view::npos) return std::string(titel);
    std::string stapel;
    stapeln(stapel, titel, ebene, unterstrichen);
    const auto r = betrachter::md_gliederung(stapel);
    return !r.empty() && r.front().zeile == 0 && !r.front().titel.empty() ? r.front().titel : std::string(titel);
}

// Titles with inline formatting as the renderer shows them: their headings alone, a few thousand at a time,
// go through it.
void titel_aufloesen(gliederung::Liste& l) {
    std::string stapel;
    std::vector<std::pair<std::size_t, std::size_t>> wer;  // heading, its line in the batch
    std::size_t zeile = 0;
    auto los = [&] {
        if (wer.empty()) return;
        const auto r = betrachter::md_gliederung(stapel);
        std::size_t j = 0;
        for (const auto& [i, z] : wer) {
            while (j < r.size() && r[j].zeile < z) ++j;
            if (j < r.size() && r[j].zeile == z && !r[j].titel.empty()) l.titel_setzen(i, r[j].titel);
        }
        stapel.clear();
        wer.clear();
        zeile = 0;
    };
    for (std::size_t i = 0; i < l.size(); ++i) {
        const std::string_view t = l.titel(i);
        if (t.find_first_of(FORMAT_ZEICHEN) == std::string_view::npos) continue;
        wer.emplace_back(i, zeile);
        zeile += stapeln(stapel, t, l.ebene(i), l.unterstrichen(i));
        if (wer.size() >= 2048) los();
    }
    los();
}

}  // namespace

Gelesen lesen_lang(std::shared_ptr<const gliederung::Stuecke> text, bool mit_vorschau,
                   std::shared_ptr<const Koerper> basis) {
    Gelesen g;
    if (mit_vorschau) {
        std::size_t n = 0;
        for (const auto& t : text->teile) n += t.second.size();
        std::string ganz;
        ganz.reserve(n);
        for (const auto& t : text->teile) ganz.append(t.second);
        auto b = betrachter::md_beides(ganz);
        g.vorschau = std::move(b.gliederung);
        g.koerper = std::make_shared<const Koerper>(koerper(std::move(b.html)));
        g.skript = skript_fuer(basis.get(), *g.koerper);
        g.basis = std::move(basis);
    }
    g.lang = gliederung::Liste::lesen(std::move(text));
    titel_aufloesen(*g.lang);
    return g;
}

std::string_view ansicht_wort(int ansicht) {
    switch (ansicht) {
    case 0: return "text";
    case 2: return "vorschau";
    default: return "beides";
    }
}

int ansicht_aus(const std::optional<std::string>& wort) {
    if (wort == "text") return 0;
    if (wort == "vorschau") return 2;
    return 1;
}

// ------------------------------------------------------------------------------------------------------
// Views

MdTeile teile_bauen(QWidget* eltern) {
    MdTeile t;
    auto* tab = new QTableView(eltern);
    tab->setObjectName("gliederung");
    tab->resize(GLIEDERUNG_BREITE, 200);
    tab->horizontalHeader()->hide();
    tab->verticalHeader()->hide();
    tab->verticalHeader()->setMinimumSectionSize(20);
    tab->verticalHeader()->setDefaultSectionSize(20);
    tab->setShowGrid(false);
    tab->setSelectionBehavior(QAbstractItemView::SelectRows);
    tab->setSelectionMode(QAbstractItemView::SingleSelection);
    tab->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tab->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tab->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tab->setWordWrap(false);
    tab->setTextElideMode(Qt::ElideRight);
    tab->hide();
    t.gliederungstabelle = tab;
    QFont klein = QApplication::font();
    klein.setPointSize(10);
    auto knopf = [&](const QString& text, const QString& tipp, const char* name) {
        auto* k = new QToolButton(tab->viewport());
        k->setObjectName(name);
        k->setText(text);
        k->setToolTip(tipp);
        k->setAutoRaise(true);
        k->setFont(klein);
        k->setFocusPolicy(Qt::NoFocus);
        k->resize(16, 16);
        k->hide();
        return k;
    };
    t.knopf_hoch = knopf(QStringLiteral("▲"), QStringLiteral("Abschnitt nach oben (Alt+Strg+↑)"), "abschnitt_hoch");
    t.knopf_runter = knopf(QStringLiteral("▼"), QStringLiteral("Abschnitt nach unten (Alt+Strg+↓)"), "abschnitt_runter");
    return t;
}

// The outline's rows: a heading's title indented by its level. The table's header keeps a section for every row,
// made when the rows come (over a hundred milliseconds for a million at once): a long outline's rows come in
// steps, one per turn of the event loop, so that keys typed meanwhile are drawn.
class Modus::Modell : public QAbstractTableModel {
public:
    static constexpr std::size_t SCHUB = 50'000;
    Modell(const gliederung::Liste& l, QObject* eltern) : QAbstractTableModel(eltern), l_(l) {}
    int rowCount(const QModelIndex& p) const override { return p.isValid() ? 0 : static_cast<int>(zeilen_); }
    int columnCount(const QModelIndex& p) const override { return p.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex& i, int rolle) const override {
        if (rolle != Qt::DisplayRole || !i.isValid() || static_cast<std::size_t>(i.row()) >= zeilen_) return {};
        return QString::fromStdString(betrachter::gliederung_zeile(l_[static_cast<std::size_t>(i.row())]));
    }
    // The rows of a new outline: the first step of them.
    void neu() {
        beginResetModel();
        zeilen_ = std::min(l_.size(), SCHUB);
        endResetModel();
    }
    // The next step; false once every row is there.
    bool nachlegen() {
        if (zeilen_ >= l_.size()) return false;
        const std::size_t n = std::min(l_.size(), zeilen_ + SCHUB);
        beginInsertRows({}, static_cast<int>(zeilen_), static_cast<int>(n - 1));
        zeilen_ = n;
        endInsertRows();
        return zeilen_ < l_.size();
    }
    std::size_t zeilen() const { return zeilen_; }
    // Rows whose text changed while their number stayed: the view keeps its selection and scroll position.
    void zeilen_geaendert(std::size_t von, std::size_t bis) {
        bis = std::min(bis, zeilen_ - 1);
        if (zeilen_ > 0 && von <= bis)
            emit dataChanged(index(static_cast<int>(von), 0), index(static_cast<int>(bis), 0), {Qt::DisplayRole});
    }

private:
    const gliederung::Liste& l_;
    std::size_t zeilen_ = 0;  // shown so far
};

// Reads one text at a time on a thread of its own ("Editor-Markdown"); a text handed over while another is
// read replaces any that still waits. Results go to the mode on the main thread; should the mode go first,
// they go with it.
class Modus::Leser {
public:
    explicit Leser(Modus* m) : m_(m), faden_([this] { laufen(); }) {}
    ~Leser() {
        {
            std::lock_guard l(mx_);
            ende_ = true;
        }
        cv_.notify_one();
        faden_.join();
    }
    void auftrag(std::uint64_t nummer, std::string text, bool mit_vorschau, std::shared_ptr<const Koerper> basis) {
        {
            std::lock_guard l(mx_);
            naechster_ = Auftrag{nummer, std::move(text), mit_vorschau, std::move(basis), nullptr};
        }
        cv_.notify_one();
    }
    // A long text: its pieces as they lie.
    void auftrag(std::uint64_t nummer, std::shared_ptr<const gliederung::Stuecke> stuecke, bool mit_vorschau,
                 std::shared_ptr<const Koerper> basis) {
        {
            std::lock_guard l(mx_);
            naechster_ = Auftrag{nummer, {}, mit_vorschau, std::move(basis), std::move(stuecke)};
        }
        cv_.notify_one();
    }

private:
    struct Auftrag {
        std::uint64_t nummer;
        std::string text;
        bool mit_vorschau;
        std::shared_ptr<const Koerper> basis;  // the body the page holds: the update changes only what differs
        std::shared_ptr<const gliederung::Stuecke> stuecke;
    };
    void laufen() {
        pthread_setname_np(pthread_self(), "Editor-Markdown");
        for (;;) {
            Auftrag a;
            {
                std::unique_lock l(mx_);
                cv_.wait(l, [this] { return ende_ || naechster_; });
                if (ende_) return;
                a = std::move(*naechster_);
                naechster_.reset();
            }
            Gelesen g = a.stuecke ? lesen_lang(std::move(a.stuecke), a.mit_vorschau, std::move(a.basis))
                                  : lesen(a.text, a.mit_vorschau, std::move(a.basis));
            g.nummer = a.nummer;
            QMetaObject::invokeMethod(m_, [m = m_, g = std::move(g)]() mutable { m->angekommen(std::move(g)); },
                                      Qt::QueuedConnection);
        }
    }

    Modus* m_;
    std::mutex mx_;
    std::condition_variable cv_;
    std::optional<Auftrag> naechster_;
    bool ende_ = false;
    std::thread faden_;
};

// ------------------------------------------------------------------------------------------------------
// The mode

Modus::Modus(Editor& e, QWidget* mitte, QWidget* reihe, QPlainTextEdit* text)
    : e_(e), mitte_(mitte), text_(text), t_(teile_bauen(mitte)) {
    md_zuletzt = ansicht_aus(yaml_formular::zustand_wert("markdown"));
    modell_ = new Modell(gliederung_, this);
    t_.gliederungstabelle->setModel(modell_);
    nachlegen_ = new QTimer(this);
    nachlegen_->setInterval(0);
    connect(nachlegen_, &QTimer::timeout, this, [this] {
        springt_ = true;
        const bool mehr = modell_->nachlegen();
        springt_ = false;
        if (!mehr) nachlegen_->stop();
        auswahl_folgen();  // the caret's row may have come
    });
    t_.gliederungstabelle->horizontalHeader()->setStretchLastSection(true);

    umschalter_ = new QWidget(reihe);
    umschalter_->setObjectName("md_umschalter");
    umschalter_->resize(230, 24);
    auto* reihe_l = new QHBoxLayout(umschalter_);
    reihe_l->setContentsMargins(0, 0, 0, 0);
    reihe_l->setSpacing(0);
    segmente_ = new QButtonGroup(umschalter_);
    int nr = 0;
    for (const char* titel : {"Text", "Beides", "Vorschau"}) {
        auto* k = new QToolButton(umschalter_);
        k->setText(QString::fromUtf8(titel));
        k->setCheckable(true);
        k->setAutoRaise(true);
        k->setFocusPolicy(Qt::NoFocus);
        k->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        reihe_l->addWidget(k);
        segmente_->addButton(k, nr++);
    }
    umschalter_->hide();

    uhr_ = new QTimer(this);
    uhr_->setSingleShot(true);
    uhr_->setInterval(SPAETER_MS);
    connect(uhr_, &QTimer::timeout, this, [this] { spaeter(); });
    connect(segmente_, &QButtonGroup::idClicked, this, [this](int i) { wechsel(i); });
    connect(text_, &QPlainTextEdit::cursorPositionChanged, this, [this] { auswahl_folgen(); });
    connect(text_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { rollen_folgen(); });
    connect(t_.gliederungstabelle->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { gewaehlt(); });
    connect(t_.gliederungstabelle->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { knoepfe(); });
    connect(t_.knopf_hoch, &QToolButton::clicked, this, [this] { verschieben(true); });
    connect(t_.knopf_runter, &QToolButton::clicked, this, [this] { verschieben(false); });
    text_->installEventFilter(this);
    t_.gliederungstabelle->viewport()->installEventFilter(this);
}

bool Modus::eventFilter(QObject* o, QEvent* e) {
    // The outline's scroll bar comes once its rows are laid out, after the buttons were placed: they move
    // with the row's right end into what is left of the view.
    if (o == t_.gliederungstabelle->viewport() && e->type() == QEvent::Resize) knoepfe();
    // (While a long file is read, the text view's place stays.)
    if (o == text_ && !ist_ && !e_.liest() && (e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent))
        mitte_->setVisible(e->type() == QEvent::ShowToParent);
    return QObject::eventFilter(o, e);
}

Modus::~Modus() = default;

QWidget* Modus::vorschau() const { return seite_ ? seite_->widget() : nullptr; }

void Modus::einrichten() {
    const bool war = ist_;
    ist_ = e_.sprache().name() == "Markdown";
    gezeigt_ = ++nummer_;  // what is being read belongs to the text as it was
    anders_ab_.reset();
    anders_seit_auftrag_.reset();
    if (!ist_) {
        uhr_->stop();
        umschalter_->hide();
        t_.gliederungstabelle->hide();
        if (QWidget* v = vorschau()) v->hide();
        gliederung_ = gliederung::Liste();
        vorschau_gliederung_.clear();
        neu_zeigen();
        if (war) text_->show();
        anordnen();
        return;
    }
    umschalter_->show();
    const bool gross = e_.gross();
    segmente_->button(1)->setEnabled(!gross);
    segmente_->button(2)->setEnabled(!gross);
    ansicht_ = gross ? 0 : md_zuletzt;
    segmente_->button(ansicht_)->setChecked(true);
    if (e_.im_lager()) {
        // A long text: no preview, and its outline comes from the thread (a copy of the text alone would
        // hold the window for seconds).
        anders_ab_ = 0;
        uebernehmen(gliederung::Liste());
        spaeter();
    } else {
        const std::string text = e_.text_jetzt();
        gliederung_neu(text);
        if (ansicht_ != 0) vorschau_laden(text);
    }
    t_.gliederungstabelle->show();
    anordnen();
}

void Modus::anordnen() {
    const int w = mitte_->width(), h = mitte_->height();
    QWidget* v = vorschau();
    if (!ist_) {
        if (v) v->hide();
        text_->setGeometry(0, 0, w, h);
        return;
    }
    QTableView* tab = t_.gliederungstabelle;
    const int war = tab->viewport()->height();
    tab->setGeometry(0, 0, GLIEDERUNG_BREITE, h);
    tab->setColumnWidth(0, GLIEDERUNG_BREITE - 4);
    // The selected row that was in view stays there whole (with its buttons) when the outline gets lower.
    const QModelIndexList rows = tab->selectionModel()->selectedRows();
    if (!rows.isEmpty() && tab->viewport()->height() < war) {
        const QRect r = tab->visualRect(rows.front());
        if (r.bottom() >= 0 && r.top() < war) tab->scrollTo(rows.front());
    }
    const Masse m = masse(w, ansicht_);
    text_->setGeometry(GLIEDERUNG_BREITE + 1, 0, std::max(m.text, 1), h);
    text_->setVisible(ansicht_ != 2);
    if (v) {
        v->setGeometry(m.vorschau_x, 0, std::max(m.vorschau, 1), h);
        v->setVisible(ansicht_ != 0);
    }
    knoepfe();
}

void Modus::vorschau_laden() { vorschau_laden(e_.text_jetzt()); }

void Modus::vorschau_laden(std::string_view text) {
    if (!seite_) {
        seite_ = webseite::neu(mitte_);
        seite_->widget()->hide();
    }
    // Relative links and images resolve against the file's folder.
    const std::filesystem::path pfad(e_.pfad());
    std::string basis(1, '/');
    if (pfad.has_parent_path()) {
        std::string ordner = lk_vfs::utf8_reparieren(pfad.parent_path().string());
        if (!ordner.empty()) basis = std::move(ordner);
    }
    auto b = betrachter::md_beides(text);
    auto k = std::make_shared<const Koerper>(koerper(std::move(b.html)));
    seite_->laden(betrachter::md_seite_um(k->html, aussehen::ansicht_css()), basis);
    koerper_ = std::move(k);
    vorschau_gliederung_ = std::move(b.gliederung);  // the page's headings, which the scrolling follows
}

void Modus::vorschau_neu() { vorschau_neu(e_.text_jetzt()); }

void Modus::vorschau_neu(std::string_view text) {
    if (!seite_) {
        vorschau_laden(text);
        anordnen();
    } else {
        auto b = betrachter::md_beides(text);
        auto k = std::make_shared<const Koerper>(koerper(std::move(b.html)));
        vorschau_gliederung_ = std::move(b.gliederung);
        const bool teil = koerper_ != nullptr;
        auto skript = skript_fuer(koerper_.get(), *k);
        koerper_zeigen(std::move(k), std::move(skript), teil);
    }
    rollen_folgen();
}

// A page whose body is not the one the change was made for says so; it then gets the whole body. The whole
// body is sent without asking for the script's value (it would come back whole).
void Modus::koerper_zeigen(std::shared_ptr<const Koerper> neu, std::optional<std::string> skript, bool teil) {
    koerper_ = neu;
    if (!skript) return;
    if (!teil) {
        seite_->ausfuehren(*skript, nullptr);
        return;
    }
    seite_->ausfuehren(*skript, [m = QPointer<Modus>(this), neu](std::optional<std::string> antwort) {
        if (!m || antwort != "neu" || m->koerper_ != neu) return;
        m->koerper_.reset();
        m->spaeter();
    });
}

void Modus::rollen_folgen() {
    if (!ist_ || ansicht_ != 1 || !seite_) return;
    // The first line in view: of the light view over a store's text (the text view below it is empty).
    std::size_t zeile = 0, zeilen = 0;
    if (const Grossansicht* g = e_.lagerfeld()) {
        zeile = g->erste();
        zeilen = g->bloecke();
    } else {
        zeile = static_cast<std::size_t>(std::max(text_->cursorForPosition(QPoint(0, 0)).blockNumber(), 0));
        zeilen = static_cast<std::size_t>(text_->document()->blockCount());
    }
    const Rollziel z = rollziel(zeile, zeilen, vorschau_gliederung_);
    seite_->ausfuehren(roll_skript(z.index, z.anteil), nullptr);
}

void Modus::geaendert(std::size_t ab) {
    if (ist_) {
        uhr_->start();
        anders_ab_ = std::min(anders_ab_.value_or(ab), ab);
        anders_seit_auftrag_ = std::min(anders_seit_auftrag_.value_or(ab), ab);
    }
    wartet_.reset();  // a move asked for before belongs to the text as it was
}

// The copy of the text is the only work on the main thread until the result comes back.
void Modus::spaeter() {
    if (!ist_) return;
    uhr_->stop();
    if (!leser_) leser_ = std::make_unique<Leser>(this);
    anders_seit_auftrag_.reset();
    if (const Grossansicht* g = e_.lagerfeld()) {
        Textlager::Abzug a = g->lager().abzug();
        auto s = std::make_shared<gliederung::Stuecke>();
        if (a.ganz) s->teile.emplace_back(a.ganz, std::string_view(*a.ganz));
        else s->teile = std::move(a.teile);
        // Below the colouring limit the preview is offered, and follows the text as in the text view.
        leser_->auftrag(++nummer_, std::move(s), ansicht_ != 0 && !e_.gross(), koerper_);
        return;
    }
    leser_->auftrag(++nummer_, e_.text_jetzt(), ansicht_ != 0 && !e_.gross(), koerper_);
}

void Modus::angekommen(Gelesen g) {
    // A newer text is on its way, or the window read it itself meanwhile.
    if (!ist_ || g.nummer != nummer_) return;
    gezeigt_ = g.nummer;
    anders_ab_ = anders_seit_auftrag_;  // what changed while it was read
    std::optional<std::string> skript = std::move(g.skript);
    std::shared_ptr<const Koerper> neu = std::move(g.koerper);
    const std::shared_ptr<const Koerper> basis = std::move(g.basis);
    if (g.lang) {
        if (neu) vorschau_gliederung_ = std::move(g.vorschau);
        uebernehmen(std::move(*g.lang));
        vorschau_zeigen(std::move(neu), std::move(skript), basis);
        if (const auto hoch = std::exchange(wartet_, std::nullopt)) verschieben(*hoch);
        return;
    }
    uebernehmen(std::move(g));
    vorschau_zeigen(std::move(neu), std::move(skript), basis);
}

void Modus::vorschau_zeigen(std::shared_ptr<const Koerper> neu, std::optional<std::string> skript,
                            const std::shared_ptr<const Koerper>& basis) {
    // The view may have changed meanwhile: Text shows no preview, and leaving Text loads a whole page.
    if (!neu || ansicht_ == 0 || e_.gross()) return;
    if (!seite_) {
        vorschau_laden();
        anordnen();
    } else {
        // The page got another body meanwhile (loaded anew, a section moved): the change is made again for it.
        bool teil = basis != nullptr;
        if (basis && basis != koerper_) {
            teil = koerper_ != nullptr;
            skript = skript_fuer(koerper_.get(), *neu);
        }
        koerper_zeigen(std::move(neu), std::move(skript), teil);
    }
    rollen_folgen();
}

bool Modus::aktuell() const { return !uhr_->isActive() && gezeigt_ == nummer_; }

void Modus::abwarten() {
    QElapsedTimer uhr;
    uhr.start();
    while (!aktuell() && uhr.elapsed() < 60'000) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

void Modus::gliederung_neu() { gliederung_neu(e_.text_jetzt()); }

void Modus::gliederung_neu(std::string_view text) {
    gezeigt_ = ++nummer_;
    anders_ab_.reset();
    anders_seit_auftrag_.reset();
    uebernehmen(lesen(text, false));
}

void Modus::uebernehmen(Gelesen g) {
    vorschau_gliederung_ = std::move(g.vorschau);
    uebernehmen(gliederung::Liste(g.gliederung));
}

void Modus::uebernehmen(gliederung::Liste neu) {
    // The rows show titles and levels; lines that moved alone leave the table as it is, changed rows are
    // drawn anew, and only another number of rows resets it (a title typed keeps selection and scrolling).
    const std::size_t n = neu.size();
    std::optional<std::pair<std::size_t, std::size_t>> anders;  // the first and the last row that changed
    const bool viele = n != gliederung_.size();
    if (!viele) {
        for (std::size_t i = 0; i < n; ++i)
            if (!neu.zeile_gleich(i, gliederung_, i)) anders = std::pair{anders ? anders->first : i, i};
    }
    gliederung_ = std::move(neu);
    if (viele || anders) {
        springt_ = true;
        if (viele) neu_zeigen();
        else modell_->zeilen_geaendert(anders->first, anders->second);
        springt_ = false;
    }
    auswahl_folgen();
    e_.stelle_zeigen();  // the caret's section as the outline has it now
}

std::size_t Modus::caret_zeile() const { return e_.caret_zeile(); }

std::optional<std::string> Modus::abschnitt() const {
    if (!ist_) return std::nullopt;
    const std::size_t zeile = caret_zeile();
    // The outline's headings above the line before a change are the text's (that line may have become, or
    // stopped being, an underlined heading's text).
    if (anders_ab_ && zeile + 1 >= *anders_ab_) return abschnitt_gelesen(zeile);
    const auto i = gliederung_.bei(zeile);
    if (!i) return std::nullopt;
    return std::string(gliederung_.titel(*i));
}

// Read from the last heading above the change on (outside fenced code, as every heading): from its line the
// headings read as they do in the whole text. The line below the caret's is read as well, as it may underline it.
std::optional<std::string> Modus::abschnitt_gelesen(std::size_t zeile) const {
    const std::size_t ab = *anders_ab_;
    // That heading's line and its title as the outline has it (the renderer's); from the text's start without one.
    bool fest = false;
    std::size_t von = 0;
    std::string_view fest_titel;
    if (const auto i = ab >= 2 ? gliederung_.bei(ab - 2) : std::nullopt) {
        fest = true;
        von = gliederung_.zeile(*i);
        fest_titel = gliederung_.titel(*i);
    }
    struct Fund {
        std::string titel;
        unsigned ebene = 1;
        bool unterstrichen = false;
        std::size_t zeile = 0;
    };
    std::optional<Fund> fund;
    gliederung::Leser leser([&](std::string_view t, unsigned e, std::size_t z, bool u, std::optional<std::size_t>) {
        if (von + z <= zeile) fund = Fund{std::string(t), e, u, von + z};
    });
    std::size_t gelesen = 0;
    bool zu_weit = false;
    e_.zeilen_lesen(von, [&](std::string_view z) {
        leser.zeile(z);
        gelesen += z.size() + 1;
        const bool weiter = von + leser.zeilen() <= zeile + 1;
        zu_weit = weiter && gelesen > NAH;
        return weiter && !zu_weit;
    });
    if (zu_weit || !fund) return std::nullopt;
    if (fest && fund->zeile == von) return std::string(fest_titel);
    return titel_allein(fund->titel, fund->ebene, fund->unterstrichen);
}

void Modus::neu_zeigen() {
    modell_->neu();
    if (modell_->zeilen() < gliederung_.size()) nachlegen_->start();
    else nachlegen_->stop();
}

void Modus::auswahl_folgen() {
    if (!ist_ || springt_) return;
    auto i = gliederung_.bei(caret_zeile());
    if (i && *i >= modell_->zeilen()) i.reset();  // its row comes later
    QTableView* tab = t_.gliederungstabelle;
    const QModelIndexList jetzt = tab->selectionModel()->selectedRows();
    springt_ = true;
    if (i) {
        const int r = static_cast<int>(*i);
        if (jetzt.size() != 1 || jetzt.front().row() != r) {
            tab->selectRow(r);
            tab->scrollTo(modell_->index(r, 0));
        }
    } else if (!jetzt.isEmpty()) {
        tab->clearSelection();
    }
    springt_ = false;
    knoepfe();
}

// The buttons' state comes from the outline, which follows the text within a pause in typing; a move
// itself works on the current text.
void Modus::knoepfe() {
    QToolButton *hoch = t_.knopf_hoch, *runter = t_.knopf_runter;
    QTableView* tab = t_.gliederungstabelle;
    const QModelIndexList rows = tab->selectionModel()->selectedRows();
    if (!ist_ || rows.isEmpty() || e_.nur_lesen()) {
        hoch->hide();
        runter->hide();
        return;
    }
    const int r = rows.front().row();
    const QRect rechteck = tab->visualRect(modell_->index(r, 0));
    const int x = std::min(rechteck.x() + rechteck.width(), tab->viewport()->width());
    hoch->setGeometry(x - 38, rechteck.y() + 2, 16, 16);
    runter->setGeometry(x - 20, rechteck.y() + 2, 16, 16);
    hoch->setEnabled(gliederung_.nachbar(static_cast<std::size_t>(r), true).has_value());
    runter->setEnabled(gliederung_.nachbar(static_cast<std::size_t>(r), false).has_value());
    hoch->show();
    runter->show();
}

void Modus::gewaehlt() {
    if (springt_) return;
    const QModelIndexList rows = t_.gliederungstabelle->selectionModel()->selectedRows();
    if (rows.isEmpty() || static_cast<std::size_t>(rows.front().row()) >= gliederung_.size()) {
        knoepfe();
        return;
    }
    const std::size_t zeile = gliederung_.zeile(static_cast<std::size_t>(rows.front().row()));
    zur_zeile(zeile);
    if (seite_) {
        const auto i = eintrag_fuer(vorschau_gliederung_, zeile);
        seite_->ausfuehren(roll_skript(i ? static_cast<long>(*i) : -1, 0), nullptr);
    }
    knoepfe();
}

void Modus::zur_zeile(std::size_t zeile) {
    springt_ = true;
    e_.zur_zeile(zeile);
    springt_ = false;
}

bool Modus::verschieben(bool hoch) {
    if (!ist_) return false;
    if (e_.nur_lesen()) {
        QApplication::beep();
        return true;
    }
    if (e_.im_lager()) return lang_verschieben(hoch);
    std::string text = e_.text_jetzt();
    // An outline that has not caught up with the last keys yet is read anew: its rows must be the text's.
    if (!aktuell()) {
        uhr_->stop();
        gliederung_neu(text);
    }
    std::optional<std::size_t> k;
    const QModelIndexList rows = t_.gliederungstabelle->selectionModel()->selectedRows();
    if (!rows.isEmpty()) k = static_cast<std::size_t>(rows.front().row());
    else k = gliederung_.bei(caret_zeile());
    auto v = k ? gliederung::verschieben(text, *k, hoch)
               : std::expected<gliederung::Verschoben, gliederung::Verweigert>(std::unexpect, gliederung::Verweigert::KeinNachbar);
    if (!v) {
        QApplication::beep();
        e_.melden_status(v.error() == gliederung::Verweigert::Gliederung ? GLIEDERUNG_BLEIBT : KEIN_NACHBAR);
        return true;
    }
    QWidget* fokus = QApplication::focusWidget();
    if (!e_.ersetzen(v->text, v->zeile)) return true;
    gliederung_neu(v->text);
    zur_zeile(v->zeile);
    auswahl_folgen();
    if (ansicht_ != 0) vorschau_neu(v->text);
    if (fokus) fokus->setFocus();
    return true;
}

void Modus::grenze_gekreuzt(bool gross) {
    if (!ist_) return;
    segmente_->button(1)->setEnabled(!gross);
    segmente_->button(2)->setEnabled(!gross);
}

void Modus::grenze_ansicht(bool gross) {
    // The choice stays what the user last made; the focus stays where it is.
    const int neu = gross ? 0 : md_zuletzt;
    if (!ist_ || neu == ansicht_) return;
    const int alt = ansicht_;
    ansicht_ = neu;
    segmente_->button(neu)->setChecked(true);
    if (neu != 0 && alt == 0) vorschau_laden();
    anordnen();
    rollen_folgen();
}

namespace {

// A long text's lines as the store holds them.
class LagerZeilen : public gliederung::Zeilen {
public:
    explicit LagerZeilen(const Textlager& l) : l_(l) {}
    std::size_t groesse() const override { return l_.groesse(); }
    std::size_t bloecke() const override { return l_.bloecke(); }
    std::size_t anfang(std::size_t nr) const override { return l_.anfang(nr); }
    std::string lesen(std::size_t von, std::size_t bis) const override { return l_.lesen(von, bis); }

private:
    const Textlager& l_;
};

}  // namespace

// Only the lines at the sections' borders are read here; the store takes the two sections' pieces as they lie,
// and the outline follows by the lines the plan moves (it reads the same, see gleich_gegliedert).
bool Modus::lang_verschieben(bool hoch) {
    // The outline must be the text's: a move asked for before it is read waits for it.
    if (!aktuell()) {
        wartet_ = hoch;
        if (uhr_->isActive()) spaeter();
        return true;
    }
    std::optional<std::size_t> k;
    const QModelIndexList rows = t_.gliederungstabelle->selectionModel()->selectedRows();
    if (!rows.isEmpty()) k = static_cast<std::size_t>(rows.front().row());
    else k = gliederung_.bei(caret_zeile());
    Textlager& lager = e_.lagerfeld()->lager();
    const auto p = k ? gliederung::planen(LagerZeilen(lager), gliederung_, *k, hoch) : std::nullopt;
    if (!p || !gliederung::gleich_gegliedert(*p, gliederung_)) {
        QApplication::beep();
        e_.melden_status(p ? GLIEDERUNG_BLEIBT : KEIN_NACHBAR);
        return true;
    }
    std::vector<Textlager::Teil> teile;
    teile.reserve(p->teile.size());
    for (const gliederung::Teil& t : p->teile) teile.push_back({t.von, t.bis, t.neu});
    QWidget* fokus = QApplication::focusWidget();
    if (!e_.lager_umstellen(p->von, p->bis, teile, p->ort)) return true;
    uhr_->stop();
    gezeigt_ = ++nummer_;
    anders_ab_.reset();
    anders_seit_auftrag_.reset();
    gliederung_.umstellen(*p);
    springt_ = true;
    modell_->zeilen_geaendert(p->oben, p->danach - 1);
    springt_ = false;
    zur_zeile(p->zeile);
    auswahl_folgen();
    e_.stelle_zeigen();
    if (ansicht_ != 0 && !e_.gross()) vorschau_neu();
    if (fokus) fokus->setFocus();
    return true;
}

void Modus::wechsel(int segment) {
    if (!ist_) return;
    const int neu = std::clamp(segment, 0, 2);
    const int alt = ansicht_;
    ansicht_ = md_zuletzt = neu;
    yaml_formular::zustand_setzen("markdown", ansicht_wort(neu));
    if (segmente_->checkedId() != neu) segmente_->button(neu)->setChecked(true);
    if (neu != 0 && alt == 0) vorschau_laden();
    anordnen();
    if (neu == 2) t_.gliederungstabelle->setFocus();
    else text_->setFocus();
    rollen_folgen();
}

}  // namespace editor::markdown
