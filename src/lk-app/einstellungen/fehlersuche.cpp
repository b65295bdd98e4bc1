#include "lk-app/einstellungen/fehlersuche.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "lk-app/einstellungen/konfig.h"
#include "lk-app/orte/laufwerke.h"
#include "lk-app/seiten/anzeige.h"
#include "lk-vfs/lib.h"

namespace fehlersuche {

namespace {

std::mutex UHR_SPERRE;
std::function<std::chrono::system_clock::time_point()> UHR;

std::uint64_t jetzt() {
    std::chrono::system_clock::time_point t;
    {
        std::lock_guard l(UHR_SPERRE);
        t = UHR ? UHR() : std::chrono::system_clock::now();
    }
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::optional<std::uint64_t> gelesen(const std::filesystem::path& p) {
    std::ifstream ein(p, std::ios::binary);
    if (!ein) return std::nullopt;
    std::stringstream s;
    s << ein.rdbuf();
    std::string text = s.str();
    std::string_view t = text;
    t = lk_vfs::ohne_ascii_leerraum(t);
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    for (char c : t)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t n = 0;
    auto [ende, fehler] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (fehler != std::errc() || ende != t.data() + t.size()) return std::nullopt;
    return n;
}

void entfernen(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
}

std::mutex WERTE_SPERRE;
std::string VERSION;
bool VERSION_GESETZT = false;
std::string START;

// This run's start as the marker names it: the local time of the first write, fixed from then on.
std::string start_text() {
    std::lock_guard l(WERTE_SPERRE);
    if (START.empty()) {
        const std::time_t t = std::time(nullptr);
        std::tm tm{};
        ::localtime_r(&t, &tm);
        char puffer[32];
        std::strftime(puffer, sizeof puffer, "%Y-%m-%d %H:%M:%S", &tm);
        START = puffer;
    }
    return START;
}

// The first line that begins with the key decides; a missing key gives the empty text.
std::string wert(std::string_view text, std::string_view schluessel) {
    while (!text.empty()) {
        const auto ende = text.find('\n');
        std::string_view zeile = text.substr(0, ende);
        if (zeile.ends_with('\r')) zeile.remove_suffix(1);
        if (zeile.starts_with(schluessel)) return std::string(lk_vfs::ohne_ascii_leerraum(zeile.substr(schluessel.size())));
        if (ende == std::string_view::npos) break;
        text.remove_prefix(ende + 1);
    }
    return {};
}

// The birth time where the file system keeps one, else the last change of the content.
std::optional<std::chrono::system_clock::time_point> entstanden(const std::filesystem::path& p) {
    struct statx sx{};
    if (::statx(AT_FDCWD, p.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return std::nullopt;
    const auto& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    return std::chrono::system_clock::time_point(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
}

}  // namespace

void version_merken(std::string_view v) {
    std::lock_guard l(WERTE_SPERRE);
    if (VERSION_GESETZT) return;
    VERSION = std::string(v);
    VERSION_GESETZT = true;
}

std::string version() {
    std::lock_guard l(WERTE_SPERRE);
    return VERSION;
}

std::filesystem::path merker_pfad() { return konfig::ordner() / "lauf.merker"; }

void schreiben_merker(std::string_view version, std::string_view auftrag) {
    // Written directly: a crash while it is written costs at most this run's notice.
    const auto pfad = merker_pfad();
    std::error_code ec;
    std::filesystem::create_directories(pfad.parent_path(), ec);
    std::ofstream aus(pfad, std::ios::binary | std::ios::trunc);
    aus << fmt::format("version: {}\nstart: {}\nauftrag: {}\n", version, start_text(), auftrag);
}

Start start(std::string_view v) {
    Start s;
    const auto pfad = merker_pfad();
    if (auto text = konfig::lesen(pfad)) {
        s.merker_zeit = entstanden(pfad);
        const std::string lesbar = lk_vfs::utf8_reparieren(*text);
        const std::string auftrag = wert(lesbar, "auftrag:");
        s.hinweis = fmt::format("Letzter Lauf (Larkspan {}, Start {}) endete unerwartet{}", wert(lesbar, "version:"),
                                wert(lesbar, "start:"),
                                auftrag.empty() ? std::string() : fmt::format(" während „{}“", auftrag));
    }
    schreiben_merker(v, "");
    return s;
}

void auftrag_merken(std::string_view auftrag) {
    // Only a marker that exists is rewritten: after the normal quit removed it, a job's end writes nothing.
    struct stat st{};
    if (::stat(merker_pfad().c_str(), &st) != 0) return;
    schreiben_merker(version(), auftrag);
}

void sauber_beendet() { entfernen(merker_pfad()); }

std::vector<std::filesystem::path> berichte(std::chrono::system_clock::time_point seit) {
    struct Bericht {
        std::filesystem::path pfad;
        std::filesystem::file_time_type zeit;
    };
    std::vector<Bericht> liste;
    std::error_code ec;
    const auto grenze = std::filesystem::file_time_type::clock::from_sys(seit);
    for (std::filesystem::directory_iterator it(konfig::zustands_ordner(), ec), ende; !ec && it != ende; it.increment(ec)) {
        std::string name = lk_vfs::utf8_reparieren(it->path().filename().string());
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (!name.starts_with("larkspan") || !(name.ends_with(".crash") || name.ends_with(".ips"))) continue;
        std::error_code zec;
        const auto zeit = std::filesystem::last_write_time(it->path(), zec);
        if (zec || zeit < grenze) continue;
        liste.push_back({it->path(), zeit});
    }
    std::stable_sort(liste.begin(), liste.end(), [](const Bericht& a, const Bericht& b) { return a.zeit > b.zeit; });
    std::vector<std::filesystem::path> pfade;
    for (auto& b : liste) pfade.push_back(std::move(b.pfad));
    return pfade;
}

std::string laufwerk(const std::string& pfad) {
    if (pfad.find('\0') != std::string::npos) return {};
    std::filesystem::path p(pfad);
    std::error_code ec;
    while (!std::filesystem::exists(p, ec) && p.has_relative_path() && p.has_parent_path() && p.parent_path() != p)
        p = p.parent_path();
    struct statvfs sv{};
    if (::statvfs(p.c_str(), &sv) != 0) {
        const int e = errno;
        return fmt::format("{}: Laufwerk nicht lesbar ({} (os error {}))", pfad, std::strerror(e), e);
    }
    // The mount that holds the path: the deepest mount point above its real path, the later of equal ones.
    const auto echt = std::filesystem::weakly_canonical(p, ec).string();
    const laufwerke::Einhaengung* beste = nullptr;
    const auto tabelle = laufwerke::einhaengungen();
    for (const auto& e : tabelle) {
        const bool darunter = e.punkt == "/" || echt == e.punkt || echt.starts_with(e.punkt + "/");
        if (darunter && (!beste || e.punkt.size() >= beste->punkt.size())) beste = &e;
    }
    unsigned __int128 frei = static_cast<unsigned __int128>(sv.f_bavail) * sv.f_frsize;
    const std::uint64_t bytes = frei > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(frei);
    return fmt::format("{} {} auf {} · frei {}", beste ? beste->typ : std::string(), beste ? beste->quelle : std::string(),
                       beste ? beste->punkt : p.string(), anzeige::menge_als(bytes, 0));
}

std::filesystem::path seit_pfad() { return konfig::ordner() / "fehlersuche.seit"; }

Fehlersuchestand ablauf(bool an, std::string_view bis, bool beim_start) {
    using A = Fehlersuchestand::Art;
    const auto pfad = seit_pfad();
    if (!an) {
        entfernen(pfad);
        return {A::Aus};
    }
    constexpr std::uint64_t TAG = 86'400;
    if (auto seit = gelesen(pfad)) {
        if (bis == "24h") {
            const std::uint64_t n = jetzt();
            const std::uint64_t vorbei = n > *seit ? n - *seit : 0;
            if (vorbei < TAG) return {A::Rest, TAG - vorbei};
            entfernen(pfad);
            return {A::Abgelaufen};
        }
        if (bis == "neustart" && beim_start) {
            entfernen(pfad);
            return {A::Abgelaufen};
        }
        return {A::Offen};
    }
    // A small state file written directly; a failure only means that the period starts again next time.
    {
        std::error_code ec;
        std::filesystem::create_directories(pfad.parent_path(), ec);
        std::ofstream aus(pfad, std::ios::binary | std::ios::trunc);
        aus << jetzt() << '\n';
    }
    if (bis == "24h") return {A::Rest, TAG};
    return {A::Offen};
}

std::string hinweis(const Fehlersuchestand& s) {
    if (s.art != Fehlersuchestand::Art::Rest) return "Fehlersuche an";
    if (s.rest_sekunden < 3600) return fmt::format("Fehlersuche an · noch {} min", std::max<std::uint64_t>((s.rest_sekunden + 59) / 60, 1));
    return fmt::format("Fehlersuche an · noch {} h", (s.rest_sekunden + 3599) / 3600);
}

namespace naht {
void uhr_setzen(std::function<std::chrono::system_clock::time_point()> uhr) {
    std::lock_guard l(UHR_SPERRE);
    UHR = std::move(uhr);
}
}  // namespace naht

}  // namespace fehlersuche
