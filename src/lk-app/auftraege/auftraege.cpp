// The job queue and its worker thread.
#include "lk-app/auftraege/auftraege.h"
#include "lk-ops/auftraege/faelle.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "lk-app/einstellungen/fehlersuche.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/plattform/hauptfaden.h"
#include "lk-app/shell/dialoge.h"
#include "lk-ops/dateisystem/sys.h"

namespace auftraege {

namespace {
using lk_ops::Faelle;

// The worker runs the job with this cancel handle while the slot holds a copy of it, so cancelling
// relies on copies sharing one state.
struct Posten {
    std::uint64_t id;
    lk_ops::Auftrag auftrag;
    lk_ops::Abbruch abbruch;
};
}  // namespace

// Held jointly by the queue object, the worker and the counting threads, so it outlives the queue
// object while a job still runs.
struct Warteschlange::Geteilt {
    // The channel.
    std::mutex kanal_m;
    std::condition_variable kanal_cv;
    std::deque<Posten> kanal;
    // Set once, by the destructor. The worker still takes what is queued before it leaves.
    bool geschlossen = false;
    // The job that runs now, and the ids taken out while waiting. The main thread locks the slot before the
    // set; the worker does the same, so the two never wait on each other in a circle.
    std::mutex slot_m;
    // Empty between jobs and for a job that is skipped.
    std::optional<std::pair<std::uint64_t, lk_ops::Abbruch>> slot;
    std::mutex heraus_m;
    // An id stays here until the worker reaches that job and erases it.
    std::set<std::uint64_t> heraus;
    // Waiting jobs plus the running one.
    std::atomic<std::uint64_t> anzahl{0};
    // While set, the jobs whose turn comes are reported as finished without being run.
    std::atomic<bool> beenden{false};
    std::atomic<std::uint64_t> naechste{1};
    Melder melder;
    Umgebung umgebung;
};

// The worker reaches the main thread, the dialogs, the clock and the job code through these
// members, so starten can be given others in their place.
Umgebung Umgebung::echt() {
    Umgebung u;
    u.posten = [](std::function<void()> f) { hauptfaden::posten(std::move(f)); };
    u.warten = [](std::function<void()> f) { hauptfaden::ausfuehren_und_warten(std::move(f)); };
    u.ausfuehren = [](const lk_ops::Auftrag& a, lk_ops::Begleiter& b, const lk_ops::Abbruch& ab) {
        return lk_ops::ausfuehren(a, b, ab);
    };
    u.konflikt = [](const std::string& n, const std::string& z) { return dialoge::konflikt(n, z); };
    u.konflikt_server = [](const std::string& n, const std::string& z, std::uint64_t g,
                           std::optional<lk_vfs::Zeitpunkt> t) { return dialoge::konflikt_server(n, z, g, t); };
    u.fehler = [](std::string_view p, std::string_view u) { return dialoge::fehler(p, u); };
    u.verbindung_verloren = [](std::string_view s, std::string_view f, std::string_view w) {
        return dialoge::verbindung_verloren(s, f, w);
    };
    u.merken = [](std::string_view titel) { fehlersuche::auftrag_merken(titel); };
    u.laufwerk = [](const std::string& pfad) { return fehlersuche::laufwerk(pfad); };
    u.uhr = [] { return std::chrono::steady_clock::now(); };
    u.zwischen = [] { return (konfig::cache_ordner() / "Papierkorb").string(); };
    return u;
}

namespace {
// The closure carries its own copy of the receiver, so a message that is still queued doesn't need
// the shared state.
void posten(const std::shared_ptr<Warteschlange::Geteilt>& g, Auftragsmeldung m) {
    g->umgebung.posten([melder = g->melder, m = std::move(m)]() mutable { melder(std::move(m)); });
}

// Counts the folders a job moved with one rename, after the job's end and on a thread of its own, so that
// neither the move nor the jobs behind it wait for the walk; the job's last progress gets their files and bytes
// in place of the one item of no bytes it held for each.
void nachzaehlen(const std::shared_ptr<Warteschlange::Geteilt>& g, std::uint64_t id, lk_ops::Fortschritt stand,
                 std::vector<std::string> pfade) {
    std::thread([g, id, stand, pfade = std::move(pfade)]() mutable {
        ::pthread_setname_np(::pthread_self(), "nachzaehlen");
        for (const auto& p : pfade) {
            const auto [n, b] = lk_ops::umfang(p);
            // Takes out the one placeholder item and adds the real count: 5 items with a folder of
            // 40 files become 44. The minimum keeps the unsigned value from wrapping when it is
            // already 0.
            stand.dateien_gesamt = stand.dateien_gesamt - std::min<std::uint64_t>(stand.dateien_gesamt, 1) + n;
            stand.dateien = stand.dateien - std::min<std::uint64_t>(stand.dateien, 1) + n;
            stand.bytes_gesamt += b;
            stand.bytes += b;
        }
        // Sent once, after all folders; the id lets the receiver find the job, which has already
        // been reported as finished.
        posten(g, {Auftragsmeldung::Gezaehlt{id, stand}});
    }).detach();
}

void arbeiten(std::shared_ptr<Warteschlange::Geteilt> g) {
    ::pthread_setname_np(::pthread_self(), "auftraege");
    // An over-limit write is an error to ask about, not the end of the program.
    ::signal(SIGXFSZ, SIG_IGN);
    for (;;) {
        std::optional<Posten> genommen;
        {
            std::unique_lock l(g->kanal_m);
            // The condition is tested again after each wake-up, so a spurious one does no harm.
            g->kanal_cv.wait(l, [&] { return !g->kanal.empty() || g->geschlossen; });
            // Nothing queued here can only mean closed, so closing lets the worker empty the queue
            // first.
            if (g->kanal.empty()) return;
            // Moved out so that the lock is free while the job runs and new jobs can be queued
            // meanwhile.
            genommen.emplace(std::move(g->kanal.front()));
            g->kanal.pop_front();
        }
        Posten& p = *genommen;
        const std::string titel(p.auftrag.titel());
        bool heraus = false;
        {
            // The slot is filled under both locks: a × in between would otherwise be lost.
            std::lock_guard ls(g->slot_m);
            std::lock_guard lh(g->heraus_m);
            // Tests and uses up the mark in one step.
            heraus = g->heraus.erase(p.id) > 0;
            if (!heraus && !g->beenden.load()) g->slot.emplace(p.id, p.abbruch);
        }
        // Also the report for a job that never ran: success with no progress, and heraus tells
        // whether it was taken out. Each job taken from the queue ends in one such message.
        Auftragsmeldung::Fertig fertig{p.id, titel, {true, 0}, {}, 0, 0, heraus};
        std::vector<std::string> zaehlen;
        if (!heraus && !g->beenden.load()) {
            // A skipped job sends no start message, only its end.
            posten(g, {Auftragsmeldung::Gestartet{p.id}});
            UiBegleiter begleiter(p.id, g->melder, g->umgebung);
            const auto [erster, zweiter] = auftrag_pfade(p.auftrag);
            const std::string name = erster ? lk_vfs::utf8_reparieren(lk_ops::letzter_name(*erster).value_or("")) : "";
            g->umgebung.merken(fmt::format("{} · {}", titel, name));
            if (protokoll::ausfuehrlich()) {
                // The drives are looked up for the detailed log only.
                if (erster) protokoll::schreiben(fmt::format("  {}", fmt::format("Quelle: {}", g->umgebung.laufwerk(*erster))));
                if (zweiter) protokoll::schreiben(fmt::format("  {}", fmt::format("Ziel: {}", g->umgebung.laufwerk(*zweiter))));
            }
            // Blocks for the whole job. No lock is held, so that abbrechen can reach the slot
            // meanwhile.
            fertig.ergebnis = g->umgebung.ausfuehren(p.auftrag, begleiter, p.abbruch);
            g->umgebung.merken("");
            fertig.notizen = std::move(begleiter.notizen);
            fertig.hinweise = begleiter.hinweise;
            fertig.stand = begleiter.letzter();
            zaehlen = std::move(begleiter.nachzuzaehlen);
        }
        {
            // Emptied before the end is reported, so that a late cancel can't hit a job that is
            // already done.
            std::lock_guard ls(g->slot_m);
            g->slot.reset();
        }
        // fetch_sub returns the old value: with 3 jobs it gives 3, and 2 remain.
        fertig.verbleibend = g->anzahl.fetch_sub(1) - 1;
        // Copied first, because the message is moved away on the next line and the count still
        // needs it.
        const auto stand = fertig.stand;
        posten(g, {std::move(fertig)});
        // Started only after the end was posted, so the corrected numbers can't be posted before
        // it.
        if (!zaehlen.empty() && stand) nachzaehlen(g, p.id, *stand, std::move(zaehlen));
    }
}
}  // namespace

std::unique_ptr<Warteschlange> Warteschlange::starten(Melder melder, Umgebung umgebung) {
    std::unique_ptr<Warteschlange> w(new Warteschlange);
    // Receiver and environment must be in place before the thread starts; the worker reads them
    // without a lock.
    w->g_ = std::make_shared<Geteilt>();
    w->g_->melder = std::move(melder);
    w->g_->umgebung = std::move(umgebung);
    try {
        std::thread(arbeiten, w->g_).detach();
    } catch (const std::system_error&) {
        // Without a worker no job would ever run, so a thread that can't be created ends the
        // program.
        std::fputs("Arbeits-Thread startet\n", stderr);
        std::abort();
    }
    return w;
}

// Neither waits for the worker nor cancels anything; the detached thread keeps the shared state
// alive until it is done.
Warteschlange::~Warteschlange() {
    {
        // The flag changes under the lock, or the worker could miss the wake-up between its test
        // and its wait.
        std::lock_guard l(g_->kanal_m);
        g_->geschlossen = true;
    }
    g_->kanal_cv.notify_all();
}

std::uint64_t Warteschlange::einreihen(lk_ops::Auftrag auftrag, bool& gesendet) {
    const std::uint64_t id = g_->naechste.fetch_add(1);
    // Counted before the job is queued: a quick worker could otherwise subtract first and wrap the
    // count below 0. If the queue is closed, the count is taken back below, but the id stays used.
    g_->anzahl.fetch_add(1);
    lk_ops::Abbruch abbruch = lk_ops::Abbruch::neu();
    {
        std::lock_guard l(g_->kanal_m);
        gesendet = !g_->geschlossen;
        if (gesendet) g_->kanal.push_back(Posten{id, std::move(auftrag), std::move(abbruch)});
    }
    if (gesendet)
        g_->kanal_cv.notify_one();
    else
        g_->anzahl.fetch_sub(1);
    return id;
}

// Reaches the running job only; waiting ones keep their turn.
void Warteschlange::abbrechen() {
    std::lock_guard l(g_->slot_m);
    if (g_->slot) g_->slot->second.abbrechen();
}

void Warteschlange::auftrag_abbrechen(std::uint64_t id) {
    // Held to the end of the function, so that the worker can't bring the job from the queue into
    // the slot between the test and the mark.
    std::lock_guard ls(g_->slot_m);
    if (g_->slot && g_->slot->first == id) {
        g_->slot->second.abbrechen();
        return;
    }
    std::lock_guard lh(g_->heraus_m);
    g_->heraus.insert(id);
}

void Warteschlange::jetzt_verbinden(std::uint64_t id) {
    std::lock_guard l(g_->slot_m);
    // The id is compared so that a late click for an earlier job doesn't act on the one running
    // now.
    if (g_->slot && g_->slot->first == id) g_->slot->second.jetzt_verbinden();
}

std::uint64_t Warteschlange::anzahl() const { return g_->anzahl.load(); }

void Warteschlange::beenden_setzen(bool an) { g_->beenden.store(an); }

// The first source and target stand for the whole job in the worker's note and log. An empty list
// gives none, and deleting has no target.
std::pair<std::optional<std::string>, std::optional<std::string>> auftrag_pfade(const lk_ops::Auftrag& a) {
    using R = std::pair<std::optional<std::string>, std::optional<std::string>>;
    using lk_ops::Auftrag;
    auto paar = [](const std::vector<lk_ops::Paar>& p) -> R {
        if (p.empty()) return {};
        return {p.front().quelle, p.front().ziel};
    };
    auto erster = [](const std::vector<std::string>& p) -> std::optional<std::string> {
        if (p.empty()) return std::nullopt;
        return p.front();
    };
    // std::visit needs a case for each kind of job, so a new kind doesn't compile until its paths
    // are named here.
    return std::visit(
        Faelle{
            [&](const Auftrag::Kopieren& k) { return paar(k.paare); },
            [&](const Auftrag::Verschieben& k) { return paar(k.paare); },
            [&](const Auftrag::ServerVerschieben& k) { return paar(k.paare); },
            [&](const Auftrag::Papierkorb& k) -> R { return {erster(k.pfade), std::nullopt}; },
            [&](const Auftrag::Loeschen& k) -> R { return {erster(k.pfade), std::nullopt}; },
            [&](const Auftrag::NetzPapierkorb& k) -> R {
                if (k.pfade.empty()) return {};
                return {k.pfade.front(), k.ablage};
            },
            [&](const Auftrag::Packen& k) -> R {
                if (k.archive.empty()) return {};
                const auto& ar = k.archive.front();
                // The target is given even when the archive has no sources; only the first half is
                // then empty.
                return {erster(ar.quellen), ar.ziel};
            },
            [&](const Auftrag::Entpacken& k) -> R {
                if (k.archive.empty()) return {};
                return {k.archive.front().archiv, k.archive.front().ziel};
            },
            [&](const lk_ops::herunterladen::Herunterladen& k) -> R {
                if (k.eintraege.empty()) return {};
                return {k.eintraege.front().first, k.ziel};
            },
            [&](const lk_ops::server::Hochladen& k) -> R {
                if (k.quellen.empty()) return {};
                return {k.quellen.front(), k.ziel};
            },
            [&](const Auftrag::ServerLoeschen& k) -> R {
                if (k.eintraege.empty()) return {};
                return {k.eintraege.front().first, std::nullopt};
            },
            [&](const Auftrag::ServerZuServer& k) -> R {
                if (k.eintraege.empty()) return {};
                return {k.eintraege.front().first, k.ziel};
            },
        },
        a.art);
}

}  // namespace auftraege
