/*
 * Turns paths of the form "/sftp:NAME/..." into name and server path and back, and keeps one
 * session per connection name. sitzung takes a live session from the pool, revives a dead one or
 * opens a new one from the settings, while offene only looks. Finished listings pass through
 * merken and nehmen, keyed by the page path. The path functions for server locations need no
 * shared state; the connection side shares one static state, in which each mutex guards its own
 * part.
 */
#include "lk-app/server/entfernt.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include <unistd.h>

#include "lk-app/plattform/laeufe.h"
#include "lk-app/plattform/privatordner.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/server/sshfragen.h"

namespace entfernt {

namespace fs = std::filesystem;
using lk_vfs::sftp::Sitzung;

namespace {

// quelle_m covers both callbacks, pool_m the sessions, sperren_m the map of connect locks and
// listen_m the listings. Settings are read and connections made with all four free, so a slow
// server holds up only callers for the same name.
struct Zustand {
    std::mutex quelle_m;
    std::function<std::vector<Verbindung>()> quelle;
    Oeffner oeffner;
    std::mutex pool_m;
    std::map<std::string, std::shared_ptr<Sitzung>, std::less<>> pool;
    std::mutex sperren_m;
    // Entries stay for good, so that callers for one name always meet at the same mutex.
    std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> sperren;
    std::mutex listen_m;
    std::map<std::string, std::vector<lk_vfs::Eintrag>> listen;
};

Zustand& z() {
    static Zustand zustand;
    return zustand;
}

}  // namespace

// "/sftp:web/a/../b" gives name "web" and path "/b"; "/sftp:web" gives "/". Anything else, such as
// a local path or an empty name, gives none.
std::optional<Ort> zerlegen(std::string_view p) {
    if (!p.starts_with('/')) return std::nullopt;
    auto k = lk_vfs::pfad_teile(p);
    if (k.empty()) return std::nullopt;
    auto zweite = k[0];
    // The name has to come through text_aus unchanged, otherwise the path does not count as a
    // server path.
    if (zweite.size() < 5 || !zweite.starts_with("sftp:") || lk_vfs::sftp::text_aus(zweite) != zweite)
        return std::nullopt;
    Ort ort;
    ort.name = std::string(zweite.substr(5));
    if (ort.name.empty()) return std::nullopt;
    std::vector<std::string_view> teile;
    for (std::size_t i = 1; i < k.size(); ++i) {
        if (k[i] == "..") {
            // A ".." at the top is dropped, so the path cannot climb out of the connection.
            if (!teile.empty()) teile.pop_back();
        } else {
            teile.push_back(k[i]);
        }
    }
    std::string server(1, '/');
    for (std::size_t i = 0; i < teile.size(); ++i) {
        if (i) server += '/';
        server.append(teile[i]);
    }
    ort.pfad = std::move(server);
    return ort;
}

bool ist_entfernt(std::string_view p) { return zerlegen(p).has_value(); }

// Also true for "/sftp:web/..", since zerlegen resolves it to "/".
bool ist_wurzel(std::string_view p) {
    auto o = zerlegen(p);
    return o && o->pfad == "/";
}

std::string pfad(std::string_view name, std::string_view server_pfad) {
    std::string aus = fmt::format("/sftp:{}", name);
    for (auto k : lk_vfs::pfad_teile(server_pfad)) {
        // Left out, not resolved: "/a/../b" becomes "/sftp:web/a/b". Callers should pass a path
        // that is already resolved.
        if (k == "..") continue;
        aus += '/';
        aus += k;
    }
    return aus;
}

namespace {
// The folder of the copies of server files.
std::expected<fs::path, lk_vfs::IoFehler> kopien_ordner() {
    auto basis = privatordner::pfad();
    if (!basis) return std::unexpected(basis.error());
    return *basis / "larkspan-sftp";
}
}  // namespace

// For the connection "web:1" and the path "/a/b.txt" the copy lies at "web_1/a/b.txt" below the
// copies folder. Only the path is built here; nothing is created.
std::expected<fs::path, lk_vfs::IoFehler> kopie_pfad(const Ort& ort) {
    auto ordner = kopien_ordner();
    if (!ordner) return std::unexpected(ordner.error());
    std::string name = ort.name;
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), ':', '_');
    if (name == "." || name == "..") name = std::string(name.size(), '_');  // must stay one folder below
    fs::path p = *ordner / name;
    for (auto k : lk_vfs::pfad_teile(ort.pfad))
        if (k != "..") p /= k;
    return p;
}

// False as well when the private folder cannot be had.
bool ist_kopie(std::string_view pfad) {
    const auto ordner = kopien_ordner();
    return ordner && lk_vfs::pfad_in(pfad, ordner->string());
}

void kopien_aufraeumen() {
    if (laeufe::andere_laufen()) return;
    auto basis = privatordner::pfad();
    if (!basis) return;
    const fs::path ordner = *basis / "larkspan-sftp";
    const std::string weg_vorn = "larkspan-sftp.weg-";
    std::error_code ec;
    // Left over from a clearing that was cut short.
    std::vector<fs::path> reste;
    // Names are gathered first and deleted afterwards, because deleting during the walk would
    // change the directory under the iterator.
    for (fs::directory_iterator i(*basis, ec), ende; !ec && i != ende; i.increment(ec))
        if (i->path().filename().string().starts_with(weg_vorn)) reste.push_back(i->path());
    for (const auto& r : reste) fs::remove_all(r, ec);
    // Moved aside first: a copy made from here on lands in a new folder and is not taken along.
    const fs::path weg = *basis / fmt::format("{}{}", weg_vorn, ::getpid());
    // The rename stays within one directory, so it takes the folder as a whole or not at all. If
    // there is no folder it fails and nothing is deleted.
    if (::rename(ordner.c_str(), weg.c_str()) == 0) fs::remove_all(weg, ec);
}

void quelle_setzen(std::function<std::vector<Verbindung>()> quelle) {
    std::lock_guard l(z().quelle_m);
    z().quelle = std::move(quelle);
}

void oeffner_setzen(Oeffner oeffner) {
    std::lock_guard l(z().quelle_m);
    z().oeffner = std::move(oeffner);
}

std::optional<Verbindung> verbindung(std::string_view name) {
    std::function<std::vector<Verbindung>()> quelle;
    {
        std::lock_guard l(z().quelle_m);
        // Copied out so that the source runs without the lock; it may take long or call
        // quelle_setzen itself.
        quelle = z().quelle;
    }
    std::vector<Verbindung> liste;
    if (quelle) {
        liste = quelle();
    } else if (auto e = einstellungen::laden()) {
        liste = std::move(e->verbindungen);
    }
    // The first entry of that name wins. SMB entries and separators are passed over even when the
    // name fits, and unreadable settings leave the list empty.
    for (auto& v : liste)
        if (v.name == name && !v.ist_smb() && !v.ist_trenner()) return v;
    return std::nullopt;
}

// Port 22 is left out: "SFTP · nutzer@host", but "SFTP · nutzer@host:2222". A name without an
// entry gives plain "SFTP".
std::string beschreibung(std::string_view name) {
    auto v = verbindung(name);
    if (!v) return "SFTP";
    auto zl = v->ziel();
    std::string text = zl.benutzer.empty() ? zl.host : fmt::format("{}@{}", zl.benutzer, zl.host);
    if (zl.port == 22) return fmt::format("SFTP · {}", text);
    return fmt::format("SFTP · {}:{}", text, zl.port);
}

// A dead session also gives null but stays in the pool, where sitzung finds it and reconnects it.
std::shared_ptr<Sitzung> offene(std::string_view name) {
    std::lock_guard l(z().pool_m);
    auto it = z().pool.find(name);
    if (it == z().pool.end() || !it->second->lebt()) return nullptr;
    return it->second;
}

bool verbunden(std::string_view name) { return offene(name) != nullptr; }

std::expected<std::shared_ptr<Sitzung>, std::string> sitzung(std::string_view name) {
    static std::once_flag melder;
    std::call_once(melder, [] { lk_vfs::sftp::melder_setzen([](std::string_view t) { protokoll::schreiben(t); }); });
    if (auto s = offene(name)) return s;
    std::shared_ptr<std::mutex> sperre;
    {
        std::lock_guard l(z().sperren_m);
        auto& eintrag = z().sperren[std::string(name)];
        if (!eintrag) eintrag = std::make_shared<std::mutex>();
        // The shared pointer is copied so that sperren_m is free again before the wait for a
        // connect that may take long.
        sperre = eintrag;
    }
    // One connect per name at a time; a second caller waits here and then finds the new session.
    std::lock_guard verbinden(*sperre);
    if (auto s = offene(name)) return s;
    std::shared_ptr<Sitzung> tot;
    {
        std::lock_guard l(z().pool_m);
        if (auto it = z().pool.find(name); it != z().pool.end()) tot = it->second;
    }
    // Reconnecting keeps the same object, so others who hold it can go on with it. The settings
    // are not read again here, and after a failure the session stays in the pool for the next try.
    if (tot) {
        protokoll::schreiben(fmt::format("SFTP neu verbinden: {}", name));
        if (auto r = tot->neu_verbinden(); !r) return std::unexpected(r.error().meldung);
        return tot;
    }
    auto v = verbindung(name);
    if (!v) return std::unexpected(fmt::format("Verbindung „{}“ steht nicht in den Einstellungen", name));
    auto zl = v->ziel();
    if (zl.host.empty()) return std::unexpected(fmt::format("Verbindung „{}“: Host fehlt in den Einstellungen", name));
    protokoll::schreiben(fmt::format("SFTP verbinden: {} ({})", name, beschreibung(name)));
    auto fragen = sshfragen::fuer(name);
    Oeffner oeffner;
    {
        std::lock_guard l(z().quelle_m);
        oeffner = z().oeffner;
    }
    auto s = oeffner ? oeffner(zl, fragen) : Sitzung::oeffnen(zl, fragen);
    if (!s) return std::unexpected(s.error().meldung);
    (*s)->benennen(std::string(name));
    protokoll::schreiben(fmt::format("SFTP verbunden: {}, Home {}", name, (*s)->heim()));
    std::shared_ptr<Sitzung> alt;
    {
        std::lock_guard l(z().pool_m);
        auto& platz = z().pool[std::string(name)];
        // Whatever was in the slot moves to `alt`, so that its destructor does not run while
        // pool_m is held.
        alt = std::exchange(platz, *s);
    }
    return *s;
}

// Gives up only the pool's share; a thread still working with the session keeps it alive until it
// is done. An unknown name does nothing.
void trennen(std::string_view name) {
    std::shared_ptr<Sitzung> weg;
    {
        std::lock_guard l(z().pool_m);
        auto it = z().pool.find(name);
        if (it == z().pool.end()) return;
        weg = std::move(it->second);
        z().pool.erase(it);
    }
    protokoll::schreiben(fmt::format("SFTP getrennt: {}", name));
}

void alle_trennen() {
    // Declared before the lock and so destroyed after it: sessions that end here do so with pool_m
    // free.
    std::map<std::string, std::shared_ptr<Sitzung>, std::less<>> weg;
    std::lock_guard l(z().pool_m);
    weg.swap(z().pool);
}

// A newer listing replaces one still waiting under the same path.
void merken(const std::string& seitenpfad, std::vector<lk_vfs::Eintrag> liste) {
    std::lock_guard l(z().listen_m);
    z().listen[seitenpfad] = std::move(liste);
}

// Takes the listing out, so it is used once and a second call gives none. The path must be spelled
// exactly as in merken.
std::optional<std::vector<lk_vfs::Eintrag>> nehmen(const std::string& seitenpfad) {
    std::lock_guard l(z().listen_m);
    auto it = z().listen.find(seitenpfad);
    if (it == z().listen.end()) return std::nullopt;
    auto liste = std::move(it->second);
    z().listen.erase(it);
    return liste;
}

}  // namespace entfernt
