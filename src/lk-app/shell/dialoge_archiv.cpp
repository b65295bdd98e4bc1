// The pack and unpack dialogs, and the building blocks of the composite dialogs: everything asked at once, field labels on the left, controls on the right,
// control letters with Strg because both have a text field.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "lk-app/plattform/qtext.h"
#include "lk-app/shell/dialog.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/shell/dialoge_bau.h"

namespace dialoge {

namespace {
using qtext::qs;
// Builds the pack and the unpack dialog from Qt controls, runs them modally and turns the final
// state of the controls into a Packwahl or an Entpackwahl. packen() and entpacken() first ask a
// replaceable function; without one they build the dialog, show it through zeigen() and read
// ergebnis() after a confirmed answer. The functions in bau supply the frame, the rows and the two
// buttons, and the settings form's dialogs use them as well. The dialog structs hold plain
// pointers to controls that belong to the LKDialog in d, so these are valid just as long as d
// lives. While the dialog runs, endung_anpassen and vorschau_neu, two callbacks stored in it, keep
// dependent controls in step.
std::string s(const QString& t) { return t.toStdString(); }

// Indexed by the numeric value of packen::Format, so the order has to follow the enumerators and
// also the segment labels in packen_bauen. The entries carry no leading dot; the users add it.
const char* const ENDUNGEN[] = {"zip", "tar.gz", "tar.xz", "7z"};
}  // namespace

namespace bau {

// A label with its shortcut character underlined.
QString mit_strich(std::string_view label, std::optional<std::pair<char32_t, std::size_t>> k) {
    // Converted to UTF-32 so that k->second counts whole characters. Counting bytes would
    // underline the wrong place after an umlaut, as in "Stärke".
    const auto zeichen = qs(label).toUcs4();
    QString html;
    for (qsizetype i = 0; i < zeichen.size(); ++i) {
        const char32_t c = zeichen[i];
        // Each character is escaped on its own, so a "&" or "<" in a label stays text while the
        // added <u> tags remain markup.
        QString z = QString::fromUcs4(&c, 1).toHtmlEscaped();
        html += (k && static_cast<std::size_t>(i) == k->second) ? "<u>" + z + "</u>" : z;
    }
    return html;
}

QLabel* feldname(std::string_view label, std::optional<std::pair<char32_t, std::size_t>> k, QWidget* d) {
    auto* l = new QLabel(mit_strich(label, k), d);
    // Set explicitly because mit_strich returns HTML even when nothing is underlined; an entity
    // such as &amp; must not be shown literally.
    l->setTextFormat(Qt::RichText);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setForegroundRole(QPalette::PlaceholderText);
    l->setFixedWidth(80);
    return l;
}

QLabel* zeile(const QString& text, double groesse_faktor, QPalette::ColorRole rolle, QWidget* d) {
    // A longer path or name breaks between characters, not at the edge.
    auto* l = new LKUmbruchText(text, d);
    QFont f = l->font();
    // At a system size of 13 points a factor of 11/13 gives 11. The floor of 7 keeps small fonts
    // readable and also catches the -1 that Qt reports for a font sized in pixels.
    f.setPointSizeF(std::max(7.0, f.pointSizeF() * groesse_faktor));
    l->setFont(f);
    l->setForegroundRole(rolle);
    return l;
}

void rahmen(LKDialog& d, QVBoxLayout*& spalte, std::string_view titel, std::string_view nachricht,
            const std::optional<std::string>& hinweis) {
    d.setWindowTitle(qs(titel));
    d.setModal(true);
    d.setFixedWidth(540);
    // The layout is installed on the dialog, which owns it from here on. The caller's pointer is
    // borrowed for appending further rows below the title and the message.
    spalte = new QVBoxLayout(&d);
    spalte->setContentsMargins(20, 20, 20, 16);
    spalte->setSpacing(6);
    auto* t = new QLabel(qs(titel), &d);
    QFont fett = t->font();
    fett.setBold(true);
    t->setFont(fett);
    spalte->addWidget(t);
    spalte->addWidget(zeile(qs(nachricht), 11.0 / 13.0, QPalette::PlaceholderText, &d));
    // The test is for presence, not content: a hint that is present but empty still adds a row.
    if (hinweis) {
        auto* h = zeile(qs(*hinweis), 11.0 / 13.0, QPalette::Link, &d);
        spalte->addWidget(h);
    }
}

// A null name indents the control by 90, the 80 of a feldname label plus the spacing of 10, so
// that controls with and without a label share one left edge. Changing one of these widths means
// changing the others.
QHBoxLayout* reihe(QLabel* name, QWidget* feld) {
    auto* r = new QHBoxLayout;
    r->setSpacing(10);
    if (name) r->addWidget(name);
    else r->addSpacing(90);
    r->addWidget(feld, 1);
    return r;
}

void knoepfe(LKDialog& d, QVBoxLayout* spalte, std::string_view bestaetigen, char32_t buchstabe, std::size_t pos,
             std::string_view hinweis) {
    auto* r = new QHBoxLayout;
    r->addStretch(1);
    auto* ab = new LKFokusKnopf("Abbrechen", &d);
    auto* ok = new LKFokusKnopf(qs(bestaetigen), &d);
    // The pair is start and length: one character is underlined at pos, which has to be the place
    // of buchstabe in the label.
    ok->unterstreichen(std::pair<int, int>{static_cast<int>(pos), 1});
    for (auto* k : {ab, ok}) k->setFixedSize(110, 28);
    r->addWidget(ab);
    r->addWidget(ok);
    QObject::connect(ok, &QPushButton::clicked, &d, [&d] { d.beenden(0); });
    QObject::connect(ab, &QPushButton::clicked, &d, [&d] { d.beenden(1); });
    // The indices differ from the order on screen: the confirming button is 0 although it stands
    // to the right of "Abbrechen", which is 1. The beenden() calls, standard, abbruch, the
    // letter's target and the callers' tab order rely on this numbering.
    d.knoepfe = {ok, ab};
    d.kuerzel.push_back({buchstabe, 0});
    d.standard = 0;
    d.abbruch = 1;
    d.mit_befehlstaste = true;
    spalte->addSpacing(6);
    spalte->addLayout(r);
    spalte->addWidget(zeile(qs(hinweis), 10.5 / 13.0, QPalette::PlaceholderText, &d));
}

bool zeigen(LKDialog& d, QWidget* start) {
    // Comes before the placement because the centring below needs the final width and height.
    d.adjustSize();
    if (QWidget* ref = QApplication::activeWindow(); ref && ref != &d) {
        const QRect r = ref->frameGeometry();
        // Centred horizontally, with the dialog's middle at one third of the window's height. For
        // a window at y 100 with height 900 and a dialog 400 high, y is 100 + 300 - 200 = 200. The
        // max keeps a tall dialog from starting above the window's top edge.
        d.move(r.x() + (r.width() - d.width()) / 2, std::max(r.y(), r.y() + r.height() / 3 - d.height() / 2));
    }
    start->setFocus();
    d.fokus_folgen();
    // 1000 is the exec() result that stands for button 0; every other result counts as cancelled.
    return d.exec() == 1000;
}
}  // namespace bau
using namespace bau;

namespace {
// One function-local static handed out by reference, so the setter and packen() work on the same
// object. An empty function tests false and leads to the real dialog.
std::function<std::optional<Packwahl>(const Packfrage&)>& pack_seam() {
    static std::function<std::optional<Packwahl>(const Packfrage&)> f;
    return f;
}
std::function<std::optional<Entpackwahl>(const Entpackfrage&)>& entpack_seam() {
    static std::function<std::optional<Entpackwahl>(const Entpackfrage&)> f;
    return f;
}
}  // namespace

// Removes at most one known ending and appends the new one. For zip, "fotos.tar.gz" becomes
// "fotos.zip", while "fotos.rar" has no known ending and becomes "fotos.rar.zip".
std::string endung_tauschen(std::string_view ziel, lk_ops::packen::Format neu) {
    std::string t(ziel);
    for (const char* e : ENDUNGEN) {
        const std::string mit = std::string(".") + e;
        if (t.ends_with(mit)) {
            t.resize(t.size() - mit.size());
            break;
        }
    }
    return t + "." + ENDUNGEN[static_cast<int>(neu)];
}

// Start and length of the file name without its folder and archive ending, in the form
// setSelection() takes. "/tmp/fotos.tar.gz" has 17 characters: the name starts at 5, the ending
// takes 7 off the end, and the result is {5, 5}. Without a slash lastIndexOf gives -1, so the
// start is 0.
std::pair<int, int> namens_auswahl(const QString& ziel) {
    const int anfang = static_cast<int>(ziel.lastIndexOf('/') + 1);
    int ende = static_cast<int>(ziel.size());
    for (const char* e : ENDUNGEN) {
        const QString mit = QString(".") + e;
        // Keeps the length from going negative. Equality is allowed: "/tmp/.zip" yields start 5
        // and length 0.
        if (ziel.endsWith(mit) && ende - static_cast<int>(mit.size()) >= anfang) {
            ende -= static_cast<int>(mit.size());
            break;
        }
    }
    return {anfang, ende - anfang};
}

namespace {

// Calls back when the watched widget changes its size.
class BeiGroesse : public QObject {
public:
    // The parent owns the filter; passing the watched widget as parent makes both go away
    // together.
    BeiGroesse(QObject* eltern, std::function<void()> f) : QObject(eltern), f_(std::move(f)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        // Runs before the widget handles the event itself, but its width() already reports the new
        // size, which is what the callback needs.
        if (e->type() == QEvent::Resize) f_();
        // False lets the event continue to the widget; true would swallow the resize.
        return false;
    }

private:
    std::function<void()> f_;
};

}  // namespace

std::string vorschau(std::string_view ziel, bool unterordner, std::string_view ordnername) {
    // Trailing slashes go first so that the format can add exactly one: "~/Ziel//" with subfolder
    // "Archiv" gives "→ ~/Ziel/Archiv/". The root "/" shrinks to nothing and gets its slash back
    // from the format.
    std::string t(ziel);
    while (!t.empty() && t.back() == '/') t.pop_back();
    return unterordner ? fmt::format("→ {}/{}/", t, ordnername) : fmt::format("→ {}/", t);
}

Packwahl PackDialog::ergebnis() const {
    Packwahl w;
    w.ziel = s(ziel->text());
    // Fallback in case no segment is checked. Otherwise the position of the checked button is the
    // enum value, because segmente() fills the list in that order.
    w.format = lk_ops::packen::Format::Zip;
    for (std::size_t i = 0; i < format.size(); ++i)
        if (format[i]->isChecked()) w.format = static_cast<lk_ops::packen::Format>(i);
    w.staerke = lk_ops::packen::Staerke::Schnell;
    for (std::size_t i = 0; i < staerke.size(); ++i)
        if (staerke[i]->isChecked()) w.staerke = static_cast<lk_ops::packen::Staerke>(i);
    // A box that is greyed out counts as off even while it shows a tick. Choosing 7Z disables the
    // metadata box without clearing it, so the tick applies again after a change back to ZIP.
    w.metadaten = metadaten->isChecked() && metadaten->isEnabled();
    w.einzeln = einzeln->isChecked() && einzeln->isEnabled();
    w.papierkorb = papierkorb->isChecked() && papierkorb->isEnabled();
    return w;
}

// What the metadata box keeps here: the entries' extended attributes (tags and file-manager notes are kept
// in them on this system), packed as the archives of other systems carry them.
constexpr std::string_view METADATEN_TEXT = "System-Metadaten mitnehmen (erweiterte Attribute)";

PackDialog packen_bauen(const Packfrage& f) {
    PackDialog p;
    p.d = std::make_unique<LKDialog>(QApplication::activeWindow());
    LKDialog& d = *p.d;
    QVBoxLayout* spalte = nullptr;
    rahmen(d, spalte, "Packen", f.nachricht, f.hinweis);
    Buchstaben b;
    // The confirming button asks first and so gets the first pick of letters, although it is built
    // last. Each call takes a letter away from the later ones, so reordering these lines can
    // change the shortcuts.
    const auto k_packen = b.nimm("Packen");
    const auto k_ziel = b.nimm("Ziel");
    const auto k_format = b.nimm("Format");
    const auto k_staerke = b.nimm("Stärke");
    const auto k_meta = b.nimm(METADATEN_TEXT);
    const auto k_einzeln = b.nimm("Jeden Eintrag in ein eigenes Archiv");
    const auto k_korb = b.nimm("Danach Quellen in den Papierkorb (ins Archiv verschieben)");

    p.ziel = new QLineEdit(qs(f.ziel), &d);
    p.ziel->setFixedHeight(24);
    d.textfeld = p.ziel;
    spalte->addLayout(reihe(feldname("Ziel", k_ziel, &d), p.ziel));
    if (f.einzeln_erlaubt)
        spalte->addLayout(reihe(nullptr, zeile("Mit „Jeden Eintrag …“ gilt nur der Ordner; die Namen folgen Präfix und Suffix.",
                                               10.5 / 13.0, QPalette::PlaceholderText, &d)));
    // Builds a row of exclusive buttons. The position in namen is at once the group id, the index
    // in liste and the value compared with an, so the names have to be listed in enum order.
    auto segmente = [&](std::vector<QAbstractButton*>& liste, std::initializer_list<const char*> namen, int an) {
        auto* w = new QWidget(&d);
        auto* r = new QHBoxLayout(w);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(0);
        auto* gruppe = new QButtonGroup(w);
        int i = 0;
        for (const char* n : namen) {
            auto* k = new QPushButton(n, w);
            k->setCheckable(true);
            // Keeps the segments out of the Tab order; they are worked by mouse or by their row's
            // letter.
            k->setFocusPolicy(Qt::NoFocus);
            k->setChecked(i == an);
            gruppe->addButton(k, i++);
            r->addWidget(k);
            liste.push_back(k);
        }
        r->addStretch(1);
        return w;
    };
    spalte->addLayout(reihe(feldname("Format", k_format, &d),
                            segmente(p.format, {"ZIP", "TAR.GZ", "TAR.XZ", "7Z"}, static_cast<int>(f.format))));
    spalte->addLayout(reihe(feldname("Stärke", k_staerke, &d),
                            segmente(p.staerke, {"Schnell", "Normal", "Stark", "Ohne"}, static_cast<int>(f.staerke))));
    auto box = [&](std::string_view label, std::optional<std::pair<char32_t, std::size_t>> k, bool an, bool erlaubt) {
        auto* c = new QCheckBox(&d);
        c->setText(qs(label));
        c->setChecked(an);
        c->setEnabled(erlaubt);
        c->setFocusPolicy(Qt::StrongFocus);
        (void)k;
        spalte->addLayout(reihe(nullptr, c));
        return c;
    };
    // Applies the rule of endung_anpassen to the starting format, since that callback does not run
    // while the dialog is being built.
    p.metadaten = box(METADATEN_TEXT, k_meta, f.metadaten,
                      f.format != lk_ops::packen::Format::SiebenZ);
    p.einzeln = box("Jeden Eintrag in ein eigenes Archiv", k_einzeln, false, f.einzeln_erlaubt);
    p.papierkorb = box("Danach Quellen in den Papierkorb (ins Archiv verschieben)", k_korb, false, f.papierkorb_erlaubt);
    knoepfe(d, spalte, "Packen", k_packen ? k_packen->first : U'p', k_packen ? k_packen->second : 0,
            "Strg + Buchstabe wählt · ↩ packt · Esc bricht ab · Tab wandert");

    // A row whose label got no letter is left out here and stays reachable by mouse, and by Tab
    // where it takes the focus.
    auto steuer = [&](std::optional<std::pair<char32_t, std::size_t>> k, LKDialog::Steuer st) {
        if (k) d.steuer.push_back({k->first, std::move(st)});
    };
    steuer(k_ziel, {LKDialog::Steuer::Art::Textfeld, nullptr, {}, p.ziel});
    steuer(k_format, {LKDialog::Steuer::Art::Segmente, nullptr, p.format, nullptr});
    steuer(k_staerke, {LKDialog::Steuer::Art::Segmente, nullptr, p.staerke, nullptr});
    steuer(k_meta, {LKDialog::Steuer::Art::Haken, p.metadaten, {}, nullptr});
    steuer(k_einzeln, {LKDialog::Steuer::Art::Haken, p.einzeln, {}, nullptr});
    steuer(k_korb, {LKDialog::Steuer::Art::Haken, p.papierkorb, {}, nullptr});

    // The callback gets copies of the pointers because p is a local that is handed to the caller;
    // a reference to p would dangle. The LKDialog itself stays at its heap address, so capturing
    // &d below is fine.
    QLineEdit* ziel = p.ziel;
    std::vector<QAbstractButton*> format = p.format;
    QCheckBox* meta = p.metadaten;
    // Always reads the format control, so a strength letter re-applies the current format's ending.
    d.endung_anpassen = [ziel, format, meta] {
        int i = 0;
        for (std::size_t k = 0; k < format.size(); ++k)
            if (format[k]->isChecked()) i = static_cast<int>(k);
        const auto f = static_cast<lk_ops::packen::Format>(i);
        // Works on the text as typed so far, so a changed folder or name survives and just the
        // ending is swapped. Setting the text drops the preselection made at the end of
        // packen_bauen.
        ziel->setText(qs(endung_tauschen(s(ziel->text()), f)));
        meta->setEnabled(f != lk_ops::packen::Format::SiebenZ);
    };
    // Connected to clicked and not to toggled: setChecked() alone does not emit it, and one change
    // of format would toggle two buttons.
    for (auto* k : p.format)
        QObject::connect(k, &QAbstractButton::clicked, &d, [&d] {
            if (d.endung_anpassen) d.endung_anpassen();
        });

    // Each call puts its second widget right after its first, so the chain is built from front to
    // back. It ends with "Abbrechen" (index 1) and then "Packen" (index 0), as they stand on
    // screen.
    QWidget::setTabOrder(p.ziel, p.metadaten);
    QWidget::setTabOrder(p.metadaten, p.einzeln);
    QWidget::setTabOrder(p.einzeln, p.papierkorb);
    QWidget::setTabOrder(p.papierkorb, d.knoepfe[1]);
    QWidget::setTabOrder(d.knoepfe[1], d.knoepfe[0]);
    // Preselects the bare name, so typing replaces it while folder and ending remain.
    const auto [von, laenge] = namens_auswahl(p.ziel->text());
    p.ziel->setSelection(von, laenge);
    return p;
}

Entpackwahl EntpackDialog::ergebnis() const {
    // Reading one radio button is enough: flach is the other half of the exclusive pair.
    return Entpackwahl{s(ziel->text()), struktur->isChecked(), unterordner->isChecked()};
}

EntpackDialog entpacken_bauen(const Entpackfrage& f) {
    EntpackDialog p;
    p.d = std::make_unique<LKDialog>(QApplication::activeWindow());
    LKDialog& d = *p.d;
    QVBoxLayout* spalte = nullptr;
    rahmen(d, spalte, "Entpacken", f.nachricht, f.hinweis);
    Buchstaben b;
    const auto k_entpacken = b.nimm("Entpacken");
    const auto k_ziel = b.nimm("Ziel");
    const auto k_ordner = b.nimm("Ordner");
    const auto k_unter = b.nimm("Unterordner mit dem Namen des Archivs anlegen");

    p.ziel = new QLineEdit(qs(f.ziel), &d);
    p.ziel->setFixedHeight(24);
    d.textfeld = p.ziel;
    spalte->addLayout(reihe(feldname("Ziel", k_ziel, &d), p.ziel));
    // The two radio buttons share the dialog as parent, which makes them exclusive in Qt without a
    // button group. Giving one another parent would allow both to be on.
    p.struktur = new QRadioButton("Ordnerstruktur wie im Archiv", &d);
    p.flach = new QRadioButton("Alle Dateien direkt ins Ziel (ohne Ordner)", &d);
    (f.ordnerstruktur ? p.struktur : p.flach)->setChecked(true);
    spalte->addLayout(reihe(feldname("Ordner", k_ordner, &d), p.struktur));
    spalte->addLayout(reihe(nullptr, p.flach));
    spalte->addLayout(reihe(nullptr, zeile("Gleiche Namen aus verschiedenen Ordnern lösen die gewohnte Konfliktfrage aus.",
                                           10.5 / 13.0, QPalette::PlaceholderText, &d)));
    p.unterordner = new QCheckBox("Unterordner mit dem Namen des Archivs anlegen", &d);
    p.unterordner->setChecked(f.unterordner);
    spalte->addLayout(reihe(nullptr, p.unterordner));
    p.vorschau = new QLabel(&d);
    QFont mono("monospace");
    // Lets Qt choose another fixed-width font where no family of the name above exists.
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSizeF(std::max(7.0, d.font().pointSizeF() * 11.0 / 13.0));
    p.vorschau->setFont(mono);
    QPalette gruen = p.vorschau->palette();
    gruen.setColor(QPalette::WindowText, QColor(0x28, 0xa7, 0x45));
    p.vorschau->setPalette(gruen);
    // The preview contains typed text and the archive's name, which must not be read as markup.
    p.vorschau->setTextFormat(Qt::PlainText);
    spalte->addLayout(reihe(nullptr, p.vorschau));
    knoepfe(d, spalte, "Entpacken", k_entpacken ? k_entpacken->first : U'e', k_entpacken ? k_entpacken->second : 0,
            "Strg + Buchstabe wählt · ↩ entpackt · Esc bricht ab · Tab wandert");
    if (k_ziel) d.steuer.push_back({k_ziel->first, {LKDialog::Steuer::Art::Textfeld, nullptr, {}, p.ziel}});
    // Both radio buttons hang on the one letter of "Ordner".
    if (k_ordner) d.steuer.push_back({k_ordner->first, {LKDialog::Steuer::Art::Gruppe, nullptr, {p.struktur, p.flach}, nullptr}});
    if (k_unter) d.steuer.push_back({k_unter->first, {LKDialog::Steuer::Art::Haken, p.unterordner, {}, nullptr}});

    QLineEdit* ziel = p.ziel;
    QCheckBox* unter = p.unterordner;
    QLabel* vor = p.vorschau;
    // Copied because the callback lives as long as the dialog, while f is just a reference to the
    // caller's question.
    const std::string name = f.ordnername;
    d.vorschau_neu = [ziel, unter, vor, name] {
        const QString text = qs(vorschau(s(ziel->text()), unter->isChecked(), name));
        // Cut on the left so that the end of the path, where the new subfolder appears, stays
        // visible; the tooltip has the full text. The minimum of 100 covers a label that has no
        // useful width yet.
        vor->setText(vor->fontMetrics().elidedText(text, Qt::ElideLeft, std::max(100, vor->width())));
        vor->setToolTip(text);
    };
    QObject::connect(p.ziel, &QLineEdit::textChanged, &d, [&d] { d.vorschau_neu(); });
    for (QAbstractButton* k : std::initializer_list<QAbstractButton*>{p.struktur, p.flach, p.unterordner})
        QObject::connect(k, &QAbstractButton::clicked, &d, [&d] { d.vorschau_neu(); });
    // First fill, since nothing has changed yet to trigger it. The handlers call vorschau_neu
    // without testing it, so it has to be assigned before any of them can fire.
    d.vorschau_neu();
    // Cut to the room the label really has once the dialog is laid out, not to its width before that.
    vor->installEventFilter(new BeiGroesse(vor, [dp = &d] { dp->vorschau_neu(); }));
    QWidget::setTabOrder(p.ziel, p.struktur);
    QWidget::setTabOrder(p.struktur, p.flach);
    QWidget::setTabOrder(p.flach, p.unterordner);
    QWidget::setTabOrder(p.unterordner, d.knoepfe[1]);
    QWidget::setTabOrder(d.knoepfe[1], d.knoepfe[0]);
    // The target is a folder here, so the whole text is selected and not just a name as in
    // packen_bauen.
    p.ziel->selectAll();
    return p;
}

std::optional<Packwahl> packen(const Packfrage& f) {
    // Asked before any widget is created, so a replacement works without showing a window. Its
    // answer is passed on unchanged, including an empty one for cancel.
    if (pack_seam()) return pack_seam()(f);
    auto p = packen_bauen(f);
    if (!zeigen(*p.d, p.ziel)) return std::nullopt;
    return p.ergebnis();
}

std::optional<Entpackwahl> entpacken(const Entpackfrage& f) {
    if (entpack_seam()) return entpack_seam()(f);
    auto p = entpacken_bauen(f);
    // The controls outlive the closed dialog because p still owns it; that is why ergebnis() can
    // read them afterwards.
    if (!zeigen(*p.d, p.ziel)) return std::nullopt;
    return p.ergebnis();
}

void packen_frager_setzen(std::function<std::optional<Packwahl>(const Packfrage&)> f) { pack_seam() = std::move(f); }
void entpacken_frager_setzen(std::function<std::optional<Entpackwahl>(const Entpackfrage&)> f) {
    entpack_seam() = std::move(f);
}

}  // namespace dialoge
