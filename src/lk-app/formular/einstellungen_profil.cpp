// The appearance profile row of the settings form and its actions. The settings text stays the only source
// of truth: choosing a profile edits the text (saved by the user), while updating, saving, renaming,
// duplicating, importing and deleting act on the profile files at once.
//
// A profile name taken from the text reaches a file only after the profile name check, so that a value
// such as "../x" never names a file outside the profile folder.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyleOptionMenuItem>
#include <QToolButton>

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "lk-app/aussehen/aussehen_profil.h"
#include "lk-app/editor/editor.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/formular/bau.h"
#include "lk-app/formular/einstellungen_zusaetze.h"
#include "lk-app/formular/formular.h"
#include "lk-app/plattform/qtext.h"
#include "lk-app/shell/dialoge.h"
#include "lk-ops/dateisystem/sys.h"

namespace yaml_formular {

namespace fs = std::filesystem;
using yaml_baum::Pfad;

namespace {

using qtext::qs;

// The first part is the name as it stands in the settings text, the second the title shown in the
// pop-up.
constexpr std::array<std::pair<const char*, const char*>, 3> VORLAGEN = {
    {{"macos", "macOS"}, {"klassisch", "Klassisch"}, {"kontrast", "Hoher Kontrast"}}};

// Compares exactly, including case. Templates have no file, so nearly every action asks this first
// to decide whether there is a file to read, write or remove.
bool ist_vorlage(std::string_view name) {
    for (const auto& [id, titel] : VORLAGEN)
        if (name == id) return true;
    return false;
}

// Holds the replacement for running a file dialog. It is empty until `dateiwahl_setzen` fills it,
// and an empty one means that the real dialog runs.
Dateiwahl& dateiwahl() {
    static Dateiwahl w;
    return w;
}

// The export's save dialog and the import's open dialog, run through the injectable runner.
std::optional<std::string> datei_waehlen(Formular& f, bool speichern, const std::string& vorschlag) {
    QFileDialog d(&f.editor(), speichern ? QStringLiteral("Profil exportieren") : QStringLiteral("Profil importieren"),
                  QDir::homePath());
    if (speichern) {
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setFileMode(QFileDialog::AnyFile);
        d.setNameFilter(QStringLiteral("YAML (*.yaml)"));
        // A name typed without an extension gets ".yaml"; the import dialog needs none because it
        // accepts existing files only.
        d.setDefaultSuffix(QStringLiteral("yaml"));
        d.selectFile(qs(vorschlag));
    } else {
        d.setAcceptMode(QFileDialog::AcceptOpen);
        d.setFileMode(QFileDialog::ExistingFile);
        d.setNameFilters({QStringLiteral("YAML (*.yaml *.yml)"), QStringLiteral("Alle Dateien (*)")});
    }
    // The dialog is fully set up before it is run, so a replacement receives the same dialog a
    // user would see and can select a file in it.
    const int antwort = dateiwahl() ? dateiwahl()(d) : d.exec();
    if (antwort != QDialog::Accepted) return std::nullopt;
    const QStringList gewaehlt = d.selectedFiles();
    // Cancelling and an empty selection look the same to the callers: they get nothing and stop
    // without a message.
    if (gewaehlt.isEmpty() || gewaehlt.front().isEmpty()) return std::nullopt;
    return gewaehlt.front().toStdString();
}

// The profile file of a name from the settings text: only for a name the profile name check accepts as
// it stands (templates have no file).
std::expected<fs::path, std::string> datei_von(std::string_view name) {
    const auto n = aussehen_profil::name_pruefen(name);
    if (!n) return std::unexpected(fmt::format("Profil „{}“: {}", name, n.error()));
    // The check may return a tidied name. If it differs from the text, the name is refused instead
    // of silently used, since " Abend" in the settings and a file for "Abend" would not be the
    // same name.
    if (*n != name) return std::unexpected(fmt::format("Profil „{}“: Der Name hat Leerzeichen am Rand.", name));
    return aussehen_profil::pfad_in(aussehen_profil::ordner(), name);
}

// `aussehen_profil::lesen` behind the name check.
std::expected<aussehen_profil::Profil, std::string> profil_lesen(std::string_view name) {
    // A template skips the check because no path is built from its name.
    if (!ist_vorlage(name))
        if (auto d = datei_von(name); !d) return std::unexpected(d.error());
    return aussehen_profil::lesen(name);
}

// Device and inode together identify a file independently of how its name is spelled. Any failure
// gives nothing and leaves the reason in `errno`, which `umbenennen` reads.
std::optional<std::pair<dev_t, ino_t>> inode(const fs::path& p) {
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return std::pair{st.st_dev, st.st_ino};
}

std::expected<std::string, std::string> datei_lesen(const fs::path& p) { return einstellungen::text_lesen(p); }

// Shows a notice with a title and a text; the handlers below use it for errors and for refusals.
void ok(std::string_view titel, std::string_view text) { dialoge::hinweis(titel, text); }

// ---- the row's actions ----

void form_profil(Formular& f, QComboBox* c) {
    if (f.abbau()) return;
    // Headings and separators in the pop-up carry no data and are ignored here. "Kein Profil"
    // carries an empty text, which is valid data and takes the profile out of the settings.
    const QVariant v = c->currentData();
    if (!v.isValid()) return;
    profil_laden(f, v.toString().toStdString());
}

// Writes the current appearance into the file of the chosen profile. The settings text is only
// read, apart from an open input that is ended first so that its value counts.
void form_profil_aktualisieren(Formular& f) {
    f.eingabe_beenden();
    const auto name = profil_name(f);
    if (!name || ist_vorlage(*name)) return;
    // The old file is read to learn which parts it holds. The new one gets the same parts: a
    // profile with fonts only stays one with fonts only, even if the settings also have colours.
    const auto gespeichert = profil_lesen(*name);
    const auto a = aussehen_profil::aussehen_von(f.editor().text_jetzt());
    if (!gespeichert || !a) return;
    const auto& p = *gespeichert;
    const std::string text = aussehen_profil::als_text(*name, *a, p.vorlage || p.farben, p.dateitypen.has_value(), p.schriften.has_value());
    // `schreiben_in` returns an error text on failure and nothing on success, so the true branch
    // is the failure.
    if (const auto fehler = aussehen_profil::schreiben_in(aussehen_profil::ordner(), *name, text))
        ok("Profil nicht gesichert", *fehler);
    else
        f.editor().melden_status(fmt::format("Profil „{}“ aktualisiert.", *name));
    // The settings text has not changed, but the comparison with the file has: the rebuild takes
    // away the "geändert" mark and the enabled state of the buttons.
    f.bauen();
}

// Saves the current appearance under a name the user enters and then chooses that profile. Each
// early return comes before the file is written, except the one for a failed write.
void form_profil_neu(Formular& f) {
    f.eingabe_beenden();
    auto& ed = f.editor();
    const auto a = aussehen_profil::aussehen_von(ed.text_jetzt());
    if (!a) return;
    std::string vorschlag;
    // An own profile suggests its name, so saving again under it takes one confirmation; a
    // template's name is not offered.
    if (const auto n = profil_name(f); n && !ist_vorlage(*n)) vorschlag = *n;
    const auto wahl = dialoge::profil_sichern(vorschlag);
    if (!wahl) return;
    // From here on only the checked name is used, not the raw input from the dialog.
    const auto name = aussehen_profil::name_pruefen(wahl->name);
    if (!name) {
        ok("Name nicht möglich", name.error());
        return;
    }
    if (!wahl->farben && !wahl->dateitypen && !wahl->schriften) {
        ok("Nichts zu sichern", "Bitte mindestens Farben, Dateitypen oder Schriften anhaken.");
        return;
    }
    const fs::path ordner = aussehen_profil::ordner();
    std::error_code ec;
    // Asks before an existing profile is overwritten. The overload with an error code does not
    // throw when the folder cannot be read.
    if (fs::exists(aussehen_profil::pfad_in(ordner, *name), ec) &&
        !dialoge::bestaetigen("Profil ersetzen?", fmt::format("Ein Profil „{}“ gibt es schon. Ersetzen?", *name), "Ersetzen", true))
        return;
    const std::string text = aussehen_profil::als_text(*name, *a, wahl->farben, wahl->dateitypen, wahl->schriften);
    if (const auto fehler = aussehen_profil::schreiben_in(ordner, *name, text)) {
        ok("Profil nicht gesichert", *fehler);
        return;
    }
    // The settings name the profile only after its file has been written, so a failed write leaves
    // them pointing at the earlier profile. The text is fetched at this point, after the dialogs
    // have closed.
    const auto neu = aussehen_profil::profil_setzen(ed.text_jetzt(), *name);
    if (ed.anwenden(neu)) ed.melden_status(fmt::format("Profil „{}“ gesichert und gewählt.", *name));
}

// Discarding means loading the chosen profile once more over the settings text; the profile file
// stays as it is.
void form_profil_verwerfen(Formular& f) {
    if (const auto n = profil_name(f)) profil_laden(f, *n);
}

// ---- the menu's actions ----

// The text of a copy of a profile under a new name; for a template, the template over the settings'
// appearance with the template and its colours only.
std::expected<std::string, std::string> profil_inhalt(Formular& f, const std::string& quelle, const std::string& neu) {
    // An own profile is copied as file text with just the name exchanged, not rebuilt from its
    // parsed values. A template has no file, so its text has to be generated below.
    if (!ist_vorlage(quelle)) {
        const auto d = datei_von(quelle);
        if (!d) return std::unexpected(d.error());
        auto text = datei_lesen(*d);
        if (!text) return std::unexpected(text.error());
        return aussehen_profil::mit_name(*text, neu);
    }
    const auto a = aussehen_profil::aussehen_von(f.editor().text_jetzt());
    if (!a) return std::unexpected(std::string("Einstellungen nicht lesbar"));
    const auto p = aussehen_profil::lesen(quelle);
    if (!p) return std::unexpected(p.error());
    return aussehen_profil::als_text(neu, aussehen_profil::zusammen(*a, *p, neu), true, false, false);
}

// The current profile when it is an own one, with its file; nothing for none or a template, and nothing
// after the notice `titel` when the name fails the check.
std::optional<std::pair<std::string, fs::path>> eigenes_profil(Formular& f, std::string_view titel) {
    const auto name = profil_name(f);
    if (!name || ist_vorlage(*name)) return std::nullopt;
    // The path is built behind the name check, so `umbenennen` and `loeschen` receive a file
    // inside the profile folder or nothing.
    auto datei = datei_von(*name);
    if (!datei) {
        ok(titel, datei.error());
        return std::nullopt;
    }
    return std::pair{*name, std::move(*datei)};
}

// Renames by writing a new file and then removing the old one, because the name also stands inside
// the file. The order is new file, old file, settings text; a failed write leaves the old profile
// as it was.
void umbenennen(Formular& f) {
    const auto eigen = eigenes_profil(f, "Nicht umbenannt");
    if (!eigen) return;
    const std::string& alt = eigen->first;
    const fs::path& alt_datei = eigen->second;
    const auto eingabe = dialoge::name_abfragen("Profil umbenennen", fmt::format("Neuer Name für „{}“:", alt), alt, "Umbenennen");
    if (!eingabe) return;
    const auto neu = aussehen_profil::name_pruefen(*eingabe);
    if (!neu) {
        ok("Name nicht möglich", neu.error());
        return;
    }
    // An unchanged name ends here, before any file is touched.
    if (*neu == alt) return;
    const fs::path ordner = aussehen_profil::ordner();
    const fs::path ziel = aussehen_profil::pfad_in(ordner, *neu);
    // On a case-sensitive file system "Dunkel" and "dunkel" are two files: only the old file itself (a
    // file system that ignores case) may stand under the new name.
    const auto alt_ino = inode(alt_datei);
    // A target that exists is accepted only if it is the old file itself, as when "Dunkel" becomes
    // "dunkel" on a file system that ignores case. If it does not exist, `errno` must still be
    // that of this second `inode` call, so no system call may come between; anything but `ENOENT`
    // means that the target could not be examined.
    if (const auto ziel_ino = inode(ziel); ziel_ino && ziel_ino != alt_ino) {
        ok("Name vergeben", fmt::format("Ein Profil „{}“ gibt es schon.", *neu));
        return;
    } else if (!ziel_ino && errno != ENOENT) {
        ok("Nicht umbenannt", lk_vfs::IoFehler::aus_errno(errno).anzeige());
        return;
    }
    const auto text = datei_lesen(alt_datei);
    if (!text) {
        ok("Nicht umbenannt", text.error());
        return;
    }
    // The old text is already in memory, which matters when the old and the new name reach the
    // same file.
    if (const auto fehler = aussehen_profil::schreiben_in(ordner, *neu, aussehen_profil::mit_name(*text, *neu))) {
        ok("Nicht umbenannt", *fehler);
        return;
    }
    // Where the old name now reaches the new file, there is nothing left to remove.
    const auto jetzt_alt = inode(alt_datei);
    // Both inodes are read again after the write, since replacing a file can give it a new one. If
    // they are equal, removing the old name would delete the profile just written; if the old name
    // is gone, there is nothing to do.
    if (jetzt_alt && jetzt_alt != inode(ziel)) {
        std::error_code ec;
        fs::remove(alt_datei, ec);
        // When the old file cannot be removed, the new one stays beside it and the settings keep
        // the old name, which still has its file.
        if (ec) {
            ok("Nicht umbenannt", lk_vfs::IoFehler::aus_errno(ec.value()).anzeige());
            return;
        }
    }
    auto& ed = f.editor();
    // Until now the settings named the old profile; this edit makes them follow the rename.
    if (ed.anwenden(aussehen_profil::profil_setzen(ed.text_jetzt(), *neu)))
        ed.melden_status(fmt::format("Profil „{}“ heißt jetzt „{}“.", alt, *neu));
}

void duplizieren(Formular& f) {
    const auto name = profil_name(f);
    if (!name) return;
    // The name is checked before `kopie_name` uses it together with the folder. Templates can be
    // duplicated too and need no check.
    if (!ist_vorlage(*name))
        if (const auto d = datei_von(*name); !d) {
            ok("Nicht dupliziert", d.error());
            return;
        }
    const fs::path ordner = aussehen_profil::ordner();
    const std::string neu = aussehen_profil::kopie_name(ordner, *name);
    // A variable declared in an `if` stays visible in its `else` branches, so the write below can
    // use the text and is reached only if there is one.
    if (const auto text = profil_inhalt(f, *name, neu); !text)
        ok("Nicht dupliziert", text.error());
    else if (const auto fehler = aussehen_profil::schreiben_in(ordner, neu, *text))
        ok("Nicht dupliziert", *fehler);
    else
        f.editor().melden_status(fmt::format("Profil „{}“ angelegt.", neu));
    // The settings text stays the same, so the form has to be rebuilt for the pop-up to read the
    // folder again and list the copy.
    f.bauen();
}

// The local calendar date as year, month and day, ten characters for the export's file name.
// `strftime` returns the length without the closing zero, which is exactly what the string needs.
std::string heute() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char puffer[16];
    return std::string(puffer, std::strftime(puffer, sizeof puffer, "%Y-%m-%d", &tm));
}

void exportieren(Formular& f) {
    const auto name = profil_name(f);
    if (!name) return;
    const std::string titel = aussehen_profil::titel(*name);
    // The text is prepared before the dialog opens, so an unreadable profile is reported without
    // asking for a target first.
    const auto text = profil_inhalt(f, *name, titel);
    if (!text) {
        ok("Nicht exportiert", text.error());
        return;
    }
    const auto ziel = datei_waehlen(f, true, aussehen_profil::exportname(titel, heute()));
    if (!ziel || ziel->empty()) return;
    if (auto r = konfig::ersetzen(*ziel, *text); !r)
        ok("Nicht exportiert", r.error().anzeige());
    else
        f.editor().melden_status(fmt::format("Profil exportiert nach {}", *ziel));
}

// Copies a chosen file into the profile folder. The imported profile is not loaded: the settings
// text stays as it is until the user selects it.
void importieren(Formular& f) {
    const auto quelle = datei_waehlen(f, false, "");
    if (!quelle || quelle->empty()) return;
    const auto text = datei_lesen(*quelle);
    if (!text) {
        ok("Kein Aussehen-Profil", text.error());
        return;
    }
    // Parsing proves that the file is a profile and supplies a name. What is stored later is the
    // file's own text with the name exchanged, not the parsed values written out again.
    const auto p = aussehen_profil::aus_text(*text);
    if (!p) {
        ok("Kein Aussehen-Profil", fmt::format("{}: {}", *quelle, p.error()));
        return;
    }
    // The proposed name comes from a file of unknown origin, so it passes the same check as a
    // typed one before it becomes part of a path.
    const auto name = aussehen_profil::name_pruefen(aussehen_profil::importname(*p, *quelle));
    if (!name) {
        ok("Name nicht möglich", name.error());
        return;
    }
    const fs::path ordner = aussehen_profil::ordner();
    std::error_code ec;
    if (fs::exists(aussehen_profil::pfad_in(ordner, *name), ec) &&
        !dialoge::bestaetigen("Profil ersetzen?", fmt::format("Ein Profil „{}“ gibt es schon. Durch das importierte ersetzen?", *name),
                              "Ersetzen", true))
        return;
    if (const auto fehler = aussehen_profil::schreiben_in(ordner, *name, aussehen_profil::mit_name(*text, *name)))
        ok("Nicht importiert", *fehler);
    else
        f.editor().melden_status(fmt::format("Profil „{}“ importiert; zum Laden oben auswählen.", *name));
    // Lists the new profile, or refreshes the state of the row if the chosen one was just
    // replaced.
    f.bauen();
}

void loeschen(Formular& f) {
    const auto eigen = eigenes_profil(f, "Nicht gelöscht");
    if (!eigen) return;
    const std::string& name = eigen->first;
    const fs::path& datei = eigen->second;
    if (!dialoge::bestaetigen("Profil löschen?",
                              fmt::format("„{}“ kommt in den Papierkorb. Die aktuellen Einstellungen bleiben, nur ohne Profil.", name),
                              "Löschen", true))
        return;
    // The file goes first and the settings text second. If the file cannot be moved to the trash,
    // the settings still name a profile that exists.
    if (auto r = lk_ops::sys::papierkorb(datei.string()); !r) {
        ok("Nicht gelöscht", r.error().anzeige());
        return;
    }
    auto& ed = f.editor();
    // An empty name takes the profile out of the settings. This is an edit like any other, so it
    // takes effect once the user saves, whereas the file is already gone.
    if (ed.anwenden(aussehen_profil::profil_setzen(ed.text_jetzt(), "")))
        ed.melden_status(fmt::format("Profil „{}“ gelöscht (Papierkorb); gilt nach dem Sichern (Strg+S).", name));
}

// The menu entry and `RoterPunkt` both use this constant, because the style recognises the entry
// by its text.
constexpr const char* LOESCHEN = "Profil löschen …";

// Draws the menu's delete item in red (dimmed while it is disabled); every other item as the style does.
class RoterPunkt : public QProxyStyle {
public:
    void drawControl(ControlElement e, const QStyleOption* o, QPainter* p, const QWidget* w) const override {
        const auto* m = qstyleoption_cast<const QStyleOptionMenuItem*>(o);
        // The cast gives null for options of another kind, so it has to be tested before the text
        // is compared.
        if (e != CE_MenuItem || !m || m->text != QString::fromUtf8(LOESCHEN)) return QProxyStyle::drawControl(e, o, p, w);
        // The option passed in is constant and belongs to the menu, so the colours are changed on
        // a copy.
        QStyleOptionMenuItem rot(*m);
        QColor farbe = ton(Ton::Rot);
        // Disabled must come last: dimming changes `farbe` itself and would carry over to the
        // groups after it.
        for (const auto gruppe : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            if (gruppe == QPalette::Disabled) farbe.setAlphaF(0.45f);
            // Styles differ in the palette role they take the menu text from, so all four get the
            // colour; with `HighlightedText` the entry stays red under the pointer.
            for (const auto rolle : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::HighlightedText})
                rot.palette.setColor(gruppe, rolle, farbe);
        }
        QProxyStyle::drawControl(e, &rot, p, w);
    }
};

// A small push button sized to its title, at least 30 wide.
QPushButton* klein_knopf(QWidget* in, std::string_view titel) {
    auto* k = new QPushButton(qs(titel), in);
    k->setFont(schrift(11));
    k->setFocusPolicy(Qt::NoFocus);
    // The font is set beforehand because the size hint depends on it. A title needing 90 gives 90,
    // one needing 20 gives 30.
    k->resize(std::max(30, k->sizeHint().width()), 22);
    return k;
}

}  // namespace

// Unreadable settings, a missing profile and an empty one all give nothing, so callers cannot tell
// them apart. A name returned here is still unchecked and may belong to a template, an own profile
// or no file at all.
std::optional<std::string> profil_name(const Formular& f) {
    const auto a = aussehen_profil::aussehen_von(f.editor().text_jetzt());
    if (!a || !a->profil || a->profil->empty()) return std::nullopt;
    return a->profil;
}

// Brings a profile into the settings text; the profile's file is only read. An empty name removes
// the profile, and an open input is ended first so that it is part of the text being changed.
void profil_laden(Formular& f, const std::string& name) {
    f.eingabe_beenden();
    auto& ed = f.editor();
    const std::string text = ed.text_jetzt();
    if (name.empty()) {
        ed.anwenden(aussehen_profil::profil_setzen(text, ""));
        return;
    }
    const auto p = profil_lesen(name);
    if (!p) {
        ok("Profil nicht lesbar", p.error());
        // The pop-up already shows the entry the user clicked, but the text was not changed.
        // Rebuilding sets it back to the profile the settings really name.
        f.bauen();
        return;
    }
    if (ed.anwenden(aussehen_profil::laden_in_text(text, name, *p)))
        ed.melden_status(fmt::format("Profil „{}“ geladen; gilt nach dem Sichern (Strg+S).", aussehen_profil::titel(name)));
}

// The numbers are the positions in the menu list of `profil_steuer`, counted from 1, so both have
// to be changed together. Any other number does nothing.
void profil_menue(Formular& f, int aktion) {
    switch (aktion) {
    case 1: umbenennen(f); break;
    case 2: duplizieren(f); break;
    case 3: exportieren(f); break;
    case 4: importieren(f); break;
    case 5: loeschen(f); break;
    default: break;
    }
}

// Passing an empty function brings the real dialogs back.
void dateiwahl_setzen(Dateiwahl w) { dateiwahl() = std::move(w); }

// Builds the whole profile row: pop-up and state mark on the first line, buttons and menu below.
// The controls call their handlers directly instead of going through `Bau::ziel_setzen`. Without a
// form the row is built but reacts to nothing.
std::pair<QWidget*, int> profil_steuer(Bau& b, const Pfad& pfad, const std::string& wert) {
    // Uses the room right of the label less the margin: a page of 700 gives 508, and a narrow one
    // still gets 300.
    const int W = std::max(static_cast<int>(b.breite) - 176 - 16, 300);
    auto* zeile = new QWidget;
    zeile->resize(W, 56);

    Feld feld;
    feld.pfad = pfad;
    feld.zweck = Zweck::Wert;
    feld.text = wert;
    feld.typ = 2;
    // One field serves the entire row; the pop-up, the buttons and the menu button all carry its
    // index.
    const std::size_t tag = b.feld(feld);
    Formular* z = b.ziel;
    const bool an = b.bearbeitbar;

    // The pop-up: no profile, the fixed templates, the own profiles.
    auto* wahl = new QComboBox(zeile);
    // A standard item model allows single entries to be disabled, which the headings need.
    auto* modell = new QStandardItemModel(wahl);
    wahl->setModel(modell);
    // An entry either stands for a name or, without one, is a heading that cannot be chosen.
    auto eintrag = [&](const QString& titel, std::optional<QString> steht_fuer) {
        auto* i = new QStandardItem(titel);
        if (steht_fuer) i->setData(*steht_fuer, Qt::UserRole);
        else i->setEnabled(false);
        modell->appendRow(i);
    };
    auto trenner = [&] { wahl->insertSeparator(wahl->count()); };
    eintrag(QStringLiteral("Kein Profil"), QStringLiteral(""));
    trenner();
    eintrag(QStringLiteral("Vorlagen (fest)"), std::nullopt);
    for (const auto& [id, titel] : VORLAGEN) eintrag(QStringLiteral("    ") + qs(titel), qs(id));
    trenner();
    eintrag(QStringLiteral("Eigene Profile"), std::nullopt);
    // The folder is read once per build; profiles added later appear after the next rebuild.
    const auto eigene = aussehen_profil::liste();
    for (const auto& n : eigene) eintrag(QStringLiteral("    ") + qs(n), qs(n));
    if (eigene.empty()) eintrag(QStringLiteral("    noch keine"), std::nullopt);
    int gewaehlt = -1;
    for (int i = 0; i < wahl->count() && gewaehlt < 0; ++i)
        if (const QVariant v = wahl->itemData(i); v.isValid() && v.toString().toStdString() == wert) gewaehlt = i;
    // A name without an entry is kept as an extra one, such as "Abend (fehlt)", so the row shows
    // what the settings say instead of another profile.
    if (gewaehlt < 0) {
        eintrag(qs(fmt::format("{} (fehlt)", wert)), qs(wert));
        gewaehlt = wahl->count() - 1;
    }
    wahl->setCurrentIndex(gewaehlt);
    wahl->setGeometry(0, 0, 220, 24);
    wahl->setFocusPolicy(Qt::StrongFocus);
    wahl->setProperty(TAG, static_cast<int>(tag));
    wahl->setEnabled(an);
    if (z) QObject::connect(wahl, &QComboBox::activated, wahl, [z, wahl] { form_profil(*z, wahl); });

    // The state of the row against the profile file.
    const std::string text = z ? z->editor().text_jetzt() : std::string();
    const auto aussehen = aussehen_profil::aussehen_von(text);
    // Three states are kept apart: no profile chosen, a profile that could not be read with its
    // error, and one that was read.
    std::optional<std::expected<aussehen_profil::Profil, std::string>> gespeichert;
    if (!wert.empty()) gespeichert = profil_lesen(wert);
    const bool lesbar = gespeichert && gespeichert->has_value();
    const bool geaendert = aussehen && lesbar && aussehen_profil::geaendert(*aussehen, **gespeichert);
    // Templates can be changed against but not overwritten, renamed or deleted, so these actions
    // ask for `eigen` and not merely for `lesbar`.
    const bool eigen = lesbar && !ist_vorlage(wert);

    if (!wert.empty() && (geaendert || !lesbar)) {
        const Ton farbe = geaendert ? Ton::Orange : Ton::Rot;
        // Made without a parent so that its width can be measured first. It joins the row after
        // the coloured box, as later children lie on top of earlier ones.
        auto* l = new QLabel(geaendert ? QStringLiteral("geändert") : QStringLiteral("nicht lesbar"));
        l->setFont(schrift(11, true));
        l->setAlignment(Qt::AlignCenter);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, ton(farbe));
        l->setPalette(pal);
        const int w = l->sizeHint().width();
        auto* kasten = new QLabel(zeile);
        QColor grund = ton(farbe);
        grund.setAlphaF(0.2f);
        // `HexArgb` keeps the opacity in the colour name; the plain form would give a solid box.
        kasten->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 5px;").arg(grund.name(QColor::HexArgb)));
        kasten->setGeometry(228, 2, w + 14, 19);
        l->setParent(zeile);
        l->setGeometry(228, 3, w + 14, 16);
        if (!lesbar) l->setToolTip(qs(gespeichert->error()));
    }

    // The buttons, in a line that wraps.
    int x = 0, y = 30;
    auto setzen = [&](QWidget* w, int breite) {
        // A button that does not fit starts a new line, unless it is the first on its line. At a
        // width of 300, buttons of 130 sit at x 0 and 136; a third would end at 402 and goes to x
        // 0, y 56.
        if (x > 0 && x + breite > W) {
            x = 0;
            y += 26;
        }
        w->move(x, y);
        x += breite + 6;
    };
    // Updating needs an own profile that differs from the settings, while discarding also works
    // for a template with changes. The order is tied to the index tests in the click handler.
    const std::array<std::pair<const char*, bool>, 3> knoepfe = {
        {{"Profil aktualisieren", eigen && geaendert}, {"Als neues Profil …", true}, {"Änderungen verwerfen", geaendert}}};
    for (std::size_t i = 0; i < knoepfe.size(); ++i) {
        auto* k = klein_knopf(zeile, knoepfe[i].first);
        setzen(k, k->width());
        k->setProperty(TAG, static_cast<int>(tag));
        k->setEnabled(an && knoepfe[i].second);
        if (!z) continue;
        QObject::connect(k, &QPushButton::clicked, k, [z, i] {
            if (z->abbau()) return;
            if (i == 0) form_profil_aktualisieren(*z);
            else if (i == 1) form_profil_neu(*z);
            else form_profil_verwerfen(*z);
        });
    }

    // The "…" menu.
    auto* menueknopf = new QToolButton(zeile);
    menueknopf->setText(QStringLiteral("…"));
    menueknopf->setFont(schrift(11));
    menueknopf->setPopupMode(QToolButton::InstantPopup);
    menueknopf->setFocusPolicy(Qt::NoFocus);
    menueknopf->resize(44, 22);
    setzen(menueknopf, 44);
    menueknopf->setProperty(TAG, static_cast<int>(tag));
    menueknopf->setEnabled(an);
    // `setMenu` does not take ownership, so the button is made the menu's parent.
    auto* menue = new QMenu(menueknopf);
    // Copying and exporting need just a readable profile, so templates qualify; renaming and
    // deleting need an own one. Importing does not depend on the current choice.
    const std::array<std::pair<const char*, bool>, 5> punkte = {{{"Umbenennen …", eigen},
                                                                 {"Duplizieren", lesbar},
                                                                 {"Exportieren …", lesbar},
                                                                 {"Importieren …", true},
                                                                 {LOESCHEN, eigen}}};
    for (std::size_t i = 0; i < punkte.size(); ++i) {
        if (i == 4) menue->addSeparator();
        QAction* a = menue->addAction(qs(punkte[i].first));
        const int nummer = static_cast<int>(i) + 1;
        a->setData(nummer);
        a->setEnabled(an && punkte[i].second);
        if (z) QObject::connect(a, &QAction::triggered, menueknopf, [z, nummer] {
            if (!z->abbau()) profil_menue(*z, nummer);
        });
    }
    // `setStyle` does not take ownership either; as a child of the menu the style lives as long as
    // it is needed.
    auto* stil = new RoterPunkt;
    stil->setParent(menue);
    menue->setStyle(stil);
    menueknopf->setMenu(menue);

    // The final height depends on how many lines the buttons took: one gives 30 + 22 = 52, two
    // give 78. Sizing the row explicitly also makes `Bau::zeile` keep its width.
    zeile->resize(W, y + 22);
    return {zeile, y + 22};
}

}  // namespace yaml_formular
