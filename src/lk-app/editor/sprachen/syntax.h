#pragma once
// Grammar languages: the process-wide grammar set (the built-in collection plus the user's
// .sublime-syntax files), its lookups, and the language object that colours a text through a grammar,
// re-parsing only the lines a change touched.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/editor/sprache.h"

namespace editor::sprachen::syntax {

struct Quelle;  // where a grammar's rules come from, loaded on first use

class Grammatik {
public:
    Grammatik(std::string name, std::vector<std::string> endungen, std::string bereich, bool versteckt,
              std::shared_ptr<Quelle> quelle);
    ~Grammatik();
    Grammatik(const Grammatik&) = delete;
    Grammatik& operator=(const Grammatik&) = delete;

    const std::string& name() const { return name_; }
    // File extensions (or whole file names) as the grammar lists them.
    const std::vector<std::string>& endungen() const { return endungen_; }
    // The top scope, for example "source.python".
    const std::string& bereich() const { return bereich_; }
    bool versteckt() const { return versteckt_; }
    Quelle& quelle() const { return *quelle_; }

private:
    std::string name_;
    std::vector<std::string> endungen_;
    std::string bereich_;
    bool versteckt_;
    std::shared_ptr<Quelle> quelle_;
};

class Satz {
public:
    Satz();
    ~Satz();
    Satz(const Satz&) = delete;
    Satz& operator=(const Satz&) = delete;

    // The built-in collection alone.
    static std::unique_ptr<Satz> eingebaut();
    // The built-in collection and the .sublime-syntax files of a folder; when those cannot be loaded the
    // reason is logged once and the set is the built-in collection.
    static std::unique_ptr<Satz> mit_ordner(const std::filesystem::path& ordner);

    // In set order: built-in grammars first, then the user's.
    const std::vector<const Grammatik*>& grammatiken() const { return liste_; }
    // The last grammar in set order that lists the extension (letters without case).
    const Grammatik* nach_endung(std::string_view endung) const;
    // By extension first, else by name (letters without case).
    const Grammatik* nach_token(std::string_view token) const;
    // The first grammar in set order whose name equals, ASCII letters without case.
    const Grammatik* nach_name(std::string_view name) const;
    // A grammar whose first-line pattern matches; later grammars are asked first.
    const Grammatik* nach_erster_zeile(std::string_view zeile) const;
    // By top scope ("source.python"), for includes between grammars.
    const Grammatik* nach_bereich(std::string_view bereich) const;
    // A file that ships with the built-in collection ("LICENSE", "NOTICE").
    std::optional<std::string> datei(std::string_view name) const;

    struct Innen;
    Innen& innen() const { return *innen_; }

private:
    std::unique_ptr<Innen> innen_;
    std::vector<const Grammatik*> liste_;
};

// The process-wide set, built on first use from the built-in collection and `eigene_ordner()`.
const Satz& SATZ();

// The user's grammar folder: `sprachen` beside einstellungen.yaml in the configuration folder.
std::filesystem::path eigene_ordner();

// The grammar of a text's first line (up to the first line feed, a carriage return before it dropped);
// "Plain Text" and an empty text give none.
const Grammatik* nach_erster_zeile(std::string_view text);

// The grammars the language menu offers: not hidden, not "Plain Text", sorted by lower-cased name,
// of several with the same name only the first.
std::vector<const Grammatik*> alle();
std::vector<const Grammatik*> alle_von(const Satz& satz);

// The language object of a grammar. Its colouring keeps the state at the start of every line of the
// text it coloured last, so that the next call re-parses only from the first changed line and stops
// where the old state is reached again. A grammar that fails (a regex that runs away, a loop without
// progress, a stack that grows without bound) ends colouring for this object: logged once, then no spans.
class Syntax final : public sprache::Sprache {
public:
    Syntax(const Grammatik& grammatik, std::string einzug);
    ~Syntax() override;

    std::string name() const override { return grammatik_.name(); }
    std::vector<sprache::Farbspanne> faerben(std::string_view text) const override;
    // The editor colours a grammar's text line by line: a key press parses its own line, and the lines
    // after it only while the state at a line's end changes.
    bool zeilenweise() const override { return true; }
    std::uint32_t zeile_faerben(std::u16string_view zeile, std::uint32_t zustand, const sprache::Folgezeilen& danach,
                                std::vector<sprache::Farbspanne>& aus) const override;
    sprache::Pruefung pruefen(std::string_view text, std::string_view pfad) const override;
    std::optional<sprache::Pruefung> pruefen_zeilen(std::size_t zeilen) const override;
    std::string tab() const override { return einzug_; }
    std::string neuer_einzug(std::string_view zeile) const override;
    bool prueft() const override { return false; }
    std::size_t faerben_bis() const override { return 400'000; }
    bool hat_formular() const override { return false; }
    bool hat_schema() const override { return false; }

    const Grammatik& grammatik() const { return grammatik_; }
    // Lines parsed since the object was made (for tests of the cache).
    std::size_t geparst() const;
    bool abgebrochen() const;
    // The most work any parsed line took, in the parser's steps, and how many lines were cut off for
    // their work (for tests of the bound per line).
    std::uint64_t schritte_hoechstens() const;
    std::size_t geschnitten() const;

    struct Speicher;

private:
    const Grammatik& grammatik_;
    std::string einzug_;
    std::unique_ptr<Speicher> speicher_;
};

}  // namespace editor::sprachen::syntax
