// Comment rows of the form and their handlers: a free comment block between the members of a section is an
// editable field; ending it, its "×" and "+ Kommentar hinzufügen" write the change into the text through
// the document tree as one undoable edit that changes no data.
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "lk-app/editor/editor.h"
#include "lk-app/formular/abschnitt.h"
#include "lk-app/formular/absicht.h"
#include "lk-app/formular/aktionen.h"
#include "lk-app/formular/formular.h"
#include "lk-app/formular/kommentarfeld.h"
#include "lk-app/formular/yaml_formular_baum.h"
#include "lk-app/plattform/qtext.h"

namespace yaml_formular {

using yaml_baum::GliedArt;
using yaml_baum::Pfad;

// ------------------------------------------------------------------------------------------------------
// The field

Kommentarfeld::Kommentarfeld(QWidget* eltern) : QPlainTextEdit(eltern) {
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A word longer than the field breaks too: there is no scrolling to reach its end.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(2);
}

int Kommentarfeld::hoehe_fuer(int breite) const {
    const qreal rand = document()->documentMargin();
    const int rahmen = frameWidth();
    const qreal zeilenbreite = std::max<qreal>(1, breite - 2 * rahmen - 2 * rand);
    // Laid out as the field lays out its blocks: one layout per line of the text, leading included.
    qreal hoehe = 0;
    for (const QString& absatz : toPlainText().split(QLatin1Char('\n'))) {
        QTextLayout lay(absatz, document()->defaultFont());
        lay.setTextOption(document()->defaultTextOption());
        lay.beginLayout();
        for (QTextLine z = lay.createLine(); z.isValid(); z = lay.createLine()) {
            z.setLeadingIncluded(true);
            z.setLineWidth(zeilenbreite);
            hoehe += z.height();
        }
        lay.endLayout();
    }
    return static_cast<int>(std::ceil(hoehe + 2 * rand)) + 2 * rahmen;
}

void Kommentarfeld::text_setzen(const QString& t) {
    setPlainText(t);
    geaendert_setzen(false);
}

bool Kommentarfeld::geaendert() const { return document()->isModified(); }
void Kommentarfeld::geaendert_setzen(bool ja) { document()->setModified(ja); }

int Kommentarfeld::cursor_stelle() const { return textCursor().position(); }

void Kommentarfeld::cursor_setzen(int stelle) {
    QTextCursor c = textCursor();
    c.setPosition(std::clamp(stelle, 0, std::max(0, document()->characterCount() - 1)));
    setTextCursor(c);
}

void Kommentarfeld::beenden() {
    if (isReadOnly() || !geaendert()) return;
    geaendert_setzen(false);
    if (bei_ende) bei_ende();
}

void Kommentarfeld::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (e->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)) {
            if (!isReadOnly()) insertPlainText(QStringLiteral("\n"));
        } else {
            beenden();
        }
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void Kommentarfeld::focusOutEvent(QFocusEvent* e) {
    QPlainTextEdit::focusOutEvent(e);
    // Another window or a menu taking the keyboard does not end the editing.
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
    beenden();
}

// ------------------------------------------------------------------------------------------------------
// The row

namespace {

using qtext::qs;

constexpr std::string_view XML_STRICHE = "„--“ ist in XML-Kommentaren nicht erlaubt; geschrieben als „- -“.";

void kommentar_zeile(Bau& b, const Pfad& pfad, std::size_t glied, std::string_view text) {
    const int y0 = static_cast<int>(std::lround(b.y));
    const int e = static_cast<int>(std::lround(b.einzug));
    const bool raute = b.kommentarzeichen == "#";
    auto* zeichen = new QLabel(qs(b.kommentarzeichen), b.ansicht);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(raute ? 13 : 11);
    zeichen->setFont(mono);
    const QFontMetrics zm(mono);
    const int M = std::max(raute ? 14 : 34, zm.horizontalAdvance(zeichen->text()) + 2);
    QPalette p = zeichen->palette();
    p.setColor(QPalette::WindowText, ton(Ton::Sekundaer));
    zeichen->setPalette(p);
    zeichen->setGeometry(e + 16, y0 + 3, M, std::max(18, zm.height()));
    zeichen->setToolTip(QStringLiteral("Kommentar"));
    zeichen->show();

    Feld f;
    f.pfad = pfad;
    f.zweck = Zweck::Kommentar;
    f.glied = glied;
    f.text = std::string(text);
    f.typ = 2;
    const std::size_t index = b.feld(f);

    const int x = e + 16 + M + 4;
    // The comment takes the width the form has (the remove button beside it included), so that the file's
    // lines are not wrapped a second time.
    const int w = std::max(static_cast<int>(std::lround(b.breite)) - 16 - 26 - x, 120);
    auto* feld = new Kommentarfeld(b.ansicht);
    feld->setObjectName(QLatin1String(KOMMENTAR_NAME));
    feld->setFont(schrift(12.5, false, true));
    feld->text_setzen(qs(text));
    const int h = feld->hoehe_fuer(w);
    feld->setGeometry(x, y0, w, h);
    QPalette fp = feld->palette();
    fp.setColor(QPalette::Text, ton(Ton::Sekundaer));
    feld->setPalette(fp);
    feld->setPlaceholderText(QStringLiteral("Kommentar"));
    feld->setToolTip(QStringLiteral("Kommentar"));
    feld->setProperty(TAG, static_cast<int>(index));
    // Without editing the text stays selectable.
    feld->setReadOnly(!b.bearbeitbar);
    if (Formular* z = b.ziel) feld->bei_ende = [z, feld] { z->aktion(Aktion::Kommentar, feld); };
    feld->show();

    if (b.bearbeitbar) {
        auto* weg = new QToolButton(b.ansicht);
        weg->setText(QStringLiteral("×"));
        weg->setAutoRaise(true);
        weg->setFont(schrift(15));
        weg->setFocusPolicy(Qt::NoFocus);
        QPalette wp = weg->palette();
        wp.setColor(QPalette::ButtonText, ton(Ton::Sekundaer));
        weg->setPalette(wp);
        weg->setToolTip(QStringLiteral("Kommentar entfernen"));
        weg->setGeometry(x + w + 4, y0 + 1, 22, 20);
        b.ziel_setzen(weg, Aktion::KommentarWeg, b.feld(f));
        weg->show();
    }
    b.y = y0 + h + 10;
}

// ------------------------------------------------------------------------------------------------------
// The handlers

Kommentarfeld* offenes_feld(Formular& f) {
    auto* k = dynamic_cast<Kommentarfeld*>(QApplication::focusWidget());
    return k && f.ansicht()->isAncestorOf(k) ? k : nullptr;
}

// Where the comment of `feld` stands in the document now: at its member index, or one above when an open
// field wrote its value in between and a block above went with it (an emptied comment); found by its text.
// The click on a button already ends an open field (the page takes the focus), so this is checked always.
std::optional<std::size_t> stelle_jetzt(const yaml_baum::Dokument& d, const Feld& feld) {
    const auto g = d.glieder(feld.pfad);
    if (!g) return std::nullopt;
    for (std::size_t i : {feld.glied, feld.glied - 1})
        if (i < g->size() && (*g)[i].art == GliedArt::Kommentar && (*g)[i].text == feld.text) return i;
    return std::nullopt;
}

void form_kommentar(Formular& f, QWidget* sender) {
    auto* k = dynamic_cast<Kommentarfeld*>(sender);
    if (!k || f.abbau()) return;
    const auto feld = f.feld_von(k);
    if (!feld || feld->zweck != Zweck::Kommentar) return;
    const std::string neu = k->text().toStdString();
    if (neu == feld->text) return;
    // A text that does not read drops the comment silently: the text view shows the error.
    const auto d = f.baumdokument();
    if (!d) return;
    const bool xml = d->format == yaml_baum::Format::Xml;
    const Pfad pfad = feld->pfad;
    const auto glied = feld->glied;
    f.aendern([pfad, glied, neu](const yaml_baum::Dokument& d, Absicht&) { return d.kommentar_setzen(pfad, glied, neu); },
              Absicht::gleich(), [&f, xml, strich = neu.find("--") != std::string::npos](bool ok) {
                  if (ok && xml && strich) f.editor().melden_status(XML_STRICHE);
              });
}

void form_kommentar_weg(Formular& f, QWidget* sender) {
    const auto feld = f.feld_von(sender);
    if (!feld || feld->zweck != Zweck::Kommentar) return;
    // What is typed into the comment being removed goes with it; another open field writes its value first.
    if (auto* k = offenes_feld(f))
        if (const auto g = f.feld_von(k); g && g->zweck == Zweck::Kommentar && g->pfad == feld->pfad && g->glied == feld->glied) {
            k->geaendert_setzen(false);
            k->clearFocus();
        }
    f.eingabe_beenden();
    const auto d = f.baumdokument();
    if (!d) return ablehnen(f);
    const auto stelle = stelle_jetzt(*d, *feld);
    if (!stelle) return;
    const Pfad pfad = feld->pfad;
    f.aendern([pfad, s = *stelle](const yaml_baum::Dokument& d, Absicht&) { return d.kommentar_setzen(pfad, s, ""); },
              Absicht::gleich());
}

void letztes_kommentarfeld(Formular& f);

void form_kommentar_neu(Formular& f, QWidget* sender) {
    const auto feld = f.feld_von(sender);
    if (!feld || feld->zweck != Zweck::KommentarNeu) return;
    f.eingabe_beenden();
    const auto d = f.baumdokument();
    if (!d) return ablehnen(f);
    const Pfad pfad = feld->pfad;
    f.aendern([pfad](const yaml_baum::Dokument& d, Absicht&) { return d.kommentar_anhaengen(pfad, ""); }, Absicht::gleich(),
              [&f](bool ok) {
                  if (ok) letztes_kommentarfeld(f);
              });
}

// The new comment is the section's last member, so its field is the last comment field of the page.
void letztes_kommentarfeld(Formular& f) {
    f.bauen();
    f.ganz_bauen();
    QWidget* letztes = nullptr;
    kommentarfelder(f.ansicht(), [&](QWidget* w) { letztes = w; });
    if (!letztes) return;
    letztes->setFocus(Qt::OtherFocusReason);
    f.rollbereich()->ensureWidgetVisible(letztes);
}

}  // namespace

void kommentare_einrichten() {
    zusaetze().kommentar_zeile = kommentar_zeile;
    Formular::handler_setzen(Aktion::Kommentar, form_kommentar);
    Formular::handler_setzen(Aktion::KommentarWeg, form_kommentar_weg);
    Formular::handler_setzen(Aktion::KommentarNeu, form_kommentar_neu);
}

}  // namespace yaml_formular
