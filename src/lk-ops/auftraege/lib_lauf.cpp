// The run state: the retry rule, items no retry can mend, folder listings, and bringing lost server
// connections back before a failed step is repeated.
#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/auftraege/lauf_intern.h"
#include "lk-ops/dateisystem/sys_intern.h"
#include "lk-vfs/sftp.h"

namespace lk_ops {

namespace {
// Answers by index out of the session list, so an index is valid only below anzahl(). A failed
// reconnect is passed on as its message text alone.
class EchteVerbindungen final : public Verbindungen {
public:
    explicit EchteVerbindungen(const std::vector<SitzungPtr>& s) : s_(s) {}
    std::size_t anzahl() const override { return s_.size(); }
    bool lebt(std::size_t i) const override { return s_[i]->lebt(); }
    std::string name(std::size_t i) const override { return s_[i]->name(); }
    bool mit_passwort(std::size_t i) const override {
        return s_[i]->ziel().anmeldung == lk_vfs::sftp::Anmeldung::Passwort;
    }
    std::string ssh_ausgabe(std::size_t i) const override { return s_[i]->ssh_ausgabe(); }
    std::expected<void, std::string> neu_verbinden(std::size_t i) override {
        auto r = s_[i]->neu_verbinden();
        if (!r) return std::unexpected(r.error().meldung);
        return {};
    }

private:
    // Only a reference is kept, so the vector must outlive this object.
    const std::vector<SitzungPtr>& s_;
};

// The last line of ssh's error output that is not blank, trimmed.
std::optional<std::string> letzte_zeile(std::string_view text) {
    std::optional<std::string> letzte;
    std::size_t i = 0;
    // The bound includes text.size(), where substr still gives an empty view, and i = j + 1 then
    // ends the loop. For "a\n\n" the views are "a", "" and "", so "a" stays the result; text with
    // nothing but blanks gives nullopt.
    while (i <= text.size()) {
        auto j = text.find('\n', i);
        if (j == std::string_view::npos) j = text.size();
        std::string_view z = text.substr(i, j - i);
        while (!z.empty() && std::isspace(static_cast<unsigned char>(z.front()))) z.remove_prefix(1);
        while (!z.empty() && std::isspace(static_cast<unsigned char>(z.back()))) z.remove_suffix(1);
        if (!z.empty()) letzte = std::string(z);
        i = j + 1;
    }
    return letzte;
}
}  // namespace

std::unique_ptr<Verbindungen> echte_verbindungen(const std::vector<SitzungPtr>& sitzungen) {
    return std::make_unique<EchteVerbindungen>(sitzungen);
}


Lauf::Lauf(Begleiter& b, const Abbruch& a, std::vector<SitzungPtr> s, std::unique_ptr<Verbindungen> v)
    : sitzungen(std::move(s)), begleiter(b), abbruch(a), verbindungen_(std::move(v)) {
    // Built over the member, not the parameter `s`, which has been moved from by now.
    if (!verbindungen_) verbindungen_ = echte_verbindungen(sitzungen);
    schlafen = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

Lauf::~Lauf() = default;

// An outcome means the caller ends with it; nullopt means the failed step is to be repeated. When
// a lost session is found, the companion isn't asked about the error: reconnecting takes the place
// of the question, and success leads to the repeat.
std::optional<Ausgang> Lauf::nach_fehler(std::string_view frage_pfad, const lk_vfs::IoFehler& fehler,
                                         bool sitzungstest) {
    // A step that failed because the job was cancelled meanwhile asks nothing.
    if (abgebrochen()) return Ausgang::Abgebrochen;
    if (sitzungstest && sitzung_tot()) {
        if (neu_verbinden()) return Ausgang::Abgebrochen;
    } else {
        switch (begleiter.fehler(frage_pfad, fehler)) {
        case BeiFehler::Wiederholen: break;
        case BeiFehler::Ueberspringen: ++probleme; return Ausgang::Uebersprungen;
        case BeiFehler::Abbrechen: return Ausgang::Abgebrochen;
        }
    }
    // A cancel can arrive while the question is open or the reconnect runs; without this check the
    // step would run once more.
    if (abgebrochen()) return Ausgang::Abgebrochen;
    return std::nullopt;
}

// Since repeating can't help, every answer except Abbrechen, Wiederholen included, counts as a
// skip and raises `probleme`.
Ausgang Lauf::unmoeglich(std::string_view pfad, std::string_view text) {
    const auto f = lk_vfs::IoFehler::eigen(lk_vfs::IoArt::Other, std::string(text));
    if (begleiter.fehler(pfad, f) == BeiFehler::Abbrechen) return Ausgang::Abgebrochen;
    ++probleme;
    return Ausgang::Uebersprungen;
}

namespace {
template <class Eintrag, class Lesen>
Wert<std::vector<Eintrag>> auflisten(Lauf& lauf, const std::string& ordner, Lesen&& lesen) {
    // Needed only before the first read; in later rounds nach_fehler checks for a cancel.
    if (lauf.abgebrochen()) return std::unexpected(Ausgang::Abgebrochen);
    for (;;) {
        auto r = lesen(ordner);
        if (r) {
            std::sort(r->begin(), r->end());
            return std::move(*r);
        }
        if (auto aus = lauf.nach_fehler(ordner, sys::umhuellen("Ordner lesen", r.error()), true))
            return std::unexpected(*aus);
    }
}
}  // namespace

Wert<std::vector<std::string>> Lauf::inhalt(const std::string& ordner) {
    return auflisten<std::string>(*this, ordner, sys::intern::namen);
}

Wert<std::vector<sys::intern::Name>> inhalt_mit_art(Lauf& lauf, const std::string& ordner) {
    return auflisten<sys::intern::Name>(lauf, ordner, sys::intern::namen_mit_art);
}

// Returns true when the job is to stop, and false when each session found dead is back or none was
// dead.
bool Lauf::neu_verbinden() {
    // Seconds before attempts 1, 2 and 3, indexed by k - 1, so `versuche` must not exceed the
    // three entries.
    static constexpr std::uint64_t WARTEN[] = {2, 5, 15};
    // Each return goes through here, so no connection state is left standing in the progress.
    auto ende = [&](bool abbrechen) {
        fortschritt.verbindung.reset();
        melden();
        return abbrechen;
    };
    std::vector<std::size_t> tote;
    for (std::size_t i = 0; i < verbindungen_->anzahl(); ++i)
        if (!verbindungen_->lebt(i)) tote.push_back(i);
    for (const auto i : tote) {
        // Earlier sessions in the list may have taken long; one that lives again by its turn is
        // left alone.
        if (verbindungen_->lebt(i)) continue;
        // With a password there is one attempt per round, after 2 seconds, before the companion is
        // asked; otherwise three.
        const std::uint32_t versuche = verbindungen_->mit_passwort(i) ? 1 : 3;
        const std::string server = verbindungen_->name(i);
        // The reason shown at first; each failed attempt replaces it with its own error, which the
        // closing question then carries.
        std::string fehler = letzte_zeile(verbindungen_->ssh_ausgabe(i)).value_or("Verbindung getrennt");
        begleiter.protokoll(fmt::format("Verbindung zu {} unterbrochen: {}", server, fehler));
        for (;;) {
            bool wieder_da = false;
            for (std::uint32_t k = 1; k <= versuche && !wieder_da; ++k) {
                // A fixed deadline keeps the wait at its length even when single sleeps run over.
                const auto frist = uhr() + std::chrono::seconds(WARTEN[k - 1]);
                for (;;) {
                    if (abgebrochen()) return ende(true);
                    const auto jetzt = uhr();
                    const auto rest = frist > jetzt ? std::chrono::duration_cast<std::chrono::milliseconds>(frist - jetzt)
                                                    : std::chrono::milliseconds(0);
                    if (rest.count() == 0) break;
                    // Ends only the wait; the attempt follows at once.
                    if (abbruch.jetzt_nehmen()) break;
                    // Rounded up to whole seconds: 1200 ms gives 2199 / 1000 = 2, so the countdown
                    // never shows 0 while time remains.
                    fortschritt.verbindung = Verbindungsstand{
                        static_cast<std::uint64_t>((rest.count() + 999) / 1000), server, fehler, k, versuche};
                    melden();
                    // Short slices let a cancel be noticed during the wait; the smaller value
                    // keeps the last slice from passing the deadline.
                    schlafen(std::min(rest, std::chrono::milliseconds(200)));
                }
                // No seconds are given here, as the countdown is over and the attempt itself is
                // running.
                fortschritt.verbindung = Verbindungsstand{std::nullopt, server, fehler, k, versuche};
                melden();
                auto r = verbindungen_->neu_verbinden(i);
                if (r) {
                    begleiter.protokoll(fmt::format("Verbindung zu {} wieder da (Versuch {})", server, k));
                    wieder_da = true;
                } else {
                    begleiter.protokoll(fmt::format("Neu verbinden mit {}, Versuch {}: {}", server, k, r.error()));
                    fehler = r.error();
                }
            }
            if (wieder_da) break;
            // Cleared before the question, so the last attempt isn't shown as still running while
            // it is open.
            fortschritt.verbindung.reset();
            melden();
            if (abgebrochen()) return ende(true);
            // A yes starts a new round at attempt 1 with the 2 second wait; a no stops the job,
            // and the dead sessions left in the list aren't tried.
            if (!begleiter.verbindung_verloren(server, fehler)) return ende(true);
        }
    }
    return ende(false);
}

}  // namespace lk_ops
