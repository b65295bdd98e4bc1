// Reading CSV text into records with byte ranges, and the edits that rebuild only what they touch.
#include "lk-app/dokumente/csv_tabelle.h"

#include <algorithm>
#include <cstring>

#include "lk-app/dokumente/yaml_intern.h"

namespace csv_tabelle {

namespace {

// Turns CSV text into a table of records and fields that carry byte offsets, guesses the delimiter
// and a header row, and produces edited texts from a text and its table. Most edits build new
// texts for the affected records with feld_text and zeile_bauen, let zeilen_tauschen splice them
// between the untouched bytes, and pass the result through anfang_sichern. The offsets fit just
// the text they were read from, so a result has to go through lesen again before the next edit.
// Edits that return an optional give nullopt when there is nothing to do or the index is out of
// range.
constexpr std::string_view BOM = "\xEF\xBB\xBF";

// The range includes the quotes of a quoted field, so a field copied this way keeps its quoting,
// while z.text would have to be quoted anew.
std::string_view roh(std::string_view text, const Zelle& z) { return text.substr(z.start, z.ende - z.start); }

// Where an unquoted run ends: the next delimiter, line feed, or carriage return before a line feed.
std::size_t feld_ende(std::string_view t, std::size_t p, char d) {
    const char* anfang = t.data();
    const std::size_t n = t.size();
    while (p < n) {
        const char c = anfang[p];
        // A carriage return with another byte or nothing behind it is data and stays in the field:
        // "a\rb" is one field. This is how a value can come to end in a carriage return, the case
        // endet_mit_cr tests for.
        if (c == d || c == '\n' || (c == '\r' && p + 1 < n && anfang[p + 1] == '\n')) return p;
        ++p;
    }
    return n;
}

// A CR LF pair counts once and a lone carriage return not at all, which is the count Zeile::zeile
// is defined by.
std::size_t zeilenumbrueche(std::string_view t) {
    return static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n'));
}

// Records may differ in width, so the column edits measure against the widest one. Without records
// the result is 0.
std::size_t breiteste(const Tabelle& t) {
    std::size_t w = 0;
    for (const auto& z : t.zeilen) w = std::max(w, z.zellen.size());
    return w;
}

// A field whose raw text ends in a carriage return (unquoted, or with bytes after its closing quote) would lose
// it to a line feed written behind it: such a field is written quoted wherever it may end a record.
bool endet_mit_cr(std::string_view text, const Zelle& z) { return z.ende > z.start && text[z.ende - 1] == '\r'; }

// The record's text as it may stand before a line ending.
std::string zeile_roh(std::string_view text, const Zeile& z, char d) {
    // back() relies on lesen giving each record at least one field, even an empty line.
    if (!endet_mit_cr(text, z.zellen.back())) return std::string(text.substr(z.start, z.ende - z.start));
    const Zelle& f = z.zellen.back();
    // Everything before the last field is copied raw and that field is written from its value:
    // a,b\r becomes a,"b\r". Left unquoted, the carriage return would merge with the following
    // line feed into one line ending and vanish from the value.
    return std::string(text.substr(z.start, f.start - z.start)) + feld_text(f.text, d, true);
}

// A value at the very start of a text without a byte order mark that begins with U+FEFF would be read as
// one: the first field is then written quoted.
std::string anfang_sichern(std::string_view alt, std::string neu, char d) {
    // A mark already in the old text lies before the first record, where the edits leave it, so
    // the one at the front of neu is that same mark and needs no quotes.
    if (alt.starts_with(BOM) || !neu.starts_with(BOM)) return neu;
    // The first field starts with the mark's bytes and not with a quote, so the scan for unquoted
    // fields finds its true end.
    const std::size_t e = feld_ende(neu, 0, d);
    const std::string feld = feld_text(neu.substr(0, e), d, true);
    return neu.replace(0, e, feld);
}

std::string verbinden(const std::vector<std::string>& teile, char d) {
    std::string aus;
    for (std::size_t i = 0; i < teile.size(); ++i) {
        if (i > 0) aus += d;
        aus += teile[i];
    }
    return aus;
}

}  // namespace

Tabelle lesen(std::string_view text, char d) {
    Tabelle t;
    t.trenner = d;
    const std::size_t n = text.size();
    const std::size_t lf = text.find('\n');
    // The first line feed decides, even one inside quotes. The result is used for line endings
    // that edits add; existing records keep their own, so a text with mixed endings stays mixed.
    t.zeilenende = (lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r') ? "\r\n" : "\n";
    // The mark is skipped, not cut off: offsets still count from the start of the whole text.
    std::size_t p = text.starts_with(BOM) ? BOM.size() : 0;
    std::size_t linie = 0;
    // No more records than line feeds, plus one: the record list is written once, not regrown.
    t.zeilen.reserve(zeilenumbrueche(text.substr(p)) + 1);
    // Records mostly have as many fields as the one before: one allocation per record.
    std::size_t breite = 0;
    // A final line ending opens no further record: "a\n" gives one record, "a\n\n" two, the second
    // with one empty field. An empty text, or one holding just the mark, gives none.
    while (p < n) {
        Zeile z;
        z.start = p;
        z.zeile = linie;
        z.zellen.reserve(breite);
        for (;;) {
            Zelle f;
            f.start = p;
            // A quote opens a quoted field as the field's first byte and is plain data anywhere
            // else. The test of p is needed because a delimiter may be the last byte: "a," comes
            // here again with p == n and yields a second, empty field.
            if (p < n && text[p] == '"') {
                f.gequotet = true;
                std::size_t q = p + 1;
                bool zu = false;
                for (;;) {
                    const std::size_t a = text.find('"', q);
                    if (a == std::string_view::npos) {
                        // Without a closing quote the field swallows the rest of the text,
                        // delimiters and line feeds included.
                        const auto rest = text.substr(q);
                        f.text.append(rest);
                        linie += zeilenumbrueche(rest);
                        q = n;
                        break;
                    }
                    const auto stueck = text.substr(q, a - q);
                    f.text.append(stueck);
                    linie += zeilenumbrueche(stueck);
                    // A doubled quote stands for one and the field goes on: "a""b" gives the value
                    // a"b. A single quote closes the field.
                    if (a + 1 < n && text[a + 1] == '"') {
                        f.text += '"';
                        q = a + 2;
                        continue;
                    }
                    q = a + 1;
                    zu = true;
                    break;
                }
                if (zu) {
                    // Bytes between the closing quote and the next delimiter or line ending are
                    // added to the value as they are, so "ab"cd reads as abcd.
                    const std::size_t e = feld_ende(text, q, d);
                    f.text.append(text.substr(q, e - q));
                    p = e;
                } else {
                    p = n;
                    // The current record is not in the list yet, so the list's size is its index.
                    if (!t.offen) t.offen = t.zeilen.size();
                }
            } else {
                p = feld_ende(text, p, d);
                f.text.assign(text.substr(f.start, p - f.start));
            }
            f.ende = p;
            z.zellen.push_back(std::move(f));
            if (p < n && text[p] == d) {
                ++p;
                continue;
            }
            break;
        }
        z.ende = p;
        // feld_ende stops at a carriage return just when a line feed follows, so this skips the
        // first half of a CR LF pair and no data.
        if (p < n && text[p] == '\r') ++p;
        if (p < n && text[p] == '\n') {
            ++p;
            ++linie;
        }
        breite = z.zellen.size();
        t.zeilen.push_back(std::move(z));
    }
    return t;
}

char trenner_erkennen(std::string_view text) {
    std::size_t grenze = std::min<std::size_t>(text.size(), TRENNER_PROBE);
    // A cut in the middle of a UTF-8 sequence moves back to the sequence's first byte, so the
    // sample ends on a whole character.
    if (grenze < text.size())
        while (grenze > 0 && (static_cast<unsigned char>(text[grenze]) & 0xC0) == 0x80) --grenze;
    const std::string_view probe = text.substr(0, grenze);
    char beste = ',';
    std::size_t beste_wertung = 0, beste_felder = 0;
    bool gefunden = false;
    for (char d : {',', ';', '\t', '|'}) {
        const Tabelle t = lesen(probe, d);
        // With fewer than two fields in the first record the candidate does not separate anything
        // there. If this holds for all four, the comma stays.
        if (t.zeilen.empty() || t.zeilen[0].zellen.size() < 2) continue;
        const std::size_t felder = t.zeilen[0].zellen.size();
        std::size_t wertung = 0;
        // The score is how many of the first 30 records are as wide as the first. For
        // "x,y;z;w\n1;2;3" the comma gives widths 2 and 1, score 1; the semicolon gives 3 and 3,
        // score 2, and wins.
        for (std::size_t i = 0; i < t.zeilen.size() && i < 30; ++i)
            if (t.zeilen[i].zellen.size() == felder) ++wertung;
        // Equal scores go to the wider first record. If that ties too, the earlier candidate in
        // the list stays, because both comparisons are strict.
        if (!gefunden || wertung > beste_wertung || (wertung == beste_wertung && felder > beste_felder)) {
            beste = d;
            beste_wertung = wertung;
            beste_felder = felder;
            gefunden = true;
        }
    }
    return beste;
}

bool kopf_vermuten(const Tabelle& t) {
    if (t.zeilen.empty()) return false;
    std::vector<std::string_view> felder;
    for (const auto& z : t.zeilen[0].zellen) {
        const std::string_view f = yaml::zeichen::trimmen(z.text);
        if (f.empty()) return false;
        // A field made of digits and number signs speaks against a header: 12:30 or 2024-01-05
        // does, while Q1 has a letter outside the set and a lone "-" has no digit. The extra test
        // for '\0' is needed because strchr also finds the terminator of its string.
        bool ziffer = false, nur_zahlzeichen = true;
        for (char c : f) {
            if (c >= '0' && c <= '9') ziffer = true;
            else if (!std::strchr(" %+,-./:Ee", c) || c == '\0') nur_zahlzeichen = false;
        }
        if (ziffer && nur_zahlzeichen) return false;
        // Names are compared after trimming, so "a" and " a" count as duplicates.
        if (std::find(felder.begin(), felder.end(), f) != felder.end()) return false;
        felder.push_back(f);
    }
    return true;
}

bool ist_zahl(std::string_view zelle) {
    std::string_view f = yaml::zeichen::trimmen(zelle);
    // One sign is dropped and a digit must come next: "-1.234,5 %" passes, while ".5", "1e3" and a
    // lone "-" do not.
    if (!f.empty() && (f[0] == '+' || f[0] == '-')) f.remove_prefix(1);
    if (f.empty() || f[0] < '0' || f[0] > '9') return false;
    for (char c : f)
        if (!((c >= '0' && c <= '9') || c == ' ' || c == '%' || c == ',' || c == '.')) return false;
    return true;
}

std::string feld_text(std::string_view v, char d, bool quoten) {
    // Outer blanks are quoted as well, though lesen keeps them in unquoted fields too; the value
    // read back is the same either way.
    const bool muss = quoten || v.find_first_of(std::string{d, '"', '\n', '\r'}) != std::string_view::npos ||
                      (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t'));
    if (!muss) return std::string(v);
    std::string aus = "\"";
    for (char c : v) {
        if (c == '"') aus += '"';
        aus += c;
    }
    return aus + '"';
}

std::string zeile_bauen(std::string_view text, const Zeile& zeile, char d, const std::vector<Teil>& teile) {
    std::string aus;
    for (std::size_t i = 0; i < teile.size(); ++i) {
        if (i > 0) aus += d;
        if (const auto* j = std::get_if<std::size_t>(&teile[i])) {
            // The delimiter is already written, so an index beyond the record leaves an empty
            // field. Callers use this to pad short records.
            if (*j >= zeile.zellen.size()) continue;
            const Zelle& f = zeile.zellen[*j];
            // A trailing carriage return matters just in the last part, where a line ending may
            // follow; before a delimiter the raw text can stay.
            if (i + 1 == teile.size() && endet_mit_cr(text, f)) aus += feld_text(f.text, d, true);
            else aus += roh(text, f);
        } else {
            // New text goes in unchanged, so the caller must have passed it through feld_text.
            aus += std::get<std::string>(teile[i]);
        }
    }
    return aus;
}

std::string zeilen_tauschen(std::string_view text, const std::vector<Zeile>& zeilen,
                            const std::vector<std::pair<std::size_t, std::string>>& neu) {
    std::string aus;
    aus.reserve(text.size() + 64);
    std::size_t p = 0;
    for (const auto& [r, t] : neu) {
        const Zeile& z = zeilen[r];
        // This copies what lies between two replaced records, line endings included. The indexes
        // must be valid and strictly ascending: for a repeated or smaller one z.start - p would
        // wrap around.
        aus.append(text.substr(p, z.start - p));
        // An empty last record without a line ending would be no record at all.
        if (t.empty() && r + 1 == zeilen.size() && z.ende == text.size()) aus += "\"\"";
        else aus += t;
        p = z.ende;
    }
    aus.append(text.substr(p));
    return aus;
}

std::optional<std::string> zelle_setzen(std::string_view text, const Tabelle& t, std::size_t r, std::size_t c,
                                        std::string_view wert) {
    if (r >= t.zeilen.size()) return std::nullopt;
    const Zeile& z = t.zeilen[r];
    std::string zeile(text.substr(z.start, z.ende - z.start));
    // A field beyond the record's end is reached by adding delimiters: setting field 4 of "a,b" to
    // x adds 4 - 2 + 1 = 3 of them and gives "a,b,,,x".
    if (c < z.zellen.size()) {
        const Zelle& f = z.zellen[c];
        if (f.text == wert) return std::nullopt;
        // The field's offsets count from the start of the text, the copy begins at the record,
        // hence the subtraction. A field that was quoted stays quoted even if the new value would
        // not need it.
        zeile.replace(f.start - z.start, f.ende - f.start, feld_text(wert, t.trenner, f.gequotet));
    } else {
        // The record's last field is no longer last.
        zeile += std::string(c - z.zellen.size() + 1, t.trenner) + feld_text(wert, t.trenner, false);
    }
    return anfang_sichern(text, zeilen_tauschen(text, t.zeilen, {{r, std::move(zeile)}}), t.trenner);
}

std::optional<std::string> zeile_tauschen(std::string_view text, const Tabelle& t, std::size_t r, bool hoch) {
    // Has to come before the subtraction below, which would wrap for r == 0.
    if (hoch && r == 0) return std::nullopt;
    const std::size_t nachbar = hoch ? r - 1 : r + 1;
    if (r >= t.zeilen.size() || nachbar >= t.zeilen.size()) return std::nullopt;
    // zeilen_tauschen needs the lower index first, whichever way the record moves. The contents
    // change places while each line ending stays where it was: "a\r\nb" becomes "b\r\na".
    const std::size_t a = std::min(r, nachbar), b = std::max(r, nachbar);
    return anfang_sichern(text,
                          zeilen_tauschen(text, t.zeilen,
                                          {{a, zeile_roh(text, t.zeilen[b], t.trenner)},
                                           {b, zeile_roh(text, t.zeilen[a], t.trenner)}}),
                          t.trenner);
}

std::optional<std::string> spalte_tauschen(std::string_view text, const Tabelle& t, std::size_t c, bool links) {
    if ((links && c == 0) || t.zeilen.empty()) return std::nullopt;
    const std::size_t w = breiteste(t);
    const std::size_t ziel = links ? c - 1 : c + 1;
    if (ziel >= w) return std::nullopt;
    const std::size_t lo = std::min(c, ziel), hi = std::max(c, ziel);
    std::vector<std::pair<std::size_t, std::string>> neu;
    for (std::size_t r = 0; r < t.zeilen.size(); ++r) {
        const Zeile& z = t.zeilen[r];
        // A record that reaches neither column is not listed and so keeps its bytes.
        if (z.zellen.size() <= lo) continue;
        std::vector<Teil> teile;
        // A record that has the left column but not the right one is padded first: "x" with lo = 0
        // and hi = 1 becomes ",x".
        for (std::size_t j = 0; j < std::max(z.zellen.size(), hi + 1); ++j)
            teile.emplace_back(j == lo ? hi : j == hi ? lo : j);
        neu.emplace_back(r, zeile_bauen(text, z, t.trenner, teile));
    }
    return anfang_sichern(text, zeilen_tauschen(text, t.zeilen, neu), t.trenner);
}

std::string zeile_einfuegen(std::string_view text, const Tabelle& t, std::optional<std::size_t> r,
                            const std::vector<std::string>& werte) {
    std::vector<std::string> felder;
    for (const auto& v : werte) felder.push_back(feld_text(v, t.trenner, false));
    const std::string neu = verbinden(felder, t.trenner);
    std::string aus;
    if (r && *r < t.zeilen.size()) {
        // A record starts right behind the previous line ending, so the new record and its own
        // ending fit in here without touching a neighbour.
        const std::size_t s = t.zeilen[*r].start;
        aus.reserve(text.size() + neu.size() + 2);
        aus.append(text.substr(0, s));
        aus += neu;
        aus += t.zeilenende;
        aus.append(text.substr(s));
        return anfang_sichern(text, std::move(aus), t.trenner);
    }
    if (t.zeilen.empty() || text.ends_with('\n')) return anfang_sichern(text, std::string(text) + neu + t.zeilenende, t.trenner);
    // Appended after a last record without a line ending: that record gets the line ending, the new one
    // stands last without one.
    const std::size_t letzte = t.zeilen.size() - 1;
    // The last record is replaced by itself because zeile_roh quotes a trailing carriage return,
    // which the line ending added next would otherwise absorb.
    aus = zeilen_tauschen(text, t.zeilen, {{letzte, zeile_roh(text, t.zeilen[letzte], t.trenner)}});
    return anfang_sichern(text, aus + t.zeilenende + (neu.empty() ? "\"\"" : neu), t.trenner);
}

std::optional<std::string> zeile_entfernen(std::string_view text, const Tabelle& t, std::size_t r) {
    if (r >= t.zeilen.size()) return std::nullopt;
    const Zeile& z = t.zeilen[r];
    std::string aus(text);
    const bool letzte = r + 1 == t.zeilen.size();
    if (letzte && r > 0) {
        std::size_t p = z.ende;
        if (p < text.size() && text[p] == '\r') ++p;
        // Tells whether the last record has its own line ending. If so, it can be cut out with
        // that ending below, and the record before keeps its own.
        const bool lf_folgt = p < text.size() && text[p] == '\n';
        if (!lf_folgt) {
            // The record before loses its line ending and stands last.
            const Zeile& davor = t.zeilen[r - 1];
            // Cuts from the end of the previous record to the end of the text: "a\r\nb" without
            // its second record is "a". If the previous record is empty, the quotes added next
            // keep it a record.
            aus.erase(davor.ende);
            if (davor.start == davor.ende) aus += "\"\"";
            return aus;
        }
    }
    // The record goes together with its line ending. Removing the first one brings the next to the
    // front, which is why anfang_sichern runs here.
    const std::size_t bis = letzte ? text.size() : t.zeilen[r + 1].start;
    return anfang_sichern(text, aus.erase(z.start, bis - z.start), t.trenner);
}

std::string spalte_einfuegen(std::string_view text, const Tabelle& t, std::optional<std::size_t> c,
                             std::optional<std::string_view> kopf) {
    if (t.zeilen.empty()) return std::string(text);
    const std::size_t w = breiteste(t);
    std::vector<std::pair<std::size_t, std::string>> neu;
    for (std::size_t r = 0; r < t.zeilen.size(); ++r) {
        const Zeile& z = t.zeilen[r];
        // Just the first record gets the header text, and it is quoted here because zeile_bauen
        // does not quote new parts.
        const std::string zelle = (r == 0 && kopf) ? feld_text(*kopf, t.trenner, false) : std::string();
        const std::size_t m = z.zellen.size();
        std::vector<Teil> teile;
        if (!c) {
            // Appending pads to the widest record so that the new column lines up: with w = 3 the
            // record "a" becomes "a,,,".
            for (std::size_t j = 0; j < w; ++j) teile.emplace_back(j);
            teile.emplace_back(zelle);
        } else {
            for (std::size_t j = 0; j < m; ++j) {
                if (j == *c) teile.emplace_back(zelle);
                teile.emplace_back(j);
            }
            // A record with no field at this index gets the new one directly behind its last
            // field, without padding.
            if (*c >= m) teile.emplace_back(zelle);
        }
        neu.emplace_back(r, zeile_bauen(text, z, t.trenner, teile));
    }
    return anfang_sichern(text, zeilen_tauschen(text, t.zeilen, neu), t.trenner);
}

std::string spalte_entfernen(std::string_view text, const Tabelle& t, std::size_t c) {
    std::vector<std::pair<std::size_t, std::string>> neu;
    for (std::size_t r = 0; r < t.zeilen.size(); ++r) {
        const Zeile& z = t.zeilen[r];
        // Records too short to have the column keep their bytes.
        if (z.zellen.size() <= c) continue;
        std::vector<Teil> teile;
        for (std::size_t j = 0; j < z.zellen.size(); ++j)
            if (j != c) teile.emplace_back(j);
        // If the removed field was the record's sole one, the new text is empty and leaves an
        // empty line, or "" when zeilen_tauschen finds it last without a line ending. If it was
        // the last of several, the field before it moves to the end and zeile_bauen quotes it when
        // it ends in a carriage return.
        neu.emplace_back(r, zeile_bauen(text, z, t.trenner, teile));
    }
    return anfang_sichern(text, zeilen_tauschen(text, t.zeilen, neu), t.trenner);
}

}  // namespace csv_tabelle
