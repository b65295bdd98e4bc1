// F4: the hand-off of a file to the program that edits it (the own editor, a program of the settings, the
// system's program for the file's kind), remote editing of server files and the menus of its buttons, and
// the start of outside programs.
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMainWindow>
#include <QMenu>
#include <QMimeDatabase>
#include <QMimeType>
#include <QPushButton>
#include <QVariant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "lk-app/editor/fernbearbeiten.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/einstellungen/textart.h"
#include "lk-app/plattform/hauptfaden.h"
#include "lk-app/server/entfernt.h"
#include "lk-app/seiten/panel.h"
#include "lk-app/shell/auftragsleiste.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/shell/extern_start.h"
#include "lk-app/shell/hauptfenster.h"
#include "lk-vfs/lib.h"

namespace {

// For messages and the log only: the repaired text may differ from the real file name, so it must
// not be used to open anything. "/a/b.txt" gives "b.txt"; a path without a slash is kept whole.
std::string name_von(const std::string& pfad) {
    const auto schnitt = pfad.rfind('/');
    return lk_vfs::utf8_reparieren(schnitt == std::string::npos ? pfad : pfad.substr(schnitt + 1));
}

}  // namespace

// Tells whether opening the file could start it as a program. The checks go from the first bytes
// to the desktop's file kinds, and the first that decides wins.
bool programm_datei(const std::string& pfad) {
    struct ::stat st {};
    // stat follows links, so a link to a program is judged by its target. Missing files, folders
    // and devices are not programs here.
    if (::stat(pfad.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // An execute bit alone says nothing: on exFAT, NTFS and CIFS mounts every file has one.
    const bool ausfuehrbar = st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH);
    char kopf[4] = {};
    ssize_t n = 0;
    // O_NONBLOCK keeps the open from hanging should the path have become a pipe since the stat. If
    // opening fails, n stays 0, both signature checks fail and the file's kind decides.
    if (const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); fd >= 0) {
        n = ::read(fd, kopf, sizeof kopf);
        ::close(fd);
    }
    // An ELF file counts without an execute bit, whereas the "#!" line below needs one.
    if (n == 4 && kopf[0] == 0x7F && kopf[1] == 'E' && kopf[2] == 'L' && kopf[3] == 'F') return true;
    if (ausfuehrbar && n >= 2 && kopf[0] == '#' && kopf[1] == '!') return true;
    // The kinds the desktop's openers start (a launcher, a binary for Wine or Java) whatever their bits say,
    // found by name and content as the opener finds them. A script (text) starts only with "#!" and a bit.
    static const QMimeDatabase db;
    const QMimeType typ = db.mimeTypeForFile(QString::fromStdString(pfad));
    const auto ist = [&typ](const char* name) { return typ.inherits(QString::fromLatin1(name)); };
    // Must stand before the text/plain test: a launcher is itself a text file and would be passed
    // as harmless text there.
    if (ist("application/x-desktop") || ist("application/x-bat")) return true;
    if (ist("text/plain")) return false;
    static constexpr const char* STARTER[] = {
        "application/x-executable", "application/x-pie-executable", "application/x-sharedlib",
        "application/x-ms-dos-executable", "application/x-msdownload", "application/x-msi", "application/x-ms-shortcut",
        "application/x-java-archive", "application/x-java-jnlp-file", "application/vnd.appimage",
    };
    // inherits also matches kinds derived from those in the list, so variants needn't be named.
    for (const char* s : STARTER)
        if (ist(s)) return true;
    return false;
}

// Only decides and starts nothing; f4_weitergeben carries the result out. The two callbacks
// inspect the file, so each is called at most once and only if the earlier rules leave the choice
// open. A null editor means that no settings could be loaded.
F4Wahl f4_wahl(const std::string& pfad, const einstellungen::Editor* editor, const std::string& konfig_ordner,
               const std::function<textart::Art()>& art, const std::function<bool()>& ausfuehrbar) {
    const std::string name = name_von(pfad);
    F4Wahl w;
    // Comes first so that a program set for YAML files can't take over the program's own settings
    // files.
    if (lk_vfs::pfad_in(pfad, konfig_ordner) && einstellungen::ist_yaml(pfad)) {
        w.protokoll = fmt::format("F4 {} → Editor (Einstellungen)", name);
        return w;
    }
    if (editor) {
        // A program set for the extension wins before the content is looked at, so it gets binary
        // files too, and the refusal of programs further down doesn't apply to it.
        if (const auto je = editor->je_endung(pfad); je.art == einstellungen::Editor::JeEndung::Art::Programm) {
            w.art = F4Wahl::Art::Programm;
            w.programm = je.programm;
            w.protokoll = fmt::format("F4 {} → {} (editor.endungen)", name, je.programm);
            return w;
        }
    }
    const textart::Art a = art();
    if (!a.text) {
        // Asked only for files that aren't text. The system's opener might run such a file instead
        // of showing it, so it is refused; a script recognised as text goes to an editor instead.
        if (ausfuehrbar()) {
            w.art = F4Wahl::Art::Verweigert;
            w.protokoll = fmt::format("F4 {} → nicht geöffnet, ein Programm ({})", name, a.grund);
            return w;
        }
        w.art = F4Wahl::Art::System;
        w.protokoll = fmt::format("F4 {} → System ({})", name, a.grund);
        return w;
    }
    // An extension set to Intern skips the standard program. Without settings or without a
    // standard program, the text also ends up in the own editor.
    if (editor && editor->je_endung(pfad).art != einstellungen::Editor::JeEndung::Art::Intern) {
        if (auto programm = editor->standard_programm()) {
            w.art = F4Wahl::Art::Programm;
            w.programm = *programm;
            w.protokoll = fmt::format("F4 {} → {} ({}, editor.standard)", name, *programm, a.grund);
            return w;
        }
    }
    w.protokoll = fmt::format("F4 {} → Editor ({})", name, a.grund);
    return w;
}

void LKController::cmd_bearbeiten() {
    const int s = aktive_seite_;
    const Panel& p = seite(s);
    const auto zeile = p.ansicht ? p.ansicht->cursor() : std::nullopt;
    const lk_vfs::Eintrag* e = zeile ? p.eintrag(*zeile) : nullptr;
    // An empty page, a folder or any other entry that isn't a plain file only gives a beep.
    if (!e || e->art != lk_vfs::EintragArt::Datei) {
        QApplication::beep();
        return;
    }
    const std::string pfad = seite::verbinden(p.pfad, e->name);
    // A path that parses as a server location goes to remote editing, which works on a local copy
    // and hands that to f4_weitergeben. Other paths are opened directly.
    if (auto ort = entfernt::zerlegen(pfad)) {
        fernbearbeiten::oeffnen(*ort);
        return;
    }
    datei_bearbeiten(pfad);
}

void LKController::datei_bearbeiten(const std::string& pfad) { f4_weitergeben(pfad); }

void LKController::f4_weitergeben(const std::string& pfad) {
    // Loaded anew for each call, so changed settings apply to the next F4 without a restart. The
    // value must stay alive through f4_wahl, which gets a pointer into it.
    auto einstellungen = einstellungen::laden();
    const F4Wahl w = f4_wahl(
        pfad, einstellungen ? &einstellungen->editor : nullptr, konfig::ordner().string(),
        [&] { return textart::entscheiden(pfad); }, [&] { return programm_datei(pfad); });
    protokoll::ausfuehrlich(w.protokoll);
    switch (w.art) {
        case F4Wahl::Art::Editor: editor_oeffnen_(pfad); return;
        case F4Wahl::Art::Programm: {
            // Looked up before the start, so a missing program is reported under the name from the
            // settings.
            auto programm = extern_start::suchen(w.programm);
            if (!programm) return melden(fmt::format("Starten fehlgeschlagen: „{}“ nicht gefunden", w.programm));
            extern_starten(*programm, {pfad});
            return;
        }
        case F4Wahl::Art::System: {
            const std::string name = name_von(pfad);
            // Replaces the default message: the user sees which file couldn't be opened instead of
            // the technical reason. The name is captured by value because the callback can outlive
            // this function.
            extern_starten("/usr/bin/xdg-open", {pfad}, {}, [name](const std::string&) {
                return fmt::format("Das System kann „{}“ nicht öffnen.", name);
            });
            return;
        }
        case F4Wahl::Art::Verweigert:
            QApplication::beep();
            melden(fmt::format("„{}“ ist ein Programm; F4 startet es nicht.", name_von(pfad)));
            return;
    }
}

void LKController::extern_starten(std::string programm, std::vector<std::string> argumente, std::string ordner,
                                  std::function<std::string(const std::string&)> meldung) {
    if (!meldung) meldung = [](const std::string& grund) { return fmt::format("Starten fehlgeschlagen: {}", grund); };
    // The failure callback may run later and away from the main thread, so it only builds the text
    // and posts it there. It goes through mit_controller rather than a captured this, and so holds
    // no pointer to the controller.
    starter_(std::move(programm), std::move(argumente), std::move(ordner), [meldung](std::string grund) {
        hauptfaden::posten([text = meldung(grund)] { mit_controller([&](Controller& c) { c.melden(text); }); });
    });
}

void LKController::anleitung_bearbeiten() {
    if (auto pfad = anleitung_bereit()) datei_bearbeiten(*pfad);
}

// ---------------------------------------------------------------------------------------------------------------
// Remote editing

void LKController::fernbearbeiten_anbinden() {
    // Remote editing reaches the window only through these callbacks. Several capture this, so the
    // controller must outlive their use; those for the buttons test ui_ on each call because the
    // window may not exist.
    fernbearbeiten::Umgebung u;
    u.bearbeiten = [this](const std::string& kopie) { f4_weitergeben(kopie); };
    u.melden = [this](std::string_view t) { melden(t); };
    u.neu_laden = [this] { alle_neu_laden(); };
    u.knopf = [this](std::uint64_t id, const std::string& text, const std::string& tipp, int art) {
        if (ui_ && ui_->auftragsleiste)
            ui_->auftragsleiste->bearbeitung(id, QString::fromStdString(text), QString::fromStdString(tipp), art);
    };
    // Uses the same entfernen as the jobs, so the ids of edits and jobs must not overlap in the
    // bar.
    u.knopf_weg = [this](std::uint64_t id) {
        if (ui_ && ui_->auftragsleiste) ui_->auftragsleiste->entfernen(id);
    };
    u.piepen = [] { QApplication::beep(); };
    u.server_geaendert = [](std::string_view datei, std::string_view verbindung, std::string_view neu,
                            std::string_view lokal, std::string_view server) {
        return dialoge::server_geaendert(datei, verbindung, neu, lokal, server);
    };
    u.bestaetigen = [](std::string_view titel, std::string_view text, std::string_view aktion) {
        return dialoge::bestaetigen(titel, text, aktion, true);
    };
    u.fuer_beenden = [this](bool ok) { hochladen_beendet(ok); };
    u.ablage = [] { return (konfig::cache_ordner() / "Papierkorb").string(); };
    fernbearbeiten::umgebung_setzen(std::move(u));
}

// Returns null for an id that remote editing doesn't know. Otherwise the menu deletes itself on
// closing, so the caller must show it and not keep the pointer.
QMenu* LKController::bearbeitung_menue(std::uint64_t id) {
    const auto inhalt = fernbearbeiten::menue(id);
    if (!inhalt) return nullptr;
    auto* m = new QMenu(ui_ ? ui_->fenster : nullptr);
    m->setAttribute(Qt::WA_DeleteOnClose);
    // The status lines are disabled entries: readable, but not clickable.
    for (const auto& zeile : inhalt->zeilen) m->addAction(QString::fromStdString(zeile))->setEnabled(false);
    m->addSeparator();
    auto eintrag = [&](const char* titel, void (LKController::*aktion)(std::uint64_t), bool an) {
        QAction* a = m->addAction(QString::fromUtf8(titel));
        a->setData(QVariant::fromValue<qulonglong>(id));
        a->setEnabled(an);
        // Captures the id, not the edit itself, which may have ended while the menu was open; the
        // handlers pass the id on or look it up again.
        connect(a, &QAction::triggered, this, [this, aktion, id] { (this->*aktion)(id); });
    };
    // While the edit is busy, uploading, opening and ending are blocked. Showing the folder
    // doesn't touch the edit and stays available.
    const bool frei = !inhalt->beschaeftigt;
    eintrag("Jetzt hochladen", &LKController::bearbeitung_hochladen, frei);
    eintrag("Im Editor öffnen", &LKController::bearbeitung_editor, frei);
    eintrag("Ordner auf dem Server zeigen", &LKController::bearbeitung_ordner, true);
    m->addSeparator();
    eintrag("Bearbeiten beenden", &LKController::bearbeitung_beenden, frei);
    return m;
}

void LKController::bearbeitung_klick(std::uint64_t id) {
    QMenu* m = bearbeitung_menue(id);
    if (!m) return;
    QPushButton* k = ui_ && ui_->auftragsleiste ? ui_->auftragsleiste->knopf(id) : nullptr;
    // popup returns at once, which suits a menu that deletes itself. It opens 4 pixels below the
    // edit's button, or at the mouse pointer if there is no button.
    m->popup(k ? k->mapToGlobal(QPoint(0, k->height() + 4)) : QCursor::pos());
}

void LKController::bearbeitung_hochladen(std::uint64_t id) { fernbearbeiten::jetzt_hochladen(id); }

void LKController::bearbeitung_editor(std::uint64_t id) {
    // Opens the local copy by the same F4 rules as any other file, so no new remote edit is begun.
    // An edit that has ended is ignored.
    if (const auto* b = fernbearbeiten::finden(id)) f4_weitergeben(b->kopie);
}

void LKController::bearbeitung_ordner(std::uint64_t id) {
    const auto* b = fernbearbeiten::finden(id);
    if (!b) return;
    // For "/etc/hosts" the folder is "/etc" and the name "hosts"; a path without a parent falls
    // back to the root.
    const std::string ordner = seite::eltern(b->ort.pfad).value_or("/");
    const std::string name = seite::letzter_teil(b->ort.pfad);
    // Held in a variable so that loading and focus go to the same page, even if the active one
    // changes in between.
    const int s = aktive_seite_;
    laden_oder_melden(s, entfernt::pfad(b->ort.name, ordner), name);
    fokus(s);
}

void LKController::bearbeitung_beenden(std::uint64_t id) { fernbearbeiten::beenden(id); }
