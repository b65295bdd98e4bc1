/*
 * Resolves server paths to their open connection and builds short texts for the file commands.
 * Server work needs a session that is already open, as nothing here opens one. The text helpers
 * keep no state and depend only on their arguments.
 */
#include "lk-app/shell/dateibefehle.h"

#include <QString>

#include <fmt/format.h>

#include "lk-app/einstellungen/konfig.h"
#include "lk-app/seiten/pfadanzeige.h"

namespace dateibefehle {

// Has three outcomes: an empty optional for a path that isn't on a server, an error when its
// connection isn't open, and otherwise the place with its session.
std::expected<std::optional<ServerStelle>, std::string> server_ort_fuer(std::string_view pfad) {
    auto ort = entfernt::zerlegen(pfad);
    if (!ort) return std::optional<ServerStelle>{};
    auto sitzung = entfernt::offene(ort->name);
    if (!sitzung)
        return std::unexpected(
            fmt::format("{}: nicht verbunden; erst die Verbindung im Laufwerksmenü öffnen", ort->name));
    ServerStelle s;
    // The prefix loses its trailing slashes, but a lone "/" stays.
    s.ort.praefix = entfernt::pfad(ort->name, "/");
    while (s.ort.praefix.size() > 1 && s.ort.praefix.back() == '/') s.ort.praefix.pop_back();
    s.ort.ablage = ablage();
    s.ort.sitzung = std::move(sitzung);
    s.pfad = *ort;
    return std::optional<ServerStelle>(std::move(s));
}

// A missing name means that side is not on a server; if both are missing there is no hint. The
// same name on both sides is mentioned once.
std::optional<std::string> server_hinweis(bool packen, const std::optional<std::string>& quelle,
                                          const std::optional<std::string>& ziel) {
    const std::string_view wort = packen ? "Quellen" : "Archiv";
    const std::string_view ende = "ohne Zwischenkopie auf dem Rechner.";
    if (!quelle && !ziel) return std::nullopt;
    if (quelle && ziel) {
        if (*quelle == *ziel)
            return fmt::format("{} und Ziel auf „{}“: wird direkt von dort gelesen und dort geschrieben, {}", wort,
                               *quelle, ende);
        return fmt::format("{} auf „{}“, Ziel auf „{}“: wird direkt von dort gelesen und dort geschrieben, {}", wort,
                           *quelle, *ziel, ende);
    }
    if (ziel)
        return packen ? fmt::format("Ziel auf „{}“: das Archiv wird direkt dort geschrieben, {}", *ziel, ende)
                      : fmt::format("Ziel auf „{}“: die Dateien entstehen direkt dort, {}", *ziel, ende);
    return packen ? fmt::format("Quellen auf „{}“: werden direkt von dort gelesen, {}", *quelle, ende)
                  : fmt::format("Archiv auf „{}“: wird direkt von dort gelesen, {}", *quelle, ende);
}

// Lists at most five names: seven paths give five lines and "… und 2 weitere".
std::string namen_liste(const std::vector<std::string>& pfade) {
    std::string aus;
    for (std::size_t i = 0; i < pfade.size() && i < 5; ++i)
        aus += (i ? "\n" : "") + fmt::format("· {}", pfadanzeige::name_von(pfade[i]));
    if (pfade.size() > 5) aus += fmt::format("\n… und {} weitere", pfade.size() - 5);
    return aus;
}

// Only 1 takes the singular, so 0 gives "0 Dateien" for "Datei" and "Dateien".
std::string zahl(std::uint64_t n, std::string_view eins, std::string_view mehr) {
    return n == 1 ? fmt::format("1 {}", eins) : fmt::format("{} {}", n, mehr);
}

std::string ablage() { return (konfig::cache_ordner() / "Papierkorb").string(); }

// Goes through QString so that Unicode spaces are trimmed at both ends too.
std::string trimmen(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
}

}  // namespace dateibefehle
