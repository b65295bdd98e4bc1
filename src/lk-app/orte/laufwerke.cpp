/*
 * Turns the kernel's mount table into the volumes a user sees and answers which volume holds a
 * given path. The table's text becomes Einhaengung records in table order, and that order matters:
 * a later record for the same mount point lies on top, so the lookups of names and volumes let the
 * last match win. liste_aus, ablagen_aus and info_aus work on a table passed in, while liste,
 * ablagen and info read the current one and hand it on. Folders below the gvfs mount have no
 * records of their own; their names are taken apart for scheme, host and share. geordnet merges a
 * list with the saved order.
 */
#include "lk-app/orte/laufwerke.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/stat.h>

#include <fmt/format.h>

#include "lk-vfs/lib.h"

namespace fs = std::filesystem;

namespace laufwerke {

namespace {

constexpr std::string_view TRENNER = "  –  ";
constexpr std::string_view GVFS_TYP = "fuse.gvfsd-fuse";

// Empty when the path has no components or ends in "..", which names no folder by itself; the
// callers choose their own fallback, such as the whole path.
std::string letzter_teil(std::string_view pfad) {
    const auto teile = lk_vfs::pfad_teile(pfad);
    if (teile.empty() || teile.back() == "..") return {};
    return std::string(teile.back());
}

// The lower-cased UTF-8 bytes decide; a prefix comes first.
bool vor(const std::string& a, const std::string& b) { return lk_vfs::klein(a) < lk_vfs::klein(b); }

// Folders of the system that hold no volume for the user, whatever is mounted there.
bool versteckter_punkt(std::string_view punkt) {
    // Must come before the loop, as "/run" in the list would hide "/run/media" too. So
    // "/run/media/anna/STICK" stays visible while "/run/user/1000/doc" is hidden.
    if (lk_vfs::pfad_in(punkt, "/run/media")) return false;
    for (std::string_view o : {"/boot", "/efi", "/proc", "/sys", "/dev", "/run", "/snap", "/var", "/usr", "/etc",
                               "/opt", "/tmp", "/nix", "/srv/containers"})
        if (lk_vfs::pfad_in(punkt, o)) return true;
    return false;
}

bool ist_gvfs_mount(const std::vector<Einhaengung>& tabelle, const std::string& ordner) {
    for (const auto& e : tabelle)
        if (e.typ == GVFS_TYP && lk_vfs::gleicher_pfad(e.punkt, ordner)) return true;
    return false;
}

// The volume label of a block device, from udev's by-label links ("\x20" escapes read back).
std::optional<std::string> etikett(const std::string& geraet) {
    std::error_code f;
    const fs::path ziel = fs::canonical(geraet, f);
    if (f) return std::nullopt;
    for (fs::directory_iterator it("/dev/disk/by-label", f), ende; !f && it != ende; it.increment(f)) {
        // Own error variable: a link that cannot be resolved is skipped, while an error in f would
        // end the walk over the folder.
        std::error_code g;
        if (fs::canonical(it->path(), g) != ziel || g) continue;
        const std::string roh = it->path().filename().string();
        std::string name;
        for (std::size_t i = 0; i < roh.size(); ++i) {
            // For "Meine\x20Daten" the digits "20" give 32, a blank. Adding 3 here and 1 in the
            // loop header passes over all four characters of the escape.
            if (roh[i] == '\\' && i + 3 < roh.size() && roh[i + 1] == 'x') {
                const std::string hex = roh.substr(i + 2, 2);
                char* rest = nullptr;
                const long wert = std::strtol(hex.c_str(), &rest, 16);
                if (rest && *rest == '\0') {
                    name += static_cast<char>(wert);
                    i += 3;
                    continue;
                }
            }
            name += roh[i];
        }
        return lk_vfs::utf8_reparieren(name);
    }
    return std::nullopt;
}

// Tries the most telling name first: the share for a direct child of the gvfs folder, the label of
// the device mounted there, "Rechner" for the root, the last component, the whole path. The label
// comes before the root test, so a labelled root file system is shown under its label.
std::string anzeigename_mit(const std::string& pfad, const std::vector<Einhaengung>& tabelle,
                            const std::optional<std::string>& gvfs) {
    if (gvfs) {
        if (auto eltern = fs::path(pfad).parent_path(); lk_vfs::gleicher_pfad(eltern.string(), *gvfs))
            if (auto n = gvfs_name(letzter_teil(pfad))) return *n;
    }
    const Einhaengung* treffer = nullptr;
    for (const auto& e : tabelle)
        if (lk_vfs::gleicher_pfad(e.punkt, pfad)) treffer = &e;
    if (treffer && treffer->quelle.starts_with("/dev/"))
        if (auto l = etikett(treffer->quelle)) return *l;
    if (lk_vfs::gleicher_pfad(pfad, "/")) return "Rechner";
    std::string name = letzter_teil(pfad);
    return name.empty() ? lk_vfs::utf8_reparieren(pfad) : lk_vfs::utf8_reparieren(name);
}

void sortieren(std::vector<Laufwerk>& l) {
    std::stable_sort(l.begin(), l.end(), [](const Laufwerk& a, const Laufwerk& b) {
        // The root is compared first and by path, because its name may be a label that would sort
        // anywhere. The stable sort leaves equal names in the order they came in.
        const bool wa = lk_vfs::gleicher_pfad(a.pfad, "/"), wb = lk_vfs::gleicher_pfad(b.pfad, "/");
        if (wa != wb) return wa;
        return vor(a.name, b.name);
    });
}

}  // namespace

// Decodes in a single pass: "\040" gives 0*64 + 4*8 + 0 = 32, a blank. Decoded characters are not
// looked at again, so "\134040" becomes the text "\040" and not a blank. A backslash without three
// octal digits after it stays as it is.
std::string entschluesseln(std::string_view feld) {
    const auto oktal = [](char c) { return c >= '0' && c <= '7'; };
    std::string aus;
    aus.reserve(feld.size());
    for (std::size_t i = 0; i < feld.size(); ++i) {
        if (feld[i] == '\\' && i + 3 < feld.size() && oktal(feld[i + 1]) &&
            oktal(feld[i + 2]) && oktal(feld[i + 3])) {
            aus += static_cast<char>((feld[i + 1] - '0') * 64 + (feld[i + 2] - '0') * 8 + (feld[i + 3] - '0'));
            i += 3;
            continue;
        }
        aus += feld[i];
    }
    return aus;
}

std::vector<Einhaengung> einhaengungen_aus(std::string_view text) {
    std::vector<Einhaengung> liste;
    std::size_t anfang = 0;
    while (anfang < text.size()) {
        std::size_t ende = text.find('\n', anfang);
        if (ende == std::string_view::npos) ende = text.size();
        const std::string_view zeile = text.substr(anfang, ende - anfang);
        anfang = ende + 1;
        // Split before decoding, since a blank inside a path is still written "\040" here and
        // decoding first would tear the path in two. "40 28 8:17 / /mnt/Meine\040Fotos rw - ext4
        // /dev/sdb1 rw" has its root at index 3, the mount point at 4, the options at 5 and the
        // dash at 6.
        std::vector<std::string_view> felder;
        for (std::size_t i = 0; i < zeile.size();) {
            const std::size_t j = zeile.find(' ', i);
            const std::size_t k = j == std::string_view::npos ? zeile.size() : j;
            if (k > i) felder.push_back(zeile.substr(i, k - i));
            i = k + 1;
        }
        // id, parent, major:minor, root, mount point, options, optional fields …, "-", type, source, super options
        auto strich = std::find(felder.begin(), felder.end(), "-");
        if (felder.size() < 7 || strich == felder.end() || strich - felder.begin() < 6 || felder.end() - strich < 3)
            continue;
        if (felder[2].find(':') == std::string_view::npos) continue;
        Einhaengung e;
        e.wurzel = entschluesseln(felder[3]);
        e.punkt = entschluesseln(felder[4]);
        if (!e.punkt.starts_with('/') || !e.wurzel.starts_with('/')) continue;
        e.typ = entschluesseln(*(strich + 1));
        e.quelle = entschluesseln(*(strich + 2));
        e.optionen = entschluesseln(*(strich + 3));
        // Compares whole options between commas, so "errors=remount-ro" does not count as "ro".
        auto hat_ro = [](std::string_view optionen) {
            for (std::size_t i = 0; i <= optionen.size();) {
                std::size_t j = optionen.find(',', i);
                if (j == std::string_view::npos) j = optionen.size();
                if (optionen.substr(i, j - i) == "ro") return true;
                i = j + 1;
            }
            return false;
        };
        // Field 5 holds the options of this one mount, the super options those of the file system
        // behind it; "ro" in either makes the volume read-only.
        e.nur_lesen = hat_ro(felder[5]) || (strich + 3 < felder.end() && hat_ro(*(strich + 3)));
        liste.push_back(std::move(e));
    }
    return liste;
}

std::vector<Einhaengung> einhaengungen() {
    std::ifstream datei("/proc/self/mountinfo");
    if (!datei) return {};
    std::stringstream puffer;
    puffer << datei.rdbuf();
    return einhaengungen_aus(puffer.str());
}

std::optional<std::string> gvfs_ordner() {
    const char* lauf = std::getenv("XDG_RUNTIME_DIR");
    // A relative value is refused, as it would depend on the working directory. Whether the folder
    // exists is not checked here; ist_gvfs_mount decides from the table.
    if (!lauf || *lauf != '/') return std::nullopt;
    return (fs::path(lauf) / "gvfs").string();
}

std::optional<std::string> GvfsOrt::feld(std::string_view schluessel) const {
    for (const auto& [k, w] : felder)
        if (k == schluessel) return w;
    return std::nullopt;
}

// Strict about the form: an empty scheme, an odd character in it, no pairs at all, or a pair
// without "=" or with an empty key gives none. Empty values pass, and a value may contain "="
// because the first one splits the pair.
std::optional<GvfsOrt> gvfs_zerlegen(std::string_view name) {
    const std::size_t doppel = name.find(':');
    if (doppel == std::string_view::npos || doppel == 0) return std::nullopt;
    GvfsOrt o;
    o.schema = std::string(name.substr(0, doppel));
    for (char c : o.schema)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.')) return std::nullopt;
    std::string_view rest = name.substr(doppel + 1);
    if (rest.empty()) return std::nullopt;
    while (!rest.empty()) {
        std::size_t komma = rest.find(',');
        std::string_view paar = rest.substr(0, komma);
        const std::size_t gleich = paar.find('=');
        if (gleich == std::string_view::npos || gleich == 0) return std::nullopt;
        // Values are escaped by gvfs like URI parts ("%20"); the reader of SMB names reads them back.
        o.felder.emplace_back(std::string(paar.substr(0, gleich)), std::string(paar.substr(gleich + 1)));
        if (komma == std::string_view::npos) break;
        rest = rest.substr(komma + 1);
    }
    return o;
}

std::optional<std::string> gvfs_name(std::string_view ordnername) {
    auto o = gvfs_zerlegen(ordnername);
    if (!o) return std::nullopt;
    const auto host = o->feld("server") ? o->feld("server") : o->feld("host");
    std::optional<std::string> teil = o->feld("share");
    if (!teil) teil = o->feld("volume");
    if (!teil) teil = o->feld("prefix");
    // With neither host nor share the folder name itself is the text, so "google-drive:user=anna"
    // stays as it is.
    std::string text;
    if (teil && host) text = fmt::format("{} auf {}", *teil, *host);
    else if (host) text = *host;
    else if (teil) text = *teil;
    else text = std::string(ordnername);
    // Percent codes are read back once, after the parts are joined: "meine%20fotos auf nas"
    // becomes "meine fotos auf nas".
    QString q = QString::fromUtf8(QByteArray::fromPercentEncoding(QByteArray::fromStdString(text)));
    return lk_vfs::utf8_reparieren(q.toStdString());
}

std::vector<Laufwerk> liste_aus(const std::vector<Einhaengung>& tabelle, const std::optional<std::string>& gvfs) {
    // A mount point mounted over keeps its first place but shows what lies on top.
    std::vector<const Einhaengung*> oben;
    for (const auto& e : tabelle) {
        auto it = std::find_if(oben.begin(), oben.end(), [&](const Einhaengung* o) { return lk_vfs::gleicher_pfad(o->punkt, e.punkt); });
        if (it != oben.end()) *it = &e;
        else oben.push_back(&e);
    }
    std::vector<Laufwerk> l;
    for (const Einhaengung* e : oben) {
        // The first matching case decides. gvfs's own mount is not shown, as its folders are
        // listed below; network types need no device; cloud types fail ist_netz and are left to
        // ablagen_aus. A local volume needs a /dev/ source and the root "/", so a bind mount of a
        // subfolder, with a root such as "/daten", is left out.
        bool zeigen = false;
        if (lk_vfs::gleicher_pfad(e->punkt, "/")) zeigen = true;
        else if (e->typ == GVFS_TYP) zeigen = false;
        else if (auto a = art_von_typ(e->typ)) zeigen = ist_netz(*a) && !versteckter_punkt(e->punkt);
        else zeigen = e->quelle.starts_with("/dev/") && e->wurzel == "/" && !versteckter_punkt(e->punkt);
        if (zeigen) l.push_back({anzeigename_mit(e->punkt, tabelle, gvfs), e->punkt});
    }
    if (gvfs && ist_gvfs_mount(tabelle, *gvfs)) {
        std::error_code f;
        for (fs::directory_iterator it(*gvfs, f), ende; !f && it != ende; it.increment(f)) {
            const std::string p = it->path().string();
            l.push_back({anzeigename_mit(p, tabelle, gvfs), p});
        }
    }
    sortieren(l);
    return l;
}

std::vector<Laufwerk> liste() { return liste_aus(einhaengungen(), gvfs_ordner()); }

std::vector<Laufwerk> ablagen_aus(const std::vector<Einhaengung>& tabelle) {
    std::vector<Laufwerk> l;
    for (const auto& e : tabelle)
        if (art_von_typ(e.typ) == Art::Cloud && std::none_of(l.begin(), l.end(), [&](const Laufwerk& w) {
                return lk_vfs::gleicher_pfad(w.pfad, e.punkt);
            }))
            l.push_back({ablage_name(e.punkt), e.punkt});
    std::stable_sort(l.begin(), l.end(), [](const Laufwerk& a, const Laufwerk& b) { return vor(a.name, b.name); });
    return l;
}

std::vector<Laufwerk> ablagen() { return ablagen_aus(einhaengungen()); }

std::string ablage_name(std::string_view pfad) {
    const std::string teil = letzter_teil(pfad);
    if (teil.empty()) return {};
    if (teil == "com~apple~CloudDocs") return "iCloud Drive";
    const std::string name = lk_vfs::utf8_reparieren(teil);
    // Only the first dash is replaced: "GoogleDrive-anna-b" becomes "GoogleDrive  –  anna-b". A
    // first dash at either end has no text on one side, so the name is returned unchanged.
    const std::size_t strich = name.find('-');
    if (strich == std::string::npos || strich == 0 || strich + 1 >= name.size()) return name;
    return name.substr(0, strich) + std::string(TRENNER) + name.substr(strich + 1);
}

std::string anzeigename(const std::string& pfad) { return anzeigename_mit(pfad, einhaengungen(), gvfs_ordner()); }

// A type missing from this table counts as local for the callers: info_aus then asks `lokal`, and
// liste_aus demands a block device. A new network or cloud type therefore has to be entered here,
// spelled exactly as the mount table gives it.
std::optional<Art> art_von_typ(std::string_view typ) {
    static const std::map<std::string_view, Art> TABELLE = {
        {"nfs", Art::Netz},        {"nfs4", Art::Netz},    {"ftp", Art::Netz},         {"cifs", Art::Netz},
        {"smb3", Art::Netz},       {"smbfs", Art::Netz},   {"afpfs", Art::Netz},       {"fuse.sshfs", Art::Netz},
        {"fuse.curlftpfs", Art::Netz}, {"webdav", Art::WebDav}, {"davfs", Art::WebDav}, {"fuse.rclone", Art::Cloud},
    };
    if (auto it = TABELLE.find(typ); it != TABELLE.end()) return it->second;
    return std::nullopt;
}

std::optional<std::string> quelle_aus(std::string_view q) {
    std::string_view rest;
    if (q.starts_with("//")) {
        rest = q.substr(2);
    } else if (auto p = q.find("://"); p != std::string_view::npos) {
        rest = q.substr(p + 3);
    } else if (auto p = q.find(':'); p != std::string_view::npos) {
        // "host:/export" (NFS) and "user@host:folder" (sshfs): the host stands before the colon.
        rest = q.substr(0, p);
    } else {
        return std::nullopt;
    }
    // For "//anna@nas:445/fotos" the steps give "anna@nas:445", then "nas:445", then "nas". The
    // slash is cut first so that an "@" or ":" in the folder part plays no role; the last "@"
    // counts because a user name may contain one.
    rest = rest.substr(0, rest.find('/'));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    rest = rest.substr(0, rest.find(':'));
    if (rest.empty()) return std::nullopt;
    return lk_vfs::utf8_reparieren(rest);
}

Art lokale_art(const Einhaengung& e) {
    if (lk_vfs::gleicher_pfad(e.punkt, "/")) return Art::Intern;
    thread_local std::map<std::string, Art> LOKAL;
    if (auto it = LOKAL.find(e.punkt); it != LOKAL.end()) return it->second;
    Art art = Art::Intern;
    // A source outside /dev/ keeps Intern; a device starts as Extern and keeps that when sysfs
    // gives no answer.
    if (e.quelle.starts_with("/dev/")) {
        art = Art::Extern;
        std::error_code f;
        const fs::path geraet = fs::canonical(e.quelle, f);
        if (!f) {
            fs::path sys = fs::path("/sys/class/block") / geraet.filename();
            fs::path echt = fs::canonical(sys, f);
            if (!f) {
                // A partition's folder holds a file "partition" and lies inside its disk's folder.
                // "removable" stands at the disk, so sdb1 has to go up to sdb.
                if (fs::exists(echt / "partition", f)) echt = echt.parent_path();
                // "1" wins over a USB path, so a stick that reports itself removable is Wechsel
                // and a USB disk that does not is Extern. Intern needs a "removable" file that
                // could be read.
                std::ifstream r(echt / "removable");
                std::string wert;
                std::getline(r, wert);
                if (wert == "1") art = Art::Wechsel;
                else if (echt.string().find("/usb") != std::string::npos) art = Art::Extern;
                else if (r) art = Art::Intern;
            }
        }
    }
    LOKAL.emplace(e.punkt, art);
    return art;
}

std::optional<Info> info_aus(const std::string& pfad, const std::vector<Einhaengung>& tabelle,
                             const std::optional<std::string>& gvfs, const std::function<Art(const Einhaengung&)>& lokal) {
    if (pfad.find('\0') != std::string::npos) return std::nullopt;
    // gvfs paths are settled first: the table holds one mount for all shares, so the search below
    // would give the same volume for each of them.
    if (gvfs && lk_vfs::pfad_in(pfad, *gvfs) && ist_gvfs_mount(tabelle, *gvfs)) {
        const auto teile = lk_vfs::pfad_teile(pfad);
        const auto oben = lk_vfs::pfad_teile(*gvfs);
        // The gvfs folder itself lies in no share and goes on to the search below; otherwise the
        // first component under it names the share.
        if (teile.size() > oben.size()) {
            const std::string name(teile[oben.size()]);
            Info i;
            i.einhaengepunkt = (fs::path(*gvfs) / name).string();
            auto o = gvfs_zerlegen(name);
            const std::string schema = o ? o->schema : std::string("gvfs");
            i.dateisystem = "gvfs:" + schema;
            if (schema == "dav" || schema == "davs") i.art = Art::WebDav;
            else if (schema == "google-drive" || schema == "onedrive") i.art = Art::Cloud;
            else if (schema == "mtp" || schema == "gphoto2" || schema == "afc") i.art = Art::Wechsel;
            else i.art = Art::Netz;
            if (ist_netz(i.art) && o) {
                auto h = o->feld("server") ? o->feld("server") : o->feld("host");
                if (h && !h->empty()) i.quelle = lk_vfs::utf8_reparieren(*h);
            }
            for (const auto& e : tabelle)
                if (lk_vfs::gleicher_pfad(e.punkt, *gvfs)) i.nur_lesen = e.nur_lesen;
            return i;
        }
    }
    const Einhaengung* treffer = nullptr;
    std::size_t tiefe = 0;
    for (const auto& e : tabelle) {
        if (!lk_vfs::pfad_in(pfad, e.punkt)) continue;
        const std::size_t t = lk_vfs::pfad_teile(e.punkt).size();
        // The deepest mount point holding the path wins, so with "/", "/mnt" and "/mnt/nas" a file
        // under "/mnt/nas" belongs to the last. ">=" lets a later mount on the same point replace
        // the one it covers.
        if (!treffer || t >= tiefe) {
            treffer = &e;
            tiefe = t;
        }
    }
    if (!treffer) return std::nullopt;
    Info i;
    i.dateisystem = treffer->typ;
    i.einhaengepunkt = treffer->punkt;
    const auto art = art_von_typ(treffer->typ);
    i.art = art ? *art : lokal(*treffer);
    if (ist_netz(i.art)) i.quelle = quelle_aus(treffer->quelle);
    i.nur_lesen = treffer->nur_lesen && !lk_vfs::gleicher_pfad(treffer->punkt, "/");
    return i;
}

std::optional<Info> info(const std::string& pfad) {
    if (pfad.find('\0') != std::string::npos) return std::nullopt;
    struct stat st {};
    if (::stat(pfad.c_str(), &st) != 0) return std::nullopt;
    // Mount points are matched against the path's own components, so links are resolved first and
    // a link leads to the volume of its target. Should that fail, the path goes on as given.
    std::error_code f;
    std::string echt = fs::canonical(pfad, f).string();
    if (f) echt = pfad;
    return info_aus(echt, einhaengungen(), gvfs_ordner(), lokale_art);
}

std::string kurzname(std::string_view typ) {
    static const std::map<std::string_view, std::string_view> TABELLE = {
        {"nfs", "NFS"},     {"nfs4", "NFS"},      {"ftp", "FTP"},         {"cifs", "SMB"},
        {"smb3", "SMB"},    {"smbfs", "SMB"},     {"afpfs", "AFP"},       {"webdav", "WebDAV"},
        {"davfs", "WebDAV"}, {"fuse.sshfs", "SSHFS"}, {"gvfs:smb-share", "SMB"}, {"gvfs:smb-server", "SMB"},
        {"gvfs:sftp", "SFTP"}, {"gvfs:ftp", "FTP"}, {"gvfs:ftps", "FTP"},   {"gvfs:nfs", "NFS"},
        {"gvfs:dav", "WebDAV"}, {"gvfs:davs", "WebDAV"}, {"gvfs:afp-volume", "AFP"},
    };
    if (auto it = TABELLE.find(typ); it != TABELLE.end()) return std::string(it->second);
    return QString::fromStdString(lk_vfs::utf8_reparieren(typ)).toUpper().toStdString();
}

std::string beschreibung(const Info& i) {
    if (i.art == Art::Cloud)
        return fmt::format("Cloud-Ablage {} unter {}", ablage_name(i.einhaengepunkt), lk_vfs::utf8_reparieren(i.einhaengepunkt));
    std::string text;
    switch (i.art) {
    case Art::Intern: text = "Internes Laufwerk"; break;
    case Art::Extern: text = "Externes Laufwerk"; break;
    case Art::Wechsel: text = "Wechseldatenträger"; break;
    case Art::Netz: text = fmt::format("{}-Freigabe", kurzname(i.dateisystem)); break;
    case Art::WebDav: text = "WebDAV"; break;
    case Art::Cloud: break;
    }
    if (i.quelle) text = fmt::format("{} auf {}", text, *i.quelle);
    text += fmt::format(" ({}), eingebunden unter {}", lk_vfs::utf8_reparieren(i.dateisystem),
                        lk_vfs::utf8_reparieren(i.einhaengepunkt));
    if (i.nur_lesen) text += ", schreibgeschützt";
    return text;
}

// The result points into `liste`, so it holds while that vector is alive and unchanged; null when
// no entry contains the path.
const Laufwerk* zu_pfad(std::string_view pfad, const std::vector<Laufwerk>& liste) {
    const Laufwerk* treffer = nullptr;
    std::size_t tiefe = 0;
    for (const auto& l : liste) {
        if (!lk_vfs::pfad_in(pfad, l.pfad)) continue;
        const std::size_t t = lk_vfs::pfad_teile(l.pfad).size();
        if (!treffer || t >= tiefe) {
            treffer = &l;
            tiefe = t;
        }
    }
    return treffer;
}

// With the list "/", "/a", "/b" and the saved "/b", "/x", "/b" the result is "/b" present, "/x"
// missing, then "/" and "/a" present.
std::vector<std::pair<Laufwerk, bool>> geordnet(const std::vector<Laufwerk>& liste,
                                                const std::vector<std::string>& gespeichert,
                                                const std::function<std::string(const std::string&)>& benennen) {
    std::vector<std::pair<Laufwerk, bool>> aus;
    // Looks at the result built so far, which catches a path saved twice as well as a listed
    // volume already placed by the saved order.
    auto schon = [&](const std::string& p) {
        return std::any_of(aus.begin(), aus.end(), [&](const auto& x) { return lk_vfs::gleicher_pfad(x.first.pfad, p); });
    };
    for (const auto& g : gespeichert) {
        if (QString::fromStdString(g).trimmed().isEmpty()) continue;
        if (schon(g)) continue;
        auto it = std::find_if(liste.begin(), liste.end(), [&](const Laufwerk& l) { return lk_vfs::gleicher_pfad(l.pfad, g); });
        if (it != liste.end()) aus.emplace_back(*it, true);
        else aus.emplace_back(Laufwerk{benennen ? benennen(g) : std::string(), g}, false);
    }
    for (const auto& l : liste)
        if (!schon(l.pfad)) aus.emplace_back(l, true);
    return aus;
}

std::vector<Laufwerk> nach_reihenfolge(const std::vector<Laufwerk>& liste, const std::vector<std::string>& gespeichert) {
    std::vector<Laufwerk> aus;
    for (auto& [l, da] : geordnet(liste, gespeichert, nullptr))
        if (da) aus.push_back(std::move(l));
    return aus;
}

// Works from the path alone except for the root, since a missing volume has no record in the table
// to ask.
std::string platzhalter_name(const std::string& pfad) {
    if (lk_vfs::gleicher_pfad(pfad, "/")) return anzeigename("/");
    const std::string teil = letzter_teil(pfad);
    return teil.empty() ? pfad : lk_vfs::utf8_reparieren(teil);
}

}  // namespace laufwerke
