/*
 * Maps a schema format to a chooser, words the messages of the choosers and writes the chosen
 * value into the document text. The edit works on text: each change yields a new string, and a key
 * file may need a second change built on the result of the first.
 */
#include "lk-app/formular/yaml_formular_wahl.h"

#include <QString>

#include <fmt/format.h>

namespace yaml_formular {

std::optional<Waehler> waehler_fuer(std::string_view format) {
    if (format == "schluessel") return Waehler::Schluessel;
    if (format == "datei") return Waehler::Datei;
    if (format == "ordner") return Waehler::Ordner;
    if (format == "programm") return Waehler::Programm;
    if (format == "freigabe") return Waehler::Freigabe;
    return std::nullopt;
}

std::string waehler_nachricht(Waehler art, const std::optional<std::string>& titel) {
    std::string_view basis;
    switch (art) {
    // Returns at once, so a schema title has no effect on this message.
    case Waehler::Schluessel: return "Schlüsseldatei wählen (der private Schlüssel, nicht .pub)";
    case Waehler::Datei: basis = "Datei wählen"; break;
    case Waehler::Ordner: basis = "Ordner wählen"; break;
    case Waehler::Programm: basis = "Programm wählen"; break;
    case Waehler::Freigabe: basis = "Freigabe wählen"; break;
    }
    if (!titel) return std::string(basis);
    // Lower-cased through QString because the text holds UTF-8 umlauts; the title "Protokoll" with
    // a file chooser gives "Protokoll: datei wählen".
    const QString klein = QString::fromUtf8(basis.data(), static_cast<qsizetype>(basis.size())).toLower();
    return fmt::format("{}: {}", *titel, klein.toStdString());
}

std::string freigaben_nachricht(std::string_view host, std::size_t anzahl) {
    // Exactly 10 shares get no addition; 12 give " (die ersten 10 von 12)".
    const std::string mehr = anzahl > FREIGABEN_HOECHSTENS ? fmt::format(" (die ersten {} von {})", FREIGABEN_HOECHSTENS, anzahl)
                                                           : std::string();
    return fmt::format("Freigaben auf {}{}:", host, mehr);
}

std::optional<std::pair<std::string, bool>> pfad_eintragen(const yaml_baum::Dokument& d, const yaml_baum::Pfad& pfad,
                                                            std::string_view text, std::optional<yaml_baum::Stil> stil,
                                                            bool schluesseldatei) {
    // Without an old scalar the text is quoted only where YAML needs it.
    const std::string skalar = yaml_baum::skalar_fuer("string", text, stil.value_or(yaml_baum::Stil::Schlicht));
    auto neu = d.setzen(pfad, skalar);
    if (!neu) return std::nullopt;
    // An empty path has no last step to swap for the sibling's key, and back() on it would be
    // undefined.
    if (!schluesseldatei || pfad.empty()) return std::pair{std::move(*neu), false};
    yaml_baum::Pfad geschwister = pfad;
    geschwister.back() = yaml_baum::Teil::schluessel("anmeldung");
    // The new text is parsed again because d still describes the old one, and a second edit made
    // through d would lose the first.
    auto d2 = yaml_baum::Dokument::lesen_als(*neu, d.format);
    if (!d2) return std::nullopt;
    const yaml_baum::Knoten* a = d2->knoten(geschwister);
    if (a && a->art == yaml_baum::Art::Skalar && a->text == "schluessel") return std::pair{std::move(*neu), false};
    if (auto neuer = d2->setzen(geschwister, "schluessel")) return std::pair{std::move(*neuer), true};
    // If the sibling cannot be set, the chosen path is still kept and the flag stays false.
    return std::pair{std::move(*neu), false};
}

}  // namespace yaml_formular
