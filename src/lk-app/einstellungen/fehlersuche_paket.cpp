// The support bundle: written straight into a ZIP by libarchive from memory, so no copy of the user's data
// ever lies in a shared temporary folder, and into a hidden temporary file beside the target that takes the
// target's name only when the archive is complete.
#include "lk-app/einstellungen/fehlersuche.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/orte/laufwerke.h"
#include "lk-vfs/lib.h"

namespace fehlersuche {

namespace {

std::mutex QUELLEN_SPERRE;
naht::Systemquellen QUELLEN;

naht::Systemquellen quellen() {
    std::lock_guard l(QUELLEN_SPERRE);
    naht::Systemquellen q = QUELLEN;
    if (q.os_release.empty()) q.os_release = "/etc/os-release";
    if (q.modell.empty()) q.modell = "/sys/class/dmi/id/product_name";
    if (q.mountinfo.empty()) q.mountinfo = "/proc/self/mountinfo";
    return q;
}

bool namenszeichen(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

bool geheimer_name(std::string_view name) {
    std::string klein(name);
    std::transform(klein.begin(), klein.end(), klein.begin(), [](unsigned char c) { return std::tolower(c); });
    for (std::string_view w : {"pass", "pwd", "kennwort", "token", "secret", "geheim", "credential", "apikey",
                               "api_key", "api-key", "auth", "cookie", "private_key", "privatekey", "session"})
        if (klein.find(w) != std::string::npos) return true;
    return false;
}

// The password part of addresses: "scheme://user:secret@host" → "scheme://user:***@host".
std::string adressen_filtern(std::string_view zeile) {
    std::string aus;
    std::size_t i = 0;
    for (;;) {
        const auto s = zeile.find("://", i);
        if (s == std::string_view::npos) break;
        const std::size_t anfang = s + 3;
        std::size_t ende = anfang;
        while (ende < zeile.size() && std::string_view("/ \t\"'<>?#").find(zeile[ende]) == std::string_view::npos) ++ende;
        const std::string_view autoritaet = zeile.substr(anfang, ende - anfang);
        const auto at = autoritaet.rfind('@');
        aus.append(zeile.substr(i, anfang - i));
        if (at != std::string_view::npos && autoritaet.substr(0, at).find(':') != std::string_view::npos) {
            const auto doppel = autoritaet.find(':');
            aus.append(autoritaet.substr(0, doppel + 1));
            aus += "***";
            aus.append(autoritaet.substr(at));
        } else {
            aus.append(autoritaet);
        }
        i = ende;
    }
    aus.append(zeile.substr(i));
    return aus;
}

// "name: value" and "name=value" whose name is secret-like lose their value.
std::string werte_filtern(std::string_view zeile) {
    std::string aus;
    std::size_t i = 0;
    while (i < zeile.size()) {
        const char c = zeile[i];
        if ((c == ':' || c == '=') && i > 0) {
            std::size_t n = i;
            while (n > 0 && namenszeichen(zeile[n - 1])) --n;
            std::size_t name_anfang = n;
            // A quoted key ("password": "x").
            if (n == i && i >= 2 && (zeile[i - 1] == '"' || zeile[i - 1] == '\'')) {
                const auto q = zeile.rfind(zeile[i - 1], i - 2);
                if (q != std::string_view::npos) name_anfang = q + 1, n = q + 1;
            }
            std::string_view name = zeile.substr(name_anfang, i - name_anfang);
            if (!name.empty() && (name.back() == '"' || name.back() == '\'')) name.remove_suffix(1);
            if (!name.empty() && geheimer_name(name) && !zeile.substr(i).starts_with("://")) {
                std::size_t w = i + 1;
                while (w < zeile.size() && (zeile[w] == ' ' || zeile[w] == '\t')) ++w;
                std::size_t ende = w;
                if (c == '=')
                    while (ende < zeile.size() && std::string_view(",; \t&\"')").find(zeile[ende]) == std::string_view::npos) ++ende;
                else
                    ende = zeile.size();
                if (ende > w) {
                    aus.append(zeile.substr(i, w - i));
                    aus += "***";
                    i = ende;
                    continue;
                }
            }
        }
        aus.push_back(c);
        ++i;
    }
    return aus;
}

std::string datei_text(const std::filesystem::path& p) {
    auto t = konfig::lesen(p);
    return t ? lk_vfs::utf8_reparieren(*t) : std::string();
}

// PRETTY_NAME of os-release, its quotes removed.
std::string system_name(const std::filesystem::path& os_release) {
    const std::string text = datei_text(os_release);
    std::string_view t = text;
    while (!t.empty()) {
        const auto e = t.find('\n');
        std::string_view z = t.substr(0, e);
        if (z.starts_with("PRETTY_NAME=")) {
            z.remove_prefix(12);
            if (z.size() >= 2 && (z.front() == '"' || z.front() == '\'') && z.back() == z.front()) z = z.substr(1, z.size() - 2);
            return std::string(z);
        }
        if (e == std::string_view::npos) break;
        t.remove_prefix(e + 1);
    }
    return {};
}

constexpr std::string_view ARCHITEKTUR =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#else
    "unbekannt";
#endif

std::string netzlaufwerke(const std::filesystem::path& mountinfo) {
    std::vector<std::string> zeilen;
    for (const auto& e : laufwerke::einhaengungen_aus(datei_text(mountinfo))) {
        const auto art = laufwerke::art_von_typ(e.typ);
        if (!art || !laufwerke::ist_netz(*art)) continue;
        zeilen.push_back(fmt::format("{} auf {} ({}, {})", e.quelle, e.punkt, e.typ, e.optionen));
    }
    if (zeilen.empty()) return "keine";
    std::string aus;
    for (const auto& z : zeilen) {
        if (!aus.empty()) aus += '\n';
        aus += z;
    }
    return aus;
}

struct Eintrag {
    std::string name;
    std::string inhalt;
};

std::string systemfehler(int e) { return fmt::format("{} (os error {})", std::strerror(e), e); }

}  // namespace

std::string geheimnisse_filtern(std::string_view text) {
    std::string aus;
    aus.reserve(text.size());
    bool im_schluessel = false;
    std::size_t i = 0;
    while (i <= text.size()) {
        const auto e = std::min(text.find('\n', i), text.size());
        const std::string_view zeile = text.substr(i, e - i);
        if (im_schluessel) {
            // The key's body goes; its end line stays, so the reader sees what was there.
            if (zeile.find("-----END") != std::string_view::npos) {
                im_schluessel = false;
                aus.append(zeile);
                aus += '\n';
            }
        } else if (zeile.find("-----BEGIN") != std::string_view::npos && zeile.find("PRIVATE KEY") != std::string_view::npos) {
            aus.append(zeile.substr(0, zeile.find("KEY-----") + 8));
            aus += "\n***\n";
            im_schluessel = zeile.find("-----END") == std::string_view::npos;
        } else {
            aus += werte_filtern(adressen_filtern(zeile));
            aus += '\n';
        }
        i = e + 1;
    }
    // The text's own ending: no line feed was added after its last line.
    if (!aus.empty() && aus.back() == '\n' && !text.ends_with('\n') && !im_schluessel) aus.pop_back();
    else if (text.ends_with('\n') && aus.ends_with("\n\n")) aus.pop_back();
    return aus;
}

std::expected<void, std::string> support_paket(const std::filesystem::path& ziel, std::string_view version) {
    const auto q = quellen();
    const std::string wurzel = "Larkspan-Support/";
    std::vector<Eintrag> eintraege;
    const auto log = protokoll::pfad();
    auto log1 = log;
    log1.replace_extension("log.1");
    for (const auto& p : {log, log1})
        if (auto t = konfig::lesen(p)) eintraege.push_back({wurzel + p.filename().string(), geheimnisse_filtern(*t)});
    if (auto t = konfig::lesen(konfig::ordner() / "einstellungen.yaml"))
        eintraege.push_back({wurzel + "einstellungen.yaml", geheimnisse_filtern(*t)});
    const auto berichte_liste = berichte(std::chrono::system_clock::now() - std::chrono::seconds(2'592'000));
    std::size_t anzahl = 0;
    for (const auto& b : berichte_liste) {
        if (anzahl == 10) break;
        if (auto t = konfig::lesen(b)) {
            eintraege.push_back({wurzel + "Absturzberichte/" + b.filename().string(), geheimnisse_filtern(*t)});
            ++anzahl;
        }
    }
    utsname u{};
    const std::string kern = ::uname(&u) == 0 ? u.release : "";
    const std::time_t jetzt = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&jetzt, &tm);
    char zeit[32];
    std::strftime(zeit, sizeof zeit, "%Y-%m-%d %H:%M:%S", &tm);
    eintraege.push_back({wurzel + "system.txt",
                         geheimnisse_filtern(fmt::format(
                             "Larkspan {}\nSystem {} ({})\nModell {}\nArchitektur {}\nErstellt {}\n\nNetzlaufwerke:\n{}\n",
                             version, lk_vfs::ohne_ascii_leerraum(system_name(q.os_release)), kern,
                             lk_vfs::ohne_ascii_leerraum(datei_text(q.modell)), ARCHITEKTUR, zeit, netzlaufwerke(q.mountinfo)))});

    // The archive goes to a hidden name beside the target first; the target is replaced only when it is whole.
    const auto ordner = ziel.parent_path().empty() ? std::filesystem::path(".") : ziel.parent_path();
    const auto temp = ordner / fmt::format(".{}.{}.lk-tmp", ziel.filename().string(), ::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(fmt::format("{}: {}", ordner.string(), systemfehler(errno)));
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), &archive_write_free);
    auto fehler = [&]() -> std::unexpected<std::string> {
        std::string text = archive_error_string(a.get()) ? archive_error_string(a.get()) : "ZIP nicht geschrieben";
        a.reset();
        ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(text);
    };
    if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK || archive_write_open_fd(a.get(), fd) != ARCHIVE_OK) return fehler();
    auto eintrag_schreiben = [&](const std::string& name, const std::string* inhalt) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname_utf8(e.get(), name.c_str());
        archive_entry_set_filetype(e.get(), inhalt ? AE_IFREG : AE_IFDIR);
        archive_entry_set_perm(e.get(), inhalt ? 0644 : 0755);
        archive_entry_set_mtime(e.get(), jetzt, 0);
        archive_entry_set_size(e.get(), inhalt ? static_cast<la_int64_t>(inhalt->size()) : 0);
        if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK) return false;
        if (inhalt && !inhalt->empty() &&
            archive_write_data(a.get(), inhalt->data(), inhalt->size()) != static_cast<la_ssize_t>(inhalt->size()))
            return false;
        return true;
    };
    if (!eintrag_schreiben(wurzel, nullptr)) return fehler();
    bool berichtsordner = false;
    for (const auto& e : eintraege) {
        if (!berichtsordner && e.name.starts_with(wurzel + "Absturzberichte/")) {
            if (!eintrag_schreiben(wurzel + "Absturzberichte/", nullptr)) return fehler();
            berichtsordner = true;
        }
        if (!eintrag_schreiben(e.name, &e.inhalt)) return fehler();
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK) return fehler();
    a.reset();
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        return std::unexpected(systemfehler(e));
    }
    if (::rename(temp.c_str(), ziel.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        return std::unexpected(fmt::format("{}: {}", ziel.string(), systemfehler(e)));
    }
    return {};
}

namespace naht {
void systemquellen_setzen(Systemquellen q) {
    std::lock_guard l(QUELLEN_SPERRE);
    QUELLEN = std::move(q);
}
}  // namespace naht

}  // namespace fehlersuche
