/*
 * A non-modal dialog that edits its own list, liste_, in a table. The table model holds no
 * entries: it reads liste_ through the closures set up in the constructor, so a change to the list
 * must be followed by modell_->neu(). Buttons, double-click, sort menu and drag and drop all
 * change liste_ directly and then go through geaendert, which resets the model, sets the selection
 * and passes on a copy of the list. Lists from outside come in through zeigen and auffrischen,
 * which do not call the callback.
 */
#include "lk-app/orte/favoritenfenster.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "lk-app/orte/ordnungstabelle.h"
#include "lk-app/plattform/qtext.h"
#include "lk-app/plattform/texte.h"
#include "lk-app/seiten/trenner.h"
#include "lk-app/shell/dialoge.h"
#include "lk-vfs/lib.h"

namespace favoritenfenster {

namespace {

constexpr const char* MIME = "application/x-larkspan-favorit";

using qtext::qs_repariert;

// Comparator for one tag: odd tags sort upwards, even ones downwards. Equal entries give false
// both ways round, as std::stable_sort requires, and so keep their order. Turning the downward
// case into "not less" would break that.
bool vor(const favoriten::Favorit& a, const favoriten::Favorit& b, int tag) {
    const bool ab = tag % 2 == 0;
    switch (tag) {
    case 1:
    case 2: {
        const auto o = lk_vfs::natuerlich(a.name, b.name);
        return ab ? o > 0 : o < 0;
    }
    case 3:
    case 4: {
        const auto o = lk_vfs::natuerlich(a.pfad, b.pfad);
        return ab ? o > 0 : o < 0;
    }
    default:
        // Without a date last, in both directions.
        if (!a.angelegt || !b.angelegt) return a.angelegt && !b.angelegt;
        // Dates are compared as plain strings. For the year-month-day form that favoriten::heute
        // produces, this is also their order in time.
        return ab ? *a.angelegt > *b.angelegt : *a.angelegt < *b.angelegt;
    }
}

}  // namespace

void sortieren(Liste& liste, int tag) {
    if (tag < 1 || tag > 6) return;
    auto anfang = liste.begin();
    // Each pass sorts the run up to the next separator and then steps over it. With tag 1, the
    // names B, A, separator, D, C become A, B, separator, C, D. Two separators in a row just give
    // an empty run; at the end of the list there is nothing to step over.
    while (anfang != liste.end()) {
        auto ende = std::find_if(anfang, liste.end(), [](const favoriten::Favorit& f) { return f.ist_trenner(); });
        std::stable_sort(anfang, ende, [tag](const auto& a, const auto& b) { return vor(a, b, tag); });
        anfang = ende == liste.end() ? ende : ende + 1;
    }
}

std::string zelltext(const favoriten::Favorit& f, int spalte) {
    if (f.ist_trenner()) {
        if (spalte == 0) return trenner::anzeige(f.beschriftung);
        return spalte == 1 ? "Trenner" : "";
    }
    if (spalte == 0) return f.name;
    if (spalte == 1) return favoriten::kurz(f.pfad);
    return f.angelegt.value_or("");
}

FavoritenFenster::FavoritenFenster(std::function<void(const Liste&)> uebernehmen, QWidget* eltern)
    : QDialog(eltern), uebernehmen_(std::move(uebernehmen)) {
    setWindowTitle(QStringLiteral("Favoriten verwalten"));
    // The rest of the program stays usable while the window is open, so the list can change
    // elsewhere; auffrischen takes in such changes.
    setModal(false);
    resize(780, 340);
    setMinimumSize(772, 220);
    auto* aussen = new QVBoxLayout(this);
    auto* hinweis = new QLabel(qs_repariert(texte::linux_form(
        "Ziehen oder ↑ ↓ zum Sortieren. Die ersten neun erreichst du mit ⌃1 bis ⌃9, Trenner zählen nicht mit.")));
    QFont klein = hinweis->font();
    klein.setPointSizeF(klein.pointSizeF() * 0.85);
    hinweis->setFont(klein);
    // Disabling the label only greys it, using the palette's colour for disabled text.
    hinweis->setEnabled(false);
    aussen->addWidget(hinweis);

    ordnungstabelle::Modell::Quelle quelle;
    quelle.spalten = 3;
    quelle.art = QString::fromLatin1(MIME);
    quelle.anzahl = [this] { return liste_.size(); };
    quelle.titel = [](int s) { return QString::fromUtf8(s == 0 ? "Name" : s == 1 ? "Pfad" : "Angelegt"); };
    // Runs whenever the view asks for a cell and indexes liste_ unchecked, so the model's row
    // count and the list must agree.
    quelle.daten = [this](std::size_t zeile, int spalte, int rolle) -> QVariant {
        const auto& e = liste_[zeile];
        if (rolle == Qt::DisplayRole) return qs_repariert(zelltext(e, spalte));
        // The cell shows the path shortened by favoriten::kurz; the tooltip gives it in full.
        if (rolle == Qt::ToolTipRole && spalte == 1 && !e.ist_trenner()) return qs_repariert(e.pfad);
        if (rolle == Qt::FontRole && spalte == 0 && e.ist_trenner()) {
            QFont schrift;
            schrift.setItalic(true);
            return schrift;
        }
        return {};
    };
    quelle.ablegen = [this](std::size_t von, std::size_t zeile) { ablegen(von, zeile); };
    modell_ = new ordnungstabelle::Modell(std::move(quelle), this);
    tabelle_ = ordnungstabelle::tabelle(this, modell_);
    tabelle_->setColumnWidth(0, 150);
    tabelle_->setColumnWidth(1, 300);
    connect(tabelle_, &QTableView::doubleClicked, this, [this] { umbenennen(); });
    aussen->addWidget(tabelle_, 1);

    auto* unten = new QHBoxLayout;
    auto knopf = [&](const char* titel, auto tun) {
        auto* k = new QPushButton(QString::fromUtf8(titel), this);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then
        // press the focused one. With this off, "Fertig" remains the default button.
        k->setAutoDefault(false);
        connect(k, &QPushButton::clicked, this, tun);
        unten->addWidget(k);
        return k;
    };
    knopf("↑", [this] { schieben(-1); });
    knopf("↓", [this] { schieben(1); });
    knopf("Umbenennen …", [this] { umbenennen(); });
    knopf("Entfernen", [this] { entfernen(); });
    knopf("Trenner einfügen", [this] { trenner_einfuegen(); });
    // The numbers are the tags that sortieren and vor understand; a new order needs a case in vor
    // and a wider range check in both sortieren and sortieren_nach.
    auto* sortieren_knopf = ordnungstabelle::sortiermenue(
        this,
        qs_repariert(texte::linux_form(
            "Favoriten einmal umordnen, je Gruppe zwischen den Trennern; ⌃1 bis ⌃9 folgen der neuen Reihenfolge.")),
        {{1, "Name A–Z"}, {2, "Name Z–A"}, {0, nullptr}, {3, "Pfad A–Z"}, {4, "Pfad Z–A"}, {0, nullptr},
         {5, "Angelegt: älteste zuerst"}, {6, "Angelegt: neueste zuerst"}},
        [this](int tag) { sortieren_nach(tag); });
    unten->addWidget(sortieren_knopf);
    unten->addStretch(1);
    auto* fertig = knopf("Fertig", [this] { hide(); });
    fertig->setDefault(true);
    aussen->addLayout(unten);
}

FavoritenFenster::~FavoritenFenster() = default;

void FavoritenFenster::zeigen(const Liste& liste) {
    liste_ = liste;
    modell_->neu();
    if (!liste_.empty() && !gewaehlt()) waehlen(0);
    show();
    raise();
    activateWindow();
    tabelle_->setFocus();
}

void FavoritenFenster::auffrischen(const Liste& liste) {
    // An unchanged list, such as the window's own change coming back, must not reset the model and
    // disturb the selection.
    if (liste == liste_) return;
    // The selection is read before the model is reset. It is kept by row number, not by entry:
    // with row 4 selected and a new list of three entries, row 2 is selected.
    const auto w = gewaehlt();
    liste_ = liste;
    modell_->neu();
    if (w && !liste_.empty()) waehlen(std::min(*w, liste_.size() - 1));
}

std::optional<std::size_t> FavoritenFenster::gewaehlt() const { return ordnungstabelle::gewaehlt(tabelle_); }

void FavoritenFenster::waehlen(std::size_t zeile) { ordnungstabelle::waehlen(tabelle_, zeile); }

// The common end of every edit. The model is reset first, so that the row to select exists in it.
// The callback comes last and gets a copy, so it may call auffrischen and replace liste_ without
// changing its own argument.
void FavoritenFenster::geaendert(std::optional<std::size_t> waehle) {
    modell_->neu();
    if (waehle) waehlen(*waehle);
    if (uebernehmen_) uebernehmen_(Liste(liste_));
}

void FavoritenFenster::schieben(int schritt) {
    const auto w = gewaehlt();
    if (!w) return;
    // Signed arithmetic, so that moving row 0 up gives -1 and is refused instead of wrapping round
    // to a huge index.
    const auto ziel = static_cast<std::ptrdiff_t>(*w) + schritt;
    if (ziel < 0 || ziel >= static_cast<std::ptrdiff_t>(liste_.size())) return;
    favoriten::verschieben(liste_, *w, static_cast<std::size_t>(ziel));
    geaendert(static_cast<std::size_t>(ziel));
}

void FavoritenFenster::umbenennen() {
    const auto w = gewaehlt();
    if (!w) return;
    // A copy, not a reference: liste_ may be replaced while a dialog is open. For the same reason
    // the row is checked against the list's size again after each dialog.
    const favoriten::Favorit f = liste_[*w];
    if (!f.ist_trenner()) {
        auto name = dialoge::name_abfragen("Favorit umbenennen", f.pfad, f.name, "Umbenennen");
        if (!name || *w >= liste_.size()) return;
        liste_[*w].name = *name;
        return geaendert(*w);
    }
    dialoge::Dialogfrage frage;
    frage.titel = "Trenner beschriften";
    frage.nachricht = "Kleine graue Überschrift unter der Linie im Menü. Leer: nur die Linie.";
    frage.vorgabe = f.beschriftung.value_or("");
    frage.knoepfe = {"Übernehmen", "Abbrechen"};
    const auto a = dialoge::fragen(frage);
    // Button 0 is "Übernehmen", the first in knoepfe; any other answer leaves the label alone.
    if (a.knopf != 0 || *w >= liste_.size()) return;
    // An emptied label is stored as an empty string, which favoriten::zeilen leaves out when
    // writing.
    liste_[*w].beschriftung = QString::fromStdString(a.text.value_or("")).trimmed().toStdString();
    geaendert(*w);
}

void FavoritenFenster::trenner_einfuegen() {
    favoriten::Favorit t{.art = std::string("trenner"), .beschriftung = std::string()};
    const auto w = gewaehlt();
    // The separator goes below the selected row, or to the end when none is selected: with row 2
    // selected it becomes row 3, and is then selected itself.
    const std::size_t stelle = w ? *w + 1 : liste_.size();
    liste_.insert(liste_.begin() + static_cast<std::ptrdiff_t>(stelle), std::move(t));
    geaendert(stelle);
}

void FavoritenFenster::entfernen() {
    const auto w = gewaehlt();
    if (!w) return;
    liste_.erase(liste_.begin() + static_cast<std::ptrdiff_t>(*w));
    if (liste_.empty()) return geaendert(std::nullopt);
    // The same row number now holds the next entry. After removing row 4 of five entries, min(4,
    // 3) selects the new last row.
    geaendert(std::min(*w, liste_.size() - 1));
}

void FavoritenFenster::sortieren_nach(int tag) {
    if (tag < 1 || tag > 6) return;
    std::optional<favoriten::Favorit> vorher;
    // Sorting changes row numbers, so the selected entry is remembered by value and looked up
    // afterwards. Among identical entries the first one gets selected.
    if (auto w = gewaehlt()) vorher = liste_[*w];
    sortieren(liste_, tag);
    std::optional<std::size_t> neu;
    if (vorher)
        if (auto it = std::find(liste_.begin(), liste_.end(), *vorher); it != liste_.end())
            neu = static_cast<std::size_t>(it - liste_.begin());
    if (!neu) tabelle_->clearSelection();
    geaendert(neu);
}

bool FavoritenFenster::ablegen(std::size_t quelle, std::size_t zeile) {
    // The drop position is a gap between rows, whereas verschieben wants the final index, counted
    // after the entry has been taken out. Moving row 0 of A, B, C to index 2 gives B, C, A.
    // Without a target nothing changes and the callback is not called.
    const auto ziel = ordnungstabelle::ablageziel(liste_.size(), quelle, zeile);
    if (!ziel) return false;
    favoriten::verschieben(liste_, quelle, *ziel);
    geaendert(*ziel);
    return true;
}

}  // namespace favoritenfenster
