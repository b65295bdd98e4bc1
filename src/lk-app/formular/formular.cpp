#include "lk-app/formular/formular.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QAbstractListModel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <expected>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "lk-app/dokumente/yaml_intern.h"
#include "lk-app/editor/editor.h"
#include "lk-app/editor/formfokus.h"
#include "lk-app/editor/grossansicht.h"
#include "lk-app/editor/suche.h"
#include "lk-app/formular/abschnitt.h"
#include "lk-app/formular/absicht.h"
#include "lk-app/formular/aktionen.h"
#include "lk-app/formular/einstellungen_zusaetze.h"
#include "lk-app/formular/formular_lager.h"
#include "lk-app/formular/kommentarfeld.h"
#include "lk-app/plattform/freigeben.h"
#include "lk-app/formular/steuer.h"
#include "lk-app/formular/werte.h"
#include "lk-app/formular/yaml_formular.h"
#include "lk-app/formular/yaml_formular_ordnung.h"
#include "lk-app/formular/yaml_formular_suche.h"
#include "lk-app/plattform/hauptfaden.h"
#include "lk-app/plattform/qtext.h"
#include "lk-vfs/lib.h"

namespace yaml_formular {

using yaml_baum::Art;
using yaml_baum::Knoten;
using yaml_baum::Pfad;
using yaml_baum::Teil;

namespace {

using qtext::qs;

double BAUM_BREITE = 0;

// The form refuses actions while a change of a long text is under way.
constexpr std::string_view BESCHAEFTIGT = "Einen Moment: Das Formular ändert den Text noch.";

// Above this many bytes the editor leaves the schema check out.
constexpr std::size_t SCHEMA_PRUEFGRENZE = 524'288;

std::array<Formular::Handler, static_cast<std::size_t>(Aktion::ANZAHL)>& handler() {
    static std::array<Formular::Handler, static_cast<std::size_t>(Aktion::ANZAHL)> h;
    return h;
}

// A document of a text this long gives the heap's free pages back to the system when it goes.
constexpr std::size_t ZURUECK_AB = 4 << 20;

// A document that goes: its many nodes are freed on a thread of their own, not in a turn of the window (a long
// document's take a good part of a second). Only the last holder hands it over.
template <class T>
void wegraeumen(std::shared_ptr<T>& p) {
    if (!p || p.use_count() > 1) {
        p.reset();
        return;
    }
    const bool lang = p->text.size() >= ZURUECK_AB;
    plattform::anderswo_freigeben(std::move(p), "Formular-Weg", [lang] {
        if (lang) speicher_zurueckgeben();
    });
}

}  // namespace

double baum_breite() {
    if (BAUM_BREITE > 0) return BAUM_BREITE;
    double w = 190;
    if (const auto t = zustand_wert("baum_breite")) {
        double v = 0;
        const std::string& s = *t;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        if (r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v)) w = std::max(v, 140.0);
    }
    BAUM_BREITE = w;
    return w;
}
void baum_breite_setzen(double w) { BAUM_BREITE = w; }

// One sort mode for the tree and the rows.
std::uint8_t anzeige_sortierung() { return sortierung(); }
void anzeige_sortierung_setzen(std::uint8_t modus) { sortierung_setzen(modus > 2 ? 0 : modus); }

Zusaetze& zusaetze() {
    static Zusaetze z;
    return z;
}

int vergleichen(std::string_view a, std::string_view b) {
    if (zusaetze().vergleich) return zusaetze().vergleich(a, b);
    const auto o = lk_vfs::natuerlich(a, b);
    return o < 0 ? -1 : (o > 0 ? 1 : 0);
}

std::optional<std::string> Abschnitt::befund(const Pfad& p) const {
    for (const auto& b : befunde)
        if (b.pfad == p) return b.meldung;
    return std::nullopt;
}

// ------------------------------------------------------------------------------------------------------
// The split area

namespace {

class Teiler;

// The container places its parts by hand at every size change.
class Behaelter : public QWidget {
public:
    explicit Behaelter(QWidget* eltern, std::function<void()> anordnen) : QWidget(eltern), anordnen_(std::move(anordnen)) {}

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        anordnen_();
    }

private:
    std::function<void()> anordnen_;
};

// An invisible 7-pixel band over the separator line: drag to change the tree's width, double-click to
// reset it. It shows a stripe in the accent colour while the pointer is over it.
class Teiler : public QWidget {
public:
    Teiler(QWidget* eltern, std::function<void(double)> setzen, std::function<void()> fertig)
        : QWidget(eltern), setzen_(std::move(setzen)), fertig_(std::move(fertig)) {
        setCursor(Qt::SplitHCursor);
        setToolTip(QStringLiteral("Ziehen: Breite ändern · Doppelklick: zurücksetzen"));
        setAttribute(Qt::WA_Hover);
    }
    bool schwebt = false;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!schwebt) return;
        QPainter p(this);
        p.fillRect(QRectF(width() * 0.5 - 1.5, 0, 3, height()), palette().color(QPalette::Highlight));
    }
    void enterEvent(QEnterEvent*) override {
        schwebt = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        schwebt = false;
        update();
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        e->accept();
        setzen_(190);
        fertig_();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!(e->buttons() & Qt::LeftButton) || !parentWidget()) return;
        setzen_(mapToParent(e->position()).x());
    }
    void mouseReleaseEvent(QMouseEvent*) override { fertig_(); }

private:
    std::function<void(double)> setzen_;
    std::function<void()> fertig_;
};

// Every row of the tree is 20 high and no wider than the pane: one size for all rows, without a size
// hint per item (a tree of many thousand rows is filled at once).
class Zeilenmass : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, 20}; }
};

// The rows of the tree as data: the root row, the rows of the document's sections (made when they are asked for:
// a long document has hundreds of thousands), and one row for a selected section they lack. Copied, it may be
// read on another thread while the document is not changed.
struct Zeilenquelle {
    bool gefuellt = false;
    std::string name;
    std::shared_ptr<const yaml_baum::Dokument> dok;
    std::shared_ptr<const Baumliste> liste;
    std::optional<Baumzeile> extra;
    std::size_t nach = 0;

    std::size_t anzahl() const { return gefuellt ? 1 + (liste ? liste->size() : 0) + (extra ? 1 : 0) : 0; }
    Pfad pfad(std::size_t r) const {
        if (r == 0) return {};
        if (extra && r == nach + 1) return extra->pfad;
        return liste->pfad(in_liste(r));
    }
    std::string titel(std::size_t r) const {
        if (r == 0) return name;
        if (extra && r == nach + 1) return extra->titel;
        return liste->titel(in_liste(r));
    }
    std::size_t in_liste(std::size_t r) const { return r - 1 - (extra && r > nach + 1 ? 1 : 0); }
    // Every row in order, as Baumliste::durchgehen.
    bool durchgehen(const std::function<bool(const Pfad&, const std::string&)>& f) const {
        if (!gefuellt) return true;
        if (!f({}, name)) return false;
        std::size_t r = 1;  // the row that comes next
        auto extra_hier = [&] {
            if (!extra || r != nach + 1) return true;
            ++r;
            return f(extra->pfad, extra->titel);
        };
        if (!extra_hier()) return false;
        return !liste || liste->durchgehen([&](const Pfad& p, const std::string& t) {
            ++r;
            return f(p, t) && extra_hier();
        });
    }
};

// The rows of the section tree (see Zeilenquelle).
class Baummodell : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // The rows of `liste` (whose document `dok` keeps) under a root row named `name`; `extra` goes in after row
    // `nach`. As many rows as before (a value changed, say) leave the view's rows as they are: the view is only
    // drawn again (a change reported for a million rows lays them all out again).
    void setzen(std::string name, std::shared_ptr<const yaml_baum::Dokument> dok, std::shared_ptr<const Baumliste> liste,
                std::optional<Baumzeile> extra, std::size_t nach) {
        const std::size_t vorher = anzahl();
        const bool leer_vorher = !q_.gefuellt;
        auto alt = std::move(q_.dok);
        auto uebernehmen = [&] {
            q_.name = std::move(name);
            q_.dok = std::move(dok);
            q_.liste = std::move(liste);
            q_.extra = std::move(extra);
            q_.nach = nach;
            q_.gefuellt = true;
        };
        if (leer_vorher || vorher != 1 + (liste ? liste->size() : 0) + (extra ? 1 : 0)) {
            beginResetModel();
            uebernehmen();
            endResetModel();
        } else {
            uebernehmen();
            neu_zeichnen();
        }
        wegraeumen(alt);
    }
    void leeren() {
        beginResetModel();
        q_.gefuellt = false;
        auto alt = std::move(q_.dok);
        q_.liste.reset();
        q_.extra.reset();
        endResetModel();
        wegraeumen(alt);
    }
    // The sections with a search match (their rows are yellow).
    void treffer_setzen(const std::vector<Pfad>* treffer) {
        treffer_ = treffer;
        neu_zeichnen();
    }
    // The view whose rows are drawn again when their titles or colours change.
    QAbstractItemView* ansicht = nullptr;

    const Zeilenquelle& quelle() const { return q_; }
    std::size_t anzahl() const { return q_.anzahl(); }
    Pfad pfad(std::size_t r) const { return q_.pfad(r); }
    std::string titel(std::size_t r) const { return q_.titel(r); }
    // The row of the section at a path (a row of the list, or the root's).
    std::optional<std::size_t> zeile_von(const Pfad& p) const {
        if (!q_.gefuellt) return std::nullopt;
        if (p.empty()) return 0;
        const auto i = q_.liste ? q_.liste->zeile_von(p) : std::nullopt;
        if (!i) return std::nullopt;
        return *i + 1 + (q_.extra && *i + 1 > q_.nach ? 1 : 0);
    }
    std::optional<std::size_t> extra_zeile() const {
        return q_.gefuellt && q_.extra ? std::optional<std::size_t>(q_.nach + 1) : std::nullopt;
    }

    int rowCount(const QModelIndex& p) const override { return p.isValid() ? 0 : static_cast<int>(anzahl()); }
    QVariant data(const QModelIndex& i, int rolle) const override {
        if (!i.isValid() || i.row() < 0 || static_cast<std::size_t>(i.row()) >= anzahl()) return {};
        const auto r = static_cast<std::size_t>(i.row());
        if (rolle == Qt::DisplayRole) return qs(titel(r));
        if (rolle == Qt::BackgroundRole && treffer_ && !treffer_->empty()) {
            if (std::find(treffer_->begin(), treffer_->end(), pfad(r)) != treffer_->end()) return QBrush(QColor(255, 204, 0, 115));
        }
        return {};
    }

private:
    void neu_zeichnen() {
        if (ansicht) ansicht->viewport()->update();
    }

    Zeilenquelle q_;
    const std::vector<Pfad>* treffer_ = nullptr;
};

}  // namespace

struct Formular::Innen {
    editor::Editor& ed;
    Formular* form = nullptr;
    Behaelter* behaelter = nullptr;
    QWidget* sortierer = nullptr;
    std::array<QToolButton*, 3> segmente{};
    QListView* baum = nullptr;
    Baummodell* modell = nullptr;
    QScrollArea* roll = nullptr;
    QWidget* ansicht = nullptr;
    QFrame* trenner = nullptr;
    Teiler* teiler = nullptr;
    QTimer* neu = nullptr;
    double b = 190;  // the tree's width now

    std::vector<Feld> felder;
    Pfad auswahl;
    std::vector<Pfad> treffer;
    // The document last read (of the text it holds): a change reads its new text once, for the check
    // before it is applied and for the build after it.
    std::shared_ptr<yaml_baum::Dokument> dok;
    // The one read before it with its rows (if made): an undo of the form's last change finds it again.
    std::shared_ptr<yaml_baum::Dokument> dok_alt;
    std::shared_ptr<const Baumliste> liste_alt;
    // `neu` (with its rows, if made) becomes the document; the one before is kept as the one read before.
    void dok_setzen(std::shared_ptr<yaml_baum::Dokument> neu, std::shared_ptr<const Baumliste> l);
    // A long text's document (the text in the editor's store), read on a thread.
    std::unique_ptr<Lagerdokument> lager;
    // The tree rows of the text view's document, for the document and sort mode they were made for.
    std::shared_ptr<const Baumliste> liste;
    const yaml_baum::Dokument* liste_dok = nullptr;
    // The text the controls of the page were built from (a long text: its number in the store).
    std::string gebaut_aus;
    std::optional<std::uint64_t> gebaut_kennung;
    // Where a Tab goes once the field it left has written its value: the target's field and its place.
    std::optional<std::pair<std::optional<Feld>, std::size_t>> tab_ziel;
    bool abbau = false;
    bool baum_laedt = false;
    std::optional<std::pair<Pfad, std::string>> begrenzt;
    std::optional<std::pair<Pfad, std::size_t>> verschoben;
    QColorDialog* farbdialog = nullptr;
    std::optional<Pfad> farbe_fuer;

    // The part of a long section body that is not on the page yet: it is built when the page is scrolled
    // towards it or when the focus ring needs it. Everything the body reads is held here.
    struct Rest {
        std::shared_ptr<const yaml_baum::Dokument> dok;
        std::shared_ptr<const schema::Schema> schema;
        Bau b;
        Abschnitt a;
        Rumpf rumpf;
        int sichtbar = 0;  // the visible height: the page is at least this high
    };
    std::unique_ptr<Rest> rest;
    bool baut_weiter = false;

    // Work on a thread (a change or a search of a long text): the threads that have not reported back (the form
    // is busy while there are any), the search whose hits are awaited and the stop of the one under way.
    int laufend = 0;
    std::uint64_t am_ort = 0;
    // A change among them, and what waits for it to be in (a save: the text lacks the change until then).
    bool aendert = false;
    std::vector<std::function<void()>> nach_aenderung;
    std::uint64_t suche_nr = 0;
    std::shared_ptr<std::atomic<bool>> suche_halt;
    // The way back from a thread, which finds nobody once the form is gone.
    std::shared_ptr<Innen*> selbst;

    explicit Innen(editor::Editor& e) : ed(e), selbst(std::make_shared<Innen*>(this)) {}

    // Runs `arbeit` on a thread named `name`; what it gives back runs on the main thread afterwards, unless the
    // form is gone by then. The form is busy until then.
    void faden(const char* name, std::function<std::function<void()>()> arbeit);
    void beschaeftigt_zeigen();

    void anordnen();
    void breite_setzen(double x);
    void zeilen_faerben();
    void fokus_weiter();
    std::expected<std::shared_ptr<yaml_baum::Dokument>, yaml::Fehler> lesen(std::string text, yaml_baum::Format format);
    // The number of a long text in the editor's store (nothing for the text view's text).
    std::optional<std::uint64_t> kennung() const;
    // For a change made in place: the number of the store's text now and its document, or nothing when there is
    // none. While a thread reads the document, a beep and the busy notice, and `beschaeftigt` set.
    std::optional<std::pair<std::uint64_t, std::shared_ptr<yaml_baum::Dokument>>> im_lager(bool& beschaeftigt);
    // Starts reading a long text (its end builds the form again when it shows).
    void lager_lesen();
    // The tree rows of a document in the sort mode now.
    std::shared_ptr<const Baumliste> liste_fuer(const std::shared_ptr<yaml_baum::Dokument>& d);
    // The control of the ring for a field (`selbes`), else the one at `stelle` (at most the last).
    QWidget* ziel_in(const std::vector<QWidget*>& kette, const std::optional<Feld>& feld, std::size_t stelle,
                     bool& selbes) const;
    // The same, building the rest of the body first when the control is not on the page yet.
    QWidget* ziel_suchen(std::vector<QWidget*>& kette, const std::optional<Feld>& feld, std::size_t stelle, bool& selbes);
    // Builds rows of the rest until the page is filled down to `bis` (to its end: infinity); the page then
    // has its new height, the new controls are in the focus ring and their fields in the list.
    void weiter_bauen(double bis);
    // Enough rows for the visible part of the page and one screen below it.
    void sichtbar_bauen();
    // The page's height: the rows built, an estimate for those not built yet.
    int seitenhoehe() const;
};

int Formular::Innen::seitenhoehe() const {
    const auto& r = *rest;
    return std::max(static_cast<int>(r.b.y + r.b.rest_hoehe + 20), r.sichtbar);
}

void Formular::Innen::weiter_bauen(double bis) {
    if (!rest || baut_weiter) return;
    baut_weiter = true;
    auto& r = *rest;
    r.b.bis = bis;
    r.rumpf.weiter();
    if (r.rumpf.fertig()) {
        r.b.rest_hoehe = 0;
        int x = 16;
        for (auto& z : zusaetze().abschnitt) z(r.a, Stelle::NachAbschnitt, x);
    }
    felder.insert(felder.end(), r.b.felder.begin() + static_cast<std::ptrdiff_t>(felder.size()), r.b.felder.end());
    ansicht->resize(ansicht->width(), seitenhoehe());
    formfokus::kette(ansicht);
    if (r.rumpf.fertig()) rest.reset();
    baut_weiter = false;
}

void Formular::Innen::sichtbar_bauen() {
    if (!rest) return;
    const double unten = roll->verticalScrollBar()->value() + 2.0 * std::max(roll->viewport()->height(), 200);
    if (rest->b.y < unten) weiter_bauen(unten);
}

QWidget* Formular::Innen::ziel_suchen(std::vector<QWidget*>& kette, const std::optional<Feld>& feld, std::size_t stelle,
                                      bool& selbes) {
    QWidget* w = ziel_in(kette, feld, stelle, selbes);
    if (rest && (feld ? !selbes : stelle >= kette.size())) {
        weiter_bauen(std::numeric_limits<double>::infinity());
        kette = formfokus::kette(ansicht);
        w = ziel_in(kette, feld, stelle, selbes);
    }
    return w;
}

void Formular::Innen::anordnen() {
    const int W = behaelter->width(), H = behaelter->height();
    const int B = static_cast<int>(std::min(baum_breite(), std::max(W * 0.5, 140.0)));
    b = B;
    sortierer->setGeometry(8, 6, B - 16, 22);
    baum->setGeometry(0, 34, B, std::max(0, H - 34));
    trenner->setGeometry(B, 0, 1, H);
    roll->setGeometry(B + 1, 0, std::max(0, W - B - 1), H);
    teiler->setGeometry(B - 3, 0, 7, H);
    teiler->raise();
}

void Formular::Innen::breite_setzen(double x) {
    const double W = behaelter->width();
    const double M = std::max(W * 0.5, 140.0);
    const double w = std::clamp(std::round(x), 140.0, M);
    BAUM_BREITE = w;
    anordnen();
}

Formular::Formular(editor::Editor& e, QWidget* eltern) : d_(std::make_unique<Innen>(e)) {
    grund_handler();
    einstellungen_zusaetze();
    d_->form = this;
    d_->behaelter = new Behaelter(eltern, [this] { d_->anordnen(); });
    QWidget* c = d_->behaelter;
    // The segments share the control's width.
    d_->sortierer = new Behaelter(c, [this] {
        const int w = d_->sortierer->width();
        for (int i = 0; i < 3; ++i)
            if (auto* k = d_->segmente[static_cast<std::size_t>(i)]) k->setGeometry(i * w / 3, 0, (i + 1) * w / 3 - i * w / 3, d_->sortierer->height());
    });
    auto* gruppe = new QButtonGroup(d_->sortierer);
    const std::array<const char*, 3> titel = {"Datei", "A–Z", "Z–A"};
    for (int i = 0; i < 3; ++i) {
        auto* k = new QToolButton(d_->sortierer);
        k->setText(QString::fromUtf8(titel[static_cast<std::size_t>(i)]));
        k->setCheckable(true);
        k->setFocusPolicy(Qt::NoFocus);
        k->setFont(schrift(11));
        gruppe->addButton(k, i);
        d_->segmente[static_cast<std::size_t>(i)] = k;
    }
    d_->sortierer->setToolTip(QStringLiteral(
        "Baum und Einträge sortieren: wie in der Datei, A–Z oder Z–A. Die Datei selbst bleibt, wie sie ist."));
    QObject::connect(gruppe, &QButtonGroup::idClicked, d_->sortierer, [this](int) { aktion(Aktion::Sortierung, d_->sortierer); });
    d_->baum = new QListView(c);
    d_->baum->setObjectName(QStringLiteral("formbaum"));
    d_->baum->setUniformItemSizes(true);
    d_->baum->setItemDelegate(new Zeilenmass(d_->baum));
    d_->baum->setFrameShape(QFrame::NoFrame);
    d_->baum->setEditTriggers(QAbstractItemView::NoEditTriggers);
    d_->modell = new Baummodell(d_->baum);
    d_->modell->ansicht = d_->baum;
    d_->baum->setModel(d_->modell);
    QObject::connect(d_->baum->selectionModel(), &QItemSelectionModel::currentChanged, d_->baum, [this](const QModelIndex& i) {
        if (d_->baum_laedt) return;
        const int r = i.row();
        if (r >= 0 && static_cast<std::size_t>(r) < d_->modell->anzahl()) {
            Pfad p = d_->modell->pfad(static_cast<std::size_t>(r));
            if (p != d_->auswahl) {
                d_->auswahl = std::move(p);
                bauen();
            }
        }
        d_->ed.stelle_zeigen();
    });
    d_->modell->treffer_setzen(&d_->treffer);
    d_->lager = std::make_unique<Lagerdokument>([this] {
        if (bei_gelesen) bei_gelesen();
    });
    d_->trenner = new QFrame(c);
    d_->trenner->setFrameShape(QFrame::VLine);
    d_->trenner->setFrameShadow(QFrame::Plain);
    d_->roll = new QScrollArea(c);
    d_->roll->setFrameShape(QFrame::NoFrame);
    d_->roll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    d_->roll->setWidgetResizable(false);
    // Scrolling towards the end of a long body builds its next rows.
    QObject::connect(d_->roll->verticalScrollBar(), &QScrollBar::valueChanged, d_->roll, [this] { d_->sichtbar_bauen(); });
    d_->ansicht = new QWidget;
    d_->roll->setWidget(d_->ansicht);
    d_->teiler = new Teiler(
        c, [this](double x) { d_->breite_setzen(x); },
        [this] {
            const double w = baum_breite();
            zustand_setzen("baum_breite", std::to_string(static_cast<long long>(std::llround(w))));
            bauen();
        });
    d_->neu = new QTimer(c);
    d_->neu->setSingleShot(true);
    d_->neu->setInterval(0);
    // The rebuild after a change of the text; when no control of the page has the focus afterwards (and it
    // is not elsewhere in the window), the tree takes it.
    QObject::connect(d_->neu, &QTimer::timeout, c, [this] {
        bauen();
        const QWidget* f = d_->behaelter->window()->focusWidget();
        if (d_->behaelter->isVisible() && !formfokus::im_fokus(d_->ansicht) && (!f || d_->behaelter->isAncestorOf(f)))
            d_->baum->setFocus(Qt::OtherFocusReason);
    });
    d_->segmente[std::min<std::size_t>(anzeige_sortierung(), 2)]->setChecked(true);
    c->hide();
    d_->anordnen();
}

// The form's controls go while the form still exists: none of them may reach a form that is gone.
Formular::~Formular() {
    d_->abbau = true;
    d_->rest.reset();
    delete d_->behaelter;
}

QWidget* Formular::behaelter() const { return d_->behaelter; }
QListView* Formular::baum() const { return d_->baum; }
QScrollArea* Formular::rollbereich() const { return d_->roll; }
QWidget* Formular::ansicht() const { return d_->ansicht; }
editor::Editor& Formular::editor() const { return d_->ed; }
const std::vector<Feld>& Formular::felder() const { return d_->felder; }
const Pfad& Formular::auswahl() const { return d_->auswahl; }
void Formular::auswahl_setzen(Pfad pfad) { d_->auswahl = std::move(pfad); }
std::vector<Baumzeile> Formular::zeilen() const {
    std::vector<Baumzeile> z;
    const std::size_t n = d_->modell->anzahl();
    z.reserve(n);
    for (std::size_t i = 0; i < n; ++i) z.push_back({d_->modell->pfad(i), d_->modell->titel(i)});
    return z;
}
std::size_t Formular::zeilen_zahl() const { return d_->modell->anzahl(); }
const std::vector<Pfad>& Formular::treffer() const { return d_->treffer; }

std::shared_ptr<const yaml_baum::Dokument> Formular::lesen(std::string text, yaml_baum::Format format) {
    auto d = d_->lesen(std::move(text), format);
    return d ? std::move(*d) : nullptr;
}

std::shared_ptr<const yaml_baum::Dokument> Formular::gelesen(std::string_view text, yaml_baum::Format format) const {
    const auto& d = d_->dok;
    return d && d->format == format && d->text == text ? d : nullptr;
}

std::expected<std::shared_ptr<yaml_baum::Dokument>, yaml::Fehler> Formular::Innen::lesen(std::string text,
                                                                                        yaml_baum::Format format) {
    if (dok && dok->format == format && dok->text == text) return dok;
    if (dok_alt && dok_alt->format == format && dok_alt->text == text) {
        auto d = std::move(dok_alt);
        auto l = std::move(liste_alt);
        dok_setzen(std::move(d), std::move(l));
        return dok;
    }
    auto r = yaml_baum::Dokument::lesen_als(std::move(text), format);
    if (!r) return std::unexpected(std::move(r.error()));
    dok_setzen(std::make_shared<yaml_baum::Dokument>(std::move(*r)), nullptr);
    return dok;
}

void Formular::Innen::dok_setzen(std::shared_ptr<yaml_baum::Dokument> neu, std::shared_ptr<const Baumliste> l) {
    auto weg = std::move(dok_alt);
    liste_alt = dok && liste_dok == dok.get() ? liste : nullptr;
    dok_alt = std::move(dok);
    dok = std::move(neu);
    liste = std::move(l);
    liste_dok = liste ? dok.get() : nullptr;
    wegraeumen(weg);
}

std::optional<std::uint64_t> Formular::Innen::kennung() const {
    if (const editor::Grossansicht* g = ed.lagerfeld()) return g->lager().kennung();
    return std::nullopt;
}

std::optional<std::pair<std::uint64_t, std::shared_ptr<yaml_baum::Dokument>>> Formular::Innen::im_lager(bool& beschaeftigt) {
    const auto k = kennung();
    if (!k) return std::nullopt;
    if (laufend > 0) {
        QApplication::beep();
        ed.melden_status(BESCHAEFTIGT);
        beschaeftigt = true;
        return std::nullopt;
    }
    auto d = lager->fuer(*k);
    if (!d) return std::nullopt;
    return std::pair{*k, std::move(d)};
}

void Formular::Innen::lager_lesen() {
    const editor::Grossansicht* g = ed.lagerfeld();
    if (!g) return;
    lager->lesen(g->lager().kennung(), g->lager().abzug(), static_cast<yaml_baum::Format>(ed.sprache().baum()),
                 anzeige_sortierung());
}

std::shared_ptr<const Baumliste> Formular::Innen::liste_fuer(const std::shared_ptr<yaml_baum::Dokument>& d) {
    const std::uint8_t modus = anzeige_sortierung();
    const bool im_lager = kennung().has_value();
    auto l = im_lager ? lager->liste() : (liste_dok == d.get() ? liste : nullptr);
    if (!l || l->sortierung() != modus) {
        l = std::make_shared<const Baumliste>(d->wurzel ? Baumliste::sammeln(*d->wurzel, modus) : Baumliste());
        if (im_lager) {
            lager->liste_setzen(l);
        } else {
            liste = l;
            liste_dok = d.get();
        }
    }
    return l;
}

std::shared_ptr<const yaml_baum::Dokument> Formular::lager_dokument(bool lesen_lassen) {
    const auto k = d_->kennung();
    if (!k) return nullptr;
    if (auto d = d_->lager->fuer(*k)) return d;
    if (lesen_lassen && !d_->lager->fehler(*k)) d_->lager_lesen();
    return nullptr;
}

std::size_t Formular::lager_zeile(const yaml_baum::Dokument& d, std::size_t stelle) const {
    const auto* feld = d_->ed.lagerfeld();
    const auto k = d_->kennung();
    if (!feld || !k || d_->lager->fuer(*k).get() != &d || d_->lager->wie_gelesen()) return d.zeile_von(stelle);
    const auto ort = d_->lager->ort_jetzt(stelle);
    return ort ? feld->lager().block_bei(*ort) : d.zeile_von(stelle);
}

std::size_t Formular::zeile_unter(const yaml_baum::Dokument& d, std::size_t stelle) const {
    const auto* feld = d_->ed.lagerfeld();
    const auto k = d_->kennung();
    if (!feld || !k || d_->lager->fuer(*k).get() != &d || d_->lager->wie_gelesen()) return d.zeile_von(stelle);
    const auto ort = d_->lager->ort_jetzt(stelle);
    if (!ort) return d.zeile_von(stelle);
    const std::size_t z = feld->lager().block_bei(*ort);
    if (z == 0) return 0;
    // The line above it now, where it lies in the document: a comment block moves only as a whole.
    const auto oben = d_->lager->stelle_von(feld->lager().anfang(z - 1));
    return oben ? d.zeile_von(*oben) + 1 : 0;
}

const yaml::Fehler* Formular::lager_fehler() const {
    const auto k = d_->kennung();
    return k ? d_->lager->fehler(*k) : nullptr;
}

bool Formular::lager_liest() const { return d_->kennung() && d_->lager->liest(); }

void Formular::lager_vergessen() { d_->lager->vergessen(); }

std::shared_ptr<const yaml_baum::Dokument> Formular::dokument() {
    auto& ed = d_->ed;
    const auto format = static_cast<yaml_baum::Format>(ed.sprache().baum());
    if (const auto k = d_->kennung()) {
        // Its own text must be the text: after a value edit made in place it is read again, here.
        if (auto d = d_->lager->fuer(*k); d && d_->lager->wie_gelesen()) return d;
        auto r = yaml_baum::Dokument::lesen_als(ed.text_jetzt(), format);
        if (!r) return nullptr;
        auto d = std::make_shared<yaml_baum::Dokument>(std::move(*r));
        d_->lager->setzen(*k, d);
        return d;
    }
    auto r = d_->lesen(ed.text_jetzt(), format);
    return r ? *r : nullptr;
}

void Formular::treffer_setzen(std::vector<Pfad> pfade) {
    d_->treffer = std::move(pfade);
    d_->zeilen_faerben();
}

// Rows of sections with a search match carry a yellow background.
void Formular::Innen::zeilen_faerben() { modell->treffer_setzen(&treffer); }
bool Formular::abbau() const { return d_->abbau; }
std::optional<std::pair<Pfad, std::string>>& Formular::begrenzt() { return d_->begrenzt; }
std::optional<std::pair<Pfad, std::size_t>>& Formular::verschoben() { return d_->verschoben; }

std::optional<Feld> Formular::feld_von(const QObject* steuer) const {
    if (!steuer) return std::nullopt;
    const QVariant v = steuer->property(TAG);
    if (!v.isValid()) return std::nullopt;
    const int i = v.toInt();
    if (i < 0 || static_cast<std::size_t>(i) >= d_->felder.size()) return std::nullopt;
    return d_->felder[static_cast<std::size_t>(i)];
}

void Formular::spaeter_bauen() { d_->neu->start(); }
bool Formular::bau_steht_aus() const { return d_->neu->isActive(); }

void Formular::ganz_bauen() { d_->weiter_bauen(std::numeric_limits<double>::infinity()); }
bool Formular::ganz_gebaut() const { return !d_->rest; }

std::uint8_t Formular::segment() const {
    for (std::size_t i = 0; i < 3; ++i)
        if (d_->segmente[i]->isChecked()) return static_cast<std::uint8_t>(i);
    return 0;
}

void Formular::handler_setzen(Aktion a, Handler h) { handler()[static_cast<std::size_t>(a)] = std::move(h); }

bool Formular::hat_handler(Aktion a) { return static_cast<bool>(handler()[static_cast<std::size_t>(a)]); }

void Formular::aktion(Aktion a, QWidget* sender) {
    if (d_->abbau) return;
    if (d_->laufend > 0) {
        // A field left unchanged has nothing to write.
        if (auto* le = qobject_cast<QLineEdit*>(sender); a == Aktion::Feld && (!le || !le->isModified())) return;
        if (auto* k = dynamic_cast<Kommentarfeld*>(sender); a == Aktion::Kommentar && (!k || !k->geaendert())) return;
        // What is typed stays in its field (it is carried into the next build) and can be written afterwards.
        QApplication::beep();
        d_->ed.melden_status(BESCHAEFTIGT);
        return;
    }
    const auto& h = handler()[static_cast<std::size_t>(a)];
    if (h) h(*this, sender);
}

void Formular::eingabe_beenden() {
    QWidget* f = QApplication::focusWidget();
    if (!f || !d_->ansicht->isAncestorOf(f)) return;
    if (auto* le = qobject_cast<QLineEdit*>(f)) {
        // The field writes its value before the action goes on.
        aktion(Aktion::Feld, le);
        le->setModified(false);
        f->clearFocus();
    } else if (auto* k = dynamic_cast<Kommentarfeld*>(f)) {
        if (k->geaendert()) aktion(Aktion::Kommentar, k);
        k->geaendert_setzen(false);
        f->clearFocus();
    }
}

bool Formular::anwenden(std::optional<std::string> neu, const Absicht& absicht) {
    auto& ed = d_->ed;
    const auto format = static_cast<yaml_baum::Format>(ed.sprache().baum());
    if (d_->kennung()) {
        // A long text: the old document is the one at hand; the new one, read here, is the next build's.
        std::shared_ptr<yaml_baum::Dokument> gelesen;
        if (neu) {
            const auto alt = dokument();
            if (alt && *neu == alt->text) return ed.anwenden(std::move(neu));
            if (alt)
                if (auto r = yaml_baum::Dokument::lesen_als(*neu, format)) gelesen = std::make_shared<yaml_baum::Dokument>(std::move(*r));
            if (!alt || !gelesen || !liest_als(*alt, *gelesen, absicht)) neu.reset();
        }
        if (!ed.anwenden(std::move(neu))) return false;
        if (const auto k = d_->kennung(); k && gelesen) d_->lager->setzen(*k, std::move(gelesen));
        return true;
    }
    if (neu) {
        std::string jetzt = ed.text_jetzt();
        if (*neu == jetzt) return ed.anwenden(std::move(neu));
        const auto alt = d_->lesen(std::move(jetzt), format);
        // The new text, read here, is the one the form is built from next.
        const auto gelesen = alt ? d_->lesen(*neu, format) : alt;
        if (!alt || !gelesen || !liest_als(**alt, **gelesen, absicht)) neu.reset();
    }
    return ed.anwenden(std::move(neu));
}

std::optional<bool> Formular::wert_schreiben(const Pfad& pfad, const std::string& skalar) {
    auto& ed = d_->ed;
    bool beschaeftigt = false;
    const auto im_lager = d_->im_lager(beschaeftigt);
    if (!im_lager) return beschaeftigt ? std::optional(false) : std::nullopt;
    const auto& [k, d] = *im_lager;
    auto s = d->wert_spleiss(pfad, skalar);
    if (!s) return std::nullopt;
    const auto bytes = d_->lager->jetzt(s->von, s->bis);
    auto* ziel = const_cast<Knoten*>(d->knoten(pfad));
    if (!bytes || !ziel) return std::nullopt;
    const std::size_t alt_von = d->versatz[s->von], alt_bis = d->versatz[s->bis];
    if (!ed.lager_ersetzen(bytes->first, bytes->second, s->neu)) return false;
    d_->lager->bearbeitet(k, ed.lagerfeld()->lager().kennung(), ziel, s->knoten, alt_von, alt_bis, s->neu.size());
    ++d_->am_ort;
    return true;
}

namespace {

// A change of a long text leaves this much of the store's text in place at most; a longer middle (a section
// moved from the end to the start, say) swaps the whole text, which copies nothing in the window's turn.
constexpr std::size_t MITTE_HOECHSTENS = 1 << 20;

bool mit_abschnitten(const Knoten& k) { return k.art == Art::Abbildung || k.art == Art::Liste; }

bool folgebyte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The bytes two texts share at their start and at their end, on whole characters, the end not reaching into the
// start.
std::pair<std::size_t, std::size_t> gleiche_raender(std::string_view a, std::string_view n) {
    const std::size_t kurz = std::min(a.size(), n.size());
    std::size_t p = 0;
    while (p < kurz && a[p] == n[p]) ++p;
    while (p > 0 && p < a.size() && folgebyte(a[p])) --p;
    std::size_t s = 0;
    while (s < kurz - p && a[a.size() - 1 - s] == n[n.size() - 1 - s]) ++s;
    while (s > 0 && folgebyte(a[a.size() - s])) --s;
    return {p, s};
}

// What follows a member's last line (at its line feed `ort`) that a value ending there could take in: the lines
// up to the next one that holds more than blanks or a comment, with the line feed before it, or up to the end of
// the text. Nothing when that is more than a change in place would read.
std::optional<std::string> folgezeilen(const editor::Textlager& lager, std::size_t ort) {
    std::string aus;
    for (std::size_t nr = lager.block_bei(ort) + 1; nr < lager.bloecke(); ++nr) {
        aus += '\n';
        const std::string zeile = lager.lesen(lager.anfang(nr), lager.ende(nr));
        const std::size_t a = zeile.find_first_not_of(" \t\r");
        if (a != std::string::npos && zeile[a] != '#') return aus;
        aus += zeile;
        if (aus.size() > MITTE_HOECHSTENS) return std::nullopt;
    }
    return aus;
}

}  // namespace

std::optional<bool> Formular::glieder_tauschen(const Pfad& pfad, std::size_t stelle) {
    auto& ed = d_->ed;
    bool beschaeftigt = false;
    const auto im_lager = d_->im_lager(beschaeftigt);
    if (!im_lager) return beschaeftigt ? std::optional(false) : std::nullopt;
    const auto& [k, d] = *im_lager;
    const auto t = d->glieder_tausch(pfad, stelle);
    if (!t) return std::nullopt;
    // The two members where they stand now. YAML: their lines, one line feed between them, and nothing between
    // the member before them and the first, so that the whole move trades just these lines. JSON: the comma
    // between them and blanks, which stay.
    auto x = d_->lager->jetzt(t->erst_von, t->erst_bis);
    auto y = d_->lager->jetzt(t->zweit_von, t->zweit_bis);
    if (!x || !y) return std::nullopt;
    const auto& lager = ed.lagerfeld()->lager();
    // A member's lines end with the CR of a CR LF, which goes with them as the whole way moves them; the document
    // read has none in the range of a member that ended the text then, wherever that one stands now.
    const auto mit_cr = [&lager](std::pair<std::size_t, std::size_t>& r) {
        if (lager.byte(r.second) == '\r' && lager.byte(r.second + 1) == '\n') ++r.second;
    };
    if (t->zeilen) {
        mit_cr(*x);
        mit_cr(*y);
    }
    if (y->first <= x->second || y->second - x->first > MITTE_HOECHSTENS) return std::nullopt;
    // Where the first member's bytes end for the trade, and what follows the two for reading them.
    std::size_t erst_bis = x->second;
    std::string danach;
    if (t->zeilen) {
        if (lager.lesen(x->second, y->first) != "\n") return std::nullopt;
        if (t->davor) {
            auto w = d_->lager->jetzt(t->davor->first, t->davor->second);
            if (w) mit_cr(*w);
            if (!w || w->second + 1 != x->first) return std::nullopt;
        }
        if (y->second >= lager.groesse()) {
            // The second member ends the text without a line end: the first one lands there now, and the line end
            // stays where it was, so that the CR of a CR LF goes with the line feed, not with the member.
            if (lager.byte(x->second - 1) == '\r') --erst_bis;
        } else {
            const auto f = folgezeilen(lager, y->second);
            if (!f) return std::nullopt;
            danach = *f;
        }
    } else {
        const std::string zwischen = lager.lesen(x->second, y->first);
        if (std::count(zwischen.begin(), zwischen.end(), ',') != 1 ||
            zwischen.find_first_not_of(", \t\r\n") != std::string::npos)
            return std::nullopt;
    }
    const std::string erst = lager.lesen(x->first, erst_bis), zwischen = lager.lesen(erst_bis, y->first),
                      zweit = lager.lesen(y->first, y->second);
    const std::string vorher = erst + zwischen + zweit, nachher = zweit + zwischen + erst;
    if (!d->tausch_liest(pfad, stelle, vorher + danach, nachher + danach)) return std::nullopt;
    auto plan = d_->lager->getauscht_plan(x->first, erst_bis, y->first, y->second);
    auto* eltern = const_cast<Knoten*>(d->knoten(pfad));
    if (!plan || !eltern) return std::nullopt;
    if (vorher == nachher) return true;  // two equal members: the text stays as it is
    const bool abschnitte = eltern->art == Art::Abbildung
                                ? mit_abschnitten(eltern->eintraege[stelle].wert) || mit_abschnitten(eltern->eintraege[stelle + 1].wert)
                                : mit_abschnitten(eltern->elemente[stelle]) || mit_abschnitten(eltern->elemente[stelle + 1]);
    // The store's step holds what differs, as that of a change made the whole way does.
    const auto [vorn, hinten] = gleiche_raender(vorher, nachher);
    const std::string_view neu = std::string_view(nachher).substr(vorn, nachher.size() - vorn - hinten);
    if (!ed.lager_ersetzen(x->first + vorn, y->second - hinten, neu)) return false;
    d_->lager->getauscht(k, ed.lagerfeld()->lager().kennung(), eltern, stelle, std::move(*plan), abschnitte);
    ++d_->am_ort;
    return true;
}

// ------------------------------------------------------------------------------------------------------
// Work on a thread

namespace {

// What a change made on the thread gives back.
struct Aenderungsergebnis {
    enum class Art { Abgelehnt, Gleich, Neu } art = Art::Abgelehnt;
    std::shared_ptr<yaml_baum::Dokument> neu;  // the new text read
    std::shared_ptr<const Baumliste> liste;    // its tree rows
    // The bytes the old and the new text share at the start and at the end (on whole characters), and the old
    // text's length; the new text between them (a store's edit) or the whole new text with its line starts.
    std::size_t vorn = 0, hinten = 0, alt_groesse = 0;
    std::string mitte;
    std::shared_ptr<const std::string> ganz;
    std::shared_ptr<const std::vector<std::uint32_t>> zeilen;
    std::string text;  // the text view's new text
};

// The change on the thread: the old document (read here from `text` when not given), the new text, read back
// and checked against the intent, its rows, and what the window needs to put it in.
Aenderungsergebnis aendern_im_faden(std::shared_ptr<const yaml_baum::Dokument> alt,
                                    std::optional<editor::Textlager::Abzug> abzug, std::string text,
                                    yaml_baum::Format format, const Formular::Aenderung& aenderung, Absicht absicht,
                                    std::uint8_t sortierung, bool lager) {
    Aenderungsergebnis e;
    if (!alt) {
        // The store's text is shared, not copied.
        auto r = abzug ? yaml_baum::Dokument::lesen_als(abzug->zusammensetzen(), format)
                       : yaml_baum::Dokument::lesen_als(std::move(text), format);
        abzug.reset();
        if (!r) return e;
        alt = std::make_shared<const yaml_baum::Dokument>(std::move(*r));
    }
    auto neu = aenderung(*alt, absicht);
    if (!neu) return e;
    const std::string_view a = alt->text, n = *neu;
    if (a == n) {
        e.art = Aenderungsergebnis::Art::Gleich;
        return e;
    }
    const auto [p, s] = gleiche_raender(a, n);
    e.vorn = p;
    e.hinten = s;
    e.alt_groesse = a.size();
    if (!lager) {
        e.text = *neu;
    } else if (n.size() - s - p <= MITTE_HOECHSTENS) {
        e.mitte = std::string(n.substr(p, n.size() - s - p));
    } else {
        // The store takes the new text whole, and the new document reads that text, not a copy of it.
        auto ganz = std::make_shared<const std::string>(std::move(*neu));
        e.zeilen = std::make_shared<const std::vector<std::uint32_t>>(editor::zeilen_index(*ganz));
        e.ganz = std::move(ganz);
    }
    auto r = e.ganz ? yaml_baum::Dokument::lesen_als(e.ganz, format)
                    : yaml_baum::Dokument::lesen_als(std::move(*neu), format);
    if (!r) return Aenderungsergebnis{};
    e.neu = std::make_shared<yaml_baum::Dokument>(std::move(*r));
    if (!liest_als(*alt, *e.neu, absicht)) return Aenderungsergebnis{};
    e.liste = std::make_shared<const Baumliste>(e.neu->wurzel ? Baumliste::sammeln(*e.neu->wurzel, sortierung) : Baumliste());
    e.art = Aenderungsergebnis::Art::Neu;
    return e;
}

}  // namespace

void Formular::Innen::faden(const char* name, std::function<std::function<void()>()> arbeit) {
    ++laufend;
    beschaeftigt_zeigen();
    std::weak_ptr<Innen*> zurueck = selbst;
    auto tun = std::make_shared<std::function<void()>>([zurueck, arbeit = std::move(arbeit)]() mutable {
        auto danach = arbeit();
        arbeit = nullptr;  // what it held goes here, not in the window's turn
        hauptfaden::posten([zurueck, danach = std::move(danach)] {
            const auto s = zurueck.lock();
            if (!s) return;
            Innen& d = **s;
            --d.laufend;
            // Before what follows, which may ask the user (a save waiting for a change).
            d.beschaeftigt_zeigen();
            if (danach) danach();
        });
    });
    try {
        std::thread([name, tun] {
            pthread_setname_np(pthread_self(), name);
            (*tun)();
        }).detach();
    } catch (const std::system_error&) {
        (*tun)();  // no thread to be had: here, its end still in a later turn
    }
}

void Formular::Innen::beschaeftigt_zeigen() {
    if (laufend > 0) behaelter->setCursor(Qt::BusyCursor);
    else behaelter->unsetCursor();
}

bool Formular::beschaeftigt() const { return d_->laufend > 0; }

std::uint64_t Formular::am_ort() const { return d_->am_ort; }

bool Formular::aendert() const { return d_->aendert; }

void Formular::nach_aenderung(std::function<void()> f) {
    if (!f) return;
    if (!d_->aendert) return f();
    d_->nach_aenderung.push_back(std::move(f));
}

namespace {
std::mutex NAHT_M;
std::function<void()> NAHT;

void naht_rufen() {
    std::function<void()> f;
    {
        std::lock_guard l(NAHT_M);
        f = NAHT;
    }
    if (f) f();
}
}  // namespace

namespace naht {
void beim_aendern(std::function<void()> f) {
    std::lock_guard l(NAHT_M);
    NAHT = std::move(f);
}
}  // namespace naht

std::shared_ptr<const yaml_baum::Dokument> Formular::baumdokument() {
    if (const auto k = d_->kennung())
        if (auto d = d_->lager->fuer(*k)) return d;
    return dokument();
}

bool Formular::aendern(Aenderung aenderung, const Absicht& absicht, std::function<void(bool)> danach) {
    auto& d = *d_;
    auto& ed = d.ed;
    auto melden = [&](bool ok) {
        if (danach) danach(ok);
        return ok;
    };
    if (d.laufend > 0) {
        QApplication::beep();
        ed.melden_status(BESCHAEFTIGT);
        return melden(false);
    }
    if (!ed.gross()) {
        const auto dok = ed.dokument();
        Absicht a = absicht;
        std::optional<std::string> neu = dok ? aenderung(*dok, a) : std::nullopt;
        return melden(anwenden(std::move(neu), a));
    }
    if (ed.nur_lesen()) return melden(false);  // as the text view refuses it
    const auto format = static_cast<yaml_baum::Format>(ed.sprache().baum());
    const auto kennung = d.kennung();
    const std::uint64_t stand = ed.aenderungen();
    // The old document goes to the thread when its own text is the text; else the thread reads the text first.
    std::shared_ptr<const yaml_baum::Dokument> alt;
    std::optional<editor::Textlager::Abzug> abzug;
    std::string text;
    if (kennung) {
        if (auto l = d.lager->fuer(*kennung); l && d.lager->wie_gelesen()) alt = std::move(l);
        else abzug = ed.lagerfeld()->lager().abzug();
    } else {
        text = ed.text_jetzt();
        if (d.dok && d.dok->format == format && d.dok->text == text) {
            alt = d.dok;
            text.clear();
        }
    }
    ed.melden_status("Das Formular ändert den Text …");
    const std::uint8_t sortierung = anzeige_sortierung();
    d.aendert = true;
    d.faden("Formular-Aendern", [this, alt = std::move(alt), abzug = std::move(abzug), text = std::move(text), format,
                                 aenderung = std::move(aenderung), absicht, sortierung, kennung, stand,
                                 danach = std::move(danach)]() mutable -> std::function<void()> {
        naht_rufen();
        auto e = std::make_shared<Aenderungsergebnis>(aendern_im_faden(std::move(alt), std::move(abzug), std::move(text),
                                                                        format, aenderung, absicht, sortierung,
                                                                        kennung.has_value()));
        if (kennung) speicher_zurueckgeben();  // the old text read again, the comparison's scratch
        return [this, e, kennung, stand, danach = std::move(danach)] {
            auto& d = *d_;
            auto& ed = d.ed;
            bool ok = false;
            if (ed.aenderungen() != stand || d.kennung() != kennung) {
                // The text changed meanwhile (typed in the text view, say): the change belongs to another text.
                spaeter_bauen();
            } else if (e->art == Aenderungsergebnis::Art::Abgelehnt) {
                ed.anwenden(std::nullopt);  // the beep and the notice
            } else if (e->art == Aenderungsergebnis::Art::Gleich) {
                ok = true;
            } else if (kennung) {
                auto vorher = d.lager->fuer(*kennung);
                ok = e->ganz ? ed.lager_ganz(std::move(e->ganz), std::move(e->zeilen))
                             : ed.lager_ersetzen(e->vorn, e->alt_groesse - e->hinten, e->mitte);
                if (ok) {
                    d.lager->setzen(ed.lagerfeld()->lager().kennung(), e->neu);
                    d.lager->liste_setzen(e->liste);
                }
                wegraeumen(vorher);
            } else {
                ok = ed.anwenden(std::move(e->text));
                if (ok) d.dok_setzen(e->neu, e->liste);
            }
            if (danach) danach(ok);
            d.aendert = false;
            auto warten = std::move(d.nach_aenderung);
            d.nach_aenderung.clear();
            for (auto& w : warten) w();
        };
    });
    return true;
}

void Formular::treffer_suchen(std::shared_ptr<const editor::suche::Muster> m, std::function<void(std::vector<Pfad>)> fertig) {
    auto& d = *d_;
    auto& ed = d.ed;
    if (d.suche_halt) d.suche_halt->store(true);
    d.suche_halt.reset();
    const auto schema = ed.schema();
    // A row is a hit when the text of its section holds a non-empty match.
    auto suchen = [](const yaml_baum::Dokument& dok, const schema::Schema* s, const editor::suche::Muster& m,
                     const Zeilenquelle& q, const std::atomic<bool>* halt) {
        std::vector<Pfad> treffer;
        q.durchgehen([&](const Pfad& p, const std::string& titel) {
            if (halt && halt->load(std::memory_order_relaxed)) return false;
            const auto alle = m.treffer(suchtext(dok, s, p, titel));
            if (alle && std::any_of(alle->begin(), alle->end(), [](const editor::suche::Treffer& x) { return x.laenge > 0; }))
                treffer.push_back(p);
            return true;
        });
        return treffer;
    };
    if (!ed.gross()) {
        std::vector<Pfad> treffer;
        if (const auto dok = dokument()) {
            Zeilenquelle q = d.modell->quelle();
            treffer = suchen(*dok, schema.get(), *m, q, nullptr);
        }
        fertig(std::move(treffer));
        return;
    }
    // A long text: the rows as the tree shows them, with the document they were made from.
    Zeilenquelle q = d.modell->quelle();
    if (!q.dok) {
        fertig({});
        return;
    }
    const std::uint64_t nr = ++d.suche_nr;
    auto halt = std::make_shared<std::atomic<bool>>(false);
    d.suche_halt = halt;
    d.faden("Formular-Suchen", [this, q = std::move(q), schema, m = std::move(m), halt, nr, suchen,
                                fertig = std::move(fertig)]() mutable -> std::function<void()> {
        auto treffer = std::make_shared<std::vector<Pfad>>(suchen(*q.dok, schema.get(), *m, q, halt.get()));
        q = Zeilenquelle{};
        if (halt->load()) return {};
        return [this, treffer, nr, fertig = std::move(fertig)] {
            if (nr != d_->suche_nr) return;
            d_->suche_halt.reset();
            fertig(std::move(*treffer));
        };
    });
}

// ------------------------------------------------------------------------------------------------------
// Building

namespace {

std::string dateiname(const std::string& pfad) { return lk_vfs::utf8_reparieren(std::string(editor::sprache::dateiname(pfad))); }

const Knoten* schritt(const Knoten* k, const Teil& t) {
    if (!k) return nullptr;
    if (const auto* i = t.als_index()) return k->art == Art::Liste && *i < k->elemente.size() ? &k->elemente[*i] : nullptr;
    if (k->art != Art::Abbildung) return nullptr;
    const auto* e = k->eintrag(*t.als_schluessel());
    return e ? &e->wert : nullptr;
}

}  // namespace

void Formular::bauen() {
    // The extensions see every finished build, the error view's too.
    struct Danach {
        Formular* f;
        ~Danach() {
            for (auto& z : zusaetze().nach_bau) z(*f);
        }
    } danach{this};
    auto& d = *d_;
    auto& ed = d.ed;
    // What was left of the last body belongs to the page that goes now.
    d.rest.reset();
    const std::string name = dateiname(ed.pfad());

    // What the user was doing: the focused control (and a value typed but not yet written), the row whose
    // colour dialog is open.
    std::optional<std::pair<std::optional<Feld>, std::size_t>> fokus;
    std::optional<std::pair<QString, int>> getippt;
    bool getippt_wert = false;  // typed into a value field (not a comment)
    if (QWidget* f = formfokus::im_fokus(d.ansicht)) {
        const auto kette = formfokus::kette(d.ansicht);
        const auto it = std::find(kette.begin(), kette.end(), f);
        const auto feld = feld_von(f);
        fokus = std::pair{feld, it == kette.end() ? 0 : static_cast<std::size_t>(it - kette.begin())};
        // A value already handed to the file (Return, leaving the field) is not typed any more: the new
        // field shows what was written, which the bounds may have changed.
        if (auto* le = qobject_cast<QLineEdit*>(f);
            le && !le->isReadOnly() && feld && formfokus::getippt(le, qs(feld->text))) {
            getippt = std::pair{le->text(), le->cursorPosition()};
            getippt_wert = true;
        }
        if (auto* k = dynamic_cast<Kommentarfeld*>(f); k && !k->isReadOnly() && k->geaendert())
            getippt = std::pair{k->text(), k->cursor_stelle()};
    }

    d.abbau = true;
    const int rollwert = d.roll->verticalScrollBar()->value();
    QWidget* alt = d.roll->takeWidget();
    if (alt) {
        alt->hide();
        alt->deleteLater();
    }
    d.ansicht = new QWidget;
    formfokus::tab_fangen(d.ansicht, [this](QWidget* steuer, bool vor) { tab(steuer, vor); });
    d.abbau = false;
    const int W = std::max(d.roll->viewport()->width(), 200);
    const int H = d.roll->viewport()->height();
    const auto format = static_cast<yaml_baum::Format>(ed.sprache().baum());
    const auto schema_halter = ed.schema();
    const schema::Schema* s = schema_halter.get();

    // The document of the text now: the text view's read here (unless it was read last), a long text's
    // by its thread (nothing while that reads). Whether the old controls were built from the same text (the
    // rebuild did not follow a change of the text).
    std::shared_ptr<yaml_baum::Dokument> gelesen;
    std::optional<yaml::Fehler> fehler;
    bool gleicher_text = false;
    if (const auto k = d.kennung()) {
        gleicher_text = d.gebaut_kennung == k;
        d.gebaut_kennung = k;
        d.gebaut_aus.clear();
        gelesen = d.lager->fuer(*k);
        if (!gelesen) {
            if (const auto* f = d.lager->fehler(*k)) fehler = *f;
            else d.lager_lesen();
        }
    } else {
        std::string text = ed.text_jetzt();
        gleicher_text = !d.gebaut_kennung && d.gebaut_aus == text;
        d.gebaut_kennung.reset();
        auto r = d.lesen(text, format);
        d.gebaut_aus = std::move(text);
        if (r) gelesen = std::move(*r);
        else fehler = std::move(r.error());
    }
    const yaml_baum::Dokument* dok = gelesen.get();
    auto fertig = [&](int hoehe) {
        d.ansicht->resize(W, hoehe);
        d.roll->setWidget(d.ansicht);
        d.ansicht->show();
        d.roll->verticalScrollBar()->setValue(rollwert);
    };
    if (!dok) {
        d.baum_laedt = true;
        d.modell->leeren();
        d.baum_laedt = false;
        Bau b;
        b.ziel = this;
        b.ansicht = d.ansicht;
        b.vorlage.clear();
        b.breite = W;
        b.bearbeitbar = false;
        if (fehler) {
            b.kopf(fmt::format("Kein gültiges {}", ed.sprache().name()),
                   std::string("Das Formular zeigt die Datei erst wieder, wenn der Fehler in der Textansicht behoben ist."));
            b.notiz(fehler->meldung, Ton::Rot);
        } else {
            b.kopf(name, std::string("Der Text wird für das Formular gelesen …"));
        }
        d.felder.clear();
        fertig(static_cast<int>(b.y + 20));
        return;
    }
    const std::string_view text = dok->text;

    // A long text is not checked against its schema here, as the editor's check leaves it out.
    const bool schema_pruefen = s && !(d.kennung() && text.size() > SCHEMA_PRUEFGRENZE);
    const std::vector<schema::Befund> befunde = schema_pruefen ? s->pruefen(*dok) : std::vector<schema::Befund>{};

    // The selected section: shortened until it names a section (or one the schema knows).
    for (;;) {
        Pfad& p = d.auswahl;
        if (p.empty()) break;
        const Knoten* k = dok->wurzel ? &*dok->wurzel : nullptr;
        for (const auto& t : p) k = schritt(k, t);
        if (k) {
            if (k->art == Art::Abbildung || k->art == Art::Liste || null_wort(*k)) break;
            p.pop_back();
            continue;
        }
        if (s && schema_knoten(*s, p)) break;
        p.pop_back();
    }

    // Tree rows: the document's sections (made once per document and sort mode), and a row for the selected
    // section when they lack it, after its nearest ancestor's row.
    const auto liste = d.liste_fuer(gelesen);
    const Knoten* knoten = dok->wurzel ? &*dok->wurzel : nullptr;
    for (const auto& t : d.auswahl) knoten = schritt(knoten, t);
    std::optional<Baumzeile> extra;
    std::size_t nach = 0;
    if (!d.auswahl.empty() && !(knoten && liste->zeile_von(d.auswahl))) {
        // After the row of the nearest ancestor that has one.
        for (std::size_t n = d.auswahl.size() - 1; n > 0; --n)
            if (const auto z = liste->zeile_von(Pfad(d.auswahl.begin(), d.auswahl.begin() + static_cast<std::ptrdiff_t>(n)))) {
                nach = *z + 1;
                break;
            }
        const char* zusatz = !knoten ? "neu" : (knoten->fluss ? (format == yaml_baum::Format::Xml ? "gemischt" : "Klammern") : "leer");
        extra = Baumzeile{d.auswahl, fmt::format("{}{} ({})", std::string(d.auswahl.size() * 4, ' '), pfad_name(d.auswahl, name), zusatz)};
    }
    d.baum_laedt = true;
    d.modell->setzen(name, gelesen, liste, std::move(extra), nach);
    std::size_t gewaehlt = 0;
    if (!d.auswahl.empty()) {
        if (const auto x = d.modell->extra_zeile()) gewaehlt = *x;
        else if (const auto z = d.modell->zeile_von(d.auswahl)) gewaehlt = *z;
    }
    d.zeilen_faerben();
    d.baum->setCurrentIndex(d.modell->index(static_cast<int>(gewaehlt)));
    d.baum_laedt = false;

    const bool bearbeitbar = !ed.nur_lesen() && !dok->anker;
    std::string vorlage = "macos";
    if (dok->wurzel && dok->wurzel->art == Art::Abbildung)
        if (const auto* a = dok->wurzel->eintrag("aussehen"); a && a->wert.art == Art::Abbildung)
            if (const auto* v = a->wert.eintrag("vorlage"); v && v->wert.art == Art::Skalar) vorlage = v->wert.text;

    auto rest = std::make_unique<Innen::Rest>();
    rest->dok = gelesen;
    rest->schema = schema_halter;
    Bau& b = rest->b;
    b.vorlage = vorlage;
    b.ziel = this;
    b.ansicht = d.ansicht;
    b.kommentarzeichen = format == yaml_baum::Format::Xml ? "<!--" : "#";
    b.breite = W;
    b.bearbeitbar = bearbeitbar;
    b.einstellungen = name == "einstellungen.yaml";

    Abschnitt& a = rest->a;
    a.form = this;
    a.bau = &b;
    a.dok = &*dok;
    a.text = text;
    a.dateiname = name;
    a.pfad = d.auswahl;
    a.knoten = knoten;
    a.schema = s;
    a.schema_knoten = s ? schema_knoten(*s, d.auswahl) : nullptr;
    a.befunde = befunde;
    a.nur_lesen = ed.nur_lesen();
    if (s && a.schema_knoten) a.info = s->info_fuer(s->aufloesen(*a.schema_knoten), knoten);

    // Header.
    std::string titel = a.info.titel.value_or(pfad_name(d.auswahl, name));
    std::optional<std::string> beschreibung = a.info.beschreibung;
    if (!beschreibung && !d.auswahl.empty() && d.auswahl.back().als_schluessel()) {
        const Knoten* eltern = dok->wurzel ? &*dok->wurzel : nullptr;
        for (std::size_t i = 0; i + 1 < d.auswahl.size(); ++i) eltern = schritt(eltern, d.auswahl[i]);
        if (eltern && eltern->art == Art::Abbildung)
            if (const auto* e = eltern->eintrag(*d.auswahl.back().als_schluessel())) {
                beschreibung = dok->kommentar_ueber(zeile_unter(*dok, e->schluessel_start));
                if (!beschreibung) beschreibung = dok->kommentar_dahinter(e->wert);
            }
    }
    if (!beschreibung && d.auswahl.empty() && format == yaml_baum::Format::Yaml) {
        bool frei = false;
        if (anzeige_sortierung() == 0 && !(dok->wurzel && dok->wurzel->eintraege.size() > VIELE_GLIEDER))
            if (const auto g = dok->glieder({}))
                frei = std::any_of(g->begin(), g->end(), [](const auto& x) { return x.art == yaml_baum::GliedArt::Kommentar; });
        if (!frei) beschreibung = first_kommentar(text);
    }
    b.kopf(titel, beschreibung);
    int x = 16;
    for (auto& z : zusaetze().abschnitt) z(a, Stelle::NachKopf, x);

    if (dok->mehrere) b.notiz("Die Datei enthält mehrere Dokumente (---); das Formular zeigt nur das erste.", Ton::Orange);
    if (dok->anker)
        b.notiz("Die Datei nutzt Anker oder Verweise (&, *). Bearbeiten geht hier nur in der Textansicht.", Ton::Orange);
    for (const auto& f : befunde)
        if (f.pfad == d.auswahl) b.notiz(fmt::format("Zeile {}: {}", f.zeile, f.meldung), Ton::Rot);

    // Rows are built for what is visible and one screen below; a long body goes on as the page scrolls.
    b.bis = rollwert + 2.0 * std::max(H, 200);
    Rumpf rumpf;
    if (knoten && knoten->fluss && knoten->art != Art::Liste) {
        b.bearbeitbar = false;
        b.notiz(format == yaml_baum::Format::Xml
                    ? "Gemischter Inhalt (Text und Elemente durcheinander); bearbeiten in der Textansicht."
                    : "Abschnitt in Klammerschreibweise; bearbeiten in der Textansicht.",
                Ton::Sekundaer);
        a.fluss_hinweis = true;
        rumpf = abbildung_zeigen(a);
    } else if (knoten && knoten->art == Art::Liste) {
        rumpf = liste_zeigen(a);
    } else if (knoten && knoten->art == Art::Null) {
        b.notiz("Verweis auf einen Anker; bearbeiten in der Textansicht.", Ton::Sekundaer);
    } else {
        rumpf = abbildung_zeigen(a);
    }
    rumpf.pruefen();
    if (rumpf.fertig()) {
        x = 16;
        for (auto& z : zusaetze().abschnitt) z(a, Stelle::NachAbschnitt, x);
        d.felder = std::move(b.felder);
        fertig(std::max(static_cast<int>(b.y + 20), H));
    } else {
        d.felder = b.felder;
        rest->rumpf = std::move(rumpf);
        rest->sichtbar = H;
        d.rest = std::move(rest);
        fertig(d.seitenhoehe());
    }

    // The new ring; Tab from the tree leads into it.
    auto kette = formfokus::kette(d.ansicht);
    if (!kette.empty()) QWidget::setTabOrder(d.baum, kette.front());

    // The focus goes back to the same field, else to the same place in the ring; a value being typed goes
    // on in that field.
    std::optional<std::pair<Feld, std::string>> schreiben;
    if (fokus) {
        bool selbes = false;
        QWidget* ziel = d.ziel_suchen(kette, fokus->first, fokus->second, selbes);
        if (ziel) {
            ziel->setFocus(Qt::OtherFocusReason);
            d.roll->ensureWidgetVisible(ziel);
        }
        if (getippt) {
            bool getragen = false;
            // Typed text goes only into the same field, never into the one that took its place in the ring.
            if (auto* le = selbes ? qobject_cast<QLineEdit*>(ziel) : nullptr; le && getippt_wert && !le->isReadOnly()) {
                le->setText(getippt->first);
                le->setCursorPosition(getippt->second);
                le->setModified(true);
                getragen = true;
            }
            if (auto* k = selbes ? dynamic_cast<Kommentarfeld*>(ziel) : nullptr; k && !getippt_wert && !k->isReadOnly()) {
                k->text_setzen(getippt->first);
                k->cursor_setzen(getippt->second);
                k->geaendert_setzen(true);
                getragen = true;
            }
            // A value whose field has no text field any more although the text is the one it was typed
            // against (a schema arrived and made it a pop-up, say) is written, not dropped.
            if (!getragen && getippt_wert && gleicher_text && fokus->first && bearbeitbar)
                schreiben = std::pair{*fokus->first, getippt->first.toStdString()};
        }
    }
    if (d.farbe_fuer && d.farbdialog && d.farbdialog->isVisible()) {
        bool da = false;
        for (const auto& f : d.felder) da = da || (f.zweck == Zweck::Wert && f.pfad == *d.farbe_fuer);
        if (!da) d.farbdialog->hide();
    }
    if (schreiben) feld_wert_mit(*this, std::move(schreiben->first), std::move(schreiben->second));
}

QWidget* Formular::Innen::ziel_in(const std::vector<QWidget*>& kette, const std::optional<Feld>& feld, std::size_t stelle,
                                  bool& selbes) const {
    selbes = false;
    if (kette.empty()) return nullptr;
    if (feld)
        for (QWidget* w : kette)
            if (const auto f = form->feld_von(w); f && formfokus::gleich(*f, *feld)) {
                selbes = true;
                return w;
            }
    return kette[std::min(stelle, kette.size() - 1)];
}

void Formular::tab(QWidget* steuer, bool vor) {
    auto kette = formfokus::kette(d_->ansicht);
    // The ring of a body not built to its end: going on past the last control built takes the next rows,
    // going back past the first one the whole body (its last control is the one before the first).
    if (d_->rest) {
        const auto it = std::find(kette.begin(), kette.end(), steuer);
        const bool erstes = !kette.empty() && it == kette.begin();
        const bool letztes = it != kette.end() && it + 1 == kette.end();
        if (vor && letztes) {
            const std::size_t n = kette.size();
            while (d_->rest && kette.size() <= n) {
                d_->weiter_bauen(d_->rest->b.y + std::max(d_->roll->viewport()->height(), 200));
                kette = formfokus::kette(d_->ansicht);
            }
        } else if (!vor && erstes) {
            d_->weiter_bauen(std::numeric_limits<double>::infinity());
            kette = formfokus::kette(d_->ansicht);
        }
    }
    if (kette.empty()) return;
    const std::size_t n = kette.size();
    const auto it = std::find(kette.begin(), kette.end(), steuer);
    // 1-based place; a control outside the ring counts as 0.
    const std::size_t p = it == kette.end() ? 0 : static_cast<std::size_t>(it - kette.begin()) + 1;
    const std::size_t ziel = vor ? (p < n ? p : 0) : (2 * n + p - 2) % n;
    d_->tab_ziel = std::pair{feld_von(kette[ziel]), ziel};
    // Later, so that the field being left writes its value (and the form is rebuilt from it) first.
    QTimer::singleShot(0, d_->behaelter, [this] { d_->fokus_weiter(); });
}

void Formular::Innen::fokus_weiter() {
    if (!tab_ziel) return;
    const auto z = std::move(*tab_ziel);
    tab_ziel.reset();
    // Leaving the field ends its editing: a changed value is written now.
    if (QWidget* f = formfokus::im_fokus(ansicht)) f->clearFocus();
    form->fokus_setzen(z.first, z.second);
}

void Formular::fokus_setzen(const std::optional<Feld>& ziel, std::size_t stelle) {
    auto kette = formfokus::kette(d_->ansicht);
    bool selbes = false;
    QWidget* w = d_->ziel_suchen(kette, ziel, stelle, selbes);
    if (!w) return;
    w->setFocus(Qt::TabFocusReason);
    d_->roll->ensureWidgetVisible(w);
}

// The colour dialog stays with its row across rebuilds: it remembers the row's path, not a control, and
// writes the chosen colour through the field that has that path in the build of the moment.
void Formular::farbe_oeffnen(QWidget* well) {
    const auto f = feld_von(well);
    if (!f) return;
    auto& d = *d_;
    if (!d.farbdialog) {
        d.farbdialog = new QColorDialog(d.behaelter->window());
        d.farbdialog->setOption(QColorDialog::NoButtons, false);
        QObject::connect(d.farbdialog, &QColorDialog::colorSelected, d.behaelter, [this](const QColor& c) {
            if (!d_->farbe_fuer) return;
            for (std::size_t i = 0; i < d_->felder.size(); ++i) {
                const Feld& x = d_->felder[i];
                if (x.zweck == Zweck::Wert && x.pfad == *d_->farbe_fuer) {
                    farbe_setzen(i, c);
                    return;
                }
            }
        });
    }
    d.farbe_fuer = f->pfad;
    if (auto* w = dynamic_cast<Farbfeld*>(well)) d.farbdialog->setCurrentColor(w->farbe());
    d.farbdialog->show();
    d.farbdialog->raise();
}

bool Formular::farbe_offen(const Pfad& pfad) const {
    return d_->farbdialog && d_->farbdialog->isVisible() && d_->farbe_fuer && *d_->farbe_fuer == pfad;
}

}  // namespace yaml_formular
