// The settings file's own rows: archive-name preview, completion banner, ssh host import and the
// connection test. The test runs on a thread of its own and reports through a one-message channel that a
// timer on the main thread polls; the form never waits for the network.
#include "lk-app/formular/einstellungen_zusaetze.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "lk-app/dokumente/yaml.h"
#include "lk-app/editor/editor.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/ergaenzen.h"
#include "lk-app/formular/abschnitt.h"
#include "lk-app/formular/yaml_formular_baum.h"
#include "lk-app/formular/formular.h"
#include "lk-app/server/sshuebernahme.h"
#include "lk-app/shell/dialoge.h"
#include "lk-vfs/sshconfig.h"

namespace yaml_formular {

using yaml_baum::Pfad;
using yaml_baum::Teil;

namespace {

// The function-local static is built on first use and handed out by reference, so `pruefer_setzen`
// writes the same object that `form_pruefen` reads. An empty function stands for the default test.
std::function<Pruefzeilen(const einstellungen::Verbindung&)>& pruefer() {
    static std::function<Pruefzeilen(const einstellungen::Verbindung&)> p;
    return p;
}

// Matches a top-level key only: `packen` passes, while `verbindungen/0` fails on its length and a
// lone index fails on the key check.
bool ist(const Pfad& p, std::string_view schluessel) {
    return p.size() == 1 && p[0].als_schluessel() && *p[0].als_schluessel() == schluessel;
}

// The slot of the last test lives with the form's view, so that it ends with the window.
class Pruefhalter : public QObject {
public:
    // `halter` finds the object again by this name, so the literal here and the one there must
    // stay equal.
    explicit Pruefhalter(QObject* eltern) : QObject(eltern) { setObjectName(QStringLiteral("lk_pruefung")); }
    std::optional<Pruefung> stand;
};

// The class has no Q_OBJECT, so the search goes by name over plain QObjects and the cast confirms
// the type. Without `anlegen` the result is null until a first test has created the holder.
Pruefhalter* halter(const Formular& f, bool anlegen) {
    auto* h = dynamic_cast<Pruefhalter*>(f.behaelter()->findChild<QObject*>(QStringLiteral("lk_pruefung"), Qt::FindDirectChildrenOnly));
    if (!h && anlegen) h = new Pruefhalter(f.behaelter());
    return h;
}

// What the test thread sends: at most one list of lines; `ende` once the thread is done either way.
struct Kanal {
    std::mutex m;
    // Still empty when `ende` is set means that the test threw.
    std::optional<Pruefzeilen> zeilen;
    bool ende = false;
};

// The settings record of a text: a text of blank lines and comments only, or an empty document, gives the
// defaults.
std::expected<einstellungen::Einstellungen, std::string> satz(const std::string& text) {
    if (yaml::leer(text)) return einstellungen::Einstellungen{};
    auto e = einstellungen::aus_text(text);
    if (!e) return std::unexpected(e.error().meldung);
    return std::move(*e);
}

void form_pruefen(Formular& f, QWidget* sender) {
    const auto feld = f.feld_von(sender);
    if (!feld) return;
    // Ends a pending edit before the text is read, so that a value still being typed counts. This
    // may rebuild the form, which is why the record was fetched from `sender` beforehand.
    f.eingabe_beenden();
    const Pfad pfad = feld->pfad;
    if (pfad.size() < 2 || !pfad[1].als_index()) return;
    // The second path component is the position in the connection list: `verbindungen/2` tests
    // `e->verbindungen[2]`.
    const std::size_t i = *pfad[1].als_index();
    auto* h = halter(f, true);
    const auto e = satz(f.editor().text_jetzt());
    if (!e) {
        // Stored as a finished result, so the rebuild shows the parse error under the entry like
        // any failed test line, and no thread is started.
        h->stand = Pruefung{pfad, Pruefzeilen{{false, fmt::format("Einstellungen fehlerhaft: {}", e.error())}}};
        f.bauen();
        return;
    }
    if (i >= e->verbindungen.size()) {
        QApplication::beep();
        return;
    }
    einstellungen::Verbindung v = e->verbindungen[i];
    // A path without lines marks the test as running. The rebuild has to follow at once, because
    // `pruefen_block` reads this state to disable the button and change its label.
    h->stand = Pruefung{pfad, std::nullopt};
    f.bauen();

    // Thread and timer each hold a reference. If the window closes first, the detached thread can
    // still write its result, and the channel is freed with the last holder.
    auto kanal = std::make_shared<Kanal>();
    // Takes a copy on the calling thread, so a later `pruefer_setzen` does not touch a test that
    // is already running.
    auto test = pruefer() ? pruefer() : std::function<Pruefzeilen(const einstellungen::Verbindung&)>(sshuebernahme::pruefen);
    std::thread([kanal, v = std::move(v), test = std::move(test)] {
        std::optional<Pruefzeilen> z;
        try {
            // Runs outside the lock; otherwise the timer's poll would block the main thread for as
            // long as the test takes.
            z = test(v);
        } catch (const std::exception&) {
        }
        // Lines and `ende` change under one lock, so the poll never sees the end without its
        // result.
        std::lock_guard l(kanal->m);
        kanal->zeilen = std::move(z);
        kanal->ende = true;
    }).detach();

    // The timer belongs to the slot's holder: a window that closes takes it along, and a late result
    // goes nowhere.
    auto* uhr = new QTimer(h);
    uhr->setInterval(200);
    QPointer<Pruefhalter> hp(h);
    Formular* fp = &f;
    QObject::connect(uhr, &QTimer::timeout, h, [uhr, kanal, pfad, hp, fp] {
        Pruefzeilen z;
        {
            std::lock_guard l(kanal->m);
            // Not finished yet: the timer keeps ticking. A test of 450 ms is missed at 200 and 400
            // ms and collected at about 600 ms.
            if (!kanal->ende) return;
            z = kanal->zeilen ? std::move(*kanal->zeilen) : Pruefzeilen{{false, "Prüfung abgebrochen."}};
        }
        uhr->stop();
        // The timer is the sender of the signal being handled, so it must not be deleted directly
        // here; deletion waits for the event loop.
        uhr->deleteLater();
        if (!hp) return;
        hp->stand = Pruefung{pfad, std::move(z)};
        // With the form hidden the result just stays in the slot, and the next build shows it from
        // there.
        if (fp->editor().formular_an()) fp->bauen();
    });
    uhr->start();
}

// "~/…" for a path below HOME, else the whole path.
std::string quelle_anzeige(const std::string& pfad) {
    const char* heim = std::getenv("HOME");
    if (!heim || !*heim) return pfad;
    std::string h = heim;
    while (!h.empty() && h.ends_with('/')) h.pop_back();  // "/" as the home leaves "": every absolute path lies below
    // With HOME `/home/a/`, `h` is `/home/a` and `/home/a/.ssh/config` becomes `~/.ssh/config`.
    // The check for the slash keeps `/home/ab/x` from matching.
    if (pfad.size() > h.size() + 1 && pfad.starts_with(h) && pfad[h.size()] == '/') return "~/" + pfad.substr(h.size() + 1);
    return pfad;
}

void form_ssh_config(Formular& f, QWidget* sender) {
    const auto feld = f.feld_von(sender);
    if (!feld) return;
    f.eingabe_beenden();
    auto& ed = f.editor();
    std::string text = ed.text_jetzt();
    std::vector<einstellungen::Verbindung> jetzt;
    // A text that does not read as settings leaves the list empty; the dialog still opens.
    if (auto e = satz(text)) jetzt = std::move(e->verbindungen);
    const auto kandidaten = sshuebernahme::kandidaten(jetzt);
    const std::string quelle = quelle_anzeige(lk_vfs::sshconfig::config_datei());
    const auto gewaehlt = dialoge::ssh_uebernehmen(quelle, kandidaten);
    if (!gewaehlt) return;
    const auto format = static_cast<yaml_baum::Format>(ed.sprache().baum());
    for (const std::size_t i : *gewaehlt) {
        if (i >= kandidaten.size()) continue;
        // Parsed anew in every round, because `anhaengen` returns a complete new text. With two
        // hosts chosen, the second is appended to a document that already contains the first.
        auto d = yaml_baum::Dokument::lesen_als(text, format);
        if (!d) {
            QApplication::beep();
            return;
        }
        auto neu = d->anhaengen(feld->pfad, kandidaten[i].yaml_zeilen());
        if (!neu) {
            ed.anwenden(std::nullopt);
            return;
        }
        text = std::move(*neu);
    }
    // The editor receives all chosen entries in one change; until here only the local `text` has
    // grown.
    if (!ed.anwenden(text)) return;
    f.auswahl_setzen(feld->pfad);
    f.bauen();
    ed.melden_status(fmt::format("{} Verbindung(en) aus {} übernommen; gespeichert wird mit Strg+S.", gewaehlt->size(), quelle));
}

// Shared by both banner buttons, which differ only in the text function passed in. The field
// lookup merely checks that the sender belongs to the current build.
void banner_aktion(Formular& f, QWidget* sender, std::string (*umformen)(std::string_view)) {
    if (!f.feld_von(sender)) return;
    f.eingabe_beenden();
    auto& ed = f.editor();
    ed.anwenden(umformen(ed.text_jetzt()));
}

void nach_kopf(Abschnitt& a) {
    Bau& b = *a.bau;
    if (b.einstellungen && ist(a.pfad, "packen")) {
        const auto v = einstellungen::packen_vorschau(a.text);
        b.notiz(v.zeile, v.farbe == einstellungen::PackenVorschau::Farbe::Gruen ? Ton::Gruen : Ton::Rot);
    }
    // The markers of the settings completion are the settings file's only.
    const std::size_t n = b.einstellungen ? ergaenzen::markierungen(a.text) : 0;
    if (n == 0 || a.nur_lesen) return;
    b.notiz(fmt::format("{} Einstellung(en) wurden beim Start mit ihrer Vorgabe eingetragen (markiert mit „neu“ oder „fehlte“).", n),
            Ton::Gruen);
    Feld f;
    f.pfad = a.pfad;
    f.zweck = Zweck::Oeffnen;
    // The removal button starts at the left margin unless the other button precedes it: 16 + 150
    // width + 8 gap gives 174.
    int x = 16;
    // Taking over does more than removing the markers only when some entry is still commented out.
    if (ergaenzen::alle_uebernehmen(a.text) != ergaenzen::ausblenden(a.text)) {
        auto* k = b.knopf("Alle übernehmen", Aktion::Uebernehmen, f, 16, 150);
        k->setToolTip(QStringLiteral("Macht aus auskommentierten Einträgen echte Einträge mit den Vorgabewerten."));
        k->setParent(b.ansicht);
        // Qt hides a widget when its parent is set, so it has to be shown explicitly afterwards.
        k->show();
        x = 174;
    }
    auto* k = b.knopf("Markierungen entfernen", Aktion::Ausblenden, f, x, 190);
    k->setToolTip(QStringLiteral("Entfernt nur die Markierungen „neu“ und „fehlte“; die Werte bleiben."));
    k->setParent(b.ansicht);
    k->show();
    b.y += 34;
}

void listen_knoepfe(Abschnitt& a, int& x) {
    Bau& b = *a.bau;
    if (!b.einstellungen || !b.bearbeitbar || !ist(a.pfad, "verbindungen")) return;
    Feld f;
    f.pfad = a.pfad;
    f.zweck = Zweck::SshImport;
    auto* k = b.knopf("Aus ~/.ssh/config übernehmen …", Aktion::SshConfig, f, x, 240);
    k->setToolTip(QStringLiteral("Hosts aus der ssh-Konfiguration als Verbindungen eintragen."));
    k->setParent(b.ansicht);
    k->show();
    // Moves the caller's position past this button and its gap, so that the next one in the row
    // does not overlap it.
    x += 240 + 8;
}

void nach_abschnitt(Abschnitt& a) {
    const Pfad& p = a.pfad;
    // Only list entries directly below `verbindungen` get the test block; deeper paths, entries
    // without a node and those with a `trenner_anzeige` are passed over.
    if (!a.bau->einstellungen || p.size() != 2 || !p[0].als_schluessel() || *p[0].als_schluessel() != "verbindungen" ||
        !p[1].als_index() || !a.knoten || trenner_anzeige(*a.knoten))
        return;
    pruefen_block(*a.bau, p);
}

}  // namespace

// Two levels of emptiness: no value means no test was started in this view, a value without
// `zeilen` means one is running. Asking does not create the holder.
std::optional<Pruefung> pruefung(const Formular& f) {
    const auto* h = halter(f, false);
    return h ? h->stand : std::nullopt;
}

void pruefer_setzen(std::function<Pruefzeilen(const einstellungen::Verbindung&)> p) { pruefer() = std::move(p); }

void pruefen_block(Bau& b, const Pfad& pfad) {
    b.trennlinie();
    std::optional<Pruefung> stand;
    if (b.ziel) stand = pruefung(*b.ziel);
    // The slot holds one test per form, so the path decides which entry it belongs to: a test of
    // `verbindungen/1` leaves the button of `verbindungen/0` enabled.
    const bool laeuft = stand && stand->pfad == pfad && !stand->zeilen;
    Feld f;
    f.pfad = pfad;
    f.zweck = Zweck::Pruefen;
    auto* k = b.knopf(laeuft ? "Prüfe …" : "Verbindung prüfen", Aktion::Pruefen, f, 16, 170);
    // The test writes nothing, so it is offered in a read-only form as well.
    k->setEnabled(!laeuft);
    k->setToolTip(QStringLiteral("Meldet sich an und sieht nach dem Verzeichnis; schreibt nichts."));
    k->setParent(b.ansicht);
    k->show();
    b.y += 32;
    if (stand && stand->pfad == pfad && stand->zeilen)
        for (const auto& [gut, text] : *stand->zeilen)
            b.notiz(fmt::format("{} {}", gut ? "✓" : "✗", text), gut ? Ton::Gruen : Ton::Rot);
    b.notiz("Geprüft wird mit den Werten im Formular, auch ungespeicherten.", Ton::Sekundaer);
}

void einstellungen_zusaetze() {
    static bool fertig = false;
    // Needed because the section callback is appended to a list: a second registration would draw
    // every extra row twice.
    if (fertig) return;
    fertig = true;
    Formular::handler_setzen(Aktion::Pruefen, form_pruefen);
    Formular::handler_setzen(Aktion::SshConfig, form_ssh_config);
    Formular::handler_setzen(Aktion::Uebernehmen, [](Formular& f, QWidget* s) { banner_aktion(f, s, ergaenzen::alle_uebernehmen); });
    Formular::handler_setzen(Aktion::Ausblenden, [](Formular& f, QWidget* s) { banner_aktion(f, s, ergaenzen::ausblenden); });
    auto& z = zusaetze();
    z.abschnitt.push_back([](Abschnitt& a, Stelle s, int& x) {
        switch (s) {
        case Stelle::NachKopf: nach_kopf(a); break;
        case Stelle::ListenKnoepfe: listen_knoepfe(a, x); break;
        case Stelle::NachAbschnitt: nach_abschnitt(a); break;
        }
    });
    z.profil_steuer = profil_steuer;
}

}  // namespace yaml_formular
