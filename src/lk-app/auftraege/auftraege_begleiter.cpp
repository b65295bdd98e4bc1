// The UI companion of one job.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "lk-app/auftraege/auftraege.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/seiten/anzeige.h"
#include "lk-vfs/sftp_paket.h"

namespace auftraege {

namespace {
using lk_ops::BeiFehler;
using lk_ops::Konflikt;
using lk_vfs::utf8_reparieren;

// Runs a question on the main thread and waits for its answer.
template <class T>
T auf_hauptthread(const Umgebung& u, std::function<T()> frage) {
    // The answer lives on the waiting thread's stack and the closure writes to it by reference;
    // this works because `warten` returns only once the closure has run.
    std::optional<T> antwort;
    // (The real waiting call stops the program when it is made on the main thread itself.)
    u.warten([&] { antwort = frage(); });
    // Still empty means the wait returned without running the question. There is no answer to act
    // on then, so the program stops instead of inventing one.
    if (!antwort) {
        std::fputs("exec_sync ist gelaufen\n", stderr);
        std::abort();
    }
    return *antwort;
}
}  // namespace

// The environment is held by reference, so it must outlive the companion; the reporter is held by
// value.
UiBegleiter::UiBegleiter(std::uint64_t id, Melder melder, const Umgebung& umgebung)
    : id_(id), melder_(std::move(melder)), u_(umgebung) {}

// Keeps a ticked answer for the rest of the job. A cancel is never kept. Both conflict questions
// share this one memory, so a for-all answer given for a local file also settles later conflicts
// on the server, and the reverse.
Konflikt UiBegleiter::fuer_alle(Konflikt k, bool haken) {
    if (haken && k != Konflikt::Abbrechen) alle_konflikte_ = k;
    return k;
}

Konflikt UiBegleiter::konflikt(std::string_view neu, std::string_view ziel) {
    if (alle_konflikte_) {
        protokoll::schreiben(fmt::format("Konflikt {}: {} (für alle)", utf8_reparieren(ziel), lk_ops::name(*alle_konflikte_)));
        return *alle_konflikte_;
    }
    // The views are copied into strings because the dialog functions take `const std::string&`.
    const std::string n(neu), z(ziel);
    auto [k, haken] = auf_hauptthread<std::pair<Konflikt, bool>>(u_, [&] { return u_.konflikt(n, z); });
    protokoll::schreiben(fmt::format("Konflikt {}: {}", utf8_reparieren(ziel), lk_ops::name(k)));
    return fuer_alle(k, haken);
}

Konflikt UiBegleiter::konflikt_server(std::string_view neu, std::string_view ziel,
                                      const lk_vfs::sftp::Attribute& vorhanden) {
    if (alle_konflikte_) {
        protokoll::schreiben(fmt::format("Konflikt {}: {} (für alle)", utf8_reparieren(ziel), lk_ops::name(*alle_konflikte_)));
        return *alle_konflikte_;
    }
    const std::string n(neu), z(ziel);
    // A size the server did not give reaches the dialog as 0, while a missing time stays an empty
    // optional.
    auto [k, haken] = auf_hauptthread<std::pair<Konflikt, bool>>(u_, [&] {
        return u_.konflikt_server(n, z, vorhanden.groesse.value_or(0), vorhanden.geaendert_zeit());
    });
    protokoll::schreiben(fmt::format("Konflikt auf dem Server {}: {}", utf8_reparieren(ziel), lk_ops::name(k)));
    return fuer_alle(k, haken);
}

BeiFehler UiBegleiter::fehler(std::string_view pfad, const lk_vfs::IoFehler& f) {
    const std::string p = utf8_reparieren(pfad);
    // After a for-all skip no dialog opens any more, but each further error is still logged and
    // noted under its path.
    if (alle_ueberspringen_) {
        protokoll::schreiben(fmt::format("Fehler übersprungen: {}: {}", p, f.text));
        notiz(pfad, f.text);
        return BeiFehler::Ueberspringen;
    }
    protokoll::schreiben(fmt::format("Fehler: {}: {}", p, f.text));
    auto [a, alle] = auf_hauptthread<std::pair<BeiFehler, bool>>(u_, [&] { return u_.fehler(p, f.text); });
    // Only skipping can become permanent: any other answer leaves this false even with the box
    // ticked, and the next error asks again.
    alle_ueberspringen_ = alle && a == BeiFehler::Ueberspringen;
    if (protokoll::ausfuehrlich())
        protokoll::schreiben(fmt::format("  {}", fmt::format("Antwort auf den Fehler: {}{}", lk_ops::name(a),
                                                               alle_ueberspringen_ ? " (für alle)" : "")));
    if (a == BeiFehler::Ueberspringen) notiz(pfad, f.text);
    return a;
}

void UiBegleiter::fortschritt(const lk_ops::Fortschritt& stand) {
    const auto jetzt = u_.uhr();
    // At log level 2 and above a status line is written at most every 5 seconds, independent of
    // the message throttle below. The first call only sets the starting point.
    if (protokoll::STUFE.load() >= 2) {
        if (!gemessen_) {
            gemessen_ = jetzt;
            bytes_gemessen_ = stand.bytes;
        } else if (const auto s = std::chrono::duration_cast<std::chrono::seconds>(jetzt - *gemessen_).count(); s >= 5) {
            // The byte count may drop between two measurements; 0 is taken then, since the
            // unsigned difference would wrap to a huge number.
            const std::uint64_t neu = stand.bytes >= bytes_gemessen_ ? stand.bytes - bytes_gemessen_ : 0;
            // The seconds are already cut to whole ones: 50,000,000 new bytes after 5.9 s count as
            // 5 s and give 10.0 MB/s.
            const double rate = static_cast<double>(neu) / static_cast<double>(s) / 1e6;
            // Linux gives `ru_maxrss` in units of 1024 bytes. It is the peak of the whole process,
            // not of this job alone.
            struct ::rusage ru {};
            const std::string speicher = ::getrusage(RUSAGE_SELF, &ru) == 0
                                             ? anzeige::menge_als(static_cast<std::uint64_t>(ru.ru_maxrss) * 1024, 0)
                                             : std::string("?");
            if (protokoll::STUFE.load() >= 2)
                protokoll::schreiben(fmt::format(
                    "  · {}",
                    fmt::format("Stand: {} von {} · Datei {} von {} · {:.1f} MB/s · Speicher höchstens {} · {}",
                                anzeige::menge_als(stand.bytes, 0), anzeige::menge_als(stand.bytes_gesamt, 0),
                                anzeige::menge_als(stand.datei_bytes, 0), anzeige::menge_als(stand.datei_groesse, 0),
                                rate, speicher, stand.aktuell)));
            gemessen_ = jetzt;
            bytes_gemessen_ = stand.bytes;
        }
    }
    // Must be read before `letzter_` is overwritten, or a change of the connection state could not
    // be seen.
    const bool vorher = letzter_.verbindung.has_value();
    // Stored even when the throttle drops the message, so `letzter` and `wartetext` work with the
    // newest state.
    letzter_ = stand;
    // Within 100 ms of the last message a state is held back, unless a connection problem has just
    // appeared or gone. Posted at 0 ms, calls at 40 and 90 ms stay silent and one at 100 ms goes
    // out. The very first call always posts.
    if (vorher == stand.verbindung.has_value() && gepostet_ && jetzt - *gepostet_ < std::chrono::milliseconds(100))
        return;
    gepostet_ = jetzt;
    // The closure owns copies of the reporter and the state, so it does not need this companion to
    // be alive when it runs later.
    u_.posten([m = melder_, a = Auftragsmeldung{Auftragsmeldung::Fortschritt{id_, stand}}]() mutable { m(std::move(a)); });
}

void UiBegleiter::hinweis(std::string_view pfad, std::string_view text) {
    ++hinweise;
    protokoll::schreiben(fmt::format("Hinweis: {}: {}", utf8_reparieren(pfad), text));
    notiz(pfad, text);
}

void UiBegleiter::notiz(std::string_view pfad, std::string_view text) {
    // Further notes are dropped silently; `hinweis` therefore counts before it calls this.
    if (notizen.size() >= 20) return;
    // Shows only the last name of the path, or the whole path when it has none.
    const auto n = lk_ops::letzter_name(pfad);
    notizen.push_back(fmt::format("{}: {}", utf8_reparieren(n ? std::string_view(*n) : pfad), text));
}

void UiBegleiter::protokoll(std::string_view text) {
    if (protokoll::ausfuehrlich()) protokoll::schreiben(fmt::format("  {}", text));
}

std::string UiBegleiter::zwischen() { return u_.zwischen(); }

// Gives an empty text as long as the number of files is not known.
std::string UiBegleiter::wartetext(const lk_ops::Fortschritt& f) {
    if (f.dateien_gesamt == 0) return {};
    // `dateien` counts finished files, so 3 of 10 done reads as file 4 of 10; the cap keeps 10 of
    // 10 from reading as 11.
    std::string t = fmt::format("Der Auftrag wartet bei Datei {} von {}", std::min(f.dateien + 1, f.dateien_gesamt),
                                f.dateien_gesamt);
    if (auto n = lk_ops::letzter_name(f.aktuell); n && f.datei_groesse != 0)
        t += fmt::format(" ({}, {} übertragen)", utf8_reparieren(*n), anzeige::bytes_kurz(f.datei_bytes));
    return t + ".";
}

bool UiBegleiter::verbindung_verloren(std::string_view server, std::string_view fehler) {
    protokoll::schreiben(fmt::format("Verbindung zu {} nicht wiederhergestellt: {}", server, fehler));
    // The waiting text is built here on the worker thread, so the dialog's closure never reads
    // `letzter_` from the main thread.
    const std::string s(server), f(fehler), w = wartetext(letzter_);
    const bool neu = auf_hauptthread<bool>(u_, [&] { return u_.verbindung_verloren(s, f, w); });
    protokoll::schreiben(neu ? "Antwort: neu verbinden" : "Antwort: Auftrag abbrechen");
    return neu;
}

bool UiBegleiter::nachzaehlen(const std::string& pfad) {
    // Only collects the path; nothing is counted while the job runs.
    nachzuzaehlen.push_back(pfad);
    return true;
}

}  // namespace auftraege
