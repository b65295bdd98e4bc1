#include "lk-app/orte/favoritenfenster.h"

#include <QAbstractTableModel>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "lk-app/plattform/texte.h"
#include "lk-app/seiten/trenner.h"
#include "lk-app/shell/dialoge.h"
#include "lk-vfs/lib.h"

namespace favoritenfenster {

namespace {

constexpr const char* MIME = "application/x-larkspan-favorit";

QString q(std::string_view s) { return QString::fromStdString(lk_vfs::utf8_reparieren(s)); }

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
        return ab ? *a.angelegt > *b.angelegt : *a.angelegt < *b.angelegt;
    }
}

}  // namespace

void sortieren(Liste& liste, int tag) {
    if (tag < 1 || tag > 6) return;
    auto anfang = liste.begin();
    while (anfang != liste.end()) {
        auto ende = std::find_if(anfang, liste.end(), [](const favoriten::Favorit& f) { return f.ist_trenner(); });
        std::stable_sort(anfang, ende, [tag](const auto& a, const auto& b) { return vor(a, b, tag); });
        anfang = ende == liste.end() ? ende : ende + 1;
    }
}

std::optional<std::size_t> ablageziel(std::size_t anzahl, std::size_t quelle, std::size_t zeile) {
    if (quelle >= anzahl) return std::nullopt;
    // The entry leaves its old place first.
    const std::size_t ziel = quelle < zeile ? zeile - 1 : zeile;
    if (ziel >= anzahl) return std::nullopt;
    return ziel;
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

class Modell : public QAbstractTableModel {
public:
    explicit Modell(FavoritenFenster& f) : QAbstractTableModel(&f), f_(f) {}
    int rowCount(const QModelIndex& p) const override { return p.isValid() ? 0 : static_cast<int>(f_.liste().size()); }
    int columnCount(const QModelIndex& p) const override { return p.isValid() ? 0 : 3; }
    QVariant headerData(int s, Qt::Orientation o, int rolle) const override {
        if (o != Qt::Horizontal || rolle != Qt::DisplayRole) return {};
        static const char* const TITEL[] = {"Name", "Pfad", "Angelegt"};
        return s >= 0 && s < 3 ? QString::fromUtf8(TITEL[s]) : QVariant();
    }
    QVariant data(const QModelIndex& i, int rolle) const override {
        if (!i.isValid() || static_cast<std::size_t>(i.row()) >= f_.liste().size()) return {};
        const auto& e = f_.liste()[static_cast<std::size_t>(i.row())];
        if (rolle == Qt::DisplayRole) return q(zelltext(e, i.column()));
        if (rolle == Qt::ToolTipRole && i.column() == 1 && !e.ist_trenner()) return q(e.pfad);
        if (rolle == Qt::FontRole && i.column() == 0 && e.ist_trenner()) {
            QFont schrift;
            schrift.setItalic(true);
            return schrift;
        }
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& i) const override {
        if (!i.isValid()) return Qt::ItemIsDropEnabled;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return {QString::fromLatin1(MIME)}; }
    QMimeData* mimeData(const QModelIndexList& l) const override {
        if (l.isEmpty()) return nullptr;
        auto* d = new QMimeData;
        d->setData(QString::fromLatin1(MIME), QByteArray::number(l.first().row()));
        return d;
    }
    bool canDropMimeData(const QMimeData* d, Qt::DropAction, int, int, const QModelIndex&) const override {
        return d && d->hasFormat(QString::fromLatin1(MIME));
    }
    bool dropMimeData(const QMimeData* d, Qt::DropAction, int zeile, int, const QModelIndex& eltern) override {
        if (!d) return false;
        bool gut = false;
        const qulonglong quelle = d->data(QString::fromLatin1(MIME)).toULongLong(&gut);
        if (!gut) return false;
        // A drop on a row counts as a drop above it; below the last row as a drop at the end.
        if (zeile < 0) zeile = eltern.isValid() ? eltern.row() : static_cast<int>(f_.liste().size());
        f_.ablegen(static_cast<std::size_t>(quelle), static_cast<std::size_t>(zeile));
        // The move is done here; the view must not remove the source row itself.
        return false;
    }
    void neu() {
        beginResetModel();
        endResetModel();
    }

private:
    FavoritenFenster& f_;
};

FavoritenFenster::FavoritenFenster(std::function<void(const Liste&)> uebernehmen, QWidget* eltern)
    : QDialog(eltern), uebernehmen_(std::move(uebernehmen)) {
    setWindowTitle(QStringLiteral("Favoriten verwalten"));
    setModal(false);
    resize(780, 340);
    setMinimumSize(772, 220);
    auto* aussen = new QVBoxLayout(this);
    auto* hinweis = new QLabel(q(texte::linux_form(
        "Ziehen oder ↑ ↓ zum Sortieren. Die ersten neun erreichst du mit ⌃1 bis ⌃9, Trenner zählen nicht mit.")));
    QFont klein = hinweis->font();
    klein.setPointSizeF(klein.pointSizeF() * 0.85);
    hinweis->setFont(klein);
    hinweis->setEnabled(false);
    aussen->addWidget(hinweis);

    modell_ = new Modell(*this);
    tabelle_ = new QTableView(this);
    tabelle_->setModel(modell_);
    tabelle_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tabelle_->setSelectionMode(QAbstractItemView::SingleSelection);
    tabelle_->setAlternatingRowColors(true);
    tabelle_->setDragEnabled(true);
    tabelle_->setAcceptDrops(true);
    tabelle_->setDropIndicatorShown(true);
    tabelle_->setDragDropMode(QAbstractItemView::InternalMove);
    tabelle_->setDefaultDropAction(Qt::MoveAction);
    tabelle_->verticalHeader()->hide();
    tabelle_->setColumnWidth(0, 150);
    tabelle_->setColumnWidth(1, 300);
    tabelle_->horizontalHeader()->setStretchLastSection(true);
    tabelle_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tabelle_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    tabelle_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(tabelle_, &QTableView::doubleClicked, this, [this] { umbenennen(); });
    aussen->addWidget(tabelle_, 1);

    auto* unten = new QHBoxLayout;
    auto knopf = [&](const char* titel, auto tun) {
        auto* k = new QPushButton(QString::fromUtf8(titel), this);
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
    auto* sortieren_knopf = new QToolButton(this);
    sortieren_knopf->setText(QStringLiteral("Sortieren"));
    sortieren_knopf->setPopupMode(QToolButton::InstantPopup);
    sortieren_knopf->setToolTip(q(texte::linux_form(
        "Favoriten einmal umordnen, je Gruppe zwischen den Trennern; ⌃1 bis ⌃9 folgen der neuen Reihenfolge.")));
    auto* menue = new QMenu(sortieren_knopf);
    const std::pair<int, const char*> ORDNUNGEN[] = {{1, "Name A–Z"}, {2, "Name Z–A"}, {0, nullptr},
                                                     {3, "Pfad A–Z"}, {4, "Pfad Z–A"}, {0, nullptr},
                                                     {5, "Angelegt: älteste zuerst"}, {6, "Angelegt: neueste zuerst"}};
    for (const auto& [tag, titel] : ORDNUNGEN) {
        if (!titel) {
            menue->addSeparator();
            continue;
        }
        connect(menue->addAction(QString::fromUtf8(titel)), &QAction::triggered, this, [this, t = tag] { sortieren_nach(t); });
    }
    sortieren_knopf->setMenu(menue);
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
    if (liste == liste_) return;
    const auto w = gewaehlt();
    liste_ = liste;
    modell_->neu();
    if (w && !liste_.empty()) waehlen(std::min(*w, liste_.size() - 1));
}

std::optional<std::size_t> FavoritenFenster::gewaehlt() const {
    const auto z = tabelle_->selectionModel()->selectedRows();
    if (z.isEmpty()) return std::nullopt;
    const auto r = static_cast<std::size_t>(z.first().row());
    if (r >= liste_.size()) return std::nullopt;
    return r;
}

void FavoritenFenster::waehlen(std::size_t zeile) {
    if (zeile >= liste_.size()) return;
    tabelle_->selectRow(static_cast<int>(zeile));
    tabelle_->scrollTo(modell_->index(static_cast<int>(zeile), 0));
}

void FavoritenFenster::geaendert(std::optional<std::size_t> waehle) {
    modell_->neu();
    if (waehle) waehlen(*waehle);
    if (uebernehmen_) uebernehmen_(Liste(liste_));
}

void FavoritenFenster::schieben(int schritt) {
    const auto w = gewaehlt();
    if (!w) return;
    const auto ziel = static_cast<std::ptrdiff_t>(*w) + schritt;
    if (ziel < 0 || ziel >= static_cast<std::ptrdiff_t>(liste_.size())) return;
    favoriten::verschieben(liste_, *w, static_cast<std::size_t>(ziel));
    geaendert(static_cast<std::size_t>(ziel));
}

void FavoritenFenster::umbenennen() {
    const auto w = gewaehlt();
    if (!w) return;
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
    if (a.knopf != 0 || *w >= liste_.size()) return;
    liste_[*w].beschriftung = QString::fromStdString(a.text.value_or("")).trimmed().toStdString();
    geaendert(*w);
}

void FavoritenFenster::trenner_einfuegen() {
    favoriten::Favorit t{.art = std::string("trenner"), .beschriftung = std::string()};
    const auto w = gewaehlt();
    const std::size_t stelle = w ? *w + 1 : liste_.size();
    liste_.insert(liste_.begin() + static_cast<std::ptrdiff_t>(stelle), std::move(t));
    geaendert(stelle);
}

void FavoritenFenster::entfernen() {
    const auto w = gewaehlt();
    if (!w) return;
    liste_.erase(liste_.begin() + static_cast<std::ptrdiff_t>(*w));
    if (liste_.empty()) return geaendert(std::nullopt);
    geaendert(std::min(*w, liste_.size() - 1));
}

void FavoritenFenster::sortieren_nach(int tag) {
    if (tag < 1 || tag > 6) return;
    std::optional<favoriten::Favorit> vorher;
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
    const auto ziel = ablageziel(liste_.size(), quelle, zeile);
    if (!ziel) return false;
    favoriten::verschieben(liste_, quelle, *ziel);
    geaendert(*ziel);
    return true;
}

}  // namespace favoritenfenster
