#include "lk-app/editor/editorprozess.h"

#include <QApplication>
#include <QMainWindow>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "lk-app/editor/editorrolle.h"
#include "lk-app/editor/leitung.h"
#include "lk-app/editor/sprache.h"
#include "lk-app/editor/sprachen/yaml.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/plattform/hauptfaden.h"
#include "lk-vfs/kindprozess.h"
#include "lk-vfs/lib.h"
#include "lk-app/plattform/privatordner.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"

extern char** environ;

namespace editorprozess {

namespace fs = std::filesystem;

namespace {

std::vector<Prozess> PROZESSE;  // main thread
std::atomic<std::uint64_t> NUMMER{1};
std::string PROGRAMM;
std::chrono::milliseconds WARTEZEIT{600'000};

struct Antwort {
    std::mutex m;
    std::condition_variable cv;
    std::optional<bool> wert;
    bool zu = false;
};
std::mutex WARTEN_M;
std::map<std::uint64_t, std::pair<std::string, std::shared_ptr<Antwort>>> WARTEN;

// Children we spawned: a connection counts only when its peer is one of them. The lock is held across
// the spawn, so a child that connects at once waits until it is in the set.
std::mutex GESTARTET_M;
std::set<pid_t> GESTARTET;

// Open connections per child: the end of a child is reported only after its connection's last lines
// ("ende" above all) were handed to the main thread, so a clean end never looks like a crash.
std::mutex LESER_M;
std::condition_variable LESER_CV;
std::map<pid_t, int> LESER;

void beantworten(const std::shared_ptr<Antwort>& a, bool wert) {
    std::lock_guard l(a->m);
    a->wert = wert;
    a->cv.notify_all();
}

void faden_lesen(int fd) {
    pthread_setname_np(pthread_self(), "Editor-Lesen");
    ucred cred{};
    socklen_t n = sizeof cred;
    bool unser = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &n) == 0 && cred.uid == ::getuid();
    if (unser) {
        std::lock_guard l(GESTARTET_M);
        unser = GESTARTET.contains(cred.pid);
    }
    if (!unser) {
        protokoll::schreiben("Editor: Verbindung eines fremden Prozesses abgewiesen");
        ::close(fd);
        return;
    }
    const std::uint32_t peer = static_cast<std::uint32_t>(cred.pid);
    {
        std::lock_guard l(LESER_M);
        ++LESER[cred.pid];
    }
    std::string id;
    leitung::Leser leser(fd);
    while (auto zeile = leser.naechste()) {
        const auto [wort, rest] = leitung::wort_und_rest(*zeile);
        if (wort == "geklaert") {
            const auto g = leitung::geklaert_lesen(*zeile);
            std::shared_ptr<Antwort> a;
            {
                std::lock_guard l(WARTEN_M);
                auto it = WARTEN.find(g.nummer);
                // Only the editor that was asked may answer.
                if (it != WARTEN.end() && it->second.first == id && !id.empty()) {
                    a = it->second.second;
                    WARTEN.erase(it);
                }
            }
            if (a) beantworten(a, g.ja);
        } else if (wort == "hallo") {
            id = leitung::hallo_lesen(*zeile).id;
            const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            hauptfaden::posten([id, peer, dup] {
                // The spawned pid stays; the id must belong to the child behind this connection.
                for (auto& p : PROZESSE) {
                    if (p.id != id || p.pid != peer) continue;
                    if (p.schreiben >= 0) ::close(p.schreiben);
                    p.schreiben = dup;
                    protokoll::ausfuehrlich(fmt::format("Editor (Prozess {}) nach vorne: erlaubt", p.pid));
                    senden(p, "vorne");
                    return;
                }
                if (dup >= 0) ::close(dup);
            });
        } else {
            hauptfaden::posten([id, z = std::move(*zeile)] { meldung(id, z); });
        }
    }
    ::close(fd);
    // An editor that goes away while it is asked counts as settled.
    std::vector<std::shared_ptr<Antwort>> offen;
    {
        std::lock_guard l(WARTEN_M);
        for (auto it = WARTEN.begin(); it != WARTEN.end();) {
            if (it->second.first == id) {
                offen.push_back(it->second.second);
                it = WARTEN.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& a : offen) beantworten(a, true);
    std::lock_guard l(LESER_M);
    if (--LESER[cred.pid] <= 0) LESER.erase(cred.pid);
    LESER_CV.notify_all();
}

void faden_annehmen(int lauscher) {
    pthread_setname_np(pthread_self(), "Editor-Annahme");
    while (true) {
        const int fd = ::accept4(lauscher, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EBADF || errno == EINVAL) {
                ::close(lauscher);
                return;
            }
            continue;
        }
        try {
            std::thread(faden_lesen, fd).detach();
        } catch (...) {
            ::close(fd);
        }
    }
}

// The listener: set up at the first editor start, taken down by alle_beenden. A failure to set it up is
// logged once and stays for the rest of the run.
std::optional<fs::path> SOCKET_PFAD;
int LAUSCHER = -1;
bool LAUSCHER_FEHLT = false;

std::optional<fs::path> socket_zelle() {
    if (SOCKET_PFAD || LAUSCHER_FEHLT) return SOCKET_PFAD;
    auto fehler = [](const std::string& ort, int e, int fd) -> std::optional<fs::path> {
        protokoll::schreiben(fmt::format("Editor: Socket {} geht nicht: {}", ort, lk_vfs::IoFehler::aus_errno(e).anzeige()));
        if (fd >= 0) ::close(fd);
        LAUSCHER_FEHLT = true;
        return std::nullopt;
    };
    auto o = privatordner::pfad();
    if (!o) return fehler("(privater Ordner)", o.error().code ? o.error().code : EACCES, -1);
    const fs::path p = *o / fmt::format("larkspan-editor-{}.sock", ::getpid());
    ::unlink(p.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fehler(p.string(), errno, -1);
    sockaddr_un adr{};
    adr.sun_family = AF_UNIX;
    if (p.string().size() >= sizeof adr.sun_path) return fehler(p.string(), ENAMETOOLONG, fd);
    std::strcpy(adr.sun_path, p.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&adr), sizeof adr) != 0 || ::listen(fd, 16) != 0)
        return fehler(p.string(), errno, fd);
    try {
        std::thread(faden_annehmen, fd).detach();
    } catch (...) {
        return fehler(p.string(), EAGAIN, fd);
    }
    LAUSCHER = fd;
    SOCKET_PFAD = p;
    return SOCKET_PFAD;
}

void startfehler(const std::string& nachricht) {
    dialoge::hinweis("Editor startet nicht", nachricht);
}

void nach_vorne() {
    mit_controller([](Controller& c) {
        if (QWidget* w = c.fenster()) {
            w->raise();
            w->activateWindow();
        }
    });
}

std::string name_von(std::string_view pfad) { return lk_vfs::utf8_reparieren(editor::sprache::dateiname(pfad)); }

}  // namespace

const std::vector<Prozess>& prozesse() { return PROZESSE; }
void programm_setzen(std::string pfad) { PROGRAMM = std::move(pfad); }
void wartezeit_setzen(std::chrono::milliseconds zeit) { WARTEZEIT = zeit; }

bool gleich(std::string_view a, std::string_view b) { return lk_vfs::gleiche_datei(a, b); }

bool senden(Prozess& p, std::string_view text) {
    if (p.schreiben < 0) return false;
    if (leitung::schreiben(p.schreiben, text)) return true;
    ::close(p.schreiben);
    p.schreiben = -1;
    return false;
}

void oeffnen(const std::string& pfad, bool nur_lesen, const std::optional<yaml_baum::Pfad>& abschnitt) {
    for (auto& p : PROZESSE) {
        if (p.ende_erhalten || !gleich(p.pfad, pfad)) continue;
        if (p.schreiben < 0) return;  // still starting: no second editor
        protokoll::ausfuehrlich(fmt::format("Editor (Prozess {}) nach vorne: erlaubt", p.pid));
        senden(p, nur_lesen ? "zeigen" : "bearbeiten");
        if (abschnitt) senden(p, fmt::format("abschnitt {}", leitung::abschnitt_text(*abschnitt)));
        return;
    }
    starten(pfad, nur_lesen, abschnitt, std::nullopt);
}

void starten(const std::string& pfad, bool nur_lesen, const std::optional<yaml_baum::Pfad>& abschnitt,
             const std::optional<std::string>& schnappschuss) {
    const auto sock = socket_zelle();
    if (!sock) return startfehler("Der Editor braucht eine Verbindung zu Larkspan; Einzelheiten im Protokoll.");
    std::string programm = PROGRAMM;
    // The file that is started: this process's own image, through its link, even after an update replaced
    // or removed the program file (its name then ends in " (deleted)" and starting it by name fails, which
    // read as if the user's file were missing); the editor then also speaks this file manager's lines.
    std::string bild = PROGRAMM;
    if (programm.empty()) {
        std::error_code ec;
        programm = fs::read_symlink("/proc/self/exe", ec).string();
        if (ec) return startfehler(fmt::format("Programmpfad unbekannt: {}", lk_vfs::IoFehler::aus_errno(ec.value()).anzeige()));
        bild = "/proc/self/exe";
    }
    const std::string id = fmt::format("{}-{}", ::getpid(), NUMMER.fetch_add(1));
    std::vector<std::string> args{programm, "--editor", pfad};
    if (nur_lesen) args.push_back("--nur-lesen");
    if (abschnitt) {
        args.push_back("--abschnitt");
        args.push_back(leitung::abschnitt_text(*abschnitt));
    }
    if (schnappschuss) {
        args.push_back("--wiederherstellen");
        args.push_back(*schnappschuss);
    }
    std::vector<std::string> umgebung;
    // An editor may read a document into a tree of hundreds of megabytes: its heap in huge pages takes
    // one page fault per 2 MiB instead of one per 4 KiB (which on a virtual machine cost a third of
    // the read). The C library reads this setting only when a process starts.
    std::string tunables = "glibc.malloc.hugetlb=1";
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        if (v.starts_with("LK_EDITOR_SOCKET=") || v.starts_with("LK_EDITOR_ID=")) continue;
        if (v.starts_with("GLIBC_TUNABLES=")) {
            const std::string_view eigene = v.substr(v.find('=') + 1);
            if (eigene.find("glibc.malloc.hugetlb") == std::string_view::npos) {
                if (!eigene.empty()) tunables = fmt::format("{}:{}", eigene, tunables);
            } else {
                tunables = eigene;
            }
            continue;
        }
        umgebung.emplace_back(v);
    }
    umgebung.push_back("GLIBC_TUNABLES=" + tunables);
    umgebung.push_back("LK_EDITOR_SOCKET=" + sock->string());
    umgebung.push_back("LK_EDITOR_ID=" + id);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : umgebung) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    kindprozess::Attribute attr;
    pid_t kind = 0;
    int rc = 0;
    {
        std::lock_guard l(GESTARTET_M);
        rc = ::posix_spawn(&kind, bild.c_str(), &fa, attr.zeiger(), argv.data(), envp.data());
        if (rc == 0) GESTARTET.insert(kind);
    }
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return startfehler(fmt::format("{}: {}", pfad, lk_vfs::IoFehler::aus_errno(rc).anzeige()));
    protokoll::ausfuehrlich(fmt::format("Editor {} gestartet (Prozess {}) für {}", id, kind, pfad));
    PROZESSE.push_back(Prozess{id, pfad, static_cast<std::uint32_t>(kind), -1, false});
    std::thread([id, kind] {
        pthread_setname_np(pthread_self(), "Editor-Warten");
        int status = 0;
        pid_t r;
        do r = ::waitpid(kind, &status, 0);
        while (r < 0 && errno == EINTR);
        std::string text;
        bool erfolg = false;
        if (r < 0) text = lk_vfs::IoFehler::aus_errno(errno).anzeige();
        else if (WIFEXITED(status)) text = fmt::format("Status {}", WEXITSTATUS(status)), erfolg = status == 0;
        else if (WIFSIGNALED(status)) text = fmt::format("Signal {}", WTERMSIG(status));
        else text = fmt::format("Status {}", status);
        {
            std::lock_guard l(GESTARTET_M);
            GESTARTET.erase(kind);
        }
        {
            std::unique_lock l(LESER_M);
            LESER_CV.wait_for(l, std::chrono::seconds(2), [kind] { return !LESER.contains(kind); });
        }
        hauptfaden::posten([id, erfolg, text] { beendet(id, erfolg, text); });
    }).detach();
}

void meldung(const std::string& id, const std::string& zeile) {
    const auto [wort, rest] = leitung::wort_und_rest(zeile);
    if (wort == "gesichert") {
        protokoll::ausfuehrlich(fmt::format("Editor {}: {} gesichert", id, rest));
        // After "Sichern unter …" the window shows another file: the table follows it, so that F4 on that
        // file finds this editor and a crash offers its text for that file, not for the one it came from.
        // Only a file that is there counts (a name with a line feed arrives with a blank in its place), and
        // not the settings or favourites, which an editor also reports when it wrote them for another file
        // (a remembered language).
        const auto inhalt = editor::sprachen::yaml::inhalt_fuer(rest);
        std::error_code ec;
        if (inhalt == editor::sprachen::yaml::Gewoehnlich && fs::is_regular_file(rest, ec))
            for (auto& p : PROZESSE)
                if (p.id == id && !gleich(p.pfad, rest)) p.pfad = std::string(rest);
        if (inhalt == editor::sprachen::yaml::Einstellungen)
            mit_controller([](Controller& c) { c.einstellungen_anwenden(); });
        else if (inhalt == editor::sprachen::yaml::Favoriten)
            mit_controller([](Controller& c) { c.favoriten_laden(); });
    } else if (wort == "ungerettet") {
        for (auto& p : PROZESSE)
            if (p.id == id) p.ungerettet = rest == "ja";
    } else if (wort == "ende") {
        for (auto& p : PROZESSE)
            if (p.id == id) {
                p.ende_erhalten = true;
                break;
            }
    } else {
        protokoll::ausfuehrlich(fmt::format("Editor {}: unbekannte Zeile „{}“", id, zeile));
    }
}

void beendet(const std::string& id, bool erfolg, const std::string& text) {
    auto it = std::find_if(PROZESSE.begin(), PROZESSE.end(), [&](const Prozess& p) { return p.id == id; });
    if (it == PROZESSE.end()) return;
    Prozess p = *it;
    PROZESSE.erase(it);
    if (p.schreiben >= 0) ::close(p.schreiben);
    if (erfolg && p.ende_erhalten) return;
    protokoll::schreiben(fmt::format("Editor für {} unerwartet beendet ({})", p.pfad, text));
    const fs::path schnappschuss = editorrolle::text_datei(id);
    std::error_code ec;
    if (fs::is_regular_file(schnappschuss, ec))
        return absturz_fragen(name_von(p.pfad), p.pfad, schnappschuss, p.ungerettet);
    mit_controller([&](Controller& c) {
        // Without a snapshot there were no unsaved changes, unless the editor said it could not keep them.
        if (p.ungerettet)
            return c.melden(fmt::format("Der Editor für „{}“ wurde unerwartet beendet; seine ungesicherten Änderungen "
                                        "ließen sich nicht retten (keine Sicherungskopie). Die Datei selbst ist unverändert.",
                                        name_von(p.pfad)));
        c.status(1, fmt::format("Der Editor für „{}“ wurde unerwartet beendet; es gab keine ungesicherten Änderungen",
                                name_von(p.pfad)));
    });
}

bool alle_klaeren() {
    std::vector<std::string> ids;
    for (const auto& p : PROZESSE)
        if (!p.ende_erhalten) ids.push_back(p.id);
    for (const auto& id : ids) {
        const std::uint64_t nummer = NUMMER.fetch_add(1);
        auto antwort = std::make_shared<Antwort>();
        {
            std::lock_guard l(WARTEN_M);
            WARTEN[nummer] = {id, antwort};
        }
        auto it = std::find_if(PROZESSE.begin(), PROZESSE.end(), [&](const Prozess& p) { return p.id == id; });
        if (it == PROZESSE.end() || !senden(*it, fmt::format("klaeren {}", nummer))) {
            std::lock_guard l(WARTEN_M);
            WARTEN.erase(nummer);
            continue;
        }
        const pid_t pid = static_cast<pid_t>(it->pid);
        const auto beginn = std::chrono::steady_clock::now();
        std::unique_lock l(antwort->m);
        while (true) {
            if (antwort->cv.wait_for(l, std::chrono::seconds(1), [&] { return antwort->wert.has_value(); })) break;
            if (std::chrono::steady_clock::now() - beginn > WARTEZEIT) {
                antwort->wert = false;
                break;
            }
            // A child that died but is not reaped yet still answers signal 0; a zombie counts as gone.
            if (::kill(pid, 0) != 0) {
                antwort->wert = true;
                break;
            }
            char pfad[64];
            std::snprintf(pfad, sizeof pfad, "/proc/%d/stat", pid);
            if (FILE* f = std::fopen(pfad, "r")) {
                char zustand = 0;
                const int n = std::fscanf(f, "%*d (%*[^)]) %c", &zustand);
                std::fclose(f);
                if (n == 1 && zustand == 'Z') {
                    antwort->wert = true;
                    break;
                }
            }
        }
        const bool ja = *antwort->wert;
        l.unlock();
        {
            std::lock_guard w(WARTEN_M);
            WARTEN.erase(nummer);
        }
        if (!ja) {
            nach_vorne();
            return false;
        }
    }
    return true;
}

void alle_beenden() {
    for (auto& p : PROZESSE) senden(p, "beenden");
    if (SOCKET_PFAD) {
        ::unlink(SOCKET_PFAD->c_str());
        ::shutdown(LAUSCHER, SHUT_RDWR);  // the accept thread ends
        SOCKET_PFAD.reset();
    }
}

void absturz_fragen(const std::string& name, const std::string& pfad, const fs::path& schnappschuss,
                    bool spaeter_ungerettet) {
    nach_vorne();
    std::string zeit;
    struct stat st{};
    if (::stat(schnappschuss.c_str(), &st) == 0) {
        std::tm tm{};
        if (::localtime_r(&st.st_mtime, &tm)) zeit = fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
    }
    dialoge::Dialogfrage f;
    f.titel = fmt::format("Der Editor für „{}“ wurde unerwartet beendet", name);
    f.nachricht = spaeter_ungerettet
                      ? fmt::format("Ungesicherte Änderungen an „{}“ sind bis zum Stand {} gerettet; spätere ließen sich "
                                    "nicht retten (keine Sicherungskopie). Die Datei selbst ist unverändert.",
                                    lk_vfs::utf8_reparieren(pfad), zeit)
                      : fmt::format("Ungesicherte Änderungen an „{}“ sind gerettet (Stand {}, höchstens 5 Sekunden vor "
                                    "dem Ende). Die Datei selbst ist unverändert.",
                                    lk_vfs::utf8_reparieren(pfad), zeit);
    f.knoepfe = {"Mit Änderungen wieder öffnen", "Änderungen verwerfen"};
    if (dialoge::fragen(f).knopf == 0) return starten(pfad, false, std::nullopt, schnappschuss.string());
    fs::path info = schnappschuss;
    info.replace_extension("info");
    ::unlink(schnappschuss.c_str());
    ::unlink(info.c_str());
}

void verwaiste_anbieten() {
    std::error_code ec;
    fs::directory_iterator it(editorrolle::ordner(), ec);
    if (ec) return;
    std::vector<fs::path> infos;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->path().extension() == ".info") infos.push_back(it->path());
    }
    for (const auto& info : infos) {
        auto text = konfig::lesen(info);
        if (!text) continue;
        const auto [pid, pfad] = editorrolle::info_lesen(*text);
        if (pid > 0 && ::kill(pid, 0) == 0) continue;  // that editor still runs
        fs::path schnappschuss = info;
        schnappschuss.replace_extension("text");
        if (pfad && fs::is_regular_file(schnappschuss, ec)) {
            protokoll::schreiben(fmt::format("Gerettete Editor-Fassung für {} gefunden", *pfad));
            absturz_fragen(name_von(*pfad), *pfad, schnappschuss);
            continue;
        }
        ::unlink(info.c_str());
    }
}

}  // namespace editorprozess
