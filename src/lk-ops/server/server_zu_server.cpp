// Server to server: the source tree is collected like a download, the target side follows the upload's
// discipline (hidden temporary name, size check, permission bits and times, final rename with its questions).
// A connection lost on either side is brought back and the file goes on 1 MiB before the end of what the
// target holds, when the source file is unchanged.
#include "lk-ops/server/server_zu_server.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/server/server.h"
#include "lk-ops/server/server_intern.h"
#include "lk-ops/dateisystem/sys.h"
#include "lk-vfs/sftp_datei.h"

namespace lk_ops {

using lk_vfs::IoArt;
using lk_vfs::IoFehler;
using lk_vfs::sftp::Attribute;
using lk_vfs::sftp::Sitzung;
using server::intern::io;

namespace server_zu_server {

namespace {
// The bounded channel between the reading thread and the writing worker.
class Kanal {
public:
    // False when the reading side is gone.
    bool senden(std::string stueck) {
        // Blocks while KANAL pieces are waiting, so a fast source cannot fill the memory when the
        // target is slow. The end of the reading side also wakes it, otherwise it would wait for
        // room that never comes.
        std::unique_lock l(m_);
        cv_.wait(l, [&] { return stuecke_.size() < KANAL || leser_weg_; });
        if (leser_weg_) return false;
        stuecke_.push_back(std::move(stueck));
        // One condition variable serves both directions, so all waiters are woken and check their
        // own condition again.
        cv_.notify_all();
        return true;
    }
    // None at the end of the data.
    std::optional<std::string> nehmen() {
        std::unique_lock l(m_);
        cv_.wait(l, [&] { return !stuecke_.empty() || schreiber_weg_; });
        // The queue is checked and not the flag, so what was sent before the end still arrives:
        // with three pieces left when the writer finishes, three more calls give data and the
        // fourth gives none.
        if (stuecke_.empty()) return std::nullopt;
        std::string s = std::move(stuecke_.front());
        stuecke_.pop_front();
        cv_.notify_all();
        return s;
    }
    // Has to be called after a failed download as well, otherwise nehmen waits forever on an empty
    // queue.
    void schreiber_fertig() {
        std::lock_guard l(m_);
        schreiber_weg_ = true;
        cv_.notify_all();
    }
    // Drops what is still queued and makes a waiting or later senden return false, which is how
    // the download learns that nobody reads any more.
    void leser_fertig() {
        std::lock_guard l(m_);
        leser_weg_ = true;
        stuecke_.clear();
        cv_.notify_all();
    }

private:
    // Guards the queue and both flags.
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::string> stuecke_;
    bool schreiber_weg_ = false;
    bool leser_weg_ = false;
};

// The download's end of the channel. The data is copied into a string of its own, because the
// piece stays in the queue after the call has returned.
class Schreiber final : public lk_vfs::sftp::Senke {
public:
    explicit Schreiber(Kanal& k) : k_(k) {}
    std::expected<void, IoFehler> schreiben(std::string_view daten) override {
        // An empty piece must not enter the channel: Leser would hand on 0 bytes for it, and that
        // means the end of the file.
        if (daten.empty()) return {};
        // The error makes the download stop instead of fetching the rest for nothing.
        if (!k_.senden(std::string(daten))) return std::unexpected(IoFehler::eigen(IoArt::Other, "Hochladen beendet"));
        return {};
    }

private:
    Kanal& k_;
};

// The upload's end of the channel. Pieces and requests need not have the same size, so the current
// piece is kept with a position in it: 100 bytes asked for in blocks of 64 come as 64 and then 36.
class Leser final : public lk_vfs::sftp::Quelle {
public:
    explicit Leser(Kanal& k) : k_(k) {}
    std::expected<std::size_t, IoFehler> lesen(std::span<char> ziel) override {
        if (ab_ == stueck_.size()) {
            auto n = k_.nehmen();
            // 0 stands for the end of the data. It comes after a download that broke off as well,
            // so durchreichen has to look at the download's own result.
            if (!n) return 0;
            stueck_ = std::move(*n);
            ab_ = 0;
        }
        const std::size_t n = std::min(ziel.size(), stueck_.size() - ab_);
        std::memcpy(ziel.data(), stueck_.data() + ab_, n);
        ab_ += n;
        return n;
    }

private:
    Kanal& k_;
    std::string stueck_;
    std::size_t ab_ = 0;
};
}  // namespace

// Gives access and modification time as unsigned 32-bit seconds, the access time first. Without a
// modification time in the range 0 to 4,294,967,295 there is no pair at all, for example for a
// date before 1970.
std::optional<std::pair<std::uint32_t, std::uint32_t>> zeiten(const lk_vfs::Eintrag& e) {
    auto passt = [](const std::optional<lk_vfs::Zeitpunkt>& z) {
        return z && z->sekunden >= 0 && z->sekunden <= 0xFFFF'FFFFll;
    };
    if (!passt(e.geaendert)) return std::nullopt;
    const auto m = static_cast<std::uint32_t>(e.geaendert->sekunden);
    // A missing or unfitting access time is replaced by the modification time, since the two are
    // set together: 1,700,000,000 alone becomes the pair of that number twice.
    return std::pair{passt(e.geoeffnet) ? static_cast<std::uint32_t>(e.geoeffnet->sekunden) : m, m};
}

// Copies one file from offset ab between two servers without storing it locally: a thread
// downloads into the channel while the calling thread uploads out of it. The result counts only
// when both sides succeeded with the same number of bytes.
std::expected<std::uint64_t, IoFehler> durchreichen(Sitzung& quelle, std::string_view quell_pfad, std::uint64_t ab,
                                                    Sitzung& ziel, std::string_view temp,
                                                    const std::atomic<bool>* abbruch,
                                                    const lk_vfs::sftp::Fortschritt& fortschritt) {
    Kanal kanal;
    // Written by the thread and read after join, so it needs no lock.
    std::optional<lk_vfs::sftp::Ergebnis<std::uint64_t>> geholt;
    std::thread holen([&] {
        // An exception leaving the thread's function would end the whole program. It is turned
        // into an empty result, which is reported below as an unexpected end.
        try {
            Schreiber schreiber(kanal);
            geholt = quelle.herunterladen_ab(quell_pfad, ab, schreiber, abbruch, {});
        } catch (...) {
            geholt.reset();
        }
        // Stands behind the catch so that it runs after success, error and exception alike; the
        // upload would otherwise wait for data without end.
        kanal.schreiber_fertig();
    });
    Leser leser(kanal);
    auto hoch = ab == 0 ? ziel.hochladen(leser, temp, 0600, abbruch, fortschritt)
                        : ziel.weiter_hochladen(leser, temp, ab, abbruch, fortschritt);
    // A read still running fails its next write and ends.
    kanal.leser_fertig();
    // Must come after leser_fertig: a download blocked on a full channel would never end, and join
    // would hang. It must come before geholt is read and before the channel goes away.
    holen.join();
    // The upload's error goes first, because a broken upload makes the download fail too, and that
    // second error would hide the cause.
    if (!hoch) return std::unexpected(server::intern::schritt("Hochladen", hoch.error()));
    if (!geholt) return std::unexpected(IoFehler::eigen(IoArt::Other, "unerwartet beendet"));
    // For the upload, a download that broke off looks like a normal end of file, so it may report
    // success for a cut-off copy. This check catches that.
    if (!*geholt) return std::unexpected(server::intern::schritt("Holen", geholt->error()));
    if (**geholt != *hoch)
        return std::unexpected(
            IoFehler::eigen(IoArt::Other, fmt::format("{} Byte geholt, aber {} hochgeladen", **geholt, *hoch)));
    return *hoch;
}

}  // namespace server_zu_server

// ---------------------------------------------------------------------------------------------------------------

bool Lauf::server_zu_server(const Auftrag::ServerZuServer& a) {
    // Two orders without entries of their own, made so that the collecting of downloads and the
    // folder step of uploads can be used here unchanged. The move is handled below and not through
    // them.
    const herunterladen::Herunterladen quelle{{}, a.ziel, a.quell_praefix, a.quell_sitzung, false};
    const server::Hochladen hoch{{}, a.ziel, a.ziel_praefix, a.ablage, a.ziel_sitzung, false};
    // Paths can be compared with each other only when both sides use the same session; equal paths
    // on two servers are different files.
    const bool selbe = a.quell_sitzung == a.ziel_sitzung;
    // The index leads back to the entry in a.eintraege. The position in alle would not do, since
    // entries passed over leave gaps.
    struct Je {
        std::size_t index = 0;
        std::vector<herunterladen::Posten> posten;
        bool sauber = true;
    };
    std::vector<Je> alle;
    for (std::size_t i = 0; i < a.eintraege.size(); ++i) {
        const auto& [pfad, e] = a.eintraege[i];
        const auto name = letzter_name(pfad);
        if (!name) continue;
        const std::string anz = server::anzeige(a.quell_praefix, pfad);
        std::string ziel = pfad_verbinden(a.ziel, *name);
        // An entry whose target is its own path gets a free name, otherwise it would be its own
        // conflict.
        if (selbe && lk_vfs::gleicher_pfad(pfad, ziel)) {
            auto frei = versuchen<std::string>("", anz, true,
                                               [&] { return server::freier_name_server(*a.ziel_sitzung, ziel); });
            if (!frei) {
                if (frei.error() == Ausgang::Abgebrochen) return true;
                continue;
            }
            ziel = std::move(*frei);
        } else if (selbe && e.ist_ordner() && server::intern::liegt_unter(pfad, ziel)) {
            // The copy of a folder such as /a to /a/b would lie inside its own source, and
            // deleting the source after a move would take the copy with it.
            if (unmoeglich(anz, "Das Ziel liegt im Ordner selbst") == Ausgang::Abgebrochen) return true;
            continue;
        }
        Je j;
        j.index = i;
        const std::uint64_t vorher = probleme;
        if (entfernt_sammeln(quelle, pfad, ziel, e, 0, j.posten)) return true;
        j.sauber = probleme == vorher;
        alle.push_back(std::move(j));
    }
    // The totals are added up before the first transfer, so the progress has its full measure from
    // the start.
    for (const auto& j : alle) entfernt_gesamt(j.posten);
    for (const auto& j : alle) {
        std::vector<std::string> ueberspringen;
        std::vector<const herunterladen::Posten*> ordner;
        bool voll = true;
        bool ende = false;
        for (const auto& p : j.posten) {
            if (abgebrochen()) {
                ende = true;
                break;
            }
            if (server::intern::unter_einem(ueberspringen, p.ziel)) continue;
            const std::string anz = server::anzeige(a.quell_praefix, p.pfad);
            Ausgang aus = Ausgang::Erledigt;
            // Names come from the source server: nothing is written outside the target folder.
            if (!server::intern::liegt_unter(a.ziel, p.ziel)) {
                aus = unmoeglich(anz, "Das Ziel läge außerhalb des Zielordners, nicht kopiert");
                if (p.eintrag.ist_ordner()) ueberspringen.push_back(p.ziel);
            } else if (p.eintrag.ist_ordner()) {
                auto t = server_ordner_bereitstellen(hoch, anz, p.ziel);
                if (!t && t.error() == Ausgang::Abgebrochen) {
                    aus = Ausgang::Abgebrochen;
                } else if (t && *t == p.ziel) {
                    ordner.push_back(&p);
                } else {
                    // The targets of the content were composed under this path, so without a
                    // folder at exactly this place the whole branch is passed over.
                    ueberspringen.push_back(p.ziel);
                    ++probleme;
                    aus = Ausgang::Uebersprungen;
                }
            } else if (p.eintrag.art != lk_vfs::EintragArt::Datei) {
                aus = unmoeglich(anz, "Kein normaler Eintrag (Gerät, Socket, defekter Verweis), nicht kopiert");
            } else {
                bool abweichend = false;
                aus = datei_durchreichen(a, p, abweichend);
                // The copy itself stays. In a move the result is turned into skipped, so voll
                // falls and the source is kept with its newer state; a plain copy goes on as done.
                if (aus == Ausgang::Erledigt && abweichend && a.verschieben) {
                    begleiter.hinweis(anz, "Auf dem Server während des Kopierens geändert; bleibt dort stehen");
                    ++probleme;
                    aus = Ausgang::Uebersprungen;
                }
            }
            if (aus == Ausgang::Abgebrochen) {
                ende = true;
                break;
            }
            if (aus != Ausgang::Erledigt) voll = false;
        }
        // Runs backwards because parents stand before their content in the list. Writing into a
        // folder changes its time, so this has to wait until the files are there.
        for (auto i = ordner.rbegin(); i != ordner.rend(); ++i) {
            const auto& e = (*i)->eintrag;
            // The owner keeps full access whatever the source says: 0555 becomes 0755. A mode of 0
            // counts as not known and leaves the bits alone.
            const std::optional<std::uint32_t> rechte =
                e.modus != 0 ? std::optional<std::uint32_t>((e.modus & 0777) | 0700) : std::nullopt;
            (void)a.ziel_sitzung->attribute_setzen((*i)->ziel, rechte, server_zu_server::zeiten(e));
        }
        if (ende) return true;
        // Both are needed: voll speaks for the items in the list, sauber for those that never got
        // into it.
        if (a.verschieben && voll && j.sauber) {
            const auto& [pfad, e] = a.eintraege[j.index];
            if (server_entfernen(*a.quell_sitzung, a.quell_praefix, pfad, e, 0) == Ausgang::Abgebrochen) return true;
        }
    }
    return false;
}

// Takes one file through conflict question, transfer, attributes and final name, like an upload
// but with another server as the source. abweichend is only ever set to true here, so the caller
// has to start it with false.
Ausgang Lauf::datei_durchreichen(const Auftrag::ServerZuServer& a, const herunterladen::Posten& p, bool& abweichend) {
    auto& qs = *a.quell_sitzung;
    auto& zs = *a.ziel_sitzung;
    const std::string posten = server::anzeige(a.quell_praefix, p.pfad);
    fortschritt.aktuell = posten;
    melden();
    if (abgebrochen()) return Ausgang::Abgebrochen;
    // Asked before the transfer, so that a skipped file costs no traffic.
    auto da = versuchen<std::optional<Attribute>>("", server::anzeige(a.ziel_praefix, p.ziel), true,
                                                  [&] { return server::server_stat(zs, p.ziel); });
    if (!da) return da.error();
    std::string ziel = p.ziel;
    server::Altziel modus = server::Altziel::Frei;
    if (*da) {
        auto k = server_konflikt(zs, a.ziel_praefix, posten, p.ziel, **da);
        if (!k) return k.error();
        ziel = std::move(k->first);
        modus = k->second;
    }
    const std::string anz = server::anzeige(a.ziel_praefix, ziel);
    // Made from the name after the question, which may differ from p.ziel.
    const std::string temp = lk_vfs::sftp::zwischenname(ziel);
    const auto start = uhr();
    const std::uint64_t basis = fortschritt.bytes;
    const std::uint64_t groesse = p.eintrag.groesse;
    begleiter.protokoll(fmt::format("Server zu Server {} → {} · {} Byte", posten, anz, groesse));
    bool versucht = false;
    auto durchgang = [&](std::uint64_t ab) -> std::expected<std::uint64_t, IoFehler> {
        // The hidden name is new to this run: only an earlier pass can have left something under it.
        if (ab == 0 && std::exchange(versucht, true)) (void)zs.datei_loeschen(temp);
        auto n = server_zu_server::durchreichen(qs, p.pfad, ab, zs, temp, abbruch.flagge(), [&](std::uint64_t n) {
            // The source may have grown since it was listed. With 100 bytes listed and 120 sent,
            // the display stays at 100.
            fortschritt.datei_bytes = std::min(n, groesse);
            fortschritt.bytes = basis + fortschritt.datei_bytes;
            melden();
        });
        if (!n) return n;
        auto ts = zs.stat(temp, false);
        if (!ts) return std::unexpected(server::intern::schritt("Kopie prüfen", ts.error()));
        // Compared with the bytes that really came through and not with the listed size. A file
        // changed since the listing is still a whole copy; the difference is reported further
        // down.
        if (ts->groesse && *ts->groesse != *n)
            return std::unexpected(
                IoFehler::eigen(IoArt::Other, fmt::format("Kopie auf dem Ziel hat {} statt {} Byte", *ts->groesse, *n)));
        return *n;
    };
    // On after a drop on either side only while the source is unchanged, 1 MiB before the target's end.
    auto weiter_ab = [&]() -> std::uint64_t {
        // A size the server does not give compares as unequal, so in doubt the file starts again
        // from 0 instead of joining two different states.
        auto st = qs.stat(p.pfad, true);
        if (!st || st->groesse != groesse || st->geaendert_zeit() != p.eintrag.geaendert) return 0;
        auto ts = zs.stat(temp, false);
        if (!ts || !ts->groesse) return 0;
        // With 3.5 MiB on the target the next pass starts at 2.5 MiB; with less than 1 MiB it
        // starts at 0.
        return std::min(*ts->groesse - std::min(*ts->groesse, server::intern::MIB), groesse);
    };
    // The server path serves both as the name in the log and in questions, as there is no local
    // file here.
    const auto passiert = uebertragen({posten, posten, groesse, start, durchgang, weiter_ab,
                                       [&] { (void)zs.datei_loeschen(temp); },
                                       [&] { teildatei_wegraeumen(zs, temp, anz); }});
    if (!passiert) return passiert.error();
    // Listed with 1,000 bytes and copied with 1,200, the file still gets its name. Only the mark
    // is set, and the caller uses it to keep the source in a move.
    if (*passiert != groesse) {
        begleiter.protokoll(
            fmt::format("{}: {} statt {} Byte übertragen (auf dem Server geändert?)", posten, *passiert, groesse));
        abweichend = true;
    }
    // Without any permission bits in the listing none are set, and the file keeps the 0600 it was
    // made with instead of becoming unreadable to its owner.
    const std::optional<std::uint32_t> rechte =
        (p.eintrag.modus & 0777) != 0 ? std::optional<std::uint32_t>(p.eintrag.modus & 0777) : std::nullopt;
    if (auto r = zs.attribute_setzen(temp, rechte, server_zu_server::zeiten(p.eintrag)); !r)
        begleiter.hinweis(anz, fmt::format("Rechte oder Datum nicht übernommen: {}", r.error().meldung));
    const Ausgang aus = server_unter_namen(zs, a.ziel_praefix, a.ablage, posten, temp, ziel, modus);
    // After a skip the connection is in use and a plain delete is tried; after a cancel the
    // clearing up goes through teildatei_wegraeumen, as when a reconnect is given up.
    if (aus == Ausgang::Uebersprungen) (void)zs.datei_loeschen(temp);
    if (aus == Ausgang::Abgebrochen) teildatei_wegraeumen(zs, temp, anz);
    if (aus != Ausgang::Erledigt) return aus;
    begleiter.protokoll(server::intern::fertig_zeile(posten, server::intern::sekunden(uhr() - start), groesse));
    ++fortschritt.dateien;
    fortschritt.bytes += groesse;
    melden();
    return Ausgang::Erledigt;
}

}  // namespace lk_ops
