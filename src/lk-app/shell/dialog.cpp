/*
 * Measures, paints and steers modal question panels, from their wrapped text to the keys that
 * answer them. Measuring and painting share one wrapping routine, so the height a layout reserves
 * matches what is drawn. A panel filters the events of the whole application while it lives, sees
 * a key before the focused control does, and either answers it or lets it pass. Focus changes lead
 * to fokus_folgen, which moves the blue mark to the focused answer button or back to the default
 * one. Whoever builds a panel fills its public lists of buttons and letters first; the key rules
 * read them on each press.
 */
#include "lk-app/shell/dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyleOptionButton>
#include <QFontMetrics>
#include <QStylePainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QPainter>

#include <cmath>

#include "lk-app/plattform/ereignisfilter.h"

// Lower case can be longer than one code point, and the first one is kept: U+0130 becomes "i" plus
// a combining dot and yields 'i'. An empty result falls back to the character itself.
char32_t dialoge::klein(char32_t c) {
    QString s = QString::fromUcs4(&c, 1).toLower();
    auto u = s.toUcs4();
    return u.isEmpty() ? c : u.front();
}

namespace {

// Lays out each line of the text (the lines split at "\n") at `breite`, breaking at blanks and, for a run
// wider than the line, between grapheme clusters; calls `zeile` with each laid-out line and its top.
template <class F>
qreal umbrechen(const QString& text, const QFont& schrift, qreal breite, F&& zeile) {
    // The callback receives the layout of a whole paragraph, which may hold several lines. Their
    // positions already include y, so drawing each layout at the same origin stacks the
    // paragraphs.
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QFontMetricsF fm(schrift);
    qreal y = 0;
    for (const QString& absatz : text.split(QLatin1Char('\n'))) {
        // An empty paragraph has nothing to lay out, so its height comes from the font: "a\n\nb"
        // takes up three lines.
        if (absatz.isEmpty()) {
            y += fm.lineSpacing();
            continue;
        }
        QTextLayout satz(absatz, schrift);
        satz.setTextOption(opt);
        satz.beginLayout();
        for (QTextLine l = satz.createLine(); l.isValid(); l = satz.createLine()) {
            // A label narrower than its margins gives a width of zero or less; 1 is the least
            // width a line gets here.
            l.setLineWidth(std::max<qreal>(breite, 1));
            l.setPosition(QPointF(0, y));
            y += l.height();
        }
        satz.endLayout();
        zeile(satz);
    }
    return y;
}

}  // namespace

QSizeF umbruch_masse(const QString& text, const QFont& schrift, qreal breite) {
    qreal weiteste = 0;
    const qreal hoehe = umbrechen(text, schrift, breite, [&](const QTextLayout& satz) {
        // The natural width leaves out the unused rest of a line, so short text reports less than
        // `breite`.
        for (int i = 0; i < satz.lineCount(); ++i) weiteste = std::max(weiteste, satz.lineAt(i).naturalTextWidth());
    });
    return {weiteste, hoehe};
}

LKUmbruchText::LKUmbruchText(const QString& text, QWidget* eltern) : QLabel(eltern) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(text);
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells layouts to ask heightForWidth, as the height of wrapped text depends on the width it
    // is given.
    p.setHeightForWidth(true);
    setSizePolicy(p);
}

// The side margins come off before wrapping, the top and bottom ones are added after it. The text
// height is rounded up, 40.2 to 41, so that the last line is not cut.
int LKUmbruchText::heightForWidth(int breite) const {
    const QMargins m = contentsMargins();
    return static_cast<int>(std::ceil(umbruch_masse(text(), font(), breite - m.left() - m.right()).height())) + m.top() +
           m.bottom();
}

QSize LKUmbruchText::sizeHint() const {
    // As wide as the text in one line, at most 500, and as high as it is wrapped there.
    const QMargins m = contentsMargins();
    // At a width of 1e6 practically nothing wraps, so this finds the longest paragraph. A text 320
    // wide without margins stays at 320, one 700 wide is limited to 500 and wraps.
    const int breite = std::min(500, static_cast<int>(std::ceil(umbruch_masse(text(), font(), 1e6).width())) + m.left() + m.right());
    return {breite, heightForWidth(breite)};
}

// Allows a layout to squeeze the label to 80 or less and to one line of height; a caller that
// needs all lines visible has to set a minimum height itself.
QSize LKUmbruchText::minimumSizeHint() const {
    const int breite = std::min(sizeHint().width(), 80);
    return {breite, QFontMetrics(font()).height()};
}

void LKUmbruchText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QRectF r = contentsRect();
    // The same routine, font and inner width as in heightForWidth, so the lines break where they
    // were measured. Changing one side alone would make the text overflow its label.
    umbrechen(text(), font(), r.width(), [&](const QTextLayout& satz) { satz.draw(&p, r.topLeft()); });
}

// ---------------------------------------------------------------------------------------------------------
// LKFokusKnopf

LKFokusKnopf::LKFokusKnopf(const QString& text, QWidget* eltern) : QPushButton(text, eltern) {
    setFocusPolicy(Qt::StrongFocus);
    // With auto-default on, QDialog would choose a default button by focus on its own; here
    // blau_setzen decides that.
    setAutoDefault(false);
}

void LKFokusKnopf::unterstreichen(std::optional<std::pair<int, int>> bereich) {
    bereich_ = bereich;
    update();
}

void LKFokusKnopf::blau_setzen(bool blau) {
    if (blau_ == blau) return;
    blau_ = blau;
    setDefault(blau);
    // Starts from the application's palette, not the button's current one, so turning blue off
    // brings the ordinary colours back.
    QPalette p = QApplication::palette(this);
    if (blau) {
        p.setColor(QPalette::Button, p.color(QPalette::Highlight));
        p.setColor(QPalette::ButtonText, p.color(QPalette::HighlightedText));
    }
    setPalette(p);
    update();
}

void LKFokusKnopf::paintEvent(QPaintEvent*) {
    QStylePainter maler(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const QString text = opt.text;
    // The style draws the button without its label, because the label is painted below with an
    // underline at a freely chosen position.
    opt.text.clear();
    maler.drawControl(QStyle::CE_PushButton, opt);
    QTextLayout satz(text, font());
    if (bereich_) {
        QTextCharFormat f;
        f.setFontUnderline(true);
        QTextLayout::FormatRange r;
        r.start = bereich_->first;
        r.length = bereich_->second;
        r.format = f;
        satz.setFormats({r});
    }
    satz.beginLayout();
    QTextLine zeile = satz.createLine();
    zeile.setLineWidth(width());
    satz.endLayout();
    // Centres the label but keeps it at least 4 from the left: a text 100 wide in a button of 320
    // starts at 110, one of 330 starts at 4 and is clipped at the right.
    const qreal x = std::max<qreal>(4, (width() - zeile.naturalTextWidth()) / 2);
    const qreal y = (height() - zeile.height()) / 2;
    maler.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    maler.setClipRect(rect().adjusted(3, 0, -3, 0));
    satz.draw(&maler, QPointF(x - zeile.x(), y));
}

void LKFokusKnopf::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Space:
        click();
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
        focusPreviousChild();
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        focusNextChild();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Ignoring the event passes it on to the parent widget.
        return e->ignore();  // answered by the dialog's rules, never by the button itself
    default:
        QPushButton::keyPressEvent(e);
    }
}

// ---------------------------------------------------------------------------------------------------------
// LKDialog

LKDialog::LKDialog(QWidget* eltern) : QDialog(eltern) {
    // A filter on the application sees keys before the focused control, so a letter can press a
    // button wherever the focus is.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this] { fokus_folgen(); });
}

LKDialog::~LKDialog() {
    qApp->removeEventFilter(this);
    // The children are destroyed after this body and may move the focus while they go; without the
    // disconnect that could call fokus_folgen on a half-destroyed panel.
    disconnect(qApp, nullptr, this, nullptr);
    knoepfe.clear();  // the buttons go with the children, after this body
}

// Compares with the panel's own focus widget. A disabled button does not count, so Return then
// falls back to the default one.
int LKDialog::markierter_knopf() const {
    QWidget* f = focusWidget();
    for (std::size_t i = 0; i < knoepfe.size(); ++i)
        if (knoepfe[i] == f && knoepfe[i]->isEnabled()) return static_cast<int>(i);
    return -1;
}

void LKDialog::fokus_folgen() {
    int blau = markierter_knopf();
    // With the focus in a text field or on the check box, the default button is the blue one, the
    // same one Return presses.
    if (blau < 0) blau = standard;
    for (std::size_t i = 0; i < knoepfe.size(); ++i) knoepfe[i]->blau_setzen(static_cast<int>(i) == blau);
}

char32_t tasten_buchstabe(const QKeyEvent* e) {
    const QString text = e->text();
    // With Ctrl held the text is usually a control character, so the letter is then taken from the
    // key code: Ctrl+A has the code 0x41 and yields 'a'.
    if (!text.isEmpty() && !(e->modifiers() & Qt::ControlModifier) && text.at(0).isPrint()) {
        auto u = text.toUcs4();
        return dialoge::klein(u.front());
    }
    const int k = e->key();
    if (k <= 0 || k >= Qt::Key_Escape) return 0;  // special keys lie above the character range
    return dialoge::klein(static_cast<char32_t>(k));
}

bool LKDialog::eventFilter(QObject* ziel, QEvent* e) {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::FocusIn) return false;
    // Every object's events pass here: only this dialog's own widgets count.
    QWidget* w = ereignisfilter::eigenes_widget(*this, ziel);
    // A child that is a window of its own, such as a popup, keeps its keys.
    if (!w || w->window() != this) return false;
    if (e->type() == QEvent::FocusIn) {
        // Queued, so that the marking is worked out after the focus change has finished. The event
        // itself goes on to its widget.
        QMetaObject::invokeMethod(this, [this] { fokus_folgen(); }, Qt::QueuedConnection);
        return false;
    }
    return taste(static_cast<QKeyEvent*>(e));
}

// Return and Escape are answered by the kit's own rules only, never by the dialog's default button.
void LKDialog::keyPressEvent(QKeyEvent* e) {
    const int k = e->key();
    // QDialog would press its default button on Return and reject on Escape. Presses that taste
    // let through, such as Ctrl+Return, end here without effect.
    if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape) return e->accept();
    QDialog::keyPressEvent(e);
}

void LKDialog::steuern(Steuer& st) {
    using Art = Steuer::Art;
    switch (st.art) {
    case Art::Haken:
        if (st.haken && st.haken->isEnabled())
            st.haken->setCheckState(st.haken->checkState() == Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
        break;
    case Art::Gruppe: {
        // The one after the checked one (wrapping); the second when none is checked.
        const std::size_t n = st.knoepfe.size();
        if (n == 0) break;
        std::size_t an = n;
        for (std::size_t i = 0; i < n; ++i)
            if (st.knoepfe[i]->isChecked()) an = i;
        // With three buttons and the third checked, (2 + 1) % 3 gives the first. With none checked
        // `an` equals n and the second is taken, or the first if it is alone.
        const std::size_t neu = an == n ? std::min<std::size_t>(1, n - 1) : (an + 1) % n;
        for (std::size_t i = 0; i < n; ++i) st.knoepfe[i]->setChecked(i == neu);
        break;
    }
    case Art::Segmente: {
        const std::size_t n = st.knoepfe.size();
        if (n == 0) break;
        std::optional<std::size_t> an;
        for (std::size_t i = 0; i < n; ++i)
            if (st.knoepfe[i]->isChecked()) an = i;
        // Unlike the radio group, segments with none checked start at the first.
        const std::size_t neu = an ? (*an + 1) % (n < 2 ? 1 : n) : 0;
        for (std::size_t i = 0; i < n; ++i) st.knoepfe[i]->setChecked(i == neu);
        if (endung_anpassen) endung_anpassen();
        break;
    }
    case Art::Textfeld:
        if (st.feld) {
            // The letter itself does not reach the field, as taste reports the key as handled.
            st.feld->setFocus();
            st.feld->selectAll();
        }
        break;
    }
}

// On this platform Ctrl plays the command key; the Meta key plays the control key.
bool LKDialog::taste(QKeyEvent* e) {
    const bool befehl = e->modifiers() & Qt::ControlModifier;
    const bool steuer = e->modifiers() & Qt::MetaModifier;
    const int k = e->key();
    if ((k == Qt::Key_Return || k == Qt::Key_Enter) && !befehl) {
        if (steuer) return false;
        int i = markierter_knopf();
        // Return answers with the focused button, else with the default one.
        beenden(i >= 0 ? i : standard);
        return true;
    }
    if (k == Qt::Key_Escape) {
        beenden(abbruch);
        return true;
    }
    // In a panel with mit_befehlstaste a plain letter must reach the text field, so letters count
    // with Ctrl alone; in the others a letter with Ctrl passes through.
    if (steuer || befehl != mit_befehlstaste) return false;
    const char32_t b = tasten_buchstabe(e);
    if (b == 0) return false;
    // These letters go first: one that is also in `kuerzel` drives its control and does not end
    // the panel.
    for (auto& [buchstabe, st] : this->steuer) {
        if (buchstabe != b) continue;
        steuern(st);
        if (vorschau_neu) vorschau_neu();
        return true;
    }
    for (const auto& kz : kuerzel) {
        if (kz.buchstabe != b) continue;
        if (kz.knopf >= 0) {
            beenden(kz.knopf);
        } else if (haken && haken->isEnabled()) {
            haken->setCheckState(haken->checkState() == Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
        }
        // The letter is used up even if the check box is disabled, so it does not reach the
        // focused control.
        return true;
    }
    return false;
}

