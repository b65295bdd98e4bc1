/*
 * Builds the rows of the YAML form from hand-placed Qt widgets and picks the control that suits a
 * value's schema. `wert_steuer` makes a control without a parent and registers a `Feld`, whose
 * index is stored on the control; `zeile` then puts the control on the page at the running `y` and
 * moves `y` below the row. A user action goes back through `ziel->aktion`, with the stored index
 * leading to the field. The methods share `y`, `felder` and `hinweis`, so rows have to be built
 * from top to bottom, and `zahl_zeile` has to run before the `zeile` that shows its hint.
 */
#include "lk-app/formular/bau.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTextLayout>
#include <QToolButton>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cctype>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "lk-app/aussehen/aussehen_stand.h"
#include "lk-app/dokumente/schema.h"
#include "lk-app/editor/formfokus.h"
#include "lk-app/formular/abschnitt.h"
#include "lk-app/formular/formular.h"
#include "lk-app/formular/steuer.h"
#include "lk-app/formular/werte.h"
#include "lk-app/plattform/qtext.h"

namespace yaml_formular {

namespace {

using qtext::qs;

int rund(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// Reads the palette at each call, so a form built after a theme change gets the new text colour.
// The secondary and tertiary tones are that same colour at 62 % and 35 % opacity and therefore
// work on light and dark grounds; the signal colours are fixed.
QColor ton(Ton t) {
    const QPalette p = QApplication::palette();
    QColor text = p.color(QPalette::WindowText);
    switch (t) {
    case Ton::Normal: return text;
    case Ton::Sekundaer: text.setAlphaF(0.62f); return text;
    case Ton::Tertiaer: text.setAlphaF(0.35f); return text;
    case Ton::Orange: return QColor(255, 149, 0);
    case Ton::Rot: return QColor(255, 59, 48);
    case Ton::Gruen: return QColor(40, 167, 69);
    }
    return text;
}

QFont schrift(double punkte, bool fett, bool kursiv) {
    QFont f = QApplication::font();
    // Qt refuses pixel sizes of zero or less, hence the lower limit of 1.
    f.setPixelSize(std::max(1, rund(punkte)));
    f.setBold(fett);
    f.setItalic(kursiv);
    return f;
}

// A page 500 wide gives 280; 700 would give 480 and is cut to 340; 300 would give 80 and is raised
// to 120.
int Bau::standard() const { return std::clamp(rund(breite) - 220, 120, 340); }

// Fields are appended here and the position is handed out as the control's tag. Removing or
// reordering entries of `felder` afterwards would make the tags of controls already built point to
// the wrong field.
std::size_t Bau::feld(Feld f) {
    felder.push_back(std::move(f));
    return felder.size() - 1;
}

// The handlers capture the form pointer and the control, not this builder, so they keep working
// once the `Bau` is gone. The control is also the context of its connection, which ends with it.
// Without a `ziel` the control is tagged but triggers nothing.
void Bau::ziel_setzen(QWidget* steuer, Aktion a, std::size_t index) const {
    steuer->setProperty(TAG, static_cast<int>(index));
    Formular* z = ziel;
    if (auto* le = qobject_cast<QLineEdit*>(steuer)) {
        // A text field becomes read-only instead of disabled, so its text can still be selected
        // and copied. It returns here because the `setEnabled` below would undo that.
        le->setReadOnly(!bearbeitbar);
        if (z) QObject::connect(le, &QLineEdit::editingFinished, le, [z, a, le] { z->aktion(a, le); });
        return;
    }
    steuer->setEnabled(bearbeitbar);
    if (!z) return;
    if (auto* c = qobject_cast<QComboBox*>(steuer)) {
        // `activated` reports only a choice made by the user, unlike `currentIndexChanged`, so
        // setting the index from code does not write a value.
        QObject::connect(c, &QComboBox::activated, c, [z, a, c] { z->aktion(a, c); });
    } else if (auto* b = qobject_cast<QAbstractButton*>(steuer)) {
        QObject::connect(b, &QAbstractButton::clicked, b, [z, a, b] { z->aktion(a, b); });
    } else if (auto* s = dynamic_cast<Stepper*>(steuer)) {
        s->bei_schritt = [z, a, s] { z->aktion(a, s); };
    }
}

// The button takes its vertical place from the current `y`, which does not move. It has no parent
// yet, so the caller must give it one.
QPushButton* Bau::knopf(std::string_view titel, Aktion a, Feld f, int x, int w) {
    auto* k = new QPushButton(qs(titel));
    k->setGeometry(x, rund(y), w, 24);
    // Without a focus policy a click leaves the focus in an open text field, so the click alone
    // does not make that field send `editingFinished`.
    k->setFocusPolicy(Qt::NoFocus);
    ziel_setzen(k, a, feld(std::move(f)));
    return k;
}

int Bau::text(QWidget* in, std::string_view t, const QFont& f, const QColor& farbe, int x, int y, int w) {
    auto* l = new QLabel(qs(t), in);
    l->setFont(f);
    l->setWordWrap(true);
    // Descriptions and messages are shown literally; with Qt's automatic format a text that looks
    // like markup would be rendered as rich text.
    l->setTextFormat(Qt::PlainText);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, farbe);
    l->setPalette(p);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The height follows from wrapping at exactly the width set below. The width is raised to at
    // least 1 for this question, and a short or empty text still takes 14 pixels.
    const int h = std::max(14, l->heightForWidth(std::max(1, w)));
    l->setGeometry(x, y, w, h);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    l->show();
    return h;
}

void Bau::notiz(std::string_view t, Ton farbe) {
    y += text(ansicht, t, schrift(12), ton(farbe), 16, rund(y), rund(breite) - 32) + 8;
}

// Leaves 12 above the title, 3 between title and description and 10 below. A title 20 high with a
// description 16 high moves `y` by 12 + 20 + 3 + 16 + 10 = 61; without a description it is 42.
void Bau::kopf(std::string_view titel, const std::optional<std::string>& beschreibung) {
    y += 12;
    y += text(ansicht, titel, schrift(15, true), ton(Ton::Normal), 16, rund(y), rund(breite) - 32);
    if (beschreibung) {
        y += 3;
        y += text(ansicht, *beschreibung, schrift(12), ton(Ton::Sekundaer), 16, rund(y), rund(breite) - 32);
    }
    y += 10;
}

// The line itself is one pixel high, so 7 of the 8 pixels added to `y` are free space below it.
void Bau::trennlinie() {
    auto* l = new QFrame(ansicht);
    l->setFrameShape(QFrame::HLine);
    l->setFrameShadow(QFrame::Plain);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, ton(Ton::Tertiaer));
    l->setPalette(p);
    l->setGeometry(16, rund(y), rund(breite) - 32, 1);
    l->show();
    y += 8;
}

namespace {

// The label text cut to three lines at the width, the last visible line ending in "…"; and its height.
std::pair<QString, int> drei_zeilen(const QString& t, const QFont& f, int w) {
    // The text is laid out once without drawing, just to learn where its lines begin. Font, width
    // and word wrapping must match those of the label in `zeile`, or the cut would fall in the
    // wrong place.
    const QFontMetrics fm(f);
    QTextLayout lay(t, f);
    QTextOption o;
    o.setWrapMode(QTextOption::WordWrap);
    lay.setTextOption(o);
    lay.beginLayout();
    std::vector<std::pair<int, int>> zeilen;
    for (;;) {
        QTextLine z = lay.createLine();
        // An invalid line means that the text is used up; this is the only way out of the loop.
        if (!z.isValid()) break;
        z.setLineWidth(w);
        zeilen.emplace_back(z.textStart(), z.textLength());
    }
    lay.endLayout();
    const int zeilenhoehe = static_cast<int>(std::ceil(fm.ascent() + fm.descent() + fm.leading()));
    // An empty text still counts as one line, and more than three lines count as three.
    const int n = std::max<int>(1, static_cast<int>(std::min<std::size_t>(zeilen.size(), 3)));
    QString aus = t;
    if (zeilen.size() > 3) {
        // The first two lines stay as they are, and everything from the start of the third is
        // shortened to one line width. If the third line starts at character 40, the result is the
        // first 40 characters plus the elided rest.
        aus = t.left(zeilen[2].first) + fm.elidedText(t.mid(zeilen[2].first), Qt::ElideRight, w);
    }
    // With a line height of 16, one line gives 18 and three lines give 50; 18 is the smallest
    // height.
    return {aus, std::max(18, zeilenhoehe * n + 2)};
}

}  // namespace

// Decides by the shape of the path alone, without looking at the document. An empty path, the
// document itself, is refused in either kind of file.
bool Bau::entfernbar(const yaml_baum::Pfad& pfad) const {
    if (einstellungen) {
        // In the settings file, paths made of keys only are removable just for the free entries
        // below `editor.endungen` and `darstellung.breiten`: `editor.endungen.txt` is,
        // `editor.endungen` itself is not. A path with a list index in it skips this block and
        // follows the general rules below.
        const bool nur_schluessel = std::all_of(pfad.begin(), pfad.end(), [](const auto& t) { return t.als_schluessel(); });
        if (nur_schluessel) {
            if (pfad.size() != 3) return false;
            const std::string& a = *pfad[0].als_schluessel();
            const std::string& b = *pfad[1].als_schluessel();
            return (a == "editor" && b == "endungen") || (a == "darstellung" && b == "breiten");
        }
    }
    // With this comment mark a top-level entry stays, so a path needs at least two parts.
    if (kommentarzeichen == "<!--" && pfad.size() < 2) return false;
    return !pfad.empty();
}

// Takes over a control from `wert_steuer` or any other widget, or null for a row with a label
// only. All parts are placed relative to the `y` on entry, and `y` ends below the tallest of them
// plus the texts.
void Bau::zeile(std::string_view label, std::string_view schluessel, QWidget* steuer, int hoehe,
                const std::optional<yaml_baum::Pfad>& pfad, const std::optional<std::string>& marke,
                const std::optional<std::string>& beschreibung, const std::optional<std::string>& fehler) {
    const int y0 = rund(y);
    const int W = rund(breite);
    const int e = rund(einzug);
    const QFont lf = schrift(13);
    // The label starts further right by the indent and is narrower by the same amount, so it ends
    // at x 166 at any depth. The indent has to stay below 150.
    auto [lt, lh] = drei_zeilen(qs(label), lf, 150 - e);
    auto* l = new QLabel(lt, ansicht);
    l->setFont(lf);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(e + 16, y0 + 3, 150 - e, lh);
    // The visible label may have been cut to three lines, so the tooltip carries it in full, with
    // the key on a second line where it differs.
    l->setToolTip(label != schluessel ? qs(fmt::format("{}\n{}", label, schluessel)) : qs(label));
    l->show();

    int sw = standard();
    if (steuer) {
        const int eigen = steuer->width();
        // A new widget has a default width before anyone sizes it, so the width alone does not
        // tell whether one was chosen. `WA_Resized` is set by `resize` and `setGeometry`; without
        // it the control gets the standard width.
        const int w = (eigen > 0 && steuer->testAttribute(Qt::WA_Resized)) ? eigen : sw;
        steuer->setParent(ansicht);
        steuer->setGeometry(176, y0, w, hoehe);
        // `setParent` hides a widget, so it has to be shown again after the move.
        steuer->show();
        // The markers start after the standard width even when the control is narrower, which
        // lines them up in one column. With a standard width of 280 they begin at 176 + 280 + 8 =
        // 464.
        sw = std::max(w, standard());
    }
    int x = sw + 184;
    if (marke) {
        // These two markers are drawn as a coloured pill, green for "neu" and orange for "fehlte";
        // any other marker is plain faint text.
        if (*marke == "neu" || *marke == "fehlte") {
            const QColor c = *marke == "neu" ? ton(Ton::Gruen) : ton(Ton::Orange);
            const QFont mf = schrift(11, true);
            const int tw = QFontMetrics(mf).horizontalAdvance(qs(*marke));
            auto* pille = new QLabel(ansicht);
            QColor hinten = c;
            // The pill's ground is the text colour at 20 % opacity, an alpha of 51 in the style
            // sheet. The text is a second label on top, so the style sheet is not applied to it.
            hinten.setAlphaF(0.2f);
            pille->setStyleSheet(QStringLiteral("background-color: rgba(%1,%2,%3,%4); border-radius: 5px;")
                                     .arg(hinten.red()).arg(hinten.green()).arg(hinten.blue()).arg(hinten.alpha()));
            pille->setGeometry(x, y0 + 2, tw + 14, 19);
            pille->show();
            auto* m = new QLabel(qs(*marke), ansicht);
            m->setFont(mf);
            m->setAlignment(Qt::AlignCenter);
            QPalette p = m->palette();
            p.setColor(QPalette::WindowText, c);
            m->setPalette(p);
            m->setGeometry(x, y0 + 3, tw + 14, 16);
            m->show();
        } else {
            auto* m = new QLabel(qs(*marke), ansicht);
            m->setFont(schrift(11));
            QPalette p = m->palette();
            p.setColor(QPalette::WindowText, ton(Ton::Tertiaer));
            m->setPalette(p);
            m->setGeometry(x, y0 + 4, 90, 16);
            m->show();
        }
        // A fixed step instead of the marker's real width keeps the remove buttons of marked rows
        // in one column.
        x += 92;
    }
    if (pfad && bearbeitbar && entfernbar(*pfad)) {
        Feld f;
        f.pfad = *pfad;
        f.zweck = Zweck::Entfernen;
        auto* k = new QToolButton(ansicht);
        k->setText(QStringLiteral("×"));
        k->setAutoRaise(true);
        k->setFont(schrift(15));
        k->setFocusPolicy(Qt::NoFocus);
        k->setToolTip(QStringLiteral("Entfernen"));
        // Keeps the button inside a narrow page: at a width of 300 the standard width is 120 and x
        // would be 304, so the button moves to 270.
        k->setGeometry(std::min(x, W - 30), y0 + 1, 22, 20);
        ziel_setzen(k, Aktion::Entfernen, feld(std::move(f)));
        k->show();
    }
    // Whichever reaches lower decides. A control of 22 ends at y0 + 25 and a one-line label of 18
    // at y0 + 23, but a three-line label of 50 pushes the next text to y0 + 55.
    y = std::max<double>(y0 + hoehe + 3, y0 + 3 + lh + 2);
    if (beschreibung && !beschreibung->empty())
        y += text(ansicht, *beschreibung, schrift(11.5), ton(Ton::Sekundaer), 176, rund(y), W - 192);
    // Taking the hint out while reading it makes it appear under this row only, and not again
    // under the next.
    if (auto h = std::exchange(hinweis, std::nullopt)) {
        y += 1;
        y += text(ansicht, *h, schrift(11.5), ton(Ton::Orange), 176, rund(y), W - 192);
    }
    if (fehler) {
        y += 1;
        y += text(ansicht, *fehler, schrift(11.5), ton(Ton::Rot), 176, rund(y), W - 192);
    }
    y += 12;
}

// ------------------------------------------------------------------------------------------------------
// Value controls

namespace {

// Reads a number as a user may type it, with a decimal comma and blanks around it. The whole text
// must be a number: " 3,5 " gives 3.5, while "12px", "1.000,5" and an empty text give nothing.
std::optional<double> als_zahl(std::string t) {
    std::replace(t.begin(), t.end(), ',', '.');
    const auto a = t.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return std::nullopt;
    const auto b = t.find_last_not_of(" \t\r\n");
    t = t.substr(a, b - a + 1);
    // `std::from_chars` does not accept a leading plus sign.
    if (t.starts_with('+')) t.erase(0, 1);
    double v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

// Formats whose text field gets a "Wählen …" button in `wert_steuer`.
const std::vector<std::string> PFADFORMATE = {"datei", "ordner", "programm", "freigabe", "schluessel"};

}  // namespace

// The cases are tried in a fixed order: colour, profile, choice list, tick box, then a text field
// that may gain a stepper or path buttons. A schema with listed values therefore gets a choice
// even when its type is a number or true/false.
std::pair<QWidget*, int> Bau::wert_steuer(const yaml_baum::Pfad& pfad, const schema::Info& info_ein, std::uint8_t typ,
                                          const std::optional<std::pair<std::string, std::uint8_t>>& wert,
                                          const std::optional<std::string>& vorgabe) {
    const int S = standard();
    const std::string jetzt = wert ? wert->first : std::string();
    const std::string format = info_ein.format.value_or("");
    // Leaves before the general `Feld` is made, because `farbfeld` registers its own. The reset
    // button is offered only where the default is "vorlage".
    if (format == "farbe") {
        auto* c = new QWidget;
        c->resize(200, 22);
        farbfeld(c, pfad, jetzt, vorgabe && *vorgabe == "vorlage", 0, std::nullopt);
        return {c, 22};
    }
    // If no profile control is registered, the value falls through to the ordinary controls.
    if (format == "profil" && zusaetze().profil_steuer) return zusaetze().profil_steuer(*this, pfad, jetzt);
    schema::Info info = info_ein;
    // A font is turned into a choice list on a copy of the schema entry. Values and captions are
    // filled in step, since they are paired by index further down.
    if (format == "schrift") {
        info.format.reset();
        info.werte.clear();
        info.wert_beschreibungen.clear();
        if (vorgabe && *vorgabe == "wie_liste") {
            info.werte.push_back("wie_liste");
            info.wert_beschreibungen.push_back("Wie Dateiliste");
        }
        info.werte.insert(info.werte.end(), {"system", "system_mono"});
        info.wert_beschreibungen.insert(info.wert_beschreibungen.end(), {"System", "System, feste Breite"});
        for (const auto& f : aussehen::familien()) {
            info.werte.push_back(f);
            info.wert_beschreibungen.push_back(f);
        }
    }
    Feld f;
    f.pfad = pfad;
    f.zweck = Zweck::Wert;
    // The field keeps text, absence and quoting style as they were at build time, so that a later
    // edit can be compared with them.
    f.text = jetzt;
    f.fehlt = !wert;
    f.stil = wert ? wert->second : STIL_KEINER;
    f.typ = typ;
    if (typ == 3 || typ == 4) {
        f.minimum = info.minimum;
        f.maximum = info.maximum;
    }
    // One field, one index: a text field and its stepper share it and so act on the same value.
    const std::size_t index = feld(f);

    if (!info.werte.empty()) {
        auto* c = new formfokus::FormAuswahl;
        // The entry for an unset value exists only while there is none. It carries no data, which
        // tells it apart from the real values.
        if (!wert) c->addItem(QStringLiteral("— nicht gesetzt —"));
        for (std::size_t i = 0; i < info.werte.size(); ++i) {
            const std::string& t = i < info.wert_beschreibungen.size() && !info.wert_beschreibungen[i].empty()
                                       ? info.wert_beschreibungen[i]
                                       : info.werte[i];
            c->addItem(qs(t), qs(info.werte[i]));
        }
        // A value the schema does not list is added as an entry of its own; otherwise the box
        // would show a different value from the one in the document.
        if (wert && std::find(info.werte.begin(), info.werte.end(), jetzt) == info.werte.end())
            c->addItem(qs(jetzt), qs(jetzt));
        if (wert) c->setCurrentIndex(std::max(0, c->findData(qs(jetzt))));
        c->setGeometry(0, 0, std::min(S, 220), 24);
        ziel_setzen(c, Aktion::Auswahl, index);
        return {c, 24};
    }
    if (typ == 5) {
        std::string titel;
        // Only an unset value gets a caption, because an empty box alone would look the same as
        // "false".
        if (!wert) titel = vorgabe ? fmt::format("nicht gesetzt (Standard: {})", *vorgabe) : "nicht gesetzt";
        auto* h = new formfokus::FormHaken;
        h->setText(qs(titel));
        h->setChecked(jetzt == "true");
        h->setGeometry(0, 0, S, 22);
        ziel_setzen(h, Aktion::Haken, index);
        return {h, 22};
    }
    auto* t = new QLineEdit(qs(jetzt));
    const bool zahl = typ == 3 || typ == 4;
    t->setGeometry(0, 0, zahl ? std::min(S, 140) : S, 22);
    if (vorgabe) t->setPlaceholderText(qs(*vorgabe));
    // Shows the beginning of a text that is longer than the field.
    t->setCursorPosition(0);
    ziel_setzen(t, Aktion::Feld, index);
    if (zahl && (info.minimum || info.maximum)) {
        auto* c = new QWidget;
        c->resize(104, 22);
        t->setParent(c);
        t->setGeometry(0, 0, 80, 22);
        t->setAlignment(Qt::AlignRight);
        auto* s = new Stepper(c);
        s->setGeometry(84, 0, 19, 22);
        // `lowest` is needed here, since `min` of a double is the smallest positive number. A
        // missing bound thus leaves that side open.
        s->unten = info.minimum.value_or(std::numeric_limits<double>::lowest());
        s->oben = info.maximum.value_or(std::numeric_limits<double>::max());
        // The stepper starts from the text, else the default, else the minimum, else 0. An unset
        // value with default "10" and minimum 1 starts at 10; an unreadable text without a default
        // starts at 1.
        s->wert = als_zahl(jetzt).or_else([&] { return vorgabe ? als_zahl(*vorgabe) : std::optional<double>{}; })
                      .value_or(info.minimum.value_or(0));
        ziel_setzen(s, Aktion::Pfeil, index);
        return {c, 22};
    }
    if (bearbeitbar && std::find(PFADFORMATE.begin(), PFADFORMATE.end(), format) != PFADFORMATE.end()) {
        const bool intern = !pfad.empty() && pfad[0].als_schluessel() && *pfad[0].als_schluessel() == "editor" &&
                            format == "programm";
        // The field gives up room for the buttons but keeps at least 120. A standard width of 340
        // leaves 250 with one button and 124 with two.
        const int F = std::max(S - 90 - (intern ? 126 : 0), 120);
        auto* c = new QWidget;
        c->resize(std::max(S, F + 90), 24);
        t->setParent(c);
        t->setGeometry(0, 0, F, 22);
        Feld w = f;
        w.zweck = Zweck::Waehlen;
        const double alt_y = y;
        // `knopf` places its button at the builder's `y`, but these buttons sit inside their own
        // container. `y` is therefore set to -1, one pixel above the field to suit the taller
        // button, and restored below; without that the row itself would jump to the top of the
        // page.
        y = -1;
        auto* waehlen = knopf("Wählen …", Aktion::Waehlen, w, F + 6, 84);
        waehlen->setParent(c);
        if (intern) {
            Feld i = f;
            auto* k = knopf("Interner Editor", Aktion::Intern, i, F + 102, 120);
            k->setToolTip(QStringLiteral("Trägt „intern“ ein: F4 öffnet Textdateien im eigenen Editor."));
            k->setParent(c);
        }
        y = alt_y;
        return {c, 22};
    }
    return {t, 22};
}

// An empty text and "vorlage" both mean that the colour comes from the template. The well, its
// caption and the reset button sit side by side, 40, up to 96 and 22 wide.
void Bau::farbfeld(QWidget* in, const yaml_baum::Pfad& pfad, std::string_view t, bool zuruecksetzbar, int x,
                   const std::optional<std::string>& beschriftung) {
    const bool vorlage_zeigen = t.empty() || t == "vorlage";
    Feld f;
    f.pfad = pfad;
    f.text = std::string(t);
    f.fehlt = t.empty();
    f.typ = 2;
    const std::size_t index = feld(f);
    // The path itself tells which template colour to show: its last key whether the dark one is
    // meant, its third key which element.
    const bool dunkel = !pfad.empty() && pfad.back().als_schluessel() && *pfad.back().als_schluessel() == "dunkel";
    const std::string element = pfad.size() >= 3 && pfad[2].als_schluessel() ? *pfad[2].als_schluessel() : "";
    // A text that is no hex colour also shows the template's colour in the well, while the caption
    // still gives the text as written.
    const QColor farbe = aussehen::hex(t) ? aussehen::anzeige(t, "", "", false) : aussehen::anzeige("vorlage", vorlage, element, dunkel);
    auto* well = new Farbfeld(in);
    well->farbe_setzen(farbe);
    well->setGeometry(x, 0, 40, 22);
    well->setToolTip(vorlage_zeigen ? QStringLiteral("Aus der Vorlage") : qs(t));
    ziel_setzen(well, Aktion::Farbe, index);
    const std::string gezeigt = vorlage_zeigen ? "Vorlage" : std::string(t);
    const std::string titel = beschriftung ? fmt::format("{} · {}", *beschriftung, gezeigt) : gezeigt;
    auto* l = new QLabel(qs(titel), in);
    l->setFont(schrift(11));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, ton(Ton::Sekundaer));
    l->setPalette(p);
    l->setGeometry(x + 46, 3, 96, 16);
    if (zuruecksetzbar && !vorlage_zeigen && bearbeitbar) {
        Feld g = f;
        g.fehlt = false;
        auto* k = new QToolButton(in);
        k->setText(QStringLiteral("↺"));
        k->setAutoRaise(true);
        k->setFocusPolicy(Qt::NoFocus);
        k->setToolTip(QStringLiteral("Auf die Vorlage zurück"));
        // The caption is measured so that the button follows the words directly, limited to the 96
        // pixels the label has.
        const int cw = std::min(QFontMetrics(l->font()).horizontalAdvance(l->text()), 96);
        k->setGeometry(x + 46 + cw + 2, 1, 22, 20);
        ziel_setzen(k, Aktion::Vorlage, feld(g));
    }
}

QWidget* Bau::farbpaar(const yaml_baum::Pfad& pfad, const yaml_baum::Knoten& paar) {
    auto* c = new QWidget;
    c->resize(330, 22);
    // A side that is missing or not a scalar counts as empty, which `farbfeld` shows as the
    // template colour.
    auto seite = [&](std::string_view k) -> std::string {
        const auto* e = paar.eintrag(k);
        return e && e->wert.art == yaml_baum::Art::Skalar ? e->wert.text.str() : std::string();
    };
    const std::string hell = seite("hell"), dunkel = seite("dunkel");
    auto mit = [&](std::string k) {
        auto p = pfad;
        p.push_back(yaml_baum::Teil::schluessel(std::move(k)));
        return p;
    };
    // The wells start 150 apart: one takes 46 + 96 = 142, which leaves 8 between them. Neither
    // gets a reset button of its own, as the one at 296 covers both sides.
    farbfeld(c, mit("hell"), hell, false, 0, std::string("Hell"));
    farbfeld(c, mit("dunkel"), dunkel, false, 150, std::string("Dunkel"));
    auto eigen = [](const std::string& t) { return !t.empty() && t != "vorlage"; };
    if (bearbeitbar && (eigen(hell) || eigen(dunkel))) {
        Feld f;
        f.pfad = pfad;
        f.zweck = Zweck::PaarZurueck;
        auto* k = new QToolButton(c);
        k->setText(QStringLiteral("↺"));
        k->setAutoRaise(true);
        k->setFocusPolicy(Qt::NoFocus);
        k->setToolTip(QStringLiteral("Hell und dunkel auf die Vorlage zurück"));
        k->setGeometry(296, 1, 22, 20);
        ziel_setzen(k, Aktion::FarbenZurueck, feld(std::move(f)));
    }
    return c;
}

std::optional<std::string> Bau::zahl_zeile(const yaml_baum::Pfad& pfad, const schema::Info& info, std::uint8_t typ,
                                           std::optional<std::string> beschreibung) {
    if ((typ != 3 && typ != 4) || (!info.minimum && !info.maximum)) return beschreibung;
    // A clamp message waiting in the form is taken only by the row with the same path. It is moved
    // into `hinweis`, which clears it in the form, so it is shown once.
    if (ziel) {
        auto& b = ziel->begrenzt();
        if (b && b->first == pfad) hinweis = std::exchange(b, std::nullopt)->second;
    }
    std::string bereich;
    if (info.minimum && info.maximum)
        bereich = fmt::format("Erlaubt: {} bis {}.", mit_grenzen(*info.minimum), mit_grenzen(*info.maximum));
    else if (info.minimum)
        bereich = fmt::format("Erlaubt: ab {}.", mit_grenzen(*info.minimum));
    else
        bereich = fmt::format("Erlaubt: bis {}.", mit_grenzen(*info.maximum));
    // With the description "Breite. " and the bounds 8 and 72 the result is "Breite. Erlaubt: 8
    // bis 72."; the trailing blank is dropped first so that only one separates the two.
    if (beschreibung && !beschreibung->empty()) {
        std::string d = *beschreibung;
        while (!d.empty() && std::isspace(static_cast<unsigned char>(d.back()))) d.pop_back();
        return fmt::format("{} {}", d, bereich);
    }
    return bereich;
}

std::uint8_t geraten(const yaml_baum::Knoten& k) {
    using yaml_baum::Art;
    switch (k.art) {
    case Art::Abbildung: return 0;
    case Art::Liste: return 1;
    case Art::Null: return TYP_ANDERER;
    case Art::Skalar: break;
    }
    // A quoted scalar is text whatever it contains: "5" in quotes is not treated as a number.
    if (k.stil != yaml_baum::Stil::Schlicht) return TYP_ANDERER;
    if (k.text == "true" || k.text == "false") return 5;
    // The integer test must come first, as the floating-point test below would accept "7" too and
    // report it as 4.
    if (yaml::ganzzahl64(k.text)) return 3;
    double v = 0;
    const std::string& t = k.text;
    if (t.empty()) return TYP_ANDERER;
    // Skips a leading plus sign for `from_chars`. Unlike `als_zahl` no comma is accepted, so `1.5`
    // and `+1.5` give 4 and `1,5` does not.
    const char* a = t.data() + (t.starts_with('+') ? 1 : 0);
    const auto r = std::from_chars(a, t.data() + t.size(), v);
    if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return 4;
    return TYP_ANDERER;
}

// A bound of 0.5 is written "0,5".
std::string mit_grenzen(double wert) {
    std::string t = zahl_text(wert, false);
    std::replace(t.begin(), t.end(), '.', ',');
    return t;
}

}  // namespace yaml_formular
