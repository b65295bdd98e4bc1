/*
 * Shows a CSV text as a table beside the plain text view and writes cell edits back into the text.
 * The text stays the source: an edit changes it and the table is then read from it again. Nearly
 * every change (separator, header row, sorting, filter, edit) ends in neu_mit, which re-reads if
 * needed, orders the records and passes them to laden, and CsvModell draws straight from the
 * mode's members. View rows and record numbers differ; sichtbar_ maps the first to the second.
 * veraltet_ marks a table older than the text, and waehlt_ silences the selection handlers while
 * the code itself selects.
 */
#include "lk-app/editor/csv_modus.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include "lk-app/editor/editor_teile.h"
#include "lk-app/editor/reihe.h"
#include "lk-app/editor/sprachen/csv.h"
#include "lk-app/formular/yaml_formular.h"
#include "lk-app/plattform/qtext.h"

namespace editor {

namespace {

using qtext::qs;

QLabel* titel(QWidget* eltern, const QString& text) {
    auto* l = new QLabel(text, eltern);
    QFont f = l->font();
    // A font set in pixels reports a point size of -1, hence the fixed 9. Otherwise the title is
    // slightly smaller than its surroundings: 13 points become 12.
    f.setPointSizeF(f.pointSizeF() > 0 ? f.pointSizeF() * 12.0 / 13.0 : 9);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
    l->setPalette(p);
    // The bar is laid out by hand from each widget's width and height, so the label needs its real
    // size now.
    l->adjustSize();
    return l;
}

}  // namespace

// ------------------------------------------------------------------------------------------------------
// Views

namespace csv {

// A row of buttons of which exactly one is down. A button's id in the group is its index in titel,
// and the handlers of idClicked rely on that order.
Segmente::Segmente(QWidget* eltern, const std::vector<QString>& titel, int breite)
    : QWidget(eltern), gruppe_(new QButtonGroup(this)) {
    auto* reihe = new QHBoxLayout(this);
    reihe->setContentsMargins(0, 0, 0, 0);
    reihe->setSpacing(0);
    gruppe_->setExclusive(true);
    for (std::size_t i = 0; i < titel.size(); ++i) {
        auto* k = new QToolButton(this);
        k->setText(titel[i]);
        k->setCheckable(true);
        k->setAutoRaise(false);
        k->setFocusPolicy(Qt::NoFocus);
        // breite is a minimum: a longer title widens its own button.
        k->setFixedSize(std::max(breite, k->sizeHint().width()), 22);
        reihe->addWidget(k);
        gruppe_->addButton(k, static_cast<int>(i));
    }
    waehlen(0);
    adjustSize();
}

int Segmente::gewaehlt() const { return gruppe_->checkedId(); }

void Segmente::waehlen(int i) {
    // setChecked does not emit idClicked, so choosing a segment from code does not start its
    // action. An index without a button is ignored.
    if (QAbstractButton* k = gruppe_->button(i)) k->setChecked(true);
}

QAbstractButton* Segmente::knopf(int i) const { return gruppe_->button(i); }

Segmente* segmente(QWidget* eltern, const std::vector<QString>& titel, int breite) {
    return new Segmente(eltern, titel, breite);
}

// Builds the widgets only; signals and the model are connected by CsvModus. Everything hangs below
// v.behaelter, which starts hidden until ansicht shows it.
Teile teile_bauen(QWidget* eltern) {
    Teile v;
    v.behaelter = new QWidget(eltern);
    v.behaelter->setObjectName("csv");
    auto* spalte = new QVBoxLayout(v.behaelter);
    spalte->setContentsMargins(0, 0, 0, 0);
    spalte->setSpacing(0);
    v.leiste = new Reihe(v.behaelter, {});
    v.leiste->setFixedHeight(32);
    v.leiste->resize(700, 32);
    v.trenner_titel = titel(v.leiste, "Trennzeichen");
    v.trenner_wahl = segmente(v.leiste, {",", ";", "Tab", "|"}, 32);
    v.trenner_wahl->setToolTip("Trennzeichen zum Lesen der Datei (ändert die Datei nicht)");
    v.kopf_haken = new QCheckBox("Erste Zeile ist Kopf", v.leiste);
    v.kopf_haken->setToolTip("Erste Zeile als Spaltennamen");
    v.kopf_haken->setFocusPolicy(Qt::NoFocus);
    v.kopf_haken->adjustSize();
    v.sortier_titel = titel(v.leiste, "Sortiert");
    v.sortier_wahl = segmente(v.leiste, {"Datei", "A–Z", "Z–A"}, 42);
    v.sortier_wahl->setToolTip(
        "Nur die Ansicht: Reihenfolge der Datei oder nach der Spalte, deren Kopf zuletzt geklickt wurde");
    v.filterfeld = new QLineEdit(v.leiste);
    v.filterfeld->setPlaceholderText("Filtern");
    v.filterfeld->setToolTip("Nur Zeilen zeigen, die den Text enthalten (nur die Ansicht)");
    v.filterfeld->setClearButtonEnabled(true);
    v.filterfeld->resize(150, 22);
    v.form_knopf = new QToolButton(v.leiste);
    v.form_knopf->setCheckable(true);
    // Tries two theme icons in turn, then falls back to a text sign so that the button is never
    // blank.
    v.form_knopf->setIcon(QIcon::fromTheme("view-right-pane", QIcon::fromTheme("sidebar-show-right")));
    if (v.form_knopf->icon().isNull()) v.form_knopf->setText("▥");
    v.form_knopf->setAccessibleName("Zeilenformular");
    v.form_knopf->setToolTip("Felder der gewählten Zeile rechts ein/aus");
    v.form_knopf->setFocusPolicy(Qt::NoFocus);
    v.form_knopf->resize(30, 24);
    spalte->addWidget(v.leiste);

    auto* reihe = new QHBoxLayout;
    reihe->setContentsMargins(0, 0, 0, 0);
    reihe->setSpacing(0);
    v.tabelle = new QTableView(v.behaelter);
    v.tabelle->setObjectName("csv_tabelle");
    v.tabelle->setAlternatingRowColors(true);
    v.tabelle->setShowGrid(true);
    v.tabelle->setGridStyle(Qt::SolidLine);
    // Whole rows are selected, so the selection does not tell the field; CsvModus keeps that in
    // spalte_.
    v.tabelle->setSelectionBehavior(QAbstractItemView::SelectRows);
    v.tabelle->setSelectionMode(QAbstractItemView::SingleSelection);
    v.tabelle->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    v.tabelle->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    v.tabelle->setWordWrap(false);
    // Column 0 of the model shows the record numbers instead. The hidden header still counts the
    // rows, which laden uses.
    v.tabelle->verticalHeader()->hide();
    v.tabelle->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    v.tabelle->verticalHeader()->setMinimumSectionSize(10);
    v.tabelle->verticalHeader()->setDefaultSectionSize(19);
    QHeaderView* kopf = v.tabelle->horizontalHeader();
    kopf->setSectionsMovable(false);
    kopf->setSectionsClickable(true);
    kopf->setHighlightSections(false);
    kopf->setStretchLastSection(false);
    kopf->setSectionResizeMode(QHeaderView::Interactive);
    kopf->setMinimumSectionSize(30);
    kopf->setSortIndicatorShown(false);
    v.tabelle->setContextMenuPolicy(Qt::CustomContextMenu);
    kopf->setContextMenuPolicy(Qt::CustomContextMenu);
    reihe->addWidget(v.tabelle, 1);
    v.formbereich = new QScrollArea(v.behaelter);
    v.formbereich->setObjectName("csv_form");
    v.formbereich->setFixedWidth(240);
    v.formbereich->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v.formbereich->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    v.formbereich->setFrameShape(QFrame::NoFrame);
    v.formbereich->setWidgetResizable(false);
    v.formbereich->hide();
    reihe->addWidget(v.formbereich);
    spalte->addLayout(reihe, 1);
    v.menue = new QMenu(v.behaelter);
    v.behaelter->hide();
    return v;
}

}  // namespace csv

// ------------------------------------------------------------------------------------------------------
// The table's model: the fields of the table read from the text, for the records of the view. It holds no
// copy of them; every cell is read from the table when it is drawn.

class CsvModell final : public QAbstractTableModel {
public:
    // The model reads the mode's private state through this reference and owns none of it, so a
    // change of sichtbar_, tabelle_ or breite_ must be announced to the view.
    explicit CsvModell(CsvModus& m) : m_(m) {}

    int rowCount(const QModelIndex& p = {}) const override {
        return p.isValid() ? 0 : static_cast<int>(m_.sichtbar_.size());
    }
    int columnCount(const QModelIndex& p = {}) const override {
        // One column more than the fields, for the number, and at least one field column even
        // without data: a width of 0 gives 2 columns, a width of 3 gives 4.
        return p.isValid() ? 0 : static_cast<int>(std::max<std::size_t>(m_.breite_, 1) + 1);
    }

    QVariant data(const QModelIndex& i, int rolle) const override {
        if (!i.isValid() || static_cast<std::size_t>(i.row()) >= m_.sichtbar_.size()) return {};
        // From the row in the view to the record in the table; these differ as soon as the view is
        // sorted or filtered.
        const std::size_t k = m_.sichtbar_[static_cast<std::size_t>(i.row())];
        const auto& t = m_.tabelle_;
        if (i.column() == 0) {
            switch (rolle) {
            case Qt::DisplayRole: return QString::number(csv::nummer(m_.kopf_, k));
            case Qt::TextAlignmentRole: return (Qt::AlignRight | Qt::AlignVCenter).toInt();
            case Qt::ForegroundRole: return QApplication::palette().color(QPalette::PlaceholderText);
            case Qt::BackgroundRole: return hintergrund(k);
            default: return {};
            }
        }
        const std::size_t c = static_cast<std::size_t>(i.column() - 1);
        const std::string* feld = nullptr;
        // Records may be shorter than the widest one. A missing cell leaves the pointer null and
        // is shown as an empty, left-aligned field.
        if (k < t.zeilen.size() && c < t.zeilen[k].zellen.size()) feld = &t.zeilen[k].zellen[c].text;
        switch (rolle) {
        case Qt::DisplayRole:
        case Qt::EditRole: return feld ? qs(*feld) : QString();
        case Qt::TextAlignmentRole:
            return ((feld && csv_tabelle::ist_zahl(*feld) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter).toInt();
        case Qt::BackgroundRole: return hintergrund(k);
        default: return {};
        }
    }

    QVariant headerData(int s, Qt::Orientation o, int rolle) const override {
        if (o != Qt::Horizontal || rolle != Qt::DisplayRole) return {};
        if (s == 0) return QStringLiteral("#");
        return qs(m_.name(static_cast<std::size_t>(s - 1)));
    }

    Qt::ItemFlags flags(const QModelIndex& i) const override {
        if (!i.isValid()) return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // The number column is computed, not stored in the text, so it is not editable.
        if (i.column() > 0 && !m_.nur_lesen()) f |= Qt::ItemIsEditable;
        return f;
    }

    // The edit is applied once the view has closed its editor: applying it rebuilds the view.
    bool setData(const QModelIndex& i, const QVariant& wert, int rolle) override {
        if (!i.isValid() || rolle != Qt::EditRole || i.column() == 0) return false;
        // A value that is not a string is taken as empty text.
        const QString text = wert.typeId() == QMetaType::QString ? wert.toString() : QString();
        // Row and column are captured as plain numbers because a model index would not survive a
        // reset. zelle_gesetzt checks the row again when the call arrives.
        QTimer::singleShot(0, m_.v_.tabelle, [m = &m_, r = i.row(), c = i.column() - 1, text] {
            m->zelle_gesetzt(r, c, text);
        });
        return true;
    }

    // A reset around a change of the table or of the rows shown.
    template <class F>
    void zuruecksetzen(F&& aendern) {
        beginResetModel();
        aendern();
        endResetModel();
    }
    // Same shape: the cells and titles are drawn again, the selection and an open editor stay.
    void auffrischen() {
        // Without rows there is no valid last index to report, but the titles may still have
        // changed.
        if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    }

private:
    QVariant hintergrund(std::size_t k) const {
        // A mostly transparent red for records csv::fehlerhaft reports; an empty value leaves the
        // view's own background.
        if (csv::fehlerhaft(m_.tabelle_, k)) return QColor(255, 59, 48, 56);
        return {};
    }
    CsvModus& m_;
};

// ------------------------------------------------------------------------------------------------------
// The mode

namespace {
bool tabelle_zuletzt() {
    // The table is the default: only a stored "nein" gives false, and a missing value counts as
    // yes.
    const auto w = yaml_formular::zustand_wert("formular");
    return !(w && *w == "nein");
}
}  // namespace

CsvModus::CsvModus(Editor& e, Editor::Teile& t, QWidget* eltern)
    : e_(e), t_(t), v_(csv::teile_bauen(eltern)), modell_(std::make_unique<CsvModell>(*this)) {
    // Must come before the connections to selectionModel() below, since setModel gives the view a
    // new selection model.
    v_.tabelle->setModel(modell_.get());
    auto* l = static_cast<Reihe*>(v_.leiste);
    l->anordnen_mit([this] { filterbreite(); });
    QObject::connect(v_.trenner_wahl->gruppe(), &QButtonGroup::idClicked, v_.behaelter,
                     [this](int i) { trenner_aktion(i); });
    QObject::connect(v_.kopf_haken, &QCheckBox::clicked, v_.behaelter, [this](bool an) { kopf_aktion(an); });
    QObject::connect(v_.sortier_wahl->gruppe(), &QButtonGroup::idClicked, v_.behaelter,
                     [this](int i) { sortierung_aktion(i); });
    // Unlike the clicked signals above, textChanged also fires when code changes the field, so
    // einrichten blocks it while clearing.
    QObject::connect(v_.filterfeld, &QLineEdit::textChanged, v_.behaelter, [this] { filter_aktion(); });
    QObject::connect(v_.tabelle->horizontalHeader(), &QHeaderView::sectionClicked, v_.behaelter,
                     [this](int s) { kopf_geklickt(s); });
    QObject::connect(v_.tabelle, &QTableView::clicked, v_.behaelter,
                     [this](const QModelIndex& i) { klick(i.column()); });
    QObject::connect(v_.tabelle->selectionModel(), &QItemSelectionModel::selectionChanged, v_.behaelter,
                     [this] { auswahl_geaendert(); });
    QObject::connect(v_.tabelle->selectionModel(), &QItemSelectionModel::currentChanged, v_.behaelter,
                     [this](const QModelIndex& i) {
                         // The number column is no field, so moving there keeps the last field
                         // column.
                         if (!waehlt_ && i.isValid() && i.column() > 0) {
                             spalte_ = static_cast<std::size_t>(i.column() - 1);
                             e_.stelle_zeigen();
                         }
                     });
    form_einrichten();
}

CsvModus::~CsvModus() {
    // The table belongs to the window and can live on, so it must let go of the model before the
    // model is destroyed with this mode.
    v_.tabelle->setModel(nullptr);
    // The row form's fields call back into this mode when they lose the focus; the window still closes after
    // its parts are gone, so the sheet with its fields goes now, ending no editing as it goes.
    baut_ = true;
    // takeWidget hands the sheet over to the caller, which must delete it; without a sheet this
    // deletes null, which does nothing.
    delete v_.formbereich->takeWidget();
}

bool CsvModus::nur_lesen() const { return e_.nur_lesen(); }

// Places the bar's widgets by hand: the fixed group from the left, the form button at the right
// edge, and the filter field in what remains.
void CsvModus::filterbreite() {
    QWidget* l = v_.leiste;
    const int w = l->width();
    // Centres a widget in the bar's height of 32: one 22 high starts at 5.
    auto mitte = [](QWidget* x) { return (32 - x->height()) / 2; };
    int x = 10;
    auto setzen = [&](QWidget* x_, int abstand) {
        x += abstand;
        x_->move(x, mitte(x_));
        x += x_->width();
    };
    setzen(v_.trenner_titel, 0);
    setzen(v_.trenner_wahl, 6);
    setzen(v_.kopf_haken, 14);
    setzen(v_.sortier_titel, 14);
    setzen(v_.sortier_wahl, 6);
    v_.form_knopf->move(w - 38, 4);
    // The space between the group (plus a gap of 14) and the button, held to 60 to 200. With x =
    // 440, a bar 600 wide gives 600 - 46 - 454 = 100.
    const int f = std::clamp(w - 46 - (x + 14), 60, 200);
    // Anchored to the right: the field ends at w - 46, eight pixels before the button.
    v_.filterfeld->setGeometry(w - 46 - f, 5, f, 22);
}

// Adapts the mode to the editor's current text and language. For CSV it drops the earlier sorting,
// filter and column widths, detects the separator and picks the view; for other languages it
// leaves the table.
void CsvModus::einrichten() {
    const bool war = ist_csv_;
    if (e_.sprache().name() != "CSV") {
        ist_csv_ = false;
        // The segment stands for the form then, which any length of text has.
        t_.formular->setEnabled(true);
        // The view is switched back only if this mode was in use, so other languages' views are
        // left alone.
        if (war || an_) ansicht(false);
        return;
    }
    ist_csv_ = true;
    t_.umschalter->setVisible(true);
    const bool gross = e_.gross();
    t_.formular->setEnabled(!gross);
    // No real column count is 0 (the smallest is 2), so the next laden computes the widths afresh.
    gebaut_ = 0;
    reihenfolge_ = csv::Reihenfolge::Datei;
    v_.sortier_wahl->waehlen(0);
    {
        // Clearing would otherwise run filter_aktion and rebuild the table before the separator
        // and header row of the new text are known.
        const QSignalBlocker b(v_.filterfeld);
        v_.filterfeld->clear();
    }
    if (gross) {
        // The table of a text this long is not offered: it is read (and the header row guessed) only if it
        // is shown after all. The separator comes from the text's start, as it would from the whole text.
        trenner_setzen(csv_tabelle::trenner_erkennen(e_.text_anfang(csv_tabelle::TRENNER_PROBE + 4)));
        // Puts off the header guess: neu_mit makes it once the table is really read, which
        // veraltet_ brings about.
        kopf_offen_ = true;
        veraltet_ = true;
        ordner_.vergessen();
        // The old rows are emptied inside a model reset, so that the view keeps no index into the
        // former table.
        modell_->zuruecksetzen([this] {
            tabelle_ = {};
            breite_ = 0;
            sichtbar_.clear();
        });
        ansicht(false);
        return;
    }
    const std::string text = e_.text_jetzt();
    trenner_setzen(csv_tabelle::trenner_erkennen(text));
    csv_tabelle::Tabelle t = csv_tabelle::lesen(text, trenner_);
    kopf_ = csv_tabelle::kopf_vermuten(t);
    kopf_offen_ = false;
    // Passes on the table just read so that the text is not parsed twice. The neu in ansicht then
    // finds it current and only orders it again.
    neu_mit(std::nullopt, std::move(t));
    ansicht(tabelle_zuletzt());
}

// Keeps three things in step: the separator used for reading, the segment shown and the editor's
// language object. It does not re-read the table; callers do that.
void CsvModus::trenner_setzen(char c) {
    trenner_ = c;
    // The indexes follow the segment order in teile_bauen, which TRENNER in trenner_aktion
    // repeats. A separator other than tab, semicolon or bar shows as the comma.
    v_.trenner_wahl->waehlen(c == '\t' ? 2 : c == ';' ? 1 : c == '|' ? 3 : 0);
    e_.sprache_ = std::make_shared<sprachen::csv::Csv>(c);
}

// Switches between table and text. A request for the table counts only while the text is CSV.
void CsvModus::ansicht(bool an) {
    an_ = an && ist_csv_;
    // For another language the two buttons stand for other views, so their state is not touched.
    if (ist_csv_) {
        t_.formular->setChecked(an_);
        t_.textknopf->setChecked(!an_);
    }
    v_.behaelter->setVisible(an_);
    if (an_) {
        v_.formbereich->setVisible(zeilenform());
        e_.textfeld()->hide();
        // Brings the table up to date on showing: while it was hidden, text_geaendert only marked
        // it as old.
        neu();
        v_.tabelle->setFocus();
        // Gives the row form a record to show when no earlier selection was kept.
        if (!v_.tabelle->selectionModel()->hasSelection() && !sichtbar_.empty()) v_.tabelle->selectRow(0);
    } else {
        v_.formbereich->hide();
        e_.textfeld()->show();
        e_.textfeld()->setFocus();
    }
    e_.ersetzen_zustand();
    t_.nummern->setEnabled(!an_);
    anordnen();
    e_.stelle_zeigen();
    // The matches belong to the view now shown: the text's are not the table's.
    if (!t_.suchtext.empty()) {
        e_.suche_vergessen();
        e_.suchen(0);
    }
}

// Many changes in a row cause one rebuild: the first plans it for the next turn of the event loop,
// and the others find neu_geplant_ set. A hidden table is only marked.
void CsvModus::text_geaendert() {
    veraltet_ = true;
    if (!an_ || neu_geplant_) return;
    neu_geplant_ = true;
    QTimer::singleShot(0, v_.behaelter, [this] {
        neu_geplant_ = false;
        // Checked again, since by then the view may have been switched or an edit may have re-read
        // the table.
        if (an_ && veraltet_) neu();
    });
}

void CsvModus::neu() { neu_mit(std::nullopt); }

// The common path of all rebuilds. ziel is a record to select afterwards, without which the
// current selection is kept; gelesen is a table the caller has already read from the current text.
void CsvModus::neu_mit(std::optional<std::size_t> ziel, std::optional<csv_tabelle::Tabelle> gelesen) {
    if (!ist_csv_) return;
    // Taken as a record number before anything changes, because the reset in laden can clear the
    // selection and the record may move to another row.
    const std::optional<std::size_t> gemerkt = ziel ? ziel : gewaehlt();
    if (!gelesen && veraltet_) gelesen = csv_tabelle::lesen(e_.text_jetzt(), trenner_);
    veraltet_ = false;
    // The guess runs only on a newly read table and only while it is still open, so a choice the
    // user made is not overridden.
    if (gelesen && kopf_offen_) kopf_ = csv_tabelle::kopf_vermuten(*gelesen);
    kopf_offen_ = false;
    // Refers to the new table before it is stored. It must not be used after laden, which moves
    // gelesen away.
    const csv_tabelle::Tabelle& t = gelesen ? *gelesen : tabelle_;
    {
        const QSignalBlocker b(v_.kopf_haken);
        v_.kopf_haken->setChecked(kopf_);
    }
    const std::size_t b = csv::breite(t);
    // Only a newly read table calls for this; sorting or filtering the same one again leaves
    // ordner_ as it is.
    if (gelesen) ordner_.vergessen();
    std::vector<std::size_t> s = ordner_.ordnen(t, kopf_, v_.filterfeld->text().toStdString(), reihenfolge_, sortierspalte_);
    laden(std::move(gelesen), b, std::move(s));
    // A table may come back narrower: with spalte_ at 4 and three columns left, it becomes 2.
    if (breite_ > 0) spalte_ = std::min(spalte_, breite_ - 1);
    // waehlen keeps the selection handlers quiet, so the form is built once, below, and not a
    // second time by auswahl_geaendert.
    if (gemerkt) waehlen(*gemerkt);
    form_bauen();
    e_.stelle_zeigen();
}

// Shows a new state of the table. The model is reset only when the number of rows or columns changed;
// column widths are computed when the number of columns changed (or after a separator change) and kept
// otherwise, also the ones the user dragged.
void CsvModus::laden(std::optional<csv_tabelle::Tabelle> t, std::size_t b, std::vector<std::size_t> s) {
    QHeaderView* kopf = v_.tabelle->horizontalHeader();
    const int spalten = static_cast<int>(std::max<std::size_t>(b, 1) + 1);
    // Compares with what the view's headers show now, since the members still hold the old state.
    // Equal counts allow a refresh without a reset.
    const bool gleich = v_.tabelle->verticalHeader()->count() == static_cast<int>(s.size()) && kopf->count() == spalten;
    std::vector<int> breiten;
    // Remembers the widths, dragged ones included, before a possible reset; they are put back
    // below.
    if (gebaut_ == spalten)
        for (int i = 0; i < kopf->count(); ++i) breiten.push_back(kopf->sectionSize(i));
    // Replaces table, width and rows together, so the model never draws row numbers of one table
    // with the cells of another. In the reset case it runs between begin and end.
    auto tauschen = [&] {
        if (t) tabelle_ = std::move(*t);
        breite_ = b;
        sichtbar_ = std::move(s);
    };
    if (gleich) {
        tauschen();
        modell_->auffrischen();
    } else {
        // A reset drops the selection and current cell; without the flag the handlers would react
        // halfway through the rebuild.
        waehlt_ = true;
        modell_->zuruecksetzen(tauschen);
        waehlt_ = false;
    }
    if (gebaut_ != spalten) {
        kopf->resizeSection(0, 40);
        // Section 0 is the number column with its fixed start width, so section i shows field i -
        // 1.
        for (int i = 1; i < spalten; ++i)
            kopf->resizeSection(i, csv::spaltenbreite(tabelle_, static_cast<std::size_t>(i - 1)));
        gebaut_ = spalten;
    } else {
        for (int i = 0; i < spalten && i < static_cast<int>(breiten.size()); ++i) kopf->resizeSection(i, breiten[static_cast<std::size_t>(i)]);
    }
    spalten_bauen();
}

// Brings the header's sort arrow and the edit triggers in line with the current state. It changes
// neither data nor order.
void CsvModus::spalten_bauen() {
    QHeaderView* kopf = v_.tabelle->horizontalHeader();
    if (reihenfolge_ == csv::Reihenfolge::Datei) {
        kopf->setSortIndicatorShown(false);
    } else {
        kopf->setSortIndicatorShown(true);
        // The section lies one to the right of the field because of the number column: sorting by
        // field 2 marks section 3.
        kopf->setSortIndicator(static_cast<int>(sortierspalte_) + 1, reihenfolge_ == csv::Reihenfolge::Aufsteigend
                                                                         ? Qt::AscendingOrder
                                                                         : Qt::DescendingOrder);
    }
    QAbstractItemView::EditTriggers ausloeser = QAbstractItemView::NoEditTriggers;
    if (!e_.nur_lesen())
        ausloeser = QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed;
    v_.tabelle->setEditTriggers(ausloeser);
}

// Gives the selected record's number in the table, not its row in the view, so that the value
// still holds after sorting or filtering. No selection or a row out of range gives nothing.
std::optional<std::size_t> CsvModus::gewaehlt() const {
    const auto reihen = v_.tabelle->selectionModel()->selectedRows();
    if (reihen.isEmpty()) return std::nullopt;
    const int r = reihen.front().row();
    if (r < 0 || static_cast<std::size_t>(r) >= sichtbar_.size()) return std::nullopt;
    return sichtbar_[static_cast<std::size_t>(r)];
}

void CsvModus::waehlen(std::optional<std::size_t> zeile) {
    waehlt_ = true;
    // The record may be filtered out of the view; then, as with no record given, the selection is
    // cleared.
    const auto wo = zeile ? std::find(sichtbar_.begin(), sichtbar_.end(), *zeile) : sichtbar_.end();
    if (wo != sichtbar_.end()) {
        const int r = static_cast<int>(wo - sichtbar_.begin());
        v_.tabelle->selectRow(r);
        v_.tabelle->scrollTo(modell_->index(r, 0));
    } else {
        v_.tabelle->clearSelection();
    }
    waehlt_ = false;
}

void CsvModus::auswahl_geaendert() {
    // Selections made by waehlen or a reset are followed up by neu_mit itself.
    if (waehlt_) return;
    form_bauen();
    e_.stelle_zeigen();
}

std::string CsvModus::stelle_text() const {
    return csv::stelle(tabelle_, kopf_, sichtbar_.size(), gewaehlt(), spalte_);
}

// Searches the cells now shown and moves to the next match in the given direction. Returns the
// match's index, from 0, and the number of matches; {0, 0} means none was found.
std::pair<std::size_t, std::size_t> CsvModus::suchen(std::string_view text, int richtung) {
    if (veraltet_) neu();
    const auto treffer = csv::treffer(tabelle_, sichtbar_, text);
    if (treffer.empty()) return {0, 0};
    std::optional<csv::Zelle> jetzt;
    const auto reihen = v_.tabelle->selectionModel()->selectedRows();
    if (!reihen.isEmpty() && reihen.front().row() >= 0 && static_cast<std::size_t>(reihen.front().row()) < sichtbar_.size())
        jetzt = csv::Zelle{static_cast<std::size_t>(reihen.front().row()), spalte_};
    const std::size_t i = csv::naechster(treffer, jetzt, richtung);
    const auto [r, c] = treffer[i];
    spalte_ = c;
    // A selection like the user's own: the row form follows it.
    v_.tabelle->selectRow(static_cast<int>(r));
    const QModelIndex zelle = modell_->index(static_cast<int>(r), static_cast<int>(c) + 1);
    // NoUpdate moves the current cell to the match but leaves the row selection as it is.
    v_.tabelle->selectionModel()->setCurrentIndex(zelle, QItemSelectionModel::NoUpdate);
    // Set a second time because selecting the row can move the current cell, and currentChanged
    // then writes another column into spalte_.
    spalte_ = c;
    v_.tabelle->scrollTo(zelle);
    e_.stelle_zeigen();
    return {i, treffer.size()};
}

void CsvModus::modus_geaendert() {
    if (!an_) return;
    spalten_bauen();
    form_bauen();
}

// ------------------------------------------------------------------------------------------------------
// Edits

bool CsvModus::anwenden(std::string neu, bool waehlen_, std::size_t zeile) {
    // The focused widget may go with a rebuilt view.
    const QPointer<QWidget> fokus = QApplication::focusWidget();
    // One undo step of the text (not of the form's history, which keeps whole texts).
    if (neu != e_.text_jetzt() && !e_.ersetzen(neu)) return false;
    neu_mit(waehlen_ ? std::optional<std::size_t>(zeile) : std::nullopt);
    // The pointer turns null by itself if the rebuild deleted the widget, for instance a field of
    // the row form.
    if (fokus) fokus->setFocus();
    return true;
}

// zeile is a record number of the table, not a row of the view; zelle_gesetzt translates before
// calling.
void CsvModus::setzen(std::size_t zeile, std::size_t spalte, std::string_view wert) {
    if (e_.nur_lesen()) {
        QApplication::beep();
        return;
    }
    // zelle_setzen gets both the text and the table read from it, so the two must match before a
    // cell is replaced.
    if (veraltet_) neu();
    if (auto neu = csv_tabelle::zelle_setzen(e_.text_jetzt(), tabelle_, zeile, spalte, wert))
        anwenden(std::move(*neu), true, zeile);
}

void CsvModus::zelle_gesetzt(int reihe, int spalte, const QString& wert) {
    // The call comes delayed from setData, and the view may have fewer rows by then.
    if (reihe < 0 || static_cast<std::size_t>(reihe) >= sichtbar_.size() || spalte < 0) return;
    spalte_ = static_cast<std::size_t>(spalte);
    setzen(sichtbar_[static_cast<std::size_t>(reihe)], spalte_, wert.toStdString());
}

// ------------------------------------------------------------------------------------------------------
// Bar and header

void CsvModus::kopf_geklickt(int s) {
    if (s > 0) {
        const auto i = static_cast<std::size_t>(s - 1);
        // A click on another column starts ascending; further clicks on the same one alternate:
        // ascending, descending, ascending. A click on the number column returns to the file's
        // order.
        reihenfolge_ = (i == sortierspalte_ && reihenfolge_ == csv::Reihenfolge::Aufsteigend)
                           ? csv::Reihenfolge::Absteigend
                           : csv::Reihenfolge::Aufsteigend;
        // kopfspalte_ remembers the clicked column, so the sort segments can use it again after a
        // return to file order.
        sortierspalte_ = kopfspalte_ = i;
        v_.sortier_wahl->waehlen(reihenfolge_ == csv::Reihenfolge::Aufsteigend ? 1 : 2);
    } else {
        reihenfolge_ = csv::Reihenfolge::Datei;
        v_.sortier_wahl->waehlen(0);
    }
    neu();
}

void CsvModus::trenner_aktion(int segment) {
    // In the order of the segments built in teile_bauen; a change there must be made here and in
    // trenner_setzen too.
    static constexpr char TRENNER[] = {',', ';', '\t', '|'};
    const char c = TRENNER[std::clamp(segment, 0, 3)];
    trenner_setzen(c);
    csv_tabelle::Tabelle t = csv_tabelle::lesen(e_.text_jetzt(), c);
    // Another separator splits the first line differently, so the header is guessed anew,
    // replacing an earlier choice by the user.
    kopf_ = csv_tabelle::kopf_vermuten(t);
    kopf_offen_ = false;
    reihenfolge_ = csv::Reihenfolge::Datei;
    v_.sortier_wahl->waehlen(0);
    // Forces new column widths even if the number of columns happens to stay the same, since the
    // fields are now others.
    gebaut_ = 0;
    e_.faerben_und_pruefen();
    neu_mit(std::nullopt, std::move(t));
}

void CsvModus::kopf_aktion(bool an) {
    kopf_ = an;
    // The user has decided, so a guess still pending for a long text must not replace it.
    kopf_offen_ = false;
    neu();
}

void CsvModus::sortierung_aktion(int segment) {
    // Sorts by the header clicked last, whichever segment is pressed; segment 0 restores the
    // file's order.
    sortierspalte_ = kopfspalte_;
    reihenfolge_ = segment == 1   ? csv::Reihenfolge::Aufsteigend
                   : segment == 2 ? csv::Reihenfolge::Absteigend
                                  : csv::Reihenfolge::Datei;
    neu();
}

// While the text is unchanged, this only orders and filters the table already read, without
// parsing it again.
void CsvModus::filter_aktion() { neu(); }

void CsvModus::klick(int s) {
    // A click on the number column selects the row but keeps the current field.
    if (s > 0) spalte_ = static_cast<std::size_t>(s - 1);
    e_.stelle_zeigen();
}

}  // namespace editor
