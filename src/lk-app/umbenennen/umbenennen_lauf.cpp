/*
 * Carries out a batch of renames in one folder, local or on a server, and keeps a JSON record of
 * the last batch for its undo. A folder string is first resolved to an Ort; starten takes that Ort
 * onto its own thread, where ausfuehren picks the matching Umbenenner and hands it to the shared
 * run in umbenennen. The record is handled apart from the run. als_json and aus_json put a record
 * through the same check, so what merken writes is held to the rules that letztes applies on
 * reading.
 */
#include "lk-app/umbenennen/umbenennen_lauf.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/server/entfernt.h"
#include "lk-ops/dateisystem/sys.h"
#include "lk-vfs/sftp.h"

namespace umbenennen_lauf {

Lokal::Lokal(std::string ordner) : ordner_(std::move(ordner)) {
    // The descriptor serves only as the anchor for the renames, so O_PATH is enough and needs no
    // read permission on the folder. It stays tied to the directory opened here, even if the path
    // is renamed or replaced during a batch.
    fd_ = ::open(ordner_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // A constructor has no result to return, so errno is kept before later calls can overwrite it,
    // and umbenennen reports it.
    if (fd_ < 0) fehler_ = errno;
}

Lokal::~Lokal() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> Lokal::umbenennen(const std::string& alt, const std::string& neu) {
    if (fd_ < 0) return std::unexpected(lk_vfs::IoFehler::aus_errno(fehler_).text);
    auto r = lk_ops::sys::umbenennen_ohne_ueberschreiben_in(fd_, alt, neu);
    if (r) return {};
    switch (r.error().art) {
    case lk_vfs::IoArt::NotFound: return std::unexpected("nicht (mehr) da");
    case lk_vfs::IoArt::AlreadyExists: return std::unexpected("gibt es schon");
    default: return std::unexpected(r.error().text);
    }
}

Server::Server(std::shared_ptr<lk_vfs::sftp::Sitzung> sitzung, std::string ordner)
    : sitzung_(std::move(sitzung)), ordner_(std::move(ordner)) {}

std::expected<void, std::string> Server::umbenennen(const std::string& alt, const std::string& neu) {
    const auto pfad = [&](const std::string& name) {
        // Avoids a double slash at the root: "/" and "a" give "/a", "/srv" and "a" give "/srv/a".
        return ordner_.ends_with('/') ? ordner_ + name : ordner_ + "/" + name;
    };
    auto r = sitzung_->umbenennen(pfad(alt), pfad(neu), false);
    if (!r) return std::unexpected(r.error().meldung);
    return {};
}

std::expected<Ort, std::string> ort(std::string_view ordner) {
    const auto entfernt_ort = entfernt::zerlegen(ordner);
    // Anything that is no server location is taken as a local path without a look at the disk; a
    // missing folder shows up only once Lokal opens it.
    if (!entfernt_ort) return Ort{std::string(ordner)};
    auto sitzung = entfernt::offene(entfernt_ort->name);
    if (!sitzung)
        return std::unexpected(fmt::format("{}: nicht mehr verbunden; Strg+R verbindet neu", entfernt_ort->name));
    return Ort{AufServer{entfernt_ort->name, entfernt_ort->pfad, std::move(sitzung)}};
}

std::expected<std::size_t, std::string> ausfuehren(const Ort& ort, const std::vector<Paar>& paare) {
    const std::string kennung = umbenennen::kennung();
    if (const auto* pfad = std::get_if<std::string>(&ort)) {
        Lokal lokal(*pfad);
        return umbenennen::ausfuehren(paare, lokal, kennung);
    }
    const auto& s = std::get<AufServer>(ort);
    Server server(s.sitzung, s.pfad);
    return umbenennen::ausfuehren(paare, server, kennung);
}

std::thread starten(Ort ort, std::vector<Paar> paare,
                    std::function<void(std::expected<std::size_t, std::string>)> fertig) {
    // The lambda owns place, pairs and callback, so the caller's variables may go away at once. It
    // is mutable so that ort can be reset at the end.
    return std::thread([ort = std::move(ort), paare = std::move(paare), fertig = std::move(fertig)]() mutable {
        ::pthread_setname_np(::pthread_self(), "lk-umbenennen");
        auto ergebnis = ausfuehren(ort, paare);
        fertig(std::move(ergebnis));
        ort = std::string{};  // lets go of the session before the thread ends
    });
}

// ---- the undo record ----

namespace {

using Json = nlohmann::ordered_json;

// The names of a record must be usable as they stand, and each at most once on either side, so that an undo
// can neither leave its folder nor trip over itself. A new name passed the rename's check; an old name is any
// name an entry can have (a tab the rename cleaned away, say), as long as it stays inside the folder.
std::optional<std::string> ungeeignet(const Letztes& l) {
    // Has to come before any dump, which throws on invalid UTF-8.
    if (!lk_vfs::utf8_gueltig(l.ordner)) return "Ordner ist kein gültiges UTF-8";
    if (entfernt::ist_entfernt(l.ordner) ? !entfernt::zerlegen(l.ordner) : !l.ordner.starts_with('/'))
        return fmt::format("Ordner {} ist kein absoluter Pfad", l.ordner);
    // Views into l, which outlives both sets. Old and new names are kept apart, so the swap a to b
    // with b to a passes, while a to c with b to c is refused for the repeated c.
    std::set<std::string_view> alte, neue;
    for (const auto& [alt, neu] : l.paare) {
        if (!lk_vfs::utf8_gueltig(alt) || !lk_vfs::utf8_gueltig(neu)) return "Name ist kein gültiges UTF-8";
        if (!lk_vfs::sftp::name_zulaessig(alt)) return fmt::format("„{}“ ist kein Name im Ordner", alt);
        if (auto g = umbenennen::ungueltig(neu)) return fmt::format("„{}“: {}", neu, *g);
        if (!alte.insert(alt).second) return fmt::format("„{}“ steht zweimal da", alt);
        if (!neue.insert(neu).second) return fmt::format("„{}“ steht zweimal da", neu);
    }
    return std::nullopt;
}

std::optional<std::vector<Paar>> paare_aus(const Json& j) {
    if (!j.is_array()) return std::nullopt;
    std::vector<Paar> paare;
    paare.reserve(j.size());
    for (const Json& p : j) {
        // The types are tested first because get throws on a value that is no string. One bad pair
        // rejects the whole list; an empty list is accepted.
        if (!p.is_array() || p.size() != 2 || !p[0].is_string() || !p[1].is_string()) return std::nullopt;
        paare.emplace_back(p[0].get<std::string>(), p[1].get<std::string>());
    }
    return paare;
}

}  // namespace

std::filesystem::path datei() { return konfig::ordner() / "umbenennen-rueckgaengig.json"; }

std::expected<std::string, std::string> als_json(const Letztes& l) {
    if (auto grund = ungeeignet(l)) return std::unexpected(*grund);
    Json j = Json::object();
    j["ordner"] = l.ordner;
    Json paare = Json::array();
    for (const auto& [alt, neu] : l.paare) paare.push_back(Json::array({alt, neu}));
    j["paare"] = std::move(paare);
    return j.dump(2);
}

std::expected<Letztes, std::string> aus_json(std::string_view text) {
    if (!lk_vfs::utf8_gueltig(text)) return std::unexpected("kein UTF-8");
    // The library lets a repeated member win silently; the record refuses it.
    std::vector<std::set<std::string>> schluessel;
    bool doppelt = false;
    const auto beobachter = [&](int, Json::parse_event_t ereignis, Json& wert) {
        using E = Json::parse_event_t;
        // schluessel is a stack with one set of keys per open object, so the same key in a nested
        // object is no repeat. For {"ordner":"/a","ordner":"/b"} the second insert fails and sets
        // doppelt.
        if (ereignis == E::object_start) schluessel.emplace_back();
        else if (ereignis == E::object_end) {
            if (!schluessel.empty()) schluessel.pop_back();
        } else if (ereignis == E::key && !schluessel.empty() && wert.is_string()) {
            if (!schluessel.back().insert(wert.get<std::string>()).second) doppelt = true;
        }
        return true;
    };
    // The last argument turns exceptions off: broken text gives a discarded value instead, which
    // has to be tested before j is used.
    const Json j = Json::parse(text.begin(), text.end(), beobachter, false);
    if (j.is_discarded()) return std::unexpected("kein JSON");
    if (doppelt) return std::unexpected("ein Eintrag steht zweimal da");
    Letztes l;
    // The object form is the one als_json writes; further members are ignored. The array form
    // below, ["/a", [["old", "new"]]], is read as well and ends in the same Letztes.
    if (j.is_object()) {
        const auto o = j.find("ordner");
        const auto p = j.find("paare");
        if (o == j.end() || p == j.end() || !o->is_string()) return std::unexpected("„ordner“ oder „paare“ fehlt");
        auto paare = paare_aus(*p);
        if (!paare) return std::unexpected("„paare“ ist keine Liste von Namenspaaren");
        l.ordner = o->get<std::string>();
        l.paare = std::move(*paare);
    } else if (j.is_array() && j.size() == 2 && j[0].is_string()) {
        auto paare = paare_aus(j[1]);
        if (!paare) return std::unexpected("„paare“ ist keine Liste von Namenspaaren");
        l.ordner = j[0].get<std::string>();
        l.paare = std::move(*paare);
    } else {
        return std::unexpected("weder Objekt noch Paar aus Ordner und Paaren");
    }
    if (auto grund = ungeeignet(l)) return std::unexpected(*grund);
    return l;
}

std::expected<void, std::string> merken(const Letztes& l) {
    auto text = als_json(l);
    if (!text) return std::unexpected(text.error());
    std::error_code ec;
    // The error code only keeps this call from throwing; whether the record was stored is decided
    // by the write that follows.
    std::filesystem::create_directories(konfig::ordner(), ec);
    if (auto r = konfig::ersetzen(datei(), *text); !r) return std::unexpected(r.error().text);
    return {};
}

std::optional<Letztes> letztes() {
    auto text = konfig::lesen(datei());
    // An unreadable file ends here without a log line; only a file with unusable content is
    // logged.
    if (!text) return std::nullopt;
    auto l = aus_json(*text);
    if (!l) {
        protokoll::schreiben(fmt::format("Mehrfach umbenennen: {} nicht verwendet: {}", datei().string(), l.error()));
        return std::nullopt;
    }
    return std::move(*l);
}

void vergessen() {
    std::error_code ec;
    // A record that does not exist is no error for remove, and the error code keeps other failures
    // from throwing.
    std::filesystem::remove(datei(), ec);
}

}  // namespace umbenennen_lauf
