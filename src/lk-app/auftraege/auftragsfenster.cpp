#include "lk-app/auftraege/auftragsfenster.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

#include <cmath>

#include <fmt/format.h>

#include "lk-app/seiten/anzeige.h"

namespace auftragsfenster {

std::string dauer_text(std::uint64_t s) {
    if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
    return fmt::format("{}:{:02}", s / 60, s % 60);
}

Texte texte(const Ansicht& a) {
    Texte t;
    t.titel = a.titel;
    if (!a.von.empty()) t.weg = "Von: " + a.von;
    if (!a.nach.empty()) t.weg += (t.weg.empty() ? "" : "\n") + std::string("Nach: ") + a.nach;
    const lk_ops::Fortschritt f = a.fortschritt.value_or(lk_ops::Fortschritt{});
    double F = 0;
    if (a.fortschritt) {
        if (f.bytes_gesamt != 0)
            F = static_cast<double>(f.bytes) / static_cast<double>(f.bytes_gesamt);
        else if (f.dateien_gesamt != 0)
            F = static_cast<double>(f.dateien) / static_cast<double>(f.dateien_gesamt);
    }
    // A job that ended by itself is whole; a cancelled or taken-out one keeps what it had.
    if (!a.laeuft && !a.wartet && a.ergebnis && !a.abgebrochen) F = 1;
    F = std::clamp(F, 0.0, 1.0);
    t.gesamt = F;
    t.gesamt_prozent = fmt::format("{} %", static_cast<int>(std::floor(F * 100)));
    std::uint64_t nummer = f.dateien;
    if (a.laeuft) nummer = std::min(f.dateien + 1, f.dateien_gesamt == 0 ? std::uint64_t{1} : f.dateien_gesamt);
    t.summen = fmt::format("{} von {} · {} von {} Dateien", anzeige::bytes_kurz(f.bytes), anzeige::bytes_kurz(f.bytes_gesamt),
                           nummer, f.dateien_gesamt);
    if (a.laeuft)
        if (auto n = lk_ops::letzter_name(f.aktuell)) t.aktuell = "Gerade: " + lk_vfs::utf8_reparieren(*n);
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
        if (a.laeuft && f.bytes != 0 && s >= 0.5) {
            const double rate = static_cast<double>(f.bytes) / s;
            z += fmt::format(" · {}/s", anzeige::bytes_kurz(static_cast<std::uint64_t>(rate)));
            if (f.bytes < f.bytes_gesamt && rate > 0)
                z += " · noch etwa " +
                     dauer_text(static_cast<std::uint64_t>(std::ceil(static_cast<double>(f.bytes_gesamt - f.bytes) / rate)));
        }
        zeilen.push_back(z);
    }
    if (a.laeuft && f.verbindung) {
        const auto& v = *f.verbindung;
        const std::string versuch = v.versuche >= 2 ? fmt::format(" (Versuch {} von {})", v.versuch, v.versuche) : "";
        zeilen = {v.warten ? fmt::format("⚠︎ Verbindung unterbrochen · verbinde neu in {} s{}", *v.warten, versuch)
                           : fmt::format("⚠︎ Verbindung unterbrochen · verbinde neu …{}", versuch)};
        if (f.datei_groesse != 0 && f.datei_bytes != 0)
            zeilen.push_back(fmt::format("Danach geht es bei {} weiter, nicht von vorn.", anzeige::bytes_kurz(f.datei_bytes)));
        t.info_orange = true;
        t.jetzt_sichtbar = v.warten.has_value();
    }
    if (!a.laeuft && !a.wartet && a.ergebnis) {
        std::string z = *a.ergebnis;
        if (a.unvollstaendig != 0) z += fmt::format(" · {} übersprungen oder unvollständig (Protokoll)", a.unvollstaendig);
        zeilen.push_back(z);
    }
    for (std::size_t i = 0; i < zeilen.size(); ++i) t.info += (i ? "\n" : "") + zeilen[i];
    t.abbrechen_sichtbar = a.laeuft || a.wartet;
    t.abbrechen_titel = a.wartet ? "Aus der Warteschlange nehmen" : "Auftrag abbrechen";
    return t;
}

namespace {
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
    b->setRange(0, 1000);
    b->setTextVisible(false);
    return b;
}

// Labels cut long texts in the middle, as paths are best read.
void kurz_setzen(QLabel* l, const std::string& text) {
    const QString t = QString::fromStdString(text);
    l->setToolTip(t);
    QStringList aus;
    for (const auto& zeile : t.split('\n')) aus << l->fontMetrics().elidedText(zeile, Qt::ElideMiddle, l->width());
    l->setText(aus.join('\n'));
}
}  // namespace

AuftragsFenster::AuftragsFenster(std::uint64_t id, QWidget* eltern) : QDialog(eltern, Qt::Tool), id_(id) {
    setWindowTitle("Auftrag");
    setFixedSize(460, 278);
    setModal(false);
    titel_ = label(this, true);
    titel_->setGeometry(18, 18, 424, 18);
    weg_ = label(this, false);
    weg_->setGeometry(18, 38, 424, 30);
    auto* gesamt_text = label(this, false);
    gesamt_text->setText("Gesamt");
    gesamt_text->setGeometry(18, 76, 212, 16);
    gesamt_prozent_ = label(this, false);
    gesamt_prozent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    gesamt_prozent_->setGeometry(230, 76, 212, 16);
    gesamt_ = balken(this);
    gesamt_->setGeometry(18, 94, 424, 12);
    summen_ = label(this, false);
    summen_->setGeometry(18, 108, 424, 16);
    aktuell_ = label(this, false);
    aktuell_->setGeometry(18, 134, 364, 16);
    datei_prozent_ = label(this, false);
    datei_prozent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    datei_prozent_->setGeometry(382, 134, 60, 16);
    datei_ = balken(this);
    datei_->setGeometry(18, 152, 424, 12);
    datei_bytes_ = label(this, false);
    datei_bytes_->setGeometry(18, 166, 424, 16);
    info_ = label(this, false);
    info_->setWordWrap(true);
    info_->setGeometry(18, 192, 424, 32);
    jetzt_ = new QPushButton("Jetzt verbinden", this);
    jetzt_->setGeometry(18, 232, 130, 28);
    jetzt_->hide();
    abbrechen_ = new QPushButton("Auftrag abbrechen", this);
    abbrechen_->setGeometry(162, 232, 160, 28);
    abbrechen_->setStyleSheet("color: #c62828;");
    zu_ = new QPushButton("Schließen", this);
    zu_->setGeometry(330, 232, 112, 28);
    connect(jetzt_, &QPushButton::clicked, this, [this] { emit jetzt(id_); });
    connect(abbrechen_, &QPushButton::clicked, this, [this] { emit abbrechen(id_); });
    connect(zu_, &QPushButton::clicked, this, [this] { emit zu(id_); });
    // Escape closes through the same way as the button (QDialog's own reject would only hide it).
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, [this] { emit zu(id_); });
    if (auto* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void AuftragsFenster::setzen(const Ansicht& a) {
    gezeigt_ = texte(a);
    const Texte& t = gezeigt_;
    kurz_setzen(titel_, t.titel);
    kurz_setzen(weg_, t.weg);
    gesamt_->setValue(static_cast<int>(t.gesamt * 1000));
    gesamt_prozent_->setText(QString::fromStdString(t.gesamt_prozent));
    kurz_setzen(summen_, t.summen);
    kurz_setzen(aktuell_, t.aktuell);
    datei_->setVisible(t.datei_sichtbar);
    datei_->setValue(static_cast<int>(t.datei * 1000));
    datei_prozent_->setText(QString::fromStdString(t.datei_prozent));
    kurz_setzen(datei_bytes_, t.datei_bytes);
    info_->setText(QString::fromStdString(t.info));
    info_->setStyleSheet(t.info_orange ? "color: #e67e00;" : "color: palette(placeholder-text);");
    jetzt_->setVisible(t.jetzt_sichtbar);
    abbrechen_->setVisible(t.abbrechen_sichtbar);
    abbrechen_->setText(QString::fromStdString(t.abbrechen_titel));
}

}  // namespace auftragsfenster
