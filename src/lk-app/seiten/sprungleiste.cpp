/*
 * A bar of folder buttons with a "»" button for those that don't fit. setzen copies the entries
 * and rebuilds the buttons, so that entry i belongs to button i; anordnen then shows or hides
 * buttons by width, and mehr_menue reads that hidden state to list the rest. Clicks, context menu
 * and dropped folders go out through the Empfaenger callbacks, mostly as an index, and the
 * handlers leave the list itself alone. The owner passes a changed list back in through setzen.
 */
#include "lk-app/seiten/sprungleiste.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "lk-app/orte/laufwerke.h"
#include "lk-app/plattform/texte.h"
#include "lk-app/seiten/panel.h"
#include "lk-app/seiten/symbole.h"
#include "lk-app/server/entfernt.h"
#include "lk-vfs/lib.h"

namespace sprungleiste {

namespace {

constexpr int RAND = 6;
constexpr int ABSTAND = 2;
constexpr int BREITE_HOECHSTENS = 200;
constexpr int MEHR_PLATZ = 34;

// File names are raw bytes and need not be valid UTF-8, hence the repair before conversion.
QString q(const std::string& s) { return QString::fromStdString(lk_vfs::utf8_reparieren(s)); }

QToolButton* knopf(QWidget* eltern) {
    auto* k = new QToolButton(eltern);
    k->setAutoRaise(true);  // a border only while the mouse is over it
    k->setFocusPolicy(Qt::NoFocus);
    QFont f = k->font();
    // Two points below the default but at least 8: 13 gives 11, 9 gives 8. A font sized in pixels
    // reports -1 and also ends at 8.
    f.setPointSizeF(std::max(f.pointSizeF() - 2, 8.0));
    k->setFont(f);
    k->setIconSize(QSize(14, 14));
    return k;
}

}  // namespace

// The first match wins, so home and its Downloads folder keep their own symbols whatever drive
// they lie on. With HOME unset or empty both tests are skipped. A path that is neither remote nor
// on a network, WebDAV or cloud drive gets the plain folder.
std::string bild(const std::string& pfad) {
    if (const char* h = std::getenv("HOME"); h && *h) {
        if (lk_vfs::gleicher_pfad(pfad, h)) return "house";
        if (lk_vfs::gleicher_pfad(pfad, seite::verbinden(h, "Downloads"))) return "arrow.down.circle";
    }
    if (entfernt::zerlegen(pfad)) return "globe";
    if (auto i = laufwerke::info(pfad)) {
        if (i->art == laufwerke::Art::Netz) return "server.rack";
        if (i->art == laufwerke::Art::WebDav || i->art == laufwerke::Art::Cloud) return "cloud";
    }
    return "folder";
}

// Local directories among the dragged URLs, in their order, duplicates kept. The error_code
// overload makes a missing or unreadable path count as no directory instead of throwing; null data
// gives an empty list.
std::vector<std::string> ordner_aus(const QMimeData* daten) {
    std::vector<std::string> aus;
    if (!daten) return aus;
    for (const QUrl& u : daten->urls()) {
        if (!u.isLocalFile()) continue;
        const std::string p = u.toLocalFile().toStdString();
        std::error_code ec;
        if (!p.empty() && std::filesystem::is_directory(p, ec)) aus.push_back(p);
    }
    return aus;
}

Sprungleiste::Sprungleiste(Empfaenger empfaenger, QWidget* eltern) : QWidget(eltern), empfaenger_(std::move(empfaenger)) {
    setAcceptDrops(true);
}

void Sprungleiste::setzen(const std::vector<favoriten::Favorit>& eintraege) {
    eintraege_ = eintraege;
    for (QToolButton* k : knoepfe_) delete k;
    knoepfe_.clear();
    delete mehr_knopf_;
    mehr_knopf_ = nullptr;

    const std::string hinweis = texte::linux_form("{}\n⌥-Klick: in der anderen Seite öffnen");
    for (std::size_t i = 0; i < eintraege_.size(); ++i) {
        const auto& e = eintraege_[i];
        QToolButton* k = knopf(this);
        k->setText(q(e.name));
        k->setIcon(symbole::sf(bild(e.pfad)));
        k->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // The format text is only known at run time after linux_form, so fmt::runtime is needed;
        // its {} takes the path.
        k->setToolTip(q(fmt::format(fmt::runtime(hinweis), e.pfad)));
        k->setProperty("tag", static_cast<int>(i));
        // The index is captured by value and matches the entry because each setzen creates new
        // buttons. Alt is read at the moment of the click and passed on as the second argument.
        connect(k, &QToolButton::clicked, this, [this, i] {
            if (empfaenger_.klick) empfaenger_.klick(i, QApplication::keyboardModifiers() & Qt::AltModifier);
        });
        k->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(k, &QWidget::customContextMenuRequested, this, [this, i, k](const QPoint& punkt) {
            QMenu* m = kontextmenue(i);
            // The menu is a child of the bar, so without this every right-click would leave one
            // behind until the bar goes.
            m->setAttribute(Qt::WA_DeleteOnClose);
            m->popup(k->mapToGlobal(punkt));
        });
        k->adjustSize();
        k->show();
        knoepfe_.push_back(k);
    }
    mehr_knopf_ = knopf(this);
    mehr_knopf_->setText(QStringLiteral("»"));
    mehr_knopf_->setToolTip(QStringLiteral("Weitere Sprungmarken"));
    mehr_knopf_->hide();
    connect(mehr_knopf_, &QToolButton::clicked, this, [this] { mehr(); });
    anordnen();
}

QMenu* Sprungleiste::kontextmenue(std::size_t i) {
    auto* m = new QMenu(this);
    connect(m->addAction(QStringLiteral("Umbenennen …")), &QAction::triggered, this, [this, i] {
        if (empfaenger_.umbenennen) empfaenger_.umbenennen(i);
    });
    connect(m->addAction(QStringLiteral("Entfernen")), &QAction::triggered, this, [this, i] {
        if (empfaenger_.entfernen) empfaenger_.entfernen(i);
    });
    m->addSeparator();
    connect(m->addAction(QStringLiteral("Leiste bearbeiten …")), &QAction::triggered, this, [this] {
        if (empfaenger_.bearbeiten) empfaenger_.bearbeiten();
    });
    return m;
}

// Places buttons from the left and keeps 34 points free for "»" when the sum doesn't fit. Three
// buttons of 100 need 6 + 3 * 102 = 312: at width 310 the limit drops to 276, two buttons end at
// 106 and 208, and the third would reach 310 and is hidden. At width 318 all three fit.
void Sprungleiste::anordnen() {
    const int W = width();
    int noetig = RAND;
    for (QToolButton* k : knoepfe_) noetig += k->sizeHint().width() + ABSTAND;
    const int verfuegbar = W - RAND < noetig ? W - MEHR_PLATZ : W;
    int x = RAND;
    bool alle = true;
    for (QToolButton* k : knoepfe_) {
        const int w = std::min(k->sizeHint().width(), BREITE_HOECHSTENS);
        // A hidden button leaves its room to a later, shorter one.
        if (x + w > verfuegbar) {
            k->hide();
            alle = false;
            continue;
        }
        k->setGeometry(x, 4, w, 20);
        // Brings back a button that an earlier, narrower layout had hidden.
        k->show();
        x += w + ABSTAND;
    }
    // Null until the buttons have been built, while a resize can already come in.
    if (mehr_knopf_) {
        mehr_knopf_->setGeometry(W - 30, 4, 26, 20);
        mehr_knopf_->setVisible(!alle);
    }
}

QMenu* Sprungleiste::mehr_menue() {
    auto* m = new QMenu(this);
    for (std::size_t i = 0; i < eintraege_.size() && i < knoepfe_.size(); ++i) {
        // isHidden reports the button's own state set by anordnen; isVisible would also be false
        // for all of them while the bar itself is not on screen. Each one is tested, since a
        // hidden button can stand between shown ones.
        if (!knoepfe_[i]->isHidden()) continue;
        QAction* a = m->addAction(symbole::sf(bild(eintraege_[i].pfad)), q(eintraege_[i].name));
        connect(a, &QAction::triggered, this, [this, i] {
            if (empfaenger_.klick) empfaenger_.klick(i, QApplication::keyboardModifiers() & Qt::AltModifier);
        });
    }
    return m;
}

void Sprungleiste::mehr() {
    if (!mehr_knopf_) return;
    QMenu* m = mehr_menue();
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->popup(mehr_knopf_->mapToGlobal(QPoint(0, mehr_knopf_->height() + 2)));
}

void Sprungleiste::resizeEvent(QResizeEvent*) { anordnen(); }

void Sprungleiste::dragEnterEvent(QDragEnterEvent* e) {
    if (ordner_aus(e->mimeData()).empty()) return e->ignore();
    // Link tells the drag source that nothing was moved, so it has no reason to remove the
    // folders.
    e->setDropAction(Qt::LinkAction);
    e->accept();
}

// No second look at the data: Qt sends moves after the enter event was accepted. The action is set
// again because each move event carries its own.
void Sprungleiste::dragMoveEvent(QDragMoveEvent* e) {
    e->setDropAction(Qt::LinkAction);
    e->accept();
}

// A mixed drag is accepted for its folders, so files are filtered out again here; hinzufuegen gets
// one call per folder.
void Sprungleiste::dropEvent(QDropEvent* e) {
    const auto ordner = ordner_aus(e->mimeData());
    if (ordner.empty()) return e->ignore();
    for (const auto& o : ordner)
        if (empfaenger_.hinzufuegen) empfaenger_.hinzufuegen(o);
    e->setDropAction(Qt::LinkAction);
    e->accept();
}

}  // namespace sprungleiste
