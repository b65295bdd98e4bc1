/*
 * Tests the job queue, the companion that answers a running job's questions, and the texts that
 * describe jobs. For the queue, a fake engine stands in for the real one: a job runs on the
 * worker, may wait at a gate, and its messages travel through a queue that the test thread
 * empties, so results are read only after the matching end message has been run. The companion is
 * tested without a worker, with ready answers and a clock moved by hand. Job descriptions are
 * compared as plain values.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "lk-app/auftraege/auftraege.h"
#include "lk-app/auftraege/beschreibung.h"
#include "lk-vfs/sftp_paket.h"

using namespace auftraege;
using namespace std::chrono_literals;

namespace {

// The main queue of a test: messages wait here until the test thread runs them.
struct Hauptschlange {
    // Guards `liste`, which the worker fills while the test thread empties it.
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> liste;
    // Notified under the lock: the worker is detached, and a test may end (and this queue go) as soon as it has
    // taken the last message.
    void posten(std::function<void()> f) {
        std::lock_guard l(m);
        liste.push_back(std::move(f));
        cv.notify_all();
    }
    // Runs posted work until `fertig` holds (at most 10 s).
    template <class P>
    void bis(P fertig) {
        // Running out of time is no failure here: the function just returns, so the caller must
        // check afterwards what it waited for.
        const auto ende = std::chrono::steady_clock::now() + 10s;
        while (!fertig() && std::chrono::steady_clock::now() < ende) {
            std::function<void()> f;
            {
                std::unique_lock l(m);
                // The short wait lets the loop look at `fertig` and the time limit again even when
                // nothing is posted.
                cv.wait_for(l, 10ms, [&] { return !liste.empty(); });
                if (liste.empty()) continue;
                f = std::move(liste.front());
                liste.pop_front();
            }
            // Runs after the lock is released: work that posts again would otherwise block on the
            // same mutex, and the worker could not post meanwhile.
            f();
        }
    }
};

// A gate the fake engine waits at, one per job id.
struct Tore {
    std::mutex m;
    std::condition_variable cv;
    // Numbers stay in the set, so a gate opened before its job arrives lets that job straight
    // through.
    std::set<std::uint64_t> offen;
    void oeffnen(std::uint64_t id) {
        {
            std::lock_guard l(m);
            offen.insert(id);
        }
        cv.notify_all();
    }
    // Until the gate opens or the job is cancelled (the flag is looked at every few milliseconds).
    void warten(std::uint64_t id, const lk_ops::Abbruch& a) {
        std::unique_lock l(m);
        const auto ende = std::chrono::steady_clock::now() + 10s;
        // Opening a gate wakes this wait through `cv`, but a cancel does not, hence the 5 ms
        // steps. After 10 s the job goes on as if its gate were open.
        while (!offen.count(id) && !a.abgebrochen() && std::chrono::steady_clock::now() < ende)
            cv.wait_for(l, 5ms);
    }
};

// A queue with a fake engine and everything it records. `w` is declared last and so destroyed
// first, while the members its callbacks use still exist.
struct Aufbau {
    Hauptschlange haupt;
    std::vector<std::string> meldungen;  // "gestartet 1", "fertig 1 abgebrochen=0 heraus=0 rest=2"
    std::vector<Auftragsmeldung::Fertig> fertige;
    // This list and `sah_abbruch` are filled by the running job without a lock. Tests read them
    // once the job's end message has come through `haupt`, whose mutex orders the accesses.
    std::vector<std::uint64_t> gelaufen;
    std::vector<bool> sah_abbruch;
    Tore tore;
    bool warten_auf_tor = false;
    std::function<void(lk_ops::Begleiter&)> arbeit;  // what the fake job does with its companion
    std::unique_ptr<Warteschlange> w;

    Umgebung umgebung() {
        Umgebung u = Umgebung::echt();
        u.posten = [this](std::function<void()> f) { haupt.posten(std::move(f)); };
        // Runs the work at once on the calling thread, so a job never waits for the test thread to
        // empty `haupt`.
        u.warten = [](std::function<void()> f) { f(); };
        u.merken = [](std::string_view) {};
        u.ausfuehren = [this](const lk_ops::Auftrag& a, lk_ops::Begleiter& b, const lk_ops::Abbruch& ab) {
            if (arbeit) arbeit(b);
            // The fake job's paths carry its number.
            const auto& k = std::get<lk_ops::Auftrag::Loeschen>(a.art);
            // Only delete jobs whose first path is a number work here; another kind makes
            // `std::get` throw, a path without digits `std::stoull`.
            const std::uint64_t nr = std::stoull(k.pfade.at(0));
            if (warten_auf_tor) tore.warten(nr, ab);
            gelaufen.push_back(nr);
            // Read after the gate, so it shows whether a cancel given while the job waited has
            // reached it.
            sah_abbruch.push_back(ab.abgebrochen());
            return lk_ops::Ergebnis{ab.abgebrochen(), 0};
        };
        return u;
    }
    void starten() {
        w = Warteschlange::starten(
            [this](Auftragsmeldung m) {
                if (auto* g = std::get_if<Auftragsmeldung::Gestartet>(&m.art))
                    meldungen.push_back("gestartet " + std::to_string(g->id));
                else if (auto* f = std::get_if<Auftragsmeldung::Fertig>(&m.art)) {
                    // The text holds only kind and number; result, remainder and progress are
                    // checked through `fertige`.
                    meldungen.push_back("fertig " + std::to_string(f->id));
                    fertige.push_back(*f);
                }
            },
            umgebung());
    }
    // `nr` is the number the fake job reads from its path, the return value is the queue's own id.
    // Both agree as long as a test numbers its jobs from 1 without gaps, which lets tests use one
    // number for gates and cancels.
    std::uint64_t einreihen(std::uint64_t nr) {
        bool gesendet = false;
        auto id = w->einreihen(lk_ops::Auftrag{lk_ops::Auftrag::Loeschen{{std::to_string(nr)}}}, gesendet);
        EXPECT_TRUE(gesendet);
        return id;
    }
};

}  // namespace

TEST(Warteschlange, DreiAuftraegeDerReiheNach) {
    Aufbau a;
    a.starten();
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(a.einreihen(static_cast<std::uint64_t>(i)), static_cast<std::uint64_t>(i));
    a.haupt.bis([&] { return a.fertige.size() == 3; });
    EXPECT_EQ(a.meldungen, (std::vector<std::string>{"gestartet 1", "fertig 1", "gestartet 2", "fertig 2",
                                                     "gestartet 3", "fertig 3"}));
    // Two are left after job 1, namely jobs 2 and 3.
    EXPECT_EQ(a.fertige[0].verbleibend, 2u);
    EXPECT_EQ(a.fertige[2].verbleibend, 0u);
    EXPECT_EQ(a.fertige[0].titel, "Löschen");
    EXPECT_EQ(a.w->anzahl(), 0u);
}

// Progress held back by the 100 ms throttle is not lost at the end: the end message carries the last one.
TEST(Warteschlange, EndeBringtDenLetztenStand) {
    Aufbau a;
    a.arbeit = [](lk_ops::Begleiter& b) {
        lk_ops::Fortschritt f;
        f.dateien_gesamt = 2;
        // Reports 0, 1 and 2 follow each other directly, so the throttle may hold back the later
        // ones. The counter ends at 3, but 3 is never reported, so the end message must carry 2.
        for (f.dateien = 0; f.dateien <= 2; ++f.dateien) b.fortschritt(f);
    };
    a.starten();
    a.einreihen(1);
    a.haupt.bis([&] { return a.fertige.size() == 1; });
    ASSERT_TRUE(a.fertige[0].stand);
    EXPECT_EQ(a.fertige[0].stand->dateien, 2u);
    // A job that never reported progress brings none.
    a.arbeit = nullptr;
    // `arbeit` was changed while no job was running, so the worker does not read it at the same
    // time.
    a.einreihen(2);
    a.haupt.bis([&] { return a.fertige.size() == 2; });
    EXPECT_FALSE(a.fertige[1].stand);
}

TEST(Warteschlange, KreuzAufWartendenUndLaufenden) {
    Aufbau a;
    a.warten_auf_tor = true;
    a.starten();
    a.einreihen(1);
    a.einreihen(2);
    a.einreihen(3);
    // Without this wait job 1 might still be queued, and the cancel below would take it out
    // instead of stopping it while it runs.
    a.haupt.bis([&] { return !a.meldungen.empty(); });  // job 1 runs
    a.w->auftrag_abbrechen(2);                           // waiting: taken out
    a.w->auftrag_abbrechen(1);                           // running: cancelled
    // Gates 1 and 2 stay closed: job 1 gets past its gate through the cancel, and job 2 must never
    // reach one.
    a.tore.oeffnen(3);
    a.haupt.bis([&] { return a.fertige.size() == 3; });
    // Job 2 was cancelled first, yet its end is reported in its turn, after job 1, and without a
    // start message.
    EXPECT_EQ(a.meldungen, (std::vector<std::string>{"gestartet 1", "fertig 1", "fertig 2", "gestartet 3", "fertig 3"}));
    EXPECT_TRUE(a.fertige[0].ergebnis.abgebrochen);
    EXPECT_FALSE(a.fertige[0].herausgenommen);
    EXPECT_TRUE(a.fertige[1].herausgenommen);
    EXPECT_TRUE(a.fertige[1].ergebnis.abgebrochen);
    EXPECT_EQ(a.fertige[1].verbleibend, 1u);
    EXPECT_FALSE(a.fertige[2].ergebnis.abgebrochen);
    EXPECT_EQ(a.gelaufen, (std::vector<std::uint64_t>{1, 3}));
}

TEST(Warteschlange, BeendenUeberspringtDenRest) {
    Aufbau a;
    a.warten_auf_tor = true;
    a.starten();
    a.einreihen(1);
    a.einreihen(2);
    a.einreihen(3);
    a.haupt.bis([&] { return !a.meldungen.empty(); });
    // The quit flag has to be set before the cancel. The other way round, the worker could finish
    // job 1 and start job 2 before it sees the flag.
    a.w->beenden_setzen(true);
    a.w->abbrechen();
    a.haupt.bis([&] { return a.fertige.size() == 3; });
    EXPECT_EQ(a.gelaufen, (std::vector<std::uint64_t>{1}));
    for (const auto& f : a.fertige) {
        EXPECT_TRUE(f.ergebnis.abgebrochen);
        // `herausgenommen` marks jobs cancelled singly while waiting; those skipped by quitting
        // count only as cancelled.
        EXPECT_FALSE(f.herausgenommen);
    }
}

// A quit that is called off (an upload failed while it waited) must leave a queue that runs jobs again.
TEST(Warteschlange, AufgehobenesBeendenLaesstWiederLaufen) {
    Aufbau a;
    a.starten();
    a.w->beenden_setzen(true);
    a.einreihen(1);
    a.haupt.bis([&] { return a.fertige.size() == 1; });
    // The job queued during the quit ends as cancelled without reaching the engine, which is why
    // `gelaufen` holds only job 2 at the end.
    EXPECT_TRUE(a.fertige[0].ergebnis.abgebrochen);
    a.w->beenden_setzen(false);
    a.einreihen(2);
    a.haupt.bis([&] { return a.fertige.size() == 2; });
    EXPECT_EQ(a.gelaufen, (std::vector<std::uint64_t>{2}));
    EXPECT_FALSE(a.fertige[1].ergebnis.abgebrochen);
}

// A × given at any moment around the worker taking the job is never lost: the job, which cannot end before
// its gate opens, is either taken out or runs with its cancel flag set.
TEST(Warteschlange, KreuzInDerLueckeGehtNichtVerloren) {
    Aufbau a;
    a.warten_auf_tor = true;
    a.starten();
    for (std::uint64_t i = 1; i <= 200; ++i) {
        const auto id = a.einreihen(i);
        // Zero to six yields shift the cancel against the worker, so the rounds hit different
        // moments of its taking the job.
        for (std::uint64_t k = 0; k < i % 7; ++k) std::this_thread::yield();
        a.w->auftrag_abbrechen(id);
        // Opened only after the cancel: a job that missed it then runs on and ends with its flag
        // clear, which the check below notices.
        a.tore.oeffnen(i);
        a.haupt.bis([&] { return a.fertige.size() == i; });
        // `bis` also returns on timeout; going on would then look at the end of an earlier job, or
        // at an empty list.
        ASSERT_EQ(a.fertige.size(), i);
        const auto& f = a.fertige.back();
        // A job taken out never ran, so the last value in `sah_abbruch` would belong to an earlier
        // job.
        if (f.herausgenommen) continue;
        EXPECT_TRUE(a.sah_abbruch.back()) << "Auftrag " << id << ": × verloren";
    }
}

TEST(Warteschlange, JetztVerbindenNurFuerDenLaufenden) {
    Aufbau a;
    a.warten_auf_tor = true;
    a.starten();
    a.einreihen(1);
    a.haupt.bis([&] { return !a.meldungen.empty(); });
    a.w->jetzt_verbinden(7);  // not running: nothing happens
    a.tore.oeffnen(1);
    a.haupt.bis([&] { return a.fertige.size() == 1; });
    EXPECT_FALSE(a.fertige[0].ergebnis.abgebrochen);
}

TEST(AuftragPfade, JeArt) {
    using lk_ops::Auftrag;
    // The pair is source and target. For the network trash the target is the trash folder itself,
    // and a job without paths gives neither.
    auto [a1, a2] = auftrag_pfade(Auftrag{Auftrag::Kopieren{{{"/x/bild.jpg", "/y/bild.jpg"}}}});
    EXPECT_EQ(a1, "/x/bild.jpg");
    EXPECT_EQ(a2, "/y/bild.jpg");
    auto [b1, b2] = auftrag_pfade(Auftrag{Auftrag::NetzPapierkorb{{"/n/a"}, "/c/Papierkorb"}});
    EXPECT_EQ(b1, "/n/a");
    EXPECT_EQ(b2, "/c/Papierkorb");
    auto [c1, c2] = auftrag_pfade(Auftrag{Auftrag::Loeschen{}});
    EXPECT_FALSE(c1);
    EXPECT_FALSE(c2);
}

// ---------------------------------------------------------------------------------------------------------------
// The companion

namespace {
// Surroundings for a companion used directly on the test thread: work runs at once, so its effects
// can be checked right after a call. The lambdas hold `this`, so the object must stay in place as
// long as its companion is used.
struct Begleitung {
    Hauptschlange haupt;
    int dialoge = 0;
    // The second value means "for all": the answer also holds for later questions of the same job.
    std::pair<lk_ops::Konflikt, bool> konflikt_antwort{lk_ops::Konflikt::Ersetzen, true};
    std::pair<lk_ops::BeiFehler, bool> fehler_antwort{lk_ops::BeiFehler::Ueberspringen, true};
    // Moves only when a test adds to it, so the throttle can be checked without real waiting.
    std::chrono::steady_clock::time_point jetzt{};
    std::vector<lk_ops::Fortschritt> gepostet;
    Umgebung u;
    Begleitung() {
        u = Umgebung::echt();
        u.warten = [](std::function<void()> f) { f(); };
        u.posten = [](std::function<void()> f) { f(); };
        u.konflikt = [this](const std::string&, const std::string&) {
            ++dialoge;
            return konflikt_antwort;
        };
        u.konflikt_server = [this](const std::string&, const std::string&, std::uint64_t, std::optional<lk_vfs::Zeitpunkt>) {
            ++dialoge;
            return konflikt_antwort;
        };
        u.fehler = [this](std::string_view, std::string_view) {
            ++dialoge;
            return fehler_antwort;
        };
        u.uhr = [this] { return jetzt; };
    }
    UiBegleiter neu() {
        return UiBegleiter(1, [this](Auftragsmeldung m) {
            if (auto* f = std::get_if<Auftragsmeldung::Fortschritt>(&m.art)) gepostet.push_back(f->stand);
        }, u);
    }
};
}  // namespace

TEST(UiBegleiter, FuerAlleKonflikte) {
    Begleitung b;
    auto u = b.neu();
    EXPECT_EQ(u.konflikt("/a", "/z1"), lk_ops::Konflikt::Ersetzen);
    EXPECT_EQ(u.konflikt("/b", "/z2"), lk_ops::Konflikt::Ersetzen);
    // The answer given for local files also covers the conflict on a server, so one dialog serves
    // all three.
    EXPECT_EQ(u.konflikt_server("/c", "/sftp:x/z3", lk_vfs::sftp::Attribute{}), lk_ops::Konflikt::Ersetzen);
    EXPECT_EQ(b.dialoge, 1);

    Begleitung c;
    c.konflikt_antwort = {lk_ops::Konflikt::Abbrechen, true};
    auto v = c.neu();
    v.konflikt("/a", "/z");
    v.konflikt("/a", "/z");
    EXPECT_EQ(c.dialoge, 2);  // "Abbrechen" is never remembered
}

TEST(UiBegleiter, AlleFehlerUeberspringen) {
    Begleitung b;
    auto u = b.neu();
    const auto f = lk_vfs::IoFehler::eigen(lk_vfs::IoArt::Other, "kaputt");
    EXPECT_EQ(u.fehler("/x/a", f), lk_ops::BeiFehler::Ueberspringen);
    EXPECT_EQ(u.fehler("/x/b", f), lk_ops::BeiFehler::Ueberspringen);
    EXPECT_EQ(b.dialoge, 1);
    // A note names only the last part of the path: `/x/a` becomes `a`.
    EXPECT_EQ(u.notizen, (std::vector<std::string>{"a: kaputt", "b: kaputt"}));
    EXPECT_EQ(u.hinweise, 0u);  // skipped errors leave notes but are not counted as notes of metadata
}

TEST(UiBegleiter, ZwanzigNotizenAberAlleGezaehlt) {
    Begleitung b;
    auto u = b.neu();
    for (int i = 0; i < 25; ++i) u.hinweis("/o/d" + std::to_string(i), "Metadaten");
    EXPECT_EQ(u.hinweise, 25u);
    // The first 20 notes are kept, `d0` to `d19`; later ones only raise the count.
    EXPECT_EQ(u.notizen.size(), 20u);
    EXPECT_EQ(u.notizen.front(), "d0: Metadaten");
}

TEST(UiBegleiter, FortschrittHoechstensAlleHundertMillisekunden) {
    Begleitung b;
    auto u = b.neu();
    lk_ops::Fortschritt f;
    for (int i = 0; i < 100; ++i) {
        f.bytes = static_cast<std::uint64_t>(i);
        u.fortschritt(f);
        b.jetzt += 10ms;
    }
    // The calls come at 0, 10, … 990 ms and posts go out at 0, 100, … 900 ms, which makes 10.
    EXPECT_EQ(b.gepostet.size(), 10u);
    EXPECT_EQ(b.gepostet.front().bytes, 0u);
    // A reconnect state that appears 20 ms after a post goes out at once.
    b.jetzt += 100ms;
    // Now at 1,100 ms, 200 ms after the last post, this report goes out and starts a new 100 ms
    // span.
    u.fortschritt(f);
    const auto vorher = b.gepostet.size();
    b.jetzt += 20ms;
    f.verbindung = lk_ops::Verbindungsstand{5, "srv", "weg", 1, 3};
    u.fortschritt(f);
    EXPECT_EQ(b.gepostet.size(), vorher + 1);
}

TEST(UiBegleiter, Wartetext) {
    lk_ops::Fortschritt f;
    EXPECT_EQ(UiBegleiter::wartetext(f), "");
    f.dateien = 3;
    f.dateien_gesamt = 10;
    f.aktuell = "/x/a.bin";
    f.datei_groesse = 4'000'000;
    f.datei_bytes = 1'500'000;
    // Three finished files mean the job is at the fourth; 1,500,000 bytes are shown as 1,5 MB.
    EXPECT_EQ(UiBegleiter::wartetext(f), "Der Auftrag wartet bei Datei 4 von 10 (a.bin, 1,5 MB übertragen).");
    f.dateien = 10;
    f.datei_groesse = 0;
    // With all 10 files done the number stays at 10 instead of becoming 11. A size of 0 drops the
    // bracket, although name and bytes are still set.
    EXPECT_EQ(UiBegleiter::wartetext(f), "Der Auftrag wartet bei Datei 10 von 10.");
}

// ---------------------------------------------------------------------------------------------------------------
// How jobs are named

TEST(Beschreibung, TitelVonUndNach) {
    using lk_ops::Auftrag;
    auto eins = beschreiben(Auftrag{Auftrag::Kopieren{{{"/x/a.txt", "/y/a.txt"}}}});
    // A single entry is named in the title, several are counted; `von` and `nach` are the folders
    // around the first source and target.
    EXPECT_EQ(eins.titel, "Kopieren · a.txt");
    EXPECT_EQ(eins.von, "/x");
    EXPECT_EQ(eins.nach, "/y");
    EXPECT_EQ(eins.zusatz, " → /y");
    auto drei = beschreiben(Auftrag{Auftrag::Kopieren{{{"/x/a", "/y/a"}, {"/x/b", "/y/b"}, {"/x/c", "/y/c"}}}});
    EXPECT_EQ(drei.titel, "Kopieren 3");
    EXPECT_EQ(drei.anzahl, 3u);
    auto korb = beschreiben(Auftrag{Auftrag::Papierkorb{{"/x/a", "/x/b"}}});
    EXPECT_EQ(korb.titel, "In den Papierkorb 2");
    // Without a target, the addition names the source folder instead.
    EXPECT_EQ(korb.zusatz, " in /x");
    EXPECT_EQ(korb.nach, "");
    Auftrag::ServerZuServer s;
    s.quell_praefix = "/sftp:eins";
    s.ziel_praefix = "/sftp:zwei";
    s.eintraege = {{"/home/a", lk_vfs::Eintrag{}}};
    s.ziel = "/ziel";
    auto zs = beschreiben(Auftrag{s});
    // The title takes the server names from the prefixes without `/sftp:`, while `von` and `nach`
    // keep the whole prefix before the folder.
    EXPECT_EQ(zs.titel, "eins → zwei");
    EXPECT_EQ(zs.nach, "/sftp:zwei/ziel");
    EXPECT_EQ(zs.von, "/sftp:eins/home");
}
