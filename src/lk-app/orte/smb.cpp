/*
 * Brings the SMB connections of the settings together with the shares that are mounted now.
 * Connections come from the settings or a replaced source and are cached briefly under a mutex;
 * mounts are gathered from the mount table and the gvfs folder and asked for on each call.
 * `einbindung_in` pairs the two by host, share and port. From such a pair a local path becomes
 * "/smb:name/…", which `zerlegen` takes apart again. Mounts that no connection covers can be
 * turned into proposed settings entries.
 */
#include "lk-app/orte/smb.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "lk-app/dokumente/yaml_baum.h"
#include "lk-vfs/lib.h"

namespace fs = std::filesystem;

namespace smb {

namespace {

// Only A–Z are folded, independent of the locale; the bytes of an umlaut stay as they are, so "Ä"
// and "ä" differ in a share name.
char klein_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool gleich_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (klein_ascii(a[i]) != klein_ascii(b[i])) return false;
    return true;
}

// `sperre` guards both the cached list with its time and the source; they are read and written
// only while it is held.
struct Zwischenspeicher {
    std::mutex sperre;
    std::optional<std::pair<std::chrono::steady_clock::time_point, std::vector<Verbindung>>> liste;
    std::function<std::vector<Verbindung>()> quelle;
};

Zwischenspeicher& speicher() {
    static Zwischenspeicher z;
    return z;
}

}  // namespace

// An entry with a blank name is left out, since the name is what `verbindung` and the "/smb:name"
// paths go by.
bool ist_smb(const Verbindung& v) {
    return v.ist_smb() && !getrimmt(v.name).empty();
}

void quelle_setzen(std::function<std::vector<Verbindung>()> quelle) {
    auto& z = speicher();
    std::lock_guard l(z.sperre);
    z.quelle = std::move(quelle);
    // Without this the list of the former source would still be served until it expires.
    z.liste.reset();
}

std::vector<Verbindung> verbindungen() {
    auto& z = speicher();
    // The lock stays held while the source runs, so a source must not call `verbindungen` or
    // `quelle_setzen` itself: the mutex is not recursive.
    std::lock_guard l(z.sperre);
    const auto jetzt = std::chrono::steady_clock::now();
    // A list younger than two seconds is given out as a copy. The steady clock keeps this right
    // when the system time is changed. A change in the settings can therefore show up two seconds
    // late.
    if (z.liste && jetzt - z.liste->first < std::chrono::seconds(2)) return z.liste->second;
    std::vector<Verbindung> alle = z.quelle ? z.quelle() : einstellungen::laden_oder_vorgabe().verbindungen;
    std::vector<Verbindung> smb;
    for (auto& v : alle)
        if (ist_smb(v)) smb.push_back(std::move(v));
    z.liste.emplace(jetzt, smb);
    return smb;
}

std::optional<Verbindung> verbindung(std::string_view name) {
    for (auto& v : verbindungen())
        if (v.name == name) return v;
    return std::nullopt;
}

// Works byte by byte, so a UTF-8 character becomes several escapes: "ä" gives "%C3%A4" and a space
// "%20". The test against 0x80 keeps out bytes that some locale calls letters.
std::string prozent(std::string_view text) {
    std::string aus;
    for (unsigned char c : text) {
        if (std::isalnum(c) && c < 0x80) aus += static_cast<char>(c);
        else if (c == '-' || c == '.' || c == '_' || c == '~') aus += static_cast<char>(c);
        else aus += fmt::format("%{:02X}", c);
    }
    return aus;
}

std::string prozent_lesen(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must be there: "a%20b" gives "a b", while "%4" at the end or "%zz" stays as
        // written.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int a = hex(text[i + 1]), b = hex(text[i + 2]);
            if (a >= 0 && b >= 0) {
                bytes += static_cast<char>(a * 16 + b);
                i += 2;
                continue;
            }
        }
        bytes += text[i];
    }
    // Repaired only once all bytes are together, because one character may be spread over several
    // escapes.
    return lk_vfs::utf8_reparieren(bytes);
}

std::string url(const Verbindung& v) {
    const std::string benutzer = getrimmt(v.benutzer.value_or(""));
    std::string host = getrimmt(v.host);
    // A port of its own (a server that does not listen on 445) goes into the URL as usual.
    if (v.port && *v.port != 445) host += fmt::format(":{}", *v.port);
    return fmt::format("smb://{}{}/{}", benutzer.empty() ? std::string() : prozent(benutzer) + "@", host,
                       prozent(getrimmt(v.freigabe.value_or(""))));
}

// A short name matches a full one by its first label: "NAS" equals "nas.lan". Two names that both
// have a dot must be equal as a whole, so "nas.lan" and "nas.home" differ. An empty host matches
// nothing, not even another empty one.
bool gleicher_host(std::string_view a, std::string_view b) {
    const std::string x = lk_vfs::klein(getrimmt(a)), y = lk_vfs::klein(getrimmt(b));
    if (x.empty() || y.empty()) return false;
    if (x == y) return true;
    if (x.find('.') != std::string::npos && y.find('.') != std::string::npos) return false;
    return x.substr(0, x.find('.')) == y.substr(0, y.find('.'));
}

namespace {

bool steuerzeichen(std::string_view t) {
    return std::any_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

bool host_gueltig(std::string_view host) {
    if (host.empty() || host.starts_with('-') || steuerzeichen(host)) return false;
    // `url` writes the host as it is, and these characters would end or split the host part there.
    for (char c : host)
        if (c == '/' || c == ' ' || c == '@' || c == '?' || c == '#' || c == '\\') return false;
    return true;
}

bool freigabe_gueltig(std::string_view f) {
    // A share is a single path component, hence no '/'. Spaces are allowed here, unlike in a host,
    // because `url` encodes the share.
    return !f.empty() && !f.starts_with('-') && f.find('/') == std::string_view::npos && !steuerzeichen(f);
}

std::string pfad(std::string_view name, std::string_view innen) {
    std::string p = "/smb:" + std::string(name);
    for (auto t : lk_vfs::pfad_teile(innen)) {
        // Dropped, not resolved, so that the path cannot climb above the connection's name: the
        // parts "a", "..", "b" give "/a/b".
        if (t == "..") continue;
        p += "/";
        p += t;
    }
    return p;
}

// The reverse of `pfad`: "/smb:nas/Filme/x" gives the name "nas" and the inner path "/Filme/x";
// "/smb:nas" alone gives "/".
std::optional<Ort> zerlegen(std::string_view p) {
    if (!p.starts_with('/')) return std::nullopt;
    const auto teile = lk_vfs::pfad_teile(p);
    if (teile.empty()) return std::nullopt;
    const std::string_view erstes = teile[0];
    // "smb:" has four characters, so five is the least that leaves a name.
    if (erstes.size() < 5 || !erstes.starts_with("smb:") || !lk_vfs::utf8_gueltig(erstes)) return std::nullopt;
    Ort o;
    o.name = std::string(erstes.substr(4));
    o.innen = "/";
    for (std::size_t i = 1; i < teile.size(); ++i) o.innen += (i > 1 ? "/" : "") + std::string(teile[i]);
    return o;
}

bool ist_smb_pfad(std::string_view p) { return zerlegen(p).has_value(); }

std::string start(const Verbindung& v, const std::string& punkt) {
    std::string vz = getrimmt(v.verzeichnis.value_or(""));
    // Leading slashes must go, because joining an absolute path would replace the mount point:
    // "/Filme" under "/mnt/nas" has to give "/mnt/nas/Filme". A directory of slashes alone counts
    // as empty and leads to the mount point.
    const auto anfang = vz.find_first_not_of('/');
    vz = anfang == std::string::npos ? std::string() : vz.substr(anfang);
    return vz.empty() ? punkt : (fs::path(punkt) / vz).string();
}

// --- the mount table -----------------------------------------------------------------------------------------

std::optional<Einbindung> aus_quelle(std::string_view quelle, std::string_view punkt) {
    // Takes a source such as "//DOM;anna@nas:4450/Daten/" apart into user "anna", host "nas", port
    // 4450 and share "Daten". A source without a host or a share gives nothing.
    const std::string q = lk_vfs::utf8_reparieren(quelle);
    if (!std::string_view(q).starts_with("//")) return std::nullopt;
    const std::string_view r = std::string_view(q).substr(2);
    const auto strich = r.find('/');
    if (strich == std::string_view::npos) return std::nullopt;
    std::string_view a = r.substr(0, strich), s = r.substr(strich + 1);
    Einbindung e;
    std::string_view benutzer, host = a;
    // The last '@' separates, so a user name may contain one itself.
    if (auto at = a.rfind('@'); at != std::string_view::npos) {
        benutzer = a.substr(0, at);
        host = a.substr(at + 1);
    }
    // What stands before the ';' is the domain, which is not kept.
    if (auto semi = benutzer.rfind(';'); semi != std::string_view::npos) benutzer = benutzer.substr(semi + 1);
    e.benutzer = prozent_lesen(benutzer);
    if (auto dp = host.find(':'); dp != std::string_view::npos) {
        const std::string port(host.substr(dp + 1));
        char* rest = nullptr;
        const long n = std::strtol(port.c_str(), &rest, 10);
        // The whole text must be a number from 1 to 65535; otherwise the port stays unset, though
        // the host is still cut at the colon.
        if (!port.empty() && rest && *rest == '\0' && n > 0 && n < 65536) e.port = static_cast<std::uint16_t>(n);
        host = host.substr(0, dp);
    }
    e.host = std::string(host);
    while (s.ends_with('/')) s.remove_suffix(1);
    e.freigabe = prozent_lesen(s);
    if (e.host.empty() || e.freigabe.empty()) return std::nullopt;
    e.einhaengepunkt = std::string(punkt);
    return e;
}

// Reads the same facts from the name of a gvfs folder, where they are separate, percent-encoded
// fields. Missing fields become empty; without server or share there is no result.
std::optional<Einbindung> aus_gvfs(std::string_view ordnername, std::string_view punkt) {
    auto o = laufwerke::gvfs_zerlegen(ordnername);
    if (!o || o->schema != "smb-share") return std::nullopt;
    Einbindung e;
    e.host = prozent_lesen(o->feld("server").value_or(""));
    e.freigabe = prozent_lesen(o->feld("share").value_or(""));
    e.benutzer = prozent_lesen(o->feld("user").value_or(""));
    if (auto p = o->feld("port")) {
        char* rest = nullptr;
        const long n = std::strtol(p->c_str(), &rest, 10);
        if (!p->empty() && rest && *rest == '\0' && n > 0 && n < 65536) e.port = static_cast<std::uint16_t>(n);
    }
    while (e.freigabe.ends_with('/')) e.freigabe.pop_back();
    if (e.host.empty() || e.freigabe.empty()) return std::nullopt;
    e.einhaengepunkt = std::string(punkt);
    return e;
}

std::vector<Einbindung> einbindungen_aus(const std::vector<laufwerke::Einhaengung>& tabelle,
                                         const std::optional<std::string>& gvfs) {
    std::vector<Einbindung> liste;
    bool gvfs_da = false;
    for (const auto& m : tabelle) {
        // The gvfs folder is listed below only when its FUSE file system is really mounted there.
        if (gvfs && m.typ == "fuse.gvfsd-fuse" && lk_vfs::gleicher_pfad(m.punkt, *gvfs)) gvfs_da = true;
        if (m.typ != "cifs" && m.typ != "smb3" && m.typ != "smbfs") continue;
        auto e = aus_quelle(m.quelle, m.punkt);
        if (!e) continue;
        // The kernel keeps the user in the options, not in the source.
        if (e->benutzer.empty()) {
            std::string_view opt = m.optionen;
            // Running up to and including the size handles the last option: without a further
            // comma `j` becomes the size and `i` one more, which ends the loop. If several options
            // name a user, the last one wins.
            for (std::size_t i = 0; i <= opt.size();) {
                std::size_t j = opt.find(',', i);
                if (j == std::string_view::npos) j = opt.size();
                const auto o = opt.substr(i, j - i);
                if (o.starts_with("username=")) e->benutzer = std::string(o.substr(9));
                else if (o.starts_with("user=")) e->benutzer = std::string(o.substr(5));
                i = j + 1;
            }
        }
        liste.push_back(std::move(*e));
    }
    // These follow the kernel's mounts in the list, so `einbindung_in` prefers a kernel mount when
    // a share is mounted both ways.
    if (gvfs && gvfs_da) {
        std::error_code f;
        // With the error code nothing is thrown; an error while listing ends the loop and keeps
        // the entries found so far.
        for (fs::directory_iterator it(*gvfs, f), ende; !f && it != ende; it.increment(f))
            if (auto e = aus_gvfs(it->path().filename().string(), it->path().string())) liste.push_back(std::move(*e));
    }
    return liste;
}

namespace {
// An empty function means the real mount table.
std::function<std::vector<Einbindung>()>& einbindungs_quelle() {
    static std::function<std::vector<Einbindung>()> q;
    return q;
}
}  // namespace

std::vector<Einbindung> einbindungen() {
    if (einbindungs_quelle()) return einbindungs_quelle()();
    return einbindungen_aus(laufwerke::einhaengungen(), laufwerke::gvfs_ordner());
}

void naht::einbindungen_setzen(std::function<std::vector<Einbindung>()> quelle) { einbindungs_quelle() = std::move(quelle); }

std::optional<std::string> einbindung_in(const Verbindung& v, const std::vector<Einbindung>& liste) {
    const std::string freigabe = getrimmt(v.freigabe.value_or(""));
    for (const auto& e : liste) {
        if (!gleicher_host(e.host, v.host) || !gleich_ascii(e.freigabe, freigabe)) continue;
        // Two servers on one host differ by their port.
        if (v.port && e.port && *v.port != *e.port) continue;
        return e.einhaengepunkt;
    }
    return std::nullopt;
}

std::optional<std::string> einbindung(const Verbindung& v) { return einbindung_in(v, einbindungen()); }

std::optional<Anzeige> anzeige(const std::string& p) {
    const auto eintraege = verbindungen();
    // Without connections the mounts need not be gathered at all.
    if (eintraege.empty()) return std::nullopt;
    // Fetched once and used for every connection in the loop.
    const auto liste = einbindungen();
    for (const auto& v : eintraege) {
        auto punkt = einbindung_in(v, liste);
        if (!punkt || !lk_vfs::pfad_in(p, *punkt)) continue;
        const auto teile = lk_vfs::pfad_teile(p);
        // The components of the mount point are skipped and the rest is the inner path: for
        // "/mnt/nas" that is two, so "/mnt/nas/Filme/a" gives "/Filme/a". The mount point itself
        // gives "/".
        const std::size_t oben = lk_vfs::pfad_teile(*punkt).size();
        std::string innen = "/";
        for (std::size_t i = oben; i < teile.size(); ++i) innen += (i > oben ? "/" : "") + std::string(teile[i]);
        return Anzeige{v.name, *punkt, innen};
    }
    return std::nullopt;
}

std::string als_name(const std::string& p) {
    // A path outside the mounted connections comes back unchanged.
    if (auto a = anzeige(p)) return pfad(a->name, a->innen);
    return p;
}

// --- proposals --------------------------------------------------------------------------------------------------

std::vector<Vorschlag> neue_eintraege(const std::vector<Verbindung>& alle, const std::vector<Einbindung>& liste) {
    std::vector<std::string> vergeben;
    // Names of all connections count, not just the SMB ones, so that a proposed name is unique
    // among them.
    for (const auto& v : alle) vergeben.push_back(v.name);
    const char* u = std::getenv("USER");
    const std::string anmelde = u ? u : "";
    std::vector<Vorschlag> aus;
    // Writes a value as a YAML string, so that special characters in a share or user name do not
    // break the settings text.
    auto s = [](const std::string& w) { return yaml_baum::skalar_fuer("string", w, yaml_baum::Stil::Schlicht); };
    for (const auto& e : liste) {
        const bool gedeckt = std::any_of(alle.begin(), alle.end(), [&](const Verbindung& v) {
            return v.ist_smb() && gleicher_host(e.host, v.host) &&
                   gleich_ascii(v.freigabe.value_or(""), e.freigabe);
        });
        if (gedeckt) continue;
        const std::string fz = "freigabe: " + s(e.freigabe), hz = "host: " + s(e.host);
        // Compares the finished lines: a share mounted twice from the same host, say for two
        // users, is proposed once, with the data of its first mount.
        const bool doppelt = std::any_of(aus.begin(), aus.end(), [&](const Vorschlag& v) {
            return std::find(v.zeilen.begin(), v.zeilen.end(), fz) != v.zeilen.end() &&
                   std::find(v.zeilen.begin(), v.zeilen.end(), hz) != v.zeilen.end();
        });
        if (doppelt) continue;
        std::string name = e.freigabe;
        // If "Daten" is taken, "Daten (2)" is tried, then "Daten (3)". Each name given is
        // remembered for the proposals that follow.
        for (int n = 2; std::find(vergeben.begin(), vergeben.end(), name) != vergeben.end(); ++n)
            name = fmt::format("{} ({})", e.freigabe, n);
        vergeben.push_back(name);
        aus.push_back({name,
                       {"name: " + s(name), "art: smb", hz, fz, "benutzer: " + s(e.benutzer == anmelde ? "" : e.benutzer),
                        "verzeichnis: \"\""}});
    }
    return aus;
}

std::string getrimmt(std::string_view t) {
    // Going through QString also strips Unicode spaces such as the no-break space, not just the
    // ASCII ones.
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())).trimmed().toStdString();
}

}  // namespace smb
