// The reading card.
#include "lk-app/archive/archivkarte.h"

#include <QEvent>
#include <QLayout>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "lk-app/seiten/anzeige.h"

namespace archivkarte {

namespace {
std::uint64_t runden(double x) {
    // Written as a negation so that NaN ends here too, along with zero and negative values.
    if (!(x > 0)) return 0;
    const double r = std::round(x);
    // The maximum as a double is 2^64, one more than fits. From there on the cast would be
    // undefined, so the value is capped.
    if (r >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(r);
}

// Keeps the layer over the covered widget when it changes its size.
class Folger : public QObject {
public:
    // The layer is the parent, so Qt deletes this object with it and the event filter goes too.
    Folger(QWidget* bedeckt, QWidget* ebene) : QObject(ebene), bedeckt_(bedeckt), ebene_(ebene) {
        bedeckt->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == bedeckt_ && (e->type() == QEvent::Resize || e->type() == QEvent::Move)) anpassen();
        // The event is only watched; the covered widget still has to handle it.
        return false;
    }
    void anpassen() {
        // The layer is a child of the covered widget, so it takes rect(), which starts at 0,0, and
        // not geometry().
        if (bedeckt_ && ebene_) ebene_->setGeometry(bedeckt_->rect());
    }

private:
    // Turns null when the covered widget is destroyed. The layer needs no such guard, as this
    // object does not outlive it.
    QPointer<QWidget> bedeckt_;
    QWidget* ebene_;
};
}  // namespace

Texte texte(std::uint64_t fertig, std::uint64_t gesamt, std::uint64_t anzahl, double sekunden, std::string_view einzahl,
            std::string_view mehrzahl) {
    Texte t;
    const std::string_view wort = anzahl == 1 ? einzahl : mehrzahl;
    // Without a known total, balken stays unset, which setzen takes as the sign for the busy bar.
    if (gesamt == 0) {
        t.menge = fmt::format("seit {} s", runden(sekunden));
        t.rest = fmt::format("{} {} bisher", anzeige::tausender(anzahl), wort);
        return t;
    }
    const double anteil = std::min(static_cast<double>(fertig) / static_cast<double>(gesamt), 1.0);
    // The bar is cut off, the text below rounded: at 0.996 the bar stands at 99 and the text says
    // 100 %.
    t.balken = static_cast<int>(100 * anteil);
    const auto art = anzeige::GROESSE_ART.load();
    t.menge = fmt::format("{} von {} · {} %", anzeige::menge_als(fertig, art), anzeige::menge_als(gesamt, art),
                          runden(100 * anteil));
    std::string noch;
    // Earlier the estimate would jump about. After 10 s at 25 % it is 10 / 0.25 - 10 = 30 s.
    if (sekunden > 1 && anteil > 0.02) {
        const std::uint64_t rest = runden(std::max(0.0, sekunden / anteil - sekunden));
        // Minutes are rounded up: 89 stays "89 s", 90 becomes "2 min".
        if (rest <= 89) noch = fmt::format(" · noch ca. {} s", rest);
        else noch = fmt::format(" · noch ca. {} min", rest / 60 + (rest % 60 ? 1 : 0));
    }
    t.rest = fmt::format("{} {} bisher{}", anzeige::tausender(anzahl), wort, noch);
    return t;
}

// Returns null without a widget to cover. The widgets belong to Qt through the layer; the Karte
// only points to them and takes the layer down in its destructor.
std::unique_ptr<Karte> Karte::neu(QWidget* bedeckt, const std::string& name, const std::optional<std::string>& unterzeile,
                                  std::function<void()> abbrechen) {
    if (!bedeckt) return nullptr;
    std::unique_ptr<Karte> k(new Karte);
    auto* ebene = new QWidget(bedeckt);
    ebene->setObjectName("Lesekarte");
    QColor dunst = ebene->palette().color(QPalette::Window);
    dunst.setAlphaF(0.82);
    ebene->setAutoFillBackground(true);
    QPalette pal = ebene->palette();
    pal.setColor(QPalette::Window, dunst);
    ebene->setPalette(pal);

    auto* karte = new QFrame(ebene);
    karte->setFrameShape(QFrame::StyledPanel);
    karte->setAutoFillBackground(true);
    QPalette kp = karte->palette();
    // Child widgets inherit the layer's translucent window colour, so the card sets an opaque one
    // of its own.
    kp.setColor(QPalette::Window, karte->palette().color(QPalette::Base));
    karte->setPalette(kp);
    k->hoehe_ = unterzeile ? 144 : 128;
    k->breite_ = 280;
    karte->setFixedSize(k->breite_, k->hoehe_);
    auto* lay = new QVBoxLayout(karte);
    lay->setContentsMargins(14, 10, 14, 8);
    lay->setSpacing(3);
    k->titel_voll_ = QString::fromStdString(fmt::format("{} wird gelesen …", name));
    k->titel_ = new QLabel(k->titel_voll_, karte);
    QFont fett = k->titel_->font();
    fett.setBold(true);
    k->titel_->setFont(fett);
    lay->addWidget(k->titel_);
    auto neben = [&](const std::string& text) {
        auto* l = new QLabel(QString::fromStdString(text), karte);
        QFont f = l->font();
        f.setPointSizeF(std::max(7.0, f.pointSizeF() - 2));
        l->setFont(f);
        l->setForegroundRole(QPalette::PlaceholderText);
        return l;
    };
    if (unterzeile) {
        k->unterzeile_ = neben(*unterzeile);
        lay->addWidget(k->unterzeile_);
    }
    k->balken_ = new QProgressBar(karte);
    k->balken_->setRange(0, 100);
    k->balken_->setValue(0);
    k->balken_->setTextVisible(false);
    k->balken_->setFixedHeight(12);
    lay->addWidget(k->balken_);
    k->menge_ = neben("");
    k->rest_ = neben("");
    lay->addWidget(k->menge_);
    lay->addWidget(k->rest_);
    k->knopf_ = new QPushButton(QString::fromUtf8("Abbrechen (Esc)"), karte);
    // Keeps the keyboard focus where it was when the card appears or is clicked.
    k->knopf_->setFocusPolicy(Qt::NoFocus);
    QObject::connect(k->knopf_, &QPushButton::clicked, karte, [abbrechen] {
        if (abbrechen) abbrechen();
    });
    lay->addWidget(k->knopf_, 0, Qt::AlignRight);

    auto* mitte = new QVBoxLayout(ebene);
    mitte->addWidget(karte, 0, Qt::AlignCenter);
    auto* folger = new Folger(bedeckt, ebene);
    // Events only report later changes, so the first fit is made by hand.
    folger->anpassen();
    ebene->raise();
    ebene->show();
    k->ansicht_ = ebene;
    k->karte_ = karte;
    // Comes last, since it measures the finished layout and needs ansicht_ and karte_ set.
    k->anpassen();
    return k;
}

void Karte::anpassen() {
    if (!karte_ || !karte_->layout()) return;
    // Back to the full title first; otherwise the size hint would measure the shortened text of
    // the last call.
    titel_->setText(titel_voll_);
    const QSize noetig = karte_->sizeHint();  // the frame's edge included
    int b = std::max(breite_, noetig.width());
    int h = std::max(hoehe_, noetig.height());
    // The view limits growth, less a margin of 16, but never below the size already reached. From
    // 280 with 400 needed in a view 360 wide, the card becomes 344.
    if (ansicht_) {
        b = std::min(b, std::max(breite_, ansicht_->width() - 16));
        h = std::min(h, std::max(hoehe_, ansicht_->height() - 16));
    }
    // Kept for the next call, so the card only grows and does not jitter as the numbers change.
    breite_ = b;
    hoehe_ = h;
    karte_->setFixedSize(b, h);
    // Laid out at once, because the title's width is read just below.
    karte_->layout()->activate();
    if (ansicht_ && ansicht_->layout()) ansicht_->layout()->activate();
    // A name too long for the covered view keeps its beginning and its end.
    if (titel_->sizeHint().width() > titel_->width()) {
        const QFontMetrics m(titel_->font());
        // What the label needs besides the text; without taking it off, the shortened title would
        // still be too wide.
        const int rand = titel_->sizeHint().width() - m.horizontalAdvance(titel_voll_);
        titel_->setText(m.elidedText(titel_voll_, Qt::ElideMiddle, titel_->width() - rand));
        titel_->setToolTip(titel_voll_);
    }
}

bool Karte::texte_passen() const {
    for (const QLabel* l : {titel_, unterzeile_, menge_, rest_})
        if (l && l->sizeHint().width() > l->width()) return false;
    return !ansicht_ || ansicht_->rect().contains(karte_->geometry());
}

Karte::~Karte() {
    if (ansicht_) {
        // Hidden now, deleted from the event loop, so the card may be ended from the click of its
        // own button.
        ansicht_->hide();
        ansicht_->deleteLater();
    }
}

void Karte::setzen(std::uint64_t fertig, std::uint64_t gesamt, std::uint64_t anzahl, double sekunden) {
    const Texte t = texte(fertig, gesamt, anzahl, sekunden, einzahl, mehrzahl);
    // One way only: once a total was missing, the bar stays in Qt's busy state (range 0 to 0),
    // even if a later call has one.
    if (!t.balken || unbestimmt_) {
        if (!unbestimmt_) balken_->setRange(0, 0);
        unbestimmt_ = true;
    } else {
        balken_->setValue(*t.balken);
    }
    menge_->setText(QString::fromStdString(t.menge));
    rest_->setText(QString::fromStdString(t.rest));
    anpassen();
}

void Karte::titel_setzen(const std::string& text) {
    titel_voll_ = QString::fromStdString(text);
    titel_->setText(titel_voll_);
    anpassen();
}

void Karte::unterzeile_setzen(const std::string& text) {
    // Without a subtitle at creation there is no label, and the text is dropped.
    if (unterzeile_) unterzeile_->setText(QString::fromStdString(text));
    anpassen();
}

// Shares its label with the count and the remaining time, so the next setzen overwrites it.
void Karte::detail_setzen(const std::string& text) {
    rest_->setText(QString::fromStdString(text));
    anpassen();
}

// Esc then acts as a click on the button and runs the same callback.
void Karte::esc_abbricht() { knopf_->setShortcut(QKeySequence(Qt::Key_Escape)); }

// As shown, so possibly shortened in the middle; titel_voll gives the whole.
std::string Karte::titel_text() const { return titel_->text().toStdString(); }
std::string Karte::titel_voll() const { return titel_voll_.toStdString(); }
std::string Karte::menge_text() const { return menge_->text().toStdString(); }
std::string Karte::rest_text() const { return rest_->text().toStdString(); }
int Karte::karten_hoehe() const { return karte_->height(); }

}  // namespace archivkarte
