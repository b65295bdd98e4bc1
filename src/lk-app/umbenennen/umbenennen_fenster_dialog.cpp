/*
 * Builds the multi-rename dialog with hand-set geometry, recomputes its preview on each change
 * and, once it closes, hands back the old and new names. The constructor creates the widgets,
 * restores the remembered input and lays everything out before the first calculation. From then on
 * edits to the search fields, switches, steps or options run into one recalculation, which applies
 * the stored steps plus the top fields, checks the result, refreshes the table and decides whether
 * OK is enabled. The caller runs the dialog modally and then asks it to finish up, which saves
 * options and input even after a cancel.
 */
#include "lk-app/umbenennen/umbenennen_fenster_dialog.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/formular/yaml_formular.h"
#include "lk-app/plattform/qtext.h"
#include "lk-app/shell/dialoge.h"

namespace umbenennen_fenster {

namespace {

using qtext::qs;
std::string u(const QString& s) { return s.toStdString(); }

// The system's semantic colours on this desktop: red for conflicts, the label colour and its two weaker
// steps (secondary and tertiary) as the text colour with less opacity.
struct Farben {
    QColor rot, text, zweit, dritt, blau;
};
// Dark or light is judged by the window colour's lightness, below 128 counting as dark, and red
// and blue are picked to match. The weaker text colours are the palette's own text colour at 55
// and 30 percent opacity, so they follow the theme. Without a widget the application's palette
// decides.
Farben farben(const QWidget* w) {
    const QPalette p = w ? w->palette() : QApplication::palette();
    const bool dunkel = p.color(QPalette::Window).lightness() < 128;
    Farben f;
    f.rot = dunkel ? QColor(255, 69, 58) : QColor(255, 59, 48);
    f.blau = dunkel ? QColor(10, 132, 255) : QColor(0, 122, 255);
    f.text = p.color(QPalette::WindowText);
    f.zweit = f.text;
    f.zweit.setAlphaF(0.55);
    f.dritt = f.text;
    f.dritt.setAlphaF(0.3);
    return f;
}

// Small labels are two points below the application font but at least 7: a 10-point font gives 8,
// an 8-point font gives 7. The colour goes into the label's own palette, so a later change needs
// `faerben`.
QLabel* etikett(const QString& text, bool klein, const QColor& farbe, QWidget* eltern) {
    auto* l = new QLabel(text, eltern);
    QFont f = QApplication::font();
    if (klein) f.setPointSizeF(std::max(7.0, f.pointSizeF() - 2));
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, farbe);
    l->setPalette(p);
    return l;
}

void faerben(QLabel* l, const QColor& farbe) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, farbe);
    l->setPalette(p);
}

// The theme icon standing in for a symbol, or none; the button then shows its fallback title.
QIcon symbol(std::string_view name) {
    // Several names used by the callers, such as "textformat" or "curlybraces", have no entry on
    // purpose of the fallback: they give a null icon, just as a theme without the icon does, and
    // `symbol_knopf` then sets its text instead.
    static const std::map<std::string_view, const char*> thema = {
        {"info.circle", "dialog-information"}, {"slider.horizontal.3", "configure"}, {"trash", "edit-delete"},
        {"calendar", "x-office-calendar"},     {"folder", "folder"},                 {"doc.text", "text-x-generic"},
        {"clock", "appointment-soon"},
    };
    const auto it = thema.find(name);
    if (it == thema.end()) return {};
    return QIcon::fromTheme(it->second);
}

QToolButton* symbol_knopf(std::string_view name, const QString& ersatz, const QString& tipp, bool schalter,
                          QWidget* eltern) {
    auto* b = new QToolButton(eltern);
    const QIcon i = symbol(name);
    if (i.isNull()) b->setText(ersatz);
    else b->setIcon(i);
    b->setToolTip(tipp);
    // With an icon the button has no text, so the tooltip doubles as the name a screen reader can
    // announce.
    b->setAccessibleName(tipp);
    b->setCheckable(schalter);
    b->setAutoRaise(false);
    // Tab reaches the button but a mouse click does not move the focus to it. `einsetzen` depends
    // on this: the text field keeps focus and cursor, and the code lands where the user was
    // typing.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QFont fest(double punkte) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(punkte);
    f.setWeight(QFont::Normal);
    return f;
}

// One insert button: `code` is both the text put into the replacement field and the title shown
// when `symbol` yields no icon.
struct Platz {
    const char* code;
    const char* symbol;
    const char* tipp;
};
// The position in this table is the button's identity: `bauen` passes it to `platz`, and
// `anordnen` uses it to find the n-th button and its x position. Reordering the rows therefore
// reorders the buttons on screen and nothing else has to change.
constexpr std::array<Platz, 7> PLAETZE = {{
    {"[N]", "textformat.abc", "[N] Name ohne Endung. [N1-3] Zeichen 1 bis 3, [N5-] ab Zeichen 5"},
    {"[E]", "tag", "[E] Endung ohne Punkt"},
    {"[C]", "number", "[C] Zähler; Start und Stellen unter Optionen"},
    {"[D]", "calendar", "[D] Datum; Format und Quelle unter Optionen"},
    {"[T]", "clock", "[T] Uhrzeit; Format unter Optionen"},
    {"[P]", "folder", "[P] Name des Ordners, in dem die Einträge liegen"},
    {"$1", "1.circle", "$1 Treffer der ersten {…} aus „Suche“, $2 der zweiten …, $0 der ganze Treffer"},
}};

// Left half of the help board, code and explanation. The longer of this table and `SUCHE_HILFE`
// sets the board's height, and the row index goes into the label tags, so a table must stay below
// 999 rows.
constexpr std::array<std::pair<const char*, const char*>, 11> PLATZHALTER_HILFE = {{
    {"[N]", "Name ohne Endung"},
    {"[N1-3]", "Zeichen 1 bis 3 des Namens"},
    {"[N5-]", "Name ab Zeichen 5"},
    {"[E]", "Endung ohne Punkt"},
    {"[C]", "Zähler (Start und Stellen: Optionen)"},
    {"[D]", "Datum (Format und Quelle: Optionen)"},
    {"[T]", "Uhrzeit (Format: Optionen)"},
    {"[P]", "Name des Ordners darüber"},
    {"$1 $2 …", "Treffer der 1., 2. {…} aus „Suche“"},
    {"$0", "der ganze Treffer"},
    {"\\[  \\$", "das Zeichen selbst"},
}};
constexpr std::array<std::pair<const char*, const char*>, 10> SUCHE_HILFE = {{
    {"Foto", "der Text „Foto“, wo er vorkommt"},
    {"IMG_{\\d+}", "IMG_ mit Ziffern, die Ziffern in $1"},
    {"{^}Kopie von ", "„Kopie von “ am Anfang"},
    {"{$}", "das Ende, zum Anhängen"},
    {"{\\s+}", "Leerräume, z. B. durch _ ersetzen"},
    {"{\\d{4}}-{\\d\\d}", "Jahr in $1, Monat in $2"},
    {"{[aeiou]}", "jeder Vokal"},
    {"{.*}", "alles ($0); mit [C]: neu nummerieren"},
    {"\\{  \\[", "die Klammer selbst"},
    {"(leer)", "der ganze Name wird ersetzt"},
}};


}  // namespace

// The preview: one row per entry, old name, new name and the verdict; reloading asks only for what shows.
class Vorschaumodell : public QAbstractTableModel {
public:
    // Keeps references only: the dialog supplies new names and verdicts, and the entries live in
    // its `aufruf_`. Both must outlive the model's use, and the entry list must not change its
    // length without a model reset.
    Vorschaumodell(const LKUmbenennenFenster& f, const std::vector<umbenennen::Ziel>& ziele, QObject* eltern)
        : QAbstractTableModel(eltern), f_(f), ziele_(ziele) {}
    // The table is flat, so a valid parent index has no rows. The count comes from the entries,
    // not from the computed names, which is why `data` checks the index against the other two
    // lists.
    int rowCount(const QModelIndex& i) const override { return i.isValid() ? 0 : static_cast<int>(ziele_.size()); }
    int columnCount(const QModelIndex& i) const override { return i.isValid() ? 0 : 3; }
    QVariant headerData(int s, Qt::Orientation o, int rolle) const override {
        if (o != Qt::Horizontal || rolle != Qt::DisplayRole) return {};
        static const std::array<const char*, 3> titel = {"Alter Name", "Neuer Name", "Hinweis"};
        return s >= 0 && s < 3 ? QString::fromUtf8(titel[static_cast<std::size_t>(s)]) : QVariant{};
    }
    QVariant data(const QModelIndex& i, int rolle) const override {
        const auto zeile = static_cast<std::size_t>(i.row());
        if (!i.isValid() || zeile >= ziele_.size()) return {};
        // Views ask for many more roles per cell; these leave before verdict and colours are
        // worked out.
        if (rolle != Qt::DisplayRole && rolle != Qt::ToolTipRole && rolle != Qt::ForegroundRole) return {};
        using A = umbenennen::Pruefung::Art;
        const auto& pr = f_.pruefungen();
        // A row that has no verdict yet gets a default one instead of an access past the end.
        const umbenennen::Pruefung p = zeile < pr.size() ? pr[zeile] : umbenennen::Pruefung{};
        const Farben fa = farben(nullptr);
        QString text;
        QColor farbe = fa.text;
        switch (i.column()) {
        case 0:
            text = qs(ziele_[zeile].name);
            // The slash marks folders for display in this column only; the entry's name itself
            // stays without it, so comparisons and the returned pairs are unaffected.
            if (ziele_[zeile].ordner) text += '/';
            break;
        case 1:
            text = zeile < f_.neue().size() ? qs(f_.neue()[zeile]) : QString();
            farbe = p.konflikt() ? fa.rot : p.art == A::Bleibt ? fa.dritt : fa.text;
            break;
        default:
            switch (p.art) {
            case A::Bleibt: text = "bleibt"; break;
            case A::Neu: break;
            case A::Doppelt: text = "doppelt"; break;
            case A::GibtEsSchon: text = "gibt es schon"; break;
            case A::Ungueltig: text = qs(p.text); break;
            }
            farbe = p.konflikt() ? fa.rot : fa.zweit;
        }
        // Display and tooltip share the same text, so a name elided in its middle can be read in
        // full by hovering.
        if (rolle == Qt::ForegroundRole) return farbe;
        return text;
    }
    // A reset makes the view fetch its visible cells again and drops the selection. Names and
    // verdicts must both be in place before the call, because `data` reads them together.
    void neu() {
        beginResetModel();
        endResetModel();
    }

private:
    const LKUmbenennenFenster& f_;
    const std::vector<umbenennen::Ziel>& ziele_;
};

}  // namespace umbenennen_fenster

using namespace umbenennen_fenster;

// The order matters: `start_` and `vorlagen_` must be set before `bauen`, which fills the option
// controls and the template menu from them, and the old names must be complete before the checker
// is created from them.
LKUmbenennenFenster::LKUmbenennenFenster(Aufruf aufruf, QWidget* eltern)
    : QDialog(eltern, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), aufruf_(std::move(aufruf)) {
    auto [start, meldungen] = aufruf_.umbenennen.optionen();
    for (const auto& m : meldungen) protokoll::schreiben(m);
    start_ = start;
    vorlagen_ = aufruf_.umbenennen.vorlagen;
    alte_.reserve(aufruf_.ziele.size());
    for (const auto& z : aufruf_.ziele) alte_.push_back(z.name);
    // Created once, since neither the old names nor the names in the folder change while the panel
    // is open; each recalculation passes only the new names.
    pruefer_.emplace(alte_, aufruf_.namen);

    setWindowTitle(qs(titel(aufruf_.ziele.size(), aufruf_.ordner)));
    setAccessibleDescription(qs(aufruf_.pfad));
    setSizeGripEnabled(true);
    resize(900, 600);
    setMinimumSize(820, 460);
    bauen();

    // The remembered fields.
    const std::string schalter = json_text(yaml_formular::zustand_wert("umbenennen_schalter"));
    // The switches are stored as letters in one string: "ge" means match case and include the
    // extension, "g" only the first, the empty text neither. A missing value reads as empty, so a
    // first start begins with blank fields and both switches off.
    oben_setzen(umbenennen::Schritt{json_text(yaml_formular::zustand_wert("umbenennen_suche")),
                                    json_text(yaml_formular::zustand_wert("umbenennen_ersetze")),
                                    schalter.find('g') != std::string::npos, schalter.find('e') != std::string::npos});
    // A missing value compares unequal to "ja", so the help board starts closed unless it was left
    // open.
    info_offen_ = yaml_formular::zustand_wert("umbenennen_info") == std::optional<std::string>("ja");
    // 900 × 600 is the size without the board. The window grows by the board and its 8-point gap
    // so that the preview keeps its height. `setChecked` below does not run `info`, which listens
    // to `clicked`.
    if (info_offen_) resize(width(), height() + tafel_hoehe_ + 8);
    info_->setChecked(info_offen_);
    tafel_->setVisible(info_offen_);
    anordnen();
    yaml_formular::zustand_setzen("umbenennen_info", info_offen_ ? "ja" : "nein");
    // Comes after `anordnen` because the status text is shortened to the label's width, which is
    // set there.
    neu_rechnen();
    suche_->setFocus();
}

LKUmbenennenFenster::~LKUmbenennenFenster() = default;

// Files the widget under a key for `ansicht`. A key may be used several times; the order of
// registration then tells the widgets apart, as with the seven "platz" buttons.
QWidget* LKUmbenennenFenster::merke(std::string schluessel, QWidget* w) {
    ansichten_.emplace_back(std::move(schluessel), w);
    return w;
}

// Counts down `n` only on a matching key, as the comparison on the left is evaluated first.
// `ansicht("platz", 2)` passes over two buttons and returns the third, the one for [C]. An unknown
// key or too large an `n` gives null.
QWidget* LKUmbenennenFenster::ansicht(std::string_view schluessel, std::size_t n) const {
    for (const auto& [k, w] : ansichten_)
        if (k == schluessel && n-- == 0) return w;
    return nullptr;
}

// Creates the widgets as children of the dialog, which therefore deletes them, but gives them no
// positions; that is left to `anordnen`, which finds them by the keys registered here. A new
// widget needs an entry in both.
void LKUmbenennenFenster::bauen() {
    const Farben fa = farben(this);
    merke("suche_l", etikett("Suche:", false, fa.text, this));
    suche_ = new QLineEdit(this);
    suche_->setFont(fest(12));
    suche_->setPlaceholderText("leer = ganzer Name");
    merke("suche", suche_);
    merke("ersetze_l", etikett("Ersetze mit:", false, fa.text, this));
    ersetze_ = new QLineEdit(this);
    ersetze_->setFont(fest(12));
    ersetze_->setPlaceholderText("z. B. Urlaub_[C]");
    merke("ersetze", ersetze_);
    // `textChanged` also fires when code sets the text. Places that set several fields at once
    // block the signals and recalculate once themselves.
    for (auto* feld : {suche_, ersetze_}) connect(feld, &QLineEdit::textChanged, this, [this] { neu_rechnen(); });

    auto* als = new QPushButton("Als Schritt", this);
    // Without this QDialog could treat the button as the default one and press it on Enter, which
    // here means confirming the panel. The other push buttons switch it off for the same reason.
    als->setAutoDefault(false);
    als->setToolTip("Suche und Ersetzen als Schritt ablegen; danach wirkt ein weiterer Schritt auf das Ergebnis");
    connect(als, &QPushButton::clicked, this, [this] { als_schritt(); });
    merke("als_schritt", als);

    merke("suchen_l", etikett("Suchen", true, fa.zweit, this));
    gross_klein_ = symbol_knopf("textformat", "Aa", "Groß- und Kleinschreibung beachten", true, this);
    endung_ = symbol_knopf("doc.text", ".ext", "Endung einbeziehen (sonst nur der Name ohne Endung)", true, this);
    for (auto* s : {gross_klein_, endung_}) connect(s, &QAbstractButton::toggled, this, [this] { neu_rechnen(); });
    merke("gross_klein", gross_klein_);
    merke("endung", endung_);
    auto* kl = symbol_knopf("curlybraces", "{…}",
                            "{ } in „Suche“ einsetzen: darin gilt ein regulärer Ausdruck, sein Treffer ist $1", false, this);
    connect(kl, &QToolButton::clicked, this, [this] { klammer(); });
    merke("klammer", kl);

    merke("hilfe_l", etikett("Hilfsfunktionen: einsetzen in „Ersetze mit“", true, fa.zweit, this));
    for (std::size_t t = 0; t < PLAETZE.size(); ++t) {
        auto* b = symbol_knopf(PLAETZE[t].symbol, QString::fromUtf8(PLAETZE[t].code), QString::fromUtf8(PLAETZE[t].tipp),
                               false, this);
        // `t` is captured by value, so each button keeps its own index into `PLAETZE`.
        connect(b, &QToolButton::clicked, this, [this, t] { platz(static_cast<int>(t)); });
        merke("platz", b);
    }
    info_ = symbol_knopf("info.circle", "ⓘ", "Alle Platzhalter und Beispiele einblenden", true, this);
    // Connected to `clicked`, not `toggled`, so that setting the check mark from code, as the
    // constructor and `info` do, does not open or close the board again.
    connect(info_, &QAbstractButton::clicked, this, [this] { info(); });
    merke("info", info_);

    auto* opt = new QToolButton(this);
    opt->setText("Optionen");
    if (const QIcon i = symbol("slider.horizontal.3"); !i.isNull()) {
        opt->setIcon(i);
        opt->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    opt->setToolTip("Zähler, Datum, Uhrzeit und Schreibweise");
    connect(opt, &QToolButton::clicked, this, [this] { optionen(); });
    merke("optionen", opt);

    tafel_bauen();

    vorschau_ = new QTableView(this);
    // From here on `neu_rechnen` does its work; before the model exists it returns at once, so
    // signals during construction do no harm.
    modell_ = new Vorschaumodell(*this, aufruf_.ziele, this);
    vorschau_->setModel(modell_);
    vorschau_->setAlternatingRowColors(true);
    vorschau_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vorschau_->setSelectionBehavior(QAbstractItemView::SelectRows);
    vorschau_->setTextElideMode(Qt::ElideMiddle);
    vorschau_->verticalHeader()->hide();
    vorschau_->verticalHeader()->setDefaultSectionSize(20);
    vorschau_->horizontalHeader()->setMinimumSectionSize(24);
    vorschau_->horizontalHeader()->setSectionsMovable(false);
    for (int s = 0; s < 3; ++s) vorschau_->setColumnWidth(s, std::array{330, 330, 160}[static_cast<std::size_t>(s)]);
    merke("vorschau", vorschau_);

    merke("schritte_l",
          etikett("Schritte: laufen von oben nach unten, jeder auf dem Ergebnis des vorigen; die Felder oben zuletzt",
                  true, fa.zweit, this));
    // The fifth column has no title and holds the delete button that `schritte_neu` puts into each
    // row.
    schritte_tabelle_ = new QTableWidget(0, 5, this);
    schritte_tabelle_->setHorizontalHeaderLabels({"#", "Suche", "Ersetze mit", "Schalter", ""});
    schritte_tabelle_->setAlternatingRowColors(true);
    schritte_tabelle_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    schritte_tabelle_->verticalHeader()->hide();
    schritte_tabelle_->verticalHeader()->setDefaultSectionSize(20);
    schritte_tabelle_->horizontalHeader()->setMinimumSectionSize(24);
    for (int s = 0; s < 5; ++s)
        schritte_tabelle_->setColumnWidth(s, std::array{30, 260, 260, 140, 32}[static_cast<std::size_t>(s)]);
    merke("schritte", schritte_tabelle_);

    status_ = etikett("", true, fa.zweit, this);
    merke("status", status_);

    // A push button with its menu: the arrow gets room of its own beside the label.
    vorlage_ = new QPushButton("Vorlage", this);
    vorlage_->setAutoDefault(false);
    vorlage_->setToolTip(
        "Gespeicherte Schritte laden oder die aktuellen sichern (Einstellungen: umbenennen → vorlagen)");
    vorlage_menue_ = new QMenu(vorlage_);
    vorlage_->setMenu(vorlage_menue_);
    // The action's number tells what was chosen: 1 and up is a template, -1 is saving.
    // `vorlagen_menue` assigns the numbers.
    connect(vorlage_menue_, &QMenu::triggered, this, [this](QAction* a) { vorlage(a->data().toInt()); });
    merke("vorlage", vorlage_);

    // The folder's path, which a title bar cannot show as a subtitle here.
    pfad_ = etikett(qs(aufruf_.pfad), true, fa.zweit, this);
    pfad_->setToolTip(qs(aufruf_.pfad));
    merke("pfad", pfad_);

    auto* ab = new QPushButton("Abbrechen", this);
    ab->setAutoDefault(false);
    // The code given to `done` is what `exec` returns: 0 for cancel, 1 for OK. `abschliessen`
    // returns pairs only for 1.
    connect(ab, &QPushButton::clicked, this, [this] { done(0); });
    merke("abbrechen", ab);
    ok_ = new QPushButton("Umbenennen", this);
    ok_->setAutoDefault(false);
    connect(ok_, &QPushButton::clicked, this, [this] { ok_druecken(); });
    merke("ok", ok_);

    optionen_bauen();
    vorlagen_menue();
}

// Creates the help labels and measures them; `anordnen` places them later by their tag. Thousands
// give the column (0 left code, 1 right code, 2 left explanation, 3 right explanation) and the
// rest the row, with row 0 as heading. So 2003 is the explanation in the third row on the left,
// the one for [N5-].
void LKUmbenennenFenster::tafel_bauen() {
    const Farben fa = farben(this);
    tafel_ = new QFrame(this);
    tafel_->setObjectName("tafel");
    tafel_->setFrameShape(QFrame::StyledPanel);
    tafel_->setAutoFillBackground(true);
    tafel_->setBackgroundRole(QPalette::Base);
    const auto label = [&](const QString& text, int tag, bool code, bool kopf) {
        QLabel* l = code ? new QLabel(text, tafel_) : etikett(text, true, kopf ? fa.text : fa.zweit, tafel_);
        if (code) {
            l->setFont(fest(11));
            faerben(l, fa.blau);
        }
        if (kopf) {
            QFont f = l->font();
            f.setBold(true);
            l->setFont(f);
        }
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setProperty("tag", tag);
    };
    label("In „Ersetze mit“: Platzhalter in [ ]", 0, false, true);
    for (std::size_t r = 0; r < PLATZHALTER_HILFE.size(); ++r) {
        label(QString::fromUtf8(PLATZHALTER_HILFE[r].first), static_cast<int>(r + 1), true, false);
        label(QString::fromUtf8(PLATZHALTER_HILFE[r].second), static_cast<int>(2001 + r), false, false);
    }
    label("In „Suche“: Text gilt wörtlich, in { } ein regulärer Ausdruck", 1000, false, true);
    for (std::size_t r = 0; r < SUCHE_HILFE.size(); ++r) {
        label(QString::fromUtf8(SUCHE_HILFE[r].first), static_cast<int>(1001 + r), true, false);
        label(QString::fromUtf8(SUCHE_HILFE[r].second), static_cast<int>(3001 + r), false, false);
    }
    // Rows as high as the taller of the two fonts needs and a code column as wide as its longest code: the
    // design's 16-point rows cut the underscore of "IMG_{\d+}", its 118 points the brace of "{\d{4}}-{\d\d}".
    int hoehe = 16, code = 118;
    for (QObject* o : tafel_->children())
        if (auto* l = qobject_cast<QLabel*>(o)) {
            hoehe = std::max(hoehe, l->fontMetrics().height());
            // Only code labels widen the code column: headings have remainder 0, and explanations
            // have 2 or 3 as thousands. 1003 counts, 1000 and 2003 do not.
            if (const int tag = l->property("tag").toInt(); tag % 1000 != 0 && tag / 1000 <= 1)
                code = std::max(code, l->fontMetrics().horizontalAdvance(l->text()) + 2);
        }
    tafel_zeile_ = hoehe + 1;
    tafel_code_ = code;
    // 30 points for the heading, one line per row of the longer table, 10 below. With 16-point
    // labels a line is 17, so eleven rows give 30 + 187 + 10 = 227.
    tafel_hoehe_ = 30 + tafel_zeile_ * static_cast<int>(std::max(PLATZHALTER_HILFE.size(), SUCHE_HILFE.size())) + 10;
    tafel_->resize(600, tafel_hoehe_);
    merke("tafel", tafel_);
}

void LKUmbenennenFenster::optionen_bauen() {
    // A popup is a window of its own that closes on a click outside, so the option fields can
    // reach beyond the panel's edges and need no closing button.
    opt_rahmen_ = new QFrame(this, Qt::Popup);
    opt_rahmen_->setFrameShape(QFrame::StyledPanel);
    opt_rahmen_->resize(330, 214);
    const Farben fa = farben(this);
    const auto zeile = [&](int i, const char* text, QWidget* feld, int breite) {
        // `y` counts upwards from the bottom edge, and the geometry calls turn it round with the
        // frame height of 214. Row 0 has y = 170, which puts the field at 214 - 170 - 24 = 20 from
        // the top; row 5 has y = 20 and lands at 170. The label sits 4 points lower to line up
        // with the text.
        const int y = 200 - 30 * (i + 1);
        QLabel* l = etikett(QString::fromUtf8(text), false, fa.text, opt_rahmen_);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setGeometry(10, 214 - (y + 3) - 17, 100, 17);
        feld->setGeometry(118, 214 - y - 24, breite, 24);
    };
    const auto feld = [&](const std::string& wert, const char* schluessel) {
        auto* f = new QLineEdit(qs(wert), opt_rahmen_);
        // `textEdited` reports only typing by the user, not text set by code, so a key is marked
        // as touched only by a real change. The key is kept as a pointer and must be a string
        // literal.
        connect(f, &QLineEdit::textEdited, this, [this, schluessel] { opt_geaendert(schluessel); });
        return f;
    };
    opt_.zaehler_start = feld(std::to_string(start_.zaehler_start), "zaehler_start");
    opt_.zaehler_stellen = feld(std::to_string(start_.zaehler_stellen), "zaehler_stellen");
    opt_.datum = feld(start_.datum, "datum");
    opt_.uhrzeit = feld(start_.uhrzeit, "uhrzeit");
    opt_.datum_aus = new QComboBox(opt_rahmen_);
    opt_.datum_aus->addItems({"Änderungsdatum der Datei", "jetzt"});
    opt_.datum_aus->setCurrentIndex(start_.datum_aus == umbenennen::DatumAus::Jetzt ? 1 : 0);
    opt_.schreibweise = new QComboBox(opt_rahmen_);
    opt_.schreibweise->addItems({"bleibt", "alles klein", "ALLES GROSS", "Jedes Wort Groß"});
    // The enum value is used directly as the list index, and `optionen_lesen` hands the index back
    // the same way. The items must therefore stay in the order of the enum.
    opt_.schreibweise->setCurrentIndex(static_cast<int>(start_.schreibweise));
    opt_.schreibweise->setToolTip("Gilt für den ganzen neuen Namen, nach allen Schritten");
    // `activated` fires on a choice by the user and not on `setCurrentIndex`, so presetting the
    // boxes marks nothing as touched.
    connect(opt_.datum_aus, &QComboBox::activated, this, [this] { opt_geaendert("datum_aus"); });
    connect(opt_.schreibweise, &QComboBox::activated, this, [this] { opt_geaendert("schreibweise"); });
    zeile(0, "Zähler [C] ab", opt_.zaehler_start, 70);
    zeile(1, "Stellen", opt_.zaehler_stellen, 70);
    zeile(2, "Datum [D]", opt_.datum, 200);
    zeile(3, "Uhrzeit [T]", opt_.uhrzeit, 200);
    zeile(4, "Datum aus", opt_.datum_aus, 200);
    zeile(5, "Schreibweise", opt_.schreibweise, 200);
    QLabel* hinweis = etikett("Formate wie beim Packen: YYYY MM DD hh mm ss", true, fa.dritt, opt_rahmen_);
    hinweis->setGeometry(10, 214 - 4 - 14, 316, 14);
}

// Notes the key for `optionen_zurueckschreiben`, which looks it up by the same spelling as
// `optionen_zeilen` uses; a different spelling would leave the change unsaved.
void LKUmbenennenFenster::opt_geaendert(const char* schluessel) {
    opt_beruehrt_[schluessel] = true;
    neu_rechnen();
}

// Templates are numbered from 1 because an action without data reads as 0, which `vorlage`
// ignores. Must run again after each change to `vorlagen_`, since the numbers are positions in
// that list.
void LKUmbenennenFenster::vorlagen_menue() {
    vorlage_menue_->clear();
    for (std::size_t i = 0; i < vorlagen_.size(); ++i)
        vorlage_menue_->addAction(qs(vorlagen_[i].name))->setData(static_cast<int>(i + 1));
    vorlage_menue_->addSeparator();
    vorlage_menue_->addAction("Aktuelles sichern …")->setData(-1);
}

// Does the work of a layout manager: the upper rows hang on the top edge, steps, status and
// buttons on the bottom edge, and the preview takes the height between. Safe to call repeatedly,
// as it computes everything from the current size and `info_offen_`.
void LKUmbenennenFenster::anordnen() {
    const int W = width(), H = height();
    // The two text fields share what the fixed parts of the row leave over. At W = 900 each gets
    // 299: the search field ends at 367, the replacement field runs from 461 to 760, and the
    // button starts at 780.
    const int fw = (W - 302) / 2;
    // Top edge of the preview: right below the button row, or below the open board with a gap of
    // 8.
    const int T = info_offen_ ? 102 + tafel_hoehe_ + 8 : 102;
    const auto setzen = [&](QWidget* w, int x, int oben, int breite, int hoehe) {
        if (w) w->setGeometry(x, oben, std::max(breite, 10), hoehe);
    };
    const auto bei = [&](std::string_view k, int x, int oben, int breite, int hoehe) {
        setzen(ansicht(k), x, oben, breite, hoehe);
    };
    bei("suche_l", 16, 20, 52, 17);
    bei("suche", 68, 16, fw, 24);
    bei("ersetze_l", 78 + fw, 20, 84, 17);
    bei("ersetze", 162 + fw, 16, fw, 24);
    bei("als_schritt", W - 120, 14, 104, 28);
    bei("suchen_l", 16, 52, 120, 14);
    bei("gross_klein", 16, 68, 32, 24);
    bei("endung", 52, 68, 32, 24);
    bei("klammer", 88, 68, 32, 24);
    bei("hilfe_l", 148, 52, 320, 14);
    for (std::size_t i = 0; i < PLAETZE.size(); ++i)
        setzen(ansicht("platz", i), 148 + 36 * static_cast<int>(i), 68, 32, 24);
    bei("optionen", W - 120, 68, 104, 24);
    bei("info", W - 160, 68, 32, 24);
    if (info_offen_) bei("tafel", 16, 102, W - 32, tafel_hoehe_);
    bei("vorlage", 16, H - 42, 200, 26);
    bei("pfad", 228, H - 38, std::max(W - 254 - 228 - 12, 10), 17);
    bei("ok", W - 136, H - 44, 120, 32);
    bei("abbrechen", W - 254, H - 44, 110, 32);
    bei("status", 16, H - 67, W - 32, 17);
    bei("schritte", 16, H - 187, W - 32, 112);
    bei("schritte_l", 16, H - 206, W - 32, 15);
    bei("vorschau", 16, T, W - 32, std::max(H - 214 - T, 60));
    // Shortened anew from the full path each time; shortening the label's own text would never
    // bring back the lost middle when the window grows.
    if (pfad_) pfad_->setText(pfad_->fontMetrics().elidedText(qs(aufruf_.pfad), Qt::ElideMiddle, pfad_->width()));

    if (info_offen_) {
        const int halb = (W - 32) / 2;
        for (QObject* o : tafel_->children()) {
            auto* l = qobject_cast<QLabel*>(o);
            if (!l) continue;
            const int tag = l->property("tag").toInt();
            // Takes the tag from `tafel_bauen` apart into column group and row. Groups 0 and 2
            // belong to the left half, 1 and 3 to the right. Row 1 starts at 30, right under the
            // heading, hence `r - 1`.
            const int g = tag / 1000, r = tag % 1000;
            const int c = (g == 0 || g == 2) ? 12 : halb + 12;
            const int oben = 30 + tafel_zeile_ * (r - 1), h = tafel_zeile_ - 1;
            if (r == 0) l->setGeometry(c, 10, std::max(halb - 24, 10), h);
            else if (g <= 1) l->setGeometry(c, oben, tafel_code_, h);
            else l->setGeometry(c + tafel_code_ + 6, oben, std::max(halb - tafel_code_ - 30, 10), h);
        }
    }
}

void LKUmbenennenFenster::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    anordnen();
}

// With no default button QDialog would do nothing on Enter, so it is handled here and goes through
// the same check as a click on OK.
void LKUmbenennenFenster::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        ok_druecken();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        done(0);
        return;
    }
    QDialog::keyPressEvent(e);
}

void LKUmbenennenFenster::closeEvent(QCloseEvent* e) {
    // Only OK and cancel end the panel; a close request from the desktop counts as cancel.
    e->ignore();
    done(0);
}

umbenennen::Schritt LKUmbenennenFenster::oben() const {
    return umbenennen::Schritt{u(suche_->text()), u(ersetze_->text()), gross_klein_ && gross_klein_->isChecked(),
                               endung_ && endung_->isChecked()};
}

// Blocks the signals because four setters would otherwise start recalculations on a mixture of old
// and new values. Nothing is refreshed here: the caller must run `neu_rechnen` afterwards.
void LKUmbenennenFenster::oben_setzen(const umbenennen::Schritt& s) {
    const QSignalBlocker a(suche_), b(ersetze_), c(gross_klein_), d(endung_);
    suche_->setText(qs(s.suche));
    ersetze_->setText(qs(s.ersetze));
    gross_klein_->setChecked(s.gross_klein);
    endung_->setChecked(s.endung);
}

// The controls are the only place that holds the current options; `start_` merely fills them once.
// Before the controls exist the result is a default set.
umbenennen::Optionen LKUmbenennenFenster::optionen_lesen() const {
    if (!opt_.zaehler_start) return {};
    return optionen_aus(OptTexte{u(opt_.zaehler_start->text()), u(opt_.zaehler_stellen->text()),
                                 u(opt_.datum->text()), u(opt_.uhrzeit->text()), opt_.datum_aus->currentIndex(),
                                 opt_.schreibweise->currentIndex()});
}

// The one place where names, verdicts, status line and OK button are brought into step; whatever
// changes steps, fields or options must end here. The top fields count as the last step, so the
// preview shows them before they are stored as one.
void LKUmbenennenFenster::neu_rechnen() {
    if (!modell_) return;
    std::vector<umbenennen::Schritt> liste = schritte_;
    liste.push_back(oben());
    auto r = umbenennen::neue_namen(liste, aufruf_.ziele, aufruf_.ordner, optionen_lesen());
    if (!r) {
        // When the names cannot be computed, the old ones stand in with default verdicts, so the
        // table stays filled and its lists keep the length of the entries. The error text alone
        // then keeps OK disabled.
        neue_ = alte_;
        pruefungen_.assign(alte_.size(), umbenennen::Pruefung{});
        fehlertext_ = r.error();
    } else {
        // The check must come before the move on the next line, which empties the result.
        pruefungen_ = pruefer_->pruefen(*r);
        neue_ = std::move(*r);
        fehlertext_.reset();
    }
    modell_->neu();
    // `n` counts entries that get a new name, `k` the conflicts. Verdicts of Neu, Neu and Bleibt
    // give "2 von 3 werden umbenannt" and enable OK; a single conflict replaces that text and
    // disables it.
    std::size_t n = 0, k = 0;
    for (const auto& p : pruefungen_) {
        if (p.art == umbenennen::Pruefung::Art::Neu) ++n;
        if (p.konflikt()) ++k;
    }
    const Farben fa = farben(this);
    QString text;
    if (fehlertext_) {
        text = qs(*fehlertext_);
        faerben(status_, fa.rot);
    } else if (k > 0) {
        text = qs(fmt::format("{} Konflikt{} – so geht es nicht", k, k == 1 ? "" : "e"));
        faerben(status_, fa.rot);
    } else {
        text = qs(fmt::format("{} von {} werden umbenannt", n, aufruf_.ziele.size()));
        faerben(status_, fa.zweit);
    }
    // Only the visible text is shortened; tooltip and accessible name carry the whole message,
    // which matters for long error texts.
    status_->setText(status_->fontMetrics().elidedText(text, Qt::ElideRight, std::max(status_->width(), 10)));
    status_->setToolTip(text);
    status_->setAccessibleName(text);
    // `ok_druecken` relies on this state alone, so a further condition for confirming belongs
    // here.
    ok_->setEnabled(!fehlertext_ && k == 0 && n > 0);
}

// Rebuilds the rows completely instead of patching them, because each delete button carries its
// row number and the numbers behind a removed step shift. Must follow each change to `schritte_`.
// The table takes ownership of the items and buttons.
void LKUmbenennenFenster::schritte_neu() {
    const Farben fa = farben(this);
    schritte_tabelle_->setRowCount(static_cast<int>(schritte_.size()));
    for (std::size_t i = 0; i < schritte_.size(); ++i) {
        const auto& s = schritte_[i];
        const int z = static_cast<int>(i);
        const auto zelle = [&](int spalte, const QString& text, const QColor& farbe) {
            auto* item = new QTableWidgetItem(text);
            item->setForeground(farbe);
            item->setToolTip(text);
            schritte_tabelle_->setItem(z, spalte, item);
        };
        zelle(0, QString::number(i + 1), fa.zweit);
        zelle(1, s.suche.empty() ? QString("(leer)") : qs(s.suche), fa.text);
        zelle(2, s.ersetze.empty() ? QString("(leer)") : qs(s.ersetze), fa.text);
        QStringList schalter;
        if (s.gross_klein) schalter << "Groß/klein";
        if (s.endung) schalter << "mit Endung";
        zelle(3, schalter.isEmpty() ? QString("–") : schalter.join(", "), fa.text);
        auto* weg = symbol_knopf("trash", "✕", "Schritt löschen; die Vorschau zeigt wieder den Stand ohne ihn", false,
                                 schritte_tabelle_);
        weg->setAutoRaise(true);
        connect(weg, &QToolButton::clicked, this, [this, z] { schritt_weg(z); });
        schritte_tabelle_->setCellWidget(z, 4, weg);
    }
}

// Moves the top fields to the end of the step list. Two empty texts are refused with a beep; one
// empty text is allowed, as an empty search stands for the whole name and an empty replacement
// deletes. The two switches keep their setting for the next step.
void LKUmbenennenFenster::als_schritt() {
    const umbenennen::Schritt s = oben();
    if (s.suche.empty() && s.ersetze.empty()) {
        QApplication::beep();
        return;
    }
    schritte_.push_back(s);
    {
        // Clearing the two fields would otherwise recalculate twice, the first time with the step
        // already stored and the old replacement still in its field.
        const QSignalBlocker a(suche_), b(ersetze_);
        suche_->clear();
        ersetze_->clear();
    }
    schritte_neu();
    neu_rechnen();
    suche_->setFocus();
}

// `zeile` is the position at the time the table was built, so the remaining buttons have to be
// renumbered right after the removal.
void LKUmbenennenFenster::schritt_weg(int zeile) {
    if (zeile < 0 || static_cast<std::size_t>(zeile) >= schritte_.size()) return;
    schritte_.erase(schritte_.begin() + zeile);
    schritte_neu();
    neu_rechnen();
}

// Inserts at the cursor if the field has the focus, replacing a selection, and otherwise at the
// end. With `links` the cursor goes back one place: "Foto" without focus becomes "Foto{}" with the
// cursor between the braces, ready for the expression.
void LKUmbenennenFenster::einsetzen(QLineEdit* feld, const QString& text, bool links) {
    if (!feld->hasFocus()) {
        feld->setFocus();
        feld->setCursorPosition(static_cast<int>(feld->text().size()));
    }
    feld->insert(text);
    if (links) feld->cursorBackward(false, 1);
    neu_rechnen();
}

void LKUmbenennenFenster::klammer() { einsetzen(suche_, "{}", true); }

void LKUmbenennenFenster::platz(int tag) {
    if (tag < 0 || static_cast<std::size_t>(tag) >= PLAETZE.size()) return;
    einsetzen(ersetze_, QString::fromUtf8(PLAETZE[static_cast<std::size_t>(tag)].code), false);
}

// Flips `info_offen_` and brings button, board, window height and stored state into line with it.
void LKUmbenennenFenster::info() {
    info_offen_ = !info_offen_;
    info_->setChecked(info_offen_);
    tafel_->setVisible(info_offen_);
    if (info_offen_) {
        resize(width(), height() + tafel_hoehe_ + 8);
    } else {
        // Gives back at most the height that was added, and stops at the minimum. With a board of
        // 227, a window of 835 shrinks by 235 to 600, while one of 500 shrinks only by 40 to 460.
        const int d = std::min(tafel_hoehe_ + 8, height() - minimumHeight());
        resize(width(), height() - std::max(d, 0));
    }
    // Called explicitly because the window's size may stay the same, for instance at minimum
    // height, and then no resize event would move the preview.
    anordnen();
    yaml_formular::zustand_setzen("umbenennen_info", info_offen_ ? "ja" : "nein");
}

void LKUmbenennenFenster::optionen() {
    if (opt_rahmen_->isVisible()) {
        opt_rahmen_->hide();
        return;
    }
    QWidget* knopf = ansicht("optionen");
    const QPoint oben = knopf->mapToGlobal(QPoint(0, 0));
    // Right edges aligned, with the popup's lower edge on the button's upper edge.
    QPoint ort(oben.x() + knopf->width() - opt_rahmen_->width(), oben.y() - opt_rahmen_->height());
    // Above the button as the design has it, below it where the screen has no room above (a panel at the top
    // of the screen put the counter rows out of reach), and always whole on the screen.
    if (const QScreen* bild = knopf->screen()) {
        const QRect frei = bild->availableGeometry();
        if (ort.y() < frei.top()) ort.setY(oben.y() + knopf->height());
        // `right()` is the last column inside the rectangle, hence the + 1. The inner `max` keeps
        // the upper limit from falling below the lower one when the popup is larger than the
        // screen, which `std::clamp` does not allow; the left or top edge wins then.
        ort.setX(std::clamp(ort.x(), frei.left(), std::max(frei.left(), frei.right() + 1 - opt_rahmen_->width())));
        ort.setY(std::clamp(ort.y(), frei.top(), std::max(frei.top(), frei.bottom() + 1 - opt_rahmen_->height())));
    }
    opt_rahmen_->move(ort);
    opt_rahmen_->show();
}

// A positive number loads the template at that position, replacing steps and fields without
// asking; a negative one saves the current state.
void LKUmbenennenFenster::vorlage(int tag) {
    if (tag == 0) return;
    if (tag > 0) {
        const auto i = static_cast<std::size_t>(tag - 1);
        if (i >= vorlagen_.size()) return;
        std::vector<umbenennen::Schritt> liste = schritte_aus(vorlagen_[i]);
        if (liste.empty()) {
            schritte_.clear();
            oben_setzen({});
        } else {
            // The last step goes into the top fields, where it can be edited, and the others into
            // the list. A template of three steps shows two rows in the table. Since the fields
            // run last, the order of the steps is kept.
            oben_setzen(liste.back());
            liste.pop_back();
            schritte_ = std::move(liste);
        }
        schritte_neu();
        neu_rechnen();
        return;
    }
    // The reverse of loading: the stored steps, then the top fields unless both texts are empty.
    // Nothing at all to save gives a beep.
    std::vector<umbenennen::Schritt> liste = schritte_;
    if (const auto o = oben(); !o.suche.empty() || !o.ersetze.empty()) liste.push_back(o);
    if (liste.empty()) {
        QApplication::beep();
        return;
    }
    const auto name = dialoge::name_abfragen("Vorlage sichern", "Name der Vorlage (gleicher Name ersetzt sie):", "",
                                             "Sichern");
    if (!name) return;
    // Blanks around the name are dropped so that they do not make a second template of the same
    // name; a name of blanks alone ends the saving like a cancel.
    const std::string getrimmt = u(qs(*name).trimmed());
    if (getrimmt.empty()) return;
    auto neu = vorlage_sichern(vorlage_aus(getrimmt, liste));
    if (!neu) {
        dialoge::Dialogfrage f;
        f.titel = "Vorlage nicht gesichert";
        f.nachricht = neu.error();
        f.knoepfe = {"OK"};
        dialoge::fragen(f);
        return;
    }
    // Takes over the list as the file now holds it, not just the new entry, so the menu also shows
    // templates stored meanwhile. After an error list and menu stay as they were.
    vorlagen_ = std::move(*neu);
    vorlagen_menue();
}

// Enter arrives here even while the button is disabled, so its state must be checked before the
// panel may end with 1.
void LKUmbenennenFenster::ok_druecken() {
    if (!ok_->isEnabled()) {
        QApplication::beep();
        return;
    }
    done(1);
}

void LKUmbenennenFenster::optionen_zurueckschreiben() {
    // Only the keys whose control the user changed, and none while the file cannot be read: the panel then
    // shows defaults that must not replace the user's values.
    if (opt_beruehrt_.empty()) return;
    if (!aufruf_.einstellungen_lesbar) {
        protokoll::schreiben("Mehrfach umbenennen: Optionen nicht gesichert: Einstellungen nicht lesbar");
        return;
    }
    // Each key is written on its own, and a failure is logged without stopping the rest. If only
    // the date format was edited, "datum" is the only key written.
    for (const auto& [schluessel, wert] : optionen_zeilen(optionen_lesen())) {
        if (!opt_beruehrt_.contains(schluessel)) continue;
        if (auto r = einstellungen::einstellung_setzen("umbenennen", schluessel, wert); !r)
            protokoll::schreiben(fmt::format("Mehrfach umbenennen: {} nicht gesichert: {}", schluessel, r.error()));
    }
}

// Stores the top fields and switches for the next opening, in the form the constructor reads. The
// texts are JSON literals because a search may contain quotes and backslashes. The step list is
// not kept; that is what templates are for.
void LKUmbenennenFenster::merken() {
    const auto o = oben();
    yaml_formular::zustand_setzen("umbenennen_suche", als_json_text(o.suche));
    yaml_formular::zustand_setzen("umbenennen_ersetze", als_json_text(o.ersetze));
    yaml_formular::zustand_setzen("umbenennen_schalter",
                                  als_json_text(std::string(o.gross_klein ? "g" : "") + (o.endung ? "e" : "")));
}

// To be called once after `exec`, with its result. Options and input are saved before the code is
// looked at, so a cancel keeps them too and only gives up the renaming.
std::optional<std::vector<umbenennen::Paar>> LKUmbenennenFenster::abschliessen(int code) {
    opt_rahmen_->hide();
    hide();
    optionen_zurueckschreiben();
    merken();
    if (code != 1) return std::nullopt;
    std::vector<umbenennen::Paar> paare;
    const std::size_t n = std::min(aufruf_.ziele.size(), neue_.size());
    // Unchanged entries are left out. After an OK at least one pair remains, as the button is
    // disabled while nothing changes.
    for (std::size_t i = 0; i < n; ++i)
        if (aufruf_.ziele[i].name != neue_[i]) paare.emplace_back(aufruf_.ziele[i].name, neue_[i]);
    return paare;
}

namespace umbenennen_fenster {

// Centres the panel over the window `r`, 60 below its top, or higher if its bottom would otherwise
// stick out. A window at (100, 100) of 1200 × 800 puts a 900 × 600 panel at x = 250 and y =
// min(160, 300) = 160. With a valid `frei` the panel is first cut to the screen's height, though
// not below its minimum, and then moved inside.
QRect lage(const QRect& r, QSize panel, QSize mindestens, const QRect& frei) {
    if (frei.isValid() && panel.height() > frei.height()) panel.setHeight(std::max(mindestens.height(), frei.height()));
    int x = r.x() + (r.width() - panel.width()) / 2;
    int y = std::min(r.y() + 60, r.y() + r.height() - panel.height());
    if (frei.isValid()) {
        x = std::clamp(x, frei.left(), std::max(frei.left(), frei.right() + 1 - panel.width()));
        y = std::clamp(y, frei.top(), std::max(frei.top(), frei.bottom() + 1 - panel.height()));
    }
    return {QPoint(x, y), panel};
}

std::optional<std::vector<umbenennen::Paar>> zeigen(Aufruf aufruf) {
    // Fetched before the dialog exists, as it becomes the parent and the reference for the
    // position.
    QWidget* bezug = QApplication::activeWindow();
    LKUmbenennenFenster f(std::move(aufruf), bezug);
    if (bezug) {
        const QScreen* bild = bezug->screen();
        // The size already includes an open help board, since the constructor has enlarged the
        // window by then. Without a screen the empty rectangle is invalid and `lage` skips the
        // limits.
        const QRect l = lage(bezug->frameGeometry(), f.size(), f.minimumSize(), bild ? bild->availableGeometry() : QRect());
        f.resize(l.size());
        f.move(l.topLeft());
    } else if (const QScreen* s = QApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        f.move(r.center() - QPoint(f.width() / 2, f.height() / 2));
    }
    f.raise();
    f.activateWindow();
    const int code = f.exec();
    // The dialog is only hidden at this point and still holds names and controls, which the
    // closing steps read before it goes out of scope.
    return f.abschliessen(code);
}

}  // namespace umbenennen_fenster
