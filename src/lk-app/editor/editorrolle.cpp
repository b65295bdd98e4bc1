#include "lk-app/editor/editorrolle.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "lk-app/aussehen/aussehen_stand.h"
#include "lk-app/editor/editor.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/einstellungen/tasten.h"
#include "lk-app/plattform/hauptfaden.h"
#include "lk-app/shell/dialoge.h"

namespace editorrolle {

namespace fs = std::filesystem;

namespace {

struct Rolle {
    std::string id;
    std::mutex m;
    int schreiben = -1;
};
std::atomic<Rolle*> ROLLE{nullptr};
editor::Editor* EDITOR = nullptr;
std::uint64_t GESCHRIEBEN = 0;  // change count of the last snapshot

constexpr std::uint64_t GROSS = 4'194'304;

}  // namespace

// ------------------------------------------------------------------------------------------------------
// Command line

std::optional<Aufruf> aufruf_lesen(const std::vector<std::string>& a) {
    if (a.size() < 3 || a[1] != "--editor") return std::nullopt;
    Aufruf r;
    r.pfad = a[2];
    for (std::size_t i = 3; i < a.size(); ++i) {
        const std::string& s = a[i];
        if (!lk_vfs::utf8_gueltig(s)) continue;
        if (s == "--nur-lesen") {
            r.nur_lesen = true;
        } else if (s == "--abschnitt") {
            if (i + 1 < a.size()) r.abschnitt = leitung::abschnitt_aus_text(lk_vfs::utf8_reparieren(a[++i]));
            else r.abschnitt.reset();
        } else if (s == "--wiederherstellen") {
            if (i + 1 < a.size()) r.wiederherstellen = a[++i];
            else r.wiederherstellen.reset();
        }
    }
    return r;
}

// ------------------------------------------------------------------------------------------------------
// Messages

void melden(std::string_view text) {
    Rolle* r = ROLLE.load();
    if (!r) return;
    std::lock_guard l(r->m);
    if (r->schreiben < 0) return;
    if (!leitung::schreiben(r->schreiben, leitung::ohne_zeilenumbruch(text))) {
        ::close(r->schreiben);
        r->schreiben = -1;
    }
}

void gesichert(const std::string& pfad) {
    wiederherstellung_weg();
    melden(fmt::format("gesichert {}", pfad));
}

void ende(int code) {
    wiederherstellung_weg();
    melden("ende");
    if (Rolle* r = ROLLE.load()) {
        std::lock_guard l(r->m);
        if (r->schreiben >= 0) {
            ::shutdown(r->schreiben, SHUT_RDWR);
            ::close(r->schreiben);
            r->schreiben = -1;
        }
    }
    std::fflush(nullptr);
    std::_Exit(code);
}

void befehl(std::string_view zeile) {
    if (!EDITOR) return;
    const auto [wort, rest] = leitung::wort_und_rest(zeile);
    if (wort == "vorne" || wort == "zeigen") {
        EDITOR->zeigen();
    } else if (wort == "bearbeiten") {
        EDITOR->bearbeiten_an();
    } else if (wort == "abschnitt") {
        EDITOR->zeigen();
        EDITOR->abschnitt_zeigen(leitung::abschnitt_aus_text(rest));
    } else if (wort == "klaeren") {
        EDITOR->zeigen();
        const bool ja = EDITOR->aenderungen_klaeren();
        melden(fmt::format("geklaert {} {}", rest, ja ? "ja" : "nein"));
    } else if (wort == "beenden") {
        ende(0);
    } else {
        protokoll::ausfuehrlich(fmt::format("Editor: unbekannte Zeile „{}“", zeile));
    }
}

// ------------------------------------------------------------------------------------------------------
// Snapshots

fs::path ordner() { return konfig::cache_ordner() / "Editor-Wiederherstellung"; }
fs::path text_datei(std::string_view id) { return ordner() / fmt::format("{}.text", id); }
fs::path info_datei(std::string_view id) { return ordner() / fmt::format("{}.info", id); }

std::string info_text(std::int64_t pid, std::string_view pfad) {
    std::string s = fmt::format("{}\n\"", pid);
    for (std::size_t i = 0; i < pfad.size();) {
        const unsigned char c = static_cast<unsigned char>(pfad[i]);
        if (c < 0x80) {
            if (c == '"' || c == '\\') s += fmt::format("\\{}", static_cast<char>(c));
            else if (c < 0x20 || c == 0x7F) s += fmt::format("\\u{:04x}", c);
            else s.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        const auto z = lk_vfs::utf8_zeichen_bei(pfad, i);
        if (z.gueltig) {
            s.append(pfad.substr(i, z.laenge));
            i += z.laenge;
        } else {
            s += fmt::format("\\u{:04x}", 0xDC00 + c);  // a byte that is not UTF-8
            ++i;
        }
    }
    s += "\"\n";
    return s;
}

std::pair<std::int32_t, std::optional<std::string>> info_lesen(std::string_view text) {
    const auto lf = text.find('\n');
    const std::string erste(lk_vfs::ohne_leerraum(text.substr(0, lf)));
    std::int32_t pid = 0;
    {
        std::string_view z = erste;
        if (z.starts_with('+')) z.remove_prefix(1);
        auto [p, ec] = std::from_chars(z.data(), z.data() + z.size(), pid);
        if (ec != std::errc() || p != z.data() + z.size() || z.empty()) pid = 0;
    }
    if (lf == std::string_view::npos) return {pid, std::nullopt};
    std::string_view zweite = text.substr(lf + 1);
    if (auto e = zweite.find('\n'); e != std::string_view::npos) zweite = zweite.substr(0, e);
    if (zweite.size() < 2 || zweite.front() != '"' || zweite.back() != '"') return {pid, std::nullopt};
    zweite = zweite.substr(1, zweite.size() - 2);
    std::string pfad;
    for (std::size_t i = 0; i < zweite.size(); ++i) {
        const char c = zweite[i];
        if (c == '"') return {pid, std::nullopt};
        if (c != '\\') {
            pfad.push_back(c);
            continue;
        }
        if (++i >= zweite.size()) return {pid, std::nullopt};
        const char e = zweite[i];
        if (e == '"' || e == '\\' || e == '/') {
            pfad.push_back(e);
        } else if (e == 'u' && i + 4 < zweite.size()) {
            unsigned wert = 0;
            auto [p, ec] = std::from_chars(zweite.data() + i + 1, zweite.data() + i + 5, wert, 16);
            if (ec != std::errc() || p != zweite.data() + i + 5) return {pid, std::nullopt};
            i += 4;
            if (wert >= 0xDC80 && wert <= 0xDCFF) pfad.push_back(static_cast<char>(wert - 0xDC00));
            else if (wert < 0x80) pfad.push_back(static_cast<char>(wert));
            else if (wert >= 0xD800 && wert <= 0xDFFF) return {pid, std::nullopt};
            else lk_vfs::utf8_anhaengen(pfad, wert);
        } else {
            return {pid, std::nullopt};
        }
    }
    if (pfad.empty()) return {pid, std::nullopt};
    return {pid, pfad};
}

namespace {

// Writes a file of ours under a temporary name and renames it into place: never a partial snapshot
// under the real name, never through a link someone planted.
bool datei_schreiben(const fs::path& ziel, std::string_view daten) {
    const fs::path tmp = ziel.string() + ".tmp";
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t fertig = 0;
    bool ok = true;
    while (fertig < daten.size()) {
        const ssize_t n = ::write(fd, daten.data() + fertig, daten.size() - fertig);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        fertig += static_cast<std::size_t>(n);
    }
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(tmp.c_str(), ziel.c_str()) == 0) return true;
    ::unlink(tmp.c_str());
    return false;
}

bool ordner_anlegen() {
    const fs::path o = ordner();
    std::error_code ec;
    fs::create_directories(o.parent_path(), ec);
    if (::mkdir(o.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st{};
    if (::lstat(o.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 0777) != 0700) ::chmod(o.c_str(), 0700);
    return true;
}

}  // namespace

bool schnappschuss_schreiben(std::string_view id, std::string_view pfad, std::string_view text) {
    if (text.size() > SCHNAPPSCHUSS_GRENZE) return false;
    if (!ordner_anlegen()) return false;
    if (!datei_schreiben(text_datei(id), text)) return false;
    return datei_schreiben(info_datei(id), info_text(::getpid(), pfad));
}

void schnappschuss_weg(std::string_view id) {
    ::unlink(text_datei(id).c_str());
    ::unlink(info_datei(id).c_str());
}

void wiederherstellung_takt() {
    Rolle* r = ROLLE.load();
    if (!r || !EDITOR) return;
    auto u = EDITOR->ungesichert();
    if (!u || u->first == GESCHRIEBEN) return;
    if (u->second.size() > SCHNAPPSCHUSS_GRENZE) return;  // the older snapshot stays
    if (schnappschuss_schreiben(r->id, EDITOR->pfad(), u->second)) {
        GESCHRIEBEN = u->first;
    } else {
        protokoll::schreiben(fmt::format("Editor: Wiederherstellung nicht geschrieben ({})", ordner().string()));
    }
}

void wiederherstellung_weg() {
    Rolle* r = ROLLE.load();
    if (!r) return;
    schnappschuss_weg(r->id);
    GESCHRIEBEN = 0;
}

// ------------------------------------------------------------------------------------------------------
// Start-up

namespace {

QKeySequence taste(const tasten::Taste& t) {
    int mod = 0;
    if (t.zusatz == tasten::Zusatz::Umschalt) mod = Qt::SHIFT;
    if (t.zusatz == tasten::Zusatz::Alt) mod = Qt::ALT;
    return QKeySequence(mod | (Qt::Key_F1 + static_cast<int>(t.nummer) - 1));
}

void menue_bauen(editor::Editor& e, const tasten::Belegung& belegung) {
    QMenuBar* leiste = e.menuBar();
    auto eintrag = [&e](QMenu* m, const char* titel, auto f, QList<QKeySequence> tasten = {}) {
        QAction* a = m->addAction(QString::fromUtf8(titel));
        a->setShortcuts(tasten);
        a->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(a, &QAction::triggered, &e, f);
        return a;
    };
    QMenu* app = leiste->addMenu("Larkspan Editor");
    eintrag(app, "Editor ausblenden", [&e] { e.showMinimized(); }, {QKeySequence(Qt::CTRL | Qt::Key_H)});
    app->addSeparator();
    eintrag(app, "Editor schließen", [&e] { e.close(); }, {QKeySequence(Qt::CTRL | Qt::Key_Q)});
    QMenu* ablage = leiste->addMenu("Ablage");
    QAction* sichern = eintrag(ablage, "Sichern", [&e] { e.sichern(); }, {QKeySequence(Qt::CTRL | Qt::Key_S)});
    eintrag(ablage, "Sichern unter …", [&e] { e.sichern_unter_aktion(); }, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)});
    eintrag(ablage, "Schließen", [&e] { e.close(); }, {QKeySequence(Qt::CTRL | Qt::Key_W)});
    QObject::connect(ablage, &QMenu::aboutToShow, &e, [&e, sichern] { sichern->setEnabled(!e.nur_lesen()); });
    QMenu* bearb = leiste->addMenu("Bearbeiten");
    QPlainTextEdit* t = e.textfeld();
    eintrag(bearb, "Widerrufen", [t] { t->undo(); }, {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    eintrag(bearb, "Wiederholen", [t] { t->redo(); }, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    bearb->addSeparator();
    eintrag(bearb, "Ausschneiden", [t] { t->cut(); }, {QKeySequence(Qt::CTRL | Qt::Key_X)});
    eintrag(bearb, "Kopieren", [t] { t->copy(); }, {QKeySequence(Qt::CTRL | Qt::Key_C)});
    eintrag(bearb, "Einsetzen", [t] { t->paste(); }, {QKeySequence(Qt::CTRL | Qt::Key_V)});
    eintrag(bearb, "Alles auswählen", [t] { t->selectAll(); }, {QKeySequence(Qt::CTRL | Qt::Key_A)});
    bearb->addSeparator();
    eintrag(bearb, "Suchen …", [&e] { e.suchfeld_zeigen(false); }, {QKeySequence(Qt::CTRL | Qt::Key_F)});
    eintrag(bearb, "Ersetzen …", [&e] { e.suchfeld_zeigen(true); }, {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F)});
    eintrag(bearb, "Weitersuchen", [&e] { e.suchen(1); }, {QKeySequence(Qt::CTRL | Qt::Key_G)});
    eintrag(bearb, "Rückwärts suchen", [&e] { e.suchen(-1); }, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G)});
    bearb->addSeparator();
    eintrag(bearb, "Zeilennummern ein/aus", [&e] { e.nummern_umschalten(); }, {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L)});
    // The function keys follow the bindings: every key of a command works, the first one is shown.
    QMenu* befehle = leiste->addMenu("Befehle");
    auto fkeys = [&belegung](Befehl b) {
        QList<QKeySequence> l;
        for (const auto& k : belegung.tasten(b)) l.push_back(taste(k));
        return l;
    };
    if (auto l = fkeys(Befehl::ansicht); !l.empty()) eintrag(befehle, "Leseansicht schließen", [&e] { e.ansicht_aktion(); }, l);
    if (auto l = fkeys(Befehl::bearbeiten); !l.empty()) eintrag(befehle, "Bearbeiten", [&e] { e.bearbeiten_an(); }, l);
}

void faden_lesen(int fd) {
    pthread_setname_np(pthread_self(), "Editor-Socket");
    leitung::Leser leser(fd);
    while (auto z = leser.naechste()) hauptfaden::posten([z = std::move(*z)] { befehl(z); });
    ::close(fd);
}

// The reading card of a large file: bytes and lines read so far, Esc or the button cancel.
struct Lesen {
    std::mutex m;
    std::string text;
    std::uint64_t zeilen = 0;
    bool fertig = false;
    std::optional<std::string> fehler;
    std::atomic<bool> abbrechen{false};
};

void gross_lesen(std::string pfad, std::shared_ptr<Lesen> l) {
    pthread_setname_np(pthread_self(), "Editor-Lesen");
    const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC);
    std::optional<std::string> fehler;
    if (fd < 0) {
        fehler = lk_vfs::IoFehler::aus_errno(errno).anzeige();
    } else {
        std::vector<char> puffer(1 << 20);
        while (!l->abbrechen) {
            const ssize_t n = ::read(fd, puffer.data(), puffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                fehler = lk_vfs::IoFehler::aus_errno(errno).anzeige();
                std::lock_guard g(l->m);
                l->text.clear();  // what was read so far is dropped
                break;
            }
            if (n == 0) break;
            std::lock_guard g(l->m);
            // Only the bytes this read gave are appended.
            l->text.append(puffer.data(), static_cast<std::size_t>(n));
            l->zeilen += static_cast<std::uint64_t>(std::count(puffer.data(), puffer.data() + n, '\n'));
        }
        ::close(fd);
    }
    std::lock_guard g(l->m);
    if (!fehler && !lk_vfs::utf8_gueltig(l->text)) fehler = "kein UTF-8-Text";
    l->fehler = fehler;
    l->fertig = true;
}

void danach(editor::Editor& e, const Aufruf& a) {
    if (a.abschnitt) e.abschnitt_zeigen(*a.abschnitt);
    if (!a.wiederherstellen) return;
    auto text = konfig::lesen(*a.wiederherstellen);
    if (!text || !lk_vfs::utf8_gueltig(*text)) {
        const std::string grund = text ? std::string("kein UTF-8-Text") : text.error().anzeige();
        dialoge::hinweis("Wiederherstellen nicht möglich", fmt::format("{}: {}", *a.wiederherstellen, grund));
        return;
    }
    e.wiederherstellen(*text);
    // This process's own snapshot first; only then do the rescued files go, so that a crash in between
    // loses nothing.
    wiederherstellung_takt();
    if (Rolle* r = ROLLE.load(); r && fs::exists(text_datei(r->id))) {
        std::error_code ec;
        fs::remove(*a.wiederherstellen, ec);
        fs::path info = *a.wiederherstellen;
        info.replace_extension("info");
        fs::remove(info, ec);
    }
}

void oeffnen_gescheitert(const std::string& text) {
    dialoge::hinweis("Öffnen nicht möglich", text);
    ende(0);
}

}  // namespace

std::optional<int> starten(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    auto aufruf = aufruf_lesen(args);
    if (!aufruf) return std::nullopt;
    static int app_argc = argc;
    static QApplication* app = new QApplication(app_argc, argv);
    QApplication::setApplicationName("Larkspan Editor");
    QApplication::setDesktopFileName("larkspan");
    if (!hauptfaden::ist_hauptfaden()) {
        std::fputs("Editor muss auf dem Hauptthread starten\n", stderr);
        return 1;
    }

    // Identity and connection.
    auto* rolle = new Rolle;
    const char* id = std::getenv("LK_EDITOR_ID");
    rolle->id = (id && *id && lk_vfs::utf8_gueltig(id) && std::string_view(id).find('/') == std::string_view::npos)
                    ? std::string(id)
                    : fmt::format("ohne-{}", ::getpid());
    int lesen = -1;
    if (const char* sock = std::getenv("LK_EDITOR_SOCKET"); sock && *sock) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un adr{};
        adr.sun_family = AF_UNIX;
        if (fd >= 0 && std::strlen(sock) < sizeof adr.sun_path) {
            std::strcpy(adr.sun_path, sock);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&adr), sizeof adr) == 0) {
                rolle->schreiben = fd;
                lesen = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            } else {
                ::close(fd);
            }
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    ROLLE = rolle;

    // Settings: appearance and function keys; unreadable settings bind no key.
    tasten::Belegung belegung;
    if (auto e = einstellungen::laden()) {
        protokoll::einstellen(e->protokoll.begrenzung().first);
        aussehen::setzen(e->aussehen);
        belegung = tasten::Belegung::aus(e->tastenbelegung);
    }

    auto* ed = new editor::Editor;
    EDITOR = ed;
    menue_bauen(*ed, belegung);
    ed->bei_gesichert = [](const std::string& p) { gesichert(p); };
    ed->bei_verworfen = [] { wiederherstellung_weg(); };
    ed->bei_ende = [] { ende(0); };

    struct stat st{};
    const Aufruf a = *aufruf;
    if (::stat(a.pfad.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > GROSS) {
        QWidget* unter = ed->lesen_beginnt(a.pfad);
        auto* karte = new QWidget(unter);
        karte->setAutoFillBackground(true);
        auto* l = new QVBoxLayout(karte);
        auto* titel = new QLabel(QString::fromStdString(fmt::format(
                                     "{} wird gelesen …", lk_vfs::utf8_reparieren(editor::sprache::dateiname(a.pfad)))),
                                 karte);
        auto* stand = new QLabel("im Editor", karte);
        auto* abbruch = new QPushButton("Abbrechen", karte);
        abbruch->setShortcut(QKeySequence(Qt::Key_Escape));
        l->addWidget(titel);
        l->addWidget(stand);
        l->addWidget(abbruch);
        karte->adjustSize();
        karte->move((unter->width() - karte->width()) / 2, (unter->height() - karte->height()) / 3);
        karte->show();
        QObject::connect(abbruch, &QPushButton::clicked, [] {
            protokoll::ausfuehrlich("Editor: Lesen abgebrochen");
            ende(0);
        });
        auto zustand = std::make_shared<Lesen>();
        ed->lesen_laeuft(true);
        std::thread(gross_lesen, a.pfad, zustand).detach();
        const auto beginn = std::chrono::steady_clock::now();
        auto* takt = new QTimer(ed);
        QObject::connect(takt, &QTimer::timeout, ed, [=] {
            std::unique_lock g(zustand->m);
            const auto s = std::chrono::duration<double>(std::chrono::steady_clock::now() - beginn).count();
            stand->setText(QString::fromStdString(fmt::format("im Editor · {} Zeilen · {} MB · {:.0f} s",
                                                              zustand->zeilen, zustand->text.size() / 1'000'000, s)));
            if (!zustand->fertig) return;
            takt->stop();
            karte->deleteLater();
            ed->lesen_laeuft(false);
            if (zustand->fehler) {
                const std::string f = fmt::format("{}: {}", a.pfad, *zustand->fehler);
                g.unlock();
                oeffnen_gescheitert(f);
            }
            std::string text = std::move(zustand->text);
            g.unlock();
            std::optional<lk_vfs::Zeitpunkt> zeit;
            struct stat jetzt{};
            if (::stat(a.pfad.c_str(), &jetzt) == 0)
                zeit = lk_vfs::Zeitpunkt{static_cast<std::int64_t>(jetzt.st_mtim.tv_sec),
                                         static_cast<std::uint32_t>(jetzt.st_mtim.tv_nsec)};
            ed->oeffnen_text(a.pfad, a.nur_lesen, text, zeit);
            danach(*ed, a);
        });
        takt->start(100);
    } else if (auto r = ed->oeffnen(a.pfad, a.nur_lesen); !r) {
        oeffnen_gescheitert(r.error());
    } else {
        danach(*ed, a);
    }
    ed->show();
    ed->zeigen();

    protokoll::ausfuehrlich(fmt::format("Editor {} (Prozess {}) für {}", rolle->id, ::getpid(), a.pfad));
    melden(fmt::format("hallo {} {}", rolle->id, ::getpid()));
    if (lesen >= 0) std::thread(faden_lesen, lesen).detach();

    auto* takt = new QTimer(ed);
    QObject::connect(takt, &QTimer::timeout, ed, [] { wiederherstellung_takt(); });
    takt->start(5000);
    return app->exec();
}

}  // namespace editorrolle
