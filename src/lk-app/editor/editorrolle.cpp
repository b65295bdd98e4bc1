#include "lk-app/editor/editorrolle.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>

#include <fcntl.h>
#include <malloc.h>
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
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "lk-app/archive/archivkarte.h"
#include "lk-app/aussehen/aussehen_stand.h"
#include "lk-app/editor/editor.h"
#include "lk-app/editor/grossansicht.h"
#include "lk-app/editor/textlager.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/fehlersuche.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/einstellungen/tasten.h"
#include "lk-app/plattform/freigeben.h"
#include "lk-app/plattform/hauptfaden.h"
#include "lk-app/plattform/qt_deutsch.h"
#include "lk-app/plattform/texte.h"
#include "lk-app/plattform/version.h"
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
// The change count of the snapshot handed to the writer and not yet heard of (0: none).
std::uint64_t UNTERWEGS = 0;
// What waits for a snapshot of at least that change count (or for its removal).
std::vector<std::pair<std::uint64_t, std::function<void()>>> NACH_SCHNAPPSCHUSS;
// The file manager was told that unsaved changes have no snapshot ("ungerettet ja"), so that a crash is not
// reported as one without unsaved changes.
bool UNGERETTET = false;
// The window said once that a text this long gets no snapshot.
bool GEWARNT = false;

void ungerettet(bool an) {
    if (an == UNGERETTET) return;
    UNGERETTET = an;
    melden(an ? "ungerettet ja" : "ungerettet nein");
}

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
    // Ended by the file manager, the window keeps its frame as when it is closed.
    if (EDITOR && hauptfaden::ist_hauptfaden()) EDITOR->rahmen_sichern();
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
        // A change the form is still making is waited for: the answer may come later.
        EDITOR->aenderungen_klaeren([nummer = std::string(rest)](bool ja) {
            melden(fmt::format("geklaert {} {}", nummer, ja ? "ja" : "nein"));
        });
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

namespace {

// The snapshot writer: a thread of its own writes the text of the job last handed to it, so that the window
// never waits for the copy of a long text nor for the disk (a snapshot of 50 MB held it a second and more). One
// write at a time; a job that waits is replaced by a newer one, a write under way is finished (it is newer than
// what lies on disk). Each job belongs to a round, and a removal starts a new one: a write of an older round never
// gives its file the real name. The round is checked, and the names given, under the lock that the removal
// takes, so that after a removal nothing of the old round can appear; the lock is never held while the text
// itself is written.
struct Kopieauftrag {
    std::uint64_t runde = 0;
    fs::path text, info;
    std::string info_inhalt;
    editor::Sicherungsbild bild;
};

enum class Kopieausgang { geschrieben, fehler, zu_lang, verworfen };

std::mutex KOPIE_NAHT_M;
std::function<void()> KOPIE_NAHT;

void kopie_fertig(std::uint64_t runde, std::uint64_t aenderungen, Kopieausgang aus, std::string grund);

class Kopierer {
public:
    ~Kopierer() {
        {
            std::lock_guard g(m_);
            halt_ = true;
        }
        cv_.notify_all();
        if (faden_.joinable()) faden_.join();
    }

    std::uint64_t runde() {
        std::lock_guard g(m_);
        return runde_;
    }

    // Hands over a job of the current round; false when no thread could be started for it.
    bool geben(Kopieauftrag a) {
        std::lock_guard g(m_);
        if (!faden_.joinable()) {
            try {
                faden_ = std::thread([this] {
                    pthread_setname_np(pthread_self(), "Editor-Kopie");
                    laufen();
                });
            } catch (const std::system_error&) {
                return false;
            }
        }
        naechster_ = std::move(a);
        cv_.notify_all();
        return true;
    }

    // A new round: the job that waits goes, a write under way never gets its real name, and the files go (with
    // their temporary names: a process that ends right after this leaves nothing half written).
    void weg(const std::vector<fs::path>& dateien) {
        std::optional<Kopieauftrag> alt;
        {
            std::lock_guard g(m_);
            ++runde_;
            alt = std::move(naechster_);
            naechster_.reset();
            for (const fs::path& p : dateien) {
                ::unlink(p.c_str());
                ::unlink((p.string() + ".tmp").c_str());
            }
        }
        // A long text's pieces that only the job held are let go elsewhere.
        if (alt) plattform::anderswo_freigeben(std::move(alt), "Kopie-Weg");
    }

    void abwarten() {
        std::unique_lock g(m_);
        cv_.wait(g, [this] { return !naechster_ && !arbeitet_; });
    }

private:
    void laufen() {
        for (;;) {
            std::unique_lock g(m_);
            cv_.wait(g, [this] { return halt_ || naechster_; });
            if (halt_) return;
            Kopieauftrag a = std::move(*naechster_);
            naechster_.reset();
            arbeitet_ = true;
            g.unlock();
            std::string grund;
            const Kopieausgang aus = schreiben(a, grund);
            hauptfaden::posten([runde = a.runde, n = a.bild.aenderungen, aus, grund] { kopie_fertig(runde, n, aus, grund); });
            a = Kopieauftrag{};  // the text's pieces go here, not on the window's thread
            g.lock();
            arbeitet_ = false;
            g.unlock();
            cv_.notify_all();
        }
    }

    Kopieausgang schreiben(const Kopieauftrag& a, std::string& grund) {
        const auto gescheitert = [&grund](int fehler) {
            grund = std::system_category().message(fehler);
            return Kopieausgang::fehler;
        };
        std::string halter;
        const std::vector<std::string_view> stuecke = a.bild.bytes(halter);
        std::size_t groesse = 0;
        for (const auto s : stuecke) groesse += s.size();
        if (groesse > SCHNAPPSCHUSS_GRENZE) return Kopieausgang::zu_lang;
        if (!ordner_anlegen()) return gescheitert(errno ? errno : EACCES);
        const fs::path tmp = a.text.string() + ".tmp";
        int fd = -1;
        {
            std::lock_guard g(m_);
            if (a.runde != runde_) return Kopieausgang::verworfen;
            ::unlink(tmp.c_str());
            fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        }
        if (fd < 0) return gescheitert(errno);
        int fehler = 0;
        for (std::string_view s : stuecke) {
            while (!s.empty() && fehler == 0) {
                const ssize_t n = ::write(fd, s.data(), s.size());
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) fehler = n < 0 ? errno : ENOSPC;
                else s.remove_prefix(static_cast<std::size_t>(n));
            }
        }
        if (::close(fd) != 0 && fehler == 0) fehler = errno;
        {
            std::function<void()> naht;
            {
                std::lock_guard g(KOPIE_NAHT_M);
                naht = KOPIE_NAHT;
            }
            if (naht && fehler == 0) naht();
        }
        std::lock_guard g(m_);
        // Removed meanwhile: the removal took the temporary file too, and no other can have come since.
        if (a.runde != runde_) return Kopieausgang::verworfen;
        if (fehler == 0 && ::rename(tmp.c_str(), a.text.c_str()) != 0) fehler = errno;
        if (fehler != 0) {
            ::unlink(tmp.c_str());
            return gescheitert(fehler);
        }
        if (!datei_schreiben(a.info, a.info_inhalt)) return gescheitert(errno ? errno : EIO);
        return Kopieausgang::geschrieben;
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::optional<Kopieauftrag> naechster_;
    std::uint64_t runde_ = 1;
    bool arbeitet_ = false, halt_ = false;
    std::thread faden_;
};

Kopierer& kopierer() {
    static Kopierer s;
    return s;
}

}  // namespace

namespace {

// Unsaved changes of a text beyond the limit: no snapshot holds them (an older one stays as it is). The file
// manager hears it, and the window says it once.
void zu_lang_fuer_kopie() {
    ungerettet(true);
    if (GEWARNT) return;
    GEWARNT = true;
    EDITOR->melden_status("Keine Sicherungskopie: Text länger als 100 MiB",
                          texte::linux_form("Keine Sicherungskopie: Der Text ist länger als 100 MiB. Ungesicherte "
                                            "Änderungen gehen verloren, wenn der Editor abstürzt; Sichern (⌘S) "
                                            "bewahrt sie."));
}

}  // namespace

namespace {

// What waits for snapshots up to `aenderungen` (all of it: 0) runs now.
void nach_schnappschuss(std::uint64_t aenderungen) {
    std::vector<std::function<void()>> jetzt;
    std::erase_if(NACH_SCHNAPPSCHUSS, [&](auto& w) {
        if (aenderungen != 0 && w.first > aenderungen) return false;
        jetzt.push_back(std::move(w.second));
        return true;
    });
    for (auto& f : jetzt) f();
}

// The writer's word on a job, on the window's thread. A job of an older round was removed meanwhile.
void kopie_fertig(std::uint64_t runde, std::uint64_t aenderungen, Kopieausgang aus, std::string grund) {
    if (!ROLLE.load() || !EDITOR || runde != kopierer().runde()) return;
    if (UNTERWEGS == aenderungen) UNTERWEGS = 0;
    switch (aus) {
    case Kopieausgang::geschrieben:
        GESCHRIEBEN = aenderungen;
        ungerettet(false);
        nach_schnappschuss(aenderungen);
        break;
    case Kopieausgang::fehler:
        protokoll::schreiben(fmt::format("Editor: Wiederherstellung nicht geschrieben: {} ({})", grund, ordner().string()));
        ungerettet(true);
        break;
    case Kopieausgang::zu_lang: zu_lang_fuer_kopie(); break;
    case Kopieausgang::verworfen: break;
    }
}

}  // namespace

void wiederherstellung_takt(std::function<void()> danach) {
    Rolle* r = ROLLE.load();
    if (!r || !EDITOR) return;
    if (!EDITOR->geaendert()) return ungerettet(false);
    const std::uint64_t n = EDITOR->aenderungen();
    if (danach) NACH_SCHNAPPSCHUSS.emplace_back(n, std::move(danach));
    if (n == GESCHRIEBEN) return nach_schnappschuss(n);  // the snapshot holds them
    if (n == UNTERWEGS) return;                          // the writer has them
    // A text with more UTF-16 units than the limit has more bytes too: not taken only to be dropped.
    if (static_cast<std::size_t>(EDITOR->textfeld()->document()->characterCount()) > SCHNAPPSCHUSS_GRENZE + 1)
        return zu_lang_fuer_kopie();
    if (const editor::Grossansicht* g = EDITOR->lagerfeld(); g && g->lager().groesse() > SCHNAPPSCHUSS_GRENZE)
        return zu_lang_fuer_kopie();
    auto b = EDITOR->ungesichert_bild();
    if (!b || b->aenderungen == GESCHRIEBEN) return;
    if (!b->dokument && b->teile.groesse > SCHNAPPSCHUSS_GRENZE) return zu_lang_fuer_kopie();
    UNTERWEGS = b->aenderungen;
    Kopieauftrag a{kopierer().runde(), text_datei(r->id), info_datei(r->id), info_text(::getpid(), EDITOR->pfad()), std::move(*b)};
    if (!kopierer().geben(std::move(a))) {
        UNTERWEGS = 0;
        protokoll::schreiben(fmt::format("Editor: Wiederherstellung nicht geschrieben: kein Faden ({})", ordner().string()));
        ungerettet(true);
    }
}

void wiederherstellung_weg() {
    Rolle* r = ROLLE.load();
    if (!r) return;
    kopierer().weg({text_datei(r->id), info_datei(r->id)});
    GESCHRIEBEN = 0;
    UNTERWEGS = 0;
    ungerettet(false);
    // The changes are settled: nothing waits for a snapshot of them any more.
    nach_schnappschuss(0);
}

namespace {

// The window's saves and discards reach the role: a save is reported and, like a discard, removes the snapshot.
void rolle_anbinden(editor::Editor& e) {
    e.bei_gesichert = [](const std::string& p) { gesichert(p); };
    e.bei_verworfen = [] { wiederherstellung_weg(); };
}

}  // namespace

namespace naht {
void setzen(editor::Editor* e, std::string id, int schreiben) {
    static Rolle rolle;
    // What the writer still does belongs to the role that goes.
    kopierer().abwarten();
    kopierer().weg({});
    EDITOR = e;
    GESCHRIEBEN = UNTERWEGS = 0;
    NACH_SCHNAPPSCHUSS.clear();
    UNGERETTET = GEWARNT = false;
    if (!e) {
        ROLLE = nullptr;
        return;
    }
    rolle_anbinden(*e);
    rolle.id = std::move(id);
    rolle.schreiben = schreiben;
    ROLLE = &rolle;
}

void beim_schreiben(std::function<void()> f) {
    std::lock_guard g(KOPIE_NAHT_M);
    KOPIE_NAHT = std::move(f);
}

void schreiber_abwarten() {
    kopierer().abwarten();
    // Its word is posted to the window's thread.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
}  // namespace naht

void speicher_behalten() {
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

// ------------------------------------------------------------------------------------------------------
// Menu bar

namespace {

// The focused line edit of the window (search or replacement field) takes the editing items; otherwise
// the text does.
QLineEdit* feld_im_fokus(editor::Editor& e) {
    auto* f = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return f && f->window() == &e ? f : nullptr;
}

enum class Bearbeitung { widerrufen, wiederholen, ausschneiden, kopieren, einsetzen, alles };

bool geht(editor::Editor& e, Bearbeitung b) {
    // Undo and redo go where the focus is (the window knows the form's history and the table's text).
    if (b == Bearbeitung::widerrufen || b == Bearbeitung::wiederholen)
        return e.rueckgaengig_moeglich(b == Bearbeitung::widerrufen);
    const bool ablage_text = QGuiApplication::clipboard() && !QGuiApplication::clipboard()->text().isEmpty();
    if (QLineEdit* f = feld_im_fokus(e)) {
        switch (b) {
        case Bearbeitung::widerrufen: return f->isUndoAvailable();
        case Bearbeitung::wiederholen: return f->isRedoAvailable();
        case Bearbeitung::ausschneiden: return f->hasSelectedText() && !f->isReadOnly();
        case Bearbeitung::kopieren: return f->hasSelectedText();
        case Bearbeitung::einsetzen: return ablage_text && !f->isReadOnly();
        case Bearbeitung::alles: return true;
        }
    }
    if (const editor::Grossansicht* g = e.lagerfeld()) {
        const bool frei = g->bearbeitbar();
        switch (b) {
        case Bearbeitung::widerrufen: return frei && g->lager().kann_rueckgaengig();
        case Bearbeitung::wiederholen: return frei && g->lager().kann_wiederholen();
        case Bearbeitung::ausschneiden: return frei && g->hat_auswahl();
        case Bearbeitung::kopieren: return g->hat_auswahl();
        case Bearbeitung::einsetzen: return frei && ablage_text;
        case Bearbeitung::alles: return true;
        }
    }
    QPlainTextEdit* t = e.textfeld();
    const bool frei = !t->isReadOnly();
    switch (b) {
    case Bearbeitung::widerrufen: return frei && t->document()->isUndoAvailable();
    case Bearbeitung::wiederholen: return frei && t->document()->isRedoAvailable();
    case Bearbeitung::ausschneiden: return frei && t->textCursor().hasSelection();
    case Bearbeitung::kopieren: return t->textCursor().hasSelection();
    case Bearbeitung::einsetzen: return frei && ablage_text;
    case Bearbeitung::alles: return true;
    }
    return false;
}

// The line edits and the text have the same editing slots.
template <class Feld>
void tun(Feld* f, Bearbeitung b) {
    switch (b) {
    case Bearbeitung::widerrufen: f->undo(); break;
    case Bearbeitung::wiederholen: f->redo(); break;
    case Bearbeitung::ausschneiden: f->cut(); break;
    case Bearbeitung::kopieren: f->copy(); break;
    case Bearbeitung::einsetzen: f->paste(); break;
    case Bearbeitung::alles: f->selectAll(); break;
    }
}

// A long text's light view has its own words for them.
void tun(editor::Grossansicht* g, Bearbeitung b) {
    switch (b) {
    case Bearbeitung::widerrufen: g->rueckgaengig(); break;
    case Bearbeitung::wiederholen: g->wiederholen(); break;
    case Bearbeitung::ausschneiden: g->ausschneiden(); break;
    case Bearbeitung::kopieren: g->kopieren(); break;
    case Bearbeitung::einsetzen: g->einsetzen(); break;
    case Bearbeitung::alles: g->alles_waehlen(); break;
    }
}

void ausfuehren(editor::Editor& e, Bearbeitung b) {
    if (b == Bearbeitung::widerrufen || b == Bearbeitung::wiederholen) {
        e.rueckgaengig(b == Bearbeitung::widerrufen);
        return;
    }
    // A key of an item that is not possible now beeps, as a disabled menu item would.
    if (!geht(e, b)) {
        QApplication::beep();
        return;
    }
    if (QLineEdit* f = feld_im_fokus(e)) tun(f, b);
    else if (editor::Grossansicht* g = e.lagerfeld()) tun(g, b);
    else tun(e.textfeld(), b);
}

QKeySequence taste(const tasten::Taste& t) {
    int mod = 0;
    if (t.zusatz == tasten::Zusatz::Umschalt) mod = Qt::SHIFT;
    if (t.zusatz == tasten::Zusatz::Alt) mod = Qt::ALT;
    return QKeySequence(mod | (Qt::Key_F1 + static_cast<int>(t.nummer) - 1));
}

}  // namespace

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
    // Items are checked when their menu opens; afterwards they are enabled again, so that their keys stay
    // live and check for themselves (saving a locked window beeps).
    QObject::connect(ablage, &QMenu::aboutToShow, &e, [&e, sichern] { sichern->setEnabled(!e.nur_lesen()); });
    QObject::connect(ablage, &QMenu::aboutToHide, &e, [sichern] { sichern->setEnabled(true); });
    QMenu* bearb = leiste->addMenu("Bearbeiten");
    std::vector<std::pair<QAction*, Bearbeitung>> pruefen;
    auto bearbeitung = [&](const char* titel, Bearbeitung b, QKeySequence k) {
        pruefen.emplace_back(eintrag(bearb, titel, [&e, b] { ausfuehren(e, b); }, {k}), b);
    };
    bearbeitung("Widerrufen", Bearbeitung::widerrufen, QKeySequence(Qt::CTRL | Qt::Key_Z));
    bearbeitung("Wiederholen", Bearbeitung::wiederholen, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    bearb->addSeparator();
    bearbeitung("Ausschneiden", Bearbeitung::ausschneiden, QKeySequence(Qt::CTRL | Qt::Key_X));
    bearbeitung("Kopieren", Bearbeitung::kopieren, QKeySequence(Qt::CTRL | Qt::Key_C));
    bearbeitung("Einsetzen", Bearbeitung::einsetzen, QKeySequence(Qt::CTRL | Qt::Key_V));
    bearbeitung("Alles auswählen", Bearbeitung::alles, QKeySequence(Qt::CTRL | Qt::Key_A));
    QObject::connect(bearb, &QMenu::aboutToShow, &e, [&e, pruefen] {
        for (auto [a, b] : pruefen) a->setEnabled(geht(e, b));
    });
    QObject::connect(bearb, &QMenu::aboutToHide, &e, [pruefen] {
        for (auto [a, b] : pruefen) a->setEnabled(true);
    });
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

// ------------------------------------------------------------------------------------------------------
// Large files

void lesen(const std::string& pfad, std::uint64_t groesse, Lesen& l) {
    std::expected<std::string, std::string> ergebnis{std::string()};
    // The window counts places in 32 bits: a longer file is refused, before it is read or once it has grown.
    const std::string zu_gross = std::string("zu groß für den Editor (höchstens ") + editor::LAENGSTER_TEXT_WORTE + ")";
    const int fd = groesse > editor::LAENGSTER_TEXT ? -1 : ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC);
    if (groesse > editor::LAENGSTER_TEXT) {
        ergebnis = std::unexpected(zu_gross);
    } else if (fd < 0) {
        ergebnis = std::unexpected(lk_vfs::IoFehler::aus_errno(errno).anzeige());
    } else {
        std::string& text = *ergebnis;
        text.reserve(groesse);
        std::vector<char> stueck(1 << 20, '\0');
        for (;;) {
            const ssize_t n = ::read(fd, stueck.data(), stueck.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ergebnis = std::unexpected(lk_vfs::IoFehler::aus_errno(errno).anzeige());  // what was read goes
                break;
            }
            if (n == 0) break;
            l.zeilen += static_cast<std::uint64_t>(std::count(stueck.data(), stueck.data() + n, '\n'));
            // Only the bytes this read gave.
            text.append(stueck.data(), static_cast<std::size_t>(n));
            l.bytes = text.size();
            if (text.size() > editor::LAENGSTER_TEXT) {
                ergebnis = std::unexpected(zu_gross);
                break;
            }
        }
    }
    // The check and the line starts (here rather than on the main thread, which would wait for them), in one pass.
    if (ergebnis) {
        if (auto z = editor::zeilen_wenn_utf8(*ergebnis)) l.anfaenge = std::move(*z);
        else ergebnis = std::unexpected(std::string("kein UTF-8-Text"));
    }
    {
        std::lock_guard g(l.m);
        l.ergebnis = std::move(ergebnis);
    }
    if (fd >= 0) ::close(fd);
}

void gross_oeffnen(editor::Editor& e, const Aufruf& a, std::uint64_t groesse,
                   std::function<void(std::optional<std::string>)> fertig, std::function<void()> abbrechen) {
    QWidget* unter = e.lesen_beginnt(a.pfad);
    e.lesen_laeuft(true);
    std::shared_ptr<archivkarte::Karte> karte = archivkarte::Karte::neu(
        unter, lk_vfs::utf8_reparieren(editor::sprache::dateiname(a.pfad)), std::string("im Editor"), std::move(abbrechen));
    if (karte) {
        karte->einzahl = "Zeile";
        karte->mehrzahl = "Zeilen";
        karte->esc_abbricht();
    }
    auto l = std::make_shared<Lesen>();
    try {
        std::thread([pfad = a.pfad, groesse, l] {
            pthread_setname_np(pthread_self(), "Editor-Lesen");
            lesen(pfad, groesse, *l);
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the card stays until the user cancels.
    }
    const auto beginn = std::chrono::steady_clock::now();
    auto gezeigt = std::make_shared<std::chrono::steady_clock::time_point>(beginn);
    auto* takt = new QTimer(&e);
    QObject::connect(takt, &QTimer::timeout, &e, [&e, takt, karte, l, a, groesse, beginn, gezeigt, fertig]() mutable {
        std::optional<std::expected<std::string, std::string>> ergebnis;
        {
            std::lock_guard g(l->m);
            ergebnis.swap(l->ergebnis);
        }
        // The card is drawn anew ten times a second at most: each drawing is time the reading does not get.
        // (It holds no share of the card: dropping `karte` below takes the card away at once.)
        const auto zeigen = [k = karte.get(), l, groesse, beginn, gezeigt](std::uint64_t bytes) {
            const auto jetzt = std::chrono::steady_clock::now();
            if (!k || jetzt - *gezeigt < std::chrono::milliseconds(100)) return;
            *gezeigt = jetzt;
            k->setzen(bytes, groesse, l->zeilen, std::chrono::duration<double>(jetzt - beginn).count());
        };
        if (!ergebnis) return zeigen(l->bytes);
        takt->stop();
        takt->deleteLater();
        if (!*ergebnis) {
            karte.reset();
            e.lesen_laeuft(false);
            return fertig(fmt::format("{}: {}", a.pfad, ergebnis->error()));
        }
        const auto zeit = editor::datei_zeit(a.pfad);
        // The text goes into the window's store and shows at once in the light view, and the card goes.
        auto text = std::make_shared<const std::string>(std::move(**ergebnis));
        e.oeffnen_lang(
            a.pfad, a.nur_lesen, std::move(text), zeit,
            [fertig] { fertig(std::nullopt); },
            std::move(l->anfaenge));
        karte.reset();
    });
    // The text goes into the window as soon as it is read: the timer looks often.
    takt->start(20);
}

void datei_oeffnen(editor::Editor& e, const Aufruf& a, std::function<void(std::optional<std::string>)> fertig,
                   std::function<void()> abbrechen) {
    struct stat st{};
    if (::stat(a.pfad.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > GROSS) {
        gross_oeffnen(e, a, static_cast<std::uint64_t>(st.st_size), std::move(fertig), std::move(abbrechen));
        return;
    }
    auto r = e.oeffnen(a.pfad, a.nur_lesen);
    fertig(r ? std::nullopt : std::optional<std::string>(r.error()));
}

void lesen_abbrechen() {
    protokoll::ausfuehrlich("Editor: Lesen abgebrochen");
    ende(0);
}

// ------------------------------------------------------------------------------------------------------
// Start-up

namespace {

void faden_lesen(int fd) {
    pthread_setname_np(pthread_self(), "Editor-Socket");
    leitung::Leser leser(fd);
    while (auto z = leser.naechste()) hauptfaden::posten([z = std::move(*z)] { befehl(z); });
    ::close(fd);
}

// For checks without a person in front: LARKSPAN_FOTO=<file.png> saves a picture of the window once its
// text is in and drawn, then the editor ends.
void foto_wenn_verlangt(editor::Editor& e) {
    const char* foto = std::getenv("LARKSPAN_FOTO");
    if (!foto) return;
    const QString datei = QString::fromLocal8Bit(foto);
    QTimer::singleShot(0, &e, [&e, datei] { ende(e.grab().save(datei) ? 0 : 2); });
}

void danach(editor::Editor& e, const Aufruf& a) {
    foto_wenn_verlangt(e);
    if (a.abschnitt) e.abschnitt_zeigen(*a.abschnitt);
    if (!a.wiederherstellen) return;
    auto text = konfig::lesen(*a.wiederherstellen);
    if (!text || !lk_vfs::utf8_gueltig(*text)) {
        const std::string grund = text ? std::string("kein UTF-8-Text") : text.error().anzeige();
        dialoge::hinweis("Wiederherstellen nicht möglich", fmt::format("{}: {}", *a.wiederherstellen, grund));
        return;
    }
    e.wiederherstellen(*text);
    // This process's own snapshot first; only once it is written do the rescued files go, so that a crash in
    // between loses nothing.
    wiederherstellung_takt([gerettet = fs::path(*a.wiederherstellen)] {
        std::error_code ec;
        fs::remove(gerettet, ec);
        fs::path info = gerettet;
        info.replace_extension("info");
        fs::remove(info, ec);
    });
}

[[noreturn]] void oeffnen_gescheitert(const std::string& text) {
    dialoge::hinweis("Öffnen nicht möglich", text);
    ende(0);
}

}  // namespace

std::optional<int> starten(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    auto aufruf = aufruf_lesen(args);
    if (!aufruf) return std::nullopt;
    speicher_behalten();
    static int app_argc = argc;
    // The Markdown preview's web engine shares its GL contexts with the widgets: without this, set before the
    // application exists, the engine's start ends the process.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static QApplication* app = new QApplication(app_argc, argv);
    QApplication::setApplicationName("Larkspan Editor");
    QApplication::setDesktopFileName("larkspan");
    qt_deutsch::einrichten();
    if (!hauptfaden::ist_hauptfaden()) {
        std::fputs("Editor muss auf dem Hauptthread starten\n", stderr);
        return 1;
    }
    // A crash of this process leaves its crash file (and an uncaught exception its log line) like one of the
    // file manager's.
    fehlersuche::version_merken(version::nummer());
    fehlersuche::panik_haken();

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

    // Settings: appearance and function keys, the file manager's first assignment while there is no settings
    // file; unreadable settings bind no key.
    tasten::Belegung belegung;
    if (auto e = einstellungen::laden()) {
        protokoll::einstellen(e->protokoll.begrenzung().first);
        aussehen::setzen(e->aussehen);
        belegung = tasten::Belegung::geltend(e->tastenbelegung);
    }

    auto* ed = new editor::Editor;
    EDITOR = ed;
    menue_bauen(*ed, belegung);
    rolle_anbinden(*ed);
    ed->bei_ende = [] { ende(0); };

    const Aufruf a = *aufruf;
    datei_oeffnen(
        *ed, a,
        [ed, a](std::optional<std::string> fehler) {
            if (fehler) oeffnen_gescheitert(*fehler);
            else danach(*ed, a);
        },
        [] { lesen_abbrechen(); });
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
