// Mounting through gvfs, unmounting, listing a host's shares and the connection test: the slow operations,
// run off the main thread.
#include "lk-app/orte/smb.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>

#include <fmt/format.h>

#include "lk-app/plattform/prozess.h"
#include "lk-vfs/lib.h"

namespace smb {

namespace {

// In seconds. It is atomic because `freigaben` reads it on a worker thread while the setter may
// run on another one.
std::atomic<int> listenfrist{10};

constexpr const char* GIO = "/usr/bin/gio";
constexpr const char* SMBCLIENT = "/usr/bin/smbclient";
constexpr const char* UMOUNT = "/usr/bin/umount";
// `fragt`, `mount_meldung`, `freigaben_aus` and the `Antworter` all search for English phrases, so
// the tools must not answer in the user's language. The UTF-8 part keeps umlauts in share names
// intact.
const std::vector<std::string> UMGEBUNG = {"LC_ALL=C.UTF-8"};

bool enthaelt(std::string_view text, std::string_view teil) { return text.find(teil) != std::string_view::npos; }

// The console questions of `gio mount` at the end of what it printed.
bool fragt(std::string_view bisher) {
    // Only the text after the last line break counts, since a waiting prompt leaves its line open.
    // "User [anna]: " is a question; the same words followed by a line break are not.
    const auto n = bisher.rfind('\n');
    const std::string_view z = bisher.substr(n == std::string_view::npos ? 0 : n + 1);
    return z.ends_with(": ") && (z.starts_with("User") || z.starts_with("Domain") || z.starts_with("Password"));
}

std::size_t anzahl(std::string_view text, std::string_view teil) {
    std::size_t n = 0;
    for (auto p = text.find(teil); p != std::string_view::npos; p = text.find(teil, p + 1)) ++n;
    return n;
}

// Answers a sign-in round of `gio mount`: asks the user once and writes every answer of the round at once
// (user, domain, password; without the user when the URL names it). A second round means it was refused.
struct Antworter {
    // Both references must outlive the run; they point at the arguments of `einbinden`, which
    // waits for the process to end.
    const Verbindung& v;
    const Fragen& fragen;
    bool abgelehnt = false;
    bool abgebrochen = false;
    bool beantwortet = false;

    std::optional<std::string> operator()(std::string_view bisher) {
        // This counts over everything printed so far, so the heading of the first round is still
        // found after it has been answered.
        const std::size_t runden = anzahl(bisher, "Authentication Required");
        if (runden == 0 && !fragt(bisher)) return std::nullopt;
        // After the answer, a count of 1 is still the same round and needs nothing more. A count
        // of 2 means that gio asks again, and giving up here keeps it from waiting for a second
        // answer.
        if (beantwortet) {
            if (runden > 1) {
                abgelehnt = true;
                return prozess::AUFGEBEN;
            }
            return std::nullopt;
        }
        // Without a callback nobody can be asked, so a share that wants a sign-in ends as refused
        // instead of waiting for the time limit.
        if (!fragen) {
            abgelehnt = true;
            return prozess::AUFGEBEN;
        }
        Anmeldefrage a;
        a.freigabe = getrimmt(v.freigabe.value_or(""));
        a.host = getrimmt(v.host);
        a.benutzer = getrimmt(v.benutzer.value_or(""));
        a.nur_passwort = !a.benutzer.empty();
        auto anmeldung = fragen(a);
        if (!anmeldung) {
            abgebrochen = true;
            return prozess::AUFGEBEN;
        }
        // Set only once there is an answer; from here on further prompts of the round are left to
        // the lines already written.
        beantwortet = true;
        std::string benutzer = a.nur_passwort ? a.benutzer : anmeldung->benutzer, domaene;
        // Splits a domain off the user name: "FIRMA\anna" and "FIRMA;anna" both become domain
        // "FIRMA" and user "anna". Without a separator the domain stays empty.
        for (char t : {'\\', ';'})
            if (auto p = benutzer.find(t); p != std::string::npos) {
                domaene = benutzer.substr(0, p);
                benutzer = benutzer.substr(p + 1);
            }
        // One line per prompt, in gio's order. "FIRMA\anna" typed in the dialog gives "anna",
        // "FIRMA", password; a user fixed by the entry gives only domain and password. An empty
        // domain still sends its line, otherwise the password would land at the domain prompt.
        std::string antwort = (a.nur_passwort ? std::string() : benutzer + "\n") + domaene + "\n" + anmeldung->passwort + "\n";
        // The password is written once and not kept.
        explicit_bzero(anmeldung->passwort.data(), anmeldung->passwort.size());
        return antwort;
    }
};

}  // namespace

// The first matching group wins, so the order of the tests matters. Some phrases lack their first
// letter so that "Permission denied" and "permission denied" both match. `einbinden` compares two
// of the returned texts literally; change the wording in both places.
std::string mount_meldung(std::string_view fehler, int status) {
    if (enthaelt(fehler, "No such file") || enthaelt(fehler, "not found") || enthaelt(fehler, "does not exist") ||
        enthaelt(fehler, "BAD_NETWORK_NAME"))
        return "Freigabe gibt es auf dem Server nicht";
    if (enthaelt(fehler, "ermission denied") || enthaelt(fehler, "ccess denied") || enthaelt(fehler, "LOGON_FAILURE") ||
        (enthaelt(fehler, "nvalid argument") && enthaelt(fehler, "assword")))
        return "Anmeldung abgelehnt";
    if (enthaelt(fehler, "Connection refused") || enthaelt(fehler, "timed out") || enthaelt(fehler, "unreachable") ||
        enthaelt(fehler, "No route") || enthaelt(fehler, "Name or service not known") || enthaelt(fehler, "Host is down") ||
        enthaelt(fehler, "Failed to retrieve share list"))
        return "Server nicht erreichbar";
    if (enthaelt(fehler, "ancelled") || enthaelt(fehler, "anceled")) return "abgebrochen";
    // The tool's last line without its "gio: URL: " lead, else its exit status.
    std::string letzte;
    // Blank lines never replace `letzte`, so trailing line breaks do not lose the message. A last
    // line without a line break ends at the end of the text.
    for (std::size_t i = 0; i < fehler.size();) {
        std::size_t j = fehler.find('\n', i);
        if (j == std::string_view::npos) j = fehler.size();
        if (auto z = getrimmt(fehler.substr(i, j - i)); !z.empty()) letzte = z;
        i = j + 1;
    }
    if (letzte.starts_with("gio: ")) {
        if (auto p = letzte.find(": ", 5); p != std::string::npos) letzte = letzte.substr(p + 2);
    }
    return letzte.empty() ? fmt::format("Das System meldet Fehler {}", status)
                          : fmt::format("Das System meldet Fehler: {}", lk_vfs::utf8_reparieren(letzte));
}

namespace {
// Empty means the real mount. Nothing locks it, so it has to be set while no `einbinden` is
// running.
naht::Einbinder& einbinder() {
    static naht::Einbinder e;
    return e;
}
}  // namespace

// Runs in stages: check the entry, return a mount that is already there, try as guest when no user
// is named, then mount with sign-in, and last wait until the mount table shows the share. Each
// stage can end the call with its own message.
std::expected<std::string, std::string> einbinden(const Verbindung& v, const Fragen& fragen, const std::atomic<bool>* abbruch) {
    if (einbinder()) return einbinder()(v, abbruch);
    const std::string host = getrimmt(v.host), freigabe = getrimmt(v.freigabe.value_or(""));
    if (host.empty() || freigabe.empty()) return std::unexpected("Host und Freigabe eintragen");
    const std::string adresse = url(v);
    if (!host_gueltig(host) || !freigabe_gueltig(freigabe) || !lk_vfs::utf8_gueltig(host))
        return std::unexpected(fmt::format("{} ist keine gültige Adresse", lk_vfs::utf8_reparieren(adresse)));
    // A share that is already mounted needs neither a process nor a sign-in.
    if (auto punkt = einbindung(v)) return *punkt;

    prozess::Auftrag a;
    a.programm = GIO;
    a.umgebung = UMGEBUNG;
    a.abbruch = abbruch;
    // A server that never answers is given up; the time spent in the sign-in dialog does not count.
    a.frist = std::chrono::seconds(30);
    const bool ohne_benutzer = getrimmt(v.benutzer.value_or("")).empty();
    // The lambda uses the one shared `a`, so `a.antworten` must be set before each call. The "--"
    // keeps the address from being read as an option.
    auto lauf = [&](bool anonym) -> std::expected<prozess::Ergebnis, std::string> {
        a.argumente = anonym ? std::vector<std::string>{"mount", "-a", "--", adresse} : std::vector<std::string>{"mount", "--", adresse};
        return prozess::ausfuehren(a);
    };
    // Without a user name the share may be open to guests: try that first, and ask only when it is refused.
    std::optional<prozess::Ergebnis> e;
    if (ohne_benutzer) {
        // The guest attempt never opens a dialog: at the first sign of a question it gives up, and
        // the second run does the asking.
        a.antworten = [](std::string_view bisher) -> std::optional<std::string> {
            if (fragt(bisher) || bisher.find("Authentication Required") != std::string_view::npos) return prozess::AUFGEBEN;
            return std::nullopt;
        };
        auto r = lauf(true);
        if (!r) return std::unexpected(r.error());
        // `abgebrochen` is also set when the guest attempt gave up at a question. Only the
        // caller's flag tells a real cancel apart; without it the run goes on to the sign-in.
        if (r->abgebrochen && abbruch && abbruch->load()) return std::unexpected("abgebrochen");
        // A silent server ends here, so the caller does not wait through a second 30 s run.
        if (r->zeit_um) return std::unexpected("Server nicht erreichbar");
        const bool fehlschlag = r->status != 0 || enthaelt(r->fehler, "gio: ");
        if (!r->abgebrochen && !fehlschlag) {
            e = std::move(*r);
        } else if (!r->abgebrochen) {
            // A failure that no sign-in mends (no such share, no server) is reported as it is; any other one
            // of the guest attempt leads to the sign-in.
            const std::string m = mount_meldung(r->fehler, r->status);
            // "Permission denied", for example, becomes "Anmeldung abgelehnt", which is not in
            // this list, and so leads to the second run.
            if (m == "Freigabe gibt es auf dem Server nicht" || m == "Server nicht erreichbar") return std::unexpected(m);
        }
    }
    // Declared outside the branch because its flags are read below in either case; after a
    // successful guest mount both are still false.
    Antworter antworter{v, fragen};
    if (!e) {
        // `std::ref` matters: a `std::function` would otherwise hold a copy, and the flags set
        // during the run would be lost.
        a.antworten = std::ref(antworter);
        auto r = lauf(false);
        if (!r) return std::unexpected(r.error());
        e = std::move(*r);
    }
    // Cancel and refusal are tested before the exit status, because giving up ends the process
    // early and its status or output would then yield a misleading message.
    if (antworter.abgebrochen || (abbruch && abbruch->load())) return std::unexpected("abgebrochen");
    if (antworter.abgelehnt) return std::unexpected("Anmeldung abgelehnt");
    if (e->zeit_um) return std::unexpected("Server nicht erreichbar");
    // gio reports some failures on its error output with status 0.
    if (e->status != 0 || enthaelt(e->fehler, "gio: ")) return std::unexpected(mount_meldung(e->fehler, e->status));
    // gvfs shows a new mount in its FUSE folder a moment after it reports success.
    for (int i = 0; i < 30; ++i) {
        // Up to 30 looks, 100 ms apart, so about 3 s. The table is read before the cancel flag, so
        // a mount that has appeared is still returned. A cancel only ends the waiting; it does not
        // unmount.
        if (auto punkt = einbindung(v)) return *punkt;
        if (abbruch && abbruch->load()) return std::unexpected("abgebrochen");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::unexpected("eingebunden, aber nicht gefunden");
}

std::expected<void, std::string> trennen(const std::string& punkt) {
    prozess::Auftrag a;
    a.umgebung = UMGEBUNG;
    a.frist = std::chrono::seconds(30);
    const auto gvfs = laufwerke::gvfs_ordner();
    // A mount below the gvfs folder belongs to the gvfs daemon and is released through gio; any
    // other mount point, or a system without that folder, goes to `umount`.
    if (gvfs && lk_vfs::pfad_in(punkt, *gvfs)) {
        a.programm = GIO;
        a.argumente = {"mount", "-u", "--", punkt};
    } else {
        a.programm = UMOUNT;
        a.argumente = {"--", punkt};
    }
    auto r = prozess::ausfuehren(a);
    if (!r) return std::unexpected(r.error());
    if (r->status == 0 && !enthaelt(r->fehler, "gio: ")) {
        // gio returns once the daemon has agreed; the mount can linger in the FUSE view for a moment. Whoever
        // lists the drives right after must not see it again.
        const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Reads the mount table afresh on every call, compared by the exact mount point.
        const auto noch_da = [&] {
            for (const auto& e : einbindungen())
                if (e.einhaengepunkt == punkt) return true;
            return false;
        };
        // Looks every 50 ms for at most 10 s. If the entry is still listed then, the result is
        // success all the same, since the tool has reported it.
        while (noch_da() && std::chrono::steady_clock::now() < ende)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return {};
    }
    std::string t = getrimmt(lk_vfs::utf8_reparieren(r->fehler));
    if (t.empty()) t = getrimmt(lk_vfs::utf8_reparieren(r->aus));
    return std::unexpected(t);
}

// Nothing is read before a heading that starts with "Share" and contains "Type". After it, a row
// such as "daten   Disk   Projekte" yields "daten", while rows without the type "Disk", such as
// printers and IPC, are dropped.
std::vector<std::string> freigaben_aus(std::string_view ausgabe) {
    const std::string text = lk_vfs::utf8_reparieren(ausgabe);
    std::vector<std::string> namen;
    bool tabelle = false;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = text.find('\n', i);
        if (j == std::string::npos) j = text.size();
        std::string_view zeile(text.data() + i, j - i);
        i = j + 1;
        if (zeile.ends_with('\r')) zeile.remove_suffix(1);
        const auto anfang = zeile.find_first_not_of(" \t");
        const std::string_view links = anfang == std::string_view::npos ? std::string_view() : zeile.substr(anfang);
        if (links.size() >= 5 && links.starts_with("Share")) {
            if (enthaelt(zeile, "Type")) {
                tabelle = true;
                continue;
            }
            // A share may itself be called "Shared"; once the table has begun, its row is read
            // like any other.
            if (!tabelle) continue;
        } else if (!tabelle) {
            continue;
        }
        // Blank lines and the ruling of dashes below the heading are skipped without ending the
        // table.
        if (links.empty() || links.starts_with('-')) continue;
        if (enthaelt(zeile, "shares listed")) break;
        // The type column: "Disk" as a word of its own, so that a share named "Diskette" keeps its name.
        std::size_t p = 0, disk = std::string_view::npos;
        // Takes the first "Disk" with a blank or tab before it and a blank, tab or line end after
        // it. In "Diskette   Disk" the hit at 0 fails and the one at 11 counts. A share named
        // "Disk" works too, because position 0 is never the type column.
        while ((p = links.find("Disk", p)) != std::string_view::npos) {
            const bool vorne = p > 0 && (links[p - 1] == ' ' || links[p - 1] == '\t');
            const bool hinten = p + 4 == links.size() || links[p + 4] == ' ' || links[p + 4] == '\t';
            if (vorne && hinten) {
                disk = p;
                break;
            }
            ++p;
        }
        if (disk == std::string_view::npos) continue;
        std::string name(links.substr(0, disk));
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        // A trailing "$" marks hidden and administrative shares such as "C$".
        if (name.empty() || name.ends_with('$')) continue;
        namen.push_back(name);
    }
    return namen;
}

std::expected<std::vector<std::string>, std::string> freigaben(std::string_view host_roh, std::string_view benutzer,
                                                               std::optional<std::uint16_t> port) {
    const std::string host = getrimmt(host_roh);
    if (host.empty()) return std::unexpected("Zuerst den Host eintragen");
    if (!host_gueltig(host)) return std::unexpected(fmt::format("{} ist keine gültige Adresse", lk_vfs::utf8_reparieren(host)));
    prozess::Auftrag a;
    a.programm = SMBCLIENT;
    a.umgebung = UMGEBUNG;
    a.frist = std::chrono::seconds(listenfrist.load());
    // "-N" suppresses the password prompt, so the listing cannot hang waiting for input.
    a.argumente = {"-L", "//" + host, "-N"};
    if (port) a.argumente.insert(a.argumente.end(), {"-p", std::to_string(*port)});
    const std::string b = getrimmt(benutzer);
    // A user name that could pass for an option or that contains a line break is left out, and the
    // listing runs without it.
    if (!b.empty() && !b.starts_with('-') && b.find_first_of("\n\r") == std::string::npos) a.argumente.insert(a.argumente.end(), {"-U", b});
    auto r = prozess::ausfuehren(a);
    if (!r) return std::unexpected(r.error());
    if (r->zeit_um) return std::unexpected(fmt::format("{} antwortet nicht", host));
    auto namen = freigaben_aus(r->aus);
    // Names that were found win over the exit status and any warnings.
    if (!namen.empty()) return namen;
    // smbclient writes its failures to standard output as often as to its error output.
    std::string fehler = getrimmt(lk_vfs::utf8_reparieren(r->fehler));
    // Standard output counts as an error text only when the exit status is not 0; after a success
    // it may hold a listing without usable shares.
    if (fehler.empty() && r->status != 0) fehler = getrimmt(lk_vfs::utf8_reparieren(r->aus));
    if (!fehler.empty()) return std::unexpected(fmt::format("{} – die Freigabe lässt sich auch von Hand eintragen", fehler));
    return std::unexpected("keine Freigaben gefunden (vielleicht ist eine Anmeldung nötig)");
}

std::vector<std::pair<bool, std::string>> pruefen(const Verbindung& v) {
    std::vector<std::pair<bool, std::string>> zeilen;
    const std::string host = getrimmt(v.host);
    if (host.empty()) return {{false, "Kein Host eingetragen."}};
    // A missing share is noted, but the test goes on, because the server can be checked without
    // it.
    if (getrimmt(v.freigabe.value_or("")).empty()) zeilen.emplace_back(false, "Keine Freigabe eingetragen.");
    const std::uint16_t port = v.port.value_or(445);
    // Started before the name lookup, so the time shown covers both lookup and connection.
    const auto start = std::chrono::steady_clock::now();
    addrinfo hinweis{};
    // Restricting the type gives one result per address instead of one per socket type; the family
    // stays open for IPv4 and IPv6.
    hinweis.ai_socktype = SOCK_STREAM;
    addrinfo* liste = nullptr;
    // An invalid host never reaches the resolver and is reported like an unknown name.
    const int r = host_gueltig(host) ? ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hinweis, &liste) : EAI_NONAME;
    if (r != 0) {
        zeilen.emplace_back(false, fmt::format("{}: {}", host, ::gai_strerror(r)));
    } else {
        bool verbunden = false;
        // Tries the addresses in turn until one connects. Each may take 3 s, so a host with two
        // silent addresses needs about 6 s.
        for (addrinfo* a = liste; a && !verbunden; a = a->ai_next) {
            // Non-blocking, so that `connect` returns at once and `poll` sets the limit instead of
            // the much longer one of the system.
            const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (s < 0) continue;
            if (::connect(s, a->ai_addr, a->ai_addrlen) == 0) {
                verbunden = true;
            } else if (errno == EINPROGRESS) {
                pollfd p{s, POLLOUT, 0};
                // A refused connection also wakes `poll`, so the result 1 only says that the
                // attempt is over; `SO_ERROR` tells whether it succeeded.
                if (::poll(&p, 1, 3000) == 1) {
                    int fehler = 0;
                    socklen_t l = sizeof fehler;
                    ::getsockopt(s, SOL_SOCKET, SO_ERROR, &fehler, &l);
                    verbunden = fehler == 0;
                }
            }
            ::close(s);
        }
        ::freeaddrinfo(liste);
        const double sekunden = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (verbunden) zeilen.emplace_back(true, fmt::format("{} erreichbar (SMB, Port {}) · {:.1f} s", host, port, sekunden));
        else zeilen.emplace_back(false, fmt::format("{}: keine Antwort auf Port {}", host, port));
    }
    // Looked up even when the server did not answer. Not being mounted counts as good, since
    // opening the share mounts it.
    if (auto punkt = einbindung(v)) zeilen.emplace_back(true, fmt::format("Eingebunden unter {}", *punkt));
    else zeilen.emplace_back(true, "Nicht eingebunden; das Laufwerksmenü bindet beim Öffnen ein");
    return zeilen;
}

namespace naht {
// Takes effect with the next listing; a running one has already copied its limit.
void listenfrist_setzen(int sekunden) { listenfrist = sekunden; }
void einbinden_setzen(Einbinder e) { einbinder() = std::move(e); }
}  // namespace naht

}  // namespace smb
