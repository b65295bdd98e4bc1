// The schema line of the editor window: which JSON Schema applies to the file, whether it could be loaded,
// and the download of a schema (or the catalog) into the cache on a thread of its own.
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "lk-app/dokumente/schema.h"
#include "lk-app/editor/editor_teile.h"
#include "lk-app/plattform/qtext.h"
#include "lk-app/shell/dialoge.h"
#include "lk-vfs/lib.h"

namespace editor {

namespace {

using qtext::qs;

// The outside service the catalog comes from, as its error texts name it.
constexpr std::string_view KATALOGDIENST = "SchemaStore";
constexpr int LABEL_HOECHSTENS = 280;

std::string schema_anzeigename(const schema::Fundort& ort) {
    if (const auto* d = std::get_if<schema::Datei>(&ort)) return lk_vfs::utf8_reparieren(d->pfad.filename().native());
    if (const auto* a = std::get_if<schema::Adresse>(&ort)) {
        const auto p = a->url.rfind('/');
        return p == std::string::npos ? a->url : a->url.substr(p + 1);
    }
    return "eingebaut";
}

}  // namespace

void Editor::schema_finden() {
    t_->schema.reset();
    t_->schema_adresse.reset();
    t_->schema_knopf->hide();
    t_->schema_knopf->setEnabled(true);
    zeile1_anordnen();
    auto zeile = [this](const QString& text, const QColor& farbe, const QString& tipp) {
        t_->schema_text = text;
        t_->schema_zeile->setToolTip(tipp);
        QPalette p = t_->schema_zeile->palette();
        p.setColor(QPalette::WindowText, farbe);
        t_->schema_zeile->setPalette(p);
    };
    const QColor grau = palette().color(QPalette::PlaceholderText);
    if (!sprache_->hat_schema()) {
        zeile({}, grau, {});
        schema_zeile_anordnen();
        return;
    }
    // A long text is looked through where it is held, not copied.
    const auto ort = schema::finden(pfad_, *text_geteilt());
    if (!ort) {
        if (!schema::katalog_laden()) {
            t_->schema_knopf->setText("Schema suchen");
            t_->schema_knopf->show();
        }
        zeile("Ohne Schema", grau,
              sprache_->name() == "JSON"
                  ? QStringLiteral("Ein Schema lässt sich mit \"$schema\": \"…\" in der Datei oder als <name>.schema.json daneben angeben.")
                  : QStringLiteral("Ein Schema lässt sich mit „# yaml-language-server: $schema=…“ in der Datei oder als "
                                   "<name>.schema.json daneben angeben."));
    } else {
        const QString name = qs(schema_anzeigename(*ort));
        auto s = schema::laden(*ort);
        if (s) {
            const QString quelle = qs(s->quelle);
            t_->schema = std::make_shared<const schema::Schema>(std::move(*s));
            zeile(QStringLiteral("Schema: %1").arg(name), QColor(40, 167, 69), quelle);
        } else if (s.error().art == schema::Ladefehler::Art::NichtGeladen) {
            t_->schema_knopf->setText("Schema laden");
            t_->schema_knopf->show();
            t_->schema_adresse = s.error().text;
            zeile(QStringLiteral("Schema im Netz: %1").arg(name), grau, qs(s.error().text));
        } else {
            zeile(QStringLiteral("Schema fehlerhaft: %1").arg(name), QColor(255, 59, 48), qs(s.error().text));
        }
    }
    t_->schema_knopf->setToolTip(QStringLiteral("Lädt das Schema von %1 in den Zwischenspeicher. Dabei wird nur die Adresse "
                                                "des Schemas abgefragt, keine Daten aus der Datei.")
                                     .arg(qs(KATALOGDIENST)));
    schema_zeile_anordnen();
}

// Status line, schema button, schema label, position label from left to right: the label takes at most 280
// points (its text cut in the middle), the status line keeps at least 80.
void Editor::schema_zeile_anordnen() {
    QLabel* l = t_->schema_zeile;
    const QFontMetrics fm(l->font());
    // A little room beyond the measured width, so that a text that fits is never cut.
    const int voll = fm.horizontalAdvance(t_->schema_text) + 4;
    const int breite = std::min(voll, LABEL_HOECHSTENS);
    l->setText(voll <= LABEL_HOECHSTENS ? t_->schema_text : fm.elidedText(t_->schema_text, Qt::ElideMiddle, breite - 4));
    l->setFixedWidth(breite);
    l->setVisible(!t_->schema_text.isEmpty());
    if (!t_->schema_knopf->isHidden()) t_->schema_knopf->setFixedWidth(t_->schema_knopf->sizeHint().width());
    t_->status->setMinimumWidth(80);
}

void Editor::schema_laden_aktion() {
    const std::optional<std::string> adresse = t_->schema_adresse;
    const std::string pfad = pfad_;
    t_->schema_knopf->setEnabled(false);
    t_->schema_text = QStringLiteral("Lade Schema …");
    schema_zeile_anordnen();
    QPointer<Editor> fenster(this);
    schema::herunterladen_starten(pfad, adresse,
                                  [fenster](const std::filesystem::path& fuer, const std::optional<std::string>& fehler) {
                                      if (fenster) fenster->schema_angekommen(fuer.native(), fehler);
                                  });
}

void Editor::schema_angekommen(const std::string& fuer, const std::optional<std::string>& fehler) {
    // Saved under another name or showing another file meanwhile: the result is not this window's.
    if (!lk_vfs::gleicher_pfad(pfad_, fuer)) return;
    schema_geladen(fehler);
}

void Editor::schema_geladen(const std::optional<std::string>& fehler) {
    if (fehler) {
        dialoge::Dialogfrage f;
        f.titel = "Kein Schema geladen";
        f.nachricht = *fehler;
        f.knoepfe = {"OK"};
        dialoge::fragen(f);
    }
    schema_finden();
    faerben_und_pruefen();
    // The form shows what the schema says now; a value being typed stays in its field.
    formular_bauen();
}

}  // namespace editor
