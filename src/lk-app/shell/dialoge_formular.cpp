// The two dialogs of the settings form: saving the appearance as a new profile, and taking hosts over from
// the ssh configuration.
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "lk-app/plattform/qtext.h"
#include "lk-app/server/sshuebernahme.h"
#include "lk-app/shell/dialog.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/shell/dialoge_bau.h"
#include "lk-app/shell/fehlerton.h"

namespace dialoge {

using namespace bau;

namespace {

using qtext::qs;

using ProfilFrager = std::function<std::optional<Profilwahl>(std::string_view)>;
using SshFrager =
    std::function<std::optional<std::vector<std::size_t>>(std::string_view, const std::vector<sshuebernahme::Kandidat>&)>;
// Builds and runs two modal dialogs: one asks for a profile name and the parts of the appearance
// to store, the other lists ssh hosts with a check box each and returns the indices of the chosen
// ones. Each entry function asks a replaceable function first, otherwise it builds a struct
// holding the LKDialog and pointers to its controls, runs it and reads the result from those
// controls. The profile dialog is assembled from the shared parts in bau; the host list lays out
// its own wider frame and buttons. In the host list, the vector of check boxes parallels the
// candidates, and the counter on the button, the returned indices and the tab order are derived
// from it.
ProfilFrager& profil_seam() {
    static ProfilFrager f;
    return f;
}
SshFrager& ssh_seam() {
    static SshFrager f;
    return f;
}

// Colours of the label levels: label, secondary, tertiary, and the system red for errors.
enum class Ton { Text, Zweit, Dritt, Rot };
// Writes the colour into the label's own palette. Text re-applies the colour the label has at the
// moment, so it does not undo an earlier tint.
void faerben(QLabel* l, Ton t) {
    QPalette p = l->palette();
    QColor c = p.color(QPalette::WindowText);
    if (t == Ton::Zweit) c = p.color(QPalette::PlaceholderText);
    if (t == Ton::Dritt) {
        c = p.color(QPalette::PlaceholderText);
        // Replaces the alpha of the placeholder colour and does not multiply it, so the third
        // level is 60 percent opaque whatever the theme uses.
        c.setAlphaF(0.6f);
    }
    if (t == Ton::Rot) c = QColor(0xD7, 0x00, 0x15);
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

// A one-line label cut at the end with "…", the whole text as tooltip.
QLabel* spaltentext(const std::string& text, int breite, Ton ton, QWidget* eltern) {
    auto* l = new QLabel(eltern);
    QFont f = l->font();
    f.setPointSizeF(std::max(7.0, f.pointSizeF() * 11.0 / 13.0));
    l->setFont(f);
    const QString ganz = qs(text);
    // Measured with the reduced font f. The metrics of the normal font would cut the text earlier
    // than the column requires.
    l->setText(QFontMetrics(f).elidedText(ganz, Qt::ElideRight, breite));
    if (l->text() != ganz) l->setToolTip(ganz);
    // Fixed even for short texts, so the columns line up from row to row and with their heads.
    l->setFixedWidth(breite);
    faerben(l, ton);
    return l;
}

// Returns positions in haken, in ascending order. They equal the candidate indices because
// ssh_bauen adds a box for every candidate, including the disabled ones. With four rows, row 1
// disabled and row 3 unticked, the result is {0, 2}.
std::vector<std::size_t> gewaehlt_in(const std::vector<QCheckBox*>& haken) {
    std::vector<std::size_t> v;
    for (std::size_t i = 0; i < haken.size(); ++i)
        if (haken[i]->isEnabled() && haken[i]->isChecked()) v.push_back(i);
    return v;
}

void zaehlen_in(const std::vector<QCheckBox*>& haken, LKFokusKnopf* knopf) {
    // Counted with the function that also produces the result, so the number on the button matches
    // what the caller receives.
    const auto n = gewaehlt_in(haken).size();
    knopf->setText(qs(fmt::format("{} übernehmen", n)));
    // With nothing ticked the button reads "0 übernehmen" and cannot be clicked.
    knopf->setEnabled(n != 0);
}

}  // namespace

// These members are defined here because the header merely forward-declares LKDialog, and
// destroying the unique_ptr needs the complete type. The declared move constructors let the build
// functions return the structs by value; copying is ruled out.
ProfilDialog::ProfilDialog() = default;
ProfilDialog::ProfilDialog(ProfilDialog&&) noexcept = default;
ProfilDialog::~ProfilDialog() = default;
SshDialog::SshDialog() = default;
SshDialog::SshDialog(SshDialog&&) noexcept = default;
SshDialog::~SshDialog() = default;

Profilwahl ProfilDialog::ergebnis() const {
    // The name is handed over as typed, neither trimmed nor tested for being empty.
    return {name->text().toStdString(), farben->checkState() != Qt::Unchecked,
            dateitypen->checkState() != Qt::Unchecked, schriften->checkState() != Qt::Unchecked};
}

ProfilDialog profil_bauen(std::string_view vorschlag) {
    ProfilDialog p;
    p.d = std::make_unique<LKDialog>(QApplication::activeWindow());
    LKDialog& d = *p.d;
    QVBoxLayout* spalte = nullptr;
    rahmen(d, spalte, "Als neues Profil sichern",
           "Das Profil sichert den angehakten Teil des Aussehens. Beim Laden bleibt der Rest unverändert.", std::nullopt);
    // Has to follow rahmen(), which sets the width to 540.
    d.setFixedWidth(480);
    Buchstaben b;
    // "Sichern" and "Name" reserve their letters before the three boxes, which then choose from
    // the rest in the order of the box() calls below.
    const auto k_sichern = b.nimm("Sichern");
    const auto k_name = b.nimm("Name");
    p.name = new QLineEdit(qs(vorschlag), &d);
    p.name->setFixedHeight(24);
    d.textfeld = p.name;
    spalte->addSpacing(6);
    spalte->addLayout(reihe(feldname("Name", k_name, &d), p.name));

    auto* boxen = new QWidget(&d);
    auto* boxspalte = new QVBoxLayout(boxen);
    boxspalte->setContentsMargins(0, 0, 0, 0);
    boxspalte->setSpacing(4);
    // c refers to the struct's own pointer, so one call creates the ticked box, stores it for
    // ergebnis(), adds it to the column and registers its letter if one was free.
    auto box = [&](std::string_view label, QCheckBox*& c) {
        const auto k = b.nimm(label);
        c = new QCheckBox(qs(label), boxen);
        c->setChecked(true);
        c->setFocusPolicy(Qt::StrongFocus);
        boxspalte->addWidget(c);
        if (k) d.steuer.push_back({k->first, {LKDialog::Steuer::Art::Haken, c, {}, nullptr}});
    };
    box("Farben (hell und dunkel)", p.farben);
    box("Dateitypen", p.dateitypen);
    box("Schriften und Zeilenabstand", p.schriften);
    // One label without a letter stands for all three boxes. It is aligned to the top so that it
    // sits beside the first box and not in the middle of the group.
    auto* enthaelt = feldname("Enthält", std::nullopt, &d);
    enthaelt->setAlignment(Qt::AlignRight | Qt::AlignTop);
    spalte->addSpacing(6);
    spalte->addLayout(reihe(enthaelt, boxen));
    if (k_name) d.steuer.push_back({k_name->first, {LKDialog::Steuer::Art::Textfeld, nullptr, {}, p.name}});
    knoepfe(d, spalte, "Sichern", k_sichern ? k_sichern->first : U's', k_sichern ? k_sichern->second : 0,
            "Strg + Buchstabe wählt · ↩ sichert · Esc bricht ab · Tab wandert");
    // Name, the three boxes, "Abbrechen", "Sichern", round again.
    QWidget::setTabOrder(p.name, p.farben);
    QWidget::setTabOrder(p.farben, p.dateitypen);
    QWidget::setTabOrder(p.dateitypen, p.schriften);
    // d.knoepfe is filled by knoepfe() above, so the tab order cannot be set before that call.
    // Index 1 is "Abbrechen", 0 is "Sichern".
    QWidget::setTabOrder(p.schriften, d.knoepfe[1]);
    QWidget::setTabOrder(d.knoepfe[1], d.knoepfe[0]);
    return p;
}

std::optional<Profilwahl> profil_sichern(std::string_view vorschlag) {
    if (profil_seam()) return profil_seam()(vorschlag);
    ProfilDialog p = profil_bauen(vorschlag);
    // Typing replaces the suggested name at once, while Return accepts it as it stands.
    p.name->selectAll();
    if (!zeigen(*p.d, p.name)) return std::nullopt;
    return p.ergebnis();
}

std::vector<std::size_t> SshDialog::gewaehlt() const { return gewaehlt_in(haken); }
void SshDialog::zaehlen() const { zaehlen_in(haken, uebernehmen); }

SshDialog ssh_bauen(std::string_view datei, const std::vector<sshuebernahme::Kandidat>& kandidaten) {
    SshDialog s;
    s.d = std::make_unique<LKDialog>(QApplication::activeWindow());
    LKDialog& d = *s.d;
    d.setWindowTitle("Aus ~/.ssh/config übernehmen");
    d.setModal(true);
    // The 700 leave 660 between the side margins of 20, and the list's rows are laid out for
    // exactly that: 160 + 10 + 290 + 10 + 190.
    d.setFixedWidth(700);
    auto* spalte = new QVBoxLayout(&d);
    spalte->setContentsMargins(20, 20, 20, 16);
    spalte->setSpacing(6);
    auto* titel = new QLabel("Aus ~/.ssh/config übernehmen", &d);
    QFont fett = titel->font();
    fett.setBold(true);
    titel->setFont(fett);
    spalte->addWidget(titel);
    spalte->addWidget(zeile(qs(fmt::format("Hosts aus {}, mit den Werten, wie ssh sie auflöst (auch Include und Match). "
                                          "Als Host wird der Name aus der Config eingetragen, damit ProxyJump, "
                                          "IdentityAgent und andere Einstellungen dort weiter gelten. Muster wie * "
                                          "werden nicht angeboten.",
                                          datei)),
                            11.0 / 13.0, QPalette::PlaceholderText, &d));
    spalte->addSpacing(6);

    // Column heads over the list: the check box column is indented by the box itself.
    auto* koepfe = new QHBoxLayout;
    // The indent of 22 plus the name column of 138 makes the 160 of a row's check box, so "Ziel"
    // and "Anmeldung" stand right above their columns. The widths 290 and 190 are repeated in the
    // rows and have to change together.
    koepfe->setContentsMargins(22, 0, 0, 0);
    koepfe->setSpacing(10);
    for (auto [text, breite] : {std::pair{"Name", 138}, std::pair{"Ziel", 290}, std::pair{"Anmeldung", 190}}) {
        auto* k = new QLabel(text, &d);
        QFont f = k->font();
        f.setBold(true);
        f.setPointSizeF(std::max(7.0, f.pointSizeF() * 11.0 / 13.0));
        k->setFont(f);
        k->setFixedWidth(breite);
        faerben(k, Ton::Zweit);
        koepfe->addWidget(k);
    }
    koepfe->addStretch(1);
    spalte->addLayout(koepfe);

    // Created without a parent; the scroll area takes it over in setWidget() below.
    auto* liste = new QWidget;
    auto* zeilen = new QVBoxLayout(liste);
    zeilen->setContentsMargins(0, 0, 0, 0);
    zeilen->setSpacing(0);
    // Text height plus 6, but at least 24: a font 17 high gives 23 and so 24, one of 20 gives 26.
    // Every row uses this value, which lets the list's height be computed by multiplication.
    const int zeilenhoehe = std::max(24, QFontMetrics(d.font()).height() + 6);
    if (kandidaten.empty()) {
        auto* leer = new QLabel("Keine Hosts gefunden (Muster wie * zählen nicht).", liste);
        faerben(leer, Ton::Zweit);
        leer->setFixedHeight(zeilenhoehe);
        zeilen->addWidget(leer);
    }
    for (const auto& k : kandidaten) {
        auto* r = new QWidget(liste);
        r->setFixedHeight(zeilenhoehe);
        auto* h = new QHBoxLayout(r);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        auto* c = new QCheckBox(qs(k.alias), r);
        c->setFixedWidth(160);
        c->setFocusPolicy(Qt::StrongFocus);
        // False when the candidate carries no resolved result; such a row is shown but cannot be
        // chosen.
        const bool gut = k.ergebnis.has_value();
        std::string anmeldung = k.anmeldung_text();
        Ton ziel_ton = Ton::Text, anm_ton = Ton::Zweit;
        // The order of the cases matters. A host that exists already is locked whether or not it
        // could be resolved, though a failed one keeps its red target. Next come the remaining
        // failures, then pure jump hosts, which stay selectable but unticked. What is left starts
        // ticked.
        if (k.vorhanden) {
            c->setEnabled(false);
            ziel_ton = gut ? Ton::Dritt : Ton::Rot;
            anmeldung = "schon vorhanden";
            anm_ton = Ton::Dritt;
        } else if (!gut) {
            c->setEnabled(false);
            ziel_ton = Ton::Rot;
            anm_ton = Ton::Dritt;
        } else if (k.nur_sprung) {
            anmeldung = fmt::format("{} · nur Sprung-Host", anmeldung);
        } else {
            c->setChecked(true);
        }
        if (!c->isEnabled()) c->setFocusPolicy(Qt::NoFocus);
        auto* z = spaltentext(k.ziel_text(), 290, ziel_ton, r);
        auto* a = spaltentext(anmeldung, 190, anm_ton, r);
        h->addWidget(c);
        h->addWidget(z);
        h->addWidget(a);
        h->addStretch(1);
        zeilen->addWidget(r);
        // Pushed for every candidate, locked rows included. Skipping a row here would shift the
        // indices that gewaehlt() returns.
        s.haken.push_back(c);
        s.ziel.push_back(z);
        s.anmeldung.push_back(a);
    }
    // At least one row high, to make room for the message shown when there are no candidates.
    liste->setFixedSize(660, zeilenhoehe * std::max<int>(1, static_cast<int>(kandidaten.size())));
    s.liste = new QScrollArea(&d);
    s.liste->setFrameShape(QFrame::NoFrame);
    s.liste->setWidget(liste);
    s.liste->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    s.liste->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Twelve rows at the most, then the list scrolls.
    s.liste->setFixedHeight(std::min(liste->height(), 12 * zeilenhoehe));
    // The scroll bar gets its own width on top of the rows' 660, so it does not cover the last
    // column.
    s.liste->setFixedWidth(660 + s.liste->verticalScrollBar()->sizeHint().width());
    s.liste->viewport()->setAutoFillBackground(false);
    spalte->addWidget(s.liste);
    spalte->addSpacing(4);
    spalte->addWidget(zeile("Hosts, über die andere nur springen (ProxyJump), sind nicht vorgewählt. Verzeichnis bleibt "
                            "leer (Home-Ordner); prüfen lässt sich jede Verbindung danach auf ihrer Seite.",
                            10.5 / 13.0, QPalette::PlaceholderText, &d));
    spalte->addSpacing(8);

    auto* r = new QHBoxLayout;
    r->addStretch(1);
    s.abbrechen = new LKFokusKnopf("Abbrechen", &d);
    // The text is provisional; the recount at the end of the function replaces it.
    s.uebernehmen = new LKFokusKnopf("0 übernehmen", &d);
    s.abbrechen->setFixedSize(110, 28);
    s.uebernehmen->setFixedSize(130, 28);
    r->addWidget(s.abbrechen);
    r->addWidget(s.uebernehmen);
    spalte->addLayout(r);
    spalte->addWidget(zeile("Leertaste setzt den Haken · ↩ übernimmt · Esc bricht ab · Tab wandert", 10.5 / 13.0,
                            QPalette::PlaceholderText, &d));
    QObject::connect(s.uebernehmen, &QPushButton::clicked, &d, [&d] { d.beenden(0); });
    QObject::connect(s.abbrechen, &QPushButton::clicked, &d, [&d] { d.beenden(1); });
    // The same numbering as in bau::knoepfe: 0 accepts, 1 cancels, and the beenden() calls above
    // use these indices.
    d.knoepfe = {s.uebernehmen, s.abbrechen};
    d.standard = 0;
    d.abbruch = 1;
    // This dialog has no text field and registers no letters, unlike those finished by
    // bau::knoepfe, which turn this on.
    d.mit_befehlstaste = false;

    // The enabled boxes top to bottom, "Abbrechen", the accept button, round again.
    QWidget* vorher = nullptr;
    for (auto* c : s.haken) {
        // Locked rows are left out of the chain. If every row is locked or the list is empty,
        // vorher stays null and the chain consists of the two buttons.
        if (!c->isEnabled()) continue;
        if (vorher) QWidget::setTabOrder(vorher, c);
        vorher = c;
    }
    if (vorher) QWidget::setTabOrder(vorher, s.abbrechen);
    QWidget::setTabOrder(s.abbrechen, s.uebernehmen);

    // The struct moves to the caller: the recount holds the controls, not the struct.
    for (auto* c : s.haken)
        QObject::connect(c, &QCheckBox::toggled, &d, [haken = s.haken, knopf = s.uebernehmen] { zaehlen_in(haken, knopf); });
    // The initial ticks were set before the toggled handlers were connected, so the first count
    // has to be made by hand.
    s.zaehlen();
    return s;
}

std::optional<std::vector<std::size_t>> ssh_uebernehmen(std::string_view datei,
                                                        const std::vector<sshuebernahme::Kandidat>& kandidaten) {
    if (ssh_seam()) return ssh_seam()(datei, kandidaten);
    SshDialog s = ssh_bauen(datei, kandidaten);
    // The focus starts on the first selectable host, or on "Abbrechen" when there is none.
    QWidget* start = s.abbrechen;
    for (auto* c : s.haken)
        if (c->isEnabled()) {
            start = c;
            break;
        }
    // Placed over the active window with its middle at two thirds of that window's height.
    s.d->adjustSize();
    if (QWidget* ref = QApplication::activeWindow(); ref && ref != s.d.get()) {
        const QRect r = ref->frameGeometry();
        // For a window at y 0 with height 900, a dialog 400 high lands at 600 - 200 = 400. One 700
        // high would start at 250 and reach past the window, so the min moves it up to 899 - 700 =
        // 199. If it is taller than the window, the max below puts it at the top edge.
        const int y = std::min(r.y() + r.height() * 2 / 3 - s.d->height() / 2, r.bottom() - s.d->height());
        s.d->move(r.x() + (r.width() - s.d->width()) / 2, std::max(r.y(), y));
    }
    // The dialog is built once and merely run again, so the state of the boxes carries over
    // between rounds. The real dialog therefore returns either nothing, for cancel, or at least
    // one index, and not an empty list.
    while (true) {
        start->setFocus();
        s.d->fokus_folgen();
        // As in zeigen(), 1000 is the result for button 0, and everything else counts as cancel.
        if (s.d->exec() != 1000) return std::nullopt;
        auto gewaehlt = s.gewaehlt();
        if (!gewaehlt.empty()) return gewaehlt;
        fehlerton::spielen("system");  // nothing ticked: the dialog stays
    }
}

void profil_frager_setzen(ProfilFrager f) { profil_seam() = std::move(f); }
void ssh_frager_setzen(SshFrager f) { ssh_seam() = std::move(f); }

}  // namespace dialoge
