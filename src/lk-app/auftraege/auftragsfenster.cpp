/*
 * Turns a snapshot of a job into display texts and bar fractions, and shows them in a small window
 * that does not block the rest of the program. `texte` does all the deciding without touching a
 * widget; `setzen` calls it for each new snapshot and copies the result into the widgets. The
 * constructor lays everything out once, and it has to come first because paths are shortened to
 * the label widths it sets. The buttons and Escape only emit signals with the job's id, so
 * cancelling, reconnecting and closing are left to whoever is connected.
 */
#include "lk-app/auftraege/auftragsfenster.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "lk-app/seiten/anzeige.h"

namespace auftragsfenster {

// Hours appear only from 3600 seconds on: 3725 gives "1:02:05", 65 gives "1:05" and 5 gives
// "0:05".
std::string dauer_text(std::uint64_t s) {
    if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
    return fmt::format("{}:{:02}", s / 60, s % 60);
}

// A job is running, waiting or, with neither flag set, over; nearly every text below depends on
// which. Without any progress all counts are taken as 0.
Texte texte(const Ansicht& a) {
    Texte t;
    t.titel = a.titel;
    if (!a.von.empty()) t.weg = "Von: " + a.von;
    if (!a.nach.empty()) t.weg += (t.weg.empty() ? "" : "\n") + std::string("Nach: ") + a.nach;
    const lk_ops::Fortschritt f = a.fortschritt.value_or(lk_ops::Fortschritt{});
    double F = 0;
    if (a.fortschritt) {
        // Bytes measure the job better than files, so files count only when there is no byte
        // total. 300 of 1200 bytes give 0.25; with both totals 0 the fraction stays 0 and nothing
        // is divided by zero.
        if (f.bytes_gesamt != 0)
            F = static_cast<double>(f.bytes) / static_cast<double>(f.bytes_gesamt);
        else if (f.dateien_gesamt != 0)
            F = static_cast<double>(f.dateien) / static_cast<double>(f.dateien_gesamt);
    }
    // A job that ended by itself is whole; a cancelled or taken-out one keeps what it had.
    if (!a.laeuft && !a.wartet && a.ergebnis && !a.abgebrochen) F = 1;
    // Counts can run past their totals, and the bar and percentage must stay within their range.
    F = std::clamp(F, 0.0, 1.0);
    t.gesamt = F;
    // Rounded down so that 100 % appears only when the fraction is whole: 0.999 shows 99 %.
    t.gesamt_prozent = fmt::format("{} %", static_cast<int>(std::floor(F * 100)));
    std::uint64_t nummer = f.dateien;
    // While running, the number names the file being worked on, not those finished: 4 of 9 done
    // shows 5, and the cap keeps 9 of 9 at 9. Once the job is over the plain count is shown.
    if (a.laeuft) nummer = std::min(f.dateien + 1, f.dateien_gesamt == 0 ? std::uint64_t{1} : f.dateien_gesamt);
    t.summen = fmt::format("{} von {} · {} von {} Dateien", anzeige::bytes_kurz(f.bytes), anzeige::bytes_kurz(f.bytes_gesamt),
                           nummer, f.dateien_gesamt);
    if (a.laeuft)
        if (auto n = lk_ops::letzter_name(f.aktuell)) t.aktuell = "Gerade: " + lk_vfs::utf8_reparieren(*n);
    // The row of the current file needs a known size; for an empty file there is no share to show
    // and the division would fail.
    if (a.laeuft && f.datei_groesse != 0) {
        t.datei_sichtbar = true;
        t.datei = std::clamp(static_cast<double>(f.datei_bytes) / static_cast<double>(f.datei_groesse), 0.0, 1.0);
        t.datei_prozent = fmt::format("{} %", static_cast<int>(std::floor(t.datei * 100)));
        t.datei_bytes = fmt::format("{} von {}", anzeige::bytes_kurz(f.datei_bytes), anzeige::bytes_kurz(f.datei_groesse));
    }
    std::vector<std::string> zeilen;
    if (a.wartet) zeilen.push_back("Wartet auf den Auftrag davor.");
    if (a.dauer) {
        const double s = a.dauer->count();
        std::string z = "Dauer " + dauer_text(static_cast<std::uint64_t>(s));
        // Rate and remaining time wait for the first half second, because a tiny divisor would
        // give wild values.
        if (a.laeuft && f.bytes != 0 && s >= 0.5) {
            // This is the average since the start, so pauses and slow phases lower it. With 200 of
            // 800 bytes after 10 s it is 20 per second, and the remaining 600 bytes give "0:30".
            const double rate = static_cast<double>(f.bytes) / s;
            z += fmt::format(" · {}/s", anzeige::bytes_kurz(static_cast<std::uint64_t>(rate)));
            // The comparison also protects the unsigned subtraction in the estimate, which is
            // rounded up so that it does not read 0:00 while bytes are left.
            if (f.bytes < f.bytes_gesamt && rate > 0)
                z += " · noch etwa " +
                     dauer_text(static_cast<std::uint64_t>(std::ceil(static_cast<double>(f.bytes_gesamt - f.bytes) / rate)));
        }
        zeilen.push_back(z);
    }
    // A broken connection replaces the lines collected so far instead of adding to them: duration
    // and rate say little during an outage, and the info label has room for two lines.
    if (a.laeuft && f.verbindung) {
        const auto& v = *f.verbindung;
        // The attempt is named only when there is more than one to make.
        const std::string versuch = v.versuche >= 2 ? fmt::format(" (Versuch {} von {})", v.versuch, v.versuche) : "";
        zeilen = {v.warten ? fmt::format("⚠︎ Verbindung unterbrochen · verbinde neu in {} s{}", *v.warten, versuch)
                           : fmt::format("⚠︎ Verbindung unterbrochen · verbinde neu …{}", versuch)};
        if (f.datei_groesse != 0 && f.datei_bytes != 0)
            zeilen.push_back(fmt::format("Danach geht es bei {} weiter, nicht von vorn.", anzeige::bytes_kurz(f.datei_bytes)));
        t.info_orange = true;
        // The button makes sense only during the countdown; while an attempt is already under way
        // there is no wait to cut short.
        t.jetzt_sichtbar = v.warten.has_value();
    }
    // The result joins the duration line, so a finished job shows both.
    if (!a.laeuft && !a.wartet && a.ergebnis) {
        std::string z = *a.ergebnis;
        if (a.unvollstaendig != 0) z += fmt::format(" · {} übersprungen oder unvollständig (Protokoll)", a.unvollstaendig);
        zeilen.push_back(z);
    }
    for (std::size_t i = 0; i < zeilen.size(); ++i) t.info += (i ? "\n" : "") + zeilen[i];
    t.abbrechen_sichtbar = a.laeuft || a.wartet;
    // A waiting job has not begun, so the same button offers to take it out of the queue.
    t.abbrechen_titel = a.wartet ? "Aus der Warteschlange nehmen" : "Auftrag abbrechen";
    return t;
}

namespace {
// The parent widget owns the label. Fonts are set here, before the constructor measures their
// heights.
QLabel* label(QWidget* eltern, bool fett) {
    auto* l = new QLabel(eltern);
    QFont f = l->font();
    if (fett) {
        f.setBold(true);
        f.setPointSizeF(13);
    } else {
        f.setPointSizeF(11.5);
        l->setStyleSheet("color: palette(placeholder-text);");
    }
    l->setFont(f);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

QProgressBar* balken(QWidget* eltern) {
    auto* b = new QProgressBar(eltern);
    // A thousand steps let the bar move by tenths of a percent; `setzen` multiplies its fractions
    // by the same 1000.
    b->setRange(0, 1000);
    b->setTextVisible(false);
    return b;
}

// Labels cut long texts in the middle, as paths are best read.
void kurz_setzen(QLabel* l, const std::string& text) {
    const QString t = QString::fromStdString(text);
    // The tooltip keeps the full text, since the label may show only a shortened one.
    l->setToolTip(t);
    QStringList aus;
    // Each line is cut on its own, so a long source path leaves the target line below it whole.
    // The label's present width decides, so its geometry must be set before.
    for (const auto& zeile : t.split('\n')) aus << l->fontMetrics().elidedText(zeile, Qt::ElideMiddle, l->width());
    l->setText(aus.join('\n'));
}
}  // namespace

AuftragsFenster::AuftragsFenster(std::uint64_t id, QWidget* eltern) : QDialog(eltern, Qt::Tool), id_(id) {
    setWindowTitle("Auftrag");
    setModal(false);
    titel_ = label(this, true);
    weg_ = label(this, false);
    auto* gesamt_text = label(this, false);
    gesamt_text->setText("Gesamt");
    gesamt_prozent_ = label(this, false);
    gesamt_prozent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    gesamt_ = balken(this);
    summen_ = label(this, false);
    aktuell_ = label(this, false);
    datei_prozent_ = label(this, false);
    datei_prozent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    datei_ = balken(this);
    datei_bytes_ = label(this, false);
    info_ = label(this, false);
    info_->setWordWrap(true);
    jetzt_ = new QPushButton("Jetzt verbinden", this);
    jetzt_->hide();
    abbrechen_ = new QPushButton("Auftrag abbrechen", this);
    abbrechen_->setStyleSheet("color: #c62828;");
    zu_ = new QPushButton("Schließen", this);

    // The rows follow one another as the fonts in use need them, with the gaps of the design (made for a
    // platform whose label line is 16 points high): fixed heights cut the lines of a taller font.
    const int zeile = QFontMetrics(summen_->font()).height();
    const int kopf = QFontMetrics(titel_->font()).height();
    // The buttons are as wide as their titles need (the cancel button has two), at least the design's widths;
    // the window widens when they need more room than its 460.
    auto breite = [](QPushButton* k, int mindestens, std::initializer_list<const char*> titel) {
        // The 24 pixels leave room for the button's edges beside the text.
        int b = mindestens;
        for (const char* t : titel) b = std::max(b, k->fontMetrics().horizontalAdvance(QString::fromUtf8(t)) + 24);
        return b;
    };
    const int knopf_hoehe = std::max({28, jetzt_->sizeHint().height(), zu_->sizeHint().height()});
    const int b_zu = breite(zu_, 112, {"Schließen"});
    // Both titles are measured now because `setzen` switches between them later without moving
    // anything.
    const int b_ab = breite(abbrechen_, 160, {"Auftrag abbrechen", "Aus der Warteschlange nehmen"});
    const int b_jetzt = breite(jetzt_, 130, {"Jetzt verbinden"});
    // The right edge of the content, wide enough for all three buttons in one row. At the minimum
    // widths the sum is 18 + 130 + 14 + 160 + 8 + 112 = 442, and with the margin of 18 the window
    // is 460 wide. A cancel button of 200 moves the edge to 482 and the window to 500.
    const int rechts = std::max(442, 18 + b_jetzt + 14 + b_ab + 8 + b_zu);
    const int w = rechts - 18;
    int y = 18;
    titel_->setGeometry(18, y, w, kopf);
    y += kopf + 2;
    // Two lines, one each for source and target.
    weg_->setGeometry(18, y, w, 2 * zeile);
    y += 2 * zeile + 8;
    gesamt_text->setGeometry(18, y, w / 2, zeile);
    gesamt_prozent_->setGeometry(18 + w / 2, y, w - w / 2, zeile);
    y += zeile + 2;
    gesamt_->setGeometry(18, y, w, 12);
    y += 14;
    summen_->setGeometry(18, y, w, zeile);
    y += zeile + 10;
    // The last 60 pixels of this row belong to the percentage, so a long file name is cut before
    // it reaches the number.
    aktuell_->setGeometry(18, y, w - 60, zeile);
    datei_prozent_->setGeometry(18 + w - 60, y, 60, zeile);
    y += zeile + 2;
    datei_->setGeometry(18, y, w, 12);
    y += 14;
    datei_bytes_->setGeometry(18, y, w, zeile);
    y += zeile + 10;
    info_->setGeometry(18, y, w, 2 * zeile);
    y += 2 * zeile + 8;
    zu_->setGeometry(rechts - b_zu, y, b_zu, knopf_hoehe);
    abbrechen_->setGeometry(rechts - b_zu - 8 - b_ab, y, b_ab, knopf_hoehe);
    jetzt_->setGeometry(18, y, b_jetzt, knopf_hoehe);
    // The size is final: rows hidden later leave their space empty, and the window does not jump
    // while a job runs.
    setFixedSize(rechts + 18, y + knopf_hoehe + 18);

    connect(jetzt_, &QPushButton::clicked, this, [this] { emit jetzt(id_); });
    connect(abbrechen_, &QPushButton::clicked, this, [this] { emit abbrechen(id_); });
    connect(zu_, &QPushButton::clicked, this, [this] { emit zu(id_); });
    // Escape closes through the same way as the button (QDialog's own reject would only hide it).
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, [this] { emit zu(id_); });
    // Comes after the size is fixed, because centring uses the window's own rectangle.
    if (auto* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void AuftragsFenster::setzen(const Ansicht& a) {
    // The shown texts are kept in the member, and the widgets are filled from that copy.
    gezeigt_ = texte(a);
    const Texte& t = gezeigt_;
    kurz_setzen(titel_, t.titel);
    kurz_setzen(weg_, t.weg);
    gesamt_->setValue(static_cast<int>(t.gesamt * 1000));
    gesamt_prozent_->setText(QString::fromStdString(t.gesamt_prozent));
    kurz_setzen(summen_, t.summen);
    kurz_setzen(aktuell_, t.aktuell);
    // Only the bar is hidden; the percentage and byte labels stay in place and take whatever text
    // they are given.
    datei_->setVisible(t.datei_sichtbar);
    datei_->setValue(static_cast<int>(t.datei * 1000));
    datei_prozent_->setText(QString::fromStdString(t.datei_prozent));
    kurz_setzen(datei_bytes_, t.datei_bytes);
    // Set whole and not shortened like the others, because this label wraps its words.
    info_->setText(QString::fromStdString(t.info));
    info_->setStyleSheet(t.info_orange ? "color: #e67e00;" : "color: palette(placeholder-text);");
    jetzt_->setVisible(t.jetzt_sichtbar);
    abbrechen_->setVisible(t.abbrechen_sichtbar);
    abbrechen_->setText(QString::fromStdString(t.abbrechen_titel));
}

}  // namespace auftragsfenster
