// Building the main window, its layout and its menu bar.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QToolButton>
#include <QWindow>

#include <fmt/format.h>

#include "lk-app/shell/auftragsleiste.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/shell/hauptfenster.h"
#include "lk-app/shell/kurzknopf.h"
#include "lk-app/plattform/qt_deutsch.h"
#include "lk-app/plattform/version.h"
#include "lk-app/seiten/kopf.h"
#include "lk-app/seiten/seitenansicht.h"
#include "lk-app/seiten/sprungleiste.h"
#include "lk-app/seiten/tabelle.h"

namespace {

constexpr int JOBS_HOEHE = 30;
constexpr int SPRUNG_HOEHE = 28;

// The content view lays its bars out itself whenever it changes size.
class Inhalt : public QWidget {
public:
    explicit Inhalt(LKController& c) : c_(c) {}

protected:
    void resizeEvent(QResizeEvent*) override { c_.leiste_anordnen(); }

private:
    LKController& c_;
};

class Hauptfenster : public QMainWindow {
public:
    explicit Hauptfenster(LKController& c) : c_(c) {}

protected:
    void changeEvent(QEvent* e) override {
        // Losing the key status returns the bar to the plain layer.
        if (e->type() == QEvent::ActivationChange && !isActiveWindow()) c_.leiste_setzen(0);
        QMainWindow::changeEvent(e);
    }
    // Closing the window is a request to quit; the window stays until the program really ends, so that its
    // frame can still be saved.
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        c_.schliessen();
    }
    void moveEvent(QMoveEvent* e) override {
        QMainWindow::moveEvent(e);
        c_.fenster_spaeter_sichern();
    }
    void resizeEvent(QResizeEvent* e) override {
        QMainWindow::resizeEvent(e);
        c_.fenster_spaeter_sichern();
    }

private:
    LKController& c_;
};

// The menu bar's style without its keyboard navigation by a lone Alt (some desktops' styles switch it on).
class OhneAltMenue : public QProxyStyle {
public:
    int styleHint(StyleHint h, const QStyleOption* o, const QWidget* w, QStyleHintReturn* r) const override {
        if (h == QStyle::SH_MenuBar_AltKeyNavigation) return 0;
        return QProxyStyle::styleHint(h, o, w, r);
    }
};

// Editing actions go to whatever has the focus (a text field in a dialog or an editor).
void an_fokus(const char* methode) {
    if (QWidget* w = QApplication::focusWidget()) QMetaObject::invokeMethod(w, methode);
}

QKeySequence f_taste(const FTaste& t) {
    int mod = 0;
    if (t.ebene == 1) mod = Qt::SHIFT;
    if (t.ebene == 2) mod = Qt::ALT;
    return QKeySequence(mod | (Qt::Key_F1 + static_cast<int>(t.nummer) - 1));
}

}  // namespace

QMainWindow* LKController::fenster() const { return ui_ ? ui_->fenster : nullptr; }

void LKController::fenster_bauen() {
    if (ui_) return;
    Q_INIT_RESOURCE(larkspan);
    qt_deutsch::einrichten();
    auto ui = std::make_unique<Oberflaeche>();
    auto* fenster = new Hauptfenster(*this);
    fenster->setWindowTitle(QStringLiteral("Larkspan %1").arg(QString::fromUtf8(version::nummer())));
    fenster->setAttribute(Qt::WA_DeleteOnClose, false);
    ui->fenster = fenster;
    ui_ = std::move(ui);
    menue_bauen();

    auto* inhalt = new Inhalt(*this);
    inhalt->setMinimumSize(600, 300);
    ui_->inhalt = inhalt;
    ui_->teiler = new QSplitter(Qt::Horizontal, inhalt);
    ui_->teiler->setHandleWidth(1);
    ui_->teiler->setChildrenCollapsible(false);
    for (int s = 0; s < 2; ++s) {
        auto* w = new SeitenWidget(*this, s, ui_->teiler);
        w->resize(550, 666);
        ui_->seiten[static_cast<std::size_t>(s)] = w;
        seite(s).ansicht = w;
        ui_->teiler->addWidget(w);
        connect(w->kopf(), &LKKopf::geklickt, this, [this](int seite_nr) { pfad_menue_zeigen(seite_nr); });
        connect(w->laufwerk(), &QPushButton::clicked, this, [this, s] {
            befehl_ausfuehren(s == 0 ? Befehl::laufwerk_links : Befehl::laufwerk_rechts);
        });
        connect(w->stern(), &QToolButton::clicked, this, [this, s] { favoriten_zeigen(s); });
    }
    ui_->teiler->setSizes({550, 550});
    ui_->auftragsleiste = new Auftragsleiste(inhalt);
    connect(ui_->auftragsleiste, &Auftragsleiste::status_geklickt, this, [this] { status_klick(); });
    connect(ui_->auftragsleiste, &Auftragsleiste::auftrag_geklickt, this, [this](std::uint64_t id) { auftrag_klick(id); });
    connect(ui_->auftragsleiste, &Auftragsleiste::bearbeitung_geklickt, this,
            [this](std::uint64_t id) { bearbeitung_klick(id); });
    connect(ui_->auftragsleiste, &Auftragsleiste::auftrag_weg, this, [this](std::uint64_t id) { auftrag_weg_id(id); });
    ui_->fleiste = new QWidget(inhalt);
    for (unsigned n = 1; n <= 12; ++n) {
        // A title that does not fit is drawn a little smaller ("Alt+F2 Laufwerk rechts" in a tenth of a
        // window of common width); where that is not enough (a large bar font) the key and the command
        // take a line each, and only what still does not fit is cut at the end.
        auto* k = new KurzKnopf(Qt::ElideRight, ui_->fleiste);
        k->schrumpfen_bis(fleiste::KLEINSTE_SCHRIFT);
        k->umbrechen_erlauben(true);
        k->setFocusPolicy(Qt::NoFocus);
        k->setProperty("taste", n);
        connect(k, &QPushButton::clicked, this, [this, n] {
            const auto m = QApplication::keyboardModifiers();
            f_knopf(n, m & Qt::ShiftModifier, m & Qt::AltModifier);
        });
        ui_->knoepfe[n - 1] = k;
    }
    sprungleiste::Empfaenger empfaenger;
    empfaenger.klick = [this](std::size_t i, bool andere) { sprung_klick(i, andere); };
    empfaenger.umbenennen = [this](std::size_t i) { sprung_umbenennen(i); };
    empfaenger.entfernen = [this](std::size_t i) { sprung_entfernen(i); };
    empfaenger.bearbeiten = [this] { sprung_bearbeiten(); };
    empfaenger.hinzufuegen = [this](const std::string& ordner) { sprung_hinzufuegen(ordner); };
    auto* sprung = new sprungleiste::Sprungleiste(std::move(empfaenger), inhalt);
    sprung->setzen(sprung_);
    ui_->sprungleiste = sprung;
    ui_->sprungleiste_an = sprung_gezeigt();
    ui_->sprungleiste->hide();
    fenster->setCentralWidget(inhalt);
    fenster->resize(1100, 700 + fenster->menuBar()->sizeHint().height());
    inhalt->resize(1100, 700);

    bildschirme_verbinden();
    status(0, "");
    leiste_anordnen();
    leiste_setzen(0);
    befehle_menue_bauen();
    gehe_zu_bauen();
    for (int s = 0; s < 2; ++s) {
        stern_setzen(s);
        laufwerk_titel(s);
    }
}

void LKController::anordnen() {
    if (!ui_) return;
    const int W = ui_->inhalt->width(), H = ui_->inhalt->height();
    const bool fleiste = ui_->fleiste->isVisibleTo(ui_->inhalt) && leiste_anzahl_ > 0;
    // The key bar is 34 high, more when its font or a second line of labels needs it.
    const int fleiste_hoehe = knopf_hoehe_ + 6;
    const int unten = fleiste ? JOBS_HOEHE + fleiste_hoehe : JOBS_HOEHE;
    const int sprung = ui_->sprungleiste_an ? SPRUNG_HOEHE : 0;
    ui_->sprungleiste->setVisible(ui_->sprungleiste_an);
    ui_->sprungleiste->setGeometry(0, 0, W, SPRUNG_HOEHE);
    ui_->teiler->setGeometry(0, sprung, W, std::max(H - unten - sprung, 50));
    ui_->fleiste->setGeometry(0, H - unten, W, fleiste_hoehe);
    ui_->auftragsleiste->setGeometry(0, H - JOBS_HOEHE, W, JOBS_HOEHE);
    ui_->auftragsleiste->anordnen();
}

void LKController::menue_bauen() {
    QMenuBar* leiste = ui_->fenster->menuBar();
    // Alt belongs to the function-key bar: alone it must not hand the keyboard to the menu bar.
    auto* stil = new OhneAltMenue;
    stil->setParent(leiste);
    leiste->setStyle(stil);
    auto eintrag = [this](QMenu* m, const char* titel, std::function<void()> tun, QKeySequence taste = {}) {
        QAction* a = m->addAction(QString::fromUtf8(titel));
        if (!taste.isEmpty()) a->setShortcut(taste);
        connect(a, &QAction::triggered, this, std::move(tun));
        return a;
    };
    // The program's own keys (quit, settings, hide, manual) answer in every window of the program, as the
    // one menu bar of other desktops does; the rest belongs to the main window.
    auto ueberall = [](QAction* a) {
        a->setShortcutContext(Qt::ApplicationShortcut);
        return a;
    };

    QMenu* app = leiste->addMenu("Larkspan");
    eintrag(app, "Über Larkspan", [this] { ueber(); });
    app->addSeparator();
    eintrag(app, "Nach Updates suchen …", [this] { update_suchen_aktion(); });
    QAction* auto_update = app->addAction(QStringLiteral("Automatisch nach Updates suchen"));
    auto_update->setCheckable(true);
    auto_update->setChecked(!update::stand_laden().auto_aus);
    // The state file decides, not the item's own toggle.
    connect(auto_update, &QAction::triggered, this, [this, auto_update] { update_auto(auto_update); });
    eintrag(app, "Versionen im Netz …", [this] { update_seite(); });
    eintrag(app, "Protokoll anzeigen …", [this] { protokoll_zeigen(); });
    eintrag(app, "Protokoll für den Support sichern …", [this] { support_sichern(); });
    app->addSeparator();
    ueberall(eintrag(app, "Einstellungen …", [this] { einstellungen(); }, QKeySequence(Qt::CTRL | Qt::Key_Comma)));
    app->addSeparator();
    ueberall(eintrag(app, "Larkspan ausblenden", [this] { ui_->fenster->showMinimized(); }, QKeySequence(Qt::CTRL | Qt::Key_H)));
    ueberall(eintrag(app, "Larkspan beenden", [this] { befehl_ausfuehren(Befehl::beenden); }, QKeySequence(Qt::CTRL | Qt::Key_Q)));

    QMenu* bearbeiten = leiste->addMenu("Bearbeiten");
    eintrag(bearbeiten, "Widerrufen", [] { an_fokus("undo"); }, QKeySequence(Qt::CTRL | Qt::Key_Z));
    eintrag(bearbeiten, "Wiederholen", [] { an_fokus("redo"); }, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    bearbeiten->addSeparator();
    eintrag(bearbeiten, "Ausschneiden", [] { an_fokus("cut"); }, QKeySequence(Qt::CTRL | Qt::Key_X));
    eintrag(bearbeiten, "Kopieren", [] { an_fokus("copy"); }, QKeySequence(Qt::CTRL | Qt::Key_C));
    eintrag(bearbeiten, "Einsetzen", [] { an_fokus("paste"); }, QKeySequence(Qt::CTRL | Qt::Key_V));
    eintrag(bearbeiten, "Alles auswählen", [] { an_fokus("selectAll"); }, QKeySequence(Qt::CTRL | Qt::Key_A));
    bearbeiten->addSeparator();
    eintrag(bearbeiten, "Suchen …", [] { an_fokus("lkSuchen"); }, QKeySequence(Qt::CTRL | Qt::Key_F));
    eintrag(bearbeiten, "Weitersuchen", [] { an_fokus("lkWeiter"); }, QKeySequence(Qt::CTRL | Qt::Key_G));
    eintrag(bearbeiten, "Rückwärts suchen", [] { an_fokus("lkZurueck"); }, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));
    bearbeiten->addSeparator();
    eintrag(bearbeiten, "Sichern", [] { an_fokus("sichern"); }, QKeySequence(Qt::CTRL | Qt::Key_S));

    if (!befehle_menue_) befehle_menue_ = leiste->addMenu("Befehle");

    QMenu* auswahl = leiste->addMenu("Auswahl");
    eintrag(auswahl, "Alles markieren  (Strg+A)", [this] { mark_alle(); });
    eintrag(auswahl, "Markierung aufheben", [this] { mark_keine(); }, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A));
    auswahl->addSeparator();
    eintrag(auswahl, "Gruppe markieren …  (+)", [this] { mark_gruppe(); });
    eintrag(auswahl, "Gruppe abwählen …  (−)", [this] { mark_gruppe_ab(); });
    eintrag(auswahl, "Markierung umkehren  (*)", [this] { mark_umkehren(); });

    QMenu* reiter = leiste->addMenu("Reiter");
    eintrag(reiter, "Neuer Reiter", [this] { reiter_neu(aktive_seite_); }, QKeySequence(Qt::CTRL | Qt::Key_T));
    eintrag(reiter, "Reiter schließen", [this] { reiter_zu_aktion(); }, QKeySequence(Qt::CTRL | Qt::Key_W));
    reiter->addSeparator();
    eintrag(reiter, "Nächster Reiter", [this] { reiter_vor(); }, QKeySequence(Qt::CTRL | Qt::Key_Tab));
    // Shift turns Tab into Backtab on most platforms; both forms answer, the menu shows the first.
    eintrag(reiter, "Voriger Reiter", [this] { reiter_zurueck(); }, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab))
        ->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)});

    gehe_zu_ = leiste->addMenu("Gehe zu");

    QMenu* darstellung = leiste->addMenu("Darstellung");
    eintrag(darstellung, "Versteckte Dateien ein/aus", [this] { versteckte_umschalten(); },
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Period));
    eintrag(darstellung, "Neu lesen", [this] { befehl_aktion(befehle::tag(Befehl::neu_lesen)); }, QKeySequence(Qt::CTRL | Qt::Key_R));
    darstellung->addSeparator();
    QAction* groesser = eintrag(darstellung, "Schrift größer", [this] { schrift_groesser(); }, QKeySequence(Qt::CTRL | Qt::Key_Plus));
    // Strg+= is Strg++ without Shift on most keyboards.
    groesser->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    eintrag(darstellung, "Schrift kleiner", [this] { schrift_kleiner(); }, QKeySequence(Qt::CTRL | Qt::Key_Minus));
    eintrag(darstellung, "Originalgröße", [this] { schrift_normal(); }, QKeySequence(Qt::CTRL | Qt::Key_0));

    QMenu* hilfe = leiste->addMenu("Hilfe");
    ueberall(eintrag(hilfe, "Larkspan-Anleitung", [this] { cmd_hilfe(); }, QKeySequence(Qt::CTRL | Qt::Key_Question)));
    eintrag(hilfe, "Anleitung bearbeiten …", [this] { anleitung_bearbeiten(); });

    // File commands only while the main window is in front; help, view, edit and quit always.
    connect(qApp, &QApplication::focusWindowChanged, this, [this] {
        if (!ui_ || !befehle_menue_) return;
        const bool vorne = ui_->fenster->isActiveWindow();
        for (QAction* a : befehle_menue_->actions()) {
            auto b = befehle::aus_tag(a->data().toInt());
            const bool immer = b && (*b == Befehl::hilfe || *b == Befehl::ansicht || *b == Befehl::bearbeiten || *b == Befehl::beenden);
            a->setEnabled(immer || vorne);
        }
    });
}

void LKController::befehle_menue_bauen() {
    if (!befehle_menue_) return;
    befehle_menue_->clear();
    for (Befehl b : befehle::MENUE_REIHENFOLGE) {
        QAction* a = befehle_menue_->addAction(QString::fromUtf8(befehle::titel(b).data(), static_cast<qsizetype>(befehle::titel(b).size())));
        const int t = befehle::tag(b);
        a->setData(t);
        // Every bound key answers; the menu shows the first one.
        QList<QKeySequence> tasten;
        for (const FTaste& f : tasten_fuer(b)) tasten.append(f_taste(f));
        a->setShortcuts(tasten);
        // Help, view, edit and quit answer in every window; the others are switched off outside the main
        // window (see menue_bauen), so their keys stay with the window in front.
        a->setShortcutContext(Qt::ApplicationShortcut);
        connect(a, &QAction::triggered, this, [this, t] { befehl_aktion(t); });
    }
}
