// The row form beside the CSV table, the table's context menu and the commands that change the table's
// structure. Every command asks the table model for the new text and applies it as one undo step; a
// command the model refuses leaves the text alone.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "lk-app/editor/csv_modus.h"
#include "lk-app/editor/editor_teile.h"
#include "lk-app/editor/formfokus.h"
#include "lk-app/formular/yaml_formular.h"
#include "lk-app/plattform/qtext.h"
#include "lk-app/plattform/texte.h"
#include "lk-app/shell/dialoge.h"

namespace editor {

namespace {

// The row form is shown (process-wide; the state store's "csv_zeilenformular").
bool ZEILENFORM = true;

using qtext::qs;
QString linux_text(std::string_view s) { return qs(texte::linux_form(s)); }

// A field of several lines that reports the end of editing as a line edit does.
class Mehrzeilig : public QPlainTextEdit {
public:
    Mehrzeilig(QWidget* eltern, std::function<void()> fertig) : QPlainTextEdit(eltern), fertig_(std::move(fertig)) {
        setTabChangesFocus(true);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
    }

protected:
    void focusOutEvent(QFocusEvent* e) override {
        QPlainTextEdit::focusOutEvent(e);
        if (fertig_ && document()->isModified()) {
            document()->setModified(false);
            fertig_();
        }
    }

private:
    std::function<void()> fertig_;
};

QString feld_wert(const QWidget* w) {
    if (const auto* l = qobject_cast<const QLineEdit*>(w)) return l->text();
    if (const auto* p = qobject_cast<const QPlainTextEdit*>(w)) return p->toPlainText();
    return {};
}

void feld_setzen(QWidget* w, const QString& text) {
    if (auto* l = qobject_cast<QLineEdit*>(w)) {
        if (l->text() != text) l->setText(text);
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        if (p->toPlainText() != text) {
            p->setPlainText(text);
            p->document()->setModified(false);
        }
    }
}

// The number of lines of a value: pieces between line feeds, a final empty piece not counted.
std::size_t zeilen_von(std::string_view v) {
    if (v.empty()) return 0;
    std::size_t n = static_cast<std::size_t>(std::count(v.begin(), v.end(), '\n')) + 1;
    if (v.ends_with('\n')) --n;
    return n;
}

QPushButton* kleiner_knopf(QWidget* eltern, const QString& titel, const QString& tipp, QRect wo) {
    auto* k = new QPushButton(titel, eltern);
    k->setToolTip(tipp);
    QFont f = k->font();
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * 11.0 / 13.0);
    k->setFont(f);
    k->setGeometry(wo);
    return k;
}

// Ctrl+Alt+Up/Down in the table and in the form move the selected record, before any window shortcut.
class Tasten : public QObject {
public:
    explicit Tasten(CsvModus& m, QObject* eltern) : QObject(eltern), m_(m) {}

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::ShortcutOverride && e->type() != QEvent::KeyPress) return QObject::eventFilter(o, e);
        auto* k = static_cast<QKeyEvent*>(e);
        const auto mods = k->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        if (mods != (Qt::ControlModifier | Qt::AltModifier) || (k->key() != Qt::Key_Up && k->key() != Qt::Key_Down) ||
            !m_.an())
            return QObject::eventFilter(o, e);
        if (e->type() == QEvent::ShortcutOverride) {
            e->accept();
            return true;
        }
        return m_.verschieben(k->key() == Qt::Key_Up);
    }

private:
    CsvModus& m_;
};

}  // namespace

bool CsvModus::zeilenform() { return ZEILENFORM; }

void CsvModus::form_einrichten() {
    const auto w = yaml_formular::zustand_wert("csv_zeilenformular");
    ZEILENFORM = !(w && *w == "nein");
    {
        const QSignalBlocker b(v_.form_knopf);
        v_.form_knopf->setChecked(ZEILENFORM);
    }
    QObject::connect(v_.form_knopf, &QToolButton::clicked, v_.behaelter, [this](bool an) { zeilenform_aktion(an); });
    auto* tasten = new Tasten(*this, v_.behaelter);
    v_.tabelle->installEventFilter(tasten);
    tasten_ = tasten;

    QMenu* m = v_.menue;
    auto eintrag = [&](const char* titel, void (CsvModus::*f)()) {
        QObject::connect(m->addAction(QString::fromUtf8(titel)), &QAction::triggered, v_.behaelter, [this, f] { (this->*f)(); });
    };
    eintrag("Zeile darüber einfügen", &CsvModus::zeile_darueber);
    eintrag("Zeile darunter einfügen", &CsvModus::zeile_darunter);
    eintrag("Zeile entfernen", &CsvModus::zeile_weg);
    m->addSeparator();
    eintrag("Spalte umbenennen …", &CsvModus::spalte_umbenennen);
    eintrag("Spalte links einfügen …", &CsvModus::spalte_links);
    eintrag("Spalte rechts einfügen …", &CsvModus::spalte_rechts);
    QObject::connect(m->addAction("Spalte nach links"), &QAction::triggered, v_.behaelter, [this] { spalte_schieben(true); });
    QObject::connect(m->addAction("Spalte nach rechts"), &QAction::triggered, v_.behaelter, [this] { spalte_schieben(false); });
    eintrag("Spalte entfernen", &CsvModus::spalte_weg);
    QObject::connect(v_.tabelle, &QWidget::customContextMenuRequested, v_.behaelter, [this](const QPoint& p) {
        const QModelIndex i = v_.tabelle->indexAt(p);
        geklickt_setzen(i.isValid() ? i.row() : -1, i.isValid() ? i.column() : -1);
        menue_zeigen(v_.tabelle->viewport(), p);
    });
    QHeaderView* kopf = v_.tabelle->horizontalHeader();
    QObject::connect(kopf, &QWidget::customContextMenuRequested, v_.behaelter, [this, kopf](const QPoint& p) {
        geklickt_setzen(-1, kopf->logicalIndexAt(p));
        menue_zeigen(kopf, p);
    });
}

void CsvModus::menue_zeigen(QWidget* von, const QPoint& wo) {
    v_.menue->exec(von->mapToGlobal(wo));
    geklickt_setzen(-1, -1);
}

void CsvModus::zeilenform_aktion(bool an) {
    ZEILENFORM = an;
    yaml_formular::zustand_setzen("csv_zeilenformular", an ? "ja" : "nein");
    anordnen();
}

void CsvModus::anordnen() {
    if (!an_) return;
    v_.formbereich->setVisible(ZEILENFORM);
    filterbreite();
    form_bauen();
}

bool CsvModus::beweglich() const {
    return reihenfolge_ == csv::Reihenfolge::Datei && v_.filterfeld->text().isEmpty();
}

void CsvModus::form_bauen() {
    if (!an_ || !ZEILENFORM) return;
    const std::optional<std::size_t> k = gewaehlt();
    const std::size_t n = breite_;
    std::vector<std::string> namen;
    std::string verbunden;
    for (std::size_t i = 0; i < n; ++i) {
        namen.push_back(name(i));
        if (i > 0) verbunden += '\x1f';
        verbunden += namen.back();
    }
    const bool fest = !beweglich() || e_.nur_lesen();
    const Formstand stand{k ? static_cast<int>(*k) : -1, n, kopf_, fest, verbunden};
    auto wert = [&](std::size_t i) -> std::string_view {
        if (!k || *k >= tabelle_.zeilen.size() || i >= tabelle_.zeilen[*k].zellen.size()) return {};
        return tabelle_.zeilen[*k].zellen[i].text;
    };
    if (formstand_ == stand && !formfelder_.empty()) {
        // Typing not applied yet stays; every other field shows the text's value, the focused one too (an undo
        // or redo changed it under the caret).
        for (std::size_t i = 0; i < formfelder_.size() && i < formwerte_.size(); ++i) {
            if (formfokus::getippt(formfelder_[i], formwerte_[i])) continue;
            formwerte_[i] = qs(wert(i));
            feld_setzen(formfelder_[i], formwerte_[i]);
        }
        return;
    }
    formstand_ = stand;
    const bool frei = !e_.nur_lesen();
    auto* blatt = new QWidget;
    blatt->setObjectName("csv_zeilenform");
    int y = 0;
    std::vector<QWidget*> felder;
    std::vector<QString> werte;
    if (k) {
        auto* kopfzeile = new QLabel(QStringLiteral("Zeile %1").arg(csv::nummer(kopf_, *k)), blatt);
        QFont f = kopfzeile->font();
        f.setBold(true);
        kopfzeile->setFont(f);
        kopfzeile->setGeometry(8, 12, 100, 18);
        const bool erste = *k <= (kopf_ ? 1u : 0u);
        auto* hoch = kleiner_knopf(blatt, "▲", linux_text("Zeile nach oben (⌥⌘↑)"), {118, 10, 30, 22});
        hoch->setEnabled(frei && beweglich() && !erste);
        QObject::connect(hoch, &QPushButton::clicked, blatt, [this] { verschieben(true); });
        auto* runter = kleiner_knopf(blatt, "▼", linux_text("Zeile nach unten (⌥⌘↓)"), {150, 10, 30, 22});
        runter->setEnabled(frei && beweglich() && *k + 1 < tabelle_.zeilen.size());
        QObject::connect(runter, &QPushButton::clicked, blatt, [this] { verschieben(false); });
        auto* weg = kleiner_knopf(blatt, "×", "Zeile entfernen", {182, 10, 30, 22});
        weg->setEnabled(frei);
        QObject::connect(weg, &QPushButton::clicked, blatt, [this] { zeile_weg(); });
        y = 42;
        for (std::size_t i = 0; i < n; ++i) {
            auto* titel = new QLabel(qs(namen[i]), blatt);
            titel->setTextFormat(Qt::PlainText);
            QFont tf = titel->font();
            if (tf.pointSizeF() > 0) tf.setPointSizeF(tf.pointSizeF() * 11.0 / 13.0);
            titel->setFont(tf);
            QPalette p = titel->palette();
            p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
            titel->setPalette(p);
            titel->setGeometry(8, y, 204, 16);
            y += 17;
            const std::string_view v = wert(i);
            const std::size_t j = zeilen_von(v);
            const int j2 = j == 0 ? 1 : static_cast<int>(std::min<std::size_t>(j, 6));
            QWidget* feld = nullptr;
            if (j2 < 2) {
                auto* l = new QLineEdit(qs(v), blatt);
                l->setReadOnly(!frei);
                QObject::connect(l, &QLineEdit::editingFinished, blatt, [this, i] { feld_aktion(i); });
                feld = l;
            } else {
                auto* p2 = new Mehrzeilig(blatt, [this, i] { feld_aktion(i); });
                p2->setPlainText(qs(v));
                p2->document()->setModified(false);
                p2->setReadOnly(!frei);
                feld = p2;
            }
            feld->setObjectName(QStringLiteral("feld%1").arg(i));
            feld->setGeometry(8, y, 204, 16 * j2 + 6);
            feld->installEventFilter(tasten_);
            felder.push_back(feld);
            werte.push_back(qs(v));
            y += 16 * j2 + 14;
        }
        y += 4;
        if (n == 0) y = 46;
    } else {
        auto* hinweis = new QLabel("Keine Zeile gewählt. Ein Klick in die Tabelle zeigt hier ihre Felder.", blatt);
        hinweis->setWordWrap(true);
        QPalette p = hinweis->palette();
        p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
        hinweis->setPalette(p);
        hinweis->setGeometry(8, 10, 204, 34);
        y = 54;
    }
    auto* neue_zeile = kleiner_knopf(blatt, "+ Zeile hinzufügen", "Neue leere Zeile am Ende", {8, y, 204, 22});
    neue_zeile->setEnabled(frei);
    QObject::connect(neue_zeile, &QPushButton::clicked, blatt, [this] { zeile_neu(std::nullopt); });
    auto* neue_spalte = kleiner_knopf(blatt, "+ Spalte hinzufügen", "Neue Spalte rechts", {8, y + 28, 204, 22});
    neue_spalte->setEnabled(frei);
    QObject::connect(neue_spalte, &QPushButton::clicked, blatt, [this] { spalte_neu(std::nullopt); });
    blatt->resize(238, std::max(y + 28 + 34, v_.formbereich->viewport()->height()));
    for (std::size_t i = 1; i < felder.size(); ++i) QWidget::setTabOrder(felder[i - 1], felder[i]);
    // The old fields go with their sheet; none of them is used past this point.
    formfelder_ = std::move(felder);
    formwerte_ = std::move(werte);
    // A button or field of the old sheet may be the sender of the command that is running now.
    // A field that loses the focus as its sheet goes ends no editing.
    baut_ = true;
    if (QWidget* alt = v_.formbereich->takeWidget()) {
        alt->hide();
        alt->deleteLater();
    }
    baut_ = false;
    v_.formbereich->setWidget(blatt);
}

// ------------------------------------------------------------------------------------------------------
// Commands

bool CsvModus::gesperrt() {
    if (!e_.nur_lesen()) return false;
    QApplication::beep();
    e_.melden_status("Erst zum Bearbeiten freigeben (F4)");
    return true;
}

std::optional<std::size_t> CsvModus::reihe_jetzt() const {
    if (geklickt_reihe_ >= 0 && static_cast<std::size_t>(geklickt_reihe_) < sichtbar_.size())
        return sichtbar_[static_cast<std::size_t>(geklickt_reihe_)];
    if (geklickt_reihe_ >= 0) return std::nullopt;
    return gewaehlt();
}

std::size_t CsvModus::spalte_jetzt() const {
    return geklickt_spalte_ > 0 ? static_cast<std::size_t>(geklickt_spalte_ - 1) : spalte_;
}

void CsvModus::auswahl_behalten(std::string neu) {
    const auto k = gewaehlt();
    anwenden(std::move(neu), k.has_value(), k.value_or(0));
}

void CsvModus::feld_aktion(std::size_t c) {
    if (baut_ || c >= formfelder_.size()) return;
    const auto k = gewaehlt();
    if (!k) return;
    spalte_ = c;
    const std::string text = feld_wert(formfelder_[c]).toStdString();
    std::string_view alt;
    if (*k < tabelle_.zeilen.size() && c < tabelle_.zeilen[*k].zellen.size()) alt = tabelle_.zeilen[*k].zellen[c].text;
    if (text != alt) setzen(*k, c, text);
    // Applied: the field's undo no longer has typing of its own (the window's undo takes the change back), and
    // its text is the value the text holds.
    if (auto* l = c < formfelder_.size() ? qobject_cast<QLineEdit*>(formfelder_[c]) : nullptr) l->setModified(false);
    if (c < formwerte_.size()) formwerte_[c] = qs(text);
}

void CsvModus::zeile_neu(std::optional<std::size_t> vor) {
    if (gesperrt()) return;
    if (veraltet_) neu();
    reihenfolge_ = csv::Reihenfolge::Datei;
    v_.sortier_wahl->waehlen(0);
    {
        const QSignalBlocker b(v_.filterfeld);
        v_.filterfeld->clear();
    }
    const std::vector<std::string> werte(std::max<std::size_t>(breite_, 1));
    const std::size_t zahl = tabelle_.zeilen.size();
    if (vor && *vor >= zahl) vor.reset();
    const std::size_t neu_k = vor ? *vor : zahl;
    anwenden(csv_tabelle::zeile_einfuegen(e_.text_jetzt(), tabelle_, vor, werte), true, neu_k);
    if (!formfelder_.empty()) formfelder_.front()->setFocus();
}

void CsvModus::zeile_darueber() {
    const auto k = reihe_jetzt();
    zeile_neu(k);
}

void CsvModus::zeile_darunter() {
    const auto k = reihe_jetzt();
    zeile_neu(k ? std::optional<std::size_t>(*k + 1) : std::nullopt);
}

void CsvModus::zeile_weg() {
    if (gesperrt()) return;
    const auto k = reihe_jetzt();
    if (!k) {
        QApplication::beep();
        return;
    }
    if (veraltet_) neu();
    const bool letzte = *k + 1 == tabelle_.zeilen.size();
    auto neu = csv_tabelle::zeile_entfernen(e_.text_jetzt(), tabelle_, *k);
    if (!neu) return;
    anwenden(std::move(*neu), true, letzte && *k > 0 ? *k - 1 : *k);
    e_.melden_status(texte::linux_form("Zeile entfernt (⌘Z nimmt das zurück)"));
}

bool CsvModus::verschieben(bool hoch) {
    if (!an_) return false;
    if (gesperrt()) return true;
    if (!beweglich()) {
        QApplication::beep();
        e_.melden_status("Verschieben geht in der Reihenfolge der Datei ohne Filter.");
        return true;
    }
    const auto k = gewaehlt();
    if (!k) return true;
    if (veraltet_) neu();
    if (hoch ? *k <= (kopf_ ? 1u : 0u) : *k + 1 >= tabelle_.zeilen.size()) {
        QApplication::beep();
        return true;
    }
    auto neu = csv_tabelle::zeile_tauschen(e_.text_jetzt(), tabelle_, *k, hoch);
    if (!neu) {
        QApplication::beep();
        return true;
    }
    anwenden(std::move(*neu), true, hoch ? *k - 1 : *k + 1);
    return true;
}

void CsvModus::spalte_neu(std::optional<std::size_t> vor) {
    if (gesperrt()) return;
    if (veraltet_) neu();
    const std::size_t w = breite_;
    std::optional<std::string> name;
    if (kopf_) {
        name = dialoge::name_abfragen("Neue Spalte", "Name der neuen Spalte:", fmt::format("Spalte {}", w + 1), "Hinzufügen");
        if (!name) return;
    }
    std::string neu = csv_tabelle::spalte_einfuegen(e_.text_jetzt(), tabelle_, vor,
                                                    name ? std::optional<std::string_view>(*name) : std::nullopt);
    spalte_ = vor ? *vor : w;
    auswahl_behalten(std::move(neu));
}

void CsvModus::spalte_links() { spalte_neu(spalte_jetzt()); }
void CsvModus::spalte_rechts() { spalte_neu(spalte_jetzt() + 1); }

void CsvModus::spalte_umbenennen() {
    if (gesperrt()) return;
    if (!kopf_) {
        QApplication::beep();
        e_.melden_status("Umbenennen geht mit „Erste Zeile ist Kopf“.");
        return;
    }
    const std::size_t c = spalte_jetzt();
    const auto name = dialoge::name_abfragen("Spalte umbenennen", "Neuer Name der Spalte:", this->name(c), "Umbenennen");
    if (!name) return;
    if (veraltet_) neu();
    if (auto neu = csv_tabelle::zelle_setzen(e_.text_jetzt(), tabelle_, 0, c, *name)) auswahl_behalten(std::move(*neu));
}

void CsvModus::spalte_schieben(bool links) {
    if (gesperrt()) return;
    if (veraltet_) neu();
    const std::size_t c = spalte_jetzt();
    auto neu = csv_tabelle::spalte_tauschen(e_.text_jetzt(), tabelle_, c, links);
    if (!neu) {
        QApplication::beep();
        return;
    }
    spalte_ = links ? c - 1 : c + 1;
    gebaut_ = 0;
    auswahl_behalten(std::move(*neu));
}

void CsvModus::spalte_weg() {
    if (gesperrt()) return;
    if (veraltet_) neu();
    const std::size_t c = spalte_jetzt();
    if (c >= breite_) {
        QApplication::beep();
        return;
    }
    const std::string name = this->name(c);
    std::string neu = csv_tabelle::spalte_entfernen(e_.text_jetzt(), tabelle_, c);
    spalte_ = c > 0 ? c - 1 : 0;
    auswahl_behalten(std::move(neu));
    e_.melden_status(texte::linux_form(fmt::format("Spalte „{}“ entfernt (⌘Z nimmt das zurück)", name)));
}

}  // namespace editor
