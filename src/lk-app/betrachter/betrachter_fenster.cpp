/*
 * Puts one file on screen in a window made of a toolbar band, an outline list and a web page.
 * bauen() creates the controls once; zeigen_text() then turns a text into a page, resets the
 * search and outline state and brings the window up. Later changes of mode, numbering, language or
 * search run scripts in the loaded page, and the answers come back through callbacks that can
 * arrive late. The window object filters key events and lays out the controls, calling into the
 * viewer, whose destructor deletes it. waehlt_ tells row changes made by the code from those made
 * by the user.
 */
#include "lk-app/betrachter/betrachter_fenster.h"

#include <QApplication>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "lk-app/aussehen/aussehen_stand.h"
#include "lk-app/editor/sprachmenue.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/formular/yaml_formular.h"
#include "lk-app/plattform/ereignisfilter.h"
#include "lk-app/plattform/fensterrahmen.h"
#include "lk-app/plattform/webseite.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/shell/extern_start.h"
#include "lk-vfs/lib.h"

namespace betrachter {

namespace {

// Start size, and also the reference width for the right-hand controls in resizeEvent(): changing
// it changes their distance from the right edge.
constexpr int BREITE = 900;
constexpr int HOEHE = 720;
constexpr int BAND = 36;
constexpr int SPALTE = 190;

// One hook for all viewers, created on first use, so it can be set before a viewer exists. Empty
// until bearbeiten_setzen() is called.
std::function<void(Betrachter&)>& bearbeiten_haken() {
    static std::function<void(Betrachter&)> f;
    return f;
}

std::function<void(int, bool, bool)>& ftaste_haken() {
    static std::function<void(int, bool, bool)> f;
    return f;
}

// "/a/b.md" gives "/a"; a bare "b.md" has no parent and gives "/".
std::string ordner_von(const std::string& pfad) {
    const std::filesystem::path p(pfad);
    return p.has_parent_path() ? p.parent_path().string() : std::string("/");
}

QToolButton* knopf(QWidget* eltern, const QString& text, const QString& tipp) {
    auto* k = new QToolButton(eltern);
    k->setText(text);
    k->setToolTip(tipp);
    // A click must not take the keyboard focus away from the page or the search field.
    k->setFocusPolicy(Qt::NoFocus);
    return k;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Window

LKBetrachterFenster::LKBetrachterFenster(Betrachter& b) : QWidget(nullptr, Qt::Window), b_(b) {
    // Closing just hides the window. The viewer keeps the pointer and deletes it in its
    // destructor.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(BREITE, HOEHE);
    // Installed on the application, so keys arrive here before the focused widget handles them;
    // eventFilter() must therefore sort out foreign objects itself.
    qApp->installEventFilter(this);
    // A drag moves the window through many frames; the last one is stored once it has come to rest.
    rahmen_uhr_ = new QTimer(this);
    rahmen_uhr_->setSingleShot(true);
    rahmen_uhr_->setInterval(1000);
    QObject::connect(rahmen_uhr_, &QTimer::timeout, this, [this] { b_.rahmen_sichern(); });
}

void LKBetrachterFenster::rahmen_spaeter_sichern() {
    // start() on a running timer begins the interval again: moves at 0, 300 and 600 ms lead to one
    // store at 1600 ms. Moves while the window is still hidden start nothing.
    if (isVisible()) rahmen_uhr_->start();
}

void LKBetrachterFenster::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    rahmen_spaeter_sichern();
}

void LKBetrachterFenster::closeEvent(QCloseEvent* e) {
    // Stored at once, because the delayed store of a recent move may still be pending.
    b_.rahmen_sichern();
    QWidget::closeEvent(e);
}

bool LKBetrachterFenster::eventFilter(QObject* o, QEvent* e) {
    if ((e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) || !isVisible()) return false;
    // Every object's keys pass here, the web engine's items included: only this window's own widgets count.
    QWidget* w = ereignisfilter::eigenes_widget(*this, o);
    // A popup or dialog belonging to this window is a window of its own, so its keys pass through
    // untouched.
    if (!w || w->window() != this) return false;
    if (e->type() == QEvent::ShortcutOverride) {
        // The function keys are the viewer's own here (F4 edits the file shown), before the program-wide keys
        // of the main window's menus.
        auto* k = static_cast<QKeyEvent*>(e);
        // Ctrl and Meta combinations stay with the shortcuts, while Shift and Alt are taken:
        // Shift+F3 is claimed here, Ctrl+F3 is not.
        if (k->key() < Qt::Key_F1 || k->key() > Qt::Key_F12 || (k->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
            return false;
        // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead of
        // firing a shortcut; that KeyPress then reaches taste().
        e->accept();
        return true;
    }
    return taste(static_cast<QKeyEvent*>(e), o == b_.s_.suche);
}

bool LKBetrachterFenster::taste(QKeyEvent* k, bool im_feld) {
    // Returns true when the key is used up. Shift is left out of the mask, so Shift+Return and a
    // capital "G" still count as unmodified.
    const auto mod = k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (im_feld && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !mod) {
        b_.aus_suchfeld(k->modifiers() & Qt::ShiftModifier);
        return true;
    }
    // Must stand before the general function key branch, which would hand F4 to the other hook.
    // Alt+F4 has a modifier and does go there, as (4, false, true). Without a hook the key is
    // swallowed.
    if (k->key() == Qt::Key_F4 && !mod) {
        if (bearbeiten_haken()) bearbeiten_haken()(b_);
        return true;
    }
    if (k->key() >= Qt::Key_F1 && k->key() <= Qt::Key_F12 && !(k->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        if (!ftaste_haken()) return false;
        // The Qt key codes of F1 to F12 are consecutive, so F5 gives 5.
        ftaste_haken()(k->key() - Qt::Key_F1 + 1, k->modifiers() & Qt::ShiftModifier, k->modifiers() & Qt::AltModifier);
        return true;
    }
    if (k->key() == Qt::Key_Escape && !mod) {
        b_.verbergen();
        return true;
    }
    // Inside the search field letters are text to be typed, so the one-letter commands stop here.
    if (mod || im_feld) return false;
    const QString t = k->text().toLower();
    if (t == "g") b_.taste_g();
    else if (t == "m") b_.taste_m();
    else if (t == "n") b_.taste_n();
    else if (t == "q") b_.verbergen();
    else return false;
    return true;
}

void LKBetrachterFenster::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const int w = width();
    // Keeps a control at a fixed distance from the right edge. The number subtracted from BREITE
    // in the calls is the control's right edge at standard width: the search field has 900 - 606 =
    // 294 to its right, so x is 430 in a 900 wide window and 630 in an 1100 wide one. The null
    // checks cover a resize that comes before bauen() has created the controls.
    auto rechts = [w](QWidget* x, int abstand, int y, int breite, int hoehe) {
        if (x) x->setGeometry(w - abstand - breite, y, breite, hoehe);
    };
    const auto& s = b_.s_;
    // The toolbar band of the original frames (measured from the bottom of a 720-point content).
    if (s.gliederung) s.gliederung->setGeometry(8, 5, 30, 26);
    if (s.text) s.text->setGeometry(44, 6, 70, 24);
    if (s.markdown) s.markdown->setGeometry(114, 6, 70, 24);
    if (s.nummern) s.nummern->setGeometry(194, 7, 122, 22);
    if (s.sprache) s.sprache->setGeometry(318, 6, 108, 24);
    rechts(s.suche, BREITE - 606, 6, 176, 24);
    rechts(s.ergebnis, BREITE - 684, 9, 74, 18);
    rechts(s.zurueck, BREITE - 716, 6, 28, 24);
    rechts(s.weiter, BREITE - 744, 6, 28, 24);
    rechts(s.nur_treffer, BREITE - 850, 7, 100, 22);
    rechts(s.teilen, BREITE - 892, 4, 36, 28);
    // The list and the page depend on the height and on the outline state as well, so their
    // geometry is worked out there.
    b_.gliederung_anordnen();
    rahmen_spaeter_sichern();
}

// ---------------------------------------------------------------------------------------------------------
// Building

void Betrachter::bearbeiten_setzen(std::function<void(Betrachter&)> f) { bearbeiten_haken() = std::move(f); }

void Betrachter::ftaste_setzen(std::function<void(int, bool, bool)> f) { ftaste_haken() = std::move(f); }

std::shared_ptr<Betrachter> Betrachter::neu() {
    // The private constructor rules out make_shared. The object has to be owned by a shared_ptr
    // because the late callbacks rely on weak_from_this().
    std::shared_ptr<Betrachter> b(new Betrachter());
    b->bauen();
    return b;
}

namespace {
// The viewer whose window the remembered frame belongs to: one window at a time, so that two open viewers do
// not overwrite each other's frame.
Betrachter*& rahmen_halter() {
    static Betrachter* b = nullptr;
    return b;
}
}  // namespace

bool Betrachter::haelt_rahmen() const { return rahmen_halter() == this; }

void Betrachter::rahmen_sichern() {
    if (haelt_rahmen()) fensterrahmen::sichern(*fenster_, RAHMEN_NAME);
}

Betrachter::~Betrachter() {
    // The frame is read from the window, so it must be stored before the window is deleted.
    // Clearing the holder lets the next viewer built take over the frame; viewers already open do
    // not claim it.
    if (haelt_rahmen()) {
        rahmen_sichern();
        rahmen_halter() = nullptr;
    }
    if (takt_) takt_->stop();
    // The page goes before the window in which its widget was created; deleting the window then
    // takes the controls and timers along.
    seite_.reset();
    delete fenster_;
}

void Betrachter::bauen() {
    fenster_ = new LKBetrachterFenster(*this);
    QWidget* f = fenster_;
    f->setWindowTitle("Betrachter");
    // A centred position to begin with, before a remembered frame is loaded at the end.
    if (QScreen* sc = QGuiApplication::primaryScreen()) {
        const QRect r = sc->availableGeometry();
        f->move(r.center() - QPoint(BREITE / 2, HOEHE / 2));
    }
    const auto wert = yaml_formular::zustand_wert("f3_gliederung");
    // The outline is on unless "nein" was stored, so a missing entry means on.
    gliederung_an_ = !wert || *wert != "nein";

    s_.gliederung = knopf(f, QString(), "Gliederung der Überschriften ein/aus (G)");
    s_.gliederung->setIcon(QIcon::fromTheme("view-list-tree", QIcon::fromTheme("format-justify-left")));
    if (s_.gliederung->icon().isNull()) s_.gliederung->setText("☰");
    s_.gliederung->setCheckable(true);
    s_.gliederung->setAccessibleName("Gliederung");
    // The button has already flipped itself when this runs. With the outline on, a click reports
    // false, which differs from the state, and taste_g() switches it off. Without Markdown the
    // button is put back to the stored state.
    QObject::connect(s_.gliederung, &QToolButton::clicked, f, [this](bool an) {
        if (an == gliederung_an_ || !ist_markdown_) {
            s_.gliederung->setChecked(gliederung_an_);
            return;
        }
        taste_g();
    });

    s_.text = knopf(f, "Text", "Markdown gerendert oder als Text (M)");
    s_.markdown = knopf(f, "Markdown", "Markdown gerendert oder als Text (M)");
    s_.modus = new QButtonGroup(f);
    for (auto* k : {s_.text, s_.markdown}) {
        k->setCheckable(true);
        s_.modus->addButton(k);
    }
    s_.modus->setExclusive(true);
    // buttonClicked and the check boxes' clicked come from user clicks, not from setChecked(), so
    // steuer_setzen() can update the controls without landing in modus_geklickt() again.
    QObject::connect(s_.modus, &QButtonGroup::buttonClicked, f, [this](QAbstractButton*) { modus_geklickt(); });

    s_.nummern = new QCheckBox("Zeilennummern", f);
    s_.nummern->setToolTip("Zeilennummern ein/aus (N)");
    s_.nummern->setFocusPolicy(Qt::NoFocus);
    QObject::connect(s_.nummern, &QCheckBox::clicked, f, [this](bool) { modus_geklickt(); });

    s_.sprache = knopf(f, "Text ▾", QString());
    s_.sprache->setAccessibleName("Sprache");
    s_.sprache->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QObject::connect(s_.sprache, &QToolButton::clicked, f, [this] { sprache_menue(); });

    s_.suche = new QLineEdit(f);
    s_.suche->setPlaceholderText("Suchen (Strg+F)");
    s_.suche->setClearButtonEnabled(true);
    // textEdited is not sent for clear() called from code, so loading another file does not start
    // a search.
    QObject::connect(s_.suche, &QLineEdit::textEdited, f, [this](const QString&) { aus_suchfeld(false); });

    s_.ergebnis = new QLabel(f);
    s_.ergebnis->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    s_.ergebnis->setForegroundRole(QPalette::PlaceholderText);

    const QString pfeile = "Voriger (⇧Strg+G) und nächster Treffer (Strg+G)";
    s_.zurueck = knopf(f, "‹", pfeile);
    s_.weiter = knopf(f, "›", pfeile);
    QObject::connect(s_.zurueck, &QToolButton::clicked, f, [this] { suchen(-1); });
    QObject::connect(s_.weiter, &QToolButton::clicked, f, [this] { suchen(1); });

    s_.nur_treffer = new QCheckBox("Nur Treffer", f);
    s_.nur_treffer->setToolTip("Nur Zeilen mit Treffern zeigen");
    s_.nur_treffer->setFocusPolicy(Qt::NoFocus);
    // The query is unchanged and the step is 0, so the script keeps the current hit and just
    // switches the filter class.
    QObject::connect(s_.nur_treffer, &QCheckBox::clicked, f, [this](bool) { suchen(0); });

    s_.teilen = knopf(f, QString(), "Teilen");
    s_.teilen->setIcon(QIcon::fromTheme("document-send", QIcon::fromTheme("emblem-shared")));
    if (s_.teilen->icon().isNull()) s_.teilen->setText("⇪");
    s_.teilen->setAccessibleName("Teilen");
    QObject::connect(s_.teilen, &QToolButton::clicked, f, [this] { teilen(); });

    s_.liste = new QListWidget(f);
    s_.liste->setUniformItemSizes(true);
    s_.liste->setFrameShape(QFrame::NoFrame);
    s_.liste->hide();
    QObject::connect(s_.liste, &QListWidget::currentRowChanged, f, [this](int z) {
        // Without this check, rows selected while following the scroll position would make the
        // page jump.
        if (!waehlt_) gliederung_gewaehlt(z);
    });

    seite_ = webseite::neu(f);
    s_.web = seite_->widget();

    auto* suchen_k = new QShortcut(QKeySequence::Find, f);
    QObject::connect(suchen_k, &QShortcut::activated, f, [this] { suchfeld_fokus(); });
    auto* weiter_k = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), f);
    QObject::connect(weiter_k, &QShortcut::activated, f, [this] { suchen(1); });
    auto* zurueck_k = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G), f);
    QObject::connect(zurueck_k, &QShortcut::activated, f, [this] { suchen(-1); });

    // The outline follows the scroll position; the timer dies with the window, which the viewer owns.
    takt_ = new QTimer(f);
    takt_->setInterval(500);
    QObject::connect(takt_, &QTimer::timeout, f, [this] { gliederung_abfragen(); });
    takt_->start();
    steuer_setzen();
    fenster_->resize(BREITE, HOEHE);
    // Comes last, so that a remembered frame wins over the centred default. A second viewer finds
    // the holder taken and keeps the default.
    if (!rahmen_halter()) {
        rahmen_halter() = this;
        fensterrahmen::laden(*fenster_, RAHMEN_NAME);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Showing

std::expected<void, std::string> Betrachter::zeigen(const std::string& pfad, bool ist_md, std::string titel) {
    // No size limit: the whole file is read, and colouring has its own limit.
    auto inhalt = lesen(pfad, std::numeric_limits<std::size_t>::max());
    // EINVAL gets its own wording; other errors show the system's text for the code.
    if (!inhalt && inhalt.error() == EINVAL) return std::unexpected(fmt::format("{}: keine gewöhnliche Datei", pfad));
    if (!inhalt) return std::unexpected(fmt::format("{}: {}", pfad, lk_vfs::IoFehler::aus_errno(inhalt.error()).text));
    // No separate Markdown source is passed, so the outline comes from the shown text itself.
    zeigen_text(pfad, lk_vfs::utf8_reparieren(*inhalt), ist_md, std::nullopt, std::move(titel));
    return {};
}

void Betrachter::zeigen_text(const std::string& pfad, std::string text, bool ist_md, std::optional<std::string> md_quelle,
                             std::string titel) {
    // The mode and numbering flags are not touched here, so they carry over from one file to the
    // next.
    ist_markdown_ = ist_md;
    auto e = einstellungen::laden();
    static const std::map<std::string, std::string> leer;
    // If the settings cannot be loaded, the empty map stands in and the file is still shown.
    sprache_ = editor::sprache::art(pfad, text, e ? e->editor.sprachen : leer);
    const Faerbung f = faerbung(text, sprache_);
    SeitenDaten d;
    d.text = text;
    if (md_quelle) d.md_quelle = *md_quelle;
    d.ist_markdown = ist_markdown_;
    d.markdown_modus = markdown_modus_;
    d.nummern = nummern_;
    // Just a pointer to the spans in f, so f must live until betrachter::seite() has built the
    // page.
    d.spannen = &f.spannen;
    const std::string schrift = aussehen::ansicht_css();
    d.schrift = schrift;
    auto teile = in_teilen(betrachter::seite(d));
    seite_->laden(teile.seite, ordner_von(pfad), std::move(teile.nachladen));
    // Moved from only now, since language detection, colouring and the page all read the text
    // before this point.
    text_ = std::move(text);
    md_quelle_ = std::move(md_quelle);
    pfad_ = pfad;
    s_.suche->clear();
    s_.ergebnis->clear();
    // The old marks vanished with the old page, so the next search has to count as a new one even
    // for the same words.
    letzte_suche_.reset();
    const std::string name = std::filesystem::path(pfad).filename().string();
    fenster_->setWindowTitle(QString::fromStdString(lk_vfs::utf8_reparieren(name)));
    info_ = info_text(text_, titel.empty() ? pfad : titel);
    // The title is rebuilt without a section. A leftover value would make abschnitt_zeigen()
    // return early if the new file has a section of the same name.
    abschnitt_.clear();
    sprache_anzeigen(f.zu_gross, std::nullopt);
    steuer_setzen();

    // The outline: the Markdown source's headings, with the lines of the shown text when both agree.
    gliederung_.clear();
    if (ist_markdown_) {
        gliederung_ = md_gliederung(md_quelle_.value_or(text_));
        if (md_quelle_ && *md_quelle_ != text_) {
            const auto im_text = md_gliederung(text_);
            // Headings are matched by position, so line numbers are taken over just when both
            // texts have equally many. Otherwise the lines of the source stay.
            if (im_text.size() == gliederung_.size())
                for (std::size_t i = 0; i < gliederung_.size(); ++i) {
                    gliederung_[i].zeile = im_text[i].zeile;
                    gliederung_[i].ende = im_text[i].ende;
                }
        }
    }
    // Drops the follow state of the previous file, whose row numbers mean nothing in the new list.
    folgen_ = Folgen{};
    // Clearing and filling the list can change the current row; the flag keeps that from scrolling
    // the page.
    waehlt_ = true;
    s_.liste->clear();
    for (const auto& u : gliederung_) {
        auto* z = new QListWidgetItem(QString::fromStdString(gliederung_zeile(u)), s_.liste);
        z->setSizeHint(QSize(186, 20));
    }
    s_.liste->setCurrentRow(-1);
    waehlt_ = false;
    gliederung_anordnen();

    fenster_->show();
    fenster_->raise();
    fenster_->activateWindow();
    // The page gets the focus so that G, M, N and Q act as commands instead of landing in the
    // search field.
    s_.web->setFocus();
}

void Betrachter::steuer_setzen() {
    // Mode and outline buttons make sense for Markdown alone; numbering stays available for other
    // files.
    s_.text->setEnabled(ist_markdown_);
    s_.markdown->setEnabled(ist_markdown_);
    (ist_markdown_ && markdown_modus_ ? s_.markdown : s_.text)->setChecked(true);
    s_.nummern->setChecked(nummern_);
    s_.gliederung->setEnabled(ist_markdown_);
    s_.gliederung->setChecked(gliederung_an_);
}

void Betrachter::anwenden() {
    // Switches classes on the loaded page, so there is no reload. Markdown mode is passed on only
    // for a Markdown file, whatever the flag says.
    seite_->ausfuehren(klassen_skript(ist_markdown_ && markdown_modus_, nummern_), nullptr);
    steuer_setzen();
    // The two modes show different boxes. Forgetting the last query makes suchen() report it as
    // new, so the hits are marked in the box now visible, starting at the first.
    if (letzte_suche_) {
        letzte_suche_.reset();
        suchen(0);
    }
}

void Betrachter::modus_geklickt() {
    // The exclusive button group has already moved the check mark, so the controls hold the new
    // state.
    markdown_modus_ = s_.markdown->isChecked();
    nummern_ = s_.nummern->isChecked();
    anwenden();
}

void Betrachter::taste_g() {
    if (!ist_markdown_) return;
    gliederung_an_ = !gliederung_an_;
    // The choice is stored and read back by bauen(), so viewers built later start with it.
    yaml_formular::zustand_setzen("f3_gliederung", gliederung_an_ ? "ja" : "nein");
    gliederung_anordnen();
}

void Betrachter::taste_m() {
    if (!ist_markdown_) return;
    markdown_modus_ = !markdown_modus_;
    anwenden();
}

void Betrachter::taste_n() {
    nummern_ = !nummern_;
    anwenden();
}

void Betrachter::verbergen() {
    // Hiding sends no close event, so the frame is stored here.
    rahmen_sichern();
    fenster_->hide();
}

void Betrachter::suchfeld_fokus() {
    fenster_->show();
    fenster_->raise();
    fenster_->activateWindow();
    s_.suche->setFocus();
    s_.suche->selectAll();
}

// ---------------------------------------------------------------------------------------------------------
// Search

void Betrachter::aus_suchfeld(bool umschalt) {
    const std::string q = s_.suche->text().toStdString();
    // Typing has already searched for the words, so Return finds them unchanged and steps on:
    // after typing "foo", Return goes from hit 1 to hit 2, Shift+Return to the last one.
    if (letzte_suche_ && q == *letzte_suche_) suchen(umschalt ? -1 : 1);
    else suchen(0);
}

void Betrachter::suchen(int schritt) {
    const std::string q = s_.suche->text().toStdString();
    const bool neu = !letzte_suche_ || q != *letzte_suche_;
    letzte_suche_ = q;
    // The answer can arrive after the window and its label are gone; the QPointer is then null. No
    // answer empties the label.
    QPointer<QLabel> etikett(s_.ergebnis);
    seite_->ausfuehren(such_aufruf(q, schritt, s_.nur_treffer->isChecked(), neu), [etikett](std::optional<std::string> r) {
        if (etikett) etikett->setText(r ? QString::fromStdString(*r) : QString());
    });
}

// ---------------------------------------------------------------------------------------------------------
// Sharing: the desktop has no share sheet; the menu offers what a file can be handed on with.

void Betrachter::teilen() {
    auto* m = new QMenu(fenster_);
    // popup() returns at once, so the menu must outlive this method and frees itself on closing.
    m->setAttribute(Qt::WA_DeleteOnClose);
    const QString p = QString::fromStdString(pfad_);
    // The actions hold copies of the path as it was when the menu opened, not a reference to the
    // member.
    m->addAction("Mit Standardprogramm öffnen", [pfad = pfad_] {
        extern_start::starten("/usr/bin/xdg-open", {pfad}, "", [](std::string) {});
    });
    m->addAction("Pfad kopieren", [p] { QApplication::clipboard()->setText(p); });
    m->addAction("Datei kopieren", [p] {
        auto* d = new QMimeData;
        d->setUrls({QUrl::fromLocalFile(p)});
        // The clipboard takes ownership of the object, so it is not deleted here.
        QApplication::clipboard()->setMimeData(d);
    });
    m->popup(s_.teilen->mapToGlobal(QPoint(0, s_.teilen->height())));
}

// ---------------------------------------------------------------------------------------------------------
// Language

void Betrachter::sprache_anzeigen(bool zu_gross, const std::optional<std::string>& hinweis) {
    const std::string name = sprache_.name();
    s_.sprache->setText(QString::fromStdString(fmt::format("{} ▾", name)));
    s_.sprache->setToolTip(QString::fromStdString(fmt::format("Sprache: {} – Klick wählt eine andere für dieses Fenster", name)));
    // Starts from the bare info line, so notes from earlier calls do not pile up.
    std::string u = info_;
    if (zu_gross) u += "  –  ohne Färbung (zu groß)";
    if (hinweis) u += "  –  " + *hinweis;
    untertitel_setzen(std::move(u));
}

void Betrachter::untertitel_setzen(std::string text) {
    untertitel_ = std::move(text);
    const std::string name = lk_vfs::utf8_reparieren(std::filesystem::path(pfad_).filename().string());
    fenster_->setWindowTitle(QString::fromStdString(name.empty() ? untertitel_ : fmt::format("{}  —  {}", name, untertitel_)));
}

void Betrachter::sprache_menue() {
    // The menu is a member of the viewer; a shared_ptr in its callbacks would be a cycle that
    // keeps the viewer alive for good.
    std::weak_ptr<Betrachter> schwach = weak_from_this();
    auto menue = editor::sprachmenue::bauen(
        sprache_.name(), pfad_,
        [schwach](std::size_t i) {
            if (auto b = schwach.lock()) b->sprache_waehlen(i);
        },
        [schwach] {
            if (auto b = schwach.lock()) b->sprache_merken();
        },
        fenster_);
    // The menu reports its choice as an index into this list, so the list is kept until the next
    // menu is built.
    sprachliste_ = std::move(menue.arten);
    letztes_menue = std::move(menue.menue);
    // The menu is built even for a hidden window but pops up only over a visible one.
    if (letztes_menue && fenster_->isVisible())
        letztes_menue->popup(s_.sprache->mapToGlobal(QPoint(0, s_.sprache->height() + 2)));
}

void Betrachter::sprache_waehlen(std::size_t index) {
    if (index >= sprachliste_.size()) return;
    sprache_ = sprachliste_[index];
    const Faerbung f = faerbung(text_, sprache_);
    // Replaces the content of the text box alone; a rendered Markdown box stays as it is.
    seite_->ausfuehren(fmt::format("document.getElementById('text').innerHTML = {};", js_text(text_html(text_, f.spannen))),
                       nullptr);
    sprache_anzeigen(f.zu_gross, std::nullopt);
    // The search marks sat in the replaced nodes, so the search runs again as a new one.
    if (letzte_suche_) {
        letzte_suche_.reset();
        suchen(0);
    }
}

void Betrachter::sprache_merken() {
    auto r = editor::sprachmenue::merken(pfad_, sprache_.name());
    if (!r) {
        dialoge::Dialogfrage q;
        q.titel = "Sprache nicht gemerkt";
        q.nachricht = r.error();
        q.knoepfe = {"OK"};
        dialoge::fragen(q);
        return;
    }
    auto sprache = editor::sprache::aus_art(sprache_, text_);
    // The lower of the two limits decides: with faerben_bis() at 1000 and a higher FAERBEN_GRENZE,
    // 1001 bytes already count as too large.
    const bool zu_gross = sprache && text_.size() > std::min(sprache->faerben_bis(), FAERBEN_GRENZE);
    sprache_anzeigen(zu_gross, fmt::format("gemerkt: editor.sprachen → {}", r->second));
}

// ---------------------------------------------------------------------------------------------------------
// Outline

void Betrachter::gliederung_anordnen() {
    // A resize can come in while bauen() has not yet created the page.
    if (!fenster_ || !s_.web) return;
    const int w = fenster_->width();
    const int h = fenster_->height();
    const bool zeigen = ist_markdown_ && gliederung_an_ && !gliederung_.empty();
    const int hoehe = std::max(h - BAND, 10);
    s_.liste->setGeometry(0, BAND, SPALTE, hoehe);
    s_.liste->setVisible(zeigen);
    // With the list shown the page starts at 191, leaving one pixel between them; in a 900 wide
    // window it is 709 wide. The lower bounds keep sizes positive in a tiny window.
    const int x = zeigen ? SPALTE + 1 : 0;
    s_.web->setGeometry(x, BAND, std::max(w - x, 50), hoehe);
    s_.gliederung->setEnabled(ist_markdown_);
    s_.gliederung->setChecked(gliederung_an_);
}

void Betrachter::gliederung_abfragen() {
    // Runs at each timer tick, so it leaves early when there is no outline to follow.
    if (!ist_markdown_ || !gliederung_an_ || gliederung_.empty() || !fenster_->isVisible()) return;
    std::weak_ptr<Betrachter> schwach = weak_from_this();
    seite_->ausfuehren(std::string(POSITIONS_SKRIPT), [schwach](std::optional<std::string> r) {
        if (auto b = schwach.lock()) b->gliederung_folgen(r.value_or(std::string()));
    });
}

void Betrachter::gliederung_folgen(const std::string& p) {
    const auto pos = position_lesen(p);
    if (!pos) return;
    const auto ziel = folgen(folgen_, *pos, gliederung_);
    // The selection follows the page here; the flag keeps it from steering the page in return.
    waehlt_ = true;
    const int jetzt = s_.liste->currentRow();
    if (!ziel) {
        if (jetzt >= 0) s_.liste->setCurrentRow(-1);
    } else if (jetzt != static_cast<int>(*ziel)) {
        s_.liste->setCurrentRow(static_cast<int>(*ziel));
        if (auto* z = s_.liste->item(static_cast<int>(*ziel))) s_.liste->scrollToItem(z);
    }
    waehlt_ = false;
    // Without a target the empty title brings back the plain info line.
    abschnitt_zeigen(ziel && *ziel < gliederung_.size() ? gliederung_[*ziel].titel : std::string());
}

void Betrachter::gliederung_gewaehlt(int zeile) {
    // Row -1 means that nothing is selected.
    if (zeile < 0) return;
    const auto r = static_cast<std::size_t>(zeile);
    // The rendered page has an anchor for the heading number; the text view is reached by line
    // number.
    if (ist_markdown_ && markdown_modus_) seite_->ausfuehren(sprung_anker(r), nullptr);
    else if (r < gliederung_.size()) seite_->ausfuehren(sprung_zeile(gliederung_[r].zeile), nullptr);
    else return;
    // Records the click for folgen(), which gets this state with the next polled position.
    folgen_.gewaehlt = r;
    folgen_.zustand = 0;
    abschnitt_zeigen(r < gliederung_.size() ? gliederung_[r].titel : std::string());
}

void Betrachter::abschnitt_zeigen(const std::string& titel) {
    // Polling brings the same section again and again; the title is touched only when it changes.
    if (abschnitt_ == titel) return;
    abschnitt_ = titel;
    untertitel_setzen(titel.empty() ? info_ : fmt::format("{}  –  § {}", info_, titel));
}

}  // namespace betrachter
