// The key tables of the settings record: each record names its keys once, with their kind and their rule
// for absent and null values; the shared reader walks these tables.
#include <cmath>

#include <fmt/format.h>

#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/dokumente/satzleser.h"

namespace einstellungen {

using namespace satzleser;

namespace {

// Each alias joins a member type to its reader, so a table row only has to name the member. The
// rows take `optional<...>` for members that are std::optional and `direkt<...>` for plain ones.
template <class R>
using Text = Mitglied<R, std::string, lies_text>;
template <class R>
using Flag = Mitglied<R, bool, lies_flag>;
template <class R>
using Textliste = Mitglied<R, std::vector<std::string>, lies_liste<std::string, lies_text>>;
template <class R>
using Textkarte = Mitglied<R, std::map<std::string, std::string>, lies_karte<std::string, lies_text>>;

// The match is exact and case-sensitive: `finder` is taken, `Finder` is refused. `ort` comes from
// the caller so that the message points at the word itself, and `aus` stays untouched when the
// word is unknown.
bool symbol_wort(Kontext& kx, const std::string& wort, Ort ort, Symbole& aus) {
    if (wort == "finder") aus = Symbole::Finder;
    else if (wort == "einfach") aus = Symbole::Einfach;
    else return kx.fehler("unknown variant `" + wort + "`, expected `finder` or `einfach`", ort);
    return true;
}

// In TOML the word stands as a string, or as a table whose one key is the word and whose value is empty.
bool lies_symbole_toml(Kontext& kx, const Knoten& k, Symbole& aus) {
    // A scalar that is not text, such as the number in `symbole = 3`, does not return here. It
    // falls through to the next test and is refused there, because it is no table either.
    if (k.art == Knoten::Art::Skalar && deuten(k).art == Skalar::Art::Text) return symbol_wort(kx, k.text, k.ort, aus);
    if (k.art != Knoten::Art::Abbildung) return kx.fehler("wanted string or table", k.ort);
    // The count must be settled before `front()` below, which is undefined on an empty list.
    if (k.paare.empty()) return kx.fehler("wanted exactly 1 element, found 0 elements", k.ort);
    if (k.paare.size() > 1) return kx.fehler("wanted exactly 1 element, more than 1 element", k.ort);
    const auto [s, w] = k.paare.front();
    // The word is tested before its value, so an entry that is wrong in both reports the word.
    if (!symbol_wort(kx, s->text, s->ort, aus)) return false;
    // An empty array or an empty table both count as "no value": `{ finder = {} }` and `{ finder =
    // [] }` read as Finder, while `{ finder = [1] }` is an error at the inner value.
    if (w->art == Knoten::Art::Folge) return w->glieder.empty() || kx.fehler("expected empty array", w->ort);
    if (w->art == Knoten::Art::Abbildung) return w->paare.empty() || kx.fehler("expected empty table", w->ort);
    // From here on the result is an error in every case; the scalar is interpreted only to name
    // its type. `{ finder = 1 }` ends as "expected table, found integer", and whatever is not a
    // flag, integer or float is called a string.
    const Skalar sk = deuten(*w);
    const char* art = sk.art == Skalar::Art::Flag ? "boolean"
                      : sk.art == Skalar::Art::Ganz ? "integer"
                      : sk.art == Skalar::Art::Komma ? "float"
                                                      : "string";
    return kx.fehler(fmt::format("expected table, found {}", art), w->ort);
}

// Settings in YAML may give the variant as a bare word or as a tag, while TOML has its own two
// forms and leaves at once. Unlike most word settings here, which stay text until they are used,
// an unknown word fails the reading itself.
bool lies_symbole(Kontext& kx, const Knoten& k, Symbole& aus) {
    if (kx.toml()) return lies_symbole_toml(kx, k, aus);
    if (k.art != Knoten::Art::Skalar) return kx.typfehler(k, "a YAML tag starting with '!'");
    std::string wort = k.text;
    // A lone "!" names no variant, hence the length test; such a scalar is handled by its text
    // like an untagged one.
    if (!k.tag.empty() && k.tag[0] == '!' && k.tag.size() > 1) {
        // The tagged form "!finder" carries the variant in its tag; its own text must be empty or null.
        if (!(k.schlicht && (k.text.empty() || k.text == "~" || k.text == "null" || k.text == "Null" ||
                             k.text == "NULL")))
            return kx.typfehler(k, "variant identifier");
        // Drops the exclamation mark: "!einfach" becomes "einfach" and then passes through the
        // same word test as the untagged form.
        wort = k.tag.substr(1);
    } else if (!k.schlicht) {
        return kx.typfehler(k, "variant identifier");
    }
    // Both formats end in the same word test, so they accept the same words and give the same
    // message for an unknown one.
    return symbol_wort(kx, wort, k.ort, aus);
}

// A TOML width may be inf or nan, which no whole number of points stands for: refused where it stands.
bool lies_breite(Kontext& kx, const Knoten& k, double& aus) {
    // The number is already in `aus` when the finite test below refuses it, so a caller must look
    // at the result before it uses the value.
    if (!lies_f64(kx, k, aus)) return false;
    if (kx.toml() && !std::isfinite(aus))
        return kx.fehler(fmt::format("invalid value: floating point `{}`, expected a finite width", zahl_anzeige(aus)),
                         k.ort);
    return true;
}

// Only the widths are tested by `lies_breite`; the keys are not compared with SPALTEN here.
bool lies_breiten(Kontext& kx, const Knoten& k, std::map<std::string, double>& aus) {
    return lies_karte<double, lies_breite>(kx, k, aus);
}

// ---- favoriten::Favorit ----
using Fav = favoriten::Favorit;
// The row order matters as well as the keys: a record in the array form carries no key names, so
// only the position can tell which value belongs to which member.
constexpr Feld<Fav> FAVORIT_FELDER[] = {
    {"art", Regel::Optional, Text<Fav>::optional<&Fav::art>},
    {"beschriftung", Regel::Optional, Text<Fav>::optional<&Fav::beschriftung>},
    {"name", Regel::Direkt, Text<Fav>::direkt<&Fav::name>},
    {"pfad", Regel::Direkt, Text<Fav>::direkt<&Fav::pfad>},
    {"angelegt", Regel::Optional, Text<Fav>::optional<&Fav::angelegt>},
};
constexpr Satz<Fav> FAVORIT{"Favorit", FAVORIT_FELDER};
// Binds the table to the plain reader signature, because `lies_liste` takes its element reader as
// a template argument. The other small readers of list elements below do the same.
bool lies_favorit(Kontext& kx, const Knoten& k, Fav& aus) { return lies_satz_mit(kx, k, aus, FAVORIT); }
// Four tables share this reader: the `favoriten` section, the entries of the `sprungleiste`
// section and the two older favourites files. A changed row in FAVORIT_FELDER therefore changes
// what all four accept.
constexpr auto lies_favoriten = lies_liste<Fav, lies_favorit>;

// ---- fenster::Lage ----
using Lage = fenster::Lage;
// Both keys are marked as required, in contrast to the Direkt rows of a favourite: neither text
// has a default that could stand in for it.
constexpr Feld<Lage> LAGE_FELDER[] = {
    {"bildschirme", Regel::Pflicht, Text<Lage>::direkt<&Lage::bildschirme>},
    {"rahmen", Regel::Pflicht, Text<Lage>::direkt<&Lage::rahmen>},
};
constexpr Satz<Lage> LAGE{"Lage", LAGE_FELDER};
bool lies_lage(Kontext& kx, const Knoten& k, Lage& aus) { return lies_satz_mit(kx, k, aus, LAGE); }

// ---- Darstellung ----
using D = Darstellung;
// The rows settle types, not permitted values. An `f_leiste` of 7 fits the 8-bit member and any
// text fits `groesse`, so the code that uses them has to deal with values outside the documented
// sets. `symbole` and `breiten` are plain members and have no not-set state.
constexpr Feld<D> DARSTELLUNG_FELDER[] = {
    {"symbole", Regel::NullStandard, Mitglied<D, Symbole, lies_symbole>::direkt<&D::symbole>},
    {"spalten", Regel::Optional, Mitglied<D, std::vector<std::string>, lies_liste<std::string, lies_text>>::optional<&D::spalten>},
    {"breiten", Regel::NullStandard, Mitglied<D, std::map<std::string, double>, lies_breiten>::direkt<&D::breiten>},
    {"f_leiste", Regel::Optional, Mitglied<D, std::uint8_t, lies_u8>::optional<&D::f_leiste>},
    {"groesse", Regel::Optional, Text<D>::optional<&D::groesse>},
    {"versteckte", Regel::Optional, Flag<D>::optional<&D::versteckte>},
};
constexpr Satz<D> DARSTELLUNG{"Darstellung", DARSTELLUNG_FELDER};

// ---- Editor ----
constexpr Feld<Editor> EDITOR_FELDER[] = {
    {"standard", Regel::Optional, Text<Editor>::optional<&Editor::standard>},
    {"endungen", Regel::NullStandard, Textkarte<Editor>::direkt<&Editor::endungen>},
    {"sprachen", Regel::NullStandard, Textkarte<Editor>::direkt<&Editor::sprachen>},
};
// In the array form the first value must be there (an older file always wrote it).
constexpr Satz<Editor> EDITOR{"Editor", EDITOR_FELDER, false, 1};

// ---- Sprungleiste ----
using SL = Sprungleiste;
// `anzeigen` must stay optional: absent means that the bar shows once it has entries, which is
// neither true nor false.
constexpr Feld<SL> SPRUNGLEISTE_FELDER[] = {
    {"anzeigen", Regel::Optional, Flag<SL>::optional<&SL::anzeigen>},
    {"eintraege", Regel::NullStandard, Mitglied<SL, std::vector<Fav>, lies_favoriten>::direkt<&SL::eintraege>},
};
constexpr Satz<SL> SPRUNGLEISTE{"Sprungleiste", SPRUNGLEISTE_FELDER};

// ---- records of optional keys only ----
constexpr Feld<Updates> UPDATES_FELDER[] = {
    {"abstand_stunden", Regel::Optional, Mitglied<Updates, std::uint32_t, lies_u32>::optional<&Updates::abstand_stunden>},
};
constexpr Satz<Updates> UPDATES{"Updates", UPDATES_FELDER};

// 0 and absent must not be merged: 0 switches the refresh off, while absent leaves the default of
// 5 seconds to the code that uses it.
constexpr Feld<Aktualisieren> AKTUALISIEREN_FELDER[] = {
    {"netz_sekunden", Regel::Optional,
     Mitglied<Aktualisieren, std::uint64_t, lies_u64>::optional<&Aktualisieren::netz_sekunden>},
};
constexpr Satz<Aktualisieren> AKTUALISIEREN{"Aktualisieren", AKTUALISIEREN_FELDER};

// `format` and `staerke` are read as free text on purpose of the later check: an unknown word
// survives the reading, and `Packen::pruefen` can report it as a message while the rest of the
// settings stays usable.
constexpr Feld<Packen> PACKEN_FELDER[] = {
    {"praefix", Regel::Optional, Text<Packen>::optional<&Packen::praefix>},
    {"suffix", Regel::Optional, Text<Packen>::optional<&Packen::suffix>},
    {"format", Regel::Optional, Text<Packen>::optional<&Packen::format>},
    {"staerke", Regel::Optional, Text<Packen>::optional<&Packen::staerke>},
    {"metadaten", Regel::Optional, Flag<Packen>::optional<&Packen::metadaten>},
};
constexpr Satz<Packen> PACKEN{"Packen", PACKEN_FELDER};

// Both flags default to true, but a plain bool member would start as false here. Keeping them
// optional lets the using code tell "not set" from a written `false`.
constexpr Feld<Entpacken> ENTPACKEN_FELDER[] = {
    {"ordnerstruktur", Regel::Optional, Flag<Entpacken>::optional<&Entpacken::ordnerstruktur>},
    {"unterordner", Regel::Optional, Flag<Entpacken>::optional<&Entpacken::unterordner>},
};
constexpr Satz<Entpacken> ENTPACKEN{"Entpacken", ENTPACKEN_FELDER};

using P = Protokoll;
// The words and numbers are stored as written; `Protokoll::begrenzung` gives the limit together
// with the messages about bad values. A size of 500 thus gets through this table although the
// setting ends at 100.
constexpr Feld<P> PROTOKOLL_FELDER[] = {
    {"begrenzen", Regel::Optional, Text<P>::optional<&P::begrenzen>},
    {"groesse_mb", Regel::Optional, Mitglied<P, std::uint64_t, lies_u64>::optional<&P::groesse_mb>},
    {"tage", Regel::Optional, Mitglied<P, std::uint32_t, lies_u32>::optional<&P::tage>},
    {"stufe", Regel::Optional, Text<P>::optional<&P::stufe>},
    {"fehlersuche_bis", Regel::Optional, Text<P>::optional<&P::fehlersuche_bis>},
    {"absturzberichte", Regel::Optional, Flag<P>::optional<&P::absturzberichte>},
};
constexpr Satz<P> PROTOKOLL{"Protokoll", PROTOKOLL_FELDER};

constexpr Feld<Rueckfragen> RUECKFRAGEN_FELDER[] = {
    {"papierkorb", Regel::Optional, Flag<Rueckfragen>::optional<&Rueckfragen::papierkorb>},
};
constexpr Satz<Rueckfragen> RUECKFRAGEN{"Rueckfragen", RUECKFRAGEN_FELDER};

// As with the network refresh, 0 is a setting of its own (off) and differs from absent, which
// stands for 1024.
constexpr Feld<NetzPapierkorb> NETZ_PAPIERKORB_FELDER[] = {
    {"grenze_mb", Regel::Optional, Mitglied<NetzPapierkorb, std::uint64_t, lies_u64>::optional<&NetzPapierkorb::grenze_mb>},
};
constexpr Satz<NetzPapierkorb> NETZ_PAPIERKORB{"NetzPapierkorb", NETZ_PAPIERKORB_FELDER};

// `blinken` is read wider than its range of 0 to 10 needs, because larger values count as 10
// instead of being errors: 300 is accepted here, whereas an 8-bit reader could not hold it.
constexpr Feld<Fehler> FEHLER_FELDER[] = {
    {"blinken", Regel::Optional, Mitglied<Fehler, std::uint32_t, lies_u32>::optional<&Fehler::blinken>},
    {"ton", Regel::Optional, Text<Fehler>::optional<&Fehler::ton>},
};
constexpr Satz<Fehler> FEHLER{"Fehler", FEHLER_FELDER};

// ---- Umbenennen ----
using US = UmbenennenSchritt;
// These leaf values are plain members without a not-set state; the two flags start as false in the
// struct.
constexpr Feld<US> SCHRITT_FELDER[] = {
    {"suche", Regel::Direkt, Text<US>::direkt<&US::suche>},
    {"ersetze", Regel::Direkt, Text<US>::direkt<&US::ersetze>},
    {"gross_klein", Regel::Direkt, Flag<US>::direkt<&US::gross_klein>},
    {"endung", Regel::Direkt, Flag<US>::direkt<&US::endung>},
};
constexpr Satz<US> SCHRITT{"UmbenennenSchritt", SCHRITT_FELDER};
bool lies_schritt(Kontext& kx, const Knoten& k, US& aus) { return lies_satz_mit(kx, k, aus, SCHRITT); }

using UV = UmbenennenVorlage;
// A template needs a name but may have no steps. The tables stand from the inside out, step before
// template before section, since each reader refers to the table declared above it.
constexpr Feld<UV> VORLAGE_FELDER[] = {
    {"name", Regel::Pflicht, Text<UV>::direkt<&UV::name>},
    {"schritte", Regel::NullStandard, Mitglied<UV, std::vector<US>, lies_liste<US, lies_schritt>>::direkt<&UV::schritte>},
};
constexpr Satz<UV> VORLAGE{"UmbenennenVorlage", VORLAGE_FELDER};
bool lies_vorlage(Kontext& kx, const Knoten& k, UV& aus) { return lies_satz_mit(kx, k, aus, VORLAGE); }

using U = Umbenennen;
// `zaehler_start` is signed, so a negative start can be read, while the number of digits cannot be
// negative. `datum_aus` and `schreibweise` remain text here; `Umbenennen::optionen` gives them as
// enum values, along with its messages.
constexpr Feld<U> UMBENENNEN_FELDER[] = {
    {"zaehler_start", Regel::Optional, Mitglied<U, std::int64_t, lies_i64>::optional<&U::zaehler_start>},
    {"zaehler_stellen", Regel::Optional, Mitglied<U, std::uint32_t, lies_u32>::optional<&U::zaehler_stellen>},
    {"datum", Regel::Optional, Text<U>::optional<&U::datum>},
    {"uhrzeit", Regel::Optional, Text<U>::optional<&U::uhrzeit>},
    {"datum_aus", Regel::Optional, Text<U>::optional<&U::datum_aus>},
    {"schreibweise", Regel::Optional, Text<U>::optional<&U::schreibweise>},
    {"vorlagen", Regel::NullStandard, Mitglied<U, std::vector<UV>, lies_liste<UV, lies_vorlage>>::direkt<&U::vorlagen>},
};
constexpr Satz<U> UMBENENNEN{"Umbenennen", UMBENENNEN_FELDER};

// ---- Verbindung ----
using V = Verbindung;
// One table serves SFTP, SMB and separator entries, so no row is required, not even `host`. What a
// given kind needs has to be checked where the entry is used. The port is held in 16 bits, which
// limits it to 65535.
constexpr Feld<V> VERBINDUNG_FELDER[] = {
    {"name", Regel::Direkt, Text<V>::direkt<&V::name>},
    {"art", Regel::Optional, Text<V>::optional<&V::art>},
    {"beschriftung", Regel::Optional, Text<V>::optional<&V::beschriftung>},
    {"freigabe", Regel::Optional, Text<V>::optional<&V::freigabe>},
    {"host", Regel::Direkt, Text<V>::direkt<&V::host>},
    {"port", Regel::Optional, Mitglied<V, std::uint16_t, lies_u16>::optional<&V::port>},
    {"benutzer", Regel::Optional, Text<V>::optional<&V::benutzer>},
    {"anmeldung", Regel::Optional, Text<V>::optional<&V::anmeldung>},
    {"schluessel", Regel::Optional, Text<V>::optional<&V::schluessel>},
    {"verzeichnis", Regel::Optional, Text<V>::optional<&V::verzeichnis>},
};
constexpr Satz<V> VERBINDUNG{"Verbindung", VERBINDUNG_FELDER};
bool lies_verbindung(Kontext& kx, const Knoten& k, V& aus) { return lies_satz_mit(kx, k, aus, VERBINDUNG); }

// ---- Laufwerksmenue ----
using LM = Laufwerksmenue;
constexpr Feld<LM> LAUFWERKSMENUE_FELDER[] = {
    {"orte", Regel::NullStandard, Textliste<LM>::direkt<&LM::orte>},
    {"cloud", Regel::NullStandard, Textliste<LM>::direkt<&LM::cloud>},
};
constexpr Satz<LM> LAUFWERKSMENUE{"Laufwerksmenue", LAUFWERKSMENUE_FELDER};

// ---- the root ----
template <class T, const Satz<T>& S>
bool lies_abschnitt(Kontext& kx, const Knoten& k, T& aus) {
    // The table comes in as a template argument, so each section gets a reader of the usual
    // signature without a wrapper written by hand. This works because the tables are constants at
    // namespace scope with a fixed address.
    return lies_satz_mit(kx, k, aus, S);
}
// T ties the member to its table: pairing a section with the table of another record type does not
// compile. The inner `template` keyword is required because `Mitglied` depends on T here.
template <class T, const Satz<T>& S, T Einstellungen::*M>
constexpr auto abschnitt = Mitglied<Einstellungen, T, lies_abschnitt<T, S>>::template direkt<M>;

using E = Einstellungen;
// The 18 keys stand in the same order as ABSCHNITTE in the header, and nothing here compares the
// two, so a new section has to be entered in both. `favoriten` is the one optional section, which
// keeps an absent key apart from an empty list.
constexpr Feld<E> EINSTELLUNGEN_FELDER[] = {
    {"darstellung", Regel::NullStandard, abschnitt<D, DARSTELLUNG, &E::darstellung>},
    {"aussehen", Regel::NullStandard, Mitglied<E, aussehen::Aussehen, aussehen::lies>::direkt<&E::aussehen>},
    {"editor", Regel::NullStandard, abschnitt<Editor, EDITOR, &E::editor>},
    {"tastenbelegung", Regel::NullStandard, Textkarte<E>::direkt<&E::tastenbelegung>},
    {"favoriten", Regel::Optional, Mitglied<E, std::vector<Fav>, lies_favoriten>::optional<&E::favoriten>},
    {"sprungleiste", Regel::NullStandard, abschnitt<SL, SPRUNGLEISTE, &E::sprungleiste>},
    {"updates", Regel::NullStandard, abschnitt<Updates, UPDATES, &E::updates>},
    {"aktualisieren", Regel::NullStandard, abschnitt<Aktualisieren, AKTUALISIEREN, &E::aktualisieren>},
    {"packen", Regel::NullStandard, abschnitt<Packen, PACKEN, &E::packen>},
    {"entpacken", Regel::NullStandard, abschnitt<Entpacken, ENTPACKEN, &E::entpacken>},
    {"umbenennen", Regel::NullStandard, abschnitt<U, UMBENENNEN, &E::umbenennen>},
    {"protokoll", Regel::NullStandard, abschnitt<P, PROTOKOLL, &E::protokoll>},
    {"rueckfragen", Regel::NullStandard, abschnitt<Rueckfragen, RUECKFRAGEN, &E::rueckfragen>},
    {"netz_papierkorb", Regel::NullStandard, abschnitt<NetzPapierkorb, NETZ_PAPIERKORB, &E::netz_papierkorb>},
    {"fehler", Regel::NullStandard, abschnitt<Fehler, FEHLER, &E::fehler>},
    {"verbindungen", Regel::NullStandard,
     Mitglied<E, std::vector<V>, lies_liste<V, lies_verbindung>>::direkt<&E::verbindungen>},
    {"laufwerksmenue", Regel::NullStandard, abschnitt<LM, LAUFWERKSMENUE, &E::laufwerksmenue>},
    {"fenster", Regel::NullStandard, Mitglied<E, std::vector<Lage>, lies_liste<Lage, lies_lage>>::direkt<&E::fenster>},
};
// Both the YAML and the TOML functions below read through this one table; differences between the
// formats sit in the value readers that ask `kx.toml()`.
constexpr Satz<E> EINSTELLUNGEN{"Einstellungen", EINSTELLUNGEN_FELDER};

// ---- the older favoriten.yaml: one key ----
struct FavoritenDatei {
    // Holder for the older favourites files only. Two tables fill this same member, one under the
    // key `favoriten` and one under `favorit`.
    std::vector<Fav> favoriten;
};
constexpr Feld<FavoritenDatei> FAVORITEN_DATEI_FELDER[] = {
    {"favoriten", Regel::NullStandard, Mitglied<FavoritenDatei, std::vector<Fav>, lies_favoriten>::direkt<&FavoritenDatei::favoriten>},
};
constexpr Satz<FavoritenDatei> FAVORITEN_DATEI{"Datei", FAVORITEN_DATEI_FELDER};

// ---- the older favoriten.toml: one key, other name ----
constexpr Feld<FavoritenDatei> FAVORITEN_TOML_FELDER[] = {
    {"favorit", Regel::NullStandard, Mitglied<FavoritenDatei, std::vector<Fav>, lies_favoriten>::direkt<&FavoritenDatei::favoriten>},
};
constexpr Satz<FavoritenDatei> FAVORITEN_TOML{"TomlDatei", FAVORITEN_TOML_FELDER};

}  // namespace

std::expected<std::vector<favoriten::Favorit>, satzleser::Fehler> favoriten_datei_aus(std::string_view text) {
    // The result has two layers: the outer one holds the error, the inner one is empty for a null
    // document, which the `true` permits.
    auto r = lies_dokument(text, FAVORITEN_DATEI, true);
    if (!r) return std::unexpected(r.error());
    // A null document gives an empty list, not an error. The list can be moved out because `r`
    // ends with this function.
    return *r ? std::move((*r)->favoriten) : std::vector<favoriten::Favorit>{};
}

std::expected<std::vector<favoriten::Favorit>, std::string> favoriten_aus_toml(std::string_view text) {
    // The TOML reader gives the record without the inner optional layer, so one test is enough
    // here.
    auto r = lies_toml(text, FAVORITEN_TOML);
    if (!r) return std::unexpected(r.error());
    // The explicit move avoids copying the whole list, since a member of a local object is not
    // moved automatically on return.
    return std::move(r->favoriten);
}

std::expected<Einstellungen, std::string> satz_aus_toml(std::string_view text) {
    return lies_toml(text, EINSTELLUNGEN);
}

// The conversion goes through the record and writes it anew, so comments and layout of the TOML
// text are not carried over. The one-argument `als_yaml` also asks the desktop for its shortcuts,
// so the same input can give different marks on different machines.
std::expected<std::string, std::string> aus_toml(std::string_view text) {
    auto e = satz_aus_toml(text);
    if (!e) return std::unexpected(e.error());
    return als_yaml(*e);
}

std::expected<Einstellungen, satzleser::Fehler> aus_text(std::string_view text) {
    // Blank text is answered before the reader runs; a document that has content but amounts to
    // null is caught separately below. Both give the defaults.
    if (yaml::leer(text)) return Einstellungen{};
    auto r = lies_dokument(text, EINSTELLUNGEN, true);
    if (!r) return std::unexpected(r.error());
    if (!*r) return Einstellungen{};
    // The first star opens the expected, the second the optional; both were tested above, and that
    // order is needed.
    return std::move(**r);
}

std::expected<Einstellungen, satzleser::Fehler> satz_aus_text(std::string_view text) {
    // With `false` a null document comes back as an error, which is the whole difference from
    // `aus_text`.
    auto r = lies_dokument(text, EINSTELLUNGEN, false);
    if (!r) return std::unexpected(r.error());
    // The inner optional is opened without a test, relying on the `false` above. Passing `true`
    // there would need the null check of `aus_text` here as well.
    return std::move(**r);
}

}  // namespace einstellungen
