/*
 * Shows a dialog with three tabs in which the user reorders volumes, cloud storages and
 * connections by dragging, by arrow buttons or by a one-time sort. listen_ holds one list per tab
 * and reiter_ selects the shown one, which the table model reads through callbacks. A change first
 * alters the list in memory and then goes through geaendert, which refreshes the table and writes
 * the new order into the settings text at once; "Fertig" only hides the window. When saving fails,
 * the lists are read again, so the table falls back to the stored order.
 */
#include "lk-app/orte/laufwerkfenster.h"

#include <QButtonGroup>
#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include <fmt/format.h>

#include "lk-app/dokumente/yaml.h"
#include "lk-app/dokumente/yaml_baum.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/orte/favoriten.h"
#include "lk-app/orte/ordnungstabelle.h"
#include "lk-app/plattform/qtext.h"
#include "lk-app/seiten/trenner.h"
#include "lk-vfs/lib.h"

namespace laufwerkfenster {

namespace {

constexpr const char* MIME = "application/x-larkspan-laufwerk";
// The position in this array is the tab number used throughout: the id of the tab button, the
// index into listen_, and `reiter` in in_text, where 2 means the connections.
constexpr const char* REITER[] = {"Festplatten und Orte", "Cloud-Ablagen", "Verbindungen"};

using qtext::qs_repariert;
// The result is compared as UTF-8 bytes, so "Ärger", which begins with 0xC3 after lower-casing,
// sorts after "zebra".
std::string klein(std::string_view s) { return qs_repariert(s).toLower().toStdString(); }
std::string getrimmt(std::string_view s) { return qs_repariert(s).trimmed().toStdString(); }

std::vector<Posten> orte_posten(const std::vector<laufwerke::Laufwerk>& liste, const std::vector<std::string>& gespeichert) {
    std::vector<Posten> aus;
    for (const auto& [l, da] : laufwerke::geordnet(liste, gespeichert, laufwerke::platzhalter_name))
        aus.push_back(Posten{l.name, lk_vfs::utf8_reparieren(l.pfad), aus.size(), da, false});
    return aus;
}

}  // namespace

// Without settings the first two lists hold the volumes in their own order and the connections
// stay empty.
Listen listen_aus(const einstellungen::Einstellungen* e, const std::vector<laufwerke::Laufwerk>& volumes,
                  const std::vector<laufwerke::Laufwerk>& ablagen) {
    Listen l;
    l[0] = orte_posten(volumes, e ? e->laufwerksmenue.orte : std::vector<std::string>{});
    l[1] = orte_posten(ablagen, e ? e->laufwerksmenue.cloud : std::vector<std::string>{});
    if (!e) return l;
    for (const auto& v : e->verbindungen) {
        Posten p;
        // Remembers the entry's index in the settings' own list; in_text needs it to say which old
        // entry goes where.
        p.stelle = l[2].size();
        if (v.ist_trenner()) {
            p.trenner = true;
            p.name = trenner::anzeige(v.beschriftung);
            p.pfad = "Trenner";
        } else {
            p.name = getrimmt(v.name).empty() ? "(ohne Namen)" : v.name;
            p.pfad = v.benutzer && !getrimmt(*v.benutzer).empty() ? fmt::format("{}@{}", *v.benutzer, v.host) : v.host;
            // Port 22, the usual one for SSH, is left out: "anna@nas" but "anna@nas:2222".
            if (v.port && *v.port != 22) p.pfad += fmt::format(":{}", *v.port);
        }
        l[2].push_back(std::move(p));
    }
    return l;
}

Listen listen_lesen() {
    const auto e = einstellungen::laden();
    return listen_aus(e ? &*e : nullptr, laufwerke::liste(), laufwerke::ablagen());
}

void sortieren(std::vector<Posten>& liste, int tag) {
    if (tag < 1 || tag > 4) return;
    // Tags 1 to 4 are name up, name down, path up, path down; 4 gives the path (4 >= 3) and
    // descending order (4 % 2 == 0).
    const bool nach_pfad = tag >= 3, ab = tag % 2 == 0;
    auto vor = [&](const Posten& a, const Posten& b) {
        const std::string x = klein(nach_pfad ? a.pfad : a.name), y = klein(nach_pfad ? b.pfad : b.name);
        // Swapping the operands instead of negating keeps this a strict order: equal keys compare
        // false both ways and stay as they were.
        return ab ? y < x : x < y;
    };
    auto anfang = liste.begin();
    while (anfang != liste.end()) {
        // Separators stay where they are and each run between them is sorted by itself: B, A,
        // separator, D, C becomes A, B, separator, C, D.
        auto ende = std::find_if(anfang, liste.end(), [](const Posten& p) { return p.trenner; });
        std::stable_sort(anfang, ende, vor);
        anfang = ende == liste.end() ? ende : ende + 1;
    }
}

std::expected<std::string, std::string> in_text(std::string_view text, const std::string& datei, int reiter,
                                                const std::vector<Posten>& liste) {
    auto dok = yaml_baum::Dokument::lesen(text);
    if (!dok) return std::unexpected(fmt::format("{}: {}", datei, dok.error().meldung));
    if (reiter == 2) {
        std::vector<std::size_t> ordnung;
        // Connections are passed as old indexes, so 2, 0, 1 puts the third entry first; the shown
        // names and servers do not go back into the text. The indexes must fit the text's present
        // order, which is why geaendert renumbers them after saving; otherwise the next move would
        // apply the old shuffle again.
        for (const auto& p : liste) ordnung.push_back(p.stelle);
        auto neu = dok->liste_ordnen({yaml_baum::Teil::schluessel("verbindungen")}, ordnung);
        if (!neu) return std::unexpected("die Verbindungen lassen sich im Text nicht umordnen");
        return *neu;
    }
    std::vector<std::string> zeilen;
    // Lines are given as if the dash stood at column 0; the value is the dash's own, so a literal block's
    // body and its indentation indicator count from the dash.
    for (const auto& p : liste) zeilen.push_back("- " + yaml::skalar(p.pfad));
    const yaml_baum::Pfad pfad{yaml_baum::Teil::schluessel("laufwerksmenue"),
                               yaml_baum::Teil::schluessel(reiter == 0 ? "orte" : "cloud")};
    auto neu = dok->block_setzen(pfad, zeilen, "[]");
    if (!neu) return std::unexpected("Einstellungen nicht änderbar");
    return *neu;
}

std::string zelltext(const Posten& p, int spalte) {
    if (spalte == 1) return p.pfad;
    return p.angeschlossen ? p.name : p.name + "  (nicht angeschlossen)";
}

LaufwerkFenster::LaufwerkFenster(std::function<void(const std::string&)> melden, QWidget* eltern)
    : QDialog(eltern), melden_(std::move(melden)) {
    setWindowTitle(QStringLiteral("Laufwerksmenü ordnen"));
    setModal(false);
    resize(620, 380);
    setMinimumSize(378, 240);
    auto* aussen = new QVBoxLayout(this);
    auto* reiterzeile = new QHBoxLayout;
    reiterzeile->addStretch(1);
    reiter_knoepfe_ = new QButtonGroup(this);
    reiter_knoepfe_->setExclusive(true);
    for (int i = 0; i < 3; ++i) {
        auto* k = new QPushButton(QString::fromUtf8(REITER[i]), this);
        k->setCheckable(true);
        // Push buttons in a QDialog take the Enter key by default; switching that off leaves it to
        // "Fertig".
        k->setAutoDefault(false);
        reiter_knoepfe_->addButton(k, i);
        reiterzeile->addWidget(k);
    }
    reiterzeile->addStretch(1);
    // setChecked in reiter_waehlen does not emit idClicked, so choosing a tab from code does not
    // come back here.
    connect(reiter_knoepfe_, &QButtonGroup::idClicked, this, [this](int i) { reiter_waehlen(std::max(i, 0)); });
    aussen->addLayout(reiterzeile);
    auto* hinweis = new QLabel(QStringLiteral("Ziehen oder ↑ ↓ zum Sortieren. Neue Einträge kommen ans Ende."), this);
    hinweis->setEnabled(false);
    aussen->addWidget(hinweis);

    ordnungstabelle::Modell::Quelle quelle;
    quelle.spalten = 2;
    quelle.art = QString::fromLatin1(MIME);
    // The callbacks run when the view asks and read the list as it is then, so a change to listen_
    // or reiter_ has to be followed by modell_->neu().
    quelle.anzahl = [this] { return liste().size(); };
    quelle.titel = [this](int s) { return QString::fromUtf8(s == 0 ? "Name" : reiter_ == 2 ? "Server" : "Pfad"); };
    quelle.daten = [this](std::size_t zeile, int spalte, int rolle) -> QVariant {
        const Posten& p = liste()[zeile];
        if (rolle == Qt::DisplayRole) return qs_repariert(zelltext(p, spalte));
        if (rolle == Qt::ToolTipRole && !p.angeschlossen)
            return QStringLiteral("Gerade nicht angeschlossen; behält seinen Platz.");
        if (rolle == Qt::FontRole && spalte == 0 && p.trenner) {
            QFont schrift;
            schrift.setItalic(true);
            return schrift;
        }
        if (rolle == Qt::ForegroundRole && (!p.angeschlossen || (p.trenner && spalte == 1))) return QColor(Qt::gray);
        return {};
    };
    quelle.ablegen = [this](std::size_t von, std::size_t zeile) { ablegen(von, zeile); };
    modell_ = new ordnungstabelle::Modell(std::move(quelle), this);
    tabelle_ = ordnungstabelle::tabelle(this, modell_);
    tabelle_->setColumnWidth(0, 200);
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
    auto* sortieren_knopf = ordnungstabelle::sortiermenue(
        this, QStringLiteral("Den gezeigten Abschnitt einmal umordnen."),
        {{1, "Name A–Z"}, {2, "Name Z–A"}, {0, nullptr}, {3, "Pfad A–Z"}, {4, "Pfad Z–A"}},
        [this](int tag) { sortieren_nach(tag); });
    unten->addWidget(sortieren_knopf);
    unten->addStretch(1);
    knopf("Fertig", [this] { hide(); })->setDefault(true);
    aussen->addLayout(unten);
    // A large font needs more room than the usual size: labels and the pull-down's arrow keep theirs.
    setMinimumSize(minimumSize().expandedTo(aussen->minimumSize()));
    // expandedTo takes the larger value in each direction: a minimum of 700 × 240 turns 620 × 380
    // into 700 × 380.
    resize(size().expandedTo(minimumSize()));
}

LaufwerkFenster::~LaufwerkFenster() = default;

void LaufwerkFenster::zeigen() {
    // Read before the tab is chosen, because reiter_waehlen refreshes the model from these lists.
    // Each showing starts from the stored state but keeps the last used tab.
    listen_ = listen_lesen();
    reiter_waehlen(reiter_);
    show();
    raise();
    activateWindow();
    tabelle_->setFocus();
}

void LaufwerkFenster::reiter_waehlen(int reiter) {
    reiter_ = std::clamp(reiter, 0, 2);
    if (auto* k = reiter_knoepfe_->button(reiter_)) k->setChecked(true);
    modell_->neu();
    if (!liste().empty()) waehlen(0);
}

std::optional<std::size_t> LaufwerkFenster::gewaehlt() const { return ordnungstabelle::gewaehlt(tabelle_); }

void LaufwerkFenster::waehlen(std::size_t zeile) { ordnungstabelle::waehlen(tabelle_, zeile); }

void LaufwerkFenster::schieben(int schritt) {
    const auto w = gewaehlt();
    if (!w) return;
    // Signed, so that one step up from row 0 gives -1 and is refused instead of wrapping to a huge
    // index.
    const auto ziel = static_cast<std::ptrdiff_t>(*w) + schritt;
    if (ziel < 0 || ziel >= static_cast<std::ptrdiff_t>(liste().size())) return;
    favoriten::verschieben(listen_[static_cast<std::size_t>(reiter_)], *w, static_cast<std::size_t>(ziel));
    geaendert(static_cast<std::size_t>(ziel));
}

void LaufwerkFenster::sortieren_nach(int tag) {
    if (tag < 1 || tag > 4) return;
    auto& l = listen_[static_cast<std::size_t>(reiter_)];
    std::optional<Posten> vorher;
    // The entry is copied, since sorting moves rows and the old index could then mean another one;
    // it is looked up by value afterwards to select it again.
    if (auto w = gewaehlt()) vorher = l[*w];
    sortieren(l, tag);
    std::optional<std::size_t> neu;
    if (vorher)
        if (auto it = std::find(l.begin(), l.end(), *vorher); it != l.end()) neu = static_cast<std::size_t>(it - l.begin());
    geaendert(neu);
}

bool LaufwerkFenster::ablegen(std::size_t quelle, std::size_t zeile) {
    // The drop position is turned into the final index of the dragged row; without one, nothing is
    // changed or saved.
    const auto ziel = ordnungstabelle::ablageziel(liste().size(), quelle, zeile);
    if (!ziel) return false;
    favoriten::verschieben(listen_[static_cast<std::size_t>(reiter_)], quelle, *ziel);
    geaendert(*ziel);
    return true;
}

void LaufwerkFenster::geaendert(std::optional<std::size_t> waehle) {
    modell_->neu();
    if (waehle) waehlen(*waehle);
    auto& l = listen_[static_cast<std::size_t>(reiter_)];
    // Works on freshly read settings text rather than on the state from when the window was
    // opened. The first failing step ends the chain with its message, and ersetzen comes last,
    // once the whole new text is ready.
    auto speichern = [&]() -> std::expected<void, std::string> {
        auto pfad = einstellungen::anlegen();
        if (!pfad) return std::unexpected(pfad.error().text);
        auto text = konfig::lesen(*pfad);
        if (!text) return std::unexpected(text.error().text);
        auto neu = in_text(*text, pfad->string(), reiter_, l);
        if (!neu) return std::unexpected(neu.error());
        if (auto w = konfig::ersetzen(*pfad, *neu); !w) return std::unexpected(w.error().text);
        return {};
    };
    if (auto r = speichern(); !r) {
        if (melden_) melden_(fmt::format("Reihenfolge nicht gespeichert: {}", r.error()));
        // The window shows what is really saved.
        listen_ = listen_lesen();
        modell_->neu();
        return;
    }
    // The file's list has this order now.
    if (reiter_ == 2)
        for (std::size_t i = 0; i < l.size(); ++i) l[i].stelle = i;
}

}  // namespace laufwerkfenster
