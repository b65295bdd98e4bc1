// Server folders on the pages: the server listing work reaches the controller through `fernlesen::Seiten`,
// and server paths are listed by a source that hands the finished listing over or starts a background read.
#include <QApplication>

#include <fmt/format.h>

#include "lk-app/archive/archivseite.h"
#include "lk-app/shell/controller.h"
#include "lk-app/server/entfernt.h"
#include "lk-app/server/fernlesen.h"

namespace {

// Thin adapter over the controller: page data, status texts and readings are passed on to c_,
// while the query flags are its own state. Because c_ is a plain reference, the object must not be
// used after the controller is gone.
class ControllerSeiten : public fernlesen::Seiten {
public:
    explicit ControllerSeiten(LKController& c) : c_(c) {}

    // Lets the controller open the reading, then hands the background read its number, cancel
    // handle and counter, so that it can work without going through the controller's slot.
    fernlesen::Lesestart lesen_beginnen(int seite, const std::string& name, const std::string& kopf,
                                        const std::string& art) override {
        const std::uint64_t nummer = c_.lesen_beginnen(seite, name, kopf, art);
        // The call above has just filled this slot, so it is dereferenced here without the check
        // that lesen_aktuell makes.
        auto& l = *c_.lesen[static_cast<std::size_t>(seite & 1)];
        fernlesen::Lesestart s;
        s.nummer = nummer;
        s.abbruch = l.abbruch;
        // The entries read so far go to the reading state's second counter, where the card looks.
        s.zaehler = std::shared_ptr<std::atomic<std::uint64_t>>(l.fortschritt, &(*l.fortschritt)[1]);
        // Each reading gets a new flag that starts as false, so stopping one reading's ticker
        // leaves a later one alone.
        s.takt_stop = std::make_shared<std::atomic<bool>>(false);
        return s;
    }
    // Tells a late result from a current one: if reading 7 was replaced by 8 on this page, 7
    // yields false, as does an empty slot.
    bool lesen_aktuell(int seite, std::uint64_t nummer) const override {
        const auto& l = c_.lesen[static_cast<std::size_t>(seite & 1)];
        return l && l->nummer == nummer;
    }
    // The elapsed time is computed before the reading is ended, because l refers to the
    // controller's slot and not to a copy. Without a reading the result is 0.0.
    double lesen_beenden(int seite) override {
        const auto& l = c_.lesen[static_cast<std::size_t>(seite & 1)];
        double sekunden = l ? std::chrono::duration<double>(std::chrono::steady_clock::now() - l->start).count() : 0.0;
        c_.archiv_lesen_beenden(seite, false);
        return sekunden;
    }
    void kopf_setzen(int seite) override { c_.kopf_setzen(seite); }
    void status(int stufe, const std::string& text) override { c_.status(stufe, text); }
    void lesestatus(int seite, const std::string& text) override { c_.lesestatus(seite, text); }
    void lesestatus_weg(int seite) override { c_.lesestatus_weg(seite); }
    void melden(const std::string& text) override { c_.melden(text); }
    std::expected<void, std::string> laden(int seite, const std::string& pfad, const std::optional<std::string>& cursor,
                                           std::size_t zeile) override {
        auto r = c_.laden(seite, pfad, cursor, zeile);
        if (!r) return std::unexpected(r.error().anzeige());
        return {};
    }
    std::string seitenpfad(int seite) const override { return c_.seite(seite).pfad; }
    bool seite_leer(int seite) const override { return c_.seite(seite).eintraege.empty(); }
    // Returned by value, so the caller's list stays as it is when the page changes afterwards.
    std::vector<lk_vfs::Eintrag> eintraege(int seite) const override { return c_.seite(seite).eintraege; }
    bool netzordner(int seite) const override { return c_.seite(seite).netz; }
    bool abfrage_laeuft(int seite) const override { return abfrage_[seite & 1]; }
    void abfrage_setzen(int seite, bool laeuft) override { abfrage_[seite & 1] = laeuft; }
    bool versteckte() const override { return c_.versteckte(); }
    void neu_einlesen(int seite) override { c_.neu_einlesen(seite); }

private:
    LKController& c_;
    // One flag per page; the index is masked with & 1, so it stays within 0 and 1.
    bool abfrage_[2] = {false, false};
};

class ServerQuelle : public Ortsquelle {
public:
    explicit ServerQuelle(fernlesen::Seiten& s) : s_(s) {}
    OrtArt art() const override { return OrtArt::Server; }
    bool zustaendig(const std::string& pfad) const override { return entfernt::ist_entfernt(pfad); }
    bool ist_wurzel(const std::string& pfad) const override { return entfernt::ist_wurzel(pfad); }
    std::expected<std::optional<std::vector<lk_vfs::Eintrag>>, lk_vfs::VfsFehler>
    auflisten(int seite, const std::string& pfad, const std::optional<std::string>& cursor, std::size_t zeile) override {
        // A finished listing has to be looked for first; otherwise the reload that should show it
        // would start another background read instead.
        if (auto liste = entfernt::nehmen(pfad)) return std::optional(std::move(*liste));
        auto ort = entfernt::zerlegen(pfad);
        if (!ort) return std::unexpected(lk_vfs::VfsFehler{pfad, lk_vfs::IoFehler::eigen(lk_vfs::IoArt::InvalidInput, "kein Serverpfad")});
        // "/sftp:name" alone opens the connection's own start folder.
        const std::string wurzel = "/sftp:" + ort->name;
        std::optional<std::string> server_pfad;
        // Both "/sftp:web" and "/sftp:web/" leave server_pfad empty, while a longer path passes
        // its server part on.
        if (pfad != wurzel && pfad != wurzel + "/") server_pfad = ort->pfad;
        fernlesen::fern_im_hintergrund(s_, seite, ort->name, server_pfad, cursor, zeile);
        // An empty optional is a success without entries yet: the read is running. It differs from
        // an empty folder, which is a present but empty list.
        return std::optional<std::vector<lk_vfs::Eintrag>>();
    }

private:
    fernlesen::Seiten& s_;
};

}  // namespace

std::uint64_t LKController::lesen_beginnen(int s, const std::string& name, const std::string& kopf, const std::string& art) {
    // The page's previous reading is ended before its slot is overwritten below.
    archiv_lesen_beenden(s, true);
    ArchivLesen l;
    l.name = name;
    l.kopf = kopf;
    l.art = art;
    // Both pages draw from the same counter, so no two readings share a number and lesen_aktuell
    // can compare numbers alone.
    l.nummer = ++lese_nummer;
    l.seite = s & 1;
    lesen[static_cast<std::size_t>(s & 1)] = std::move(l);
    kopf_setzen(s);
    // Listings of servers and archives and the mount of a share show the reading card.
    if (art.starts_with("SFTP") || art.starts_with("Archiv") || art.starts_with("SMB"))
        archivseite::takt_starten(*this, lese_nummer);
    return lese_nummer;
}

void LKController::server_anbinden() {
    // A repeated call does nothing, so the source is registered once.
    if (server_seiten_) return;
    auto seiten = std::make_shared<ControllerSeiten>(*this);
    fernlesen::seiten_setzen(seiten.get());
    quelle_anmelden(std::make_unique<ServerQuelle>(*seiten));
    // fernlesen receives a raw pointer and ServerQuelle a reference; this member is what keeps the
    // object alive for both after the function returns.
    server_seiten_ = std::move(seiten);
}

void LKController::netz_abfrage_starten() {
    // Passed as a function so that the application state is read at the time of each call, not
    // once at the start.
    fernlesen::netz_abfrage_starten([] { return QApplication::applicationState() == Qt::ApplicationActive; });
}
