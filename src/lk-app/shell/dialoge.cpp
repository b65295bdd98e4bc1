/*
 * Asks the user modal questions and turns the pressed button into a typed answer. The specific
 * questions fill a Dialogfrage and hand it to fragen, which passes it to a function set beforehand
 * or else builds the real panel and waits for its end. Answers come back as button positions, so
 * the order of the labels and the mapping after the call must be changed together. Shortcut
 * letters are handed out once per question and serve both the underlining and the key handling.
 * The conflict questions also describe the two entries, reading local ones from the file system.
 */
#include "lk-app/shell/dialoge.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <fmt/format.h>

#include "lk-app/plattform/qtext.h"
#include "lk-app/seiten/anzeige.h"
#include "lk-app/shell/dialog.h"
#include "lk-ops/dateisystem/sys.h"

namespace {

// Decides which characters may become a shortcut. ASCII is tested by hand, the rest by Unicode
// class, so 'ü' counts while a quotation mark or a blank does not.
bool alphanumerisch(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return QChar::isLetterOrNumber(c);
}

using qtext::qs;

// Character position → UTF-16 range.
std::pair<int, int> utf16_bereich(const QString& text, std::size_t zeichen) {
    // Shortcut positions count code points, while the text layout wants UTF-16 units. If an emoji
    // outside the BMP comes before "a", position 1 gives {2, 1} and position 0 gives {0, 2}. A
    // position past the end gives the end of the text.
    int einheit = 0;
    std::size_t n = 0;
    for (int i = 0; i < text.size();) {
        const bool paar = text.at(i).isHighSurrogate() && i + 1 < text.size();
        if (n == zeichen) return {einheit, paar ? 2 : 1};
        i += paar ? 2 : 1;
        einheit = i;
        ++n;
    }
    return {einheit, 1};
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// The kit

namespace dialoge {

namespace {

Fragesteller& fragesteller() {
    // One shared function for the whole program, created on first use. While it is empty, fragen
    // shows the real panel.
    static Fragesteller f;
    return f;
}

NetzOrt& netz_ort() {
    // Answers whether a target lies on a network drive, and at which place. While it is empty,
    // konflikt treats a target as an ordinary local one.
    static NetzOrt f;
    return f;
}

// The check box's label: a click on it toggles the box.
class HakenText : public QLabel {
public:
    HakenText(const QString& html, QCheckBox* box, QWidget* eltern) : QLabel(html, eltern), box_(box) {}

protected:
    void mousePressEvent(QMouseEvent*) override {
        // Checks the box's state first, because this label is a separate widget and would
        // otherwise toggle a disabled box.
        if (box_->isEnabled()) box_->toggle();
    }

private:
    // Not owned: the box must live as long as this label. In echt_fragen both are children of the
    // same panel.
    QCheckBox* box_;
};

// A wrapped text of a dialog `breite` wide: at least as high as its lines need in its font, so that the
// layout never cuts a line off (a wrapped label's own height guess does not know the dialog's width yet).
QLabel* etikett(const QString& roh, const QFont& schrift, QPalette::ColorRole farbe, QWidget* eltern, int breite) {
    auto* l = new LKUmbruchText(roh, eltern);
    // The font has to be set before the height is measured, since heightForWidth measures with the
    // label's own font.
    l->setFont(schrift);
    l->setMinimumHeight(l->heightForWidth(breite));
    l->setForegroundRole(farbe);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
}

Dialogantwort echt_fragen(const Dialogfrage& frage) {
    // Lives on the stack and is the parent of the widgets made below, so they go with it when this
    // function returns.
    LKDialog d(QApplication::activeWindow());
    d.setWindowTitle(qs(frage.titel));
    d.setModal(true);
    const bool mit_text = frage.vorgabe.has_value();
    // The panel is wider when it has a text field. The width is fixed, which lets the text heights
    // be worked out before anything is shown.
    const int W = mit_text ? 480 : 360;
    d.setFixedWidth(W);
    auto* spalte = new QVBoxLayout(&d);
    spalte->setContentsMargins(20, 20, 20, 16);
    spalte->setSpacing(0);

    if (!frage.bild.empty()) {
        auto* bild = new QLabel(&d);
        // A resource path (the program's logo) or a theme icon name.
        const QIcon symbol = frage.bild.starts_with(":/") ? QIcon(qs(frage.bild)) : QIcon::fromTheme(qs(frage.bild));
        bild->setPixmap(symbol.pixmap(96, 96));
        bild->setAlignment(Qt::AlignHCenter);
        bild->setFixedHeight(96);
        spalte->addWidget(bild);
        spalte->addSpacing(10);
    }
    QFont fett = d.font();
    fett.setBold(true);
    // The width left between the side margins of 20 each: 320 of 360, or 440 of 480. It has to
    // follow the margins set above, or the labels reserve the wrong height.
    const int innen = W - 40;
    spalte->addWidget(etikett(qs(frage.titel), fett, QPalette::WindowText, &d, innen));
    spalte->addSpacing(6);
    if (!frage.nachricht.empty()) {
        QFont klein_schrift = d.font();
        // One point smaller than the panel's font, but at least 8: 10 becomes 9, 8.5 becomes 8.
        klein_schrift.setPointSizeF(std::max(8.0, klein_schrift.pointSizeF() - 1));
        spalte->addWidget(etikett(qs(frage.nachricht), klein_schrift, QPalette::PlaceholderText, &d, innen));
        spalte->addSpacing(12);
    }
    if (mit_text) {
        d.textfeld = new QLineEdit(qs(*frage.vorgabe), &d);
        d.textfeld->setFixedHeight(24);
        if (frage.geheim) d.textfeld->setEchoMode(QLineEdit::Password);
        spalte->addWidget(d.textfeld);
        spalte->addSpacing(12);
    }

    // Worked out once, so that the underlined letters below and the letters the panel reacts to
    // come from the same list.
    const auto verteilt = kuerzel_verteilen(frage);
    if (frage.haken) {
        auto* reihe = new QHBoxLayout;
        d.haken = new QCheckBox(&d);
        d.haken->setFocusPolicy(Qt::StrongFocus);
        QString label = qs(frage.haken->first);
        // Underline the first character whose lower case is the box's letter.
        QString html;
        bool getan = false;
        for (char32_t c : label.toUcs4()) {
            // Each character is escaped on its own, so "<" or "&" in a label shows as itself
            // although the text is set as rich text.
            QString z = QString::fromUcs4(&c, 1).toHtmlEscaped();
            // For "Alle weiteren Fehler überspringen" and the letter 'a' this underlines the
            // leading "A" and no later match.
            if (!getan && dialoge::klein(c) == frage.haken->second) {
                html += "<u>" + z + "</u>";
                getan = true;
            } else {
                html += z;
            }
        }
        auto* text = new HakenText(html, d.haken, &d);
        text->setTextFormat(Qt::RichText);
        reihe->addWidget(d.haken);
        reihe->addWidget(text, 1);
        d.haken->setFixedHeight(18);
        spalte->addLayout(reihe);
        spalte->addSpacing(12);
        // The box's letter is entered here with -1; the loop over the buttons' letters further
        // down skips its entry, which has no button.
        d.kuerzel.push_back({frage.haken->second, -1});
    }
    for (std::size_t i = 0; i < frage.knoepfe.size(); ++i) {
        auto* k = new LKFokusKnopf(qs(frage.knoepfe[i]), &d);
        k->setFixedHeight(28);
        for (const auto& kz : verteilt)
            if (kz.knopf == i && kz.position) k->unterstreichen(utf16_bereich(k->text(), *kz.position));
        // Ends the panel with the button's position in the question, which is what the callers
        // compare against.
        QObject::connect(k, &QPushButton::clicked, &d, [&d, i] { d.beenden(static_cast<int>(i)); });
        d.knoepfe.push_back(k);
        spalte->addWidget(k);
        spalte->addSpacing(6);
    }
    for (const auto& kz : verteilt)
        if (kz.knopf) d.kuerzel.push_back({kz.buchstabe, static_cast<int>(*kz.knopf)});
    QFont hinweis_schrift = d.font();
    // Scaled by 10.5 to 13, with 7 as the lower limit: 13 gives 10.5, 10 gives about 8.1.
    hinweis_schrift.setPointSizeF(std::max(7.0, hinweis_schrift.pointSizeF() * 10.5 / 13.0));
    spalte->addSpacing(2);
    spalte->addWidget(etikett(mit_text ? "Strg+Buchstabe drückt den Knopf · Tab wandert · ↩ oder Leertaste drückt den blauen"
                                        : "Buchstabe drückt den Knopf · Tab, ↑ ↓ wandern · ↩ oder Leertaste drückt den blauen",
                              hinweis_schrift, QPalette::PlaceholderText, &d, innen));

    // A default beyond the last button is pulled back to it: 5 with three buttons becomes 2. The
    // question must bring at least one button.
    d.standard = static_cast<int>(std::min(frage.standard, frage.knoepfe.size() - 1));
    // Escape answers with this button, and so does an end of the panel without an answer.
    d.abbruch = static_cast<int>(abbruch_index(frage.knoepfe));
    // With a text field, plain letters have to stay typeable, so the shortcuts need Ctrl.
    d.mit_befehlstaste = mit_text;

    // Tab order: text field, check box, buttons.
    std::vector<QWidget*> reihe;
    if (d.textfeld) reihe.push_back(d.textfeld);
    if (d.haken) reihe.push_back(d.haken);
    for (auto* k : d.knoepfe) reihe.push_back(k);
    for (std::size_t i = 0; i + 1 < reihe.size(); ++i) QWidget::setTabOrder(reihe[i], reihe[i + 1]);

    // The final size is needed first, as the position below is computed from it.
    d.adjustSize();
    if (QWidget* ref = QApplication::activeWindow(); ref && ref != &d) {
        const QRect r = ref->frameGeometry();
        const int x = r.x() + (r.width() - d.width()) / 2;
        // Puts the panel's middle at a third of the window's height, not below its lower edge and,
        // through the next line, not above its upper one. For a window at 0 with height 900 and a
        // panel of 200 that is 300 - 100 = 200.
        const int y = std::min(r.y() + r.height() / 3 - d.height() / 2, r.bottom() - d.height());
        d.move(x, std::max(y, r.y()));
    }
    QWidget* start = d.textfeld ? static_cast<QWidget*>(d.textfeld) : d.knoepfe[static_cast<std::size_t>(d.standard)];
    start->setFocus();
    if (d.textfeld) d.textfeld->selectAll();
    // Sets the blue button before the panel is shown, without waiting for the first focus event.
    d.fokus_folgen();

    const int antwort = d.exec();
    Dialogantwort a;
    if (d.textfeld) a.text = d.textfeld->text().toStdString();
    // Takes off the 1000 that beenden adds: 1002 is button 2. Closing the window yields QDialog's
    // 0, thus -1000, which is out of range and counts as the cancel button.
    const int i = antwort - 1000;
    a.knopf = (i >= 0 && i < static_cast<int>(frage.knoepfe.size())) ? static_cast<std::size_t>(i)
                                                                      : static_cast<std::size_t>(d.abbruch);
    a.haken = d.haken && d.haken->checkState() != Qt::Unchecked;
    return a;
}

// The result points into `pfad`, which must outlive it. "/a/b.txt" gives "b.txt", a path ending in
// "/" gives an empty name.
std::string_view dateiname(const std::string& pfad) {
    auto p = pfad.find_last_of('/');
    return p == std::string::npos ? std::string_view(pfad) : std::string_view(pfad).substr(p + 1);
}

std::optional<std::string> verbindung_von(const std::string& pfad) {
    constexpr std::string_view VORSATZ = "/sftp:";
    if (!pfad.starts_with(VORSATZ)) return std::nullopt;
    auto rest = std::string_view(pfad).substr(VORSATZ.size());
    // Without a further "/" find returns npos and the whole rest is the name. "/sftp:heim/etc"
    // gives "heim", "/sftp:/etc" has an empty name and gives none.
    auto ende = rest.find('/');
    auto name = rest.substr(0, ende);
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

}  // namespace

// Finds the button by its exact label, so a question can put it anywhere. Without such a label the
// last button stands in, which for a lone "OK" is that button; an empty list gives 0.
std::size_t abbruch_index(const std::vector<std::string>& knoepfe) {
    for (std::size_t i = 0; i < knoepfe.size(); ++i)
        if (knoepfe[i] == "Abbrechen") return i;
    return knoepfe.empty() ? 0 : knoepfe.size() - 1;
}

// Takes the first letter or digit of the label that is still free. With 'e' taken, "Ersetzen" gets
// 'r' at position 1. The position counts code points, as utf16_bereich expects. If nothing is
// free, there is no shortcut.
std::optional<std::pair<char32_t, std::size_t>> kuerzel_waehlen(std::string_view label, const std::vector<char32_t>& vergeben) {
    const auto zeichen = qs(label).toUcs4();
    for (qsizetype i = 0; i < zeichen.size(); ++i) {
        const char32_t c = zeichen[i];
        if (!alphanumerisch(c)) continue;
        const char32_t k = dialoge::klein(c);
        if (std::find(vergeben.begin(), vergeben.end(), k) == vergeben.end()) return std::pair{k, static_cast<std::size_t>(i)};
    }
    return std::nullopt;
}

std::vector<Kuerzel> kuerzel_verteilen(const Dialogfrage& frage) {
    std::vector<Kuerzel> aus;
    std::vector<char32_t> vergeben;
    // The check box's letter is reserved before the buttons choose. With 'a' reserved, "Alle"
    // would get 'l'.
    if (frage.haken) {
        vergeben.push_back(frage.haken->second);
        aus.push_back({frage.haken->second, std::nullopt, std::nullopt});
    }
    const std::size_t abbruch = abbruch_index(frage.knoepfe);
    for (std::size_t i = 0; i < frage.knoepfe.size(); ++i) {
        // The cancel button gets no letter because Escape presses it. A last button that merely
        // stands in for it, such as "OK", still gets one.
        if (i == abbruch && frage.knoepfe[i] == "Abbrechen") continue;
        if (auto k = kuerzel_waehlen(frage.knoepfe[i], vergeben)) {
            vergeben.push_back(k->first);
            aus.push_back({k->first, i, k->second});
        }
    }
    return aus;
}

// The questions below go through here, so a function that was set answers them without a panel
// being built.
Dialogantwort fragen(const Dialogfrage& frage) {
    if (fragesteller()) return fragesteller()(frage);
    return echt_fragen(frage);
}

// An empty function brings the real panel back.
void fragesteller_setzen(Fragesteller f) { fragesteller() = std::move(f); }
void netz_ort_setzen(NetzOrt f) { netz_ort() = std::move(f); }

// True if the action was chosen. Its position depends on the order of the buttons, so the
// comparison at the end must follow the same flag. Escape leads to false in both orders, since the
// cancel button is found by its label.
bool bestaetigen(std::string_view titel, std::string_view nachricht, std::string_view aktion, bool abbrechen_zuerst) {
    Dialogfrage f;
    f.titel = titel;
    f.nachricht = nachricht;
    if (abbrechen_zuerst) f.knoepfe = {"Abbrechen", std::string(aktion)};
    else f.knoepfe = {std::string(aktion), "Abbrechen"};
    return fragen(f).knopf == (abbrechen_zuerst ? 1u : 0u);
}

void hinweis(std::string_view titel, std::string_view nachricht) {
    Dialogfrage f;
    f.titel = titel;
    f.nachricht = nachricht;
    f.knoepfe = {"OK"};
    // The answer is dropped, as there is just one button.
    fragen(f);
}

std::size_t auswahl(std::string_view titel, std::string_view nachricht, const std::vector<std::string>& knoepfe) {
    Dialogfrage f;
    f.titel = titel;
    f.nachricht = nachricht;
    f.knoepfe = knoepfe;
    // If the panel is dismissed, this is the position of "Abbrechen", or of the last button if
    // there is none. Callers have to treat that position as the refusal.
    return fragen(f).knopf;
}

std::optional<std::string> eingabe(std::string_view titel, std::string_view nachricht, std::string_view vorgabe,
                                   std::string_view aktion) {
    Dialogfrage f;
    f.titel = titel;
    f.nachricht = nachricht;
    f.vorgabe = std::string(vorgabe);
    f.knoepfe = {std::string(aktion), "Abbrechen"};
    auto a = fragen(f);
    // Keeps a cancelled question apart from an empty entry: the first gives none, the second an
    // empty string.
    if (a.knopf != 0) return std::nullopt;
    return a.text.value_or(std::string());
}

std::optional<std::string> name_abfragen(std::string_view titel, std::string_view nachricht, std::string_view vorgabe,
                                         std::string_view aktion) {
    std::string text(nachricht);
    constexpr std::string_view BITTE = "Gib einen Namen ein.";
    // Asks until there is a name or the user cancels. White space at both ends is removed, so "
    // Neu " returns "Neu", while "   " counts as empty and asks again, starting from `vorgabe`.
    for (;;) {
        auto e = eingabe(titel, text, vorgabe, aktion);
        if (!e) return std::nullopt;
        QString name = QString::fromStdString(*e).trimmed();
        if (!name.isEmpty()) return name.toStdString();
        // The request is added once, however often an empty name is entered.
        if (!text.ends_with(BITTE)) text += fmt::format("\n\n{}", BITTE);
    }
}

std::pair<lk_ops::BeiFehler, bool> fehler(std::string_view pfad, std::string_view ursache) {
    Dialogfrage f;
    f.titel = "Fehler";
    f.nachricht = fmt::format("{}\n\n{}", pfad, ursache);
    f.knoepfe = {"Überspringen", "Wiederholen", "Abbrechen"};
    f.haken = std::pair{std::string("Alle weiteren Fehler überspringen"), U'a'};
    auto a = fragen(f);
    // The flag says whether to skip all further errors, so it is passed on with skipping alone.
    // Ticking the box and pressing "Wiederholen" repeats this one step and returns false.
    if (a.knopf == 0) return {lk_ops::BeiFehler::Ueberspringen, a.haken};
    if (a.knopf == 1) return {lk_ops::BeiFehler::Wiederholen, false};
    return {lk_ops::BeiFehler::Abbrechen, false};
}

std::pair<lk_ops::Konflikt, bool> konflikt_ohne_papierkorb(std::string_view kopf, std::string_view neu,
                                                           std::string_view vorhanden, std::string_view ort) {
    Dialogfrage f;
    f.titel = "Ziel ist schon vorhanden";
    f.nachricht = fmt::format(
        "{}\n\nNeu: {}\nVorhanden: {}\n\n{} hat keinen Papierkorb. „Sichern und ersetzen“ legt eine Kopie des "
        "Vorhandenen vorher in den Papierkorb des Rechners (dauert bei großen Dateien). „Ersetzen“ überschreibt ohne "
        "Sicherung.",
        kopf, neu, vorhanden, ort);
    f.knoepfe = {"Überspringen", "Sichern und ersetzen", "Ersetzen", "Umbenennen", "Abbrechen"};
    f.haken = std::pair{std::string("Für alle weiteren Konflikte"), U'a'};
    auto a = fragen(f);
    using K = lk_ops::Konflikt;
    // Same order as the buttons. "Sichern und ersetzen" maps to Ersetzen and the plain "Ersetzen"
    // to Ueberschreiben, so button label and enum name differ on purpose of the backup. The fifth
    // button lies outside the table and becomes Abbrechen.
    static constexpr K ANTWORT[] = {K::Ueberspringen, K::Ersetzen, K::Ueberschreiben, K::Umbenennen};
    return {a.knopf < 4 ? ANTWORT[a.knopf] : K::Abbrechen, a.haken};
}

std::pair<lk_ops::Konflikt, bool> konflikt(const std::string& neu, const std::string& ziel) {
    // File names are bytes and need not be valid UTF-8, so the name is repaired before it goes
    // into the message.
    const std::string name = lk_vfs::utf8_reparieren(dateiname(ziel));
    if (netz_ort()) {
        if (auto punkt = netz_ort()(ziel)) {
            // A source on a server cannot be looked up with lstat on this computer, so it gets a
            // fixed text instead of a size and date.
            std::string neu_text = verbindung_von(neu) ? std::string("vom Server") : beschreibung(neu);
            return konflikt_ohne_papierkorb(fmt::format("Auf dem Netzlaufwerk ({}) gibt es „{}“ schon.", *punkt, name),
                                            neu_text, beschreibung(ziel), "Die Freigabe");
        }
    }
    Dialogfrage f;
    f.titel = "Ziel ist schon vorhanden";
    f.nachricht = fmt::format(
        "Im Ziel gibt es „{}“ schon.\n\nNeu: {}\nVorhanden: {}\n\nBeim Ersetzen geht der vorhandene Eintrag in den "
        "Papierkorb.",
        name, beschreibung(neu), beschreibung(ziel));
    f.knoepfe = {"Überspringen", "Ersetzen", "Umbenennen", "Abbrechen"};
    f.haken = std::pair{std::string("Für alle weiteren Konflikte"), U'a'};
    auto a = fragen(f);
    using K = lk_ops::Konflikt;
    // Same order as the buttons; position 3 and above become Abbrechen. The box's state is
    // returned with each answer, including Abbrechen.
    static constexpr K ANTWORT[] = {K::Ueberspringen, K::Ersetzen, K::Umbenennen};
    return {a.knopf < 3 ? ANTWORT[a.knopf] : K::Abbrechen, a.haken};
}

std::pair<lk_ops::Konflikt, bool> konflikt_server(const std::string& neu, const std::string& ziel, std::uint64_t groesse,
                                                  std::optional<lk_vfs::Zeitpunkt> geaendert) {
    const std::string name = lk_vfs::utf8_reparieren(dateiname(ziel));
    const std::string server = verbindung_von(ziel).value_or(std::string());
    std::string neu_text;
    if (auto v = verbindung_von(neu)) neu_text = fmt::format("auf „{}“", *v);
    else neu_text = beschreibung(neu);
    // The size and time of the existing entry come from the caller, because `ziel` names a place
    // on the server that beschreibung cannot read.
    std::string vorhanden = fmt::format("{} Byte, {}", anzeige::tausender(groesse), anzeige::datum(geaendert));
    return konflikt_ohne_papierkorb(fmt::format("Auf „{}“ gibt es „{}“ schon.", server, name), neu_text, vorhanden,
                                    "Der Server");
}

bool verbindung_verloren(std::string_view verbindung, std::string_view fehler_text, std::string_view weiter) {
    Dialogfrage f;
    f.titel = fmt::format("Verbindung zu „{}“ unterbrochen", verbindung);
    f.nachricht = fmt::format("Die Versuche, neu zu verbinden, sind gescheitert: {}", fehler_text);
    if (!weiter.empty()) f.nachricht += fmt::format("\n\n{}", weiter);
    f.knoepfe = {"Neu verbinden", "Abbrechen"};
    // True means trying again; cancelling or closing the panel gives false.
    return fragen(f).knopf == 0;
}

Serverantwort server_geaendert(std::string_view datei, std::string_view verbindung, std::string_view neuer_name,
                               std::string_view lokal, std::string_view server) {
    Dialogfrage f;
    f.titel = "Auf dem Server geändert";
    f.nachricht = fmt::format(
        "„{}“ wurde auf „{}“ geändert, seit du sie zum Bearbeiten geholt hast.\n\nDeine Fassung: {}\nAuf dem Server: "
        "{}\n\n„Beide behalten“ lädt deine Fassung als „{}“ daneben hoch. „Meine hochladen“ legt die Fassung vom Server "
        "vorher in den Papierkorb des Rechners.",
        datei, verbindung, lokal, server, neuer_name);
    f.knoepfe = {fmt::format("Beide behalten (meine als „{}“)", neuer_name), "Meine hochladen", "Abbrechen"};
    // Each button has its own result, and a position other than 0 or 1 counts as Abbrechen, so
    // Escape uploads nothing.
    auto a = fragen(f).knopf;
    if (a == 0) return Serverantwort::BeideBehalten;
    if (a == 1) return Serverantwort::MeineHochladen;
    return Serverantwort::Abbrechen;
}

Beendenantwort beenden_nicht_hochgeladen(std::string_view dateien, std::string_view ordner) {
    Dialogfrage f;
    f.titel = "Noch nicht hochgeladen";
    f.nachricht = fmt::format(
        "Diese Dateien sind bearbeitet, aber noch nicht auf dem Server:\n\n{}\n\nBei „Trotzdem beenden“ bleiben die "
        "Kopien in\n{}",
        dateien, ordner);
    f.knoepfe = {"Hochladen und beenden", "Trotzdem beenden", "Abbrechen"};
    // Escape and closing land on Abbrechen, the third button, and not on "Trotzdem beenden".
    auto a = fragen(f).knopf;
    if (a == 0) return Beendenantwort::HochladenUndBeenden;
    if (a == 1) return Beendenantwort::TrotzdemBeenden;
    return Beendenantwort::Abbrechen;
}

std::string beschreibung(const std::string& pfad) {
    // A path that does not start with "/" is taken as a name inside an archive and is not looked
    // up on disk; this includes the empty path.
    if (pfad.empty() || pfad.front() != '/') return fmt::format("aus dem Archiv ({})", pfad);
    // lstat does not follow links, so a symbolic link is described by its own size and time, even
    // if its target is gone.
    struct ::stat st {};
    // A target deep in a tree may lie beyond the system's path limit: the copy reaches it, so does this.
    if (lk_ops::sys::lang::lstat(pfad, &st) != 0) return "nicht lesbar";
    const std::string wann = anzeige::datum(lk_vfs::Zeitpunkt{st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec)});
    // A folder is shown without a size, since st_size says nothing about what it contains.
    if (S_ISDIR(st.st_mode)) return fmt::format("Ordner, {}", wann);
    return fmt::format("{} Byte, {}", anzeige::tausender(static_cast<std::uint64_t>(st.st_size)), wann);
}

}  // namespace dialoge
